// The executable's path, the current folder and file attributes, with the
// Win32 rules for buffer sizes (see win32.h); reading and writing the files a
// user names, and escaping their bytes in messages (see files.h).
#include "platform/os/files.h"
#include "platform/os/win32.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The one module there is: the executable.
HMODULE const kExecutable = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x400000));

// readlink neither terminates its result nor reports that it was cut short. A result that fills
// the buffer may therefore be incomplete, so only a strictly shorter one is accepted. Otherwise
// the buffer doubles and the link is read again. An empty string means the link could not be read.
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

// getcwd terminates the string itself, so the return can build from the pointer. ERANGE is the one
// failure a larger buffer cures; any other, such as a removed folder, ends in an empty string.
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

// The return value tells a fit from a truncation. A 10-character path with size 11 is copied whole
// and returns 10. With size 10, 9 characters and the terminator are written and 10, the size
// itself, comes back.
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
    // Too small a buffer yields the size needed, terminator included, while success yields the
    // length without it. For "/home", size 5 returns 6 and writes nothing; size 6 copies the text
    // and returns 5.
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
    // stat follows symbolic links, so a link to a folder reports the folder attribute and a
    // dangling link reports invalid attributes.
    if (stat(os::ToUtf8(path).c_str(), &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

namespace os {
namespace {

// Closes the descriptor when it goes out of scope.
class Descriptor {
  public:
    // Takes ownership of fd. A negative value from a failed open is accepted and never closed, so
    // callers can test get() after construction. Copying is deleted because two owners would close
    // the same number twice.
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// Must be called before anything else can change errno. A zero becomes EIO, so a System error
// never carries the code for success.
FileError SystemError(int err) {
    return {FileError::Kind::System, err ? err : EIO};
}

// Reads up to out->size() bytes; the vector or string ends where the file did.
template <typename Buffer> FileError ReadAll(int fd, Buffer* out) {
    std::size_t done = 0;
    while (done < out->size()) {
        const ssize_t n = read(fd, out->data() + done, out->size() - done);
        // A signal interrupted the call before any data arrived; nothing was consumed, so the same
        // range is asked for again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SystemError(errno);
        // End of file before the buffer is full: the file shrank after its size was taken. The
        // resize below drops the unread tail.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    out->resize(done);
    return {};
}

// The checks run on the open descriptor, not on the path, so the file examined is the file read
// even if the path is replaced meanwhile. The size test comes before the resize, which bounds the
// allocation by maxBytes. Bytes appended after fstat are not read.
template <typename Buffer> FileError ReadRegular(const std::string& path, std::size_t maxBytes, Buffer* out) {
    out->clear();
    // O_NONBLOCK: opening a FIFO for reading waits for a writer, a device may wait too.
    const Descriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return SystemError(errno);
    struct stat info {};
    if (fstat(fd.get(), &info) != 0)
        return SystemError(errno);
    // Only the type bits go into the code, as FileTypeName compares it with the bare S_IF
    // constants.
    if (!S_ISREG(info.st_mode))
        return {FileError::Kind::NotRegular, static_cast<int>(info.st_mode & S_IFMT)};
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return {FileError::Kind::TooLarge, 0};
    out->resize(static_cast<std::size_t>(info.st_size));
    return ReadAll(fd.get(), out);
}

const char* FileTypeName(int type) {
    switch (type) {
    case S_IFDIR:
        return "a folder";
    case S_IFIFO:
        return "a FIFO";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFSOCK:
        return "a socket";
    default:
        return "not a file";
    }
}

// Returns 0 or an errno value. A short write advances done and the loop sends the rest.
int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno ? errno : EIO;
        // Zero bytes written for a non-empty request is no progress; without this return the loop
        // could spin forever.
        if (n == 0)
            return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at `s`, or 0.
std::size_t Utf8Length(std::string_view s) {
    // char may be signed, so bytes are made unsigned before the range comparisons. The caller must
    // pass at least one byte, since b(0) is read unconditionally.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text counts as malformed: E2 82 alone needs three bytes
    // and has two.
    if (n == 0 || s.size() < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i)
        if (!IsContinuation(b(i)))
            return 0;
    // No overlong forms, no surrogates, nothing above U+10FFFF.
    if ((lead == 0xE0 && b(1) < 0xA0) || (lead == 0xED && b(1) >= 0xA0) || (lead == 0xF0 && b(1) < 0x90) ||
        (lead == 0xF4 && b(1) >= 0x90))
        return 0;
    return n;
}

void AppendEscaped(std::string* out, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    *out += "\\x";
    *out += kHex[c >> 4];
    *out += kHex[c & 15];
}

} // namespace

FileError ReadRegularFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>* bytes) {
    return ReadRegular(path, maxBytes, bytes);
}

FileError ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* text) {
    return ReadRegular(path, maxBytes, text);
}

std::string FileErrorText(const FileError& error) {
    switch (error.kind) {
    case FileError::Kind::None:
        return {};
    case FileError::Kind::NotRegular:
        return std::string("not a regular file (") + FileTypeName(error.code) + ")";
    case FileError::Kind::TooLarge:
        return "the file is too large";
    case FileError::Kind::System:
        break;
    }
    if (error.code == ENOENT)
        return "no such file";
    std::string text = std::strerror(error.code);
    // Lower-cases the first letter so the text can follow a colon in a message: "Permission
    // denied" becomes "permission denied". A second capital suggests an abbreviation, which is
    // left alone.
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
        (text.size() < 2 || !(text[1] >= 'A' && text[1] <= 'Z')))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

int FollowLinks(std::string path, std::string* target) {
    constexpr int kMaxLinks = 40; // as the kernel's own limit on a path's links
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st {};
        // A failing lstat also ends the chain with success, because the target of a write need not
        // exist yet. Other trouble with the path then surfaces when the temporary file is opened.
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = path;
            return 0;
        }
        char buf[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        if (n < 0)
            return errno;
        // A full buffer may hold a truncated name, and following that could replace the wrong
        // file.
        if (static_cast<size_t>(n) >= sizeof buf)
            return ENAMETOOLONG;
        const std::string link(buf, static_cast<size_t>(n));
        const std::size_t slash = path.rfind('/');
        // A relative link is resolved against the folder holding the link, not the current one:
        // /a/b pointing to c/d becomes /a/c/d.
        path = link.front() == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
    return ELOOP;
}

int WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes, unsigned mode) {
    // Shared by all threads; together with the process id it keeps simultaneous writes to one
    // target from choosing the same temporary name.
    static std::atomic<unsigned> counter{0};
    std::string target;
    if (const int err = FollowLinks(path, &target))
        return err;
    // Built from the resolved target, not from path, so both names lie in one folder and rename
    // need not cross file systems.
    const std::string tmp = target + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    // fchmod sets the mode exactly, where the mode given to open would be reduced by the umask.
    int err = mode == kDefaultMode || fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
    if (err == 0)
        err = WriteAll(fd, bytes);
    // A full disk may show only when the data is flushed.
    if (err == 0 && fsync(fd) != 0)
        err = errno;
    // The descriptor is closed even after an earlier failure, but the first error is the one kept.
    if (close(fd) != 0 && err == 0)
        err = errno;
    // The rename runs only once the data is written, flushed and closed, so the target name never
    // refers to a partly written file.
    if (err == 0 && rename(tmp.c_str(), target.c_str()) != 0)
        err = errno;
    if (err != 0) {
        unlink(tmp.c_str());
        return err;
    }
    // Make the rename itself durable.
    const std::size_t slash = target.rfind('/');
    // A bare "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    // The new file is already in place here, so trouble with the folder flush is not reported as a
    // failed write.
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return 0;
}

int WriteFileAtomically(const std::string& path, std::string_view text, unsigned mode) {
    return WriteFileAtomically(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        mode);
}

std::string EscapeControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                AppendEscaped(&out, c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t n = Utf8Length(text.substr(i));
        // U+0080..U+009F, the C1 controls, are C2 80..C2 9F.
        const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        // A malformed byte is escaped alone and scanning resumes at the next one, so valid text
        // after it survives. A C1 control has both its bytes escaped: C2 85 becomes \xC2\x85.
        if (n == 0 || c1) {
            for (std::size_t k = 0; k < std::max<std::size_t>(n, 1); ++k)
                AppendEscaped(&out, static_cast<unsigned char>(text[i + k]));
            i += std::max<std::size_t>(n, 1);
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace os
