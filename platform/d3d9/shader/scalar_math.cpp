// Exp2, the one scalar definition of the shader maths that is not inline
// (see scalar_math.h).
#include "platform/d3d9/shader/scalar_math.h"

#include <bit>
#include <cstdint>

namespace d3d9::shader {

float Exp2(float a) {
    if (a != a)
        return a;
    if (a >= 128.0f)
        return kInfinity;
    if (a < -126.0f)
        return 0.0f;
    // 2^a = 2^floor(a) * 2^(f - 0.5) * sqrt(2), f = a - floor(a) in [0, 1).
    const float whole = std::floor(a);
    const float g = (a - whole) - 0.5f;
    float p = exp2_detail::kCoefficients[0];
    for (int i = 1; i < 6; ++i)
        p = p * g + exp2_detail::kCoefficients[i];
    p = (p * g + 1.0f) * exp2_detail::kSqrt2;
    const auto exponent = static_cast<std::uint32_t>(static_cast<int>(whole) + 127);
    return p * std::bit_cast<float>(exponent << 23);
}

} // namespace d3d9::shader
