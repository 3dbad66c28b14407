// Decoder and validator of token streams (Decode, StreamLength).
//
// One pass over the stream: the version token, then declarations and constant
// definitions (which must come before the first instruction), then the code,
// then the end token. Every refusal names the token offset and what was wrong.
// Besides the token format, the validator checks what a backend relies on:
// register files and indices allowed per operand and stage, declared
// inputs/outputs/samplers, read components inside the declared masks,
// temporaries written (per component) before they are read, and the outputs a
// stage must write. It never reads past the span it is given.
#include "platform/d3d9/shader/internal.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace d3d9::shader {

namespace {

using namespace detail;

// Formats the value as 0x and eight digits, ten characters plus the terminator, so 16 bytes hold
// it. The cast gives %X the unsigned int it expects, whatever integer type DWORD is.
std::string Hex(DWORD value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", unsigned(value));
    return buffer;
}

// Returns a count, so the highest legal index is one less: 32 temporaries means r0 to r31. The
// depth output has one register, which leaves index 0 alone as legal.
unsigned IndexLimit(RegFile file) {
    switch (file) {
    case RegFile::Temp:
        return kMaxTemps;
    case RegFile::Input:
        return kMaxInputs;
    case RegFile::Const:
        return kMaxConsts;
    case RegFile::Sampler:
        return kMaxSamplers;
    case RegFile::Output:
        return kMaxOutputs;
    case RegFile::ColorOut:
        return kMaxColorOutputs;
    case RegFile::DepthOut:
        return 1;
    }
    // Reached just for a value outside the enumeration. A limit of 0 makes CheckIndex refuse any
    // index for it.
    return 0;
}

// Plural noun that CheckIndex puts after the limit, as in "32 temporaries".
std::string_view FileDescription(RegFile file) {
    switch (file) {
    case RegFile::Temp:
        return "temporaries";
    case RegFile::Input:
        return "inputs";
    case RegFile::Const:
        return "constants";
    case RegFile::Sampler:
        return "samplers";
    case RegFile::Output:
        return "outputs";
    case RegFile::ColorOut:
        return "colour outputs";
    case RegFile::DepthOut:
        return "depth outputs";
    }
    return "registers";
}

// Groups the register files an instruction may write but not read back; CheckSource refuses them
// as sources.
bool IsOutputFile(RegFile file) {
    return file == RegFile::Output || file == RegFile::ColorOut || file == RegFile::DepthOut;
}

// One decoder handles one stream. The checks of later tokens depend on what earlier ones left in
// the members (stage, declarations, written components), and nothing resets that state, so Run is
// meant to be called once per object. The read methods return false after recording the reason
// through Fail, and the first failure ends the pass.
class Decoder {
  public:
    explicit Decoder(std::span<const DWORD> tokens) : tokens_(tokens) {}

    std::optional<Program> Run(DecodeFailure* failure) {
        bool ok = ReadAll();
        // The failure record is copied on success too, where it still has its default contents;
        // the empty optional is what tells the caller that decoding failed.
        if (failure)
            *failure = failure_;
        if (!ok)
            return std::nullopt;
        // A member is not moved implicitly on return, so without std::move the vectors of
        // declarations, constants and code would be copied. It leaves program_ emptied out.
        return std::move(program_);
    }

  private:
    // Returns false so that a check can record its reason and leave in one statement, "return
    // Fail(...)". The offset counts tokens from the start of the stream, with the version token at
    // 0.
    bool Fail(std::size_t offset, std::string message) {
        failure_.offset = offset;
        failure_.message = std::move(message);
        return false;
    }
    // For faults of omission, such as an output that is never written: no single token is wrong,
    // so the offset is that of the end token and atEnd tells the two kinds apart.
    bool FailAtEnd(std::size_t offset, std::string message) {
        failure_.atEnd = true;
        return Fail(offset, std::move(message));
    }

    // Walks from one instruction token to the next. Each round checks the header first, which
    // proves the operand tokens exist, and then lets ReadItem interpret them.
    bool ReadAll() {
        if (tokens_.empty())
            return Fail(0, "empty stream: no version token");
        if (!ReadVersion())
            return false;
        std::size_t pos = 1;
        for (;;) {
            // A stream without an end token arrives here with pos equal to the size, since the
            // header check refuses an instruction whose operands would run past the span.
            if (pos >= tokens_.size()) {
                return Fail(pos, "the stream ends without the end token (" + Hex(kEndToken) + ")");
            }
            DWORD token = tokens_[pos];
            // Has to be tested before the header is decoded, because the end token would otherwise
            // be reported as an unknown opcode. Tokens after it are not looked at.
            if (token == kEndToken)
                return CheckEnd(pos);
            int length = 0;
            if (!ReadInstructionHeader(pos, &length))
                return false;
            // The cast relies on ReadInstructionHeader having refused values that are not opcodes.
            if (!ReadItem(static_cast<Opcode>(token & kInstOpcodeMask), pos))
                return false;
            // One for the instruction token plus its operands: a mad has a destination and three
            // sources, so it advances pos by 5.
            pos += 1 + std::size_t(length);
        }
    }

    // Splits the token into stage, major and minor: 0xFFFE0300 has the vertex base, major 3 and
    // minor 0, so it is vs_3_0. ReadAll has already made sure that token 0 exists.
    bool ReadVersion() {
        DWORD v = tokens_[0];
        DWORD base = v & 0xFFFF0000u;
        if (base != kVertexVersionBase && base != kPixelVersionBase) {
            return Fail(0, "bad version token " + Hex(v) +
                               ": expected 0xFFFE0000 (vertex) or 0xFFFF0000 (pixel) | major << 8 | minor");
        }
        Stage stage = base == kVertexVersionBase ? Stage::Vertex : Stage::Pixel;
        unsigned major = (v >> 8) & 0xFF, minor = v & 0xFF;
        std::string name = VersionName(stage, major, minor);
        // Comes before the general test so that 1.x pixel shaders get a message of their own
        // rather than the list of versions.
        if (stage == Stage::Pixel && major == 1) {
            return Fail(0, "pixel shader version " + name + " is not supported (ps_2_0 and later)");
        }
        if (!IsSupportedVersion(stage, major, minor)) {
            return Fail(0, "unsupported shader version " + name +
                               " (vs_1_1, vs_2_0, vs_2_x, vs_3_0, ps_2_0, ps_2_x, ps_3_0)");
        }
        // The stage must be in place before any declaration or instruction is read, as it decides
        // which registers and opcodes they may use.
        program_.stage = stage;
        program_.major = std::uint8_t(major);
        program_.minor = std::uint8_t(minor);
        return true;
    }

    // Checks the instruction token at `pos` and that its operands fit in the stream.
    bool ReadInstructionHeader(std::size_t pos, int* length) {
        // The length in the token must equal the operand count of the opcode. The item readers
        // depend on this: they index at + 1, at + 2 and so on without bounds checks of their own.
        DWORD token = tokens_[pos];
        if (token & kInstReservedMask) {
            return Fail(pos, "instruction token " + Hex(token) + " has reserved bits 31..24 set");
        }
        DWORD value = token & kInstOpcodeMask;
        if (!IsValidOpcode(value)) {
            return Fail(pos, "unknown opcode " + std::to_string(value) + " (token " + Hex(token) + ")");
        }
        auto op = static_cast<Opcode>(value);
        *length = int((token >> kInstLengthShift) & 0xFF);
        int expected = OperandTokenCount(op);
        std::string name(Mnemonic(op));
        if (*length != expected) {
            return Fail(pos, name + " takes " + std::to_string(expected) +
                                 " operand tokens, the instruction token says " + std::to_string(*length));
        }
        // Tokens after the instruction token. It cannot wrap around because ReadAll calls this
        // with pos below the size. With 10 tokens and a mad at 7, 2 are left where 4 are needed,
        // and the stream is refused.
        std::size_t left = tokens_.size() - pos - 1;
        if (left < std::size_t(expected)) {
            return Fail(pos, "the stream ends inside " + name + " (" + std::to_string(expected) +
                                 " operand tokens needed, " + std::to_string(left) +
                                 " left) without the end token");
        }
        return true;
    }

    // Anything that is neither a declaration nor a definition counts as code, NOP included.
    bool ReadItem(Opcode op, std::size_t at) {
        switch (ClassOf(op)) {
        case OpClass::Declaration:
            return ReadDeclaration(at);
        case OpClass::Definition:
            return ReadDefinition(at);
        default:
            return ReadInstruction(op, at);
        }
    }

    // --- operand tokens ----------------------------------------------------
    bool ParseFile(std::size_t at, DWORD token, RegFile* file) {
        // The four file bits can hold 0 to 15, more than there are register files, so the range is
        // checked before the value becomes a RegFile.
        unsigned value = token >> kFileShift;
        if (value >= unsigned(kRegFileCount)) {
            return Fail(at, "unknown register file " + std::to_string(value) + " in operand " + Hex(token));
        }
        *file = static_cast<RegFile>(value);
        return true;
    }

    // Unpacks the fields and checks just the format, for example 0x03100005 is r5 with mask .xy
    // and saturate. An empty mask or an index beyond the limit gets through here; the callers
    // judge those, because dcl, def and instructions have different rules.
    bool ParseDst(std::size_t at, DstOperand* dst) {
        DWORD token = tokens_[at];
        if (!ParseFile(at, token, &dst->file))
            return false;
        if (token & kDstReservedMask) {
            return Fail(at, "destination token " + Hex(token) + " has reserved bits set (23..21, 19..16)");
        }
        dst->mask = std::uint8_t((token >> kMaskShift) & 0xF);
        dst->saturate = (token & kSaturateBit) != 0;
        dst->index = std::uint16_t(token & kIndexMask);
        return true;
    }

    // Unpacks one source, for example 0x2E440003 is c3 with the identity swizzle and the Negate
    // modifier. Swizzle and modifier need no range check, as each bit pattern of those fields has
    // a meaning; file, index and use are left to CheckSource.
    bool ParseSrc(std::size_t at, SrcOperand* src) {
        DWORD token = tokens_[at];
        if (!ParseFile(at, token, &src->file))
            return false;
        if (token & kSrcReservedMask) {
            return Fail(at, "source token " + Hex(token) + " has reserved bits set (17..16)");
        }
        src->swizzle = std::uint8_t((token >> kSwizzleShift) & 0xFF);
        src->mod = static_cast<SrcMod>((token >> kSrcModShift) & 0x3);
        src->index = std::uint16_t(token & kIndexMask);
        return true;
    }

    // The index field is 16 bits wide, so it can name registers far beyond the limits. This has to
    // pass before an index is used on tempWritten_ or outputWritten_, which have exactly kMaxTemps
    // and kMaxOutputs entries.
    bool CheckIndex(std::size_t at, RegFile file, unsigned index) {
        unsigned limit = IndexLimit(file);
        if (index < limit)
            return true;
        return Fail(at, RegisterName(file, index) + ": index beyond the limit (" + std::to_string(limit) +
                            " " + std::string(FileDescription(file)) + ")");
    }

    // --- declarations --------------------------------------------------------
    bool ReadDeclaration(std::size_t at) {
        // Instructions are checked against the declarations as they are read, so a later dcl could
        // not help code that was already judged.
        if (codeStarted_)
            return Fail(at, "dcl after the first instruction: declarations come first");
        // The register token has the same layout as a destination, which is why ParseDst reads it;
        // the usage or texture type follows at at + 2.
        DstOperand reg;
        if (!ParseDst(at + 1, &reg))
            return false;
        std::string name = RegisterName(reg.file, reg.index);
        if (reg.file != RegFile::Input && reg.file != RegFile::Output && reg.file != RegFile::Sampler) {
            return Fail(at + 1,
                        "dcl of " + name + ": only inputs (v#), outputs (o#) and samplers (s#) are declared");
        }
        if (reg.file == RegFile::Output && program_.stage == Stage::Pixel) {
            return Fail(at + 1,
                        "dcl of " + name +
                            ": a pixel shader has no o# outputs (colours go to oC#, depth to oDepth)");
        }
        if (!CheckIndex(at + 1, reg.file, reg.index))
            return false;
        if (reg.saturate)
            return Fail(at + 1, "dcl of " + name + " has the saturate bit set");
        if (reg.mask == 0)
            return Fail(at + 1, "dcl of " + name + " has an empty component mask");
        // Keeps one declaration per register, so the lookups by file and index made while checking
        // operands have a single answer.
        if (program_.FindDeclaration(reg.file, reg.index))
            return Fail(at + 1, name + " is declared twice");

        Declaration d;
        d.file = reg.file;
        d.index = reg.index;
        d.mask = reg.mask;
        if (!ReadDeclarationUsage(at + 2, name, &d))
            return false;
        // Both vectors grow together: declarationOffsets_[i] is the token offset of
        // declarations[i], and CheckEnd uses that to place a limit violation.
        program_.declarations.push_back(d);
        declarationOffsets_.push_back(at);
        return true;
    }

    bool ReadDeclarationUsage(std::size_t at, const std::string& name, Declaration* d) {
        DWORD token = tokens_[at];
        if (token & kDclReservedMask) {
            return Fail(at,
                        "dcl of " + name + ": usage token " + Hex(token) + " has reserved bits 31..16 set");
        }
        // For inputs and outputs the low byte is the usage and the next one its index: 0x00000105
        // is usage 5, TexCoord, with index 1. For samplers the low byte is a texture type instead.
        unsigned low = token & 0xFF, high = (token >> 8) & 0xFF;
        if (d->file == RegFile::Sampler) {
            if (!IsValidTextureType(low)) {
                return Fail(at, "dcl of " + name + ": unknown texture type " + std::to_string(low) +
                                    " (2 = 2d, 3 = cube, 4 = volume)");
            }
            if (high != 0)
                return Fail(at, "dcl of " + name + ": a sampler has no usage index");
            // The mask sits in the register token, one before the usage token, hence at - 1 for
            // the reported offset.
            if (d->mask != 0xF)
                return Fail(at - 1, "dcl of " + name + ": a sampler takes no component mask");
            d->textureType = static_cast<TextureType>(low);
            return true;
        }
        // Range checks before the cast to Usage and the narrowing to a byte.
        if (low >= unsigned(kUsageCount)) {
            return Fail(at, "dcl of " + name + ": unknown usage " + std::to_string(low));
        }
        if (high > unsigned(kMaxUsageIndex)) {
            return Fail(at, "dcl of " + name + ": usage index " + std::to_string(high) + " is beyond " +
                                std::to_string(kMaxUsageIndex));
        }
        d->usage = static_cast<Usage>(low);
        d->usageIndex = std::uint8_t(high);
        return CheckDeclarationUsage(at, name, *d);
    }

    // Sees inputs and outputs, since samplers have returned by now. In a pixel shader d can only
    // be an input, because ReadDeclaration has refused o# there.
    bool CheckDeclarationUsage(std::size_t at, const std::string& name, const Declaration& d) {
        std::string what = DeclarationMnemonic(d);
        if (program_.stage == Stage::Pixel && d.usage != Usage::TexCoord && d.usage != Usage::Color) {
            return Fail(at, "pixel shader input " + name + " declared as " + what +
                                ": pixel inputs are texcoord# or color#");
        }
        // CheckOutputsWritten later demands all four components of position0, while
        // CheckDestination refuses writes outside the declared mask. A narrower declaration could
        // therefore never lead to a valid program.
        if (d.file == RegFile::Output && d.usage == Usage::Position && d.usageIndex == 0 && d.mask != 0xF) {
            return Fail(at - 1, what + " " + name + " must declare all four components");
        }
        // Looks for the same usage and index on another register. The file is part of the
        // comparison, so a vertex shader may have texcoord0 both as an input and as an output. d
        // has not been added to the list yet and cannot match itself.
        for (const Declaration& other : program_.declarations) {
            if (other.file == d.file && other.usage == d.usage && other.usageIndex == d.usageIndex) {
                return Fail(at, what + " is declared twice (" + RegisterName(other.file, other.index) +
                                    " and " + name + ")");
            }
        }
        return true;
    }

    // --- constant definitions -----------------------------------------------
    bool ReadDefinition(std::size_t at) {
        // Like declarations, definitions are closed by the first instruction, even if that is a
        // NOP.
        if (codeStarted_)
            return Fail(at, "def after the first instruction: definitions come first");
        DstOperand reg;
        if (!ParseDst(at + 1, &reg))
            return false;
        std::string name = RegisterName(reg.file, reg.index);
        if (reg.file != RegFile::Const)
            return Fail(at + 1, "def of " + name + ": def names a constant (c#)");
        if (!CheckIndex(at + 1, reg.file, reg.index))
            return false;
        // The mask and saturate fields have no use in a def, so a single form is accepted: full
        // mask, no saturate.
        if (reg.mask != 0xF || reg.saturate) {
            return Fail(at + 1,
                        "def of " + name + ": the register token takes the full mask and no saturate");
        }
        for (const ConstantDef& c : program_.constants) {
            if (c.index == reg.index)
                return Fail(at + 1, name + " is defined twice");
        }
        ConstantDef def;
        def.index = reg.index;
        for (int i = 0; i < 4; ++i) {
            // Takes the bits as they are, without a numeric conversion: the token 0x3F800000
            // becomes 1.0. Infinities are accepted.
            def.value[i] = std::bit_cast<float>(tokens_[at + 2 + i]);
            // A NaN does not compare equal to itself, so with one in it a program would differ
            // from its own copy under the defaulted operator==.
            if (std::isnan(def.value[i])) {
                return Fail(at + 2 + i,
                            "def of " + name + ": component " + std::string(1, "xyzw"[i]) + " is NaN");
            }
        }
        // Pushed as a pair, so that definitionOffsets_ stays parallel to the constants.
        program_.constants.push_back(def);
        definitionOffsets_.push_back(at);
        return true;
    }

    // --- instructions --------------------------------------------------------
    bool ReadInstruction(Opcode op, std::size_t at) {
        // Set before anything else is examined, so any opcode that gets here ends the section of
        // declarations and definitions.
        codeStarted_ = true;
        // Tested before the push: instruction number 16384 is still accepted and the next one
        // refused. NOPs are stored and count too.
        if (program_.code.size() >= std::size_t(kMaxInstructions)) {
            return Fail(at, "more than " + std::to_string(kMaxInstructions) + " instructions");
        }
        Instruction inst;
        inst.op = op;
        if (op != Opcode::NOP && !ReadOperands(op, at, &inst))
            return false;
        // Must follow ReadOperands. The sources are then judged against earlier writes only, so a
        // first instruction "mov r0, r0" is refused for reading r0 before it is written. The
        // operand checks have also bounded the index that MarkWritten uses.
        MarkWritten(inst);
        program_.code.push_back(inst);
        codeOffsets_.push_back(at);
        return true;
    }

    bool ReadOperands(Opcode op, std::size_t at, Instruction* inst) {
        // The one operand is a source directly after the instruction token. inst->dst keeps its
        // default, r0 with the full mask, which does not mean a write; MarkWritten skips this
        // opcode for that reason.
        if (op == Opcode::TEXKILL) {
            if (program_.stage == Stage::Vertex)
                return Fail(at, "texkill discards pixels; a vertex shader has none");
            return ParseSrc(at + 1, &inst->src[0]) && CheckSource(*inst, 0, at + 1);
        }
        bool texture = ClassOf(op) == OpClass::Texture;
        // Implicit and biased levels depend on differences between neighbouring pixels, which a
        // vertex shader lacks; texldl names its level explicitly.
        if (texture && program_.stage == Stage::Vertex && op != Opcode::TEXLDL) {
            return Fail(at, std::string(Mnemonic(op)) +
                                " needs screen-space derivatives; a vertex shader samples with texldl");
        }
        if (!ParseDst(at + 1, &inst->dst))
            return false;
        int count = SourceCount(op);
        // Unpacks the sources before any of them is checked, because the check of a texture
        // coordinate looks at the sampler in src[1].
        for (int s = 0; s < count; ++s) {
            if (!ParseSrc(at + 2 + s, &inst->src[s]))
                return false;
        }
        if (!CheckDestination(*inst, at + 1))
            return false;
        // The sampler first: the coordinates' read components depend on its texture type.
        for (int s = count - 1; s >= 0; --s) {
            // For a texture instruction this checks the sampler at at + 3 and then the coordinates
            // at at + 2. Going the other way would let CheckSource look up a sampler that may not
            // be declared. It also means that, of two bad sources, the later one is reported.
            if (!CheckSource(*inst, s, at + 2 + s))
                return false;
        }
        return true;
    }

    // Applies the rules for written registers from general to specific: file allowed in this
    // stage, index in range, mask not empty, then the limits of crs, oDepth and declared outputs.
    bool CheckDestination(const Instruction& inst, std::size_t at) {
        const DstOperand& dst = inst.dst;
        std::string op(Mnemonic(inst.op));
        std::string name = RegisterName(dst.file, dst.index);
        bool vertex = program_.stage == Stage::Vertex;
        bool allowed = dst.file == RegFile::Temp ||
                       (vertex ? dst.file == RegFile::Output
                               : dst.file == RegFile::ColorOut || dst.file == RegFile::DepthOut);
        if (!allowed) {
            return Fail(at, op + " cannot write " + name +
                                (vertex ? ": vertex shader destinations are r# and o#"
                                        : ": pixel shader destinations are r#, oC# and oDepth"));
        }
        // Comes before the index is used for the declaration lookup here and for the written masks
        // in MarkWritten.
        if (!CheckIndex(at, dst.file, dst.index))
            return false;
        if (dst.mask == 0)
            return Fail(at, op + " has an empty write mask");
        if (inst.op == Opcode::CRS && (dst.mask & 0x8))
            return Fail(at, "crs cannot write w (mask .xyz at most)");
        if (dst.file == RegFile::DepthOut && dst.mask != 0x1) {
            return Fail(at,
                        op + " writes oDepth" + MaskSuffix(dst.mask) + ": oDepth takes the x component only");
        }
        if (dst.file == RegFile::Output) {
            const Declaration* d = program_.FindDeclaration(RegFile::Output, dst.index);
            if (!d)
                return Fail(at, op + " writes " + name + ", which is not declared");
            // Components written but not declared: a write of .xyz (7) to an output declared .xy
            // (3) leaves 7 & ~3 = 4, so z is named in the message.
            std::uint8_t outside = dst.mask & ~d->mask;
            if (outside) {
                return Fail(at, op + " writes " + RegisterWithComponents(dst.file, dst.index, outside) +
                                    ", which " + DeclarationMnemonic(*d) + " " + name + MaskSuffix(d->mask) +
                                    " does not declare");
            }
        }
        return true;
    }

    // Judges a source by the components it really reads, so an unwritten or undeclared component
    // that the swizzle or opcode leaves out does no harm. Temporaries and inputs have component
    // rules; a constant needs just a legal index, since its value may come from the device rather
    // than a def.
    bool CheckSource(const Instruction& inst, int s, std::size_t at) {
        const SrcOperand& src = inst.src[s];
        std::string op(Mnemonic(inst.op));
        std::string name = RegisterName(src.file, src.index);
        bool texture = ClassOf(inst.op) == OpClass::Texture;
        // The second source of a texture instruction follows rules of its own, so it leaves before
        // the general ones, which refuse samplers.
        if (texture && s == 1)
            return CheckSamplerSource(op, src, at);
        if (src.file == RegFile::Sampler) {
            return Fail(at, op + " reads sampler " + name +
                                ": a sampler is only the second source of texld, texldl or texldb");
        }
        if (IsOutputFile(src.file))
            return Fail(at, op + " reads " + name + ": outputs are write-only");
        if (!CheckIndex(at, src.file, src.index))
            return false;

        TextureType coordType = TextureType::Tex2D;
        // The lookup result is used without a null test. That holds only because ReadOperands
        // checks source 1 before source 0, and CheckSamplerSource has then confirmed the
        // declaration. The type matters because cube and volume coordinates read z as well.
        if (texture)
            coordType = program_.FindDeclaration(RegFile::Sampler, inst.src[1].index)->textureType;
        // These are components of the register, after the swizzle has been applied, so they can be
        // compared directly with the written and declared masks.
        std::uint8_t reads = RegisterComponentsRead(inst, s, coordType);
        if (src.file == RegFile::Temp) {
            // With r1.x written (1) and .xyz read (7), 7 & ~1 = 6, and the message names y and z.
            std::uint8_t unwritten = reads & ~tempWritten_[src.index];
            if (unwritten) {
                return Fail(at, op + " reads " + RegisterWithComponents(src.file, src.index, unwritten) +
                                    " before it is written");
            }
        }
        if (src.file == RegFile::Input) {
            const Declaration* d = program_.FindDeclaration(RegFile::Input, src.index);
            if (!d)
                return Fail(at, op + " reads " + name + ", which is not declared");
            // The same test against the declared mask: an input declared .xy and read as .xyz is
            // refused for z.
            std::uint8_t outside = reads & ~d->mask;
            if (outside) {
                return Fail(at, op + " reads " + RegisterWithComponents(src.file, src.index, outside) +
                                    ", which " + DeclarationMnemonic(*d) + " " + name + MaskSuffix(d->mask) +
                                    " does not declare");
            }
        }
        return true;
    }

    // The file is checked first, then the index, then the declaration, because each step only
    // makes sense once the one before it has passed. On success the sampler is known to be
    // declared, which CheckSource relies on for the coordinates.
    bool CheckSamplerSource(const std::string& op, const SrcOperand& src, std::size_t at) {
        std::string name = RegisterName(src.file, src.index);
        if (src.file != RegFile::Sampler) {
            return Fail(at, op + " takes a sampler (s#) as its second source, not " + name);
        }
        if (!CheckIndex(at, src.file, src.index))
            return false;
        if (!program_.FindDeclaration(RegFile::Sampler, src.index)) {
            return Fail(at, op + " uses sampler " + name + ", which is not declared (dcl_2d " + name + ")");
        }
        if (src.swizzle != kIdentitySwizzle) {
            return Fail(at, op + ": sampler " + name + " takes no swizzle (" + name +
                                SwizzleSuffix(src.swizzle) + ")");
        }
        if (src.mod != SrcMod::None)
            return Fail(at, op + ": sampler " + name + " takes no source modifier");
        return true;
    }

    // Records the writes of a checked instruction for later reads and for the end checks. As the
    // bytecode has no control flow, everything earlier in the stream has run, and one forward pass
    // is enough.
    void MarkWritten(const Instruction& inst) {
        if (inst.op == Opcode::NOP || inst.op == Opcode::TEXKILL)
            return;
        const DstOperand& dst = inst.dst;
        switch (dst.file) {
        case RegFile::Temp:
            // Masks add up over instructions: writing r0.x and later r0.y leaves 3, after which
            // both may be read.
            tempWritten_[dst.index] |= dst.mask;
            break;
        case RegFile::Output:
            outputWritten_[dst.index] |= dst.mask;
            break;
        case RegFile::ColorOut:
            // One bit per colour register, so oC2 sets bit 2 (value 4). The components are not
            // tracked; a write to any of them counts as writing that output.
            colorsWritten_ |= std::uint8_t(1u << dst.index);
            break;
        // Writes to oDepth end up here and leave no record, since no later check asks about them.
        default:
            break;
        }
    }

    // --- end of program -------------------------------------------------------
    bool CheckEnd(std::size_t at) {
        // Missing outputs are reported ahead of version limits. Those limits wait until the end
        // because CheckVersionLimits takes the finished program.
        if (!CheckOutputsWritten(at))
            return false;
        std::optional<LimitViolation> v = CheckVersionLimits(program_);
        if (!v)
            return true;
        // Picks the offset table that matches the kind of item. All three operands are lvalues of
        // one type, so the reference binds to the member itself and nothing is copied.
        const std::vector<std::size_t>& offsets =
            v->item == LimitViolation::Item::Declaration  ? declarationOffsets_
            : v->item == LimitViolation::Item::Definition ? definitionOffsets_
                                                          : codeOffsets_;
        // Turns the item's index into the offset of its instruction token. This depends on each
        // item having been pushed together with its offset.
        return Fail(offsets[v->index], v->message);
    }

    bool CheckOutputsWritten(std::size_t at) {
        if (program_.stage == Stage::Pixel) {
            // Writing oDepth alone does not satisfy this, as MarkWritten sets bits here for oC#
            // only.
            if (colorsWritten_ == 0)
                return FailAtEnd(at, "pixel shader writes no colour output (oC0..oC3)");
            return true;
        }
        // Finds the output declared as position with usage index 0. CheckDeclarationUsage allows
        // at most one, so the loop can decide on the first match.
        for (const Declaration& d : program_.declarations) {
            if (d.file != RegFile::Output || d.usage != Usage::Position || d.usageIndex != 0)
                continue;
            // If .xyz was written (7), 0xF & ~7 = 8, and w is reported. The components may have
            // come from several instructions.
            std::uint8_t missing = 0xF & ~outputWritten_[d.index];
            if (missing) {
                return FailAtEnd(at, "vertex shader never writes " +
                                         RegisterWithComponents(RegFile::Output, d.index, missing) +
                                         " of its position output");
            }
            return true;
        }
        // Also reached when the only position output has another usage index, such as position1.
        return FailAtEnd(at, "vertex shader declares no position output (dcl_position o#)");
    }

    // A view of the caller's tokens, not a copy, so they must outlive the decoder.
    std::span<const DWORD> tokens_;
    Program program_;
    DecodeFailure failure_;
    bool codeStarted_ = false;
    // One component mask per temporary, bit 0 for x up to bit 3 for w. Starting at 0 makes any
    // read before a write an error.
    std::array<std::uint8_t, kMaxTemps> tempWritten_{};
    std::array<std::uint8_t, kMaxOutputs> outputWritten_{};
    std::uint8_t colorsWritten_ = 0;
    // Token offsets of the items, for the version limits' findings.
    std::vector<std::size_t> declarationOffsets_, definitionOffsets_, codeOffsets_;
};

} // namespace

namespace detail {

// Builds a new Decoder for each call, so no state carries over between streams.
std::optional<Program> DecodeStream(std::span<const DWORD> tokens, DecodeFailure* failure) {
    return Decoder(tokens).Run(failure);
}

} // namespace detail

// Turns the structured failure into text such as "token 12: ...". The error string is written on
// failure only and otherwise keeps what it held; a null pointer drops the message.
std::optional<Program> Decode(std::span<const DWORD> tokens, std::string* error) {
    detail::DecodeFailure failure;
    std::optional<Program> program = detail::DecodeStream(tokens, &failure);
    if (!program && error)
        *error = "token " + std::to_string(failure.offset) + ": " + failure.message;
    return program;
}

// Finds the end by hopping over operands with the length field, without validating anything.
// Comparing every token with kEndToken would not do, since an operand or the raw bits of a DEF
// float may hold the same value.
std::size_t StreamLength(const DWORD* tokens, std::size_t maxTokens) {
    if (!tokens || maxTokens == 0)
        return 0;
    std::size_t pos = 1; // past the version token
    while (pos < maxTokens) {
        DWORD token = tokens[pos];
        // The count includes the end token: a version token, a def with its 5 operands at 1 to 6
        // and the end token at 7 give 8.
        if (token == kEndToken)
            return pos + 1;
        // Moves by at least one token, so the loop ends even on meaningless data. A length that
        // leads past maxTokens ends it without another read, and the result is 0.
        pos += 1 + ((token >> detail::kInstLengthShift) & 0xFF);
    }
    return 0;
}

} // namespace d3d9::shader
