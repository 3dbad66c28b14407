// The executable's path, the current folder and file attributes, with the
// Win32 rules for buffer sizes (see win32.h).
#include "platform/os/win32.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The one module there is: the executable.
HMODULE const kExecutable = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x400000));

std::string ExecutablePath() {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::string CurrentDirectory() {
    std::vector<char> buf(PATH_MAX);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE)
            return {};
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

} // namespace

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    return moduleName ? nullptr : kExecutable;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    if (module && module != kExecutable)
        return 0;
    if (!fileName || size == 0)
        return 0;
    const std::wstring path = os::FromUtf8(ExecutablePath());
    if (path.empty()) {
        fileName[0] = L'\0';
        return 0;
    }
    if (path.size() < size) {
        std::copy(path.begin(), path.end(), fileName);
        fileName[path.size()] = L'\0';
        return static_cast<DWORD>(path.size());
    }
    std::copy_n(path.begin(), size - 1, fileName);
    fileName[size - 1] = L'\0';
    return size;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    const std::wstring dir = os::FromUtf8(CurrentDirectory());
    if (dir.empty())
        return 0;
    if (!buffer || dir.size() + 1 > size)
        return static_cast<DWORD>(dir.size() + 1);
    std::copy(dir.begin(), dir.end(), buffer);
    buffer[dir.size()] = L'\0';
    return static_cast<DWORD>(dir.size());
}

DWORD GetFileAttributesW(LPCWSTR path) {
    if (!path)
        return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    if (stat(os::ToUtf8(path).c_str(), &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}
