// What the filter and resource tests share about devices and folders: the
// tests' offscreen device and its helpers (support/device.h,
// support/readback.h), named in this namespace for them; a scoped change of
// the working directory (the media search looks there first); the source
// folder.
#pragma once

#include "support/device.h"
#include "support/readback.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace filtertest {

using testsupport::CountOf;
using testsupport::DeviceOptions;
using testsupport::DeviceTypeName;
using testsupport::DeviceTypeOffered;
using testsupport::DeviceTypeParamName;
using testsupport::Image;
using testsupport::OfferedDeviceTypes;
using testsupport::OffscreenDevice;
using testsupport::ReadBackBuffer;
using testsupport::ReadSurface;

// Changes the working directory for one scope.
class WorkingDirectory {
  public:
    explicit WorkingDirectory(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDirectory() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

  private:
    std::filesystem::path saved_;
};

inline std::filesystem::path SourceDir() {
    const char* dir = std::getenv("BF_SOURCE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

} // namespace filtertest
