// Ending the built program from outside, in a real X window (Xvfb, started by
// the test): SIGTERM, SIGINT and the window's close button (as a window
// manager sends it) end it as Esc would, with the framework's exit code, both
// while it runs and while a modal message box is up; afterwards neither its
// windows nor any process it started is left.
#include "support/temp_folder.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// How long the program may take to show its window or box, and to end; far
// beyond what it needs, so that only a program that hangs misses them.
constexpr auto kAppearLimit = std::chrono::seconds(60);
constexpr auto kEndLimit = std::chrono::seconds(60);

const char* kTitle = "Bilateral Filter";

enum class How { Term, Int, CloseButton };

const char* NameOf(How how) {
    switch (how) {
    case How::Term:
        return "SIGTERM";
    case How::Int:
        return "SIGINT";
    case How::CloseButton:
        return "the close button";
    }
    return "?";
}

std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every process below `pid` (through /proc/<pid>/task/*/children).
std::vector<pid_t> Descendants(pid_t pid) {
    std::vector<pid_t> out;
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t child = 0; children >> child;) {
        out.push_back(child);
        for (pid_t below : Descendants(child))
            out.push_back(below);
    }
    return out;
}

// A process that is gone or only waits to be reaped.
bool Gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

class Program {
  public:
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Starts the program with `args` in the source folder, on `display`, with
    // message boxes shown; SIGINT and SIGTERM at their defaults.
    bool Start(const std::vector<std::string>& args, const std::string& display, const std::string& scratch) {
        errPath_ = scratch + "/err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (scratch + "/out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, Env("BF_SOURCE_DIR", ".").c_str());
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        std::vector<std::string> argStore = {Env("BF_BINARY_DIR", ".") + "/bilateral-filter"};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore = {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + scratch};
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "BF_MSGBOX_ANSWER=",
                                     "XDG_CONFIG_HOME="})
                if (entry.rfind(drop, 0) == 0)
                    goto skip;
            envStore.push_back(entry);
        skip:;
        }
        std::vector<char*> envp;
        for (std::string& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0)
            pid_ = -1;
        return rc == 0;
    }
    pid_t pid() const { return pid_; }
    // True once the program has ended within `limit`, with its exit code
    // (128 + the signal for a program a signal killed).
    bool WaitForEnd(std::chrono::seconds limit, int* exitCode) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    bool Running() {
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }
    std::string Err() const { return ReadAll(errPath_); }

  private:
    pid_t pid_ = -1;
    std::string errPath_;
};

struct Case {
    const char* state; // what the program shows when it is ended
    std::vector<std::string> args;
    const char* boxTitle; // the message box's title; null for the running program
    int exitCode;         // what the framework gives the same end
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.state;
}

void PrintTo(How how, std::ostream* out) {
    *out << NameOf(how);
}

class EndFromOutside : public testing::TestWithParam<std::tuple<Case, How>> {
  protected:
    void SetUp() override {
        std::string why;
        if (!server_.Start(1280, 1024, &why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(x_.Open(server_.display())) << "cannot connect to " << server_.display();
    }
    // Waits until `test` holds while the program runs.
    bool WaitFor(const std::function<bool()>& test) {
        const auto until = std::chrono::steady_clock::now() + kAppearLimit;
        while (std::chrono::steady_clock::now() < until && program_.Running()) {
            if (test())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    xtest::XServer server_;
    xtest::Client x_;
    testsupport::TempFolder scratch_;
    Program program_;
};

TEST_P(EndFromOutside, EndsWithTheFrameworksExitCodeAndLeavesNothingBehind) {
    const auto& [c, how] = GetParam();
    ASSERT_TRUE(program_.Start(c.args, server_.display(), scratch_.path()));
    // The program's window is the one of its class (a box may share its title).
    xtest::WindowId window = 0;
    ASSERT_TRUE(WaitFor([&] {
        for (xtest::WindowId w : x_.FindWindows(kTitle))
            if (x_.ClassOf(w) == "bilateral-filter")
                window = w;
        return window != 0;
    })) << "the program's window did not come: "
        << program_.Err();
    if (c.boxTitle) {
        // The box has its own title, or the window's title a second time.
        const size_t count = std::string(c.boxTitle) == kTitle ? 2 : 1;
        if (!WaitFor([&] { return x_.FindWindows(c.boxTitle).size() == count; })) {
            if (program_.Err().find(std::string(c.boxTitle) + ": ") != std::string::npos)
                GTEST_SKIP() << "no message box can be shown on this X server (no fonts?): "
                             << program_.Err();
            FAIL() << "no message box came: " << program_.Err();
        }
    }
    const std::vector<pid_t> started = Descendants(program_.pid());
    if (c.boxTitle) {
        EXPECT_FALSE(started.empty()) << "the box has a process of its own";
    }

    switch (how) {
    case How::Term:
        kill(program_.pid(), SIGTERM);
        break;
    case How::Int:
        kill(program_.pid(), SIGINT);
        break;
    case How::CloseButton:
        x_.Close(window);
        break;
    }
    int exitCode = -1;
    ASSERT_TRUE(program_.WaitForEnd(kEndLimit, &exitCode))
        << c.state << ": the program did not end after " << NameOf(how) << ": " << program_.Err();
    EXPECT_EQ(exitCode, c.exitCode) << c.state << ", " << NameOf(how) << ": " << program_.Err();
    EXPECT_TRUE(x_.FindWindows(kTitle).empty()) << "a window was left";
    if (c.boxTitle) {
        EXPECT_TRUE(x_.FindWindows(c.boxTitle).empty()) << "the box was left";
    }
    for (pid_t pid : started) {
        // A process killed with its parent may take a moment to be reaped.
        for (int i = 0; i < 100 && !Gone(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(Gone(pid)) << "process " << pid << " was left";
    }
}

std::vector<Case> Cases() {
    return {
        {"running", {"-noerrormsgboxes"}, nullptr, 0},
        {"running on the REF", {"-noerrormsgboxes", "-forceref"}, nullptr, 11},
        // The trace routine's box for the missing effect file comes first;
        // the run then ends as it does with the boxes answered.
        {"the effect file's error box", {"-fx:no-such-effect.fx"}, "Unexpected error encountered", 8},
        // The reference-device warning's default answer goes on on the REF.
        {"the reference-device warning", {"-forceref"}, kTitle, 11},
    };
}

std::string NameOfCase(const testing::TestParamInfo<std::tuple<Case, How>>& info) {
    std::string name = std::string(std::get<0>(info.param).state) + " " + NameOf(std::get<1>(info.param));
    for (char& ch : name)
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, EndFromOutside,
                         testing::Combine(testing::ValuesIn(Cases()),
                                          testing::Values(How::Term, How::Int, How::CloseButton)),
                         NameOfCase);

} // namespace
