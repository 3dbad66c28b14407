// CDXUTDialogResourceManager: the font(s) and the control texture that every
// dialog draws with, made and released with the device, and the list of
// registered dialogs.
#include "platform/dxut/gui/gui_internal.h"

#include <algorithm>

CDXUTDialogResourceManager::CDXUTDialogResourceManager() {
    // Font 0: every control's text.
    m_Fonts.push_back({L"Arial", 14, FW_NORMAL});
}

CDXUTDialogResourceManager::~CDXUTDialogResourceManager() {
    OnDestroyDevice();
    for (CDXUTDialog* dialog : m_Dialogs)
        dialog->m_pManager = nullptr;
}

bool CDXUTDialogResourceManager::MsgProc(HWND, UINT uMsg, WPARAM, LPARAM) {
    // Composition messages serve text-entry controls only; none of the
    // dialogs' controls takes text, so they end here.
    return uMsg == WM_IME_COMPOSITION;
}

HRESULT CDXUTDialogResourceManager::CreateFontNode(FontNode& node) {
    if (node.font || !m_pd3dDevice)
        return S_OK;
    return D3DXCreateFontW(m_pd3dDevice, node.height, 0, static_cast<UINT>(node.weight), 1, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                           node.face.c_str(), &node.font);
}

HRESULT CDXUTDialogResourceManager::OnCreateDevice(LPDIRECT3DDEVICE9 pd3dDevice) {
    if (!pd3dDevice)
        return D3DERR_INVALIDCALL;
    if (m_pd3dDevice)
        OnDestroyDevice();
    m_pd3dDevice = pd3dDevice;
    for (FontNode& node : m_Fonts) {
        const HRESULT hr = CreateFontNode(node);
        if (FAILED(hr))
            return hr;
    }
    return dxut::gui::CreateControlTexture(pd3dDevice, &m_pTexture);
}

HRESULT CDXUTDialogResourceManager::OnResetDevice() {
    for (FontNode& node : m_Fonts) {
        if (!node.font)
            continue;
        const HRESULT hr = node.font->OnResetDevice();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

void CDXUTDialogResourceManager::OnLostDevice() {
    for (FontNode& node : m_Fonts) {
        if (node.font)
            node.font->OnLostDevice();
    }
}

void CDXUTDialogResourceManager::OnDestroyDevice() {
    for (FontNode& node : m_Fonts) {
        if (node.font) {
            node.font->Release();
            node.font = nullptr;
        }
    }
    if (m_pTexture) {
        m_pTexture->Release();
        m_pTexture = nullptr;
    }
    m_pd3dDevice = nullptr;
}

ID3DXFont* CDXUTDialogResourceManager::GetFont(UINT index) const {
    return index < m_Fonts.size() ? m_Fonts[index].font : nullptr;
}

int CDXUTDialogResourceManager::AddFont(LPCWSTR strFaceName, LONG height, LONG weight) {
    if (!strFaceName)
        return -1;
    for (size_t i = 0; i < m_Fonts.size(); ++i) {
        const FontNode& n = m_Fonts[i];
        if (n.face == strFaceName && n.height == height && n.weight == weight)
            return static_cast<int>(i);
    }
    m_Fonts.push_back({strFaceName, height, weight});
    // With a device already there the font is made now (a failure leaves it
    // null, drawn as no text), else at the next OnCreateDevice.
    CreateFontNode(m_Fonts.back());
    return static_cast<int>(m_Fonts.size() - 1);
}

bool CDXUTDialogResourceManager::RegisterDialog(CDXUTDialog* pDialog) {
    if (!pDialog)
        return false;
    if (std::find(m_Dialogs.begin(), m_Dialogs.end(), pDialog) == m_Dialogs.end())
        m_Dialogs.push_back(pDialog);
    return true;
}

void CDXUTDialogResourceManager::UnregisterDialog(CDXUTDialog* pDialog) {
    m_Dialogs.erase(std::remove(m_Dialogs.begin(), m_Dialogs.end(), pDialog), m_Dialogs.end());
}

void CDXUTDialogResourceManager::EnableKeyboardInputForAllDialogs() {
    for (CDXUTDialog* dialog : m_Dialogs)
        dialog->EnableKeyboardInput(true);
}
