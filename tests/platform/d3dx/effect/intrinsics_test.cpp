// The intrinsics post-process effects use, on every target that allows each:
// compiled as a pixel shader (ps_2_0, ps_3_0) or a vertex shader (vs_2_0,
// vs_3_0), checked against the version's limits, run through the bytecode's
// reference evaluator and compared with the same expression in C++, for two
// sets of inputs. Then the refusals where a target does not allow one, each
// at the call.
#include "effect_test_util.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace effect_test;
using d3d9::shader::EvalContext;
using d3d9::shader::EvalResult;
using d3d9::shader::Evaluate;
using d3d9::shader::RegFile;
using d3d9::shader::Usage;

// One set of inputs, read by both sides of a comparison: a, b, s and m are uploaded as the
// shader's constants and t arrives in an input register, while the C++ lambdas read the same
// fields directly. m is indexed [row][column].
struct In {
    Vec4 a, b;
    float s;
    float m[4][4]; // row by row
    float t[2];    // TEXCOORD0
};

// One bit per target, so that a case can hold a mask of several. ProfileName() and Source() expect
// a single bit.
enum Target : unsigned { kPs20 = 1, kPs30 = 2, kVs20 = 4, kVs30 = 8 };
constexpr unsigned kAll = kPs20 | kPs30 | kVs20 | kVs30;
constexpr unsigned kPixel = kPs20 | kPs30;

// An HLSL body and the C++ that has to agree with it. The body is pasted into a function by
// Source(), so it can use just the names declared there, and each of its paths must return a
// float4.
struct IntrinsicCase {
    const char* what;
    unsigned targets;
    std::string body; // statements ending in a return of a float4, with a, b, s, M, t and sampler S
    std::function<Vec4(const In&)> expected;
    // Left null by cases that never discard; the test reads null as "must not be killed".
    std::function<bool(const In&)> killed = nullptr; // pixel shaders: whether the pixel is discarded
    // The allowed error is this factor times max(1, |expected|): an expected 0.1 may be off by
    // 2e-5, an expected 50 by 1e-3. The floor of 1 keeps results near zero from demanding an error
    // near zero.
    float tolerance = 2e-5f;                         // relative, at least absolute
};

Vec4 V(float x, float y, float z, float w) {
    return {x, y, z, w};
}
// Sums the first n components, so n = 3 matches a dot product of .xyz and n = 2 one of .xy.
float Dot(const Vec4& a, const Vec4& b, int n = 4) {
    float r = 0;
    for (int k = 0; k < n; ++k)
        r += a[k] * b[k];
    return r;
}
// The condition on which clip() discards: one component below zero is enough, and a component of
// exactly zero does not discard.
bool AnyNegative(const Vec4& v) {
    return v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0;
}
// The sampler of the evaluator: (u * 2, v * 3, mode, level or bias); modes 0
// plain, 1 explicit level, 2 bias.
Vec4 Sampled(float u, float v, int mode, float lodOrBias) {
    // The factors differ so that swapped coordinates show: (0.3, 0.6) gives (0.6, 1.8), while
    // (0.6, 0.3) would give (1.2, 0.9). The mode and the level come back in z and w, so the
    // comparison also sees which kind of sample the shader made.
    return {u * 2, v * 3, float(mode), lodOrBias};
}

// Builds the table anew on each call. Cases that read the sampler expect Sampled() at the
// coordinates the shader should arrive at: tex2Dproj passes t * 4 with a w of 4, the division by w
// gives t back, and the expectation is therefore a plain sample at t. Intrinsics that a target
// refuses leave its bit out of the mask, since the comparison requires each listed target to
// compile.
std::vector<IntrinsicCase> Cases() {
    return {
        {"clip", kPixel, "clip(a - b); return a;", [](const In& i) { return i.a; },
         [](const In& i) { return AnyNegative(Zip(i.a, i.b, [](float x, float y) { return x - y; })); }},
        {"clip of a scalar in a branch", kPixel, "if (s < 0) clip(b.x - a.x); return b;",
         [](const In& i) { return i.b; }, [](const In& i) { return i.s < 0 && i.b[0] - i.a[0] < 0; }},
        {"discard in a branch", kPixel, "if (s > 0) discard; return a;", [](const In& i) { return i.a; },
         [](const In& i) { return i.s > 0; }},
        {"lerp", kAll, "return lerp(a, b, s);",
         [](const In& i) { return Zip(i.a, i.b, [&](float x, float y) { return x + (y - x) * i.s; }); }},
        {"saturate", kAll, "return saturate(a);", [](const In& i) { return Map(i.a, Sat); }},
        {"smoothstep", kAll, "return smoothstep(b, b + 2, a);",
         [](const In& i) {
             // x comes from a and lo from b, and the upper edge is b + 2, hence the division by 2.
             // With a = 2 and b = 0.5, u is 0.75 and the result 0.5625 * 1.5 = 0.84375. Sat()
             // covers values outside the edges: a = 0.5 with b = 1.5 gives u = -0.5, which becomes
             // 0.
             return Zip(i.a, i.b, [](float x, float lo) {
                 float u = Sat((x - lo) / 2);
                 return u * u * (3 - 2 * u);
             });
         }},
        {"step", kAll, "return step(b, a);",
         [](const In& i) { return Zip(i.a, i.b, [](float x, float e) { return x >= e ? 1.0f : 0.0f; }); }},
        {"frac", kAll, "return frac(a);",
         [](const In& i) { return Map(i.a, [](float x) { return x - std::floor(x); }); }},
        {"fmod", kAll, "return fmod(a, b);",
         [](const In& i) { return Zip(i.a, i.b, [](float x, float y) { return std::fmod(x, y); }); }},
        {"min and max", kAll, "return min(a, b) + 2 * max(a, s);",
         [](const In& i) {
             // The scalar s is widened to all four components by max(). For a.x = 0.5, b.x = 1.5
             // and s = 0.75 the sum is 0.5 + 2 * 0.75 = 2.
             return Zip(i.a, i.b, [&](float x, float y) { return std::min(x, y) + 2 * std::max(x, i.s); });
         }},
        {"abs", kAll, "return abs(a - b);",
         [](const In& i) { return Zip(i.a, i.b, [](float x, float y) { return std::fabs(x - y); }); }},
        {"sign", kAll, "return sign(a) + 2 * sign(b * 0);",
         [](const In& i) { return Map(i.a, [](float x) { return x > 0   ? 1.0f
                                                                : x < 0 ? -1.0f
                                                                        : 0.0f; }); }},
        {"pow", kAll, "return pow(abs(a), b);",
         [](const In& i) {
             // The absolute value keeps the base positive; a has negative components in both input
             // sets, and a negative base with a fractional exponent has no real result to compare.
             return Zip(i.a, i.b, [](float x, float y) { return std::pow(std::fabs(x), y); });
         }},
        {"exp2 and log2", kAll, "return exp2(a) + log2(abs(b));",
         [](const In& i) {
             // No component of b is zero in either input set, so the logarithm stays finite.
             return Zip(i.a, i.b, [](float x, float y) { return std::exp2(x) + std::log2(std::fabs(y)); });
         }},
        {"exp and log", kAll, "return exp(a) + log(abs(b));",
         [](const In& i) {
             return Zip(i.a, i.b, [](float x, float y) { return std::exp(x) + std::log(std::fabs(y)); });
         }},
        {"rsqrt and sqrt", kAll, "return rsqrt(abs(a)) + sqrt(abs(b));",
         [](const In& i) {
             // Needs a without zero components, which both input sets provide; 1 / sqrt(0) would
             // be infinite and could not be compared within a tolerance.
             return Zip(i.a, i.b, [](float x, float y) {
                 return 1 / std::sqrt(std::fabs(x)) + std::sqrt(std::fabs(y));
             });
         }},
        {"dot", kAll, "return float4(dot(a, b), dot(a.xyz, b.xyz), dot(a.xy, b.xy), dot(a.x, b.x));",
         [](const In& i) { return V(Dot(i.a, i.b), Dot(i.a, i.b, 3), Dot(i.a, i.b, 2), i.a[0] * i.b[0]); }},
        {"cross", kAll, "return float4(cross(a.xyz, b.xyz), 1);",
         [](const In& i) {
             const Vec4 &x = i.a, &y = i.b;
             return V(x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0], 1);
         }},
        {"normalize", kAll, "return normalize(a);",
         [](const In& i) {
             // The length is taken over four components, w included. In the first input set the
             // squares add up to 18.0625, so l is 4.25 and x becomes 0.5 / 4.25.
             float l = std::sqrt(Dot(i.a, i.a));
             return Map(i.a, [&](float x) { return x / l; });
         }},
        {"length and distance", kAll,
         "return float4(length(a), length(a.xy), distance(a, b), distance(s, a.x));",
         [](const In& i) {
             // d serves the four-component distance; the distance of two scalars is the absolute
             // difference, |0.75 - 0.5| = 0.25 in the first input set.
             Vec4 d = Zip(i.a, i.b, [](float x, float y) { return x - y; });
             return V(std::sqrt(Dot(i.a, i.a)), std::sqrt(Dot(i.a, i.a, 2)), std::sqrt(Dot(d, d)),
                      std::fabs(i.s - i.a[0]));
         }},
        {"mul of a row vector and a matrix", kAll, "return mul(a, M);",
         [](const In& i) {
             // The vector stands on the left, so component c is a dotted with column c of M.
             Vec4 r{};
             for (int c = 0; c < 4; ++c)
                 for (int k = 0; k < 4; ++k)
                     r[c] += i.a[k] * i.m[k][c];
             return r;
         }},
        {"mul of a matrix and a column vector", kAll, "return mul(M, a);",
         [](const In& i) {
             // Here the vector stands on the right and is dotted with the rows. M is not
             // symmetric, so a compiler that mixed up the two orders would fail one of these
             // cases.
             Vec4 r{};
             for (int row = 0; row < 4; ++row)
                 for (int k = 0; k < 4; ++k)
                     r[row] += i.m[row][k] * i.a[k];
             return r;
         }},
        {"mul of two matrices", kAll, "float4x4 P = mul(M, M); return P[2];",
         [](const In& i) {
             // P[2] selects a row, so this is row 2 of M multiplied by each column of M.
             Vec4 r{};
             for (int c = 0; c < 4; ++c)
                 for (int k = 0; k < 4; ++k)
                     r[c] += i.m[2][k] * i.m[k][c];
             return r;
         }},
        {"mul with scalars and of two vectors", kAll, "return mul(s, a) + mul(b, 2) + mul(a, b);",
         [](const In& i) {
             // mul() of two vectors is their dot product, a scalar that is then added to each
             // component. In the first input set d is -0.625, and x is 0.75 * 0.5 + 1.5 * 2 -
             // 0.625 = 2.75.
             float d = Dot(i.a, i.b);
             return Zip(i.a, i.b, [&](float x, float y) { return i.s * x + y * 2 + d; });
         }},
        {"tex2D", kPixel, "return tex2D(S, t);", [](const In& i) { return Sampled(i.t[0], i.t[1], 0, 0); }},
        {"tex2Dbias", kPixel, "return tex2Dbias(S, float4(t, 0, s));",
         [](const In& i) { return Sampled(i.t[0], i.t[1], 2, i.s); }},
        {"tex2Dproj", kPixel, "return tex2Dproj(S, float4(t * 4, 0, 4));",
         [](const In& i) { return Sampled(i.t[0], i.t[1], 0, 0); }},
        {"tex2Dlod", kPs30 | kVs30, "return tex2Dlod(S, float4(t, 0, 2 + s));",
         [](const In& i) { return Sampled(i.t[0], i.t[1], 1, 2 + i.s); }},
    };
}

// Set 0 and set 1 (any other number counts as 1) are chosen together with the kill cases. a - b
// has a negative component in set 0 and none in set 1, and s changes sign between them, so each
// discard condition holds for exactly one set. Changing a value here can break that, or bring in a
// zero that the logarithm and rsqrt cases cannot take.
In Inputs(int set) {
    In in{};
    in.a = set == 0 ? Vec4{0.5f, -1.25f, 2.0f, 3.5f} : Vec4{2.0f, 1.5f, 0.25f, -1.0f};
    in.b = set == 0 ? Vec4{1.5f, 0.25f, -0.75f, 0.125f} : Vec4{0.5f, 0.75f, 0.125f, -1.5f};
    in.s = set == 0 ? 0.75f : -0.375f;
    // The matrix is the same for both sets and deliberately asymmetric in its values: m[0][1] is
    // 0.25 - 0.5 = -0.25 and m[1][0] is 0.5, so a transposed upload or product changes the
    // results.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            in.m[r][c] = 0.25f * (r + 1) - 0.5f * c + (r == c ? 1.0f : 0.0f);
    in.t[0] = set == 0 ? 0.3f : 0.8f;
    in.t[1] = set == 0 ? 0.6f : 0.1f;
    return in;
}

const char* ProfileName(Target t) {
    switch (t) {
    case kPs20:
        return "ps_2_0";
    case kPs30:
        return "ps_3_0";
    case kVs20:
        return "vs_2_0";
    case kVs30:
        return "vs_3_0";
    }
    // Reached by a value that is not a single target, such as a combined mask.
    return "?";
}

std::string Source(const std::string& body, Target target) {
    std::string globals = "float4 a; float4 b; float s; float4x4 M;\ntexture Tex;\n"
                          "sampler S = sampler_state { Texture = <Tex>; };\n";
    // In a pixel shader the body is the entry point itself, and its return value becomes COLOR0.
    if (target & kPixel) {
        return globals + "float4 Entry(float2 t : TEXCOORD0) : COLOR0 {\n" + body +
               "\n}\ntechnique T { pass P { PixelShader = compile " + ProfileName(target) + " Entry(); } }\n";
    }
    // A vertex shader has to write a position too, so the body goes into a helper function that
    // may return from anywhere, and Entry() copies its result to the TEXCOORD0 output, where the
    // test reads it.
    return globals + "float4 Value(float2 t) {\n" + body +
           "\n}\nstruct VsOut { float4 p : POSITION; float4 v : TEXCOORD0; };\n"
           "VsOut Entry(float4 p : POSITION, float2 t : TEXCOORD0) { VsOut o; o.p = p; o.v = Value(t); "
           "return o; }\n"
           "technique T { pass P { VertexShader = compile " +
           std::string(ProfileName(target)) + " Entry(); } }\n";
}

// The register of a declaration with the given file and usage.
int RegisterOf(const d3d9::shader::Program& p, RegFile file, Usage usage) {
    // Matches usage index 0 alone, so TEXCOORD1 is not taken for TEXCOORD0. Returns -1 if the
    // program declares no such register.
    for (const auto& d : p.declarations)
        if (d.file == file && d.usage == usage && d.usageIndex == 0)
            return d.index;
    return -1;
}

TEST(EffectIntrinsics, EachComputesWhatCppDoesOnEveryTargetThatAllowsIt) {
    for (const IntrinsicCase& c : Cases()) {
        for (Target target : {kPs20, kPs30, kVs20, kVs30}) {
            if (!(c.targets & target))
                continue;
            const std::string what = std::string(c.what) + " (" + ProfileName(target) + ")";
            Compiled r = CompileText(Source(c.body, target));
            // An ASSERT ends the whole test here, because the lines below dereference the effect.
            ASSERT_TRUE(r.fx) << what << "\n" << r.messages;
            const auto& pass = r.fx->techniques[0].passes[0];
            const CompiledShader& sh =
                r.fx->shaders.at(target & kPixel ? pass.pixelShader : pass.vertexShader);
            std::string error;
            // Checks that the token stream can be read back; the evaluation below runs on
            // sh.program.
            ASSERT_TRUE(d3d9::shader::Decode(sh.tokens, &error)) << what << ": " << error << "\n"
                                                                 << d3d9::shader::Disassemble(sh.program);
            for (int set = 0; set < 2; ++set) {
                In in = Inputs(set);
                // Starting from the defaults gives an image of the right size, and a fresh copy
                // per set keeps values of the previous set out.
                std::vector<Vec4> image = r.fx->defaults;
                SetParam(*r.fx, image, "a", {in.a.begin(), in.a.end()});
                SetParam(*r.fx, image, "b", {in.b.begin(), in.b.end()});
                SetParam(*r.fx, image, "s", {in.s});
                // Passes the 16 floats row by row. SetParam() places them through the parameter's
                // slots, so the test does not depend on how the registers store the matrix.
                SetParam(*r.fx, image, "M", std::vector<float>(&in.m[0][0], &in.m[0][0] + 16));
                std::vector<Vec4> constants = DeviceConstants(sh, image);
                std::vector<Vec4> inputs(d3d9::shader::kMaxInputs);
                int coordinates = RegisterOf(sh.program, RegFile::Input, Usage::TexCoord);
                // The guard lets a program without a TEXCOORD0 input run; its inputs then stay
                // zero. The position of a vertex shader stays zero as well.
                if (coordinates >= 0)
                    inputs[coordinates] = {in.t[0], in.t[1], 0, 0};
                EvalContext ctx;
                ctx.constants = constants;
                ctx.inputs = inputs;
                ctx.sample = [](int, const Vec4& coord, int mode, float lodOrBias) {
                    return Sampled(coord[0], coord[1], mode, lodOrBias);
                };
                EvalResult result = Evaluate(sh.program, ctx);
                Vec4 got = result.colors[0];
                // A vertex shader's result is in the output register declared as TEXCOORD0, not in
                // a colour.
                if (!(target & kPixel)) {
                    int out = RegisterOf(sh.program, RegFile::Output, Usage::TexCoord);
                    ASSERT_GE(out, 0) << what;
                    got = result.outputs[out];
                }
                Vec4 want = c.expected(in);
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(got[k], want[k], c.tolerance * std::max(1.0f, std::fabs(want[k])))
                        << what << ", inputs " << set << ", component " << k << "\n"
                        << d3d9::shader::Disassemble(sh.program);
                // The colour above is compared for discarded pixels too, so a case's expected
                // value is what the body returns, whether or not the pixel is killed. Vertex
                // shaders and cases without a kill function must report no kill.
                EXPECT_EQ(result.killed, c.killed && c.killed(in)) << what << ", inputs " << set;
            }
        }
    }
}

// The kill cases kill with one set of inputs and not with the other, so
// the comparison above sees both outcomes.
TEST(EffectIntrinsics, TheKillCasesKillForOneInputSetOnly) {
    for (const IntrinsicCase& c : Cases()) {
        if (c.killed) {
            EXPECT_NE(c.killed(Inputs(0)), c.killed(Inputs(1))) << c.what;
        }
    }
}

// A body that must not compile for one target, with the place and text of the error. Columns count
// from 1: after "return " the call starts at column 8, and the two spaces before "discard" put it
// at column 3.
struct Refusal {
    const char* what;
    std::string body;
    Target target;
    int line, col; // Source() puts the body on line 5
    std::string message;
};

TEST(EffectIntrinsics, TargetsThatDoNotAllowOneRefuseItAtTheCall) {
    const Refusal refusals[] = {
        {"clip in a vertex shader", "clip(a);\n    return a;", kVs30, 5, 1,
         "'clip' is only available in pixel shaders"},
        {"discard in a vertex shader", "  discard;\n    return a;", kVs20, 5, 3,
         "'discard' is only available in pixel shaders"},
        {"tex2Dlod in ps_2_0", "return tex2Dlod(S, float4(t, 0, 0));", kPs20, 5, 8,
         "'tex2Dlod' needs a shader model 3 profile such as ps_3_0, not 'ps_2_0'"},
        {"tex2Dlod in vs_2_0", "return tex2Dlod(S, float4(t, 0, 0));", kVs20, 5, 8,
         "'tex2Dlod' needs a shader model 3 profile such as vs_3_0, not 'vs_2_0'"},
        {"tex2D in a vertex shader", "return tex2D(S, t);", kVs30, 5, 8,
         "'tex2D' is not supported in vertex shaders (they sample with 'tex2Dlod', vs_3_0)"},
        {"tex2Dbias in a vertex shader", "return tex2Dbias(S, float4(t, 0, 1));", kVs30, 5, 8,
         "'tex2Dbias' is not supported in vertex shaders (they sample with 'tex2Dlod', vs_3_0)"},
        {"tex2Dproj in a vertex shader", "return tex2Dproj(S, float4(t, 0, 1));", kVs30, 5, 8,
         "'tex2Dproj' is not supported in vertex shaders (they sample with 'tex2Dlod', vs_3_0)"},
    };
    for (const Refusal& r : refusals) {
        Compiled c = CompileText(Source(r.body, r.target), "fx/effect.fx");
        EXPECT_FALSE(c.fx) << r.what;
        // Compares the complete output, so a second error or a warning after the expected one
        // fails as well. A match reads like "fx/effect.fx(5,8): error: ..." with a line end.
        EXPECT_EQ(c.messages, "fx/effect.fx(" + std::to_string(r.line) + "," + std::to_string(r.col) +
                                  "): error: " + r.message + "\n")
            << r.what;
    }
}

} // namespace
