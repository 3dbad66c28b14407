// A Direct3D object with a chosen set of device types, display modes, caps
// and depth formats, for the settings dialog's tests.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <algorithm>
#include <vector>

namespace guitest {

// Answers Direct3D 9 capability queries from public fields that a test can change between calls,
// without touching real hardware. The adapter number is ignored throughout, so every adapter looks
// the same. Queries about a device type or a depth format come down to a search in one of the
// vectors, and a value missing from its vector is reported as not available. Creating a device
// fails with E_NOTIMPL, so this object serves enumeration only.
class FakeDirect3D : public IDirect3D9 {
  public:
    std::vector<D3DDEVTYPE> types{D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
    std::vector<D3DDISPLAYMODE> modes;
    D3DDISPLAYMODE desktop{1024, 768, 60, D3DFMT_X8R8G8B8};
    DWORD halDevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
    DWORD refDevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    std::vector<D3DFORMAT> depthSurfaces{D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8}; // usable at all
    std::vector<D3DFORMAT> depthMatches{D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8};  // match the back buffer
    D3DFORMAT lastModeFormat = D3DFMT_UNKNOWN;

    // The count is constant and Release destroys nothing, so the object can live on the stack and
    // its owner decides when it ends.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER9*) override { return E_NOTIMPL; }
    UINT GetAdapterModeCount(UINT, D3DFORMAT Format) override {
        // Kept so that a test can check which format was asked for; neither the count nor
        // EnumAdapterModes filters the modes by it.
        lastModeFormat = Format;
        return static_cast<UINT>(modes.size());
    }
    HRESULT EnumAdapterModes(UINT, D3DFORMAT, UINT Mode, D3DDISPLAYMODE* pMode) override {
        // With an empty list even index 0 fails, and pMode is left unwritten.
        if (Mode >= modes.size())
            return D3DERR_INVALIDCALL;
        *pMode = modes[Mode];
        return S_OK;
    }
    HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* pMode) override {
        *pMode = desktop;
        return S_OK;
    }
    HRESULT CheckDeviceType(UINT, D3DDEVTYPE DevType, D3DFORMAT, D3DFORMAT, BOOL) override {
        return Offers(DevType) ? S_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE DeviceType, D3DFORMAT, DWORD Usage, D3DRESOURCETYPE,
                              D3DFORMAT CheckFormat) override {
        // A format listed in depthSurfaces is still refused unless the usage asks for a
        // depth-stencil surface.
        if (!Offers(DeviceType) || !(Usage & D3DUSAGE_DEPTHSTENCIL))
            return D3DERR_NOTAVAILABLE;
        return Has(depthSurfaces, CheckFormat) ? S_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE,
                                       DWORD*) override {
        return D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT,
                                   D3DFORMAT DepthStencilFormat) override {
        // Independent of depthSurfaces: a format removed only from depthMatches exists as a
        // surface but cannot be paired with the back buffer.
        return Has(depthMatches, DepthStencilFormat) ? S_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override { return E_NOTIMPL; }
    HRESULT GetDeviceCaps(UINT, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override {
        if (!Offers(DeviceType))
            return D3DERR_NOTAVAILABLE;
        *pCaps = D3DCAPS9{};
        pCaps->DeviceType = DeviceType;
        // Any offered type other than HAL gets refDevCaps.
        pCaps->DevCaps = DeviceType == D3DDEVTYPE_HAL ? halDevCaps : refDevCaps;
        return S_OK;
    }
    HMONITOR GetAdapterMonitor(UINT) override { return nullptr; }
    HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice9**) override {
        return E_NOTIMPL;
    }

  private:
    bool Offers(D3DDEVTYPE t) const { return Has(types, t); }
    template <typename T> static bool Has(const std::vector<T>& v, T x) {
        return std::find(v.begin(), v.end(), x) != v.end();
    }
};

} // namespace guitest
