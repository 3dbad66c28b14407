// Runs of the framework with a real device (OpenGL through SDL's offscreen
// driver): the callback order, resize resets, the failure handling of the
// device callbacks with their exit codes and messages, and the
// reference-count check.
#include "framework_fixture.h"

#include <gtest/gtest.h>

namespace {

using dxut_test::FrameworkTest;
using dxut_test::Rec;
using Events = std::vector<std::string>;

// Runs the framework from Start through DXUTMainLoop and checks the order of the device callbacks,
// the exit code and the text on standard error. A test sets its arguments and the recorder's
// failure switches first, then starts, then lets the loop run; a capture has to begin before the
// step whose message is wanted. Changes during a run come from the onFrame hook, which acts at a
// given frame number. The failure tests still enter the main loop after a failed Start, and the
// exit code is read after it.
class DxutLifecycle : public FrameworkTest {};

// Keeps the many checks on captured text short. The result is an offset, which lets a test compare
// the order of two messages.
size_t Find(const std::string& text, const std::string& what) {
    return text.find(what);
}

TEST_F(DxutLifecycle, StartRunAndEnd) {
    Args({"-quitafterframe:2"});
    ASSERT_EQ(Start(320, 240), S_OK);
    EXPECT_EQ(Rec().events, (Events{"created", "reset"}));
    // Every device type x X8R8G8B8 display x {A8R8G8B8, X8R8G8B8} back buffer x
    // {windowed, full screen} that the device supports was offered once.
    EXPECT_EQ(Rec().acceptableCalls, 4 * (RefOffered() ? 2 : 1));
    EXPECT_EQ(Rec().modifyCalls, 1);
    const D3DSURFACE_DESC* bb = DXUTGetBackBufferSurfaceDesc();
    EXPECT_EQ(bb->Width, 320u);
    EXPECT_EQ(bb->Height, 240u);
    RECT rc = DXUTGetWindowClientRect();
    EXPECT_EQ(rc.right, 320);
    EXPECT_EQ(rc.bottom, 240);
    EXPECT_TRUE(DXUTIsWindowed());
    EXPECT_STREQ(DXUTGetWindowTitle(), L"Framework Test");
    EXPECT_EQ(DXUTGetDeviceSettings().DeviceType, D3DDEVTYPE_HAL);

    EXPECT_EQ(DXUTMainLoop(), S_OK);
    // More than 2 frames presented: the third ends the run at once.
    EXPECT_EQ(Rec().frameRenders, 3);
    // The limit is passed and not just reached: with 2, frames 1 and 2 go by and the third ends
    // the run, so moves and renders both come to 3.
    EXPECT_EQ(Rec().frameMoves, 3);
    EXPECT_EQ(Rec().events, (Events{"created", "reset", "lost", "destroyed"}));
    EXPECT_EQ(DXUTGetExitCode(), 0);
    EXPECT_EQ(DXUTGetD3DDevice(), nullptr);
    EXPECT_EQ(DXUTGetHWND(), nullptr);
}

// Needs DXUTInit alone, since the arguments are read and reported there.
TEST_F(DxutLifecycle, UnrecognisedArgumentsAreReported) {
    Args({"-widthx", "-width", "-WIDTH:200", "plain"});
    BeginCapture();
    ASSERT_EQ(DXUTInit(true, true, true, true), S_OK);
    const std::string err = EndCapture();
    EXPECT_NE(Find(err, "Unrecognized flag: -widthx\n"), std::string::npos) << err;
    EXPECT_NE(Find(err, "Unrecognized flag: -width\n"), std::string::npos) << err;
    EXPECT_NE(Find(err, "Unrecognized flag: plain\n"), std::string::npos) << err;
    // The search is case-sensitive, so it misses the lower-case arguments reported above and would
    // find only the accepted "-WIDTH:200".
    EXPECT_EQ(Find(err, "WIDTH"), std::string::npos) << err;
}

TEST_F(DxutLifecycle, CommandLineSizeWinsOverTheSuggestedOne) {
    Args({"-WIDTH:200", "-height:100", "-quitafterframe:0"});
    ASSERT_EQ(Start(512, 512), S_OK);
    EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Width, 200u);
    EXPECT_EQ(DXUTGetBackBufferSurfaceDesc()->Height, 100u);
    DXUTMainLoop();
    // A limit of 0 still gives one frame, the first count that is more than 0.
    EXPECT_EQ(Rec().frameRenders, 1);
}

TEST_F(DxutLifecycle, ResizeResetsTheDevice) {
    Args({"-quitafterframe:4"});
    // The hook is a plain function pointer, so the lambda can capture nothing and reaches the
    // window through the framework.
    Rec().onFrame = [](int frame) {
        if (frame == 2)
            os::SetClientSize(DXUTGetHWND(), 200, 150);
    };
    ASSERT_EQ(Start(320, 240), S_OK);
    DXUTMainLoop();
    // The resize shows as the middle "lost", "reset" pair. There is no second "created", so the
    // device is kept; the last two entries are the end of the run.
    EXPECT_EQ(Rec().events, (Events{"created", "reset", "lost", "reset", "lost", "destroyed"}));
    ASSERT_EQ(Rec().resets.size(), 2u);
    EXPECT_EQ(Rec().resets[1].Width, 200u);
    EXPECT_EQ(Rec().resets[1].Height, 150u);
    EXPECT_EQ(Rec().modifyCalls, 2); // before the creation and before the change
    EXPECT_EQ(DXUTGetExitCode(), 0);
}

TEST_F(DxutLifecycle, NoAcceptableDeviceEndsWithCode3) {
    Rec().acceptNothing = true;
    BeginCapture();
    EXPECT_EQ(Start(), DXUTERR_NOCOMPATIBLEDEVICES);
    EXPECT_EQ(DXUTMainLoop(), E_FAIL);
    const std::string err = EndCapture();
    EXPECT_EQ(DXUTGetExitCode(), 3);
    // The search fails before a device exists, so not one device callback may run.
    EXPECT_TRUE(Rec().events.empty());
    EXPECT_NE(Find(err, "Framework Test: Could not find any compatible Direct3D devices.\n"),
              std::string::npos)
        << err;
}

TEST_F(DxutLifecycle, DeviceCreationFailureEndsWithCode6) {
    // The settings as the modify callback leaves them are the ones used.
    Rec().forceBackBufferFormat = D3DFMT_A16B16G16R16F;
    BeginCapture();
    EXPECT_EQ(Start(), DXUTERR_CREATINGDEVICE);
    EXPECT_EQ(DXUTMainLoop(), E_FAIL);
    const std::string err = EndCapture();
    EXPECT_EQ(DXUTGetExitCode(), 6);
    // Unlike the test above, a device setting was found here and creating it failed. The created
    // callback has still not been reached.
    EXPECT_TRUE(Rec().events.empty());
    EXPECT_NE(Find(err, "): CreateDevice hr="), std::string::npos) << err;
    EXPECT_NE(Find(err, "Framework Test: Failed creating the Direct3D device.\n"), std::string::npos) << err;
}

// A failure in the created callback counts as "nothing was created": the program gets neither
// "lost" nor "destroyed" and has to clean up in that callback itself.
TEST_F(DxutLifecycle, CreatedCallbackFailureEndsWithCode8WithoutLostOrDestroyed) {
    Rec().failCreate = E_OUTOFMEMORY;
    BeginCapture();
    EXPECT_EQ(Start(), DXUTERR_CREATINGDEVICEOBJECTS);
    DXUTMainLoop();
    const std::string err = EndCapture();
    EXPECT_EQ(DXUTGetExitCode(), 8);
    EXPECT_EQ(Rec().events, (Events{"created"}));
    EXPECT_EQ(Rec().frameMoves, 0);
    EXPECT_NE(Find(err, "Framework Test: Failed creating Direct3D device objects.\n"), std::string::npos)
        << err;
}

// This one code is not replaced by the general DXUTERR_CREATINGDEVICEOBJECTS, so the user is told
// that a file is missing.
TEST_F(DxutLifecycle, MediaNotFoundIsPassedOnAsCode4) {
    Rec().failCreate = DXUTERR_MEDIANOTFOUND;
    BeginCapture();
    EXPECT_EQ(Start(), DXUTERR_MEDIANOTFOUND);
    DXUTMainLoop();
    const std::string err = EndCapture();
    EXPECT_EQ(DXUTGetExitCode(), 4);
    EXPECT_NE(Find(err, "Could not find required media. Ensure that the DirectX SDK is correctly installed."),
              std::string::npos)
        << err;
}

// The created callback has succeeded by now, so "destroyed" must run to undo it. "lost" must not,
// because the reset it would undo did not succeed.
TEST_F(DxutLifecycle, FirstResetFailureEndsWithCode9AndOnlyTheDestroyedCallback) {
    Rec().failResetAt = 1;
    BeginCapture();
    EXPECT_EQ(Start(), DXUTERR_RESETTINGDEVICEOBJECTS);
    DXUTMainLoop();
    const std::string err = EndCapture();
    EXPECT_EQ(DXUTGetExitCode(), 9);
    EXPECT_EQ(Rec().events, (Events{"created", "reset", "destroyed"}));
    EXPECT_NE(Find(err, "Failed resetting Direct3D device objects."), std::string::npos) << err;
}

TEST_F(DxutLifecycle, HeldReferencesShowMessage5BeforeTheCallbacksMessage) {
    // The held surface keeps the device's reference count above zero when the device is released
    // during the failure handling.
    Rec().leakAtCreate = true;
    Rec().failResetAt = 1;
    BeginCapture();
    EXPECT_EQ(Start(), DXUTERR_RESETTINGDEVICEOBJECTS);
    DXUTMainLoop();
    const std::string err = EndCapture();
    const size_t refs =
        Find(err, "The D3D device has a non-zero reference count, meaning some objects were not released.");
    const size_t reset = Find(err, "Failed resetting Direct3D device objects.");
    ASSERT_NE(refs, std::string::npos) << err;
    ASSERT_NE(reset, std::string::npos) << err;
    // Both messages are wanted, and in this order: the device is cleaned up first, then the failed
    // reset is reported. The exit code stays that of the reset, 9 and not 5.
    EXPECT_LT(refs, reset);
    EXPECT_EQ(DXUTGetExitCode(), 9);
}

TEST_F(DxutLifecycle, HeldReferencesAtTheEndGiveCode5) {
    Args({"-quitafterframe:0"});
    Rec().leakAtCreate = true;
    ASSERT_EQ(Start(), S_OK);
    // Starts after the device is up, so the text holds just what the loop and the clean-up write.
    BeginCapture();
    DXUTMainLoop();
    const std::string err = EndCapture();
    EXPECT_EQ(DXUTGetExitCode(), 5);
    EXPECT_NE(Find(err, "hr=DXUTERR_NONZEROREFCOUNT (0x80040904)"), std::string::npos) << err;
    EXPECT_NE(Find(err, "Framework Test: The D3D device has a non-zero reference count"), std::string::npos)
        << err;
}

// The first reset belongs to the creation and succeeds; the second comes from the resize in frame
// 2 and fails. "lost" and "destroyed" still follow, and the code is 0, unlike the 9 for a first
// reset that fails.
TEST_F(DxutLifecycle, LaterResetFailureClosesTheWindowWithCode0) {
    Args({"-quitafterframe:50"});
    Rec().failResetAt = 2;
    Rec().onFrame = [](int frame) {
        if (frame == 2)
            os::SetClientSize(DXUTGetHWND(), 100, 100);
    };
    ASSERT_EQ(Start(), S_OK);
    BeginCapture();
    DXUTMainLoop();
    const std::string err = EndCapture();
    EXPECT_EQ(Rec().events, (Events{"created", "reset", "lost", "reset", "lost", "destroyed"}));
    // The frame limit is 50, so a count below 10 shows that the failed reset ended the run and not
    // the limit.
    EXPECT_LT(Rec().frameMoves, 10);
    EXPECT_EQ(DXUTGetExitCode(), 0);
    EXPECT_NE(Find(err, "Framework Test: Failed resetting Direct3D device objects.\n"), std::string::npos)
        << err;
}

TEST_F(DxutLifecycle, NoMessageBoxesWithNoErrorMsgBoxes) {
    Args({"-noerrormsgboxes"});
    Rec().failCreate = E_FAIL;
    BeginCapture();
    Start();
    DXUTMainLoop();
    const std::string err = EndCapture();
    EXPECT_EQ(DXUTGetExitCode(), 8);
    // The box text must be gone while the line with the error code remains: the switch silences
    // the boxes, not the log.
    EXPECT_EQ(Find(err, "Failed creating Direct3D device objects."), std::string::npos) << err;
    EXPECT_NE(Find(err, "hr=DXUTERR_CREATINGDEVICEOBJECTS"), std::string::npos) << err;
}

TEST_F(DxutLifecycle, ForceRefRunsOnTheReferenceDeviceOrFindsNothing) {
    Args({"-forceref", "-noerrormsgboxes", "-quitafterframe:1"});
    // Goes through the steps of Start by hand, because RefOffered needs the Direct3D object that
    // DXUTInit makes and has to be asked before the device is created.
    ASSERT_EQ(DXUTInit(true, true, true, true), S_OK);
    const bool refOffered = RefOffered();
    DXUTCreateWindow(L"Framework Test");
    BeginCapture();
    const HRESULT hr = DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 64, 64, dxut_test::RecordIsAcceptable,
                                        dxut_test::RecordModify, nullptr);
    EndCapture();
    if (refOffered) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(DXUTGetDeviceSettings().DeviceType, D3DDEVTYPE_REF);
        // Position 0 means that the text begins with the device type.
        EXPECT_EQ(std::wstring(DXUTGetDeviceStats()).find(L"REF "), 0u);
        EXPECT_EQ(DXUTGetExitCode(), 11);
        DXUTMainLoop();
        // Ending the run normally does not turn the code into 0, so a caller can tell that the run
        // used the reference device.
        EXPECT_EQ(DXUTGetExitCode(), 11);
    } else {
        EXPECT_EQ(hr, DXUTERR_NOCOMPATIBLEDEVICES);
        DXUTMainLoop();
        EXPECT_EQ(DXUTGetExitCode(), 3);
    }
}

TEST_F(DxutLifecycle, ConstantFrameTime) {
    Args({"-constantframetime:0.25", "-quitafterframe:3"});
    ASSERT_EQ(Start(), S_OK);
    DXUTMainLoop();
    // 0.25 has an exact binary form, so sums and steps can be compared for equality. The limit of
    // 3 gives four frames, and the first already stands at 0.25, one step past zero.
    EXPECT_EQ(Rec().times, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    EXPECT_EQ(Rec().elapsed, (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
}

TEST_F(DxutLifecycle, PausedTimeStandsStill) {
    Args({"-constantframetime", "-quitafterframe:3"});
    Rec().onFrame = [](int frame) {
        if (frame == 2)
            DXUTPause(true, false);
    };
    ASSERT_EQ(Start(), S_OK);
    DXUTMainLoop();
    ASSERT_EQ(Rec().times.size(), 4u);
    // The hook runs after the time is stored, so the pause set in frame 2 shows from frame 3 on:
    // frame 2 has 2 * 0.0333, frame 3 the same time and an elapsed time of 0. The step has no
    // exact binary form, hence the tolerant comparison.
    EXPECT_FLOAT_EQ(static_cast<float>(Rec().times[1]), 2 * 0.0333f);
    EXPECT_EQ(Rec().times[2], Rec().times[1]);
    EXPECT_EQ(Rec().elapsed[2], 0.0f);
}

// Time and rendering are counted apart. The time count runs 1, 2, 3, 2, 1, 0, stays at 0 for the
// extra resume and ends at 1, so three pauses need three resumes. The rendering count runs 1, 0,
// 1, 0, stays at 0 and ends at 1, since passing false takes one away even while time is being
// paused.
TEST_F(DxutLifecycle, PauseIsCounted) {
    ASSERT_EQ(DXUTInit(false, true, false, true), S_OK);
    DXUTPause(true, true);
    DXUTPause(true, false);
    EXPECT_TRUE(DXUTIsTimePaused());
    EXPECT_FALSE(DXUTIsRenderingPaused()); // the second call took its pause away again
    DXUTPause(true, true);
    EXPECT_TRUE(DXUTIsRenderingPaused());
    DXUTPause(false, false);
    DXUTPause(false, false);
    EXPECT_TRUE(DXUTIsTimePaused());
    DXUTPause(false, false);
    EXPECT_FALSE(DXUTIsTimePaused());
    DXUTPause(false, false); // never below zero
    DXUTPause(true, true);
    EXPECT_TRUE(DXUTIsTimePaused());
    EXPECT_TRUE(DXUTIsRenderingPaused());
}

// The hook runs in frame move, before the same frame is rendered, so a change takes effect at
// once: frame 2 is already skipped and frame 5 is already drawn. The limit of 1 counts rendered
// frames; if moves counted, the run would have ended at frame 2, before rendering resumed.
TEST_F(DxutLifecycle, RenderingPauseStillMovesFrames) {
    Args({"-quitafterframe:1"});
    Rec().onFrame = [](int frame) {
        if (frame == 2)
            DXUTPause(false, true);
        if (frame == 5)
            DXUTPause(false, false);
    };
    ASSERT_EQ(Start(), S_OK);
    DXUTMainLoop();
    // Frames 2-4 move without being rendered; frame 5 renders the second one.
    EXPECT_EQ(Rec().frameMoves, 5);
    EXPECT_EQ(Rec().frameRenders, 2);
}

TEST_F(DxutLifecycle, FrameAndDeviceStatistics) {
    const struct {
        std::vector<std::string> args;
        const wchar_t* vsync;
    } cases[] = {{{}, L"vsync off"}, {{"-forcevsync:1"}, L"vsync on"}, {{"-forcevsync:0"}, L"vsync off"}};
    for (const auto& c : cases) {
        // Each case needs a new start, since the arguments are read in DXUTInit. The callbacks are
        // registered again after the shutdown, in the same order as in SetUp.
        DXUTShutdown();
        dxut_test::RegisterRecorder();
        Args(c.args);
        ASSERT_EQ(Start(320, 240), S_OK);
        const std::wstring frame = DXUTGetFrameStats(false);
        EXPECT_NE(frame.find(L"(320x240)"), std::wstring::npos);
        EXPECT_NE(frame.find(c.vsync), std::wstring::npos) << os::ToUtf8(frame);
        // No frame has run yet, so the rate that begins this form of the text is still 0.00.
        EXPECT_EQ(std::wstring(DXUTGetFrameStats(true)).find(L"0.00 fps "), 0u);
        const std::wstring device = DXUTGetDeviceStats();
        EXPECT_EQ(device.find(L"HAL (hw vp): "), 0u) << os::ToUtf8(device);
    }
}

TEST_F(DxutLifecycle, NoStatsLeavesTheTextsEmptyAndTheRateZero) {
    // Forty-one frames are rendered, so the empty texts and the zero rate come from the switch and
    // not from a run without frames.
    Args({"-nostats", "-quitafterframe:40"});
    ASSERT_EQ(Start(), S_OK);
    DXUTMainLoop();
    EXPECT_STREQ(DXUTGetFrameStats(false), L"");
    EXPECT_STREQ(DXUTGetFrameStats(true), L"");
    EXPECT_STREQ(DXUTGetDeviceStats(), L"");
    EXPECT_EQ(DXUTGetFPS(), 0.0f);
}

} // namespace
