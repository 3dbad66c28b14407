// Instruction cases with hand-computed results (see instruction_cases.h).
#include "instruction_cases.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace shader_test {

namespace {

// Supplies small shader programs with their expected results, and the helpers needed to run and
// judge them. A case's body is register-neutral: the program builders put in the output register
// and add the version line and declarations for a pixel or vertex shader. Expected values are
// worked out from the constant table and the texel formula here, so a change to either means
// recomputing the cases that use it. A CPU sampler models the test texture, and the comparison
// functions set the tolerance for results.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Replaces each occurrence, matching case. The search resumes after the inserted text, so a
// replacement that contains the pattern is not expanded again. The pattern must not be empty: an
// empty one matches at every position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

Vec4 All(float v) {
    return {v, v, v, v};
}

} // namespace

const std::vector<Vec4>& CaseConstants() {
    static const std::vector<Vec4> constants = {
        {1.5f, -2.0f, 0.25f, 4.0f},      // c0
        {-0.5f, 3.0f, 2.0f, -1.0f},      // c1
        {2.0f, 0.5f, -4.0f, 8.0f},       // c2
        {0.0f, -0.0f, 1.0f, -3.0f},      // c3: both zeros
        {2.75f, -1.25f, 0.5f, -3.0f},    // c4: fractions
        {0.0f, 1.0f, 0.5f, 0.25f},       // c5: interpolation weights
        {3.0f, 0.0f, 4.0f, 10.0f},       // c6: length 5
        {0.5f, -2.0f, 3.0f, 0.25f},      // c7: angles
        {0.375f, 0.625f, 0.0f, 0.0f},    // c8: texel (1, 2) of level 0
        {0.375f, 0.625f, 0.0f, 1.0f},    // c9: same, level 1
        {-0.625f, -0.375f, 0.0f, -2.0f}, // c10: -c10.yxzw is c8 with level 2
    };
    return constants;
}

// Bodies may use temporaries but must leave the final value in RES. Masked cases first load r0
// with c2, so components outside the mask show up as c2's values: dp3_masked expects 2 and -4 in x
// and z around the dot product 6.3125. A short swizzle repeats its last letter, so c0.wx reads w,
// x, x, x.
const std::vector<InstructionCase>& InstructionCases() {
    // Some expectations pin down less obvious rules. nrm divides all four components by the length
    // of xyz: c6 has length 5, so its w of 10 becomes 2. lrp weights the second operand by the
    // first: z is 0.5 * 0.25 + 0.5 * 2 = 1.125. frc subtracts the floor, so -1.25 gives 0.75. cmp
    // treats -0 as non-negative, and rcp of -0 is expected to be positive infinity. Entries that
    // omit the last two fields get false for both.
    static const std::vector<InstructionCase> cases = {
        // Moves, swizzles and source modifiers
        {"mov", "", "mov RES, c0", {1.5f, -2.0f, 0.25f, 4.0f}},
        {"mov_swizzle", "", "mov RES, c0.wzyx", {4.0f, 0.25f, -2.0f, 1.5f}},
        {"mov_replicate", "", "mov RES, c0.y", All(-2.0f)},
        {"mov_swizzle_repeats_last", "", "mov RES, c0.wx", {4.0f, 1.5f, 1.5f, 1.5f}},
        {"mov_negate", "", "mov RES, -c1", {0.5f, -3.0f, -2.0f, 1.0f}},
        {"mov_abs", "", "mov RES, |c1|", {0.5f, 3.0f, 2.0f, 1.0f}},
        {"mov_negate_abs_after_swizzle", "", "mov RES, -|c1.wzyx|", {-1.0f, -2.0f, -3.0f, -0.5f}},
        {"mov_write_mask", "", "mov r0, c0\nmov r0.yw, c1\nmov RES, r0", {1.5f, 3.0f, 0.25f, -1.0f}},
        {"mov_mask_with_swizzle",
         "",
         "mov r0, c2\nmov r0.xz, c0.wzyx\nmov RES, r0",
         {4.0f, 0.5f, -2.0f, 8.0f}},
        // Arithmetic
        {"add", "", "add RES, c0, c1", {1.0f, 1.0f, 2.25f, 3.0f}},
        {"mul", "", "mul RES, c0, c2", {3.0f, -1.0f, -1.0f, 32.0f}},
        {"mad", "", "mad RES, c0, c1, c2", {1.25f, -5.5f, -3.5f, 4.0f}},
        {"mad_modifiers", "", "mad RES, -c0.yxwz, |c1|, c2.x", {3.0f, -2.5f, -6.0f, 1.75f}},
        {"chain_of_temps",
         "",
         "mul r0, c0, c0\nadd r1, r0, -c0\nmad RES, r1, c5, r0.x",
         {2.25f, 8.25f, 2.15625f, 5.25f}},
        {"dp2", "", "dp2 RES, c0, c1", All(-6.75f)},
        {"dp3", "", "dp3 RES, c0, c1", All(-6.25f)},
        {"dp4", "", "dp4 RES, c0, c1", All(-10.25f)},
        {"dp3_masked", "", "mov r0, c2\ndp3 r0.yw, c0, c0\nmov RES, r0", {2.0f, 6.3125f, -4.0f, 6.3125f}},
        {"min", "", "min RES, c0, c1", {-0.5f, -2.0f, 0.25f, -1.0f}},
        {"max", "", "max RES, c0, c1", {1.5f, 3.0f, 2.0f, 4.0f}},
        {"slt", "", "slt RES, c0, c1", {0.0f, 1.0f, 1.0f, 0.0f}},
        {"slt_equal", "", "slt RES, c0, c0", All(0.0f)},
        {"sge", "", "sge RES, c0, c1", {1.0f, 0.0f, 0.0f, 1.0f}},
        {"sge_equal", "", "sge RES, c0, c0", All(1.0f)},
        {"cmp", "", "cmp RES, c1, c0, c2", {2.0f, -2.0f, 0.25f, 8.0f}},
        {"cmp_zeros_count_as_non_negative", "", "cmp RES, c3, c0, c2", {1.5f, -2.0f, 0.25f, 8.0f}},
        {"frc", "", "frc RES, c4", {0.75f, 0.75f, 0.5f, 0.0f}},
        {"flr", "", "flr RES, c4", {2.0f, -2.0f, 0.0f, -3.0f}},
        {"lrp", "", "lrp RES, c5, c0, c1", {-0.5f, -2.0f, 1.125f, 0.25f}},
        {"abs", "", "abs RES, c1", {0.5f, 3.0f, 2.0f, 1.0f}},
        {"nrm", "", "nrm RES, c6", {0.6f, 0.0f, 0.8f, 2.0f}},
        {"nrm_masked", "", "mov r0, c2\nnrm r0.xyz, c6\nmov RES, r0", {0.6f, 0.0f, 0.8f, 8.0f}},
        {"crs", "", "mov r0, c2\ncrs r0.xyz, c0, c1\nmov RES, r0", {-4.75f, -3.125f, 3.5f, 8.0f}},
        {"crs_one_component", "", "mov r0, c2\ncrs r0.y, c0, c1\nmov RES, r0", {2.0f, -3.125f, -4.0f, 8.0f}},
        // Scalar instructions: the first selected component, replicated
        {"rcp", "", "rcp RES, c2.y", All(2.0f)},
        {"rcp_negative", "", "rcp RES, c2.z", All(-0.25f)},
        {"rcp_first_swizzled_component", "", "rcp RES, c2.yxzw", All(2.0f)},
        {"rcp_modifier", "", "rcp RES, -|c2.z|", All(-0.25f)},
        {"rcp_zero", "", "rcp RES, c3.x", All(kInf)},
        {"rcp_negative_zero", "", "rcp RES, c3.y", All(kInf)},
        {"rcp_sat_of_zero", "", "rcp_sat RES, c3.x", All(1.0f)},
        {"rsq", "", "rsq RES, c0.w", All(0.5f)},
        {"rsq_negative_uses_abs", "", "rsq RES, c2.z", All(0.5f)},
        {"rsq_zero", "", "rsq RES, c3.x", All(kInf)},
        {"exp", "", "exp RES, c1.z", All(4.0f)},
        {"exp_negative", "", "exp RES, c1.w", All(0.5f)},
        {"exp_fraction", "", "exp RES, c0.z", All(1.18920712f)},
        {"log", "", "log RES, c2.w", All(3.0f)},
        {"log_negative_uses_abs", "", "log RES, c2.z", All(2.0f)},
        {"log_fraction", "", "log RES, c7.w", All(-2.0f)},
        {"log_zero", "", "log RES, c3.x", All(-kInf)},
        {"log_sat", "", "log_sat RES, c2.w", All(1.0f)},
        {"pow", "", "pow RES, c2.x, c1.y", All(8.0f)},
        {"pow_fraction", "", "pow RES, c2.x, c2.y", All(1.41421356f)},
        {"pow_negative_base_uses_abs", "", "pow RES, c2.z, c1.x", All(0.5f)},
        {"pow_negative_exponent", "", "pow RES, c0.w, c1.x", All(0.5f)},
        {"pow_zero_exponent", "", "pow RES, c2.z, c3.x", All(1.0f)},
        {"pow_zero_to_zero", "", "pow RES, c3.x, c3.x", All(1.0f)},
        {"pow_zero_base", "", "pow RES, c3.x, c1.z", All(0.0f)},
        {"pow_zero_base_negative_exponent", "", "pow RES, c3.x, c1.w", All(kInf)},
        {"sin", "", "sin RES, c7.x", All(0.479425539f)},
        {"sin_of_3", "", "sin RES, c7.z", All(0.141120008f)},
        {"cos", "", "cos RES, c7.y", All(-0.416146837f)},
        {"cos_small", "", "cos RES, c7.w", All(0.968912422f)},
        {"scalar_into_mask", "", "mov r0, c2\nexp r0.xz, c1.z\nmov RES, r0", {4.0f, 0.5f, 4.0f, 8.0f}},
        // Saturate, after the operation
        {"add_sat", "", "add_sat RES, c0, c1", All(1.0f)},
        {"mov_sat", "", "mov_sat RES, c0", {1.0f, 0.0f, 0.25f, 1.0f}},
        {"mad_sat_masked",
         "",
         "mov r0, c2\nmad_sat r0.xw, c1, c5, c3\nmov RES, r0",
         {0.0f, 0.5f, -4.0f, 0.0f}},
        {"dp3_sat", "", "dp3_sat RES, c5, c0", All(0.0f)},
        // Constants defined in the program take precedence over the device's
        {"def_overrides_device_constant",
         "def c0, 10, 20, 30, 40",
         "add RES, c0, c1",
         {9.5f, 23.0f, 32.0f, 39.0f}},
        {"def_special_values", "def c11, -0, 1e+20, -inf, 0.1", "mov RES, c11", {-0.0f, 1e20f, -kInf, 0.1f}},
        {"nop", "", "nop\nmov RES, c5", {0.0f, 1.0f, 0.5f, 0.25f}},
        // Texture sampling (s0 is the test texture)
        {"texld", "", "texld RES, c8, s0", {1.25f, 2.5f, 0.0f, 1.0f}, true, true},
        {"texld_modified_coordinates", "", "texld RES, -c10.yxzw, s0", {1.25f, 2.5f, 0.0f, 1.0f}, true, true},
        {"texld_computed_coordinates",
         "",
         "mul r0, c8, c5.y\ntexld RES, r0, s0",
         {1.25f, 2.5f, 0.0f, 1.0f},
         true,
         true},
        {"texldb_zero_derivatives", "", "texldb RES, c9, s0", {1.25f, 2.5f, 0.0f, 1.0f}, true, true},
        {"texldl", "", "texldl RES, c9, s0", {0.25f, 1.5f, 1.0f, 2.0f}, true},
        {"texldl_modified_lod", "", "texldl RES, -c10.yxzw, s0", {0.25f, 0.5f, 2.0f, 3.0f}, true},
        {"texldl_reads_xy_and_w_only",
         "",
         "mov r0.xy, c8\nmov r0.w, c5.y\ntexldl RES, r0, s0",
         {0.25f, 1.5f, 1.0f, 2.0f},
         true},
        {"texld_sat", "", "texld_sat r0, c8, s0\nmov RES, r0", {1.0f, 1.0f, 0.0f, 1.0f}, true, true},
    };
    return cases;
}

// Returns copies in table order. The texldl cases stay in because they set texture but not
// pixelOnly.
std::vector<InstructionCase> VertexCases() {
    std::vector<InstructionCase> cases;
    for (const InstructionCase& c : InstructionCases()) {
        if (!c.pixelOnly)
            cases.push_back(c);
    }
    return cases;
}

// The version line comes first and declarations precede the instructions. The case named mov
// becomes "ps_3_0", then "mov oC0, c0".
std::string PixelProgramText(const InstructionCase& c) {
    std::string text = "ps_3_0\n";
    if (c.texture)
        text += "dcl_2d s0\n";
    if (!c.decls.empty())
        text += c.decls + "\n";
    return text + Replace(c.body, "RES", "oC0") + "\n";
}

// The position is copied before the body runs, and the body's RES goes to o1, so the result does
// not disturb where the vertex lands. Pass only cases without pixelOnly, as VertexCases does.
std::string VertexProgramText(const InstructionCase& c) {
    std::string text = "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord0 o1\n";
    if (c.texture)
        text += "dcl_2d s0\n";
    if (!c.decls.empty())
        text += c.decls + "\n";
    return text + "mov o0, v0\n" + Replace(c.body, "RES", "o1") + "\n";
}

// Each channel carries part of the address, so a wrong texel or level shows in the result: texel
// (0, 1) of level 1 is (0.25, 1.5, 1, 2).
Vec4 TestTexel(int level, int x, int y) {
    return {float(x) + 0.25f, float(y) + 0.5f, float(level), 1.0f + float(level)};
}

Vec4 SampleTestTexture(int /*sampler*/, const Vec4& coord, int mode, float lodOrBias) {
    // lround takes halves away from zero, so a lod of 0.5 selects level 1. The clamp keeps the
    // level in 0..2, and for other modes lodOrBias is ignored.
    int level = mode == 1 ? std::clamp(int(std::lround(lodOrBias)), 0, kTextureLevels - 1) : 0;
    int size = kTextureSize >> level;
    // Levels are 4, 2 and 1 texels wide. A coordinate of 1.0 at level 0 scales to 4 and is clamped
    // to texel 3, while negative ones end at 0. Coordinates must be finite, since the result is
    // converted to int.
    auto texel = [size](float t) { return std::clamp(int(std::floor(t * float(size))), 0, size - 1); };
    return TestTexel(level, texel(coord[0]), texel(coord[1]));
}

bool Close(float got, float want) {
    // NaN and infinity are handled before the subtraction, because infinity minus infinity is NaN
    // and would fail even for equal values.
    if (std::isnan(want))
        return std::isnan(got);
    if (std::isinf(want))
        return got == want;
    float diff = std::fabs(got - want);
    // The absolute bound serves values near zero, and the relative one takes over once |want|
    // exceeds 0.1. A NaN result for a finite expectation fails both comparisons. Zeros of either
    // sign match each other.
    return diff <= 1e-6f || diff <= 1e-5f * std::fabs(want);
}

bool Close(const Vec4& got, const Vec4& want) {
    for (int i = 0; i < 4; ++i) {
        if (!Close(got[i], want[i]))
            return false;
    }
    return true;
}

std::string ToString(const Vec4& v) {
    char buffer[128];
    // Nine significant digits are enough to tell any two floats apart, so a mismatch is visible in
    // the message.
    std::snprintf(buffer, sizeof buffer, "(%.9g, %.9g, %.9g, %.9g)", v[0], v[1], v[2], v[3]);
    return buffer;
}

std::string ShaderFixturePath(const std::string& name) {
    const char* root = std::getenv("BF_SOURCE_DIR");
    // An empty BF_SOURCE_DIR counts as unset and falls back to the compiled-in directory.
    std::string dir = root && *root ? std::string(root) + "/tests/fixtures/shader" : BF_SHADER_FIXTURE_DIR;
    return dir + "/" + name;
}

std::optional<std::string> ReadTextFile(const std::string& path) {
    // Binary mode keeps line endings as stored, so golden comparisons are byte for byte.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file yields an empty string, not nullopt, which is kept for files that cannot be
    // opened.
    return text.str();
}

} // namespace shader_test
