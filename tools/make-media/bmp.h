// 24-bit uncompressed BMP encoding.
#pragma once

#include "tools/make-media/image.h"

#include <cstdint>
#include <vector>

namespace media {

std::vector<std::uint8_t> encode_bmp(const Image& image);

} // namespace media
