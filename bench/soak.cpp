// A memory soak: the program as it ships (its WinMain, the framework's main
// loop with its messages, statistics and text) presents a long run of frames
// on the HAL and then on the REF, and its resident memory is followed.
//
// Each device runs in a child process of its own, so the two runs share no
// driver state and each starts from a fresh heap. The child calls WinMain with
// -quitafterframe:N, offscreen (SDL_VIDEODRIVER=offscreen unless it is set),
// and the main loop's idle hook reads /proc/self/statm after every presented
// frame; the samples go to this process through a pipe. Only the idle hook is
// added to the program's own loop, so the frame numbers are exact. Frame N is
// the last one measured: the program ends at frame N + 1, whose Present
// destroys the window and releases the device before the hook runs.
//
// Reported per device: RSS at the end of warm-up and at the end, the growth
// between them in MiB and per 1,000 frames (end points, and the least-squares
// slope over every sample after warm-up), the growth of the bytes in use from
// malloc over the same frames (finer than RSS pages), the peak (VmHWM, the
// whole run), and milliseconds per frame (wall time of the whole child,
// start-up included). A steady program shows a growth near zero.
//
//   bench_soak [--frames=N] [--warmup=N] [benchmark flags]
//
// Defaults: 20,000 frames, warm-up 500 (at least 1, below the frames). The
// media folder is found as the program finds it: from the working folder or
// from the benchmark's own folder upwards.
#include "platform/dxut/framework.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

INT WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);

namespace {

long g_frames = 20000;
long g_warmup = 500;

long ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes the program holds from malloc (all arenas, small and mapped blocks):
// a leak too small to move the RSS by a page still shows here.
long HeapInUseBytes() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long>(m.uordblks + m.hblkhd);
}

long PeakKiB() {
    long kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                break;
        std::fclose(f);
    }
    return kib;
}

// --- the child: the program with an idle hook -------------------------------

struct Sampler {
    int fd = -1;
    long every = 1;         // frames between the samples sent
    std::uint64_t seen = 0; // frames presented at the last call
    long maxAfterWarmup = 0;
};

// After every presented frame: the largest RSS after warm-up is followed; one
// line "S <frame> <rss KiB> <heap bytes in use>" goes out every `every` frames
// and at the warm-up frame, and "P <peak KiB> <largest after warm-up KiB>" at
// the last frame.
void OnIdle(void* context) {
    Sampler& s = *static_cast<Sampler*>(context);
    const std::uint64_t frame = dxut::GetState().framesPresented;
    if (frame == s.seen)
        return;
    s.seen = frame;
    const long rss = ResidentKiB();
    const long f = static_cast<long>(frame);
    if (f > g_frames) // frame N + 1 has torn the program down
        return;
    if (f >= g_warmup)
        s.maxAfterWarmup = std::max(s.maxAfterWarmup, rss);
    if (f == 1 || f == g_warmup || f % s.every == 0 || f == g_frames)
        dprintf(s.fd, "S %ld %ld %ld\n", f, rss, HeapInUseBytes());
    if (f == g_frames)
        dprintf(s.fd, "P %ld %ld\n", PeakKiB(), s.maxAfterWarmup);
}

[[noreturn]] void RunChild(bool ref, int fd) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::vector<std::string> args = {"bilateral-filter", "-noerrormsgboxes", ref ? "-forceref" : "-forcehal",
                                     "-quitafterframe:" + std::to_string(g_frames)};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    dxut::SetProcessArguments(static_cast<int>(argv.size()), argv.data());
    Sampler sampler;
    sampler.fd = fd;
    sampler.every = std::max(1L, g_frames / 100);
    dxut::SetIdleHook(&OnIdle, &sampler);
    const int code = WinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
    dxut::SetIdleHook(nullptr, nullptr);
    std::fflush(nullptr);
    _exit(code);
}

// --- this process: runs a child, reads its samples --------------------------

struct Sample {
    long frame = 0, rssKiB = 0, heapBytes = 0;
};

struct Run {
    std::vector<Sample> samples;
    long peakKiB = 0, maxAfterWarmupKiB = 0;
    int status = 0;
    double seconds = 0;
};

bool RunDevice(bool ref, Run& run, std::string& error) {
    int pipefd[2];
    if (pipe(pipefd) != 0) {
        error = "pipe failed";
        return false;
    }
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        error = "fork failed";
        return false;
    }
    if (pid == 0) {
        close(pipefd[0]);
        RunChild(ref, pipefd[1]);
    }
    close(pipefd[1]);
    if (FILE* in = fdopen(pipefd[0], "r")) {
        char kind = 0;
        long a = 0, b = 0, c = 0;
        while (std::fscanf(in, " %c %ld %ld", &kind, &a, &b) == 3) {
            if (kind == 'S' && std::fscanf(in, "%ld", &c) == 1)
                run.samples.push_back({a, b, c});
            else if (kind == 'P') {
                run.peakKiB = a;
                run.maxAfterWarmupKiB = b;
            }
        }
        std::fclose(in);
    } else {
        close(pipefd[0]);
    }
    waitpid(pid, &run.status, 0);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const int expected = ref ? 11 : 0; // a run on the REF ends with 11
    if (WIFSIGNALED(run.status)) {
        error = "the program died of signal " + std::to_string(WTERMSIG(run.status));
        return false;
    }
    if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != expected) {
        error = "the program ended with exit code " + std::to_string(WEXITSTATUS(run.status)) +
                " (no such device here, or media/ not found from the working folder?)";
        return false;
    }
    if (run.samples.empty() || run.samples.back().frame != g_frames || run.peakKiB == 0) {
        error = "the run ended before its last frame";
        return false;
    }
    return true;
}

Sample At(const Run& run, long frame) {
    for (const Sample& s : run.samples)
        if (s.frame == frame)
            return s;
    return {};
}

// MiB per 1,000 frames, least squares over the samples from warm-up on.
double SlopePerThousand(const Run& run) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample& s : run.samples) {
        if (s.frame < g_warmup)
            continue;
        const double x = s.frame / 1000.0, y = s.rssKiB / 1024.0;
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double d = n * sxx - sx * sx;
    return n >= 2 && d > 0 ? (n * sxy - sx * sy) / d : 0.0;
}

void BM_Soak(benchmark::State& state, bool ref) {
    Run run;
    std::string error;
    for (auto _ : state) {
        if (!RunDevice(ref, run, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    const Sample warmSample = At(run, g_warmup), endSample = At(run, g_frames);
    const double warm = warmSample.rssKiB / 1024.0;
    const double end = endSample.rssKiB / 1024.0;
    const double growth = end - warm;
    const double perThousand = growth * 1000.0 / static_cast<double>(g_frames - g_warmup);
    state.counters["frames"] = static_cast<double>(g_frames);
    state.counters["rss_warm_MiB"] = warm;
    state.counters["rss_end_MiB"] = end;
    state.counters["growth_MiB"] = growth;
    state.counters["per_1k_MiB"] = perThousand;
    state.counters["fit_per_1k_MiB"] = SlopePerThousand(run);
    state.counters["heap_growth_KiB"] =
        static_cast<double>(endSample.heapBytes - warmSample.heapBytes) / 1024.0;
    // VmHWM follows the kernel's per-thread RSS counters with a lag; the
    // largest sample can be above it.
    const double peak = std::max(run.peakKiB, run.maxAfterWarmupKiB) / 1024.0;
    state.counters["peak_MiB"] = peak;
    state.counters["ms_per_frame"] = run.seconds * 1000.0 / static_cast<double>(g_frames);

    // The curve, ten points, for the eye.
    std::string curve;
    const long step = std::max(1L, g_frames / 10);
    for (const Sample& s : run.samples)
        if (s.frame == 1 || s.frame % step == 0) {
            char point[48];
            std::snprintf(point, sizeof point, " %ld:%.1f", s.frame, s.rssKiB / 1024.0);
            curve += point;
        }
    std::fprintf(
        stderr,
        "soak %s: RSS MiB at frame%s; largest after warm-up %.1f; peak %.1f; heap in use %.1f -> %.1f KiB\n",
        ref ? "REF" : "HAL", curve.c_str(), run.maxAfterWarmupKiB / 1024.0, peak,
        warmSample.heapBytes / 1024.0, endSample.heapBytes / 1024.0);
}

// Takes --name=N out of the arguments; false on a bad number.
bool TakeCount(int& argc, char** argv, const char* name, long& value) {
    const size_t len = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, len) != 0 || argv[i][len] != '=')
            continue;
        char* end = nullptr;
        value = std::strtol(argv[i] + len + 1, &end, 10);
        if (*end != '\0' || value < 0)
            return false;
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!TakeCount(argc, argv, "--frames", g_frames) || !TakeCount(argc, argv, "--warmup", g_warmup) ||
        g_frames < 2) {
        std::fprintf(stderr, "usage: %s [--frames=N (at least 2)] [--warmup=N] [benchmark flags]\n", argv[0]);
        return 1;
    }
    if (g_warmup >= g_frames)
        g_warmup = g_frames / 2;
    g_warmup = std::max(1L, g_warmup);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const char* lp = std::getenv("LP_NUM_THREADS");
    const char* refThreads = std::getenv("BF_REF_THREADS");
    benchmark::AddCustomContext("LP_NUM_THREADS", lp ? lp : "(unset)");
    benchmark::AddCustomContext("BF_REF_THREADS", refThreads ? refThreads : "(unset)");
    benchmark::AddCustomContext("frames", std::to_string(g_frames) + ", warm-up " + std::to_string(g_warmup));
    for (const bool ref : {false, true})
        benchmark::RegisterBenchmark(ref ? "BM_Soak/REF" : "BM_Soak/HAL", BM_Soak, ref)
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
