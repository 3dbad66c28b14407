// A storm of device changes on the running program in a real X window: F3,
// the "Toggle REF (F3)" button, the settings dialog's device type, Alt+Enter,
// window resizes and minimise/restore, in a seeded random order, sent as real
// key presses, clicks and window-manager changes through an X server that
// the test starts itself (Xvfb). After every step the program must live in
// its one window, draw what a fresh run draws for the same device and size
// (both on its back buffer and in the window itself), name that device in its
// statistics, hold the exit code of that device type, and hold as many
// device references as it held the first time it ran on that type.
//
// Frames compare with a constant frame time of 0 (the vessel does not turn),
// so a fresh run's frame is the reference. Image policy: 3/255 per channel,
// a pixel also passes when a neighbour within one pixel matches, at most
// 0.1% of the pixels may miss even that; the frame-rate line is left out.
// A failing comparison leaves its images under build/test-output/.
#include "app/callbacks.h"
#include "app/globals.h"
#include "platform/dxut/framework.h"
#include "ui/panels.h"
#include "ui/stats.h"

#include "support/child_process.h"
#include "support/image.h"
#include "support/temp_folder.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

INT WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);

namespace {

namespace fs = std::filesystem;
using testsupport::CompareImages;
using testsupport::Image;
using testsupport::ImagePolicy;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
constexpr int kSteps = 100;
// Frames presented after a step settled before it is checked (every frame is
// the same one; the second makes sure the window shows a whole one).
constexpr std::uint64_t kSettleFrames = 2;
// How long a step may take to settle (a device switch under the sanitizers
// takes a few seconds on a loaded machine).
constexpr auto kStepTimeLimit = std::chrono::seconds(60);
// Resident memory may grow by this much from step 10 to the end.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kRssGrowthLimitMiB = 600; // the sanitizer's quarantine holds freed memory
#else
constexpr long kRssGrowthLimitMiB = 64;
#endif
// The frame-rate line of the statistics (the only text that changes).
constexpr int kFpsTop = 33, kFpsBottom = 52, kFpsRight = 220;

const char* kTitle = "Bilateral Filter";

enum class Action { F3, RefButton, Dialog, AltEnter, Resize, Minimise };

const char* NameOf(Action a) {
    switch (a) {
    case Action::F3:
        return "F3";
    case Action::RefButton:
        return "Toggle REF button";
    case Action::Dialog:
        return "settings dialog device type";
    case Action::AltEnter:
        return "Alt+Enter";
    case Action::Resize:
        return "resize";
    case Action::Minimise:
        return "minimise/restore";
    }
    return "?";
}

struct Expected {
    D3DDEVTYPE type = D3DDEVTYPE_HAL;
    bool windowed = true;
    int width = 512, height = 512;
};

std::string SourceDir() {
    const char* d = std::getenv("BF_SOURCE_DIR");
    return d ? d : ".";
}
std::string BinaryDir() {
    const char* d = std::getenv("BF_BINARY_DIR");
    return d ? d : ".";
}

long ResidentMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

// The frames compare under the 8-bit frame policy, the frame-rate line left
// out where the statistics put it in the present back buffer (lower in a
// narrow one, where the lines above it wrap).
ImagePolicy SameFrame() {
    ImagePolicy policy = ImagePolicy::Frame8Bit();
    const int below = StatisticsBottom() - (5 + 3 * kTextLineHeight);
    policy.ignore.push_back({0, kFpsTop + below, kFpsRight, kFpsBottom + below});
    return policy;
}

// Frames of fresh runs of the program (offscreen, its own process), by device
// type and back-buffer size.
class References {
  public:
    const Image* Get(D3DDEVTYPE type, int width, int height) {
        const auto key = std::make_tuple(int(type), width, height);
        if (auto it = cache_.find(key); it != cache_.end())
            return &it->second;
        const std::string png = tmp_.path() + "/ref-" + std::to_string(cache_.size()) + ".png";
        testsupport::TempFolder scratch;
        const testsupport::ProgramRun run = testsupport::RunChild(
            BinaryDir() + "/bilateral-filter", SourceDir(),
            {type == D3DDEVTYPE_REF ? "-forceref" : "-forcehal", "-width:" + std::to_string(width),
             "-height:" + std::to_string(height), "-constantframetime:0", "-quitafterframe:2",
             "-noerrormsgboxes", "-screenshot:" + png},
            {}, scratch.path());
        const int wanted = type == D3DDEVTYPE_REF ? 11 : 0;
        if (run.exitCode != wanted) {
            ADD_FAILURE() << "the fresh run for the reference ended with " << run.exitCode << ": " << run.err;
            return nullptr;
        }
        Image image = testsupport::LoadPng(png);
        if (image.texels.empty()) {
            ADD_FAILURE() << "no reference frame at " << png;
            return nullptr;
        }
        return &(cache_[key] = std::move(image));
    }

  private:
    testsupport::TempFolder tmp_;
    std::map<std::tuple<int, int, int>, Image> cache_;
};

// The storm, driven from the framework's idle hook: one phase of a step per
// call (each a real input through the X server), then waiting until the
// program shows the expected state, then the checks.
class Storm {
  public:
    Storm(xtest::Client& x, unsigned seed) : x_(x), rng_(seed) {}

    static void OnIdle(void* self) { static_cast<Storm*>(self)->Idle(); }

    bool finished() const { return finished_; }
    Expected expected() const { return expected_; }
    long rssGrowthMiB() const { return rssEnd_ - rssStart_; }
    std::string Summary() const {
        std::string text = "resident " + std::to_string(rssStart_) + " MiB at step 10, " +
                           std::to_string(rssEnd_) + " MiB at the end; steps:";
        for (const auto& [name, n] : counts_)
            text += " " + name + " " + std::to_string(n) + ",";
        text.pop_back();
        return text;
    }
    int stepsChecked() const { return checked_; }

  private:
    using Phase = std::function<bool()>; // true once done

    void Idle() {
        if (finished_)
            return;
        if (!started_) {
            Begin();
            return;
        }
        if (pause_ > 0) {
            --pause_;
            return;
        }
        if (std::chrono::steady_clock::now() - stepStart_ > kStepTimeLimit) {
            Fail("step " + std::to_string(step_) + " (" + action_ + ") did not settle: expected " +
                 Describe(expected_) + ", the program has " + Describe(Actual()) + " with " +
                 std::to_string(phases_.size()) + " input phases left");
            return;
        }
        if (!phases_.empty()) {
            if (phases_.front()()) {
                phases_.erase(phases_.begin());
                pause_ = 1; // the input is at the program (XSync); one pump takes it in
            }
            return;
        }
        // In full screen the back buffer takes the size the X window really
        // has: with no window manager on the test's server, nobody resizes it.
        if (!expected_.windowed) {
            xtest::WindowGeometry g;
            if (x_.Geometry(window_, &g)) {
                expected_.width = g.width;
                expected_.height = g.height;
            }
        }
        if (!Settled()) {
            settledAt_ = 0;
            return;
        }
        const std::uint64_t presented = dxut::GetState().framesPresented;
        if (settledAt_ == 0)
            settledAt_ = presented;
        if (presented < settledAt_ + kSettleFrames)
            return;
        Check();
        if (finished_)
            return;
        if (step_ == 10)
            rssStart_ = ResidentMiB();
        if (step_ >= kSteps) {
            rssEnd_ = ResidentMiB();
            finished_ = true;
            x_.Focus(window_);
            x_.Key(XK_Escape);
            return;
        }
        NextStep();
    }

    void Begin() {
        const auto windows = x_.FindWindows(kTitle);
        if (windows.size() != 1) {
            Fail("expected one window named \"Bilateral Filter\", found " + std::to_string(windows.size()));
            return;
        }
        window_ = windows[0];
        x_.Geometry(window_, &start_);
        x_.MovePointer(kScreenWidth - 1, kScreenHeight - 1); // over no control
        started_ = true;
        step_ = 0;
        action_ = "start";
    }

    void NextStep() {
        ++step_;
        stepStart_ = std::chrono::steady_clock::now();
        settledAt_ = 0;
        // Clicks need the panels on the screen: without a window manager a
        // full-screen back buffer is larger than the window.
        std::vector<Action> choices = {Action::F3, Action::AltEnter, Action::Minimise};
        if (expected_.windowed) {
            choices.insert(choices.end(),
                           {Action::RefButton, Action::Dialog, Action::Resize, Action::Resize});
        }
        const Action a = choices[std::uniform_int_distribution<size_t>(0, choices.size() - 1)(rng_)];
        action_ = NameOf(a);
        ++counts_[action_];
        const D3DDEVTYPE other = expected_.type == D3DDEVTYPE_HAL ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL;
        switch (a) {
        case Action::F3:
            phases_.push_back([this] { return KeyPhase(XK_F3); });
            expected_.type = other;
            break;
        case Action::RefButton:
            AddClick([] { return &g_HUD; }, IDC_TOGGLEREF);
            AddPointerAway();
            expected_.type = other;
            break;
        case Action::Dialog: {
            phases_.push_back([this] { return KeyPhase(XK_F2); });
            phases_.push_back([] { return g_SettingsDlg.IsActive(); });
            AddClick([] { return g_SettingsDlg.GetDialogControl(); }, CD3DSettingsDlg::kDeviceType);
            // The list holds HAL, then REF.
            const unsigned long key = other == D3DDEVTYPE_REF ? XK_Down : XK_Up;
            phases_.push_back([this, key] { return KeyPhase(key); });
            phases_.push_back([this] { return KeyPhase(XK_Return); });
            AddClick([] { return g_SettingsDlg.GetDialogControl(); }, CD3DSettingsDlg::kOK);
            AddPointerAway();
            expected_.type = other;
            break;
        }
        case Action::AltEnter:
            phases_.push_back([this] { return KeyPhase(XK_Return, {XK_Alt_L}); });
            expected_.windowed = !expected_.windowed;
            if (expected_.windowed) {
                expected_.width = windowedWidth_;
                expected_.height = windowedHeight_;
            } else {
                // The display's mode is asked for; the window's real size is
                // what the back buffer must get (read when the step settles).
                expected_.width = kScreenWidth;
                expected_.height = kScreenHeight;
            }
            break;
        case Action::Resize: {
            std::vector<std::pair<int, int>> sizes;
            for (auto size :
                 {std::pair{400, 300}, std::pair{640, 480}, std::pair{512, 512}, std::pair{300, 420}})
                if (size != std::pair{expected_.width, expected_.height})
                    sizes.push_back(size);
            // Plain ints rather than a structured binding: Clang 14 cannot capture those.
            const auto size = sizes[std::uniform_int_distribution<size_t>(0, sizes.size() - 1)(rng_)];
            const int w = size.first, h = size.second;
            phases_.push_back([this, w, h] {
                x_.Resize(window_, w, h);
                return true;
            });
            expected_.width = windowedWidth_ = w;
            expected_.height = windowedHeight_ = h;
            break;
        }
        case Action::Minimise:
            phases_.push_back([this] {
                x_.SetMinimised(window_, true);
                return true;
            });
            phases_.push_back([] { return DXUTIsRenderingPaused(); });
            phases_.push_back([this] {
                x_.SetMinimised(window_, false);
                return true;
            });
            break;
        }
    }

    bool KeyPhase(unsigned long keysym, const std::vector<unsigned long>& held = {}) {
        x_.Focus(window_);
        x_.Key(keysym, held);
        return true;
    }

    // A click on the centre of one of a dialog's controls, as a user makes it:
    // the pointer comes first, the button a moment later.
    void AddClick(CDXUTDialog* (*dialog)(), int id) {
        phases_.push_back([this, dialog, id] {
            CDXUTControl* control = dialog()->GetControl(id);
            if (!control)
                return false;
            POINT at{};
            dialog()->GetLocation(at);
            const RECT r = control->GetBoundingBox();
            xtest::WindowGeometry g;
            x_.Geometry(window_, &g);
            x_.MovePointer(g.x + at.x + (r.left + r.right) / 2, g.y + at.y + (r.top + r.bottom) / 2);
            return true;
        });
        phases_.push_back([this] {
            x_.Press();
            return true;
        });
    }

    // A click on the scene away from every control takes the focus off the
    // button last clicked (a focused button is drawn highlighted), then the
    // pointer leaves the window.
    void AddPointerAway() {
        phases_.push_back([this] {
            xtest::WindowGeometry g;
            x_.Geometry(window_, &g);
            x_.MovePointer(g.x + g.width / 2, g.y + g.height / 2);
            return true;
        });
        phases_.push_back([this] {
            x_.Press();
            return true;
        });
        phases_.push_back([this] {
            x_.MovePointer(kScreenWidth - 1, kScreenHeight - 1);
            return true;
        });
    }

    Expected Actual() const {
        Expected e;
        const DXUTDeviceSettings s = DXUTGetDeviceSettings();
        e.type = s.DeviceType;
        e.windowed = s.pp.Windowed != FALSE;
        e.width = static_cast<int>(s.pp.BackBufferWidth);
        e.height = static_cast<int>(s.pp.BackBufferHeight);
        return e;
    }

    static std::string Describe(const Expected& e) {
        return std::string(e.type == D3DDEVTYPE_REF ? "REF" : "HAL") +
               (e.windowed ? " windowed " : " full screen ") + std::to_string(e.width) + "x" +
               std::to_string(e.height);
    }

    bool Settled() const {
        if (!DXUTGetD3DDevice() || DXUTIsRenderingPaused() || g_SettingsDlg.IsActive())
            return false;
        const Expected a = Actual();
        return a.type == expected_.type && a.windowed == expected_.windowed && a.width == expected_.width &&
               a.height == expected_.height;
    }

    void Check() {
        ++checked_;
        const std::string where =
            "step " + std::to_string(step_) + " (" + action_ + ", " + Describe(expected_) + ")";
        const std::wstring stats = DXUTGetDeviceStats();
        const std::wstring typeName = expected_.type == D3DDEVTYPE_REF ? L"REF" : L"HAL";
        EXPECT_EQ(stats.rfind(typeName, 0), 0u) << where << ": the statistics name another device";
        EXPECT_EQ(DXUTGetExitCode(), expected_.type == D3DDEVTYPE_REF ? 11 : 0) << where;

        const auto windows = x_.FindWindows(kTitle);
        if (windows.size() != 1 || windows[0] != window_) {
            Fail(where + ": the program's window was replaced (" + std::to_string(windows.size()) +
                 " windows)");
            return;
        }
        xtest::WindowGeometry g;
        x_.Geometry(window_, &g);
        if (expected_.windowed) {
            EXPECT_EQ(g.x, start_.x) << where << ": the window moved";
            EXPECT_EQ(g.y, start_.y) << where << ": the window moved";
        }
        EXPECT_EQ(g.width, expected_.width) << where;
        EXPECT_EQ(g.height, expected_.height) << where;

        IDirect3DDevice9* device = DXUTGetD3DDevice();
        device->AddRef();
        const ULONG refs = device->Release();
        const ULONG baseline = baselineRefs_.try_emplace(expected_.type, refs).first->second;
        EXPECT_EQ(refs, baseline) << where << ": device references";

        const Image* reference = references_.Get(expected_.type, expected_.width, expected_.height);
        if (!reference) {
            Fail(where + ": no reference frame");
            return;
        }
        const dxut::State& s = dxut::GetState();
        const Image drawn = Image::FromBytes(s.shotWidth, s.shotHeight, 3, s.shotPixels.data());
        const std::string name = "step" + std::to_string(step_);
        if (auto same = CompareImages(drawn, *reference, SameFrame(), name + "-backbuffer"); !same) {
            Fail(where + ": the back buffer differs from a fresh run's: " + same.message());
            return;
        }
        // The window shows the whole frame, in full screen too.
        int w = 0, h = 0;
        const std::vector<std::uint8_t> rgb = x_.Capture(window_, &w, &h);
        const Image shown = Image::FromBytes(w, h, 3, rgb.data());
        if (auto same = CompareImages(shown, *reference, SameFrame(), name + "-window"); !same) {
            Fail(where + ": the window shows something else than a fresh run draws: " + same.message());
            return;
        }
    }

    void Fail(const std::string& why) {
        ADD_FAILURE() << why;
        finished_ = true;
        if (DXUTGetHWND())
            DestroyWindow(DXUTGetHWND());
    }

    xtest::Client& x_;
    std::mt19937 rng_;
    References references_;
    xtest::WindowId window_ = 0;
    xtest::WindowGeometry start_;
    bool started_ = false, finished_ = false;
    int step_ = 0, checked_ = 0, pause_ = 0;
    std::chrono::steady_clock::time_point stepStart_ = std::chrono::steady_clock::now();
    std::uint64_t settledAt_ = 0;
    std::string action_;
    std::vector<Phase> phases_;
    Expected expected_;
    int windowedWidth_ = 512, windowedHeight_ = 512;
    std::map<D3DDEVTYPE, ULONG> baselineRefs_;
    std::map<std::string, int> counts_;
    long rssStart_ = 0, rssEnd_ = 0;
};

TEST(DeviceStorm, HundredMixedDeviceChangesInARealWindow) {
    xtest::XServer server;
    std::string why;
    if (!server.Start(kScreenWidth, kScreenHeight, &why)) {
        std::fprintf(stderr, "NOTICE: device storm skipped: %s\n", why.c_str());
        GTEST_SKIP() << why;
    }
    xtest::Client x;
    ASSERT_TRUE(x.Open(server.display())) << "cannot connect to " << server.display() << " with XTest";
    setenv("DISPLAY", server.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    testsupport::TempFolder scratch;
    setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
    ASSERT_EQ(chdir(SourceDir().c_str()), 0);

    const std::string shot = scratch.path() + "/last.png";
    std::vector<std::string> args = {"bilateral-filter", "-noerrormsgboxes", "-constantframetime:0",
                                     "-startx:0",        "-starty:0",        "-screenshot:" + shot};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    dxut::SetProcessArguments(static_cast<int>(argv.size()), argv.data());

    Storm storm(x, 20261221u);
    dxut::SetIdleHook(&Storm::OnIdle, &storm);
    const int exitCode = WinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
    dxut::SetIdleHook(nullptr, nullptr);

    EXPECT_TRUE(storm.finished()) << "the main loop ended before the storm did";
    EXPECT_EQ(storm.stepsChecked(), kSteps + 1);
    EXPECT_EQ(exitCode, storm.expected().type == D3DDEVTYPE_REF ? 11 : 0);
    EXPECT_LE(storm.rssGrowthMiB(), kRssGrowthLimitMiB) << "resident memory grew from step 10 to the end";
    std::printf("device storm: %d steps checked; %s\n", storm.stepsChecked(), storm.Summary().c_str());
}

} // namespace
