// The program's panels and statistics text drawn through a real device at
// 512 x 512: each panel draws inside its rectangle and nowhere else, the
// labels are lit, and the frame is saved (gui_panels.png, and the settings
// dialog as ui_settings.png) for a look.
#include "ui/stats.h"
#include "ui_fixture.h"

#include "platform/gui/render_device.h"

using namespace uitest;
using guitest::CountDifferent;
using guitest::FirstChangedOutside;
using guitest::Image;

namespace {

constexpr D3DCOLOR kScene = 0xFF2F5F5F;
constexpr RECT kHudRect{342, 0, 512, 170};
constexpr RECT kSampleRect{342, 212, 512, 462};
constexpr RECT kTextRect{0, 0, 200, 55}; // the statistics lines

class PanelsRender : public ProgramUi {
  protected:
    void SetUp() override {
        ProgramUi::SetUp();
        const HRESULT hr = device_.Create(D3DDEVTYPE_HAL, 512, 512);
        if (hr == D3DERR_NOTAVAILABLE)
            GTEST_SKIP() << "this machine offers no hardware device";
        ASSERT_EQ(hr, S_OK);
        dev_ = device_.Device();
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
        ProgramUi::TearDown();
    }

    // One frame with what draw() draws over the plain scene colour.
    template <typename Draw> Image Frame(Draw draw) {
        EXPECT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kScene, 1.0f, 0), S_OK);
        EXPECT_EQ(dev_->BeginScene(), S_OK);
        draw();
        EXPECT_EQ(dev_->EndScene(), S_OK);
        return device_.ReadBack();
    }
    // Pixels in rect (panel coordinates of g_SampleUI) brighter than 200 in every channel.
    static int WhitePixels(const Image& image, RECT rect) {
        int n = 0;
        for (LONG y = rect.top + kSampleRect.top; y < rect.bottom + kSampleRect.top; ++y) {
            for (LONG x = rect.left + kSampleRect.left;
                 x < std::min<LONG>(512, rect.right + kSampleRect.left); ++x) {
                const std::uint32_t p = image.At(x, y);
                if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) > 200 && (p & 0xFF) > 200)
                    ++n;
            }
        }
        return n;
    }

    guitest::RenderDevice device_;
    IDirect3DDevice9* dev_ = nullptr;
};

TEST_F(PanelsRender, EachPanelDrawsInsideItsRectangleOnly) {
    struct Case {
        CDXUTDialog* panel;
        RECT rect;
    } cases[] = {{&g_HUD, kHudRect}, {&g_SampleUI, kSampleRect}};
    for (const Case& c : cases) {
        const Image image = Frame([&] { EXPECT_EQ(c.panel->OnRender(0.016f), S_OK); });
        EXPECT_GT(CountDifferent(image, c.rect, kScene), 1000);
        const POINT p = FirstChangedOutside(image, {c.rect}, kScene);
        EXPECT_EQ(p.x, -1) << "drawn outside its panel at (" << p.x << ", " << p.y << ")";
    }
}

TEST_F(PanelsRender, FrameWithPanelsAndText) {
    const Image image = Frame([] {
        EXPECT_EQ(g_HUD.OnRender(0.016f), S_OK);
        EXPECT_EQ(g_SampleUI.OnRender(0.016f), S_OK);
        RenderText();
    });
    const std::string path = guitest::SavePng(image, "gui_panels.png");
    std::printf("frame written to %s\n", path.c_str());
    const POINT p = FirstChangedOutside(image, {kHudRect, kSampleRect, kTextRect}, kScene);
    EXPECT_EQ(p.x, -1) << "drawn outside the panels and the text at (" << p.x << ", " << p.y << ")";
    // The labels' text is lit, and so is the frame-rate line.
    EXPECT_GT(WhitePixels(image, RECT{35, 148, 160, 170}), 40) << "Radius(Lum) label";
    EXPECT_GT(WhitePixels(image, RECT{35, 196, 160, 218}), 40) << "Radius(x) label";
    EXPECT_GT(CountDifferent(image, RECT{5, 35, 120, 50}, kScene), 40) << "FPS line";
}

TEST_F(PanelsRender, SettingsDialogReplacesTheFrame) {
    g_SettingsDlg.SetActive(true);
    EXPECT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET, kScene, 1.0f, 0), S_OK);
    EXPECT_EQ(g_SettingsDlg.OnRender(0.016f), S_OK);
    const Image image = device_.ReadBack();
    guitest::SavePng(image, "ui_settings.png");
    EXPECT_EQ(CountDifferent(image, RECT{0, 0, 512, 512}, kScene), 512 * 512);
}

} // namespace
