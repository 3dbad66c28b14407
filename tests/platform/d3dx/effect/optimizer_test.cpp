// The compiler's optimisation stage (optimize.cpp). A table of pixel shaders,
// one or more per rewrite, each compiled with the stage and without it
// (CompileOptions::optimize = false, as D3DXSHADER_SKIPOPTIMIZATION asks):
// the instruction counts both must come to, and the values both compute,
// through the bytecode's reference evaluator for several inputs, held against
// the same expression in C++ and against each other. Then the intermediate
// form directly: what is dead goes, nothing points at a dropped node, and
// every node comes after what it reads.
#include "effect_test_util.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace effect_test;
using d3d9::shader::EvalContext;
using d3d9::shader::Evaluate;
using d3d9::shader::Opcode;

struct In {
    Vec4 a, b;
    float s;
    float t[2]; // TEXCOORD0
};

using Expect = std::function<Vec4(const In&)>;

struct OptCase {
    const char* what;
    std::string body; // of float4 PS(float2 t : TEXCOORD0) : COLOR0, with a, b, s and Samp
    int unoptimised;  // instructions without the stage
    int optimised;    // instructions with it
    Expect expected;
    // Largest relative difference between the two compilations: a few float
    // roundings, more where the stage reassociates sums and products.
    float tolerance = 1e-6f;
    const char* absent = nullptr; // a mnemonic the optimised program must not use
    // ps_2_0 reads texture coordinates unswizzled, so coordinates paired in
    // one register pay only where sources take any swizzle.
    const char* profile = "ps_2_0";
};

Vec4 Splat(float v) {
    return {v, v, v, v};
}

// Texture reads in the evaluator: a smooth function of the coordinates.
Vec4 Sample(const Vec4& c) {
    return {c[0], c[1], c[0] * c[1], 0.5f * (c[0] + c[1])};
}

float Lum(const Vec4& c) {
    return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

std::vector<OptCase> Cases() {
    return {
        // 2. constant factors
        {"vector times two constants: one constant", "return a * 2.5 * 3;", 2, 1,
         [](const In& i) {
             Vec4 r;
             for (int k = 0; k < 4; ++k)
                 r[k] = i.a[k] * 7.5f;
             return r;
         }},
        {"uniform times two constants: one constant", "return s * 0.5 * -4;", 3, 2,
         [](const In& i) { return Splat(i.s * -2.0f); }},
        {"the constant factor of exp's argument takes log2(e)", "return exp(a * 2.5);", 6, 5,
         [](const In& i) {
             Vec4 r;
             for (int k = 0; k < 4; ++k)
                 r[k] = std::exp(2.5f * i.a[k]);
             return r;
         }},
        {"log2(e) moves onto a uniform factor, once for all four exps",
         "float4 r; for (int i = 0; i < 4; i++) { float d = a[i] - b[i]; r[i] = exp(s * d * d); } return r;",
         20, 8,
         [](const In& i) {
             Vec4 r;
             for (int k = 0; k < 4; ++k) {
                 float d = i.a[k] - i.b[k];
                 r[k] = std::exp(i.s * d * d);
             }
             return r;
         },
         4e-6f},
        // 3. shared work
        {"commuted operands are one product", "float4 x = a * b; float4 y = b * a; return x * y;", 3, 2,
         [](const In& i) {
             Vec4 r;
             for (int k = 0; k < 4; ++k)
                 r[k] = (i.a[k] * i.b[k]) * (i.a[k] * i.b[k]);
             return r;
         }},
        {"a mad whose product exists becomes an add",
         "float w = a.x * b.x; return float4(w * a.y, w + s, w, 1);", 5, 5,
         [](const In& i) {
             float w = i.a[0] * i.b[0];
             return Vec4{w * i.a[1], w + i.s, w, 1.0f};
         },
         1e-6f, "mad"},
        // 4. widening
        {"texture coordinates: (t.x + s, t.y) is one mad", "return tex2D(Samp, float2(t.x + s, t.y));", 4, 3,
         [](const In& i) {
             return Sample({i.t[0] + i.s, i.t[1], 0, 0});
         }},
        {"texture coordinates: (t.x, t.y - s) is one mad", "return tex2D(Samp, float2(t.x, t.y - s));", 4, 3,
         [](const In& i) {
             return Sample({i.t[0], i.t[1] - i.s, 0, 0});
         }},
        {"an output scaled in three components", "return float4(a.xyz * 2, a.w);", 2, 1,
         [](const In& i) {
             return Vec4{i.a[0] * 2, i.a[1] * 2, i.a[2] * 2, i.a[3]};
         }},
        {"an output offset by a uniform in one component", "return float4(a.x + s, a.yzw);", 2, 1,
         [](const In& i) {
             return Vec4{i.a[0] + i.s, i.a[1], i.a[2], i.a[3]};
         }},
        // 5. vectorisation
        {"four scalar products of four exps: one mul",
         "float4 r; for (int i = 0; i < 4; i++) r[i] = exp2(a[i]) * b[i]; return r;", 8, 5,
         [](const In& i) {
             Vec4 r;
             for (int k = 0; k < 4; ++k)
                 r[k] = std::exp2(i.a[k]) * i.b[k];
             return r;
         },
         2e-6f},
        {"pairs of texture coordinates in one register",
         "float4 r = 0; for (int i = 1; i <= 2; i++) { r += tex2D(Samp, t + float2(s * i, 0)); r += "
         "tex2D(Samp, t - "
         "float2(s * i, 0)); } return r;",
         15, 9,
         [](const In& i) {
             Vec4 r{};
             for (int k = 1; k <= 2; ++k)
                 for (float side : {1.0f, -1.0f}) {
                     Vec4 v = Sample({i.t[0] + side * i.s * k, i.t[1], 0, 0});
                     for (int c = 0; c < 4; ++c)
                         r[c] += v[c];
                 }
             return r;
         },
         4e-6f, nullptr, "ps_3_0"},
        // 6. reductions
        {"a sum of the components of two vectors: add and dp4",
         "return (a.x + a.y + a.z + a.w) + (b.x + b.y + b.z + b.w);", 8, 3,
         [](const In& i) {
             float x = 0;
             for (int k = 0; k < 4; ++k)
                 x += i.a[k] + i.b[k];
             return Splat(x);
         },
         4e-6f},
        // All of them, as the filter has them: four taps of a bilateral weight.
        {"four taps of a bilateral filter",
         "float4 c = tex2D(Samp, t); float lc = dot(c.rgb, float3(0.299, 0.587, 0.114)); float4 sum = c; "
         "float total = 1; for (int i = 0; i < 4; i++) { float4 x = tex2D(Samp, t + float2(b[i], 0)); "
         "float d = dot(x.rgb, float3(0.299, 0.587, 0.114)) - lc; float w = a[i] * exp(s * d * d); "
         "sum += w * x; total += w; } return sum / total;",
         52, 31,
         [](const In& i) {
             Vec4 c = Sample({i.t[0], i.t[1], 0, 0});
             float lc = Lum(c);
             Vec4 sum = c;
             float total = 1;
             for (int k = 0; k < 4; ++k) {
                 Vec4 x = Sample({i.t[0] + i.b[k], i.t[1], 0, 0});
                 float d = Lum(x) - lc;
                 float w = i.a[k] * std::exp(i.s * d * d);
                 for (int ch = 0; ch < 4; ++ch)
                     sum[ch] += w * x[ch];
                 total += w;
             }
             for (int ch = 0; ch < 4; ++ch)
                 sum[ch] /= total;
             return sum;
         },
         4e-6f},
    };
}

std::vector<In> Inputs() {
    return {
        {{0.5f, -1.25f, 2.0f, 3.5f}, {1.5f, 0.25f, -0.75f, 0.125f}, 0.75f, {0.3f, 0.6f}},
        {{0.25f, 0.5f, 0.125f, 1.0f}, {0.0625f, 0.1875f, -0.25f, 0.375f}, -2.5f, {0.7f, 0.2f}},
        {{1.75f, 0.875f, -0.5f, 0.0f}, {0.01f, -0.03f, 0.05f, 0.02f}, -11.0f, {0.45f, 0.55f}},
    };
}

std::string Source(const std::string& body, const std::string& profile = "ps_2_0") {
    return "float4 a; float4 b; float s;\ntexture Tex;\nsampler Samp = sampler_state { Texture = <Tex>; };\n"
           "float4 PS(float2 t : TEXCOORD0) : COLOR0 {\n" +
           body + "\n}\ntechnique Tech { pass P { PixelShader = compile " + profile + " PS(); } }\n";
}

struct Built {
    Compiled compiled;
    const CompiledShader* shader = nullptr;
};

Built Build(const std::string& body, bool optimise, const std::string& profile = "ps_2_0") {
    CompileOptions options;
    options.optimize = optimise;
    Built b;
    b.compiled = CompileText(Source(body, profile), "test.fx", options);
    if (b.compiled.fx)
        b.shader = &b.compiled.fx->shaders.at(b.compiled.fx->techniques[0].passes[0].pixelShader);
    return b;
}

Vec4 Evaluated(const Built& b, const In& in) {
    const CompiledEffect& fx = *b.compiled.fx;
    std::vector<Vec4> image = fx.defaults;
    SetParam(fx, image, "a", {in.a.begin(), in.a.end()});
    SetParam(fx, image, "b", {in.b.begin(), in.b.end()});
    SetParam(fx, image, "s", {in.s});
    std::vector<Vec4> constants = DeviceConstants(*b.shader, image);
    std::vector<Vec4> inputs = {{in.t[0], in.t[1], 0, 0}};
    EvalContext ctx;
    ctx.constants = constants;
    ctx.inputs = inputs;
    ctx.sample = [](int, const Vec4& c, int, float) { return Sample(c); };
    return Evaluate(b.shader->program, ctx).colors[0];
}

TEST(EffectOptimizer, EachRewriteReachesItsInstructionCount) {
    for (const OptCase& c : Cases()) {
        Built plain = Build(c.body, false, c.profile), tight = Build(c.body, true, c.profile);
        ASSERT_TRUE(plain.shader && tight.shader) << c.what << "\n" << plain.compiled.messages;
        const auto& p = plain.shader->program;
        const auto& o = tight.shader->program;
        EXPECT_EQ(static_cast<int>(p.code.size()), c.unoptimised) << c.what << ", without the stage:\n"
                                                                  << d3d9::shader::Disassemble(p);
        EXPECT_EQ(static_cast<int>(o.code.size()), c.optimised) << c.what << ", optimised:\n"
                                                                << d3d9::shader::Disassemble(o);
        std::string error;
        EXPECT_TRUE(d3d9::shader::Decode(tight.shader->tokens, &error)) << c.what << ": " << error;
        if (c.absent) {
            for (const auto& in : o.code)
                EXPECT_NE(d3d9::shader::Mnemonic(in.op), c.absent) << c.what << "\n"
                                                                   << d3d9::shader::Disassemble(o);
        }
    }
}

TEST(EffectOptimizer, OptimisedCodeComputesWhatTheSourceSays) {
    for (const OptCase& c : Cases()) {
        Built plain = Build(c.body, false, c.profile), tight = Build(c.body, true, c.profile);
        ASSERT_TRUE(plain.shader && tight.shader) << c.what;
        for (const In& in : Inputs()) {
            Vec4 want = c.expected(in), before = Evaluated(plain, in), after = Evaluated(tight, in);
            for (int k = 0; k < 4; ++k) {
                float scale = std::max(1.0f, std::fabs(want[k]));
                EXPECT_NEAR(after[k], want[k], 2e-5f * scale)
                    << c.what << ", component " << k << "\n"
                    << d3d9::shader::Disassemble(tight.shader->program);
                EXPECT_NEAR(after[k], before[k], c.tolerance * std::max(1.0f, std::fabs(before[k])))
                    << c.what << ": optimised against unoptimised, component " << k;
            }
        }
    }
}

// A constant fold that would leave the normal numbers is not made: the
// product of the two constants underflows, x * 1e-30 * 1e-30 does not for x = 1e30.
TEST(EffectOptimizer, FoldsNoConstantOutOfTheNormalRange) {
    const std::string body = "return a * 1e-30 * 1e-30;";
    Built tight = Build(body, true);
    ASSERT_TRUE(tight.shader) << tight.compiled.messages;
    EXPECT_EQ(tight.shader->program.code.size(), 2u) << d3d9::shader::Disassemble(tight.shader->program);
    In in{};
    in.a = {1e30f, 2e30f, -1e30f, 0.0f};
    Vec4 got = Evaluated(tight, in);
    EXPECT_NEAR(got[0], 1e-30f, 1e-36f);
    EXPECT_NEAR(got[1], 2e-30f, 1e-36f);
    EXPECT_NEAR(got[2], -1e-30f, 1e-36f);
}

// A shader the stage cannot shorten comes out as the lowering built it.
TEST(EffectOptimizer, LeavesTightCodeAlone) {
    for (const char* body :
         {"return a * b + s;", "return tex2D(Samp, t) * a;", "return dot(a, b) + rsqrt(s);"}) {
        Built plain = Build(body, false), tight = Build(body, true);
        ASSERT_TRUE(plain.shader && tight.shader) << body;
        EXPECT_EQ(d3d9::shader::Disassemble(tight.shader->program),
                  d3d9::shader::Disassemble(plain.shader->program))
            << body;
    }
}

// ---------------------------------------------------------------------------
// The intermediate form
// ---------------------------------------------------------------------------
using d3dx::effect::IrBuilder;
using d3dx::effect::IrOutput;
using d3dx::effect::IrProgram;
using d3dx::effect::NodeKind;
using d3dx::effect::Scalar;

// Every source component names a node before its reader (or a constant).
void ExpectWellFormed(const IrProgram& ir) {
    for (std::size_t i = 0; i < ir.nodes.size(); ++i)
        for (const auto& src : ir.nodes[i].src)
            for (const Scalar& s : src)
                EXPECT_TRUE(s.IsConst() || (s.node >= 0 && static_cast<std::size_t>(s.node) < i))
                    << "node " << i << " reads node " << s.node;
    for (const IrOutput& o : ir.outputs)
        for (const Scalar& s : o.value)
            EXPECT_TRUE(s.IsConst() || (s.node >= 0 && static_cast<std::size_t>(s.node) < ir.nodes.size()));
}

struct IrFixture {
    IrProgram ir;
    d3dx::effect::Diagnostics diags{"ir"};
    IrBuilder b{ir, diags};

    IrFixture() {
        ir.stage = d3d9::shader::Stage::Pixel;
        d3dx::effect::IrInput in;
        in.reg = 0;
        ir.inputs.push_back(in);
    }
    void Output(std::array<Scalar, 4> value, std::uint8_t mask = 0xF) {
        IrOutput o;
        o.file = d3d9::shader::RegFile::ColorOut;
        o.usage = d3d9::shader::Usage::Color;
        o.mask = mask;
        o.value = value;
        ir.outputs.push_back(o);
    }
    int Count(Opcode op) const {
        int n = 0;
        for (const auto& node : ir.nodes)
            n += node.kind == NodeKind::Op && node.op == op;
        return n;
    }
};

TEST(EffectOptimizerIr, DropsWhatNoOutputReads) {
    IrFixture f;
    Scalar x = f.b.InputComp(0, 0), y = f.b.InputComp(0, 1);
    f.b.Mul(x, y);                             // read by nothing
    Scalar unused = f.b.Unary(Opcode::RSQ, y); // read only by a component no output takes
    auto pair = f.b.Cw(Opcode::ADD, {x, y}, {Scalar::Const(1), unused});
    f.Output({pair[0], pair[0], pair[0], pair[0]});
    ASSERT_EQ(f.Count(Opcode::MUL), 1);
    d3dx::effect::Optimize(f.ir);
    EXPECT_EQ(f.Count(Opcode::MUL), 0);
    EXPECT_EQ(f.Count(Opcode::RSQ), 0);
    EXPECT_EQ(f.Count(Opcode::ADD), 1);
    ExpectWellFormed(f.ir);
}

// A pack of independent operations is placed where all of its inputs exist
// and before its first reader, whatever order they were built in.
TEST(EffectOptimizerIr, PacksComeAfterTheirInputsAndBeforeTheirReaders) {
    IrFixture f;
    std::array<Scalar, 4> out{};
    Scalar chain = Scalar::Const(0);
    for (int k = 0; k < 4; ++k) {
        Scalar e = f.b.Unary(Opcode::EXP, f.b.InputComp(0, k));
        Scalar w = f.b.Mul(e, f.b.UniformComp(0, k));
        chain = f.b.Add(chain, f.b.Unary(Opcode::RCP, w));
        out[k] = w;
    }
    out[3] = chain;
    f.Output(out);
    d3dx::effect::Optimize(f.ir);
    ExpectWellFormed(f.ir);
    int wideMuls = 0;
    for (const auto& n : f.ir.nodes)
        wideMuls += n.kind == NodeKind::Op && n.op == Opcode::MUL && n.width == 4;
    EXPECT_EQ(wideMuls, 1) << "the four products should be one";
}

} // namespace
