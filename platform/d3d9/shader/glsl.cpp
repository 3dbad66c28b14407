// Bytecode to GLSL 330 core (see glsl.h for the interface the
// output follows). One pass to collect what the program uses, then the
// declarations, the helper functions, and main() with one statement per
// instruction (each preceded by its disassembly as a comment).
#include "platform/d3d9/shader/glsl.h"

#include "platform/d3d9/shader/internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>

namespace d3d9::shader {

namespace {

namespace sd = detail;

constexpr std::string_view kComponents = "xyzw";

struct FixedLocation {
    Usage usage;
    int usageIndex;
    int location;
};
// Gives these semantics the same attribute location in every shader. The table uses locations 0 to
// 15 once each; a semantic that isn't listed gets a free one in EmitAttributes.
constexpr FixedLocation kFixedLocations[] = {
    {Usage::Position, 0, 0},     {Usage::Normal, 0, 1},        {Usage::Color, 0, 2},
    {Usage::Color, 1, 3},        {Usage::TexCoord, 0, 4},      {Usage::TexCoord, 1, 5},
    {Usage::TexCoord, 2, 6},     {Usage::TexCoord, 3, 7},      {Usage::TexCoord, 4, 8},
    {Usage::TexCoord, 5, 9},     {Usage::TexCoord, 6, 10},     {Usage::TexCoord, 7, 11},
    {Usage::BlendWeight, 0, 12}, {Usage::BlendIndices, 0, 13}, {Usage::Tangent, 0, 14},
    {Usage::Binormal, 0, 15},
};

// Builds the part of the name that attributes and varyings share; callers put a_ or v_ before it.
std::string SemanticSuffix(Usage usage, int usageIndex) {
    return std::string(sd::UsageName(usage)) + std::to_string(usageIndex);
}

// A float as a GLSL expression that reads back as exactly the same value.
std::string FloatLiteral(float v) {
    // GLSL has no literal for infinity or NaN, so the bit pattern is written instead; positive
    // infinity becomes uintBitsToFloat(0x7F800000u).
    if (!std::isfinite(v)) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "uintBitsToFloat(0x%08Xu)", unsigned(std::bit_cast<DWORD>(v)));
        return buffer;
    }
    std::string text = sd::FloatText(v);
    // A text with neither a point nor an exponent, such as 1, would be an integer literal in GLSL.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

std::string Vec4Literal(const std::array<float, 4>& v) {
    return "vec4(" + FloatLiteral(v[0]) + ", " + FloatLiteral(v[1]) + ", " + FloatLiteral(v[2]) + ", " +
           FloatLiteral(v[3]) + ")";
}

std::string_view SamplerType(TextureType type) {
    switch (type) {
    case TextureType::Cube:
        return "samplerCube";
    case TextureType::Volume:
        return "sampler3D";
    default:
        return "sampler2D";
    }
}

// Counts the components a mask writes, looking at its low four bits only: 0b1011 gives 3.
// Statement uses it to choose the vector constructor.
int MaskSize(std::uint8_t mask) {
    return std::popcount(unsigned(mask & 0xF));
}

// Helper functions, emitted when an instruction needs them.
enum Helper { kHelperInf, kHelperRcp, kHelperRsq, kHelperLog, kHelperPow, kHelperCount };
// Indexed by Helper, so both lists must keep the same order. bf_inf comes first because the others
// call it and GLSL wants a function declared before its use. The explicit branches cover inputs
// for which GLSL leaves log2 and pow undefined. In bf_pow the test for b == 0 comes before the one
// for a == 0, so 0 to the power 0 is 1; bf_log(-8) is log2(8) = 3.
constexpr std::string_view kHelperSource[kHelperCount] = {
    "float bf_inf() { return uintBitsToFloat(0x7F800000u); }\n",
    "float bf_rcp(float a) { return a == 0.0 ? bf_inf() : 1.0 / a; }\n",
    "float bf_rsq(float a) { a = abs(a); return a == 0.0 ? bf_inf() : 1.0 / sqrt(a); }\n",
    "float bf_log(float a) { a = abs(a); return a == 0.0 ? -bf_inf() : log2(a); }\n",
    "float bf_pow(float a, float b)\n"
    "{\n"
    "    a = abs(a);\n"
    "    if (b == 0.0 || a == 1.0) return 1.0;\n"
    "    if (a == 0.0) return b < 0.0 ? bf_inf() : 0.0;\n"
    "    return pow(a, b);\n"
    "}\n",
};

// Builds one shader as text. Analyze gathers facts about the whole program, and the Emit methods
// append to out_.source while filling in the lists that describe the interface. The expression
// methods only return strings and leave the state alone.
class Translator {
  public:
    Translator(const Program& program, const GlslOptions& options)
        : program_(program), options_(options), vertex_(program.stage == Stage::Vertex) {}

    // The order matters: Analyze supplies the counts and flags that the later steps print, and
    // EmitInterface fills unfed_ for EmitMain. The result is moved out at the end, so a Translator
    // can run only once.
    GlslShader Run() {
        out_.stage = program_.stage;
        // The names differ by stage because uniforms of the same name in a linked GL program are
        // one and the same uniform.
        out_.constantsName = vertex_ ? "vs_c" : "ps_c";
        Analyze();
        std::string& s = out_.source;
        // GLSL requires the version directive ahead of everything but comments and white space.
        s = "#version 330 core\n";
        s += "// " + sd::VersionName(program_.stage, program_.major, program_.minor) +
             ", translated from shader bytecode\n";
        EmitInterface();
        EmitHelpers();
        EmitMain();
        return std::move(out_);
    }

  private:
    // --- analysis ----------------------------------------------------------
    void Analyze() {
        // Must be complete before the instructions are scanned, since constants defined in the
        // program are left out of the uniform array's size.
        for (const ConstantDef& c : program_.constants) {
            if (c.index < kMaxConsts)
                defined_[c.index] = true;
        }
        for (const Instruction& inst : program_.code) {
            // Stops at the opcode's own operand count so that unused operand slots can't enlarge
            // the constant array.
            for (int s = 0; s < SourceCount(inst.op) && s < 3; ++s) {
                const SrcOperand& src = inst.src[s];
                if (src.file == RegFile::Const && src.index < kMaxConsts && !defined_[src.index]) {
                    // The array must reach the highest index read, not the number of constants
                    // read: a program that reads only c2 and c7 needs 8 elements, or 3 if it
                    // defines c7 itself.
                    out_.constantCount = std::max(out_.constantCount, int(src.index) + 1);
                }
            }
            NoteHelpers(inst.op);
            const DstOperand& dst = inst.dst;
            if (inst.op == Opcode::TEXKILL)
                kills_ = true;
            // Neither opcode writes a register, so their destination must not be recorded as a
            // use.
            if (inst.op == Opcode::NOP || inst.op == Opcode::TEXKILL)
                continue;
            if (dst.file == RegFile::Temp && dst.index < kMaxTemps)
                tempsUsed_[dst.index] = true;
            if (dst.file == RegFile::ColorOut && dst.index < kMaxColorOutputs)
                out_.colorOutputs |= 1u << dst.index;
            if (dst.file == RegFile::DepthOut)
                out_.writesDepth = true;
        }
        out_.usesPosFixup = vertex_ && options_.halfPixelFixup;
    }

    // Records which helper functions an opcode's expression calls, and has to agree with the names
    // used in ReplicatedExpression and VectorExpression. NRM is listed with RSQ because it scales
    // by bf_rsq.
    void NoteHelpers(Opcode op) {
        switch (op) {
        case Opcode::RCP:
            helpers_[kHelperRcp] = true;
            break;
        case Opcode::RSQ:
        case Opcode::NRM:
            helpers_[kHelperRsq] = true;
            break;
        case Opcode::LOG:
            helpers_[kHelperLog] = true;
            break;
        case Opcode::POW:
            helpers_[kHelperPow] = true;
            break;
        default:
            return;
        }
        // Reached only by opcodes that need a helper; each of those helpers calls bf_inf.
        helpers_[kHelperInf] = true;
    }

    bool IsPositionOutput(const Declaration& d) const {
        return d.file == RegFile::Output && d.usage == Usage::Position && d.usageIndex == 0;
    }
    bool IsPointSizeOutput(const Declaration& d) const {
        return d.file == RegFile::Output && d.usage == Usage::PointSize && d.usageIndex == 0;
    }

    // Tells whether the vertex shader writes this input. If the caller gave no list of vertex
    // outputs, every input is taken as written. Comparing names amounts to comparing semantics,
    // because both stages build them with VaryingName.
    bool FedByVertexShader(const GlslVarying& v) const {
        if (!options_.vertexOutputs)
            return true;
        for (const GlslVarying& w : *options_.vertexOutputs) {
            if (w.name == v.name)
                return true;
        }
        return false;
    }

    // --- declarations ---------------------------------------------------------
    void EmitInterface() {
        if (vertex_) {
            EmitAttributes();
            EmitVertexOutputs();
        } else {
            EmitPixelInputs();
            EmitColorOutputs();
        }
        std::string& s = out_.source;
        // GLSL doesn't allow an array of size zero, so the uniform is left out when no outside
        // constant is read.
        if (out_.constantCount > 0) {
            s += "uniform vec4 " + out_.constantsName + "[" + std::to_string(out_.constantCount) + "];\n";
        }
        if (out_.usesPosFixup)
            s += "uniform vec4 bf_posFixup;\n";
        for (const Declaration& d : program_.declarations) {
            if (d.file != RegFile::Sampler)
                continue;
            // The name comes from SamplerName, as it does in TextureExpression, so declaration and
            // use agree.
            GlslSampler sampler{int(d.index), d.textureType, SamplerName(d.index)};
            s += "uniform " + std::string(SamplerType(d.textureType)) + " " + sampler.name + ";\n";
            out_.samplers.push_back(sampler);
        }
    }

    // Works in two passes so that a semantic without a fixed location can't take one that a later
    // declaration owns. If TexCoord 8 is declared before Position 0, the first pass reserves
    // location 0 for the position and the second gives TexCoord 8 the lowest free one, 1.
    void EmitAttributes() {
        std::array<bool, kMaxInputs> taken{};
        std::vector<GlslAttribute> attributes;
        for (const Declaration& d : program_.declarations) {
            if (d.file != RegFile::Input)
                continue;
            GlslAttribute a{d.usage, d.usageIndex, AttributeLocation(d.usage, d.usageIndex),
                            "a_" + SemanticSuffix(d.usage, d.usageIndex)};
            // The location is used as an index unchecked, so kMaxInputs must be greater than the
            // highest location in kFixedLocations.
            if (a.location >= 0)
                taken[std::size_t(a.location)] = true;
            attributes.push_back(a);
        }
        for (GlslAttribute& a : attributes) {
            if (a.location >= 0)
                continue;
            for (int l = 0; l < kMaxInputs; ++l) {
                if (!taken[std::size_t(l)]) {
                    a.location = l;
                    taken[std::size_t(l)] = true;
                    break;
                }
            }
        }
        for (const GlslAttribute& a : attributes) {
            out_.source += "layout(location = " + std::to_string(a.location) + ") in vec4 " + a.name + ";\n";
        }
        out_.attributes = std::move(attributes);
    }

    void EmitVertexOutputs() {
        for (const Declaration& d : program_.declarations) {
            // Position and point size leave through gl_Position and gl_PointSize in the epilogue,
            // so they get no varying and don't appear in the returned list.
            if (d.file != RegFile::Output || IsPositionOutput(d))
                continue;
            if (IsPointSizeOutput(d)) {
                out_.writesPointSize = true;
                continue;
            }
            GlslVarying v{d.usage, d.usageIndex, VaryingName(d.usage, d.usageIndex)};
            out_.source += "out vec4 " + v.name + ";\n";
            out_.varyings.push_back(v);
        }
    }

    void EmitPixelInputs() {
        for (const Declaration& d : program_.declarations) {
            if (d.file != RegFile::Input)
                continue;
            GlslVarying v{d.usage, d.usageIndex, VaryingName(d.usage, d.usageIndex)};
            // An input that the vertex shader doesn't write can't be linked as an in variable. Its
            // name is kept, and EmitMain declares a local zero vector under it, so expressions can
            // refer to it like any other input.
            if (!FedByVertexShader(v)) {
                unfed_.push_back(v.name);
                continue;
            }
            out_.source += "in vec4 " + v.name + ";\n";
            out_.varyings.push_back(v);
        }
    }

    void EmitColorOutputs() {
        for (int k = 0; k < kMaxColorOutputs; ++k) {
            // Only targets that some instruction writes are declared, each at the location equal
            // to its own index: bits 0b101 give oC0 at 0 and oC2 at 2.
            if (out_.colorOutputs & (1u << k)) {
                out_.source +=
                    "layout(location = " + std::to_string(k) + ") out vec4 oC" + std::to_string(k) + ";\n";
            }
        }
    }

    void EmitHelpers() {
        // Enum order puts bf_inf ahead of its callers.
        for (int h = 0; h < kHelperCount; ++h) {
            if (helpers_[h])
                out_.source += kHelperSource[h];
        }
    }

    // --- main ---------------------------------------------------------------
    void EmitMain() {
        std::string& s = out_.source;
        s += "void main()\n{\n";
        for (const std::string& name : unfed_)
            s += "    vec4 " + name + " = vec4(0.0);  // not written by the vertex shader\n";
        // Starting at zero matches the evaluator and gives a defined value to components that a
        // masked write leaves alone; in GLSL an uninitialised variable is undefined.
        for (int r = 0; r < kMaxTemps; ++r) {
            if (tempsUsed_[r])
                s += "    vec4 r" + std::to_string(r) + " = vec4(0.0);\n";
        }
        // Vertex outputs are collected in local variables and copied to the real ones in the
        // epilogue. This lets position be adjusted once, after the last instruction has written
        // it.
        for (const Declaration& d : program_.declarations) {
            if (d.file == RegFile::Output)
                s += "    vec4 o" + std::to_string(d.index) + " = vec4(0.0);\n";
        }
        // Cleared for the same reason as the temps: after a write to oC0.xyz alone, w would
        // otherwise be undefined.
        for (int k = 0; k < kMaxColorOutputs; ++k) {
            if (out_.colorOutputs & (1u << k))
                s += "    oC" + std::to_string(k) + " = vec4(0.0);\n";
        }
        // Constants defined in the program become locals named d plus the index; Register chooses
        // that name over the uniform array for them.
        for (const ConstantDef& c : program_.constants) {
            s += "    vec4 d" + std::to_string(c.index) + " = " + Vec4Literal(c.value) + ";\n";
        }
        // texkill only marks the pixel; it is discarded after the last
        // instruction, so every pixel of a quad runs the whole program and
        // implicit texture levels keep their derivatives.
        if (kills_)
            s += "    bool bf_killed = false;\n";
        for (const Instruction& inst : program_.code) {
            if (inst.op == Opcode::NOP)
                continue;
            s += "    // " + DisassembleInstruction(inst) + "\n";
            s += "    " + Statement(inst) + "\n";
        }
        if (kills_)
            s += "    if (bf_killed)\n        discard;\n";
        if (vertex_)
            EmitVertexEpilogue();
        s += "}\n";
    }

    // Runs after all instructions and copies each output local to its built-in variable or
    // varying. The adjustments to position are made on gl_Position, so the register itself keeps
    // the value the program computed.
    void EmitVertexEpilogue() {
        std::string& s = out_.source;
        for (const Declaration& d : program_.declarations) {
            if (d.file != RegFile::Output)
                continue;
            std::string reg = "o" + std::to_string(d.index);
            if (IsPositionOutput(d)) {
                s += "    gl_Position = " + reg + ";\n";
                if (options_.flipY)
                    s += "    gl_Position.y = -gl_Position.y;\n";
                // Maps the Direct3D depth range 0..w to GL's -w..w: z = 0 gives -w and z = w gives
                // w. With w = 2, z = 1 becomes 0, the middle of the range.
                if (options_.remapDepth)
                    s += "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n";
                // The factor w cancels the later perspective division, so the shift on screen is
                // the same at every depth. It is added after the flip, so the flip doesn't negate
                // it. The uniform exists here because usesPosFixup is set under the same option
                // for vertex shaders.
                if (options_.halfPixelFixup)
                    s += "    gl_Position.xy += bf_posFixup.xy * gl_Position.w;\n";
            } else if (IsPointSizeOutput(d)) {
                s += "    gl_PointSize = " + reg + ".x;\n";
            } else {
                s += "    " + VaryingName(d.usage, d.usageIndex) + " = " + reg + ";\n";
            }
        }
    }

    // --- expressions -----------------------------------------------------------
    std::string SamplerName(unsigned index) const {
        return (vertex_ ? "vs_s" : "ps_s") + std::to_string(index);
    }

    // Gives the GLSL name of a register for reading or writing. It needs the results of Analyze,
    // since defined_ decides between a local d constant and an element of the uniform array.
    std::string Register(RegFile file, unsigned index) const {
        std::string n = std::to_string(index);
        switch (file) {
        case RegFile::Temp:
            return "r" + n;
        case RegFile::Const:
            return index < kMaxConsts && defined_[index] ? "d" + n : out_.constantsName + "[" + n + "]";
        case RegFile::Input:
            if (const Declaration* d = program_.FindDeclaration(RegFile::Input, std::uint16_t(index))) {
                return vertex_ ? "a_" + SemanticSuffix(d->usage, d->usageIndex)
                               : VaryingName(d->usage, d->usageIndex);
            }
            // An undeclared input reads as zero, as a missing one does in the evaluator. The text
            // is a complete vec4 expression, so a swizzle can still be appended.
            return "vec4(0.0)";
        case RegFile::Sampler:
            return SamplerName(index);
        case RegFile::Output:
            return "o" + n;
        case RegFile::ColorOut:
            return "oC" + n;
        case RegFile::DepthOut:
            return "gl_FragDepth";
        }
        return "vec4(0.0)";
    }

    // The negated forms are put in parentheses so that callers can append .xyz or place the text
    // beside any operator without caring about precedence.
    static std::string Modified(const std::string& value, SrcMod mod) {
        switch (mod) {
        case SrcMod::Negate:
            return "(-" + value + ")";
        case SrcMod::Abs:
            return "abs(" + value + ")";
        case SrcMod::NegateAbs:
            return "(-abs(" + value + "))";
        default:
            return value;
        }
    }

    // The source as a vec4: swizzle, then modifier.
    std::string Src(const SrcOperand& src) const {
        std::string value = Register(src.file, src.index);
        // The identity swizzle is left out only to shorten the output. Otherwise four letters are
        // written, so the result stays a vec4, as in r0.xxxx for a replicated x.
        if (src.swizzle != sd::kIdentitySwizzle) {
            value += ".";
            for (int c = 0; c < 4; ++c)
                value += kComponents[std::size_t(src.Component(c))];
        }
        return Modified(value, src.mod);
    }

    // The first component the source's swizzle selects, as a float.
    std::string Scalar(const SrcOperand& src) const {
        // Corresponds to a[0] in the evaluator's Compute: a source with swizzle yzwx reads .y.
        std::string value = Register(src.file, src.index) + "." + kComponents[std::size_t(src.Component(0))];
        return Modified(value, src.mod);
    }

    // Instructions whose result is one value replicated over the write mask.
    std::optional<std::string> ReplicatedExpression(const Instruction& inst) const {
        // Each case yields a float expression, and nullopt sends Statement on to VectorExpression.
        // The opcodes here are the ones the evaluator passes through Splat, and the two sets must
        // stay alike.
        const auto& s = inst.src;
        switch (inst.op) {
        case Opcode::DP2:
            // The suffix applies after the source's own swizzle: r0.yxzw.xy means r0.yx.
            return "dot(" + Src(s[0]) + ".xy, " + Src(s[1]) + ".xy)";
        case Opcode::DP3:
            return "dot(" + Src(s[0]) + ".xyz, " + Src(s[1]) + ".xyz)";
        case Opcode::DP4:
            return "dot(" + Src(s[0]) + ", " + Src(s[1]) + ")";
        case Opcode::RCP:
            return "bf_rcp(" + Scalar(s[0]) + ")";
        case Opcode::RSQ:
            return "bf_rsq(" + Scalar(s[0]) + ")";
        case Opcode::EXP:
            return "exp2(" + Scalar(s[0]) + ")";
        case Opcode::LOG:
            return "bf_log(" + Scalar(s[0]) + ")";
        case Opcode::POW:
            return "bf_pow(" + Scalar(s[0]) + ", " + Scalar(s[1]) + ")";
        case Opcode::SIN:
            return "sin(" + Scalar(s[0]) + ")";
        case Opcode::COS:
            return "cos(" + Scalar(s[0]) + ")";
        default:
            return std::nullopt;
        }
    }

    std::string TextureExpression(const Instruction& inst) const {
        std::string coord = Src(inst.src[0]);
        const Declaration* d = program_.FindDeclaration(RegFile::Sampler, inst.src[1].index);
        // Decides how many coordinates the lookup takes: two for a 2D texture, three for cube and
        // volume. An undeclared sampler is treated as 2D.
        bool planar = !d || d->textureType == TextureType::Tex2D;
        std::string xy = coord + (planar ? ".xy" : ".xyz");
        std::string sampler = SamplerName(inst.src[1].index);
        switch (inst.op) {
        case Opcode::TEXLDL:
            return "textureLod(" + sampler + ", " + xy + ", " + coord + ".w)";
        case Opcode::TEXLDB:
            // The optional third argument of texture() is a bias added to the implicit level,
            // whereas textureLod above takes w as the level itself.
            return "texture(" + sampler + ", " + xy + ", " + coord + ".w)";
        default:
            return "texture(" + sampler + ", " + xy + ")";
        }
    }

    // Instructions whose result is a vec4.
    std::string VectorExpression(const Instruction& inst) const {
        // All three operands are turned into text up front, and those the opcode doesn't use are
        // dropped. For texture instructions b would be the sampler's name with a swizzle, which is
        // why TextureExpression builds its own arguments.
        std::string a = Src(inst.src[0]), b = Src(inst.src[1]), c = Src(inst.src[2]);
        switch (inst.op) {
        case Opcode::MOV:
            return a;
        case Opcode::ADD:
            return "(" + a + " + " + b + ")";
        case Opcode::MUL:
            return "(" + a + " * " + b + ")";
        case Opcode::MAD:
            return "(" + a + " * " + b + " + " + c + ")";
        case Opcode::MIN:
            return "min(" + a + ", " + b + ")";
        case Opcode::MAX:
            return "max(" + a + ", " + b + ")";
        case Opcode::SLT:
            // Converting a bvec4 to vec4 turns true into 1.0 and false into 0.0.
            return "vec4(lessThan(" + a + ", " + b + "))";
        case Opcode::SGE:
            return "vec4(greaterThanEqual(" + a + ", " + b + "))";
        case Opcode::CMP:
            // With a boolean selector, mix picks its second argument where the test is true, so b
            // and c stand in reverse order. The component not chosen doesn't enter the result: a =
            // (1, -1, 0, 2) gives (b.x, c.y, b.z, b.w).
            return "mix(" + c + ", " + b + ", greaterThanEqual(" + a + ", vec4(0.0)))";
        case Opcode::FRC:
            return "(" + a + " - floor(" + a + "))";
        case Opcode::LRP:
            // Written out with the same formula as EvaluateComponent, because mix() is defined by
            // a different one and could round differently.
            return "(" + a + " * (" + b + " - " + c + ") + " + c + ")";
        case Opcode::ABS:
            return "abs(" + a + ")";
        case Opcode::FLR:
            return "floor(" + a + ")";
        case Opcode::NRM:
            // Scales all four components by the length of xyz, as the evaluator does.
            return "(" + a + " * bf_rsq(dot(" + a + ".xyz, " + a + ".xyz)))";
        case Opcode::CRS:
            return "vec4(cross(" + a + ".xyz, " + b + ".xyz), 0.0)";
        case Opcode::TEX:
        case Opcode::TEXLDL:
        case Opcode::TEXLDB:
            return TextureExpression(inst);
        default:
            return "vec4(0.0)";
        }
    }

    // Turns one instruction into one GLSL assignment, or into a conditional for TEXKILL. GLSL
    // computes the right side before it assigns, so a register can be both source and destination.
    std::string Statement(const Instruction& inst) const {
        if (inst.op == Opcode::TEXKILL)
            return "if (any(lessThan(" + Src(inst.src[0]) + ".xyz, vec3(0.0)))) bf_killed = true;";
        const DstOperand& dst = inst.dst;
        std::string target = Register(dst.file, dst.index);
        std::string letters = sd::MaskLetters(dst.mask);
        int size = MaskSize(dst.mask);
        // gl_FragDepth is a float and accepts no component suffix, so depth never counts as a full
        // vector write and its left side is the bare name.
        bool full = dst.mask == 0xF && dst.file != RegFile::DepthOut;
        std::string lhs = dst.file == RegFile::DepthOut ? target : full ? target : target + "." + letters;

        if (std::optional<std::string> scalar = ReplicatedExpression(inst)) {
            std::string value = dst.saturate ? "clamp(" + *scalar + ", 0.0, 1.0)" : *scalar;
            // A single component or depth takes the float as it is; wider masks need a constructor
            // of matching size. dp3 with mask xz becomes r0.xz = vec2(dot(...)).
            if (size == 1 || dst.file == RegFile::DepthOut)
                return lhs + " = " + value + ";";
            return lhs + " = vec" + std::to_string(size) + "(" + value + ");";
        }
        std::string value = VectorExpression(inst);
        if (dst.saturate)
            value = "clamp(" + value + ", 0.0, 1.0)";
        // Depth takes the first component, as Write does in the evaluator.
        if (dst.file == RegFile::DepthOut)
            return lhs + " = " + value + ".x;";
        if (full)
            return lhs + " = " + value + ";";
        // The same letters on both sides keep every component in its own place: mul with mask xz
        // becomes r0.xz = (r1 * r2).xz, not the first two components of the product.
        return lhs + " = " + value + "." + letters + ";";
    }

    const Program& program_;
    const GlslOptions& options_;
    bool vertex_;
    GlslShader out_;
    // Marks the constants that the program defines itself; set in Analyze and read by Register.
    std::array<bool, kMaxConsts> defined_{};
    std::array<bool, kMaxTemps> tempsUsed_{};
    bool kills_ = false;
    std::array<bool, kHelperCount> helpers_{};
    // Names of pixel inputs that have no vertex output, passed from EmitPixelInputs to EmitMain.
    std::vector<std::string> unfed_;
};

} // namespace

// Returns -1 for a semantic outside the table; EmitAttributes takes that as a request for any free
// location.
int AttributeLocation(Usage usage, int usageIndex) {
    for (const FixedLocation& f : kFixedLocations) {
        if (f.usage == usage && f.usageIndex == usageIndex)
            return f.location;
    }
    return -1;
}

// GL matches varyings between stages by name, so vertex and pixel shaders must both get their
// names here.
std::string VaryingName(Usage usage, int usageIndex) {
    return "v_" + SemanticSuffix(usage, usageIndex);
}

GlslShader TranslateToGlsl(const Program& program, const GlslOptions& options) {
    return Translator(program, options).Run();
}

} // namespace d3d9::shader
