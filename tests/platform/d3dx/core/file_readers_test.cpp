// Every loader of files (texture, mesh, effect, an effect's #include) reads
// only regular files and never blocks: a FIFO, a device, a folder, a missing
// or unreadable file and a link to a FIFO are each refused at once with their
// reason, an empty file goes on to the loader (refused for its contents, or an
// effect with nothing in it). On the reference
// device, so that it runs without OpenGL.
#include "platform/d3dx/d3dx9.h"

#include "platform/os/win32.h"
#include "support/device.h"
#include "support/odd_files.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace {

enum class Reader { Texture, Mesh, Effect, Include };

struct Read {
    HRESULT hr = E_FAIL;
    std::string lines; // the debugger output
};

// The reader given `path`: the file itself, or, for an include, an effect
// beside it that includes it by name.
Read ReadWith(Reader reader, IDirect3DDevice9* device, const std::string& path, bool unprivileged) {
    const std::wstring wide = os::FromUtf8(path);
    std::string effect;
    if (reader == Reader::Include) {
        const std::string dir = path.substr(0, path.rfind('/'));
        effect = dir + "/includer.fx";
        std::ofstream(effect) << "#include \"" << path.substr(dir.size() + 1) << "\"\n";
    }
    Read r;
    ::testing::internal::CaptureStderr();
    {
        std::optional<testsupport::Unprivileged> as;
        if (unprivileged)
            as.emplace();
        switch (reader) {
        case Reader::Texture: {
            IDirect3DTexture9* texture = nullptr;
            r.hr = D3DXCreateTextureFromFileW(device, wide.c_str(), &texture);
            if (texture)
                texture->Release();
            break;
        }
        case Reader::Mesh: {
            ID3DXMesh* mesh = nullptr;
            r.hr = D3DXLoadMeshFromXW(wide.c_str(), D3DXMESH_MANAGED, device, nullptr, nullptr, nullptr,
                                      nullptr, &mesh);
            if (mesh)
                mesh->Release();
            break;
        }
        case Reader::Effect:
        case Reader::Include: {
            ID3DXEffect* fx = nullptr;
            const std::wstring file = reader == Reader::Effect ? wide : os::FromUtf8(effect);
            r.hr =
                D3DXCreateEffectFromFileW(device, file.c_str(), nullptr, nullptr, 0, nullptr, &fx, nullptr);
            if (fx)
                fx->Release();
            break;
        }
        }
    }
    r.lines = ::testing::internal::GetCapturedStderr();
    return r;
}

class D3DXFileReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::DeviceOptions o;
        o.type = D3DDEVTYPE_REF;
        o.opengl = false;
        ASSERT_EQ(device_.OpenDevice(o), D3D_OK);
    }
    testsupport::OffscreenDevice device_;
};

TEST_F(D3DXFileReaders, RefuseAllButRegularFilesAtOnceWithTheirReason) {
    const struct {
        Reader reader;
        const char* name;
        const char* extension;
        const char* format; // the line for a refused file: path, then reason
        const char* empty;  // the loader's reason for an empty file; null where it loads
    } readers[] = {
        {Reader::Texture, "texture", ".png", "%s: %s\n", "the file is empty"},
        {Reader::Mesh, "mesh", ".x", "%s: %s\n", "not an X file"},
        {Reader::Effect, "effect", ".fx", "%s: error: %s\n", nullptr},
        {Reader::Include, "include", ".fxh", "%s: %s", nullptr},
    };
    for (const auto& reader : readers) {
        testsupport::TempFolder dir;
        for (const testsupport::OddFile& c : testsupport::MakeOddFiles(dir.path(), reader.extension)) {
            // An include names a file in the effect's folder; /dev/zero is outside it.
            if (reader.reader == Reader::Include && c.path == "/dev/zero")
                continue;
            const Read r = ReadWith(reader.reader, device_.device, c.path, c.unreadable);
            const std::string where = std::string(reader.name) + ", " + c.name + ": " + r.lines;
            if (c.reason.empty()) {
                EXPECT_EQ(r.lines.find("not a regular file"), std::string::npos) << where;
                if (reader.empty) {
                    EXPECT_NE(r.lines.find(reader.empty), std::string::npos) << where;
                }
                EXPECT_EQ(SUCCEEDED(r.hr), !reader.empty) << where;
                continue;
            }
            EXPECT_TRUE(FAILED(r.hr)) << where;
            char line[1024];
            std::snprintf(line, sizeof line, reader.format,
                          reader.reader == Reader::Include ? "" : c.path.c_str(), c.reason.c_str());
            EXPECT_NE(r.lines.find(line), std::string::npos) << where;
        }
    }
}

// A name or bytes of the file quoted in a loader's line arrive escaped: a
// chunk type of ESC [ 2 J would clear the terminal.
TEST_F(D3DXFileReaders, QuotedNamesAndBytesAreEscaped) {
    testsupport::TempFolder dir;
    std::string png("\x89PNG\r\n\x1A\n", 8);
    png += std::string("\0\0\0\x0D", 4) + "IHDR" + std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13) + "CRC!";
    png += std::string("\0\0\x03\xE8", 4) + "\x1B[2J" + "short";
    const std::string path = dir.path() + "/chunk.png";
    std::ofstream(path, std::ios::binary) << png;
    Read r = ReadWith(Reader::Texture, device_.device, path, false);
    EXPECT_NE(r.lines.find(path + ": the file is truncated: a \\x1B[2J chunk at byte 33"), std::string::npos)
        << r.lines;
    EXPECT_EQ(r.lines.find('\x1B'), std::string::npos) << r.lines;

    r = ReadWith(Reader::Mesh, device_.device, dir.path() + "/\x1B]0;title\x07.x", false);
    EXPECT_NE(r.lines.find(dir.path() + "/\\x1B]0;title\\x07.x: no such file\n"), std::string::npos)
        << r.lines;
}

} // namespace
