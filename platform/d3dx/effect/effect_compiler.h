// Internal interface of the effect compiler, one section per stage:
//
//   1. Limits and diagnostics   (compiler.cpp)
//   2. Lexer                    (lexer.cpp)    source text -> tokens
//      2b. Preprocessor         (preprocess.cpp) directives, macros, includes
//   3. Syntax tree              (parser.cpp)   tokens -> Ast
//   4. Checker                  (checker.cpp, states.cpp) names, types, intrinsics, semantics, states
//   5. Lowering                 (lowering.cpp, emit.cpp) Ast -> shader bytecode and the effect's tables
//      5b. Optimisation         (optimize.cpp) the intermediate form between the two
//   6. Driver                   (compiler.cpp) the stages in order
//
// The compiled effect (section 5) is all the runtime (effect.cpp) needs; the
// syntax tree is dropped once compilation ends. Nothing here touches a device.
#pragma once

#include "platform/d3d9/shader/bytecode.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace d3dx::effect {

// ===========================================================================
// 1. Limits and diagnostics
// ===========================================================================
// Every limit turns hostile or broken input into an error instead of a crash
// or an endless compile.
inline constexpr std::size_t kMaxSourceBytes = 32u << 20; // whole file
inline constexpr std::size_t kMaxTokens = 2u << 20;       // tokens of a file
inline constexpr int kMaxNesting = 256;                   // braces, statements, expression depth
inline constexpr int kMaxNameLength = 256;                // identifiers
inline constexpr int kMaxErrors = 100;                    // then compilation stops
inline constexpr int kMaxArrayElements = 4096;            // any array
inline constexpr int kMaxLoopIterations = 1024;           // per loop, when unrolling
inline constexpr int kMaxCallDepth = 64;                  // inlined calls inside each other
inline constexpr std::size_t kMaxEvalSteps = 250'000;     // statements and expressions evaluated per shader
inline constexpr std::size_t kMaxIrNodes = 65'536;        // operations built per shader

// A place in the original source: `file` indexes the compilation's file table
// (Diagnostics::FileName), 0 being the effect file itself, so messages about
// code from an included file name that file.
struct SourceLoc {
    int line = 1;
    int col = 1;
    int file = 0;
};

enum class Severity : std::uint8_t { Error, Warning };

struct Diagnostic {
    Severity severity = Severity::Error;
    SourceLoc loc;
    std::string message;
};

// Collects the messages of one compilation. Identical repeats (same place, same
// text) are kept once; after kMaxErrors errors a final note is added and
// TooMany() tells the stages to stop.
class Diagnostics {
  public:
    explicit Diagnostics(std::string fileName) { files_.push_back(std::move(fileName)); }

    void Error(SourceLoc loc, std::string message);
    void Warning(SourceLoc loc, std::string message);
    bool HasErrors() const { return errors_ > 0; }
    bool TooMany() const { return errors_ >= kMaxErrors; }
    int ErrorCount() const { return errors_; }
    const std::vector<Diagnostic>& List() const { return list_; }
    const std::string& FileName() const { return files_[0]; }
    // The name of file `file` of SourceLoc::file (the effect file for an unknown index).
    const std::string& FileName(int file) const;
    // Adds a file (an included one, or a name given by #line) and returns its index.
    int AddFile(std::string name);

    // "file(line,col): error: message"
    std::string Format(const Diagnostic& d) const;
    // Every message, one per line, each ending in '\n'.
    std::string FormatAll() const;

  private:
    void Add(Severity severity, SourceLoc loc, std::string message);

    std::vector<std::string> files_;
    std::vector<Diagnostic> list_;
    int errors_ = 0;
};

// ===========================================================================
// 2. Lexer
// ===========================================================================
enum class Tok : std::uint8_t {
    End,
    Ident,
    Int,
    Float,
    String,
    LParen,
    RParen,
    LBrace,
    RBrace,
    LBracket,
    RBracket,
    Semi,
    Comma,
    Dot,
    Colon,
    Question,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Assign,
    PlusAssign,
    MinusAssign,
    StarAssign,
    SlashAssign,
    PercentAssign,
    AmpAssign,
    PipeAssign,
    CaretAssign,
    ShlAssign,
    ShrAssign,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    AndAnd,
    OrOr,
    Not,
    Tilde,
    Amp,
    Pipe,
    Caret,
    Shl,
    Shr,
    PlusPlus,
    MinusMinus,
    Hash,     // '#': directives and stringizing; never reaches the parser on its own
    HashHash, // '##': token pasting in macro bodies
};

struct Token {
    Tok kind = Tok::End;
    SourceLoc loc;
    std::string_view text; // the token's characters (a string's without the quotes)
    double value = 0.0;    // Int and Float
    SourceLoc endLoc;      // just past the token's last character
    bool bol = false;      // the first token of a source line
    bool space = false;    // white space or a comment comes right before it
};

// Reads one source text token by token (the preprocessor drives it line by
// line). Tokens carry `file` in their locations. A backslash at the end of a
// line joins the next line to it.
class Lexer {
  public:
    Lexer(std::string_view source, int file, Diagnostics& diags);

    // The next token; an End token at the end of the text (and ever after).
    Token Next();
    // True when the next token starts a new line, or the text has ended.
    bool AtLineStart();
    // The raw rest of the current line, trimmed (the text of #error), consumed.
    std::string_view RestOfLine();
    // While quiet, errors are dropped (lines of a skipped #if group).
    void SetQuiet(bool quiet) { quiet_ = quiet; }

  private:
    SourceLoc Here() const { return {line_, col_, file_}; }
    char Peek(std::size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0'; }
    bool AtEnd(std::size_t ahead = 0) const { return pos_ + ahead >= src_.size(); }
    void Error(SourceLoc loc, std::string message);
    void Advance();
    void SkipSpaceAndComments();
    void SkipBlockComment();
    bool StartsToken(char c) const;
    Token Start(Tok kind) const;
    Token LexToken();
    Token LexIdent();
    Token LexNumber();
    Token LexString();

    std::string_view src_;
    Diagnostics& diags_;
    int file_ = 0;
    std::size_t pos_ = 0;
    int line_ = 1;
    int col_ = 1;
    bool lineStart_ = true; // no token yet on this line
    bool spaceSeen_ = false;
    bool skipped_ = false; // SkipSpaceAndComments has run since the last token
    bool quiet_ = false;
};

// Splits `source` into tokens, without preprocessing; the list always ends
// with an End token. Errors (bad characters, unterminated comments and
// strings, numbers out of range, names too long) go to `diags`.
std::vector<Token> Lex(std::string_view source, Diagnostics& diags, int file = 0);
// The token as messages quote it: "'foo'", "';'", "end of file".
std::string DescribeToken(const Token& token);
// Spelling of a punctuator ("+=").
std::string_view TokSpelling(Tok kind);

// ---------------------------------------------------------------------------
// 2b. Preprocessor (preprocess.cpp): #define (object- and function-like, with
// # and ##), #undef, #if/#ifdef/#ifndef/#elif/#else/#endif, #include, #line,
// #error; #pragma is ignored with a warning. Tokens keep the place they were
// written (macro expansions: the place of the macro's use), file included.
// ---------------------------------------------------------------------------
inline constexpr int kMaxIfNesting = 64;    // #if groups open at once
inline constexpr int kMaxMacroDepth = 64;   // macros expanding inside each other, nested arguments
inline constexpr int kMaxIncludeDepth = 16; // files including each other
inline constexpr int kMaxIncludes = 256;    // files included by one compile
inline constexpr int kMaxMacroParams = 64;  // parameters of a function-like macro
inline constexpr std::size_t kMaxMacroExpansions = 1u << 16;

// A macro given to the compile (D3DXMACRO): defined as if by #define name definition.
struct Macro {
    std::string name;
    std::string definition;
};

// Where #include finds its files.
class IncludeSource {
  public:
    virtual ~IncludeSource() = default;
    // Opens `name` as written in `#include "name"` (`system`: <name>) in the
    // file `parent` (the `resolved` name an earlier Open gave it; "" for the
    // effect itself). Fills `text` and `resolved` (the name messages give the
    // file) and returns true, or says why not in `error`.
    virtual bool Open(std::string_view name, bool system, const std::string& parent, std::string* text,
                      std::string* resolved, std::string* error) = 0;
};

// Files in the effect file's folder and below: a name is relative to the
// including file's folder; absolute names and names that lead out of the
// effect's folder (by "..", or by a symbolic link) are refused.
class FolderIncludes final : public IncludeSource {
  public:
    explicit FolderIncludes(std::string effectPath);
    bool Open(std::string_view name, bool system, const std::string& parent, std::string* text,
              std::string* resolved, std::string* error) override;
    // The resolved name of `name` written in `parent` ("" for the effect
    // itself): the including file's folder joined with it, made lexically
    // normal; nothing on the disk is looked at.
    static std::string ResolvedName(const std::string& effectPath, std::string_view name,
                                    const std::string& parent);

  private:
    std::string effectPath_;
};

// Runs the directives of `source` and expands its macros. `includes` null:
// every #include is an error. Every text the tokens point into (included
// files, made tokens) is kept in `texts`. Returns false when a limit stopped
// it (the tokens are then incomplete); other errors are only reported.
bool Preprocess(std::string_view source, Diagnostics& diags, std::span<const Macro> macros,
                IncludeSource* includes, std::deque<std::string>& texts, std::vector<Token>* out);

// ===========================================================================
// 3. Syntax tree
// ===========================================================================
enum class Base : std::uint8_t { Error, Void, Bool, Int, Float, String, Texture, Sampler, Struct };
enum class Shape : std::uint8_t { Scalar, Vector, Matrix };

struct Type {
    Base base = Base::Error;
    Shape shape = Shape::Scalar;
    std::uint8_t rows = 1; // matrices: rows; otherwise 1
    std::uint8_t cols = 1; // vectors: size; matrices: columns
    int structId = -1;     // Base::Struct: index into Ast::structs
    int arraySize = 0;     // 0: not an array
    bool rowMajor = false; // matrices: register layout of parameters

    static Type Scalar(Base b) {
        Type t;
        t.base = b;
        return t;
    }
    static Type Vector(Base b, int n);
    static Type Matrix(Base b, int r, int c);
    static Type Error() { return Type{}; }
    static Type Void() { return Scalar(Base::Void); }

    bool IsError() const { return base == Base::Error; }
    bool IsArray() const { return arraySize > 0; }
    bool IsNumeric() const {
        return !IsArray() && (base == Base::Bool || base == Base::Int || base == Base::Float);
    }
    bool IsNumericScalar() const { return IsNumeric() && shape == Shape::Scalar; }
    bool IsObject() const { return base == Base::Texture || base == Base::Sampler || base == Base::String; }
    int Components() const { return rows * cols; } // numeric, not arrays
    Type Element() const {
        Type t = *this;
        t.arraySize = 0;
        return t;
    }
    Type WithBase(Base b) const {
        Type t = *this;
        t.base = b;
        return t;
    }
    bool SameAs(const Type& o) const;
};

struct Ast;
// "float4", "float4x4", "bool", "S", "float[4]".
std::string TypeName(const Type& type, const Ast& ast);
// Number of float components of a value of this type (structs and arrays flattened).
int FlatComponents(const Type& type, const Ast& ast);

struct Expr;
struct Stmt;
struct VarDecl;
struct FuncDecl;

enum class ExprKind : std::uint8_t {
    Literal,
    Name,
    Unary,
    Binary,
    Assign,
    Ternary,
    Call,
    Construct,
    Cast,
    Member,
    Index,
    InitList,
    Comma,
};

enum class Op : std::uint8_t {
    None,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Lt,
    Gt,
    Le,
    Ge,
    Eq,
    Ne,
    And,
    Or,
    BitAnd,
    BitOr,
    BitXor,
    Shl,
    Shr,
    Neg,
    Plus,
    Not,
    BitNot,
    PreInc,
    PreDec,
    PostInc,
    PostDec,
};
std::string_view OpSpelling(Op op);
// Where an expression's text begins (operator nodes sit at their operator).
SourceLoc StartOf(const Expr* e);

// Intrinsic functions the compiler knows.
enum class Intrinsic : std::uint8_t {
    None,
    Abs,
    Ceil,
    Clamp,
    Cos,
    Cross,
    Distance,
    Dot,
    Exp,
    Exp2,
    Floor,
    Frac,
    Length,
    Lerp,
    Log,
    Log2,
    Max,
    Min,
    Mul,
    Normalize,
    Pow,
    Reflect,
    Rsqrt,
    Saturate,
    Sin,
    Smoothstep,
    Sqrt,
    Step,
    Tex2D,
    Tex2Dlod,
    Tex2Dbias,
    Clip,
    Fmod,
    Sign,
    Tex2Dproj,
};

struct Expr {
    ExprKind kind = ExprKind::Literal;
    SourceLoc loc;
    Op op = Op::None;        // Unary, Binary, Assign (None: plain '=')
    std::string_view name;   // Name, Call, Member
    SourceLoc nameLoc;       // Member: where the member name is
    double number = 0.0;     // Literal
    Type literalType;        // Literal: bool, int or float
    Type targetType;         // Construct, Cast
    std::vector<Expr*> args; // operands, arguments, list items
    int depth = 1;           // height of the tree below (bounded by kMaxNesting)

    // Filled by the checker.
    Type type;                // the value's type
    Type opType;              // Binary/Assign/Ternary/intrinsics: the type operands are converted to
    VarDecl* var = nullptr;   // Name
    FuncDecl* func = nullptr; // Call of a user function
    Intrinsic intrinsic = Intrinsic::None;
    int memberIndex = -1;                  // Member of a struct
    std::array<std::uint8_t, 4> swizzle{}; // Member swizzle: logical components of the base
    int swizzleLen = 0;
};

enum class StmtKind : std::uint8_t {
    Block,
    Decl,
    Expr,
    If,
    For,
    While,
    DoWhile,
    Return,
    Break,
    Continue,
    Discard,
    Empty
};

struct Stmt {
    StmtKind kind = StmtKind::Empty;
    SourceLoc loc;
    std::vector<Stmt*> body;     // Block
    std::vector<VarDecl*> decls; // Decl
    Expr* expr = nullptr;        // Expr, Return value, If/For/While/DoWhile condition
    Stmt* init = nullptr;        // For
    Expr* step = nullptr;        // For
    Stmt* then = nullptr;        // If; loop body
    Stmt* otherwise = nullptr;   // If
};

enum StorageFlag : std::uint16_t {
    kStatic = 1 << 0,
    kConst = 1 << 1,
    kUniform = 1 << 2,
    kExtern = 1 << 3,
    kIn = 1 << 4,
    kOut = 1 << 5,
    kShared = 1 << 6,
    kVolatile = 1 << 7,
    kRowMajor = 1 << 8,
    kColumnMajor = 1 << 9,
};

struct Semantic {
    std::string_view text; // as written ("TEXCOORD0"); empty: none
    SourceLoc loc;
    bool Present() const { return !text.empty(); }

    // `: register(c4)` / `: register(ps, s0)`: the register the value is bound to.
    enum class Stage : std::uint8_t { Any, Vertex, Pixel };
    char regFile = 0; // 'c' constants, 's' samplers; 0: none
    int regIndex = -1;
    Stage regStage = Stage::Any;
    SourceLoc regLoc;
};

struct ShaderVar;

// One `Name = value;` inside sampler_state { } or a pass.
struct StateAssign {
    std::string_view name;
    SourceLoc loc;
    int index = -1;           // Name[index]
    Expr* value = nullptr;    // plain value
    std::string_view refName; // <Name> or (Name)
    SourceLoc refLoc;
    bool isCompile = false; // compile profile Entry(args)
    std::string_view profile;
    SourceLoc profileLoc;
    std::string_view entry;
    SourceLoc entryLoc;
    std::vector<Expr*> compileArgs;
    bool isNull = false; // VertexShader = NULL

    // Filled by the checker.
    int state = -1;             // index into the state table (states.cpp)
    std::uint32_t resolved = 0; // the value as the device takes it
    VarDecl* ref = nullptr;     // texture or sampler named by refName
    FuncDecl* entryFunc = nullptr;
    // PixelShader = (ps), (psArray[1]) or (psArray[n]) with n an int parameter.
    const ShaderVar* shaderVar = nullptr;
    int shaderElement = 0;
    const VarDecl* selector = nullptr;
};

// `PixelShader ps = compile ps_2_0 F();` or an array of them, for passes to name.
struct ShaderVar {
    std::string_view name;
    SourceLoc loc;
    bool vertex = false;
    int arraySize = 0;                 // 0: not an array
    std::vector<StateAssign> elements; // compile ... or NULL each
};

struct VarDecl {
    std::string_view name;
    SourceLoc loc;
    Type type;
    std::uint16_t storage = 0;
    Semantic semantic;
    std::vector<VarDecl*> annotations;
    Expr* init = nullptr;
    bool hasSamplerState = false;
    std::vector<StateAssign> samplerStates;
    bool isGlobal = false;
    bool isParam = false;

    bool IsUniformGlobal() const { return isGlobal && !(storage & kStatic); }
};

struct FuncDecl {
    std::string_view name;
    SourceLoc loc;
    Type returnType;
    Semantic semantic;
    std::vector<VarDecl*> params;
    Stmt* body = nullptr;                                 // null: declared only
    std::vector<std::pair<FuncDecl*, SourceLoc>> callees; // filled by the checker
};

struct StructDecl {
    std::string_view name;
    SourceLoc loc;
    std::vector<VarDecl*> members;
};

struct Pass {
    std::string_view name;
    SourceLoc loc;
    std::vector<VarDecl*> annotations;
    std::vector<StateAssign> states;
};

struct Technique {
    std::string_view name;
    SourceLoc loc;
    std::vector<VarDecl*> annotations;
    std::vector<Pass> passes;
};

// The parsed file. Nodes live in the deques (stable addresses, freed together,
// never by recursion).
struct Ast {
    std::deque<Expr> exprs;
    std::deque<Stmt> stmts;
    std::deque<VarDecl> vars;
    std::deque<FuncDecl> funcStore;
    std::deque<StructDecl> structStore;
    std::deque<std::string> strings; // text made up by the parser (macro names, unescaped strings)
    std::deque<ShaderVar> shaderVars;

    std::vector<StructDecl*> structs;
    std::vector<VarDecl*> globals; // in declaration order
    std::vector<FuncDecl*> functions;
    std::vector<Technique> techniques;
};

Ast Parse(const std::vector<Token>& tokens, Diagnostics& diags);

// ===========================================================================
// 4. Checker
// ===========================================================================
// Resolves names, computes and checks every expression's type, picks
// intrinsics, checks lvalues, semantics of entry points, state assignments and
// shader profiles, and refuses recursion.
void Check(Ast& ast, Diagnostics& diags);

// A number for messages: a whole number in full ("4294967296"), any other as
// "%g" writes it ("1e+38", "-0.5", "inf", "nan"); nothing is converted to an
// integer type, so any value can be shown.
std::string NumberText(double v);

enum class ConvertResult : std::uint8_t { No, Yes, Truncates };
ConvertResult CanConvert(const Type& from, const Type& to, const Ast& ast, bool explicitCast);

// Shader profiles: "vs_2_0" and the others.
struct Profile {
    std::string_view name;
    d3d9::shader::Stage stage;
    std::uint8_t major;
    std::uint8_t minor;
    int maxConstants;
};
const Profile* FindProfile(std::string_view name);

// States a pass or a sampler_state block can assign.
enum class StateKind : std::uint8_t {
    Render,       // device render state
    Sampler,      // sampler state (inside sampler_state, or indexed in a pass)
    TextureStage, // fixed-function texture stage state (indexed in a pass)
    Texture,      // Texture = <t> (sampler_state) or Texture[n] = <t> (pass)
    SamplerBind,  // Sampler[n] = <s> (pass)
    VertexShader,
    PixelShader,
};
enum class ValueKind : std::uint8_t {
    Bool,
    Int,
    Float,
    Color,
    ZBuffer,
    Fill,
    Shade,
    Cull,
    Cmp,
    Blend,
    BlendOp,
    StencilOp,
    Filter,
    Address,
    TexOp,
    TexArg,
    Object,
};
struct StateInfo {
    std::string_view name;
    StateKind kind;
    std::uint32_t id; // D3DRS_*, D3DSAMP_* or D3DTSS_* value
    ValueKind value;
    bool indexed; // takes [n] in a pass
};
const StateInfo* FindState(std::string_view name, bool inSamplerState);
const StateInfo& StateAt(int index);
int StateIndex(const StateInfo* info);
// Resolves a state value written as a name ("CCW", "Linear", "SrcAlpha");
// false when the name is not one of the kind's values.
bool ResolveStateName(ValueKind kind, std::string_view name, std::uint32_t* value);
// The value names of a kind, for messages ("None, CW or CCW").
std::string StateValueNames(ValueKind kind);

// ===========================================================================
// 5. Lowering: the compiled effect
// ===========================================================================
using Vec4 = d3d9::shader::Vec4;

enum class ParamClass : std::uint8_t { Scalar, Vector, MatrixRows, MatrixColumns, Object, Struct };
enum class ParamType : std::uint8_t { Void, Bool, Int, Float, String, Texture, Sampler };

// A parameter, struct member or annotation. Numeric values live in the effect's
// register image; `slots` maps each logical component (row by row for
// matrices, element by element for arrays, member by member for structs) to
// its place there: register * 4 + component.
struct ParamInfo {
    std::string name;
    std::string semantic;
    ParamClass cls = ParamClass::Scalar;
    ParamType type = ParamType::Float;
    int rows = 1;
    int cols = 1;
    int elements = 0;      // array size, 0 for none
    int firstRegister = 0; // in the register image
    int registerCount = 0;
    std::vector<std::uint16_t> slots;
    std::vector<int> members;     // struct members (indices into CompiledEffect::params)
    std::vector<int> annotations; // annotations (indices into CompiledEffect::params)
    bool topLevel = false;
    std::string stringValue; // String parameters and annotations
    // Samplers: the texture parameter named by Texture = <t> and the states set.
    int samplerTexture = -1;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> samplerStates; // D3DSAMP_*, value
};

// Device constant registers [deviceRegister, +count) take image registers
// [imageRegister, +count).
struct ConstantBinding {
    int param = -1;
    int imageRegister = 0;
    int deviceRegister = 0;
    int count = 0;
};
struct SamplerBinding {
    int param = -1; // sampler parameter
    int samplerRegister = 0;
};

struct CompiledShader {
    d3d9::shader::Stage stage = d3d9::shader::Stage::Pixel;
    std::string entry;
    std::string profile;
    d3d9::shader::Program program;
    std::vector<DWORD> tokens;
    std::vector<ConstantBinding> constants;
    std::vector<SamplerBinding> samplers;
};

struct PassState {
    StateKind kind = StateKind::Render;
    std::uint32_t id = 0; // D3DRS_* / D3DSAMP_* / D3DTSS_*
    int stage = 0;        // sampler or texture stage
    std::uint32_t value = 0;
    int param = -1; // Texture / SamplerBind
};

// A shader chosen each time the pass begins: element `value of int parameter
// selector` (clamped) of an array of compiled shaders.
struct ShaderChoice {
    int selector = -1;        // parameter; -1: the pass's shader is fixed
    std::vector<int> shaders; // indices into CompiledEffect::shaders (-1: none)
};

struct PassInfo {
    std::string name;
    std::vector<int> annotations;
    int vertexShader = -1;     // index into CompiledEffect::shaders; -1: none (pre-transformed vertices)
    int pixelShader = -1;      // -1: none (fixed-function texture stages)
    ShaderChoice vertexChoice; // when set, replaces vertexShader at BeginPass
    ShaderChoice pixelChoice;
    std::vector<PassState> states;
};

struct TechniqueInfo {
    std::string name;
    std::vector<int> annotations;
    std::vector<PassInfo> passes;
};

struct CompiledEffect {
    std::vector<ParamInfo> params; // top-level parameters first, in declaration order
    int topLevelCount = 0;
    std::vector<TechniqueInfo> techniques;
    std::vector<CompiledShader> shaders;
    std::vector<Vec4> defaults; // the register image with the initial values
};

struct CompileOptions;
void Lower(const Ast& ast, Diagnostics& diags, CompiledEffect& out, const CompileOptions& options);

// ---------------------------------------------------------------------------
// 5a. Intermediate form: lowering.cpp evaluates an entry point into it,
// emit.cpp turns it into bytecode.
// ---------------------------------------------------------------------------
// One float component of a value: a constant, or component `comp` of node
// `node`, read with optional negate/abs modifiers.
struct Scalar {
    std::int32_t node = -1; // -1: constant
    std::uint8_t comp = 0;
    bool neg = false;
    bool abs = false;
    float value = 0.0f;

    bool IsConst() const { return node < 0; }
    static Scalar Const(float v) {
        Scalar s;
        s.value = v;
        return s;
    }
    static Scalar Of(int node, int comp) {
        Scalar s;
        s.node = node;
        s.comp = static_cast<std::uint8_t>(comp);
        return s;
    }
};
bool SameScalar(const Scalar& a, const Scalar& b);

enum class NodeKind : std::uint8_t { Input, Uniform, Op };

// A node computes up to 4 components. Component-wise operations compute
// component k from component k of each source; dp2/dp3/dp4 and the scalar
// operations compute component 0 only; crs computes 0..2; texture reads 0..3.
struct Node {
    NodeKind kind = NodeKind::Op;
    d3d9::shader::Opcode op = d3d9::shader::Opcode::MOV;
    std::uint8_t width = 4;
    bool saturate = false;
    int reg = 0;     // Input: input register; Uniform: register of the image
    int sampler = 0; // texture operations: sampler register
    std::array<std::array<Scalar, 4>, 3> src{};
};

struct IrInput {
    int reg = 0;
    d3d9::shader::Usage usage = d3d9::shader::Usage::TexCoord;
    int usageIndex = 0;
    std::uint8_t mask = 0xF;
    bool forbidden = false; // declared but may not be read (POSITION in a pixel shader)
    SourceLoc loc;
};

// An output register, or (kill) the three values of a texkill: the pixel is
// discarded when any of value[0..2] is below zero.
struct IrOutput {
    bool kill = false;
    d3d9::shader::RegFile file = d3d9::shader::RegFile::Output;
    int index = 0;
    d3d9::shader::Usage usage = d3d9::shader::Usage::Position;
    int usageIndex = 0;
    std::uint8_t mask = 0xF;
    std::array<Scalar, 4> value{};
};

struct IrUniformParam {
    int param = -1;
    int firstRegister = 0; // in the image
    int count = 0;
    int bindRegister = -1; // register(cN) for this shader's stage; -1: placed by emission
};

// Operation classes of the intermediate form, as emission and optimisation see them.
inline bool IsComponentwise(d3d9::shader::Opcode op) {
    using d3d9::shader::Opcode;
    switch (op) {
    case Opcode::MOV:
    case Opcode::ADD:
    case Opcode::MUL:
    case Opcode::MAD:
    case Opcode::MIN:
    case Opcode::MAX:
    case Opcode::SLT:
    case Opcode::SGE:
    case Opcode::CMP:
    case Opcode::FRC:
    case Opcode::LRP:
    case Opcode::ABS:
    case Opcode::FLR:
        return true;
    default:
        return false;
    }
}

// rcp rsq exp log pow sin cos: one component in, one out.
inline bool IsScalarOp(d3d9::shader::Opcode op) {
    using d3d9::shader::Opcode;
    switch (op) {
    case Opcode::RCP:
    case Opcode::RSQ:
    case Opcode::EXP:
    case Opcode::LOG:
    case Opcode::POW:
    case Opcode::SIN:
    case Opcode::COS:
        return true;
    default:
        return false;
    }
}

inline bool IsTextureOp(d3d9::shader::Opcode op) {
    using d3d9::shader::Opcode;
    return op == Opcode::TEX || op == Opcode::TEXLDL || op == Opcode::TEXLDB;
}

// Calls f(source, position) for every source component that the components
// `live` of node `n` read.
template <typename F> void ForEachRead(const Node& n, std::uint8_t live, F f) {
    using d3d9::shader::Opcode;
    if (n.kind != NodeKind::Op || !live)
        return;
    int nsrc = d3d9::shader::SourceCount(n.op);
    if (IsComponentwise(n.op)) {
        for (int k = 0; k < 4; ++k)
            if (live & (1 << k))
                for (int i = 0; i < nsrc; ++i)
                    f(i, k);
    } else if (n.op == Opcode::DP2 || n.op == Opcode::DP3 || n.op == Opcode::DP4) {
        int len = n.op == Opcode::DP2 ? 2 : n.op == Opcode::DP3 ? 3 : 4;
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < len; ++k)
                f(i, k);
    } else if (IsScalarOp(n.op)) {
        for (int i = 0; i < nsrc; ++i)
            f(i, 0);
    } else if (n.op == Opcode::CRS) {
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 3; ++k)
                f(i, k);
    } else if (IsTextureOp(n.op)) {
        int len = n.op == Opcode::TEX ? 2 : 4;
        for (int k = 0; k < len; ++k)
            f(0, k);
    }
}

struct IrProgram {
    d3d9::shader::Stage stage = d3d9::shader::Stage::Pixel;
    std::uint8_t major = 2;
    std::uint8_t minor = 0;
    int maxConstants = 256;
    std::vector<Node> nodes;
    std::vector<IrInput> inputs;
    std::vector<IrOutput> outputs;
    std::vector<int> samplers; // sampler register -> sampler parameter
    std::vector<IrUniformParam> uniforms;
};

// Builds nodes with constant folding, simple algebraic rewrites (x+0, x*1,
// mul+add -> mad) and common-subexpression sharing (ir_builder.cpp). Fail()
// reports an error and throws LowerError, which the lowering catches per
// shader; it never crosses the compiler's interface.
struct LowerError {};

class IrBuilder {
  public:
    using Vals = std::vector<Scalar>;

    IrBuilder(IrProgram& ir, Diagnostics& diags) : ir_(ir), diags_(diags) {}

    void SetLoc(SourceLoc loc) { loc_ = loc; }
    SourceLoc Loc() const { return loc_; }
    [[noreturn]] void Fail(const std::string& message) const;
    [[noreturn]] void Fail(SourceLoc loc, const std::string& message) const;

    Scalar InputComp(int reg, int comp);
    Scalar UniformComp(int imageReg, int comp);

    // Component-wise operation over sources of equal length (split in fours).
    Vals Cw(d3d9::shader::Opcode op, const Vals& a, const Vals& b = {}, const Vals& c = {},
            bool saturate = false);
    // rcp rsq exp log pow sin cos: one component.
    Scalar Unary(d3d9::shader::Opcode op, Scalar a, Scalar b = Scalar::Const(0.0f));
    Scalar Dot(const Vals& a, const Vals& b);
    Vals Cross(const Vals& a, const Vals& b);
    Vals Texture(d3d9::shader::Opcode op, int sampler, const Vals& coord);

    static Scalar Neg(Scalar a);
    static Scalar Abs(Scalar a);

    // Scalar conveniences.
    Scalar Add(Scalar a, Scalar b) { return Cw(d3d9::shader::Opcode::ADD, {a}, {b})[0]; }
    Scalar Mul(Scalar a, Scalar b) { return Cw(d3d9::shader::Opcode::MUL, {a}, {b})[0]; }
    Scalar Cmp(Scalar a, Scalar b, Scalar c) { return Cw(d3d9::shader::Opcode::CMP, {a}, {b}, {c})[0]; }

    const Node& NodeAt(int i) const { return ir_.nodes[i]; }

  private:
    int AddNode(const Node& n);
    bool Simplify(d3d9::shader::Opcode op, const Scalar& a, const Scalar& b, const Scalar& c, Scalar* out);
    bool FuseMad(const std::array<Scalar, 4>& a, const std::array<Scalar, 4>& b, std::uint8_t pending,
                 Node* mad);

    IrProgram& ir_;
    Diagnostics& diags_;
    SourceLoc loc_;
    std::unordered_map<std::string, int> shared_;
    std::unordered_map<int, int> inputNodes_;
    std::unordered_map<int, int> uniformNodes_;
};

// Register allocation and instruction selection; errors (register limits,
// a forbidden input read, the limits of the shader version when `checkLimits`)
// are reported at `loc`.
bool Emit(const IrProgram& ir, Diagnostics& diags, SourceLoc loc, CompiledShader& out,
          bool checkLimits = true);

// ---------------------------------------------------------------------------
// 5b. Optimisation (optimize.cpp): rewrites the intermediate form of one
// shader in place into an equivalent one that emits fewer instructions
// (dead code, constant factors, shared work, vectorisation, reductions).
// Nodes come out in an order emission can follow. Never reports errors: a
// rewrite that cannot be emitted is not kept.
// ---------------------------------------------------------------------------
void Optimize(IrProgram& ir);

// ===========================================================================
// 6. Driver
// ===========================================================================
struct CompileOptions {
    // false: shaders are emitted as the lowering builds them, without the
    // optimisation stage (D3DXSHADER_SKIPOPTIMIZATION).
    bool optimize = true;
    // Where #include finds files; null: the effect may not include any.
    IncludeSource* includes = nullptr;
};

// Compiles one effect source. Returns null when any error was reported; the
// messages (errors and warnings) are in `diags` either way.
std::unique_ptr<CompiledEffect> CompileEffect(std::string_view source, Diagnostics& diags,
                                              std::span<const Macro> macros = {},
                                              const CompileOptions& options = {});

} // namespace d3dx::effect
