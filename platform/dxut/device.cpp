// The device's life: creation with the created and reset callbacks, reset on
// resize and mode changes with the lost and reset callbacks, release with the
// reference-count check, and the failure handling around each.
#include "platform/dxut/framework.h"

#include "platform/dxut/errors.h"
#include "platform/dxut/stats.h"

namespace dxut {
namespace {

// Lets a missing media file keep its own code and replaces any other callback failure with the
// framework's: E_FAIL from the created callback becomes DXUTERR_CREATINGDEVICEOBJECTS. Callers log
// the original code first.
HRESULT CallbackFailureCode(HRESULT hr, HRESULT framework) {
    return hr == DXUTERR_MEDIANOTFOUND ? DXUTERR_MEDIANOTFOUND : framework;
}

void UpdateBackBufferDesc(State& s) {
    s.backBufferDesc = D3DSURFACE_DESC{};
    IDirect3DSurface9* bb = nullptr;
    if (SUCCEEDED(s.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb)) && bb) {
        bb->GetDesc(&s.backBufferDesc);
        // GetBackBuffer added a reference. If it were kept, a later Reset would fail and the final
        // Release would not reach zero.
        bb->Release();
    } else {
        // Falls back to the present parameters, so the callbacks still receive a format and size
        // when the surface cannot be had.
        s.backBufferDesc.Format = s.settings.pp.BackBufferFormat;
        s.backBufferDesc.Type = D3DRTYPE_SURFACE;
        s.backBufferDesc.Usage = D3DUSAGE_RENDERTARGET;
        s.backBufferDesc.Width = s.settings.pp.BackBufferWidth;
        s.backBufferDesc.Height = s.settings.pp.BackBufferHeight;
    }
}

// Runs the lost callback at most once for each completed reset. After a loss, repeated reset
// attempts find the flag down and return here.
void CallLost(State& s) {
    if (!s.deviceObjectsReset)
        return;
    // Lowered before the call, so that a nested release or reset from within the callback does not
    // call it again.
    s.deviceObjectsReset = false;
    if (s.callbacks.deviceLost)
        s.callbacks.deviceLost(s.callbacks.deviceLostContext);
}

// The counterpart of the created callback, guarded in the same way. ReleaseDevice calls CallLost
// first, so the program sees lost before destroyed.
void CallDestroyed(State& s) {
    if (!s.deviceObjectsCreated)
        return;
    s.deviceObjectsCreated = false;
    if (s.callbacks.deviceDestroyed)
        s.callbacks.deviceDestroyed(s.callbacks.deviceDestroyedContext);
}

// Exit code 11 while running on the reference device.
void NoteDeviceType(State& s) {
    // Only 0 turns into 11 and only 11 turns back into 0, so a different exit code set earlier
    // survives a device change.
    if (s.settings.DeviceType == D3DDEVTYPE_REF) {
        if (s.exitCode == 0)
            s.exitCode = 11;
    } else if (s.exitCode == 11) {
        s.exitCode = 0;
    }
}

// These three are fixed when a device is created; Reset can change only the present parameters.
// ChangeDevice therefore resets when they agree and recreates when they differ.
bool SameDevice(const DXUTDeviceSettings& a, const DXUTDeviceSettings& b) {
    return a.AdapterOrdinal == b.AdapterOrdinal && a.DeviceType == b.DeviceType &&
           a.BehaviorFlags == b.BehaviorFlags;
}

// Sizes and places the window for the settings before the device sees them.
// A full-screen back buffer takes the size the window really got.
void PlaceWindow(State& s, DXUTDeviceSettings& next) {
    if (!s.hwnd)
        return;
    // Before the first device there is no full-screen state to leave, so that case counts as
    // windowed.
    const bool wasWindowed = !s.device || s.settings.pp.Windowed;
    if (next.pp.Windowed) {
        if (!wasWindowed)
            os::SetFullscreen(s.hwnd, false, 0, 0);
        RECT rc{};
        GetClientRect(s.hwnd, &rc);
        if (rc.right != static_cast<LONG>(next.pp.BackBufferWidth) ||
            rc.bottom != static_cast<LONG>(next.pp.BackBufferHeight)) {
            os::SetClientSize(s.hwnd, static_cast<int>(next.pp.BackBufferWidth),
                              static_cast<int>(next.pp.BackBufferHeight));
        }
        os::SetResizable(s.hwnd, true);
    } else {
        // Remembers the size to return to. Without a device, s.settings holds no earlier size, and
        // DXUTCreateDevice has already filled these two.
        if (wasWindowed && s.device) {
            s.windowedWidth = static_cast<int>(s.settings.pp.BackBufferWidth);
            s.windowedHeight = static_cast<int>(s.settings.pp.BackBufferHeight);
        }
        os::SetFullscreen(s.hwnd, true, static_cast<int>(next.pp.BackBufferWidth),
                          static_cast<int>(next.pp.BackBufferHeight));
        // If 1280x720 was asked for and the window became 1920x1080, the back buffer is changed to
        // 1920x1080. If the query fails or gives an empty area, the requested size stays.
        RECT rc{};
        if (GetClientRect(s.hwnd, &rc) && rc.right > 0 && rc.bottom > 0) {
            next.pp.BackBufferWidth = static_cast<UINT>(rc.right);
            next.pp.BackBufferHeight = static_cast<UINT>(rc.bottom);
        }
    }
}

// A new device for the settings, then the created and reset callbacks. On a
// callback failure the device is released again (only the completed callbacks
// get their lost/destroyed counterpart) and the framework's code returned.
HRESULT CreateNewDevice(State& s, const DXUTDeviceSettings& settings) {
    // Works on a copy because CreateDevice may write the values it settled on into the present
    // parameters; the copy is what becomes s.settings.
    DXUTDeviceSettings ds = settings;
    ds.pp.hDeviceWindow = s.hwnd;
    IDirect3DDevice9* device = nullptr;
    HRESULT hr =
        s.d3d->CreateDevice(ds.AdapterOrdinal, ds.DeviceType, s.hwnd, ds.BehaviorFlags, &ds.pp, &device);
    if (FAILED(hr) || !device) {
        DXUT_ERR(L"CreateDevice", FAILED(hr) ? hr : E_FAIL);
        return DXUTERR_CREATINGDEVICE;
    }
    // The state is filled before any callback runs: the helpers below read the device and settings
    // from it, and ReleaseDevice needs s.device to undo a failure.
    s.device = device;
    s.settings = ds;
    s.deviceLost = false;
    NoteDeviceType(s);
    device->GetDeviceCaps(&s.caps);
    D3DADAPTER_IDENTIFIER9 id{};
    // Cleared first so that a failed query does not leave the previous adapter's name in the
    // statistics.
    s.adapterDescription.clear();
    if (SUCCEEDED(s.d3d->GetAdapterIdentifier(ds.AdapterOrdinal, 0, &id)))
        s.adapterDescription = id.Description;
    UpdateBackBufferDesc(s);
    UpdateStaticStats();

    const CallbackTable& cb = s.callbacks;
    if (cb.deviceCreated) {
        hr = cb.deviceCreated(device, &s.backBufferDesc, cb.deviceCreatedContext);
        if (FAILED(hr)) {
            DXUT_ERR(L"DeviceCreated callback", hr);
            // Neither object flag is set yet, so this calls neither the lost nor the destroyed
            // callback.
            ReleaseDevice();
            return CallbackFailureCode(hr, DXUTERR_CREATINGDEVICEOBJECTS);
        }
    }
    // Set even when no created callback is registered. If the reset callback below fails,
    // ReleaseDevice then calls destroyed but not lost.
    s.deviceObjectsCreated = true;
    if (cb.deviceReset) {
        hr = cb.deviceReset(device, &s.backBufferDesc, cb.deviceResetContext);
        if (FAILED(hr)) {
            DXUT_ERR(L"DeviceReset callback", hr);
            ReleaseDevice();
            return CallbackFailureCode(hr, DXUTERR_RESETTINGDEVICEOBJECTS);
        }
    }
    s.deviceObjectsReset = true;
    return S_OK;
}

} // namespace

// Reads the settings and the adapter description from the state, so both must be up to date before
// the call.
void UpdateStaticStats() {
    State& s = GetState();
    s.frameStats = FrameStatsText(s.settings.pp, s.settings.AdapterFormat);
    s.deviceStats =
        DeviceStatsText(s.settings.DeviceType, s.settings.BehaviorFlags, s.adapterDescription.c_str());
}

// Does nothing without a device, which lets ChangeDevice call it ahead of the first creation too.
void ReleaseDevice() {
    State& s = GetState();
    if (!s.device)
        return;
    s.benchmark.DeviceGoing();
    ReleaseReadback();
    CallLost(s);
    CallDestroyed(s);
    IDirect3DDevice9* device = s.device;
    // Cleared before the last Release, so the state no longer offers a device that is about to go.
    s.device = nullptr;
    const ULONG left = device->Release();
    // Release returns the references still held. Anything above zero means some object or pointer
    // keeps the device alive; it is reported and the run goes on.
    if (left > 0) {
        DXUT_ERR(L"IDirect3DDevice9::Release", DXUTERR_NONZEROREFCOUNT);
        DisplayErrorMessage(DXUTERR_NONZEROREFCOUNT);
    }
}

// Needs an existing device. The lost callback and ReleaseReadback come before Reset, because
// Direct3D 9 refuses a reset while default-pool resources are still held.
HRESULT ResetDevice(const DXUTDeviceSettings& settings) {
    State& s = GetState();
    s.benchmark.DeviceGoing();
    CallLost(s);
    ReleaseReadback();
    DXUTDeviceSettings ds = settings;
    ds.pp.hDeviceWindow = s.hwnd;
    HRESULT hr = s.device->Reset(&ds.pp);
    if (FAILED(hr)) {
        if (hr == D3DERR_DEVICELOST) {
            // Kept, so that the reset after the loss asks for these settings.
            s.settings = ds;
            s.deviceLost = true;
            return hr;
        }
        DXUT_ERR(L"Reset", hr);
        // s.settings still describes the configuration from before the attempt.
        return DXUTERR_RESETTINGDEVICE;
    }
    s.deviceLost = false;
    s.settings = ds;
    UpdateBackBufferDesc(s);
    UpdateStaticStats();
    const CallbackTable& cb = s.callbacks;
    if (cb.deviceReset) {
        hr = cb.deviceReset(s.device, &s.backBufferDesc, cb.deviceResetContext);
        // The lost callback is called directly here because CallLost would return at once:
        // deviceObjectsReset is still false.
        if (FAILED(hr)) {
            DXUT_ERR(L"DeviceReset callback", hr);
            // The program gets its lost callback to undo a partial reset.
            if (cb.deviceLost)
                cb.deviceLost(cb.deviceLostContext);
            return CallbackFailureCode(hr, DXUTERR_RESETTINGDEVICEOBJECTS);
        }
    }
    s.deviceObjectsReset = true;
    return S_OK;
}

void HandleLaterResetFailure(HRESULT hr) {
    State& s = GetState();
    DisplayErrorMessage(hr);
    // A failed reset callback after the first one ends the run normally; the
    // device itself failing to reset keeps its own code.
    if (hr != DXUTERR_RESETTINGDEVICE)
        s.exitCode = 0;
    if (s.hwnd)
        DestroyWindow(s.hwnd);
}

// Takes the settings by value, as both the modify callback and PlaceWindow edit them; the caller's
// structure stays as it was.
HRESULT ChangeDevice(DXUTDeviceSettings settings, bool forceRecreate) {
    State& s = GetState();
    if (!s.d3d)
        return DXUTERR_NODIRECT3D;
    D3DCAPS9 caps{};
    s.d3d->GetDeviceCaps(settings.AdapterOrdinal, settings.DeviceType, &caps);
    const CallbackTable& cb = s.callbacks;
    // A refusal returns before the window or the current device has been touched.
    if (cb.modifySettings && !cb.modifySettings(&settings, &caps, cb.modifySettingsContext))
        return E_ABORT;
    if (s.finished)
        return E_ABORT; // the reference-device warning was answered No

    // Stays set through the window placement and the device calls. A return added before it is
    // cleared below would leave it set for good.
    s.insideDeviceChange = true;
    PlaceWindow(s, settings);
    HRESULT hr;
    // A reset keeps the objects made in the created callback. Otherwise the old device is released
    // completely before the new one is created.
    if (s.device && !forceRecreate && SameDevice(s.settings, settings)) {
        hr = ResetDevice(settings);
    } else {
        ReleaseDevice();
        hr = CreateNewDevice(s, settings);
    }
    s.insideDeviceChange = false;
    ApplyCursorSettings();
    return hr;
}

} // namespace dxut

using dxut::GetState;

HRESULT DXUTCreateDevice(UINT AdapterOrdinal, bool bWindowed, int nSuggestedWidth, int nSuggestedHeight,
                         LPDXUTCALLBACKISDEVICEACCEPTABLE pCallbackIsDeviceAcceptable,
                         LPDXUTCALLBACKMODIFYDEVICESETTINGS pCallbackModifyDeviceSettings,
                         void* pUserContext) {
    dxut::State& s = GetState();
    if (s.finished)
        return E_ABORT;
    if (!s.d3d)
        return DXUTERR_NODIRECT3D;
    if (!s.hwnd) {
        const HRESULT hr = DXUTCreateWindow();
        if (FAILED(hr))
            return hr;
    }
    s.callbacks.isAcceptable = pCallbackIsDeviceAcceptable;
    s.callbacks.isAcceptableContext = pUserContext;
    // A null modify callback keeps the one registered earlier, whereas the acceptance callback
    // above is replaced even by null.
    if (pCallbackModifyDeviceSettings) {
        s.callbacks.modifySettings = pCallbackModifyDeviceSettings;
        s.callbacks.modifySettingsContext = pUserContext;
    }

    HRESULT hr = dxut::EnumerateDevices();
    DXUTDeviceSettings settings{};
    const dxut::DeviceRequest request =
        dxut::RequestFromOptions(AdapterOrdinal, bWindowed, nSuggestedWidth, nSuggestedHeight);
    // The windowed size to come back to from full screen, if the run starts there.
    s.windowedWidth = request.windowed || !s.options.width ? nSuggestedWidth : *s.options.width;
    // With -height:720 and a suggested 480, a full-screen start stores 720 and a windowed start
    // 480. The latter is provisional: PlaceWindow overwrites it with the real size on the switch
    // to full screen.
    s.windowedHeight = request.windowed || !s.options.height ? nSuggestedHeight : *s.options.height;
    if (SUCCEEDED(hr) && !dxut::ChooseDeviceSettings(request, &settings))
        hr = DXUTERR_NOCOMPATIBLEDEVICES;
    if (FAILED(hr)) {
        DXUT_ERR(L"DXUTCreateDevice", hr);
        dxut::DisplayErrorMessage(hr);
        // From here on both creation functions answer E_ABORT.
        s.finished = true;
        return hr;
    }
    return DXUTCreateDeviceFromSettings(&settings);
}

HRESULT DXUTCreateDeviceFromSettings(DXUTDeviceSettings* pDeviceSettings, bool, bool) {
    dxut::State& s = GetState();
    if (!pDeviceSettings)
        return E_INVALIDARG;
    if (s.finished)
        return E_ABORT;
    // Read before ChangeDevice, which can set or clear s.device.
    const bool firstDevice = !s.device;
    const HRESULT hr = dxut::ChangeDevice(*pDeviceSettings, false);
    if (SUCCEEDED(hr))
        return hr;
    if (hr == E_ABORT) {
        // Refused by the program (or the reference-device warning): nothing to show.
        if (firstDevice) {
            // An exit code that is already set is kept; 1 only replaces 0.
            if (s.exitCode == 0)
                s.exitCode = 1;
            s.finished = true;
        }
        return hr;
    }
    if (hr != D3DERR_DEVICELOST)
        DXUT_ERR(firstDevice ? L"DXUTCreateDevice" : L"DXUTChangeDevice", hr);
    if (firstDevice) {
        dxut::DisplayErrorMessage(hr);
        s.finished = true;
        return hr;
    }
    if (hr == D3DERR_DEVICELOST)
        return hr; // reset again once the device is back
    // s.device tells which path failed: ResetDevice keeps the device when it fails, while
    // CreateNewDevice leaves none behind.
    if (s.device) {
        dxut::HandleLaterResetFailure(hr); // the device stayed: a reset failed
    } else {
        dxut::DisplayErrorMessage(hr);
        if (s.hwnd)
            DestroyWindow(s.hwnd);
    }
    return hr;
}
