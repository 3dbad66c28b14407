// SDL events turned into window messages: keys (virtual keys, the Alt bit,
// auto-repeat), characters from text input, mouse buttons, moves and the
// wheel, the window events (size, move, paint, close, activation) and
// dropped files.
//
// WM_MOUSEWHEEL carries screen coordinates in lParam, as on Win32; the other
// mouse messages carry client coordinates. Client coordinates are pixels:
// SDL's positions in window units are scaled to the drawable's pixels, so
// that they meet the back buffer and the GUI laid out on it.
#include "platform/os/keymap.h"
#include "platform/os/state.h"

#include <cmath>

namespace os::detail {
namespace {

HWND TargetOf(Uint32 windowId) {
    Window* w = FindWindowBySdlId(windowId);
    if (w)
        return ToHwnd(*w);
    // Keyboard events without a window go to the focused one.
    return GetFocus();
}

// --- keys -------------------------------------------------------------------

bool IsAltKey(SDL_Scancode s) {
    return s == SDL_SCANCODE_LALT || s == SDL_SCANCODE_RALT;
}

// A key the character stream does not carry but Win32's TranslateMessage
// turns into a character.
WPARAM ControlCharacter(int vk) {
    switch (vk) {
    case VK_RETURN:
        return '\r';
    case VK_TAB:
        return '\t';
    case VK_BACK:
        return '\b';
    case VK_ESCAPE:
        return 0x1B;
    default:
        return 0;
    }
}

void TranslateKey(const SDL_KeyboardEvent& e) {
    const HWND hwnd = TargetOf(e.windowID);
    if (!hwnd)
        return;
    const VirtualKey key = VirtualKeyFromSdl(e.keysym.sym, e.keysym.scancode);
    if (key.vk == 0)
        return;
    const bool down = e.type == SDL_KEYDOWN;
    // SDL's modifier state already leaves out an Alt key being released.
    const bool alt = (e.keysym.mod & KMOD_ALT) != 0 || (!down && IsAltKey(e.keysym.scancode));
    const bool ctrl = (e.keysym.mod & KMOD_CTRL) != 0;
    // Win32: with Alt (and not Ctrl) held, and for F10, key messages are system keys.
    const bool system = (alt && !ctrl) || key.vk == VK_F10;
    const bool wasDown = down ? e.repeat != 0 : true;
    const LPARAM lParam = KeyMessageLParam(key, alt, wasDown, !down);
    UINT msg = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    EnqueueInput(hwnd, msg, static_cast<WPARAM>(key.vk), lParam);
    if (down) {
        if (const WPARAM ch = ControlCharacter(key.vk)) {
            Enqueue(hwnd, system ? WM_SYSCHAR : WM_CHAR, ch, lParam);
        }
    }
}

// Code points of a UTF-8 text-input event; bad bytes become U+FFFD.
void TranslateText(const SDL_TextInputEvent& e) {
    const HWND hwnd = TargetOf(e.windowID);
    if (!hwnd)
        return;
    for (wchar_t c : FromUtf8(e.text)) {
        EnqueueInput(hwnd, WM_CHAR, static_cast<WPARAM>(c), 1);
    }
}

// --- mouse ------------------------------------------------------------------

struct ButtonMessages {
    UINT down, up, dblclk;
    WPARAM xbutton; // HIWORD of wParam for the X buttons
};

bool ButtonMessagesOf(Uint8 button, ButtonMessages* out) {
    switch (button) {
    case SDL_BUTTON_LEFT:
        *out = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, 0};
        return true;
    case SDL_BUTTON_RIGHT:
        *out = {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, 0};
        return true;
    case SDL_BUTTON_MIDDLE:
        *out = {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, 0};
        return true;
    case SDL_BUTTON_X1:
        *out = {WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK, XBUTTON1};
        return true;
    case SDL_BUTTON_X2:
        *out = {WM_XBUTTONDOWN, WM_XBUTTONUP, WM_XBUTTONDBLCLK, XBUTTON2};
        return true;
    default:
        return false;
    }
}

void TranslateButton(const SDL_MouseButtonEvent& e) {
    Window* w = FindWindowBySdlId(e.windowID);
    ButtonMessages m;
    if (!w || !ButtonMessagesOf(e.button, &m))
        return;
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    // SDL counts clicks in a row; the second of each pair is Win32's double click.
    const UINT msg = down ? (e.clicks >= 2 && e.clicks % 2 == 0 ? m.dblclk : m.down) : m.up;
    const HWND hwnd = ToHwnd(*w);
    const PixelScale scale = ScaleOf(w->sdl);
    const LPARAM pos = PackPoint(scale.XToPixels(e.x), scale.YToPixels(e.y));
    // wParam holds the button state after the event, so the table changes
    // first (EnqueueInput applying the same change again does nothing).
    ApplyToKeyState(msg, m.xbutton << 16, pos);
    EnqueueInput(hwnd, msg, MouseKeyFlags() | (m.xbutton << 16), pos);
}

void TranslateMotion(const SDL_MouseMotionEvent& e) {
    Window* w = FindWindowBySdlId(e.windowID);
    if (!w)
        return;
    const PixelScale scale = ScaleOf(w->sdl);
    EnqueueInput(ToHwnd(*w), WM_MOUSEMOVE, MouseKeyFlags(),
                 PackPoint(scale.XToPixels(e.x), scale.YToPixels(e.y)));
}

void TranslateWheel(const SDL_MouseWheelEvent& e) {
    Window* w = FindWindowBySdlId(e.windowID);
    if (!w)
        return;
    float notches = e.preciseY;
    if (notches == 0.0f)
        notches = static_cast<float>(e.y);
    if (e.direction == SDL_MOUSEWHEEL_FLIPPED)
        notches = -notches;
    const int delta = static_cast<int>(std::lround(notches * WHEEL_DELTA));
    if (delta == 0)
        return;
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(w->sdl, &wx, &wy);
    const WPARAM wParam = MouseKeyFlags() | (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16);
    const PixelScale scale = ScaleOf(w->sdl);
    EnqueueInput(ToHwnd(*w), WM_MOUSEWHEEL, wParam,
                 PackPoint(wx + scale.XToPixels(e.mouseX), wy + scale.YToPixels(e.mouseY)));
}

// --- window events ----------------------------------------------------------

void TranslateWindowEvent(const SDL_WindowEvent& e) {
    Window* w = FindWindowBySdlId(e.windowID);
    if (!w)
        return;
    const HWND hwnd = ToHwnd(*w);
    switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MINIMIZED:
        QueueCurrentSize(*w);
        break;
    case SDL_WINDOWEVENT_MOVED:
        Enqueue(hwnd, WM_MOVE, 0, PackPoint(e.data1, e.data2));
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        EnqueuePaint(hwnd);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        Enqueue(hwnd, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        EnqueueInput(hwnd, WM_ACTIVATEAPP, TRUE, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        EnqueueInput(hwnd, WM_ACTIVATEAPP, FALSE, 0);
        break;
    default:
        break;
    }
}

// --- dropped files ------------------------------------------------------------

// One WM_DROPFILES per file; the path is SDL's to free.
void TranslateDrop(const SDL_DropEvent& e) {
    if (!e.file)
        return;
    Window* w = FindWindowBySdlId(e.windowID);
    const HWND hwnd = w ? ToHwnd(*w) : GetFocus();
    if (hwnd) {
        const HDROP drop = os::CreateDrop({FromUtf8(e.file)});
        Enqueue(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
    }
    SDL_free(e.file);
}

} // namespace

void TranslateSdlEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        TranslateKey(event.key);
        break;
    case SDL_TEXTINPUT:
        TranslateText(event.text);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        TranslateButton(event.button);
        break;
    case SDL_MOUSEMOTION:
        TranslateMotion(event.motion);
        break;
    case SDL_MOUSEWHEEL:
        TranslateWheel(event.wheel);
        break;
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(event.window);
        break;
    case SDL_DROPFILE:
        TranslateDrop(event.drop);
        break;
    default:
        break; // SDL_QUIT follows a window's close, which is WM_CLOSE already
    }
}

void PumpSdlEvents() {
    if (EndRequested() && !LiveWindows().empty() && TakeEndRequest()) {
        for (HWND hwnd : LiveWindows())
            Enqueue(hwnd, WM_CLOSE, 0, 0);
    }
    if (!VideoRunning())
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        TranslateSdlEvent(event);
}

} // namespace os::detail
