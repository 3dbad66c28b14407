// Whole-file reading for the loaders (internal): only regular files, opened
// without blocking, with a size cap checked before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/files.h"
#include "platform/os/win32_types.h"
#include <vector>

namespace d3dx {

// A read's outcome, kept by preload jobs until the loader reports it.
struct ReadStatus {
    os::FileError error;

    static const ReadStatus Ok;
    static const ReadStatus Failed; // the initial state of a read not yet made
    friend bool operator==(const ReadStatus&, const ReadStatus&) = default;
};
inline constexpr ReadStatus ReadStatus::Ok{};
inline constexpr ReadStatus ReadStatus::Failed{{os::FileError::Kind::System, 5 /* EIO */}};

// Reads the file at the UTF-8 `path` into `bytes` (os::ReadRegularFile).
// Files larger than `maxBytes` are refused without being read.
ReadStatus ReadWholeFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>* bytes);

// A loader's result for a read's outcome, with the reason reported against
// the file when it failed (os::FileErrorText: "no such file", "not a regular
// file (a FIFO)", ...): D3DERR_NOTFOUND for a file that cannot be read,
// D3DXERR_INVALIDDATA for one over `maxBytes` ("the file is larger than the
// N bytes <kind> may have", e.g. kind "an image").
HRESULT ReportReadStatus(ReadStatus status, const std::string& path, std::size_t maxBytes, const char* kind);

} // namespace d3dx
