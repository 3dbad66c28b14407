// Whole-file reading for the loaders, with a size cap.
#include "platform/d3dx/core/file.h"
#include "platform/d3dx/core/report.h"
#include "platform/d3dx/d3dx9core.h"

#include <cerrno>

namespace d3dx {

// Reading and reporting are separate steps: one call fetches the bytes and returns the outcome as
// a plain value, the other later turns that outcome into an HRESULT and writes the reason.
static_assert(EIO == 5, "ReadStatus::Failed holds EIO");

ReadStatus ReadWholeFile(const std::string& path, std::size_t maxBytes, std::vector<std::uint8_t>* bytes) {
    return {os::ReadRegularFile(path, maxBytes, bytes)};
}

HRESULT ReportReadStatus(ReadStatus status, const std::string& path, std::size_t maxBytes, const char* kind) {
    switch (status.error.kind) {
    case os::FileError::Kind::None:
        return D3D_OK;
    case os::FileError::Kind::TooLarge:
        // The status does not carry the cap, so maxBytes here has to be the value the read was
        // given.
        ReportFileError(path, "the file is larger than the " + std::to_string(maxBytes) + " bytes " + kind +
                                  " may have");
        return D3DXERR_INVALIDDATA;
    case os::FileError::Kind::System:
    case os::FileError::Kind::NotRegular:
        break;
    }
    ReportFileError(path, os::FileErrorText(status.error));
    return D3DERR_NOTFOUND;
}

} // namespace d3dx
