// WritePng: failures carry a reason, good files read back with the same pixels.
#include "platform/os/win32.h"

#include "temp_dir.h"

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

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OsPng, UnwritablePathFailsWithAReason) {
    const unsigned char pixel[4] = {1, 2, 3, 4};
    std::string error;
    EXPECT_FALSE(os::WritePng("/nonexistent-bf-folder/f.png", 1, 1, 4, pixel, 4, &error));
    EXPECT_EQ(error, "cannot write /nonexistent-bf-folder/f.png: No such file or directory");

    os_test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    fs::create_directory(dir.path() + "/taken");
    error.clear();
    EXPECT_FALSE(os::WritePng(dir.path() + "/taken", 1, 1, 4, pixel, 4, &error));
    EXPECT_EQ(error, "cannot write " + dir.path() + "/taken: Is a directory");
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"taken"}) << "no temporary file left";
}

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
    os_test::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    for (int channels : {3, 4}) {
        constexpr int kW = 5, kH = 3;
        const int stride = kW * channels + 3;  // padded rows
        std::vector<unsigned char> pixels(static_cast<size_t>(stride) * kH, 0xAB);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                for (int c = 0; c < channels; ++c) {
                    pixels[y * stride + x * channels + c] = static_cast<unsigned char>(x * 50 + y * 17 + c * 61);
                }
            }
        }
        const std::string path = dir.path() + "/img" + std::to_string(channels) + ".png";
        std::string error;
        ASSERT_TRUE(os::WritePng(path, kW, kH, channels, pixels.data(), stride, &error)) << error;
        int w = 0, h = 0, n = 0;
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

}  // namespace
