// Effect compiler, stage 5b: optimisation of one shader's intermediate form,
// between its evaluation (lowering.cpp) and emission (emit.cpp). The builder
// (ir_builder.cpp) already folds constant operands, drops x+0, x*1 and the
// like, fuses mul+add into mad and shares equal nodes as it builds them; this
// stage sees the whole program, so it knows who reads what:
//
//   1. dead code      nodes no output needs are dropped and the sources of
//                     components nobody reads are cleared (every pass ends by
//                     rescheduling, which does both);
//   2. constant factors  x*c1*c2 becomes x*(c1*c2); and in a product read only
//                     by the next product, a constant factor moves onto a
//                     constant factor further down (folded) or onto a uniform
//                     one (one product for the whole shader). exp(c*y), which
//                     lowers to exp2(c*y*log2(e)), so takes log2(e) into c;
//   3. shared work    equal operations merge, with the operands of add, mul,
//                     mad and dp# in either order; a mad whose product is
//                     computed anyway becomes an add of that product;
//   4. widening       a register filled from an add, mul or mad in some
//                     components and by copies of one register in the others
//                     is computed by one wider instruction:
//                     (t.x + b, t.y) = mad(b, (1, 0), t.xy);
//   5. vectorisation  independent operations of one kind at the same depth,
//                     each of one to three components (the weights of four
//                     filter taps, say), become one instruction of up to four;
//   6. reductions     a tree of scalar adds over the components of vector
//                     values becomes vector adds and one dp#.
// Passes 4 to 6 keep a rewrite only when the emitted program gets shorter (the
// emitter is the cost model) and needs no more temporaries than the profile
// has (or than it needed before). At the end the result is held against the
// program as the lowering built it, and the shorter one is kept.
//
// Floating point. Passes 2 and 6 reassociate: x*c1*c2 against x*(c1*c2), a
// product scaled at another factor, a sum added in another order. That
// changes the rounding by a few units in the last place, as in HLSL
// compilers that do not keep strict IEEE order. A folded constant must be a
// normal number, so folding never makes an infinity or a zero that the
// written order would not. Pass 4 fills unused components with x + 0, x * 1
// and 0 * b + x, which equal x for finite b, as the builder's own x*0 = 0
// already assumes. Pass 3's mad -> add rounds the product once more on a
// device that fuses mad.
#include "platform/d3dx/effect/effect_compiler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <queue>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace d3dx::effect {
namespace {

using d3d9::shader::Opcode;
using d3d9::shader::RegFile;

// Passes 4 to 6 emit the program once per rewrite they try.
constexpr std::size_t kMaxTryNodes = 2048; // larger shaders skip them
constexpr int kMaxTries = 256;             // emissions per shader
constexpr int kModel2Temps = 12;           // temporaries of the 2.x profiles (3.0 has 32)
constexpr int kMaxChainDepth = 16;         // levels of products searched below a constant factor
constexpr std::size_t kMaxChainNodes = 64; // products searched below one constant factor

std::uint8_t Bit(int k) {
    return static_cast<std::uint8_t>(1u << k);
}

int Count(std::uint8_t mask) {
    return std::popcount(static_cast<unsigned>(mask));
}

int Lowest(std::uint8_t mask) {
    return std::countr_zero(static_cast<unsigned>(mask));
}

float ReadConst(const Scalar& s) {
    float v = s.abs ? std::fabs(s.value) : s.value;
    return s.neg ? -v : v;
}

// What `s` reads once the component it names is replaced by `by`.
Scalar Through(const Scalar& s, Scalar by) {
    if (s.abs)
        by = IrBuilder::Abs(by);
    if (s.neg)
        by = IrBuilder::Neg(by);
    return by;
}

bool IsMul(const Node& n) {
    return n.kind == NodeKind::Op && n.op == Opcode::MUL && !n.saturate;
}

bool IsProduct(const Node& n) {
    return n.kind == NodeKind::Op && (n.op == Opcode::MUL || n.op == Opcode::MAD) && !n.saturate;
}

// How emission reads an operand: all constants (a def), one register with one
// modifier (a swizzle), or a register filled component by component first.
enum class Form : std::uint8_t { Const, Direct, Gather };

Form FormOf(const std::array<Scalar, 4>& v, std::uint8_t positions) {
    bool anyConst = false;
    const Scalar* first = nullptr;
    bool single = true;
    for (int k = 0; k < 4; ++k) {
        if (!(positions & Bit(k)))
            continue;
        const Scalar& s = v[k];
        if (s.IsConst()) {
            anyConst = true;
            continue;
        }
        if (!first)
            first = &s;
        else if (s.node != first->node || s.neg != first->neg || s.abs != first->abs)
            single = false;
    }
    if (!first)
        return Form::Const;
    return single && !anyConst ? Form::Direct : Form::Gather;
}

// Positions of each source that the live components of `n` read.
std::array<std::uint8_t, 3> ReadPositions(const Node& n, std::uint8_t live) {
    std::array<std::uint8_t, 3> read{};
    ForEachRead(n, live, [&](int s, int k) { read[s] |= Bit(k); });
    return read;
}

// ===========================================================================
// The program being rewritten
// ===========================================================================
// Nodes may be appended and components replaced (aliases) at any time;
// Schedule() then applies the replacements, drops what is dead and puts the
// nodes in an order emission can follow.
struct Work {
    IrProgram ir;
    std::vector<double> key; // where each node would like to be in the schedule
    std::vector<std::array<Scalar, 4>> alias;
    std::vector<std::uint8_t> aliased; // components replaced by `alias`

    int Add(const Node& n, double at) {
        ir.nodes.push_back(n);
        key.push_back(at);
        alias.emplace_back();
        aliased.push_back(0);
        return static_cast<int>(ir.nodes.size()) - 1;
    }
    void Replace(int node, int comp, Scalar by) {
        alias[node][comp] = by;
        aliased[node] |= Bit(comp);
    }
    // Follows replacements; false when they go round in a circle.
    bool Resolve(Scalar& s) const {
        for (std::size_t steps = 0; !s.IsConst() && (aliased[s.node] & Bit(s.comp)); ++steps) {
            if (steps > ir.nodes.size())
                return false;
            s = Through(s, alias[s.node][s.comp]);
        }
        return true;
    }
    void Reset() {
        key.resize(ir.nodes.size());
        for (std::size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<double>(i);
        alias.assign(ir.nodes.size(), {});
        aliased.assign(ir.nodes.size(), 0);
    }
};

// Live components of every node, from the outputs back (any node order).
std::vector<std::uint8_t> Liveness(const IrProgram& ir) {
    std::vector<std::uint8_t> live(ir.nodes.size(), 0);
    std::vector<int> work;
    auto mark = [&](const Scalar& s) {
        if (s.IsConst())
            return;
        std::uint8_t bit = Bit(s.comp);
        if (live[s.node] & bit)
            return;
        live[s.node] |= bit;
        work.push_back(s.node);
    };
    for (const IrOutput& o : ir.outputs)
        for (int k = 0; k < 4; ++k)
            if (o.mask & Bit(k))
                mark(o.value[k]);
    while (!work.empty()) {
        int i = work.back();
        work.pop_back();
        const Node& n = ir.nodes[i];
        ForEachRead(n, live[i], [&](int s, int k) { mark(n.src[s][k]); });
    }
    return live;
}

// Number of places (a source of a node, an output) that read each node.
std::vector<int> ReadSites(const IrProgram& ir, const std::vector<std::uint8_t>& live) {
    std::vector<int> sites(ir.nodes.size(), 0);
    std::vector<int> seen;
    auto site = [&](const Scalar* values, std::uint8_t positions) {
        seen.clear();
        for (int k = 0; k < 4; ++k) {
            if (!(positions & Bit(k)) || values[k].IsConst())
                continue;
            int node = values[k].node;
            if (std::find(seen.begin(), seen.end(), node) != seen.end())
                continue;
            seen.push_back(node);
            ++sites[node];
        }
    };
    for (std::size_t i = 0; i < ir.nodes.size(); ++i) {
        const Node& n = ir.nodes[i];
        std::array<std::uint8_t, 3> read = ReadPositions(n, live[i]);
        for (int s = 0; s < 3; ++s)
            if (read[s])
                site(n.src[s].data(), read[s]);
    }
    for (const IrOutput& o : ir.outputs)
        site(o.value.data(), o.mask);
    return sites;
}

// Applies the replacements, drops dead nodes and clears unread sources, and
// orders the nodes so that each comes after what it reads, as close to its
// key as that allows (ties by index). False when the nodes read each other in
// a circle, which no rewrite may cause; the caller then drops the rewrite.
bool Schedule(Work& w) {
    IrProgram& ir = w.ir;
    const std::size_t n = ir.nodes.size();
    for (Node& node : ir.nodes)
        for (auto& src : node.src)
            for (Scalar& s : src)
                if (!w.Resolve(s))
                    return false;
    for (IrOutput& o : ir.outputs)
        for (Scalar& s : o.value)
            if (!w.Resolve(s))
                return false;
    std::vector<std::uint8_t> live = Liveness(ir);
    std::vector<std::vector<int>> readers(n);
    std::vector<int> waiting(n, 0);
    std::size_t liveCount = 0;
    std::vector<int> deps;
    for (std::size_t i = 0; i < n; ++i) {
        if (!live[i])
            continue;
        ++liveCount;
        deps.clear();
        const Node& node = ir.nodes[i];
        ForEachRead(node, live[i], [&](int s, int k) {
            const Scalar& x = node.src[s][k];
            if (!x.IsConst() && std::find(deps.begin(), deps.end(), x.node) == deps.end())
                deps.push_back(x.node);
        });
        waiting[i] = static_cast<int>(deps.size());
        for (int d : deps)
            readers[d].push_back(static_cast<int>(i));
    }
    using Entry = std::pair<double, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> ready;
    for (std::size_t i = 0; i < n; ++i)
        if (live[i] && waiting[i] == 0)
            ready.push({w.key[i], static_cast<int>(i)});
    std::vector<int> order;
    order.reserve(liveCount);
    while (!ready.empty()) {
        int i = ready.top().second;
        ready.pop();
        order.push_back(i);
        for (int r : readers[i])
            if (--waiting[r] == 0)
                ready.push({w.key[r], r});
    }
    if (order.size() != liveCount)
        return false;
    std::vector<int> index(n, -1);
    for (std::size_t j = 0; j < order.size(); ++j)
        index[order[j]] = static_cast<int>(j);
    std::vector<Node> nodes;
    nodes.reserve(order.size());
    for (int i : order) {
        Node m = ir.nodes[i];
        std::array<std::uint8_t, 3> read = ReadPositions(m, live[i]);
        for (int s = 0; s < 3; ++s)
            for (int k = 0; k < 4; ++k) {
                Scalar& x = m.src[s][k];
                if (!(read[s] & Bit(k)))
                    x = Scalar{};
                else if (!x.IsConst())
                    x.node = index[x.node];
            }
        nodes.push_back(m);
    }
    for (IrOutput& o : ir.outputs)
        for (int k = 0; k < 4; ++k) {
            Scalar& x = o.value[k];
            if (!(o.mask & Bit(k)))
                x = Scalar{};
            else if (!x.IsConst())
                x.node = index[x.node];
        }
    ir.nodes = std::move(nodes);
    w.Reset();
    return true;
}

struct Cost {
    bool ok = false;
    int instructions = 0;
    int temps = 0;
};

// What emission makes of the program (the nodes must be scheduled).
Cost Measure(const IrProgram& ir) {
    Diagnostics diags("");
    CompiledShader shader;
    Cost c;
    if (!Emit(ir, diags, SourceLoc{}, shader, /*checkLimits=*/false))
        return c;
    c.ok = true;
    c.instructions = static_cast<int>(shader.program.code.size());
    for (const auto& in : shader.program.code)
        if (in.dst.file == RegFile::Temp)
            c.temps = std::max(c.temps, in.dst.index + 1);
    return c;
}

// The identity of an operation: equal keys compute equal values. `swap`
// exchanges the first two sources (for the operations where that is exact).
std::string NodeKey(const Node& n, bool swap) {
    std::string key;
    key.reserve(160);
    key.push_back(static_cast<char>(n.kind));
    key.push_back(static_cast<char>(n.op));
    key.push_back(static_cast<char>(n.width | (n.saturate ? 0x80 : 0)));
    key.append(reinterpret_cast<const char*>(&n.reg), sizeof n.reg);
    key.append(reinterpret_cast<const char*>(&n.sampler), sizeof n.sampler);
    for (int s = 0; s < 3; ++s) {
        int from = swap && s < 2 ? 1 - s : s;
        for (const Scalar& x : n.src[from]) {
            char buf[10];
            std::memcpy(buf, &x.node, 4);
            buf[4] = static_cast<char>(x.comp);
            buf[5] = static_cast<char>((x.neg ? 1 : 0) | (x.abs ? 2 : 0));
            std::memcpy(buf + 6, &x.value, 4);
            key.append(buf, sizeof buf);
        }
    }
    return key;
}

// a op b == b op a, bit for bit (min and max are not: they differ on NaN).
bool FirstTwoCommute(Opcode op) {
    switch (op) {
    case Opcode::ADD:
    case Opcode::MUL:
    case Opcode::MAD:
    case Opcode::DP2:
    case Opcode::DP3:
    case Opcode::DP4:
        return true;
    default:
        return false;
    }
}

// ===========================================================================
// The passes
// ===========================================================================
class Optimizer {
  public:
    explicit Optimizer(IrProgram& ir) : out_(ir) {
        w_.ir = ir;
        w_.Reset();
        tempBudget_ = ir.major >= 3 ? d3d9::shader::kMaxTemps : kModel2Temps;
    }

    void Run() {
        Work original = w_;
        if (!Schedule(original))
            return;
        w_ = original;
        if (!FoldConstantFactors() || !ShareWork() || !Schedule(w_))
            return;
        Cost before = Measure(original.ir);
        best_ = Measure(w_.ir);
        if (best_.ok && w_.ir.nodes.size() <= kMaxTryNodes) {
            if (!Widen() || !Vectorise() || !Reduce() || !ShareWork())
                return;
            best_ = Measure(w_.ir);
        }
        // Never worse than the program as built: shorter, or the only one that emits.
        bool keep = best_.ok && (!before.ok || best_.instructions <= before.instructions);
        out_ = keep || !before.ok ? std::move(w_.ir) : std::move(original.ir);
    }

  private:
    Node& At(int i) { return w_.ir.nodes[i]; }

    void Analyse() {
        live_ = Liveness(w_.ir);
        sites_ = ReadSites(w_.ir, live_);
        uniformOnly_.assign(w_.ir.nodes.size(), false);
        level_.assign(w_.ir.nodes.size(), 0);
        for (std::size_t i = 0; i < w_.ir.nodes.size(); ++i) {
            const Node& n = w_.ir.nodes[i];
            if (n.kind == NodeKind::Uniform) {
                uniformOnly_[i] = true;
                continue;
            }
            if (n.kind != NodeKind::Op)
                continue;
            bool uniform = !IsTextureOp(n.op);
            int level = 0;
            ForEachRead(n, live_[i], [&](int s, int k) {
                const Scalar& x = n.src[s][k];
                if (x.IsConst())
                    return;
                uniform = uniform && uniformOnly_[x.node];
                level = std::max(level, level_[x.node]);
            });
            uniformOnly_[i] = uniform && live_[i];
            level_[i] = level + 1;
        }
    }

    // New reads by node i count at once; reads that went away are left
    // counted, which only makes the single-reader tests more careful.
    void NoteReads(int i) {
        const Node& n = w_.ir.nodes[i];
        std::array<std::uint8_t, 3> read = ReadPositions(n, live_[i]);
        for (int s = 0; s < 3; ++s)
            for (int k = 0; k < 4; ++k)
                if ((read[s] & Bit(k)) && !n.src[s][k].IsConst())
                    ++sites_[n.src[s][k].node];
    }

    int AddNode(const Node& n, double at) {
        int id = w_.Add(n, at);
        live_.push_back(static_cast<std::uint8_t>((1u << n.width) - 1));
        sites_.push_back(1);
        uniformOnly_.push_back(false);
        level_.push_back(0);
        return id;
    }

    // ---- 2. constant factors -------------------------------------------------------
    bool FoldConstantFactors() {
        for (int round = 0; round < 4; ++round) {
            Analyse();
            bool changed = false;
            for (std::size_t i = 0; i < w_.ir.nodes.size(); ++i) {
                if (!live_[i] || !IsProduct(At(static_cast<int>(i))))
                    continue;
                int node = static_cast<int>(i);
                bool once = FoldThroughProduct(node) || MoveFactorDown(node);
                changed = changed || once;
            }
            if (!Schedule(w_))
                return false;
            if (!changed)
                break;
        }
        return true;
    }

    // (x*c1)*c2 -> x*(c1*c2), also as the product of a mad, alike in every live component.
    bool FoldThroughProduct(int i) {
        const std::uint8_t live = live_[i];
        for (int s = 0; s < 2; ++s) {
            Node repl = At(i);
            bool ok = true;
            for (int k = 0; k < 4 && ok; ++k) {
                if (!(live & Bit(k)))
                    continue;
                const Scalar c = repl.src[s][k];
                const Scalar x = repl.src[1 - s][k];
                if (!c.IsConst() || x.IsConst() || x.abs || !IsMul(At(x.node))) {
                    ok = false;
                    break;
                }
                const Node& m = At(x.node);
                int j = x.comp;
                int p = m.src[0][j].IsConst() ? 0 : m.src[1][j].IsConst() ? 1 : -1;
                if (p < 0) {
                    ok = false;
                    break;
                }
                float f = ReadConst(m.src[p][j]) * ReadConst(c);
                if (x.neg)
                    f = -f;
                if (!std::isnormal(f)) {
                    ok = false;
                    break;
                }
                repl.src[s][k] = Scalar::Const(f);
                repl.src[1 - s][k] = m.src[1 - p][j];
            }
            if (!ok)
                continue;
            if (FormOf(At(i).src[1 - s], live) != Form::Gather &&
                FormOf(repl.src[1 - s], live) == Form::Gather)
                continue; // would need a register filled first
            At(i) = repl;
            NoteReads(i);
            return true;
        }
        return false;
    }

    struct Site {
        int node = -1;
        int comp = 0;
        int pos = 0;
    };

    // A product read only by the chain above it: one live component, not uniform-only.
    bool ChainLink(const Scalar& x) const {
        if (x.IsConst() || x.abs)
            return false;
        const Node& m = w_.ir.nodes[x.node];
        return IsMul(m) && sites_[x.node] == 1 && Count(live_[x.node]) == 1 && !uniformOnly_[x.node];
    }

    // Below product (m, comp), a factor that takes a constant: a constant
    // (first choice), else a uniform-only value.
    bool FindFactor(int m, int comp, Site* found) const {
        std::vector<std::tuple<int, int, int>> queue{{m, comp, 0}};
        Site uniform;
        for (std::size_t q = 0; q < queue.size(); ++q) {
            auto [z, j, depth] = queue[q];
            const Node& n = w_.ir.nodes[z];
            for (int pos = 0; pos < 2; ++pos) {
                const Scalar& f = n.src[pos][j];
                if (f.IsConst()) {
                    *found = {z, j, pos};
                    return true;
                }
                if (uniform.node < 0 && uniformOnly_[f.node])
                    uniform = {z, j, pos};
                else if (depth < kMaxChainDepth && queue.size() < kMaxChainNodes && ChainLink(f))
                    queue.emplace_back(f.node, f.comp, depth + 1);
            }
        }
        *found = uniform;
        return uniform.node >= 0;
    }

    // x*K where x is a product chain: K moves onto a factor down the chain
    // that takes it for free (a constant) or once per shader (a uniform), and
    // the top product of the chain is merged into this node.
    bool MoveFactorDown(int i) {
        const std::uint8_t live = live_[i];
        if (Count(live) != 1)
            return false;
        const int k = Lowest(live);
        for (int s = 0; s < 2; ++s) {
            const Scalar K = At(i).src[s][k];
            const Scalar x = At(i).src[1 - s][k];
            if (!K.IsConst() || !ChainLink(x))
                continue;
            Site site;
            if (!FindFactor(x.node, x.comp, &site))
                continue;
            const float factor = ReadConst(K);
            const Scalar f = At(site.node).src[site.pos][site.comp];
            if (f.IsConst()) {
                float v = ReadConst(f) * factor;
                if (!std::isnormal(v))
                    continue;
                At(site.node).src[site.pos][site.comp] = Scalar::Const(v);
            } else {
                Node u;
                u.op = Opcode::MUL;
                u.width = 1;
                u.src[0][0] = f;
                u.src[1][0] = Scalar::Const(factor);
                int id = AddNode(u, w_.key[site.node] - 0.5);
                uniformOnly_[id] = true;
                At(site.node).src[site.pos][site.comp] = Scalar::Of(id, 0);
                NoteReads(id);
            }
            const Node& m = At(x.node);
            Scalar a = m.src[0][x.comp];
            Scalar b = m.src[1][x.comp];
            if (x.neg)
                a = IrBuilder::Neg(a);
            At(i).src[0][k] = a;
            At(i).src[1][k] = b;
            live_[x.node] = 0;
            NoteReads(i);
            return true;
        }
        return false;
    }

    // ---- 3. shared work -------------------------------------------------------------
    // Needs scheduled nodes: replacements then only point backwards.
    bool ShareWork() {
        if (!Schedule(w_))
            return false;
        const std::vector<std::uint8_t> live = Liveness(w_.ir);
        std::unordered_map<std::string, int> seen;
        auto find = [&](const Node& n) {
            auto it = seen.find(NodeKey(n, false));
            if (it == seen.end() && FirstTwoCommute(n.op))
                it = seen.find(NodeKey(n, true));
            return it == seen.end() ? -1 : it->second;
        };
        for (std::size_t i = 0; i < w_.ir.nodes.size(); ++i) {
            Node& n = At(static_cast<int>(i));
            for (auto& src : n.src)
                for (Scalar& s : src)
                    w_.Resolve(s);
            if (n.kind == NodeKind::Op && n.op == Opcode::MAD && !n.saturate) {
                Node product = n;
                product.op = Opcode::MUL;
                product.src[2] = {};
                int p = find(product);
                if (p >= 0) {
                    for (int k = 0; k < 4; ++k) {
                        n.src[0][k] = (live[i] & Bit(k)) ? Scalar::Of(p, k) : Scalar{};
                        n.src[1][k] = n.src[2][k];
                    }
                    n.src[2] = {};
                    n.op = Opcode::ADD;
                }
            }
            int same = n.kind == NodeKind::Op ? find(n) : -1;
            if (same >= 0) {
                for (int k = 0; k < 4; ++k)
                    w_.Replace(static_cast<int>(i), k, Scalar::Of(same, k));
                continue;
            }
            seen.emplace(NodeKey(n, false), static_cast<int>(i));
        }
        return Schedule(w_);
    }

    // ---- passes 4 to 6: rewrites that must pay ----------------------------------------
    // Applies `rewrite` to a copy and keeps the copy when it pays. Callers
    // check first that the rewrite applies, as each call copies the program.
    template <typename F> bool TryRewrite(F rewrite) {
        if (tries_ >= kMaxTries)
            return false;
        Work changed = w_;
        if (!rewrite(changed))
            return false;
        ++tries_;
        Work scheduled = changed;
        if (!Schedule(scheduled))
            return false;
        Cost c = Measure(scheduled.ir);
        if (!c.ok || c.instructions >= best_.instructions || c.temps > std::max(tempBudget_, best_.temps))
            return false;
        best_ = c;
        w_ = std::move(changed);
        return true;
    }

    // ---- 4. widening --------------------------------------------------------------------
    // Sources of node `consumer` (or output -1 - consumer) that are filled
    // component by component, one try each.
    bool Widen() {
        Analyse();
        const int nodes = static_cast<int>(w_.ir.nodes.size());
        for (int i = -static_cast<int>(w_.ir.outputs.size()); i < nodes; ++i) {
            int sources = 1;
            if (i >= 0) {
                if (!live_[i] || At(i).kind != NodeKind::Op)
                    continue;
                sources = d3d9::shader::SourceCount(At(i).op);
            }
            for (int s = 0; s < sources; ++s) {
                if (i >= 0 && IsTextureOp(At(i).op) && s == 1)
                    continue;
                if (MayWiden(i, s))
                    TryRewrite([&](Work& w) { return WidenSite(w, i, s); });
            }
        }
        return Schedule(w_);
    }

    // A quick look: the source is filled component by component and one of
    // the nodes it reads is an add, mul or mad read nowhere else.
    bool MayWiden(int consumer, int src) const {
        std::uint8_t positions;
        std::array<Scalar, 4> vals;
        if (consumer >= 0) {
            positions = ReadPositions(w_.ir.nodes[consumer], live_[consumer])[src];
            vals = w_.ir.nodes[consumer].src[src];
        } else {
            const IrOutput& o = w_.ir.outputs[-1 - consumer];
            positions = o.file == RegFile::DepthOut ? 1 : o.mask;
            vals = o.value;
        }
        for (Scalar& s : vals)
            if (!w_.Resolve(s))
                return false;
        if (FormOf(vals, positions) != Form::Gather)
            return false;
        for (int k = 0; k < 4; ++k) {
            if (!(positions & Bit(k)) || vals[k].IsConst() || vals[k].node >= static_cast<int>(live_.size()))
                continue;
            const Node& n = w_.ir.nodes[vals[k].node];
            if (n.kind == NodeKind::Op && !n.saturate && sites_[vals[k].node] == 1 &&
                (n.op == Opcode::ADD || n.op == Opcode::MUL || n.op == Opcode::MAD))
                return true;
        }
        return false;
    }

    bool WidenSite(Work& w, int consumer, int src) const {
        auto values = [&]() -> std::array<Scalar, 4>& {
            return consumer >= 0 ? w.ir.nodes[consumer].src[src] : w.ir.outputs[-1 - consumer].value;
        };
        std::uint8_t positions;
        if (consumer >= 0) {
            positions = ReadPositions(w.ir.nodes[consumer], live_[consumer])[src];
        } else {
            const IrOutput& o = w.ir.outputs[-1 - consumer];
            positions = o.file == RegFile::DepthOut ? 1 : o.mask;
        }
        std::array<Scalar, 4> vals = values();
        for (Scalar& s : vals)
            if (!w.Resolve(s))
                return false;
        if (FormOf(vals, positions) != Form::Gather)
            return false;
        for (int k = 0; k < 4; ++k) {
            if (!(positions & Bit(k)) || vals[k].IsConst())
                continue;
            if (WidenFrom(w, vals[k].node, vals, positions)) {
                values() = vals; // after WidenFrom: it adds a node, which moves the nodes
                return true;
            }
        }
        return false;
    }

    // The components of node N at some positions of `vals`, copies of one
    // register R at the others: N computes them all.
    bool WidenFrom(Work& w, int N, std::array<Scalar, 4>& vals, std::uint8_t positions) const {
        if (N >= static_cast<int>(live_.size()) || sites_[N] != 1)
            return false;
        const Node nn = w.ir.nodes[N];
        if (!IsProduct(nn) && !(nn.kind == NodeKind::Op && nn.op == Opcode::ADD && !nn.saturate))
            return false;
        std::uint8_t fromN = 0, comps = 0;
        std::array<int, 4> compAt{};
        const Scalar* copy = nullptr;
        for (int k = 0; k < 4; ++k) {
            if (!(positions & Bit(k)))
                continue;
            const Scalar& v = vals[k];
            if (v.IsConst())
                return false;
            if (v.node == N) {
                if (v.neg || v.abs || (comps & Bit(v.comp)))
                    return false;
                fromN |= Bit(k);
                comps |= Bit(v.comp);
                compAt[k] = v.comp;
            } else if (!copy) {
                copy = &v;
            } else if (v.node != copy->node || v.neg != copy->neg || v.abs != copy->abs) {
                return false;
            }
        }
        if (!copy || comps != live_[N])
            return false;
        const std::uint8_t copies = positions & static_cast<std::uint8_t>(~fromN);
        auto readsCopy = [&](int s) {
            for (int k = 0; k < 4; ++k)
                if (fromN & Bit(k)) {
                    const Scalar& x = nn.src[s][compAt[k]];
                    if (x.IsConst() || x.node != copy->node || x.neg != copy->neg || x.abs != copy->abs)
                        return false;
                }
            return true;
        };
        auto allConst = [&](int s) {
            for (int k = 0; k < 4; ++k)
                if ((fromN & Bit(k)) && !nn.src[s][compAt[k]].IsConst())
                    return false;
            return true;
        };
        const int firstN = Lowest(fromN);
        Node wide;
        wide.op = nn.op;
        wide.width = static_cast<std::uint8_t>(32 - std::countl_zero(static_cast<unsigned>(positions)));
        for (int k = 0; k < 4; ++k)
            if (fromN & Bit(k))
                for (int s = 0; s < 3; ++s)
                    wide.src[s][k] = nn.src[s][compAt[k]];
        bool ok = false;
        if (nn.op == Opcode::ADD || nn.op == Opcode::MUL) {
            const float identity = nn.op == Opcode::ADD ? 0.0f : 1.0f;
            for (int t = 0; t < 2 && !ok; ++t) {
                const int o = 1 - t;
                if (!readsCopy(t))
                    continue;
                if (allConst(o)) {
                    for (int k = 0; k < 4; ++k)
                        if (copies & Bit(k)) {
                            wide.src[t][k] = vals[k];
                            wide.src[o][k] = Scalar::Const(identity);
                        }
                    ok = true;
                } else if (nn.op == Opcode::ADD && FormOf(wide.src[o], fromN) == Form::Direct) {
                    // t + b -> mad(b, +-1, t), and mad(b, 0, t) in the copied components.
                    const bool negated = wide.src[o][firstN].neg;
                    Node mad;
                    mad.op = Opcode::MAD;
                    mad.width = wide.width;
                    for (int k = 0; k < 4; ++k) {
                        if (!(positions & Bit(k)))
                            continue;
                        const bool own = fromN & Bit(k);
                        Scalar b = wide.src[o][own ? k : firstN];
                        b.neg = false;
                        mad.src[0][k] = b;
                        mad.src[1][k] = Scalar::Const(own ? (negated ? -1.0f : 1.0f) : 0.0f);
                        mad.src[2][k] = own ? wide.src[t][k] : vals[k];
                    }
                    wide = mad;
                    ok = true;
                }
            }
        } else if (nn.op == Opcode::MAD && readsCopy(2)) {
            for (int z = 0; z < 2 && !ok; ++z) {
                if (!allConst(z))
                    continue;
                for (int k = 0; k < 4; ++k)
                    if (copies & Bit(k)) {
                        wide.src[z][k] = Scalar::Const(0.0f);
                        wide.src[1 - z][k] = wide.src[1 - z][firstN];
                        wide.src[2][k] = vals[k];
                    }
                ok = true;
            }
        }
        if (!ok)
            return false;
        int id = w.Add(wide, w.key[N]);
        for (int k = 0; k < 4; ++k)
            if (positions & Bit(k))
                vals[k] = Scalar::Of(id, k);
        return true;
    }

    // ---- 5. vectorisation --------------------------------------------------------------------
    // Candidates of one kind and depth, in program order, packed as they come
    // (up to four components a pack). Operations at the same depth cannot read
    // one another, and a pack keeps every path going from lower to higher
    // depth, so no rewrite can make nodes read each other in a circle.
    bool Vectorise() {
        Analyse();
        std::map<std::tuple<int, int, bool>, std::vector<int>> buckets;
        for (std::size_t i = 0; i < w_.ir.nodes.size(); ++i) {
            const Node& n = w_.ir.nodes[i];
            if (!live_[i] || n.kind != NodeKind::Op || !IsComponentwise(n.op) || n.op == Opcode::MOV ||
                Count(live_[i]) > 3)
                continue;
            buckets[{level_[i], static_cast<int>(n.op), n.saturate}].push_back(static_cast<int>(i));
        }
        for (const auto& [kind, members] : buckets) {
            std::size_t at = 0;
            while (at < members.size() && tries_ < kMaxTries) {
                std::vector<int> group;
                int lanes = 0;
                for (std::size_t j = at; j < members.size(); ++j) {
                    int need = Count(live_[members[j]]);
                    if (lanes + need > 4)
                        break;
                    group.push_back(members[j]);
                    lanes += need;
                }
                if (group.size() >= 2 && TryRewrite([&](Work& w) { return Pack(w, group); }))
                    at += group.size();
                else
                    ++at;
            }
        }
        return Schedule(w_);
    }

    bool Pack(Work& w, const std::vector<int>& group) const {
        const Node& first = w.ir.nodes[group[0]];
        Node p;
        p.op = first.op;
        p.saturate = first.saturate;
        const int nsrc = d3d9::shader::SourceCount(p.op);
        std::vector<std::tuple<int, int, int>> moved; // node, comp, lane
        int lane = 0;
        double at = w.key[group[0]];
        for (int m : group) {
            const Node& n = w.ir.nodes[m];
            at = std::min(at, w.key[m]);
            for (int c = 0; c < 4; ++c) {
                if (!(live_[m] & Bit(c)))
                    continue;
                for (int s = 0; s < nsrc; ++s) {
                    Scalar x = n.src[s][c];
                    if (!w.Resolve(x))
                        return false;
                    p.src[s][lane] = x;
                }
                moved.emplace_back(m, c, lane++);
            }
        }
        p.width = static_cast<std::uint8_t>(lane);
        // -x * c = x * -c exactly: with a constant factor, signs go onto the
        // constants, so that lanes differing only in sign read one register.
        if (p.op == Opcode::MUL || p.op == Opcode::MAD)
            for (int s = 0; s < 2; ++s) {
                bool constOther = true;
                for (int l = 0; l < lane; ++l)
                    constOther = constOther && p.src[1 - s][l].IsConst();
                if (!constOther)
                    continue;
                for (int l = 0; l < lane; ++l)
                    if (!p.src[s][l].IsConst() && p.src[s][l].neg) {
                        p.src[s][l].neg = false;
                        p.src[1 - s][l] = IrBuilder::Neg(p.src[1 - s][l]);
                    }
            }
        int id = w.Add(p, at);
        for (auto [m, c, l] : moved)
            w.Replace(m, c, Scalar::Of(id, l));
        return true;
    }

    // ---- 6. reductions -----------------------------------------------------------------------
    // One scalar add, read by nobody but the add above it.
    bool SumLink(const Work& w, const Scalar& x) const {
        if (x.IsConst() || x.neg || x.abs || x.node >= static_cast<int>(live_.size()))
            return false;
        const Node& n = w.ir.nodes[x.node];
        return n.kind == NodeKind::Op && n.op == Opcode::ADD && !n.saturate && live_[x.node] == Bit(x.comp) &&
               sites_[x.node] == 1;
    }

    bool Reduce() {
        Analyse();
        std::vector<bool> below(w_.ir.nodes.size(), false);
        for (std::size_t i = 0; i < w_.ir.nodes.size(); ++i) {
            const Node& n = w_.ir.nodes[i];
            if (!live_[i] || n.kind != NodeKind::Op || n.op != Opcode::ADD || n.saturate ||
                Count(live_[i]) != 1)
                continue;
            int k = Lowest(live_[i]);
            for (int s = 0; s < 2; ++s)
                if (SumLink(w_, n.src[s][k]))
                    below[n.src[s][k].node] = true;
        }
        const std::size_t before = live_.size(); // accepted rewrites add nodes after these
        for (std::size_t i = 0; i < before && tries_ < kMaxTries; ++i) {
            const Node& n = w_.ir.nodes[i];
            if (!live_[i] || below[i] || n.kind != NodeKind::Op || n.op != Opcode::ADD || n.saturate ||
                Count(live_[i]) != 1)
                continue;
            int top = static_cast<int>(i);
            std::vector<Scalar> leaves;
            int adds = 0;
            Terms(w_, top, Lowest(live_[top]), leaves, &adds);
            if (adds >= 3)
                TryRewrite([&](Work& w) { return ReduceSum(w, top); });
        }
        return Schedule(w_);
    }

    void Terms(const Work& w, int node, int comp, std::vector<Scalar>& leaves, int* adds) const {
        ++*adds;
        const Node& n = w.ir.nodes[node];
        for (int s = 0; s < 2; ++s) {
            Scalar x = n.src[s][comp];
            if (!w.Resolve(x))
                x = n.src[s][comp];
            if (SumLink(w, x) && *adds < 4096)
                Terms(w, x.node, x.comp, leaves, adds);
            else
                leaves.push_back(x);
        }
    }

    bool ReduceSum(Work& w, int top) const {
        const int comp = Lowest(live_[top]);
        std::vector<Scalar> leaves;
        int adds = 0;
        Terms(w, top, comp, leaves, &adds);
        if (adds < 3)
            return false;
        // Components of one register, read plainly, that start at x: a dot product each.
        std::vector<int> vecNodes;
        std::vector<std::uint8_t> vecLanes;
        for (const Scalar& x : leaves) {
            if (x.IsConst() || x.neg || x.abs)
                continue;
            auto it = std::find(vecNodes.begin(), vecNodes.end(), x.node);
            if (it == vecNodes.end()) {
                vecNodes.push_back(x.node);
                vecLanes.push_back(0);
                it = vecNodes.end() - 1;
            }
            vecLanes[it - vecNodes.begin()] |= Bit(x.comp);
        }
        auto takes = [](std::uint8_t lanes) { return lanes == 0x3 || lanes == 0x7 || lanes == 0xF; };
        std::vector<Scalar> rest;
        std::vector<std::uint8_t> taken(vecNodes.size(), 0);
        for (const Scalar& x : leaves) {
            if (!x.IsConst() && !x.neg && !x.abs) {
                std::size_t v = std::find(vecNodes.begin(), vecNodes.end(), x.node) - vecNodes.begin();
                if (takes(vecLanes[v]) && !(taken[v] & Bit(x.comp))) {
                    taken[v] |= Bit(x.comp);
                    continue;
                }
            }
            rest.push_back(x);
        }
        const double at = w.key[top];
        std::vector<Scalar> terms;
        float constant = 0.0f;
        bool haveConstant = false;
        for (const Scalar& x : rest) {
            if (x.IsConst()) {
                constant = haveConstant ? constant + ReadConst(x) : ReadConst(x);
                haveConstant = true;
            } else {
                terms.push_back(x);
            }
        }
        for (std::uint8_t lanes : {std::uint8_t{0x3}, std::uint8_t{0x7}, std::uint8_t{0xF}}) {
            std::array<Scalar, 4> sum{};
            bool started = false;
            const int len = Count(lanes);
            for (std::size_t v = 0; v < vecNodes.size(); ++v) {
                if (vecLanes[v] != lanes)
                    continue;
                std::array<Scalar, 4> next{};
                for (int c = 0; c < len; ++c)
                    next[c] = Scalar::Of(vecNodes[v], c);
                if (!started) {
                    sum = next;
                    started = true;
                    continue;
                }
                Node add;
                add.op = Opcode::ADD;
                add.width = static_cast<std::uint8_t>(len);
                add.src[0] = sum;
                add.src[1] = next;
                int id = w.Add(add, at);
                for (int c = 0; c < len; ++c)
                    sum[c] = Scalar::Of(id, c);
            }
            if (!started)
                continue;
            Node dot;
            dot.op = len == 2 ? Opcode::DP2 : len == 3 ? Opcode::DP3 : Opcode::DP4;
            dot.width = 1;
            for (int c = 0; c < len; ++c) {
                dot.src[0][c] = sum[c];
                dot.src[1][c] = Scalar::Const(1.0f);
            }
            terms.push_back(Scalar::Of(w.Add(dot, at), 0));
        }
        if (haveConstant)
            terms.insert(terms.begin(), Scalar::Const(constant));
        if (terms.empty())
            return false;
        Scalar result = terms[0];
        for (std::size_t t = 1; t < terms.size(); ++t) {
            Node add;
            add.op = Opcode::ADD;
            add.width = 1;
            add.src[0][0] = result;
            add.src[1][0] = terms[t];
            result = Scalar::Of(w.Add(add, at), 0);
        }
        w.Replace(top, comp, result);
        return true;
    }

    IrProgram& out_;
    Work w_;
    Cost best_;
    int tries_ = 0;
    int tempBudget_ = kModel2Temps;
    std::vector<std::uint8_t> live_;
    std::vector<int> sites_;
    std::vector<bool> uniformOnly_;
    std::vector<int> level_;
};

} // namespace

void Optimize(IrProgram& ir) {
    Optimizer(ir).Run();
}

} // namespace d3dx::effect
