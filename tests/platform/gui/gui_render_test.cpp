// Dialogs drawn through a real device: they draw inside their rectangle and
// nowhere else, their background covers exactly their pixels, they draw the
// same whatever states the device was left in and put back every state they
// change, and the settings dialog draws the whole frame by itself. How each
// control looks in each state is checked texel for texel in control_look_test.
#include "platform/dxut/gui/DXUTgui.h"
#include "platform/dxut/gui/settings_dlg.h"

#include "support/device.h"
#include "support/image.h"
#include "support/readback.h"

#include <gtest/gtest.h>

using testsupport::CompareImages;
using testsupport::CountDifferent;
using testsupport::FirstChangedOutside;
using testsupport::ImagePolicy;
using testsupport::PackedImage;
using testsupport::ReadPackedBackBuffer;
using testsupport::SaveTestImage;

namespace {

// Larger than the dialog on every side, so that stray drawing has somewhere to show.
constexpr UINT kWidth = 320, kHeight = 240;
constexpr D3DCOLOR kClear = 0xFF102030;
// Right and bottom are exclusive: the dialog is 200 by 150 and covers x from 100 to 299 and y from
// 60 to 209.
constexpr RECT kDialogRect{100, 60, 300, 210};

// Holds a dialog with one control of each of five kinds, so a single frame runs the drawing of
// them all. Tests that need something else change or ignore it.
class GuiRender : public ::testing::TestWithParam<D3DDEVTYPE> {
  protected:
    // The manager must have its device before the dialog is set up with it. After a skip or a
    // fatal failure the test body doesn't run, but TearDown does.
    void SetUp() override {
        const HRESULT hr = device_.OpenDevice(
            testsupport::DeviceOptions::LikeTheFramework(GetParam(), kWidth, kHeight, L"gui render test"));
        if (hr == D3DERR_NOTAVAILABLE)
            GTEST_SKIP() << "this machine offers no such device";
        ASSERT_EQ(hr, S_OK);
        dev_ = device_.device;
        ASSERT_EQ(manager_.OnCreateDevice(dev_), S_OK);
        ASSERT_EQ(manager_.OnResetDevice(), S_OK);
        dialog_.Init(&manager_);
        dialog_.SetLocation(kDialogRect.left, kDialogRect.top);
        dialog_.SetSize(kDialogRect.right - kDialogRect.left, kDialogRect.bottom - kDialogRect.top);
        // Positions are relative to the dialog, and all controls fit: the label ends at x = 10 +
        // 180 = 190 of 200, the combo box at y = 122 + 22 = 144 of 150.
        dialog_.AddButton(1, L"Button", 10, 10, 120, 22);
        dialog_.AddCheckBox(2, L"Check", 10, 40, 150, 22, true);
        dialog_.AddSlider(3, 20, 74, 120, 22, 0, 100, 30);
        dialog_.AddStatic(4, L"Label 0.20", 10, 98, 180, 22);
        dialog_.AddComboBox(5, 10, 122, 150, 22);
        dialog_.GetComboBox(5)->AddItem(L"Item", nullptr);
    }
    void TearDown() override {
        CDXUTDialog::ClearFocus();
        manager_.OnLostDevice();
        manager_.OnDestroyDevice();
    }

    // Clears first, so it can be called several times in a test and each picture stands for
    // itself.
    PackedImage Render() {
        EXPECT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), S_OK);
        EXPECT_EQ(dev_->BeginScene(), S_OK);
        EXPECT_EQ(dialog_.OnRender(0.016f), S_OK);
        EXPECT_EQ(dev_->EndScene(), S_OK);
        PackedImage image = ReadPackedBackBuffer(dev_);
        // Catches a failed read here, before two empty pictures could be compared as equal. A full
        // one has 320 * 240 = 76800 pixels.
        EXPECT_EQ(image.pixels.size(), static_cast<size_t>(kWidth) * kHeight) << "back buffer not read";
        return image;
    }
    const char* DeviceName() const { return GetParam() == D3DDEVTYPE_HAL ? "HAL" : "REF"; }

    testsupport::OffscreenDevice device_;
    IDirect3DDevice9* dev_ = nullptr;
    CDXUTDialogResourceManager manager_;
    CDXUTDialog dialog_;
};

TEST_P(GuiRender, DrawsInsideItsRectangleOnly) {
    const PackedImage image = Render();
    // Gives (-1, -1) when nothing outside has changed, so checking x is enough.
    const POINT outside = FirstChangedOutside(image, {kDialogRect}, kClear);
    EXPECT_EQ(outside.x, -1) << "drawn outside the dialog at (" << outside.x << ", " << outside.y << ")";
    // Needed beside the check above, which a dialog that draws nothing would also pass.
    EXPECT_GT(CountDifferent(image, kDialogRect, kClear), 0) << "nothing drawn";
    SaveTestImage(image, "gui_render_controls.png");
}

TEST_P(GuiRender, BackgroundCoversExactlyTheDialog) {
    // With the controls gone, the background alone is left to decide the pixels.
    dialog_.RemoveAllControls();
    dialog_.SetBackgroundColors(0xFF808080);
    const PackedImage image = Render();
    // Copied only for its size and layout. The loops overwrite every pixel, so nothing of the
    // actual picture is compared with itself.
    PackedImage expected = image;
    for (UINT y = 0; y < kHeight; ++y) {
        for (UINT x = 0; x < kWidth; ++x) {
            // Half-open like the RECT: x = 100 and x = 299 are inside, x = 300 is not. An edge off
            // by one pixel fails.
            const bool in = LONG(x) >= kDialogRect.left && LONG(x) < kDialogRect.right &&
                            LONG(y) >= kDialogRect.top && LONG(y) < kDialogRect.bottom;
            expected.At(int(x), int(y)) = in ? 0xFF808080u : kClear;
        }
    }
    // An opaque flat fill: exact.
    EXPECT_TRUE(CompareImages(image, expected, ImagePolicy::RgbLevels(0),
                              std::string("gui_background_") + DeviceName()));
}

TEST_P(GuiRender, PutsBackEveryStateItChanges) {
    // The picture to match, taken before any state below is set.
    const PackedImage onDefaults = Render();
    IDirect3DTexture9* texture = nullptr;
    // Its texels are never filled, as only its identity counts: the same pointer has to be bound
    // again after drawing.
    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    // The program's states: far from what GUI drawing needs.
    const std::pair<D3DRENDERSTATETYPE, DWORD> render[] = {
        {D3DRS_ALPHABLENDENABLE, FALSE},     {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},    {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_ZWRITEENABLE, TRUE},          {D3DRS_CULLMODE, D3DCULL_CW},
        {D3DRS_FILLMODE, D3DFILL_WIREFRAME}, {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},   {D3DRS_ALPHAREF, 0x80},
    };
    // Each of these would spoil the picture if the dialog relied on it. Wireframe would hollow out
    // the fills, and the alpha test would drop soft edges with an alpha of 0x80 or less.
    for (auto [state, value] : render)
        ASSERT_EQ(dev_->SetRenderState(state, value), S_OK);
    // Stage 0 would pass on the texture's colour alone, losing any colour given by the vertices.
    const std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> stage0[] = {{D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                                                                 {D3DTSS_COLORARG1, D3DTA_TEXTURE},
                                                                 {D3DTSS_ALPHAOP, D3DTOP_SELECTARG2}};
    for (auto [state, value] : stage0)
        ASSERT_EQ(dev_->SetTextureStageState(0, state, value), S_OK);
    // Stage 1 is disabled by default. Switched on, it takes part in the result unless the dialog
    // turns it off.
    ASSERT_EQ(dev_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE), S_OK);
    ASSERT_EQ(dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT), S_OK);
    ASSERT_EQ(dev_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP), S_OK);
    ASSERT_EQ(dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1), S_OK);
    ASSERT_EQ(dev_->SetTexture(0, texture), S_OK);

    // Solid, blended, unculled, untested drawing despite the states above:
    // the same pixels as on the device's defaults.
    EXPECT_TRUE(CompareImages(Render(), onDefaults, ImagePolicy::RgbLevels(0),
                              std::string("gui_hostile_states_") + DeviceName()));

    // The second Render has drawn in between, so these reads show what the dialog left behind.
    // Each value must be the one set above, not the device's default.
    for (auto [state, value] : render) {
        DWORD now = 0;
        dev_->GetRenderState(state, &now);
        EXPECT_EQ(now, value) << "render state " << state;
    }
    for (auto [state, value] : stage0) {
        DWORD now = 0;
        dev_->GetTextureStageState(0, state, &now);
        EXPECT_EQ(now, value) << "stage 0 state " << state;
    }
    DWORD v = 0;
    dev_->GetTextureStageState(1, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_MODULATE));
    dev_->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTEXF_POINT));
    dev_->GetSamplerState(0, D3DSAMP_ADDRESSU, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTADDRESS_WRAP));
    dev_->GetFVF(&v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_TEX1));
    IDirect3DBaseTexture9* bound = nullptr;
    dev_->GetTexture(0, &bound);
    EXPECT_EQ(bound, texture);
    // GetTexture adds a reference, which has to be given back.
    if (bound)
        bound->Release();
    // Unbound first, because the device holds a reference to a bound texture. The Release below
    // then gives up the test's own.
    dev_->SetTexture(0, nullptr);
    texture->Release();
}

TEST_P(GuiRender, SettingsDialogDrawsTheWholeFrame) {
    CD3DSettingsDlg settings;
    // Shares the fixture's manager but not dialog_, which isn't drawn in this test.
    settings.Init(&manager_);
    ASSERT_EQ(settings.OnCreateDevice(dev_), S_OK);
    ASSERT_EQ(settings.OnResetDevice(), S_OK);
    EXPECT_EQ(settings.GetDialogControl()->GetWidth(), static_cast<int>(kWidth));
    settings.SetActive(true);
    constexpr D3DCOLOR kGreen = 0xFF00FF00;
    // No BeginScene follows, unlike in Render: the settings dialog is called outside a scene.
    ASSERT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0), S_OK);
    EXPECT_EQ(settings.OnRender(0.016f), S_OK);
    const PackedImage image = ReadPackedBackBuffer(dev_);
    // Every one of the 76800 pixels must have lost the green, so a single uncovered pixel fails.
    // The dialog itself may not use this colour anywhere.
    EXPECT_EQ(CountDifferent(image, RECT{0, 0, LONG(kWidth), LONG(kHeight)}, kGreen), int(kWidth * kHeight));
    const RECT ok = settings.GetDialogControl()->GetControl(CD3DSettingsDlg::kOK)->GetBoundingBox();
    // The pixel at (2, 2) serves as a sample of the plain background. More than 100 pixels in the
    // button's box must differ from it.
    EXPECT_GT(CountDifferent(image, ok, image.At(2, 2)), 100) << "the OK button stands out";
    SaveTestImage(image, "gui_settings.png");
    // Released here, while the device and the manager still exist, because TearDown knows only the
    // fixture's own members.
    settings.OnLostDevice();
    settings.OnDestroyDevice();
}

// Runs the four tests once per device type, with the type as the name's suffix.
INSTANTIATE_TEST_SUITE_P(Devices, GuiRender, ::testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF),
                         [](const ::testing::TestParamInfo<D3DDEVTYPE>& param) {
                             return param.param == D3DDEVTYPE_HAL ? std::string("HAL") : std::string("REF");
                         });

} // namespace
