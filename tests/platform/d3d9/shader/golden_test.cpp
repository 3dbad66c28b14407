// Golden files: disassembly and GLSL translation of the programs in
// tests/fixtures/shader/*.asm, compared with the checked-in .txt and .glsl
// files. A mismatch prints a line diff; BF_UPDATE_GOLDEN=1 rewrites the files.
#include "instruction_cases.h"
#include "platform/d3d9/shader/glsl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace d3d9::shader;

using shader_test::ReadTextFile;
using shader_test::ShaderFixturePath;

// getline drops the newline and a final newline adds no empty line, so "a\nb\n" and "a\nb" both
// give two lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Line diff by longest common subsequence (the files are small).
std::string Diff(const std::string& want, const std::string& got) {
    std::vector<std::string> a = Lines(want), b = Lines(got);
    // lcs[i][j] is the length of the longest common subsequence of a from line i on and b from
    // line j on. The extra row and column stay 0 and stand for an empty rest.
    std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    // Runs from the end because each entry needs those at i + 1 and j + 1. Testing before the
    // decrement keeps the unsigned index from wrapping at 0 and skips empty texts.
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
        }
    }
    std::string out;
    std::size_t i = 0, j = 0;
    // Walks both texts forward, dropping whichever line keeps the longer common rest; a tie prints
    // the removal first. With want a, b, c and got a, c, line b meets c: lcs[2][1] is 1 and
    // lcs[1][2] is 0, so "-2: b" is printed and c then matches.
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            ++i, ++j;
        } else if (i < a.size() && (j == b.size() || lcs[i + 1][j] >= lcs[i][j + 1])) {
            out += "-" + std::to_string(i + 1) + ": " + a[i] + "\n";
            ++i;
        } else {
            out += "+" + std::to_string(j + 1) + ": " + b[j] + "\n";
            ++j;
        }
    }
    return out;
}

void ExpectGolden(const std::string& name, const std::string& got) {
    std::string path = ShaderFixturePath(name);
    if (std::getenv("BF_UPDATE_GOLDEN")) {
        // Binary mode keeps "\n" from becoming "\r\n" on Windows. The temporary stream closes, and
        // so flushes, at the end of the statement.
        std::ofstream(path, std::ios::binary) << got;
        return;
    }
    std::optional<std::string> want = ReadTextFile(path);
    // ASSERT leaves only this function, before want is dereferenced; the calling test carries on.
    ASSERT_TRUE(want) << "missing golden file " << path << " (BF_UPDATE_GOLDEN=1 writes it)";
    EXPECT_TRUE(*want == got) << "output differs from " << path << " (- golden, + now):\n"
                              << Diff(*want, got);
}

// EXPECT is used because ASSERT needs a function returning void. After a failure the caller gets
// an empty Program and still runs to its end.
Program AssembleFixture(const std::string& name) {
    std::optional<std::string> text = ReadTextFile(ShaderFixturePath(name + ".asm"));
    EXPECT_TRUE(text) << "missing fixture " << ShaderFixturePath(name + ".asm");
    std::string error;
    std::optional<Program> p = Assemble(text.value_or(""), &error);
    EXPECT_TRUE(p) << name << ".asm: " << error;
    return p.value_or(Program{});
}

// The parameter is a fixture's base name; the tests append .asm, .txt and .glsl to it.
class ShaderGolden : public testing::TestWithParam<std::string> {};

TEST_P(ShaderGolden, DisassemblyMatches) {
    Program p = AssembleFixture(GetParam());
    std::string text = Disassemble(p);
    ExpectGolden(GetParam() + ".txt", text);
    // The token stream disassembles to the same text.
    std::string error;
    std::optional<Program> decoded = Decode(Encode(p), &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(Disassemble(*decoded), text);
}

TEST_P(ShaderGolden, GlslMatches) {
    Program p = AssembleFixture(GetParam());
    d3d9::shader::GlslOptions options;
    // Only vertex programs are translated with these three options set; a pixel program's golden
    // file shows the defaults.
    if (p.stage == Stage::Vertex) {
        options.flipY = true;
        options.remapDepth = true;
        options.halfPixelFixup = true;
    }
    ExpectGolden(GetParam() + ".glsl", d3d9::shader::TranslateToGlsl(p, options).source);
}

// Each name runs through both tests, so a new one needs its .asm file and both golden files.
INSTANTIATE_TEST_SUITE_P(Fixtures, ShaderGolden, testing::Values("vs_transform", "ps_filter", "ps_all_ops"));

} // namespace
