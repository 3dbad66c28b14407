// The panels InitApp builds, their placement, and what their events do to
// the radii, the labels and the pause flag.
#include "ui_fixture.h"

#include "support/spy_effect.h"

#include <cstring>

using namespace uitest;
using testsupport::RecordingEffect;

namespace {

// Checks what InitApp leaves in the two panels and how input reaches the program's globals. The
// first tests read snapshots taken right after InitApp; the others place the panels, send mouse
// messages through the program's MsgProc, or call OnGUIEvent directly. A slider holds a whole
// number, and its event turns that into a radius in steps of 0.01 and rewrites its label. The
// drags aim in client coordinates, so they depend on the 512 x 512 placement.
TEST_F(ProgramUi, InitAppBuildsTheControlTable) {
    // Columns follow the fields of ControlRow, and the order of rows counts, since the loop pairs
    // them by index. Slider values agree with the labels above them: 20 is 0.20 and 200 is 2.00.
    const ControlRow expected[] = {
        {&g_HUD, 1, DXUT_CONTROL_BUTTON, L"Toggle full screen", 35, 10, 125, 22, 0, 0, 0, 0},
        {&g_HUD, 2, DXUT_CONTROL_BUTTON, L"Toggle REF (F3)", 35, 34, 125, 22, 0, 0, 0, 0},
        {&g_HUD, 3, DXUT_CONTROL_BUTTON, L"Change device (F2)", 35, 58, 125, 22, 0x71, 0, 0, 0},
        {&g_SampleUI, 10, DXUT_CONTROL_CHECKBOX, L"PAUSE", 50, 124, 145, 22, 0, 0, 0, 0},
        {&g_SampleUI, 11, DXUT_CONTROL_STATIC, L"Radius(Lum): 0.20", 35, 148, 125, 22, 0, 0, 0, 0},
        {&g_SampleUI, 12, DXUT_CONTROL_SLIDER, L"", 50, 172, 100, 22, 0, 1, 100, 20},
        {&g_SampleUI, 13, DXUT_CONTROL_STATIC, L"Radius(x): 2.00", 35, 196, 125, 22, 0, 0, 0, 0},
        {&g_SampleUI, 14, DXUT_CONTROL_SLIDER, L"", 50, 220, 100, 22, 0, 1, 500, 200},
    };
    const std::vector<ControlRow>& actual = ControlsAfterInitApp();
    ASSERT_EQ(actual.size(), std::size(expected));
    for (size_t i = 0; i < actual.size(); ++i) {
        const ControlRow& a = actual[i];
        const ControlRow& e = expected[i];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(a.panel, e.panel);
        EXPECT_EQ(a.id, e.id);
        EXPECT_EQ(a.type, e.type);
        EXPECT_EQ(a.text, e.text);
        EXPECT_EQ(a.x, e.x);
        EXPECT_EQ(a.y, e.y);
        EXPECT_EQ(a.width, e.width);
        EXPECT_EQ(a.height, e.height);
        EXPECT_EQ(a.hotkey, e.hotkey);
        EXPECT_EQ(a.min, e.min);
        EXPECT_EQ(a.max, e.max);
        EXPECT_EQ(a.value, e.value);
    }
    for (CDXUTDialog* panel : {&g_HUD, &g_SampleUI}) {
        for (UINT i = 0; i < panel->GetNumControls(); ++i)
            EXPECT_FALSE(panel->GetControlByIndex(i)->m_bIsDefault);
    }
}

TEST_F(ProgramUi, InitAppSetsTheStartValues) {
    const StartValues v = ValuesAfterInitApp();
    EXPECT_EQ(v.radiusLum, 0.2f);
    EXPECT_EQ(v.radiusX, 2.0f);
    EXPECT_FALSE(v.pause);
    EXPECT_EQ(g_dwBackgroundColor, 0x00003F3Fu);
    EXPECT_EQ(g_pFont, nullptr);
    EXPECT_EQ(g_pEffect, nullptr);
    // Both panels and the settings dialog share the resource manager, registered with it.
    EXPECT_EQ(g_HUD.GetManager(), &g_DialogResourceManager);
    EXPECT_EQ(g_SampleUI.GetManager(), &g_DialogResourceManager);
    EXPECT_EQ(g_DialogResourceManager.GetDialogs().size(), 3u);
}

// Both panels start 170 from the right edge, the second 300 up from the bottom but no higher than
// y -42. Height 512 gives 212; height 257 would give -43 and is held at -42. There the check box
// starts at -42 + 124 = 82, and the last button ends at 58 + 22 = 80.
TEST_F(ProgramUi, PanelsFollowTheBackBuffer) {
    struct Case {
        UINT width, height;
        int hudX, hudY, sampleX, sampleY;
    } cases[] = {
        {512, 512, 342, 0, 342, 212}, {800, 600, 630, 0, 630, 300},
        {512, 258, 342, 0, 342, -42}, // the lowest where the controls stand 2 apart at 300 up
        {512, 257, 342, 0, 342, -42}, // lower: the check box stays 2 below the last button
        {512, 200, 342, 0, 342, -42}, {1024, 768, 854, 0, 854, 468},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Place(c.width, c.height);
        POINT hud, sample;
        g_HUD.GetLocation(hud);
        g_SampleUI.GetLocation(sample);
        EXPECT_EQ(hud.x, c.hudX);
        EXPECT_EQ(hud.y, c.hudY);
        EXPECT_EQ(sample.x, c.sampleX);
        EXPECT_EQ(sample.y, c.sampleY);
        EXPECT_EQ(g_HUD.GetWidth(), 170);
        EXPECT_EQ(g_HUD.GetHeight(), 170);
        EXPECT_EQ(g_SampleUI.GetWidth(), 170);
        EXPECT_EQ(g_SampleUI.GetHeight(), 250);
    }
}

// Slider 12 spans x 392..492, y 384..406 in client coordinates at 512 x 512;
// slider 14 the same x at y 432..454.
constexpr int kLumY = 395, kXY = 443;
// The thumb rectangle is relative to the panel; 342 is the panel's left edge at 512 wide, so the
// result holds for that placement alone.
int ThumbCentreX(int id) {
    const RECT r = g_SampleUI.GetSlider(id)->GetThumbRect();
    return 342 + (r.left + r.right) / 2;
}

TEST_F(ProgramUi, LuminanceSliderDragChangesRadiusAndLabel) {
    const int grab = ThumbCentreX(IDC_RADIUS_LUM);
    EXPECT_TRUE(Down(grab, kLumY));
    EXPECT_TRUE(Move(0, kLumY));
    EXPECT_EQ(g_fRadiusLum, 0.01f);
    EXPECT_EQ(Label(IDC_RADIUS_LUM_STATIC), L"Radius(Lum): 0.01");
    // y 425 is below the slider's lower edge at 406, yet the drag goes on and the value stops at
    // its maximum of 100.
    EXPECT_TRUE(Move(511, kLumY + 30));
    EXPECT_EQ(g_fRadiusLum, 1.0f);
    EXPECT_EQ(Label(IDC_RADIUS_LUM_STATIC), L"Radius(Lum): 1.00");
    EXPECT_TRUE(Move(grab, kLumY)); // back to 20
    EXPECT_TRUE(Up(grab, kLumY));
    EXPECT_EQ(g_SampleUI.GetSlider(IDC_RADIUS_LUM)->GetValue(), 20);
    // 20 x 0.01 in single precision, not the start value 0.2.
    EXPECT_EQ(g_fRadiusLum, 0.19999999f);
    EXPECT_NE(g_fRadiusLum, 0.2f);
    std::uint32_t bits;
    // Copies the bits out to pin the exact float: 0x3E4CCCCC is one step below 0.2f, which is
    // 0x3E4CCCCD. The label rounds both to 0.20.
    std::memcpy(&bits, &g_fRadiusLum, sizeof bits);
    EXPECT_EQ(bits, 0x3E4CCCCCu);
    EXPECT_EQ(Label(IDC_RADIUS_LUM_STATIC), L"Radius(Lum): 0.20");
    EXPECT_EQ(g_fRadiusX, 2.0f) << "the other radius stays";
}

// Every slider event recomputes the filter parameters at once: a drag over
// two values and the release send them three times, the last with the final radius.
TEST_F(ProgramUi, SliderEventsSendTheFilterParameters) {
    RecordingEffect effect;
    g_pEffect = &effect;
    const int grab = ThumbCentreX(IDC_RADIUS_LUM);
    Down(grab, kLumY);
    EXPECT_TRUE(effect.sets.empty()) << "grabbing the thumb changes nothing";
    // One pixel is one value here: 20 becomes 21, then 22, and the release repeats 22. The first
    // coefficient is therefore -0.5 / 0.0441, about -11.34, and the other two are about -10.33.
    Move(grab + 1, kLumY);
    Move(grab + 2, kLumY);
    Up(grab + 2, kLumY);
    // effect lives on this test's stack, so the global must let go of it first. The ASSERT comes
    // after this line, so its early return cannot leave the pointer set.
    g_pEffect = nullptr;

    const std::vector<float> coeff = effect.FloatsSet("coeff_l");
    ASSERT_EQ(coeff.size(), 3u);
    EXPECT_EQ(effect.FloatsSet("weight").size(), 3u);
    EXPECT_EQ(effect.FloatsSet("hBias").size(), 3u);
    EXPECT_EQ(effect.FloatsSet("vBias").size(), 3u);
    EXPECT_EQ(g_SampleUI.GetSlider(IDC_RADIUS_LUM)->GetValue(), 22);
    EXPECT_FLOAT_EQ(coeff[0], -0.5f / (0.21f * 0.21f));
    EXPECT_EQ(coeff[1], coeff[2]) << "the release sends the same values again";
    EXPECT_FLOAT_EQ(coeff[2], -0.5f / (g_fRadiusLum * g_fRadiusLum));
}

TEST_F(ProgramUi, SpatialSliderEnds) {
    const int grab = ThumbCentreX(IDC_RADIUS_X);
    EXPECT_TRUE(Down(grab, kXY));
    // 300 here and 600 below lie outside the slider's span of 392 to 492, so the value stops at 1
    // and at 500.
    EXPECT_TRUE(Move(300, kXY));
    EXPECT_EQ(g_fRadiusX, 0.01f);
    EXPECT_EQ(Label(IDC_RADIUS_X_STATIC), L"Radius(x): 0.01");
    EXPECT_TRUE(Move(600, kXY));
    EXPECT_EQ(g_fRadiusX, 5.0f);
    EXPECT_EQ(Label(IDC_RADIUS_X_STATIC), L"Radius(x): 5.00");
    EXPECT_TRUE(Up(600, kXY));
    EXPECT_EQ(g_fRadiusLum, 0.2f) << "the other radius stays";
}

// SetValue raises no event, so the radius and label stay as they were until OnGUIEvent runs; the
// next test relies on this to place a slider first.
TEST_F(ProgramUi, SettingASliderFromCodeChangesNothing) {
    g_SampleUI.GetSlider(IDC_RADIUS_LUM)->SetValue(70);
    EXPECT_EQ(g_fRadiusLum, 0.2f);
    EXPECT_EQ(Label(IDC_RADIUS_LUM_STATIC), L"Radius(Lum): 0.20");
}

TEST_F(ProgramUi, OnGUIEventActsOnTheControlIdAlone) {
    // The event kind and the control passed do not matter.
    g_SampleUI.GetSlider(IDC_RADIUS_X)->SetValue(350);
    // The new radius comes from the slider itself: 350 x 0.01 is 3.5.
    OnGUIEvent(0, IDC_RADIUS_X, nullptr, nullptr);
    EXPECT_EQ(g_fRadiusX, 3.5f);
    EXPECT_EQ(Label(IDC_RADIUS_X_STATIC), L"Radius(x): 3.50");
    g_SampleUI.GetCheckBox(IDC_PAUSE)->SetChecked(true);
    OnGUIEvent(EVENT_SLIDER_VALUE_CHANGED, IDC_PAUSE, nullptr, nullptr);
    EXPECT_TRUE(g_bPause);
    OnGUIEvent(EVENT_BUTTON_CLICKED, IDC_CHANGEDEVICE, nullptr, nullptr);
    EXPECT_TRUE(g_SettingsDlg.IsActive());
    OnGUIEvent(EVENT_BUTTON_CLICKED, IDC_CHANGEDEVICE, nullptr, nullptr);
    EXPECT_FALSE(g_SettingsDlg.IsActive());
    // 0 and 99 belong to no control, 11 and 13 are the labels; the checks below show the earlier
    // results unchanged.
    for (int id : {0, 11, 13, 99})
        OnGUIEvent(EVENT_BUTTON_CLICKED, id, nullptr, nullptr); // nothing
    EXPECT_EQ(g_fRadiusX, 3.5f);
    EXPECT_EQ(g_fRadiusLum, 0.2f);
    EXPECT_TRUE(g_bPause);
}

} // namespace
