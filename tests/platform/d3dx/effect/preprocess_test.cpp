// The effect preprocessor: what directives and macros turn a source into,
// each mistake and each limit reported at its file, line and column, and
// #include confined to the effect's folder (temporary files).
#include "effect_test_util.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace effect_test;
using d3dx::effect::FolderIncludes;
using d3dx::effect::Macro;
using d3dx::effect::Tok;

// The tokens the preprocessor hands the parser, joined by spaces.
std::string Expand(const std::string& source, Diagnostics& diags, std::vector<Macro> macros = {},
                   d3dx::effect::IncludeSource* includes = nullptr) {
    // Preprocess fills texts and tokens; texts is declared here so that it is still alive while
    // the loop below copies each token's text into s.
    std::deque<std::string> texts;
    std::vector<d3dx::effect::Token> tokens;
    d3dx::effect::Preprocess(source, diags, macros, includes, texts, &tokens);
    std::string s;
    for (const auto& t : tokens) {
        if (t.kind == Tok::End)
            break;
        // One space goes between tokens whatever the source had, so the expected strings show
        // token boundaries, not layout: "float a = N;" with N as 3 comes out as "float a = 3 ;".
        if (!s.empty())
            s += ' ';
        // A string token's text comes without its quotes. They are put back so that a stringized
        // "a + b" cannot pass for the three tokens a, + and b.
        s += t.kind == Tok::String ? "\"" + std::string(t.text) + "\"" : std::string(t.text);
    }
    return s;
}

// Warnings are passed over. With no error the placeholder is returned, which makes a case that
// wrongly succeeds fail its comparison with a readable text.
std::string FirstError(const Diagnostics& diags) {
    for (const auto& d : diags.List())
        if (d.severity == d3dx::effect::Severity::Error)
            return diags.Format(d);
    return "(no error)";
}

struct ExpandCase {
    const char* what;
    std::string source;
    std::string expected;
    // The default lets the rows that need no predefined macros stop after three values.
    std::vector<Macro> macros = {};
};

TEST(EffectPreprocessor, ExpandsMacrosAndKeepsTheChosenGroups) {
    // Two rows pin how recursion ends: a name is not expanded again inside its own expansion. With
    // F defined as G and G as F, F becomes G, then F, and stays F.
    const ExpandCase cases[] = {
        {"object-like", "#define N 3\nfloat a = N;", "float a = 3 ;"},
        {"function-like", "#define SQ(x) ((x)*(x))\nSQ(a+1)", "( ( a + 1 ) * ( a + 1 ) )"},
        {"rescanned", "#define A B\n#define B 7\nA", "7"},
        {"not inside itself", "#define X X + 1\nX", "X + 1"},
        {"not inside each other", "#define F G\n#define G F\nF", "F"},
        {"stringized", "#define S(x) #x\nS(a  +  b)", "\"a + b\""},
        {"pasted", "#define C(a, b) a##b\nC(float, 4)", "float4"},
        {"pasted with an empty argument", "#define C(a, b) a##b\nC(, x)", "x"},
        {"function-like name alone", "#define F(x) x\nF + 1", "F + 1"},
        {"parenthesised commas", "#define FIRST(a, b) a\nFIRST((1, 2), 3)", "( 1 , 2 )"},
        {"arguments expanded first", "#define N 4\n#define TWICE(x) x x\nTWICE(N)", "4 4"},
        {"arguments over several lines", "#define F(a) [a]\nF(\n1\n)", "[ 1 ]"},
        {"name expands to a function-like macro", "#define F(x) x+1\n#define G F\nG(2)", "2 + 1"},
        {"undefined", "#define N 1\n#undef N\nN", "N"},
        {"continued line", "#define LONG 1 + \\\n 2\nLONG", "1 + 2"},
        {"line number", "\n\n__LINE__", "3"},
        {"arithmetic condition", "#if 1 + 2 * 3 == 7 && (8 >> 1) == 4\nyes\n#else\nno\n#endif", "yes"},
        {"elif and defined", "#define B\n#ifdef A\na\n#elif defined(B) && !defined C\nb\n#else\nc\n#endif",
         "b"},
        {"ifndef", "#ifndef G\n#define G 5\n#endif\n#ifndef G\nagain\n#endif\nG", "5"},
        {"nested inside a skipped group", "#if 0\n#if 1\nx\n#else\ny\n#endif\n#else\nz\n#endif", "z"},
        {"skipped lines are not read", "#if 0\n' @ \"open\n#bogus\n#error no\n#endif\nok", "ok"},
        {"undefined names are zero", "#if UNDEFINED\na\n#else\nb\n#endif", "b"},
        {"macros in conditions", "#define LEVEL 2\n#if LEVEL > 1 ? 1 : 0\nhigh\n#endif", "high"},
        {"defines given to the compile",
         "#if QUALITY > 1\nhigh QUALITY\n#endif",
         "high 2",
         {{"QUALITY", "2"}}},
        {"a # in the middle of a line is a token", "a # b", "a # b"},
    };
    for (const ExpandCase& c : cases) {
        // Diagnostics are made afresh for each row, so an error in one cannot fail the next.
        // Expand reports nothing itself, hence the separate HasErrors check: the right tokens
        // together with an error still fail.
        Diagnostics diags("test.fx");
        EXPECT_EQ(Expand(c.source, diags, c.macros), c.expected) << c.what;
        EXPECT_FALSE(diags.HasErrors()) << c.what << "\n" << diags.FormatAll();
    }
}

std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

std::string MacroChain(int n) {
    std::string s = "#define M0 x\n";
    for (int i = 1; i < n; ++i)
        s += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + "\n";
    return s + "M" + std::to_string(n - 1) + "\n";
}

// Only the first error is compared, so a row may cause further errors without failing.
struct PPErrorCase {
    const char* what;
    std::string source;
    std::string error; // the first error as printed
};

TEST(EffectPreprocessor, EachMistakeIsReportedWhereItIs) {
    const PPErrorCase cases[] = {
        {"#error", "float x;\n  #error stop here\n", "test.fx(2,3): error: #error: stop here"},
        {"unknown directive", "#frobnicate 1\n",
         "test.fx(1,2): error: unknown preprocessor directive '#frobnicate'"},
        {"unterminated #if", "float x;\n#if 1\nfloat y;\n",
         "test.fx(2,1): error: unterminated '#if': expected '#endif' before the end of the file"},
        {"#endif alone", "#endif\n", "test.fx(1,2): error: '#endif' without '#if'"},
        {"#elif alone", "\n#elif 1\n", "test.fx(2,2): error: '#elif' without '#if'"},
        {"#else twice", "#if 0\n#else\n#else\n#endif\n", "test.fx(3,2): error: '#else' after '#else'"},
        {"division by zero", "#if 1 / 0\n#endif\n",
         "test.fx(1,7): error: division by zero in the '#if' expression"},
        {"float in #if", "#if 1.5\n#endif\n", "test.fx(1,5): error: '#if' takes integers only, not '1.5'"},
        {"#if without expression", "#if\n#endif\n", "test.fx(1,4): error: '#if' needs an expression"},
        {"unclosed parenthesis", "#if (1\n#endif\n",
         "test.fx(1,7): error: expected ')' in the '#if' expression"},
        {"defined without a name", "#if defined(\n#endif\n",
         "test.fx(1,13): error: expected a macro name after 'defined' ("},
        {"argument count", "#define F(a, b) a\nfloat x = F(1);\n",
         "test.fx(2,11): error: macro 'F' expects 2 arguments, but 1 was given"},
        {"unterminated arguments", "#define F(a) a\n  F(1\n",
         "test.fx(2,3): error: unterminated argument list of macro 'F': expected ')'"},
        {"## at the end", "#define P(a) a ##\n",
         "test.fx(1,16): error: '##' cannot be at either end of a macro's replacement"},
        {"# without a parameter", "#define Q(a) #b\n",
         "test.fx(1,14): error: '#' must be followed by a parameter of the macro"},
        {"bad paste", "#define P(a, b) a##b\n  P(+, x)\n",
         "test.fx(2,3): error: pasting '+' and 'x' does not give a valid token"},
        {"duplicate parameter", "#define D(a, a) a\n", "test.fx(1,14): error: duplicate macro parameter 'a'"},
        {"define without a name", "#define 3\n",
         "test.fx(1,9): error: expected a macro name after '#define'"},
        {"#if nesting limit", Repeat("#if 1\n", 65) + Repeat("#endif\n", 65),
         "test.fx(65,1): error: '#if' groups are nested too deeply (more than 64 levels)"},
        {"expansion depth limit", MacroChain(70),
         "test.fx(71,1): error: macro expansion is nested too deeply (more than 64 levels) at 'M5'"},
        {"argument nesting limit", "#define F(x) x\n" + Repeat("F(", 70) + "1" + Repeat(")", 70) + "\n",
         "test.fx(2,131): error: macro arguments are nested too deeply (more than 64 levels)"},
        {"expansion count limit",
         [] {
             // Each level names the one below four times, so L8 asks for 1 + 4 + 16 + ... + 65536
             // = 87381 expansions, more than the 65536 allowed. The nesting is only nine deep, so
             // the depth limit cannot be the one that stops it.
             std::string s = "#define L0 x\n";
             for (int i = 1; i <= 8; ++i)
                 s += "#define L" + std::to_string(i) + Repeat(" L" + std::to_string(i - 1), 4) + "\n";
             return s + "  L8\n";
         }(),
         "test.fx(10,3): error: too many macro expansions (more than 65536)"},
        {"#line moves later messages", "#line 100 \"other.fx\"\n#error here\n",
         "other.fx(100,1): error: #error: here"},
    };
    for (const PPErrorCase& c : cases) {
        Diagnostics diags("test.fx");
        Expand(c.source, diags);
        EXPECT_EQ(FirstError(diags), c.error) << c.what << "\n" << diags.FormatAll();
    }
}

TEST(EffectPreprocessor, PragmaIsIgnoredWithAWarning) {
    Diagnostics diags("test.fx");
    EXPECT_EQ(Expand("#pragma warning(disable : 3571)\nfloat x;\n", diags), "float x ;");
    EXPECT_EQ(diags.FormatAll(), "test.fx(1,1): warning: #pragma 'warning(disable : 3571)' is ignored\n");
}

TEST(EffectPreprocessor, CompilerErrorsAfterAMacroOrALinePointAtTheSource) {
    Compiled r = CompileText("#define BAD undeclared_name\nfloat4 x = 1;\nfloat4 y = BAD;\n");
    EXPECT_EQ(r.messages, "test.fx(3,12): error: undeclared identifier 'undeclared_name'\n");
    r = CompileText("#line 40\nfloat4 y = zz;\n");
    EXPECT_EQ(r.messages, "test.fx(40,12): error: undeclared identifier 'zz'\n");
}

// A folder with an effect, includes inside it and files outside it.
class EffectIncludes : public ::testing::Test {
  protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        // A fatal failure in SetUp keeps the test body from running. Without this check an empty
        // path would make the folders and files below land in the current directory.
        ASSERT_FALSE(folder_.path().empty());
        base_ = folder_.path();
        // The folders must exist before the writes below, because an ofstream does not create
        // them.
        fs::create_directories(base_ / "fx" / "sub");
        Write("outside.fxh", "float4 Outside = 1;\n");
        Write("fx/common.fxh", "#define GREY(c) dot((c).rgb, float3(0.299, 0.587, 0.114))\n");
        Write("fx/sub/nested.fxh", "#include \"../common.fxh\"\nfloat Nested = 2;\n");
        Write("fx/sub/broken.fxh", "\n// a line\n  float4 Broken = zz;\n");
        Write("fx/sub/error.fxh", "float a;\n#error from the include\n");
        Write("fx/self.fxh", "#include \"self.fxh\"\n");
        std::error_code ec;
        // The link lies inside the effect's folder but leads out of it. The error_code overload
        // does not throw where links cannot be made; symlinks_ then stays false and the link case
        // is left out.
        fs::create_symlink(base_ / "outside.fxh", base_ / "fx" / "link.fxh", ec);
        symlinks_ = !ec;
    }

    void Write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a compile reads it. Binary mode keeps each newline a single byte on every
        // platform.
        std::ofstream(base_ / name, std::ios::binary) << text;
    }
    std::string EffectPath() const { return (base_ / "fx" / "main.fx").string(); }
    // Messages about included files are expected with forward slashes, whereas EffectPath keeps
    // the platform's own separators, as messages about the main source do.
    std::string InFolder(const std::string& name) const { return (base_ / "fx" / name).generic_string(); }

    // main.fx is never written: its text is passed in, and the path serves to name it in messages
    // and to locate the folder for includes. The options hold only a pointer to includes, which
    // therefore has to live until CompileText returns.
    Compiled Compile(const std::string& source) {
        FolderIncludes includes(EffectPath());
        CompileOptions options;
        options.includes = &includes;
        return CompileText(source, EffectPath(), options);
    }

    testsupport::TempFolder folder_;
    std::filesystem::path base_;
    bool symlinks_ = false;
};

TEST_F(EffectIncludes, IncludesRelativeToTheIncludingFile) {
    // The shader needs both GREY and Nested, so it compiles only if nested.fxh found common.fxh in
    // turn. Its "../common.fxh" has to be resolved from fx/sub; taken from fx it would name a file
    // that SetUp does not create. Going up a folder is accepted as long as the result stays within
    // fx.
    Compiled r =
        Compile("#include \"sub/nested.fxh\"\nfloat4 PS(float4 c : COLOR0) : COLOR0 { return GREY(c) * "
                "Nested; }\ntechnique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n");
    EXPECT_TRUE(r.fx) << r.messages;
    EXPECT_EQ(r.messages, "");
}

TEST_F(EffectIncludes, MessagesNameTheIncludedFile) {
    Compiled r = Compile("float x;\n#include \"sub/broken.fxh\"\n");
    EXPECT_EQ(r.messages, InFolder("sub/broken.fxh") + "(3,19): error: undeclared identifier 'zz'\n");
    r = Compile("#include \"sub/error.fxh\"\n");
    EXPECT_EQ(r.messages, InFolder("sub/error.fxh") + "(2,1): error: #error: from the include\n");
}

TEST_F(EffectIncludes, RefusesFilesOutsideTheEffectsFolder) {
    struct Case {
        std::string line;
        std::string why;
    };
    // outside.fxh really exists, so the refusals that name it come from where it is, not from a
    // failed open. The second path enters sub first and leaves the folder only after its '..'
    // parts are resolved.
    std::vector<Case> cases = {
        {"#include \"../outside.fxh\"", "the file is outside the effect's folder"},
        {"#include \"sub/../../outside.fxh\"", "the file is outside the effect's folder"},
        {"#include \"" + (base_ / "outside.fxh").string() + "\"",
         "absolute paths are not allowed; name a file in the effect's folder"},
        {"#include \"missing.fxh\"", "no such file"},
        {"#include \"sub\"", "not a regular file (a folder)"},
    };
    if (symlinks_)
        cases.push_back({"#include \"link.fxh\"", "the file is outside the effect's folder"});
    for (const Case& c : cases) {
        Compiled r = Compile("float x;\n" + c.line + "\n");
        // The 10 characters of '#include "' and the closing quote are cut off, 11 in all:
        // '#include "sub"' has 14 characters and leaves the 3 of sub. The opening quote is the
        // 10th character, which is also the column the message gives.
        std::string name = c.line.substr(10, c.line.size() - 11);
        EXPECT_EQ(r.messages, EffectPath() + "(2,10): error: cannot include '" + name + "': " + c.why + "\n")
            << c.line;
        EXPECT_FALSE(r.fx);
    }
}

TEST_F(EffectIncludes, IncludeDepthIsLimited) {
    Compiled r = Compile("#include \"self.fxh\"\n");
    ASSERT_FALSE(r.list.empty());
    // Only the first line is compared, so messages that follow it do not matter. The position is
    // inside self.fxh, at the include that would pass the 16th level, not at the one in the main
    // source.
    EXPECT_EQ(r.messages.substr(0, r.messages.find('\n')),
              InFolder("self.fxh") + "(1,10): error: includes are nested too deeply (more than 16 levels)");
}

} // namespace
