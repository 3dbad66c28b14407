// The shader machine of the REF backend. A program is decoded once, when it
// is created, into steps over lane slots: each register component the program
// touches (after removing the components nothing reads) owns a slot of kLanes
// floats, and each step holds the slot numbers of the components it reads,
// already through the swizzle, and of those it writes. Each step then runs
// over all lanes of a batch (up to 64 pixels or vertices) before the next one
// starts, as plain vector arithmetic over structure-of-arrays data.
//
// Steps without negate / abs modifiers (nearly all) load their operands as
// they are; only the others pay for the sign masks. Constants are broadcast
// into their slots once per draw. Binding a draw fills those constant slots
// and nothing else, so a small draw costs little to bind on any thread.
//
// Results equal shader::Evaluate bit for bit, lane by lane: the same
// operations in the same order, the scalar definitions of
// shader/scalar_math.h (rsq, log and pow called lane by lane; rcp, exp2 and
// saturate repeated on eight lanes in the same operations) and libm for sin
// and cos. TEXKILL marks lanes in a kill slot; the
// lanes keep running, so texture levels of the quads around them stay right.
#include "platform/d3d9/ref/pipeline.h"
#include "platform/d3d9/ref/simd.h"
#include "platform/d3d9/shader/internal.h"
#include "platform/d3d9/shader/scalar_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace d3d9::ref {

using shader::Opcode;
using shader::RegFile;
using shader::SrcMod;
namespace sd = shader::detail;

namespace {

shader::TextureType CoordType(const shader::Program& p, const shader::Instruction& inst) {
    if (sd::ClassOf(inst.op) != sd::OpClass::Texture)
        return shader::TextureType::Tex2D;
    const shader::Declaration* d = p.FindDeclaration(RegFile::Sampler, inst.src[1].index);
    return d ? d->textureType : shader::TextureType::Tex2D;
}

bool Kills(const shader::Instruction& inst) {
    return inst.op == Opcode::TEXKILL;
}

// Sources an instruction reads (TEXKILL reads one and writes nothing).
int SourcesOf(const shader::Instruction& inst) {
    return std::min(Kills(inst) ? 1 : shader::SourceCount(inst.op), 3);
}

// Register components source `s` reads.
std::uint8_t ComponentsRead(const shader::Program& program, const shader::Instruction& inst, int s) {
    if (Kills(inst)) {
        std::uint8_t read = 0;
        for (int p = 0; p < 3; ++p)
            read |= static_cast<std::uint8_t>(1u << inst.src[0].Component(p));
        return read;
    }
    return sd::RegisterComponentsRead(inst, s, CoordType(program, inst));
}

bool IsCode(const shader::Instruction& inst) {
    return inst.op != Opcode::NOP && inst.op != Opcode::DCL && inst.op != Opcode::DEF;
}

// Backwards liveness over the straight-line code: a temporary's component is
// live where a later instruction reads it before writing it again. Writes of
// dead components are dropped from masks, instructions left without any are
// dropped. Outputs are always live, and so is every TEXKILL.
std::vector<shader::Instruction> LiveCode(const shader::Program& program) {
    std::array<std::uint8_t, shader::kMaxTemps> live{};
    std::vector<shader::Instruction> kept;
    for (auto it = program.code.rbegin(); it != program.code.rend(); ++it) {
        if (!IsCode(*it))
            continue;
        shader::Instruction inst = *it;
        const bool temp =
            !Kills(inst) && inst.dst.file == RegFile::Temp && inst.dst.index < shader::kMaxTemps;
        if (temp) {
            inst.dst.mask &= live[inst.dst.index];
            if (!inst.dst.mask)
                continue;
            live[inst.dst.index] &= static_cast<std::uint8_t>(~inst.dst.mask);
        }
        for (int s = 0; s < SourcesOf(inst); ++s) {
            const shader::SrcOperand& src = inst.src[s];
            if (src.file == RegFile::Temp && src.index < shader::kMaxTemps)
                live[src.index] |= ComponentsRead(program, inst, s);
        }
        kept.push_back(inst);
    }
    return {kept.rbegin(), kept.rend()};
}

// Gives out slot numbers for register components as the decoder meets them.
class SlotTable {
  public:
    explicit SlotTable(CompiledShader& out) : out_(out) {
        temps_.fill({});
        for (auto& r : out.inputSlot)
            r.fill(slot::kSink);
        for (auto& r : out.outputSlot)
            r.fill(slot::kZero);
        for (auto& r : out.colorSlot)
            r.fill(slot::kZero);
        constants_.assign(shader::kMaxConsts, {});
    }

    std::uint16_t New() { return static_cast<std::uint16_t>(out_.slotCount++); }

    // The slot a source component reads (kZero for anything out of range).
    std::uint16_t Source(RegFile file, int index, int c) {
        switch (file) {
        case RegFile::Temp:
            if (index >= shader::kMaxTemps)
                return slot::kZero;
            return Own(temps_[static_cast<std::size_t>(index)][static_cast<std::size_t>(c)]);
        case RegFile::Input: {
            if (index >= shader::kMaxInputs)
                return slot::kZero;
            std::uint16_t& s = out_.inputSlot[static_cast<std::size_t>(index)][static_cast<std::size_t>(c)];
            if (s == slot::kSink)
                s = New();
            return s;
        }
        case RegFile::Const: {
            if (index >= shader::kMaxConsts)
                return slot::kZero;
            std::uint16_t& s = constants_[static_cast<std::size_t>(index)][static_cast<std::size_t>(c)];
            if (!s) {
                s = New();
                out_.constantSlots.push_back(
                    {s, static_cast<std::uint16_t>(index), static_cast<std::uint16_t>(c)});
            }
            return s;
        }
        default:
            return slot::kZero;
        }
    }

    // The slot a destination component writes (kSink where nothing can read it).
    std::uint16_t Destination(RegFile file, int index, int c) {
        const auto i = static_cast<std::size_t>(index);
        const auto k = static_cast<std::size_t>(c);
        switch (file) {
        case RegFile::Temp:
            return index < shader::kMaxTemps ? Own(temps_[i][k]) : slot::kSink;
        case RegFile::Output:
            if (index >= shader::kMaxOutputs)
                return slot::kSink;
            return Own(out_.outputSlot[i][k]);
        case RegFile::ColorOut:
            if (index >= shader::kMaxColorOutputs)
                return slot::kSink;
            return Own(out_.colorSlot[i][k]);
        case RegFile::DepthOut:
            return c == 0 ? Own(out_.depthSlot) : slot::kSink;
        default:
            return slot::kSink;
        }
    }

  private:
    std::uint16_t Own(std::uint16_t& s) {
        if (s < slot::kFirst)
            s = New();
        return s;
    }

    CompiledShader& out_;
    std::array<std::array<std::uint16_t, 4>, shader::kMaxTemps> temps_{};
    std::vector<std::array<std::uint16_t, 4>> constants_;
};

bool Aliases(const Step& step, int sources) {
    // Per-component steps write component by component: a later component
    // must not read a slot an earlier one has written.
    for (int c = 0; c < 4; ++c) {
        if (!(step.mask & (1 << c)))
            continue;
        for (int later = c + 1; later < 4; ++later) {
            if (!(step.mask & (1 << later)))
                continue;
            for (int s = 0; s < sources; ++s)
                if (step.src[s][later] == step.dst[c])
                    return true;
        }
    }
    return false;
}

// Decodes the live code into steps.
void Decode(CompiledShader& out) {
    SlotTable slots(out);
    std::array<std::uint8_t, shader::kMaxTemps> written{};
    for (const shader::Instruction& inst : out.code) {
        const sd::OpClass cls = sd::ClassOf(inst.op);
        const bool texture = cls == sd::OpClass::Texture;
        const int sources = SourcesOf(inst);
        Step step;
        step.op = inst.op;
        step.saturate = inst.dst.saturate;
        step.sampler =
            static_cast<std::uint8_t>(inst.src[1].index < shader::kMaxSamplers ? inst.src[1].index : 0);
        for (int s = 0; s < 3; ++s) {
            const shader::SrcOperand& src = inst.src[s];
            const bool used = s < sources && !(texture && s == 1);
            for (int c = 0; c < 4; ++c) {
                if (!used) {
                    step.src[s][c] = slot::kZero;
                    continue;
                }
                const int comp = src.Component(c);
                if (src.file == RegFile::Temp && src.index < shader::kMaxTemps &&
                    !(written[src.index] & (1 << comp)) &&
                    (ComponentsRead(out.program, inst, s) & (1 << comp))) {
                    // Read before any write: starts at 0 in every run.
                    const std::uint16_t id = slots.Source(RegFile::Temp, src.index, comp);
                    if (std::find(out.zeroedSlots.begin(), out.zeroedSlots.end(), id) ==
                        out.zeroedSlots.end())
                        out.zeroedSlots.push_back(id);
                }
                step.src[s][c] = slots.Source(src.file, src.index, comp);
            }
            step.mod[s] = static_cast<std::uint8_t>(used ? src.mod : SrcMod::None);
            if (used && src.file == RegFile::Const)
                step.uniform = static_cast<std::uint8_t>(step.uniform | (1u << s));
            step.modified = step.modified || step.mod[s] != static_cast<std::uint8_t>(SrcMod::None);
        }
        if (Kills(inst)) {
            if (out.killSlot == slot::kZero)
                out.killSlot = slots.New();
            step.mask = 0;
            for (int c = 0; c < 4; ++c)
                step.dst[c] = slot::kSink;
            out.steps.push_back(step);
            continue;
        }
        const shader::DstOperand& d = inst.dst;
        step.mask = d.file == RegFile::DepthOut ? std::uint8_t(d.mask & 1) : std::uint8_t(d.mask & 0xF);
        for (int c = 0; c < 4; ++c)
            step.dst[c] = step.mask & (1 << c) ? slots.Destination(d.file, d.index, c) : slot::kSink;
        if (d.file == RegFile::Temp && d.index < shader::kMaxTemps)
            written[d.index] |= d.mask;

        // A per-component step whose destination is also a later-read source,
        // or a texture read into its own coordinates, goes through scratch
        // slots and a copy.
        bool alias = cls == sd::OpClass::PerComponent && Aliases(step, sources);
        if (texture)
            for (int c = 0; c < 4; ++c)
                for (int k = 0; k < 4; ++k)
                    alias = alias || ((step.mask & (1 << c)) && step.dst[c] == step.src[0][k]);
        if (!alias) {
            out.steps.push_back(step);
            continue;
        }
        Step copy;
        copy.op = Opcode::MOV;
        copy.mask = step.mask;
        for (int c = 0; c < 4; ++c) {
            copy.dst[c] = step.dst[c];
            if (step.mask & (1 << c)) {
                step.dst[c] = slots.New();
                copy.src[0][c] = step.dst[c];
            }
        }
        out.steps.push_back(step);
        out.steps.push_back(copy);
    }
}

} // namespace

CompiledShader CompileShader(const shader::Program& program) {
    CompiledShader out;
    out.program = program;
    out.code = LiveCode(program);
    for (const shader::Instruction& inst : out.code) {
        for (int s = 0; s < SourcesOf(inst); ++s) {
            const shader::SrcOperand& src = inst.src[s];
            if (src.file == RegFile::Input && src.index < shader::kMaxInputs)
                out.inputReadMask[src.index] |= ComponentsRead(program, inst, s);
        }
        if (sd::ClassOf(inst.op) == sd::OpClass::Texture)
            out.usesTextures = true;
        if (Kills(inst)) {
            out.kills = true;
            continue;
        }
        const shader::DstOperand& d = inst.dst;
        if (d.file == RegFile::ColorOut && d.index < shader::kMaxColorOutputs)
            out.colorOutputs |= static_cast<std::uint8_t>(1u << d.index);
        if (d.file == RegFile::DepthOut)
            out.writesDepth = out.writesDepth || (d.mask & 1);
    }
    Decode(out);
    return out;
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------
void Machine::Free::operator()(float* p) const {
    ::operator delete[](p, std::align_val_t{64});
}

void Machine::Bind(const CompiledShader& shader, std::span<const Float4> constants,
                   const SamplerView* const* samplers, bool quads) {
    shader_ = &shader;
    quads_ = quads;
    for (int i = 0; i < shader::kMaxSamplers; ++i)
        samplers_[i] = samplers ? samplers[i] : nullptr;
    if (capacity_ < shader.slotCount) {
        const std::size_t floats = std::size_t(shader.slotCount) * kLanes;
        frame_.reset(static_cast<float*>(::operator new[](floats * sizeof(float), std::align_val_t{64})));
        std::fill_n(frame_.get(), floats, 0.0f);
        capacity_ = shader.slotCount;
    }
    std::fill_n(Slot(slot::kZero), kLanes, 0.0f);
    // Constants read, DEF values first.
    for (const CompiledShader::ConstantSlot& c : shader.constantSlots) {
        float value = c.index < constants.size() ? constants[c.index][c.component] : 0.0f;
        for (const shader::ConstantDef& def : shader.program.constants)
            if (def.index == c.index)
                value = def.value[c.component];
        std::fill_n(Slot(c.slot), kLanes, value);
    }
}

// ---------------------------------------------------------------------------
// Execution
// ---------------------------------------------------------------------------
namespace {

using namespace simd;

// Lane loops run at most kLanes / kWidth times.
#define BF_REF_LANE_LOOP _Pragma("GCC unroll 8")

// One source component of a step: its lanes and, for modified steps, the
// sign-bit and / xor pair of its modifier.
template <bool Modified> struct Operand;

template <> struct Operand<false> {
    const float* p;
    BF_REF_INLINE V At(int i) const { return Load(p + i); }
};

template <> struct Operand<true> {
    const float* p;
    VU andBits, xorBits;
    BF_REF_INLINE V At(int i) const { return FromBits((Bits(Load(p + i)) & andBits) ^ xorBits); }
};

struct Frame {
    float* base;
    BF_REF_INLINE float* operator[](std::uint16_t s) const { return base + std::size_t{s} * kLanes; }
};

template <bool Modified>
BF_REF_INLINE inline Operand<Modified> Op(const Step& step, const Frame& f, int s, int c) {
    if constexpr (Modified) {
        const auto mod = static_cast<SrcMod>(step.mod[s]);
        const bool abs = mod == SrcMod::Abs || mod == SrcMod::NegateAbs;
        const bool neg = mod == SrcMod::Negate || mod == SrcMod::NegateAbs;
        return {f[step.src[s][c]], VU{} + (abs ? 0x7FFFFFFFu : 0xFFFFFFFFu), VU{} + (neg ? 0x80000000u : 0u)};
    } else {
        return {f[step.src[s][c]]};
    }
}

template <bool Saturated> BF_REF_INLINE inline void Put(float* d, V v) {
    if constexpr (Saturated)
        v = Saturate(v);
    Store(d, v);
}

// Per-component steps: d.c = f(a.c, b.c, c.c) for each written component.
template <int Sources, bool Modified, bool Saturated, class F>
BF_REF_INLINE inline void PerComponentLoop(const Step& step, const Frame& fr, int n, F f) {
    for (int c = 0; c < 4; ++c) {
        if (!(step.mask & (1 << c)))
            continue;
        float* d = fr[step.dst[c]];
        const auto x = Op<Modified>(step, fr, 0, c);
        if constexpr (Sources == 1) {
            BF_REF_LANE_LOOP
            for (int i = 0; i < n; i += kWidth)
                Put<Saturated>(d + i, f(x.At(i)));
        } else if constexpr (Sources == 2) {
            const auto y = Op<Modified>(step, fr, 1, c);
            BF_REF_LANE_LOOP
            for (int i = 0; i < n; i += kWidth)
                Put<Saturated>(d + i, f(x.At(i), y.At(i)));
        } else {
            const auto y = Op<Modified>(step, fr, 1, c), z = Op<Modified>(step, fr, 2, c);
            BF_REF_LANE_LOOP
            for (int i = 0; i < n; i += kWidth)
                Put<Saturated>(d + i, f(x.At(i), y.At(i), z.At(i)));
        }
    }
}

template <int Sources, class F>
BF_REF_INLINE inline void PerComponent(const Step& s, const Frame& fr, int n, F f) {
    if (s.modified) {
        if (s.saturate)
            PerComponentLoop<Sources, true, true>(s, fr, n, f);
        else
            PerComponentLoop<Sources, true, false>(s, fr, n, f);
    } else {
        if (s.saturate)
            PerComponentLoop<Sources, false, true>(s, fr, n, f);
        else
            PerComponentLoop<Sources, false, false>(s, fr, n, f);
    }
}

// A value computed once per lane (dot products, scalar instructions), written
// to every component of the mask. `f(i)` gives lanes i..i+kWidth-1 and reads
// them all before any is written, so a destination may also be a source.
template <bool Saturated, class F>
BF_REF_INLINE inline void ReplicatedLoop(const Step& step, const Frame& fr, int n, F f) {
    float* d[4];
    int count = 0;
    for (int c = 0; c < 4; ++c)
        if (step.mask & (1 << c))
            d[count++] = fr[step.dst[c]];
    BF_REF_LANE_LOOP
    for (int i = 0; i < n; i += kWidth) {
        V r = f(i);
        if constexpr (Saturated)
            r = Saturate(r);
        for (int k = 0; k < count; ++k)
            Store(d[k] + i, r);
    }
}

template <class F> BF_REF_INLINE inline void Replicated(const Step& s, const Frame& fr, int n, F f) {
    if (s.saturate)
        ReplicatedLoop<true>(s, fr, n, f);
    else
        ReplicatedLoop<false>(s, fr, n, f);
}

// Runs `body` with operand loaders of the step's kind (plain or modified).
template <class Body> BF_REF_INLINE inline void WithOperands(const Step& s, const Frame& fr, Body body) {
    if (s.modified)
        body([&](int src, int c) BF_REF_INLINE { return Op<true>(s, fr, src, c); });
    else
        body([&](int src, int c) BF_REF_INLINE { return Op<false>(s, fr, src, c); });
}

template <int Terms> BF_REF_INLINE inline void DotProduct(const Step& s, const Frame& fr, int n) {
    if (!s.modified && (s.uniform & 2)) {
        // Against constants (the common case): their values held once, not loaded per lane group.
        const Operand<false> x[4] = {Op<false>(s, fr, 0, 0), Op<false>(s, fr, 0, 1), Op<false>(s, fr, 0, 2),
                                     Op<false>(s, fr, 0, 3)};
        V y[Terms];
        for (int c = 0; c < Terms; ++c)
            y[c] = Op<false>(s, fr, 1, c).At(0);
        Replicated(s, fr, n, [&](int i) BF_REF_INLINE {
            V r = x[0].At(i) * y[0];
            for (int c = 1; c < Terms; ++c)
                r = r + x[c].At(i) * y[c];
            return r;
        });
        return;
    }
    WithOperands(s, fr, [&](auto op) BF_REF_INLINE {
        using O = decltype(op(0, 0));
        O x[Terms], y[Terms];
        for (int c = 0; c < Terms; ++c) {
            x[c] = op(0, c);
            y[c] = op(1, c);
        }
        Replicated(s, fr, n, [&](int i) BF_REF_INLINE {
            V r = x[0].At(i) * y[0].At(i);
            for (int c = 1; c < Terms; ++c)
                r = r + x[c].At(i) * y[c].At(i);
            return r;
        });
    });
}

// Scalar instructions on the first selected component, lane by lane.
template <class F> BF_REF_INLINE inline void ScalarLanes(const Step& s, const Frame& fr, int n, F f) {
    WithOperands(s, fr, [&](auto op) BF_REF_INLINE {
        const auto x = op(0, 0), y = op(1, 0);
        Replicated(s, fr, n, [&](int i) BF_REF_INLINE {
            const V a = x.At(i), c = y.At(i);
            V r;
            for (int k = 0; k < kWidth; ++k)
                r[k] = f(a[k], c[k]);
            return r;
        });
    });
}

} // namespace

void Machine::Run(int n) {
    if (!shader_)
        return;
    n = std::clamp(RoundLanes(n), 0, kLanes);
    for (const std::uint16_t s : shader_->zeroedSlots)
        std::fill_n(Slot(s), n, 0.0f);
    if (shader_->kills)
        std::fill_n(Slot(shader_->killSlot), n, 0.0f);
    for (const Step& step : shader_->steps)
        Execute(step, n);
}

// Full batches (64 lanes, the common case) get their own copy of every step
// with the lane count known, so its lane loops are unrolled.
BF_REF_HOT void Machine::Execute(const Step& s, int n) {
    if (n == kLanes)
        ExecuteLanes(s, kLanes);
    else
        ExecuteLanes(s, n);
}

BF_REF_INLINE inline void Machine::ExecuteLanes(const Step& s, int n) {
    const V zero = Splat(0.0f), one = Splat(1.0f), inf = Splat(shader::kInfinity);
    const Frame fr{frame_.get()};
    switch (s.op) {
    case Opcode::MOV:
        PerComponent<1>(s, fr, n, [](V a) BF_REF_INLINE { return a; });
        return;
    case Opcode::ABS:
        PerComponent<1>(s, fr, n, [](V a) BF_REF_INLINE { return FromBits(Bits(a) & 0x7FFFFFFFu); });
        return;
    case Opcode::FRC:
        PerComponent<1>(s, fr, n, [](V a) BF_REF_INLINE { return a - Floor(a); });
        return;
    case Opcode::FLR:
        PerComponent<1>(s, fr, n, [](V a) BF_REF_INLINE { return Floor(a); });
        return;
    case Opcode::ADD:
        PerComponent<2>(s, fr, n, [](V a, V x) BF_REF_INLINE { return a + x; });
        return;
    case Opcode::MUL:
        PerComponent<2>(s, fr, n, [](V a, V x) BF_REF_INLINE { return a * x; });
        return;
    case Opcode::MIN:
        PerComponent<2>(s, fr, n, [](V a, V x) BF_REF_INLINE { return Select(a < x, a, x); });
        return;
    case Opcode::MAX:
        PerComponent<2>(s, fr, n, [](V a, V x) BF_REF_INLINE { return Select(a >= x, a, x); });
        return;
    case Opcode::SLT:
        PerComponent<2>(s, fr, n, [&](V a, V x) BF_REF_INLINE { return Select(a < x, one, zero); });
        return;
    case Opcode::SGE:
        PerComponent<2>(s, fr, n, [&](V a, V x) BF_REF_INLINE { return Select(a >= x, one, zero); });
        return;
    case Opcode::MAD:
        PerComponent<3>(s, fr, n, [](V a, V x, V y) BF_REF_INLINE { return a * x + y; });
        return;
    case Opcode::CMP:
        PerComponent<3>(s, fr, n, [&](V a, V x, V y) BF_REF_INLINE { return Select(a >= zero, x, y); });
        return;
    case Opcode::LRP:
        PerComponent<3>(s, fr, n, [](V a, V x, V y) BF_REF_INLINE { return a * (x - y) + y; });
        return;
    case Opcode::DP2:
        DotProduct<2>(s, fr, n);
        return;
    case Opcode::DP3:
        DotProduct<3>(s, fr, n);
        return;
    case Opcode::DP4:
        DotProduct<4>(s, fr, n);
        return;
    case Opcode::RCP:
        WithOperands(s, fr, [&](auto op) BF_REF_INLINE {
            const auto x = op(0, 0);
            Replicated(s, fr, n, [&](int i) BF_REF_INLINE {
                const V a = x.At(i);
                return Select(a == zero, inf, one / a);
            });
        });
        return;
    case Opcode::RSQ:
        ScalarLanes(s, fr, n, [](float a, float) { return shader::Rsq(a); });
        return;
    case Opcode::EXP:
        WithOperands(s, fr, [&](auto op) BF_REF_INLINE {
            const auto x = op(0, 0);
            Replicated(s, fr, n, [&](int i) BF_REF_INLINE {
                return simd::Exp2(x.At(i), shader::exp2_detail::kCoefficients, shader::exp2_detail::kSqrt2);
            });
        });
        return;
    case Opcode::LOG:
        ScalarLanes(s, fr, n, [](float a, float) { return shader::Log(a); });
        return;
    case Opcode::POW:
        ScalarLanes(s, fr, n, [](float a, float x) { return shader::Pow(a, x); });
        return;
    case Opcode::SIN:
        ScalarLanes(s, fr, n, [](float a, float) { return std::sin(a); });
        return;
    case Opcode::COS:
        ScalarLanes(s, fr, n, [](float a, float) { return std::cos(a); });
        return;
    case Opcode::NRM:
        WithOperands(s, fr, [&](auto op) BF_REF_INLINE {
            using O = decltype(op(0, 0));
            O x[4];
            for (int c = 0; c < 4; ++c)
                x[c] = op(0, c);
            for (int i = 0; i < n; i += kWidth) {
                V a[4];
                for (int c = 0; c < 4; ++c)
                    a[c] = x[c].At(i);
                const V sum = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
                V f;
                for (int k = 0; k < kWidth; ++k)
                    f[k] = shader::Rsq(sum[k]);
                for (int c = 0; c < 4; ++c)
                    if (s.mask & (1 << c))
                        Store(fr[s.dst[c]] + i, s.saturate ? Saturate(a[c] * f) : a[c] * f);
            }
        });
        return;
    case Opcode::CRS:
        WithOperands(s, fr, [&](auto op) BF_REF_INLINE {
            using O = decltype(op(0, 0));
            O x[3], y[3];
            for (int c = 0; c < 3; ++c) {
                x[c] = op(0, c);
                y[c] = op(1, c);
            }
            for (int i = 0; i < n; i += kWidth) {
                V a[3], e[3];
                for (int c = 0; c < 3; ++c) {
                    a[c] = x[c].At(i);
                    e[c] = y[c].At(i);
                }
                const V r[4] = {a[1] * e[2] - a[2] * e[1], a[2] * e[0] - a[0] * e[2],
                                a[0] * e[1] - a[1] * e[0], zero};
                for (int c = 0; c < 4; ++c)
                    if (s.mask & (1 << c))
                        Store(fr[s.dst[c]] + i, s.saturate ? Saturate(r[c]) : r[c]);
            }
        });
        return;
    case Opcode::TEXKILL:
        WithOperands(s, fr, [&](auto op) BF_REF_INLINE {
            const auto x = op(0, 0), y = op(0, 1), z = op(0, 2);
            float* killed = fr[shader_->killSlot];
            for (int i = 0; i < n; i += kWidth) {
                const VI below = (x.At(i) < zero) | (y.At(i) < zero) | (z.At(i) < zero);
                Store(killed + i, Select(below, one, Load(killed + i)));
            }
        });
        return;
    case Opcode::TEX:
    case Opcode::TEXLDL:
    case Opcode::TEXLDB:
        Texture(s, n);
        return;
    default:
        return;
    }
}

void Machine::Texture(const Step& s, int n) {
    const Frame fr{frame_.get()};
    const float* coord[4];
    if (s.modified) {
        // Coordinates with their modifier applied (u, v and the level or bias).
        alignas(64) static thread_local float scratch[3][kLanes];
        const Operand<true> x = Op<true>(s, fr, 0, 0), y = Op<true>(s, fr, 0, 1), w = Op<true>(s, fr, 0, 3);
        for (int i = 0; i < n; i += kWidth) {
            Store(scratch[0] + i, x.At(i));
            Store(scratch[1] + i, y.At(i));
            Store(scratch[2] + i, w.At(i));
        }
        coord[0] = scratch[0];
        coord[1] = scratch[1];
        coord[3] = scratch[2];
    } else {
        for (int c = 0; c < 4; ++c)
            coord[c] = fr[s.src[0][c]];
    }
    float* out[4];
    for (int c = 0; c < 4; ++c)
        out[c] = fr[s.dst[c]]; // the sink where not written
    const SamplerView* view = samplers_[s.sampler];
    if (view) {
        const LodMode mode = s.op == Opcode::TEXLDL   ? LodMode::Explicit
                             : s.op == Opcode::TEXLDB ? LodMode::Bias
                                                      : LodMode::Implicit;
        Sample(*view, n, coord[0], coord[1], coord[3], mode, quads_, out);
    } else {
        for (int c = 0; c < 4; ++c)
            std::fill_n(out[c], n, c == 3 ? 1.0f : 0.0f);
    }
    if (!s.saturate)
        return;
    for (int c = 0; c < 4; ++c)
        if (s.mask & (1 << c))
            BF_REF_LANE_LOOP
    for (int i = 0; i < n; i += kWidth)
        Store(out[c] + i, Saturate(Load(out[c] + i)));
}

} // namespace d3d9::ref
