// One image decoder under fuzzing: the decoder must either refuse with a
// reason and leave its output alone, or return exactly width x height
// texels agreeing with what its header reading says. A small accepted image
// decoded fitted to a smaller size must equal the full decode resized; it
// then goes the whole way into a texture with a mip chain on the reference
// device, as the program's texture loads do.
#pragma once

#include "fuzz_device.h"
#include "platform/d3dx/d3dx9tex.h"
#include "platform/d3dx/texture/image.h"

#include <cstdint>
#include <span>
#include <string>

namespace fuzz {

using DecodeFn = bool (*)(std::span<const std::uint8_t>, d3dx::image::Image*, std::string*);
using InfoFn = bool (*)(std::span<const std::uint8_t>, d3dx::image::Info*, std::string*);

inline int RunImageDecoder(const std::uint8_t* data, std::size_t size, DecodeFn decode, InfoFn info) {
    const std::span<const std::uint8_t> bytes(data, size);
    d3dx::image::Image image;
    image.width = 77;
    std::string error;
    if (!decode(bytes, &image, &error)) {
        if (error.empty())
            Broken("the decoder refused a file without saying why");
        if (image.width != 77 || !image.texels.empty())
            Broken("a refused file changed the output image");
        return 0;
    }
    if (image.texels.size() != std::size_t(image.width) * image.height || image.width == 0 ||
        image.height == 0)
        Broken("the texel count does not match the size");
    d3dx::image::Info header;
    std::string infoError;
    if (info &&
        (!info(bytes, &header, &infoError) || header.width != image.width || header.height != image.height))
        Broken("the header reading disagrees with the decode");

    // The loader picks its decoder by the file's first bytes, which may name
    // another format than the one under test.
    d3dx::image::Image chosen;
    if (std::size_t(image.width) * image.height > 256 * 256 || !d3dx::image::Decode(bytes, &chosen, &error))
        return 0;
    // Fitted while decoding, box-averaged and nearest: the texels Resize
    // makes from the whole image.
    for (const bool point : {false, true}) {
        const d3dx::image::Fit fit{(chosen.width + 1) / 2, (chosen.height + 2) / 3, point};
        d3dx::image::Image fitted;
        if (!d3dx::image::Decode(bytes, &fitted, &error, &fit))
            Broken("a fitted decode refused a file the whole decode takes");
        const d3dx::image::Image resized = d3dx::image::Resize(chosen, fit.width, fit.height, point);
        if (fitted.width != fit.width || fitted.height != fit.height || fitted.texels != resized.texels ||
            fitted.fileWidth != chosen.width || fitted.fileHeight != chosen.height)
            Broken("a fitted decode differs from the whole image resized");
    }
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(D3DXCreateTextureFromFileInMemory(RefDevice(), data, UINT(size), &texture)) || !texture)
        Broken("the texture loader refused a file its decoder takes");
    texture->Release();
    return 0;
}

} // namespace fuzz
