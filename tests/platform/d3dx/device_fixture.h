// A hidden window with a HAL device for the D3DX tests that need one, and a
// capture of the debugger lines written during a call.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/os/win32.h"
#include "support/device.h"

#include <gtest/gtest.h>

#include <string>

namespace d3dx_test {

class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!d3d9::HalAvailable())
            GTEST_SKIP() << "no OpenGL 3.3 context can be made here";
        testsupport::DeviceOptions o;
        o.title = L"d3dx test";
        ASSERT_EQ(parts_.OpenDevice(o), D3D_OK);
        d3d_ = parts_.d3d;
        device_ = parts_.device;
        window_ = parts_.window;
    }

    void TearDown() override {
        parts_.CloseDevice("objects still hold the device");
        device_ = nullptr;
    }

    testsupport::OffscreenDevice parts_;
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
