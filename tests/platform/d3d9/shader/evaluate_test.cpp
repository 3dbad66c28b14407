// The scalar reference evaluator against hand-computed results: every
// instruction with its edge cases, in both stages, plus the evaluator's own
// contract (texture callback arguments, outputs, constants, inputs).
#include "instruction_cases.h"

#include "platform/d3d9/shader/scalar_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace d3d9::shader;
using shader_test::Close;
using shader_test::InstructionCase;
using shader_test::ToString;

// An assembly error is a non-fatal failure that prints the assembler's message and the text; the
// empty program returned in its place lets the test run on instead of dereferencing an empty
// optional.
Program AssembleOrFail(const std::string& text) {
    std::string error;
    std::optional<Program> program = Assemble(text, &error);
    EXPECT_TRUE(program) << error << "\n" << text;
    return program.value_or(Program{});
}

// Every case runs with the same constants and texture callback, so a result depends on the program
// and the inputs alone; the pixel cases pass no inputs.
EvalResult RunCase(const Program& program, std::span<const Vec4> inputs = {}) {
    EvalContext context;
    context.constants = shader_test::CaseConstants();
    context.inputs = inputs;
    context.sample = shader_test::SampleTestTexture;
    return Evaluate(program, context);
}

class ShaderPixelInstruction : public testing::TestWithParam<InstructionCase> {};
class ShaderVertexInstruction : public testing::TestWithParam<InstructionCase> {};

TEST_P(ShaderPixelInstruction, ResultMatches) {
    const InstructionCase& c = GetParam();
    EvalResult r = RunCase(AssembleOrFail(shader_test::PixelProgramText(c)));
    EXPECT_TRUE(Close(r.colors[0], c.expected))
        << "got " << ToString(r.colors[0]) << ", want " << ToString(c.expected);
}

TEST_P(ShaderVertexInstruction, ResultMatches) {
    const InstructionCase& c = GetParam();
    const Vec4 position = {0.5f, -0.25f, 0.75f, 1.0f};
    EvalResult r = RunCase(AssembleOrFail(shader_test::VertexProgramText(c)), std::span(&position, 1));
    EXPECT_TRUE(Close(r.outputs[1], c.expected))
        << "got " << ToString(r.outputs[1]) << ", want " << ToString(c.expected);
    // Exact comparison: the position is only carried from v0 to o0, so no rounding can enter.
    EXPECT_EQ(r.outputs[0], position);
}

std::string CaseName(const testing::TestParamInfo<InstructionCase>& param) {
    return param.param.name;
}
INSTANTIATE_TEST_SUITE_P(Cases, ShaderPixelInstruction, testing::ValuesIn(shader_test::InstructionCases()),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Cases, ShaderVertexInstruction, testing::ValuesIn(shader_test::VertexCases()),
                         CaseName);

struct SampleCall {
    int sampler;
    Vec4 coord;
    int mode;
    float lodOrBias;
};

TEST(ShaderEvaluate, TextureInstructionsPassSamplerCoordinatesModeAndLevel) {
    // The three forms differ in where the level comes from: texld passes mode 0 and level 0,
    // texldl mode 1 and texldb mode 2, both with w of the operand after its swizzle or negation.
    // With v0 = (0.25, 0.5, 0.75, 2), v0.wzyx ends in 0.25 and -v0 in -2.
    Program p = AssembleOrFail("ps_3_0\ndcl_texcoord0 v0\ndcl_2d s3\n"
                               "texld r0, v0, s3\ntexldl r1, v0.wzyx, s3\ntexldb r2, -v0, s3\n"
                               "add r0, r0, r1\nadd oC0, r0, r2\n");
    std::vector<SampleCall> calls;
    EvalContext context;
    const Vec4 coord = {0.25f, 0.5f, 0.75f, 2.0f};
    context.inputs = std::span(&coord, 1);
    context.sample = [&calls](int sampler, const Vec4& c, int mode, float lod) {
        calls.push_back({sampler, c, mode, lod});
        // Returning the mode in x makes the final sum show that each result reached its own
        // register: 0 + 1 + 2 = 3 in x, and 1 + 1 + 1 = 3 in y.
        return Vec4{float(mode), 1.0f, 0.0f, 0.0f};
    };
    EvalResult r = Evaluate(p, context);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].sampler, 3);
    EXPECT_EQ(calls[0].coord, coord);
    EXPECT_EQ(calls[0].mode, 0);
    EXPECT_EQ(calls[0].lodOrBias, 0.0f);
    EXPECT_EQ(calls[1].coord, (Vec4{2.0f, 0.75f, 0.5f, 0.25f}));
    EXPECT_EQ(calls[1].mode, 1);
    EXPECT_EQ(calls[1].lodOrBias, 0.25f);
    EXPECT_EQ(calls[2].mode, 2);
    EXPECT_EQ(calls[2].lodOrBias, -2.0f);
    EXPECT_EQ(r.colors[0], (Vec4{3.0f, 3.0f, 0.0f, 0.0f}));
}

TEST(ShaderEvaluate, WithoutSampleCallbackTexturesReadZero) {
    // c0 serves as both coordinate and addend, so the output is exactly c0 only if the texture
    // read gave 0 in all four components.
    Program p = AssembleOrFail("ps_2_0\ndcl_2d s0\ndef c0, 1, 1, 1, 1\ntexld r0, c0, s0\nadd oC0, r0, c0\n");
    EvalResult r = Evaluate(p, EvalContext{});
    EXPECT_EQ(r.colors[0], (Vec4{1.0f, 1.0f, 1.0f, 1.0f}));
}

TEST(ShaderEvaluate, PixelShaderWritesSeveralColoursAndDepth) {
    Program p = AssembleOrFail("ps_3_0\ndcl_color1 v2.xy\ndef c0, 0.5, 0.25, 2, 1\n"
                               "mov oC3, c0.wzyx\nmul oC1.xy, v2, c0\nmov_sat oDepth.x, c0.z\n");
    // Inputs are indexed by register number, so reaching v2 takes three entries. oC1.xy = (4 *
    // 0.5, 8 * 0.25) = (2, 2) with z and w left at 0, oDepth is 2 saturated to 1, and oC0 is not
    // written and stays 0.
    const Vec4 inputs[3] = {{}, {}, {4.0f, 8.0f, 0.0f, 0.0f}};
    EvalContext context;
    context.inputs = inputs;
    EvalResult r = Evaluate(p, context);
    EXPECT_EQ(r.colors[3], (Vec4{1.0f, 2.0f, 0.25f, 0.5f}));
    EXPECT_EQ(r.colors[1], (Vec4{2.0f, 2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(r.colors[0], (Vec4{}));
    EXPECT_TRUE(r.depthWritten);
    EXPECT_EQ(r.depth, 1.0f);
}

TEST(ShaderEvaluate, DepthNotWrittenUnlessTheProgramWritesIt) {
    EvalResult r = Evaluate(AssembleOrFail("ps_2_0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\n"), EvalContext{});
    EXPECT_FALSE(r.depthWritten);
}

TEST(ShaderEvaluate, VertexShaderWritesDeclaredOutputsFromInputs) {
    Program p = AssembleOrFail(
        "vs_2_0\ndcl_position v0\ndcl_normal v3\ndcl_position o0\ndcl_texcoord2 o5.xy\n"
        "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\nadd o5.xy, v3.zx, c1\n");
    const Vec4 inputs[4] = {{1.0f, 2.0f, 3.0f, 1.0f}, {}, {}, {0.5f, 0.0f, -1.0f, 0.0f}};
    EvalContext context;
    // Values to trace by hand: c2 gives o0.z = 3 * 0.5 + 1 * 0.5 = 2, and v3.zx + c1 gives o5.xy =
    // (-1 + 0, 0.5 + 1) = (-1, 1.5). The z and w of o5, outside the write mask, stay 0.
    const Vec4 constants[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 0.5f}, {0, 0, 0, 1}};
    context.constants = constants;
    context.inputs = inputs;
    EvalResult r = Evaluate(p, context);
    EXPECT_EQ(r.outputs[0], (Vec4{1.0f, 2.0f, 2.0f, 1.0f}));
    EXPECT_EQ(r.outputs[5], (Vec4{-1.0f, 1.5f, 0.0f, 0.0f}));
}

TEST(ShaderEvaluate, ConstantsBeyondTheGivenSpanReadZero) {
    Program p = AssembleOrFail("ps_3_0\ndef c0, 1, 2, 3, 4\nadd oC0, c0, c200\n");
    const Vec4 device[1] = {{9, 9, 9, 9}}; // c0 only, overridden by the def
    EvalContext context;
    context.constants = device;
    EXPECT_EQ(Evaluate(p, context).colors[0], (Vec4{1, 2, 3, 4}));
}

// Programs that did not pass the validator: temporaries start at 0 and
// registers beyond the limits neither crash nor write anywhere.
TEST(ShaderEvaluate, UnvalidatedProgramsAreHarmless) {
    Program p;
    p.stage = Stage::Pixel;
    Instruction add;
    add.op = Opcode::ADD;
    add.dst = {RegFile::ColorOut, 0, 0xF, false};
    add.src[0] = {RegFile::Temp, 7};
    add.src[1] = {RegFile::Const, 60000};
    Instruction wild = add;
    wild.dst = {RegFile::Temp, 999, 0xF, false};
    wild.src[0] = {RegFile::Input, 40000};
    Instruction bad = add;
    bad.op = static_cast<Opcode>(200);
    bad.dst = {RegFile::ColorOut, 77, 0xF, false};
    p.code = {wild, add, bad};
    p.constants.push_back({9999, {1, 1, 1, 1}});
    // oC0 is the sum of r7, which nothing writes, and a constant far outside the empty span, so it
    // must be 0; the write to r999 and the instruction aimed at colour output 77 must not disturb
    // it.
    EvalResult r = Evaluate(p, EvalContext{});
    EXPECT_EQ(r.colors[0], (Vec4{}));
}

TEST(ShaderEvaluate, NormalizeOfZeroLengthIsNotFinite) {
    // nrm multiplies by rsq(0) = +inf, so a zero vector gives NaN, not a silent 0.
    EvalResult r = Evaluate(AssembleOrFail("ps_2_0\ndef c0, 0, 0, 0, 1\nnrm oC0, c0\n"), EvalContext{});
    EXPECT_TRUE(std::isnan(r.colors[0][0]));
    // nrm measures only x, y and z, so w = 1 is scaled by the infinite factor without being part
    // of the length: 1 * inf = inf, against 0 * inf = NaN in x.
    EXPECT_TRUE(std::isinf(r.colors[0][3]));
}

} // namespace

// EXP's own definition: close to the true 2^a across the range where the
// result is a normal float, and defined at the edges (no denormals, +inf
// from 128 on, NaN kept).
TEST(ShaderEvaluate, Exp2IsAccurateAndDefinedAtItsEdges) {
    double worst = 0.0;
    float worstAt = 0.0f;
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> any(-126.0f, 127.99f);
    for (int i = 0; i < 200000; ++i) {
        // The first half steps evenly from -126 to just under 128, the second half draws from a
        // fixed seed. Errors are relative and taken in double, so one bound, about two and a half
        // float epsilons, fits results of every magnitude.
        const float a = i < 100000 ? -126.0f + 254.0f * float(i) / 100000.0f : any(rng);
        const double want = std::exp2(double(a));
        const double error = std::fabs(double(d3d9::shader::Exp2(a)) - want) / want;
        if (error > worst)
            worst = error, worstAt = a;
    }
    EXPECT_LT(worst, 3e-7) << "worst relative error at a = " << worstAt;

    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float a, want;
    } edges[] = {{0.0f, 1.0f},         {1.0f, 2.0f},    {-1.0f, 0.5f},     {10.0f, 1024.0f},
                 {-126.0f, 0x1p-126f}, {-126.5f, 0.0f}, {-1000.0f, 0.0f},  {-inf, 0.0f},
                 {128.0f, inf},        {inf, inf},      {127.0f, 0x1p127f}};
    // These compare exactly: the powers of two here have exact floats, -126 gives the smallest
    // normal float, -126.5 would be denormal and becomes 0, and 128 is past the largest float.
    for (const auto& e : edges)
        EXPECT_EQ(d3d9::shader::Exp2(e.a), e.want) << "2^" << e.a;
    EXPECT_TRUE(std::isnan(d3d9::shader::Exp2(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(d3d9::shader::EvaluateComponent(d3d9::shader::Opcode::EXP, 3.0f, 0.0f, 0.0f), 8.0f);
}
