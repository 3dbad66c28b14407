// The Win32 stand-in: windows and their messages, message boxes, debugger
// output, timing helpers and the per-user settings store that stands in for
// the registry. Implemented over SDL2 (window.cpp, messages.cpp, msgbox.cpp)
// and plain files (settings.cpp). SDL itself is never named outside platform/os.
#pragma once

#include "platform/os/win32_types.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// ---------------------------------------------------------------------------
// Win32 functions the framework calls, with their usual meaning.
// ---------------------------------------------------------------------------
// Messages: SDL events are turned into MSG records (keys with virtual-key
// codes and the Alt bit, characters from text input, mouse buttons/moves/wheel
// with MK_* flags and client coordinates, WM_SIZE, WM_CLOSE, WM_ACTIVATEAPP).
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);  // blocks
BOOL TranslateMessage(const MSG* msg);                                 // no-op: WM_CHAR comes from text input
LRESULT DispatchMessageW(const MSG* msg);                               // calls the window's procedure
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);   // queued
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);  // calls the procedure now
void PostQuitMessage(int exitCode);                                      // queues WM_QUIT
BOOL DestroyWindow(HWND hwnd);  // sends WM_DESTROY, then the window is gone
BOOL IsWindow(HWND hwnd);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount);
BOOL GetClientRect(HWND hwnd, RECT* rect);   // (0, 0, client width, client height)
BOOL GetWindowRect(HWND hwnd, RECT* rect);   // screen position and size of the client area
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
HWND GetForegroundWindow();
HWND GetFocus();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
BOOL GetCursorPos(POINT* pt);                // screen coordinates
BOOL SetCursorPos(int x, int y);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
int ShowCursor(BOOL show);
BOOL ClipCursor(const RECT* rect);           // null releases the clip
short GetKeyState(int vk);                    // high bit: down; from the message stream
short GetAsyncKeyState(int vk);
int GetSystemMetrics(int index);
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_REMOTESESSION 0x1000

// Message boxes: SDL's. Where no display exists the caption and text go to
// standard error and the default button's answer (the first button unless
// MB_DEFBUTTON2) is returned without waiting.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Debugger output: written to standard error as UTF-8, unchanged.
void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);
BOOL IsDebuggerPresent();  // true when a tracer (gdb, strace) is attached
void DebugBreak();         // raises SIGTRAP only when a debugger is attached

void Sleep(DWORD milliseconds);
DWORD GetTickCount();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Module file name: the running executable's path (for the media search).
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
DWORD GetFileAttributesW(LPCWSTR path);  // INVALID_FILE_ATTRIBUTES when missing
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_DIRECTORY 0x10

namespace os {

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

// ---------------------------------------------------------------------------
// Video system
// ---------------------------------------------------------------------------
// True when DISPLAY or WAYLAND_DISPLAY is set. Without one, SDL's offscreen
// driver is chosen (unless SDL_VIDEODRIVER says otherwise).
bool HasDisplay();
// Starts SDL's video subsystem once; false (with a debugger line) on failure.
bool InitVideo();
void QuitVideo();
// Name of the SDL video driver in use ("x11", "wayland", "offscreen").
std::string VideoDriverName();

struct DisplayMode {
    int width;
    int height;
    int refreshRate;  // Hz, 0 when unknown
};
int GetDisplayCount();
DisplayMode GetDesktopMode(int display);
std::vector<DisplayMode> GetDisplayModes(int display);  // largest first, no duplicates

// ---------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------
struct WindowDesc {
    std::wstring title;
    int x = CW_USEDEFAULT;  // client position on the screen, or CW_USEDEFAULT
    int y = CW_USEDEFAULT;
    int width = 640;        // client size
    int height = 480;
    bool resizable = true;
    bool hidden = false;    // created without showing (tests)
    bool opengl = true;     // can hold an OpenGL context
};
// Creates a window whose messages go to `proc`. WM_CREATE is sent before it
// returns. Null (with a debugger line) on failure.
HWND CreateAppWindow(const WindowDesc& desc, WNDPROC proc);
// The window procedure's user value.
void SetWindowUserData(HWND hwnd, void* data);
void* GetWindowUserData(HWND hwnd);
// Client size changes; a WM_SIZE follows through the queue.
bool SetClientSize(HWND hwnd, int width, int height);
bool SetWindowPosition(HWND hwnd, int x, int y);
// Full screen at the given mode (0 x 0 = the desktop's) or back to windowed.
bool SetFullscreen(HWND hwnd, bool fullscreen, int width, int height);
bool IsFullscreen(HWND hwnd);
void SetResizable(HWND hwnd, bool resizable);

// Injects a message into the queue as if it came from the window system
// (tests drive keyboard and mouse this way).
void InjectMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------
// OpenGL contexts (used only by the HAL backend)
// ---------------------------------------------------------------------------
struct GLContext;
// OpenGL 3.3 core context on the window; null (with SDL's reason in `error`)
// when none can be had.
GLContext* CreateGLContext(HWND hwnd, std::string* error);
void DestroyGLContext(GLContext* ctx);
bool MakeCurrent(GLContext* ctx);
void SwapBuffers(GLContext* ctx);
bool SetSwapInterval(int interval);  // 0 immediate, 1 vertical sync
// Drawable size in pixels of the window the context belongs to.
void GetDrawableSize(GLContext* ctx, int* width, int* height);

// ---------------------------------------------------------------------------
// Software presentation (used by the REF backend)
// ---------------------------------------------------------------------------
// Copies 32-bit pixels (bytes B, G, R, A in memory; row 0 on top) to the
// window's client area, scaled to fit.
bool PresentPixels(HWND hwnd, const void* pixels, int width, int height, int pitchBytes);

// ---------------------------------------------------------------------------
// Per-user settings store (stands in for the registry)
// ---------------------------------------------------------------------------
// Values live in one small text file, $XDG_CONFIG_HOME/bilateral-filter/settings
// (or ~/.config/... when XDG_CONFIG_HOME is unset), one "key\name=value" per
// line. Writes go through a temporary file and a rename, so the file is never
// half-written. An unreadable or corrupt file reads as empty and gives one
// warning line on the debugger output; it never crashes.
bool ReadSettingDword(std::wstring_view key, std::wstring_view name, DWORD* value);
bool WriteSettingDword(std::wstring_view key, std::wstring_view name, DWORD value);
// Full path of the settings file in use (tests and diagnostics).
std::string SettingsFilePath();

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------
// Writes 8-bit RGBA (or RGB) rows, row 0 on top, as PNG. False with a reason on failure.
bool WritePng(const std::string& path, int width, int height, int channels, const void* pixels,
              int strideBytes, std::string* error);

}  // namespace os
