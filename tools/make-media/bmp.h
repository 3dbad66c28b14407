// 24-bit uncompressed BMP encoding of the textures, PNG encoding of the icon.
#pragma once

#include "tools/make-media/icon.h"
#include "tools/make-media/image.h"

#include <cstdint>
#include <vector>

namespace media {

std::vector<std::uint8_t> encode_bmp(const Image& image);

// An RGBA PNG; empty on failure.
std::vector<std::uint8_t> encode_png(const RgbaImage& image);

} // namespace media
