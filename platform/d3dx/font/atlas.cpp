// Glyph atlas: managed A8R8G8B8 textures holding white texels whose alpha is
// the glyph coverage, so that texture x diffuse gives the text colour with
// the glyph's shape as alpha. Glyphs are packed on shelves (rows as tall as
// their tallest glyph) with a texel of padding, so point or linear sampling
// never picks up a neighbour. Pages are cleared to transparent when made.
#include "platform/d3dx/font/font_internal.h"

#include <algorithm>
#include <cstring>

namespace d3dx::font {
namespace {

int NextPowerOfTwo(int v) {
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

} // namespace

GlyphAtlas::~GlyphAtlas() {
    for (Page& page : m_pages)
        if (page.texture)
            page.texture->Release();
}

bool GlyphAtlas::Place(Page& page, int w, int h, int* x, int* y) {
    const int needW = w + kPadding, needH = h + kPadding;
    if (page.shelfX + needW > page.size) { // next shelf
        page.shelfY += page.shelfHeight;
        page.shelfX = kPadding;
        page.shelfHeight = 0;
    }
    if (page.shelfX + needW > page.size || page.shelfY + needH > page.size)
        return false;
    *x = page.shelfX;
    *y = page.shelfY;
    page.shelfX += needW;
    page.shelfHeight = std::max(page.shelfHeight, needH);
    return true;
}

HRESULT GlyphAtlas::AddPage(int minSize) {
    if (static_cast<int>(m_pages.size()) >= kMaxPages)
        return E_OUTOFMEMORY;
    Page page;
    page.size = std::max(kPageSize, NextPowerOfTwo(minSize));
    if (page.size > kMaxPageSize)
        return D3DERR_INVALIDCALL;
    HRESULT hr = m_device->CreateTexture(page.size, page.size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                         &page.texture, nullptr);
    if (FAILED(hr))
        return hr;

    D3DLOCKED_RECT locked;
    hr = page.texture->LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr)) {
        page.texture->Release();
        return hr;
    }
    for (int y = 0; y < page.size; ++y)
        std::memset(static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch,
                    0, static_cast<size_t>(page.size) * 4);
    page.texture->UnlockRect(0);

    // Padding above the first shelf and left of the first glyph.
    page.shelfX = kPadding;
    page.shelfY = kPadding;
    m_pages.push_back(page);
    return S_OK;
}

HRESULT GlyphAtlas::Upload(const Page& page, int x, int y, const GlyphBitmap& glyph) {
    const RECT rect{x, y, x + glyph.width, y + glyph.height};
    D3DLOCKED_RECT locked;
    const HRESULT hr = page.texture->LockRect(0, &locked, &rect, 0);
    if (FAILED(hr))
        return hr;
    for (int row = 0; row < glyph.height; ++row) {
        auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) +
                                                     static_cast<std::ptrdiff_t>(row) * locked.Pitch);
        const std::uint8_t* in = glyph.coverage.data() + static_cast<size_t>(row) * glyph.width;
        for (int col = 0; col < glyph.width; ++col)
            out[col] = (static_cast<std::uint32_t>(in[col]) << 24) | 0x00FFFFFFu;
    }
    return page.texture->UnlockRect(0);
}

HRESULT GlyphAtlas::Add(const GlyphBitmap& glyph, AtlasSlot* slot) {
    *slot = AtlasSlot{};
    if (glyph.width <= 0 || glyph.height <= 0)
        return S_OK;

    int x = 0, y = 0;
    int page = -1;
    // Only the newest page has room left on its shelves worth looking at.
    if (!m_pages.empty() && Place(m_pages.back(), glyph.width, glyph.height, &x, &y)) {
        page = static_cast<int>(m_pages.size()) - 1;
    } else {
        const HRESULT hr = AddPage(std::max(glyph.width, glyph.height) + 2 * kPadding);
        if (FAILED(hr))
            return hr;
        page = static_cast<int>(m_pages.size()) - 1;
        if (!Place(m_pages.back(), glyph.width, glyph.height, &x, &y))
            return E_FAIL;
    }
    const HRESULT hr = Upload(m_pages[page], x, y, glyph);
    if (FAILED(hr))
        return hr;
    *slot = AtlasSlot{page, x, y};
    return S_OK;
}

} // namespace d3dx::font
