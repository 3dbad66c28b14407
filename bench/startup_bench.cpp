// Start-up to the first presented frame, beside a bare SDL2 + OpenGL program.
//
// Three programs, each run as a process of its own (posix_spawn, offscreen
// unless SDL_VIDEODRIVER says otherwise):
//   bare  bench_startup_bare: opens a window with an OpenGL 3.3 context,
//         clears, swaps once and exits (the least a program can do);
//   HAL   build/bilateral-filter -noerrormsgboxes -quitafterframe:0, as
//         shipped, on the device it picks by default (the HAL);
//   REF   the same with -forceref.
// The time runs from just before the spawn to the moment the first present
// returns in the child. That moment is marked by a small preloaded library
// (bench_startup_marker): it wraps SDL_GL_SwapWindow and
// SDL_UpdateWindowSurface, the only calls through which a frame reaches the
// window, and writes one byte on a pipe after the first one returns. So the
// program is measured unchanged, and its exit (device release, the driver's
// threads joined, destructors) is not counted in the start-up; the time to
// the process's end is reported beside it.
//
// The runs are interleaved (bare, HAL, REF, with the order rotated every
// round) so that load from other work on the machine falls on all three
// alike; one round before the measured ones warms the file cache. Reported:
// median, min and max per program in milliseconds and the ratios
// program / bare of the medians.
//
// With --baseline=PATH another build of the program (an earlier one, say)
// runs in the same rounds as "HAL base" and "REF base", for before/after
// figures taken under the same load.
//
//   bench_startup_bench [--rounds=N] [--baseline=PATH] [benchmark flags]   (default 15 rounds)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

long g_rounds = 15;
std::string g_baseline; // another build of the program, or empty

// How long a child may take to its first frame before it counts as hung.
constexpr int kFirstFrameTimeoutMs = 60000;

struct Subject {
    const char* name;
    std::vector<std::string> args; // args[0] is the executable
    int exitCode;                  // the one a good run ends with
};

struct Times {
    std::vector<double> firstFrameMs, exitMs;
};

struct Spawned {
    double firstFrameMs = 0, exitMs = 0;
};

std::vector<std::string> ChildEnvironment(int markerFd) {
    std::vector<std::string> env;
    std::string preload = BF_BENCH_MARKER;
    bool driverSet = false;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LD_PRELOAD=", 0) == 0) {
            preload += " " + entry.substr(11);
            continue;
        }
        if (entry.rfind("BF_BENCH_MARKER_FD=", 0) == 0)
            continue;
        if (entry.rfind("SDL_VIDEODRIVER=", 0) == 0 && entry.size() > 16)
            driverSet = true;
        env.push_back(entry);
    }
    if (!driverSet)
        env.push_back("SDL_VIDEODRIVER=offscreen");
    env.push_back("LD_PRELOAD=" + preload);
    env.push_back("BF_BENCH_MARKER_FD=" + std::to_string(markerFd));
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// One run of the subject; false with the reason when it did not show a frame
// or did not end as it should.
bool RunOnce(const Subject& subject, Spawned& out, std::string& error) {
    int pipefd[2];
    if (pipe(pipefd) != 0) {
        error = "pipe failed";
        return false;
    }
    std::vector<std::string> args = subject.args;
    std::vector<std::string> env = ChildEnvironment(pipefd[1]);
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipefd[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    if (spawned != 0) {
        close(pipefd[0]);
        error = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
        return false;
    }
    pollfd wait{pipefd[0], POLLIN, 0};
    char byte = 0;
    const bool marked = poll(&wait, 1, kFirstFrameTimeoutMs) == 1 && read(pipefd[0], &byte, 1) == 1;
    const auto firstFrame = std::chrono::steady_clock::now();
    close(pipefd[0]);
    if (!marked)
        kill(pid, SIGKILL); // hung or ended: either way it is ours to end
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    out.firstFrameMs = std::chrono::duration<double, std::milli>(firstFrame - start).count();
    out.exitMs = std::chrono::duration<double, std::milli>(end - start).count();
    const std::string who = std::string(subject.name) + " (" + argv[0] + ")";
    if (WIFSIGNALED(status) && marked) {
        error = who + " died of signal " + std::to_string(WTERMSIG(status));
        return false;
    }
    if (!marked) {
        error = who + " presented no frame (media/ not found, or no such device here?)";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != subject.exitCode) {
        error = who + " ended with exit code " + std::to_string(WEXITSTATUS(status)) + ", not " +
                std::to_string(subject.exitCode);
        return false;
    }
    return true;
}

struct Summary {
    double median = 0, min = 0, max = 0;
};

Summary Summarise(std::vector<double> v) {
    Summary s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.min = v.front();
    s.max = v.back();
    return s;
}

void BM_Startup(benchmark::State& state) {
    std::vector<Subject> subjects = {
        {"bare", {BF_BENCH_BARE}, 0},
        {"HAL", {BF_BENCH_PROGRAM, "-noerrormsgboxes", "-quitafterframe:0"}, 0},
        {"REF", {BF_BENCH_PROGRAM, "-noerrormsgboxes", "-forceref", "-quitafterframe:0"}, 11},
    };
    if (!g_baseline.empty()) {
        subjects.push_back({"HAL base", {g_baseline, "-noerrormsgboxes", "-quitafterframe:0"}, 0});
        subjects.push_back(
            {"REF base", {g_baseline, "-noerrormsgboxes", "-forceref", "-quitafterframe:0"}, 11});
    }
    std::vector<Times> times(subjects.size());
    std::string error;
    for (auto _ : state) {
        for (long round = -1; round < g_rounds; ++round) { // round -1 warms up
            for (size_t k = 0; k < subjects.size(); ++k) {
                const size_t i = (k + static_cast<size_t>(round + 1)) % subjects.size();
                Spawned run;
                if (!RunOnce(subjects[i], run, error)) {
                    state.SkipWithError(error.c_str());
                    return;
                }
                if (round >= 0) {
                    times[i].firstFrameMs.push_back(run.firstFrameMs);
                    times[i].exitMs.push_back(run.exitMs);
                }
            }
        }
    }
    const Summary bare = Summarise(times[0].firstFrameMs);
    std::fprintf(stderr,
                 "start-up, %ld interleaved rounds: ms from the spawn to the first present returning\n"
                 "%-8s %8s %8s %8s %14s %9s\n",
                 g_rounds, "", "median", "min", "max", "exit (median)", "/ bare");
    for (size_t i = 0; i < subjects.size(); ++i) {
        const Summary first = Summarise(times[i].firstFrameMs);
        const Summary exit = Summarise(times[i].exitMs);
        const double ratio = bare.median > 0 ? first.median / bare.median : 0;
        std::fprintf(stderr, "%-8s %8.1f %8.1f %8.1f %14.1f %9.2f\n", subjects[i].name, first.median,
                     first.min, first.max, exit.median, ratio);
        std::string name = subjects[i].name;
        std::replace(name.begin(), name.end(), ' ', '_');
        state.counters[name + "_ms"] = first.median;
        state.counters[name + "_min_ms"] = first.min;
        state.counters[name + "_max_ms"] = first.max;
        if (i > 0)
            state.counters[name + "_per_bare"] = ratio;
    }
}

// Takes --rounds=N and --baseline=PATH out of the arguments; false on a bad value.
bool TakeOptions(int& argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "--rounds=", 9) == 0) {
            char* end = nullptr;
            g_rounds = std::strtol(arg + 9, &end, 10);
            if (*end != '\0' || g_rounds < 1)
                return false;
        } else if (std::strncmp(arg, "--baseline=", 11) == 0) {
            g_baseline = arg + 11;
            if (g_baseline.empty())
                return false;
        } else {
            continue;
        }
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!TakeOptions(argc, argv)) {
        std::fprintf(stderr, "usage: %s [--rounds=N (at least 1)] [--baseline=PATH] [benchmark flags]\n",
                     argv[0]);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const char* lp = std::getenv("LP_NUM_THREADS");
    const char* refThreads = std::getenv("BF_REF_THREADS");
    benchmark::AddCustomContext("SDL_VIDEODRIVER", driver && *driver ? driver : "offscreen");
    benchmark::AddCustomContext("LP_NUM_THREADS", lp ? lp : "(unset)");
    benchmark::AddCustomContext("BF_REF_THREADS", refThreads ? refThreads : "(unset)");
    benchmark::AddCustomContext("rounds", std::to_string(g_rounds));
    if (!g_baseline.empty())
        benchmark::AddCustomContext("baseline", g_baseline);
    benchmark::RegisterBenchmark("BM_Startup", BM_Startup)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
