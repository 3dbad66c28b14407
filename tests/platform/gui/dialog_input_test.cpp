// Dialog input without a device: what each control consumes, the events it
// sends, keyboard focus shared by all dialogs, hot keys and keyboard
// navigation. Messages carry client coordinates; the dialog sits at (100, 50).
#include "gui_messages.h"

#include <gtest/gtest.h>

#include <string>

using namespace guitest;

namespace {

// The fixture builds one dialog holding each kind of control, with no device behind it, and an
// event log attached before the controls are added. Tests send mouse and key messages through the
// helpers and check three things: whether the message was consumed, which events were logged, and
// the state the control ended in. Control positions are given in dialog coordinates, and X and Y
// turn them into the client coordinates that messages carry. Keyboard focus is static and outlives
// a dialog, so it is cleared before and after each test.
enum : int { kButton = 1, kCheck = 2, kLabel = 3, kSlider = 4, kCombo = 5 };
constexpr int kDx = 100, kDy = 50; // the dialog's location

class DialogInput : public ::testing::Test {
  protected:
    void SetUp() override {
        CDXUTDialog::ClearFocus();
        dialog_.Init(&manager_);
        dialog_.SetLocation(kDx, kDy);
        dialog_.SetSize(200, 200);
        // Attached before any control is added, so the check at the end of SetUp really covers
        // their creation.
        log_.Attach(dialog_);
        // The order of these calls is the Tab order that the focus tests expect, and VK_F2 is this
        // button's hot key.
        ASSERT_EQ(dialog_.AddButton(kButton, L"Go", 10, 10, 100, 22, VK_F2), S_OK);
        ASSERT_EQ(dialog_.AddCheckBox(kCheck, L"Check", 10, 40, 120, 22), S_OK);
        ASSERT_EQ(dialog_.AddStatic(kLabel, L"Label", 10, 70, 100, 22), S_OK);
        // 99 steps over 100 pixels make about one value per pixel, which the drag tests rely on.
        ASSERT_EQ(dialog_.AddSlider(kSlider, 20, 100, 100, 22, 1, 100, 20), S_OK);
        ASSERT_EQ(dialog_.AddComboBox(kCombo, 10, 140, 120, 22), S_OK);
        // The first item becomes the selection as it is added, and even that must stay silent.
        for (const wchar_t* item : {L"A", L"B", L"C"})
            dialog_.GetComboBox(kCombo)->AddItem(item, nullptr);
        EXPECT_TRUE(log_.events.empty()) << "adding controls sends no event";
    }
    void TearDown() override { CDXUTDialog::ClearFocus(); }

    // Client coordinates of a point given in dialog coordinates.
    static int X(int x) { return x + kDx; }
    static int Y(int y) { return y + kDy; }
    // Client x of the slider's thumb centre.
    int ThumbX() {
        // The rectangle is in dialog coordinates and follows the value, so a drag test has to keep
        // its first result rather than call this again after a move.
        const RECT r = dialog_.GetSlider(kSlider)->GetThumbRect();
        return X((r.left + r.right) / 2);
    }
    int SliderValue() { return dialog_.GetSlider(kSlider)->GetValue(); }

    // Declared before the dialog and so destroyed after it; the opposite order has its own test at
    // the end.
    CDXUTDialogResourceManager manager_;
    CDXUTDialog dialog_;
    EventLog log_;
};

TEST_F(DialogInput, ButtonClickInsideSendsOneEventAndIsConsumed) {
    EXPECT_TRUE(Down(dialog_, X(20), Y(15)));
    EXPECT_TRUE(dialog_.GetButton(kButton)->IsPressed());
    // The point lies outside the 200 x 200 dialog, so only the button's hold on the mouse can
    // explain the message being consumed.
    EXPECT_TRUE(Move(dialog_, X(300), Y(300))) << "a drag that began on the button stays with it";
    // Back over the button, the release completes the click; leaving in between did not cancel it.
    EXPECT_TRUE(Up(dialog_, X(20), Y(15)));
    ASSERT_EQ(log_.events.size(), 1u);
    EXPECT_EQ(log_.events[0].kind, static_cast<UINT>(EVENT_BUTTON_CLICKED));
    EXPECT_EQ(log_.events[0].id, kButton);
}

TEST_F(DialogInput, ButtonReleasedOutsideSendsNothingButIsConsumed) {
    EXPECT_TRUE(Down(dialog_, X(20), Y(15)));
    // x = 150 is right of the button, which ends at 110, but still inside the dialog.
    EXPECT_TRUE(Up(dialog_, X(150), Y(15)));
    EXPECT_TRUE(log_.events.empty());
    EXPECT_FALSE(dialog_.GetButton(kButton)->IsPressed());
}

TEST_F(DialogInput, LabelsAndEmptyAreaConsumeNothing) {
    struct Case {
        const char* what;
        // The last point is already in client coordinates: (5, 5) lies above and left of the
        // dialog's corner at (100, 50).
        int x, y;
    } cases[] = {{"label", X(50), Y(80)}, {"empty panel area", X(180), Y(190)}, {"outside the dialog", 5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Down(dialog_, c.x, c.y));
        // Follows a press that nothing took, so no control may have begun a drag.
        EXPECT_FALSE(Move(dialog_, c.x + 3, c.y));
        EXPECT_FALSE(Up(dialog_, c.x + 3, c.y));
    }
    EXPECT_TRUE(log_.events.empty());
}

TEST_F(DialogInput, CheckBoxTogglesOnClickOnBoxOrText) {
    CDXUTCheckBox* box = dialog_.GetCheckBox(kCheck);
    EXPECT_TRUE(Click(dialog_, X(15), Y(50))); // the box
    EXPECT_TRUE(box->GetChecked());
    // The control spans x 10 to 130 while its box takes only the first 22 pixels, so x = 100 is
    // well inside the text.
    EXPECT_TRUE(Click(dialog_, X(100), Y(50))); // the text
    EXPECT_FALSE(box->GetChecked());
    ASSERT_EQ(log_.events.size(), 2u);
    EXPECT_EQ(log_.events[0].kind, static_cast<UINT>(EVENT_CHECKBOX_CHANGED));
    // The event value is the new state: 1 for ticked, 0 for cleared.
    EXPECT_EQ(log_.Values(), (std::vector<int>{1, 0}));
    box->SetChecked(true);
    EXPECT_EQ(log_.events.size(), 2u) << "setting the state from code sends no event";
}

TEST_F(DialogInput, SliderDragSendsEachValueAndOneMoreOnRelease) {
    const int y = Y(110);
    // With the 2-pixel offset kept, a move of 1 pixel gives 21 and one of 3 gives 23. Were the
    // thumb to jump to the mouse, the values would come out about 2 higher.
    const int grab = ThumbX() + 2; // grabbed right of its centre: the offset is kept
    EXPECT_TRUE(Down(dialog_, grab, y));
    EXPECT_TRUE(log_.events.empty()) << "grabbing the thumb does not move it";
    // Forty pixels lower the mouse is over the combo box, yet the slider keeps the drag.
    EXPECT_TRUE(Move(dialog_, grab + 1, y + 40)); // vertical distance does not matter
    EXPECT_TRUE(Move(dialog_, grab + 3, y));
    EXPECT_TRUE(Move(dialog_, grab + 3, y)); // no change, no event
    EXPECT_TRUE(Up(dialog_, grab + 3, y));
    // The moves give 21 and 23, the repeated move nothing, and the release sends 23 once more.
    EXPECT_EQ(log_.Values(), (std::vector<int>{21, 23, 23}));
    for (const Event& e : log_.events)
        EXPECT_EQ(e.kind, static_cast<UINT>(EVENT_SLIDER_VALUE_CHANGED));
    // The point is still on the slider, so only the ended drag explains why the move is not
    // consumed.
    EXPECT_FALSE(Move(dialog_, grab + 20, y)) << "after the release, moves no longer drag";
    EXPECT_EQ(SliderValue(), 23);
}

TEST_F(DialogInput, SliderDragClampsAtBothEnds) {
    const int y = Y(110);
    EXPECT_TRUE(Down(dialog_, ThumbX(), y));
    // Far outside the dialog on either side, the drag goes on and the value stops at the end of
    // the range.
    EXPECT_TRUE(Move(dialog_, -500, y));
    EXPECT_EQ(SliderValue(), 1);
    EXPECT_TRUE(Move(dialog_, 2000, y));
    EXPECT_EQ(SliderValue(), 100);
    EXPECT_TRUE(Up(dialog_, 2000, y));
    // The second 100 is the release, which reports the final value even when it has not changed.
    EXPECT_EQ(log_.Values(), (std::vector<int>{1, 100, 100}));
}

TEST_F(DialogInput, SliderTrackClickPagesTowardTheClick) {
    // Range 1..100: a page is 9 values.
    EXPECT_TRUE(Click(dialog_, X(118), Y(110)));
    // The click lies far right of the thumb, so it moves a whole page: 20 + 9 = 29.
    EXPECT_EQ(SliderValue(), 29);
    // A wide slider, one value per pixel, a page of 40: a click nearer than a
    // page moves the thumb only as far as the click.
    CDXUTSlider* wide = nullptr;
    // Runs to x = 420, beyond the dialog's width of 200; the click at 410 below must still reach
    // it.
    ASSERT_EQ(dialog_.AddSlider(8, 20, 170, 400, 22, 0, 400, 100, false, &wide), S_OK);
    const int y = Y(180);
    EXPECT_TRUE(Click(dialog_, X(150), y)); // value 130 lies there
    // The click is at 150 - 20 = 130, only 30 from the thumb at 100, so it stops there instead of
    // going on to 140.
    EXPECT_EQ(wide->GetValue(), 130);
    EXPECT_TRUE(Click(dialog_, X(410), y));
    // The click is at value 390, more than a page away, so the thumb goes only to 130 + 40 = 170.
    EXPECT_EQ(wide->GetValue(), 170);
    EXPECT_TRUE(Click(dialog_, X(25), y));
    // Paging works the same way downwards: the click is at value 5, and 170 - 40 = 130.
    EXPECT_EQ(wide->GetValue(), 130);
    // Each click: the change and the release.
    EXPECT_EQ(log_.Values(), (std::vector<int>{29, 29, 130, 130, 170, 170, 130, 130}));
}

TEST_F(DialogInput, FocusedSliderKeys) {
    ASSERT_TRUE(Click(dialog_, ThumbX(), Y(110))); // focus, value unchanged
    // A slider also reports on release, so the log is emptied and the count below covers the keys
    // alone.
    log_.events.clear();
    // The rows build on one another, each starting from the value the row before left: Page Up
    // takes 20 to 29 and Page Down takes it back. Adding or moving a row changes the expected
    // values after it.
    struct Case {
        WPARAM key;
        int expected;
    } cases[] = {{VK_RIGHT, 21}, {VK_UP, 22},   {VK_LEFT, 21}, {VK_DOWN, 20}, {VK_PRIOR, 29},
                 {VK_NEXT, 20},  {VK_END, 100}, {VK_HOME, 1},  {VK_NEXT, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The last Page Down is consumed too, although the value is already at the minimum and
        // stays there.
        EXPECT_TRUE(KeyDown(dialog_, c.key));
        EXPECT_EQ(SliderValue(), c.expected);
        EXPECT_FALSE(KeyUp(dialog_, c.key)) << "key releases go on (to the camera)";
    }
    // Nine keys, of which the last changes nothing.
    EXPECT_EQ(log_.events.size(), 8u) << "one event per change; none at the end of the range";
    EXPECT_FALSE(KeyDown(dialog_, 'W')) << "other keys are not the slider's";
}

TEST_F(DialogInput, ArrowsAreNotConsumedWithoutFocusAndAfterAClickOutside) {
    EXPECT_FALSE(KeyDown(dialog_, VK_LEFT));
    ASSERT_TRUE(Click(dialog_, ThumbX(), Y(110)));
    EXPECT_TRUE(dialog_.GetSlider(kSlider)->HasFocus());
    EXPECT_TRUE(KeyDown(dialog_, VK_LEFT));
    // Clicks on a label or the empty area take the focus away.
    for (int x : {X(50), X(190)}) {
        // Gives the focus back in each round, as the round before ended without it.
        ASSERT_TRUE(Click(dialog_, ThumbX(), Y(110)));
        EXPECT_FALSE(Down(dialog_, x, Y(80)));
        // The press alone drops the focus; no release is needed.
        EXPECT_EQ(CDXUTDialog::GetFocusedControl(), nullptr);
        EXPECT_FALSE(dialog_.GetSlider(kSlider)->HasFocus());
        EXPECT_FALSE(KeyDown(dialog_, VK_LEFT));
        // Ends the press, so the next round starts with the button up.
        Up(dialog_, x, Y(80));
    }
}

TEST_F(DialogInput, FocusIsSharedByAllDialogs) {
    // Given no location, it is clicked at its controls' own coordinates.
    CDXUTDialog other;
    other.Init(&manager_);
    EventLog otherLog;
    otherLog.Attach(other);
    ASSERT_EQ(other.AddSlider(7, 0, 0, 100, 22, 0, 10, 5), S_OK);
    ASSERT_TRUE(Click(dialog_, ThumbX(), Y(110)));
    // A click on the other dialog's control moves the focus there.
    ASSERT_TRUE(Click(other, 50, 10));
    EXPECT_FALSE(dialog_.GetSlider(kSlider)->HasFocus());
    EXPECT_TRUE(other.GetSlider(7)->HasFocus());
    // The same key is refused here and taken on the next line, so the focus alone decides which
    // dialog uses it.
    EXPECT_FALSE(KeyDown(dialog_, VK_RIGHT)) << "the first dialog no longer has the focus";
    EXPECT_TRUE(KeyDown(other, VK_RIGHT));
    // A click outside every control of both: only the dialog with the focus drops it.
    EXPECT_FALSE(Down(dialog_, X(190), Y(190)));
    // Each dialog judges only the messages it is given, and one without the focus must not clear
    // another's.
    EXPECT_TRUE(other.GetSlider(7)->HasFocus()) << "the click has not reached the dialog with the focus yet";
    EXPECT_FALSE(Down(other, X(190), Y(190)));
    EXPECT_EQ(CDXUTDialog::GetFocusedControl(), nullptr);
}

TEST_F(DialogInput, HotKeyDownActsAsAClick) {
    EXPECT_TRUE(KeyDown(dialog_, VK_F2));
    ASSERT_EQ(log_.events.size(), 1u);
    EXPECT_EQ(log_.events[0].id, kButton);
    EXPECT_EQ(log_.events[0].kind, static_cast<UINT>(EVENT_BUTTON_CLICKED));
    // The click was complete on key down, so the release is passed on and sends no second event.
    EXPECT_FALSE(KeyUp(dialog_, VK_F2));
    EXPECT_FALSE(KeyDown(dialog_, VK_F3));
    // Clicking the same button with the mouse does focus it; the hot key sends the event only.
    EXPECT_EQ(CDXUTDialog::GetFocusedControl(), nullptr) << "without keyboard input a hot key moves no focus";
    dialog_.GetButton(kButton)->SetEnabled(false);
    EXPECT_FALSE(KeyDown(dialog_, VK_F2)) << "a disabled control's hot key does nothing";
    EXPECT_EQ(log_.events.size(), 1u);
}

TEST_F(DialogInput, SpacePressesTheFocusedButtonAndCheckBox) {
    ASSERT_TRUE(Down(dialog_, X(20), Y(15)));
    // Focus comes with the press, and releasing outside cancels the click, which leaves a focused
    // button and an empty log.
    ASSERT_TRUE(Up(dialog_, X(200), Y(15))); // focused, not clicked
    EXPECT_TRUE(KeyDown(dialog_, VK_SPACE));
    EXPECT_TRUE(log_.events.empty()) << "the press completes when space comes up";
    EXPECT_TRUE(KeyUp(dialog_, VK_SPACE));
    ASSERT_EQ(log_.events.size(), 1u);
    EXPECT_EQ(log_.events[0].id, kButton);

    ASSERT_TRUE(Click(dialog_, X(15), Y(50))); // check box: checked and focused
    EXPECT_TRUE(KeyDown(dialog_, VK_SPACE));
    EXPECT_TRUE(KeyUp(dialog_, VK_SPACE));
    // The mouse click ticked the box and the space bar cleared it again.
    EXPECT_FALSE(dialog_.GetCheckBox(kCheck)->GetChecked());
    // This holds while keyboard input is off, as here; once it is on, arrows can move the focus
    // between controls.
    EXPECT_FALSE(KeyDown(dialog_, VK_LEFT)) << "a focused check box leaves the arrows alone";
}

TEST_F(DialogInput, MouseOverFollowsTheMouse) {
    CDXUTButton* button = dialog_.GetButton(kButton);
    EXPECT_FALSE(Send(dialog_, WM_MOUSEMOVE, X(20), Y(15))); // hovering is not consumed
    EXPECT_TRUE(button->IsMouseOver());
    // (20, 80) is on the label: leaving the button must clear its state even when another control
    // lies under the mouse.
    EXPECT_FALSE(Send(dialog_, WM_MOUSEMOVE, X(20), Y(80)));
    EXPECT_FALSE(button->IsMouseOver());
}

TEST_F(DialogInput, InvisibleDialogAndDisabledControlsTakeNothing) {
    dialog_.GetSlider(kSlider)->SetEnabled(false);
    // The slider is disabled while the dialog is still visible, so this refusal comes from the
    // control; those below come from the hidden dialog.
    EXPECT_FALSE(Click(dialog_, ThumbX(), Y(110)));
    dialog_.SetVisible(false);
    EXPECT_FALSE(Click(dialog_, X(20), Y(15)));
    // Hot keys are turned off along with the mouse.
    EXPECT_FALSE(KeyDown(dialog_, VK_F2));
    EXPECT_TRUE(log_.events.empty());
}

TEST_F(DialogInput, ValuesSetFromCodeSendNoEvents) {
    dialog_.GetSlider(kSlider)->SetValue(70);
    // The value 70 no longer fits 1 to 50 and becomes 50; the forced change is as silent as a
    // direct one.
    dialog_.GetSlider(kSlider)->SetRange(1, 50); // clamps the value
    EXPECT_EQ(SliderValue(), 50);
    dialog_.GetComboBox(kCombo)->SetSelectedByIndex(2);
    EXPECT_TRUE(log_.events.empty());
    dialog_.EnableNonUserEvents(true);
    // A real change, from 50 to 10, now logs an event; the silent changes above are not sent
    // afterwards.
    dialog_.GetSlider(kSlider)->SetValue(10);
    EXPECT_EQ(log_.events.size(), 1u) << "unless the dialog asks for them";
}

TEST_F(DialogInput, ComboBoxOpensSelectsAndCloses) {
    CDXUTComboBox* combo = dialog_.GetComboBox(kCombo);
    EXPECT_EQ(combo->GetSelectedIndex(), 0) << "the first item added is selected";
    ASSERT_TRUE(Click(dialog_, X(50), Y(150)));
    ASSERT_TRUE(combo->IsOpened());
    const RECT list = combo->GetDropdownRect();
    // The list opens one pixel below the control: 140 + 22 + 1 = 163.
    EXPECT_EQ(list.top, 140 + 22 + 1);
    // The third item: the list's rows are 18 pixels high after 2 pixels of padding.
    const DXUTComboBoxItem* third = combo->GetItem(2);
    ASSERT_TRUE(third->bVisible);
    // Consumed, unlike hovering over a button, because an open list takes the mouse.
    EXPECT_TRUE(Send(dialog_, WM_MOUSEMOVE, X(third->rcActive.left + 5), Y(third->rcActive.top + 5)));
    EXPECT_TRUE(Click(dialog_, X(third->rcActive.left + 5), Y(third->rcActive.top + 5)));
    EXPECT_FALSE(combo->IsOpened());
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    // Opening the list and moving over its rows logged nothing; the one event is the choice.
    ASSERT_EQ(log_.events.size(), 1u);
    EXPECT_EQ(log_.events[0].kind, static_cast<UINT>(EVENT_COMBOBOX_SELECTION_CHANGED));
    EXPECT_EQ(log_.events[0].value, 2);

    // Open again and click elsewhere: closed, nothing chosen.
    ASSERT_TRUE(Click(dialog_, X(50), Y(150)));
    ASSERT_TRUE(combo->IsOpened());
    // The press closes the list but is not consumed, so whatever lies behind the dialog still gets
    // it.
    EXPECT_FALSE(Down(dialog_, X(190), Y(10)));
    EXPECT_FALSE(combo->IsOpened());
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    EXPECT_EQ(log_.events.size(), 1u);
}

TEST_F(DialogInput, FocusedComboBoxKeys) {
    CDXUTComboBox* combo = dialog_.GetComboBox(kCombo);
    ASSERT_TRUE(Click(dialog_, X(50), Y(150))); // open and focused
    // The second click closes the list without choosing, and the focus stays on the combo box for
    // the keys below.
    ASSERT_TRUE(Click(dialog_, X(50), Y(150))); // closed again
    EXPECT_TRUE(KeyDown(dialog_, VK_DOWN));
    EXPECT_TRUE(KeyDown(dialog_, VK_DOWN));
    // Consumed at the end of the list too, though the selection does not change and no event
    // follows.
    EXPECT_TRUE(KeyDown(dialog_, VK_DOWN)); // already the last
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    EXPECT_TRUE(KeyDown(dialog_, VK_F4)); // opens
    // In an open list the arrows leave the selection at 2 until Return accepts the highlighted
    // row, 1.
    EXPECT_TRUE(KeyDown(dialog_, VK_UP)); // moves the highlight only
    EXPECT_EQ(combo->GetSelectedIndex(), 2);
    EXPECT_TRUE(KeyDown(dialog_, VK_RETURN));
    EXPECT_FALSE(combo->IsOpened());
    EXPECT_EQ(combo->GetSelectedIndex(), 1);
    // Two steps while closed, 1 and 2, then the accepted row; the step at the end and the
    // highlight add nothing.
    EXPECT_EQ(log_.Values(), (std::vector<int>{1, 2, 1}));
}

TEST_F(DialogInput, TabCyclesFocusWhenKeyboardInputIsOn) {
    EXPECT_FALSE(KeyDown(dialog_, VK_TAB)) << "keyboard input is off by default";
    dialog_.EnableKeyboardInput(true);
    // Button, check box, slider, combo box (the label cannot take the focus), then round again.
    const int order[] = {kButton, kCheck, kSlider, kCombo, kButton};
    // Starts with no focus, so the first Tab goes to the first control; the fifth wraps from the
    // combo box to the button.
    for (int id : order) {
        EXPECT_TRUE(KeyDown(dialog_, VK_TAB));
        ASSERT_NE(CDXUTDialog::GetFocusedControl(), nullptr);
        EXPECT_EQ(CDXUTDialog::GetFocusedControl()->GetID(), id);
    }
    // On a button the arrows move the focus too; on the slider they step it.
    EXPECT_TRUE(KeyDown(dialog_, VK_DOWN));
    EXPECT_EQ(CDXUTDialog::GetFocusedControl()->GetID(), kCheck);
    // Now the check box has the focus, and with keyboard input on it gives up the arrows as a
    // button does.
    EXPECT_TRUE(KeyDown(dialog_, VK_UP));
    EXPECT_EQ(CDXUTDialog::GetFocusedControl()->GetID(), kButton);
    EXPECT_TRUE(KeyDown(dialog_, VK_UP));
    // Going back from the first control reaches the last, again without stopping at the label.
    EXPECT_EQ(CDXUTDialog::GetFocusedControl()->GetID(), kCombo) << "backwards it wraps too";
}

TEST_F(DialogInput, TabCrossesRegisteredDialogsButNotIsolatedOnes) {
    CDXUTDialog second, isolated;
    // Init registers a dialog with the manager, and the order of these calls is the order in which
    // Tab visits the dialogs.
    second.Init(&manager_);
    isolated.Init(&manager_);
    isolated.SetCycleAcrossDialogs(false);
    ASSERT_EQ(second.AddButton(21, L"Second", 0, 0, 50, 20), S_OK);
    ASSERT_EQ(isolated.AddButton(31, L"Alone", 0, 0, 50, 20), S_OK);
    // Comes after the Init calls, so all three dialogs are registered when keyboard input is
    // turned on.
    manager_.EnableKeyboardInputForAllDialogs();
    ASSERT_TRUE(Click(dialog_, X(15), Y(50))); // the check box
    EXPECT_TRUE(KeyDown(dialog_, VK_TAB));
    EXPECT_TRUE(KeyDown(dialog_, VK_TAB));
    EXPECT_EQ(CDXUTDialog::GetFocusedControl()->GetID(), kCombo);
    // A program may pass the same key to several dialogs; if this one acted as well, one Tab would
    // move the focus twice.
    EXPECT_FALSE(KeyDown(second, VK_TAB)) << "only the dialog with the focus moves it";
    // The combo box is the first dialog's last control, so Tab goes on to the second dialog's
    // button instead of wrapping.
    EXPECT_TRUE(KeyDown(dialog_, VK_TAB));
    EXPECT_EQ(CDXUTDialog::GetFocusedControl()->GetID(), 21);
    EXPECT_TRUE(KeyDown(second, VK_TAB));
    EXPECT_EQ(CDXUTDialog::GetFocusedControl()->GetID(), kButton) << "the isolated dialog is skipped";
    ASSERT_TRUE(Click(isolated, 10, 10));
    // Consumed even though its only control is also the next one, so the focus stays where it was.
    EXPECT_TRUE(KeyDown(isolated, VK_TAB));
    EXPECT_EQ(CDXUTDialog::GetFocusedControl()->GetID(), 31) << "an isolated dialog cycles inside itself";
}

TEST_F(DialogInput, RemovingTheFocusedControlDropsTheFocus) {
    ASSERT_TRUE(Click(dialog_, ThumbX(), Y(110)));
    // The static focus would otherwise go on pointing to a control the dialog no longer has.
    dialog_.RemoveControl(kSlider);
    EXPECT_EQ(CDXUTDialog::GetFocusedControl(), nullptr);
    EXPECT_EQ(dialog_.GetSlider(kSlider), nullptr);
    EXPECT_FALSE(KeyDown(dialog_, VK_LEFT));
}

TEST_F(DialogInput, LookupsCheckTheControlType) {
    EXPECT_NE(dialog_.GetButton(kButton), nullptr);
    // A typed lookup gives null when the id belongs to another kind of control; GetControl below
    // accepts any kind.
    EXPECT_EQ(dialog_.GetStatic(kButton), nullptr);
    EXPECT_EQ(dialog_.GetSlider(kCheck), nullptr);
    EXPECT_NE(dialog_.GetControl(kCheck), nullptr);
    EXPECT_EQ(dialog_.GetControl(99), nullptr);
    EXPECT_STREQ(dialog_.GetStatic(kLabel)->GetText(), L"Label");
    wchar_t small[3];
    // "Label" needs six characters with its terminator. The copy reports failure but still leaves
    // a cut, terminated string: two letters and the zero.
    EXPECT_EQ(dialog_.GetStatic(kLabel)->GetTextCopy(small, 3), E_INVALIDARG);
    EXPECT_STREQ(small, L"La");
}

// A manager alone, with neither dialog nor device: input messages must pass through it to the
// dialogs and the program.
TEST(DialogResourceManager, ConsumesOnlyCompositionMessages) {
    CDXUTDialogResourceManager manager;
    EXPECT_TRUE(manager.MsgProc(nullptr, WM_IME_COMPOSITION, 0, 0));
    for (UINT msg : {WM_KEYDOWN, WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_CHAR, WM_SIZE}) {
        EXPECT_FALSE(manager.MsgProc(nullptr, msg, 0, 0)) << msg;
    }
    EXPECT_EQ(manager.GetFont(), nullptr) << "no font before a device";
    // With no device there is nothing to restore, and that counts as success.
    EXPECT_EQ(manager.OnResetDevice(), S_OK);
}

TEST(DialogResourceManager, DialogsOutliveTheirManagerSafely) {
    CDXUTDialog dialog;
    {
        // The inner scope destroys the manager while its dialog still exists.
        CDXUTDialogResourceManager manager;
        dialog.Init(&manager);
        EXPECT_EQ(manager.GetDialogs().size(), 1u);
    }
    // The manager's end clears the dialog's pointer to it, so the dialog can tell that it has
    // none.
    EXPECT_EQ(dialog.GetManager(), nullptr);
    // Without a manager, rendering reports an error instead of following the old pointer.
    EXPECT_EQ(dialog.OnRender(0.0f), D3DERR_INVALIDCALL);
}

} // namespace
