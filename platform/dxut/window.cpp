// The framework's window: creation, the window procedure (the program's
// message callback first, then the framework's own handling), the default hot
// keys, resizing and the full-screen cursor.
#include "platform/dxut/framework.h"

namespace dxut {
namespace {

// Messages enter through WindowProc, which records held keys and buttons in the shared State
// before the program's callback can end the handling. What passes goes to the keyboard and mouse
// callbacks, then to the cases for size, activation, hot keys, close and destroy. Flags in State
// decide whether a resize may reset the device. DXUTCreateWindow stores the window handle there,
// and OnDestroy clears it.
bool IsKeyMessage(UINT msg) {
    return msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYUP;
}

bool IsMouseMessage(UINT msg) {
    // WM_MOUSEMOVE (0x0200) lies just below the first range (0x0201 to 0x0209), so moves do not
    // count here and the caller tests for them separately.
    return (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK) ||
           (msg >= WM_XBUTTONDOWN && msg <= WM_XBUTTONDBLCLK) || msg == WM_MOUSEWHEEL;
}

bool AltDown(LPARAM lParam) {
    return (HIWORD(lParam) & KF_ALTDOWN) != 0;
}

// Key and button state for DXUTIsKeyDown / DXUTIsMouseButtonDown.
void TrackInput(State& s, UINT msg, WPARAM wParam) {
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // The mask keeps the index within 0 to 255 whatever wParam the message carries.
        s.keys[wParam & 0xff] = true;
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        s.keys[wParam & 0xff] = false;
        break;
    case WM_LBUTTONDOWN:
    // The second press of a double click arrives as this message in place of a button-down, so
    // both must mark the button as held.
    case WM_LBUTTONDBLCLK:
        s.mouseButtons[0] = true;
        break;
    case WM_LBUTTONUP:
        s.mouseButtons[0] = false;
        break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        s.mouseButtons[1] = true;
        break;
    case WM_MBUTTONUP:
        s.mouseButtons[1] = false;
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        s.mouseButtons[2] = true;
        break;
    case WM_RBUTTONUP:
        s.mouseButtons[2] = false;
        break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    case WM_XBUTTONUP: {
        const bool down = msg != WM_XBUTTONUP;
        if (HIWORD(wParam) & XBUTTON1)
            s.mouseButtons[3] = down;
        if (HIWORD(wParam) & XBUTTON2)
            s.mouseButtons[4] = down;
        break;
    }
    default:
        break;
    }
}

void ForwardToInputCallbacks(State& s, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const CallbackTable& cb = s.callbacks;
    if (cb.keyboard && IsKeyMessage(msg)) {
        const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
        cb.keyboard(static_cast<UINT>(wParam), down, AltDown(lParam), cb.keyboardContext);
    }
    if (cb.mouse && (IsMouseMessage(msg) || (msg == WM_MOUSEMOVE && cb.mouseMoves))) {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int wheel = 0;
        if (msg == WM_MOUSEWHEEL) {
            wheel = GET_WHEEL_DELTA_WPARAM(wParam);
            ScreenToClient(hwnd, &pt); // wheel positions are on the screen
        }
        // The table holds middle at 1 and right at 2, but the callback is passed right before
        // middle, hence the order 0, 2, 1.
        cb.mouse(s.mouseButtons[0], s.mouseButtons[2], s.mouseButtons[1], s.mouseButtons[3],
                 s.mouseButtons[4], wheel, pt.x, pt.y, cb.mouseContext);
    }
}

void ToggleFillMode(State& s) {
    if (!s.device)
        return;
    // If the query leaves mode untouched, it counts as solid and the toggle turns wireframe on.
    DWORD mode = D3DFILL_SOLID;
    s.device->GetRenderState(D3DRS_FILLMODE, &mode);
    s.device->SetRenderState(D3DRS_FILLMODE, mode == D3DFILL_WIREFRAME ? D3DFILL_SOLID : D3DFILL_WIREFRAME);
}

// A client size different from the back buffer resets the device (in full
// screen too: a window manager may resize the window after the switch).
void OnSize(State& s, HWND hwnd, WPARAM wParam) {
    if (wParam == SIZE_MINIMIZED) {
        // Repeated minimize messages pause only once, so each pause is matched by the single
        // resume below.
        if (!s.minimized) {
            s.minimized = true;
            DXUTPause(true, true);
        }
        return;
    }
    if (s.minimized) {
        s.minimized = false;
        DXUTPause(false, false);
    }
    // A resize that arrives during a device change must not start a second change inside the
    // first.
    if (!s.device || s.insideDeviceChange || s.finished)
        return;
    // The current size, not the message's: several may be queued.
    RECT rc{};
    if (!GetClientRect(hwnd, &rc) || rc.right <= 0 || rc.bottom <= 0)
        return;
    // Of several queued messages for a resize to 800 by 600, those handled once the settings hold
    // that size stop here without another reset.
    if (static_cast<UINT>(rc.right) == s.settings.pp.BackBufferWidth &&
        static_cast<UINT>(rc.bottom) == s.settings.pp.BackBufferHeight) {
        return;
    }
    DXUTDeviceSettings next = s.settings;
    next.pp.BackBufferWidth = static_cast<UINT>(rc.right);
    next.pp.BackBufferHeight = static_cast<UINT>(rc.bottom);
    DXUTCreateDeviceFromSettings(&next);
}

void OnDestroy(State& s, HWND hwnd) {
    CleanupAtExit();
    if (s.hwnd == hwnd)
        s.hwnd = nullptr;
    PostQuitMessage(0);
}

} // namespace

// Returns true when the key is a hot key, even if a held key's repeat makes it do nothing.
// Alt+Enter obeys handleAltEnter alone; the others obey handleDefaultHotkeys.
bool HandleHotKey(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    State& s = GetState();
    // Set when the key was already down: without this test, holding Alt+Enter would switch the
    // window mode over and over.
    const bool repeat = (HIWORD(lParam) & KF_REPEAT) != 0;
    if (msg == WM_SYSKEYDOWN && wParam == VK_RETURN && AltDown(lParam)) {
        if (!s.handleAltEnter)
            return false;
        if (!repeat)
            DXUTToggleFullScreen();
        return true;
    }
    if (msg != WM_KEYDOWN || !s.handleDefaultHotkeys)
        return false;
    switch (wParam) {
    case VK_ESCAPE:
        // Closing goes through WindowProc as a message, so the program's callback sees it and can
        // keep the window open.
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        return true;
    case VK_PAUSE:
        if (!repeat)
            PauseTime(!DXUTIsTimePaused());
        return true;
    case VK_F3:
        if (!repeat)
            DXUTToggleREF();
        return true;
    case VK_F8:
        if (!repeat)
            ToggleFillMode(s);
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    State& s = GetState();
    // This comes before the callback, so the key state is current inside it and stays right even
    // when it swallows the message.
    TrackInput(s, msg, wParam);
    const CallbackTable& cb = s.callbacks;
    if (cb.msgProc) {
        bool noFurtherProcessing = false;
        const LRESULT result = cb.msgProc(hwnd, msg, wParam, lParam, &noFurtherProcessing, cb.msgProcContext);
        if (noFurtherProcessing)
            return result;
    }
    ForwardToInputCallbacks(s, hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_SIZE:
        OnSize(s, hwnd, wParam);
        return 0;
    case WM_ACTIVATEAPP:
        s.active = wParam != 0;
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        HandleHotKey(hwnd, msg, wParam, lParam);
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        OnDestroy(s, hwnd);
        return 0;
    default:
        return 0;
    }
}

void ApplyCursorSettings() {
    State& s = GetState();
    if (!s.hwnd)
        return;
    const bool fullscreen = s.device && !s.settings.pp.Windowed;
    const bool hide = fullscreen && !s.showCursorWhenFullScreen;
    // ShowCursor counts its calls, so it is called only on a change. Hiding twice from 0 would
    // give -2, and one later show would leave -1, still hidden.
    if (hide != s.cursorHidden) {
        ShowCursor(hide ? FALSE : TRUE);
        s.cursorHidden = hide;
    }
    if (fullscreen && s.clipCursorWhenFullScreen) {
        RECT rc{};
        GetWindowRect(s.hwnd, &rc);
        ClipCursor(&rc);
    } else {
        ClipCursor(NULL);
    }
}

} // namespace dxut

// Returns S_FALSE once the run is finished, and S_OK without applying the new title or position if
// a window already exists.
HRESULT DXUTCreateWindow(const WCHAR* strWindowTitle, HINSTANCE, HICON, HMENU, int x, int y) {
    dxut::State& s = dxut::GetState();
    if (s.finished)
        return S_FALSE;
    if (s.hwnd)
        return S_OK;
    s.windowTitle = strWindowTitle ? strWindowTitle : L"";
    os::WindowDesc desc;
    desc.title = s.windowTitle;
    desc.x = s.options.startX.value_or(x);
    desc.y = s.options.startY.value_or(y);
    // An unset width reads as 0 and, like a zero or negative one, gives 640; the option is
    // dereferenced only when it holds a value.
    desc.width = s.options.width.value_or(0) > 0 ? *s.options.width : 640;
    desc.height = s.options.height.value_or(0) > 0 ? *s.options.height : 480;
    desc.resizable = true;
    const HWND hwnd = os::CreateAppWindow(desc, dxut::WindowProc);
    if (!hwnd) {
        DXUT_ERR(L"CreateWindow", E_FAIL);
        s.exitCode = 1;
        // Later calls to this function then return S_FALSE instead of trying again.
        s.finished = true;
        return E_FAIL;
    }
    s.hwnd = hwnd;
    return S_OK;
}
