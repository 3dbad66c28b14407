// An offscreen device for drawing tests: a hidden window, the Direct3D
// object and a windowed device of the given type, with the back buffer read
// back as A8R8G8B8 pixels (row 0 on top) and written as PNG for a look.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/os/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace guitest {

struct Image {
    UINT width = 0, height = 0;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB
    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class RenderDevice {
  public:
    // Fails the current test (or skips it when no such device exists here).
    HRESULT Create(D3DDEVTYPE type, UINT width, UINT height) {
        width_ = width;
        height_ = height;
        os::WindowDesc desc;
        desc.title = L"gui render test";
        desc.width = static_cast<int>(width);
        desc.height = static_cast<int>(height);
        desc.hidden = true;
        window_ = os::CreateAppWindow(desc, [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
        if (!window_)
            return E_FAIL;
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d_)
            return E_FAIL;
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window_;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return d3d_->CreateDevice(0, type, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_);
    }
    ~RenderDevice() {
        if (device_) {
            EXPECT_EQ(device_->Release(), 0u) << "something still holds the device";
        }
        if (d3d_)
            d3d_->Release();
        if (window_)
            DestroyWindow(window_);
    }

    IDirect3DDevice9* Device() const { return device_; }

    Image ReadBack() {
        Image image;
        IDirect3DSurface9* back = nullptr;
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
        EXPECT_EQ(device_->CreateOffscreenPlainSurface(width_, height_, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                       &copy, nullptr),
                  S_OK);
        if (back && copy && SUCCEEDED(device_->GetRenderTargetData(back, copy))) {
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
                image.width = width_;
                image.height = height_;
                image.pixels.resize(static_cast<size_t>(width_) * height_);
                for (UINT y = 0; y < height_; ++y) {
                    std::memcpy(&image.pixels[static_cast<size_t>(y) * width_],
                                static_cast<const std::uint8_t*>(locked.pBits) +
                                    static_cast<size_t>(y) * locked.Pitch,
                                width_ * 4);
                }
                copy->UnlockRect();
            }
        }
        if (copy)
            copy->Release();
        if (back)
            back->Release();
        EXPECT_EQ(image.pixels.size(), static_cast<size_t>(width_) * height_) << "back buffer not read";
        return image;
    }

  private:
    UINT width_ = 0, height_ = 0;
    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

// Writes the image as an opaque RGB PNG into the build folder; returns the path.
inline std::string SavePng(const Image& image, const char* name) {
    const char* dir = std::getenv("BF_BINARY_DIR");
    const std::string path = std::string(dir ? dir : ".") + "/" + name;
    std::vector<std::uint8_t> rgb(image.pixels.size() * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        rgb[i * 3 + 0] = static_cast<std::uint8_t>(image.pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<std::uint8_t>(image.pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<std::uint8_t>(image.pixels[i]);
    }
    std::string error;
    EXPECT_TRUE(os::WritePng(path, static_cast<int>(image.width), static_cast<int>(image.height), 3,
                             rgb.data(), static_cast<int>(image.width) * 3, &error))
        << error;
    return path;
}

// Counts the pixels in rect that differ from color (alpha ignored).
inline int CountDifferent(const Image& image, RECT rect, std::uint32_t color) {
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
inline POINT FirstChangedOutside(const Image& image, const std::vector<RECT>& inside, std::uint32_t color) {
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

} // namespace guitest
