// Surfaces of a device read into memory. ReadSurface and ReadBackBuffer give
// the shared float image (any render-target format, through a system-memory
// copy of the surface's size and format). ReadPackedBackBuffer gives a 32-bit
// back buffer as packed 0xAARRGGBB texels (row 0 on top), the form the
// drawing tests count and inspect; ToImage turns those into the float image,
// which is how CompareImages and SaveTestImage take them. CountDifferent and
// FirstChangedOutside look for pixels that differ from a colour.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/formats.h"
#include "support/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

// A D3DCOLOR (0xAARRGGBB) as RGBA floats.
inline Rgba FromColor(D3DCOLOR c) {
    return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
            ((c >> 24) & 0xFF) / 255.0f};
}

// Texels of `format` at `row` as RGBA floats (one-channel formats read (r, 0, 0, 1)).
inline void DecodeRow(D3DFORMAT format, const std::uint8_t* row, int width, Rgba* out) {
    for (int x = 0; x < width; ++x) {
        Rgba& t = out[x];
        switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: {
            const std::uint8_t* p = row + 4 * x;
            t = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f,
                 format == D3DFMT_X8R8G8B8 ? 1.0f : p[3] / 255.0f};
            break;
        }
        case D3DFMT_A16B16G16R16F:
            for (int c = 0; c < 4; ++c) {
                std::uint16_t h;
                std::memcpy(&h, row + 8 * x + 2 * c, 2);
                t[c] = d3d9::HalfToFloat(h);
            }
            break;
        case D3DFMT_A32B32G32R32F:
            std::memcpy(t.data(), row + 16 * x, 16);
            break;
        case D3DFMT_R16F: {
            std::uint16_t h;
            std::memcpy(&h, row + 2 * x, 2);
            t = {d3d9::HalfToFloat(h), 0, 0, 1};
            break;
        }
        case D3DFMT_R32F: {
            float f;
            std::memcpy(&f, row + 4 * x, 4);
            t = {f, 0, 0, 1};
            break;
        }
        default:
            t = {0, 0, 0, 0};
            break;
        }
    }
}

// A render target (or the back buffer) read back through a system-memory
// surface of its size and format; a failed step fails the test.
inline Image ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    Image image(static_cast<int>(desc.Width), static_cast<int>(desc.Height));
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                   &copy, nullptr))) {
        ADD_FAILURE() << "CreateOffscreenPlainSurface: " << d3d9::LastErrorText(device);
        return image;
    }
    if (FAILED(device->GetRenderTargetData(surface, copy))) {
        ADD_FAILURE() << "GetRenderTargetData: " << d3d9::LastErrorText(device);
    } else {
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (int y = 0; y < image.height; ++y)
            DecodeRow(desc.Format, static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch,
                      image.width, &image.at(0, y));
        copy->UnlockRect();
    }
    copy->Release();
    return image;
}

// The back buffer, read as ReadSurface reads a render target.
inline Image ReadBackBuffer(IDirect3DDevice9* device) {
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    if (!back)
        return {};
    Image image = ReadSurface(device, back);
    back->Release();
    return image;
}

struct PackedImage {
    UINT width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB
    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    std::uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The back buffer of any device with a 32-bit back buffer, through a
// system-memory copy; an empty image (and a test failure) when it cannot be read.
inline PackedImage ReadPackedBackBuffer(IDirect3DDevice9* device) {
    PackedImage image;
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    if (back)
        back->GetDesc(&desc);
    const bool fourBytes = desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_A8R8G8B8;
    EXPECT_TRUE(fourBytes) << "back buffer format " << desc.Format << " is not read here";
    if (back && fourBytes &&
        SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                      &copy, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(back, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            image.width = desc.Width;
            image.height = desc.Height;
            image.pixels.resize(static_cast<size_t>(desc.Width) * desc.Height);
            for (UINT y = 0; y < desc.Height; ++y) {
                std::memcpy(&image.pixels[static_cast<size_t>(y) * desc.Width],
                            static_cast<const std::uint8_t*>(locked.pBits) +
                                static_cast<size_t>(y) * locked.Pitch,
                            desc.Width * 4);
            }
            copy->UnlockRect();
        }
    }
    if (copy)
        copy->Release();
    if (back)
        back->Release();
    EXPECT_FALSE(image.pixels.empty()) << "back buffer not read";
    return image;
}

// Packed texels as the float image, alpha from the top byte.
inline Image ToImage(const PackedImage& image) {
    Image out(static_cast<int>(image.width), static_cast<int>(image.height));
    for (size_t i = 0; i < image.pixels.size(); ++i)
        out.texels[i] = FromColor(image.pixels[i]);
    return out;
}

// Packed images compared as the float images ToImage makes of them.
inline ::testing::AssertionResult CompareImages(const PackedImage& actual, const PackedImage& expected,
                                                const ImagePolicy& policy, const std::string& name) {
    return CompareImages(ToImage(actual), ToImage(expected), policy, name);
}

// A packed back buffer written for a look as SaveTestImage writes an image,
// opaque: the top byte of an X8R8G8B8 back buffer holds no alpha.
inline std::string SaveTestImage(const PackedImage& image, const std::string& fileName) {
    Image opaque = ToImage(image);
    for (Rgba& t : opaque.texels)
        t[3] = 1.0f;
    return SaveTestImage(opaque, fileName);
}

// Counts the pixels in rect that differ from color (alpha ignored).
inline int CountDifferent(const PackedImage& image, RECT rect, std::uint32_t color) {
    int n = 0;
    for (LONG y = std::max<LONG>(rect.top, 0); y < std::min<LONG>(rect.bottom, image.height); ++y) {
        for (LONG x = std::max<LONG>(rect.left, 0); x < std::min<LONG>(rect.right, image.width); ++x) {
            if ((image.At(x, y) & 0xFFFFFF) != (color & 0xFFFFFF))
                ++n;
        }
    }
    return n;
}

// The first pixel outside every rectangle of `inside` that differs from color,
// or (-1, -1).
inline POINT FirstChangedOutside(const PackedImage& image, const std::vector<RECT>& inside,
                                 std::uint32_t color) {
    for (UINT y = 0; y < image.height; ++y) {
        for (UINT x = 0; x < image.width; ++x) {
            bool in = false;
            for (const RECT& r : inside) {
                in = in || (LONG(x) >= r.left && LONG(x) < r.right && LONG(y) >= r.top && LONG(y) < r.bottom);
            }
            if (!in && (image.At(x, y) & 0xFFFFFF) != (color & 0xFFFFFF))
                return POINT{LONG(x), LONG(y)};
        }
    }
    return POINT{-1, -1};
}

} // namespace testsupport
