// The main loop: messages first; when none is waiting, one frame (time,
// frame move, frame render, present). Ends when the window is destroyed, then
// releases the device and the Direct3D object.
#include "platform/dxut/framework.h"

namespace dxut {
namespace {

// How long an idle step sleeps while rendering is paused or the device lost.
constexpr DWORD kPausedSleepMs = 20;

// Brings a lost device back: reset once the device says it can be reset.
bool RecoverLostDevice(State& s) {
    const HRESULT test = s.device->TestCooperativeLevel();
    if (test == D3DERR_DEVICELOST) {
        Sleep(kPausedSleepMs);
        return false;
    }
    const HRESULT hr = ResetDevice(s.settings);
    if (hr == D3DERR_DEVICELOST)
        return false;
    if (FAILED(hr)) {
        HandleLaterResetFailure(hr);
        return false;
    }
    return true;
}

void Present(State& s) {
    // The stage "present" takes the screenshot's copy too, when one is asked for.
    s.benchmark.Mark(Benchmark::kPresentStage);
    if (s.options.screenshot)
        CaptureBackBuffer();
    const HRESULT hr = s.device->Present(NULL, NULL, NULL, NULL);
    if (hr == D3DERR_DEVICELOST) {
        s.benchmark.AbandonFrame();
        s.deviceLost = true;
        return;
    }
    if (FAILED(hr)) {
        s.benchmark.AbandonFrame();
        DXUT_ERR(L"Present", hr);
        return;
    }
    s.benchmark.EndFrame();
    ++s.framesPresented;
    if (!s.options.noStats)
        s.frameRate.OnFramePresented(SteadySeconds());
    const bool quit =
        s.options.quitAfterFrame && s.framesPresented > static_cast<std::uint64_t>(*s.options.quitAfterFrame);
    if ((quit || s.benchmark.Done()) && s.hwnd)
        DestroyWindow(s.hwnd);
}

void WriteExitNotes(State& s) {
    if (s.atExitDone)
        return;
    s.atExitDone = true;
    if (s.options.screenshot && !s.options.help && !s.options.version) {
        if (!WriteScreenshot(*s.options.screenshot) && (s.exitCode == 0 || s.exitCode == 11))
            s.exitCode = 1;
    }
    if (s.options.benchmarkJson && !s.options.help && !s.options.version) {
        if (!WriteBenchmarkJson(*s.options.benchmarkJson) && (s.exitCode == 0 || s.exitCode == 11))
            s.exitCode = 1;
    }
    if (s.options.relaunchMCE) {
        OutputDebugStringW(
            L"relaunchmce: there is no media-center shell on this system; nothing is started.\n");
    }
}

} // namespace

void Render3DEnvironment() {
    State& s = GetState();
    if (!s.device)
        return;
    if (s.deviceLost && !RecoverLostDevice(s))
        return;

    s.timer.Advance(SteadySeconds());
    const double time = s.timer.Time();
    const float elapsed = s.timer.Elapsed();
    const CallbackTable& cb = s.callbacks;
    if (cb.frameMove)
        cb.frameMove(s.device, time, elapsed, cb.frameMoveContext);
    if (!s.device || s.finished)
        return;
    if (DXUTIsRenderingPaused()) {
        Sleep(kPausedSleepMs);
        return;
    }
    s.benchmark.BeginFrame(s.device);
    if (cb.frameRender)
        cb.frameRender(s.device, time, elapsed, cb.frameRenderContext);
    if (!s.device || s.finished)
        return;
    Present(s);
}

void CleanupAtExit() {
    State& s = GetState();
    FinishBenchmark(); // reads the device's last queries
    ReleaseDevice();
    d3dx::DropPreloads(); // a device that never came leaves its preloads untaken
    WriteExitNotes(s);
}

} // namespace dxut

HRESULT DXUTMainLoop(HACCEL) {
    dxut::State& s = dxut::GetState();
    const bool ready = !s.finished && s.device && s.hwnd;
    MSG msg{};
    while (ready) {
        if (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                break;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            continue;
        }
        if (!s.hwnd)
            break; // destroyed without a WM_QUIT reaching us
        if (s.finished || !s.device) {
            DestroyWindow(s.hwnd);
            continue;
        }
        dxut::Render3DEnvironment();
        if (s.idleHook)
            s.idleHook(s.idleHookContext);
    }
    dxut::CleanupAtExit();
    if (s.hwnd) {
        HWND hwnd = s.hwnd;
        DestroyWindow(hwnd);
        s.hwnd = nullptr;
    }
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
    }
    SAFE_RELEASE(s.d3d);
    return ready ? S_OK : E_FAIL;
}
