// Device states for drawing alpha-blended 2D overlays (text, dialogs): saved
// through the device's Get* calls when the guard is made, set for overlay
// drawing by Apply, and put back through Set* when the guard goes away, so the
// caller finds the device as it left it on any backend.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <vector>

namespace d3dx {

class OverlayStateGuard {
  public:
    explicit OverlayStateGuard(IDirect3DDevice9* device);
    ~OverlayStateGuard();
    OverlayStateGuard(const OverlayStateGuard&) = delete;
    OverlayStateGuard& operator=(const OverlayStateGuard&) = delete;

    // Blending with the source alpha; nothing that could hide or reject a quad
    // (depth, stencil, culling, alpha test, fog, scissor, write masks); stage 0
    // = texture x diffuse for colour and alpha, stage 1 off; clamped sampling
    // with `filter` (point for texel-exact glyphs, linear for stretched GUI
    // parts); no shaders; vertex format `fvf`. Texture 0 is the caller's.
    void Apply(D3DTEXTUREFILTERTYPE filter, DWORD fvf);

  private:
    struct Saved {
        int kind; // render state, stage 0, stage 1, sampler 0
        DWORD state;
        DWORD value;
    };
    IDirect3DDevice9* m_device;
    std::vector<Saved> m_saved;
    IDirect3DBaseTexture9* m_texture = nullptr;
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DPixelShader9* m_pixelShader = nullptr;
    IDirect3DVertexBuffer9* m_stream = nullptr;
    UINT m_streamOffset = 0, m_streamStride = 0;
    DWORD m_fvf = 0;
    bool m_haveFvf = false, m_haveTexture = false, m_haveShaders = false, m_haveStream = false;
};

} // namespace d3dx
