// The Win32 stand-in: windows and their messages, message boxes, debugger
// output, timing helpers and the per-user settings store that stands in for
// the registry. Implemented over SDL2 (video.cpp, window.cpp, cursor.cpp,
// messages.cpp, events.cpp, keys.cpp, msgbox.cpp, glcontext.cpp, present.cpp)
// and plain files (settings.cpp, files.cpp, png.cpp). SDL itself is never
// named outside platform/os.
//
// Windows, messages and SDL events belong to the thread that runs the message
// loop; PostMessageW, PostQuitMessage, IsWindow, the debugger output, the time
// functions, the strings and the settings store may be used from any thread.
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
// Messages: SDL events are turned into MSG records whenever the queue is
// looked at (PeekMessageW, GetMessageW):
// - WM_KEYDOWN/WM_KEYUP with virtual-key codes; with Alt held (and Ctrl not),
//   and for F10, WM_SYSKEYDOWN/WM_SYSKEYUP. lParam: repeat count 1, scan code
//   (bits 16-23), extended bit 24, bit 29 while Alt is down (KF_ALTDOWN), bit
//   30 for auto-repeat and key-up, bit 31 for key-up.
// - WM_CHAR with a UTF-32 code point from SDL's text input; Enter, Tab,
//   Backspace and Esc also give '\r', '\t', '\b', 0x1B right after their
//   key-down (WM_SYSCHAR while Alt is held), as TranslateMessage would.
// - Mouse buttons (double clicks when SDL counts a second click), WM_MOUSEMOVE
//   and WM_MOUSEWHEEL (WHEEL_DELTA per notch in HIWORD(wParam)) with MK_*
//   flags in wParam. lParam holds client coordinates (signed 16-bit x in
//   LOWORD, y in HIWORD), except WM_MOUSEWHEEL: screen coordinates, as on Win32.
// - WM_SIZE (SIZE_RESTORED/MINIMIZED/MAXIMIZED, client size; only when the
//   size or state changed), WM_MOVE, WM_PAINT, WM_CLOSE when the user closes
//   the window, WM_ACTIVATEAPP (TRUE/FALSE) when it gains or loses the focus.
// Messages leave the queue in order. WM_QUIT comes after all other messages
// and is not held back by a window filter. A null hwnd filter means all.
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Blocks; 0 for WM_QUIT, -1 for a bad argument or a filter window that is gone.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* msg);                                // no-op: WM_CHAR comes from text input
LRESULT DispatchMessageW(const MSG* msg);                             // calls the window's procedure
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam); // queued
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam); // calls the procedure now
void PostQuitMessage(int exitCode);                                      // queues WM_QUIT
// Default handling of a message: WM_CLOSE destroys the window; 0 for all.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Sends WM_DESTROY, then the window is gone: IsWindow is false, messages still
// queued for it are dropped, and every later call with it fails harmlessly.
// Handles are never reused.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount);
BOOL GetClientRect(HWND hwnd, RECT* rect); // (0, 0, client width, client height)
BOOL GetWindowRect(HWND hwnd, RECT* rect); // screen position and size of the client area
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
// The window that has the keyboard focus (from SDL's focus events and
// WM_ACTIVATEAPP messages), or null.
HWND GetForegroundWindow();
HWND GetFocus();
HWND SetCapture(HWND hwnd); // returns the previous capture window; WM_CAPTURECHANGED to it
HWND GetCapture();          // the capture window, or null
BOOL ReleaseCapture();
// Screen coordinates of the last mouse message from the window system (SDL's
// or injected) or of the last SetCursorPos.
BOOL GetCursorPos(POINT* pt);
BOOL SetCursorPos(int x, int y);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
BOOL ClientToScreen(HWND hwnd, POINT* pt);
int ShowCursor(BOOL show);         // display counter: shown while >= 0
BOOL ClipCursor(const RECT* rect); // screen rectangle; null releases the clip
// Key state from the message stream: each key or mouse-button message from SDL
// or InjectMessage changes it as it is queued. High bit: down; low bit:
// toggled (each press flips it). VK_SHIFT/VK_CONTROL/VK_MENU follow both
// their left and right keys. GetAsyncKeyState gives the high bit only.
short GetKeyState(int vk);
short GetAsyncKeyState(int vk);
int GetSystemMetrics(int index);
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_REMOTESESSION 0x1000

// Message boxes: SDL's. Where no display exists (or SDL cannot show one) the
// caption and text go to standard error as "<caption>: <text>" and the default
// button's answer (the first button unless MB_DEFBUTTON2) is returned without
// waiting. BF_MSGBOX_ANSWER=ok|cancel|yes|no in the environment answers every
// box that way without showing it (the text still goes to standard error).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Debugger output: written to standard error as UTF-8, unchanged.
void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);
BOOL IsDebuggerPresent(); // true when a tracer (gdb, strace) is attached
void DebugBreak();        // raises SIGTRAP only when a debugger is attached

void Sleep(DWORD milliseconds);
DWORD GetTickCount();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// The executable's handle for a null name; null for any other module name.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
// Module file name: the running executable's path (for the media search); the
// module is null or GetModuleHandleW(nullptr), else 0 is returned. Returns the
// length without the terminating null when it fits in `size` characters;
// otherwise writes the first size - 1 characters and a null and returns `size`
// (Win32's truncation rule). 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// Returns the length without the terminating null when the folder fits in
// `size` characters including the null; otherwise writes nothing and returns
// the size needed including the null (Win32's rule). 0 on failure.
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
// INVALID_FILE_ATTRIBUTES when missing, FILE_ATTRIBUTE_DIRECTORY for a folder,
// FILE_ATTRIBUTE_NORMAL for anything else.
DWORD GetFileAttributesW(LPCWSTR path);
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_NORMAL 0x80

// A file dropped on a window arrives as WM_DROPFILES with an HDROP in wParam.
// DragQueryFileW(drop, 0xFFFFFFFF, ...) gives the number of files; with an
// index and a null buffer the length of that path in characters; with a
// buffer of cch characters it copies at most cch - 1 of them, ends them with
// a zero and gives the number copied. A handle that is not (or no longer) a
// live drop gives 0. DragFinish frees the drop; drops nobody finishes are
// freed once more than a few are waiting, oldest first.
UINT DragQueryFileW(HDROP drop, UINT iFile, LPWSTR buffer, UINT cch);
void DragFinish(HDROP drop);

namespace os {

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------
// wchar_t holds UTF-32 here. Invalid input (surrogates, values above
// U+10FFFF, broken UTF-8 sequences) becomes U+FFFD, one per broken sequence.
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);

// ---------------------------------------------------------------------------
// Video system
// ---------------------------------------------------------------------------
// True when DISPLAY or WAYLAND_DISPLAY is set. Without one, SDL's offscreen
// driver is chosen (unless SDL_VIDEODRIVER says otherwise).
bool HasDisplay();
// Starts SDL's video subsystem; false (with a debugger line) on failure.
// Counted: each successful InitVideo needs one QuitVideo. Windows and GL
// contexts hold their own count, so callers need not start video first.
// Once an OpenGL window has existed, video and the OpenGL library stay
// loaded until the process ends (reloading the driver is slow).
bool InitVideo();
void QuitVideo();
// Name of the SDL video driver in use ("x11", "wayland", "offscreen").
std::string VideoDriverName();

struct DisplayMode {
    int width;
    int height;
    int refreshRate; // Hz, 0 when unknown
};
int GetDisplayCount();                   // 0 when video cannot start
DisplayMode GetDesktopMode(int display); // 1024 x 768 when unknown
// Largest first, no duplicates; never empty (the desktop mode at least).
std::vector<DisplayMode> GetDisplayModes(int display);

// ---------------------------------------------------------------------------
// Windows
// ---------------------------------------------------------------------------
struct WindowDesc {
    std::wstring title;
    int x = CW_USEDEFAULT; // client position on the screen, or CW_USEDEFAULT
    int y = CW_USEDEFAULT;
    int width = 640; // client size
    int height = 480;
    bool resizable = true;
    bool hidden = false;      // created without showing (tests)
    bool opengl = true;       // can hold an OpenGL context (falls back to none when unavailable)
    void* userData = nullptr; // GetWindowUserData's value, already set for WM_CREATE
};
// Creates a window whose messages go to `proc`. WM_CREATE and then WM_SIZE
// (SIZE_RESTORED, the client size) are sent before it returns, as on Win32; a
// WM_CREATE answer of -1 destroys the window and null is returned. Null (with
// a debugger line) on failure.
HWND CreateAppWindow(const WindowDesc& desc, WNDPROC proc);
// The window procedure's user value.
void SetWindowUserData(HWND hwnd, void* data);
void* GetWindowUserData(HWND hwnd);
// Client size changes; a WM_SIZE follows through the queue.
bool SetClientSize(HWND hwnd, int width, int height);
bool SetWindowPosition(HWND hwnd, int x, int y);
// Full screen at the display mode closest to the given size (0 x 0 = the
// desktop's, without a mode change) or back to windowed at the size it had
// before. A WM_SIZE follows through the queue. The client size in full screen
// (GetClientRect, WM_SIZE) is the size the window really got, which is not
// the mode's where no window manager resizes the window.
bool SetFullscreen(HWND hwnd, bool fullscreen, int width, int height);
bool IsFullscreen(HWND hwnd);
void SetResizable(HWND hwnd, bool resizable);

// Injects a message into the queue as if it came from the window system
// (tests drive keyboard and mouse this way): key and mouse-button messages
// change the key state, mouse messages the cursor position, WM_ACTIVATEAPP
// the focus, all as the real events do.
void InjectMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A drop holding these paths, as the window system's file drop makes one
// (finished with DragFinish).
HDROP CreateDrop(std::vector<std::wstring> paths);

// ---------------------------------------------------------------------------
// OpenGL contexts (used only by the HAL backend)
// ---------------------------------------------------------------------------
struct GLContext;
// OpenGL 3.3 core context on the window (double-buffered, depth 24, stencil
// 8), current after creation; null (with SDL's reason in `error`) when none
// can be had. The context may outlive its window; it then does nothing.
GLContext* CreateGLContext(HWND hwnd, std::string* error);
void DestroyGLContext(GLContext* ctx);
// Gives the context to another OpenGL window (every one has the same pixel
// format), for instance before the window it was made on goes; not current
// afterwards. False, and nothing changed, when `hwnd` is not an OpenGL window.
bool MoveGLContext(GLContext* ctx, HWND hwnd);
bool MakeCurrent(GLContext* ctx);
void SwapBuffers(GLContext* ctx);
bool SetSwapInterval(int interval); // 0 immediate, 1 vertical sync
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
// line (decimal value; '#' lines are comments). Keys and names match without
// regard to ASCII case; a key or name holding '=' or a control character is
// refused (false). Writes go through a temporary file and a rename, so the
// file is never half-written. An unreadable or corrupt file (binary data,
// lines over 1024 bytes, a line without '=', a bad number, more than 64 KiB)
// reads as empty and gives one warning line naming the file and the fault on
// the debugger output, once per file; a later write replaces it with a good
// file. The path follows XDG_CONFIG_HOME at each call.
bool ReadSettingDword(std::wstring_view key, std::wstring_view name, DWORD* value);
bool WriteSettingDword(std::wstring_view key, std::wstring_view name, DWORD value);
// Full path of the settings file in use (tests and diagnostics).
std::string SettingsFilePath();

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------
// Writes 8-bit rows of 1 to 4 channels (RGBA, RGB, ...), row 0 on top, as PNG,
// through a temporary file beside `path` that is renamed over it. False with
// a reason ("cannot write <path>: <why>") on failure.
bool WritePng(const std::string& path, int width, int height, int channels, const void* pixels,
              int strideBytes, std::string* error);
// The same with text chunks (tEXt, after the header chunk, in this order):
// keys of 1 to 79 printable ASCII characters without leading, trailing or
// double spaces, values of printable ASCII; anything else is refused with
// the offending key named.
struct PngText {
    std::string key;
    std::string value;
};
bool WritePng(const std::string& path, int width, int height, int channels, const void* pixels,
              int strideBytes, std::string* error, std::span<const PngText> text);

} // namespace os
