// Window units to pixels and back, for the scale factors a desktop may use.
// No SDL driver available here can fake a scaled display (X11 and offscreen
// always report as many pixels as units), so the conversion the window layer
// applies to sizes and mouse positions is tested as the function it is.
#include "platform/os/pixel_scale.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* what;
    os::PixelScale scale;
    int unitsX, pixelsX; // a point in units and the pixel under it
    int unitsY, pixelsY;
};

const Case kCases[] = {
    {"scale 1", {512, 512, 512, 512}, 511, 511, 0, 0},
    {"scale 2, left edge", {256, 256, 512, 512}, 0, 0, 1, 2},
    {"scale 2, right edge", {256, 256, 512, 512}, 255, 510, 255, 510},
    {"scale 2, captured left of the window", {256, 256, 512, 512}, -1, -2, -3, -6},
    {"scale 1.5", {400, 300, 600, 450}, 1, 1, 2, 3},
    {"scale 1.5, far edge", {400, 300, 600, 450}, 399, 598, 299, 448},
    {"scale 1.5, captured above the window", {400, 300, 600, 450}, -1, -2, -3, -5},
    {"scale 1.25 across, 1 down", {100, 200, 125, 200}, 10, 12, 10, 10},
    {"size not known (minimised)", {0, 0, 0, 0}, 37, 37, -4, -4},
};

TEST(PixelScale, PointsInUnitsLandOnThePixelUnderThem) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.scale.XToPixels(c.unitsX), c.pixelsX);
        EXPECT_EQ(c.scale.YToPixels(c.unitsY), c.pixelsY);
    }
}

TEST(PixelScale, PixelSizesBecomeTheNearestUnits) {
    const os::PixelScale two{256, 256, 512, 512};
    EXPECT_EQ(two.XToUnits(512), 256);
    EXPECT_EQ(two.XToUnits(3), 2); // 1.5 rounds up
    EXPECT_EQ(two.YToUnits(-2), -1);
    const os::PixelScale oneAndAHalf{400, 300, 600, 450};
    EXPECT_EQ(oneAndAHalf.XToUnits(512), 341); // 341.3
    EXPECT_EQ(oneAndAHalf.YToUnits(449), 299); // 299.3
    const os::PixelScale unknown{};
    EXPECT_EQ(unknown.XToUnits(512), 512);
}

// A click anywhere on a control drawn in pixels reaches that control: every
// unit of the window maps into the window's pixels, in order, and back onto
// itself.
TEST(PixelScale, EveryUnitMapsIntoThePixelsAndBack) {
    for (const os::PixelScale& s : {os::PixelScale{512, 512, 512, 512}, os::PixelScale{256, 256, 512, 512},
                                    os::PixelScale{400, 300, 600, 450}, os::PixelScale{100, 80, 300, 240}}) {
        SCOPED_TRACE(testing::Message() << s.unitsWidth << " units, " << s.pixelsWidth << " pixels");
        int previous = -1;
        for (int x = 0; x < s.unitsWidth; ++x) {
            const int px = s.XToPixels(x);
            ASSERT_GT(px, previous) << "unit " << x;
            ASSERT_LT(px, s.pixelsWidth) << "unit " << x;
            ASSERT_EQ(s.XToUnits(px), x) << "unit " << x;
            previous = px;
        }
    }
}

} // namespace
