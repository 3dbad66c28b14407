// ID3DXFont: face resolution through fontconfig and its failure paths, face
// sizing, and text drawn through a real device (each backend the machine
// offers) onto a black back buffer: where pixels light up, their colour,
// DT_CALCRECT, clipping and the device states after a draw.
#include "platform/d3dx/d3dx9font.h"
#include "platform/d3dx/font/font_internal.h"
#include "platform/os/win32.h"
#include "support/device.h"
#include "support/readback.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace d3dx::font;

// ---------------------------------------------------------------------------
// Face resolution
// ---------------------------------------------------------------------------
TEST(FontFace, ArialBoldResolvesToAnInstalledFile) {
    FaceFile file;
    ASSERT_EQ(ResolveFace({"Arial", 700, false, 13}, &file), S_OK);
    // Prints the file chosen, because it depends on the fonts installed: fontconfig may offer
    // another family in place of Arial, and the test accepts that.
    std::printf("\"Arial\" bold -> %s (face %d: %s %s)\n", file.path.c_str(), file.index, file.family.c_str(),
                file.style.c_str());
    EXPECT_TRUE(std::filesystem::exists(file.path)) << file.path;
    std::unique_ptr<GlyphFace> face;
    // Shows that the resolved path and face index are usable, not just that the file is there.
    EXPECT_EQ(GlyphFace::Open(file, 15, 0, 700, false, &face), S_OK);
}

TEST(FontFace, UnknownFaceFallsBackToADefault) {
    FaceFile file;
    ASSERT_EQ(ResolveFace({"No Such Face 7f3a", 400, false, 0}, &file), S_OK);
    // The fallback differs between machines, so it is printed and only its existence is checked.
    std::printf("\"No Such Face 7f3a\" -> %s\n", file.path.c_str());
    EXPECT_TRUE(std::filesystem::exists(file.path)) << file.path;
}

TEST(FontFace, AMatchWithoutAFileFailsCleanly) {
    const FaceRequest request{"Arial", 700, false, 0};
    // The fields start with stale values so that the empty path checked below proves that a
    // failure clears the result.
    FaceFile file{"stale", 3, "stale", "stale"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(FaceFileFromMatch(nullptr, request, &file), D3DERR_NOTFOUND);
    // A pattern with no properties stands for a match that names no file. It belongs to the test,
    // which destroys it.
    FcPattern* empty = FcPatternCreate();
    EXPECT_EQ(FaceFileFromMatch(empty, request, &file), D3DERR_NOTFOUND);
    FcPatternDestroy(empty);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(file.path.empty());
    EXPECT_NE(err.find("D3DXCreateFont: no installed font can stand in for \"Arial\" bold"),
              std::string::npos)
        << err;
}

TEST(FontFace, UnreadableFilesFailCleanly) {
    const testsupport::TempFolder folder;
    const std::string notAFont = folder.path() + "/camfont_not_a_font.ttf";
    std::ofstream(notAFont) << "this is not a font";
    // Two different failures with one result: a path that cannot be opened, and a file that opens
    // but holds no font.
    const FaceFile files[] = {{"/nonexistent/dir/face.ttf", 0, "", ""}, {notAFont, 0, "", ""}};
    for (const FaceFile& f : files) {
        std::unique_ptr<GlyphFace> face;
        testing::internal::CaptureStderr();
        EXPECT_EQ(GlyphFace::Open(f, 15, 0, 400, false, &face), D3DXERR_INVALIDDATA) << f.path;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(face, nullptr);
        // The message must name the file, or a user could not tell which font was at fault.
        EXPECT_NE(err.find(f.path), std::string::npos) << err;
    }
    std::filesystem::remove(notAFont);
}

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// returning FaceFile. After a failed lookup the caller still gets a FaceFile, and its own Open
// check has to catch that.
FaceFile ArialBold() {
    FaceFile file;
    EXPECT_EQ(ResolveFace({"Arial", 700, false, 0}, &file), S_OK);
    return file;
}

// This is the GDI rule for font heights: 15 asks for a cell, ascent plus descent, of 15 pixels,
// which leaves a smaller em. -15 asks for an em of 15 pixels, and the line then grows beyond it.
TEST(FontFace, PositiveHeightIsTheCellAndNegativeTheCharacter) {
    std::unique_ptr<GlyphFace> cell, character;
    ASSERT_EQ(GlyphFace::Open(ArialBold(), 15, 0, 700, false, &cell), S_OK);
    ASSERT_EQ(GlyphFace::Open(ArialBold(), -15, 0, 700, false, &character), S_OK);
    EXPECT_EQ(cell->Metrics().lineHeight, 15);
    EXPECT_LT(cell->Metrics().emPixels, 15);
    EXPECT_GT(cell->Metrics().ascent, 9);
    EXPECT_LT(cell->Metrics().ascent, 15);
    EXPECT_EQ(character->Metrics().emPixels, 15);
    EXPECT_GT(character->Metrics().lineHeight, 15);
}

// Adds up the advances, not the ink, so this is how far the pen travels across the text. Spaces
// count as well.
int Width(GlyphFace& face, const std::u32string& text) {
    int width = 0;
    for (char32_t c : text) {
        GlyphBitmap g;
        EXPECT_TRUE(face.Render(c, &g));
        width += g.advance;
    }
    return width;
}

TEST(FontFace, WeightAndWidthChangeTheGlyphs) {
    FaceFile regular;
    ASSERT_EQ(ResolveFace({"Arial", 400, false, 0}, &regular), S_OK);
    std::unique_ptr<GlyphFace> normal, bold, synthetic, narrow;
    ASSERT_EQ(GlyphFace::Open(regular, 30, 0, 400, false, &normal), S_OK);
    ASSERT_EQ(GlyphFace::Open(ArialBold(), 30, 0, 700, false, &bold), S_OK);
    // Weight 700 is asked of the regular file, so the extra boldness has to be added to its
    // outlines. The wider total shows that the advances grow with the strokes.
    ASSERT_EQ(GlyphFace::Open(regular, 30, 0, 700, false, &synthetic),
              S_OK); // bold made from the regular face
    // A width of 5 at a height of 30 is far narrower than the natural proportions, so the glyphs
    // must be squeezed; 0 in the other calls leaves the width to the font.
    ASSERT_EQ(GlyphFace::Open(regular, 30, 5, 400, false, &narrow), S_OK);
    const std::u32string text = U"Hello world";
    EXPECT_GT(Width(*bold, text), Width(*normal, text));
    EXPECT_GT(Width(*synthetic, text), Width(*normal, text));
    EXPECT_LT(Width(*narrow, text), Width(*normal, text));
}

// ---------------------------------------------------------------------------
// Drawing through a device
// ---------------------------------------------------------------------------
constexpr UINT kWidth = 128, kHeight = 64;

using testsupport::PackedImage;

// Opens a device of the parameter's type with a small back buffer and an Arial bold font of cell
// height 15, anew for each test. The tests clear the target, draw through Draw and inspect the
// pixels from ReadBack.
class FontDraw : public ::testing::TestWithParam<D3DDEVTYPE> {
  protected:
    void SetUp() override {
        testsupport::DeviceOptions o;
        o.type = GetParam();
        o.width = kWidth;
        o.height = kHeight;
        o.title = L"font test";
        const HRESULT hr = parts_.OpenDevice(o);
        device_ = parts_.device;
        // An absent device is a property of the machine and skips the test; any other failure is
        // an error.
        if (hr == D3DERR_NOTAVAILABLE)
            GTEST_SKIP() << "this machine offers no such device";
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(D3DXCreateFont(device_, 15, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial", &font_),
                  S_OK);
    }
    void TearDown() override {
        // The font can be null here, because TearDown also runs after a skipped or failed SetUp.
        // It is released before the device is closed, since it holds a reference to the device.
        if (font_)
            font_->Release();
        parts_.CloseDevice();
        device_ = nullptr;
    }

    // Opaque black: unlit pixels read 0xFF000000, which Lit and the reference image rely on. A
    // failed ASSERT here leaves only this helper, not the test that called it.
    void Clear() { ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK); }
    // The rectangle comes in by value, so the caller's copy stays unchanged. With DT_CALCRECT the
    // font writes the measured bounds into that copy, and out hands them back. The call is wrapped
    // in its own scene, so it must not be made inside another.
    INT Draw(const wchar_t* text, RECT rect, DWORD format, D3DCOLOR color, RECT* out = nullptr) {
        EXPECT_EQ(device_->BeginScene(), S_OK);
        const INT result = font_->DrawTextW(nullptr, text, -1, &rect, format, color);
        EXPECT_EQ(device_->EndScene(), S_OK);
        if (out)
            *out = rect;
        return result;
    }
    PackedImage ReadBack() {
        PackedImage image = testsupport::ReadPackedBackBuffer(device_);
        // Tests index and compare the pixels as a full 128 x 64 image, so a short read is reported
        // here first.
        EXPECT_EQ(image.pixels.size(), static_cast<size_t>(kWidth) * kHeight) << "back buffer not read";
        return image;
    }

    testsupport::OffscreenDevice parts_;
    // Borrowed from parts_, which closes it; the fixture never releases it by itself.
    IDirect3DDevice9* device_ = nullptr;
    ID3DXFont* font_ = nullptr;
};

bool Lit(std::uint32_t argb) {
    // The alpha byte is masked off, because the cleared background already has an alpha of 255.
    return (argb & 0x00FFFFFF) != 0;
}

// The smallest rectangle holding every lit pixel; empty when none is lit.
RECT LitBounds(const PackedImage& image) {
    // Starts inside out, so the first lit pixel sets all four sides. If none is lit, left stays at
    // the image width, which is why tests compare left with kWidth to see whether anything was
    // drawn.
    RECT r{LONG(image.width), LONG(image.height), 0, 0};
    for (UINT y = 0; y < image.height; ++y)
        for (UINT x = 0; x < image.width; ++x)
            if (Lit(image.At(x, y))) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                // Right and bottom are exclusive: a single lit pixel at (7, 9) gives (7,9)-(8,10).
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    return r;
}

std::string Describe(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) +
           "," + std::to_string(r.bottom) + ")";
}

TEST_P(FontDraw, HelloLightsPixelsOnlyInsideItsRectangle) {
    RECT calc{};
    // The return value is the text height, one line of 15 pixels. The rectangle has no area and
    // serves only as a starting point, which works because DT_NOCLIP turns clipping off.
    EXPECT_EQ(Draw(L"Hello", {5, 5, 0, 0}, DT_NOCLIP | DT_CALCRECT, 0xFFFFFFFF, &calc), 15);
    EXPECT_EQ(calc.left, 5);
    EXPECT_EQ(calc.top, 5);
    // The top at 5 plus the line height of 15.
    EXPECT_EQ(calc.bottom, 20);
    EXPECT_GT(calc.right, 5 + 20);

    Clear();
    EXPECT_EQ(ReadBack().pixels, std::vector<std::uint32_t>(kWidth * kHeight, 0xFF000000)) << "CALCRECT drew";
    EXPECT_EQ(Draw(L"Hello", {5, 5, 0, 0}, DT_NOCLIP, 0xFFFFFFFF), 15);
    const PackedImage image = ReadBack();
    const RECT lit = LitBounds(image);
    std::printf("lit %s, DT_CALCRECT %s\n", Describe(lit).c_str(), Describe(calc).c_str());
    // The ink starts within a pixel or two of the pen, ends near the last
    // advance, and stays inside the cell.
    EXPECT_GE(lit.left, calc.left);
    EXPECT_LE(lit.left, calc.left + 2);
    EXPECT_GE(lit.right, calc.right - 2);
    EXPECT_LE(lit.right, calc.right + 1);
    EXPECT_GE(lit.top, calc.top);
    EXPECT_LE(lit.top, calc.top + 4); // cap height below the cell's top
    EXPECT_LE(lit.bottom, calc.bottom);
    EXPECT_GE(lit.bottom, calc.bottom - 5); // baseline above the descent
    // White text: lit pixels are grey levels, and the strokes reach full white.
    int full = 0;
    for (std::uint32_t p : image.pixels) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // Antialiased edges are dimmer but must stay neutral; a difference of one level is allowed
        // for rounding.
        EXPECT_TRUE(std::abs(r - g) <= 1 && std::abs(g - b) <= 1) << std::hex << p;
        // Counts pixels at nearly full brightness. Text drawn too faintly would pass the position
        // checks above but not this one.
        full += r >= 250;
    }
    EXPECT_GT(full, 20);
}

// "Hello" composed on the CPU from FreeType's own bitmaps of the same face:
// coverage c over black in white gives c in every channel.
PackedImage ReferenceHello(int x, int top) {
    PackedImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.pixels.assign(static_cast<size_t>(kWidth) * kHeight, 0xFF000000);
    std::unique_ptr<GlyphFace> face;
    EXPECT_EQ(GlyphFace::Open(ArialBold(), 15, 0, 700, false, &face), S_OK);
    if (!face)
        return image;
    // The top of the line is given, but glyph bitmaps are placed from the baseline, which lies one
    // ascent lower.
    const int baseline = top + face->Metrics().ascent;
    for (char32_t c : std::u32string(U"Hello")) {
        GlyphBitmap g;
        EXPECT_TRUE(face->Render(c, &g));
        for (int gy = 0; gy < g.height; ++gy)
            for (int gx = 0; gx < g.width; ++gx) {
                // The bitmap's left is an offset from the pen and its top a distance above the
                // baseline, hence the minus sign. With a baseline at y = 17 and top = 9, the first
                // row lands on y = 8.
                const int px = x + g.left + gx, py = baseline - g.top + gy;
                // Ink outside the image is dropped, as the index below would otherwise run into a
                // neighbouring row or out of the buffer.
                if (px < 0 || py < 0 || px >= int(kWidth) || py >= int(kHeight))
                    continue;
                // Coverage rows are tightly packed, g.width bytes each, so no separate pitch is
                // used.
                const std::uint32_t v = g.coverage[static_cast<size_t>(gy) * g.width + gx];
                image.pixels[static_cast<size_t>(py) * kWidth + px] = 0xFF000000 | v << 16 | v << 8 | v;
            }
        // The pen moves by the advance and not by the bitmap's width; the two differ through the
        // bearings.
        x += g.advance;
    }
    return image;
}

TEST_P(FontDraw, HelloMatchesTheGlyphBitmapsTexelForTexel) {
    Clear();
    Draw(L"Hello", {5, 5, 0, 0}, DT_NOCLIP, 0xFFFFFFFF);
    const PackedImage drawn = ReadBack();
    // The same point as in the drawing call. An offset of one pixel would already exceed the
    // tolerance at the glyph edges.
    const PackedImage expected = ReferenceHello(5, 5);
    // 8-bit blending may round by one step; allow 3/255 per channel, at the
    // same place, with no outliers.
    EXPECT_TRUE(testsupport::CompareImages(drawn, expected, testsupport::ImagePolicy::RgbLevels(3), "hello"));
}

TEST_P(FontDraw, TextTakesItsColour) {
    Clear();
    Draw(L"Yellow", {5, 5, 0, 0}, DT_NOCLIP, 0xFFFFFF00);
    const PackedImage image = ReadBack();
    int lit = 0;
    for (std::uint32_t p : image.pixels) {
        // Yellow has no blue and the background is black, so any blue means that the text colour
        // was not applied to the glyph.
        EXPECT_EQ(p & 0xFF, 0u) << "blue in yellow text: " << std::hex << p;
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF;
        EXPECT_LE(std::abs(r - g), 1);
        lit += r >= 250;
    }
    EXPECT_GT(lit, 20);

    // Half-transparent text blends over what is there.
    Clear();
    Draw(L"Yellow", {5, 5, 0, 0}, DT_NOCLIP, 0x80FFFFFF);
    int brightest = 0;
    for (std::uint32_t p : ReadBack().pixels)
        brightest = std::max<int>(brightest, (p >> 16) & 0xFF);
    // Alpha 0x80 is 128 of 255, so a fully covered white pixel over black comes to about 128. The
    // limits allow 8 levels either way.
    EXPECT_GE(brightest, 120);
    EXPECT_LE(brightest, 136);
}

TEST_P(FontDraw, ClippedTextStaysInsideTheRectangle) {
    const RECT clip{10, 8, 30, 16};
    Clear();
    // Format 0 leaves out DT_NOCLIP, so the rectangle cuts. It is 20 x 8 pixels while a line is 15
    // high, so the text overruns it to the right and below.
    Draw(L"Clipped text", clip, 0, 0xFFFFFFFF);
    const RECT lit = LitBounds(ReadBack());
    EXPECT_GE(lit.left, clip.left);
    EXPECT_GE(lit.top, clip.top);
    EXPECT_LE(lit.right, clip.right);
    EXPECT_LE(lit.bottom, clip.bottom);
    // An image with no ink would pass the four checks above, as its bounds are (128,64)-(0,0);
    // this one fails for it.
    EXPECT_LT(lit.left, lit.right) << "nothing drawn";
}

TEST_P(FontDraw, AlignmentMovesTheInk) {
    const RECT box{0, 0, LONG(kWidth), LONG(kHeight)};
    RECT calc = box;
    Draw(L"Hi", box, DT_CALCRECT | DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, 0xFFFFFFFF, &calc);
    EXPECT_EQ(calc.right, LONG(kWidth));
    EXPECT_EQ(calc.bottom, LONG(kHeight));
    Clear();
    // With DT_BOTTOM the result is the distance from the rectangle's top to the bottom of the
    // text, here the full 64, not the line height of 15.
    EXPECT_EQ(Draw(L"Hi", box, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, 0xFFFFFFFF), LONG(kHeight));
    const RECT lit = LitBounds(ReadBack());
    EXPECT_GE(lit.left, calc.left);
    // The last glyph may end a little short of its advance, so the ink is allowed to stop up to 3
    // pixels before the edge.
    EXPECT_GE(lit.right, LONG(kWidth) - 3);
    EXPECT_GE(lit.bottom, LONG(kHeight) - 5);
}

TEST_P(FontDraw, EmptyAndBadStrings) {
    Clear();
    EXPECT_EQ(Draw(L"", {5, 5, 0, 0}, DT_NOCLIP, 0xFFFFFFFF), 0);
    RECT r{5, 5, 0, 0};
    // A null string is accepted when the count is 0, since nothing is read from it. With -1 the
    // length would have to be measured, so the next call must report an error.
    EXPECT_EQ(font_->DrawTextW(nullptr, nullptr, 0, &r, DT_NOCLIP, 0xFFFFFFFF), 0);
    EXPECT_LT(font_->DrawTextW(nullptr, nullptr, -1, &r, DT_NOCLIP, 0xFFFFFFFF), 0);
    // Count limits the characters; lone surrogates and controls draw harmlessly.
    const wchar_t odd[] = {L'A', static_cast<wchar_t>(0xD800), L'\x01', static_cast<wchar_t>(0x7FFFFFFF), 0};
    // The characters are a letter, half of a surrogate pair, a control code and a value beyond
    // Unicode. The string must still be drawn as one line of 15 pixels.
    EXPECT_EQ(Draw(odd, {5, 5, 0, 0}, DT_NOCLIP, 0xFFFFFFFF), 15);
    RECT one{5, 5, 0, 0}, all{5, 5, 0, 0};
    font_->DrawTextW(nullptr, L"WWW", 1, &one, DT_CALCRECT, 0xFFFFFFFF);
    font_->DrawTextW(nullptr, L"WWW", -1, &all, DT_CALCRECT, 0xFFFFFFFF);
    // With a count of 1 only the first W is measured, so the whole string, measured with -1, must
    // be three times as wide.
    EXPECT_EQ((all.right - all.left), 3 * (one.right - one.left));
    EXPECT_EQ(font_->DrawTextA(nullptr, "WWW", -1, &r, DT_CALCRECT, 0xFFFFFFFF), 15);
    // The narrow-character call must lay out plain ASCII just as the wide one does.
    EXPECT_EQ(r.right - r.left, all.right - all.left);
}

TEST_P(FontDraw, DeviceStatesAreRestored) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), S_OK);
    struct RS {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    // Several of these are at odds with drawing text: blending is off and its factors overwrite
    // the target. The draw has to change such states to give blended glyphs, and then put them
    // back.
    const RS renderStates[] = {{D3DRS_ALPHABLENDENABLE, FALSE},  {D3DRS_SRCBLEND, D3DBLEND_ONE},
                               {D3DRS_DESTBLEND, D3DBLEND_ZERO}, {D3DRS_ZENABLE, D3DZB_TRUE},
                               {D3DRS_CULLMODE, D3DCULL_CW},     {D3DRS_ZWRITEENABLE, TRUE}};
    for (const RS& s : renderStates)
        device_->SetRenderState(s.state, s.value);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device_->SetTexture(0, texture);
    device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);

    Clear();
    EXPECT_EQ(Draw(L"States", {5, 5, 0, 0}, DT_NOCLIP, 0xFFFFFFFF), 15);
    // Shows that the text appeared in spite of the states set above; otherwise a draw that did
    // nothing would pass the restore checks.
    EXPECT_LT(LitBounds(ReadBack()).left, LONG(kWidth)) << "nothing drawn";

    for (const RS& s : renderStates) {
        DWORD value = 0;
        device_->GetRenderState(s.state, &value);
        EXPECT_EQ(value, s.value) << "render state " << s.state;
    }
    DWORD value = 0;
    device_->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, DWORD(D3DTOP_SELECTARG2));
    device_->GetTextureStageState(0, D3DTSS_ALPHAARG1, &value);
    EXPECT_EQ(value, DWORD(D3DTA_CURRENT));
    device_->GetSamplerState(0, D3DSAMP_MINFILTER, &value);
    EXPECT_EQ(value, DWORD(D3DTEXF_LINEAR));
    device_->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, DWORD(D3DTADDRESS_WRAP));
    device_->GetFVF(&value);
    EXPECT_EQ(value, DWORD(D3DFVF_XYZRHW | D3DFVF_TEX1));
    IDirect3DBaseTexture9* bound = nullptr;
    // GetTexture adds a reference to what it returns, so the result is released below, apart from
    // the test's own reference.
    device_->GetTexture(0, &bound);
    EXPECT_EQ(bound, texture);
    if (bound)
        bound->Release();
    // Unbound first, so that the device no longer refers to the texture when the test gives up its
    // own reference.
    device_->SetTexture(0, nullptr);
    texture->Release();
}

TEST_P(FontDraw, GlyphsOnSeveralAtlasPagesAllDraw) {
    // Far more glyphs than one 256 x 256 page holds at this size.
    EXPECT_EQ(font_->PreloadCharacters(0x20, 0x24F), S_OK);
    Clear();
    // 0x24E lies near the end of the preloaded range 0x20 to 0x24F and the letter A near its
    // start, which puts them on different pages.
    const wchar_t text[] = {L'A', static_cast<wchar_t>(0x24E), 0}; // first page, last page
    Draw(text, {5, 5, 0, 0}, DT_NOCLIP, 0xFFFFFFFF);
    const PackedImage image = ReadBack();
    RECT first{5, 5, 0, 0};
    // Measures the A alone; its right edge divides the image into the ink of the first glyph and
    // that of the second.
    font_->DrawTextW(nullptr, L"A", -1, &first, DT_CALCRECT, 0);
    int left = 0, right = 0;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            if (Lit(image.At(x, y)))
                ++(LONG(x) < first.right ? left : right);
    // Each half needs ink of its own, so a glyph lost because the wrong page was bound shows up
    // even when the other is drawn.
    EXPECT_GT(left, 5);
    EXPECT_GT(right, 5);
}

TEST_P(FontDraw, FontHoldsTheDeviceAndSurvivesAReset) {
    IDirect3DDevice9* got = nullptr;
    ASSERT_EQ(font_->GetDevice(&got), S_OK);
    EXPECT_EQ(got, device_);
    got->Release();
    D3DXFONT_DESCW desc{};
    ASSERT_EQ(font_->GetDescW(&desc), S_OK);
    EXPECT_EQ(desc.Height, 15);
    EXPECT_EQ(desc.Weight, 700u);
    EXPECT_EQ(std::wstring(desc.FaceName), L"Arial");

    // AddRef returns the count including the new reference, so one less is the count before the
    // call. The Release after it restores that count.
    const ULONG before = device_->AddRef() - 1;
    device_->Release();
    ID3DXFont* second = nullptr;
    ASSERT_EQ(D3DXCreateFont(device_, -20, 0, FW_NORMAL, 1, TRUE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"No Such Face 7f3a", &second),
              S_OK);
    RECT r{0, 0, 0, 0};
    // The height of -20 asks for an em of 20 pixels, so even with a substituted face the line is
    // taller than 15.
    EXPECT_GT(second->DrawTextW(nullptr, L"x", -1, &r, DT_CALCRECT, 0), 15);
    EXPECT_GT(device_->AddRef() - 1, before);
    device_->Release();
    second->Release();
    // The count must return exactly to its earlier value: a higher one would mean that the second
    // font left a reference to the device behind.
    EXPECT_EQ(device_->AddRef() - 1, before);
    device_->Release();

    // The font is told of the loss first and of the reset second, the order a program follows
    // around a device reset. The device itself is not reset here.
    EXPECT_EQ(font_->OnLostDevice(), S_OK);
    EXPECT_EQ(font_->OnResetDevice(), S_OK);
    Clear();
    Draw(L"Again", {5, 5, 0, 0}, DT_NOCLIP, 0xFFFFFFFF);
    EXPECT_LT(LitBounds(ReadBack()).left, LONG(kWidth));
}

TEST_P(FontDraw, CreationRefusesBadArguments) {
    // An invalid non-null value, never dereferenced, so that the null seen after the failed call
    // proves that the function cleared the output.
    ID3DXFont* font = reinterpret_cast<ID3DXFont*>(1);
    // Captures what the refused calls may print, which keeps expected errors out of the test log.
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3DXCreateFont(nullptr, 15, 0, FW_BOLD, 1, FALSE, 0, 0, 0, 0, L"Arial", &font),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(D3DXCreateFont(device_, 100000, 0, FW_BOLD, 1, FALSE, 0, 0, 0, 0, L"Arial", &font),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateFont(device_, 15, 0, FW_BOLD, 1, FALSE, 0, 0, 0, 0, L"Arial", nullptr),
              D3DERR_INVALIDCALL);
    D3DXFONT_DESCW desc{};
    desc.Height = 15;
    // A FaceFile without a path is what a failed lookup leaves, so the creation must report that
    // no font was found.
    EXPECT_EQ(CreateFontFromFile(device_, desc, FaceFile{}, &font), D3DERR_NOTFOUND);
    EXPECT_EQ(font, nullptr);
    testing::internal::GetCapturedStderr();
    // A long face name is cut to the field, not refused.
    const std::wstring longName(100, L'x');
    ASSERT_EQ(D3DXCreateFont(device_, 15, 0, FW_BOLD, 1, FALSE, 0, 0, 0, 0, longName.c_str(), &font), S_OK);
    font->GetDescW(&desc);
    // The field holds LF_FACESIZE characters including the terminating zero, so one fewer of the
    // 100 are kept.
    EXPECT_EQ(std::wstring(desc.FaceName), std::wstring(LF_FACESIZE - 1, L'x'));
    font->Release();
}

// Gives the suffix of each test's name, so that results read HAL or REF instead of a bare index.
// Any type but HAL is labelled REF, so a third device type would need a name of its own.
std::string DeviceName(const testing::TestParamInfo<D3DDEVTYPE>& info) {
    return info.param == D3DDEVTYPE_HAL ? "HAL" : "REF";
}

// Runs every FontDraw test once for each device type; SetUp skips the runs whose type the machine
// does not offer.
INSTANTIATE_TEST_SUITE_P(Devices, FontDraw, testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF), DeviceName);

} // namespace
