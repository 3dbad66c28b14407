// The program's whole frame on the HAL: OnFrameMove, OnFrameRender and
// Present through the program's own callbacks on an offscreen device, at
// 512 x 512 and at 1024 x 768.
//
// BM_Frame reports frames per second; each frame ends by reading one pixel of
// the back buffer back, so the driver's asynchronous work is inside the time.
// BM_FrameStages runs the same frames with the device finishing its work (one
// pixel read back) at every EndScene, and reports the milliseconds of each
// stage: the scene into its target, the horizontal pass, the vertical pass,
// and the final pass with the thumbnails, panels and text; the extra waits make
// its frame time longer than BM_Frame's, which is why the two are separate.
//
// Mesa's llvmpipe reads LP_NUM_THREADS once per process; the number in force
// is printed in the context.
#include "app/callbacks.h"
#include "app/globals.h"
#include "resources/rendertarget.h"
#include "tools/forwarding-device/forwarding_device.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

LRESULT BenchWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Hands every call on; with `finishAtEndScene` on, every EndScene waits for
// the device to finish and notes the time.
class StageClock : public devtools::ForwardingDevice {
  public:
    explicit StageClock(IDirect3DDevice9* real) : ForwardingDevice(real) {}
    ~StageClock() override { ReleaseProbes(); }

    bool finishAtEndScene = false;
    std::array<Clock::time_point, 8> stamps{};
    int stampCount = 0;

    HRESULT EndScene() override {
        const HRESULT hr = ForwardingDevice::EndScene();
        if (finishAtEndScene) {
            IDirect3DSurface9* target = nullptr;
            if (SUCCEEDED(Real()->GetRenderTarget(0, &target))) {
                Finish(target);
                target->Release();
            }
            if (stampCount < static_cast<int>(stamps.size()))
                stamps[stampCount++] = Clock::now();
        }
        return hr;
    }

    // Copies one pixel of `surface` into a 1 x 1 target and reads it back:
    // when it arrives, everything drawn before it is done.
    bool Finish(IDirect3DSurface9* surface) {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        Probe& p = probes_[desc.Format];
        if (!p.target) {
            if (FAILED(Real()->CreateRenderTarget(1, 1, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE, &p.target,
                                                  nullptr)) ||
                FAILED(Real()->CreateOffscreenPlainSurface(1, 1, desc.Format, D3DPOOL_SYSTEMMEM, &p.copy,
                                                           nullptr))) {
                std::fprintf(stderr, "no probe surface: %s\n", d3d9::LastErrorText(Real()));
                return false;
            }
        }
        const RECT one{0, 0, 1, 1};
        if (FAILED(Real()->StretchRect(surface, &one, p.target, nullptr, D3DTEXF_POINT)) ||
            FAILED(Real()->GetRenderTargetData(p.target, p.copy))) {
            std::fprintf(stderr, "probe read failed: %s\n", d3d9::LastErrorText(Real()));
            return false;
        }
        return true;
    }
    bool FinishBackBuffer() {
        IDirect3DSurface9* back = nullptr;
        if (FAILED(Real()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)))
            return false;
        const bool ok = Finish(back);
        back->Release();
        return ok;
    }
    void ReleaseProbes() {
        for (auto& [format, p] : probes_) {
            SAFE_RELEASE(p.target);
            SAFE_RELEASE(p.copy);
        }
        probes_.clear();
    }

  private:
    struct Probe {
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* copy = nullptr;
    };
    std::map<D3DFORMAT, Probe> probes_;
};

// The program on one HAL device of one size. The program's state is global,
// so only one of these exists at a time.
class ProgramOnDevice {
  public:
    ProgramOnDevice(UINT width, UINT height) : width_(width), height_(height) {
        os::WindowDesc desc;
        desc.title = L"Bilateral Filter";
        desc.width = static_cast<int>(width);
        desc.height = static_cast<int>(height);
        desc.hidden = true;
        window_ = os::CreateAppWindow(desc, BenchWindowProc);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        if (!window_ || !d3d_) {
            error_ = "no window or Direct3D object";
            return;
        }
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window_;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                      &real_))) {
            error_ = "no HAL device here";
            return;
        }
        clock_ = std::make_unique<StageClock>(real_);
        IDirect3DSurface9* back = nullptr;
        real_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        D3DSURFACE_DESC bb{};
        back->GetDesc(&bb);
        back->Release();
        DXUTSetShowMsgBoxOnError(false);
        if (FAILED(OnCreateDevice(clock_.get(), &bb, nullptr))) {
            error_ = "the device created callback failed (is media/ found?)";
            return;
        }
        created_ = true;
        if (FAILED(OnResetDevice(clock_.get(), &bb, nullptr))) {
            error_ = "the device reset callback failed";
            return;
        }
        reset_ = true;
    }
    ~ProgramOnDevice() {
        if (reset_)
            OnLostDevice(nullptr);
        if (created_)
            OnDestroyDevice(nullptr);
        if (clock_)
            clock_->ReleaseProbes();
        clock_.reset();
        if (real_) {
            const ULONG left = real_->Release();
            if (left)
                std::fprintf(stderr, "frame_bench: %lu references left on the device\n",
                             static_cast<unsigned long>(left));
        }
        if (d3d_)
            d3d_->Release();
        if (window_)
            DestroyWindow(window_);
    }
    ProgramOnDevice(const ProgramOnDevice&) = delete;
    ProgramOnDevice& operator=(const ProgramOnDevice&) = delete;

    const std::string& error() const { return error_; }
    UINT width() const { return width_; }
    UINT height() const { return height_; }
    StageClock& clock() { return *clock_; }

    // One frame as the framework runs it, 60 frames per second of scene time.
    bool Frame() {
        time_ += 1.0 / 60.0;
        OnFrameMove(clock_.get(), time_, 1.0f / 60.0f, nullptr);
        OnFrameRender(clock_.get(), time_, 1.0f / 60.0f, nullptr);
        return SUCCEEDED(clock_->Present(nullptr, nullptr, nullptr, nullptr)) && clock_->FinishBackBuffer();
    }

  private:
    UINT width_, height_;
    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* real_ = nullptr;
    std::unique_ptr<StageClock> clock_;
    bool created_ = false, reset_ = false;
    double time_ = 0;
    std::string error_;
};

std::unique_ptr<ProgramOnDevice> g_program;

ProgramOnDevice* ProgramFor(UINT width, UINT height) {
    static bool appInitialised = false;
    if (!appInitialised) {
        InitApp();
        appInitialised = true;
    }
    if (!g_program || g_program->width() != width || g_program->height() != height) {
        g_program.reset();
        g_program = std::make_unique<ProgramOnDevice>(width, height);
        for (int i = 0; i < 3 && g_program->error().empty(); ++i)
            g_program->Frame(); // warm-up: shaders compiled, textures uploaded
    }
    return g_program.get();
}

void BM_Frame(benchmark::State& state) {
    ProgramOnDevice* p = ProgramFor(static_cast<UINT>(state.range(0)), static_cast<UINT>(state.range(1)));
    if (!p->error().empty()) {
        state.SkipWithError(p->error().c_str());
        return;
    }
    p->clock().finishAtEndScene = false;
    for (auto _ : state) {
        if (!p->Frame()) {
            state.SkipWithError("a frame failed");
            break;
        }
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FrameStages(benchmark::State& state) {
    ProgramOnDevice* p = ProgramFor(static_cast<UINT>(state.range(0)), static_cast<UINT>(state.range(1)));
    if (!p->error().empty()) {
        state.SkipWithError(p->error().c_str());
        return;
    }
    StageClock& clock = p->clock();
    clock.finishAtEndScene = true;
    std::array<double, 5> ms{}; // scene, horizontal, vertical, final, present
    for (auto _ : state) {
        clock.stampCount = 0;
        const Clock::time_point start = Clock::now(); // the previous frame is finished
        const bool ok = p->Frame();
        const Clock::time_point end = Clock::now();
        if (!ok || clock.stampCount != 4) {
            state.SkipWithError("a frame did not end four scenes");
            break;
        }
        Clock::time_point from = start;
        for (int i = 0; i < 4; ++i) {
            ms[i] += std::chrono::duration<double, std::milli>(clock.stamps[i] - from).count();
            from = clock.stamps[i];
        }
        ms[4] += std::chrono::duration<double, std::milli>(end - from).count();
    }
    clock.finishAtEndScene = false;
    const char* names[] = {"scene_ms", "hpass_ms", "vpass_ms", "final_ms", "present_ms"};
    for (int i = 0; i < 5; ++i)
        state.counters[names[i]] = benchmark::Counter(ms[i], benchmark::Counter::kAvgIterations);
}

// Same-size runs next to each other: the device is made once per size.
BENCHMARK(BM_Frame)->Args({512, 512})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameStages)->Args({512, 512})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame)->Args({1024, 768})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameStages)->Args({1024, 768})->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const char* threads = std::getenv("LP_NUM_THREADS");
    benchmark::AddCustomContext("LP_NUM_THREADS", threads ? threads : "(unset)");
    if (IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION)) {
        D3DADAPTER_IDENTIFIER9 id{};
        if (SUCCEEDED(d3d->GetAdapterIdentifier(0, 0, &id)))
            benchmark::AddCustomContext("HAL", id.Description);
        d3d->Release();
    }
    benchmark::RunSpecifiedBenchmarks();
    g_program.reset(); // before the platform goes away at exit
    benchmark::Shutdown();
    return 0;
}
