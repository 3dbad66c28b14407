// What each shader version guarantees (VersionLimitsOf) and the check of a
// program against it (CheckVersionLimits). The decoder runs the check on every
// stream, so hand-assembled bytecode meets the same limits as compiled code;
// the effect compiler runs it on what it emits to report the entry point.
#include "platform/d3d9/shader/internal.h"

#include <algorithm>

namespace d3d9::shader {

namespace {

using namespace detail;

// Versions without their own row (vs_1_1, vs_2_x, ps_2_x) get the bytecode's
// own maxima: their limits are device capabilities rather than fixed numbers.
constexpr VersionLimits kGeneric = {
    0, 0, kMaxInstructions, kMaxTemps, kMaxConsts, kMaxSamplers, kMaxInputs, 0, 0, false, true,
};
// A zero in a slot, texcoord or colour field switches that check off, while a zero sampler count
// means the version has none. Here the 256 slots are one total shared by arithmetic and texture
// instructions, samplers are 0, and texldl is refused.
constexpr VersionLimits kVs20 = {0, 0, 256, 12, 256, 0, kMaxInputs, 8, 2, false, false};
constexpr VersionLimits kVs30 = {0, 0, 512, 32, 256, 4, kMaxInputs, 0, 0, false, true};
// Arithmetic (64) and texture (32) slots are budgeted separately. The total is 0, so there is no
// joint cap: 64 arithmetic plus 32 texture slots still pass. This is the only row that restricts
// swizzles.
constexpr VersionLimits kPs20 = {64, 32, 0, 12, 32, kMaxSamplers, kMaxInputs, 8, 2, true, false};
// Inputs are capped by register number, v0 to v9, and the texcoord and colour limits are off, so a
// usage such as texcoord9 is accepted.
constexpr VersionLimits kPs30 = {0, 0, 512, 32, 224, kMaxSamplers, 10, 0, 0, false, true};

// ps_2_0 reads a source through one of these swizzles only.
constexpr std::uint8_t kPs20Swizzles[] = {
    0xE4,                   // .xyzw
    0x00, 0x55, 0xAA, 0xFF, // .x .y .z .w
    0xC9,                   // .yzxw
    0xD2,                   // .zxyw
    0x1B,                   // .wzyx
};

// True when `swizzle` agrees with `allowed` on every position read.
bool AgreesOn(std::uint8_t swizzle, std::uint8_t allowed, std::uint8_t positions) {
    // Position p takes two bits of the swizzle, starting at bit 2p. Positions that are not read
    // are ignored: .xyyy (0x54) agrees with .xyzw (0xE4) when positions is 0x3, because both
    // select x then y. With no position read, the answer is true.
    for (int p = 0; p < 4; ++p) {
        if ((positions & (1 << p)) && ((swizzle >> (2 * p)) & 3) != ((allowed >> (2 * p)) & 3))
            return false;
    }
    return true;
}

// Spells only the components that are read, in position order, for the messages: swizzle 0xC9 with
// positions 0x7 gives ".yzx".
std::string Letters(std::uint8_t swizzle, std::uint8_t positions) {
    std::string out = ".";
    for (int p = 0; p < 4; ++p) {
        if (positions & (1 << p))
            out += "xyzw"[(swizzle >> (2 * p)) & 3];
    }
    return out;
}

} // namespace

// Only minor version 0 has a row of its own, so 2.1 (the 2_x versions) must fall through to the
// generic limits. The reference is to a constant with static lifetime, so callers may keep it.
const VersionLimits& VersionLimitsOf(Stage stage, unsigned major, unsigned minor) {
    if (minor == 0 && major == 2)
        return stage == Stage::Vertex ? kVs20 : kPs20;
    if (minor == 0 && major == 3)
        return stage == Stage::Vertex ? kVs30 : kPs30;
    return kGeneric;
}

// Chooses the budget an instruction is charged to. TEXKILL counts as a texture instruction
// although it samples nothing. A new opcode lands in Arithmetic unless it is listed here.
SlotKind SlotKindOf(Opcode op) {
    switch (op) {
    case Opcode::NOP:
    case Opcode::DCL:
    case Opcode::DEF:
        return SlotKind::None;
    case Opcode::TEX:
    case Opcode::TEXLDL:
    case Opcode::TEXLDB:
    case Opcode::TEXKILL:
        return SlotKind::Texture;
    default:
        return SlotKind::Arithmetic;
    }
}

// Cost of an instruction in slots, so a short program can still exceed a limit: one NRM and one
// SIN take 3 + 8 = 11 of the 64 arithmetic slots of ps_2_0. The zero cases match SlotKind::None,
// and an unlisted opcode costs 1.
int InstructionSlots(Opcode op) {
    switch (op) {
    case Opcode::NOP:
    case Opcode::DCL:
    case Opcode::DEF:
        return 0;
    case Opcode::DP2: // dp2add
    case Opcode::LRP:
    case Opcode::CRS:
    case Opcode::FLR: // frc and add
        return 2;
    case Opcode::NRM:
    case Opcode::POW:
        return 3;
    case Opcode::SIN: // sincos
    case Opcode::COS:
        return 8;
    default:
        return 1;
    }
}

// Answers for a 2D sampler when the opcode is a texture read. SwizzleAllowed looks up the declared
// texture type instead.
std::uint8_t SourcePositions(const Instruction& inst, int s) {
    return SourcePositionsRead(inst, s, TextureType::Tex2D);
}

bool SwizzleAllowed(const Program& program, const Instruction& inst, int s) {
    if (!VersionLimitsOf(program.stage, program.major, program.minor).restrictedSwizzles)
        return true;
    TextureType type = TextureType::Tex2D;
    if (ClassOf(inst.op) == OpClass::Texture) {
        if (s == 1)
            return true; // the sampler
        // The texture type decides which coordinate components are read, and so which part of the
        // swizzle matters. Without a declaration for the sampler, 2D is assumed.
        if (const Declaration* d = program.FindDeclaration(RegFile::Sampler, inst.src[1].index))
            type = d->textureType;
    }
    std::uint8_t positions = SourcePositionsRead(inst, s, type);
    std::uint8_t swizzle = inst.src[s].swizzle;
    // Coordinates must be the identity on the positions read, which is stricter than the list
    // below: .yzxw is fine for arithmetic but refused here.
    if (ClassOf(inst.op) == OpClass::Texture)
        return AgreesOn(swizzle, kIdentitySwizzle, positions);
    // One allowed swizzle has to match at all the positions read. With x and y read, .yzzz passes
    // through .yzxw, but .yxzw fails because no entry starts with y, x.
    return std::any_of(std::begin(kPs20Swizzles), std::end(kPs20Swizzles),
                       [&](std::uint8_t allowed) { return AgreesOn(swizzle, allowed, positions); });
}

// Returns the first violation met, or nullopt when the program fits. The order is declarations,
// constant definitions, slot totals, then operands in code order. The item kind and index identify
// the element at fault, so a caller can map the message back to its place in the program.
std::optional<LimitViolation> CheckVersionLimits(const Program& program) {
    const VersionLimits& limits = VersionLimitsOf(program.stage, program.major, program.minor);
    const std::string name = VersionName(program.stage, program.major, program.minor);
    auto violation = [](LimitViolation::Item item, std::size_t index, std::string message) {
        return LimitViolation{item, index, std::move(message)};
    };

    // Declarations: samplers, inputs and their usages, outputs.
    for (std::size_t i = 0; i < program.declarations.size(); ++i) {
        const Declaration& d = program.declarations[i];
        std::string reg = RegisterName(d.file, d.index);
        if (d.file == RegFile::Sampler && d.index >= limits.samplers) {
            // The zero case needs its own wording, because the register range in the other message
            // is built from the limit minus one.
            std::string message = limits.samplers == 0
                                      ? name + " has no samplers; the shader declares " + reg
                                      : name + " has " + std::to_string(limits.samplers) + " samplers (s0-s" +
                                            std::to_string(limits.samplers - 1) + "); the shader declares " +
                                            reg;
            return violation(LimitViolation::Item::Declaration, i, message);
        }
        if (d.file == RegFile::Input && d.index >= limits.inputs) {
            return violation(LimitViolation::Item::Declaration, i,
                             name + " has " + std::to_string(limits.inputs) +
                                 " input registers; the shader uses " + reg);
        }
        bool interface =
            d.file == RegFile::Output || (d.file == RegFile::Input && program.stage == Stage::Pixel);
        // Samplers and vertex shader inputs stop here. The texcoord and colour limits apply to
        // vertex outputs and pixel inputs, so a vs_2_0 input declared texcoord9 is not refused.
        if (!interface)
            continue;
        const char* what = d.file == RegFile::Input ? "inputs" : "outputs";
        if (limits.texcoords && d.usage == Usage::TexCoord && d.usageIndex >= limits.texcoords) {
            return violation(LimitViolation::Item::Declaration, i,
                             name + " has " + std::to_string(limits.texcoords) + " texture coordinate " +
                                 what + " (texcoord0-" + std::to_string(limits.texcoords - 1) +
                                 "); the shader declares texcoord" + std::to_string(d.usageIndex));
        }
        if (limits.colors && d.usage == Usage::Color && d.usageIndex >= limits.colors) {
            return violation(LimitViolation::Item::Declaration, i,
                             name + " has " + std::to_string(limits.colors) + " colour " + what +
                                 " (color0-" + std::to_string(limits.colors - 1) +
                                 "); the shader declares color" + std::to_string(d.usageIndex));
        }
    }

    // Constant registers: definitions, then reads.
    auto constantViolation = [&](LimitViolation::Item item, std::size_t i, unsigned index) {
        // The needed count comes from the register at hand, not the highest one in the program:
        // c32 under ps_2_0 reports that 33 are needed.
        return violation(item, i,
                         name + " has " + std::to_string(limits.constants) + " constant registers (c0-c" +
                             std::to_string(limits.constants - 1) + "); the shader needs " +
                             std::to_string(index + 1) + " (c" + std::to_string(index) + ")");
    };
    for (std::size_t i = 0; i < program.constants.size(); ++i) {
        if (program.constants[i].index >= limits.constants)
            return constantViolation(LimitViolation::Item::Definition, i, program.constants[i].index);
    }

    // Slots by kind: the whole count, found at the first instruction beyond the limit.
    struct Count {
        int limit = 0;
        const char* what = "";
        int slots = 0;
        std::size_t first = 0;
    };
    // The order is tied to the index tests in the loop below, and it also decides which excess is
    // reported first.
    Count counts[3] = {{limits.arithmeticSlots, " arithmetic instruction slots"},
                       {limits.textureSlots, " texture instruction slots"},
                       {limits.totalSlots, " instruction slots"}};
    for (std::size_t i = 0; i < program.code.size(); ++i) {
        SlotKind kind = SlotKindOf(program.code[i].op);
        int slots = InstructionSlots(program.code[i].op);
        for (int c = 0; c < 3; ++c) {
            bool counted =
                c == 2 || (c == 0 && kind == SlotKind::Arithmetic) || (c == 1 && kind == SlotKind::Texture);
            if (!counted || slots == 0)
                continue;
            Count& count = counts[c];
            // True at most once per counter, since slots only grow. With a limit of 64 and 63
            // used, an NRM moves the count to 66 and is recorded; the next instruction starts
            // above 64 and leaves first alone.
            if (count.slots <= count.limit && count.slots + slots > count.limit)
                count.first = i;
            count.slots += slots;
        }
    }
    // Runs after the whole program is counted, so the message gives the full need while the index
    // still points at the instruction that crossed the limit. A limit of 0 is skipped.
    for (const Count& count : counts) {
        if (count.limit && count.slots > count.limit) {
            return violation(LimitViolation::Item::Code, count.first,
                             name + " allows " + std::to_string(count.limit) + count.what +
                                 "; the shader needs " + std::to_string(count.slots));
        }
    }

    // Code: registers, texture forms, swizzles.
    for (std::size_t i = 0; i < program.code.size(); ++i) {
        const Instruction& inst = program.code[i];
        auto at = [&](std::string message) {
            return violation(LimitViolation::Item::Code, i, std::move(message));
        };
        if (inst.op == Opcode::TEXLDL && !limits.textureLod)
            return at("texldl needs vs_3_0 or ps_3_0; " + name + " has no explicit-level texture read");
        // NOP has no operand tokens, so its operand fields must not be checked against the limits.
        if (inst.op == Opcode::NOP)
            continue;
        // TEXKILL only reads, so its dst field does not count as a use of a temporary.
        bool writes = inst.op != Opcode::TEXKILL;
        if (writes && inst.dst.file == RegFile::Temp && inst.dst.index >= limits.temps) {
            return at(name + " has " + std::to_string(limits.temps) + " temporary registers (r0-r" +
                      std::to_string(limits.temps - 1) + "); the shader needs " +
                      std::to_string(inst.dst.index + 1) + " (r" + std::to_string(inst.dst.index) + ")");
        }
        for (int s = 0; s < SourceCount(inst.op); ++s) {
            const SrcOperand& src = inst.src[s];
            // Catches constants set by the device, which have no DEF and so were not seen by the
            // definitions pass.
            if (src.file == RegFile::Const && src.index >= limits.constants)
                return constantViolation(LimitViolation::Item::Code, i, src.index);
            if (!SwizzleAllowed(program, inst, s)) {
                std::uint8_t positions = SourcePositionsRead(inst, s, TextureType::Tex2D);
                std::string read = RegisterName(src.file, src.index) + Letters(src.swizzle, positions);
                // The two messages mirror the two rules in SwizzleAllowed; change them together.
                if (ClassOf(inst.op) == OpClass::Texture)
                    return at(name + " takes texture coordinates unswizzled; " +
                              std::string(Mnemonic(inst.op)) + " reads " + read);
                return at(name + " takes only the swizzles .xyzw, .x, .y, .z, .w, .yzxw, .zxyw and .wzyx; " +
                          std::string(Mnemonic(inst.op)) + " reads " + read);
            }
        }
    }
    return std::nullopt;
}

} // namespace d3d9::shader
