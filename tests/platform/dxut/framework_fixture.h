// Test fixture for runs of the framework in this process: process arguments,
// a callback recorder (the order of the device callbacks, frames, times),
// failures to inject, and a clean framework before and after each test.
#pragma once

#include "platform/dxut/DXUT.h"

#include "platform/os/env_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dxut_test {

struct Recorder {
    std::vector<std::string> events;     // "created", "reset", "lost", "destroyed"
    std::vector<D3DSURFACE_DESC> resets; // back buffer seen by each reset
    std::vector<double> times;           // frame-move times
    std::vector<float> elapsed;
    int frameMoves = 0;
    int frameRenders = 0;
    int acceptableCalls = 0;
    int modifyCalls = 0;

    HRESULT failCreate = S_OK; // returned by the created callback
    int failResetAt = 0;       // 1-based reset call that fails, 0 = none
    HRESULT failResetWith = E_FAIL;
    bool leakAtCreate = false; // the created callback keeps a surface
    bool acceptNothing = false;
    D3DFORMAT forceBackBufferFormat = D3DFMT_UNKNOWN; // written by the modify callback
    IDirect3DSurface9* leaked = nullptr;
    // Called from frame move with the frame number (1-based).
    void (*onFrame)(int frame) = nullptr;
};

Recorder& Rec();

// Registers the recorder's callbacks (all seven roles, no keyboard/mouse).
void RegisterRecorder();
bool CALLBACK RecordIsAcceptable(D3DCAPS9*, D3DFORMAT, D3DFORMAT, bool, void*);
bool CALLBACK RecordModify(DXUTDeviceSettings*, const D3DCAPS9*, void*);

class FrameworkTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Process arguments for the next DXUTInit (program name added).
    static void Args(const std::vector<std::string>& args);
    // DXUTInit (all switches on), window, device of the given size.
    HRESULT Start(int width = 320, int height = 240, const wchar_t* title = L"Framework Test");
    // Whether the Direct3D object offers a reference device (after DXUTInit).
    static bool RefOffered();
    // Everything on standard error between Begin and End.
    void BeginCapture();
    std::string EndCapture();

    os_test::EnvGuard env_;
    bool capturing_ = false;
};

} // namespace dxut_test
