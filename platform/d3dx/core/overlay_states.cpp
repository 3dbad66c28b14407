// OverlayStateGuard: the table of states an overlay draw sets, saved and put back.
#include "platform/d3dx/core/overlay_states.h"

#include <iterator>

namespace d3dx {
namespace {

// Saves the device states an overlay draw changes, sets the overlay's own and puts the saved ones
// back. One table drives both ends: the constructor reads each listed state from the device, and
// Apply writes the table's values. The destructor then replays what was read, along with the
// shaders, texture 0, vertex format and stream 0. The guard takes no reference on the device,
// which must outlive it.
enum Kind : int { kRender, kStage0, kStage1, kSampler0 };

struct StateValue {
    Kind kind;
    DWORD state;
    DWORD value; // what overlay drawing needs; sampler filters come from Apply
};

// A state added here is saved, set and restored with no other change; one set outside the table
// needs its own saving in the guard.
constexpr StateValue kOverlayStates[] = {
    {kRender, D3DRS_ALPHABLENDENABLE, TRUE},
    {kRender, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {kRender, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {kRender, D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {kRender, D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
    {kRender, D3DRS_ALPHATESTENABLE, FALSE},
    {kRender, D3DRS_ZENABLE, D3DZB_FALSE},
    {kRender, D3DRS_ZWRITEENABLE, FALSE},
    {kRender, D3DRS_STENCILENABLE, FALSE},
    {kRender, D3DRS_CULLMODE, D3DCULL_NONE},
    {kRender, D3DRS_FILLMODE, D3DFILL_SOLID},
    {kRender, D3DRS_FOGENABLE, FALSE},
    {kRender, D3DRS_SCISSORTESTENABLE, FALSE},
    {kRender, D3DRS_COLORWRITEENABLE, 0xF},
    {kRender, D3DRS_SRGBWRITEENABLE, FALSE},
    {kStage0, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {kStage0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {kStage0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
    {kStage0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {kStage0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {kStage0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
    {kStage0, D3DTSS_TEXCOORDINDEX, 0},
    {kStage0, D3DTSS_TEXTURETRANSFORMFLAGS, 0},
    {kStage1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {kStage1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    {kSampler0, D3DSAMP_MINFILTER, D3DTEXF_POINT},
    {kSampler0, D3DSAMP_MAGFILTER, D3DTEXF_POINT},
    {kSampler0, D3DSAMP_MIPFILTER, D3DTEXF_NONE},
    {kSampler0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP},
    {kSampler0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP},
    {kSampler0, D3DSAMP_SRGBTEXTURE, FALSE},
};

// The kind is an int because the header's Saved record cannot name the enum, which is local to
// this file.
HRESULT GetState(IDirect3DDevice9* device, int kind, DWORD state, DWORD* value) {
    switch (kind) {
    case kRender:
        return device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
    case kStage0:
        return device->GetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(state), value);
    case kStage1:
        return device->GetTextureStageState(1, static_cast<D3DTEXTURESTAGESTATETYPE>(state), value);
    case kSampler0:
        return device->GetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(state), value);
    }
    return D3DERR_INVALIDCALL;
}

void SetState(IDirect3DDevice9* device, int kind, DWORD state, DWORD value) {
    switch (kind) {
    case kRender:
        device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
        break;
    case kStage0:
        device->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(state), value);
        break;
    case kStage1:
        device->SetTextureStageState(1, static_cast<D3DTEXTURESTAGESTATETYPE>(state), value);
        break;
    case kSampler0:
        device->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(state), value);
        break;
    }
}

// Only these two take Apply's filter: with D3DTEXF_LINEAR both become linear, while the mip filter
// keeps D3DTEXF_NONE from the table, so only the top level is sampled.
bool IsFilterState(const StateValue& s) {
    return s.kind == kSampler0 && (s.state == D3DSAMP_MINFILTER || s.state == D3DSAMP_MAGFILTER);
}

} // namespace

OverlayStateGuard::OverlayStateGuard(IDirect3DDevice9* device) : m_device(device) {
    m_saved.reserve(std::size(kOverlayStates));
    for (const StateValue& s : kOverlayStates) {
        DWORD value = 0;
        // A state that cannot be read is left out, so the destructor never writes the placeholder
        // 0 over it.
        if (SUCCEEDED(GetState(device, s.kind, s.state, &value)))
            m_saved.push_back({s.kind, s.state, value});
    }
    m_haveFvf = SUCCEEDED(device->GetFVF(&m_fvf));
    // Apply leaves the texture to the caller, who binds one for the draw, so the old one is kept
    // here. This Get and those below add a reference that the destructor releases.
    m_haveTexture = SUCCEEDED(device->GetTexture(0, &m_texture));
    m_haveShaders = SUCCEEDED(device->GetVertexShader(&m_vertexShader)) &&
                    SUCCEEDED(device->GetPixelShader(&m_pixelShader));
    // Saved although Apply does not touch it: in Direct3D 9, DrawPrimitiveUP leaves stream 0
    // unset.
    m_haveStream = SUCCEEDED(device->GetStreamSource(0, &m_stream, &m_streamOffset, &m_streamStride));
}

void OverlayStateGuard::Apply(D3DTEXTUREFILTERTYPE filter, DWORD fvf) {
    for (const StateValue& s : kOverlayStates)
        SetState(m_device, s.kind, s.state, IsFilterState(s) ? static_cast<DWORD>(filter) : s.value);
    // With no shaders bound, the fixed-function pipeline runs and the texture-stage states above
    // take effect.
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    m_device->SetFVF(fvf);
}

OverlayStateGuard::~OverlayStateGuard() {
    for (const Saved& s : m_saved)
        SetState(m_device, s.kind, s.state, s.value);
    if (m_haveShaders) {
        m_device->SetVertexShader(m_vertexShader);
        m_device->SetPixelShader(m_pixelShader);
    }
    if (m_haveTexture)
        m_device->SetTexture(0, m_texture);
    // The vertex format goes back after the shaders, as it was last set.
    if (m_haveFvf)
        m_device->SetFVF(m_fvf);
    if (m_haveStream)
        m_device->SetStreamSource(0, m_stream, m_streamOffset, m_streamStride);
    // References go last, after the objects are bound again. The pointers are tested rather than
    // the flags, since a successful Get yields null when nothing was bound.
    if (m_texture)
        m_texture->Release();
    if (m_vertexShader)
        m_vertexShader->Release();
    if (m_pixelShader)
        m_pixelShader->Release();
    if (m_stream)
        m_stream->Release();
}

} // namespace d3dx
