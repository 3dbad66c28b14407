// Depth and stencil of the REF backend. Depth is compared and stored as the
// integer of the depth format (16 or 24 bits, z clamped to 0..1 and rounded),
// so a D16 buffer keeps exactly what 16 bits can hold. Stencil (D24S8 only)
// runs first: a failing stencil test applies the fail operation, a failing
// depth test the z-fail operation, a passing pair the pass operation; with
// two-sided stencil, counter-clockwise triangles use the CCW operations.
#include "platform/d3d9/ref/pipeline.h"

namespace d3d9::ref {

namespace {

template <class T> inline bool Compare(DWORD func, T incoming, T stored) {
    switch (func) {
    case D3DCMP_NEVER:
        return false;
    case D3DCMP_LESS:
        return incoming < stored;
    case D3DCMP_EQUAL:
        return incoming == stored;
    case D3DCMP_LESSEQUAL:
        return incoming <= stored;
    case D3DCMP_GREATER:
        return incoming > stored;
    case D3DCMP_NOTEQUAL:
        return incoming != stored;
    case D3DCMP_GREATEREQUAL:
        return incoming >= stored;
    default:
        return true;
    }
}

std::uint8_t StencilOp(DWORD op, std::uint8_t s, std::uint8_t ref) {
    switch (op) {
    case D3DSTENCILOP_ZERO:
        return 0;
    case D3DSTENCILOP_REPLACE:
        return ref;
    case D3DSTENCILOP_INCRSAT:
        return s == 255 ? s : static_cast<std::uint8_t>(s + 1);
    case D3DSTENCILOP_DECRSAT:
        return s == 0 ? s : static_cast<std::uint8_t>(s - 1);
    case D3DSTENCILOP_INVERT:
        return static_cast<std::uint8_t>(~s);
    case D3DSTENCILOP_INCR:
        return static_cast<std::uint8_t>(s + 1);
    case D3DSTENCILOP_DECR:
        return static_cast<std::uint8_t>(s - 1);
    default:
        return s;
    }
}

} // namespace

bool CompareAlpha(DWORD func, int incoming, int reference) {
    return Compare(func, incoming, reference);
}

void DepthStencil(const DrawContext& ctx, const Primitive& prim, int n, const float* z, PixelWorker& w) {
    Level& level = *ctx.depth.level;
    const int bits = ctx.depth.bits;
    const bool stencil = ctx.stencilTest && ctx.depth.stencil;
    const StencilFace& face = prim.backFacing ? ctx.stencilBack : ctx.stencilFront;
    const std::uint8_t ref = ctx.stencilRef, mask = ctx.stencilMask, writeMask = ctx.stencilWriteMask;
    for (int i = 0; i < n; ++i) {
        if (!w.live[i])
            continue;
        auto* depth = reinterpret_cast<std::uint32_t*>(level.Row(w.sy[i])) + w.sx[i];
        std::uint8_t* s =
            stencil ? &level.stencil[static_cast<std::size_t>(w.sy[i]) * level.width + w.sx[i]] : nullptr;
        auto update = [&](DWORD op) {
            if (s)
                *s = static_cast<std::uint8_t>((*s & ~writeMask) | (StencilOp(op, *s, ref) & writeMask));
        };
        if (s && !Compare<int>(face.func, ref & mask, *s & mask)) {
            update(face.fail);
            w.live[i] = 0;
            continue;
        }
        std::uint32_t stored;
        std::memcpy(&stored, depth, 4);
        const std::uint32_t incoming = DepthToInteger(z[i], bits);
        if (ctx.depthTest && !Compare(ctx.depthFunc, incoming, stored)) {
            update(face.zfail);
            w.live[i] = 0;
            continue;
        }
        update(face.pass);
        if (ctx.depthTest && ctx.depthWrite)
            std::memcpy(depth, &incoming, 4);
    }
}

} // namespace d3d9::ref
