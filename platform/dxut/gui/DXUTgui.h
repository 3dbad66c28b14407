// The framework's GUI: the dialog resource manager (shared font and control
// texture), dialogs and their controls (static, button, check box, slider,
// combo box), keyboard focus shared by all dialogs, hot keys and keyboard
// navigation.
//
// Everything is drawn through the device as pre-transformed, alpha-blended
// quads (and the font's own quads); a dialog's OnRender saves every device
// state it changes and puts it back, so it works on any backend.
//
// Input: a dialog's MsgProc takes window messages with client coordinates and
// answers true when it consumed the message. Mouse messages go first to the
// control that has the keyboard focus (so a drag keeps reaching the slider
// being dragged), then to the control under the mouse. Statics and the empty
// dialog area consume nothing. A left click outside every control clears the
// focus; a key-down of a control's hot key acts as a click; the focused
// control's keys go to it. Events reach the dialog's callback only for user
// actions; adding a control or setting its value from code sends none.
#pragma once

#include "platform/d3dx/d3dx9font.h"
#include "platform/os/win32_types.h"

#include <memory>
#include <string>
#include <vector>

class CDXUTDialogResourceManager;
class CDXUTDialog;
class CDXUTControl;

// Event kinds passed to the dialog callback.
#define EVENT_BUTTON_CLICKED 0x0101
#define EVENT_COMBOBOX_SELECTION_CHANGED 0x0201
#define EVENT_CHECKBOX_CHANGED 0x0401
#define EVENT_SLIDER_VALUE_CHANGED 0x0501

typedef void(CALLBACK* PCALLBACKDXUTGUIEVENT)(UINT nEvent, int nControlID, CDXUTControl* pControl,
                                              void* pUserContext);

enum DXUT_CONTROL_TYPE {
    DXUT_CONTROL_BUTTON,
    DXUT_CONTROL_STATIC,
    DXUT_CONTROL_CHECKBOX,
    DXUT_CONTROL_COMBOBOX,
    DXUT_CONTROL_SLIDER,
};

namespace dxut::gui {
class Painter;

// Pieces of the control texture (see control_texture.cpp).
enum class Sprite {
    kWhite,     // solid: flat fills
    kRoundFill, // rounded rectangle, drawn as nine slices
    kRoundRing, // its outline
    kPillFill,  // small rounded rectangle (slider track)
    kTick,      // check mark
    kArrowDown, // combo-box arrow
};
} // namespace dxut::gui

// ---------------------------------------------------------------------------
// CDXUTDialogResourceManager: what all dialogs share
// ---------------------------------------------------------------------------
class CDXUTDialogResourceManager {
  public:
    CDXUTDialogResourceManager();
    ~CDXUTDialogResourceManager();
    CDXUTDialogResourceManager(const CDXUTDialogResourceManager&) = delete;
    CDXUTDialogResourceManager& operator=(const CDXUTDialogResourceManager&) = delete;

    // Consumes only input-method composition messages (text entry); the
    // dialogs get everything else.
    bool MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    // Creates the fonts and the control texture (managed pool) on the device.
    HRESULT OnCreateDevice(LPDIRECT3DDEVICE9 pd3dDevice);
    HRESULT OnResetDevice();
    void OnLostDevice();
    void OnDestroyDevice();

    IDirect3DDevice9* GetD3DDevice() const { return m_pd3dDevice; } // not counted
    IDirect3DTexture9* GetTexture() const { return m_pTexture; }    // not counted
    // Font 0 is the default font of every control; null without a device.
    ID3DXFont* GetFont(UINT index = 0) const;
    // Adds (or finds) a font; it is created with the device. Returns its index.
    int AddFont(LPCWSTR strFaceName, LONG height, LONG weight);

    bool RegisterDialog(CDXUTDialog* pDialog);
    void UnregisterDialog(CDXUTDialog* pDialog);
    void EnableKeyboardInputForAllDialogs();
    // Registered dialogs in registration order.
    const std::vector<CDXUTDialog*>& GetDialogs() const { return m_Dialogs; }

  private:
    struct FontNode {
        std::wstring face;
        LONG height;
        LONG weight;
        ID3DXFont* font = nullptr;
    };
    HRESULT CreateFontNode(FontNode& node);

    IDirect3DDevice9* m_pd3dDevice = nullptr;
    IDirect3DTexture9* m_pTexture = nullptr;
    std::vector<FontNode> m_Fonts;
    std::vector<CDXUTDialog*> m_Dialogs;
};

// ---------------------------------------------------------------------------
// CDXUTControl: the base of every control
// ---------------------------------------------------------------------------
class CDXUTControl {
  public:
    explicit CDXUTControl(CDXUTDialog* pDialog = NULL);
    virtual ~CDXUTControl();
    CDXUTControl(const CDXUTControl&) = delete;
    CDXUTControl& operator=(const CDXUTControl&) = delete;

    virtual HRESULT OnInit() { return S_OK; }
    virtual void Refresh();
    // Draws through the dialog's drawing helpers; only called inside the
    // dialog's OnRender.
    virtual void Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime);

    // pt is in dialog coordinates.
    virtual bool HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual bool HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM lParam);

    virtual bool CanHaveFocus() { return false; }
    virtual void OnFocusIn() { m_bHasFocus = true; }
    virtual void OnFocusOut() { m_bHasFocus = false; }
    virtual void OnMouseEnter() { m_bMouseOver = true; }
    virtual void OnMouseLeave() { m_bMouseOver = false; }
    virtual void OnHotkey() {}

    virtual BOOL ContainsPoint(POINT pt);

    virtual void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }
    virtual bool GetEnabled() { return m_bEnabled; }
    virtual void SetVisible(bool bVisible) { m_bVisible = bVisible; }
    virtual bool GetVisible() { return m_bVisible; }

    UINT GetType() const { return m_Type; }
    int GetID() const { return m_ID; }
    void SetID(int ID) { m_ID = ID; }
    void SetLocation(int x, int y);
    void SetSize(int width, int height);
    void SetHotkey(UINT nHotkey) { m_nHotkey = nHotkey; }
    UINT GetHotkey() const { return m_nHotkey; }
    void SetUserData(void* pUserData) { m_pUserData = pUserData; }
    void* GetUserData() const { return m_pUserData; }
    bool HasFocus() const { return m_bHasFocus; }
    bool IsMouseOver() const { return m_bMouseOver; }
    // The control's rectangle in dialog coordinates.
    RECT GetBoundingBox() const { return m_rcBoundingBox; }

    bool m_bVisible = true;
    bool m_bMouseOver = false;
    bool m_bHasFocus = false;
    bool m_bIsDefault = false;

    // Position and size in dialog coordinates.
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;

    CDXUTDialog* m_pDialog;
    UINT m_Index = 0; // index in the dialog's control list

  protected:
    virtual void UpdateRects();

    int m_ID = 0;
    DXUT_CONTROL_TYPE m_Type = DXUT_CONTROL_STATIC;
    UINT m_nHotkey = 0;
    void* m_pUserData = nullptr;
    bool m_bEnabled = true;
    RECT m_rcBoundingBox{0, 0, 0, 0};
};

// ---------------------------------------------------------------------------
// CDXUTStatic: a text label; never takes input
// ---------------------------------------------------------------------------
class CDXUTStatic : public CDXUTControl {
  public:
    explicit CDXUTStatic(CDXUTDialog* pDialog = NULL);

    void Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) override;
    BOOL ContainsPoint(POINT) override { return FALSE; }

    HRESULT GetTextCopy(LPWSTR strDest, UINT bufferCount);
    LPCWSTR GetText() const { return m_strText.c_str(); }
    HRESULT SetText(LPCWSTR strText);
    // DT_* alignment of the text in the control (centred by default).
    void SetTextFormat(DWORD dwFormat) { m_dwTextFormat = dwFormat; }

  protected:
    std::wstring m_strText;
    DWORD m_dwTextFormat = DT_CENTER | DT_VCENTER | DT_NOCLIP;
};

// ---------------------------------------------------------------------------
// CDXUTButton: clicked by the mouse, by its hot key, or by space while focused
// ---------------------------------------------------------------------------
class CDXUTButton : public CDXUTStatic {
  public:
    explicit CDXUTButton(CDXUTDialog* pDialog = NULL);

    bool HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    bool HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM lParam) override;
    void OnHotkey() override;
    BOOL ContainsPoint(POINT pt) override;
    bool CanHaveFocus() override { return m_bVisible && m_bEnabled; }
    void Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) override;

    bool IsPressed() const { return m_bPressed; }

  protected:
    // What a completed press does: the button's click event.
    virtual void Activate();

    bool m_bPressed = false;
};

// ---------------------------------------------------------------------------
// CDXUTCheckBox: a button that toggles its checked state
// ---------------------------------------------------------------------------
class CDXUTCheckBox : public CDXUTButton {
  public:
    explicit CDXUTCheckBox(CDXUTDialog* pDialog = NULL);

    void OnHotkey() override;
    BOOL ContainsPoint(POINT pt) override;
    void Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) override;

    bool GetChecked() const { return m_bChecked; }
    void SetChecked(bool bChecked) { SetCheckedInternal(bChecked, false); }

  protected:
    void Activate() override;
    void UpdateRects() override;
    void SetCheckedInternal(bool bChecked, bool bFromInput);

    bool m_bChecked = false;
    RECT m_rcButton{0, 0, 0, 0}; // the box
    RECT m_rcText{0, 0, 0, 0};
};

// ---------------------------------------------------------------------------
// CDXUTSlider: an integer value in [min, max] with a draggable thumb
// ---------------------------------------------------------------------------
class CDXUTSlider : public CDXUTControl {
  public:
    explicit CDXUTSlider(CDXUTDialog* pDialog = NULL);

    BOOL ContainsPoint(POINT pt) override;
    bool CanHaveFocus() override { return m_bVisible && m_bEnabled; }
    bool HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    bool HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM lParam) override;
    void Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) override;

    void SetValue(int nValue) { SetValueInternal(nValue, false); }
    int GetValue() const { return m_nValue; }
    void GetRange(int& nMin, int& nMax) const {
        nMin = m_nMin;
        nMax = m_nMax;
    }
    void SetRange(int nMin, int nMax);
    bool IsPressed() const { return m_bPressed; }
    // The thumb's rectangle in dialog coordinates.
    RECT GetThumbRect() const { return m_rcButton; }

  protected:
    void UpdateRects() override;
    void SetValueInternal(int nValue, bool bFromInput);
    int ValueFromPos(int x) const;
    int PageSize() const;

    int m_nValue = 50;
    int m_nMin = 0;
    int m_nMax = 100;
    int m_nDragX = 0;
    int m_nDragOffset = 0;
    int m_nButtonX = 0; // thumb centre, relative to the bounding box's left edge
    bool m_bPressed = false;
    RECT m_rcButton{0, 0, 0, 0};
};

// ---------------------------------------------------------------------------
// CDXUTComboBox: a list of items with data, one selected, shown in a drop-down
// ---------------------------------------------------------------------------
struct DXUTComboBoxItem {
    std::wstring strText;
    void* pData = nullptr;
    RECT rcActive{0, 0, 0, 0}; // in dialog coordinates while the list is shown
    bool bVisible = false;
};

class CDXUTComboBox : public CDXUTButton {
  public:
    explicit CDXUTComboBox(CDXUTDialog* pDialog = NULL);

    bool HandleKeyboard(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    bool HandleMouse(UINT uMsg, POINT pt, WPARAM wParam, LPARAM lParam) override;
    void OnHotkey() override;
    BOOL ContainsPoint(POINT pt) override;
    void OnFocusOut() override;
    void Render(IDirect3DDevice9* pd3dDevice, float fElapsedTime) override;
    // The open list, drawn above every other control of the dialog.
    void RenderDropdown();

    HRESULT AddItem(LPCWSTR strText, void* pData);
    void RemoveAllItems();
    HRESULT RemoveItem(UINT index);
    bool ContainsItem(LPCWSTR strText, UINT iStart = 0);
    int FindItem(LPCWSTR strText, UINT iStart = 0);
    void* GetItemData(LPCWSTR strText);
    void* GetItemData(int nIndex);
    void SetDropHeight(UINT nHeight);
    UINT GetNumItems() const { return static_cast<UINT>(m_Items.size()); }
    DXUTComboBoxItem* GetItem(UINT index);
    void* GetSelectedData();
    DXUTComboBoxItem* GetSelectedItem();
    int GetSelectedIndex() const { return m_iSelected; }
    // Selection from code: no event.
    HRESULT SetSelectedByIndex(UINT index);
    HRESULT SetSelectedByText(LPCWSTR strText);
    HRESULT SetSelectedByData(void* pData);
    bool IsOpened() const { return m_bOpened; }
    // The open list's rectangle in dialog coordinates.
    RECT GetDropdownRect() const { return m_rcDropdown; }

  protected:
    void UpdateRects() override;
    void Activate() override;
    void Open(bool bOpen);
    void SelectFromInput(int index);
    int ItemAtPoint(POINT pt) const;
    int VisibleItemCount() const;
    void ScrollToFocused();
    void LayoutItems();

    int m_iSelected = -1;
    int m_iFocused = -1;
    int m_iScrollTop = 0;
    int m_nDropHeight = 100;
    bool m_bOpened = false;
    RECT m_rcText{0, 0, 0, 0};
    RECT m_rcButton{0, 0, 0, 0};
    RECT m_rcDropdown{0, 0, 0, 0};
    std::vector<DXUTComboBoxItem> m_Items;
};

// ---------------------------------------------------------------------------
// CDXUTDialog: a set of controls at a location, with an event callback
// ---------------------------------------------------------------------------
class CDXUTDialog {
  public:
    CDXUTDialog();
    ~CDXUTDialog();
    CDXUTDialog(const CDXUTDialog&) = delete;
    CDXUTDialog& operator=(const CDXUTDialog&) = delete;

    // Registered dialogs take part in keyboard navigation across dialogs and
    // in the "automation" switch.
    void Init(CDXUTDialogResourceManager* pManager, bool bRegisterDialog = true);

    // True when the message was consumed.
    bool MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    // Controls (the dialog owns them). ppCreated, when given, receives the new control.
    HRESULT AddStatic(int ID, LPCWSTR strText, int x, int y, int width, int height, bool bIsDefault = false,
                      CDXUTStatic** ppCreated = NULL);
    HRESULT AddButton(int ID, LPCWSTR strText, int x, int y, int width, int height, UINT nHotkey = 0,
                      bool bIsDefault = false, CDXUTButton** ppCreated = NULL);
    HRESULT AddCheckBox(int ID, LPCWSTR strText, int x, int y, int width, int height, bool bChecked = false,
                        UINT nHotkey = 0, bool bIsDefault = false, CDXUTCheckBox** ppCreated = NULL);
    HRESULT AddSlider(int ID, int x, int y, int width, int height, int min = 0, int max = 100, int value = 50,
                      bool bIsDefault = false, CDXUTSlider** ppCreated = NULL);
    HRESULT AddComboBox(int ID, int x, int y, int width, int height, UINT nHotKey = 0,
                        bool bIsDefault = false, CDXUTComboBox** ppCreated = NULL);
    // Takes ownership of a control made with new (also on failure).
    HRESULT AddControl(CDXUTControl* pControl);
    void RemoveControl(int ID);
    void RemoveAllControls();

    CDXUTStatic* GetStatic(int ID) { return static_cast<CDXUTStatic*>(GetControl(ID, DXUT_CONTROL_STATIC)); }
    CDXUTButton* GetButton(int ID) { return static_cast<CDXUTButton*>(GetControl(ID, DXUT_CONTROL_BUTTON)); }
    CDXUTCheckBox* GetCheckBox(int ID) {
        return static_cast<CDXUTCheckBox*>(GetControl(ID, DXUT_CONTROL_CHECKBOX));
    }
    CDXUTSlider* GetSlider(int ID) { return static_cast<CDXUTSlider*>(GetControl(ID, DXUT_CONTROL_SLIDER)); }
    CDXUTComboBox* GetComboBox(int ID) {
        return static_cast<CDXUTComboBox*>(GetControl(ID, DXUT_CONTROL_COMBOBOX));
    }
    CDXUTControl* GetControl(int ID);
    CDXUTControl* GetControl(int ID, UINT nControlType);
    // The first enabled, visible control containing pt (dialog coordinates).
    CDXUTControl* GetControlAtPoint(POINT pt);
    UINT GetNumControls() const { return static_cast<UINT>(m_Controls.size()); }
    CDXUTControl* GetControlByIndex(UINT index);

    bool GetControlEnabled(int ID);
    void SetControlEnabled(int ID, bool bEnabled);

    void SetCallback(PCALLBACKDXUTGUIEVENT pCallback, void* pUserContext = NULL);
    void EnableNonUserEvents(bool bEnable) { m_bNonUserEvents = bEnable; }
    void EnableKeyboardInput(bool bEnable) { m_bKeyboardInput = bEnable; }
    void EnableMouseInput(bool bEnable) { m_bMouseInput = bEnable; }
    bool IsKeyboardInputEnabled() const { return m_bKeyboardInput; }
    // Sends an event to the callback: user actions always, others only with
    // non-user events enabled.
    void SendEvent(UINT nEvent, bool bTriggeredByUser, CDXUTControl* pControl);

    // Keyboard focus, one control for all dialogs.
    void RequestFocus(CDXUTControl* pControl);
    static void ClearFocus();
    static CDXUTControl* GetFocusedControl() { return s_pControlFocus; }
    void FocusDefaultControl();
    // false: Tab and the arrows cycle only inside this dialog, and other
    // dialogs' cycling skips it (a dialog shown alone, such as the settings dialog).
    void SetCycleAcrossDialogs(bool bAcross) { m_bCycleAcrossDialogs = bAcross; }

    // Drawing, for controls inside OnRender (dialog coordinates).
    HRESULT OnRender(float fElapsedTime);
    void DrawRect(const RECT& rc, D3DCOLOR color);
    void DrawSprite(dxut::gui::Sprite sprite, const RECT& rc, D3DCOLOR color);
    void DrawFrame(dxut::gui::Sprite sprite, const RECT& rc, D3DCOLOR color); // nine slices
    HRESULT DrawText(LPCWSTR strText, const RECT& rc, D3DCOLOR color, DWORD dwFormat, bool bShadow = false);

    void SetBackgroundColors(D3DCOLOR colorAllCorners);
    void SetBackgroundColors(D3DCOLOR colorTopLeft, D3DCOLOR colorTopRight, D3DCOLOR colorBottomLeft,
                             D3DCOLOR colorBottomRight);

    bool GetVisible() const { return m_bVisible; }
    void SetVisible(bool bVisible);
    bool GetMinimized() const { return m_bMinimized; }
    void SetMinimized(bool bMinimized) { m_bMinimized = bMinimized; }
    void GetLocation(POINT& Pt) const {
        Pt.x = m_x;
        Pt.y = m_y;
    }
    void SetLocation(int x, int y) {
        m_x = x;
        m_y = y;
    }
    void SetSize(int width, int height) {
        m_width = width;
        m_height = height;
    }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

    void Refresh();
    CDXUTDialogResourceManager* GetManager() const { return m_pManager; }

    bool m_bNonUserEvents = false;
    bool m_bKeyboardInput = false;
    bool m_bMouseInput = true;

  private:
    friend class CDXUTDialogResourceManager;

    HRESULT InitControl(CDXUTControl* pControl);
    bool HandleKeyMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    bool HandleMouseMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    bool HandleNavigationKey(WPARAM wParam);
    bool CycleFocus(bool bForward);
    void OnMouseMove(POINT pt);
    bool OwnsFocus() const;
    void ForgetControl(CDXUTControl* pControl);

    static CDXUTControl* s_pControlFocus;

    CDXUTDialogResourceManager* m_pManager = nullptr;
    std::vector<std::unique_ptr<CDXUTControl>> m_Controls;
    CDXUTControl* m_pControlMouseOver = nullptr;
    PCALLBACKDXUTGUIEVENT m_pCallbackEvent = nullptr;
    void* m_pCallbackEventUserContext = nullptr;
    dxut::gui::Painter* m_pPainter = nullptr; // set while OnRender runs

    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_bVisible = true;
    bool m_bMinimized = false;
    bool m_bCycleAcrossDialogs = true;
    D3DCOLOR m_colorTopLeft = 0;
    D3DCOLOR m_colorTopRight = 0;
    D3DCOLOR m_colorBottomLeft = 0;
    D3DCOLOR m_colorBottomRight = 0;
};
