// The device requirements: which capabilities are acceptable, the fallback to
// software vertex processing, and the reference-device warning at the very
// first device only (its answers, the stored "don't show again", message boxes
// off).
#include "resources/device_requirements.h"

#include "app/globals.h"

#include "platform/os/env_guard.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

// The one global the requirements use; the others belong to app/globals.cpp,
// tested on its own.
bool g_bFirstTime = true;

namespace {

// Searched for byte for byte, line breaks included, in what a call wrote to standard error. Text
// that follows the question does not fail a test.
constexpr const char* kWarningText =
    "Switching to the Direct3D reference rasterizer, a software device\n"
    "that implements the entire Direct3D feature set, but runs very slowly.\n"
    "Do you wish to continue?";

// Members are destroyed in reverse order, so env_ goes before config_, the folder its
// XDG_CONFIG_HOME names.
class DeviceRequirements : public testing::Test {
  protected:
    void SetUp() override {
        // A "don't show again" stored by one test lands in that test's own folder, so it cannot
        // silence the warning another test waits for.
        env_.Set("XDG_CONFIG_HOME", config_.path());
        // The default answer; a test that needs another sets it after SetUp and before its call to
        // Modify.
        env_.Set("BF_MSGBOX_ANSWER", "yes");
        DXUTShutdown();
        // The first argument turns command-line parsing off, so the test runner's own arguments
        // play no part. A failed assertion here ends SetUp, and the test body is not run.
        ASSERT_EQ(DXUTInit(false, true, true, true), S_OK);
        ASSERT_NE(DXUTGetD3DObject(), nullptr);
        // The flag is a plain global that ModifyDeviceSettings clears, so without this only the
        // first test of the process could see the warning.
        g_bFirstTime = true;
    }
    void TearDown() override { DXUTShutdown(); }

    // The caps name a HAL device even in the tests of the reference device: what brings the
    // warning there is the DeviceType of the settings.
    static D3DCAPS9 Caps(DWORD ps, DWORD vs, bool hwTnL) {
        D3DCAPS9 caps{};
        caps.AdapterOrdinal = 0;
        caps.DeviceType = D3DDEVTYPE_HAL;
        caps.PixelShaderVersion = ps;
        caps.VertexShaderVersion = vs;
        caps.DevCaps = hwTnL ? D3DDEVCAPS_HWTRANSFORMANDLIGHT : 0;
        return caps;
    }
    static DXUTDeviceSettings Settings(D3DDEVTYPE type, DWORD flags) {
        DXUTDeviceSettings s{};
        s.DeviceType = type;
        s.BehaviorFlags = flags;
        return s;
    }
    // ModifyDeviceSettings with what it wrote to standard error.
    static bool Modify(DXUTDeviceSettings* s, const D3DCAPS9& caps, std::string* err) {
        // Each call captures its own output and overwrites *err, so an empty string after a second
        // call speaks for that call alone.
        testing::internal::CaptureStderr();
        const bool result = ModifyDeviceSettings(s, &caps, nullptr);
        *err = testing::internal::GetCapturedStderr();
        return result;
    }

    testsupport::TempFolder config_;
    os_test::EnvGuard env_;
};

TEST_F(DeviceRequirements, PixelShader20AndBlendingOnTheBackBufferFormat) {
    const struct {
        DWORD ps;
        D3DFORMAT adapter;
        D3DFORMAT backBuffer;
        bool acceptable;
    } cases[] = {
        {D3DPS_VERSION(1, 4), D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false},
        {D3DPS_VERSION(2, 0), D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true},
        {D3DPS_VERSION(2, 0), D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true},
        {D3DPS_VERSION(3, 0), D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true},
        // The blending query fails: not acceptable whatever the shader version.
        {D3DPS_VERSION(3, 0), D3DFMT_X8R8G8B8, D3DFMT_D16, false},
        {D3DPS_VERSION(3, 0), D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, false},
    };
    for (const auto& c : cases) {
        // Vertex shader 2.0 and hardware transform stay fixed, leaving the pixel shader version
        // and the two formats to decide each row.
        D3DCAPS9 caps = Caps(c.ps, D3DVS_VERSION(2, 0), true);
        EXPECT_EQ(IsDeviceAcceptable(&caps, c.adapter, c.backBuffer, true, nullptr), c.acceptable)
            << std::hex << c.ps << " " << c.adapter << " " << c.backBuffer;
    }
}

TEST_F(DeviceRequirements, SoftwareVertexProcessingWithoutAdequateVertexHardware) {
    const DWORD pureHw = D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING;
    // The fallback replaces the flags as a whole instead of adding a bit: in the last row 0x52
    // (pure 0x10, hardware 0x40, FPU preserve 0x2) becomes 0x20. A pure device cannot be combined
    // with software vertex processing, so a leftover bit would matter.
    const struct {
        DWORD vs;
        bool hwTnL;
        DWORD flagsIn;
        DWORD flagsOut;
    } cases[] = {
        {D3DVS_VERSION(2, 0), true, pureHw, pureHw},
        {D3DVS_VERSION(3, 0), true, D3DCREATE_MIXED_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING},
        {D3DVS_VERSION(1, 1), true, pureHw, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
        {D3DVS_VERSION(3, 0), false, pureHw | D3DCREATE_FPU_PRESERVE, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
    };
    for (const auto& c : cases) {
        DXUTDeviceSettings s = Settings(D3DDEVTYPE_HAL, c.flagsIn);
        std::string err;
        // Falling back still returns true: the device is changed, not refused.
        EXPECT_TRUE(Modify(&s, Caps(D3DPS_VERSION(2, 0), c.vs, c.hwTnL), &err));
        EXPECT_EQ(s.BehaviorFlags, c.flagsOut) << std::hex << c.vs;
    }
}

TEST_F(DeviceRequirements, FirstCallClearsTheFlagAndAHardwareDeviceBringsNoWarning) {
    DXUTDeviceSettings s = Settings(D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    std::string err;
    EXPECT_TRUE(Modify(&s, Caps(D3DPS_VERSION(2, 0), D3DVS_VERSION(2, 0), true), &err));
    EXPECT_FALSE(g_bFirstTime);
    EXPECT_EQ(err, "");
    // A later switch to the reference device: no warning either.
    s.DeviceType = D3DDEVTYPE_REF;
    // The answer is "yes" here, so the exit code would stay 0 even if the warning came up; the
    // empty output is what proves it did not.
    EXPECT_TRUE(Modify(&s, Caps(D3DPS_VERSION(2, 0), D3DVS_VERSION(2, 0), true), &err));
    EXPECT_EQ(err, "");
    EXPECT_EQ(DXUTGetExitCode(), 0);
}

TEST_F(DeviceRequirements, FirstReferenceDeviceShowsTheWarningOnce) {
    // The window gives the message its title, which the check below expects at the very start of
    // the output.
    ASSERT_EQ(DXUTCreateWindow(L"Bilateral Filter"), S_OK);
    DXUTDeviceSettings s = Settings(D3DDEVTYPE_REF, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    std::string err;
    EXPECT_TRUE(Modify(&s, Caps(D3DPS_VERSION(2, 0), D3DVS_VERSION(2, 0), true), &err));
    EXPECT_EQ(err.find(std::string("Bilateral Filter: ") + kWarningText), 0u) << err;
    EXPECT_EQ(DXUTGetExitCode(), 0); // Yes goes on
    // g_bFirstTime is not set back here, so the same settings now pass in silence.
    EXPECT_TRUE(Modify(&s, Caps(D3DPS_VERSION(2, 0), D3DVS_VERSION(2, 0), true), &err));
    EXPECT_EQ(err, "");
}

TEST_F(DeviceRequirements, AnsweringNoEndsWithCode1) {
    env_.Set("BF_MSGBOX_ANSWER", "no");
    DXUTDeviceSettings s = Settings(D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    std::string err;
    // The refusal does not show in the return value, which stays true; it shows in the exit code.
    EXPECT_TRUE(Modify(&s, Caps(D3DPS_VERSION(2, 0), D3DVS_VERSION(2, 0), true), &err));
    // No window has been made in this test, so the text is looked for anywhere, not behind a
    // title.
    EXPECT_NE(err.find(kWarningText), std::string::npos) << err;
    EXPECT_EQ(DXUTGetExitCode(), 1);
    // The run is over: no window, no device any more.
    EXPECT_EQ(DXUTCreateWindow(L"Bilateral Filter"), S_FALSE);
    EXPECT_EQ(DXUTGetHWND(), nullptr);
}

TEST_F(DeviceRequirements, DontShowAgainIsStoredAndHonoured) {
    // "cancel" stands for the "don't show again" answer: the run goes on with exit code 0 and the
    // choice is stored.
    env_.Set("BF_MSGBOX_ANSWER", "cancel");
    DXUTDeviceSettings s = Settings(D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    std::string err;
    Modify(&s, Caps(D3DPS_VERSION(2, 0), D3DVS_VERSION(2, 0), true), &err);
    EXPECT_NE(err.find(kWarningText), std::string::npos) << err;
    EXPECT_EQ(DXUTGetExitCode(), 0);
    DWORD value = 0;
    ASSERT_TRUE(
        os::ReadSettingDword(L"Software\\Microsoft\\DirectX 9.0 SDK", L"Skip Warning On REF", &value));
    EXPECT_EQ(value, 1u);
    // The next run's first device: no warning.
    g_bFirstTime = true;
    // With "no" waiting, a warning shown by mistake would be caught twice: by its text and by exit
    // code 1.
    env_.Set("BF_MSGBOX_ANSWER", "no");
    Modify(&s, Caps(D3DPS_VERSION(2, 0), D3DVS_VERSION(2, 0), true), &err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(DXUTGetExitCode(), 0);
}

TEST_F(DeviceRequirements, NoWarningWithMessageBoxesOff) {
    // Comes after SetUp, whose DXUTInit call turns message boxes on.
    DXUTSetShowMsgBoxOnError(false);
    env_.Set("BF_MSGBOX_ANSWER", "no");
    DXUTDeviceSettings s = Settings(D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    std::string err;
    EXPECT_TRUE(Modify(&s, Caps(D3DPS_VERSION(2, 0), D3DVS_VERSION(2, 0), true), &err));
    EXPECT_EQ(err, "");
    EXPECT_EQ(DXUTGetExitCode(), 0);
    // The flag is cleared even when the warning is suppressed, so turning message boxes on later
    // does not bring it back.
    EXPECT_FALSE(g_bFirstTime);
}

} // namespace
