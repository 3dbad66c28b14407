// End-to-end runs of the built program (build/bilateral-filter) as a child
// process, offscreen: exit codes, the debugger lines on standard error, the
// screenshot, the benchmark and the help.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/image.h"
#include "support/png_text.h"
#include "support/temp_folder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Drives the program through its command line alone: a test hands a list of flags to RunProgram
// and judges the ProgramRun that comes back by its exit code, standard output and standard error.
// Files the run writes are opened afterwards, so a test that reads one names a path in a temporary
// folder of its own, which must stay in scope until the file is read. The environment variables
// BF_BINARY_DIR and BF_SOURCE_DIR say where the program and its media are, with the current folder
// as fallback. Exit code 0 is expected of a normal run, 11 of a good run on the REF, and 1 where
// an output file cannot be written.
extern char** environ;

namespace {

using testsupport::ProgramRun;

// With BF_BINARY_DIR set to "build" this gives "build/bilateral-filter". The null check matters
// because a std::string must not be built from a null pointer.
std::string Binary() {
    const char* dir = std::getenv("BF_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bilateral-filter";
}

// Runs the program with the arguments in the source folder, where the media
// search finds media/ whatever the build folder.
ProgramRun RunProgram(const std::vector<std::string>& args) {
    // A new folder for each call, so two runs in one test do not share it. The object ends when
    // this function returns, so a file that a test wants to read later belongs in the caller's own
    // folder.
    testsupport::TempFolder tmp;
    const char* sourceDir = std::getenv("BF_SOURCE_DIR");
    return testsupport::RunChild(Binary(), sourceDir ? sourceDir : ".", args, {}, tmp.path());
}

// Matches anywhere in the text and minds the case. Callers put a "\n" in `what` where the match
// has to stop at the end of a line.
bool Contains(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

TEST(Program, QuitAfterFrameEndsWithCode0) {
    const ProgramRun r = RunProgram({"-quitafterframe:10", "-noerrormsgboxes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(Program, ScreenshotHasTheRequestedSizeAndBadFlagsAreReported) {
    testsupport::TempFolder tmp;
    const std::string png = tmp.path() + "/f.png";
    // The upper-case -WIDTH:800 must count as -width. The two bad flags come after it: -widthx
    // only begins like a known name and -width lacks its value, and neither may undo the 800.
    const ProgramRun r = RunProgram({"-WIDTH:800", "-height:600", "-screenshot:" + png, "-widthx", "-width",
                                     "-quitafterframe:2", "-noerrormsgboxes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "Unrecognized flag: -widthx\n")) << r.err;
    // The newline keeps this check apart from the one above: without it the line for -widthx would
    // satisfy it too.
    EXPECT_TRUE(Contains(r.err, "Unrecognized flag: -width\n")) << r.err;
    const testsupport::Image shot = testsupport::LoadPng(png);
    // An image without texels means that nothing was loaded, so the test stops here instead of
    // comparing sizes.
    ASSERT_FALSE(shot.texels.empty()) << "no PNG at " << png;
    EXPECT_EQ(shot.width, 800);
    EXPECT_EQ(shot.height, 600);
}

TEST(Program, DefaultBackBufferIs512Square) {
    testsupport::TempFolder tmp;
    const std::string png = tmp.path() + "/d.png";
    // Neither -width nor -height is given, so the picture shows the default size.
    const ProgramRun r = RunProgram({"-screenshot:" + png, "-quitafterframe:1", "-noerrormsgboxes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const testsupport::Image shot = testsupport::LoadPng(png);
    ASSERT_FALSE(shot.texels.empty()) << r.err;
    EXPECT_EQ(shot.width, 512);
    EXPECT_EQ(shot.height, 512);
}

TEST(Program, UnwritableScreenshotGivesCode1AndADebuggerLine) {
    const ProgramRun r =
        RunProgram({"-screenshot:/nonexistent/dir/f.png", "-quitafterframe:1", "-noerrormsgboxes"});
    // The frame itself can be drawn; it is the failed write that turns the code from 0 into 1.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "screenshot: ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "/nonexistent/dir/f.png")) << r.err;
}

TEST(Program, AnAdapterThatDoesNotExistIsNamedAndTheDefaultUsed) {
    // Relies on the machine having no adapter numbered 5. The run must still end with 0, since a
    // wrong number only leads back to adapter 0.
    const ProgramRun r = RunProgram({"-adapter:5", "-quitafterframe:1", "-noerrormsgboxes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "-adapter:5: there is no adapter 5; the adapters are: 0")) << r.err;
    EXPECT_TRUE(Contains(r.err, "Using adapter 0.\n")) << r.err;
}

TEST(Program, HelpListsEveryOptionAndEndsWithCode0) {
    // Covers one dash, two dashes, and a slash with capitals. No frame limit is passed, so the
    // help has to end the run by itself.
    for (const char* flag : {"-help", "--help", "/HELP"}) {
        const ProgramRun r = RunProgram({flag});
        EXPECT_EQ(r.exitCode, 0) << flag;
        for (const char* option : {"-adapter",
                                   "-windowed",
                                   "-fullscreen",
                                   "-forcehal",
                                   "-forceref",
                                   "-forcepurehwvp",
                                   "-forcehwvp",
                                   "-forceswvp",
                                   "-forcevsync",
                                   "-width",
                                   "-height",
                                   "-startx",
                                   "-starty",
                                   "-constantframetime",
                                   "-quitafterframe",
                                   "-noerrormsgboxes",
                                   "-nostats",
                                   "-relaunchmce",
                                   "-automation",
                                   "-screenshot",
                                   "-benchmark",
                                   "-benchmark-json",
                                   "-fx",
                                   "-help",
                                   "--version"}) {
            // The newline and two blanks tie the match to the start of an indented line, so an
            // option merely mentioned in another one's description does not count.
            EXPECT_TRUE(Contains(r.out, std::string("\n  ") + option)) << flag << " lacks " << option;
        }
    }
}

// "bilateral-filter IMAGE", as a desktop's Open With runs it (an absolute
// path, blanks in it): the picture is filtered as with -image:, and the
// options beside it still apply.
TEST(Program, APictureOperandIsFilteredAsWithImageOption) {
    testsupport::TempFolder tmp;
    const char* sourceDir = std::getenv("BF_SOURCE_DIR");
    const std::string picture = tmp.path() + "/my room.bmp";
    std::filesystem::copy_file(std::string(sourceDir ? sourceDir : ".") + "/media/room.bmp", picture);
    const std::string png = tmp.path() + "/shot.png";
    // The picture stands between options on purpose: the width before it and the screenshot after
    // it must both still apply.
    const ProgramRun r =
        RunProgram({"-width:320", picture, "-screenshot:" + png, "-quitafterframe:1", "-noerrormsgboxes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Contains(r.err, "Unrecognized flag")) << r.err;
    std::string error;
    const testsupport::PngTextList text = testsupport::ReadPngText(png, &error);
    ASSERT_FALSE(text.empty()) << error;
    const std::map<std::string, std::string> chunks(text.begin(), text.end());
    // The chunk holds the file name without its folder, and the blank in the name survives. A
    // missing chunk makes at() throw, which fails the test.
    EXPECT_EQ(chunks.at("Source"), "image my room.bmp");
    // Width from -width:320, height from the default of 512.
    EXPECT_EQ(chunks.at("Size"), "320x512");

    // A second operand is reported; the first still holds.
    const ProgramRun two =
        RunProgram({picture, "other.png", "-screenshot:" + png, "-quitafterframe:1", "-noerrormsgboxes"});
    EXPECT_EQ(two.exitCode, 0) << two.err;
    EXPECT_TRUE(Contains(two.err, "Unrecognized flag: other.png\n")) << two.err;
    const testsupport::PngTextList text2 = testsupport::ReadPngText(png, &error);
    const std::map<std::string, std::string> chunks2(text2.begin(), text2.end());
    // Looks before calling at(), so a missing chunk compares as "" and fails with the reader's
    // error text instead of an exception.
    EXPECT_EQ(chunks2.count("Source") ? chunks2.at("Source") : "", "image my room.bmp") << error;
}

TEST(Program, VersionPrintsTheProgramsNameAndVersion) {
    const ProgramRun r = RunProgram({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    // Searching backwards from position 0 can only match at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(r.out.rfind("bilateral-filter ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
}

// -benchmark on each device: the run ends by itself with the device's exit
// code, the report goes to standard output, the progress to standard error,
// and the JSON file has every stage of the frame with its spread in order.
// Timings themselves are never checked.
void CheckBenchmarkRun(const char* deviceFlag, int exitCode, const char* type) {
    testsupport::TempFolder tmp;
    const std::string json = tmp.path() + "/bench.json";
    // There is no -quitafterframe here: the 20 benchmark frames alone must bring the run to its
    // end.
    const ProgramRun r =
        RunProgram({"-benchmark:20", "-benchmark-json:" + json, deviceFlag, "-noerrormsgboxes"});
    ASSERT_EQ(r.exitCode, exitCode) << r.err;
    EXPECT_TRUE(Contains(r.out, "Benchmark: 20 frames, 20 of them timed")) << r.out;
    EXPECT_TRUE(Contains(r.out, "filter: ")) << r.out;
    // 2 of 20 frames is 10%; together with the 100% line below this shows progress both early on
    // and at the end.
    EXPECT_TRUE(Contains(r.err, "benchmark: 2 of 20 frames (10%)\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "benchmark: 20 of 20 frames (100%)\n")) << r.err;

    nlohmann::json j;
    // An absent or cut-off file makes the parser throw, and the checks below would mean nothing,
    // so the function returns here.
    ASSERT_NO_THROW(j = nlohmann::json::parse(testsupport::ReadWholeFile(json))) << json;
    // `j` is not const, so looking up a key that is absent yields null, which then fails the
    // comparison.
    EXPECT_EQ(j["schema"], "bilateral-filter-benchmark/1");
    EXPECT_EQ(j["frames_requested"], 20);
    EXPECT_EQ(j["frames_presented"], 20);
    EXPECT_EQ(j["frames_timed"], 20);
    EXPECT_EQ(j["complete"], true);
    EXPECT_EQ(j["device"]["type"], type);
    EXPECT_EQ(j["device"]["width"], 512);
    EXPECT_EQ(j["device"]["height"], 512);
    EXPECT_FALSE(j["device"]["adapter"].get<std::string>().empty());
    EXPECT_GT(j["timestamp_frequency_hz"].get<std::uint64_t>(), 0u);
    // `type` is a C string; the std::string makes this compare the characters and not the
    // pointers.
    if (std::string(type) == "REF") {
        EXPECT_EQ(j["rasterizer_threads"]["source"], "REF worker pool");
        EXPECT_GE(j["rasterizer_threads"]["count"].get<int>(), 1);
    }
    // The order counts as well as the names, since the loop below compares index by index.
    const std::vector<std::string> stages = {"scene",      "horizontal pass", "vertical pass", "final pass",
                                             "thumbnails", "panels and text", "present"};
    // Must be an ASSERT: the loop indexes the JSON array by the length of `stages`.
    ASSERT_EQ(j["stages"].size(), stages.size()) << j["stages"].dump();
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const nlohmann::json& s = j["stages"][i];
        EXPECT_EQ(s["name"], stages[i]);
        EXPECT_EQ(s["samples"], 20) << stages[i];
        EXPECT_GE(s["min_ms"].get<double>(), 0.0) << stages[i];
        // Equal values are allowed, as a very short stage may measure the same in each frame.
        EXPECT_LE(s["min_ms"].get<double>(), s["median_ms"].get<double>()) << stages[i];
        EXPECT_LE(s["median_ms"].get<double>(), s["max_ms"].get<double>()) << stages[i];
    }
    const nlohmann::json& f = j["frame"];
    EXPECT_LE(f["min_ms"].get<double>(), f["median_ms"].get<double>());
    EXPECT_LE(f["median_ms"].get<double>(), f["max_ms"].get<double>());
    const nlohmann::json& t = j["throughput"];
    EXPECT_EQ(t["name"], "filter");
    // 512 * 512 = 262144: a pixel counts once per frame although two passes work on it.
    EXPECT_EQ(t["pixels_per_frame"], 512 * 512);
    // Two plain strings in the braces make a JSON array, not an object.
    EXPECT_EQ(t["stages"], (nlohmann::json{"horizontal pass", "vertical pass"}));
    EXPECT_EQ(t["samples"], 20);
    EXPECT_TRUE(t["mpixels_per_s"].is_number());
}

TEST(Program, BenchmarkOnTheHal) {
    CheckBenchmarkRun("-forcehal", 0, "HAL");
}

TEST(Program, BenchmarkOnTheRefEndsWithCode11) {
    // Code 11 is how a successful run on the REF ends, so it is no sign of failure here.
    CheckBenchmarkRun("-forceref", 11, "REF");
}

TEST(Program, ABenchmarkFileThatCannotBeWrittenGivesCode1) {
    const ProgramRun r =
        RunProgram({"-benchmark:2", "-benchmark-json:/nonexistent/dir/b.json", "-noerrormsgboxes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "benchmark: cannot write /nonexistent/dir/b.json: ")) << r.err;
    // Losing the JSON file must not cost the user the report as text.
    EXPECT_TRUE(Contains(r.out, "Benchmark: 2 frames")) << "the report still goes to standard output";
}

TEST(Program, BadBenchmarkValuesAreReportedAndNoBenchmarkRuns) {
    // Zero and a word are both refused, so no benchmark is there to end the run and
    // -quitafterframe:1 has to do it.
    const ProgramRun r =
        RunProgram({"-benchmark:0", "-benchmark:abc", "-quitafterframe:1", "-noerrormsgboxes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "Unrecognized flag: -benchmark:0\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "Unrecognized flag: -benchmark:abc\n")) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(Program, WithoutBenchmarkNothingGoesToStandardOutput) {
    const ProgramRun r = RunProgram({"-quitafterframe:2", "-noerrormsgboxes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Compared with the empty string, so a single stray character on standard output fails the
    // test.
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(Contains(r.err, "benchmark")) << r.err;
}

TEST(Program, RelaunchMceSaysThereIsNothingToStart) {
    const ProgramRun r = RunProgram({"-relaunchmce", "-quitafterframe:0", "-noerrormsgboxes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The colon tells the program's own message from an "Unrecognized flag: -relaunchmce" line,
    // which would not match.
    EXPECT_TRUE(Contains(r.err, "relaunchmce:")) << r.err;
}

} // namespace

// The whole frame on the HAL and on the REF agrees. Both runs use a constant
// frame time (same angle) and no statistics (same text). Tolerance: 3/255 per
// channel, where a pixel also passes if a neighbour within one pixel matches
// (triangle edges may fall one pixel apart), and at most 0.1% of the pixels
// may miss even that.
TEST(Program, HalAndRefDrawTheSameFrame) {
    testsupport::TempFolder tmp;
    const std::string halPng = tmp.path() + "/hal.png";
    const std::string refPng = tmp.path() + "/ref.png";
    const std::vector<std::string> common = {"-nostats", "-constantframetime", "-quitafterframe:3",
                                             "-noerrormsgboxes"};
    // Both lists start from the same flags, so the runs differ only in device and output file, and
    // both stop after the same number of frames.
    std::vector<std::string> halArgs = common, refArgs = common;
    halArgs.push_back("-forcehal");
    halArgs.push_back("-screenshot:" + halPng);
    refArgs.push_back("-forceref");
    refArgs.push_back("-screenshot:" + refPng);
    const ProgramRun hal = RunProgram(halArgs);
    ASSERT_EQ(hal.exitCode, 0) << hal.err;
    const ProgramRun ref = RunProgram(refArgs);
    // Both exit codes are asserted before the pictures are loaded, so a failed run shows up as
    // such and not as a difference between images.
    ASSERT_EQ(ref.exitCode, 11) << ref.err;

    const testsupport::Image a = testsupport::LoadPng(halPng);
    const testsupport::Image b = testsupport::LoadPng(refPng);
    ASSERT_FALSE(a.texels.empty()) << halPng;
    ASSERT_FALSE(b.texels.empty()) << refPng;
    // The REF picture goes first and the HAL picture second, as the label says; keep the two in
    // step when changing either.
    EXPECT_TRUE(testsupport::CompareImages(b, a, testsupport::ImagePolicy::Frame8Bit(), "ref-against-hal"));
}
