// A reference device for fuzz targets that draw: opened once per process on
// a hidden window without OpenGL (SDL's offscreen driver), 16 x 16 so that
// each input costs little rasterising. The device lives until the process
// ends; a target that changes its states calls ResetRefDevice after each
// input, so that every input starts from the same device.
#pragma once

#include "support/device.h"

#include <cstdlib>

namespace fuzz {

inline testsupport::OffscreenParts& RefParts() {
    static testsupport::OffscreenParts parts = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("BF_REF_THREADS", "1", 0);
        testsupport::OffscreenParts opened;
        testsupport::DeviceOptions o;
        o.type = D3DDEVTYPE_REF;
        o.width = o.height = 16;
        o.opengl = false;
        o.behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        o.depthFormat = D3DFMT_D24S8;
        if (FAILED(opened.OpenDevice(o)))
            std::abort(); // no device: the target cannot run at all
        return opened;
    }();
    return parts;
}

inline IDirect3DDevice9* RefDevice() {
    return RefParts().device;
}

// Every state back to its default, as a device reset does.
inline void ResetRefDevice() {
    testsupport::OffscreenParts& parts = RefParts();
    if (FAILED(parts.device->Reset(&parts.pp)))
        std::abort();
}

// Draws one screen-filling quad of two triangles with position, normal and
// two texture coordinates, which is what the shaders under test may read.
inline void DrawQuad(IDirect3DDevice9* device) {
    struct Vertex {
        float x, y, z, nx, ny, nz, u, v, u2, v2;
    };
    const Vertex quad[4] = {{-1, -1, 0.5f, 0, 0, -1, 0, 1, 0, 1},
                            {-1, 1, 0.5f, 0, 0, -1, 0, 0, 0, 0},
                            {1, -1, 0.5f, 0, 0, -1, 1, 1, 1, 1},
                            {1, 1, 0.5f, 0, 0, -1, 1, 0, 1, 0}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
    if (SUCCEEDED(device->BeginScene())) {
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        device->EndScene();
    }
}

// Stops the target with a message: an invariant a well-behaved parser keeps
// (a round trip, a reported success) does not hold for this input.
[[noreturn]] inline void Broken(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

} // namespace fuzz
