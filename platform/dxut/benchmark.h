// Benchmark mode ("-benchmark", "-benchmark-json"): the frames of a run timed
// stage by stage with the device's timestamp queries, and the report.
//
// Each frame gets a set of queries: a TIMESTAMPDISJOINT pair around the frame,
// a TIMESTAMP where each stage starts (the program marks its stages, the
// framework marks "present" before Present) and one after Present, and a
// TIMESTAMPFREQ. The sets form a ring: a set is read back when its slot comes
// round again, kFramesInFlight frames later, so reading never waits for work
// the device is still doing; the sets still in flight at the end are read
// then. A device change drops the sets in flight with their queries and
// starts the measurement again on the new device.
//
// The report (benchmark_report.cpp) is a pure function of what was measured:
// min / median / max per stage, the throughput the program declared, the
// device and its rasteriser threads, as text and as JSON.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dxut {

// ---------------------------------------------------------------------------
// The report
// ---------------------------------------------------------------------------
// Smallest, middle and largest of some samples; the middle of an even count
// is the mean of the two middle samples. All 0 without samples.
struct Spread {
    std::size_t samples = 0;
    double min = 0.0;
    double median = 0.0;
    double max = 0.0;
};
Spread SpreadOf(std::vector<double> values);

struct BenchmarkDevice {
    std::string type;        // "HAL", "REF"
    std::string description; // the framework's device statistics ("HAL (hw vp): llvmpipe ...")
    std::string adapter;     // the adapter's description
    UINT width = 0;          // back buffer
    UINT height = 0;
    std::string format;
    int threads = 0; // rasteriser threads (see d3d9::RasterizerThreads)
    std::string threadsSource = "unknown";
};

struct StageTimes {
    std::string name;
    Spread ms;
};

struct Throughput {
    std::string name; // "filter"
    std::uint64_t pixelsPerFrame = 0;
    std::vector<std::string> stages; // whose times add up to the time those pixels take
    Spread ms;                       // of that sum, over the frames that had every one of them
    double mpixelsPerSecond = 0.0;   // pixelsPerFrame over the median
};

struct BenchmarkReport {
    int framesRequested = 0;
    int framesPresented = 0;
    int framesTimed = 0;        // presented frames whose timestamps were read (and not disjoint)
    double frameTimeStep = 0.0; // the constant frame time, seconds
    std::uint64_t timestampFrequency = 0;
    BenchmarkDevice device;
    std::vector<StageTimes> stages; // in frame order, "present" last
    Spread frameMs;                 // from the first stage's start to the end of Present
    bool hasThroughput = false;
    Throughput throughput;
    double wallSeconds = 0.0; // from the first frame's start to the last one's end
};

// The report as lines for standard output.
std::string BenchmarkText(const BenchmarkReport& report);
// The report as one JSON object (the schema is in docs/BENCHMARKS.md).
std::string BenchmarkJson(const BenchmarkReport& report);

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------
class Benchmark {
  public:
    // Frames a query set waits before it is read back.
    static constexpr std::size_t kFramesInFlight = 4;
    // The stage the framework marks around Present.
    static constexpr const char* kPresentStage = "present";

    // The queries it makes are released by DeviceGoing and Finish, which the
    // framework calls before the device goes.
    void Start(int frames);
    bool Active() const { return active_; }
    // All requested frames presented: the run may end.
    bool Done() const { return active_ && presented_ >= requested_; }

    // One frame: Begin before the program renders, Mark at each stage's
    // start, End after a successful Present (Abandon after a failed one).
    void BeginFrame(IDirect3DDevice9* device);
    void Mark(const char* stage);
    void EndFrame();
    void AbandonFrame();

    void SetThroughput(const char* name, std::uint64_t pixelsPerFrame, std::vector<std::string> stages);

    // The device is about to be reset or released: its queries go, and what
    // was measured on it is dropped (unless the run is finished).
    void DeviceGoing();
    // Reads every set still in flight, releases the queries and ends the run.
    void Finish();
    bool Finished() const { return finished_; }

    BenchmarkReport Report(const BenchmarkDevice& device, double frameTimeStep) const;

  private:
    struct QuerySet {
        std::vector<IDirect3DQuery9*> timestamps; // made as needed, kept for the next frames
        std::vector<std::string> stages;          // stages[i] starts at timestamps[i]
        std::size_t used = 0;                     // timestamps issued this frame (stages, then the end)
        IDirect3DQuery9* disjoint = nullptr;
        IDirect3DQuery9* frequency = nullptr;
        bool open = false;    // between BeginFrame and EndFrame
        bool pending = false; // ended, not read yet
        bool broken = false;  // a query could not be made or issued: not timed
    };

    IDirect3DQuery9* MakeQuery(D3DQUERYTYPE type, QuerySet& set);
    // The set's next timestamp of this frame, made when the set has too few.
    IDirect3DQuery9* NextTimestamp(QuerySet& set);
    void Issue(IDirect3DQuery9* query, DWORD flags, QuerySet& set);
    // Reads a pending set into the samples (waiting for its answers).
    void Collect(QuerySet& set);
    void AddSample(const std::vector<std::string>& stages, const std::vector<double>& ms, double frameMs);
    void ReleaseQueries();
    void Progress();

    bool active_ = false;
    bool finished_ = false;
    int requested_ = 0;
    int presented_ = 0;
    int timed_ = 0;
    IDirect3DDevice9* device_ = nullptr; // not counted: the framework's device
    std::array<QuerySet, kFramesInFlight> ring_{};
    std::size_t next_ = 0; // slot of the next frame
    QuerySet* current_ = nullptr;
    bool reportedFailure_ = false;

    std::vector<std::string> order_;           // stage names in frame order
    std::vector<std::vector<double>> stageMs_; // per name in order_
    std::vector<double> frameMs_;
    std::vector<double> throughputMs_;
    std::uint64_t frequency_ = 0;
    double wallStart_ = -1.0;
    double wallEnd_ = 0.0;

    std::string throughputName_;
    std::uint64_t throughputPixels_ = 0;
    std::vector<std::string> throughputStages_;

    int lastProgressStep_ = -1;
    bool progressOnTerminal_ = false;
};

} // namespace dxut
