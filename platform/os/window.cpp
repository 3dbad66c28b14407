// Application windows: the window table, creation and destruction, size,
// position, full screen, title and visibility.
//
// Client sizes are pixels, as for a Win32 program that is aware of the
// display's scale: GetClientRect, WM_SIZE and SetClientSize speak of the
// drawable's pixels, which SDL's window units can be fewer than.
#include "platform/os/state.h"
#include "platform/os/x11_window.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace os::detail {
namespace {

// Guards the table and g_nextId, not the fields of the windows. The lookups release it before
// returning, so a Window pointer is good only until that window is destroyed. Window procedures
// run without it, which lets them create and destroy windows.
std::mutex g_windowMutex;
// Owns the windows, ordered by id. The unique_ptr keeps each Window at a fixed address while other
// entries come and go.
std::map<std::uintptr_t, std::unique_ptr<Window>> g_windows;
// Only ever counts up, so an old handle cannot come to mean a newer window. The first id is 1,
// which leaves 0 for the null HWND.
std::uintptr_t g_nextId = 0;

std::uintptr_t IdOf(HWND hwnd) {
    return reinterpret_cast<std::uintptr_t>(hwnd);
}

HWND Register(std::unique_ptr<Window> window) {
    std::lock_guard lock(g_windowMutex);
    window->id = ++g_nextId;
    const HWND hwnd = ToHwnd(*window);
    g_windows.emplace(window->id, std::move(window));
    return hwnd;
}

void Unregister(HWND hwnd) {
    // Declared before the lock and therefore destroyed after it: the Window is freed once the
    // mutex has been released.
    std::unique_ptr<Window> gone;
    std::lock_guard lock(g_windowMutex);
    auto it = g_windows.find(IdOf(hwnd));
    if (it == g_windows.end())
        return;
    gone = std::move(it->second);
    g_windows.erase(it);
}

int SizeTypeOf(SDL_Window* sdl) {
    const Uint32 flags = SDL_GetWindowFlags(sdl);
    // Minimised is tested first, so a window that carries both flags counts as minimised.
    if (flags & SDL_WINDOW_MINIMIZED)
        return SIZE_MINIMIZED;
    if (flags & SDL_WINDOW_MAXIMIZED)
        return SIZE_MAXIMIZED;
    return SIZE_RESTORED;
}

} // namespace

// The handle is the id dressed as a pointer: the third window is (HWND)3. It must never be
// dereferenced, and a stale one is simply not found in the table.
HWND ToHwnd(const Window& window) {
    return reinterpret_cast<HWND>(window.id);
}

// Still finds a window during its WM_DESTROY, because DestroyWindow takes it out of the table only
// after that call.
Window* FindWindow(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    std::lock_guard lock(g_windowMutex);
    auto it = g_windows.find(IdOf(hwnd));
    return it == g_windows.end() ? nullptr : it->second.get();
}

// SDL numbers its windows separately from our ids, so this has to search the whole table.
Window* FindWindowBySdlId(Uint32 windowId) {
    std::lock_guard lock(g_windowMutex);
    for (auto& [id, window] : g_windows) {
        if (window->sdl && SDL_GetWindowID(window->sdl) == windowId)
            return window.get();
    }
    return nullptr;
}

// Ids rise with each creation, so the last map entry is the newest window, even if it is being
// destroyed.
Window* NewestWindow() {
    std::lock_guard lock(g_windowMutex);
    return g_windows.empty() ? nullptr : g_windows.rbegin()->second.get();
}

// A snapshot of handles, taken so that callers can work without the lock. Windows inside their
// WM_DESTROY are left out, and a listed handle may go stale while the caller walks the list.
std::vector<HWND> LiveWindows() {
    std::lock_guard lock(g_windowMutex);
    std::vector<HWND> out;
    for (auto& [id, window] : g_windows) {
        if (!window->destroying)
            out.push_back(ToHwnd(*window));
    }
    return out;
}

SDL_Window* SdlWindow(HWND hwnd) {
    Window* window = FindWindow(hwnd);
    return window ? window->sdl : nullptr;
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* window = FindWindow(hwnd);
    if (!window || !window->proc)
        return 0;
    // Nothing may touch the window after this call, since the procedure may have destroyed it.
    return window->proc(hwnd, msg, wParam, lParam);
}

PixelScale ScaleOf(SDL_Window* sdl) {
    PixelScale s;
    if (!sdl)
        return s;
    SDL_GetWindowSize(sdl, &s.unitsWidth, &s.unitsHeight);
#if SDL_VERSION_ATLEAST(2, 26, 0)
    SDL_GetWindowSizeInPixels(sdl, &s.pixelsWidth, &s.pixelsHeight);
#else
    // Older SDL reports a pixel size only through the OpenGL drawable; other windows are taken as
    // one pixel per unit.
    if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL) {
        SDL_GL_GetDrawableSize(sdl, &s.pixelsWidth, &s.pixelsHeight);
    } else {
        s.pixelsWidth = s.unitsWidth;
        s.pixelsHeight = s.unitsHeight;
    }
#endif
    return s;
}

void ClientPixels(SDL_Window* sdl, int* width, int* height) {
    *width = *height = 0;
    // A minimised window has an empty client area, as on Win32.
    if (!sdl || (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MINIMIZED))
        return;
    // In full screen SDL records the size it asked for; the X server says
    // what the window got (without a window manager, no change at all).
    if ((SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN) && X11WindowSize(sdl, width, height))
        return;
    const PixelScale s = ScaleOf(sdl);
    *width = s.Known() ? s.pixelsWidth : s.unitsWidth;
    *height = s.Known() ? s.pixelsHeight : s.unitsHeight;
}

// Queues WM_SIZE for the window's present size and state.
void QueueCurrentSize(Window& window) {
    // Type and size are both read from SDL now, so the message tells what the window has become
    // and not what a caller asked for.
    const int type = SizeTypeOf(window.sdl);
    int w = 0, h = 0;
    ClientPixels(window.sdl, &w, &h);
    EnqueueSize(window, type, w, h);
}

} // namespace os::detail

using os::detail::FindWindow;
using os::detail::Window;

namespace os {

// The window holds one InitVideo count. Until Register, a failure has to give it back here through
// QuitVideo; after that DestroyWindow does it.
HWND CreateAppWindow(const WindowDesc& desc, WNDPROC proc) {
    if (!InitVideo())
        return nullptr;
    const std::string title = ToUtf8(desc.title);
    // One default coordinate makes both default: x = 100 with y = CW_USEDEFAULT ignores the 100.
    const bool defaultPos = desc.x == CW_USEDEFAULT || desc.y == CW_USEDEFAULT;
    const int x = defaultPos ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : desc.x;
    const int y = defaultPos ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : desc.y;
    const int w = std::max(1, desc.width);
    const int h = std::max(1, desc.height);
    // The drawable gets the display's full pixel density where it has one.
    Uint32 flags = (desc.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN) | SDL_WINDOW_ALLOW_HIGHDPI;
    if (desc.resizable)
        flags |= SDL_WINDOW_RESIZABLE;

    SDL_Window* sdl = nullptr;
    if (desc.opengl) {
        // SDL reads the GL attributes when it creates the window, so they must be set first.
        detail::SetGLAttributes();
        sdl = SDL_CreateWindow(title.c_str(), x, y, w, h, flags | SDL_WINDOW_OPENGL);
    }
    // Without OpenGL the window still serves software presentation.
    if (!sdl)
        sdl = SDL_CreateWindow(title.c_str(), x, y, w, h, flags);
    if (!sdl) {
        detail::DebugLine(std::string("CreateAppWindow: cannot create the window: ") + SDL_GetError());
        QuitVideo();
        return nullptr;
    }

    // The size asked for is pixels: on a scaled display, fewer units.
    const PixelScale scale = detail::ScaleOf(sdl);
    if (scale.Known() && (scale.pixelsWidth != scale.unitsWidth || scale.pixelsHeight != scale.unitsHeight)) {
        // At two pixels per unit, a request for 800 x 600 first yields 1600 x 1200 pixels;
        // shrinking to 400 x 300 units gives the size asked for.
        SDL_SetWindowSize(sdl, std::max(1, scale.XToUnits(w)), std::max(1, scale.YToUnits(h)));
    }

    auto window = std::make_unique<Window>();
    window->sdl = sdl;
    window->proc = proc;
    window->userData = desc.userData;
    window->title = desc.title;
    // Taken from the window itself and not from desc.opengl, because the second attempt may have
    // made a plain window.
    window->opengl = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL) != 0;
    if (window->opengl)
        detail::KeepOpenGLLoaded();
    Window* raw = window.get();
    // Registered before WM_CREATE so that the procedure can already use its handle. The unique_ptr
    // is empty from here on, hence raw.
    const HWND hwnd = detail::Register(std::move(window));

    if (detail::CallProc(hwnd, WM_CREATE, 0, 0) == -1) {
        // Returns FALSE without effect if the procedure has already destroyed the window itself,
        // so the video count is not released twice.
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!FindWindow(hwnd))
        return nullptr; // destroyed during WM_CREATE
    // As on Win32, the new window's size arrives right after WM_CREATE.
    int cw = 0, ch = 0;
    detail::ClientPixels(sdl, &cw, &ch);
    // Stored before the WM_SIZE call, because its handler may destroy the window and leave raw
    // dangling.
    raw->lastSizeType = SIZE_RESTORED;
    raw->lastWidth = cw;
    raw->lastHeight = ch;
    detail::CallProc(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cw, ch));
    return hwnd;
}

void SetWindowUserData(HWND hwnd, void* data) {
    if (Window* w = FindWindow(hwnd))
        w->userData = data;
}

void* GetWindowUserData(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    return w ? w->userData : nullptr;
}

bool SetClientSize(HWND hwnd, int width, int height) {
    Window* w = FindWindow(hwnd);
    if (!w || width <= 0 || height <= 0)
        return false;
    const PixelScale scale = detail::ScaleOf(w->sdl);
    // At least one unit, so that a tiny pixel size cannot round down to 0.
    const int unitsWidth = std::max(1, scale.XToUnits(width));
    const int unitsHeight = std::max(1, scale.YToUnits(height));
    // In full screen this is the size to come back to.
    if (w->savedWindowed) {
        w->windowedWidth = unitsWidth;
        w->windowedHeight = unitsHeight;
    }
    SDL_SetWindowSize(w->sdl, unitsWidth, unitsHeight);
    detail::QueueCurrentSize(*w);
    return true;
}

// The position goes to SDL in its own screen units, without the pixel scaling that sizes get.
bool SetWindowPosition(HWND hwnd, int x, int y) {
    Window* w = FindWindow(hwnd);
    if (!w)
        return false;
    SDL_SetWindowPosition(w->sdl, x, y);
    return true;
}

namespace {

bool EnterFullscreen(Window& w, int width, int height) {
    // Saves the size only when coming from windowed mode. Changing the mode while already in full
    // screen keeps the original size to return to.
    if (!(SDL_GetWindowFlags(w.sdl) & SDL_WINDOW_FULLSCREEN)) {
        SDL_GetWindowSize(w.sdl, &w.windowedWidth, &w.windowedHeight);
        w.savedWindowed = true;
    }
    if (width == 0 && height == 0)
        return SDL_SetWindowFullscreen(w.sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    const int display = std::max(0, SDL_GetWindowDisplayIndex(w.sdl));
    // Unknown format and refresh rate 0 leave those two open, so the size drives the search. SDL
    // gives null when no mode is large enough.
    SDL_DisplayMode want{SDL_PIXELFORMAT_UNKNOWN, width, height, 0, nullptr};
    SDL_DisplayMode got{};
    if (!SDL_GetClosestDisplayMode(display, &want, &got))
        return false;
    // The mode has to be chosen before the switch, since SDL_WINDOW_FULLSCREEN uses the window's
    // stored display mode.
    if (SDL_SetWindowDisplayMode(w.sdl, &got) != 0)
        return false;
    return SDL_SetWindowFullscreen(w.sdl, SDL_WINDOW_FULLSCREEN) == 0;
}

bool LeaveFullscreen(Window& w) {
    // On failure savedWindowed stays set, so a later attempt can still restore the size.
    const bool ok = SDL_SetWindowFullscreen(w.sdl, 0) == 0;
    // Some drivers (offscreen) keep the full-screen size; put the window back.
    if (ok && w.savedWindowed) {
        int cw = 0, ch = 0;
        SDL_GetWindowSize(w.sdl, &cw, &ch);
        // Both sizes are in SDL units, so they compare directly. The resize is skipped where the
        // driver has already restored the window.
        if (cw != w.windowedWidth || ch != w.windowedHeight) {
            SDL_SetWindowSize(w.sdl, w.windowedWidth, w.windowedHeight);
        }
        w.savedWindowed = false;
    }
    return ok;
}

} // namespace

bool SetFullscreen(HWND hwnd, bool fullscreen, int width, int height) {
    Window* w = FindWindow(hwnd);
    if (!w || width < 0 || height < 0)
        return false;
    const bool ok = fullscreen ? EnterFullscreen(*w, width, height) : LeaveFullscreen(*w);
    if (!ok) {
        detail::DebugLine(std::string("SetFullscreen: ") + SDL_GetError());
    }
    // Queued after a failure as well, so the program hears of the size the window has ended up
    // with.
    detail::QueueCurrentSize(*w);
    return ok;
}

bool IsFullscreen(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    return w && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_FULLSCREEN) != 0;
}

void SetResizable(HWND hwnd, bool resizable) {
    if (Window* w = FindWindow(hwnd))
        SDL_SetWindowResizable(w->sdl, resizable ? SDL_TRUE : SDL_FALSE);
}

} // namespace os

// The order matters: the procedure sees WM_DESTROY while the handle still works, then the window
// leaves the table, its messages go, and SDL's window and the video count are released last.
BOOL DestroyWindow(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    // Makes a nested DestroyWindow from the WM_DESTROY handler fail, which also keeps w valid
    // across that call.
    if (!w || w->destroying)
        return FALSE;
    w->destroying = true;
    os::detail::CallProc(hwnd, WM_DESTROY, 0, 0);
    // Copied out because Unregister frees the Window that holds it.
    SDL_Window* sdl = w->sdl;
    os::detail::ForgetWindow(hwnd);
    os::detail::Unregister(hwnd);
    // Comes after WM_DESTROY so that messages the handler queued for this window are dropped too.
    os::detail::DropMessagesFor(hwnd);
    SDL_DestroyWindow(sdl);
    // Gives back the count taken in CreateAppWindow, after SDL's window is gone, since the last
    // count may shut video down.
    os::QuitVideo();
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    return FindWindow(hwnd) ? TRUE : FALSE;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    Window* w = FindWindow(hwnd);
    if (!w)
        return FALSE;
    // A null text gives an empty title. The wide copy is kept for GetWindowTextW to read.
    w->title = text ? text : L"";
    SDL_SetWindowTitle(w->sdl, os::ToUtf8(w->title).c_str());
    return TRUE;
}

int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount) {
    if (!text || maxCount <= 0)
        return 0;
    text[0] = L'\0';
    Window* w = FindWindow(hwnd);
    if (!w)
        return 0;
    // Leaves room for the null: with maxCount 5, "Settings" gives "Sett" and returns 4.
    const int n = std::min(static_cast<int>(w->title.size()), maxCount - 1);
    std::copy_n(w->title.data(), n, text);
    text[n] = L'\0';
    return n;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    Window* w = FindWindow(hwnd);
    if (!w || !rect)
        return FALSE;
    int cw = 0, ch = 0;
    os::detail::ClientPixels(w->sdl, &cw, &ch);
    *rect = {0, 0, cw, ch};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
    Window* w = FindWindow(hwnd);
    if (!w || !rect)
        return FALSE;
    // The origin in units, the extent in pixels: the screen point of a client
    // pixel is the origin plus the pixel (ClientToScreen).
    int x = 0, y = 0, cw = 0, ch = 0;
    // A 640 x 480 client area at (100, 50) gives (100, 50, 740, 530).
    SDL_GetWindowPosition(w->sdl, &x, &y);
    os::detail::ClientPixels(w->sdl, &cw, &ch);
    *rect = {x, y, x + cw, y + ch};
    return TRUE;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    Window* w = FindWindow(hwnd);
    if (!w)
        return FALSE;
    const Uint32 flags = SDL_GetWindowFlags(w->sdl);
    // The result is whether the window was visible before, not whether the command worked, so it
    // is read before anything changes.
    const BOOL wasVisible = (flags & SDL_WINDOW_SHOWN) ? TRUE : FALSE;
    switch (cmd) {
    case SW_HIDE:
        SDL_HideWindow(w->sdl);
        break;
    case SW_MINIMIZE:
        SDL_MinimizeWindow(w->sdl);
        break;
    case SW_MAXIMIZE:
        SDL_ShowWindow(w->sdl);
        SDL_MaximizeWindow(w->sdl);
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        SDL_ShowWindow(w->sdl);
        // Tests the flags from before SDL_ShowWindow, and leaves a window that is neither
        // minimised nor maximised as it is.
        if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED))
            SDL_RestoreWindow(w->sdl);
        break;
    default:
        SDL_ShowWindow(w->sdl);
        break;
    }
    return wasVisible;
}

BOOL IsIconic(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    return w && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MINIMIZED) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    return w && (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_MAXIMIZED) ? TRUE : FALSE;
}
