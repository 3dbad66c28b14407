// Benchmark mode's parts on their own: the spread of samples, the report as
// text and as JSON (read back with a JSON parser), and the run's ring of
// query sets on a real reference device (stage order, samples, throughput,
// restarts, and every query released again).
#include "platform/dxut/benchmark.h"

#include "support/device.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using dxut::Benchmark;
using dxut::BenchmarkReport;
using dxut::Spread;

// Sample statistics and report formatting are checked on hand-made values, and the measuring run
// is checked on a small reference device. In a run, Start sets the frame count, each frame goes
// from BeginFrame through its marks and Present to EndFrame, and Finish collects the outstanding
// timings before Report is read. The device's reference count, taken before the run, is the
// measure for leaked queries. Timings vary between machines, so the device tests check names,
// sample counts and ordering instead of durations.
TEST(BenchmarkSpread, MinMedianMaxOfUnsortedSamples) {
    const Spread odd = dxut::SpreadOf({5.0, 1.0, 3.0});
    EXPECT_EQ(odd.samples, 3u);
    EXPECT_EQ(odd.min, 1.0);
    EXPECT_EQ(odd.median, 3.0);
    EXPECT_EQ(odd.max, 5.0);
    // Sorted, the samples are 1, 2, 4, 10, so the median is (2 + 4) / 2 = 3.
    const Spread even = dxut::SpreadOf({4.0, 1.0, 2.0, 10.0});
    EXPECT_EQ(even.median, 3.0) << "the mean of the two middle samples";
    const Spread one = dxut::SpreadOf({7.5});
    EXPECT_EQ(one.min, 7.5);
    EXPECT_EQ(one.median, 7.5);
    EXPECT_EQ(one.max, 7.5);
    // No samples must give plain zeros, without indexing an empty list.
    const Spread none = dxut::SpreadOf({});
    EXPECT_EQ(none.samples, 0u);
    EXPECT_EQ(none.median, 0.0);
}

// The values agree with each other so that derived figures can be checked, and most differ so that
// swapped fields are noticed. One frame fewer is timed than presented, which keeps those two
// counts apart.
BenchmarkReport SampleReport() {
    BenchmarkReport r;
    r.framesRequested = 10;
    r.framesPresented = 10;
    r.framesTimed = 9;
    r.frameTimeStep = 0.0333;
    r.timestampFrequency = 1000000000;
    r.device.type = "HAL";
    // Holds a quote, a backslash, a tab, a newline, a control character and a two-byte UTF-8
    // letter, which a JSON writer has to escape or pass through intact.
    r.device.description = "HAL (hw vp): \"quoted\" back\\slash\ttab\nline \x01 caf\xc3\xa9";
    r.device.adapter = "llvmpipe (LLVM 15.0.6, 256 bits)";
    r.device.width = 640;
    r.device.height = 480;
    r.device.format = "D3DFMT_X8R8G8B8";
    r.device.threads = 2;
    r.device.threadsSource = "LP_NUM_THREADS";
    r.stages = {{"scene", dxut::SpreadOf({1.0, 2.0, 3.0})}, {"present", dxut::SpreadOf({0.25, 0.5})}};
    r.frameMs = dxut::SpreadOf({2.0, 4.0, 6.0});
    r.hasThroughput = true;
    r.throughput.name = "filter";
    r.throughput.pixelsPerFrame = 262144;
    r.throughput.stages = {"horizontal pass", "vertical pass"};
    r.throughput.ms = dxut::SpreadOf({1.0, 2.0, 4.0});
    // 262144 pixels in the median 2 ms are 131.072 million pixels per second.
    r.throughput.mpixelsPerSecond = 131.072;
    r.wallSeconds = 0.5;
    return r;
}

TEST(BenchmarkReport, JsonReadsBackWithEveryField) {
    const BenchmarkReport r = SampleReport();
    nlohmann::json j;
    // The text is parsed inside the assertion, so malformed JSON stops the test here and prints
    // the text, before any field is looked up.
    ASSERT_NO_THROW(j = nlohmann::json::parse(dxut::BenchmarkJson(r))) << dxut::BenchmarkJson(r);
    EXPECT_EQ(j["schema"], "bilateral-filter-benchmark/1");
    EXPECT_EQ(j["frames_requested"], 10);
    EXPECT_EQ(j["frames_presented"], 10);
    EXPECT_EQ(j["frames_timed"], 9);
    // Complete means that the presented frames reached the requested ones; the 9 timed frames do
    // not make it false.
    EXPECT_EQ(j["complete"], true);
    EXPECT_DOUBLE_EQ(j["frame_time_s"].get<double>(), 0.0333);
    EXPECT_EQ(j["device"]["description"], r.device.description) << "strings are escaped and read back whole";
    EXPECT_EQ(j["device"]["adapter"], r.device.adapter);
    EXPECT_EQ(j["device"]["type"], "HAL");
    EXPECT_EQ(j["device"]["width"], 640);
    EXPECT_EQ(j["device"]["height"], 480);
    EXPECT_EQ(j["device"]["format"], "D3DFMT_X8R8G8B8");
    EXPECT_EQ(j["rasterizer_threads"]["count"], 2);
    EXPECT_EQ(j["rasterizer_threads"]["source"], "LP_NUM_THREADS");
    EXPECT_EQ(j["timestamp_frequency_hz"], 1000000000);
    ASSERT_EQ(j["stages"].size(), 2u);
    EXPECT_EQ(j["stages"][0]["name"], "scene");
    EXPECT_EQ(j["stages"][0]["samples"], 3);
    EXPECT_DOUBLE_EQ(j["stages"][0]["min_ms"].get<double>(), 1.0);
    EXPECT_DOUBLE_EQ(j["stages"][0]["median_ms"].get<double>(), 2.0);
    EXPECT_DOUBLE_EQ(j["stages"][0]["max_ms"].get<double>(), 3.0);
    EXPECT_EQ(j["stages"][1]["name"], "present");
    // The median of 0.25 and 0.5 is their mean, 0.375.
    EXPECT_DOUBLE_EQ(j["stages"][1]["median_ms"].get<double>(), 0.375);
    EXPECT_DOUBLE_EQ(j["frame"]["median_ms"].get<double>(), 4.0);
    EXPECT_EQ(j["throughput"]["name"], "filter");
    EXPECT_EQ(j["throughput"]["pixels_per_frame"], 262144);
    EXPECT_EQ(j["throughput"]["stages"], (nlohmann::json{"horizontal pass", "vertical pass"}));
    EXPECT_DOUBLE_EQ(j["throughput"]["mpixels_per_s"].get<double>(), 131.072);
    EXPECT_DOUBLE_EQ(j["wall_clock_s"].get<double>(), 0.5);
}

TEST(BenchmarkReport, JsonOfAnUnknownThreadCountAndNoThroughputHasNulls) {
    BenchmarkReport r = SampleReport();
    r.device.threadsSource = "unknown";
    r.device.threads = 0;
    // The throughput values from the sample stay filled in, so the null below shows that the flag
    // alone decides.
    r.hasThroughput = false;
    r.stages.clear();
    r.framesPresented = 4;
    const nlohmann::json j = nlohmann::json::parse(dxut::BenchmarkJson(r));
    EXPECT_TRUE(j["rasterizer_threads"]["count"].is_null());
    EXPECT_TRUE(j["throughput"].is_null());
    // With no stages the field stays an empty array, so a reader can loop over it without a null
    // check.
    EXPECT_TRUE(j["stages"].is_array());
    EXPECT_TRUE(j["stages"].empty());
    EXPECT_EQ(j["complete"], false);
}

TEST(BenchmarkReport, TextNamesEveryStageTheDeviceAndTheThroughput) {
    const std::string t = dxut::BenchmarkText(SampleReport());
    for (const char* part :
         {"Benchmark: 10 frames, 9 of them timed", "llvmpipe (LLVM 15.0.6, 256 bits)",
          "640 x 480, D3DFMT_X8R8G8B8", "2 threads (LP_NUM_THREADS)", "0.0333 s per frame", "1000000000 Hz",
          "scene", "present", "whole frame", "filter: 131.1 Mpixel/s", "horizontal pass + vertical pass",
          "10 frames in 0.50 s (20.0 frames per second)"})
        EXPECT_NE(t.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << t;
    BenchmarkReport cut = SampleReport();
    cut.framesPresented = 4;
    EXPECT_NE(dxut::BenchmarkText(cut).find("ended after 4 of 10 frames"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The run on a reference device
// ---------------------------------------------------------------------------
class BenchmarkRun : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::DeviceOptions o;
        o.type = D3DDEVTYPE_REF;
        o.width = o.height = 64;
        o.opengl = false;
        o.title = L"benchmark test";
        ASSERT_EQ(device_.OpenDevice(o), S_OK);
        device = device_.device;
        // Taken once the device is open and before any benchmark exists, so whatever the count
        // gains later comes from the test.
        baseCount = Count();
    }

    // Release returns the count that remains, so the pair reads the current count and leaves it
    // unchanged.
    ULONG Count() const {
        device->AddRef();
        return device->Release();
    }

    // One frame with the named stages (each clears the back buffer) and "present".
    void Frame(Benchmark& b, const std::vector<std::string>& stages) {
        // A mark closes the stage before it and opens its own, so it has to come before the work
        // it names. The present mark therefore precedes Present, and EndFrame follows only when
        // Present succeeded; on failure the assertion leaves this function with the frame still
        // open.
        b.BeginFrame(device);
        for (const std::string& stage : stages) {
            b.Mark(stage.c_str());
            device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(1, 2, 3), 1.0f, 0);
        }
        b.Mark(Benchmark::kPresentStage);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        b.EndFrame();
    }

    static std::vector<std::string> Names(const BenchmarkReport& r) {
        std::vector<std::string> names;
        for (const auto& s : r.stages)
            names.push_back(s.name);
        return names;
    }

    // Holds the device for the whole test. The raw pointer below is a shortcut to the same device
    // and takes no reference of its own.
    testsupport::OffscreenDevice device_;
    IDirect3DDevice9* device = nullptr;
    ULONG baseCount = 0;
};

TEST_F(BenchmarkRun, EveryFrameIsTimedStageByStageAndTheQueriesGoAtTheEnd) {
    Benchmark b;
    b.Start(10);
    // 4096 is the 64 x 64 back buffer; b and c are the two stages whose time counts as the
    // filter's.
    b.SetThroughput("filter", 4096, {"b", "c"});
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(b.Done()) << "after " << i << " frames";
        Frame(b, {"a", "b", "c"});
    }
    EXPECT_TRUE(b.Done());
    // Queries keep references to their device, so a count above the base shows that some still
    // exist before Finish.
    EXPECT_GT(Count(), baseCount) << "the sets in flight hold queries";
    b.Finish();
    EXPECT_EQ(Count(), baseCount) << "a query outlived the run";
    const BenchmarkReport r = b.Report({}, 0.0333);
    EXPECT_EQ(r.framesRequested, 10);
    EXPECT_EQ(r.framesPresented, 10);
    // All ten frames are timed, including the ones whose results were still outstanding when
    // Finish was called.
    EXPECT_EQ(r.framesTimed, 10);
    EXPECT_EQ(r.timestampFrequency, 1000000000u);
    EXPECT_EQ(Names(r), (std::vector<std::string>{"a", "b", "c", "present"}));
    for (const auto& s : r.stages) {
        EXPECT_EQ(s.ms.samples, 10u) << s.name;
        // Real timings cannot be predicted, so only their order is checked.
        EXPECT_LE(s.ms.min, s.ms.median) << s.name;
        EXPECT_LE(s.ms.median, s.ms.max) << s.name;
    }
    EXPECT_EQ(r.frameMs.samples, 10u);
    ASSERT_TRUE(r.hasThroughput);
    EXPECT_EQ(r.throughput.pixelsPerFrame, 4096u);
    EXPECT_EQ(r.throughput.ms.samples, 10u);
}

// Stage b first appears in the second frame, yet it must be listed between a and c, not appended
// after present.
TEST_F(BenchmarkRun, AStageFirstSeenLaterKeepsItsPlaceInTheFrame) {
    Benchmark b;
    b.Start(3);
    b.SetThroughput("filter", 100, {"b", "c"});
    Frame(b, {"a", "c"});
    Frame(b, {"a", "b", "c"});
    Frame(b, {"a", "b", "b", "c"});
    b.Finish();
    const BenchmarkReport r = b.Report({}, 0.0);
    EXPECT_EQ(Names(r), (std::vector<std::string>{"a", "b", "c", "present"}));
    EXPECT_EQ(r.stages[0].ms.samples, 3u);
    // b is missing from frame 1 and marked twice in frame 3, so frames 2 and 3 give one sample
    // each.
    EXPECT_EQ(r.stages[1].ms.samples, 2u) << "a stage marked twice in a frame is one sample";
    // Only frames with every stage of the throughput count towards it.
    EXPECT_EQ(r.throughput.ms.samples, 2u);
}

// Three frames of a run of four are measured and then dropped, so four more are needed. Had the
// old ones counted, the run would have been done after the next frame and the report would still
// list "old".
TEST_F(BenchmarkRun, ADeviceChangeDropsWhatWasMeasuredAndItsQueries) {
    Benchmark b;
    b.Start(4);
    for (int i = 0; i < 3; ++i)
        Frame(b, {"old"});
    // The queries must be gone when this returns, since a reference still held would keep the old
    // device from being let go.
    b.DeviceGoing();
    EXPECT_EQ(Count(), baseCount) << "queries of the going device were kept";
    EXPECT_FALSE(b.Done());
    for (int i = 0; i < 4; ++i)
        Frame(b, {"new"});
    EXPECT_TRUE(b.Done());
    b.Finish();
    const BenchmarkReport r = b.Report({}, 0.0);
    EXPECT_EQ(r.framesPresented, 4);
    EXPECT_EQ(Names(r), (std::vector<std::string>{"new", "present"}));
    EXPECT_EQ(r.stages[0].ms.samples, 4u);
    EXPECT_EQ(Count(), baseCount);
}

// Four frames are begun but only two count. One is given up explicitly, the other is dropped
// simply because the next BeginFrame arrives without an EndFrame.
TEST_F(BenchmarkRun, AnAbandonedFrameIsNotCounted) {
    Benchmark b;
    b.Start(2);
    b.BeginFrame(device);
    b.Mark("a");
    b.AbandonFrame(); // its Present failed
    Frame(b, {"a"});
    b.BeginFrame(device); // begun, never presented
    b.Mark("a");
    Frame(b, {"a"});
    EXPECT_TRUE(b.Done());
    b.Finish();
    const BenchmarkReport r = b.Report({}, 0.0);
    EXPECT_EQ(r.framesPresented, 2);
    EXPECT_EQ(r.framesTimed, 2);
    EXPECT_EQ(r.stages[0].ms.samples, 2u);
    // Dropped frames must give back their queries just as counted ones do.
    EXPECT_EQ(Count(), baseCount);
}

TEST_F(BenchmarkRun, EndingEarlyReportsTheFramesThereWere) {
    Benchmark b;
    b.Start(100);
    for (int i = 0; i < 6; ++i)
        Frame(b, {"a"});
    // Finish does not need Done: it reads what the six frames left outstanding and closes the run
    // short of its 100.
    b.Finish();
    EXPECT_TRUE(b.Finished());
    const BenchmarkReport r = b.Report({}, 0.0);
    EXPECT_EQ(r.framesPresented, 6);
    EXPECT_EQ(r.framesTimed, 6) << "the sets still in flight were read at the end";
    EXPECT_EQ(Count(), baseCount);
    // Once finished, frames are no longer measured.
    Frame(b, {"a"});
    // The extra frame goes through the same calls, but neither the presented count nor the
    // device's reference count may change after Finish.
    EXPECT_EQ(b.Report({}, 0.0).framesPresented, 6);
    EXPECT_EQ(Count(), baseCount);
}

TEST(BenchmarkRunWithoutStart, DoesNothing) {
    Benchmark b;
    EXPECT_FALSE(b.Active());
    // An unstarted benchmark is not done either, so a caller that polls Done does not take it for
    // a completed run.
    EXPECT_FALSE(b.Done());
    b.Mark("a"); // no device, no frame: nothing to time
    b.EndFrame();
    b.Finish();
    // Finish without a Start leaves the state alone, so Finished stays false and no report seems
    // to be ready.
    EXPECT_FALSE(b.Finished());
}

} // namespace
