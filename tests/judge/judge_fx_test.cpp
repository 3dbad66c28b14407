// media/judge.fx compiles without a message, has the techniques the program
// runs, and every pass of it stays within ps_3_0's limits: 512 instruction
// slots and 32 temporary registers.
#include "platform/d3dx/effect/effect_test_util.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace effect_test;

constexpr size_t kPs30Slots = 512;
constexpr size_t kPs30Temps = 32;

// Temporary registers a program names.
size_t TempsOf(const d3d9::shader::Program& program) {
    // A set counts each register index once however often it is read or written, so a program
    // using r0 and r31 alone gives 2, not 32.
    std::set<unsigned> temps;
    for (const auto& ins : program.code) {
        if (ins.dst.file == d3d9::shader::RegFile::Temp)
            temps.insert(ins.dst.index);
        // Only the sources the opcode takes are looked at; entries of src past SourceCount add
        // nothing to the count.
        for (int i = 0; i < d3d9::shader::SourceCount(ins.op); ++i)
            if (ins.src[i].file == d3d9::shader::RegFile::Temp)
                temps.insert(ins.src[i].index);
    }
    return temps.size();
}

TEST(JudgeFx, CompilesCleanlyAndEveryPassFitsShaderModel3) {
    const std::string source = ReadText(SourceDir() + "/media/judge.fx");
    ASSERT_FALSE(source.empty());
    const Compiled c = CompileText(source, "judge.fx");
    ASSERT_TRUE(c.fx) << c.messages;
    EXPECT_TRUE(c.list.empty()) << c.messages;

    std::set<std::string> names;
    for (const auto& t : c.fx->techniques)
        names.insert(t.name);
    // A missing technique is reported by its name, and techniques beyond this list are accepted.
    for (const char* want : {"TechTruthRows", "TechTruthResolve", "TechSplit", "TechShow", "TechHeat",
                             "TechLegend", "TechErrorBlocks", "TechReduce", "TechImage"})
        EXPECT_TRUE(names.count(want)) << want;

    for (const auto& t : c.fx->techniques) {
        // Offsets -8 to 8 make 8 + 1 + 8 = 17 passes. If the technique is absent this check never
        // runs, but the name list above has failed already.
        if (t.name == "TechTruthRows") {
            EXPECT_EQ(t.passes.size(), 17u) << "one pass per row offset -8..8";
        }
    }

    // With no shaders the loop below would check nothing and still pass.
    ASSERT_FALSE(c.fx->shaders.empty());
    for (const CompiledShader& s : c.fx->shaders) {
        EXPECT_EQ(s.profile, "ps_3_0") << s.entry;
        EXPECT_LE(s.program.code.size(), kPs30Slots) << s.entry;
        EXPECT_LE(TempsOf(s.program), kPs30Temps) << s.entry;
    }
}

} // namespace
