// Rasterization of the REF backend: one primitive inside one tile (bin.cpp
// walks each tile's primitives in draw order); triangles by 8 x 8 pixel blocks (a block outside an
// edge is skipped, a block inside all three edges is taken whole, the rest
// pixel by pixel with the edge functions), lines one pixel per step of their
// major axis, points as squares. Covered pixels are gathered in aligned 2 x 2
// quads (uncovered pixels of a quad still run the shader as helpers, which
// gives texture sampling its differences) and shaded 16 quads at a time.
//
// Edge functions are exact 64-bit integers at pixel centres; the top-left rule
// is in their constant (setup.cpp), so a pixel on an edge shared by two
// triangles belongs to exactly one of them.
#include "platform/d3d9/ref/pipeline.h"

#include <algorithm>
#include <cmath>

namespace d3d9::ref {

namespace {

constexpr int kBlock = 8;

class QuadBatch {
  public:
    QuadBatch(const DrawContext& ctx, const PrimitiveList& list, const Primitive& prim, PixelWorker& worker)
        : ctx_(ctx), list_(list), prim_(prim), worker_(worker) {}
    ~QuadBatch() { Flush(); }

    void Add(std::int32_t x, std::int32_t y, std::uint32_t mask) {
        if (!mask)
            return;
        quads_[count_++] = {x, y, mask};
        if (count_ == kQuadsPerBatch)
            Flush();
    }

    void Flush() {
        if (count_)
            ShadeQuads(ctx_, list_, prim_, quads_, count_, worker_);
        count_ = 0;
    }

  private:
    const DrawContext& ctx_;
    const PrimitiveList& list_;
    const Primitive& prim_;
    PixelWorker& worker_;
    Quad quads_[kQuadsPerBatch];
    int count_ = 0;
};

// Bit (y * 8 + x) set for the pixels of the block at (bx, by) inside `r`.
std::uint64_t RectMask(const RECT& r, std::int32_t bx, std::int32_t by) {
    std::uint64_t row = 0;
    for (int x = 0; x < kBlock; ++x)
        if (bx + x >= r.left && bx + x < r.right)
            row |= 1u << x;
    std::uint64_t mask = 0;
    for (int y = 0; y < kBlock; ++y)
        if (by + y >= r.top && by + y < r.bottom)
            mask |= row << (8 * y);
    return mask;
}

void EmitBlock(QuadBatch& batch, std::int32_t bx, std::int32_t by, std::uint64_t covered) {
    for (int qy = 0; qy < kBlock / 2; ++qy)
        for (int qx = 0; qx < kBlock / 2; ++qx) {
            const int bit = 16 * qy + 2 * qx;
            const std::uint32_t m = static_cast<std::uint32_t>((covered >> bit) & 3u) |
                                    static_cast<std::uint32_t>(((covered >> (bit + 8)) & 3u) << 2);
            batch.Add(bx + 2 * qx, by + 2 * qy, m);
        }
}

std::uint64_t BlockCoverage(const Primitive& p, std::int32_t bx, std::int32_t by, bool* all) {
    bool full = true;
    std::int64_t e0[3];
    for (int i = 0; i < 3; ++i) {
        const Edge& e = p.edge[i];
        e0[i] = e.a * bx + e.b * by + e.c;
        const std::int64_t ax = e.a * (kBlock - 1), byy = e.b * (kBlock - 1);
        const std::int64_t hi = e0[i] + std::max<std::int64_t>(0, ax) + std::max<std::int64_t>(0, byy);
        const std::int64_t lo = e0[i] + std::min<std::int64_t>(0, ax) + std::min<std::int64_t>(0, byy);
        if (hi < 0)
            return 0;
        full = full && lo >= 0;
    }
    *all = full;
    if (full)
        return ~std::uint64_t{0};
    std::uint64_t mask = 0;
    for (int y = 0; y < kBlock; ++y) {
        std::int64_t r0 = e0[0] + p.edge[0].b * y, r1 = e0[1] + p.edge[1].b * y, r2 = e0[2] + p.edge[2].b * y;
        for (int x = 0; x < kBlock; ++x) {
            if ((r0 | r1 | r2) >= 0)
                mask |= std::uint64_t{1} << (8 * y + x);
            r0 += p.edge[0].a;
            r1 += p.edge[1].a;
            r2 += p.edge[2].a;
        }
    }
    return mask;
}

void RasterTriangle(const Primitive& p, const RECT& r, QuadBatch& batch) {
    const std::int32_t x0 = r.left & ~(kBlock - 1), y0 = r.top & ~(kBlock - 1);
    for (std::int32_t by = y0; by < r.bottom; by += kBlock)
        for (std::int32_t bx = x0; bx < r.right; bx += kBlock) {
            bool full = false;
            std::uint64_t covered = BlockCoverage(p, bx, by, &full);
            if (!covered)
                continue;
            const bool inside =
                bx >= r.left && by >= r.top && bx + kBlock <= r.right && by + kBlock <= r.bottom;
            if (!inside)
                covered &= RectMask(r, bx, by);
            EmitBlock(batch, bx, by, covered);
        }
}

void RasterRect(const RECT& r, QuadBatch& batch) {
    for (std::int32_t y = r.top & ~1; y < r.bottom; y += 2)
        for (std::int32_t x = r.left & ~1; x < r.right; x += 2) {
            std::uint32_t m = 0;
            for (int k = 0; k < 4; ++k) {
                const std::int32_t px = x + (k & 1), py = y + (k >> 1);
                if (px >= r.left && px < r.right && py >= r.top && py < r.bottom)
                    m |= 1u << k;
            }
            batch.Add(x, y, m);
        }
}

// One pixel per column (x-major) or row (y-major): the pixel nearest the line at
// each centre from the start's nearest centre up to, not including, the end's.
void RasterLine(const Primitive& p, const RECT& r, QuadBatch& batch) {
    const float x0 = p.line[0], y0 = p.line[1], x1 = p.line[2], y1 = p.line[3];
    const bool xMajor = std::fabs(x1 - x0) >= std::fabs(y1 - y0);
    const float a0 = xMajor ? x0 : y0, a1 = xMajor ? x1 : y1;
    const float b0 = xMajor ? y0 : x0, b1 = xMajor ? y1 : x1;
    const float slope = (b1 - b0) / (a1 - a0);
    const auto lo = static_cast<std::int32_t>(std::floor(std::min(a0, a1) + 0.5f));
    const auto hi = static_cast<std::int32_t>(std::floor(std::max(a0, a1) + 0.5f));
    std::int32_t qx = 0, qy = 0;
    std::uint32_t mask = 0;
    for (std::int32_t a = lo; a < hi; ++a) {
        const auto b =
            static_cast<std::int32_t>(std::floor(b0 + (static_cast<float>(a) - a0) * slope + 0.5f));
        const std::int32_t px = xMajor ? a : b, py = xMajor ? b : a;
        if (px < r.left || px >= r.right || py < r.top || py >= r.bottom)
            continue;
        const std::int32_t nx = px & ~1, ny = py & ~1;
        if (mask && (nx != qx || ny != qy)) {
            batch.Add(qx, qy, mask);
            mask = 0;
        }
        qx = nx;
        qy = ny;
        mask |= 1u << ((px & 1) | ((py & 1) << 1));
    }
    batch.Add(qx, qy, mask);
}

} // namespace

void RasterPrimitive(const DrawContext& ctx, const PrimitiveList& list, std::uint32_t index, const RECT& tile,
                     PixelWorker& worker) {
    const Primitive& p = list.prims[index];
    const RECT r{std::max(p.box.left, tile.left), std::max(p.box.top, tile.top),
                 std::min(p.box.right, tile.right), std::min(p.box.bottom, tile.bottom)};
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    QuadBatch batch(ctx, list, p, worker);
    switch (p.kind) {
    case PrimKind::Triangle:
        RasterTriangle(p, r, batch);
        break;
    case PrimKind::Line:
        RasterLine(p, r, batch);
        break;
    case PrimKind::Point:
        RasterRect(r, batch);
        break;
    }
}

// ---------------------------------------------------------------------------
// The pixel pipeline of one batch: positions, early depth where nothing after
// the shader can reject a pixel, inputs, the pixel program (and the pixels it
// kills), alpha test, late depth, blending and writes.
// ---------------------------------------------------------------------------
void ShadeQuads(const DrawContext& ctx, const PrimitiveList& list, const Primitive& prim, const Quad* quads,
                int count, PixelWorker& worker) {
    Machine& m = worker.machine;
    if (worker.boundDraw != ctx.serial) {
        m.Bind(*ctx.pixelShader, ctx.pixelConstants, ctx.samplerPointers.data(), true);
        for (int reg = 0; reg < shader::kMaxInputs; ++reg)
            for (int c = 0; c < 4; ++c)
                if (ctx.pixelShader->inputReadMask[reg] & (1 << c))
                    std::fill_n(m.Input(reg, c), kLanes, ctx.inputDefaults[reg][c]);
        worker.boundDraw = ctx.serial;
    }
    InterpolatePositions(list, prim, quads, count, worker);
    const int n = RoundLanes(4 * count);
    const bool depthStencil = ctx.depthTest || ctx.stencilTest;
    auto anyLive = [&] {
        for (int i = 0; i < n; ++i)
            if (worker.live[i])
                return true;
        return false;
    };
    if (ctx.earlyDepth && depthStencil) {
        DepthStencil(ctx, prim, n, worker.z, worker);
        if (!anyLive())
            return;
    }
    InterpolateInputs(ctx, list, prim, n, worker);
    m.Run(n);
    if (ctx.pixelShader->kills) {
        const float* killed = m.Killed();
        for (int i = 0; i < n; ++i)
            if (killed[i] != 0.0f)
                worker.live[i] = 0;
    }
    if (ctx.alphaTest)
        AlphaTest(ctx, n, m.Color(0, 3), worker.live);
    if (!ctx.earlyDepth && depthStencil)
        DepthStencil(ctx, prim, n, ctx.pixelShader->writesDepth ? m.Depth() : worker.z, worker);
    if (!anyLive())
        return;
    WriteColors(ctx, n, m, worker);
}

} // namespace d3d9::ref
