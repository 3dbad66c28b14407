// Reading and writing the files a user names (images, meshes, effects, the
// benchmark report): a read opens only regular files and never blocks on a
// FIFO or a device; a write goes to a temporary file beside the target and is
// renamed over it, so the old file stays whole when the write fails. Also the
// escaping of outside bytes quoted in messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// What stopped a read of a file; `kind` None when nothing did.
struct FileError {
    enum class Kind { None, System, NotRegular, TooLarge };
    Kind kind = Kind::None;
    int code = 0; // errno for System; the stat file type (S_IFDIR, S_IFIFO, ...) for NotRegular

    explicit operator bool() const { return kind != Kind::None; }
    friend bool operator==(const FileError&, const FileError&) = default;
};

// Reads the whole file at the UTF-8 `path` into `bytes`. The file is opened
// without blocking (O_NONBLOCK) and checked on the opened descriptor (fstat):
// anything but a regular file, a symbolic link's target included, is refused
// unread, and so is a file larger than `maxBytes`.
FileError ReadRegularFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>* bytes);
FileError ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* text);

// The reason in words: "no such file", "permission denied" (errno's meaning
// for the other system errors), "not a regular file (a FIFO)" and the like,
// "the file is too large".
std::string FileErrorText(const FileError& error);

// The file a write to `path` replaces: `path`, or the end of its chain of
// symbolic links (which need not exist yet). 0, or ELOOP / the errno of a
// link that cannot be read.
int FollowLinks(std::string path, std::string* target);

// Writes `bytes` as the whole of the file at `path`: into a new temporary file
// in the same folder, flushed to the disk, then renamed over `path` (over the
// end of a symbolic link's chain, which stays a link) and the rename flushed
// too. The file gets `mode` where one is given (kDefaultMode: 0666 less the
// umask). On failure the temporary file is removed and `path` is as it was.
// 0, or the errno of the step that failed.
inline constexpr unsigned kDefaultMode = ~0u;
int WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                        unsigned mode = kDefaultMode);
int WriteFileAtomically(const std::string& path, std::string_view text, unsigned mode = kDefaultMode);

// `text` with its control characters written as \xNN: C0 controls, DEL, the
// C1 controls (as UTF-8 or as single bytes) and bytes that are not UTF-8, so a
// name or a chunk of a file quoted in a message reaches a terminal as text.
// Backslashes stay as they are, so escaping twice changes nothing.
std::string EscapeControls(std::string_view text);

} // namespace os
