// Interpolation of the REF backend: lane positions of a batch of quads, 1/w
// and depth from their planes, and every pixel-shader input component fed by
// a varying: (plane of value/w) * w, which is perspective-correct. Inputs are
// computed for all four pixels of a quad, covered or not.
#include "platform/d3d9/ref/pipeline.h"
#include "platform/d3d9/ref/simd.h"

namespace d3d9::ref {

using namespace simd;

void InterpolatePositions(const PrimitiveList& list, const Primitive& prim, const Quad* quads, int count,
                          PixelWorker& w) {
    const int n = RoundLanes(4 * count);
    for (int q = 0; q < n / 4; ++q) {
        const Quad& quad = quads[q < count ? q : count - 1];
        const std::uint32_t mask = q < count ? quad.mask : 0;
        for (int k = 0; k < 4; ++k) {
            const int i = 4 * q + k;
            w.sx[i] = quad.x + (k & 1);
            w.sy[i] = quad.y + (k >> 1);
            w.px[i] = static_cast<float>(w.sx[i]) - prim.refX;
            w.py[i] = static_cast<float>(w.sy[i]) - prim.refY;
            w.live[i] = static_cast<std::uint8_t>((mask >> k) & 1u);
        }
    }
    const Plane& rhw = list.planes[prim.planes];
    const Plane& depth = list.planes[prim.planes + 1];
    const V one = Splat(1.0f), offset = Splat(prim.depthOffset);
    for (int i = 0; i < n; i += kWidth) {
        const V x = Load(w.px + i), y = Load(w.py + i);
        Store(w.w + i, one / (rhw.a + rhw.dx * x + rhw.dy * y));
        Store(w.z + i, depth.a + depth.dx * x + depth.dy * y + offset);
    }
}

void InterpolateInputs(const DrawContext& ctx, const PrimitiveList& list, const Primitive& prim, int n,
                       PixelWorker& w) {
    for (const InputFeed& feed : ctx.feeds) {
        const Plane& p = list.planes[prim.planes + feed.plane];
        float* out = w.machine.Input(feed.reg, feed.comp);
        for (int i = 0; i < n; i += kWidth) {
            const V x = Load(w.px + i), y = Load(w.py + i);
            Store(out + i, (p.a + p.dx * x + p.dy * y) * Load(w.w + i));
        }
    }
}

} // namespace d3d9::ref
