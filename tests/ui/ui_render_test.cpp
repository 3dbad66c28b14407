// The program's panels and statistics text drawn through the framework's
// device (each type the machine offers) at 512 x 512, compared texel for
// texel with the frame composed on the CPU: every control of both panels at
// its place with its text (and the PAUSE tick once ticked), and the three
// statistics lines with the framework's real texts, each on its line in its
// colour. The frame is also saved as test-output/gui/gui_panels_<device>.png
// for a look.
#include "running_framework.h"
#include "ui/stats.h"
#include "ui_fixture.h"

#include "platform/gui/control_look.h"
#include "support/image.h"
#include "support/readback.h"

using namespace uitest;
using namespace dxut::gui::color;
using guitest::LookColors;
using guitest::LookReference;
using testsupport::CompareImages;
using testsupport::CountDifferent;
using testsupport::ImagePolicy;
using testsupport::PackedImage;
using testsupport::ReadPackedBackBuffer;
using testsupport::SaveTestImage;

namespace {

// Draws the panels, the statistics text and the settings dialog with a real Direct3D 9 device and
// checks the back buffer. A comparing test takes a picture from Frame(), adds the expected
// controls to a fresh Reference() in drawing order, and hands both to CompareImages. SetUp creates
// and resets the device resources, and TearDown gives them up before the framework stops. The
// expected values repeat the start state from ProgramUi, so a test that changes a control has to
// change its reference too.
constexpr D3DCOLOR kScene = 0xFF2F5F5F;
constexpr POINT kHud{342, 0}, kSample{342, 212}; // the panels' places on a 512 x 512 back buffer
// 8-bit blending of the same values may round either way on each layer.
constexpr int kTolerance = 3;

const LookColors kButton{kFill, kBorder, 0, kText};
const LookColors kCheckBox{kFill, kBorder, 0, kText};
const LookColors kTicked{kFill, kBorder, kTick, kText};
const LookColors kLabel{0, 0, 0, kText};
const LookColors kSlider{kThumb, kThumbBorder, kTrack, 0, kTrackValue};

// Turns panel coordinates into back buffer ones, right and bottom exclusive: the first button, 35,
// 10, 125, 22 on kHud, becomes 377, 10, 502, 32.
RECT In(POINT panel, int x, int y, int width, int height) {
    return RECT{panel.x + x, panel.y + y, panel.x + x + width, panel.y + y + height};
}

void ExpectHud(LookReference& look) {
    look.Button(In(kHud, 35, 10, 125, 22), L"Toggle full screen", kButton);
    look.Button(In(kHud, 35, 34, 125, 22), L"Toggle REF (F3)", kButton);
    look.Button(In(kHud, 35, 58, 125, 22), L"Change device (F2)", kButton);
}

// Labels and thumbs are fixed at the start values, 20 and 200, so this fits frames in which no
// slider was moved; paused changes the check box colours alone.
void ExpectSampleUi(LookReference& look, bool paused) {
    look.CheckBox(In(kSample, 50, 124, 145, 22), L"PAUSE", paused ? kTicked : kCheckBox);
    look.Static(In(kSample, 35, 148, 125, 22), L"Radius(Lum): 0.20", kLabel);
    look.Slider(In(kSample, 50, 172, 100, 22), 1, 100, 20, kSlider);
    look.Static(In(kSample, 35, 196, 125, 22), L"Radius(x): 2.00", kLabel);
    look.Slider(In(kSample, 50, 220, 100, 22), 1, 500, 200, kSlider);
}

class PanelsRender : public ProgramUi, public ::testing::WithParamInterface<D3DDEVTYPE> {
  protected:
    void SetUp() override {
        ProgramUi::SetUp();
        // A skip or a failed ASSERT returns from here at once, but gtest still runs TearDown,
        // which must therefore cope with a missing font and a framework that was not started.
        if (!testsupport::DeviceTypeOffered(GetParam()))
            GTEST_SKIP() << "this machine offers no such device";
        ASSERT_EQ(framework_.Start(GetParam(), 512, 512), S_OK);
        dev_ = DXUTGetD3DDevice();
        // RunningFramework registers no callbacks, so the test makes these calls itself: creation
        // first, then the reset calls on what was created.
        ASSERT_EQ(g_DialogResourceManager.OnCreateDevice(dev_), S_OK);
        ASSERT_EQ(g_SettingsDlg.OnCreateDevice(dev_), S_OK);
        ASSERT_EQ(D3DXCreateFont(dev_, 15, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial", &g_pFont),
                  S_OK);
        ASSERT_EQ(g_DialogResourceManager.OnResetDevice(), S_OK);
        ASSERT_EQ(g_SettingsDlg.OnResetDevice(), S_OK);
        ASSERT_EQ(g_pFont->OnResetDevice(), S_OK);
    }
    void TearDown() override {
        // The order matters: resources are told of the lost device, then destroyed, and the device
        // itself goes last, in Stop().
        g_DialogResourceManager.OnLostDevice();
        g_SettingsDlg.OnLostDevice();
        if (g_pFont)
            g_pFont->OnLostDevice();
        g_DialogResourceManager.OnDestroyDevice();
        g_SettingsDlg.OnDestroyDevice();
        if (g_pFont) {
            g_pFont->Release();
            g_pFont = nullptr;
        }
        framework_.Stop();
        ProgramUi::TearDown();
    }

    std::string Name(const char* what) const {
        return std::string(what) + (GetParam() == D3DDEVTYPE_HAL ? "_HAL" : "_REF");
    }

    // One frame with what draw() draws over the plain scene colour.
    template <typename Draw> PackedImage Frame(Draw draw) {
        // The checks use EXPECT because ASSERT needs a function returning void. The picture is
        // read without a Present, so the back buffer still holds what draw() left.
        EXPECT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kScene, 1.0f, 0), S_OK);
        EXPECT_EQ(dev_->BeginScene(), S_OK);
        draw();
        EXPECT_EQ(dev_->EndScene(), S_OK);
        return ReadPackedBackBuffer(dev_);
    }
    LookReference Reference() const {
        return LookReference(dev_, g_DialogResourceManager.GetFont(0), 512, 512, kScene);
    }

    RunningFramework framework_;
    IDirect3DDevice9* dev_ = nullptr;
};

TEST_P(PanelsRender, EachPanelDrawsItsControlsAtTheirPlaces) {
    // One panel per frame, so the reference has plain scene colour in the other's area and a
    // control drawn out of place shows up.
    const PackedImage hud = Frame([] { EXPECT_EQ(g_HUD.OnRender(0.016f), S_OK); });
    const PackedImage sample = Frame([] { EXPECT_EQ(g_SampleUI.OnRender(0.016f), S_OK); });
    LookReference hudLook = Reference();
    ExpectHud(hudLook);
    EXPECT_TRUE(CompareImages(hud, hudLook.Result(), ImagePolicy::RgbLevels(kTolerance), Name("ui_hud")));
    LookReference sampleLook = Reference();
    ExpectSampleUi(sampleLook, false);
    EXPECT_TRUE(
        CompareImages(sample, sampleLook.Result(), ImagePolicy::RgbLevels(kTolerance), Name("ui_sample")));
}

TEST_P(PanelsRender, TickedPauseShowsTheTick) {
    // A click on the box ticks it; the mouse then leaves and the focus goes.
    Down(kSample.x + 50 + 11, kSample.y + 124 + 11);
    // The point is (403, 347), 11 in from the control's left edge and halfway down its height of
    // 22.
    Up(kSample.x + 50 + 11, kSample.y + 124 + 11);
    // x 5 is left of both panels. Without this and ClearFocus the box could be drawn hovered or
    // focused, while the reference holds the plain look.
    Move(5, 480);
    CDXUTDialog::ClearFocus();
    ASSERT_TRUE(g_SampleUI.GetCheckBox(IDC_PAUSE)->GetChecked());
    ASSERT_FALSE(g_SampleUI.GetCheckBox(IDC_PAUSE)->IsMouseOver());
    const PackedImage sample = Frame([] { EXPECT_EQ(g_SampleUI.OnRender(0.016f), S_OK); });
    LookReference look = Reference();
    ExpectSampleUi(look, true);
    EXPECT_TRUE(
        CompareImages(sample, look.Result(), ImagePolicy::RgbLevels(kTolerance), Name("ui_sample_paused")));
}

TEST_P(PanelsRender, FrameWithPanelsAndText) {
    // Read before drawing, since the reference needs the same texts that RenderText will draw; no
    // frame is presented in between.
    const std::wstring frameStats = DXUTGetFrameStats(false), deviceStats = DXUTGetDeviceStats();
    ASSERT_FALSE(frameStats.empty());
    ASSERT_NE(frameStats, deviceStats);
    ASSERT_EQ(DXUTGetFPS(), 0.0f) << "no frame has been presented";
    const PackedImage image = Frame([] {
        EXPECT_EQ(g_HUD.OnRender(0.016f), S_OK);
        EXPECT_EQ(g_SampleUI.OnRender(0.016f), S_OK);
        RenderText();
    });
    // Saved before the comparison, so the picture is there even when that fails.
    const std::string path = SaveTestImage(image, Name("gui_panels") + ".png");
    std::printf("frame written to %s\n", path.c_str());

    LookReference look = Reference();
    ExpectHud(look);
    ExpectSampleUi(look, false);
    // g_pFont's lines from (5, 5), 15 apart: frame and device statistics in yellow, the frame rate in white.
    const guitest::TextPiece lines[] = {
        {frameStats, RECT{5, 5, 5, 5}, DT_NOCLIP, 0xFFFFFF00, false},
        {deviceStats, RECT{5, 20, 5, 20}, DT_NOCLIP, 0xFFFFFF00, false},
        {L"FPS: 0.0000", RECT{5, 35, 5, 35}, DT_NOCLIP, 0xFFFFFFFF, false},
    };
    // The rectangles are empty, so DT_NOCLIP is what lets the text run on from the corner. Text
    // goes in last, as in the frame, so overlaps blend in the same order.
    for (const guitest::TextPiece& line : lines)
        look.Text(line, g_pFont);
    EXPECT_TRUE(CompareImages(image, look.Result(), ImagePolicy::RgbLevels(kTolerance), Name("ui_frame")));
}

TEST_P(PanelsRender, SettingsDialogReplacesTheFrame) {
    g_SettingsDlg.SetActive(true);
    EXPECT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kScene, 1.0f, 0), S_OK);
    EXPECT_EQ(g_SettingsDlg.OnRender(0.016f), S_OK);
    const PackedImage image = ReadPackedBackBuffer(dev_);
    SaveTestImage(image, Name("ui_settings") + ".png");
    // 512 x 512 is 262144 texels: not one may keep the scene colour, so the dialog has to cover
    // the whole buffer.
    EXPECT_EQ(CountDifferent(image, RECT{0, 0, 512, 512}, kScene), 512 * 512);
}

INSTANTIATE_TEST_SUITE_P(Devices, PanelsRender, ::testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF),
                         [](const ::testing::TestParamInfo<D3DDEVTYPE>& param) {
                             return param.param == D3DDEVTYPE_HAL ? std::string("HAL") : std::string("REF");
                         });

} // namespace
