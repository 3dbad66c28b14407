// PNG decoding through libpng, reading from memory, row by row into a
// RowWriter (so a fitted image never holds the file's full size; an
// interlaced file is decoded whole first, its passes filling every row).
// Every colour type and bit depth becomes 8-bit BGRA: 16-bit samples are
// scaled with rounding (v * 255 / 65535), and the file's gAMA or sRGB
// chunk is honoured as a viewer on an sRGB display would (a file without
// one keeps its stored levels). The size the header declares is held
// against the limits and against the bytes present before pixels are
// allocated: deflate cannot pack more than about 1032 bytes into one, so a
// small file declaring a huge image is refused without inflating it.
// libpng's own limits (chunk sizes, ancillary chunk memory) stay on.
#include "platform/d3dx/texture/image.h"
#include "platform/os/files.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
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

// libpng's state for one file. Its errors jump back to the setjmp in Run,
// so everything with a destructor lives here, outside the jump.
struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    char message[256] = {};
    ~Reader() {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    auto* r = static_cast<Reader*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (count > r->bytes.size() - r->at)
        png_error(png, "the file is truncated");
    std::memcpy(out, r->bytes.data() + r->at, count);
    r->at += count;
}

// Reads the header into `header` and, with `rows`, the texels. Only
// trivially destructible state is alive between the setjmp and libpng's
// jumps; the size checks that build strings happen before (ChunksFit).
bool Run(Reader* r, Info* header, bool* interlaced, RowWriter* rows) {
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, &OnError, &OnWarning);
    if (!r->png) {
        std::snprintf(r->message, sizeof r->message, "out of memory");
        return false;
    }
    r->info = png_create_info_struct(r->png);
    if (!r->info) {
        std::snprintf(r->message, sizeof r->message, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(r->png)))
        return false;
    png_set_read_fn(r->png, r, &OnRead);
    png_read_info(r->png, r->info);
    const png_uint_32 width = png_get_image_width(r->png, r->info);
    const png_uint_32 height = png_get_image_height(r->png, r->info);
    const int colorType = png_get_color_type(r->png, r->info);
    const bool hasAlpha =
        (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(r->png, r->info, PNG_INFO_tRNS);
    *header = {width, height, hasAlpha, D3DXIFF_PNG};
    *interlaced = png_get_interlace_type(r->png, r->info) != PNG_INTERLACE_NONE;
    if (!rows)
        return true;

    // B, G, R, A bytes are one little-endian A8R8G8B8 texel.
    png_set_expand(r->png);
    png_set_scale_16(r->png);
    png_set_gray_to_rgb(r->png);
    png_set_bgr(r->png);
    png_set_filler(r->png, 0xFF, PNG_FILLER_AFTER);
    // The file's gamma (gAMA, or sRGB's) to the display's; none: as stored.
    png_fixed_point fileGamma = 0;
    if (png_get_gAMA_fixed(r->png, r->info, &fileGamma))
        png_set_gamma_fixed(r->png, PNG_DEFAULT_sRGB, fileGamma);
    const int passes = png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    if (png_get_rowbytes(r->png, r->info) != png_size_t(width) * 4)
        png_error(r->png, "the decoder's output does not match the header");
    rows->Begin(width, height, hasAlpha, D3DXIFF_PNG);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(r->png, reinterpret_cast<png_bytep>(rows->Row(y)), nullptr);
            if (pass == passes - 1)
                rows->Commit(y);
        }
    png_read_end(r->png, nullptr);
    return true;
}

bool Begin(std::span<const std::uint8_t> bytes, Reader* r, std::string* error) {
    if (!ChunksFit(bytes, error))
        return false;
    r->bytes = bytes;
    return true;
}

bool Refused(const Reader& r, std::string* error) {
    *error = std::string("cannot decode the PNG: ") + r.message;
    return false;
}

} // namespace

bool IsPng(std::span<const std::uint8_t> b) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return b.size() >= 8 && std::memcmp(b.data(), kSignature, 8) == 0;
}

namespace {

// The header's size, checked against the limits, and whether it is interlaced.
bool ReadHeader(std::span<const std::uint8_t> bytes, Info* header, bool* interlaced, std::string* error) {
    Reader r;
    if (!Begin(bytes, &r, error))
        return false;
    if (!Run(&r, header, interlaced, nullptr))
        return Refused(r, error);
    return SizeAllowed(header->width, header->height, error);
}

} // namespace

bool ReadPngInfo(std::span<const std::uint8_t> bytes, Info* out, std::string* error) {
    Info header;
    bool interlaced = false;
    if (!ReadHeader(bytes, &header, &interlaced, error))
        return false;
    *out = header;
    return true;
}

bool DecodePng(std::span<const std::uint8_t> bytes, Image* out, std::string* error, const Fit* fit) {
    Info header;
    bool interlaced = false;
    if (!ReadHeader(bytes, &header, &interlaced, error))
        return false;
    // Interlaced rows are complete only after the last pass: decoded whole,
    // then fitted.
    RowWriter rows(interlaced ? nullptr : fit);
    {
        Reader r;
        Begin(bytes, &r, error);
        if (!Run(&r, &header, &interlaced, &rows))
            return Refused(r, error);
    }
    Image image = rows.Finish();
    if (interlaced && fit) {
        RowWriter fitted(fit);
        fitted.Begin(image.width, image.height, image.hasAlpha, D3DXIFF_PNG);
        for (UINT y = 0; y < image.height; ++y) {
            std::memcpy(fitted.Row(y), image.texels.data() + std::size_t(y) * image.width, image.width * 4);
            fitted.Commit(y);
        }
        image = fitted.Finish();
    }
    *out = std::move(image);
    return true;
}

bool DecodePng(std::span<const std::uint8_t> bytes, Image* out, std::string* error) {
    return DecodePng(bytes, out, error, nullptr);
}

} // namespace d3dx::image
