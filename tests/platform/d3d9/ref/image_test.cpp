// REF image storage: every level of a new image reads zero (X8R8G8B8 alpha
// 255), for blocks from the general heap and from fresh mappings, also when
// the memory of an earlier image written all over is reused.
#include "platform/d3d9/ref/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

using namespace d3d9;
using namespace d3d9::ref;

struct Case {
    UINT width, height, levels;
    D3DFORMAT format;
};

// Bytes per level 0 from 16 KiB (heap) to 4 MiB (mappings).
constexpr Case kCases[] = {
    {64, 64, 7, D3DFMT_A8R8G8B8},   {256, 128, 1, D3DFMT_R32F},    {512, 512, 2, D3DFMT_A16B16G16R16F},
    {300, 200, 3, D3DFMT_X8R8G8B8}, {1024, 1024, 1, D3DFMT_D24S8},
};

Image Make(const Case& c) {
    ImageDesc desc;
    desc.width = c.width;
    desc.height = c.height;
    desc.levels = c.levels;
    desc.format = c.format;
    Image image;
    std::string error;
    EXPECT_TRUE(MakeImage(desc, &image, &error)) << error;
    return image;
}

// The first texel byte that is not what a new image holds, or -1.
long FirstUnexpectedByte(const Image& image, std::size_t* levelOut) {
    for (std::size_t i = 0; i < image.levels.size(); ++i) {
        const Level& level = image.levels[i];
        for (std::size_t k = 0; k < level.texels.size(); ++k) {
            const bool alpha = image.traits.opaque && k % 4 == 3;
            if (level.texels[k] != (alpha ? 255 : 0)) {
                *levelOut = i;
                return static_cast<long>(k);
            }
        }
        if (std::any_of(level.stencil.begin(), level.stencil.end(), [](std::uint8_t s) { return s != 0; })) {
            *levelOut = i;
            return 0;
        }
    }
    return -1;
}

TEST(RefImage, NewImagesReadZeroAlsoInReusedMemory) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " format " << c.format);
        for (int round = 0; round < 3; ++round) {
            Image image = Make(c);
            ASSERT_EQ(image.levels.size(), c.levels);
            std::size_t level = 0;
            const long at = FirstUnexpectedByte(image, &level);
            EXPECT_EQ(at, -1) << "round " << round << ", level " << level;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.levels[0].texels.data()) % 64, 0u);
            for (Level& l : image.levels) { // dirty the memory the next round may get back
                std::fill(l.texels.begin(), l.texels.end(), std::uint8_t{0xA5});
                std::fill(l.stencil.begin(), l.stencil.end(), std::uint8_t{0x5A});
            }
        }
    }
}

TEST(RefImage, CopiesKeepTheTexels) {
    Image image = Make(kCases[2]);
    image.levels[0].texels[12345] = 7;
    const Image copy = image;
    EXPECT_EQ(copy.levels[0].texels, image.levels[0].texels);
}

} // namespace
