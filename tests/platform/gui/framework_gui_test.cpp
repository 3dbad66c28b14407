// The GUI with the framework running in this process: the settings dialog
// reads the framework's device settings and applies OK through its device
// change (the modify-settings callback sees the choice, the device is reset),
// Cancel changes nothing, and "automation" turns keyboard navigation on with
// the first key press or click.
#include "platform/dxut/gui/settings_choices.h"
#include "platform/dxut/gui/settings_dlg.h"

#include "platform/os/env_guard.h"

#include "gui_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace guitest;

namespace {

// Drives one settings dialog, shared by the tests, against a live framework and its window. The
// device callbacks pass each device event on to the resource manager and the dialog, and they
// leave a trace in g_resets and g_modified. SetUp clears that state and registers the callbacks,
// then Start brings up the device and clears the trace again. After that a test sends mouse and
// key messages and compares the dialog's controls, the trace and the framework's settings. The two
// automation tests need only DXUTInit and dialogs of their own.
CDXUTDialogResourceManager g_manager;
CD3DSettingsDlg g_settings;
int g_resets = 0;
// One copy of the proposed settings for each call of OnModify, oldest first.
std::vector<DXUTDeviceSettings> g_modified;

// The manager goes first, and its failure is returned without the dialog being told of the device.
HRESULT CALLBACK OnCreated(IDirect3DDevice9* device, const D3DSURFACE_DESC*, void*) {
    HRESULT hr = g_manager.OnCreateDevice(device);
    return SUCCEEDED(hr) ? g_settings.OnCreateDevice(device) : hr;
}
HRESULT CALLBACK OnReset(IDirect3DDevice9*, const D3DSURFACE_DESC*, void*) {
    // Counted before the work, so a reset that then fails is included.
    ++g_resets;
    HRESULT hr = g_manager.OnResetDevice();
    return SUCCEEDED(hr) ? g_settings.OnResetDevice() : hr;
}
void CALLBACK OnLost(void*) {
    g_manager.OnLostDevice();
    g_settings.OnLostDevice();
}
void CALLBACK OnDestroyed(void*) {
    g_manager.OnDestroyDevice();
    g_settings.OnDestroyDevice();
}
bool CALLBACK OnModify(DXUTDeviceSettings* settings, const D3DCAPS9*, void*) {
    g_modified.push_back(*settings);
    // True accepts the proposed settings, which are passed on unchanged.
    return true;
}

// Puts a program name in front, so Args({}) gives one argument and Args({"-automation"}) two. The
// insertion must come before the pointers are taken, because it can move the strings. The pointers
// in argv last only until Args returns.
void Args(std::vector<std::string> args) {
    args.insert(args.begin(), "gui-test");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    dxut::SetProcessArguments(static_cast<int>(argv.size()), argv.data());
}

class FrameworkGui : public ::testing::Test {
  protected:
    void SetUp() override {
        env_.Set("BF_MSGBOX_ANSWER", "ok");
        // The framework, the focus and the globals outlive a test, so what the previous one left
        // is cleared before the callbacks are registered.
        DXUTShutdown();
        CDXUTDialog::ClearFocus();
        g_resets = 0;
        g_modified.clear();
        Args({});
        DXUTSetCallbackDeviceCreated(OnCreated);
        DXUTSetCallbackDeviceReset(OnReset);
        DXUTSetCallbackDeviceLost(OnLost);
        DXUTSetCallbackDeviceDestroyed(OnDestroyed);
        g_settings.Init(&g_manager);
    }
    void TearDown() override {
        // A test may end with the dialog still open, as the first one does; it is closed while the
        // framework is still running.
        if (g_settings.IsActive())
            g_settings.SetActive(false);
        DXUTShutdown();
        CDXUTDialog::ClearFocus();
        Args({});
    }
    // Framework, window and a 320 x 240 windowed device; skips without a device.
    void Start() {
        ASSERT_EQ(DXUTInit(true, true, false, true), S_OK);
        ASSERT_EQ(DXUTCreateWindow(L"GUI test"), S_OK);
        const HRESULT hr = DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 320, 240, nullptr, OnModify, nullptr);
        if (FAILED(hr) || !DXUTGetD3DDevice())
            GTEST_SKIP() << "no device on this machine";
        // Creating the device can itself call OnModify and OnReset. Clearing both traces here lets
        // a test count only what its own actions cause.
        g_modified.clear();
        g_resets = 0;
    }
    CDXUTDialog& Dialog() { return *g_settings.GetDialogControl(); }
    // Presses and releases the left button at the middle of the control's box: edges 10 and 60
    // give 35. The box is used directly as client coordinates, which holds for a dialog placed at
    // the client area's origin. The id must belong to a control of the dialog.
    void ClickOn(int id) {
        const RECT r = Dialog().GetControl(id)->GetBoundingBox();
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        g_settings.MsgProc(DXUTGetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        g_settings.MsgProc(DXUTGetHWND(), WM_LBUTTONUP, 0, at);
    }
    std::wstring Selected(int id) {
        const DXUTComboBoxItem* item = Dialog().GetComboBox(id)->GetSelectedItem();
        // An empty selection becomes a readable mismatch in the test's output instead of a null
        // access.
        return item ? item->strText : L"(none)";
    }

    os_test::EnvGuard env_;
};

TEST_F(FrameworkGui, SettingsDialogShowsTheCurrentDevice) {
    Start();
    // Taken before the dialog opens, so the expected values come from the framework and not from
    // the dialog.
    const DXUTDeviceSettings current = DXUTGetDeviceSettings();
    g_settings.SetActive(true);
    EXPECT_EQ(Selected(CD3DSettingsDlg::kDeviceType), current.DeviceType == D3DDEVTYPE_HAL ? L"HAL" : L"REF");
    EXPECT_EQ(Selected(CD3DSettingsDlg::kWindowMode), L"Windowed");
    EXPECT_EQ(Dialog().GetComboBox(CD3DSettingsDlg::kResolution)->GetNumItems(), 1u)
        << "windowed: the current size";
    EXPECT_EQ(Selected(CD3DSettingsDlg::kResolution), L"320 x 240");
    // Any interval other than immediate counts as vertical sync on.
    EXPECT_EQ(Dialog().GetCheckBox(CD3DSettingsDlg::kVSync)->GetChecked(),
              current.pp.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE);
    // Every depth format offered passes the device's checks; the current one is chosen.
    CDXUTComboBox* depth = Dialog().GetComboBox(CD3DSettingsDlg::kDepthFormat);
    // Each item's data pointer carries the D3DFORMAT value itself, not an address, so it is cast
    // back through an integer and never dereferenced.
    for (UINT i = 0; i < depth->GetNumItems(); ++i) {
        const D3DFORMAT f =
            static_cast<D3DFORMAT>(reinterpret_cast<std::uintptr_t>(depth->GetItemData(int(i))));
        EXPECT_EQ(DXUTGetD3DObject()->CheckDepthStencilMatch(0, current.DeviceType, current.AdapterFormat,
                                                             current.pp.BackBufferFormat, f),
                  S_OK);
    }
    // Which depth formats exist depends on the machine, so this is checked only where D24S8 is
    // both offered and in use.
    if (depth->ContainsItem(L"D3DFMT_D24S8") && current.pp.AutoDepthStencilFormat == D3DFMT_D24S8) {
        EXPECT_EQ(Selected(CD3DSettingsDlg::kDepthFormat), L"D3DFMT_D24S8");
    }
    // Choosing full screen lists the display modes; windowed again, the current size.
    ClickOn(CD3DSettingsDlg::kWindowMode); // opens the list
    // Down moves from Windowed to the entry below it, and Return takes that entry and closes the
    // list.
    g_settings.MsgProc(DXUTGetHWND(), WM_KEYDOWN, VK_DOWN, 1);
    g_settings.MsgProc(DXUTGetHWND(), WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(Selected(CD3DSettingsDlg::kWindowMode), L"Full screen");
    const auto modes = dxut::gui::ResolutionChoices(DXUTGetD3DObject(), current, false);
    CDXUTComboBox* resolution = Dialog().GetComboBox(CD3DSettingsDlg::kResolution);
    // Stops the test on a count mismatch, since the loop indexes modes by the combo box's item
    // numbers.
    ASSERT_EQ(resolution->GetNumItems(), modes.size());
    for (UINT i = 0; i < resolution->GetNumItems(); ++i) {
        EXPECT_EQ(resolution->GetItem(i)->strText, dxut::gui::ResolutionText(modes[i]));
    }
    g_settings.MsgProc(DXUTGetHWND(), WM_KEYDOWN, VK_UP, 1); // the list is closed: the selection moves
    EXPECT_EQ(Selected(CD3DSettingsDlg::kWindowMode), L"Windowed");
    EXPECT_EQ(resolution->GetNumItems(), 1u);
    EXPECT_EQ(Selected(CD3DSettingsDlg::kResolution), L"320 x 240");
    EXPECT_TRUE(g_modified.empty()) << "nothing is applied before OK";
}

TEST_F(FrameworkGui, OkAppliesTheChoiceThroughTheDeviceChange) {
    Start();
    const DXUTDeviceSettings before = DXUTGetDeviceSettings();
    // The starting state depends on the device, so the test flips whatever it finds instead of
    // assuming on or off.
    const bool vsyncBefore = before.pp.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    g_settings.SetActive(true);
    ClickOn(CD3DSettingsDlg::kVSync);
    EXPECT_NE(Dialog().GetCheckBox(CD3DSettingsDlg::kVSync)->GetChecked(), vsyncBefore);
    EXPECT_TRUE(g_modified.empty()) << "nothing happens before OK";
    ClickOn(CD3DSettingsDlg::kOK);
    EXPECT_FALSE(g_settings.IsActive());
    ASSERT_EQ(g_modified.size(), 1u) << "the framework's device change asked the program";
    // The opposite of the starting state: with sync on before, the click clears the box and
    // immediate is expected; with it off, default is expected.
    const UINT wanted = vsyncBefore ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_DEFAULT;
    EXPECT_EQ(g_modified[0].pp.PresentationInterval, wanted);
    // Width and device type stand for the settings the user did not touch, which must come through
    // as they were.
    EXPECT_EQ(g_modified[0].pp.BackBufferWidth, before.pp.BackBufferWidth);
    EXPECT_EQ(g_modified[0].DeviceType, before.DeviceType);
    // At least one, because the number of resets a change takes is not what is tested.
    EXPECT_GE(g_resets, 1) << "the device was reset or made again";
    EXPECT_EQ(DXUTGetDeviceSettings().pp.PresentationInterval, wanted);
    ASSERT_NE(DXUTGetD3DDevice(), nullptr);
}

// A reset while the dialog is open (here a window resize and Alt+Enter, both
// through the window's messages) shows the new settings; OK then applies
// them, never the ones the dialog was opened with.
TEST_F(FrameworkGui, OpenDialogFollowsResetsAndOkAppliesTheCurrentMode) {
    Start();
    g_settings.SetActive(true);
    ASSERT_EQ(Selected(CD3DSettingsDlg::kResolution), L"320 x 240");
    ASSERT_TRUE(os::SetClientSize(DXUTGetHWND(), 400, 300));
    MSG msg{};
    // Delivers what the resize left in the queue, so the framework has handled the new size before
    // it is checked.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    ASSERT_EQ(DXUTGetDeviceSettings().pp.BackBufferWidth, 400u) << "the resize reset the device";
    EXPECT_TRUE(g_settings.IsActive());
    EXPECT_EQ(Selected(CD3DSettingsDlg::kResolution), L"400 x 300");

    // KF_ALTDOWN is 0x2000, and shifted by 16 it becomes 0x20000000, bit 29 of lParam, which marks
    // Alt as held. SendMessageW returns only after the window procedure has handled the key, so
    // the mode can be checked at once.
    SendMessageW(DXUTGetHWND(), WM_SYSKEYDOWN, VK_RETURN, static_cast<LPARAM>(KF_ALTDOWN) << 16);
    ASSERT_FALSE(DXUTIsWindowed());
    EXPECT_EQ(Selected(CD3DSettingsDlg::kWindowMode), L"Full screen");
    // The full-screen size depends on the display, so it is read back here and not assumed to be
    // 400 x 300.
    const DXUTDeviceSettings fullScreen = DXUTGetDeviceSettings();
    // The resize and the mode switch may have been recorded too; after this, the single entry
    // expected below can only come from OK.
    g_modified.clear();
    ClickOn(CD3DSettingsDlg::kOK);
    ASSERT_EQ(g_modified.size(), 1u);
    EXPECT_FALSE(g_modified[0].pp.Windowed);
    EXPECT_EQ(g_modified[0].pp.BackBufferWidth, fullScreen.pp.BackBufferWidth);
    EXPECT_EQ(g_modified[0].pp.BackBufferHeight, fullScreen.pp.BackBufferHeight);
    EXPECT_FALSE(DXUTIsWindowed());
}

TEST_F(FrameworkGui, CancelChangesNothing) {
    Start();
    g_settings.SetActive(true);
    // Makes a pending change, so that Cancel has something to throw away.
    ClickOn(CD3DSettingsDlg::kVSync);
    ClickOn(CD3DSettingsDlg::kCancel);
    EXPECT_FALSE(g_settings.IsActive());
    EXPECT_TRUE(g_modified.empty());
    EXPECT_EQ(g_resets, 0);
}

TEST_F(FrameworkGui, AutomationTurnsKeyboardNavigationOnWithTheFirstInput) {
    // Replaces the empty arguments from SetUp, and must come before DXUTInit, which reads them.
    Args({"-automation"});
    ASSERT_EQ(DXUTInit(true, true, false, true), S_OK);
    ASSERT_TRUE(DXUTGetAutomation());
    CDXUTDialog top, bottom;
    // Both dialogs are initialised with the same manager, and the checks below expect navigation
    // and focus to cross from one to the other.
    top.Init(&g_manager);
    bottom.Init(&g_manager);
    ASSERT_EQ(top.AddButton(1, L"One", 0, 0, 50, 20), S_OK);
    // A label takes no focus; it stands between the button and the slider to show that navigation
    // skips it.
    ASSERT_EQ(bottom.AddStatic(9, L"Label", 0, 0, 50, 20), S_OK);
    ASSERT_EQ(bottom.AddSlider(2, 0, 30, 100, 20, 0, 10, 5), S_OK);
    EXPECT_FALSE(top.IsKeyboardInputEnabled());
    EXPECT_FALSE(KeyDown(top, 'X')); // the first key press: not consumed, but it turns navigation on
    EXPECT_TRUE(top.IsKeyboardInputEnabled());
    EXPECT_TRUE(bottom.IsKeyboardInputEnabled());
    EXPECT_TRUE(KeyDown(top, VK_TAB));
    // Nothing had the focus, so Tab starts at the first control that can take it.
    EXPECT_EQ(CDXUTDialog::GetFocusedControl()->GetID(), 1);
    EXPECT_TRUE(KeyDown(top, VK_DOWN)) << "on a button the arrows move the focus";
    // The focus has left the first dialog, passed over label 9 and reached the slider in the
    // second.
    EXPECT_EQ(CDXUTDialog::GetFocusedControl()->GetID(), 2);
    EXPECT_TRUE(KeyDown(bottom, VK_RIGHT)) << "on the slider they step it";
    // The slider runs from 0 to 10 and began at 5, so one step gives 6.
    EXPECT_EQ(bottom.GetSlider(2)->GetValue(), 6);
    EXPECT_TRUE(KeyDown(bottom, VK_TAB));
    EXPECT_EQ(CDXUTDialog::GetFocusedControl()->GetID(), 1) << "round again";

    // A left click turns it on as well.
    top.EnableKeyboardInput(false);
    bottom.EnableKeyboardInput(false);
    // The point (300, 300) lies outside both dialogs' controls, so the click is not consumed, yet
    // it still counts as the first input.
    EXPECT_FALSE(Down(bottom, 300, 300));
    EXPECT_TRUE(top.IsKeyboardInputEnabled());
    EXPECT_TRUE(bottom.IsKeyboardInputEnabled());
    // The focus is shared by all dialogs and now rests on a control of a local one. It is dropped
    // here because TearDown runs after both dialogs are destroyed.
    CDXUTDialog::ClearFocus();
}

// The same kinds of input as in the test above, without the argument: navigation stays off, and so
// even Tab is not consumed.
TEST_F(FrameworkGui, WithoutAutomationKeysLeaveNavigationOff) {
    ASSERT_EQ(DXUTInit(true, true, false, true), S_OK);
    CDXUTDialog top;
    top.Init(&g_manager);
    ASSERT_EQ(top.AddButton(1, L"One", 0, 0, 50, 20), S_OK);
    EXPECT_FALSE(KeyDown(top, 'X'));
    EXPECT_FALSE(Down(top, 300, 300));
    EXPECT_FALSE(top.IsKeyboardInputEnabled());
    EXPECT_FALSE(KeyDown(top, VK_TAB));
}

} // namespace
