// PNG writing through stb_image_write (compiled here, its functions kept
// private to this file), with text chunks put in after the header chunk. The image is written through
// WriteFileAtomically (files.h), so a failure is always reported and never leaves a half-written image
// behind.
#include "platform/os/files.h"
#include "platform/os/win32.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace os {
namespace {

// Output callback for stb_image_write; context is the vector to fill. It appends, so the data may
// come in one piece or several.
void Collect(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    const auto* bytes = static_cast<const unsigned char*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// CRC-32 of PNG chunks (ISO 3309, reflected, polynomial 0xEDB88320).
std::uint32_t Crc32(const unsigned char* bytes, size_t n, std::uint32_t crc = 0) {
    // Inverting on entry and exit lets a result be passed back in as crc to continue over further
    // bytes.
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        // One step per bit: 0 - (crc & 1) is all ones when the low bit is set and zero otherwise,
        // so the polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores integers with the high byte first: 13 becomes 00 00 00 0D.
void PutBigEndian(std::vector<unsigned char>* out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<unsigned char>(v >> shift));
}

bool Printable(const std::string& s) {
    // UTF-8 bytes beyond ASCII fail whether char is signed (negative) or unsigned (above 0x7E).
    // Tabs and line breaks fail too; an empty string passes, so a value may be empty.
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// The reason a key/value pair cannot be a tEXt chunk, or empty.
std::string TextProblem(const PngText& t) {
    if (t.key.empty() || t.key.size() > 79)
        return "a text key must have 1 to 79 characters";
    if (!Printable(t.key) || !Printable(t.value))
        return "text key \"" + t.key + "\" or its value is not printable ASCII";
    // front() and back() need a non-empty key, which the first check ensures.
    if (t.key.front() == ' ' || t.key.back() == ' ' || t.key.find("  ") != std::string::npos)
        return "text key \"" + t.key + "\" has leading, trailing or double spaces";
    return {};
}

// tEXt chunks for `text`.
std::vector<unsigned char> TextChunks(std::span<const PngText> text) {
    std::vector<unsigned char> out;
    for (const PngText& t : text) {
        // The type goes into the body because the CRC covers type and data.
        std::vector<unsigned char> body = {'t', 'E', 'X', 't'};
        body.insert(body.end(), t.key.begin(), t.key.end());
        body.push_back(0);
        body.insert(body.end(), t.value.begin(), t.value.end());
        // The length counts the data only, hence the 4 type bytes taken off. Key "A" with value
        // "bc" gives a body of 8 bytes, a length of 4 and a chunk of 16 bytes.
        PutBigEndian(&out, static_cast<std::uint32_t>(body.size() - 4));
        out.insert(out.end(), body.begin(), body.end());
        PutBigEndian(&out, Crc32(body.data(), body.size()));
    }
    return out;
}

// Signature (8 bytes) and the header chunk (length, type, 13 bytes, CRC).
constexpr size_t kEndOfHeaderChunk = 8 + 4 + 4 + 13 + 4;

} // namespace

bool WritePng(const std::string& path, int width, int height, int channels, const void* pixels,
              int strideBytes, std::string* error) {
    return WritePng(path, width, height, channels, pixels, strideBytes, error, {});
}

bool WritePng(const std::string& path, int width, int height, int channels, const void* pixels,
              int strideBytes, std::string* error, std::span<const PngText> text) {
    // Gives false so that each check can return it directly; error may be null.
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "cannot write " + path + ": " + why;
        return false;
    };
    if (!pixels || width <= 0 || height <= 0 || channels < 1 || channels > 4)
        return fail("bad image arguments");
    // Widened before multiplying so that a huge width cannot overflow int. A zero or negative
    // stride is refused here as well.
    if (static_cast<long long>(width) * channels > strideBytes)
        return fail("row pitch smaller than a row");
    // Keeps the size of the pixel buffer within int: a stride of 65536 with 32768 rows is 2^31,
    // one too many, and is refused.
    if (static_cast<long long>(strideBytes) * height > INT_MAX)
        return fail("image too large");
    std::vector<unsigned char> png;
    if (!stbi_write_png_to_func(Collect, &png, width, height, channels, pixels, strideBytes)) {
        return fail("PNG encoding failed");
    }
    // Checked before the file is written, so a bad pair leaves whatever is at path as it was.
    for (const PngText& t : text)
        if (const std::string why = TextProblem(t); !why.empty())
            return fail(why);
    if (!text.empty()) {
        if (png.size() < kEndOfHeaderChunk)
            return fail("PNG encoding failed");
        const std::vector<unsigned char> chunks = TextChunks(text);
        // PNG requires the header chunk to come first, so the text goes in at byte 33, straight
        // after it and ahead of the image data. The size check above keeps this position inside
        // the vector.
        png.insert(png.begin() + kEndOfHeaderChunk, chunks.begin(), chunks.end());
    }
    // Zero means success; any other value is an error number for strerror.
    if (const int err = WriteFileAtomically(path, png))
        return fail(std::strerror(err));
    return true;
}

} // namespace os
