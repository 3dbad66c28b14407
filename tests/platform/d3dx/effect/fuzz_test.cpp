// Hostile input: every prefix of main.fx, random mutations of it (fixed seed),
// random bytes, and constructions meant to exhaust the stack, the memory or
// the time of the compiler. Each must end in errors (or a clean compile),
// never in a crash or a sanitizer report.
#include "effect_test_util.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace effect_test;

// The path hangs off SourceDir(), so it is relative to BF_SOURCE_DIR, or to the working directory
// when that variable is unset. ReadText does not report a file it cannot open; the text just comes
// back empty.
std::string MainFx() {
    return ReadText(SourceDir() + "/media/main.fx");
}

// Looks for severity Error only, so a list holding nothing but lesser diagnostics counts as a
// compile without errors.
bool HasError(const Compiled& c) {
    for (const auto& d : c.list)
        if (d.severity == d3dx::effect::Severity::Error)
            return true;
    return false;
}

TEST(EffectCompilerFuzz, EveryPrefixOfMainFx) {
    std::string src = MainFx();
    // An empty or truncated read would leave almost no prefixes to try, so the test stops here
    // instead of passing on nothing.
    ASSERT_GT(src.size(), 1000u);
    int compiled = 0;
    for (std::size_t n = 0; n <= src.size(); ++n) {
        // The lexer and parser see every prefix; the full pipeline every 16th.
        std::string_view prefix(src.data(), n);
        // The second condition brings in the whole file when its size is not a multiple of 16: for
        // 1003 bytes the full pipeline runs at 0, 16, ... 992 and then 1003.
        if (n % 16 == 0 || n == src.size()) {
            Compiled c = CompileText(prefix);
            // Checks both directions: a missing effect must come with an error, and a returned
            // effect must come without one.
            EXPECT_EQ(!c.fx, HasError(c)) << "prefix of " << n << " bytes";
            compiled += c.fx != nullptr;
        } else {
            // Parse and Check run even when an earlier stage reported errors, so each has to cope
            // with the damaged output of the one before. Nothing is asserted; returning at all is
            // the test.
            Diagnostics diags("prefix.fx");
            auto tokens = d3dx::effect::Lex(prefix, diags);
            d3dx::effect::Ast ast = d3dx::effect::Parse(tokens, diags);
            d3dx::effect::Check(ast, diags);
        }
    }
    // A compiler that rejected every input with an error would satisfy the comparison above; this
    // rules that out.
    EXPECT_GT(compiled, 0);
}

TEST(EffectCompilerFuzz, RandomMutationsOfMainFx) {
    std::string src = MainFx();
    // One generator feeds all rounds, so a failing round is reached again only by replaying the
    // draws of the rounds before it. Adding or removing a draw changes every later mutation.
    std::mt19937 rng(20240601);
    // A char array without a terminator, so sizeof gives exactly the number of candidates, and the
    // zero byte is one of them.
    const char kBytes[] = {'\0', '\xff', '{', '}', '(', ')', '[', ']', ';', ',',  '<',
                           '>',  '"',    '/', '*', '#', '=', '.', 'x', '9', '\n', ' '};
    for (int round = 0; round < 400; ++round) {
        std::string m = src;
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            // The range includes m.size(), a valid place to insert but not to erase or overwrite,
            // hence the bounds checks in those cases.
            std::size_t at = rng() % (m.size() + 1);
            switch (rng() % 5) {
            case 0:
                m.insert(at, 1, kBytes[rng() % sizeof kBytes]);
                break;
            case 1:
                if (at < m.size())
                    m.erase(at, 1 + rng() % 16);
                break;
            case 2:
                if (at < m.size())
                    m[at] = kBytes[rng() % sizeof kBytes];
                break;
            case 3: { // copy a random slice elsewhere
                std::size_t from = rng() % m.size();
                // Limits the slice to what is left after from: starting 5 bytes before the end, at
                // most 5 are copied.
                std::size_t len = std::min<std::size_t>(1 + rng() % 200, m.size() - from);
                // substr makes a separate string, so the text being inserted does not change while
                // m grows.
                m.insert(at, m.substr(from, len));
                break;
            }
            default:
                if (at < m.size())
                    m[at] = static_cast<char>(rng() & 0xFF);
                break;
            }
        }
        Compiled c = CompileText(m);
        EXPECT_EQ(!c.fx, HasError(c)) << "round " << round;
    }
}

TEST(EffectCompilerFuzz, TenMegabytesOfGarbage) {
    std::mt19937 rng(7);
    std::string junk(10u << 20, '\0');
    for (char& ch : junk)
        ch = static_cast<char>(rng() & 0xFF);
    Compiled c = CompileText(junk);
    EXPECT_FALSE(c.fx);
    EXPECT_TRUE(HasError(c));
    // Plausible tokens in a meaningless order.
    std::string words;
    const char* kWords[] = {"float4 ", "x ", "= ",         "( ",    ") ",   "{ ",
                            "} ",      "; ", "technique ", "pass ", "1.5 ", "+ "};
    // Size is tested before each append, so the text ends at 10 MiB or up to 9 bytes over. The 12
    // must match the number of entries in kWords.
    while (words.size() < (10u << 20))
        words += kWords[rng() % 12];
    c = CompileText(words);
    EXPECT_FALSE(c.fx);
}

std::string Repeat(const std::string& s, int n) {
    std::string r;
    r.reserve(s.size() * n);
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// Wraps body in a pixel shader that a technique compiles. The body can read t and must supply its
// own return; globals come first so that it can use what they declare.
std::string PS(const std::string& globals, const std::string& body) {
    return globals + "float4 PS(float2 t : TEXCOORD0) : COLOR0 {\n" + body +
           "\n}\ntechnique T { pass P { PixelShader = compile ps_3_0 PS(); } }\n";
}

TEST(EffectCompilerFuzz, ConstructionsThatWouldExhaustTheCompiler) {
    const int kDeep = 50000;
    struct Case {
        const char* what;
        std::string source;
        std::string message; // the first error must contain this
    };
    // Some cases nest without brackets: 1+1+1 groups as (1+1)+1, so the sum grows one level per
    // term on its left side. The nested loops ask for 1000 * 1000 * 1000 iterations, and the last
    // case reads w[2] of a two-element array when i is 2.
    std::vector<Case> cases = {
        {"parentheses", PS("", "return " + Repeat("(", kDeep) + "1" + Repeat(")", kDeep) + ";"),
         "nesting is too deep"},
        {"braces", PS("", Repeat("{", kDeep) + Repeat("}", kDeep) + "return 0;"), "nesting is too deep"},
        {"unary operators", PS("", "return " + Repeat("-", kDeep) + "1;"), "nesting is too deep"},
        {"left-leaning sum", PS("", "return 1" + Repeat("+1", kDeep) + ";"), "nested too deeply"},
        {"assignment chain", PS("", "float a; return " + Repeat("a=", kDeep) + "1;"), "nesting is too deep"},
        {"ternary chain", PS("", "return " + Repeat("t.x ? 1 : ", kDeep) + "0;"), "nesting is too deep"},
        {"else-if chain", PS("", Repeat("if (t.x > 0) ; else ", kDeep) + "return 0;"), "nesting is too deep"},
        {"initializer list", "float4 v = " + Repeat("{", kDeep) + Repeat("}", kDeep) + ";\n",
         "nesting is too deep"},
        {"nested loops",
         PS("", "float s = 0;\nfor (int i = 0; i < 1000; i++) for (int j = 0; j < 1000; j++) for (int k = 0; "
                "k < 1000; "
                "k++) s += t.x;\nreturn s;"),
         "too large"},
        {"long call chain",
         [] {
             // Each function calls only the one before, so the source grows linearly while the
             // call depth reaches 2000.
             std::string s = "float f0(float x) { return x + 1; }\n";
             for (int i = 1; i < 2000; ++i)
                 s += "float f" + std::to_string(i) + "(float x) { return f" + std::to_string(i - 1) +
                      "(x) * 2; }\n";
             return PS(s, "return f1999(t.x);");
         }(),
         "calls are nested too deeply"},
        {"exponential call tree",
         [] {
             // Each function calls its predecessor twice, so 40 short functions expand to 2^39
             // calls of g0, although the depth is only 40.
             std::string s = "float g0(float x) { return x * 1.5 + 1; }\n";
             for (int i = 1; i < 40; ++i)
                 s += "float g" + std::to_string(i) + "(float x) { return g" + std::to_string(i - 1) +
                      "(x) + g" + std::to_string(i - 1) + "(x * 2); }\n";
             return PS(s, "return g39(t.x);");
         }(),
         "too large"},
        {"mutual recursion",
         PS("float h(float x);\nfloat k(float x) { return h(x); }\nfloat h(float x) { return k(x); }\n",
            "return h(t.x);"),
         "recursion is not allowed"},
        {"huge array", "float big[1000000000];\n", "too large"},
        {"huge uniform array", PS("float4 many[4000];\n", "return many[3999];"), "constant registers"},
        {"giant number", "float x = " + Repeat("9", 5000) + ".0;\n", "too large for a float"},
        {"giant integer", "int x = " + Repeat("9", 5000) + ";\n", "too large"},
        {"long name", "float " + Repeat("n", 100000) + ";\n", "name is too long"},
        {"unterminated string", "string s = \"" + Repeat("a", 100000), "unterminated string"},
        {"unterminated comment", "/*" + Repeat("*", 100000), "unterminated comment"},
        {"dynamic index", PS("float4 arr[4];\n", "return arr[(int)t.x];"),
         "index must be known at compile time"},
        {"index out of range",
         PS("static const float w[2] = {1, 2};\n",
            "float x = 0; for (int i = 0; i < 3; i++) x += w[i]; return x;"),
         "out of range"},
    };
    for (const Case& c : cases) {
        Compiled r = CompileText(c.source);
        EXPECT_FALSE(r.fx) << c.what;
        std::string first;
        // Only the first error counts, so a case cannot pass on a later follow-on message. With no
        // error, first stays empty and the search below fails.
        for (const auto& d : r.list)
            if (d.severity == d3dx::effect::Severity::Error) {
                first = d.message;
                break;
            }
        EXPECT_NE(first.find(c.message), std::string::npos)
            << c.what << ": first error was '" << first << "'";
    }
}

} // namespace
