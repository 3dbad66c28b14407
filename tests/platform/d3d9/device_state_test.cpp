// Device state: defaults, Set/Get round trips, refused calls that change nothing.
#include "device_fixture.h"

#include <bit>
#include <functional>

namespace d3d9test {
namespace {

// Checks that the device starts with the expected state, returns what was set, and refuses bad
// calls without changing anything. Each test gets a new device from the fixture, with a 512 x 512
// target and a D16 depth surface, so the defaults can be read straight away. The getters are the
// means of checking throughout: a test sets or fails to set something, then reads it back. Where a
// getter might leave its output untouched, the variable often starts with a value that would fail
// the comparison. The draw test goes further and switches between refused and accepted draws on
// one device, so the order of its steps matters.
class DeviceState : public OnEachDeviceType<DeviceFixture> {};

// Float render states travel through a DWORD as raw bits, not as a converted number: 1.0f becomes
// 0x3F800000, where a cast would give 1.
DWORD Bits(float f) {
    return std::bit_cast<DWORD>(f);
}

// One row of the defaults table. The value is the raw DWORD that GetRenderState returns, so float
// states are written with Bits.
struct RenderDefault {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

TEST_P(DeviceState, RenderStateDefaults) {
    const RenderDefault table[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE}, // the device has an automatic depth surface
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, FALSE},
        {D3DRS_LASTPIXEL, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ALPHAREF, 0},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_STENCILENABLE, FALSE},
        {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
        {D3DRS_STENCILMASK, 0xFFFFFFFFu},
        {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_COLORVERTEX, TRUE},
        {D3DRS_POINTSIZE, Bits(1.0f)},
        {D3DRS_POINTSIZE_MAX, Bits(64.0f)},
        {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
        {D3DRS_COLORWRITEENABLE, 0xF},
        {D3DRS_COLORWRITEENABLE3, 0xF},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_SCISSORTESTENABLE, FALSE},
        {D3DRS_BLENDFACTOR, 0xFFFFFFFFu},
        {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
        {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
        {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
        {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
        {D3DRS_FOGEND, Bits(1.0f)},
    };
    for (const RenderDefault& d : table) {
        // No default in the table equals this filler, so a getter that reports success without
        // writing anything is caught.
        DWORD value = 0xDEADBEEF;
        // A failing getter ends the test, while a wrong value is just recorded, so one run lists
        // every default that differs.
        ASSERT_EQ(device->GetRenderState(d.state, &value), D3D_OK) << "state " << d.state;
        EXPECT_EQ(value, d.value) << "state " << d.state;
    }
}

TEST_P(DeviceState, ZEnableDefaultsOffWithoutAutomaticDepth) {
    // The fixture has already opened a device with a depth surface. It is taken down by hand, the
    // device first because it uses both the Direct3D object and the window, before MakeDevice
    // opens another.
    EXPECT_EQ(ReleaseDevice(), 0u);
    d3d->Release();
    DestroyWindow(window);
    // With autoDepth FALSE, MakeDevice asks for D3DFMT_UNKNOWN, which means no depth surface. The
    // window keeps its default 512 x 512 size.
    ASSERT_TRUE(MakeDevice(64, 64, FALSE, D3DFMT_UNKNOWN));
    // Starts as D3DZB_TRUE, the default with a depth surface, so the check passes only if the
    // getter writes D3DZB_FALSE.
    DWORD value = 1;
    ASSERT_EQ(device->GetRenderState(D3DRS_ZENABLE, &value), D3D_OK);
    EXPECT_EQ(value, static_cast<DWORD>(D3DZB_FALSE));
    // A non-null start shows that the failing getter sets the pointer to null.
    IDirect3DSurface9* depth = reinterpret_cast<IDirect3DSurface9*>(&value);
    EXPECT_EQ(device->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
    EXPECT_EQ(depth, nullptr);
    // Without a depth surface there is nothing for the depth flag to clear, so the call is refused
    // instead of ignored.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

TEST_P(DeviceState, TextureStageAndSamplerDefaults) {
    for (DWORD stage = 0; stage < 8; ++stage) {
        DWORD v = 0;
        device->GetTextureStageState(stage, D3DTSS_COLOROP, &v);
        // Stage 0 is on by default and multiplies its two colour arguments, the texture and the
        // current colour. The later stages are disabled, so the chain ends after the first.
        EXPECT_EQ(v, static_cast<DWORD>(stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE)) << "stage " << stage;
        device->GetTextureStageState(stage, D3DTSS_ALPHAOP, &v);
        // Alpha differs from colour at stage 0: it takes its first argument, the texture's alpha,
        // without multiplying.
        EXPECT_EQ(v, static_cast<DWORD>(stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE))
            << "stage " << stage;
        device->GetTextureStageState(stage, D3DTSS_COLORARG1, &v);
        EXPECT_EQ(v, static_cast<DWORD>(D3DTA_TEXTURE));
        device->GetTextureStageState(stage, D3DTSS_COLORARG2, &v);
        EXPECT_EQ(v, static_cast<DWORD>(D3DTA_CURRENT));
        device->GetTextureStageState(stage, D3DTSS_ALPHAARG1, &v);
        EXPECT_EQ(v, static_cast<DWORD>(D3DTA_TEXTURE));
        device->GetTextureStageState(stage, D3DTSS_ALPHAARG2, &v);
        EXPECT_EQ(v, static_cast<DWORD>(D3DTA_CURRENT));
        device->GetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, &v);
        // Each stage reads the texture coordinate set of its own number by default.
        EXPECT_EQ(v, stage);
    }
    // Samplers 0 to 15 are the pixel samplers. There are twice as many as texture stages, so they
    // need their own loop.
    for (DWORD sampler = 0; sampler < 16; ++sampler) {
        const std::pair<D3DSAMPLERSTATETYPE, DWORD> table[] = {
            {D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP},
            {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP},
            {D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP},
            {D3DSAMP_BORDERCOLOR, 0},
            {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
            {D3DSAMP_MINFILTER, D3DTEXF_POINT},
            {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
            {D3DSAMP_MIPMAPLODBIAS, 0},
            {D3DSAMP_MAXMIPLEVEL, 0},
            {D3DSAMP_MAXANISOTROPY, 1},
        };
        for (const auto& [type, expected] : table) {
            // Refilled for every state, so a value left by the previous getter cannot pass for
            // this one.
            DWORD v = 0xDEADBEEF;
            ASSERT_EQ(device->GetSamplerState(sampler, type, &v), D3D_OK);
            EXPECT_EQ(v, expected) << "sampler " << sampler << " state " << type;
        }
    }
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    EXPECT_EQ(vp.X, 0u);
    EXPECT_EQ(vp.Width, 512u);
    EXPECT_EQ(vp.MaxZ, 1.0f);
    D3DMATRIX m{};
    // The world transform starts as the identity: ones on the diagonal, with _12 standing for the
    // zeros elsewhere.
    ASSERT_EQ(device->GetTransform(D3DTS_WORLD, &m), D3D_OK);
    EXPECT_EQ(m._11, 1.0f);
    EXPECT_EQ(m._12, 0.0f);
    EXPECT_EQ(m._44, 1.0f);
}

TEST_P(DeviceState, SetGetRoundTrips) {
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHAREF, 0x7F), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X), D3D_OK);
    // Sampler 15 is the highest valid one; 16 is refused in the bad-call table.
    ASSERT_EQ(device->SetSamplerState(15, D3DSAMP_BORDERCOLOR, 0x12345678), D3D_OK);
    DWORD v = 0;
    device->GetRenderState(D3DRS_ALPHAREF, &v);
    EXPECT_EQ(v, 0x7Fu);
    device->GetTextureStageState(1, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_MODULATE2X));
    device->GetSamplerState(15, D3DSAMP_BORDERCOLOR, &v);
    EXPECT_EQ(v, 0x12345678u);

    D3DMATRIX m{};
    // Walks the matrix as 16 consecutive floats, row by row, giving 1 to 16. With all elements
    // different, a transposed copy would fail: _12 is 2 and _21 is 5.
    for (int i = 0; i < 16; ++i)
        (&m._11)[i] = static_cast<float>(i + 1);
    ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &m), D3D_OK);
    D3DMATRIX got{};
    ASSERT_EQ(device->GetTransform(D3DTS_PROJECTION, &got), D3D_OK);
    EXPECT_EQ(std::memcmp(&m, &got, sizeof m), 0);

    const float constants[8] = {1, 2, 3, 4, -5, -6, -7, -8};
    // The count is in registers of four floats, so two registers take all eight values. Starting
    // at 254 they fill 254 and 255, the last two there are.
    ASSERT_EQ(device->SetVertexShaderConstantF(254, constants, 2), D3D_OK);
    ASSERT_EQ(device->SetPixelShaderConstantF(10, constants, 2), D3D_OK);
    float back[8] = {};
    ASSERT_EQ(device->GetVertexShaderConstantF(254, back, 2), D3D_OK);
    EXPECT_EQ(std::memcmp(back, constants, sizeof back), 0);
    ASSERT_EQ(device->GetPixelShaderConstantF(10, back, 2), D3D_OK);
    EXPECT_EQ(std::memcmp(back, constants, sizeof back), 0);

    const RECT scissor{1, 2, 30, 40};
    ASSERT_EQ(device->SetScissorRect(&scissor), D3D_OK);
    RECT r{};
    ASSERT_EQ(device->GetScissorRect(&r), D3D_OK);
    EXPECT_EQ(r.right, 30);
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1), D3D_OK);
    device->GetFVF(&v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
}

TEST_P(DeviceState, RenderTargetZeroSetsViewportAndScissor) {
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(
        device->CreateRenderTarget(128, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
        D3D_OK);
    // Every field differs from the full-target viewport, so each value checked after the next call
    // must have been reset by it.
    const D3DVIEWPORT9 small{4, 4, 8, 8, 0.25f, 0.5f};
    ASSERT_EQ(device->SetViewport(&small), D3D_OK);
    // Binding slot 0 resets the viewport to the whole new target with depth range 0 to 1, and the
    // scissor rectangle to 128 x 64. A caller who wants a smaller viewport must set it after the
    // target.
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 128u);
    EXPECT_EQ(vp.Height, 64u);
    EXPECT_EQ(vp.MinZ, 0.0f);
    EXPECT_EQ(vp.MaxZ, 1.0f);
    RECT scissor{};
    device->GetScissorRect(&scissor);
    EXPECT_EQ(scissor.right, 128);
    EXPECT_EQ(scissor.bottom, 64);
    // Binding at slot 1 leaves the viewport alone.
    ASSERT_EQ(device->SetViewport(&small), D3D_OK);
    IDirect3DSurface9* second = nullptr;
    ASSERT_EQ(
        device->CreateRenderTarget(128, 64, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &second, nullptr),
        D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(1, second), D3D_OK);
    device->GetViewport(&vp);
    // The width is still 8, the value set before binding slot 1, and not the 128 of the new
    // surface.
    EXPECT_EQ(vp.Width, 8u);
    // Slot 1 is emptied before the release below, so no binding keeps the second surface alive.
    ASSERT_EQ(device->SetRenderTarget(1, nullptr), D3D_OK);
    second->Release();
    // This surface is still bound at slot 0, so the binding keeps it until the device lets go of
    // it.
    target->Release();
}

// A refused call returns D3DERR_INVALIDCALL, says why, and leaves the state as it was.
TEST_P(DeviceState, BadCallsChangeNothing) {
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &back), D3D_OK);
    IDirect3DTexture9* plain = nullptr;
    // Created without render target usage, so its level is a real surface that still may not be
    // bound as a target.
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr), D3D_OK);
    IDirect3DSurface9* plainLevel = nullptr;
    ASSERT_EQ(plain->GetSurfaceLevel(0, &plainLevel), D3D_OK);
    IDirect3DSurface9* smallDepth = nullptr;
    // At 64 x 64 this is smaller than the 512 x 512 target, which is the reason it is refused as
    // the depth surface.
    ASSERT_EQ(device->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &smallDepth,
                                                nullptr),
              D3D_OK);
    const D3DVIEWPORT9 vpBefore{0, 0, 512, 512, 0.0f, 1.0f};

    // One refused call: a label for the failure message and a function that makes the call and
    // returns its result.
    struct Case {
        const char* call;
        std::function<HRESULT()> run;
    };
    // The functions capture by reference, so the surfaces created above must stay alive until the
    // loop below has run them all.
    const Case cases[] = {
        {"SetRenderTarget slot 4", [&] { return device->SetRenderTarget(4, back); }},
        {"SetRenderTarget(0, null)", [&] { return device->SetRenderTarget(0, nullptr); }},
        {"SetRenderTarget with a plain texture level",
         [&] { return device->SetRenderTarget(0, plainLevel); }},
        {"SetDepthStencilSurface smaller than the target",
         [&] { return device->SetDepthStencilSurface(smallDepth); }},
        {"SetDepthStencilSurface with a colour surface",
         [&] { return device->SetDepthStencilSurface(back); }},
        {"SetRenderState unknown",
         [&] { return device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(3), 1); }},
        {"SetRenderState bad value", [&] { return device->SetRenderState(D3DRS_CULLMODE, 9); }},
        {"SetTextureStageState stage 8", [&] { return device->SetTextureStageState(8, D3DTSS_COLOROP, 1); }},
        {"SetTextureStageState unknown",
         [&] { return device->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(12), 1); }},
        {"SetSamplerState sampler 16", [&] { return device->SetSamplerState(16, D3DSAMP_MINFILTER, 2); }},
        {"SetSamplerState vertex sampler",
         [&] { return device->SetSamplerState(257, D3DSAMP_MINFILTER, 2); }},
        {"SetTexture stage 16", [&] { return device->SetTexture(16, plain); }},
        {"SetViewport outside the target",
         [&] {
             // Columns 500 to 599 would be needed, but the target ends at 511.
             const D3DVIEWPORT9 vp{500, 0, 100, 100, 0.0f, 1.0f};
             return device->SetViewport(&vp);
         }},
        {"SetViewport MaxZ > 1",
         [&] {
             const D3DVIEWPORT9 vp{0, 0, 100, 100, 0.0f, 2.0f};
             return device->SetViewport(&vp);
         }},
        {"SetFVF without position", [&] { return device->SetFVF(D3DFVF_DIFFUSE | D3DFVF_TEX1); }},
        {"SetVertexShaderConstantF beyond 256",
         [&] {
             // Two registers from 255 would reach 256, one past the last. The call must fail as a
             // whole, and the test later checks that register 255 was not written.
             const float c[8] = {};
             return device->SetVertexShaderConstantF(255, c, 2);
         }},
        {"SetStreamSource stream 1", [&] { return device->SetStreamSource(1, nullptr, 0, 0); }},
        {"EndScene outside a scene", [&] { return device->EndScene(); }},
        {"Clear with bad flags", [&] { return device->Clear(0, nullptr, 0x10, 0, 1.0f, 0); }},
        {"Clear stencil of D16", [&] { return device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0); }},
        {"Clear rects null", [&] { return device->Clear(2, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0); }},
        {"CreateTexture render target in managed pool",
         [&] {
             IDirect3DTexture9* t = nullptr;
             return device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                          &t, nullptr);
         }},
        {"CreateTexture too many levels",
         [&] {
             // An 8 x 8 texture has four levels, 8, 4, 2 and 1, so a fifth cannot exist.
             IDirect3DTexture9* t = nullptr;
             return device->CreateTexture(8, 8, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
         }},
        {"CreateTexture depth format",
         [&] {
             IDirect3DTexture9* t = nullptr;
             return device->CreateTexture(8, 8, 1, 0, D3DFMT_D16, D3DPOOL_DEFAULT, &t, nullptr);
         }},
        {"CreateVertexBuffer empty",
         [&] {
             IDirect3DVertexBuffer9* b = nullptr;
             return device->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &b, nullptr);
         }},
        {"GetRenderTargetData format mismatch",
         [&] {
             IDirect3DSurface9* s = nullptr;
             // The size matches the back buffer, so the format is the one difference: X8R8G8B8
             // here against A8R8G8B8 there.
             device->CreateOffscreenPlainSurface(512, 512, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &s, nullptr);
             // The result is kept in a variable because the surface has to be released before the
             // function returns.
             const HRESULT hr = device->GetRenderTargetData(back, s);
             s->Release();
             return hr;
         }},
    };
    // Failures are recorded without stopping, so one run covers the whole table. The cases share
    // one device, and a call that wrongly took effect would show in the checks below.
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(), D3DERR_INVALIDCALL) << c.call;
        EXPECT_STRNE(d3d9::LastErrorText(device), "") << c.call;
    }
    // Nothing moved.
    IDirect3DSurface9* now = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &now), D3D_OK);
    // The same pointer means that none of the refused SetRenderTarget calls replaced the target.
    // The getter added a reference, given back on the next line.
    EXPECT_EQ(now, back);
    now->Release();
    ASSERT_EQ(device->GetDepthStencilSurface(&now), D3D_OK);
    D3DSURFACE_DESC d{};
    now->GetDesc(&d);
    // 512 is the automatic depth surface; the refused small one would give 64.
    EXPECT_EQ(d.Width, 512u);
    now->Release();
    DWORD v = 0;
    device->GetRenderState(D3DRS_CULLMODE, &v);
    // Still the default, so the bad value 9 was turned down before it was stored.
    EXPECT_EQ(v, static_cast<DWORD>(D3DCULL_CCW));
    device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_MODULATE));
    device->GetFVF(&v);
    EXPECT_EQ(v, 0u);
    D3DVIEWPORT9 vp{};
    device->GetViewport(&vp);
    // Compares all six fields at once with the full-target viewport, covering both refused
    // SetViewport calls.
    EXPECT_EQ(std::memcmp(&vp, &vpBefore, sizeof vp), 0);
    // Filled with ones, so the zero expected below must come from the device.
    float c[4] = {1, 1, 1, 1};
    device->GetVertexShaderConstantF(255, c, 1);
    EXPECT_EQ(c[0], 0.0f);

    smallDepth->Release();
    plainLevel->Release();
    plain->Release();
    back->Release();
}

TEST_P(DeviceState, BadDrawsAreRefused) {
    // The corners go round the square, so a fan of two triangles uses vertices 0, 1, 2 and then 0,
    // 2, 3.
    const TexturedVertex quad[4] = {
        {0, 0, 0, 1, 0, 0}, {10, 0, 0, 1, 1, 0}, {10, 10, 0, 1, 1, 1}, {0, 10, 0, 1, 0, 1}};
    ASSERT_EQ(device->SetFVF(TexturedVertex::kFvf), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(TexturedVertex)), D3DERR_INVALIDCALL)
        << "outside a scene";
    // Looking for the word in the message shows that the missing scene caused the refusal and not
    // one of the arguments.
    EXPECT_NE(std::string(d3d9::LastErrorText(device)).find("BeginScene"), std::string::npos);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // From here the scene is open, so each refusal comes from the one thing that is wrong: no
    // primitives, no vertices, an unknown primitive type, or no vertex buffer.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 0, quad, sizeof(TexturedVertex)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, nullptr, sizeof(TexturedVertex)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(9), 2, quad, sizeof(TexturedVertex)),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL) << "no vertex buffer";

    // A locked texture or vertex buffer cannot be drawn with.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(TexturedVertex)),
              D3DERR_INVALIDCALL);
    EXPECT_NE(std::string(d3d9::LastErrorText(device)).find("locked"), std::string::npos);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    // The same draw as before the unlock now succeeds, so the lock was the sole reason for the
    // refusal.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(TexturedVertex)), D3D_OK)
        << d3d9::LastErrorText(device);

    IDirect3DVertexBuffer9* vb = nullptr;
    // Room for exactly four vertices of 24 bytes, 96 in all, so reading one vertex too many goes
    // past the end.
    ASSERT_EQ(device->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, TexturedVertex::kFvf,
                                         D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    void* data = nullptr;
    // Offset 0 with size 0 locks the whole buffer.
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, quad, sizeof quad);
    // A locked buffer may be bound; it is the draw on the next line that is refused.
    ASSERT_EQ(device->SetStreamSource(0, vb, 0, sizeof(TexturedVertex)), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK) << d3d9::LastErrorText(device);
    // A fan of two triangles needs four vertices. Starting at 1 it would read 1 to 4, and the
    // buffer ends at 3.
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLEFAN, 1, 2), D3DERR_INVALIDCALL) << "reads past the buffer";
    // A refused draw leaves stream 0 set; a draw from user memory clears it.
    IDirect3DVertexBuffer9* bound = nullptr;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(device->GetStreamSource(0, &bound, &offset, &stride), D3D_OK);
    EXPECT_EQ(bound, vb);
    // GetStreamSource added a reference, which would otherwise keep the buffer alive after the
    // test's own release.
    bound->Release();
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(TexturedVertex)), D3D_OK);
    ASSERT_EQ(device->GetStreamSource(0, &bound, &offset, &stride), D3D_OK);
    EXPECT_EQ(bound, nullptr);

    // Indexed draws check every index against the vertices there are.
    const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 7};
    // The last index is 7 while the call declares four vertices, so the second triangle points
    // outside them.
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, quad,
                                             sizeof(TexturedVertex)),
              D3DERR_INVALIDCALL);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(sizeof indices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, indices, sizeof indices);
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    // Bound again because the successful draw from user memory emptied stream 0.
    ASSERT_EQ(device->SetStreamSource(0, vb, 0, sizeof(TexturedVertex)), D3D_OK);
    ASSERT_EQ(device->SetIndices(ib), D3D_OK);
    // Two triangles read all six indices, including the 7 that has no vertex.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
    // One triangle reads just 0, 1 and 2, so the bad index further on in the buffer does no harm.
    // Only the indices a draw uses are checked.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 1), D3D_OK)
        << d3d9::LastErrorText(device);
    // The base is added to each index, so 0, 1 and 2 become 2, 3 and 4, and vertex 4 does not
    // exist.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 1), D3DERR_INVALIDCALL)
        << "base vertex";
    ASSERT_EQ(device->EndScene(), D3D_OK);

    // Everything is unbound first, so the releases below drop the last references and destroy the
    // objects here, not when the device closes.
    ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    ASSERT_EQ(device->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
    ASSERT_EQ(device->SetIndices(nullptr), D3D_OK);
    ib->Release();
    vb->Release();
    texture->Release();
}

// Runs each test above once per device type, so defaults and refusals must be the same on HAL and
// REF.
INSTANTIATE_TEST_SUITE_P(Devices, DeviceState, DeviceTypes(), DeviceTypeParamName);

} // namespace
} // namespace d3d9test
