// The settings dialog's choices, asked of a Direct3D object with known
// answers, and the translation between a choice and device settings.
#include "platform/dxut/gui/settings_choices.h"

#include "fake_d3d.h"

#include <gtest/gtest.h>

using namespace dxut::gui;
using guitest::FakeDirect3D;

namespace {

// Asks the choice functions what a settings dialog should offer, and converts device settings to a
// selection and back. A fake Direct3D object supplies the answers: a test edits its fields, such
// as the modes or the offered types, before the call that has to see them. Current builds the
// shared starting point, a 640 x 480 HAL device with hardware vertex processing and an extra FPU
// flag. Lists are compared whole, so their order is checked along with their contents.
DXUTDeviceSettings Current(bool windowed) {
    DXUTDeviceSettings s{};
    s.AdapterOrdinal = 0;
    s.DeviceType = D3DDEVTYPE_HAL;
    s.AdapterFormat = D3DFMT_X8R8G8B8;
    s.BehaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE;
    s.pp.BackBufferWidth = 640;
    s.pp.BackBufferHeight = 480;
    s.pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    s.pp.Windowed = windowed ? TRUE : FALSE;
    s.pp.EnableAutoDepthStencil = TRUE;
    s.pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    s.pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return s;
}

TEST(SettingsChoices, DeviceTypesAreThoseTheAdapterOffers) {
    FakeDirect3D d3d;
    EXPECT_EQ(DeviceTypeChoices(&d3d, Current(true), true),
              (std::vector<D3DDEVTYPE>{D3DDEVTYPE_HAL, D3DDEVTYPE_REF}));
    // The current settings still say HAL, but the adapter no longer offers it. The list must
    // follow the adapter; the current type is used only when there is no object to ask.
    d3d.types = {D3DDEVTYPE_REF};
    EXPECT_EQ(DeviceTypeChoices(&d3d, Current(true), true), (std::vector<D3DDEVTYPE>{D3DDEVTYPE_REF}));
    EXPECT_EQ(DeviceTypeChoices(nullptr, Current(true), true), (std::vector<D3DDEVTYPE>{D3DDEVTYPE_HAL}))
        << "without a Direct3D object: the current type";
}

TEST(SettingsChoices, WindowedResolutionIsTheCurrentSize) {
    FakeDirect3D d3d;
    // The one display mode differs from the current 640 x 480, so a windowed list built from the
    // display modes would fail here.
    d3d.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}};
    const auto modes = ResolutionChoices(&d3d, Current(true), true);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].Width, 640u);
    EXPECT_EQ(modes[0].Height, 480u);
    EXPECT_EQ(modes[0].Format, D3DFMT_X8R8G8B8) << "the desktop's format";
}

TEST(SettingsChoices, FullScreenResolutionsAreTheDisplayModesOncePerSize) {
    FakeDirect3D d3d;
    // 1024 x 768 comes at 60, 75 and 70 Hz with the highest in the middle, so keeping the first or
    // the last entry of a size would not give 75. The 0 x 0 mode must be dropped. That leaves
    // three sizes, which are given out of order and must come back from smallest to largest.
    d3d.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_X8R8G8B8},
                 {1024, 768, 75, D3DFMT_X8R8G8B8}, {0, 0, 60, D3DFMT_X8R8G8B8},
                 {800, 600, 60, D3DFMT_X8R8G8B8},  {1024, 768, 70, D3DFMT_X8R8G8B8}};
    const auto modes = ResolutionChoices(&d3d, Current(false), false);
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(ResolutionText(modes[0]), L"640 x 480");
    EXPECT_EQ(ResolutionText(modes[1]), L"800 x 600");
    EXPECT_EQ(ResolutionText(modes[2]), L"1024 x 768");
    EXPECT_EQ(modes[2].RefreshRate, 75u) << "the highest refresh rate of a size";
    // The fake records the format the modes were asked for, which must be the adapter format of
    // the current settings.
    EXPECT_EQ(d3d.lastModeFormat, D3DFMT_X8R8G8B8);
    d3d.modes.clear();
    EXPECT_EQ(ResolutionChoices(&d3d, Current(false), false).size(), 1u) << "no modes: the current size";
}

TEST(SettingsChoices, VertexProcessingFollowsTheCaps) {
    FakeDirect3D d3d;
    const DXUTDeviceSettings cur = Current(true);
    // Pure hardware is expected for HAL and not for REF, although both ask the same fake with its
    // starting values.
    EXPECT_EQ(VertexProcessingChoices(&d3d, cur, D3DDEVTYPE_HAL),
              (std::vector<DWORD>{D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                  kPureHardware, D3DCREATE_MIXED_VERTEXPROCESSING}));
    EXPECT_EQ(VertexProcessingChoices(&d3d, cur, D3DDEVTYPE_REF),
              (std::vector<DWORD>{D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                  D3DCREATE_MIXED_VERTEXPROCESSING}));
    // With no capability bits set, hardware, pure and mixed processing all drop out. Software
    // stays, so the list is not empty.
    d3d.halDevCaps = 0;
    EXPECT_EQ(VertexProcessingChoices(&d3d, cur, D3DDEVTYPE_HAL),
              (std::vector<DWORD>{D3DCREATE_SOFTWARE_VERTEXPROCESSING}));
    // REF is no longer among the offered types, yet asking about it must still give the software
    // entry and not an empty list.
    d3d.types = {D3DDEVTYPE_HAL};
    EXPECT_EQ(VertexProcessingChoices(&d3d, cur, D3DDEVTYPE_REF),
              (std::vector<DWORD>{D3DCREATE_SOFTWARE_VERTEXPROCESSING}));
}

TEST(SettingsChoices, DepthFormatsMustBeUsableAndMatch) {
    FakeDirect3D d3d;
    const DXUTDeviceSettings cur = Current(true);
    EXPECT_EQ(DepthFormatChoices(&d3d, cur, D3DDEVTYPE_HAL, true),
              (std::vector<D3DFORMAT>{D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8}));
    // Each 24-bit format now passes just one of the two checks: D24X8 matches but cannot be a
    // surface, D24S8 can be a surface but does not match. D16 passes both and is the only one
    // left.
    d3d.depthMatches = {D3DFMT_D16, D3DFMT_D24X8};
    d3d.depthSurfaces = {D3DFMT_D16, D3DFMT_D24S8};
    EXPECT_EQ(DepthFormatChoices(&d3d, cur, D3DDEVTYPE_HAL, true), (std::vector<D3DFORMAT>{D3DFMT_D16}));
}

TEST(SettingsChoices, SelectionRoundTripsThroughSettings) {
    const DXUTDeviceSettings cur = Current(true);
    const SettingsSelection sel = SelectionFromSettings(cur);
    EXPECT_EQ(sel.deviceType, D3DDEVTYPE_HAL);
    EXPECT_TRUE(sel.windowed);
    EXPECT_FALSE(sel.vsync);
    // The selection holds the vertex processing bits alone. The FPU flag in the settings is not
    // part of it, so the equal BehaviorFlags below show that SettingsFromSelection takes that flag
    // from the settings passed in.
    EXPECT_EQ(sel.vertexProcessing, static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING));
    EXPECT_EQ(sel.depthFormat, D3DFMT_D24S8);
    const DXUTDeviceSettings same = SettingsFromSelection(cur, sel);
    EXPECT_EQ(same.BehaviorFlags, cur.BehaviorFlags);
    EXPECT_EQ(same.pp.PresentationInterval, cur.pp.PresentationInterval);
    EXPECT_EQ(same.pp.BackBufferWidth, 640u);
}

TEST(SettingsChoices, AChoiceChangesOnlyWhatItSays) {
    const DXUTDeviceSettings cur = Current(true);
    SettingsSelection sel = SelectionFromSettings(cur);
    sel.deviceType = D3DDEVTYPE_REF;
    sel.windowed = false;
    sel.mode = {800, 600, 75, D3DFMT_X8R8G8B8};
    sel.vsync = true;
    sel.vertexProcessing = kPureHardware;
    sel.depthFormat = D3DFMT_D16;
    const DXUTDeviceSettings s = SettingsFromSelection(cur, sel);
    EXPECT_EQ(s.DeviceType, D3DDEVTYPE_REF);
    EXPECT_EQ(s.pp.Windowed, FALSE);
    EXPECT_EQ(s.pp.BackBufferWidth, 800u);
    EXPECT_EQ(s.pp.BackBufferHeight, 600u);
    EXPECT_EQ(s.pp.FullScreen_RefreshRateInHz, 75u);
    EXPECT_EQ(s.pp.PresentationInterval, static_cast<UINT>(D3DPRESENT_INTERVAL_DEFAULT));
    EXPECT_EQ(s.BehaviorFlags, static_cast<DWORD>(kPureHardware | D3DCREATE_FPU_PRESERVE))
        << "other behaviour flags stay";
    EXPECT_EQ(s.pp.AutoDepthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(s.pp.EnableAutoDepthStencil, TRUE);
    EXPECT_EQ(s.pp.BackBufferFormat, cur.pp.BackBufferFormat);
    // Reading the new settings back must give pure hardware and not plain hardware, so the two
    // choices stay distinct in the flags.
    EXPECT_EQ(SelectionFromSettings(s).vertexProcessing, kPureHardware);

    // The mode in the selection still says 75 Hz, so the zero must come from the windowed choice.
    // Direct3D 9 requires a refresh rate of zero for a windowed device.
    sel.windowed = true;
    EXPECT_EQ(SettingsFromSelection(cur, sel).pp.FullScreen_RefreshRateInHz, 0u)
        << "windowed: no refresh rate";
}

TEST(SettingsChoices, Texts) {
    EXPECT_EQ(DeviceTypeText(D3DDEVTYPE_HAL), L"HAL");
    EXPECT_EQ(DeviceTypeText(D3DDEVTYPE_REF), L"REF");
    EXPECT_EQ(VertexProcessingText(D3DCREATE_SOFTWARE_VERTEXPROCESSING), L"Software");
    EXPECT_EQ(VertexProcessingText(D3DCREATE_HARDWARE_VERTEXPROCESSING), L"Hardware");
    EXPECT_EQ(VertexProcessingText(kPureHardware), L"Pure hardware");
    EXPECT_EQ(VertexProcessingText(D3DCREATE_MIXED_VERTEXPROCESSING), L"Mixed");
    EXPECT_EQ(DepthFormatText(D3DFMT_D24X8), L"D3DFMT_D24X8");
}

} // namespace
