// An offscreen device for drawing tests: a hidden window, the Direct3D
// object and a windowed device of the given type, with the back buffer read
// back as A8R8G8B8 pixels (row 0 on top), written as PNG for a look and
// compared with an expected image.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "support/device.h"
#include "support/readback.h"
#include "platform/os/win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace guitest {

using Image = testsupport::PackedImage;
using testsupport::ReadBackBuffer;

class RenderDevice {
  public:
    // The device's creation result (D3DERR_NOTAVAILABLE where the type is not offered).
    HRESULT Create(D3DDEVTYPE type, UINT width, UINT height) {
        width_ = width;
        height_ = height;
        return parts_.OpenDevice(
            testsupport::DeviceOptions::LikeTheFramework(type, width, height, L"gui render test"));
    }

    IDirect3DDevice9* Device() const { return parts_.device; }

    Image ReadBack() {
        Image image = ReadBackBuffer(parts_.device);
        EXPECT_EQ(image.pixels.size(), static_cast<size_t>(width_) * height_) << "back buffer not read";
        return image;
    }

  private:
    UINT width_ = 0, height_ = 0;
    testsupport::OffscreenDevice parts_;
};

inline testsupport::Image ToShared(const Image& image) {
    return testsupport::ToImage(image);
}

// Writes the image as PNG into the running test's output folder (under
// build/test-output/); returns the path.
inline std::string SavePng(const Image& image, const std::string& name) {
    testsupport::Image opaque = ToShared(image);
    for (auto& t : opaque.texels)
        t[3] = 1.0f;
    const std::string path = testsupport::TestOutputDir() + "/" + name;
    std::string error;
    EXPECT_TRUE(testsupport::SavePng(opaque, path, &error)) << error;
    return path;
}

// The red, green and blue channels of every pixel may differ by at most
// `tolerance` levels of 255, at the same place, with no outliers (the shared
// comparer: on a difference it names the worst pixels and writes the
// expected, actual and difference images).
inline ::testing::AssertionResult ImagesMatch(const Image& actual, const Image& expected, int tolerance,
                                              const std::string& name) {
    testsupport::ImagePolicy policy;
    policy.tolerance = static_cast<float>(tolerance) / 255.0f + 1e-6f;
    policy.compareAlpha = false;
    return testsupport::CompareImages(ToShared(actual), ToShared(expected), policy, name);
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
