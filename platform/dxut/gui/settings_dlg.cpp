// CD3DSettingsDlg: a full-window dialog of combo boxes over the current
// device settings. Opening it reads the framework's settings; changing the
// device type or window mode refills the lists that depend on them; OK builds
// device settings from the choice and hands them to the framework's device
// change once the message that pressed OK has been handled.
#include "platform/dxut/gui/settings_dlg.h"

#include "platform/dxut/gui/gui_internal.h"
#include "platform/dxut/gui/settings_choices.h"

#include <algorithm>
#include <cstdint>

using namespace dxut::gui;

namespace {

// Pixel sizes of the column that Layout builds. Init also passes some of them to the Add calls,
// but only as first values, because Layout then sets each control's place and size.
constexpr int kLabelWidth = 160;
constexpr int kFieldX = 170;
constexpr int kFieldWidth = 230;
constexpr int kMinFieldWidth = 120;
constexpr int kRowHeight = 22;
constexpr int kRowStep = 28;
constexpr int kTitleHeight = 30;
constexpr int kButtonGap = 12;
constexpr int kComboRows = 5;
constexpr int kMargin = 4; // around the column when space is short
// The column at its roomy spacing: five list rows and the vertical-sync row, then the gap and the
// buttons, 30 + 6 * 28 + 12 + 22 = 232. Layout compares its own result with this to tell whether
// the rows were closed up.
constexpr int kPanelHeight = kTitleHeight + (kComboRows + 1) * kRowStep + kButtonGap + kRowHeight;
constexpr D3DCOLOR kClearColor = 0xFF1E2838;

// The combo boxes carry plain numbers in their data pointers: a device type, a flag, an index into
// m_Modes, or a format. Such a pointer must never be dereferenced; FromData turns it back.
void* ToData(std::uintptr_t value) {
    return reinterpret_cast<void*>(value);
}
std::uintptr_t FromData(void* data) {
    return reinterpret_cast<std::uintptr_t>(data);
}

// The selected item's data, or fallback when nothing is selected.
std::uintptr_t SelectedData(CDXUTComboBox* combo, std::uintptr_t fallback) {
    // The item itself is tested, not its data, since 0 is a real value here: "Full screen" is
    // stored as 0 and would otherwise look like no selection.
    return combo->GetSelectedItem() ? FromData(combo->GetSelectedData()) : fallback;
}

// Selects the item with this data, else the first one.
void SelectData(CDXUTComboBox* combo, std::uintptr_t data) {
    // An empty list is left without a selection, and SelectedData then gives its callers their
    // fallback.
    if (FAILED(combo->SetSelectedByData(ToData(data))) && combo->GetNumItems() > 0)
        combo->SetSelectedByIndex(0);
}

} // namespace

CD3DSettingsDlg::CD3DSettingsDlg() = default;
CD3DSettingsDlg::~CD3DSettingsDlg() = default;

void CD3DSettingsDlg::Init(CDXUTDialogResourceManager* pManager) {
    m_Dialog.Init(pManager);
    // A repeated Init starts from an empty dialog, so no control id is added twice.
    m_Dialog.RemoveAllControls();
    // OnEvent is static and gets this object back through the context pointer, so the object must
    // stay at the same address while the dialog can send events.
    m_Dialog.SetCallback(OnEvent, this);
    // Tab then goes round this dialog's own controls, as CycleFocus gathers no others.
    m_Dialog.SetCycleAcrossDialogs(false);
    m_Dialog.SetVisible(m_bActive);
    m_Dialog.SetBackgroundColors(0xFF34445E, 0xFF34445E, 0xFF151C28, 0xFF151C28);

    m_Dialog.AddStatic(kTitle, L"Direct3D Settings", 0, 0, kFieldX + kFieldWidth, kRowHeight);
    const struct {
        int label, field;
        LPCWSTR text;
        UINT rows;
    } rows[kComboRows] = {
        {kDeviceTypeLabel, kDeviceType, L"Device type", 2},
        {kWindowModeLabel, kWindowMode, L"Display mode", 2},
        {kResolutionLabel, kResolution, L"Resolution", 8},
        {kVertexProcessingLabel, kVertexProcessing, L"Vertex processing", 4},
        {kDepthFormatLabel, kDepthFormat, L"Depth/stencil format", 3},
    };
    for (const auto& row : rows) {
        CDXUTStatic* label = nullptr;
        m_Dialog.AddStatic(row.label, row.text, 0, 0, kLabelWidth, kRowHeight, false, &label);
        if (label)
            label->SetTextFormat(DT_RIGHT | DT_VCENTER | DT_NOCLIP);
        CDXUTComboBox* combo = nullptr;
        m_Dialog.AddComboBox(row.field, 0, 0, kFieldWidth, kRowHeight, 0, false, &combo);
        if (combo)
            combo->SetDropHeight(row.rows * 18);
    }
    m_Dialog.AddCheckBox(kVSync, L"Vertical sync", 0, 0, kFieldWidth, kRowHeight);
    m_Dialog.AddButton(kOK, L"OK", 0, 0, 110, kRowHeight);
    m_Dialog.AddButton(kCancel, L"Cancel", 0, 0, 110, kRowHeight);

    // These two items are fixed: FillFromCurrent only selects between them, while it empties and
    // refills the other lists.
    CDXUTComboBox* mode = m_Dialog.GetComboBox(kWindowMode);
    mode->AddItem(L"Windowed", ToData(1));
    mode->AddItem(L"Full screen", ToData(0));
    // A provisional size, until OnResetDevice passes that of the back buffer.
    Layout(512, 512);
}

// A column centred in the back buffer: title, five labelled lists, the
// vertical-sync box, then OK and Cancel. In a narrow back buffer the lists
// get narrower, and narrower still each label stands above its list; in a low
// one the rows close up. A column still taller than the back buffer scrolls
// (the mouse wheel), and a control that is not wholly inside is hidden.
void CD3DSettingsDlg::Layout(int width, int height) {
    m_Dialog.SetLocation(0, 0);
    m_Dialog.SetSize(width, height);
    // The limit is 170 + 120 + 8 = 298 pixels: at 298 the narrowest list still fits beside its
    // label, at 297 the labels move above.
    const bool stacked = width < kFieldX + kMinFieldWidth + 2 * kMargin;
    // Side by side, a list has its full 230 pixels from a width of 416 up (416 - 16 - 170); at 350
    // it gets 164.
    const int fieldWidth = stacked ? std::min(kFieldWidth, width - 2 * kMargin)
                                   : std::clamp(width - 16 - kFieldX, kMinFieldWidth, kFieldWidth);
    const int fieldX = stacked ? 0 : kFieldX;
    const int labelWidth = stacked ? fieldWidth : kLabelWidth;
    const int panelWidth = fieldX + fieldWidth;
    const int x0 = std::max(stacked ? kMargin : 0, (width - panelWidth) / 2);
    const int rowsPerList = stacked ? 2 : 1;
    // Has to add up the same steps as the placing code below, or centring and the scroll limit
    // would be off. A stacked list takes two rows, its label's and its own.
    const auto columnHeight = [&](int title, int step, int gap) {
        return title + (kComboRows * rowsPerList + 1) * step + gap + kRowHeight;
    };
    int titleHeight = kTitleHeight, rowStep = kRowStep, buttonGap = kButtonGap;
    // The roomy column needs 232 + 16 = 248 pixels of height. Below that the rows close up to 24 +
    // 6 * 24 + 4 + 22 = 194. Stacked columns are closed up at any height and come to 24 + 11 * 24
    // + 4 + 22 = 314.
    if (stacked || columnHeight(titleHeight, rowStep, buttonGap) + 2 * 8 > height) {
        titleHeight = kRowHeight + 2;
        rowStep = kRowHeight + 2;
        buttonGap = 4;
    }
    const int contentHeight = columnHeight(titleHeight, rowStep, buttonGap);
    const int margin = contentHeight == kPanelHeight ? 8 : kMargin;
    // Limits the scroll at each layout, so wheel turns past an end do not pile up and a larger
    // back buffer pulls the column back. With the 194-pixel column in a height of 150 the most is
    // 194 + 8 - 150 = 52, which leaves the buttons 4 pixels above the bottom edge. A column that
    // fits gets 0.
    m_iScroll = std::clamp(m_iScroll, 0, std::max(0, contentHeight + 2 * margin - height));
    const int y0 = std::max(margin, (height - contentHeight) / 2) - m_iScroll;
    auto place = [this, height](int id, int x, int y, int w) {
        if (CDXUTControl* c = m_Dialog.GetControl(id)) {
            c->SetLocation(x, y);
            c->SetSize(w, kRowHeight);
            c->SetVisible(y >= 0 && y + kRowHeight <= height);
        }
    };
    place(kTitle, x0, y0, panelWidth);
    int y = y0 + titleHeight;
    for (int r = 0; r < kComboRows; ++r) {
        // Row r's label and list are found by counting up from the first pair, so the ids must
        // alternate label and list, in the order of Init's table.
        place(kDeviceTypeLabel + 2 * r, x0, y, labelWidth);
        if (stacked)
            y += rowStep;
        place(kDeviceType + 2 * r, x0 + fieldX, y, fieldWidth);
        y += rowStep;
    }
    place(kVSync, x0 + fieldX, y, fieldWidth);
    const int buttonY = y + rowStep + buttonGap;
    // The two buttons share the list's width with 10 pixels between them: 230 gives 110 each.
    const int buttonWidth = (fieldWidth - 10) / 2;
    place(kOK, x0 + fieldX, buttonY, buttonWidth);
    place(kCancel, x0 + fieldX + fieldWidth - buttonWidth, buttonY, buttonWidth);
}

HRESULT CD3DSettingsDlg::OnCreateDevice(IDirect3DDevice9* pd3dDevice) {
    if (!pd3dDevice)
        return D3DERR_INVALIDCALL;
    // Kept without a reference of its own, which is why OnDestroyDevice only clears it.
    m_pd3dDevice = pd3dDevice;
    return S_OK;
}

HRESULT CD3DSettingsDlg::OnResetDevice() {
    if (!m_pd3dDevice)
        return S_OK;
    IDirect3DSurface9* backBuffer = nullptr;
    const HRESULT hr = m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (FAILED(hr))
        return hr;
    D3DSURFACE_DESC desc{};
    backBuffer->GetDesc(&desc);
    // Released before returning, because a back-buffer reference still held makes the next device
    // Reset fail.
    backBuffer->Release();
    Layout(static_cast<int>(desc.Width), static_cast<int>(desc.Height));
    // Every reset or new device while the dialog is open (a resize, Alt+Enter,
    // F3) changes the settings it shows: read them again, so that OK never
    // applies a stale mode or size.
    if (m_bActive)
        FillFromCurrent();
    return S_OK;
}

void CD3DSettingsDlg::OnLostDevice() {}

void CD3DSettingsDlg::OnDestroyDevice() {
    m_pd3dDevice = nullptr;
}

HRESULT CD3DSettingsDlg::OnRender(float fElapsedTime) {
    if (!m_pd3dDevice)
        return D3DERR_INVALIDCALL;
    DWORD flags = D3DCLEAR_TARGET;
    IDirect3DSurface9* depth = nullptr;
    // Clearing the depth buffer when none is bound makes Clear fail, so the flag depends on what
    // is set now. The getter adds a reference, given back at once.
    if (SUCCEEDED(m_pd3dDevice->GetDepthStencilSurface(&depth)) && depth) {
        flags |= D3DCLEAR_ZBUFFER;
        depth->Release();
    }
    HRESULT hr = m_pd3dDevice->Clear(0, nullptr, flags, kClearColor, 1.0f, 0);
    if (FAILED(hr))
        return hr;
    hr = m_pd3dDevice->BeginScene();
    if (FAILED(hr))
        return hr;
    hr = m_Dialog.OnRender(fElapsedTime);
    // Ends the scene even when the dialog failed to draw, so that BeginScene is always matched;
    // the drawing error is the one reported first.
    const HRESULT hrEnd = m_pd3dDevice->EndScene();
    return FAILED(hr) ? hr : hrEnd;
}

LRESULT CD3DSettingsDlg::MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // A press on OK or Cancel reaches OnControlEvent inside this call.
    const bool consumed = m_Dialog.MsgProc(hWnd, uMsg, wParam, lParam);
    if (!consumed && uMsg == WM_MOUSEWHEEL && m_bActive) {
        // Only a wheel message that no control used scrolls the column. One notch forward is 120 /
        // 120 * 28, so the column moves down by 28 pixels; Layout corrects a value out of range.
        m_iScroll -= GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * kRowStep;
        Layout(m_Dialog.GetWidth(), m_Dialog.GetHeight());
    }
    if (m_bApplyPending)
        ApplyPending();
    if (uMsg == WM_KEYDOWN && wParam == VK_F2)
        SetActive(false);
    return consumed ? 1 : 0;
}

void CD3DSettingsDlg::SetActive(bool bActive) {
    m_bActive = bActive;
    // Opening or closing drops an OK that has not been carried out yet.
    m_bApplyPending = false;
    if (bActive) {
        FillFromCurrent();
        m_Dialog.SetVisible(true);
    } else {
        m_Dialog.Refresh();
        // Hidden, the dialog's MsgProc returns false at once, so it takes no keys or clicks while
        // closed.
        m_Dialog.SetVisible(false);
    }
}

// ---------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------
bool CD3DSettingsDlg::SelectedWindowed() {
    return SelectedData(m_Dialog.GetComboBox(kWindowMode), m_Current.pp.Windowed ? 1 : 0) != 0;
}

D3DDEVTYPE CD3DSettingsDlg::SelectedDeviceType() {
    return static_cast<D3DDEVTYPE>(SelectedData(m_Dialog.GetComboBox(kDeviceType), m_Current.DeviceType));
}

// Takes a new snapshot of the framework's settings in m_Current, the base for the lists, the
// fallbacks and ApplyPending. Choices not yet applied are lost.
void CD3DSettingsDlg::FillFromCurrent() {
    m_Current = DXUTGetDeviceSettings();
    IDirect3D9* d3d = DXUTGetD3DObject();
    const SettingsSelection current = SelectionFromSettings(m_Current);

    CDXUTComboBox* type = m_Dialog.GetComboBox(kDeviceType);
    type->RemoveAllItems();
    for (D3DDEVTYPE t : DeviceTypeChoices(d3d, m_Current, current.windowed)) {
        type->AddItem(DeviceTypeText(t).c_str(), ToData(t));
    }
    // Device type and window mode must be selected before FillDependent, which reads both from
    // their lists.
    SelectData(type, current.deviceType);
    SelectData(m_Dialog.GetComboBox(kWindowMode), current.windowed ? 1 : 0);
    m_Dialog.GetCheckBox(kVSync)->SetChecked(current.vsync);
    // Emptied first, so that FillDependent finds no earlier choice to keep and takes the values of
    // m_Current.
    for (int id : {kResolution, kVertexProcessing, kDepthFormat})
        m_Dialog.GetComboBox(id)->RemoveAllItems();
    FillDependent();
}

// Refills resolution, vertex processing and depth format for the selected
// device type and window mode, keeping each list's choice where it remains.
void CD3DSettingsDlg::FillDependent() {
    IDirect3D9* d3d = DXUTGetD3DObject();
    const SettingsSelection current = SelectionFromSettings(m_Current);
    const D3DDEVTYPE type = SelectedDeviceType();
    const bool windowed = SelectedWindowed();

    CDXUTComboBox* resolution = m_Dialog.GetComboBox(kResolution);
    D3DDISPLAYMODE wanted = current.mode;
    // The index refers to the old m_Modes, so the chosen mode is copied out before the list is
    // replaced.
    const int selected = resolution->GetSelectedIndex();
    if (selected >= 0 && selected < static_cast<int>(m_Modes.size()))
        wanted = m_Modes[static_cast<size_t>(selected)];
    m_Modes = ResolutionChoices(d3d, m_Current, windowed);
    resolution->RemoveAllItems();
    for (size_t i = 0; i < m_Modes.size(); ++i)
        resolution->AddItem(ResolutionText(m_Modes[i]).c_str(), ToData(i));
    for (size_t i = 0; i < m_Modes.size(); ++i) {
        // Compared by size alone, as the same size may come with another refresh rate or format in
        // the new list.
        if (m_Modes[i].Width == wanted.Width && m_Modes[i].Height == wanted.Height) {
            resolution->SetSelectedByIndex(static_cast<UINT>(i));
        }
    }

    CDXUTComboBox* vp = m_Dialog.GetComboBox(kVertexProcessing);
    // Read before the list is emptied. If the new device type does not offer this choice,
    // SelectData takes the first entry.
    const std::uintptr_t wantedVp = SelectedData(vp, current.vertexProcessing);
    vp->RemoveAllItems();
    for (DWORD flags : VertexProcessingChoices(d3d, m_Current, type)) {
        vp->AddItem(VertexProcessingText(flags).c_str(), ToData(flags));
    }
    SelectData(vp, wantedVp);

    CDXUTComboBox* depth = m_Dialog.GetComboBox(kDepthFormat);
    const std::uintptr_t wantedDepth = SelectedData(depth, current.depthFormat);
    depth->RemoveAllItems();
    for (D3DFORMAT f : DepthFormatChoices(d3d, m_Current, type, windowed)) {
        depth->AddItem(DepthFormatText(f).c_str(), ToData(f));
    }
    SelectData(depth, wantedDepth);
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------
void CALLBACK CD3DSettingsDlg::OnEvent(UINT, int nControlID, CDXUTControl*, void* pUserContext) {
    static_cast<CD3DSettingsDlg*>(pUserContext)->OnControlEvent(nControlID);
}

void CD3DSettingsDlg::OnControlEvent(int nControlID) {
    switch (nControlID) {
    case kDeviceType:
    case kWindowMode:
        FillDependent();
        break;
    // The device change waits until the press has been handled: it calls
    // the device callbacks, which reach this dialog again.
    case kOK:
        m_bApplyPending = true;
        break;
    case kCancel:
        SetActive(false);
        break;
    // The other controls need no action here: ApplyPending reads them when OK is carried out.
    default:
        break;
    }
}

void CD3DSettingsDlg::ApplyPending() {
    m_bApplyPending = false;
    // Starts from the snapshot, so a list without a selection keeps the current value.
    SettingsSelection s = SelectionFromSettings(m_Current);
    s.deviceType = SelectedDeviceType();
    s.windowed = SelectedWindowed();
    const int r = m_Dialog.GetComboBox(kResolution)->GetSelectedIndex();
    if (r >= 0 && r < static_cast<int>(m_Modes.size()))
        s.mode = m_Modes[static_cast<size_t>(r)];
    s.vsync = m_Dialog.GetCheckBox(kVSync)->GetChecked();
    s.vertexProcessing =
        static_cast<DWORD>(SelectedData(m_Dialog.GetComboBox(kVertexProcessing), s.vertexProcessing));
    s.depthFormat = static_cast<D3DFORMAT>(SelectedData(m_Dialog.GetComboBox(kDepthFormat), s.depthFormat));
    DXUTDeviceSettings settings = SettingsFromSelection(m_Current, s);
    // Closed before the device change but after the lists are read: OnResetDevice, called during
    // the change, then finds the dialog inactive and does not refill it.
    SetActive(false);
    DXUTCreateDeviceFromSettings(&settings);
}
