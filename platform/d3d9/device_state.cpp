// Set*/Get* of the device: targets, viewport, scissor rect, transforms,
// material, render / texture-stage / sampler states, textures, vertex format,
// streams, indices, shaders and shader constants.
#include "platform/d3d9/device.h"

#include <cmath>
#include <cstring>

namespace d3d9 {
namespace {

// Records what the application binds and sets on the device and hands it back on request. A setter
// makes its checks first and changes members after the last one, so a refused call leaves the
// earlier value in force. Plain values go to state_, while surfaces, textures, buffers and shaders
// are swapped through Rebind. Render, stage and sampler states and transforms also mark
// pipelineDesc_ as out of date. Getters read the same members and add a reference to an object
// they return. Render target 0 links several calls: binding it resets viewport and scissor, and
// its size limits later viewports and depth surfaces.
bool InRange(DWORD value, DWORD low, DWORD high) {
    return value >= low && value <= high;
}

// Render states whose values are enumerations: the range each value must lie in.
bool RenderValueValid(DWORD state, DWORD value) {
    switch (state) {
    case D3DRS_ZENABLE:
        // DWORD is unsigned and D3DZB_FALSE is 0, so an upper bound is enough here. The
        // enumerations below start at 1, which is why they go through InRange and refuse 0.
        return value <= D3DZB_USEW;
    case D3DRS_FILLMODE:
        return InRange(value, D3DFILL_POINT, D3DFILL_SOLID);
    case D3DRS_SHADEMODE:
        return InRange(value, D3DSHADE_FLAT, D3DSHADE_PHONG);
    case D3DRS_CULLMODE:
        return InRange(value, D3DCULL_NONE, D3DCULL_CCW);
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAFUNC:
    case D3DRS_STENCILFUNC:
    case D3DRS_CCW_STENCILFUNC:
        return InRange(value, D3DCMP_NEVER, D3DCMP_ALWAYS);
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA:
        return InRange(value, D3DBLEND_ZERO, D3DBLEND_INVBLENDFACTOR);
    case D3DRS_BLENDOP:
    case D3DRS_BLENDOPALPHA:
        return InRange(value, D3DBLENDOP_ADD, D3DBLENDOP_MAX);
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_CCW_STENCILFAIL:
    case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS:
        return InRange(value, D3DSTENCILOP_KEEP, D3DSTENCILOP_DECR);
    default:
        // States not listed above, such as colours, masks and floats passed as raw bits, are
        // accepted with whatever value they carry. A newly supported enumerated state needs a case
        // here, or its bad values will reach state_.
        return true;
    }
}

// Checks a texture-stage value by its type. Operations are a plain range, while arguments combine
// a source number with modifier flags and so need a mask test as well as a range test.
bool StageValueValid(DWORD type, DWORD value) {
    switch (type) {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP:
        return InRange(value, D3DTOP_DISABLE, 26); // up to D3DTOP_LERP
    case D3DTSS_COLORARG0:
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_RESULTARG:
        // The first half refuses bits outside the selector and the two modifiers, the second
        // refuses selectors past D3DTA_CONSTANT (6). So 0x12, texture with complement, passes;
        // 0x07 fails on the selector and 0x40 fails on the mask.
        return (value & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) == 0 &&
               (value & D3DTA_SELECTMASK) <= D3DTA_CONSTANT;
    default:
        return true;
    }
}

// Address modes start at 1, so 0 is refused for them. Filters start at D3DTEXF_NONE, which is 0,
// so they need just the upper bound. Other sampler states pass unchecked.
bool SamplerValueValid(DWORD type, DWORD value) {
    switch (type) {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW:
        return InRange(value, D3DTADDRESS_WRAP, D3DTADDRESS_MIRRORONCE);
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
    case D3DSAMP_MIPFILTER:
        return value <= D3DTEXF_GAUSSIANQUAD;
    default:
        return true;
    }
}

// Keep the test in this positive form. The negated version, z < 0 || z > 1, would let NaN through,
// because both comparisons with NaN are false.
bool DepthZValid(float z) {
    return z >= 0.0f && z <= 1.0f;
} // false for NaN

} // namespace

// ---------------------------------------------------------------------------
// Targets, viewport, scissor
// ---------------------------------------------------------------------------
HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* pRenderTarget) {
    const char* who = "SetRenderTarget";
    const UINT slots = backend_->Adapter().maxRenderTargets;
    // Two limits apply: the size of targets_, and the number of slots the adapter reports, which
    // may be the smaller one. The message prints the lower of the two.
    if (index >= kMaxRenderTargets || index >= slots)
        return Refuse("%s: index %u is beyond the %u render-target slots", who, index,
                      std::min(slots, kMaxRenderTargets));
    // SetViewport and SetDepthStencilSurface dereference targets_[0] without a null check, so slot
    // 0 must never be emptied through this call.
    if (index == 0 && !pRenderTarget)
        return Refuse("%s: render target 0 cannot be null", who);
    Surface* surface = nullptr;
    if (pRenderTarget) {
        surface = OurSurface(pRenderTarget);
        if (!surface)
            return Refuse("%s: the surface is not of this device", who);
        // The pool is tested as well as the usage, so a surface outside D3DPOOL_DEFAULT is refused
        // even if it reports itself as a render target.
        if (!surface->IsRenderTarget() || surface->Pool() != D3DPOOL_DEFAULT)
            return Refuse("%s: the surface was not made as a render target", who);
    }
    Rebind(targets_[index], surface);
    // Viewport and scissor are reset to the full surface, with depth range 0..1, even when the
    // same surface is bound again. Other slots leave them alone. The null check above guarantees
    // that surface is set here.
    if (index == 0) {
        const D3DSURFACE_DESC& d = surface->Desc();
        state_.viewport = {0, 0, d.Width, d.Height, 0.0f, 1.0f};
        state_.scissor = {0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
    }
    return D3D_OK;
}

// Bad arguments leave the caller's pointer untouched, but an empty slot stores null in it and
// returns D3DERR_NOTFOUND. The index is held against kMaxRenderTargets alone, so a slot past the
// adapter's own limit is looked up rather than refused.
HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** ppRenderTarget) {
    if (!ppRenderTarget)
        return Refuse("GetRenderTarget: null result pointer");
    if (index >= kMaxRenderTargets)
        return Refuse("GetRenderTarget: index %u is beyond the %u render-target slots", index,
                      kMaxRenderTargets);
    *ppRenderTarget = targets_[index];
    if (!targets_[index])
        return RefuseWith(D3DERR_NOTFOUND, "GetRenderTarget: slot %u is empty", index);
    // The caller receives its own reference and must release it.
    targets_[index]->AddRef();
    return D3D_OK;
}

// Null unbinds the depth surface and skips the checks. Otherwise the surface must cover render
// target 0 as bound at this moment, so the order of the two calls matters when both are being
// replaced.
HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) {
    const char* who = "SetDepthStencilSurface";
    Surface* surface = nullptr;
    if (pNewZStencil) {
        surface = OurSurface(pNewZStencil);
        if (!surface)
            return Refuse("%s: the surface is not of this device", who);
        if (!surface->IsDepthStencil())
            return Refuse("%s: the surface is not a depth-stencil surface", who);
        const D3DSURFACE_DESC& z = surface->Desc();
        const D3DSURFACE_DESC& rt = targets_[0]->Desc();
        // Larger is allowed, smaller in either direction is not. With an 800 x 600 target, 1024 x
        // 600 passes and 1024 x 512 is refused.
        if (z.Width < rt.Width || z.Height < rt.Height)
            return Refuse("%s: the depth surface (%u x %u) is smaller than render target 0 (%u x %u)", who,
                          z.Width, z.Height, rt.Width, rt.Height);
    }
    Rebind(depth_, surface);
    return D3D_OK;
}

// No depth surface is reported as D3DERR_NOTFOUND with null stored in the result, the same
// convention as GetRenderTarget.
HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) {
    if (!ppZStencilSurface)
        return Refuse("GetDepthStencilSurface: null result pointer");
    *ppZStencilSurface = depth_;
    if (!depth_)
        return RefuseWith(D3DERR_NOTFOUND, "GetDepthStencilSurface: no depth-stencil surface is bound");
    depth_->AddRef();
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* vp) {
    if (!vp)
        return Refuse("SetViewport: null viewport");
    const D3DSURFACE_DESC& rt = targets_[0]->Desc();
    if (vp->Width == 0 || vp->Height == 0)
        return Refuse("SetViewport: the viewport is empty");
    // The origin is tested first so that the subtractions cannot wrap below zero, and subtracting
    // avoids the overflow that X + Width could have. On a target 640 wide, X = 600 leaves 40
    // columns: Width 40 passes and 41 is refused.
    if (vp->X >= rt.Width || vp->Y >= rt.Height || vp->Width > rt.Width - vp->X ||
        vp->Height > rt.Height - vp->Y)
        return Refuse("SetViewport: (%u, %u) %u x %u does not fit render target 0 (%u x %u)", vp->X, vp->Y,
                      vp->Width, vp->Height, rt.Width, rt.Height);
    // Each end is checked by itself, so MinZ greater than MaxZ is accepted and stored as given.
    if (!DepthZValid(vp->MinZ) || !DepthZValid(vp->MaxZ))
        return Refuse("SetViewport: MinZ %g and MaxZ %g must lie in 0..1", vp->MinZ, vp->MaxZ);
    state_.viewport = *vp;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* pViewport) {
    if (!pViewport)
        return Refuse("GetViewport: null result pointer");
    *pViewport = state_.viewport;
    return D3D_OK;
}

// Unlike the viewport, the rectangle is not compared with the render target, so it may reach past
// its edges. An empty one, with left equal to right or top equal to bottom, is accepted too.
HRESULT Device::SetScissorRect(const RECT* pRect) {
    if (!pRect)
        return Refuse("SetScissorRect: null rectangle");
    if (pRect->left < 0 || pRect->top < 0 || pRect->left > pRect->right || pRect->top > pRect->bottom)
        return Refuse("SetScissorRect: (%ld, %ld)-(%ld, %ld) is not a rectangle",
                      static_cast<long>(pRect->left), static_cast<long>(pRect->top),
                      static_cast<long>(pRect->right), static_cast<long>(pRect->bottom));
    state_.scissor = *pRect;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* pRect) {
    if (!pRect)
        return Refuse("GetScissorRect: null result pointer");
    *pRect = state_.scissor;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Transforms and material
// ---------------------------------------------------------------------------
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    if (!pMatrix)
        return Refuse("SetTransform: null matrix");
    D3DMATRIX* m = FindTransform(&state_, State);
    if (!m)
        return Refuse("SetTransform: unknown transform state %u", State);
    *m = *pMatrix;
    // A matrix change reports itself through this separate call instead of Invalidate, which the
    // render, stage and sampler setters use. Code that writes a matrix into state_ by another
    // route has to make the call too.
    pipelineDesc_.InvalidateTransforms();
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
    if (!pMatrix)
        return Refuse("GetTransform: null result pointer");
    D3DMATRIX* m = FindTransform(&state_, State);
    if (!m)
        return Refuse("GetTransform: unknown transform state %u", State);
    *pMatrix = *m;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* pMaterial) {
    if (!pMaterial)
        return Refuse("SetMaterial: null material");
    state_.material = *pMaterial;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* pMaterial) {
    if (!pMaterial)
        return Refuse("GetMaterial: null result pointer");
    *pMaterial = state_.material;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    // The state number becomes an array index below, so this test must come before state_.render
    // is touched.
    if (!IsRenderState(State))
        return Refuse("SetRenderState: unknown render state %u", State);
    if (!RenderValueValid(State, Value))
        return Refuse("SetRenderState: value %u is not valid for state %u", Value, State);
    state_.render[State] = Value;
    // Called even when the value is the same as before. Without it, pipelineDesc_ would not learn
    // that the states had changed.
    pipelineDesc_.Invalidate();
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    if (!pValue)
        return Refuse("GetRenderState: null result pointer");
    if (!IsRenderState(State))
        return Refuse("GetRenderState: unknown render state %u", State);
    *pValue = state_.render[State];
    return D3D_OK;
}

// The stage bound and the type check protect the two indices into state_.stage, and the value
// check needs a known type to pick its rule.
HRESULT Device::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
    const char* who = "SetTextureStageState";
    if (Stage >= kMaxTextureStages)
        return Refuse("%s: stage %u is beyond the %u stages", who, Stage, kMaxTextureStages);
    if (!IsTextureStageState(Type))
        return Refuse("%s: unknown texture stage state %u", who, Type);
    if (!StageValueValid(Type, Value))
        return Refuse("%s: value 0x%x is not valid for state %u", who, Value, Type);
    state_.stage[Stage][Type] = Value;
    pipelineDesc_.Invalidate();
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) {
    const char* who = "GetTextureStageState";
    if (!pValue)
        return Refuse("%s: null result pointer", who);
    if (Stage >= kMaxTextureStages)
        return Refuse("%s: stage %u is beyond the %u stages", who, Stage, kMaxTextureStages);
    if (!IsTextureStageState(Type))
        return Refuse("%s: unknown texture stage state %u", who, Type);
    *pValue = state_.stage[Stage][Type];
    return D3D_OK;
}

// Follows the same sequence as SetTextureStageState, but is bounded by kMaxSamplers, because
// samplers and texture stages are counted separately.
HRESULT Device::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    const char* who = "SetSamplerState";
    if (Sampler >= kMaxSamplers)
        return Refuse("%s: sampler %u is beyond the %u samplers", who, Sampler, kMaxSamplers);
    if (!IsSamplerState(Type))
        return Refuse("%s: unknown sampler state %u", who, Type);
    if (!SamplerValueValid(Type, Value))
        return Refuse("%s: value %u is not valid for state %u", who, Value, Type);
    state_.sampler[Sampler][Type] = Value;
    pipelineDesc_.Invalidate();
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) {
    const char* who = "GetSamplerState";
    if (!pValue)
        return Refuse("%s: null result pointer", who);
    if (Sampler >= kMaxSamplers)
        return Refuse("%s: sampler %u is beyond the %u samplers", who, Sampler, kMaxSamplers);
    if (!IsSamplerState(Type))
        return Refuse("%s: unknown sampler state %u", who, Type);
    *pValue = state_.sampler[Sampler][Type];
    return D3D_OK;
}

// Despite its name, Stage is a sampler number here and is bounded by kMaxSamplers, not
// kMaxTextureStages. Null empties the slot.
HRESULT Device::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    const char* who = "SetTexture";
    if (Stage >= kMaxSamplers)
        return Refuse("%s: sampler %u is beyond the %u samplers", who, Stage, kMaxSamplers);
    Texture* texture = nullptr;
    if (pTexture) {
        texture = OurTexture(pTexture);
        if (!texture)
            return Refuse("%s: the texture is not of this device", who);
        // A texture that has no backend image gives the sampler nothing to read, so it is turned
        // away at binding time and not at the draw.
        if (!texture->Image())
            return Refuse("%s: textures in system memory cannot be sampled", who);
    }
    Rebind(textures_[Stage], texture);
    return D3D_OK;
}

// An empty slot is a success with a null result, unlike GetRenderTarget, which returns
// D3DERR_NOTFOUND. GetIndices and the shader getters behave like this one.
HRESULT Device::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) {
    if (!ppTexture)
        return Refuse("GetTexture: null result pointer");
    if (Stage >= kMaxSamplers)
        return Refuse("GetTexture: sampler %u is beyond the %u samplers", Stage, kMaxSamplers);
    *ppTexture = textures_[Stage];
    if (textures_[Stage])
        textures_[Stage]->AddRef();
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Vertex format, streams, indices
// ---------------------------------------------------------------------------
HRESULT Device::SetFVF(DWORD FVF) {
    // Zero is handled before the parser, which would refuse it for having no position. It clears
    // the layout and the stored code together.
    if (FVF == 0) {
        layout_ = VertexLayout{};
        state_.fvf = 0;
        return D3D_OK;
    }
    // Parsing goes into a local, so a refused code leaves layout_ and state_.fvf as they were and
    // still matching each other.
    VertexLayout layout;
    std::string error;
    if (!ParseFvf(FVF, &layout, &error))
        return Refuse("SetFVF: 0x%x: %s", FVF, error.c_str());
    layout_ = std::move(layout);
    state_.fvf = FVF;
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* pFVF) {
    if (!pFVF)
        return Refuse("GetFVF: null result pointer");
    *pFVF = state_.fvf;
    return D3D_OK;
}

// There is a single stream_ slot, so StreamNumber is used for the bounds check and nothing else.
// Offset and stride are stored without being compared with the buffer's size or the vertex format,
// and they are replaced even when the buffer is null.
HRESULT Device::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                UINT Stride) {
    const char* who = "SetStreamSource";
    if (StreamNumber >= kMaxStreams)
        return Refuse("%s: stream %u (vertex formats use stream 0 only)", who, StreamNumber);
    VertexBuffer* buffer = nullptr;
    if (pStreamData) {
        buffer = dynamic_cast<VertexBuffer*>(pStreamData);
        // The cast yields null for an object of another class, so that test must come before
        // OwningDevice is called. SetIndices and the shader setters rely on the same order.
        if (!buffer || buffer->OwningDevice() != this)
            return Refuse("%s: the buffer is not of this device", who);
    }
    Rebind(stream_, buffer);
    streamOffset_ = OffsetInBytes;
    streamStride_ = Stride;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                UINT* pOffsetInBytes, UINT* pStride) {
    const char* who = "GetStreamSource";
    // None of the three results is optional, and they are checked together before anything is
    // written or referenced.
    if (!ppStreamData || !pOffsetInBytes || !pStride)
        return Refuse("%s: null result pointer", who);
    if (StreamNumber >= kMaxStreams)
        return Refuse("%s: stream %u (there is stream 0 only)", who, StreamNumber);
    *ppStreamData = stream_;
    if (stream_)
        stream_->AddRef();
    *pOffsetInBytes = streamOffset_;
    *pStride = streamStride_;
    return D3D_OK;
}

// Null unbinds the index buffer; a buffer belonging to another device is refused and the current
// one stays bound.
HRESULT Device::SetIndices(IDirect3DIndexBuffer9* pIndexData) {
    IndexBuffer* buffer = nullptr;
    if (pIndexData) {
        buffer = dynamic_cast<IndexBuffer*>(pIndexData);
        if (!buffer || buffer->OwningDevice() != this)
            return Refuse("SetIndices: the buffer is not of this device");
    }
    Rebind(indices_, buffer);
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** ppIndexData) {
    if (!ppIndexData)
        return Refuse("GetIndices: null result pointer");
    *ppIndexData = indices_;
    if (indices_)
        indices_->AddRef();
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Shaders and constants
// ---------------------------------------------------------------------------
HRESULT Device::SetVertexShader(IDirect3DVertexShader9* pShader) {
    VertexShader* shader = nullptr;
    if (pShader) {
        shader = dynamic_cast<VertexShader*>(pShader);
        if (!shader || shader->OwningDevice() != this)
            return Refuse("SetVertexShader: the shader is not of this device");
    }
    Rebind(vertexShader_, shader);
    return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** ppShader) {
    if (!ppShader)
        return Refuse("GetVertexShader: null result pointer");
    *ppShader = vertexShader_;
    if (vertexShader_)
        vertexShader_->AddRef();
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* pShader) {
    PixelShader* shader = nullptr;
    if (pShader) {
        shader = dynamic_cast<PixelShader*>(pShader);
        if (!shader || shader->OwningDevice() != this)
            return Refuse("SetPixelShader: the shader is not of this device");
    }
    Rebind(pixelShader_, shader);
    return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** ppShader) {
    if (!ppShader)
        return Refuse("GetPixelShader: null result pointer");
    *ppShader = pixelShader_;
    if (pixelShader_)
        pixelShader_->AddRef();
    return D3D_OK;
}

namespace {

// Serves the four constant methods, with N deduced from the bank passed in. Start and count are in
// registers of four floats, so data must hold 4 * count floats. As a free function it needs Refuse
// to be callable from outside Device.
template <std::size_t N>
HRESULT CopyConstants(Device* device, std::array<Float4, N>& bank, UINT start, const float* data, UINT count,
                      bool set, const char* who) {
    // A null pointer is an error only if something is to be copied.
    if (count > 0 && !data)
        return device->Refuse("%s: null data", who);
    // Testing start first keeps N - start from wrapping, and start + count is avoided because it
    // could overflow UINT. With N = 256, start 250 and count 6 fits, while count 7 is refused.
    if (start > N || count > N - start)
        return device->Refuse("%s: registers %u..%u are beyond the %zu constants", who, start,
                              start + count - 1, N);
    if (set) {
        std::memcpy(bank[start].data(), data, sizeof(Float4) * count);
    } else {
        // Casting const away is sound because the Get methods, which pass set = false, hand in a
        // writable float*. A caller with truly constant data must pass true.
        std::memcpy(const_cast<float*>(data), bank[start].data(), sizeof(Float4) * count);
    }
    return D3D_OK;
}

} // namespace

HRESULT Device::SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) {
    return CopyConstants(this, state_.vsConstants, StartRegister, pConstantData, Vector4fCount, true,
                         "SetVertexShaderConstantF");
}

HRESULT Device::GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) {
    return CopyConstants(this, state_.vsConstants, StartRegister, pConstantData, Vector4fCount, false,
                         "GetVertexShaderConstantF");
}

HRESULT Device::SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) {
    return CopyConstants(this, state_.psConstants, StartRegister, pConstantData, Vector4fCount, true,
                         "SetPixelShaderConstantF");
}

HRESULT Device::GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) {
    return CopyConstants(this, state_.psConstants, StartRegister, pConstantData, Vector4fCount, false,
                         "GetPixelShaderConstantF");
}

} // namespace d3d9
