// The sample framework's public header: the callback table, initialisation,
// window and device creation, the main loop, timing and pause, statistics,
// device toggles, exit codes, the trace routine with its checking macros, the
// media search and the reference-device warning.
//
// The framework owns the window, the device, the message loop and the timing
// and calls the program back through the callbacks registered here. Everything
// runs on the thread that calls DXUTMainLoop.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/os/win32.h"

#include "platform/d3dx/d3dx9.h"
#include "platform/dxut/command_line.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// Result codes of the framework (exit codes 2 to 10, see DXUTGetExitCode)
// ---------------------------------------------------------------------------
#define DXUTERR_NODIRECT3D MAKE_HRESULT(1, 4, 0x0901)
#define DXUTERR_NOCOMPATIBLEDEVICES MAKE_HRESULT(1, 4, 0x0902)
#define DXUTERR_MEDIANOTFOUND MAKE_HRESULT(1, 4, 0x0903)
#define DXUTERR_NONZEROREFCOUNT MAKE_HRESULT(1, 4, 0x0904)
#define DXUTERR_CREATINGDEVICE MAKE_HRESULT(1, 4, 0x0905)
#define DXUTERR_RESETTINGDEVICE MAKE_HRESULT(1, 4, 0x0906)
#define DXUTERR_CREATINGDEVICEOBJECTS MAKE_HRESULT(1, 4, 0x0907)
#define DXUTERR_RESETTINGDEVICEOBJECTS MAKE_HRESULT(1, 4, 0x0908)
#define DXUTERR_INCORRECTVERSION MAKE_HRESULT(1, 4, 0x0909)

// ---------------------------------------------------------------------------
// Device settings: one device choice
// ---------------------------------------------------------------------------
struct DXUTDeviceSettings {
    UINT AdapterOrdinal;
    D3DDEVTYPE DeviceType;
    D3DFORMAT AdapterFormat;
    DWORD BehaviorFlags;
    D3DPRESENT_PARAMETERS pp;
};

// ---------------------------------------------------------------------------
// Callbacks (each registered with a user context that is passed back)
// ---------------------------------------------------------------------------
typedef bool(CALLBACK* LPDXUTCALLBACKISDEVICEACCEPTABLE)(D3DCAPS9* pCaps, D3DFORMAT AdapterFormat,
                                                         D3DFORMAT BackBufferFormat, bool bWindowed,
                                                         void* pUserContext);
typedef bool(CALLBACK* LPDXUTCALLBACKMODIFYDEVICESETTINGS)(DXUTDeviceSettings* pDeviceSettings,
                                                           const D3DCAPS9* pCaps, void* pUserContext);
typedef HRESULT(CALLBACK* LPDXUTCALLBACKDEVICECREATED)(IDirect3DDevice9* pd3dDevice,
                                                       const D3DSURFACE_DESC* pBackBufferSurfaceDesc,
                                                       void* pUserContext);
typedef HRESULT(CALLBACK* LPDXUTCALLBACKDEVICERESET)(IDirect3DDevice9* pd3dDevice,
                                                     const D3DSURFACE_DESC* pBackBufferSurfaceDesc,
                                                     void* pUserContext);
typedef void(CALLBACK* LPDXUTCALLBACKDEVICELOST)(void* pUserContext);
typedef void(CALLBACK* LPDXUTCALLBACKDEVICEDESTROYED)(void* pUserContext);
typedef void(CALLBACK* LPDXUTCALLBACKFRAMEMOVE)(IDirect3DDevice9* pd3dDevice, double fTime,
                                                float fElapsedTime, void* pUserContext);
typedef void(CALLBACK* LPDXUTCALLBACKFRAMERENDER)(IDirect3DDevice9* pd3dDevice, double fTime,
                                                  float fElapsedTime, void* pUserContext);
typedef LRESULT(CALLBACK* LPDXUTCALLBACKMSGPROC)(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                 bool* pbNoFurtherProcessing, void* pUserContext);
typedef void(CALLBACK* LPDXUTCALLBACKKEYBOARD)(UINT nChar, bool bKeyDown, bool bAltDown, void* pUserContext);
typedef void(CALLBACK* LPDXUTCALLBACKMOUSE)(bool bLeftButtonDown, bool bRightButtonDown,
                                            bool bMiddleButtonDown, bool bSideButton1Down,
                                            bool bSideButton2Down, int nMouseWheelDelta, int xPos, int yPos,
                                            void* pUserContext);

void DXUTSetCallbackDeviceCreated(LPDXUTCALLBACKDEVICECREATED pCallback, void* pUserContext = NULL);
void DXUTSetCallbackDeviceReset(LPDXUTCALLBACKDEVICERESET pCallback, void* pUserContext = NULL);
void DXUTSetCallbackDeviceLost(LPDXUTCALLBACKDEVICELOST pCallback, void* pUserContext = NULL);
void DXUTSetCallbackDeviceDestroyed(LPDXUTCALLBACKDEVICEDESTROYED pCallback, void* pUserContext = NULL);
void DXUTSetCallbackDeviceChanging(LPDXUTCALLBACKMODIFYDEVICESETTINGS pCallback, void* pUserContext = NULL);
void DXUTSetCallbackFrameMove(LPDXUTCALLBACKFRAMEMOVE pCallback, void* pUserContext = NULL);
void DXUTSetCallbackFrameRender(LPDXUTCALLBACKFRAMERENDER pCallback, void* pUserContext = NULL);
void DXUTSetCallbackMsgProc(LPDXUTCALLBACKMSGPROC pCallback, void* pUserContext = NULL);
void DXUTSetCallbackKeyboard(LPDXUTCALLBACKKEYBOARD pCallback, void* pUserContext = NULL);
void DXUTSetCallbackMouse(LPDXUTCALLBACKMOUSE pCallback, void* pUserContext = NULL,
                          bool bIncludeMouseMove = false);

// ---------------------------------------------------------------------------
// Initialisation, window, device, main loop
// ---------------------------------------------------------------------------
// Full-screen cursor behaviour: show the cursor, confine it to the window.
void DXUTSetCursorSettings(bool bShowCursorWhenFullScreen = false, bool bClipCursorWhenFullScreen = false);

// Switches: parse the command line, handle the default hot keys (Esc, Pause,
// F3, F8), show message boxes on errors, toggle full screen on Alt+Enter.
// Also checks the Direct3D and D3DX versions and creates the Direct3D object.
HRESULT DXUTInit(bool bParseCommandLine = true, bool bHandleDefaultHotkeys = true,
                 bool bShowMsgBoxOnError = true, bool bHandleAltEnter = true);

// The window: resizable in windowed mode; client 640 x 480 until a device
// sets it. hInstance, hIcon and hMenu are accepted and not needed here.
HRESULT DXUTCreateWindow(const WCHAR* strWindowTitle = L"Direct3D Window", HINSTANCE hInstance = NULL,
                         HICON hIcon = NULL, HMENU hMenu = NULL, int x = CW_USEDEFAULT,
                         int y = CW_USEDEFAULT);

// Enumerates the devices, picks the settings closest to the request and the
// command-line options, and creates the device (callbacks created, reset).
// A suggested size of 0 takes the window's client size.
HRESULT DXUTCreateDevice(UINT AdapterOrdinal = D3DADAPTER_DEFAULT, bool bWindowed = true,
                         int nSuggestedWidth = 0, int nSuggestedHeight = 0,
                         LPDXUTCALLBACKISDEVICEACCEPTABLE pCallbackIsDeviceAcceptable = NULL,
                         LPDXUTCALLBACKMODIFYDEVICESETTINGS pCallbackModifyDeviceSettings = NULL,
                         void* pUserContext = NULL);
// Creates (or changes to) a device with exactly these settings, after the
// modify-settings callback has seen them.
HRESULT DXUTCreateDeviceFromSettings(DXUTDeviceSettings* pDeviceSettings, bool bPreserveInput = false,
                                     bool bClipWindowToSingleAdapter = true);

// Dispatches messages; when none is waiting, moves, renders and presents one
// frame. Returns when the window has been destroyed, after the device has
// been released.
HRESULT DXUTMainLoop(HACCEL hAccel = NULL);

// Releases everything the framework holds and returns it to its state before
// DXUTInit. nExitCode, when not 0, becomes the exit code.
void DXUTShutdown(int nExitCode = 0);
// Exit code: 0 normal end, 1 other failure, 2-10 the DXUTERR_* codes, 11
// the program ran on the reference device.
int DXUTGetExitCode();

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------
IDirect3D9* DXUTGetD3DObject();       // not counted
IDirect3DDevice9* DXUTGetD3DDevice(); // not counted
DXUTDeviceSettings DXUTGetDeviceSettings();
const D3DSURFACE_DESC* DXUTGetBackBufferSurfaceDesc();
const D3DCAPS9* DXUTGetDeviceCaps();
HWND DXUTGetHWND();
HWND DXUTGetHWNDFocus();
HWND DXUTGetHWNDDeviceWindowed();
HWND DXUTGetHWNDDeviceFullScreen();
RECT DXUTGetWindowClientRect();
const WCHAR* DXUTGetWindowTitle();
bool DXUTIsWindowed();
bool DXUTIsActive();
bool DXUTIsKeyDown(BYTE vKey); // from the messages the window received
bool DXUTIsMouseButtonDown(BYTE vButton);
bool DXUTGetAutomation(); // the "automation" option
bool DXUTGetShowMsgBoxOnError();
void DXUTSetShowMsgBoxOnError(bool bShowMsgBoxOnError);
bool DXUTGetHandleDefaultHotkeys();

// ---------------------------------------------------------------------------
// Timing and pause
// ---------------------------------------------------------------------------
double DXUTGetTime();       // seconds since the framework's timer started
float DXUTGetElapsedTime(); // seconds between the last two frames
float DXUTGetFPS();         // frames presented per second (0 with "nostats")
// Counted: every true adds a pause, every false removes one (never below 0).
void DXUTPause(bool bPauseTime, bool bPauseRendering);
bool DXUTIsTimePaused();
bool DXUTIsRenderingPaused();
void DXUTSetConstantFrameTime(bool bConstantFrameTime, float fTimePerFrame = 0.0333f);

// ---------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------
// "D3DFMT_X8R8G8B8 (512x512), vsync off, D3DFMT_D24S8"; with the frame rate
// first ("60.00 fps ...") when bIncludeFPS. Empty with "nostats".
const WCHAR* DXUTGetFrameStats(bool bIncludeFPS = false);
// "HAL (hw vp): <adapter description>", "REF (sw vp)". Empty with "nostats".
const WCHAR* DXUTGetDeviceStats();

// ---------------------------------------------------------------------------
// Device changes
// ---------------------------------------------------------------------------
HRESULT DXUTToggleFullScreen();
HRESULT DXUTToggleREF();
// Reference-rasterizer warning (Yes goes on, No ends the program with exit
// code 1, Cancel goes on and does not ask again).
void DXUTDisplaySwitchingToREFWarning();

// ---------------------------------------------------------------------------
// Media search
// ---------------------------------------------------------------------------
// Finds strFilename in the media folders (working directory, its media/,
// the program's directory, its media/, the parents of both up to three levels
// each with media/, then the installed share folder). S_OK with the full path;
// DXUTERR_MEDIANOTFOUND when absent (strDestPath then holds the bare name if
// it fits); E_INVALIDARG for null arguments, cchDest < 1, absolute names or
// names with a ".." part, or a found path that does not fit (nothing is cut).
HRESULT DXUTFindDXSDKMediaFileCch(WCHAR* strDestPath, int cchDest, LPCWSTR strFilename);

// ---------------------------------------------------------------------------
// Trace routine and checking macros
// ---------------------------------------------------------------------------
// Writes "<file>(<line>): <call> hr=<name> (0x<code>)\n" to the debugger
// output and, with bPopMsgBox and message boxes on, asks whether to debug.
// Returns hr.
HRESULT WINAPI DXUTTrace(const CHAR* strFile, DWORD dwLine, HRESULT hr, const WCHAR* strMsg, bool bPopMsgBox);
// Symbolic name of a result code ("D3DERR_INVALIDCALL"), or "Unknown".
const WCHAR* WINAPI DXUTGetErrorName(HRESULT hr);

#define DXUT_ERR(str, hr) DXUTTrace(__FILE__, (DWORD)__LINE__, hr, str, false)
#define DXUT_ERR_MSGBOX(str, hr) DXUTTrace(__FILE__, (DWORD)__LINE__, hr, str, true)
#define DXTRACE_ERR(str, hr) DXUTTrace(__FILE__, (DWORD)__LINE__, hr, str, false)
#define DXTRACE_ERR_MSGBOX(str, hr) DXUTTrace(__FILE__, (DWORD)__LINE__, hr, str, true)

// Checked calls: the caller has a local `HRESULT hr;`. The reported text is
// the call exactly as written in the source.
#ifndef V
#define V(x)                                                                                                 \
    {                                                                                                        \
        hr = (x);                                                                                            \
        if (FAILED(hr)) {                                                                                    \
            DXUTTrace(__FILE__, (DWORD)__LINE__, hr, BF_WIDEN(#x), true);                                    \
        }                                                                                                    \
    }
#endif
#ifndef V_RETURN
#define V_RETURN(x)                                                                                          \
    {                                                                                                        \
        hr = (x);                                                                                            \
        if (FAILED(hr)) {                                                                                    \
            return DXUTTrace(__FILE__, (DWORD)__LINE__, hr, BF_WIDEN(#x), true);                             \
        }                                                                                                    \
    }
#endif

#ifndef SAFE_DELETE
#define SAFE_DELETE(p)                                                                                       \
    {                                                                                                        \
        if (p) {                                                                                             \
            delete (p);                                                                                      \
            (p) = NULL;                                                                                      \
        }                                                                                                    \
    }
#endif
#ifndef SAFE_DELETE_ARRAY
#define SAFE_DELETE_ARRAY(p)                                                                                 \
    {                                                                                                        \
        if (p) {                                                                                             \
            delete[](p);                                                                                     \
            (p) = NULL;                                                                                      \
        }                                                                                                    \
    }
#endif
#ifndef SAFE_RELEASE
#define SAFE_RELEASE(p)                                                                                      \
    {                                                                                                        \
        if (p) {                                                                                             \
            (p)->Release();                                                                                  \
            (p) = NULL;                                                                                      \
        }                                                                                                    \
    }
#endif

// ---------------------------------------------------------------------------
// Platform extensions (not part of the interface the program names)
// ---------------------------------------------------------------------------
namespace dxut {
// The process arguments, stored by main() for the command-line parser
// (argv[0] is the program name and is skipped).
void SetProcessArguments(int argc, char** argv);
// The program takes a picture file as its operand ("bilateral-filter IMAGE"):
// the command-line parser reads the first argument that can only be a path as
// -image: does (see command_line.h).
void SetImageOperand(bool takes);
// Called at the end of every idle step of the main loop (a frame presented,
// or a step while rendering is paused), on the framework's thread. For tests
// and tools that drive the running program through its window's messages;
// nullptr removes it.
void SetIdleHook(void (*hook)(void* context), void* context);

// The "fx" option's path (an effect file the program loads instead of its
// default one), or null when it was not given.
const WCHAR* EffectFileOption();

// Benchmark mode ("-benchmark", "-benchmark-json"): true while this run times
// its frames.
bool IsBenchmarking();
// Marks where a stage of the frame being rendered starts; it lasts until the
// next mark, or until the framework presents the frame (Present itself is the
// stage "present"). The framework times each stage with the device's
// timestamp queries. Outside benchmark mode nothing happens.
void BenchmarkStage(const char* name);
// A throughput for the benchmark's report: pixelsPerFrame pixels go through
// the named stages in the sum of their times, given in Mpixel/s.
void SetBenchmarkThroughput(const char* name, std::uint64_t pixelsPerFrame, std::vector<std::string> stages);

// The options the framework parsed from the command line (all unset before
// DXUTInit, or when it was told not to parse).
const CommandLine& GetCommandLineOptions();
// Text chunks for the "screenshot" file: the function is asked at the moment
// the file is written; nullptr removes it. Pairs the PNG format cannot hold
// make the write fail with the reason on the debugger output.
using ScreenshotTextFunction = std::vector<std::pair<std::string, std::string>> (*)();
void SetScreenshotText(ScreenshotTextFunction function);
// The program's version ("0.1.0", or "0.1.0+git5.g1a2b3c4" between releases).
const char* ProgramVersion();
} // namespace dxut

// The framework's other parts: camera, text helper, dialogs and controls, the
// device-settings dialog.
#include "platform/dxut/camera.h"
#include "platform/dxut/gui/DXUTgui.h"
#include "platform/dxut/gui/settings_dlg.h"
#include "platform/dxut/text_helper.h"
