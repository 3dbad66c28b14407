// Fixture files of the mesh tests (tests/fixtures/mesh), read as text.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace d3dx_test {

inline std::string FixturePath(const std::string& name) {
    // The environment variable wins over the root compiled in, so a built test can read another
    // source tree.
    const char* root = std::getenv("BF_SOURCE_DIR");
    return std::string(root ? root : BF_TEST_SOURCE_DIR) + "/tests/fixtures/mesh/" + name;
}

inline std::string ReadFile(const std::string& path) {
    // Binary mode keeps line ends as stored. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string ReadFixture(const std::string& name) {
    return ReadFile(FixturePath(name));
}

} // namespace d3dx_test
