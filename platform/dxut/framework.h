// Internal state of the framework core, shared by the .cpp files of
// platform/dxut: the callback table, the switches and options, the window,
// the Direct3D object and device with their settings, timing, statistics and
// the device enumeration. Not included outside platform/dxut (tests excepted).
#pragma once

#include "platform/dxut/DXUT.h"
#include "platform/dxut/benchmark.h"
#include "platform/dxut/command_line.h"
#include "platform/dxut/timing.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dxut {

struct CallbackTable {
    LPDXUTCALLBACKDEVICECREATED deviceCreated = nullptr;
    void* deviceCreatedContext = nullptr;
    LPDXUTCALLBACKDEVICERESET deviceReset = nullptr;
    void* deviceResetContext = nullptr;
    LPDXUTCALLBACKDEVICELOST deviceLost = nullptr;
    void* deviceLostContext = nullptr;
    LPDXUTCALLBACKDEVICEDESTROYED deviceDestroyed = nullptr;
    void* deviceDestroyedContext = nullptr;
    LPDXUTCALLBACKMODIFYDEVICESETTINGS modifySettings = nullptr;
    void* modifySettingsContext = nullptr;
    LPDXUTCALLBACKISDEVICEACCEPTABLE isAcceptable = nullptr;
    void* isAcceptableContext = nullptr;
    LPDXUTCALLBACKFRAMEMOVE frameMove = nullptr;
    void* frameMoveContext = nullptr;
    LPDXUTCALLBACKFRAMERENDER frameRender = nullptr;
    void* frameRenderContext = nullptr;
    LPDXUTCALLBACKMSGPROC msgProc = nullptr;
    void* msgProcContext = nullptr;
    LPDXUTCALLBACKKEYBOARD keyboard = nullptr;
    void* keyboardContext = nullptr;
    LPDXUTCALLBACKMOUSE mouse = nullptr;
    void* mouseContext = nullptr;
    bool mouseMoves = false;
};

// One device combination that passed CheckDeviceType and the program's
// acceptability callback.
struct DeviceCombo {
    UINT adapter = 0;
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    D3DFORMAT adapterFormat = D3DFMT_UNKNOWN;
    D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
    bool windowed = true;
    D3DCAPS9 caps{};
    D3DFORMAT depthStencilFormat = D3DFMT_UNKNOWN; // best one that matches; UNKNOWN when none
};

struct State {
    CallbackTable callbacks;
    void (*idleHook)(void*) = nullptr; // SetIdleHook
    void* idleHookContext = nullptr;

    // DXUTInit switches and the parsed options.
    bool initCalled = false;
    bool handleDefaultHotkeys = true;
    bool showMsgBoxOnError = true;
    bool handleAltEnter = true;
    bool showCursorWhenFullScreen = false;
    bool clipCursorWhenFullScreen = false;
    CommandLine options;

    // Set when the run is over before the main loop: help printed, a fatal
    // error shown, the reference-device warning answered No. Window, device
    // and main loop then do nothing more.
    bool finished = false;
    int exitCode = 0;

    IDirect3D9* d3d = nullptr;
    HWND hwnd = nullptr;
    std::wstring windowTitle;

    // The device and what describes it.
    IDirect3DDevice9* device = nullptr;
    DXUTDeviceSettings settings{};
    D3DSURFACE_DESC backBufferDesc{};
    D3DCAPS9 caps{};
    std::string adapterDescription;
    bool deviceObjectsCreated = false; // the created callback succeeded
    bool deviceObjectsReset = false;   // the reset callback succeeded
    bool deviceLost = false;
    bool insideDeviceChange = false; // WM_SIZE is not acted on meanwhile
    bool atExitDone = false;         // screenshot and exit notes written

    // Enumeration.
    std::vector<DeviceCombo> combos;

    // Windowed client size to restore when leaving full screen.
    int windowedWidth = 0;
    int windowedHeight = 0;
    bool minimized = false;
    bool active = true;
    bool cursorHidden = false;

    // Timing and pause.
    FrameTimer timer;
    FrameRateCounter frameRate;
    int pauseTimeCount = 0;
    int pauseRenderingCount = 0;
    std::uint64_t framesPresented = 0;

    // Statistics.
    std::wstring frameStats;
    std::wstring frameStatsWithFps;
    std::wstring deviceStats;

    // Input state from the window's messages.
    bool keys[256] = {};
    bool mouseButtons[5] = {};

    // Last presented frame for "screenshot" (RGBA rows, row 0 on top).
    IDirect3DSurface9* readback = nullptr;
    std::vector<std::uint8_t> shotPixels;
    int shotWidth = 0;
    int shotHeight = 0;
    bool shotFailureReported = false;
    ScreenshotTextFunction shotText = nullptr;

    // "benchmark": the run, and its JSON document once finished (empty when
    // no frame was timed).
    Benchmark benchmark;
    std::string benchmarkJson;
};

State& GetState();

// The process arguments given to SetProcessArguments (program name excluded).
const std::vector<std::wstring>& ProcessArguments();

// --- errors (framework.cpp) -------------------------------------------------
// Sets the exit code of a failure and, with message boxes on, shows the
// message of a framework code (codes 2 to 10).
void DisplayErrorMessage(HRESULT hr);
// Message-box caption: the window title, or "DirectX Application".
std::wstring ErrorCaption();

// --- pause (framework.cpp) ----------------------------------------------------
void PauseTime(bool pause);
void PauseRendering(bool pause);

// --- device (device.cpp, enumerate.cpp) ------------------------------------
// Fills State::combos; DXUTERR_NOCOMPATIBLEDEVICES when nothing is left.
HRESULT EnumerateDevices();
struct DeviceRequest {
    UINT adapter = 0;
    bool windowed = true;
    int width = 0; // 0: the window's client size (windowed) or the desktop (full screen)
    int height = 0;
    bool typeForced = false;
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN; // UNKNOWN: the adapter's format first
};
// The request for DXUTCreateDevice's arguments with the command-line options applied.
DeviceRequest RequestFromOptions(UINT adapter, bool windowed, int width, int height);
// The settings closest to the request; false when no combination fits.
bool ChooseDeviceSettings(const DeviceRequest& request, DXUTDeviceSettings* settings);
// Behaviour flags for the capabilities with the vertex-processing options applied.
DWORD ChooseBehaviorFlags(const D3DCAPS9& caps, const CommandLine& options);
// Presentation interval for the capabilities with "forcevsync" applied.
UINT ChoosePresentInterval(const D3DCAPS9& caps, const CommandLine& options);

// Creates or changes the device: the modify-settings callback, then window
// placement, then Reset when the device can stay or a new device otherwise.
// Failures come back as the framework's codes; D3DERR_DEVICELOST means
// "try again later"; E_ABORT means the change was refused.
HRESULT ChangeDevice(DXUTDeviceSettings settings, bool forceRecreate);
// Lost and destroyed callbacks (each only when its counterpart completed),
// then the device's release with the reference-count check (message 5).
void ReleaseDevice();
// Resets the current device with its settings (after loss).
HRESULT ResetDevice(const DXUTDeviceSettings& settings);
// What a failed later reset does: lost callback already called; shows the
// message, closes the window, exit code 0 (7 when the device itself failed).
void HandleLaterResetFailure(HRESULT hr);
// Recomputes the statistics texts for the current device.
void UpdateStaticStats();

// --- window (window.cpp) ----------------------------------------------------
LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Handles a key-down for the default hot keys; true when it was one.
bool HandleHotKey(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void ApplyCursorSettings();

// --- main loop (mainloop.cpp) -----------------------------------------------
// One idle step: time, frame move, frame render, present.
void Render3DEnvironment();
// At the end of the run: benchmark report, device release, screenshot and
// benchmark file. Safe to call twice.
void CleanupAtExit();

// --- benchmark (benchmark_mode.cpp) -----------------------------------------
// Reads the frames still in flight, releases the queries and prints the
// report; the device must still be there. Safe to call twice.
void FinishBenchmark();
// Writes the JSON document; false (with a debugger line) on failure.
bool WriteBenchmarkJson(const std::wstring& path);

// --- screenshot (screenshot.cpp) --------------------------------------------
void CaptureBackBuffer();
void ReleaseReadback();
// Writes the captured frame; false (with a debugger line) on failure.
bool WriteScreenshot(const std::wstring& path);

} // namespace dxut
