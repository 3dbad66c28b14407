// CDXUTDialog: its controls (added, found, removed), its event callback, the
// keyboard focus that all dialogs share, and drawing (OnRender and the
// helpers controls draw with). Message handling is in dialog_input.cpp.
#include "platform/d3dx/core/overlay_states.h"
#include "platform/dxut/gui/gui_internal.h"

#include <algorithm>

using namespace dxut::gui;

// One pointer for all dialogs, so giving focus to a control in one dialog takes it from a control
// in another. It does not own its target: the control belongs to some dialog's m_Controls, and
// ForgetControl has to clear the pointer before that control is destroyed.
CDXUTControl* CDXUTDialog::s_pControlFocus = nullptr;

CDXUTDialog::CDXUTDialog() = default;

// Controls go first, while the dialog's members are still intact, because s_pControlFocus outlives
// this object and must not keep pointing at one of them. The manager is told afterwards, even if
// Init was called with bRegisterDialog false.
CDXUTDialog::~CDXUTDialog() {
    RemoveAllControls();
    if (m_pManager)
        m_pManager->UnregisterDialog(this);
}

// Moving to another manager, or to null, first leaves the old one; passing the current manager
// again skips that step.
void CDXUTDialog::Init(CDXUTDialogResourceManager* pManager, bool bRegisterDialog) {
    if (m_pManager && m_pManager != pManager)
        m_pManager->UnregisterDialog(this);
    m_pManager = pManager;
    if (pManager && bRegisterDialog)
        pManager->RegisterDialog(this);
}

// ---------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------
HRESULT CDXUTDialog::InitControl(CDXUTControl* pControl) {
    if (!pControl)
        return E_INVALIDARG;
    // The index is the slot the control will take, so it holds only if the control is appended
    // next, as AddControl does. With two controls present the new one gets 2.
    pControl->m_Index = static_cast<UINT>(m_Controls.size());
    return pControl->OnInit();
}

// Takes ownership of pControl at once. If OnInit fails, the control is deleted on return and the
// caller's pointer is dead; on success it lives until RemoveControl, RemoveAllControls or the
// dialog's destructor.
HRESULT CDXUTDialog::AddControl(CDXUTControl* pControl) {
    if (!pControl)
        return E_INVALIDARG;
    std::unique_ptr<CDXUTControl> owned(pControl);
    // Set before InitControl so that OnInit can already reach the dialog.
    pControl->m_pDialog = this;
    const HRESULT hr = InitControl(pControl);
    if (FAILED(hr))
        return hr;
    m_Controls.push_back(std::move(owned));
    return S_OK;
}

namespace {
// Places a new control and hands it to the dialog; *ppCreated gets it on success.
template <typename T>
HRESULT AddPlaced(CDXUTDialog* dialog, T* control, int ID, int x, int y, int width, int height,
                  bool bIsDefault, T** ppCreated) {
    // Cleared up front, so after a failure the caller holds null and not a pointer to the control
    // AddControl has deleted.
    if (ppCreated)
        *ppCreated = nullptr;
    // ID, place, size and default flag are all set before AddControl, so OnInit runs on a fully
    // configured control.
    control->SetID(ID);
    control->SetLocation(x, y);
    control->SetSize(width, height);
    control->m_bIsDefault = bIsDefault;
    const HRESULT hr = dialog->AddControl(control);
    if (SUCCEEDED(hr) && ppCreated)
        *ppCreated = control;
    return hr;
}
} // namespace

HRESULT CDXUTDialog::AddStatic(int ID, LPCWSTR strText, int x, int y, int width, int height, bool bIsDefault,
                               CDXUTStatic** ppCreated) {
    auto* control = new CDXUTStatic(this);
    control->SetText(strText);
    return AddPlaced(this, control, ID, x, y, width, height, bIsDefault, ppCreated);
}

HRESULT CDXUTDialog::AddButton(int ID, LPCWSTR strText, int x, int y, int width, int height, UINT nHotkey,
                               bool bIsDefault, CDXUTButton** ppCreated) {
    auto* control = new CDXUTButton(this);
    control->SetText(strText);
    control->SetHotkey(nHotkey);
    return AddPlaced(this, control, ID, x, y, width, height, bIsDefault, ppCreated);
}

HRESULT CDXUTDialog::AddCheckBox(int ID, LPCWSTR strText, int x, int y, int width, int height, bool bChecked,
                                 UINT nHotkey, bool bIsDefault, CDXUTCheckBox** ppCreated) {
    auto* control = new CDXUTCheckBox(this);
    control->SetText(strText);
    control->SetHotkey(nHotkey);
    control->SetChecked(bChecked);
    return AddPlaced(this, control, ID, x, y, width, height, bIsDefault, ppCreated);
}

HRESULT CDXUTDialog::AddSlider(int ID, int x, int y, int width, int height, int min, int max, int value,
                               bool bIsDefault, CDXUTSlider** ppCreated) {
    auto* control = new CDXUTSlider(this);
    // The range goes in before the value, so the value is set against the slider's final limits.
    control->SetRange(min, max);
    control->SetValue(value);
    return AddPlaced(this, control, ID, x, y, width, height, bIsDefault, ppCreated);
}

HRESULT CDXUTDialog::AddComboBox(int ID, int x, int y, int width, int height, UINT nHotKey, bool bIsDefault,
                                 CDXUTComboBox** ppCreated) {
    auto* control = new CDXUTComboBox(this);
    control->SetHotkey(nHotKey);
    return AddPlaced(this, control, ID, x, y, width, height, bIsDefault, ppCreated);
}

// Drops every pointer the dialogs keep to a control about to go.
void CDXUTDialog::ForgetControl(CDXUTControl* pControl) {
    // The focus may lie in another dialog, hence the comparison with this very control. Neither
    // OnFocusOut nor OnMouseLeave is called on it.
    if (s_pControlFocus == pControl)
        s_pControlFocus = nullptr;
    if (m_pControlMouseOver == pControl)
        m_pControlMouseOver = nullptr;
}

// Removes just the first control with this ID; an unknown ID changes nothing.
void CDXUTDialog::RemoveControl(int ID) {
    for (auto it = m_Controls.begin(); it != m_Controls.end(); ++it) {
        if ((*it)->GetID() != ID)
            continue;
        // Must come before the erase, which destroys the control.
        ForgetControl(it->get());
        m_Controls.erase(it);
        // Keeps m_Index equal to the position in m_Controls: after removing index 1 of three
        // controls, the former 2 becomes 1.
        for (size_t i = 0; i < m_Controls.size(); ++i)
            m_Controls[i]->m_Index = static_cast<UINT>(i);
        // The erase has invalidated the iterator, so the loop cannot go on.
        return;
    }
}

void CDXUTDialog::RemoveAllControls() {
    for (auto& control : m_Controls)
        ForgetControl(control.get());
    m_Controls.clear();
}

CDXUTControl* CDXUTDialog::GetControl(int ID) {
    for (auto& control : m_Controls) {
        if (control->GetID() == ID)
            return control.get();
    }
    return nullptr;
}

// Looks past controls that share the ID but have another type, where the overload without a type
// would stop at the first match.
CDXUTControl* CDXUTDialog::GetControl(int ID, UINT nControlType) {
    for (auto& control : m_Controls) {
        if (control->GetID() == ID && control->GetType() == nControlType)
            return control.get();
    }
    return nullptr;
}

CDXUTControl* CDXUTDialog::GetControlByIndex(UINT index) {
    return index < m_Controls.size() ? m_Controls[index].get() : nullptr;
}

// Controls are tried in the order they were added, so where two overlap the earlier one gets the
// point. Disabled and hidden ones are passed over and do not block those behind them.
CDXUTControl* CDXUTDialog::GetControlAtPoint(POINT pt) {
    for (auto& control : m_Controls) {
        if (control->GetEnabled() && control->GetVisible() && control->ContainsPoint(pt))
            return control.get();
    }
    return nullptr;
}

// False can mean a disabled control or an ID that does not exist.
bool CDXUTDialog::GetControlEnabled(int ID) {
    CDXUTControl* control = GetControl(ID);
    return control && control->GetEnabled();
}

void CDXUTDialog::SetControlEnabled(int ID, bool bEnabled) {
    if (CDXUTControl* control = GetControl(ID))
        control->SetEnabled(bEnabled);
}

void CDXUTDialog::SetVisible(bool bVisible) {
    m_bVisible = bVisible;
    if (!bVisible && m_pControlMouseOver) {
        // Lets the control drop its hover state before the pointer to it is lost. Keyboard focus
        // is left as it is.
        m_pControlMouseOver->OnMouseLeave();
        m_pControlMouseOver = nullptr;
    }
}

void CDXUTDialog::Refresh() {
    // Focus held by a control of another dialog is left alone.
    if (OwnsFocus())
        ClearFocus();
    m_pControlMouseOver = nullptr;
    for (auto& control : m_Controls)
        control->Refresh();
}

// ---------------------------------------------------------------------------
// Events and focus
// ---------------------------------------------------------------------------
void CDXUTDialog::SetCallback(PCALLBACKDXUTGUIEVENT pCallback, void* pUserContext) {
    m_pCallbackEvent = pCallback;
    m_pCallbackEventUserContext = pUserContext;
}

void CDXUTDialog::SendEvent(UINT nEvent, bool bTriggeredByUser, CDXUTControl* pControl) {
    if (!m_pCallbackEvent || !pControl)
        return;
    // Changes made by the program reach the callback only if m_bNonUserEvents is set; user input
    // always passes this test.
    if (!bTriggeredByUser && !m_bNonUserEvents)
        return;
    // Kept as the last step, since the callback may change the dialog or its controls.
    m_pCallbackEvent(nEvent, pControl->GetID(), pControl, m_pCallbackEventUserContext);
}

bool CDXUTDialog::OwnsFocus() const {
    return s_pControlFocus && s_pControlFocus->m_pDialog == this;
}

void CDXUTDialog::RequestFocus(CDXUTControl* pControl) {
    // A control that refuses focus leaves the present holder undisturbed, and asking again for the
    // focused control sends no second OnFocusIn.
    if (!pControl || s_pControlFocus == pControl || !pControl->CanHaveFocus())
        return;
    // The old holder is notified first. s_pControlFocus still names it during both calls and moves
    // only afterwards.
    if (s_pControlFocus)
        s_pControlFocus->OnFocusOut();
    pControl->OnFocusIn();
    s_pControlFocus = pControl;
}

void CDXUTDialog::ClearFocus() {
    if (s_pControlFocus)
        s_pControlFocus->OnFocusOut();
    s_pControlFocus = nullptr;
}

void CDXUTDialog::FocusDefaultControl() {
    for (auto& control : m_Controls) {
        if (control->m_bIsDefault) {
            // Clearing first means a default control that already has focus gets OnFocusOut and
            // then OnFocusIn, as RequestFocus no longer sees it as the holder. If the default
            // cannot take focus, nothing has it afterwards. Without any default control the focus
            // stays put.
            ClearFocus();
            RequestFocus(control.get());
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------
void CDXUTDialog::SetBackgroundColors(D3DCOLOR colorAllCorners) {
    SetBackgroundColors(colorAllCorners, colorAllCorners, colorAllCorners, colorAllCorners);
}

void CDXUTDialog::SetBackgroundColors(D3DCOLOR colorTopLeft, D3DCOLOR colorTopRight, D3DCOLOR colorBottomLeft,
                                      D3DCOLOR colorBottomRight) {
    m_colorTopLeft = colorTopLeft;
    m_colorTopRight = colorTopRight;
    m_colorBottomLeft = colorBottomLeft;
    m_colorBottomRight = colorBottomRight;
}

HRESULT CDXUTDialog::OnRender(float fElapsedTime) {
    if (!m_pManager)
        return D3DERR_INVALIDCALL;
    IDirect3DDevice9* device = m_pManager->GetD3DDevice();
    if (!device || !m_pManager->GetTexture())
        return D3DERR_INVALIDCALL;
    // A hidden or minimized dialog counts as success, unlike a missing manager, device or texture.
    if (!m_bVisible || m_bMinimized)
        return S_OK;

    // Corners are drawn texel for texel, middles stretch uniform texels.
    d3dx::OverlayStateGuard guard(device);
    guard.Apply(D3DTEXF_LINEAR, kGuiFvf);
    device->SetTexture(0, m_pManager->GetTexture());
    // The dialog's position is the painter's origin, so controls and the background use
    // coordinates relative to the dialog.
    Painter painter(device, m_pManager->GetFont(0), POINT{m_x, m_y});
    // Points at a local object, so the Draw helpers work only from here until it is reset below;
    // every return after this line must clear it first.
    m_pPainter = &painter;

    // OR-ing the corners and keeping the top byte tells whether any alpha is non-zero: four times
    // 0x00FFFFFF gives 0 and skips the gradient, while a single 0x80000000 gives 0x80 and draws
    // it.
    const bool hasBackground =
        ((m_colorTopLeft | m_colorTopRight | m_colorBottomLeft | m_colorBottomRight) >> 24) != 0;
    if (hasBackground) {
        painter.Gradient(MakeRect(0, 0, m_width, m_height), m_colorTopLeft, m_colorTopRight,
                         m_colorBottomLeft, m_colorBottomRight);
    }
    for (auto& control : m_Controls)
        control->Render(device, fElapsedTime);
    // Open lists lie above every control.
    for (auto& control : m_Controls) {
        // The type tag is what makes the static_cast valid, so only combo boxes may carry
        // DXUT_CONTROL_COMBOBOX.
        if (control->GetType() == DXUT_CONTROL_COMBOBOX)
            static_cast<CDXUTComboBox*>(control.get())->RenderDropdown();
    }
    // Flushed before the result is read, and while the guard's render states still apply.
    painter.Flush();
    m_pPainter = nullptr;
    return painter.Result();
}

void CDXUTDialog::DrawRect(const RECT& rc, D3DCOLOR color) {
    if (m_pPainter)
        m_pPainter->Rect(rc, color);
}

void CDXUTDialog::DrawSprite(Sprite sprite, const RECT& rc, D3DCOLOR color) {
    if (m_pPainter)
        m_pPainter->Stretch(sprite, rc, color);
}

void CDXUTDialog::DrawFrame(Sprite sprite, const RECT& rc, D3DCOLOR color) {
    if (m_pPainter)
        m_pPainter->Frame(sprite, rc, color);
}

// Outside OnRender there is no painter: this reports D3DERR_INVALIDCALL, whereas the other Draw
// helpers silently do nothing.
HRESULT CDXUTDialog::DrawText(LPCWSTR strText, const RECT& rc, D3DCOLOR color, DWORD dwFormat, bool bShadow) {
    return m_pPainter ? m_pPainter->Text(strText, rc, color, dwFormat, bShadow) : D3DERR_INVALIDCALL;
}
