// Whole-file reading for the loaders, with a size cap.
#include "platform/d3dx/core/file.h"
#include "platform/d3dx/core/report.h"
#include "platform/d3dx/d3dx9core.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace d3dx {

// Loads a file in one go and turns the outcome into a loader's HRESULT. The size from stat decides
// both the cap check and the buffer length; ReportReadStatus then maps the status to a message and
// a code.
ReadStatus ReadWholeFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>* bytes) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return ReadStatus::NotFound;
    // A file of exactly maxBytes is still accepted.
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return ReadStatus::TooLarge;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return ReadStatus::Failed;
    bytes->assign(static_cast<std::size_t>(info.st_size), 0);
    // An empty file skips fread and counts as Ok. If the file has shrunk since stat, the short
    // read gives Failed.
    std::size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), file.get());
    if (got != bytes->size())
        return ReadStatus::Failed;
    return ReadStatus::Ok;
}

HRESULT ReportReadStatus(ReadStatus status, const std::string& path, std::size_t maxBytes, const char* kind) {
    switch (status) {
    case ReadStatus::Ok:
        return D3D_OK;
    case ReadStatus::NotFound:
        ReportFileError(path, "file not found");
        return D3DERR_NOTFOUND;
    case ReadStatus::TooLarge:
        ReportFileError(path, "the file is larger than the " + std::to_string(maxBytes) + " bytes " + kind +
                                  " may have");
        return D3DXERR_INVALIDDATA;
    // Leaves the switch for the shared ending, which also catches any unlisted value.
    case ReadStatus::Failed:
        break;
    }
    ReportFileError(path, "the file cannot be read");
    return D3DERR_NOTFOUND;
}

} // namespace d3dx
