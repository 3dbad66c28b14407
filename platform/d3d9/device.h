// The device front end: one class that owns every piece of API state, checks
// every argument (a refused call returns D3DERR_INVALIDCALL, changes nothing
// and leaves its reason for LastErrorText) and hands valid work to a Backend.
//
// Files: device.cpp (life cycle, scene, present, reset), device_create.cpp
// (resource creation and copies), device_state.cpp (Set*/Get*),
// device_draw.cpp (Clear and the Draw* calls), query.cpp (CreateQuery).
#pragma once

#include "platform/d3d9/backend.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/fvf.h"
#include "platform/d3d9/resources.h"
#include "platform/d3d9/state.h"

#include <array>
#include <memory>
#include <string>
#include <unordered_set>

namespace d3d9 {

// Keeps the API state in members and turns each draw into one PipelineState and one DrawRequest
// for the backend. Setters fill the state and binding slots. A draw then checks its arguments, the
// bound objects and the byte ranges, in that order, before FillPipeline gathers the slots and
// SubmitDraw passes them on. Bindings are raw pointers whose references move through Rebind, while
// live_ separately tracks the resources that register themselves. Draws need an open scene, a
// vertex format and, unless they read user memory, a stream with a nonzero stride. A refusal by
// any of these checks goes through Refuse.
class Device final : public IDirect3DDevice9 {
  public:
    // Makes a device on `backend`; null with the reason in `error` on failure.
    // On success the device holds a reference on `d3d`.
    static HRESULT Create(IDirect3D9* d3d, std::unique_ptr<Backend> backend,
                          const D3DDEVICE_CREATION_PARAMETERS& creation, D3DPRESENT_PARAMETERS* pp,
                          Device** device, std::string* error);

    // IUnknown
    ULONG AddRef() override;
    ULONG Release() override;

    // Device and presentation
    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    // A fixed 512 * 1024 * 1024 = 536,870,912 bytes, which fits a 32-bit UINT. Creating or
    // releasing resources does not change the answer, so it cannot serve as a measure of what is
    // in use.
    UINT GetAvailableTextureMem() override { return 512u * 1024u * 1024u; }
    // Reports success without touching any resource, so nothing a caller holds or has bound is
    // affected.
    HRESULT EvictManagedResources() override { return D3D_OK; }
    HRESULT GetDirect3D(IDirect3D9** ppD3D9) override;
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const void* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                          IDirect3DSurface9** ppBackBuffer) override;

    // Resource creation and copies (device_create.cpp)
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override;
    HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                               DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                               HANDLE* pSharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                      D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Discard,
                                      IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                        IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
    HRESULT UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                          IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                          IDirect3DBaseTexture9* pDestinationTexture) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override;
    HRESULT StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                        IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                        D3DTEXTUREFILTERTYPE Filter) override;
    HRESULT ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;
    HRESULT CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
    HRESULT CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;

    // Targets and scene
    HRESULT SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    HRESULT GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    // Clips every rectangle to the viewport, render target 0 and, when the scissor test is on, the
    // scissor rectangle. If nothing is left the call succeeds without reaching the backend. Unlike
    // the draws, it does not need an open scene.
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                  DWORD Stencil) override;
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT SetScissorRect(const RECT* pRect) override;
    HRESULT GetScissorRect(RECT* pRect) override;

    // Transforms and states (device_state.cpp)
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT SetMaterial(const D3DMATERIAL9* pMaterial) override;
    HRESULT GetMaterial(D3DMATERIAL9* pMaterial) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    HRESULT SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    HRESULT ValidateDevice(DWORD* pNumPasses) override;
    HRESULT SetSoftwareVertexProcessing(BOOL bSoftware) override;
    BOOL GetSoftwareVertexProcessing() override { return softwareVertexProcessing_; }

    // Drawing (device_draw.cpp)
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    // Reads StartVertex onwards from stream 0. The buffer must reach to the end of the last
    // vertex's layout, not to the end of its full stride.
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT MinVertexIndex,
                                 UINT NumVertices, UINT startIndex, UINT primCount) override;
    // Reads vertices from the caller's memory and on success empties the stream 0 binding, so a
    // following DrawPrimitive is refused until a vertex buffer is set again. After a refusal the
    // binding is still there.
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                            const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
    // Here the vertex range is enforced: each index must lie in MinVertexIndex up to
    // MinVertexIndex + NumVertices - 1. DrawIndexedPrimitive ignores its two matching arguments
    // and measures the indices against the buffer instead. Success empties both the stream and the
    // index binding.
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                   UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                   const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
    HRESULT SetFVF(DWORD FVF) override;
    HRESULT GetFVF(DWORD* pFVF) override;
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                            UINT Stride) override;
    HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                            UINT* pStride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;

    // Shaders (device_state.cpp)
    HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData,
                                     UINT Vector4fCount) override;
    HRESULT GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData,
                                    UINT Vector4fCount) override;
    HRESULT GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override;

    // Queries (query.cpp)
    HRESULT CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override;

    // ---- used by the resources ----
    Backend& GetBackend() { return *backend_; }
    // Stores a plain pointer and takes no reference, so a resource has to unregister before its
    // memory goes away. Registering the same pointer twice leaves one entry.
    void Register(Resource* resource) { live_.insert(resource); }
    // Erasing a pointer that is not in the set does nothing.
    void Unregister(Resource* resource) { live_.erase(resource); }
    // Records why a call was refused and returns D3DERR_INVALIDCALL.
    HRESULT Refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // For refusals that need a code other than D3DERR_INVALIDCALL. The attribute counts the hidden
    // this as argument 1, so the format string is argument 3 and its values start at 4; adding a
    // parameter before the format means changing both numbers.
    HRESULT RefuseWith(HRESULT code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Returns a reference to the member, so its text changes when a later refusal is recorded.
    // Copy the string to keep it.
    const std::string& LastError() const { return lastError_; }
    // How often draws decoded the render, texture-stage and sampler states (once per change).
    std::uint64_t PipelineDecodes() const { return pipelineDesc_.Decodes(); }

  private:
    // The constructor and destructor are private, so outside code can neither put a Device on the
    // stack nor delete a Device pointer. Creation goes through Create.
    Device(IDirect3D9* d3d, std::unique_ptr<Backend> backend, const D3DDEVICE_CREATION_PARAMETERS& creation);
    ~Device() override;

    HRESULT CheckPresentParameters(D3DPRESENT_PARAMETERS* pp, const char* who);
    HRESULT MakeSwapSurfaces(const D3DPRESENT_PARAMETERS& pp, const char* who);
    void ApplyWindowMode(const D3DPRESENT_PARAMETERS& pp);
    void ResetStateAndBindings();
    void UnbindAll();
    UINT LiveDefaultPoolObjects() const;

    // Resolving the application's pointers to our objects.
    Surface* OurSurface(IDirect3DSurface9* surface);
    Texture* OurTexture(IDirect3DBaseTexture9* texture);

    // T is deduced from both arguments, so a bare nullptr does not compile. Clearing a slot needs
    // a typed null, such as static_cast<VertexBuffer*>(nullptr).
    template <class T> void Rebind(T*& slot, T* value);

    // Drawing helpers (device_draw.cpp).
    HRESULT CheckDrawState(const char* who, bool userVertices, bool indexed);
    HRESULT CheckTargetSizes(const char* who);
    void FillPipeline(PipelineState* pipeline);
    TargetSet CurrentTargets() const;
    HRESULT SubmitDraw(const char* who, DrawRequest& draw);
    HRESULT MakeSurface(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool, bool lockable,
                        IDirect3DSurface9** ppSurface, const char* who);
    HRESULT CheckSize(UINT width, UINT height, const char* who);

    IDirect3D9* d3d_;
    ULONG count_ = 1;
    // Owned by the device alone and destroyed with it. As a member declared before live_ and
    // lastError_, it is destroyed after them.
    std::unique_ptr<Backend> backend_;
    D3DDEVICE_CREATION_PARAMETERS creation_;
    D3DPRESENT_PARAMETERS present_{};
    HWND window_ = nullptr;
    bool fullscreen_ = false;

    Surface* backBuffer_ = nullptr; // device-owned
    Surface* autoDepth_ = nullptr;  // device-owned, or null

    DeviceState state_{};
    PipelineDescCache pipelineDesc_; // invalidated by every state or transform change
    // Null marks an empty slot. Slot 0 is read without a null test by Clear, and by
    // CheckTargetSizes when a depth surface is bound, so it has to hold a surface by then. The raw
    // pointers here and below release nothing by themselves; a plain assignment would skip the
    // Bind and Unbind that Rebind performs.
    std::array<Surface*, kMaxRenderTargets> targets_{};
    Surface* depth_ = nullptr;
    std::array<Texture*, kMaxSamplers> textures_{};
    VertexBuffer* stream_ = nullptr;
    UINT streamOffset_ = 0;
    // Bytes from one vertex start to the next. It is separate from layout_.stride, which the range
    // checks use as the bytes read for the last vertex. Zero makes draws from the stream fail, and
    // DrawIndexedPrimitive divides by it after that check.
    UINT streamStride_ = 0;
    IndexBuffer* indices_ = nullptr;
    VertexShader* vertexShader_ = nullptr;
    PixelShader* pixelShader_ = nullptr;
    // Has to match the vertex format in state_, since the draws test state_.fvf but take their
    // byte counts from here.
    VertexLayout layout_{};
    // CheckDrawState refuses draws while this is false.
    bool inScene_ = false;
    BOOL softwareVertexProcessing_ = FALSE;

    std::string lastError_;
    std::unordered_set<Resource*> live_;
    bool tearingDown_ = false;
};

} // namespace d3d9

namespace d3d9 {

// A surface's binding references are counted on its owner. For a Surface* slot this overload is
// the exact match, so Rebind picks it without knowing what kind of object it holds.
inline Resource* BindingOwner(Surface* surface) {
    return surface->Owner();
}
// Other bound objects convert to Resource* and carry their own binding count.
inline Resource* BindingOwner(Resource* resource) {
    return resource;
}

// Binds `value` into `slot`: the new object gains a binding reference before
// the old one loses its own (which may destroy it).
template <class T> void Device::Rebind(T*& slot, T* value) {
    // Rebinding the same object leaves its count alone. Two null pointers also end here.
    if (slot == value)
        return;
    // Two different surfaces may share one owner. Binding first takes that owner's count from 1 to
    // 2 and back to 1; unbinding first would let it touch 0 in between.
    if (value)
        BindingOwner(value)->Bind();
    // The slot already holds the new value when Unbind runs, so if the old object is destroyed
    // there, the device no longer points at it.
    T* old = slot;
    slot = value;
    if (old)
        BindingOwner(old)->Unbind();
}

} // namespace d3d9
