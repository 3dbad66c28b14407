// The shader draw path end to end: pixel shaders alone over pre-transformed
// vertices, vertex + pixel shader pairs with their constants, vertex inputs
// matched by usage, float and 8-bit targets, and a table of instructions
// drawn over a 4 x 1 float target checked against the scalar reference.
#include "device_fixture.h"

#include "platform/d3d9/shader/bytecode.h"

#include <cmath>

namespace d3d9test {
namespace {

using d3d9::shader::Vec4;

// Owns the shaders and surfaces its helpers create, so a test can use what Ps, Vs and BindTarget
// return without releasing it. Helpers record a failure with EXPECT and hand back null or empty
// instead of stopping the test.
class ShaderDrawBase : public DeviceFixture {
  protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        // The base fixture may leave no device; the rest of SetUp would then dereference null.
        if (!device)
            return;
        // Colour 0 clears alpha too, so pixels that no draw touches read back as (0, 0, 0, 0).
        // Depth 1.0 is the far end, which lets the first depth-tested quad pass.
        ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
        // Depth stays off so that quads sharing a z value are never rejected; the texkill test
        // turns it on for itself.
        ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    }
    // The order matters: unbind the shaders, drop the fixture's own references, and only then let
    // the base fixture take the device down, so that no object made here still holds it.
    void TearDown() override {
        if (device) {
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
        }
        for (IUnknown* s : made_)
            s->Release();
        DeviceFixture::TearDown();
    }

    // Assembles the text and encodes it to the DWORD stream that the device's create calls take. A
    // text that does not assemble fails the test with the assembler's message and yields an empty
    // vector, which Ps and Vs turn into a null shader.
    std::vector<DWORD> Tokens(const std::string& text) {
        std::string error;
        auto program = d3d9::shader::Assemble(text, &error);
        EXPECT_TRUE(program) << error << "\n" << text;
        return program ? d3d9::shader::Encode(*program) : std::vector<DWORD>{};
    }
    // Returns a shader whose reference belongs to made_, or null after a recorded failure. Setting
    // a null pixel shader is a legal call, so the ASSERT around SetPixelShader does not catch that
    // case; the EXPECT in here does.
    IDirect3DPixelShader9* Ps(const std::string& text) {
        const std::vector<DWORD> tokens = Tokens(text);
        IDirect3DPixelShader9* shader = nullptr;
        if (tokens.empty())
            return nullptr;
        EXPECT_EQ(device->CreatePixelShader(tokens.data(), &shader), D3D_OK) << d3d9::LastErrorText(device);
        // TearDown releases entries without a null check, so only real objects are stored.
        if (shader)
            made_.push_back(shader);
        return shader;
    }
    IDirect3DVertexShader9* Vs(const std::string& text) {
        const std::vector<DWORD> tokens = Tokens(text);
        IDirect3DVertexShader9* shader = nullptr;
        if (tokens.empty())
            return nullptr;
        EXPECT_EQ(device->CreateVertexShader(tokens.data(), &shader), D3D_OK) << d3d9::LastErrorText(device);
        if (shader)
            made_.push_back(shader);
        return shader;
    }

    // Draws from user memory in a scene of its own, with sizeof(Vertex) as the stride, so the FVF
    // must describe the struct without gaps. The default argument is instantiated only when used:
    // a struct without kFvf works as long as the caller passes the FVF. A failing ASSERT leaves
    // only this helper, not the calling test.
    template <class Vertex>
    void Draw(D3DPRIMITIVETYPE type, UINT count, const Vertex* vertices, DWORD fvf = Vertex::kFvf) {
        ASSERT_EQ(device->SetFVF(fvf), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        // EXPECT rather than ASSERT, so that a refused draw still reaches EndScene and the scene
        // is not left open.
        EXPECT_EQ(device->DrawPrimitiveUP(type, count, vertices, sizeof(Vertex)), D3D_OK)
            << d3d9::LastErrorText(device);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    // A render-target texture of the given size and format, bound at slot 0.
    IDirect3DSurface9* BindTarget(UINT width, UINT height, D3DFORMAT format) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                        &texture, nullptr),
                  D3D_OK);
        IDirect3DSurface9* surface = nullptr;
        // The level's surface takes its own reference, which keeps the texture's storage alive
        // after the texture pointer is released on the next line.
        texture->GetSurfaceLevel(0, &surface);
        texture->Release();
        // Setting target 0 also resets the viewport to the whole surface. SetUp's clear went to
        // the earlier target, so a test has to draw every pixel of this one that it reads.
        EXPECT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
        // With no depth surface bound, the draw does not depend on a depth buffer that fits the
        // new target.
        EXPECT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
        made_.push_back(surface);
        return surface;
    }

    // A shifted quad covering a width x height target, with texture coordinates 0..1.
    static std::array<TexturedVertex, 4> ScreenQuad(float width, float height) {
        // Direct3D 9 puts pixel centres at whole coordinates, so edges at -0.5 and width - 0.5 run
        // between centres. With width 16 the quad spans -0.5 to 15.5 and covers columns 0 to 15;
        // at column x the interpolated u is (x + 0.5) / 16, the centre of texel x in a texture 16
        // wide.
        return {{{-0.5f, -0.5f, 0, 1, 0, 0},
                 {width - 0.5f, -0.5f, 0, 1, 1, 0},
                 {width - 0.5f, height - 0.5f, 0, 1, 1, 1},
                 {-0.5f, height - 0.5f, 0, 1, 0, 1}}};
    }

    // One owned reference per entry, released in TearDown.
    std::vector<IUnknown*> made_;
};

class ShaderDraw : public OnEachDeviceType<ShaderDrawBase> {};

struct TargetCase {
    D3DFORMAT format;
    // What ReadSurface should give for the format. Channels the format lacks read as 0 and a
    // missing alpha as 1, as in the R32F case.
    Rgba expected;
};

class OutOfRangeValues : public CasesOnEachDeviceType<ShaderDrawBase, TargetCase> {};

TEST_P(OutOfRangeValues, FloatTargetsKeepThemEightBitTargetsClamp) {
    IDirect3DSurface9* target = BindTarget(16, 8, Param().format);
    // The colour comes from a def inside the shader, so no device constant is involved. All four
    // numbers are exact in half floats, so the 16-bit float target can be held to the same values
    // as the 32-bit one.
    ASSERT_EQ(device->SetPixelShader(Ps("ps_2_0\ndef c0, 2.5, -1.5, 0.25, 100\nmov oC0, c0\n")), D3D_OK);
    const auto quad = ScreenQuad(16, 8);
    Draw(D3DPT_TRIANGLEFAN, 2, quad.data());
    // For A8R8G8B8, 2.5 and 100 clamp to 1, -1.5 clamps to 0, and 0.25 * 255 = 63.75 rounds to 64.
    // The tolerance is far below one 8-bit step, so a stored 63 would fail.
    EXPECT_TRUE(CompareImages(ReadSurface(device, target), Image(16, 8, Param().expected),
                              ImagePolicy::Within(1e-6f),
                              std::string("range_") + d3d9::FormatName(Param().format)));
}

INSTANTIATE_TEST_SUITE_P(
    Devices, OutOfRangeValues,
    CasesOnDeviceTypes(::testing::Values(TargetCase{D3DFMT_A16B16G16R16F, {2.5f, -1.5f, 0.25f, 100.0f}},
                                         TargetCase{D3DFMT_A32B32G32R32F, {2.5f, -1.5f, 0.25f, 100.0f}},
                                         TargetCase{D3DFMT_R32F, {2.5f, 0.0f, 0.0f, 1.0f}},
                                         TargetCase{D3DFMT_A8R8G8B8, {1.0f, 0.0f, 64 / 255.0f, 1.0f}})),
    CaseAndTypeName<TargetCase>([](const TargetCase& c) { return d3d9::FormatName(c.format); }));

TEST_P(ShaderDraw, PixelShaderAloneSamplesTexelForPixel) {
    Image pattern(512, 512);
    // Every value is a whole number of 255ths, so it survives an 8-bit surface unchanged. Blue
    // alternates between 0 and 1 from texel to texel, which makes blending between neighbours or a
    // shift by one texel plain to see.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            pattern.at(x, y) = {(x & 0xFF) / 255.0f, (y & 0xFF) / 255.0f, ((x ^ y) & 1) * 1.0f, 1};
    IDirect3DTexture9* texture = MakeTexture(pattern);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(
        device->SetPixelShader(Ps("ps_2_0\ndcl_texcoord0 v0.xy\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n")),
        D3D_OK);
    // At pixel x the quad gives u = (x + 0.5) / 512, exactly texel x's centre, which is why the
    // comparison can ask for zero difference.
    const auto quad = ScreenQuad(512, 512);
    Draw(D3DPT_TRIANGLEFAN, 2, quad.data());
    EXPECT_TRUE(
        CompareImages(ReadBackBuffer(device), pattern, ImagePolicy::Within(0.0f), "ps_texel_for_pixel"));
    // Unbinds the texture before the test gives up its own reference.
    device->SetTexture(0, nullptr);
    texture->Release();
}

TEST_P(ShaderDraw, PixelShaderReadsDeviceConstantsAndColours) {
    ASSERT_EQ(device->SetPixelShader(Ps("ps_2_0\ndcl_color0 v0\nmul oC0, v0, c3\n")), D3D_OK);
    const float c3[4] = {0.5f, 1.0f, 0.25f, 1.0f};
    // Register 3 onwards, one vector: a nonzero start register shows that the offset is honoured.
    ASSERT_EQ(device->SetPixelShaderConstantF(3, c3, 1), D3D_OK);
    const D3DCOLOR white = D3DCOLOR_XRGB(255, 255, 255);
    const ColoredVertex quad[4] = {{-0.5f, -0.5f, 0, 1, white},
                                   {99.5f, -0.5f, 0, 1, white},
                                   {99.5f, 99.5f, 0, 1, white},
                                   {-0.5f, 99.5f, 0, 1, white}};
    Draw(D3DPT_TRIANGLEFAN, 2, quad);
    const Image got = ReadBackBuffer(device);
    // 0.5 is 127.5 in 8 bits and may be stored as 127 or 128, hence a tolerance of one step.
    EXPECT_NEAR(got.at(50, 50)[0], 0.5f, 1.0f / 255);
    EXPECT_NEAR(got.at(50, 50)[1], 1.0f, 1.0f / 255);
    EXPECT_NEAR(got.at(50, 50)[2], 0.25f, 1.0f / 255);
    // Column 150 lies outside the quad, which covers 0 to 99, so it still holds the cleared
    // colour.
    EXPECT_EQ(got.at(150, 50)[0], 0.0f);
}

// Clip-space quads drawn by a vertex shader that reads (x, y) from c4/c5 offsets.
constexpr const char* kPassThroughVs = "vs_2_0\n"
                                       "dcl_position v0\n"
                                       "dcl_texcoord0 v1\n"
                                       "dcl_position o0\n"
                                       "dcl_texcoord0 o1.xy\n"
                                       "dp4 o0.x, v0, c0\n"
                                       "dp4 o0.y, v0, c1\n"
                                       "dp4 o0.z, v0, c2\n"
                                       "dp4 o0.w, v0, c3\n"
                                       "mov o1.xy, v1\n";

// The position has no w; vertex fetch supplies 1, so the dp4 rows of the pass-through shader see a
// full (x, y, z, 1).
struct ClipVertex {
    float x, y, z;
    float u, v;
    static constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_TEX1;
};

TEST_P(ShaderDraw, VertexAndPixelShaderPairMapsTexelForPixel) {
    Image pattern(512, 512);
    // Steps of 7 and 3 wrap at 256: column 37 gives 259 & 255 = 3. Neighbours always differ, and
    // each value stays a whole number of 255ths.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            pattern.at(x, y) = {((x * 7) & 0xFF) / 255.0f, ((y * 3) & 0xFF) / 255.0f, 0, 1};
    IDirect3DTexture9* texture = MakeTexture(pattern);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device->SetVertexShader(Vs(kPassThroughVs)), D3D_OK);
    ASSERT_EQ(
        device->SetPixelShader(Ps("ps_2_0\ndcl_texcoord0 v0.xy\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n")),
        D3D_OK);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Loads c0 to c3 with one row each; every dp4 in the vertex shader takes one row, so the
    // identity passes the position through.
    ASSERT_EQ(device->SetVertexShaderConstantF(0, identity, 4), D3D_OK);
    // Clip -1 lies on pixel 0's centre: texel for pixel needs the quad moved half a pixel left and up.
    const float dx = 1.0f / 512, dy = 1.0f / 512;
    // Clip space is 2 wide over 512 pixels, so 1/512 is half a pixel. Left is minus dx but up is
    // plus dy, because clip y points up while rows count down.
    const ClipVertex quad[4] = {{-1 - dx, 1 + dy, 0.5f, 0, 0},
                                {1 - dx, 1 + dy, 0.5f, 1, 0},
                                {1 - dx, -1 + dy, 0.5f, 1, 1},
                                {-1 - dx, -1 + dy, 0.5f, 0, 1}};
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW), D3D_OK); // the quad is clockwise on screen
    Draw(D3DPT_TRIANGLEFAN, 2, quad);
    EXPECT_TRUE(
        CompareImages(ReadBackBuffer(device), pattern, ImagePolicy::Within(0.0f), "vs_texel_for_pixel"));
    device->SetTexture(0, nullptr);
    texture->Release();
}

TEST_P(ShaderDraw, UnshiftedClipQuadCoversEveryPixelOnce) {
    ASSERT_EQ(device->SetVertexShader(Vs(kPassThroughVs)), D3D_OK);
    ASSERT_EQ(device->SetPixelShader(Ps("ps_2_0\ndef c0, 0.25, 0.25, 0.25, 0.25\nmov oC0, c0\n")), D3D_OK);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_EQ(device->SetVertexShaderConstantF(0, identity, 4), D3D_OK);
    // Source and destination are added at full weight, so coverage can be counted: a pixel drawn
    // once holds 64, while one drawn by both triangles along their shared diagonal would hold
    // about 128, and a gap would hold 0.
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE), D3D_OK);
    // The top-left quarter: clip x -1..0, y 1..0 covers pixel centres 0..255 (the edges at 0 and 256
    // run through pixel centres: the top-left rule takes the left and top ones).
    const ClipVertex quad[4] = {{-1, 1, 0, 0, 0}, {0, 1, 0, 1, 0}, {0, 0, 0, 1, 1}, {-1, 0, 0, 0, 1}};
    Draw(D3DPT_TRIANGLEFAN, 2, quad);
    // Everything outside the quarter must keep the cleared zeros, which also catches an extra
    // column or row at 256.
    Image want(512, 512, {0, 0, 0, 0});
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            want.at(x, y) = FromColor(D3DCOLOR_ARGB(64, 64, 64, 64));
    // 0.25 * 255 = 63.75 is stored as 64. Half a step of tolerance accepts only that value.
    EXPECT_TRUE(
        CompareImages(ReadBackBuffer(device), want, ImagePolicy::Within(0.5f / 255), "vs_unshifted_quarter"));
}

TEST_P(ShaderDraw, VertexInputsMatchByUsageNotByRegister) {
    // Inputs declared in another order than the vertex format's elements; colours travel as texcoord3.
    ASSERT_EQ(device->SetVertexShader(Vs("vs_3_0\n"
                                         "dcl_color0 v0\n"
                                         "dcl_texcoord0 v1\n"
                                         "dcl_position v2\n"
                                         "dcl_position o0\n"
                                         "dcl_texcoord3 o5\n"
                                         "dcl_color1 o2\n"
                                         "mov o0, v2\n"
                                         "mov o5, v0\n"
                                         "mov o2, v1.yxzw\n")),
              D3D_OK);
    // The pixel shader's registers run opposite to the vertex shader's outputs: v1 takes texcoord3
    // from o5 and v0 takes color1 from o2. Linking by register number would feed it the wrong
    // values.
    ASSERT_EQ(device->SetPixelShader(Ps("ps_3_0\ndcl_texcoord3 v1\ndcl_color1 v0\nmad oC0, v1, c0.x, v0\n")),
              D3D_OK);
    // Only c0.x is read; as 1 it makes the mad a plain sum of the two inputs.
    const float c0[4] = {1, 0, 0, 0};
    ASSERT_EQ(device->SetPixelShaderConstantF(0, c0, 1), D3D_OK);
    // The members follow the order the FVF prescribes: position, diffuse, texture coordinates. The
    // struct has no kFvf, so the draw below names the format itself.
    struct Vertex {
        float x, y, z;
        D3DCOLOR color;
        float u, v;
    };
    const D3DCOLOR c = D3DCOLOR_ARGB(255, 128, 0, 64);
    const Vertex quad[4] = {{-1, 1, 0, c, 0.0f, 0.25f},
                            {1, 1, 0, c, 0.0f, 0.25f},
                            {1, -1, 0, c, 0.0f, 0.25f},
                            {-1, -1, 0, c, 0.0f, 0.25f}};
    Draw(D3DPT_TRIANGLEFAN, 2, quad, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // colour (128/255, 0, 64/255, 1) plus texcoord.yx (0.25, 0, 0, 1) saturates alpha at 1.
    const Image got = ReadBackBuffer(device);
    // Red adds both inputs: 128/255 from the vertex colour plus 0.25 from the swizzled v
    // coordinate, about 0.752. Losing either input changes it.
    EXPECT_NEAR(got.at(200, 200)[0], 128 / 255.0f + 0.25f, 1.0f / 255);
    EXPECT_NEAR(got.at(200, 200)[1], 0.0f, 1.0f / 255);
    EXPECT_NEAR(got.at(200, 200)[2], 64 / 255.0f, 1.0f / 255);
    EXPECT_NEAR(got.at(200, 200)[3], 1.0f, 1.0f / 255);
}

TEST_P(ShaderDraw, FixedFunctionVertexStageFeedsAPixelShader) {
    // Untransformed vertices through WORLD * VIEW * PROJECTION, no vertex shader, a pixel shader reading
    // texcoord0.
    D3DMATRIX scale{};
    // The world scale takes x from -1..1 to -0.5..0.5 and the view translation then moves it to
    // 0..1. Applied the other way round, x would end at -0.25..0.75, so the edge checks also prove
    // the order.
    scale._11 = 0.5f;
    scale._22 = 0.5f;
    scale._33 = 1.0f;
    scale._44 = 1.0f;
    D3DMATRIX move = d3d9test::Identity();
    move._41 = 0.5f; // row vectors: translation in the last row
    ASSERT_EQ(device->SetTransform(D3DTS_WORLD, &scale), D3D_OK);
    ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &move), D3D_OK);
    // Shows the texture coordinate as colour; every vertex has u = 1, so red is 1 wherever the
    // quad lands.
    ASSERT_EQ(device->SetPixelShader(Ps("ps_2_0\ndcl_texcoord0 v0\nmov oC0, v0\n")), D3D_OK);
    const ClipVertex quad[4] = {{-1, 1, 0, 1, 0}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 0}, {-1, -1, 0, 1, 0}};
    Draw(D3DPT_TRIANGLEFAN, 2, quad);
    // The quad now spans clip x 0..1, y -0.5..0.5: pixels x 256..511, y 128..383.
    const Image got = ReadBackBuffer(device);
    EXPECT_EQ(got.at(300, 200)[0], 1.0f);
    EXPECT_EQ(got.at(200, 200)[0], 0.0f);
    EXPECT_EQ(got.at(300, 100)[0], 0.0f);
    // Both sides of each edge are probed: the left and top edges run through the centres of column
    // 256 and row 128, which the top-left rule includes, while row 384 on the bottom edge is left
    // out.
    EXPECT_EQ(got.at(256, 128)[0], 1.0f);
    EXPECT_EQ(got.at(255, 128)[0], 0.0f);
    EXPECT_EQ(got.at(256, 127)[0], 0.0f);
    EXPECT_EQ(got.at(511, 383)[0], 1.0f);
    EXPECT_EQ(got.at(300, 384)[0], 0.0f);
}

TEST_P(ShaderDraw, AlphaTestAppliesToPixelShaders) {
    ASSERT_EQ(device->SetPixelShader(Ps("ps_2_0\ndcl_color0 v0\nmov oC0, v0\n")), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE), D3D_OK);
    // A pixel passes when its alpha is strictly below the reference, so 0x3F is kept and 0x40,
    // equal to the reference, is dropped.
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHAREF, 0x40), D3D_OK);
    const D3DCOLOR kept = D3DCOLOR_ARGB(0x3F, 255, 0, 0), dropped = D3DCOLOR_ARGB(0x40, 0, 255, 0);
    const ColoredVertex a[4] = {{-0.5f, -0.5f, 0, 1, kept},
                                {9.5f, -0.5f, 0, 1, kept},
                                {9.5f, 9.5f, 0, 1, kept},
                                {-0.5f, 9.5f, 0, 1, kept}};
    // Starts where the first quad ends: a covers columns 0 to 9, b columns 10 to 19, so each probe
    // sees one quad only.
    const ColoredVertex b[4] = {{9.5f, -0.5f, 0, 1, dropped},
                                {19.5f, -0.5f, 0, 1, dropped},
                                {19.5f, 9.5f, 0, 1, dropped},
                                {9.5f, 9.5f, 0, 1, dropped}};
    Draw(D3DPT_TRIANGLEFAN, 2, a);
    Draw(D3DPT_TRIANGLEFAN, 2, b);
    const Image got = ReadBackBuffer(device);
    EXPECT_EQ(got.at(5, 5)[0], 1.0f);
    // Only the dropped quad has green here; 0 means that none of it was written.
    EXPECT_EQ(got.at(15, 5)[1], 0.0f);
    // Off again: the same shader draws everything.
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE), D3D_OK);
    Draw(D3DPT_TRIANGLEFAN, 2, b);
    EXPECT_EQ(ReadBackBuffer(device).at(15, 5)[1], 1.0f);
}

// texkill drops the pixels where u < 0.5 (r0.x = u - 0.5): neither their
// colour nor their depth is written, so a second quad behind the first shows
// exactly where the first was killed.
TEST_P(ShaderDraw, TexkillDropsColourAndDepthOfItsPixels) {
    // Undoes SetUp's choice for this test, which needs depth both tested and written; the buffer
    // still holds the cleared 1.0.
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL), D3D_OK);
    auto quad = [](float z) {
        return std::array<TexturedVertex, 4>{{{-0.5f, -0.5f, z, 1, 0, 0},
                                              {15.5f, -0.5f, z, 1, 1, 0},
                                              {15.5f, 7.5f, z, 1, 1, 1},
                                              {-0.5f, 7.5f, z, 1, 0, 1}}};
    };
    // Adding c0 = (-0.5, 0, 0, 1) to u gives r0 = (u - 0.5, u, u). texkill drops a pixel when any
    // of x, y or z is negative, and u is positive here, so only x decides. Survivors turn white
    // through c0.w.
    ASSERT_EQ(device->SetPixelShader(Ps("ps_2_0\ndcl_texcoord0 v0.xy\ndef c0, -0.5, 0, 0, 1\n"
                                        "add r0.xyz, v0.x, c0\ntexkill r0\nmov oC0, c0.w\n")),
              D3D_OK);
    const auto front = quad(0.25f), back = quad(0.5f);
    Draw(D3DPT_TRIANGLEFAN, 2, front.data());
    // The second quad is blue and farther away, at z 0.5. It passes against the cleared 1.0 where
    // the first was killed and fails against 0.25 elsewhere.
    ASSERT_EQ(device->SetPixelShader(Ps("ps_2_0\ndef c0, 0, 0, 1, 1\nmov oC0, c0\n")), D3D_OK);
    Draw(D3DPT_TRIANGLEFAN, 2, back.data());
    const Image got = ReadBackBuffer(device);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // Column 7 has u = 7.5 / 16 = 0.469 and is killed; column 8 has 0.531 and stays.
            const bool killed = (x + 0.5f) / 16 < 0.5f;
            EXPECT_EQ(got.at(x, y)[0], killed ? 0.0f : 1.0f) << x << "," << y;
            // Blue is 1 in both the white and the blue quad, so a 0 would mean that neither quad
            // reached the pixel. Red alone tells them apart.
            EXPECT_EQ(got.at(x, y)[2], 1.0f) << x << "," << y;
        }
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
}

TEST_P(ShaderDraw, BadShadersAreRefused) {
    IDirect3DPixelShader9* ps = nullptr;
    // Serves twice: as a stream of the wrong shader type here, and as the expected bytes for
    // GetFunction at the end, where the same text is assembled again.
    const std::vector<DWORD> vs = Tokens("vs_2_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n");
    EXPECT_EQ(device->CreatePixelShader(vs.data(), &ps), D3DERR_INVALIDCALL); // a vertex shader
    EXPECT_EQ(device->CreatePixelShader(nullptr, &ps), D3DERR_INVALIDCALL);
    std::vector<DWORD> bad = Tokens("ps_2_0\nmov oC0, c0\n");
    bad[1] = (bad[1] & 0x00FF0000u) | 0xFFF0u; // an unknown opcode with the right length
    EXPECT_EQ(device->CreatePixelShader(bad.data(), &ps), D3DERR_INVALIDCALL);
    EXPECT_STRNE(d3d9::LastErrorText(device), "");
    // None of the refused calls may have stored a shader in the output pointer.
    EXPECT_EQ(ps, nullptr);
    // GetFunction returns the stream as given.
    IDirect3DVertexShader9* shader = Vs("vs_2_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n");
    ASSERT_NE(shader, nullptr);
    UINT size = 0;
    // A null buffer asks only for the size. It counts bytes, whereas the token vectors count
    // DWORDs.
    ASSERT_EQ(shader->GetFunction(nullptr, &size), D3D_OK);
    EXPECT_EQ(size, vs.size() * sizeof(DWORD));
    std::vector<DWORD> back(vs.size());
    ASSERT_EQ(shader->GetFunction(back.data(), &size), D3D_OK);
    EXPECT_EQ(back, vs);
}

// ---------------------------------------------------------------------------
// Instructions drawn over a 4 x 1 float target against the scalar reference
// ---------------------------------------------------------------------------
struct InstructionCase {
    // Becomes part of the test's name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    // The fragment must set all four components of r0, since the test appends a mov of the whole
    // register to oC0.
    const char* code; // writes r0; reads v0 (texcoord0: pixel x, 0.5, -1.25, 2) and c0..c2
};

class Instructions : public CasesOnEachDeviceType<ShaderDrawBase, InstructionCase> {};

// Runs one program twice, on the device and through Evaluate on the CPU, and compares them pixel
// by pixel. The v0.x that the shader sees is the column minus 0.75.
TEST_P(Instructions, MatchTheScalarReference) {
    const std::string text = std::string("ps_3_0\ndcl_texcoord0 v0\n") + Param().code + "\nmov oC0, r0\n";
    std::string error;
    const auto program = d3d9::shader::Assemble(text, &error);
    ASSERT_TRUE(program) << error;
    // A 32-bit float target keeps negative and large results that an 8-bit one would clamp, so the
    // raw values can be compared.
    IDirect3DSurface9* target = BindTarget(4, 1, D3DFMT_A32B32G32R32F);
    ASSERT_EQ(device->SetPixelShader(Ps(text)), D3D_OK);
    // The same array feeds the device's c0 to c2 and the evaluator's context, so both sides work
    // from identical constants.
    const Vec4 constants[3] = {
        {1.5f, -2.0f, 0.25f, 4.0f}, {-0.5f, 3.0f, 2.0f, -1.0f}, {0.0f, 0.75f, -3.5f, 8.0f}};
    ASSERT_EQ(device->SetPixelShaderConstantF(0, constants[0].data(), 3), D3D_OK);
    // Texture coordinate set 0 carries (x, 0.5, -1.25, 2) with x the pixel's column, constant across each
    // pixel.
    struct Vertex {
        float x, y, z, rhw;
        float t[4];
    };
    // A texture coordinate set has two floats unless told otherwise; the size flag makes set 0
    // four wide, to match t[4] and the stride.
    const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0);
    ASSERT_EQ(device->SetFVF(fvf), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // One quad per pixel: for column x it spans x - 0.5 to x + 0.5 and covers that centre alone.
    // All four corners carry the same coordinates, so interpolation adds no gradient.
    for (int x = 0; x < 4; ++x) {
        // The offset gives one negative input and avoids zero, so rcp has a finite result in every
        // column.
        const float fx = static_cast<float>(x) - 0.75f; // distinct per pixel: -0.75, 0.25, 1.25, 2.25
        const Vertex quad[4] = {{x - 0.5f, -0.5f, 0, 1, {fx, 0.5f, -1.25f, 2}},
                                {x + 0.5f, -0.5f, 0, 1, {fx, 0.5f, -1.25f, 2}},
                                {x + 0.5f, 0.5f, 0, 1, {fx, 0.5f, -1.25f, 2}},
                                {x - 0.5f, 0.5f, 0, 1, {fx, 0.5f, -1.25f, 2}}};
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex)), D3D_OK)
            << d3d9::LastErrorText(device);
    }
    ASSERT_EQ(device->EndScene(), D3D_OK);
    const Image got = ReadSurface(device, target);
    for (int x = 0; x < 4; ++x) {
        // Must repeat the coordinates of the draw loop; a change there has to be made here as
        // well.
        const Vec4 input = {static_cast<float>(x) - 0.75f, 0.5f, -1.25f, 2.0f};
        d3d9::shader::EvalContext context;
        context.constants = constants;
        // The span only points at input, which has to outlive the Evaluate call. Element 0 stands
        // for v0.
        context.inputs = std::span<const Vec4>(&input, 1);
        const Vec4 want = d3d9::shader::Evaluate(*program, context).colors[0];
        for (int c = 0; c < 4; ++c) {
            const float g = got.at(x, 0)[c];
            const float w = want[c];
            // The difference of two equal infinities is NaN, which EXPECT_NEAR would reject, and
            // NaN equals nothing. Equal infinities and pairs of NaN are therefore accepted here.
            if (std::isinf(w) || std::isnan(w)) {
                EXPECT_TRUE(g == w || (std::isnan(g) && std::isnan(w)))
                    << Param().name << " pixel " << x << "." << c;
            } else {
                // The tolerance is relative for large values and absolute below 1: 1e-5 for an
                // expected 0.5, 2e-4 for an expected 20.
                EXPECT_NEAR(g, w, 1e-5f * std::max(1.0f, std::fabs(w)))
                    << Param().name << " pixel " << x << " component " << c;
            }
        }
    }
}

// The inputs are picked to reach the special cases. rsq reads v0.z = -1.25 and works on its
// absolute value, giving about 0.894; cmp sees a negative z in every column but a negative x only
// in column 0; frc of -0.25 in column 1 is 0.75, since it subtracts the floor; lrp with c2.y =
// 0.75 gives 0.75 * 0.5 + 0.25 * -2 = -0.125 in y.
INSTANTIATE_TEST_SUITE_P(
    Devices, Instructions,
    CasesOnDeviceTypes(::testing::Values(
        InstructionCase{"mad", "mad r0, v0, c0, c1"}, InstructionCase{"dp3", "dp3 r0, v0, c1"},
        InstructionCase{"dp4_swizzle", "dp4 r0, v0.wzyx, -c0"}, InstructionCase{"rcp", "rcp r0, v0.x"},
        InstructionCase{"rsq_abs", "rsq r0, v0.z"},
        InstructionCase{"exp_log", "exp r0.x, v0.x\nlog r0.y, v0.w\nmov r0.zw, c2"},
        InstructionCase{"min_max", "min r1, v0, c0\nmax r0, r1, c1"},
        InstructionCase{"slt_sge", "slt r0.xy, v0, c0\nsge r0.zw, v0, c1"},
        InstructionCase{"cmp", "cmp r0, v0.xzxz, c0, c1"}, InstructionCase{"frc_negative", "frc r0, -v0"},
        InstructionCase{"lrp", "lrp r0, c2.y, v0, c0"}, InstructionCase{"saturate", "mul_sat r0, v0, c0"},
        InstructionCase{"abs_negate", "add r0, -|v0|, c2"}, InstructionCase{"nrm", "nrm r0, v0"},
        InstructionCase{"pow", "pow r0, c1.z, v0.x"})),
    CaseAndTypeName<InstructionCase>([](const InstructionCase& c) { return c.name; }));

// GoogleTest runs a TEST_P only through an instantiation; this one supplies the device types for
// all ShaderDraw tests.
INSTANTIATE_TEST_SUITE_P(Devices, ShaderDraw, DeviceTypes(), DeviceTypeParamName);

} // namespace
} // namespace d3d9test
