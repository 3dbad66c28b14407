// media/main.fx: it compiles to the shaders checked in as golden disassembly
// (with the optimisation stage, and without it as D3DXSHADER_SKIPOPTIMIZATION
// asks), its filter passes fit the slots of ps_2_0, and each filter pass, run
// per pixel through the bytecode's reference evaluator on a noisy edge,
// matches a plain CPU version of the filter and its unoptimised compilation,
// keeps the edge and removes the noise.
#include "effect_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using namespace effect_test;
using d3d9::shader::EvalContext;
using d3d9::shader::Evaluate;
using testsupport::CompareImages;
using testsupport::ImagePolicy;

std::string MainFxPath() {
    return SourceDir() + "/media/main.fx";
}
// The two golden files hold the same kind of listing, one for each setting of the optimisation
// stage.
std::string GoldenPath(bool optimised) {
    return SourceDir() + (optimised ? "/tests/fixtures/effect/main_fx.disasm"
                                    : "/tests/fixtures/effect/main_fx_unoptimized.disasm");
}

// Compiled on first use and then shared by the tests; the reference stays valid because the static
// owns the effect. It requires that main.fx compiles. The Compiles test makes its own copy
// instead, since it needs the messages if there is no effect.
const CompiledEffect& MainFx() {
    static Compiled c = CompileText(ReadText(MainFxPath()), "main.fx");
    return *c.fx;
}

const CompiledEffect& UnoptimisedMainFx() {
    // The lambda, called on the spot, lets the options be changed inside the static's initialiser,
    // so this compilation also runs just once.
    static Compiled c = [] {
        CompileOptions options;
        options.optimize = false;
        return CompileText(ReadText(MainFxPath()), "main.fx", options);
    }();
    return *c.fx;
}

// Produces the text that the golden files store, in the order of techniques and passes, with the
// vertex shader of a pass before its pixel shader. A change to a separator or to the order here
// makes both golden files differ. A shader shared by several passes is listed once for each of
// them.
std::string DescribeShaders(const CompiledEffect& fx) {
    std::string out;
    for (const auto& t : fx.techniques) {
        for (const auto& p : t.passes) {
            for (int s : {p.vertexShader, p.pixelShader}) {
                // A negative index means that the pass has no shader of this kind.
                if (s < 0)
                    continue;
                const CompiledShader& sh = fx.shaders[s];
                out += "// " + t.name + " " + p.name + ": " + sh.entry + " (" + sh.profile + ")\n";
                // The range is inclusive: four registers starting at c3 print as c3..c6.
                for (const auto& b : sh.constants)
                    out += "//   c" + std::to_string(b.deviceRegister) + "..c" +
                           std::to_string(b.deviceRegister + b.count - 1) + " = " + fx.params[b.param].name +
                           "\n";
                for (const auto& b : sh.samplers)
                    out +=
                        "//   s" + std::to_string(b.samplerRegister) + " = " + fx.params[b.param].name + "\n";
                out += d3d9::shader::Disassemble(sh.program);
                out += "\n";
            }
        }
    }
    return out;
}

// Splits at line feeds and drops them; a final line feed does not add an empty line.
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> lines;
    std::stringstream in(s);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

TEST(MainFx, Compiles) {
    Compiled c = CompileText(ReadText(MainFxPath()), "main.fx");
    ASSERT_TRUE(c.fx) << c.messages;
    EXPECT_EQ(c.messages, "") << "main.fx should compile without warnings";
    std::vector<std::string> names;
    for (const auto& t : c.fx->techniques)
        names.push_back(t.name);
    // The order counts as well as the names: the loop below takes techniques 1 to 3 as the filter
    // and final passes, and the scene test takes technique 0.
    EXPECT_EQ(names, (std::vector<std::string>{"TechScene", "TechGaussX", "TechGaussY", "TechFinal"}));
    for (const char* p : {"mWorld", "mWorldViewProjection", "MeshTexture", "RenderTargetTexture", "weight",
                          "hBias", "vBias", "coeff_l"})
        EXPECT_GE(ParamIndex(*c.fx, p), 0) << p;
    // The filter passes take pre-transformed vertices: no vertex shader.
    for (int t = 1; t < 4; ++t) {
        EXPECT_EQ(c.fx->techniques[t].passes.size(), 1u);
        EXPECT_EQ(c.fx->techniques[t].passes[0].vertexShader, -1);
        EXPECT_GE(c.fx->techniques[t].passes[0].pixelShader, 0);
    }
}

// Checks that each shader's tokens decode, then compares the listing with the golden file at path.
// A mismatch is reported as a line diff without ending the calling test.
void ExpectGoldenDisassembly(const CompiledEffect& fx, const std::string& path) {
    for (const auto& sh : fx.shaders) {
        std::string error;
        auto decoded = d3d9::shader::Decode(sh.tokens, &error);
        EXPECT_TRUE(decoded) << sh.entry << ": " << error << "\n" << d3d9::shader::Disassemble(sh.program);
    }
    std::string actual = DescribeShaders(fx);
    // Setting the variable to any value is enough, as just its presence is tested. The temporary
    // stream closes the file at the end of the statement, so the read below sees the new text, and
    // a path that could not be written still shows up as a mismatch. Binary mode on both sides
    // keeps line ends unchanged.
    if (std::getenv("BF_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << actual;
    }
    std::string expected = ReadText(path);
    if (actual == expected)
        return;
    std::vector<std::string> a = Lines(actual), e = Lines(expected);
    std::string diff;
    int shown = 0;
    // Lines are compared by position, so one inserted line makes the following ones differ too;
    // the limit of 40 reported differences keeps the message readable. The loop runs to the longer
    // listing, and "<end>" stands in for lines the shorter one lacks.
    for (std::size_t i = 0; i < std::max(a.size(), e.size()) && shown < 40; ++i) {
        std::string al = i < a.size() ? a[i] : "<end>";
        std::string el = i < e.size() ? e[i] : "<end>";
        if (al == el)
            continue;
        diff += "line " + std::to_string(i + 1) + ":\n  - " + el + "\n  + " + al + "\n";
        ++shown;
    }
    ADD_FAILURE() << "disassembly of main.fx differs from " << path
                  << " (- golden, + now; set BF_UPDATE_GOLDEN=1 to rewrite it):\n"
                  << diff;
}

TEST(MainFx, ShadersDecodeAndMatchGoldenDisassembly) {
    ExpectGoldenDisassembly(MainFx(), GoldenPath(true));
}

TEST(MainFx, UnoptimisedShadersMatchTheirGoldenDisassembly) {
    ExpectGoldenDisassembly(UnoptimisedMainFx(), GoldenPath(false));
}

// ps_2_0 has 64 arithmetic and 32 texture instruction slots, 12 temporaries
// and 32 constant registers; the filter passes must fit them.
TEST(MainFx, FilterPassesFitPixelShader2) {
    const CompiledEffect& fx = MainFx();
    for (const auto& t : fx.techniques) {
        if (t.name != "TechGaussX" && t.name != "TechGaussY")
            continue;
        // The filter techniques have a single pass, which the Compiles test checks.
        const CompiledShader& sh = fx.shaders[t.passes[0].pixelShader];
        ASSERT_EQ(sh.profile, "ps_2_0");
        int texture = 0, arithmetic = 0, temps = 0, constants = 0;
        for (const auto& in : sh.program.code) {
            // The conditional picks the counter to increment: TEX goes to the texture count, and
            // any other opcode counts as one arithmetic instruction.
            ++(in.op == d3d9::shader::Opcode::TEX ? texture : arithmetic);
            // Registers are counted by the highest index plus one, so a shader that writes r0 and
            // r4 counts as using 5. Constants are counted the same way from the operands read.
            if (in.dst.file == d3d9::shader::RegFile::Temp)
                temps = std::max(temps, in.dst.index + 1);
            for (const auto& src : in.src)
                if (src.file == d3d9::shader::RegFile::Const)
                    constants = std::max(constants, src.index + 1);
        }
        // One sample at the centre and one on each side for each of the four offsets: 1 + 2 * 4 =
        // 9.
        EXPECT_EQ(texture, 9) << t.name;
        EXPECT_LE(arithmetic, 64) << t.name << "\n" << d3d9::shader::Disassemble(sh.program);
        EXPECT_LE(temps, 12) << t.name;
        EXPECT_LE(constants, 32) << t.name;
    }
    // Everything ps_2_0 asks, swizzles included, with the optimisation stage and without it.
    for (const CompiledEffect* compiled : {&fx, &UnoptimisedMainFx()})
        for (const auto& sh : compiled->shaders) {
            // An empty optional means that no limit is broken, which is why the message is read
            // only if there is a value.
            std::optional<d3d9::shader::LimitViolation> v = d3d9::shader::CheckVersionLimits(sh.program);
            EXPECT_FALSE(v) << sh.entry << ": " << (v ? v->message : "");
        }
}

// ---------------------------------------------------------------------------
// The filter passes on the CPU
// ---------------------------------------------------------------------------
constexpr int kSize = 64;
constexpr float kTolerance = 1e-4f; // per channel, evaluator against the plain formula

// The constants of the blur. weight[i] belongs to the two samples at plus and minus bias[i], and
// bias is in texture coordinates, not texels. coeffL is negative and scales the squared luminance
// difference in the exponent.
struct FilterParams {
    std::array<float, 4> weight;
    std::array<float, 4> bias;
    float coeffL;
};

// The values the program sends for radii (2.0, 0.2), with offsets for a 64-texel image.
FilterParams DefaultParams() {
    FilterParams p;
    for (int i = 0; i < 4; ++i) {
        // The offsets are 1.5, 3.5, 5.5 and 7.5 texels. Each lies midway between two texel
        // centres, so one linear sample averages two texels: the first covers texels 1 and 2, the
        // last 7 and 8.
        float d = 2.0f * i + 1.5f;
        // A Gaussian of radius 2 (4 is its square), doubled because each sample stands for two
        // texels. For d = 1.5 the exponent is -0.28125 and the weight about 1.51. The bias is 1.5
        // / 64 = 0.0234375.
        p.weight[i] = 2.0f * static_cast<float>(std::exp(static_cast<double>(d * d * -0.5f / 4.0f)));
        p.bias[i] = d / kSize;
    }
    // For a radius of 0.2 this is -0.5 / 0.04 = -12.5.
    p.coeffL = -0.5f / (0.2f * 0.2f);
    return p;
}

// A vertical edge (0.2 left of x = 32, 0.8 right of it) with Gaussian noise.
Image NoisyEdge() {
    Image img;
    img.width = img.height = kSize;
    img.texels.resize(kSize * kSize);
    // The fixed seed gives the same image on each call within a build, so tests that call this
    // separately filter the same data.
    std::mt19937 rng(1234);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            float base = x < kSize / 2 ? 0.2f : 0.8f;
            // One noise value goes to all three colour channels, so the pixel stays grey and its
            // luminance equals its channel value. Drawing it per channel would change both the
            // image and the sequence of random numbers.
            float n = noise(rng);
            img.at(x, y) = {base + n, base + n, base + n, 1.0f};
        }
    return img;
}

// The factors add up to 1, so a grey of 0.5 has a luminance of 0.5.
float Lum(const Vec4& c) {
    return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

// The filter written out plainly.
Image CpuFilter(const Image& in, const FilterParams& p, bool horizontal) {
    // Copying the input gives the output its size. Samples are read from in alone, so pixels
    // already written do not affect later ones.
    Image out = in;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            // Half a texel is added to hit the centre, where the linear sample returns the texel
            // itself.
            float u = (x + 0.5f) / in.width, v = (y + 0.5f) / in.height;
            Vec4 c = SampleLinearClamp(in, u, v);
            Vec4 sum = c;
            // The centre sample has a weight of 1. The other weights cannot be negative, so the
            // total is at least 1 and the division below is always defined.
            float total = 1.0f;
            for (int i = 0; i < 4; ++i)
                for (int side : {-1, 1}) {
                    float o = side * p.bias[i];
                    Vec4 t = horizontal ? SampleLinearClamp(in, u + o, v) : SampleLinearClamp(in, u, v + o);
                    float d = Lum(t) - Lum(c);
                    // The exponential falls with the luminance difference, which preserves edges.
                    // With coeffL = -12.5, a step of 0.6 gives exp(-4.5), about 0.011, so samples
                    // across the edge hardly count, while a noise difference of 0.02 gives
                    // exp(-0.005), about 0.995.
                    float w = p.weight[i] * std::exp(p.coeffL * d * d);
                    for (int k = 0; k < 4; ++k)
                        sum[k] += w * t[k];
                    total += w;
                }
            for (int k = 0; k < 4; ++k)
                out.at(x, y)[k] = sum[k] / total;
        }
    return out;
}

// Takes the first pass of the technique. An unknown name throws, which GoogleTest reports as a
// failure of the running test.
const CompiledShader& PixelShaderOf(const CompiledEffect& fx, const std::string& technique) {
    for (const auto& t : fx.techniques)
        if (t.name == technique)
            return fx.shaders[t.passes[0].pixelShader];
    throw std::runtime_error("no technique " + technique);
}

// Runs the technique's pixel shader once per pixel centre of a target the size of `in`.
Image ShaderFilter(const CompiledEffect& fx, const std::string& technique, const Image& in,
                   const FilterParams& p) {
    const CompiledShader& sh = PixelShaderOf(fx, technique);
    std::vector<Vec4> image = fx.defaults;
    // Both directions' offsets are set, so the same code serves TechGaussX and TechGaussY;
    // SetParam() ignores names the effect does not have.
    SetParam(fx, image, "weight", {p.weight.begin(), p.weight.end()});
    SetParam(fx, image, "hBias", {p.bias.begin(), p.bias.end()});
    SetParam(fx, image, "vBias", {p.bias.begin(), p.bias.end()});
    SetParam(fx, image, "coeff_l", {p.coeffL});
    std::vector<Vec4> constants = DeviceConstants(sh, image);
    Image out = in;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            // The pass reads a single input, the texture coordinate in register 0, here at the
            // centre of the pixel.
            std::vector<Vec4> inputs = {{(x + 0.5f) / in.width, (y + 0.5f) / in.height, 0, 0}};
            EvalContext ctx;
            ctx.constants = constants;
            ctx.inputs = inputs;
            // Ignores the sampler register and the mode: whichever sampler the shader names, it
            // reads in. It uses the same function as CpuFilter(), so differences come from the
            // filter arithmetic and not from the sampling.
            ctx.sample = [&](int, const Vec4& c, int, float) { return SampleLinearClamp(in, c[0], c[1]); };
            out.at(x, y) = Evaluate(sh.program, ctx).colors[0];
        }
    return out;
}

// Averages the first channel; in NoisyEdge() the three colour channels are equal, so one is
// enough. Averaging over the column suppresses the noise and leaves the brightness on that side of
// the edge.
float ColumnMean(const Image& img, int x) {
    float s = 0;
    for (int y = 0; y < img.height; ++y)
        s += img.at(x, y)[0];
    return s / img.height;
}

// Standard deviation in a flat area (columns [x0, x1), away from the edge and the border).
float FlatStdDev(const Image& img, int x0, int x1) {
    double s = 0, s2 = 0;
    int n = 0;
    // Skips 8 rows at the top and bottom. The farthest sample is 7.5 texels away and touches
    // texels up to 8 away, so row 8 still reads from row 0 and row 55 up to row 63 without
    // clamping. The image must be taller than 16 rows and x1 greater than x0, or there is nothing
    // to average.
    for (int y = 8; y < img.height - 8; ++y)
        for (int x = x0; x < x1; ++x) {
            s += img.at(x, y)[0];
            s2 += img.at(x, y)[0] * img.at(x, y)[0];
            ++n;
        }
    double mean = s / n;
    // The variance is the mean of the squares minus the square of the mean. In a nearly constant
    // area rounding can make that slightly negative, so it is held at 0 before the square root.
    return static_cast<float>(std::sqrt(std::max(0.0, s2 / n - mean * mean)));
}

TEST(MainFxFilter, EachPassMatchesThePlainFormula) {
    const CompiledEffect& fx = MainFx();
    Image in = NoisyEdge();
    FilterParams p = DefaultParams();
    // Both passes start from the same unfiltered image, so an error in one direction cannot hide
    // in or spread to the other.
    EXPECT_TRUE(CompareImages(ShaderFilter(fx, "TechGaussX", in, p), CpuFilter(in, p, true),
                              ImagePolicy::Within(kTolerance), "TechGaussX"));
    EXPECT_TRUE(CompareImages(ShaderFilter(fx, "TechGaussY", in, p), CpuFilter(in, p, false),
                              ImagePolicy::Within(kTolerance), "TechGaussY"));
}

// The optimised passes compute what the unoptimised ones do, up to the
// rounding of the sums and products the optimisation stage reorders.
TEST(MainFxFilter, OptimisedPassesMatchTheUnoptimisedOnes) {
    Image in = NoisyEdge();
    // Runs the default parameters and an extreme set, built in place by the lambda. The tolerance
    // can be much tighter than kTolerance because both sides run through the same evaluator and
    // differ just in the order of operations.
    for (FilterParams p : {DefaultParams(), [] {
                               FilterParams q = DefaultParams();
                               q.weight = {2, 2, 2, 2};
                               q.coeffL = -5000;
                               return q;
                           }()}) {
        for (const char* technique : {"TechGaussX", "TechGaussY"})
            EXPECT_TRUE(CompareImages(
                ShaderFilter(MainFx(), technique, in, p), ShaderFilter(UnoptimisedMainFx(), technique, in, p),
                ImagePolicy::Within(2e-6f), std::string(technique) + " optimised against unoptimised"));
    }
}

TEST(MainFxFilter, ExtremeParametersStayFinite) {
    // Weights at their largest (2) and coeff_l at its smallest (-5000).
    const CompiledEffect& fx = MainFx();
    Image in = NoisyEdge();
    FilterParams p = DefaultParams();
    p.weight = {2, 2, 2, 2};
    // With -5000, a luminance difference of 0.02 gives exp(-2), but the step of 0.6 gives
    // exp(-1800), which is 0 in a float. The result stays finite because the centre sample keeps
    // the sum of weights at 1 or more.
    p.coeffL = -5000;
    Image out = ShaderFilter(fx, "TechGaussX", in, p);
    EXPECT_TRUE(CompareImages(out, CpuFilter(in, p, true), ImagePolicy::Within(kTolerance),
                              "TechGaussX at the extremes"));
    for (const Vec4& t : out.texels)
        for (float c : t)
            ASSERT_TRUE(std::isfinite(c));
}

TEST(MainFxFilter, KeepsTheEdgeAndRemovesNoise) {
    const CompiledEffect& fx = MainFx();
    Image in = NoisyEdge();
    FilterParams p = DefaultParams();
    // The horizontal pass runs first and its result is the input of the vertical one, so the two
    // one-dimensional passes together blur in both directions.
    Image out = ShaderFilter(fx, "TechGaussY", ShaderFilter(fx, "TechGaussX", in, p), p);
    // Columns 31 and 32 are the two sides of the edge. The contrast is about 0.8 - 0.2 = 0.6
    // before filtering, and at least nine tenths of it must remain.
    float before = ColumnMean(in, kSize / 2) - ColumnMean(in, kSize / 2 - 1);
    float after = ColumnMean(out, kSize / 2) - ColumnMean(out, kSize / 2 - 1);
    EXPECT_GT(after, 0.9f * before) << "contrast across the edge: before " << before << ", after " << after;
    // Column ranges exclude their end. With a reach of 8 texels, column 23 reads up to column 31
    // and column 40 down to column 32, so neither area takes samples from across the edge.
    for (auto [x0, x1] : {std::pair{6, 24}, std::pair{40, 58}}) {
        float sIn = FlatStdDev(in, x0, x1), sOut = FlatStdDev(out, x0, x1);
        EXPECT_LT(sOut, 0.5f * sIn) << "noise in columns " << x0 << ".." << x1 << ": before " << sIn
                                    << ", after " << sOut;
    }
}

// The final pass: unfiltered left of u = 0.5, filtered right of it, a light line on it.
TEST(MainFxFinal, SplitsAtTheCentreWithADivider) {
    const CompiledEffect& fx = MainFx();
    const CompiledShader& sh = PixelShaderOf(fx, "TechFinal");
    int scene = -1, filtered = -1;
    for (const auto& b : sh.samplers) {
        // A sampler is a parameter of its own that refers to its texture by parameter index.
        // Looking up the register through the texture's name keeps the test independent of the
        // order in which registers are assigned.
        int tex = fx.params[b.param].samplerTexture;
        if (fx.params[tex].name == "RenderTargetTexture")
            scene = b.samplerRegister;
        if (fx.params[tex].name == "MeshTexture")
            filtered = b.samplerRegister;
    }
    ASSERT_GE(scene, 0);
    ASSERT_GE(filtered, 0);
    std::vector<Vec4> constants = DeviceConstants(sh, fx.defaults);
    // At this width, pixels 399 and 400 have their centres 0.000625 to either side of u = 0.5 and
    // must be on the divider, while 397 and 402 are 0.003125 away and must be off it.
    const int width = 800;
    auto shade = [&](int x) {
        std::vector<Vec4> inputs = {{(x + 0.5f) / width, 0.5f, 0, 0}};
        EvalContext ctx;
        ctx.constants = constants;
        ctx.inputs = inputs;
        ctx.sample = [&](int s, const Vec4&, int, float) {
            // The two textures return different flat colours, so the result tells which one was
            // shown. Their alpha is 0 while the expected alpha is 1, so the shader has to set it
            // itself.
            return s == scene ? Vec4{0.1f, 0.2f, 0.3f, 0.0f} : Vec4{0.6f, 0.5f, 0.4f, 0.0f};
        };
        return Evaluate(sh.program, ctx).colors[0];
    };
    // Compared exactly, without a tolerance: the pass must hand the colour on unchanged.
    for (int x : {0, 200, 397})
        EXPECT_EQ(shade(x), (Vec4{0.1f, 0.2f, 0.3f, 1.0f})) << x;
    for (int x : {402, 600, 799})
        EXPECT_EQ(shade(x), (Vec4{0.6f, 0.5f, 0.4f, 1.0f})) << x;
    for (int x : {399, 400})
        EXPECT_EQ(shade(x), (Vec4{0.9f, 0.9f, 0.9f, 1.0f})) << x;
}

// The scene pass: position through mWorldViewProjection as p * M, light from the normal.
TEST(MainFxScene, TransformsAsRowVectorTimesMatrix) {
    const CompiledEffect& fx = MainFx();
    const auto& pass = fx.techniques[0].passes[0];
    const CompiledShader& vs = fx.shaders[pass.vertexShader];
    std::vector<Vec4> image = fx.defaults;
    std::vector<float> m(16);
    for (int i = 0; i < 16; ++i)
        m[i] = static_cast<float>(i + 1) * (i % 3 == 0 ? -0.5f : 0.25f);
    // The matrix is not symmetric (m[1] is 0.5, m[4] is 1.25), so multiplying in the wrong order
    // or uploading it transposed gives another position. mWorld is the identity, which leaves the
    // normal as it is.
    SetParam(fx, image, "mWorldViewProjection", m);
    SetParam(fx, image, "mWorld", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    std::vector<Vec4> constants = DeviceConstants(vs, image);
    // w is 0 here while the expected value uses 1, so the position matches only if the shader
    // supplies the 1 itself.
    Vec4 pos{1.5f, -2.0f, 0.25f, 0};
    // Inputs in declaration order: POSITION, NORMAL, TEXCOORD0.
    std::vector<Vec4> inputs(3, Vec4{0, 0, 0, 0});
    // Each value goes to the register its declaration names. The vector has three entries, enough
    // for the three inputs as long as they use registers 0 to 2.
    for (const auto& d : vs.program.declarations) {
        if (d.file != d3d9::shader::RegFile::Input)
            continue;
        if (d.usage == d3d9::shader::Usage::Position)
            inputs[d.index] = pos;
        if (d.usage == d3d9::shader::Usage::Normal)
            inputs[d.index] = {0.4f, 0.8f, -0.45f, 0};
        if (d.usage == d3d9::shader::Usage::TexCoord)
            inputs[d.index] = {0.25f, 0.75f, 0, 0};
    }
    EvalContext ctx;
    ctx.constants = constants;
    ctx.inputs = inputs;
    auto r = Evaluate(vs.program, ctx);
    Vec4 expected{};
    // Row vector times matrix: component j sums p4[i] * m[i * 4 + j]. For j = 0 that is 1.5 * -0.5
    // - 2 * 1.25 + 0.25 * 2.25 - 6.5 = -9.1875, where the last term is the translation that w = 1
    // brings in.
    float p4[4] = {pos[0], pos[1], pos[2], 1.0f};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            expected[j] += p4[i] * m[i * 4 + j];
    // The outputs are found by usage as well. TEXCOORD0 carries the texture coordinate through
    // unchanged, and TEXCOORD1 carries the light, so the usage index has to be checked to tell
    // them apart.
    int position = -1, tex0 = -1, light = -1;
    for (const auto& d : vs.program.declarations) {
        if (d.file != d3d9::shader::RegFile::Output)
            continue;
        if (d.usage == d3d9::shader::Usage::Position)
            position = d.index;
        if (d.usage == d3d9::shader::Usage::TexCoord && d.usageIndex == 0)
            tex0 = d.index;
        if (d.usage == d3d9::shader::Usage::TexCoord && d.usageIndex == 1)
            light = d.index;
    }
    ASSERT_GE(position, 0);
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(r.outputs[position][j], expected[j], 1e-4f) << j;
    EXPECT_NEAR(r.outputs[tex0][0], 0.25f, 1e-6f);
    EXPECT_NEAR(r.outputs[tex0][1], 0.75f, 1e-6f);
    // The normal points at the light: full light.
    EXPECT_NEAR(r.outputs[light][0], 1.0f, 1e-4f);
}

} // namespace
