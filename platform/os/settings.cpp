// The per-user settings store that stands in for the registry: one small
// text file, $XDG_CONFIG_HOME/bilateral-filter/settings (or
// ~/.config/bilateral-filter/settings).
//
// File format (UTF-8, at most 64 KiB, lines of at most 1024 bytes):
//   # comment lines and empty lines are ignored
//   Software\Microsoft\DirectX 9.0 SDK\Skip Warning On REF=1
// Each value line is "<key>\<name>=<value>" with the value a decimal DWORD.
// Keys and names may hold any printable text except '=' and control
// characters, and the key may not begin with '#' (a comment); such names are
// refused by the read and write functions, the write with a warning line. Keys
// and names match without regard to ASCII case, as in the registry. The whole
// text before the '=' is the lookup string, so key "a\b" with name "c" and key
// "a" with name "b\c" are the same value.
//
// A file that cannot be read or does not follow the format reads as holding
// no values, and one warning line naming the file and the fault goes to the
// debugger output, once per file until a write replaces it. Writes read the
// file, change the one value, write a temporary file in the same folder,
// flush it to disk and rename it over the old one.
#include "platform/os/state.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace os {
namespace {

constexpr size_t kMaxFileBytes = 64 * 1024;
constexpr size_t kMaxLineBytes = 1024;
constexpr size_t kMaxKeyBytes = kMaxLineBytes - 16; // room for "=4294967295"

struct Entry {
    std::string key; // "<key>\<name>"
    DWORD value;
};

struct Contents {
    std::vector<Entry> entries;
    std::string problem; // empty when the file was good (or absent)
};

std::mutex g_settingsMutex;
std::set<std::string> g_warnedFiles;

std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && *home)
        return std::string(home) + "/.config";
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return std::string(pw->pw_dir) + "/.config";
    return "/tmp";
}

std::string SettingsFolder() {
    return ConfigHome() + "/bilateral-filter";
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

bool IsValidUtf8(std::string_view text) {
    return ToUtf8(FromUtf8(text)) == text;
}

bool HasControlCharacters(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F)
            return true;
    }
    return false;
}

// "<key>\<name>" for a valid key and name; nothing when either cannot be
// stored so that it reads back as itself.
std::optional<std::string> LookupString(std::wstring_view key, std::wstring_view name) {
    const std::string text = ToUtf8(key) + "\\" + ToUtf8(name);
    if (key.empty() || text.size() > kMaxKeyBytes)
        return std::nullopt;
    if (text.find('=') != std::string::npos || HasControlCharacters(text))
        return std::nullopt;
    // A line that begins with '#' is a comment.
    if (text.front() == '#')
        return std::nullopt;
    // Text that UTF-8 cannot carry (a lone surrogate) would read back as other text.
    if (FromUtf8(ToUtf8(key)) != key || FromUtf8(ToUtf8(name)) != name)
        return std::nullopt;
    return text;
}

std::optional<DWORD> ParseDword(std::string_view text) {
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<DWORD>(v);
}

// Printable excerpt of a bad value for the warning line.
std::string Excerpt(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, 32))
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    if (text.size() > 32)
        out += "...";
    return out;
}

std::string LineProblem(size_t number, std::string_view line, Entry* entry) {
    const std::string where = "line " + std::to_string(number);
    if (line.size() > kMaxLineBytes)
        return where + " is longer than " + std::to_string(kMaxLineBytes) + " bytes";
    if (HasControlCharacters(line) || !IsValidUtf8(line))
        return where + " holds binary data";
    const size_t eq = line.rfind('=');
    if (eq == std::string_view::npos)
        return where + " has no '='";
    if (eq == 0)
        return where + " has an empty key";
    const std::optional<DWORD> value = ParseDword(line.substr(eq + 1));
    if (!value)
        return where + " has a bad number '" + Excerpt(line.substr(eq + 1)) + "'";
    *entry = {std::string(line.substr(0, eq)), *value};
    return {};
}

Contents ParseContents(std::string_view text) {
    Contents out;
    size_t number = 0;
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        Entry entry;
        out.problem = LineProblem(number, line, &entry);
        if (!out.problem.empty()) {
            out.entries.clear();
            return out;
        }
        out.entries.push_back(std::move(entry));
    }
    return out;
}

std::string ErrnoText(int err) {
    return std::strerror(err);
}

// Reads the whole file (absent = empty); a fault goes into `problem`.
Contents LoadFile(const std::string& path) {
    Contents bad;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            bad.problem = "cannot be read: " + ErrnoText(errno);
        return bad;
    }
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) != 0) {
        bad.problem = "cannot be read: " + ErrnoText(errno);
    } else if (!S_ISREG(st.st_mode)) {
        bad.problem = "is not a regular file";
    } else {
        char buf[8192];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                bad.problem = "cannot be read: " + ErrnoText(errno);
                break;
            }
            if (n == 0)
                break;
            text.append(buf, static_cast<size_t>(n));
            if (text.size() > kMaxFileBytes) {
                bad.problem = "is larger than " + std::to_string(kMaxFileBytes) + " bytes";
                break;
            }
        }
    }
    close(fd);
    if (!bad.problem.empty())
        return bad;
    return ParseContents(text);
}

// Loads the file and warns about a fault once.
Contents LoadAndWarn(const std::string& path) {
    Contents contents = LoadFile(path);
    if (!contents.problem.empty() && g_warnedFiles.insert(path).second) {
        detail::DebugLine("settings file " + path + " ignored: " + contents.problem);
    }
    return contents;
}

bool MakeFolders(const std::string& folder) {
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos != folder.size() && folder[pos] != '/')
            continue;
        const std::string prefix = folder.substr(0, pos);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Serialize(const std::vector<Entry>& entries) {
    std::string text = "# bilateral-filter settings: one key\\name=value line per value, decimal values\n";
    for (const Entry& e : entries)
        text += e.key + "=" + std::to_string(e.value) + "\n";
    return text;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Writes `text` to a temporary file beside `path`, flushes it and renames it
// over `path`. 0 on success, else the errno of the step that failed.
int ReplaceFile(const std::string& folder, const std::string& path, std::string_view text) {
    std::string tmp = folder + "/.settings.XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0)
        return errno;
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    int err = ok ? 0 : (errno ? errno : EIO);
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(tmp.c_str());
        return err;
    }
    // Make the rename itself durable.
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return 0;
}

} // namespace

std::string SettingsFilePath() {
    return SettingsFolder() + "/settings";
}

bool ReadSettingDword(std::wstring_view key, std::wstring_view name, DWORD* value) {
    const std::optional<std::string> lookup = LookupString(key, name);
    if (!lookup || !value)
        return false;
    std::lock_guard lock(g_settingsMutex);
    const Contents contents = LoadAndWarn(SettingsFilePath());
    bool found = false;
    for (const Entry& e : contents.entries) {
        if (SameKey(e.key, *lookup)) {
            *value = e.value; // the last line for a key wins
            found = true;
        }
    }
    return found;
}

bool WriteSettingDword(std::wstring_view key, std::wstring_view name, DWORD value) {
    const std::optional<std::string> lookup = LookupString(key, name);
    if (!lookup) {
        detail::DebugLine(
            "settings: the value \"" + Excerpt(ToUtf8(key) + "\\" + ToUtf8(name)) +
            "\" cannot be stored (empty key, '=', a control character, a leading '#', or too long); "
            "nothing written");
        return false;
    }
    std::lock_guard lock(g_settingsMutex);
    const std::string folder = SettingsFolder();
    const std::string path = folder + "/settings";
    if (!MakeFolders(folder)) {
        detail::DebugLine("settings folder " + folder + " cannot be made: " + ErrnoText(errno));
        return false;
    }
    std::vector<Entry> entries = LoadAndWarn(path).entries;
    // The value keeps its place in the file; later duplicates go.
    auto same = [&](const Entry& e) { return SameKey(e.key, *lookup); };
    auto first = std::find_if(entries.begin(), entries.end(), same);
    if (first == entries.end()) {
        entries.push_back({*lookup, value});
    } else {
        *first = {*lookup, value};
        entries.erase(std::remove_if(first + 1, entries.end(), same), entries.end());
    }
    if (const int err = ReplaceFile(folder, path, Serialize(entries))) {
        detail::DebugLine("settings file " + path + " cannot be written: " + ErrnoText(err));
        return false;
    }
    g_warnedFiles.erase(path);
    return true;
}

} // namespace os
