// The settings store: round trips, the file format, atomic writes, and bad
// files that read as empty with exactly one warning line.
#include "platform/os/win32.h"

#include "env_guard.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Drives the settings store through real files in a temporary folder that XDG_CONFIG_HOME points
// to. Tests either let the store create the file or plant one with WriteFile, then compare values,
// warnings on standard error and the bytes left on disk. Two parameterised suites separate faults
// confined to one line, which are skipped and preserved, from files refused as a whole. Since the
// store warns once per fault within a process, the order of reads and writes inside a test
// matters. ReadTwice adds a child process for permission checks that root would otherwise pass.
constexpr wchar_t kKey[] = L"Software\\Microsoft\\DirectX 9.0 SDK";
constexpr wchar_t kName[] = L"Skip Warning On REF";

// A file that cannot be opened yields an empty string, just as an empty file does. Binary mode
// keeps "\r\n" visible to the comparisons.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates missing parent folders and replaces the old contents. No line end is added, so a test
// controls whether the last line is terminated.
void WriteFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Counts line ends, so a warning without its final '\n' would count as 0 and fail the checks for
// exactly one line.
int CountLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Gives a test its own configuration folder, so the store works on path_ and not on the settings
// of whoever runs the tests. The settings file and its folder do not exist until a test or the
// store makes them.
class OsSettings : public testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with an empty
        // folder path.
        ASSERT_FALSE(dir_.path().empty());
        env_.Set("XDG_CONFIG_HOME", dir_.path());
        path_ = dir_.path() + "/bilateral-filter/settings";
    }
    // Reads the test value with standard error captured into `err`.
    bool ReadCaptured(DWORD* value, std::string* err) {
        testing::internal::CaptureStderr();
        // The caller's value is passed straight through, which lets tests preset a number such as
        // 77 and check that a failed read leaves it alone.
        const bool found = os::ReadSettingDword(kKey, kName, value);
        *err = testing::internal::GetCapturedStderr();
        return found;
    }
    testsupport::TempFolder dir_;
    os_test::EnvGuard env_;
    std::string path_;
};

// The variables change between calls within one process, so a path cached at the first call would
// fail here. Without XDG_CONFIG_HOME the path falls back to .config under HOME.
TEST_F(OsSettings, PathFollowsXdgConfigHomeAtEachCall) {
    EXPECT_EQ(os::SettingsFilePath(), path_);
    env_.Set("XDG_CONFIG_HOME", "/somewhere/else");
    EXPECT_EQ(os::SettingsFilePath(), "/somewhere/else/bilateral-filter/settings");
    env_.Unset("XDG_CONFIG_HOME");
    env_.Set("HOME", "/home/tester");
    EXPECT_EQ(os::SettingsFilePath(), "/home/tester/.config/bilateral-filter/settings");
}

TEST_F(OsSettings, MissingFileHoldsNoValueAndStaysQuiet) {
    DWORD value = 77;
    std::string err;
    EXPECT_FALSE(ReadCaptured(&value, &err));
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(err, "");
}

TEST_F(OsSettings, ValuesRoundTripAndKeepTheirPlace) {
    ASSERT_TRUE(os::WriteSettingDword(kKey, kName, 1));
    ASSERT_TRUE(os::WriteSettingDword(L"Other\\Key", L"Count", 4294967295u));
    // Writing the same name again must replace its line in place: the text below still has this
    // value ahead of Other\Key, with 0 where 1 stood. 4294967295 is the largest DWORD, so the full
    // range has to survive.
    ASSERT_TRUE(os::WriteSettingDword(kKey, kName, 0));
    DWORD value = 99;
    ASSERT_TRUE(os::ReadSettingDword(kKey, kName, &value));
    EXPECT_EQ(value, 0u);
    ASSERT_TRUE(os::ReadSettingDword(L"other\\KEY", L"count", &value)) << "case does not matter";
    EXPECT_EQ(value, 4294967295u);
    EXPECT_FALSE(os::ReadSettingDword(kKey, L"Missing", &value));
    const std::string text = ReadFile(path_);
    EXPECT_NE(
        text.find(
            "\nSoftware\\Microsoft\\DirectX 9.0 SDK\\Skip Warning On REF=0\nOther\\Key\\Count=4294967295\n"),
        std::string::npos)
        << text;
}

TEST_F(OsSettings, HandWrittenFileWithCommentsAndBlankLinesReads) {
    // The line ends in "\r\n", so the carriage return must not be taken as part of the number 7.
    WriteFile(path_, "# my settings\n\nSoftware\\Microsoft\\DirectX 9.0 SDK\\Skip Warning On REF=7\r\n");
    DWORD value = 0;
    std::string err;
    ASSERT_TRUE(ReadCaptured(&value, &err));
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(err, "");
}

TEST_F(OsSettings, FoldersAndFileArePrivate) {
    ASSERT_TRUE(os::WriteSettingDword(kKey, kName, 1));
    struct stat st {};
    ASSERT_EQ(stat((dir_.path() + "/bilateral-filter").c_str(), &st), 0);
    // The mask drops the file type bits that stat reports along with the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(OsSettings, MissingParentFoldersAreMade) {
    env_.Set("XDG_CONFIG_HOME", dir_.path() + "/a/b");
    ASSERT_TRUE(os::WriteSettingDword(kKey, kName, 5));
    EXPECT_TRUE(fs::exists(dir_.path() + "/a/b/bilateral-filter/settings"));
}

TEST_F(OsSettings, WritesLeaveNoTemporaryFiles) {
    for (DWORD i = 0; i < 5; ++i)
        ASSERT_TRUE(os::WriteSettingDword(kKey, kName, i));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path() + "/bilateral-filter")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"settings"});
}

// Whatever could not be read back as written is refused, with one warning
// line, and nothing is written.
TEST_F(OsSettings, NamesThatCannotBeStoredAreRefused) {
    // An '=' or a line break inside a name would change how the stored line splits when read. The
    // 2000-character key would exceed the 1024-byte line limit.
    const std::pair<std::wstring, std::wstring> refused[] = {
        {kKey, L"a=b"},
        {kKey, L"line\nbreak"},
        {L"", kName},
        {std::wstring(2000, L'k'), kName},
        {L"#Software", kName},                            // would read back as a comment
        {kKey, std::wstring(L"lone ") + wchar_t(0xD800)}, // no UTF-8 form
    };
    for (const auto& [key, name] : refused) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(os::WriteSettingDword(key, name, 1)) << os::ToUtf8(key) << " / " << os::ToUtf8(name);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(CountLines(err), 1) << err;
        EXPECT_NE(err.find("cannot be stored"), std::string::npos) << err;
        DWORD value = 0;
        EXPECT_FALSE(os::ReadSettingDword(key, name, &value));
    }
    // Every write so far in this test was refused, so an existing file would mean that one of them
    // touched the disk before its names were checked.
    EXPECT_FALSE(fs::exists(path_)) << "nothing was written";
    // A '#' further in is ordinary text.
    ASSERT_TRUE(os::WriteSettingDword(L"Software\\#1", kName, 7));
    DWORD value = 0;
    ASSERT_TRUE(os::ReadSettingDword(L"Software\\#1", kName, &value));
    EXPECT_EQ(value, 7u);
}

// A line the store cannot parse: not read, but kept by writes.
struct BadLine {
    const char* what;
    std::string line;  // without its '\n'
    bool first;        // before the good line, else after it
    const char* fault; // part of the warning line
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of BadLine.
// Without it, a failure would print the parameter as raw bytes.
void PrintTo(const BadLine& bad, std::ostream* out) {
    *out << bad.what;
}

// The line number in a fault follows from the position: 1 when the bad line comes first, otherwise
// 2, as kGoodLine is a single line. The literal is split after \x7f because the E of ELF would be
// read as another hex digit. In the UTF-8 case C3 needs a continuation byte from 80 to BF and gets
// 28. 4294967296 is one more than a DWORD holds.
std::vector<BadLine> BadLines() {
    return {
        {"control bytes",
         std::string("\x7f"
                     "ELF\x02\x01\x01garbage"),
         false, "line 2 holds binary data"},
        {"invalid UTF-8", "Key\\N\xC3\x28=1", false, "line 2 holds binary data"},
        {"line without '='", "just some words", false, "line 2 has no '='"},
        {"empty key", "=5", true, "line 1 has an empty key"},
        {"letters for a number", "A\\B=12x", false, "line 2 has a bad number '12x'"},
        {"negative number", "A\\B=-1", true, "line 1 has a bad number '-1'"},
        {"number too large", "A\\B=4294967296", false, "line 2 has a bad number '4294967296'"},
        {"empty number", "A\\B=", false, "line 2 has a bad number ''"},
        {"over-long line", "A\\" + std::string(2000, 'x') + "=1", false, "line 2 is longer than 1024 bytes"},
    };
}

// gtest accepts only letters, digits and underscores in these names, and they must be unique
// within a suite. "line without '='" becomes "line_without____", so two descriptions that differ
// only in punctuation would collide. The cast matters because isalnum is undefined for negative
// char values.
std::string TestName(const char* what) {
    std::string name;
    for (char c : std::string(what))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Matches what the store writes for kKey and kName with value 1, line end included, so tests can
// find it in a file and swap it for the expected new line.
const std::string kGoodLine = "Software\\Microsoft\\DirectX 9.0 SDK\\Skip Warning On REF=1\n";

// WithParamInterface adds the parameter to the existing fixture, so a fresh folder is set up for
// each table entry.
class OsSettingsBadLine : public OsSettings, public testing::WithParamInterface<BadLine> {};

TEST_P(OsSettingsBadLine, IsSkippedWithOneWarningAndKeptByAWrite) {
    const BadLine& bad = GetParam();
    // Both orders are built because a bad line ahead of the good one must not stop the search, and
    // one behind it must still be reported.
    const std::string before = bad.first ? bad.line + "\n" + kGoodLine : kGoodLine + bad.line + "\n";
    WriteFile(path_, before);
    DWORD value = 42;
    std::string err;
    ASSERT_TRUE(ReadCaptured(&value, &err)) << "the good line is read";
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(CountLines(err), 1) << err;
    EXPECT_NE(err.find(path_), std::string::npos) << err;
    EXPECT_NE(err.find(bad.fault), std::string::npos) << err;
    EXPECT_NE(err.find("keep it as it is"), std::string::npos) << err;

    // Same file, same process: the value is found again, but the fault is already known and must
    // not be repeated.
    EXPECT_TRUE(ReadCaptured(&value, &err));
    EXPECT_EQ(err, "") << "one warning per fault";

    testing::internal::CaptureStderr();
    ASSERT_TRUE(os::WriteSettingDword(kKey, kName, 3));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the fault was told already";
    ASSERT_TRUE(ReadCaptured(&value, &err));
    EXPECT_EQ(value, 3u);
    std::string after = before;
    // The expected text is the original with only the good line exchanged, so the unparsable line
    // has to survive byte for byte and in its place.
    after.replace(after.find(kGoodLine), kGoodLine.size(),
                  "Software\\Microsoft\\DirectX 9.0 SDK\\Skip Warning On REF=3\n");
    EXPECT_EQ(ReadFile(path_), after) << "only the written value changes";
}

INSTANTIATE_TEST_SUITE_P(Table, OsSettingsBadLine, testing::ValuesIn(BadLines()),
                         [](const testing::TestParamInfo<BadLine>& param) {
                             return TestName(param.param.what);
                         });

// A file that cannot be read as text: no values, never written over.
struct BadFile {
    const char* what;
    std::string bytes;
    const char* fault; // part of the warning line
};

void PrintTo(const BadFile& bad, std::ostream* out) {
    *out << bad.what;
}

// The huge file grows in whole lines of 57 bytes: 1149 copies make 65493, still within 65536, so
// one more brings it to 65550. All its lines are valid, which leaves size as the only fault. The
// binary case passes the length 17 because its NUL bytes would otherwise end the string after 7
// bytes; the same bytes without NULs are just a bad line in BadLines.
std::vector<BadFile> BadFiles() {
    std::string huge;
    while (huge.size() <= 64 * 1024)
        huge += kGoodLine;
    return {
        {"binary file",
         kGoodLine + std::string("\x7f"
                                 "ELF\x02\x01\x01\0\0\0garbage",
                                 17),
         "is not a text file"},
        {"huge file", huge, "is larger than 65536 bytes"},
    };
}

class OsSettingsBadFile : public OsSettings, public testing::WithParamInterface<BadFile> {};

TEST_P(OsSettingsBadFile, ReadsAsEmptyWarnsOnceAndIsNeverWrittenOver) {
    const BadFile& bad = GetParam();
    WriteFile(path_, bad.bytes);
    DWORD value = 42;
    std::string err;
    // Both files begin with a valid kGoodLine, so finding the value would mean that part of a
    // refused file was used.
    EXPECT_FALSE(ReadCaptured(&value, &err)) << "nothing half-read";
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(CountLines(err), 1) << err;
    EXPECT_NE(err.find(path_), std::string::npos) << err;
    EXPECT_NE(err.find(bad.fault), std::string::npos) << err;
    EXPECT_NE(err.find("left as it is"), std::string::npos) << err;

    EXPECT_FALSE(ReadCaptured(&value, &err));
    EXPECT_EQ(err, "") << "one warning per file";

    // Unlike the read warning, the refusal to write is reported even though the fault was already
    // told, because a value is being lost.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(os::WriteSettingDword(kKey, kName, 3));
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(CountLines(err), 1) << err;
    EXPECT_NE(err.find("settings file " + path_ + " cannot be written"), std::string::npos) << err;
    EXPECT_NE(err.find("left as it is"), std::string::npos) << err;
    EXPECT_NE(err.find("is not saved"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(path_), bad.bytes) << "the file is untouched";
}

INSTANTIATE_TEST_SUITE_P(Table, OsSettingsBadFile, testing::ValuesIn(BadFiles()),
                         [](const testing::TestParamInfo<BadFile>& param) {
                             return TestName(param.param.what);
                         });

TEST_F(OsSettings, AWriteKeepsCommentsOrderLineEndsAndTheFileMode) {
    // The file mixes a "\r\n" line, a commented-out copy of the setting, the setting in lower
    // case, a line of blanks and a last line without a line end. The write must skip the comment,
    // replace the lower-case line using the caller's spelling, and end "# end" with '\n' before
    // appending the new name.
    const std::string before = "# my settings\n\nOther\\Key\\Count=5\r\n#Software\\Microsoft\\DirectX 9.0 "
                               "SDK\\Skip Warning On REF=9\nsoftware\\microsoft\\directx 9.0 sdk\\skip "
                               "warning on ref=7\n   \n# end";
    WriteFile(path_, before);
    // 0640 differs from the 0600 a new file gets, so the final check shows that the mode was
    // carried over and not set afresh.
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    ASSERT_TRUE(os::WriteSettingDword(kKey, kName, 1));
    ASSERT_TRUE(os::WriteSettingDword(L"New", L"Value", 2));
    EXPECT_EQ(ReadFile(path_), "# my settings\n\nOther\\Key\\Count=5\r\n#Software\\Microsoft\\DirectX 9.0 "
                               "SDK\\Skip Warning On REF=9\nSoftware\\Microsoft\\DirectX 9.0 SDK\\Skip "
                               "Warning On REF=1\n   \n# end\nNew\\Value=2\n");
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    DWORD value = 0;
    ASSERT_TRUE(os::ReadSettingDword(L"Other\\Key", L"Count", &value));
    EXPECT_EQ(value, 5u);
}

TEST_F(OsSettings, LaterLinesOfTheWrittenValueGoSoThatItReadsBack) {
    WriteFile(path_, "A\\B=1\n# between\na\\b=2\nC\\D=3\nA\\b=4\n");
    ASSERT_TRUE(os::WriteSettingDword(L"A", L"B", 9));
    EXPECT_EQ(ReadFile(path_), "A\\B=9\n# between\nC\\D=3\n");
    DWORD value = 0;
    ASSERT_TRUE(os::ReadSettingDword(L"A", L"B", &value));
    EXPECT_EQ(value, 9u);
}

// A link (relative or absolute, in a chain, or to a file still to come) stays
// a link; its target takes the value.
TEST_F(OsSettings, ASymbolicLinkIsFollowedAndKept) {
    const std::string folder = dir_.path() + "/bilateral-filter";
    fs::create_directories(folder);
    fs::create_directories(dir_.path() + "/dotfiles");
    const std::string target = dir_.path() + "/dotfiles/bf-settings";
    WriteFile(target, "# mine\nA\\B=1\n");
    // A relative target is resolved from the folder that holds the link, not from the working
    // directory. The chain runs from path_ through the absolute link to middle, then through this
    // relative one to the file in dotfiles.
    fs::create_symlink("../dotfiles/bf-settings", folder + "/middle");
    fs::create_symlink(folder + "/middle", path_);
    ASSERT_TRUE(os::WriteSettingDword(L"A", L"B", 2));
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_TRUE(fs::is_symlink(folder + "/middle"));
    EXPECT_EQ(ReadFile(target), "# mine\nA\\B=2\n");
    std::vector<std::string> names;
    // The folder of the target is listed, not that of the link, to catch a temporary file left
    // beside the file that was really written.
    for (const auto& entry : fs::directory_iterator(dir_.path() + "/dotfiles"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"bf-settings"}) << "no temporary file left";

    fs::remove(target);
    ASSERT_TRUE(os::WriteSettingDword(L"A", L"B", 3)) << "a link to a file still to come";
    EXPECT_TRUE(fs::is_symlink(path_));
    // The file is created anew here, so the check searches for the value and does not fix the rest
    // of the contents.
    EXPECT_NE(ReadFile(target).find("A\\B=3\n"), std::string::npos);

    fs::remove(path_);
    // The target is the link's own name in its own folder, so following it has no end. The write
    // must give up with a warning and leave the link in place.
    fs::create_symlink("settings", path_); // a loop
    testing::internal::CaptureStderr();
    EXPECT_FALSE(os::WriteSettingDword(L"A", L"B", 4));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot be written"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_symlink(path_));
}

// Two reads of the test value, each with standard error captured.
struct TwoReads {
    // Both start as true, so when the pipe or the child fails, the callers' EXPECT_FALSE checks
    // fail too and a broken setup cannot pass as a refused read.
    bool first = true, second = true;
    std::string err1, err2;
};

// As root every file is readable, so root runs the reads in a child that has
// given up its rights (user and group "nobody").
TwoReads ReadTwice(const std::function<bool(DWORD*, std::string*)>& readValue) {
    TwoReads r;
    DWORD value = 0;
    // An ordinary user is already subject to the file's permissions, so both calls can run in this
    // process.
    if (geteuid() != 0) {
        r.first = readValue(&value, &r.err1);
        r.second = readValue(&value, &r.err2);
        return r;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        r.err1 = "pipe failed";
        return r;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The group goes first, because after setuid the process no longer has the right to change
        // it. _exit is used throughout the child so that it skips exit handlers and does not flush
        // output buffers inherited from the parent.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        // Both calls run in the same child, so whatever the store remembers about warnings after
        // the first is still there for the second.
        TwoReads c;
        c.first = readValue(&value, &c.err1);
        c.second = readValue(&value, &c.err2);
        // The reply is two flag digits, the length of the first text, a line end, then both texts
        // back to back. Two failures with a first text of 120 bytes start with "00120\n". The
        // length is needed because the texts contain line ends themselves.
        const std::string out = std::string(c.first ? "1" : "0") + (c.second ? "1" : "0") +
                                std::to_string(c.err1.size()) + "\n" + c.err1 + c.err2;
        const bool written = write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
        _exit(written ? 0 : 3);
    }
    // The parent must drop its copy of the write end, or read would not report the end of the data
    // once the child exits.
    close(fds[1]);
    std::string in;
    char buf[512];
    // The pipe is drained before waitpid: a child blocked on a full pipe could not exit, and both
    // sides would wait for each other.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        in.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const size_t newline = in.find('\n');
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || in.size() < 3 || newline == std::string::npos) {
        r.err1 = "the unprivileged child failed (status " + std::to_string(status) + ")";
        return r;
    }
    r.first = in[0] == '1';
    r.second = in[1] == '1';
    // For "00120\n" the line end is at index 5, so three digits are taken from index 2, the first
    // text starts at 6 and the second at 126.
    const size_t len1 = std::stoul(in.substr(2, newline - 2));
    r.err1 = in.substr(newline + 1, len1);
    r.err2 = in.substr(newline + 1 + len1);
    return r;
}

TEST_F(OsSettings, UnreadableFileWarnsOnce) {
    WriteFile(path_, "A\\B=1\n");
    // Mode 0 comes after the write, since the file must first be filled through the same path.
    ASSERT_EQ(chmod(path_.c_str(), 0), 0);
    // The unprivileged child must be able to reach the file to be refused by it.
    for (fs::path p = fs::path(path_).parent_path(); p.string().size() >= dir_.path().size();
         p = p.parent_path())
        ASSERT_EQ(chmod(p.c_str(), 0755), 0) << p;
    const TwoReads r = ReadTwice([this](DWORD* v, std::string* err) { return ReadCaptured(v, err); });
    EXPECT_FALSE(r.first);
    EXPECT_EQ(CountLines(r.err1), 1) << r.err1;
    EXPECT_NE(r.err1.find("Permission denied"), std::string::npos) << r.err1;
    EXPECT_NE(r.err1.find(path_), std::string::npos) << r.err1;
    EXPECT_FALSE(r.second);
    EXPECT_EQ(r.err2, "") << "warned twice";
}

// The folder is open to all, so that only the store itself can keep the
// file from being replaced.
TEST_F(OsSettings, AnUnreadableFileIsNeverWrittenOver) {
    WriteFile(path_, "A\\B=1\n");
    ASSERT_EQ(chmod(path_.c_str(), 0), 0);
    ASSERT_EQ(chmod(fs::path(path_).parent_path().c_str(), 0777), 0);
    for (fs::path p = fs::path(path_).parent_path().parent_path(); p.string().size() >= dir_.path().size();
         p = p.parent_path())
        ASSERT_EQ(chmod(p.c_str(), 0755), 0) << p;
    // Here the flags carry the result of a write, not a read, so first and second are false when
    // the store refused to save.
    const TwoReads r = ReadTwice([](DWORD*, std::string* err) {
        testing::internal::CaptureStderr();
        const bool written = os::WriteSettingDword(L"A", L"C", 2);
        *err = testing::internal::GetCapturedStderr();
        return written;
    });
    EXPECT_FALSE(r.first);
    EXPECT_NE(
        r.err1.find("settings file " + path_ + " cannot be written: it cannot be read: Permission denied"),
        std::string::npos)
        << r.err1;
    EXPECT_NE(r.err1.find("left as it is"), std::string::npos) << r.err1;
    EXPECT_FALSE(r.second);
    EXPECT_NE(r.err2.find("is not saved"), std::string::npos) << "every refused write says so: " << r.err2;
    // Mode 0 would also keep ReadFile out when the tests run as an ordinary user, and its empty
    // result would look like a lost file.
    ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(path_), "A\\B=1\n") << "the file is untouched";
}

TEST_F(OsSettings, AFolderInPlaceOfTheFileIsReported) {
    // Creates a folder under the very name of the settings file, so the path exists but holds no
    // text to parse.
    fs::create_directories(path_);
    DWORD value = 0;
    std::string err;
    EXPECT_FALSE(ReadCaptured(&value, &err));
    EXPECT_EQ(CountLines(err), 1) << err;
    EXPECT_NE(err.find("is not a regular file"), std::string::npos) << err;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(os::WriteSettingDword(kKey, kName, 1));
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot be written"), std::string::npos) << err;
}

} // namespace
