// Device changes the user asks for: full screen <-> windowed, hardware <->
// reference device. Rendering is paused during each switch; a switch that
// cannot be made leaves the current device as it was.
#include "platform/dxut/framework.h"

namespace dxut {
namespace {

// Pauses rendering for the lifetime of the object.
struct RenderingPause {
    RenderingPause() { PauseRendering(true); }
    ~RenderingPause() { PauseRendering(false); }
    RenderingPause(const RenderingPause&) = delete;
    RenderingPause& operator=(const RenderingPause&) = delete;
};

// Settings for the other window mode, or false when none is enumerated.
bool OtherModeSettings(const State& s, DXUTDeviceSettings* out) {
    DeviceRequest r;
    r.adapter = s.settings.AdapterOrdinal;
    r.windowed = !s.settings.pp.Windowed;
    r.typeForced = true;
    r.deviceType = s.settings.DeviceType;
    r.backBufferFormat = s.settings.pp.BackBufferFormat;
    if (r.windowed) {
        r.width = s.windowedWidth;
        r.height = s.windowedHeight;
    } else {
        // The display's resolution unless the command line gave a size.
        r.width = s.options.width.value_or(0);
        r.height = s.options.height.value_or(0);
    }
    DXUTDeviceSettings ds{};
    if (!ChooseDeviceSettings(r, &ds) || static_cast<bool>(ds.pp.Windowed) != r.windowed)
        return false;
    ds.BehaviorFlags = s.settings.BehaviorFlags; // the same device, reset
    ds.pp.PresentationInterval = s.settings.pp.PresentationInterval;
    *out = ds;
    return true;
}

// The current settings on the other device type. Only the type changes:
// what the user chose (in the settings dialog or on the command line) stays,
// except where the other type cannot take it, where that type's own choice
// is used. False when no device of the other type is enumerated.
bool OtherTypeSettings(const State& s, DXUTDeviceSettings* out) {
    DeviceRequest r;
    r.adapter = s.settings.AdapterOrdinal;
    r.windowed = s.settings.pp.Windowed != FALSE;
    r.typeForced = true;
    r.deviceType = s.settings.DeviceType == D3DDEVTYPE_HAL ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL;
    r.backBufferFormat = s.settings.pp.BackBufferFormat;
    r.width = static_cast<int>(s.settings.pp.BackBufferWidth);
    r.height = static_cast<int>(s.settings.pp.BackBufferHeight);
    DXUTDeviceSettings fallback{};
    if (!ChooseDeviceSettings(r, &fallback))
        return false;
    const bool sameCombo = fallback.AdapterOrdinal == s.settings.AdapterOrdinal &&
                           fallback.AdapterFormat == s.settings.AdapterFormat &&
                           fallback.pp.BackBufferFormat == s.settings.pp.BackBufferFormat &&
                           fallback.pp.Windowed == s.settings.pp.Windowed;
    if (!sameCombo) {
        *out = fallback;
        return true;
    }
    DXUTDeviceSettings ds = s.settings;
    ds.DeviceType = r.deviceType;
    D3DCAPS9 caps{};
    if (FAILED(s.d3d->GetDeviceCaps(ds.AdapterOrdinal, ds.DeviceType, &caps))) {
        *out = fallback;
        return true;
    }
    D3DPRESENT_PARAMETERS& pp = ds.pp;
    if (pp.EnableAutoDepthStencil &&
        FAILED(s.d3d->CheckDepthStencilMatch(ds.AdapterOrdinal, ds.DeviceType, ds.AdapterFormat,
                                             pp.BackBufferFormat, pp.AutoDepthStencilFormat))) {
        pp.EnableAutoDepthStencil = fallback.pp.EnableAutoDepthStencil;
        pp.AutoDepthStencilFormat = fallback.pp.AutoDepthStencilFormat;
    }
    const bool hardwareVP =
        (ds.BehaviorFlags & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING |
                             D3DCREATE_PUREDEVICE)) != 0;
    if (hardwareVP && !(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
        ds.BehaviorFlags = fallback.BehaviorFlags;
    if (pp.PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT && caps.PresentationIntervals != 0 &&
        !(caps.PresentationIntervals & pp.PresentationInterval)) {
        pp.PresentationInterval = fallback.pp.PresentationInterval;
    }
    *out = ds;
    return true;
}

} // namespace
} // namespace dxut

using dxut::GetState;

HRESULT DXUTToggleFullScreen() {
    dxut::State& s = GetState();
    if (!s.device || s.finished)
        return E_FAIL;
    dxut::RenderingPause pause;
    DXUTDeviceSettings next{};
    if (!dxut::OtherModeSettings(s, &next)) {
        DXUT_ERR(L"DXUTToggleFullScreen: no device for the other window mode", D3DERR_NOTAVAILABLE);
        return D3DERR_NOTAVAILABLE;
    }
    return DXUTCreateDeviceFromSettings(&next);
}

HRESULT DXUTToggleREF() {
    dxut::State& s = GetState();
    if (!s.device || s.finished)
        return E_FAIL;
    dxut::RenderingPause pause;
    DXUTDeviceSettings next{};
    if (!dxut::OtherTypeSettings(s, &next)) {
        DXUT_ERR(L"DXUTToggleREF: no device of the other type", D3DERR_NOTAVAILABLE);
        return D3DERR_NOTAVAILABLE;
    }
    const DXUTDeviceSettings previous = s.settings;
    HRESULT hr = dxut::ChangeDevice(next, true);
    if (hr == DXUTERR_CREATINGDEVICE && !s.device) {
        // The new type could not be made: go back to the device we had.
        hr = dxut::ChangeDevice(previous, true);
        if (SUCCEEDED(hr))
            return DXUTERR_CREATINGDEVICE;
    }
    if (FAILED(hr) && hr != E_ABORT) {
        dxut::DisplayErrorMessage(hr);
        if (s.hwnd)
            DestroyWindow(s.hwnd);
    }
    return hr;
}
