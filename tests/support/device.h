// The one way the tests make a device of their own: a hidden window, the
// Direct3D object and a windowed device on it, released in reverse with a
// check that nothing still holds the device. OffscreenParts are the three
// handles (fixtures that hand them to their tests derive from it);
// OffscreenDevice owns them for the length of a scope. Also the device types
// the Direct3D object offers and their names in test names.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/os/win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

// "HAL" or "REF", as test names show the device type.
inline const char* DeviceTypeName(D3DDEVTYPE type) {
    return type == D3DDEVTYPE_REF ? "REF" : "HAL";
}

inline std::string DeviceTypeParamName(const ::testing::TestParamInfo<D3DDEVTYPE>& info) {
    return DeviceTypeName(info.param);
}

// Whether the Direct3D object offers a device of `type` on the default adapter.
inline bool DeviceTypeOffered(D3DDEVTYPE type) {
    IDirect3D9* probe = Direct3DCreate9(D3D_SDK_VERSION);
    if (!probe)
        return false;
    D3DCAPS9 caps{};
    const bool offered = SUCCEEDED(probe->GetDeviceCaps(D3DADAPTER_DEFAULT, type, &caps));
    probe->Release();
    return offered;
}

// HAL and REF, each only when the Direct3D object offers it.
inline std::vector<D3DDEVTYPE> OfferedDeviceTypes() {
    std::vector<D3DDEVTYPE> types;
    for (D3DDEVTYPE t : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF})
        if (DeviceTypeOffered(t))
            types.push_back(t);
    return types;
}

// The references held on an object, without changing them.
inline ULONG CountOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

struct DeviceOptions {
    D3DDEVTYPE type = D3DDEVTYPE_HAL;
    UINT width = 64, height = 64;          // back buffer
    int windowWidth = 0, windowHeight = 0; // 0: the back buffer's size
    D3DFORMAT backBufferFormat = D3DFMT_A8R8G8B8;
    D3DFORMAT depthFormat = D3DFMT_UNKNOWN; // UNKNOWN: no depth surface
    DWORD behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    const wchar_t* title = L"test";
    bool opengl = true; // false: a window without OpenGL (enough for the reference device)

    // A device as the framework makes one for the program: X8R8G8B8 back
    // buffer, D24S8 depth surface, software vertex processing.
    static DeviceOptions LikeTheFramework(D3DDEVTYPE type, UINT width, UINT height, const wchar_t* title) {
        DeviceOptions o;
        o.type = type;
        o.width = width;
        o.height = height;
        o.backBufferFormat = D3DFMT_X8R8G8B8;
        o.depthFormat = D3DFMT_D24S8;
        o.behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        o.title = title;
        return o;
    }
};

struct OffscreenParts {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS pp{};

    // The device's creation result (D3DERR_NOTAVAILABLE where the type is not
    // offered), or E_FAIL when the window or the Direct3D object cannot be made.
    HRESULT OpenDevice(const DeviceOptions& o) {
        os::WindowDesc desc;
        desc.title = o.title;
        desc.width = o.windowWidth ? o.windowWidth : static_cast<int>(o.width);
        desc.height = o.windowHeight ? o.windowHeight : static_cast<int>(o.height);
        desc.hidden = true;
        desc.opengl = o.opengl;
        window = os::CreateAppWindow(desc, [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
        if (!window)
            return E_FAIL;
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d)
            return E_FAIL;
        pp = D3DPRESENT_PARAMETERS{};
        pp.BackBufferWidth = o.width;
        pp.BackBufferHeight = o.height;
        pp.BackBufferFormat = o.backBufferFormat;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = o.depthFormat != D3DFMT_UNKNOWN;
        pp.AutoDepthStencilFormat = o.depthFormat;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        const HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, o.type, window, o.behavior, &pp, &device);
        return FAILED(hr) ? hr : (device ? S_OK : E_FAIL);
    }

    // The device reset to a new back-buffer size, the rest of pp kept.
    HRESULT ResetDevice(UINT width, UINT height) {
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        return device->Reset(&pp);
    }

    // The back buffer's description, as the framework hands it to the callbacks.
    D3DSURFACE_DESC BackBufferDesc() const {
        D3DSURFACE_DESC desc{};
        IDirect3DSurface9* back = nullptr;
        if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
            back->GetDesc(&desc);
            back->Release();
        }
        return desc;
    }

    // Releases the device; the references left on it (0 when nothing holds it).
    ULONG ReleaseDevice() {
        if (!device)
            return 0;
        const ULONG left = device->Release();
        device = nullptr;
        return left;
    }

    // The device (failing the test when something still holds it), then the
    // Direct3D object and the window.
    void CloseDevice(const char* holder = "something still holds the device") {
        if (device) {
            EXPECT_EQ(ReleaseDevice(), 0u) << holder;
        }
        if (d3d)
            d3d->Release();
        if (window)
            DestroyWindow(window);
        d3d = nullptr;
        window = nullptr;
    }
};

class OffscreenDevice : public OffscreenParts {
  public:
    OffscreenDevice() = default;
    ~OffscreenDevice() { CloseDevice(); }
    OffscreenDevice(const OffscreenDevice&) = delete;
    OffscreenDevice& operator=(const OffscreenDevice&) = delete;
};

} // namespace testsupport
