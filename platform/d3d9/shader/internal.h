// Internal helpers shared by the bytecode tools (decoder, encoder, text forms,
// evaluator): token field layout, instruction classes, which source components
// an instruction reads, and the names used by the text form. Not part of the
// device's interface; only code in platform/d3d9/ includes it.
#pragma once

#include "platform/d3d9/shader/bytecode.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace d3d9::shader::detail {

// ---------------------------------------------------------------------------
// Token fields
// ---------------------------------------------------------------------------
inline constexpr DWORD kInstReservedMask = 0xFF000000u;
inline constexpr int kInstLengthShift = 16;
inline constexpr DWORD kInstOpcodeMask = 0x0000FFFFu;

inline constexpr int kFileShift = 28;
inline constexpr int kMaskShift = 24;
inline constexpr DWORD kSaturateBit = 1u << 20;
inline constexpr DWORD kIndexMask = 0x0000FFFFu;
inline constexpr DWORD kDstReservedMask = 0x00EF0000u; // bits 23..21, 19..16
inline constexpr int kSwizzleShift = 20;
inline constexpr int kSrcModShift = 18;
inline constexpr DWORD kSrcReservedMask = 0x00030000u; // bits 17..16
inline constexpr DWORD kDclReservedMask = 0xFFFF0000u; // second DCL token, bits 31..16

inline constexpr int kRegFileCount = 7;
inline constexpr int kUsageCount = 14;
inline constexpr std::uint8_t kIdentitySwizzle = 0xE4;
inline constexpr int kMaxUsageIndex = 15;

DWORD InstructionToken(Opcode op, int operandTokens);
DWORD DstToken(const DstOperand& dst);
DWORD SrcToken(const SrcOperand& src);
DWORD DeclarationUsageToken(const Declaration& declaration);

// ---------------------------------------------------------------------------
// Instruction classes
// ---------------------------------------------------------------------------
enum class OpClass : std::uint8_t {
    Nop,
    Declaration,  // DCL
    Definition,   // DEF
    PerComponent, // each written component reads the same component of every source
    Dot,          // DP2 DP3 DP4: a fixed set of components, result replicated
    Scalar,       // first selected component of each source, result replicated
    Normalize,    // NRM
    Cross,        // CRS
    Texture,      // TEX TEXLDL TEXLDB
    Kill,         // TEXKILL: reads a.xyz, writes nothing
};
OpClass ClassOf(Opcode op);
bool IsValidOpcode(DWORD value);
// Tokens that follow the instruction token: 0 for NOP, 2 for DCL, 5 for DEF,
// 1 + SourceCount otherwise.
int OperandTokenCount(Opcode op);
// Operand positions (bits 0..3 of the swizzled value) that source `s` of the
// instruction reads. `coordType` is the texture type of the sampler for TEX*.
std::uint8_t SourcePositionsRead(const Instruction& inst, int s, TextureType coordType);
// The same, mapped through the source's swizzle to register components.
std::uint8_t RegisterComponentsRead(const Instruction& inst, int s, TextureType coordType);

// ---------------------------------------------------------------------------
// Names of the text form
// ---------------------------------------------------------------------------
std::string_view UsageName(Usage usage); // "position", "texcoord", ...
std::optional<Usage> UsageFromName(std::string_view name);
std::string_view TextureTypeName(TextureType type); // "2d", "cube", "volume"
std::optional<TextureType> TextureTypeFromName(std::string_view name);
bool IsValidTextureType(unsigned value);
// "r3", "v0", "c10", "s1", "o2", "oC0", "oDepth".
std::string RegisterName(RegFile file, unsigned index);
// Components of a mask as letters: 0x3 -> "xy".
std::string MaskLetters(std::uint8_t mask);
// ".xy" for a partial mask, "" for the full mask.
std::string MaskSuffix(std::uint8_t mask);
// "" for identity, ".x" when all four components are the same, else ".yxzw".
std::string SwizzleSuffix(std::uint8_t swizzle);
// "r3.yz" naming the register components in `mask`.
std::string RegisterWithComponents(RegFile file, unsigned index, std::uint8_t mask);
// "dcl_texcoord0", "dcl_position", "dcl_2d".
std::string DeclarationMnemonic(const Declaration& declaration);

// Version names: "vs_2_0", "ps_3_0", "vs_2_x" (2.1).
std::string VersionName(Stage stage, unsigned major, unsigned minor);
bool IsSupportedVersion(Stage stage, unsigned major, unsigned minor);

// Shortest decimal text that reads back as the same float ("1", "0.5",
// "-inf"), as used by the disassembler.
std::string FloatText(float value);

// ---------------------------------------------------------------------------
// Decoder and encoder with locations
// ---------------------------------------------------------------------------
struct DecodeFailure {
    std::size_t offset = 0; // token offset the message is about
    bool atEnd = false;     // about the whole program (checks made at the end token)
    std::string message;    // what was wrong, without the offset
};
std::optional<Program> DecodeStream(std::span<const DWORD> tokens, DecodeFailure* failure);

// Encoding plus the token offset where each item starts, in stream order:
// declarations, then constant definitions, then code.
struct EncodedProgram {
    std::vector<DWORD> tokens;
    std::vector<std::size_t> itemOffsets;
};
EncodedProgram EncodeWithOffsets(const Program& program);

} // namespace d3d9::shader::detail
