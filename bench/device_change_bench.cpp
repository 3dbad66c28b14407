// What a device change costs the user: the program runs in the framework
// (offscreen, its own callbacks, as WinMain registers them) and each
// iteration is one change followed by the first frame on the changed device,
// read back whole (the framework's screenshot capture), so the time runs
// until the user would see the new frame.
//
// BM_Frame: one frame, the yardstick. BM_SwitchDeviceType: F3's switch
// between the HAL and the REF (a new device, the program's objects made
// again; iterations alternate the direction). BM_ResizeReset: a window resize
// that keeps the device (Reset; the size alternates between 512 x 512 and
// 640 x 480), on the device type of the argument (0 HAL, 1 REF).
//
// Compare the times side by side in one run: a switch or a reset in frames.
#include "app/callbacks.h"
#include "app/globals.h"
#include "platform/dxut/framework.h"
#include "resources/device_requirements.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool g_started = false;
std::string g_error;

bool StartProgram() {
    if (g_started)
        return g_error.empty();
    g_started = true;
    static std::vector<std::string> args = {"bench", "-noerrormsgboxes", "-constantframetime:0",
                                            "-screenshot:/dev/null"};
    static std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    dxut::SetProcessArguments(static_cast<int>(argv.size()), argv.data());
    DXUTSetCallbackDeviceCreated(OnCreateDevice, nullptr);
    DXUTSetCallbackDeviceReset(OnResetDevice, nullptr);
    DXUTSetCallbackDeviceLost(OnLostDevice, nullptr);
    DXUTSetCallbackDeviceDestroyed(OnDestroyDevice, nullptr);
    DXUTSetCallbackMsgProc(MsgProc, nullptr);
    DXUTSetCallbackFrameRender(OnFrameRender, nullptr);
    DXUTSetCallbackFrameMove(OnFrameMove, nullptr);
    InitApp();
    DXUTInit(true, true, false, true);
    DXUTCreateWindow(L"Bilateral Filter", nullptr, nullptr, nullptr, CW_USEDEFAULT, CW_USEDEFAULT);
    if (FAILED(DXUTCreateDevice(D3DADAPTER_DEFAULT, true, 512, 512, IsDeviceAcceptable, ModifyDeviceSettings,
                                nullptr)) ||
        !DXUTGetD3DDevice()) {
        g_error = "no device (is media/ found from the working folder?)";
        return false;
    }
    return true;
}

// One frame as the main loop runs it; false when it was not presented.
bool Frame() {
    const auto before = dxut::GetState().framesPresented;
    dxut::Render3DEnvironment();
    return dxut::GetState().framesPresented == before + 1;
}

bool OnType(D3DDEVTYPE type) {
    if (DXUTGetDeviceSettings().DeviceType != type && FAILED(DXUTToggleREF()))
        return false;
    return DXUTGetDeviceSettings().DeviceType == type && Frame();
}

void BM_Frame(benchmark::State& state) {
    const D3DDEVTYPE type = state.range(0) ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL;
    if (!StartProgram() || !OnType(type)) {
        state.SkipWithError(g_error.empty() ? "no device of this type" : g_error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!Frame()) {
            state.SkipWithError("a frame was not presented");
            break;
        }
    }
}

void BM_SwitchDeviceType(benchmark::State& state) {
    if (!StartProgram() || !OnType(D3DDEVTYPE_HAL) || !OnType(D3DDEVTYPE_REF) || !OnType(D3DDEVTYPE_HAL)) {
        state.SkipWithError(g_error.empty() ? "no HAL and REF pair here" : g_error.c_str());
        return;
    }
    for (auto _ : state) {
        if (FAILED(DXUTToggleREF()) || !Frame()) {
            state.SkipWithError("the switch failed");
            break;
        }
    }
}

void BM_ResizeReset(benchmark::State& state) {
    const D3DDEVTYPE type = state.range(0) ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL;
    if (!StartProgram() || !OnType(type)) {
        state.SkipWithError(g_error.empty() ? "no device of this type" : g_error.c_str());
        return;
    }
    bool large = false;
    for (auto _ : state) {
        large = !large;
        DXUTDeviceSettings next = DXUTGetDeviceSettings();
        next.pp.BackBufferWidth = large ? 640 : 512;
        next.pp.BackBufferHeight = large ? 480 : 512;
        if (FAILED(DXUTCreateDeviceFromSettings(&next)) || !Frame()) {
            state.SkipWithError("the reset failed");
            break;
        }
    }
}

BENCHMARK(BM_Frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchDeviceType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResizeReset)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DXUTShutdown();
    return 0;
}
