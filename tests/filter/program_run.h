// Running the built program (build/bilateral-filter) as a child process from
// a copy of it in a temporary folder, in a working directory of the test's
// choosing, offscreen, with message boxes answered by themselves (their text
// goes to standard error). The copy keeps the program's own folder and its
// parents from holding the project's media/, so the media the test puts in
// the working directory are the only ones found.
#pragma once

#include "support/child_process.h"
#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace filtertest {

using ProgramRun = testsupport::ProgramRun;

class ProgramCopy {
  public:
    ProgramCopy() {
        const char* dir = std::getenv("BF_BINARY_DIR");
        const std::filesystem::path built = std::filesystem::path(dir ? dir : ".") / "bilateral-filter";
        std::filesystem::create_directories(bin());
        std::error_code ec;
        std::filesystem::copy_file(built, exe(), ec);
        error_ = ec ? "cannot copy " + built.string() + ": " + ec.message() : "";
    }
    const std::string& error() const { return error_; }
    std::filesystem::path bin() const { return std::filesystem::path(tmp_.path()) / "bin"; }
    std::filesystem::path exe() const { return bin() / "bilateral-filter"; }

    // Runs the copy in `cwd`; `env` entries are added to (and override) the test's environment.
    ProgramRun Run(const std::filesystem::path& cwd, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}) const {
        return testsupport::RunChild(exe().string(), cwd.string(), args, env, tmp_.path());
    }

  private:
    testsupport::TempFolder tmp_;
    std::string error_;
};

} // namespace filtertest
