// Image files made in memory for the texture tests.
#include "image_files.h"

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

#include <unistd.h>

namespace d3dx_test {
namespace {

void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

void Append(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    auto* p = static_cast<std::uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

void PutRow(Bytes& b, const BmpLayout& s, int row) {
    std::size_t start = b.size();
    const std::uint32_t* t = s.texels.data() + std::size_t(row) * s.width;
    if (s.bitsPerPixel <= 8) {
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
    while ((b.size() - start) % 4)
        b.push_back(0);
}

} // namespace

Bytes MakeBmp(const BmpLayout& s) {
    Bytes pixels;
    for (int i = 0; i < s.height; ++i)
        PutRow(pixels, s, s.topDown ? i : s.height - 1 - i);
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
    stbi_write_tga_with_rle = rle ? 1 : 0;
    stbi_write_tga_to_func(&Append, &out, width, height, channels, pixels.data());
    return out;
}

Bytes EncodeJpeg(int width, int height, int channels, const std::vector<std::uint8_t>& pixels) {
    Bytes out;
    stbi_write_jpg_to_func(&Append, &out, width, height, channels, pixels.data(), 95);
    return out;
}

std::string WriteTempFile(const std::string& name, const Bytes& bytes) {
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("d3dx_tex_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

} // namespace d3dx_test
