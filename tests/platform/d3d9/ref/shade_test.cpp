// The REF backend's lane interpreter against the scalar reference
// shader::Evaluate, instruction by instruction: random operands (swizzles,
// negate/abs, write masks, saturate, a destination that is also a source) over
// 64 lanes of random inputs that include the edge values 0, -0, +-1, huge,
// tiny, +-inf and NaN. Results must be equal bit for bit; NaN matches any NaN
// (the payload of a NaN is not part of the contract).
#include "platform/d3d9/ref/pipeline.h"
#include "platform/d3d9/shader/bytecode.h"
#include "platform/d3d9/shader/scalar_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace {

using namespace d3d9;
using namespace d3d9::ref;
using shader::Opcode;
using shader::RegFile;
using shader::SrcMod;
using shader::Vec4;

// RandomSource draws register numbers 0 to 3 for inputs and constants alike, and MakeTrial copies
// v3, so neither count may drop below four without those ranges changing too.
constexpr int kInputs = 4;
constexpr int kConstants = 4;
constexpr float kInf = std::numeric_limits<float>::infinity();

// Comparing bits rather than using == keeps 0 and -0 apart, so a lost sign of zero counts as a
// mismatch. NaNs need the test before it, since two of them can differ in sign or payload and
// still have to match.
bool SameFloat(float a, float b) {
    if (std::isnan(a) && std::isnan(b))
        return true;
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// One draw in four picks from the edge table and the rest are uniform in [-10, 10), so an
// instruction with several operands often meets an edge value beside an ordinary one. -1e-38f is
// below the smallest normal float, which makes it the subnormal case.
float EdgeOrRandom(std::mt19937& rng) {
    static const float kEdges[] = {0.0f,
                                   -0.0f,
                                   1.0f,
                                   -1.0f,
                                   0.5f,
                                   -2.5f,
                                   1e30f,
                                   -1e30f,
                                   1e-30f,
                                   -1e-38f,
                                   kInf,
                                   -kInf,
                                   std::numeric_limits<float>::quiet_NaN(),
                                   3.0f};
    std::uniform_int_distribution<int> pick(0, 3);
    if (pick(rng) == 0) {
        std::uniform_int_distribution<int> edge(0, static_cast<int>(std::size(kEdges)) - 1);
        return kEdges[edge(rng)];
    }
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    return value(rng);
}

// A ps_3_0 program with v0..v<count - 1> declared as texture coordinates and no code.
shader::Program PixelProgram(int count) {
    // Register vN gets usage index N, so no two declarations share a semantic. Callers append
    // their own instructions, and MakeTrial a sampler and a constant as well.
    shader::Program p;
    p.stage = shader::Stage::Pixel;
    p.major = 3;
    for (int i = 0; i < count; ++i) {
        shader::Declaration d;
        d.file = RegFile::Input;
        d.index = static_cast<std::uint16_t>(i);
        d.usage = shader::Usage::TexCoord;
        d.usageIndex = static_cast<std::uint8_t>(i);
        p.declarations.push_back(d);
    }
    return p;
}

// A 4 x 4 texture with 3 levels, texel (x, y) of level L = (x + 0.25, y + 0.5, L, 1 + L).
struct TestTexture {
    // The view is built from this member's address, so both live in one object and the image is
    // declared, and therefore constructed, first.
    Image image;
    SamplerView view;

    TestTexture() {
        ImageDesc desc;
        desc.width = desc.height = 4;
        desc.levels = 3;
        desc.format = D3DFMT_A32B32G32R32F;
        std::string error;
        EXPECT_TRUE(MakeImage(desc, &image, &error)) << error;
        // The level sizes are 4 x 4, 2 x 2 and 1 x 1, the same sizes that Reference derives as 4
        // >> level.
        for (int l = 0; l < 3; ++l) {
            Level& level = image.levels[static_cast<std::size_t>(l)];
            for (int y = 0; y < level.height; ++y)
                for (int x = 0; x < level.width; ++x) {
                    // Each texel spells out its own position and level, so a wrong result tells
                    // which texel was read: (3.25, 1.5, 0, 1) is texel (3, 1) of level 0. The
                    // values are exact in a float, which lets the bit comparison work.
                    const float t[4] = {x + 0.25f, y + 0.5f, float(l), 1.0f + l};
                    std::memcpy(level.Row(y) + 16 * x, t, 16);
                }
        }
        std::array<DWORD, D3D_MAX_SAMPLER_STATES> states{};
        // Reference imitates just these states, clamped addresses and point filtering within and
        // between levels. Changing one here means changing the formulas there.
        states[D3DSAMP_ADDRESSU] = states[D3DSAMP_ADDRESSV] = D3DTADDRESS_CLAMP;
        states[D3DSAMP_MAGFILTER] = states[D3DSAMP_MINFILTER] = states[D3DSAMP_MIPFILTER] = D3DTEXF_POINT;
        view = MakeSamplerView(&image, 3, states);
    }

    // Plain nearest-texel, nearest-level lookup written independently of sample.cpp.
    static Vec4 Reference(const Vec4& coord, int mode, float lod) {
        // Modes other than 1 stay at level 0. That holds because the fixture gives the four lanes
        // of a quad the same coordinates: their differences are zero, the logarithm of that is
        // minus infinity, and a finite bias cannot lift it.
        int level = 0;
        // Rounds to the nearest level with halves going down: lod 1.5 gives ceil(2.0) - 1 = 1,
        // while 1.6 gives ceil(2.1) - 1 = 2. A lod of 3.9 would give 4 and is held at 2, the last
        // level.
        if (mode == 1 && lod > 0.5f)
            level = std::min(2, static_cast<int>(std::ceil(lod + 0.5f)) - 1);
        const int size = 4 >> level;
        // At level 0, c = 0.7 gives floor(2.8) = 2, c = -0.3 gives -2 and is clamped to 0, and c =
        // 1.4 gives 5 and is clamped to 3. The coordinate must be finite, since converting an
        // infinity or NaN to int is undefined.
        auto texel = [&](float c) { return std::clamp(static_cast<int>(std::floor(c * size)), 0, size - 1); };
        const int x = texel(coord[0]), y = texel(coord[1]);
        return {x + 0.25f, y + 0.5f, float(level), 1.0f + level};
    }
};

// The text is the disassembly of the finished program, kept so that a failure can show what ran.
struct Trial {
    shader::Program program;
    std::string text;
};

// Every byte is a usable swizzle, and the four modifier values cover plain, negate, abs and both
// together. The generators have fixed seeds, so adding, removing or reordering a draw here changes
// every program that the tests build after it.
shader::SrcOperand RandomSource(std::mt19937& rng, bool allowTemp) {
    std::uniform_int_distribution<int> file(0, allowTemp ? 2 : 1), index(0, 3), swz(0, 255), mod(0, 3);
    shader::SrcOperand s;
    const int f = file(rng);
    s.file = f == 0 ? RegFile::Input : f == 1 ? RegFile::Const : RegFile::Temp;
    // A temporary is r1 because that is the one MakeTrial fills beforehand. A caller with more
    // temporaries in play has to pick the index again, as RandomProgramsMatchEvaluate does.
    s.index = static_cast<std::uint16_t>(s.file == RegFile::Temp ? 1 : index(rng));
    s.swizzle = static_cast<std::uint8_t>(swz(rng));
    s.mod = static_cast<SrcMod>(mod(rng));
    return s;
}

// mov r1, v3 / <op> r0-or-r1, sources / mov oC0, r0 / mov oC1, r1
Trial MakeTrial(Opcode op, std::mt19937& rng) {
    Trial t;
    t.program = PixelProgram(kInputs);
    shader::Program& p = t.program;
    // Declares s0 for every opcode, though only the texture instructions read it.
    shader::Declaration s;
    s.file = RegFile::Sampler;
    p.declarations.push_back(s);
    // The fixture still puts a random value in device constant c3, so an interpreter that ignored
    // the definition would differ from Evaluate whenever a source reads c3.
    shader::ConstantDef def;
    def.index = 3;
    def.value = {0.75f, -4.0f, 2.0f, 0.0f}; // DEF overrides device constant c3
    p.constants.push_back(def);

    // Without this copy r1 would be zero in every lane, and temporary sources would test nothing
    // but zeros.
    shader::Instruction init;
    init.op = Opcode::MOV;
    init.dst.file = RegFile::Temp;
    init.dst.index = 1;
    init.src[0].file = RegFile::Input;
    init.src[0].index = 3;
    p.code.push_back(init);

    const bool texture = op == Opcode::TEX || op == Opcode::TEXLDL || op == Opcode::TEXLDB;
    std::uniform_int_distribution<int> mask(1, 15), coin(0, 1);
    shader::Instruction inst;
    inst.op = op;
    inst.dst.file = RegFile::Temp;
    inst.dst.index = static_cast<std::uint16_t>(coin(rng)); // r1 is also a possible source
    // CRS has no w result, so its mask must stay within xyz. The draw of 1 to 15 folds into 1 to
    // 7: 6 becomes 7, 7 becomes 1 and 15 becomes 2. Other opcodes take any mask that is not empty.
    inst.dst.mask = static_cast<std::uint8_t>(op == Opcode::CRS ? 1 + mask(rng) % 7 : mask(rng));
    inst.dst.saturate = coin(rng) == 1;
    for (int k = 0; k < shader::SourceCount(op); ++k)
        inst.src[k] = RandomSource(rng, true);
    // Only the file and index of the coordinate operand are replaced, so its random swizzle and
    // modifier still apply. The second operand is reset completely, because a sampler must not
    // inherit a swizzle or modifier from the random draw.
    if (texture) {
        inst.src[0].file = RegFile::Input; // quad-constant, finite coordinates (see the fixture)
        inst.src[0].index = 0;
        inst.src[1] = shader::SrcOperand{};
        inst.src[1].file = RegFile::Sampler;
    }
    p.code.push_back(inst);
    // Both temporaries are written out so that stray writes show too. If the instruction writes
    // r0.x, then r0.yzw must still be 0 and r1 must still equal v3.
    for (int k = 0; k < 2; ++k) {
        shader::Instruction out;
        out.op = Opcode::MOV;
        out.dst.file = RegFile::ColorOut;
        out.dst.index = static_cast<std::uint16_t>(k);
        out.src[0].file = RegFile::Temp;
        out.src[0].index = static_cast<std::uint16_t>(k);
        p.code.push_back(out);
    }
    // Taken last, so that the text includes the two closing moves.
    t.text = shader::Disassemble(p);
    return t;
}

// One instance runs per opcode, so a failure names the instruction at fault.
class InterpreterMatchesEvaluate : public testing::TestWithParam<Opcode> {};

TEST_P(InterpreterMatchesEvaluate, LaneByLane) {
    const Opcode op = GetParam();
    // Seeding from the opcode gives each instance its own repeatable sequence, whichever other
    // instances run before it or are filtered out.
    std::mt19937 rng(1234 + static_cast<unsigned>(op));
    TestTexture texture;
    const SamplerView* samplers[shader::kMaxSamplers] = {&texture.view};
    const bool isTexture = op == Opcode::TEX || op == Opcode::TEXLDL || op == Opcode::TEXLDB;
    std::vector<Float4> constants(kConstants);
    // One machine serves all trials, so each Bind also has to cope with whatever the previous
    // program left behind.
    Machine machine;
    int mismatches = 0;
    // The loop ends after the first trial with a mismatch, and at most three are printed, since
    // one wrong instruction would otherwise fail in many lanes.
    for (int trial = 0; trial < 60 && mismatches == 0; ++trial) {
        const Trial t = MakeTrial(op, rng);
        for (Float4& c : constants)
            for (float& v : c)
                v = EdgeOrRandom(rng);
        const CompiledShader compiled = CompileShader(t.program);
        // The order in all these tests is Bind, fill Input, Run, then read the results. Input and
        // Color give one array per register component, indexed by lane.
        machine.Bind(compiled, constants, samplers, true);
        std::vector<std::array<Vec4, kInputs>> inputs(kLanes);
        std::uniform_real_distribution<float> coord(-0.5f, 1.5f), lod(-1.0f, 4.0f);
        for (int i = 0; i < kLanes; ++i) {
            for (int r = 0; r < kInputs; ++r)
                for (int c = 0; c < 4; ++c)
                    inputs[i][r][c] = EdgeOrRandom(rng);
            // Only v0 is replaced, so the other registers keep their edge values. The base lane of
            // a quad comes first in the loop and is ready when the next three copy it. The lod
            // range of -1 to 4 passes both ends of the levels 0 to 2.
            if (isTexture) {
                if (i % 4 == 0)
                    inputs[i][0] = {coord(rng), coord(rng), coord(rng), lod(rng)};
                else
                    inputs[i][0] = inputs[i - i % 4][0]; // the same coordinates over each quad
            }
            for (int r = 0; r < kInputs; ++r)
                for (int c = 0; c < 4; ++c)
                    machine.Input(r, c)[i] = inputs[i][r][c];
        }
        machine.Run(kLanes);
        std::vector<Vec4> evalConstants(constants.begin(), constants.end());
        for (int i = 0; i < kLanes && mismatches < 3; ++i) {
            // Evaluate handles one lane at a time, so each lane gets a context with its own inputs
            // and the constants shared by the batch. It takes the c3 definition from the program,
            // not from this context.
            shader::EvalContext context;
            context.constants = evalConstants;
            context.inputs = inputs[i];
            // The sampler number is ignored because s0 is the only one bound.
            context.sample = [](int, const Vec4& at, int mode, float lodOrBias) {
                return TestTexture::Reference(at, mode, lodOrBias);
            };
            const shader::EvalResult want = shader::Evaluate(t.program, context);
            for (int k = 0; k < 2; ++k)
                for (int c = 0; c < 4; ++c) {
                    const float got = machine.Color(k, c)[i];
                    if (SameFloat(got, want.colors[k][c]))
                        continue;
                    // This break leaves only the component loop; the condition on the lane loop is
                    // what ends the search.
                    if (++mismatches > 3)
                        break;
                    std::ostringstream inputsText;
                    for (int r = 0; r < kInputs; ++r)
                        inputsText << " v" << r << "=(" << inputs[i][r][0] << ", " << inputs[i][r][1] << ", "
                                   << inputs[i][r][2] << ", " << inputs[i][r][3] << ")";
                    ADD_FAILURE() << "lane " << i << " oC" << k << "."
                                  << "xyzw"[c] << ": got " << got << ", want " << want.colors[k][c] << "\n"
                                  << t.text << "inputs:" << inputsText.str() << "\nc0..c2 = ("
                                  << constants[0][0] << ", ...)";
                }
        }
    }
}

// TEXKILL is absent because it has no destination for MakeTrial to route to an output; it has a
// test of its own below.
INSTANTIATE_TEST_SUITE_P(Opcodes, InterpreterMatchesEvaluate,
                         testing::Values(Opcode::MOV, Opcode::ADD, Opcode::MUL, Opcode::MAD, Opcode::DP2,
                                         Opcode::DP3, Opcode::DP4, Opcode::RCP, Opcode::RSQ, Opcode::EXP,
                                         Opcode::LOG, Opcode::MIN, Opcode::MAX, Opcode::SLT, Opcode::SGE,
                                         Opcode::CMP, Opcode::FRC, Opcode::LRP, Opcode::ABS, Opcode::NRM,
                                         Opcode::POW, Opcode::SIN, Opcode::COS, Opcode::CRS, Opcode::FLR,
                                         Opcode::TEX, Opcode::TEXLDL, Opcode::TEXLDB),
                         [](const testing::TestParamInfo<Opcode>& param) {
                             // GoogleTest requires these names to be unique and made of letters,
                             // digits and underscores, so the mnemonics of the listed opcodes must
                             // be too.
                             return std::string(shader::Mnemonic(param.param));
                         });

// Random straight-line programs: chains through temporaries with partial
// masks and overwrites, where only some results reach the outputs (so the
// machine's removal of dead components is exercised), against Evaluate.
TEST(Interpreter, RandomProgramsMatchEvaluate) {
    // No texture opcodes may be listed here: these programs declare no sampler and Bind is given
    // none.
    const Opcode ops[] = {Opcode::MOV, Opcode::ADD, Opcode::MUL, Opcode::MAD, Opcode::DP3, Opcode::DP4,
                          Opcode::RCP, Opcode::RSQ, Opcode::MIN, Opcode::MAX, Opcode::SLT, Opcode::CMP,
                          Opcode::FRC, Opcode::LRP, Opcode::NRM, Opcode::CRS, Opcode::EXP, Opcode::LOG};
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> pickOp(0, static_cast<int>(std::size(ops)) - 1), length(4, 12),
        reg(0, 3), mask(1, 15), coin(0, 1);
    std::vector<Float4> constants(kConstants);
    Machine machine;
    for (int trial = 0; trial < 200; ++trial) {
        // There is no constant definition and no initial move in these programs. All four device
        // constants are therefore live, and a temporary read before its first write must be 0 on
        // both sides.
        shader::Program p = PixelProgram(kInputs);
        const int n = length(rng);
        for (int k = 0; k < n; ++k) {
            shader::Instruction inst;
            inst.op = ops[pickOp(rng)];
            inst.dst.file = RegFile::Temp;
            inst.dst.index = static_cast<std::uint16_t>(reg(rng));
            inst.dst.mask = static_cast<std::uint8_t>(inst.op == Opcode::CRS ? 1 + mask(rng) % 7 : mask(rng));
            // Two coins must agree, so about a quarter of the instructions saturate. More would
            // squeeze most chained values into 0 to 1 and hide differences.
            inst.dst.saturate = coin(rng) && coin(rng);
            for (int s = 0; s < shader::SourceCount(inst.op); ++s)
                inst.src[s] = RandomSource(rng, true);
            // RandomSource returns r1 for every temporary; picking again among r0 to r3 is what
            // lets results chain from one instruction to the next.
            for (int s = 0; s < shader::SourceCount(inst.op); ++s)
                if (inst.src[s].file == RegFile::Temp)
                    inst.src[s].index = static_cast<std::uint16_t>(reg(rng));
            p.code.push_back(inst);
        }
        for (int k = 0; k < 2; ++k) { // two of the four temporaries reach the outputs
            shader::Instruction out;
            out.op = Opcode::MOV;
            out.dst.file = RegFile::ColorOut;
            out.dst.index = static_cast<std::uint16_t>(k);
            // The output mask is random as well, and the check below still compares all four
            // components, so those left unwritten have to agree with Evaluate too.
            out.dst.mask = static_cast<std::uint8_t>(mask(rng));
            out.src[0].file = RegFile::Temp;
            out.src[0].index = static_cast<std::uint16_t>(reg(rng));
            p.code.push_back(out);
        }
        for (Float4& c : constants)
            for (float& x : c)
                x = EdgeOrRandom(rng);
        const CompiledShader compiled = CompileShader(p);
        machine.Bind(compiled, constants, nullptr, false);
        std::vector<std::array<Vec4, kInputs>> inputs(kLanes);
        for (int i = 0; i < kLanes; ++i)
            for (int r = 0; r < kInputs; ++r)
                for (int c = 0; c < 4; ++c)
                    machine.Input(r, c)[i] = inputs[i][r][c] = EdgeOrRandom(rng);
        machine.Run(kLanes);
        const std::vector<Vec4> evalConstants(constants.begin(), constants.end());
        for (int i = 0; i < kLanes; ++i) {
            shader::EvalContext context;
            context.constants = evalConstants;
            context.inputs = inputs[i];
            const shader::EvalResult want = shader::Evaluate(p, context);
            for (int k = 0; k < 2; ++k)
                for (int c = 0; c < 4; ++c)
                    ASSERT_TRUE(SameFloat(machine.Color(k, c)[i], want.colors[k][c]))
                        << "trial " << trial << " lane " << i << " oC" << k << "."
                        << "xyzw"[c] << ": got " << machine.Color(k, c)[i] << ", want " << want.colors[k][c]
                        << "\n"
                        << shader::Disassemble(p);
        }
    }
}

// Temporaries start at 0 in every run, even when the previous run left values
// in them (the validator refuses such reads, but the fixed-function programs
// are built without it).
// EXP over a sweep of the whole float range (every sign, exponent and many
// mantissas), every integer and its neighbours around the clamps, and the
// special values, against shader::Exp2 bit for bit.
TEST(Interpreter, ExpMatchesTheSharedDefinitionOverTheFloatRange) {
    shader::Program program = PixelProgram(1);
    shader::Instruction exp;
    exp.op = Opcode::EXP;
    // Writing the result straight to the output keeps other instructions out of the comparison.
    // The scalar result goes to all components, and the loop below reads only the first.
    exp.dst.file = RegFile::ColorOut;
    exp.dst.mask = 0xF;
    exp.src[0].file = RegFile::Input;
    program.code.push_back(exp); // exp oC0, v0.x
    const CompiledShader compiled = CompileShader(program);
    Machine machine;
    machine.Bind(compiled, {}, nullptr, false);
    std::vector<float> values;
    // The odd step varies the low mantissa bits and gives 1,047,809 values, about 2,046 for each
    // sign and exponent. The counter needs 64 bits because a 32-bit one would wrap around before
    // reaching the limit and never stop.
    for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 4099)
        values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    // Each integer is joined by its next two floats in both directions, where a wrong floor or a
    // clamp off by one step would show.
    for (int i = -140; i <= 140; ++i)
        for (float d : {-kInf, kInf}) {
            const float f = static_cast<float>(i);
            values.push_back(f);
            values.push_back(std::nextafter(f, d));
            values.push_back(std::nextafter(std::nextafter(f, d), d));
        }
    for (float f : {0.0f, -0.0f, 1e-45f, -1e-45f, 1e-38f, -1e-38f, kInf, -kInf,
                    std::numeric_limits<float>::quiet_NaN()})
        values.push_back(f);
    // The loop below reads whole batches, so the list is filled up to a multiple of kLanes;
    // otherwise the last batch would read past its end. With 64 lanes, the 1,049,504 values leave
    // 32 over and get 32 more.
    while (values.size() % kLanes)
        values.push_back(0.5f);
    int mismatches = 0;
    for (std::size_t base = 0; base < values.size() && mismatches < 5; base += kLanes) {
        for (int i = 0; i < kLanes; ++i)
            machine.Input(0, 0)[i] = values[base + i];
        machine.Run(kLanes);
        for (int i = 0; i < kLanes && mismatches < 5; ++i) {
            const float a = values[base + i], want = shader::Exp2(a), got = machine.Color(0, 0)[i];
            if (!SameFloat(got, want)) {
                ++mismatches;
                // The bits are printed as well because neighbouring floats can look the same in
                // decimal.
                ADD_FAILURE() << "exp2(" << a << " = 0x" << std::hex << std::bit_cast<std::uint32_t>(a)
                              << std::dec << "): got " << got << ", want " << want;
            }
        }
    }
}

TEST(Interpreter, TemporariesStartAtZeroInEveryRun) {
    shader::Program program = PixelProgram(1);
    // Register numbers stay at their default, so every move works on v0, r0 or oC0.
    auto mov = [&](RegFile dstFile, std::uint8_t mask, RegFile srcFile) {
        shader::Instruction i;
        i.op = Opcode::MOV;
        i.dst.file = dstFile;
        i.dst.mask = mask;
        i.src[0].file = srcFile;
        program.code.push_back(i);
    };
    mov(RegFile::Temp, 0x1, RegFile::Input);    // mov r0.x, v0
    mov(RegFile::ColorOut, 0xF, RegFile::Temp); // mov oC0, r0     (r0.yzw read before written)
    mov(RegFile::Temp, 0xF, RegFile::Input);    // mov r0, v0      (leaves r0.yzw set for the next run)
    const CompiledShader compiled = CompileShader(program);
    Machine machine;
    machine.Bind(compiled, {}, nullptr, false);
    // The first run could pass on memory that happens to be zero. The second starts after v0 = (5,
    // 6, 7, 8) has gone through the machine, so a leftover r0.y would show as 6. There is no new
    // Bind in between, which puts the duty to clear on Run.
    for (int run = 0; run < 2; ++run) {
        for (int i = 0; i < kLanes; ++i)
            for (int c = 0; c < 4; ++c)
                machine.Input(0, c)[i] = 5.0f + c;
        machine.Run(kLanes);
        for (int c = 1; c < 4; ++c)
            EXPECT_EQ(machine.Color(0, c)[7], 0.0f) << "run " << run << " component " << c;
        EXPECT_EQ(machine.Color(0, 0)[7], 5.0f);
    }
}

// Vertex shaders: outputs no instruction writes read 0; a partial write leaves the rest 0.
TEST(Interpreter, UnwrittenOutputComponentsAreZero) {
    std::string error;
    // Register o1 is declared whole but only its y is written, which gives one register with both
    // written and unwritten components.
    const auto program = shader::Assemble(
        "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord0 o1\nmov o0, v0\nmov o1.y, v0.x\n", &error);
    ASSERT_TRUE(program) << error;
    const CompiledShader compiled = CompileShader(*program);
    Machine machine;
    machine.Bind(compiled, {}, nullptr, false);
    // With 2 in every input component, a value copied to the wrong place reads 2 and cannot pass
    // for the expected 0.
    for (int i = 0; i < kLanes; ++i)
        for (int c = 0; c < 4; ++c)
            machine.Input(0, c)[i] = 2.0f;
    // Runs fewer lanes than a full batch, so only lanes 0 to 15 may be checked; lane 3 is one of
    // them.
    machine.Run(16);
    EXPECT_EQ(machine.Output(1, 0)[3], 0.0f);
    EXPECT_EQ(machine.Output(1, 1)[3], 2.0f);
    EXPECT_EQ(machine.Output(1, 2)[3], 0.0f);
    EXPECT_EQ(machine.Output(1, 3)[3], 0.0f);
}

// TEXKILL marks a lane when any of the first three components of its source,
// through the swizzle and modifier, is below zero (-0 and NaN are not); the
// lane's outputs are still computed, and the marks start clear in every run.
TEST(Interpreter, TexkillMarksLanesWithANegativeComponent) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> swz(0, 255), mod(0, 3);
    Machine machine;
    for (int trial = 0; trial < 40; ++trial) {
        shader::Program p = PixelProgram(1);
        shader::Instruction kill;
        kill.op = Opcode::TEXKILL;
        kill.src[0].file = RegFile::Input;
        kill.src[0].swizzle = static_cast<std::uint8_t>(swz(rng));
        kill.src[0].mod = static_cast<SrcMod>(mod(rng));
        p.code.push_back(kill);
        // This move comes after the kill, so its result shows that a marked lane still runs the
        // rest of the program.
        shader::Instruction out;
        out.op = Opcode::MOV;
        out.dst.file = RegFile::ColorOut;
        out.src[0].file = RegFile::Input;
        p.code.push_back(out);
        const CompiledShader compiled = CompileShader(p);
        ASSERT_TRUE(compiled.kills);
        machine.Bind(compiled, {}, nullptr, true);
        // Both runs use one Bind but fresh inputs, so a mark left from the first run shows up in a
        // lane that should be clear in the second.
        for (int run = 0; run < 2; ++run) {
            std::vector<Vec4> in(kLanes);
            for (int i = 0; i < kLanes; ++i)
                for (int c = 0; c < 4; ++c)
                    machine.Input(0, c)[i] = in[static_cast<std::size_t>(i)][c] = EdgeOrRandom(rng);
            machine.Run(kLanes);
            for (int i = 0; i < kLanes; ++i) {
                bool want = false;
                for (int c = 0; c < 3; ++c) {
                    // The swizzle is applied before the first three components are taken, so the w
                    // of v0 counts if the swizzle moves it into x, y or z.
                    float a = in[static_cast<std::size_t>(i)][kill.src[0].Component(c)];
                    // Abs has to come before negate: with both, 3 and -3 each become -3 and mark
                    // the lane, while 0 becomes -0, which is not below zero.
                    if (kill.src[0].mod == SrcMod::Abs || kill.src[0].mod == SrcMod::NegateAbs)
                        a = std::fabs(a);
                    if (kill.src[0].mod == SrcMod::Negate || kill.src[0].mod == SrcMod::NegateAbs)
                        a = -a;
                    want = want || a < 0.0f;
                }
                ASSERT_EQ(machine.Killed()[i] != 0.0f, want)
                    << "trial " << trial << " run " << run << " lane " << i << "\n"
                    << shader::DisassembleInstruction(kill);
                // Checked in marked and unmarked lanes alike, and with SameFloat because the input
                // may be NaN, which never equals itself.
                ASSERT_TRUE(SameFloat(machine.Color(0, 1)[i], in[static_cast<std::size_t>(i)][1]));
            }
        }
    }
}

} // namespace
