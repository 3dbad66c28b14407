// Interpolation of the REF backend: lane positions of a batch of quads, 1/w
// and depth from their planes, and every pixel-shader input component fed by
// a varying: (plane of value/w) * w, which is perspective-correct. Inputs are
// computed for all four pixels of a quad, covered or not.
#include "platform/d3d9/ref/pipeline.h"
#include "platform/d3d9/ref/simd.h"

namespace d3d9::ref {

using namespace simd;

BF_REF_HOT void InterpolatePositions(const PrimitiveList& list, const Primitive& prim, const Quad* quads,
                                     int count, PixelWorker& w) {
    const int n = RoundLanes(4 * count);
    // Two quads per vector: lanes 0-3 the first quad's pixels (0,0), (1,0), (0,1), (1,1), lanes 4-7 the
    // second's.
    const VI dx{0, 1, 0, 1, 0, 1, 0, 1}, dy{0, 0, 1, 1, 0, 0, 1, 1}, bit{1, 2, 4, 8, 1, 2, 4, 8};
    for (int q = 0; q < n / 4; q += 2) {
        const Quad& a = quads[q < count ? q : count - 1];
        const Quad& b = quads[q + 1 < count ? q + 1 : count - 1];
        const std::int32_t ma = q < count ? static_cast<std::int32_t>(a.mask) : 0;
        const std::int32_t mb = q + 1 < count ? static_cast<std::int32_t>(b.mask) : 0;
        const VI x = VI{a.x, a.x, a.x, a.x, b.x, b.x, b.x, b.x} + dx;
        const VI y = VI{a.y, a.y, a.y, a.y, b.y, b.y, b.y, b.y} + dy;
        const VI live = (VI{ma, ma, ma, ma, mb, mb, mb, mb} & bit) != 0;
        const int i = 4 * q;
        StoreI(w.sx + i, x);
        StoreI(w.sy + i, y);
        Store(w.px + i, __builtin_convertvector(x, V) - prim.refX);
        Store(w.py + i, __builtin_convertvector(y, V) - prim.refY);
        for (int k = 0; k < kWidth; ++k)
            w.live[i + k] = static_cast<std::uint8_t>(live[k] & 1);
    }
    const Plane& rhw = list.planes[prim.planes + kInvWPlane];
    const Plane& depth = list.planes[prim.planes + kDepthPlane];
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
