// The frame's image operations written out plainly on the CPU: the two halves
// of main.fx's bilateral filter, the full 2D filter they approximate and the
// error figures between two images, texture sampling (point, and linear with
// clamp or wrap addressing, texture coordinate 0 at the left edge of texel 0),
// and rounding to 16-bit floats and to 8-bit channels. Images are compared
// with the shared comparer (support/image.h).
#pragma once

#include "platform/d3d9/formats.h"
#include "support/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace filtertest {

using testsupport::CompareImages;
using testsupport::Image;
using testsupport::ImagePolicy;
using testsupport::Rgba;
using testsupport::SaveTestImage;

// What the program sends to the effect for the two radii, written out again.
struct FilterValues {
    std::array<float, 4> weight;
    std::array<float, 4> bias;
    float coeffL;
};

inline FilterValues ValuesFor(float radiusX, float radiusLum) {
    FilterValues v{};
    for (int i = 0; i < 4; ++i) {
        const double d = 2.0 * i + 1.5;
        v.weight[i] = static_cast<float>(2.0 * std::exp(-d * d / (2.0 * radiusX * radiusX)));
        v.bias[i] = static_cast<float>(d / 512.0);
    }
    v.coeffL = -0.5f / (radiusLum * radiusLum);
    return v;
}

enum class Address { Clamp, Wrap };

inline Rgba Texel(const Image& img, int x, int y, Address a) {
    if (a == Address::Clamp) {
        x = std::clamp(x, 0, img.width - 1);
        y = std::clamp(y, 0, img.height - 1);
    } else {
        x = ((x % img.width) + img.width) % img.width;
        y = ((y % img.height) + img.height) % img.height;
    }
    return img.at(x, y);
}

inline Rgba SampleLinear(const Image& img, float u, float v, Address a) {
    const float px = u * img.width - 0.5f, py = v * img.height - 0.5f;
    const int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
    const float fx = px - x0, fy = py - y0;
    const Rgba t00 = Texel(img, x0, y0, a), t10 = Texel(img, x0 + 1, y0, a);
    const Rgba t01 = Texel(img, x0, y0 + 1, a), t11 = Texel(img, x0 + 1, y0 + 1, a);
    Rgba out{};
    for (int c = 0; c < 4; ++c)
        out[c] = (t00[c] * (1 - fx) + t10[c] * fx) * (1 - fy) + (t01[c] * (1 - fx) + t11[c] * fx) * fy;
    return out;
}

inline Rgba SamplePoint(const Image& img, float u, float v) {
    return Texel(img, static_cast<int>(std::floor(u * img.width)),
                 static_cast<int>(std::floor(v * img.height)), Address::Clamp);
}

inline float Half(float f) {
    return d3d9::HalfToFloat(d3d9::FloatToHalf(f));
}

inline float Luminance(const Rgba& c) {
    return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

// One half of the filter over a 16-bit float image, into a 16-bit float image:
// the centre with weight 1, eight taps at +-bias[i] along the axis (read with
// linear filtering, clamped) weighted by weight[i] * exp(coeff_l * dL^2), normalised.
inline Image BilateralPass(const Image& in, const FilterValues& p, bool horizontal) {
    Image out(in.width, in.height);
    auto rows = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < in.width; ++x) {
                const float u = (x + 0.5f) / in.width, v = (y + 0.5f) / in.height;
                const Rgba c = SampleLinear(in, u, v, Address::Clamp);
                const float lc = Luminance(c);
                Rgba sum = c;
                float total = 1.0f;
                for (int i = 0; i < 4; ++i)
                    for (int side : {-1, 1}) {
                        const float o = side * p.bias[i];
                        const Rgba t = horizontal ? SampleLinear(in, u + o, v, Address::Clamp)
                                                  : SampleLinear(in, u, v + o, Address::Clamp);
                        const float d = Luminance(t) - lc;
                        const float w = p.weight[i] * std::exp(p.coeffL * d * d);
                        for (int k = 0; k < 4; ++k)
                            sum[k] += w * t[k];
                        total += w;
                    }
                for (int k = 0; k < 4; ++k)
                    out.at(x, y)[k] = Half(sum[k] / total);
            }
    };
    // A few threads over bands of rows: the result does not depend on how many.
    const int bands = 4;
    std::vector<std::thread> threads;
    for (int b = 0; b < bands; ++b)
        threads.emplace_back(rows, in.height * b / bands, in.height * (b + 1) / bands);
    for (std::thread& t : threads)
        t.join();
    return out;
}

// Runs rows(y0, y1) over a few bands of rows on threads: the result does not
// depend on how many.
inline void OverRowBands(int height, const std::function<void(int, int)>& rows) {
    const int bands = 4;
    std::vector<std::thread> threads;
    for (int b = 0; b < bands; ++b)
        threads.emplace_back(rows, height * b / bands, height * (b + 1) / bands);
    for (std::thread& t : threads)
        t.join();
}

// The spatial weight of texel k away from the centre along one axis that the
// separable passes give it: each tap at 2i + 1.5 texels averages texels
// 2i + 1 and 2i + 2, so s(0) = 1 and s(k) = weight[(|k| - 1) / 2] / 2.
inline float SeparableTexelWeight(const FilterValues& p, int k) {
    k = std::abs(k);
    return k == 0 ? 1.0f : 0.5f * p.weight[(k - 1) / 2];
}

// The full 2D bilateral filter that the two passes approximate: every texel
// of the 17 x 17 window (clamped at the border) weighted by
// s(dx) s(dy) exp(coeff_l (L(p) - L(c))^2), normalised; RGB filtered, alpha 1,
// into 16-bit floats.
inline Image Bilateral2D(const Image& in, const FilterValues& p) {
    Image out(in.width, in.height);
    OverRowBands(in.height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < in.width; ++x) {
                const float lc = Luminance(in.at(x, y));
                double sum[3] = {0, 0, 0}, total = 0;
                for (int dy = -8; dy <= 8; ++dy)
                    for (int dx = -8; dx <= 8; ++dx) {
                        const Rgba t = Texel(in, x + dx, y + dy, Address::Clamp);
                        const float d = Luminance(t) - lc;
                        const double w = SeparableTexelWeight(p, dx) * SeparableTexelWeight(p, dy) *
                                         std::exp(p.coeffL * d * d);
                        for (int k = 0; k < 3; ++k)
                            sum[k] += w * t[k];
                        total += w;
                    }
                out.at(x, y) = {Half(static_cast<float>(sum[0] / total)),
                                Half(static_cast<float>(sum[1] / total)),
                                Half(static_cast<float>(sum[2] / total)), 1.0f};
            }
    });
    return out;
}

// PSNR (dB, over r, g and b, peak 1) and the largest difference of one channel.
struct ErrorFigures {
    double psnr;
    float largest;
};
inline ErrorFigures CompareFigures(const Image& a, const Image& b) {
    double squares = 0;
    float largest = 0;
    for (size_t i = 0; i < a.texels.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const float d = a.texels[i][k] - b.texels[i][k];
            squares += static_cast<double>(d) * d;
            largest = std::max(largest, std::fabs(d));
        }
    const double mse = squares / (3.0 * a.texels.size());
    return {mse > 0 ? 10.0 * std::log10(1.0 / mse) : INFINITY, largest};
}

// A colour as an 8-bit UNORM channel would hold it.
inline Rgba To8Bit(Rgba c) {
    for (float& f : c)
        f = std::round(std::clamp(f, 0.0f, 1.0f) * 255.0f) / 255.0f;
    return c;
}

} // namespace filtertest
