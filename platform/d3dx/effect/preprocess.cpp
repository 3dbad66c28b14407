// Effect compiler, stage 1b: the preprocessor, between the lexer and the
// parser. It pulls tokens from a stack of lexers (the effect file and the
// files it includes), runs the directives that start lines, and expands
// macros the C way: a macro's body is substituted and rescanned, and each
// token remembers the macros that made it (its hide set) so no macro expands
// inside its own expansion. Tokens keep their original file, line and column
// (a macro's tokens: those of the macro's use), which is the map later stages
// report errors through. Every limit (nesting of #if, of expansions and of
// includes; the number of expansions) ends preprocessing with an error at the
// place it was hit.
#include "platform/d3dx/effect/effect_compiler.h"
#include "platform/os/files.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>

namespace d3dx::effect {
namespace {

std::string Quote(std::string_view s) {
    return "'" + std::string(s) + "'";
}

// Names, parameters and body tokens hold views into source text, not copies, so the buffers they
// came from must outlive the macro table. The `id` is what hide sets store, and `function`
// separates `F()` with no parameters from a plain `F`.
struct MacroDef {
    std::string_view name;
    bool function = false;
    std::vector<std::string_view> params;
    std::vector<Token> body;
    int id = 0;
    enum class Builtin : std::uint8_t { None, Line, File } builtin = Builtin::None;
};

// A token on its way through expansion. The extra fields matter only inside the preprocessor:
// `Emit` passes on the plain `Token`.
struct PPToken {
    Token tok;
    int hide = 0;             // hide set (HideSets index)
    bool fromFile = false;    // as read from a file: a '#' starting a line begins a directive
    bool placeholder = false; // an empty macro argument next to '##'
};

// Hide sets, interned: index 0 is the empty set.
class HideSets {
  public:
    HideSets() { sets_.emplace_back(); }
    bool Has(int set, int macro) const {
        const auto& s = sets_[set];
        return std::binary_search(s.begin(), s.end(), macro);
    }
    // The size counts the distinct macros a token came through, and `Expand` uses it as the
    // nesting depth.
    std::size_t Size(int set) const { return sets_[set].size(); }
    int With(int set, int macro) {
        // Works on a copy, because `Intern` may grow `sets_` and move its elements. Inserting at
        // the lower bound keeps the order that the binary search and the merges need: {2, 5} with
        // 3 becomes {2, 3, 5}, while {2, 5} with 5 returns the same index.
        std::vector<int> s = sets_[set];
        auto it = std::lower_bound(s.begin(), s.end(), macro);
        if (it != s.end() && *it == macro)
            return set;
        s.insert(it, macro);
        return Intern(std::move(s));
    }
    int Union(int a, int b) {
        // The same index means the same contents, and index 0 adds nothing, so the common cases
        // return without building a vector.
        if (a == b || b == 0)
            return a;
        if (a == 0)
            return b;
        std::vector<int> s;
        std::set_union(sets_[a].begin(), sets_[a].end(), sets_[b].begin(), sets_[b].end(),
                       std::back_inserter(s));
        return Intern(std::move(s));
    }
    int Intersect(int a, int b) {
        if (a == b)
            return a;
        std::vector<int> s;
        std::set_intersection(sets_[a].begin(), sets_[a].end(), sets_[b].begin(), sets_[b].end(),
                              std::back_inserter(s));
        return Intern(std::move(s));
    }

  private:
    // The argument must be sorted and free of duplicates, since the vector itself is the lookup
    // key. Contents seen before give back their old index, so repeated expansions do not make the
    // table grow.
    int Intern(std::vector<int> s) {
        auto it = ids_.find(s);
        if (it != ids_.end())
            return it->second;
        int id = static_cast<int>(sets_.size());
        ids_.emplace(s, id);
        sets_.push_back(std::move(s));
        return id;
    }
    std::vector<std::vector<int>> sets_;
    std::map<std::vector<int>, int> ids_;
};

// One open #if. For `#if 0`, `#elif 1`, `#else` the pair active/taken goes false/false, then
// true/true, then false/true: once `taken` is set, no later group of the same #if is kept.
struct Cond {
    SourceLoc loc;      // the '#' of the #if
    bool active = true; // the current group is kept
    bool taken = false; // a group of this #if was kept (or none may be)
    bool sawElse = false;
};

// One level of the include stack. `condBase` is the number of #if groups open when the file was
// entered, and groups below that mark belong to the files that include it.
struct SourceFile {
    std::unique_ptr<Lexer> lexer;
    std::string name;  // as IncludeSource::Open resolved it; "" for the effect file
    int file = 0;      // the diagnostics' index for its tokens (#line may change it)
    int lineDelta = 0; // #line
    std::size_t condBase = 0;
};

// Integer constant expressions of #if and #elif, over already expanded tokens.
class CondExpr {
  public:
    // Keeps a reference to the tokens, so the vector must outlive the evaluator. Parsing and
    // evaluation happen in one pass with a single position, `pos_`.
    CondExpr(const std::vector<Token>& toks, Diagnostics& d) : t_(toks), d_(d) {}

    // expr; false after an error.
    bool Eval(std::int64_t* value) {
        *value = Ternary(0);
        // Tokens left after a complete expression are an error, so `1 2` is rejected instead of
        // being read as 1.
        if (!failed_ && pos_ < t_.size())
            Fail(t_[pos_].loc, "unexpected " + DescribeToken(t_[pos_]) + " in the '#if' expression");
        return !failed_;
    }

  private:
    bool AtEnd() const { return pos_ >= t_.size(); }
    bool Is(Tok k) const { return !AtEnd() && t_[pos_].kind == k; }
    void Fail(SourceLoc loc, const std::string& message) {
        // Only the first error is reported. Later ones would follow from the zeros that the failed
        // parts return.
        if (!failed_)
            d_.Error(loc, message);
        failed_ = true;
    }
    // At the end of the line this points just behind the last token, where the missing piece
    // belongs. With no tokens at all, as when the line's macros expand to nothing, it is a default
    // location.
    SourceLoc Loc() const { return AtEnd() ? (t_.empty() ? SourceLoc{} : t_.back().endLoc) : t_[pos_].loc; }
    // Steps over `k`, or reports that `what` was expected.
    bool Skip(Tok k, const char* what) {
        if (!Is(k)) {
            Fail(Loc(), std::string("expected ") + what + " in the '#if' expression");
            return false;
        }
        ++pos_;
        return true;
    }

    // ternary = binary(0) ("?" ternary ":" ternary)?
    std::int64_t Ternary(int depth) {
        // `depth` grows with each recursive call here and in `Binary` and `Unary`, so a long run
        // of parentheses, signs or nested conditions ends in an error and not in a stack overflow.
        if (depth > kMaxNesting) {
            Fail(Loc(), "the '#if' expression is nested too deeply");
            return 0;
        }
        std::int64_t c = Binary(0, depth);
        if (!Is(Tok::Question) || failed_)
            return c;
        ++pos_;
        // Recursing into `Ternary` for both arms makes the operator group to the right: `a ? b : c
        // ? d : e` reads as `a ? b : (c ? d : e)`.
        std::int64_t a = Ternary(depth + 1);
        if (!Skip(Tok::Colon, "':'"))
            return 0;
        std::int64_t b = Ternary(depth + 1);
        return c ? a : b;
    }

    // Higher numbers bind tighter. 0 marks a token that is no binary operator, which ends the loop
    // in `Binary`.
    static int Precedence(Tok k) {
        switch (k) {
        case Tok::OrOr:
            return 1;
        case Tok::AndAnd:
            return 2;
        case Tok::Pipe:
            return 3;
        case Tok::Caret:
            return 4;
        case Tok::Amp:
            return 5;
        case Tok::Eq:
        case Tok::Ne:
            return 6;
        case Tok::Lt:
        case Tok::Gt:
        case Tok::Le:
        case Tok::Ge:
            return 7;
        case Tok::Shl:
        case Tok::Shr:
            return 8;
        case Tok::Plus:
        case Tok::Minus:
            return 9;
        case Tok::Star:
        case Tok::Slash:
        case Tok::Percent:
            return 10;
        default:
            return 0;
        }
    }

    // binary = unary (op unary)*, by precedence climbing
    std::int64_t Binary(int minPrec, int depth) {
        std::int64_t lhs = Unary(depth);
        while (!AtEnd() && !failed_) {
            Tok op = t_[pos_].kind;
            int prec = Precedence(op);
            // Stopping at equal precedence makes operators group to the left. In `8 - 3 - 2` the
            // right side of the first minus is read with minPrec 9, stops at the second minus and
            // gives 3, so the loop computes 5 and then 3. In `1 + 2 * 3` the star has precedence
            // 10, so the inner call takes it and returns 6.
            if (prec == 0 || prec <= minPrec)
                return lhs;
            SourceLoc at = t_[pos_].loc;
            ++pos_;
            std::int64_t rhs = Binary(prec, depth + 1);
            lhs = Apply(op, lhs, rhs, at);
        }
        return lhs;
    }

    std::int64_t Apply(Tok op, std::int64_t a, std::int64_t b, SourceLoc at) {
        // Addition, subtraction, multiplication and left shift go through unsigned values so that
        // overflow wraps. Overflow of signed integers is undefined in C++.
        auto u = [](std::int64_t x) { return static_cast<std::uint64_t>(x); };
        switch (op) {
        case Tok::OrOr:
            return a || b;
        case Tok::AndAnd:
            return a && b;
        case Tok::Pipe:
            return a | b;
        case Tok::Caret:
            return a ^ b;
        case Tok::Amp:
            return a & b;
        case Tok::Eq:
            return a == b;
        case Tok::Ne:
            return a != b;
        case Tok::Lt:
            return a < b;
        case Tok::Gt:
            return a > b;
        case Tok::Le:
            return a <= b;
        case Tok::Ge:
            return a >= b;
        case Tok::Shl:
            // C++ leaves a shift by a negative count, or by 64 or more, undefined, so both
            // directions give 0 for such counts.
            return b < 0 || b > 63 ? 0 : static_cast<std::int64_t>(u(a) << b);
        case Tok::Shr:
            return b < 0 || b > 63 ? 0 : a >> b;
        case Tok::Plus:
            return static_cast<std::int64_t>(u(a) + u(b));
        case Tok::Minus:
            return static_cast<std::int64_t>(u(a) - u(b));
        case Tok::Star:
            return static_cast<std::int64_t>(u(a) * u(b));
        case Tok::Slash:
        case Tok::Percent:
            if (b == 0) {
                Fail(at, "division by zero in the '#if' expression");
                return 0;
            }
            // The quotient of the smallest value and -1 does not fit in 64 bits, and dividing
            // would be undefined. The wrapped results are returned instead: the value itself for
            // `/` and 0 for `%`.
            if (a == INT64_MIN && b == -1)
                return op == Tok::Slash ? a : 0;
            return op == Tok::Slash ? a / b : a % b;
        default:
            return 0;
        }
    }

    // unary = ("-" | "+" | "!" | "~") unary | "(" ternary ")" | integer
    std::int64_t Unary(int depth) {
        if (depth > kMaxNesting) {
            Fail(Loc(), "the '#if' expression is nested too deeply");
            return 0;
        }
        if (AtEnd()) {
            Fail(Loc(), "expected a value in the '#if' expression");
            return 0;
        }
        const Token& t = t_[pos_];
        switch (t.kind) {
        case Tok::Minus:
            ++pos_;
            // Negated as unsigned for the same reason as in `Apply`: the smallest value has no
            // positive counterpart and wraps to itself.
            return static_cast<std::int64_t>(0u - static_cast<std::uint64_t>(Unary(depth + 1)));
        case Tok::Plus:
            ++pos_;
            return Unary(depth + 1);
        case Tok::Not:
            ++pos_;
            return !Unary(depth + 1);
        case Tok::Tilde:
            ++pos_;
            return ~Unary(depth + 1);
        case Tok::LParen: {
            ++pos_;
            std::int64_t v = Ternary(depth + 1);
            // A missing ')' has been reported by `Skip` by then, so the 0 is only a filler and
            // `Eval` returns false.
            return Skip(Tok::RParen, "')'") ? v : 0;
        }
        case Tok::Int:
            ++pos_;
            return static_cast<std::int64_t>(t.value);
        case Tok::Float:
            Fail(t.loc, "'#if' takes integers only, not " + DescribeToken(t));
            return 0;
        default:
            Fail(t.loc, "unexpected " + DescribeToken(t) + " in the '#if' expression");
            return 0;
        }
    }

    const std::vector<Token>& t_;
    Diagnostics& d_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

// `Run` drives everything. `Next` delivers tokens, `Directive` handles lines that start with '#',
// and `Expand` puts a macro's replacement into `pending_`, from where `Next` hands it out again
// for rescanning. Call `Predefine` for the outside macros before `Run`, which reads the effect
// once to its end.
class Preprocessor {
  public:
    Preprocessor(Diagnostics& d, IncludeSource* includes, std::deque<std::string>& texts)
        : d_(d), includes_(includes), texts_(texts) {
        AddBuiltin("__LINE__", MacroDef::Builtin::Line);
        AddBuiltin("__FILE__", MacroDef::Builtin::File);
    }

    void Predefine(const Macro& m) {
        // Name and definition are copied into `texts_` first, since the stored macro keeps views
        // into them. A deque's `push_back` does not move existing elements, so earlier views stay
        // valid.
        texts_.push_back(m.name);
        std::string_view name = texts_.back();
        bool valid = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') &&
                     std::all_of(name.begin(), name.end(), [](char c) {
                         return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                     });
        // The name must be an ASCII-style identifier for the lexer's tokens to match it, and
        // `defined` is reserved for #if.
        if (!valid || name == "defined") {
            d_.Error({1, 1}, "invalid macro name " + Quote(name) + " among the defines");
            return;
        }
        texts_.push_back(m.definition);
        // The definition is lexed with its own diagnostics, because its positions lie in no source
        // file. Each message is then repeated at 1:1 of the effect with the macro's name in front.
        Diagnostics local("define");
        std::vector<Token> body = Lex(texts_.back(), local);
        body.pop_back(); // End
        for (const Diagnostic& e : local.List())
            d_.Error({1, 1}, "in the definition of macro " + Quote(name) + ": " + e.message);
        MacroDef def;
        def.name = name;
        def.body = std::move(body);
        Store(std::move(def), {});
    }

    bool Run(std::string_view source, std::vector<Token>* out) {
        out_ = out;
        PushFile(source, "", 0);
        while (!stop_) {
            PPToken t = Next();
            if (t.tok.kind == Tok::End)
                break;
            // This test comes before the one for skipped groups, as #else and #endif must be seen
            // there too. A '#' that comes out of a macro has `fromFile` cleared and never starts a
            // directive.
            if (t.fromFile && t.tok.bol && t.tok.kind == Tok::Hash) {
                Directive(t.tok);
                continue;
            }
            if (!Active())
                continue;
            // True from `Expand` means the name was used up, and any replacement is now waiting in
            // `pending_`. On false the name is passed on as an ordinary identifier.
            if (t.tok.kind == Tok::Ident && Expand(t))
                continue;
            Emit(t.tok);
        }
        // The output ends with an End token even after a fatal stop, so a reader of the list finds
        // its terminator in either case.
        Token end;
        end.loc = end.endLoc = endLoc_;
        out_->push_back(end);
        // False means that a limit stopped the run. Ordinary errors, such as an unknown directive,
        // leave it true and show only in the diagnostics.
        return !stop_;
    }

  private:
    // ---- token sources --------------------------------------------------------
    void PushFile(std::string_view text, std::string name, int file) {
        SourceFile f;
        f.lexer = std::make_unique<Lexer>(text, file, d_);
        f.name = std::move(name);
        f.file = file;
        // Remembering the count here lets `CloseFile` find groups this file left open, and keeps
        // its #elif, #else and #endif away from the includer's groups.
        f.condBase = conds_.size();
        files_.push_back(std::move(f));
    }

    // Applies the innermost file's #line settings. It is called at the moment a token is read, so
    // a later #line does not change tokens already delivered.
    Token Map(Token t) const {
        const SourceFile& f = files_.back();
        t.loc.line += f.lineDelta;
        t.loc.file = f.file;
        t.endLoc.line += f.lineDelta;
        t.endLoc.file = f.file;
        return t;
    }

    // The next token: pushed-back ones first; then (unless expanding an
    // argument on its own) the innermost file's, closing finished files.
    PPToken Next() {
        // Pushed-back tokens come first, which is what makes a replacement get rescanned before
        // the text that follows the macro's use.
        if (!pending_.empty()) {
            PPToken t = pending_.front();
            pending_.pop_front();
            return t;
        }
        PPToken end;
        // While an argument is expanded on its own, running out of pending tokens is the end.
        // Reading on would pull in file text that comes after the macro call.
        if (isolated_ || stop_)
            return end;
        while (!files_.empty()) {
            Token t = files_.back().lexer->Next();
            if (t.kind != Tok::End)
                return {Map(t), 0, true, false};
            // The end position is taken before `CloseFile`, since `Map` needs the file that is
            // about to be popped. The loop then goes on in the including file, so the end of an
            // include is invisible to the caller.
            endLoc_ = Map(t).loc;
            CloseFile();
        }
        end.tok.loc = end.tok.endLoc = endLoc_;
        return end;
    }

    void CloseFile() {
        SourceFile& f = files_.back();
        // Reports each group left open, innermost first, at its own '#'. Popping them restores the
        // condition state the includer had.
        while (conds_.size() > f.condBase) {
            d_.Error(conds_.back().loc, "unterminated '#if': expected '#endif' before the end of the file");
            conds_.pop_back();
        }
        files_.pop_back();
        if (!files_.empty())
            files_.back().lexer->SetQuiet(!Active());
    }

    // The rest of the directive's line.
    std::vector<Token> ReadLine() {
        std::vector<Token> line;
        Lexer& lx = *files_.back().lexer;
        // The line ends where the lexer says the next token begins a new line. The size bound
        // keeps one huge line from growing the vector without limit.
        while (!lx.AtLineStart() && line.size() < kMaxTokens)
            line.push_back(Map(lx.Next()));
        return line;
    }
    void SkipLine() {
        Lexer& lx = *files_.back().lexer;
        if (!lx.AtLineStart())
            lx.RestOfLine();
    }

    void Emit(const Token& t) {
        // Counts the tokens of all files together, after expansion, so small sources that expand
        // to huge output stop here.
        if (out_->size() >= kMaxTokens) {
            Fatal(t.loc, "the file has too many tokens after preprocessing (more than " +
                             std::to_string(kMaxTokens) + ")");
            return;
        }
        out_->push_back(t);
    }

    void Fatal(SourceLoc loc, const std::string& message) {
        // Only the first fatal error is reported. Setting `stop_` ends the loops in `Run` and
        // `ExpandIsolated`, and lets `Next` read no more from files.
        if (!stop_)
            d_.Error(loc, message);
        stop_ = true;
    }

    // Looking at the innermost group is enough, because `If` makes a group opened inside a skipped
    // one inactive as well.
    bool Active() const { return conds_.empty() || conds_.back().active; }

    // ---- directives --------------------------------------------------------------
    void Directive(const Token& hash) {
        // The lexer lives on the heap, so this reference stays valid when an #include grows
        // `files_` and moves its elements.
        Lexer& lx = *files_.back().lexer;
        if (lx.AtLineStart())
            return; // '#' alone
        Token name = Map(lx.Next());
        std::string_view n = name.kind == Tok::Ident ? name.text : std::string_view();
        // Conditionals are handled before the check for skipped text, or an inner #endif in a
        // skipped group would be missed and the nesting would go wrong. Other directives in
        // skipped text are passed over unread, unknown ones included.
        if (n == "if" || n == "ifdef" || n == "ifndef") {
            If(hash, name);
        } else if (n == "elif") {
            Elif(name);
        } else if (n == "else" || n == "endif") {
            ElseEndif(name);
        } else if (!Active()) {
            SkipLine();
        } else if (n == "define") {
            Define(name);
        } else if (n == "undef") {
            std::vector<Token> line = ReadLine();
            if (line.empty() || line[0].kind != Tok::Ident) {
                d_.Error(line.empty() ? name.endLoc : line[0].loc, "expected a macro name after '#undef'");
            } else {
                // Erasing a name that is not defined does nothing, so #undef of an unknown macro
                // is accepted silently.
                macros_.erase(std::string(line[0].text));
                ExtraTokens(line, 1, "#undef");
            }
        } else if (n == "include") {
            Include(name);
        } else if (n == "line") {
            Line(hash, name);
        } else if (n == "error") {
            std::string_view text = lx.AtLineStart() ? std::string_view() : lx.RestOfLine();
            d_.Error(hash.loc, "#error" + (text.empty() ? std::string() : ": " + std::string(text)));
        } else if (n == "pragma") {
            std::string_view text = lx.AtLineStart() ? std::string_view() : lx.RestOfLine();
            d_.Warning(hash.loc, "#pragma " + Quote(text.substr(0, 64)) + " is ignored");
        } else {
            d_.Error(name.loc, name.kind == Tok::Ident
                                   ? "unknown preprocessor directive " + Quote("#" + std::string(n))
                                   : "expected a directive name after '#', found " + DescribeToken(name));
            SkipLine();
        }
        // The directive may have switched the group on or off, or opened another file, so the
        // lexer now on top is told whether its text is being skipped.
        if (!files_.empty())
            files_.back().lexer->SetQuiet(!Active());
    }

    void ExtraTokens(const std::vector<Token>& line, std::size_t used, const char* directive) {
        if (line.size() > used)
            d_.Warning(line[used].loc, std::string("extra tokens after '") + directive + "' are ignored");
    }

    // True if the innermost open #if was started in the current file. Without this check an
    // included file could close or flip its includer's group.
    bool OwnCond() const { return conds_.size() > files_.back().condBase; }

    void If(const Token& hash, const Token& name) {
        if (conds_.size() >= static_cast<std::size_t>(kMaxIfNesting)) {
            Fatal(hash.loc, "'#if' groups are nested too deeply (more than " + std::to_string(kMaxIfNesting) +
                                " levels)");
            return;
        }
        Cond c;
        c.loc = hash.loc;
        if (!Active()) {
            // The condition is not evaluated in skipped text, so errors in it go unreported. The
            // group is still pushed, so that its #endif has something to close.
            SkipLine();
            c.active = false;
            c.taken = true; // no group of an #if inside a skipped group is kept
        } else if (name.text == "if") {
            c.active = Condition(name);
            c.taken = c.active;
        } else {
            std::vector<Token> line = ReadLine();
            if (line.empty() || line[0].kind != Tok::Ident) {
                d_.Error(line.empty() ? name.endLoc : line[0].loc,
                         "expected a macro name after " + Quote("#" + std::string(name.text)));
                // `taken` stays false as well, so after a malformed line an #else group is kept. A
                // failed #if expression behaves the same way.
                c.active = false;
            } else {
                bool defined = macros_.count(std::string(line[0].text)) > 0;
                c.active = name.text == "ifdef" ? defined : !defined;
                ExtraTokens(line, 1, name.text == "ifdef" ? "#ifdef" : "#ifndef");
            }
            c.taken = c.active;
        }
        conds_.push_back(c);
    }

    void Elif(const Token& name) {
        if (!OwnCond()) {
            d_.Error(name.loc, "'#elif' without '#if'");
            SkipLine();
            return;
        }
        Cond& c = conds_.back();
        if (c.sawElse)
            d_.Error(name.loc, "'#elif' after '#else'");
        // Once a group was kept, the expression of a later #elif is not even read. An #elif after
        // #else also ends here, since #else sets `taken`.
        if (c.taken) {
            c.active = false;
            SkipLine();
            return;
        }
        c.active = Condition(name);
        c.taken = c.active;
    }

    void ElseEndif(const Token& name) {
        bool isElse = name.text == "else";
        // The line is read before the check for a matching #if, so its tokens are used up on the
        // error path too.
        std::vector<Token> line = ReadLine();
        if (!OwnCond()) {
            d_.Error(name.loc, isElse ? "'#else' without '#if'" : "'#endif' without '#if'");
            return;
        }
        // The warning about extra tokens depends on the surrounding group, not on the one being
        // ended: an #endif inside skipped text stays quiet, while one that ends a skipped group in
        // kept text can warn.
        bool outerActive = conds_.size() < 2 || conds_[conds_.size() - 2].active;
        if (outerActive)
            ExtraTokens(line, 0, isElse ? "#else" : "#endif");
        if (!isElse) {
            conds_.pop_back();
            return;
        }
        Cond& c = conds_.back();
        if (c.sawElse)
            d_.Error(name.loc, "'#else' after '#else'");
        c.sawElse = true;
        // The #else group is kept only if no earlier one was. Setting `taken` afterwards makes a
        // second #else, or a late #elif, inactive.
        c.active = !c.taken;
        c.taken = true;
    }

    // The value of the #if or #elif line: defined() first, then macros, then
    // names left over count as 0.
    bool Condition(const Token& name) {
        std::vector<Token> line = ReadLine();
        if (line.empty()) {
            d_.Error(name.endLoc, Quote("#" + std::string(name.text)) + " needs an expression");
            return false;
        }
        std::vector<PPToken> items;
        for (std::size_t i = 0; i < line.size(); ++i) {
            Token t = line[i];
            // `defined` must be resolved before macros are expanded. With `#define A 0`, expanding
            // first would turn `defined(A)` into `defined(0)` and lose the name.
            if (t.kind == Tok::Ident && t.text == "defined") {
                bool paren = i + 1 < line.size() && line[i + 1].kind == Tok::LParen;
                std::size_t at = i + (paren ? 2 : 1);
                if (at >= line.size() || line[at].kind != Tok::Ident ||
                    (paren && (at + 1 >= line.size() || line[at + 1].kind != Tok::RParen))) {
                    d_.Error(at < line.size() ? line[at].loc : line.back().endLoc,
                             "expected a macro name after 'defined'" + std::string(paren ? " (" : ""));
                    return false;
                }
                t.kind = Tok::Int;
                t.value = macros_.count(std::string(line[at].text)) ? 1 : 0;
                t.text = t.value ? "1" : "0";
                // Moves to the last token that was used, and the loop steps past it. For `defined
                // ( A )` at i = 0, `at` is 2 and i becomes 3, the ')'. Without parentheses i
                // becomes 1, the name itself.
                i = at + (paren ? 1 : 0);
            }
            items.push_back({t, 0, false, false});
        }
        std::vector<PPToken> expanded = ExpandIsolated(std::move(items));
        std::vector<Token> toks;
        for (PPToken& p : expanded) {
            // An identifier that survives expansion is no macro, or is hidden by its own
            // expansion. `true` counts as 1 and any other name, `false` included, as 0.
            if (p.tok.kind == Tok::Ident) {
                p.tok.value = p.tok.text == "true" ? 1 : 0;
                p.tok.kind = Tok::Int;
            }
            toks.push_back(p.tok);
        }
        std::int64_t v = 0;
        // A failed evaluation counts as false, so the group is skipped.
        return CondExpr(toks, d_).Eval(&v) && v != 0;
    }

    void Define(const Token& directive) {
        std::vector<Token> line = ReadLine();
        if (line.empty() || line[0].kind != Tok::Ident) {
            d_.Error(line.empty() ? directive.endLoc : line[0].loc, "expected a macro name after '#define'");
            return;
        }
        const Token& name = line[0];
        if (name.text == "defined") {
            d_.Error(name.loc, "'defined' cannot be defined as a macro");
            return;
        }
        MacroDef m;
        m.name = name.text;
        std::size_t i = 1;
        // Only a '(' directly after the name opens a parameter list: `#define A(x) x` takes an
        // argument, while `#define A (x)` is a plain macro whose body starts with the parenthesis.
        if (i < line.size() && line[i].kind == Tok::LParen && !line[i].space) {
            m.function = true;
            ++i;
            bool first = true;
            while (true) {
                if (i >= line.size()) {
                    d_.Error(line.back().endLoc, "expected ')' to end the macro's parameter list");
                    return;
                }
                // An empty list is accepted only before any parameter was read. After a comma
                // `first` is false, so `F(a,)` fails for lack of a name.
                if (first && line[i].kind == Tok::RParen)
                    break;
                if (line[i].kind == Tok::Dot) {
                    d_.Error(line[i].loc, "macros with a variable number of arguments are not supported");
                    return;
                }
                if (line[i].kind != Tok::Ident) {
                    d_.Error(line[i].loc, "expected a parameter name in the macro's parameter list, found " +
                                              DescribeToken(line[i]));
                    return;
                }
                if (std::find(m.params.begin(), m.params.end(), line[i].text) != m.params.end()) {
                    d_.Error(line[i].loc, "duplicate macro parameter " + Quote(line[i].text));
                    return;
                }
                if (m.params.size() >= static_cast<std::size_t>(kMaxMacroParams)) {
                    d_.Error(line[i].loc,
                             "a macro takes at most " + std::to_string(kMaxMacroParams) + " parameters");
                    return;
                }
                m.params.push_back(line[i].text);
                ++i;
                first = false;
                if (i < line.size() && line[i].kind == Tok::Comma) {
                    ++i;
                    continue;
                }
                if (i < line.size() && line[i].kind == Tok::RParen)
                    break;
                d_.Error(i < line.size() ? line[i].loc : line.back().endLoc,
                         "expected ',' or ')' in the macro's parameter list");
                return;
            }
            ++i; // ')'
        }
        // `i` is now behind the name or the closing ')', and everything left on the line is the
        // replacement. It may be empty.
        m.body.assign(line.begin() + static_cast<std::ptrdiff_t>(i), line.end());
        for (std::size_t k = 0; k < m.body.size(); ++k) {
            const Token& b = m.body[k];
            // `##` joins the tokens on both of its sides, so both must exist.
            if (b.kind == Tok::HashHash && (k == 0 || k + 1 == m.body.size())) {
                d_.Error(b.loc, "'##' cannot be at either end of a macro's replacement");
                return;
            }
            // In a macro without parameters '#' is an ordinary token, so the rule applies to
            // function-like macros only.
            if (m.function && b.kind == Tok::Hash &&
                (k + 1 == m.body.size() || ParamIndex(m, m.body[k + 1]) < 0)) {
                d_.Error(b.loc, "'#' must be followed by a parameter of the macro");
                return;
            }
        }
        Store(std::move(m), name.loc);
    }

    static bool SameDefinition(const MacroDef& a, const MacroDef& b) {
        if (a.function != b.function || a.params != b.params || a.body.size() != b.body.size())
            return false;
        // Spacing is not compared, so `a+b` and `a + b` count as the same. The kind is compared
        // too because a string's text comes without its quotes: "x" and x differ only in kind.
        for (std::size_t i = 0; i < a.body.size(); ++i)
            if (a.body[i].text != b.body[i].text || a.body[i].kind != b.body[i].kind)
                return false;
        return true;
    }

    void Store(MacroDef m, SourceLoc loc) {
        std::string key(m.name);
        auto it = macros_.find(key);
        if (it != macros_.end()) {
            if (!SameDefinition(it->second, m))
                d_.Warning(loc, "macro " + Quote(m.name) + " is redefined");
            // A redefined macro keeps its id, so hide sets that name it go on hiding it. After
            // #undef the entry is gone, and a new definition gets a fresh id.
            m.id = it->second.id;
            it->second = std::move(m);
            return;
        }
        m.id = nextId_++;
        macros_.emplace(std::move(key), std::move(m));
    }

    // Builtins sit in the same table as other macros, so #ifdef and `defined` find them. Their
    // body is empty because `Expand` makes the token at each use.
    void AddBuiltin(const char* name, MacroDef::Builtin kind) {
        MacroDef m;
        m.name = name;
        m.builtin = kind;
        Store(std::move(m), {});
    }

    void Include(const Token& directive) {
        std::vector<Token> line = ReadLine();
        std::string name;
        bool system = false;
        SourceLoc at = line.empty() ? directive.endLoc : line[0].loc;
        std::size_t used = 1;
        if (!line.empty() && line[0].kind == Tok::String) {
            name = std::string(line[0].text);
        } else if (!line.empty() && line[0].kind == Tok::Lt) {
            // The lexer has cut the name between '<' and '>' into ordinary tokens, so the closing
            // '>' has to be searched for. `k == 1` is the empty `<>`.
            std::size_t k = 1;
            while (k < line.size() && line[k].kind != Tok::Gt)
                ++k;
            if (k == line.size() || k == 1) {
                d_.Error(at, "expected a file name and '>' after '#include <'");
                return;
            }
            // Takes the source characters from the first token of the name up to the '>', so
            // `<lib/a.fxh>` gives `lib/a.fxh` with its punctuation. This works because the tokens'
            // texts are views into one buffer.
            name = std::string(line[1].text.data(),
                               static_cast<std::size_t>(line[k].text.data() - line[1].text.data()));
            system = true;
            used = k + 1;
        } else {
            d_.Error(at, "expected \"file\" or <file> after '#include'");
            return;
        }
        ExtraTokens(line, used, "#include");
        if (!includes_) {
            d_.Error(at, "cannot include " + Quote(name) +
                             ": the effect has no folder to include from and no include handler");
            return;
        }
        // `files_` also holds the effect file, so its size is one more than the include depth.
        // With a limit of 2, the effect and two nested includes fit and a third include is
        // refused. A file that includes itself without end stops here.
        if (files_.size() > static_cast<std::size_t>(kMaxIncludeDepth)) {
            Fatal(at, "includes are nested too deeply (more than " + std::to_string(kMaxIncludeDepth) +
                          " levels)");
            return;
        }
        // This counts includes over the whole run, not just the open ones, and bounds files that
        // include many others side by side. Attempts that fail to open count as well.
        if (++includeCount_ > kMaxIncludes) {
            Fatal(at, "too many included files (more than " + std::to_string(kMaxIncludes) + ")");
            return;
        }
        std::string text, resolved, why;
        // The name of the including file goes along, so that the name can be resolved relative to
        // it. It is empty for the effect itself.
        if (!includes_->Open(name, system, files_.back().name, &text, &resolved, &why)) {
            d_.Error(at, "cannot include " + Quote(name) + ": " + why);
            return;
        }
        if (text.size() > kMaxSourceBytes) {
            d_.Error(at, "cannot include " + Quote(name) + ": the file is too large");
            return;
        }
        // The text must be in `texts_` before the lexer is made, since the lexer and the tokens
        // refer to it. The file is only pushed here: its tokens come out of the following calls to
        // `Next`.
        texts_.push_back(std::move(text));
        int file = d_.AddFile(resolved);
        PushFile(texts_.back(), resolved, file);
    }

    void Line(const Token& hash, const Token& directive) {
        std::vector<Token> line = ReadLine();
        if (line.empty() || line[0].kind != Tok::Int || line[0].value < 1 || line[0].value > 2147483647.0) {
            d_.Error(line.empty() ? directive.endLoc : line[0].loc, "expected a line number after '#line'");
            return;
        }
        SourceFile& f = files_.back();
        int physical = hash.loc.line - f.lineDelta;
        f.lineDelta = static_cast<int>(line[0].value) - (physical + 1);
        std::size_t used = 1;
        if (line.size() > 1 && line[1].kind == Tok::String) {
            // Only the reported file changes. `name` stays as it was, so includes are still
            // resolved from the real file.
            f.file = d_.AddFile(std::string(line[1].text));
            used = 2;
        }
        ExtraTokens(line, used, "#line");
    }

    // ---- macro expansion ------------------------------------------------------
    static int ParamIndex(const MacroDef& m, const Token& t) {
        if (!m.function || t.kind != Tok::Ident)
            return -1;
        for (std::size_t i = 0; i < m.params.size(); ++i)
            if (m.params[i] == t.text)
                return static_cast<int>(i);
        return -1;
    }

    // Gives made-up token text a lasting home. The returned view stays valid for as long as the
    // caller keeps `texts_`.
    std::string_view Keep(std::string s) {
        texts_.push_back(std::move(s));
        return texts_.back();
    }

    // Expands the macro `t` names, if it is one and may expand here: its
    // replacement goes back in front of the input to be scanned again.
    bool Expand(const PPToken& t) {
        auto it = macros_.find(std::string(t.tok.text));
        // The hide set is what ends recursion. With `#define A A + 1`, the A in the replacement
        // carries A's id, fails this test and is passed on as a plain name.
        if (it == macros_.end() || hides_.Has(t.hide, it->second.id))
            return false;
        const MacroDef& m = it->second;
        if (m.builtin != MacroDef::Builtin::None) {
            // The new token is no identifier any more, so it cannot expand again and needs no
            // addition to its hide set. `t` holds the mapped position, so both builtins follow
            // #line, and inside a macro's body they give the place where that macro was used.
            PPToken r = t;
            r.fromFile = false;
            r.tok.bol = false;
            if (m.builtin == MacroDef::Builtin::Line) {
                r.tok.kind = Tok::Int;
                r.tok.value = t.tok.loc.line;
                r.tok.text = Keep(std::to_string(t.tok.loc.line));
            } else {
                r.tok.kind = Tok::String;
                r.tok.text = Keep(d_.FileName(t.tok.loc.file));
            }
            pending_.push_front(r);
            return true;
        }
        if (hides_.Size(t.hide) >= static_cast<std::size_t>(kMaxMacroDepth)) {
            Fatal(t.tok.loc, "macro expansion is nested too deeply (more than " +
                                 std::to_string(kMaxMacroDepth) + " levels) at " + Quote(m.name));
            return true;
        }
        // Nesting limits alone do not bound the work: macros that each use the next one twice
        // double the output at every level. This total does bound it.
        if (++expansions_ > kMaxMacroExpansions) {
            Fatal(t.tok.loc,
                  "too many macro expansions (more than " + std::to_string(kMaxMacroExpansions) + ")");
            return true;
        }
        std::vector<std::vector<PPToken>> args;
        int hide = t.hide;
        if (m.function) {
            // The '(' may lie beyond the tokens of the current replacement. With `#define G F`,
            // the input `G(1)` turns into a pending F whose parenthesis is still in the file. `m`
            // stays valid meanwhile, because `Next` runs no directives and so leaves `macros_`
            // alone.
            PPToken open = Next();
            // A function-like macro's name without '(' is an ordinary identifier. The token read
            // ahead is put back unchanged, so a '#' at a line start still begins its directive.
            if (open.tok.kind != Tok::LParen) {
                pending_.push_front(open);
                return false;
            }
            args.emplace_back();
            int depth = 0;
            std::size_t count = 0;
            while (true) {
                PPToken a = Next();
                // A directive inside an argument list ends the call with an error. The stopping
                // token goes back to the input, so the directive still runs or the end is still
                // seen, while the name and the arguments read so far are dropped.
                if (a.tok.kind == Tok::End || (a.fromFile && a.tok.bol && a.tok.kind == Tok::Hash) ||
                    ++count > kMaxTokens) {
                    d_.Error(t.tok.loc,
                             "unterminated argument list of macro " + Quote(m.name) + ": expected ')'");
                    pending_.push_front(a);
                    return true;
                }
                if (a.tok.kind == Tok::LParen) {
                    ++depth;
                } else if (a.tok.kind == Tok::RParen) {
                    if (depth == 0) {
                        // The replacement inherits only the macros that made both the name and the
                        // ')'. In the `G(1)` case F carries {G} but the ')' from the file carries
                        // nothing, so the result is the empty set and the replacement may use G
                        // again.
                        hide = hides_.Intersect(t.hide, a.hide);
                        break;
                    }
                    --depth;
                } else if (a.tok.kind == Tok::Comma && depth == 0) {
                    // Only commas outside inner parentheses separate arguments: `F((1, 2), 3)` has
                    // two.
                    args.emplace_back();
                    continue;
                }
                args.back().push_back(a);
            }
            // `F()` always collects one empty argument. For a macro without parameters that means
            // none, while for a macro with one parameter it stays as a valid empty argument.
            if (m.params.empty() && args.size() == 1 && args[0].empty())
                args.clear();
            if (args.size() != m.params.size()) {
                d_.Error(t.tok.loc, "macro " + Quote(m.name) + " expects " + std::to_string(m.params.size()) +
                                        " argument" + (m.params.size() == 1 ? "" : "s") + ", but " +
                                        std::to_string(args.size()) + (args.size() == 1 ? " was" : " were") +
                                        " given");
                return true;
            }
        }
        // The macro's own id joins the set only now, and every token of the replacement receives
        // it below.
        hide = hides_.With(hide, m.id);
        std::vector<PPToken> result = Substitute(m, args, t.tok);
        // Pushed in reverse, so that the first token of the replacement ends up at the front. Each
        // takes the position of the use, and in nested expansions that position is handed on from
        // the outer use.
        for (auto r = result.rbegin(); r != result.rend(); ++r) {
            r->tok.loc = t.tok.loc;
            r->tok.endLoc = t.tok.endLoc;
            r->tok.bol = false;
            r->fromFile = false;
            // A token from an argument keeps the macros it already came through and gains those of
            // this expansion.
            r->hide = hides_.Union(r->hide, hide);
            pending_.push_front(*r);
        }
        return true;
    }

    // Builds the replacement from the body. A parameter is replaced by its fully expanded
    // argument, except beside '#' or '##', which work on the argument as written. Only operators
    // in the body act: a '##' that arrives inside an argument is copied like any other token.
    std::vector<PPToken> Substitute(const MacroDef& m, const std::vector<std::vector<PPToken>>& args,
                                    const Token& use) {
        // Filled when first needed, so a parameter used several times is expanded once. The
        // optional tells "not expanded yet" from "expanded to nothing".
        std::vector<std::optional<std::vector<PPToken>>> expanded(args.size());
        std::vector<PPToken> out;
        const auto& body = m.body;
        for (std::size_t i = 0; i < body.size(); ++i) {
            const Token& b = body[i];
            if (b.kind == Tok::Hash && m.function && i + 1 < body.size() && ParamIndex(m, body[i + 1]) >= 0) {
                out.push_back(Stringize(args[ParamIndex(m, body[++i])], use));
                continue;
            }
            // Joins the last token put out with the first one of the right side. The result
            // becomes the last token in turn, so `a ## b ## c` works from left to right. The
            // bounds are tested again because macros from `Predefine` do not pass the checks in
            // `Define`.
            if (b.kind == Tok::HashHash && !out.empty() && i + 1 < body.size()) {
                const Token& next = body[++i];
                int q = ParamIndex(m, next);
                std::vector<PPToken> rhs = q >= 0 ? args[q] : std::vector<PPToken>{{next, 0, false, false}};
                // Joining with an empty argument leaves the left side as it is.
                if (rhs.empty())
                    continue;
                PPToken& lhs = out.back();
                // A placeholder has no text to join, so the right side takes its place.
                if (lhs.placeholder)
                    lhs = rhs[0];
                else
                    lhs = Paste(lhs, rhs[0], use);
                // Only the first token of the argument was joined; the others follow unchanged.
                out.insert(out.end(), rhs.begin() + 1, rhs.end());
                continue;
            }
            int p = ParamIndex(m, b);
            if (p < 0) {
                out.push_back({b, 0, false, false});
                continue;
            }
            bool pasted = (i + 1 < body.size() && body[i + 1].kind == Tok::HashHash) ||
                          (i > 0 && body[i - 1].kind == Tok::HashHash);
            if (pasted) {
                if (args[p].empty()) {
                    // Marks where the empty argument stood. For the body `a x ## b` with x empty,
                    // `##` would otherwise find `a` as its left side and give `ab` instead of `a
                    // b`.
                    PPToken ph;
                    ph.placeholder = true;
                    out.push_back(ph);
                } else {
                    out.insert(out.end(), args[p].begin(), args[p].end());
                }
                continue;
            }
            if (!expanded[p])
                expanded[p] = ExpandIsolated(args[p]);
            out.insert(out.end(), expanded[p]->begin(), expanded[p]->end());
        }
        // Placeholders matter only while '##' is being worked out and must not reach the input
        // again.
        out.erase(std::remove_if(out.begin(), out.end(), [](const PPToken& t) { return t.placeholder; }),
                  out.end());
        return out;
    }

    // Joins the texts of the argument's tokens as they were written, unexpanded. The argument `x +
    // "a"` gives the text `x + \"a\"`, and an empty argument gives an empty string.
    PPToken Stringize(const std::vector<PPToken>& arg, const Token& use) {
        std::string s;
        for (std::size_t i = 0; i < arg.size(); ++i) {
            // Any run of white space between tokens becomes one space, and space before the first
            // token is dropped.
            if (i > 0 && arg[i].tok.space)
                s += ' ';
            std::string_view text = arg[i].tok.text;
            // A string's text comes without its quotes, so they are added back in escaped form,
            // and quotes and backslashes inside get a backslash of their own.
            if (arg[i].tok.kind == Tok::String) {
                s += "\\\"";
                for (char c : text) {
                    if (c == '"' || c == '\\')
                        s += '\\';
                    s += c;
                }
                s += "\\\"";
            } else {
                s += text;
            }
        }
        PPToken r;
        r.tok = use;
        r.tok.kind = Tok::String;
        r.tok.text = Keep(std::move(s));
        return r;
    }

    // Lexes the joined text anew to learn what kind of token it makes: `x` and `1` give the
    // identifier `x1`. On failure the left token is returned and the right one is lost, after the
    // error is reported.
    PPToken Paste(const PPToken& a, const PPToken& b, const Token& use) {
        // Kept in `texts_` because the new token's text is a view into it.
        std::string_view text = Keep(std::string(a.tok.text) + std::string(b.tok.text));
        // Separate diagnostics keep the lexer's own messages about the trial text away from the
        // user, who gets the single message below.
        Diagnostics scratch("paste");
        std::vector<Token> toks = Lex(text, scratch);
        // A valid join is exactly one token plus End; `-` and `x` lex as two tokens and fail.
        // Strings are refused by kind because their text lacks the quotes, so "a" joined with b
        // would pass as the name `ab`.
        if (scratch.HasErrors() || toks.size() != 2 || a.tok.kind == Tok::String ||
            b.tok.kind == Tok::String) {
            d_.Error(use.loc, "pasting " + Quote(a.tok.text) + " and " + Quote(b.tok.text) +
                                  " does not give a valid token");
            return a;
        }
        PPToken r = a;
        r.tok.kind = toks[0].kind;
        r.tok.text = toks[0].text;
        r.tok.value = toks[0].value;
        // As with a call's name and ')', only macros that made both halves stay hidden for the
        // joined token.
        r.hide = hides_.Intersect(a.hide, b.hide);
        return r;
    }

    // Expands a macro argument (or an #if line) completely on its own.
    std::vector<PPToken> ExpandIsolated(std::vector<PPToken> in) {
        // `ExpandIsolated`, `Expand` and `Substitute` call each other for arguments within
        // arguments, so this limit also bounds the C++ stack.
        if (argDepth_ >= kMaxMacroDepth) {
            Fatal(in.empty() ? endLoc_ : in[0].tok.loc, "macro arguments are nested too deeply (more than " +
                                                            std::to_string(kMaxMacroDepth) + " levels)");
            return in;
        }
        ++argDepth_;
        // The waiting input is set aside and the argument becomes the only pending tokens.
        // Together with `isolated_` this makes `Next` report End when the argument is used up, so
        // a macro name at its end cannot take a '(' from behind the argument.
        std::deque<PPToken> saved(in.begin(), in.end());
        std::swap(saved, pending_);
        bool wasIsolated = isolated_;
        isolated_ = true;
        std::vector<PPToken> out;
        while (!stop_) {
            PPToken t = Next();
            if (t.tok.kind == Tok::End)
                break;
            if (t.tok.kind == Tok::Ident && Expand(t))
                continue;
            out.push_back(t);
            if (out.size() > kMaxTokens) {
                Fatal(t.tok.loc, "a macro argument is too long");
                break;
            }
        }
        // Restores the caller's input, after a fatal stop too. The old flag is put back instead of
        // false, because this call may itself sit inside another isolated expansion.
        std::swap(saved, pending_);
        isolated_ = wasIsolated;
        --argDepth_;
        return out;
    }

    Diagnostics& d_;
    IncludeSource* includes_;
    // Owned by the caller and only ever added to. The output tokens refer to these strings, so
    // they must live as long as the tokens do.
    std::deque<std::string>& texts_;
    std::vector<Token>* out_ = nullptr;
    std::vector<SourceFile> files_;
    std::vector<Cond> conds_;
    // Tokens to deliver before reading on in a file: replacements to rescan and tokens that were
    // read ahead.
    std::deque<PPToken> pending_;
    std::unordered_map<std::string, MacroDef> macros_;
    HideSets hides_;
    // The end of the file closed last. After the effect file is closed, the final End token takes
    // this position.
    SourceLoc endLoc_;
    int nextId_ = 1;
    int argDepth_ = 0;
    int includeCount_ = 0;
    std::size_t expansions_ = 0;
    bool isolated_ = false;
    bool stop_ = false;
};

} // namespace

// The entry point of this stage. `source` and `texts` must outlive `out`, whose tokens refer to
// their text. False is returned only when a limit was hit, so the caller has to look at `diags`
// for other errors.
bool Preprocess(std::string_view source, Diagnostics& diags, std::span<const Macro> macros,
                IncludeSource* includes, std::deque<std::string>& texts, std::vector<Token>* out) {
    if (source.size() > kMaxSourceBytes) {
        diags.Error({1, 1}, "the file is too large (" + std::to_string(source.size()) +
                                " bytes; the limit is " + std::to_string(kMaxSourceBytes) + ")");
        out->push_back(Token{});
        return false;
    }
    Preprocessor pp(diags, includes, texts);
    // Defined in the order given, so a later macro of the same name replaces an earlier one, with
    // a warning if the two differ.
    for (const Macro& m : macros)
        pp.Predefine(m);
    return pp.Run(source, out);
}

// ---------------------------------------------------------------------------
// Includes from the effect's folder
// ---------------------------------------------------------------------------
FolderIncludes::FolderIncludes(std::string effectPath) : effectPath_(std::move(effectPath)) {}

std::string FolderIncludes::ResolvedName(const std::string& effectPath, std::string_view name,
                                         const std::string& parent) {
    namespace fs = std::filesystem;
    // Names are relative to the folder of the file that holds the #include, or to the effect's
    // folder at the top level. For the effect `fx/main.fx`, `lib/a.fxh` becomes `fx/lib/a.fxh`,
    // and `../b.fxh` included from there becomes `fx/b.fxh`. Only the text of the path is worked
    // on; the disk is not read.
    const fs::path from = fs::path(parent.empty() ? effectPath : parent).parent_path();
    return (from / fs::path(name)).lexically_normal().generic_string();
}

bool FolderIncludes::Open(std::string_view name, bool, const std::string& parent, std::string* text,
                          std::string* resolved, std::string* error) {
    namespace fs = std::filesystem;
    fs::path written(name);
    if (name.empty()) {
        *error = "the file name is empty";
        return false;
    }
    // The root name and root directory are tested apart from `is_absolute`, because on Windows
    // paths such as `C:a.fxh` and `\a.fxh` are not absolute and yet leave the folder.
    if (written.is_absolute() || written.has_root_name() || written.has_root_directory()) {
        *error = "absolute paths are not allowed; name a file in the effect's folder";
        return false;
    }
    std::error_code ec;
    fs::path rootPath = fs::path(effectPath_).parent_path();
    // Symbolic links and '..' are resolved for the root just as for the file below, so that the
    // two paths can be compared. An effect path without a folder stands for the current directory.
    fs::path root = fs::weakly_canonical(rootPath.empty() ? fs::path(".") : rootPath, ec);
    if (ec) {
        *error = "the effect's folder cannot be read";
        return false;
    }
    fs::path candidate(ResolvedName(effectPath_, name, parent));
    // Resolving the real path first means a link inside the folder that points out of it is judged
    // by its target. Parts that do not exist are allowed here, and the read then reports the
    // missing file.
    fs::path real = fs::weakly_canonical(candidate, ec);
    fs::path rel = ec ? fs::path() : real.lexically_relative(root);
    // The file is outside if the way to it from the root starts with '..': from `/fx`, the file
    // `/lib/a.fxh` is `../lib/a.fxh`. The whole first component is compared, so a file called
    // `..a` is accepted. An empty result means there is no relative path.
    if (ec || rel.empty() || *rel.begin() == "..") {
        *error = "the file is outside the effect's folder";
        return false;
    }
    // Opened without blocking and only when it is a regular file (a FIFO would wait for a writer).
    if (const os::FileError why = os::ReadRegularFile(real.string(), kMaxSourceBytes, text)) {
        *error = why.kind == os::FileError::Kind::TooLarge ? "the file is too large" : os::FileErrorText(why);
        return false;
    }
    *resolved = candidate.generic_string();
    // The resolved name is the path as written, not the real one, and serves as `parent` for
    // includes inside this file. These are therefore looked up beside the link, not beside its
    // target.
    return true;
}

} // namespace d3dx::effect
