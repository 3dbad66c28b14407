// The media search: the folders DXUTFindDXSDKMediaFileCch looks in, in order,
// and the lookup itself, as functions of their inputs so they can be tested.
#pragma once

#include "platform/os/win32_types.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dxut {

// How many parent levels of the working and program directories are searched.
inline constexpr int kMediaParentLevels = 3;

// The media folder below an installation prefix (<prefix>/share/...).
inline constexpr const char* kInstalledMediaFolder = "share/bilateral-filter/media";

// In order: cwd, cwd/media, exeDir, exeDir/media, then for each level 1..3
// cwd's parent and exeDir's parent at that level, each with media/, then
// exeDir's parent with kInstalledMediaFolder (the prefix of an installed
// program in <prefix>/bin), then installDir (when not empty). Duplicates keep
// their first place.
std::vector<std::filesystem::path> MediaSearchFolders(const std::filesystem::path& cwd,
                                                      const std::filesystem::path& exeDir,
                                                      const std::filesystem::path& installDir);

// The folders for this process: working directory, the executable's folder,
// the installed share folder.
std::vector<std::filesystem::path> DefaultMediaSearchFolders();

// A name the search accepts: not empty, relative, no "." or ".." parts.
bool IsSearchableMediaName(std::wstring_view name);

// S_OK with `found` set to the first folder/name that is a regular file and
// whose path has at most maxLength characters (longer ones are passed over);
// DXUTERR_MEDIANOTFOUND when none is; E_INVALIDARG for a name the search does
// not accept.
HRESULT FindMediaFile(std::wstring_view name, const std::vector<std::filesystem::path>& folders,
                      std::wstring* found, size_t maxLength = std::wstring::npos);

} // namespace dxut
