// The program's two filter passes on the REF device against a yardstick: the
// same maths written as plain C++ over float arrays, compiled for the vector
// unit (AVX2 and FMA where the processor has them), on one thread.
//
// Input: the program's own scene (room and vessel, lit and textured, at a
// fixed angle) drawn by the program's RenderSceneToTarget into its 512 x 512
// A16B16G16R16F target. It is the picture the filter meets in the demo, with
// texture detail, mesh edges against the room and smooth lighting gradients,
// and it costs nothing to get: the program's device callbacks make everything.
//
// The passes: TechGaussX into the program's GaussX target, then TechGaussY
// into its Blur target, drawn exactly as OnFrameRender draws them, with the
// effect that OnCreateDevice loads from media/main.fx and the parameters that
// SetFilterParameters sends at the default radii. Each timed iteration ends by
// reading one pixel of the Blur target back, so the device's work is inside
// the time.
//
// The yardstick reads the same input (read back from the device, half floats
// widened to float) and computes: for every pixel, nine taps along the pass's
// axis (the centre texel and four pairs at +-1.5, 3.5, 5.5, 7.5 texels, each
// the mean of two texels as bilinear filtering gives it, indices clamped at
// the border), each weighted by weight[i] * exp(coeff_l * (L(tap) - L(centre))^2)
// with the Rec. 601 luminance, summed and divided by 1 + sum of weights, all
// four channels alike. The horizontal result is rounded to half precision
// (round to nearest even), as the A16B16G16R16F target between the passes
// holds it. Before anything is timed the yardstick's output is compared with
// the device's; beyond the tolerance below the run stops with the figures.
//
// Columns: REF with BF_REF_THREADS=1 (set here, before the device exists),
// the yardstick, and the HAL (Mesa's llvmpipe here, with LP_NUM_THREADS as
// the environment sets it, read once per process) when it can be made. By
// default 5 repetitions; the closing table gives the medians and the ratios.
#include "bench/program_filter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using benchprogram::kFloats;
using benchprogram::kSize;
using benchprogram::ProgramOn;
constexpr int kTaps = 8;  // besides the centre
constexpr int kReach = 8; // texels the outer taps reach each side

// The yardstick counts as computing the same thing when no more than this
// share of pixels has a channel further than kTolerance from the device's.
constexpr float kTolerance = 2.0f / 255.0f;
constexpr double kMaxOutlierShare = 0.001;

// ---------------------------------------------------------------------------
// The yardstick
// ---------------------------------------------------------------------------

struct FilterParams {
    float weight[4] = {};
    float coeff = 0.0f;
};

#define BF_YS_INLINE [[gnu::always_inline]] inline

#define BF_YS_LAMBDA_INLINE __attribute__((always_inline))

BF_YS_INLINE float Luminance(float r, float g, float b) {
    return 0.299f * r + 0.587f * g + 0.114f * b;
}

// exp(x) for x <= 0, the only arguments the filter has (coeff_l < 0): 2^n
// times a polynomial in the remainder, relative error below 1e-7. x is taken
// as -min(|x|, 87) (exp(-87) is about 1.6e-38, near the smallest normal
// float), clamped on its bits: a float comparison may trap, so GCC would not
// turn it into a vector select. Only arithmetic and bit moves, so it vectorises.
BF_YS_INLINE float Exp(float x) {
    const std::uint32_t magnitude = std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu;
    x = -std::bit_cast<float>(std::min(magnitude, std::bit_cast<std::uint32_t>(87.0f)));
    constexpr float kRoundMagic = 12582912.0f; // 1.5 * 2^23: adding it rounds to an integer
    const float t = x * 1.44269504f + kRoundMagic;
    const float n = t - kRoundMagic;
    const std::int32_t ni = std::bit_cast<std::int32_t>(t) - std::bit_cast<std::int32_t>(kRoundMagic);
    const float r = (x - n * 0.693359375f) - n * -2.12194440e-4f; // x - n ln 2 in two steps
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const float e = p * r * r + r + 1.0f;
    return e * std::bit_cast<float>((ni + 127) << 23);
}

// The half-precision value nearest to v (ties to even), as a float: 11
// significant bits in the normal range, steps of 2^-24 below it, infinity
// from 65520 up. All three are computed and one is picked with bit masks
// (GCC does not speculate the float additions behind a select), so it vectorises.
BF_YS_INLINE float RoundToHalfPrecision(float v) {
    const std::uint32_t u = std::bit_cast<std::uint32_t>(v);
    const std::uint32_t magnitude = u & 0x7FFFFFFFu;
    const std::uint32_t normal = (u + 0x0FFFu + ((u >> 13) & 1u)) & ~0x1FFFu;
    const std::uint32_t small = std::bit_cast<std::uint32_t>((v + 0.75f) - 0.75f); // 0.75 + v: steps of 2^-24
    const std::uint32_t huge = (u & 0x80000000u) | 0x7F800000u;
    const std::uint32_t isHuge = 0u - static_cast<std::uint32_t>(magnitude >= 0x477FF000u);
    const std::uint32_t isSmall = 0u - static_cast<std::uint32_t>(magnitude < 0x38800000u);
    std::uint32_t bits = (normal & ~isHuge) | (huge & isHuge);
    bits = (bits & ~isSmall) | (small & isSmall);
    return std::bit_cast<float>(bits);
}

// A line of planes: R, G, B, A and the luminance, `stride` floats apart.
constexpr int kPlanes = 5;

// Filters one line of kSize pixels. `centre` and each of `tap` point at the
// R plane of a set of kPlanes planes (stride apart), indexed by the output
// pixel. Writes RGBA pixels to `out`, rounded to half precision on request.
template <bool kRoundToHalf>
BF_YS_INLINE void FilterLine(const float* centre, int centreStride, const float* const (&tap)[kTaps],
                             int tapStride, const float (&tapWeight)[kTaps], float coeff, float* out) {
    // The sums go to local planes first: nothing the caller holds can alias
    // them, so the pixel loop vectorises without run-time overlap checks.
    float sum[4][kSize];
    for (int x = 0; x < kSize; ++x) {
        const float lc = centre[4 * centreStride + x];
        float s0 = centre[x], s1 = centre[centreStride + x], s2 = centre[2 * centreStride + x],
              s3 = centre[3 * centreStride + x];
        float total = 1.0f;
        const auto addTap = [&](int t) BF_YS_LAMBDA_INLINE {
            const float* p = tap[t];
            const float d = p[4 * tapStride + x] - lc;
            const float w = tapWeight[t] * Exp(coeff * d * d);
            s0 += w * p[x];
            s1 += w * p[tapStride + x];
            s2 += w * p[2 * tapStride + x];
            s3 += w * p[3 * tapStride + x];
            total += w;
        };
        // Spelled out: at -O2 GCC does not unroll an inner loop before it
        // vectorises the outer one, and would vectorise neither.
        addTap(0);
        addTap(1);
        addTap(2);
        addTap(3);
        addTap(4);
        addTap(5);
        addTap(6);
        addTap(7);
        static_assert(kTaps == 8);
        const float inv = 1.0f / total;
        sum[0][x] = s0 * inv;
        sum[1][x] = s1 * inv;
        sum[2][x] = s2 * inv;
        sum[3][x] = s3 * inv;
    }
    const auto store = [](float v) BF_YS_LAMBDA_INLINE { return kRoundToHalf ? RoundToHalfPrecision(v) : v; };
    for (int x = 0; x < kSize; ++x) {
        out[4 * x] = store(sum[0][x]);
        out[4 * x + 1] = store(sum[1][x]);
        out[4 * x + 2] = store(sum[2][x]);
        out[4 * x + 3] = store(sum[3][x]);
    }
}

// Splits n RGBA pixels into the planes R, G, B, A and their luminance.
template <int n>
BF_YS_INLINE void SplitPixels(const float* __restrict src, float* __restrict r, float* __restrict g,
                              float* __restrict b, float* __restrict a, float* __restrict lum) {
    for (int x = 0; x < n; ++x) {
        r[x] = src[4 * x];
        g[x] = src[4 * x + 1];
        b[x] = src[4 * x + 2];
        a[x] = src[4 * x + 3];
        lum[x] = Luminance(r[x], g[x], b[x]);
    }
}

// out[j] = the mean of in[j] and in[j + 1]: the bilinear sample between them.
template <int n> BF_YS_INLINE void MeanOfNeighbours(const float* __restrict in, float* __restrict out) {
    for (int j = 0; j < n; ++j)
        out[j] = 0.5f * (in[j] + in[j + 1]);
}

template <int n>
BF_YS_INLINE void LuminancePlane(const float* __restrict r, const float* __restrict g,
                                 const float* __restrict b, float* __restrict lum) {
    for (int j = 0; j < n; ++j)
        lum[j] = Luminance(r[j], g[j], b[j]);
}

// The mean of two RGBA rows (which may be the same row), split into planes.
template <int n>
BF_YS_INLINE void MeanOfRows(const float* __restrict a, const float* __restrict b, float* __restrict r,
                             float* __restrict g, float* __restrict bl, float* __restrict al,
                             float* __restrict lum) {
    for (int x = 0; x < n; ++x) {
        r[x] = 0.5f * (a[4 * x] + b[4 * x]);
        g[x] = 0.5f * (a[4 * x + 1] + b[4 * x + 1]);
        bl[x] = 0.5f * (a[4 * x + 2] + b[4 * x + 2]);
        al[x] = 0.5f * (a[4 * x + 3] + b[4 * x + 3]);
        lum[x] = Luminance(r[x], g[x], bl[x]);
    }
}

// Work space of one run, allocated once. Line lengths are multiples of 8, so
// the vectorised loops need no scalar remainder (which GCC's -O2 cost model
// would refuse to add).
struct Scratch {
    static constexpr int kPairs = kSize + 2 * kReach; // horizontal pairs starting at texels -8 .. 519
    static constexpr int kRowLength = kPairs + 8;     // texels -8 .. 527, clamped at the border
    float row[kPlanes][kRowLength];                   // horizontal: the row's texels, texel x at x + kReach
    float pairs[kPlanes][kPairs];   // horizontal: pairs[j + kReach] = mean of texels j and j + 1
    float centre[kPlanes][kSize];   // vertical: the row's texels
    float ring[16][kPlanes][kSize]; // vertical: the mean of rows j and j + 1 in slot j mod 16
};

// Tap t = 2i + side: the pair starting at texel +1 + 2i (side 0) or -2 - 2i
// (side 1) from the centre, i.e. the bilinear sample at +-(1.5 + 2i) texels.
constexpr int TapStart(int t) {
    return (t & 1) ? -2 - 2 * (t >> 1) : 1 + 2 * (t >> 1);
}

BF_YS_INLINE void HorizontalPass(const float* in, float* out, Scratch& s, const float (&w)[kTaps],
                                 float coeff) {
    for (int y = 0; y < kSize; ++y) {
        const float* src = in + std::size_t(y) * kSize * 4;
        SplitPixels<kSize>(src, &s.row[0][kReach], &s.row[1][kReach], &s.row[2][kReach], &s.row[3][kReach],
                           &s.row[4][kReach]);
        for (int c = 0; c < 4; ++c) {
            for (int k = 0; k < kReach; ++k)
                s.row[c][k] = src[c];
            for (int k = kReach + kSize; k < Scratch::kRowLength; ++k)
                s.row[c][k] = src[4 * (kSize - 1) + c];
            MeanOfNeighbours<Scratch::kPairs>(s.row[c], s.pairs[c]);
        }
        LuminancePlane<Scratch::kPairs>(s.pairs[0], s.pairs[1], s.pairs[2], s.pairs[4]);
        const float* taps[kTaps];
        for (int t = 0; t < kTaps; ++t)
            taps[t] = &s.pairs[0][kReach + TapStart(t)];
        FilterLine<true>(&s.row[0][kReach], Scratch::kRowLength, taps, Scratch::kPairs, w, coeff,
                         out + std::size_t(y) * kSize * 4);
    }
}

BF_YS_INLINE void PairOfRows(const float* image, int j, Scratch& s) {
    const auto rowAt = [image](int r) BF_YS_LAMBDA_INLINE {
        return image + std::size_t(std::clamp(r, 0, kSize - 1)) * kSize * 4;
    };
    float(&slot)[kPlanes][kSize] = s.ring[(j + 16) & 15];
    MeanOfRows<kSize>(rowAt(j), rowAt(j + 1), slot[0], slot[1], slot[2], slot[3], slot[4]);
}

BF_YS_INLINE void VerticalPass(const float* in, float* out, Scratch& s, const float (&w)[kTaps],
                               float coeff) {
    // Output row y needs the pairs starting at rows y - 8 .. y + 7: sixteen
    // slots, one new pair per row.
    for (int j = -kReach; j < kReach; ++j)
        PairOfRows(in, j, s);
    for (int y = 0; y < kSize; ++y) {
        if (y > 0)
            PairOfRows(in, y + kReach - 1, s);
        SplitPixels<kSize>(in + std::size_t(y) * kSize * 4, s.centre[0], s.centre[1], s.centre[2],
                           s.centre[3], s.centre[4]);
        const float* taps[kTaps];
        for (int t = 0; t < kTaps; ++t)
            taps[t] = &s.ring[(y + TapStart(t) + 16) & 15][0][0];
        FilterLine<false>(&s.centre[0][0], kSize, taps, kSize, w, coeff, out + std::size_t(y) * kSize * 4);
    }
}

BF_YS_INLINE void BothPasses(const float* in, float* between, float* out, Scratch& s, const FilterParams& p) {
    float w[kTaps];
    for (int t = 0; t < kTaps; ++t)
        w[t] = p.weight[t >> 1];
    HorizontalPass(in, between, s, w, p.coeff);
    VerticalPass(between, out, s, w, p.coeff);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BF_YS_X86 1
__attribute__((target("avx2,fma"))) void BothPassesAvx2(const float* in, float* between, float* out,
                                                        Scratch& s, const FilterParams& p) {
    BothPasses(in, between, out, s, p);
}
#else
#define BF_YS_X86 0
#endif

void BothPassesBaseline(const float* in, float* between, float* out, Scratch& s, const FilterParams& p) {
    BothPasses(in, between, out, s, p);
}

bool UseAvx2() {
#if BF_YS_X86
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return has;
#else
    return false;
#endif
}

const char* YardstickIsa() {
    return UseAvx2() ? "avx2+fma" : "baseline";
}

class Yardstick {
  public:
    Yardstick() : scratch_(std::make_unique<Scratch>()), between_(kFloats) {}

    // in and out: kSize x kSize RGBA floats, row-major.
    void Run(const float* in, float* out, const FilterParams& p) {
#if BF_YS_X86
        if (UseAvx2()) {
            BothPassesAvx2(in, between_.data(), out, *scratch_, p);
            return;
        }
#endif
        BothPassesBaseline(in, between_.data(), out, *scratch_, p);
    }

  private:
    std::unique_ptr<Scratch> scratch_;
    std::vector<float> between_; // the horizontal pass's output, at half precision
};

// ---------------------------------------------------------------------------
// Comparing two images
// ---------------------------------------------------------------------------

struct Difference {
    float largest = 0.0f;
    int worstX = 0, worstY = 0, worstChannel = 0;
    double beyond1 = 0.0;   // share of pixels with a channel more than 1/255 off
    double beyondTol = 0.0; // share of pixels with a channel more than kTolerance off
    bool Fits() const { return beyondTol <= kMaxOutlierShare; }
};

Difference Compare(const std::vector<float>& a, const std::vector<float>& b) {
    Difference d;
    std::size_t beyond1 = 0, beyondTol = 0;
    for (std::size_t i = 0; i < std::size_t(kSize) * kSize; ++i) {
        float pixelLargest = 0.0f;
        for (int c = 0; c < 4; ++c) {
            float e = std::fabs(a[4 * i + c] - b[4 * i + c]);
            if (std::isnan(e))
                e = INFINITY; // a NaN on one side counts as the worst difference
            pixelLargest = std::max(pixelLargest, e);
            if (e > d.largest) {
                d.largest = e;
                d.worstX = static_cast<int>(i % kSize);
                d.worstY = static_cast<int>(i / kSize);
                d.worstChannel = c;
            }
        }
        beyond1 += pixelLargest > 1.0f / 255.0f;
        beyondTol += pixelLargest > kTolerance;
    }
    const double pixels = double(kSize) * kSize;
    d.beyond1 = double(beyond1) / pixels;
    d.beyondTol = double(beyondTol) / pixels;
    return d;
}

std::string Describe(const Difference& d, const std::vector<float>& device,
                     const std::vector<float>& yardstick) {
    const std::size_t k = (std::size_t(d.worstY) * kSize + d.worstX) * 4 + d.worstChannel;
    char text[256];
    std::snprintf(
        text, sizeof text,
        "largest difference %.6f (%.2f/255) at pixel (%d, %d) channel %c (device %.6f, yardstick %.6f); "
        "pixels beyond 1/255: %.4f%%, beyond %.1f/255: %.4f%% (at most %.2f%% allowed)",
        d.largest, d.largest * 255.0f, d.worstX, d.worstY, "RGBA"[d.worstChannel], device[k], yardstick[k],
        100.0 * d.beyond1, kTolerance * 255.0f, 100.0 * d.beyondTol, 100.0 * kMaxOutlierShare);
    return text;
}

// ---------------------------------------------------------------------------
// The program on one device
// ---------------------------------------------------------------------------

// The program's passes on one device, with the filter parameters it set.
class ProgramOnDevice : public benchprogram::ProgramOnDevice {
  public:
    explicit ProgramOnDevice(D3DDEVTYPE type) : benchprogram::ProgramOnDevice(type, "filter_yardstick") {
        if (error().empty() && !ReadParams())
            Fail("the effect's filter parameters cannot be read");
    }

    const FilterParams& params() const { return params_; }

  private:
    // The values SetFilterParameters sent, as the effect holds them. The
    // yardstick's taps sit at 1.5, 3.5, 5.5 and 7.5 texels; offsets that say
    // otherwise make the comparison meaningless, so they are refused.
    bool ReadParams() {
        D3DXVECTOR4 weight, hBias, vBias;
        if (FAILED(g_pEffect->GetVector("weight", &weight)) ||
            FAILED(g_pEffect->GetVector("hBias", &hBias)) || FAILED(g_pEffect->GetVector("vBias", &vBias)) ||
            FAILED(g_pEffect->GetFloat("coeff_l", &params_.coeff)))
            return false;
        const float w[4] = {weight.x, weight.y, weight.z, weight.w};
        const float h[4] = {hBias.x, hBias.y, hBias.z, hBias.w};
        const float v[4] = {vBias.x, vBias.y, vBias.z, vBias.w};
        for (int i = 0; i < 4; ++i) {
            params_.weight[i] = w[i];
            const float expected = (1.5f + 2.0f * i) / kSize;
            if (h[i] != expected || v[i] != expected) {
                std::fprintf(stderr, "filter_yardstick: tap %d sits at %g / %g, not %g texels\n", i,
                             h[i] * kSize, v[i] * kSize, expected * kSize);
                return false;
            }
        }
        return true;
    }

    FilterParams params_;
};

// What one device gave: its input, how its output compares with the yardstick's.
struct DeviceCheck {
    bool made = false;
    std::string error; // the device could not be used, or its output differs
    std::vector<float> input;
    FilterParams params;
    Difference difference;
};

std::unique_ptr<ProgramOnDevice> g_program;
std::map<D3DDEVTYPE, DeviceCheck> g_checks;

const char* DeviceName(D3DDEVTYPE type) {
    return type == D3DDEVTYPE_HAL ? "HAL" : "REF";
}

// The program on `type`, made when another device (or none) is current. On
// first making, the passes run once and their output is held against the
// yardstick's on the same input.
ProgramOnDevice* ProgramFor(D3DDEVTYPE type) {
    bool fresh = false;
    ProgramOn(g_program, type, &fresh);
    if (!fresh)
        return g_program.get();
    DeviceCheck& check = g_checks[type];
    if (check.made)
        return g_program.get();
    check.made = true;
    if (!g_program->error().empty()) {
        check.error = g_program->error();
        return g_program.get();
    }
    std::vector<float> deviceOut, yardstickOut(kFloats);
    for (int i = 0; i < 2; ++i)
        g_program->Passes(); // warm-up: shaders translated, targets touched
    if (!g_program->Finish() || !g_program->ReadInput(&check.input) || !g_program->ReadOutput(&deviceOut)) {
        check.error = "the targets cannot be read back";
        return g_program.get();
    }
    check.params = g_program->params();
    Yardstick().Run(check.input.data(), yardstickOut.data(), check.params);
    check.difference = Compare(deviceOut, yardstickOut);
    const std::string text = Describe(check.difference, deviceOut, yardstickOut);
    std::printf("%s vs yardstick: %s\n", DeviceName(type), text.c_str());
    std::fflush(stdout);
    if (!check.difference.Fits())
        check.error = std::string(DeviceName(type)) + " and the yardstick differ: " + text;
    return g_program.get();
}

// ---------------------------------------------------------------------------
// Benchmarks
// ---------------------------------------------------------------------------

constexpr double kPixelsPerRun = 2.0 * kSize * kSize; // two passes over every pixel

void SetCounters(benchmark::State& state) {
    state.counters["Mpixels/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kPixelsPerRun / 1e6, benchmark::Counter::kIsRate);
}

void BM_DevicePasses(benchmark::State& state, D3DDEVTYPE type) {
    ProgramOnDevice* p = ProgramFor(type);
    const DeviceCheck& check = g_checks[type];
    if (!check.error.empty() || !p->error().empty()) {
        state.SkipWithError(!check.error.empty() ? check.error.c_str() : p->error().c_str());
        return;
    }
    for (auto _ : state) {
        p->Passes();
        if (!p->Finish()) {
            state.SkipWithError("the filtered image cannot be read back");
            return;
        }
    }
    SetCounters(state);
    if (type == D3DDEVTYPE_HAL)
        state.SetLabel(p->adapter());
}

void BM_Yardstick(benchmark::State& state) {
    const DeviceCheck& check = g_checks[D3DDEVTYPE_REF]; // made and passed before any benchmark runs
    Yardstick yardstick;
    std::vector<float> out(kFloats);
    for (auto _ : state) {
        yardstick.Run(check.input.data(), out.data(), check.params);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state);
    state.SetLabel(YardstickIsa());
}

// Shows every run as the console does and keeps the times for the closing
// table: the medians of the repetitions (Google Benchmark's own median when
// it computed one, else the median of the runs seen).
class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations == 0)
                continue; // skipped with an error
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[name] = {run.GetAdjustedRealTime(), static_cast<std::size_t>(run.iterations)};
            else if (run.run_type == Run::RT_Iteration)
                samples_[name].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median time (milliseconds) of `name`, or a negative number.
    double Median(const std::string& name) const {
        if (const auto m = medians_.find(name); m != medians_.end())
            return m->second.first;
        const auto s = samples_.find(name);
        if (s == samples_.end() || s->second.empty())
            return -1.0;
        std::vector<double> v = s->second;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }
    std::size_t Repetitions(const std::string& name) const {
        if (const auto m = medians_.find(name); m != medians_.end())
            return m->second.second; // an aggregate's iteration count is its number of repetitions
        const auto s = samples_.find(name);
        return s == samples_.end() ? 0 : s->second.size();
    }

  private:
    std::map<std::string, std::pair<double, std::size_t>> medians_; // median, repetitions
    std::map<std::string, std::vector<double>> samples_;
};

const char* const kRefName = "FilterPasses/REF/threads:1";
const char* const kYardstickName = "FilterPasses/yardstick";
const char* const kHalName = "FilterPasses/HAL";

void PrintTable(const TableReporter& reporter) {
    const double ref = reporter.Median(kRefName), yard = reporter.Median(kYardstickName),
                 hal = reporter.Median(kHalName);
    const auto ms = [](double v) {
        char text[32];
        if (v < 0)
            std::snprintf(text, sizeof text, "-");
        else
            std::snprintf(text, sizeof text, "%.2f", v);
        return std::string(text);
    };
    const auto ratio = [](double a, double b) {
        char text[32];
        if (a < 0 || b <= 0)
            std::snprintf(text, sizeof text, "-");
        else
            std::snprintf(text, sizeof text, "%.1f", a / b);
        return std::string(text);
    };
    const std::size_t repetitions =
        std::max({reporter.Repetitions(kRefName), reporter.Repetitions(kYardstickName),
                  reporter.Repetitions(kHalName)});
    std::printf("\nTwo filter passes over 512 x 512, medians of %zu repetitions (milliseconds)\n",
                repetitions);
    std::printf("%12s %14s %12s %14s %14s\n", "REF 1 thread", "yardstick", "HAL", "REF/yardstick",
                "HAL/yardstick");
    std::printf("%12s %14s %12s %14s %14s\n", ms(ref).c_str(), ms(yard).c_str(), ms(hal).c_str(),
                ratio(ref, yard).c_str(), ratio(hal, yard).c_str());
    std::printf("yardstick: %s, one thread\n", YardstickIsa());
    for (const auto& [type, check] : g_checks) {
        if (!check.error.empty())
            std::printf("%s: %s\n", DeviceName(type), check.error.c_str());
        else if (check.made)
            std::printf("%s vs yardstick: largest difference %.2f/255, pixels beyond 1/255 %.4f%%\n",
                        DeviceName(type), check.difference.largest * 255.0f,
                        100.0 * check.difference.beyond1);
    }
}

} // namespace

int main(int argc, char** argv) {
    // One REF worker: the yardstick runs on one thread too.
    setenv("BF_REF_THREADS", "1", 1);

    // Five repetitions unless the command line asks for another number.
    std::vector<char*> args(argv, argv + argc);
    static char defaultRepetitions[] = "--benchmark_repetitions=5";
    if (std::none_of(args.begin(), args.end(),
                     [](const char* a) { return std::strncmp(a, "--benchmark_repetitions", 23) == 0; }))
        args.insert(args.begin() + 1, defaultRepetitions);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    // The REF's output against the yardstick's, before anything is timed.
    ProgramFor(D3DDEVTYPE_REF);
    const DeviceCheck& ref = g_checks[D3DDEVTYPE_REF];
    if (!ref.error.empty()) {
        std::fprintf(stderr, "filter_yardstick: %s\n", ref.error.c_str());
        if (!ref.difference.Fits())
            std::fprintf(stderr, "filter_yardstick: the yardstick does not compute what the REF computes; "
                                 "no figures are given\n");
        g_program.reset();
        return 1;
    }

    const char* lp = std::getenv("LP_NUM_THREADS");
    benchmark::AddCustomContext("BF_REF_THREADS", "1");
    benchmark::AddCustomContext("LP_NUM_THREADS", lp ? lp : "(unset)");
    benchmark::AddCustomContext("yardstick", YardstickIsa());
    char params[160];
    std::snprintf(params, sizeof params, "weight %g %g %g %g, coeff_l %g", ref.params.weight[0],
                  ref.params.weight[1], ref.params.weight[2], ref.params.weight[3], ref.params.coeff);
    benchmark::AddCustomContext("filter", params);

    benchmark::RegisterBenchmark(kRefName, BM_DevicePasses, D3DDEVTYPE_REF)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(kYardstickName, BM_Yardstick)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(kHalName, BM_DevicePasses, D3DDEVTYPE_HAL)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_program.reset(); // before the platform goes away at exit
    benchmark::Shutdown();
    PrintTable(reporter);
    return 0;
}
