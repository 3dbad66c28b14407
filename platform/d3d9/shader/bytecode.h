// The device's shader bytecode: a shader-model-2/3 style register machine.
//
// Shaders reach the device (CreateVertexShader / CreatePixelShader) as a
// stream of 32-bit tokens. This header defines that encoding, the decoded form
// the backends work on, and the tools around it (validator, disassembler,
// assembler, scalar reference evaluator). There is no control flow: the effect
// compiler unrolls loops and flattens branches before it emits code.
//
// Token stream
//   token 0          version: 0xFFFE0000 | major << 8 | minor (vertex shader)
//                             0xFFFF0000 | major << 8 | minor (pixel shader)
//   instructions     an instruction token followed by its operand tokens
//   last token       kEndToken
//
// Instruction token
//   bits 31..24  0
//   bits 23..16  number of tokens that follow (operands, and for DEF the 4 floats)
//   bits 15..0   Opcode
//
// Destination operand token
//   bits 31..28  RegFile
//   bits 27..24  write mask (bit 0 x, bit 1 y, bit 2 z, bit 3 w); never 0
//   bit  20      saturate the result to [0, 1]
//   bits 15..0   register index
//
// Source operand token
//   bits 31..28  RegFile
//   bits 27..20  swizzle: 2 bits per output component (x in bits 21..20, then
//                y, z, w), each selecting source component 0..3
//   bits 19..18  SrcMod
//   bits 15..0   register index
//
// Declarations are instructions too:
//   DCL     dst-style token naming the register (mask = components used), then
//           one token: bits 7..0 Usage (or TextureType for samplers), bits 15..8
//           usage index
//   DEF     dst-style token naming a Const register, then 4 raw IEEE floats
//
// Operand counts: every arithmetic instruction has one destination and
// SourceCount(op) sources; TEXKILL has its one source token and no destination
// token. Scalar instructions (RCP RSQ EXP LOG POW SIN COS)
// read the first component selected by each source's swizzle and write that
// value to every component of the write mask.
#pragma once

#include "platform/os/win32_types.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace d3d9::shader {

inline constexpr DWORD kEndToken = 0x0000FFFF;
inline constexpr DWORD kVertexVersionBase = 0xFFFE0000;
inline constexpr DWORD kPixelVersionBase = 0xFFFF0000;

// Limits. The validator refuses programs beyond them, so a backend may size
// fixed arrays by them.
inline constexpr int kMaxTemps = 32;
inline constexpr int kMaxConsts = 256;
inline constexpr int kMaxInputs = 16;
inline constexpr int kMaxOutputs = 12;     // vertex shader outputs
inline constexpr int kMaxColorOutputs = 4; // pixel shader colour outputs (render targets 0-3)
inline constexpr int kMaxSamplers = 16;
inline constexpr int kMaxInstructions = 16384; // after unrolling

enum class Stage : std::uint8_t { Vertex, Pixel };

enum class RegFile : std::uint8_t {
    Temp = 0,     // r#: read/write temporaries, start as 0
    Input = 1,    // v#: vertex attributes / interpolated pixel inputs (declared)
    Const = 2,    // c#: float4 constants (device constants, or DEF)
    Sampler = 3,  // s#: texture samplers (declared), only as the sampler source of TEX*
    Output = 4,   // o#: vertex shader outputs (declared with a usage)
    ColorOut = 5, // oC#: pixel shader colour outputs
    DepthOut = 6, // oDepth: pixel shader depth output (index 0, x only)
};

enum class SrcMod : std::uint8_t { None = 0, Negate = 1, Abs = 2, NegateAbs = 3 };

// Input/output semantics (values as the platform's vertex-declaration usages).
enum class Usage : std::uint8_t {
    Position = 0,
    BlendWeight = 1,
    BlendIndices = 2,
    Normal = 3,
    PointSize = 4,
    TexCoord = 5,
    Tangent = 6,
    Binormal = 7,
    TessFactor = 8,
    PositionT = 9,
    Color = 10,
    Fog = 11,
    Depth = 12,
    Sample = 13,
};

enum class TextureType : std::uint8_t { Tex2D = 2, Cube = 3, Volume = 4 };

enum class Opcode : std::uint16_t {
    NOP = 0,
    MOV = 1,      // d = a
    ADD = 2,      // d = a + b
    MUL = 3,      // d = a * b
    MAD = 4,      // d = a * b + c
    DP2 = 5,      // d = a.x*b.x + a.y*b.y (replicated)
    DP3 = 6,      // d = dot(a.xyz, b.xyz) (replicated)
    DP4 = 7,      // d = dot(a, b) (replicated)
    RCP = 8,      // scalar: d = 1 / a  (1/0 = +inf)
    RSQ = 9,      // scalar: d = 1 / sqrt(|a|)
    EXP = 10,     // scalar: d = 2^a
    LOG = 11,     // scalar: d = log2(|a|)  (log2(0) = -inf)
    MIN = 12,     // d = min(a, b)
    MAX = 13,     // d = max(a, b)
    SLT = 14,     // d = a < b ? 1 : 0
    SGE = 15,     // d = a >= b ? 1 : 0
    CMP = 16,     // d = a >= 0 ? b : c
    FRC = 17,     // d = a - floor(a)
    LRP = 18,     // d = a * (b - c) + c
    ABS = 19,     // d = |a|
    NRM = 20,     // d.xyz = a.xyz / length(a.xyz); d.w = a.w / length(a.xyz)
    POW = 21,     // scalar: d = |a| ^ b
    SIN = 22,     // scalar: d = sin(a)
    COS = 23,     // scalar: d = cos(a)
    CRS = 24,     // d.xyz = cross(a.xyz, b.xyz); mask must not include w
    FLR = 25,     // d = floor(a)
    TEX = 26,     // d = sample(sampler b, coords a.xy)       (b is a Sampler operand)
    TEXLDL = 27,  // d = sample(sampler b, a.xy, level a.w)
    TEXLDB = 28,  // d = sample(sampler b, a.xy, bias a.w)
    DCL = 29,     // declaration (see above)
    DEF = 30,     // constant definition (see above)
    TEXKILL = 31, // pixel shaders: discard the pixel when any of a.x, a.y, a.z < 0; no destination
    kCount
};

// Number of source operands of an arithmetic or texture instruction (0 for DCL/DEF/NOP).
int SourceCount(Opcode op);
// Lower-case mnemonic ("mov", "texldl", ...).
std::string_view Mnemonic(Opcode op);

struct DstOperand {
    RegFile file = RegFile::Temp;
    std::uint16_t index = 0;
    std::uint8_t mask = 0xF;
    bool saturate = false;

    bool operator==(const DstOperand&) const = default;
};

struct SrcOperand {
    RegFile file = RegFile::Temp;
    std::uint16_t index = 0;
    std::uint8_t swizzle = 0xE4; // identity .xyzw: x=0, y=1<<2, z=2<<4, w=3<<6
    SrcMod mod = SrcMod::None;

    // Source component that output component `c` (0..3) reads.
    int Component(int c) const { return (swizzle >> (2 * c)) & 3; }

    bool operator==(const SrcOperand&) const = default;
};

struct Instruction {
    Opcode op = Opcode::NOP;
    DstOperand dst;
    std::array<SrcOperand, 3> src{};

    bool operator==(const Instruction&) const = default;
};

struct Declaration {
    RegFile file = RegFile::Input; // Input, Output or Sampler
    std::uint16_t index = 0;
    std::uint8_t mask = 0xF;
    Usage usage = Usage::Position; // for Input / Output
    std::uint8_t usageIndex = 0;
    TextureType textureType = TextureType::Tex2D; // for Sampler

    bool operator==(const Declaration&) const = default;
};

struct ConstantDef {
    std::uint16_t index = 0;
    std::array<float, 4> value{};

    bool operator==(const ConstantDef&) const = default;
};

// A decoded, validated program.
struct Program {
    Stage stage = Stage::Vertex;
    std::uint8_t major = 2;
    std::uint8_t minor = 0;
    std::vector<Declaration> declarations; // inputs, outputs, samplers
    std::vector<ConstantDef> constants;    // DEF values; they override device constants
    std::vector<Instruction> code;         // arithmetic and texture instructions in order

    DWORD VersionToken() const;
    const Declaration* FindDeclaration(RegFile file, std::uint16_t index) const;

    bool operator==(const Program&) const = default;
};

// Decodes and validates a token stream of at most `maxTokens` tokens (the
// stream ends at kEndToken). Refuses, with a message naming the token offset and
// what was wrong, anything malformed: a bad version, unknown opcode, wrong
// token count, a register file not allowed in that position or stage, an index
// beyond the limits, an empty write mask, an undeclared input/output/sampler,
// a temporary read before it is written, a missing end token. Never reads past
// maxTokens. The rules in full:
//   versions     vs_1_1, vs_2_0, vs_2_x (2.1), vs_3_0, ps_2_0, ps_2_x, ps_3_0
//   order        DCL and DEF come before the first instruction; at most
//                kMaxInstructions instructions (NOP included)
//   tokens       reserved bits are 0; DCL usage index <= 15; a sampler DCL has
//                the full mask and no usage index; DEF names c# with the full
//                mask and no NaN component
//   declarations v# (vertex: any usage; pixel: texcoord# or color#), o#
//                (vertex only; position0 declares all four components), s#;
//                each register and each (usage, index) of a file once
//   operands     destinations: vertex r#, o#; pixel r#, oC0-3, oDepth (mask
//                .x only); sources r#, v#, c#; s# only as the second source of
//                TEX/TEXLDL/TEXLDB, with identity swizzle and no modifier;
//                CRS does not write w; TEX/TEXLDB only in pixel shaders
//   components   per component, through the swizzle: temporaries are written
//                before they are read, inputs are read inside their declared
//                mask, outputs are written inside theirs (TEX reads a.xy, or
//                a.xyz for cube/volume samplers, plus a.w for TEXLDL/TEXLDB)
//   outputs      a vertex shader writes all of its position output; a pixel
//                shader writes at least one of oC0-3
//   version      the limits of its version (CheckVersionLimits below)
std::optional<Program> Decode(std::span<const DWORD> tokens, std::string* error);
// Length in tokens (including the end token) of a stream, or 0 if no end token
// is found within maxTokens.
std::size_t StreamLength(const DWORD* tokens, std::size_t maxTokens);

std::vector<DWORD> Encode(const Program& program);

// What a shader version guarantees. A slot limit of 0 is not checked (ps_2_0
// counts arithmetic and texture slots apart, the others count them together).
// Versions without a row of their own (vs_1_1, vs_2_x, ps_2_x) get the
// bytecode's maxima above.
struct VersionLimits {
    int arithmeticSlots;     // ps_2_0: 64
    int textureSlots;        // ps_2_0: 32 (texld, texldb, texkill)
    int totalSlots;          // vs_2_0: 256; vs_3_0, ps_3_0: 512
    int temps;               // r#: 12 in 2_0, 32 in 3_0
    int constants;           // c#: ps_2_0 32, ps_3_0 224, vertex 256
    int samplers;            // s#: pixel 16, vs_3_0 4, vs_2_0 none
    int inputs;              // v# registers: ps_3_0 10, otherwise 16
    int texcoords;           // 2_0 interfaces: texcoord0-7 (0: not checked)
    int colors;              // 2_0 interfaces: color0-1 (0: not checked)
    bool restrictedSwizzles; // ps_2_0: the swizzles of SwizzleAllowed only
    bool textureLod;         // texldl allowed
};
const VersionLimits& VersionLimitsOf(Stage stage, unsigned major, unsigned minor);

enum class SlotKind : std::uint8_t { None, Arithmetic, Texture };
SlotKind SlotKindOf(Opcode op);
// Instruction slots an instruction takes as the 2.0 and 3.0 models count them
// (dp2 as dp2add, flr as frc and add, sin and cos as sincos).
int InstructionSlots(Opcode op);
// Whether source `s` of `inst` reads through a swizzle the program's version
// allows, judged on the components the instruction reads: in ps_2_0 a source
// takes .xyzw, a replicated component, .yzxw, .zxyw or .wzyx, and texture
// coordinates take no swizzle. Always true for the other versions.
bool SwizzleAllowed(const Program& program, const Instruction& inst, int s);
// Positions (bits 0..3 of the swizzled value) that source `s` of `inst` reads,
// for a 2D sampler where it is a texture instruction.
std::uint8_t SourcePositions(const Instruction& inst, int s);

// The first place where a decoded program goes beyond its version's limits:
// the item (a declaration, definition or instruction, by index) and a message
// naming the version, the limit and the count.
struct LimitViolation {
    enum class Item : std::uint8_t { Declaration, Definition, Code };
    Item item = Item::Code;
    std::size_t index = 0;
    std::string message;
};
std::optional<LimitViolation> CheckVersionLimits(const Program& program);

// Text form, one instruction per line, e.g.
//   vs_2_0
//   dcl_position v0
//   dcl_texcoord0 o1.xy
//   def c10, 1, 0.5, 0, 0
//   dp4 o0.x, v0, c0
//   mad_sat r0.xy, -r1.yxzw, c2.x, |r3|
//   texld r0, v0, s0
// Declarations print the usage index for texcoord and color always, for the
// others when not 0; masks and swizzles print only when not .xyzw, a swizzle
// of one repeated component as one letter. DEF values print as the shortest
// text that reads back as the same float ("inf", "-0"). The assembler also
// takes comments ("//" or ";"), 1-3 letter swizzles (the last letter repeats)
// and a usage without its index (0).
std::string Disassemble(const Program& program);
// One instruction in the same text form ("mad_sat r0.xy, -r1.yxzw, c2.x, |r3|").
std::string DisassembleInstruction(const Instruction& instruction);
// Parses the text form above (used by tests and developer tools). Errors name
// the line and what was expected.
std::optional<Program> Assemble(std::string_view text, std::string* error);

// Scalar reference evaluation of one shader invocation: the plain definition
// of every instruction that the backends are checked against.
using Vec4 = std::array<float, 4>;
struct EvalContext {
    std::span<const Vec4> constants; // device constants c0..; DEF values take precedence
    std::span<const Vec4> inputs;    // v0..
    // Texture sampling for TEX/TEXLDL/TEXLDB: sampler index, coordinates,
    // mode (0 = implicit level 0, 1 = explicit level in lodOrBias, 2 = bias).
    std::function<Vec4(int sampler, const Vec4& coord, int mode, float lodOrBias)> sample;
};
struct EvalResult {
    std::array<Vec4, kMaxOutputs> outputs{};     // o# (vertex)
    std::array<Vec4, kMaxColorOutputs> colors{}; // oC# (pixel)
    float depth = 0.0f;
    bool depthWritten = false;
    bool killed = false; // a texkill discarded the pixel
};
EvalResult Evaluate(const Program& program, const EvalContext& context);
// The value one component of an instruction computes from the components of
// its sources, for the instructions that work component by component (MOV ADD
// MUL MAD MIN MAX SLT SGE CMP FRC LRP ABS FLR) or on one scalar (RCP RSQ EXP
// LOG POW SIN COS); 0 for every other opcode. Evaluate uses it, and so does the
// effect compiler when it folds constants, so both agree with the device.
float EvaluateComponent(Opcode op, float a, float b, float c);

} // namespace d3d9::shader
