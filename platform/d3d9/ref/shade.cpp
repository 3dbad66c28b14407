// The bytecode interpreter of the REF backend. Each instruction runs over all
// lanes of a batch (up to 64 pixels or vertices) before the next one starts;
// registers are stored as structure of arrays (float[4][lanes]), so the inner
// loops are plain vector arithmetic.
//
// Binding resolves every operand once per draw to component pointers (the
// swizzle) and a sign-bit and/xor pair (the abs / negate modifiers, applied
// after the swizzle); constants are broadcast over the lanes. Results equal
// shader::Evaluate bit for bit, lane by lane: the same operations in the same
// order, the same edge cases (rcp(0) = +inf, rsq and log of |a|, pow of |a|,
// saturate turning NaN into 0) and libm for exp, log, pow, sin and cos.
#include "platform/d3d9/ref/pipeline.h"
#include "platform/d3d9/ref/simd.h"
#include "platform/d3d9/shader/internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace d3d9::ref {

using shader::Opcode;
using shader::RegFile;
using shader::SrcMod;
namespace sd = shader::detail;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Register-file slots of the machine's storage.
constexpr int kTempBase = 0;
constexpr int kInputBase = kTempBase + shader::kMaxTemps;
constexpr int kOutputBase = kInputBase + shader::kMaxInputs;
constexpr int kColorBase = kOutputBase + shader::kMaxOutputs;
constexpr int kResultSlot = kColorBase + shader::kMaxColorOutputs;
constexpr int kOperandSlot = kResultSlot + 1;
constexpr int kZeroSlot = kOperandSlot + 1;
constexpr int kSlots = kZeroSlot + 1;

shader::TextureType CoordType(const shader::Program& p, const shader::Instruction& inst) {
    if (sd::ClassOf(inst.op) != sd::OpClass::Texture)
        return shader::TextureType::Tex2D;
    const shader::Declaration* d = p.FindDeclaration(RegFile::Sampler, inst.src[1].index);
    return d ? d->textureType : shader::TextureType::Tex2D;
}

// ---- scalar definitions (as shader::Evaluate has them) ----
float Rsq(float a) {
    a = std::fabs(a);
    return a == 0.0f ? kInf : 1.0f / std::sqrt(a);
}
float Log(float a) {
    a = std::fabs(a);
    return a == 0.0f ? -kInf : std::log2(a);
}
float Pow(float a, float b) {
    a = std::fabs(a);
    if (b == 0.0f || a == 1.0f)
        return 1.0f;
    if (a == 0.0f)
        return b < 0.0f ? kInf : 0.0f;
    return std::pow(a, b);
}

} // namespace

// ---------------------------------------------------------------------------
// Compilation: what the program reads and writes
// ---------------------------------------------------------------------------
namespace {

bool IsCode(const shader::Instruction& inst) {
    return inst.op != Opcode::NOP && inst.op != Opcode::DCL && inst.op != Opcode::DEF;
}

// Backwards liveness over the straight-line code: a temporary's component is
// live where a later instruction reads it before writing it again. Writes of
// dead components are dropped from masks, instructions left without any are
// dropped. Outputs are always live.
std::vector<shader::Instruction> LiveCode(const shader::Program& program) {
    std::array<std::uint8_t, shader::kMaxTemps> live{};
    std::vector<shader::Instruction> kept;
    for (auto it = program.code.rbegin(); it != program.code.rend(); ++it) {
        if (!IsCode(*it))
            continue;
        shader::Instruction inst = *it;
        const bool temp = inst.op != Opcode::TEXKILL && inst.dst.file == RegFile::Temp && inst.dst.index < shader::kMaxTemps;
        if (temp) {
            inst.dst.mask &= live[inst.dst.index];
            if (!inst.dst.mask)
                continue;
            live[inst.dst.index] &= static_cast<std::uint8_t>(~inst.dst.mask);
        }
        const shader::TextureType type = CoordType(program, inst);
        for (int s = 0; s < shader::SourceCount(inst.op) && s < 3; ++s) {
            const shader::SrcOperand& src = inst.src[s];
            if (src.file == RegFile::Temp && src.index < shader::kMaxTemps)
                live[src.index] |= sd::RegisterComponentsRead(inst, s, type);
        }
        kept.push_back(inst);
    }
    return {kept.rbegin(), kept.rend()};
}

} // namespace

CompiledShader CompileShader(const shader::Program& program) {
    CompiledShader out;
    out.program = program;
    out.code = LiveCode(program);
    std::array<std::uint8_t, shader::kMaxTemps> written{};
    std::vector<bool> constant(shader::kMaxConsts, false);
    for (const shader::Instruction& inst : out.code) {
        if (inst.op == Opcode::NOP || inst.op == Opcode::DCL || inst.op == Opcode::DEF)
            continue;
        const shader::TextureType type = CoordType(program, inst);
        for (int s = 0; s < shader::SourceCount(inst.op) && s < 3; ++s) {
            const shader::SrcOperand& src = inst.src[s];
            const std::uint8_t read = sd::RegisterComponentsRead(inst, s, type);
            if (src.file == RegFile::Temp && src.index < shader::kMaxTemps)
                out.tempZeroMask[src.index] |= read & ~written[src.index];
            if (src.file == RegFile::Input && src.index < shader::kMaxInputs)
                out.inputReadMask[src.index] |= read;
            if (src.file == RegFile::Const && src.index < shader::kMaxConsts)
                constant[src.index] = true;
        }
        if (sd::ClassOf(inst.op) == sd::OpClass::Texture)
            out.usesTextures = true;
        if (inst.op == Opcode::TEXKILL) {
            out.kills = true;
            continue; // writes no register
        }
        const shader::DstOperand& d = inst.dst;
        switch (d.file) {
        case RegFile::Temp:
            if (d.index < shader::kMaxTemps)
                written[d.index] |= d.mask;
            break;
        case RegFile::Output:
            if (d.index < shader::kMaxOutputs)
                out.outputWriteMask[d.index] |= d.mask;
            break;
        case RegFile::ColorOut:
            if (d.index < shader::kMaxColorOutputs) {
                out.colorWriteMask[d.index] |= d.mask;
                out.colorOutputs |= static_cast<std::uint8_t>(1u << d.index);
            }
            break;
        case RegFile::DepthOut:
            out.writesDepth = out.writesDepth || (d.mask & 1);
            break;
        default:
            break;
        }
    }
    for (int i = 0; i < shader::kMaxConsts; ++i)
        if (constant[static_cast<std::size_t>(i)])
            out.constants.push_back(static_cast<std::uint16_t>(i));
    return out;
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------
Machine::Machine() : storage_(new LaneReg[kSlots]) {
    std::fill_n(&storage_[0].c[0][0], sizeof(LaneReg) * kSlots / sizeof(float), 0.0f);
    temps_ = &storage_[kTempBase];
    inputs_ = &storage_[kInputBase];
    outputs_ = &storage_[kOutputBase];
    colors_ = &storage_[kColorBase];
    result_ = &storage_[kResultSlot];
    operands_ = &storage_[kOperandSlot];
    std::fill_n(depth_.c[0], kLanes, 0.0f);
    std::fill_n(killed_.c[0], kLanes, 0.0f);
}

void Machine::Bind(const CompiledShader& shader, std::span<const Float4> constants,
                   const SamplerView* const* samplers, bool quads) {
    shader_ = &shader;
    quads_ = quads;
    for (int i = 0; i < shader::kMaxSamplers; ++i)
        samplers_[i] = samplers ? samplers[i] : nullptr;

    // Constants read, DEF values first.
    splats_.assign(shader.constants.size(), LaneReg{});
    std::array<int, shader::kMaxConsts> splatOf;
    splatOf.fill(-1);
    for (std::size_t k = 0; k < shader.constants.size(); ++k) {
        const std::uint16_t index = shader.constants[k];
        splatOf[index] = static_cast<int>(k);
        Float4 value = index < constants.size() ? constants[index] : Float4{};
        for (const shader::ConstantDef& def : shader.program.constants)
            if (def.index == index)
                value = def.value;
        for (int c = 0; c < 4; ++c)
            std::fill_n(splats_[k].c[c], kLanes, value[static_cast<std::size_t>(c)]);
    }

    // Outputs no instruction writes read as 0.
    for (int r = 0; r < shader::kMaxOutputs; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(shader.outputWriteMask[r] & (1 << c)))
                std::fill_n(outputs_[r].c[c], kLanes, 0.0f);
    for (int r = 0; r < shader::kMaxColorOutputs; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(shader.colorWriteMask[r] & (1 << c)))
                std::fill_n(colors_[r].c[c], kLanes, 0.0f);

    const LaneReg* zero = &storage_[kZeroSlot];
    auto sourceReg = [&](const shader::SrcOperand& s) -> const LaneReg* {
        switch (s.file) {
        case RegFile::Temp:
            return s.index < shader::kMaxTemps ? &temps_[s.index] : zero;
        case RegFile::Input:
            return s.index < shader::kMaxInputs ? &inputs_[s.index] : zero;
        case RegFile::Const:
            return s.index < shader::kMaxConsts && splatOf[s.index] >= 0 ? &splats_[splatOf[s.index]] : zero;
        default:
            return zero;
        }
    };
    auto destReg = [&](const shader::DstOperand& d) -> LaneReg* {
        switch (d.file) {
        case RegFile::Temp:
            return d.index < shader::kMaxTemps ? &temps_[d.index] : nullptr;
        case RegFile::Output:
            return d.index < shader::kMaxOutputs ? &outputs_[d.index] : nullptr;
        case RegFile::ColorOut:
            return d.index < shader::kMaxColorOutputs ? &colors_[d.index] : nullptr;
        case RegFile::DepthOut:
            return &depth_;
        default:
            return nullptr;
        }
    };

    code_.clear();
    for (const shader::Instruction& inst : shader.code) {
        const bool kill = inst.op == Opcode::TEXKILL;
        LaneReg* dst = kill ? &killed_ : destReg(inst.dst);
        if (!dst)
            continue;
        BoundInst b{};
        b.op = inst.op;
        b.mask = kill || inst.dst.file == RegFile::DepthOut ? std::uint8_t(inst.dst.mask & 1) : inst.dst.mask;
        b.saturate = inst.dst.saturate;
        b.sampler = inst.src[1].index < shader::kMaxSamplers ? inst.src[1].index : 0;
        const int count = shader::SourceCount(inst.op);
        bool alias = false;
        for (int s = 0; s < 3; ++s) {
            const shader::SrcOperand& src = inst.src[s];
            const bool used = s < count && !(sd::ClassOf(inst.op) == sd::OpClass::Texture && s == 1);
            const LaneReg* reg = used ? sourceReg(src) : zero;
            for (int c = 0; c < 4; ++c)
                b.src[s].comp[c] = reg->c[used ? src.Component(c) : c];
            const bool abs = used && (src.mod == SrcMod::Abs || src.mod == SrcMod::NegateAbs);
            const bool neg = used && (src.mod == SrcMod::Negate || src.mod == SrcMod::NegateAbs);
            b.src[s].andBits = abs ? 0x7FFFFFFFu : 0xFFFFFFFFu;
            b.src[s].xorBits = neg ? 0x80000000u : 0u;
            if (used && reg == dst) {
                const bool perComponent = sd::ClassOf(inst.op) == sd::OpClass::PerComponent;
                alias = alias || !perComponent || src.swizzle != sd::kIdentitySwizzle;
            }
        }
        b.viaScratch = alias;
        for (int c = 0; c < 4; ++c)
            b.dst[c] = alias ? result_->c[c] : dst->c[c];
        if (alias) {
            // The scratch result is copied to the real destination afterwards;
            // remember it in the operand slot pointers of a trailing MOV.
            code_.push_back(b);
            BoundInst copy{};
            copy.op = Opcode::MOV;
            copy.mask = b.mask;
            copy.saturate = false;
            copy.viaScratch = false;
            for (int c = 0; c < 4; ++c) {
                copy.dst[c] = dst->c[c];
                copy.src[0].comp[c] = result_->c[c];
            }
            copy.src[0].andBits = 0xFFFFFFFFu;
            copy.src[0].xorBits = 0;
            for (int s = 1; s < 3; ++s) {
                for (int c = 0; c < 4; ++c)
                    copy.src[s].comp[c] = zero->c[c];
                copy.src[s].andBits = 0xFFFFFFFFu;
                copy.src[s].xorBits = 0;
            }
            code_.push_back(copy);
            continue;
        }
        code_.push_back(b);
    }
}

// ---------------------------------------------------------------------------
// Execution
// ---------------------------------------------------------------------------
namespace {

using namespace simd;

// One source component resolved for a lane loop: kept in locals, so the loop
// holds the pointer and the modifier masks in registers.
struct Operand {
    const float* p;
    VU andBits, xorBits;
    BF_REF_INLINE V At(int i) const { return FromBits((Bits(Load(p + i)) & andBits) ^ xorBits); }
};

BF_REF_INLINE inline Operand Op(const Machine::BoundSrc& s, int c) {
    return {s.comp[c], VU{} + s.andBits, VU{} + s.xorBits};
}

template <bool Saturated> BF_REF_INLINE inline void Put(float* d, V v) {
    if constexpr (Saturated)
        v = Saturate(v);
    Store(d, v);
}

// Per-component instructions: d.c = f(a.c, b.c, c.c) for each written component.
template <int Sources, bool Saturated, class F>
void PerComponentLoop(const Machine::BoundInst& b, int n, F f) {
    for (int c = 0; c < 4; ++c) {
        if (!(b.mask & (1 << c)))
            continue;
        float* d = b.dst[c];
        const Operand x = Op(b.src[0], c);
        if constexpr (Sources == 1) {
            for (int i = 0; i < n; i += kWidth)
                Put<Saturated>(d + i, f(x.At(i)));
        } else if constexpr (Sources == 2) {
            const Operand y = Op(b.src[1], c);
            for (int i = 0; i < n; i += kWidth)
                Put<Saturated>(d + i, f(x.At(i), y.At(i)));
        } else {
            const Operand y = Op(b.src[1], c), z = Op(b.src[2], c);
            for (int i = 0; i < n; i += kWidth)
                Put<Saturated>(d + i, f(x.At(i), y.At(i), z.At(i)));
        }
    }
}

template <int Sources, class F> void PerComponent(const Machine::BoundInst& b, int n, F f) {
    if (b.saturate) {
        PerComponentLoop<Sources, true>(b, n, f);
    } else {
        PerComponentLoop<Sources, false>(b, n, f);
    }
}

// A value computed once per lane (dot products, scalar instructions),
// written to every component of the mask. `f(i)` gives lanes i..i+kWidth-1.
template <bool Saturated, class F> void ReplicatedLoop(const Machine::BoundInst& b, int n, F f) {
    float* d[4];
    int count = 0;
    for (int c = 0; c < 4; ++c)
        if (b.mask & (1 << c))
            d[count++] = b.dst[c];
    for (int i = 0; i < n; i += kWidth) {
        V r = f(i);
        if constexpr (Saturated)
            r = Saturate(r);
        for (int k = 0; k < count; ++k)
            Store(d[k] + i, r);
    }
}

template <class F> void Replicated(const Machine::BoundInst& b, int n, F f) {
    if (b.saturate) {
        ReplicatedLoop<true>(b, n, f);
    } else {
        ReplicatedLoop<false>(b, n, f);
    }
}

template <int Terms> void DotProduct(const Machine::BoundInst& b, int n) {
    Operand x[Terms], y[Terms];
    for (int c = 0; c < Terms; ++c) {
        x[c] = Op(b.src[0], c);
        y[c] = Op(b.src[1], c);
    }
    Replicated(b, n, [&](int i) BF_REF_INLINE {
        V r = x[0].At(i) * y[0].At(i);
        for (int c = 1; c < Terms; ++c)
            r = r + x[c].At(i) * y[c].At(i);
        return r;
    });
}

// Scalar instructions on the first selected component, lane by lane.
template <class F> void ScalarLanes(const Machine::BoundInst& b, int n, F f) {
    const Operand x = Op(b.src[0], 0), y = Op(b.src[1], 0);
    Replicated(b, n, [&](int i) BF_REF_INLINE {
        const V a = x.At(i), c = y.At(i);
        V r;
        for (int k = 0; k < kWidth; ++k)
            r[k] = f(a[k], c[k]);
        return r;
    });
}

} // namespace

void Machine::PrepareRun(int n) {
    if (shader_->kills)
        std::fill_n(killed_.c[0], n, 0.0f);
    for (int t = 0; t < shader::kMaxTemps; ++t) {
        const std::uint8_t m = shader_->tempZeroMask[t];
        if (!m)
            continue;
        for (int c = 0; c < 4; ++c)
            if (m & (1 << c))
                std::fill_n(temps_[t].c[c], n, 0.0f);
    }
}

void Machine::Run(int n) {
    if (!shader_)
        return;
    n = std::clamp(RoundLanes(n), 0, kLanes);
    PrepareRun(n);
    for (const BoundInst& b : code_)
        Execute(b, n);
}

BF_REF_HOT void Machine::Execute(const BoundInst& b, int n) {
    const V zero = Splat(0.0f), one = Splat(1.0f), inf = Splat(kInf);
    switch (b.op) {
    case Opcode::MOV:
        PerComponent<1>(b, n, [](V a) BF_REF_INLINE { return a; });
        return;
    case Opcode::ABS:
        PerComponent<1>(b, n, [](V a) BF_REF_INLINE { return FromBits(Bits(a) & 0x7FFFFFFFu); });
        return;
    case Opcode::FRC:
        PerComponent<1>(b, n, [](V a) BF_REF_INLINE { return a - Floor(a); });
        return;
    case Opcode::FLR:
        PerComponent<1>(b, n, [](V a) BF_REF_INLINE { return Floor(a); });
        return;
    case Opcode::ADD:
        PerComponent<2>(b, n, [](V a, V x) BF_REF_INLINE { return a + x; });
        return;
    case Opcode::MUL:
        PerComponent<2>(b, n, [](V a, V x) BF_REF_INLINE { return a * x; });
        return;
    case Opcode::MIN:
        PerComponent<2>(b, n, [](V a, V x) BF_REF_INLINE { return Select(a < x, a, x); });
        return;
    case Opcode::MAX:
        PerComponent<2>(b, n, [](V a, V x) BF_REF_INLINE { return Select(a >= x, a, x); });
        return;
    case Opcode::SLT:
        PerComponent<2>(b, n, [&](V a, V x) BF_REF_INLINE { return Select(a < x, one, zero); });
        return;
    case Opcode::SGE:
        PerComponent<2>(b, n, [&](V a, V x) BF_REF_INLINE { return Select(a >= x, one, zero); });
        return;
    case Opcode::MAD:
        PerComponent<3>(b, n, [](V a, V x, V y) BF_REF_INLINE { return a * x + y; });
        return;
    case Opcode::CMP:
        PerComponent<3>(b, n, [&](V a, V x, V y) BF_REF_INLINE { return Select(a >= zero, x, y); });
        return;
    case Opcode::LRP:
        PerComponent<3>(b, n, [](V a, V x, V y) BF_REF_INLINE { return a * (x - y) + y; });
        return;
    case Opcode::DP2:
        DotProduct<2>(b, n);
        return;
    case Opcode::DP3:
        DotProduct<3>(b, n);
        return;
    case Opcode::DP4:
        DotProduct<4>(b, n);
        return;
    case Opcode::RCP: {
        const Operand x = Op(b.src[0], 0);
        Replicated(b, n, [&](int i) BF_REF_INLINE {
            const V a = x.At(i);
            return Select(a == zero, inf, one / a);
        });
        return;
    }
    case Opcode::RSQ:
        ScalarLanes(b, n, [](float a, float) { return Rsq(a); });
        return;
    case Opcode::EXP: {
        const Operand x = Op(b.src[0], 0);
        Replicated(b, n, [&](int i) BF_REF_INLINE {
            return simd::Exp2(x.At(i), shader::exp2_detail::kCoefficients, shader::exp2_detail::kSqrt2);
        });
        return;
    }
    case Opcode::LOG:
        ScalarLanes(b, n, [](float a, float) { return Log(a); });
        return;
    case Opcode::POW:
        ScalarLanes(b, n, [](float a, float x) { return Pow(a, x); });
        return;
    case Opcode::SIN:
        ScalarLanes(b, n, [](float a, float) { return std::sin(a); });
        return;
    case Opcode::COS:
        ScalarLanes(b, n, [](float a, float) { return std::cos(a); });
        return;
    case Opcode::NRM: {
        Operand x[4];
        for (int c = 0; c < 4; ++c)
            x[c] = Op(b.src[0], c);
        for (int i = 0; i < n; i += kWidth) {
            V a[4];
            for (int c = 0; c < 4; ++c)
                a[c] = x[c].At(i);
            const V s = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
            V f;
            for (int k = 0; k < kWidth; ++k)
                f[k] = Rsq(s[k]);
            for (int c = 0; c < 4; ++c)
                if (b.mask & (1 << c))
                    Store(b.dst[c] + i, b.saturate ? Saturate(a[c] * f) : a[c] * f);
        }
        return;
    }
    case Opcode::CRS: {
        Operand x[3], y[3];
        for (int c = 0; c < 3; ++c) {
            x[c] = Op(b.src[0], c);
            y[c] = Op(b.src[1], c);
        }
        for (int i = 0; i < n; i += kWidth) {
            V a[3], e[3];
            for (int c = 0; c < 3; ++c) {
                a[c] = x[c].At(i);
                e[c] = y[c].At(i);
            }
            const V r[4] = {a[1] * e[2] - a[2] * e[1], a[2] * e[0] - a[0] * e[2], a[0] * e[1] - a[1] * e[0],
                            zero};
            for (int c = 0; c < 4; ++c)
                if (b.mask & (1 << c))
                    Store(b.dst[c] + i, b.saturate ? Saturate(r[c]) : r[c]);
        }
        return;
    }
    case Opcode::TEX:
    case Opcode::TEXLDL:
    case Opcode::TEXLDB:
        Texture(b, n);
        return;
    case Opcode::TEXKILL:
        Kill(b, n);
        return;
    default:
        return;
    }
}

// Marks the lanes where any of a.x, a.y, a.z is below zero (NaN is not).
void Machine::Kill(const BoundInst& b, int n) {
    auto read = [&](int c, int i) {
        const auto bits = (std::bit_cast<std::uint32_t>(b.src[0].comp[c][i]) & b.src[0].andBits) ^ b.src[0].xorBits;
        return std::bit_cast<float>(bits);
    };
    float* killed = b.dst[0];
    for (int i = 0; i < n; ++i)
        if (read(0, i) < 0.0f || read(1, i) < 0.0f || read(2, i) < 0.0f)
            killed[i] = 1.0f;
}

void Machine::Texture(const BoundInst& b, int n) {
    float* u = operands_->c[0];
    float* v = operands_->c[1];
    float* lod = operands_->c[2];
    const Operand x = Op(b.src[0], 0), y = Op(b.src[0], 1), w = Op(b.src[0], 3);
    const bool level = b.op != Opcode::TEX;
    for (int i = 0; i < n; i += kWidth) {
        Store(u + i, x.At(i));
        Store(v + i, y.At(i));
        if (level)
            Store(lod + i, w.At(i));
    }
    // Straight into the destination when it takes all four components unclamped.
    const bool direct = b.mask == 0xF && !b.saturate && !b.viaScratch;
    float* out[4];
    for (int c = 0; c < 4; ++c)
        out[c] = direct ? b.dst[c] : result_->c[c];
    const SamplerView* view = samplers_[b.sampler];
    if (view) {
        const LodMode mode = b.op == Opcode::TEXLDL   ? LodMode::Explicit
                             : b.op == Opcode::TEXLDB ? LodMode::Bias
                                                      : LodMode::Implicit;
        Sample(*view, n, u, v, lod, mode, quads_, out);
    } else {
        for (int c = 0; c < 4; ++c)
            std::fill_n(out[c], n, c == 3 ? 1.0f : 0.0f);
    }
    if (direct)
        return;
    for (int c = 0; c < 4; ++c)
        if (b.mask & (1 << c))
            for (int i = 0; i < n; i += kWidth) {
                const V r = Load(out[c] + i);
                Store(b.dst[c] + i, b.saturate ? Saturate(r) : r);
            }
}

} // namespace d3d9::ref
