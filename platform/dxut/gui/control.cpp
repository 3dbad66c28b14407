// CDXUTControl, the base of every control (position, size, state, hit test),
// and CDXUTStatic, the text label that takes no input.
#include "platform/dxut/gui/gui_internal.h"

#include <algorithm>

using namespace dxut::gui;

// ---------------------------------------------------------------------------
// CDXUTControl
// ---------------------------------------------------------------------------
CDXUTControl::CDXUTControl(CDXUTDialog* pDialog) : m_pDialog(pDialog) {}

CDXUTControl::~CDXUTControl() = default;

void CDXUTControl::Refresh() {
    m_bMouseOver = false;
    m_bHasFocus = false;
}

void CDXUTControl::Render(IDirect3DDevice9*, float) {}

// False tells the dialog the key was not used, so it goes on to hot keys and then to keyboard
// navigation.
bool CDXUTControl::HandleKeyboard(UINT, WPARAM, LPARAM) {
    return false;
}

// False lets the message pass from the focused control to the one under the mouse, then to focus
// loss and mouse-over tracking.
bool CDXUTControl::HandleMouse(UINT, POINT, WPARAM, LPARAM) {
    return false;
}

BOOL CDXUTControl::ContainsPoint(POINT pt) {
    return Contains(m_rcBoundingBox, pt);
}

void CDXUTControl::SetLocation(int x, int y) {
    m_x = x;
    m_y = y;
    UpdateRects();
}

void CDXUTControl::SetSize(int width, int height) {
    m_width = width;
    m_height = height;
    UpdateRects();
}

// Has to follow each change of position or size, because hit tests read this box. Right and bottom
// are exclusive: x 10 with width 100 gives right 110, so column 109 is the last one hit.
void CDXUTControl::UpdateRects() {
    m_rcBoundingBox = MakeRect(m_x, m_y, m_x + m_width, m_y + m_height);
}

// ---------------------------------------------------------------------------
// CDXUTStatic
// ---------------------------------------------------------------------------
CDXUTStatic::CDXUTStatic(CDXUTDialog* pDialog) : CDXUTControl(pDialog) {
    m_Type = DXUT_CONTROL_STATIC;
}

void CDXUTStatic::Render(IDirect3DDevice9*, float) {
    if (!m_bVisible || !m_pDialog)
        return;
    const D3DCOLOR c = m_bEnabled ? color::kText : color::kTextDisabled;
    m_pDialog->DrawText(m_strText.c_str(), m_rcBoundingBox, c, m_dwTextFormat, true);
}

HRESULT CDXUTStatic::GetTextCopy(LPWSTR strDest, UINT bufferCount) {
    if (!strDest || bufferCount == 0)
        return E_INVALIDARG;
    // One place is kept for the terminator. "Hello" into 4 characters gives n = min(5, 3) = 3: the
    // buffer holds "Hel" and the result is E_INVALIDARG, so a failure can still leave shortened
    // text behind.
    const size_t n = std::min<size_t>(m_strText.size(), bufferCount - 1);
    std::copy_n(m_strText.data(), n, strDest);
    strDest[n] = L'\0';
    return n == m_strText.size() ? S_OK : E_INVALIDARG;
}

HRESULT CDXUTStatic::SetText(LPCWSTR strText) {
    // A null pointer cannot be assigned to the string, so it becomes empty text.
    m_strText = strText ? strText : L"";
    return S_OK;
}
