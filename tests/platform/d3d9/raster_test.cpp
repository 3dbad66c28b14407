// Rasterization conventions of each device type: pixel centres at integer positions,
// texel-for-pixel mapping of -0.5 shifted quads, the fill rule along shared
// edges, culling by winding on the screen, depth testing, row 0 on top for
// render targets read back and sampled.
#include "device_fixture.h"

namespace d3d9test {
namespace {

// Common ground for the tests below: a cleared target with culling and depth testing off, so that
// coverage depends on the rasterizer alone, plus helpers for drawing and for the usual stage and
// blend states. A failed ASSERT inside a helper leaves just that helper, and the test that called
// it continues.
class RasterBase : public DeviceFixture {
  protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        // The base SetUp can return without a device, and the calls below would then go through a
        // null pointer.
        if (!device)
            return;
        // Transparent black is the background of the expected images, so an uncovered pixel must
        // read as zero in all four channels. Depth 1.0 is the farthest value, which lets the first
        // surface of the depth test pass.
        ASSERT_EQ(
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(0, 0, 0, 0), 1.0f, 0),
            D3D_OK);
        // With culling off a test may list its vertices in either winding. The tests about winding
        // set their own mode afterwards.
        ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    }

    // The count is in primitives, not vertices: a strip or fan of n triangles reads n + 2 vertices
    // and a list reads 3n, so the array must be at least that long. Vertex must have a layout that
    // matches its kFvf, since its size is the stride.
    template <class Vertex> void Draw(D3DPRIMITIVETYPE type, UINT count, const Vertex* vertices) {
        ASSERT_EQ(device->SetFVF(Vertex::kFvf), D3D_OK);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        // EXPECT and not ASSERT, so that a failed draw still reaches EndScene and the scene is not
        // left open.
        EXPECT_EQ(device->DrawPrimitiveUP(type, count, vertices, sizeof(Vertex)), D3D_OK)
            << d3d9::LastErrorText(device);
        ASSERT_EQ(device->EndScene(), D3D_OK);
    }

    // The diffuse colour is what stage 0 shows.
    void UseDiffuse() {
        ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
        ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
        ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), D3D_OK);
        ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE), D3D_OK);
    }

    // With both factors at ONE each drawing of a pixel adds its colour, which turns the number of
    // times a pixel is covered into something that can be read back: 0x40 for once, 0x80 for
    // twice.
    void AdditiveBlending() {
        ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE), D3D_OK);
        ASSERT_EQ(device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE), D3D_OK);
    }
};

// A 512 x 512 image where neighbouring texels differ strongly in every channel.
Image Pattern(int width, int height) {
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The products are unsigned and wrap around instead of overflowing. Red, green and
            // alpha take separate bits of the hash, and blue is a checkerboard. Texel (1, 0) has h
            // = 73856093, which gives red 139, green 222, blue 255 and alpha 140. The 0x80 keeps
            // alpha at 128 or more, and all values are whole steps of 1/255, so an 8-bit texture
            // holds them exactly.
            const unsigned h = static_cast<unsigned>(x * 73856093u) ^ static_cast<unsigned>(y * 19349663u);
            image.at(x, y) = {((h >> 3) & 0xFF) / 255.0f, ((h >> 11) & 0xFF) / 255.0f,
                              ((x ^ y) & 1) ? 1.0f : 0.0f, (((h >> 19) & 0xFF) | 0x80) / 255.0f};
        }
    return image;
}

class Raster : public OnEachDeviceType<RasterBase> {};

// Runs with point and with linear filtering. Linear is the stricter case, because a sample
// slightly off a texel centre would mix in the neighbours.
class TexelForPixel : public CasesOnEachDeviceType<RasterBase, D3DTEXTUREFILTERTYPE> {};

TEST_P(TexelForPixel, ShiftedQuadReproducesTheTexture) {
    const Image pattern = Pattern(512, 512);
    IDirect3DTexture9* texture = MakeTexture(pattern);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MINFILTER, Param()), D3D_OK);
    ASSERT_EQ(device->SetSamplerState(0, D3DSAMP_MAGFILTER, Param()), D3D_OK);
    // The quad of the program's screen passes: clockwise, corners shifted by -0.5.
    const TexturedVertex quad[4] = {{511.5f, -0.5f, 0, 1, 1, 0},
                                    {511.5f, 511.5f, 0, 1, 1, 1},
                                    {-0.5f, -0.5f, 0, 1, 0, 0},
                                    {-0.5f, 511.5f, 0, 1, 0, 1}};
    // The quad is clockwise, so it must survive this mode, which replaces the NONE from SetUp.
    // Because of the half-pixel shift, pixel x samples at u = (x + 0.5) / 512, the exact centre of
    // texel x.
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW), D3D_OK);
    Draw(D3DPT_TRIANGLESTRIP, 2, quad);
    const char* name = Param() == D3DTEXF_POINT ? "texel_for_pixel_point" : "texel_for_pixel_linear";
    EXPECT_TRUE(CompareImages(ReadBackBuffer(device), pattern, ImagePolicy::Within(0.0f),
                              name)); // exact: texel centres land on pixel centres
    texture->Release();
}

INSTANTIATE_TEST_SUITE_P(Devices, TexelForPixel,
                         CasesOnDeviceTypes(::testing::Values(D3DTEXF_POINT, D3DTEXF_LINEAR)),
                         CaseAndTypeName<D3DTEXTUREFILTERTYPE>([](D3DTEXTUREFILTERTYPE f) {
                             return f == D3DTEXF_POINT ? "point" : "linear";
                         }));

// Coverage of an axis-aligned rectangle with pixel centres at integers: x0 <= x < x1 (top-left rule).
Image Rectangle(float x0, float y0, float x1, float y1, Rgba inside) {
    // The background equals the clear colour of SetUp, so the result can be compared with the
    // whole back buffer.
    Image image(512, 512, {0, 0, 0, 0});
    // The integer loop variables are the pixel centres themselves. For x from 10.3 to 100.6 the
    // covered columns are 11 to 100; for 0 to 64 they are 0 to 63, as a centre on the left edge
    // counts and one on the right edge does not.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            if (x >= x0 && x < x1 && y >= y0 && y < y1)
                image.at(x, y) = inside;
    return image;
}

// The name serves both as the test name and as the label of the image comparison, so it must be
// unique and made of letters, digits and underscores.
struct RectCase {
    const char* name;
    float x0, y0, x1, y1;
};

class UnshiftedQuad : public CasesOnEachDeviceType<RasterBase, RectCase> {};

TEST_P(UnshiftedQuad, CoversThePixelsWhoseCentresItContains) {
    const RectCase& c = Param();
    UseDiffuse();
    AdditiveBlending();
    // A quarter of the range leaves room for a second layer to show up as 0x80 instead of being
    // lost in saturation.
    const D3DCOLOR color = D3DCOLOR_ARGB(0x40, 0x40, 0x40, 0x40);
    // A fan in the thumbnails' vertex order: top left, top right, bottom right, bottom left.
    const ColoredVertex quad[4] = {{c.x0, c.y0, 0, 1, color},
                                   {c.x1, c.y0, 0, 1, color},
                                   {c.x1, c.y1, 0, 1, color},
                                   {c.x0, c.y1, 0, 1, color}};
    Draw(D3DPT_TRIANGLEFAN, 2, quad);
    // Each pixel exactly once: 0x40 inside (never 0x80 on the diagonal), 0 outside.
    EXPECT_TRUE(CompareImages(ReadBackBuffer(device), Rectangle(c.x0, c.y0, c.x1, c.y1, FromColor(color)),
                              ImagePolicy::Within(0.0f), c.name));
}

// Whole-number edges pass exactly through pixel centres and so depend on the fill rule. The edges
// of the last two cases fall between centres, where plain containment decides.
INSTANTIATE_TEST_SUITE_P(Devices, UnshiftedQuad,
                         CasesOnDeviceTypes(::testing::Values(
                             RectCase{"thumbnail_0", 0, 448, 64, 512},
                             RectCase{"thumbnail_2", 128, 448, 192, 512}, RectCase{"origin_64", 0, 0, 64, 64},
                             RectCase{"fractional", 10.3f, 20.7f, 100.6f, 80.2f},
                             RectCase{"half_pixels", 5.5f, 7.5f, 40.5f, 33.5f})),
                         CaseAndTypeName<RectCase>([](const RectCase& c) { return c.name; }));

TEST_P(Raster, TrianglesSharingEdgesCoverEachPixelOnce) {
    UseDiffuse();
    AdditiveBlending();
    const D3DCOLOR c = D3DCOLOR_ARGB(0x40, 0x40, 0x40, 0x40);
    // A fan of six triangles around a centre that lies on a pixel centre, with edges in all directions.
    const ColoredVertex fan[8] = {{200, 200, 0, 1, c}, {200, 100, 0, 1, c}, {330, 130, 0, 1, c},
                                  {300, 260, 0, 1, c}, {210, 320, 0, 1, c}, {90, 250, 0, 1, c},
                                  {110, 140, 0, 1, c}, {200, 100, 0, 1, c}};
    // Six triangles take eight vertices: the centre, six outer points and the first outer point
    // again to close the ring. The shared edges all start at (200, 200), a pixel centre that just
    // one of the triangles may claim.
    Draw(D3DPT_TRIANGLEFAN, 6, fan);
    const Image got = ReadBackBuffer(device);
    int doubled = 0, holes = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const float v = got.at(x, y)[0];
            // A pixel reads about 0.25 when covered once and 0.5 when covered twice, so 0.3
            // separates the two; the 0.2 below separates covered from empty. Double coverage is
            // counted over the whole image.
            if (v > 0.3f)
                ++doubled;
            // Inside the inner circle of the fan every pixel must be covered.
            const float dx = x - 200.0f, dy = y - 200.0f;
            // The nearest outer edge, from (110, 140) to (200, 100), passes about 91 pixels from
            // the centre, so a radius of 80 stays inside the fan and every empty pixel there is a
            // gap.
            if (dx * dx + dy * dy < 80.0f * 80.0f && v < 0.2f)
                ++holes;
        }
    EXPECT_EQ(doubled, 0);
    EXPECT_EQ(holes, 0);
    if (doubled || holes)
        testsupport::SaveTestImage(got, "shared_edges_fan.png");
}

struct CullCase {
    D3DCULL mode;
    bool clockwiseDrawn;
    bool counterClockwiseDrawn;
};

class Culling : public CasesOnEachDeviceType<RasterBase, CullCase> {};

TEST_P(Culling, RemovesTrianglesByTheirWindingOnTheScreen) {
    const CullCase& c = Param();
    UseDiffuse();
    ASSERT_EQ(device->SetRenderState(D3DRS_CULLMODE, c.mode), D3D_OK);
    const D3DCOLOR red = D3DCOLOR_XRGB(255, 0, 0);
    // Clockwise on the screen (y grows downwards): top, right, bottom-left. Centre near (50, 50).
    const ColoredVertex clockwise[3] = {{50, 10, 0, 1, red}, {90, 90, 0, 1, red}, {10, 90, 0, 1, red}};
    // Top, bottom left, bottom right: the opposite winding, placed 200 pixels to the right so that
    // the two triangles do not overlap.
    const ColoredVertex counterClockwise[3] = {
        {250, 10, 0, 1, red}, {210, 90, 0, 1, red}, {290, 90, 0, 1, red}};
    Draw(D3DPT_TRIANGLELIST, 1, clockwise);
    Draw(D3DPT_TRIANGLELIST, 1, counterClockwise);
    const Image got = ReadBackBuffer(device);
    // At row 60 the triangle spans x from 25 to 75, so the probe is well away from the edges. A
    // culled triangle leaves the cleared 0 there.
    EXPECT_EQ(got.at(50, 60)[0] == 1.0f, c.clockwiseDrawn) << "clockwise triangle, cull mode " << c.mode;
    EXPECT_EQ(got.at(250, 60)[0] == 1.0f, c.counterClockwiseDrawn)
        << "counter-clockwise triangle, cull mode " << c.mode;
}

// The mode names the winding that is removed: D3DCULL_CW drops the clockwise triangle and keeps
// the other.
INSTANTIATE_TEST_SUITE_P(Devices, Culling,
                         CasesOnDeviceTypes(::testing::Values(CullCase{D3DCULL_NONE, true, true},
                                                              CullCase{D3DCULL_CW, false, true},
                                                              CullCase{D3DCULL_CCW, true, false})),
                         CaseAndTypeName<CullCase>([](const CullCase& c) {
                             return c.mode == D3DCULL_NONE ? "none" : c.mode == D3DCULL_CW ? "cw" : "ccw";
                         }));

class DepthOrder : public CasesOnEachDeviceType<RasterBase, bool> {};

TEST_P(DepthOrder, TheNearerSurfaceWinsWhateverTheOrder) {
    UseDiffuse();
    ASSERT_EQ(device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE), D3D_OK);
    // The vertices are already in screen space, so z is the depth value itself and needs no
    // projection.
    auto quad = [](float z, D3DCOLOR color, ColoredVertex out[4]) {
        out[0] = {100, 100, z, 1, color};
        out[1] = {300, 100, z, 1, color};
        out[2] = {300, 300, z, 1, color};
        out[3] = {100, 300, z, 1, color};
    };
    ColoredVertex nearQuad[4], farQuad[4];
    quad(0.25f, D3DCOLOR_XRGB(255, 0, 0), nearQuad);
    quad(0.75f, D3DCOLOR_XRGB(0, 255, 0), farQuad);
    // Drawn near first, the far quad must be rejected, 0.75 against a stored 0.25. Drawn far
    // first, the near quad must replace it. Both orders are held to the same red image.
    if (Param()) {
        Draw(D3DPT_TRIANGLEFAN, 2, nearQuad);
        Draw(D3DPT_TRIANGLEFAN, 2, farQuad);
    } else {
        Draw(D3DPT_TRIANGLEFAN, 2, farQuad);
        Draw(D3DPT_TRIANGLEFAN, 2, nearQuad);
    }
    EXPECT_TRUE(CompareImages(ReadBackBuffer(device), Rectangle(100, 100, 300, 300, {1, 0, 0, 1}),
                              ImagePolicy::Within(0.0f), Param() ? "depth_near_first" : "depth_far_first"));
}

INSTANTIATE_TEST_SUITE_P(Devices, DepthOrder, CasesOnDeviceTypes(::testing::Bool()),
                         CaseAndTypeName<bool>([](bool nearFirst) {
                             return nearFirst ? "near_first" : "far_first";
                         }));

TEST_P(Raster, RenderTargetTexturesKeepRowZeroOnTop) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* surface = nullptr;
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), D3D_OK);
    ASSERT_EQ(device->GetRenderTarget(0, &back), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
    // Unbinds the depth surface that goes with the back buffer, so the texture is drawn to without
    // one. Depth testing is off, and the rest of the test does not need it back.
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
    UseDiffuse();
    const D3DCOLOR red = D3DCOLOR_XRGB(255, 0, 0), green = D3DCOLOR_XRGB(0, 255, 0);
    const ColoredVertex top[4] = {{-0.5f, -0.5f, 0, 1, red},
                                  {63.5f, -0.5f, 0, 1, red},
                                  {63.5f, 31.5f, 0, 1, red},
                                  {-0.5f, 31.5f, 0, 1, red}};
    const ColoredVertex bottom[4] = {{-0.5f, 31.5f, 0, 1, green},
                                     {63.5f, 31.5f, 0, 1, green},
                                     {63.5f, 63.5f, 0, 1, green},
                                     {-0.5f, 63.5f, 0, 1, green}};
    Draw(D3DPT_TRIANGLEFAN, 2, top);
    Draw(D3DPT_TRIANGLEFAN, 2, bottom);
    // The target is not cleared, which works because the two quads leave no gap: edges at -0.5,
    // 31.5 and 63.5 give rows 0 to 31 to red and rows 32 to 63 to green. A vertical flip would
    // swap the colours.
    Image want(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            want.at(x, y) = y < 32 ? Rgba{1, 0, 0, 1} : Rgba{0, 1, 0, 1};
    EXPECT_TRUE(CompareImages(ReadSurface(device, surface), want, ImagePolicy::Within(0.0f), "rt_readback"));

    // Sampled onto the back buffer, texel for pixel at (100, 50).
    ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
    // The back buffer had to be made the target again first, because a texture must not be sampled
    // while it is being rendered to.
    ASSERT_EQ(device->SetTexture(0, target), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    // UseDiffuse() pointed both first arguments at the diffuse colour, and states last until they
    // are changed, so they are set back to the texture here.
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    ASSERT_EQ(device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE), D3D_OK);
    const TexturedVertex quad[4] = {{99.5f, 49.5f, 0, 1, 0, 0},
                                    {163.5f, 49.5f, 0, 1, 1, 0},
                                    {163.5f, 113.5f, 0, 1, 1, 1},
                                    {99.5f, 113.5f, 0, 1, 0, 1}};
    // Pixel 100 lies half a pixel inside the left edge at 99.5 and so samples u = 0.5 / 64, the
    // centre of texel 0. The quad covers columns 100 to 163 and rows 50 to 113.
    Draw(D3DPT_TRIANGLEFAN, 2, quad);
    Image wantBack(512, 512, {0, 0, 0, 0});
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            wantBack.at(100 + x, 50 + y) = want.at(x, y);
    EXPECT_TRUE(CompareImages(ReadBackBuffer(device), wantBack, ImagePolicy::Within(0.0f), "rt_sampled"));
    // Unbinding comes before the releases so that the stage no longer refers to the texture.
    // GetSurfaceLevel and GetRenderTarget each added a reference, which is why surface and back
    // are released as well as target.
    ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    surface->Release();
    back->Release();
    target->Release();
}

TEST_P(Raster, PresentedBackBufferKeepsItsOrientation) {
    // Present must not disturb the back buffer (it is blitted, not flipped in place).
    const D3DRECT top{0, 0, 512, 100};
    // A stripe over rows 0 to 99 alone makes the image differ from its own mirror image, so a flip
    // by Present cannot go unnoticed.
    ASSERT_EQ(device->Clear(1, &top, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 255, 0), 1.0f, 0), D3D_OK);
    const Image before = ReadBackBuffer(device);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_TRUE(CompareImages(ReadBackBuffer(device), before, ImagePolicy::Within(0.0f), "after_present"));
    // Comparing before with after would also pass if both were upside down, so these two pixels
    // fix the orientation itself: row 10 lies in the yellow stripe and row 200 in the cleared
    // part.
    EXPECT_EQ(before.at(10, 10)[0], 1.0f);
    EXPECT_EQ(before.at(10, 200)[0], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Devices, Raster, DeviceTypes(), DeviceTypeParamName);

} // namespace
} // namespace d3d9test
