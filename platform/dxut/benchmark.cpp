// Benchmark mode's run: the ring of query sets, reading them back into
// samples, the progress line and the restart on a device change.
#include "platform/dxut/benchmark.h"

#include "platform/dxut/timing.h"
#include "platform/os/win32.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace dxut {
namespace {

// How long reading one query set may wait for its answers; past that the
// frame is left out (a device that stopped answering must not hang the run).
constexpr double kCollectTimeoutSeconds = 5.0;

// Polls a query, handing pending work on, until it answers.
bool WaitFor(IDirect3DQuery9* query, void* data, DWORD size, double deadline) {
    for (;;) {
        const HRESULT hr = query->GetData(data, size, D3DGETDATA_FLUSH);
        if (hr == S_OK)
            return true;
        if (hr != S_FALSE || SteadySeconds() > deadline)
            return false;
        std::this_thread::yield();
    }
}

void Release(IDirect3DQuery9*& query) {
    if (query)
        query->Release();
    query = nullptr;
}

} // namespace

void Benchmark::Start(int frames) {
    // What the program declared survives a restart of the framework.
    std::string name = std::move(throughputName_);
    std::vector<std::string> stages = std::move(throughputStages_);
    const std::uint64_t pixels = throughputPixels_;
    *this = Benchmark{};
    throughputName_ = std::move(name);
    throughputStages_ = std::move(stages);
    throughputPixels_ = pixels;
    active_ = true;
    requested_ = std::max(1, frames);
    progressOnTerminal_ = isatty(STDERR_FILENO) != 0;
}

void Benchmark::SetThroughput(const char* name, std::uint64_t pixelsPerFrame,
                              std::vector<std::string> stages) {
    throughputName_ = name ? name : "";
    throughputPixels_ = pixelsPerFrame;
    throughputStages_ = std::move(stages);
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------
IDirect3DQuery9* Benchmark::MakeQuery(D3DQUERYTYPE type, QuerySet& set) {
    IDirect3DQuery9* query = nullptr;
    const HRESULT hr = device_->CreateQuery(type, &query);
    if (FAILED(hr) || !query) {
        if (!reportedFailure_)
            OutputDebugStringA(("benchmark: CreateQuery(" + std::to_string(type) +
                                ") failed: " + d3d9::LastErrorText(device_) + "; frames go untimed\n")
                                   .c_str());
        reportedFailure_ = true;
        set.broken = true;
        return nullptr;
    }
    return query;
}

void Benchmark::Issue(IDirect3DQuery9* query, DWORD flags, QuerySet& set) {
    if (!query || set.broken)
        return;
    if (FAILED(query->Issue(flags))) {
        if (!reportedFailure_)
            OutputDebugStringA((std::string("benchmark: Issue failed: ") + d3d9::LastErrorText(device_) +
                                "; frames go untimed\n")
                                   .c_str());
        reportedFailure_ = true;
        set.broken = true;
    }
}

IDirect3DQuery9* Benchmark::NextTimestamp(QuerySet& set) {
    if (set.broken)
        return nullptr;
    if (set.used == set.timestamps.size()) {
        IDirect3DQuery9* made = MakeQuery(D3DQUERYTYPE_TIMESTAMP, set);
        if (!made)
            return nullptr;
        set.timestamps.push_back(made);
    }
    return set.timestamps[set.used++];
}

void Benchmark::ReleaseQueries() {
    for (QuerySet& set : ring_) {
        for (IDirect3DQuery9*& q : set.timestamps)
            Release(q);
        Release(set.disjoint);
        Release(set.frequency);
        set = QuerySet{};
    }
    current_ = nullptr;
}

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------
void Benchmark::BeginFrame(IDirect3DDevice9* device) {
    if (!active_ || finished_ || !device)
        return;
    if (device_ != device) {
        // Queries belong to one device. The framework calls DeviceGoing before
        // its device goes, so by now this only lets go of an empty ring.
        ReleaseQueries();
        device_ = device;
    }
    // A frame begun and never presented (its rendering was skipped) starts
    // over in the same set; re-issued queries answer for their last issue.
    if (!current_) {
        QuerySet& slot = ring_[next_];
        next_ = (next_ + 1) % ring_.size();
        if (slot.pending)
            Collect(slot);
        current_ = &slot;
    }
    QuerySet& set = *current_;
    set.stages.clear();
    set.used = 0;
    set.broken = false;
    set.open = true;
    set.pending = false;
    if (!set.disjoint)
        set.disjoint = MakeQuery(D3DQUERYTYPE_TIMESTAMPDISJOINT, set);
    Issue(set.disjoint, D3DISSUE_BEGIN, set);
    if (wallStart_ < 0.0)
        wallStart_ = SteadySeconds();
}

void Benchmark::Mark(const char* stage) {
    if (!current_ || current_->broken || !stage)
        return;
    QuerySet& set = *current_;
    IDirect3DQuery9* timestamp = NextTimestamp(set);
    Issue(timestamp, D3DISSUE_END, set);
    if (!set.broken)
        set.stages.push_back(stage);
}

void Benchmark::EndFrame() {
    if (!current_)
        return;
    QuerySet& set = *current_;
    current_ = nullptr;
    Issue(NextTimestamp(set), D3DISSUE_END, set);
    Issue(set.disjoint, D3DISSUE_END, set);
    if (!set.frequency && !set.broken)
        set.frequency = MakeQuery(D3DQUERYTYPE_TIMESTAMPFREQ, set);
    // Issued last: its answer comes once the whole frame is done.
    Issue(set.frequency, D3DISSUE_END, set);
    set.open = false;
    set.pending = !set.broken && !set.stages.empty();
    ++presented_;
    wallEnd_ = SteadySeconds();
    Progress();
}

void Benchmark::AbandonFrame() {
    if (!current_)
        return;
    current_->open = false;
    current_->pending = false;
    current_ = nullptr;
    // The slot is taken again by the next frame rather than skipped.
    next_ = (next_ + ring_.size() - 1) % ring_.size();
}

void Benchmark::Collect(QuerySet& set) {
    set.pending = false;
    const double deadline = SteadySeconds() + kCollectTimeoutSeconds;
    std::uint64_t frequency = 0;
    BOOL disjoint = FALSE;
    const std::size_t count = set.stages.size() + 1; // a start per stage, then the end
    std::vector<std::uint64_t> ticks(count, 0);
    bool answered = WaitFor(set.frequency, &frequency, sizeof frequency, deadline) &&
                    WaitFor(set.disjoint, &disjoint, sizeof disjoint, deadline);
    for (std::size_t i = 0; answered && i < count; ++i)
        answered = WaitFor(set.timestamps[i], &ticks[i], sizeof ticks[i], deadline);
    if (!answered) {
        if (!reportedFailure_)
            OutputDebugStringA(
                "benchmark: the device did not answer a frame's queries; that frame is left out\n");
        reportedFailure_ = true;
        return;
    }
    if (disjoint || frequency == 0)
        return;
    frequency_ = frequency;
    const double msPerTick = 1000.0 / static_cast<double>(frequency);
    // Two marks with nothing between them may come back as one time; a later
    // mark never reads as earlier, but should a device say so it counts as 0.
    auto span = [&](std::uint64_t from, std::uint64_t to) {
        return to > from ? static_cast<double>(to - from) * msPerTick : 0.0;
    };
    std::vector<double> ms(set.stages.size());
    for (std::size_t i = 0; i < ms.size(); ++i)
        ms[i] = span(ticks[i], ticks[i + 1]);
    AddSample(set.stages, ms, span(ticks.front(), ticks.back()));
}

void Benchmark::AddSample(const std::vector<std::string>& stages, const std::vector<double>& ms,
                          double frameMs) {
    // A stage marked twice in a frame counts once, with both spans.
    std::vector<std::string> names;
    std::vector<double> sums;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        auto it = std::find(names.begin(), names.end(), stages[i]);
        if (it == names.end()) {
            names.push_back(stages[i]);
            sums.push_back(ms[i]);
        } else {
            sums[static_cast<std::size_t>(it - names.begin())] += ms[i];
        }
    }
    // A stage not seen before goes after the one that came before it.
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto it = std::find(order_.begin(), order_.end(), names[i]);
        if (it == order_.end()) {
            it = order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(insertAt), names[i]);
            stageMs_.insert(stageMs_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::vector<double>{});
        }
        const std::size_t at = static_cast<std::size_t>(it - order_.begin());
        stageMs_[at].push_back(sums[i]);
        insertAt = at + 1;
    }
    frameMs_.push_back(frameMs);
    if (!throughputStages_.empty()) {
        double sum = 0.0;
        bool all = true;
        for (const std::string& stage : throughputStages_) {
            auto it = std::find(names.begin(), names.end(), stage);
            all = all && it != names.end();
            if (it != names.end())
                sum += sums[static_cast<std::size_t>(it - names.begin())];
        }
        if (all)
            throughputMs_.push_back(sum);
    }
    ++timed_;
}

// ---------------------------------------------------------------------------
// Device changes, the end, progress
// ---------------------------------------------------------------------------
void Benchmark::DeviceGoing() {
    if (!active_)
        return;
    ReleaseQueries();
    device_ = nullptr;
    if (finished_ || presented_ == 0)
        return;
    if (progressOnTerminal_)
        std::fputs("\n", stderr);
    OutputDebugStringA("benchmark: the device changed; measuring again from the first frame\n");
    order_.clear();
    stageMs_.clear();
    frameMs_.clear();
    throughputMs_.clear();
    presented_ = timed_ = 0;
    wallStart_ = -1.0;
    lastProgressStep_ = -1;
}

void Benchmark::Finish() {
    if (!active_ || finished_)
        return;
    AbandonFrame();
    // Oldest first: the slot of the next frame holds the oldest set.
    for (std::size_t k = 0; k < ring_.size(); ++k) {
        QuerySet& set = ring_[(next_ + k) % ring_.size()];
        if (set.pending && device_)
            Collect(set);
    }
    ReleaseQueries();
    device_ = nullptr;
    finished_ = true;
    if (progressOnTerminal_ && lastProgressStep_ >= 0)
        std::fputs("\n", stderr);
}

void Benchmark::Progress() {
    // On a terminal one line rewritten at every percent, else a line every tenth.
    const int steps = progressOnTerminal_ ? 100 : 10;
    const int step = static_cast<int>(static_cast<long long>(presented_) * steps / requested_);
    if (step == lastProgressStep_ || (!progressOnTerminal_ && step == 0))
        return;
    lastProgressStep_ = step;
    const int percent = static_cast<int>(static_cast<long long>(presented_) * 100 / requested_);
    std::fprintf(stderr,
                 progressOnTerminal_ ? "\rbenchmark: %d of %d frames (%d%%)"
                                     : "benchmark: %d of %d frames (%d%%)\n",
                 presented_, requested_, percent);
    std::fflush(stderr);
}

BenchmarkReport Benchmark::Report(const BenchmarkDevice& device, double frameTimeStep) const {
    BenchmarkReport r;
    r.framesRequested = requested_;
    r.framesPresented = presented_;
    r.framesTimed = timed_;
    r.frameTimeStep = frameTimeStep;
    r.timestampFrequency = frequency_;
    r.device = device;
    for (std::size_t i = 0; i < order_.size(); ++i)
        r.stages.push_back({order_[i], SpreadOf(stageMs_[i])});
    r.frameMs = SpreadOf(frameMs_);
    if (throughputPixels_ > 0 && !throughputMs_.empty()) {
        r.hasThroughput = true;
        r.throughput.name = throughputName_;
        r.throughput.pixelsPerFrame = throughputPixels_;
        r.throughput.stages = throughputStages_;
        r.throughput.ms = SpreadOf(throughputMs_);
        if (r.throughput.ms.median > 0.0)
            r.throughput.mpixelsPerSecond =
                static_cast<double>(throughputPixels_) / (r.throughput.ms.median * 1000.0);
    }
    r.wallSeconds = wallStart_ >= 0.0 ? wallEnd_ - wallStart_ : 0.0;
    return r;
}

} // namespace dxut
