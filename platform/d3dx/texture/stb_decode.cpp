// PNG, TGA and JPEG decoding through stb_image, compiled here with our own
// dimension cap. stb reads through callbacks over the file's bytes, so a
// read past the end (a truncated file, which stb would fill with zeros) is
// seen and the image refused.
#include "platform/d3dx/texture/image.h"

#define STBI_MAX_DIMENSIONS D3DX_MAX_IMAGE_DIMENSION
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_ONLY_JPEG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wtype-limits"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <cstring>
#include <memory>

namespace d3dx::image {
namespace {

// The file's bytes as an stb stream that remembers reads past the end.
struct Stream {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    bool ranPastEnd = false;

    static int Read(void* user, char* data, int size) {
        auto* s = static_cast<Stream*>(user);
        std::size_t left = s->bytes.size() - s->position;
        std::size_t n = std::min<std::size_t>(left, size > 0 ? std::size_t(size) : 0);
        if (n == 0 && size > 0)
            s->ranPastEnd = true;
        if (n)
            std::memcpy(data, s->bytes.data() + s->position, n);
        s->position += n;
        return static_cast<int>(n);
    }
    static void Skip(void* user, int n) {
        auto* s = static_cast<Stream*>(user);
        if (n < 0) {
            std::size_t back = std::min<std::size_t>(s->position, std::size_t(-(long long)n));
            s->position -= back;
            return;
        }
        std::size_t left = s->bytes.size() - s->position;
        if (std::size_t(n) > left)
            s->ranPastEnd = true;
        s->position += std::min<std::size_t>(left, std::size_t(n));
    }
    static int Eof(void* user) {
        auto* s = static_cast<Stream*>(user);
        return s->position >= s->bytes.size();
    }
};

const stbi_io_callbacks kCallbacks = {&Stream::Read, &Stream::Skip, &Stream::Eof};

D3DXIMAGE_FILEFORMAT DetectFormat(std::span<const std::uint8_t> b) {
    static const std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() >= 8 && std::memcmp(b.data(), kPngSignature, 8) == 0)
        return D3DXIFF_PNG;
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return D3DXIFF_JPG;
    return D3DXIFF_TGA; // TGA has no signature; stb checks its header fields
}

std::string StbReason() {
    const char* reason = stbi_failure_reason();
    return reason ? reason : "unknown error";
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Holds what the header declares against the limits and against the bytes
// present, before any decoder allocates: a PNG's pixels cannot come from
// fewer bytes than deflate's best ratio allows (about 1032:1), a TGA's from
// fewer than its RLE packets or raw rows need. False with `error` set when
// the file is refused; true when it may be decoded (or is none of these).
bool DeclaredSizeFits(std::span<const std::uint8_t> b, D3DXIMAGE_FILEFORMAT format, std::string* error) {
    std::uint64_t width = 0, height = 0, leastBytes = 0;
    if (format == D3DXIFF_PNG) {
        if (b.size() < 33 || std::memcmp(b.data() + 12, "IHDR", 4) != 0)
            return true; // the decoder reports it
        width = BigEndian32(b.data() + 16);
        height = BigEndian32(b.data() + 20);
        // Channels by colour type: grey, -, RGB, palette index, grey+alpha, -, RGBA.
        static const std::uint8_t kChannels[7] = {1, 1, 3, 1, 2, 1, 4};
        const std::uint64_t channels = b[25] < 7 ? kChannels[b[25]] : 1;
        const std::uint64_t bitsPerPixel = std::uint64_t(b[24]) * channels;
        const std::uint64_t rawBytes = height * (1 + (width * bitsPerPixel + 7) / 8);
        leastBytes = rawBytes / 1100;
    } else if (format == D3DXIFF_TGA) {
        if (b.size() < 18)
            return true;
        const int type = b[2];
        width = b[12] | (b[13] << 8);
        height = b[14] | (b[15] << 8);
        const std::uint64_t pixelBytes = (std::uint64_t(b[16]) + 7) / 8;
        const std::uint64_t pixels = width * height;
        if (type == 9 || type == 10 || type == 11)
            leastBytes = (pixels + 127) / 128 * (1 + pixelBytes); // 128 pixels a packet at best
        else if (type == 1 || type == 2 || type == 3)
            leastBytes = pixels * pixelBytes;
        else
            return true;
    } else {
        return true;
    }
    if (!SizeAllowed(width, height, error))
        return false;
    if (b.size() < leastBytes) {
        *error = "the image data is truncated: " + std::to_string(width) + " x " + std::to_string(height) +
                 " texels need at least " + std::to_string(leastBytes) + " bytes, the file has " +
                 std::to_string(b.size());
        return false;
    }
    return true;
}

} // namespace

bool ReadStbInfo(std::span<const std::uint8_t> bytes, Info* out, std::string* error) {
    const D3DXIMAGE_FILEFORMAT format = DetectFormat(bytes);
    if (!DeclaredSizeFits(bytes, format, error))
        return false;
    Stream stream{bytes};
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_callbacks(&kCallbacks, &stream, &w, &h, &channels)) {
        *error = "not an image in a supported format (BMP, PNG, TGA, JPEG)";
        return false;
    }
    if (!SizeAllowed(std::uint64_t(w), std::uint64_t(h), error))
        return false;
    out->width = static_cast<UINT>(w);
    out->height = static_cast<UINT>(h);
    out->hasAlpha = channels == 2 || channels == 4;
    out->fileFormat = format;
    return true;
}

bool DecodeWithStb(std::span<const std::uint8_t> bytes, Image* out, std::string* error) {
    Info info;
    if (!ReadStbInfo(bytes, &info, error))
        return false;

    Stream stream{bytes};
    int w = 0, h = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> rgba(
        stbi_load_from_callbacks(&kCallbacks, &stream, &w, &h, &channels, 4), &stbi_image_free);
    if (!rgba) {
        *error = "cannot decode the image: " + StbReason();
        return false;
    }
    if (stream.ranPastEnd) {
        *error = "the image data is truncated";
        return false;
    }
    if (UINT(w) != info.width || UINT(h) != info.height) {
        *error = "the image size changed while decoding";
        return false;
    }
    Image image;
    image.width = info.width;
    image.height = info.height;
    image.hasAlpha = info.hasAlpha;
    image.fileFormat = info.fileFormat;
    image.texels.resize(std::size_t(w) * h);
    const stbi_uc* p = rgba.get();
    for (std::uint32_t& t : image.texels) {
        t = (std::uint32_t(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
        p += 4;
    }
    *out = std::move(image);
    return true;
}

} // namespace d3dx::image
