// The Direct3D object: one adapter (the OpenGL renderer found by the HAL
// probe), its display modes and capabilities, and device creation.
#include "platform/d3d9/backend.h"
#include "platform/d3d9/caps.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/formats.h"
#include "platform/os/win32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace d3d9 {
namespace {

// Answers an application's questions about the single adapter and creates devices on it.
// Direct3DCreate9 hands out a reference-counted Direct3D object whose methods keep no state beyond
// that count: display modes are read again from the OS and the GL probe is asked again on each
// query. Methods that take a device type pass it through CheckType before going further, so an
// unusable HAL is turned away before its probe result is dereferenced. CreateDevice validates its
// arguments, builds a GL or reference backend for the window, and moves that backend into the new
// Device.
void CopyText(char* dst, size_t size, const std::string& text) {
    // snprintf cuts text that is too long and still ends it with a null. The "%s" keeps a percent
    // sign in a renderer name from being read as a format directive.
    std::snprintf(dst, size, "%s", text.c_str());
}

// Builds the list afresh on each call. Modes with a zero or negative size are dropped, and a
// negative refresh rate becomes 0, since the cast to UINT would otherwise turn -1 into 4294967295.
std::vector<D3DDISPLAYMODE> DisplayModes() {
    std::vector<D3DDISPLAYMODE> modes;
    for (const os::DisplayMode& m : os::GetDisplayModes(0))
        if (m.width > 0 && m.height > 0)
            modes.push_back({static_cast<UINT>(m.width), static_cast<UINT>(m.height),
                             static_cast<UINT>(std::max(0, m.refreshRate)), D3DFMT_X8R8G8B8});
    // With no usable mode listed, the desktop mode stands in as the only entry. If that has no
    // valid size either, the list stays empty and the mode count is 0.
    if (modes.empty()) {
        const os::DisplayMode desktop = os::GetDesktopMode(0);
        if (desktop.width > 0 && desktop.height > 0)
            modes.push_back({static_cast<UINT>(desktop.width), static_cast<UINT>(desktop.height),
                             static_cast<UINT>(std::max(0, desktop.refreshRate)), D3DFMT_X8R8G8B8});
    }
    return modes;
}

class Direct3D final : public IDirect3D9 {
  public:
    ULONG AddRef() override { return ++count_; }
    ULONG Release() override {
        if (count_ == 0)
            return 0;
        // The result is kept in a local because count_ no longer exists once the object has
        // deleted itself.
        const ULONG left = --count_;
        if (left == 0)
            delete this;
        return left;
    }

    UINT GetAdapterCount() override { return 1; }

    HRESULT GetAdapterIdentifier(UINT Adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
        if (Adapter != 0 || !id)
            return D3DERR_INVALIDCALL;
        *id = D3DADAPTER_IDENTIFIER9{};
        // A null probe means no HAL. The description then names the reference renderer, so this
        // call succeeds on a machine without usable OpenGL.
        const AdapterInfo* hal = gl::Probe();
        CopyText(id->Driver, sizeof id->Driver, "OpenGL 3.3 core");
        CopyText(id->Description, sizeof id->Description, hal ? hal->renderer : ref::Probe()->renderer);
        CopyText(id->DeviceName, sizeof id->DeviceName, "\\\\.\\DISPLAY1");
        return D3D_OK;
    }

    // The count is the exclusive upper bound for the Mode index of EnumAdapterModes. Both methods
    // rebuild the list, so an index holds only while the OS reports the same modes.
    UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override {
        if (Adapter != 0 || Format != D3DFMT_X8R8G8B8)
            return 0;
        return static_cast<UINT>(DisplayModes().size());
    }

    HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override {
        if (Adapter != 0 || !pMode)
            return D3DERR_INVALIDCALL;
        // A wrong format is reported differently from a bad index: D3DERR_NOTAVAILABLE here,
        // D3DERR_INVALIDCALL for a Mode past the end.
        if (Format != D3DFMT_X8R8G8B8)
            return D3DERR_NOTAVAILABLE;
        const std::vector<D3DDISPLAYMODE> modes = DisplayModes();
        if (Mode >= modes.size())
            return D3DERR_INVALIDCALL;
        *pMode = modes[Mode];
        return D3D_OK;
    }

    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override {
        if (Adapter != 0 || !pMode)
            return D3DERR_INVALIDCALL;
        os::DisplayMode desktop = os::GetDesktopMode(0);
        // Unlike the mode list, which may be empty, this call needs one mode to return, so an
        // unusable desktop size is replaced by 1024 x 768 at 60 Hz.
        if (desktop.width <= 0 || desktop.height <= 0)
            desktop = {1024, 768, 60};
        *pMode = {static_cast<UINT>(desktop.width), static_cast<UINT>(desktop.height),
                  static_cast<UINT>(std::max(0, desktop.refreshRate)), D3DFMT_X8R8G8B8};
        return D3D_OK;
    }

    HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                            D3DFORMAT BackBufferFormat, BOOL bWindowed) override {
        if (Adapter != 0)
            return D3DERR_INVALIDCALL;
        if (HRESULT hr = CheckType(DevType); FAILED(hr))
            return hr;
        if (AdapterFormat != D3DFMT_X8R8G8B8)
            return D3DERR_NOTAVAILABLE;
        // D3DFMT_UNKNOWN in windowed mode means "use the desktop format", which is accepted. Full
        // screen, it falls through to the back buffer test and gives D3DERR_NOTAVAILABLE.
        if (BackBufferFormat == D3DFMT_UNKNOWN && bWindowed)
            return D3D_OK;
        return IsBackBufferFormat(BackBufferFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                              D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override {
        if (Adapter != 0)
            return D3DERR_INVALIDCALL;
        if (HRESULT hr = CheckType(DeviceType); FAILED(hr))
            return hr;
        // HAL and REF share one set of format rules: the device type decides only whether this
        // point is reached.
        return CheckHalFormat(AdapterFormat, Usage, RType, CheckFormat);
    }

    HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL,
                                       D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) override {
        if (Adapter != 0)
            return D3DERR_INVALIDCALL;
        if (HRESULT hr = CheckType(DeviceType); FAILED(hr))
            return hr;
        // Only D3DMULTISAMPLE_NONE is offered, and only for formats in the format table. On
        // failure pQualityLevels is left unwritten.
        if (!FindFormat(SurfaceFormat) || MultiSampleType != D3DMULTISAMPLE_NONE)
            return D3DERR_NOTAVAILABLE;
        if (pQualityLevels)
            *pQualityLevels = 1;
        return D3D_OK;
    }

    HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                   D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override {
        if (Adapter != 0)
            return D3DERR_INVALIDCALL;
        if (HRESULT hr = CheckType(DeviceType); FAILED(hr))
            return hr;
        if (AdapterFormat != D3DFMT_X8R8G8B8)
            return D3DERR_NOTAVAILABLE;
        // Colour and depth formats are tested separately, so any render target format pairs with
        // any depth format. A16B16G16R16F with D24S8 passes, while L8 with D16 fails because L8 is
        // no render target.
        return IsRenderTargetFormat(RenderTargetFormat) && IsDepthFormat(DepthStencilFormat)
                   ? D3D_OK
                   : D3DERR_NOTAVAILABLE;
    }

    HRESULT CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat,
                                        D3DFORMAT TargetFormat) override {
        if (Adapter != 0)
            return D3DERR_INVALIDCALL;
        if (HRESULT hr = CheckType(DeviceType); FAILED(hr))
            return hr;
        // Both ends must be render target formats: R32F to A8R8G8B8 passes, L8 to A8R8G8B8 does
        // not.
        return IsRenderTargetFormat(SourceFormat) && IsRenderTargetFormat(TargetFormat) ? D3D_OK
                                                                                        : D3DERR_NOTAVAILABLE;
    }

    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override {
        if (Adapter != 0 || !pCaps)
            return D3DERR_INVALIDCALL;
        if (HRESULT hr = CheckType(DeviceType); FAILED(hr))
            return hr;
        // Dereferencing gl::Probe() relies on the CheckType call above, which fails for HAL when
        // the probe is null. Keep that order.
        FillHalCaps(DeviceType == D3DDEVTYPE_REF ? *ref::Probe() : *gl::Probe(), pCaps);
        // Set after the fill, because FillHalCaps serves both device types and is not told which
        // one was asked for.
        pCaps->DeviceType = DeviceType;
        return D3D_OK;
    }

    HMONITOR GetAdapterMonitor(UINT Adapter) override {
        // The handle is only a non-null token for adapter 0, not a monitor obtained from the OS.
        return Adapter == 0 ? reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(1)) : nullptr;
    }

    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** ppDevice) override {
        // The output pointer is checked and cleared before the other arguments, so each later
        // failure leaves the caller with a null device.
        if (!ppDevice)
            return D3DERR_INVALIDCALL;
        *ppDevice = nullptr;
        if (Adapter != 0 || !pp)
            return D3DERR_INVALIDCALL;
        if (HRESULT hr = CheckType(DeviceType); FAILED(hr))
            return hr;
        const DWORD processing =
            BehaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                             D3DCREATE_MIXED_VERTEXPROCESSING);
        // Clearing the lowest set bit leaves something only if two or more bits were set. Software
        // (0x20) with hardware (0x40) gives 0x60 & 0x5F = 0x40 and is refused; a single flag gives
        // 0, and so does no flag at all.
        if (processing & (processing - 1))
            return D3DERR_INVALIDCALL; // more than one kind
        // The presentation window wins over the focus window; either one alone is enough, but it
        // must be a live window.
        HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : hFocusWindow;
        if (!window || !IsWindow(window))
            return D3DERR_INVALIDCALL;

        std::string error;
        const bool isRef = DeviceType == D3DDEVTYPE_REF;
        if (isRef)
            gl::DropProbeContext();
        std::unique_ptr<Backend> backend =
            isRef ? ref::CreateBackend(window, &error) : gl::CreateBackend(window, &error);
        if (!backend) {
            OutputDebugStringA(
                ("Direct3D9: no " + std::string(isRef ? "REF" : "HAL") + " device: " + error + "\n").c_str());
            return D3DERR_NOTAVAILABLE;
        }
        // The recorded focus window falls back to the presentation window, so it is not null even
        // when the caller passed no focus window.
        const D3DDEVICE_CREATION_PARAMETERS creation{Adapter, DeviceType,
                                                     hFocusWindow ? hFocusWindow : window, BehaviorFlags};
        Device* device = nullptr;
        // Ownership of the backend passes to Device::Create here, so `backend` must not be used
        // afterwards. The raw device pointer reaches the caller only on success.
        HRESULT hr = Device::Create(this, std::move(backend), creation, pp, &device, &error);
        if (FAILED(hr)) {
            OutputDebugStringA(("Direct3D9: CreateDevice: " + error + "\n").c_str());
            return hr;
        }
        *ppDevice = device;
        return D3D_OK;
    }

  private:
    // Private, so outside code cannot delete the object or put it on the stack; it goes through
    // Release.
    ~Direct3D() override = default;

    // HAL when an OpenGL 3.3 context can be had; REF (the CPU reference rasterizer) always.
    static HRESULT CheckType(D3DDEVTYPE type) {
        if (type == D3DDEVTYPE_HAL)
            return gl::Probe() ? D3D_OK : D3DERR_NOTAVAILABLE;
        if (type == D3DDEVTYPE_REF)
            return D3D_OK;
        // Other device types are an invalid call, whereas a HAL that cannot run is merely not
        // available.
        return D3DERR_INVALIDCALL;
    }

    // Starts at 1: the caller of Direct3DCreate9 owns the first reference and gives it up with
    // Release.
    ULONG count_ = 1;
};

} // namespace

bool HalAvailable() {
    return gl::Probe() != nullptr;
}

} // namespace d3d9

// Succeeds without OpenGL too, because the probe is consulted only by later calls. A different SDK
// version yields null.
IDirect3D9* Direct3DCreate9(UINT SDKVersion) {
    if (SDKVersion != D3D_SDK_VERSION)
        return nullptr;
    return new d3d9::Direct3D();
}
