// Whole frames of the program, drawn by its own callbacks on an offscreen
// device (HAL, and REF where it is listed) and read back: each filter pass
// equals the CPU version of main.fx's filter of its input, the right half of
// the back buffer shows the filtered image and the left half the scene, and
// the three thumbnails sit on x 0-64, 64-128, 128-192 along the bottom edge,
// for three pairs of radii at 512 x 512 and the default pair after a reset to
// 1024 x 768. While the settings dialog is active it alone is drawn.
//
// The panels are hidden so that the whole frame can be compared; the
// statistics text (upper left) is left out of the comparison.
#include "cpu_filter.h"
#include "program_frame.h"

#include "filter/filter_params.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace filtertest;

// 16-bit float targets: a few half-float steps for the GPU's own exp and
// filtering; the 8-bit back buffer: 3/255.
constexpr float kTargetTolerance = 4.0f / 1024;
constexpr float kScreenTolerance = 3.0f / 255;
constexpr double kOutlierShare = 0.001; // of the pixels compared
constexpr float kDividerHalfWidth = 0.00125f;
constexpr int kThumb = 64;

struct Frame {
    Image scene, gaussX, blur, back;
};

class ProgramFrame : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped())
            return;
        saved_ = {g_fRadiusX, g_fRadiusLum, g_fAngle};
        g_HUD.SetVisible(false);
        g_SampleUI.SetVisible(false);
        cwd_.emplace(SourceDir());
        ASSERT_EQ(device_.OpenDevice(DeviceOptions::LikeTheFramework(GetParam(), 512, 512, L"filter test")),
                  D3D_OK);
        dev_ = device_.device;
        ASSERT_EQ(CreateAndReset(dev_, device_.BackBufferDesc()), S_OK);
    }
    void TearDown() override {
        if (dev_)
            LoseAndDestroy();
        g_SettingsDlg.SetActive(false);
        g_HUD.SetVisible(true);
        g_SampleUI.SetVisible(true);
        g_fRadiusX = saved_[0];
        g_fRadiusLum = saved_[1];
        g_fAngle = saved_[2];
        cwd_.reset();
    }
    void ResizeTo(UINT w, UINT h) {
        OnLostDevice(nullptr);
        ASSERT_EQ(device_.ResetDevice(w, h), D3D_OK) << d3d9::LastErrorText(dev_);
        const D3DSURFACE_DESC desc = device_.BackBufferDesc();
        ASSERT_EQ(OnResetDevice(dev_, &desc, nullptr), S_OK);
    }
    // As the radius sliders do.
    static void SetRadii(float x, float lum) {
        g_fRadiusX = x;
        g_fRadiusLum = lum;
        SetFilterParameters();
    }
    Frame Render() {
        RenderOneFrame(dev_);
        return {ReadSurface(dev_, g_pRT_FullScreen->GetSurface()),
                ReadSurface(dev_, g_pRT_GaussX->GetSurface()), ReadSurface(dev_, g_pRT_Blur->GetSurface()),
                ReadBackBuffer(device_.device)};
    }
    std::string Name(const char* what, const Image& back, float rx) const {
        return std::string("frame_") + DeviceTypeName(GetParam()) + "_" + std::to_string(back.width) + "x" +
               std::to_string(back.height) + "_r" + std::to_string(static_cast<int>(rx * 100)) + "_" + what;
    }

    OffscreenDevice device_;
    IDirect3DDevice9* dev_ = nullptr;
    std::optional<WorkingDirectory> cwd_;
    std::array<float, 3> saved_{};
};

// The final pass as main.fx's TechFinal draws it: scene left of the centre,
// filtered right of it, a light divider on it; alpha 1; into 8 bits.
Image FinalPass(const Image& scene, const Image& filtered, int w, int h) {
    Image out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            Rgba c = u < 0.5f ? SamplePoint(scene, u, v) : SampleLinear(filtered, u, v, Address::Clamp);
            if (std::fabs(u - 0.5f) < kDividerHalfWidth)
                c = {0.9f, 0.9f, 0.9f, 1.0f};
            c[3] = 1.0f;
            out.at(x, y) = To8Bit(c);
        }
    return out;
}

// The thumbnails over the final pass: texture i on x [64 i, 64 i + 64),
// y [H - 64, H), corners without the half-pixel shift, linear, wrapping.
void DrawThumbnails(Image& frame, const std::array<const Image*, 3>& textures) {
    const int top = frame.height - kThumb;
    for (int i = 0; i < 3; ++i)
        for (int y = top; y < frame.height; ++y)
            for (int x = kThumb * i; x < kThumb * (i + 1); ++x) {
                const float u = static_cast<float>(x - kThumb * i) / kThumb;
                const float v = static_cast<float>(y - top) / kThumb;
                Rgba c = SampleLinear(*textures[i], u, v, Address::Wrap);
                c[3] = 1.0f;
                frame.at(x, y) = To8Bit(c);
            }
}

bool InTextArea(int x, int y) {
    return x < 256 && y < 60;
}
// A point sample that falls on a texel boundary may take either texel.
bool PointSampleOnEdge(int x, int y, int w, int h) {
    auto onEdge = [](float p) {
        const float f = p - std::floor(p);
        return f < 0.01f || f > 0.99f;
    };
    return (x + 0.5f) / w < 0.5f && (onEdge((x + 0.5f) * 512 / w) || onEdge((y + 0.5f) * 512 / h));
}
// One pixel either side of the divider's edges may fall either way.
bool NearDividerEdge(int x, int w) {
    const float u = (x + 0.5f) / w;
    return std::fabs(std::fabs(u - 0.5f) - kDividerHalfWidth) < 1.0f / w;
}

// Mean absolute luminance step between horizontal neighbours.
double Roughness(const Image& img) {
    double sum = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 1; x < img.width; ++x)
            sum += std::fabs(Luminance(img.at(x, y)) - Luminance(img.at(x - 1, y)));
    return sum / (img.height * (img.width - 1));
}

int Outliers(int pixels) {
    return static_cast<int>(pixels * kOutlierShare);
}

TEST_P(ProgramFrame, EachPassIsTheBilateralFilterOfItsInputAndTheRightHalfShowsIt) {
    const struct { float radiusX, radiusLum; } radii[] = {{2.0f, 0.2f}, {5.0f, 1.0f}, {0.01f, 0.01f}};
    std::vector<double> roughness; // of the filtered target, for the radii at 512 x 512
    for (const auto size : {std::array<UINT, 2>{512, 512}, std::array<UINT, 2>{1024, 768}}) {
        if (size[0] != 512)
            ResizeTo(size[0], size[1]);
        for (const auto& r : radii) {
            if (size[0] != 512 && r.radiusX != 2.0f)
                continue; // after the resize the default radii are enough
            SetRadii(r.radiusX, r.radiusLum);
            const Frame f = Render();
            const FilterValues values = ValuesFor(r.radiusX, r.radiusLum);
            // Both passes on the CPU from the scene target; each target against them.
            const Image gaussX = BilateralPass(f.scene, values, true);
            const Image blur = BilateralPass(gaussX, values, false);
            const int n = 512 * 512;
            EXPECT_TRUE(CompareImages(f.gaussX, gaussX, ImagePolicy::Rgb(kTargetTolerance, Outliers(n)),
                                      Name("gaussx", f.back, r.radiusX)));
            EXPECT_TRUE(CompareImages(f.blur, blur, ImagePolicy::Rgb(kTargetTolerance, Outliers(n)),
                                      Name("blur", f.back, r.radiusX)));

            // The whole back buffer but the text, the thumbnails and the divider's edges.
            const int w = f.back.width, h = f.back.height;
            const Image want = FinalPass(f.scene, blur, w, h);
            auto compared = [&](int x, int y) {
                return !InTextArea(x, y) && !(y >= h - kThumb && x < 3 * kThumb) && !NearDividerEdge(x, w) &&
                       !PointSampleOnEdge(x, y, w, h);
            };
            ImagePolicy screen = ImagePolicy::Rgb(kScreenTolerance, Outliers(w * h));
            screen.selects = compared;
            EXPECT_TRUE(CompareImages(f.back, want, screen, Name("screen", f.back, r.radiusX)));
            if (w == 512)
                roughness.push_back(Roughness(f.blur));
            if (r.radiusX == 0.01f) { // every spatial weight 0: the filter changes nothing
                EXPECT_TRUE(CompareImages(f.blur, f.scene, ImagePolicy::Rgb(0.0f),
                                          Name("identity", f.back, r.radiusX)));
            }
            if (r.radiusX == 2.0f && w == 1024 && GetParam() == D3DDEVTYPE_HAL)
                SaveTestImage(f.back, Name("look", f.back, r.radiusX) + ".png");
        }
    }
    // Larger radii smooth more: (2, 0.2) less than (5, 1), both more than none.
    ASSERT_EQ(roughness.size(), 3u);
    EXPECT_LT(roughness[0], 0.9 * roughness[2]);
    EXPECT_LT(roughness[1], 0.9 * roughness[0]);
}

TEST_P(ProgramFrame, ThumbnailsAlongTheBottomEdgeFollowTheBackBuffer) {
    for (const auto size : {std::array<UINT, 2>{512, 512}, std::array<UINT, 2>{1024, 768}}) {
        if (size[0] != 512)
            ResizeTo(size[0], size[1]);
        SetRadii(2.0f, 0.2f);
        const Frame f = Render();
        const int w = f.back.width, h = f.back.height;
        ASSERT_EQ(w, static_cast<int>(size[0]));
        ASSERT_EQ(h, static_cast<int>(size[1]));
        // The rows and columns around the thumbnails show the final pass, the
        // thumbnails the three targets: scene, horizontal pass, vertical pass.
        Image want = FinalPass(f.scene, f.blur, w, h);
        DrawThumbnails(want, {&f.scene, &f.gaussX, &f.blur});
        auto around = [&](int x, int y) {
            return y >= h - kThumb - 8 && x < 3 * kThumb + 8 && !PointSampleOnEdge(x, y, w, h);
        };
        ImagePolicy thumbnails =
            ImagePolicy::Rgb(kScreenTolerance, Outliers((3 * kThumb + 8) * (kThumb + 8)));
        thumbnails.selects = around;
        EXPECT_TRUE(CompareImages(f.back, want, thumbnails, Name("thumbnails", f.back, 2.0f)));
        // The three differ from each other where they sit, so a swap would show.
        int differing = 0;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                differing += std::fabs(f.scene.at(x, y)[1] - f.blur.at(x, y)[1]) > kScreenTolerance ? 1 : 0;
        EXPECT_GT(differing, 512 * 512 / 20)
            << "scene and filtered image are too alike for the thumbnail check";
    }
}

TEST_P(ProgramFrame, WhileTheSettingsDialogIsActiveOnlyItIsDrawnAndTheObjectStillTurns) {
    SetRadii(2.0f, 0.2f);
    const Frame normal = Render();
    // A marker in the scene target: no stage of the frame may touch it now.
    ASSERT_EQ(dev_->ColorFill(g_pRT_FullScreen->GetSurface(), nullptr, 0xFF204060), D3D_OK);
    g_SettingsDlg.SetActive(true);
    g_fAngle = 1.0f;
    RenderOneFrame(dev_, 0.25f);
    g_SettingsDlg.SetActive(false);
    EXPECT_EQ(g_fAngle, 1.5f);
    const Image scene = ReadSurface(dev_, g_pRT_FullScreen->GetSurface());
    const Image marker(512, 512, {0x20 / 255.0f, 0x40 / 255.0f, 0x60 / 255.0f, 1.0f});
    EXPECT_TRUE(
        CompareImages(scene, marker, ImagePolicy::Rgb(2.0f / 1024), Name("dialog_scene", normal.back, 2.0f)));
    const Image dialog = ReadBackBuffer(device_.device);
    int same = 0;
    for (size_t i = 0; i < dialog.texels.size(); ++i)
        same += dialog.texels[i] == normal.back.texels[i] ? 1 : 0;
    EXPECT_LT(same, static_cast<int>(dialog.texels.size() / 2)) << "the back buffer still shows the scene";
}

INSTANTIATE_TEST_SUITE_P(Devices, ProgramFrame, testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF),
                         DeviceTypeParamName);

} // namespace
