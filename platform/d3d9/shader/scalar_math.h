// The scalar definitions of the shader instructions whose results are the
// platform's own choice at their edges: rcp, rsq, log, pow, exp2 and
// saturate. The reference evaluator (evaluate.cpp) computes with them, the
// effect compiler folds constants with them (through EvaluateComponent), and
// the REF interpreter (ref/shade.cpp) calls them lane by lane; where it works
// on eight lanes at once (rcp, exp2 and saturate, ref/simd.h) it repeats the
// same operations in the same order, so every lane agrees with these bit for
// bit. Not here: the GLSL the HAL runs (gl/shader/glsl.cpp writes the same
// edge cases in GLSL).
#pragma once

#include <cmath>
#include <limits>

namespace d3d9::shader {

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

// 1 / a, with rcp(±0) = +inf.
inline float Rcp(float a) {
    return a == 0.0f ? kInfinity : 1.0f / a;
}

// 1 / sqrt(|a|), with rsq(±0) = +inf.
inline float Rsq(float a) {
    a = std::fabs(a);
    return a == 0.0f ? kInfinity : 1.0f / std::sqrt(a);
}

// log2(|a|), with log(±0) = -inf.
inline float Log(float a) {
    a = std::fabs(a);
    return a == 0.0f ? -kInfinity : std::log2(a);
}

// |a|^b, with x^0 = 1, 1^y = 1 and 0^y = (y < 0 ? +inf : 0).
inline float Pow(float a, float b) {
    a = std::fabs(a);
    if (b == 0.0f || a == 1.0f)
        return 1.0f;
    if (a == 0.0f)
        return b < 0.0f ? kInfinity : 0.0f;
    return std::pow(a, b);
}

// Clamps to [0, 1]; NaN becomes 0.
inline float Saturate(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// 2^a as the EXP instruction computes it on every device and in constant
// folding: a polynomial (relative error below 3e-7 against the true value),
// 0 below -126 (no denormal results), +inf from 128 on, NaN kept. Defined
// out of line (scalar_math.cpp), the polynomial's coefficients here for the
// REF's eight-lane copy.
namespace exp2_detail {
inline constexpr float kCoefficients[6] = {1.535336188319500e-4f, 1.339887440266574e-3f,
                                           9.618437357674640e-3f, 5.550332471162809e-2f,
                                           2.402264791363012e-1f, 6.931472028550421e-1f};
inline constexpr float kSqrt2 = 1.41421356237309505f;
} // namespace exp2_detail
float Exp2(float a);

} // namespace d3d9::shader
