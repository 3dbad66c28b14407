// Drawing with an effect in the device tests: a w x h pre-transformed,
// textured quad (texture coordinates 0..1 over it, texel centres on pixel
// centres) drawn once per pass of the current technique, inside a scene the
// caller begins.
#pragma once

#include "platform/d3d9/device_fixture.h"
#include "platform/d3dx/d3dx9effect.h"

#include <gtest/gtest.h>

namespace effect_test {

inline void DrawEffectQuad(IDirect3DDevice9* device, ID3DXEffect* effect, int w, int h) {
    d3d9test::TexturedVertex v[4] = {{-0.5f, -0.5f, 0, 1, 0, 0},
                                     {w - 0.5f, -0.5f, 0, 1, 1, 0},
                                     {w - 0.5f, h - 0.5f, 0, 1, 1, 1},
                                     {-0.5f, h - 0.5f, 0, 1, 0, 1}};
    ASSERT_EQ(device->SetFVF(d3d9test::TexturedVertex::kFvf), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    for (UINT p = 0; p < passes; ++p) {
        ASSERT_EQ(effect->BeginPass(p), D3D_OK);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(v[0])), D3D_OK)
            << d3d9::LastErrorText(device);
        ASSERT_EQ(effect->EndPass(), D3D_OK);
    }
    ASSERT_EQ(effect->End(), D3D_OK);
}

} // namespace effect_test
