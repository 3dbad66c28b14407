// CDXUTDialog's message handling: keys for the focused control, hot keys,
// keyboard navigation (Tab and the arrows, when keyboard input is on), mouse
// messages for the focused control first and then the control under the
// mouse, focus loss on a click outside every control, and mouse-over.
#include "platform/dxut/DXUT.h"
#include "platform/dxut/gui/gui_internal.h"

#include <algorithm>

using namespace dxut::gui;

bool CDXUTDialog::MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (!m_bVisible)
        return false;

    // With "automation", the first key press or click turns keyboard input on.
    if (m_pManager && DXUTGetAutomation() &&
        (uMsg == WM_LBUTTONDOWN || uMsg == WM_LBUTTONDBLCLK || uMsg == WM_KEYDOWN)) {
        m_pManager->EnableKeyboardInputForAllDialogs();
    }

    switch (uMsg) {
    case WM_SIZE:
    case WM_MOVE:
        // The window changed under the mouse: no control is under it any more.
        if (m_pControlMouseOver) {
            m_pControlMouseOver->OnMouseLeave();
            m_pControlMouseOver = nullptr;
        }
        return false;
    case WM_ACTIVATEAPP:
        if (OwnsFocus() && s_pControlFocus->GetEnabled()) {
            if (wParam)
                s_pControlFocus->OnFocusIn();
            else
                s_pControlFocus->OnFocusOut();
        }
        return false;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
        return !m_bMinimized && HandleKeyMessage(uMsg, wParam, lParam);
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONUP:
    case WM_XBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
        return m_bMouseInput && !m_bMinimized && HandleMouseMessage(hWnd, uMsg, wParam, lParam);
    default:
        return false;
    }
}

bool CDXUTDialog::HandleKeyMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The focused control has the first say.
    if (OwnsFocus() && s_pControlFocus->GetEnabled() &&
        s_pControlFocus->HandleKeyboard(uMsg, wParam, lParam)) {
        return true;
    }
    if (uMsg != WM_KEYDOWN)
        return false;
    // A hot key acts as a click on its control.
    for (size_t i = 0; i < m_Controls.size(); ++i) {
        CDXUTControl* control = m_Controls[i].get();
        if (control->GetHotkey() != 0 && control->GetHotkey() == wParam && control->GetEnabled() &&
            control->GetVisible()) {
            control->OnHotkey(); // last: the event may change anything
            return true;
        }
    }
    return m_bKeyboardInput && HandleNavigationKey(wParam);
}

// Tab (Shift+Tab backwards) moves the focus to the next control that can
// have it; the arrows do too while this dialog has the focus.
bool CDXUTDialog::HandleNavigationKey(WPARAM wParam) {
    switch (wParam) {
    case VK_RIGHT:
    case VK_DOWN:
        return OwnsFocus() && CycleFocus(true);
    case VK_LEFT:
    case VK_UP:
        return OwnsFocus() && CycleFocus(false);
    case VK_TAB:
        if (!OwnsFocus() && s_pControlFocus)
            return false; // the dialog with the focus moves it
        return CycleFocus((GetKeyState(VK_SHIFT) & 0x8000) == 0);
    default:
        return false;
    }
}

bool CDXUTDialog::CycleFocus(bool bForward) {
    // The controls of this dialog, or of every visible registered dialog that
    // cycles across dialogs, in order.
    std::vector<CDXUTControl*> order;
    auto collect = [&order](CDXUTDialog* dialog) {
        for (auto& control : dialog->m_Controls) {
            if (control->CanHaveFocus())
                order.push_back(control.get());
        }
    };
    if (m_bCycleAcrossDialogs && m_pManager) {
        bool sawThis = false;
        for (CDXUTDialog* dialog : m_pManager->GetDialogs()) {
            if (dialog == this)
                sawThis = true;
            if (dialog == this || (dialog->m_bVisible && dialog->m_bCycleAcrossDialogs))
                collect(dialog);
        }
        if (!sawThis)
            collect(this);
    } else {
        collect(this);
    }
    if (order.empty())
        return false;

    const auto it = std::find(order.begin(), order.end(), s_pControlFocus);
    const int n = static_cast<int>(order.size());
    int next;
    if (it == order.end()) {
        next = bForward ? 0 : n - 1;
    } else {
        const int at = static_cast<int>(it - order.begin());
        next = (at + (bForward ? 1 : n - 1)) % n;
    }
    CDXUTControl* target = order[static_cast<size_t>(next)];
    target->m_pDialog->RequestFocus(target);
    return true;
}

bool CDXUTDialog::HandleMouseMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (uMsg == WM_MOUSEWHEEL && hWnd)
        ScreenToClient(hWnd, &pt); // the wheel comes in screen coordinates
    pt.x -= m_x;
    pt.y -= m_y;

    // The focused control first: a drag keeps reaching the control it began on.
    if (OwnsFocus() && s_pControlFocus->GetEnabled() &&
        s_pControlFocus->HandleMouse(uMsg, pt, wParam, lParam)) {
        return true;
    }
    CDXUTControl* control = GetControlAtPoint(pt);
    if (control && control->HandleMouse(uMsg, pt, wParam, lParam))
        return true;
    if (!control && uMsg == WM_LBUTTONDOWN && OwnsFocus()) {
        // A click outside every control takes the focus away.
        ClearFocus();
    }
    if (uMsg == WM_MOUSEMOVE)
        OnMouseMove(pt);
    return false;
}

void CDXUTDialog::OnMouseMove(POINT pt) {
    CDXUTControl* control = GetControlAtPoint(pt);
    if (control == m_pControlMouseOver)
        return;
    if (m_pControlMouseOver)
        m_pControlMouseOver->OnMouseLeave();
    m_pControlMouseOver = control;
    if (control)
        control->OnMouseEnter();
}
