// An 8-bit RGB image and the hash-based noise used to paint the textures. The noise is a pure
// function of the pixel position and a seed, so images are the same on every run, and it repeats
// with the image so that textures tile seamlessly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media {

struct Rgb {
    double r = 0, g = 0, b = 0;
};

inline Rgb operator*(Rgb c, double s) {
    return {c.r * s, c.g * s, c.b * s};
}
inline Rgb operator+(Rgb c, double d) {
    return {c.r + d, c.g + d, c.b + d};
}
inline Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Rows from the top, three bytes (R, G, B) per pixel.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;

    Image(int w, int h) : width(w), height(h), rgb(std::size_t(w) * std::size_t(h) * 3, 0) {}
    void set(int x, int y, Rgb c); // rounds and clamps to 0..255
};

std::uint32_t hash3(std::uint32_t x, std::uint32_t y, std::uint32_t seed);
double hash01(std::uint32_t x, std::uint32_t y, std::uint32_t seed);      // 0..1
double hash_signed(std::uint32_t x, std::uint32_t y, std::uint32_t seed); // -1..1

// Smooth value noise in 0..1 on a lattice of `period` x `period` cells that wraps around;
// x and y are in cells.
double value_noise(double x, double y, int period, std::uint32_t seed);

// Pixel grain: per-pixel noise plus a coarser 2 x 2 grain, in -1..1 (about).
double grain(int x, int y, std::uint32_t seed);

} // namespace media
