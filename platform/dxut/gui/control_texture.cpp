// The control texture: our own look, drawn here in code rather than loaded
// from a file. White shapes whose alpha is their coverage (anti-aliased), so
// one texture serves every colour: flat fills, a rounded rectangle and its
// outline (buttons, boxes, thumbs), a small rounded bar (slider track), a
// check mark and a drop-down arrow.
#include "platform/dxut/gui/gui_internal.h"

#include <algorithm>
#include <cmath>

namespace dxut::gui {
namespace {

// Regions sit apart by at least one transparent texel so that linear
// filtering at a region's edge never reads its neighbour. A corner is larger
// than the shape's radius, so the first and last columns (rows) of the middle
// slices are straight and uniform.
constexpr SpriteRegion kRegions[] = {
    {0, 0, 4, 4, 0},    // kWhite
    {8, 0, 16, 16, 6},  // kRoundFill (radius 5)
    {28, 0, 16, 16, 6}, // kRoundRing (radius 5)
    {48, 0, 8, 8, 3},   // kPillFill (radius 2.5)
    {60, 0, 16, 16, 0}, // kTick
    {80, 0, 16, 16, 0}, // kArrowDown
};

constexpr float kRoundRadius = 5.0f;
constexpr float kRingWidth = 1.25f;
constexpr float kPillRadius = 2.5f;

float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// Signed distance from (px, py) to a w x h rectangle with corner radius r
// (negative inside).
float RoundRectDistance(float px, float py, float w, float h, float r) {
    const float qx = std::fabs(px - w * 0.5f) - (w * 0.5f - r);
    const float qy = std::fabs(py - h * 0.5f) - (h * 0.5f - r);
    const float ox = std::max(qx, 0.0f);
    const float oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    const float t = Clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy));
    const float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

float TickCoverage(float px, float py) {
    constexpr float kHalfWidth = 1.1f;
    const float d = std::min(SegmentDistance(px, py, 3.5f, 8.5f, 6.5f, 11.5f),
                             SegmentDistance(px, py, 6.5f, 11.5f, 12.5f, 4.5f));
    return Clamp01(kHalfWidth + 0.5f - d);
}

// A downward triangle, sampled 4 x 4 per texel.
float ArrowCoverage(int x, int y) {
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
            const float px = static_cast<float>(x) + (sx + 0.5f) / 4.0f;
            const float py = static_cast<float>(y) + (sy + 0.5f) / 4.0f;
            // Top edge at y 6, apex at (8, 11): |px - 8| <= (11 - py) * 4 / 5.
            if (py >= 6.0f && py <= 11.0f && std::fabs(px - 8.0f) <= (11.0f - py) * 0.8f)
                ++inside;
        }
    }
    return static_cast<float>(inside) / 16.0f;
}

float Coverage(Sprite sprite, int x, int y) {
    const SpriteRegion& r = Region(sprite);
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    const float w = static_cast<float>(r.width), h = static_cast<float>(r.height);
    switch (sprite) {
    case Sprite::kWhite:
        return 1.0f;
    case Sprite::kRoundFill:
        return Clamp01(0.5f - RoundRectDistance(px, py, w, h, kRoundRadius));
    case Sprite::kRoundRing: {
        const float d = RoundRectDistance(px, py, w, h, kRoundRadius);
        return Clamp01(0.5f - d) - Clamp01(0.5f - (d + kRingWidth));
    }
    case Sprite::kPillFill:
        return Clamp01(0.5f - RoundRectDistance(px, py, w, h, kPillRadius));
    case Sprite::kTick:
        return TickCoverage(px, py);
    case Sprite::kArrowDown:
        return ArrowCoverage(x, y);
    }
    return 0.0f;
}

constexpr Sprite kAllSprites[] = {Sprite::kWhite,    Sprite::kRoundFill, Sprite::kRoundRing,
                                  Sprite::kPillFill, Sprite::kTick,      Sprite::kArrowDown};

} // namespace

const SpriteRegion& Region(Sprite sprite) {
    return kRegions[static_cast<int>(sprite)];
}

std::vector<std::uint32_t> BuildControlImage() {
    std::vector<std::uint32_t> pixels(kControlTextureWidth * kControlTextureHeight, 0x00FFFFFFu);
    for (Sprite sprite : kAllSprites) {
        const SpriteRegion& r = Region(sprite);
        for (int y = 0; y < r.height; ++y) {
            for (int x = 0; x < r.width; ++x) {
                const auto alpha = static_cast<std::uint32_t>(std::lround(Coverage(sprite, x, y) * 255.0f));
                pixels[(r.y + y) * kControlTextureWidth + r.x + x] = (alpha << 24) | 0x00FFFFFFu;
            }
        }
    }
    return pixels;
}

HRESULT CreateControlTexture(IDirect3DDevice9* device, IDirect3DTexture9** texture) {
    *texture = nullptr;
    IDirect3DTexture9* t = nullptr;
    HRESULT hr = device->CreateTexture(kControlTextureWidth, kControlTextureHeight, 1, 0, D3DFMT_A8R8G8B8,
                                       D3DPOOL_MANAGED, &t, nullptr);
    if (FAILED(hr))
        return hr;
    D3DLOCKED_RECT locked{};
    hr = t->LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr)) {
        t->Release();
        return hr;
    }
    const std::vector<std::uint32_t> pixels = BuildControlImage();
    for (int y = 0; y < kControlTextureHeight; ++y) {
        std::copy_n(pixels.data() + y * kControlTextureWidth, kControlTextureWidth,
                    reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch));
    }
    t->UnlockRect(0);
    *texture = t;
    return S_OK;
}

} // namespace dxut::gui
