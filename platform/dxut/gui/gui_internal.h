// Internal pieces of the GUI shared by its .cpp files: rectangle helpers, the
// colours of our look, the control texture's layout, the device-state guard
// and the painter that batches quads and draws text. Not included outside
// platform/dxut/gui (tests excepted).
#pragma once

#include "platform/dxut/gui/DXUTgui.h"

#include <cstdint>
#include <vector>

namespace dxut::gui {

// ---------------------------------------------------------------------------
// Rectangles (right and bottom exclusive)
// ---------------------------------------------------------------------------
inline RECT MakeRect(int left, int top, int right, int bottom) {
    return RECT{left, top, right, bottom};
}
inline int Width(const RECT& rc) {
    return rc.right - rc.left;
}
inline int Height(const RECT& rc) {
    return rc.bottom - rc.top;
}
inline bool Contains(const RECT& rc, POINT pt) {
    return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}
inline RECT Offset(RECT rc, int dx, int dy) {
    return RECT{rc.left + dx, rc.top + dy, rc.right + dx, rc.bottom + dy};
}
inline RECT Inflate(RECT rc, int dx, int dy) {
    return RECT{rc.left - dx, rc.top - dy, rc.right + dx, rc.bottom + dy};
}

// ---------------------------------------------------------------------------
// Our look
// ---------------------------------------------------------------------------
namespace color {
constexpr D3DCOLOR kText = 0xFFFFFFFF;
constexpr D3DCOLOR kTextDisabled = 0x80C8C8C8;
constexpr D3DCOLOR kTextShadow = 0xA0000000;
constexpr D3DCOLOR kFill = 0xC8283242;
constexpr D3DCOLOR kFillOver = 0xD8384A64;
constexpr D3DCOLOR kFillPressed = 0xE8182232;
constexpr D3DCOLOR kFillDisabled = 0x80303030;
constexpr D3DCOLOR kBorder = 0xFF7C8CA6;
constexpr D3DCOLOR kBorderOver = 0xFFC0D0EA;
constexpr D3DCOLOR kBorderPressed = 0xFFFFFFFF;
constexpr D3DCOLOR kBorderFocus = 0xFFFFC840;
constexpr D3DCOLOR kTick = 0xFFFFFFFF;
constexpr D3DCOLOR kTrack = 0xB8505C70;
constexpr D3DCOLOR kTrackValue = 0xFF4C8CDC;
constexpr D3DCOLOR kThumb = 0xFFD4DCEA;
constexpr D3DCOLOR kThumbOver = 0xFFF4F8FF;
constexpr D3DCOLOR kThumbBorder = 0xFF384050;
constexpr D3DCOLOR kListFill = 0xF01C2430;
constexpr D3DCOLOR kListSelection = 0xFF305C98;
} // namespace color

// ---------------------------------------------------------------------------
// The control texture (control_texture.cpp)
// ---------------------------------------------------------------------------
constexpr int kControlTextureWidth = 128;
constexpr int kControlTextureHeight = 32;

// Where a sprite lies in the texture, and for nine-slice drawing the size of
// its fixed corners (the middle slices are uniform and stretch).
struct SpriteRegion {
    int x, y, width, height;
    int corner;
};
const SpriteRegion& Region(Sprite sprite);

// The texture's pixels, A8R8G8B8 (0xAARRGGBB), row 0 on top: white with the
// shapes' coverage in alpha.
std::vector<std::uint32_t> BuildControlImage();
// The texture in the managed pool, filled with BuildControlImage.
HRESULT CreateControlTexture(IDirect3DDevice9* device, IDirect3DTexture9** texture);

// ---------------------------------------------------------------------------
// Saves, through the device's Get* calls, every state GUI drawing changes and
// restores it through Set* when destroyed.
class StateGuard {
  public:
    explicit StateGuard(IDirect3DDevice9* device);
    ~StateGuard();
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;

    // Alpha blending, no depth/stencil/culling, stage 0 = texture x diffuse,
    // linear clamped sampling, no shaders, the GUI vertex format.
    void SetGuiStates(IDirect3DTexture9* texture);

  private:
    struct Saved {
        int kind;
        DWORD state;
        DWORD value;
    };
    IDirect3DDevice9* m_device;
    std::vector<Saved> m_saved;
    DWORD m_fvf = 0;
    bool m_haveFvf = false;
    IDirect3DBaseTexture9* m_texture = nullptr;
    bool m_haveTexture = false;
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DPixelShader9* m_pixelShader = nullptr;
    bool m_haveShaders = false;
};

// ---------------------------------------------------------------------------
// Painter (painter.cpp): what a dialog's OnRender draws with
// ---------------------------------------------------------------------------
struct GuiVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kGuiFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Collects textured quads and draws them in one call before any text and at
// the end, with the texture the caller set on stage 0 (the font puts it back
// after each text). Coordinates are the dialog's; the painter adds its origin.
class Painter {
  public:
    Painter(IDirect3DDevice9* device, ID3DXFont* font, POINT origin);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void Gradient(const RECT& rc, D3DCOLOR topLeft, D3DCOLOR topRight, D3DCOLOR bottomLeft,
                  D3DCOLOR bottomRight);
    void Rect(const RECT& rc, D3DCOLOR color) { Gradient(rc, color, color, color, color); }
    // The whole sprite stretched over rc.
    void Stretch(Sprite sprite, const RECT& rc, D3DCOLOR color);
    // Corners at their own size, edges and middle stretched.
    void Frame(Sprite sprite, const RECT& rc, D3DCOLOR color);
    HRESULT Text(LPCWSTR text, const RECT& rc, D3DCOLOR color, DWORD format, bool shadow);

    // Draws what has been collected; returns the first failure of any draw.
    HRESULT Flush();
    HRESULT Result() const { return m_result; }

  private:
    // Texels [u0, u1) x [v0, v1) of the texture over pixels rc.
    void Quad(const RECT& rc, float u0, float v0, float u1, float v1, D3DCOLOR c00, D3DCOLOR c10,
              D3DCOLOR c01, D3DCOLOR c11);

    IDirect3DDevice9* m_device;
    ID3DXFont* m_font;
    POINT m_origin;
    std::vector<GuiVertex> m_vertices;
    HRESULT m_result = S_OK;
};

} // namespace dxut::gui
