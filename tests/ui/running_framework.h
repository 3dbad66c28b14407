// The framework running in the test process with a windowed device of a
// chosen type, so that what the program reads from it (statistics texts, the
// device) is real. No program callbacks are registered; the test makes what
// it needs on DXUTGetD3DDevice() and releases it before Stop.
#pragma once

#include "platform/dxut/DXUT.h"
#include "platform/os/env_guard.h"
#include "support/device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace uitest {

class RunningFramework {
  public:
    RunningFramework() = default;
    RunningFramework(const RunningFramework&) = delete;
    RunningFramework& operator=(const RunningFramework&) = delete;
    ~RunningFramework() { Stop(); }

    // Window and device of `type` with a width x height back buffer; `extra`
    // are further command-line options. Message boxes never wait.
    HRESULT Start(D3DDEVTYPE type, int width, int height, std::vector<std::string> extra = {}) {
        env_.Set("BF_MSGBOX_ANSWER", "ok");
        DXUTShutdown();
        std::vector<std::string> args = {
            "bilateral-filter", type == D3DDEVTYPE_REF ? "-forceref" : "-forcehal", "-noerrormsgboxes"};
        args.insert(args.end(), extra.begin(), extra.end());
        SetArguments(args);
        started_ = true;
        HRESULT hr = DXUTInit(true, true, false, true);
        if (SUCCEEDED(hr))
            hr = DXUTCreateWindow(L"Bilateral Filter");
        if (SUCCEEDED(hr))
            hr = DXUTCreateDevice(D3DADAPTER_DEFAULT, true, width, height);
        if (SUCCEEDED(hr) && !DXUTGetD3DDevice())
            hr = E_FAIL;
        return hr;
    }

    void Stop() {
        if (!started_)
            return;
        started_ = false;
        DXUTShutdown();
        SetArguments({"bilateral-filter"});
    }

  private:
    static void SetArguments(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        dxut::SetProcessArguments(static_cast<int>(argv.size()), argv.data());
    }

    os_test::EnvGuard env_;
    bool started_ = false;
};

} // namespace uitest
