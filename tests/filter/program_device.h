// An offscreen device of a chosen type and back-buffer size for running the
// program's own code on: the device types this machine lists, reading a
// surface back into a float image, counting references, and a scoped change
// of the working directory (the media search looks there first).
#pragma once

#include "platform/d3d9/device_fixture.h"
#include "support/device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace filtertest {

using d3d9test::Image;

inline const char* TypeName(D3DDEVTYPE type) {
    return type == D3DDEVTYPE_REF ? "REF" : "HAL";
}

// HAL and REF, each only when the Direct3D object lists it.
inline std::vector<D3DDEVTYPE> ListedDeviceTypes() {
    std::vector<D3DDEVTYPE> types;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d)
        return types;
    for (D3DDEVTYPE t : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF})
        if (SUCCEEDED(d3d->CheckDeviceType(0, t, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE)))
            types.push_back(t);
    d3d->Release();
    return types;
}

inline bool Listed(D3DDEVTYPE type) {
    for (D3DDEVTYPE t : ListedDeviceTypes())
        if (t == type)
            return true;
    return false;
}

inline std::string TypeParamName(const testing::TestParamInfo<D3DDEVTYPE>& info) {
    return TypeName(info.param);
}

inline ULONG CountOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// Reads a render target (or the back buffer) back through a system-memory copy.
inline Image ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    Image image(static_cast<int>(desc.Width), static_cast<int>(desc.Height));
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr))) {
        ADD_FAILURE() << "CreateOffscreenPlainSurface: " << d3d9::LastErrorText(device);
        return image;
    }
    if (FAILED(device->GetRenderTargetData(surface, copy))) {
        ADD_FAILURE() << "GetRenderTargetData: " << d3d9::LastErrorText(device);
    } else {
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (int y = 0; y < image.height; ++y)
            d3d9test::DecodeRow(desc.Format, static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch,
                                image.width, &image.at(0, y));
        copy->UnlockRect();
    }
    copy->Release();
    return image;
}

// A hidden window with a windowed device on it, as the framework would make
// it: X8R8G8B8 back buffer with a D24S8 depth surface, software vertex processing.
class OffscreenDevice {
  public:
    HRESULT Create(D3DDEVTYPE type, UINT width, UINT height) {
        const HRESULT hr =
            parts_.OpenDevice(testsupport::DeviceOptions::LikeTheFramework(type, width, height, L"filter test"));
        device_ = parts_.device;
        return hr;
    }
    // A device reset to a new back-buffer size.
    HRESULT Reset(UINT width, UINT height) {
        parts_.pp.BackBufferWidth = width;
        parts_.pp.BackBufferHeight = height;
        return device_->Reset(&parts_.pp);
    }

    IDirect3DDevice9* Device() const { return device_; }
    // The back buffer's description, as the framework hands it to the callbacks.
    D3DSURFACE_DESC BackBufferDesc() const {
        D3DSURFACE_DESC desc{};
        IDirect3DSurface9* back = nullptr;
        if (SUCCEEDED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
            back->GetDesc(&desc);
            back->Release();
        }
        return desc;
    }
    Image ReadBackBuffer() const {
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        Image image = ReadSurface(device_, back);
        back->Release();
        return image;
    }

  private:
    testsupport::OffscreenDevice parts_;
    IDirect3DDevice9* device_ = nullptr;
};

// Changes the working directory for one scope.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDirectory() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    std::filesystem::path saved_;
};

inline std::filesystem::path SourceDir() {
    const char* dir = std::getenv("BF_SOURCE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

} // namespace filtertest
