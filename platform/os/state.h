// Internal state of the Win32 stand-in, shared by the .cpp files of
// platform/os: the window table, the message queue, the key-state table and
// the tracked cursor. Not included outside platform/os (tests excepted).
//
// Threads: windows, SDL events and window procedures belong to the thread that
// runs the message loop. The queue, the key-state table, the cursor and the
// window table each have their own mutex (never two held at once), so that
// PostMessageW, PostQuitMessage and IsWindow also work from other threads.
// Window procedures are never called with a mutex held.
#pragma once

#include "platform/os/pixel_scale.h"
#include "platform/os/win32.h"

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

namespace os::detail {

struct Window {
    std::uintptr_t id = 0; // the HWND's value; never reused
    SDL_Window* sdl = nullptr;
    WNDPROC proc = nullptr;
    void* userData = nullptr;
    std::wstring title;
    bool opengl = false;     // created with SDL_WINDOW_OPENGL
    bool destroying = false; // inside DestroyWindow
    // Last WM_SIZE queued, so that SDL's repeated size events give one message.
    int lastSizeType = -1;
    int lastWidth = -1;
    int lastHeight = -1;
    // Windowed placement saved when going full screen.
    bool savedWindowed = false;
    int windowedWidth = 0;
    int windowedHeight = 0;
};

// --- window table (window.cpp) ---------------------------------------------
HWND ToHwnd(const Window& window);
Window* FindWindow(HWND hwnd); // null unless a live window
Window* FindWindowBySdlId(Uint32 windowId);
Window* NewestWindow();           // most recently created live window, or null
std::vector<HWND> LiveWindows();  // oldest first
SDL_Window* SdlWindow(HWND hwnd); // null unless a live window
// Queues WM_SIZE for the window's present size and state (if it changed).
void QueueCurrentSize(Window& window);
// The window's size in units and in pixels (see pixel_scale.h).
PixelScale ScaleOf(SDL_Window* sdl);
// The client area in pixels; 0 x 0 while minimised.
void ClientPixels(SDL_Window* sdl, int* width, int* height);
// Asks SDL for the OpenGL attributes of our contexts (glcontext.cpp).
void SetGLAttributes();
// Calls the window's procedure now; 0 when the window is gone.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// --- message queue (messages.cpp) ------------------------------------------
// Appends a message as it stands.
void Enqueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Appends a message that comes from the window system (SDL or InjectMessage):
// the key-state table, the cursor and the focus follow it first.
void EnqueueInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues WM_SIZE unless the same size and type was the last one queued.
void EnqueueSize(Window& window, int sizeType, int width, int height);
// Queues WM_PAINT unless one is already waiting for the window.
void EnqueuePaint(HWND hwnd);
void DropMessagesFor(HWND hwnd);

// --- SDL events (events.cpp) -----------------------------------------------
// Turns all pending SDL events into queued messages (nothing when video is down).
void PumpSdlEvents();
void TranslateSdlEvent(const SDL_Event& event);

// --- key state (keys.cpp) --------------------------------------------------
void ApplyToKeyState(UINT msg, WPARAM wParam, LPARAM lParam);
bool IsKeyDown(int vk);
WPARAM MouseKeyFlags(); // MK_* flags from the key-state table

// --- cursor and focus (cursor.cpp) -----------------------------------------
// Follows a mouse message with client coordinates in lParam.
void NoteCursorFromClient(HWND hwnd, LPARAM lParam);
POINT TrackedCursor();
void NoteFocus(HWND hwnd, bool active);
void ForgetWindow(HWND hwnd); // drops focus and capture of a dying window

// --- ending signals (signals.cpp) --------------------------------------------
// Turns SIGTERM and SIGINT into a request to end (once; called as video starts).
void InstallEndSignals();
bool EndSignalled();   // a signal came
bool EndRequested();   // a signal came and no window has been closed for it yet
bool TakeEndRequest(); // true once per signal; the caller closes the windows

// --- video (video.cpp) -----------------------------------------------------
bool VideoRunning();
// Called once an OpenGL window exists: from then on the video subsystem and
// the OpenGL library stay loaded until the process ends. Unloading the
// driver (Mesa) and loading it again for the next window is slow, and what an
// unloaded driver still held can no longer be told apart from a leak.
void KeepOpenGLLoaded();

// --- packing ----------------------------------------------------------------
// Client or screen point as Win32 packs it: signed 16-bit x in LOWORD, y in HIWORD.
inline LPARAM PackPoint(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<std::int16_t>(x)),
                      static_cast<WORD>(static_cast<std::int16_t>(y)));
}
void DebugLine(const std::string& text); // text plus a newline on the debugger output

} // namespace os::detail
