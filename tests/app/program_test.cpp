// End-to-end runs of the built program (build/bilateral-filter) as a child
// process, offscreen: exit codes, the debugger lines on standard error, the
// screenshot and the help.
#include <gtest/gtest.h>

#include "child_process.h"
#include "support/image.h"
#include "platform/os/temp_dir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using testsupport::ProgramRun;

std::string Binary() {
    const char* dir = std::getenv("BF_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bilateral-filter";
}

// Runs the program with the arguments in the source folder, where the media
// search finds media/ whatever the build folder.
ProgramRun RunProgram(const std::vector<std::string>& args) {
    os_test::TempDir tmp;
    const char* sourceDir = std::getenv("BF_SOURCE_DIR");
    return testsupport::RunChild(Binary(), sourceDir ? sourceDir : ".", args, {}, tmp.path());
}

bool Contains(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

TEST(Program, QuitAfterFrameEndsWithCode0) {
    const ProgramRun r = RunProgram({"-quitafterframe:10", "-noerrormsgboxes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(Program, ScreenshotHasTheRequestedSizeAndBadFlagsAreReported) {
    os_test::TempDir tmp;
    const std::string png = tmp.path() + "/f.png";
    const ProgramRun r = RunProgram({"-WIDTH:800", "-height:600", "-screenshot:" + png, "-widthx", "-width",
                                     "-quitafterframe:2", "-noerrormsgboxes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "Unrecognized flag: -widthx\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "Unrecognized flag: -width\n")) << r.err;
    const testsupport::Image shot = testsupport::LoadPng(png);
    ASSERT_FALSE(shot.texels.empty()) << "no PNG at " << png;
    EXPECT_EQ(shot.width, 800);
    EXPECT_EQ(shot.height, 600);
}

TEST(Program, DefaultBackBufferIs512Square) {
    os_test::TempDir tmp;
    const std::string png = tmp.path() + "/d.png";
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
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "screenshot: ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "/nonexistent/dir/f.png")) << r.err;
}

TEST(Program, AnAdapterThatDoesNotExistIsNamedAndTheDefaultUsed) {
    const ProgramRun r = RunProgram({"-adapter:5", "-quitafterframe:1", "-noerrormsgboxes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "-adapter:5: there is no adapter 5; the adapters are: 0")) << r.err;
    EXPECT_TRUE(Contains(r.err, "Using adapter 0.\n")) << r.err;
}

TEST(Program, HelpListsEveryOptionAndEndsWithCode0) {
    for (const char* flag : {"-help", "--help", "/HELP"}) {
        const ProgramRun r = RunProgram({flag});
        EXPECT_EQ(r.exitCode, 0) << flag;
        for (const char* option : {"-adapter",        "-windowed",
                                   "-fullscreen",     "-forcehal",
                                   "-forceref",       "-forcepurehwvp",
                                   "-forcehwvp",      "-forceswvp",
                                   "-forcevsync",     "-width",
                                   "-height",         "-startx",
                                   "-starty",         "-constantframetime",
                                   "-quitafterframe", "-noerrormsgboxes",
                                   "-nostats",        "-relaunchmce",
                                   "-automation",     "-screenshot",
                                   "-help",           "--version"}) {
            EXPECT_TRUE(Contains(r.out, std::string("\n  ") + option)) << flag << " lacks " << option;
        }
    }
}

TEST(Program, VersionPrintsTheProgramsNameAndVersion) {
    const ProgramRun r = RunProgram({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("bilateral-filter ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
}

TEST(Program, RelaunchMceSaysThereIsNothingToStart) {
    const ProgramRun r = RunProgram({"-relaunchmce", "-quitafterframe:0", "-noerrormsgboxes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "relaunchmce:")) << r.err;
}

} // namespace

// The whole frame on the HAL and on the REF agrees. Both runs use a constant
// frame time (same angle) and no statistics (same text). Tolerance: 3/255 per
// channel, where a pixel also passes if a neighbour within one pixel matches
// (triangle edges may fall one pixel apart), and at most 0.1% of the pixels
// may miss even that.
TEST(Program, HalAndRefDrawTheSameFrame) {
    os_test::TempDir tmp;
    const std::string halPng = tmp.path() + "/hal.png";
    const std::string refPng = tmp.path() + "/ref.png";
    const std::vector<std::string> common = {"-nostats", "-constantframetime", "-quitafterframe:3",
                                             "-noerrormsgboxes"};
    std::vector<std::string> halArgs = common, refArgs = common;
    halArgs.push_back("-forcehal");
    halArgs.push_back("-screenshot:" + halPng);
    refArgs.push_back("-forceref");
    refArgs.push_back("-screenshot:" + refPng);
    const ProgramRun hal = RunProgram(halArgs);
    ASSERT_EQ(hal.exitCode, 0) << hal.err;
    const ProgramRun ref = RunProgram(refArgs);
    ASSERT_EQ(ref.exitCode, 11) << ref.err;

    const testsupport::Image a = testsupport::LoadPng(halPng);
    const testsupport::Image b = testsupport::LoadPng(refPng);
    ASSERT_FALSE(a.texels.empty()) << halPng;
    ASSERT_FALSE(b.texels.empty()) << refPng;
    EXPECT_TRUE(testsupport::CompareImages(b, a, testsupport::ImagePolicy::Frame8Bit(), "ref-against-hal"));
}
