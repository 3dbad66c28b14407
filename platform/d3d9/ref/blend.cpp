// The end of the REF backend's pixel pipeline: alpha test, blending (every
// factor and operation, separate alpha), colour write masks and the stores in
// each target format. 8-bit targets clamp the shader's colour to 0..1 before
// blending and round when stored; float targets keep any value (half targets
// round each channel to the nearest half).
#include "platform/d3d9/ref/pipeline.h"
#include "platform/d3d9/ref/simd.h"

#include <algorithm>

namespace d3d9::ref {

namespace {

// Carries a batch of shaded pixels through the alpha test and into the render targets. AlphaTest
// clears the live flag of rejected pixels, and the store routines write only pixels still flagged
// live, so the test has to run first. WriteColors picks a routine per target: two fast ones for
// unblended, fully written float and 8-bit targets, and StoreGeneral for the rest, which blends
// through Blend, Factor and Combine one channel at a time. The Machine holds colours as one array
// per channel while texels are interleaved, so each routine also reorders them.
float Factor(BlendFactor f, int c, const Float4& s, const Float4& d, const Float4& k) {
    switch (f) {
    case BlendFactor::Zero:
        return 0.0f;
    case BlendFactor::One:
        return 1.0f;
    case BlendFactor::SrcColor:
        return s[c];
    case BlendFactor::InvSrcColor:
        return 1.0f - s[c];
    case BlendFactor::SrcAlpha:
        return s[3];
    case BlendFactor::InvSrcAlpha:
        return 1.0f - s[3];
    case BlendFactor::DestAlpha:
        return d[3];
    case BlendFactor::InvDestAlpha:
        return 1.0f - d[3];
    case BlendFactor::DestColor:
        return d[c];
    case BlendFactor::InvDestColor:
        return 1.0f - d[c];
    case BlendFactor::SrcAlphaSat:
        return c == 3 ? 1.0f : std::min(s[3], 1.0f - d[3]);
    case BlendFactor::Constant:
        return k[c];
    case BlendFactor::InvConstant:
        return 1.0f - k[c];
    }
    return 1.0f;
}

// Min and Max ignore both factors, as Direct3D defines them. Add leaves the switch for the shared
// return at the end: s = 1, fs = 0.25, d = 0.5, fd = 0.75 gives 0.625.
float Combine(BlendOp op, float s, float fs, float d, float fd) {
    switch (op) {
    case BlendOp::Add:
        break;
    case BlendOp::Subtract:
        return s * fs - d * fd;
    case BlendOp::RevSubtract:
        return d * fd - s * fs;
    case BlendOp::Min:
        return std::min(s, d);
    case BlendOp::Max:
        return std::max(s, d);
    }
    return s * fs + d * fd;
}

// Both-alpha factors arrive resolved into their source and destination pair.
Float4 Blend(const BlendDesc& b, const Float4& s, const Float4& d) {
    // The result goes to a separate value because the factors read `s` and `d` of any channel,
    // alpha included, for each channel computed.
    Float4 r;
    for (int c = 0; c < 3; ++c)
        r[c] = Combine(b.op, s[c], Factor(b.src, c, s, d, b.factor), d[c], Factor(b.dst, c, s, d, b.factor));
    r[3] = Combine(b.opAlpha, s[3], Factor(b.srcAlpha, 3, s, d, b.factor), d[3],
                   Factor(b.dstAlpha, 3, s, d, b.factor));
    return r;
}

// These storages hold 0..1 only, so StoreGeneral clamps the shader's colour for them before
// blending.
bool Unorm(const FormatTraits& t) {
    return t.storage == Storage::Bgra8 || t.storage == Storage::L8 || t.storage == Storage::A8;
}

// Float RGBA target, no blending, all channels written: the colours turned
// into texels eight lanes at a time (a transpose), rounded in one go, stored.
BF_REF_HOT void StoreFloat4(const ColorTarget& target, int n, const Machine& m, int k, const PixelWorker& w) {
    using namespace simd;
    // Whole groups of eight are written even when `n` is not a multiple of eight, so `n` rounded
    // up to kWidth must not exceed kLanes.
    alignas(64) float colors[kLanes * 4];
    for (int i = 0; i < n; i += kWidth) {
        V texels[4]; // lanes {0, 4}, {1, 5}, {2, 6}, {3, 7} of the eight
        TransposePairs(Load(m.Color(k, 0) + i), Load(m.Color(k, 1) + i), Load(m.Color(k, 2) + i),
                       Load(m.Color(k, 3) + i), texels);
        for (int l = 0; l < 4; ++l) {
            // Each vector holds two RGBA texels of 16 bytes, four pixels apart: with i = 0 and l =
            // 1 the low half is pixel 1 and the high half pixel 5.
            std::memcpy(colors + 4 * (i + l), &texels[l], 16);
            std::memcpy(colors + 4 * (i + l + 4), reinterpret_cast<const char*>(&texels[l]) + 16, 16);
        }
    }
    if (target.image->traits.half)
        RoundToHalf(colors, static_cast<std::size_t>(4 * n));
    for (int i = 0; i < n; ++i)
        if (w.live[i])
            std::memcpy(target.level->Row(w.sy[i]) + 16 * static_cast<std::size_t>(w.sx[i]), colors + 4 * i,
                        16);
}

// 8-bit B, G, R, A target, no blending, all channels written: eight lanes at a
// time, rounded as ToUnorm8 rounds.
BF_REF_HOT void StoreBgra8(const ColorTarget& target, int n, const Machine& m, int k, const PixelWorker& w) {
    using namespace simd;
    const bool opaque = target.image->traits.opaque;
    for (int i = 0; i < n; i += kWidth) {
        VI bytes[4];
        // The conversion truncates, so adding 0.5 rounds to nearest: 0.5 becomes 128.0 and stores
        // 128, 1.0 becomes 255.5 and stores 255. Saturate comes first to keep the result within a
        // byte.
        for (int c = 0; c < 4; ++c)
            bytes[c] = __builtin_convertvector(Saturate(Load(m.Color(k, c) + i)) * 255.0f + 0.5f, VI);
        if (opaque)
            bytes[3] = SplatI(255);
        for (int l = 0; l < kWidth; ++l) {
            // The last group can reach past `n`, and its lanes are tested too, so the live flags
            // must be readable and zero up to the next multiple of eight.
            if (!w.live[i + l])
                continue;
            std::uint8_t* texel = target.level->Row(w.sy[i + l]) + 4 * static_cast<std::size_t>(w.sx[i + l]);
            // Memory order is B, G, R, A while the channels are numbered R, G, B, A, hence the
            // swap of 0 and 2.
            texel[0] = static_cast<std::uint8_t>(bytes[2][l]);
            texel[1] = static_cast<std::uint8_t>(bytes[1][l]);
            texel[2] = static_cast<std::uint8_t>(bytes[0][l]);
            texel[3] = static_cast<std::uint8_t>(bytes[3][l]);
        }
    }
}

void StoreGeneral(const DrawContext& ctx, const ColorTarget& target, int n, const Machine& m, int k,
                  const PixelWorker& w) {
    const FormatTraits& t = target.image->traits;
    const bool clamp = Unorm(t);
    const bool blend = ctx.blend.enable;
    const DWORD mask = target.writeMask;
    // The old texel is needed for blending and also for a partial mask, whose unwritten channels
    // must be put back.
    const bool readDest = blend || (mask & 0xF) != 0xF;
    for (int i = 0; i < n; ++i) {
        if (!w.live[i])
            continue;
        std::uint8_t* texel = target.level->Row(w.sy[i]) + static_cast<std::size_t>(w.sx[i]) * t.texelBytes;
        Float4 s{m.Color(k, 0)[i], m.Color(k, 1)[i], m.Color(k, 2)[i], m.Color(k, 3)[i]};
        // Written so that a NaN fails the first comparison and becomes 0.
        if (clamp)
            for (float& v : s)
                v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        if (!readDest) {
            StoreTexel(t, s, texel);
            continue;
        }
        Float4 d = LoadTexel(t, texel);
        // Just red is stored in this format; the missing channels read as 0 and alpha as 1, so a
        // DestAlpha factor is 1 and InvDestAlpha is 0.
        if (t.storage == Storage::R32F)
            d = {d[0], 0.0f, 0.0f, 1.0f};
        Float4 r = blend ? Blend(ctx.blend, s, d) : s;
        // Masked channels are restored after blending, since the blend needs the full source and
        // destination. A mask of 0x7 writes the colour and keeps the old alpha.
        for (int c = 0; c < 4; ++c)
            if (!(mask & (1u << c)))
                r[c] = d[c];
        StoreTexel(t, r, texel);
    }
}

} // namespace

void AlphaTest(const DrawContext& ctx, int n, const float* alpha, std::uint8_t* live) {
    for (int i = 0; i < n; ++i) {
        if (!live[i])
            continue;
        // Compares in 8-bit steps, matching the 8-bit reference: an alpha of 0.5 becomes 128 and
        // passes GreaterEqual against 128. A NaN alpha counts as 0.
        const float a = alpha[i] > 0.0f ? (alpha[i] < 1.0f ? alpha[i] : 1.0f) : 0.0f;
        if (!CompareAlpha(ctx.alphaFunc, static_cast<int>(a * 255.0f + 0.5f), ctx.alphaRef))
            live[i] = 0;
    }
}

void WriteColors(const DrawContext& ctx, int n, const Machine& m, const PixelWorker& w) {
    const std::uint8_t written = ctx.pixelShader->colorOutputs;
    for (int k = 0; k < static_cast<int>(kMaxRenderTargets); ++k) {
        const ColorTarget& target = ctx.color[static_cast<std::size_t>(k)];
        // A target is left untouched when it has no surface level, when the shader does not write
        // output `k`, or when its mask is empty.
        if (!target.level || !(written & (1u << k)) || !(target.writeMask & 0xF))
            continue;
        // Both fast routines overwrite whole texels without reading them, which is correct only
        // with no blending and all four channels enabled.
        const bool plain = !ctx.blend.enable && (target.writeMask & 0xF) == 0xF;
        if (plain && target.image->traits.storage == Storage::Rgba32F) {
            StoreFloat4(target, n, m, k, w);
        } else if (plain && target.image->traits.storage == Storage::Bgra8) {
            StoreBgra8(target, n, m, k, w);
        } else {
            StoreGeneral(ctx, target, n, m, k, w);
        }
    }
}

} // namespace d3d9::ref
