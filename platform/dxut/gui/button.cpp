// CDXUTButton and CDXUTCheckBox. A press starts with the left button (or the
// space bar while focused) and completes when it is released over the
// control (or the space bar comes up): a click event for the button, a toggle
// and a changed event for the check box. A hot key completes a press at once.
#include "platform/dxut/DXUT.h"
#include "platform/dxut/gui/gui_internal.h"

using namespace dxut::gui;

namespace {

void CaptureMouse() {
    if (HWND hwnd = DXUTGetHWND())
        SetCapture(hwnd);
}

void ReleaseMouse() {
    if (GetCapture())
        ReleaseCapture();
}

struct Look {
    D3DCOLOR fill, border, text;
    int textOffset; // pressed content moves down-right by a pixel
};

Look ButtonLook(bool enabled, bool pressed, bool over, bool focus) {
    if (!enabled)
        return {color::kFillDisabled, color::kFillDisabled, color::kTextDisabled, 0};
    if (pressed)
        return {color::kFillPressed, color::kBorderPressed, color::kText, 1};
    Look look{color::kFill, color::kBorder, color::kText, 0};
    if (over)
        look = {color::kFillOver, color::kBorderOver, color::kText, 0};
    if (focus)
        look.border = color::kBorderFocus;
    return look;
}

} // namespace

// ---------------------------------------------------------------------------
// CDXUTButton
// ---------------------------------------------------------------------------
CDXUTButton::CDXUTButton(CDXUTDialog* pDialog) : CDXUTStatic(pDialog) {
    m_Type = DXUT_CONTROL_BUTTON;
}

BOOL CDXUTButton::ContainsPoint(POINT pt) {
    return Contains(m_rcBoundingBox, pt);
}

void CDXUTButton::Activate() {
    m_pDialog->SendEvent(EVENT_BUTTON_CLICKED, true, this);
}

void CDXUTButton::OnHotkey() {
    if (m_pDialog->IsKeyboardInputEnabled())
        m_pDialog->RequestFocus(this);
    Activate();
}

bool CDXUTButton::HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM) {
    if (!m_bEnabled || !m_bVisible || wParam != VK_SPACE)
        return false;
    if (uMsg == WM_KEYDOWN) {
        m_bPressed = true;
        return true;
    }
    if (uMsg == WM_KEYUP && m_bPressed) {
        m_bPressed = false;
        Activate(); // last: the event may change anything
        return true;
    }
    return false;
}

bool CDXUTButton::HandleMouse(UINT uMsg, POINT pt, WPARAM, LPARAM) {
    if (!m_bEnabled || !m_bVisible)
        return false;
    switch (uMsg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!ContainsPoint(pt))
            return false;
        m_bPressed = true;
        CaptureMouse();
        if (!m_bHasFocus)
            m_pDialog->RequestFocus(this);
        return true;
    case WM_MOUSEMOVE:
        return m_bPressed; // a drag that began on the control stays with it
    case WM_LBUTTONUP:
        if (!m_bPressed)
            return false;
        m_bPressed = false;
        ReleaseMouse();
        if (ContainsPoint(pt))
            Activate(); // last: the event may change anything
        return true;
    default:
        return false;
    }
}

void CDXUTButton::Render(IDirect3DDevice9*, float) {
    if (!m_bVisible)
        return;
    const Look look = ButtonLook(m_bEnabled, m_bPressed, m_bMouseOver, m_bHasFocus);
    m_pDialog->DrawFrame(Sprite::kRoundFill, m_rcBoundingBox, look.fill);
    m_pDialog->DrawFrame(Sprite::kRoundRing, m_rcBoundingBox, look.border);
    m_pDialog->DrawText(m_strText.c_str(), Offset(m_rcBoundingBox, look.textOffset, look.textOffset),
                        look.text, DT_CENTER | DT_VCENTER | DT_NOCLIP, true);
}

// ---------------------------------------------------------------------------
// CDXUTCheckBox
// ---------------------------------------------------------------------------
CDXUTCheckBox::CDXUTCheckBox(CDXUTDialog* pDialog) : CDXUTButton(pDialog) {
    m_Type = DXUT_CONTROL_CHECKBOX;
}

// The box is a square of the control's height at its left; the text follows
// after a quarter of the box's width.
void CDXUTCheckBox::UpdateRects() {
    CDXUTButton::UpdateRects();
    m_rcButton = m_rcBoundingBox;
    m_rcButton.right = m_rcButton.left + Height(m_rcButton);
    m_rcText = m_rcBoundingBox;
    m_rcText.left += static_cast<int>(1.25f * static_cast<float>(Width(m_rcButton)));
}

BOOL CDXUTCheckBox::ContainsPoint(POINT pt) {
    return Contains(m_rcBoundingBox, pt) || Contains(m_rcButton, pt);
}

void CDXUTCheckBox::OnHotkey() {
    if (m_pDialog->IsKeyboardInputEnabled())
        m_pDialog->RequestFocus(this);
    Activate();
}

void CDXUTCheckBox::Activate() {
    SetCheckedInternal(!m_bChecked, true);
}

void CDXUTCheckBox::SetCheckedInternal(bool bChecked, bool bFromInput) {
    m_bChecked = bChecked;
    if (m_pDialog)
        m_pDialog->SendEvent(EVENT_CHECKBOX_CHANGED, bFromInput, this);
}

void CDXUTCheckBox::Render(IDirect3DDevice9*, float) {
    if (!m_bVisible)
        return;
    const Look look = ButtonLook(m_bEnabled, m_bPressed, m_bMouseOver, m_bHasFocus);
    const RECT box = Inflate(m_rcButton, -2, -2);
    m_pDialog->DrawFrame(Sprite::kRoundFill, box, look.fill);
    m_pDialog->DrawFrame(Sprite::kRoundRing, box, look.border);
    if (m_bChecked) {
        m_pDialog->DrawSprite(Sprite::kTick, Inflate(box, -1, -1),
                              m_bEnabled ? color::kTick : color::kTextDisabled);
    }
    m_pDialog->DrawText(m_strText.c_str(), m_rcText, look.text, DT_LEFT | DT_VCENTER | DT_NOCLIP, true);
}
