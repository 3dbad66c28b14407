// CDXUTComboBox: items with data, one of them selected, chosen from a list
// that drops down below the box. A click on the box opens or closes the list,
// a click on an item selects it, a click elsewhere closes it; a focused combo
// box steps its selection with the arrows (or moves the highlight while
// open), Enter takes the highlighted item, F4 and space open and close it.
// A selection the user makes sends EVENT_COMBOBOX_SELECTION_CHANGED.
#include "platform/dxut/DXUT.h"
#include "platform/dxut/gui/gui_internal.h"

#include <algorithm>

using namespace dxut::gui;

namespace {
// Runs a drop-down list on top of the button's press handling. Geometry flows one way: UpdateRects
// derives the box, arrow, text and list rectangles, and LayoutItems places the rows from the list
// rectangle and the scroll position. Drawing and hit tests then read those stored rectangles, so a
// change to the items, the drop height or the scroll position must be followed by a new layout.
// The selected index is -1 exactly when there are no items, and an empty list is never open; the
// clamps and item lookups rely on both. User input ends in SelectFromInput, which alone sends the
// event.
constexpr int kItemHeight = 18;
constexpr int kListPadding = 2;
constexpr int kTextInset = 6;
constexpr LPARAM kRepeatBit = LPARAM(1) << 30;
} // namespace

CDXUTComboBox::CDXUTComboBox(CDXUTDialog* pDialog) : CDXUTButton(pDialog) {
    m_Type = DXUT_CONTROL_COMBOBOX;
}

// The arrow area is a square of the box's height at its right end. The list starts one pixel below
// the box and is just tall enough for its rows: five rows give 5 * 18 + 2 * 2 = 94 pixels.
void CDXUTComboBox::UpdateRects() {
    CDXUTButton::UpdateRects();
    const RECT& box = m_rcBoundingBox;
    m_rcButton = MakeRect(box.right - Height(box), box.top, box.right, box.bottom);
    m_rcText = MakeRect(box.left + kTextInset, box.top, m_rcButton.left, box.bottom);
    const int rows = VisibleItemCount();
    m_rcDropdown =
        MakeRect(box.left, box.bottom + 1, box.right, box.bottom + 1 + rows * kItemHeight + 2 * kListPadding);
    LayoutItems();
}

// Whole rows that fit the drop height, at least one, but no more than there are items. The default
// height of 100 gives 100 / 18 = 5 rows; with three items the result is 3, with none it is 0.
int CDXUTComboBox::VisibleItemCount() const {
    const int fit = std::max(1, m_nDropHeight / kItemHeight);
    return std::min(fit, static_cast<int>(m_Items.size()));
}

// Items scrolled out of view get a rectangle too, above or below the list, so bVisible must be
// tested along with rcActive.
void CDXUTComboBox::LayoutItems() {
    const int rows = VisibleItemCount();
    for (int i = 0; i < static_cast<int>(m_Items.size()); ++i) {
        DXUTComboBoxItem& item = m_Items[static_cast<size_t>(i)];
        const int row = i - m_iScrollTop;
        item.bVisible = row >= 0 && row < rows;
        const int top = m_rcDropdown.top + kListPadding + row * kItemHeight;
        item.rcActive = MakeRect(m_rcDropdown.left + kListPadding, top, m_rcDropdown.right - kListPadding,
                                 top + kItemHeight);
    }
}

// Scrolls no further than needed to show the highlighted item. With five rows and the top at 0,
// highlighting item 7 moves the top to 7 - 5 + 1 = 3, which shows items 3 to 7.
void CDXUTComboBox::ScrollToFocused() {
    const int rows = VisibleItemCount();
    if (m_iFocused >= 0) {
        if (m_iFocused < m_iScrollTop)
            m_iScrollTop = m_iFocused;
        if (m_iFocused >= m_iScrollTop + rows)
            m_iScrollTop = m_iFocused - rows + 1;
    }
    // Pulls the view back when the list has shrunk or more rows fit: six items in five rows allow
    // a top of at most 1.
    m_iScrollTop = std::clamp(m_iScrollTop, 0, std::max(0, static_cast<int>(m_Items.size()) - rows));
    LayoutItems();
}

int CDXUTComboBox::ItemAtPoint(POINT pt) const {
    for (size_t i = 0; i < m_Items.size(); ++i) {
        if (m_Items[i].bVisible && Contains(m_Items[i].rcActive, pt))
            return static_cast<int>(i);
    }
    // Reached also for a point on the list's padding, so callers must handle -1 even inside the
    // drop-down rectangle.
    return -1;
}

BOOL CDXUTComboBox::ContainsPoint(POINT pt) {
    return Contains(m_rcBoundingBox, pt) || (m_bOpened && Contains(m_rcDropdown, pt));
}

// Opening and closing both put the highlight back on the selection, so closing this way discards a
// highlight the user moved but did not take.
void CDXUTComboBox::Open(bool bOpen) {
    m_bOpened = bOpen && !m_Items.empty();
    m_iFocused = m_iSelected;
    ScrollToFocused();
}

// The index may lie outside the list; it is clamped, so stepping past either end stays on the end
// item. Choosing the item already selected sends no event.
void CDXUTComboBox::SelectFromInput(int index) {
    if (m_Items.empty())
        return;
    index = std::clamp(index, 0, static_cast<int>(m_Items.size()) - 1);
    m_iFocused = index;
    ScrollToFocused();
    if (index == m_iSelected)
        return;
    m_iSelected = index;
    // Comes last because the callback may change the items or the selection.
    m_pDialog->SendEvent(EVENT_COMBOBOX_SELECTION_CHANGED, true, this);
}

// Space or the hot key: open the list, or take the highlighted item and close it.
void CDXUTComboBox::Activate() {
    if (!m_bOpened) {
        Open(true);
        return;
    }
    // The list is closed before the selection is made, so the callback already sees it closed.
    // Open(false) would not do here, as it moves the highlight back to the old selection.
    const int focused = m_iFocused;
    m_bOpened = false;
    SelectFromInput(focused);
}

void CDXUTComboBox::OnHotkey() {
    if (m_pDialog->IsKeyboardInputEnabled())
        m_pDialog->RequestFocus(this);
    Activate();
}

// Losing the focus cancels an open list; the highlighted item is not taken.
void CDXUTComboBox::OnFocusOut() {
    CDXUTButton::OnFocusOut();
    if (m_bOpened)
        Open(false);
}

bool CDXUTComboBox::HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (!m_bEnabled || !m_bVisible)
        return false;
    // The button code marks the press on key-down and calls this class's Activate on key-up, so
    // holding space does not toggle the list repeatedly.
    if (wParam == VK_SPACE)
        return CDXUTButton::HandleKeyboard(uMsg, wParam, lParam);
    if (uMsg != WM_KEYDOWN)
        return false;
    switch (wParam) {
    case VK_RETURN:
        // With the list closed, Enter is left unconsumed.
        if (!m_bOpened)
            return false;
        Activate();
        return true;
    case VK_F4:
        // Bit 30 of lParam is set when the key was already down. Auto-repeat is swallowed, or
        // holding F4 would keep opening and closing the list.
        if ((lParam & kRepeatBit) == 0)
            Activate();
        return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
        const int step = (wParam == VK_LEFT || wParam == VK_UP) ? -1 : 1;
        if (m_bOpened) {
            // An open list has at least one item, so the upper bound is never below 0. Only the
            // highlight moves here; the selection waits for Activate.
            m_iFocused = std::clamp(m_iFocused + step, 0, static_cast<int>(m_Items.size()) - 1);
            ScrollToFocused();
        } else if (m_iSelected >= 0) {
            SelectFromInput(m_iSelected + step);
        }
        return true;
    }
    default:
        return false;
    }
}

bool CDXUTComboBox::HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM) {
    if (!m_bEnabled || !m_bVisible)
        return false;
    switch (uMsg) {
    case WM_MOUSEMOVE:
        if (m_bOpened && Contains(m_rcDropdown, pt)) {
            const int i = ItemAtPoint(pt);
            // Over the padding the last highlight stays.
            if (i >= 0)
                m_iFocused = i;
            return true;
        }
        return m_bPressed;
    case WM_LBUTTONDOWN:
    // A quick second press arrives as a double-click message and must count as a press too, or it
    // would be lost.
    case WM_LBUTTONDBLCLK:
        if (Contains(m_rcBoundingBox, pt)) {
            m_bPressed = true;
            if (HWND hwnd = DXUTGetHWND())
                SetCapture(hwnd);
            if (!m_bHasFocus)
                m_pDialog->RequestFocus(this);
            // The list reacts to the press, not the release; the button-up case below only ends
            // the press and the capture.
            Open(!m_bOpened);
            return true;
        }
        if (m_bOpened && Contains(m_rcDropdown, pt)) {
            const int i = ItemAtPoint(pt);
            // Cleared directly, after the item under the mouse has been found, so that a callback
            // sees the list closed.
            m_bOpened = false;
            m_bPressed = true; // the release belongs to this click too
            if (HWND hwnd = DXUTGetHWND())
                SetCapture(hwnd);
            if (i >= 0)
                SelectFromInput(i); // last: the event may change anything
            else
                Open(false);
            return true;
        }
        if (m_bOpened)
            Open(false); // a click elsewhere closes the list and goes on
        return false;
    case WM_LBUTTONUP:
        if (!m_bPressed)
            return false;
        m_bPressed = false;
        if (GetCapture())
            ReleaseCapture();
        return true;
    case WM_MOUSEWHEEL: {
        // Wheel-up is positive and moves towards the start of the list, hence the subtractions:
        // with item 2 selected, a delta of -240 is -2 notches and selects item 4 with a single
        // event.
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        if (m_bOpened && Contains(m_rcDropdown, pt)) {
            m_iScrollTop -= notches;
            m_iScrollTop = std::clamp(m_iScrollTop, 0,
                                      std::max(0, static_cast<int>(m_Items.size()) - VisibleItemCount()));
            // ScrollToFocused would drag the view back to the highlighted item, so only the rows
            // are laid out again.
            LayoutItems();
            return true;
        }
        if (!m_bOpened && m_bHasFocus && Contains(m_rcBoundingBox, pt) && m_iSelected >= 0) {
            SelectFromInput(m_iSelected - notches);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

void CDXUTComboBox::Render(IDirect3DDevice9*, float) {
    if (!m_bVisible)
        return;
    // A disabled box ignores hover and focus colours; otherwise the focus border wins over the
    // hover border.
    D3DCOLOR fill = color::kFill, border = color::kBorder, text = color::kText;
    if (!m_bEnabled) {
        fill = border = color::kFillDisabled;
        text = color::kTextDisabled;
    } else {
        if (m_bMouseOver || m_bOpened) {
            fill = color::kFillOver;
            border = color::kBorderOver;
        }
        if (m_bHasFocus)
            border = color::kBorderFocus;
    }
    m_pDialog->DrawFrame(Sprite::kRoundFill, m_rcBoundingBox, fill);
    m_pDialog->DrawFrame(Sprite::kRoundRing, m_rcBoundingBox, border);
    // Shrinks the square to about 16 pixels around its centre: a 22-pixel button loses (22 - 16) /
    // 2 = 3 on each side.
    const RECT arrow = Inflate(m_rcButton, -(Width(m_rcButton) - 16) / 2, -(Height(m_rcButton) - 16) / 2);
    m_pDialog->DrawSprite(Sprite::kArrowDown, arrow, text);
    if (const DXUTComboBoxItem* item = GetSelectedItem()) {
        m_pDialog->DrawText(item->strText.c_str(), m_rcText, text, DT_LEFT | DT_VCENTER | DT_NOCLIP, true);
    }
}

void CDXUTComboBox::RenderDropdown() {
    if (!m_bOpened || !m_bVisible)
        return;
    m_pDialog->DrawRect(m_rcDropdown, color::kListFill);
    m_pDialog->DrawFrame(Sprite::kRoundRing, m_rcDropdown, color::kBorderOver);
    for (size_t i = 0; i < m_Items.size(); ++i) {
        const DXUTComboBoxItem& item = m_Items[i];
        if (!item.bVisible)
            continue;
        if (static_cast<int>(i) == m_iFocused)
            m_pDialog->DrawRect(item.rcActive, color::kListSelection);
        // Rows already start kListPadding inside the list, so taking that off the inset lines item
        // text up with the text in the box.
        const RECT rc = MakeRect(item.rcActive.left + kTextInset - kListPadding, item.rcActive.top,
                                 item.rcActive.right, item.rcActive.bottom);
        m_pDialog->DrawText(item.strText.c_str(), rc, color::kText, DT_LEFT | DT_VCENTER | DT_NOCLIP, false);
    }
}

// ---------------------------------------------------------------------------
// Items
// ---------------------------------------------------------------------------
HRESULT CDXUTComboBox::AddItem(LPCWSTR strText, void* pData) {
    if (!strText)
        return E_INVALIDARG;
    DXUTComboBoxItem item;
    item.strText = strText;
    item.pData = pData;
    m_Items.push_back(std::move(item));
    if (m_Items.size() == 1)
        m_iSelected = m_iFocused = 0; // the only item is selected
    UpdateRects();
    return S_OK;
}

void CDXUTComboBox::RemoveAllItems() {
    m_Items.clear();
    m_iSelected = m_iFocused = -1;
    m_iScrollTop = 0;
    m_bOpened = false;
    UpdateRects();
}

HRESULT CDXUTComboBox::RemoveItem(UINT index) {
    if (index >= m_Items.size())
        return E_INVALIDARG;
    m_Items.erase(m_Items.begin() + static_cast<std::ptrdiff_t>(index));
    const int last = static_cast<int>(m_Items.size()) - 1;
    // Removing the last of three items while it is selected moves the selection to index 1;
    // removing the only item gives -1. No event is sent.
    if (m_iSelected > last)
        m_iSelected = last;
    m_iFocused = m_iSelected;
    if (m_Items.empty())
        m_bOpened = false;
    UpdateRects();
    // UpdateRects resized the list with the old scroll position; this corrects the position and
    // lays the rows out again.
    ScrollToFocused();
    return S_OK;
}

// Exact, case-sensitive match of the whole text; the first hit from iStart on wins, and a start
// past the end finds nothing.
int CDXUTComboBox::FindItem(LPCWSTR strText, UINT iStart) {
    if (!strText)
        return -1;
    for (size_t i = iStart; i < m_Items.size(); ++i) {
        if (m_Items[i].strText == strText)
            return static_cast<int>(i);
    }
    return -1;
}

bool CDXUTComboBox::ContainsItem(LPCWSTR strText, UINT iStart) {
    return FindItem(strText, iStart) >= 0;
}

// Null means either no such item or an item whose data is null.
void* CDXUTComboBox::GetItemData(LPCWSTR strText) {
    const int i = FindItem(strText);
    return i >= 0 ? m_Items[static_cast<size_t>(i)].pData : nullptr;
}

void* CDXUTComboBox::GetItemData(int nIndex) {
    return nIndex >= 0 && nIndex < static_cast<int>(m_Items.size())
               ? m_Items[static_cast<size_t>(nIndex)].pData
               : nullptr;
}

void CDXUTComboBox::SetDropHeight(UINT nHeight) {
    // The cap keeps the conversion to int from going negative for huge values. A height of 0 still
    // shows one row.
    m_nDropHeight = static_cast<int>(std::min<UINT>(nHeight, 4096));
    UpdateRects();
    ScrollToFocused();
}

DXUTComboBoxItem* CDXUTComboBox::GetItem(UINT index) {
    return index < m_Items.size() ? &m_Items[index] : nullptr;
}

DXUTComboBoxItem* CDXUTComboBox::GetSelectedItem() {
    return m_iSelected >= 0 ? &m_Items[static_cast<size_t>(m_iSelected)] : nullptr;
}

void* CDXUTComboBox::GetSelectedData() {
    const DXUTComboBoxItem* item = GetSelectedItem();
    return item ? item->pData : nullptr;
}

// Leaves an open list open and moves its highlight along with the selection.
HRESULT CDXUTComboBox::SetSelectedByIndex(UINT index) {
    if (index >= m_Items.size())
        return E_INVALIDARG;
    m_iSelected = m_iFocused = static_cast<int>(index);
    ScrollToFocused();
    return S_OK;
}

HRESULT CDXUTComboBox::SetSelectedByText(LPCWSTR strText) {
    const int i = FindItem(strText);
    return i >= 0 ? SetSelectedByIndex(static_cast<UINT>(i)) : E_FAIL;
}

// Compares the pointers themselves and takes the first match, so null finds the first item without
// data. On failure the selection stays as it was.
HRESULT CDXUTComboBox::SetSelectedByData(void* pData) {
    for (size_t i = 0; i < m_Items.size(); ++i) {
        if (m_Items[i].pData == pData)
            return SetSelectedByIndex(static_cast<UINT>(i));
    }
    return E_FAIL;
}
