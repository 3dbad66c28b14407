// The executable's path, the current folder and file attributes with the
// Win32 buffer rules; debugger output; the performance counter.
#include "platform/os/win32.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <unistd.h>

namespace {

// readlink writes no terminating null, so the string is built from the returned count. A failure
// gives an empty path, which the tests assert against first.
std::wstring ExePath() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? os::FromUtf8(std::string(buf, static_cast<size_t>(n))) : std::wstring();
}

TEST(OsFiles, ModuleFileNameIsTheExecutable) {
    const std::wstring exe = ExePath();
    ASSERT_FALSE(exe.empty());
    wchar_t buf[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 4);
    EXPECT_EQ(n, exe.size());
    EXPECT_EQ(std::wstring(buf), exe);
    // The handle that stands for the program itself must give the same path as a null handle. A
    // made-up handle, below, gives 0.
    EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), buf, MAX_PATH * 4), exe.size());
    EXPECT_EQ(GetModuleHandleW(L"other.dll"), nullptr);
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1234), buf, MAX_PATH * 4), 0u);
}

TEST(OsFiles, ModuleFileNameTruncatesLikeWin32) {
    const std::wstring exe = ExePath();
    ASSERT_GT(exe.size(), 4u);
    // The marks show that the call writes the null itself: a buffer of 5 takes four characters and
    // the null, and the result is the buffer size.
    wchar_t buf[5] = {L'#', L'#', L'#', L'#', L'#'};
    EXPECT_EQ(GetModuleFileNameW(nullptr, buf, 5), 5u);
    EXPECT_EQ(std::wstring(buf), exe.substr(0, 4));
    // Exactly the length: still no room for the null.
    std::vector<wchar_t> exact(exe.size());
    // The result equals the path's length, just as for a full copy. A caller recognises the cut by
    // the result being equal to the buffer size, and here the last character gave way to the null.
    EXPECT_EQ(GetModuleFileNameW(nullptr, exact.data(), static_cast<DWORD>(exe.size())), exe.size());
    EXPECT_EQ(exact.back(), L'\0');
    EXPECT_EQ(GetModuleFileNameW(nullptr, buf, 0), 0u);
}

TEST(OsFiles, CurrentDirectoryReportsTheNeededSize) {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::wstring dir = os::FromUtf8(cwd);
    // The needed size counts the null and the length after success does not: for "/tmp" a short
    // buffer gives 5 and a large enough one gives 4.
    EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), dir.size() + 1);
    // One character short: the text would fit, its null would not.
    std::vector<wchar_t> small(dir.size(), L'#');
    EXPECT_EQ(GetCurrentDirectoryW(static_cast<DWORD>(small.size()), small.data()), dir.size() + 1);
    EXPECT_EQ(small[0], L'#') << "nothing written when it does not fit";
    std::vector<wchar_t> fits(dir.size() + 1);
    EXPECT_EQ(GetCurrentDirectoryW(static_cast<DWORD>(fits.size()), fits.data()), dir.size());
    EXPECT_EQ(std::wstring(fits.data()), dir);
}

TEST(OsFiles, FileAttributes) {
    testsupport::TempFolder dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string file = dir.path() + "/f.txt";
    std::ofstream(file) << "x";
    EXPECT_EQ(GetFileAttributesW(os::FromUtf8(dir.path()).c_str()),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(os::FromUtf8(file).c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(os::FromUtf8(dir.path() + "/missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(nullptr), INVALID_FILE_ATTRIBUTES);
}

TEST(OsDebug, OutputIsWrittenUnchangedAsUtf8) {
    // Capture has to start before the first output. The pieces come back joined, with no line
    // break added and nothing written for the null pointer.
    testing::internal::CaptureStderr();
    OutputDebugStringW(L"wide \u00e9");
    OutputDebugStringA(" narrow\n");
    OutputDebugStringW(L"no newline");
    OutputDebugStringW(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "wide \xC3\xA9 narrow\nno newline");
}

TEST(OsDebug, DebugBreakWithoutADebuggerDoesNothing) {
    // Under a debugger the call below would stop the test run.
    if (IsDebuggerPresent())
        GTEST_SKIP() << "running under a debugger";
    DebugBreak(); // would end the process with SIGTRAP
    SUCCEED();
}

TEST(OsTime, PerformanceCounterRunsInNanoseconds) {
    LARGE_INTEGER f{}, a{}, b{};
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    // One tick is one nanosecond, so the 2 ms slept below are at least 2,000,000 ticks. There is
    // no upper bound, since a busy machine may sleep longer.
    EXPECT_EQ(f.QuadPart, 1000000000LL);
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    Sleep(2);
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    EXPECT_GE(b.QuadPart - a.QuadPart, 2000000LL) << "at least the time slept";
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

} // namespace
