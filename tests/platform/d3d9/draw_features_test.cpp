// Drawing features of each device type: blending, alpha test, write masks, scissor,
// viewport, fixed-function texture stages, state and transform changes
// between draws, sampler states, mipmaps, vertex and index buffers, multiple
// render targets, StretchRect and ColorFill.
#include "device_fixture.h"

#include "platform/d3d9/shader/bytecode.h"

namespace d3d9test {
namespace {

// Draws small shapes with chosen device states, reads the pixels back and compares them with
// values worked out by hand. Tests set states, draw through Draw or its quad helpers, then read
// the back buffer or a texture's surface. SetUp leaves a transparent black target with depth
// testing and culling off, which the expected images take as their background. Objects handed to
// `made_` are released in TearDown, after the textures and pixel shader are unbound and before the
// base fixture tears down. Suites with a case table combine each row with the device types.
class DrawFeaturesBase : public DeviceFixture {
  protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that method, so control
        // still comes back here, possibly with no device to configure.
        if (!device)
            return;
        ASSERT_EQ(
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(0, 0, 0, 0), 1.0f, 0),
            D3D_OK);
        // The quad helpers put each vertex at z 0, so with depth testing on, a later quad could
        // lose to an earlier one. Switching culling off as well lets tests list corners in either
        // winding.
        ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    }
    void TearDown() override {
        if (device) {
            // Unbinds before releasing, so that the device no longer refers to the objects that
            // `made_` is about to give up.
            for (DWORD i = 0; i < 4; ++i)
                device->SetTexture(i, nullptr);
            device->SetPixelShader(nullptr);
        }
        // Must come before the base TearDown, while the device that created these objects still
        // exists.
        for (IUnknown* o : made_)
            o->Release();
        DeviceFixture::TearDown();
    }

    template <class Vertex>
    void Draw(D3DPRIMITIVETYPE type, UINT count, const Vertex* vertices, DWORD fvf = Vertex::kFvf) {
        ASSERT_EQ(device->SetFVF(fvf), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        // EXPECT, not ASSERT, so that a failed draw still reaches EndScene and doesn't leave the
        // scene open.
        EXPECT_EQ(device->DrawPrimitiveUP(type, count, vertices, sizeof(Vertex)), D3D_OK)
            << d3d9::LastErrorText(device);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    // Direct3D 9 puts pixel centres at whole coordinates, so the edges passed in lie on halves: x
    // from 9.5 to 19.5 covers exactly pixels 10 to 19, and -0.5 to 63.5 covers 0 to 63.
    // Whole-number edges would run through pixel centres and leave coverage to the fill rule.
    void ColoredQuad(float x0, float y0, float x1, float y1, D3DCOLOR color) {
        const ColoredVertex quad[4] = {
            {x0, y0, 0, 1, color}, {x1, y0, 0, 1, color}, {x1, y1, 0, 1, color}, {x0, y1, 0, 1, color}};
        Draw(D3DPT_TRIANGLEFAN, 2, quad);
    }

    // The texture coordinates belong to the quad's edges, not to its outer pixel centres. A quad
    // of n pixels for u 0..1 therefore samples at (i + 0.5) / n, which is a texel centre when the
    // texture is n wide.
    void TexturedQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
        const TexturedVertex quad[4] = {
            {x0, y0, 0, 1, u0, v0}, {x1, y0, 0, 1, u1, v0}, {x1, y1, 0, 1, u1, v1}, {x0, y1, 0, 1, u0, v1}};
        Draw(D3DPT_TRIANGLEFAN, 2, quad);
    }

    // Makes stage 0 pass on the vertex colour unchanged. Alpha is selected as well as colour,
    // because the blending and alpha-test cases depend on the exact alpha of the vertex.
    void UseDiffuse() {
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }

    // Assembles the text, encodes it to tokens and creates the shader from them. Each failing step
    // records a test failure and the result is null, so callers may pass it straight to
    // SetPixelShader. The reference belongs to `made_`; callers must not release the shader.
    IDirect3DPixelShader9* Ps(const std::string& text) {
        std::string error;
        auto program = d3d9::shader::Assemble(text, &error);
        EXPECT_TRUE(program) << error;
        if (!program)
            return nullptr;
        const std::vector<DWORD> tokens = d3d9::shader::Encode(*program);
        IDirect3DPixelShader9* shader = nullptr;
        EXPECT_EQ(device->CreatePixelShader(tokens.data(), &shader), D3D_OK) << d3d9::LastErrorText(device);
        if (shader)
            made_.push_back(shader);
        return shader;
    }

    // Takes over the caller's reference without adding one, so the caller must not release the
    // texture as well. Null passes through and is not stored.
    IDirect3DTexture9* Keep(IDirect3DTexture9* texture) {
        if (texture)
            made_.push_back(texture);
        return texture;
    }

    // One owned reference per entry. TearDown calls Release without a null check, so only non-null
    // pointers may be added.
    std::vector<IUnknown*> made_;
};

// Has no case table: the device type is the only parameter, supplied by the instantiation at the
// end.
class DrawFeatures : public OnEachDeviceType<DrawFeaturesBase> {};

struct BlendCase {
    const char* name;
    // The factors and the operation act on alpha as well as colour, since the test leaves separate
    // alpha blending off.
    DWORD src, dst, op;
    Rgba expected; // source (0.8, 0.4, 0.2, 0.25) over destination (0.2, 0.6, 1.0, 0.5)
};

class Blending : public CasesOnEachDeviceType<DrawFeaturesBase, BlendCase> {};

TEST_P(Blending, CombinesSourceAndDestination) {
    const BlendCase& c = Param();
    UseDiffuse();
    // The destination is drawn before blending is enabled, so the target holds exactly this colour
    // and alpha when the second quad meets it.
    ColoredQuad(-0.5f, -0.5f, 63.5f, 63.5f, D3DCOLOR_COLORVALUE(0.2, 0.6, 1.0, 0.5));
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_SRCBLEND, c.src), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_DESTBLEND, c.dst), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_BLENDOP, c.op), D3D_OK);
    ColoredQuad(-0.5f, -0.5f, 63.5f, 63.5f, D3DCOLOR_COLORVALUE(0.8, 0.4, 0.2, 0.25));
    const Image got = ReadBackBuffer(device);
    // The allowance of two 8-bit steps covers rounding of the source, of the stored destination
    // and of the result.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(got.at(30, 30)[k], c.expected[k], 2.0f / 255) << c.name << " channel " << k;
}

// For "alpha", red is 0.8 * 0.25 + 0.2 * 0.75 = 0.35 and alpha 0.25 * 0.25 + 0.5 * 0.75 = 0.4375.
// "additive" clamps blue, 0.2 + 1.0, to 1. "revsubtract" takes source from destination, so red,
// 0.2 - 0.8, clamps to 0. "min" compares unscaled colours. "bothsrcalpha" overrides the
// destination factor: ONE is given, yet the result equals "alpha".
INSTANTIATE_TEST_SUITE_P(
    Devices, Blending,
    CasesOnDeviceTypes(::testing::Values(
        BlendCase{
            "alpha", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, {0.35f, 0.55f, 0.8f, 0.4375f}},
        BlendCase{"additive", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, {1.0f, 1.0f, 1.0f, 0.75f}},
        BlendCase{
            "revsubtract", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, {0.0f, 0.2f, 0.8f, 0.25f}},
        BlendCase{"min", D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN, {0.2f, 0.4f, 0.2f, 0.25f}},
        BlendCase{
            "destcolor", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, {0.16f, 0.24f, 0.2f, 0.125f}},
        BlendCase{"bothsrcalpha",
                  D3DBLEND_BOTHSRCALPHA,
                  D3DBLEND_ONE,
                  D3DBLENDOP_ADD,
                  {0.35f, 0.55f, 0.8f, 0.4375f}})),
    CaseAndTypeName<BlendCase>([](const BlendCase& c) { return c.name; }));

TEST_P(DrawFeatures, StencilMasksLaterDraws) {
    IDirect3DSurface9* depth = nullptr;
    // As large as the back buffer, 512 by 512, because a depth-stencil surface must cover the
    // render target it is used with.
    ASSERT_EQ(device->CreateDepthStencilSurface(512, 512, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth,
                                                nullptr),
              D3D_OK);
    made_.push_back(depth);
    ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
    // Stencil starts at 0 everywhere, so the reference value 1 can only be found where the first
    // quad writes it.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    UseDiffuse();
    device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    device->SetRenderState(D3DRS_STENCILREF, 1);
    // With colour writes off the first quad leaves its mark in the stencil alone; the red seen
    // later can't come from it.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    ColoredQuad(9.5f, 9.5f, 19.5f, 19.5f, 0);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    // The reference is still 1, so EQUAL now passes only on marked pixels. KEEP makes this draw
    // read the mask without changing it.
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    ColoredQuad(-0.5f, -0.5f, 63.5f, 63.5f, D3DCOLOR_XRGB(255, 0, 0));
    EXPECT_TRUE(CompareImages(
        ReadBackBuffer(device),
        [] {
            // The marking quad ran from 9.5 to 19.5, so red is wanted on pixels 10 to 19 each way
            // and the cleared background elsewhere, with no tolerance.
            Image want(512, 512, {0, 0, 0, 0});
            for (int y = 10; y < 20; ++y)
                for (int x = 10; x < 20; ++x)
                    want.at(x, y) = {1, 0, 0, 1};
            return want;
        }(),
        ImagePolicy::Within(0.0f), "stencil"));
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
}

TEST_P(DrawFeatures, SeparateAlphaBlendAndWriteMask) {
    UseDiffuse();
    ColoredQuad(-0.5f, -0.5f, 63.5f, 63.5f, D3DCOLOR_COLORVALUE(0.2, 0.6, 1.0, 0.5));
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
    // Colour uses ONE and ZERO, which replaces it, while alpha uses the reverse: 0.25 * 0 + 0.5 *
    // 1 = 0.5.
    device->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
    // Alpha stays writable on purpose. Were it masked, the stored 0.5 would survive whatever the
    // alpha factors did, and the last check would prove nothing about them.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA);
    ColoredQuad(-0.5f, -0.5f, 63.5f, 63.5f, D3DCOLOR_COLORVALUE(0.8, 0.4, 0.2, 0.25));
    const Rgba got = ReadBackBuffer(device).at(10, 10);
    EXPECT_NEAR(got[0], 0.8f, 1.0f / 255); // written
    EXPECT_NEAR(got[1], 0.6f, 1.0f / 255); // masked
    EXPECT_NEAR(got[2], 1.0f, 1.0f / 255); // masked
    EXPECT_NEAR(got[3], 0.5f, 1.0f / 255); // alpha kept by its own factors
}

TEST_P(DrawFeatures, AlphaTestDiscardsByReference) {
    UseDiffuse();
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    // The two quads lie on either side of the limit by one 8-bit step, 0x80 and 0x81, so a
    // comparison that is off by one, or GREATER treated as GREATEREQUAL, changes one of the
    // results.
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    ColoredQuad(-0.5f, -0.5f, 31.5f, 31.5f, D3DCOLOR_ARGB(0x80, 255, 0, 0)); // equal: discarded
    ColoredQuad(31.5f, -0.5f, 63.5f, 31.5f, D3DCOLOR_ARGB(0x81, 0, 255, 0)); // above: kept
    const Image got = ReadBackBuffer(device);
    EXPECT_EQ(got.at(10, 10)[0], 0.0f);
    EXPECT_EQ(got.at(40, 10)[1], 1.0f);
}

TEST_P(DrawFeatures, ScissorAndViewportLimitDrawing) {
    UseDiffuse();
    // Right and bottom are exclusive: the rectangle admits columns 10 to 29 and rows 20 to 24.
    const RECT scissor{10, 20, 30, 25};
    device->SetScissorRect(&scissor);
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    ColoredQuad(-0.5f, -0.5f, 511.5f, 511.5f, D3DCOLOR_XRGB(255, 0, 0));
    // The scissor rectangle and the viewport below don't overlap, so leaving the test on would
    // remove the whole green quad.
    device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    // Pre-transformed vertices are in target pixels; the viewport clips them.
    const D3DVIEWPORT9 vp{100, 200, 50, 40, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    ColoredQuad(-0.5f, -0.5f, 511.5f, 511.5f, D3DCOLOR_XRGB(0, 255, 0));
    Image want(512, 512, {0, 0, 0, 0});
    for (int y = 20; y < 25; ++y)
        for (int x = 10; x < 30; ++x)
            want.at(x, y) = {1, 0, 0, 1};
    // A viewport gives a corner and a size, unlike the scissor rectangle: 100 + 50 and 200 + 40
    // make the exclusive ends 150 and 240.
    for (int y = 200; y < 240; ++y)
        for (int x = 100; x < 150; ++x)
            want.at(x, y) = {0, 1, 0, 1};
    EXPECT_TRUE(CompareImages(ReadBackBuffer(device), want, ImagePolicy::Within(0.0f), "scissor_viewport"));
}

TEST_P(DrawFeatures, WireframeDrawsEdgesOnly) {
    UseDiffuse();
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    ColoredQuad(100.5f, 100.5f, 200.5f, 200.5f, D3DCOLOR_XRGB(255, 255, 255));
    const Image got = ReadBackBuffer(device);
    // The fan's shared diagonal runs from (100.5, 100.5) to (200.5, 200.5), where x equals y; this
    // pixel is 40 columns away from it.
    EXPECT_EQ(got.at(170, 130)[0], 0.0f); // inside, away from the edges and the diagonal
    int lit = 0;
    for (int x = 90; x < 210; ++x)
        lit += got.at(x, 100)[0] > 0.5f || got.at(x, 101)[0] > 0.5f;
    EXPECT_GT(lit, 90);
}

// Fixed-function stages: stage 0 texture (0.8, 0.6, 0.4, 0.5), diffuse (0.5, 1.0, 0.25, 0.75), factor (0.25,
// 0.5, 1, 1).
struct StageCase {
    const char* name;
    // The colour operation with its two arguments comes first, then the alpha operation with its
    // two. The second line repeats this for stage 1. The test relies on this order when it pairs
    // the values with `types`.
    DWORD op0, arg01, arg02, aop0, aarg01, aarg02;
    DWORD op1, arg11, arg12, aop1, aarg11, aarg12;
    Rgba expected;
};

class TextureStages : public CasesOnEachDeviceType<DrawFeaturesBase, StageCase> {};

TEST_P(TextureStages, CombineTextureDiffuseAndCurrent) {
    const StageCase& c = Param();
    // All texels are alike, so neither filtering nor the exact coordinate affects the result.
    Image texel(2, 2, {0.8f, 0.6f, 0.4f, 0.5f});
    IDirect3DTexture9* texture = Keep(MakeTexture(texel));
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    // The texture is bound to stage 1 too, since one row reads TEXTURE there.
    ASSERT_EQ(device->SetTexture(1, texture), D3D_OK);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_COLORVALUE(0.25, 0.5, 1.0, 1.0));
    const DWORD states[2][6] = {{c.op0, c.arg01, c.arg02, c.aop0, c.aarg01, c.aarg02},
                                {c.op1, c.arg11, c.arg12, c.aop1, c.aarg11, c.aarg12}};
    const D3DTEXTURESTAGESTATETYPE types[6] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                               D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
    for (DWORD stage = 0; stage < 2; ++stage)
        for (int k = 0; k < 6; ++k)
            ASSERT_EQ(device->SetTextureStageState(stage, types[k], states[stage][k]), D3D_OK);
    // The fields follow the order that the vertex format passed to Draw demands: position with
    // rhw, then diffuse, then texture coordinates. Reordering them would make the device read
    // colours as coordinates.
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR diffuse;
        float u, v;
    };
    const D3DCOLOR d = D3DCOLOR_COLORVALUE(0.5, 1.0, 0.25, 0.75);
    const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, d, 0, 0},
                            {31.5f, -0.5f, 0, 1, d, 1, 0},
                            {31.5f, 31.5f, 0, 1, d, 1, 1},
                            {-0.5f, 31.5f, 0, 1, d, 0, 1}};
    Draw(D3DPT_TRIANGLEFAN, 2, quad, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    const Rgba got = ReadBackBuffer(device).at(16, 16);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(got[k], c.expected[k], 2.0f / 255) << c.name << " channel " << k;
}

// Short names keep the rows of the table readable. CURRENT means the result of the stage before;
// at stage 0 there is none and it reads the diffuse colour.
constexpr DWORD T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, C = D3DTA_CURRENT, F = D3DTA_TFACTOR;
constexpr DWORD S1 = D3DTOP_SELECTARG1, S2 = D3DTOP_SELECTARG2, M = D3DTOP_MODULATE, X = D3DTOP_DISABLE;

// "default_modulate" gives texture times diffuse: 0.8 * 0.5 = 0.4, 0.6 * 1 and 0.4 * 0.25 = 0.1,
// with the texture's alpha. "stage1_modulates_factor" multiplies the diffuse from stage 0 by the
// factor, so red is 0.5 * 0.25 = 0.125. In "stage1_disabled_ends" the disabled colour operation
// ends the chain: the alpha operation beside it would select 1, but alpha stays 0.5 * 0.75 =
// 0.375.
INSTANTIATE_TEST_SUITE_P(
    Devices, TextureStages,
    CasesOnDeviceTypes(::testing::Values(
        StageCase{"default_modulate", M, T, C, S1, T, C, X, T, C, X, T, C, {0.4f, 0.6f, 0.1f, 0.5f}},
        StageCase{"texture_only", S1, T, C, S1, T, C, X, T, C, X, T, C, {0.8f, 0.6f, 0.4f, 0.5f}},
        StageCase{
            "diffuse_colour_texture_alpha", S2, T, D, S1, T, D, X, T, C, X, T, C, {0.5f, 1.0f, 0.25f, 0.5f}},
        StageCase{
            "alpha_disabled_keeps_diffuse", S1, T, C, X, T, C, X, T, C, X, T, C, {0.8f, 0.6f, 0.4f, 0.75f}},
        StageCase{
            "stage1_modulates_factor", S1, D, C, S1, D, C, M, C, F, M, C, F, {0.125f, 0.5f, 0.25f, 0.75f}},
        StageCase{
            "stage1_current_alpha_texture", S1, T, C, S1, D, C, S1, C, T, S2, C, T, {0.8f, 0.6f, 0.4f, 0.5f}},
        StageCase{"stage1_disabled_ends", M, T, D, M, T, D, X, F, F, S1, F, F, {0.4f, 0.6f, 0.1f, 0.375f}})),
    CaseAndTypeName<StageCase>([](const StageCase& c) { return c.name; }));

TEST_P(DrawFeatures, NoTextureBoundReadsWhite) {
    // The program's panels draw untextured rectangles with the default MODULATE: they show the diffuse
    // colour.
    const D3DCOLOR c = D3DCOLOR_ARGB(255, 10, 200, 30);
    // Neither a texture nor a stage state is set in this test. White times diffuse leaves the
    // colour unchanged; if an unbound texture read as black, the quad would vanish into black.
    ColoredQuad(-0.5f, -0.5f, 15.5f, 15.5f, c);
    const Rgba got = ReadBackBuffer(device).at(5, 5);
    const Rgba want = FromColor(c);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(got[k], want[k], 0.5f / 255);
}

// A state change between two draws reaches the second draw and leaves the
// first as it was drawn (the REF draws its pixels later): the first quad
// fills the left half with the states `before` sets, the second the right
// half after `change`.
struct BetweenDrawsCase {
    const char* name;
    // Plain function pointers, which the captureless lambdas of the table convert to. They can't
    // capture anything, so the device and the texture arrive as arguments.
    void (*before)(IDirect3DDevice9* device, IDirect3DTexture9* texture);
    void (*change)(IDirect3DDevice9* device, IDirect3DTexture9* texture);
    Rgba left, right; // RGB that each half shows (the diffuse colour is kBetweenDiffuse)
};
constexpr D3DCOLOR kBetweenDiffuse = D3DCOLOR_ARGB(255, 255, 128, 0);

// Only the colour source varies. Alpha is tied to the diffuse colour so that the choice of
// argument can't affect it.
void SelectColor(IDirect3DDevice9* device, DWORD argument) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, argument);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
}

class StateBetweenDraws : public CasesOnEachDeviceType<DrawFeaturesBase, BetweenDrawsCase> {};

TEST_P(StateBetweenDraws, ReachesTheSecondDrawOnly) {
    const BetweenDrawsCase& c = Param();
    IDirect3DTexture9* texture = Keep(MakeTexture(Image(2, 2, {0.2f, 0.4f, 0.6f, 1.0f})));
    c.before(device, texture);
    ColoredQuad(-0.5f, -0.5f, 15.5f, 31.5f, kBetweenDiffuse);
    c.change(device, texture);
    // The quads cover columns 0 to 15 and 16 to 31 without overlap, so each half shows one draw
    // only. The samples at columns 8 and 24 are well inside them.
    ColoredQuad(15.5f, -0.5f, 31.5f, 31.5f, kBetweenDiffuse);
    // Read once, after both draws. Reading between them could force the first draw to finish early
    // and hide a state that was looked up too late.
    const Image got = ReadBackBuffer(device);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(got.at(8, 16)[k], c.left[k], 1.5f / 255) << "first draw, channel " << k;
        EXPECT_NEAR(got.at(24, 16)[k], c.right[k], 1.5f / 255) << "second draw, channel " << k;
    }
}

// Each row gives the halves clearly different colours. In "stage_argument" the factor is set to
// green before the first draw but selected only by `change`: the left half shows the diffuse
// colour, 1, 128/255, 0, and the right half green.
INSTANTIATE_TEST_SUITE_P(
    Devices, StateBetweenDraws,
    CasesOnDeviceTypes(::testing::Values(
        BetweenDrawsCase{"texture_factor",
                         [](IDirect3DDevice9* d, IDirect3DTexture9*) {
                             SelectColor(d, D3DTA_TFACTOR);
                             d->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(255, 255, 0, 0));
                         },
                         [](IDirect3DDevice9* d, IDirect3DTexture9*) {
                             d->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(255, 0, 0, 255));
                         },
                         {1, 0, 0, 1},
                         {0, 0, 1, 1}},
        BetweenDrawsCase{"stage_argument",
                         [](IDirect3DDevice9* d, IDirect3DTexture9*) {
                             SelectColor(d, D3DTA_DIFFUSE);
                             d->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(255, 0, 255, 0));
                         },
                         [](IDirect3DDevice9* d, IDirect3DTexture9*) {
                             d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
                         },
                         {1, 128 / 255.0f, 0, 1},
                         {0, 1, 0, 1}},
        BetweenDrawsCase{"stage_constant",
                         [](IDirect3DDevice9* d, IDirect3DTexture9*) {
                             SelectColor(d, D3DTA_CONSTANT);
                             d->SetTextureStageState(0, D3DTSS_CONSTANT, D3DCOLOR_ARGB(255, 255, 0, 255));
                         },
                         [](IDirect3DDevice9* d, IDirect3DTexture9*) {
                             d->SetTextureStageState(0, D3DTSS_CONSTANT, D3DCOLOR_ARGB(255, 0, 255, 255));
                         },
                         {1, 0, 1, 1},
                         {0, 1, 1, 1}},
        BetweenDrawsCase{"texture_bound",
                         [](IDirect3DDevice9* d, IDirect3DTexture9*) { SelectColor(d, D3DTA_TEXTURE); },
                         [](IDirect3DDevice9* d, IDirect3DTexture9* texture) { d->SetTexture(0, texture); },
                         {1, 1, 1, 1}, // nothing bound reads white
                         {0.2f, 0.4f, 0.6f, 1}},
        BetweenDrawsCase{"stage_disabled",
                         [](IDirect3DDevice9* d, IDirect3DTexture9*) {
                             SelectColor(d, D3DTA_TFACTOR);
                             d->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(255, 0, 0, 255));
                         },
                         [](IDirect3DDevice9* d, IDirect3DTexture9*) {
                             d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
                         },
                         {0, 0, 1, 1},
                         {1, 128 / 255.0f, 0, 1}})), // no stage in use: the diffuse colour
    CaseAndTypeName<BetweenDrawsCase>([](const BetweenDrawsCase& c) { return c.name; }));

TEST_P(DrawFeatures, TransformChangesBetweenDrawsMoveTheSecondDraw) {
    // Untransformed vertices over the left half of the target; each transform in turn moves the second
    // draw into the right half, while the first stays where it was drawn.
    struct Vertex {
        float x, y, z;
        D3DCOLOR color;
    };
    UseDiffuse();
    const D3DTRANSFORMSTATETYPE transforms[3] = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION};
    for (const D3DTRANSFORMSTATETYPE which : transforms) {
        const D3DMATRIX identity = Identity();
        // All three matrices go back to identity on each pass, so the offset left by the pass
        // before is undone and only `which` moves anything.
        for (const D3DTRANSFORMSTATETYPE t : transforms)
            ASSERT_EQ(device->SetTransform(t, &identity), D3D_OK);
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        const D3DCOLOR red = D3DCOLOR_ARGB(255, 255, 0, 0), blue = D3DCOLOR_ARGB(255, 0, 0, 255);
        const Vertex first[4] = {{-1, 1, 0, red}, {0, 1, 0, red}, {0, -1, 0, red}, {-1, -1, 0, red}};
        Draw(D3DPT_TRIANGLEFAN, 2, first, D3DFVF_XYZ | D3DFVF_DIFFUSE);
        D3DMATRIX move = Identity();
        // With the other matrices identity and w equal to 1, adding 1 moves x from -1..0 to 0..1
        // in clip space. On a 512-pixel target that is from columns 0 to 255 to columns 256 to
        // 511. The offset is in the fourth row because Direct3D multiplies row vectors from the
        // left.
        move._41 = 1.0f; // row vectors: x + 1
        ASSERT_EQ(device->SetTransform(which, &move), D3D_OK);
        // Same positions as the first quad, so only the transform can separate the two.
        const Vertex second[4] = {{-1, 1, 0, blue}, {0, 1, 0, blue}, {0, -1, 0, blue}, {-1, -1, 0, blue}};
        Draw(D3DPT_TRIANGLEFAN, 2, second, D3DFVF_XYZ | D3DFVF_DIFFUSE);
        const Image got = ReadBackBuffer(device);
        // Samples the middle of each half. Checking red and blue on both sides shows that the
        // second quad did not cover the first one and that the first did not move.
        const Rgba left = got.at(128, 256), right = got.at(384, 256);
        EXPECT_EQ(left[0], 1.0f) << "transform " << which;
        EXPECT_EQ(left[2], 0.0f) << "transform " << which;
        EXPECT_EQ(right[0], 0.0f) << "transform " << which;
        EXPECT_EQ(right[2], 1.0f) << "transform " << which;
    }
}

struct AddressCase {
    const char* name;
    D3DTEXTUREADDRESS mode;
    // Pixel 0 has u = -0.875, which is -3.5 in texels and so texel -4; pixel 3 falls on texel -1.
    // Wrapping maps these to 0 and 3, mirroring to 3 and 0, and clamping to 0 for both.
    int expected[8]; // texel of a 4-texel row that pixel i shows (-1: the border colour)
};

class AddressModes : public CasesOnEachDeviceType<DrawFeaturesBase, AddressCase> {};

TEST_P(AddressModes, MapCoordinatesOutsideZeroToOne) {
    const AddressCase& c = Param();
    // Each texel has its own red level, x / 3, and no green. The border colour is pure green, so a
    // border pixel can't be mistaken for a texel.
    Image row(4, 1);
    for (int x = 0; x < 4; ++x)
        row.at(x, 0) = {x / 3.0f, 0, 0, 1};
    IDirect3DTexture9* texture = Keep(MakeTexture(row));
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, c.mode);
    device->SetSamplerState(0, D3DSAMP_BORDERCOLOR, D3DCOLOR_XRGB(0, 255, 0));
    // 8 pixels for u -1..1: pixel i samples the centre of texel i - 4.
    TexturedQuad(-0.5f, -0.5f, 7.5f, 0.5f, -1.0f, 0.5f, 1.0f, 0.5f);
    const Image got = ReadBackBuffer(device);
    for (int i = 0; i < 8; ++i) {
        const Rgba p = got.at(i, 0);
        // A negative entry stands for the border, so it must be tested before the value is used as
        // a texel number.
        if (c.expected[i] < 0) {
            EXPECT_EQ(p[1], 1.0f) << c.name << " pixel " << i << " should be the border";
        } else {
            EXPECT_NEAR(p[0], c.expected[i] / 3.0f, 0.5f / 255) << c.name << " pixel " << i;
            EXPECT_EQ(p[1], 0.0f) << c.name << " pixel " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, AddressModes,
                         CasesOnDeviceTypes(::testing::Values(
                             AddressCase{"wrap", D3DTADDRESS_WRAP, {0, 1, 2, 3, 0, 1, 2, 3}},
                             AddressCase{"clamp", D3DTADDRESS_CLAMP, {0, 0, 0, 0, 0, 1, 2, 3}},
                             AddressCase{"mirror", D3DTADDRESS_MIRROR, {3, 2, 1, 0, 0, 1, 2, 3}},
                             AddressCase{"border", D3DTADDRESS_BORDER, {-1, -1, -1, -1, 0, 1, 2, 3}})),
                         CaseAndTypeName<AddressCase>([](const AddressCase& c) { return c.name; }));

TEST_P(DrawFeatures, MipLevelsAndAutomaticGeneration) {
    // A managed texture whose two levels differ: minified 2:1 with a mip filter it shows level 1.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    Keep(texture);
    for (UINT level = 0; level < 2; ++level) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        const UINT side = 8 >> level;
        // Rows advance by Pitch, which may be larger than 4 * side. Assuming tightly packed rows
        // could put texels in the wrong place.
        for (UINT y = 0; y < side; ++y)
            for (UINT x = 0; x < side; ++x)
                d3d9::EncodeTexel(D3DFMT_A8R8G8B8, level == 0 ? Rgba{1, 0, 0, 1} : Rgba{0, 0, 1, 1},
                                  static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + 4 * x);
        ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
    }
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // The mip filter is off by default, and then only the top level is read however small the quad
    // is.
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // 8 texels across 4 pixels is a ratio of 2, and log2(2) = 1 selects the blue level; level 0
    // would show red.
    TexturedQuad(-0.5f, -0.5f, 3.5f, 3.5f, 0, 0, 1, 1);
    EXPECT_EQ(ReadBackBuffer(device).at(1, 1)[2], 1.0f) << "level 1 expected";
    // MAXMIPLEVEL 1 keeps level 0 away even when magnified.
    device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 1);
    // 8 texels across 16 pixels is magnification, which would select level 0 without the limit.
    TexturedQuad(9.5f, -0.5f, 25.5f, 15.5f, 0, 0, 1, 1);
    EXPECT_EQ(ReadBackBuffer(device).at(15, 5)[2], 1.0f) << "level 1 expected with MAXMIPLEVEL 1";
    device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);

    // A render target with automatic mipmaps reports one level; what is drawn into it reaches the small
    // levels.
    IDirect3DTexture9* target = nullptr;
    // A level count of 0 asks for the full chain. With automatic generation the levels below the
    // top are not exposed: the count reads 1 and asking for surface 1 fails.
    ASSERT_EQ(device->CreateTexture(64, 64, 0, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP,
                                    D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    Keep(target);
    EXPECT_EQ(target->GetLevelCount(), 1u);
    IDirect3DSurface9* surface = nullptr;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    IDirect3DSurface9* none = nullptr;
    EXPECT_EQ(target->GetSurfaceLevel(1, &none), D3DERR_INVALIDCALL);
    // Adds a reference to the current target, kept so that it can be restored and then released at
    // the end.
    device->GetRenderTarget(0, &back);
    device->SetRenderTarget(0, surface);
    device->SetDepthStencilSurface(nullptr);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0), D3D_OK);
    // Setting a target also resets the viewport to that target's full size, so the quad below is
    // placed in back-buffer pixels again.
    device->SetRenderTarget(0, back);
    device->SetTexture(0, target);
    TexturedQuad(29.5f, -0.5f, 31.5f, 1.5f, 0, 0, 1, 1); // 64:2 minification reads level 5
    // Only level 0 was cleared to green, so green at level 5 must have come through the generated
    // levels: log2(64 / 2) = 5.
    EXPECT_EQ(ReadBackBuffer(device).at(30, 0)[1], 1.0f);
    surface->Release();
    back->Release();
}

TEST_P(DrawFeatures, VertexAndIndexBuffers) {
    UseDiffuse();
    const D3DCOLOR red = D3DCOLOR_XRGB(255, 0, 0), blue = D3DCOLOR_XRGB(0, 0, 255);
    // Vertices 0 and 1 are padding, 2 to 5 form the red quad, and 6 and 7 are rewritten further
    // down through a partial lock.
    const ColoredVertex vertices[8] = {
        {0, 0, 0, 1, red},        {0, 0, 0, 1, red}, // padding before the base vertex
        {9.5f, 9.5f, 0, 1, red},  {29.5f, 9.5f, 0, 1, red},  {29.5f, 29.5f, 0, 1, red},
        {9.5f, 29.5f, 0, 1, red}, {39.5f, 9.5f, 0, 1, blue}, {59.5f, 29.5f, 0, 1, blue}};
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(sizeof vertices, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                         ColoredVertex::kFvf, D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    std::memcpy(data, vertices, sizeof vertices);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    const std::uint32_t indices32[6] = {0, 1, 2, 0, 2, 3};
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(sizeof indices32, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr),
              D3D_OK);
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, indices32, sizeof indices32);
    ASSERT_EQ(ib->Unlock(), D3D_OK);
    device->SetFVF(ColoredVertex::kFvf);
    device->SetStreamSource(0, vb, 0, sizeof(ColoredVertex));
    device->SetIndices(ib);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // The base vertex 2 is added to each index, so indices 0 to 3 read vertices 2 to 5. The 4 is
    // the number of vertices the indices span and the last 2 the number of triangles. If the base
    // were ignored, two of the corners would come from the padding.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 2), D3D_OK)
        << d3d9::LastErrorText(device);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    // Rewrite the last two vertices with NOOVERWRITE and draw a strip from an offset stream.
    const ColoredVertex tail[2] = {{59.5f, 9.5f, 0, 1, blue}, {39.5f, 29.5f, 0, 1, blue}};
    // The lock starts at the byte offset of vertex 6. NOOVERWRITE promises that data already used
    // by earlier draws stays untouched, which holds because the red quad used only vertices 2 to
    // 5.
    ASSERT_EQ(vb->Lock(sizeof(ColoredVertex) * 6, sizeof tail, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
    std::memcpy(data, tail, sizeof tail);
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    const ColoredVertex strip[2] = {{39.5f, 9.5f, 0, 1, blue}, {59.5f, 29.5f, 0, 1, blue}};
    IDirect3DVertexBuffer9* second = nullptr;
    // Created with no vertex format of its own; the layout comes from the SetFVF call above.
    ASSERT_EQ(device->CreateVertexBuffer(sizeof(ColoredVertex) * 5, 0, 0, D3DPOOL_MANAGED, &second, nullptr),
              D3D_OK);
    ASSERT_EQ(second->Lock(0, 0, &data, 0), D3D_OK);
    auto* out = static_cast<ColoredVertex*>(data);
    // Vertex 0 is filler that the stream offset skips. The remaining four are in strip order, top
    // left, top right, bottom left, bottom right, so two triangles fill the rectangle.
    out[0] = vertices[0];
    out[1] = strip[0];
    out[2] = tail[0];
    out[3] = tail[1];
    out[4] = strip[1];
    ASSERT_EQ(second->Unlock(), D3D_OK);
    // The third argument is an offset in bytes, here one whole vertex, so vertex 0 of the draw is
    // out[1].
    device->SetStreamSource(0, second, sizeof(ColoredVertex), sizeof(ColoredVertex));
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK) << d3d9::LastErrorText(device);
    // 16-bit indices from user memory.
    const std::uint16_t indices16[3] = {2, 0, 1};
    const ColoredVertex tri[3] = {{70, 10, 0, 1, red}, {90, 10, 0, 1, red}, {80, 30, 0, 1, red}};
    // Comes after the buffered draws, because in Direct3D 9 a draw from user memory may unset
    // stream 0 and the index buffer.
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, indices16, D3DFMT_INDEX16, tri,
                                             sizeof(ColoredVertex)),
              D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const Image got = ReadBackBuffer(device);
    EXPECT_EQ(got.at(20, 20)[0], 1.0f);
    EXPECT_EQ(got.at(50, 20)[2], 1.0f);
    EXPECT_EQ(got.at(80, 15)[0], 1.0f);
    // Column 35 lies between the red quad, which ends at column 29, and the blue one, which starts
    // at 40. It must show neither.
    EXPECT_EQ(got.at(35, 20)[0] + got.at(35, 20)[2], 0.0f);
    // Unbinds the buffers before their references are given up.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    second->Release();
    ib->Release();
    vb->Release();
}

TEST_P(DrawFeatures, PerspectiveCorrectInterpolationFromRhw) {
    IDirect3DTexture9* texture = nullptr;
    // A 32-bit float target one pixel high stores the interpolated coordinate without 8-bit
    // rounding, which the tolerance of 0.001 requires.
    ASSERT_EQ(device->CreateTexture(64, 1, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT,
                                    &texture, nullptr),
              D3D_OK);
    Keep(texture);
    IDirect3DSurface9* surface = nullptr;
    texture->GetSurfaceLevel(0, &surface);
    device->SetRenderTarget(0, surface);
    device->SetDepthStencilSurface(nullptr);
    // The shader writes the texture coordinate straight out, so the red channel of the target is u
    // itself.
    device->SetPixelShader(Ps("ps_2_0\ndcl_texcoord0 v0\nmov oC0, v0\n"));
    // rhw 1 on the left, 0.25 on the right: u at the middle is (0.5 * 0.25) / (0.5 * 1 + 0.5 * 0.25) = 0.2.
    const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0, 1.0f, 0, 0},
                                    {63.5f, -0.5f, 0, 0.25f, 1, 0},
                                    {63.5f, 0.5f, 0, 0.25f, 1, 0},
                                    {-0.5f, 0.5f, 0, 1.0f, 0, 0}};
    Draw(D3DPT_TRIANGLEFAN, 2, quad);
    const Image got = ReadSurface(device, surface);
    // Pixel 31's centre is at 31.5 / 64 across the quad.
    const float t = 31.5f / 64.0f;
    // With t = 0.4922 this is 0.1230 / (0.5078 + 0.1230), about 0.195. Interpolation that ignored
    // rhw would give 0.492, far outside the tolerance.
    const float want = (t * 0.25f) / ((1 - t) * 1.0f + t * 0.25f);
    EXPECT_NEAR(got.at(31, 0)[0], want, 1e-3f);
    surface->Release();
}

TEST_P(DrawFeatures, MultipleRenderTargets) {
    D3DCAPS9 caps{};
    device->GetDeviceCaps(&caps);
    // Tested before anything is created, so the skip leaves no surface reference behind.
    if (caps.NumSimultaneousRTs < 2)
        GTEST_SKIP() << "one render target only";
    IDirect3DTexture9* t0 = nullptr;
    IDirect3DTexture9* t1 = nullptr;
    // The two targets have equal sizes but different formats, so writing both outputs in one
    // format would show up.
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT,
                                    &t0, nullptr),
              D3D_OK);
    ASSERT_EQ(
        device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &t1, nullptr),
        D3D_OK);
    Keep(t0);
    Keep(t1);
    IDirect3DSurface9* s0 = nullptr;
    IDirect3DSurface9* s1 = nullptr;
    t0->GetSurfaceLevel(0, &s0);
    t1->GetSurfaceLevel(0, &s1);
    device->SetRenderTarget(0, s0);
    device->SetRenderTarget(1, s1);
    device->SetDepthStencilSurface(nullptr);
    device->SetPixelShader(
        Ps("ps_3_0\ndef c0, 0.5, 1.5, -2, 1\ndef c1, 7, 0, 0, 1\nmov oC0, c0\nmov oC1, c1\n"));
    TexturedQuad(-0.5f, -0.5f, 31.5f, 31.5f, 0, 0, 1, 1);
    // Values below 0 and above 1 show that nothing is clamped. All four are exactly representable
    // as half floats, so the comparison needs no tolerance.
    EXPECT_TRUE(CompareImages(ReadSurface(device, s0), Image(32, 32, {0.5f, 1.5f, -2, 1}),
                              ImagePolicy::Within(0.0f), "mrt0"));
    // R32F stores red only. The other three expected values are the same as the shader's remaining
    // outputs, 0, 0 and 1.
    EXPECT_TRUE(CompareImages(ReadSurface(device, s1), Image(32, 32, {7, 0, 0, 1}), ImagePolicy::Within(0.0f),
                              "mrt1"));
    // Slot 1 is cleared before its surface is released.
    device->SetRenderTarget(1, nullptr);
    s0->Release();
    s1->Release();
}

TEST_P(DrawFeatures, StretchRectAndColorFill) {
    IDirect3DSurface9* back = nullptr;
    device->GetRenderTarget(0, &back);
    IDirect3DSurface9* source = nullptr;
    ASSERT_EQ(
        device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &source, nullptr),
        D3D_OK);
    // Two halves of two columns each; right and bottom are exclusive, so together the fills cover
    // the 4 by 4 surface without overlap.
    const RECT left{0, 0, 2, 4};
    const RECT right{2, 0, 4, 4};
    ASSERT_EQ(device->ColorFill(source, &left, D3DCOLOR_XRGB(255, 0, 0)), D3D_OK);
    ASSERT_EQ(device->ColorFill(source, &right, D3DCOLOR_XRGB(0, 0, 255)), D3D_OK);
    const RECT dest{100, 100, 140, 120};
    ASSERT_EQ(device->StretchRect(source, nullptr, back, &dest, D3DTEXF_POINT), D3D_OK);
    Image want(512, 512, {0, 0, 0, 0});
    // The copy enlarges 4 by 4 to 40 by 20, ten times across and five times down. The colour
    // boundary at source column 2 lands at 100 + 2 * 10 = 120, and point filtering keeps it sharp.
    for (int y = 100; y < 120; ++y)
        for (int x = 100; x < 140; ++x)
            want.at(x, y) = x < 120 ? Rgba{1, 0, 0, 1} : Rgba{0, 0, 1, 1};
    EXPECT_TRUE(CompareImages(ReadBackBuffer(device), want, ImagePolicy::Within(0.0f), "stretch_rect"));
    // Reaches one texel past the 4 by 4 surface. Both calls must refuse such a rectangle instead
    // of clipping it.
    const RECT outside{0, 0, 5, 5};
    EXPECT_EQ(device->ColorFill(source, &outside, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->StretchRect(source, &outside, back, nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    source->Release();
    back->Release();
}

TEST_P(DrawFeatures, TexturesFilledByLockUpdateAndFormatsSampleAsDocumented) {
    // Only the operations are set; their first argument is already the texture by default, so the
    // quad shows the sampled value, alpha included.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    struct FormatCase {
        D3DFORMAT format;
        D3DPOOL pool;
        std::vector<std::uint8_t> texel; // one texel as stored
        Rgba sampled;
    };
    // Split below into its low byte and then its high byte, the order in which the texel lies in
    // memory.
    const std::uint16_t h = d3d9::FloatToHalf(0.75f);
    // Bytes stand in memory order, blue first: 40 80 FF 20 is blue 64, green 128, red 255, alpha
    // 32. Formats that lack channels fill them in differently: X8 ignores its stored 0 and gives
    // alpha 1, L8 repeats its value in red, green and blue, A8 gives black, and R16F gives 1 for
    // the rest.
    const FormatCase cases[] = {
        {D3DFMT_A8R8G8B8,
         D3DPOOL_DEFAULT,
         {0x40, 0x80, 0xFF, 0x20},
         {1.0f, 128 / 255.0f, 64 / 255.0f, 32 / 255.0f}},
        {D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, {0x40, 0x80, 0xFF, 0x00}, {1.0f, 128 / 255.0f, 64 / 255.0f, 1.0f}},
        {D3DFMT_L8, D3DPOOL_MANAGED, {0x80}, {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f}},
        {D3DFMT_A8, D3DPOOL_MANAGED, {0x80}, {0.0f, 0.0f, 0.0f, 128 / 255.0f}},
        {D3DFMT_R16F,
         D3DPOOL_DEFAULT,
         {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8)},
         {0.75f, 1.0f, 1.0f, 1.0f}},
    };
    int column = 0;
    for (const FormatCase& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, c.format, c.pool, &texture, nullptr), D3D_OK)
            << d3d9::FormatName(c.format);
        Keep(texture);
        D3DLOCKED_RECT locked{};
        // The lock must work for the default-pool rows as well as the managed ones.
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK) << d3d9::LastErrorText(device);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * c.texel.size(),
                            c.texel.data(), c.texel.size());
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        device->SetTexture(0, texture);
        // Two texels on two pixels, so each pixel samples one texel centre.
        TexturedQuad(column - 0.5f, -0.5f, column + 1.5f, 1.5f, 0, 0, 1, 1);
        const Rgba got = ReadBackBuffer(device).at(column, 0);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], c.sampled[k], 0.6f / 255) << d3d9::FormatName(c.format) << " channel " << k;
        // A step of 4 for quads 2 pixels wide keeps the formats apart, so a draw that failed would
        // show the background and not the previous format's colour.
        column += 4;
    }

    // UpdateTexture copies every level from system memory.
    IDirect3DTexture9* staging = nullptr;
    IDirect3DTexture9* gpu = nullptr;
    // A level count of 0 gives the full chain for a size of 4: levels of 4, 2 and 1, the three
    // that the loop below fills. Both textures need the same chain for UpdateTexture.
    ASSERT_EQ(device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr),
              D3D_OK);
    ASSERT_EQ(device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &gpu, nullptr), D3D_OK);
    Keep(staging);
    Keep(gpu);
    EXPECT_EQ(device->SetTexture(0, staging), D3DERR_INVALIDCALL) << "system memory cannot be sampled";
    for (UINT level = 0; level < 3; ++level) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(staging->LockRect(level, &locked, nullptr, 0), D3D_OK);
        const UINT side = 4 >> level;
        for (UINT y = 0; y < side; ++y)
            for (UINT x = 0; x < side; ++x)
                d3d9::EncodeTexel(D3DFMT_A8R8G8B8, {0, level / 2.0f, 1, 1},
                                  static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + 4 * x);
        staging->UnlockRect(level);
    }
    ASSERT_EQ(device->UpdateTexture(staging, gpu), D3D_OK) << d3d9::LastErrorText(device);
    device->SetTexture(0, gpu);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    TexturedQuad(99.5f, -0.5f, 100.5f, 0.5f, 0, 0, 1, 1); // 4:1 reads level 2
    // Full green appears only if the smallest level was copied as well; a copy of level 0 alone
    // would not give it.
    EXPECT_NEAR(ReadBackBuffer(device).at(100, 0)[1], 1.0f, 0.5f / 255);
}

// A texture samples as zeros wherever nothing was written yet: a level written
// in part, a level never written beside one written whole, a texture never
// written at all. (The HAL zeroes such levels only when they are first used.)
TEST_P(DrawFeatures, TextureTexelsNotYetWrittenSampleAsZeros) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // Uses EXPECT because a lambda that returns a value can't contain ASSERT, which returns
    // nothing. On failure the result is null, and the caller checks for that.
    auto make = [&](D3DPOOL pool) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, pool, &texture, nullptr), D3D_OK);
        return Keep(texture);
    };
    // Writes either the whole level or only `rect`. After a partial lock pBits points at the
    // rectangle's first texel, so x and y count from 0 in both cases. A failing ASSERT leaves just
    // this lambda, not the test.
    auto fillRed = [&](IDirect3DTexture9* texture, UINT level, const RECT* rect) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(level, &locked, rect, 0), D3D_OK) << d3d9::LastErrorText(device);
        const LONG w = rect ? rect->right - rect->left : LONG(4 >> level);
        const LONG h = rect ? rect->bottom - rect->top : LONG(4 >> level);
        for (LONG y = 0; y < h; ++y)
            for (LONG x = 0; x < w; ++x)
                d3d9::EncodeTexel(D3DFMT_A8R8G8B8, {1, 0, 0, 1},
                                  static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + 4 * x);
        ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
    };
    // Drops alpha, which is left out of these checks, and gives a type that EXPECT_EQ can compare
    // exactly.
    auto rgb = [](const Rgba& c) { return std::array<float, 3>{c[0], c[1], c[2]}; };
    const std::array<float, 3> red{1, 0, 0}, zero{0, 0, 0};

    // Textures written whole and released first leave memory that is not zero
    // for an allocator to hand out again (llvmpipe zeroes new textures itself;
    // other drivers need not).
    for (int i = 0; i < 8; ++i) {
        IDirect3DTexture9* used = nullptr;
        ASSERT_EQ(device->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &used, nullptr),
                  D3D_OK);
        fillRed(used, 0, nullptr);
        fillRed(used, 1, nullptr);
        // Draws with the texture before it is released, so that a device which puts off the upload
        // until first use still creates and fills the memory.
        device->SetTexture(0, used);
        TexturedQuad(-0.5f, -0.5f, 7.5f, 7.5f, 0, 0, 1, 1);
        device->SetTexture(0, nullptr);
        // Released here and not through Keep, because the memory must be free before the textures
        // under test are created.
        used->Release();
    }
    // White background: a sample of zero must then come from a quad that drew black, not from a
    // quad that was never drawn.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 255, 255), 1.0f, 0), D3D_OK);

    for (const D3DPOOL pool : {D3DPOOL_MANAGED, D3DPOOL_DEFAULT}) {
        SCOPED_TRACE(pool == D3DPOOL_MANAGED ? "managed" : "default pool");
        // Each pool draws on its own rows, starting at 0 or 16, so the second pass can't pass on
        // pixels left by the first.
        const float top = pool == D3DPOOL_MANAGED ? 0.0f : 16.0f;
        IDirect3DTexture9* partly = make(pool);
        const RECT corner{0, 0, 2, 2};
        fillRed(partly, 0, &corner);
        IDirect3DTexture9* topOnly = make(pool);
        fillRed(topOnly, 0, nullptr);
        IDirect3DTexture9* untouched = make(pool);
        ASSERT_TRUE(partly && topOnly && untouched);

        device->SetTexture(0, partly); // level 0, 4 x 4 texels on 8 x 8 pixels
        TexturedQuad(-0.5f, top - 0.5f, 7.5f, top + 7.5f, 0, 0, 1, 1);
        // 4 texels on 2 pixels is a ratio of 2, which selects level 1. That level was never
        // written although level 0 was, so the two need separate tracking.
        device->SetTexture(0, topOnly); // level 1, 4:2 minification
        TexturedQuad(19.5f, top - 0.5f, 21.5f, top + 1.5f, 0, 0, 1, 1);
        device->SetTexture(0, untouched);
        TexturedQuad(29.5f, top - 0.5f, 37.5f, top + 7.5f, 0, 0, 1, 1);
        // Drawn after the level 1 quad on purpose: zeroing the missing level must not wipe the
        // level that was already written.
        device->SetTexture(0, topOnly); // its level 0 again, magnified
        TexturedQuad(39.5f, top - 0.5f, 47.5f, top + 7.5f, 0, 0, 1, 1);
        const Image got = ReadBackBuffer(device);
        const int y = static_cast<int>(top);
        // Each texel covers 2 by 2 pixels, so pixel 1 shows texel 0, inside the red corner, and
        // pixel 6 shows texel 3, outside it.
        EXPECT_EQ(rgb(got.at(1, y + 1)), red) << "written corner";
        EXPECT_EQ(rgb(got.at(6, y + 6)), zero) << "unwritten part of level 0";
        EXPECT_EQ(rgb(got.at(20, y)), zero) << "level 1 beside a level 0 written whole";
        EXPECT_EQ(rgb(got.at(33, y + 3)), zero) << "a texture never written";
        EXPECT_EQ(rgb(got.at(46, y + 6)), red) << "level 0 written whole, after level 1 was zeroed";
    }
}

// Covers the DrawFeatures tests only; the suites with case tables are instantiated beside their
// tables.
INSTANTIATE_TEST_SUITE_P(Devices, DrawFeatures, DeviceTypes(), DeviceTypeParamName);

} // namespace
} // namespace d3d9test
