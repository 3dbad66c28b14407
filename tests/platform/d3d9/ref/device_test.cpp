// REF devices through IDirect3DDevice9: the Direct3D object offers the
// device type with full capabilities, a device is made on a window without
// OpenGL, draws through the front end follow the conventions, shader
// varyings link by usage and index, and Present works without OpenGL.
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_fixture.h"
#include "platform/d3d9/shader/bytecode.h"
#include "platform/os/win32.h"

#include <gtest/gtest.h>

namespace {

using testsupport::CompareImages;
using testsupport::Image;
using testsupport::ImagePolicy;
using testsupport::ReadBackBuffer;
using testsupport::Rgba;

// Fixture that gives each test its own reference device on a window made without OpenGL, and
// closes it again afterwards. Tests draw through the inherited device pointer and read the back
// buffer to judge the result.
class RefDevice : public testing::Test, protected testsupport::OffscreenParts {
  protected:
    // A fatal assertion here keeps the test body from running on a half-made device. Culling is
    // off so that either winding draws, and the depth test is off so that a quad's z cannot hide
    // it, although a depth buffer exists.
    void SetUp() override {
        testsupport::DeviceOptions o;
        o.type = D3DDEVTYPE_REF;
        o.depthFormat = D3DFMT_D24S8;
        o.title = L"ref device test";
        o.opengl = false; // the reference device needs no OpenGL
        ASSERT_EQ(OpenDevice(o), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    }

    // The message is for references left on the device, so a test unbinds and releases what it
    // created before it returns.
    void TearDown() override { CloseDevice("the device still had references"); }

    // Turns shader assembly into the DWORD stream that the Create*Shader calls take. Text that
    // does not assemble is reported with the assembler's message and yields an empty vector;
    // EXPECT is used because ASSERT cannot return from a function with a result.
    std::vector<DWORD> Tokens(const char* text) {
        std::string error;
        const auto program = d3d9::shader::Assemble(text, &error);
        EXPECT_TRUE(program) << error;
        return program ? d3d9::shader::Encode(*program) : std::vector<DWORD>{};
    }
};

// Asks only the IDirect3D9 object, so no window or device is needed.
TEST(RefDirect3D, OffersTheReferenceDeviceWithFullCaps) {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                     D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F),
              D3D_OK);
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3D_OK);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(3, 0));
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
    EXPECT_EQ(caps.NumSimultaneousRTs, 4u);
    d3d->Release();
}

// Direct3D 9 puts pixel centres at whole coordinates, so a quad from -0.5 to 63.5 gives pixel x
// the coordinate u = (x + 0.5) / 64, the centre of texel x. For pixel 10 that is 10.5 / 64, and
// the copy must be exact.
TEST_F(RefDevice, ShiftedQuadReproducesATextureAndPresents) {
    // Channels are whole multiples of 1/255, so 8-bit storage loses nothing: x = 10, y = 3 gives
    // red (370 + 33) & 0xFF = 147. Green alternates between neighbours, which exposes a shift by
    // one texel.
    Image pattern(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            pattern.at(x, y) = {((x * 37 + y * 11) & 0xFF) / 255.0f, ((x ^ y) & 1) * 1.0f, (4 * y) / 255.0f,
                                1.0f};
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Rows are stepped by Pitch, which may be larger than 64 * 4 bytes.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            d3d9::EncodeTexel(D3DFMT_A8R8G8B8, pattern.at(x, y),
                              static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + 4 * x);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    // With linear filtering a sample off the texel centre mixes in its neighbours, so a misplaced
    // half pixel shows up where point sampling could hide it.
    ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), D3D_OK);
    ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), D3D_OK);
    ASSERT_EQ(device->SetFVF(d3d9test::TexturedVertex::kFvf), D3D_OK);
    const d3d9test::TexturedVertex quad[4] = {{63.5f, -0.5f, 0, 1, 1, 0},
                                              {63.5f, 63.5f, 0, 1, 1, 1},
                                              {-0.5f, -0.5f, 0, 1, 0, 0},
                                              {-0.5f, 63.5f, 0, 1, 0, 1}};
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK)
        << d3d9::LastErrorText(device);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_TRUE(CompareImages(ReadBackBuffer(device), pattern, ImagePolicy::Within(0.0f),
                              "ref_device_texel_for_pixel"));
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // A bound texture is still referenced by the device, so it is unbound before the test drops
    // its own reference.
    ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    texture->Release();
}

// The pixel shader reads texcoord2 and color0; the vertex shader writes
// texcoord2 (in a different register) and not color0, which reads 0.
TEST_F(RefDevice, VaryingsLinkByUsageAndIndex) {
    // The output is a constant, so interpolation cannot affect the result. It leaves in o3 and is
    // read from v1, so linking by register number would fail.
    const std::vector<DWORD> vs = Tokens("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord2 o3\n"
                                         "def c0, 0.25, 0.5, 0.75, 1\nmov o0, v0\nmov o3, c0\n");
    // Adding v0 makes any nonzero value in the unwritten colour visible in the sum.
    const std::vector<DWORD> ps = Tokens("ps_3_0\ndcl_texcoord2 v1\ndcl_color0 v0\nadd oC0, v1, v0\n");
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs.data(), &vertexShader), D3D_OK) << d3d9::LastErrorText(device);
    ASSERT_EQ(device->CreatePixelShader(ps.data(), &pixelShader), D3D_OK) << d3d9::LastErrorText(device);
    ASSERT_EQ(device->SetVertexShader(vertexShader), D3D_OK);
    ASSERT_EQ(device->SetPixelShader(pixelShader), D3D_OK);
    struct V {
        float x, y, z;
    };
    // Positions pass through the vertex shader as clip coordinates, with w filled in as 1, so
    // -1..1 covers the whole target.
    const V quad[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK)
        << d3d9::LastErrorText(device);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const Image got = ReadBackBuffer(device);
    // One 8-bit step of tolerance covers rounding: 0.25 * 255 = 63.75 is stored as 64, which reads
    // back as about 0.251. Alpha 1 is stored exactly and is compared exactly.
    EXPECT_NEAR(got.at(10, 10)[0], 0.25f, 1.0f / 255);
    EXPECT_NEAR(got.at(10, 10)[1], 0.5f, 1.0f / 255);
    EXPECT_NEAR(got.at(63, 63)[2], 0.75f, 1.0f / 255);
    EXPECT_EQ(got.at(0, 0)[3], 1.0f);
    ASSERT_EQ(device->SetVertexShader(nullptr), D3D_OK);
    ASSERT_EQ(device->SetPixelShader(nullptr), D3D_OK);
    vertexShader->Release();
    pixelShader->Release();
}

} // namespace
