// Image files made in memory for the texture tests.
#include "image_files.h"

#include "support/temp_folder.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <jpeglib.h>

namespace d3dx_test {
namespace {

// Writes the low 16 bits of v, low byte first, and drops the rest: 0x1234 becomes 34 12. Callers
// may therefore pass a wider value, as PutRow does with a whole texel.
void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
// Low half first, so the four bytes come out little-endian: 0x11223344 becomes 44 33 22 11.
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Output callback for the stb writers. They may deliver one image in several pieces, so each piece
// goes on the end; context must be the Bytes being built.
void Append(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    auto* p = static_cast<std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

// Appends one stored row. texels is indexed row by row with no bounds check, so it must hold width
// * height entries.
void PutRow(Bytes& b, const BmpLayout& s, int row) {
    std::size_t start = b.size();
    const std::uint32_t* t = s.texels.data() + std::size_t(row) * s.width;
    if (s.bitsPerPixel <= 8) {
        // Packed pixels fill a byte from the top bits down: at 4 bits the shifts are 4 then 0, so
        // texels 0xA, 0x5 give 0xA5. Values must fit the depth, since nothing masks them and extra
        // bits would spill into the neighbour.
        int perByte = 8 / s.bitsPerPixel;
        for (int x = 0; x < s.width; x += perByte) {
            std::uint8_t byte = 0;
            for (int i = 0; i < perByte && x + i < s.width; ++i)
                byte |= std::uint8_t(t[x + i] << (8 - s.bitsPerPixel * (i + 1)));
            b.push_back(byte);
        }
    } else {
        for (int x = 0; x < s.width; ++x) {
            if (s.bitsPerPixel == 16)
                Put16(b, t[x]);
            else if (s.bitsPerPixel == 24) {
                b.push_back(t[x] & 0xFF);
                b.push_back((t[x] >> 8) & 0xFF);
                b.push_back((t[x] >> 16) & 0xFF);
            } else
                Put32(b, t[x]);
        }
    }
    // BMP rows take a multiple of four bytes. Three 24-bit pixels make 9 bytes, so 3 zeros follow.
    while ((b.size() - start) % 4)
        b.push_back(0);
}

} // namespace

Bytes MakeBmp(const BmpLayout& s) {
    Bytes pixels;
    // Rows go bottom first unless topDown is set: with height 3 the order is 2, 1, 0. The sign of
    // the height field below must agree with this order.
    for (int i = 0; i < s.height; ++i)
        PutRow(pixels, s, s.topDown ? i : s.height - 1 - i);
    // File header, info header, then four bytes per mask and palette entry; a two-colour palette
    // without masks gives 62. This is also the offset of the pixels, so it must match what is
    // written before them.
    std::uint32_t headerBytes = 14 + 40 + 4 * std::uint32_t(s.masks.size() + s.palette.size());
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    Put32(b, headerBytes + std::uint32_t(pixels.size()));
    Put32(b, 0);
    Put32(b, headerBytes);
    Put32(b, 40);
    Put32(b, std::uint32_t(s.width));
    Put32(b, std::uint32_t(s.topDown ? -s.height : s.height));
    Put16(b, 1);
    Put16(b, std::uint32_t(s.bitsPerPixel));
    Put32(b, s.compression);
    Put32(b, std::uint32_t(pixels.size()));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, std::uint32_t(s.palette.size()));
    Put32(b, 0);
    for (std::uint32_t m : s.masks)
        Put32(b, m);
    // Stored as blue, green, red and a zero byte; the mask clears whatever the top byte of the
    // entry held.
    for (std::uint32_t c : s.palette)
        Put32(b, c & 0xFFFFFF);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

Bytes EncodePng(int width, int height, int channels, const std::vector<std::uint8_t>& pixels) {
    Bytes out;
    stbi_write_png_to_func(&Append, &out, width, height, channels, pixels.data(), width * channels);
    return out;
}

Bytes EncodeTga(int width, int height, int channels, const std::vector<std::uint8_t>& pixels, bool rle) {
    Bytes out;
    // This is a global of the stb writer, so it is set on every call to keep one call's choice
    // from carrying over to the next.
    stbi_write_tga_with_rle = rle ? 1 : 0;
    stbi_write_tga_to_func(&Append, &out, width, height, channels, pixels.data());
    return out;
}

Bytes EncodeJpeg(int width, int height, int channels, const std::vector<std::uint8_t>& pixels) {
    Bytes out;
    stbi_write_jpg_to_func(&Append, &out, width, height, channels, pixels.data(), 95);
    return out;
}

// A non-empty scans list wins over progressive; with neither, libjpeg writes its default
// sequential file. Samples are tightly packed rows, top row first.
Bytes EncodeJpegWith(int width, int height, int components, const std::vector<std::uint8_t>& samples,
                     bool progressive, const std::vector<JpegScan>& scans) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    // Encoding our own fixed fixtures cannot fail short of a broken script,
    // which is a bug in the test: end the test program loudly.
    errors.error_exit = [](j_common_ptr c) {
        char message[JMSG_LENGTH_MAX];
        c->err->format_message(c, message);
        std::fprintf(stderr, "EncodeJpegWith: %s\n", message);
        std::abort();
    };
    jpeg_create_compress(&info);
    // A null buffer and zero size make jpeg_mem_dest allocate the output itself, and it stays ours
    // to free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // Needs in_color_space already set, and must come before the quality and sampling changes,
    // which it would otherwise reset.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    // Full-resolution chroma: flat 8 x 8 blocks then decode almost exactly.
    for (int c = 0; c < components; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    // Lives outside the branch because info keeps a bare pointer to its data until compression
    // ends. That pointer is taken only after the loop, as push_back can move the elements.
    std::vector<jpeg_scan_info> script;
    if (!scans.empty()) {
        for (const JpegScan& s : scans) {
            jpeg_scan_info si{};
            // A negative component puts all components in one interleaved scan; otherwise the scan
            // carries just the one indexed.
            if (s.component < 0) {
                si.comps_in_scan = components;
                for (int c = 0; c < components; ++c)
                    si.component_index[c] = c;
            } else {
                si.comps_in_scan = 1;
                si.component_index[0] = s.component;
            }
            si.Ss = s.ss, si.Se = s.se, si.Ah = s.ah, si.Al = s.al;
            script.push_back(si);
        }
        info.scan_info = script.data();
        info.num_scans = int(script.size());
    } else if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the next
    // row.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(samples.data() + std::size_t(info.next_scanline) * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing flushes the last bytes and settles buffer and size, so the copy has to come after
    // it.
    jpeg_finish_compress(&info);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    // Destroying the compressor does not release the memory destination's buffer.
    std::free(buffer);
    return out;
}

// Header fields are written as given, without checking them against each other or the pixel data.
// The id length is a single byte, so an id can have at most 255 bytes.
Bytes MakeTga(const TgaLayout& t) {
    Bytes b;
    b.push_back(std::uint8_t(t.id.size()));
    b.push_back(t.map.empty() ? 0 : 1);
    b.push_back(std::uint8_t(t.type));
    // Rounds up to whole bytes: 15 bits take 2. The map is held as raw bytes, so 512 bytes of
    // 16-bit entries are recorded as 256. mapBits must not be zero when there is a map, as this is
    // the divisor.
    const int entryBytes = (t.mapBits + 7) / 8;
    Put16(b, std::uint32_t(t.mapFirst));
    Put16(b, t.map.empty() ? 0 : std::uint32_t(t.map.size() / entryBytes));
    b.push_back(t.map.empty() ? 0 : std::uint8_t(t.mapBits));
    Put16(b, 0); // origin
    Put16(b, 0);
    Put16(b, std::uint32_t(t.width));
    Put16(b, std::uint32_t(t.height));
    b.push_back(std::uint8_t(t.pixelBits));
    b.push_back(std::uint8_t(t.descriptor));
    b.insert(b.end(), t.id.begin(), t.id.end());
    b.insert(b.end(), t.map.begin(), t.map.end());
    b.insert(b.end(), t.pixels.begin(), t.pixels.end());
    return b;
}

// All calls share one folder, created on the first call, so reusing a name overwrites the earlier
// file.
std::string WriteTempFile(const std::string& name, const Bytes& bytes) {
    static const testsupport::TempFolder dir; // removed when the test program ends
    std::filesystem::path path = std::filesystem::path(dir.path()) / name;
    // The stream is a temporary, closed at the end of this statement, so the data is flushed
    // before the path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

} // namespace d3dx_test
