// The validator refuses malformed token streams with a message naming the
// token offset and what was wrong, and never crashes: a table of malformed
// streams, every prefix of a valid stream, every single-bit corruption, and
// random garbage.
#include "instruction_cases.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

namespace {

using namespace d3d9::shader;

// Tokens written from the documented layout (bytecode.h), independently of
// the encoder.
DWORD Vs(int major, int minor) {
    // The high half 0xFFFE marks a vertex shader, and the major and minor numbers take one byte
    // each below it, so Vs(2, 1) is 0xFFFE0201. The arguments are not checked, which lets the
    // table build versions the validator has to refuse, such as Vs(4, 0).
    return 0xFFFE0000u | DWORD(major) << 8 | DWORD(minor);
}
// Differs from Vs in the high half alone: Ps(3, 0) is 0xFFFF0300.
DWORD Ps(int major, int minor) {
    return 0xFFFF0000u | DWORD(major) << 8 | DWORD(minor);
}
// The length counts the operand tokens that follow, not the instruction token itself: a mov with
// one destination and one source has length 2 and takes three tokens. A length up to 255 stays
// within bits 23..16; the validator treats bits 31..24 as reserved.
DWORD Op(Opcode op, int length) {
    return DWORD(length) << 16 | DWORD(op);
}
// Bit 0 of the mask is x and bit 3 is w, so 0x3 means xy and 0x7 means xyz. The index is not
// range-checked, so a case can name a register past its limit, such as oC4. Dst(R::ColorOut, 0)
// comes out as 0x5F000000; the dst_reserved_bits case sets bit 16 on top of that.
DWORD Dst(RegFile file, unsigned index, unsigned mask = 0xF, bool saturate = false) {
    return DWORD(file) << 28 | mask << 24 | (saturate ? 1u << 20 : 0u) | index;
}
// The swizzle holds two bits per component with x lowest: 0xE4 is binary 11 10 01 00, which reads
// each component from itself, 0xFF reads w four times and 0x00 reads x four times. The modifier
// sits in bits 19..18, just above reserved bit 17. Src(R::Const, 0) is 0x2E400000.
DWORD Src(RegFile file, unsigned index, unsigned swizzle = 0xE4, unsigned mod = 0) {
    return DWORD(file) << 28 | swizzle << 20 | mod << 18 | index;
}
// The last token of a dcl for an input or output register; a sampler's dcl carries a texture type
// there instead. Use(Usage::TexCoord, 2) is the semantic that messages print as dcl_texcoord2.
DWORD Use(Usage usage, unsigned index = 0) {
    return DWORD(usage) | index << 8;
}
// Keeps the bit pattern instead of converting the number: F(1) is 0x3F800000, where a plain cast
// to DWORD would give 1.
DWORD F(float v) {
    return std::bit_cast<DWORD>(v);
}
constexpr DWORD kEnd = kEndToken;

using Tokens = std::vector<DWORD>;
using R = RegFile;

// Pieces of small valid programs.
Tokens Cat(std::initializer_list<Tokens> parts) {
    Tokens all;
    // The parts keep their order, and the token offsets in the expected messages depend on it.
    // Putting a piece in front of another, or changing its size, moves the offset of whatever
    // follows.
    for (const Tokens& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
// Six tokens. Placed first in a body it fills tokens 1 to 6, since the version is token 0, so the
// next instruction starts at token 7. Many offsets in the table are counted from that.
const Tokens kDefC0 = {Op(Opcode::DEF, 5), Dst(R::Const, 0), F(1), F(0.5f), F(0.25f), F(0)};
// Writes all four components of oC0, which together with kDefC0 makes a complete pixel shader body
// of nine tokens, leaving the end token at offset 10.
const Tokens kMovOc0C0 = {Op(Opcode::MOV, 2), Dst(R::ColorOut, 0), Src(R::Const, 0)};
const Tokens kDclSampler0 = {Op(Opcode::DCL, 2), Dst(R::Sampler, 0), DWORD(TextureType::Tex2D)};
const Tokens kDclPosIn = {Op(Opcode::DCL, 2), Dst(R::Input, 0), Use(Usage::Position)};
// The position output has to be declared with the full mask, which Dst gives by default; the
// position_output_partial_mask case covers a narrower one.
const Tokens kDclPosOut = {Op(Opcode::DCL, 2), Dst(R::Output, 0), Use(Usage::Position)};
// Needs kDclPosIn and kDclPosOut before it, because both registers must be declared. The full
// write mask matters too: a vertex shader that leaves part of its position unwritten is refused at
// the end token.
const Tokens kMovPos = {Op(Opcode::MOV, 2), Dst(R::Output, 0), Src(R::Input, 0)};

// The body begins at stream token 1, so element i of the body is reported as token i + 1.
Tokens PixelShader(const Tokens& body) {
    // The inner braces make one-element vectors: a braced list picks the initializer-list
    // constructor, so {kEnd} is a single end token and not kEnd zeros.
    return Cat({{Ps(2, 0)}, body, {kEnd}});
}
Tokens PixelShader3(const Tokens& body) {
    return Cat({{Ps(3, 0)}, body, {kEnd}});
}
Tokens VertexShader(const Tokens& body) {
    return Cat({{Vs(2, 0)}, body, {kEnd}});
}
Tokens Mov(DWORD dst, DWORD src) {
    return {Op(Opcode::MOV, 2), dst, src};
}

// One row of the table: a stream that must be refused and a piece of the message it must produce.
struct BadStream {
    // Becomes part of the generated test's name, so it must be unique in the table and use just
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    Tokens tokens;
    // Matched as a substring of the message. Rows that begin with "token N:" also pin the reported
    // offset; the others check the wording and leave the offset open.
    const char* fragment;
};

Tokens Repeated(const Tokens& piece, int times) {
    Tokens all;
    // Reserving up front avoids repeated regrowth: the instruction-limit case asks for 16385
    // copies of a three-token mov, 49155 tokens in all.
    all.reserve(piece.size() * std::size_t(times));
    for (int i = 0; i < times; ++i)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// ps_2_x: a version without fixed slot limits, so only the bytecode's own applies.
Tokens PixelShader2x(const Tokens& body) {
    return Cat({{Ps(2, 1)}, body, {kEnd}});
}

// One instruction past the limit. The def in front does not count towards it, as
// TableBuildingBlocksAreValid shows by accepting the same def followed by exactly kMaxInstructions
// movs. The two tests together pin both sides of the boundary.
Tokens TooManyInstructions() {
    return PixelShader2x(Cat({kDefC0, Repeated(kMovOc0C0, kMaxInstructions + 1)}));
}

// Each row should break one rule that the validator reports before any other, since the test looks
// at a single message. That is why most rows carry valid pieces around the fault:
// undeclared_sampler declares s0 and c0 so that s1 is what gets reported.
std::vector<BadStream> BadStreams() {
    // To work out an offset, count from the version at 0. In undeclared_sampler the dcl takes
    // tokens 1 to 3, the def 4 to 9, and texld starts at 10 with its destination at 11 and
    // coordinates at 12, so the sampler is token 13. Checks on the whole program point at the end
    // token, as in no_colour_output with token 10; no_end_token reports the same number as the
    // position just past its last token.
    return {
        {"empty", {}, "token 0: empty stream"},
        {"bad_version", {0x12345678u, kEnd}, "token 0: bad version token 0x12345678"},
        {"ps_1_4", {Ps(1, 4), kEnd}, "token 0: pixel shader version ps_1_4 is not supported"},
        {"ps_1_1", {Ps(1, 1), kEnd}, "ps_1_1 is not supported"},
        {"vs_4_0", {Vs(4, 0), kEnd}, "token 0: unsupported shader version vs_4_0"},
        {"vs_2_5", {Vs(2, 5), kEnd}, "unsupported shader version vs_2_5"},
        {"unknown_opcode", PixelShader({0x00020020u, Dst(R::ColorOut, 0), Src(R::Const, 0)}),
         "token 1: unknown opcode 32"},
        {"opcode_reserved_bits", PixelShader({0x01020001u, Dst(R::ColorOut, 0), Src(R::Const, 0)}),
         "token 1: instruction token 0x01020001 has reserved bits 31..24 set"},
        {"wrong_token_count",
         PixelShader(
             Cat({kDefC0, {Op(Opcode::MOV, 3), Dst(R::ColorOut, 0), Src(R::Const, 0), Src(R::Const, 0)}})),
         "token 7: mov takes 2 operand tokens, the instruction token says 3"},
        {"def_token_count", PixelShader({Op(Opcode::DEF, 4), Dst(R::Const, 0), F(1), F(1), F(1)}),
         "token 1: def takes 5 operand tokens, the instruction token says 4"},
        {"truncated_inside_instruction",
         {Ps(2, 0), Op(Opcode::MOV, 2), Dst(R::ColorOut, 0)},
         "token 1: the stream ends inside mov (2 operand tokens needed, 1 left) without the end token"},
        {"no_end_token", Cat({{Ps(2, 0)}, kDefC0, kMovOc0C0}),
         "token 10: the stream ends without the end token"},
        {"temp_index", PixelShader(Cat({kDefC0, Mov(Dst(R::Temp, 32), Src(R::Const, 0)), kMovOc0C0})),
         "token 8: r32: index beyond the limit (32 temporaries)"},
        {"const_index", PixelShader(Mov(Dst(R::ColorOut, 0), Src(R::Const, 256))),
         "token 3: c256: index beyond the limit (256 constants)"},
        {"input_index", PixelShader({Op(Opcode::DCL, 2), Dst(R::Input, 16), Use(Usage::TexCoord)}),
         "token 2: v16: index beyond the limit (16 inputs)"},
        {"color_index", PixelShader(Cat({kDefC0, Mov(Dst(R::ColorOut, 4), Src(R::Const, 0))})),
         "token 8: oC4: index beyond the limit (4 colour outputs)"},
        {"output_index", VertexShader({Op(Opcode::DCL, 2), Dst(R::Output, 12), Use(Usage::TexCoord)}),
         "o12: index beyond the limit (12 outputs)"},
        {"sampler_index", PixelShader({Op(Opcode::DCL, 2), Dst(R::Sampler, 16), DWORD(TextureType::Tex2D)}),
         "s16: index beyond the limit (16 samplers)"},
        {"depth_index",
         PixelShader(Cat({kDefC0, kMovOc0C0, Mov(Dst(R::DepthOut, 1, 0x1), Src(R::Const, 0))})),
         "oDepth1: index beyond the limit"},
        {"empty_write_mask", PixelShader(Cat({kDefC0, Mov(Dst(R::ColorOut, 0, 0), Src(R::Const, 0))})),
         "token 8: mov has an empty write mask"},
        {"undeclared_sampler",
         PixelShader(Cat({kDclSampler0,
                          kDefC0,
                          {Op(Opcode::TEX, 3), Dst(R::ColorOut, 0), Src(R::Const, 0), Src(R::Sampler, 1)}})),
         "token 13: texld uses sampler s1, which is not declared"},
        {"uninitialised_temp_components",
         PixelShader(Cat({kDefC0, Mov(Dst(R::Temp, 0, 0x1), Src(R::Const, 0)),
                          Mov(Dst(R::ColorOut, 0), Src(R::Temp, 0))})),
         "token 12: mov reads r0.yzw before it is written"},
        {"temp_never_written", PixelShader(Mov(Dst(R::ColorOut, 0), Src(R::Temp, 5))),
         "token 3: mov reads r5.xyzw before it is written"},
        {"swizzle_reads_unwritten_component",
         PixelShader(Cat({kDefC0, Mov(Dst(R::Temp, 0, 0x7), Src(R::Const, 0)),
                          Mov(Dst(R::ColorOut, 0, 0x1), Src(R::Temp, 0, 0xFF))})),
         "mov reads r0.w before it is written"},
        {"too_many_instructions", TooManyInstructions(), "more than 16384 instructions"},
        {"sampler_as_arithmetic_source",
         PixelShader(Cat({kDclSampler0,
                          kDefC0,
                          {Op(Opcode::ADD, 3), Dst(R::ColorOut, 0), Src(R::Sampler, 0), Src(R::Const, 0)}})),
         "token 12: add reads sampler s0: a sampler is only the second source of texld, texldl or texldb"},
        {"sampler_as_coordinates",
         PixelShader(
             Cat({kDclSampler0,
                  {Op(Opcode::TEX, 3), Dst(R::ColorOut, 0), Src(R::Sampler, 0), Src(R::Sampler, 0)}})),
         "token 6: texld reads sampler s0"},
        {"constant_as_sampler",
         PixelShader(
             Cat({kDefC0, {Op(Opcode::TEX, 3), Dst(R::ColorOut, 0), Src(R::Const, 0), Src(R::Const, 1)}})),
         "token 10: texld takes a sampler (s#) as its second source, not c1"},
        {"sampler_swizzle",
         PixelShader(
             Cat({kDclSampler0,
                  kDefC0,
                  {Op(Opcode::TEX, 3), Dst(R::ColorOut, 0), Src(R::Const, 0), Src(R::Sampler, 0, 0x00)}})),
         "texld: sampler s0 takes no swizzle (s0.x)"},
        {"sampler_modifier",
         PixelShader(
             Cat({kDclSampler0,
                  kDefC0,
                  {Op(Opcode::TEX, 3), Dst(R::ColorOut, 0), Src(R::Const, 0), Src(R::Sampler, 0, 0xE4, 1)}})),
         "texld: sampler s0 takes no source modifier"},
        {"crs_writes_w",
         PixelShader(Cat({kDefC0,
                          kMovOc0C0,
                          {Op(Opcode::CRS, 3), Dst(R::Temp, 0, 0xF), Src(R::Const, 0), Src(R::Const, 0)}})),
         "token 11: crs cannot write w"},
        {"position_partly_written",
         VertexShader(Cat({kDclPosIn, kDclPosOut, Mov(Dst(R::Output, 0, 0x3), Src(R::Input, 0))})),
         "token 10: vertex shader never writes o0.zw of its position output"},
        {"no_position_output",
         VertexShader(Cat({kDclPosIn,
                           {Op(Opcode::DCL, 2), Dst(R::Output, 1), Use(Usage::TexCoord)},
                           Mov(Dst(R::Output, 1), Src(R::Input, 0))})),
         "vertex shader declares no position output (dcl_position o#)"},
        {"no_colour_output", PixelShader(Cat({kDefC0, Mov(Dst(R::Temp, 0), Src(R::Const, 0))})),
         "token 10: pixel shader writes no colour output"},
        {"depth_only_pixel_shader",
         PixelShader(Cat({kDefC0, Mov(Dst(R::DepthOut, 0, 0x1), Src(R::Const, 0))})),
         "pixel shader writes no colour output"},
        {"pixel_input_usage", PixelShader({Op(Opcode::DCL, 2), Dst(R::Input, 0), Use(Usage::Normal)}),
         "token 3: pixel shader input v0 declared as dcl_normal: pixel inputs are texcoord# or color#"},
        {"input_read_outside_declared_mask",
         PixelShader(Cat({{Op(Opcode::DCL, 2), Dst(R::Input, 0, 0x3), Use(Usage::TexCoord)},
                          Mov(Dst(R::ColorOut, 0), Src(R::Input, 0))})),
         "token 6: mov reads v0.zw, which dcl_texcoord0 v0.xy does not declare"},
        {"depth_mask", PixelShader(Cat({kDefC0, kMovOc0C0, Mov(Dst(R::DepthOut, 0, 0x2), Src(R::Const, 0))})),
         "token 11: mov writes oDepth.y: oDepth takes the x component only"},
        {"constant_as_destination", PixelShader(Cat({kDefC0, Mov(Dst(R::Const, 1), Src(R::Const, 0))})),
         "token 8: mov cannot write c1: pixel shader destinations are r#, oC# and oDepth"},
        {"input_as_destination", VertexShader(Cat({kDclPosIn, Mov(Dst(R::Input, 0), Src(R::Input, 0))})),
         "mov cannot write v0: vertex shader destinations are r# and o#"},
        {"colour_output_in_vertex_shader",
         VertexShader(Cat({kDclPosIn, Mov(Dst(R::ColorOut, 0), Src(R::Input, 0))})), "mov cannot write oC0"},
        {"output_read",
         PixelShader(Cat({kDefC0,
                          kMovOc0C0,
                          {Op(Opcode::ADD, 3), Dst(R::Temp, 0), Src(R::ColorOut, 0), Src(R::Const, 0)}})),
         "token 12: add reads oC0: outputs are write-only"},
        {"register_declared_twice",
         PixelShader({Op(Opcode::DCL, 2), Dst(R::Input, 0), Use(Usage::TexCoord), Op(Opcode::DCL, 2),
                      Dst(R::Input, 0), Use(Usage::Color)}),
         "token 5: v0 is declared twice"},
        {"semantic_declared_twice",
         PixelShader({Op(Opcode::DCL, 2), Dst(R::Input, 0), Use(Usage::TexCoord, 2), Op(Opcode::DCL, 2),
                      Dst(R::Input, 1), Use(Usage::TexCoord, 2)}),
         "token 6: dcl_texcoord2 is declared twice (v0 and v1)"},
        {"def_nan", PixelShader({Op(Opcode::DEF, 5), Dst(R::Const, 3), F(1), F(1), 0x7FC00000u, F(1)}),
         "token 5: def of c3: component z is NaN"},
        {"def_twice", PixelShader(Cat({kDefC0, kDefC0})), "token 8: c0 is defined twice"},
        {"def_of_temp", PixelShader({Op(Opcode::DEF, 5), Dst(R::Temp, 0), F(1), F(1), F(1), F(1)}),
         "token 2: def of r0: def names a constant (c#)"},
        {"def_partial_mask", PixelShader({Op(Opcode::DEF, 5), Dst(R::Const, 0, 0x3), F(1), F(1), F(1), F(1)}),
         "the register token takes the full mask and no saturate"},
        {"dcl_after_code", PixelShader(Cat({kDefC0, kMovOc0C0, kDclSampler0})),
         "token 10: dcl after the first instruction"},
        {"def_after_code", PixelShader(Cat({kDefC0, kMovOc0C0, kDefC0})), "def after the first instruction"},
        {"texld_in_vertex_shader",
         VertexShader(Cat({kDclPosIn,
                           kDclPosOut,
                           kDclSampler0,
                           {Op(Opcode::TEX, 3), Dst(R::Output, 0), Src(R::Input, 0), Src(R::Sampler, 0)}})),
         "token 10: texld needs screen-space derivatives; a vertex shader samples with texldl"},
        {"undeclared_input", PixelShader(Mov(Dst(R::ColorOut, 0), Src(R::Input, 3))),
         "token 3: mov reads v3, which is not declared"},
        {"undeclared_output", VertexShader(Cat({kDclPosIn, Mov(Dst(R::Output, 3), Src(R::Input, 0))})),
         "token 5: mov writes o3, which is not declared"},
        {"output_written_outside_declared_mask",
         VertexShader(Cat({kDclPosIn,
                           kDclPosOut,
                           {Op(Opcode::DCL, 2), Dst(R::Output, 1, 0x3), Use(Usage::TexCoord)},
                           kMovPos,
                           Mov(Dst(R::Output, 1, 0x7), Src(R::Input, 0))})),
         "token 14: mov writes o1.z, which dcl_texcoord0 o1.xy does not declare"},
        {"pixel_shader_output_register",
         PixelShader({Op(Opcode::DCL, 2), Dst(R::Output, 0), Use(Usage::Color)}),
         "a pixel shader has no o# outputs"},
        {"dcl_of_temp", PixelShader({Op(Opcode::DCL, 2), Dst(R::Temp, 0), Use(Usage::Color)}),
         "token 2: dcl of r0: only inputs (v#), outputs (o#) and samplers (s#) are declared"},
        {"unknown_register_file", PixelShader(Mov(0x70000000u | Dst(R::Temp, 0), Src(R::Const, 0))),
         "token 2: unknown register file 7"},
        {"unknown_usage", PixelShader({Op(Opcode::DCL, 2), Dst(R::Input, 0), 14u}),
         "token 3: dcl of v0: unknown usage 14"},
        {"usage_index_too_large",
         PixelShader({Op(Opcode::DCL, 2), Dst(R::Input, 0), Use(Usage::TexCoord, 16)}),
         "usage index 16 is beyond 15"},
        {"unknown_texture_type", PixelShader({Op(Opcode::DCL, 2), Dst(R::Sampler, 0), 1u}),
         "token 3: dcl of s0: unknown texture type 1"},
        {"sampler_usage_index", PixelShader({Op(Opcode::DCL, 2), Dst(R::Sampler, 0), 0x102u}),
         "a sampler has no usage index"},
        {"sampler_mask",
         PixelShader({Op(Opcode::DCL, 2), Dst(R::Sampler, 0, 0x3), DWORD(TextureType::Tex2D)}),
         "token 2: dcl of s0: a sampler takes no component mask"},
        {"position_output_partial_mask",
         VertexShader({Op(Opcode::DCL, 2), Dst(R::Output, 0, 0x7), Use(Usage::Position)}),
         "dcl_position o0 must declare all four components"},
        {"dcl_usage_reserved_bits", PixelShader({Op(Opcode::DCL, 2), Dst(R::Input, 0), 0x10005u}),
         "usage token 0x00010005 has reserved bits 31..16 set"},
        {"dcl_saturate", PixelShader({Op(Opcode::DCL, 2), Dst(R::Input, 0, 0xF, true), Use(Usage::TexCoord)}),
         "dcl of v0 has the saturate bit set"},
        {"dcl_empty_mask", PixelShader({Op(Opcode::DCL, 2), Dst(R::Input, 0, 0), Use(Usage::TexCoord)}),
         "dcl of v0 has an empty component mask"},
        {"dst_reserved_bits",
         PixelShader(Cat({kDefC0, Mov(Dst(R::ColorOut, 0) | 0x00010000u, Src(R::Const, 0))})),
         "token 8: destination token 0x5F010000 has reserved bits set"},
        {"src_reserved_bits",
         PixelShader(Cat({kDefC0, Mov(Dst(R::ColorOut, 0), Src(R::Const, 0) | 0x00020000u)})),
         "token 9: source token 0x2E420000 has reserved bits set"},
    };
}

class ShaderMalformedStream : public testing::TestWithParam<BadStream> {};

TEST_P(ShaderMalformedStream, IsRefusedWithItsMessage) {
    const BadStream& bad = GetParam();
    std::string error;
    // Decode signals refusal with an empty optional and puts the reason in error. Other tests pass
    // a null pointer when they do not need the message.
    std::optional<Program> program = Decode(bad.tokens, &error);
    // If a malformed stream is accepted, the disassembly shows what the decoder took it for.
    EXPECT_FALSE(program) << (program ? Disassemble(*program) : std::string());
    EXPECT_NE(error.find(bad.fragment), std::string::npos)
        << "message: " << error << "\nexpected: " << bad.fragment;
}

// GoogleTest runs the fixture once per row and names each run after the row, so a single case can
// be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Table, ShaderMalformedStream, testing::ValuesIn(BadStreams()),
                         [](const testing::TestParamInfo<BadStream>& param) {
                             return std::string(param.param.name);
                         });

// The building blocks of the table are themselves valid, so each case fails
// for the reason it names.
TEST(ShaderDecode, TableBuildingBlocksAreValid) {
    std::string error;
    EXPECT_TRUE(Decode(PixelShader(Cat({kDefC0, kMovOc0C0})), &error)) << error;
    EXPECT_TRUE(Decode(PixelShader3(Cat({kDclSampler0, kDefC0, kMovOc0C0})), &error)) << error;
    EXPECT_TRUE(Decode(VertexShader(Cat({kDclPosIn, kDclPosOut, kMovPos})), &error)) << error;
    // Exactly at the limit, so this must pass while TooManyInstructions, one mov longer, must
    // fail.
    EXPECT_TRUE(Decode(PixelShader2x(Cat({kDefC0, Repeated(kMovOc0C0, kMaxInstructions)})), &error)) << error;
}

TEST(ShaderDecode, AcceptsEveryDocumentedVersion) {
    // Both minor versions 0 and 1 are covered for major version 2; the neighbouring refusals, such
    // as vs_2_5 and ps_1_4, are rows of the table.
    const DWORD versions[] = {Vs(1, 1), Vs(2, 0), Vs(2, 1), Vs(3, 0)};
    for (DWORD v : versions) {
        Tokens t = Cat({{v}, kDclPosIn, kDclPosOut, kMovPos, {kEnd}});
        std::string error;
        std::optional<Program> p = Decode(t, &error);
        ASSERT_TRUE(p) << error;
        // The decoded program must give back the same version token, so neither the stage nor a
        // version number may be lost or normalised.
        EXPECT_EQ(p->VersionToken(), v);
    }
    for (DWORD v : {Ps(2, 0), Ps(2, 1), Ps(3, 0)}) {
        Tokens t = Cat({{v}, kDefC0, kMovOc0C0, {kEnd}});
        std::optional<Program> p = Decode(t, nullptr);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->stage, Stage::Pixel);
    }
}

TEST(ShaderDecode, TokensAfterTheEndTokenAreIgnored) {
    // PixelShader already closes its program with an end token, so the two extra words lie beyond
    // it. Neither would be a valid instruction if the decoder read on.
    Tokens t = Cat({PixelShader(Cat({kDefC0, kMovOc0C0})), {0xDEADBEEFu, 0x12345678u}});
    EXPECT_TRUE(Decode(t, nullptr));
}

TEST(ShaderDecode, EndTokenValueInsideDefIsData) {
    // All four constant components have the end token's bit pattern. The decoder must step over
    // the def by its length of 5 to reach the mov at token 7 and the real end at token 10; a scan
    // for the first matching value would stop at token 3.
    Tokens t = PixelShader({Op(Opcode::DEF, 5), Dst(R::Const, 0), kEnd, kEnd, kEnd, kEnd, Op(Opcode::MOV, 2),
                            Dst(R::ColorOut, 0), Src(R::Const, 0)});
    std::optional<Program> p = Decode(t, nullptr);
    ASSERT_TRUE(p);
    // Compares bits, not floats, to show that the pattern came through decoding unchanged.
    EXPECT_EQ(std::bit_cast<DWORD>(p->constants[0].value[3]), kEnd);
    // StreamLength counts the end token as well: 1 version, 6 def, 3 mov and 1 end token make 11.
    EXPECT_EQ(StreamLength(t.data(), t.size()), t.size());
}

// A realistic program: transform, lighting, texture, several outputs.
Tokens LargeValidStream() {
    std::string error;
    // The four dp4 lines write one component of o0 each and together satisfy the rule that
    // position is fully written. Temporaries are read only where they were written: nrm fills
    // r0.xyz and dp3 reads just those. Sampling uses texldl because texld is refused in a vertex
    // shader. An edit here must keep the program valid, since the corruption tests start from it.
    std::optional<Program> vs = Assemble(
        "vs_3_0\ndcl_position v0\ndcl_normal v1\ndcl_texcoord0 v2\ndcl_position o0\ndcl_texcoord0 o1.xy\n"
        "dcl_color0 o2\ndcl_2d s0\ndef c20, 0.5, 1, 0, 0\n"
        "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\n"
        "nrm r0.xyz, v1\ndp3_sat r1.x, r0, c4\nmad o2, r1.x, c5, c20.xxxy\n"
        "texldl r2, v2, s0\nmul o1.xy, r2, v2\n",
        &error);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and cannot
    // be used in a function that returns one. A failed assembly therefore yields an empty stream.
    EXPECT_TRUE(vs) << error;
    return vs ? Encode(*vs) : Tokens{};
}

TEST(ShaderDecode, EveryPrefixOfAValidStreamIsRefused) {
    Tokens full = LargeValidStream();
    // Confirms the full stream first; otherwise the refusals below could come from a broken
    // starting program.
    ASSERT_TRUE(Decode(full, nullptr));
    // Starts at the empty stream and stops one token short of the full one, where just the end
    // token is missing.
    for (std::size_t n = 0; n < full.size(); ++n) {
        Tokens prefix(full.begin(), full.begin() + std::ptrdiff_t(n)); // exact size: ASan sees any overread
        std::string error;
        EXPECT_FALSE(Decode(prefix, &error)) << "prefix of " << n << " tokens";
        // rfind with position 0 tests for a prefix: the message has to begin with a token offset.
        EXPECT_EQ(error.rfind("token ", 0), 0u) << error;
        // A result of 0 means that no complete stream was found, so a caller can tell a cut-off
        // stream from a whole one.
        EXPECT_EQ(StreamLength(prefix.data(), prefix.size()), 0u) << n;
    }
}

TEST(ShaderDecode, EveryWrongInstructionLengthIsRefused) {
    Tokens full = LargeValidStream();
    // Walks from one instruction token to the next: position 1 follows the version, and each step
    // skips the instruction token plus its operand count, for example 4 tokens for a dp4 with
    // three operands. The walk relies on the lengths in the unmodified stream and stops at its end
    // token.
    for (std::size_t pos = 1; full[pos] != kEnd; pos += 1 + ((full[pos] >> 16) & 0xFF)) {
        // Covers lengths around the real ones, where def with 5 is the longest here, plus 255, the
        // largest value the field can hold.
        for (int length : {0, 1, 2, 3, 4, 5, 6, 255}) {
            if (length == int((full[pos] >> 16) & 0xFF))
                continue;
            Tokens t = full;
            // Clears bits 23..16 and puts the wrong length there, leaving the opcode and the
            // reserved bits as they were.
            t[pos] = (t[pos] & 0xFF00FFFFu) | DWORD(length) << 16;
            std::string error;
            EXPECT_FALSE(Decode(t, &error)) << "length " << length << " at token " << pos;
            // The message must name the instruction whose length was changed, not a later token
            // that gets misread because of it.
            EXPECT_NE(error.find("token " + std::to_string(pos) + ": "), std::string::npos) << error;
        }
    }
}

// Whatever survives a corruption must still be a well-formed program.
void ExpectCleanResult(const Tokens& t) {
    std::string error;
    std::optional<Program> p = Decode(t, &error);
    if (!p) {
        EXPECT_EQ(error.rfind("token ", 0), 0u) << error;
        return;
    }
    std::optional<Program> again = Decode(Encode(*p), &error);
    ASSERT_TRUE(again) << error;
    // Compares programs and not token streams, because an accepted stream may have ignored tokens
    // after its end token, which the re-encoded one need not contain.
    EXPECT_EQ(*again, *p);
}

TEST(ShaderDecode, EverySingleBitCorruptionIsHandled) {
    Tokens full = LargeValidStream();
    for (std::size_t i = 0; i < full.size(); ++i) {
        for (int bit = 0; bit < 32; ++bit) {
            Tokens t = full;
            // Flips one bit in a fresh copy, so corruptions never add up. Many flips still give a
            // valid program, such as another constant value in the def, which is why the result is
            // checked for consistency instead of expected to fail.
            t[i] ^= 1u << bit;
            ExpectCleanResult(t);
        }
    }
}

TEST(ShaderDecode, RandomGarbageIsHandled) {
    // The fixed seed makes a failing round repeatable with the same build. Several pick calls can
    // share one argument list, whose evaluation order C++ leaves open, so another compiler may
    // produce different streams.
    std::mt19937 rng(20240611);
    // Gives 0 to n - 1, so pick(4) used as a condition is true about three times in four.
    auto pick = [&rng](unsigned n) { return unsigned(rng() % n); };
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        Tokens t;
        // About three in four streams start with a plausible version, so that decoding gets past
        // token 0 and reaches the instruction checks. The vertex choices include pairs outside the
        // list accepted above, such as vs_1_0 and vs_3_1.
        t.push_back(pick(4) ? (pick(2) ? Ps(2 + pick(2), 0) : Vs(1 + pick(3), pick(2))) : DWORD(rng()));
        int length = 1 + int(pick(40));
        for (int i = 0; i < length; ++i) {
            switch (pick(6)) {
            case 0:
                t.push_back(DWORD(rng()));
                break;
            case 1:
                // Opcode values 0 to 31 stay below 32, which the table shows is unknown, and
                // lengths 0 to 6 are often wrong for the opcode.
                t.push_back(Op(static_cast<Opcode>(pick(32)), int(pick(7))));
                break;
            case 2:
                // File 7 is unknown to the decoder, and indices up to 19 fall on both sides of the
                // limits for inputs, outputs and samplers. A mask of 0 is possible too.
                t.push_back(Dst(static_cast<RegFile>(pick(8)), pick(20), pick(16), pick(4) == 0));
                break;
            case 3:
                t.push_back(Src(static_cast<RegFile>(pick(8)), pick(20), pick(256), pick(4)));
                break;
            case 4:
                // Usage values reach 14, the first one the table lists as unknown. One time in
                // three an end token lands in the middle, either closing the program early or
                // serving as operand data.
                t.push_back(pick(3) ? Use(static_cast<Usage>(pick(15)), pick(3)) : kEnd);
                break;
            default:
                // Multiples of a half from -2 to 2: a pick of 0 gives -2 and a pick of 8 gives 2.
                t.push_back(F(float(int(pick(9)) - 4) * 0.5f));
                break;
            }
        }
        // About half of the streams get a closing end token; the rest also exercise running off
        // the end.
        if (pick(2))
            t.push_back(kEnd);
        std::string error;
        if (Decode(t, &error))
            ++accepted;
        ExpectCleanResult(t);
    }
    // Recorded in the test report and not asserted, as the number depends on the random streams.
    // It shows how many rounds got as far as the round-trip check.
    RecordProperty("accepted", accepted);
}

} // namespace
