// The device-settings dialog's behaviour without a device: opening fills its
// lists from the current settings, F2 and Cancel close it, and it takes no
// input while closed.
#include "platform/dxut/gui/settings_dlg.h"

#include "gui_messages.h"

#include <gtest/gtest.h>

using namespace guitest;

namespace {

// Drives the settings dialog with hand-made window messages, without a window or a device, and
// checks its active state, lists, focus and layout. SetUp connects the dialog to the resource
// manager before a test opens it with SetActive. Keyboard focus is reached through static
// functions of CDXUTDialog and outlives a single dialog, so it is cleared both before and after a
// test.
class SettingsDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        CDXUTDialog::ClearFocus();
        dlg_.Init(&manager_);
    }
    void TearDown() override { CDXUTDialog::ClearFocus(); }

    CDXUTDialog& Dialog() { return *dlg_.GetDialogControl(); }
    // Presses and releases the left button at the centre of the control's box. Only the release
    // decides the result; what the press returned is dropped.
    bool ClickOn(int id) {
        const RECT r = Dialog().GetControl(id)->GetBoundingBox();
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        dlg_.MsgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at);
        return dlg_.MsgProc(nullptr, WM_LBUTTONUP, 0, at) != 0;
    }

    // Declared before the dialog, so it is destroyed after it: Init hands the dialog this object's
    // address.
    CDXUTDialogResourceManager manager_;
    CD3DSettingsDlg dlg_;
};

TEST_F(SettingsDialog, StartsClosedAndTakesNothing) {
    EXPECT_FALSE(dlg_.IsActive());
    EXPECT_FALSE(Dialog().GetVisible());
    // The point is the middle of the 512 x 512 default area, so the click is refused because the
    // dialog is closed and not because it missed.
    EXPECT_EQ(dlg_.MsgProc(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(256, 256)), 0);
    EXPECT_EQ(dlg_.OnRender(0.0f), D3DERR_INVALIDCALL) << "no device";
}

TEST_F(SettingsDialog, OpeningFillsEveryList) {
    dlg_.SetActive(true);
    EXPECT_TRUE(dlg_.IsActive());
    EXPECT_TRUE(Dialog().GetVisible());
    for (int id : {CD3DSettingsDlg::kDeviceType, CD3DSettingsDlg::kWindowMode, CD3DSettingsDlg::kResolution,
                   CD3DSettingsDlg::kVertexProcessing, CD3DSettingsDlg::kDepthFormat}) {
        SCOPED_TRACE(id);
        CDXUTComboBox* combo = Dialog().GetComboBox(id);
        ASSERT_NE(combo, nullptr);
        EXPECT_GE(combo->GetNumItems(), 1u);
        // An index of 0 or more means that an entry is selected; a filled list with no selection
        // would give a negative one.
        EXPECT_GE(combo->GetSelectedIndex(), 0);
    }
    EXPECT_EQ(Dialog().GetComboBox(CD3DSettingsDlg::kWindowMode)->GetNumItems(), 2u);
    EXPECT_NE(Dialog().GetButton(CD3DSettingsDlg::kOK), nullptr);
    EXPECT_NE(Dialog().GetCheckBox(CD3DSettingsDlg::kVSync), nullptr);
}

TEST_F(SettingsDialog, F2KeyDownClosesIt) {
    dlg_.SetActive(true);
    // Neither another key going down nor F2 coming up may close the dialog. The value 0xC0000001
    // is what a key release carries: bits 31 and 30 set and a repeat count of 1.
    dlg_.MsgProc(nullptr, WM_KEYDOWN, VK_F3, 1);
    dlg_.MsgProc(nullptr, WM_KEYUP, VK_F2, static_cast<LPARAM>(0xC0000001u));
    EXPECT_TRUE(dlg_.IsActive());
    dlg_.MsgProc(nullptr, WM_KEYDOWN, VK_F2, 1);
    EXPECT_FALSE(dlg_.IsActive());
    EXPECT_FALSE(Dialog().GetVisible());
}

TEST_F(SettingsDialog, CancelClosesItAndDropsItsFocus) {
    dlg_.SetActive(true);
    // The dialog closes while it handles the release, and must still report that message as
    // handled.
    EXPECT_TRUE(ClickOn(CD3DSettingsDlg::kCancel));
    EXPECT_FALSE(dlg_.IsActive());
    EXPECT_EQ(CDXUTDialog::GetFocusedControl(), nullptr);
}

TEST_F(SettingsDialog, LayoutFollowsTheBackBuffer) {
    // Centred in the 512 x 512 default: the column is 400 wide.
    const RECT ok = Dialog().GetControl(CD3DSettingsDlg::kOK)->GetBoundingBox();
    const RECT title = Dialog().GetControl(CD3DSettingsDlg::kTitle)->GetBoundingBox();
    // The margin is (512 - 400) / 2 = 56, so the title runs from 56 to 456.
    EXPECT_EQ(title.left, (512 - 400) / 2);
    EXPECT_EQ(title.right, (512 - 400) / 2 + 400);
    EXPECT_LT(title.top, ok.top);
    EXPECT_LE(ok.bottom, 512);
    EXPECT_EQ(Dialog().GetWidth(), 512);
    EXPECT_EQ(Dialog().GetHeight(), 512);
}

} // namespace
