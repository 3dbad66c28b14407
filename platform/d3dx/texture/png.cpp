// PNG decoding through libpng's simplified reading interface, which reads
// from memory, reports every fault as a message and converts any colour
// type and bit depth to 8-bit BGRA. The size the header declares is held
// against the limits and against the bytes present before pixels are
// allocated: deflate cannot pack more than about 1032 bytes into one, so a
// small file declaring a huge image is refused without inflating it.
// libpng's own limits (chunk sizes, ancillary chunk memory) stay on.
#include "platform/d3dx/texture/image.h"
#include "platform/os/files.h"

#include <png.h>

#include <cstring>

namespace d3dx::image {
namespace {

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Walks the chunks: the file must reach its IEND chunk (a file cut short
// is refused even when its pixels happen to be complete), and the declared
// size is held against the limits and against the compressed bytes present.
bool ChunksFit(std::span<const std::uint8_t> b, std::string* error) {
    if (b.size() < 33 || std::memcmp(b.data() + 12, "IHDR", 4) != 0)
        return true; // libpng reports the broken header
    const std::uint64_t width = BigEndian32(b.data() + 16);
    const std::uint64_t height = BigEndian32(b.data() + 20);
    if (!SizeAllowed(width, height, error))
        return false;
    std::uint64_t compressed = 0;
    bool ended = false;
    for (std::size_t at = 8; !ended;) {
        if (b.size() - at < 12) {
            *error = "the file is truncated: it ends before its IEND chunk";
            return false;
        }
        const std::uint64_t length = BigEndian32(b.data() + at);
        if (length > b.size() - at - 12) {
            // The chunk type is the file's bytes: escaped, as any byte may be there.
            *error =
                "the file is truncated: a " +
                os::EscapeControls(std::string_view(reinterpret_cast<const char*>(b.data() + at + 4), 4)) +
                " chunk at byte " + std::to_string(at) + " declares " + std::to_string(length) +
                " bytes, the file has " + std::to_string(b.size() - at - 12) + " after its header";
            return false;
        }
        if (std::memcmp(b.data() + at + 4, "IDAT", 4) == 0)
            compressed += length;
        ended = std::memcmp(b.data() + at + 4, "IEND", 4) == 0;
        at += 12 + length;
    }
    // Channels by colour type: grey, -, RGB, palette index, grey+alpha, -, RGBA.
    static const std::uint8_t kChannels[7] = {1, 1, 3, 1, 2, 1, 4};
    const std::uint64_t channels = b[25] < 7 ? kChannels[b[25]] : 1;
    const std::uint64_t bitsPerPixel = std::uint64_t(b[24]) * channels;
    const std::uint64_t rawBytes = height * (1 + (width * bitsPerPixel + 7) / 8);
    const std::uint64_t leastBytes = rawBytes / 1100;
    if (compressed < leastBytes) {
        *error = "the image data is truncated: " + std::to_string(width) + " x " + std::to_string(height) +
                 " texels need at least " + std::to_string(leastBytes) + " compressed bytes, the file has " +
                 std::to_string(compressed);
        return false;
    }
    return true;
}

// Reads the header into `png` (which then holds libpng's state until
// png_image_finish_read or png_image_free releases it).
bool Begin(std::span<const std::uint8_t> bytes, png_image* png, std::string* error) {
    if (!ChunksFit(bytes, error))
        return false;
    std::memset(png, 0, sizeof *png);
    png->version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(png, bytes.data(), bytes.size())) {
        *error = std::string("cannot decode the PNG: ") + png->message;
        png_image_free(png);
        return false;
    }
    if (!SizeAllowed(png->width, png->height, error)) {
        png_image_free(png);
        return false;
    }
    return true;
}

} // namespace

bool IsPng(std::span<const std::uint8_t> b) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return b.size() >= 8 && std::memcmp(b.data(), kSignature, 8) == 0;
}

bool ReadPngInfo(std::span<const std::uint8_t> bytes, Info* out, std::string* error) {
    png_image png;
    if (!Begin(bytes, &png, error))
        return false;
    *out = {png.width, png.height, (png.format & PNG_FORMAT_FLAG_ALPHA) != 0, D3DXIFF_PNG};
    png_image_free(&png);
    return true;
}

bool DecodePng(std::span<const std::uint8_t> bytes, Image* out, std::string* error) {
    png_image png;
    if (!Begin(bytes, &png, error))
        return false;
    Image image;
    image.width = png.width;
    image.height = png.height;
    image.hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.fileFormat = D3DXIFF_PNG;
    // B, G, R, A bytes are one little-endian A8R8G8B8 texel.
    png.format = PNG_FORMAT_BGRA;
    image.texels.resize(std::size_t(png.width) * png.height);
    if (!png_image_finish_read(&png, nullptr, image.texels.data(), png_int_32(png.width * 4), nullptr)) {
        *error = std::string("cannot decode the PNG: ") + png.message;
        png_image_free(&png);
        return false;
    }
    *out = std::move(image);
    return true;
}

} // namespace d3dx::image
