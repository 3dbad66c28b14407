// Image decoding without a device: every bitmap kind, PNG, TGA and JPEG;
// the box-filtered mip levels; truncated, corrupt and oversized files.
#include "platform/d3dx/texture/image.h"

#include "image_files.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <functional>

namespace {

using d3dx::image::Image;
using d3dx_test::BmpLayout;
using d3dx_test::Bytes;

::testing::AssertionResult Decodes(const Bytes& bytes, Image* img) {
    // Carries the decoder's reason into the assertion's message. The image is the caller's, who
    // checks its contents afterwards.
    std::string error;
    if (d3dx::image::Decode(bytes, img, &error))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "refused: " << error;
}

// Refused, with a reason that mentions `fragment`.
::testing::AssertionResult Refused(const Bytes& bytes, const std::string& fragment = "") {
    Image img;
    // A width no test file has. Together with the still empty texels it shows that a refused file
    // left the output as it was, even when decoding failed halfway.
    img.width = 77;
    std::string error;
    if (d3dx::image::Decode(bytes, &img, &error))
        return ::testing::AssertionFailure() << "decoded a " << img.width << " x " << img.height << " image";
    if (error.empty())
        return ::testing::AssertionFailure() << "refused without a reason";
    if (img.width != 77 || !img.texels.empty())
        return ::testing::AssertionFailure() << "output was touched";
    // The reason is checked last, so a missing reason or a touched output is reported as such and
    // not as a mismatch of words. Callers that pass no fragment accept any reason.
    if (error.find(fragment) == std::string::npos)
        return ::testing::AssertionFailure() << "reason \"" << error << "\" lacks \"" << fragment << "\"";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult TexelsNear(const Image& img, const std::vector<std::uint32_t>& want, int tol = 0) {
    // Must come before the loop, which reads both lists with one index.
    if (img.texels.size() != want.size())
        return ::testing::AssertionFailure() << img.texels.size() << " texels, want " << want.size();
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Goes through blue, green, red and alpha in turn. The tolerance applies to each channel
        // by itself; the difference of two packed values would mean nothing, since one step in red
        // is 65536 steps in blue.
        for (int shift = 0; shift < 32; shift += 8) {
            int got = (img.texels[i] >> shift) & 0xFF, exp = (want[i] >> shift) & 0xFF;
            if (std::abs(got - exp) > tol) {
                char buf[128];
                // Turns the index into a column and a row: with a width of 3, index 4 is texel (1,
                // 1). The values are printed in hexadecimal so that the channels can be read off.
                std::snprintf(buf, sizeof buf, "texel (%zu, %zu) is %08X, want %08X (tolerance %d)",
                              i % img.width, i / img.width, img.texels[i], want[i], tol);
                return ::testing::AssertionFailure() << buf;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// 3 x 2 texels (odd width, so rows are padded), row 0 on top.
const std::vector<std::uint32_t> kSix = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                         0xFF102030, 0xFFFFFFFF, 0xFF000000};

BmpLayout Bmp24() {
    // A row of three texels takes 9 bytes and is padded to 12 in the file, so a decoder that
    // ignored the padding would go wrong from the second row on.
    return {3, 2, 24, false, 0, {}, {}, kSix};
}

// RGBA bytes of kSix with the given alphas.
std::vector<std::uint8_t> Rgba(const std::vector<std::uint32_t>& argb, int channels) {
    // Reorders packed ARGB into the byte order the encoders take: 0x80FF0000 becomes FF 00 00 80
    // with four channels and FF 00 00 with three, where the alpha is dropped.
    std::vector<std::uint8_t> out;
    for (std::uint32_t t : argb) {
        out.push_back((t >> 16) & 0xFF);
        out.push_back((t >> 8) & 0xFF);
        out.push_back(t & 0xFF);
        if (channels == 4)
            out.push_back(t >> 24);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Formats
// ---------------------------------------------------------------------------
TEST(D3DXImageDecode, Bitmap24BitsHasNoAlpha) {
    Image img;
    ASSERT_TRUE(Decodes(d3dx_test::MakeBmp(Bmp24()), &img));
    EXPECT_EQ(img.width, 3u);
    EXPECT_EQ(img.height, 2u);
    // The expected texels still have 0xFF as alpha: a format without alpha decodes as opaque, and
    // the flag tells that this value did not come from the file.
    EXPECT_FALSE(img.hasAlpha);
    EXPECT_EQ(img.fileFormat, D3DXIFF_BMP);
    EXPECT_TRUE(TexelsNear(img, kSix));
}

TEST(D3DXImageDecode, BitmapTopDownRows) {
    BmpLayout s = Bmp24();
    // Only the order of the rows in the file changes, which a bitmap marks by a negative height.
    // The decoded image must be the same with row 0 on top.
    s.topDown = true;
    Image img;
    ASSERT_TRUE(Decodes(d3dx_test::MakeBmp(s), &img));
    EXPECT_TRUE(TexelsNear(img, kSix));
}

TEST(D3DXImageDecode, Bitmap32BitsWithAlphaKeepsIt) {
    // Mixes zero, tiny, partial and full alphas. One texel is entirely zero and must stay
    // transparent, because the others show that the fourth byte is in use.
    std::vector<std::uint32_t> texels = {0x80FF0000, 0x00000000, 0xFF0000FF,
                                         0x40102030, 0xFFFFFFFF, 0x01000000};
    Image img;
    ASSERT_TRUE(Decodes(d3dx_test::MakeBmp({3, 2, 32, false, 0, {}, {}, texels}), &img));
    EXPECT_TRUE(img.hasAlpha);
    EXPECT_TRUE(TexelsNear(img, texels));
}

TEST(D3DXImageDecode, Bitmap32BitsWithZeroAlphaIsOpaque) {
    std::vector<std::uint32_t> texels;
    // Clears all the alpha bytes. When every one is zero the fourth byte is taken as unused, and
    // the image comes out opaque instead of invisible.
    for (std::uint32_t t : kSix)
        texels.push_back(t & 0xFFFFFF);
    Image img;
    ASSERT_TRUE(Decodes(d3dx_test::MakeBmp({3, 2, 32, false, 0, {}, {}, texels}), &img));
    EXPECT_FALSE(img.hasAlpha);
    EXPECT_TRUE(TexelsNear(img, kSix));
}

TEST(D3DXImageDecode, BitmapPalettized) {
    // Palette entries are plain RGB, and the texels passed to MakeBmp are indices into them. Entry
    // i is the colour of texel i in kSix, so the indices 0 to 5 reproduce it.
    std::vector<std::uint32_t> palette = {0xFF0000, 0x00FF00, 0x0000FF, 0x102030, 0xFFFFFF, 0x000000};
    struct Case {
        int bits;
        std::vector<std::uint32_t> palette;
    };
    // At 4 bits two texels share a byte, and the odd width leaves half a byte unused at the end of
    // each row before the padding.
    for (const Case& c : {Case{8, palette}, Case{4, palette}}) {
        Image img;
        ASSERT_TRUE(
            Decodes(d3dx_test::MakeBmp({3, 2, c.bits, false, 0, c.palette, {}, {0, 1, 2, 3, 4, 5}}), &img))
            << c.bits << " bits";
        EXPECT_FALSE(img.hasAlpha);
        EXPECT_TRUE(TexelsNear(img, kSix)) << c.bits << " bits";
    }
    Image mono;
    // Nine texels at one bit each need a second byte, so the last one checks the step from one
    // byte to the next.
    ASSERT_TRUE(Decodes(
        d3dx_test::MakeBmp({9, 1, 1, false, 0, {0x000000, 0xFFFFFF}, {}, {1, 0, 1, 1, 0, 0, 0, 0, 1}}),
        &mono));
    EXPECT_TRUE(TexelsNear(mono, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000,
                                  0xFF000000, 0xFF000000, 0xFFFFFFFF}));
}

TEST(D3DXImageDecode, Bitmap16BitsWithMasks) {
    // 5-6-5: pure red, pure green, pure blue.
    BmpLayout s{3, 1, 16, false, 3, {}, {0xF800, 0x07E0, 0x001F}, {0xF800, 0x07E0, 0x001F}};
    Image img;
    ASSERT_TRUE(Decodes(d3dx_test::MakeBmp(s), &img));
    EXPECT_FALSE(img.hasAlpha);
    // A full field must widen to 255. Shifting alone would turn 31 in five bits into 248 and 63 in
    // six bits into 252.
    EXPECT_TRUE(TexelsNear(img, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF}));
}

TEST(D3DXImageDecode, PngTgaJpeg) {
    std::vector<std::uint32_t> withAlpha = {0x80FF0000, 0xFF00FF00, 0x000000FF,
                                            0xC0102030, 0xFFFFFFFF, 0x20000000};
    struct Case {
        const char* name;
        Bytes bytes;
        D3DXIMAGE_FILEFORMAT format;
        bool alpha;
        std::vector<std::uint32_t> want;
        // The largest difference allowed in a channel. The lossless formats get 0, so any changed
        // bit fails; only JPEG is given room.
        int tolerance;
    };
    // A flat colour survives JPEG's quantisation almost unchanged.
    std::vector<std::uint32_t> flat(16 * 16, 0xFF4080C0);
    // The encoders are fed the same texels that are expected back, so each case is a round trip.
    // The run-length TGA carries varied alphas, which checks that packets keep all four bytes
    // together.
    const Case cases[] = {
        {"PNG RGBA", d3dx_test::EncodePng(3, 2, 4, Rgba(withAlpha, 4)), D3DXIFF_PNG, true, withAlpha, 0},
        {"PNG RGB", d3dx_test::EncodePng(3, 2, 3, Rgba(kSix, 3)), D3DXIFF_PNG, false, kSix, 0},
        {"TGA RGB", d3dx_test::EncodeTga(3, 2, 3, Rgba(kSix, 3), false), D3DXIFF_TGA, false, kSix, 0},
        {"TGA RGBA run-length", d3dx_test::EncodeTga(3, 2, 4, Rgba(withAlpha, 4), true), D3DXIFF_TGA, true,
         withAlpha, 0},
        {"JPEG", d3dx_test::EncodeJpeg(16, 16, 3, Rgba(flat, 3)), D3DXIFF_JPG, false, flat, 3},
    };
    for (const Case& c : cases) {
        Image img;
        ASSERT_TRUE(Decodes(c.bytes, &img)) << c.name;
        EXPECT_EQ(img.fileFormat, c.format) << c.name;
        EXPECT_EQ(img.hasAlpha, c.alpha) << c.name;
        EXPECT_TRUE(TexelsNear(img, c.want, c.tolerance)) << c.name;
    }
}

// 16-bit samples come out as their stored levels, scaled to 8 bits with
// rounding (v * 255 / 65535), unless the file's gAMA chunk says they are
// stored otherwise: then as a viewer on an sRGB display shows them.
TEST(D3DXImageDecode, SixteenBitPngKeepsItsLevelsUnlessItsGammaSaysOtherwise) {
    // Five levels from black to white in quarter steps, with values that do not divide evenly into
    // 8 bits.
    const std::vector<std::uint16_t> ramp = {0, 0x4000, 0x8000, 0xC000, 0xFFFF};
    // 0x4000 is 16384, and 16384 * 255 / 65535 = 63.75, which rounds to 64 (0x40); cutting the
    // fraction off would give 63. 0xC000 gives 191.25 and so 191 (0xBF).
    const std::vector<std::uint32_t> rampLevels = {0xFF000000, 0xFF404040, 0xFF808080, 0xFFBFBFBF,
                                                   0xFFFFFFFF};
    // Linear light (gAMA 1.0) shown on an sRGB display: 255 * v^(1 / 2.2).
    const std::vector<std::uint32_t> rampFromLinear = {0xFF000000, 0xFF888888, 0xFFBABABA, 0xFFE0E0E0,
                                                       0xFFFFFFFF};
    struct Case {
        const char* name;
        d3dx_test::PngLayout layout;
        bool alpha;
        std::vector<std::uint32_t> want;
        int tolerance;
    };
    // In the layouts, the number after the samples is the gamma times 100000, so 45455 is 1/2.2
    // and 100000 is linear; the two flags after it ask for an sRGB chunk and for interlacing. A
    // gamma of 1/2.2 already matches the display, so the levels stay. From linear light 0x4000
    // becomes 255 * 0.25^(1/2.2), about 136 (0x88). In the last case the same sample 0x8000
    // becomes 0xBA as green but 0x80 as alpha, since gamma does not apply to alpha.
    const Case cases[] = {
        {"grey ramp", {5, 1, PNG_COLOR_TYPE_GRAY, 16, ramp}, false, rampLevels, 0},
        {"grey ramp, interlaced",
         {5, 1, PNG_COLOR_TYPE_GRAY, 16, ramp, 0, false, true},
         false,
         rampLevels,
         0},
        {"grey ramp with an sRGB chunk",
         {5, 1, PNG_COLOR_TYPE_GRAY, 16, ramp, 0, true},
         false,
         rampLevels,
         0},
        {"grey ramp with gAMA 1/2.2", {5, 1, PNG_COLOR_TYPE_GRAY, 16, ramp, 45455}, false, rampLevels, 0},
        {"grey ramp with gAMA 1.0", {5, 1, PNG_COLOR_TYPE_GRAY, 16, ramp, 100000}, false, rampFromLinear, 1},
        {"RGB",
         {2, 1, PNG_COLOR_TYPE_RGB, 16, {0x4000, 0x8000, 0xC000, 0xFFFF, 0x0101, 0}},
         false,
         {0xFF4080BF, 0xFFFF0100},
         0},
        {"RGBA",
         {2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {0xFFFF, 0, 0x8000, 0x4000, 0x1234, 0x5678, 0x9ABC, 0xFFFF}},
         true,
         {0x40FF0080, 0xFF12569A},
         0},
        {"grey and alpha",
         {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0xC000, 0x8000, 0x4000, 0}},
         true,
         {0x80BFBFBF, 0x00404040},
         0},
        {"RGB with gAMA 1.0: colour corrected, alpha as stored",
         {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {0x4000, 0x8000, 0xC000, 0x8000}, 100000},
         true,
         {0x8088BAE0},
         1},
    };
    for (const Case& c : cases) {
        Image img;
        ASSERT_TRUE(Decodes(d3dx_test::MakePng(c.layout), &img)) << c.name;
        EXPECT_EQ(img.fileFormat, D3DXIFF_PNG) << c.name;
        EXPECT_EQ(img.hasAlpha, c.alpha) << c.name;
        EXPECT_TRUE(TexelsNear(img, c.want, c.tolerance)) << c.name;
    }
}

// Decoded fitted to a smaller size: the texels Resize makes of the whole
// image, box-averaged or nearest, for every decoder and for ratios that
// are not whole numbers; a fit as large as the file or larger is not used.
TEST(D3DXImageDecode, FittedDecodeIsTheWholeImageResized) {
    // Both sides are odd and neither divides evenly by most of the sizes tried below, so blocks
    // begin and end inside texels.
    std::vector<std::uint32_t> texels(37 * 23);
    std::uint32_t seed = 7;
    for (std::uint32_t& t : texels) {
        // Arithmetic that wraps at 32 bits from a fixed seed, so the image looks random but is the
        // same in every run. Alpha is forced to 255 because some of the formats used cannot store
        // it.
        seed = seed * 1664525u + 1013904223u;
        t = seed | 0xFF000000u;
    }
    // Multiplying by 257 spreads an 8-bit level over 16 bits. The few low bits added on top keep
    // the samples off exact 8-bit levels, so the order of rounding and averaging can show.
    std::vector<std::uint16_t> samples;
    for (std::uint32_t t : texels)
        for (int shift : {16, 8, 0})
            samples.push_back(std::uint16_t(((t >> shift) & 0xFF) * 257 + (t & 0x7F)));
    const d3dx_test::PngLayout png16{37, 23, PNG_COLOR_TYPE_RGB, 16, samples};
    d3dx_test::PngLayout interlaced = png16;
    // Interlaced rows arrive in several passes, so the decoder cannot average a block from
    // consecutive rows as it can with the other files.
    interlaced.interlaced = true;
    BmpLayout bmp{37, 23, 32, false, 0, {}, {}, texels};
    const struct {
        const char* name;
        Bytes bytes;
    } files[] = {
        {"PNG", d3dx_test::EncodePng(37, 23, 4, Rgba(texels, 4))},
        {"16-bit PNG", d3dx_test::MakePng(png16)},
        {"interlaced PNG", d3dx_test::MakePng(interlaced)},
        {"JPEG", d3dx_test::EncodeJpeg(37, 23, 3, Rgba(texels, 3))},
        {"bitmap", d3dx_test::MakeBmp(bmp)},
        {"TGA", d3dx_test::EncodeTga(37, 23, 4, Rgba(texels, 4), true)},
    };
    // Covers a reduction on both axes, by 3.7 and about 3.3, one texel less in width, a single
    // texel, and height alone. The last two are the edges: exactly the file's size, and a width
    // past the file's with a smaller height.
    const struct { UINT width, height; } sizes[] = {{10, 7}, {36, 23}, {1, 1}, {37, 5}, {37, 23}, {38, 20}};
    for (const auto& f : files) {
        Image whole;
        ASSERT_TRUE(Decodes(f.bytes, &whole)) << f.name;
        for (const auto& size : sizes) {
            for (bool point : {false, true}) {
                const d3dx::image::Fit fit{size.width, size.height, point};
                // The fit is dropped as a whole when either side is larger than the file. For 38 x
                // 20 the height would fit, but the expected result is the full 37 x 23.
                const bool used = size.width <= 37 && size.height <= 23;
                // The expectation comes from Resize on the same decoder's full output, so what
                // JPEG loses cancels out and the comparison below can be exact.
                const Image want = used ? d3dx::image::Resize(whole, size.width, size.height, point) : whole;
                Image fitted;
                std::string error;
                ASSERT_TRUE(d3dx::image::Decode(f.bytes, &fitted, &error, &fit)) << f.name << ": " << error;
                EXPECT_EQ(fitted.width, want.width) << f.name;
                EXPECT_EQ(fitted.height, want.height) << f.name;
                // The file's own size is reported even when the texels are fewer, so a caller can
                // still learn what was on disk.
                EXPECT_EQ(fitted.fileWidth, 37u) << f.name;
                EXPECT_EQ(fitted.fileHeight, 23u) << f.name;
                EXPECT_EQ(fitted.hasAlpha, whole.hasAlpha) << f.name;
                EXPECT_TRUE(TexelsNear(fitted, want.texels)) << f.name << " fitted to " << size.width << " x "
                                                             << size.height << (point ? ", point" : "");
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Mip levels
// ---------------------------------------------------------------------------
TEST(D3DXImageDecode, FullChainLevelCounts) {
    struct Case {
        UINT w, h, levels;
    };
    // The longer side decides: a chain has one level more than the times that side can be halved,
    // rounding down, before it reaches 1. For 5 x 3 that is 5, 2, 1 and so three levels; 1000 lies
    // between 512 and 1024 and gives ten.
    for (Case c : {Case{1, 1, 1}, Case{2, 2, 2}, Case{256, 256, 9}, Case{256, 64, 9}, Case{5, 3, 3},
                   Case{512, 1, 10}, Case{3, 1000, 10}})
        EXPECT_EQ(d3dx::image::FullChainLevels(c.w, c.h), c.levels) << c.w << " x " << c.h;
}

TEST(D3DXImageDecode, BoxFilterOfACheckerIsGrey) {
    Image checker;
    checker.width = checker.height = 2;
    // Black and white on the diagonals, so every row and column holds both. Averaging only one
    // axis or picking one texel would show.
    checker.texels = {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000};
    Image half = d3dx::image::HalveBox(checker);
    EXPECT_EQ(half.width, 1u);
    EXPECT_EQ(half.height, 1u);
    EXPECT_TRUE(TexelsNear(half, {0xFF808080})); // (0 + 255 + 255 + 0 + 2) / 4 = 128

    // 4 x 2 with distinct blocks: each output texel averages its own 2 x 2 block.
    Image wide;
    wide.width = 4;
    wide.height = 2;
    wide.texels = {0x00000010, 0x00000020, 0x40000000, 0x40000000, //
                   0x00000030, 0x00000040, 0x00FF0000, 0x00FF0000};
    Image w2 = d3dx::image::HalveBox(wide);
    // Channels are averaged independently, without weighting colour by alpha: in the second block
    // the red comes entirely from texels whose alpha is zero and still counts in full.
    EXPECT_TRUE(TexelsNear(w2, {0x00000028, 0x20800000})); // blue (16+32+48+64)/4; alpha 128/4, red 510/4

    // A single row halves along x only, averaging pairs.
    Image row;
    row.width = 4;
    row.height = 1;
    // The second texel's blue is 0xFE, so the pair averages to 127 exactly, and the result does
    // not depend on how a half is rounded.
    row.texels = {0xFF000000, 0xFF0000FE, 0xFF00FF00, 0xFF00FF00};
    Image r2 = d3dx::image::HalveBox(row);
    EXPECT_EQ(r2.height, 1u);
    // The height stays at 1 instead of falling to 0. Treating the row as a 2 x 2 block would read
    // past the end of the texels.
    EXPECT_TRUE(TexelsNear(r2, {0xFF00007F, 0xFF00FF00}));
}

// Every channel of every output texel is the rounded mean of its 2 x 2 block,
// exactly; odd sizes leave the last column and row out. Channels near 255 and
// neighbours of very different values catch sums spilling between channels.
TEST(D3DXImageDecode, BoxFilterRoundsEachChannelOfEachBlock) {
    Image img;
    img.width = 9;
    img.height = 7;
    std::uint32_t seed = 12345;
    for (UINT i = 0; i < img.width * img.height; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Every fifth texel is all ones and some others put 0 next to 255, so that a carry out of
        // one channel would change its neighbour.
        img.texels.push_back(i % 5 == 0 ? 0xFFFFFFFFu : i % 7 == 0 ? 0xFF00FF01u : seed);
    }
    Image half = d3dx::image::HalveBox(img);
    ASSERT_EQ(half.width, 4u);
    ASSERT_EQ(half.height, 3u);
    for (UINT y = 0; y < half.height; ++y)
        for (UINT x = 0; x < half.width; ++x) {
            std::uint32_t expected = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                // Starts at 2 so that dividing by 4 rounds halves up. Four channels of 255 give
                // 1022, and 1022 / 4 is 255, so the addition cannot push a result past 8 bits.
                std::uint32_t sum = 2;
                for (UINT dy = 0; dy < 2; ++dy)
                    for (UINT dx = 0; dx < 2; ++dx)
                        sum += (img.texels[(2 * y + dy) * img.width + 2 * x + dx] >> shift) & 0xFF;
                expected |= (sum / 4) << shift;
            }
            // Exact, with no tolerance: this plain loop is the reference for whatever faster way
            // HalveBox uses.
            EXPECT_EQ(half.texels[y * half.width + x], expected) << "texel " << x << ", " << y;
        }
}

TEST(D3DXImageDecode, ChainSizesHalveDownToOne) {
    Image img;
    img.width = 5;
    img.height = 3;
    img.texels.assign(15, 0xFF123456);
    std::vector<std::pair<UINT, UINT>> sizes;
    for (UINT level = 0; level < d3dx::image::FullChainLevels(5, 3); ++level) {
        sizes.push_back({img.width, img.height});
        // An average of equal values must be that value, so a flat image keeps its colour through
        // every level. A rounding error would build up from one level to the next.
        EXPECT_TRUE(TexelsNear(img, std::vector<std::uint32_t>(img.texels.size(), 0xFF123456)))
            << "level " << level;
        // Also runs after the last level, so HalveBox has to accept a 1 x 1 image although that
        // result is not looked at.
        img = d3dx::image::HalveBox(img);
    }
    // 5 x 3 halves to 2 x 1, dropping the odd column and row. Then the height is held at 1 while
    // the width goes on to 1.
    EXPECT_EQ(sizes, (std::vector<std::pair<UINT, UINT>>{{5, 3}, {2, 1}, {1, 1}}));
}

// ---------------------------------------------------------------------------
// Bad files
// ---------------------------------------------------------------------------
TEST(D3DXImageDecode, EveryPrefixIsRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The two TGA cases matter because raw data can be measured in advance, while run-length data
    // shows that it is short only as it is unpacked.
    const Case cases[] = {
        {"BMP 8 bits", d3dx_test::MakeBmp({3, 2, 8, false, 0, {0xFF0000, 0x00FF00}, {}, {0, 1, 0, 1, 1, 0}})},
        {"BMP 24 bits", d3dx_test::MakeBmp(Bmp24())},
        {"PNG", d3dx_test::EncodePng(3, 2, 4, Rgba(kSix, 4))},
        {"TGA", d3dx_test::EncodeTga(3, 2, 3, Rgba(kSix, 3), false)},
        {"TGA run-length", d3dx_test::EncodeTga(3, 2, 3, Rgba(kSix, 3), true)},
        {"JPEG", d3dx_test::EncodeJpeg(8, 8, 3, Rgba(std::vector<std::uint32_t>(64, 0xFF336699), 3))},
    };
    for (const Case& c : cases) {
        Image full;
        ASSERT_TRUE(Decodes(c.bytes, &full)) << c.name;
        // Starts with no bytes at all and ends one byte short of the full file, so even the loss
        // of the very last byte must be noticed.
        for (std::size_t n = 0; n < c.bytes.size(); ++n) {
            Bytes prefix(c.bytes.begin(), c.bytes.begin() + std::ptrdiff_t(n));
            EXPECT_TRUE(Refused(prefix)) << c.name << ", first " << n << " of " << c.bytes.size() << " bytes";
        }
    }
}

TEST(D3DXImageDecode, CorruptBitmapsAreRefusedWithAReason) {
    struct Case {
        const char* name;
        std::function<Bytes()> make;
        const char* reason;
    };
    // Builds a good bitmap and overwrites a few header bytes, which leaves everything else valid,
    // so the refusal can only come from the field changed. The returned function captures the
    // layout, offset and bytes by value, because it runs after this call has returned.
    auto patched = [](BmpLayout layout, std::size_t at, std::vector<std::uint8_t> with) {
        return [=] {
            Bytes b = d3dx_test::MakeBmp(layout);
            for (std::size_t i = 0; i < with.size(); ++i)
                b[at + i] = with[i];
            return b;
        };
    };
    BmpLayout pal{3, 2, 8, false, 0, {0xFF0000, 0x00FF00}, {}, {0, 1, 0, 1, 1, 0}};
    BmpLayout badIndex = pal;
    // The palette has two entries, so 7 fits in the 8 bits of a texel but points past the table.
    badIndex.texels[4] = 7;
    // The offsets are those of the bitmap headers, little-endian: 10 is where the pixels start, 14
    // the header's size, 18 the width, 26 the planes, 28 the bits per pixel, 30 the compression
    // and 46 the number of colours. The bytes {0x00, 0x02} at 46 thus read as 512 colours, more
    // than the 256 that 8 bits can address, and four bytes of 0xFF at 18 read as a width of -1.
    const Case cases[] = {
        {"run-length 8 bits", patched(pal, 30, {1}), "run-length"},
        {"run-length 4 bits", patched({3, 2, 4, false, 0, {0, 0xFFFFFF}, {}, {0, 1, 0, 1, 1, 0}}, 30, {2}),
         "run-length"},
        {"embedded PNG", patched(Bmp24(), 30, {5}), "PNG"},
        {"unknown compression", patched(Bmp24(), 30, {9}), "compression"},
        {"palette index past the palette", [=] { return d3dx_test::MakeBmp(badIndex); }, "palette index 7"},
        {"palette larger than the bit depth allows", patched(pal, 46, {0x00, 0x02}), "palette of 512"},
        {"two planes", patched(Bmp24(), 26, {2}), "plane"},
        {"12 bits per pixel", patched(Bmp24(), 28, {12}), "bit depth 12"},
        {"unknown header size", patched(Bmp24(), 14, {41}), "header size 41"},
        {"zero width", patched(Bmp24(), 18, {0, 0, 0, 0}), "bad size"},
        {"negative width", patched(Bmp24(), 18, {0xFF, 0xFF, 0xFF, 0xFF}), "bad size"},
        {"pixel offset past the end", patched(Bmp24(), 10, {0xFF, 0xFF, 0, 0}), "truncated"},
        {"masks with a gap",
         [] {
             // The first mask has two separate groups of set bits, so no single shift can extract
             // the channel from it.
             return d3dx_test::MakeBmp({1, 1, 32, false, 3, {}, {0x00FF00FF, 0xFF00, 0xFF}, {0}});
         },
         "one run"},
        {"masks on 24 bits", patched(Bmp24(), 30, {3}), "bit masks"},
        {"not an image", [] { return Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}; },
         "not an image"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Refused(c.make(), c.reason)) << c.name;
}

TEST(D3DXImageDecode, HugeDeclaredSizesAreRefusedBeforeDecoding) {
    // Headers alone, claiming images far larger than the bytes that follow.
    auto header = [](std::uint32_t w, std::uint32_t h) {
        // A real 1 x 1 bitmap whose size fields alone are overwritten, byte by byte, lowest first.
        Bytes b = d3dx_test::MakeBmp({1, 1, 24, false, 0, {}, {}, {0}});
        for (int i = 0; i < 4; ++i) {
            b[18 + i] = (w >> (8 * i)) & 0xFF;
            b[22 + i] = (h >> (8 * i)) & 0xFF;
        }
        return b;
    };
    EXPECT_TRUE(Refused(header(100000, 100000), "beyond the limit"));
    EXPECT_TRUE(Refused(header(0x7FFFFFFF, 1), "beyond the limit"));
    // Both sides are below 16384, but together they make 256 million texels, so this case reaches
    // the limit on the total and not the one on a side.
    EXPECT_TRUE(Refused(header(16000, 16000), "beyond the limit")) << "each side allowed, the total is not";
    // At three bytes a texel 4000 x 4000 needs 48 MB. The size itself is accepted, so what gives
    // the file away is its missing data.
    EXPECT_TRUE(Refused(header(4000, 4000), "truncated")) << "allowed size, but the bytes are not there";

    // A PNG whose header claims 16384 x 16384: refused from its header.
    Bytes png = d3dx_test::EncodePng(1, 1, 3, {1, 2, 3});
    // Each side becomes 0x00004000, which is 16384 and just allowed, leaving the total as the
    // reason. The chunk's checksum is not updated, and the size must still be what the message
    // names.
    for (int at : {16, 20}) { // IHDR width and height, big-endian
        png[at] = 0;
        png[at + 1] = 0;
        png[at + 2] = 0x40;
        png[at + 3] = 0;
    }
    EXPECT_TRUE(Refused(png, "beyond the limit"));
    // Beyond what a side may be: the message still names the limit.
    for (int at : {16, 20}) {
        // Makes each side 0x0000FFFF, or 65535, by changing the two low bytes.
        png[at + 2] = 0xFF;
        png[at + 3] = 0xFF;
    }
    EXPECT_TRUE(Refused(png, "beyond the limit of 16384 texels a side"));
}

// A declared size is held against the bytes present before a decoder runs
// (and allocates): a tiny RLE TGA or a 100 KB PNG cannot hold 16384 x 4096
// RGB texels (deflate needs at least about 195 KB for them).
TEST(D3DXImageDecode, DeclaredSizesLargerThanTheBytesCanHoldAreRefused) {
    const std::vector<std::uint8_t> black(4 * 4 * 3, 0);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes rle = d3dx_test::EncodeTga(4, 4, 3, black, true);
    Bytes raw = d3dx_test::EncodeTga(4, 4, 3, black, false);
    Bytes png = d3dx_test::EncodePng(4, 4, 3, black);
    // Offsets 12 and 14 of a TGA header hold the width and height. 0x4000 and 0x1000 ask for 67
    // million texels, while the data behind them is still that of a 4 x 4 image.
    for (Bytes* tga : {&rle, &raw}) {
        (*tga)[12] = 0x00; // 16384 x 4096, little-endian
        (*tga)[13] = 0x40;
        (*tga)[14] = 0x00;
        (*tga)[15] = 0x10;
    }
    // Padding counts as bytes present, so this file gets past a check that only looks for a
    // minimal amount of data. About 201 MB of RGB at deflate's best ratio of roughly 1000 to 1
    // still needs more than 100 KB.
    png.resize(png.size() + 100000, 0); // 100 KB of padding after the image
    for (int at : {16, 20}) {
        png[at] = 0;
        png[at + 1] = 0;
        png[at + 2] = at == 16 ? 0x40 : 0x10;
        png[at + 3] = 0;
    }
    const Case cases[] = {{"RLE TGA", rle}, {"raw TGA", raw}, {"PNG", png}};
    // The message is the header check's own: no decoder ran.
    for (const Case& c : cases)
        EXPECT_TRUE(Refused(c.bytes, "texels need at least")) << c.what;

    // A real, well-compressed image is not held back: 2048 x 2048 grey
    // texels of one value make a PNG of a few KB and a TGA of 33 KB.
    const std::vector<std::uint8_t> grey(2048 * 2048, 128);
    Image img;
    EXPECT_TRUE(Decodes(d3dx_test::EncodePng(2048, 2048, 1, grey), &img));
    EXPECT_TRUE(Decodes(d3dx_test::EncodeTga(2048, 2048, 1, grey, true), &img));
}

// ---------------------------------------------------------------------------
// JPEG layouts and hostile JPEG files
// ---------------------------------------------------------------------------
// Samples of an image of `texels` (A8R8G8B8) as stored by a JPEG of that many components.
std::vector<std::uint8_t> Samples(const std::vector<std::uint32_t>& texels, int components) {
    // For a single component the green channel alone is stored. The expected grey image in
    // JpegLayouts is made from green too, so the two must be changed together.
    std::vector<std::uint8_t> out;
    for (std::uint32_t t : texels) {
        const std::uint8_t r = (t >> 16) & 0xFF, g = (t >> 8) & 0xFF, b = t & 0xFF;
        if (components == 1) {
            out.push_back(g);
        } else if (components == 3) {
            out.insert(out.end(), {r, g, b});
        } else { // CMYK as Adobe stores it (inverted): 255 is no ink
            // With K at 255 the usual conversion, channel times K over 255, gives r, g and b back
            // unchanged, so the CMYK case can expect the same colours as the RGB ones.
            out.insert(out.end(), {r, g, b, 255});
        }
    }
    return out;
}

TEST(D3DXImageDecode, JpegLayouts) {
    // Four flat 8 x 8 blocks (16 x 16 texels), so quantisation barely moves them.
    std::vector<std::uint32_t> quads(16 * 16);
    // The two colours alternate like a checkerboard of quarters. The edges fall on multiples of 8,
    // JPEG's block size, so no block contains both colours.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            quads[y * 16 + x] = (y < 8) == (x < 8) ? 0xFFC04020 : 0xFF2060A0;
    std::vector<std::uint32_t> grey(16 * 16);
    // Takes the green byte and multiplies it by 0x010101 to copy it into red, green and blue: 0x40
    // becomes 0x404040. Alpha is then set to opaque.
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = (quads[i] >> 8 & 0xFF) * 0x010101u | 0xFF000000u;
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<std::uint32_t> want;
    };
    const Case cases[] = {
        {"baseline", d3dx_test::EncodeJpegWith(16, 16, 3, Samples(quads, 3), false), quads},
        {"progressive", d3dx_test::EncodeJpegWith(16, 16, 3, Samples(quads, 3), true), quads},
        {"grey", d3dx_test::EncodeJpegWith(16, 16, 1, Samples(quads, 1), false), grey},
        {"CMYK", d3dx_test::EncodeJpegWith(16, 16, 4, Samples(quads, 4), false), quads},
    };
    for (const Case& c : cases) {
        Image img;
        ASSERT_TRUE(Decodes(c.bytes, &img)) << c.name;
        EXPECT_EQ(img.width, 16u) << c.name;
        EXPECT_EQ(img.fileFormat, D3DXIFF_JPG) << c.name;
        EXPECT_FALSE(img.hasAlpha) << c.name;
        // The tolerance covers the rounding of the colour conversion and the quantisation. It is
        // far smaller than the distance between the two colours, so a swapped channel or quarter
        // would still fail.
        EXPECT_TRUE(TexelsNear(img, c.want, 6)) << c.name;
    }
}

// A progressive file's texels come from the file alone: six decodes of the
// same bytes agree texel for texel (uninitialised coefficient memory would not).
TEST(D3DXImageDecode, ProgressiveJpegDecodesTheSameEveryTime) {
    std::vector<std::uint32_t> ramp(24 * 24);
    // Red and green change from texel to texel, so the blocks have detail that the script below
    // leaves partly out of the file.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0xFF000000u | std::uint32_t(i * 7 % 256) << 16 | std::uint32_t(i % 24 * 10) << 8 | 0x40;
    // DC only, then one spectral band: most coefficients are never sent.
    const std::vector<d3dx_test::JpegScan> script = {{-1, 0, 0, 0, 0}, {0, 1, 5, 0, 0}};
    // The second scan carries coefficients 1 to 5 of the first component only. The remaining ones
    // must count as zero, and whether they do is what the repeated decodes can reveal.
    const Bytes bytes = d3dx_test::EncodeJpegWith(24, 24, 3, Samples(ramp, 3), true, script);
    Image first;
    ASSERT_TRUE(Decodes(bytes, &first));
    for (int run = 0; run < 5; ++run) {
        Image again;
        ASSERT_TRUE(Decodes(bytes, &again));
        // No tolerance, since the same bytes are decoded by the same code. The first decode counts
        // as number 1, hence the + 2 in the message.
        EXPECT_TRUE(TexelsNear(again, first.texels, 0)) << "decode " << run + 2;
    }
}

// Byte offset of the first marker `code` (the 0xFF before it) in a JPEG.
std::size_t FindMarker(const Bytes& b, std::uint8_t code) {
    // Starts after the two bytes that open every JPEG, so 0 is free to mean that the marker was
    // not found. It compares plain bytes and does not walk the segments, so the first match wins
    // even if it lies inside another segment.
    for (std::size_t i = 2; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == code)
            return i;
    return 0;
}

TEST(D3DXImageDecode, HostileJpegFilesAreRefusedWithAReason) {
    const std::vector<std::uint32_t> flat(16 * 16, 0xFF336699);
    const Bytes base = d3dx_test::EncodeJpegWith(16, 16, 3, Samples(flat, 3), false);
    // The offsets below are added to these results, and a result of 0 would damage the start of
    // the file instead of the table or frame header.
    ASSERT_NE(FindMarker(base, 0xC4), 0u);
    ASSERT_NE(FindMarker(base, 0xC0), 0u);

    // A Huffman table whose code counts add up past 256 (the counts follow
    // the marker, its length and the class/id byte).
    Bytes huffman = base;
    // The marker and the length take two bytes each and the class/id byte one, which puts the
    // counts at offset 5. Sixteen counts of 32 add up to 512 codes.
    for (std::size_t i = 0; i < 16; ++i)
        huffman[FindMarker(base, 0xC4) + 5 + i] = 0x20;

    // 16384 x 4096 declared in the frame header of a 600-byte file.
    Bytes huge = base;
    // In the frame header the marker, the length and the sample precision take five bytes; the
    // height follows at 5 and the width at 7.
    const std::size_t sof = FindMarker(base, 0xC0);
    huge[sof + 5] = 0x10, huge[sof + 6] = 0x00; // height, big-endian
    huge[sof + 7] = 0x40, huge[sof + 8] = 0x00; // width

    // Beyond the limit a side may have.
    Bytes wide = base;
    wide[sof + 7] = 0x4E, wide[sof + 8] = 0x20; // 20000

    // A grey image sent in 127 scans: DC, then each AC coefficient alone, then
    // a refinement of each.
    std::vector<d3dx_test::JpegScan> many = {{0, 0, 0, 0, 0}};
    // Sends each of the 63 AC coefficients without its lowest bit; the loop after it sends that
    // bit. With the DC scan this makes 1 + 63 + 63 = 127, each scan valid by itself, so only their
    // number can be the reason.
    for (int k = 1; k < 64; ++k)
        many.push_back({0, k, k, 0, 1});
    for (int k = 1; k < 64; ++k)
        many.push_back({0, k, k, 1, 0});
    const Bytes scans = d3dx_test::EncodeJpegWith(
        8, 8, 1, Samples(std::vector<std::uint32_t>(64, 0xFF808080), 1), true, many);

    // Entropy-coded data damaged in the middle: a marker where data belongs.
    Bytes damaged = base;
    // For three components the scan header is 14 bytes long, marker included, so offset 20 lies in
    // the compressed data behind it. The two bytes written there form a restart marker.
    const std::size_t sos = FindMarker(base, 0xDA);
    damaged[sos + 20] = 0xFF, damaged[sos + 21] = 0xD0 + 5;

    struct Case {
        const char* name;
        // Refers to the local files above instead of copying them, so the table must not outlive
        // them.
        const Bytes& bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"code counts past 256", huffman, "Huffman table"},
        {"huge declared size", huge, "texels need at least"},
        {"side beyond the limit", wide, "beyond the limit of 16384 texels a side"},
        {"127 scans", scans, "more than 100 scans"},
        {"damaged data", damaged, "cannot decode the JPEG"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Refused(c.bytes, c.reason)) << c.name;
        d3dx::image::Info info;
        std::string error;
        // Damage in the compressed data and the number of scans show up only after the header, so
        // for those two cases nothing is claimed about ReadInfo.
        const bool headerTells = std::string(c.name) != "damaged data" && std::string(c.name) != "127 scans";
        if (headerTells) {
            // For the others, asking only for the image's properties must fail as well, before any
            // texel is decoded.
            EXPECT_FALSE(d3dx::image::ReadInfo(c.bytes, &info, &error))
                << c.name << ": the header alone tells";
        }
    }
}

// ---------------------------------------------------------------------------
// TGA layouts
// ---------------------------------------------------------------------------
TEST(D3DXImageDecode, TgaLayouts) {
    using d3dx_test::TgaLayout;
    struct Case {
        const char* name;
        TgaLayout layout;
        std::vector<std::uint32_t> want; // row 0 on top
        bool hasAlpha;
    };
    // TGA stores blue first, so the first three bytes are 0xFF102030, followed by blue and green.
    // Reading right to left, the case that uses them expects green, blue and then 0xFF102030.
    const Bytes bgr = {0x30, 0x20, 0x10, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00};
    // A layout lists type, width, height, bits, descriptor, first map index, map entry bits, map,
    // identification bytes and data. Types 1, 2 and 3 are mapped, true colour and grey, and adding
    // 8 makes them run-length coded. In the descriptor 0x20 means top row first, 0x10 right to
    // left, and the low four bits count alpha bits. With a map numbered from 2, index 4 picks its
    // third entry. A packet byte of 0x83 repeats one texel 4 times, and 0x01 announces two raw
    // texels.
    const Case cases[] = {
        // Colour map of three entries numbered from 2; rows stored top-down.
        {"colour-mapped",
         {1, 2, 2, 8, 0x20, 2, 24, {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0}, {}, {2, 3, 4, 2}},
         {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFF0000},
         false},
        // Bottom-up (the default): the first stored row is the bottom one.
        {"true colour, bottom-up",
         {2, 2, 2, 24, 0, 0, 24, {}, {}, {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF}},
         {0xFF0000FF, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00},
         false},
        {"right to left",
         {2, 3, 1, 24, 0x30, 0, 24, {}, {'i', 'd'}, bgr},
         {0xFF00FF00, 0xFF0000FF, 0xFF102030},
         false},
        // A1R5G5B5 with one alpha bit: red opaque, blue transparent.
        {"16 bits with alpha",
         {2, 2, 1, 16, 0x21, 0, 24, {}, {}, {0x00, 0xFC, 0x1F, 0x00}},
         {0xFFFF0000, 0x000000FF},
         true},
        {"15 bits",
         {2, 2, 1, 15, 0x20, 0, 24, {}, {}, {0x00, 0x7C, 0x1F, 0x00}},
         {0xFFFF0000, 0xFF0000FF},
         false},
        {"32 bits", {2, 1, 1, 32, 0x28, 0, 24, {}, {}, {0x10, 0x20, 0x30, 0x80}}, {0x80302010}, true},
        {"grey", {3, 2, 1, 8, 0x20, 0, 24, {}, {}, {0x00, 0x80}}, {0xFF000000, 0xFF808080}, false},
        {"grey and alpha", {3, 1, 1, 16, 0x28, 0, 24, {}, {}, {0x80, 0x40}}, {0x40808080}, true},
        // Run-length: a run of four crosses the row end, then two raw texels.
        {"run-length across rows",
         {10, 3, 2, 24, 0x20, 0, 24, {}, {}, {0x83, 0, 0, 0xFF, 0x01, 0xFF, 0, 0, 0, 0xFF, 0}},
         {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF00FF00},
         false},
        // A run longer than the image is cut at its end.
        {"run past the end",
         {11, 2, 1, 8, 0x20, 0, 24, {}, {}, {0xFF, 0x40}},
         {0xFF404040, 0xFF404040},
         false},
    };
    for (const Case& c : cases) {
        Image img;
        ASSERT_TRUE(Decodes(d3dx_test::MakeTga(c.layout), &img)) << c.name;
        EXPECT_EQ(img.fileFormat, D3DXIFF_TGA) << c.name;
        EXPECT_EQ(img.hasAlpha, c.hasAlpha) << c.name;
        // In the case with identification bytes these sit between the header and the texels, and
        // must be skipped without disturbing the size.
        EXPECT_EQ(img.width, UINT(c.layout.width)) << c.name;
        EXPECT_TRUE(TexelsNear(img, c.want)) << c.name;
        d3dx::image::Info info;
        std::string error;
        // ReadInfo and Decode must agree on alpha, since a caller may choose a texture format from
        // the one and fill it from the other.
        ASSERT_TRUE(d3dx::image::ReadInfo(d3dx_test::MakeTga(c.layout), &info, &error))
            << c.name << ": " << error;
        EXPECT_EQ(info.hasAlpha, c.hasAlpha) << c.name;
    }
}

TEST(D3DXImageDecode, BrokenTgaFilesAreRefusedWithAReason) {
    using d3dx_test::TgaLayout;
    struct Case {
        const char* name;
        TgaLayout layout;
        const char* reason;
    };
    // A TGA file has no signature at its start, so a combination of type and depth that is not
    // supported cannot be told from some other kind of file and gets the general message. In the
    // run-length case 0x81 yields two texels, and 0x8F then promises sixteen more but only two of
    // that texel's three bytes follow. The raw case needs 2 * 2 * 3 = 12 bytes and has 11.
    const Case cases[] = {
        {"index past the map",
         {1, 2, 1, 8, 0x20, 0, 24, {0, 0, 0xFF, 0, 0xFF, 0}, {}, {1, 2}},
         "colour index 2 at texel (1, 0) is outside the colour map (entries 0 to 1)"},
        {"index below the map", {1, 1, 1, 8, 0x20, 5, 24, {0, 0, 0xFF}, {}, {4}}, "outside the colour map"},
        {"colour-mapped without a map",
         {1, 1, 1, 8, 0, 0, 24, {}, {}, {0}},
         "not an image in a supported format"},
        {"unknown type", {4, 1, 1, 8, 0, 0, 24, {}, {}, {0}}, "not an image in a supported format"},
        {"grey at 24 bits", {3, 1, 1, 24, 0, 0, 24, {}, {}, {0, 0, 0}}, "not an image in a supported format"},
        {"empty", {2, 0, 4, 24, 0, 0, 24, {}, {}, {}}, "the image is empty"},
        {"run-length data ends early",
         {10, 4, 4, 24, 0, 0, 24, {}, {}, {0x81, 0, 0, 0, 0x8F, 0, 0}},
         "run-length data is truncated after 2 of 16 texels"},
        {"raw data ends early", {2, 2, 2, 24, 0, 0, 24, {}, {}, Bytes(11, 0)}, "truncated"},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(Refused(d3dx_test::MakeTga(c.layout), c.reason)) << c.name;
}

} // namespace
