// Truevision TGA decoder: colour-mapped, true-colour and grey images, raw or
// run-length encoded, 8 to 32 bits, any origin corner. TGA has no signature,
// so a file counts as one only when its header fields are consistent. Every
// size is checked against the limits and the bytes present before texels are
// allocated, and a file that ends early is refused, never padded.
#include "platform/d3dx/texture/image.h"

namespace d3dx::image {
namespace {

// The fixed header comes first, then the id field, the colour map if there is one, and the pixels.
// Every offset below is built up in that order.
constexpr std::size_t kHeaderSize = 18;

// A run-length type is its raw type plus 8, and Kind and Rle depend on this: 10 & 7 gives 2, true
// colour.
enum ImageType : std::uint8_t {
    kColourMapped = 1,
    kTrueColour = 2,
    kGrey = 3,
    kRleColourMapped = 9,
    kRleTrueColour = 10,
    kRleGrey = 11,
};

struct Header {
    std::size_t idLength = 0;
    bool hasColourMap = false;
    int type = 0;
    std::uint32_t mapFirst = 0;
    std::uint32_t mapLength = 0;
    int mapBits = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int pixelBits = 0;
    int alphaBits = 0;
    bool rightToLeft = false;
    bool topDown = false;

    int Kind() const { return type & 7; } // the type without run-length coding
    bool Rle() const { return type >= kRleColourMapped; }
    // Rounds up to whole bytes, so 15-bit pixels take (15 + 7) / 8 = 2 bytes.
    std::size_t PixelBytes() const { return std::size_t(pixelBits + 7) / 8; }
    std::size_t MapEntryBytes() const { return std::size_t(mapBits + 7) / 8; }
};

// Little-endian. The caller must have checked that at + 1 lies inside b.
std::uint32_t U16(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}

// The constant false lets a caller set the message and leave in one return statement.
bool Fail(std::string* error, std::string what) {
    *error = std::move(what);
    return false;
}

// Reads the header; false when the fields do not describe a TGA file.
bool ReadHeader(std::span<const std::uint8_t> b, Header* h) {
    // This must come first: the fixed offsets read below go up to b[17].
    if (b.size() < kHeaderSize)
        return false;
    h->idLength = b[0];
    if (b[1] > 1)
        return false;
    h->hasColourMap = b[1] == 1;
    h->type = b[2];
    h->mapFirst = U16(b, 3);
    h->mapLength = U16(b, 5);
    h->mapBits = b[7];
    h->width = U16(b, 12);
    h->height = U16(b, 14);
    h->pixelBits = b[16];
    h->alphaBits = b[17] & 0x0F;
    h->rightToLeft = (b[17] & 0x10) != 0;
    h->topDown = (b[17] & 0x20) != 0;
    if ((b[17] & 0xC0) != 0) // interleaved rows, never written in practice
        return false;
    const auto mapBitsValid = [&] {
        return h->mapBits == 15 || h->mapBits == 16 || h->mapBits == 24 || h->mapBits == 32;
    };
    switch (h->Kind()) {
    case kColourMapped:
        return h->hasColourMap && (h->pixelBits == 8 || h->pixelBits == 16) && mapBitsValid() &&
               h->mapLength > 0;
    case kTrueColour:
        // Kind drops the higher bits, so a type such as 18 lands here too and the exact comparison
        // turns it away. A true-colour file may carry a colour map; its entry size must still be
        // valid because the map is skipped to reach the pixels.
        return (h->pixelBits == 15 || h->pixelBits == 16 || h->pixelBits == 24 || h->pixelBits == 32) &&
               (!h->hasColourMap || mapBitsValid()) && (h->type == kTrueColour || h->type == kRleTrueColour);
    case kGrey:
        return (h->pixelBits == 8 || h->pixelBits == 16) && (!h->hasColourMap || mapBitsValid()) &&
               (h->type == kGrey || h->type == kRleGrey);
    default:
        return false;
    }
}

// For colour-mapped images the map entry decides, not the index width. 32-bit colours count as
// having alpha whatever the header's alpha bit count says, 16-bit colours only when that count is
// above 0, and 16-bit grey has its alpha in the second byte.
bool HasAlpha(const Header& h) {
    const int bits = h.Kind() == kColourMapped ? h.mapBits : h.pixelBits;
    if (h.Kind() == kGrey)
        return bits == 16;
    return bits == 32 || (bits == 16 && h.alphaBits > 0);
}

// One stored value (a colour-map entry or a true-colour or grey pixel) as an
// A8R8G8B8 texel.
std::uint32_t ToTexel(const std::uint8_t* p, int bits, bool grey, bool alpha) {
    if (grey) {
        const std::uint32_t v = p[0];
        const std::uint32_t a = bits == 16 ? p[1] : 255;
        return (a << 24) | (v << 16) | (v << 8) | v;
    }
    switch (bits) {
    case 15:
    case 16: {
        const std::uint32_t v = p[0] | (p[1] << 8);
        // Widens 5 bits to 8 by repeating the top bits at the bottom, so full scale stays full: 31
        // becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
        const auto five = [](std::uint32_t x) { return (x << 3) | (x >> 2); };
        // The top bit is used only when the image has alpha; otherwise the texel is opaque, since
        // a clear bit would make it vanish.
        const std::uint32_t a = alpha && bits == 16 ? ((v & 0x8000) ? 255 : 0) : 255;
        return (a << 24) | (five((v >> 10) & 31) << 16) | (five((v >> 5) & 31) << 8) | five(v & 31);
    }
    case 24:
        return 0xFF000000u | (std::uint32_t(p[2]) << 16) | (p[1] << 8) | p[0];
    // Only 32 bits gets here, as ReadHeader admits no other depth. Bytes are stored blue first.
    default:
        return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (p[1] << 8) | p[0];
    }
}

// The stored pixel values, run-length decoded, width * height * pixelBytes
// bytes in file order; false when the file ends early.
bool ReadPixels(std::span<const std::uint8_t> b, std::size_t at, const Header& h,
                std::vector<std::uint8_t>* out, std::string* error) {
    const std::size_t pixelBytes = h.PixelBytes();
    const std::size_t total = std::size_t(h.width) * h.height * pixelBytes;
    if (!h.Rle()) {
        // The subtraction is unsigned and relies on Read having shown that at is not past the end
        // of b.
        if (b.size() - at < total)
            return Fail(error, "the image data is truncated: " + std::to_string(h.width) + " x " +
                                   std::to_string(h.height) + " texels need " + std::to_string(total) +
                                   " bytes, the file has " + std::to_string(b.size() - at) +
                                   " after the header");
        out->assign(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + total));
        return true;
    }
    out->clear();
    out->reserve(total);
    // Each round adds at least one whole pixel and never passes total, so the loop ends and the
    // reserved space is enough.
    while (out->size() < total) {
        if (at >= b.size())
            return Fail(error, "the run-length data is truncated after " +
                                   std::to_string(out->size() / pixelBytes) + " of " +
                                   std::to_string(total / pixelBytes) + " texels");
        const std::uint8_t packet = b[at++];
        // The low seven bits hold the count less one, the top bit marks a repeat: 0x83 repeats one
        // stored pixel 4 times, 0x03 is followed by 4 separate pixels.
        const std::size_t count = std::size_t(packet & 0x7F) + 1;
        // With 90 of 100 texels done, a packet of 128 yields only 10.
        const std::size_t wanted =
            std::min(count, (total - out->size()) / pixelBytes); // runs past the end are cut
        // Measures the whole packet even when its output is cut, so a last packet that is itself
        // incomplete is refused.
        const std::size_t stored = packet & 0x80 ? pixelBytes : count * pixelBytes;
        if (b.size() - at < stored)
            return Fail(error, "the run-length data is truncated after " +
                                   std::to_string(out->size() / pixelBytes) + " of " +
                                   std::to_string(total / pixelBytes) + " texels");
        const std::uint8_t* p = b.data() + at;
        if (packet & 0x80) {
            for (std::size_t i = 0; i < wanted; ++i)
                out->insert(out->end(), p, p + pixelBytes);
        } else {
            out->insert(out->end(), p, p + wanted * pixelBytes);
        }
        at += stored;
    }
    return true;
}

// The checks shared by ReadTgaInfo and DecodeTga. They run from header fields to limits to bytes
// present, so nothing is allocated for a size the file cannot back.
bool Read(std::span<const std::uint8_t> b, Header* h, std::string* error) {
    if (!ReadHeader(b, h))
        return Fail(error, "not an image in a supported format (BMP, PNG, TGA, JPEG)");
    if (!SizeAllowed(h->width, h->height, error))
        return false;
    // Least bytes the pixels need: 128 texels a packet at best when run-length coded.
    const std::uint64_t pixels = std::uint64_t(h->width) * h->height;
    // For 256 x 256 at 24 bits, run-length coding needs at least 512 packets of 4 bytes, 2048 in
    // all; raw rows need 196608.
    const std::uint64_t least =
        h->Rle() ? (pixels + 127) / 128 * (1 + h->PixelBytes()) : pixels * h->PixelBytes();
    const std::uint64_t mapBytes = h->hasColourMap ? std::uint64_t(h->mapLength) * h->MapEntryBytes() : 0;
    // Passing this also proves that the id field and colour map lie within the file, which
    // DecodeTga relies on. For run-length data it is only a lower bound, so ReadPixels still
    // checks each packet.
    const std::uint64_t needed = kHeaderSize + h->idLength + mapBytes + least;
    if (b.size() < needed)
        return Fail(error, "the image data is truncated: " + std::to_string(h->width) + " x " +
                               std::to_string(h->height) + " texels need at least " + std::to_string(needed) +
                               " bytes, the file has " + std::to_string(b.size()));
    return true;
}

} // namespace

// Looks at header fields only, so a truncated file can still count as TGA.
bool IsTga(std::span<const std::uint8_t> bytes) {
    Header h;
    return ReadHeader(bytes, &h);
}

// Pixel data is not decoded, so a file accepted here can still fail in DecodeTga on a short packet
// or a bad colour index.
bool ReadTgaInfo(std::span<const std::uint8_t> bytes, Info* out, std::string* error) {
    Header h;
    if (!Read(bytes, &h, error))
        return false;
    *out = {h.width, h.height, HasAlpha(h), D3DXIFF_TGA};
    return true;
}

bool DecodeTga(std::span<const std::uint8_t> b, Image* out, std::string* error) {
    Header h;
    if (!Read(b, &h, error))
        return false;
    const std::size_t mapAt = kHeaderSize + h.idLength;
    const std::size_t mapEntry = h.MapEntryBytes();
    // The map is skipped even when the pixels do not use it.
    const std::size_t pixelsAt = mapAt + (h.hasColourMap ? h.mapLength * mapEntry : 0);
    std::vector<std::uint8_t> stored;
    // Runs before the texels are allocated, so a file that ends early costs no image memory.
    if (!ReadPixels(b, pixelsAt, h, &stored, error))
        return false;

    const bool alpha = HasAlpha(h);
    // Filled locally and moved out at the end, so a bad colour index halfway leaves *out
    // untouched.
    Image image;
    image.width = h.width;
    image.height = h.height;
    image.hasAlpha = alpha;
    image.fileFormat = D3DXIFF_TGA;
    image.texels.resize(std::size_t(h.width) * h.height);
    const std::size_t pixelBytes = h.PixelBytes();
    for (std::uint32_t y = 0; y < h.height; ++y) {
        // y counts rows in file order. Unless the file is top-down its first row is the bottom
        // one: with height 4, y = 0 goes to row 3.
        const std::uint32_t row = h.topDown ? y : h.height - 1 - y;
        for (std::uint32_t x = 0; x < h.width; ++x) {
            const std::uint8_t* p = stored.data() + (std::size_t(y) * h.width + x) * pixelBytes;
            std::uint32_t texel;
            if (h.Kind() == kColourMapped) {
                const std::uint32_t index = pixelBytes == 2 ? p[0] | (p[1] << 8) : p[0];
                // Indices start at mapFirst, not 0: with first 16 and length 16, index 20 is entry
                // 4 and 32 is refused. The first test keeps the unsigned subtraction from
                // wrapping.
                if (index < h.mapFirst || index - h.mapFirst >= h.mapLength)
                    return Fail(error, "colour index " + std::to_string(index) + " at texel (" +
                                           std::to_string(x) + ", " + std::to_string(row) +
                                           ") is outside the colour map (entries " +
                                           std::to_string(h.mapFirst) + " to " +
                                           std::to_string(h.mapFirst + h.mapLength - 1) + ")");
                texel = ToTexel(b.data() + mapAt + (index - h.mapFirst) * mapEntry, h.mapBits, false, alpha);
            } else {
                texel = ToTexel(p, h.pixelBits, h.Kind() == kGrey, alpha);
            }
            // Mirrors the column for right-to-left files; p still follows file order.
            const std::uint32_t column = h.rightToLeft ? h.width - 1 - x : x;
            image.texels[std::size_t(row) * h.width + column] = texel;
        }
    }
    *out = std::move(image);
    return true;
}

} // namespace d3dx::image
