// The control texture's pixels: each sprite's shape where it should be, and
// the transparent gaps between sprites that keep filtering from bleeding.
#include "platform/dxut/gui/gui_internal.h"

#include <gtest/gtest.h>

using namespace dxut::gui;

namespace {

class ControlImage : public ::testing::Test {
  protected:
    std::vector<std::uint32_t> pixels_ = BuildControlImage();
    // Alpha of a texel given relative to a sprite's region.
    int Alpha(Sprite s, int x, int y) const {
        const SpriteRegion& r = Region(s);
        return static_cast<int>(pixels_[static_cast<size_t>(r.y + y) * kControlTextureWidth + r.x + x] >> 24);
    }
};

TEST_F(ControlImage, IsWhiteWithCoverageInAlpha) {
    ASSERT_EQ(pixels_.size(), static_cast<size_t>(kControlTextureWidth * kControlTextureHeight));
    for (std::uint32_t p : pixels_)
        ASSERT_EQ(p & 0x00FFFFFFu, 0x00FFFFFFu);
}

TEST_F(ControlImage, RegionsLieInsideTheTextureAndApart) {
    const Sprite all[] = {Sprite::kWhite,    Sprite::kRoundFill, Sprite::kRoundRing,
                          Sprite::kPillFill, Sprite::kTick,      Sprite::kArrowDown};
    std::vector<bool> used(pixels_.size(), false);
    for (Sprite s : all) {
        const SpriteRegion& r = Region(s);
        ASSERT_LE(r.x + r.width, kControlTextureWidth);
        ASSERT_LE(r.y + r.height, kControlTextureHeight);
        ASSERT_LE(2 * r.corner, std::min(r.width, r.height));
        // One texel around every region stays clear of other regions.
        for (int y = std::max(0, r.y - 1); y < std::min(kControlTextureHeight, r.y + r.height + 1); ++y) {
            for (int x = std::max(0, r.x - 1); x < std::min(kControlTextureWidth, r.x + r.width + 1); ++x) {
                const size_t i = static_cast<size_t>(y) * kControlTextureWidth + x;
                EXPECT_FALSE(used[i]) << "regions touch at (" << x << ", " << y << ")";
            }
        }
        for (int y = r.y; y < r.y + r.height; ++y) {
            for (int x = r.x; x < r.x + r.width; ++x)
                used[static_cast<size_t>(y) * kControlTextureWidth + x] = true;
        }
    }
    for (size_t i = 0; i < pixels_.size(); ++i) {
        if (!used[i]) {
            EXPECT_EQ(pixels_[i] >> 24, 0u) << "texel " << i << " outside every region is not clear";
        }
    }
}

TEST_F(ControlImage, ShapesHaveTheirCoverage) {
    EXPECT_EQ(Alpha(Sprite::kWhite, 0, 0), 255);
    EXPECT_EQ(Alpha(Sprite::kWhite, 3, 3), 255);
    // Rounded rectangle: solid inside and along the straight edges, clear at the very corner.
    EXPECT_EQ(Alpha(Sprite::kRoundFill, 8, 8), 255);
    EXPECT_EQ(Alpha(Sprite::kRoundFill, 8, 0), 255);
    EXPECT_EQ(Alpha(Sprite::kRoundFill, 0, 0), 0);
    // Its outline: solid on the edge, clear inside.
    EXPECT_GT(Alpha(Sprite::kRoundRing, 8, 0), 200);
    EXPECT_EQ(Alpha(Sprite::kRoundRing, 8, 8), 0);
    EXPECT_EQ(Alpha(Sprite::kRoundRing, 0, 0), 0);
    // The tick's corner point is solid, the box corners are clear.
    EXPECT_GT(Alpha(Sprite::kTick, 6, 11), 200);
    EXPECT_EQ(Alpha(Sprite::kTick, 0, 0), 0);
    EXPECT_EQ(Alpha(Sprite::kTick, 15, 15), 0);
    // The arrow points down: wide at its top edge, nothing below its apex.
    EXPECT_EQ(Alpha(Sprite::kArrowDown, 8, 6), 255);
    EXPECT_EQ(Alpha(Sprite::kArrowDown, 4, 10), 0);
    EXPECT_EQ(Alpha(Sprite::kArrowDown, 8, 12), 0);
}

// Nine-slice drawing stretches the middle slices: their first and last
// texels must equal their inner ones, or linear filtering would show seams.
TEST_F(ControlImage, MiddleSlicesAreUniform) {
    for (Sprite s : {Sprite::kRoundFill, Sprite::kRoundRing, Sprite::kPillFill}) {
        const SpriteRegion& r = Region(s);
        for (int y = 0; y < r.height; ++y) {
            const int a = Alpha(s, r.corner - 1, y);
            for (int x = r.corner; x <= r.width - r.corner; ++x) {
                EXPECT_EQ(Alpha(s, x, y), a) << x << "," << y;
            }
        }
        for (int x = 0; x < r.width; ++x) {
            const int a = Alpha(s, x, r.corner - 1);
            for (int y = r.corner; y <= r.height - r.corner; ++y) {
                EXPECT_EQ(Alpha(s, x, y), a) << x << "," << y;
            }
        }
    }
}

} // namespace
