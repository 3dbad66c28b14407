// The text chunks of a PNG file as libpng reads them (key, value, in file
// order), so tests check what a writer put there with a reader of its own.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

using PngTextList = std::vector<std::pair<std::string, std::string>>;

// Empty with `error` set when the file cannot be read as PNG.
inline PngTextList ReadPngText(const std::string& path, std::string* error = nullptr) {
    PngTextList out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (error)
            *error = "cannot open " + path;
        return out;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        if (error)
            *error = "libpng cannot read " + path;
        png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
        std::fclose(f);
        return {};
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_textp text = nullptr;
    int n = 0;
    png_get_text(png, info, &text, &n);
    for (int i = 0; i < n; ++i)
        out.emplace_back(text[i].key, std::string(text[i].text, text[i].text_length));
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return out;
}

} // namespace testsupport
