// The message queue: posting, peeking, getting, dispatching and sending
// messages, WM_QUIT, and the default window procedure.
//
// Order: messages leave the queue in the order they were queued; SDL events
// are turned into messages whenever the queue is looked at. WM_QUIT is not
// queued: PostQuitMessage sets a flag, and WM_QUIT is returned once no other
// message matches, as on Win32. The window filter of PeekMessageW and
// GetMessageW does not hide WM_QUIT.
#include "platform/os/state.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace os::detail {
namespace {

// Guards the queue and both quit variables. It is not recursive and Enqueue locks it itself, so no
// code may call Enqueue while holding it.
std::mutex g_queueMutex;
std::condition_variable g_queueChanged;
std::deque<MSG> g_queue;
bool g_quitPosted = false;
int g_quitCode = 0;

MSG MakeMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    // Time and cursor position are taken when the message is made, not when it is retrieved.
    m.time = GetTickCount();
    m.pt = TrackedCursor();
    return m;
}

bool Matches(const MSG& m, HWND hwnd, UINT filterMin, UINT filterMax) {
    // A null hwnd matches messages of every window and those posted without one; a non-null hwnd
    // skips the latter.
    if (hwnd && m.hwnd != hwnd)
        return false;
    // Only 0 and 0 together mean no filter. With 0 and 0x0F the range test applies, and messages
    // up to WM_PAINT (0x0F) match.
    if (filterMin == 0 && filterMax == 0)
        return true;
    return m.message >= filterMin && m.message <= filterMax;
}

bool InRange(UINT msg, UINT filterMin, UINT filterMax) {
    return (filterMin == 0 && filterMax == 0) || (msg >= filterMin && msg <= filterMax);
}

// Takes (or copies) the first matching message; false when there is none.
bool TakeMessage(MSG* out, HWND hwnd, UINT filterMin, UINT filterMax, bool remove) {
    std::lock_guard lock(g_queueMutex);
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
        if (!Matches(*it, hwnd, filterMin, filterMax))
            continue;
        *out = *it;
        // Erasing invalidates the iterator, so the loop must not go on after it.
        if (remove)
            g_queue.erase(it);
        return true;
    }
    // Reached only when nothing queued matches, so with a filter set WM_QUIT can come out while
    // other messages still wait.
    if (g_quitPosted && InRange(WM_QUIT, filterMin, filterMax)) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = static_cast<WPARAM>(g_quitCode);
        out->time = GetTickCount();
        // A peek without removal leaves the flag set, and the next look finds WM_QUIT again.
        if (remove)
            g_quitPosted = false;
        return true;
    }
    return false;
}

bool IsMouseClientMessage(UINT msg) {
    // WM_MOUSEWHEEL lies inside the range but carries screen coordinates in lParam, so it must not
    // be taken for a client position.
    return msg >= WM_MOUSEMOVE && msg <= WM_XBUTTONDBLCLK && msg != WM_MOUSEWHEEL;
}

} // namespace

void Enqueue(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG m = MakeMessage(hwnd, msg, wParam, lParam);
    {
        std::lock_guard lock(g_queueMutex);
        g_queue.push_back(m);
    }
    g_queueChanged.notify_all();
}

void EnqueueInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Keys, cursor and focus are noted before the message is queued, so this tracking does not
    // wait for the program to retrieve it.
    ApplyToKeyState(msg, wParam, lParam);
    if (IsMouseClientMessage(msg))
        NoteCursorFromClient(hwnd, lParam);
    if (msg == WM_ACTIVATEAPP)
        NoteFocus(hwnd, wParam != 0);
    Enqueue(hwnd, msg, wParam, lParam);
}

void EnqueueSize(Window& window, int sizeType, int width, int height) {
    // Compares with the last size queued, not the last one handled. A change of sizeType alone
    // still gives a message.
    if (window.lastSizeType == sizeType && window.lastWidth == width && window.lastHeight == height)
        return;
    window.lastSizeType = sizeType;
    window.lastWidth = width;
    window.lastHeight = height;
    Enqueue(ToHwnd(window), WM_SIZE, static_cast<WPARAM>(sizeType), MAKELPARAM(width, height));
}

void EnqueuePaint(HWND hwnd) {
    {
        std::lock_guard lock(g_queueMutex);
        for (const MSG& m : g_queue) {
            // One pending paint per window is enough. The lock's block ends before Enqueue, which
            // takes the same mutex.
            if (m.hwnd == hwnd && m.message == WM_PAINT)
                return;
        }
    }
    Enqueue(hwnd, WM_PAINT, 0, 0);
}

void DropMessagesFor(HWND hwnd) {
    std::lock_guard lock(g_queueMutex);
    // A pending quit survives this, as it is held in a flag and not in the queue.
    std::erase_if(g_queue, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
}

} // namespace os::detail

using namespace os::detail;

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg)
        return FALSE;
    PumpSdlEvents();
    return TakeMessage(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    // The -1 counts as true in a plain while (GetMessageW(...)) loop, so callers must test for it.
    if (!msg || (hwnd && !FindWindow(hwnd)))
        return -1;
    for (;;) {
        PumpSdlEvents();
        if (TakeMessage(msg, hwnd, filterMin, filterMax, true))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        // The window can go away during the wait; without this check the loop could wait forever
        // for its messages.
        if (hwnd && !FindWindow(hwnd))
            return -1;
        if (VideoRunning()) {
            // The null event leaves what arrived in SDL's queue for the next pump. Enqueue signals
            // only the condition variable, so the 10 ms limit bounds how long a message from
            // another thread goes unnoticed here.
            SDL_WaitEventTimeout(nullptr, 10);
        } else {
            std::unique_lock lock(g_queueMutex);
            // No predicate is needed: after a spurious or missed wake-up the loop looks at the
            // queue again, at most about 10 ms late.
            g_queueChanged.wait_for(lock, std::chrono::milliseconds(10));
        }
    }
}

BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    // The WM_QUIT made by TakeMessage has no window, so dispatching it does nothing.
    if (!msg || !msg->hwnd)
        return 0;
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd && !FindWindow(hwnd))
        return FALSE;
    Enqueue(hwnd, msg, wParam, lParam);
    return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Bypasses the queue, so it overtakes messages already posted.
    return CallProc(hwnd, msg, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    {
        std::lock_guard lock(g_queueMutex);
        // A second call before WM_QUIT is retrieved replaces the exit code; only one WM_QUIT comes
        // out.
        g_quitPosted = true;
        g_quitCode = exitCode;
    }
    g_queueChanged.notify_all();
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    // A window procedure that wants to stay open must keep WM_CLOSE from getting here.
    if (msg == WM_CLOSE)
        DestroyWindow(hwnd);
    return 0;
}

namespace os {
void InjectMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Takes the path of input, not of PostMessageW, so key state, cursor and focus follow injected
    // messages too.
    EnqueueInput(hwnd, msg, wParam, lParam);
}
} // namespace os
