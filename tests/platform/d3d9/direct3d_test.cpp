// The Direct3D object: adapter, modes, capabilities, format checks, device types.
#include "device_fixture.h"

#include <cstring>

namespace d3d9test {
namespace {

// Checks what the Direct3D object answers about its adapter, display modes, capabilities and
// formats, and which parameters its CreateDevice refuses. Each fixture test makes its own object
// in SetUp and gives it back in TearDown, so no reference passes from one test to the next.
// Supported requests are paired with refused ones, and where a test names the failure it tells
// D3DERR_INVALIDCALL, a malformed call, from D3DERR_NOTAVAILABLE, a well-formed request that is
// not supported.
class Direct3DTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The skip returns from SetUp only. GoogleTest still calls TearDown afterwards, which is
        // why that method must cope with a null `d3d`.
        if (!d3d9::HalAvailable())
            GTEST_SKIP() << "no OpenGL 3.3 context can be made here";
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
    }
    void TearDown() override {
        if (d3d) {
            // Release returns the count that remains, so zero shows that nothing still holds the
            // object when the test ends.
            EXPECT_EQ(d3d->Release(), 0u);
        }
    }
    IDirect3D9* d3d = nullptr;
};

// A plain TEST, outside the fixture, so it also runs on machines where SetUp would skip.
TEST(Direct3DCreate, RefusesAnotherSdkVersion) {
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION + 1), nullptr);
}

TEST_F(Direct3DTest, OneAdapterNamedAfterTheRenderer) {
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_GT(std::strlen(id.Description), 0u);
    // With one adapter the only valid index is 0, which makes 1 the first index out of range.
    EXPECT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetAdapterIdentifier(0, 0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_NE(d3d->GetAdapterMonitor(0), nullptr);
}

TEST_F(Direct3DTest, DisplayModesAreX8R8G8B8) {
    const UINT count = d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    ASSERT_GE(count, 1u);
    // A display format carries no alpha. The answer for one that does is a count of zero, not an
    // error code, because this call returns a plain number.
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode{};
        ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode), D3D_OK);
        EXPECT_GT(mode.Width, 0u);
        EXPECT_GT(mode.Height, 0u);
        EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    }
    D3DDISPLAYMODE mode{};
    // Valid mode indices run from 0 to count - 1, so `count` itself is the first one past the end.
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, count, &mode), D3DERR_INVALIDCALL);
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
}

TEST_F(Direct3DTest, HalCapsDescribeShaderModel3) {
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_HAL);
    // The version macros pack a shader kind above the major and minor bytes: 3.0 is 0xFFFF0300 for
    // pixel shaders and 0xFFFE0300 for vertex shaders. The cast gives both sides of the comparison
    // the same type.
    EXPECT_EQ(caps.PixelShaderVersion, static_cast<DWORD>(D3DPS_VERSION(3, 0)));
    EXPECT_EQ(caps.VertexShaderVersion, static_cast<DWORD>(D3DVS_VERSION(3, 0)));
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_TRUE(caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP);
    // Compared for equality, not by bit, so offering a further interval fails here.
    // DeviceCreationRefusesBadParameters relies on the same limit when it asks for INTERVAL_TWO.
    EXPECT_EQ(caps.PresentationIntervals,
              static_cast<DWORD>(D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE));
    // The count may vary within one to four, so code that needs a second target has to look at
    // this value first, as the MultipleRenderTargets test does.
    EXPECT_GE(caps.NumSimultaneousRTs, 1u);
    EXPECT_LE(caps.NumSimultaneousRTs, 4u);
    EXPECT_GE(caps.MaxTextureWidth, 2048u);
    EXPECT_EQ(caps.MaxTextureWidth, caps.MaxTextureHeight);
    EXPECT_TRUE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFLINEAR);
    EXPECT_TRUE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFPOINT);
    EXPECT_TRUE(caps.TextureAddressCaps & D3DPTADDRESSCAPS_BORDER);
    EXPECT_TRUE(caps.SrcBlendCaps & D3DPBLENDCAPS_SRCALPHA);
    EXPECT_TRUE(caps.ZCmpCaps & D3DPCMPCAPS_LESSEQUAL);
    EXPECT_TRUE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_CULLCCW);
}

// Only HAL and REF exist; a pluggable software device is never offered.
TEST_F(Direct3DTest, SoftwareDeviceTypeIsNotOffered) {
    D3DCAPS9 caps{};
    EXPECT_TRUE(FAILED(d3d->GetDeviceCaps(0, D3DDEVTYPE_SW, &caps)));
    EXPECT_TRUE(FAILED(d3d->CheckDeviceType(0, D3DDEVTYPE_SW, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE)));
    EXPECT_TRUE(FAILED(
        d3d->CheckDeviceFormat(0, D3DDEVTYPE_SW, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8)));
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // Starts as a non-null dummy that is never dereferenced. The check for null at the end then
    // proves that the failed call cleared the output; a pointer that began as null would pass even
    // if the call left it alone.
    IDirect3DDevice9* device = reinterpret_cast<IDirect3DDevice9*>(&pp);
    EXPECT_TRUE(FAILED(
        d3d->CreateDevice(0, D3DDEVTYPE_SW, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device)));
    EXPECT_EQ(device, nullptr);
}

TEST_F(Direct3DTest, DeviceTypeChecks) {
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3D_OK);
    // The back buffer may differ from the display format by having alpha. FALSE asks for full
    // screen here, while the other checks ask for a window.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, FALSE), D3D_OK);
    // An unsupported format and a bad adapter index fail with different codes: NOTAVAILABLE for
    // this one, INVALIDCALL for the next.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A16B16G16R16F, TRUE),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE),
              D3DERR_INVALIDCALL);
}

// Holds the arguments of CheckDeviceFormat that vary. The adapter, device type and display format
// are the same for each row and stand in the loop.
struct FormatCase {
    DWORD usage;
    D3DRESOURCETYPE type;
    D3DFORMAT format;
    HRESULT expected;
};

TEST_F(Direct3DTest, FormatSupportTable) {
    // The answer depends on usage as well as format: L8 can be sampled but not rendered to, D16 is
    // a depth surface but not a texture, and R32F can be sampled but neither blended nor read by a
    // vertex shader.
    const FormatCase cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R32F, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_L8, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R16F, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_X8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_L8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_D16, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3D_OK},
        {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, D3D_OK},
        {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F, D3D_OK},
        {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, D3DFMT_R32F, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_R32F, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F, D3D_OK},
        {0, D3DRTYPE_VERTEXBUFFER, D3DFMT_VERTEXDATA, D3D_OK},
        {0, D3DRTYPE_INDEXBUFFER, D3DFMT_INDEX32, D3D_OK},
    };
    // EXPECT lets the remaining rows run after a mismatch. The message switches the stream to hex
    // for the usage and back to decimal, since the setting would otherwise stick for the type.
    for (const FormatCase& c : cases)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format),
                  c.expected)
            << d3d9::FormatName(c.format) << " usage 0x" << std::hex << c.usage << " type " << std::dec
            << c.type;
}

TEST_F(Direct3DTest, DepthStencilMatchAndMultisampling) {
    // A 64-bit colour target is accepted with a 16-bit depth buffer, so the two need not have
    // equal pixel sizes. The next check fails because D16 is no colour format.
    EXPECT_EQ(
        d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A16B16G16R16F, D3DFMT_D16),
        D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_D16, D3DFMT_D16),
              D3DERR_NOTAVAILABLE);
    // Starts at 0 so that the 1 expected below can only have been written by the call.
    DWORD quality = 0;
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE, D3DMULTISAMPLE_NONE,
                                              &quality),
              D3D_OK);
    EXPECT_EQ(quality, 1u);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE,
                                              D3DMULTISAMPLE_4_SAMPLES, &quality),
              D3DERR_NOTAVAILABLE);
}

TEST_F(Direct3DTest, DeviceCreationRefusesBadParameters) {
    os::WindowDesc desc;
    desc.hidden = true;
    HWND window = os::CreateAppWindow(desc, TestWindowProc);
    ASSERT_NE(window, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    IDirect3DDevice9* device = nullptr;
    // Takes the parameters by value because CreateDevice receives a pointer it may write through;
    // `pp` stays a clean starting point for the next case.
    auto create = [&](D3DPRESENT_PARAMETERS params, DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING) {
        return d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, flags, &params, &device);
    };
    // Each case starts again from `pp`, so exactly one setting is wrong at a time and the refusal
    // can be put down to it.
    D3DPRESENT_PARAMETERS bad = pp;
    bad.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
    EXPECT_EQ(create(bad), D3DERR_INVALIDCALL);
    bad = pp;
    bad.EnableAutoDepthStencil = TRUE;
    bad.AutoDepthStencilFormat = D3DFMT_A8R8G8B8;
    EXPECT_EQ(create(bad), D3DERR_INVALIDCALL);
    bad = pp;
    bad.PresentationInterval = D3DPRESENT_INTERVAL_TWO;
    EXPECT_EQ(create(bad), D3DERR_INVALIDCALL);
    bad = pp;
    bad.BackBufferFormat = D3DFMT_R32F;
    EXPECT_EQ(create(bad), D3DERR_INVALIDCALL);
    EXPECT_EQ(create(pp, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING),
              D3DERR_INVALIDCALL);
    // Called directly because `create` passes the address of its own copy and so can't hand over
    // null parameters.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, nullptr, &device), D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
    // A zero back-buffer size takes the window's client size and is written back.
    ASSERT_EQ(create(pp), D3D_OK);
    EXPECT_EQ(pp.BackBufferWidth, 0u); // `create` took a copy
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC d{};
    back->GetDesc(&d);
    RECT client{};
    GetClientRect(window, &client);
    // A client rectangle has its origin at 0, 0, so right and bottom are its width and height.
    EXPECT_EQ(d.Width, static_cast<UINT>(client.right));
    EXPECT_EQ(d.Height, static_cast<UINT>(client.bottom));
    EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8); // UNKNOWN in a window: the display format
    // The back buffer goes first, so that the device's own Release can be expected to reach zero;
    // the window outlives the device created on it.
    back->Release();
    EXPECT_EQ(device->Release(), 0u);
    DestroyWindow(window);
}

} // namespace
} // namespace d3d9test
