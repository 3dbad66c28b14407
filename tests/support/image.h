// The test suite's one image type and one comparer. An image is RGBA in
// floats (0..1 for 8-bit sources), row 0 on top. A comparison states its
// policy (per-channel tolerance, a position allowance for triangle edges, a
// cap on outlier pixels, regions left out) and, when it fails, prints the
// worst pixels and writes the expected, actual and difference images under
// <build>/test-output/<suite>/<test>/.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

using Rgba = std::array<float, 4>;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba> texels; // row 0 on top

    Image() = default;
    Image(int w, int h, Rgba fill = {0, 0, 0, 0})
        : width(w), height(h), texels(static_cast<size_t>(w) * h, fill) {}
    Rgba& at(int x, int y) { return texels[static_cast<size_t>(y) * width + x]; }
    const Rgba& at(int x, int y) const { return texels[static_cast<size_t>(y) * width + x]; }

    // 8-bit rows (RGB or RGBA, tightly packed) as an image; alpha 1 for RGB.
    static Image FromBytes(int w, int h, int channels, const std::uint8_t* bytes);
};

// An area of an image the comparison leaves out: [left, right) x [top, bottom).
struct Region {
    int left, top, right, bottom;
};

struct ImagePolicy {
    float tolerance = 0.0f;       // largest absolute difference per channel
    int neighbourhood = 0;        // a pixel also passes if one this many pixels away matches
    double maxOutlierShare = 0.0; // share of the compared pixels that may miss even that
    bool compareAlpha = true;
    std::vector<Region> ignore;
    std::function<bool(int x, int y)> selects; // when set, only these pixels are compared
    long maxOutliers = 0;                      // a number of pixels that may miss, besides the share

    // Every channel, alpha too, within `tolerance` at the same place; no outliers.
    static ImagePolicy Within(float tolerance) {
        ImagePolicy p;
        p.tolerance = tolerance;
        return p;
    }
    // Red, green and blue within `tolerance` at the same place (alpha left
    // out); at most `outliers` pixels may miss.
    static ImagePolicy Rgb(float tolerance, long outliers = 0) {
        ImagePolicy p;
        p.tolerance = tolerance;
        p.compareAlpha = false;
        p.maxOutliers = outliers;
        return p;
    }
    // 8-bit colour: red, green and blue within `levels` of 255 at the same
    // place (alpha left out), no outliers.
    static ImagePolicy RgbLevels(int levels) { return Rgb(static_cast<float>(levels) / 255.0f + 1e-6f); }
    // 8-bit frames: 3/255, one pixel of position allowance, at most 0.1% outliers.
    static ImagePolicy Frame8Bit() {
        ImagePolicy p;
        p.tolerance = 3.0f / 255.0f;
        p.neighbourhood = 1;
        p.maxOutlierShare = 0.001;
        p.compareAlpha = false;
        return p;
    }
};

// Success, or what differs; on failure the three images are written as
// <name>-expected.png, <name>-actual.png and <name>-difference.png in
// TestOutputDir() and their folder is named in the message.
::testing::AssertionResult CompareImages(const Image& actual, const Image& expected,
                                         const ImagePolicy& policy, const std::string& name);

// <build>/test-output/<suite>/<test> for the running test (made on demand).
std::string TestOutputDir();

// Writes the image as TestOutputDir()/<fileName> (a PNG, for a look at what
// the test drew) and returns the path; a write that fails fails the test.
std::string SaveTestImage(const Image& image, const std::string& fileName);

// Writes the image as an 8-bit RGBA PNG; false with `error` set on failure.
bool SavePng(const Image& image, const std::string& path, std::string* error = nullptr);
// Reads a PNG (any channel count); an empty image when it cannot be read.
Image LoadPng(const std::string& path);

} // namespace testsupport
