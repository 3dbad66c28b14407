// The painter of a dialog's OnRender: quads from the control texture and flat
// fills collected into one triangle list, drawn before each text (so text
// lies above what came before it) and at the end; text through the font.
#include "platform/dxut/gui/gui_internal.h"

#include <algorithm>

namespace dxut::gui {

Painter::Painter(IDirect3DDevice9* device, ID3DXFont* font, POINT origin)
    : m_device(device), m_font(font), m_origin(origin) {
    m_vertices.reserve(256);
}

Painter::~Painter() {
    Flush();
}

// A pre-transformed vertex at (x - 0.5, y - 0.5) lies on pixel (x, y)'s
// top-left corner, so pixels [left, right) are covered exactly.
void Painter::Quad(const RECT& rc, float u0, float v0, float u1, float v1, D3DCOLOR c00, D3DCOLOR c10,
                   D3DCOLOR c01, D3DCOLOR c11) {
    if (rc.right <= rc.left || rc.bottom <= rc.top)
        return;
    const float x0 = static_cast<float>(rc.left + m_origin.x) - 0.5f;
    const float y0 = static_cast<float>(rc.top + m_origin.y) - 0.5f;
    const float x1 = static_cast<float>(rc.right + m_origin.x) - 0.5f;
    const float y1 = static_cast<float>(rc.bottom + m_origin.y) - 0.5f;
    const float su = 1.0f / kControlTextureWidth, sv = 1.0f / kControlTextureHeight;
    const GuiVertex tl{x0, y0, 0.0f, 1.0f, c00, u0 * su, v0 * sv};
    const GuiVertex tr{x1, y0, 0.0f, 1.0f, c10, u1 * su, v0 * sv};
    const GuiVertex bl{x0, y1, 0.0f, 1.0f, c01, u0 * su, v1 * sv};
    const GuiVertex br{x1, y1, 0.0f, 1.0f, c11, u1 * su, v1 * sv};
    m_vertices.insert(m_vertices.end(), {tl, tr, bl, tr, br, bl});
}

void Painter::Gradient(const RECT& rc, D3DCOLOR topLeft, D3DCOLOR topRight, D3DCOLOR bottomLeft,
                       D3DCOLOR bottomRight) {
    // The middle of the solid block: every sample reads a white, opaque texel.
    const SpriteRegion& r = Region(Sprite::kWhite);
    const float u = r.x + r.width * 0.5f, v = r.y + r.height * 0.5f;
    Quad(rc, u, v, u, v, topLeft, topRight, bottomLeft, bottomRight);
}

void Painter::Stretch(Sprite sprite, const RECT& rc, D3DCOLOR color) {
    const SpriteRegion& r = Region(sprite);
    Quad(rc, static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.x + r.width),
         static_cast<float>(r.y + r.height), color, color, color, color);
}

void Painter::Frame(Sprite sprite, const RECT& rc, D3DCOLOR color) {
    const SpriteRegion& r = Region(sprite);
    if (r.corner == 0) {
        Stretch(sprite, rc, color);
        return;
    }
    // Columns and rows: source texel edges and destination pixel edges.
    const int cx = std::min(r.corner, Width(rc) / 2), cy = std::min(r.corner, Height(rc) / 2);
    const float su[4] = {static_cast<float>(r.x), static_cast<float>(r.x + r.corner),
                         static_cast<float>(r.x + r.width - r.corner), static_cast<float>(r.x + r.width)};
    const float sv[4] = {static_cast<float>(r.y), static_cast<float>(r.y + r.corner),
                         static_cast<float>(r.y + r.height - r.corner), static_cast<float>(r.y + r.height)};
    const int dx[4] = {rc.left, rc.left + cx, rc.right - cx, rc.right};
    const int dy[4] = {rc.top, rc.top + cy, rc.bottom - cy, rc.bottom};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            Quad(MakeRect(dx[i], dy[j], dx[i + 1], dy[j + 1]), su[i], sv[j], su[i + 1], sv[j + 1], color,
                 color, color, color);
        }
    }
}

HRESULT Painter::Text(LPCWSTR text, const RECT& rc, D3DCOLOR color, DWORD format, bool shadow) {
    if (!m_font || !text || !*text)
        return S_OK;
    HRESULT hr = Flush();
    if (FAILED(hr))
        return hr;
    RECT at = Offset(rc, m_origin.x, m_origin.y);
    if (shadow) {
        RECT behind = Offset(at, 1, 1);
        const INT r = m_font->DrawTextW(nullptr, text, -1, &behind, format, color::kTextShadow);
        if (r < 0 && SUCCEEDED(m_result))
            m_result = r;
    }
    const INT r = m_font->DrawTextW(nullptr, text, -1, &at, format, color);
    if (r < 0) {
        if (SUCCEEDED(m_result))
            m_result = r;
        return r;
    }
    return S_OK;
}

HRESULT Painter::Flush() {
    if (m_vertices.empty())
        return S_OK;
    const HRESULT hr = m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(m_vertices.size() / 3),
                                                 m_vertices.data(), sizeof(GuiVertex));
    m_vertices.clear();
    if (FAILED(hr) && SUCCEEDED(m_result))
        m_result = hr;
    return hr;
}

} // namespace dxut::gui
