// Encoder: a Program to its token stream. Items go out in a fixed order
// (version, declarations, constant definitions, code, end token), so
// Decode(Encode(p)) == p for every valid program.
#include "platform/d3d9/shader/internal.h"

#include <bit>

namespace d3d9::shader {

namespace detail {

namespace {

// The declared register is encoded like a destination operand, so a temporary DstOperand carries
// its file, index and mask to DstToken; the usage or texture type follows in a second token.
void EmitDeclaration(const Declaration& d, std::vector<DWORD>* out) {
    DstOperand reg;
    reg.file = d.file;
    reg.index = d.index;
    reg.mask = d.mask;
    out->push_back(InstructionToken(Opcode::DCL, 2));
    out->push_back(DstToken(reg));
    out->push_back(DeclarationUsageToken(d));
}

void EmitDefinition(const ConstantDef& c, std::vector<DWORD>* out) {
    DstOperand reg;
    reg.file = RegFile::Const;
    reg.index = c.index;
    // The length 5 is one register token plus four component values; it must agree with what is
    // pushed below.
    out->push_back(InstructionToken(Opcode::DEF, 5));
    out->push_back(DstToken(reg));
    // The bits are copied rather than converted, so -0, infinities and NaN keep their exact
    // pattern.
    for (float v : c.value)
        out->push_back(std::bit_cast<DWORD>(v));
}

void EmitInstruction(const Instruction& inst, std::vector<DWORD>* out) {
    if (inst.op == Opcode::NOP) {
        out->push_back(InstructionToken(Opcode::NOP, 0));
        return;
    }
    // The only operand is a source, so it goes out through SrcToken; the general path below would
    // put a destination token first.
    if (inst.op == Opcode::TEXKILL) {
        out->push_back(InstructionToken(Opcode::TEXKILL, 1));
        out->push_back(SrcToken(inst.src[0]));
        return;
    }
    int sources = SourceCount(inst.op);
    // The length counts the tokens after this one: one destination plus the sources, so a MAD with
    // three sources gets 4.
    out->push_back(InstructionToken(inst.op, 1 + sources));
    out->push_back(DstToken(inst.dst));
    for (int s = 0; s < sources; ++s)
        out->push_back(SrcToken(inst.src[s]));
}

} // namespace

// Offsets count from the start of the stream, version token included, so the first item is at 1.
// With one declaration (3 tokens) and one definition (6 tokens), the offsets are 1 and 4, and code
// starts at 10. The list is flat: instruction i is entry declarations + constants + i. The end
// token has no entry.
EncodedProgram EncodeWithOffsets(const Program& program) {
    EncodedProgram e;
    e.tokens.push_back(program.VersionToken());
    for (const Declaration& d : program.declarations) {
        e.itemOffsets.push_back(e.tokens.size());
        EmitDeclaration(d, &e.tokens);
    }
    for (const ConstantDef& c : program.constants) {
        e.itemOffsets.push_back(e.tokens.size());
        EmitDefinition(c, &e.tokens);
    }
    for (const Instruction& inst : program.code) {
        e.itemOffsets.push_back(e.tokens.size());
        EmitInstruction(inst, &e.tokens);
    }
    e.tokens.push_back(kEndToken);
    return e;
}

} // namespace detail

std::vector<DWORD> Encode(const Program& program) {
    return detail::EncodeWithOffsets(program).tokens;
}

} // namespace d3d9::shader
