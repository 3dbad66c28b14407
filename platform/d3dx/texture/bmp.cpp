// Windows bitmap decoder: file header, core/info/V4/V5 headers, palettes,
// bit masks; uncompressed rows only (run-length encoding is refused).
// Every size is checked against the bytes present before pixels are read.
#include "platform/d3dx/texture/image.h"

#include <bit>
#include <limits>

namespace d3dx::image {
namespace {

// A bitmap starts with this fixed 14-byte block. The info header follows it directly, so header
// field offsets are counted from here.
constexpr std::size_t kFileHeaderSize = 14;

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitfields = 3,
    kJpeg = 4,
    kPng = 5,
    kAlphaBitfields = 6,
};

// Little-endian read with no bounds check of its own. Callers compare the span's size with the
// furthest byte they need first.
std::uint32_t U16(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}
// The top byte is widened to unsigned before the shift, because a value of 0x80 or more moved up
// by 24 would not fit a signed int.
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

// One channel described by a bit mask: where it starts and how wide it is.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // A zero mask returns early and keeps shift and bits at 0, which marks the channel as absent.
    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (m == 0)
            return;
        shift = std::countr_zero(m);
        bits = std::popcount(m);
    }
    // The channel's value scaled to 0..255 (absent channels give `missing`).
    std::uint32_t Extract(std::uint32_t texel, std::uint32_t missing) const {
        if (mask == 0)
            return missing;
        std::uint64_t v = (texel & mask) >> shift;
        // Computed in 64 bits so that a mask of all 32 bits works: shifting a 32-bit one by 32
        // would be undefined.
        std::uint64_t max = (std::uint64_t(1) << bits) - 1;
        // Adding half of max rounds to nearest instead of down. For a 5-bit channel, v = 16 gives
        // (4080 + 15) / 31 = 132, and v = 31 gives exactly 255.
        return static_cast<std::uint32_t>((v * 255 + max / 2) / max);
    }
};

struct Header {
    std::uint32_t dataOffset = 0;
    std::uint32_t headerSize = 0;
    // Width and height are held in 64 bits so that the lowest 32-bit height can be negated without
    // overflow.
    std::int64_t width = 0;
    std::int64_t height = 0; // negative: rows stored top-down
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t colorsUsed = 0;
    Channel red, green, blue, alpha;
    std::size_t paletteOffset = 0;
    std::size_t paletteEntrySize = 4;
};

// Always returns false, so a caller can store the message and leave in one statement. The error
// pointer must not be null.
bool Fail(std::string* error, std::string what) {
    *error = std::move(what);
    return false;
}

bool ReadMasks(std::span<const std::uint8_t> b, Header* h, std::string* error) {
    // Offset 54 serves both layouts: the masks either follow a 40-byte header or are fields at the
    // same place inside a longer one.
    std::size_t at = kFileHeaderSize + 40;
    bool inHeader = h->headerSize >= 52;
    // Headers of 56 bytes and up have a fourth field for alpha. A shorter header has an alpha mask
    // only when the compression value asks for it.
    std::size_t count = h->compression == kAlphaBitfields || h->headerSize >= 56 ? 4 : 3;
    if (b.size() < at + 4 * count)
        return Fail(error, "the colour masks are truncated");
    h->red = Channel(U32(b, at));
    h->green = Channel(U32(b, at + 4));
    h->blue = Channel(U32(b, at + 8));
    if (count == 4)
        h->alpha = Channel(U32(b, at + 12));
    if (!inHeader)
        h->paletteOffset += 4 * count;
    // Extract relies on this: a mask with gaps could give a value above max and spill into the
    // next channel. 0x7C00 has shift 10 and 5 bits, and both sides are 0x1F, so it passes. 0x0500
    // has shift 8 and 2 bits, giving 5 against 3, so it is refused. Zero masks are skipped first
    // because they would shift by 32.
    for (const Channel* c : {&h->red, &h->green, &h->blue, &h->alpha}) {
        // A mask must be one run of set bits.
        if (c->mask != 0 && (c->mask >> c->shift) != (std::uint32_t(-1) >> (32 - c->bits)))
            return Fail(error, "a colour mask is not one run of bits");
    }
    return true;
}

void DefaultMasks(Header* h) {
    // The 16-bit default is 5-5-5 with the top bit ignored. With no alpha mask, such texels come
    // out opaque.
    if (h->bitsPerPixel == 16) {
        h->red = Channel(0x7C00);
        h->green = Channel(0x03E0);
        h->blue = Channel(0x001F);
    } else if (h->bitsPerPixel == 32) {
        h->red = Channel(0x00FF0000);
        h->green = Channel(0x0000FF00);
        h->blue = Channel(0x000000FF);
        // The top byte is taken as alpha for now. ResolveAlpha decides after decoding whether it
        // really holds any.
        h->alpha = Channel(0xFF000000);
    }
}

bool CheckCompression(const Header& h, std::string* error) {
    switch (h.compression) {
    case kRgb:
        return true;
    case kRle8:
    case kRle4:
        return Fail(error, "run-length-encoded bitmaps are not supported");
    case kJpeg:
    case kPng:
        return Fail(error, "bitmaps holding JPEG or PNG data are not supported");
    case kBitfields:
    case kAlphaBitfields:
        // DecodeMaskedRow is the only row decoder that uses masks, and it reads texels of two or
        // four bytes.
        if (h.bitsPerPixel == 16 || h.bitsPerPixel == 32)
            return true;
        return Fail(error, "bit masks need 16 or 32 bits per pixel, not " + std::to_string(h.bitsPerPixel));
    default:
        return Fail(error, "unknown compression " + std::to_string(h.compression));
    }
}

bool ParseHeader(std::span<const std::uint8_t> b, Header* h, std::string* error) {
    // These 18 bytes cover the signature, the data offset at 10 and the header size at 14, which
    // are read before the full header length is known.
    if (b.size() < kFileHeaderSize + 4)
        return Fail(error, "the bitmap header is truncated");
    if (b[0] != 'B' || b[1] != 'M')
        return Fail(error, "not a bitmap (no \"BM\" signature)");
    h->dataOffset = U32(b, 10);
    h->headerSize = U32(b, kFileHeaderSize);
    const std::uint32_t known[] = {12, 40, 52, 56, 108, 124};
    bool isKnown = false;
    for (std::uint32_t k : known)
        isKnown |= h->headerSize == k;
    if (!isKnown)
        return Fail(error, "unknown bitmap header size " + std::to_string(h->headerSize));
    // Once this passes, the fixed-offset reads below stay inside the header for each accepted
    // size.
    if (b.size() < kFileHeaderSize + h->headerSize)
        return Fail(error, "the bitmap header is truncated");

    std::size_t at = kFileHeaderSize + 4;
    std::uint32_t planes;
    // The 12-byte header has unsigned 16-bit sizes, so its rows are always bottom-up. Compression
    // and colour count keep their defaults, and palette entries have three bytes.
    if (h->headerSize == 12) {
        h->width = U16(b, at);
        h->height = U16(b, at + 2);
        planes = U16(b, at + 4);
        h->bitsPerPixel = U16(b, at + 6);
        h->paletteEntrySize = 3;
    } else {
        // The cast to a signed 32-bit value comes before widening, so that 0xFFFFFFFF becomes -1
        // and not 4294967295.
        h->width = static_cast<std::int32_t>(U32(b, at));
        h->height = static_cast<std::int32_t>(U32(b, at + 4));
        planes = U16(b, at + 8);
        h->bitsPerPixel = U16(b, at + 10);
        h->compression = U32(b, at + 12);
        h->colorsUsed = U32(b, at + 28);
    }
    h->paletteOffset = kFileHeaderSize + h->headerSize;
    if (planes != 1)
        return Fail(error, "plane count is " + std::to_string(planes) + ", not 1");
    switch (h->bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return Fail(error, "unsupported bit depth " + std::to_string(h->bitsPerPixel));
    }
    if (!CheckCompression(*h, error))
        return false;
    // A negative height is valid and means top-down rows, but a negative width has no meaning.
    if (h->width <= 0 || h->height == 0)
        return Fail(error, "bad size " + std::to_string(h->width) + " x " + std::to_string(h->height));
    std::string why;
    if (!SizeAllowed(h->width, h->height < 0 ? -h->height : h->height, &why))
        return Fail(error, why);

    // This runs after CheckCompression, so masks are read only for 16 or 32 bits per pixel.
    if (h->compression == kBitfields || h->compression == kAlphaBitfields) {
        if (!ReadMasks(b, h, error))
            return false;
    } else {
        DefaultMasks(h);
    }
    return true;
}

std::uint64_t RowStride(const Header& h) {
    // Rows are padded to a multiple of four bytes. Five pixels at 24 bits are 120 bits: (120 + 31)
    // / 32 = 4 words, or 16 bytes for 15 bytes of pixels.
    return ((std::uint64_t(h.width) * h.bitsPerPixel + 31) / 32) * 4;
}

bool ReadPalette(std::span<const std::uint8_t> b, const Header& h, std::vector<std::uint32_t>* palette,
                 std::string* error) {
    // Deeper formats store colours directly, so the palette stays empty and this counts as
    // success.
    if (h.bitsPerPixel > 8)
        return true;
    std::uint32_t capacity = 1u << h.bitsPerPixel;
    // A stored count of zero means a full palette, for example 16 entries at 4 bits per pixel.
    std::uint32_t count = h.colorsUsed ? h.colorsUsed : capacity;
    if (count > capacity)
        return Fail(error, "palette of " + std::to_string(count) + " colours for " +
                               std::to_string(h.bitsPerPixel) + " bits per pixel");
    std::uint64_t end = h.paletteOffset + std::uint64_t(count) * h.paletteEntrySize;
    if (end > b.size())
        return Fail(error, "the palette is truncated");
    palette->resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries are stored blue, green, red. A fourth byte, where present, is ignored and the
        // colour is made opaque.
        std::size_t at = h.paletteOffset + i * h.paletteEntrySize;
        (*palette)[i] = 0xFF000000u | (b[at + 2] << 16) | (b[at + 1] << 8) | b[at];
    }
    return true;
}

// Decodes one row of palette indices; false when an index is past the palette.
bool DecodeIndexedRow(const std::uint8_t* row, const Header& h, const std::vector<std::uint32_t>& palette,
                      std::uint32_t* out, std::string* error) {
    int bits = static_cast<int>(h.bitsPerPixel);
    std::uint32_t perByte = 8 / bits, mask = (1u << bits) - 1;
    for (std::int64_t x = 0; x < h.width; ++x) {
        std::uint8_t byte = row[x / perByte];
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0, so byte 0x2A gives index 2 and then 10.
        int shift = 8 - bits * (1 + static_cast<int>(x % perByte));
        std::uint32_t index = (byte >> shift) & mask;
        // The palette may hold fewer colours than the depth can address, so the mask alone does
        // not keep the index in range.
        if (index >= palette.size())
            return Fail(error, "palette index " + std::to_string(index) + " past the " +
                                   std::to_string(palette.size()) + " colours");
        out[x] = palette[index];
    }
    return true;
}

void DecodeMaskedRow(const std::uint8_t* row, const Header& h, std::uint32_t* out) {
    std::size_t bytes = h.bitsPerPixel / 8;
    for (std::int64_t x = 0; x < h.width; ++x) {
        const std::uint8_t* p = row + x * bytes;
        std::uint32_t texel = p[0] | (p[1] << 8);
        // A 16-bit texel has only two bytes; reading further would take in its neighbour or run
        // past the row.
        if (bytes == 4)
            texel |= (p[2] << 16) | (std::uint32_t(p[3]) << 24);
        // Absent alpha becomes 255 and absent colours 0. Each scaled value fits in 8 bits, so the
        // four parts do not overlap.
        out[x] = (h.alpha.Extract(texel, 255) << 24) | (h.red.Extract(texel, 0) << 16) |
                 (h.green.Extract(texel, 0) << 8) | h.blue.Extract(texel, 0);
    }
}

void DecodeBgrRow(const std::uint8_t* row, const Header& h, std::uint32_t* out) {
    for (std::int64_t x = 0; x < h.width; ++x) {
        const std::uint8_t* p = row + x * 3;
        out[x] = 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
    }
}

// A 32-bit bitmap whose alpha bytes are all zero stores no alpha: its
// texels become opaque and the image counts as having none.
bool ResolveAlpha(const Header& h, std::vector<std::uint32_t>* texels) {
    if (h.alpha.mask == 0)
        return false;
    // One texel with non-zero alpha is enough to keep all alpha values as stored, including the
    // zeros.
    for (std::uint32_t t : *texels)
        if ((t >> 24) != 0)
            return true;
    for (std::uint32_t& t : *texels)
        t |= 0xFF000000u;
    return false;
}

} // namespace

// Looks at the signature only, so a true result does not mean that DecodeBmp will succeed.
bool IsBmp(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

// The result is built in a local image and moved out at the end, so a failure at any step leaves
// *out untouched.
bool DecodeBmp(std::span<const std::uint8_t> bytes, Image* out, std::string* error) {
    Header h;
    if (!ParseHeader(bytes, &h, error))
        return false;
    std::vector<std::uint32_t> palette;
    if (!ReadPalette(bytes, h, &palette, error))
        return false;

    std::uint64_t rows = h.height < 0 ? -h.height : h.height;
    std::uint64_t stride = RowStride(h);
    // Width and height come from 32-bit fields, so this 64-bit product cannot wrap.
    std::uint64_t needed = stride * rows;
    // The offset is tested first because the unsigned subtraction would wrap if it lay past the
    // end. The padding of the last row must be present too.
    if (h.dataOffset > bytes.size() || needed > bytes.size() - h.dataOffset)
        return Fail(error, "the pixel data is truncated: " + std::to_string(needed) +
                               " bytes needed at offset " + std::to_string(h.dataOffset) + ", the file has " +
                               std::to_string(bytes.size()));

    Image image;
    image.width = static_cast<UINT>(h.width);
    image.height = static_cast<UINT>(rows);
    image.fileFormat = D3DXIFF_BMP;
    image.texels.resize(std::size_t(image.width) * image.height);
    for (std::uint64_t y = 0; y < rows; ++y) {
        // Output rows run top-down. In a bottom-up file of 4 rows, output row 0 comes from file
        // row 3.
        std::uint64_t fileRow = h.height < 0 ? y : rows - 1 - y;
        const std::uint8_t* row = bytes.data() + h.dataOffset + fileRow * stride;
        std::uint32_t* dst = image.texels.data() + y * image.width;
        if (h.bitsPerPixel <= 8) {
            if (!DecodeIndexedRow(row, h, palette, dst, error))
                return false;
        } else if (h.bitsPerPixel == 24) {
            DecodeBgrRow(row, h, dst);
        } else {
            DecodeMaskedRow(row, h, dst);
        }
    }
    // Needs the whole image decoded, since a single texel in the last row can settle whether alpha
    // is present.
    image.hasAlpha = ResolveAlpha(h, &image.texels);
    *out = std::move(image);
    return true;
}

} // namespace d3dx::image
