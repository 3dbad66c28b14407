// The effect compiler's error messages: each kind of mistake is reported at
// its line and column with the text below, every error of a file is listed,
// and nothing compiles when any error was found.
#include "effect_test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace effect_test;

// A pixel shader named PS with the body given, and a technique that compiles it.
std::string WithPS(const std::string& globals, const std::string& body,
                   const std::string& profile = "ps_2_0") {
    return globals + "float4 PS(float2 t : TEXCOORD0) : COLOR0\n{\n" + body +
           "\n}\ntechnique T { pass P { PixelShader = compile " + profile + " PS(); } }\n";
}

// A pass of technique U, after the shader of WithPS, with the state given.
std::string State(const std::string& assignment) {
    return WithPS("", "    return 0;") + "technique U { pass P { " + assignment + " } }\n";
}

// One row of the table: a source text and the first error it must give. Rows are filled by
// position, so the order of the fields matters.
struct ErrorCase {
    // Label printed when a check fails, to tell which row it was, as all rows run inside one test.
    const char* what;
    // Held as a std::string with its own length, because one row has a NUL byte in the middle of
    // its text.
    std::string source;
    // Counted from 1 over the whole source, including any lines that WithPS puts before the body.
    int line;
    // Counted from 1 in characters, so four spaces of indent put the first word of a line at
    // column 5.
    int col;
    // Compared whole with the diagnostic's own text, so it leaves out the file, position and
    // severity that the joined messages put in front.
    std::string message;
};

// Makes an expression with the given number of parentheses around a 1, all on one line, so that a
// level can be found by its column. After "    return " the first parenthesis is at column 12, and
// the 256th at 12 + 255 = 267, where the error is expected.
std::string Nested(int depth) {
    // The cast is needed because the string constructor takes an unsigned count. A negative depth
    // would turn into a huge one, so depth must be zero or more.
    return std::string(static_cast<std::size_t>(depth), '(') + "1" +
           std::string(static_cast<std::size_t>(depth), ')');
}

// Builds the table anew on each call. A row may cause further errors after its first, since only
// the first is compared, but nothing that reports an error earlier may be in its source. To add a
// row, count lines and columns in the finished text, with the wrapper from WithPS or State
// included.
std::vector<ErrorCase> Cases() {
    // Some rows depend on their exact numbers. The ps_3_0 slots loop runs 600 times: over the 512
    // slots, yet under the 1024 rounds at which unrolling itself is refused. The temporaries row
    // fills 13 array elements in one loop and reads them in a second one, so the samples are still
    // needed after the first loop and exceed the 12 registers. The NUL row passes the length 20,
    // because a plain literal would end at the NUL after "float".
    return {
        {"unknown identifier", WithPS("", "    return foo;"), 3, 12, "undeclared identifier 'foo'"},
        {"unknown function", WithPS("", "    return bar(1);"), 3, 12, "undeclared identifier 'bar'"},
        {"type mismatch", WithPS("", "    float3 v = float2(1, 2);\n    return float4(v, 1);"), 3, 16,
         "cannot convert from 'float2' to 'float3'"},
        {"struct to number", WithPS("struct S { float x; };\n", "    S s;\n    s.x = 1;\n    return s;"), 6,
         12, "cannot convert from 'S' to 'float4'"},
        {"missing semicolon", WithPS("", "    float a = 1\n    return a;"), 3, 16,
         "expected ';' before 'return'"},
        {"missing parenthesis", WithPS("", "    return float4(1, 2, 3, 4;"), 3, 29,
         "expected ')' to close the argument list, found ';'"},
        {"wrong argument count for an intrinsic", WithPS("", "    return clamp(t.x, 0);"), 3, 12,
         "'clamp' expects 3 arguments, but 2 were given"},
        {"wrong argument count for a function",
         WithPS("float f(float x) { return x; }\n", "    return f(1, 2);"), 4, 12,
         "'f' expects 1 argument, but 2 were given"},
        {"recursion",
         WithPS(
             "float g(float x);\nfloat f(float x) { return g(x); }\nfloat g(float x) { return f(x) + 1; }\n",
             "    return f(t.x);"),
         3, 27, "recursion is not allowed: f -> g -> f"},
        {"self recursion", WithPS("float f(float x) { return f(x - 1); }\n", "    return f(t.x);"), 1, 27,
         "recursion is not allowed: f -> f"},
        {"loop without a compile-time bound",
         WithPS("float n;\n",
                "    float s = 0;\n    for (int i = 0; i < n; i++)\n        s += t.x;\n    return s;"),
         5, 21,
         "the loop has no bound known at compile time: its condition depends on values known only when the "
         "shader runs (loops are unrolled)"},
        {"endless loop", WithPS("", "    float s = 0;\n    while (true)\n        s += t.x;\n    return s;"),
         4, 5, "the loop runs more than 1024 times (loops are unrolled)"},
        {"unterminated comment", "float4 x;\n  /* no end\nfloat y;\n", 2, 3,
         "unterminated comment: expected '*/' before the end of the file"},
        {"unterminated string", "float4 x < string s = \"abc; >;\n", 1, 23,
         "unterminated string: expected '\"' before the end of the line"},
        {"array too big", "float a[100000];\n", 1, 8, "array size 100000 is too large (the limit is 4096)"},
        {"nesting too deep", WithPS("", "    return " + Nested(300) + ";"), 3, 12 + 255,
         "nesting is too deep (more than 256 levels)"},
        {"long chain",
         WithPS(
             "", "    return 1" +
                     [] {
                         // The chain stays on one line so that its columns can be computed. The
                         // leading 1 is at column 12 and the first plus at 13.
                         std::string s;
                         // Adds 300 operators of two characters each, well past the limit of 256.
                         // The 256th plus is at 13 + 2 * 255 = 523, the column this row expects.
                         for (int i = 0; i < 300; ++i)
                             s += "+1";
                         // The lambda is called on the spot, so its result becomes part of the
                         // body text within the initializer.
                         return s;
                     }() +
                     ";"),
         3, 13 + 2 * 255, "expression is nested too deeply (more than 256 levels)"},
        {"unknown profile",
         "float4 PS() : COLOR0 { return 0; }\ntechnique T { pass P { PixelShader = compile ps_9_9 PS(); } "
         "}\n",
         2, 46,
         "unknown shader profile 'ps_9_9' (expected vs_1_1, vs_2_0, vs_2_a, vs_3_0, ps_2_0, ps_2_a, ps_2_b "
         "or ps_3_0)"},
        {"profile of the wrong stage",
         "float4 PS() : COLOR0 { return 0; }\ntechnique T { pass P { VertexShader = compile ps_2_0 PS(); } "
         "}\n",
         2, 47, "'ps_2_0' is a pixel shader profile; 'VertexShader' needs a vs_* profile"},
        {"undefined entry point", "technique T { pass P { PixelShader = compile ps_2_0 Missing(); } }\n", 1,
         53, "entry point 'Missing' is not defined"},
        {"entry point without semantic",
         "float4 PS(float2 t) : COLOR0 { return t.x; }\ntechnique T { pass P { PixelShader = compile ps_2_0 "
         "PS(); } }\n",
         1, 18, "parameter 't' of entry point 'PS' needs a semantic (such as TEXCOORD0) or 'uniform'"},
        {"write to a non-lvalue", WithPS("", "    float a = 1;\n    (a + 1) = 2;\n    return a;"), 4, 6,
         "cannot assign to this expression: it is not an l-value"},
        {"write to a uniform", WithPS("float g;\n", "    g = 2;\n    return g;"), 4, 5,
         "cannot assign to 'g': global variables are read-only unless declared static"},
        {"write to a repeated swizzle", WithPS("", "    float4 v = 0;\n    v.xx = t;\n    return v;"), 4, 7,
         "cannot assign to swizzle 'xx': it names a component twice"},
        {"swizzle beyond the vector", WithPS("", "    return t.xyz.x;"), 3, 14,
         "invalid swizzle 'xyz': 'float2' has no component 'z'"},
        {"swizzle with a bad letter", WithPS("", "    return t.xq;"), 3, 14,
         "invalid swizzle 'xq': 'q' is not one of 'xyzw'"},
        {"unknown state", WithPS("", "    return 0;") + "technique U { pass P { ZEnabel = true; } }\n", 6, 24,
         "unknown state 'ZEnabel'"},
        {"bad state value", WithPS("", "    return 0;") + "technique U { pass P { CullMode = Sideways; } }\n",
         6, 35, "'Sideways' is not a valid value for 'CullMode' (expected None, CW or CCW)"},
        // Numbers that become integers: outside 32 bits they are refused where
        // they are written, never converted.
        {"state value above 32 bits", State("ZEnable = 1e38;"), 6, 34,
         "1e+38 is out of range for 'ZEnable' (a 32-bit integer)"},
        {"state value below 32 bits", State("ZEnable = -1e38;"), 6, 34,
         "-1e+38 is out of range for 'ZEnable' (a 32-bit integer)"},
        {"state value of 2^32", State("StencilRef = 4294967296.0;"), 6, 37,
         "4294967296 is out of range for 'StencilRef' (a 32-bit integer)"},
        {"state value below -2^31", State("StencilMask = -2147483649;"), 6, 38,
         "-2147483649 is out of range for 'StencilMask' (a 32-bit integer)"},
        {"state value NaN", State("ZEnable = 0.0 / 0.0;"), 6, 38, "expected a constant value for 'ZEnable'"},
        {"sampler state value above 32 bits", "sampler S = sampler_state { MaxAnisotropy = 1e38; };\n", 1, 45,
         "1e+38 is out of range for 'MaxAnisotropy' (a 32-bit integer)"},
        {"index literal above the integers", WithPS("", "    float4 v = t.xyxy;\n    return v[1e38];"), 4, 14,
         "index 1e+38 is out of range for 'float4'"},
        {"constant index NaN", WithPS("", "    float4 v = t.xyxy;\n    return v[0.0 / 0.0];"), 4, 18,
         "index nan is out of range (the size is 4)"},
        {"constant index beyond the integers",
         WithPS("", "    float4 v = t.xyxy;\n    return v[3e38 * 3e38];"), 4, 19,
         "index inf is out of range (the size is 4)"},
        {"sampler state on a texture", "texture T0;\nsampler S = sampler_state { Texture = <T1>; };\n", 2, 40,
         "undeclared identifier 'T1'"},
        {"NUL byte", std::string("float4 x;\nfloat\0 y;\n", 20), 2, 6, "unexpected character '\\x00'"},
        {"number too large", "float x = 1e99;\n", 1, 11,
         "floating-point number '1e99' is too large for a float"},
        {"integer too large", "int x = 99999999999;\n", 1, 9,
         "integer '99999999999' is too large (the largest is 4294967295)"},
        {"include without a folder", "#include \"other.fx\"\nfloat4 x;\n", 1, 10,
         "cannot include 'other.fx': the effect has no folder to include from and no include handler"},
        {"tex2Dlod on shader model 2", WithPS("sampler S;\n", "    return tex2Dlod(S, float4(t, 0, 0));"), 4,
         12, "'tex2Dlod' needs a shader model 3 profile such as ps_3_0, not 'ps_2_0'"},
        {"vertex shader without position",
         "float4 VS(float4 p : POSITION) : TEXCOORD0 { return p; }\ntechnique T { pass P { VertexShader = "
         "compile vs_2_0 VS(); } }\n",
         1, 8, "vertex shader 'VS' does not write a POSITION output"},
        {"unknown semantic",
         WithPS("", "    return 0;\n}\nfloat4 Q(float2 t : BANANA) : COLOR0 {\n    return t.x;") +
             "technique U { pass P { PixelShader = compile ps_2_0 Q(); } }\n",
         5, 21, "unknown semantic 'BANANA'"},
        {"break outside a loop", WithPS("", "    break;\n    return 0;"), 3, 5,
         "'break' is only allowed inside a loop"},
        // The limits of the target, reported at the entry point of the compile.
        {"ps_2_0 arithmetic slots",
         WithPS("", "    float4 s = t.xyxy;\n    for (int i = 0; i < 70; i++)\n        s = s * s + t.x;\n    "
                    "return s;"),
         8, 53, "'PS': ps_2_0 allows 64 arithmetic instruction slots; the shader needs 74"},
        {"ps_2_0 temporaries",
         WithPS("sampler S;\n",
                "    float4 a[13];\n    for (int i = 0; i < 13; i++)\n        a[i] = tex2D(S, t * (i + 1));\n"
                "    float4 p = 1;\n    for (int j = 0; j < 13; j++)\n        p = p * a[j] + a[12 - j];\n    "
                "return p;"),
         12, 53, "'PS': ps_2_0 has 12 temporary registers (r0-r11); the shader needs 13 (r12)"},
        {"vs_3_0 samplers",
         "sampler S0; sampler S1; sampler S2; sampler S3; sampler S4;\n"
         "float4 VS(float4 p : POSITION) : POSITION {\n"
         "    return tex2Dlod(S0, p) + tex2Dlod(S1, p) + tex2Dlod(S2, p) + tex2Dlod(S3, p) + tex2Dlod(S4, "
         "p);\n}\n"
         "technique T { pass P { VertexShader = compile vs_3_0 VS(); } }\n",
         5, 54, "'VS': vs_3_0 has 4 samplers (s0-s3); the shader declares s4"},
        {"ps_3_0 slots",
         WithPS("",
                "    float4 s = t.xyxy;\n    for (int i = 0; i < 600; i++)\n        s = s * s + t.x;\n    "
                "return s;",
                "ps_3_0"),
         8, 53, "'PS': ps_3_0 allows 512 instruction slots; the shader needs 600"},
    };
}

// Compiles the rows one by one and compares only the first error of each. A wrong text or position
// lets the loop go on, so one run shows the mismatches of several rows together.
TEST(EffectCompilerErrors, EachMistakeIsReportedWhereItIs) {
    for (const ErrorCase& c : Cases()) {
        Compiled r = CompileText(c.source);
        EXPECT_FALSE(r.fx) << c.what;
        // Stays null when the list holds no error, which the check after the loop tells apart from
        // a wrong error.
        const d3dx::effect::Diagnostic* first = nullptr;
        for (const auto& d : r.list)
            if (d.severity == d3dx::effect::Severity::Error) {
                // Points into r.list, so it is valid only while r lives, that is, until the end of
                // this round.
                first = &d;
                // Without this, a later error caused by the same mistake would replace the first
                // one.
                break;
            }
        // Must be an ASSERT, since the lines below read through the pointer. It ends the whole
        // test, so the rows after this one are not run.
        ASSERT_NE(first, nullptr) << c.what << ": no error reported";
        EXPECT_EQ(first->message, c.message) << c.what << "\n" << r.messages;
        EXPECT_EQ(first->loc.line, c.line) << c.what << "\n" << r.messages;
        EXPECT_EQ(first->loc.col, c.col) << c.what << "\n" << r.messages;
    }
}

// The edges of 32 bits are kept: a negative value is its two's complement,
// a fraction is cut toward zero.
TEST(EffectCompilerErrors, StateValuesWithin32BitsAreKept) {
    // Pairs a value as written in the effect with the 32 bits expected in the compiled state. The
    // values just outside, 4294967296.0 and -2147483649, are in the table of errors. 4294967295.5
    // also shows that the number is not rounded to a float on the way: a float would make it
    // 4294967296, which is refused.
    const struct {
        const char* value;
        std::uint32_t resolved;
    } cases[] = {
        {"-1", 0xFFFFFFFFu},
        {"4294967295", 0xFFFFFFFFu},
        {"4294967295.5", 0xFFFFFFFFu},
        {"-2147483648", 0x80000000u},
        {"1.9", 1u},
        {"-0.5", 0u},
    };
    for (const auto& c : cases) {
        Compiled r = CompileText(State(std::string("StencilMask = ") + c.value + ";"));
        // Stops before r.fx is read through below, as a failed compile leaves nothing to look
        // into.
        ASSERT_TRUE(r.fx) << c.value << "\n" << r.messages;
        // Technique T comes from WithPS and U from State, in that order, so index 1 is the one
        // that holds the assignment under test.
        ASSERT_EQ(r.fx->techniques.size(), 2u);
        ASSERT_EQ(r.fx->techniques[1].passes[0].states.size(), 1u) << c.value;
        EXPECT_EQ(r.fx->techniques[1].passes[0].states[0].value, c.resolved) << c.value;
    }
}

// Fixes the form of a whole message line: the path just as it was passed in, line and column in
// parentheses, the severity, the text and a newline.
TEST(EffectCompilerErrors, MessagesNameFileLineAndColumn) {
    Compiled r = CompileText(WithPS("", "    return foo;"), "dir/main.fx");
    EXPECT_EQ(r.messages, "dir/main.fx(3,12): error: undeclared identifier 'foo'\n");
}

// Puts six mistakes of different kinds in one source, to show that the compiler goes on after each
// of them, even after a syntax error.
TEST(EffectCompilerErrors, EveryErrorOfTheFileIsListed) {
    std::string source =
        "float4 A() : COLOR0 { return one; }\n"                                 // 1: undeclared
        "float4 B() : COLOR0 { float3 v = float2(0, 0);\n"                      // 2: type mismatch
        "  return clamp(1); }\n"                                                // 3: argument count
        "float4 C() : COLOR0 { float x = 1\n"                                   // 4: missing ';' (after 1)
        "  return x.xq; }\n"                                                    // 5: bad swizzle
        "technique T { pass P { PixelShader = compile ps_2_0 Nowhere(); } }\n"; // 6: entry point
    Compiled r = CompileText(source, "all.fx");
    EXPECT_FALSE(r.fx);
    EXPECT_EQ(r.messages, "all.fx(4,34): error: expected ';' before 'return'\n"
                          "all.fx(1,30): error: undeclared identifier 'one'\n"
                          "all.fx(2,34): error: cannot convert from 'float2' to 'float3'\n"
                          "all.fx(3,10): error: 'clamp' expects 3 arguments, but 1 was given\n"
                          "all.fx(5,12): error: invalid swizzle 'xq': 'q' is not one of 'xyzw'\n"
                          "all.fx(6,53): error: entry point 'Nowhere' is not defined\n");
}

TEST(EffectCompilerErrors, ErrorsStopAfterTheCap) {
    std::string source;
    // Each function has one undeclared name, which gives 500 possible errors, far more than the
    // cap.
    for (int i = 0; i < 500; ++i)
        source += "float4 f" + std::to_string(i) + "() : COLOR0 { return x; }\n";
    Compiled r = CompileText(source);
    EXPECT_FALSE(r.fx);
    int errors = 0;
    // Counts errors only, adding 1 for a true comparison and 0 otherwise, so a warning in the list
    // would not change the total.
    for (const auto& d : r.list)
        errors += d.severity == d3dx::effect::Severity::Error;
    // The extra one is the closing notice, which is itself listed with error severity.
    EXPECT_EQ(errors, d3dx::effect::kMaxErrors + 1);
    // The notice must be the last entry, with nothing reported after it. The 100 is written out
    // here while the count above uses kMaxErrors, so a new cap may need this text changed too.
    EXPECT_EQ(r.list.back().message, "too many errors (100); stopping");
}

// Dropping components is only a warning, while a float2 given to a float3 is an error in the table
// above. The effect must exist even though the messages are not empty.
TEST(EffectCompilerErrors, WarningsDoNotFail) {
    Compiled r = CompileText(WithPS("", "    float2 v = float4(1, 2, 3, 4);\n    return v.x;"));
    EXPECT_TRUE(r.fx) << r.messages;
    // The whole text is compared, so returning the scalar v.x as a float4 must give no message of
    // its own. The name test.fx is what CompileText uses when none is passed.
    EXPECT_EQ(r.messages, "test.fx(3,16): warning: implicit truncation from 'float4' to 'float2'\n");
}

} // namespace
