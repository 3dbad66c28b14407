// Runs one fuzz target over every file of its corpus (seeds and the inputs
// that once broke something) as an ordinary test. A crash or a broken
// invariant ends the program; the line naming the file comes before it.
// The test is named after the target (BF_FUZZ_NAME).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

TEST(FuzzCorpus, BF_FUZZ_NAME) {
    const std::filesystem::path folder = BF_FUZZ_CORPUS;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder << " is missing";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << folder << " holds no inputs";
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        std::fprintf(stderr, "input %s (%zu bytes)\n", file.filename().c_str(), bytes.size());
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << file;
    }
}

} // namespace
