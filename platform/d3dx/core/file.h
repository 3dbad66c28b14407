// Whole-file reading for the loaders (internal), with a size cap checked
// before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/win32_types.h"
#include <vector>

namespace d3dx {

enum class ReadStatus { Ok, NotFound, TooLarge, Failed };

// Reads the file at the UTF-8 `path` into `bytes`. Files larger than
// `maxBytes` are refused without being read.
ReadStatus ReadWholeFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>* bytes);

// A loader's result for a read's outcome, with the reason reported against
// the file when it failed: D3DERR_NOTFOUND for a missing or unreadable file,
// D3DXERR_INVALIDDATA for one over `maxBytes` ("the file is larger than the
// N bytes <kind> may have", e.g. kind "an image").
HRESULT ReportReadStatus(ReadStatus status, const std::string& path, std::size_t maxBytes, const char* kind);

} // namespace d3dx
