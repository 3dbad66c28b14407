// The REF backend's pixel pipeline through the Backend interface: render
// targets read back and sampled with row 0 on top, what each target format
// keeps (float values outside 0..1, half precision, 8-bit clamping), mip
// selection from 2 x 2 quads, address modes, blending, perspective-correct
// interpolation against a closed form, and results that do not depend on the
// number of threads.
#include "ref_fixture.h"

#include <cmath>
#include <random>

namespace reftest {
namespace {

using testsupport::CompareImages;
using testsupport::ImagePolicy;

struct XyzTex {
    float x, y, z;
    float u, v;
    static constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_TEX1;
};

// Top half red, bottom half blue, drawn into a target, read back and sampled.
TEST(RefPipeline, RowZeroIsTheTopRowWhenReadAndWhenSampled) {
    RefFixture f;
    const Target rt = f.MakeImage(16, 16, D3DFMT_A8R8G8B8);
    f.UseTargets(rt);
    UseDiffuse(f.state);
    const auto top = Quad(0, 0, 16, 8, 0xFFFF0000);
    const auto bottom = Quad(0, 8, 16, 16, 0xFF0000FF);
    f.Draw(D3DPT_TRIANGLESTRIP, 2, top.data(), 4);
    f.Draw(D3DPT_TRIANGLESTRIP, 2, bottom.data(), 4);
    const Image first = f.Read(rt);
    EXPECT_EQ(first.at(5, 0), (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(first.at(5, 15), (Rgba{0, 0, 1, 1}));

    const Target copy = f.MakeImage(16, 16, D3DFMT_A8R8G8B8);
    f.UseTargets(copy);
    UseTexture(f.state, D3DTEXF_POINT);
    f.Bind(0, rt);
    const auto all = Quad(-0.5f, -0.5f, 15.5f, 15.5f);
    f.Draw(D3DPT_TRIANGLESTRIP, 2, all.data(), 4);
    EXPECT_TRUE(CompareImages(f.Read(copy), first, ImagePolicy::Within(0.0f), "ref_sampled_rows"));
}

struct FormatCase {
    D3DFORMAT format;
    Rgba want; // what the target holds for the colour (2.5, -1.75, 1000.3, 0.1)
};

class TargetFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(TargetFormat, KeepsWhatTheFormatHolds) {
    RefFixture f;
    const FormatCase& c = GetParam();
    const Target rt = f.MakeImage(8, 8, c.format);
    f.UseTargets(rt);
    f.pipeline.pixelShader = f.Shader("ps_3_0\ndef c0, 2.5, -1.75, 1000.3, 0.1\nmov oC0, c0\n");
    const auto quad = Quad(0, 0, 8, 8);
    f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
    const Image got = f.Read(rt);
    EXPECT_EQ(got.at(4, 4), c.want) << d3d9::FormatName(c.format);

    // Sampled again by a pixel shader into a 32-bit float target, the value is unchanged.
    const Target out = f.MakeImage(8, 8, D3DFMT_A32B32G32R32F);
    f.UseTargets(out);
    f.pipeline.pixelShader = f.Shader("ps_3_0\ndcl_texcoord0 v0\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n");
    f.state.sampler[0][D3DSAMP_MINFILTER] = f.state.sampler[0][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
    f.Bind(0, rt);
    const auto shifted = Quad(-0.5f, -0.5f, 7.5f, 7.5f);
    f.Draw(D3DPT_TRIANGLESTRIP, 2, shifted.data(), 4);
    Rgba sampled = f.Read(out).at(4, 4);
    if (c.format == D3DFMT_R16F || c.format == D3DFMT_R32F)
        sampled = {sampled[0], 0, 0, 1}; // reads (r, 1, 1, 1)
    EXPECT_EQ(sampled, c.want) << d3d9::FormatName(c.format);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TargetFormat,
    testing::Values(FormatCase{D3DFMT_A32B32G32R32F, {2.5f, -1.75f, 1000.3f, 0.1f}},
                    // Half: 1000.3 becomes 1000.5 (steps of 0.5 there), 0.1 becomes 0.0999755859375.
                    FormatCase{D3DFMT_A16B16G16R16F, {2.5f, -1.75f, 1000.5f, 0.0999755859375f}},
                    FormatCase{D3DFMT_R32F, {2.5f, 0, 0, 1}}, FormatCase{D3DFMT_R16F, {2.5f, 0, 0, 1}},
                    FormatCase{D3DFMT_A8R8G8B8, {1, 0, 1, 26 / 255.0f}},
                    FormatCase{D3DFMT_X8R8G8B8, {1, 0, 1, 1}}),
    [](const testing::TestParamInfo<FormatCase>& p) {
        return std::string(d3d9::FormatName(p.param.format)).substr(7);
    });

// Level L of a 64 x 64 texture is one colour; a quad of 64 / 2^L pixels
// showing the whole texture selects level L, and halfway between two levels
// linear mip filtering blends them equally.
TEST(RefPipeline, MipLevelFromQuadDifferences) {
    RefFixture f;
    const Target tex = f.MakeImage(64, 64, D3DFMT_A8R8G8B8, 7, false);
    std::vector<Rgba> colors;
    for (UINT l = 0; l < 7; ++l) {
        const Rgba c{(l & 1) ? 1.0f : 0.0f, (l & 2) ? 1.0f : 0.0f, (l & 4) ? 1.0f : 0.0f, 1.0f};
        colors.push_back(c);
        f.Write(tex, Image(64 >> l, 64 >> l, c), l);
    }
    for (int level = 0; level <= 5; ++level) {
        const Target rt = f.MakeImage(64, 64, D3DFMT_A32B32G32R32F);
        f.UseTargets(rt);
        UseTexture(f.state, D3DTEXF_POINT);
        f.state.sampler[0][D3DSAMP_MIPFILTER] = D3DTEXF_POINT;
        f.Bind(0, tex);
        const float size = 64.0f / static_cast<float>(1 << level);
        const auto quad = Quad(0, 0, size, size);
        f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
        EXPECT_EQ(f.Read(rt).at(0, 0), colors[static_cast<std::size_t>(level)])
            << "quad of " << size << " pixels";
    }
    // lambda = 1.5: halfway between levels 1 and 2.
    const Target rt = f.MakeImage(64, 64, D3DFMT_A32B32G32R32F);
    f.UseTargets(rt);
    UseTexture(f.state, D3DTEXF_POINT);
    f.state.sampler[0][D3DSAMP_MIPFILTER] = D3DTEXF_LINEAR;
    f.Bind(0, tex);
    const float size = 64.0f / std::pow(2.0f, 1.5f);
    const auto quad = Quad(0, 0, size, size);
    f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
    const Rgba got = f.Read(rt).at(2, 2);
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(got[c], 0.5f * (colors[1][c] + colors[2][c]), 1e-3f) << "channel " << c;
}

// A one-texel checker minified by two reads the grey of level 1 (made by the box filter).
TEST(RefPipeline, MinifiedCheckerReadsTheGeneratedLevel) {
    RefFixture f;
    const Target tex = f.MakeImage(32, 32, D3DFMT_A8R8G8B8, 6, false);
    Image checker(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            checker.at(x, y) = ((x ^ y) & 1) ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1};
    f.Write(tex, checker);
    f.backend->GenerateMipmaps(tex.id);
    for (bool minified : {false, true}) {
        const Target rt = f.MakeImage(32, 32, D3DFMT_A8R8G8B8);
        f.UseTargets(rt);
        UseTexture(f.state, D3DTEXF_POINT);
        f.state.sampler[0][D3DSAMP_MIPFILTER] = D3DTEXF_POINT;
        f.Bind(0, tex);
        const float size = minified ? 16.0f : 32.0f;
        const auto quad = Quad(-0.5f, -0.5f, size - 0.5f, size - 0.5f);
        f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
        const Image got = f.Read(rt);
        if (minified) {
            EXPECT_NEAR(got.at(5, 6)[0], 128 / 255.0f, 1.0f / 255) << "level 1 is the mean of 2 x 2 texels";
        } else {
            EXPECT_TRUE(CompareImages(got, checker, ImagePolicy::Within(0.0f), "ref_checker_level0"));
        }
    }
}

struct AddressCase {
    DWORD mode;
    float u;
    float want; // red of the texel read; texel x of the 4-wide texture has red x / 4, border red 1
};

class AddressMode : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressMode, PicksTheTexel) {
    const AddressCase& c = GetParam();
    RefFixture f;
    const Target tex = f.MakeImage(4, 1, D3DFMT_A32B32G32R32F, 1, false);
    Image row(4, 1);
    for (int x = 0; x < 4; ++x)
        row.at(x, 0) = {x / 4.0f, 0, 0, 1};
    f.Write(tex, row);
    const Target rt = f.MakeImage(2, 2, D3DFMT_A32B32G32R32F);
    f.UseTargets(rt);
    UseTexture(f.state, D3DTEXF_POINT);
    f.state.sampler[0][D3DSAMP_ADDRESSU] = c.mode;
    f.state.sampler[0][D3DSAMP_BORDERCOLOR] = 0xFFFF0000;
    f.Bind(0, tex);
    std::array<ScreenVertex, 4> quad = Quad(0, 0, 2, 2);
    for (ScreenVertex& v : quad) {
        v.u = c.u;
        v.v = 0.5f;
    }
    f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
    EXPECT_EQ(f.Read(rt).at(0, 0)[0], c.want) << "mode " << c.mode << " u " << c.u;
}

INSTANTIATE_TEST_SUITE_P(Modes, AddressMode,
                         testing::Values(AddressCase{D3DTADDRESS_WRAP, 1.375f, 0.25f},
                                         AddressCase{D3DTADDRESS_WRAP, -0.125f, 0.75f},
                                         AddressCase{D3DTADDRESS_MIRROR, 1.125f, 0.75f},
                                         AddressCase{D3DTADDRESS_MIRROR, -0.125f, 0.0f},
                                         AddressCase{D3DTADDRESS_CLAMP, 1.9f, 0.75f},
                                         AddressCase{D3DTADDRESS_CLAMP, -3.0f, 0.0f},
                                         AddressCase{D3DTADDRESS_BORDER, 1.1f, 1.0f},
                                         AddressCase{D3DTADDRESS_BORDER, 0.6f, 0.5f},
                                         AddressCase{D3DTADDRESS_MIRRORONCE, -0.375f, 0.25f},
                                         AddressCase{D3DTADDRESS_MIRRORONCE, 1.5f, 0.75f}));

struct BlendCase {
    DWORD src, dst, op;
    float want; // red for source (0.5, alpha 0.25) over destination (0.25, alpha 0.5)
};

class Blending : public testing::TestWithParam<BlendCase> {};

TEST_P(Blending, CombinesSourceAndDestination) {
    const BlendCase& c = GetParam();
    RefFixture f;
    const Target rt = f.MakeImage(4, 4, D3DFMT_A32B32G32R32F);
    f.UseTargets(rt);
    f.pipeline.pixelShader = f.Shader("ps_3_0\ndef c0, 0.5, 0.5, 0.5, 0.25\nmov oC0, c0\n");
    const auto quad = Quad(0, 0, 4, 4);
    f.state.render[D3DRS_COLORWRITEENABLE] = 0xF;
    f.pipeline.pixelShader = f.Shader("ps_3_0\ndef c0, 0.25, 0.25, 0.25, 0.5\nmov oC0, c0\n");
    f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
    f.pipeline.pixelShader = f.Shader("ps_3_0\ndef c0, 0.5, 0.5, 0.5, 0.25\nmov oC0, c0\n");
    f.state.render[D3DRS_ALPHABLENDENABLE] = TRUE;
    f.state.render[D3DRS_SRCBLEND] = c.src;
    f.state.render[D3DRS_DESTBLEND] = c.dst;
    f.state.render[D3DRS_BLENDOP] = c.op;
    f.state.render[D3DRS_BLENDFACTOR] = 0xFF800000; // factor red 128/255
    f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
    EXPECT_NEAR(f.Read(rt).at(1, 1)[0], c.want, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Factors, Blending,
    testing::Values(BlendCase{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD,
                              0.5f * 0.25f + 0.25f * 0.75f},
                    BlendCase{D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0.75f},
                    BlendCase{D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, 0.25f},
                    BlendCase{D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, -0.25f},
                    BlendCase{D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLENDOP_MIN, 0.25f},
                    BlendCase{D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_MAX, 0.5f},
                    BlendCase{D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0.125f},
                    BlendCase{D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLENDOP_ADD, 0.25f + 0.125f},
                    BlendCase{D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, 0.25f + 0.125f},
                    BlendCase{D3DBLEND_SRCALPHASAT, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0.125f},
                    BlendCase{D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0.125f + 0.1875f},
                    BlendCase{D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR, D3DBLENDOP_ADD,
                              0.5f * (128 / 255.0f) + 0.25f * (1 - 128 / 255.0f)}));

TEST(RefPipeline, SeparateAlphaBlendAndWriteMask) {
    RefFixture f;
    const Target rt = f.MakeImage(4, 4, D3DFMT_A32B32G32R32F);
    f.Clear(rt, D3DCOLOR_ARGB(128, 64, 64, 64));
    f.UseTargets(rt);
    f.pipeline.pixelShader = f.Shader("ps_3_0\ndef c0, 0.5, 0.5, 0.5, 1\nmov oC0, c0\n");
    auto& r = f.state.render;
    r[D3DRS_ALPHABLENDENABLE] = TRUE;
    r[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    r[D3DRS_DESTBLEND] = D3DBLEND_ONE;
    r[D3DRS_SEPARATEALPHABLENDENABLE] = TRUE;
    r[D3DRS_SRCBLENDALPHA] = D3DBLEND_ZERO;
    r[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    r[D3DRS_COLORWRITEENABLE] = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA;
    const auto quad = Quad(0, 0, 4, 4);
    f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
    const Rgba got = f.Read(rt).at(2, 2);
    EXPECT_NEAR(got[0], 0.5f + 64 / 255.0f, 1e-6f); // blended
    EXPECT_NEAR(got[1], 64 / 255.0f, 1e-6f);        // masked
    EXPECT_EQ(got[3], 0.0f);                        // the alpha factors are both zero
}

TEST(RefPipeline, AlphaTestRejectsPixels) {
    RefFixture f;
    const Target rt = f.MakeImage(8, 8, D3DFMT_A8R8G8B8);
    f.Clear(rt, 0);
    f.UseTargets(rt);
    UseDiffuse(f.state);
    f.state.render[D3DRS_ALPHATESTENABLE] = TRUE;
    f.state.render[D3DRS_ALPHAFUNC] = D3DCMP_GREATER;
    f.state.render[D3DRS_ALPHAREF] = 0x80;
    const auto left = Quad(0, 0, 4, 8, 0x80FFFFFF);  // alpha 128: not greater
    const auto right = Quad(4, 0, 8, 8, 0x81FFFFFF); // alpha 129: drawn
    f.Draw(D3DPT_TRIANGLESTRIP, 2, left.data(), 4);
    f.Draw(D3DPT_TRIANGLESTRIP, 2, right.data(), 4);
    const Image got = f.Read(rt);
    EXPECT_EQ(got.at(1, 1)[0], 0.0f);
    EXPECT_EQ(got.at(6, 1)[0], 1.0f);
}

// TEXKILL discards pixels before depth and colour are written: a white quad
// at z = 0.5 kills where its texture coordinates (-1..1 over the quad, through
// the case's swizzle and modifier) have a negative x, y or z; a red quad at
// z = 0.7 drawn after it shows only where the first one left the depth at 1.
struct KillCase {
    const char* name;
    std::uint8_t swizzle;
    d3d9::shader::SrcMod mod;
    bool (*killed)(float u, float v);
};

class Texkill : public testing::TestWithParam<KillCase> {};

TEST_P(Texkill, DiscardsColourAndDepth) {
    using namespace d3d9::shader;
    const KillCase& c = GetParam();
    RefFixture f;
    const Target rt = f.MakeImage(8, 8, D3DFMT_A8R8G8B8);
    const Target z = f.MakeImage(8, 8, D3DFMT_D24S8);
    f.Clear(rt, 0);
    f.Clear(z, 0, 1.0f, D3DCLEAR_ZBUFFER);
    f.UseTargets(rt, &z);
    std::string error;
    auto program = Assemble("ps_3_0\ndcl_texcoord0 v0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\n", &error);
    ASSERT_TRUE(program) << error;
    Instruction kill;
    kill.op = Opcode::TEXKILL;
    kill.src[0].file = RegFile::Input;
    kill.src[0].swizzle = c.swizzle;
    kill.src[0].mod = c.mod;
    program->code.insert(program->code.begin(), kill);
    f.pipeline.pixelShader = f.backend->CreateShader(*program);
    ASSERT_NE(f.pipeline.pixelShader, 0u) << f.backend->Error();
    auto white = Quad(0, 0, 8, 8, 0xFFFFFFFF, 0.5f);
    for (ScreenVertex& v : white) {
        v.u = 2 * v.u - 1;
        v.v = 2 * v.v - 1;
    }
    f.Draw(D3DPT_TRIANGLESTRIP, 2, white.data(), 4);
    f.pipeline.pixelShader = 0;
    UseDiffuse(f.state);
    const auto red = Quad(0, 0, 8, 8, 0xFFFF0000, 0.7f);
    f.Draw(D3DPT_TRIANGLESTRIP, 2, red.data(), 4);
    const Image got = f.Read(rt);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const float u = -1 + 2 * x / 8.0f, v = -1 + 2 * y / 8.0f; // pixel centres at whole coordinates
            const Rgba want = c.killed(u, v) ? Rgba{1, 0, 0, 1} : Rgba{1, 1, 1, 1};
            EXPECT_EQ(got.at(x, y), want) << "pixel (" << x << ", " << y << ")";
        }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Texkill,
    testing::Values(
        KillCase{"xyzw", 0xE4, d3d9::shader::SrcMod::None, [](float u, float v) { return u < 0 || v < 0; }},
        KillCase{"negated_yyyy", 0x55, d3d9::shader::SrcMod::Negate, [](float, float v) { return v > 0; }},
        KillCase{"abs_xxxx", 0x00, d3d9::shader::SrcMod::Abs, [](float, float) { return false; }},
        KillCase{"minus_abs_wzyx", 0x1B, d3d9::shader::SrcMod::NegateAbs, [](float, float) { return true; }}),
    [](const testing::TestParamInfo<KillCase>& param) { return std::string(param.param.name); });

// A square at z = 2 + y (tilted about the x axis) seen through a 90-degree
// perspective: each pixel's texture coordinate follows from intersecting its
// ray with the plane. Affine interpolation would be off by up to ~0.1.
TEST(RefPipeline, PerspectiveCorrectInterpolation) {
    RefFixture f;
    const int size = 64;
    const Target rt = f.MakeImage(size, size, D3DFMT_A32B32G32R32F);
    f.Clear(rt, 0);
    f.UseTargets(rt);
    f.pipeline.pixelShader = f.Shader("ps_3_0\ndcl_texcoord0 v0\nmov oC0, v0\n");
    const float zn = 0.5f, zf = 10.0f, q = zf / (zf - zn);
    D3DMATRIX proj{};
    proj.m[0][0] = 1;
    proj.m[1][1] = 1;
    proj.m[2][2] = q;
    proj.m[2][3] = 1;
    proj.m[3][2] = -zn * q;
    f.state.projection = proj;
    f.state.view = d3d9::IdentityMatrix();
    f.state.world[0] = d3d9::IdentityMatrix();
    const XyzTex quad[4] = {{1, 1, 3, 1, 0}, {1, -1, 1, 1, 1}, {-1, 1, 3, 0, 0}, {-1, -1, 1, 0, 1}};
    f.Draw(D3DPT_TRIANGLESTRIP, 2, quad, 4);
    const Image got = f.Read(rt);
    int checked = 0;
    float worst = 0;
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            const double nx = (px - size / 2.0) / (size / 2.0), ny = -(py - size / 2.0) / (size / 2.0);
            const double z = 2.0 / (1.0 - ny); // ray (nx z, ny z, z) meets z = 2 + y
            const double x = nx * z, y = z - 2.0;
            if (std::fabs(x) > 0.95 || std::fabs(y) > 0.95)
                continue; // away from the edges
            const double u = (x + 1) / 2, v = (1 - y) / 2;
            worst = std::max({worst, static_cast<float>(std::fabs(got.at(px, py)[0] - u)),
                              static_cast<float>(std::fabs(got.at(px, py)[1] - v))});
            ++checked;
        }
    EXPECT_GT(checked, 1000);
    EXPECT_LT(worst, 2e-4f);
}

// The same scene with 1 and with 7 workers: overlapping blended triangles,
// depth, a linear-filtered texture and a float target give identical bytes.
TEST(RefPipeline, ThreadCountDoesNotChangeTheResult) {
    auto render = [](int threads) {
        RefFixture f(threads);
        const Target rt = f.MakeImage(200, 150, D3DFMT_A16B16G16R16F);
        const Target z = f.MakeImage(200, 150, D3DFMT_D24S8);
        const Target tex = f.MakeImage(64, 64, D3DFMT_A8R8G8B8, 7, false);
        Image pattern(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                pattern.at(x, y) = {x / 63.0f, y / 63.0f, ((x / 8 + y / 8) & 1) * 1.0f, 0.7f};
        f.Write(tex, pattern);
        f.backend->GenerateMipmaps(tex.id);
        f.Clear(rt, 0xFF202020);
        f.Clear(z, 0, 1.0f, D3DCLEAR_ZBUFFER);
        f.UseTargets(rt, &z);
        f.state.stage[0][D3DTSS_COLOROP] = D3DTOP_MODULATE;
        f.state.sampler[0][D3DSAMP_MINFILTER] = f.state.sampler[0][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
        f.state.sampler[0][D3DSAMP_MIPFILTER] = D3DTEXF_LINEAR;
        f.state.render[D3DRS_ALPHABLENDENABLE] = TRUE;
        f.state.render[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
        f.state.render[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
        f.Bind(0, tex);
        std::mt19937 rng(99);
        std::uniform_real_distribution<float> pos(-20.0f, 220.0f), depth(0.0f, 1.0f), uv(-1.0f, 2.0f);
        std::uniform_int_distribution<unsigned> color(0, 0xFFFFFFFFu);
        std::vector<ScreenVertex> tris;
        for (int i = 0; i < 300 * 3; ++i)
            tris.push_back({pos(rng), pos(rng) * 0.75f, depth(rng), 1.0f, color(rng), uv(rng), uv(rng)});
        f.Draw(D3DPT_TRIANGLELIST, 300, tris.data(), static_cast<UINT>(tris.size()));
        return f.Read(rt);
    };
    const Image one = render(1);
    const Image many = render(7);
    EXPECT_TRUE(CompareImages(many, one, ImagePolicy::Within(0.0f), "ref_threads"));
    int drawn = 0;
    for (const Rgba& t : one.texels)
        drawn += t[0] != one.texels[0][0] || t[1] != one.texels[0][1];
    EXPECT_GT(drawn, 1000);
}

// A draw large enough to be set up on the workers in ranges of primitives,
// with triangles reaching far past the guard band (clipped on the worker that
// sets them up), a strip and a list: the same bytes as the same triangles
// drawn as small draws on one worker.
TEST(RefPipeline, SetUpOnTheWorkersAsOnTheCaller) {
    std::mt19937 rng(5);
    // Small triangles along a random walk over the target, now and then one
    // vertex far outside.
    std::uniform_real_distribution<float> step(-6.0f, 6.0f), far(-40000.0f, 40000.0f);
    std::uniform_int_distribution<unsigned> color(0, 0xFFFFFFFFu), pick(0, 3000);
    std::vector<ScreenVertex> vertices;
    float x = 64.0f, y = 48.0f;
    for (int i = 0; i < 9000; ++i) {
        x = std::fmod(x + step(rng) + 160.0f, 160.0f) - 16.0f;
        y = std::fmod(y + step(rng) + 128.0f, 128.0f) - 16.0f;
        const bool outside = pick(rng) == 0;
        vertices.push_back(
            {outside ? far(rng) : x, outside ? far(rng) : y, 0.5f, 1.0f, color(rng), 0.0f, 0.0f});
    }
    for (const D3DPRIMITIVETYPE type : {D3DPT_TRIANGLELIST, D3DPT_TRIANGLESTRIP}) {
        SCOPED_TRACE(type == D3DPT_TRIANGLELIST ? "list" : "strip");
        const UINT primitives = 3000;
        auto render = [&](int threads, UINT perDraw) {
            RefFixture f(threads);
            const Target rt = f.MakeImage(128, 96, D3DFMT_A8R8G8B8);
            f.Clear(rt, 0xFF000000);
            f.UseTargets(rt);
            UseDiffuse(f.state);
            f.state.render[D3DRS_ALPHABLENDENABLE] = TRUE;
            f.state.render[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
            f.state.render[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
            for (UINT first = 0; first < primitives; first += perDraw) {
                const UINT n = std::min(perDraw, primitives - first);
                const UINT start = type == D3DPT_TRIANGLELIST ? 3 * first : first;
                const UINT count = type == D3DPT_TRIANGLELIST ? 3 * n : n + 2;
                f.Draw(type, n, vertices.data() + start, count);
            }
            return f.Read(rt);
        };
        // Strips drawn in pieces: every piece starts on an even triangle, so windings match.
        const Image want = render(1, 1000);
        EXPECT_TRUE(
            CompareImages(render(15, primitives), want, ImagePolicy::Within(0.0f), "ref_setup_spread"));
        EXPECT_TRUE(
            CompareImages(render(1, primitives), want, ImagePolicy::Within(0.0f), "ref_setup_spread_one"));
    }
}

} // namespace
} // namespace reftest
