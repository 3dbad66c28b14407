// Device changes while the effect file cannot be used, in a real run of the
// program (its WinMain, offscreen, in the test process), driven from the
// framework's idle hook with the keys a user presses, sent through the os
// layer's message queue: F3 (both ways), Alt+Enter, a settings change made
// through the framework's device-change entry point (as the settings dialog's
// OK makes it), a window resize. Before each case the effect is a copy of
// main.fx whose final pass draws solid green, in two files (main.fx includes
// parts/body.fxh), so a frame tells the last good effect from the file.
//
// Cases: main.fx broken, its include gone, main.fx gone, main.fx a folder;
// each with the media search and with -fx:<path>. The media search also looks
// beside the program and above it, where from the build tree it would find
// the project's own main.fx: those runs are made by a copy of this test
// program in a folder of its own. Each run starts on the hardware or the
// reference device (so each case meets both types), with message boxes off
// (-noerrormsgboxes) and on (BF_MSGBOX_ANSWER answers a box without waiting
// and writes it to standard error, so a box shows there). The run must go on
// through every change with the device's exit code, the last good image, the
// reason and the last-good line on the screen and no message box; a save of
// the included file alone reloads the effect; Esc ends the run normally.
#include "app/globals.h"
#include "platform/dxut/framework.h"
#include "platform/os/env_guard.h"
#include "resources/effect_reload.h"

#include "support/child_process.h"
#include "support/device.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

INT WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);

namespace {

namespace fs = std::filesystem;

// A step may take this long to settle (a REF device under the sanitizers is slow).
constexpr auto kStepTimeLimit = std::chrono::seconds(90);
constexpr LPARAM kAltDown = static_cast<LPARAM>(KF_ALTDOWN) << 16;

std::string SourceDir() {
    const char* d = std::getenv("BF_SOURCE_DIR");
    return d ? d : ".";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

enum class Fault { Broken, IncludeGone, Missing, Folder };

struct Case {
    const char* name;
    Fault fault;
    const char* reason; // in the first error line
};

const Case kCases[] = {
    {"broken", Fault::Broken, "error"},
    {"include gone", Fault::IncludeGone, "cannot include 'parts/body.fxh'"},
    {"missing", Fault::Missing, "no such file"},
    {"folder", Fault::Folder, "not a regular file"},
};

struct Params {
    D3DDEVTYPE start;
    bool boxes;
    bool fxOption;
};

std::string ParamName(const testing::TestParamInfo<Params>& info) {
    return std::string(info.param.start == D3DDEVTYPE_REF ? "REF" : "HAL") +
           (info.param.boxes ? "_Boxes" : "_NoBoxes") + (info.param.fxOption ? "_FxOption" : "_MediaSearch");
}

// One thing the script does, then what it waits for, then what it checks.
struct Step {
    std::string name;
    std::function<void()> act;
    std::function<bool()> ready;
    std::function<void()> check;
};

class Script {
  public:
    explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {}
    static void OnIdle(void* self) { static_cast<Script*>(self)->Idle(); }
    size_t done() const { return next_; }
    size_t size() const { return steps_.size(); }

  private:
    void Idle() {
        if (next_ >= steps_.size())
            return;
        Step& step = steps_[next_];
        const std::uint64_t presented = dxut::GetState().framesPresented;
        if (!acted_) {
            acted_ = true;
            start_ = std::chrono::steady_clock::now();
            readyAt_ = 0;
            step.act();
            return;
        }
        if (std::chrono::steady_clock::now() - start_ > kStepTimeLimit) {
            ADD_FAILURE() << step.name << ": did not settle";
            next_ = steps_.size();
            DestroyWindow(DXUTGetHWND());
            return;
        }
        const bool settled = DXUTGetD3DDevice() && !DXUTIsRenderingPaused() && step.ready();
        if (!settled) {
            readyAt_ = 0;
            return;
        }
        if (readyAt_ == 0)
            readyAt_ = presented;
        if (presented < readyAt_ + 3) // a whole frame drawn after the change
            return;
        SCOPED_TRACE(step.name);
        step.check();
        acted_ = false;
        ++next_;
    }

    std::vector<Step> steps_;
    size_t next_ = 0;
    bool acted_ = false;
    std::chrono::steady_clock::time_point start_;
    std::uint64_t readyAt_ = 0;
};

void Key(WPARAM vk, UINT msg = WM_KEYDOWN, LPARAM lParam = 0) {
    os::InjectMessage(DXUTGetHWND(), msg, vk, lParam);
    if (msg == WM_KEYDOWN)
        os::InjectMessage(DXUTGetHWND(), WM_KEYUP, vk, 1u | (1u << 30) | (1u << 31));
}

D3DDEVTYPE DeviceType() {
    return DXUTGetDeviceSettings().DeviceType;
}

// The frame drawn last (the framework's screenshot copy) is green where the
// solid final pass draws: left of the panels, between the texts and the
// thumbnails.
bool FrameIsGreen() {
    const dxut::State& s = dxut::GetState();
    if (s.shotPixels.empty())
        return false;
    const int x = s.shotWidth / 3, y = s.shotHeight / 2 + 20;
    const std::uint8_t* p = &s.shotPixels[(static_cast<size_t>(y) * s.shotWidth + x) * 3];
    return p[0] < 60 && p[1] > 200 && p[2] < 60;
}

std::string ErrorLine(size_t i) {
    const auto& lines = GetEffectErrorLines();
    return i < lines.size() ? os::ToUtf8(lines[i]) : std::string();
}

class EffectReloadRun : public testing::TestWithParam<Params> {
  protected:
    void SetUp() override {
        // F3 goes from each device to the other: both must be offered.
        for (const D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF})
            if (!testsupport::DeviceTypeOffered(type))
                GTEST_SKIP() << testsupport::DeviceTypeName(type)
                             << " is not listed by the Direct3D object here";
        original_ = ReadFile(fs::path(SourceDir()) / "media" / "main.fx");
        ASSERT_FALSE(original_.empty());
        solid_ = std::regex_replace(original_, std::regex(R"(return float4\(colour\.rgb, 1\.0\);)"),
                                    "return float4(0.0, 1.0, 0.0, 1.0);");
        ASSERT_NE(solid_, original_);
        fs::copy(fs::path(SourceDir()) / "media", media(), fs::copy_options::recursive);
        fs::create_directories(media() / "parts");
        Restore();
        env_.Set("XDG_CONFIG_HOME", scratch_.path());
        if (GetParam().boxes)
            env_.Set("BF_MSGBOX_ANSWER", "ok");
    }

    fs::path media() const { return fs::path(folder_.path()) / "media"; }
    fs::path fx() const { return media() / "main.fx"; }
    fs::path body() const { return media() / "parts" / "body.fxh"; }

    // The good two-file effect; `marker` changes the included text only.
    void Restore(const std::string& marker = "") const {
        std::error_code ec;
        if (fs::is_directory(fx(), ec))
            fs::remove_all(fx(), ec);
        WriteFile(body(), solid_ + marker);
        WriteFile(fx(), "#include \"parts/body.fxh\"\n");
    }

    void Break(Fault fault) const {
        switch (fault) {
        case Fault::Broken:
            WriteFile(fx(), "#include \"parts/body.fxh\"\nthis is not an effect;\n");
            break;
        case Fault::IncludeGone:
            fs::remove(body());
            break;
        case Fault::Missing:
            fs::remove(fx());
            break;
        case Fault::Folder:
            fs::remove(fx());
            fs::create_directory(fx());
            break;
        }
    }

    // The device of the other type, the run going on with its exit code.
    static D3DDEVTYPE Other(D3DDEVTYPE t) { return t == D3DDEVTYPE_HAL ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL; }
    static void ExpectRunning(D3DDEVTYPE type) {
        EXPECT_EQ(DeviceType(), type);
        EXPECT_NE(DXUTGetHWND(), nullptr);
        EXPECT_EQ(DXUTGetExitCode(), type == D3DDEVTYPE_REF ? 11 : 0);
        EXPECT_NE(g_pEffect, nullptr);
    }

    static void ExpectLastGood(const Case& c) {
        EXPECT_TRUE(FrameIsGreen()) << "the last good effect draws";
        EXPECT_NE(ErrorLine(0).find(c.reason), std::string::npos) << ErrorLine(0);
        EXPECT_EQ(GetEffectErrorLines().back(), kLastGoodEffectLine);
    }

    std::vector<Step> Steps() {
        std::vector<Step> steps;
        auto add = [&steps](std::string name, std::function<void()> act, std::function<bool()> ready,
                            std::function<void()> check) {
            steps.push_back({std::move(name), std::move(act), std::move(ready), std::move(check)});
        };
        auto type = std::make_shared<D3DDEVTYPE>(D3DDEVTYPE_HAL);
        auto flags = std::make_shared<DWORD>(0);
        type_ = type;
        add(
            "start", [] {}, [] { return GetEffectErrorLines().empty() && FrameIsGreen(); },
            [type] { ExpectRunning(*type); });
        if (GetParam().start == D3DDEVTYPE_REF) {
            add(
                "F3 to the reference device",
                [type] {
                    Key(VK_F3);
                    *type = D3DDEVTYPE_REF;
                },
                [type] { return DeviceType() == *type && FrameIsGreen(); }, [type] { ExpectRunning(*type); });
        }
        // A save of the included file alone reloads the effect.
        add(
            "include saved", [this] { WriteFile(body(), solid_ + "float4 IncludeSaved;\n"); },
            [] { return g_pEffect && g_pEffect->GetParameterByName(NULL, "IncludeSaved") != NULL; },
            [type] { ExpectRunning(*type); });
        for (const Case& c : kCases) {
            const std::string name = c.name;
            add(
                name + ": F3",
                [this, c, type] {
                    Break(c.fault);
                    Key(VK_F3);
                    *type = Other(*type);
                },
                [type] { return DeviceType() == *type; },
                [this, c, type] {
                    ExpectRunning(*type);
                    ExpectLastGood(c);
                });
            if (c.fault == Fault::IncludeGone) {
                add(
                    name + ": Alt+Enter", [] { Key(VK_RETURN, WM_SYSKEYDOWN, kAltDown); },
                    [] { return !DXUTIsWindowed(); },
                    [this, c, type] {
                        ExpectRunning(*type);
                        ExpectLastGood(c);
                    });
                add(
                    name + ": Alt+Enter back", [] { Key(VK_RETURN, WM_SYSKEYDOWN, kAltDown); },
                    [] { return DXUTIsWindowed() != FALSE; }, [type] { ExpectRunning(*type); });
                add(
                    name + ": resize", [] { os::SetClientSize(DXUTGetHWND(), 640, 480); },
                    [] { return DXUTGetBackBufferSurfaceDesc()->Width == 640; },
                    [this, c, type] {
                        ExpectRunning(*type);
                        ExpectLastGood(c);
                    });
                // A settings change that makes a new device of the same type,
                // as the settings dialog's OK makes it.
                add(
                    name + ": settings change",
                    [flags] {
                        DXUTDeviceSettings ds = DXUTGetDeviceSettings();
                        ds.BehaviorFlags ^=
                            D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                        ds.BehaviorFlags &= ~static_cast<DWORD>(D3DCREATE_PUREDEVICE);
                        *flags = ds.BehaviorFlags;
                        DXUTCreateDeviceFromSettings(&ds);
                    },
                    [] { return true; },
                    [this, c, type, flags] {
                        EXPECT_EQ(DXUTGetDeviceSettings().BehaviorFlags, *flags) << "a new device was made";
                        ExpectRunning(*type);
                        ExpectLastGood(c);
                    });
            }
            add(
                name + ": file good again", [this] { Restore(); },
                [] { return GetEffectErrorLines().empty() && FrameIsGreen(); },
                [type] { ExpectRunning(*type); });
        }
        add(
            "Esc", [] { Key(VK_ESCAPE); }, [] { return true; }, [] {});
        return steps;
    }

    std::shared_ptr<D3DDEVTYPE> type_; // the device the script last asked for
    testsupport::TempFolder folder_, scratch_;
    os_test::EnvGuard env_;
    std::string original_, solid_;
};

TEST_P(EffectReloadRun, DeviceChangesGoOnWithTheLastGoodEffectWhenTheFileCannotBeUsed) {
    if (!GetParam().fxOption && !std::getenv("BF_RELOAD_RUN_COPY")) {
        // This test again, by a copy of the program (a hard link where it can be).
        testsupport::TempFolder bin;
        const fs::path copy = fs::path(bin.path()) / "reload-run";
        std::error_code ec;
        fs::create_hard_link("/proc/self/exe", copy, ec);
        if (ec)
            fs::copy_file(fs::read_symlink("/proc/self/exe"), copy, ec);
        ASSERT_FALSE(ec) << ec.message();
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        const testsupport::ProgramRun run = testsupport::RunChild(
            copy.string(), scratch_.path(),
            {std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()},
            {"BF_RELOAD_RUN_COPY=1"}, bin.path());
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
        return;
    }
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    std::vector<std::string> args = {"bilateral-filter", "-constantframetime:0",
                                     "-screenshot:" + scratch_.path() + "/last.png"};
    if (!GetParam().boxes)
        args.push_back("-noerrormsgboxes");
    if (GetParam().fxOption)
        args.push_back("-fx:" + fx().string());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    dxut::SetProcessArguments(static_cast<int>(argv.size()), argv.data());

    Script script(Steps());
    dxut::SetIdleHook(&Script::OnIdle, &script);
    testing::internal::CaptureStderr();
    const int exitCode = WinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
    const std::string err = testing::internal::GetCapturedStderr();
    dxut::SetIdleHook(nullptr, nullptr);

    // The last step, Esc, ends the main loop before it could be checked.
    EXPECT_EQ(script.done() + 1, script.size()) << "the run ended before the script did:\n" << err;
    EXPECT_EQ(exitCode, *type_ == D3DDEVTYPE_REF ? 11 : 0) << err;
    // A box shows on standard error as "<caption>: <text>".
    EXPECT_EQ(err.find("Bilateral Filter: "), std::string::npos) << err;
    EXPECT_EQ(err.find("DXUTERR_"), std::string::npos) << err;
    if (GetParam().fxOption) {
        EXPECT_NE(err.find(fx().string() + ": " + os::ToUtf8(kLastGoodEffectLine)), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, EffectReloadRun,
    testing::Values(Params{D3DDEVTYPE_HAL, false, false}, Params{D3DDEVTYPE_REF, false, false},
                    Params{D3DDEVTYPE_HAL, true, false}, Params{D3DDEVTYPE_REF, true, false},
                    Params{D3DDEVTYPE_HAL, false, true}, Params{D3DDEVTYPE_REF, false, true},
                    Params{D3DDEVTYPE_HAL, true, true}, Params{D3DDEVTYPE_REF, true, true}),
    ParamName);

} // namespace
