// Running the built program (build/bilateral-filter) as a child process from
// a copy of it in a temporary folder, in a working directory of the test's
// choosing, offscreen, with message boxes answered by themselves (their text
// goes to standard error). The copy keeps the program's own folder and its
// parents from holding the project's media/, so the media the test puts in
// the working directory are the only ones found.
#pragma once

#include "platform/os/temp_dir.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace filtertest {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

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
        const std::string outPath = tmp_.path() + "/out", errPath = tmp_.path() + "/err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string dir = cwd.string();
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

        std::vector<std::string> argStore = {exe().string()};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        // The test's entries first, then these defaults, then the test's own
        // environment: the first entry of a name wins.
        std::vector<std::string> envStore;
        auto add = [&](const std::string& entry) {
            const std::string key = entry.substr(0, entry.find('=') + 1);
            if (key.empty() || key == "DISPLAY=" || key == "WAYLAND_DISPLAY=")
                return;
            for (const std::string& had : envStore)
                if (had.rfind(key, 0) == 0)
                    return;
            envStore.push_back(entry);
        };
        for (const std::string& e : env)
            add(e);
        for (const std::string& e : {std::string("SDL_VIDEODRIVER=offscreen"), std::string("BF_MSGBOX_ANSWER=ok"),
                                     "XDG_CONFIG_HOME=" + tmp_.path()})
            add(e);
        for (char** e = environ; *e; ++e)
            add(*e);
        std::vector<char*> envp;
        for (std::string& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        ProgramRun run;
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            run.err = "posix_spawn failed: " + std::to_string(rc);
            return run;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadAll(outPath);
        run.err = ReadAll(errPath);
        return run;
    }

  private:
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    os_test::TempDir tmp_;
    std::string error_;
};

} // namespace filtertest
