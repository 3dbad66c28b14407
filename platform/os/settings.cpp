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
// Nothing the store cannot parse is lost. A line that does not follow the
// format is not read, and a write keeps it byte for byte, as it keeps
// comments, empty lines and the order of the lines. A file that cannot be
// read as text at all (unreadable, larger than 64 KiB, a NUL byte in it, not
// a regular file) reads as holding no values and is never written over. Each
// fault gets one warning line naming the file (and the line) and what the
// store does about it, once per fault and file.
//
// A write reads the file, changes the one value (its first line; later lines
// for the same value go, so that the value reads back as written), writes a
// temporary file in the same folder, flushes it to disk and renames it over
// the old one. A symbolic link is followed: its target is what is replaced,
// and the link stays.
#include "platform/os/files.h"
#include "platform/os/state.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace os {
namespace {

constexpr size_t kMaxFileBytes = 64 * 1024;
constexpr size_t kMaxLineBytes = 1024;
constexpr size_t kMaxKeyBytes = kMaxLineBytes - 16; // room for "=4294967295"

// One line of the file as it was read, without its '\n'.
struct Line {
    std::string text;
    bool isValue = false; // a good "<key>\<name>=<value>" line
    std::string key;      // "<key>\<name>" of a value line
    DWORD value = 0;
};

struct Contents {
    bool exists = false;
    std::vector<Line> lines;
    // Why the file could not be read at all; empty when it could (or is absent).
    std::string unreadable;
    // The first line that is not read, and how many such lines there are.
    std::string badLine;
    int badLines = 0;
    mode_t mode = 0600;
};

std::mutex g_settingsMutex;
// The last fault each file was warned about, so that each is told once.
std::map<std::string, std::string> g_warned;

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

// Fills in a value line; else says what is wrong with the line.
std::string LineProblem(std::string_view line, Line* out) {
    if (line.size() > kMaxLineBytes)
        return "is longer than " + std::to_string(kMaxLineBytes) + " bytes";
    if (HasControlCharacters(line) || !IsValidUtf8(line))
        return "holds binary data";
    const size_t eq = line.rfind('=');
    if (eq == std::string_view::npos)
        return "has no '='";
    if (eq == 0)
        return "has an empty key";
    const std::optional<DWORD> value = ParseDword(line.substr(eq + 1));
    if (!value)
        return "has a bad number '" + Excerpt(line.substr(eq + 1)) + "'";
    out->isValue = true;
    out->key = std::string(line.substr(0, eq));
    out->value = *value;
    return {};
}

void ParseLines(std::string_view text, Contents* out) {
    size_t number = 0;
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        Line line;
        line.text = std::string(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        std::string_view body = line.text;
        if (!body.empty() && body.back() == '\r')
            body.remove_suffix(1);
        if (!body.empty() && body.front() != '#') {
            const std::string problem = LineProblem(body, &line);
            if (!problem.empty() && out->badLines++ == 0)
                out->badLine = "line " + std::to_string(number) + " " + problem;
        }
        out->lines.push_back(std::move(line));
    }
}

std::string ErrnoText(int err) {
    return std::strerror(err);
}

// Reads the whole file (absent = no lines). Never blocks: a FIFO or device
// in its place is refused before anything is read from it.
Contents LoadFile(const std::string& path) {
    Contents out;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) {
            out.exists = true;
            out.unreadable = "cannot be read: " + ErrnoText(errno);
        }
        return out;
    }
    out.exists = true;
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) != 0) {
        out.unreadable = "cannot be read: " + ErrnoText(errno);
    } else if (!S_ISREG(st.st_mode)) {
        out.unreadable = "is not a regular file";
    } else {
        out.mode = st.st_mode & 07777;
        char buf[8192];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                out.unreadable = "cannot be read: " + ErrnoText(errno);
                break;
            }
            if (n == 0)
                break;
            text.append(buf, static_cast<size_t>(n));
            if (text.size() > kMaxFileBytes) {
                out.unreadable = "is larger than " + std::to_string(kMaxFileBytes) + " bytes";
                break;
            }
        }
    }
    close(fd);
    if (out.unreadable.empty() && text.find('\0') != std::string::npos)
        out.unreadable = "is not a text file (it holds a NUL byte)";
    if (out.unreadable.empty())
        ParseLines(text, &out);
    return out;
}

// The warning for what the file holds, empty when it is good.
std::string FaultOf(const std::string& path, const Contents& contents) {
    if (!contents.unreadable.empty()) {
        return "settings file " + path + " " + contents.unreadable +
               "; its values are not read and it is left as it is, never written over";
    }
    if (contents.badLines == 0)
        return {};
    std::string text = "settings file " + path + ": " + contents.badLine;
    if (contents.badLines > 1)
        text += " (and " + std::to_string(contents.badLines - 1) + " more lines cannot be read)";
    return text + (contents.badLines > 1 ? "; these lines are not read, and writes keep them as they are"
                                         : "; the line is not read, and writes keep it as it is");
}

// Loads the file and warns about each new fault once.
Contents LoadAndWarn(const std::string& path) {
    Contents contents = LoadFile(path);
    const std::string fault = FaultOf(path, contents);
    if (fault.empty()) {
        g_warned.erase(path);
    } else if (std::string& last = g_warned[path]; last != fault) {
        last = fault;
        detail::DebugLine(fault);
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

// The file's lines with the one value set: its first line takes the new
// value, later lines of the same value go; every other line stays as it was.
std::string WithValue(const Contents& contents, const std::string& lookup, DWORD value) {
    std::string text;
    if (contents.lines.empty())
        text = "# bilateral-filter settings: one key\\name=value line per value, decimal values\n";
    bool written = false;
    for (const Line& line : contents.lines) {
        if (line.isValue && SameKey(line.key, lookup)) {
            if (!written)
                text += lookup + "=" + std::to_string(value) + "\n";
            written = true;
            continue;
        }
        text += line.text + "\n";
    }
    if (!written)
        text += lookup + "=" + std::to_string(value) + "\n";
    return text;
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
    for (const Line& line : contents.lines) {
        if (line.isValue && SameKey(line.key, *lookup)) {
            *value = line.value; // the last line for a key wins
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
    const std::string what = "\"" + *lookup + "\" = " + std::to_string(value);
    if (!MakeFolders(folder)) {
        detail::DebugLine("settings folder " + folder + " cannot be made: " + ErrnoText(errno) + "; " + what +
                          " is not saved");
        return false;
    }
    std::string target;
    if (const int err = os::FollowLinks(path, &target)) {
        detail::DebugLine("settings file " + path + " cannot be written: " + ErrnoText(err) + "; " + what +
                          " is not saved");
        return false;
    }
    const Contents contents = LoadAndWarn(path);
    if (!contents.unreadable.empty()) {
        detail::DebugLine("settings file " + path + " cannot be written: it " + contents.unreadable +
                          ", so it is left as it is; " + what + " is not saved");
        return false;
    }
    if (const int err = os::WriteFileAtomically(target, WithValue(contents, *lookup, value), contents.mode)) {
        detail::DebugLine("settings file " + target + " cannot be written: " + ErrnoText(err) + "; " + what +
                          " is not saved");
        return false;
    }
    return true;
}

} // namespace os
