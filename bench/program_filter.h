// The program's filter passes on one device, for the benchmarks that time
// them: the program's own device objects (its create and reset callbacks),
// its scene drawn once into the scene target at a fixed moment, the two
// passes drawn as OnFrameRender draws them, and the targets read back as
// floats. The program's state is global, so one of these exists at a time;
// a benchmark derives from it for what it adds.
#pragma once

#include "app/callbacks.h"
#include "app/globals.h"
#include "filter/frame.h"
#include "filter/quads.h"
#include "resources/rendertarget.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace benchprogram {

inline constexpr int kSize = 512;                                      // the filter targets' side
inline constexpr std::size_t kFloats = std::size_t(kSize) * kSize * 4; // RGBA, row-major

inline LRESULT BenchWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

inline float HalfToFloat(std::uint16_t h) {
    const float sign = (h & 0x8000u) ? -1.0f : 1.0f;
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    if (exponent == 0)
        return sign * std::ldexp(static_cast<float>(mantissa), -24);
    if (exponent == 31)
        return mantissa ? NAN : sign * INFINITY;
    return sign * std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
}

// The program in `current` on `type`: kept when it is already on that device,
// else the one before is released first (the program's state is global, so
// two cannot live at once) and a new one is made; `fresh` says which. The
// program's InitApp runs once, before the first.
inline void InitAppOnce() {
    static const bool initialised = (InitApp(), true);
    (void)initialised;
}

template <class Program> Program* ProgramOn(std::unique_ptr<Program>& current, D3DDEVTYPE type, bool* fresh) {
    InitAppOnce();
    *fresh = !current || current->type() != type;
    if (*fresh) {
        current.reset();
        current = std::make_unique<Program>(type);
    }
    return current.get();
}

class ProgramOnDevice {
  public:
    // `bench` names the benchmark in the line about references left behind.
    ProgramOnDevice(D3DDEVTYPE type, const char* bench) : type_(type), bench_(bench) {
        os::WindowDesc desc;
        desc.title = L"Bilateral Filter";
        desc.width = kSize;
        desc.height = kSize;
        desc.hidden = true;
        desc.resizable = false;
        desc.opengl = type == D3DDEVTYPE_HAL;
        window_ = os::CreateAppWindow(desc, BenchWindowProc);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        if (!window_ || !d3d_) {
            error_ = "no window or Direct3D object";
            return;
        }
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kSize;
        pp.BackBufferHeight = kSize;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window_;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(
                d3d_->CreateDevice(0, type, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device_))) {
            error_ = type == D3DDEVTYPE_HAL ? "no HAL device here" : "no REF device here";
            return;
        }
        D3DADAPTER_IDENTIFIER9 id{};
        if (type == D3DDEVTYPE_HAL && SUCCEEDED(d3d_->GetAdapterIdentifier(0, 0, &id)))
            adapter_ = id.Description;
        IDirect3DSurface9* back = nullptr;
        device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        D3DSURFACE_DESC bb{};
        back->GetDesc(&bb);
        back->Release();
        DXUTSetShowMsgBoxOnError(false);
        created_ = true; // the release callbacks also undo a partial creation
        if (FAILED(OnCreateDevice(device_, &bb, nullptr))) {
            error_ = "the device created callback failed (is media/ found?)";
            return;
        }
        reset_ = true;
        if (FAILED(OnResetDevice(device_, &bb, nullptr))) {
            error_ = "the device reset callback failed";
            return;
        }
        if (FAILED(device_->CreateRenderTarget(1, 1, D3DFMT_A16B16G16R16F, D3DMULTISAMPLE_NONE, 0, FALSE,
                                               &probe_, nullptr)) ||
            FAILED(device_->CreateOffscreenPlainSurface(1, 1, D3DFMT_A16B16G16R16F, D3DPOOL_SYSTEMMEM,
                                                        &probeCopy_, nullptr)) ||
            FAILED(device_->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A16B16G16R16F, D3DPOOL_SYSTEMMEM,
                                                        &readback_, nullptr))) {
            error_ = std::string("no read-back surfaces: ") + d3d9::LastErrorText(device_);
            return;
        }
        // The scene at a fixed moment: the vessel turned by 1.6 radians.
        g_bPause = false;
        g_fAngle = 0.0f;
        OnFrameMove(device_, 0.8, 0.8f, nullptr);
        RenderSceneToTarget(device_);
    }
    virtual ~ProgramOnDevice() {
        SAFE_RELEASE(probe_);
        SAFE_RELEASE(probeCopy_);
        SAFE_RELEASE(readback_);
        if (reset_)
            OnLostDevice(nullptr);
        if (created_)
            OnDestroyDevice(nullptr);
        if (device_) {
            const ULONG left = device_->Release();
            if (left)
                std::fprintf(stderr, "%s: %lu references left on the device\n", bench_,
                             static_cast<unsigned long>(left));
        }
        if (d3d_)
            d3d_->Release();
        if (window_)
            DestroyWindow(window_);
    }
    ProgramOnDevice(const ProgramOnDevice&) = delete;
    ProgramOnDevice& operator=(const ProgramOnDevice&) = delete;

    D3DDEVTYPE type() const { return type_; }
    const std::string& error() const { return error_; }
    const std::string& adapter() const { return adapter_; }

    // The horizontal and the vertical pass, as OnFrameRender draws them, with
    // `effect` (the program's own unless another compilation is given).
    void Passes(ID3DXEffect* effect = g_pEffect) {
        HRESULT hr;
        UINT cPasses = 0;
        const struct {
            CRenderTarget* target;
            CRenderTarget* source;
            const char* technique;
            VERTEX* quad;
        } passes[2] = {{g_pRT_GaussX, g_pRT_FullScreen, "TechGaussX", g_VertexGaussX},
                       {g_pRT_Blur, g_pRT_GaussX, "TechGaussY", g_VertexGaussY}};
        for (const auto& pass : passes) {
            if (FAILED(pass.target->Begin(0, 0)))
                continue;
            device_->SetFVF(VERTEX::FVF);
            V(effect->SetTexture("MeshTexture", pass.source->GetTexture()));
            V(effect->SetTechnique(pass.technique));
            V(effect->Begin(&cPasses, 0));
            for (UINT iPass = 0; iPass < cPasses; iPass++) {
                V(effect->BeginPass(iPass));
                device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, pass.quad, sizeof(VERTEX));
                V(effect->EndPass());
            }
            V(effect->End());
            pass.target->End();
        }
    }

    // Reads one pixel of the filtered image back: when it arrives, the passes are done.
    bool Finish() {
        const RECT one{0, 0, 1, 1};
        return SUCCEEDED(
                   device_->StretchRect(g_pRT_Blur->GetSurface(), &one, probe_, nullptr, D3DTEXF_POINT)) &&
               SUCCEEDED(device_->GetRenderTargetData(probe_, probeCopy_));
    }

    bool ReadInput(std::vector<float>* rgba) { return Read(g_pRT_FullScreen->GetSurface(), rgba); }
    bool ReadOutput(std::vector<float>* rgba) { return Read(g_pRT_Blur->GetSurface(), rgba); }

  protected:
    IDirect3DDevice9* device() const { return device_; }
    void Fail(std::string why) { error_ = std::move(why); }

  private:
    bool Read(IDirect3DSurface9* target, std::vector<float>* rgba) {
        if (FAILED(device_->GetRenderTargetData(target, readback_)))
            return false;
        D3DLOCKED_RECT locked{};
        if (FAILED(readback_->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return false;
        rgba->resize(kFloats);
        for (int y = 0; y < kSize; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + std::size_t(y) * locked.Pitch;
            for (int i = 0; i < kSize * 4; ++i) {
                std::uint16_t h;
                std::memcpy(&h, row + 2 * i, 2);
                (*rgba)[std::size_t(y) * kSize * 4 + i] = HalfToFloat(h);
            }
        }
        readback_->UnlockRect();
        return true;
    }

    D3DDEVTYPE type_;
    const char* bench_;
    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    IDirect3DSurface9 *probe_ = nullptr, *probeCopy_ = nullptr, *readback_ = nullptr;
    bool created_ = false, reset_ = false;
    std::string adapter_;
    std::string error_;
};

} // namespace benchprogram
