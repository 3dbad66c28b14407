// Mouse capture, the cursor (position, visibility, clipping), coordinate
// conversion and the focused window.
//
// A screen point is the window's origin (SDL's units) plus client pixels, so
// ScreenToClient and ClientToScreen stay exact on a scaled display; warping
// and clipping convert the client part back to units for SDL.
//
// The cursor position is the one of the last mouse message from the window
// system (SDL's or injected), or the one set by SetCursorPos, so that injected
// input and the real mouse are seen the same way.
#include "platform/os/state.h"

#include <mutex>

namespace os::detail {
namespace {

std::mutex g_cursorMutex;
POINT g_cursor{0, 0};
HWND g_focus = nullptr;
HWND g_capture = nullptr;
int g_showCount = 0;
HWND g_clipWindow = nullptr; // window whose mouse rectangle ClipCursor set

POINT WindowOrigin(HWND hwnd) {
    POINT origin{0, 0};
    if (SDL_Window* sdl = SdlWindow(hwnd))
        SDL_GetWindowPosition(sdl, &origin.x, &origin.y);
    return origin;
}

} // namespace

void NoteCursorFromClient(HWND hwnd, LPARAM lParam) {
    const POINT origin = WindowOrigin(hwnd);
    std::lock_guard lock(g_cursorMutex);
    g_cursor = {origin.x + GET_X_LPARAM(lParam), origin.y + GET_Y_LPARAM(lParam)};
}

POINT TrackedCursor() {
    std::lock_guard lock(g_cursorMutex);
    return g_cursor;
}

void NoteFocus(HWND hwnd, bool active) {
    std::lock_guard lock(g_cursorMutex);
    if (active) {
        g_focus = hwnd;
    } else if (g_focus == hwnd) {
        g_focus = nullptr;
    }
}

void ForgetWindow(HWND hwnd) {
    std::lock_guard lock(g_cursorMutex);
    if (g_focus == hwnd)
        g_focus = nullptr;
    if (g_clipWindow == hwnd)
        g_clipWindow = nullptr;
    if (g_capture == hwnd) {
        g_capture = nullptr;
        SDL_CaptureMouse(SDL_FALSE);
    }
}

namespace {
HWND FocusedWindow() {
    HWND focus;
    {
        std::lock_guard lock(g_cursorMutex);
        focus = g_focus;
    }
    return FindWindow(focus) ? focus : nullptr;
}

HWND TakeCapture(HWND hwnd) {
    std::lock_guard lock(g_cursorMutex);
    const HWND previous = g_capture;
    g_capture = hwnd;
    return previous;
}
} // namespace

} // namespace os::detail

using namespace os::detail;

HWND GetForegroundWindow() {
    return FocusedWindow();
}

HWND GetFocus() {
    return FocusedWindow();
}

HWND SetCapture(HWND hwnd) {
    if (!FindWindow(hwnd))
        return nullptr;
    const HWND previous = TakeCapture(hwnd);
    // Not every driver can capture (offscreen cannot); the capture is kept anyway.
    SDL_CaptureMouse(SDL_TRUE);
    if (previous && previous != hwnd)
        CallProc(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return FindWindow(previous) ? previous : nullptr;
}

HWND GetCapture() {
    HWND capture;
    {
        std::lock_guard lock(g_cursorMutex);
        capture = g_capture;
    }
    return FindWindow(capture) ? capture : nullptr;
}

BOOL ReleaseCapture() {
    const HWND previous = TakeCapture(nullptr);
    if (VideoRunning())
        SDL_CaptureMouse(SDL_FALSE);
    if (previous)
        CallProc(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

BOOL GetCursorPos(POINT* pt) {
    if (!pt)
        return FALSE;
    *pt = TrackedCursor();
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    {
        std::lock_guard lock(g_cursorMutex);
        g_cursor = {x, y};
    }
    if (!VideoRunning())
        return TRUE;
    HWND target = FocusedWindow();
    if (!target) {
        Window* newest = NewestWindow();
        target = newest ? ToHwnd(*newest) : nullptr;
    }
    if (SDL_Window* sdl = SdlWindow(target)) {
        const POINT origin = WindowOrigin(target);
        const os::PixelScale scale = ScaleOf(sdl);
        SDL_WarpMouseInWindow(sdl, scale.XToUnits(x - origin.x), scale.YToUnits(y - origin.y));
    } else {
        SDL_WarpMouseGlobal(x, y);
    }
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
    if (!pt || !FindWindow(hwnd))
        return FALSE;
    const POINT origin = WindowOrigin(hwnd);
    pt->x -= origin.x;
    pt->y -= origin.y;
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
    if (!pt || !FindWindow(hwnd))
        return FALSE;
    const POINT origin = WindowOrigin(hwnd);
    pt->x += origin.x;
    pt->y += origin.y;
    return TRUE;
}

int ShowCursor(BOOL show) {
    int count;
    {
        std::lock_guard lock(g_cursorMutex);
        g_showCount += show ? 1 : -1;
        count = g_showCount;
    }
    if (VideoRunning())
        SDL_ShowCursor(count >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return count;
}

BOOL ClipCursor(const RECT* rect) {
    if (!rect) {
        HWND clipped;
        {
            std::lock_guard lock(g_cursorMutex);
            clipped = g_clipWindow;
            g_clipWindow = nullptr;
        }
        if (SDL_Window* sdl = SdlWindow(clipped))
            SDL_SetWindowMouseRect(sdl, nullptr);
        return TRUE;
    }
    HWND target = FocusedWindow();
    if (!target) {
        Window* newest = NewestWindow();
        target = newest ? ToHwnd(*newest) : nullptr;
    }
    SDL_Window* sdl = SdlWindow(target);
    if (!sdl)
        return FALSE;
    const POINT origin = WindowOrigin(target);
    const os::PixelScale scale = ScaleOf(sdl);
    const int left = scale.XToUnits(rect->left - origin.x), top = scale.YToUnits(rect->top - origin.y);
    const SDL_Rect clip{left, top, scale.XToUnits(rect->right - origin.x) - left,
                        scale.YToUnits(rect->bottom - origin.y) - top};
    if (clip.w <= 0 || clip.h <= 0)
        return FALSE;
    if (SDL_SetWindowMouseRect(sdl, &clip) != 0)
        return FALSE;
    std::lock_guard lock(g_cursorMutex);
    g_clipWindow = target;
    return TRUE;
}
