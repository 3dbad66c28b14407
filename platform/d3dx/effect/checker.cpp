// Effect compiler, stage 3: the checker. Resolves every name, gives every
// expression its type (and the type its operands are converted to), picks
// intrinsics and checks their arguments, checks lvalues, swizzles, entry
// points and their semantics, the state assignments of passes and
// sampler_state blocks and the shader profiles, and refuses recursion. It only
// annotates the tree; lowering does the rest.
#include "platform/d3dx/effect/effect_compiler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace d3dx::effect {

// Takes a parsed effect tree and leaves its results in the nodes themselves: types, resolved
// declarations, intrinsic ids, swizzle indices and state values. Check runs one Checker over the
// Ast; it fills the name tables first, then walks function bodies with expression types rising
// from the leaves, then the techniques, and last the call graph recorded on the way. CanConvert is
// the one set of conversion rules, shared by assignments, arguments, initializers and casts. An
// expression that was already reported carries the Error type, which CanConvert and RequireNumeric
// let pass without a further message.
std::string NumberText(double v) {
    if (std::isnan(v))
        return "nan";
    char text[32];
    // Whole numbers print without exponent or decimals, so an index shows as 7. The 1e15 limit
    // keeps the text within the 32 bytes and sends infinity, which equals its own floor, to the %g
    // form.
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The tests run from special to general and each relies on the ones before it. Numeric base types
// are not compared at all, so int3 to float3 is a plain Yes. explicitCast is ignored: a cast obeys
// the same rules, and the difference is that CheckCast gives no truncation warning.
ConvertResult CanConvert(const Type& from, const Type& to, const Ast& ast, bool explicitCast) {
    (void)ast;
    (void)explicitCast;
    // An Error type was reported where it arose, so it converts to and from anything to avoid a
    // second message.
    if (from.IsError() || to.IsError())
        return ConvertResult::Yes;
    // Arrays are tested before the element type is looked at, because an array of float4 has a
    // numeric base too; without this a float4[2] could pass as a float4.
    if (from.IsArray() || to.IsArray()) {
        return from.SameAs(to) ? ConvertResult::Yes : ConvertResult::No;
    }
    // Structs match by declaration, not by layout: two structs with equal members but different
    // ids do not convert.
    if (from.base == Base::Struct || to.base == Base::Struct) {
        return from.base == to.base && from.structId == to.structId ? ConvertResult::Yes : ConvertResult::No;
    }
    // With at least one side not numeric, only the same object base on both sides is accepted, so
    // a texture never stands in for a sampler.
    if (!from.IsNumeric() || !to.IsNumeric()) {
        return from.base == to.base && from.IsObject() ? ConvertResult::Yes : ConvertResult::No;
    }
    if (from.shape == to.shape && from.rows == to.rows && from.cols == to.cols)
        return ConvertResult::Yes;
    if (from.Components() == 1)
        return ConvertResult::Yes; // splat
    // Dropping to one component is a truncation, such as float3 to float. A 1x1 matrix target is
    // left to the matrix rules below, so a float3 does not convert to it.
    if (to.Components() == 1 && to.shape != Shape::Matrix)
        return ConvertResult::Truncates;
    // Equal sizes were accepted above, so this separates shrinking from growing: float4 to float3
    // truncates, float3 to float4 is refused.
    if (from.shape == Shape::Vector && to.shape == Shape::Vector) {
        return to.cols < from.cols ? ConvertResult::Truncates : ConvertResult::No;
    }
    // Neither dimension may grow: float4x4 to float3x3 truncates, but float4x3 to float3x4 is
    // refused although the component counts agree.
    if (from.shape == Shape::Matrix && to.shape == Shape::Matrix) {
        return to.rows <= from.rows && to.cols <= from.cols ? ConvertResult::Truncates : ConvertResult::No;
    }
    // What is left is a vector against a matrix, which needs equal totals: float4 to float2x2 has
    // 4 and 4 and converts, float4 to float4x4 has 4 and 16 and does not.
    return from.Components() == to.Components() ? ConvertResult::Yes : ConvertResult::No;
}

namespace {

// How CheckIntrinsic types a call. The Float rules turn the common operand type into float, the
// Same rules keep its base, and the number in both is the argument count; the count that is
// enforced comes from IntrinsicInfo::args.
enum class Rule : std::uint8_t {
    Float1,
    Same1,
    Float2,
    Same2,
    Float3,
    Same3,
    Dot,
    Cross,
    Length,
    Distance,
    Normalize,
    Reflect,
    Mul,
    // For the texture rules the number is the size of the coordinate vector, not the argument
    // count, which is two for both.
    Tex2,
    Tex4,
    Clip,
};

// One row per intrinsic: the source name, the id stored in the call node, the exact argument count
// and the typing rule.
struct IntrinsicInfo {
    std::string_view name;
    Intrinsic id;
    int args;
    Rule rule;
};

// FindIntrinsic searches this by name, so the row order has no meaning, but names must be unique
// because the first match wins. A new row may reuse a rule; a new rule also needs a case in
// CheckIntrinsic.
constexpr IntrinsicInfo kIntrinsics[] = {
    {"abs", Intrinsic::Abs, 1, Rule::Same1},
    {"clip", Intrinsic::Clip, 1, Rule::Clip},
    {"fmod", Intrinsic::Fmod, 2, Rule::Float2},
    {"sign", Intrinsic::Sign, 1, Rule::Same1},
    {"tex2Dproj", Intrinsic::Tex2Dproj, 2, Rule::Tex4},
    {"ceil", Intrinsic::Ceil, 1, Rule::Float1},
    {"clamp", Intrinsic::Clamp, 3, Rule::Same3},
    {"cos", Intrinsic::Cos, 1, Rule::Float1},
    {"cross", Intrinsic::Cross, 2, Rule::Cross},
    {"distance", Intrinsic::Distance, 2, Rule::Distance},
    {"dot", Intrinsic::Dot, 2, Rule::Dot},
    {"exp", Intrinsic::Exp, 1, Rule::Float1},
    {"exp2", Intrinsic::Exp2, 1, Rule::Float1},
    {"floor", Intrinsic::Floor, 1, Rule::Float1},
    {"frac", Intrinsic::Frac, 1, Rule::Float1},
    {"length", Intrinsic::Length, 1, Rule::Length},
    {"lerp", Intrinsic::Lerp, 3, Rule::Float3},
    {"log", Intrinsic::Log, 1, Rule::Float1},
    {"log2", Intrinsic::Log2, 1, Rule::Float1},
    {"max", Intrinsic::Max, 2, Rule::Same2},
    {"min", Intrinsic::Min, 2, Rule::Same2},
    {"mul", Intrinsic::Mul, 2, Rule::Mul},
    {"normalize", Intrinsic::Normalize, 1, Rule::Normalize},
    {"pow", Intrinsic::Pow, 2, Rule::Float2},
    {"reflect", Intrinsic::Reflect, 2, Rule::Reflect},
    {"rsqrt", Intrinsic::Rsqrt, 1, Rule::Float1},
    {"saturate", Intrinsic::Saturate, 1, Rule::Float1},
    {"sin", Intrinsic::Sin, 1, Rule::Float1},
    {"smoothstep", Intrinsic::Smoothstep, 3, Rule::Float3},
    {"sqrt", Intrinsic::Sqrt, 1, Rule::Float1},
    {"step", Intrinsic::Step, 2, Rule::Float2},
    {"tex2D", Intrinsic::Tex2D, 2, Rule::Tex2},
    {"tex2Dlod", Intrinsic::Tex2Dlod, 2, Rule::Tex4},
    {"tex2Dbias", Intrinsic::Tex2Dbias, 2, Rule::Tex4},
};

// Returns a pointer into the constant table, or null for an unknown name. CheckName also calls it,
// to tell a function used without parentheses from an undeclared name.
const IntrinsicInfo* FindIntrinsic(std::string_view name) {
    for (const IntrinsicInfo& i : kIntrinsics)
        if (i.name == name)
            return &i;
    return nullptr;
}

std::string Quote(std::string_view s) {
    return "'" + std::string(s) + "'";
}

std::string ArgCount(int n) {
    return std::to_string(n) + (n == 1 ? " argument" : " arguments");
}

// One checking run over one tree. The Check methods for expressions return the type and annotate
// the node; after an error they return either Error or the type the construct would have had, so
// that checking can go on and report more than one mistake.
class Checker {
  public:
    Checker(Ast& ast, Diagnostics& diags) : ast_(ast), d_(diags) {}

    // The order matters. Global initializers may call functions and global names are tested
    // against function names, so functions are registered first; bodies need all globals;
    // techniques look up both; and recursion can be judged only when the bodies have filled the
    // callee lists.
    void Run() {
        RegisterFunctions();
        RegisterGlobals();
        for (FuncDecl* f : ast_.functions)
            CheckFunction(f);
        CheckTechniques();
        CheckRecursion();
    }

  private:
    std::string Name(const Type& t) const { return Quote(TypeName(t, ast_)); }

    // ---- declarations -------------------------------------------------------
    void RegisterFunctions() {
        // One declaration is kept per name, so there is no overloading. A declaration with a body
        // replaces an earlier prototype, which makes later calls and the recursion check reach the
        // declaration that holds the body.
        for (FuncDecl* f : ast_.functions) {
            auto it = funcs_.find(f->name);
            if (it == funcs_.end()) {
                funcs_[f->name] = f;
            } else if (!it->second->body && f->body) {
                it->second = f;
            } else if (f->body || !it->second->body) {
                // Repeated prototypes, and a prototype after the definition, are ignored; two
                // bodies for one name are an error and the first stays in force.
                if (f->body)
                    d_.Error(f->loc, "redefinition of function " + Quote(f->name));
            }
        }
    }

    void RegisterGlobals() {
        for (VarDecl* v : ast_.globals) {
            // The global is checked before it is entered, so its initializer and sampler states
            // see only the globals above it. A name used in its own initializer is undeclared at
            // this point.
            CheckGlobal(v);
            // The first global of a name stays in the table. Compiled-shader variables are
            // compared with both tables later, in CheckShaderVars.
            if (globals_.count(v->name) || funcs_.count(v->name)) {
                d_.Error(v->loc, "redefinition of " + Quote(v->name));
                continue;
            }
            globals_[v->name] = v;
        }
    }

    void CheckGlobal(VarDecl* v) {
        const Type& t = v->type;
        if (t.base == Base::Void)
            d_.Error(v->loc, "variable " + Quote(v->name) + " cannot have type 'void'");
        if (v->hasSamplerState && t.base != Base::Sampler) {
            d_.Error(v->loc, "sampler_state can only initialize a sampler, not " + Name(t));
        }
        if ((v->storage & kStatic) && (t.base == Base::Texture || t.base == Base::Sampler)) {
            d_.Error(v->loc, "textures and samplers cannot be static");
        }
        // Only the two flags together demand an initializer: such a constant has no other source
        // for its value.
        if ((v->storage & kConst) && (v->storage & kStatic) && !v->init) {
            d_.Error(v->loc, "static const " + Quote(v->name) + " needs an initializer");
        }
        if (v->init) {
            if (t.base == Base::Texture || t.base == Base::Sampler) {
                d_.Error(v->init->loc,
                         Quote(v->name) + " of type " + Name(t) + " cannot have an initializer");
            } else {
                CheckInit(v->init, t);
            }
        }
        // A texture named in the block is looked up in globals_, which at this point holds earlier
        // globals only, so the texture has to be declared above the sampler.
        for (StateAssign& a : v->samplerStates)
            CheckState(a, true);
        for (VarDecl* an : v->annotations)
            CheckAnnotation(an);
    }

    // An annotation may go without an initializer; with one, it follows the same conversion rules
    // as a variable. Its name is entered in no table, so expressions cannot refer to it.
    void CheckAnnotation(VarDecl* a) {
        if (!a->init)
            return;
        CheckInit(a->init, a->type);
    }

    // ---- scopes ---------------------------------------------------------------
    VarDecl* Lookup(std::string_view name) {
        for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
            auto f = it->find(name);
            if (f != it->end())
                return f->second;
        }
        auto g = globals_.find(name);
        return g == globals_.end() ? nullptr : g->second;
    }

    // Adds to the innermost scope only, so a clash is reported within one scope while hiding an
    // outer name is allowed. On a clash the first declaration stays; with no scope open nothing is
    // recorded.
    void Declare(VarDecl* v) {
        if (scopes_.empty())
            return;
        auto& scope = scopes_.back();
        if (scope.count(v->name)) {
            d_.Error(v->loc, "redefinition of " + Quote(v->name));
            return;
        }
        scope[v->name] = v;
    }

    // ---- functions and statements ---------------------------------------------
    void CheckFunction(FuncDecl* f) {
        if (!f->body)
            return;
        // CheckReturn takes the return type from cur_, and CheckUserCall adds callees to it. It
        // goes back to null at the end, so calls outside functions are not charged to the last one
        // checked.
        cur_ = f;
        scopes_.emplace_back();
        for (VarDecl* p : f->params) {
            if (p->type.base == Base::Void)
                d_.Error(p->loc, "parameter " + Quote(p->name) + " cannot be void");
            // The default value is checked before the parameter is declared, so it can name
            // earlier parameters but not its own.
            if (p->init)
                CheckInit(p->init, p->type);
            Declare(p);
        }
        CheckStmt(f->body);
        scopes_.pop_back();
        cur_ = nullptr;
    }

    void CheckStmt(Stmt* s) {
        // A null statement is normal, such as an if without else or a for without an initial part.
        // Once Diagnostics has too many messages the walk ends early instead of adding more.
        if (!s || d_.TooMany())
            return;
        switch (s->kind) {
        case StmtKind::Block:
            scopes_.emplace_back();
            for (Stmt* c : s->body)
                CheckStmt(c);
            scopes_.pop_back();
            break;
        case StmtKind::Decl:
            for (VarDecl* v : s->decls) {
                if (v->type.base == Base::Void)
                    d_.Error(v->loc, "variable " + Quote(v->name) + " cannot be void");
                if (v->type.base == Base::Texture)
                    d_.Error(v->loc, "textures can only be declared globally");
                // The initializer comes before Declare, so in float x = x; the right-hand x is an
                // outer one, or undeclared if there is none.
                if (v->init)
                    CheckInit(v->init, v->type);
                Declare(v);
            }
            break;
        case StmtKind::Expr:
            CheckExpr(s->expr);
            break;
        case StmtKind::If:
            CheckCondition(s->expr);
            CheckStmt(s->then);
            CheckStmt(s->otherwise);
            break;
        case StmtKind::For:
            // This scope holds the variable of the initial part, which makes it visible to the
            // condition, the step and the body, and gone after the loop.
            scopes_.emplace_back();
            CheckStmt(s->init);
            if (s->expr)
                CheckCondition(s->expr);
            if (s->step)
                CheckExpr(s->step);
            // The counter tells break and continue that they stand inside a loop. It is a depth,
            // not a flag, so leaving an inner loop keeps the outer one in force.
            ++loops_;
            CheckStmt(s->then);
            --loops_;
            scopes_.pop_back();
            break;
        case StmtKind::While:
        case StmtKind::DoWhile:
            // The condition is checked before the body and outside its scope, for do-while as
            // well, so names declared in the body are unknown to it.
            CheckCondition(s->expr);
            ++loops_;
            CheckStmt(s->then);
            --loops_;
            break;
        case StmtKind::Return:
            CheckReturn(s);
            break;
        case StmtKind::Break:
        case StmtKind::Continue:
            if (loops_ == 0) {
                d_.Error(s->loc, std::string(s->kind == StmtKind::Break ? "'break'" : "'continue'") +
                                     " is only allowed inside a loop");
            }
            break;
        case StmtKind::Discard:
            break;
        case StmtKind::Empty:
            break;
        }
    }

    // Accepts one numeric component of whatever base, so if (f) works for a float and a float3 is
    // refused. An Error type returns quietly because its cause was already reported.
    void CheckCondition(Expr* e) {
        Type t = CheckExpr(e);
        if (t.IsError())
            return;
        if (!t.IsNumeric() || t.Components() != 1) {
            d_.Error(e->loc, "the condition must be a scalar, not " + Name(t));
        }
    }

    void CheckReturn(Stmt* s) {
        if (!cur_)
            return;
        const Type& rt = cur_->returnType;
        // A bare return is right only in a void function; the other cases continue below with the
        // value.
        if (!s->expr) {
            if (rt.base != Base::Void) {
                d_.Error(s->loc,
                         "function " + Quote(cur_->name) + " must return a value of type " + Name(rt));
            }
            return;
        }
        // The value is checked even in a void function, so mistakes inside it are reported too and
        // its nodes get their types.
        Type t = CheckExpr(s->expr);
        if (rt.base == Base::Void) {
            d_.Error(s->expr->loc, "void function " + Quote(cur_->name) + " cannot return a value");
            return;
        }
        Convert(t, rt, s->expr->loc);
    }

    // Reports a failed implicit conversion; warns on truncation.
    bool Convert(const Type& from, const Type& to, SourceLoc loc) {
        ConvertResult r = CanConvert(from, to, ast_, false);
        if (r == ConvertResult::No) {
            d_.Error(loc, "cannot convert from " + Name(from) + " to " + Name(to));
            return false;
        }
        if (r == ConvertResult::Truncates)
            d_.Warning(loc, "implicit truncation from " + Name(from) + " to " + Name(to));
        return true;
    }

    // initializer of a variable of type `target`: an expression or a { } list
    void CheckInit(Expr* init, const Type& target) {
        if (init->kind != ExprKind::InitList) {
            Convert(CheckExpr(init), target, init->loc);
            return;
        }
        int have = CountListComponents(init);
        // A negative count means that an item was already reported, so comparing totals would only
        // add a misleading message.
        if (have < 0)
            return;
        // The list has no type of its own and takes the target's. This is set on the outermost
        // list only; nested lists are merely counted.
        init->type = target;
        int need = FlatComponents(target, ast_);
        if (!target.IsNumeric() && !target.IsArray() && target.base != Base::Struct) {
            d_.Error(init->loc, "an initializer list cannot initialize " + Name(target));
        } else if (have != need) {
            d_.Error(init->loc, "initializer list has " + std::to_string(have) + " components, but " +
                                    Name(target) + " needs " + std::to_string(need));
        }
    }

    // Adds up the components of all items through nested lists: {v, 1} with a float3 v gives 3 + 1
    // = 4. Returns -1 at the first bad item, and the items after it are not checked.
    int CountListComponents(Expr* list) {
        int n = 0;
        for (Expr* item : list->args) {
            if (item->kind == ExprKind::InitList) {
                int c = CountListComponents(item);
                if (c < 0)
                    return -1;
                n += c;
                continue;
            }
            Type t = CheckExpr(item);
            if (t.IsError())
                return -1;
            if (!t.IsNumeric()) {
                d_.Error(item->loc, "initializer list items must be numbers, not " + Name(t));
                return -1;
            }
            n += t.Components();
        }
        return n;
    }

    // ---- expressions --------------------------------------------------------------
    Type CheckExpr(Expr* e) {
        if (!e)
            return Type::Error();
        e->type = CheckExprKind(e);
        return e->type;
    }

    Type CheckExprKind(Expr* e) {
        switch (e->kind) {
        case ExprKind::Literal:
            return e->literalType;
        case ExprKind::Name:
            return CheckName(e);
        case ExprKind::Unary:
            return CheckUnary(e);
        case ExprKind::Binary:
            return CheckBinary(e);
        case ExprKind::Assign:
            return CheckAssign(e);
        case ExprKind::Ternary:
            return CheckTernary(e);
        case ExprKind::Call:
            return CheckCall(e);
        case ExprKind::Construct:
            return CheckConstruct(e);
        case ExprKind::Cast:
            return CheckCast(e);
        case ExprKind::Member:
            return CheckMember(e);
        case ExprKind::Index:
            return CheckIndex(e);
        case ExprKind::InitList:
            // CheckInit handles lists before they get here, so a list that arrives stands
            // somewhere other than directly as an initializer.
            d_.Error(e->loc, "an initializer list is only allowed in a declaration");
            return Type::Error();
        // Both sides are checked, but the type is that of the right one.
        case ExprKind::Comma:
            CheckExpr(e->args[0]);
            return CheckExpr(e->args[1]);
        }
        return Type::Error();
    }

    // Binds the node to its declaration in e->var, which CheckLValue needs later. Variables are
    // looked up first, so one that shares a function's name is still found as a variable.
    Type CheckName(Expr* e) {
        VarDecl* v = Lookup(e->name);
        if (!v) {
            if (funcs_.count(e->name) || FindIntrinsic(e->name)) {
                d_.Error(e->loc, Quote(e->name) + " is a function; call it with ( )");
            } else {
                d_.Error(e->loc, "undeclared identifier " + Quote(e->name));
            }
            return Type::Error();
        }
        e->var = v;
        return v->type;
    }

    // False means that the caller must stop. It gives a message only for a real type that is not
    // numeric; for Error it is silent, as the cause is already known.
    bool RequireNumeric(const Type& t, Expr* at, std::string_view what) {
        if (t.IsError())
            return false;
        if (t.IsNumeric())
            return true;
        d_.Error(at->loc, std::string(what) + " cannot be applied to " + Name(t));
        return false;
    }

    Type CheckUnary(Expr* e) {
        Type t = CheckExpr(e->args[0]);
        std::string what = "operator '" + std::string(OpSpelling(e->op)) + "'";
        // The operand was checked first, so its own mistakes are reported as well before the
        // operator is refused.
        if (e->op == Op::BitNot) {
            d_.Error(e->loc, "operator '~' is not supported: the shader bytecode has no integer operations");
            return Type::Error();
        }
        if (!RequireNumeric(t, e->args[0], what))
            return Type::Error();
        switch (e->op) {
        case Op::Not:
            return t.WithBase(Base::Bool);
        case Op::Neg:
        case Op::Plus:
            // Arithmetic on a bool gives an int, so -true is an int; int and float keep their
            // base. WithBase leaves the shape, so a bool3 becomes an int3.
            return t.base == Base::Bool ? t.WithBase(Base::Int) : t;
        default: // ++ --
            CheckLValue(e->args[0]);
            return t;
        }
    }

    // Float wins over int and int over bool. Bases other than these rank as bool, so callers must
    // have made sure that both sides are numeric. Two bools stay bool; arithmetic raises them to
    // int itself.
    static Base Promote(Base a, Base b) {
        auto rank = [](Base x) { return x == Base::Float ? 2 : x == Base::Int ? 1 : 0; };
        int r = std::max(rank(a), rank(b));
        return r == 2 ? Base::Float : r == 1 ? Base::Int : Base::Bool;
    }

    // The type both operands of a component-wise operation are converted to.
    Type Common(const Type& a, const Type& b, SourceLoc loc, std::string_view what) {
        if (a.IsError() || b.IsError())
            return Type::Error();
        Base base = Promote(a.base, b.base);
        Type r;
        if (a.Components() == 1 && a.shape != Shape::Matrix) {
            r = b;
        } else if (b.Components() == 1 && b.shape != Shape::Matrix) {
            r = a;
        } else if (a.shape == Shape::Vector && b.shape == Shape::Vector) {
            r = Type::Vector(base, std::min(a.cols, b.cols));
            if (a.cols != b.cols)
                d_.Warning(loc, "implicit truncation of vector type");
        } else if (a.shape == Shape::Matrix && b.shape == Shape::Matrix) {
            r = Type::Matrix(base, std::min(a.rows, b.rows), std::min(a.cols, b.cols));
            if (a.rows != b.rows || a.cols != b.cols)
                d_.Warning(loc, "implicit truncation of matrix type");
        } else {
            d_.Error(loc, std::string(what) + " cannot combine " + Name(a) + " and " + Name(b));
            return Type::Error();
        }
        // In the scalar cases r is a copy of one operand, so its base may be the lower one: for
        // int3 with float it still says int. The row-major flag copied along belongs to that
        // operand and is cleared for the computed value.
        r.base = base;
        r.rowMajor = false;
        return r;
    }

    Type CheckBinary(Expr* e) {
        Type a = CheckExpr(e->args[0]);
        Type b = CheckExpr(e->args[1]);
        std::string what = "operator '" + std::string(OpSpelling(e->op)) + "'";
        // Bit operators are refused after both operands have been checked and before a common type
        // is sought, so they give one message of their own.
        switch (e->op) {
        case Op::BitAnd:
        case Op::BitOr:
        case Op::BitXor:
        case Op::Shl:
        case Op::Shr:
            d_.Error(e->loc, what + " is not supported: the shader bytecode has no integer operations");
            return Type::Error();
        default:
            break;
        }
        if (!RequireNumeric(a, e->args[0], what) || !RequireNumeric(b, e->args[1], what))
            return Type::Error();
        Type t = Common(a, b, e->loc, what);
        if (t.IsError())
            return t;
        switch (e->op) {
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
        case Op::Mod:
            // Sums of truth values count, so bool + bool is computed and returned as int.
            if (t.base == Base::Bool)
                t.base = Base::Int;
            e->opType = t;
            return t;
        case Op::And:
        case Op::Or:
            // The logical operators work per component: both operands become bool in the common
            // shape, and so does the result.
            e->opType = t.WithBase(Base::Bool);
            return e->opType;
        default: // comparisons
            // opType and the result differ here. For float3 < float the operands are compared as
            // float3, kept in opType, while the expression is a bool3.
            e->opType = t;
            return t.WithBase(Base::Bool);
        }
    }

    // The result is the type of the left side, even after an error, so an enclosing expression is
    // checked against what the target really is.
    Type CheckAssign(Expr* e) {
        Type l = CheckExpr(e->args[0]);
        Type r = CheckExpr(e->args[1]);
        if (l.IsError() || r.IsError())
            return l;
        if (!CheckLValue(e->args[0]))
            return l;
        if (e->op == Op::None) {
            Convert(r, l, e->args[1]->loc);
            return l;
        }
        std::string what = "operator '" + std::string(OpSpelling(e->op)) + "='";
        if (e->op == Op::BitAnd || e->op == Op::BitOr || e->op == Op::BitXor || e->op == Op::Shl ||
            e->op == Op::Shr) {
            d_.Error(e->loc, what + " is not supported: the shader bytecode has no integer operations");
            return l;
        }
        if (!RequireNumeric(l, e->args[0], what) || !RequireNumeric(r, e->args[1], what))
            return l;
        // A compound assignment computes in the common type and then converts back. With int i, i
        // *= 0.5 works in float and converts to int; with float x and float3 v, x += v works in
        // float3 and warns when it truncates to float.
        Type t = Common(l, r, e->loc, what);
        if (t.IsError())
            return l;
        if (t.base == Base::Bool)
            t.base = Base::Int;
        e->opType = t;
        Convert(t, l, e->loc);
        return l;
    }

    Type CheckTernary(Expr* e) {
        Type c = CheckExpr(e->args[0]);
        Type a = CheckExpr(e->args[1]);
        Type b = CheckExpr(e->args[2]);
        if (c.IsError() || a.IsError() || b.IsError())
            return Type::Error();
        if (!RequireNumeric(c, e->args[0], "the condition of '?:'"))
            return Type::Error();
        Type t;
        // Numeric results meet in a common type. Others, such as structs, must be the same type on
        // both sides, since nothing could convert one to the other.
        if (a.IsNumeric() && b.IsNumeric()) {
            t = Common(a, b, e->loc, "operator '?:'");
        } else if (a.SameAs(b)) {
            t = a;
        } else {
            d_.Error(e->loc, "the two results of '?:' have different types, " + Name(a) + " and " + Name(b));
            return Type::Error();
        }
        if (t.IsError())
            return t;
        // A scalar condition chooses a whole result; a larger one chooses per component and so
        // needs as many components as the results. Results that are not numeric allow only the
        // scalar form.
        if (c.Components() != 1 && (!t.IsNumeric() || c.Components() != t.Components())) {
            d_.Error(e->args[0]->loc,
                     "the condition of '?:' must be a scalar or match the results, not " + Name(c));
            return Type::Error();
        }
        e->opType = t;
        return t;
    }

    // lvalue = name (not uniform, not const) | lvalue "." member | lvalue "." swizzle-without-repeats |
    // lvalue "[" expr "]"
    bool CheckLValue(Expr* e) {
        switch (e->kind) {
        case ExprKind::Name:
            if (!e->var)
                return false;
            if (e->var->IsUniformGlobal()) {
                d_.Error(e->loc, "cannot assign to " + Quote(e->name) +
                                     ": global variables are read-only unless declared static");
                return false;
            }
            if (e->var->storage & kConst) {
                d_.Error(e->loc, "cannot assign to " + Quote(e->name) + ": it is const");
                return false;
            }
            return true;
        case ExprKind::Member:
            // A struct member has no swizzle indices and skips this. For v.xx = ... both values
            // would go to one component, so repeats are refused; reading v.xx is fine.
            if (e->swizzleLen > 0) {
                for (int i = 0; i < e->swizzleLen; ++i)
                    for (int j = 0; j < i; ++j)
                        if (e->swizzle[i] == e->swizzle[j]) {
                            d_.Error(e->nameLoc, "cannot assign to swizzle " + Quote(e->name) +
                                                     ": it names a component twice");
                            return false;
                        }
            }
            return CheckLValue(e->args[0]);
        case ExprKind::Index:
            return CheckLValue(e->args[0]);
        default:
            // An Error type has had its message, so only a well-typed expression that is no
            // storage place, such as a + b, is reported.
            if (e->type.IsError())
                return false;
            d_.Error(StartOf(e), "cannot assign to this expression: it is not an l-value");
            return false;
        }
    }

    Type CheckCall(Expr* e) {
        // The program's functions come before the intrinsics, so a function named lerp in the
        // effect replaces the built-in one for all its calls.
        auto it = funcs_.find(e->name);
        if (it != funcs_.end())
            return CheckUserCall(e, it->second);
        const IntrinsicInfo* in = FindIntrinsic(e->name);
        if (!in) {
            // The arguments of an unknown function are still checked, so that mistakes in them
            // show up in the same run.
            for (Expr* a : e->args)
                CheckExpr(a);
            d_.Error(e->loc, "undeclared identifier " + Quote(e->name));
            return Type::Error();
        }
        e->intrinsic = in->id;
        std::vector<Type> args;
        for (Expr* a : e->args)
            args.push_back(CheckExpr(a));
        // Intrinsics have no default arguments, so the count must match exactly. From here on the
        // rules may index args up to that count.
        if (static_cast<int>(e->args.size()) != in->args) {
            d_.Error(e->loc, Quote(in->name) + " expects " + ArgCount(in->args) + ", but " +
                                 std::to_string(e->args.size()) + (e->args.size() == 1 ? " was" : " were") +
                                 " given");
            return Type::Error();
        }
        // One bad argument makes the whole call an Error without a new message.
        for (const Type& t : args)
            if (t.IsError())
                return Type::Error();
        return CheckIntrinsic(e, *in, args);
    }

    Type CheckUserCall(Expr* e, FuncDecl* f) {
        e->func = f;
        // Records the edge of the call graph that CheckRecursion follows, with the place of the
        // call for its message. Calls in global initializers or compile arguments have no calling
        // function and are left out.
        if (cur_)
            cur_->callees.emplace_back(f, e->loc);
        // Counts the parameters without a default value. With f(float a, float b = 1) one or two
        // arguments pass; the message names the full count, 2.
        std::size_t required = 0;
        for (VarDecl* p : f->params)
            if (!p->init)
                ++required;
        std::vector<Type> args;
        for (Expr* a : e->args)
            args.push_back(CheckExpr(a));
        if (e->args.size() < required || e->args.size() > f->params.size()) {
            d_.Error(e->loc, Quote(f->name) + " expects " + ArgCount(static_cast<int>(f->params.size())) +
                                 ", but " + std::to_string(e->args.size()) +
                                 (e->args.size() == 1 ? " was" : " were") + " given");
            // The declared return type is known whatever the arguments are, so it is returned
            // after an error too, to avoid follow-on messages in the caller's expression.
            return f->returnType;
        }
        for (std::size_t i = 0; i < e->args.size(); ++i) {
            VarDecl* p = f->params[i];
            if (args[i].IsError())
                continue;
            // An out argument receives a value, so it must be assignable and the conversion is
            // tested in reverse, from the parameter to the argument. A truncation on the way out
            // gives no warning.
            if (p->storage & kOut) {
                if (!CheckLValue(e->args[i]))
                    continue;
                if (CanConvert(p->type, args[i], ast_, false) == ConvertResult::No) {
                    d_.Error(e->args[i]->loc, "cannot convert from " + Name(p->type) + " to " +
                                                  Name(args[i]) + " for out parameter " + Quote(p->name));
                    continue;
                }
            }
            // The inward conversion applies to plain parameters and to those both in and out; a
            // pure out parameter takes nothing from the caller.
            if (!(p->storage & kOut) || (p->storage & kIn))
                Convert(args[i], p->type, e->args[i]->loc);
        }
        return f->returnType;
    }

    // Types that are not numeric pass unchanged, so an Error from CommonOf stays an Error.
    Type FloatOf(Type t) { return t.IsNumeric() ? t.WithBase(Base::Float) : t; }

    // Folds Common over the arguments from left to right. For clamp(float3, int, float4) the first
    // step gives float3 and the second float3 again, with a truncation warning. Every argument
    // must be numeric, and a single one is returned as it is.
    Type CommonOf(Expr* e, const std::vector<Type>& args, const IntrinsicInfo& in) {
        Type t = args[0];
        std::string what = Quote(in.name);
        for (std::size_t i = 0; i < args.size(); ++i)
            if (!RequireNumeric(args[i], e->args[i], what))
                return Type::Error();
        for (std::size_t i = 1; i < args.size() && !t.IsError(); ++i)
            t = Common(t, args[i], e->loc, what);
        return t;
    }

    Type CheckIntrinsic(Expr* e, const IntrinsicInfo& in, const std::vector<Type>& args) {
        std::string what = Quote(in.name);
        switch (in.rule) {
        case Rule::Float1:
        case Rule::Float2:
        case Rule::Float3: {
            // Argument, operation and result share one float type: sin of an int3 is done and
            // returned as float3, and pow(v, 2) with a float3 v spreads the 2 over three
            // components.
            Type t = FloatOf(CommonOf(e, args, in));
            e->opType = t;
            return t;
        }
        case Rule::Same1:
        case Rule::Same2:
        case Rule::Same3: {
            // The base is kept, so max of two ints is an int, and with one float it is a float.
            // Bools are raised to int, as in arithmetic.
            Type t = CommonOf(e, args, in);
            if (t.base == Base::Bool)
                t.base = Base::Int;
            e->opType = t;
            return t;
        }
        case Rule::Dot:
        case Rule::Distance:
        case Rule::Reflect: {
            Type t = FloatOf(CommonOf(e, args, in));
            if (t.IsError())
                return t;
            if (t.shape == Shape::Matrix) {
                d_.Error(e->loc, what + " expects vectors, not " + Name(t));
                return Type::Error();
            }
            // opType keeps the width of the operation where the result does not show it: dot of a
            // float3 and a float4 works on float3, after a warning, and returns a scalar.
            e->opType = t;
            return in.rule == Rule::Reflect ? t : Type::Scalar(Base::Float);
        }
        case Rule::Length:
        case Rule::Normalize: {
            Type t = FloatOf(CommonOf(e, args, in));
            if (t.IsError())
                return t;
            if (t.shape == Shape::Matrix) {
                d_.Error(e->loc, what + " expects a vector, not " + Name(t));
                return Type::Error();
            }
            e->opType = t;
            return in.rule == Rule::Length ? Type::Scalar(Base::Float) : t;
        }
        case Rule::Cross: {
            // The size is fixed instead of derived from the arguments: a float4 is cut to float3
            // with a warning, a scalar is spread, and a float2 is refused.
            Type f3 = Type::Vector(Base::Float, 3);
            for (std::size_t i = 0; i < 2; ++i)
                if (!RequireNumeric(args[i], e->args[i], what) || !Convert(args[i], f3, e->args[i]->loc))
                    return Type::Error();
            e->opType = f3;
            return f3;
        }
        case Rule::Mul:
            return CheckMul(e, args);
        case Rule::Clip: {
            Type t = FloatOf(CommonOf(e, args, in));
            if (t.IsError())
                return t;
            e->opType = t;
            // The call yields no value, and void is not numeric, so using it as an operand is
            // refused. The tested type remains in opType.
            return Type::Void();
        }
        case Rule::Tex2:
        case Rule::Tex4: {
            // The base type alone would let an array of samplers through, so the array test is
            // needed as well; an indexed element of one is accepted.
            if (args[0].base != Base::Sampler || args[0].IsArray()) {
                d_.Error(e->args[0]->loc,
                         what + " expects a sampler as its first argument, not " + Name(args[0]));
                return Type::Error();
            }
            // The coordinate must convert to this size: tex2D with a float3 drops the third
            // component with a warning, while tex2Dlod with a float2 is refused because a vector
            // cannot grow.
            Type coord = Type::Vector(Base::Float, in.rule == Rule::Tex2 ? 2 : 4);
            if (!RequireNumeric(args[1], e->args[1], what) || !Convert(args[1], coord, e->args[1]->loc))
                return Type::Error();
            e->opType = coord;
            return Type::Vector(Base::Float, 4);
        }
        }
        return Type::Error();
    }

    // mul(a, b): scalar forms, vector . vector, row vector x matrix, matrix x column vector, matrix x matrix.
    Type CheckMul(Expr* e, const std::vector<Type>& args) {
        for (std::size_t i = 0; i < 2; ++i)
            if (!RequireNumeric(args[i], e->args[i], "'mul'"))
                return Type::Error();
        Type a = FloatOf(args[0]);
        Type b = FloatOf(args[1]);
        // With one component on either side this is an ordinary component-wise product, typed by
        // Common.
        if (a.Components() == 1 || b.Components() == 1) {
            e->opType = Common(a, b, e->loc, "'mul'");
            return e->opType;
        }
        // Warns when the dimensions that are summed over differ; the smaller one is then used. The
        // result type does not depend on it, so the callers drop the returned value.
        auto inner = [&](int x, int y) {
            if (x != y)
                d_.Warning(e->loc, "'mul': implicit truncation to the smaller inner dimension");
            return std::min(x, y);
        };
        if (a.shape == Shape::Vector && b.shape == Shape::Vector) {
            inner(a.cols, b.cols);
            return Type::Scalar(Base::Float);
        }
        // The vector is a row. A float3 times a float4x4 compares 3 with 4, warns, and still gives
        // a float4 because the matrix has four columns.
        if (a.shape == Shape::Vector) {
            inner(a.cols, b.rows);
            return b.cols == 1 ? Type::Scalar(Base::Float) : Type::Vector(Base::Float, b.cols);
        }
        // The vector is a column: a float4x3 times a float3 matches 3 with 3 and gives a float4,
        // one component per row.
        if (b.shape == Shape::Vector) {
            inner(a.cols, b.cols);
            return a.rows == 1 ? Type::Scalar(Base::Float) : Type::Vector(Base::Float, a.rows);
        }
        inner(a.cols, b.rows);
        return Type::Matrix(Base::Float, a.rows, b.cols);
    }

    // Counts components over all arguments and compares them with the target: float4(v, 1) with a
    // float3 v has 3 + 1 = 4. All arguments are checked before a verdict, so each bad one gets its
    // message.
    Type CheckConstruct(Expr* e) {
        const Type& t = e->targetType;
        int have = 0;
        bool bad = false;
        for (Expr* a : e->args) {
            Type at = CheckExpr(a);
            if (at.IsError()) {
                bad = true;
                continue;
            }
            if (!at.IsNumeric()) {
                d_.Error(a->loc, "constructor arguments must be numbers, not " + Name(at));
                bad = true;
                continue;
            }
            have += at.Components();
        }
        if (!t.IsNumeric()) {
            d_.Error(e->loc, "cannot construct " + Name(t) + " with ( ); use an initializer list");
            return Type::Error();
        }
        // With a rejected argument the count is too low by an unknown amount, so it is not
        // compared.
        if (bad)
            return t;
        // One argument of one component fills the whole target, as in float3(0). Two scalars for a
        // float3 are still a wrong count.
        bool splat = e->args.size() == 1 && have == 1;
        if (have != t.Components() && !splat) {
            d_.Error(e->loc, "constructor " + Name(t) + " needs " + std::to_string(t.Components()) +
                                 " components, but " + std::to_string(have) + (have == 1 ? " was" : " were") +
                                 " given");
        }
        return t;
    }

    // A cast succeeds wherever CanConvert does not say No, and truncates without a warning because
    // it was asked for.
    Type CheckCast(Expr* e) {
        Type from = CheckExpr(e->args[0]);
        if (CanConvert(from, e->targetType, ast_, true) == ConvertResult::No) {
            d_.Error(e->loc, "cannot cast from " + Name(from) + " to " + Name(e->targetType));
            return Type::Error();
        }
        return e->targetType;
    }

    Type CheckMember(Expr* e) {
        Type base = CheckExpr(e->args[0]);
        if (base.IsError())
            return base;
        // An array of structs does not enter here: it has to be indexed first, or it ends at the
        // message for types without members.
        if (base.base == Base::Struct && !base.IsArray()) {
            const StructDecl* s = ast_.structs[base.structId];
            for (std::size_t i = 0; i < s->members.size(); ++i) {
                if (s->members[i]->name == e->name) {
                    // The position in the declaration is stored, so later steps need not search
                    // for the name again.
                    e->memberIndex = static_cast<int>(i);
                    return s->members[i]->type;
                }
            }
            d_.Error(e->nameLoc, Name(base) + " has no member " + Quote(e->name));
            return Type::Error();
        }
        if (!base.IsNumeric()) {
            d_.Error(e->nameLoc, "cannot take member " + Quote(e->name) + " of " + Name(base));
            return Type::Error();
        }
        if (base.shape == Shape::Matrix)
            return MatrixSwizzle(e, base);
        // Scalars come here as well as vectors, so f.xxx spreads a float into a float3.
        return VectorSwizzle(e, base);
    }

    // One component gives a scalar, not a vector of length one; the base type is that of the
    // source.
    Type SwizzleResult(Expr* e, const Type& base) {
        Type t = e->swizzleLen == 1 ? Type::Scalar(base.base) : Type::Vector(base.base, e->swizzleLen);
        return t;
    }

    Type VectorSwizzle(Expr* e, const Type& base) {
        std::string_view s = e->name;
        static constexpr std::string_view kSets[] = {"xyzw", "rgba"};
        if (s.empty() || s.size() > 4) {
            d_.Error(e->nameLoc, "invalid swizzle " + Quote(s));
            return Type::Error();
        }
        // The first letter chooses the set for the whole name, so v.xg is refused in the loop
        // below: g is not one of xyzw.
        int set = -1;
        for (int k = 0; k < 2; ++k)
            if (kSets[k].find(s[0]) != std::string_view::npos)
                set = k;
        if (set < 0) {
            d_.Error(e->nameLoc,
                     "invalid swizzle " + Quote(s) + ": " + Name(base) + " has no member " + Quote(s));
            return Type::Error();
        }
        // A scalar has just component x, or r; a float2 reaches up to y, or g.
        int size = base.shape == Shape::Scalar ? 1 : base.cols;
        for (std::size_t i = 0; i < s.size(); ++i) {
            std::size_t c = kSets[set].find(s[i]);
            if (c == std::string_view::npos) {
                d_.Error(e->nameLoc, "invalid swizzle " + Quote(s) + ": " + Quote(std::string(1, s[i])) +
                                         " is not one of " + Quote(kSets[set]));
                return Type::Error();
            }
            if (static_cast<int>(c) >= size) {
                d_.Error(e->nameLoc, "invalid swizzle " + Quote(s) + ": " + Name(base) +
                                         " has no component " + Quote(std::string(1, s[i])));
                return Type::Error();
            }
            // The place of the letter within its set is the component index, so bgr is stored as
            // 2, 1, 0.
            e->swizzle[i] = static_cast<std::uint8_t>(c);
        }
        e->swizzleLen = static_cast<int>(s.size());
        return SwizzleResult(e, base);
    }

    // _m00_m11 (zero-based) or _11_22 (one-based)
    Type MatrixSwizzle(Expr* e, const Type& base) {
        std::string_view s = e->name;
        int n = 0;
        std::size_t i = 0;
        while (i < s.size()) {
            // The style is decided for each group, so _m00_22 is valid. A zero-based group takes
            // four characters, a one-based group three.
            bool zeroBased = s.substr(i, 2) == "_m";
            std::size_t len = zeroBased ? 4 : 3;
            // The length test has to come before the digits are read below, as a cut-off group
            // would otherwise be read past the end of the name. A fifth group is refused too,
            // because a result has at most four components.
            if (s[i] != '_' || i + len > s.size() || n == 4) {
                d_.Error(e->nameLoc, "invalid matrix swizzle " + Quote(s));
                return Type::Error();
            }
            int r = s[i + len - 2] - (zeroBased ? '0' : '1');
            int c = s[i + len - 1] - (zeroBased ? '0' : '1');
            // Other characters than digits also land outside the range, so this test covers them
            // along with rows or columns the matrix lacks.
            if (r < 0 || c < 0 || r >= base.rows || c >= base.cols) {
                d_.Error(e->nameLoc, "invalid matrix swizzle " + Quote(s) + " for " + Name(base));
                return Type::Error();
            }
            // Elements are numbered row by row whatever the declared layout: on a float4x4 both
            // _m12 and _23 mean row 1, column 2 and are stored as 1 * 4 + 2 = 6.
            e->swizzle[n++] = static_cast<std::uint8_t>(r * base.cols + c);
            i += len;
        }
        e->swizzleLen = n;
        return SwizzleResult(e, base);
    }

    Type CheckIndex(Expr* e) {
        Type base = CheckExpr(e->args[0]);
        Type idx = CheckExpr(e->args[1]);
        if (base.IsError() || idx.IsError())
            return Type::Error();
        if (!idx.IsNumeric() || idx.Components() != 1) {
            d_.Error(e->args[1]->loc, "an index must be a scalar, not " + Name(idx));
            return Type::Error();
        }
        int size = 0;
        Type r;
        // The array test comes first, because an array of vectors also has a vector's shape.
        // Indexing takes off one level: an array gives its element, a matrix a row, a vector a
        // scalar.
        if (base.IsArray()) {
            size = base.arraySize;
            r = base.Element();
        } else if (base.IsNumeric() && base.shape == Shape::Vector) {
            size = base.cols;
            r = Type::Scalar(base.base);
        } else if (base.IsNumeric() && base.shape == Shape::Matrix) {
            size = base.rows;
            r = Type::Vector(base.base, base.cols);
        } else {
            d_.Error(e->loc, Name(base) + " cannot be indexed");
            return Type::Error();
        }
        const Expr* i = e->args[1];
        // Only an index written as a literal is tested against the size; the value of any other is
        // not known here. For an array of 3, a[2] passes and a[3] is refused.
        if (i->kind == ExprKind::Literal && (i->number < 0 || i->number >= size)) {
            d_.Error(i->loc, "index " + NumberText(i->number) + " is out of range for " + Name(base));
            return Type::Error();
        }
        return r;
    }

    // ---- techniques and states ----------------------------------------------------
    void CheckTechniques() {
        // Passes may refer to compiled-shader variables, so that table has to be filled before
        // their states are checked.
        CheckShaderVars();
        std::unordered_map<std::string_view, const Technique*> names;
        for (Technique& t : ast_.techniques) {
            // Techniques without a name are not compared with each other, so an effect may hold
            // several.
            if (!t.name.empty()) {
                if (names.count(t.name))
                    d_.Error(t.loc, "redefinition of technique " + Quote(t.name));
                names[t.name] = &t;
            }
            for (VarDecl* a : t.annotations)
                CheckAnnotation(a);
            for (Pass& p : t.passes) {
                for (VarDecl* a : p.annotations)
                    CheckAnnotation(a);
                for (StateAssign& s : p.states)
                    CheckState(s, false);
            }
        }
    }

    // Finds a global that is exactly one texture or one sampler; an array of them is refused.
    // Returns null after its own message, so callers just store the result.
    VarDecl* GlobalOfBase(std::string_view name, Base base, SourceLoc loc) {
        auto it = globals_.find(name);
        if (it == globals_.end()) {
            d_.Error(loc, "undeclared identifier " + Quote(name));
            return nullptr;
        }
        if (it->second->type.base != base || it->second->type.IsArray()) {
            d_.Error(loc, Quote(name) + " is not a " + (base == Base::Texture ? "texture" : "sampler"));
            return nullptr;
        }
        return it->second;
    }

    // Finds the state in the table for its context, pass or sampler_state, stores its index and
    // then treats the value by kind: shaders, object references, and for the rest a constant that
    // ResolveValue turns into 32 bits.
    void CheckState(StateAssign& a, bool inSamplerState) {
        const StateInfo* info = FindState(a.name, inSamplerState);
        if (!info) {
            d_.Error(a.loc, std::string(inSamplerState ? "unknown sampler state " : "unknown state ") +
                                Quote(a.name));
            return;
        }
        a.state = StateIndex(info);
        // A state's index picks a stage or sampler in a pass; inside sampler_state the sampler is
        // already given, so no index is allowed there.
        bool indexAllowed = info->indexed && !inSamplerState;
        if (a.index >= 0 && !indexAllowed) {
            d_.Error(a.loc, "state " + Quote(info->name) + " takes no index");
            return;
        }
        if (inSamplerState && info->kind == StateKind::Texture)
            a.index = -1;
        switch (info->kind) {
        case StateKind::VertexShader:
        case StateKind::PixelShader:
            CheckShaderState(a, *info);
            return;
        case StateKind::Texture:
        case StateKind::SamplerBind: {
            std::string_view name = a.refName;
            SourceLoc loc = a.refLoc;
            // The name may have been parsed as a reference or as a plain expression consisting of
            // one identifier; both forms lead to the same lookup.
            if (name.empty() && a.value && a.value->kind == ExprKind::Name) {
                name = a.value->name;
                loc = a.value->loc;
            }
            if (name.empty() || a.isCompile) {
                d_.Error(a.loc, "expected <name> of a " +
                                    std::string(info->kind == StateKind::Texture ? "texture" : "sampler") +
                                    " for " + Quote(info->name));
                return;
            }
            a.ref = GlobalOfBase(name, info->kind == StateKind::Texture ? Base::Texture : Base::Sampler, loc);
            return;
        }
        default:
            break;
        }
        // The remaining states take a plain value, so compile, NULL and object references are
        // refused here and ResolveValue can count on a.value.
        if (a.isCompile || a.isNull || !a.refName.empty() || !a.value) {
            d_.Error(a.loc, "expected a value for " + Quote(info->name));
            return;
        }
        ResolveValue(a, *info);
    }

    // Takes a literal, a negated literal or a name defined for the state's kind of value.
    // Expressions are not folded, so 1 + 1 is refused.
    void ResolveValue(StateAssign& a, const StateInfo& info) {
        const Expr* v = a.value;
        bool negative = false;
        // The parser gives -1 as a minus applied to the literal 1, so the sign is remembered and
        // the literal unwrapped.
        if (v->kind == ExprKind::Unary && v->op == Op::Neg && v->args[0]->kind == ExprKind::Literal) {
            negative = true;
            v = v->args[0];
        }
        if (v->kind == ExprKind::Literal && v->literalType.base != Base::String) {
            double x = negative ? -v->number : v->number;
            if (info.value == ValueKind::Float) {
                // A float state keeps the bit pattern of the number, not its integer value: 1.0 is
                // stored as 0x3F800000.
                float f = static_cast<float>(x);
                std::memcpy(&a.resolved, &f, 4);
            } else {
                // 32 bits, signed or not: -1 is the DWORD 0xFFFFFFFF. Beyond
                // them a number has no value to give (nor has NaN).
                if (!(x >= -2147483648.0 && x < 4294967296.0)) {
                    d_.Error(a.value->loc, NumberText(x) + " is out of range for " + Quote(info.name) +
                                               " (a 32-bit integer)");
                    return;
                }
                // The step through a signed 64-bit integer is needed, because converting a
                // negative double straight to unsigned is undefined. -1 becomes 0xFFFFFFFF by
                // wrapping, and a fraction is cut off, so 2.7 becomes 2.
                a.resolved = static_cast<std::uint32_t>(static_cast<std::int64_t>(x));
            }
            return;
        }
        // A minus before a name is not accepted; it falls through to the general message at the
        // end.
        if (v->kind == ExprKind::Name && !negative) {
            std::uint32_t value = 0;
            if (ResolveStateName(info.value, v->name, &value)) {
                a.resolved = value;
                return;
            }
            std::string names = StateValueNames(info.value);
            d_.Error(v->loc,
                     Quote(v->name) + " is not a valid value for " + Quote(info.name) +
                         (names.empty() ? std::string(" (expected a number)") : " (expected " + names + ")"));
            return;
        }
        d_.Error(v->loc, "expected a constant value for " + Quote(info.name));
    }

    // ---- compiled-shader variables (PixelShader ps[2] = {compile ..., ...}) ----------
    void CheckShaderVars() {
        for (ShaderVar& v : ast_.shaderVars) {
            if (shaderVars_.count(v.name) || globals_.count(v.name) || funcs_.count(v.name))
                d_.Error(v.loc, "redefinition of " + Quote(v.name));
            shaderVars_[v.name] = &v;
            // A variable that is not an array holds one shader, so one element is expected.
            int want = v.arraySize > 0 ? v.arraySize : 1;
            if (static_cast<int>(v.elements.size()) != want)
                d_.Error(v.loc, Quote(v.name) + " has " + std::to_string(want) + " element" +
                                    (want == 1 ? "" : "s") + ", but " + std::to_string(v.elements.size()) +
                                    (v.elements.size() == 1 ? " was" : " were") + " given");
            // The elements are checked as if they were assigned to this pass state, so all rules
            // for profiles and entry points apply. The result is used without a test, so the state
            // table must contain both names.
            const StateInfo* info = FindState(v.vertex ? "VertexShader" : "PixelShader", false);
            for (StateAssign& e : v.elements) {
                e.state = StateIndex(info);
                CheckShaderState(e, *info);
            }
        }
    }

    // PixelShader = (ps), <ps>, (ps[1]) or (ps[n]) with n a uniform int.
    void ResolveShaderVar(StateAssign& a, const StateInfo& info) {
        std::string_view name = a.refName;
        SourceLoc loc = a.refLoc;
        const Expr* index = nullptr;
        if (name.empty() && a.value && a.value->kind == ExprKind::Name) {
            name = a.value->name;
            loc = a.value->loc;
        } else if (name.empty() && a.value && a.value->kind == ExprKind::Index &&
                   a.value->args[0]->kind == ExprKind::Name) {
            name = a.value->args[0]->name;
            loc = a.value->args[0]->loc;
            index = a.value->args[1];
        }
        auto it = name.empty() ? shaderVars_.end() : shaderVars_.find(name);
        if (it == shaderVars_.end()) {
            d_.Error(name.empty() ? a.loc : loc,
                     name.empty()
                         ? "expected 'compile <profile> <function>( )', a compiled shader or NULL for " +
                               Quote(info.name)
                         : Quote(name) + " is not a compiled shader");
            return;
        }
        const ShaderVar& v = *it->second;
        bool wantVertex = info.kind == StateKind::VertexShader;
        if (v.vertex != wantVertex) {
            d_.Error(loc, Quote(name) + " holds " + (v.vertex ? "vertex" : "pixel") + " shaders; " +
                              Quote(info.name) + " needs a " + (wantVertex ? "vertex" : "pixel") + " shader");
            return;
        }
        // Array and index must come together: an index on a single shader is as wrong as an array
        // without one.
        if ((v.arraySize > 0) != (index != nullptr)) {
            d_.Error(loc, Quote(name) + (index ? " is not an array"
                                               : " is an array: choose an element, as in (" +
                                                     std::string(name) + "[0])"));
            return;
        }
        // This points into ast_.shaderVars, so the variables must not be moved in memory while the
        // tree is in use.
        a.shaderVar = &v;
        if (!index)
            return;
        if (index->kind == ExprKind::Literal && index->literalType.base == Base::Int) {
            if (index->number >= v.arraySize) {
                d_.Error(index->loc, "index " + std::to_string(static_cast<long long>(index->number)) +
                                         " is out of range for " + Quote(name) + " (" +
                                         std::to_string(v.arraySize) + " elements)");
                return;
            }
            a.shaderElement = static_cast<int>(index->number);
            return;
        }
        if (index->kind == ExprKind::Name) {
            auto g = globals_.find(index->name);
            // The index may be a uniform scalar of type int, float or bool. Its value is not known
            // here, so the parameter itself is recorded and no range is checked.
            if (g != globals_.end() && g->second->IsUniformGlobal() &&
                (g->second->type.base == Base::Int || g->second->type.base == Base::Float ||
                 g->second->type.base == Base::Bool) &&
                g->second->type.IsNumericScalar()) {
                a.selector = g->second;
                return;
            }
        }
        d_.Error(index->loc, "a compiled-shader array is indexed by an integer or a scalar parameter");
    }

    void CheckShaderState(StateAssign& a, const StateInfo& info) {
        // NULL is a valid shader and has nothing to resolve.
        if (a.isNull)
            return;
        bool wantVertex = info.kind == StateKind::VertexShader;
        if (!a.isCompile) {
            ResolveShaderVar(a, info);
            return;
        }
        // A wrong profile does not end the check, so the entry point and its arguments can be
        // reported in the same run.
        const Profile* prof = FindProfile(a.profile);
        if (!prof) {
            d_.Error(a.profileLoc,
                     "unknown shader profile " + Quote(a.profile) +
                         " (expected vs_1_1, vs_2_0, vs_2_a, vs_3_0, ps_2_0, ps_2_a, ps_2_b or ps_3_0)");
        } else if ((prof->stage == d3d9::shader::Stage::Vertex) != wantVertex) {
            d_.Error(a.profileLoc, Quote(a.profile) + " is a " + (wantVertex ? "pixel" : "vertex") +
                                       " shader profile; " + Quote(info.name) + " needs a " +
                                       (wantVertex ? "vs_*" : "ps_*") + " profile");
        }
        // This gives the arguments the types that Convert reads below. No scope is open here, so
        // names in them can only be globals.
        for (Expr* arg : a.compileArgs)
            CheckExpr(arg);
        auto it = funcs_.find(a.entry);
        if (it == funcs_.end()) {
            d_.Error(a.entryLoc, "entry point " + Quote(a.entry) + " is not defined");
            return;
        }
        FuncDecl* f = it->second;
        if (!f->body) {
            d_.Error(a.entryLoc, "entry point " + Quote(a.entry) + " is declared but never defined");
            return;
        }
        a.entryFunc = f;
        // The compile arguments go to the uniform parameters in order, skipping the others. For
        // VS(float4 p : POSITION, uniform int n) the call compile vs_2_0 VS(2) gives one argument
        // for one uniform, n. Default values do not lower the count.
        std::vector<VarDecl*> uniforms;
        for (VarDecl* p : f->params)
            if (p->storage & kUniform)
                uniforms.push_back(p);
        if (uniforms.size() != a.compileArgs.size()) {
            d_.Error(a.entryLoc, Quote(a.entry) + " has " + std::to_string(uniforms.size()) +
                                     " uniform parameter" + (uniforms.size() == 1 ? "" : "s") +
                                     ", but 'compile' gives " +
                                     ArgCount(static_cast<int>(a.compileArgs.size())));
        } else {
            for (std::size_t i = 0; i < uniforms.size(); ++i)
                Convert(a.compileArgs[i]->type, uniforms[i]->type, a.compileArgs[i]->loc);
        }
        CheckEntrySemantics(f);
    }

    // True when every member of the struct has a semantic, or is itself a struct for which this
    // holds. Anything but a single struct gives false, so a plain value needs a semantic of its
    // own.
    bool HasSemantics(const Type& t) const {
        if (t.base != Base::Struct || t.IsArray())
            return false;
        for (const VarDecl* m : ast_.structs[t.structId]->members)
            if (!m->semantic.Present() && !HasSemantics(m->type))
                return false;
        return true;
    }

    void CheckEntrySemantics(FuncDecl* f) {
        // Several passes can compile the same function; remembering it keeps its messages from
        // being repeated for each of them.
        if (checkedEntries_.count(f))
            return;
        checkedEntries_[f] = true;
        for (VarDecl* p : f->params) {
            // Uniform parameters get their values from the compile arguments, so they need no
            // semantic.
            if (p->storage & kUniform)
                continue;
            if (!p->semantic.Present() && !HasSemantics(p->type)) {
                d_.Error(p->loc, "parameter " + Quote(p->name) + " of entry point " + Quote(f->name) +
                                     " needs a semantic (such as TEXCOORD0) or 'uniform'");
            }
        }
        if (f->returnType.base != Base::Void && !f->semantic.Present() && !HasSemantics(f->returnType)) {
            d_.Error(f->loc,
                     "the result of entry point " + Quote(f->name) + " needs a semantic (such as COLOR0)");
        }
    }

    // ---- recursion ----------------------------------------------------------------
    void CheckRecursion() {
        std::unordered_map<const FuncDecl*, int> color; // 0 new, 1 on the path, 2 done
        std::vector<const FuncDecl*> path;
        for (FuncDecl* f : ast_.functions)
            Visit(f, color, path);
    }

    void Visit(const FuncDecl* f, std::unordered_map<const FuncDecl*, int>& color,
               std::vector<const FuncDecl*>& path) {
        // Besides finished functions this stops very deep call chains, which bounds the recursion
        // of Visit itself. A function skipped for its depth keeps colour 0 and is visited later as
        // a starting point.
        if (color[f] != 0 || path.size() > 4096)
            return;
        color[f] = 1;
        path.push_back(f);
        for (const auto& [callee, loc] : f->callees) {
            // A callee still on the path closes a cycle. The chain runs from its place on the path
            // to the current function and back: for a calling b and b calling a it reads a -> b ->
            // a.
            if (color[callee] == 1) {
                std::string chain;
                auto start = std::find(path.begin(), path.end(), callee);
                for (auto it = start; it != path.end(); ++it)
                    chain += std::string((*it)->name) + " -> ";
                chain += std::string(callee->name);
                d_.Error(loc, "recursion is not allowed: " + chain);
            } else {
                Visit(callee, color, path);
            }
        }
        path.pop_back();
        // Finished, not new: another caller meeting this function later is no cycle and need not
        // walk it again.
        color[f] = 2;
    }

    Ast& ast_;
    Diagnostics& d_;
    // The keys of these tables are views of names held by the tree, so the names must outlive the
    // checker.
    std::unordered_map<std::string_view, VarDecl*> globals_;
    std::unordered_map<std::string_view, FuncDecl*> funcs_;
    std::unordered_map<std::string_view, ShaderVar*> shaderVars_;
    // The innermost scope is at the back. It is empty outside function bodies, where Lookup then
    // sees the globals alone.
    std::vector<std::unordered_map<std::string_view, VarDecl*>> scopes_;
    // Used as a set: the presence of a function means that its semantics were checked.
    std::unordered_map<const FuncDecl*, bool> checkedEntries_;
    // The function whose body is being walked, null outside one.
    FuncDecl* cur_ = nullptr;
    // Depth of enclosing loops at the current statement; zero makes break and continue an error.
    int loops_ = 0;
};

} // namespace

// The checker is discarded afterwards. The pointers it leaves in the nodes lead to declarations in
// the tree, not into its own tables, so they stay valid as long as the tree does. Whether the
// effect passed is read from diags, as nothing is returned.
void Check(Ast& ast, Diagnostics& diags) {
    Checker(ast, diags).Run();
}

} // namespace d3dx::effect
