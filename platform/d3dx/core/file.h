// Whole-file reading for the loaders (internal), with a size cap checked
// before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d3dx {

enum class ReadStatus { Ok, NotFound, TooLarge, Failed };

// Reads the file at the UTF-8 `path` into `bytes`. Files larger than
// `maxBytes` are refused without being read.
ReadStatus ReadWholeFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>* bytes);

} // namespace d3dx
