// Small image files made in memory for the texture tests: bitmaps of every
// kind the loader reads (and some it refuses), and PNG/TGA/JPEG encodings.
#pragma once

#include "support/png_file.h"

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
// PNG files through libpng with any layout (support/png_file.h).
using testsupport::MakePng;
using testsupport::PngLayout;
Bytes EncodeTga(int width, int height, int channels, const std::vector<std::uint8_t>& pixels, bool rle);
Bytes EncodeJpeg(int width, int height, int channels, const std::vector<std::uint8_t>& pixels);

// JPEG through libjpeg with a chosen layout: `components` 1 (grey), 3 (RGB
// in, YCbCr stored) or 4 (CMYK stored as given, with an Adobe marker);
// Chroma is not subsampled. `progressive` uses libjpeg's standard script, `scans` (when not empty) is
// a script of its own: {components in the scan (0 = all), Ss, Se, Ah, Al}.
struct JpegScan {
    int component; // -1: every component in one interleaved scan
    int ss, se, ah, al;
};
Bytes EncodeJpegWith(int width, int height, int components, const std::vector<std::uint8_t>& samples,
                     bool progressive, const std::vector<JpegScan>& scans = {});

// A TGA file from its header fields, colour map and stored pixel bytes.
struct TgaLayout {
    int type = 2; // 1 colour-mapped, 2 true colour, 3 grey; +8 run-length
    int width = 0, height = 0;
    int pixelBits = 24;
    int descriptor = 0; // alpha bits, 0x10 right to left, 0x20 top down
    int mapFirst = 0;
    int mapBits = 24;
    Bytes map;    // colour-map entries as stored (empty: no colour map)
    Bytes id;     // image id field
    Bytes pixels; // pixel data as stored (raw or run-length packets)
};
Bytes MakeTga(const TgaLayout& layout);

// Writes bytes to a file of that name in the test program's temporary folder
// (removed when the program ends); returns its path.
std::string WriteTempFile(const std::string& name, const Bytes& bytes);

} // namespace d3dx_test
