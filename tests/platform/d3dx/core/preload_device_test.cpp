// Preloading (d3dx::PreloadMeshFromX, PreloadTextureFromFile,
// PreloadEffectFromFile): for good files and broken ones, a loader call after
// a preload returns what the same call returns without one: the same result
// code, the same debugger lines and the same mesh (also after the program's
// GenerateAdjacency and OptimizeInplace), texels or shaders. A file written
// after its preload is read again; a mesh changed after loading is prepared
// from what it holds; preloads never taken are dropped.
#include "platform/d3dx/d3dx9.h"

#include "platform/os/win32.h"
#include "support/device.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadMedia(const std::string& name) {
    const char* root = std::getenv("BF_SOURCE_DIR");
    std::ifstream in(std::string(root ? root : BF_TEST_SOURCE_DIR) + "/media/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

enum class Kind { Mesh, Texture, Effect };

// What a loader call gave: its result, its debugger lines, and the object's
// contents as bytes (vertices, indices and attributes; every texture level;
// every pass's shader tokens).
struct Outcome {
    HRESULT hr = E_FAIL;
    std::string lines;
    std::vector<std::uint8_t> contents;
};

void Append(std::vector<std::uint8_t>* out, const void* data, std::size_t bytes) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), p, p + bytes);
}

// The mesh's format, vertices, indices and attributes.
void AppendMesh(ID3DXMesh* mesh, std::vector<std::uint8_t>* out) {
    const DWORD fvf = mesh->GetFVF();
    Append(out, &fvf, sizeof fvf);
    void* data = nullptr;
    if (SUCCEEDED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data))) {
        Append(out, data, std::size_t(mesh->GetNumVertices()) * mesh->GetNumBytesPerVertex());
        mesh->UnlockVertexBuffer();
    }
    const std::size_t indexBytes = (mesh->GetOptions() & D3DXMESH_32BIT) ? 4 : 2;
    if (SUCCEEDED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &data))) {
        Append(out, data, std::size_t(mesh->GetNumFaces()) * 3 * indexBytes);
        mesh->UnlockIndexBuffer();
    }
    DWORD* attributes = nullptr;
    if (SUCCEEDED(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes))) {
        Append(out, attributes, std::size_t(mesh->GetNumFaces()) * sizeof(DWORD));
        mesh->UnlockAttributeBuffer();
    }
}

class PreloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::DeviceOptions o;
        o.type = D3DDEVTYPE_REF;
        o.opengl = false;
        o.title = L"preload test";
        ASSERT_EQ(parts_.OpenDevice(o), D3D_OK);
        device_ = parts_.device;
        ASSERT_FALSE(folder_.path().empty());
        dir_ = folder_.path();
    }
    void TearDown() override {
        d3dx::DropPreloads();
        parts_.CloseDevice("objects still hold the device");
    }

    std::wstring Write(const std::string& name, const std::string& contents) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
        return path.wstring();
    }

    static void Preload(Kind kind, const std::wstring& path) {
        switch (kind) {
        case Kind::Mesh:
            // As the program asks: the adjacency and the order worked out ahead.
            d3dx::PreloadMeshFromX(path.c_str(), 1e-6f, D3DXMESHOPT_VERTEXCACHE);
            break;
        case Kind::Texture:
            d3dx::PreloadTextureFromFile(path.c_str());
            break;
        case Kind::Effect:
            d3dx::PreloadEffectFromFile(path.c_str(), D3DXFX_NOT_CLONEABLE);
            break;
        }
    }

    Outcome Load(Kind kind, const std::wstring& path) {
        Outcome o;
        ::testing::internal::CaptureStderr();
        switch (kind) {
        case Kind::Mesh: {
            ID3DXMesh* mesh = nullptr;
            o.hr = D3DXLoadMeshFromX(path.c_str(), D3DXMESH_MANAGED, device_, nullptr, nullptr, nullptr,
                                     nullptr, &mesh);
            if (mesh) {
                AppendMesh(mesh, &o.contents);
                if (edit_)
                    edit_(mesh);
                // The program's preparation: adjacency, then the vertex-cache order.
                const std::size_t faces = mesh->GetNumFaces();
                std::vector<DWORD> adjacency(faces * 3), adjacencyOut(faces * 3), faceRemap(faces);
                ID3DXBuffer* vertexRemap = nullptr;
                EXPECT_EQ(mesh->GenerateAdjacency(1e-6f, adjacency.data()), D3D_OK);
                EXPECT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, adjacency.data(),
                                                adjacencyOut.data(), faceRemap.data(), &vertexRemap),
                          D3D_OK);
                for (const std::vector<DWORD>* v : {&adjacency, &adjacencyOut, &faceRemap})
                    Append(&o.contents, v->data(), v->size() * sizeof(DWORD));
                if (vertexRemap) {
                    Append(&o.contents, vertexRemap->GetBufferPointer(), vertexRemap->GetBufferSize());
                    vertexRemap->Release();
                }
                AppendMesh(mesh, &o.contents);
                mesh->Release();
            }
            break;
        }
        case Kind::Texture: {
            IDirect3DTexture9* texture = nullptr;
            const TextureRequest& r = textureRequest_;
            o.hr = D3DXCreateTextureFromFileEx(device_, path.c_str(), r.width, r.height, r.levels, 0,
                                               D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_BOX,
                                               D3DX_FILTER_BOX, r.colorKey, nullptr, nullptr, &texture);
            if (texture) {
                for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
                    D3DSURFACE_DESC desc{};
                    texture->GetLevelDesc(level, &desc);
                    Append(&o.contents, &desc, sizeof desc);
                    D3DLOCKED_RECT locked{};
                    if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
                        continue;
                    for (UINT y = 0; y < desc.Height; ++y)
                        Append(&o.contents, static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch,
                               desc.Width * 4);
                    texture->UnlockRect(level);
                }
                texture->Release();
            }
            break;
        }
        case Kind::Effect: {
            ID3DXEffect* effect = nullptr;
            o.hr = D3DXCreateEffectFromFile(device_, path.c_str(), nullptr, nullptr, D3DXFX_NOT_CLONEABLE,
                                            nullptr, &effect, nullptr);
            if (effect) {
                D3DXEFFECT_DESC desc{};
                effect->GetDesc(&desc);
                Append(&o.contents, &desc.Parameters, sizeof desc.Parameters);
                for (UINT t = 0; t < desc.Techniques; ++t) {
                    D3DXHANDLE technique = effect->GetTechnique(t);
                    D3DXTECHNIQUE_DESC td{};
                    effect->GetTechniqueDesc(technique, &td);
                    for (UINT p = 0; p < td.Passes; ++p) {
                        D3DXPASS_DESC pd{};
                        effect->GetPassDesc(effect->GetPass(technique, p), &pd);
                        for (const DWORD* tokens : {pd.pVertexShaderFunction, pd.pPixelShaderFunction}) {
                            for (const DWORD* token = tokens; token && *token != 0x0000FFFF; ++token)
                                Append(&o.contents, token, sizeof *token);
                            Append(&o.contents, "|", 1);
                        }
                    }
                }
                effect->Release();
            }
            break;
        }
        }
        o.lines = ::testing::internal::GetCapturedStderr();
        return o;
    }

    testsupport::OffscreenDevice parts_;
    IDirect3DDevice9* device_ = nullptr;
    testsupport::TempFolder folder_;
    fs::path dir_;
    // Changes a loaded mesh before it is prepared (none: as loaded).
    std::function<void(ID3DXMesh*)> edit_;
    // What the texture loads ask for (the defaults: as D3DXCreateTextureFromFile).
    struct TextureRequest {
        UINT width = D3DX_DEFAULT, height = D3DX_DEFAULT, levels = D3DX_DEFAULT;
        D3DCOLOR colorKey = 0;
    } textureRequest_;
};

struct FileCase {
    const char* what;
    Kind kind;
    const char* name;
    std::string contents;
    HRESULT expected;
};

std::vector<FileCase> Cases() {
    const std::string fx = ReadMedia("main.fx");
    std::string brokenFx = fx;
    brokenFx.insert(brokenFx.find('\n') + 1, "this is not an effect;\n");
    const std::string bmp = ReadMedia("room.bmp");
    return {
        {"the vessel", Kind::Mesh, "vesel.x", ReadMedia("vesel.x"), D3D_OK},
        {"the room", Kind::Mesh, "room.x", ReadMedia("room.x"), D3D_OK},
        {"a mesh file that is no X file", Kind::Mesh, "bad.x", "xof 0303txt 0032\nMesh { 3; oops",
         D3DXERR_INVALIDDATA},
        {"an X file without faces", Kind::Mesh, "empty.x", "xof 0303txt 0032\n", D3DXERR_LOADEDMESHHASNODATA},
        {"the room's texture", Kind::Texture, "room.bmp", bmp, D3D_OK},
        {"a bitmap cut short", Kind::Texture, "short.bmp", bmp.substr(0, bmp.size() / 2),
         D3DXERR_INVALIDDATA},
        {"bytes that are no image", Kind::Texture, "noise.bmp", "not an image at all", D3DXERR_INVALIDDATA},
        {"main.fx", Kind::Effect, "main.fx", fx, D3D_OK},
        {"an effect that does not compile", Kind::Effect, "broken.fx", brokenFx, D3DXERR_INVALIDDATA},
    };
}

TEST_F(PreloadTest, APreloadedFileLoadsAsWithoutThePreload) {
    for (const FileCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        const std::wstring path = Write(c.name, c.contents);
        const Outcome direct = Load(c.kind, path);
        ASSERT_EQ(direct.hr, c.expected) << direct.lines;
        if (FAILED(c.expected)) {
            EXPECT_NE(direct.lines.find(os::ToUtf8(path)), std::string::npos) << direct.lines;
        }

        Preload(c.kind, path);
        const Outcome preloaded = Load(c.kind, path);
        EXPECT_EQ(preloaded.hr, direct.hr);
        EXPECT_EQ(preloaded.lines, direct.lines);
        EXPECT_TRUE(preloaded.contents == direct.contents) << "the loaded object differs";
        EXPECT_EQ(SUCCEEDED(direct.hr), !direct.contents.empty());
    }
}

// Files that vanish or are replaced between the preload and the loader call
// are read again: the call reports and loads what is there at the time.
TEST_F(PreloadTest, AFileChangedAfterItsPreloadIsReadAgain) {
    const std::string fx = ReadMedia("main.fx");
    const std::string x = ReadMedia("room.x");
    const std::string bmp = ReadMedia("room.bmp");
    const struct {
        const char* what;
        Kind kind;
        const char* name;
        std::string before, after; // empty after: the file is removed
    } cases[] = {
        {"a mesh removed", Kind::Mesh, "room.x", x, ""},
        {"a mesh made broken", Kind::Mesh, "room.x", x, "xof 0303txt 0032\nMesh { 3; oops"},
        {"a broken mesh mended", Kind::Mesh, "room.x", "xof 0303txt 0032\n", x},
        {"a texture removed", Kind::Texture, "room.bmp", bmp, ""},
        {"a texture cut short", Kind::Texture, "room.bmp", bmp, bmp.substr(0, 100)},
        {"an effect removed", Kind::Effect, "main.fx", fx, ""},
        {"an effect made broken", Kind::Effect, "main.fx", fx, fx + "\nthis is not an effect;\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring path = Write(c.name, c.before);
        Preload(c.kind, path);
        // Wait for the preload to have read the file (it holds the old
        // contents then), and let the clock move past its stamp.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (c.after.empty())
            fs::remove(path);
        else
            Write(c.name, c.after);
        const Outcome preloaded = Load(c.kind, path);
        const Outcome direct = Load(c.kind, path); // nothing preloaded any more
        EXPECT_EQ(preloaded.hr, c.after.empty() ? D3DERR_NOTFOUND : direct.hr) << preloaded.lines;
        EXPECT_EQ(preloaded.lines, direct.lines);
        EXPECT_TRUE(preloaded.contents == direct.contents) << "the preloaded contents were used";
    }
}

// The preload is what the call uses while the file is unchanged: contents
// written behind the loader's back with the old size and time are not seen.
TEST_F(PreloadTest, AnUnchangedFileIsNotReadAgain) {
    const std::string x = ReadMedia("room.x");
    const std::wstring path = Write("room.x", x);
    const Outcome direct = Load(Kind::Mesh, path);
    ASSERT_EQ(direct.hr, D3D_OK) << direct.lines;
    struct stat before {};
    ASSERT_EQ(::stat(os::ToUtf8(path).c_str(), &before), 0);

    Preload(Kind::Mesh, path);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Write("room.x", std::string(x.size(), ' ')); // same size, no mesh
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, os::ToUtf8(path).c_str(), times, 0), 0);

    const Outcome preloaded = Load(Kind::Mesh, path);
    EXPECT_EQ(preloaded.hr, D3D_OK) << preloaded.lines;
    EXPECT_TRUE(preloaded.contents == direct.contents);
    // Taken once: the next call reads the file as it now is.
    EXPECT_EQ(Load(Kind::Mesh, path).hr, D3DXERR_INVALIDDATA);
}

// The adjacency and order a mesh preload works out are used only for the
// geometry they were worked out for: a mesh whose vertices or indices changed
// after loading is prepared from what it holds, as without the preload.
TEST_F(PreloadTest, AMeshChangedAfterLoadingIsPreparedFromWhatItHolds) {
    const struct {
        const char* what;
        std::function<void(ID3DXMesh*)> edit;
    } cases[] = {
        {"a vertex moved onto another",
         [](ID3DXMesh* mesh) {
             D3DXVECTOR3* v = nullptr;
             ASSERT_EQ(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v)), D3D_OK);
             const DWORD stride = mesh->GetNumBytesPerVertex() / sizeof(float);
             // Every vertex of the first face onto its first corner: that face and its edges vanish.
             std::uint16_t* i = nullptr;
             ASSERT_EQ(mesh->LockIndexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&i)), D3D_OK);
             const std::uint16_t a = i[0], b = i[1], c = i[2];
             mesh->UnlockIndexBuffer();
             float* f = reinterpret_cast<float*>(v);
             std::memcpy(f + b * stride, f + a * stride, sizeof(D3DXVECTOR3));
             std::memcpy(f + c * stride, f + a * stride, sizeof(D3DXVECTOR3));
             mesh->UnlockVertexBuffer();
         }},
        {"two faces' corners exchanged",
         [](ID3DXMesh* mesh) {
             std::uint16_t* i = nullptr;
             ASSERT_EQ(mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&i)), D3D_OK);
             std::swap_ranges(i, i + 3, i + 3 * (mesh->GetNumFaces() / 2));
             mesh->UnlockIndexBuffer();
         }},
        {"the attributes renumbered",
         [](ID3DXMesh* mesh) {
             DWORD* a = nullptr;
             ASSERT_EQ(mesh->LockAttributeBuffer(0, &a), D3D_OK);
             for (DWORD f = 0; f < mesh->GetNumFaces(); ++f)
                 a[f] = f % 3;
             mesh->UnlockAttributeBuffer();
         }},
    };
    const std::wstring path = Write("vesel.x", ReadMedia("vesel.x"));
    const Outcome asLoaded = Load(Kind::Mesh, path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        edit_ = c.edit;
        const Outcome direct = Load(Kind::Mesh, path);
        Preload(Kind::Mesh, path);
        const Outcome preloaded = Load(Kind::Mesh, path);
        EXPECT_EQ(preloaded.hr, D3D_OK) << preloaded.lines;
        EXPECT_EQ(preloaded.lines, direct.lines);
        EXPECT_TRUE(preloaded.contents == direct.contents) << "prepared for the geometry as loaded";
        EXPECT_FALSE(direct.contents == asLoaded.contents) << "the change changes nothing";
    }
}

// A preloaded image serves any request: another size, fewer levels, a
// colour key; each gives the texels the request gives without the preload.
TEST_F(PreloadTest, APreloadedImageServesEveryRequestAsWithoutThePreload) {
    const std::string bmp = ReadMedia("room.bmp");
    D3DCOLOR key = 0;
    std::memcpy(&key, bmp.data() + 54 + 3 * 1000, 3); // a texel of the picture, opaque
    key |= 0xFF000000u;
    const struct {
        const char* what;
        TextureRequest request;
    } cases[] = {
        {"the file's size and every level", {}},
        {"a smaller size", {256, 128, D3DX_DEFAULT, 0}},
        {"a larger size", {1024, 1024, D3DX_DEFAULT, 0}},
        {"three levels", {D3DX_DEFAULT, D3DX_DEFAULT, 3, 0}},
        {"one level", {D3DX_DEFAULT, D3DX_DEFAULT, 1, 0}},
        {"a colour key", {D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, key}},
    };
    const std::wstring path = Write("room.bmp", bmp);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        textureRequest_ = c.request;
        const Outcome direct = Load(Kind::Texture, path);
        ASSERT_EQ(direct.hr, D3D_OK) << direct.lines;
        Preload(Kind::Texture, path);
        const Outcome preloaded = Load(Kind::Texture, path);
        EXPECT_EQ(preloaded.hr, direct.hr) << preloaded.lines;
        EXPECT_TRUE(preloaded.contents == direct.contents) << "the texels differ";
    }
}

// The worker takes the files in turn; a file asked for before the worker
// reached it is loaded by the call itself, with the same result.
TEST_F(PreloadTest, FilesTakenInAnyOrderLoadAsWithoutThePreload) {
    const std::wstring mesh = Write("vesel.x", ReadMedia("vesel.x"));
    const std::wstring fx = Write("main.fx", ReadMedia("main.fx"));
    const std::wstring bmp = Write("room.bmp", ReadMedia("room.bmp"));
    const Outcome directMesh = Load(Kind::Mesh, mesh), directFx = Load(Kind::Effect, fx),
                  directBmp = Load(Kind::Texture, bmp);
    for (int round = 0; round < 3; ++round) {
        Preload(Kind::Mesh, mesh);
        Preload(Kind::Effect, fx);
        Preload(Kind::Texture, bmp);
        // The last first: the worker is still on the mesh.
        const Outcome texture = Load(Kind::Texture, bmp);
        const Outcome effect = Load(Kind::Effect, fx);
        const Outcome loaded = Load(Kind::Mesh, mesh);
        EXPECT_TRUE(texture.hr == directBmp.hr && texture.contents == directBmp.contents) << round;
        EXPECT_TRUE(effect.hr == directFx.hr && effect.contents == directFx.contents) << round;
        EXPECT_TRUE(loaded.hr == directMesh.hr && loaded.contents == directMesh.contents) << round;
    }
}

TEST_F(PreloadTest, PreloadsNeverTakenAreDropped) {
    const std::wstring fx = Write("main.fx", ReadMedia("main.fx"));
    const std::wstring bmp = Write("room.bmp", ReadMedia("room.bmp"));
    Preload(Kind::Effect, fx);
    Preload(Kind::Texture, bmp);
    Preload(Kind::Texture, bmp); // a second preload of one file is the same preload
    d3dx::DropPreloads();
    // Nothing is left to take: the calls read the files themselves.
    fs::remove(dir_ / "main.fx");
    EXPECT_EQ(Load(Kind::Effect, fx).hr, D3DERR_NOTFOUND);
    EXPECT_EQ(Load(Kind::Texture, bmp).hr, D3D_OK);
}

} // namespace
