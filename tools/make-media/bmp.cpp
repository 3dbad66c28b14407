// BMP and PNG encoding through stb_image_write, compiled here with private linkage.
#include "tools/make-media/bmp.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include "stb_image_write.h"

namespace media {

namespace {

// Encodes images in memory: stb_image_write delivers its output in pieces, which the callback
// appends in order to the vector passed as context, and both encoders empty that vector on
// failure.
void append_to_vector(void* ctx, void* data, int size) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
    out->insert(out->end(), bytes, bytes + size);
}

} // namespace

std::vector<std::uint8_t> encode_bmp(const Image& image) {
    std::vector<std::uint8_t> out;
    if (!stbi_write_bmp_to_func(append_to_vector, &out, image.width, image.height, 3, image.rgb.data()))
        out.clear();
    return out;
}

std::vector<std::uint8_t> encode_png(const RgbaImage& image) {
    std::vector<std::uint8_t> out;
    // The last argument is the row stride in bytes: rows are tightly packed, four bytes per pixel.
    if (!stbi_write_png_to_func(append_to_vector, &out, image.width, image.height, 4, image.rgba.data(),
                                image.width * 4))
        out.clear();
    return out;
}

} // namespace media
