// Depth and stencil of the REF backend. Depth is compared and stored as the
// integer of the depth format (16 or 24 bits, z clamped to 0..1 and rounded),
// so a D16 buffer keeps exactly what 16 bits can hold. Stencil (D24S8 only)
// runs first: a failing stencil test applies the fail operation, a failing
// depth test the z-fail operation, a passing pair the pass operation; with
// two-sided stencil, counter-clockwise triangles use the CCW operations.
#include "platform/d3d9/ref/pipeline.h"

namespace d3d9::ref {

namespace {

template <class T> inline bool Compare(CompareFunc func, T incoming, T stored) {
    switch (func) {
    case CompareFunc::Never:
        return false;
    case CompareFunc::Less:
        return incoming < stored;
    case CompareFunc::Equal:
        return incoming == stored;
    case CompareFunc::LessEqual:
        return incoming <= stored;
    case CompareFunc::Greater:
        return incoming > stored;
    case CompareFunc::NotEqual:
        return incoming != stored;
    case CompareFunc::GreaterEqual:
        return incoming >= stored;
    default:
        return true;
    }
}

std::uint8_t Apply(StencilOp op, std::uint8_t s, std::uint8_t ref) {
    switch (op) {
    case StencilOp::Zero:
        return 0;
    case StencilOp::Replace:
        return ref;
    case StencilOp::IncrSat:
        return s == 255 ? s : static_cast<std::uint8_t>(s + 1);
    case StencilOp::DecrSat:
        return s == 0 ? s : static_cast<std::uint8_t>(s - 1);
    case StencilOp::Invert:
        return static_cast<std::uint8_t>(~s);
    case StencilOp::Incr:
        return static_cast<std::uint8_t>(s + 1);
    case StencilOp::Decr:
        return static_cast<std::uint8_t>(s - 1);
    default:
        return s;
    }
}

} // namespace

bool CompareAlpha(CompareFunc func, int incoming, int reference) {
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
        auto update = [&](StencilOp op) {
            if (s)
                *s = static_cast<std::uint8_t>((*s & ~writeMask) | (Apply(op, *s, ref) & writeMask));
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
            update(face.depthFail);
            w.live[i] = 0;
            continue;
        }
        update(face.pass);
        if (ctx.depthTest && ctx.depthWrite)
            std::memcpy(depth, &incoming, 4);
    }
}

} // namespace d3d9::ref
