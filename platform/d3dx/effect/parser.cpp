// Effect compiler, stage 2: the parser. Recursive descent from tokens to the
// syntax tree of effect_compiler.h; each parse function carries its grammar
// rule in the comment above it. Errors are collected, not fatal: after one the
// parser skips to the next ';' or '}' and goes on. Nesting of statements,
// braces and expressions is capped (kMaxNesting) so no input can exhaust the
// stack; the tree's own depth is tracked per expression for the later stages.
// Also here: the small helpers of the syntax-tree types.
//
// Sections, in file order (each under a banner of its name):
//   Syntax-tree helpers  the Type constructors and comparison, TypeName,
//                        FlatComponents, OpSpelling, StartOf. After them, the
//                        words of the language (keywords, modifiers, built-in
//                        numeric and object type names) and the Parser class,
//                        whose parts follow.
//   token access         reading the tokens: Cur, At, Next, Accept, AcceptWord.
//   errors               Error, Expect, ExpectSemi, and Synchronize, which skips
//                        to the next ';' or '}' after an error.
//   nesting guard        Guard, which holds nesting to kMaxNesting levels.
//   node creation        new expression, statement and variable nodes, and an
//                        expression's tree depth.
//   types                modifiers, type names (numeric, object, struct,
//                        vector<>, matrix<>), array suffixes, semantics,
//                        register(...) and annotations.
//   file                 the top level: struct declarations, techniques and
//                        passes with their state assignments and compile
//                        values, PixelShader/VertexShader variables, global
//                        declarations and declarators (sampler_state too),
//                        functions and their parameters.
//   statements           blocks, attributes, statements (return, break,
//                        continue, discard), local declarations, if, for,
//                        while and do.
//   expressions          initializers, the comma expression, assignment, the
//                        ternary, binary operators by precedence, unary
//                        operators and casts, postfix, call arguments and
//                        primary expressions.
// Parse, at the end, runs a Parser over the tokens.
#include "platform/d3dx/effect/effect_compiler.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace d3dx::effect {

// ---------------------------------------------------------------------------
// Syntax-tree helpers
// ---------------------------------------------------------------------------
Type Type::Vector(Base b, int n) {
    // Only cols is set; rows keeps its default. FlatComponents multiplies rows by cols for every
    // numeric type, so a vector counts n components only while that default is 1.
    Type t;
    t.base = b;
    t.shape = Shape::Vector;
    t.cols = static_cast<std::uint8_t>(n);
    return t;
}

// The order is rows first, as in the spelling: Matrix(Base::Float, 3, 4) is what TypeName prints
// as float3x4. Both sizes are narrowed to 8 bits without a check. The parser passes in 1 to 4
// only.
Type Type::Matrix(Base b, int r, int c) {
    Type t;
    t.base = b;
    t.shape = Shape::Matrix;
    t.rows = static_cast<std::uint8_t>(r);
    t.cols = static_cast<std::uint8_t>(c);
    return t;
}

// Array size and struct id count, so float3 and float3[2] differ, and two structs with equal
// members are still different types. The rowMajor flag is not compared: matrices that differ only
// in storage order are the same type here.
bool Type::SameAs(const Type& o) const {
    return base == o.base && shape == o.shape && rows == o.rows && cols == o.cols && structId == o.structId &&
           arraySize == o.arraySize;
}

// Builds the spelling used for a type in messages: base name, then dimensions, then array size. A
// 3 by 4 float matrix in an array of two comes out as "float3x4[2]". The error type returns at
// once, with no suffix.
std::string TypeName(const Type& type, const Ast& ast) {
    std::string s;
    switch (type.base) {
    case Base::Error:
        return "<error>";
    case Base::Void:
        s = "void";
        break;
    case Base::Bool:
        s = "bool";
        break;
    case Base::Int:
        s = "int";
        break;
    case Base::Float:
        s = "float";
        break;
    case Base::String:
        s = "string";
        break;
    case Base::Texture:
        s = "texture";
        break;
    case Base::Sampler:
        s = "sampler";
        break;
    case Base::Struct:
        // The id is checked against the table before it is used as an index, so a type with no
        // valid struct behind it still prints, as plain "struct".
        s = type.structId >= 0 && type.structId < static_cast<int>(ast.structs.size())
                ? std::string(ast.structs[type.structId]->name)
                : "struct";
        break;
    }
    // The second half of the test admits arrays with numeric elements whatever IsNumeric says of
    // arrays, so an array of float4 keeps its "4" before the "[n]".
    if (type.IsNumeric() ||
        (type.IsArray() && (type.base == Base::Bool || type.base == Base::Int || type.base == Base::Float))) {
        if (type.shape == Shape::Vector)
            s += std::to_string(type.cols);
        if (type.shape == Shape::Matrix)
            s += std::to_string(type.rows) + "x" + std::to_string(type.cols);
    }
    if (type.IsArray())
        s += "[" + std::to_string(type.arraySize) + "]";
    return s;
}

// Counts scalar slots, going into struct members recursively. For a struct of a float4x4 and a
// float3[2] the result is 16 + 3 * 2 = 22. Void and error types, and structs with an id out of
// range, count 0. The recursion ends because ParseStruct registers a struct name only after its
// closing brace, so a member's type can only be a struct that was finished earlier.
int FlatComponents(const Type& type, const Ast& ast) {
    int one = 0;
    if (type.base == Base::Struct) {
        if (type.structId >= 0 && type.structId < static_cast<int>(ast.structs.size()))
            for (const VarDecl* m : ast.structs[type.structId]->members)
                one += FlatComponents(m->type, ast);
    } else if (type.base == Base::Bool || type.base == Base::Int || type.base == Base::Float) {
        one = type.rows * type.cols;
    } else if (type.base == Base::Sampler || type.base == Base::Texture || type.base == Base::String) {
        one = 1; // an object handle
    }
    return type.IsArray() ? one * type.arraySize : one;
}

// Unary and binary operators with the same symbol share a spelling. For an assignment node,
// Op::None is plain '=' while a compound one stores the bare operator, so the node for "+=" yields
// "+" here and the caller has to add the '='.
std::string_view OpSpelling(Op op) {
    switch (op) {
    case Op::Add:
    case Op::Plus:
        return "+";
    case Op::Sub:
    case Op::Neg:
        return "-";
    case Op::Mul:
        return "*";
    case Op::Div:
        return "/";
    case Op::Mod:
        return "%";
    case Op::Lt:
        return "<";
    case Op::Gt:
        return ">";
    case Op::Le:
        return "<=";
    case Op::Ge:
        return ">=";
    case Op::Eq:
        return "==";
    case Op::Ne:
        return "!=";
    case Op::And:
        return "&&";
    case Op::Or:
        return "||";
    case Op::BitAnd:
        return "&";
    case Op::BitOr:
        return "|";
    case Op::BitXor:
        return "^";
    case Op::Shl:
        return "<<";
    case Op::Shr:
        return ">>";
    case Op::Not:
        return "!";
    case Op::BitNot:
        return "~";
    case Op::PreInc:
    case Op::PostInc:
        return "++";
    case Op::PreDec:
    case Op::PostDec:
        return "--";
    case Op::None:
        return "=";
    }
    // Reached only by a value that is none of the enumerators listed above; the switch has no
    // default on purpose of control flow, every case returns.
    return "?";
}

// The nodes listed first carry the location of their operator token, not of their first token, so
// the walk follows the leftmost operand. For a * b + c it goes from '+' to '*' to a. Parentheses
// leave no node behind, so for (a + b) * c the result is a, not the '('.
SourceLoc StartOf(const Expr* e) {
    // Sized refuses nodes deeper than kMaxNesting, so for a tree built here the loop reaches a
    // leaf before the count runs out. The bound keeps the walk finite in any case.
    for (int guard = 0; guard < kMaxNesting + 2; ++guard) {
        switch (e->kind) {
        case ExprKind::Binary:
        case ExprKind::Assign:
        case ExprKind::Ternary:
        case ExprKind::Index:
        case ExprKind::Member:
        case ExprKind::Comma:
            e = e->args[0];
            continue;
        case ExprKind::Unary:
            // A prefix operator is itself the first token of its expression. For a postfix one the
            // location is that of the trailing ++ or --, so the walk has to go on into the
            // operand.
            if (e->op != Op::PostInc && e->op != Op::PostDec)
                return e->loc;
            e = e->args[0];
            continue;
        default:
            return e->loc;
        }
    }
    return e->loc;
}

namespace {

// Words that may not name a struct, member, variable or parameter. The comparison is
// case-sensitive, unlike IsEffectWord. Type names such as float are not in the list; they are
// recognized by IsTypeAt. Technique and pass names are not checked against it.
bool IsKeyword(std::string_view s) {
    static constexpr std::string_view kWords[] = {
        "if",      "else",     "for",       "while",        "do",     "return",  "break",         "continue",
        "discard", "struct",   "technique", "technique9",   "pass",   "compile", "sampler_state", "true",
        "false",   "static",   "const",     "uniform",      "extern", "in",      "out",           "inout",
        "shared",  "volatile", "row_major", "column_major", "inline", "typedef", "NULL",
    };
    return std::find(std::begin(kWords), std::end(kWords), s) != std::end(kWords);
}

// Storage and parameter modifiers; interpolation modifiers are accepted and ignored.
bool ModifierFlag(std::string_view s, std::uint16_t* flag) {
    // The return value, not the flag, says whether the word is a modifier: several words are valid
    // with flag 0 and leave no trace in the result. "inout" sets both direction bits, so "in out"
    // and "inout" give equal flags.
    struct M {
        std::string_view name;
        std::uint16_t flag;
    };
    static constexpr M kMods[] = {
        {"static", kStatic},
        {"const", kConst},
        {"uniform", kUniform},
        {"extern", kExtern},
        {"in", kIn},
        {"out", kOut},
        {"inout", kIn | kOut},
        {"shared", kShared},
        {"volatile", kVolatile},
        {"row_major", kRowMajor},
        {"column_major", kColumnMajor},
        {"inline", 0},
        {"precise", 0},
        {"linear", 0},
        {"centroid", 0},
        {"nointerpolation", 0},
        {"noperspective", 0},
    };
    for (const M& m : kMods) {
        if (m.name == s) {
            *flag = m.flag;
            return true;
        }
    }
    return false;
}

// Scalar base names of the numeric types.
bool NumericBase(std::string_view s, Base* base) {
    // The language's wider set of names folds onto three bases: uint and dword become Int, half
    // and double become Float. The width or sign asked for is not kept. On failure *base is left
    // as it was.
    if (s == "bool")
        *base = Base::Bool;
    else if (s == "int" || s == "uint" || s == "dword")
        *base = Base::Int;
    else if (s == "float" || s == "half" || s == "double")
        *base = Base::Float;
    else
        return false;
    return true;
}

// "float", "float3", "half4x4", "int2": the numeric type named by one word.
bool BuiltinNumeric(std::string_view s, Type* out) {
    // No entry is the beginning of another entry, so at most one prefix can match and the order of
    // the table does not matter. Keep that true when adding a name.
    static constexpr std::string_view kPrefixes[] = {"float", "half", "double", "bool",
                                                     "int",   "uint", "dword"};
    for (std::string_view p : kPrefixes) {
        if (s.substr(0, p.size()) != p)
            continue;
        // Left uninitialized because NumericBase knows each of the prefixes in the table and so
        // always sets it. A prefix added here has to be added there too.
        Base b;
        NumericBase(p, &b);
        std::string_view rest = s.substr(p.size());
        if (rest.empty()) {
            *out = Type::Scalar(b);
            return true;
        }
        auto dim = [](char c) { return c >= '1' && c <= '4'; };
        // One digit makes a vector, so float1 is a vector of one column and not the same type as
        // float, whose shape is scalar.
        if (rest.size() == 1 && dim(rest[0])) {
            *out = Type::Vector(b, rest[0] - '0');
            return true;
        }
        // "half4x4" leaves "4x4": '4' - '0' gives 4 rows and 4 columns of Base::Float. "float5"
        // and "float4x5" fail the range test and are not type names.
        if (rest.size() == 3 && dim(rest[0]) && rest[1] == 'x' && dim(rest[2])) {
            *out = Type::Matrix(b, rest[0] - '0', rest[2] - '0');
            return true;
        }
        // The prefix matched but the rest is no dimension, as in an ordinary name like "integer"
        // (prefix "int", rest "eger"). No other prefix can match, so the search ends and the word
        // stays usable as an identifier.
        return false;
    }
    return false;
}

// The dimensional variants all collapse to one texture and one sampler type, so sampler2D and
// samplerCUBE cannot be told apart in the tree. "void" is handled here as well, which lets a
// function's return type go through ParseType like any other.
bool BuiltinObject(std::string_view s, Type* out) {
    if (s == "texture" || s == "texture2D" || s == "Texture2D" || s == "texture1D" || s == "texture3D" ||
        s == "textureCUBE" || s == "Texture") {
        *out = Type::Scalar(Base::Texture);
        return true;
    }
    if (s == "sampler" || s == "sampler2D" || s == "sampler1D" || s == "sampler3D" || s == "samplerCUBE") {
        *out = Type::Scalar(Base::Sampler);
        return true;
    }
    if (s == "string") {
        *out = Type::Scalar(Base::String);
        return true;
    }
    if (s == "void") {
        *out = Type::Void();
        return true;
    }
    return false;
}

// Parse functions share one convention: false or null means an error was already raised and the
// caller must hand the failure up without adding its own. It travels to the nearest loop that
// calls Synchronize, which finds a place to resume. An optional part that is absent is success,
// not failure.
class Parser {
  public:
    // The token vector is held by reference and must outlive the parser. It must not be empty and
    // must end in a Tok::End token: Cur indexes it unchecked, and Next relies on End to stop.
    // Names in the tree are string views of token text, so those characters must stay alive as
    // long as the returned Ast.
    Parser(const std::vector<Token>& tokens, Diagnostics& diags) : toks_(tokens), diags_(diags) {}

    Ast Run() {
        ParseFile();
        // The tree is moved out, so a parser is good for one run only.
        return std::move(ast_);
    }

  private:
    // ---- token access -----------------------------------------------------
    const Token& Cur() const { return toks_[pos_]; }
    // Lookahead past the end is clamped to the last token, so callers can peek without checking
    // how many tokens remain.
    const Token& At(std::size_t ahead) const {
        std::size_t i = std::min(pos_ + ahead, toks_.size() - 1);
        return toks_[i];
    }
    // At the very first token there is no previous one, and the first token itself is returned.
    const Token& Prev() const { return toks_[pos_ > 0 ? pos_ - 1 : 0]; }
    bool Is(Tok k) const { return Cur().kind == k; }
    bool IsWord(std::string_view w) const { return Cur().kind == Tok::Ident && Cur().text == w; }
    // Effect keywords (technique, pass, compile, sampler_state, NULL) in any case.
    bool IsEffectWord(std::string_view w, std::size_t ahead = 0) const {
        // The lengths are compared first, because std::equal is given only the end of w and would
        // otherwise read past a shorter token. With the fold, "technique", "Technique" and
        // "TECHNIQUE" all match. IsWord, used for the statement keywords, is exact.
        const Token& t = At(ahead);
        return t.kind == Tok::Ident && t.text.size() == w.size() &&
               std::equal(w.begin(), w.end(), t.text.begin(), [](char a, char b) {
                   // The casts matter: std::tolower is undefined for a negative char value, which
                   // a non-ASCII byte can be where char is signed.
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    }
    bool AtEnd() const { return Cur().kind == Tok::End; }
    void Next() {
        // The End token is never stepped over. This keeps pos_ a valid index however often Next is
        // called at the end of input.
        if (!AtEnd())
            ++pos_;
    }
    bool Accept(Tok k) {
        if (!Is(k))
            return false;
        Next();
        return true;
    }
    bool AcceptWord(std::string_view w) {
        if (!IsWord(w))
            return false;
        Next();
        return true;
    }

    // ---- errors -------------------------------------------------------------
    void Error(SourceLoc loc, std::string message) {
        // Only the first error since the last Synchronize is reported; what follows in the same
        // construct is usually a consequence of it. Code that reports through diags_ directly goes
        // around this state and does not enter it, for errors after which parsing carries on
        // normally.
        if (!panic_)
            diags_.Error(loc, std::move(message));
        panic_ = true;
    }
    void ErrorExpected(std::string_view what) {
        Error(Cur().loc, "expected " + std::string(what) + ", found " + DescribeToken(Cur()));
    }
    // The unexpected token is not consumed on failure, so the message can describe it and
    // Synchronize can still see it. Without a description in `what`, the token's own spelling in
    // quotes is used.
    bool Expect(Tok k, std::string_view what = {}) {
        if (Accept(k))
            return true;
        ErrorExpected(what.empty() ? "'" + std::string(TokSpelling(k)) + "'" : std::string(what));
        return false;
    }
    // A missing ';' is reported where it belongs, right after the previous
    // token, and parsing goes on as if it were there.
    void ExpectSemi() {
        if (Accept(Tok::Semi))
            return;
        // panic_ is tested but not set: since parsing continues as if the ';' had been there, a
        // real error in the next statement must still be reported.
        if (!panic_)
            diags_.Error(Prev().endLoc, "expected ';' before " + DescribeToken(Cur()));
    }
    // Skips to just past the next ';' or to the next '}' at this level.
    void Synchronize(bool consumeBrace) {
        // Counts brackets opened while skipping, of all three kinds together. A ';' inside them
        // does not end the skip, so a bad declaration followed by a whole "{ ... }" body is passed
        // over as one piece instead of being resumed in its middle.
        int depth = 0;
        while (!AtEnd()) {
            Tok k = Cur().kind;
            if (k == Tok::LBrace || k == Tok::LParen || k == Tok::LBracket) {
                ++depth;
            } else if (k == Tok::RParen || k == Tok::RBracket) {
                // An opener may have been consumed before the error was found, so a closer without
                // a partner is normal here and must not take the count below zero.
                if (depth > 0)
                    --depth;
            } else if (k == Tok::RBrace) {
                if (depth == 0) {
                    // This brace closes the construct around the error. Loops inside a block, pass
                    // or sampler_state pass false and leave it for their own Expect. The top level
                    // passes true, since nothing there is waiting for it.
                    if (consumeBrace)
                        Next();
                    break;
                }
                --depth;
                // The skipped part ended with its own closing brace. The skip stops here, taking
                // an optional ';' along, so that the next declaration or statement after a broken
                // body is parsed and not lost.
                if (depth == 0) {
                    Next();
                    if (Is(Tok::Semi))
                        Next();
                    break;
                }
            } else if (k == Tok::Semi && depth == 0) {
                Next();
                break;
            }
            Next();
        }
        // Errors are reported again from here on. Each caller that recovers has to come through
        // this line, or later mistakes would stay silent.
        panic_ = false;
    }

    // ---- nesting guard ------------------------------------------------------
    struct Guard {
        // Placed on the stack by ParseStatement, ParseInitializer, ParseNested and ParseUnary.
        // Every recursive path through the grammar passes one of these four, and they share one
        // counter, so the statements around an expression use up levels too. A new recursive rule
        // that avoids all four needs its own Guard.
        Parser& p;
        bool ok;
        // The counter goes up even when the limit is exceeded, because the destructor runs either
        // way and takes it down again. The caller must test ok and return at once when it is
        // false.
        explicit Guard(Parser& parser) : p(parser), ok(++parser.depth_ <= kMaxNesting) {
            // The message is given once per parse. Later hits only set panic_, which mutes the
            // follow-on errors of the failing functions until the next Synchronize.
            if (!ok && !p.tooDeepReported_) {
                p.tooDeepReported_ = true;
                p.Error(p.Cur().loc,
                        "nesting is too deep (more than " + std::to_string(kMaxNesting) + " levels)");
            } else if (!ok) {
                p.panic_ = true;
            }
        }
        ~Guard() { --p.depth_; }
    };

    // ---- node creation ------------------------------------------------------
    Expr* NewExpr(ExprKind kind, SourceLoc loc) {
        // The node is owned by ast_ and linked by plain pointer. More nodes are added while
        // earlier pointers are in use, so the containers for expressions, statements and variables
        // must keep element addresses when they grow and when the Ast is moved. A node whose parse
        // fails stays in its container but is not linked into the tree.
        Expr& e = ast_.exprs.emplace_back();
        e.kind = kind;
        e.loc = loc;
        return &e;
    }
    // Sets the node's tree depth from its children; null when too deep.
    Expr* Sized(Expr* e) {
        // Call this after args is filled, as the last step of building a node. It is needed
        // besides Guard because loops build deep trees without recursion: a + b + c + d nests one
        // level per operator on the left, while the parser itself stays at the same stack depth.
        // Leaves are not passed through here and keep their default depth.
        int d = 0;
        for (Expr* a : e->args)
            if (a)
                d = std::max(d, a->depth);
        // One more than the deepest child. In a + b * c the product is one deeper than its leaves,
        // and the sum one deeper than the product.
        e->depth = d + 1;
        if (e->depth > kMaxNesting) {
            Error(e->loc,
                  "expression is nested too deeply (more than " + std::to_string(kMaxNesting) + " levels)");
            return nullptr;
        }
        return e;
    }
    Stmt* NewStmt(StmtKind kind, SourceLoc loc) {
        Stmt& s = ast_.stmts.emplace_back();
        s.kind = kind;
        s.loc = loc;
        return &s;
    }
    VarDecl* NewVar() { return &ast_.vars.emplace_back(); }

    // ---- types ----------------------------------------------------------------
    bool IsTypeAt(std::size_t ahead) const {
        // Answers without consuming anything, so it can be used to choose between rules. "vector"
        // and "matrix" need their own test because BuiltinNumeric knows only names with a scalar
        // prefix. A struct name counts from the end of its declaration onward.
        const Token& t = At(ahead);
        if (t.kind != Tok::Ident)
            return false;
        Type dummy;
        return BuiltinNumeric(t.text, &dummy) || BuiltinObject(t.text, &dummy) || t.text == "vector" ||
               t.text == "matrix" || structNames_.count(t.text) > 0;
    }
    bool IsModifierAt(std::size_t ahead) const {
        // The flag is thrown away; only whether the word is a modifier matters.
        std::uint16_t f;
        return At(ahead).kind == Tok::Ident && ModifierFlag(At(ahead).text, &f);
    }

    // modifiers = ("static" | "const" | "uniform" | "extern" | "in" | "out" | "inout" | "row_major" | ...)*
    std::uint16_t ParseModifiers() {
        // Words may come in any order and repeat; their bits are OR-ed together. Contradictory
        // pairs such as row_major with column_major are not rejected here, both bits are simply
        // set.
        std::uint16_t flags = 0;
        std::uint16_t f = 0;
        while (Cur().kind == Tok::Ident && ModifierFlag(Cur().text, &f)) {
            flags |= f;
            Next();
        }
        return flags;
    }

    // type = numeric-name | object-name | struct-name | "vector" ("<" base "," n ">")? | "matrix" ("<" base
    // "," r "," c ">")?
    bool ParseType(Type* out) {
        // t refers to an element of the token vector, so it still names the first token of the
        // type after Next has moved on. On each failing path *out is left unchanged.
        const Token& t = Cur();
        if (t.kind != Tok::Ident) {
            ErrorExpected("a type");
            return false;
        }
        if (BuiltinNumeric(t.text, out) || BuiltinObject(t.text, out)) {
            Next();
            return true;
        }
        if (auto it = structNames_.find(t.text); it != structNames_.end()) {
            Next();
            *out = Type::Scalar(Base::Struct);
            // The id is an index into ast_.structs, the same one TypeName and FlatComponents look
            // up.
            out->structId = it->second;
            return true;
        }
        if (t.text == "vector" || t.text == "matrix") {
            bool isMatrix = t.text == "matrix";
            Next();
            // The bare words are shorthands: "vector" alone is float4 and "matrix" alone is
            // float4x4.
            if (!Accept(Tok::Lt)) {
                *out = isMatrix ? Type::Matrix(Base::Float, 4, 4) : Type::Vector(Base::Float, 4);
                return true;
            }
            Base b = Base::Float;
            if (Cur().kind != Tok::Ident || !NumericBase(Cur().text, &b)) {
                ErrorExpected("a scalar type");
                return false;
            }
            Next();
            int dims[2] = {4, 4};
            // A vector reads one dimension, a matrix two, rows first. matrix<float, 3, 4> fills
            // dims with {3, 4} and ends up equal to float3x4; vector<int, 2> equals int2.
            for (int i = 0; i < (isMatrix ? 2 : 1); ++i) {
                if (!Expect(Tok::Comma))
                    return false;
                // The range is tested on the token's floating-point value, before the cast to int,
                // so an enormous literal is refused rather than converted.
                if (!Is(Tok::Int) || Cur().value < 1 || Cur().value > 4) {
                    ErrorExpected("a dimension from 1 to 4");
                    return false;
                }
                dims[i] = static_cast<int>(Cur().value);
                Next();
            }
            if (!Expect(Tok::Gt))
                return false;
            *out = isMatrix ? Type::Matrix(b, dims[0], dims[1]) : Type::Vector(b, dims[0]);
            return true;
        }
        ErrorExpected("a type");
        return false;
    }

    // array-suffix = "[" integer "]"
    bool ParseArraySuffix(Type* type) {
        // With no '[' the type is left alone and the call succeeds, so callers run this after
        // every name without looking first.
        if (!Is(Tok::LBracket))
            return true;
        SourceLoc loc = Cur().loc;
        Next();
        if (!Is(Tok::Int)) {
            ErrorExpected("an integer array size");
            return false;
        }
        // Kept as a double until both limits have been checked. Converting to int first could
        // overflow on a long literal and let it slip past the comparison.
        double n = Cur().value;
        Next();
        if (!Expect(Tok::RBracket))
            return false;
        if (n < 1) {
            Error(loc, "array size must be at least 1");
            return false;
        }
        if (n > kMaxArrayElements) {
            Error(loc, "array size " + std::to_string(static_cast<long long>(n)) +
                           " is too large (the limit is " + std::to_string(kMaxArrayElements) + ")");
            return false;
        }
        // Checked explicitly because a type has room for one array size only. Left alone, float
        // a[2][3] would fail later with a message about an unexpected '['.
        if (Is(Tok::LBracket)) {
            Error(Cur().loc, "arrays of arrays are not supported");
            return false;
        }
        type->arraySize = static_cast<int>(n);
        return true;
    }

    // semantic = (":" name | ":" "register" "(" name ")")*
    bool ParseSemantic(Semantic* sem) {
        // Loops because a name can carry several of these, as in ": TEXCOORD0 : register(c4)". The
        // binding and the text go to separate fields of the same Semantic, so their order does not
        // matter. Of two plain semantics the later one replaces the earlier.
        while (Is(Tok::Colon)) {
            Next();
            if (Cur().kind != Tok::Ident) {
                ErrorExpected("a semantic");
                return false;
            }
            if (Cur().text == "register") {
                if (!ParseRegister(sem))
                    return false;
                continue;
            }
            if (Cur().text == "packoffset") {
                SourceLoc loc = Cur().loc;
                Next();
                if (!Expect(Tok::LParen))
                    return false;
                // The contents are skipped unread. Stopping at ';' as well keeps a missing ')'
                // from swallowing the declarations that follow; the Expect below then reports it.
                while (!AtEnd() && !Is(Tok::RParen) && !Is(Tok::Semi))
                    Next();
                if (!Expect(Tok::RParen))
                    return false;
                diags_.Warning(loc, "packoffset is ignored; the effect places parameters itself");
                continue;
            }
            sem->text = Cur().text;
            sem->loc = Cur().loc;
            Next();
        }
        return true;
    }

    // register = "register" "(" (stage ",")? name ")", name being c<n> or s<n>
    // (other register files are accepted and ignored with a warning)
    bool ParseRegister(Semantic* sem) {
        // Fills in the register fields of *sem only once the closing ')' has been read, so a
        // failed clause leaves them as they were.
        SourceLoc loc = Cur().loc;
        Next();
        if (!Expect(Tok::LParen))
            return false;
        Semantic::Stage stage = Semantic::Stage::Any;
        // The stage is optional, and the comma after the name is what gives it away: "ps_2_0, s0"
        // has one, plain "s0" does not. Only the first two letters decide, so "vs" and "vs_3_0"
        // both mean the vertex stage. Without a stage the binding is for any.
        if (Cur().kind == Tok::Ident && At(1).kind == Tok::Comma) {
            std::string_view p = Cur().text;
            if (p.substr(0, 2) == "vs")
                stage = Semantic::Stage::Vertex;
            else if (p.substr(0, 2) == "ps")
                stage = Semantic::Stage::Pixel;
            else {
                ErrorExpected("a shader stage such as ps or vs_2_0");
                return false;
            }
            // Two steps: the stage name and the comma already seen by the lookahead.
            Next();
            Next();
        }
        if (Cur().kind != Tok::Ident) {
            ErrorExpected("a register such as c4 or s0");
            return false;
        }
        std::string_view r = Cur().text;
        SourceLoc regLoc = Cur().loc;
        int index = -1;
        // One letter and one to four digits. The length limit keeps the number at 9999 or below,
        // well inside what atoi can return. "c12" gives 12, "s0" gives 0; a bare "c" or "c12345"
        // leaves -1 and is reported below.
        if (r.size() >= 2 && r.size() <= 5 &&
            std::all_of(r.begin() + 1, r.end(), [](char c) { return c >= '0' && c <= '9'; }))
            index = std::atoi(std::string(r.substr(1)).c_str());
        // Folded to lower case so that C4 and c4 are the same register.
        char file = static_cast<char>(std::tolower(static_cast<unsigned char>(r[0])));
        if (index < 0) {
            ErrorExpected("a register such as c4 or s0");
            return false;
        }
        Next();
        if (!Expect(Tok::RParen))
            return false;
        // A well-formed register of another kind is valid input and only gets a warning. The
        // register fields stay untouched and parsing goes on with the rest of the declaration.
        if (file != 'c' && file != 's') {
            diags_.Warning(loc,
                           "register " + std::string(r) + " is ignored; only c and s registers are bound");
            return true;
        }
        sem->regFile = file;
        sem->regIndex = index;
        sem->regStage = stage;
        sem->regLoc = regLoc;
        return true;
    }

    // annotations = "<" (type name "=" initializer ";")* ">"
    bool ParseAnnotations(std::vector<VarDecl*>* out) {
        // Annotations are optional wherever this is called, so anything but '<' is success with
        // nothing added.
        if (!Is(Tok::Lt))
            return true;
        Next();
        while (!Is(Tok::Gt) && !AtEnd()) {
            VarDecl* v = NewVar();
            // A provisional place at the type, replaced by that of the name once there is one.
            v->loc = Cur().loc;
            if (!ParseType(&v->type))
                return false;
            if (Cur().kind != Tok::Ident) {
                ErrorExpected("an annotation name");
                return false;
            }
            v->name = Cur().text;
            v->loc = Cur().loc;
            Next();
            if (!ParseArraySuffix(&v->type))
                return false;
            if (!Expect(Tok::Assign))
                return false;
            v->init = ParseInitializer();
            if (!v->init)
                return false;
            // This ';' is required and not merely expected as elsewhere. It ends the value before
            // the closing '>', which the expression parser would otherwise read as a greater-than
            // operator and go on past the end of the annotations.
            if (!Expect(Tok::Semi))
                return false;
            // Added only when complete, so the list never holds an annotation without a value.
            out->push_back(v);
        }
        return Expect(Tok::Gt, "'>' to end the annotations");
    }

    // ---- file -------------------------------------------------------------------
    // file = top-decl*
    void ParseFile() {
        // Also stops once the diagnostics hold too many errors, since more of them would be of no
        // use.
        while (!AtEnd() && !diags_.TooMany()) {
            std::size_t before = pos_;
            // A failed declaration leaves the position wherever it gave up; the skip moves it to a
            // likely start of the next one.
            if (!ParseTopDecl())
                Synchronize(true);
            if (pos_ == before)
                Next(); // always make progress
        }
    }

    // top-decl = ";" | struct-decl | technique | global-decl
    bool ParseTopDecl() {
        // Stray semicolons are legal at the top level, for instance after the '}' of a function.
        if (Accept(Tok::Semi))
            return true;
        if (IsWord("struct"))
            return ParseStruct();
        if (IsEffectWord("technique") || IsEffectWord("technique9"))
            return ParseTechnique();
        // The word alone is not enough: only with a name right after it is it the start of a
        // shader variable. The lookahead is what allows ParseShaderVar to take its name without
        // checking.
        if ((IsEffectWord("PixelShader") || IsEffectWord("VertexShader")) && At(1).kind == Tok::Ident)
            return ParseShaderVar();
        return ParseGlobalDecl();
    }

    // struct-decl = "struct" name "{" (modifiers type name array-suffix? semantic? ";")* "}" ";"
    bool ParseStruct() {
        Next();
        if (Cur().kind != Tok::Ident || IsKeyword(Cur().text)) {
            ErrorExpected("a struct name");
            return false;
        }
        // Parsed in place in its store, but not yet visible. Only the last two steps of this
        // function make it known by name and by id, so a struct with a syntax error never becomes
        // a type.
        StructDecl& s = ast_.structStore.emplace_back();
        s.name = Cur().text;
        s.loc = Cur().loc;
        Next();
        if (!Expect(Tok::LBrace))
            return false;
        while (!Is(Tok::RBrace) && !AtEnd()) {
            // Modifiers are allowed on members, but their flags are not kept.
            ParseModifiers();
            Type t;
            if (!ParseType(&t))
                return false;
            // One type can serve several members: "float a, b[2];" makes two, and each starts from
            // its own copy of t so that the array size of b does not reach the next one.
            do {
                if (Cur().kind != Tok::Ident || IsKeyword(Cur().text)) {
                    ErrorExpected("a member name");
                    return false;
                }
                VarDecl* m = NewVar();
                m->type = t;
                m->name = Cur().text;
                m->loc = Cur().loc;
                Next();
                if (!ParseArraySuffix(&m->type) || !ParseSemantic(&m->semantic))
                    return false;
                s.members.push_back(m);
            } while (Accept(Tok::Comma));
            ExpectSemi();
        }
        if (!Expect(Tok::RBrace))
            return false;
        ExpectSemi();
        // The first definition stays in force. This is an error of meaning, not of syntax, so it
        // is reported directly and true is returned: a skip at this point would throw away the
        // declaration after the struct.
        if (structNames_.count(s.name)) {
            diags_.Error(s.loc, "redefinition of struct '" + std::string(s.name) + "'");
            return true;
        }
        // The size before the push_back is the index the struct is about to get, so the two lines
        // must stay in this order. Registering after the members keeps a struct from containing
        // itself.
        structNames_[s.name] = static_cast<int>(ast_.structs.size());
        ast_.structs.push_back(&s);
        return true;
    }

    // technique = "technique" name? annotations? "{" pass* "}"
    bool ParseTechnique() {
        Technique tech;
        tech.loc = Cur().loc;
        Next();
        // The name is optional. When there is one the location moves to it, so messages point at
        // the name and not at the keyword.
        if (Cur().kind == Tok::Ident) {
            tech.name = Cur().text;
            tech.loc = Cur().loc;
            Next();
        }
        if (!ParseAnnotations(&tech.annotations))
            return false;
        if (!Expect(Tok::LBrace))
            return false;
        while (!Is(Tok::RBrace) && !AtEnd()) {
            if (!IsEffectWord("pass")) {
                ErrorExpected("'pass'");
                return false;
            }
            Pass pass;
            if (!ParsePass(&pass)) {
                // The technique is recorded with the passes completed so far; the broken pass is
                // dropped. The failure still goes up so that the top level skips the remainder.
                ast_.techniques.push_back(std::move(tech));
                return false;
            }
            tech.passes.push_back(std::move(pass));
        }
        // The result is held back so that a technique without its closing brace is recorded as
        // well. The ';' after it is optional.
        bool ok = Expect(Tok::RBrace);
        Accept(Tok::Semi);
        ast_.techniques.push_back(std::move(tech));
        return ok;
    }

    // pass = "pass" name? annotations? "{" state-assign* "}"
    bool ParsePass(Pass* pass) {
        pass->loc = Cur().loc;
        Next();
        if (Cur().kind == Tok::Ident) {
            pass->name = Cur().text;
            pass->loc = Cur().loc;
            Next();
        }
        if (!ParseAnnotations(&pass->annotations))
            return false;
        if (!Expect(Tok::LBrace))
            return false;
        while (!Is(Tok::RBrace) && !AtEnd()) {
            StateAssign a;
            std::size_t before = pos_;
            // A fresh StateAssign is used each time, so nothing of a failed one leaks into the
            // next. An error costs that single state: the skip ends after its ';' or stops before
            // the '}' of the pass, and the states after it are still read.
            if (ParseStateAssign(&a)) {
                pass->states.push_back(std::move(a));
            } else {
                Synchronize(false);
                if (pos_ == before)
                    Next();
            }
        }
        return Expect(Tok::RBrace);
    }

    // state-assign = name ("[" integer "]")? "=" state-value ";"
    // state-value  = "compile" profile name "(" args ")" | "<" name ">" | expr
    bool ParseStateAssign(StateAssign* a) {
        // Used for the states of a pass and for those in a sampler_state block. State names are
        // only recorded here, not checked, so any identifier is accepted.
        if (Cur().kind != Tok::Ident) {
            ErrorExpected("a state name");
            return false;
        }
        a->name = Cur().text;
        a->loc = Cur().loc;
        Next();
        if (Accept(Tok::LBracket)) {
            // The suffix selects a numbered stage, as in "Texture[1] = <tex>;", which stores index
            // 1. Without it the index keeps its default.
            if (!Is(Tok::Int) || Cur().value > 15) {
                ErrorExpected("a stage index from 0 to 15");
                return false;
            }
            a->index = static_cast<int>(Cur().value);
            Next();
            if (!Expect(Tok::RBracket))
                return false;
        }
        if (!Expect(Tok::Assign))
            return false;
        // The special values have to be tried before the general expression. In an expression, a
        // differently cased spelling such as "null" would be taken for an ordinary variable name,
        // and the exact one refused as a keyword.
        if (IsEffectWord("compile")) {
            if (!ParseCompile(a))
                return false;
        } else if (Is(Tok::Lt)) {
            // No expression begins with '<', so the form "<name>" cannot be confused with one.
            // Only the name and its place are stored; it is not looked up here.
            Next();
            if (!TakeName(&a->refName, &a->refLoc, "a texture or sampler name") || !Expect(Tok::Gt))
                return false;
        } else if (IsEffectWord("NULL")) {
            a->isNull = true;
            Next();
        } else {
            a->value = ParseExpr();
            if (!a->value)
                return false;
        }
        ExpectSemi();
        return true;
    }

    // compile = "compile" profile name "(" args
    bool ParseCompile(StateAssign* a) {
        Next();
        a->isCompile = true;
        // The && chain is the grammar in order: each step runs only if the one before it
        // succeeded. "compile vs_2_0 Main(1)" gives profile vs_2_0, entry Main and one argument.
        // ParseArgs takes the ')' itself, and the ';' is left to the caller because in a shader
        // array a ',' may follow instead.
        return TakeName(&a->profile, &a->profileLoc, "a shader profile such as vs_2_0 or ps_2_0") &&
               TakeName(&a->entry, &a->entryLoc, "the name of the entry-point function") &&
               Expect(Tok::LParen) && ParseArgs(&a->compileArgs);
    }

    // A name token: its text and place, or an error saying `what` was expected.
    bool TakeName(std::string_view* name, SourceLoc* loc, const char* what) {
        // Keywords are not refused here, any identifier will do. On failure neither output is
        // written.
        if (Cur().kind != Tok::Ident) {
            ErrorExpected(what);
            return false;
        }
        *name = Cur().text;
        *loc = Cur().loc;
        Next();
        return true;
    }

    // shader-var = ("PixelShader" | "VertexShader") name ("[" integer "]")? "="
    //              (shader-value | "{" shader-value ("," shader-value)* ","? "}") ";"
    // shader-value = compile | "NULL"
    bool ParseShaderVar() {
        // Added to the tree before it is parsed, so a variable with a faulty value is still
        // present afterwards, with the elements read so far.
        ShaderVar& v = ast_.shaderVars.emplace_back();
        v.vertex = IsEffectWord("VertexShader");
        Next();
        v.name = Cur().text;
        v.loc = Cur().loc;
        Next();
        // A throwaway type, there only so that the array rule with its limits can be reused. Just
        // the size is taken from it.
        Type dims;
        if (!ParseArraySuffix(&dims))
            return false;
        v.arraySize = dims.arraySize;
        if (!Expect(Tok::Assign))
            return false;
        // Braces are accepted only for an array. An array may also be given a single value without
        // them, in which case the loop runs once.
        bool list = v.arraySize > 0 && Accept(Tok::LBrace);
        do {
            // Reached after a comma or right after the '{', so a trailing comma and an empty list
            // are both allowed. Testing before emplace_back avoids a blank last element.
            if (list && Is(Tok::RBrace))
                break;
            StateAssign& a = v.elements.emplace_back();
            // Named as if it were the matching state of a pass, so the element looks like any
            // other StateAssign to code that handles those.
            a.name = v.vertex ? "VertexShader" : "PixelShader";
            a.loc = Cur().loc;
            if (IsEffectWord("NULL")) {
                a.isNull = true;
                Next();
            } else if (!IsEffectWord("compile")) {
                ErrorExpected("'compile <profile> <function>( )' or NULL");
                return false;
            } else if (!ParseCompile(&a)) {
                return false;
            }
        } while (list && Accept(Tok::Comma));
        if (list && !Expect(Tok::RBrace))
            return false;
        ExpectSemi();
        return true;
    }

    // global-decl = modifiers type (function | declarator ("," declarator)* ";")
    bool ParseGlobalDecl() {
        std::uint16_t storage = ParseModifiers();
        Type t;
        if (!ParseType(&t))
            return false;
        // The storage order belongs to the type, so it is copied from the modifier bits.
        // column_major, like no modifier at all, leaves it false.
        t.rowMajor = (storage & kRowMajor) != 0;
        if (Cur().kind != Tok::Ident || IsKeyword(Cur().text)) {
            ErrorExpected("a name");
            return false;
        }
        // Functions and variables begin alike, and the token after the name decides: '(' means a
        // function. The modifiers read so far are not passed on to it.
        if (At(1).kind == Tok::LParen)
            return ParseFunction(t);
        do {
            VarDecl* v = ParseDeclarator(t, storage, true);
            if (!v)
                return false;
            ast_.globals.push_back(v);
        } while (Accept(Tok::Comma));
        ExpectSemi();
        return true;
    }

    // declarator = name array-suffix? semantic? annotations? ("=" (initializer | "sampler_state" "{"
    // state-assign* "}"))?
    VarDecl* ParseDeclarator(const Type& type, std::uint16_t storage, bool global) {
        // Shared by global and local declarations. Type and storage are those of the whole
        // declaration; the array size, semantic and initial value belong to this name alone, which
        // is why v->type is a copy.
        if (Cur().kind != Tok::Ident || IsKeyword(Cur().text)) {
            ErrorExpected("a name");
            return nullptr;
        }
        VarDecl* v = NewVar();
        v->type = type;
        v->storage = storage;
        v->name = Cur().text;
        v->loc = Cur().loc;
        v->isGlobal = global;
        Next();
        if (!ParseArraySuffix(&v->type) || !ParseSemantic(&v->semantic))
            return nullptr;
        // Only globals can have annotations. In a local declaration a '<' after the name is left
        // in place and ends up as an error in the caller.
        if (global && !ParseAnnotations(&v->annotations))
            return nullptr;
        if (Accept(Tok::Assign)) {
            if (IsEffectWord("sampler_state")) {
                Next();
                v->hasSamplerState = true;
                if (!Expect(Tok::LBrace))
                    return nullptr;
                // Same recovery as in a pass: a faulty state is skipped by itself and the others
                // are kept.
                while (!Is(Tok::RBrace) && !AtEnd()) {
                    StateAssign a;
                    std::size_t before = pos_;
                    if (ParseStateAssign(&a)) {
                        v->samplerStates.push_back(std::move(a));
                    } else {
                        Synchronize(false);
                        if (pos_ == before)
                            Next();
                    }
                }
                if (!Expect(Tok::RBrace))
                    return nullptr;
            } else {
                v->init = ParseInitializer();
                if (!v->init)
                    return nullptr;
            }
        } else if (global && Is(Tok::LBrace) && type.base == Base::Sampler) {
            // sampler S { ... } without "= sampler_state"
            ErrorExpected("'= sampler_state'");
            return nullptr;
        }
        return v;
    }

    // function = type name "(" (param ("," param)* | "void")? ")" semantic? (block | ";")
    bool ParseFunction(const Type& returnType) {
        // The caller has seen a name followed by '(', so both are taken here without a check.
        FuncDecl& f = ast_.funcStore.emplace_back();
        f.returnType = returnType;
        f.name = Cur().text;
        f.loc = Cur().loc;
        Next();
        Expect(Tok::LParen);
        // "(void)" means no parameters. The ')' is looked at first so that other uses of void go
        // on to ParseParam and are reported there.
        if (IsWord("void") && At(1).kind == Tok::RParen)
            Next();
        if (!Is(Tok::RParen)) {
            do {
                VarDecl* p = ParseParam();
                if (!p)
                    return false;
                f.params.push_back(p);
            } while (Accept(Tok::Comma));
        }
        if (!Expect(Tok::RParen))
            return false;
        if (!ParseSemantic(&f.semantic))
            return false;
        // Recorded after the signature but before the body, so a function whose body fails to
        // parse is still known to the later stages. For a prototype ending in ';' nothing more is
        // done and body stays unset.
        ast_.functions.push_back(&f);
        if (Accept(Tok::Semi))
            return true;
        if (!Is(Tok::LBrace)) {
            ErrorExpected("'{' to begin the function body");
            return false;
        }
        f.body = ParseBlock();
        return f.body != nullptr;
    }

    // param = modifiers type name array-suffix? semantic? ("=" expr)?
    VarDecl* ParseParam() {
        std::uint16_t storage = ParseModifiers();
        Type t;
        if (!ParseType(&t))
            return nullptr;
        // Same transfer of the storage order as for globals and locals; it has to come before the
        // type is copied into the parameter.
        t.rowMajor = (storage & kRowMajor) != 0;
        if (Cur().kind != Tok::Ident || IsKeyword(Cur().text)) {
            ErrorExpected("a parameter name");
            return nullptr;
        }
        VarDecl* p = NewVar();
        p->type = t;
        p->storage = storage;
        p->name = Cur().text;
        p->loc = Cur().loc;
        p->isParam = true;
        Next();
        if (!ParseArraySuffix(&p->type) || !ParseSemantic(&p->semantic))
            return nullptr;
        if (Accept(Tok::Assign)) {
            // ParseAssign and not ParseExpr: the latter would take the comma before the next
            // parameter as a comma operator.
            p->init = ParseAssign();
            if (!p->init)
                return nullptr;
        }
        return p;
    }

    // ---- statements ---------------------------------------------------------------
    // block = "{" statement* "}"
    Stmt* ParseBlock() {
        // Called for function bodies and, through ParseStatement, for nested blocks. It takes no
        // Guard of its own because each statement inside it does.
        Stmt* b = NewStmt(StmtKind::Block, Cur().loc);
        if (!Expect(Tok::LBrace))
            return nullptr;
        while (!Is(Tok::RBrace) && !AtEnd() && !diags_.TooMany()) {
            std::size_t before = pos_;
            Stmt* s = ParseStatement();
            if (s) {
                b->body.push_back(s);
            } else {
                // Once nesting has gone too deep, recovering in every one of the enclosing blocks
                // would be pointless, so the failure is passed outward. A function's own block
                // runs with depth_ at 0 and a block directly inside it with 1; those two still
                // resynchronize, deeper ones give up.
                if (tooDeepReported_ && depth_ > 1)
                    return nullptr;
                // The loop condition rules out '}' and the end of input, so the skip moves at
                // least one token. The position test after it is a second guard against looping
                // forever.
                Synchronize(false);
                if (pos_ == before)
                    Next();
            }
        }
        if (!Expect(Tok::RBrace, "'}' to close the block"))
            return nullptr;
        return b;
    }

    // attributes = ("[" name ("(" expr ")")? "]")*
    bool SkipAttributes() {
        // Attributes such as [unroll(4)] are checked for form and then dropped; nothing of them
        // reaches the statement. No statement begins with '[' otherwise, so there is no ambiguity.
        while (Is(Tok::LBracket)) {
            Next();
            if (Cur().kind != Tok::Ident) {
                ErrorExpected("an attribute such as [unroll]");
                return false;
            }
            Next();
            if (Accept(Tok::LParen)) {
                if (!ParseExpr() || !Expect(Tok::RParen))
                    return false;
            }
            if (!Expect(Tok::RBracket))
                return false;
        }
        return true;
    }

    // statement = block | if | for | while | do | "return" expr? ";" | "break" ";" | "continue" ";"
    //           | "discard" ";" | local-decl | expr ";" | ";"
    Stmt* ParseStatement() {
        // Lives until the whole statement is parsed, so each statement nested in another adds a
        // level. Null from this function means failure and nothing else.
        Guard g(*this);
        if (!g.ok)
            return nullptr;
        if (!SkipAttributes())
            return nullptr;
        // Taken after the attributes, so messages point at the statement proper.
        SourceLoc loc = Cur().loc;
        if (Is(Tok::LBrace))
            return ParseBlock();
        // A lone ';' gets a node of its own because null would be taken for an error, for example
        // as the body of "while (x);".
        if (Accept(Tok::Semi))
            return NewStmt(StmtKind::Empty, loc);
        if (IsWord("if"))
            return ParseIf();
        if (IsWord("for"))
            return ParseFor();
        if (IsWord("while"))
            return ParseWhile();
        if (IsWord("do"))
            return ParseDo();
        if (IsWord("return")) {
            Next();
            Stmt* s = NewStmt(StmtKind::Return, loc);
            // "return;" leaves expr unset. Whether a value is required depends on the function's
            // return type, which is not looked at here.
            if (!Is(Tok::Semi)) {
                s->expr = ParseExpr();
                if (!s->expr)
                    return nullptr;
            }
            ExpectSemi();
            return s;
        }
        if (IsWord("break") || IsWord("continue") || IsWord("discard")) {
            // The kind has to be worked out before Next, since IsWord looks at the current token.
            StmtKind k = IsWord("break")      ? StmtKind::Break
                         : IsWord("continue") ? StmtKind::Continue
                                              : StmtKind::Discard;
            Next();
            ExpectSemi();
            return NewStmt(k, loc);
        }
        // Tested after the keywords and before the fallback, as a declaration starts with an
        // identifier just as an expression does.
        if (IsDeclStart())
            return ParseLocalDecl();
        Stmt* s = NewStmt(StmtKind::Expr, loc);
        s->expr = ParseExpr();
        if (!s->expr)
            return nullptr;
        ExpectSemi();
        return s;
    }

    // Tells "float3 v = ..." from "float3(1, 2, 3) * x": a type name followed by '(' is a
    // constructor and so an expression. A modifier can only begin a declaration.
    bool IsDeclStart() const {
        if (IsModifierAt(0))
            return true;
        return IsTypeAt(0) && At(1).kind != Tok::LParen;
    }

    // local-decl = modifiers type declarator ("," declarator)* ";"
    Stmt* ParseLocalDecl() {
        // Consumes its own ';', which ParseFor relies on when it uses this for the first part of
        // its header.
        Stmt* s = NewStmt(StmtKind::Decl, Cur().loc);
        std::uint16_t storage = ParseModifiers();
        Type t;
        if (!ParseType(&t))
            return nullptr;
        t.rowMajor = (storage & kRowMajor) != 0;
        do {
            VarDecl* v = ParseDeclarator(t, storage, false);
            if (!v)
                return nullptr;
            // The shared declarator rule accepts sampler_state anywhere, so it has to be turned
            // down here. The whole statement then fails.
            if (v->hasSamplerState) {
                Error(v->loc, "sampler_state is only allowed on global samplers");
                return nullptr;
            }
            s->decls.push_back(v);
        } while (Accept(Tok::Comma));
        ExpectSemi();
        return s;
    }

    // if = "if" "(" expr ")" statement ("else" statement)?
    Stmt* ParseIf() {
        Stmt* s = NewStmt(StmtKind::If, Cur().loc);
        Next();
        if (!Expect(Tok::LParen))
            return nullptr;
        s->expr = ParseExpr();
        if (!s->expr || !Expect(Tok::RParen))
            return nullptr;
        // Loops and conditionals all take their body through ParseStatement, which holds it to the
        // nesting limit. An "else if" is an if inside the else part, so a long ladder adds a level
        // with each step.
        s->then = ParseStatement();
        if (!s->then)
            return nullptr;
        // The innermost if gets here first, so in "if (a) if (b) x; else y;" the else belongs to
        // "if (b)".
        if (AcceptWord("else")) {
            s->otherwise = ParseStatement();
            if (!s->otherwise)
                return nullptr;
        }
        return s;
    }

    // for = "for" "(" (local-decl | expr? ";") expr? ";" expr? ")" statement
    Stmt* ParseFor() {
        Stmt* s = NewStmt(StmtKind::For, Cur().loc);
        Next();
        if (!Expect(Tok::LParen))
            return nullptr;
        // The first part has three forms. An empty one leaves init unset, a declaration takes its
        // own ';', and an expression is wrapped in a statement node and needs the ';' read here.
        // All three end just past the first ';'.
        if (Is(Tok::Semi)) {
            Next();
        } else if (IsDeclStart()) {
            s->init = ParseLocalDecl();
            if (!s->init)
                return nullptr;
        } else {
            s->init = NewStmt(StmtKind::Expr, Cur().loc);
            s->init->expr = ParseExpr();
            if (!s->init->expr || !Expect(Tok::Semi))
                return nullptr;
        }
        // In "for (;;)" both the condition and the step stay unset, so readers of the tree must
        // allow for null in expr and step.
        if (!Is(Tok::Semi)) {
            s->expr = ParseExpr();
            if (!s->expr)
                return nullptr;
        }
        // Expect and not ExpectSemi: inside the header a missing ';' is a failure, because
        // guessing where the parts divide would misread the rest.
        if (!Expect(Tok::Semi))
            return nullptr;
        if (!Is(Tok::RParen)) {
            s->step = ParseExpr();
            if (!s->step)
                return nullptr;
        }
        if (!Expect(Tok::RParen))
            return nullptr;
        s->then = ParseStatement();
        return s->then ? s : nullptr;
    }

    // while = "while" "(" expr ")" statement
    Stmt* ParseWhile() {
        Stmt* s = NewStmt(StmtKind::While, Cur().loc);
        Next();
        if (!Expect(Tok::LParen))
            return nullptr;
        s->expr = ParseExpr();
        if (!s->expr || !Expect(Tok::RParen))
            return nullptr;
        // As in the for and do loops, the body is stored in `then`, the field an if uses for its
        // first branch.
        s->then = ParseStatement();
        return s->then ? s : nullptr;
    }

    // do = "do" statement "while" "(" expr ")" ";"
    Stmt* ParseDo() {
        Stmt* s = NewStmt(StmtKind::DoWhile, Cur().loc);
        Next();
        s->then = ParseStatement();
        if (!s->then)
            return nullptr;
        // The body above is exactly one statement, so a "while" found here can only be the end of
        // this do and not a loop of its own.
        if (!AcceptWord("while")) {
            ErrorExpected("'while'");
            return nullptr;
        }
        if (!Expect(Tok::LParen))
            return nullptr;
        s->expr = ParseExpr();
        if (!s->expr || !Expect(Tok::RParen))
            return nullptr;
        ExpectSemi();
        return s;
    }

    // ---- expressions ------------------------------------------------------------
    // initializer = "{" initializer ("," initializer)* ","? "}" | assign
    Expr* ParseInitializer() {
        // Needed here because nested braces recurse through this function without going by any
        // other guarded one.
        Guard g(*this);
        if (!g.ok)
            return nullptr;
        // A value without braces is read by ParseAssign, so a comma after it separates list items
        // or declarators and is not the comma operator.
        if (!Is(Tok::LBrace))
            return ParseAssign();
        Expr* list = NewExpr(ExprKind::InitList, Cur().loc);
        Next();
        // The test also serves the trailing comma: in "{1, 2, }" the second ',' returns here, the
        // '}' is seen and the loop ends with two items. "{}" gives an empty list. At the end of
        // input the inner call fails on the missing expression, so no separate test is needed.
        while (!Is(Tok::RBrace)) {
            Expr* item = ParseInitializer();
            if (!item)
                return nullptr;
            list->args.push_back(item);
            if (!Accept(Tok::Comma))
                break;
        }
        if (!Expect(Tok::RBrace, "'}' to close the initializer list"))
            return nullptr;
        return Sized(list);
    }

    // expr = assign ("," assign)*
    Expr* ParseExpr() {
        Expr* e = ParseAssign();
        // Groups to the left: a, b, c becomes ((a, b), c). The loop also ends when Sized has
        // returned null for a tree that is too deep, and that null is then the result. Where a
        // comma separates things, callers use ParseAssign instead.
        while (e && Is(Tok::Comma)) {
            Expr* c = NewExpr(ExprKind::Comma, Cur().loc);
            Next();
            Expr* rhs = ParseAssign();
            if (!rhs)
                return nullptr;
            c->args = {e, rhs};
            e = Sized(c);
        }
        return e;
    }

    // Two results are needed because Op::None is ambiguous by itself: with *isAssign true it is
    // the plain '=', with false the token is no assignment at all. "+=" gives Op::Add.
    static Op AssignOp(Tok k, bool* isAssign) {
        *isAssign = true;
        switch (k) {
        case Tok::Assign:
            return Op::None;
        case Tok::PlusAssign:
            return Op::Add;
        case Tok::MinusAssign:
            return Op::Sub;
        case Tok::StarAssign:
            return Op::Mul;
        case Tok::SlashAssign:
            return Op::Div;
        case Tok::PercentAssign:
            return Op::Mod;
        case Tok::AmpAssign:
            return Op::BitAnd;
        case Tok::PipeAssign:
            return Op::BitOr;
        case Tok::CaretAssign:
            return Op::BitXor;
        case Tok::ShlAssign:
            return Op::Shl;
        case Tok::ShrAssign:
            return Op::Shr;
        default:
            *isAssign = false;
            return Op::None;
        }
    }

    // assign = ternary (("=" | "+=" | "-=" | "*=" | "/=" | "%=" | ...) assign)?
    Expr* ParseAssign() {
        // The left side is parsed as a full ternary, and whether it can be assigned to is not
        // checked here.
        Expr* lhs = ParseTernary();
        if (!lhs)
            return nullptr;
        bool isAssign = false;
        Op op = AssignOp(Cur().kind, &isAssign);
        if (!isAssign)
            return lhs;
        Expr* e = NewExpr(ExprKind::Assign, Cur().loc);
        e->op = op;
        Next();
        // The right side is an assignment again, so a = b = c becomes a = (b = c). This recursion
        // meets no other guard before it repeats, hence the call through ParseNested.
        Expr* rhs = ParseNested();
        if (!rhs)
            return nullptr;
        e->args = {lhs, rhs};
        return Sized(e);
    }

    // An assign one nesting level down (right operands of '=' and '?:').
    Expr* ParseNested() {
        Guard g(*this);
        if (!g.ok)
            return nullptr;
        return ParseAssign();
    }

    // ternary = binary ("?" assign ":" assign)?
    Expr* ParseTernary() {
        Expr* c = ParseBinary(1);
        // Covers both a failed operand, where c is null, and the usual case of no '?' at all.
        if (!c || !Is(Tok::Question))
            return c;
        Expr* e = NewExpr(ExprKind::Ternary, Cur().loc);
        Next();
        Expr* a = ParseNested();
        if (!a || !Expect(Tok::Colon, "':' of the conditional operator"))
            return nullptr;
        // Taking another full assignment here groups chains to the right: a ? b : c ? d : e is a ?
        // b : (c ? d : e).
        Expr* b = ParseNested();
        if (!b)
            return nullptr;
        // The order condition, true value, false value is fixed. StartOf relies on the condition
        // being first.
        e->args = {c, a, b};
        return Sized(e);
    }

    // A higher number binds tighter, from 1 for || to 10 for * / %. 0 means the token is no binary
    // operator, and *op is then left alone. Assignment, '?' and ',' are not here since they have
    // rules of their own.
    static int Precedence(Tok k, Op* op) {
        switch (k) {
        case Tok::OrOr:
            *op = Op::Or;
            return 1;
        case Tok::AndAnd:
            *op = Op::And;
            return 2;
        case Tok::Pipe:
            *op = Op::BitOr;
            return 3;
        case Tok::Caret:
            *op = Op::BitXor;
            return 4;
        case Tok::Amp:
            *op = Op::BitAnd;
            return 5;
        case Tok::Eq:
            *op = Op::Eq;
            return 6;
        case Tok::Ne:
            *op = Op::Ne;
            return 6;
        case Tok::Lt:
            *op = Op::Lt;
            return 7;
        case Tok::Gt:
            *op = Op::Gt;
            return 7;
        case Tok::Le:
            *op = Op::Le;
            return 7;
        case Tok::Ge:
            *op = Op::Ge;
            return 7;
        case Tok::Shl:
            *op = Op::Shl;
            return 8;
        case Tok::Shr:
            *op = Op::Shr;
            return 8;
        case Tok::Plus:
            *op = Op::Add;
            return 9;
        case Tok::Minus:
            *op = Op::Sub;
            return 9;
        case Tok::Star:
            *op = Op::Mul;
            return 10;
        case Tok::Slash:
            *op = Op::Div;
            return 10;
        case Tok::Percent:
            *op = Op::Mod;
            return 10;
        default:
            return 0;
        }
    }

    // binary = unary (binop unary)*, by precedence climbing over
    //          || && | ^ & (== !=) (< > <= >=) (<< >>) (+ -) (* / %)
    Expr* ParseBinary(int minPrec) {
        // Takes in operators of at least minPrec. In a + b * c - d, started at 1: '+' has 9, so
        // its right side is read with minimum 10 and takes b * c but stops at '-'. The loop then
        // makes (a + b * c) the left side of '-'.
        Expr* lhs = ParseUnary();
        while (lhs) {
            Op op = Op::None;
            int prec = Precedence(Cur().kind, &op);
            if (prec < minPrec || prec == 0)
                break;
            Expr* e = NewExpr(ExprKind::Binary, Cur().loc);
            e->op = op;
            Next();
            // The + 1 makes equal operators group to the left: in a - b - c the right side of the
            // first '-' may only be b. It also bounds this recursion, since the minimum rises with
            // each call and no operator is above 10.
            Expr* rhs = ParseBinary(prec + 1);
            if (!rhs)
                return nullptr;
            e->args = {lhs, rhs};
            // If the tree has become too deep this is null, which ends the loop and is returned as
            // the failure.
            lhs = Sized(e);
        }
        return lhs;
    }

    // unary = ("-" | "+" | "!" | "~" | "++" | "--") unary | "(" type ")" unary | postfix
    Expr* ParseUnary() {
        // Every operand passes through here, including what stands in parentheses, so this is the
        // guard that holds back long runs of '(' as well as of prefix operators.
        Guard g(*this);
        if (!g.ok)
            return nullptr;
        Op op = Op::None;
        switch (Cur().kind) {
        case Tok::Minus:
            op = Op::Neg;
            break;
        case Tok::Plus:
            op = Op::Plus;
            break;
        case Tok::Not:
            op = Op::Not;
            break;
        case Tok::Tilde:
            op = Op::BitNot;
            break;
        case Tok::PlusPlus:
            op = Op::PreInc;
            break;
        case Tok::MinusMinus:
            op = Op::PreDec;
            break;
        default:
            break;
        }
        // Op::None stands for "no prefix operator", which works because none of the cases above
        // produces it.
        if (op != Op::None) {
            Expr* e = NewExpr(ExprKind::Unary, Cur().loc);
            e->op = op;
            Next();
            // The operand is a unary expression, so -a * b is (-a) * b, and -a.x negates the
            // member because postfix forms are read further down.
            Expr* a = ParseUnary();
            if (!a)
                return nullptr;
            e->args = {a};
            return Sized(e);
        }
        if (Is(Tok::LParen) && IsTypeAt(1)) {
            Expr* e = NewExpr(ExprKind::Cast, Cur().loc);
            Next();
            if (!ParseType(&e->targetType))
                return nullptr;
            if (!Expect(Tok::RParen))
                return nullptr;
            // A cast applies to the next unary expression only: (float)a * b casts a and then
            // multiplies.
            Expr* a = ParseUnary();
            if (!a)
                return nullptr;
            e->args = {a};
            return Sized(e);
        }
        return ParsePostfix();
    }

    // postfix = primary ("[" expr "]" | "." name | "++" | "--")*
    Expr* ParsePostfix() {
        // Suffixes are applied left to right, each one wrapping what came before: a.b[i] is the
        // index of the member of a. As this is a loop, only Sized limits the length of such a
        // chain.
        Expr* e = ParsePrimary();
        while (e) {
            if (Is(Tok::LBracket)) {
                Expr* idx = NewExpr(ExprKind::Index, Cur().loc);
                Next();
                Expr* i = ParseExpr();
                if (!i || !Expect(Tok::RBracket))
                    return nullptr;
                idx->args = {e, i};
                e = Sized(idx);
            } else if (Is(Tok::Dot)) {
                Expr* m = NewExpr(ExprKind::Member, Cur().loc);
                Next();
                if (Cur().kind != Tok::Ident) {
                    ErrorExpected("a member name or swizzle after '.'");
                    return nullptr;
                }
                // Struct members and swizzles look the same at this stage, so only the word and
                // its place are stored.
                m->name = Cur().text;
                m->nameLoc = Cur().loc;
                Next();
                m->args = {e};
                e = Sized(m);
            } else if (Is(Tok::PlusPlus) || Is(Tok::MinusMinus)) {
                Expr* u = NewExpr(ExprKind::Unary, Cur().loc);
                // The kind is read off the current token, so this has to precede Next.
                u->op = Is(Tok::PlusPlus) ? Op::PostInc : Op::PostDec;
                Next();
                u->args = {e};
                e = Sized(u);
            } else {
                break;
            }
        }
        return e;
    }

    // args = (assign ("," assign)*)? ")"
    bool ParseArgs(std::vector<Expr*>* out) {
        // The caller has consumed the '('; the ')' is consumed here in both outcomes that succeed.
        // A trailing comma is not allowed: after it ParseAssign meets the ')' and fails.
        if (Accept(Tok::RParen))
            return true;
        do {
            // Each argument is an assignment, not a full expression, so commas divide arguments. A
            // comma operator inside an argument needs its own parentheses.
            Expr* a = ParseAssign();
            if (!a)
                return false;
            out->push_back(a);
        } while (Accept(Tok::Comma));
        return Expect(Tok::RParen, "')' to close the argument list");
    }

    // primary = number | "true" | "false" | string | name | name "(" args | type "(" args | "(" expr ")"
    Expr* ParsePrimary() {
        // Refers to the vector's element, not to the moving position, so t.text is still the name
        // after Next in the branches below.
        const Token& t = Cur();
        SourceLoc loc = t.loc;
        switch (t.kind) {
        case Tok::Int:
        case Tok::Float: {
            Expr* e = NewExpr(ExprKind::Literal, loc);
            e->number = t.value;
            e->literalType = Type::Scalar(t.kind == Tok::Int ? Base::Int : Base::Float);
            Next();
            return e;
        }
        case Tok::String: {
            Expr* e = NewExpr(ExprKind::Literal, loc);
            e->literalType = Type::Scalar(Base::String);
            // A string literal keeps its text in name, the field that otherwise holds identifiers;
            // literalType tells the two apart.
            e->name = t.text;
            Next();
            return e;
        }
        case Tok::LParen: {
            // Parentheses only steer the parse: the inner expression is returned itself, with no
            // node to mark them.
            Next();
            Expr* e = ParseExpr();
            if (!e || !Expect(Tok::RParen))
                return nullptr;
            return e;
        }
        case Tok::Ident:
            break;
        default:
            ErrorExpected("an expression");
            return nullptr;
        }
        // Has to precede the IsKeyword test, because both words are in that list and would be
        // refused as expressions.
        if (t.text == "true" || t.text == "false") {
            Expr* e = NewExpr(ExprKind::Literal, loc);
            e->number = t.text == "true" ? 1.0 : 0.0;
            e->literalType = Type::Scalar(Base::Bool);
            Next();
            return e;
        }
        // A type name in an expression starts a constructor: float4(p, 1) becomes a node with
        // target type float4 and two arguments. Whether their number and types fit is not checked
        // here.
        if (IsTypeAt(0)) {
            Expr* e = NewExpr(ExprKind::Construct, loc);
            if (!ParseType(&e->targetType))
                return nullptr;
            if (!Expect(Tok::LParen, "'(' after the type name of a constructor"))
                return nullptr;
            if (!ParseArgs(&e->args))
                return nullptr;
            return Sized(e);
        }
        if (IsKeyword(t.text)) {
            ErrorExpected("an expression");
            return nullptr;
        }
        Next();
        // A name followed by '(' is a call. The name is not looked up, so a misspelled function
        // parses like any other.
        if (Is(Tok::LParen)) {
            Expr* e = NewExpr(ExprKind::Call, loc);
            e->name = t.text;
            Next();
            if (!ParseArgs(&e->args))
                return nullptr;
            return Sized(e);
        }
        Expr* e = NewExpr(ExprKind::Name, loc);
        e->name = t.text;
        return e;
    }

    const std::vector<Token>& toks_;
    Diagnostics& diags_;
    Ast ast_;
    // Index of the current token; it only moves forward, and never past the End token.
    std::size_t pos_ = 0;
    // True from an error until the next Synchronize; further errors are swallowed in between.
    bool panic_ = false;
    // Number of Guard objects alive at this moment.
    int depth_ = 0;
    // Never reset, so the message appears once for the whole input. ParseBlock also reads it to
    // decide whether to recover or to give up.
    bool tooDeepReported_ = false;
    // Finished structs by name, with their index in ast_.structs. The keys are views of token
    // text, like the names in the tree.
    std::unordered_map<std::string_view, int> structNames_;
};

} // namespace

// An Ast comes back even when there were errors, holding whatever could be parsed, so the caller
// has to consult diags before relying on it being complete.
Ast Parse(const std::vector<Token>& tokens, Diagnostics& diags) {
    return Parser(tokens, diags).Run();
}

} // namespace d3dx::effect
