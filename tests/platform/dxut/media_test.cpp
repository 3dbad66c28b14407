// The media search: the folder order, the lookup from the working directory
// and its parents, the buffer rules and the names it refuses.
#include "platform/dxut/DXUT.h"
#include "platform/dxut/media.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// Runs the test in another working directory and comes back afterwards.
class CwdGuard {
  public:
    explicit CwdGuard(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
    ~CwdGuard() { fs::current_path(saved_); }
    CwdGuard(const CwdGuard&) = delete;
    CwdGuard& operator=(const CwdGuard&) = delete;

  private:
    fs::path saved_;
};

void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

TEST(DxutMedia, FolderOrder) {
    const auto folders = dxut::MediaSearchFolders("/w/a/b/c", "/p/bin", "/usr/share/bf/media");
    const std::vector<fs::path> expected = {
        "/w/a/b/c",
        "/w/a/b/c/media",
        "/p/bin",
        "/p/bin/media",
        "/w/a/b/media",
        "/p/media",
        "/w/a/media",
        "/media",
        "/w/media",
        "/p/share/bilateral-filter/media",
        "/usr/share/bf/media",
    };
    EXPECT_EQ(folders, expected);
}

TEST(DxutMedia, SameFoldersAppearOnce) {
    const auto folders = dxut::MediaSearchFolders("/x/y", "/x/y", "");
    const std::vector<fs::path> expected = {"/x/y", "/x/y/media", "/x/media", "/media",
                                            "/x/share/bilateral-filter/media"};
    EXPECT_EQ(folders, expected);
}

TEST(DxutMedia, NamesTheSearchRefuses) {
    EXPECT_TRUE(dxut::IsSearchableMediaName(L"main.fx"));
    EXPECT_TRUE(dxut::IsSearchableMediaName(L"textures/room.bmp"));
    EXPECT_FALSE(dxut::IsSearchableMediaName(L""));
    EXPECT_FALSE(dxut::IsSearchableMediaName(L"/etc/passwd"));
    EXPECT_FALSE(dxut::IsSearchableMediaName(L"../secret"));
    EXPECT_FALSE(dxut::IsSearchableMediaName(L"media/../../x"));
    EXPECT_FALSE(dxut::IsSearchableMediaName(L"./main.fx"));
}

class DxutMediaSearch : public testing::Test {
  protected:
    testsupport::TempFolder tmp_;
    fs::path root() const { return fs::path(tmp_.path()); }
    static std::wstring Find(const wchar_t* name, HRESULT* hr, int cch = MAX_PATH) {
        std::vector<WCHAR> buf(static_cast<size_t>(cch > 0 ? cch : 1), L'#');
        *hr = DXUTFindDXSDKMediaFileCch(buf.data(), cch, name);
        return std::wstring(buf.data());
    }
    static constexpr const wchar_t* kName = L"bf-media-search-test.fx";
};

TEST_F(DxutMediaSearch, WorkingDirectoryComesBeforeItsMediaFolder) {
    const fs::path cwd = root() / "run";
    Touch(cwd / "media" / kName);
    CwdGuard guard(cwd);
    HRESULT hr;
    EXPECT_EQ(Find(kName, &hr), (cwd / "media" / kName).wstring());
    EXPECT_EQ(hr, S_OK);
    Touch(cwd / kName);
    EXPECT_EQ(Find(kName, &hr), (cwd / kName).wstring());
    EXPECT_EQ(hr, S_OK);
}

TEST_F(DxutMediaSearch, ParentsUpToThreeLevelsWithTheirMediaFolder) {
    const fs::path cwd = root() / "l1" / "l2" / "l3" / "l4";
    fs::create_directories(cwd);
    CwdGuard guard(cwd);
    HRESULT hr;
    // Four levels up: not searched.
    Touch(root() / "media" / kName);
    Find(kName, &hr);
    EXPECT_EQ(hr, DXUTERR_MEDIANOTFOUND);
    // A parent's own folder (without media/) is not searched either.
    Touch(root() / "l1" / kName);
    Find(kName, &hr);
    EXPECT_EQ(hr, DXUTERR_MEDIANOTFOUND);
    // Three levels up, in media/: found.
    Touch(root() / "l1" / "media" / kName);
    EXPECT_EQ(Find(kName, &hr), (root() / "l1" / "media" / kName).wstring());
    EXPECT_EQ(hr, S_OK);
    // A nearer parent wins.
    Touch(root() / "l1" / "l2" / "l3" / "media" / kName);
    EXPECT_EQ(Find(kName, &hr), (root() / "l1" / "l2" / "l3" / "media" / kName).wstring());
}

TEST_F(DxutMediaSearch, NotFoundGivesTheBareNameWhenItFits) {
    CwdGuard guard(root());
    HRESULT hr;
    EXPECT_EQ(Find(kName, &hr), kName);
    EXPECT_EQ(hr, DXUTERR_MEDIANOTFOUND);
    EXPECT_EQ(Find(kName, &hr, 5), L"");
    EXPECT_EQ(hr, DXUTERR_MEDIANOTFOUND);
    // A directory of that name is not a media file.
    fs::create_directories(root() / kName);
    Find(kName, &hr);
    EXPECT_EQ(hr, DXUTERR_MEDIANOTFOUND);
}

TEST_F(DxutMediaSearch, APathThatDoesNotFitMovesTheSearchOnAndIsNeverCut) {
    // The working folder's copy has the longer path; its parent's media/
    // folder (searched later) has a shorter one.
    const fs::path cwd = root() / std::string(40, 'w');
    Touch(cwd / kName);
    Touch(root() / "media" / kName);
    CwdGuard guard(cwd);
    const std::wstring nearer = (cwd / kName).wstring();
    const std::wstring farther = (root() / "media" / kName).wstring();
    ASSERT_GT(nearer.size(), farther.size());
    HRESULT hr;
    EXPECT_EQ(Find(kName, &hr, static_cast<int>(nearer.size()) + 1), nearer);
    EXPECT_EQ(hr, S_OK);
    // One character short for the nearer copy: the search goes on to the next.
    EXPECT_EQ(Find(kName, &hr, static_cast<int>(nearer.size())), farther);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(Find(kName, &hr, static_cast<int>(farther.size()) + 1), farther);
    EXPECT_EQ(hr, S_OK);
    // No copy fits: not found, as when there is none; nothing is cut.
    EXPECT_EQ(Find(kName, &hr, static_cast<int>(farther.size())), kName);
    EXPECT_EQ(hr, DXUTERR_MEDIANOTFOUND);
}

TEST_F(DxutMediaSearch, BadArguments) {
    WCHAR buf[8] = L"keep";
    EXPECT_EQ(DXUTFindDXSDKMediaFileCch(nullptr, 8, kName), E_INVALIDARG);
    EXPECT_EQ(DXUTFindDXSDKMediaFileCch(buf, 8, nullptr), E_INVALIDARG);
    EXPECT_EQ(DXUTFindDXSDKMediaFileCch(buf, 0, kName), E_INVALIDARG);
    EXPECT_EQ(DXUTFindDXSDKMediaFileCch(buf, -3, kName), E_INVALIDARG);
    EXPECT_STREQ(buf, L"keep");
    // Absolute names and ".." are refused even where the file exists.
    Touch(root() / kName);
    CwdGuard guard(root() / "..");
    HRESULT hr;
    Find((root() / kName).wstring().c_str(), &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    const std::wstring up = L"../" + fs::path(tmp_.path()).filename().wstring() + L"/" + kName;
    Find(up.c_str(), &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
}

} // namespace
