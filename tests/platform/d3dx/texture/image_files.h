// Small image files made in memory for the texture tests: bitmaps of every
// kind the loader reads (and some it refuses), and PNG/TGA/JPEG encodings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace d3dx_test {

using Bytes = std::vector<std::uint8_t>;

struct BmpLayout {
    int width = 0;
    int height = 0;        // rows stored bottom-up; see topDown
    int bitsPerPixel = 24; // 1, 4, 8, 16, 24, 32
    bool topDown = false;  // negative height in the header
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> palette; // 0x00RRGGBB entries for <= 8 bits
    std::vector<std::uint32_t> masks;   // R, G, B[, A] for compression 3
    // Texels, row 0 on top: palette indices for <= 8 bits, 0xAARRGGBB otherwise
    // (16 bits: the raw 16-bit value).
    std::vector<std::uint32_t> texels;
};

// A Windows bitmap with a 40-byte info header (masks after it when given).
Bytes MakeBmp(const BmpLayout& layout);

// 8-bit RGBA texels (row 0 on top), channels 3 or 4.
Bytes EncodePng(int width, int height, int channels, const std::vector<std::uint8_t>& pixels);
Bytes EncodeTga(int width, int height, int channels, const std::vector<std::uint8_t>& pixels, bool rle);
Bytes EncodeJpeg(int width, int height, int channels, const std::vector<std::uint8_t>& pixels);

// Writes bytes to a fresh file in the test's temporary folder; returns its path.
std::string WriteTempFile(const std::string& name, const Bytes& bytes);

} // namespace d3dx_test
