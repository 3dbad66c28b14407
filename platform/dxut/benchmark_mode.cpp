// Benchmark mode in the framework: the program's stage marks and throughput,
// the report at the end of the run (standard output) and its JSON file.
#include "platform/dxut/framework.h"

#include "platform/d3d9/formats.h"
#include "platform/os/files.h"

#include <cstdio>
#include <cstring>

namespace dxut {
namespace {

// Passes the program's calls on to the one Benchmark kept in the framework state, and turns its
// samples into output when the run ends. FinishBenchmark has to run before WriteBenchmarkJson: it
// leaves the JSON text in the state, and the writer only takes that text to disk. Empty text there
// means that no report was made.
const char* DeviceTypeName(D3DDEVTYPE type) {
    switch (type) {
    case D3DDEVTYPE_HAL:
        return "HAL";
    case D3DDEVTYPE_REF:
        return "REF";
    case D3DDEVTYPE_SW:
        return "SW";
    default:
        return "NULLREF";
    }
}

BenchmarkDevice DescribeDevice(const State& s) {
    BenchmarkDevice d;
    d.type = DeviceTypeName(s.settings.DeviceType);
    d.description = os::ToUtf8(s.deviceStats);
    d.adapter = s.adapterDescription;
    d.width = s.backBufferDesc.Width;
    d.height = s.backBufferDesc.Height;
    d.format = d3d9::FormatName(s.backBufferDesc.Format);
    const d3d9::RasterizerThreads threads = d3d9::GetRasterizerThreads(s.device);
    d.threads = threads.count;
    d.threadsSource = threads.source;
    return d;
}

} // namespace

// A second call returns at the check below, so a run prints its report once.
void FinishBenchmark() {
    State& s = GetState();
    Benchmark& b = s.benchmark;
    if (!b.Active() || b.Finished())
        return;
    // Reads back the sets still in the ring; a report taken before this would lack the last
    // frames, up to kFramesInFlight of them.
    b.Finish();
    const BenchmarkReport report = b.Report(DescribeDevice(s), s.timer.ConstantStep().value_or(0.0f));
    if (report.framesTimed == 0) {
        OutputDebugStringA("benchmark: no frame was timed\n");
        return;
    }
    const std::string text = BenchmarkText(report);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    s.benchmarkJson = BenchmarkJson(report);
}

bool WriteBenchmarkJson(const std::wstring& path) {
    const State& s = GetState();
    if (s.benchmarkJson.empty()) {
        OutputDebugStringW((L"benchmark: no frame was timed; nothing written to " + path + L"\n").c_str());
        return false;
    }
    // Through a temporary file: a failed write (a full disk) leaves an earlier report whole.
    if (const int err = os::WriteFileAtomically(os::ToUtf8(path), s.benchmarkJson)) {
        const std::wstring reason = os::FromUtf8(std::strerror(err));
        OutputDebugStringW((L"benchmark: cannot write " + path + L": " + reason + L"\n").c_str());
        return false;
    }
    return true;
}

} // namespace dxut

// Turns false once Finish has run, although Active() stays true.
bool dxut::IsBenchmarking() {
    const Benchmark& b = GetState().benchmark;
    return b.Active() && !b.Finished();
}

// Outside a begun frame Mark does nothing, so programs may call this unconditionally.
void dxut::BenchmarkStage(const char* name) {
    GetState().benchmark.Mark(name);
}

// May come before Benchmark::Start, which carries the declaration over its own reset.
void dxut::SetBenchmarkThroughput(const char* name, std::uint64_t pixelsPerFrame,
                                  std::vector<std::string> stages) {
    GetState().benchmark.SetThroughput(name, pixelsPerFrame, std::move(stages));
}
