// FileWatch over inotify and over its polling fallback: each way an editor
// saves is one change, other files in the folder and a removal are none, and
// a folder that goes away and comes back is still followed.
#include "platform/os/file_watch.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The unnamed stream closes at the semicolon, so the save is complete when this returns.
void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A change is seen at once over inotify; polling looks every kPollInterval,
// so the watch is asked until a generous deadline (never a timing check).
bool SeesChange(os::FileWatch& watch) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        if (watch.Changed())
            return true;
        // Asked after each Changed call, not once before the loop: a watch that has gone over to
        // polling in the meantime then gets the whole deadline, not a single look.
        if (watch.UsesInotify())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// No change reported, also after the polling fallback has looked again.
bool SeesNoChange(os::FileWatch& watch) {
    // Two intervals make sure that a polling look has fallen due; asked sooner, the watch could
    // say no without having looked.
    if (!watch.UsesInotify())
        std::this_thread::sleep_for(os::FileWatch::kPollInterval * 2);
    return !watch.Changed() && !watch.Changed();
}

// The parameter is true to force polling, so each test body runs once per way of watching.
// GoogleTest builds a new fixture for each run, and with it a new folder.
class FileWatchTest : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        ASSERT_FALSE(tmp_.path().empty());
        Write(file(), "first\n");
    }
    fs::path dir() const { return tmp_.path(); }
    fs::path file() const { return dir() / "effect.fx"; }
    // The watch is made after SetUp has written the file, so that first write belongs to its
    // starting state.
    os::FileWatch Make() const { return os::FileWatch(file().string(), GetParam()); }

    testsupport::TempFolder tmp_;
};

TEST_P(FileWatchTest, UsesInotifyUnlessPollingIsForced) {
    os::FileWatch watch = Make();
    EXPECT_EQ(watch.UsesInotify(), !GetParam());
    EXPECT_TRUE(SeesNoChange(watch)) << "nothing was saved yet";
}

// One watch sees the four saves in turn, each starting from the file the last one left. The sizes
// go 6, 15, 20, 11, 13 bytes, so no save leaves the size it found.
TEST_P(FileWatchTest, EveryKindOfSaveIsOneChange) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> save;
    } saves[] = {
        {"written in place", [](const fs::path& f) { Write(f, "second, longer\n"); }},
        {"appended", [](const fs::path& f) { std::ofstream(f, std::ios::app) << "more\n"; }},
        {"another file renamed over it",
         [](const fs::path& f) {
             Write(f.string() + ".tmp", "renamed in\n");
             fs::rename(f.string() + ".tmp", f);
         }},
        {"moved away, then written anew",
         [](const fs::path& f) {
             // The old file lives on under the new name, so a watch tied to the file and not to
             // its path would follow the wrong one.
             fs::rename(f, f.string() + "~");
             Write(f, "written anew\n");
         }},
    };
    os::FileWatch watch = Make();
    for (const auto& s : saves) {
        SCOPED_TRACE(s.name);
        s.save(file());
        EXPECT_TRUE(SeesChange(watch));
        EXPECT_TRUE(SeesNoChange(watch)) << "one save, one change";
    }
}

TEST_P(FileWatchTest, OtherFilesAndARemovalAreNoChangeAndTheFileComingBackIsOne) {
    os::FileWatch watch = Make();
    // The second name begins with the watched name, so names have to be compared whole.
    Write(dir() / "other.fx", "other\n");
    Write(dir() / "effect.fx.bak", "backup\n");
    EXPECT_TRUE(SeesNoChange(watch));

    fs::remove(file());
    EXPECT_TRUE(SeesNoChange(watch)) << "a removed file has nothing to load";
    Write(file(), "back\n");
    EXPECT_TRUE(SeesChange(watch));
}

TEST_P(FileWatchTest, AFileThatDoesNotExistYetIsSeenWhenItIsMade) {
    fs::remove(file());
    // Made after the removal, so the starting state of this watch is a missing file.
    os::FileWatch watch = Make();
    EXPECT_TRUE(SeesNoChange(watch));
    Write(file(), "new\n");
    EXPECT_TRUE(SeesChange(watch));
}

TEST_P(FileWatchTest, AFolderRemovedAndMadeAgainIsStillFollowed) {
    const fs::path sub = dir() / "fx";
    fs::create_directory(sub);
    Write(sub / "effect.fx", "one\n");
    os::FileWatch watch(sub.string() + "/effect.fx", GetParam());
    // This also removes the folder that inotify would be watching. The folder made below is a new
    // one to the kernel, which drops its watch with the old one.
    fs::remove_all(sub);
    EXPECT_TRUE(SeesNoChange(watch));
    fs::create_directory(sub);
    Write(sub / "effect.fx", "two, longer\n");
    EXPECT_TRUE(SeesChange(watch)) << "the watch fell back to looking at the path";
}

TEST_P(FileWatchTest, ASaveThroughASymbolicLinkIsSeen) {
    const fs::path link = dir() / "link.fx";
    fs::create_symlink(file(), link);
    os::FileWatch watch(link.string(), GetParam());
    // The write touches the target, so the name of the changed file is effect.fx and not the
    // link's own name.
    Write(file(), "through the target\n");
    EXPECT_TRUE(SeesChange(watch));
}

// The suffix becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Ways, FileWatchTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) {
                             return p.param ? "Polling" : "Inotify";
                         });

} // namespace
