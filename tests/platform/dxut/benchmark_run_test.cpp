// Benchmark mode in runs of the framework: its frames at a constant step, the
// run ending by itself with the report on standard output and the progress on
// standard error, a resize starting the measurement again, the JSON file's
// failure, and nothing of it without the option.
#include "framework_fixture.h"

#include "support/child_process.h"
#include "support/odd_files.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using dxut_test::FrameworkTest;
using dxut_test::Rec;

// The recorder's frame with one marked stage.
void CALLBACK MarkedRender(IDirect3DDevice9* device, double, float, void*) {
    // Counted before BeginScene, so frameRenders is the number of callback calls, whether or not a
    // scene could be drawn.
    ++Rec().frameRenders;
    // The reports are searched for this stage name. The mark is also made in runs without a
    // benchmark, where it must have no visible effect.
    dxut::BenchmarkStage("draw");
    // EndScene may only follow a BeginScene that succeeded, so both stay inside the branch.
    if (SUCCEEDED(device->BeginScene())) {
        device->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_XRGB(10, 20, 30), 1.0f, 0);
        device->EndScene();
    }
}

bool Has(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// Each test follows the same order: Args sets the command line, callbacks are installed, Start
// opens the framework and Run drives it to its end. The recorder behind Rec() then tells what the
// callbacks saw, and the two captured streams tell what was printed.
class DxutBenchmark : public FrameworkTest {
  protected:
    // Runs the main loop; standard output and error as they were written.
    void Run(std::string* out, std::string* err) {
        // Both captures must be open before the loop starts. DXUTMainLoop returns only when the
        // run ends, so a test needs an option that ends it, such as -benchmark or -quitafterframe.
        testing::internal::CaptureStdout();
        BeginCapture();
        DXUTMainLoop();
        *err = EndCapture();
        *out = testing::internal::GetCapturedStdout();
    }
};

TEST_F(DxutBenchmark, RunsItsFramesAtTheConstantStepReportsAndEnds) {
    Args({"-benchmark:6"});
    DXUTSetCallbackFrameRender(MarkedRender, nullptr);
    ASSERT_EQ(Start(), S_OK);
    // Benchmark mode is already on after Start, before the first frame, and must be off again once
    // the loop has returned.
    EXPECT_TRUE(dxut::IsBenchmarking());
    std::string out, err;
    Run(&out, &err);
    EXPECT_EQ(Rec().frameRenders, 6);
    ASSERT_EQ(Rec().elapsed.size(), 6u);
    // No step was given, so every frame must report the default of 0.0333 s, however long it
    // really took.
    for (float e : Rec().elapsed)
        EXPECT_FLOAT_EQ(e, 0.0333f);
    EXPECT_EQ(DXUTGetExitCode(), 0) << err;
    EXPECT_TRUE(Has(out, "Benchmark: 6 frames, 6 of them timed")) << out;
    EXPECT_TRUE(Has(out, "\n  draw ")) << out;
    EXPECT_TRUE(Has(out, "\n  present ")) << out;
    EXPECT_TRUE(Has(out, "320 x 240")) << out;
    EXPECT_TRUE(Has(err, "benchmark: 6 of 6 frames (100%)")) << err;
    EXPECT_FALSE(dxut::IsBenchmarking());
}

TEST_F(DxutBenchmark, AFrameTimeGivenIsKept) {
    // The explicit step must win over the benchmark's default one. The report prints it with four
    // decimals.
    Args({"-benchmark:3", "-constantframetime:0.01"});
    ASSERT_EQ(Start(), S_OK);
    std::string out, err;
    Run(&out, &err);
    ASSERT_EQ(Rec().elapsed.size(), 3u);
    for (float e : Rec().elapsed)
        EXPECT_FLOAT_EQ(e, 0.01f);
    EXPECT_TRUE(Has(out, "0.0100 s per frame")) << out;
}

TEST_F(DxutBenchmark, AResizeMeasuresAgainOnTheResetDevice) {
    Args({"-benchmark:4"});
    DXUTSetCallbackFrameRender(MarkedRender, nullptr);
    // The resize comes in the middle of the four frames to be measured, so the measurement cannot
    // be complete when the device is reset.
    Rec().onFrame = [](int frame) {
        if (frame == 3)
            os::SetClientSize(DXUTGetHWND(), 200, 150);
    };
    ASSERT_EQ(Start(320, 240), S_OK);
    std::string out, err;
    Run(&out, &err);
    EXPECT_TRUE(Has(err, "benchmark: the device changed; measuring again from the first frame")) << err;
    // Four timed frames plus at least two before the reset make 6. The bound is a minimum because
    // the exact frame of the reset is left open.
    EXPECT_GE(Rec().frameRenders, 6) << "the frames before the reset do not count";
    EXPECT_TRUE(Has(out, "Benchmark: 4 frames, 4 of them timed")) << out;
    // The run started at 320 x 240, so this size can only come from the measurement after the
    // resize.
    EXPECT_TRUE(Has(out, "200 x 150")) << out;
    EXPECT_EQ(DXUTGetExitCode(), 0) << err;
}

TEST_F(DxutBenchmark, AJsonFileThatCannotBeWrittenEndsWithCode1) {
    Args({"-benchmark:2", "-benchmark-json:/nonexistent/dir/b.json"});
    ASSERT_EQ(Start(), S_OK);
    std::string out, err;
    Run(&out, &err);
    EXPECT_EQ(DXUTGetExitCode(), 1);
    // The text is matched up to the colon; the system's reason after it is not compared.
    EXPECT_TRUE(Has(err, "benchmark: cannot write /nonexistent/dir/b.json: ")) << err;
}

// The report goes through a temporary file: on a full disk the run ends with
// code 1 and the report of an earlier run stays whole.
TEST_F(DxutBenchmark, AFullDiskLeavesTheEarlierJsonFileWhole) {
    testsupport::FullFolder full;
    if (full.path().empty())
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    const std::string path = full.path() + "/b.json";
    const std::string earlier = "{\"an earlier\": \"report\"}\n";
    // The unnamed stream closes at the end of this statement, so the earlier report is written out
    // before Fill uses up the space. In the other order there would be no earlier file to keep.
    std::ofstream(path) << earlier;
    full.Fill();
    Args({"-benchmark:2", "-benchmark-json:" + path});
    ASSERT_EQ(Start(), S_OK);
    std::string out, err;
    Run(&out, &err);
    EXPECT_EQ(DXUTGetExitCode(), 1);
    EXPECT_TRUE(Has(err, "benchmark: cannot write " + path + ": No space left on device")) << err;
    // Comparing the whole content catches a truncated file as well as a partly overwritten one.
    EXPECT_EQ(testsupport::ReadWholeFile(path), earlier);
}

TEST_F(DxutBenchmark, TheJsonFileHoldsTheReport) {
    // The folder object has to live until the report has been read back at the end of the test.
    testsupport::TempFolder tmp;
    const std::string path = tmp.path() + "/b.json";
    Args({"-benchmark-json:" + path});
    DXUTSetCallbackFrameRender(MarkedRender, nullptr);
    ASSERT_EQ(Start(), S_OK);
    std::string out, err;
    Run(&out, &err);
    EXPECT_EQ(Rec().frameRenders, 300) << "the JSON option alone times the default frames";
    EXPECT_EQ(DXUTGetExitCode(), 0) << err;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(Has(text.str(), "\"frames_presented\": 300")) << text.str();
    EXPECT_TRUE(Has(text.str(), "{\"name\": \"draw\"")) << text.str();
}

TEST_F(DxutBenchmark, WithoutTheOptionMarksDoNothing) {
    Args({"-quitafterframe:1"});
    DXUTSetCallbackFrameRender(MarkedRender, nullptr);
    ASSERT_EQ(Start(), S_OK);
    EXPECT_FALSE(dxut::IsBenchmarking());
    std::string out, err;
    Run(&out, &err);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(Has(err, "benchmark")) << err;
    EXPECT_EQ(DXUTGetExitCode(), 0);
    // -quitafterframe:1 lets two frames through, so its value is not a count of frames.
    EXPECT_EQ(Rec().frameRenders, 2);
}

} // namespace
