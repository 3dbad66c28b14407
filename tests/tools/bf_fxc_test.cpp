// bf-fxc run as a child process: a good file compiles with exit code 0 and no
// messages; a broken one exits with 1 and every message on standard error is
// one FILE(LINE,COL): error: line, one for each mistake; --disasm prints each
// pass's shaders as disassembly that assembles back, --glsl each one's GLSL;
// -D reaches the compiler; -T checks the shaders' profiles; -E picks one
// technique; bad usage exits with 2 and says what was wrong.
#include "platform/d3d9/shader/bytecode.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::ProgramRun;

// With BF_BINARY_DIR unset the result is ./bf-fxc. The null check comes before the string is
// built, as std::string cannot be made from a null pointer.
std::string Tool() {
    const char* dir = std::getenv("BF_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/bf-fxc";
}

// The same fallback for the source folder. The tests also build expected output from this string,
// since the tool echoes the path as it was given.
std::string MainFx() {
    const char* dir = std::getenv("BF_SOURCE_DIR");
    return std::string(dir ? dir : ".") + "/media/main.fx";
}

bool Contains(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// Each search starts one character after the last hit, so overlapping matches count: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The newlines are dropped, and a final one adds no empty line: "a\nb\n" gives two lines, empty
// text none.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Puts a backslash before each regex metacharacter, so that a path can stand literally in a
// pattern: broken.fx becomes broken\.fx. In the replacement, $& is the matched character.
std::string Escaped(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A pixel shader whose colour comes from a define, in two techniques of two profiles.
constexpr const char* kDefineFx = "float4 PS(float2 t : TEXCOORD0) : COLOR0\n"
                                  "{\n"
                                  "    return float4(COLOUR, 1.0);\n"
                                  "}\n"
                                  "technique Two { pass P0 { PixelShader = compile ps_2_0 PS(); } }\n"
                                  "technique Three { pass P0 { PixelShader = compile ps_3_0 PS(); } }\n";

// GoogleTest makes a new fixture object for each test, so each test has its own scratch folder,
// which goes when the test ends.
class BfFxc : public testing::Test {
  protected:
    // Tests that pass bare file names rely on the child resolving them against the scratch folder.
    ProgramRun Run(const std::vector<std::string>& args) const {
        return testsupport::RunChild(Tool(), tmp_.path(), args, {}, tmp_.path());
    }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = tmp_.path() + "/" + name;
        // The stream is a temporary, closed at the end of this statement, so the whole text is on
        // disk before a child opens the file. Binary mode keeps each \n as one byte.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    testsupport::TempFolder tmp_;
};

TEST_F(BfFxc, MainFxCompilesWithNoMessages) {
    const ProgramRun r = Run({MainFx()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, MainFx() + ": compiled, 5 shaders\n");
}

TEST_F(BfFxc, EveryMistakeIsOneLocatedErrorLineAndTheExitCodeIs1) {
    std::ifstream in(MainFx());
    // The empty braces are the end-of-stream iterator. If the file did not open, fx is empty and
    // the assertion below ends the test.
    std::string fx((std::istreambuf_iterator<char>(in)), {});
    const std::string first = "    return sum / total;", second = "    return float4(colour.rgb, 1.0);";
    ASSERT_TRUE(Contains(fx, first) && Contains(fx, second));
    // One plus the newlines before the first occurrence, so text on the first line gives 1. The
    // text must be present: npos would put the end of the count outside the string, which the
    // assertion above rules out.
    auto lineOf = [&](const std::string& what) {
        return 1 + std::count(fx.begin(), fx.begin() + static_cast<long>(fx.find(what)), '\n');
    };
    // Both numbers are taken while the original texts can still be found. The replacements contain
    // no newline, so the numbers stay right in the broken file.
    const long firstLine = lineOf(first), secondLine = lineOf(second);
    // Two separate syntax mistakes, a missing operand here and a missing comma below: the compiler
    // has to carry on after the first to report the second.
    fx.replace(fx.find(first), first.size(), "    return sum / ;");
    fx.replace(fx.find(second), second.size(), "    return float4(colour.rgb 1.0);");
    const std::string path = Write("broken.fx", fx);

    const ProgramRun r = Run({path});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "");
    // Group 1 is the line number. regex_match wants the whole line to fit, so stray text before
    // the path fails too.
    const std::regex located(Escaped(path) + R"(\(([0-9]+),[0-9]+\): error: .+)");
    std::vector<long> lines;
    for (const std::string& line : Lines(r.err)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, located)) << "not in the editor's form: " << line;
        // A failed match leaves m empty, and std::stol would throw on the empty group; the loop
        // goes on to check the other lines.
        if (!m.empty())
            lines.push_back(std::stol(m[1]));
    }
    // Only the presence of the two lines is asked for, so further located errors do not fail the
    // test.
    EXPECT_NE(std::find(lines.begin(), lines.end(), firstLine), lines.end()) << r.err;
    EXPECT_NE(std::find(lines.begin(), lines.end(), secondLine), lines.end()) << r.err;
}

TEST_F(BfFxc, DisasmPrintsEachPassOfTheTechniqueAsDisassemblyThatAssemblesBack) {
    const ProgramRun r = Run({"--disasm", "-E", "TechScene", MainFx()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // One title for the vertex shader and one for the pixel shader of the single pass.
    EXPECT_EQ(Count(r.out, "// technique "), 2u) << r.out;
    EXPECT_FALSE(Contains(r.out, "TechGaussX")) << "only the technique asked for";
    // Each block: its title, then the text up to the blank line.
    const std::regex block(
        R"(// technique TechScene, pass P0: (vertex|pixel) shader, ([vp]s_2_0)\n((?:.+\n)+)\n)");
    // Group 2 is the profile and group 3 the body. The body's lines need at least one character
    // each, so a blank line ends the block.
    int blocks = 0;
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), block), end; it != end; ++it, ++blocks) {
        const std::string text = (*it)[3];
        // The body has to open with the profile its title names: after a vs_2_0 title, the first
        // line is vs_2_0.
        EXPECT_EQ(text.rfind((*it)[2].str() + "\n", 0), 0u) << text;
        std::string error;
        EXPECT_TRUE(d3d9::shader::Assemble(text, &error).has_value()) << error << "\n" << text;
    }
    // The iterator passes over text that does not fit the pattern, and with no match at all the
    // loop checks nothing; this count catches both.
    EXPECT_EQ(blocks, 2) << r.out;
}

TEST_F(BfFxc, GlslPrintsEachShaderAsACompleteGlsl330Shader) {
    const ProgramRun r = Run({MainFx(), "--glsl"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Ties each title to the line after it, so #version comes first in every shader. Five is the
    // shader count the tool reports for the same file.
    EXPECT_EQ(Count(r.out, ", GLSL\n#version 330 core\n"), 5u) << r.out;
    EXPECT_EQ(Count(r.out, "gl_Position = "), 1u) << "one vertex shader, TechScene's";
    EXPECT_EQ(Count(r.out, "void main()"), 5u);
    EXPECT_FALSE(Contains(r.out, "\nps_2_0\n")) << "no disassembly without --disasm";
}

TEST_F(BfFxc, DefinesReachTheCompilerAndTheTargetIsChecked) {
    const std::string path = Write("define.fx", kDefineFx);
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string says; // on standard error; empty: nothing there
    } cases[] = {
        {{path}, 1, path + "(3,19): error: undeclared identifier 'COLOUR'\n"},
        {{path, "-D", "COLOUR=0,1,0"}, 0, ""},
        {{"-DCOLOUR=0,1,0", path, "-T", "ps_3_0"}, 0, ""},
        {{"-DCOLOUR=0,1,0", path, "-T", "fx_2_0"}, 0, ""},
        {{"-DCOLOUR=0,1,0", path, "-T", "vs_2_0"}, 0, ""},
        {{"-DCOLOUR=0,1,0", path, "-Tps_2_0"},
         1,
         path + ": error: technique 'Three' pass 'P0': the pixel shader is compiled for ps_3_0, above the "
                "target "
                "ps_2_0\n"},
        {{"-DCOLOUR=0,1,0", path, "-T", "ps_2_0", "-E", "Two"}, 0, ""},
        {{"-DCOLOUR=0,1,0", path, "-E", "Four"}, 1, path + ": error: no technique 'Four'\n"},
    };
    for (const auto& c : cases) {
        std::string args;
        for (const std::string& a : c.args)
            args += " " + a;
        // Names the command line in any failure of this round, as the cases share the same checks.
        SCOPED_TRACE(args);
        const ProgramRun r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // An empty expectation means standard error must be empty; otherwise the message only has
        // to occur in it.
        if (c.says.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
    }
    // The define's value is what the shader returns.
    const ProgramRun r = Run({path, "-D", "COLOUR=0.25,0.5,0.75", "--disasm", "-E", "Two"});
    // The commas in the define split into three arguments of float4(COLOUR, 1.0), so the constant
    // ends in the 1 from the source.
    EXPECT_TRUE(Contains(r.out, "def c0, 0.25, 0.5, 0.75, 1")) << r.out;
}

TEST_F(BfFxc, BadUsageExitsWith2AndSaysWhatWasWrong) {
    const std::string path = Write("define.fx", kDefineFx);
    // The effect file exists and is named in all cases but the first, so it is the options that
    // must cause the failure. An option given last has no value, 2X starts with a digit, and =1
    // has an empty name.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{}, "bf-fxc: no effect file given\n"},
        {{path, "--fast"}, "bf-fxc: unknown option --fast\n"},
        {{path, path}, "bf-fxc: more than one effect file"},
        {{path, "-T"}, "bf-fxc: -T needs a value\n"},
        {{path, "-T", "ps_9_9"}, "bf-fxc: -T ps_9_9: unknown target"},
        {{path, "-E"}, "bf-fxc: -E needs a value\n"},
        {{path, "-D", "2X=1"}, "bf-fxc: -D 2X=1: the name must be an identifier"},
        {{path, "-D", "=1"}, "bf-fxc: -D =1: the name must be an identifier"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.says << "\n" << r.err;
        // rfind from position 0 can match only at the start, so the reason has to come before the
        // usage text.
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
        EXPECT_TRUE(Contains(r.err, "Usage: bf-fxc FILE.fx")) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(BfFxc, AFileThatCannotBeReadIsAnErrorOfThatFile) {
    // A folder with an effect file's name: the path exists, but there is no file to read.
    std::filesystem::create_directory(tmp_.path() + "/folder.fx");
    const struct {
        std::string path;
        std::string says;
    } cases[] = {
        {"missing.fx", "missing.fx: error: no such file\n"},
        {"folder.fx", "folder.fx: error: not a regular file\n"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = Run({c.path});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        // Compared whole: the name must be repeated as given, without the scratch folder, and
        // nothing else printed.
        EXPECT_EQ(r.err, c.says);
    }
}

TEST_F(BfFxc, HelpDescribesEveryOption) {
    const ProgramRun r = Run({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    // The newline and two spaces require each option to begin its own indented line; a mention
    // inside a sentence does not count.
    for (const char* option : {"-T TARGET", "-D NAME=VALUE", "-E TECHNIQUE", "--disasm", "--glsl", "--help"})
        EXPECT_TRUE(Contains(r.out, std::string("\n  ") + option)) << option << "\n" << r.out;
}

} // namespace
