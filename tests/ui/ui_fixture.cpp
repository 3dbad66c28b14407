// The shared fixture of the program's user-interface tests.
#include "ui_fixture.h"

namespace uitest {
namespace {

// Filled once per process. Being non-empty also serves as the sign that InitApp has already run.
std::vector<ControlRow> g_snapshot;
StartValues g_startValues;

// Copies one control into a plain row. Fields that do not apply to the type keep their defaults: a
// slider has an empty text, and a label or button has zero for min, max and value.
ControlRow Row(const CDXUTDialog* panel, CDXUTControl* c) {
    ControlRow r{panel,      c->GetID(),  c->GetType(),   L"", c->m_x, c->m_y,
                 c->m_width, c->m_height, c->GetHotkey(), 0,   0,      0};
    switch (c->GetType()) {
    case DXUT_CONTROL_STATIC:
    case DXUT_CONTROL_BUTTON:
        // The cast fits buttons too, and check boxes below, because CDXUTButton derives from
        // CDXUTStatic and CDXUTCheckBox from CDXUTButton.
        r.text = static_cast<CDXUTStatic*>(c)->GetText();
        break;
    case DXUT_CONTROL_CHECKBOX:
        r.text = static_cast<CDXUTStatic*>(c)->GetText();
        r.value = static_cast<CDXUTCheckBox*>(c)->GetChecked();
        break;
    case DXUT_CONTROL_SLIDER:
        static_cast<CDXUTSlider*>(c)->GetRange(r.min, r.max);
        r.value = static_cast<CDXUTSlider*>(c)->GetValue();
        break;
    default:
        break;
    }
    return r;
}

} // namespace

// The reference is to an empty table until SetUpTestSuite has run.
const std::vector<ControlRow>& ControlsAfterInitApp() {
    return g_snapshot;
}
StartValues ValuesAfterInitApp() {
    return g_startValues;
}

void Place(UINT width, UINT height) {
    D3DSURFACE_DESC desc{};
    desc.Format = D3DFMT_X8R8G8B8;
    desc.Width = width;
    desc.Height = height;
    PlacePanels(&desc);
}

void ProgramUi::SetUpTestSuite() {
    // The suite setup can run more than once in a process, for example when tests are repeated,
    // but the panels are global and must be built once.
    if (!g_snapshot.empty())
        return;
    InitApp();
    // This has to come before the first SetUp, which overwrites all three variables.
    g_startValues = {g_fRadiusLum, g_fRadiusX, g_bPause};
    for (CDXUTDialog* panel : {&g_HUD, &g_SampleUI}) {
        for (UINT i = 0; i < panel->GetNumControls(); ++i)
            g_snapshot.push_back(Row(panel, panel->GetControlByIndex(i)));
    }
}

void ProgramUi::SetUp() {
    CDXUTDialog::ClearFocus();
    if (g_SettingsDlg.IsActive())
        g_SettingsDlg.SetActive(false);
    // The variables and labels are set by hand because changing a control from code does not
    // update them.
    g_fRadiusLum = 0.2f;
    g_fRadiusX = 2.0f;
    g_bPause = false;
    g_SampleUI.GetCheckBox(IDC_PAUSE)->SetChecked(false);
    g_SampleUI.GetSlider(IDC_RADIUS_LUM)->SetValue(20);
    g_SampleUI.GetSlider(IDC_RADIUS_X)->SetValue(200);
    g_SampleUI.GetStatic(IDC_RADIUS_LUM_STATIC)->SetText(L"Radius(Lum): 0.20");
    g_SampleUI.GetStatic(IDC_RADIUS_X_STATIC)->SetText(L"Radius(x): 2.00");
    Place(512, 512);
    // Replacing the whole camera also drops held keys and buttons left by an earlier test.
    g_Camera = CFirstPersonCamera();
    const D3DXVECTOR3 eye(0.0f, 0.0f, 4.0f), at(0.0f, 0.0f, 0.0f);
    g_Camera.SetViewParams(&eye, &at);
    g_Camera.SetRotateButtons(true, false, false, false);
}

void ProgramUi::TearDown() {
    CDXUTDialog::ClearFocus();
    if (g_SettingsDlg.IsActive())
        g_SettingsDlg.SetActive(false);
}

// Passes a null window and user context. The flag starts as true, so a false result shows that
// MsgProc wrote it.
LRESULT ProgramUi::Send(UINT msg, WPARAM wParam, LPARAM lParam, bool* flag) {
    bool noFurther = true; // MsgProc must set it either way
    const LRESULT r = MsgProc(nullptr, msg, wParam, lParam, &noFurther, nullptr);
    if (flag)
        *flag = noFurther;
    return r;
}

bool ProgramUi::Down(int x, int y) {
    bool flag;
    EXPECT_EQ(Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y), &flag), 0);
    return flag;
}
bool ProgramUi::Move(int x, int y) {
    bool flag;
    EXPECT_EQ(Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y), &flag), 0);
    return flag;
}
// wParam is 0 because the left button no longer counts as down when its release is reported.
bool ProgramUi::Up(int x, int y) {
    bool flag;
    EXPECT_EQ(Send(WM_LBUTTONUP, 0, MAKELPARAM(x, y), &flag), 0);
    return flag;
}
bool ProgramUi::Key(WPARAM vk) {
    bool flag;
    // An lParam of 1 is a repeat count of one with bit 30 clear, which marks a first press and not
    // an auto-repeat.
    EXPECT_EQ(Send(WM_KEYDOWN, vk, 1, &flag), 0);
    return flag;
}
bool ProgramUi::KeyRelease(WPARAM vk) {
    bool flag;
    // Bits 31 and 30 are set, as Windows does for a release of a key that was down.
    EXPECT_EQ(Send(WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u), &flag), 0);
    return flag;
}

// Runs five steps of 0.1 s and so really moves the camera. The result is squared, which is enough
// for callers that only compare it with zero.
float ProgramUi::CameraTravel() {
    // The position is copied, since the pointer refers to the camera's own state, which FrameMove
    // changes.
    const D3DXVECTOR3 before = *g_Camera.GetEyePt();
    for (int i = 0; i < 5; ++i)
        g_Camera.FrameMove(0.1f);
    const D3DXVECTOR3 after = *g_Camera.GetEyePt();
    const D3DXVECTOR3 d(after.x - before.x, after.y - before.y, after.z - before.z);
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

} // namespace uitest
