// The program's two filter passes compiled three ways, side by side on the
// HAL (Mesa's llvmpipe here) and the REF:
//   before  main.fx with D3DXSHADER_SKIPOPTIMIZATION: the shaders as the
//           effect compiler's lowering builds them, without its optimisation
//           stage;
//   scalar  the passes as they were written before they took four taps to a
//           vector (tests/fixtures/effect/main_fx_scalar_taps.fx, one tap per
//           loop iteration), with the program's flags;
//   after   main.fx with the flags the program uses (D3DXFX_NOT_CLONEABLE).
//
// Input: the program's own scene drawn once by RenderSceneToTarget into its
// 512 x 512 A16B16G16R16F target (the program's device callbacks make
// everything). The passes: TechGaussX into the program's GaussX target, then
// TechGaussY into its Blur target, drawn as OnFrameRender draws them, with
// the parameters SetFilterParameters sends at the default radii (copied into
// the second effect). Each timed iteration ends by reading one pixel of the
// Blur target back, so the device's work is inside the time.
//
// Before anything is timed, every compilation runs on each device and its
// output is compared with the program's with the frame tests' policy (3/255 per channel, at
// most 0.1% of the pixels beyond); a device where they differ more is
// skipped with the figures. The instruction counts of each pass are printed.
//
// Repetitions (default 7) run in random order across all six cases, so
// drifting load on a shared machine falls on every case alike; the closing
// table gives the medians of the wall time and of the process's CPU time (all
// threads: llvmpipe's and the REF's workers included; on a loaded machine it
// does not count the waits for a core) and the after/before ratios. The REF
// uses BF_REF_THREADS as the environment sets it, the HAL LP_NUM_THREADS
// (read once per process); pin both (and the process, with taskset).
#include "bench/program_filter.h"
#include "platform/d3d9/shader/bytecode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchprogram::kSize;
using benchprogram::ProgramOn;
constexpr float kTolerance = 3.0f / 255.0f; // the frame tests' policy
constexpr double kMaxOutlierShare = 0.001;

enum Variant { kBefore, kScalar, kAfter, kVariants };
const char* VariantName(int v) {
    return v == kBefore ? "before" : v == kScalar ? "scalar" : "after";
}
const char* DeviceName(D3DDEVTYPE type) {
    return type == D3DDEVTYPE_HAL ? "HAL" : "REF";
}

// Texture and arithmetic instructions of a technique's pixel shader.
struct Counts {
    int texture = -1;
    int arithmetic = -1;
};

Counts CountInstructions(ID3DXEffect* effect, const char* technique) {
    Counts c;
    D3DXPASS_DESC desc{};
    D3DXHANDLE pass = effect->GetPass(effect->GetTechniqueByName(technique), 0);
    if (!pass || FAILED(effect->GetPassDesc(pass, &desc)) || !desc.pPixelShaderFunction)
        return c;
    const std::size_t length = d3d9::shader::StreamLength(desc.pPixelShaderFunction, 1u << 20);
    std::string error;
    const auto program = d3d9::shader::Decode({desc.pPixelShaderFunction, length}, &error);
    if (!program)
        return c;
    c.texture = c.arithmetic = 0;
    for (const auto& in : program->code) {
        const bool tex = in.op == d3d9::shader::Opcode::TEX || in.op == d3d9::shader::Opcode::TEXLDL ||
                         in.op == d3d9::shader::Opcode::TEXLDB;
        ++(tex ? c.texture : c.arithmetic);
    }
    return c;
}

// The program's passes on one device, main.fx compiled without optimisation
// and the scalar-tap effect, both with the program's filter parameters.
class ProgramOnDevice : public benchprogram::ProgramOnDevice {
  public:
    explicit ProgramOnDevice(D3DDEVTYPE type) : benchprogram::ProgramOnDevice(type, "filter_passes_bench") {
        WCHAR mainFx[MAX_PATH];
        if (error().empty() && FAILED(DXUTFindDXSDKMediaFileCch(mainFx, MAX_PATH, L"main.fx")))
            Fail("main.fx is not found");
        if (error().empty())
            unoptimised_ = MakeEffect(mainFx, D3DXFX_NOT_CLONEABLE | D3DXSHADER_SKIPOPTIMIZATION,
                                      "main.fx does not compile without optimisation");
        if (error().empty())
            scalar_ = MakeEffect(L"" BF_BENCH_SCALAR_TAPS_FX, D3DXFX_NOT_CLONEABLE,
                                 "the scalar-tap effect " BF_BENCH_SCALAR_TAPS_FX " does not compile");
    }
    ~ProgramOnDevice() override {
        SAFE_RELEASE(unoptimised_);
        SAFE_RELEASE(scalar_);
    }

    ID3DXEffect* Effect(int variant) const {
        return variant == kBefore ? unoptimised_ : variant == kScalar ? scalar_ : g_pEffect;
    }

  private:
    ID3DXEffect* MakeEffect(const WCHAR* path, DWORD flags, const char* failure) {
        ID3DXEffect* effect = nullptr;
        if (FAILED(D3DXCreateEffectFromFile(device(), path, nullptr, nullptr, flags, nullptr, &effect,
                                            nullptr))) {
            Fail(failure);
            return nullptr;
        }
        D3DXVECTOR4 v;
        float f = 0.0f;
        for (const char* name : {"weight", "hBias", "vBias"})
            if (FAILED(g_pEffect->GetVector(name, &v)) || FAILED(effect->SetVector(name, &v))) {
                Fail(std::string("the parameter ") + name + " cannot be copied");
                return effect;
            }
        if (FAILED(g_pEffect->GetFloat("coeff_l", &f)) || FAILED(effect->SetFloat("coeff_l", f)))
            Fail("the parameter coeff_l cannot be copied");
        return effect;
    }

    ID3DXEffect* unoptimised_ = nullptr;
    ID3DXEffect* scalar_ = nullptr;
};

// How one compilation's output compares with the program's own (after).
struct Difference {
    float largest = 0.0f;   // largest channel difference
    double beyond1 = 0.0;   // share of pixels with a channel more than 1/255 off
    double beyondTol = 0.0; // share of pixels with a channel more than kTolerance off
};

// What one device gave on first making: every compilation's output compared with after's.
struct DeviceCheck {
    bool made = false;
    std::string error;
    Difference difference[kVariants];
    Counts counts[kVariants][2]; // [variant][0 horizontal, 1 vertical]
};

std::unique_ptr<ProgramOnDevice> g_program;
std::map<D3DDEVTYPE, DeviceCheck> g_checks;

Difference CompareOutputs(const std::vector<float>& a, const std::vector<float>& b) {
    Difference d;
    std::size_t beyond1 = 0, beyondTol = 0;
    for (std::size_t i = 0; i < std::size_t(kSize) * kSize; ++i) {
        float pixel = 0.0f;
        for (int c = 0; c < 4; ++c) {
            const float e = std::fabs(a[4 * i + c] - b[4 * i + c]);
            pixel = std::isnan(e) ? INFINITY : std::max(pixel, e);
        }
        d.largest = std::max(d.largest, pixel);
        beyond1 += pixel > 1.0f / 255.0f;
        beyondTol += pixel > kTolerance;
    }
    const double pixels = double(kSize) * kSize;
    d.beyond1 = double(beyond1) / pixels;
    d.beyondTol = double(beyondTol) / pixels;
    return d;
}

// The program on `type`, made when another device (or none) is current. On
// first making, every compilation runs and its output is compared with after's.
ProgramOnDevice* ProgramFor(D3DDEVTYPE type) {
    bool fresh = false;
    ProgramOn(g_program, type, &fresh);
    if (!fresh)
        return g_program.get();
    DeviceCheck& check = g_checks[type];
    check.made = true;
    if (!g_program->error().empty()) {
        check.error = g_program->error();
        return g_program.get();
    }
    std::vector<float> out[kVariants];
    for (int v = 0; v < kVariants; ++v) {
        for (int i = 0; i < 2; ++i)
            g_program->Passes(g_program->Effect(v)); // warm-up: shaders translated, targets touched
        if (!g_program->Finish() || !g_program->ReadOutput(&out[v])) {
            check.error = "the filtered image cannot be read back";
            return g_program.get();
        }
    }
    for (int v = 0; v < kVariants; ++v) {
        check.counts[v][0] = CountInstructions(g_program->Effect(v), "TechGaussX");
        check.counts[v][1] = CountInstructions(g_program->Effect(v), "TechGaussY");
        const Difference& d = check.difference[v] = CompareOutputs(out[kAfter], out[v]);
        if (d.beyondTol > kMaxOutlierShare && check.error.empty()) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "after and %s differ: largest %.2f/255, %.3f%% of the pixels beyond %.0f/255",
                          VariantName(v), d.largest * 255.0f, 100.0 * d.beyondTol, kTolerance * 255.0f);
            check.error = text;
        }
    }
    return g_program.get();
}

void BM_FilterPasses(benchmark::State& state, D3DDEVTYPE type, int variant) {
    ProgramOnDevice* p = ProgramFor(type);
    const DeviceCheck& check = g_checks[type];
    if (!check.error.empty()) {
        state.SkipWithError(check.error.c_str());
        return;
    }
    ID3DXEffect* effect = p->Effect(variant);
    for (auto _ : state) {
        p->Passes(effect);
        if (!p->Finish()) {
            state.SkipWithError("the filtered image cannot be read back");
            return;
        }
    }
    state.counters["Mpixels/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 2.0 * kSize * kSize / 1e6, benchmark::Counter::kIsRate);
    if (type == D3DDEVTYPE_HAL)
        state.SetLabel(p->adapter());
}

// Shows every run as the console does and keeps the times for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration) {
                wall_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
                cpu_[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
            }
        ConsoleReporter::ReportRuns(runs);
    }
    // Median wall (or CPU) time in milliseconds of `name`, or a negative number.
    double Median(const std::string& name, bool cpu = false) const {
        const auto& samples = cpu ? cpu_ : wall_;
        const auto s = samples.find(name);
        if (s == samples.end() || s->second.empty())
            return -1.0;
        std::vector<double> v = s->second;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }
    std::size_t Repetitions(const std::string& name) const {
        const auto s = wall_.find(name);
        return s == wall_.end() ? 0 : s->second.size();
    }

  private:
    std::map<std::string, std::vector<double>> wall_, cpu_;
};

std::string Name(D3DDEVTYPE type, int variant) {
    return std::string("FilterPasses/") + DeviceName(type) + "/" + VariantName(variant);
}

void PrintTable(const TableReporter& reporter) {
    const char* refThreads = std::getenv("BF_REF_THREADS");
    const char* lpThreads = std::getenv("LP_NUM_THREADS");
    std::printf("\nThe two filter passes over 512 x 512, medians of %zu repetitions (milliseconds); "
                "BF_REF_THREADS=%s, LP_NUM_THREADS=%s\n",
                std::max(reporter.Repetitions(Name(D3DDEVTYPE_REF, kAfter)),
                         reporter.Repetitions(Name(D3DDEVTYPE_HAL, kAfter))),
                refThreads ? refThreads : "(unset)", lpThreads ? lpThreads : "(unset)");
    std::printf("before: main.fx unoptimised; scalar: the passes one tap per loop iteration, optimised; "
                "after: main.fx as the program compiles it\n");
    std::printf("%-10s %9s %9s %9s %13s %13s\n", "", "before", "scalar", "after", "after/before",
                "after/scalar");
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF})
        for (bool cpu : {false, true}) {
            double t[kVariants];
            char cell[kVariants][32], ratio[2][32];
            for (int v = 0; v < kVariants; ++v) {
                t[v] = reporter.Median(Name(type, v), cpu);
                std::snprintf(cell[v], sizeof cell[v], t[v] >= 0 ? "%.2f" : "-", t[v]);
            }
            for (int r = 0; r < 2; ++r) {
                const double base = t[r == 0 ? kBefore : kScalar];
                std::snprintf(ratio[r], sizeof ratio[r], base > 0 && t[kAfter] >= 0 ? "%.3f" : "-",
                              t[kAfter] / base);
            }
            const std::string row = std::string(DeviceName(type)) + (cpu ? " cpu" : " wall");
            std::printf("%-10s %9s %9s %9s %13s %13s\n", row.c_str(), cell[kBefore], cell[kScalar],
                        cell[kAfter], ratio[0], ratio[1]);
        }
    for (const auto& [type, check] : g_checks) {
        if (!check.error.empty()) {
            std::printf("%s: %s\n", DeviceName(type), check.error.c_str());
            continue;
        }
        for (int v = 0; v < kVariants; ++v) {
            const Counts& x = check.counts[v][0];
            const Counts& y = check.counts[v][1];
            std::printf("%s %-6s instructions (tex + arith): X %d + %d, Y %d + %d", DeviceName(type),
                        VariantName(v), x.texture, x.arithmetic, y.texture, y.arithmetic);
            if (v != kAfter)
                std::printf("; against after: largest difference %.2f/255, pixels beyond 1/255 %.4f%%",
                            check.difference[v].largest * 255.0f, 100.0 * check.difference[v].beyond1);
            std::printf("\n");
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Seven repetitions in random order unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=7";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    auto given = [&](const char* prefix) {
        return std::any_of(args.begin(), args.end(),
                           [&](const char* a) { return std::strncmp(a, prefix, std::strlen(prefix)) == 0; });
    };
    if (!given("--benchmark_repetitions"))
        args.insert(args.begin() + 1, repetitions);
    if (!given("--benchmark_enable_random_interleaving"))
        args.insert(args.begin() + 1, interleaving);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF})
        for (int v = 0; v < kVariants; ++v)
            benchmark::RegisterBenchmark(Name(type, v).c_str(), BM_FilterPasses, type, v)
                ->UseRealTime()
                ->MeasureProcessCPUTime()
                ->Unit(benchmark::kMillisecond);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable(reporter);
    g_program.reset(); // before the platform goes away at exit
    benchmark::Shutdown();
    return 0;
}
