// The judging in whole frames of the program, on an offscreen device (HAL,
// and REF where it is listed):
//
// - the 2D ground truth target equals the CPU's full 2D bilateral filter of
//   the scene target, for two pairs of radii;
// - each view mode shows what it names (the back buffer against a CPU
//   composition of the device's own targets), the split view's labels are
//   drawn and the heat map's legend holds its colours;
// - the readout agrees with the figures computed on the CPU, and is measured
//   again only when it is due; with time standing still, every frame's
//   readout text is of that frame's radii, view, source, device and camera
//   after sliders, keys, a drop, a camera drag and a reset;
// - a dropped picture fills the scene target letterboxed, a bad file leaves
//   it and shows the decoder's reason, Backspace brings the scene back;
// - a saved frame and -screenshot carry the radii, view, device, size, frame
//   number and version in PNG text chunks;
// - a large picture given with -image costs little more memory than the
//   fitted texture it is shown from.
//
// The panels are hidden; the text rows and labels at the top, the
// thumbnails and the legend at the bottom are left out of the comparisons.
#include "filter/cpu_filter.h"
#include "filter/program_frame.h"
#include "filter/program_run.h"

#include "filter/filter_params.h"
#include "judge/input.h"
#include "judge/judge.h"
#include "judge/resources.h"
#include "judge/snapshot.h"
#include "judge/text.h"
#include "platform/os/files.h"
#include "support/odd_files.h"
#include "support/png_file.h"
#include "support/png_text.h"
#include "ui/msgproc.h"
#include "ui/panels.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>

namespace {

using namespace filtertest;

constexpr float kTargetTolerance = 4.0f / 1024; // a few half-float steps
constexpr float kScreenTolerance = 3.0f / 255;
constexpr double kOutlierShare = 0.001;

struct Targets {
    Image scene, blur, truth, back;
};

class JudgeFrame : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped())
            return;
        g_HUD.SetVisible(false);
        g_SampleUI.SetVisible(false);
        cwd_.emplace(SourceDir());
        ASSERT_EQ(device_.OpenDevice(DeviceOptions::LikeTheFramework(GetParam(), 512, 512, L"filter test")),
                  D3D_OK);
        dev_ = device_.device;
        ASSERT_EQ(CreateAndReset(dev_, device_.BackBufferDesc()), S_OK);
        ASSERT_TRUE(EnsureJudgeEffect(dev_)) << os::ToUtf8(g_strJudgeMessage);
    }
    void TearDown() override {
        ClearUserImage();
        g_iView = VIEW_SPLIT;
        g_fSplitU = 0.5f;
        g_bSplitMoved = g_bJudgeUsed = g_bReadout = g_bReadoutValid = false;
        g_strJudgeMessage.clear();
        if (dev_)
            LoseAndDestroy();
        g_HUD.SetVisible(true);
        g_SampleUI.SetVisible(true);
        CDXUTDialog::ClearFocus();
        g_fRadiusX = 2.0f;
        g_fRadiusLum = 0.2f;
        g_SampleUI.GetSlider(IDC_RADIUS_X)->SetValue(200);
        g_SampleUI.GetSlider(IDC_RADIUS_LUM)->SetValue(20);
        cwd_.reset();
    }
    static void SetRadii(float x, float lum) {
        g_fRadiusX = x;
        g_fRadiusLum = lum;
        SetFilterParameters();
    }
    Targets Render(double time = 0.0) {
        OnFrameMove(dev_, time, 0.0f, nullptr);
        OnFrameRender(dev_, time, 0.0f, nullptr);
        Targets t{ReadSurface(dev_, g_pRT_FullScreen->GetSurface()),
                  ReadSurface(dev_, g_pRT_Blur->GetSurface()),
                  {},
                  ReadBackBuffer(device_.device)};
        if (g_pRT_Truth)
            t.truth = ReadSurface(dev_, g_pRT_Truth->GetSurface());
        return t;
    }
    static LRESULT Send(UINT msg, WPARAM wParam, LPARAM lParam = 0) {
        bool done = false;
        return MsgProc(nullptr, msg, wParam, lParam, &done, nullptr);
    }
    std::string Name(const std::string& what) const {
        return std::string(DeviceTypeName(GetParam())) + "_" + what;
    }

    OffscreenDevice device_;
    IDirect3DDevice9* dev_ = nullptr;
    std::optional<WorkingDirectory> cwd_;
};

// The back buffer below the text rows and labels, above the thumbnails and legend.
bool InPicture(int, int y) {
    return y >= kJudgeLabelY + 16 && y < 512 - 64 - 8;
}

Rgba Heat(float e) {
    return {std::clamp(3 * e, 0.0f, 1.0f), std::clamp(3 * e - 1, 0.0f, 1.0f),
            std::clamp(3 * e - 2, 0.0f, 1.0f), 1};
}

TEST_P(JudgeFrame, TruthTargetIsTheCpu2DFilterOfTheScene) {
    for (const auto& r : {std::array<float, 2>{2.0f, 0.2f}, std::array<float, 2>{5.0f, 1.0f}}) {
        SetRadii(r[0], r[1]);
        g_iView = VIEW_TRUTH;
        const Targets t = Render();
        ASSERT_EQ(t.truth.width, 512);
        const Image want = Bilateral2D(t.scene, ValuesFor(r[0], r[1]));
        const long outliers = static_cast<long>(512 * 512 * kOutlierShare);
        EXPECT_TRUE(CompareImages(t.truth, want, ImagePolicy::Rgb(kTargetTolerance, outliers),
                                  Name("truth_r" + std::to_string(static_cast<int>(r[0] * 100)))));
        // Not the separable result: at the default radii the two differ by more
        // than 2/255 on over 5% of the pixels, where the luminance changes; with
        // luminance radius 1 the filter is nearly a Gaussian, which is
        // separable, and they differ on under 1%.
        int differing = 0;
        for (size_t i = 0; i < t.truth.texels.size(); ++i)
            for (int k = 0; k < 3; ++k)
                if (std::fabs(t.truth.texels[i][k] - t.blur.texels[i][k]) > 2.0f / 255) {
                    ++differing;
                    break;
                }
        if (r[1] == 0.2f)
            EXPECT_GT(differing, 512 * 512 / 20) << "the 2D filter gives the separable result";
        else
            EXPECT_LT(differing, 512 * 512 / 100) << "a nearly Gaussian 2D filter far from the separable one";
    }
}

TEST_P(JudgeFrame, EachViewShowsWhatItNames) {
    SetRadii(2.0f, 0.2f);
    // The error view first: it makes the truth target every view below uses.
    const struct {
        int view;
        float splitU;
        const char* name;
    } views[] = {{VIEW_ERROR, 0.5f, "error"},
                 {VIEW_FILTERED, 0.5f, "filtered"},
                 {VIEW_ORIGINAL, 0.5f, "original"},
                 {VIEW_TRUTH, 0.5f, "truth"},
                 {VIEW_SPLIT, 0.3f, "split_moved"}};
    for (const auto& v : views) {
        g_iView = v.view;
        g_fSplitU = v.splitU;
        g_bSplitMoved = v.splitU != 0.5f;
        g_bJudgeUsed = true;
        const Targets t = Render();
        Image want(512, 512);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x) {
                const float u = (x + 0.5f) / 512;
                Rgba c{};
                switch (v.view) {
                case VIEW_FILTERED:
                    c = t.blur.at(x, y);
                    break;
                case VIEW_ORIGINAL:
                    c = t.scene.at(x, y);
                    break;
                case VIEW_TRUTH:
                    c = t.truth.at(x, y);
                    break;
                case VIEW_ERROR: {
                    float e = 0;
                    for (int k = 0; k < 3; ++k)
                        e = std::max(e, std::fabs(t.blur.at(x, y)[k] - t.truth.at(x, y)[k]));
                    c = Heat(e / kHeatScale);
                    break;
                }
                default:
                    c = u < v.splitU ? t.scene.at(x, y) : t.blur.at(x, y);
                    if (std::fabs(u - v.splitU) < 0.00125f)
                        c = {0.9f, 0.9f, 0.9f, 1.0f};
                }
                c[3] = 1.0f;
                want.at(x, y) = To8Bit(c);
            }
        testsupport::ImagePolicy policy = testsupport::ImagePolicy::Frame8Bit();
        policy.selects = InPicture;
        EXPECT_TRUE(testsupport::CompareImages(t.back, want, policy, Name(v.name))) << v.name;

        // The labels below the text lines: white text on the picture.
        int white = 0;
        for (int y = kJudgeLabelY; y < kJudgeLabelY + 16; ++y)
            for (int x = 0; x < 512; ++x)
                white +=
                    t.back.at(x, y)[0] > 0.97f && t.back.at(x, y)[1] > 0.97f && t.back.at(x, y)[2] > 0.97f;
        EXPECT_GT(white, 40) << v.name << ": no label";
        if (v.view == VIEW_ERROR) {
            const LegendBar bar = LegendBarFor(512);
            for (const float at : {0.1f, 0.5f, 0.9f}) {
                const int x = bar.x + static_cast<int>(at * bar.width);
                const Rgba colour = Heat((x - bar.x + 0.5f) / bar.width);
                const Rgba got = t.back.at(x, bar.y + bar.height / 2);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(got[k], colour[k], kScreenTolerance * 2) << "legend at " << at;
            }
        }
    }
}

TEST_P(JudgeFrame, ReadoutAgreesWithTheCpuFiguresAndIsMeasuredWhenDue) {
    SetRadii(2.0f, 0.2f);
    g_bReadout = true;
    const Targets t = Render(10.0);
    ASSERT_TRUE(g_bReadoutValid);
    // The device's reduction against the same two images on the CPU.
    const ErrorFigures same = CompareFigures(t.blur, t.truth);
    EXPECT_NEAR(g_fPSNR, same.psnr, 0.02);
    EXPECT_NEAR(g_fLargestError, same.largest, 1e-5);
    // Against the figures of the CPU's own separable and 2D filters.
    const FilterValues values = ValuesFor(2.0f, 0.2f);
    const Image blur = BilateralPass(BilateralPass(t.scene, values, true), values, false);
    const ErrorFigures cpu = CompareFigures(blur, Bilateral2D(t.scene, values));
    EXPECT_NEAR(g_fPSNR, cpu.psnr, 0.3);
    EXPECT_NEAR(g_fLargestError, cpu.largest, 4.0f / 255);
    EXPECT_GT(cpu.psnr, 30.0);
    EXPECT_LT(cpu.psnr, 60.0);
    EXPECT_NE(ReadoutLine().find(L"PSNR"), std::wstring::npos);

    // Measured again only a quarter of a second later.
    g_fPSNR = -1.0f;
    Render(10.1);
    EXPECT_EQ(g_fPSNR, -1.0f) << "measured again within the interval";
    Render(10.0 + kReadoutInterval);
    EXPECT_NEAR(g_fPSNR, same.psnr, 0.02);
}

// A picture with detail in both directions, 300 x 150.
Image TestPicture() {
    Image img(300, 150);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 300; ++x)
            img.at(x, y) = {x / 299.0f, y / 149.0f, ((x / 20 + y / 20) % 2) ? 0.9f : 0.1f, 1.0f};
    return img;
}

TEST_P(JudgeFrame, DroppedPictureIsLetterboxedABadFileKeepsItAndBackspaceBringsTheSceneBack) {
    testsupport::TempFolder dir;
    const std::string good = dir.path() + "/picture.png", bad = dir.path() + "/broken.png";
    const Image picture = TestPicture();
    ASSERT_TRUE(testsupport::SavePng(picture, good));
    std::ofstream(bad, std::ios::binary) << "\x89PNG\r\n\x1a\n this is not a picture";
    const Image sceneBefore = Render().scene;

    Send(WM_DROPFILES, reinterpret_cast<WPARAM>(os::CreateDrop({os::FromUtf8(good)})));
    ASSERT_NE(g_pUserImage, nullptr) << os::ToUtf8(g_strJudgeMessage);
    // 300 x 150 fitted into 512 x 512: 512 x 256 from row 128, black above and below.
    Image want(512, 512, {0, 0, 0, 1});
    for (int y = 128; y < 384; ++y)
        for (int x = 0; x < 512; ++x) {
            Rgba c = SampleLinear(picture, (x + 0.5f) / 512, (y - 128 + 0.5f) / 256, Address::Clamp);
            c[3] = 1.0f;
            want.at(x, y) = c;
        }
    testsupport::ImagePolicy policy;
    policy.tolerance = kScreenTolerance;
    policy.maxOutlierShare = kOutlierShare;
    policy.compareAlpha = false;
    EXPECT_TRUE(testsupport::CompareImages(Render().scene, want, policy, Name("picture")));

    IDirect3DTexture9* const shown = g_pUserImage;
    Send(WM_DROPFILES, reinterpret_cast<WPARAM>(os::CreateDrop({os::FromUtf8(bad)})));
    EXPECT_EQ(g_pUserImage, shown) << "a bad file replaced the picture";
    EXPECT_TRUE(g_bJudgeMessageIsError);
    const std::string message = os::ToUtf8(g_strJudgeMessage);
    EXPECT_NE(message.find(bad), std::string::npos) << message;
    EXPECT_NE(message.find("PNG"), std::string::npos) << "not the decoder's reason: " << message;
    EXPECT_TRUE(testsupport::CompareImages(Render().scene, want, policy, Name("picture_kept")));

    Send(WM_KEYDOWN, JUDGE_KEY_SCENE);
    EXPECT_EQ(g_pUserImage, nullptr);
    EXPECT_TRUE(CompareImages(Render().scene, sceneBefore, ImagePolicy::Rgb(0.0f), Name("scene_back")));
}

// A drop of what is no readable picture keeps the scene and says why, at once
// (a FIFO does not wait for a writer); a name's control bytes show escaped.
TEST_P(JudgeFrame, ADroppedFileThatIsNoRegularFileSaysWhy) {
    testsupport::TempFolder dir;
    std::vector<testsupport::OddFile> cases = testsupport::MakeOddFiles(dir.path(), ".png");
    cases.push_back({"control bytes in the name", dir.path() + "/\x1B[2J.png", "no such file"});
    for (const testsupport::OddFile& c : cases) {
        g_strJudgeMessage.clear();
        g_bJudgeMessageIsError = false;
        {
            std::optional<testsupport::Unprivileged> as;
            if (c.unreadable)
                as.emplace();
            Send(WM_DROPFILES, reinterpret_cast<WPARAM>(os::CreateDrop({os::FromUtf8(c.path)})));
        }
        EXPECT_EQ(g_pUserImage, nullptr) << c.name;
        EXPECT_TRUE(g_bJudgeMessageIsError) << c.name;
        const std::string message = os::ToUtf8(g_strJudgeMessage);
        const std::string reason = c.reason.empty() ? "the file is empty" : c.reason;
        EXPECT_NE(message.find(os::EscapeControls(c.path) + ": " + reason), std::string::npos) << message;
        EXPECT_EQ(message.find('\x1B'), std::string::npos) << message;
    }
    const std::string named = dir.path() + "/picture\x1B[2J.png";
    ASSERT_TRUE(testsupport::SavePng(TestPicture(), named));
    Send(WM_DROPFILES, reinterpret_cast<WPARAM>(os::CreateDrop({os::FromUtf8(named)})));
    EXPECT_NE(g_pUserImage, nullptr);
    EXPECT_EQ(os::ToUtf8(g_strJudgeMessage), "showing " + dir.path() + "/picture\\x1B[2J.png");
    Send(WM_KEYDOWN, JUDGE_KEY_SCENE);
}

// The figures the readout line shows, parsed from the text the frame draws.
std::optional<ErrorFigures> ShownFigures() {
    const std::wstring line = ReadoutLine();
    double psnr = 0;
    float largest = 0;
    const wchar_t* const format = L"Separable vs 2D: PSNR %lf dB, largest error %f/255";
    if (std::swscanf(line.c_str(), format, &psnr, &largest) != 2)
        return std::nullopt;
    return ErrorFigures{psnr, largest / 255.0f};
}

// Time stands still (every frame at the same time, nothing elapsed): each
// step goes through MsgProc or the device callbacks, one frame is drawn, and
// the readout text of that frame must hold the figures of the CPU's separable
// and 2D filters of that frame's scene target at the radii of that frame.
TEST_P(JudgeFrame, ReadoutWhileTimeStandsStillIsOfTheFrameShownAfterEveryChange) {
    testsupport::TempFolder dir;
    const std::string picture = dir.path() + "/picture.png";
    ASSERT_TRUE(testsupport::SavePng(TestPicture(), picture));
    SetRadii(2.0f, 0.2f);
    g_SampleUI.SetVisible(true);
    g_SampleUI.GetSlider(IDC_RADIUS_X)->SetValue(200);
    g_SampleUI.GetSlider(IDC_RADIUS_LUM)->SetValue(20);
    CDXUTDialog::ClearFocus();

    POINT panel{};
    g_SampleUI.GetLocation(panel);
    const auto thumbCentre = [&](int id) {
        const RECT r = g_SampleUI.GetSlider(id)->GetThumbRect();
        return POINT{panel.x + (r.left + r.right) / 2, panel.y + (r.top + r.bottom) / 2};
    };
    const auto mouse = [](UINT msg, WPARAM buttons, POINT p) { Send(msg, buttons, MAKELPARAM(p.x, p.y)); };
    POINT grab{};
    const struct Step {
        const char* name;
        std::function<void()> act;
        bool changesFigures; // by far more than the tolerance, so a stale line fails
    } steps[] = {
        {"R", [] { Send(WM_KEYDOWN, JUDGE_KEY_READOUT); }, false},
        {"Radius(x) pressed",
         [&] {
             grab = thumbCentre(IDC_RADIUS_X);
             mouse(WM_LBUTTONDOWN, MK_LBUTTON, grab);
         },
         false},
        {"Radius(x) dragged 30 px",
         [&] {
             mouse(WM_MOUSEMOVE, MK_LBUTTON, {grab.x + 30, grab.y});
         },
         true},
        {"Radius(x) dragged to the end",
         [&] {
             mouse(WM_MOUSEMOVE, MK_LBUTTON, {grab.x + 400, grab.y});
         },
         true},
        {"Radius(x) released",
         [&] {
             mouse(WM_LBUTTONUP, 0, {grab.x + 400, grab.y});
         },
         false},
        {"Page Down three times on Radius(x)",
         [] {
             for (int i = 0; i < 3; ++i)
                 Send(WM_KEYDOWN, VK_NEXT, 1);
         },
         true},
        {"Radius(Lum) clicked",
         [&] {
             const POINT p = thumbCentre(IDC_RADIUS_LUM);
             mouse(WM_LBUTTONDOWN, MK_LBUTTON, p);
             mouse(WM_LBUTTONUP, 0, p);
         },
         false},
        {"Page Up twice on Radius(Lum)",
         [] {
             for (int i = 0; i < 2; ++i)
                 Send(WM_KEYDOWN, VK_PRIOR, 1);
         },
         true},
        {"V", [] { Send(WM_KEYDOWN, JUDGE_KEY_VIEW); }, false},
        {"F5", [] { Send(WM_KEYDOWN, VK_F5, 1); }, false},
        {"camera dragged",
         [&] {
             CDXUTDialog::ClearFocus();
             mouse(WM_LBUTTONDOWN, MK_LBUTTON, {100, 300});
             mouse(WM_MOUSEMOVE, MK_LBUTTON, {160, 330});
             mouse(WM_LBUTTONUP, 0, {160, 330});
         },
         true},
        {"picture dropped",
         [&] { Send(WM_DROPFILES, reinterpret_cast<WPARAM>(os::CreateDrop({os::FromUtf8(picture)}))); },
         true},
        {"Backspace", [] { Send(WM_KEYDOWN, JUDGE_KEY_SCENE); }, true},
        {"device reset",
         [&] {
             OnLostDevice(nullptr);
             ASSERT_EQ(device_.ResetDevice(512, 512), D3D_OK);
             const D3DSURFACE_DESC desc = device_.BackBufferDesc();
             ASSERT_EQ(OnResetDevice(dev_, &desc, nullptr), S_OK); // the camera back at its start
         },
         true},
    };

    std::optional<ErrorFigures> before;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        const Targets t = Render(10.0);
        const FilterValues values = ValuesFor(g_fRadiusX, g_fRadiusLum);
        const Image blur = BilateralPass(BilateralPass(t.scene, values, true), values, false);
        const ErrorFigures cpu = CompareFigures(blur, Bilateral2D(t.scene, values));
        const std::optional<ErrorFigures> shown = ShownFigures();
        ASSERT_TRUE(shown) << os::ToUtf8(ReadoutLine());
        EXPECT_NEAR(shown->psnr, cpu.psnr, 0.3) << "radii " << g_fRadiusX << ", " << g_fRadiusLum;
        EXPECT_NEAR(shown->largest, cpu.largest, 4.0f / 255);
        if (step.changesFigures && before) {
            EXPECT_GT(std::fabs(cpu.psnr - before->psnr), 1.0) << "a step that tells nothing";
        }
        before = cpu;
    }
    EXPECT_FLOAT_EQ(g_fRadiusX, 3.53f);
    EXPECT_FLOAT_EQ(g_fRadiusLum, 0.38f);
}

std::map<std::string, std::string> AsMap(const testsupport::PngTextList& list) {
    return {list.begin(), list.end()};
}

TEST_P(JudgeFrame, SavedFrameCarriesHowItWasMadeInTextChunks) {
    testsupport::TempFolder dir;
    ASSERT_EQ(setenv("XDG_PICTURES_DIR", dir.path().c_str(), 1), 0);
    SetRadii(3.5f, 0.45f);
    g_iView = VIEW_TRUTH;
    Send(WM_KEYDOWN, JUDGE_KEY_SNAPSHOT);
    const Targets t = Render();
    unsetenv("XDG_PICTURES_DIR");

    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files.push_back(e.path().filename().string());
    ASSERT_EQ(files.size(), 1u) << os::ToUtf8(g_strJudgeMessage);
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(bilateral-filter-\d{8}-\d{6}-\d{3}\.png)")))
        << files[0];
    const std::string path = dir.path() + "/" + files[0];
    std::string error;
    const auto text = AsMap(testsupport::ReadPngText(path, &error));
    const std::map<std::string, std::string> want = {
        {"Software", std::string("bilateral-filter ") + dxut::ProgramVersion()},
        {"Radius(x)", "3.50"},
        {"Radius(Lum)", "0.45"},
        {"View", "truth"},
        {"Device", DeviceTypeName(GetParam())},
        {"Size", "512x512"},
        {"Frame", std::to_string(g_uFrameNumber)},
        {"Source", "3D scene"},
    };
    EXPECT_EQ(text, want) << error;
    EXPECT_TRUE(CompareImages(testsupport::LoadPng(path), t.back, ImagePolicy::Rgb(0.0f), Name("saved")));
}

INSTANTIATE_TEST_SUITE_P(Devices, JudgeFrame, testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF),
                         DeviceTypeParamName);

// The keys and the divider, through the judging's message handler.
class JudgeInput : public testing::Test {
  protected:
    void SetUp() override { g_Viewport.Width = g_Viewport.Height = 512; }
    void TearDown() override {
        g_iView = VIEW_SPLIT;
        g_fSplitU = 0.5f;
        g_bSplitMoved = g_bJudgeUsed = g_bReadout = false;
        g_Viewport = {};
    }
    static bool Key(WPARAM key, bool repeat = false) {
        return JudgeMsgProc(nullptr, WM_KEYDOWN, key, repeat ? (1 << 30) : 0);
    }
    static bool Mouse(UINT msg, int x) { return JudgeMsgProc(nullptr, msg, 0, MAKELPARAM(x, 100)); }
};

TEST_F(JudgeInput, ViewKeyCyclesEveryModeOncePerPressAndReadoutKeyToggles) {
    std::vector<std::wstring> seen;
    for (int i = 0; i < VIEW_COUNT; ++i) {
        EXPECT_TRUE(Key(JUDGE_KEY_VIEW));
        EXPECT_TRUE(Key(JUDGE_KEY_VIEW, true)) << "a held key is consumed but does nothing";
        seen.push_back(ViewName(g_iView));
    }
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"filtered", L"original", L"truth", L"error", L"split"}));
    EXPECT_TRUE(g_bJudgeUsed);
    EXPECT_TRUE(Key(JUDGE_KEY_READOUT));
    EXPECT_TRUE(g_bReadout);
    EXPECT_TRUE(Key(JUDGE_KEY_READOUT));
    EXPECT_FALSE(g_bReadout);
    EXPECT_FALSE(Key('W')) << "the camera's keys go on to the camera";
}

TEST_F(JudgeInput, LeftButtonLeavesTheCentreLineToTheCameraUntilTheViewIsLabelled) {
    // Default frame: a press on the divider is the camera's.
    EXPECT_FALSE(Mouse(WM_LBUTTONDOWN, 255));
    EXPECT_FALSE(Mouse(WM_MOUSEMOVE, 100));
    EXPECT_FALSE(g_bSplitMoved);
    // Labelled: a press within the grab distance takes the divider along.
    g_bJudgeUsed = true;
    EXPECT_FALSE(Mouse(WM_LBUTTONDOWN, 255 + kDividerGrab + 1)) << "too far from the divider";
    EXPECT_TRUE(Mouse(WM_LBUTTONDOWN, 255 + kDividerGrab));
    EXPECT_TRUE(Mouse(WM_MOUSEMOVE, 127));
    EXPECT_FLOAT_EQ(g_fSplitU, 127.5f / 512) << "the divider on the pixel under the cursor";
    EXPECT_TRUE(Mouse(WM_LBUTTONUP, 127));
    EXPECT_FALSE(Mouse(WM_MOUSEMOVE, 300)) << "released: moves are the camera's again";
    EXPECT_FLOAT_EQ(g_fSplitU, 127.5f / 512) << "the divider on the pixel under the cursor";
    // The right button moves it from anywhere, and never past the edges.
    EXPECT_TRUE(Mouse(WM_RBUTTONDOWN, 383));
    EXPECT_FLOAT_EQ(g_fSplitU, 383.5f / 512);
    EXPECT_TRUE(Mouse(WM_MOUSEMOVE, 900));
    EXPECT_FLOAT_EQ(g_fSplitU, 1.0f);
    EXPECT_TRUE(Mouse(WM_RBUTTONUP, 900));
    // Only the split view has a divider.
    g_iView = VIEW_TRUTH;
    EXPECT_FALSE(Mouse(WM_RBUTTONDOWN, 100));
}

// -screenshot of the running program: the same chunks for the last frame.
TEST(JudgeScreenshot, ScreenshotOptionWritesTheTextChunks) {
    ProgramCopy program;
    ASSERT_EQ(program.error(), "");
    MediaCopy media;
    const std::string shot = (media.dir() / "shot.png").string();
    const ProgramRun r =
        program.Run(media.dir(), {"-forcehal", "-quitafterframe:2", "-noerrormsgboxes", "-view:error",
                                  "-width:320", "-height:240", "-screenshot:" + shot});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string error;
    const auto text = AsMap(testsupport::ReadPngText(shot, &error));
    EXPECT_EQ(text.at("View"), "error") << error;
    EXPECT_EQ(text.at("Device"), "HAL");
    EXPECT_EQ(text.at("Size"), "320x240");
    EXPECT_EQ(text.at("Frame"), "3");
    EXPECT_EQ(text.at("Radius(x)"), "2.00");
    EXPECT_EQ(text.at("Radius(Lum)"), "0.20");
    EXPECT_EQ(text.at("Software"), std::string("bilateral-filter ") + dxut::ProgramVersion());
}

// -image: the picture is what the program filters (the chunks name it), a
// missing file leaves the scene with the reason on standard error, and
// "-image:" alone is the scene.
TEST(JudgeScreenshot, ImageOptionFiltersThePictureAndAMissingOneLeavesTheScene) {
    ProgramCopy program;
    ASSERT_EQ(program.error(), "");
    MediaCopy media;
    ASSERT_TRUE(testsupport::SavePng(TestPicture(), (media.dir() / "picture.png").string()));
    const struct {
        std::string image, source, stderrHas;
    } runs[] = {
        {"picture.png", "image picture.png", ""},
        {"missing.png", "3D scene", "missing.png: no such file"},
        {"", "3D scene", ""},
    };
    for (const auto& run : runs) {
        const std::string shot = (media.dir() / "shot.png").string();
        const ProgramRun r = program.Run(media.dir(), {"-forcehal", "-quitafterframe:1", "-noerrormsgboxes",
                                                       "-image:" + run.image, "-screenshot:" + shot});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find(run.stderrHas), std::string::npos) << r.err;
        const auto text = AsMap(testsupport::ReadPngText(shot));
        EXPECT_EQ(text.count("Source") ? text.at("Source") : "", run.source) << run.image;
    }
}

// -image: naming what is no readable picture starts the scene at once with
// the reason on standard error (a FIFO would block the start before its
// first frame). Run as root, the unreadable file is readable: that case is
// left to the in-process tests then.
TEST(JudgeScreenshot, ImageOptionNamingNoRegularFileLeavesTheSceneAndSaysWhy) {
    ProgramCopy program;
    ASSERT_EQ(program.error(), "");
    MediaCopy media;
    for (const testsupport::OddFile& c : testsupport::MakeOddFiles(media.dir().string(), ".png")) {
        if (c.unreadable && geteuid() == 0)
            continue;
        const std::string shot = (media.dir() / "shot.png").string();
        const ProgramRun r = program.Run(media.dir(), {"-forcehal", "-quitafterframe:1", "-noerrormsgboxes",
                                                       "-image:" + c.path, "-screenshot:" + shot});
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        const std::string reason = c.reason.empty() ? "the file is empty" : c.reason;
        EXPECT_NE(r.err.find(c.path + ": " + reason), std::string::npos) << c.name << ": " << r.err;
        const auto text = AsMap(testsupport::ReadPngText(shot));
        EXPECT_EQ(text.count("Source") ? text.at("Source") : "", "3D scene") << c.name;
    }
}

// A 14 KB PNG of 16384 x 4096 one-bit texels given with -image is decoded
// fitted to the 512 x 128 it is drawn at: the program's peak resident memory
// is less than 32 MiB above what a 512 x 128 picture costs, on either
// device (the whole picture as texels is 256 MiB, its mip chain and the
// device's copies more than 1 GiB).
TEST(JudgeScreenshot, ALargePictureCostsLittleMoreThanItsFittedTexture) {
    ProgramCopy program;
    ASSERT_EQ(program.error(), "");
    MediaCopy media;
    for (const int width : {16384, 512}) {
        testsupport::PngLayout layout{width, width / 4, PNG_COLOR_TYPE_GRAY, 1, {}};
        for (int x = 0; x < width; ++x)
            layout.samples.push_back(std::uint16_t(x % 2));
        const std::vector<std::uint8_t> png = testsupport::MakePng(layout);
        ASSERT_LT(png.size(), 64u * 1024);
        std::ofstream((media.dir() / (std::to_string(width) + ".png")).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    constexpr long kBoundKb = 32 * 1024;
    const struct {
        const char* device;
        int exitCode;
    } devices[] = {{"-forcehal", 0}, {"-forceref", 11}};
    for (const auto& d : devices) {
        long peakKb[2] = {};
        for (const int width : {16384, 512}) {
            const std::string shot = (media.dir() / "shot.png").string(),
                              name = std::to_string(width) + ".png";
            const ProgramRun r = program.Run(media.dir(), {d.device, "-quitafterframe:1", "-noerrormsgboxes",
                                                           "-image:" + name, "-screenshot:" + shot});
            ASSERT_EQ(r.exitCode, d.exitCode) << r.err;
            const auto text = AsMap(testsupport::ReadPngText(shot));
            EXPECT_EQ(text.count("Source") ? text.at("Source") : "", "image " + name) << r.err;
            peakKb[width == 512] = r.maxResidentKb;
        }
        EXPECT_LT(peakKb[0] - peakKb[1], kBoundKb)
            << d.device << ": " << peakKb[0] << " KB with the large picture, " << peakKb[1]
            << " KB with the small one";
    }
}

} // namespace
