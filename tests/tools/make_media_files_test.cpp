// The media files: deterministic bytes, well-formed 24-bit BMPs, textures with edges and noise
// that tile, and the written folder.
#include "tools/make-media/bmp.h"
#include "tools/make-media/media.h"
#include "tools/make-media/textures.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace media {
namespace {

// Lowest byte first: 00 02 00 00 gives 512. The top byte is made unsigned before its shift, since
// a value of 128 or more shifted by 24 does not fit an int. The caller makes sure that at + 3 is
// inside the vector.
std::uint32_t le32(const std::vector<std::uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
// The two-byte form: 18 00 in hex gives 24.
std::uint16_t le16(const std::vector<std::uint8_t>& b, size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// A file that does not open reads as empty, which then fails the comparison with the generated
// bytes.
std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The reference points into files, so the caller has to keep that vector alive while using it. An
// unknown name throws, which GoogleTest reports as a failure of the test.
const MediaFile& find(const std::vector<MediaFile>& files, const std::string& name) {
    for (const MediaFile& f : files)
        if (f.name == name)
            return f;
    throw std::runtime_error("no file " + name);
}

TEST(MakeMediaFiles, GenerationIsDeterministic) {
    std::vector<MediaFile> a = generate_media(), b = generate_media();
    // Also keeps names[i] below within its four entries. The order of the files is part of what is
    // checked.
    ASSERT_EQ(a.size(), 4u);
    const char* names[] = {"vesel.x", "room.x", "vesel.bmp", "room.bmp"};
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, names[i]);
        EXPECT_FALSE(a[i].bytes.empty()) << a[i].name;
        // Comparing inside EXPECT_TRUE keeps the byte values out of the failure message.
        EXPECT_TRUE(a[i].bytes == b[i].bytes) << a[i].name << " differs between two runs";
    }
}

TEST(MakeMediaFiles, BmpHeadersAreUncompressed24Bit512Square) {
    std::vector<MediaFile> files = generate_media();
    for (const char* name : {"vesel.bmp", "room.bmp"}) {
        const std::vector<std::uint8_t>& b = find(files, name).bytes;
        SCOPED_TRACE(name);
        // 54 is the 14-byte file header plus the 40-byte info header. A row of 512 * 3 = 1536
        // bytes is a multiple of four and needs no padding, so the file has 786486 bytes. The
        // assertion also keeps the reads below in range.
        ASSERT_EQ(b.size(), 54u + 512u * 512u * 3u);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        // The size field counts the whole file, headers included.
        EXPECT_EQ(le32(b, 2), b.size());
        EXPECT_EQ(le32(b, 10), 54u);  // pixel data offset
        EXPECT_EQ(le32(b, 14), 40u);  // info header size
        EXPECT_EQ(le32(b, 18), 512u); // width
        EXPECT_EQ(le32(b, 22), 512u); // height, positive: rows bottom-up
        EXPECT_EQ(le16(b, 26), 1u);   // planes
        EXPECT_EQ(le16(b, 28), 24u);  // bits per pixel
        EXPECT_EQ(le32(b, 30), 0u);   // no compression
    }
}

TEST(MakeMediaFiles, BmpStoresTheImageBottomUpInBgrOrder) {
    Image img(4, 2); // rows of 12 bytes: no padding
    // Opposite corners with three different channel values each, so a flipped row, a mirrored
    // column or swapped channels would all show.
    img.set(0, 0, {10, 20, 30});
    img.set(3, 1, {200, 100, 50});
    std::vector<std::uint8_t> b = encode_bmp(img);
    ASSERT_EQ(b.size(), 54u + 24u);
    // The top row (y = 0) is stored last.
    EXPECT_EQ(b[54 + 12 + 0], 30);
    EXPECT_EQ(b[54 + 12 + 1], 20);
    EXPECT_EQ(b[54 + 12 + 2], 10);
    // The bottom row comes first in the file. Pixel x = 3 starts 3 * 3 = 9 bytes into it, blue
    // first: 50, 100, 200.
    EXPECT_EQ(b[54 + 9], 50);
    EXPECT_EQ(b[54 + 10], 100);
    EXPECT_EQ(b[54 + 11], 200);
}

// Brightness from 0 to 255, as the three weights add up to 1. Rows are packed without padding, top
// row first, so pixel (1, 2) of a 4-wide image starts at (2 * 4 + 1) * 3 = 27.
double luma(const Image& img, int x, int y) {
    const std::uint8_t* p = &img.rgb[(size_t(y) * img.width + x) * 3];
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
}

// wrap_mean means little by itself: a pattern line lying on the border gives large steps there
// without a seam. middle_mean is the measure to hold it against.
struct Differences {
    double edge_fraction; // neighbour pairs differing by more than 60 levels
    double median;        // median neighbour difference: the noise in flat areas
    double wrap_mean;     // mean difference of the pairs across the wrap-around edges
    double middle_mean;   // the same for the pairs across the middle lines, at the same pattern phase
};

// Pairs each pixel with its right and lower neighbour, wrapping at the borders, so no pair is
// taken twice. A 512 x 512 image gives 524288 pairs, 1024 of them across the borders and 1024
// across the middle lines. An image of a single pixel would leave nmiddle at 0 and the last
// division without a value.
Differences differences(const Image& img) {
    std::vector<double> d;
    double wrap = 0, middle = 0;
    int nwrap = 0, nmiddle = 0;
    // For a width of 512 this is 255: the pair 255|256 lies half an image away from the wrapping
    // pair 511|0.
    const int mx = img.width / 2 - 1, my = img.height / 2 - 1;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // Entry 0 is the right neighbour and entry 1 the lower one; k picks the matching
            // column or row limits below.
            int xs[2] = {(x + 1) % img.width, x}, ys[2] = {y, (y + 1) % img.height};
            for (int k = 0; k < 2; ++k) {
                double diff = std::abs(luma(img, x, y) - luma(img, xs[k], ys[k]));
                int at = k == 0 ? x : y, last = k == 0 ? img.width - 1 : img.height - 1;
                if (at == last) {
                    wrap += diff;
                    ++nwrap;
                } else if (at == (k == 0 ? mx : my)) {
                    middle += diff;
                    ++nmiddle;
                }
                // Border and middle pairs go in as well, so the edge fraction and the median cover
                // the whole image.
                d.push_back(diff);
            }
        }
    double edges = double(std::count_if(d.begin(), d.end(), [](double v) { return v > 60; })) / d.size();
    // Only the middle element has to reach its sorted place, so a full sort is not needed. With an
    // even count it is the upper of the two middle values.
    std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
    return {edges, d[d.size() / 2], wrap / nwrap, middle / nmiddle};
}

TEST(MakeMediaTextures, HaveSharpEdgesFineNoiseAndTileSeamlessly) {
    struct Case {
        const char* name;
        Image img;
    } cases[] = {{"vessel", make_vessel_texture()}, {"room", make_room_texture()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.img.width, 512);
        ASSERT_EQ(c.img.height, 512);
        Differences d = differences(c.img);
        // Of 524288 pairs, at least about 2600 and at most about 105000 may count as edges.
        EXPECT_GT(d.edge_fraction, 0.005) << "too few sharp edges";
        EXPECT_LT(d.edge_fraction, 0.2) << "too busy";
        EXPECT_GE(d.median, 3.0) << "flat areas should carry noise";
        EXPECT_LE(d.median, 20.0) << "noise too strong";
        // With a middle mean of 10 the limit is 17. The added 2 leaves some room when the middle
        // lines are almost flat.
        EXPECT_LT(d.wrap_mean, 1.5 * d.middle_mean + 2.0) << "visible seam where the texture repeats";
        std::printf("%s: edges %.4f, median step %.1f, wrap %.1f, middle %.1f\n", c.name, d.edge_fraction,
                    d.median, d.wrap_mean, d.middle_mean);
    }
}

TEST(MakeMediaTextures, SmoothNoiseRepeatsWithoutAJumpAtItsPeriod) {
    const int period = 16;
    // Steps of 0.37 and 0.53 put the samples at many different places between whole coordinates.
    for (double y = 0.0; y < period; y += 0.37)
        for (double x = 0.0; x < period; x += 0.53) {
            double v = value_noise(x, y, period, 5);
            ASSERT_NEAR(value_noise(x + period, y, period, 5), v, 1e-12) << x << "," << y;
            // Going back a period makes y negative, so coordinates below zero are covered too.
            ASSERT_NEAR(value_noise(x, y - period, period, 5), v, 1e-12) << x << "," << y;
        }
    for (double y = 0.0; y < period; y += 0.37) {
        // Approaches the period from below: the value must run into the one at 0 instead of
        // jumping when the coordinate wraps. The next line does the same along the other axis.
        EXPECT_NEAR(value_noise(period - 1e-9, y, period, 5), value_noise(0.0, y, period, 5), 1e-6) << y;
        EXPECT_NEAR(value_noise(y, period - 1e-9, period, 5), value_noise(y, 0.0, period, 5), 1e-6) << y;
    }
}

TEST(MakeMediaFiles, WritesTheFilesIntoANewFolder) {
    testsupport::TempFolder dir;
    std::vector<MediaFile> files = generate_media();
    std::string error;
    std::filesystem::path out = std::filesystem::path(dir.path()) / "media";
    ASSERT_TRUE(write_media(out, files, error)) << error;
    // The second call finds the folder and the files already there and must succeed as well.
    ASSERT_TRUE(write_media(out, files, error)) << "overwriting: " << error;
    for (const MediaFile& f : files)
        EXPECT_TRUE(read_file(out / f.name) == f.bytes) << f.name;
}

TEST(MakeMediaFiles, ReportsAFolderThatCannotBeMade) {
    testsupport::TempFolder dir;
    // A regular file where a parent folder is needed: no folder can be made below it, whatever the
    // user's permissions.
    std::ofstream(std::filesystem::path(dir.path()) / "plain-file") << "x";
    std::string error;
    std::filesystem::path bad = std::filesystem::path(dir.path()) / "plain-file" / "media";
    EXPECT_FALSE(write_media(bad, generate_media(), error));
    EXPECT_NE(error.find(bad.string()), std::string::npos) << error;
}

TEST(MakeMediaFiles, CommittedMediaMatchTheGenerator) {
    const char* src = std::getenv("BF_SOURCE_DIR");
    // Must stop the test here, as a path cannot be built from a null pointer.
    ASSERT_NE(src, nullptr) << "BF_SOURCE_DIR (the source folder) is not set";
    std::filesystem::path dir = std::filesystem::path(src) / "media";
    for (const MediaFile& f : generate_media()) {
        // The media are committed: a missing one is a fault, not a reason to skip.
        if (!std::filesystem::exists(dir / f.name)) {
            ADD_FAILURE() << (dir / f.name) << " is missing: run make-media " << dir;
            // The failure above is not fatal, so one run names every missing or outdated file.
            continue;
        }
        // Byte for byte: a change to the generator's output has to come with newly written media
        // files.
        EXPECT_TRUE(read_file(dir / f.name) == f.bytes)
            << (dir / f.name) << " is out of date: run make-media " << dir;
    }
}

} // namespace
} // namespace media
