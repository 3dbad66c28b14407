// The device states GUI drawing changes: saved through the device's Get*
// calls before a dialog draws and put back through Set* afterwards, so the
// program finds the device as it left it on any backend.
#include "platform/dxut/gui/gui_internal.h"

#include <iterator>

namespace dxut::gui {
namespace {

enum Kind : int { kRender, kStage0, kStage1, kSampler0 };

struct StateValue {
    Kind kind;
    DWORD state;
    DWORD value; // what GUI drawing needs
};

// Blending with the sprite's alpha; nothing that could hide or reject a quad
// (depth, stencil, culling, alpha test, fog, scissor, write masks); stage 0 =
// texture x diffuse for colour and alpha; stage 1 off; linear, clamped
// sampling (corners are drawn texel for texel, middles stretch uniform texels).
constexpr StateValue kGuiStates[] = {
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
    {kSampler0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR},
    {kSampler0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},
    {kSampler0, D3DSAMP_MIPFILTER, D3DTEXF_NONE},
    {kSampler0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP},
    {kSampler0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP},
    {kSampler0, D3DSAMP_SRGBTEXTURE, FALSE},
};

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

} // namespace

StateGuard::StateGuard(IDirect3DDevice9* device) : m_device(device) {
    m_saved.reserve(std::size(kGuiStates));
    for (const StateValue& s : kGuiStates) {
        DWORD value = 0;
        if (SUCCEEDED(GetState(device, s.kind, s.state, &value)))
            m_saved.push_back({s.kind, s.state, value});
    }
    m_haveFvf = SUCCEEDED(device->GetFVF(&m_fvf));
    m_haveTexture = SUCCEEDED(device->GetTexture(0, &m_texture));
    m_haveShaders = SUCCEEDED(device->GetVertexShader(&m_vertexShader)) &&
                    SUCCEEDED(device->GetPixelShader(&m_pixelShader));
}

void StateGuard::SetGuiStates(IDirect3DTexture9* texture) {
    for (const StateValue& s : kGuiStates)
        SetState(m_device, s.kind, s.state, s.value);
    m_device->SetVertexShader(nullptr);
    m_device->SetPixelShader(nullptr);
    m_device->SetFVF(kGuiFvf);
    m_device->SetTexture(0, texture);
}

StateGuard::~StateGuard() {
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
    if (m_texture)
        m_texture->Release();
    if (m_vertexShader)
        m_vertexShader->Release();
    if (m_pixelShader)
        m_pixelShader->Release();
}

} // namespace dxut::gui
