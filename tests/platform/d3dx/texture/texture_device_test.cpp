// Textures on a HAL device: D3DXCreateTexture's rounding of its arguments,
// textures from image files (formats, pool, the full box-filtered mip
// chain) and the results and debugger lines of missing and refused files.
#include "platform/d3dx/d3dx9tex.h"

#include "image_files.h"
#include "platform/d3dx/device_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using d3dx_test::BmpLayout;
using d3dx_test::Bytes;
using testsupport::CountOf;

// These tests load small pictures, built in memory, through real files and check the textures that
// come back. Gradient supplies texels whose box means can be worked out by hand, FromFile writes
// the encoded bytes to a temporary file and loads it, and ReadLevel copies a mip level back for
// comparison. The device comes from the base fixture as device_. Textures are plain COM pointers,
// so each test that gets one must release it itself.
class D3DXTexture : public d3dx_test::DeviceTest {
  protected:
    // Copies a level into a tightly packed vector, so texel (x, y) is at index y * width + x. Each
    // texel is read as 32 bits, so this suits only four-byte formats. A failed lock is recorded as
    // a test failure and gives an empty vector.
    std::vector<std::uint32_t> ReadLevel(IDirect3DTexture9* texture, UINT level) {
        D3DSURFACE_DESC desc{};
        EXPECT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        std::vector<std::uint32_t> texels;
        D3DLOCKED_RECT locked{};
        if (texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK) {
            ADD_FAILURE() << "LockRect(" << level << ")";
            return texels;
        }
        for (UINT y = 0; y < desc.Height; ++y) {
            // Pitch counts bytes and may exceed Width * 4, so the row address is worked out on
            // byte pointers before the cast to texels. The cast of y keeps the product signed and
            // pointer-sized.
            const auto* row = reinterpret_cast<const std::uint32_t*>(
                static_cast<const std::uint8_t*>(locked.pBits) + std::ptrdiff_t(y) * locked.Pitch);
            // Only Width texels are taken, which leaves out padding at the end of a row.
            texels.insert(texels.end(), row, row + desc.Width);
        }
        texture->UnlockRect(level);
        return texels;
    }

    // The pointer starts as null, so a failed load returns null. EXPECT_EQ does not stop the test,
    // which is why callers assert on the result before using it. The caller owns the returned
    // reference.
    IDirect3DTexture9* FromFile(const std::string& name, const Bytes& bytes, HRESULT expected = D3D_OK) {
        std::wstring path = os::FromUtf8(d3dx_test::WriteTempFile(name, bytes));
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFile(device_, path.c_str(), &texture), expected) << name;
        return texture;
    }
};

// 8 x 4: a gradient, so each mip level has known box means.
BmpLayout Gradient(int bits) {
    // Stored bottom-up and uncompressed, with no palette and no masks; the texels are filled in
    // below from the top row down.
    BmpLayout s{8, 4, bits, false, 0, {}, {}, {}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // Only the 32-bit picture varies in alpha: 10, 50, 90 and 130 for rows 0 to 3. Other
            // depths get an opaque value.
            std::uint32_t a = bits == 32 ? std::uint32_t(40 * y + 10) : 0xFF;
            // Red grows by 32 a column up to 224 and green by 64 a row up to 192, so neither
            // spills into the next channel. Blue stays at 0x10, which no averaging may change.
            s.texels.push_back((a << 24) | (std::uint32_t(x * 32) << 16) | (std::uint32_t(y * 64) << 8) |
                               0x10);
        }
    return s;
}

TEST_F(D3DXTexture, BitmapLoadsWithAFullBoxFilteredChain) {
    IDirect3DTexture9* t = FromFile("gradient24.bmp", d3dx_test::MakeBmp(Gradient(24)));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetLevelCount(), 4u) << "8 x 4 -> 4 x 2 -> 2 x 1 -> 1 x 1";
    // Each side is halved until it reaches 1 and then stays there, so the height is 1 in both of
    // the last two levels.
    const UINT sizes[4][2] = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
    for (UINT level = 0; level < 4; ++level) {
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(t->GetLevelDesc(level, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, sizes[level][0]);
        EXPECT_EQ(desc.Height, sizes[level][1]);
        EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8) << "24 bits: no alpha";
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    }
    std::vector<std::uint32_t> top = ReadLevel(t, 0);
    ASSERT_EQ(top.size(), 32u);
    // Green 0 here shows that the bottom-up rows were turned over: the file's first stored row is
    // row 3, whose green is 192. The top byte is masked off because X8R8G8B8 gives it no meaning.
    EXPECT_EQ(top[0] & 0xFFFFFF, 0x000010u);
    EXPECT_EQ(top[8 * 3 + 7] & 0xFFFFFF, 0xE0C010u) << "row 3, column 7: red 224, green 192";
    // Level 1 texel (1, 0) averages columns 2-3 of rows 0-1:
    // red (64 + 96 + 64 + 96) / 4 = 80, green (0 + 0 + 64 + 64) / 4 = 32.
    std::vector<std::uint32_t> level1 = ReadLevel(t, 1);
    ASSERT_EQ(level1.size(), 8u);
    EXPECT_EQ(level1[1] & 0xFFFFFF, 0x502010u);
    // The last level is the mean of everything: red 112, green 96.
    std::vector<std::uint32_t> last = ReadLevel(t, 3);
    ASSERT_EQ(last.size(), 1u);
    // Averaging level by level loses nothing here: the reds go 16, 80, 144, 208, then 48, 176,
    // then 112, and the greens 32, 160, then 96. The expected value therefore needs no rounding
    // allowance.
    EXPECT_EQ(last[0] & 0xFFFFFF, 0x706010u);
    t->Release();
}

// Two black and two white texels average to 510 / 4 = 127.5 a channel, so the expected 0x80
// requires rounding up; truncation would give 0x7F. It also shows that the stored values are
// averaged as they are, without conversion to linear light.
TEST_F(D3DXTexture, CheckerBoxFiltersToGrey) {
    Bytes checker =
        d3dx_test::MakeBmp({2, 2, 24, false, 0, {}, {}, {0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000}});
    IDirect3DTexture9* t = FromFile("checker.bmp", checker);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->GetLevelCount(), 2u);
    EXPECT_EQ(ReadLevel(t, 1)[0] & 0xFFFFFF, 0x808080u);
    t->Release();
}

// A file with an alpha channel must become A8R8G8B8 and one without it X8R8G8B8, across bitmap,
// PNG, TGA and JPEG. The first texel then shows that the channels arrive in the right order.
TEST_F(D3DXTexture, FormatsFollowTheFile) {
    // Bytes run R, G, B, A, so the first texel (255, 0, 0, 128) becomes 0x80FF0000 in a texture.
    // The rgb array below holds the same colours without alpha.
    std::vector<std::uint8_t> rgba = {255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 0, 9, 9, 9, 64};
    std::vector<std::uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    struct Case {
        const char* name;
        Bytes bytes;
        D3DFORMAT format;
        std::uint32_t firstTexel; // ARGB; alpha ignored for X8R8G8B8
    };
    // The 32-bit bitmap expects alpha 0x0A, the gradient's 10 for row 0. The paletted one starts
    // with index 1, so its first texel is the second palette entry, 0xABCDEF. The JPEG's grey of
    // 200 is 0xC8.
    const Case cases[] = {
        {"a.bmp", d3dx_test::MakeBmp(Gradient(24)), D3DFMT_X8R8G8B8, 0x000010},
        {"b.bmp", d3dx_test::MakeBmp(Gradient(32)), D3DFMT_A8R8G8B8, 0x0A000010},
        {"c.bmp", d3dx_test::MakeBmp({2, 2, 8, false, 0, {0x123456, 0xABCDEF}, {}, {1, 0, 0, 1}}),
         D3DFMT_X8R8G8B8, 0xABCDEF},
        {"d.png", d3dx_test::EncodePng(2, 2, 4, rgba), D3DFMT_A8R8G8B8, 0x80FF0000},
        {"e.png", d3dx_test::EncodePng(2, 2, 3, rgb), D3DFMT_X8R8G8B8, 0xFF0000},
        {"f.tga", d3dx_test::EncodeTga(2, 2, 4, rgba, true), D3DFMT_A8R8G8B8, 0x80FF0000},
        {"g.jpg",
         d3dx_test::EncodeJpeg(2, 2, 3, {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200}),
         D3DFMT_X8R8G8B8, 0xC8C8C8},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* t = FromFile(c.name, c.bytes);
        ASSERT_NE(t, nullptr) << c.name;
        D3DSURFACE_DESC desc{};
        t->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, c.format) << c.name;
        std::uint32_t got = ReadLevel(t, 0)[0];
        // The top byte counts only when the format has alpha.
        std::uint32_t mask = c.format == D3DFMT_X8R8G8B8 ? 0xFFFFFF : 0xFFFFFFFF;
        // JPEG is lossy, so each colour channel may differ from 200 by up to 3. The shifts 0, 8
        // and 16 visit blue, green and red; firstTexel is not used for this row.
        if (std::string(c.name) == "g.jpg") {
            for (int shift = 0; shift < 24; shift += 8)
                EXPECT_NEAR(int((got >> shift) & 0xFF), 200, 3) << c.name;
        } else {
            EXPECT_EQ(got & mask, c.firstTexel & mask) << c.name << std::hex << " got " << got;
        }
        t->Release();
    }
}

TEST_F(D3DXTexture, MissingAndRefusedFiles) {
    // A made-up non-null address, never dereferenced: if a failing call wrote to the output, even
    // a null, the comparisons with it below would fail.
    IDirect3DTexture9* untouched = reinterpret_cast<IDirect3DTexture9*>(0x1234);
    IDirect3DTexture9* t = untouched;
    d3dx_test::DebuggerLines lines;
    EXPECT_EQ(D3DXCreateTextureFromFile(device_, L"/no/such/dir/none.bmp", &t), D3DERR_NOTFOUND);
    EXPECT_EQ(lines.Take(), "/no/such/dir/none.bmp: no such file\n");
    EXPECT_EQ(t, untouched);

    // Compression 1 marks 8-bit run-length encoding in a bitmap header. The file exists, so its
    // refusal must be D3DXERR_INVALIDDATA and not the D3DERR_NOTFOUND of a missing path.
    BmpLayout rle{2, 2, 8, false, 1, {0, 0xFFFFFF}, {}, {0, 1, 1, 0}};
    std::string path = d3dx_test::WriteTempFile("rle.bmp", d3dx_test::MakeBmp(rle));
    d3dx_test::DebuggerLines rleLines;
    EXPECT_EQ(D3DXCreateTextureFromFile(device_, os::FromUtf8(path).c_str(), &t), D3DXERR_INVALIDDATA);
    EXPECT_EQ(rleLines.Take(), path + ": run-length-encoded bitmaps are not supported\n");
    EXPECT_EQ(t, untouched);

    Bytes bmp = d3dx_test::MakeBmp(Gradient(24));
    // A row is 8 * 3 = 24 bytes, already a multiple of four and so without padding. The single
    // byte cut off is therefore part of a texel.
    bmp.resize(bmp.size() - 1);
    std::string cut = d3dx_test::WriteTempFile("cut.bmp", bmp);
    d3dx_test::DebuggerLines cutLines;
    EXPECT_EQ(D3DXCreateTextureFromFile(device_, os::FromUtf8(cut).c_str(), &t), D3DXERR_INVALIDDATA);
    std::string line = cutLines.Take();
    // rfind with position 0 matches only at the start, so this is a prefix test that leaves the
    // rest of the message open. The newline count then holds the report to one line.
    EXPECT_EQ(line.rfind(cut + ": the pixel data is truncated", 0), 0u) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(t, untouched);

    EXPECT_EQ(D3DXCreateTextureFromFile(device_, static_cast<LPCWSTR>(nullptr), &t), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFile(nullptr, L"x.bmp", &t), D3DERR_INVALIDCALL);
}

TEST_F(D3DXTexture, CreateTextureRoundsItsArguments) {
    struct Case {
        UINT width, height, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
        UINT wantWidth, wantHeight, wantLevels;
        D3DFORMAT wantFormat;
    };
    // Zero sizes and an unknown format become 256 x 256 A8R8G8B8, and one default side copies the
    // other. Sizes that are not powers of two stay: 100 x 60 gives widths 100, 50, 25, 12, 6, 3,
    // 1, hence 7 levels. A level count that is too high is cut to the full chain, 99 to 5 for 16 x
    // 16, while a smaller one is kept.
    const Case cases[] = {
        {0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 256, 256, 9, D3DFMT_A8R8G8B8},
        {D3DX_DEFAULT, 64, D3DX_DEFAULT, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, 64, 64, 7, D3DFMT_X8R8G8B8},
        {100, 60, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 100, 60, 7, D3DFMT_A8R8G8B8},
        {16, 16, 99, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, 16, 16, 5, D3DFMT_A8R8G8B8},
        {16, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, 16, 8, 2, D3DFMT_A8R8G8B8},
        // The render targets the program makes.
        {512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, 512, 512, 1,
         D3DFMT_A16B16G16R16F},
        {512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, 512, 512, 1, D3DFMT_A8R8G8B8},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(D3DXCreateTexture(device_, c.width, c.height, c.levels, c.usage, c.format, c.pool, &t),
                  D3D_OK)
            << c.width << " x " << c.height << ": " << d3d9::LastErrorText(device_);
        D3DSURFACE_DESC desc{};
        // desc starts zeroed, so a failure here would show up as a wrong size below.
        t->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, c.wantWidth);
        EXPECT_EQ(desc.Height, c.wantHeight);
        EXPECT_EQ(t->GetLevelCount(), c.wantLevels) << c.width << " x " << c.height;
        EXPECT_EQ(desc.Format, c.wantFormat);
        EXPECT_EQ(desc.Pool, c.pool);
        t->Release();
    }
    // A null device and a null output pointer are each refused with D3DERR_INVALIDCALL.
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(D3DXCreateTexture(nullptr, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTexture(device_, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr),
              D3DERR_INVALIDCALL);
}

TEST_F(D3DXTexture, AutoGeneratedMipsGoToTheDevice) {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device_, 64, 64, 0, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP,
                                D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &t),
              D3D_OK)
        << d3d9::LastErrorText(device_);
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(0, &desc);
    // Masking lets the other usage bits, such as the render target one, be present without failing
    // the check.
    EXPECT_EQ(desc.Usage & D3DUSAGE_AUTOGENMIPMAP, DWORD(D3DUSAGE_AUTOGENMIPMAP));
    t->Release();
}

TEST_F(D3DXTexture, ExtendedLoadResizesAndFillsTheDefaultPool) {
    std::wstring path = os::FromUtf8(d3dx_test::WriteTempFile("ex.bmp", d3dx_test::MakeBmp(Gradient(32))));
    IDirect3DTexture9* t = nullptr;
    D3DXIMAGE_INFO info{};
    // The texture is asked for at half the file's size with a single level. info must still
    // describe the file, 8 x 4, and not the texture.
    ASSERT_EQ(D3DXCreateTextureFromFileEx(device_, path.c_str(), 4, 2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                          D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0, &info, nullptr, &t),
              D3D_OK);
    EXPECT_EQ(info.Width, 8u);
    EXPECT_EQ(info.Height, 4u);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    EXPECT_EQ(t->GetLevelCount(), 1u);
    // Halving by boxes: the same values as level 1 of the full chain.
    std::vector<std::uint32_t> texels = ReadLevel(t, 0);
    ASSERT_EQ(texels.size(), 8u);
    EXPECT_EQ(texels[1] & 0xFFFFFF, 0x502010u);
    EXPECT_EQ(texels[1] >> 24, 30u) << "alpha (10 + 10 + 50 + 50) / 4";
    t->Release();

    // The same file again, now with its own size and a full chain, but with a format that
    // overrides the file's alpha format. A default-pool texture made without dynamic usage cannot
    // be locked, so only its description is checked and ReadLevel is not used.
    ASSERT_EQ(D3DXCreateTextureFromFileEx(device_, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                          D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DX_FILTER_BOX, D3DX_FILTER_BOX,
                                          0, nullptr, nullptr, &t),
              D3D_OK)
        << d3d9::LastErrorText(device_);
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(t->GetLevelCount(), 4u);
    t->Release();

    D3DXIMAGE_INFO fileInfo{};
    EXPECT_EQ(D3DXGetImageInfoFromFile(path.c_str(), &fileInfo), D3D_OK);
    EXPECT_EQ(fileInfo.Width, 8u);
    EXPECT_EQ(fileInfo.Format, D3DFMT_A8R8G8B8);
}

TEST_F(D3DXTexture, TexturesHoldTheDevice) {
    ULONG before = CountOf(device_);
    IDirect3DTexture9* t = FromFile("hold.bmp", d3dx_test::MakeBmp(Gradient(24)));
    ASSERT_NE(t, nullptr);
    // A texture holds one reference on its device. A staging texture still alive after the load
    // would raise the count by more than one.
    EXPECT_EQ(CountOf(device_), before + 1);
    t->Release();
    EXPECT_EQ(CountOf(device_), before) << "no staging copy or level is left behind";
}

} // namespace
