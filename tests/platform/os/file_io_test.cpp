// Reading the files a user names (only regular files, never blocking, with
// the reason in words), writing them through a temporary file (the old file
// stays whole when the write fails, a full disk included), and escaping
// outside bytes in messages.
#include "platform/os/files.h"

#include "support/odd_files.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

// Reads back through the standard library, not through os::ReadRegularFile, so the write tests do
// not lean on the reader tested above. Binary mode keeps each byte as it is; a file that cannot be
// opened gives an empty string.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every case ends at once with its reason; the FIFO does not wait for a
// writer (the test's timeout would end a read that blocks).
TEST(OsReadRegularFile, RefusesAllButRegularFilesWithTheirReason) {
    testsupport::TempFolder dir;
    ASSERT_FALSE(dir.path().empty());
    for (const testsupport::OddFile& c : testsupport::MakeOddFiles(dir.path(), ".bin")) {
        // The buffer starts with three bytes, so the emptiness check below shows that a refused
        // read clears old contents. An empty start would pass either way.
        std::vector<std::uint8_t> bytes = {1, 2, 3};
        os::FileError error;
        {
            // Root can read a file whatever its mode bits say, so the unreadable case needs this
            // helper around the read. The inner block ends it before the checks and before the
            // next file.
            std::optional<testsupport::Unprivileged> as;
            if (c.unreadable)
                as.emplace();
            error = os::ReadRegularFile(c.path, 1024, &bytes);
        }
        EXPECT_EQ(os::FileErrorText(error), c.reason) << c.name;
        EXPECT_TRUE(bytes.empty()) << c.name;
    }
}

// The cap is inclusive: seven bytes are read with a cap of 7 and refused with a cap of 6.
TEST(OsReadRegularFile, ReadsAFileWholeAndRefusesOneOverTheCap) {
    testsupport::TempFolder dir;
    const std::string path = dir.path() + "/file";
    // The explicit length keeps the null and what follows; without it the string would end at
    // "abc". The unnamed stream closes at the semicolon, so the bytes are written before the read.
    std::ofstream(path, std::ios::binary) << std::string("abc\0def", 7);
    std::string text;
    EXPECT_FALSE(os::ReadRegularFile(path, 7, &text));
    EXPECT_EQ(text, std::string("abc\0def", 7));
    const std::string link = dir.path() + "/link";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(os::ReadRegularFile(link, 7, &bytes)) << "a link to a regular file is read";
    EXPECT_EQ(bytes.size(), 7u);
    // The buffer still holds the seven bytes of the first read, so the last check shows that this
    // refusal empties it too.
    const os::FileError tooLarge = os::ReadRegularFile(path, 6, &text);
    EXPECT_EQ(tooLarge.kind, os::FileError::Kind::TooLarge);
    EXPECT_EQ(os::FileErrorText(tooLarge), "the file is too large");
    EXPECT_TRUE(text.empty());
}

TEST(OsReadRegularFile, OtherSystemErrorsSayErrnosMeaning) {
    testsupport::TempFolder dir;
    const std::string file = dir.path() + "/file";
    std::ofstream(file) << "x";
    std::string text;
    // The path uses a regular file as if it were a folder, which the system answers with ENOTDIR.
    EXPECT_EQ(os::FileErrorText(os::ReadRegularFile(file + "/inside", 10, &text)), "not a directory");
    EXPECT_EQ(os::FileErrorText({os::FileError::Kind::System, EIO}), "input/output error");
}

TEST(OsWriteFileAtomically, ReplacesTheFileAndKeepsASymbolicLink) {
    testsupport::TempFolder dir;
    const std::string path = dir.path() + "/out.json";
    EXPECT_EQ(os::WriteFileAtomically(path, std::string_view("first")), 0);
    EXPECT_EQ(Contents(path), "first");
    EXPECT_EQ(os::WriteFileAtomically(path, std::string_view("second, longer")), 0);
    EXPECT_EQ(Contents(path), "second, longer");
    const std::string link = dir.path() + "/link.json";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    EXPECT_EQ(os::WriteFileAtomically(link, std::string_view("through the link")), 0);
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    struct stat info {};
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(Contents(path), "through the link");
    // The two entries are out.json and link.json; a third would be a leftover.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 2u) << "a temporary file was left behind";
}

TEST(OsWriteFileAtomically, AFailedWriteLeavesTheOldFileWhole) {
    EXPECT_EQ(os::WriteFileAtomically("/nonexistent/dir/out", std::string_view("x")), ENOENT);
    testsupport::FullFolder full;
    if (full.path().empty())
        GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    const std::string path = full.path() + "/report.json";
    // The old report is written while there is room, and then the folder is filled, so the
    // 20000-byte write is the one that runs out.
    const std::string old(3000, 'o');
    ASSERT_EQ(os::WriteFileAtomically(path, old), 0);
    full.Fill();
    EXPECT_EQ(os::WriteFileAtomically(path, std::string(20000, 'n')), ENOSPC);
    EXPECT_EQ(Contents(path), old);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(full.path()))
        ++files;
    EXPECT_EQ(files, 2u) << "the report and the filler, no temporary file";
}

TEST(OsEscapeControls, ControlBytesAreWrittenAsHex) {
    // The fields are std::string because the null case needs its length of 4. C2 9B is valid UTF-8
    // but means the control U+009B, so both bytes are escaped; E2 82 lacks its third byte.
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain text, caf\xC3\xA9 \xE2\x82\xAC", "plain text, caf\xC3\xA9 \xE2\x82\xAC"},
        {"\x1B[2J", "\\x1B[2J"},
        {"tab\tnew\nline\r\x7F", "tab\\x09new\\x0Aline\\x0D\\x7F"},
        {"C1 \xC2\x9B as UTF-8, \x9B alone", "C1 \\xC2\\x9B as UTF-8, \\x9B alone"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},
        {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
        {std::string("nul\0", 4), "nul\\x00"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::EscapeControls(c.in), c.out) << c.out;
        // A second pass changes nothing because a backslash is left alone: "\x1B" in the output is
        // already plain text.
        EXPECT_EQ(os::EscapeControls(os::EscapeControls(c.in)), c.out) << "escaping twice changes " << c.out;
    }
}

} // namespace
