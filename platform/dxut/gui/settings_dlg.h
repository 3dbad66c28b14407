// CD3DSettingsDlg: the framework's device-settings dialog. While active it is
// shown instead of the scene (OnRender clears the back buffer and draws the
// dialog in its own scene) and takes the input: device type, windowed or full
// screen, resolution, vertical sync, vertex processing and depth format, with
// OK, which applies the choice through the framework's device change, and
// Cancel. An F2 key-down closes it.
#pragma once

#include "platform/dxut/DXUT.h"
#include "platform/dxut/gui/DXUTgui.h"

#include <vector>

class CD3DSettingsDlg {
  public:
    CD3DSettingsDlg();
    ~CD3DSettingsDlg();
    CD3DSettingsDlg(const CD3DSettingsDlg&) = delete;
    CD3DSettingsDlg& operator=(const CD3DSettingsDlg&) = delete;

    // Builds the dialog's controls; the dialog shares pManager's resources.
    void Init(CDXUTDialogResourceManager* pManager);

    HRESULT OnCreateDevice(IDirect3DDevice9* pd3dDevice);
    // Lays the dialog out over the whole back buffer (scrolling with the
    // mouse wheel where its column is taller).
    HRESULT OnResetDevice();
    void OnLostDevice();
    void OnDestroyDevice();

    // Draws the whole frame: clear, BeginScene, the dialog, EndScene.
    HRESULT OnRender(float fElapsedTime);
    // Passes the message to the dialog's controls; an F2 key-down closes the
    // dialog. The answer means nothing to the caller.
    LRESULT MsgProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    bool IsActive() const { return m_bActive; }
    // Activating reads the current device settings into the controls.
    void SetActive(bool bActive);

    CDXUTDialog* GetDialogControl() { return &m_Dialog; }

    // Control IDs of the dialog.
    enum : int {
        kTitle = 1,
        kDeviceTypeLabel,
        kDeviceType,
        kWindowModeLabel,
        kWindowMode,
        kResolutionLabel,
        kResolution,
        kVertexProcessingLabel,
        kVertexProcessing,
        kDepthFormatLabel,
        kDepthFormat,
        kVSync,
        kOK,
        kCancel,
    };

  private:
    static void CALLBACK OnEvent(UINT nEvent, int nControlID, CDXUTControl* pControl, void* pUserContext);
    void OnControlEvent(int nControlID);
    void Layout(int width, int height);
    void FillFromCurrent();
    void FillDependent(); // lists that follow the device type and window mode
    void ApplyPending();
    bool SelectedWindowed();
    D3DDEVTYPE SelectedDeviceType();

    CDXUTDialog m_Dialog;
    IDirect3DDevice9* m_pd3dDevice = nullptr; // not counted
    bool m_bActive = false;
    bool m_bApplyPending = false;
    int m_iScroll = 0;                   // pixels of the column scrolled above the top edge
    DXUTDeviceSettings m_Current{};      // what the dialog was opened with
    std::vector<D3DDISPLAYMODE> m_Modes; // behind the resolution list
};
