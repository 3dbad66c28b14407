// Mip levels and resizing on the CPU: 2 x 2 box filter for each level,
// box averaging or bilinear filtering for arbitrary sizes.
#include "platform/d3dx/texture/image.h"

#include <algorithm>
#include <cmath>

namespace d3dx::image {
namespace {

// The byte of a texel at bit position shift, as 0 to 255; shift is 0, 8, 16 or 24.
std::uint32_t Channel(std::uint32_t texel, int shift) {
    return (texel >> shift) & 0xFF;
}

// Rounded mean of n texels, channel by channel.
std::uint32_t Mean(const std::uint32_t* texels, int n) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        std::uint32_t sum = 0;
        for (int i = 0; i < n; ++i)
            sum += Channel(texels[i], shift);
        // Adding n / 2 before dividing rounds to nearest with halves going up: 1 and 2 give (3 +
        // 1) / 2 = 2, where plain division would give 1.
        out |= ((sum + n / 2) / n) << shift;
    }
    return out;
}

// Blends each channel separately from a (t = 0) to b (t = 1). The channels are converted to float
// before subtracting, because the unsigned difference would wrap whenever b is darker than a.
std::uint32_t Lerp(std::uint32_t a, std::uint32_t b, float t) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float v = Channel(a, shift) + (float(Channel(b, shift)) - float(Channel(a, shift))) * t;
        out |= std::uint32_t(std::clamp(std::lround(v), 0L, 255L)) << shift;
    }
    return out;
}

Image EmptyLike(const Image& src, UINT width, UINT height) {
    Image dst;
    dst.width = width;
    dst.height = height;
    dst.hasAlpha = src.hasAlpha;
    dst.fileFormat = src.fileFormat;
    dst.texels.resize(std::size_t(width) * height);
    return dst;
}

// Row-major lookup without a bounds check, so callers must pass x < width and y < height.
std::uint32_t At(const Image& img, UINT x, UINT y) {
    return img.texels[std::size_t(y) * img.width + x];
}

// Mean of the source texels whose centres fall in the destination texel.
std::uint32_t BoxSample(const Image& src, UINT x, UINT y, UINT width, UINT height) {
    // The products are 64-bit so that they cannot overflow. Neighbouring destination texels share
    // a boundary, so when shrinking every source texel is counted exactly once: 5 columns to 2
    // gives columns 0 to 1 and 2 to 4.
    UINT x0 = UINT(std::uint64_t(x) * src.width / width), x1 = UINT(std::uint64_t(x + 1) * src.width / width);
    UINT y0 = UINT(std::uint64_t(y) * src.height / height),
         y1 = UINT(std::uint64_t(y + 1) * src.height / height);
    // Keeps at least one texel in each range, so n below is never zero.
    x1 = std::max(x1, x0 + 1);
    y1 = std::max(y1, y0 + 1);
    std::uint64_t sum[4] = {};
    for (UINT sy = y0; sy < y1; ++sy)
        for (UINT sx = x0; sx < x1; ++sx)
            for (int c = 0; c < 4; ++c)
                sum[c] += Channel(At(src, sx, sy), c * 8);
    std::uint64_t n = std::uint64_t(x1 - x0) * (y1 - y0);
    std::uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
        out |= std::uint32_t((sum[c] + n / 2) / n) << (c * 8);
    return out;
}

std::uint32_t BilinearSample(const Image& src, UINT x, UINT y, UINT width, UINT height) {
    // Maps the centre of the destination texel into source coordinates, where texel centres lie at
    // whole numbers. Going from 2 columns to 4, x = 1 gives 1.5 * 2 / 4 - 0.5 = 0.25, a quarter of
    // the way from column 0 to column 1. At the borders x = 0 gives -0.25 and is clamped to 0,
    // which repeats the edge texel.
    float fx = std::clamp((x + 0.5f) * src.width / width - 0.5f, 0.0f, float(src.width - 1));
    float fy = std::clamp((y + 0.5f) * src.height / height - 0.5f, 0.0f, float(src.height - 1));
    UINT x0 = UINT(fx), y0 = UINT(fy);
    // On the last column or row the second neighbour is the texel itself, which keeps the read
    // inside the image.
    UINT x1 = std::min(x0 + 1, src.width - 1), y1 = std::min(y0 + 1, src.height - 1);
    std::uint32_t top = Lerp(At(src, x0, y0), At(src, x1, y0), fx - x0);
    std::uint32_t bottom = Lerp(At(src, x0, y1), At(src, x1, y1), fx - x0);
    return Lerp(top, bottom, fy - y0);
}

} // namespace

// Counts the levels down to 1 x 1, following the longer side: 256 x 64 gives 9, and 5 x 3 gives 3
// (sizes 5, 2, 1).
UINT FullChainLevels(UINT width, UINT height) {
    UINT size = std::max(width, height), levels = 1;
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

// Each side is halved rounding down but never below 1, so 8 x 1 becomes 4 x 1. A side that is
// already 1 is stepped by 1, and the mean is then taken over two texels instead of four.
Image HalveBox(const Image& src) {
    UINT width = std::max(1u, src.width / 2), height = std::max(1u, src.height / 2);
    Image dst = EmptyLike(src, width, height);
    UINT stepX = src.width > 1 ? 2 : 1, stepY = src.height > 1 ? 2 : 1;
    if (stepX == 2 && stepY == 2) {
        // 2 x 2 blocks, two channels at a time in 16-bit lanes (four sums of
        // at most 255 fit): the same rounded means as Mean's.
        constexpr std::uint32_t kLanes = 0x00FF00FFu;
        for (UINT y = 0; y < height; ++y) {
            const std::uint32_t* top = src.texels.data() + std::size_t(2 * y) * src.width;
            const std::uint32_t* bottom = top + src.width;
            std::uint32_t* out = dst.texels.data() + std::size_t(y) * width;
            for (UINT x = 0; x < width; ++x) {
                const std::uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x],
                                    d = bottom[2 * x + 1];
                // Adding 2 to each lane rounds as Mean does: channel values 1, 2, 2, 2 give (7 +
                // 2) >> 2 = 2. A lane reaches at most 4 * 255 + 2 = 1022, so nothing carries into
                // its neighbour.
                const std::uint32_t even =
                    (a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes) + 0x00020002u;
                const std::uint32_t odd = ((a >> 8) & kLanes) + ((b >> 8) & kLanes) + ((c >> 8) & kLanes) +
                                          ((d >> 8) & kLanes) + 0x00020002u;
                // The shift moves the low two bits of the upper lane into the top of the lower
                // one; the mask removes them.
                out[x] = ((even >> 2) & kLanes) | (((odd >> 2) & kLanes) << 8);
            }
        }
        return dst;
    }
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            std::uint32_t block[4];
            int n = 0;
            for (UINT dy = 0; dy < stepY; ++dy)
                for (UINT dx = 0; dx < stepX; ++dx)
                    block[n++] = At(src, x * stepX + dx, y * stepY + dy);
            dst.texels[std::size_t(y) * width + x] = Mean(block, n);
        }
    }
    return dst;
}

Image Resize(const Image& src, UINT width, UINT height, bool point) {
    if (width == src.width && height == src.height)
        return src;
    Image dst = EmptyLike(src, width, height);
    // Box averaging is used only when neither side grows. If one side grows while the other
    // shrinks, both are filtered bilinearly.
    bool shrinking = width <= src.width && height <= src.height;
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            std::uint32_t t;
            if (point)
                t = At(src, UINT(std::uint64_t(x) * src.width / width),
                       UINT(std::uint64_t(y) * src.height / height));
            else if (shrinking)
                t = BoxSample(src, x, y, width, height);
            else
                t = BilinearSample(src, x, y, width, height);
            dst.texels[std::size_t(y) * width + x] = t;
        }
    }
    return dst;
}

} // namespace d3dx::image
