// A hidden window with a HAL device for the D3DX tests that need one, and a
// capture of the debugger lines written during a call.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/os/win32.h"

#include <gtest/gtest.h>

#include <string>

namespace d3dx_test {

inline LRESULT HiddenWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!d3d9::HalAvailable())
            GTEST_SKIP() << "no OpenGL 3.3 context can be made here";
        ASSERT_TRUE(os::InitVideo());
        os::WindowDesc desc;
        desc.title = L"d3dx test";
        desc.width = 64;
        desc.height = 64;
        desc.hidden = true;
        window_ = os::CreateAppWindow(desc, HiddenWindowProc);
        ASSERT_NE(window_, nullptr);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window_;
        pp.Windowed = TRUE;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device_),
                  D3D_OK);
    }

    void TearDown() override {
        if (device_) {
            EXPECT_EQ(device_->Release(), 0u) << "objects still hold the device";
        }
        if (d3d_)
            d3d_->Release();
        if (window_)
            DestroyWindow(window_);
    }

    // References held on an object, without changing them.
    static ULONG CountOf(IUnknown* object) {
        object->AddRef();
        return object->Release();
    }

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    HWND window_ = nullptr;
};

// Debugger output goes to standard error; this collects it around a call.
class DebuggerLines {
  public:
    DebuggerLines() { ::testing::internal::CaptureStderr(); }
    std::string Take() { return ::testing::internal::GetCapturedStderr(); }
};

} // namespace d3dx_test
