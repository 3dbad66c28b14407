// Effect compiler, stage 4: lowering. Lays out the parameters in the
// effect's register image, then compiles each `compile` of each pass by
// evaluating its entry point symbolically into the intermediate form:
// calls are inlined, loops unrolled (their bounds must be known at compile
// time), constants folded, and if/else, returns, break and continue under
// run-time conditions become selects on predicates (the bytecode has no
// control flow). emit.cpp then allocates registers and writes the bytecode.
//
// Contents: parameter layout | values and conversions | the evaluator
// (expressions, intrinsics, statements, calls) | entry points | Lower().
//
// Matrix layout: a floatRxC parameter takes C registers, register j holding
// column j (default, column_major) or, when declared row_major, R registers
// holding the rows. So mul(v, M) with a column-major M is one dp4 per output
// component against the column registers.
#include "platform/d3dx/effect/effect_compiler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

namespace d3dx::effect {
namespace {

using d3d9::shader::Opcode;
using d3d9::shader::RegFile;
using d3d9::shader::Stage;
using d3d9::shader::Usage;
using Vals = std::vector<Scalar>;

std::string Quote(std::string_view s) {
    return "'" + std::string(s) + "'";
}

// ===========================================================================
// Parameter layout
// ===========================================================================
int RegisterCount(const Type& t, const Ast& ast) {
    // Arrays are tested first because an array type still carries its element's base and shape. A
    // column_major float4x3 M[2] takes 2 * 3 = 6 registers.
    if (t.IsArray())
        return t.arraySize * RegisterCount(t.Element(), ast);
    if (t.base == Base::Struct) {
        int n = 0;
        for (const VarDecl* m : ast.structs[t.structId]->members)
            n += RegisterCount(m->type, ast);
        return n;
    }
    if (!t.IsNumeric())
        return 0;
    if (t.shape == Shape::Matrix)
        return t.rowMajor ? t.rows : t.cols;
    // Scalars and vectors take a whole register each; nothing is packed together.
    return 1;
}

// Image slot (register * 4 + component) of each logical component.
void LayoutSlots(const Type& t, const Ast& ast, int base, std::vector<std::uint16_t>& slots) {
    if (t.IsArray()) {
        // Elements lie a whole number of registers apart, so each array element starts at
        // component 0 of a register.
        int step = RegisterCount(t.Element(), ast);
        for (int i = 0; i < t.arraySize; ++i)
            LayoutSlots(t.Element(), ast, base + i * step, slots);
        return;
    }
    if (t.base == Base::Struct) {
        for (const VarDecl* m : ast.structs[t.structId]->members) {
            LayoutSlots(m->type, ast, base, slots);
            base += RegisterCount(m->type, ast);
        }
        return;
    }
    // The 0 pushed for an object is a placeholder. It keeps the components after it at their right
    // position in the list.
    if (!t.IsNumeric()) {
        slots.push_back(0); // objects take one logical component and no register
        return;
    }
    // Components are visited row by row, the logical order, while the slot follows storage. With
    // base 2 and a column_major float4x4, row 0 column 1 is logical component 1 and lives in
    // register 2 + 1 = 3, component 0, so its slot is 12.
    for (int r = 0; r < t.rows; ++r)
        for (int c = 0; c < t.cols; ++c) {
            int reg = t.shape != Shape::Matrix ? 0 : t.rowMajor ? r : c;
            int comp = t.shape != Shape::Matrix ? c : t.rowMajor ? c : r;
            slots.push_back(static_cast<std::uint16_t>((base + reg) * 4 + comp));
        }
}

// Per flattened component, the base type it holds.
void BaseList(const Type& t, const Ast& ast, std::vector<Base>& out) {
    // Walks the type in the same order as LayoutSlots, so entry i describes the same component in
    // both lists. EvalInit relies on this to convert each leaf of an initializer.
    if (t.IsArray()) {
        for (int i = 0; i < t.arraySize; ++i)
            BaseList(t.Element(), ast, out);
    } else if (t.base == Base::Struct) {
        for (const VarDecl* m : ast.structs[t.structId]->members)
            BaseList(m->type, ast, out);
    } else if (t.IsNumeric()) {
        for (int i = 0; i < t.Components(); ++i)
            out.push_back(t.base);
    } else {
        out.push_back(t.base);
    }
}

// ===========================================================================
// Values
// ===========================================================================
struct Value {
    // A compile-time picture of a value: each component is a constant or a reference to something
    // computed at run time. The two lists run in parallel and have the same length; a matrix is
    // flattened row by row whatever its storage order.
    Type type;
    Vals c;                              // flattened components
    std::vector<const VarDecl*> objects; // samplers, one per flattened object component
};

Value Zero(const Type& t, const Ast& ast) {
    Value v;
    v.type = t;
    // At least one component is made, even for a type that has none, so that a function's return
    // slot is not empty.
    v.c.assign(std::max(1, FlatComponents(t, ast)), Scalar::Const(0.0f));
    v.objects.assign(v.c.size(), nullptr);
    return v;
}

// True just for the constant 1. A run-time scalar gives false even if it would turn out to be 1.
bool IsOne(const Scalar& s) {
    return s.IsConst() && s.value == 1.0f;
}

// Shared state of one lowering: where parameters live.
struct LowerContext {
    const Ast& ast;
    Diagnostics& diags;
    CompiledEffect& out;
    std::unordered_map<const VarDecl*, int> paramOf; // uniform global -> parameter
};

// ===========================================================================
// The evaluator
// ===========================================================================
class Evaluator {
  public:
    // `profile` null: constant mode (parameter defaults, annotations).
    Evaluator(LowerContext& ctx, IrBuilder& b, IrProgram& ir, const Profile* profile)
        : ctx_(ctx), ast_(ctx.ast), b_(b), ir_(ir), profile_(profile) {
        // A bottom frame lets initializers and entry point arguments be evaluated outside any
        // function. Its func stays null, which is how ExecReturn notices a stray return.
        frames_.emplace_back();
        frames_.back().returned = Scalar::Const(0.0f);
    }

    Value Eval(const Expr* e);
    Value EvalInit(const Expr* init, const Type& target);
    Value Convert(const Value& v, const Type& to);
    Value CallWith(const FuncDecl* f, std::vector<Value> args, std::vector<Value>* outs);
    bool ConstMode() const { return profile_ == nullptr; }
    IrBuilder& Builder() { return b_; }

  private:
    // Storage of one variable, parameter or return value. declPred is the predicate in force when
    // it was made. A store under that same predicate may overwrite outright, because wherever the
    // variable exists the store happens too.
    struct Slot {
        Value v;
        Scalar declPred;
    };
    // The flags are predicates, 0 or 1, that may be known only at run time. `broken` lasts for the
    // rest of the loop, `continued` for one iteration. entryPred lets Exec see that whatever
    // entered the loop also leaves it.
    struct Loop {
        Scalar broken;
        Scalar continued;
        Scalar entryPred;
    };
    // One inlined call. `returned` is the predicate of having returned already, entryPred the
    // condition under which the call was made, and retSlot the slot that return statements store
    // to.
    struct Frame {
        std::unordered_map<const VarDecl*, int> vars;
        const FuncDecl* func = nullptr;
        Scalar returned;
        Scalar entryPred = Scalar::Const(1.0f);
        int retSlot = -1;
        std::vector<Loop> loops;
    };
    // Stop means that nothing can run after the statement, so the rest of the block is not
    // evaluated. A return under a run-time `if` alone does not stop the block after it; that code
    // goes on under a narrower predicate.
    enum class Flow { Normal, Stop };
    // An assignable place: a slot number and the components chosen within it. It holds an index,
    // not a pointer, because evaluating more code can grow slots_ and move its elements.
    struct LRef {
        int slot = -1;
        std::vector<int> comps;
        Type type;
    };

    // ---- small helpers ------------------------------------------------------
    void Step(SourceLoc loc) {
        b_.SetLoc(loc);
        // Limits total work, which the loop limit and the call depth limit alone do not: nested
        // loops multiply their iteration counts, and each call is expanded anew.
        if (++steps_ > kMaxEvalSteps) {
            b_.Fail(loc, "the shader is too large after unrolling loops and inlining calls (more than " +
                             std::to_string(kMaxEvalSteps) + " evaluation steps)");
        }
    }
    // And, Or and Not expect operands that are exactly 0 or 1. Then the product, the maximum and 1
    // - a give 0 or 1 again.
    Scalar And(Scalar a, Scalar c) { return b_.Mul(a, c); }
    Scalar Or(Scalar a, Scalar c) { return b_.Cw(Opcode::MAX, {a}, {c})[0]; }
    Scalar Not(Scalar a) { return b_.Add(Scalar::Const(1.0f), IrBuilder::Neg(a)); }
    Scalar ToBool(Scalar x) {
        if (x.IsConst())
            return Scalar::Const(x.value != 0.0f ? 1.0f : 0.0f);
        // CMP picks its second operand where the first is >= 0. -|x| reaches 0 only for x = 0, so
        // zero gives 0 and other numbers give 1.
        return b_.Cmp(IrBuilder::Neg(IrBuilder::Abs(x)), Scalar::Const(0.0f), Scalar::Const(1.0f));
    }
    Scalar Trunc(Scalar x) {
        if (x.IsConst())
            return Scalar::Const(std::trunc(x.value));
        // Rounds toward zero by taking the floor of |x| and restoring the sign. For -2.7: |x| =
        // 2.7, fraction 0.7, floor 2, and since x < 0 the result is -2.
        Scalar ax = IrBuilder::Abs(x);
        Scalar fr = b_.Cw(Opcode::FRC, {ax})[0];
        Scalar fl = b_.Add(ax, IrBuilder::Neg(fr));
        return b_.Cmp(x, fl, IrBuilder::Neg(fl));
    }
    Vals Map(const Vals& v, Scalar (Evaluator::*f)(Scalar)) {
        Vals r(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            r[i] = (this->*f)(v[i]);
        return r;
    }
    // Goes through the components one by one because the opcodes passed here, such as RCP, RSQ,
    // EXP and LOG, compute a single scalar in the bytecode.
    Vals Unary(Opcode op, const Vals& v) {
        Vals r(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            r[i] = b_.Unary(op, v[i]);
        return r;
    }
    Vals Negated(const Vals& v) {
        Vals r(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            r[i] = IrBuilder::Neg(v[i]);
        return r;
    }
    static Vals Splat(Scalar s, std::size_t n) { return Vals(n, s); }
    // The bytecode has no square root instruction, so it is the reciprocal of the reciprocal
    // square root.
    Vals Sqrt(const Vals& v) { return Unary(Opcode::RCP, Unary(Opcode::RSQ, v)); }

    // The predicate under which the current statement runs: the enclosing `if` conditions, and not
    // yet returned, broken out or continued. Looking at the innermost loop is enough, since an
    // outer loop's break ends that block or is merged into the predicate only by statements
    // outside the inner loop.
    Scalar Effective() {
        Frame& f = frames_.back();
        Scalar p = basePred_;
        if (ignoreFlow_)
            return p;
        p = And(p, Not(f.returned));
        if (!f.loops.empty()) {
            p = And(p, Not(f.loops.back().broken));
            p = And(p, Not(f.loops.back().continued));
        }
        return p;
    }

    // Slots are added but not removed while the evaluator lives, so a slot number stays valid
    // after its frame is popped.
    int NewSlot(Value v, Scalar declPred) {
        slots_.push_back({std::move(v), declPred});
        return static_cast<int>(slots_.size()) - 1;
    }

    // ---- variables ------------------------------------------------------------
    int SlotOf(const VarDecl* v) {
        // Looks in the current frame alone, so an inlined function cannot reach its caller's
        // locals. Static globals are shared by all frames through statics_.
        auto& vars = frames_.back().vars;
        auto it = vars.find(v);
        if (it != vars.end())
            return it->second;
        if (v->isGlobal && (v->storage & kStatic))
            return StaticSlot(v);
        b_.Fail("internal error: variable " + Quote(v->name) + " has no storage");
    }

    // Static globals get their initial value the first time a shader reads them.
    int StaticSlot(const VarDecl* v) {
        auto it = statics_.find(v);
        if (it != statics_.end())
            return it->second;
        // An entry in initializing_ without one in statics_ means that the initializer is still
        // being evaluated further up the call stack, so it depends on itself.
        if (initializing_.count(v))
            b_.Fail(v->loc, "the initializer of " + Quote(v->name) + " refers to itself");
        initializing_[v] = true;
        SourceLoc saved = b_.Loc();
        Scalar savedBase = basePred_;
        // The first use may lie inside a run-time `if`, but later uses outside it need the full
        // value. The initializer therefore runs under predicate 1 and in a frame of its own,
        // hidden from the current locals and loops.
        basePred_ = Scalar::Const(1.0f);
        frames_.emplace_back();
        frames_.back().returned = Scalar::Const(0.0f);
        Value init = v->init ? EvalInit(v->init, v->type) : Zero(v->type, ast_);
        frames_.pop_back();
        basePred_ = savedBase;
        b_.SetLoc(saved);
        // Declared under predicate 1, so a later store under a run-time condition is merged with
        // the old value instead of replacing it.
        int slot = NewSlot(std::move(init), Scalar::Const(1.0f));
        statics_[v] = slot;
        return slot;
    }

    Value Uniform(const VarDecl* v, SourceLoc loc) {
        if (v->type.base == Base::Texture)
            b_.Fail(loc, "textures can only be read through a sampler (tex2D)");
        if (v->type.base == Base::String)
            b_.Fail(loc, "strings cannot be used in shader code");
        // A sampler has no number to load. Its declaration travels in `objects` through arguments
        // and assignments until a texture call turns it into a register; the constant 0 only fills
        // the parallel list.
        if (v->type.base == Base::Sampler) {
            Value s;
            s.type = v->type;
            s.c = {Scalar::Const(0.0f)};
            s.objects = {v};
            return s;
        }
        if (ConstMode()) {
            b_.Fail(loc, "the value of " + Quote(v->name) + " is not known when the effect is compiled; " +
                             "an initializer must be constant");
        }
        auto it = ctx_.paramOf.find(v);
        if (it == ctx_.paramOf.end())
            b_.Fail(loc, "internal error: " + Quote(v->name) + " is not a parameter");
        const ParamInfo& p = ctx_.out.params[it->second];
        // The shader's uniform list gets each parameter once, at its first use, so parameters that
        // are not read take no part in it.
        bool known = false;
        for (const IrUniformParam& u : ir_.uniforms)
            known = known || u.param == it->second;
        if (!known)
            ir_.uniforms.push_back({it->second, p.firstRegister, p.registerCount, BoundRegister(*v, 'c')});
        Value r;
        r.type = v->type;
        // Slots are in logical order, so a matrix reads row by row whatever its layout. Slot 12 is
        // register 3, component 0.
        for (std::uint16_t slot : p.slots)
            r.c.push_back(b_.UniformComp(slot / 4, slot % 4));
        r.objects.assign(r.c.size(), nullptr);
        return r;
    }

    // ---- lvalues ------------------------------------------------------------------
    int ConstIndex(const Expr* e, int size) {
        Value i = Eval(e);
        Scalar s = i.c.empty() ? Scalar::Const(0) : i.c[0];
        if (!s.IsConst()) {
            b_.Fail(StartOf(e),
                    "an index must be known at compile time (the bytecode has no indexed registers)");
        }
        double v = s.value;
        // Written as !(v >= 0) so that a NaN is refused as well. A fraction is dropped: 1.9
        // selects element 1.
        if (!(v >= 0) || v >= size) {
            b_.Fail(e->loc, "index " + NumberText(std::floor(v)) + " is out of range (the size is " +
                                std::to_string(size) + ")");
        }
        return static_cast<int>(v);
    }

    // Counts flattened components, not registers. In { float3 a; float2 b; } member b has offset
    // 3, although in the image it starts a new register.
    int MemberOffset(const Type& st, int index) {
        int offset = 0;
        const StructDecl* s = ast_.structs[st.structId];
        for (int i = 0; i < index; ++i)
            offset += FlatComponents(s->members[i]->type, ast_);
        return offset;
    }

    // Which flattened components of `base` an Index or Member expression picks.
    std::vector<int> Pick(const Expr* e, const Type& base, int* sizeOut) {
        std::vector<int> comps;
        if (e->kind == ExprKind::Member) {
            // A non-negative memberIndex names a struct member; otherwise the expression is a
            // swizzle, whose entries already are component numbers.
            if (e->memberIndex >= 0) {
                int off = MemberOffset(base, e->memberIndex);
                int n = FlatComponents(e->type, ast_);
                for (int i = 0; i < n; ++i)
                    comps.push_back(off + i);
            } else {
                for (int i = 0; i < e->swizzleLen; ++i)
                    comps.push_back(e->swizzle[i]);
            }
        } else {
            // Indexing a matrix yields a row, indexing a vector a single component. As matrices
            // are flattened by rows, M[1] of a float4x4 has n = 4 and picks 4 to 7; element 2 of a
            // float3 array picks 6 to 8.
            int size = base.IsArray() ? base.arraySize : base.shape == Shape::Matrix ? base.rows : base.cols;
            int idx = ConstIndex(e->args[1], size);
            int n = FlatComponents(e->type, ast_);
            for (int i = 0; i < n; ++i)
                comps.push_back(idx * n + i);
        }
        *sizeOut = static_cast<int>(comps.size());
        return comps;
    }

    // Resolves nested picks into component numbers of one slot, working from the variable outward.
    // For M[1].yx on a float4x4 the name gives 0 to 15, the index narrows that to 4 to 7, and the
    // swizzle {1, 0} leaves {5, 4}.
    LRef LValue(const Expr* e) {
        Step(e->loc);
        switch (e->kind) {
        case ExprKind::Name: {
            LRef r;
            r.slot = SlotOf(e->var);
            r.type = e->var->type;
            for (std::size_t i = 0; i < slots_[r.slot].v.c.size(); ++i)
                r.comps.push_back(static_cast<int>(i));
            return r;
        }
        case ExprKind::Member:
        case ExprKind::Index: {
            LRef base = LValue(e->args[0]);
            int n = 0;
            std::vector<int> picked = Pick(e, e->args[0]->type, &n);
            LRef r;
            r.slot = base.slot;
            r.type = e->type;
            for (int p : picked)
                r.comps.push_back(base.comps[p]);
            return r;
        }
        default:
            b_.Fail(e->loc, "cannot assign to this expression: it is not an l-value");
        }
    }

    // Returns a copy, so a value read here keeps its content when the same slot is stored to
    // afterwards. Postfix ++ depends on that.
    Value Read(const LRef& r) {
        const Value& v = slots_[r.slot].v;
        Value out;
        out.type = r.type;
        for (int c : r.comps) {
            out.c.push_back(v.c[c]);
            out.objects.push_back(v.objects[c]);
        }
        return out;
    }

    // Writes a value as if by a conditional move. The write is direct when the predicate is 1,
    // equals the one the slot was declared under, or is switched off by ignoreFlow_; otherwise
    // each component selects between old and new.
    void Store(const LRef& r, const Value& val) {
        Scalar p = Effective();
        bool plain = ignoreFlow_ || IsOne(p) || SameScalar(p, slots_[r.slot].declPred);
        std::size_t n = std::min(r.comps.size(), val.c.size());
        Vals merged(val.c.begin(), val.c.begin() + n);
        if (!plain) {
            Vals old(n);
            for (std::size_t i = 0; i < n; ++i)
                old[i] = slots_[r.slot].v.c[r.comps[i]];
            // With p = 0 the first operand is 0, which is >= 0, and the old value stays; with p =
            // 1 it is -1 and the new value is taken.
            merged = b_.Cw(Opcode::CMP, Splat(IrBuilder::Neg(p), n), old, merged);
        }
        Slot& s = slots_[r.slot];
        for (std::size_t i = 0; i < n; ++i) {
            int c = r.comps[i];
            // Registers can be selected between at run time, sampler declarations cannot. Storing
            // the same sampler again is still allowed under a condition.
            if (val.objects[i] != s.v.objects[c]) {
                if (!plain)
                    b_.Fail("a sampler cannot be chosen by a condition known only at run time");
                s.v.objects[c] = val.objects[i];
            }
            s.v.c[c] = merged[i];
        }
    }

    // ---- operators ------------------------------------------------------------------
    Vals Divide(const Vals& a, const Vals& d, bool integer) {
        // The bytecode has no division, so it multiplies by the reciprocal.
        Vals q = b_.Cw(Opcode::MUL, a, Unary(Opcode::RCP, d));
        // Two constants are divided directly: a product with a rounded reciprocal could fall just
        // below a whole number, and truncation would then give an integer quotient one too small.
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].IsConst() && d[i].IsConst())
                q[i] = Scalar::Const(a[i].value / d[i].value);
        return integer ? Map(q, &Evaluator::Trunc) : q;
    }

    // a - d * trunc(a / d), so the result takes the sign of a. For -7 and 3 the quotient truncates
    // to -2 and the result is -7 + 6 = -1.
    Vals Modulo(const Vals& a, const Vals& d) {
        Vals t = Map(Divide(a, d, false), &Evaluator::Trunc);
        return b_.Cw(Opcode::ADD, a, Negated(b_.Cw(Opcode::MUL, d, t)));
    }

    // Yields 0 or 1 per component. There are only "less than" and "greater or equal" opcodes, so >
    // and <= swap their operands.
    Vals Compare(Op op, const Vals& a, const Vals& c) {
        switch (op) {
        case Op::Lt:
            return b_.Cw(Opcode::SLT, a, c);
        case Op::Ge:
            return b_.Cw(Opcode::SGE, a, c);
        case Op::Gt:
            return b_.Cw(Opcode::SLT, c, a);
        case Op::Le:
            return b_.Cw(Opcode::SGE, c, a);
        default: {
            // Equality goes through the difference: -|a - c| is >= 0 only when both are equal, and
            // CMP then takes the first constant, 1 for == and 0 for !=.
            Vals diff = b_.Cw(Opcode::ADD, a, Negated(c));
            Vals r(a.size());
            bool eq = op == Op::Eq;
            for (std::size_t i = 0; i < a.size(); ++i) {
                r[i] = b_.Cmp(IrBuilder::Neg(IrBuilder::Abs(diff[i])), Scalar::Const(eq ? 1.0f : 0.0f),
                              Scalar::Const(eq ? 0.0f : 1.0f));
            }
            return r;
        }
        }
    }

    // Operands have already been converted to `t` and have equal length. && and || become a
    // product and a maximum, which is right only for operands that are 0 or 1.
    Vals Arith(Op op, const Vals& a, const Vals& c, const Type& t) {
        switch (op) {
        case Op::Add:
            return b_.Cw(Opcode::ADD, a, c);
        case Op::Sub:
            return b_.Cw(Opcode::ADD, a, Negated(c));
        case Op::Mul:
            return b_.Cw(Opcode::MUL, a, c);
        case Op::Div:
            return Divide(a, c, t.base == Base::Int);
        case Op::Mod:
            return Modulo(a, c);
        case Op::And:
            return b_.Cw(Opcode::MUL, a, c);
        case Op::Or:
            return b_.Cw(Opcode::MAX, a, c);
        default:
            return Compare(op, a, c);
        }
    }

    Value Numeric(const Type& t, Vals c) {
        Value v;
        v.type = t;
        v.c = std::move(c);
        v.objects.assign(v.c.size(), nullptr);
        return v;
    }

    // Both sides are always evaluated, so && and || do not short-circuit: an assignment or a call
    // on the right takes effect whatever the left side is.
    Value EvalBinary(const Expr* e) {
        Value a = Convert(Eval(e->args[0]), e->opType);
        Value c = Convert(Eval(e->args[1]), e->opType);
        return Numeric(e->type, Arith(e->op, a.c, c.c, e->opType));
    }

    Value EvalUnary(const Expr* e) {
        switch (e->op) {
        case Op::Neg: {
            Value a = Convert(Eval(e->args[0]), e->type);
            return Numeric(e->type, Negated(a.c));
        }
        case Op::Plus:
            return Convert(Eval(e->args[0]), e->type);
        case Op::Not: {
            // The conversion comes first because Not computes 1 - a, which needs an operand of 0
            // or 1.
            Value a = Convert(Eval(e->args[0]), e->type);
            return Numeric(e->type, Map(a.c, &Evaluator::Not));
        }
        // The increments and decrements. The old value is a copy taken before the store, so the
        // postfix forms can return it.
        default: {
            LRef r = LValue(e->args[0]);
            Value old = Read(r);
            float delta = e->op == Op::PreInc || e->op == Op::PostInc ? 1.0f : -1.0f;
            Value nv =
                Numeric(old.type, b_.Cw(Opcode::ADD, old.c, Splat(Scalar::Const(delta), old.c.size())));
            Store(r, nv);
            return e->op == Op::PreInc || e->op == Op::PreDec ? nv : old;
        }
        }
    }

    // The place is resolved before the right side is evaluated, but a compound assignment reads
    // its old value afterwards, so side effects on the right are seen. The result is the assigned
    // value itself, not the one merged under the current predicate.
    Value EvalAssign(const Expr* e) {
        LRef r = LValue(e->args[0]);
        Value rhs = Eval(e->args[1]);
        Value val;
        if (e->op == Op::None) {
            val = Convert(rhs, r.type);
        } else {
            Value cur = Convert(Read(r), e->opType);
            Value rr = Convert(rhs, e->opType);
            // The arithmetic runs in opType and is then converted back: with an int i = 3, `i *=
            // 1.5` computes 4.5 as a float and stores 4.
            val = Convert(Numeric(e->opType, Arith(e->op, cur.c, rr.c, e->opType)), r.type);
        }
        Store(r, val);
        return val;
    }

    // Both branches are evaluated and their side effects happen either way; the condition only
    // selects between the two results.
    Value EvalTernary(const Expr* e) {
        Value cond = Eval(e->args[0]);
        Value a = Eval(e->args[1]);
        Value c = Eval(e->args[2]);
        const Type& t = e->opType;
        if (!t.IsNumeric()) {
            // Samplers and other objects cannot be selected by an instruction, so one operand is
            // picked here, which needs a constant condition.
            Scalar s = ToBool(cond.c[0]);
            if (!s.IsConst())
                b_.Fail(e->loc,
                        "'?:' on " + Quote(TypeName(t, ast_)) + " needs a condition known at compile time");
            return s.value != 0.0f ? a : c;
        }
        a = Convert(a, t);
        c = Convert(c, t);
        Value cb = Convert(cond, cond.type.WithBase(Base::Bool));
        Vals notP(a.c.size());
        // One condition serves all components, while a vector condition selects component by
        // component. It is negated because CMP takes its second operand, here the false branch,
        // when the first is >= 0.
        for (std::size_t i = 0; i < notP.size(); ++i)
            notP[i] = IrBuilder::Neg(cb.c.size() == 1 ? cb.c[0] : cb.c[i]);
        return Numeric(t, b_.Cw(Opcode::CMP, notP, c.c, a.c));
    }

    // Arguments are flattened one after another: float4(v.xy, 0, 1) gathers 2 + 1 + 1 components.
    // Each argument is converted to the target's base type with its own shape kept.
    Value EvalConstruct(const Expr* e) {
        const Type& t = e->targetType;
        Vals comps;
        for (const Expr* a : e->args) {
            Value v = Eval(a);
            v = Convert(v, v.type.WithBase(t.base));
            comps.insert(comps.end(), v.c.begin(), v.c.end());
        }
        // A single component fills the whole target, as in float3(1).
        if (comps.size() == 1 && t.Components() > 1)
            comps = Splat(comps[0], t.Components());
        comps.resize(t.Components(), Scalar::Const(0.0f));
        return Numeric(t, std::move(comps));
    }

    Value EvalPick(const Expr* e) {
        // Evaluates the whole base and then picks from it. Unlike LValue this also works on values
        // that have no slot, such as call results and uniforms.
        Value base = Eval(e->args[0]);
        int n = 0;
        std::vector<int> comps = Pick(e, e->args[0]->type, &n);
        Value r;
        r.type = e->type;
        for (int c : comps) {
            if (c < 0 || c >= static_cast<int>(base.c.size()))
                b_.Fail(e->loc, "internal error: component out of range");
            r.c.push_back(base.c[c]);
            r.objects.push_back(base.objects[c]);
        }
        return r;
    }

    // ---- intrinsics --------------------------------------------------------------
    Value Arg(const Expr* e, int i) { return Convert(Eval(e->args[i]), e->opType); }

    // True when the components are read from one register, each component once.
    bool OneRegister(const Vals& v) const {
        // Tells whether the components can be one swizzled operand, which is what makes a single
        // dot product or multiply possible. A negated or absolute component is refused, as is one
        // that repeats.
        if (v.empty() || v[0].IsConst())
            return false;
        unsigned seen = 0;
        for (const Scalar& s : v) {
            if (s.IsConst() || s.node != v[0].node || s.neg || s.abs || (seen & (1u << s.comp)))
                return false;
            seen |= 1u << s.comp;
        }
        return true;
    }

    // Row vector a (length k used) times the k x c matrix whose element (i, j) is m(i, j).
    template <typename At> Vals RowTimesMatrix(const Vals& a, int k, int c, At m) {
        // The matrix is gathered both by columns and by rows to see which of the two lies in
        // single registers; that decides the form of the product.
        std::vector<Vals> cols(c), rows(k);
        bool colsOne = true, rowsOne = true;
        for (int j = 0; j < c; ++j) {
            for (int i = 0; i < k; ++i)
                cols[j].push_back(m(i, j));
            colsOne = colsOne && OneRegister(cols[j]);
        }
        for (int i = 0; i < k; ++i) {
            for (int j = 0; j < c; ++j)
                rows[i].push_back(m(i, j));
            rowsOne = rowsOne && OneRegister(rows[i]);
        }
        Vals av(a.begin(), a.begin() + k);
        // When just the rows are registers, a dot product per column would first have to collect
        // its components from several registers. Summing scaled rows instead, a.x * row0 + a.y *
        // row1 + ..., uses them as they are.
        if (!colsOne && rowsOne) {
            Vals acc = b_.Cw(Opcode::MUL, Splat(av[0], c), rows[0]);
            for (int i = 1; i < k; ++i)
                acc = b_.Cw(Opcode::ADD, b_.Cw(Opcode::MUL, Splat(av[i], c), rows[i]), acc);
            return acc;
        }
        Vals r(c);
        // Otherwise one dot product gives one output component, which fits columns that are
        // registers.
        for (int j = 0; j < c; ++j)
            r[j] = b_.Dot(av, cols[j]);
        return r;
    }

    // Picks the product by the operands' shapes. Where the inner sizes differ, the longer one is
    // cut to the shorter.
    Value EvalMul(const Expr* e) {
        Value a = Eval(e->args[0]);
        Value m = Eval(e->args[1]);
        a = Convert(a, a.type.WithBase(Base::Float));
        m = Convert(m, m.type.WithBase(Base::Float));
        const Type& ta = a.type;
        const Type& tm = m.type;
        // A one-component operand is spread by Convert, and the product is then taken component by
        // component.
        if (ta.Components() == 1 || tm.Components() == 1) {
            a = Convert(a, e->opType);
            m = Convert(m, e->opType);
            return Numeric(e->type, b_.Cw(Opcode::MUL, a.c, m.c));
        }
        if (ta.shape == Shape::Vector && tm.shape == Shape::Vector) {
            std::size_t n = std::min(a.c.size(), m.c.size());
            return Numeric(e->type,
                           {b_.Dot(Vals(a.c.begin(), a.c.begin() + n), Vals(m.c.begin(), m.c.begin() + n))});
        }
        if (ta.shape == Shape::Vector) { // row vector x matrix
            int k = std::min<int>(ta.cols, tm.rows);
            int c = tm.cols;
            return Numeric(e->type,
                           RowTimesMatrix(a.c, k, c, [&](int i, int j) { return m.c[i * tm.cols + j]; }));
        }
        // m(i, j) hands over the transposed matrix. With a column_major A its "columns" are the
        // rows of A, spread over several registers, while its "rows" are registers, so this
        // usually becomes the sum of scaled registers.
        if (tm.shape == Shape::Vector) { // matrix x column vector: (v^T A^T)
            int k = std::min<int>(ta.cols, tm.cols);
            int r = ta.rows;
            return Numeric(e->type,
                           RowTimesMatrix(m.c, k, r, [&](int i, int j) { return a.c[j * ta.cols + i]; }));
        }
        // Matrix times matrix: each row of the left side is one row vector product and gives one
        // row of the result.
        int k = std::min<int>(ta.cols, tm.rows);
        Vals out;
        for (int row = 0; row < ta.rows; ++row) {
            Vals av(a.c.begin() + row * ta.cols, a.c.begin() + row * ta.cols + k);
            Vals r = RowTimesMatrix(av, k, tm.cols, [&](int i, int j) { return m.c[i * tm.cols + j]; });
            out.insert(out.end(), r.begin(), r.end());
        }
        return Numeric(e->type, std::move(out));
    }

    // The register `v` is bound to by register(cN)/register(sN) for this
    // shader's stage; -1 when none.
    int BoundRegister(const VarDecl& v, char file) const {
        const Semantic& s = v.semantic;
        if (s.regFile != file || s.regIndex < 0)
            return -1;
        // A binding that names a stage applies to that stage alone; for the other stage the
        // variable counts as unbound.
        bool vertex = ir_.stage == d3d9::shader::Stage::Vertex;
        if ((s.regStage == Semantic::Stage::Vertex && !vertex) ||
            (s.regStage == Semantic::Stage::Pixel && vertex))
            return -1;
        return s.regIndex;
    }

    // Sampler registers: a sampler bound by register(sN) takes N; the others
    // take the lowest register no sampler of the effect is bound to, in the
    // order the shader first uses them. Unused entries of ir_.samplers are -1.
    int SamplerRegister(const VarDecl* s) {
        auto it = ctx_.paramOf.find(s);
        if (it == ctx_.paramOf.end())
            b_.Fail("internal error: sampler is not a parameter");
        // The index into ir_.samplers is the register and the entry is the parameter, so a sampler
        // used before gets the same register again.
        for (std::size_t i = 0; i < ir_.samplers.size(); ++i)
            if (ir_.samplers[i] == it->second)
                return static_cast<int>(i);
        int reg = BoundRegister(*s, 's');
        if (reg < 0) {
            for (reg = 0; reg < d3d9::shader::kMaxSamplers; ++reg) {
                // Registers named by any global are passed over even if this shader does not use
                // that sampler, so a later use of the bound one still finds its register free.
                bool reserved = std::any_of(ctx_.ast.globals.begin(), ctx_.ast.globals.end(),
                                            [&](const VarDecl* g) { return BoundRegister(*g, 's') == reg; });
                if (!reserved && (reg >= static_cast<int>(ir_.samplers.size()) || ir_.samplers[reg] < 0))
                    break;
            }
        }
        if (reg >= d3d9::shader::kMaxSamplers) {
            b_.Fail("the shader uses more than " + std::to_string(d3d9::shader::kMaxSamplers) + " samplers");
        }
        // Registers passed over on the way are filled with -1.
        if (reg >= static_cast<int>(ir_.samplers.size()))
            ir_.samplers.resize(reg + 1, -1);
        ir_.samplers[reg] = it->second;
        return reg;
    }

    // tex2D, tex2Dbias and tex2Dproj need screen-space derivatives (pixel
    // shaders); tex2Dlod names its level (shader model 3, either stage).
    // tex2Dproj divides by w and samples plainly.
    Value EvalTexture(const Expr* e) {
        std::string_view name = e->name;
        const bool vertex = profile_->stage == Stage::Vertex;
        if (ConstMode())
            b_.Fail(e->loc, Quote(name) + " cannot be used in a constant initializer");
        if (e->intrinsic == Intrinsic::Tex2Dlod && profile_->major < 3) {
            b_.Fail(e->loc, std::string("'tex2Dlod' needs a shader model 3 profile such as ") +
                                (vertex ? "vs_3_0" : "ps_3_0") + ", not " + Quote(profile_->name));
        }
        if (vertex && e->intrinsic != Intrinsic::Tex2Dlod) {
            b_.Fail(e->loc, Quote(name) +
                                " is not supported in vertex shaders (they sample with 'tex2Dlod', vs_3_0)");
        }
        Value s = Eval(e->args[0]);
        // The sampler may have come through function parameters; its declaration must be present
        // to be given a register.
        if (s.objects.empty() || !s.objects[0])
            b_.Fail(e->args[0]->loc, "the sampler is not known at compile time");
        int reg = SamplerRegister(s.objects[0]);
        Vals coord = Arg(e, 1).c;
        // (4, 2, 0, 2) samples at (2, 1). The coordinate is two components long from here on.
        if (e->intrinsic == Intrinsic::Tex2Dproj)
            coord = Divide({coord[0], coord[1]}, {coord[3], coord[3]}, false);
        Opcode op = e->intrinsic == Intrinsic::Tex2Dlod    ? Opcode::TEXLDL
                    : e->intrinsic == Intrinsic::Tex2Dbias ? Opcode::TEXLDB
                                                           : Opcode::TEX;
        return Numeric(e->type, b_.Texture(op, reg, coord));
    }

    // clip(x) and discard: a texkill of `values` (one to four of them), taken
    // only where the statement runs (the predicate of flattened branches).
    void Kill(const Expr* at, SourceLoc loc, Vals values) {
        if (ConstMode())
            b_.Fail(loc, at ? "'clip' cannot be used in a constant initializer"
                            : "'discard' cannot be used in a constant initializer");
        if (profile_->stage != Stage::Pixel)
            b_.Fail(loc, std::string(at ? "'clip'" : "'discard'") + " is only available in pixel shaders");
        // TEXKILL drops the pixel when a tested component is below 0. Where the predicate is 0 the
        // value is replaced by 0, which does not kill.
        Scalar p = Effective();
        if (!IsOne(p))
            for (Scalar& v : values)
                v = b_.Cmp(IrBuilder::Neg(p), Scalar::Const(0.0f), v);
        // Each kill tests three components, so four values need two: the first takes values 0, 1
        // and 2, and the second repeats value 3 to fill its mask. Kills go into ir_.outputs, so
        // code counting outputs has to skip them.
        for (std::size_t first = 0; first < values.size(); first += 3) {
            IrOutput kill;
            kill.kill = true;
            kill.file = RegFile::Temp;
            kill.mask = 0x7;
            for (int k = 0; k < 3; ++k)
                kill.value[k] = values[std::min(first + k, values.size() - 1)];
            ir_.outputs.push_back(kill);
        }
    }

    // Maps each intrinsic to opcodes. Arg converts an argument to the operation's type first, so
    // the component lists below have matching lengths.
    Value EvalIntrinsic(const Expr* e) {
        const Type& t = e->opType;
        auto one = [&](Vals v) { return Numeric(e->type, std::move(v)); };
        switch (e->intrinsic) {
        case Intrinsic::Abs: {
            Vals v = Arg(e, 0).c;
            for (Scalar& x : v)
                x = IrBuilder::Abs(x);
            return one(std::move(v));
        }
        // ceil(x) is -floor(-x): for 1.2 the floor of -1.2 is -2, giving 2.
        case Intrinsic::Ceil:
            return one(Negated(b_.Cw(Opcode::FLR, Negated(Arg(e, 0).c))));
        case Intrinsic::Clamp:
            return one(b_.Cw(Opcode::MIN, b_.Cw(Opcode::MAX, Arg(e, 0).c, Arg(e, 1).c), Arg(e, 2).c));
        case Intrinsic::Cos:
            return one(Unary(Opcode::COS, Arg(e, 0).c));
        case Intrinsic::Sin:
            return one(Unary(Opcode::SIN, Arg(e, 0).c));
        case Intrinsic::Cross:
            return one(b_.Cross(Arg(e, 0).c, Arg(e, 1).c));
        case Intrinsic::Dot:
            return one({b_.Dot(Arg(e, 0).c, Arg(e, 1).c)});
        case Intrinsic::Distance: {
            Vals d = b_.Cw(Opcode::ADD, Arg(e, 0).c, Negated(Arg(e, 1).c));
            return one(Length(d));
        }
        case Intrinsic::Length:
            return one(Length(Arg(e, 0).c));
        // EXP and LOG work in base 2. The natural forms scale by a constant: e^x = 2^(x *
        // log2(e)), and ln(x) = log2(x) * ln(2).
        case Intrinsic::Exp:
            return one(Unary(Opcode::EXP, b_.Cw(Opcode::MUL, Arg(e, 0).c,
                                                Splat(Scalar::Const(1.44269504f), t.Components()))));
        case Intrinsic::Exp2:
            return one(Unary(Opcode::EXP, Arg(e, 0).c));
        case Intrinsic::Log:
            return one(b_.Cw(Opcode::MUL, Unary(Opcode::LOG, Arg(e, 0).c),
                             Splat(Scalar::Const(0.693147181f), t.Components())));
        case Intrinsic::Log2:
            return one(Unary(Opcode::LOG, Arg(e, 0).c));
        case Intrinsic::Floor:
            return one(b_.Cw(Opcode::FLR, Arg(e, 0).c));
        case Intrinsic::Frac:
            return one(b_.Cw(Opcode::FRC, Arg(e, 0).c));
        case Intrinsic::Lerp: {
            Value a = Arg(e, 0), c = Arg(e, 1), s = Arg(e, 2);
            // LRP computes s * c + (1 - s) * a, which is why the blend factor goes first and the
            // end value second.
            return one(b_.Cw(Opcode::LRP, s.c, c.c, a.c));
        }
        case Intrinsic::Max:
            return one(b_.Cw(Opcode::MAX, Arg(e, 0).c, Arg(e, 1).c));
        case Intrinsic::Min:
            return one(b_.Cw(Opcode::MIN, Arg(e, 0).c, Arg(e, 1).c));
        case Intrinsic::Mul:
            return EvalMul(e);
        case Intrinsic::Normalize: {
            Vals v = Arg(e, 0).c;
            // One RSQ of the squared length scales all components, so no square root or division
            // is needed.
            Scalar inv = b_.Unary(Opcode::RSQ, b_.Dot(v, v));
            return one(b_.Cw(Opcode::MUL, v, Splat(inv, v.size())));
        }
        case Intrinsic::Pow: {
            Vals a = Arg(e, 0).c, c = Arg(e, 1).c;
            Vals r(a.size());
            for (std::size_t i = 0; i < a.size(); ++i)
                r[i] = b_.Unary(Opcode::POW, a[i], c[i]);
            return one(std::move(r));
        }
        // i - 2 * dot(n, i) * n, folded into one multiply-add. The normal is used as given and is
        // not normalized here.
        case Intrinsic::Reflect: {
            Vals i = Arg(e, 0).c, n = Arg(e, 1).c;
            Scalar d = b_.Mul(b_.Dot(n, i), Scalar::Const(-2.0f));
            return one(b_.Cw(Opcode::MAD, n, Splat(d, n.size()), i));
        }
        case Intrinsic::Rsqrt:
            return one(Unary(Opcode::RSQ, Arg(e, 0).c));
        // The trailing `true` asks for a result clamped to 0..1; smoothstep below uses the same
        // form.
        case Intrinsic::Saturate:
            return one(b_.Cw(Opcode::MOV, Arg(e, 0).c, {}, {}, true));
        // s * s * (3 - 2 * s), with s the clamped position of x between the two edges. Halfway, s
        // = 0.5 and the result is 0.25 * 2 = 0.5.
        case Intrinsic::Smoothstep: {
            Vals lo = Arg(e, 0).c, hi = Arg(e, 1).c, x = Arg(e, 2).c;
            Vals range = b_.Cw(Opcode::ADD, hi, Negated(lo));
            Vals s =
                b_.Cw(Opcode::MOV, Divide(b_.Cw(Opcode::ADD, x, Negated(lo)), range, false), {}, {}, true);
            Vals k = b_.Cw(Opcode::MAD, s, Splat(Scalar::Const(-2.0f), s.size()),
                           Splat(Scalar::Const(3.0f), s.size()));
            return one(b_.Cw(Opcode::MUL, b_.Cw(Opcode::MUL, s, s), k));
        }
        case Intrinsic::Sqrt:
            return one(Sqrt(Arg(e, 0).c));
        case Intrinsic::Step: {
            Value a = Arg(e, 0), x = Arg(e, 1);
            return one(b_.Cw(Opcode::SGE, x.c, a.c));
        }
        case Intrinsic::Tex2D:
        case Intrinsic::Tex2Dlod:
        case Intrinsic::Tex2Dbias:
        case Intrinsic::Tex2Dproj:
            return EvalTexture(e);
        case Intrinsic::Clip:
            Kill(e, e->loc, Arg(e, 0).c);
            // clip has an effect but no result, so its value carries no components.
            return Numeric(e->type, {});
        case Intrinsic::Fmod:
            return one(Modulo(Arg(e, 0).c, Arg(e, 1).c));
        // (0 < x) - (x < 0): -3 gives 0 - 1 = -1, and 0 gives 0 - 0 = 0.
        case Intrinsic::Sign: {
            Vals x = Arg(e, 0).c;
            Vals zero = Splat(Scalar::Const(0.0f), x.size());
            return one(b_.Cw(Opcode::ADD, b_.Cw(Opcode::SLT, zero, x), Negated(b_.Cw(Opcode::SLT, x, zero))));
        }
        case Intrinsic::None:
            break;
        }
        b_.Fail(e->loc, "internal error: unknown intrinsic");
    }

    Vals Length(const Vals& v) {
        // The length of a single number is its absolute value, which needs no instructions for a
        // dot product and a root.
        if (v.size() == 1)
            return {IrBuilder::Abs(v[0])};
        return Sqrt({b_.Dot(v, v)});
    }

    // ---- calls --------------------------------------------------------------------
    Value EvalCall(const Expr* e) {
        if (e->intrinsic != Intrinsic::None)
            return EvalIntrinsic(e);
        const FuncDecl* f = e->func;
        if (!f || !f->body)
            b_.Fail(e->loc, "function " + Quote(e->name) + " is declared but never defined");
        // Places for out and inout arguments are resolved before the call, and the results are
        // stored back after it, so a parameter does not alias the caller's variable during the
        // call.
        std::vector<Value> args(f->params.size());
        std::vector<std::optional<LRef>> refs(f->params.size());
        for (std::size_t i = 0; i < f->params.size(); ++i) {
            const VarDecl* p = f->params[i];
            // A missing argument takes the parameter's default, evaluated here in the caller's
            // frame.
            if (i >= e->args.size()) {
                args[i] = Convert(Eval(p->init), p->type);
            } else if (p->storage & kOut) {
                refs[i] = LValue(e->args[i]);
                // An inout parameter starts from the caller's value, a plain out parameter from
                // zero.
                args[i] = (p->storage & kIn) ? Convert(Read(*refs[i]), p->type) : Zero(p->type, ast_);
            } else {
                args[i] = Convert(Eval(e->args[i]), p->type);
            }
        }
        // Evaluating the arguments moved the source location; messages from the call itself should
        // point at the call.
        b_.SetLoc(e->loc);
        std::vector<Value> outs;
        Value ret = CallWith(f, std::move(args), &outs);
        // Results are written in parameter order, so if one variable is passed to two out
        // parameters the later one wins. Store applies the caller's predicate.
        for (std::size_t i = 0; i < refs.size(); ++i)
            if (refs[i])
                Store(*refs[i], Convert(outs[i], refs[i]->type));
        return ret;
    }

    // ---- statements -----------------------------------------------------------------
    Flow Exec(const Stmt* s) {
        if (!s)
            return Flow::Normal;
        Step(s->loc);
        switch (s->kind) {
        case StmtKind::Block:
            // The remaining statements are skipped once nothing can reach them.
            for (const Stmt* c : s->body)
                if (Exec(c) == Flow::Stop)
                    return Flow::Stop;
            return Flow::Normal;
        case StmtKind::Decl:
            for (const VarDecl* v : s->decls) {
                // Each execution makes a new slot, so a variable in a loop body starts afresh in
                // each unrolled iteration. A declaration without an initializer starts at zero.
                Value init = v->init ? EvalInit(v->init, v->type) : Zero(v->type, ast_);
                frames_.back().vars[v] = NewSlot(std::move(init), Effective());
            }
            return Flow::Normal;
        case StmtKind::Expr:
            Eval(s->expr);
            return Flow::Normal;
        case StmtKind::If:
            return ExecIf(s);
        case StmtKind::For:
        case StmtKind::While:
        case StmtKind::DoWhile:
            return ExecLoop(s);
        case StmtKind::Return:
            return ExecReturn(s);
        case StmtKind::Break:
        case StmtKind::Continue: {
            // Only the innermost loop's flag is set. It becomes the constant 1 when whatever
            // entered the loop leaves here, and that constant lets ExecLoop stop unrolling;
            // otherwise the predicate is added to the flag and later stores are masked by it.
            Loop& l = frames_.back().loops.back();
            Scalar p = Effective();
            Scalar& flag = s->kind == StmtKind::Break ? l.broken : l.continued;
            flag = SameScalar(p, l.entryPred) || IsOne(p) ? Scalar::Const(1.0f) : Or(flag, p);
            return Flow::Stop;
        }
        case StmtKind::Discard:
            // -1 makes TEXKILL fire; under a run-time condition Kill turns it into a choice
            // between 0 and -1. Evaluation goes on after it, as the kill does not end the shader's
            // flow.
            Kill(nullptr, s->loc, {Scalar::Const(-1.0f)});
            return Flow::Normal;
        case StmtKind::Empty:
            return Flow::Normal;
        }
        return Flow::Normal;
    }

    Scalar Condition(const Expr* e) {
        Value v = Eval(e);
        // Uses the first component alone, reduced to 0 or 1 as the predicates require.
        return ToBool(v.c.empty() ? Scalar::Const(0) : v.c[0]);
    }

    Flow ExecIf(const Stmt* s) {
        Scalar c = Condition(s->expr);
        // A known condition evaluates just the taken branch, so code in the other may be something
        // that could not be compiled.
        if (c.IsConst())
            return c.value != 0.0f ? Exec(s->then) : Exec(s->otherwise);
        Scalar saved = basePred_;
        // Both branches are evaluated one after the other, each with its own predicate. The second
        // one can change nothing that the first one's condition guards, because Store masks by the
        // predicate in force.
        basePred_ = And(saved, c);
        Flow a = Exec(s->then);
        basePred_ = And(saved, Not(c));
        Flow b = s->otherwise ? Exec(s->otherwise) : Flow::Normal;
        basePred_ = saved;
        // Only when both branches stop is the code after the `if` out of reach. If one returns,
        // Effective() masks that code through the frame's `returned` flag.
        return a == Flow::Stop && b == Flow::Stop ? Flow::Stop : Flow::Normal;
    }

    // Loop conditions and steps run unpredicated: they must be compile-time
    // constants, and a break or return under a run-time condition must not make
    // them depend on run-time values.
    bool LoopCondition(const Stmt* s) {
        // A `for` without a condition goes on until a break or return.
        if (!s->expr)
            return true;
        bool saved = ignoreFlow_;
        ignoreFlow_ = true;
        Scalar c = Condition(s->expr);
        ignoreFlow_ = saved;
        if (!c.IsConst()) {
            b_.Fail(StartOf(s->expr),
                    "the loop has no bound known at compile time: its condition depends on values "
                    "known only when the shader runs (loops are unrolled)");
        }
        return c.value != 0.0f;
    }

    Flow ExecLoop(const Stmt* s) {
        Frame& frame = frames_.back();
        // The initializer runs with ignoreFlow_ set so that a loop counter gets a plain constant,
        // which the condition must be able to fold.
        if (s->kind == StmtKind::For && s->init) {
            bool saved = ignoreFlow_;
            ignoreFlow_ = true;
            Exec(s->init);
            ignoreFlow_ = saved;
        }
        Loop loop;
        loop.broken = Scalar::Const(0.0f);
        loop.continued = Scalar::Const(0.0f);
        // Taken before the loop is pushed, so it does not include the new loop's own flags.
        loop.entryPred = Effective();
        frame.loops.push_back(loop);
        for (int iteration = 0;; ++iteration) {
            if (s->kind != StmtKind::DoWhile && !LoopCondition(s))
                break;
            // Tested after the condition, so a loop of exactly kMaxLoopIterations iterations is
            // accepted. `while (true)` left only by a run-time break runs into a limit, because
            // its flag does not become the constant 1.
            if (iteration >= kMaxLoopIterations) {
                b_.Fail(s->loc, "the loop runs more than " + std::to_string(kMaxLoopIterations) +
                                    " times (loops are unrolled)");
            }
            frames_.back().loops.back().continued = Scalar::Const(0.0f);
            Exec(s->then);
            Loop& l = frames_.back().loops.back();
            // A continue lasts for one iteration; `broken` is kept and masks the iterations that
            // follow.
            l.continued = Scalar::Const(0.0f);
            // Unrolling ends early when the exit is certain. After a run-time break the remaining
            // iterations are still evaluated, with their stores masked.
            if (IsOne(l.broken) || IsOne(frames_.back().returned))
                break;
            if (s->step) {
                // The step must not be masked: a counter merged with its old value under a
                // run-time predicate would no longer be a constant.
                bool saved = ignoreFlow_;
                ignoreFlow_ = true;
                Eval(s->step);
                ignoreFlow_ = saved;
            }
            if (s->kind == StmtKind::DoWhile && !LoopCondition(s))
                break;
        }
        frames_.back().loops.pop_back();
        // A break ends only this loop, so just a certain return stops the caller's block as well.
        return IsOne(frames_.back().returned) ? Flow::Stop : Flow::Normal;
    }

    Flow ExecReturn(const Stmt* s) {
        const FuncDecl* func = frames_.back().func;
        int retSlot = frames_.back().retSlot;
        if (!func)
            b_.Fail(s->loc, "'return' outside of a function");
        // Taken before the expression is evaluated, and used afterwards to update `returned`.
        Scalar p = Effective();
        if (s->expr) {
            Value v = Eval(s->expr);
            v = Convert(v, func->returnType);
            LRef r;
            r.slot = retSlot;
            r.type = func->returnType;
            for (std::size_t i = 0; i < slots_[r.slot].v.c.size(); ++i)
                r.comps.push_back(static_cast<int>(i));
            // The first of `if (c) return 1; return 2;` stores 1 under predicate c. The second
            // runs under 1 - c, so where c holds the earlier 1 is kept, and elsewhere 2 is
            // written.
            Store(r, v);
        }
        Frame& g = frames_.back();
        // When the predicate is the one the function was entered with, the return is certain and
        // the flag becomes the constant 1. ExecLoop tests for that constant.
        g.returned = SameScalar(p, g.entryPred) || IsOne(p) ? Scalar::Const(1.0f) : Or(g.returned, p);
        return Flow::Stop;
    }

    LowerContext& ctx_;
    const Ast& ast_;
    IrBuilder& b_;
    IrProgram& ir_;
    const Profile* profile_;
    // Grows with each variable, argument and return value; frames and LRefs refer to it by index.
    std::vector<Slot> slots_;
    std::vector<Frame> frames_;
    // Static globals belong to the evaluator, not to a frame, so each compiled shader starts with
    // fresh copies.
    std::unordered_map<const VarDecl*, int> statics_;
    std::unordered_map<const VarDecl*, bool> initializing_;
    // Product of the run-time `if` conditions around the current statement and, inside a call, of
    // the predicate at the call. It is saved and restored around each branch and call.
    Scalar basePred_ = Scalar::Const(1.0f);
    // Set while loop conditions, initializers and steps run: Effective() then leaves out the
    // return, break and continue flags, and Store writes directly.
    bool ignoreFlow_ = false;
    std::size_t steps_ = 0;
    int callDepth_ = 0;
};

// Returns a copy of the value; for variables it is the value as of now. Locals are looked up
// first, then static globals, and what is left among the globals is a parameter of the effect.
Value Evaluator::Eval(const Expr* e) {
    Step(e->loc);
    switch (e->kind) {
    case ExprKind::Literal:
        if (e->literalType.base == Base::String)
            b_.Fail(e->loc, "strings cannot be used in shader code");
        return Numeric(e->literalType, {Scalar::Const(static_cast<float>(e->number))});
    case ExprKind::Name: {
        const VarDecl* v = e->var;
        if (!v)
            b_.Fail(e->loc, "internal error: unresolved name");
        auto& vars = frames_.back().vars;
        if (auto it = vars.find(v); it != vars.end())
            return slots_[it->second].v;
        if (v->isGlobal && (v->storage & kStatic))
            return slots_[StaticSlot(v)].v;
        if (v->isGlobal)
            return Uniform(v, e->loc);
        b_.Fail(e->loc, "internal error: " + Quote(v->name) + " has no storage");
    }
    case ExprKind::Unary:
        return EvalUnary(e);
    case ExprKind::Binary:
        return EvalBinary(e);
    case ExprKind::Assign:
        return EvalAssign(e);
    case ExprKind::Ternary:
        return EvalTernary(e);
    case ExprKind::Call:
        return EvalCall(e);
    case ExprKind::Construct:
        return EvalConstruct(e);
    case ExprKind::Cast:
        return Convert(Eval(e->args[0]), e->targetType);
    case ExprKind::Member:
    case ExprKind::Index:
        return EvalPick(e);
    case ExprKind::InitList:
        return EvalInit(e, e->type);
    case ExprKind::Comma:
        Eval(e->args[0]);
        return Eval(e->args[1]);
    }
    b_.Fail(e->loc, "internal error: unknown expression");
}

Value Evaluator::EvalInit(const Expr* init, const Type& target) {
    // Without braces this is a plain conversion; a braced list ignores its nesting and fills the
    // target by position.
    if (init->kind != ExprKind::InitList)
        return Convert(Eval(init), target);
    // Flatten the leaves, then convert each component to the base it lands in.
    std::vector<std::pair<Scalar, Base>> leaves;
    std::vector<const Expr*> stack{init};
    std::vector<const Expr*> order;
    // Depth-first, left to right, without recursion.
    while (!stack.empty()) {
        const Expr* e = stack.back();
        stack.pop_back();
        if (e->kind == ExprKind::InitList) {
            // Pushed in reverse so that the first item is popped first. {1, {2, 3}} comes out as
            // 1, 2, 3.
            for (auto it = e->args.rbegin(); it != e->args.rend(); ++it)
                stack.push_back(*it);
        } else {
            order.push_back(e);
        }
    }
    // Evaluated in source order, and a leaf may add several components: a float3 in the list fills
    // three places.
    for (const Expr* e : order) {
        Value v = Eval(e);
        for (const Scalar& s : v.c)
            leaves.emplace_back(s, v.type.base);
    }
    std::vector<Base> bases;
    BaseList(target, ast_, bases);
    Value out = Zero(target, ast_);
    // Stops at the shorter list: targets without a leaf keep the zero from Zero(), and leaves left
    // over are dropped.
    for (std::size_t i = 0; i < out.c.size() && i < leaves.size() && i < bases.size(); ++i) {
        Scalar s = leaves[i].first;
        // Only these changes alter the number: anything to bool becomes 0 or 1, and float to int
        // drops the fraction. Bool and int values are already held as floats.
        if (bases[i] == Base::Bool && leaves[i].second != Base::Bool)
            s = ToBool(s);
        if (bases[i] == Base::Int && leaves[i].second == Base::Float)
            s = Trunc(s);
        out.c[i] = s;
    }
    return out;
}

Value Evaluator::Convert(const Value& v, const Type& to) {
    // Objects and structs have no numeric conversion; the value is passed on unchanged with the
    // new type, or with its own type after an earlier error.
    if (to.IsError() || !to.IsNumeric() || !v.type.IsNumeric()) {
        Value r = v;
        if (!to.IsError())
            r.type = to;
        return r;
    }
    int n = to.Components();
    Vals out(n);
    const Type& from = v.type;
    // One component is spread over the whole target, a matrix included.
    if (v.c.size() == 1) {
        out.assign(n, v.c[0]);
    } else if (to.shape == Shape::Matrix && from.shape == Shape::Matrix) {
        // Keeps the upper left part. The two types have different row lengths, so from float4x4 to
        // float3x3, out[3] (row 1, column 0) comes from v.c[4].
        for (int r = 0; r < to.rows; ++r)
            for (int c = 0; c < to.cols; ++c)
                out[r * to.cols + c] = v.c[r * from.cols + c];
    } else {
        // Otherwise the first n components are kept, as in float4 to float3. Growing a value is an
        // internal error, since there is nothing to fill it with.
        if (static_cast<int>(v.c.size()) < n)
            b_.Fail("internal error: conversion widens a value");
        for (int i = 0; i < n; ++i)
            out[i] = v.c[i];
    }
    // Done after the resize, so no instructions are made for components that were dropped.
    if (to.base == Base::Bool && from.base != Base::Bool)
        out = Map(out, &Evaluator::ToBool);
    if (to.base == Base::Int && from.base == Base::Float)
        out = Map(out, &Evaluator::Trunc);
    return Numeric(to, std::move(out));
}

// Inlines one call. `args` must hold one converted value per parameter. `outs` receives the final
// value of each parameter, in order, and the caller decides which of them to copy back.
Value Evaluator::CallWith(const FuncDecl* f, std::vector<Value> args, std::vector<Value>* outs) {
    if (callDepth_ >= kMaxCallDepth) {
        b_.Fail("calls are nested too deeply (more than " + std::to_string(kMaxCallDepth) + " levels)");
    }
    ++callDepth_;
    // The caller's returns and loop flags are folded into one predicate here. The new frame starts
    // with none of its own, so this predicate has to carry them into the callee.
    Scalar entry = Effective();
    Scalar savedBase = basePred_;
    frames_.emplace_back();
    Frame& fr = frames_.back();
    fr.func = f;
    fr.returned = Scalar::Const(0.0f);
    fr.entryPred = entry;
    basePred_ = entry;
    // Parameters and the return slot are declared under the entry predicate, so the callee's
    // unconditional stores to them stay plain writes.
    for (std::size_t i = 0; i < f->params.size(); ++i)
        fr.vars[f->params[i]] = NewSlot(std::move(args[i]), entry);
    fr.retSlot = NewSlot(Zero(f->returnType, ast_), entry);
    Exec(f->body);
    // Fetched again: nested calls may have grown frames_ and moved its elements, which would leave
    // `fr` dangling.
    Frame& done = frames_.back();
    Value ret = slots_[done.retSlot].v;
    outs->clear();
    for (const VarDecl* p : f->params)
        outs->push_back(slots_[done.vars[p]].v);
    frames_.pop_back();
    basePred_ = savedBase;
    --callDepth_;
    return ret;
}

// ===========================================================================
// Entry points: inputs, outputs and semantics
// ===========================================================================
struct SemanticInfo {
    // `depth` is kept apart from the usage as a shortcut for the checks in EntryPoint.
    Usage usage = Usage::TexCoord;
    int index = 0;
    bool depth = false;
};

// Splits a semantic, in any letter case, into name and index: "texcoord12" gives TEXCOORD and 12,
// "COLOR" gives index 0. It returns false for an unknown name or more than two digits; the digit
// limit also keeps std::stoi in range.
bool ParseSemantic(std::string_view text, SemanticInfo* out, std::string* upper) {
    std::string s;
    for (char c : text)
        s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    *upper = s;
    std::size_t end = s.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(s[end - 1])))
        --end;
    std::string name = s.substr(0, end);
    out->index = end < s.size() && s.size() - end <= 2 ? std::stoi(s.substr(end)) : 0;
    if (s.size() - end > 2)
        return false;
    struct N {
        std::string_view name;
        Usage usage;
    };
    static constexpr N kNames[] = {
        {"POSITION", Usage::Position},
        {"SV_POSITION", Usage::Position},
        {"NORMAL", Usage::Normal},
        {"TEXCOORD", Usage::TexCoord},
        {"COLOR", Usage::Color},
        {"SV_TARGET", Usage::Color},
        {"TANGENT", Usage::Tangent},
        {"BINORMAL", Usage::Binormal},
        {"BLENDWEIGHT", Usage::BlendWeight},
        {"BLENDINDICES", Usage::BlendIndices},
        {"PSIZE", Usage::PointSize},
        {"FOG", Usage::Fog},
        {"DEPTH", Usage::Depth},
        {"SV_DEPTH", Usage::Depth},
        {"POSITIONT", Usage::PositionT},
    };
    for (const N& n : kNames) {
        if (n.name == name) {
            out->usage = n.usage;
            out->depth = n.usage == Usage::Depth;
            return true;
        }
    }
    return false;
}

// Ties one shader function to its stage: parameters become shader inputs, the body is evaluated
// through the Evaluator, and the return value and out parameters become outputs.
class EntryPoint {
  public:
    EntryPoint(LowerContext& ctx, Evaluator& ev, IrProgram& ir, const Profile& prof, const FuncDecl& f)
        : ctx_(ctx), ev_(ev), ir_(ir), prof_(prof), f_(f), b_(ev.Builder()) {}

    // Uniform parameters take the compile arguments in order, so there must be one for each. The
    // others are read from input registers, or start at zero when they are out only.
    void Run(const std::vector<Expr*>& compileArgs) {
        std::vector<Value> args;
        std::size_t u = 0;
        for (const VarDecl* p : f_.params) {
            if (p->storage & kUniform) {
                args.push_back(ev_.Convert(ev_.Eval(compileArgs[u++]), p->type));
            } else if ((p->storage & kOut) && !(p->storage & kIn)) {
                args.push_back(Zero(p->type, ctx_.ast));
            } else {
                args.push_back(Input(p->type, p->semantic, p->loc));
            }
        }
        b_.SetLoc(f_.loc);
        std::vector<Value> outs;
        Value ret = ev_.CallWith(&f_, std::move(args), &outs);
        if (f_.returnType.base != Base::Void)
            Output(ret, f_.returnType, f_.semantic, f_.loc);
        for (std::size_t i = 0; i < f_.params.size(); ++i) {
            const VarDecl* p = f_.params[i];
            // An inout parameter is read as an input above and written as an output here, under
            // the same semantic.
            if ((p->storage & kOut) && !(p->storage & kUniform))
                Output(outs[i], p->type, p->semantic, p->loc);
        }
        // hasPosition_ is set by Output, so this has to follow the return value and the out
        // parameters alike.
        if (prof_.stage == Stage::Vertex && !hasPosition_) {
            b_.Fail(f_.loc, "vertex shader " + Quote(f_.name) + " does not write a POSITION output");
        }
    }

  private:
    SemanticInfo Semantic(const Semantic& sem, SourceLoc loc) {
        SemanticInfo info;
        std::string upper;
        if (!ParseSemantic(sem.text, &info, &upper)) {
            // Points at the semantic when there is one, otherwise at the declaration that lacks
            // it.
            b_.Fail(sem.Present() ? sem.loc : loc, "unknown semantic " + Quote(sem.text));
        }
        return info;
    }

    // Builds the value of an input by naming its registers. `struct` is spelled out because the
    // member function Semantic hides the type's name in this class.
    Value Input(const Type& t, const struct Semantic& sem, SourceLoc loc) {
        // Structs are taken apart member by member. A member without a semantic of its own falls
        // back on the one given to the struct.
        if (t.base == Base::Struct && !t.IsArray()) {
            Value v;
            v.type = t;
            for (const VarDecl* m : ctx_.ast.structs[t.structId]->members) {
                Value mv = Input(m->type, m->semantic.Present() ? m->semantic : sem, m->loc);
                v.c.insert(v.c.end(), mv.c.begin(), mv.c.end());
                v.objects.insert(v.objects.end(), mv.objects.begin(), mv.objects.end());
            }
            return v;
        }
        if (!t.IsNumeric() || t.shape == Shape::Matrix) {
            b_.Fail(loc, "shader inputs must be scalars or vectors, not " + Quote(TypeName(t, ctx_.ast)));
        }
        SemanticInfo info = Semantic(sem, loc);
        bool forbidden = false;
        if (prof_.stage == Stage::Pixel) {
            // A pixel shader may declare POSITION: it is marked here instead of refused, so a
            // struct shared with the vertex shader gets past this point.
            if (info.usage == Usage::Position)
                forbidden = true;
            else if (info.usage != Usage::TexCoord && info.usage != Usage::Color) {
                b_.Fail(sem.loc, "semantic " + Quote(sem.text) +
                                     " is not a pixel shader input (use TEXCOORDn or COLORn)");
            }
        } else if (info.depth) {
            b_.Fail(sem.loc, "semantic " + Quote(sem.text) + " is not a vertex shader input");
        }
        int reg = -1;
        // Two inputs with the same semantic share a register, and their masks are joined: a float2
        // and a float4 on TEXCOORD0 give mask 0x3 | 0xF = 0xF.
        for (const IrInput& in : ir_.inputs)
            if (in.usage == info.usage && in.usageIndex == info.index)
                reg = in.reg;
        // One bit per component, from x up: float3 gives (1 << 3) - 1 = 7.
        std::uint8_t mask = static_cast<std::uint8_t>((1 << t.cols) - 1);
        if (reg < 0) {
            // The register number equals the position in ir_.inputs, which the mask update below
            // relies on when it indexes by reg.
            reg = static_cast<int>(ir_.inputs.size());
            if (reg >= d3d9::shader::kMaxInputs)
                b_.Fail(sem.loc, "too many shader inputs");
            IrInput in;
            in.reg = reg;
            in.usage = info.usage;
            in.usageIndex = info.index;
            in.mask = mask;
            in.forbidden = forbidden;
            in.loc = sem.loc;
            ir_.inputs.push_back(in);
        } else {
            ir_.inputs[reg].mask |= mask;
        }
        Value v;
        v.type = t;
        for (int k = 0; k < t.cols; ++k)
            v.c.push_back(b_.InputComp(reg, k));
        v.objects.assign(v.c.size(), nullptr);
        return v;
    }

    // The counterpart of Input: splits structs by walking their flattened components and records
    // one IrOutput per scalar or vector.
    void Output(const Value& v, const Type& t, const struct Semantic& sem, SourceLoc loc) {
        if (t.base == Base::Struct && !t.IsArray()) {
            std::size_t off = 0;
            for (const VarDecl* m : ctx_.ast.structs[t.structId]->members) {
                int n = FlatComponents(m->type, ctx_.ast);
                Value mv;
                mv.type = m->type;
                mv.c.assign(v.c.begin() + off, v.c.begin() + off + n);
                mv.objects.assign(mv.c.size(), nullptr);
                Output(mv, m->type, m->semantic.Present() ? m->semantic : sem, m->loc);
                off += n;
            }
            return;
        }
        if (!t.IsNumeric() || t.shape == Shape::Matrix) {
            b_.Fail(loc, "shader outputs must be scalars or vectors, not " + Quote(TypeName(t, ctx_.ast)));
        }
        SemanticInfo info = Semantic(sem, loc);
        Value fv = ev_.Convert(v, t.WithBase(Base::Float));
        IrOutput out;
        out.usage = info.usage;
        out.usageIndex = info.index;
        out.mask = static_cast<std::uint8_t>((1 << t.cols) - 1);
        for (int k = 0; k < t.cols; ++k)
            out.value[k] = fv.c[k];
        if (prof_.stage == Stage::Pixel) {
            if (info.usage == Usage::Color) {
                if (info.index >= d3d9::shader::kMaxColorOutputs)
                    b_.Fail(sem.loc, "COLOR output index is too large");
                // COLORn selects colour output n directly; in a vertex shader the register is
                // instead the next free one.
                out.file = RegFile::ColorOut;
                out.index = info.index;
            } else if (info.depth) {
                if (t.cols != 1)
                    b_.Fail(sem.loc, "the DEPTH output must be a float");
                out.file = RegFile::DepthOut;
                out.index = 0;
            } else {
                b_.Fail(sem.loc, "semantic " + Quote(sem.text) +
                                     " is not a pixel shader output (use COLORn or DEPTH)");
            }
        } else {
            if (info.depth || info.usage == Usage::Normal || info.usage == Usage::BlendWeight ||
                info.usage == Usage::BlendIndices) {
                b_.Fail(sem.loc, "semantic " + Quote(sem.text) + " is not a vertex shader output");
            }
            out.file = RegFile::Output;
            // The list size can serve as the register number because kills, the other kind of
            // entry, are refused in vertex shaders.
            out.index = static_cast<int>(ir_.outputs.size());
            if (info.usage == Usage::Position)
                hasPosition_ = true;
        }
        // Kill entries are passed over: they have no semantic to compare and take no output
        // register.
        int written = 0;
        for (const IrOutput& o : ir_.outputs) {
            if (o.kill)
                continue;
            ++written;
            if (o.usage == out.usage && o.usageIndex == out.usageIndex)
                b_.Fail(sem.loc, "semantic " + Quote(sem.text) + " is written twice");
        }
        if (written >= d3d9::shader::kMaxOutputs) {
            b_.Fail(sem.loc, "too many shader outputs");
        }
        ir_.outputs.push_back(out);
    }

    LowerContext& ctx_;
    Evaluator& ev_;
    IrProgram& ir_;
    const Profile& prof_;
    const FuncDecl& f_;
    IrBuilder& b_;
    bool hasPosition_ = false;
};

// ===========================================================================
// Lower(): parameters, shaders, techniques
// ===========================================================================
class Lowering {
  public:
    // The AST and the options are kept by reference, so both must outlive the object.
    Lowering(const Ast& ast, Diagnostics& diags, CompiledEffect& out, const CompileOptions& options)
        : ctx_{ast, diags, out, {}}, options_(options) {}

    // Parameters come first: the binding check and the shader evaluation both look them up in
    // paramOf and read their registers.
    void Run() {
        BuildParameters();
        CheckRegisterBindings();
        for (const Technique& t : ctx_.ast.techniques) {
            // Once too many errors have been reported, the techniques not yet reached are left out
            // of the result.
            if (ctx_.diags.TooMany())
                return;
            TechniqueInfo ti;
            ti.name = std::string(t.name);
            ti.annotations = Annotations(t.annotations);
            for (const Pass& p : t.passes)
                ti.passes.push_back(BuildPass(p));
            ctx_.out.techniques.push_back(std::move(ti));
        }
    }

  private:
    ParamInfo Describe(std::string_view name, const Semantic& sem, const Type& t, int baseReg) {
        ParamInfo p;
        p.name = std::string(name);
        p.semantic = std::string(sem.text);
        p.elements = t.arraySize;
        p.rows = t.rows;
        p.cols = t.cols;
        switch (t.base) {
        case Base::Bool:
            p.type = ParamType::Bool;
            break;
        case Base::Int:
            p.type = ParamType::Int;
            break;
        case Base::Float:
            p.type = ParamType::Float;
            break;
        case Base::String:
            p.type = ParamType::String;
            break;
        case Base::Texture:
            p.type = ParamType::Texture;
            break;
        case Base::Sampler:
            p.type = ParamType::Sampler;
            break;
        // Structs end up here too: their type is Void, and the class set below tells them apart.
        default:
            p.type = ParamType::Void;
            break;
        }
        if (t.base == Base::Struct)
            p.cls = ParamClass::Struct;
        else if (t.IsObject())
            p.cls = ParamClass::Object;
        else if (t.shape == Shape::Matrix)
            p.cls = t.rowMajor ? ParamClass::MatrixRows : ParamClass::MatrixColumns;
        else if (t.shape == Shape::Vector)
            p.cls = ParamClass::Vector;
        else
            p.cls = ParamClass::Scalar;
        // The image position and the slot list are fixed here, so the register must have been
        // chosen before. A struct member's description covers a part of its parent's registers.
        p.firstRegister = baseReg;
        p.registerCount = RegisterCount(t, ctx_.ast);
        LayoutSlots(t, ctx_.ast, baseReg, p.slots);
        return p;
    }

    // Adds a parameter at image register `baseReg`, and unless `deferMembers`,
    // the members of a struct.
    int AddParam(std::string_view name, const Semantic& sem, const Type& t, int baseReg,
                 bool deferMembers = false) {
        // Returns the index of the new parameter, not a reference, since adding further ones may
        // move the list.
        int index = static_cast<int>(ctx_.out.params.size());
        ctx_.out.params.push_back(Describe(name, sem, t, baseReg));
        if (!deferMembers)
            AddMembers(index, t, baseReg);
        return index;
    }

    void AddMembers(int index, const Type& t, int baseReg) {
        // An array of structs gets no member parameters; its components are still laid out as part
        // of the array itself.
        if (t.base != Base::Struct || t.IsArray())
            return;
        int reg = baseReg;
        for (const VarDecl* m : ctx_.ast.structs[t.structId]->members) {
            // Nested structs are handled by AddParam calling back into this function. The parent
            // is looked up by index after the call, because the list may have moved meanwhile.
            int child = AddParam(m->name, m->semantic, m->type, reg);
            ctx_.out.params[index].members.push_back(child);
            reg += RegisterCount(m->type, ctx_.ast);
        }
    }

    // Hands out registers one after another without gaps. Objects need none: they get the current
    // position, and nothing is added to the image. New registers start at zero.
    int Allocate(const Type& t) {
        int reg = nextRegister_;
        nextRegister_ += RegisterCount(t, ctx_.ast);
        ctx_.out.defaults.resize(nextRegister_, Vec4{0, 0, 0, 0});
        return reg;
    }

    // Evaluates a constant initializer into the image; false after an error.
    bool WriteConstant(const Expr* init, const Type& t, const ParamInfo& p) {
        // Constant mode still needs a program to build into; this one is thrown away and only the
        // folded constants are kept.
        IrProgram scratch;
        IrBuilder b(scratch, ctx_.diags);
        Evaluator ev(ctx_, b, scratch, nullptr);
        try {
            Value v = ev.EvalInit(init, t);
            // The slot list does the layout: the initializer's values arrive row by row and land
            // by column for a column_major matrix. Slot 12 writes register 3, component 0.
            for (std::size_t i = 0; i < v.c.size() && i < p.slots.size(); ++i) {
                if (!v.c[i].IsConst())
                    b.Fail(init->loc, "the initializer must be a constant");
                if (t.IsObject())
                    continue;
                ctx_.out.defaults[p.slots[i] / 4][p.slots[i] % 4] = v.c[i].value;
            }
        } catch (const LowerError&) {
            return false;
        }
        return true;
    }

    // Annotations are ordinary parameters with registers of their own, but they are not put into
    // paramOf, so shader code cannot name them.
    std::vector<int> Annotations(const std::vector<VarDecl*>& list) {
        std::vector<int> out;
        for (const VarDecl* a : list) {
            int reg = Allocate(a->type);
            int index = AddParam(a->name, a->semantic, a->type, reg);
            ParamInfo& p = ctx_.out.params[index];
            // Strings have no place in the image, so their text is stored in the parameter itself.
            if (a->init && a->type.base == Base::String) {
                if (a->init->kind == ExprKind::Literal && a->init->literalType.base == Base::String) {
                    p.stringValue = std::string(a->init->name);
                } else {
                    ctx_.diags.Error(a->init->loc, "a string annotation needs a string literal");
                }
            } else if (a->init && !a->type.IsObject()) {
                WriteConstant(a->init, a->type, ctx_.out.params[index]);
            }
            out.push_back(index);
        }
        return out;
    }

    void BuildParameters() {
        std::vector<const VarDecl*> uniforms;
        for (const VarDecl* v : ctx_.ast.globals)
            if (v->IsUniformGlobal() && !v->type.IsError())
                uniforms.push_back(v);
        // Top-level parameters first so that their indices are 0..n-1.
        for (const VarDecl* v : uniforms) {
            // Members are deferred; adding them at once would put them between the top-level
            // parameters.
            int index = AddParam(v->name, v->semantic, v->type, Allocate(v->type), true);
            ctx_.paramOf[v] = index;
            ctx_.out.params[index].topLevel = true;
        }
        ctx_.out.topLevelCount = static_cast<int>(uniforms.size());
        // The second pass runs with paramOf complete, so a sampler may refer to a texture wherever
        // that is declared.
        for (const VarDecl* v : uniforms) {
            int index = ctx_.paramOf[v];
            AddMembers(index, v->type, ctx_.out.params[index].firstRegister);
            // Collected in a local first: Annotations() adds parameters and may move the list that
            // `annotations` lives in.
            std::vector<int> ann = Annotations(v->annotations);
            ctx_.out.params[index].annotations = std::move(ann);
            if (v->init && v->type.base != Base::String)
                WriteConstant(v->init, v->type, ctx_.out.params[index]);
            if (v->init && v->type.base == Base::String && v->init->kind == ExprKind::Literal) {
                ctx_.out.params[index].stringValue = std::string(v->init->name);
            }
            for (const StateAssign& a : v->samplerStates) {
                if (a.state < 0)
                    continue;
                const StateInfo& info = StateAt(a.state);
                ParamInfo& p = ctx_.out.params[index];
                // The texture a sampler reads is kept as a parameter index and so follows later
                // changes of that parameter; the other states are fixed values.
                if (info.kind == StateKind::Texture) {
                    if (a.ref)
                        p.samplerTexture = ctx_.paramOf[a.ref];
                } else {
                    p.samplerStates.emplace_back(info.id, a.resolved);
                }
            }
        }
    }

    // Turns a pass's assignments into plain records. Shaders go into their own fields, and the
    // rest keep the order in which they were written.
    PassInfo BuildPass(const Pass& pass) {
        PassInfo info;
        info.name = std::string(pass.name);
        info.annotations = Annotations(pass.annotations);
        for (const StateAssign& a : pass.states) {
            if (a.state < 0)
                continue;
            const StateInfo& s = StateAt(a.state);
            PassState ps;
            ps.kind = s.kind;
            ps.id = s.id;
            // An assignment without an index applies to stage 0.
            ps.stage = a.index < 0 ? 0 : a.index;
            ps.value = a.resolved;
            switch (s.kind) {
            case StateKind::VertexShader:
                info.vertexShader = PassShader(a, &info.vertexChoice);
                continue;
            case StateKind::PixelShader:
                info.pixelShader = PassShader(a, &info.pixelChoice);
                continue;
            case StateKind::Texture:
            case StateKind::SamplerBind:
                // Without a parameter to refer to there is nothing to bind, so the assignment is
                // left out of the list.
                if (!a.ref)
                    continue;
                ps.param = ctx_.paramOf[a.ref];
                break;
            default:
                break;
            }
            info.states.push_back(ps);
        }
        return info;
    }

    // The shader a pass's VertexShader/PixelShader assignment names: compiled
    // there, an element of a compiled-shader array, or (an array indexed by a
    // parameter) every element, chosen when the pass begins.
    int PassShader(const StateAssign& a, ShaderChoice* choice) {
        // -1 stands for no shader, both for an explicit null and for one that failed to compile.
        if (a.isNull)
            return -1;
        if (!a.shaderVar)
            return Shader(a);
        std::vector<int> compiled;
        // All elements are compiled, even when the pass names just one by a fixed index. The
        // address works as a key because the AST is constant during lowering.
        for (const StateAssign& e : a.shaderVar->elements) {
            auto it = elementShaders_.find(&e); // each element compiles once, however many passes name it
            if (it == elementShaders_.end())
                it = elementShaders_.emplace(&e, e.isNull ? -1 : Shader(e)).first;
            compiled.push_back(it->second);
        }
        if (compiled.empty())
            return -1;
        // The index is known only when the pass begins, so the full list is recorded along with
        // the parameter. Element 0 is returned as the shader to report meanwhile.
        if (a.selector) {
            choice->selector = ctx_.paramOf[a.selector];
            choice->shaders = compiled;
            return compiled[0];
        }
        // An index past the end selects the last element: 5 in an array of three gives element 2.
        return compiled[std::min<std::size_t>(static_cast<std::size_t>(a.shaderElement),
                                              compiled.size() - 1)];
    }

    // Two parameters bound to overlapping constant registers, or two samplers
    // to one sampler register, of the same stage.
    void CheckRegisterBindings() {
        struct Bound {
            const VarDecl* v;
            int first;
            int count;
        };
        std::vector<Bound> seen;
        for (const VarDecl* v : ctx_.ast.globals) {
            const Semantic& s = v->semantic;
            auto it = ctx_.paramOf.find(v);
            // regFile 0 means no register() was written. Globals that are not parameters have
            // nothing to check.
            if (s.regFile == 0 || it == ctx_.paramOf.end())
                continue;
            const ParamInfo& p = ctx_.out.params[it->second];
            bool sampler = v->type.base == Base::Sampler;
            // Samplers belong in s registers and the others may not use them. Errors here do not
            // throw, so the remaining globals are still checked.
            if ((s.regFile == 's') != sampler) {
                ctx_.diags.Error(s.regLoc,
                                 sampler ? "sampler " + Quote(v->name) + " needs an s register, not " +
                                               s.regFile + std::to_string(s.regIndex)
                                         : Quote(v->name) + " is not a sampler; s registers bind samplers");
                continue;
            }
            // At least one register is counted, so a type without any still takes part in the
            // range and overlap tests.
            int count = sampler ? 1 : std::max(1, p.registerCount);
            int limit = sampler ? d3d9::shader::kMaxSamplers : d3d9::shader::kMaxConsts;
            if (s.regIndex + count > limit) {
                ctx_.diags.Error(s.regLoc, std::string("register ") + s.regFile + std::to_string(s.regIndex) +
                                               " of " + Quote(v->name) + " is out of range (" + s.regFile +
                                               "0 to " + s.regFile + std::to_string(limit - 1) + ")");
                continue;
            }
            for (const Bound& b : seen) {
                const Semantic& o = b.v->semantic;
                bool sameStage = o.regStage == s.regStage || o.regStage == Semantic::Stage::Any ||
                                 s.regStage == Semantic::Stage::Any;
                // Two half-open ranges overlap when each starts before the other ends. A matrix at
                // c4 with four registers covers c4 to c7: a vector at c7 clashes (7 < 8 and 4 <
                // 8), one at c8 does not.
                if (o.regFile == s.regFile && sameStage && s.regIndex < b.first + b.count &&
                    b.first < s.regIndex + count) {
                    ctx_.diags.Error(s.regLoc, std::string("register ") + s.regFile +
                                                   std::to_string(s.regIndex) + " of " + Quote(v->name) +
                                                   " is already bound to " + Quote(b.v->name));
                    // One clash is enough to report for a parameter.
                    break;
                }
            }
            seen.push_back({v, s.regIndex, count});
        }
    }

    // Compiles (once per entry point, profile and argument list) the shader of a
    // `compile` assignment; -1 after an error.
    int Shader(const StateAssign& a) {
        if (!a.entryFunc || !a.isCompile)
            return -1;
        const Profile* prof = FindProfile(a.profile);
        if (!prof)
            return -1;
        std::string key = std::string(a.profile) + " " + std::string(a.entry);
        for (const Expr* arg : a.compileArgs)
            key += " " + std::to_string(reinterpret_cast<std::uintptr_t>(arg));
        if (a.compileArgs.empty()) {
            if (auto it = cache_.find(key); it != cache_.end())
                return it->second;
        }
        // Each shader gets its own program, builder and evaluator, so statics, slots and register
        // assignments are not shared between shaders.
        IrProgram ir;
        ir.stage = prof->stage;
        ir.major = prof->major;
        ir.minor = prof->minor;
        ir.maxConstants = prof->maxConstants;
        IrBuilder b(ir, ctx_.diags);
        Evaluator ev(ctx_, b, ir, prof);
        try {
            EntryPoint(ctx_, ev, ir, *prof, *a.entryFunc).Run(a.compileArgs);
        } catch (const LowerError&) {
            // Failures are remembered too: a second pass naming the same `compile` without
            // arguments gets -1 and the errors are not reported twice.
            cache_[key] = -1;
            return -1;
        }
        // Runs between evaluation and emission, on the intermediate form.
        if (options_.optimize)
            Optimize(ir);
        CompiledShader shader;
        shader.stage = prof->stage;
        shader.entry = std::string(a.entry);
        shader.profile = std::string(a.profile);
        if (!Emit(ir, ctx_.diags, a.entryLoc, shader)) {
            cache_[key] = -1;
            return -1;
        }
        // Added only after Emit succeeded, so each index handed to a pass refers to a finished
        // shader.
        ctx_.out.shaders.push_back(std::move(shader));
        int index = static_cast<int>(ctx_.out.shaders.size()) - 1;
        cache_[key] = index;
        return index;
    }

    LowerContext ctx_;
    const CompileOptions& options_;
    // Next free register of the effect's image, counted over parameters and annotations together.
    int nextRegister_ = 0;
    std::map<std::string, int> cache_;
    // Keyed by array element; holds -1 for null elements and for failed ones.
    std::map<const StateAssign*, int> elementShaders_;
};

} // namespace

// Errors go to `diags` and nothing is returned, so a caller has to look there before it uses
// `out`, which may be filled in part.
void Lower(const Ast& ast, Diagnostics& diags, CompiledEffect& out, const CompileOptions& options) {
    Lowering(ast, diags, out, options).Run();
}

} // namespace d3dx::effect
