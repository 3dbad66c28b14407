// Running the program's own callbacks on an offscreen device, the way the
// framework calls them: InitApp once per process, the device created and reset
// callbacks with the back buffer's description, one frame (move, then render),
// and the lost and destroyed callbacks. Also a copy of media/ in a temporary
// folder with one file replaced, for the creation failures.
#pragma once

#include "program_device.h"

#include "app/callbacks.h"
#include "app/globals.h"
#include "filter/quads.h"
#include "resources/rendertarget.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace filtertest {

// The panels exist once per process, as in the program.
inline void EnsureInitApp() {
    static bool done = false;
    if (!done) {
        InitApp();
        done = true;
    }
}

// A test of the program's callbacks on each device type: skipped where the
// Direct3D object does not list the type, else with message boxes off and the
// panels made. A fixture that derives calls ProgramTest::SetUp() first and
// returns when IsSkipped().
class ProgramTest : public testing::TestWithParam<D3DDEVTYPE> {
  protected:
    void SetUp() override {
        if (!DeviceTypeOffered(GetParam()))
            GTEST_SKIP() << DeviceTypeName(GetParam()) << " is not listed by the Direct3D object here";
        DXUTSetShowMsgBoxOnError(false);
        EnsureInitApp();
    }
};

inline HRESULT CreateAndReset(IDirect3DDevice9* device, const D3DSURFACE_DESC& desc) {
    HRESULT hr = OnCreateDevice(device, &desc, nullptr);
    if (FAILED(hr))
        return hr;
    return OnResetDevice(device, &desc, nullptr);
}

inline void LoseAndDestroy() {
    OnLostDevice(nullptr);
    OnDestroyDevice(nullptr);
}

// One frame as the framework runs it (without Present).
inline void RenderOneFrame(IDirect3DDevice9* device, float elapsed = 0.0f) {
    OnFrameMove(device, 0.0, elapsed, nullptr);
    OnFrameRender(device, 0.0, elapsed, nullptr);
}

// The per-device and per-reset pointers of the program, for checks.
struct ProgramPointers {
    bool font, effect, objMesh, mapMesh, objTexture, mapTexture, rtFullScreen, rtGaussX, rtBlur;
    static ProgramPointers Now() {
        return {g_pFont != nullptr,          g_pEffect != nullptr,         g_pObjMesh != nullptr,
                g_pMapMesh != nullptr,       g_pObjMeshTexture != nullptr, g_pMapMeshTexture != nullptr,
                g_pRT_FullScreen != nullptr, g_pRT_GaussX != nullptr,      g_pRT_Blur != nullptr};
    }
    bool operator==(const ProgramPointers&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ProgramPointers& p) {
    return os << "font " << p.font << ", effect " << p.effect << ", vesel.x " << p.objMesh << ", room.x "
              << p.mapMesh << ", vesel.bmp " << p.objTexture << ", room.bmp " << p.mapTexture << ", targets "
              << p.rtFullScreen << p.rtGaussX << p.rtBlur;
}

// media/ copied into a temporary folder; Replace overwrites one file, Remove deletes it.
class MediaCopy {
  public:
    MediaCopy() {
        std::filesystem::copy(SourceDir() / "media", dir(), std::filesystem::copy_options::recursive);
    }
    std::filesystem::path dir() const { return tmp_.path(); }
    void Replace(const std::string& name, const std::string& content) const {
        std::ofstream(dir() / name, std::ios::binary | std::ios::trunc) << content;
    }
    void Remove(const std::string& name) const { std::filesystem::remove(dir() / name); }
    std::string Read(const std::string& name) const {
        std::ifstream in(dir() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    testsupport::TempFolder tmp_;
};

} // namespace filtertest
