// Effect compiler: the diagnostics list and the driver that runs the stages
// in order (lex, substitute macros, parse, check, lower). Each stage runs
// even after errors in an earlier one where that is safe, so that one
// compile reports as many independent mistakes as it can; lowering only runs
// on a file without errors.
#include "platform/d3dx/effect/effect_compiler.h"

namespace d3dx::effect {

void Diagnostics::Add(Severity severity, SourceLoc loc, std::string message) {
    if (severity == Severity::Error && TooMany())
        return;
    for (const Diagnostic& d : list_)
        if (d.severity == severity && d.loc.line == loc.line && d.loc.col == loc.col && d.message == message)
            return;
    list_.push_back({severity, loc, std::move(message)});
    if (severity == Severity::Error && ++errors_ == kMaxErrors) {
        list_.push_back(
            {Severity::Error, loc, "too many errors (" + std::to_string(kMaxErrors) + "); stopping"});
    }
}

void Diagnostics::Error(SourceLoc loc, std::string message) {
    Add(Severity::Error, loc, std::move(message));
}

void Diagnostics::Warning(SourceLoc loc, std::string message) {
    if (list_.size() < 4 * static_cast<std::size_t>(kMaxErrors))
        Add(Severity::Warning, loc, std::move(message));
}

std::string Diagnostics::Format(const Diagnostic& d) const {
    return fileName_ + "(" + std::to_string(d.loc.line) + "," + std::to_string(d.loc.col) +
           "): " + (d.severity == Severity::Error ? "error: " : "warning: ") + d.message;
}

std::string Diagnostics::FormatAll() const {
    std::string s;
    for (const Diagnostic& d : list_)
        s += Format(d) + "\n";
    return s;
}

namespace {

// Replaces every identifier that names a macro by the macro's tokens (once;
// macros do not expand inside macros).
std::vector<Token> Substitute(std::vector<Token> tokens, std::span<const Macro> macros, Diagnostics& diags,
                              std::deque<std::string>& texts) {
    if (macros.empty())
        return tokens;
    std::vector<std::vector<Token>> bodies;
    for (const Macro& m : macros) {
        texts.push_back(m.definition);
        Diagnostics local("macro " + m.name);
        std::vector<Token> body = Lex(texts.back(), local);
        body.pop_back(); // End
        for (const Diagnostic& d : local.List())
            diags.Error({1, 1}, "in the definition of macro '" + m.name + "': " + d.message);
        bodies.push_back(std::move(body));
    }
    std::vector<Token> out;
    for (const Token& t : tokens) {
        bool replaced = false;
        if (t.kind == Tok::Ident) {
            for (std::size_t i = 0; i < macros.size(); ++i) {
                if (macros[i].name != t.text)
                    continue;
                for (Token b : bodies[i]) {
                    b.loc = t.loc;
                    b.endLoc = t.endLoc;
                    out.push_back(b);
                }
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out.push_back(t);
        if (out.size() > kMaxTokens) {
            diags.Error(t.loc, "the file has too many tokens after macro substitution");
            out.resize(kMaxTokens);
            Token end;
            end.loc = t.loc;
            out.push_back(end);
            break;
        }
    }
    return out;
}

} // namespace

std::unique_ptr<CompiledEffect> CompileEffect(std::string_view source, Diagnostics& diags,
                                              std::span<const Macro> macros, const CompileOptions& options) {
    std::deque<std::string> macroTexts;
    std::vector<Token> tokens = Substitute(Lex(source, diags), macros, diags, macroTexts);
    if (diags.TooMany())
        return nullptr;
    Ast ast = Parse(tokens, diags);
    if (diags.TooMany())
        return nullptr;
    Check(ast, diags);
    if (diags.HasErrors())
        return nullptr;
    auto out = std::make_unique<CompiledEffect>();
    Lower(ast, diags, *out, options);
    if (diags.HasErrors())
        return nullptr;
    return out;
}

} // namespace d3dx::effect
