// Paths a user may hand a reader that are not a readable regular file (a
// FIFO, a character device, a folder, a missing file, an unreadable file, a
// symbolic link to a FIFO) and an empty file, each with the reason a reader
// gives for it; and a scope that runs as an unprivileged user, so that an
// unreadable file is unreadable also when the tests run as root. Also a small
// tmpfs folder that is full, for tests of writes on a full disk.
#pragma once

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport {

struct OddFile {
    std::string name;        // the case
    std::string path;        // what the reader is given
    std::string reason;      // what it says; empty for the empty file, whose reason is the reader's own
    bool unreadable = false; // read it inside an Unprivileged scope
};

// The cases, made in `dir` with `extension` on their names (".png", ".x", ...).
// `dir` is opened to everyone (0755), so that only the unreadable file is.
inline std::vector<OddFile> MakeOddFiles(const std::string& dir, const std::string& extension) {
    EXPECT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string fifo = dir + "/fifo" + extension;
    const std::string folder = dir + "/folder" + extension;
    const std::string unreadable = dir + "/unreadable" + extension;
    const std::string link = dir + "/link-to-fifo" + extension;
    const std::string empty = dir + "/empty" + extension;
    std::ofstream(unreadable) << "bytes nobody may read";
    std::ofstream{empty};
    EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_TRUE(std::filesystem::create_directory(folder));
    EXPECT_EQ(chmod(unreadable.c_str(), 0), 0);
    EXPECT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
    return {
        {"FIFO", fifo, "not a regular file (a FIFO)"},
        {"/dev/zero", "/dev/zero", "not a regular file (a character device)"},
        {"folder", folder, "not a regular file (a folder)"},
        {"missing", dir + "/missing" + extension, "no such file"},
        {"unreadable", unreadable, "permission denied", true},
        {"symbolic link to a FIFO", link, "not a regular file (a FIFO)"},
        {"empty", empty, ""},
    };
}

// Runs as user "nobody" (effective id) for its scope when the process is
// root, who may read any file; otherwise changes nothing.
class Unprivileged {
  public:
    Unprivileged() : root_(geteuid() == 0) {
        if (root_ && seteuid(65534) != 0)
            root_ = false;
    }
    ~Unprivileged() {
        if (root_ && seteuid(0) != 0)
            std::abort();
    }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

  private:
    bool root_;
};

// A 64 KiB tmpfs mounted on a fresh folder and filled to the last byte once
// Fill() is called; unmounted when the object goes. path() is empty where no
// file system can be mounted (not root, or no mount rights).
class FullFolder {
  public:
    FullFolder() {
        if (!folder_.path().empty() && mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, "size=64k") == 0)
            path_ = folder_.path();
    }
    ~FullFolder() {
        if (!path_.empty())
            umount2(path_.c_str(), MNT_DETACH);
    }
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    const std::string& path() const { return path_; }

    // Writes a filler file until the file system refuses a byte more.
    void Fill() {
        const int fd = open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        const char block[512] = {};
        while (write(fd, block, sizeof block) > 0) {
        }
        while (write(fd, block, 1) > 0) {
        }
        close(fd);
    }

  private:
    TempFolder folder_;
    std::string path_;
};

} // namespace testsupport
