// Effect compiler, lowering helper: builds the nodes of the intermediate form.
// Constant operands are folded with the same arithmetic the bytecode's
// reference evaluator uses; x+0, x*1, x*0 and the like are rewritten; an add
// of a product becomes a mad; equal nodes are shared.
#include "platform/d3dx/effect/effect_compiler.h"

#include <cmath>
#include <cstring>

namespace d3dx::effect {

using d3d9::shader::Opcode;

// Constants compare by bit pattern, so 0.0 and -0.0 count as different while two identical NaNs
// match. Node reads must also agree in component and in both modifiers.
bool SameScalar(const Scalar& a, const Scalar& b) {
    if (a.IsConst() != b.IsConst())
        return false;
    if (a.IsConst())
        return std::memcmp(&a.value, &b.value, sizeof(float)) == 0;
    return a.node == b.node && a.comp == b.comp && a.neg == b.neg && a.abs == b.abs;
}

namespace {

// Both tests are written so that a NaN fails the first one and comes out as 0.
float Saturate(float x) {
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

// Constants fold with the device's own definition of each instruction.
float Fold(Opcode op, float a, float b, float c) {
    return d3d9::shader::EvaluateComponent(op, a, b, c);
}

bool IsConst(const Scalar& s, float v) {
    return s.IsConst() && s.value == v;
}

// Value of a modified constant as read.
float Read(const Scalar& s) {
    float v = s.abs ? std::fabs(s.value) : s.value;
    return s.neg ? -v : v;
}

void AppendKey(std::string& key, const Scalar& s) {
    char buf[12];
    std::memcpy(buf, &s.node, 4);
    buf[4] = static_cast<char>(s.comp);
    buf[5] = static_cast<char>((s.neg ? 1 : 0) | (s.abs ? 2 : 0));
    std::memcpy(buf + 6, &s.value, 4);
    key.append(buf, 10);
}

} // namespace

void IrBuilder::Fail(const std::string& message) const {
    Fail(loc_, message);
}

// Never returns: the error is recorded first, then the throw abandons the lowering. Callers such
// as AddNode rely on this and have no recovery path after the call.
void IrBuilder::Fail(SourceLoc loc, const std::string& message) const {
    diags_.Error(loc, message);
    throw LowerError{};
}

Scalar IrBuilder::Neg(Scalar a) {
    if (a.IsConst())
        return Scalar::Const(-a.value);
    // Toggling rather than setting makes a double negation cancel out.
    a.neg = !a.neg;
    return a;
}

Scalar IrBuilder::Abs(Scalar a) {
    if (a.IsConst())
        return Scalar::Const(std::fabs(a.value));
    a.abs = true;
    // The sign is applied after abs, so an earlier negation must be dropped: |-x| is |x|. A later
    // Neg then gives -|x|.
    a.neg = false;
    return a;
}

// Returns the index of an equal node if there is one, otherwise appends the node. The key takes in
// every source slot, used or not, so callers leave unused slots at their defaults; stray values
// there would stop equal nodes from being shared.
int IrBuilder::AddNode(const Node& n) {
    std::string key;
    key.reserve(160);
    key.push_back(static_cast<char>(n.kind));
    key.push_back(static_cast<char>(n.op));
    // The width is at most 4 here, which leaves the top bit free for the saturate flag.
    key.push_back(static_cast<char>(n.width | (n.saturate ? 0x80 : 0)));
    key.append(reinterpret_cast<const char*>(&n.reg), sizeof n.reg);
    key.append(reinterpret_cast<const char*>(&n.sampler), sizeof n.sampler);
    for (const auto& src : n.src)
        for (const Scalar& s : src)
            AppendKey(key, s);
    auto it = shared_.find(key);
    if (it != shared_.end())
        return it->second;
    // Checked only after the lookup, so a node that already exists can still be reused once the
    // limit is reached.
    if (ir_.nodes.size() >= kMaxIrNodes) {
        Fail("the shader is too large (more than " + std::to_string(kMaxIrNodes) + " operations)");
    }
    int id = static_cast<int>(ir_.nodes.size());
    ir_.nodes.push_back(n);
    shared_.emplace(std::move(key), id);
    return id;
}

// Each register gets one node, created on first use; the component is picked by the returned
// Scalar and not by the node.
Scalar IrBuilder::InputComp(int reg, int comp) {
    auto it = inputNodes_.find(reg);
    int id;
    if (it == inputNodes_.end()) {
        Node n;
        n.kind = NodeKind::Input;
        n.reg = reg;
        id = AddNode(n);
        inputNodes_[reg] = id;
    } else {
        id = it->second;
    }
    return Scalar::Of(id, comp);
}

Scalar IrBuilder::UniformComp(int imageReg, int comp) {
    auto it = uniformNodes_.find(imageReg);
    int id;
    if (it == uniformNodes_.end()) {
        Node n;
        n.kind = NodeKind::Uniform;
        n.reg = imageReg;
        id = AddNode(n);
        uniformNodes_[imageReg] = id;
    } else {
        id = it->second;
    }
    return Scalar::Of(id, comp);
}

// Rewrites that need no instruction; false when the operation must be built.
bool IrBuilder::Simplify(Opcode op, const Scalar& a, const Scalar& b, const Scalar& c, Scalar* out) {
    switch (op) {
    case Opcode::MOV:
        *out = a;
        return true;
    case Opcode::ADD:
        if (IsConst(a, 0.0f)) {
            *out = b;
            return true;
        }
        if (IsConst(b, 0.0f)) {
            *out = a;
            return true;
        }
        return false;
    case Opcode::MUL:
        // The result is a plain zero whatever the other operand may hold at run time, infinities
        // and NaN included.
        if (IsConst(a, 0.0f) || IsConst(b, 0.0f)) {
            *out = Scalar::Const(0.0f);
            return true;
        }
        if (IsConst(a, 1.0f)) {
            *out = b;
            return true;
        }
        if (IsConst(b, 1.0f)) {
            *out = a;
            return true;
        }
        if (IsConst(a, -1.0f)) {
            *out = Neg(b);
            return true;
        }
        if (IsConst(b, -1.0f)) {
            *out = Neg(a);
            return true;
        }
        return false;
    case Opcode::MAD:
        if (IsConst(a, 0.0f) || IsConst(b, 0.0f)) {
            *out = c;
            return true;
        }
        return false;
    case Opcode::MIN:
    case Opcode::MAX:
        if (SameScalar(a, b)) {
            *out = a;
            return true;
        }
        return false;
    case Opcode::CMP:
        // Only the selector has to be constant; b and c may still be node reads. -0.0 passes the
        // test and selects b, a NaN selects c.
        if (a.IsConst()) {
            *out = Read(a) >= 0.0f ? b : c;
            return true;
        }
        if (SameScalar(b, c)) {
            *out = b;
            return true;
        }
        return false;
    case Opcode::LRP:
        if (IsConst(a, 0.0f)) {
            *out = c;
            return true;
        }
        if (IsConst(a, 1.0f)) {
            *out = b;
            return true;
        }
        if (SameScalar(b, c)) {
            *out = b;
            return true;
        }
        return false;
    default:
        return false;
    }
}

// add(a, b) where one side is read from a single mul node: mad(x, y, other).
bool IrBuilder::FuseMad(const std::array<Scalar, 4>& a, const std::array<Scalar, 4>& b, std::uint8_t pending,
                        Node* mad) {
    // The left operand is tried first, so in x*y + z*w the first product is fused and the second
    // stays as the addend.
    for (int side = 0; side < 2; ++side) {
        const auto& prod = side == 0 ? a : b;
        const auto& other = side == 0 ? b : a;
        int node = -1;
        bool ok = true;
        for (int k = 0; k < 4 && ok; ++k) {
            if (!(pending & (1 << k)))
                continue;
            const Scalar& s = prod[k];
            // A sign can move onto one factor, but abs of a product can't be expressed that way,
            // so it rules out this side.
            if (s.IsConst() || s.abs) {
                ok = false;
                break;
            }
            if (node < 0)
                node = s.node;
            if (s.node != node)
                ok = false;
        }
        if (!ok || node < 0)
            continue;
        const Node& m = ir_.nodes[node];
        // A saturated product must stay separate, because the mad would skip the clamp between
        // multiply and add.
        if (m.kind != NodeKind::Op || m.op != Opcode::MUL || m.saturate)
            continue;
        for (int k = 0; k < 4; ++k) {
            if (!(pending & (1 << k)))
                continue;
            const Scalar& s = prod[k];
            // The component read from the product selects the factors. If component 0 of the sum
            // reads component 1 of the mul, it takes the factors from slot 1. A negated product
            // becomes (-x)*y.
            Scalar x = m.src[0][s.comp];
            mad->src[0][k] = s.neg ? Neg(x) : x;
            mad->src[1][k] = m.src[1][s.comp];
            mad->src[2][k] = other[k];
        }
        mad->op = Opcode::MAD;
        return true;
    }
    return false;
}

// Works component by component in groups of four, so 6 components give one group of 4 and one of
// 2. The size of a sets the result size, and every other operand the opcode reads must be at least
// as long; operands beyond its source count are not touched.
IrBuilder::Vals IrBuilder::Cw(Opcode op, const Vals& a, const Vals& b, const Vals& c, bool saturate) {
    const Vals* srcs[3] = {&a, &b, &c};
    int nsrc = d3d9::shader::SourceCount(op);
    Vals result(a.size());
    for (std::size_t start = 0; start < a.size(); start += 4) {
        int w = static_cast<int>(std::min<std::size_t>(4, a.size() - start));
        Node n;
        n.op = op;
        n.width = static_cast<std::uint8_t>(w);
        n.saturate = saturate;
        std::uint8_t pending = 0;
        for (int k = 0; k < w; ++k) {
            Scalar in[3] = {Scalar::Const(0), Scalar::Const(0), Scalar::Const(0)};
            bool allConst = true;
            for (int i = 0; i < nsrc; ++i) {
                in[i] = (*srcs[i])[start + k];
                allConst = allConst && in[i].IsConst();
            }
            if (allConst) {
                float v = Fold(op, Read(in[0]), Read(in[1]), Read(in[2]));
                result[start + k] = Scalar::Const(saturate ? Saturate(v) : v);
                continue;
            }
            Scalar simple;
            if (!saturate && Simplify(op, in[0], in[1], in[2], &simple)) {
                result[start + k] = simple;
                continue;
            }
            // Marks components that really need the instruction. For {x, 2, y} + {0, 3, z} the
            // first becomes x, the second folds to 5, and only the third is left, giving a mask of
            // 4. The node keeps width 3, but nothing refers to its other two components.
            pending |= static_cast<std::uint8_t>(1 << k);
            for (int i = 0; i < nsrc; ++i)
                n.src[i][k] = in[i];
        }
        if (!pending)
            continue;
        if (op == Opcode::ADD && !saturate) {
            // FuseMad writes to a copy because it still reads the addend from n; filling the
            // sources in place would overwrite the addend before it is moved to the third slot.
            Node mad = n;
            if (FuseMad(n.src[0], n.src[1], pending, &mad))
                n = mad;
        }
        int id = AddNode(n);
        for (int k = 0; k < w; ++k)
            if (pending & (1 << k))
                result[start + k] = Scalar::Of(id, k);
    }
    return result;
}

// Builds a one-component node. Folding needs both operands constant, so b must be a constant even
// where the opcode ignores it.
Scalar IrBuilder::Unary(Opcode op, Scalar a, Scalar b) {
    if (a.IsConst() && b.IsConst())
        return Scalar::Const(Fold(op, Read(a), Read(b), 0.0f));
    Node n;
    n.op = op;
    n.width = 1;
    n.src[0][0] = a;
    n.src[1][0] = b;
    return Scalar::Of(AddNode(n), 0);
}

Scalar IrBuilder::Dot(const Vals& a, const Vals& b) {
    // The shorter operand sets the length. Length 1 becomes a plain multiply, and an empty operand
    // falls through to the constant path and gives 0.
    std::size_t len = std::min(a.size(), b.size());
    if (len == 1)
        return Mul(a[0], b[0]);
    bool allConst = true;
    for (std::size_t i = 0; i < len; ++i)
        allConst = allConst && a[i].IsConst() && b[i].IsConst();
    // Summed here because Fold handles a single component. (1,2,3) and (4,5,6) give 4 + 10 + 18 =
    // 32. This comes before the length check, so longer constant vectors still fold.
    if (allConst) {
        float s = 0.0f;
        for (std::size_t i = 0; i < len; ++i)
            s += Read(a[i]) * Read(b[i]);
        return Scalar::Const(s);
    }
    if (len > 4)
        Fail("internal error: dot product of more than 4 components");
    Node n;
    n.op = len == 2 ? Opcode::DP2 : len == 3 ? Opcode::DP3 : Opcode::DP4;
    n.width = 1;
    for (std::size_t i = 0; i < len; ++i) {
        n.src[0][i] = a[i];
        n.src[1][i] = b[i];
    }
    return Scalar::Of(AddNode(n), 0);
}

// Both operands must have at least three components. It folds only when all six values are
// constant: (1,0,0) and (0,1,0) give (0,0,1).
IrBuilder::Vals IrBuilder::Cross(const Vals& a, const Vals& b) {
    bool allConst = true;
    for (int i = 0; i < 3; ++i)
        allConst = allConst && a[i].IsConst() && b[i].IsConst();
    if (allConst) {
        float x[3], y[3];
        for (int i = 0; i < 3; ++i) {
            x[i] = Read(a[i]);
            y[i] = Read(b[i]);
        }
        return {Scalar::Const(x[1] * y[2] - x[2] * y[1]), Scalar::Const(x[2] * y[0] - x[0] * y[2]),
                Scalar::Const(x[0] * y[1] - x[1] * y[0])};
    }
    Node n;
    n.op = Opcode::CRS;
    n.width = 3;
    for (int i = 0; i < 3; ++i) {
        n.src[0][i] = a[i];
        n.src[1][i] = b[i];
    }
    int id = AddNode(n);
    return {Scalar::Of(id, 0), Scalar::Of(id, 1), Scalar::Of(id, 2)};
}

// Never folded, even for constant coordinates, but lookups with the same opcode, sampler and
// coordinates share a node through AddNode. Coordinates past the fourth are ignored, and the
// result always has four components.
IrBuilder::Vals IrBuilder::Texture(Opcode op, int sampler, const Vals& coord) {
    Node n;
    n.op = op;
    n.width = 4;
    n.sampler = sampler;
    for (std::size_t i = 0; i < coord.size() && i < 4; ++i)
        n.src[0][i] = coord[i];
    int id = AddNode(n);
    return {Scalar::Of(id, 0), Scalar::Of(id, 1), Scalar::Of(id, 2), Scalar::Of(id, 3)};
}

} // namespace d3dx::effect
