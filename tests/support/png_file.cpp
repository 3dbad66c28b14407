// PNG files made in memory through libpng (see png_file.h).
#include "support/png_file.h"

#include <png.h>

#include <cstdlib>

namespace testsupport {

// Packs the samples into PNG rows first, then hands them to libpng, whose output is appended to a
// vector. `samples` must hold width * channels values, or that many for every row, as they are
// indexed without a check.
std::vector<std::uint8_t> MakePng(const PngLayout& s) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, from any of the calls below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::abort(); // the layout is the test's own: libpng must take it
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* b = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            b->insert(b->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (s.gamma)
        png_set_gAMA_fixed(png, info, s.gamma);
    if (s.srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    // This writes the header chunks set so far, so gAMA and sRGB have to be set before it.
    png_write_info(png, info);
    const int channels = png_get_channels(png, info);
    const std::size_t perRow = std::size_t(s.width) * channels;
    std::vector<std::vector<std::uint8_t>> packed;
    const bool repeated = s.samples.size() == perRow;
    for (int y = 0; y < (repeated ? 1 : s.height); ++y) {
        // Rounded up to whole bytes: 5 samples of 1 bit take (5 + 7) / 8 = 1 byte. The zero fill
        // matters, as small samples are OR-ed in.
        std::vector<std::uint8_t> row((perRow * s.bitDepth + 7) / 8, 0);
        for (std::size_t i = 0; i < perRow; ++i) {
            const std::uint16_t v = s.samples[y * perRow + i];
            if (s.bitDepth == 16) {
                // PNG stores 16-bit samples with the high byte first.
                row[2 * i] = std::uint8_t(v >> 8);
                row[2 * i + 1] = std::uint8_t(v);
            } else if (s.bitDepth == 8) {
                row[i] = std::uint8_t(v);
            } else {
                const std::size_t bit = i * s.bitDepth;
                // The leftmost sample takes the highest bits. At depth 2, sample 5 starts at bit
                // 10: byte 1, shifted by 8 - 2 - 2 = 4. A value too big for the depth would spill
                // into its neighbours.
                row[bit / 8] |= std::uint8_t(v << (8 - s.bitDepth - bit % 8));
            }
        }
        packed.push_back(std::move(row));
    }
    // Adam7 gives 7 passes, otherwise 1. Every pass is given all the full rows, and libpng picks
    // the pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < s.height; ++y)
            png_write_row(png, packed[repeated ? 0 : y].data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace testsupport
