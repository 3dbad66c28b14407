// Image storage and deterministic noise.
#include "tools/make-media/image.h"

#include <algorithm>
#include <cmath>

namespace media {

void Image::set(int x, int y, Rgb c) {
    auto to_byte = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    // Widening before the multiply keeps a large image from overflowing int. Nothing checks the
    // position, so x and y must lie inside the image.
    size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
    rgb[i] = to_byte(c.r);
    rgb[i + 1] = to_byte(c.g);
    rgb[i + 2] = to_byte(c.b);
}

std::uint32_t hash3(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    // Integer mixing (multiply-xorshift rounds) of the three inputs.
    std::uint32_t h = seed * 0x9E3779B9u ^ x * 0x85EBCA6Bu ^ y * 0xC2B2AE35u;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

double hash01(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    // Keeping the top 24 bits makes the largest result 0xFFFFFF / 2^24, so 1 itself is never
    // reached.
    return double(hash3(x, y, seed) >> 8) / double(1u << 24);
}

double hash_signed(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    return 2.0 * hash01(x, y, seed) - 1.0;
}

double value_noise(double x, double y, int period, std::uint32_t seed) {
    double fx = std::floor(x), fy = std::floor(y);
    double tx = x - fx, ty = y - fy;
    // Smoothstep has zero slope at both ends, so neighbouring cells join without a crease; 0.25
    // becomes 0.15625.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto wrap = [period](double v) {
        // % keeps the sign of the dividend: with period 16, -1 ends up as 15 and 16 as 0. The
        // period must be positive.
        int i = static_cast<int>(v) % period;
        return static_cast<std::uint32_t>(i < 0 ? i + period : i);
    };
    std::uint32_t x0 = wrap(fx), x1 = wrap(fx + 1), y0 = wrap(fy), y1 = wrap(fy + 1);
    double a = hash01(x0, y0, seed), b = hash01(x1, y0, seed);
    double c = hash01(x0, y1, seed), d = hash01(x1, y1, seed);
    return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

double grain(int x, int y, std::uint32_t seed) {
    auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
    // Halving gives each 2 x 2 block one shared value; the weights sum to 1, which keeps the
    // result within -1..1.
    return 0.7 * hash_signed(ux, uy, seed) + 0.3 * hash_signed(ux / 2, uy / 2, seed + 1);
}

} // namespace media
