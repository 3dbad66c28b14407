// The statistics texts, and the choice of presentation interval and vertex
// processing that they report.
#include "platform/dxut/framework.h"
#include "platform/dxut/stats.h"

#include <gtest/gtest.h>

namespace {

// Compares the frame and device texts with exact strings, then checks the present interval and
// behavior flags chosen from device caps and command-line options. The helper here builds a
// windowed parameter block with a D24S8 depth buffer, which the frame-text test feeds to the
// formatter or alters first. The choosing tests keep one option object and change it step by step,
// so the order of their assertions matters: options set earlier stay in force until they are
// overwritten or reset.
D3DPRESENT_PARAMETERS Params(UINT w, UINT h, D3DFORMAT bb, UINT interval) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = w;
    pp.BackBufferHeight = h;
    pp.BackBufferFormat = bb;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = interval;
    pp.Windowed = TRUE;
    return pp;
}

TEST(DxutStats, FrameStats) {
    const auto immediate = static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(dxut::FrameStatsText(Params(512, 512, D3DFMT_X8R8G8B8, immediate), D3DFMT_X8R8G8B8),
              L"D3DFMT_X8R8G8B8 (512x512), vsync off, D3DFMT_D24S8");
    // The default interval counts as vsync on, just like an interval of one; the immediate
    // interval above is reported as off.
    EXPECT_EQ(
        dxut::FrameStatsText(Params(800, 600, D3DFMT_X8R8G8B8, D3DPRESENT_INTERVAL_DEFAULT), D3DFMT_X8R8G8B8),
        L"D3DFMT_X8R8G8B8 (800x600), vsync on, D3DFMT_D24S8");
    // The display format is named only when it differs from the back buffer format. Here A8R8G8B8
    // on an X8R8G8B8 display adds the extra part, while the equal formats above leave it out.
    EXPECT_EQ(
        dxut::FrameStatsText(Params(640, 480, D3DFMT_A8R8G8B8, D3DPRESENT_INTERVAL_ONE), D3DFMT_X8R8G8B8),
        L"D3DFMT_A8R8G8B8 (640x480), display D3DFMT_X8R8G8B8, vsync on, D3DFMT_D24S8");
    D3DPRESENT_PARAMETERS pp = Params(64, 32, D3DFMT_X8R8G8B8, immediate);
    // With automatic depth-stencil off, the text ignores the D24S8 format that the helper still
    // left in the structure.
    pp.EnableAutoDepthStencil = FALSE;
    pp.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    pp.MultiSampleQuality = 1;
    EXPECT_EQ(dxut::FrameStatsText(pp, D3DFMT_X8R8G8B8),
              L"D3DFMT_X8R8G8B8 (64x32), vsync off, no depth-stencil, multisample x4 (quality 1)");
    EXPECT_EQ(dxut::FrameStatsWithFps(59.994f, L"X"), L"59.99 fps X");
    EXPECT_EQ(dxut::FrameStatsWithFps(0.0f, L"X"), L"0.00 fps X");
}

TEST(DxutStats, DeviceStats) {
    EXPECT_EQ(dxut::DeviceStatsText(D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING, "llvmpipe"),
              L"HAL (hw vp): llvmpipe");
    EXPECT_EQ(dxut::DeviceStatsText(D3DDEVTYPE_HAL,
                                    D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING, "GPU"),
              L"HAL (pure hw vp): GPU");
    EXPECT_EQ(dxut::DeviceStatsText(D3DDEVTYPE_HAL, D3DCREATE_MIXED_VERTEXPROCESSING, "GPU"),
              L"HAL (mixed vp): GPU");
    // An empty description also drops the colon, so the text ends at the closing bracket.
    EXPECT_EQ(dxut::DeviceStatsText(D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING, ""), L"HAL (sw vp)");
    // The reference device shows no adapter description.
    EXPECT_EQ(dxut::DeviceStatsText(D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING, "llvmpipe"),
              L"REF (sw vp)");
    EXPECT_EQ(dxut::DeviceStatsText(D3DDEVTYPE_SW, D3DCREATE_SOFTWARE_VERTEXPROCESSING, "x"), L"SW (sw vp)");
}

TEST(DxutStats, VsyncFollowsForceVsync) {
    D3DCAPS9 caps{};
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    dxut::CommandLine o;
    const auto immediate = static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(dxut::ChoosePresentInterval(caps, o), immediate); // not given: as with 0
    o.forceVsync = 0;
    EXPECT_EQ(dxut::ChoosePresentInterval(caps, o), immediate);
    o.forceVsync = 1;
    EXPECT_EQ(dxut::ChoosePresentInterval(caps, o), static_cast<UINT>(D3DPRESENT_INTERVAL_DEFAULT));
    // A value other than 0 or 1 does not turn waiting on: 7 gives the same immediate interval as
    // 0.
    o.forceVsync = 7;
    EXPECT_EQ(dxut::ChoosePresentInterval(caps, o), immediate);
    // A device that cannot present at once waits.
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_ONE;
    // With no option given, the first case chose immediate. The same request now falls back to the
    // default interval because the caps no longer offer immediate.
    o.forceVsync.reset();
    EXPECT_EQ(dxut::ChoosePresentInterval(caps, o), static_cast<UINT>(D3DPRESENT_INTERVAL_DEFAULT));
}

TEST(DxutStats, VertexProcessingOptions) {
    D3DCAPS9 hw{};
    hw.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    D3DCAPS9 sw{};
    dxut::CommandLine o;
    EXPECT_EQ(dxut::ChooseBehaviorFlags(hw, o), static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    EXPECT_EQ(dxut::ChooseBehaviorFlags(sw, o), static_cast<DWORD>(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
    // The flags are not cleared between assertions, so each step checks precedence: hardware wins
    // over software, and pure wins while both others are still set.
    o.forceSWVP = true;
    EXPECT_EQ(dxut::ChooseBehaviorFlags(hw, o), static_cast<DWORD>(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
    o.forceHWVP = true;
    EXPECT_EQ(dxut::ChooseBehaviorFlags(hw, o), static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    o.forcePureHWVP = true;
    EXPECT_EQ(dxut::ChooseBehaviorFlags(hw, o),
              static_cast<DWORD>(D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING));
}

} // namespace
