// The framework's state, the callback registration, DXUTInit and
// DXUTShutdown, error display, pause and the state queries.
#include "platform/dxut/framework.h"

#include "platform/dxut/errors.h"
#include "platform/dxut/stats.h"

#include <cstdio>
#include <cstdlib>

#ifndef BF_VERSION
// Fallback for a build that defines no BF_VERSION; ProgramVersion and the version option then
// report this text.
#define BF_VERSION "0.0.0"
#endif

namespace dxut {
namespace {

// Kept outside State on purpose of lifetime: DXUTShutdown replaces State, but the arguments
// survive, so a later DXUTInit can parse them again.
std::vector<std::wstring>& StoredArguments() {
    static std::vector<std::wstring> args;
    return args;
}

// Read only while DXUTInit parses the command line, so SetImageOperand has to come before it.
// DXUTShutdown does not reset it.
bool g_imageOperand = false;

void WriteStdout(const std::wstring& text) {
    const std::string utf8 = os::ToUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

// Parses the process arguments into State::options, reporting what it does
// not recognise.
void ParseProcessCommandLine(State& s) {
    std::vector<std::wstring> unrecognised;
    // Replaces the whole option set. Arguments that are not recognised are only traced below; they
    // do not stop the start-up.
    s.options = ParseCommandLine(ProcessArguments(), &unrecognised, g_imageOperand);
    for (const std::wstring& arg : unrecognised) {
        OutputDebugStringW((L"Unrecognized flag: " + arg + L"\n").c_str());
    }
}

// The Direct3D and D3DX versions the framework was built against must be the
// ones at run time.
HRESULT CheckVersions() {
#ifdef D3DX_SDK_VERSION
    // Compares the header versions fixed at compile time with the installed runtime. Without
    // D3DX_SDK_VERSION the test is compiled out and CheckVersions succeeds.
    if (!D3DXCheckVersion(D3D_SDK_VERSION, D3DX_SDK_VERSION))
        return DXUTERR_INCORRECTVERSION;
#endif
    return S_OK;
}

} // namespace

// The single State, built on first use. DXUTShutdown assigns a fresh value into the same object,
// so references stay valid but what they show is reset. There is no locking here.
State& GetState() {
    static State state;
    return state;
}

const CommandLine& GetCommandLineOptions() {
    return GetState().options;
}

const char* ProgramVersion() {
    return BF_VERSION;
}

const std::vector<std::wstring>& ProcessArguments() {
    return StoredArguments();
}

void SetIdleHook(void (*hook)(void* context), void* context) {
    State& s = GetState();
    s.idleHook = hook;
    s.idleHookContext = context;
}

void SetImageOperand(bool takes) {
    g_imageOperand = takes;
}

// Replaces any earlier arguments. Index 0, the program name, is skipped, and a null entry becomes
// an empty string so that the later arguments keep their positions.
void SetProcessArguments(int argc, char** argv) {
    std::vector<std::wstring>& args = StoredArguments();
    args.clear();
    for (int i = 1; i < argc; ++i)
        args.push_back(os::FromUtf8(argv[i] ? argv[i] : ""));
}

std::wstring ErrorCaption() {
    const State& s = GetState();
    return s.windowTitle.empty() ? std::wstring(L"DirectX Application") : s.windowTitle;
}

void DisplayErrorMessage(HRESULT hr) {
    State& s = GetState();
    // Recorded before the early return, so a failure with message boxes off, or with a code that
    // has no message, still sets the exit code.
    s.exitCode = ExitCodeFor(hr);
    const wchar_t* message = MessageFor(hr, GetSystemMetrics(SM_REMOTESESSION) != 0);
    if (!message || !s.showMsgBoxOnError)
        return;
    MessageBoxW(s.hwnd, message, ErrorCaption().c_str(), MB_ICONERROR | MB_OK);
}

void PauseTime(bool pause) {
    State& s = GetState();
    // Pauses nest: after two pauses and one resume the count is 1 and time stays stopped.
    s.pauseTimeCount += pause ? 1 : -1;
    // A resume without a pause must not leave -1, or the next pause would only reach 0 and time
    // would keep running.
    if (s.pauseTimeCount < 0)
        s.pauseTimeCount = 0;
    if (s.pauseTimeCount > 0) {
        s.timer.Stop(SteadySeconds());
    } else {
        s.timer.Resume(SteadySeconds());
    }
}

// Counted and clamped like PauseTime, but no timer is involved; the count itself is the state that
// DXUTIsRenderingPaused reports.
void PauseRendering(bool pause) {
    State& s = GetState();
    s.pauseRenderingCount += pause ? 1 : -1;
    if (s.pauseRenderingCount < 0)
        s.pauseRenderingCount = 0;
}

} // namespace dxut

using dxut::GetState;

// ---------------------------------------------------------------------------
// Callback registration
// ---------------------------------------------------------------------------
void DXUTSetCallbackDeviceCreated(LPDXUTCALLBACKDEVICECREATED pCallback, void* pUserContext) {
    // Each setter replaces the function together with its context, so there is one callback per
    // event. DXUTShutdown clears the table, and a second run has to register again; DXUTInit
    // leaves it alone.
    GetState().callbacks.deviceCreated = pCallback;
    GetState().callbacks.deviceCreatedContext = pUserContext;
}
void DXUTSetCallbackDeviceReset(LPDXUTCALLBACKDEVICERESET pCallback, void* pUserContext) {
    GetState().callbacks.deviceReset = pCallback;
    GetState().callbacks.deviceResetContext = pUserContext;
}
void DXUTSetCallbackDeviceLost(LPDXUTCALLBACKDEVICELOST pCallback, void* pUserContext) {
    GetState().callbacks.deviceLost = pCallback;
    GetState().callbacks.deviceLostContext = pUserContext;
}
void DXUTSetCallbackDeviceDestroyed(LPDXUTCALLBACKDEVICEDESTROYED pCallback, void* pUserContext) {
    GetState().callbacks.deviceDestroyed = pCallback;
    GetState().callbacks.deviceDestroyedContext = pUserContext;
}
void DXUTSetCallbackDeviceChanging(LPDXUTCALLBACKMODIFYDEVICESETTINGS pCallback, void* pUserContext) {
    GetState().callbacks.modifySettings = pCallback;
    GetState().callbacks.modifySettingsContext = pUserContext;
}
void DXUTSetCallbackFrameMove(LPDXUTCALLBACKFRAMEMOVE pCallback, void* pUserContext) {
    GetState().callbacks.frameMove = pCallback;
    GetState().callbacks.frameMoveContext = pUserContext;
}
void DXUTSetCallbackFrameRender(LPDXUTCALLBACKFRAMERENDER pCallback, void* pUserContext) {
    GetState().callbacks.frameRender = pCallback;
    GetState().callbacks.frameRenderContext = pUserContext;
}
void DXUTSetCallbackMsgProc(LPDXUTCALLBACKMSGPROC pCallback, void* pUserContext) {
    GetState().callbacks.msgProc = pCallback;
    GetState().callbacks.msgProcContext = pUserContext;
}
void DXUTSetCallbackKeyboard(LPDXUTCALLBACKKEYBOARD pCallback, void* pUserContext) {
    GetState().callbacks.keyboard = pCallback;
    GetState().callbacks.keyboardContext = pUserContext;
}
void DXUTSetCallbackMouse(LPDXUTCALLBACKMOUSE pCallback, void* pUserContext, bool bIncludeMouseMove) {
    GetState().callbacks.mouse = pCallback;
    GetState().callbacks.mouseContext = pUserContext;
    GetState().callbacks.mouseMoves = bIncludeMouseMove;
}

void DXUTSetCursorSettings(bool bShowCursorWhenFullScreen, bool bClipCursorWhenFullScreen) {
    // Only records the choice; the cursor itself is not touched here.
    GetState().showCursorWhenFullScreen = bShowCursorWhenFullScreen;
    GetState().clipCursorWhenFullScreen = bClipCursorWhenFullScreen;
}

// ---------------------------------------------------------------------------
// Initialisation and shutdown
// ---------------------------------------------------------------------------
HRESULT DXUTInit(bool bParseCommandLine, bool bHandleDefaultHotkeys, bool bShowMsgBoxOnError,
                 bool bHandleAltEnter) {
    dxut::State& s = GetState();
    s.initCalled = true;
    s.finished = false;
    // DXUTShutdown leaves the previous run's exit code in State, so a new run has to clear it.
    s.exitCode = 0;
    s.handleDefaultHotkeys = bHandleDefaultHotkeys;
    s.showMsgBoxOnError = bShowMsgBoxOnError;
    s.handleAltEnter = bHandleAltEnter;
    // Cleared even when nothing is parsed, so that options of an earlier DXUTInit cannot linger.
    s.options = dxut::CommandLine{};
    if (bParseCommandLine)
        dxut::ParseProcessCommandLine(s);

    if (s.options.help || s.options.version) {
        if (s.options.help)
            dxut::WriteStdout(dxut::HelpText());
        if (s.options.version)
            dxut::WriteStdout(L"bilateral-filter " + os::FromUtf8(BF_VERSION) + L"\n");
        // Help or version output ends the run with exit code 0. S_FALSE passes a SUCCEEDED test,
        // so it is this flag that tells the later stages to do nothing.
        s.finished = true;
        return S_FALSE;
    }
    // The GUI's fonts need fontconfig, whose start-up then runs beside the
    // window's and the device's creation.
    d3dx::StartFontLookup();
    // The option can turn message boxes off but not on. It has to be applied before the version
    // and Direct3D checks, which may already show one.
    if (s.options.noErrorMsgBoxes)
        s.showMsgBoxOnError = false;
    s.timer.SetConstantStep(s.options.constantFrameTime);
    // A benchmark overrides the step set just above: an explicit constant frame time is kept, and
    // a missing one becomes kDefaultConstantFrameTime instead of leaving the step unset.
    if (s.options.Benchmark()) {
        // Every run of a benchmark renders the same frames.
        s.timer.SetConstantStep(s.options.constantFrameTime.value_or(dxut::kDefaultConstantFrameTime));
        s.benchmark.Start(s.options.BenchmarkFrames());
    }
    s.timer.Reset(dxut::SteadySeconds());
    s.frameRate.Reset(dxut::SteadySeconds());

    HRESULT hr = dxut::CheckVersions();
    if (FAILED(hr)) {
        DXUT_ERR(L"D3DXCheckVersion", hr);
        dxut::DisplayErrorMessage(hr);
        s.finished = true;
        return hr;
    }
    // A second DXUTInit without a shutdown keeps the existing object; creating another would leak
    // the first reference.
    if (!s.d3d)
        s.d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // Direct3DCreate9 reports failure by a null pointer, not a result code, so the framework's own
    // code is supplied here.
    if (!s.d3d) {
        hr = DXUTERR_NODIRECT3D;
        DXUT_ERR(L"Direct3DCreate9", hr);
        dxut::DisplayErrorMessage(hr);
        s.finished = true;
        return hr;
    }
    return S_OK;
}

void DXUTShutdown(int nExitCode) {
    dxut::State& s = GetState();
    // Has to come first: the benchmark report, the device release and the screenshot still need
    // the device and the options held in State.
    dxut::CleanupAtExit();
    if (s.hwnd) {
        HWND hwnd = s.hwnd;
        // DestroyWindow sends its messages to the window procedure before it returns, so the
        // handle is cleared first and State no longer names a dying window.
        s.hwnd = nullptr;
        DestroyWindow(hwnd);
    }
    SAFE_RELEASE(s.d3d);
    // Nothing of this run may reach the next one.
    MSG msg;
    // Discards the thread's queued messages without dispatching them. A leftover WM_QUIT would
    // otherwise end the next run's message loop.
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
    }
    // A non-zero argument wins; zero keeps the recorded failure. With 3 recorded, DXUTShutdown(0)
    // leaves 3 and DXUTShutdown(1) leaves 1.
    const int exitCode = nExitCode != 0 ? nExitCode : s.exitCode;
    // State has raw interface pointers and no destructor to release them, so whatever it owns must
    // be released before this assignment. The exit code is put back afterwards for
    // DXUTGetExitCode.
    s = dxut::State{};
    s.exitCode = exitCode;
}

int DXUTGetExitCode() {
    return GetState().exitCode;
}

// ---------------------------------------------------------------------------
// State queries
// ---------------------------------------------------------------------------
IDirect3D9* DXUTGetD3DObject() {
    // Borrowed pointer: no reference is added, so the caller must not release it. The same holds
    // for DXUTGetD3DDevice, which returns null while there is no device.
    return GetState().d3d;
}
IDirect3DDevice9* DXUTGetD3DDevice() {
    return GetState().device;
}
DXUTDeviceSettings DXUTGetDeviceSettings() {
    return GetState().settings;
}
const D3DSURFACE_DESC* DXUTGetBackBufferSurfaceDesc() {
    // Points into State, unlike the copy from DXUTGetDeviceSettings, so the contents change with
    // the device. DXUTGetDeviceCaps works the same way.
    return &GetState().backBufferDesc;
}
const D3DCAPS9* DXUTGetDeviceCaps() {
    return &GetState().caps;
}
HWND DXUTGetHWND() {
    return GetState().hwnd;
}
HWND DXUTGetHWNDFocus() {
    // One window serves as focus, windowed and full-screen window, so these getters all return the
    // same handle.
    return GetState().hwnd;
}
HWND DXUTGetHWNDDeviceWindowed() {
    return GetState().hwnd;
}
HWND DXUTGetHWNDDeviceFullScreen() {
    return GetState().hwnd;
}
RECT DXUTGetWindowClientRect() {
    // Stays all zero when there is no window.
    RECT rc{};
    if (GetState().hwnd)
        GetClientRect(GetState().hwnd, &rc);
    return rc;
}
const WCHAR* DXUTGetWindowTitle() {
    return GetState().windowTitle.c_str();
}
bool DXUTIsWindowed() {
    const dxut::State& s = GetState();
    // Without a device the answer is true, whatever the stored settings say.
    return !s.device || s.settings.pp.Windowed != FALSE;
}
bool DXUTIsActive() {
    return GetState().active;
}
bool DXUTIsKeyDown(BYTE vKey) {
    const dxut::State& s = GetState();
    // The range 1 to 6 also contains VK_CANCEL (3), which is no mouse button and therefore always
    // reads as up.
    if (vKey >= VK_LBUTTON && vKey <= VK_XBUTTON2)
        return DXUTIsMouseButtonDown(vKey);
    return s.keys[vKey];
}
bool DXUTIsMouseButtonDown(BYTE vButton) {
    const dxut::State& s = GetState();
    // The slots run left, middle, right, X1, X2, which is not virtual-key order: VK_RBUTTON is 2
    // and VK_MBUTTON is 4. Code that fills mouseButtons must use the same order.
    switch (vButton) {
    case VK_LBUTTON:
        return s.mouseButtons[0];
    case VK_MBUTTON:
        return s.mouseButtons[1];
    case VK_RBUTTON:
        return s.mouseButtons[2];
    case VK_XBUTTON1:
        return s.mouseButtons[3];
    case VK_XBUTTON2:
        return s.mouseButtons[4];
    default:
        return false;
    }
}
bool DXUTGetAutomation() {
    return GetState().options.automation;
}
const WCHAR* dxut::EffectFileOption() {
    const auto& path = GetState().options.effectFile;
    // Points into the stored options, so it lasts only until DXUTInit or DXUTShutdown replaces
    // them.
    return path ? path->c_str() : nullptr;
}
bool DXUTGetShowMsgBoxOnError() {
    return GetState().showMsgBoxOnError;
}
void DXUTSetShowMsgBoxOnError(bool bShowMsgBoxOnError) {
    GetState().showMsgBoxOnError = bShowMsgBoxOnError;
}
bool DXUTGetHandleDefaultHotkeys() {
    return GetState().handleDefaultHotkeys;
}

// ---------------------------------------------------------------------------
// Timing and pause
// ---------------------------------------------------------------------------
double DXUTGetTime() {
    return GetState().timer.Time();
}
float DXUTGetElapsedTime() {
    return GetState().timer.Elapsed();
}
float DXUTGetFPS() {
    const dxut::State& s = GetState();
    return s.options.noStats ? 0.0f : s.frameRate.Fps();
}
void DXUTPause(bool bPauseTime, bool bPauseRendering) {
    // False means "undo one pause", not "leave as is": DXUTPause(true, false) stops time but also
    // takes one off the rendering count.
    dxut::PauseTime(bPauseTime);
    dxut::PauseRendering(bPauseRendering);
}
bool DXUTIsTimePaused() {
    return GetState().pauseTimeCount > 0;
}
bool DXUTIsRenderingPaused() {
    return GetState().pauseRenderingCount > 0;
}
void DXUTSetConstantFrameTime(bool bConstantFrameTime, float fTimePerFrame) {
    // With false, fTimePerFrame is ignored and the step is removed. Either way this replaces the
    // step DXUTInit chose, a benchmark's included.
    GetState().timer.SetConstantStep(bConstantFrameTime ? std::optional<float>(fTimePerFrame) : std::nullopt);
}

// ---------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------
const WCHAR* DXUTGetFrameStats(bool bIncludeFPS) {
    dxut::State& s = GetState();
    if (s.options.noStats)
        return L"";
    if (!bIncludeFPS)
        return s.frameStats.c_str();
    // Stored in State so that the returned pointer outlives the call; the next call that includes
    // the FPS overwrites the text, so callers should not keep the pointer.
    s.frameStatsWithFps = dxut::FrameStatsWithFps(s.frameRate.Fps(), s.frameStats);
    return s.frameStatsWithFps.c_str();
}
const WCHAR* DXUTGetDeviceStats() {
    const dxut::State& s = GetState();
    return s.options.noStats ? L"" : s.deviceStats.c_str();
}
