// The instruction table (mnemonics, operand counts, classes), which source
// components each instruction reads, the names of the text form, and the
// token builders shared by the encoder and the tests' view of the format.
#include "platform/d3d9/shader/internal.h"

#include <charconv>
#include <cmath>

namespace d3d9::shader {

namespace {

// Describes the shader instruction set as data and derives from it what the encoder, the decoder
// checks and the text form need. An opcode's number indexes one table; token counts and the
// components a source reads follow from the class found there, so a wrong class upsets both. Name
// lookups work in both directions from shared tables. Apart from read-only tables there is no
// shared state, and numbers outside a table give a neutral answer such as zero, null or "unknown".
struct OpInfo {
    std::string_view mnemonic;
    int sources;
    detail::OpClass cls;
};

using detail::OpClass;
// Indexed by the opcode's numeric value, so the rows must stand in the same order as the Opcode
// enumerators.
constexpr OpInfo kOps[] = {
    {"nop", 0, OpClass::Nop},          {"mov", 1, OpClass::PerComponent}, {"add", 2, OpClass::PerComponent},
    {"mul", 2, OpClass::PerComponent}, {"mad", 3, OpClass::PerComponent}, {"dp2", 2, OpClass::Dot},
    {"dp3", 2, OpClass::Dot},          {"dp4", 2, OpClass::Dot},          {"rcp", 1, OpClass::Scalar},
    {"rsq", 1, OpClass::Scalar},       {"exp", 1, OpClass::Scalar},       {"log", 1, OpClass::Scalar},
    {"min", 2, OpClass::PerComponent}, {"max", 2, OpClass::PerComponent}, {"slt", 2, OpClass::PerComponent},
    {"sge", 2, OpClass::PerComponent}, {"cmp", 3, OpClass::PerComponent}, {"frc", 1, OpClass::PerComponent},
    {"lrp", 3, OpClass::PerComponent}, {"abs", 1, OpClass::PerComponent}, {"nrm", 1, OpClass::Normalize},
    {"pow", 2, OpClass::Scalar},       {"sin", 1, OpClass::Scalar},       {"cos", 1, OpClass::Scalar},
    {"crs", 2, OpClass::Cross},        {"flr", 1, OpClass::PerComponent}, {"texld", 2, OpClass::Texture},
    {"texldl", 2, OpClass::Texture},   {"texldb", 2, OpClass::Texture},   {"dcl", 0, OpClass::Declaration},
    {"def", 0, OpClass::Definition},   {"texkill", 1, OpClass::Kill},
};
// Catches a missing or extra row, but not two rows that have changed places.
static_assert(std::size(kOps) == static_cast<std::size_t>(Opcode::kCount));

// Null for a number past the table, which lets the lookups below accept raw values cast to Opcode.
const OpInfo* Info(Opcode op) {
    auto i = static_cast<std::size_t>(op);
    return i < std::size(kOps) ? &kOps[i] : nullptr;
}

// The position in this array is the usage number: "texcoord" stands at 5, so UsageFromName returns
// 5 for it.
constexpr std::string_view kUsageNames[detail::kUsageCount] = {
    "position", "blendweight", "blendindices", "normal", "psize", "texcoord", "tangent",
    "binormal", "tessfactor",  "positiont",    "color",  "fog",   "depth",    "sample",
};

} // namespace

int SourceCount(Opcode op) {
    const OpInfo* info = Info(op);
    return info ? info->sources : 0;
}

std::string_view Mnemonic(Opcode op) {
    const OpInfo* info = Info(op);
    return info ? info->mnemonic : std::string_view("unknown");
}

// The stage picks the base and the version fills the low 16 bits: 3.0 adds 0x0300, 2.1 adds
// 0x0201.
DWORD Program::VersionToken() const {
    DWORD base = stage == Stage::Vertex ? kVertexVersionBase : kPixelVersionBase;
    return base | (DWORD(major) << 8) | DWORD(minor);
}

// The first match wins. The result points into declarations, so changing that list can leave it
// dangling.
const Declaration* Program::FindDeclaration(RegFile file, std::uint16_t index) const {
    for (const Declaration& d : declarations) {
        if (d.file == file && d.index == index)
            return &d;
    }
    return nullptr;
}

namespace detail {

// The length is cut to eight bits before the shift, while the opcode is ORed in whole and must not
// reach the length field.
DWORD InstructionToken(Opcode op, int operandTokens) {
    return (DWORD(operandTokens & 0xFF) << kInstLengthShift) | DWORD(op);
}

// The mask is cut to four bits so that stray high bits cannot spill into neighbouring fields. The
// index is not cut, so it must fit below them.
DWORD DstToken(const DstOperand& dst) {
    return (DWORD(dst.file) << kFileShift) | (DWORD(dst.mask & 0xF) << kMaskShift) |
           (dst.saturate ? kSaturateBit : 0u) | DWORD(dst.index);
}

DWORD SrcToken(const SrcOperand& src) {
    return (DWORD(src.file) << kFileShift) | (DWORD(src.swizzle) << kSwizzleShift) |
           (DWORD(src.mod) << kSrcModShift) | DWORD(src.index);
}

// A sampler declaration carries its texture type, any other its usage with the usage index from
// bit 8 up: texcoord2 becomes 5 | (2 << 8) = 0x205.
DWORD DeclarationUsageToken(const Declaration& d) {
    if (d.file == RegFile::Sampler)
        return DWORD(d.textureType);
    return DWORD(d.usage) | (DWORD(d.usageIndex) << 8);
}

OpClass ClassOf(Opcode op) {
    const OpInfo* info = Info(op);
    return info ? info->cls : OpClass::Nop;
}

bool IsValidOpcode(DWORD value) {
    // TEXKILL (one source, no destination) has no token form yet: streams
    // naming it are refused; backends run it from decoded programs.
    return value < DWORD(Opcode::kCount) && value != DWORD(Opcode::TEXKILL);
}

// Counts the tokens after the instruction token. Declarations and definitions list zero sources in
// the table, so their lengths are fixed here; the default is one destination plus the sources,
// which makes mad 4.
int OperandTokenCount(Opcode op) {
    switch (ClassOf(op)) {
    case OpClass::Nop:
        return 0;
    case OpClass::Declaration:
        return 2;
    case OpClass::Definition:
        return 5;
    default:
        return 1 + SourceCount(op);
    }
}

namespace {

// Positions of each cross-product source that written component c needs:
// x = a.y*b.z - a.z*b.y, y = a.z*b.x - a.x*b.z, z = a.x*b.y - a.y*b.x.
constexpr std::uint8_t kCrossNeeds[3] = {0x6, 0x5, 0x3};

// A 2D lookup needs xy, the other types xyz. TEXLDL and TEXLDB also read w, so a 2D texldl gives
// 0x3 | 0x8 = 0xB.
std::uint8_t TexturePositions(Opcode op, TextureType type) {
    std::uint8_t coords = type == TextureType::Tex2D ? 0x3 : 0x7;
    if (op == Opcode::TEXLDL || op == Opcode::TEXLDB)
        coords |= 0x8;
    return coords;
}

} // namespace

// Returns a bit mask of operand positions, before the swizzle is applied. RegisterComponentsRead
// turns these into the register's own components.
std::uint8_t SourcePositionsRead(const Instruction& inst, int s, TextureType coordType) {
    if (s >= SourceCount(inst.op))
        return 0;
    std::uint8_t mask = inst.dst.mask & 0xF;
    switch (ClassOf(inst.op)) {
    case OpClass::PerComponent:
        return mask;
    case OpClass::Dot:
        // A dot product reads a fixed set of positions however few components it writes.
        return inst.op == Opcode::DP2 ? 0x3 : inst.op == Opcode::DP3 ? 0x7 : 0xF;
    case OpClass::Scalar:
        return 0x1;
    case OpClass::Normalize:
        // The length depends on x, y and z, so these are read even when only one component is
        // written. Position w counts only if it is written: mask 0x1 gives 0x7, mask 0x8 gives
        // 0xF.
        return std::uint8_t(0x7 | (mask & 0x8));
    // Joins the needs of the written components: writing x alone reads yz (0x6), writing xy reads
    // 0x6 | 0x5 = 0x7. A written w adds nothing.
    case OpClass::Cross: {
        std::uint8_t needs = 0;
        for (int c = 0; c < 3; ++c) {
            if (mask & (1 << c))
                needs |= kCrossNeeds[c];
        }
        return needs;
    }
    case OpClass::Texture:
        // Only source 0, the coordinates, has components to read; source 1 reports none.
        return s == 0 ? TexturePositions(inst.op, coordType) : 0;
    // There is no destination, so the write mask plays no part here.
    case OpClass::Kill:
        return 0x7;
    default:
        return 0;
    }
}

// Sends each position through the swizzle and merges duplicates: a dp3 source swizzled .xxxx has
// positions 0x7 but reads only component x, 0x1. When s is past the source count the positions are
// 0, so src[s] is not touched.
std::uint8_t RegisterComponentsRead(const Instruction& inst, int s, TextureType coordType) {
    std::uint8_t positions = SourcePositionsRead(inst, s, coordType);
    std::uint8_t components = 0;
    for (int p = 0; p < 4; ++p) {
        if (positions & (1 << p))
            components |= std::uint8_t(1 << inst.src[s].Component(p));
    }
    return components;
}

std::string_view UsageName(Usage usage) {
    auto i = static_cast<std::size_t>(usage);
    return i < std::size(kUsageNames) ? kUsageNames[i] : std::string_view("unknown");
}

// The match is exact and case-sensitive; an unknown name gives nullopt.
std::optional<Usage> UsageFromName(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kUsageNames); ++i) {
        if (kUsageNames[i] == name)
            return static_cast<Usage>(i);
    }
    return std::nullopt;
}

std::string_view TextureTypeName(TextureType type) {
    switch (type) {
    case TextureType::Tex2D:
        return "2d";
    case TextureType::Cube:
        return "cube";
    case TextureType::Volume:
        return "volume";
    }
    return "unknown";
}

std::optional<TextureType> TextureTypeFromName(std::string_view name) {
    // Comparing against TextureTypeName keeps both directions in step. A new type must be added to
    // this list as well as to that switch.
    for (TextureType t : {TextureType::Tex2D, TextureType::Cube, TextureType::Volume}) {
        if (TextureTypeName(t) == name)
            return t;
    }
    return std::nullopt;
}

// Takes the raw number, so a value can be tested before it is cast to TextureType.
bool IsValidTextureType(unsigned value) {
    return value >= 2 && value <= 4;
}

std::string RegisterName(RegFile file, unsigned index) {
    std::string n = std::to_string(index);
    switch (file) {
    case RegFile::Temp:
        return "r" + n;
    case RegFile::Input:
        return "v" + n;
    case RegFile::Const:
        return "c" + n;
    case RegFile::Sampler:
        return "s" + n;
    case RegFile::Output:
        return "o" + n;
    case RegFile::ColorOut:
        return "oC" + n;
    case RegFile::DepthOut:
        // Depth register 0 is written without its number.
        return index == 0 ? "oDepth" : "oDepth" + n;
    }
    return "?" + n;
}

// Bit 0 is x and bit 3 is w, so 0xB gives "xyw".
std::string MaskLetters(std::uint8_t mask) {
    std::string out;
    for (int c = 0; c < 4; ++c) {
        if (mask & (1 << c))
            out += "xyzw"[c];
    }
    return out;
}

// A full mask is the default and gets no suffix; 0x5 gives ".xz".
std::string MaskSuffix(std::uint8_t mask) {
    mask &= 0xF;
    return mask == 0xF ? std::string() : "." + MaskLetters(mask);
}

std::string SwizzleSuffix(std::uint8_t swizzle) {
    if (swizzle == kIdentitySwizzle)
        return {};
    // A temporary operand, used only so that Component does the swizzle decoding.
    SrcOperand s;
    s.swizzle = swizzle;
    std::string letters;
    for (int c = 0; c < 4; ++c)
        letters += "xyzw"[s.Component(c)];
    // One letter stands for four equal ones: .yyyy is shortened to .y, while .xxyz keeps all four.
    bool replicated = letters.find_first_not_of(letters[0]) == std::string::npos;
    return "." + (replicated ? letters.substr(0, 1) : letters);
}

// Unlike MaskSuffix, this spells out a full mask too, as in c3.xyzw.
std::string RegisterWithComponents(RegFile file, unsigned index, std::uint8_t mask) {
    return RegisterName(file, index) + "." + MaskLetters(mask);
}

std::string DeclarationMnemonic(const Declaration& d) {
    if (d.file == RegFile::Sampler)
        return "dcl_" + std::string(TextureTypeName(d.textureType));
    std::string name = "dcl_" + std::string(UsageName(d.usage));
    // Texcoord and color show their index even when it is 0, as in dcl_texcoord0, while position 0
    // is plain dcl_position and position 1 is dcl_position1.
    bool indexed = d.usage == Usage::TexCoord || d.usage == Usage::Color;
    if (d.usageIndex != 0 || indexed)
        name += std::to_string(d.usageIndex);
    return name;
}

std::string VersionName(Stage stage, unsigned major, unsigned minor) {
    std::string name = stage == Stage::Vertex ? "vs_" : "ps_";
    name += std::to_string(major) + "_";
    // Version 2.1 is written with an x, as in ps_2_x.
    name += (major == 2 && minor == 1) ? std::string("x") : std::to_string(minor);
    return name;
}

// Vertex shaders may be 1.1, 2.0, 2.1 or 3.0. Pixel shaders may be the same except 1.1, which
// falls through to the last test and fails.
bool IsSupportedVersion(Stage stage, unsigned major, unsigned minor) {
    if (stage == Stage::Vertex && major == 1)
        return minor == 1;
    if (major == 2)
        return minor == 0 || minor == 1;
    return major == 3 && minor == 0;
}

std::string FloatText(float value) {
    char buffer[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same float,
    // whatever the locale. It adds no terminator, so result.ptr marks the end.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace detail
} // namespace d3d9::shader
