// WritePng: failures carry a reason, good files read back with the same pixels.
#include "platform/os/win32.h"

#include "support/png_text.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

// Tests os::WritePng by writing real files into temporary folders and decoding them with other
// readers: stb_image for the pixels, the libpng helper for the text chunks. Refused calls are
// judged by their error text and by what is left on disk. FilesIn serves that last check: it
// returns the bare names in a folder, sorted because directory_iterator gives no fixed order, so
// that a stray temporary file shows up as an extra entry.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OsPng, UnwritablePathFailsWithAReason) {
    const unsigned char pixel[4] = {1, 2, 3, 4};
    std::string error;
    EXPECT_FALSE(os::WritePng("/nonexistent-bf-folder/f.png", 1, 1, 4, pixel, 4, &error));
    EXPECT_EQ(error, "cannot write /nonexistent-bf-folder/f.png: No such file or directory");

    testsupport::TempFolder dir;
    ASSERT_FALSE(dir.path().empty());
    // A folder already holds the target name, so the failure comes from the target itself and not
    // from a missing parent. The listing afterwards must show that folder alone.
    fs::create_directory(dir.path() + "/taken");
    error.clear();
    EXPECT_FALSE(os::WritePng(dir.path() + "/taken", 1, 1, 4, pixel, 4, &error));
    EXPECT_EQ(error, "cannot write " + dir.path() + "/taken: Is a directory");
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"taken"}) << "no temporary file left";
}

// One argument is wrong per call: zero width, five channels, a stride of 7 where a row of two
// 4-channel pixels needs 8 bytes, and null pixels.
TEST(OsPng, BadArgumentsAreRefused) {
    const unsigned char pixels[16] = {};
    std::string error;
    EXPECT_FALSE(os::WritePng("/tmp/x.png", 0, 1, 4, pixels, 4, &error));
    EXPECT_FALSE(os::WritePng("/tmp/x.png", 1, 1, 5, pixels, 5, &error));
    EXPECT_FALSE(os::WritePng("/tmp/x.png", 2, 1, 4, pixels, 7, &error));
    EXPECT_FALSE(os::WritePng("/tmp/x.png", 1, 1, 4, nullptr, 4, &error));
    EXPECT_NE(error.find("cannot write /tmp/x.png"), std::string::npos) << error;
}

TEST(OsPng, WrittenFileReadsBackWithTheSamePixels) {
    testsupport::TempFolder dir;
    ASSERT_FALSE(dir.path().empty());
    for (int channels : {3, 4}) {
        constexpr int kW = 5, kH = 3;
        // With 3 channels a row holds 15 bytes but the stride is 18. The three spare bytes keep
        // the 0xAB fill, so a writer that took rows as tightly packed would shift everything from
        // the second row on.
        const int stride = kW * channels + 3; // padded rows
        std::vector<unsigned char> pixels(static_cast<size_t>(stride) * kH, 0xAB);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                for (int c = 0; c < channels; ++c) {
                    // The sum can pass 255 and wraps modulo 256: x=4, y=2, c=3 gives
                    // 200+34+183=417, stored as 161.
                    pixels[y * stride + x * channels + c] =
                        static_cast<unsigned char>(x * 50 + y * 17 + c * 61);
                }
            }
        }
        const std::string path = dir.path() + "/img" + std::to_string(channels) + ".png";
        std::string error;
        ASSERT_TRUE(os::WritePng(path, kW, kH, channels, pixels.data(), stride, &error)) << error;
        int w = 0, h = 0, n = 0;
        // stb_image returns rows without padding, hence the (y * kW + x) * channels index below
        // against y * stride for the source. Its n is the channel count found in the file, not the
        // one asked for, so it proves that the file was written with the right format.
        unsigned char* back = stbi_load(path.c_str(), &w, &h, &n, channels);
        ASSERT_NE(back, nullptr) << stbi_failure_reason();
        EXPECT_EQ(w, kW);
        EXPECT_EQ(h, kH);
        EXPECT_EQ(n, channels);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                for (int c = 0; c < channels; ++c) {
                    EXPECT_EQ(back[(y * kW + x) * channels + c], pixels[y * stride + x * channels + c])
                        << "pixel " << x << "," << y << " channel " << c;
                }
            }
        }
        stbi_image_free(back);
    }
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"img3.png", "img4.png"}));
}

// Text chunks come back through libpng in order, the pixels unchanged; a key
// or value the format cannot hold is refused with the key named, and nothing
// is written.
TEST(OsPng, TextChunksReadBackThroughLibpngAndBadKeysAreRefused) {
    testsupport::TempFolder dir;
    const unsigned char pixels[2 * 2 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    // An empty value is legal, in contrast to an empty key, which the table below expects to be
    // refused.
    const std::vector<os::PngText> text = {
        {"Radius(x)", "2.00"}, {"Software", "bilateral-filter 0.1.0"}, {"Empty", ""}};
    const std::string path = dir.path() + "/t.png";
    std::string error;
    ASSERT_TRUE(os::WritePng(path, 2, 2, 3, pixels, 6, &error, text)) << error;
    const testsupport::PngTextList got = testsupport::ReadPngText(path, &error);
    ASSERT_EQ(got.size(), 3u) << error;
    for (size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(got[i].first, text[i].key);
        EXPECT_EQ(got[i].second, text[i].value);
    }
    int w = 0, h = 0, n = 0;
    unsigned char* back = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(back, back + 12), std::vector<unsigned char>(pixels, pixels + 12));
    stbi_image_free(back);

    // The 80-character key is one over the limit. The space cases cover a leading space and two in
    // a row; the single space inside a key is not among the refusals.
    const struct {
        os::PngText text;
        const char* why;
    } bad[] = {
        {{"", "v"}, "1 to 79 characters"},
        {{std::string(80, 'k'), "v"}, "1 to 79 characters"},
        {{"Tab\tkey", "v"}, "not printable ASCII"},
        {{"Key", "line\nbreak"}, "not printable ASCII"},
        {{" Key", "v"}, "spaces"},
        {{"Two  spaces", "v"}, "spaces"},
    };
    for (const auto& b : bad) {
        const std::string badPath = dir.path() + "/bad.png";
        error.clear();
        EXPECT_FALSE(os::WritePng(badPath, 2, 2, 3, pixels, 6, &error, std::vector<os::PngText>{b.text}))
            << b.text.key;
        EXPECT_NE(error.find(b.why), std::string::npos) << error;
        // The same pixels were written successfully above, so only the text can cause the refusal,
        // and it must leave no file behind.
        EXPECT_FALSE(fs::exists(badPath));
    }
}

} // namespace
