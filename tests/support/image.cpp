// The test suite's image type and comparer (see image.h).
#include "support/image.h"

#include "platform/os/win32.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// Every character except letters, digits, '-', '_' and '.' becomes '_', so a parameterized name
// such as "Blur/0" turns into "Blur_0" and stays one path component. Two names can end up the
// same.
std::string SafeName(std::string text) {
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            c = '_';
    return text;
}

// A pixel takes part only if `selects`, when set, accepts it and no ignore region covers it. Right
// and bottom are exclusive: left 2, right 4 covers columns 2 and 3.
bool Ignored(const ImagePolicy& policy, int x, int y) {
    if (policy.selects && !policy.selects(x, y))
        return true;
    for (const Region& r : policy.ignore)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    return false;
}

// The largest difference of a single channel, not a sum: 0.1, 0.3 and 0.2 give 0.3.
float Difference(const ImagePolicy& policy, const Rgba& a, const Rgba& b) {
    float worst = 0.0f;
    for (int c = 0; c < (policy.compareAlpha ? 4 : 3); ++c) {
        const float d = std::fabs(a[c] - b[c]);
        // std::max would drop a NaN and let the pixel pass; as infinity it exceeds any finite
        // tolerance and keeps the later sort well ordered.
        worst = std::max(worst, std::isnan(d) ? INFINITY : d);
    }
    return worst;
}

std::string Describe(const Rgba& c) {
    std::ostringstream s;
    s << "(" << c[0] << ", " << c[1] << ", " << c[2] << ", " << c[3] << ")";
    return s.str();
}

} // namespace

// Expects tightly packed rows. Channels the source lacks keep the fill value, so three-channel
// data comes out with alpha 1.
Image Image::FromBytes(int w, int h, int channels, const std::uint8_t* bytes) {
    Image image(w, h, {0, 0, 0, 1});
    for (size_t i = 0; i < image.texels.size(); ++i)
        for (int c = 0; c < channels && c < 4; ++c)
            image.texels[i][c] = bytes[i * channels + c] / 255.0f;
    return image;
}

// Outside a running test the suite and test folders are left out. A folder that cannot be created
// raises nothing here; it shows up when a file is written.
std::string TestOutputDir() {
    const char* build = std::getenv("BF_BINARY_DIR");
    fs::path dir = fs::path(build ? build : ".") / "test-output";
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
        dir /= SafeName(info->test_suite_name());
        dir /= SafeName(info->name());
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir.string();
}

bool SavePng(const Image& image, const std::string& path, std::string* error) {
    std::vector<std::uint8_t> bytes(image.texels.size() * 4);
    // Clamping comes first because a value above 1 would wrap in the byte: 1.2 would give 306,
    // stored as 50. Rounding lets bytes loaded by FromBytes survive a save unchanged.
    for (size_t i = 0; i < image.texels.size(); ++i)
        for (int c = 0; c < 4; ++c)
            bytes[4 * i + c] =
                static_cast<std::uint8_t>(std::lround(std::clamp(image.texels[i][c], 0.0f, 1.0f) * 255));
    std::string why;
    const bool ok = os::WritePng(path, image.width, image.height, 4, bytes.data(), image.width * 4, &why);
    if (error)
        *error = why;
    return ok;
}

std::string SaveTestImage(const Image& image, const std::string& fileName) {
    const std::string path = (fs::path(TestOutputDir()) / fileName).string();
    std::string error;
    // Non-fatal: the test goes on and still gets the path, though the image was not written.
    if (!SavePng(image, path, &error))
        ADD_FAILURE() << "could not write " << path << ": " << error;
    return path;
}

Image LoadPng(const std::string& path) {
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &n, 4);
    // A file that cannot be decoded gives a default-constructed Image and no test failure, so the
    // caller has to notice.
    if (!pixels)
        return {};
    Image image = Image::FromBytes(w, h, 4, pixels);
    stbi_image_free(pixels);
    return image;
}

::testing::AssertionResult CompareImages(const Image& actual, const Image& expected,
                                         const ImagePolicy& policy, const std::string& name) {
    if (actual.width != expected.width || actual.height != expected.height)
        return ::testing::AssertionFailure() << name << ": size " << actual.width << "x" << actual.height
                                             << ", expected " << expected.width << "x" << expected.height;
    struct Bad {
        int x, y;
        float error;
    };
    std::vector<Bad> bad;
    Image diff(actual.width, actual.height, {0, 0, 0, 1});
    const int n = policy.neighbourhood;
    long compared = 0;
    for (int y = 0; y < actual.height; ++y) {
        for (int x = 0; x < actual.width; ++x) {
            if (Ignored(policy, x, y))
                continue;
            ++compared;
            const float here = Difference(policy, actual.at(x, y), expected.at(x, y));
            bool ok = here <= policy.tolerance;
            // With n = 1, a pixel over tolerance still passes if any actual pixel in the 3x3 block
            // around it matches the expected one here. This forgives small shifts; ignored pixels
            // may serve as matches too.
            for (int dy = -n; dy <= n && !ok; ++dy)
                for (int dx = -n; dx <= n && !ok; ++dx) {
                    const int x2 = x + dx, y2 = y + dy;
                    ok = x2 >= 0 && y2 >= 0 && x2 < actual.width && y2 < actual.height &&
                         Difference(policy, actual.at(x2, y2), expected.at(x, y)) <= policy.tolerance;
                }
            if (ok)
                continue;
            bad.push_back({x, y, here});
            // Differences are brightened fourfold: 0.1 shows as 0.4 grey, 0.25 and above as white.
            // Passing and ignored pixels stay black.
            const float shade = std::min(1.0f, 4.0f * here);
            diff.at(x, y) = {shade, shade, shade, 1};
        }
    }
    // Without this, a policy that excludes everything would pass with nothing checked.
    if (compared == 0)
        return ::testing::AssertionFailure() << name << ": no pixel compared";
    // The two allowances add up: 2 outliers plus a share of 0.01 over 1000 compared pixels allow
    // 12, so the 13th fails.
    const double allowed = static_cast<double>(policy.maxOutliers) + policy.maxOutlierShare * compared;
    if (static_cast<double>(bad.size()) <= allowed)
        return ::testing::AssertionSuccess();
    // Worst first, since the message lists only the first eight.
    std::sort(bad.begin(), bad.end(), [](const Bad& a, const Bad& b) { return a.error > b.error; });
    const std::string dir = TestOutputDir();
    // Comparisons in one test need distinct names, or the later failure overwrites the earlier
    // one's images.
    const std::string base = (fs::path(dir) / SafeName(name)).string();
    SavePng(expected, base + "-expected.png");
    SavePng(actual, base + "-actual.png");
    SavePng(diff, base + "-difference.png");
    auto result = ::testing::AssertionFailure();
    result << name << ": " << bad.size() << " of " << compared << " pixels differ by more than "
           << policy.tolerance;
    if (n > 0)
        result << " even " << n << " pixel(s) away";
    result << " (at most " << static_cast<long>(allowed) << " may); images in " << dir << "; worst:";
    for (size_t i = 0; i < std::min<size_t>(bad.size(), 8); ++i) {
        result << "\n  (" << bad[i].x << ", " << bad[i].y << ") actual "
               << Describe(actual.at(bad[i].x, bad[i].y)) << " expected "
               << Describe(expected.at(bad[i].x, bad[i].y));
    }
    return result;
}

} // namespace testsupport
