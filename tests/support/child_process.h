// Runs a program as a child process for end-to-end tests: offscreen, with
// message boxes answered by themselves (their text goes to standard error),
// settings in a scratch folder, and its standard output and error captured.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    long maxResidentKb = 0; // the child's peak resident memory (ru_maxrss)
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs `exe` with `args` in `cwd`. The environment is `env`, then the
// defaults above, then the test's own without DISPLAY/WAYLAND_DISPLAY; the
// first entry of a name wins. `scratchDir` holds the captured output and the
// child's settings.
inline ProgramRun RunChild(const std::string& exe, const std::string& cwd,
                           const std::vector<std::string>& args, const std::vector<std::string>& env,
                           const std::string& scratchDir) {
    const std::string outPath = scratchDir + "/out", errPath = scratchDir + "/err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    std::vector<std::string> argStore = {exe};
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
                                 "XDG_CONFIG_HOME=" + scratchDir})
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
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.maxResidentKb = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadWholeFile(outPath);
    run.err = ReadWholeFile(errPath);
    return run;
    return run;
}

} // namespace testsupport
