// Every control in every state it draws, texel for texel: a dialog with one
// control is drawn through the device (each type the machine offers) and
// compared with the look composed on the CPU from the control texture's
// element rectangles, the colours of that state and the text's coverage. A
// wrong element, a wrong colour for a state, a wrong place or a missing
// piece shows as pixels that differ.
#include "control_look.h"

#include "support/device.h"
#include "support/image.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

using namespace guitest;
using testsupport::CompareImages;
using testsupport::ImagePolicy;
using testsupport::ReadPackedBackBuffer;
using namespace dxut::gui::color;

namespace {

// The dialog and its widest control must fit in this back buffer: a static of 160 starts at x = 30
// + 6 = 36 and ends at 196 of 220, and each control ends at y = 2 + 4 + 22 = 28 of 32.
constexpr UINT kWidth = 220, kHeight = 32;
// Render clears to this colour and the reference is built with the same one, so pixels the control
// leaves alone have to match too.
constexpr D3DCOLOR kClear = 0xFF406080;
// Not at the origin, so that a control drawn at its dialog coordinates without the dialog's offset
// lands in the wrong place and shows up in the comparison.
constexpr POINT kDialogAt{30, 2};
constexpr int kId = 7;
// The control's rectangle in the dialog; its width depends on the kind.
constexpr int kLeft = 6, kTop = 4, kHeightOfControl = 22;
// 8-bit blending of the same values may round either way on each layer.
constexpr int kTolerance = 3;

// A new kind needs a branch in both AddControlInItsState and Expected. WidthOf and TextOf have
// defaults that would take it without a word.
enum class Kind { kButton, kCheckBox, kSlider, kStatic, kComboBox };

// The cases set these by designated initializers, which must follow the order of declaration:
// `.over` before `.pressed` before `.focus`, and so on. Fields left out keep the defaults here.
struct State {
    bool over = false, pressed = false, focus = false, disabled = false, checked = false;
    int value = 30; // slider, range 0 to 100
};
// One row of the table: the state to bring about and the colours it must then show. The name ends
// up in the test's name, so it has to be unique and may hold only letters, digits and underscores.
struct LookCase {
    const char* name;
    Kind kind;
    State state;
    LookColors look;
};

// clang-format off
const LookCase kCases[] = {
    {"ButtonNormal", Kind::kButton, {}, {kFill, kBorder, 0, kText}},
    {"ButtonMouseOver", Kind::kButton, {.over = true}, {kFillOver, kBorderOver, 0, kText}},
    {"ButtonPressed", Kind::kButton, {.pressed = true}, {kFillPressed, kBorderPressed, 0, kText, 0, 1}},
    {"ButtonFocus", Kind::kButton, {.focus = true}, {kFill, kBorderFocus, 0, kText}},
    {"ButtonMouseOverWithFocus", Kind::kButton, {.over = true, .focus = true},
     {kFillOver, kBorderFocus, 0, kText}},
    {"ButtonPressedWithFocus", Kind::kButton, {.over = true, .pressed = true, .focus = true},
     {kFillPressed, kBorderPressed, 0, kText, 0, 1}},
    {"ButtonDisabled", Kind::kButton, {.disabled = true}, {kFillDisabled, kFillDisabled, 0, kTextDisabled}},
    {"ButtonDisabledUnderTheMouse", Kind::kButton, {.over = true, .disabled = true},
     {kFillDisabled, kFillDisabled, 0, kTextDisabled}},

    {"CheckBoxNormal", Kind::kCheckBox, {}, {kFill, kBorder, 0, kText}},
    {"CheckBoxMouseOver", Kind::kCheckBox, {.over = true}, {kFillOver, kBorderOver, 0, kText}},
    {"CheckBoxPressed", Kind::kCheckBox, {.pressed = true}, {kFillPressed, kBorderPressed, 0, kText}},
    {"CheckBoxFocus", Kind::kCheckBox, {.focus = true}, {kFill, kBorderFocus, 0, kText}},
    {"CheckBoxDisabled", Kind::kCheckBox, {.disabled = true},
     {kFillDisabled, kFillDisabled, 0, kTextDisabled}},
    {"CheckBoxTicked", Kind::kCheckBox, {.checked = true}, {kFill, kBorder, kTick, kText}},
    {"CheckBoxTickedMouseOver", Kind::kCheckBox, {.over = true, .checked = true},
     {kFillOver, kBorderOver, kTick, kText}},
    {"CheckBoxTickedPressed", Kind::kCheckBox, {.pressed = true, .checked = true},
     {kFillPressed, kBorderPressed, kTick, kText}},
    {"CheckBoxTickedFocus", Kind::kCheckBox, {.focus = true, .checked = true},
     {kFill, kBorderFocus, kTick, kText}},
    {"CheckBoxTickedDisabled", Kind::kCheckBox, {.disabled = true, .checked = true},
     {kFillDisabled, kFillDisabled, kTextDisabled, kTextDisabled}},

    {"SliderNormal", Kind::kSlider, {}, {kThumb, kThumbBorder, kTrack, 0, kTrackValue}},
    {"SliderMouseOver", Kind::kSlider, {.over = true}, {kThumbOver, kThumbBorder, kTrack, 0, kTrackValue}},
    {"SliderPressed", Kind::kSlider, {.pressed = true}, {kThumbOver, kThumbBorder, kTrack, 0, kTrackValue}},
    {"SliderFocus", Kind::kSlider, {.focus = true}, {kThumb, kBorderFocus, kTrack, 0, kTrackValue}},
    {"SliderDisabled", Kind::kSlider, {.disabled = true}, {kTextDisabled, kTextDisabled, kFillDisabled}},
    {"SliderAtItsMinimum", Kind::kSlider, {.value = 0}, {kThumb, kThumbBorder, kTrack, 0, kTrackValue}},
    {"SliderAtItsMaximum", Kind::kSlider, {.value = 100}, {kThumb, kThumbBorder, kTrack, 0, kTrackValue}},

    {"StaticNormal", Kind::kStatic, {}, {0, 0, 0, kText}},
    {"StaticDisabled", Kind::kStatic, {.disabled = true}, {0, 0, 0, kTextDisabled}},

    {"ComboBoxNormal", Kind::kComboBox, {}, {kFill, kBorder, kText, kText}},
    {"ComboBoxMouseOver", Kind::kComboBox, {.over = true}, {kFillOver, kBorderOver, kText, kText}},
    {"ComboBoxFocus", Kind::kComboBox, {.focus = true}, {kFill, kBorderFocus, kText, kText}},
    {"ComboBoxDisabled", Kind::kComboBox, {.disabled = true},
     {kFillDisabled, kFillDisabled, kTextDisabled, kTextDisabled}},
};
// clang-format on

void PrintTo(const LookCase& c, std::ostream* os) {
    *os << c.name;
}

// Used both to add the control and to compose the reference, so the two agree on the rectangle.
// The default covers the check box and the combo box.
int WidthOf(Kind kind) {
    switch (kind) {
    case Kind::kButton:
    case Kind::kSlider:
        return 120;
    case Kind::kStatic:
        return 160;
    default:
        return 150;
    }
}

// The same string goes to the control and to the reference. The slider has no text and its
// branches don't ask for one.
const wchar_t* TextOf(Kind kind) {
    switch (kind) {
    case Kind::kButton:
        return L"Apply";
    case Kind::kCheckBox:
        return L"PAUSE";
    case Kind::kStatic:
        return L"Radius(x): 2.00";
    case Kind::kComboBox:
        return L"HAL";
    default:
        return L"";
    }
}

// Runs one case on one device type. Each test gets a fresh device, manager and dialog, so no state
// of one control's drawing reaches the next through these members.
class ControlLook : public ::testing::TestWithParam<std::tuple<D3DDEVTYPE, LookCase>> {
  protected:
    // Sets up in the order the later steps depend on: device, then the manager's create and reset,
    // then the dialog that draws with the manager. A skip or a fatal failure here keeps the test
    // body from running, but TearDown still runs.
    void SetUp() override {
        const HRESULT hr = device_.OpenDevice(testsupport::DeviceOptions::LikeTheFramework(
            std::get<0>(GetParam()), kWidth, kHeight, L"gui render test"));
        // Tested before the assertion below, so that a machine without this device type skips the
        // case instead of failing it.
        if (hr == D3DERR_NOTAVAILABLE)
            GTEST_SKIP() << "this machine offers no such device";
        ASSERT_EQ(hr, S_OK);
        // A plain pointer without a reference of its own, valid as long as device_ keeps the
        // device.
        dev_ = device_.device;
        ASSERT_EQ(manager_.OnCreateDevice(dev_), S_OK);
        ASSERT_EQ(manager_.OnResetDevice(), S_OK);
        dialog_.Init(&manager_);
        dialog_.SetLocation(kDialogAt.x, kDialogAt.y);
        dialog_.SetSize(int(kWidth) - kDialogAt.x, int(kHeight) - kDialogAt.y);
    }
    // Focus is cleared through a static call, without a dialog, so it is dropped while the focused
    // control still exists. The manager is then taken down in the reverse order of SetUp: lost,
    // then destroyed.
    void TearDown() override {
        CDXUTDialog::ClearFocus();
        dialog_.RemoveAllControls();
        manager_.OnLostDevice();
        manager_.OnDestroyDevice();
    }

    const LookCase& Case() const { return std::get<1>(GetParam()); }

    // Adds the case's control and brings it into the case's state.
    void AddControlInItsState() {
        const LookCase& c = Case();
        const int w = WidthOf(c.kind), h = kHeightOfControl;
        switch (c.kind) {
        case Kind::kButton:
            ASSERT_EQ(dialog_.AddButton(kId, TextOf(c.kind), kLeft, kTop, w, h), S_OK);
            break;
        case Kind::kCheckBox:
            // The tick is set at creation and not by a click, so a ticked case needs no press that
            // would have to be undone.
            ASSERT_EQ(dialog_.AddCheckBox(kId, TextOf(c.kind), kLeft, kTop, w, h, c.state.checked), S_OK);
            break;
        case Kind::kSlider:
            ASSERT_EQ(dialog_.AddSlider(kId, kLeft, kTop, w, h, 0, 100, c.state.value), S_OK);
            break;
        case Kind::kStatic:
            ASSERT_EQ(dialog_.AddStatic(kId, TextOf(c.kind), kLeft, kTop, w, h), S_OK);
            break;
        case Kind::kComboBox:
            ASSERT_EQ(dialog_.AddComboBox(kId, kLeft, kTop, w, h), S_OK);
            // The reference shows this item's text in the closed box, though nothing here selects
            // it: adding the first item has to be enough.
            ASSERT_EQ(dialog_.GetComboBox(kId)->AddItem(TextOf(c.kind), nullptr), S_OK);
            break;
        }
        CDXUTControl* control = dialog_.GetControl(kId);
        ASSERT_NE(control, nullptr);
        // Stays false in cases without a press, so the check at the end compares false with false
        // and does not ask the control.
        bool pressed = false;
        if (c.state.pressed) {
            // The slider is pressed with the mouse at a point, the other kinds with the space key,
            // which needs no position.
            if (c.kind == Kind::kSlider) {
                // Grabbing the thumb at its centre presses it (and focuses it) without moving it.
                const RECT thumb = dialog_.GetSlider(kId)->GetThumbRect();
                const POINT centre{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
                ASSERT_TRUE(control->HandleMouse(WM_LBUTTONDOWN, centre, MK_LBUTTON, 0));
                // The press gave the slider focus, but SliderPressed expects the plain thumb
                // border and not kBorderFocus. The press is read after this line, so it must
                // outlast the loss of focus.
                CDXUTDialog::ClearFocus();
                pressed = dialog_.GetSlider(kId)->IsPressed();
            } else {
                ASSERT_TRUE(control->HandleKeyboard(WM_KEYDOWN, VK_SPACE, 0)); // down, not yet up
                // The cast relies on the table: besides the slider, only button and check box
                // cases set pressed. A pressed static would reach this line with the wrong type.
                pressed = static_cast<CDXUTButton*>(control)->IsPressed();
            }
        }
        // Comes after the press, because the slider's branch clears the focus and would undo it.
        if (c.state.focus)
            dialog_.RequestFocus(control);
        if (c.state.over)
            control->OnMouseEnter();
        // Last, so that hover and focus are given to a control that is still enabled.
        // ButtonDisabledUnderTheMouse needs both: the mouse over it and then disabled.
        if (c.state.disabled)
            control->SetEnabled(false);
        // Confirms that the control really is in the case's state, so that a difference in pixels
        // points at the drawing and not at the preparation.
        ASSERT_EQ(pressed, c.state.pressed);
        ASSERT_EQ(control->HasFocus(), c.state.focus);
        ASSERT_EQ(control->IsMouseOver(), c.state.over);
        ASSERT_EQ(control->GetEnabled(), !c.state.disabled);
    }

    // Uses EXPECT throughout because the fatal ASSERT macros work only in functions returning
    // void, and this one returns the picture.
    PackedImage Render() {
        EXPECT_EQ(dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0), S_OK);
        EXPECT_EQ(dev_->BeginScene(), S_OK);
        // The first frame is the one compared, so the colours of a state must be there at once and
        // not fade in over several frames.
        EXPECT_EQ(dialog_.OnRender(0.016f), S_OK);
        EXPECT_EQ(dev_->EndScene(), S_OK);
        return ReadPackedBackBuffer(dev_);
    }

    // The case's look composed on the CPU; draws on the device to measure text.
    PackedImage Expected() {
        const LookCase& c = Case();
        // From dialog to back buffer coordinates: x = 30 + 6 = 36 and y = 2 + 4 = 6, so a button's
        // box runs from (36, 6) to (156, 28).
        const int x = kDialogAt.x + kLeft, y = kDialogAt.y + kTop;
        const RECT box{x, y, x + WidthOf(c.kind), y + kHeightOfControl};
        // Takes font 0 from the manager the dialog draws with, so both pictures get their text
        // from the same font.
        LookReference look(dev_, manager_.GetFont(0), kWidth, kHeight, kClear);
        switch (c.kind) {
        case Kind::kButton:
            look.Button(box, TextOf(c.kind), c.look);
            break;
        case Kind::kCheckBox:
            look.CheckBox(box, TextOf(c.kind), c.look);
            break;
        case Kind::kSlider:
            look.Slider(box, 0, 100, c.state.value, c.look);
            break;
        case Kind::kStatic:
            look.Static(box, TextOf(c.kind), c.look);
            break;
        case Kind::kComboBox:
            look.ComboBox(box, TextOf(c.kind), c.look);
            break;
        }
        return look.Result();
    }

    // Declared first and therefore destroyed last, after the dialog and the manager that were set
    // up on its device.
    testsupport::OffscreenDevice device_;
    IDirect3DDevice9* dev_ = nullptr;
    CDXUTDialogResourceManager manager_;
    CDXUTDialog dialog_;
};

TEST_P(ControlLook, DrawsItsStateTexelForTexel) {
    // A fatal failure in a helper only returns from that helper. This wrapper ends the test as
    // well, so no picture is drawn of a half-prepared control.
    ASSERT_NO_FATAL_FAILURE(AddControlInItsState());
    // Read back before Expected is called, since that one draws on the same device.
    const PackedImage actual = Render();
    const PackedImage expected = Expected();
    // The device type is part of the name, as in look_HAL_ButtonNormal, which keeps the results of
    // the two types apart.
    const std::string name =
        std::string("look_") + (std::get<0>(GetParam()) == D3DDEVTYPE_HAL ? "HAL_" : "REF_") + Case().name;
    EXPECT_TRUE(CompareImages(actual, expected, ImagePolicy::RgbLevels(kTolerance), name));
}

// Crosses the 2 device types with the 31 cases, which gives 62 tests.
INSTANTIATE_TEST_SUITE_P(Controls, ControlLook,
                         ::testing::Combine(::testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF),
                                            ::testing::ValuesIn(kCases)),
                         [](const ::testing::TestParamInfo<ControlLook::ParamType>& param) {
                             // The device prefix keeps names unique, as each case appears once per
                             // type: HAL_SliderFocus and REF_SliderFocus.
                             return std::string(std::get<0>(param.param) == D3DDEVTYPE_HAL ? "HAL_"
                                                                                           : "REF_") +
                                    std::get<1>(param.param).name;
                         });

} // namespace
