// The order of precedence of MsgProc: resource manager, settings dialog alone
// while open, upper panel, lower panel, camera; what reaches the camera and
// what the framework is told.
#include "ui_fixture.h"

using namespace uitest;

namespace {

// Client coordinates at 512 x 512: the "PAUSE" box, empty window space, the
// luminance slider's track, the label above it.
constexpr int kPauseX = 400, kPauseY = 347;
// Both panels begin at x 342, so x 100 is clear of them at any height.
constexpr int kEmptyX = 100, kEmptyY = 300;
// Slider 12 is at y 172 in a panel placed at y 212 and is 22 high, so it spans 384 to 406 with its
// middle at 395.
constexpr int kLumSliderY = 395;
// Label 11 covers x 377 to 502 and y 360 to 382, so this point is well inside it.
constexpr int kLabelX = 430, kLabelY = 371;

TEST_F(ProgramUi, ClickOnPauseTogglesItAndNeverReachesTheCamera) {
    EXPECT_TRUE(Down(kPauseX, kPauseY));
    EXPECT_FALSE(g_Camera.IsMouseLButtonDown()) << "the camera saw the press";
    // The pointer is now at (440, 387), below the box, which ends at y 358. The move must still be
    // consumed, or the camera would see part of a click that began on a panel.
    EXPECT_TRUE(Move(kPauseX + 40, kPauseY + 40));
    EXPECT_TRUE(Up(kPauseX, kPauseY));
    EXPECT_TRUE(g_bPause);
    EXPECT_FALSE(g_Camera.IsBeingDragged());
    EXPECT_TRUE(Down(kPauseX, kPauseY));
    EXPECT_TRUE(Up(kPauseX, kPauseY));
    EXPECT_FALSE(g_bPause);
}

TEST_F(ProgramUi, ClicksOnEmptySpaceAndLabelsReachTheCamera) {
    // The last point is inside the upper panel, which covers x 342 to 512 and y 0 to 170, but
    // below its last button, which ends at y 80. A panel's bare background must not swallow
    // clicks.
    for (POINT p : {POINT{kEmptyX, kEmptyY}, POINT{kLabelX, kLabelY}, POINT{500, 160}}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_FALSE(Down(p.x, p.y));
        EXPECT_TRUE(g_Camera.IsMouseLButtonDown());
        EXPECT_FALSE(Up(p.x, p.y));
        EXPECT_FALSE(g_Camera.IsMouseLButtonDown());
    }
}

TEST_F(ProgramUi, AfterAClickOnASliderTheArrowsStepItNotTheCamera) {
    // The travel is measured while the key is still down; releasing it first would stop the
    // movement that the test looks for.
    EXPECT_GT(([] {
                  Key(VK_RIGHT);
                  const float travel = CameraTravel();
                  KeyRelease(VK_RIGHT);
                  return travel;
              })(),
              0.0f)
        << "without a focused control the arrows move the camera";
    // A new camera drops the position and motion left by the probe above, so the later zero travel
    // can only come from the consumed keys.
    g_Camera = CFirstPersonCamera();

    const RECT thumb = g_SampleUI.GetSlider(IDC_RADIUS_LUM)->GetThumbRect();
    // The thumb rectangle is relative to the panel, so the panel's left edge, 342, is added to get
    // client coordinates.
    const int thumbX = 342 + (thumb.left + thumb.right) / 2;
    // Pressing and releasing on the thumb without a move gives the slider the focus and leaves its
    // value at 20; the two arrow keys then step it to 21 and 22.
    EXPECT_TRUE(Down(thumbX, kLumSliderY));
    EXPECT_TRUE(Up(thumbX, kLumSliderY));
    EXPECT_TRUE(Key(VK_RIGHT));
    EXPECT_TRUE(Key(VK_RIGHT));
    EXPECT_EQ(g_SampleUI.GetSlider(IDC_RADIUS_LUM)->GetValue(), 22);
    EXPECT_EQ(g_fRadiusLum, 22 * 0.01f);
    EXPECT_EQ(Label(IDC_RADIUS_LUM_STATIC), L"Radius(Lum): 0.22");
    EXPECT_EQ(CameraTravel(), 0.0f);
    EXPECT_FALSE(KeyRelease(VK_RIGHT));

    // A click on empty space takes the focus away: the arrows move the camera again.
    EXPECT_FALSE(Down(kEmptyX, kEmptyY));
    EXPECT_FALSE(Up(kEmptyX, kEmptyY));
    EXPECT_FALSE(Key(VK_LEFT));
    EXPECT_EQ(g_SampleUI.GetSlider(IDC_RADIUS_LUM)->GetValue(), 22);
    EXPECT_GT(CameraTravel(), 0.0f);
    KeyRelease(VK_LEFT);
}

TEST_F(ProgramUi, F2TwiceOpensAndClosesTheSettingsDialog) {
    EXPECT_TRUE(Key(VK_F2)) << "the first is g_HUD's hot key: consumed";
    EXPECT_TRUE(g_SettingsDlg.IsActive());
    EXPECT_FALSE(KeyRelease(VK_F2));
    EXPECT_FALSE(Key(VK_F2)) << "the second is the settings dialog's own: the framework still sees it";
    EXPECT_FALSE(g_SettingsDlg.IsActive());
    // A third press shows that the panel's hot key works again once the dialog has closed itself.
    EXPECT_TRUE(Key(VK_F2));
    EXPECT_TRUE(g_SettingsDlg.IsActive());
}

TEST_F(ProgramUi, ChangeDeviceButtonOpensTheSettingsDialog) {
    // Button 3 starts at (35, 58) in the upper panel and is 125 by 22, so (50, 10 below its top)
    // hits it.
    EXPECT_TRUE(Down(342 + 50, 58 + 10));
    EXPECT_TRUE(Up(342 + 50, 58 + 10));
    EXPECT_TRUE(g_SettingsDlg.IsActive());
}

TEST_F(ProgramUi, WhileTheSettingsDialogIsOpenPanelsAndCameraGetNothing) {
    ASSERT_TRUE(Key(VK_F2));
    ASSERT_TRUE(g_SettingsDlg.IsActive());
    // Clicks where the panels are, and movement keys.
    EXPECT_FALSE(Down(kPauseX, kPauseY));
    EXPECT_FALSE(Up(kPauseX, kPauseY));
    EXPECT_FALSE(g_bPause);
    EXPECT_FALSE(g_Camera.IsMouseLButtonDown());
    EXPECT_FALSE(Down(kEmptyX, kEmptyY));
    EXPECT_FALSE(g_Camera.IsMouseLButtonDown());
    EXPECT_FALSE(Up(kEmptyX, kEmptyY));
    for (WPARAM vk : {WPARAM(VK_LEFT), WPARAM('W'), WPARAM(VK_HOME)})
        EXPECT_FALSE(Key(vk));
    EXPECT_EQ(CameraTravel(), 0.0f);
    KeyRelease(VK_LEFT);
    KeyRelease('W');
    // The framework still gets Esc and Alt+Enter.
    bool flag = true;
    Send(WM_KEYDOWN, VK_ESCAPE, 1, &flag);
    EXPECT_FALSE(flag);
    flag = true;
    // In this lParam bit 29 says that Alt is held and the low word is a repeat count of one.
    Send(WM_SYSKEYDOWN, VK_RETURN, 0x20000001, &flag);
    EXPECT_FALSE(flag);
    EXPECT_TRUE(g_SettingsDlg.IsActive());
}

TEST_F(ProgramUi, CompositionMessagesEndAtTheResourceManager) {
    bool flag = false;
    Send(WM_IME_COMPOSITION, 0, 0, &flag);
    EXPECT_TRUE(flag);
}

TEST_F(ProgramUi, KeysNobodyWantsGoOnToTheFramework) {
    // F3 passes through although the caption of button 2 names it: the one hot key in the panels
    // is F2, on button 3.
    for (WPARAM vk : {WPARAM(VK_PAUSE), WPARAM(VK_F3), WPARAM(VK_F8), WPARAM(VK_ESCAPE)}) {
        EXPECT_FALSE(Key(vk)) << vk;
        EXPECT_FALSE(KeyRelease(vk)) << vk;
    }
}

} // namespace
