// The shared comparer: what each part of a policy lets pass, and the images
// it leaves behind when a comparison fails.
#include "support/image.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using testsupport::CompareImages;
using testsupport::Image;
using testsupport::ImagePolicy;

// A 10 x 10 black image with a white vertical edge from x = 5 on.
Image Edge(int at) {
    // Alpha is 1 on both sides, so moving the edge changes colour only. Each step of `at` away
    // from 5 changes one whole column: Edge(7) differs from Edge(5) at x 5 and 6, 20 pixels in
    // all.
    Image image(10, 10, {0, 0, 0, 1});
    for (int y = 0; y < 10; ++y)
        for (int x = at; x < 10; ++x)
            image.at(x, y) = {1, 1, 1, 1};
    return image;
}

// The defaults repeat those of ImagePolicy, so a case spells out only the part it tests and
// Policy(0) is an exact comparison with alpha. `selects` stays unset; a test that needs it sets it
// on the result.
ImagePolicy Policy(float tolerance, int neighbourhood = 0, double share = 0, bool alpha = true,
                   std::vector<testsupport::Region> ignore = {}, long outliers = 0) {
    ImagePolicy p;
    p.tolerance = tolerance;
    p.neighbourhood = neighbourhood;
    p.maxOutlierShare = share;
    p.compareAlpha = alpha;
    p.ignore = std::move(ignore);
    p.maxOutliers = outliers;
    return p;
}

// One row of a table: `actual` is compared with Edge(5) under `policy`, and `passes` is the
// verdict wanted. `what` is printed when the verdict is another.
struct PolicyCase {
    const char* what;
    Image actual;
    ImagePolicy policy;
    bool passes;
};

TEST(ImageCompare, EachPartOfThePolicy) {
    Image nearly = Edge(5);
    // The 0.01 lies between the two tolerances used below, 0.005 and 0.02, so the same image fails
    // one and passes the other.
    nearly.at(0, 0) = {0.01f, 0, 0, 1};
    Image onePixel = Edge(5);
    // One pixel of 100 is exactly 1%, the share the outlier cases turn on. At (1, 1) it lies
    // inside the region {0, 0, 2, 2}, whose right and bottom are exclusive, and outside {2, 0, 4,
    // 4}.
    onePixel.at(1, 1) = {1, 1, 1, 1};
    Image alphaOff = Edge(5);
    // The colour stays black, so alpha is the only thing that can make this image miss.
    alphaOff.at(0, 0)[3] = 0;
    // The edge cases show the reach of the allowance. In Edge(6) the black pixel at x = 5 has a
    // black expected neighbour at x = 4. In Edge(7) the black pixel at x = 6 has only white ones
    // at x 5 to 7, so one pixel of allowance is not enough.
    const PolicyCase cases[] = {
        {"same image", Edge(5), {}, true},
        {"within the tolerance", nearly, Policy(0.02f), true},
        {"beyond the tolerance", nearly, Policy(0.005f), false},
        {"edge one pixel over, no allowance", Edge(6), {}, false},
        {"edge one pixel over, one pixel allowed", Edge(6), Policy(0, 1), true},
        {"edge two pixels over, one allowed", Edge(7), Policy(0, 1), false},
        {"one wrong pixel of 100, 1% may", onePixel, Policy(0, 0, 0.01), true},
        {"one wrong pixel of 100, 0.5% may", onePixel, Policy(0, 0, 0.005), false},
        {"wrong pixel in an ignored region", onePixel, Policy(0, 0, 0, true, {{0, 0, 2, 2}}), true},
        {"wrong pixel beside the ignored region", onePixel, Policy(0, 0, 0, true, {{2, 0, 4, 4}}), false},
        {"alpha differs, alpha compared", alphaOff, {}, false},
        {"alpha differs, alpha not compared", alphaOff, Policy(0, 0, 0, false), true},
        {"one wrong pixel, one may by number", onePixel, Policy(0, 0, 0, true, {}, 1), true},
        {"other size", Image(10, 9, {0, 0, 0, 1}), {}, false},
    };
    // The verdict is compared as a bool because many cases are meant to fail; testing the result
    // directly would fail the test on those.
    for (const PolicyCase& c : cases)
        EXPECT_EQ(static_cast<bool>(CompareImages(c.actual, Edge(5), c.policy, "case")), c.passes) << c.what;
    // Only the selected pixels count; selecting none is a failure, not a pass.
    ImagePolicy column = Policy(0);
    // This drops column 1, which holds the only wrong pixel; the 90 pixels left are equal.
    column.selects = [](int x, int) { return x != 1; };
    EXPECT_TRUE(CompareImages(onePixel, Edge(5), column, "case"));
    // The images compared here are identical, so only the empty selection can cause the failure.
    column.selects = [](int, int) { return false; };
    EXPECT_FALSE(CompareImages(Edge(5), Edge(5), column, "case"));
}

TEST(ImageCompare, TheNamedPolicies) {
    Image alphaOff = Edge(5);
    alphaOff.at(0, 0)[3] = 0;
    Image onePixel = Edge(5);
    onePixel.at(1, 1) = {1, 1, 1, 1};
    // The copy is taken after (1, 1) was set, so this image has two wrong pixels, one more than
    // Rgb(0.0f, 1) allows.
    Image twoPixels = onePixel;
    twoPixels.at(2, 2) = {1, 1, 1, 1};
    // A red channel 3 or 4 levels of 255 above the black side's.
    Image threeLevels = Edge(5), fourLevels = Edge(5);
    // 3 / 255 is about 0.0118, which is also inside the 0.02 given to Within below.
    threeLevels.at(0, 0)[0] = 3 / 255.0f;
    fourLevels.at(0, 0)[0] = 4 / 255.0f;
    const PolicyCase cases[] = {
        {"Within: alpha counts", alphaOff, ImagePolicy::Within(0.01f), false},
        {"Within: inside the tolerance", threeLevels, ImagePolicy::Within(0.02f), true},
        {"Rgb: alpha left out", alphaOff, ImagePolicy::Rgb(0.0f), true},
        {"Rgb: one outlier allowed", onePixel, ImagePolicy::Rgb(0.0f, 1), true},
        {"Rgb: two outliers, one allowed", twoPixels, ImagePolicy::Rgb(0.0f, 1), false},
        {"RgbLevels: 3 levels pass 3", threeLevels, ImagePolicy::RgbLevels(3), true},
        {"RgbLevels: 4 levels fail 3", fourLevels, ImagePolicy::RgbLevels(3), false},
        {"RgbLevels: alpha left out", alphaOff, ImagePolicy::RgbLevels(0), true},
    };
    for (const PolicyCase& c : cases)
        EXPECT_EQ(static_cast<bool>(CompareImages(c.actual, Edge(5), c.policy, "case")), c.passes) << c.what;
}

TEST(ImageCompare, ASavedTestImageLandsUnderTestOutput) {
    const std::string path = testsupport::SaveTestImage(Edge(5), "edge.png");
    EXPECT_EQ(path, testsupport::TestOutputDir() + "/edge.png");
    // A tolerance of zero can hold after the trip through an 8-bit file because Edge uses only 0
    // and 1, which are stored as 0 and 255.
    EXPECT_TRUE(CompareImages(testsupport::LoadPng(path), Edge(5), ImagePolicy::Within(0.0f), "saved"));
}

TEST(ImageCompare, AFailureWritesTheThreeImagesUnderTestOutput) {
    const std::string dir = testsupport::TestOutputDir();
    namespace fs = std::filesystem;
    // Files left by an earlier run would satisfy the checks below even if this comparison wrote
    // nothing, so they go first. Removing a file that is not there is no error.
    for (const char* suffix : {"-expected.png", "-actual.png", "-difference.png"})
        fs::remove(fs::path(dir) / (std::string("edge") + suffix));
    const auto result = CompareImages(Edge(7), Edge(5), {}, "edge");
    ASSERT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find(dir), std::string::npos) << result.message();
    EXPECT_NE(dir.find("test-output"), std::string::npos) << dir;
    for (const char* suffix : {"-expected.png", "-actual.png", "-difference.png"}) {
        // LoadPng gives an empty image for a file it cannot read, so the size checks also catch a
        // missing one.
        const Image written = testsupport::LoadPng((fs::path(dir) / (std::string("edge") + suffix)).string());
        EXPECT_EQ(written.width, 10) << suffix;
        EXPECT_EQ(written.height, 10) << suffix;
    }
    // The difference image marks the 20 missed pixels (x 5 and 6), and only them.
    const Image diff = testsupport::LoadPng((fs::path(dir) / "edge-difference.png").string());
    int marked = 0;
    // Red above one half counts as a mark; the comparison adds 0 or 1.
    for (const auto& t : diff.texels)
        marked += t[0] > 0.5f;
    EXPECT_EQ(marked, 20);
}

} // namespace
