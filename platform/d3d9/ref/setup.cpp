// Primitive setup of the REF backend: screen positions snapped to fixed point
// (kSubPixelBits fractional bits), the signed area and culling by winding on
// the screen, the three edge functions with the top-left fill rule, the pixel
// box, and the interpolation planes (1/w, depth, and each varying component
// divided by w, so that interpolation is perspective-correct).
//
// Screen y grows downwards, so a positive area (x1-x0)(y2-y0) - (x2-x0)(y1-y0)
// is a clockwise triangle on the screen. D3DCULL_CCW drops counter-clockwise
// ones, D3DCULL_CW clockwise ones. Counter-clockwise triangles are turned
// round before their edges are made, so "inside" is always E >= 0.
#include "platform/d3d9/ref/pipeline.h"

#include <algorithm>
#include <cmath>

namespace d3d9::ref {

namespace {

std::int64_t Snap(float v) {
    return static_cast<std::int64_t>(std::nearbyint(v * static_cast<float>(kSubPixelOne)));
}

bool InsideGuardBand(const float* r) {
    return std::fabs(r[kScreenX]) <= kGuardBand && std::fabs(r[kScreenY]) <= kGuardBand &&
           std::isfinite(r[kScreenDepth]) && std::isfinite(r[kScreenInvW]);
}

// Smallest pixel index whose centre is at or right of the fixed-point position.
std::int64_t CeilPixel(std::int64_t fixed) {
    return (fixed + kSubPixelOne - 1) >> kSubPixelBits;
}
std::int64_t FloorPixel(std::int64_t fixed) {
    return fixed >> kSubPixelBits;
}

bool ClipBox(const DrawContext& ctx, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
             RECT* box) {
    box->left = static_cast<LONG>(std::max<std::int64_t>(x0, ctx.clip.left));
    box->top = static_cast<LONG>(std::max<std::int64_t>(y0, ctx.clip.top));
    box->right = static_cast<LONG>(std::min<std::int64_t>(x1, ctx.clip.right));
    box->bottom = static_cast<LONG>(std::min<std::int64_t>(y1, ctx.clip.bottom));
    return box->left < box->right && box->top < box->bottom;
}

// Edge from a to b of a clockwise triangle; top and left edges include their pixels.
Edge MakeEdge(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by) {
    const std::int64_t dx = bx - ax, dy = by - ay;
    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
    return {-dy * kSubPixelOne, dx * kSubPixelOne, dy * ax - dx * ay - (topLeft ? 0 : 1)};
}

// Value of plane source `k` of a record: 0 = 1/w, 1 = depth, then varyings times 1/w.
float PlaneValue(const DrawContext& ctx, const float* r, std::size_t k) {
    if (k == kInvWPlane)
        return r[kScreenInvW];
    if (k == kDepthPlane)
        return r[kScreenDepth];
    return r[kVaryingOffset + ctx.planeSources[k - kFirstVaryingPlane]] * r[kScreenInvW];
}

std::uint32_t AddPlanes(PrimitiveList* out) {
    const auto first = static_cast<std::uint32_t>(out->planes.size());
    out->planes.resize(out->planes.size() + static_cast<std::size_t>(out->planesPerPrim));
    return first;
}

float DepthOffset(const DrawContext& ctx, const Plane& z) {
    if (ctx.depthBias == 0.0f && ctx.slopeBias == 0.0f)
        return 0.0f;
    return ctx.depthBias + ctx.slopeBias * std::max(std::fabs(z.dx), std::fabs(z.dy));
}

} // namespace

bool KeptByCulling(CullMode cull, const float* v0, const float* v1, const float* v2) {
    if (!InsideGuardBand(v0) || !InsideGuardBand(v1) || !InsideGuardBand(v2))
        return false;
    const std::int64_t x0 = Snap(v0[kScreenX]), x1 = Snap(v1[kScreenX]), x2 = Snap(v2[kScreenX]);
    const std::int64_t y0 = Snap(v0[kScreenY]), y1 = Snap(v1[kScreenY]), y2 = Snap(v2[kScreenY]);
    const std::int64_t area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    return area != 0 && !(cull == CullMode::CounterClockwise && area < 0) &&
           !(cull == CullMode::Clockwise && area > 0);
}

bool SetupTriangle(const DrawContext& ctx, const float* v0, const float* v1, const float* v2,
                   PrimitiveList* out) {
    if (!KeptByCulling(ctx.cull, v0, v1, v2))
        return false;
    std::int64_t x[3] = {Snap(v0[kScreenX]), Snap(v1[kScreenX]), Snap(v2[kScreenX])};
    std::int64_t y[3] = {Snap(v0[kScreenY]), Snap(v1[kScreenY]), Snap(v2[kScreenY])};
    const std::int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);

    Primitive prim;
    prim.kind = PrimKind::Triangle;
    prim.backFacing = area < 0;
    const float* r[3] = {v0, v1, v2};
    if (area < 0) {
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
        std::swap(r[1], r[2]);
    }
    for (int i = 0; i < 3; ++i)
        prim.edge[i] = MakeEdge(x[i], y[i], x[(i + 1) % 3], y[(i + 1) % 3]);
    const std::int64_t minX = std::min({x[0], x[1], x[2]}), maxX = std::max({x[0], x[1], x[2]});
    const std::int64_t minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
    if (!ClipBox(ctx, CeilPixel(minX), CeilPixel(minY), FloorPixel(maxX) + 1, FloorPixel(maxY) + 1,
                 &prim.box))
        return false;

    // Planes relative to the snapped first vertex.
    constexpr double kScale = 1.0 / static_cast<double>(kSubPixelOne);
    prim.refX = static_cast<float>(static_cast<double>(x[0]) * kScale);
    prim.refY = static_cast<float>(static_cast<double>(y[0]) * kScale);
    const double dx1 = static_cast<double>(x[1] - x[0]) * kScale,
                 dy1 = static_cast<double>(y[1] - y[0]) * kScale;
    const double dx2 = static_cast<double>(x[2] - x[0]) * kScale,
                 dy2 = static_cast<double>(y[2] - y[0]) * kScale;
    const double det = dx1 * dy2 - dx2 * dy1;
    prim.planes = AddPlanes(out);
    Plane* planes = &out->planes[prim.planes];
    for (std::size_t k = 0; k < static_cast<std::size_t>(out->planesPerPrim); ++k) {
        const double f0 = PlaneValue(ctx, r[0], k), f1 = PlaneValue(ctx, r[1], k),
                     f2 = PlaneValue(ctx, r[2], k);
        const double d1 = f1 - f0, d2 = f2 - f0;
        planes[k] = {static_cast<float>(f0), static_cast<float>((d1 * dy2 - d2 * dy1) / det),
                     static_cast<float>((d2 * dx1 - d1 * dx2) / det)};
    }
    prim.depthOffset = DepthOffset(ctx, planes[kDepthPlane]);
    out->prims.push_back(prim);
    return true;
}

bool SetupLine(const DrawContext& ctx, const float* v0, const float* v1, PrimitiveList* out) {
    if (!InsideGuardBand(v0) || !InsideGuardBand(v1))
        return false;
    Primitive prim;
    prim.kind = PrimKind::Line;
    prim.line[0] = v0[kScreenX];
    prim.line[1] = v0[kScreenY];
    prim.line[2] = v1[kScreenX];
    prim.line[3] = v1[kScreenY];
    const double dx = static_cast<double>(v1[kScreenX]) - v0[kScreenX],
                 dy = static_cast<double>(v1[kScreenY]) - v0[kScreenY];
    const double length2 = dx * dx + dy * dy;
    if (!(length2 > 0.0))
        return false;
    const auto lo = [](float a, float b) { return static_cast<std::int64_t>(std::floor(std::min(a, b))); };
    const auto hi = [](float a, float b) { return static_cast<std::int64_t>(std::ceil(std::max(a, b))) + 1; };
    if (!ClipBox(ctx, lo(v0[kScreenX], v1[kScreenX]), lo(v0[kScreenY], v1[kScreenY]),
                 hi(v0[kScreenX], v1[kScreenX]), hi(v0[kScreenY], v1[kScreenY]), &prim.box))
        return false;
    prim.refX = v0[kScreenX];
    prim.refY = v0[kScreenY];
    prim.planes = AddPlanes(out);
    Plane* planes = &out->planes[prim.planes];
    for (std::size_t k = 0; k < static_cast<std::size_t>(out->planesPerPrim); ++k) {
        const double f0 = PlaneValue(ctx, v0, k), d = PlaneValue(ctx, v1, k) - f0;
        planes[k] = {static_cast<float>(f0), static_cast<float>(d * dx / length2),
                     static_cast<float>(d * dy / length2)};
    }
    prim.depthOffset = DepthOffset(ctx, planes[kDepthPlane]);
    out->prims.push_back(prim);
    return true;
}

bool SetupPoint(const DrawContext& ctx, const float* v, float size, PrimitiveList* out) {
    if (!InsideGuardBand(v))
        return false;
    if (!(size >= 1.0f))
        size = 1.0f;
    size = std::min(size, 64.0f);
    Primitive prim;
    prim.kind = PrimKind::Point;
    const float half = 0.5f * size;
    // Pixels whose centres lie in [x - size/2, x + size/2) x [y - size/2, y + size/2).
    const auto first = [](float a) { return static_cast<std::int64_t>(std::ceil(a)); };
    if (!ClipBox(ctx, first(v[kScreenX] - half), first(v[kScreenY] - half), first(v[kScreenX] + half),
                 first(v[kScreenY] + half), &prim.box))
        return false;
    prim.refX = v[kScreenX];
    prim.refY = v[kScreenY];
    prim.planes = AddPlanes(out);
    Plane* planes = &out->planes[prim.planes];
    for (std::size_t k = 0; k < static_cast<std::size_t>(out->planesPerPrim); ++k)
        planes[k] = {PlaneValue(ctx, v, k), 0.0f, 0.0f};
    prim.depthOffset = DepthOffset(ctx, planes[kDepthPlane]);
    out->prims.push_back(prim);
    return true;
}

} // namespace d3d9::ref
