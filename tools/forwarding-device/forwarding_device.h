// A device that hands every call on to a real device, with one hook that sees
// each call's name first and may refuse it with a result code. The tests'
// spy device (tests/support/spy_device.h) uses it to record the order of
// device calls and to make chosen calls fail; the frame benchmark uses it to
// finish the GPU's work at every EndScene.
//
// AddRef and Release go to the real device, so reference counts are the real
// ones. Without a real device every call succeeds and does nothing (out
// parameters are left untouched), for tests that only watch the calls.
#pragma once

#include "platform/d3d9/d3d9.h"

namespace devtools {

// Stands in wherever an IDirect3DDevice9 is expected. Apart from AddRef and Release, the device
// methods are generated by the two macros below, one line each, so the hook and the case without a
// real device are handled in one place. Only calls made through this object reach the hook: what
// the real device calls on itself, or what is called on a resource it created, goes past it,
// because created objects are handed back unwrapped.
class ForwardingDevice : public IDirect3DDevice9 {
  public:
    // Stores the pointer without AddRef, so wrapping a device leaves its count unchanged. The
    // caller must keep the real device alive for as long as calls are made through this object.
    explicit ForwardingDevice(IDirect3DDevice9* real = nullptr) : real_(real) {}
    // Does not release the real device, matching the constructor, which takes no reference. A
    // reference the creator holds must be released separately, either through Release below or on
    // the real device.
    virtual ~ForwardingDevice() = default;

    // Gives direct access to the wrapped device, for calls that should not pass through Before. It
    // may be null, and no reference is added for the caller.
    IDirect3DDevice9* Real() const { return real_; }

    // Neither this nor Release goes through Before, so the hook does not see them and cannot
    // refuse them.
    ULONG AddRef() override { return real_ ? real_->AddRef() : 1; }
    // Never destroys this object, even when the real count reaches zero: its lifetime belongs to
    // whoever created it. The stored pointer is not cleared then either, so no further call may be
    // made after the last reference goes. Without a real device the answer is a constant 1, so
    // code that waits for zero will not see it.
    ULONG Release() override { return real_ ? real_->Release() : 1; }

  protected:
    // Called with the method's name before each call is handed on; a failure
    // code is returned instead of making the call.
    virtual HRESULT Before(const char* call) {
        (void)call;
        // Success lets the call through, so a derived class that overrides nothing gets plain
        // forwarding. An override that wants to refuse only some calls must return a success code
        // for the rest.
        return S_OK;
    }

  private:
    // Not owned, and fixed at construction: no method here changes it. Null selects the mode in
    // which calls do nothing.
    IDirect3DDevice9* real_;

// For methods that return HRESULT. `params` and `args` come with their own parentheses, so the
// commas inside them do not split the macro's arguments, and #name turns the method's name into
// the string the hook receives: SetFVF becomes "SetFVF" and real_->SetFVF(fvf). The hook runs even
// without a real device. If it returns D3DERR_DEVICELOST for "Present", the caller gets that code
// and the real Present is not called. Only failure codes stop a call; a success code other than
// S_OK, such as S_FALSE, is dropped and the real result is returned. `override` makes a signature
// that differs from the interface's a compile error.
#define BF_FORWARD(name, params, args)                                                                       \
  public:                                                                                                    \
    HRESULT name params override {                                                                           \
        if (const HRESULT refused = Before(#name); FAILED(refused))                                          \
            return refused;                                                                                  \
        return real_ ? real_->name args : S_OK;                                                              \
    }
// For methods that return a plain value, which has no room for a failure code. The hook still sees
// the name, but its result is ignored, so these calls cannot be refused. `none` is the answer
// without a real device: 0 for GetAvailableTextureMem and FALSE for GetSoftwareVertexProcessing.
// Like BF_FORWARD it opens with `public:`, because the expansions follow the private field above
// and would otherwise be private in this class.
#define BF_FORWARD_VALUE(type, name, params, args, none)                                                     \
  public:                                                                                                    \
    type name params override {                                                                              \
        Before(#name);                                                                                       \
        return real_ ? real_->name args : none;                                                              \
    }

    // Device and presentation
    BF_FORWARD(TestCooperativeLevel, (), ())
    BF_FORWARD_VALUE(UINT, GetAvailableTextureMem, (), (), 0u)
    BF_FORWARD(EvictManagedResources, (), ())
    BF_FORWARD(GetDirect3D, (IDirect3D9 * *ppD3D9), (ppD3D9))
    BF_FORWARD(GetDeviceCaps, (D3DCAPS9 * pCaps), (pCaps))
    BF_FORWARD(GetDisplayMode, (UINT iSwapChain, D3DDISPLAYMODE* pMode), (iSwapChain, pMode))
    BF_FORWARD(GetCreationParameters, (D3DDEVICE_CREATION_PARAMETERS * p), (p))
    BF_FORWARD(Reset, (D3DPRESENT_PARAMETERS * pp), (pp))
    BF_FORWARD(Present, (const RECT* src, const RECT* dst, HWND wnd, const void* dirty),
               (src, dst, wnd, dirty))
    BF_FORWARD(GetBackBuffer, (UINT sc, UINT bb, D3DBACKBUFFER_TYPE t, IDirect3DSurface9** pp),
               (sc, bb, t, pp))

    // Resource creation
    BF_FORWARD(CreateTexture,
               (UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool, IDirect3DTexture9** pp,
                HANDLE* shared),
               (w, h, levels, usage, f, pool, pp, shared))
    BF_FORWARD(CreateVertexBuffer,
               (UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** pp,
                HANDLE* shared),
               (length, usage, fvf, pool, pp, shared))
    BF_FORWARD(CreateIndexBuffer,
               (UINT length, DWORD usage, D3DFORMAT f, D3DPOOL pool, IDirect3DIndexBuffer9** pp,
                HANDLE* shared),
               (length, usage, f, pool, pp, shared))
    BF_FORWARD(CreateRenderTarget,
               (UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms, DWORD q, BOOL lockable,
                IDirect3DSurface9** pp, HANDLE* shared),
               (w, h, f, ms, q, lockable, pp, shared))
    BF_FORWARD(CreateDepthStencilSurface,
               (UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms, DWORD q, BOOL discard,
                IDirect3DSurface9** pp, HANDLE* shared),
               (w, h, f, ms, q, discard, pp, shared))
    BF_FORWARD(CreateOffscreenPlainSurface,
               (UINT w, UINT h, D3DFORMAT f, D3DPOOL pool, IDirect3DSurface9** pp, HANDLE* shared),
               (w, h, f, pool, pp, shared))
    BF_FORWARD(UpdateSurface,
               (IDirect3DSurface9 * src, const RECT* srcRect, IDirect3DSurface9* dst, const POINT* dstPoint),
               (src, srcRect, dst, dstPoint))
    BF_FORWARD(UpdateTexture, (IDirect3DBaseTexture9 * src, IDirect3DBaseTexture9* dst), (src, dst))
    BF_FORWARD(GetRenderTargetData, (IDirect3DSurface9 * rt, IDirect3DSurface9* dst), (rt, dst))
    BF_FORWARD(StretchRect,
               (IDirect3DSurface9 * src, const RECT* srcRect, IDirect3DSurface9* dst, const RECT* dstRect,
                D3DTEXTUREFILTERTYPE filter),
               (src, srcRect, dst, dstRect, filter))
    BF_FORWARD(ColorFill, (IDirect3DSurface9 * s, const RECT* r, D3DCOLOR c), (s, r, c))

    // Targets
    BF_FORWARD(SetRenderTarget, (DWORD index, IDirect3DSurface9* s), (index, s))
    BF_FORWARD(GetRenderTarget, (DWORD index, IDirect3DSurface9** pp), (index, pp))
    BF_FORWARD(SetDepthStencilSurface, (IDirect3DSurface9 * s), (s))
    BF_FORWARD(GetDepthStencilSurface, (IDirect3DSurface9 * *pp), (pp))
    BF_FORWARD(BeginScene, (), ())
    BF_FORWARD(EndScene, (), ())
    BF_FORWARD(Clear, (DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR c, float z, DWORD stencil),
               (count, rects, flags, c, z, stencil))
    BF_FORWARD(SetViewport, (const D3DVIEWPORT9* vp), (vp))
    BF_FORWARD(GetViewport, (D3DVIEWPORT9 * vp), (vp))
    BF_FORWARD(SetScissorRect, (const RECT* r), (r))
    BF_FORWARD(GetScissorRect, (RECT * r), (r))

    // Fixed-function transforms
    BF_FORWARD(SetTransform, (D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m), (s, m))
    BF_FORWARD(GetTransform, (D3DTRANSFORMSTATETYPE s, D3DMATRIX* m), (s, m))
    BF_FORWARD(SetMaterial, (const D3DMATERIAL9* m), (m))
    BF_FORWARD(GetMaterial, (D3DMATERIAL9 * m), (m))

    // States
    BF_FORWARD(SetRenderState, (D3DRENDERSTATETYPE s, DWORD v), (s, v))
    BF_FORWARD(GetRenderState, (D3DRENDERSTATETYPE s, DWORD* v), (s, v))
    BF_FORWARD(GetTexture, (DWORD stage, IDirect3DBaseTexture9** pp), (stage, pp))
    BF_FORWARD(SetTexture, (DWORD stage, IDirect3DBaseTexture9* t), (stage, t))
    BF_FORWARD(GetTextureStageState, (DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD* v), (stage, t, v))
    BF_FORWARD(SetTextureStageState, (DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v), (stage, t, v))
    BF_FORWARD(GetSamplerState, (DWORD s, D3DSAMPLERSTATETYPE t, DWORD* v), (s, t, v))
    BF_FORWARD(SetSamplerState, (DWORD s, D3DSAMPLERSTATETYPE t, DWORD v), (s, t, v))
    BF_FORWARD(ValidateDevice, (DWORD * passes), (passes))
    BF_FORWARD(SetSoftwareVertexProcessing, (BOOL b), (b))
    BF_FORWARD_VALUE(BOOL, GetSoftwareVertexProcessing, (), (), FALSE)

    // Drawing
    BF_FORWARD(DrawPrimitive, (D3DPRIMITIVETYPE t, UINT start, UINT count), (t, start, count))
    BF_FORWARD(DrawIndexedPrimitive,
               (D3DPRIMITIVETYPE t, INT base, UINT minIndex, UINT numVertices, UINT startIndex, UINT count),
               (t, base, minIndex, numVertices, startIndex, count))
    BF_FORWARD(DrawPrimitiveUP, (D3DPRIMITIVETYPE t, UINT count, const void* data, UINT stride),
               (t, count, data, stride))
    BF_FORWARD(DrawIndexedPrimitiveUP,
               (D3DPRIMITIVETYPE t, UINT minIndex, UINT numVertices, UINT count, const void* indices,
                D3DFORMAT indexFormat, const void* data, UINT stride),
               (t, minIndex, numVertices, count, indices, indexFormat, data, stride))
    BF_FORWARD(SetFVF, (DWORD fvf), (fvf))
    BF_FORWARD(GetFVF, (DWORD * fvf), (fvf))
    BF_FORWARD(SetStreamSource, (UINT n, IDirect3DVertexBuffer9* vb, UINT offset, UINT stride),
               (n, vb, offset, stride))
    BF_FORWARD(GetStreamSource, (UINT n, IDirect3DVertexBuffer9** vb, UINT* offset, UINT* stride),
               (n, vb, offset, stride))
    BF_FORWARD(SetIndices, (IDirect3DIndexBuffer9 * ib), (ib))
    BF_FORWARD(GetIndices, (IDirect3DIndexBuffer9 * *ib), (ib))

    // Shaders
    BF_FORWARD(CreateVertexShader, (const DWORD* f, IDirect3DVertexShader9** pp), (f, pp))
    BF_FORWARD(SetVertexShader, (IDirect3DVertexShader9 * s), (s))
    BF_FORWARD(GetVertexShader, (IDirect3DVertexShader9 * *pp), (pp))
    BF_FORWARD(SetVertexShaderConstantF, (UINT start, const float* data, UINT count), (start, data, count))
    BF_FORWARD(GetVertexShaderConstantF, (UINT start, float* data, UINT count), (start, data, count))
    BF_FORWARD(CreatePixelShader, (const DWORD* f, IDirect3DPixelShader9** pp), (f, pp))
    BF_FORWARD(SetPixelShader, (IDirect3DPixelShader9 * s), (s))
    BF_FORWARD(GetPixelShader, (IDirect3DPixelShader9 * *pp), (pp))
    BF_FORWARD(SetPixelShaderConstantF, (UINT start, const float* data, UINT count), (start, data, count))
    BF_FORWARD(GetPixelShaderConstantF, (UINT start, float* data, UINT count), (start, data, count))

    // Queries
    BF_FORWARD(CreateQuery, (D3DQUERYTYPE type, IDirect3DQuery9** pp), (type, pp))

#undef BF_FORWARD
#undef BF_FORWARD_VALUE
};

} // namespace devtools
