// A fresh folder in the system's temporary folder (<temp>/bf-test-XXXXXX),
// removed with everything in it when the object goes: the one way the tests
// make scratch files, so that a test run leaves nothing behind. The system's
// folder rather than the build folder: programs run from a folder under the
// source tree would find the project's media/ in a parent folder. path() is
// empty when the folder cannot be made.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bf-test-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

} // namespace testsupport
