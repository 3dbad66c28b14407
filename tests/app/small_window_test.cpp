// The program in windows from 200 x 150 to 1920 x 1080, run in this process
// (WinMain, offscreen) and resized through the framework's own resize
// handling: after each reset no two controls of the two panels meet, no text
// line of the column at the left (statistics, readout, a long message, the
// view's label, the effect's error lines) meets a control or another line, and
// all lie inside the window, in a single view, in the error view with its
// legend (bar and labels) and in the split view with its two labels; the same
// holds for the controls of the device-settings dialog. Text boxes are what
// the statistics font measures for each line at the moment it is drawn, the
// legend's bar what the last frame drew. At
// 320 x 240 a click on "PAUSE", sent as SDL mouse events through the
// framework's message path, toggles the pause and opens no dialog.
#include "app/globals.h"
#include "judge/judge.h"
#include "judge/text.h"
#include "platform/dxut/framework.h"
#include "platform/dxut/gui/settings_dlg.h"
#include "platform/os/state.h"
#include "platform/os/win32.h"
#include "resources/effect_status.h"
#include "ui/panels.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

INT WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);

namespace {

std::string SourceDir() {
    const char* d = std::getenv("BF_SOURCE_DIR");
    return d ? d : ".";
}

struct Box {
    std::string what;
    RECT rc;
    // A row of the text layer (a line, the legend's bar): rows stand 15
    // pixels apart, their glyph boxes are taller.
    bool row = false;
};

bool Meet(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Inside(const RECT& r, int width, int height) {
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
}

std::string Describe(const Box& b) {
    std::ostringstream s;
    s << b.what << " (" << b.rc.left << ", " << b.rc.top << ")-(" << b.rc.right << ", " << b.rc.bottom << ")";
    return s.str();
}

std::string Narrow(const std::wstring& w) {
    return std::string(w.begin(), w.end());
}

// Forwards to the program's font and notes the box of every line drawn.
class MeasuringFont : public ID3DXFont {
  public:
    explicit MeasuringFont(ID3DXFont* font) : font_(font) {}
    std::vector<Box> lines;

    ULONG AddRef() override { return font_->AddRef(); }
    ULONG Release() override { return font_->Release(); }
    HRESULT GetDevice(LPDIRECT3DDEVICE9* p) override { return font_->GetDevice(p); }
    HRESULT GetDescW(D3DXFONT_DESCW* p) override { return font_->GetDescW(p); }
    HRESULT PreloadCharacters(UINT a, UINT b) override { return font_->PreloadCharacters(a, b); }
    HRESULT PreloadTextA(LPCSTR s, INT n) override { return font_->PreloadTextA(s, n); }
    HRESULT PreloadTextW(LPCWSTR s, INT n) override { return font_->PreloadTextW(s, n); }
    INT DrawTextA(LPD3DXSPRITE sp, LPCSTR s, INT n, LPRECT rc, DWORD f, D3DCOLOR c) override {
        return font_->DrawTextA(sp, s, n, rc, f, c);
    }
    INT DrawTextW(LPD3DXSPRITE sp, LPCWSTR s, INT n, LPRECT rc, DWORD f, D3DCOLOR c) override {
        if (!(f & DT_CALCRECT) && rc && s && *s) {
            RECT box = *rc;
            font_->DrawTextW(sp, s, n, &box, (f & ~DT_NOCLIP) | DT_CALCRECT, c);
            const std::string what = "text \"" + Narrow(s) + "\"";
            // A dark copy a pixel down and right of a line is its shadow.
            const auto shadow = std::find_if(lines.begin(), lines.end(), [&](const Box& b) {
                return b.what == what && std::abs(b.rc.left - box.left) <= 1 &&
                       std::abs(b.rc.top - box.top) <= 1;
            });
            if (shadow != lines.end()) {
                shadow->rc = {std::min(shadow->rc.left, box.left), std::min(shadow->rc.top, box.top),
                              std::max(shadow->rc.right, box.right), std::max(shadow->rc.bottom, box.bottom)};
            } else {
                lines.push_back({what, box, true});
            }
        }
        return font_->DrawTextW(sp, s, n, rc, f, c);
    }
    HRESULT OnLostDevice() override { return font_->OnLostDevice(); }
    HRESULT OnResetDevice() override { return font_->OnResetDevice(); }

  private:
    ID3DXFont* font_;
};

std::vector<Box> ControlBoxes(CDXUTDialog& dialog, const char* name) {
    std::vector<Box> boxes;
    POINT at{};
    dialog.GetLocation(at);
    for (UINT i = 0; i < dialog.GetNumControls(); ++i) {
        CDXUTControl* c = dialog.GetControlByIndex(i);
        RECT r = c->GetBoundingBox();
        // A control reaches no further than its panel: the check box's
        // rectangle runs past the panel's right edge, where it shows nothing.
        if (dialog.GetWidth() > 0)
            r.right = std::min<LONG>(r.right, dialog.GetWidth());
        boxes.push_back({std::string(name) + " control " + std::to_string(c->GetID()),
                         {r.left + at.x, r.top + at.y, r.right + at.x, r.bottom + at.y}});
    }
    return boxes;
}

std::vector<Box> VisibleControlBoxes(CDXUTDialog& dialog, const char* name) {
    std::vector<Box> boxes;
    const std::vector<Box> all = ControlBoxes(dialog, name);
    for (UINT i = 0; i < dialog.GetNumControls(); ++i) {
        if (dialog.GetControlByIndex(i)->GetVisible())
            boxes.push_back(all[i]);
    }
    return boxes;
}

struct Size {
    int width, height;
};

void CheckBoxes(const Size& size, const std::vector<Box>& boxes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_TRUE(Inside(boxes[i].rc, size.width, size.height))
            << Describe(boxes[i]) << " leaves the window";
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            RECT a = boxes[i].rc, b = boxes[j].rc;
            if (boxes[i].row && boxes[j].row) {
                a.bottom = a.top + 15;
                b.bottom = b.top + 15;
            }
            EXPECT_FALSE(Meet(a, b)) << Describe(boxes[i]) << " meets " << Describe(boxes[j]);
        }
    }
}

const Size kSizes[] = {{200, 150}, {240, 180}, {320, 200}, {320, 240},  {384, 512},  {400, 300},
                       {512, 512}, {640, 480}, {800, 600}, {1024, 200}, {1280, 720}, {1920, 1080}};

struct ViewCase {
    const char* name;
    int view;
    float splitU;
};

// A single view with its label, the error view with its legend, and the
// split view with the divider in the middle and near the right edge.
const ViewCase kViews[] = {{"2D view", VIEW_TRUTH, 0.5f},
                           {"error view", VIEW_ERROR, 0.5f},
                           {"split view", VIEW_SPLIT, 0.5f},
                           {"split view, divider at the right", VIEW_SPLIT, 0.9f}};

// One step per idle call: resize, wait for the reset, draw a frame through
// the measuring font, check; then the settings dialog at the same size.
class Walk {
  public:
    static void OnIdle(void* self) { static_cast<Walk*>(self)->Idle(); }
    int checked = 0;

  private:
    void Idle() {
        if (index_ >= std::size(kSizes)) {
            if (DXUTGetHWND())
                SendMessageW(DXUTGetHWND(), WM_CLOSE, 0, 0);
            return;
        }
        const Size size = kSizes[index_];
        const D3DSURFACE_DESC* bb = DXUTGetBackBufferSurfaceDesc();
        switch (phase_) {
        case 0:
            os::SetClientSize(DXUTGetHWND(), size.width, size.height);
            phase_ = 1;
            return;
        case 1:
            if (!bb || static_cast<int>(bb->Width) != size.width ||
                static_cast<int>(bb->Height) != size.height) {
                if (++waits_ > 200) {
                    ADD_FAILURE() << "no reset to " << size.width << " x " << size.height;
                    next();
                }
                return;
            }
            // The readout, a long message and the effect's error lines below
            // the statistics, and the view's label, legend or split labels.
            g_bReadout = true;
            g_bJudgeUsed = true;
            g_iView = kViews[view_].view;
            g_fSplitU = kViews[view_].splitU;
            g_strJudgeMessage =
                L"Could not save the picture: /home/someone/Pictures/bilateral-filter-0001.png: "
                L"No such file or directory";
            SetEffectErrorLines({L"media/main.fx(12,5): error X3004: undeclared identifier 'g_fRadiusLum'",
                                 L"media/main.fx(40,1): error X3000: syntax error: unexpected end of file"});
            font_ = std::make_unique<MeasuringFont>(g_pFont);
            saved_ = g_pFont;
            g_pFont = font_.get();
            phase_ = 2;
            return;
        case 2: {
            g_pFont = saved_;
            SCOPED_TRACE(testing::Message()
                         << size.width << " x " << size.height << ", " << kViews[view_].name);
            std::vector<Box> boxes = VisibleControlBoxes(g_HUD, "upper panel");
            for (const Box& b : VisibleControlBoxes(g_SampleUI, "lower panel"))
                boxes.push_back(b);
            // From 200 pixels up every control has room.
            if (size.height >= 200) {
                EXPECT_EQ(boxes.size(), g_HUD.GetNumControls() + g_SampleUI.GetNumControls())
                    << size.width << " x " << size.height << ": a panel control is hidden";
            }
            EXPECT_GE(font_->lines.size(), 6u) << "statistics, readout, message and label lines drawn";
            for (const Box& b : font_->lines)
                boxes.push_back(b);
            const auto drawn = [&](const std::string& text) {
                return std::any_of(font_->lines.begin(), font_->lines.end(),
                                   [&](const Box& b) { return b.what.find(text) != std::string::npos; });
            };
            if (size.height >= 480) {
                EXPECT_TRUE(drawn("error X3004")) << "the effect's error lines drawn";
            }
            const LegendBar bar = DrawnLegendBar();
            if (g_iView == VIEW_ERROR) {
                EXPECT_GT(bar.width, 0) << "no legend drawn";
                boxes.push_back({"legend bar", {bar.x, bar.y, bar.x + bar.width, bar.y + bar.height}, true});
                for (const char* label : {"\"0\"", "\"8/255\"", "\"16/255+\""})
                    EXPECT_TRUE(drawn(label)) << "legend label " << label;
            } else {
                EXPECT_EQ(bar.width, 0) << "a legend outside the error view";
            }
            if (g_iView == VIEW_SPLIT && size.height >= 240) {
                EXPECT_TRUE(drawn("\"original\"")) << "split label";
                EXPECT_TRUE(drawn("separable")) << "split label";
            }
            CheckBoxes(size, boxes);
            if (++view_ < std::size(kViews)) {
                phase_ = 1;
                return;
            }
            view_ = 0;
            g_SettingsDlg.SetActive(true);
            phase_ = 3;
            return;
        }
        case 3: {
            // The visible controls; a column taller than the window scrolls
            // down to OK and Cancel with the mouse wheel.
            CDXUTDialog& dialog = *g_SettingsDlg.GetDialogControl();
            CheckBoxes(size, VisibleControlBoxes(dialog, "settings dialog"));
            for (int notch = 0; notch < 20 && !dialog.GetControl(CD3DSettingsDlg::kOK)->GetVisible();
                 ++notch) {
                POINT pt{size.width - 1, size.height - 1};
                ClientToScreen(DXUTGetHWND(), &pt);
                SendMessageW(DXUTGetHWND(), WM_MOUSEWHEEL,
                             static_cast<WPARAM>(static_cast<WORD>(-WHEEL_DELTA)) << 16,
                             MAKELPARAM(pt.x, pt.y));
            }
            EXPECT_TRUE(dialog.GetControl(CD3DSettingsDlg::kOK)->GetVisible())
                << size.width << " x " << size.height << ": OK out of reach";
            EXPECT_TRUE(dialog.GetControl(CD3DSettingsDlg::kCancel)->GetVisible())
                << size.width << " x " << size.height << ": Cancel out of reach";
            CheckBoxes(size, VisibleControlBoxes(dialog, "settings dialog"));
            g_SettingsDlg.SetActive(false);
            ++checked;
            next();
            return;
        }
        default:
            return;
        }
    }
    void next() {
        ++index_;
        phase_ = 0;
        waits_ = 0;
    }

    size_t index_ = 0, view_ = 0;
    int phase_ = 0, waits_ = 0;
    std::unique_ptr<MeasuringFont> font_;
    ID3DXFont* saved_ = nullptr;
};

void SetArgs(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    dxut::SetProcessArguments(static_cast<int>(argv.size()), argv.data());
}

class SmallWindow : public testing::Test {
  protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", scratch_.path().c_str(), 1);
        ASSERT_EQ(chdir(SourceDir().c_str()), 0);
    }
    void TearDown() override {
        dxut::SetIdleHook(nullptr, nullptr);
        SetEffectErrorLines({});
        SetArgs({"bilateral-filter"});
    }
    testsupport::TempFolder scratch_;
};

TEST_F(SmallWindow, NoControlOrTextMeetsAnotherOrLeavesTheWindow) {
    SetArgs({"bilateral-filter", "-noerrormsgboxes", "-constantframetime:0"});
    Walk walk;
    dxut::SetIdleHook(&Walk::OnIdle, &walk);
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL), 0);
    EXPECT_EQ(walk.checked, static_cast<int>(std::size(kSizes)));
}

// The click goes in as SDL events, which the os layer turns into window
// messages for the framework's window procedure and the program's MsgProc.
class PauseClick {
  public:
    static void OnIdle(void* self) { static_cast<PauseClick*>(self)->Idle(); }
    bool pausedAfterClick = false, dialogAfterClick = true, clicked = false;

  private:
    void Push(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(os::detail::SdlWindow(DXUTGetHWND()));
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        SDL_PushEvent(&e);
    }
    void Idle() {
        ++frames_;
        if (frames_ == 3) {
            // The middle of the check box's square, in client pixels.
            POINT at{};
            g_SampleUI.GetLocation(at);
            const RECT box = g_SampleUI.GetCheckBox(IDC_PAUSE)->GetBoundingBox();
            const int x = at.x + box.left + 11, y = at.y + box.top + 11;
            Push(SDL_MOUSEBUTTONDOWN, x, y);
            Push(SDL_MOUSEBUTTONUP, x, y);
            clicked = true;
        } else if (frames_ == 6) {
            pausedAfterClick = g_bPause;
            dialogAfterClick = g_SettingsDlg.IsActive();
            SendMessageW(DXUTGetHWND(), WM_CLOSE, 0, 0);
        }
    }
    int frames_ = 0;
};

TEST_F(SmallWindow, AClickOnPauseAt320x240TogglesPauseAndOpensNoDialog) {
    SetArgs({"bilateral-filter", "-noerrormsgboxes", "-constantframetime:0", "-width:320", "-height:240"});
    PauseClick click;
    dxut::SetIdleHook(&PauseClick::OnIdle, &click);
    EXPECT_EQ(WinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL), 0);
    ASSERT_TRUE(click.clicked);
    EXPECT_TRUE(click.pausedAfterClick) << "the click reached the check box";
    EXPECT_FALSE(click.dialogAfterClick) << "the click opened the settings dialog";
}

} // namespace
