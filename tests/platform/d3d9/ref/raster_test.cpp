// Rasterization conventions of the REF backend, through the Backend interface:
// texel-for-pixel mapping of -0.5 shifted quads, unshifted quads on exactly
// their pixels, the fill rule along shared edges (every pixel exactly once),
// culling by winding on the screen, guard-band clipping, wireframe, depth
// with every compare function and the depth format's precision, stencil.
#include "ref_fixture.h"

#include <random>

namespace reftest {
namespace {

using testsupport::CompareImages;
using testsupport::ImagePolicy;

// Draw takes the layout from kFvf and the stride from sizeof, so the fields have to match the FVF
// in order and size. There is no w here; the vertex shader reads it as 1, so x, y and z are
// already clip-space values after the perspective divide.
struct ClipVertex3 {
    float x, y, z;
    static constexpr DWORD kFvf = D3DFVF_XYZ;
};
// D3DFVF_XYZW passes w through to the vertex shader untouched, unlike XYZRHW, which marks a vertex
// as already transformed.
struct ClipVertex4 {
    float x, y, z, w;
    static constexpr DWORD kFvf = D3DFVF_XYZW;
};

// A pattern where neighbouring texels differ strongly in every channel.
Image Pattern(int width, int height) {
    // Each channel is a multiple of 1/255, so an 8-bit texture stores the pattern without loss and
    // the test can compare with zero tolerance.
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The unsigned factors make the products wrap modulo 2^32 instead of overflowing a
            // signed int. Red, green and alpha then take separate bit ranges of the hash, starting
            // at bits 3, 11 and 19.
            const unsigned h = static_cast<unsigned>(x * 73856093u) ^ static_cast<unsigned>(y * 19349663u);
            // Blue is a checkerboard: one step sideways or down flips it between 0 and 1, so an
            // image shifted by a single texel cannot match. The 0x80 keeps alpha at 128/255 or
            // more.
            image.at(x, y) = {((h >> 3) & 0xFF) / 255.0f, ((h >> 11) & 0xFF) / 255.0f,
                              ((x ^ y) & 1) ? 1.0f : 0.0f, (((h >> 19) & 0xFF) | 0x80) / 255.0f};
        }
    return image;
}

class TexelForPixel : public testing::TestWithParam<D3DTEXTUREFILTERTYPE> {};

// Pixel centres lie on whole numbers, so with the left edge at -0.5 the centre of pixel x gets u =
// (x + 0.5) / 512, the centre of texel x. Pixel 0 gives 0.5/512. There the linear filter puts its
// full weight on one texel, so both filters have to return the pattern unchanged.
TEST_P(TexelForPixel, ShiftedQuadReproducesTheTexture) {
    RefFixture f;
    const Target rt = f.MakeImage(512, 512, D3DFMT_A8R8G8B8);
    const Target tex = f.MakeImage(512, 512, D3DFMT_A8R8G8B8, 1, false);
    const Image pattern = Pattern(512, 512);
    f.Write(tex, pattern);
    // This comes before the texture and cull settings because UseTargets resets the state and
    // empties the texture bindings.
    f.UseTargets(rt);
    UseTexture(f.state, GetParam());
    f.Bind(0, tex);
    // Turns culling back on after UseTargets switched it off, so the test also shows that both
    // triangles of the strip from Quad count as clockwise.
    f.state.render[D3DRS_CULLMODE] = D3DCULL_CCW;
    const auto quad = Quad(-0.5f, -0.5f, 511.5f, 511.5f);
    f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
    EXPECT_TRUE(CompareImages(f.Read(rt), pattern, ImagePolicy::Within(0.0f),
                              GetParam() == D3DTEXF_POINT ? "ref_texel_point" : "ref_texel_linear"));
}

INSTANTIATE_TEST_SUITE_P(Filters, TexelForPixel, testing::Values(D3DTEXF_POINT, D3DTEXF_LINEAR));

TEST(RefRaster, UnshiftedQuadCoversExactlyItsPixels) {
    RefFixture f;
    const Target rt = f.MakeImage(128, 96, D3DFMT_A8R8G8B8);
    f.Clear(rt, 0);
    f.UseTargets(rt);
    UseDiffuse(f.state);
    // The edges run exactly through pixel centres: the left one through column 0, the right one
    // through column 64. The top-left rule keeps column and row 0 and drops column and row 64,
    // which leaves 64 x 64 pixels.
    const auto quad = Quad(0.0f, 0.0f, 64.0f, 64.0f);
    f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
    Image want(128, 96, {0, 0, 0, 0});
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            want.at(x, y) = {1, 1, 1, 1};
    EXPECT_TRUE(CompareImages(f.Read(rt), want, ImagePolicy::Within(0.0f), "ref_unshifted_quad"));
}

// A grid of triangles with jittered inner vertices (some exactly on pixel
// centres, some on pixel edges) tiles the target: additive blending counts
// how often each pixel is drawn, which must be exactly once everywhere.
TEST(RefRaster, SharedEdgesCoverEveryPixelOnce) {
    // One thread and three threads must give the same coverage, so dividing the work may neither
    // skip nor repeat a pixel.
    for (int threads : {1, 3}) {
        RefFixture f(threads);
        const int w = 100, h = 70;
        // A float target does not saturate, so a pixel drawn twice shows an alpha of 2 as well as
        // a doubled colour.
        const Target rt = f.MakeImage(w, h, D3DFMT_A32B32G32R32F);
        f.Clear(rt, 0);
        f.UseTargets(rt);
        UseDiffuse(f.state);
        AdditiveBlending(f.state);
        constexpr int kCells = 7;
        // Seeding inside the loop gives both thread counts the same grid.
        std::mt19937 rng(7);
        // A jitter of up to 24/16 = 1.5 pixels is small against cells about 14 x 10 pixels, so no
        // triangle folds over its neighbour. A fold would draw pixels twice even with a correct
        // fill rule.
        std::uniform_int_distribution<int> jitter(-24, 24), kind(0, 2);
        float gx[kCells + 1][kCells + 1], gy[kCells + 1][kCells + 1];
        for (int j = 0; j <= kCells; ++j)
            for (int i = 0; i <= kCells; ++i) {
                // The grid runs from -0.5 to 99.5 across and to 69.5 down, so the outline lies on
                // the outer pixel borders and encloses every pixel centre of the target.
                float x = -0.5f + static_cast<float>(w) * i / kCells,
                      y = -0.5f + static_cast<float>(h) * j / kCells;
                // Border vertices stay put; moving one inwards would leave target pixels that no
                // triangle covers.
                if (i > 0 && i < kCells && j > 0 && j < kCells) {
                    const int k = kind(rng);
                    if (k == 0) { // on a pixel centre
                        x = std::round(x);
                        y = std::round(y);
                    } else if (k == 1) { // on a pixel corner
                        x = std::round(x) + 0.5f;
                        y = std::round(y) - 0.5f;
                    } else { // anywhere, in 1/16 pixel steps
                        x += jitter(rng) / 16.0f;
                        y += jitter(rng) / 16.0f;
                    }
                }
                gx[j][i] = x;
                gy[j][i] = y;
            }
        // Each draw adds 1/255 to the colour channels, which makes red, green and blue a counter
        // of the draws.
        const D3DCOLOR one = D3DCOLOR_ARGB(255, 1, 1, 1);
        std::vector<ScreenVertex> tris;
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i) {
                auto v = [&](int a, int b) { return ScreenVertex{gx[b][a], gy[b][a], 0, 1, one, 0, 0}; };
                // Alternate the diagonal, and list some triangles counter-clockwise.
                if ((i + j) & 1) {
                    tris.insert(tris.end(), {v(i, j), v(i + 1, j), v(i + 1, j + 1)});
                    // This is the counter-clockwise one: down, then right. It only appears because
                    // UseTargets turned culling off, and it checks that the fill rule does not
                    // depend on the order in which the vertices are listed.
                    tris.insert(tris.end(), {v(i, j), v(i, j + 1), v(i + 1, j + 1)});
                } else {
                    tris.insert(tris.end(), {v(i, j), v(i + 1, j), v(i, j + 1)});
                    tris.insert(tris.end(), {v(i + 1, j), v(i + 1, j + 1), v(i, j + 1)});
                }
            }
        f.Draw(D3DPT_TRIANGLELIST, static_cast<UINT>(tris.size() / 3), tris.data(),
               static_cast<UINT>(tris.size()));
        const Image got = f.Read(rt);
        // A gap would read 0 and a double hit 2/255. Both are about 0.004 away from the expected
        // 1/255, far more than the tolerance of 1e-6.
        Image want(w, h, {1 / 255.0f, 1 / 255.0f, 1 / 255.0f, 1.0f});
        EXPECT_TRUE(CompareImages(got, want, ImagePolicy::Within(1e-6f),
                                  "ref_shared_edges_" + std::to_string(threads)));
    }
}

TEST(RefRaster, CullModesDropTrianglesByScreenWinding) {
    // The cull mode names the winding that is dropped, so D3DCULL_CCW leaves the clockwise
    // triangle.
    struct Case {
        DWORD cull;
        bool clockwiseDrawn, counterClockwiseDrawn;
    };
    for (const Case c :
         {Case{D3DCULL_NONE, true, true}, Case{D3DCULL_CCW, true, false}, Case{D3DCULL_CW, false, true}}) {
        RefFixture f;
        const Target rt = f.MakeImage(64, 32, D3DFMT_A8R8G8B8);
        f.Clear(rt, 0);
        f.UseTargets(rt);
        UseDiffuse(f.state);
        f.state.render[D3DRS_CULLMODE] = c.cull;
        const D3DCOLOR white = 0xFFFFFFFF;
        // Left: (2,2) -> (30,2) -> (2,30) runs clockwise on a screen whose y grows downwards.
        const ScreenVertex tris[6] = {{2, 2, 0, 1, white, 0, 0},   {30, 2, 0, 1, white, 0, 0},
                                      {2, 30, 0, 1, white, 0, 0},  {34, 2, 0, 1, white, 0, 0},
                                      {34, 30, 0, 1, white, 0, 0}, {62, 2, 0, 1, white, 0, 0}};
        f.Draw(D3DPT_TRIANGLELIST, 2, tris, 6);
        const Image got = f.Read(rt);
        // Both samples lie 6 pixels right of and below the right-angled corner of their triangle,
        // well inside legs 28 pixels long, so the fill rule cannot affect the result.
        EXPECT_EQ(got.at(8, 8)[0] == 1.0f, c.clockwiseDrawn) << "cull mode " << c.cull;
        EXPECT_EQ(got.at(40, 8)[0] == 1.0f, c.counterClockwiseDrawn) << "cull mode " << c.cull;
    }
}

// Transformed vertices far outside the guard band are clipped, and the
// pieces still cover the viewport exactly once.
TEST(RefRaster, HugeTrianglesAreClippedToTheGuardBand) {
    RefFixture f;
    const Target rt = f.MakeImage(80, 60, D3DFMT_A32B32G32R32F);
    f.Clear(rt, 0);
    f.UseTargets(rt);
    // Blending exposes errors where clipped pieces meet: an overlap turns the red of 0.25 into
    // 0.5, and a gap leaves 0.
    AdditiveBlending(f.state);
    // The shader passes the position through, so the vertices are clip-space coordinates. With a
    // half width of 40 pixels, x = 1e5 lands about 4 million pixels from the centre.
    const d3d9::ShaderId vs = f.Shader("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n");
    const d3d9::ShaderId ps = f.Shader("ps_3_0\ndef c0, 0.25, 0.5, 1, 1\nmov oC0, c0\n");
    // Set after UseTargets, which puts both shader ids back to 0.
    f.pipeline.vertexShader = vs;
    f.pipeline.pixelShader = ps;
    using V = ClipVertex3;
    // Two triangles whose shared diagonal passes through the whole viewport; far corners at 1e5 (clip space).
    const V tris[6] = {{-1e5f, -1e5f, 0.5f}, {-1e5f, 1e5f, 0.5f}, {1e5f, 1e5f, 0.5f},
                       {-1e5f, -1e5f, 0.5f}, {1e5f, 1e5f, 0.5f},  {1e5f, -1e5f, 0.5f}};
    f.Draw(D3DPT_TRIANGLELIST, 2, tris, 6);
    // 0.25, 0.5 and 1 are exact in binary floating point, so one draw onto a zero target has to
    // match with no tolerance.
    EXPECT_TRUE(CompareImages(f.Read(rt), Image(80, 60, {0.25f, 0.5f, 1, 1}), ImagePolicy::Within(0.0f),
                              "ref_guard_band"));
}

TEST(RefRaster, NearAndFarPlanesClipTransformedTriangles) {
    RefFixture f;
    const Target rt = f.MakeImage(64, 64, D3DFMT_A32B32G32R32F);
    f.Clear(rt, 0);
    f.UseTargets(rt);
    const d3d9::ShaderId vs = f.Shader("vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n");
    const d3d9::ShaderId ps = f.Shader("ps_3_0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\n");
    f.pipeline.vertexShader = vs;
    f.pipeline.pixelShader = ps;
    using V = ClipVertex4;
    // Left to right z runs from -1 to 2 (w = 1): only the middle third, 0 <= z <= 1, is drawn.
    const V quad[4] = {{1, 1, 2, 1}, {1, -1, 2, 1}, {-1, 1, -1, 1}, {-1, -1, -1, 1}};
    // Depth is linear across the quad, so the planes cut it at x = 64/3 = 21.3 (z = 0) and x =
    // 128/3 = 42.7 (z = 1).
    f.Draw(D3DPT_TRIANGLESTRIP, 2, quad, 4);
    const Image got = f.Read(rt);
    for (int x = 0; x < 64; ++x) {
        // Column 0 has its centre on the left viewport edge, hence x / 64 without adding a half.
        // Column 32 gives z = 0.5.
        const float z = -1.0f + 3.0f * static_cast<float>(x) / 64.0f; // depth at the pixel centre
        const bool inside = z >= 0.0f && z <= 1.0f;
        // Depth changes by 3/64 = 0.047 per column, so 0.06 skips columns 21, 22, 42 and 43.
        // Columns 23 to 41 must be lit and the remaining ones black.
        if (std::fabs(z) < 0.06f || std::fabs(z - 1.0f) < 0.06f)
            continue; // a pixel either side of the planes
        EXPECT_EQ(got.at(x, 30)[0], inside ? 1.0f : 0.0f) << "x = " << x << ", z = " << z;
    }
}

TEST(RefRaster, WireframeDrawsTheEdgesOnly) {
    RefFixture f;
    const Target rt = f.MakeImage(64, 64, D3DFMT_A8R8G8B8);
    f.Clear(rt, 0);
    f.UseTargets(rt);
    UseDiffuse(f.state);
    f.state.render[D3DRS_FILLMODE] = D3DFILL_WIREFRAME;
    const auto quad = Quad(8, 8, 56, 56);
    f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
    const Image got = f.Read(rt);
    EXPECT_EQ(got.at(30, 8)[0], 1.0f);  // top edge
    EXPECT_EQ(got.at(8, 30)[0], 1.0f);  // left edge
    // The edge shared by the two strip triangles runs from (56, 56) to (8, 8), so a pixel with x =
    // 20 and y = 40 is well clear of it.
    EXPECT_EQ(got.at(20, 40)[0], 0.0f); // inside, off the diagonal
    EXPECT_EQ(got.at(4, 4)[0], 0.0f);   // outside
    // Counts lit pixels rather than draws, so the diagonal counts once although both triangles
    // draw it. Five lines of about 48 pixels give roughly 240; a filled quad would give 48 * 48 =
    // 2304.
    int lit = 0;
    for (const Rgba& t : got.texels)
        lit += t[0] > 0.5f;
    EXPECT_GT(lit, 4 * 40);
    EXPECT_LT(lit, 5 * 56); // four sides and a diagonal, one pixel wide
}

TEST(RefRaster, WireframeTrianglesAreCulledByWinding) {
    RefFixture f;
    const Target rt = f.MakeImage(32, 32, D3DFMT_A8R8G8B8);
    f.Clear(rt, 0);
    f.UseTargets(rt);
    UseDiffuse(f.state);
    f.state.render[D3DRS_FILLMODE] = D3DFILL_WIREFRAME;
    // In wireframe mode the lines still belong to a triangle, so its winding decides whether they
    // are drawn. Going down first and then to the upper right is counter-clockwise, and the target
    // has to stay black.
    f.state.render[D3DRS_CULLMODE] = D3DCULL_CCW;
    const D3DCOLOR white = 0xFFFFFFFF;
    const ScreenVertex counterClockwise[3] = {
        {2, 2, 0, 1, white, 0, 0}, {2, 30, 0, 1, white, 0, 0}, {30, 2, 0, 1, white, 0, 0}};
    f.Draw(D3DPT_TRIANGLELIST, 1, counterClockwise, 3);
    for (const Rgba& t : f.Read(rt).texels)
        ASSERT_EQ(t[0], 0.0f);
}

// ---------------------------------------------------------------------------
// Depth and stencil
// ---------------------------------------------------------------------------
TEST(RefDepth, D16KeepsTheNearerSurfaceInEitherOrder) {
    for (bool nearFirst : {false, true}) {
        RefFixture f;
        const Target rt = f.MakeImage(32, 32, D3DFMT_A8R8G8B8);
        const Target z = f.MakeImage(32, 32, D3DFMT_D16);
        f.Clear(rt, 0);
        // The far value 1.0 lets whichever quad comes first pass the depth test.
        f.Clear(z, 0, 1.0f, D3DCLEAR_ZBUFFER);
        f.UseTargets(rt, &z);
        UseDiffuse(f.state);
        // The near quad covers the whole target and the far one only its middle, so any red pixel
        // means that the far surface won.
        const auto nearQuad = Quad(0, 0, 32, 32, 0xFF00FF00, 0.25f);
        const auto farQuad = Quad(8, 8, 24, 24, 0xFFFF0000, 0.75f);
        f.Draw(D3DPT_TRIANGLESTRIP, 2, (nearFirst ? nearQuad : farQuad).data(), 4);
        f.Draw(D3DPT_TRIANGLESTRIP, 2, (nearFirst ? farQuad : nearQuad).data(), 4);
        EXPECT_TRUE(CompareImages(f.Read(rt), Image(32, 32, {0, 1, 0, 1}), ImagePolicy::Within(0.0f),
                                  nearFirst ? "ref_depth_near_first" : "ref_depth_far_first"));
    }
}

TEST(RefDepth, EveryCompareFunction) {
    struct Case {
        DWORD func;
        bool less, equal, greater; // drawn when the incoming depth is below, equal to, above the stored 0.5
    };
    const Case cases[] = {{D3DCMP_NEVER, false, false, false},      {D3DCMP_LESS, true, false, false},
                          {D3DCMP_EQUAL, false, true, false},       {D3DCMP_LESSEQUAL, true, true, false},
                          {D3DCMP_GREATER, false, false, true},     {D3DCMP_NOTEQUAL, true, false, true},
                          {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true}};
    for (const Case& c : cases) {
        RefFixture f;
        const Target rt = f.MakeImage(24, 8, D3DFMT_A8R8G8B8);
        const Target z = f.MakeImage(24, 8, D3DFMT_D24S8);
        f.Clear(rt, 0);
        // With 0.5 stored everywhere, the three quads bring in a smaller, an equal and a larger
        // depth. They cover separate 8-pixel columns, so a depth written by one cannot affect the
        // next.
        f.Clear(z, 0, 0.5f, D3DCLEAR_ZBUFFER);
        f.UseTargets(rt, &z);
        UseDiffuse(f.state);
        f.state.render[D3DRS_ZFUNC] = c.func;
        const float depths[3] = {0.25f, 0.5f, 0.75f};
        for (int i = 0; i < 3; ++i) {
            const auto quad = Quad(8.0f * i, 0, 8.0f * i + 8, 8, 0xFFFFFFFF, depths[i]);
            f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
        }
        const Image got = f.Read(rt);
        EXPECT_EQ(got.at(4, 4)[0] == 1.0f, c.less) << "func " << c.func << ", incoming 0.25";
        // 0.5 falls between two 24-bit steps (0.5 * (2^24 - 1) = 8388607.5), so equality holds
        // only if clearing and drawing round it the same way.
        EXPECT_EQ(got.at(12, 4)[0] == 1.0f, c.equal) << "func " << c.func << ", incoming 0.5";
        EXPECT_EQ(got.at(20, 4)[0] == 1.0f, c.greater) << "func " << c.func << ", incoming 0.75";
    }
}

// A depth 2^-18 above the stored one is the same value in 16 bits but not in 24.
TEST(RefDepth, PrecisionIsTheFormats) {
    for (D3DFORMAT format : {D3DFMT_D16, D3DFMT_D24X8}) {
        RefFixture f;
        const Target rt = f.MakeImage(8, 8, D3DFMT_A8R8G8B8);
        const Target z = f.MakeImage(8, 8, format);
        f.Clear(rt, 0);
        f.Clear(z, 0, 0.5f, D3DCLEAR_ZBUFFER);
        f.UseTargets(rt, &z);
        UseDiffuse(f.state);
        f.state.render[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
        // 2^-18 is about a quarter of a 16-bit step (1/65535) but 64 steps of 24 bits. LESSEQUAL
        // therefore passes for D16, where both depths become equal, and fails for D24X8, where the
        // new one is larger.
        const auto quad = Quad(0, 0, 8, 8, 0xFFFFFFFF, 0.5f + 1.0f / (1 << 18));
        f.Draw(D3DPT_TRIANGLESTRIP, 2, quad.data(), 4);
        EXPECT_EQ(f.Read(rt).at(3, 3)[0] == 1.0f, format == D3DFMT_D16) << d3d9::FormatName(format);
    }
}

TEST(RefDepth, StencilReplaceThenEqual) {
    RefFixture f;
    const Target rt = f.MakeImage(16, 16, D3DFMT_A8R8G8B8);
    const Target z = f.MakeImage(16, 16, D3DFMT_D24S8);
    f.Clear(rt, 0);
    f.Clear(z, 0, 1.0f, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
    f.UseTargets(rt, &z);
    UseDiffuse(f.state);
    // A reference to the live state: Draw decodes it again each time, so changes made between the
    // two draws take effect.
    auto& r = f.state.render;
    // With the depth test off, the stencil test alone decides which pixels are drawn.
    r[D3DRS_ZENABLE] = D3DZB_FALSE;
    r[D3DRS_STENCILENABLE] = TRUE;
    r[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    r[D3DRS_STENCILPASS] = D3DSTENCILOP_REPLACE;
    r[D3DRS_STENCILREF] = 7;
    // The first pass only marks the left half with stencil value 7. With colour writes off it
    // leaves no colour behind that could be taken for the second pass.
    r[D3DRS_COLORWRITEENABLE] = 0;
    const auto left = Quad(0, 0, 8, 16);
    f.Draw(D3DPT_TRIANGLESTRIP, 2, left.data(), 4);
    r[D3DRS_COLORWRITEENABLE] = 0xF;
    // The reference value is still 7, so the full-size quad passes only where the first pass wrote
    // it: x = 3 turns white and x = 12 stays black.
    r[D3DRS_STENCILFUNC] = D3DCMP_EQUAL;
    r[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    const auto all = Quad(0, 0, 16, 16);
    f.Draw(D3DPT_TRIANGLESTRIP, 2, all.data(), 4);
    const Image got = f.Read(rt);
    EXPECT_EQ(got.at(3, 3)[0], 1.0f);
    EXPECT_EQ(got.at(12, 3)[0], 0.0f);
}

} // namespace
} // namespace reftest
