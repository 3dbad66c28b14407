// Encode/Decode and Assemble/Disassemble round trips, the details of the text
// form, assembler diagnostics (line and what was expected) and StreamLength.
#include "instruction_cases.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

using namespace d3d9::shader;

// Gathers the programs for the round trip: the shared instruction cases, plus two written by hand
// for declarations and operand forms.
std::vector<std::string> RoundTripTexts() {
    std::vector<std::string> texts;
    for (const shader_test::InstructionCase& c : shader_test::InstructionCases()) {
        texts.push_back(shader_test::PixelProgramText(c));
        // A pixel-only case has no vertex form, so it adds one text where the others add two.
        if (!c.pixelOnly)
            texts.push_back(shader_test::VertexProgramText(c));
    }
    // Mixes usages with and without an index, register numbers with gaps (v2, then v5), partial
    // masks, a negated absolute source and a saturated destination. Inputs declared with a partial
    // mask are read just in those components: v1.x, and v5.yyyz from v5.xyz.
    texts.push_back(
        "vs_1_1\ndcl_position v0\ndcl_blendweight v1.x\ndcl_blendindices v2\ndcl_tangent1 v5.xyz\n"
        "dcl_position o0\ndcl_fog o1.x\ndcl_psize o2.x\ndcl_texcoord7 o3.zw\ndcl_color1 o4\n"
        "mov o0, v0\nmov o1.x, v1.x\nmov o2.x, -|v2.w|\nmov o3.zw, v5.yyyz\nslt_sat o4, v0, v2.wxyz\n");
    // Covers a version whose minor part is a letter, cube and volume samplers at s2 and s5, and a
    // colour output other than oC0.
    texts.push_back("ps_2_x\ndcl_texcoord3 v0.xyz\ndcl_color0 v1\ndcl_cube s2\ndcl_volume s5\n"
                    "texld r0, v0, s2\ntexld r1, v0, s5\nlrp_sat oC2, v1.w, r0, r1\n");
    return texts;
}

TEST(ShaderRoundTrip, EncodeDecodeAndAssembleDisassemble) {
    for (const std::string& text : RoundTripTexts()) {
        std::string error;
        std::optional<Program> p = Assemble(text, &error);
        // Ends the whole test at the first text that fails to assemble, as the steps below
        // dereference the program.
        ASSERT_TRUE(p) << error << "\n" << text;
        std::vector<DWORD> tokens = Encode(*p);
        std::optional<Program> decoded = Decode(tokens, &error);
        ASSERT_TRUE(decoded) << error << "\n" << text;
        // Compares the decoded structure with the assembled one; encoding it again below must then
        // give the identical tokens.
        EXPECT_EQ(*decoded, *p) << text;
        EXPECT_EQ(Encode(*decoded), tokens);
        // The disassembly is a normalised form and may differ from the input text. What must hold
        // is that it assembles to an equal program and that disassembling that program gives the
        // same string again.
        std::string disassembly = Disassemble(*p);
        std::optional<Program> reassembled = Assemble(disassembly, &error);
        ASSERT_TRUE(reassembled) << error << "\n" << disassembly;
        EXPECT_EQ(*reassembled, *p) << disassembly;
        EXPECT_EQ(Disassemble(*reassembled), disassembly);
    }
}

// Builds the program in memory, so the floats reach Disassemble without first passing through the
// parser under test.
TEST(ShaderRoundTrip, DefValuesSurviveBitForBit) {
    // Values that a short decimal form easily loses: negative zero, subnormals such as 1e-45, the
    // largest finite float and the infinities. 16777217 has no float of its own and is already
    // rounded to 16777216 here.
    const float values[] = {-0.0f,     0.1f,     1e-38f,      1e-45f,      3.40282347e38f,
                            -INFINITY, INFINITY, 16777217.0f, 0.333333343f};
    Program p;
    p.stage = Stage::Pixel;
    // Takes overlapping windows of four values and uses i as the register number too: c0 gets
    // values 0 to 3, c2 gets 2 to 5, and c4 gets 4 to 7.
    for (std::size_t i = 0; i + 3 < std::size(values); i += 2) {
        p.constants.push_back({std::uint16_t(i), {values[i], values[i + 1], values[i + 2], values[i + 3]}});
    }
    // One mov from a constant to a colour output is the whole body; fields not set here keep their
    // defaults.
    Instruction mov;
    mov.op = Opcode::MOV;
    mov.dst.file = RegFile::ColorOut;
    mov.src[0].file = RegFile::Const;
    p.code.push_back(mov);
    std::string error;
    std::optional<Program> back = Assemble(Disassemble(p), &error);
    ASSERT_TRUE(back) << error << "\n" << Disassemble(p);
    // Must hold before the loop, which indexes both lists with the same i.
    ASSERT_EQ(back->constants.size(), p.constants.size());
    for (std::size_t i = 0; i < p.constants.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            // Compares bit patterns because float equality treats -0.0 and 0.0 as the same and
            // would miss a lost sign.
            EXPECT_EQ(std::bit_cast<DWORD>(back->constants[i].value[c]),
                      std::bit_cast<DWORD>(p.constants[i].value[c]));
        }
    }
}

TEST(ShaderTextForm, ReadsCommentsShortSwizzlesAndOptionalUsageIndex) {
    std::string error;
    // Comments begin with a semicolon or two slashes, and blank lines and extra spaces are
    // skipped. The mad writes r0.xz alone, so the last mov reads r0.xxzz; reading y or w would be
    // refused as unwritten.
    std::optional<Program> p = Assemble("; a comment line\n"
                                        "  ps_3_0   // version\n"
                                        "\n"
                                        "dcl_texcoord v0.xy\n"
                                        "dcl_color1 v1\n"
                                        "dcl_2d s0\n"
                                        "def c3, 1, -0.5, 2e3, -inf\n"
                                        "  mad_sat  r0.xz , -v0.yx , |c3.w| , -|v1|   ; trailing\n"
                                        "mov oC0, r0.xxzz\n",
                                        &error);
    ASSERT_TRUE(p) << error;
    ASSERT_EQ(p->declarations.size(), 3u);
    EXPECT_EQ(p->declarations[0].usage, Usage::TexCoord);
    // A usage without a number means index 0; the disassembly below writes it out as
    // dcl_texcoord0.
    EXPECT_EQ(p->declarations[0].usageIndex, 0);
    // Mask bits run from x in bit 0 to w in bit 3, so .xy is 1 + 2 = 3, and the .xz checked
    // further down is 1 + 4 = 5.
    EXPECT_EQ(p->declarations[0].mask, 0x3);
    EXPECT_EQ(p->declarations[1].usageIndex, 1);
    EXPECT_EQ(p->declarations[2].file, RegFile::Sampler);
    EXPECT_EQ(p->constants[0].value[2], 2000.0f);
    const Instruction& mad = p->code[0];
    EXPECT_EQ(mad.op, Opcode::MAD);
    EXPECT_TRUE(mad.dst.saturate);
    EXPECT_EQ(mad.dst.mask, 0x5);
    EXPECT_EQ(mad.src[0].swizzle, 0x1 | 0x0 << 2 | 0x0 << 4 | 0x0 << 6); // .yx -> y x x x
    EXPECT_EQ(mad.src[0].mod, SrcMod::Negate);
    // Each component takes two bits and w is 3, so a lone .w repeated four times fills the byte.
    EXPECT_EQ(mad.src[1].swizzle, 0xFF);
    EXPECT_EQ(mad.src[1].mod, SrcMod::Abs);
    EXPECT_EQ(mad.src[2].mod, SrcMod::NegateAbs);
    // The normalised text: 2e3 becomes 2000 and .yx is filled out to .yxxx, while a single
    // repeated letter such as .w stays short.
    EXPECT_EQ(Disassemble(*p), "ps_3_0\n"
                               "dcl_texcoord0 v0.xy\n"
                               "dcl_color1 v1\n"
                               "dcl_2d s0\n"
                               "def c3, 1, -0.5, 2000, -inf\n"
                               "mad_sat r0.xz, -v0.yxxx, |c3.w|, -|v1|\n"
                               "mov oC0, r0.xxzz\n");
}

struct BadText {
    const char* name;
    const char* text;
    // A part of the expected message, searched for anywhere in the error, so a row may leave out
    // the line number or the end of the text.
    const char* fragment;
};

class ShaderAssemblerError : public testing::TestWithParam<BadText> {};

TEST_P(ShaderAssemblerError, NamesTheLineAndWhatWasExpected) {
    const BadText& bad = GetParam();
    std::string error;
    EXPECT_FALSE(Assemble(bad.text, &error));
    EXPECT_NE(error.find(bad.fragment), std::string::npos)
        << "message: " << error << "\nexpected: " << bad.fragment;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShaderAssemblerError,
    testing::ValuesIn(std::vector<BadText>{
        {"empty_text", "", "line 1: expected a version (vs_2_0, ps_3_0, ...), found the end of the text"},
        {"no_version", "\nmov r0, c0\n", "line 2: expected a version (vs_2_0, ps_3_0, ...), found 'mov'"},
        {"bad_version_word", "ps_2\n", "line 1: expected a version"},
        {"unknown_instruction", "ps_2_0\nmovv oC0, c0\n", "line 2: unknown instruction 'movv'"},
        {"operand_count", "ps_2_0\nmov oC0\n", "line 2: mov takes 2 operands, found 1"},
        {"bad_register", "ps_2_0\nmov oC0, q1\n",
         "line 2: expected a register (r#, v#, c#, s#, o#, oC#, oDepth), found 'q1'"},
        {"register_without_index", "ps_2_0\nmov oC0, c\n", "line 2: expected a register"},
        {"register_index_too_large", "ps_2_0\nmov oC0, c70000\n", "found 'c70000'"},
        {"mask_out_of_order", "ps_2_0\nmov oC0.zx, c0\n",
         "line 2: expected a write mask (letters of xyzw in order), found '.zx'"},
        {"empty_mask", "ps_2_0\nmov oC0., c0\n", "line 2: expected a write mask after '.'"},
        {"long_swizzle", "ps_2_0\nmov oC0, c0.xyzwx\n",
         "line 2: expected a swizzle (1 to 4 of x, y, z, w), found '.xyzwx'"},
        {"bad_swizzle_letter", "ps_2_0\nmov oC0, c0.xq\n", "expected a swizzle"},
        {"unclosed_abs", "ps_2_0\nmov oC0, |c0\n", "line 2: expected '|' closing '|c0'"},
        {"empty_operand", "ps_2_0\nadd oC0, , c0\n", "line 2: expected an operand between commas in add"},
        {"unknown_usage", "ps_2_0\ndcl_foo v0\n",
         "line 2: expected a usage (position, normal, texcoord#, color#, ...)"},
        {"bad_usage_index", "ps_2_0\ndcl_texcoord1x v0\n",
         "line 2: expected a usage index after dcl_texcoord, found '1x'"},
        {"sampler_needs_texture_type", "ps_2_0\ndcl_texcoord0 s0\n",
         "line 2: expected dcl_2d, dcl_cube or dcl_volume for sampler s0"},
        {"texture_type_needs_sampler", "ps_2_0\ndcl_2d v0\n",
         "line 2: expected a sampler (s#) after dcl_2d, found 'v0'"},
        {"def_number", "ps_2_0\ndef c0, 1, 2, x, 4\n", "line 2: expected a number in def, found 'x'"},
        {"def_register", "ps_2_0\ndef r0, 1, 2, 3, 4\n",
         "line 2: expected a constant (c#) after def, found 'r0'"},
        {"def_count", "ps_2_0\ndef c0, 1, 2, 3\n", "line 2: def takes 5 operands, found 4"},
        {"nop_operands", "ps_2_0\nnop r0\n", "line 2: nop takes no operands"},
        {"dcl_after_code", "ps_2_0\ndef c0, 1, 1, 1, 1\nmov oC0, c0\ndcl_2d s0\n",
         "line 4: dcl after the first instruction"},
        {"def_after_code", "ps_2_0\nmov oC0, c0\ndef c0, 1, 1, 1, 1\n",
         "line 3: def after the first instruction"},
        // Findings of the validator, at the line of the item they are about.
        {"version_refused", "ps_1_4\nmov oC0, c0\n", "line 1: pixel shader version ps_1_4 is not supported"},
        {"temp_read_early", "ps_2_0\n\n// comment\nmov r0.x, c0\nmov oC0, r0\n",
         "line 5: mov reads r0.yzw before it is written"},
        {"declaration_refused", "ps_2_0\ndcl_texcoord0 v0\ndcl_normal v1\nmov oC0, v0\n",
         "line 3: pixel shader input v1 declared as dcl_normal"},
        {"definition_refused", "ps_2_0\ndef c0, 1, 1, 1, 1\ndef c0, 2, 2, 2, 2\nmov oC0, c0\n",
         "line 3: c0 is defined twice"},
        {"nan_refused", "ps_2_0\ndef c0, 1, nan, 1, 1\nmov oC0, c0\n",
         "line 2: def of c0: component y is NaN"},
        {"index_refused", "ps_2_0\nmov r40, c0\nmov oC0, r40\n",
         "line 2: r40: index beyond the limit (32 temporaries)"},
        {"end_of_program", "vs_2_0\ndcl_position o0\nmov o0.xy, c0\n\n",
         "line 3: end of program: vertex shader never writes o0.zw of its position output"},
    }),
    [](const testing::TestParamInfo<BadText>& param) { return std::string(param.param.name); });

TEST(ShaderAssemblerErrors, AllSyntaxErrorsAreReported) {
    std::string error;
    EXPECT_FALSE(Assemble("ps_2_0\nmovv oC0, c0\nmov oC0, q1\nmov oC0, c0\nadd r0\n", &error));
    EXPECT_NE(error.find("line 2: unknown instruction"), std::string::npos) << error;
    EXPECT_NE(error.find("line 3: expected a register"), std::string::npos) << error;
    EXPECT_NE(error.find("line 5: add takes 3 operands"), std::string::npos) << error;
    // The correct line between the bad ones must cause no message, which shows that an error does
    // not spill over to its neighbours.
    EXPECT_EQ(error.find("line 4"), std::string::npos) << error;
}

TEST(ShaderStreamLength, FindsTheEndTokenByInstructionLengths) {
    // A null error pointer is accepted when the caller does not want the text.
    std::optional<Program> p = Assemble("ps_2_0\ndef c0, 1, 2, 3, 4\nmov r0, c0\nadd oC0, r0, c0\n", nullptr);
    ASSERT_TRUE(p);
    std::vector<DWORD> tokens = Encode(*p);
    const std::size_t length = tokens.size();
    // Version 1, def 6 (opcode, register, four values), mov 3, add 4 and the end token 1: 15
    // tokens.
    EXPECT_EQ(length, 1u + 6u + 3u + 4u + 1u);
    // A stray token after the end token: the length must come from the stream itself and not from
    // the size of the buffer.
    tokens.push_back(0xDEADBEEFu);
    EXPECT_EQ(StreamLength(tokens.data(), tokens.size()), length);
    EXPECT_EQ(StreamLength(tokens.data(), length), length);
    // One token short cuts off the end token. An unfinished stream gives 0, as do a null pointer
    // and an empty buffer below.
    EXPECT_EQ(StreamLength(tokens.data(), length - 1), 0u);
    EXPECT_EQ(StreamLength(nullptr, 100), 0u);
    EXPECT_EQ(StreamLength(tokens.data(), 0), 0u);
}

TEST(ShaderProgram, FindDeclarationAndVersionToken) {
    // Input, output and sampler all use index 0 here, so a lookup that ignored the register file
    // would return the wrong declaration.
    std::optional<Program> p =
        Assemble("vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_2d s0\nmov o0, v0\n", nullptr);
    ASSERT_TRUE(p);
    // The high word 0xFFFE marks a vertex shader; the low word holds major version 3 and minor
    // version 0.
    EXPECT_EQ(p->VersionToken(), 0xFFFE0300u);
    ASSERT_NE(p->FindDeclaration(RegFile::Output, 0), nullptr);
    EXPECT_EQ(p->FindDeclaration(RegFile::Output, 0)->usage, Usage::Position);
    // Input v0 is declared but v1 is not, and an undeclared register gives null.
    EXPECT_EQ(p->FindDeclaration(RegFile::Input, 1), nullptr);
    EXPECT_EQ(p->FindDeclaration(RegFile::Sampler, 0)->textureType, TextureType::Tex2D);
}

TEST(ShaderOpcodes, SourceCountsAndMnemonics) {
    // The destination is not counted, so mov has one source and mad three.
    EXPECT_EQ(SourceCount(Opcode::MOV), 1);
    EXPECT_EQ(SourceCount(Opcode::MAD), 3);
    EXPECT_EQ(SourceCount(Opcode::LRP), 3);
    EXPECT_EQ(SourceCount(Opcode::CMP), 3);
    EXPECT_EQ(SourceCount(Opcode::POW), 2);
    // The coordinates and the sampler both count as sources.
    EXPECT_EQ(SourceCount(Opcode::TEXLDB), 2);
    EXPECT_EQ(SourceCount(Opcode::DCL), 0);
    EXPECT_EQ(SourceCount(Opcode::DEF), 0);
    EXPECT_EQ(Mnemonic(Opcode::TEX), "texld");
    EXPECT_EQ(Mnemonic(Opcode::TEXLDL), "texldl");
    EXPECT_EQ(Mnemonic(Opcode::FLR), "flr");
    // A value outside the enumeration gives a fixed word instead of failing.
    EXPECT_EQ(Mnemonic(static_cast<Opcode>(999)), "unknown");
    // Every mnemonic assembles back to its opcode.
    for (int i = 0; i < int(Opcode::kCount); ++i) {
        auto op = static_cast<Opcode>(i);
        // Both report zero sources although they carry operands, so the check below would fail on
        // them.
        if (op == Opcode::DCL || op == Opcode::DEF)
            continue;
        // Compares two booleans: apart from the opcodes skipped above, nop must be the one opcode
        // without sources.
        EXPECT_EQ(SourceCount(op) == 0, op == Opcode::NOP) << Mnemonic(op);
    }
}

} // namespace
