// DXUTFindDXSDKMediaFileCch and the folder list behind it.
//
// Only names relative to the search folders are looked up: absolute names and
// names with "." or ".." parts are refused, so the search never reads outside
// its folders. Subfolders ("textures/a.bmp") are allowed.
#include "platform/dxut/media.h"

#include "platform/dxut/DXUT.h"

#include <algorithm>
#include <cwchar>
#include <system_error>

#ifndef BF_MEDIA_INSTALL_DIR
#define BF_MEDIA_INSTALL_DIR ""
#endif

namespace fs = std::filesystem;

namespace dxut {
namespace {

void AddUnique(std::vector<fs::path>& list, const fs::path& p) {
    if (p.empty())
        return;
    const fs::path n = p.lexically_normal();
    if (std::find(list.begin(), list.end(), n) == list.end())
        list.push_back(n);
}

fs::path ParentAt(const fs::path& dir, int level) {
    fs::path p = dir.lexically_normal();
    for (int i = 0; i < level; ++i) {
        if (!p.has_relative_path())
            return {}; // above the root
        p = p.parent_path();
    }
    return p;
}

fs::path ExecutableDir() {
    WCHAR buf[4096];
    const DWORD n = GetModuleFileNameW(NULL, buf, 4096);
    if (n == 0 || n >= 4096)
        return {};
    return fs::path(std::wstring(buf, n)).parent_path();
}

} // namespace

std::vector<fs::path> MediaSearchFolders(const fs::path& cwd, const fs::path& exeDir,
                                         const fs::path& installDir) {
    std::vector<fs::path> list;
    AddUnique(list, cwd);
    if (!cwd.empty())
        AddUnique(list, cwd / "media");
    AddUnique(list, exeDir);
    if (!exeDir.empty())
        AddUnique(list, exeDir / "media");
    for (int level = 1; level <= kMediaParentLevels; ++level) {
        for (const fs::path& base : {cwd, exeDir}) {
            if (base.empty())
                continue;
            const fs::path parent = ParentAt(base, level);
            if (!parent.empty())
                AddUnique(list, parent / "media");
        }
    }
    // The share folder beside the program's bin folder: an installed copy
    // finds its media wherever its prefix was put (a package unpacked into any
    // folder, a DESTDIR staging tree).
    if (!exeDir.empty() && exeDir.lexically_normal().has_relative_path())
        AddUnique(list, ParentAt(exeDir, 1) / kInstalledMediaFolder);
    AddUnique(list, installDir);
    return list;
}

std::vector<fs::path> DefaultMediaSearchFolders() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec)
        cwd.clear();
    return MediaSearchFolders(cwd, ExecutableDir(), fs::path(BF_MEDIA_INSTALL_DIR));
}

bool IsSearchableMediaName(std::wstring_view name) {
    if (name.empty())
        return false;
    const fs::path p{std::wstring(name)};
    if (p.is_absolute() || p.has_root_directory() || name.front() == L'/')
        return false;
    for (const fs::path& part : p) {
        if (part == "." || part == "..")
            return false;
    }
    return true;
}

HRESULT FindMediaFile(std::wstring_view name, const std::vector<fs::path>& folders, std::wstring* found,
                      size_t maxLength) {
    if (!IsSearchableMediaName(name))
        return E_INVALIDARG;
    const fs::path rel{std::wstring(name)};
    for (const fs::path& folder : folders) {
        const fs::path candidate = folder / rel;
        std::error_code ec;
        if (!fs::is_regular_file(candidate, ec))
            continue;
        std::wstring path = candidate.wstring();
        if (path.size() > maxLength) {
            // Never cut short: a path the caller cannot hold is passed over.
            OutputDebugStringW((L"media search: " + path + L" is longer than " + std::to_wstring(maxLength) +
                                L" characters; searching on\n")
                                   .c_str());
            continue;
        }
        *found = std::move(path);
        return S_OK;
    }
    return DXUTERR_MEDIANOTFOUND;
}

} // namespace dxut

HRESULT DXUTFindDXSDKMediaFileCch(WCHAR* strDestPath, int cchDest, LPCWSTR strFilename) {
    if (!strDestPath || !strFilename || cchDest < 1)
        return E_INVALIDARG;
    const std::wstring_view name(strFilename);
    std::wstring found;
    const HRESULT hr = dxut::FindMediaFile(name, dxut::DefaultMediaSearchFolders(), &found,
                                           static_cast<size_t>(cchDest) - 1);
    if (hr == DXUTERR_MEDIANOTFOUND) {
        // As on the platform: the bare name, when it fits.
        if (name.size() < static_cast<size_t>(cchDest)) {
            std::wmemcpy(strDestPath, name.data(), name.size());
            strDestPath[name.size()] = L'\0';
        } else {
            strDestPath[0] = L'\0';
        }
        return hr;
    }
    if (FAILED(hr)) {
        strDestPath[0] = L'\0';
        return E_INVALIDARG;
    }
    std::wmemcpy(strDestPath, found.data(), found.size());
    strDestPath[found.size()] = L'\0';
    return S_OK;
}
