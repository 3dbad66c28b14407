// The spy device: every call's name goes to a CallLog (which may refuse it)
// and is handed on to a real device when there is one; the draws and the
// textures asked for are kept for a look.
#pragma once

#include "support/call_log.h"
#include "tools/forwarding-device/forwarding_device.h"

#include <vector>

namespace testsupport {

// A device that logs every call (and hands it on to `real` when there is one).
class SpyDevice : public devtools::ForwardingDevice {
  public:
    SpyDevice(CallLog* log, IDirect3DDevice9* real = nullptr) : ForwardingDevice(real), log_(log) {}

    struct Draw {
        D3DPRIMITIVETYPE type;
        UINT count;
        const void* data;
        UINT stride;
    };
    std::vector<Draw> draws; // every DrawPrimitiveUP, refused or not
    struct Texture {
        UINT width, height, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
    };
    std::vector<Texture> textures; // every CreateTexture, refused or not

    HRESULT CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool,
                          IDirect3DTexture9** pp, HANDLE* shared) override {
        textures.push_back({w, h, levels, usage, f, pool});
        return ForwardingDevice::CreateTexture(w, h, levels, usage, f, pool, pp, shared);
    }

    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE t, UINT count, const void* data, UINT stride) override {
        draws.push_back({t, count, data, stride});
        return ForwardingDevice::DrawPrimitiveUP(t, count, data, stride);
    }

  protected:
    HRESULT Before(const char* call) override { return log_->Enter(call); }

  private:
    CallLog* log_;
};

} // namespace testsupport
