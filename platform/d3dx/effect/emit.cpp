// Effect compiler, stage 5: emission. Turns the intermediate form of one
// shader into bytecode:
//   1. liveness per node and component, from the outputs back;
//   2. saturate folding (a mov_sat of a value read nowhere else becomes the
//      _sat modifier of the instruction that computes it);
//   3. operands: read straight from a register with a swizzle and modifier,
//      from a def'd constant, or gathered into a register first;
//   4. placement: a value read only by one gather (or one output) is computed
//      straight into the components of that register (dp4 o0.x, ...);
//   5. instructions in node order; sources whose swizzle the version does not
//      allow (ps_2_0) are read through def'd constants in place or through
//      copies one component at a time; then linear-scan register allocation;
//   6. declarations, constants (parameters first, then defs), the version's
//      limits (slots, registers, swizzles) and encoding.
#include "platform/d3dx/effect/effect_compiler.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace d3dx::effect {
namespace {

using namespace d3d9::shader;

// Turns a graph of four-component nodes into shader tokens in one run of the Emitter's steps.
// Tables indexed by node number record what becomes of a node: what it is folded into, which
// components are live, where its result is placed and which virtual register it has. Gathers stand
// for registers that collect values from several sources. Instructions are first built on virtual
// registers and a pool of constants numbered from zero, then adapted to the swizzle rules and
// given real registers. Each step relies on tables filled by earlier ones, and a failing step
// reports a diagnostic and ends the run.
struct Placement {
    int gather = -1;                             // the gather (or output) the node is computed into
    std::array<std::uint8_t, 4> pos{0, 1, 2, 3}; // register component of each node component
};

// A register filled component by component before an instruction (or an output) reads it.
struct Gather {
    // Entry k belongs in register component k; entries outside mask are ignored.
    std::array<Scalar, 4> value{};
    std::uint8_t mask = 0;
    std::uint8_t filled = 0; // components computed there directly by placed nodes
    int vreg = -1;
    bool fixed = false; // an output register
    RegFile file = RegFile::Temp;
    int index = 0;
    bool emitted = false;
};

enum class OperandKind : std::uint8_t { None, Direct, Const, Gather };

// The scalars in value are already resolved past folded movs, and only those whose bit is set in
// positions mean anything. gather is an index into gathers_ when kind is Gather, and -1 otherwise.
struct Operand {
    OperandKind kind = OperandKind::None;
    std::uint8_t positions = 0; // which positions (0..3) are read
    std::array<Scalar, 4> value{};
    int gather = -1;
};

// Pre-allocation instruction: temps are virtual registers.
struct PReg {
    RegFile file = RegFile::Temp;
    int index = 0;      // vreg for Temp, else the register
    bool isDef = false; // Const: index is into the def pool
};
struct PInstr {
    Opcode op = Opcode::MOV;
    PReg dst;
    std::uint8_t mask = 0xF;
    bool saturate = false;
    std::array<PReg, 3> src{};
    // 0xE4 is the identity swizzle. Each component takes two bits, lowest first, so 0, 1, 2, 3
    // pack to binary 11 10 01 00.
    std::array<std::uint8_t, 3> swizzle{0xE4, 0xE4, 0xE4};
    std::array<SrcMod, 3> mod{SrcMod::None, SrcMod::None, SrcMod::None};
};

class Emitter {
  public:
    // Copies the nodes, because folding edits them, but keeps references to ir, diags and out,
    // which must therefore outlive the Emitter.
    Emitter(const IrProgram& ir, Diagnostics& diags, SourceLoc loc, CompiledShader& out, bool checkLimits)
        : ir_(ir), nodes_(ir.nodes), diags_(diags), loc_(loc), out_(out), checkLimits_(checkLimits) {}

    // The order is binding. Reader counts need the gathers, placement needs the counts, and the
    // instructions need both placement and constant registers. Swizzle fixes add virtual registers
    // and defs, so they come before allocation and before Finish counts the constants.
    bool Run() {
        forward_.assign(nodes_.size(), -1);
        ComputeLiveness();
        FoldSaturate();
        // A folded mov is now bypassed by its readers, so its live bits have to drop to 0 before
        // the operands are classified.
        ComputeLiveness();
        if (!CheckInputs())
            return false;
        ClassifyOperands();
        MakeOutputs();
        CountReaders();
        Place();
        AssignConstants();
        BuildInstructions();
        LegaliseSwizzles();
        if (!Allocate())
            return false;
        return Finish();
    }

  private:
    // ---- forwarding and liveness --------------------------------------------------
    Scalar Resolve(Scalar s) const {
        // A folded mov stands for its source, so the scalar moves on to the component the mov read
        // there: if node 7 is folded into node 3 and its x read 3.y, then 7.x resolves to 3.y. The
        // reader's own neg and abs stay as they are, which is right because FoldSaturate accepts
        // only sources without modifiers.
        while (!s.IsConst() && forward_[s.node] >= 0) {
            const Node& m = nodes_[s.node];
            Scalar inner = m.src[0][s.comp];
            s.node = forward_[s.node];
            s.comp = inner.comp;
        }
        return s;
    }

    void Mark(const Scalar& raw) {
        Scalar s = Resolve(raw);
        if (!s.IsConst())
            live_[s.node] |= static_cast<std::uint8_t>(1 << s.comp);
    }

    // Starts from the outputs and makes one backward sweep over the nodes. This relies on a node
    // reading only lower-numbered nodes: when the sweep reaches node i, its readers have already
    // marked the components they need.
    void ComputeLiveness() {
        live_.assign(nodes_.size(), 0);
        for (const IrOutput& o : ir_.outputs)
            for (int k = 0; k < 4; ++k)
                if (o.mask & (1 << k))
                    Mark(o.value[k]);
        for (int i = static_cast<int>(nodes_.size()) - 1; i >= 0; --i) {
            // Readers already resolve past a folded mov to its source, so the mov has no reads of
            // its own to mark.
            if (forward_[i] >= 0)
                continue;
            const Node& n = nodes_[i];
            ForEachRead(n, live_[i], [&](int src, int pos) { Mark(n.src[src][pos]); });
        }
    }

    // Number of nodes and outputs that read each node (before gathers exist).
    std::vector<int> RawReaders() const {
        std::vector<int> readers(nodes_.size(), 0);
        std::vector<int> seenBy(nodes_.size(), -1);
        // Each reader gets its own tag, so a node read several times by one reader counts once: a
        // mul of a.x by a.y adds 1 to the count of a, not 2.
        int tag = 0;
        auto count = [&](const Scalar& raw) {
            Scalar s = Resolve(raw);
            if (s.IsConst() || seenBy[s.node] == tag)
                return;
            seenBy[s.node] = tag;
            ++readers[s.node];
        };
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            if (forward_[i] >= 0)
                continue;
            ++tag;
            const Node& n = nodes_[i];
            ForEachRead(n, live_[i], [&](int src, int pos) { count(n.src[src][pos]); });
        }
        for (const IrOutput& o : ir_.outputs) {
            ++tag;
            for (int k = 0; k < 4; ++k)
                if (o.mask & (1 << k))
                    count(o.value[k]);
        }
        return readers;
    }

    // Moves the clamp of a mov_sat into the instruction that computes its source, then points
    // forward_ at that instruction so the mov is never emitted. It needs the live bits from the
    // first ComputeLiveness.
    void FoldSaturate() {
        std::vector<int> readers = RawReaders();
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            Node& m = nodes_[i];
            if (m.kind != NodeKind::Op || m.op != Opcode::MOV || !m.saturate || !live_[i])
                continue;
            int source = -1;
            bool ok = true;
            for (int k = 0; k < 4 && ok; ++k) {
                if (!(live_[i] & (1 << k)))
                    continue;
                Scalar s = Resolve(m.src[0][k]);
                // The live components must come from one node and carry no modifier, because the
                // clamp would move inside the modifier and sat(-x) is not -sat(x): for x = 2 the
                // first gives 0 and the second -1.
                if (s.IsConst() || s.neg || s.abs || (source >= 0 && s.node != source))
                    ok = false;
                else
                    source = s.node;
                // Resolve reads this component once forward_[i] is set, so it has to hold the
                // resolved scalar.
                m.src[0][k] = s;
            }
            if (!ok || source < 0)
                continue;
            Node& n = nodes_[source];
            // The mov must be the sole reader, since another one would suddenly see clamped
            // values. The counts are not refreshed after a fold; the saturate test keeps a node
            // that has absorbed one mov from absorbing a second.
            if (n.kind != NodeKind::Op || IsTextureOp(n.op) || n.saturate || readers[source] != 1)
                continue;
            n.saturate = true;
            forward_[i] = source;
        }
    }

    // Runs after liveness, so a forbidden input is reported only when a component of it really
    // contributes to an output. Node.reg is an index into ir_.inputs here.
    bool CheckInputs() {
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const Node& n = nodes_[i];
            if (n.kind != NodeKind::Input || !live_[i])
                continue;
            const IrInput& in = ir_.inputs[n.reg];
            if (in.forbidden) {
                diags_.Error(in.loc, "POSITION cannot be read in a pixel shader");
                return false;
            }
        }
        return true;
    }

    // ---- operands -------------------------------------------------------------------
    Operand Classify(const std::array<Scalar, 4>& values, std::uint8_t positions) {
        // There are three outcomes. Constants alone, such as (1, 0), give Const. One node under
        // one set of modifiers, such as (-a.y, -a.x), gives Direct, because a swizzle and a
        // modifier express it. Anything else, such as (a.x, -a.y) or (a.x, b.x), gives Gather.
        Operand op;
        op.positions = positions;
        bool allConst = true;
        bool single = true;
        Scalar first;
        bool haveFirst = false;
        for (int k = 0; k < 4; ++k) {
            if (!(positions & (1 << k)))
                continue;
            Scalar s = Resolve(values[k]);
            op.value[k] = s;
            if (!s.IsConst()) {
                allConst = false;
                if (!haveFirst) {
                    first = s;
                    haveFirst = true;
                } else if (s.node != first.node || s.neg != first.neg || s.abs != first.abs) {
                    single = false;
                }
            }
        }
        if (allConst) {
            op.kind = OperandKind::Const;
        } else if (single && haveFirst && [&] {
                       // Constants do not clear single, so (a.x, 1) gets this far. One source
                       // operand cannot read both a node's register and a def, so a mix has to be
                       // gathered.
                       for (int k = 0; k < 4; ++k)
                           if ((positions & (1 << k)) && op.value[k].IsConst())
                               return false;
                       return true;
                   }()) {
            op.kind = OperandKind::Direct;
        } else {
            op.kind = OperandKind::Gather;
            op.gather = FindGather(op.value, positions);
        }
        return op;
    }

    // Returns the gather for these values, creating it on first request, so operands that need the
    // same values in the same positions share one register. The key begins with the mask and then
    // holds the node, component, modifiers and constant bits of each masked position.
    int FindGather(const std::array<Scalar, 4>& value, std::uint8_t mask) {
        std::string key(1, static_cast<char>(mask));
        for (int k = 0; k < 4; ++k) {
            if (!(mask & (1 << k)))
                continue;
            const Scalar& s = value[k];
            key.append(reinterpret_cast<const char*>(&s.node), 4);
            key.push_back(static_cast<char>(s.comp | (s.neg ? 0x10 : 0) | (s.abs ? 0x20 : 0)));
            // Constants are compared by their bits, so 0.0 and -0.0 lead to different gathers.
            key.append(reinterpret_cast<const char*>(&s.value), 4);
        }
        auto it = gatherKeys_.find(key);
        if (it != gatherKeys_.end())
            return it->second;
        Gather g;
        g.value = value;
        g.mask = mask;
        gathers_.push_back(g);
        int id = static_cast<int>(gathers_.size()) - 1;
        gatherKeys_[key] = id;
        return id;
    }

    void ClassifyOperands() {
        operands_.assign(nodes_.size(), {});
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const Node& n = nodes_[i];
            if (n.kind != NodeKind::Op || !live_[i] || forward_[i] >= 0)
                continue;
            std::array<std::uint8_t, 3> positions{};
            // Collects just the positions that the live result components need, so an operand is
            // not gathered for the sake of a value nobody reads.
            ForEachRead(n, live_[i],
                        [&](int src, int pos) { positions[src] |= static_cast<std::uint8_t>(1 << pos); });
            for (int s = 0; s < SourceCount(n.op); ++s) {
                if (IsTextureOp(n.op) && s == 1)
                    continue; // the sampler
                operands_[i][s] = Classify(n.src[s], positions[s]);
            }
        }
        for (const IrOutput& o : ir_.outputs)
            if (o.kill) {
                std::array<Scalar, 4> values = o.value;
                for (Scalar& s : values)
                    s = Resolve(s);
                // texkill tests the first three components, hence positions x, y and z.
                killOperands_.push_back(Classify(values, 0x7));
            }
    }

    // Outputs bypass FindGather, so two outputs with equal values still get a register each. It
    // also means no operand can be handed an output register to read, as these gathers are not in
    // gatherKeys_.
    void MakeOutputs() {
        for (const IrOutput& o : ir_.outputs) {
            if (o.kill)
                continue; // a texkill operand (ClassifyOperands)
            Gather g;
            for (int k = 0; k < 4; ++k)
                g.value[k] = Resolve(o.value[k]);
            // Depth is a single value, so only x is filled.
            g.mask = o.file == RegFile::DepthOut ? 1 : o.mask;
            g.fixed = true;
            g.file = o.file;
            g.index = o.index;
            outputGathers_.push_back(static_cast<int>(gathers_.size()));
            gathers_.push_back(g);
        }
    }

    // Counts register reads as they will be emitted, unlike RawReaders. Each Direct operand adds
    // 1, so a node read directly by both sources of a mul counts 2. Each gather adds 1 per
    // distinct node, however many instructions share that gather. TryPlace depends on this
    // difference.
    void CountReaders() {
        readers_.assign(nodes_.size(), 0);
        auto countDirect = [&](const Operand& op) {
            if (op.kind != OperandKind::Direct)
                return;
            for (int k = 0; k < 4; ++k)
                if (op.positions & (1 << k)) {
                    ++readers_[op.value[k].node];
                    break;
                }
        };
        for (std::size_t i = 0; i < nodes_.size(); ++i)
            for (const Operand& op : operands_[i])
                countDirect(op);
        for (const Operand& op : killOperands_)
            countDirect(op);
        for (const Gather& g : gathers_) {
            std::vector<int> seen;
            for (int k = 0; k < 4; ++k) {
                if (!(g.mask & (1 << k)) || g.value[k].IsConst())
                    continue;
                int n = g.value[k].node;
                if (std::find(seen.begin(), seen.end(), n) != seen.end())
                    continue;
                seen.push_back(n);
                ++readers_[n];
            }
        }
    }

    // ---- placement -------------------------------------------------------------------
    void Place() {
        placement_.assign(nodes_.size(), {});
        for (std::size_t gi = 0; gi < gathers_.size(); ++gi) {
            Gather& g = gathers_[gi];
            for (int k = 0; k < 4; ++k) {
                if (!(g.mask & (1 << k)) || g.value[k].IsConst())
                    continue;
                // A node that appears at several positions is offered again for each of them; once
                // it is placed, the later calls return at once.
                TryPlace(static_cast<int>(gi), g.value[k].node);
            }
        }
    }

    void TryPlace(int gi, int node) {
        Gather& g = gathers_[gi];
        const Node& n = nodes_[node];
        // Exactly one reader means the gather alone needs the value, so computing it straight into
        // the gather's register takes nothing away from another instruction.
        if (n.kind != NodeKind::Op || placement_[node].gather >= 0 || readers_[node] != 1)
            return;
        // A texture read cannot write an output register, so its result goes to a temporary first
        // and EmitGather adds the mov.
        if (IsTextureOp(n.op) && g.fixed)
            return;
        std::array<int, 4> posOf{-1, -1, -1, -1};
        for (int k = 0; k < 4; ++k) {
            if (!(g.mask & (1 << k)) || g.value[k].IsConst() || g.value[k].node != node)
                continue;
            const Scalar& s = g.value[k];
            // A destination cannot negate or take an absolute value. Placement::pos also has room
            // for one target per component, so a gather of (n.x, n.x) is left to a mov.
            if (s.neg || s.abs || posOf[s.comp] >= 0)
                return;
            posOf[s.comp] = k;
        }
        std::uint8_t live = live_[node];
        // A placed instruction writes nowhere but into the gather, so a live component without a
        // position there would be lost.
        for (int c = 0; c < 4; ++c)
            if ((live & (1 << c)) && posOf[c] < 0)
                return;
        bool identity = true;
        for (int c = 0; c < 4; ++c)
            if ((live & (1 << c)) && posOf[c] != c)
                identity = false;
        bool singleComp = live == 1;
        // A componentwise operation may write other components as long as its source reads move
        // along, which EmitNode does. An operation whose single result is repeated in every
        // component fits anywhere if just x is wanted. For crs and texture reads the component
        // order is fixed, so each live component must stay where it is.
        bool ok = IsComponentwise(n.op) ||
                  ((IsScalarOp(n.op) || n.op == Opcode::DP2 || n.op == Opcode::DP3 || n.op == Opcode::DP4) &&
                   singleComp) ||
                  ((n.op == Opcode::CRS || IsTextureOp(n.op)) && identity);
        if (!ok)
            return;
        Placement& p = placement_[node];
        p.gather = gi;
        for (int c = 0; c < 4; ++c)
            if (live & (1 << c)) {
                // For a gather of (1, n.x, n.y) this sets pos[0] = 1 and pos[1] = 2, and filled
                // becomes binary 0110, which leaves only x for EmitGather.
                p.pos[c] = static_cast<std::uint8_t>(posOf[c]);
                g.filled |= static_cast<std::uint8_t>(1 << posOf[c]);
            }
    }

    // ---- constants ---------------------------------------------------------------------
    void AssignConstants() {
        // Parameters first, each as one block, in parameter order.
        std::vector<IrUniformParam> used;
        std::vector<bool> registerUsed;
        // One live register is enough to bring in the whole parameter. Its block is placed entire,
        // so an offset inside the block is the same in the image and on the device. The none_of
        // test keeps a parameter from being listed twice.
        for (std::size_t i = 0; i < nodes_.size(); ++i)
            if (nodes_[i].kind == NodeKind::Uniform && live_[i])
                for (const IrUniformParam& u : ir_.uniforms)
                    if (nodes_[i].reg >= u.firstRegister && nodes_[i].reg < u.firstRegister + u.count &&
                        std::none_of(used.begin(), used.end(),
                                     [&](const IrUniformParam& x) { return x.param == u.param; }))
                        used.push_back(u);
        std::sort(used.begin(), used.end(),
                  [](const IrUniformParam& a, const IrUniformParam& b) { return a.param < b.param; });
        // Parameters bound by register(cN) take that register; the others
        // fill the lowest free registers, in parameter order.
        std::vector<bool> busy;
        // Records the binding and marks its registers. busy grows on demand, and registers past
        // its end count as free.
        auto place = [&](const IrUniformParam& u, int at) {
            ConstantBinding cb;
            cb.param = u.param;
            cb.imageRegister = u.firstRegister;
            cb.deviceRegister = at;
            cb.count = u.count;
            out_.constants.push_back(cb);
            if (busy.size() < static_cast<std::size_t>(at + u.count))
                busy.resize(static_cast<std::size_t>(at + u.count), false);
            std::fill(busy.begin() + at, busy.begin() + at + u.count, true);
        };
        for (const IrUniformParam& u : used)
            if (u.bindRegister >= 0)
                place(u, u.bindRegister);
        for (const IrUniformParam& u : used) {
            if (u.bindRegister >= 0)
                continue;
            int at = 0;
            // Slides the block upward until no register under it is taken. The min calls clip the
            // range to busy, so the search stops at busy.size() at the latest. With only c1 taken,
            // a block of two goes to c2 and c3, and a later block of one still finds c0.
            while (std::any_of(busy.begin() + std::min<std::size_t>(at, busy.size()),
                               busy.begin() + std::min<std::size_t>(at + u.count, busy.size()),
                               [](bool b) { return b; }))
                ++at;
            place(u, at);
        }
        // One past the highest parameter register. The defs start here and gaps below it stay
        // unused: a lone one-register parameter bound to c5 puts the first def at c6.
        paramRegisters_ = static_cast<int>(busy.size());
    }

    // Uses the bindings made by AssignConstants, which must have run. For a block of 4 at image
    // register 8 and device register 2, image register 10 becomes 2 + 10 - 8 = c4.
    int DeviceRegisterOfImage(int imageReg) const {
        for (const ConstantBinding& cb : out_.constants)
            if (imageReg >= cb.imageRegister && imageReg < cb.imageRegister + cb.count)
                return cb.deviceRegister + imageReg - cb.imageRegister;
        return 0;
    }

    static std::string Quoted(const std::string& s) { return "'" + s + "'"; }

    // Unlike ==, this keeps 0.0 apart from -0.0 and lets a NaN match itself. Without the latter,
    // DefFor could not find a NaN it had just stored.
    static bool SameBits(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

    // A def register holding all `values` (as many as 4); fills `comp` with where each is.
    int DefFor(const std::vector<float>& values, std::vector<int>* comp) {
        auto find = [&](const std::vector<float>& reg, float v) {
            for (std::size_t c = 0; c < reg.size(); ++c)
                if (SameBits(reg[c], v))
                    return static_cast<int>(c);
            return -1;
        };
        std::vector<float> distinct;
        for (float v : values)
            if (std::none_of(distinct.begin(), distinct.end(), [&](float d) { return SameBits(d, v); }))
                distinct.push_back(v);
        int best = -1;
        // Larger than any possible count of missing values, which is at most 4.
        std::size_t bestMissing = 99;
        for (std::size_t r = 0; r < defs_.size(); ++r) {
            std::size_t missing = 0;
            for (float v : distinct)
                if (find(defs_[r], v) < 0)
                    ++missing;
            // Picks the register with enough room that needs the fewest new components; a tie goes
            // to the lower one. If {0, 1} exists, a request for (1, 0.5) extends it to {0, 1, 0.5}
            // and sets comp to {1, 2}. Values are only appended, so swizzles made earlier stay
            // right.
            if (defs_[r].size() + missing <= 4 && missing < bestMissing) {
                best = static_cast<int>(r);
                bestMissing = missing;
            }
        }
        if (best < 0) {
            defs_.emplace_back();
            best = static_cast<int>(defs_.size()) - 1;
        }
        for (float v : distinct)
            if (find(defs_[best], v) < 0)
                defs_[best].push_back(v);
        comp->clear();
        for (float v : values)
            comp->push_back(find(defs_[best], v));
        return best;
    }

    // ---- sources -------------------------------------------------------------------------
    // Register component where component `comp` of node `node` lives.
    int PhysComp(int node, int comp) const {
        const Placement& p = placement_[node];
        return p.gather >= 0 ? p.pos[comp] : comp;
    }

    PReg RegOfNode(int node) const {
        const Node& n = nodes_[node];
        PReg r;
        if (n.kind == NodeKind::Input) {
            r.file = RegFile::Input;
            r.index = n.reg;
        } else if (n.kind == NodeKind::Uniform) {
            r.file = RegFile::Const;
            r.index = DeviceRegisterOfImage(n.reg);
        } else if (placement_[node].gather >= 0) {
            // Used for the destination of the node's own instruction. A placed node has no reader
            // other than its gather, and that position is already filled.
            r = RegOfGather(placement_[node].gather);
        } else {
            r.file = RegFile::Temp;
            // Set when EmitNode handles the node, so a reader has to come later in node order.
            r.index = nodeVreg_[node];
        }
        return r;
    }

    PReg RegOfGather(int gi) const {
        const Gather& g = gathers_[gi];
        PReg r;
        if (g.fixed) {
            r.file = g.file;
            r.index = g.index;
        } else {
            r.file = RegFile::Temp;
            r.index = g.vreg;
        }
        return r;
    }

    static std::uint8_t MakeSwizzle(const std::array<int, 4>& slot) {
        // Slots nobody reads repeat the first component that is read, so a single read becomes a
        // replicated swizzle. {-1, 2, -1, -1} gives zzzz, 0xAA, and {0, 1, -1, -1} gives xyxx,
        // 0x04.
        int fill = 0;
        for (int k = 0; k < 4; ++k)
            if (slot[k] >= 0) {
                fill = slot[k];
                break;
            }
        std::uint8_t sw = 0;
        for (int k = 0; k < 4; ++k)
            sw |= static_cast<std::uint8_t>((slot[k] >= 0 ? slot[k] : fill) << (2 * k));
        return sw;
    }

    static SrcMod ModOf(const Scalar& s) {
        // The negation applies after the absolute value, so both flags together mean -|x|.
        if (s.neg && s.abs)
            return SrcMod::NegateAbs;
        if (s.abs)
            return SrcMod::Abs;
        if (s.neg)
            return SrcMod::Negate;
        return SrcMod::None;
    }

    // Source for `values` at `positions`, where position k is read at swizzle slot slotOf[k].
    void Source(const std::array<Scalar, 4>& values, std::uint8_t positions, const std::array<int, 4>& slotOf,
                OperandKind kind, int gather, PReg* reg, std::uint8_t* swizzle, SrcMod* mod) {
        // slot[i] is the register component read in swizzle slot i, or -1 if nothing reads there.
        // Operand position k goes to slot slotOf[k], so a componentwise node whose x is placed in
        // z reads its x operand in slot z.
        std::array<int, 4> slot{-1, -1, -1, -1};
        *mod = SrcMod::None;
        if (kind == OperandKind::Gather) {
            *reg = RegOfGather(gather);
            // A gather keeps position k in component k. Modifiers were applied by the movs that
            // filled it, so mod stays None here.
            for (int k = 0; k < 4; ++k)
                if (positions & (1 << k))
                    slot[slotOf[k]] = k;
        } else if (kind == OperandKind::Const && restrictedSwizzles_) {
            // Each value in the component that reads it, so the read needs no swizzle.
            std::array<float, 4> inPlace{};
            std::uint8_t slots = 0;
            for (int k = 0; k < 4; ++k)
                if (positions & (1 << k)) {
                    inPlace[slotOf[k]] = values[k].value;
                    slots |= static_cast<std::uint8_t>(1 << slotOf[k]);
                    slot[slotOf[k]] = slotOf[k];
                }
            reg->file = RegFile::Const;
            reg->isDef = true;
            reg->index = DefInPlace(inPlace, slots);
        } else if (kind == OperandKind::Const) {
            std::vector<float> vals;
            std::vector<int> ks;
            for (int k = 0; k < 4; ++k)
                if (positions & (1 << k)) {
                    vals.push_back(values[k].value);
                    ks.push_back(k);
                }
            std::vector<int> comps;
            reg->file = RegFile::Const;
            reg->isDef = true;
            // The pool index is not yet a register number; isDef tells Finish to add the parameter
            // registers in front of it.
            reg->index = DefFor(vals, &comps);
            for (std::size_t i = 0; i < ks.size(); ++i)
                slot[slotOf[ks[i]]] = comps[i];
        } else {
            int node = -1;
            for (int k = 0; k < 4; ++k)
                if (positions & (1 << k)) {
                    node = values[k].node;
                    *mod = ModOf(values[k]);
                    slot[slotOf[k]] = PhysComp(node, values[k].comp);
                }
            *reg = RegOfNode(node);
        }
        *swizzle = MakeSwizzle(slot);
    }

    // ---- instructions ----------------------------------------------------------------------
    void EmitGather(int gi) {
        Gather& g = gathers_[gi];
        // Several instructions may ask for a shared gather, but only the first request emits the
        // movs; the register then keeps its value for the others.
        if (g.emitted)
            return;
        g.emitted = true;
        // Positions in filled were written by placed nodes, whose instructions come earlier in
        // node order.
        std::uint8_t todo = g.mask & static_cast<std::uint8_t>(~g.filled);
        // Constants in one mov, then one mov per source register and modifier.
        std::uint8_t constMask = 0;
        for (int k = 0; k < 4; ++k)
            if ((todo & (1 << k)) && g.value[k].IsConst())
                constMask |= static_cast<std::uint8_t>(1 << k);
        if (constMask)
            EmitMov(gi, constMask, OperandKind::Const);
        todo &= static_cast<std::uint8_t>(~constMask);
        // Each round takes the lowest open position and joins the others with the same node and
        // modifiers. A gather of (a.x, 1, b.y, a.w) becomes a mov of the constant to y, one mov
        // from a to xw and one from b to z.
        while (todo) {
            int first = 0;
            while (!(todo & (1 << first)))
                ++first;
            const Scalar& s = g.value[first];
            std::uint8_t group = 0;
            for (int k = first; k < 4; ++k) {
                if (!(todo & (1 << k)))
                    continue;
                const Scalar& t = g.value[k];
                if (t.node == s.node && t.neg == s.neg && t.abs == s.abs)
                    group |= static_cast<std::uint8_t>(1 << k);
            }
            EmitMov(gi, group, OperandKind::Direct);
            todo &= static_cast<std::uint8_t>(~group);
        }
    }

    void EmitMov(int gi, std::uint8_t mask, OperandKind kind) {
        const Gather& g = gathers_[gi];
        PInstr in;
        in.op = Opcode::MOV;
        in.dst = RegOfGather(gi);
        in.mask = mask;
        // A gather's position k is also its component k, so the slots are the identity.
        Source(g.value, mask, {0, 1, 2, 3}, kind, -1, &in.src[0], &in.swizzle[0], &in.mod[0]);
        code_.push_back(in);
    }

    void EmitNode(int i) {
        const Node& n = nodes_[i];
        // The movs that complete a gather must stand before the instruction that reads it.
        for (const Operand& op : operands_[i])
            if (op.kind == OperandKind::Gather)
                EmitGather(op.gather);
        PInstr in;
        in.op = n.op;
        in.saturate = n.saturate;
        // A placed node has no register of its own and writes part of its gather's instead.
        if (placement_[i].gather < 0)
            nodeVreg_[i] = vregs_++;
        in.dst = RegOfNode(i);
        std::uint8_t live = live_[i];
        in.mask = 0;
        // Only live components are written, translated to where placement put them: live x and y
        // placed in y and z give the mask yz.
        for (int c = 0; c < 4; ++c)
            if (live & (1 << c))
                in.mask |= static_cast<std::uint8_t>(1 << PhysComp(i, c));
        // crs has no w result, so that bit must not appear in its mask.
        if (n.op == Opcode::CRS)
            in.mask &= 7;
        std::array<int, 4> slotOf{0, 1, 2, 3};
        // A componentwise operation reads slot c to produce component c, so a result moved from y
        // to w takes its source reads with it. Other operations read fixed positions whatever the
        // mask is and keep the identity.
        if (IsComponentwise(n.op))
            for (int c = 0; c < 4; ++c)
                slotOf[c] = PhysComp(i, c);
        for (int s = 0; s < SourceCount(n.op); ++s) {
            if (IsTextureOp(n.op) && s == 1) {
                in.src[1].file = RegFile::Sampler;
                in.src[1].index = n.sampler;
                continue;
            }
            const Operand& op = operands_[i][s];
            Source(op.value, op.positions, slotOf, op.kind, op.gather, &in.src[s], &in.swizzle[s],
                   &in.mod[s]);
        }
        code_.push_back(in);
    }

    void BuildInstructions() {
        nodeVreg_.assign(nodes_.size(), -1);
        // Numbered before the first node is emitted, because placed nodes write into a gather's
        // register before EmitGather runs for it.
        for (Gather& g : gathers_)
            if (!g.fixed)
                g.vreg = vregs_++;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const Node& n = nodes_[i];
            if (n.kind == NodeKind::Op && live_[i] && forward_[i] < 0)
                EmitNode(static_cast<int>(i));
        }
        // Fills the output components that no placed node computes. The movs read node registers,
        // so they wait until the nodes have been emitted.
        for (int gi : outputGathers_)
            EmitGather(gi);
        for (const Operand& op : killOperands_) {
            if (op.kind == OperandKind::Gather)
                EmitGather(op.gather);
            PInstr in;
            in.op = Opcode::TEXKILL;
            in.mask = 0x7;
            in.dst.file = RegFile::ColorOut; // no destination: kept out of register allocation
            Source(op.value, op.positions, {0, 1, 2, 3}, op.kind, op.gather, &in.src[0], &in.swizzle[0],
                   &in.mod[0]);
            code_.push_back(in);
        }
    }

    // ---- swizzles the version allows -------------------------------------------------------
    // The instruction as the validator sees it, for the swizzle rules.
    Instruction Probe(const PInstr& in) const {
        // Takes over only the operation, the write mask and the swizzles; register files and
        // modifiers keep their defaults.
        Instruction ins;
        ins.op = in.op;
        ins.dst.mask = in.mask;
        for (int s = 0; s < 3; ++s)
            ins.src[s].swizzle = in.swizzle[s];
        return ins;
    }

    // A def register with `values[k]` in component k for the positions given:
    // one that holds them already, else one that can take them in its unused
    // components, else a new one.
    int DefInPlace(const std::array<float, 4>& values, std::uint8_t positions) {
        // The first pass accepts only registers that hold every value already. The second also
        // accepts components past the end of a register, so the pool grows only when no register
        // can be reused.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t r = 0; r < defs_.size(); ++r) {
                std::vector<float>& reg = defs_[r];
                bool fits = true;
                for (int k = 0; k < 4 && fits; ++k) {
                    if (!(positions & (1 << k)))
                        continue;
                    bool held = k < static_cast<int>(reg.size()) && SameBits(reg[k], values[k]);
                    fits = held || (pass == 1 && k >= static_cast<int>(reg.size()));
                }
                if (!fits)
                    continue;
                for (int k = 0; k < 4; ++k)
                    if ((positions & (1 << k)) && k >= static_cast<int>(reg.size())) {
                        // Components skipped by the resize become 0 and count as taken. {1} asked
                        // to hold 5 in z becomes {1, 0, 5}, and its y can afterwards serve only a
                        // request for 0.
                        reg.resize(static_cast<std::size_t>(k) + 1, 0.0f);
                        reg[k] = values[k];
                    }
                return static_cast<int>(r);
            }
        }
        defs_.emplace_back();
        // An empty register passes the second round for any values, so this recursion goes one
        // level deep.
        return DefInPlace(values, positions);
    }

    // Works on virtual registers and rebuilds the list, because a fix may insert movs in front of
    // an instruction. Versions without the restriction leave at once with the code unchanged.
    void LegaliseSwizzles() {
        Program version;
        version.stage = ir_.stage;
        version.major = ir_.major;
        version.minor = ir_.minor;
        if (!VersionLimitsOf(version.stage, version.major, version.minor).restrictedSwizzles)
            return;
        std::vector<PInstr> code;
        code.reserve(code_.size());
        for (PInstr in : code_) {
            for (int s = 0; s < SourceCount(in.op); ++s) {
                // Built again for each source, since an earlier source of the same instruction may
                // just have been rewritten.
                Instruction probe = Probe(in);
                if (in.src[s].file == RegFile::Sampler || SwizzleAllowed(version, probe, s))
                    continue;
                std::uint8_t positions = SourcePositions(probe, s);
                auto comp = [&](int k) { return (in.swizzle[s] >> (2 * k)) & 3; };
                if (in.src[s].file == RegFile::Const && in.src[s].isDef) {
                    std::array<float, 4> values{};
                    for (int k = 0; k < 4; ++k)
                        if (positions & (1 << k))
                            values[k] = defs_[in.src[s].index][comp(k)];
                    // The values were copied out first, because DefInPlace may extend the pool
                    // they came from. With each value in the component that reads it, the identity
                    // swizzle is enough.
                    in.src[s].index = DefInPlace(values, positions);
                    in.swizzle[s] = 0xE4;
                    continue;
                }
                // Copies of one component each (a replicated swizzle is always allowed).
                int copy = vregs_++;
                std::uint8_t done = 0;
                for (int k = 0; k < 4; ++k) {
                    if (!(positions & (1 << k)) || (done & (1 << k)))
                        continue;
                    PInstr mov;
                    mov.op = Opcode::MOV;
                    mov.dst.index = copy;
                    mov.mask = 0;
                    // Positions that read the same component share one mov. If x reads the
                    // source's y while y and z read its x, the first mov writes x and the second
                    // writes yz. There are at most four movs.
                    for (int j = k; j < 4; ++j)
                        if ((positions & (1 << j)) && comp(j) == comp(k))
                            mov.mask |= static_cast<std::uint8_t>(1 << j);
                    done |= mov.mask;
                    mov.src[0] = in.src[s];
                    // Multiplying by 0x55 repeats the two-bit component in all four slots: z,
                    // which is 2, gives 0xAA.
                    mov.swizzle[0] = static_cast<std::uint8_t>(comp(k) * 0x55);
                    code.push_back(mov);
                }
                // The modifier stays in in.mod[s] and the movs carry none, so it is applied
                // exactly once, when the copy is read.
                in.src[s] = PReg{};
                in.src[s].index = copy;
                in.swizzle[s] = 0xE4;
            }
            code.push_back(in);
        }
        code_ = std::move(code);
    }

    // ---- register allocation ---------------------------------------------------------------
    bool Allocate() {
        // Finds the last instruction that reads each virtual register. The real register is held
        // from the first write until then, so this has to see the final instruction list, copies
        // included.
        std::vector<int> lastRead(vregs_, -1);
        for (std::size_t i = 0; i < code_.size(); ++i)
            for (int s = 0; s < SourceCount(code_[i].op); ++s)
                if (code_[i].src[s].file == RegFile::Temp)
                    lastRead[code_[i].src[s].index] = static_cast<int>(i);
        std::vector<int> phys(vregs_, -1);
        std::vector<bool> busy(kMaxTemps, false);
        for (std::size_t i = 0; i < code_.size(); ++i) {
            PInstr& in = code_[i];
            // Only the first write takes a register; later writes to a gather fill further
            // components of the same one. It is taken before the sources give theirs up, so a new
            // destination never shares a register with a source whose last read is this
            // instruction.
            if (in.dst.file == RegFile::Temp && phys[in.dst.index] < 0) {
                int r = 0;
                while (r < kMaxTemps && busy[r])
                    ++r;
                // There is no spilling to fall back on, so running out of temporaries fails the
                // shader.
                if (r == kMaxTemps) {
                    diags_.Error(loc_, "the shader needs more than " + std::to_string(kMaxTemps) +
                                           " temporary registers");
                    return false;
                }
                busy[r] = true;
                phys[in.dst.index] = r;
                tempsUsed_ = std::max(tempsUsed_, r + 1);
            }
            for (int s = 0; s < SourceCount(in.op); ++s) {
                PReg& src = in.src[s];
                if (src.file != RegFile::Temp)
                    continue;
                int v = src.index;
                src.index = phys[v];
                // The register is free after its last read. If the instruction also writes the
                // same virtual register, the decision is left to the destination code below.
                if (lastRead[v] == static_cast<int>(i) &&
                    !(in.dst.file == RegFile::Temp && in.dst.index == v)) {
                    busy[phys[v]] = false;
                }
            }
            if (in.dst.file == RegFile::Temp) {
                int v = in.dst.index;
                // Renumbered after the sources, because the test above compares virtual numbers.
                in.dst.index = phys[v];
                // Also true for a value that is never read, whose lastRead is -1, so its register
                // is released straight away.
                if (lastRead[v] <= static_cast<int>(i))
                    busy[phys[v]] = false;
            }
        }
        return true;
    }

    // ---- program ---------------------------------------------------------------------------
    bool Finish() {
        Program& p = out_.program;
        p.stage = ir_.stage;
        p.major = ir_.major;
        p.minor = ir_.minor;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
            const Node& n = nodes_[i];
            // Inputs that contribute to no output are not declared.
            if (n.kind != NodeKind::Input || !live_[i])
                continue;
            const IrInput& in = ir_.inputs[n.reg];
            Declaration d;
            d.file = RegFile::Input;
            d.index = static_cast<std::uint16_t>(in.reg);
            d.mask = in.mask;
            d.usage = in.usage;
            d.usageIndex = static_cast<std::uint8_t>(in.usageIndex);
            p.declarations.push_back(d);
        }
        // Done before outputs and samplers are appended, so just the inputs are reordered.
        std::sort(p.declarations.begin(), p.declarations.end(),
                  [](const Declaration& a, const Declaration& b) { return a.index < b.index; });
        if (ir_.stage == Stage::Vertex) {
            for (const IrOutput& o : ir_.outputs) {
                Declaration d;
                d.file = RegFile::Output;
                d.index = static_cast<std::uint16_t>(o.index);
                d.mask = o.mask;
                d.usage = o.usage;
                d.usageIndex = static_cast<std::uint8_t>(o.usageIndex);
                p.declarations.push_back(d);
            }
        }
        std::vector<bool> samplerUsed(ir_.samplers.size(), false);
        // Considers only texture reads that were emitted; a sampler used solely by dead nodes gets
        // neither a declaration nor an entry in out_.samplers.
        for (std::size_t i = 0; i < nodes_.size(); ++i)
            if (nodes_[i].kind == NodeKind::Op && IsTextureOp(nodes_[i].op) && live_[i] && forward_[i] < 0)
                samplerUsed[nodes_[i].sampler] = true;
        for (std::size_t s = 0; s < ir_.samplers.size(); ++s) {
            if (!samplerUsed[s])
                continue;
            Declaration d;
            d.file = RegFile::Sampler;
            // A sampler's place in ir_.samplers is its register, so unused ones leave gaps: if
            // only the second is used, s1 is declared. EmitNode wrote the same number into the
            // instructions.
            d.index = static_cast<std::uint16_t>(s);
            d.textureType = TextureType::Tex2D;
            p.declarations.push_back(d);
            out_.samplers.push_back({ir_.samplers[s], static_cast<int>(s)});
        }
        // paramRegisters_ includes gaps below bound parameters, so total is one past the highest
        // register used rather than a count of values.
        int total = paramRegisters_ + static_cast<int>(defs_.size());
        if (total > ir_.maxConstants || total > kMaxConsts) {
            diags_.Error(loc_, "the shader needs " + std::to_string(total) +
                                   " constant registers; its profile has " +
                                   std::to_string(std::min(ir_.maxConstants, kMaxConsts)));
            return false;
        }
        for (std::size_t r = 0; r < defs_.size(); ++r) {
            ConstantDef def;
            // Pool entry r follows the parameters: with paramRegisters_ at 6, entry 1 becomes c7.
            // The instructions below add the same offset wherever isDef is set.
            def.index = static_cast<std::uint16_t>(paramRegisters_ + r);
            for (std::size_t c = 0; c < defs_[r].size(); ++c)
                def.value[c] = defs_[r][c];
            p.constants.push_back(def);
        }
        // Checked even when checkLimits_ is false, unlike the version's own limits further down.
        if (code_.size() > static_cast<std::size_t>(kMaxInstructions)) {
            diags_.Error(loc_, "the shader has " + std::to_string(code_.size()) +
                                   " instructions; the limit is " + std::to_string(kMaxInstructions));
            return false;
        }
        for (const PInstr& in : code_) {
            Instruction ins;
            ins.op = in.op;
            // texkill has a single operand, which goes to src[0]. The placeholder destination from
            // BuildInstructions is left out.
            if (in.op == Opcode::TEXKILL) {
                ins.src[0].file = in.src[0].file;
                ins.src[0].index = static_cast<std::uint16_t>(
                    in.src[0].isDef ? paramRegisters_ + in.src[0].index : in.src[0].index);
                ins.src[0].swizzle = in.swizzle[0];
                ins.src[0].mod = in.mod[0];
                p.code.push_back(ins);
                continue;
            }
            ins.dst.file = in.dst.file;
            ins.dst.index = static_cast<std::uint16_t>(in.dst.index);
            ins.dst.mask = in.mask;
            ins.dst.saturate = in.saturate;
            for (int s = 0; s < SourceCount(in.op); ++s) {
                ins.src[s].file = in.src[s].file;
                ins.src[s].index = static_cast<std::uint16_t>(
                    in.src[s].isDef ? paramRegisters_ + in.src[s].index : in.src[s].index);
                // Samplers skip the swizzle step in Source, so the identity is written out for
                // them here.
                ins.src[s].swizzle = in.src[s].file == RegFile::Sampler ? 0xE4 : in.swizzle[s];
                ins.src[s].mod = in.mod[s];
            }
            p.code.push_back(ins);
        }
        if (checkLimits_) {
            if (std::optional<LimitViolation> v = CheckVersionLimits(p)) {
                diags_.Error(loc_, Quoted(out_.entry) + ": " + v->message);
                return false;
            }
        }
        // Reached only when the checks that were asked for have passed, so a failed run writes no
        // tokens, though other fields of out_ may already be filled.
        out_.tokens = Encode(p);
        return true;
    }

    const IrProgram& ir_;
    // A working copy: FoldSaturate changes saturate flags and sources in it, and ir_ stays
    // untouched.
    std::vector<Node> nodes_;
    Diagnostics& diags_;
    SourceLoc loc_;
    CompiledShader& out_;
    bool checkLimits_;
    // Computed from ir_, which must therefore stay declared above it, as members are initialised
    // in declaration order.
    bool restrictedSwizzles_ = VersionLimitsOf(ir_.stage, ir_.major, ir_.minor).restrictedSwizzles;

    // The node a folded mov was merged into, or -1 if the node stands for itself.
    std::vector<int> forward_;
    // Bit c is set when component c of the node is needed; 0 means the node gets no instruction.
    std::vector<std::uint8_t> live_;
    std::vector<std::array<Operand, 3>> operands_;
    std::vector<Operand> killOperands_; // one per kill output, in output order
    std::vector<Gather> gathers_;
    std::map<std::string, int> gatherKeys_;
    std::vector<int> outputGathers_;
    std::vector<int> readers_;
    std::vector<Placement> placement_;
    // -1 until the node is emitted, and for good if the node is placed in a gather.
    std::vector<int> nodeVreg_;
    // Each entry holds up to four values and is only ever extended at its end, so pool indices and
    // components already in use stay valid.
    std::vector<std::vector<float>> defs_;
    std::vector<PInstr> code_;
    int vregs_ = 0;
    int paramRegisters_ = 0;
    int tempsUsed_ = 0;
};

} // namespace

// Returns false after reporting an error; loc is where errors about the shader as a whole are
// reported. Bindings, samplers, declarations and code are appended to out without clearing it, so
// these lists should be empty on entry, and out.entry should be set because limit messages quote
// it.
bool Emit(const IrProgram& ir, Diagnostics& diags, SourceLoc loc, CompiledShader& out, bool checkLimits) {
    return Emitter(ir, diags, loc, out, checkLimits).Run();
}

} // namespace d3dx::effect
