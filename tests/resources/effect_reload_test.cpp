// Hot reload of the effect file, with the program's own callbacks on an
// offscreen device (HAL, and REF where it is listed): a test rewrites the
// media copy's main.fx between frames. A good save shows in the next frame
// and its effect gets what a reset gives one; a broken save, or one without a
// technique or parameter the program uses, keeps the last good image and puts
// the compiler's first errors (and how many more) on the screen in red until
// a fixed save; F5 compiles the file again; device changes in between (a new
// device of either type, a reset) keep the last good effect and the watch.
#include "resources/effect_reload.h"

#include "filter/filter_params.h"
#include "filter/program_frame.h"
#include "support/image.h"
#include "support/odd_files.h"
#include "ui/msgproc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace filtertest;
using testsupport::ImagePolicy;
using testsupport::Region;

// What TechFinal's pixel shader returns in the "solid" version.
const char* const kSolidReturn = "return float4(0.0, 1.0, 0.0, 1.0);";

std::string WithFinalReturning(const std::string& fx, const char* statement) {
    return std::regex_replace(fx, std::regex(R"(return float4\(colour\.rgb, 1\.0\);)"), statement);
}

// The statistics and error lines (upper left) and the thumbnails (lower left)
// are left out of whole-frame comparisons.
ImagePolicy FramePolicy() {
    ImagePolicy p = ImagePolicy::Frame8Bit();
    p.ignore = {Region{0, 0, 512, 5 + 13 * 15}, Region{0, 512 - 64, 192, 512}};
    return p;
}

// Pixels of the error lines' area that are clearly red.
int RedPixels(const Image& frame) {
    int red = 0;
    for (int y = 5 + 6 * 15; y < 5 + (6 + static_cast<int>(kMaxEffectErrorLines)) * 15; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const auto& p = frame.at(x, y);
            red += p[0] > 0.6f && p[1] < 0.4f && p[2] < 0.4f;
        }
    return red;
}

class EffectReload : public ProgramTest {
  protected:
    // Two REF workers do here: the reload is under test, not the rasterizer.
    // With one per core, the ASan build's leak check at exit crashed in its
    // own tracer (signal 11) in about half the runs of the device-change test
    // that makes three REF devices, after the test had passed.
    static void SetUpTestSuite() { setenv("BF_REF_THREADS", "2", 0); }

    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped())
            return;
        g_HUD.SetVisible(false);
        g_SampleUI.SetVisible(false);
        original_ = media_.Read("main.fx");
        cwd_.emplace(media_.dir());
        ASSERT_EQ(Open(GetParam()), S_OK);
    }
    void TearDown() override {
        if (device_)
            LoseAndDestroy();
        device_.reset();
        g_HUD.SetVisible(true);
        g_SampleUI.SetVisible(true);
        g_fRadiusX = 2.0f;
        cwd_.reset();
    }

    HRESULT Open(D3DDEVTYPE type) {
        device_.emplace();
        HRESULT hr = device_->OpenDevice(DeviceOptions::LikeTheFramework(type, 512, 512, L"filter test"));
        return FAILED(hr) ? hr : CreateAndReset(device_->device, device_->BackBufferDesc());
    }
    // A device change as F3 makes it: everything released, a new device, created and reset.
    HRESULT SwitchTo(D3DDEVTYPE type) {
        LoseAndDestroy();
        device_.reset();
        return Open(type);
    }
    Image Frame() {
        RenderOneFrame(device_->device);
        return ReadBackBuffer(device_->device);
    }
    void Save(const std::string& text) const { media_.Replace("main.fx", text); }
    std::string Path() const { return (media_.dir() / "main.fx").string(); }
    std::string FirstError() const {
        const auto& lines = GetEffectErrorLines();
        return lines.empty() ? std::string() : os::ToUtf8(lines[0]);
    }

    MediaCopy media_;
    std::string original_;
    std::optional<WorkingDirectory> cwd_;
    std::optional<OffscreenDevice> device_;
};

TEST_P(EffectReload, AGoodSaveShowsABrokenOneKeepsTheLastGoodImageWithItsErrorsAFixedOneRecovers) {
    const Image before = Frame();
    EXPECT_TRUE(GetEffectErrorLines().empty());
    EXPECT_EQ(RedPixels(before), 0);

    const std::string solid = WithFinalReturning(original_, kSolidReturn);
    ASSERT_NE(solid, original_);
    Save(solid);
    const Image green = Frame();
    EXPECT_TRUE(GetEffectErrorLines().empty()) << FirstError();
    EXPECT_TRUE(CompareImages(green, Image(512, 512, {0, 1, 0, 1}), FramePolicy(), "solid"));

    // Line 2 gets a stray token; the compiler's location names it.
    std::string broken = solid;
    broken.insert(broken.find('\n') + 1, "this is not an effect;\n");
    Save(broken);
    const Image kept = Frame();
    EXPECT_TRUE(CompareImages(kept, green, FramePolicy(), "kept"));
    EXPECT_EQ(FirstError().rfind(Path() + "(2,", 0), 0u) << FirstError();
    EXPECT_NE(FirstError().find("error"), std::string::npos) << FirstError();
    EXPECT_LE(GetEffectErrorLines().size(), kMaxEffectErrorLines);
    EXPECT_GT(RedPixels(kept), 20) << "the errors are drawn in red";
    EXPECT_GT(RedPixels(Frame()), 20) << "and stay until a compile succeeds";

    Save(original_);
    const Image after = Frame();
    EXPECT_TRUE(GetEffectErrorLines().empty()) << FirstError();
    EXPECT_EQ(RedPixels(after), 0);
    EXPECT_TRUE(CompareImages(after, before, FramePolicy(), "recovered"));
}

TEST_P(EffectReload, TheNewEffectGetsTheHandlesTextureAndFilterParametersOfAReset) {
    g_fRadiusX = 3.5f;
    SetFilterParameters();
    ID3DXEffect* const old = g_pEffect;
    Save(WithFinalReturning(original_, kSolidReturn));
    Frame();
    ASSERT_NE(g_pEffect, old);
    EXPECT_EQ(g_hTechFinal, g_pEffect->GetTechniqueByName("TechFinal"));
    EXPECT_EQ(g_hTechScene, g_pEffect->GetTechniqueByName("TechScene"));
    EXPECT_EQ(g_hMeshTexture, g_pEffect->GetParameterByName(NULL, "MeshTexture"));
    EXPECT_EQ(g_hWorld, g_pEffect->GetParameterByName(NULL, "mWorld"));
    EXPECT_EQ(g_hWorldViewProjection, g_pEffect->GetParameterByName(NULL, "mWorldViewProjection"));

    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(g_pEffect->GetTexture("RenderTargetTexture", &bound), D3D_OK);
    EXPECT_EQ(bound, g_pRT_FullScreen->GetTexture());
    if (bound)
        bound->Release();

    D3DXVECTOR4 weight, hBias, vBias;
    float coeff = 0.0f;
    ASSERT_EQ(g_pEffect->GetVector("weight", &weight), D3D_OK);
    ASSERT_EQ(g_pEffect->GetVector("hBias", &hBias), D3D_OK);
    ASSERT_EQ(g_pEffect->GetVector("vBias", &vBias), D3D_OK);
    ASSERT_EQ(g_pEffect->GetFloat("coeff_l", &coeff), D3D_OK);
    EXPECT_FLOAT_EQ(weight.x, 2.0f * std::exp(-1.5f * 1.5f / (2.0f * 3.5f * 3.5f)));
    EXPECT_FLOAT_EQ(weight.w, 2.0f * std::exp(-7.5f * 7.5f / (2.0f * 3.5f * 3.5f)));
    EXPECT_FLOAT_EQ(hBias.y, 3.5f / 512);
    EXPECT_FLOAT_EQ(vBias.w, 7.5f / 512);
    EXPECT_FLOAT_EQ(coeff, -0.5f / (g_fRadiusLum * g_fRadiusLum));
}

TEST_P(EffectReload, AnEffectWithoutWhatTheProgramUsesIsRefusedLikeACompileError) {
    const struct {
        std::vector<std::pair<const char*, const char*>> edits;
        const char* message;
    } cases[] = {
        {{{"technique TechGaussY", "technique TechBlurY"}}, "no technique \"TechGaussY\""},
        {{{"float coeff_l;", "float coeff_lum;"}, {"coeff_l \\*", "coeff_lum *"}},
         "no parameter \"coeff_l\""},
        // Compiles (no sampler reads it) but cannot take the scene texture.
        {{{"texture RenderTargetTexture;", "float4 RenderTargetTexture;"},
          {"<RenderTargetTexture>", "<MeshTexture>"}},
         "\"RenderTargetTexture\" is not a texture"},
    };
    const Image before = Frame();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::string fx = original_;
        for (const auto& [from, to] : c.edits) {
            const std::string edited = std::regex_replace(fx, std::regex(from), to);
            ASSERT_NE(edited, fx) << from;
            fx = edited;
        }
        ID3DXEffect* const old = g_pEffect;
        Save(fx);
        const Image kept = Frame();
        EXPECT_EQ(g_pEffect, old);
        EXPECT_EQ(FirstError().rfind(Path() + ": error: ", 0), 0u) << FirstError();
        EXPECT_NE(FirstError().find(c.message), std::string::npos) << FirstError();
        EXPECT_GT(RedPixels(kept), 20);
        EXPECT_TRUE(CompareImages(kept, before, FramePolicy(), "kept"));
    }
}

TEST_P(EffectReload, ManyErrorsShowTheFirstOnesInOrderAndHowManyMore) {
    std::string fx = original_;
    for (int i = 0; i < 10; ++i)
        fx += "float4 Broken" + std::to_string(i) + "() : COLOR0 { return missing" + std::to_string(i) +
              "; }\n";
    fx += "technique Extra { pass P0 {";
    for (int i = 0; i < 10; ++i)
        fx += " PixelShader = compile ps_2_0 Broken" + std::to_string(i) + "();";
    fx += " } }\n";
    Save(fx);
    Frame();
    const std::vector<std::wstring> lines = GetEffectErrorLines();
    ASSERT_EQ(lines.size(), kMaxEffectErrorLines);
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_NE(lines[i].find(L"'missing" + std::to_wstring(i) + L"'"), std::wstring::npos)
            << os::ToUtf8(lines[i]);
    EXPECT_EQ(lines.back(), L"... and " + std::to_wstring(10 - (kMaxEffectErrorLines - 1)) + L" more");
}

TEST_P(EffectReload, F5CompilesTheFileAgainWithoutASave) {
    ID3DXEffect* const first = g_pEffect;
    Frame();
    EXPECT_EQ(g_pEffect, first) << "no save, no F5: the same effect";

    bool noFurther = false;
    MsgProc(nullptr, WM_KEYDOWN, VK_F5, 1, &noFurther, nullptr);
    MsgProc(nullptr, WM_KEYUP, VK_F5, 1, &noFurther, nullptr);
    Frame();
    EXPECT_NE(g_pEffect, first) << "F5 made a new effect";
    ID3DXEffect* const second = g_pEffect;
    Frame();
    EXPECT_EQ(g_pEffect, second) << "once per press";

    // A held key's repeats ask for nothing more.
    MsgProc(nullptr, WM_KEYDOWN, VK_F5, 1 | (KF_REPEAT << 16), &noFurther, nullptr);
    Frame();
    EXPECT_EQ(g_pEffect, second);
}

// F5 with main.fx replaced by what is no readable regular file says why at
// once (a FIFO does not stop the frame) and keeps the running effect.
TEST_P(EffectReload, F5OnAFileThatIsNoRegularFileSaysWhyAndKeepsTheEffect) {
    const std::string main = Path();
    const struct {
        const char* name;
        std::function<void()> make;
        std::string reason;
        bool unreadable = false;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(mkfifo(main.c_str(), 0644), 0); }, "not a regular file (a FIFO)"},
        {"folder", [&] { ASSERT_TRUE(std::filesystem::create_directory(main)); },
         "not a regular file (a folder)"},
        {"link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", main.c_str()), 0); },
         "not a regular file (a character device)"},
        {"missing", [] {}, "no such file"},
        {"unreadable",
         [&] {
             Save(original_);
             ASSERT_EQ(chmod(main.c_str(), 0), 0);
         },
         "permission denied", true},
    };
    bool noFurther = false;
    for (const auto& c : cases) {
        ID3DXEffect* const running = g_pEffect;
        std::filesystem::remove(main);
        c.make();
        {
            std::optional<testsupport::Unprivileged> as;
            if (c.unreadable)
                as.emplace();
            MsgProc(nullptr, WM_KEYDOWN, VK_F5, 1, &noFurther, nullptr);
            MsgProc(nullptr, WM_KEYUP, VK_F5, 1, &noFurther, nullptr);
            Frame();
        }
        EXPECT_EQ(FirstError(), main + ": error: " + c.reason) << c.name;
        EXPECT_EQ(g_pEffect, running) << c.name;
        std::filesystem::remove(main);
        Save(original_);
        MsgProc(nullptr, WM_KEYDOWN, VK_F5, 1, &noFurther, nullptr);
        MsgProc(nullptr, WM_KEYUP, VK_F5, 1, &noFurther, nullptr);
        Frame();
        EXPECT_TRUE(GetEffectErrorLines().empty()) << c.name << ": " << FirstError();
    }
}

TEST_P(EffectReload, DeviceChangesWhileTheFileIsBrokenKeepTheLastGoodEffectAndTheWatch) {
    Save(WithFinalReturning(original_, kSolidReturn));
    const Image green = Frame();
    Save("technique TechFinal { pass P0 { PixelShader = compile ps_2_0 Nowhere(); } }\n");
    Frame();
    ASSERT_FALSE(GetEffectErrorLines().empty());
    const std::string error = FirstError();

    // F3 both ways, then a reset to another size and back.
    for (D3DDEVTYPE type : OfferedDeviceTypes()) {
        SCOPED_TRACE(DeviceTypeName(type));
        ASSERT_EQ(SwitchTo(type), S_OK) << "a broken save does not end the program at a device change";
        EXPECT_EQ(FirstError(), error) << "the errors stay";
        EXPECT_TRUE(CompareImages(Frame(), green, FramePolicy(), "after-switch"));
    }
    ASSERT_EQ(SwitchTo(GetParam()), S_OK);
    OnLostDevice(nullptr);
    ASSERT_EQ(device_->ResetDevice(640, 480), D3D_OK);
    const D3DSURFACE_DESC desc = device_->BackBufferDesc();
    ASSERT_EQ(OnResetDevice(device_->device, &desc, nullptr), S_OK);
    EXPECT_FALSE(GetEffectErrorLines().empty());
    OnLostDevice(nullptr);
    ASSERT_EQ(device_->ResetDevice(512, 512), D3D_OK);
    const D3DSURFACE_DESC back = device_->BackBufferDesc();
    ASSERT_EQ(OnResetDevice(device_->device, &back, nullptr), S_OK);
    EXPECT_TRUE(CompareImages(Frame(), green, FramePolicy(), "after-reset"));

    // The watch still sees the file.
    Save(original_);
    Frame();
    EXPECT_TRUE(GetEffectErrorLines().empty()) << FirstError();
}

TEST_P(EffectReload, AFileFixedBeforeADeviceChangeIsWhatTheNewDeviceGets) {
    Save("not an effect\n");
    Frame();
    ASSERT_FALSE(GetEffectErrorLines().empty());
    // Saved, and the device changes before any frame looks at the watch.
    Save(WithFinalReturning(original_, kSolidReturn));
    ASSERT_EQ(SwitchTo(GetParam()), S_OK);
    EXPECT_TRUE(GetEffectErrorLines().empty()) << FirstError();
    EXPECT_TRUE(CompareImages(Frame(), Image(512, 512, {0, 1, 0, 1}), FramePolicy(), "fixed"));
}

INSTANTIATE_TEST_SUITE_P(Devices, EffectReload, testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF),
                         DeviceTypeParamName);

} // namespace
