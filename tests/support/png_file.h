// PNG files made in memory through libpng, in any colour type and bit
// depth, with or without gamma chunks and interlacing.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// A PNG through libpng: colour type (PNG_COLOR_TYPE_*) and bit depth as
// given, samples interleaved, row 0 on top (one row of samples is repeated
// for every row); `gamma` is the gAMA chunk's value (100000 is 1.0, 0 none),
// `srgb` adds an sRGB chunk, `interlaced` writes Adam7.
struct PngLayout {
    int width = 0, height = 0;
    int colorType = 0;
    int bitDepth = 8;
    std::vector<std::uint16_t> samples;
    int gamma = 0;
    bool srgb = false;
    bool interlaced = false;
};
std::vector<std::uint8_t> MakePng(const PngLayout& layout);

} // namespace testsupport
