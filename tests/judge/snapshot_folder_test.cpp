// The folder P saves frames in, as a table of environments and
// user-dirs.dirs contents: $XDG_PICTURES_DIR first, then the desktop's
// pictures folder from $XDG_CONFIG_HOME/user-dirs.dirs (or
// ~/.config/user-dirs.dirs) when it names a folder that exists, else the
// working folder. The file is parsed, never run: only a leading $HOME is
// expanded, and a line of any other form is passed over.
#include "judge/snapshot.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

// Sets or unsets one environment variable for the life of the object.
class ScopedEnv {
  public:
    // The old value is copied into a string, because the pointer from getenv may go stale once
    // setenv or unsetenv runs. The name is kept as a bare pointer and must outlive the object; the
    // tests pass string literals.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // A variable that was unset before is unset again, not left as an empty string, since the two
    // can mean different things to a reader.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly after someone else had set it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Chooses both the folder the file is written to and whether $XDG_CONFIG_HOME is set:
// <root>/config with it set, or <home>/.config with it unset.
enum class Config { XdgConfigHome, HomeDotConfig };

struct Case {
    const char* what;
    bool picturesDirSet;             // $XDG_PICTURES_DIR names <root>/env
    Config where;                    // where user-dirs.dirs lies
    std::optional<std::string> file; // its text (<root> and <home> replaced); none: no file
    std::string want;                // "." or a folder under <root> / <home>
};

// The search resumes after the inserted text, so a replacement that contains the searched text
// cannot loop for ever. The searched text must not be empty, as it would match again without end.
// With "/t/x" for "<root>", "<root>/env" becomes "/t/x/env".
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

TEST(SnapshotFolder, TableOfEnvironmentsAndUserDirs) {
    const std::string standard = "# written by xdg-user-dirs-update\n"
                                 "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                 "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    // Rows expecting "." must fall through both sources. Rows with mkdir would leave <root>/ran
    // behind if their text reached a shell, and that is checked after each call.
    const std::vector<Case> cases = {
        {"$XDG_PICTURES_DIR wins over the file", true, Config::XdgConfigHome, standard, "<root>/env"},
        {"$XDG_PICTURES_DIR alone", true, Config::XdgConfigHome, std::nullopt, "<root>/env"},
        {"unset, $HOME expanded", false, Config::XdgConfigHome, standard, "<home>/Bilder"},
        {"unset, ~/.config/user-dirs.dirs without $XDG_CONFIG_HOME", false, Config::HomeDotConfig, standard,
         "<home>/Bilder"},
        {"an absolute path", false, Config::XdgConfigHome, "XDG_PICTURES_DIR=\"<root>/shots\"\n",
         "<root>/shots"},
        {"$HOME/ alone is the home folder", false, Config::XdgConfigHome, "XDG_PICTURES_DIR=\"$HOME/\"\n",
         "<home>/"},
        {"leading blanks, a CR and a backslash escape", false, Config::XdgConfigHome,
         "  XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\r\n", "<home>/My \"Pics\""},
        {"the last good line holds, comments are skipped", false, Config::XdgConfigHome,
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n#XDG_PICTURES_DIR=\"<root>/shots\"\nXDG_PICTURES_DIR=\"<root>/"
         "shots\"\n",
         "<root>/shots"},
        {"no file", false, Config::XdgConfigHome, std::nullopt, "."},
        {"no pictures line", false, Config::XdgConfigHome, "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "."},
        {"malformed: no closing quote", false, Config::XdgConfigHome, "XDG_PICTURES_DIR=\"$HOME/Bilder\n",
         "."},
        {"malformed: not quoted", false, Config::XdgConfigHome, "XDG_PICTURES_DIR=$HOME/Bilder\n", "."},
        {"malformed: a relative path", false, Config::XdgConfigHome, "XDG_PICTURES_DIR=\"Bilder\"\n", "."},
        {"malformed: another variable", false, Config::XdgConfigHome, "XDG_PICTURES_DIR=\"$ROOT/shots\"\n",
         "."},
        {"malformed: $HOME run into a name", false, Config::XdgConfigHome,
         "XDG_PICTURES_DIR=\"$HOMEX/Bilder\"\n", "."},
        {"malformed: ${HOME}", false, Config::XdgConfigHome, "XDG_PICTURES_DIR=\"${HOME}/Bilder\"\n", "."},
        {"malformed: a command substitution", false, Config::XdgConfigHome,
         "XDG_PICTURES_DIR=\"$(mkdir <root>/ran)\"\n", "."},
        {"malformed: text after the closing quote", false, Config::XdgConfigHome,
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"; mkdir <root>/ran\n", "."},
        {"malformed line, then a good one", false, Config::XdgConfigHome,
         "XDG_PICTURES_DIR=\"$(mkdir <root>/ran)\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "<home>/Bilder"},
        {"a folder that does not exist", false, Config::XdgConfigHome, "XDG_PICTURES_DIR=\"$HOME/Missing\"\n",
         "."},
        {"a file in place of the folder", false, Config::XdgConfigHome, "XDG_PICTURES_DIR=\"<root>/plain\"\n",
         "."},
    };
    for (const Case& c : cases) {
        // Each row gets its own folder, so neither a file nor a "ran" folder from an earlier row
        // can affect a later one.
        testsupport::TempFolder tmp;
        const std::string root = tmp.path();
        const std::string home = root + "/home";
        const std::string config = c.where == Config::XdgConfigHome ? root + "/config" : home + "/.config";
        // Every folder that a row may expect is made here. $HOME/Missing is left out on purpose,
        // so that its row meets a well-formed line naming no folder.
        for (const char* dir : {"/env", "/shots", "/home/Bilder", "/home/Desktop", "/home/My \"Pics\""})
            std::filesystem::create_directories(root + dir);
        std::filesystem::create_directories(config);
        // A plain file at a path one row names: it exists, so a test for mere existence would
        // wrongly accept it.
        std::ofstream(root + "/plain") << "not a folder\n";
        if (c.file) {
            // Binary mode keeps the CR LF of one row as written. The stream closes at the end of
            // this block, so the text is on disk before SnapshotFolder reads it.
            std::ofstream out(config + "/user-dirs.dirs", std::ios::binary);
            // Only <root> is filled in; $HOME stays literal, because expanding it is the reader's
            // work.
            out << Replace(*c.file, "<root>", root);
        }
        // The four guards live until the end of the loop body and are undone in reverse order, so
        // the next row starts from the environment the test was run in.
        const ScopedEnv pictures("XDG_PICTURES_DIR",
                                 c.picturesDirSet ? std::optional<std::string>(root + "/env") : std::nullopt);
        const ScopedEnv configHome("XDG_CONFIG_HOME", c.where == Config::XdgConfigHome
                                                          ? std::optional<std::string>(config)
                                                          : std::nullopt);
        const ScopedEnv homeEnv("HOME", home);
        // With ROOT set, "$ROOT/shots" would lead to an existing folder if it were expanded. The
        // "." wanted by that row therefore shows that variables other than HOME are refused, not
        // just that a folder is missing.
        const ScopedEnv rootEnv("ROOT", root);

        const std::string want = Replace(Replace(c.want, "<root>", root), "<home>", home);
        EXPECT_EQ(SnapshotFolder(), want) << c.what;
        EXPECT_FALSE(std::filesystem::exists(root + "/ran")) << c.what << ": the file was run as shell";
    }
}

// A FIFO in place of the file is passed over without opening it: opening it
// for reading would wait for a writer.
TEST(SnapshotFolder, AFifoInPlaceOfUserDirsIsPassedOver) {
    testsupport::TempFolder tmp;
    const std::string config = tmp.path() + "/config";
    std::filesystem::create_directories(config);
    // If the FIFO could not be made, the lookup would find no file and return "." as well, so the
    // test stops here instead of passing for the wrong reason.
    ASSERT_EQ(mkfifo((config + "/user-dirs.dirs").c_str(), 0600), 0);
    // This must be unset, or the lookup could be answered before it ever reached the config
    // folder.
    const ScopedEnv pictures("XDG_PICTURES_DIR", std::nullopt);
    const ScopedEnv configHome("XDG_CONFIG_HOME", config);
    const ScopedEnv homeEnv("HOME", tmp.path());
    EXPECT_EQ(SnapshotFolder(), ".");
}

} // namespace
