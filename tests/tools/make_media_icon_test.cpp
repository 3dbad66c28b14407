// The program's icon: shape and transparency at every installed size, grain
// only left of the divider, and the PNG it is written as.
#include "tools/make-media/bmp.h"
#include "tools/make-media/icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

const std::uint8_t* At(const media::RgbaImage& img, int x, int y) {
    return &img.rgba[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4];
}

// Sum of the horizontal steps of the green channel along row y, x in [x0, x1).
long Roughness(const media::RgbaImage& img, int y, int x0, int x1) {
    long sum = 0;
    for (int x = x0; x + 1 < x1; ++x)
        sum += std::abs(int(At(img, x + 1, y)[1]) - int(At(img, x, y)[1]));
    return sum;
}

TEST(MakeMediaIcon, EverySizeIsARoundedSquareOnTransparency) {
    for (int size : media::kIconSizes) {
        SCOPED_TRACE(size);
        const media::RgbaImage img = media::make_icon(size);
        ASSERT_EQ(img.width, size);
        ASSERT_EQ(img.height, size);
        ASSERT_EQ(img.rgba.size(), std::size_t(size) * std::size_t(size) * 4);
        for (auto [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}})
            EXPECT_EQ(At(img, x, y)[3], 0) << "corner " << x << "," << y;
        EXPECT_EQ(At(img, size / 2 + size / 8, size / 2)[3], 255) << "centre";
        EXPECT_EQ(At(img, size / 2, size / 10)[3], 255) << "top edge inside the margin";
    }
}

TEST(MakeMediaIcon, GrainOnlyLeftOfTheDivider) {
    const media::RgbaImage img = media::make_icon(256);
    // A row of background above the vessel, between the rounded corners and
    // the divider on each side.
    const int y = 40;
    const long left = Roughness(img, y, 64, 120);
    const long right = Roughness(img, y, 136, 192);
    EXPECT_GT(left, 60) << "the left half shows no grain";
    EXPECT_EQ(right, 0) << "the right half is not smooth";
}

TEST(MakeMediaIcon, WrittenAsAnRgbaPngOfItsSize) {
    const std::vector<std::uint8_t> png = media::encode_png(media::make_icon(48));
    ASSERT_GT(png.size(), 33u);
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(signature, signature + 8, png.begin()));
    // IHDR: width and height as big-endian words, 8 bits, colour type 6 (RGBA).
    EXPECT_EQ(png[16 + 3], 48);
    EXPECT_EQ(png[20 + 3], 48);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);
}

} // namespace
