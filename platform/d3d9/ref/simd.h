// Eight-float vectors for the REF backend's lane loops (GCC/Clang vector
// extensions: plain IEEE arithmetic per element, no fused multiply-add, so
// every lane computes exactly what the scalar code computes).
#pragma once

// The hot loops are compiled for several instruction sets (target_clones);
// these helpers are always inlined into them, so the vector calling-convention
// note GCC gives for 32-byte vectors without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// Clones of a hot function for AVX2 and for the baseline, picked at load
// time (optimized builds only). Everything such a function calls with vector
// arguments or results is always inlined (BF_REF_INLINE, also on lambdas), so
// no call ever crosses between code built for AVX and code built without it,
// whose conventions for passing 32-byte vectors differ. BF_REF_NO_TARGET_CLONES
// (the ThreadSanitizer build) keeps one baseline copy, still flattened.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__OPTIMIZE__) &&              \
    !defined(BF_REF_NO_TARGET_CLONES)
#define BF_REF_HOT __attribute__((target_clones("avx2", "default"), flatten))
#elif defined(__GNUC__) && !defined(__clang__) && defined(BF_REF_NO_TARGET_CLONES)
#define BF_REF_HOT __attribute__((flatten))
#else
#define BF_REF_HOT
#endif
#define BF_REF_INLINE __attribute__((always_inline))

#include <cstdint>
#include <cstring>

namespace d3d9::ref::simd {

inline constexpr int kWidth = 8;

using V = float __attribute__((vector_size(32)));
using VI = std::int32_t __attribute__((vector_size(32)));
using VU = std::uint32_t __attribute__((vector_size(32)));

BF_REF_INLINE inline V Load(const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
BF_REF_INLINE inline void Store(float* p, V v) {
    std::memcpy(p, &v, sizeof v);
}
BF_REF_INLINE inline VI LoadI(const std::int32_t* p) {
    VI v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
BF_REF_INLINE inline void StoreI(std::int32_t* p, VI v) {
    std::memcpy(p, &v, sizeof v);
}

BF_REF_INLINE inline V Splat(float x) {
    return V{x, x, x, x, x, x, x, x};
}
BF_REF_INLINE inline VI SplatI(std::int32_t x) {
    return VI{x, x, x, x, x, x, x, x};
}

BF_REF_INLINE inline VU Bits(V v) {
    VU u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}
BF_REF_INLINE inline V FromBits(VU u) {
    V v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Lane-wise a ? b : c for a mask from a comparison.
BF_REF_INLINE inline V Select(VI mask, V b, V c) {
    return FromBits((Bits(b) & VU(mask)) | (Bits(c) & ~VU(mask)));
}

// floor, exact for every float (NaN and values beyond 2^23 pass through).
BF_REF_INLINE inline V Floor(V a) {
    const VU abs = Bits(a) & 0x7FFFFFFFu;
    const VI small = VI(abs < 0x4B000000u); // |a| < 2^23 (NaN compares false)
    const V safe = Select(small, a, Splat(0.0f));
    V t = __builtin_convertvector(__builtin_convertvector(safe, VI), V);
    t = Select(t > safe, t - 1.0f, t);
    // Keep the sign of zero results of negative inputs as floor does (floor(-0.5) = -1, floor(-0) = -0).
    t = FromBits(Bits(t) | (Bits(a) & 0x80000000u & VU(t == 0.0f)));
    return Select(small, t, a);
}

// shader::Exp2 on eight lanes: the same operations in the same order on
// every lane whose result is not fixed (NaN, below -126, from 128 on), so
// every lane's result is bit-exact with it. Fixed lanes compute from 0 and
// take their value at the end. floor of the rest (|a| < 128) is truncation,
// less one where that rounded up; a zero of either sign from it gives the
// same g, as its sign drops out of (a - whole) - 0.5.
BF_REF_INLINE inline V Exp2(V a, const float (&coefficients)[6], float sqrt2) {
    const VI below = a < -126.0f, above = a >= 128.0f, nan = a != a;
    const V in = FromBits(Bits(a) & ~VU(below | above | nan));
    const VI truncated = __builtin_convertvector(in, VI);
    const VI whole = truncated + VI(__builtin_convertvector(truncated, V) > in); // + -1 where it rounded up
    const V g = (in - __builtin_convertvector(whole, V)) - 0.5f;
    V p = Splat(coefficients[0]);
    for (int i = 1; i < 6; ++i)
        p = p * g + coefficients[i];
    p = (p * g + 1.0f) * sqrt2;
    V r = p * FromBits(VU(whole + 127) << 23);
    r = FromBits(Bits(r) & ~VU(below));
    r = Select(above, Splat(__builtin_inff()), r);
    return Select(nan, a, r);
}

// Eight RGBA texels held two to a vector (lanes 0 and 4 in `a`, 1 and 5 in
// `b`, 2 and 6 in `c`, 3 and 7 in `d`) to four component vectors of the eight
// lanes; the same in-lane 4 x 4 transpose also turns component vectors back
// into texels held that way.
BF_REF_INLINE inline void TransposePairs(V a, V b, V c, V d, V out[4]) {
    const V ab0 = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
    const V ab1 = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
    const V cd0 = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
    const V cd1 = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
    out[0] = __builtin_shufflevector(ab0, cd0, 0, 1, 8, 9, 4, 5, 12, 13);
    out[1] = __builtin_shufflevector(ab0, cd0, 2, 3, 10, 11, 6, 7, 14, 15);
    out[2] = __builtin_shufflevector(ab1, cd1, 0, 1, 8, 9, 4, 5, 12, 13);
    out[3] = __builtin_shufflevector(ab1, cd1, 2, 3, 10, 11, 6, 7, 14, 15);
}

// Clamp to [0, 1]; NaN becomes 0.
BF_REF_INLINE inline V Saturate(V v) {
    const V one = Splat(1.0f);
    const V zero = Splat(0.0f);
    return Select(v > zero, Select(v < one, v, one), zero);
}

} // namespace d3d9::ref::simd
