// Device life cycle: back buffer and clear, scene brackets, Present, Reset,
// reference counts of the device and of everything it hands out or binds.
#include "device_fixture.h"

namespace d3d9test {
namespace {

// Each test starts with a new 512 x 512 device with a D16 depth buffer, once per device type, and
// checks return codes, pixels and reference counts. Pixel tests clear or fill, read the result
// back through memory and compare it with an image built by hand. Count tests note a base count,
// create or bind something, and compare again after releases, so the order of the releases is part
// of the check. The device, the Direct3D object, the window and the present parameters come from
// the fixture, and tests may release the device or destroy the window before its teardown runs.
class DeviceLifecycle : public OnEachDeviceType<DeviceFixture> {};

TEST_P(DeviceLifecycle, ClearReadsBackThroughSystemMemory) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                            D3DCOLOR_ARGB(0x80, 0x10, 0x3F, 0xC0), 1.0f, 0),
              D3D_OK);
    const Image got = ReadBackBuffer(device);
    ASSERT_EQ(got.width, 512);
    ASSERT_EQ(got.height, 512);
    // A tolerance of 0 demands exact equality, which is fair here because the clear colour is
    // given in 8 bits per channel and nothing is filtered or blended on the way.
    EXPECT_TRUE(CompareImages(got, Image(512, 512, FromColor(D3DCOLOR_ARGB(0x80, 0x10, 0x3F, 0xC0))),
                              ImagePolicy::Within(0.0f), "clear"));
}

TEST_P(DeviceLifecycle, SystemMemoryLockIsTopRowFirstInBgraOrder) {
    // Clear the top-left 3 x 2 pixels red, the rest blue; bytes are B, G, R, A and row 0 is the top row.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0), D3D_OK);
    // The right and bottom edges are exclusive, so this covers columns 0 to 2 and rows 0 and 1.
    const D3DRECT rect{0, 0, 3, 2};
    ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &back), D3D_OK);
    // GetRenderTargetData copies without scaling or converting, so the destination must be in
    // system memory and match the target's size and format.
    ASSERT_EQ(
        device->CreateOffscreenPlainSurface(512, 512, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
        D3D_OK);
    ASSERT_EQ(device->GetRenderTargetData(back, copy), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(locked.Pitch, 512 * 4);
    const auto* bytes = static_cast<const std::uint8_t*>(locked.pBits);
    EXPECT_EQ(bytes[0], 0);                          // blue
    EXPECT_EQ(bytes[2], 255);                        // red
    EXPECT_EQ(bytes[3], 255);                        // alpha
    // Byte offset = row * pitch + column * 4 + channel: for (2, 1) red that is 2048 + 8 + 2 =
    // 2058.
    EXPECT_EQ(bytes[locked.Pitch + 2 * 4 + 2], 255); // (2, 1) is red
    EXPECT_EQ(bytes[2 * locked.Pitch + 2], 0);       // (0, 2) is blue
    EXPECT_EQ(bytes[2 * locked.Pitch + 0], 255);
    EXPECT_EQ(bytes[3 * 4 + 0], 255); // (3, 0) is blue
    // The first lock has to end before the same surface is locked again with a rectangle.
    copy->UnlockRect();
    // A locked rectangle starts at its own top-left pixel.
    const RECT sub{2, 1, 4, 3};
    // The rectangle begins at (2, 1), the last red pixel of its row, so byte 2 is 255. The next
    // pixel, (3, 1), is blue, so its red byte at 4 + 2 is 0.
    ASSERT_EQ(copy->LockRect(&locked, &sub, 0), D3D_OK);
    EXPECT_EQ(static_cast<const std::uint8_t*>(locked.pBits)[2], 255);
    EXPECT_EQ(static_cast<const std::uint8_t*>(locked.pBits)[4 + 2], 0);
    copy->UnlockRect();
    copy->Release();
    back->Release();
}

TEST_P(DeviceLifecycle, ClearHonoursViewportScissorAndRects) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
    // X, Y, width and height: columns 10 to 109 and rows 20 to 69. A clear without rectangles
    // fills just this area, which gives the red block in the expected image.
    const D3DVIEWPORT9 vp{10, 20, 100, 50, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0), D3D_OK);
    // A rect reaching outside the viewport is clipped to it; with the scissor test, to the scissor rect too.
    const RECT scissor{200, 200, 300, 260};
    ASSERT_EQ(device->SetScissorRect(&scissor), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE), D3D_OK);
    // The viewport is opened to the whole target so that only the scissor rectangle cuts the next
    // clear. The old one ends at (110, 70) and does not touch the rectangle at all, so nothing
    // would turn green.
    const D3DVIEWPORT9 wide{0, 0, 512, 512, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&wide), D3D_OK);
    const D3DRECT rect{150, 150, 250, 250};
    ASSERT_EQ(device->Clear(1, &rect, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0), D3D_OK);

    Image want(512, 512, {0, 0, 0, 1});
    for (int y = 20; y < 70; ++y)
        for (int x = 10; x < 110; ++x)
            want.at(x, y) = {1, 0, 0, 1};
    // The clear rectangle spans 150 to 250 both ways and the scissor begins at 200, so what they
    // share is columns and rows 200 to 249.
    for (int y = 200; y < 250; ++y)
        for (int x = 200; x < 250; ++x)
            want.at(x, y) = {0, 1, 0, 1};
    EXPECT_TRUE(CompareImages(ReadBackBuffer(device), want, ImagePolicy::Within(0.0f), "clear_clipped"));
}

TEST_P(DeviceLifecycle, RenderTargetZeroStartsAsTheBackBuffer) {
    const ULONG base = CountOf(device);
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* target = nullptr;
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(device->GetRenderTarget(0, &target), D3D_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    EXPECT_EQ(back, target);
    D3DSURFACE_DESC d{};
    depth->GetDesc(&d);
    EXPECT_EQ(d.Format, D3DFMT_D16);
    EXPECT_EQ(d.Width, 512u);
    EXPECT_TRUE(d.Usage & D3DUSAGE_DEPTHSTENCIL);
    back->GetDesc(&d);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
    EXPECT_TRUE(d.Usage & D3DUSAGE_RENDERTARGET);
    EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
    // The pointer starts as a non-null dummy that is never dereferenced, so finding null
    // afterwards proves that the failed call wrote it.
    IDirect3DSurface9* none = reinterpret_cast<IDirect3DSurface9*>(&d);
    EXPECT_EQ(device->GetRenderTarget(1, &none), D3DERR_NOTFOUND);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(device->GetBackBuffer(0, 1, D3DBACKBUFFER_TYPE_MONO, &none), D3DERR_INVALIDCALL);
    // Surfaces handed out hold the device (back and target are one surface: one device reference).
    EXPECT_EQ(CountOf(device), base + 2);
    EXPECT_EQ(back->Release(), 2u);   // the other reference and the binding as render target 0
    EXPECT_EQ(target->Release(), 1u); // the binding
    // With this the last reference held by the test is gone. The surface stays bound as the depth
    // buffer, yet the device count returns to its base, because a binding holds no device
    // reference.
    depth->Release();
    EXPECT_EQ(CountOf(device), base);
}

TEST_P(DeviceLifecycle, SceneBracketsAndPresent) {
    // The calls walk through the scene states. A refused call must leave the state alone: after
    // the failed second BeginScene and the failed Present the scene is still open, so the
    // following EndScene succeeds, and only then may Present.
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_NE(std::string(d3d9::LastErrorText(device)).find("Present"), std::string::npos);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

TEST_P(DeviceLifecycle, ResetResizesTheBackBufferAndRestoresDefaults) {
    // Both states are moved away from their defaults first; otherwise the checks after Reset would
    // pass even if it restored nothing.
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZRHW), D3D_OK);
    // Reset takes a non-const pointer, so it gets a copy and the fixture's own parameters stay as
    // they were.
    D3DPRESENT_PARAMETERS params = pp;
    params.BackBufferWidth = 800;
    params.BackBufferHeight = 600;
    ASSERT_EQ(device->Reset(&params), D3D_OK) << d3d9::LastErrorText(device);
    D3DVIEWPORT9 vp{};
    ASSERT_EQ(device->GetViewport(&vp), D3D_OK);
    EXPECT_EQ(vp.Width, 800u);
    EXPECT_EQ(vp.Height, 600u);
    DWORD value = 0;
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, static_cast<DWORD>(D3DCULL_CCW));
    device->GetFVF(&value);
    EXPECT_EQ(value, 0u);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    D3DSURFACE_DESC d{};
    // The automatic depth buffer has to follow the new size, or it would be smaller than the back
    // buffer it is used with.
    depth->GetDesc(&d);
    EXPECT_EQ(d.Width, 800u);
    EXPECT_EQ(d.Height, 600u);
    depth->Release();
    // No viewport is set after Reset, so an 800 x 600 result filled to the edges also shows that
    // the viewport covers the new back buffer.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(1, 2, 3), 1.0f, 0), D3D_OK);
    const Image got = ReadBackBuffer(device);
    EXPECT_EQ(got.width, 800);
    EXPECT_EQ(got.height, 600);
    EXPECT_TRUE(CompareImages(got, Image(800, 600, FromColor(D3DCOLOR_XRGB(1, 2, 3))),
                              ImagePolicy::Within(0.0f), "reset_clear"));
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr),
              D3D_OK); // back buffer larger than the window
}

TEST_P(DeviceLifecycle, ResetFailsWhileDefaultPoolResourcesLive) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT,
                                    &target, nullptr),
              D3D_OK);
    IDirect3DVertexBuffer9* managed = nullptr;
    // The managed buffer stays alive through both Reset calls. As the second one succeeds, it is
    // the default-pool texture alone that blocks the first.
    ASSERT_EQ(device->CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    D3DPRESENT_PARAMETERS params = pp;
    EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
    EXPECT_NE(std::string(d3d9::LastErrorText(device)).find("default-pool"), std::string::npos);
    // A refused Reset changes nothing: the device still draws and the texture still works.
    EXPECT_EQ(device->SetTexture(0, target), D3D_OK);
    EXPECT_EQ(target->Release(), 1u); // now held by the binding only
    // Reset drops the texture binding, which was the last reference, so the texture is destroyed
    // and no longer stands in the way. The pointer must not be used after this.
    EXPECT_EQ(device->Reset(&params), D3D_OK) << d3d9::LastErrorText(device);
    managed->Release();
}

TEST_P(DeviceLifecycle, ManagedTexturesSurviveResetWithTheirContents) {
    Image pattern(8, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            pattern.at(x, y) = {x / 7.0f, y / 3.0f, 0.5f, 1.0f};
    IDirect3DTexture9* texture = MakeTexture(pattern);
    ASSERT_NE(texture, nullptr);
    D3DPRESENT_PARAMETERS params = pp;
    params.BackBufferWidth = 256;
    params.BackBufferHeight = 128;
    ASSERT_EQ(device->Reset(&params), D3D_OK) << d3d9::LastErrorText(device);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    Image got(8, 4);
    // Rows are found through the pitch because a locked row may be longer than its 8 * 4 = 32
    // bytes of texels.
    for (int y = 0; y < 4; ++y)
        DecodeRow(D3DFMT_A8R8G8B8, static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch, 8,
                  &got.at(0, y));
    texture->UnlockRect(0);
    // Rounding to 8 bits is off by at most half a step, 0.5 / 255; the extra 0.01 leaves room for
    // float error.
    EXPECT_TRUE(CompareImages(got, pattern, ImagePolicy::Within(0.51f / 255),
                              "managed_after_reset")); // 8-bit rounding
    texture->Release();
}

TEST_P(DeviceLifecycle, EveryResourceHoldsTheDevice) {
    const ULONG base = CountOf(device);
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // A level count of 0 asks for the full mip chain: 16, 8, 4, 2, 1, which is the 5 levels
    // checked below.
    ASSERT_EQ(device->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &surface,
                                                nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    EXPECT_EQ(CountOf(device), base + 4);
    IDirect3DDevice9* owner = nullptr;
    // GetDevice adds a reference, so it has to be released before the device is counted again.
    ASSERT_EQ(texture->GetDevice(&owner), D3D_OK);
    EXPECT_EQ(owner, device);
    owner->Release();
    EXPECT_EQ(texture->GetLevelCount(), 5u);
    // A level surface keeps its texture (and so the device) alive, and shares the texture's count.
    IDirect3DSurface9* level = nullptr;
    // Level 2 is 16 >> 2 = 4 texels wide. Taking it raises the shared count to 2, so the texture's
    // Release leaves 1 and the level's own Release brings it to 0.
    ASSERT_EQ(texture->GetSurfaceLevel(2, &level), D3D_OK);
    EXPECT_EQ(texture->Release(), 1u);
    D3DSURFACE_DESC d{};
    ASSERT_EQ(level->GetDesc(&d), D3D_OK);
    EXPECT_EQ(d.Width, 4u);
    EXPECT_EQ(CountOf(device), base + 4);
    EXPECT_EQ(level->Release(), 0u);
    EXPECT_EQ(surface->Release(), 0u);
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(ib->Release(), 0u);
    EXPECT_EQ(CountOf(device), base);
}

TEST_P(DeviceLifecycle, ALeakedTextureKeepsTheDeviceAlive) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // The test gives up its reference and the one left is the texture's. From here on the device
    // is reached through the texture.
    EXPECT_EQ(ReleaseDevice(), 1u);
    // The texture still works on its device and brings the count to 0 when released.
    IDirect3DDevice9* owner = nullptr;
    ASSERT_EQ(texture->GetDevice(&owner), D3D_OK);
    // GetDevice raised the count from 1 to 2, so this goes back to the texture's own reference.
    EXPECT_EQ(owner->Release(), 1u);
    EXPECT_EQ(texture->Release(), 0u);
}

TEST_P(DeviceLifecycle, ABoundTextureLivesUntilUnbound) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    // The base already includes the device reference held by the texture, which is why it can
    // later fall below the base.
    const ULONG base = CountOf(device);
    ASSERT_EQ(device->SetTexture(3, texture), D3D_OK);
    EXPECT_EQ(CountOf(texture), 2u); // the application's and the binding's
    // The last application reference goes here, and the texture's hold on the device goes with it,
    // although the binding keeps the texture itself alive.
    EXPECT_EQ(texture->Release(), 1u);
    EXPECT_EQ(CountOf(device), base - 1); // bindings do not hold the device
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(device->GetTexture(3, &bound), D3D_OK);
    EXPECT_EQ(bound, texture);
    D3DSURFACE_DESC d{};
    EXPECT_EQ(texture->GetLevelDesc(0, &d), D3D_OK); // still alive
    EXPECT_EQ(d.Width, 4u);
    // GetTexture handed out a new reference, so the count went from 1 to 2 and returns to the
    // binding's 1.
    EXPECT_EQ(bound->Release(), 1u);
    // The binding was the last owner, so the texture pointer is dead after this line.
    ASSERT_EQ(device->SetTexture(3, nullptr), D3D_OK); // destroys it
    ASSERT_EQ(device->GetTexture(3, &bound), D3D_OK);
    // Reading an empty stage succeeds and writes null, replacing the stale pointer left in the
    // variable.
    EXPECT_EQ(bound, nullptr);
}

TEST_P(DeviceLifecycle, BoundObjectsDoNotKeepTheDeviceAlive) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
    // The same texture is now bound twice, as render target 0 and in stage 0, so freeing the
    // device has to drop both bindings. Nothing is drawn, so reading and writing one texture at
    // once does not arise.
    ASSERT_EQ(device->SetTexture(0, target), D3D_OK);
    surface->Release();
    target->Release();
    // The last Release of the device frees what is still bound.
    EXPECT_EQ(ReleaseDevice(), 0u);
}

TEST_P(DeviceLifecycle, DirectObjectIsHeldByTheDevice) {
    IDirect3D9* owner = nullptr;
    ASSERT_EQ(device->GetDirect3D(&owner), D3D_OK);
    EXPECT_EQ(owner, d3d);
    // GetDirect3D added a third reference, and releasing it leaves 2.
    EXPECT_EQ(owner->Release(), 2u); // the test's and the device's
    EXPECT_EQ(ReleaseDevice(), 0u);
    // The device gave back its reference when it was destroyed, so only the test's is left.
    EXPECT_EQ(CountOf(d3d), 1u);
}

TEST_P(DeviceLifecycle, TheWindowMayGoBeforeTheDevice) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    &texture, nullptr),
              D3D_OK);
    ASSERT_TRUE(DestroyWindow(window));
    // The handle is cleared so that the destroyed window is not used again during cleanup.
    window = nullptr;
    // Nothing can be shown any more, but every call stays harmless and the counts still work.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    // Three corners make one triangle. The positions are already in screen space, so no matrices
    // need to be set before the draw.
    const TexturedVertex quad[3] = {{0, 0, 0, 1, 0, 0}, {10, 0, 0, 1, 1, 0}, {10, 10, 0, 1, 1, 1}};
    device->SetFVF(TexturedVertex::kFvf);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, quad, sizeof(TexturedVertex)), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(texture->Release(), 0u);
}

// The TEST_P bodies run only through this line, once as HAL and once as REF. A type that is not
// offered is skipped in SetUp instead of failing.
INSTANTIATE_TEST_SUITE_P(Devices, DeviceLifecycle, DeviceTypes(), DeviceTypeParamName);

} // namespace
} // namespace d3d9test
