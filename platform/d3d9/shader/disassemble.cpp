// Disassembler: a Program in the text form of bytecode.h, one item a line
// (version, declarations, definitions, code). Assemble reads it back.
#include "platform/d3d9/shader/internal.h"

namespace d3d9::shader {

namespace {

using namespace detail;

std::string DstText(const DstOperand& dst) {
    return RegisterName(dst.file, dst.index) + MaskSuffix(dst.mask);
}

// The modifier wraps the register after its swizzle, the same order the evaluator applies them: c1
// with swizzle .x and NegateAbs prints as "-|c1.x|".
std::string SrcText(const SrcOperand& src) {
    std::string reg = RegisterName(src.file, src.index) + SwizzleSuffix(src.swizzle);
    switch (src.mod) {
    case SrcMod::None:
        return reg;
    case SrcMod::Negate:
        return "-" + reg;
    case SrcMod::Abs:
        return "|" + reg + "|";
    case SrcMod::NegateAbs:
        return "-|" + reg + "|";
    }
    // Reached only when mod holds none of the four listed values; the operand then prints as if it
    // had no modifier.
    return reg;
}

std::string DeclarationText(const Declaration& d) {
    std::string reg = RegisterName(d.file, d.index);
    // A sampler prints without a component mask; its texture type is already in the mnemonic, as
    // in "dcl_2d s1".
    if (d.file != RegFile::Sampler)
        reg += MaskSuffix(d.mask);
    return DeclarationMnemonic(d) + " " + reg;
}

std::string DefinitionText(const ConstantDef& c) {
    std::string text = "def " + RegisterName(RegFile::Const, c.index);
    // FloatText gives text that reads back as the same float, so the constants survive a round
    // trip through the text form.
    for (float v : c.value)
        text += ", " + FloatText(v);
    return text;
}

} // namespace

std::string DisassembleInstruction(const Instruction& inst) {
    std::string text(Mnemonic(inst.op));
    if (inst.op == Opcode::NOP)
        return text;
    // TEXKILL keeps its one operand in src[0] and writes no register, so it returns before the
    // destination is printed.
    if (inst.op == Opcode::TEXKILL)
        return text + " " + SrcText(inst.src[0]);
    if (inst.dst.saturate)
        text += "_sat";
    text += " " + DstText(inst.dst);
    int sources = SourceCount(inst.op);
    // The second bound keeps the index within the three source slots whatever SourceCount returns.
    for (int s = 0; s < sources && s < 3; ++s)
        text += ", " + SrcText(inst.src[s]);
    return text;
}

std::string Disassemble(const Program& program) {
    std::string text = VersionName(program.stage, program.major, program.minor) + "\n";
    for (const Declaration& d : program.declarations)
        text += DeclarationText(d) + "\n";
    for (const ConstantDef& c : program.constants)
        text += DefinitionText(c) + "\n";
    for (const Instruction& inst : program.code)
        text += DisassembleInstruction(inst) + "\n";
    return text;
}

} // namespace d3d9::shader
