// Texture sampling of the REF backend.
//
// Level of detail: for implicit levels the texture-coordinate differences
// across each 2 x 2 quad of lanes (right neighbour minus left for x, lower
// minus upper for y, taken from the quad's top-left pixel) scaled to texels
// of level 0 give rho = max(|d/dx|, |d/dy|) and lambda = log2(rho) + the
// sampler's bias (+ the instruction's bias). Lambda is clamped below by
// MAXMIPLEVEL; lambda <= 0 magnifies (MAGFILTER on level 0), above 0 it
// minifies (MINFILTER on the level MIPFILTER picks: none = level 0, point =
// the nearest level, linear = a blend of the two around lambda).
//
// Coordinates: (0, 0) is the top-left corner of texel (0, 0), so texel i's
// centre is at (i + 0.5) / size. Point sampling takes texel floor(u * size);
// linear blends the four texels around u * size - 0.5. Address modes act on
// texel indices (wrap, mirror, clamp, border colour, mirror once).
//
// Every lane path computes what SampleAt computes for its lane; the batch
// path only takes the work of choosing levels out of the lane loop when all
// lanes of a batch agree on it (as they do for screen-aligned passes). Float
// texels read by screen-aligned lanes (two quads side by side that read the
// texels in their own pixel pattern, with one fraction when bilinear) come as
// whole rows of texels, blended with one pair of weights.
#include "platform/d3d9/ref/pipeline.h"
#include "platform/d3d9/ref/simd.h"

#include "platform/d3d9/formats.h"

#include <algorithm>
#include <cmath>

namespace d3d9::ref {

namespace {

using F4 = float __attribute__((vector_size(16))); // one RGBA texel

// Texel index inside 0..size-1 by the address mode; -1 for a border texel.
inline int Wrap(int i, int size, Address mode) {
    if (static_cast<unsigned>(i) < static_cast<unsigned>(size))
        return i;
    switch (mode) {
    case Address::Wrap: {
        const int m = i % size;
        return m < 0 ? m + size : m;
    }
    case Address::Mirror: {
        const int period = 2 * size;
        int m = i % period;
        if (m < 0)
            m += period;
        return m < size ? m : period - 1 - m;
    }
    case Address::Clamp:
        return i < 0 ? 0 : size - 1;
    case Address::Border:
        return -1;
    case Address::MirrorOnce: {
        const int m = i < 0 ? -1 - i : i;
        return m < size ? m : size - 1;
    }
    }
    return 0;
}

// Float texel coordinate to an integer, safe for any float (NaN reads texel 0).
inline int ToIndex(float f) {
    constexpr float kLimit = 1 << 30;
    if (!(f > -kLimit))
        return f != f ? 0 : -(1 << 30);
    if (f >= kLimit)
        return 1 << 30;
    const int i = static_cast<int>(f);
    return static_cast<float>(i) > f ? i - 1 : i; // floor
}

// Texels in storage units: 8-bit formats as 0..255 (scaled once per sample, by
// Finish, so that a texel read alone is exactly byte / 255), floats as they are.
// One level as the lane loops read it (locals, not the image, so that loops keep them in registers).
struct Texels {
    const std::uint8_t* base;
    std::size_t pitch;
    int width, height;
    Address addressU, addressV;
    F4 border;
    bool opaque;
};

template <Storage S> inline F4 Fetch(const Texels& t, int x, int y) {
    const std::uint8_t* p = t.base + t.pitch * static_cast<std::size_t>(y);
    const bool opaque = t.opaque;
    if constexpr (S == Storage::Rgba32F) {
        F4 texel;
        std::memcpy(&texel, p + 16 * static_cast<std::size_t>(x), 16);
        return texel;
    } else if constexpr (S == Storage::Bgra8) {
        using U4 = std::uint8_t __attribute__((vector_size(4)));
        U4 bytes;
        std::memcpy(&bytes, p + 4 * static_cast<std::size_t>(x), 4);
        F4 bgra = __builtin_convertvector(bytes, F4);
        if (opaque)
            bgra[3] = 255.0f;
        return __builtin_shufflevector(bgra, bgra, 2, 1, 0, 3);
    } else if constexpr (S == Storage::R32F) {
        float r;
        std::memcpy(&r, p + 4 * static_cast<std::size_t>(x), 4);
        return F4{r, 1.0f, 1.0f, 1.0f};
    } else if constexpr (S == Storage::L8) {
        const float l = p[x];
        return F4{l, l, l, 255.0f};
    } else {
        return F4{0.0f, 0.0f, 0.0f, float(p[x])};
    }
}

template <Storage S> inline F4 Finish(F4 v) {
    if constexpr (S == Storage::Rgba32F || S == Storage::R32F) {
        return v;
    } else {
        return v / 255.0f;
    }
}

template <Storage S> inline F4 Texel(const Texels& t, int x, int y) {
    x = Wrap(x, t.width, t.addressU);
    y = Wrap(y, t.height, t.addressV);
    if ((x | y) < 0)
        return t.border;
    return Fetch<S>(t, x, y);
}

template <Storage S> inline F4 Point(const Texels& t, float u, float v) {
    return Texel<S>(t, ToIndex(u * static_cast<float>(t.width)), ToIndex(v * static_cast<float>(t.height)));
}

template <Storage S> inline F4 Linear(const Texels& t, float u, float v) {
    const float x = u * static_cast<float>(t.width) - 0.5f;
    const float y = v * static_cast<float>(t.height) - 0.5f;
    const int x0 = ToIndex(x), y0 = ToIndex(y);
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const float gx = 1.0f - fx, gy = 1.0f - fy;
    // A texel whose weight is zero is not read (screen-aligned reads hit texel
    // centres exactly and so read one texel, or one row).
    const auto row = [&](int yy) {
        const F4 a = Texel<S>(t, x0, yy);
        return fx == 0.0f ? a : a * gx + Texel<S>(t, x0 + 1, yy) * fx;
    };
    const F4 top = row(y0);
    return fy == 0.0f ? top : top * gy + row(y0 + 1) * fy;
}

// The border colour in the storage units of the format (one-channel formats expand the same way).
Float4 BorderTexel(const Image& image, const Float4& b) {
    switch (image.traits.storage) {
    case Storage::R32F:
        return {b[0], 1.0f, 1.0f, 1.0f};
    case Storage::Rgba32F:
        return b;
    case Storage::L8:
        return {b[0] * 255.0f, b[0] * 255.0f, b[0] * 255.0f, 255.0f};
    case Storage::A8:
        return {0.0f, 0.0f, 0.0f, b[3] * 255.0f};
    default:
        return {b[0] * 255.0f, b[1] * 255.0f, b[2] * 255.0f, image.traits.opaque ? 255.0f : b[3] * 255.0f};
    }
}

inline Texels TexelsOf(const SamplerView& view, int index) {
    const SamplerLevel& l = view.level[static_cast<std::size_t>(index)];
    const Float4& b = view.borderTexel;
    return {l.base,
            l.pitch,
            l.width,
            l.height,
            view.addressU,
            view.addressV,
            F4{b[0], b[1], b[2], b[3]},
            view.image->traits.opaque};
}

template <Storage S> inline F4 Filtered(const Texels& t, Filter f, float u, float v) {
    return f == Filter::Linear ? Linear<S>(t, u, v) : Point<S>(t, u, v);
}

// Where a lane's lambda leads: one or two levels and the filter within them.
struct Choice {
    Filter filter;
    int level0;
    int level1;   // == level0 when there is no blend between levels
    float weight; // of level1
};

inline Choice Choose(const SamplerView& view, float lambda) {
    if (lambda < view.minLod)
        lambda = view.minLod; // NaN stays and magnifies below
    if (!(lambda > 0.0f))
        return {view.mag, 0, 0, 0.0f};
    const int last = view.levels - 1;
    switch (view.mip) {
    case Filter::Point: {
        int d = lambda <= 0.5f ? 0 : static_cast<int>(std::min(std::ceil(lambda + 0.5f) - 1.0f, float(last)));
        return {view.min, d, d, 0.0f};
    }
    case Filter::Linear: {
        if (lambda >= static_cast<float>(last))
            return {view.min, last, last, 0.0f};
        const int d = static_cast<int>(lambda);
        return {view.min, d, d + 1, lambda - static_cast<float>(d)};
    }
    default:
        return {view.min, 0, 0, 0.0f};
    }
}

template <Storage S> F4 SampleChoice(const SamplerView& view, const Choice& c, float u, float v) {
    const F4 a = Filtered<S>(TexelsOf(view, c.level0), c.filter, u, v);
    if (c.level1 == c.level0)
        return Finish<S>(a);
    const F4 b = Filtered<S>(TexelsOf(view, c.level1), c.filter, u, v);
    return Finish<S>(a * (1.0f - c.weight) + b * c.weight);
}

// Lambda of every lane.
void Lambdas(const SamplerView& view, int n, const float* u, const float* v, const float* lod, LodMode mode,
             bool quads, float* lambda) {
    if (mode == LodMode::Explicit) {
        for (int i = 0; i < n; ++i)
            lambda[i] = lod[i] + view.lodBias;
        return;
    }
    if (!quads) {
        for (int i = 0; i < n; ++i)
            lambda[i] = (mode == LodMode::Bias ? lod[i] : 0.0f) + view.lodBias;
        return;
    }
    const auto w = static_cast<float>(view.image->levels[0].width);
    const auto h = static_cast<float>(view.image->levels[0].height);
    for (int q = 0; q < n; q += 4) {
        const float dudx = (u[q + 1] - u[q]) * w, dvdx = (v[q + 1] - v[q]) * h;
        const float dudy = (u[q + 2] - u[q]) * w, dvdy = (v[q + 2] - v[q]) * h;
        const float rho2 = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
        const float base = 0.5f * std::log2(rho2) + view.lodBias;
        for (int k = 0; k < 4; ++k)
            lambda[q + k] = base + (mode == LodMode::Bias ? lod[q + k] : 0.0f);
    }
}

// ---- the batch path: one level and filter for every lane ----

// ToIndex on four lanes.
BF_REF_INLINE inline simd::VI Indices(simd::V f) {
    using namespace simd;
    const V limit = Splat(static_cast<float>(1 << 30));
    f = Select(f != f, Splat(0.0f), f);
    f = Select(f < -limit, -limit, f);
    f = Select(f >= limit, limit, f);
    const VI i = __builtin_convertvector(f, VI);    // towards zero
    return i + (__builtin_convertvector(i, V) > f); // minus one where that rounded up
}

// Wrap on four lanes (vector forms for clamp and power-of-two wrap).
BF_REF_INLINE inline simd::VI Wrapped(simd::VI i, int size, Address mode) {
    using namespace simd;
    if (mode == Address::Clamp) {
        i = i < 0 ? SplatI(0) : i;
        return i > size - 1 ? SplatI(size - 1) : i;
    }
    if (mode == Address::Wrap && (size & (size - 1)) == 0)
        return i & (size - 1);
    for (int k = 0; k < simd::kWidth; ++k)
        i[k] = Wrap(i[k], size, mode);
    return i;
}

template <Storage S> inline F4 TexelAt(const Texels& t, int x, int y) {
    if ((x | y) < 0)
        return t.border;
    return Fetch<S>(t, x, y);
}

// Eight texels (one per lane) to four component vectors of eight lanes.
BF_REF_INLINE inline void Transpose(const F4 r[8], simd::V out[4]) {
    F4 half[2][4];
    for (int h = 0; h < 2; ++h) {
        const F4* q = r + 4 * h;
        const F4 t0 = __builtin_shufflevector(q[0], q[1], 0, 4, 1, 5),
                 t1 = __builtin_shufflevector(q[2], q[3], 0, 4, 1, 5);
        const F4 t2 = __builtin_shufflevector(q[0], q[1], 2, 6, 3, 7),
                 t3 = __builtin_shufflevector(q[2], q[3], 2, 6, 3, 7);
        half[h][0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
        half[h][1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
        half[h][2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
        half[h][3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
    }
    for (int c = 0; c < 4; ++c)
        out[c] = __builtin_shufflevector(half[0][c], half[1][c], 0, 1, 2, 3, 4, 5, 6, 7);
}

// Whether every lane of a comparison mask is set (an and-tree over the lanes, no branch per lane).
BF_REF_INLINE inline bool All(simd::VI mask) {
    using I4 = std::int32_t __attribute__((vector_size(16)));
    I4 m = __builtin_shufflevector(mask, mask, 0, 1, 2, 3) & __builtin_shufflevector(mask, mask, 4, 5, 6, 7);
    m = m & __builtin_shufflevector(m, m, 2, 3, 0, 1);
    m = m & __builtin_shufflevector(m, m, 1, 0, 3, 2);
    return m[0] != 0;
}

// Eight B, G, R, A pixels to four component vectors (R, G, B, A, 0..255) as Fetch gives them.
BF_REF_INLINE inline void UnpackBgra8(simd::VU px, bool opaque, simd::V out[4]) {
    using namespace simd;
    out[0] = __builtin_convertvector(VI((px >> 16) & 0xFFu), V);
    out[1] = __builtin_convertvector(VI((px >> 8) & 0xFFu), V);
    out[2] = __builtin_convertvector(VI(px & 0xFFu), V);
    out[3] = opaque ? Splat(255.0f) : __builtin_convertvector(VI(px >> 24), V);
}

// Texels x[k] and x[k] + 1 of row y[k] of eight lanes of an 8-bit level (all
// inside it), read as one 8-byte pair per lane, as component vectors.
BF_REF_INLINE inline void GatherBgra8Pairs(const Texels& t, simd::VI x, simd::VI y, simd::V left[4],
                                           simd::V right[4]) {
    using namespace simd;
    using Q = std::uint64_t __attribute__((vector_size(32)));
    Q pairs[2];
    for (int k = 0; k < kWidth; ++k) {
        std::uint64_t pair;
        std::memcpy(
            &pair, t.base + t.pitch * static_cast<std::size_t>(y[k]) + 4 * static_cast<std::size_t>(x[k]), 8);
        pairs[k / 4][k % 4] = pair;
    }
    VU a, b;
    std::memcpy(&a, &pairs[0], sizeof a);
    std::memcpy(&b, &pairs[1], sizeof b);
    UnpackBgra8(__builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14), t.opaque, left);
    UnpackBgra8(__builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15), t.opaque, right);
}

// The texels at (x[k], y[k]) (wrapped indices, -1 for the border) of eight
// lanes as four component vectors, in storage units as Fetch gives them.
template <Storage S>
BF_REF_INLINE inline void Gather(const Texels& t, simd::VI x, simd::VI y, simd::V out[4]) {
    using namespace simd;
    if constexpr (S == Storage::Bgra8) {
        // Whole pixels into one integer vector, the channels split from it.
        if (All((x | y) >= 0)) {
            VU px;
            for (int k = 0; k < kWidth; ++k) {
                std::uint32_t texel;
                std::memcpy(&texel,
                            t.base + t.pitch * static_cast<std::size_t>(y[k]) +
                                4 * static_cast<std::size_t>(x[k]),
                            4);
                px[k] = texel;
            }
            UnpackBgra8(px, t.opaque, out);
            return;
        }
    }
    F4 r[kWidth];
    for (int k = 0; k < kWidth; ++k)
        r[k] = TexelAt<S>(t, x[k], y[k]);
    Transpose(r, out);
}

// Texel-space coordinates of eight lanes (bilinear reads start half a texel
// up and to the left) and their integer parts.
struct Coords {
    simd::V x, y;
    simd::VI xi, yi;
};

template <bool Bilinear>
BF_REF_INLINE inline Coords TexelCoords(const Texels& t, const float* u, const float* v) {
    using namespace simd;
    V x = Load(u) * static_cast<float>(t.width), y = Load(v) * static_cast<float>(t.height);
    if constexpr (Bilinear) {
        x = x - 0.5f;
        y = y - 0.5f;
    }
    return {x, y, Indices(x), Indices(y)};
}

// Eight lanes filtered bilinearly in one level, lane by lane: the raw
// (unscaled) texel values as Linear computes them. Texels of weight zero are not read.
template <Storage S>
BF_REF_INLINE inline void LaneBilinear(const Texels& t, const float* u, const float* v, simd::V out[4]) {
    using namespace simd;
    const int w = t.width, h = t.height;
    const auto [x, y, xi, yi] = TexelCoords<true>(t, u, v);
    F4 r[kWidth];
    const V fx = x - __builtin_convertvector(xi, V), fy = y - __builtin_convertvector(yi, V);
    const V gx = 1.0f - fx, gy = 1.0f - fy;
    const VI x0 = Wrapped(xi, w, t.addressU), x1 = Wrapped(xi + 1, w, t.addressU);
    const VI y0 = Wrapped(yi, h, t.addressV), y1 = Wrapped(yi + 1, h, t.addressV);
    for (int k = 0; k < kWidth; ++k) {
        const auto row = [&](int yy) BF_REF_INLINE {
            const F4 a = TexelAt<S>(t, x0[k], yy);
            return fx[k] == 0.0f ? a : a * gx[k] + TexelAt<S>(t, x1[k], yy) * fx[k];
        };
        const F4 top = row(y0[k]);
        r[k] = fy[k] == 0.0f ? top : top * gy[k] + row(y1[k]) * fy[k];
    }
    Transpose(r, out);
}

// Eight lanes of an 8-bit level filtered bilinearly, as component vectors: the raw
// (unscaled) texel values that Linear computes lane by lane. Rows and
// columns of weight zero are left out where every lane has that weight zero
// (screen-aligned reads at texel centres read one texel, or one row); where
// only some lanes do, those lanes take the nearer texel as Linear does.
template <Storage S>
BF_REF_INLINE inline void VectorBilinear(const Texels& t, const float* u, const float* v, simd::V out[4]) {
    static_assert(S == Storage::Bgra8);
    using namespace simd;
    const int w = t.width, h = t.height;
    const auto [x, y, xi, yi] = TexelCoords<true>(t, u, v);
    const V fx = x - __builtin_convertvector(xi, V), fy = y - __builtin_convertvector(yi, V);
    const V gx = 1.0f - fx, gy = 1.0f - fy;
    const VI x0 = Wrapped(xi, w, t.addressU);
    const VI y0 = Wrapped(yi, h, t.addressV);
    const VI zeroX = fx == 0.0f, zeroY = fy == 0.0f;
    const bool columns = !All(zeroX), rows = !All(zeroY);
    const VI x1 = columns ? Wrapped(xi + 1, w, t.addressU) : x0;
    // Both columns side by side in memory (no wrap between them, no border): read as pairs.
    const bool adjacent = columns && All((x1 == x0 + 1) & (x0 >= 0));
    const auto row = [&](VI yy, V r[4]) BF_REF_INLINE {
        V b[4];
        if (adjacent && All(yy >= 0)) {
            GatherBgra8Pairs(t, x0, yy, r, b);
        } else {
            Gather<S>(t, x0, yy, r);
            if (!columns)
                return;
            Gather<S>(t, x1, yy, b);
        }
        for (int c = 0; c < 4; ++c)
            r[c] = Select(zeroX, r[c], r[c] * gx + b[c] * fx);
    };
    row(y0, out);
    if (!rows)
        return;
    V bottom[4];
    row(Wrapped(yi + 1, h, t.addressV), bottom);
    for (int c = 0; c < 4; ++c)
        out[c] = Select(zeroY, out[c], out[c] * gy + bottom[c] * fy);
}

// Bilinear float texels of eight lanes that agree on which weights are zero
// (none, or all: screen-aligned reads at texel centres skip that row or
// column): texels read at byte offsets computed as vectors, no branches per
// lane. The arithmetic is Linear's.
template <bool Columns, bool Rows>
BF_REF_INLINE inline void FloatLanes(const std::uint8_t* base, const std::int32_t (&o)[4][simd::kWidth],
                                     const float (&wt)[4][simd::kWidth], F4 r[simd::kWidth]) {
    const auto at = [&](int which, int k) BF_REF_INLINE {
        F4 texel;
        std::memcpy(&texel, base + o[which][k], 16);
        return texel;
    };
    for (int k = 0; k < simd::kWidth; ++k) {
        F4 a = at(0, k);
        if constexpr (Columns)
            a = a * wt[0][k] + at(1, k) * wt[1][k];
        if constexpr (Rows) {
            F4 b = at(2, k);
            if constexpr (Columns)
                b = b * wt[0][k] + at(3, k) * wt[1][k];
            a = a * wt[2][k] + b * wt[3][k];
        }
        r[k] = a;
    }
}

// Texels i and i + 2 of a row of float texels, as one vector.
BF_REF_INLINE inline simd::V TexelPair(const std::uint8_t* row, int i) {
    F4 a, b;
    std::memcpy(&a, row + 16 * static_cast<std::size_t>(i), 16);
    std::memcpy(&b, row + 16 * static_cast<std::size_t>(i + 2), 16);
    return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
}

// One row of an aligned group: the row filtered at texels x0, x0 + 2 (even)
// and x0 + 1, x0 + 3 (odd), as Linear filters a row.
template <bool Columns>
BF_REF_INLINE inline void AlignedRow(const std::uint8_t* row, float gx, float fx, simd::V& even,
                                     simd::V& odd) {
    const simd::V p0 = TexelPair(row, 0), p1 = TexelPair(row, 1);
    if constexpr (Columns) {
        const simd::V p2 = TexelPair(row, 2);
        even = p0 * gx + p1 * fx;
        odd = p1 * gx + p2 * fx;
    } else {
        even = p0;
        odd = p1;
    }
}

// A screen-aligned group: two quads side by side whose lanes read texels in
// the quads' own pattern (lane k at (x0 + dx[k], y0 + dy[k]), all inside the
// level) with one pair of fractions. Their texels are whole rows of four or
// five texels, blended with one pair of weights, Linear's arithmetic.
template <bool Columns, bool Rows>
BF_REF_INLINE inline void AlignedGroup(const Texels& t, int x0, int y0, float fx, float fy,
                                       float* const out[4], int i) {
    using simd::V;
    const std::uint8_t* row =
        t.base + t.pitch * static_cast<std::size_t>(y0) + 16 * static_cast<std::size_t>(x0);
    const float gx = 1.0f - fx, gy = 1.0f - fy;
    V e0, o0, e1, o1, r[4];
    AlignedRow<Columns>(row, gx, fx, e0, o0);
    AlignedRow<Columns>(row + t.pitch, gx, fx, e1, o1);
    if constexpr (Rows) {
        V e2, o2;
        AlignedRow<Columns>(row + 2 * t.pitch, gx, fx, e2, o2);
        simd::TransposePairs(e0 * gy + e1 * fy, o0 * gy + o1 * fy, e1 * gy + e2 * fy, o1 * gy + o2 * fy, r);
    } else {
        simd::TransposePairs(e0, o0, e1, o1, r);
    }
    for (int c = 0; c < 4; ++c)
        simd::Store(out[c] + i, r[c]);
}

// Float reads of lanes i .. i + 7 (bilinear, or point: the texels in the
// pattern, no weights) when they form an aligned group (see AlignedGroup):
// their results stored, true; else false and nothing stored.
template <bool Bilinear>
BF_REF_INLINE inline bool AlignedReads(const Texels& t, const float* u, const float* v, float* const out[4],
                                       int i) {
    using namespace simd;
    // floor as truncation less one where that rounded up: exact wherever the
    // texel index fits an int. Lanes beyond that (or NaN) get an index outside
    // the level or a fraction that is not the group's, whatever the conversion
    // gives them, so the checks below refuse them.
    V x = Load(u + i) * static_cast<float>(t.width), y = Load(v + i) * static_cast<float>(t.height);
    if constexpr (Bilinear) {
        x = x - 0.5f;
        y = y - 0.5f;
    }
    const VI tx = __builtin_convertvector(x, VI), ty = __builtin_convertvector(y, VI);
    const VI xi = tx + VI(__builtin_convertvector(tx, V) > x),
             yi = ty + VI(__builtin_convertvector(ty, V) > y);
    const V fx = x - __builtin_convertvector(xi, V), fy = y - __builtin_convertvector(yi, V);
    const VI dx{0, 1, 0, 1, 2, 3, 2, 3}, dy{0, 0, 1, 1, 0, 0, 1, 1};
    const int x0 = xi[0], y0 = yi[0];
    const float fx0 = Bilinear ? fx[0] : 0.0f, fy0 = Bilinear ? fy[0] : 0.0f;
    // Texels read: columns x0 .. x0 + 3 (+ 1 with a column weight), rows y0 .. y0 + 1 (+ 1 with a row
    // weight).
    const bool columns = fx0 != 0.0f, rows = fy0 != 0.0f;
    if (x0 < 0 || y0 < 0 || x0 > t.width - 4 - columns || y0 > t.height - 2 - rows)
        return false;
    VI same = (xi == x0 + dx) & (yi == y0 + dy);
    if constexpr (Bilinear)
        same = same & (fx == fx0) & (fy == fy0);
    if (!All(same))
        return false;
    if (columns && rows)
        AlignedGroup<true, true>(t, x0, y0, fx0, fy0, out, i);
    else if (columns)
        AlignedGroup<true, false>(t, x0, y0, fx0, fy0, out, i);
    else if (rows)
        AlignedGroup<false, true>(t, x0, y0, fx0, fy0, out, i);
    else
        AlignedGroup<false, false>(t, x0, y0, fx0, fy0, out, i);
    return true;
}

// Rgba32F bilinear reads; false when the lanes need the general path (border
// texels, lanes that disagree on zero weights, offsets beyond 32 bits).
BF_REF_INLINE inline bool FloatBilinear(const Texels& t, const float* u, const float* v, simd::V out[4]) {
    using namespace simd;
    const int w = t.width, h = t.height;
    if (t.pitch * static_cast<std::size_t>(h) >= (std::size_t{1} << 31))
        return false;
    const auto [x, y, xi, yi] = TexelCoords<true>(t, u, v);
    const V fx = x - __builtin_convertvector(xi, V), fy = y - __builtin_convertvector(yi, V);
    const VI zeroX = fx == 0.0f, zeroY = fy == 0.0f;
    const bool noColumns = All(zeroX), noRows = All(zeroY);
    if ((!noColumns && !All(~zeroX)) || (!noRows && !All(~zeroY)))
        return false;
    const VI x0 = Wrapped(xi, w, t.addressU), y0 = Wrapped(yi, h, t.addressV);
    const VI x1 = noColumns ? x0 : Wrapped(xi + 1, w, t.addressU);
    const VI y1 = noRows ? y0 : Wrapped(yi + 1, h, t.addressV);
    if (!All(((x0 | x1 | y0 | y1) >= 0)))
        return false;
    const auto pitch = static_cast<std::int32_t>(t.pitch);
    alignas(32) std::int32_t o[4][kWidth];
    alignas(32) float wt[4][kWidth];
    StoreI(o[0], y0 * pitch + x0 * 16);
    StoreI(o[1], y0 * pitch + x1 * 16);
    StoreI(o[2], y1 * pitch + x0 * 16);
    StoreI(o[3], y1 * pitch + x1 * 16);
    Store(wt[0], 1.0f - fx);
    Store(wt[1], fx);
    Store(wt[2], 1.0f - fy);
    Store(wt[3], fy);
    // Screen-aligned passes walk each row to the right, a block of 8 pixels at a
    // time: fetch the lines two blocks ahead on both rows of the two quads.
    __builtin_prefetch(t.base + o[0][0] + 256);
    __builtin_prefetch(t.base + o[0][2] + 256);
    F4 r[kWidth];
    if (noColumns && noRows)
        FloatLanes<false, false>(t.base, o, wt, r);
    else if (noRows)
        FloatLanes<true, false>(t.base, o, wt, r);
    else if (noColumns)
        FloatLanes<false, true>(t.base, o, wt, r);
    else
        FloatLanes<true, true>(t.base, o, wt, r);
    Transpose(r, out);
    return true;
}

// 8-bit texels are unpacked faster as whole vectors of pixels; float texels
// (already four floats each) are blended faster one lane at a time.
template <Storage S, bool Bilinear>
BF_REF_INLINE inline void Group(const Texels& t, const float* u, const float* v, simd::V out[4]) {
    if constexpr (!Bilinear) {
        const Coords c = TexelCoords<false>(t, u, v);
        Gather<S>(t, Wrapped(c.xi, t.width, t.addressU), Wrapped(c.yi, t.height, t.addressV), out);
    } else if constexpr (S == Storage::Bgra8) {
        VectorBilinear<S>(t, u, v, out);
    } else {
        if constexpr (S == Storage::Rgba32F)
            if (FloatBilinear(t, u, v, out))
                return;
        LaneBilinear<S>(t, u, v, out);
    }
}

template <Storage S>
BF_REF_INLINE inline void GroupIn(const Texels& t, Filter f, const float* u, const float* v, simd::V r[4]) {
    if (f == Filter::Linear) {
        Group<S, true>(t, u, v, r);
    } else {
        Group<S, false>(t, u, v, r);
    }
}

// Eight lanes that share their filter and levels (their blend weights may differ).
template <Storage S>
BF_REF_INLINE inline void SharedChoice(const SamplerView& view, const Choice& c, const float* weights,
                                       const float* u, const float* v, float* const out[4], int i) {
    using namespace simd;
    if constexpr (S == Storage::Rgba32F) {
        if (c.level1 == c.level0) {
            const Texels t = TexelsOf(view, c.level0);
            if (c.filter == Filter::Linear ? AlignedReads<true>(t, u, v, out, i)
                                           : AlignedReads<false>(t, u, v, out, i))
                return;
        }
    }
    V r[4];
    GroupIn<S>(TexelsOf(view, c.level0), c.filter, u + i, v + i, r);
    if (c.level1 != c.level0) {
        V second[4];
        GroupIn<S>(TexelsOf(view, c.level1), c.filter, u + i, v + i, second);
        const V wt = Load(weights), keep = 1.0f - wt;
        for (int k = 0; k < 4; ++k)
            r[k] = r[k] * keep + second[k] * wt;
    }
    for (int k = 0; k < 4; ++k) {
        if constexpr (S == Storage::Rgba32F || S == Storage::R32F)
            Store(out[k] + i, r[k]);
        else
            Store(out[k] + i, r[k] / 255.0f);
    }
}

template <Storage S>
BF_REF_HOT void SampleLanes(const SamplerView& view, int n, const float* u, const float* v,
                            const float* lambda, float* const out[4]) {
    constexpr int kWidth = simd::kWidth;
    if (!lambda) { // level 0, one filter
        const Choice c{view.mag, 0, 0, 0.0f};
        for (int i = 0; i < n; i += kWidth)
            SharedChoice<S>(view, c, nullptr, u, v, out, i);
        return;
    }
    for (int i = 0; i < n; i += kWidth) {
        Choice c[kWidth];
        float weights[kWidth];
        bool shared = true;
        for (int k = 0; k < kWidth; ++k) {
            c[k] = k > 0 && lambda[i + k] == lambda[i + k - 1] ? c[k - 1] : Choose(view, lambda[i + k]);
            weights[k] = c[k].weight;
            shared = shared && c[k].filter == c[0].filter && c[k].level0 == c[0].level0 &&
                     c[k].level1 == c[0].level1;
        }
        if (shared) {
            SharedChoice<S>(view, c[0], weights, u, v, out, i);
            continue;
        }
        for (int k = 0; k < kWidth; ++k) {
            const F4 r = SampleChoice<S>(view, c[k], u[i + k], v[i + k]);
            for (int ch = 0; ch < 4; ++ch)
                out[ch][i + k] = r[ch];
        }
    }
}

template <Storage S> Float4 SampleOne(const SamplerView& view, float u, float v, float lambda) {
    const F4 r = SampleChoice<S>(view, Choose(view, lambda), u, v);
    return {r[0], r[1], r[2], r[3]};
}

} // namespace

SamplerView MakeSamplerView(const Image* image, UINT levels,
                            const std::array<DWORD, D3D_MAX_SAMPLER_STATES>& states) {
    return MakeSamplerView(image, levels, DecodeSampler(states));
}

SamplerView MakeSamplerView(const Image* image, UINT levels, const SamplerDesc& s) {
    SamplerView view;
    if (!image || image->traits.storage == Storage::Depth || image->levels.empty())
        return view;
    view.image = image;
    view.levels = static_cast<int>(
        std::clamp<std::size_t>(levels, 1, std::min<std::size_t>(image->levels.size(), kMaxSamplerLevels)));
    for (int i = 0; i < view.levels; ++i) {
        const Level& l = image->levels[static_cast<std::size_t>(i)];
        view.level[static_cast<std::size_t>(i)] = {l.texels.data(), l.pitch, l.width, l.height};
    }
    view.addressU = s.addressU;
    view.addressV = s.addressV;
    view.border = s.border;
    view.borderTexel = BorderTexel(*image, view.border);
    view.mag = s.mag;
    view.min = s.min;
    view.mip = view.levels > 1 ? s.mip : Filter::None;
    view.lodBias = s.lodBias;
    view.minLod = static_cast<float>(std::min<std::uint32_t>(s.maxMipLevel, 64));
    return view;
}

void Sample(const SamplerView& view, int n, const float* u, const float* v, const float* lod, LodMode mode,
            bool quads, float* const out[4]) {
    if (!view.image) {
        for (int c = 0; c < 4; ++c)
            std::fill_n(out[c], n, c == 3 ? 1.0f : 0.0f);
        return;
    }
    alignas(64) float lambdas[kLanes];
    n = std::min(n, kLanes);
    const float* lambda = nullptr; // null: level 0 and one filter, whatever lambda is
    if (view.mip != Filter::None || view.mag != view.min) {
        Lambdas(view, n, u, v, lod, mode, quads, lambdas);
        lambda = lambdas;
    }
    switch (view.image->traits.storage) {
    case Storage::Rgba32F:
        SampleLanes<Storage::Rgba32F>(view, n, u, v, lambda, out);
        return;
    case Storage::Bgra8:
        SampleLanes<Storage::Bgra8>(view, n, u, v, lambda, out);
        return;
    case Storage::R32F:
        SampleLanes<Storage::R32F>(view, n, u, v, lambda, out);
        return;
    case Storage::L8:
        SampleLanes<Storage::L8>(view, n, u, v, lambda, out);
        return;
    case Storage::A8:
        SampleLanes<Storage::A8>(view, n, u, v, lambda, out);
        return;
    case Storage::Depth:
        break;
    }
    for (int c = 0; c < 4; ++c)
        std::fill_n(out[c], n, c == 3 ? 1.0f : 0.0f);
}

Float4 SampleAt(const SamplerView& view, float u, float v, float lambda) {
    if (!view.image)
        return {0.0f, 0.0f, 0.0f, 1.0f};
    switch (view.image->traits.storage) {
    case Storage::Rgba32F:
        return SampleOne<Storage::Rgba32F>(view, u, v, lambda);
    case Storage::Bgra8:
        return SampleOne<Storage::Bgra8>(view, u, v, lambda);
    case Storage::R32F:
        return SampleOne<Storage::R32F>(view, u, v, lambda);
    case Storage::L8:
        return SampleOne<Storage::L8>(view, u, v, lambda);
    case Storage::A8:
        return SampleOne<Storage::A8>(view, u, v, lambda);
    case Storage::Depth:
        break;
    }
    return {0.0f, 0.0f, 0.0f, 1.0f};
}

} // namespace d3d9::ref
