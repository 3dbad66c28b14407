// CDXUTSlider: an integer value between a minimum and a maximum. The thumb
// (a square of the control's height, centred on the value's position) is
// dragged; a click on the track pages toward the click and then drags; a
// focused slider steps with the arrows, Home, End, Page Up and Page Down.
// Every change of value sends EVENT_SLIDER_VALUE_CHANGED, and releasing the
// mouse button after a press sends one more, changed or not.
#include "platform/dxut/DXUT.h"
#include "platform/dxut/gui/gui_internal.h"

#include <algorithm>
#include <cmath>

using namespace dxut::gui;

namespace {
constexpr int kTrackHeight = 6;
}

// m_Type tags the object as a slider for code that holds it only as a CDXUTControl.
CDXUTSlider::CDXUTSlider(CDXUTDialog* pDialog) : CDXUTControl(pDialog) {
    m_Type = DXUT_CONTROL_SLIDER;
}

// The thumb is centred on the value's position, so at either end half of it hangs outside the
// bounding box. Testing m_rcButton as well keeps that half clickable.
BOOL CDXUTSlider::ContainsPoint(POINT pt) {
    return Contains(m_rcBoundingBox, pt) || Contains(m_rcButton, pt);
}

void CDXUTSlider::UpdateRects() {
    CDXUTControl::UpdateRects();
    const int side = Height(m_rcBoundingBox);
    const int range = m_nMax - m_nMin;
    // With a width of 200 and a range of 0 to 100, the value 25 gives 25 * 200 / 100 = 50 pixels
    // from the left edge. An empty range gives 0 instead of dividing by zero.
    m_nButtonX =
        range > 0 ? static_cast<int>(static_cast<float>(m_nValue - m_nMin) *
                                     static_cast<float>(Width(m_rcBoundingBox)) / static_cast<float>(range))
                  : 0;
    const int left = m_rcBoundingBox.left + m_nButtonX - side / 2;
    m_rcButton = MakeRect(left, m_rcBoundingBox.top, left + side, m_rcBoundingBox.bottom);
}

// A maximum below the minimum is raised to it, which std::clamp in SetValueInternal relies on. A
// value that has to move into the new range sends the change event, marked as not from input.
void CDXUTSlider::SetRange(int nMin, int nMax) {
    m_nMin = nMin;
    m_nMax = std::max(nMin, nMax);
    SetValueInternal(m_nValue, false);
    // SetValueInternal returns early when the value stays, yet the thumb still moves: 50 sits
    // halfway along 0 to 100 but a quarter along 0 to 200.
    UpdateRects();
}

void CDXUTSlider::SetValueInternal(int nValue, bool bFromInput) {
    nValue = std::clamp(nValue, m_nMin, m_nMax);
    if (nValue == m_nValue)
        return;
    m_nValue = nValue;
    // The rectangles are brought up to date before the event goes out, so a handler sees value and
    // thumb in agreement.
    UpdateRects();
    if (m_pDialog)
        m_pDialog->SendEvent(EVENT_SLIDER_VALUE_CHANGED, bFromInput, this);
}

// The value whose thumb centre lies nearest to dialog x coordinate x.
int CDXUTSlider::ValueFromPos(int x) const {
    const int width = std::max(1, Width(m_rcBoundingBox));
    const float perPixel = static_cast<float>(m_nMax - m_nMin) / static_cast<float>(width);
    // Adding 0.5 and flooring rounds to the nearest value, below zero too, where a bare cast would
    // round toward zero. For 0 to 10 over 200 pixels, 33 pixels in gives 1.65 + 0.5, so 2. The
    // result may lie outside the range; SetValueInternal clamps it.
    return static_cast<int>(std::floor(0.5f + static_cast<float>(m_nMin) +
                                       perPixel * static_cast<float>(x - m_rcBoundingBox.left)));
}

int CDXUTSlider::PageSize() const {
    // At least 1, so that paging still moves a slider whose range is below 10.
    return std::max(1, (m_nMax - m_nMin) / 10);
}

bool CDXUTSlider::HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM) {
    if (!m_bEnabled || !m_bVisible || uMsg != WM_KEYDOWN)
        return false;
    switch (wParam) {
    case VK_HOME:
        SetValueInternal(m_nMin, true);
        return true;
    case VK_END:
        SetValueInternal(m_nMax, true);
        return true;
    case VK_LEFT:
    case VK_DOWN:
        SetValueInternal(m_nValue - 1, true);
        return true;
    case VK_RIGHT:
    case VK_UP:
        SetValueInternal(m_nValue + 1, true);
        return true;
    case VK_NEXT:
        SetValueInternal(m_nValue - PageSize(), true);
        return true;
    case VK_PRIOR:
        SetValueInternal(m_nValue + PageSize(), true);
        return true;
    default:
        return false;
    }
}

bool CDXUTSlider::HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM) {
    if (!m_bEnabled || !m_bVisible)
        return false;
    switch (uMsg) {
    case WM_LBUTTONDOWN:
    // In a window class with CS_DBLCLKS, Windows sends this in place of the second button-down, so
    // quick repeated clicks each count as a press.
    case WM_LBUTTONDBLCLK: {
        if (!ContainsPoint(pt))
            return false;
        m_bPressed = true;
        // Capture keeps the moves and the release coming when the pointer leaves the window during
        // a drag.
        if (HWND hwnd = DXUTGetHWND())
            SetCapture(hwnd);
        if (!m_bHasFocus)
            m_pDialog->RequestFocus(this);
        if (Contains(m_rcButton, pt)) {
            // Grabbed where it was hit: the thumb keeps that offset to the mouse.
            m_nDragOffset = m_rcBoundingBox.left + m_nButtonX - pt.x;
            return true;
        }
        m_nDragOffset = 0;
        // The step stops at the click: from 20 with a page of 10, a target of 80 gives 30 and a
        // target of 25 gives 25.
        const int target = ValueFromPos(pt.x);
        if (target > m_nValue)
            SetValueInternal(std::min(m_nValue + PageSize(), target), true);
        else if (target < m_nValue)
            SetValueInternal(std::max(m_nValue - PageSize(), target), true);
        return true;
    }
    case WM_MOUSEMOVE:
        if (!m_bPressed)
            return false;
        // If the thumb's centre was at 150 and was grabbed at 146, the offset is 4, and a move to
        // 156 puts the centre at about 160.
        SetValueInternal(ValueFromPos(pt.x + m_nDragOffset), true);
        return true;
    case WM_LBUTTONUP:
        if (!m_bPressed)
            return false;
        m_bPressed = false;
        if (GetCapture())
            ReleaseCapture();
        m_pDialog->SendEvent(EVENT_SLIDER_VALUE_CHANGED, true, this); // last: the event may change anything
        return true;
    case WM_MOUSEWHEEL:
        if (!ContainsPoint(pt))
            return false;
        // The delta is signed and one notch is WHEEL_DELTA (120), so 240 adds 2, -120 subtracts 1
        // and a partial 60 does nothing.
        SetValueInternal(m_nValue + GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA, true);
        return true;
    default:
        return false;
    }
}

void CDXUTSlider::Render(IDirect3DDevice9*, float) {
    if (!m_bVisible)
        return;
    const RECT& box = m_rcBoundingBox;
    const int centreX = box.left + m_nButtonX;
    const int trackTop = box.top + (Height(box) - kTrackHeight) / 2;
    const RECT track = MakeRect(box.left, trackTop, box.right, trackTop + kTrackHeight);
    // The filled part is never narrower than the track is high, so it keeps a full pill shape at
    // the minimum value.
    const RECT filled =
        MakeRect(box.left, trackTop, std::max(centreX, box.left + kTrackHeight), track.bottom);
    m_pDialog->DrawFrame(Sprite::kPillFill, track, m_bEnabled ? color::kTrack : color::kFillDisabled);
    if (m_bEnabled)
        m_pDialog->DrawFrame(Sprite::kPillFill, filled, color::kTrackValue);

    // The drawn thumb is narrower than the square that takes clicks: a height of 22 draws 12
    // pixels wide inside a 22-pixel target.
    const int thumbWidth = std::max(8, Height(box) * 6 / 11);
    const RECT thumb = MakeRect(centreX - thumbWidth / 2, box.top + 2, centreX - thumbWidth / 2 + thumbWidth,
                                box.bottom - 2);
    // m_bPressed keeps the highlight while a drag has left the control.
    D3DCOLOR fill = (m_bMouseOver || m_bPressed) ? color::kThumbOver : color::kThumb;
    D3DCOLOR border = m_bHasFocus ? color::kBorderFocus : color::kThumbBorder;
    if (!m_bEnabled)
        fill = border = color::kTextDisabled;
    m_pDialog->DrawFrame(Sprite::kRoundFill, thumb, fill);
    m_pDialog->DrawFrame(Sprite::kRoundRing, thumb, border);
}
