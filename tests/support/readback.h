// A device's back buffer read into memory: packed 0xAARRGGBB texels (row 0 on
// top), the form the drawing tests count and inspect, and its conversion to
// the shared image type for comparisons.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "support/image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

struct PackedImage {
    UINT width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB
    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    std::uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The back buffer of any device with a 32-bit back buffer, through a
// system-memory copy; an empty image (and a test failure) when it cannot be read.
inline PackedImage ReadBackBuffer(IDirect3DDevice9* device) {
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
                            static_cast<const std::uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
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

inline Image ToImage(const PackedImage& image) {
    Image out(static_cast<int>(image.width), static_cast<int>(image.height));
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint32_t p = image.pixels[i];
        out.texels[i] = {((p >> 16) & 0xFF) / 255.0f, ((p >> 8) & 0xFF) / 255.0f, (p & 0xFF) / 255.0f,
                         (p >> 24) / 255.0f};
    }
    return out;
}

} // namespace testsupport
