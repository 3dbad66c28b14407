// The program's globals hold their start values at load.
#include "app/globals.h"

#include <gtest/gtest.h>

namespace {

// Reads the globals without calling any program code first, so it relies on nothing earlier in the
// same process having changed them.
TEST(AppGlobals, StartValues) {
    EXPECT_EQ(g_fRadiusX, 2.0f);
    EXPECT_EQ(g_fRadiusLum, 0.2f);
    EXPECT_EQ(g_fAngle, 2.5132742f);
    // Ties the literal to 4π/5 (144 degrees) rounded to float.
    EXPECT_EQ(g_fAngle, static_cast<float>(4.0 * 3.14159265358979323846 / 5.0));
    EXPECT_FALSE(g_bPause);
    EXPECT_TRUE(g_bFirstTime);
    EXPECT_EQ(g_pFont, nullptr);
    EXPECT_EQ(g_pEffect, nullptr);
    EXPECT_EQ(g_pRT_FullScreen, nullptr);
    EXPECT_EQ(g_hTechFinal, nullptr);
    EXPECT_EQ(g_Viewport.Width, 0u);
    EXPECT_EQ(g_matObjWorld._11, 0.0f);
}

} // namespace
