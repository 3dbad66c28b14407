// BMP encoding through stb_image_write, compiled here with private linkage.
#include "tools/make-media/bmp.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"

namespace media {

std::vector<std::uint8_t> encode_bmp(const Image& image) {
    std::vector<std::uint8_t> out;
    auto sink = [](void* ctx, void* data, int size) {
        auto* bytes = static_cast<std::uint8_t*>(data);
        static_cast<std::vector<std::uint8_t>*>(ctx)->insert(
            static_cast<std::vector<std::uint8_t>*>(ctx)->end(), bytes, bytes + size);
    };
    if (!stbi_write_bmp_to_func(sink, &out, image.width, image.height, 3, image.rgb.data()))
        out.clear();
    return out;
}

} // namespace media
