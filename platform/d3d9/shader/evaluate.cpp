// Scalar reference evaluator: one shader invocation, one instruction at a
// time, written as the plain definition of each instruction. The backends are
// checked against it, so it favours clarity over speed.
//
// Edge cases (as the GL translation reproduces them): rcp, rsq, log, pow,
// exp2 and saturate as scalar_math.h defines them (saturate applies after
// the operation), nrm(a) = a * rsq(dot(a.xyz, a.xyz)), min/max/cmp/slt/sge
// by < and >=.
// Registers beyond the limits or beyond the given spans read as 0, so a
// Program that did not come through the validator cannot make it crash.
#include "platform/d3d9/shader/internal.h"
#include "platform/d3d9/shader/scalar_math.h"

#include <cmath>

namespace d3d9::shader {

namespace {

using namespace detail;

Vec4 Splat(float v) {
    return {v, v, v, v};
}

} // namespace

// Defines the opcodes that treat each component on its own; Compute calls it once per component,
// or once on x for the scalar functions. An operand the opcode doesn't use is ignored. Opcodes
// that combine several components, such as the dot products, aren't handled here and fall to the
// default, which gives 0.
float EvaluateComponent(Opcode op, float a, float b, float c) {
    switch (op) {
    case Opcode::MOV:
        return a;
    case Opcode::ADD:
        return a + b;
    case Opcode::MUL:
        return a * b;
    case Opcode::MAD:
        return a * b + c;
    case Opcode::MIN:
        // With a NaN on either side the comparison is false and b is returned; the same holds for
        // MAX below. Equal inputs give b here and a in MAX, which shows only for zeros of opposite
        // sign.
        return a < b ? a : b;
    case Opcode::MAX:
        return a >= b ? a : b;
    case Opcode::SLT:
        return a < b ? 1.0f : 0.0f;
    case Opcode::SGE:
        return a >= b ? 1.0f : 0.0f;
    case Opcode::CMP:
        // Negative zero counts as >= 0 and selects b; a NaN selects c.
        return a >= 0.0f ? b : c;
    case Opcode::FRC:
        // The result is non-negative for negative input too: -0.25 gives -0.25 - (-1) = 0.75.
        return a - std::floor(a);
    case Opcode::LRP:
        // a is the weight of b: a = 0.25, b = 8, c = 4 gives 0.25 * 4 + 4 = 5.
        return a * (b - c) + c;
    case Opcode::ABS:
        return std::fabs(a);
    case Opcode::FLR:
        return std::floor(a);
    case Opcode::RCP:
        return Rcp(a);
    case Opcode::RSQ:
        return Rsq(a);
    case Opcode::EXP:
        return Exp2(a);
    case Opcode::LOG:
        return Log(a);
    case Opcode::POW:
        return Pow(a, b);
    case Opcode::SIN:
        return std::sin(a);
    case Opcode::COS:
        return std::cos(a);
    default:
        return 0.0f;
    }
}

namespace {

// Holds the register state of one invocation. Temps start at zero and keep their values after Run,
// so each evaluation needs a new Machine.
class Machine {
  public:
    Machine(const Program& program, const EvalContext& context) : program_(program), context_(context) {
        for (std::size_t i = 0; i < context.constants.size() && i < consts_.size(); ++i)
            consts_[i] = context.constants[i];
        // Constants defined in the program are written after the caller's, so they win when both
        // set the same register.
        for (const ConstantDef& c : program.constants) {
            if (c.index < consts_.size())
                consts_[c.index] = c.value;
        }
    }

    EvalResult Run() {
        // Instructions run strictly in program order, with no early exit: after a TEXKILL the rest
        // still execute and their writes still land in the result.
        for (const Instruction& inst : program_.code)
            Step(inst);
        return result_;
    }

  private:
    Vec4 Fetch(RegFile file, unsigned index) const {
        switch (file) {
        case RegFile::Temp:
            return index < temps_.size() ? temps_[index] : Vec4{};
        case RegFile::Input:
            return index < context_.inputs.size() ? context_.inputs[index] : Vec4{};
        case RegFile::Const:
            return index < consts_.size() ? consts_[index] : Vec4{};
        // Files with no readable value, such as samplers, also give zeros. Step relies on this
        // when it reads the sampler operand of a texture instruction as if it were a vector.
        default:
            return Vec4{};
        }
    }

    // Swizzle first, then the modifier.
    Vec4 Read(const SrcOperand& src) const {
        Vec4 reg = Fetch(src.file, src.index);
        Vec4 v;
        for (int c = 0; c < 4; ++c) {
            float x = reg[src.Component(c)];
            // Abs has to come before the negation so that NegateAbs yields -|x|: -3 becomes 3,
            // then -3.
            if (src.mod == SrcMod::Abs || src.mod == SrcMod::NegateAbs)
                x = std::fabs(x);
            if (src.mod == SrcMod::Negate || src.mod == SrcMod::NegateAbs)
                x = -x;
            v[c] = x;
        }
        return v;
    }

    // Returns null for an index out of range or a file that can't be written as a vector, and
    // Write then drops the value. Depth is a single float, so Write deals with it before calling
    // this.
    Vec4* Target(const DstOperand& dst) {
        switch (dst.file) {
        case RegFile::Temp:
            return dst.index < temps_.size() ? &temps_[dst.index] : nullptr;
        case RegFile::Output:
            return dst.index < result_.outputs.size() ? &result_.outputs[dst.index] : nullptr;
        case RegFile::ColorOut:
            return dst.index < result_.colors.size() ? &result_.colors[dst.index] : nullptr;
        default:
            return nullptr;
        }
    }

    void Write(const DstOperand& dst, Vec4 value) {
        if (dst.saturate) {
            for (float& v : value)
                v = Saturate(v);
        }
        if (dst.file == RegFile::DepthOut) {
            // Depth takes the x component and is written only if the mask includes x.
            if (dst.mask & 1) {
                result_.depth = value[0];
                result_.depthWritten = true;
            }
            return;
        }
        Vec4* target = Target(dst);
        if (!target)
            return;
        for (int c = 0; c < 4; ++c) {
            // Bit c of the mask stands for component c, so mask 5 writes x and z and leaves y and
            // w as they were.
            if (dst.mask & (1 << c))
                (*target)[c] = value[c];
        }
    }

    void Step(const Instruction& inst) {
        if (inst.op == Opcode::NOP || inst.op == Opcode::DCL || inst.op == Opcode::DEF)
            return;
        // The sources are copied before anything is written, so an instruction may overwrite a
        // register it reads: a swap such as mov r0.xy, r0.yxzw sees the old values. Reading all
        // three is harmless for opcodes with fewer operands, because Compute ignores the rest.
        Vec4 a = Read(inst.src[0]), b = Read(inst.src[1]), c = Read(inst.src[2]);
        if (inst.op == Opcode::TEXKILL) {
            // w takes no part in the test, and neither negative zero nor NaN kills. The flag is
            // never cleared again.
            if (a[0] < 0.0f || a[1] < 0.0f || a[2] < 0.0f)
                result_.killed = true;
            return;
        }
        Write(inst.dst, Compute(inst, a, b, c));
    }

    Vec4 Compute(const Instruction& inst, const Vec4& a, const Vec4& b, const Vec4& c) const {
        switch (inst.op) {
        case Opcode::RCP:
        case Opcode::RSQ:
        case Opcode::EXP:
        case Opcode::LOG:
        case Opcode::POW:
        case Opcode::SIN:
        case Opcode::COS:
            // These take only the first component after the swizzle and copy the result to all
            // four, so the write mask decides where it lands.
            return Splat(EvaluateComponent(inst.op, a[0], b[0], 0.0f));
        case Opcode::DP2:
            return Splat(a[0] * b[0] + a[1] * b[1]);
        case Opcode::DP3:
            return Splat(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
        case Opcode::DP4:
            return Splat(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
        case Opcode::NRM: {
            float f = Rsq(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
            // w is scaled by the same factor although it isn't part of the length: (3, 0, 4, 10)
            // has squared length 25, factor 0.2, and gives (0.6, 0, 0.8, 2).
            return {a[0] * f, a[1] * f, a[2] * f, a[3] * f};
        }
        case Opcode::CRS:
            return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f};
        case Opcode::TEX:
            return Sample(inst, a, 0, 0.0f);
        case Opcode::TEXLDL:
            // The coordinate's w is the explicit level here and the bias in TEXLDB; the mode tells
            // the callback which: 0 plain, 1 level, 2 bias.
            return Sample(inst, a, 1, a[3]);
        case Opcode::TEXLDB:
            return Sample(inst, a, 2, a[3]);
        default:
            break;
        }
        Vec4 r;
        for (int i = 0; i < 4; ++i)
            r[i] = EvaluateComponent(inst.op, a[i], b[i], c[i]);
        return r;
    }

    Vec4 Sample(const Instruction& inst, const Vec4& coord, int mode, float lodOrBias) const {
        // Without a sampling callback every texture reads as zeros.
        if (!context_.sample)
            return Vec4{};
        return context_.sample(inst.src[1].index, coord, mode, lodOrBias);
    }

    // Both are references, so the program and the context must outlive the Machine. Evaluate meets
    // this by using the Machine only within its own call.
    const Program& program_;
    const EvalContext& context_;
    std::array<Vec4, kMaxConsts> consts_{};
    std::array<Vec4, kMaxTemps> temps_{};
    EvalResult result_;
};

} // namespace

EvalResult Evaluate(const Program& program, const EvalContext& context) {
    return Machine(program, context).Run();
}

} // namespace d3d9::shader
