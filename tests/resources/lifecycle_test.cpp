// The device callbacks on a real offscreen device: the sequence created,
// reset, (lost, reset) x 3 with real device resets to other sizes, lost,
// destroyed, with every pointer null where it should be; lost and destroyed
// twice in a row; the filter parameters of the sliders in the effect after
// every reset, also for an effect made again after the sliders moved; and a
// failure at each creation step (a broken media file found first by the media
// search), after which everything made so far is still releasable and the
// device's references come back.
#include "resources/lifecycle.h"

#include "filter/program_frame.h"
#include "support/trace_lines.h"
#include "ui/panels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace {

using namespace filtertest;
using testsupport::CountTraceLines;
using testsupport::TraceLinesOf;

constexpr const char* kFile = "resources/lifecycle.cpp";

class Lifecycle : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(device_.OpenDevice(DeviceOptions::LikeTheFramework(GetParam(), 512, 512, L"filter test")),
                  D3D_OK);
        dev_ = device_.device;
        baseline_ = CountOf(dev_);
    }
    void TearDown() override {
        if (dev_) {
            LoseAndDestroy();
            EXPECT_EQ(CountOf(dev_), baseline_) << "the program still holds the device";
        }
    }
    D3DSURFACE_DESC Desc() const { return device_.BackBufferDesc(); }
    HRESULT Created() const {
        const D3DSURFACE_DESC desc = Desc();
        return OnCreateDevice(dev_, &desc, nullptr);
    }
    HRESULT Reset() const {
        const D3DSURFACE_DESC desc = Desc();
        return OnResetDevice(dev_, &desc, nullptr);
    }

    void ExpectTargets512() const {
        for (CRenderTarget* rt : {g_pRT_FullScreen, g_pRT_GaussX, g_pRT_Blur}) {
            ASSERT_NE(rt, nullptr);
            ASSERT_NE(rt->GetTexture(), nullptr);
            D3DSURFACE_DESC d{};
            rt->GetTexture()->GetLevelDesc(0, &d);
            EXPECT_EQ(d.Width, 512u);
            EXPECT_EQ(d.Height, 512u);
            EXPECT_EQ(d.Format, D3DFMT_A16B16G16R16F);
        }
        ASSERT_NE(g_pRT_FullScreen->GetDepthSurface(), nullptr);
        D3DSURFACE_DESC d{};
        g_pRT_FullScreen->GetDepthSurface()->GetDesc(&d);
        EXPECT_EQ(d.Format, D3DFMT_D16);
        EXPECT_EQ(g_pRT_GaussX->GetDepthSurface(), nullptr);
        EXPECT_EQ(g_pRT_Blur->GetDepthSurface(), nullptr);
    }
    // What every reset sets up for a W x H back buffer.
    void ExpectReadyFor(UINT w, UINT h) const {
        EXPECT_EQ(ProgramPointers::Now(),
                  (ProgramPointers{true, true, true, true, true, true, true, true, true}));
        ExpectTargets512();
        EXPECT_EQ(g_Viewport.X, 0u);
        EXPECT_EQ(g_Viewport.Y, 0u);
        EXPECT_EQ(g_Viewport.Width, w);
        EXPECT_EQ(g_Viewport.Height, h);
        EXPECT_EQ(g_Vertex[1].p.x, w - 0.5f);
        EXPECT_EQ(g_Vertex[1].p.y, h - 0.5f);
        for (D3DXHANDLE handle :
             {g_hWorld, g_hWorldViewProjection, g_hMeshTexture, g_hTechScene, g_hTechFinal})
            EXPECT_NE(handle, nullptr);
        IDirect3DBaseTexture9* bound = nullptr;
        EXPECT_EQ(g_pEffect->GetTexture("RenderTargetTexture", &bound), S_OK);
        EXPECT_EQ(bound, g_pRT_FullScreen->GetTexture());
        SAFE_RELEASE(bound);
        DWORD z = 0, cull = 0;
        dev_->GetRenderState(D3DRS_ZENABLE, &z);
        dev_->GetRenderState(D3DRS_CULLMODE, &cull);
        EXPECT_EQ(z, static_cast<DWORD>(D3DZB_TRUE));
        EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
        // Aspect ratio 1 whatever the back buffer: x and y scale alike.
        const D3DXMATRIX& proj = *g_Camera.GetProjMatrix();
        EXPECT_FLOAT_EQ(proj._11, proj._22);
        EXPECT_FLOAT_EQ(proj._22, 1.0f / std::tan(0.87266463f / 2));
    }

    OffscreenDevice device_;
    IDirect3DDevice9* dev_ = nullptr;
    ULONG baseline_ = 0;
};

const ProgramPointers kNone{};
const ProgramPointers kCreated{true, true, true, true, true, true, false, false, false};

TEST_P(Lifecycle, CreatedResetLostResetThriceLostDestroyed) {
    WorkingDirectory cwd(SourceDir());
    testing::internal::CaptureStderr();
    ASSERT_EQ(Created(), S_OK);
    EXPECT_EQ(ProgramPointers::Now(), kCreated);
    ASSERT_EQ(Reset(), S_OK);
    ExpectReadyFor(512, 512);

    const UINT sizes[][2] = {{800, 600}, {1024, 768}, {512, 512}};
    for (const auto& size : sizes) {
        OnLostDevice(nullptr);
        EXPECT_EQ(ProgramPointers::Now(), kCreated) << "targets are released at loss, the rest stays";
        // The device only resets when no default-pool object is left.
        ASSERT_EQ(device_.ResetDevice(size[0], size[1]), D3D_OK) << d3d9::LastErrorText(dev_);
        ASSERT_EQ(Reset(), S_OK);
        ExpectReadyFor(size[0], size[1]);
    }

    OnLostDevice(nullptr);
    EXPECT_EQ(ProgramPointers::Now(), kCreated);
    OnDestroyDevice(nullptr);
    EXPECT_EQ(ProgramPointers::Now(), kNone);
    EXPECT_EQ(CountOf(dev_), baseline_);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(TraceLinesOf(err, kFile).size(), 0u) << err;
}

TEST_P(Lifecycle, LostAndDestroyedTwiceInARowReleaseNothingMoreAndReportNothing) {
    WorkingDirectory cwd(SourceDir());
    ASSERT_EQ(CreateAndReset(dev_, Desc()), S_OK);
    testing::internal::CaptureStderr();
    OnLostDevice(nullptr);
    OnLostDevice(nullptr);
    EXPECT_EQ(ProgramPointers::Now(), kCreated);
    // A reset after the second loss still works.
    ASSERT_EQ(device_.ResetDevice(640, 480), D3D_OK) << d3d9::LastErrorText(dev_);
    ASSERT_EQ(Reset(), S_OK);
    OnLostDevice(nullptr);
    OnDestroyDevice(nullptr);
    OnDestroyDevice(nullptr);
    OnLostDevice(nullptr);
    EXPECT_EQ(ProgramPointers::Now(), kNone);
    EXPECT_EQ(CountOf(dev_), baseline_);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// What the effect must hold for a pair of slider positions (in hundredths).
struct SliderFilter {
    const char* when;
    int sliderX, sliderLum;
    float weight[4];
    float coeffL;
};

void ExpectEffectHolds(const SliderFilter& want) {
    ASSERT_NE(g_pEffect, nullptr) << want.when;
    D3DXVECTOR4 v{};
    EXPECT_EQ(g_pEffect->GetVector("weight", &v), S_OK) << want.when;
    const float got[4] = {v.x, v.y, v.z, v.w};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(got[i], want.weight[i]) << want.when << ": \"weight\" component " << i;
    for (const char* bias : {"hBias", "vBias"}) {
        v = {};
        EXPECT_EQ(g_pEffect->GetVector(bias, &v), S_OK) << want.when;
        const float offsets[4] = {v.x, v.y, v.z, v.w};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(offsets[i], (2 * i + 1.5f) / 512)
                << want.when << ": \"" << bias << "\" component " << i;
    }
    float coeff = 0.0f;
    EXPECT_EQ(g_pEffect->GetFloat("coeff_l", &coeff), S_OK) << want.when;
    EXPECT_FLOAT_EQ(coeff, want.coeffL) << want.when << ": \"coeff_l\"";
}

// Moves a radius slider as a drag does: new value, then the panel's event.
void MoveSlider(int id, int value) {
    CDXUTSlider* slider = g_SampleUI.GetSlider(id);
    slider->SetValue(value);
    OnGUIEvent(EVENT_SLIDER_VALUE_CHANGED, id, slider, nullptr);
}

// The effect's filter parameters start unset (zero weights: no filtering), so
// only the reset can give a new effect the sliders' values: first those the
// panel starts with, then, after a device change (the effect made again), the
// ones the sliders were moved to before it.
TEST_P(Lifecycle, EveryResetGivesTheEffectTheFilterParametersOfTheSliders) {
    const SliderFilter states[] = {
        {"created and reset, no slider touched",
         200,
         20,
         {1.5096792f, 0.43253034f, 0.045588363f, 0.0017676526f},
         -12.5f},
        {"sliders moved, then the device objects made again",
         500,
         1,
         {1.9119949f, 1.5654091f, 1.0921488f, 0.64930493f},
         -5000.0f},
    };
    CDXUTSlider* sliderX = g_SampleUI.GetSlider(IDC_RADIUS_X);
    CDXUTSlider* sliderLum = g_SampleUI.GetSlider(IDC_RADIUS_LUM);
    ASSERT_NE(sliderX, nullptr);
    ASSERT_NE(sliderLum, nullptr);
    ASSERT_EQ(sliderX->GetValue(), states[0].sliderX) << "the panel does not start at the start radius";
    ASSERT_EQ(sliderLum->GetValue(), states[0].sliderLum) << "the panel does not start at the start radius";
    struct PutSlidersBack {
        ~PutSlidersBack() {
            MoveSlider(IDC_RADIUS_X, 200);
            MoveSlider(IDC_RADIUS_LUM, 20);
        }
    } putBack;

    WorkingDirectory cwd(SourceDir());
    for (const SliderFilter& s : states) {
        if (sliderX->GetValue() != s.sliderX || sliderLum->GetValue() != s.sliderLum) {
            MoveSlider(IDC_RADIUS_X, s.sliderX);
            MoveSlider(IDC_RADIUS_LUM, s.sliderLum);
            LoseAndDestroy();
        }
        ASSERT_EQ(Created(), S_OK) << s.when;
        ASSERT_EQ(Reset(), S_OK) << s.when;
        ExpectEffectHolds(s);
    }
}

TEST_P(Lifecycle, AFailureAtEachCreationStepLeavesWhatWasMadeAndAllOfItReleasable) {
    const struct {
        const char* file;
        const char* text;
        ProgramPointers made;
    } cases[] = {
        {"vesel.x",
         "LoadMesh( pd3dDevice, TEXT(\"vesel.x\"), &g_pObjMesh )",
         {true, false, false, false, false, false, false, false, false}},
        {"room.x",
         "LoadMesh( pd3dDevice, TEXT(\"room.x\"), &g_pMapMesh )",
         {true, false, true, false, false, false, false, false, false}},
        {"vesel.bmp",
         "D3DXCreateTextureFromFile( pd3dDevice, str, &g_pObjMeshTexture)",
         {true, false, true, true, false, false, false, false, false}},
        {"room.bmp",
         "D3DXCreateTextureFromFile( pd3dDevice, str, &g_pMapMeshTexture)",
         {true, false, true, true, true, false, false, false, false}},
        {"main.fx",
         "D3DXCreateEffectFromFile( pd3dDevice, str, NULL, NULL, dwShaderFlags, NULL, &g_pEffect, NULL )",
         {true, false, true, true, true, true, false, false, false}},
    };
    for (const auto& c : cases) {
        MediaCopy media;
        media.Replace(c.file, "this is not what the file should hold\n");
        WorkingDirectory cwd(media.dir());
        testing::internal::CaptureStderr();
        const HRESULT hr = Created();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(FAILED(hr)) << c.file;
        EXPECT_EQ(CountTraceLines(err, kFile, c.text, "*"), 1) << c.file << ":\n" << err;
        EXPECT_EQ(TraceLinesOf(err, kFile).size(), 1u) << c.file << ":\n" << err;
        EXPECT_EQ(ProgramPointers::Now(), c.made) << c.file;
        testing::internal::CaptureStderr();
        OnDestroyDevice(nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.file;
        EXPECT_EQ(ProgramPointers::Now(), kNone) << c.file;
        EXPECT_EQ(CountOf(dev_), baseline_) << c.file << ": released too little or too much";
    }
}

TEST_P(Lifecycle, AnEffectWithoutRenderTargetTextureFailsTheResetAndIsReleasable) {
    MediaCopy media;
    const std::string fx =
        std::regex_replace(media.Read("main.fx"), std::regex("RenderTargetTexture"), "SceneImage");
    media.Replace("main.fx", fx);
    WorkingDirectory cwd(media.dir());
    ASSERT_EQ(Created(), S_OK);
    testing::internal::CaptureStderr();
    const HRESULT hr = Reset();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(CountTraceLines(
                  err, kFile,
                  "g_pEffect->SetTexture(\"RenderTargetTexture\", g_pRT_FullScreen->GetTexture())", "*"),
              1)
        << err;
    // The targets were made before the failing step and are kept.
    EXPECT_EQ(ProgramPointers::Now(),
              (ProgramPointers{true, true, true, true, true, true, true, true, true}));
    LoseAndDestroy();
    EXPECT_EQ(ProgramPointers::Now(), kNone);
    EXPECT_EQ(CountOf(dev_), baseline_);
}

INSTANTIATE_TEST_SUITE_P(Devices, Lifecycle, testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF),
                         DeviceTypeParamName);

} // namespace
