// The limits of each shader version, as the validator holds every program to
// them: for each limit a program just under it (accepted) and one just over it
// (refused at the line that goes over, with a message naming the limit and
// the count).
#include "platform/d3d9/shader/bytecode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace d3d9::shader;

// The line must bring its own newline, or the copies run together into one line.
std::string Repeat(const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += line;
    return out;
}

// The message is compared whole, line number included, so adding or removing a line in one of the
// builders below shifts the number expected by every case built with it.
struct LimitCase {
    const char* name;
    std::string under;   // accepted
    std::string over;    // refused
    std::string message; // the refusal, "line N: ..."
};

// Pixel shader bodies: `n` arithmetic slots writing oC0, `n` texture reads.
std::string PsArithmetic(const char* version, int n) {
    return std::string(version) + "\ndef c0, 1, 1, 1, 1\n" + Repeat("mov oC0, c0\n", n);
}
std::string PsTexture(const char* version, int n) {
    return std::string(version) + "\ndcl_texcoord0 v0.xy\ndcl_2d s0\n" + Repeat("texld r0, v0, s0\n", n) +
           "mov oC0, r0\n";
}
std::string Vs(const char* version, const std::string& body) {
    return std::string(version) + "\ndcl_position v0\ndcl_position o0\n" + body + "mov o0, v0\n";
}
std::string Ps(const char* version, const std::string& declarations, const std::string& code) {
    // Adds nothing after the code, so callers write oC0 themselves and end each part with a
    // newline.
    return std::string(version) + "\n" + declarations + code;
}
std::string Temp(const char* version, int index) {
    std::string r = "r" + std::to_string(index);
    return Ps(version, "def c0, 1, 1, 1, 1\n", "mov " + r + ", c0\nmov oC0, " + r + "\n");
}
std::string Constant(const char* version, int index) {
    return Ps(version, "", "mov oC0, c" + std::to_string(index) + "\n");
}
std::string VsSampler(const char* version, int index) {
    std::string s = "s" + std::to_string(index);
    return Vs(version, "dcl_2d " + s + "\ntexldl o1, v0, " + s + "\n")
        .insert(std::string(version).size() + 1, "dcl_texcoord0 o1\n");
}
std::string PsSampler(int index) {
    std::string s = "s" + std::to_string(index);
    return Ps("ps_2_0", "dcl_texcoord0 v0.xy\ndcl_2d " + s + "\n", "texld r0, v0, " + s + "\nmov oC0, r0\n");
}
std::string PsInput(const char* version, const std::string& declaration, const std::string& reg) {
    return Ps(version, declaration + "\n", "mov oC0, " + reg + "\n");
}
std::string VsOutput(int texcoord) {
    return Vs("vs_2_0", "mov o1, v0\n").insert(7, "dcl_texcoord" + std::to_string(texcoord) + " o1\n");
}
std::string PsSwizzle(const char* version, const std::string& source) {
    return Ps(version, "dcl_texcoord0 v0\n", "mov oC0, " + source + "\n");
}
std::string PsCoordinates(const char* version, const std::string& coordinates) {
    return Ps(version, "dcl_texcoord0 v0\ndcl_2d s0\n", "texld r0, " + coordinates + ", s0\nmov oC0, r0\n");
}

std::vector<LimitCase> Cases() {
    return {
        // Instruction slots by kind; the line is the first instruction beyond the limit.
        {"ps_2_0_arithmetic", PsArithmetic("ps_2_0", 64), PsArithmetic("ps_2_0", 65),
         "line 67: ps_2_0 allows 64 arithmetic instruction slots; the shader needs 65"},
        {"ps_2_0_texture", PsTexture("ps_2_0", 32), PsTexture("ps_2_0", 33),
         "line 36: ps_2_0 allows 32 texture instruction slots; the shader needs 33"},
        {"ps_2_0_pow_takes_three_slots",
         Ps("ps_2_0", "def c0, 1, 1, 1, 1\n", Repeat("pow r0, c0.x, c0.y\n", 21) + "mov oC0, r0\n"),
         Ps("ps_2_0", "def c0, 1, 1, 1, 1\n",
            Repeat("pow r0, c0.x, c0.y\n", 21) + "mov r0, c0\nmov oC0, r0\n"),
         "line 25: ps_2_0 allows 64 arithmetic instruction slots; the shader needs 65"},
        {"ps_3_0_slots", PsArithmetic("ps_3_0", 512), PsArithmetic("ps_3_0", 513),
         "line 515: ps_3_0 allows 512 instruction slots; the shader needs 513"},
        {"vs_2_0_slots", Vs("vs_2_0", Repeat("mov r0, v0\n", 255)), Vs("vs_2_0", Repeat("mov r0, v0\n", 256)),
         "line 260: vs_2_0 allows 256 instruction slots; the shader needs 257"},
        {"vs_3_0_slots", Vs("vs_3_0", Repeat("mov r0, v0\n", 511)), Vs("vs_3_0", Repeat("mov r0, v0\n", 512)),
         "line 516: vs_3_0 allows 512 instruction slots; the shader needs 513"},
        // Temporaries.
        {"ps_2_0_temps", Temp("ps_2_0", 11), Temp("ps_2_0", 12),
         "line 3: ps_2_0 has 12 temporary registers (r0-r11); the shader needs 13 (r12)"},
        {"vs_2_0_temps", Vs("vs_2_0", "mov r11, v0\n"), Vs("vs_2_0", "mov r12, v0\n"),
         "line 4: vs_2_0 has 12 temporary registers (r0-r11); the shader needs 13 (r12)"},
        {"ps_3_0_temps", Temp("ps_3_0", 31), Temp("ps_3_0", 32),
         "line 3: r32: index beyond the limit (32 temporaries)"},
        // Constant registers.
        {"ps_2_0_constants", Constant("ps_2_0", 31), Constant("ps_2_0", 32),
         "line 2: ps_2_0 has 32 constant registers (c0-c31); the shader needs 33 (c32)"},
        {"ps_2_0_defined_constant", Ps("ps_2_0", "def c31, 1, 1, 1, 1\n", "mov oC0, c31\n"),
         Ps("ps_2_0", "def c32, 1, 1, 1, 1\n", "mov oC0, c32\n"),
         "line 2: ps_2_0 has 32 constant registers (c0-c31); the shader needs 33 (c32)"},
        {"ps_3_0_constants", Constant("ps_3_0", 223), Constant("ps_3_0", 224),
         "line 2: ps_3_0 has 224 constant registers (c0-c223); the shader needs 225 (c224)"},
        {"vs_2_0_constants", Vs("vs_2_0", "mov r0, c255\n"), Vs("vs_2_0", "mov r0, c256\n"),
         "line 4: c256: index beyond the limit (256 constants)"},
        // Samplers.
        {"vs_3_0_samplers", VsSampler("vs_3_0", 3), VsSampler("vs_3_0", 4),
         "line 5: vs_3_0 has 4 samplers (s0-s3); the shader declares s4"},
        {"vs_2_0_has_no_samplers", VsSampler("vs_3_0", 0), VsSampler("vs_2_0", 0),
         "line 5: vs_2_0 has no samplers; the shader declares s0"},
        {"ps_2_0_samplers", PsSampler(15), PsSampler(16),
         "line 3: s16: index beyond the limit (16 samplers)"},
        // Interpolated inputs and outputs.
        {"ps_2_0_texcoords", PsInput("ps_2_0", "dcl_texcoord7 v0", "v0"),
         PsInput("ps_2_0", "dcl_texcoord8 v0", "v0"),
         "line 2: ps_2_0 has 8 texture coordinate inputs (texcoord0-7); the shader declares texcoord8"},
        {"ps_2_0_colours", PsInput("ps_2_0", "dcl_color1 v0", "v0"), PsInput("ps_2_0", "dcl_color2 v0", "v0"),
         "line 2: ps_2_0 has 2 colour inputs (color0-1); the shader declares color2"},
        {"ps_3_0_input_registers", PsInput("ps_3_0", "dcl_texcoord0 v9", "v9"),
         PsInput("ps_3_0", "dcl_texcoord0 v10", "v10"),
         "line 2: ps_3_0 has 10 input registers; the shader uses v10"},
        {"vs_2_0_texcoord_outputs", VsOutput(7), VsOutput(8),
         "line 2: vs_2_0 has 8 texture coordinate outputs (texcoord0-7); the shader declares texcoord8"},
        // ps_2_0's swizzles, judged on the components read.
        {"ps_2_0_swizzle", PsSwizzle("ps_2_0", "v0.yzxw"), PsSwizzle("ps_2_0", "v0.yxzw"),
         "line 3: ps_2_0 takes only the swizzles .xyzw, .x, .y, .z, .w, .yzxw, .zxyw and .wzyx; mov reads "
         "v0.yxzw"},
        {"ps_3_0_takes_any_swizzle", PsSwizzle("ps_3_0", "v0.yxzw"), PsSwizzle("ps_2_0", "v0.xxyy"),
         "line 3: ps_2_0 takes only the swizzles .xyzw, .x, .y, .z, .w, .yzxw, .zxyw and .wzyx; mov reads "
         "v0.xxyy"},
        {"ps_2_0_texture_coordinates", PsCoordinates("ps_2_0", "v0.xyww"), PsCoordinates("ps_2_0", "v0.yx"),
         "line 4: ps_2_0 takes texture coordinates unswizzled; texld reads v0.yx"},
        // Explicit-level reads.
        {"texldl_needs_3_0",
         Ps("ps_3_0", "dcl_texcoord0 v0\ndcl_2d s0\n", "texldl r0, v0, s0\nmov oC0, r0\n"),
         Ps("ps_2_0", "dcl_texcoord0 v0\ndcl_2d s0\n", "texldl r0, v0, s0\nmov oC0, r0\n"),
         "line 4: texldl needs vs_3_0 or ps_3_0; ps_2_0 has no explicit-level texture read"},
    };
}

// The table tests register under the prefix Table/, which keeps them apart from the plain TEST of
// the same suite name at the end.
class ShaderVersionLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(ShaderVersionLimit, JustUnderIsAcceptedJustOverIsRefusedWhereItGoesOver) {
    const LimitCase& c = GetParam();
    std::string error;
    EXPECT_TRUE(Assemble(c.under, &error)) << error << "\n" << c.under;
    // Cleared so that the comparison below can only see text from the refused program.
    error.clear();
    EXPECT_FALSE(Assemble(c.over, &error)) << c.over;
    // Exact equality checks the line, the limit and the count together; a refusal for some other
    // reason fails here.
    EXPECT_EQ(error, c.message);
}

// The name of each case becomes the test's suffix in place of an index. GoogleTest wants these
// suffixes unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ShaderVersionLimit, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<LimitCase>& p) {
                             return std::string(p.param.name);
                         });

// The token stream, not only the text form: a compiled ps_2_0 program that
// the text form never saw is held to the same limits.
TEST(ShaderVersionLimit, TheDecoderNamesTheTokenOfTheFirstInstructionOverTheLimit) {
    std::string error;
    // Assembled as ps_3_0, whose limit of 512 slots lets 65 movs through; the text form would
    // refuse them as ps_2_0.
    std::optional<Program> p = Assemble(PsArithmetic("ps_3_0", 65), &error);
    ASSERT_TRUE(p) << error;
    // Relabelling the finished program gives a ps_2_0 token stream that is over the limit. This
    // has to come before Encode, so that the stream carries the new version.
    p->minor = 0;
    p->major = 2;
    std::vector<DWORD> tokens = Encode(*p);
    // The decoder has no source lines, so its message gives a token position instead. Positions
    // count from 0: the version is token 0, the def takes 1 to 6 and the first mov starts at 7.
    EXPECT_FALSE(Decode(tokens, &error));
    // version, def (6 tokens), 64 movs of 3 tokens: the 65th starts at 1 + 6 + 64 * 3.
    EXPECT_EQ(error, "token 199: ps_2_0 allows 64 arithmetic instruction slots; the shader needs 65");
}

} // namespace
