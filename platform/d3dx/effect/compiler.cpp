// Effect compiler: the diagnostics list and the driver that runs the stages
// in order (lex and preprocess, parse, check, lower). Each stage runs
// even after errors in an earlier one where that is safe, so that one
// compile reports as many independent mistakes as it can; lowering only runs
// on a file without errors.
#include "platform/d3dx/effect/effect_compiler.h"

namespace d3dx::effect {

void Diagnostics::Add(Severity severity, SourceLoc loc, std::string message) {
    if (severity == Severity::Error && TooMany())
        return;
    for (const Diagnostic& d : list_)
        if (d.severity == severity && d.loc.line == loc.line && d.loc.col == loc.col &&
            d.loc.file == loc.file && d.message == message)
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

const std::string& Diagnostics::FileName(int file) const {
    return file >= 0 && static_cast<std::size_t>(file) < files_.size() ? files_[file] : files_[0];
}

int Diagnostics::AddFile(std::string name) {
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (files_[i] == name)
            return static_cast<int>(i);
    files_.push_back(std::move(name));
    return static_cast<int>(files_.size() - 1);
}

std::string Diagnostics::Format(const Diagnostic& d) const {
    return FileName(d.loc.file) + "(" + std::to_string(d.loc.line) + "," + std::to_string(d.loc.col) +
           "): " + (d.severity == Severity::Error ? "error: " : "warning: ") + d.message;
}

std::string Diagnostics::FormatAll() const {
    std::string s;
    for (const Diagnostic& d : list_)
        s += Format(d) + "\n";
    return s;
}

std::unique_ptr<CompiledEffect> CompileEffect(std::string_view source, Diagnostics& diags,
                                              std::span<const Macro> macros, const CompileOptions& options) {
    std::deque<std::string> texts;
    std::vector<Token> tokens;
    if (!Preprocess(source, diags, macros, options.includes, texts, &tokens) || diags.TooMany())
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
