// LoadMesh and OptimizeMesh on a HAL device: the media search's not-found
// code comes back and leaves the out variable alone; a file with normals
// keeps them and its format; a file without gets normals from its faces;
// the optimised mesh draws the same triangles.
#include "resources/mesh.h"
#include "support/device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Laid out like D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1: 12 + 12 + 8 = 32 bytes a vertex. A
// locked buffer may be read through it just when the mesh has exactly that format; a mesh without
// texture coordinates has a stride of 24 and must be read another way.
struct Vertex {
    D3DXVECTOR3 position, normal;
    D3DXVECTOR2 uv;
};

class LoadMeshTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!d3d9::HalAvailable())
            GTEST_SKIP() << "no OpenGL 3.3 context can be made here";
        // The media search starts in the working directory: the mesh fixtures.
        const char* root = std::getenv("BF_SOURCE_DIR");
        std::string fixtures = std::string(root ? root : BF_TEST_SOURCE_DIR) + "/tests/fixtures/mesh";
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(fixtures);
        ASSERT_TRUE(os::InitVideo());
        testsupport::DeviceOptions o;
        o.title = L"mesh test";
        ASSERT_EQ(parts_.OpenDevice(o), D3D_OK);
        d3d_ = parts_.d3d;
        device_ = parts_.device;
    }
    // Google Test calls this after a skipped or failed SetUp too. previous_ is still empty if
    // SetUp stopped before the directory change, and then there is nothing to go back to.
    void TearDown() override {
        parts_.CloseDevice();
        device_ = nullptr;
        if (!previous_.empty())
            std::filesystem::current_path(previous_);
    }

    // Copies the vertices out, so the result stays valid after the unlock and after later changes
    // to the mesh. The mesh must have the format of Vertex.
    static std::vector<Vertex> Vertices(ID3DXMesh* mesh) {
        void* data = nullptr;
        EXPECT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
        std::vector<Vertex> out(static_cast<Vertex*>(data),
                                static_cast<Vertex*>(data) + mesh->GetNumVertices());
        mesh->UnlockVertexBuffer();
        return out;
    }

    // Gives a form of the mesh that does not depend on the order of its vertices, its faces or the
    // starting corner of a face, so two meshes that draw the same triangles compare equal. Only
    // positions take part; normals and texture coordinates are ignored.
    static std::vector<std::array<float, 9>> Triangles(ID3DXMesh* mesh) {
        std::vector<Vertex> v = Vertices(mesh);
        void* data = nullptr;
        EXPECT_EQ(mesh->LockIndexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
        // Valid for meshes made without D3DXMESH_32BIT, whose indices are 16 bits wide.
        const auto* idx = static_cast<const std::uint16_t*>(data);
        std::vector<std::array<float, 9>> out;
        for (DWORD f = 0; f < mesh->GetNumFaces(); ++f) {
            std::array<std::array<float, 3>, 3> t;
            for (int c = 0; c < 3; ++c) {
                const D3DXVECTOR3& p = v[idx[3 * f + c]].position;
                t[c] = {p.x, p.y, p.z};
            }
            // Turns the smallest corner to the front without changing the winding: (1,0,0) (0,0,0)
            // (0,1,0) becomes (0,0,0) (0,1,0) (1,0,0). Sorting the corners instead would make a
            // flipped triangle look equal to the right one.
            std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
            out.push_back({t[0][0], t[0][1], t[0][2], t[1][0], t[1][1], t[1][2], t[2][0], t[2][1], t[2][2]});
        }
        mesh->UnlockIndexBuffer();
        std::sort(out.begin(), out.end());
        return out;
    }

    std::filesystem::path previous_;
    testsupport::OffscreenDevice parts_;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

TEST_F(LoadMeshTest, MissingFileReturnsMediaNotFoundAndLeavesTheMeshAlone) {
    // A marker that is compared and never dereferenced. It is not null, so a LoadMesh that cleared
    // the out variable on failure would be noticed as well.
    ID3DXMesh* untouched = reinterpret_cast<ID3DXMesh*>(0x1234);
    ID3DXMesh* mesh = untouched;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LoadMesh(device_, L"no-such-mesh.x", &mesh), DXUTERR_MEDIANOTFOUND);
    std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(mesh, untouched);
    EXPECT_NE(
        lines.find("): DXUTFindDXSDKMediaFileCch( str, MAX_PATH, strFileName ) hr=DXUTERR_MEDIANOTFOUND "
                   "(0x80040903)\n"),
        std::string::npos)
        << lines;
}

TEST_F(LoadMeshTest, FileWithNormalsKeepsThemAndItsFormat) {
    // The file's normals point up; normals from the face would point to -z.
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(LoadMesh(device_, L"up_normals.x", &mesh), S_OK);
    EXPECT_EQ(mesh->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL));
    EXPECT_EQ(mesh->GetOptions(), DWORD(D3DXMESH_MANAGED));
    void* data = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
    // Read as plain floats because this format has no texture coordinates: six floats a vertex,
    // position then normal. The normal of vertex 2 is at floats 15, 16 and 17.
    const float* v = static_cast<const float*>(data);
    for (DWORD i = 0; i < mesh->GetNumVertices(); ++i) {
        EXPECT_EQ(v[6 * i + 3], 0.0f) << i;
        EXPECT_EQ(v[6 * i + 4], 1.0f) << i;
        EXPECT_EQ(v[6 * i + 5], 0.0f) << i;
    }
    mesh->UnlockVertexBuffer();
    mesh->Release();
}

TEST_F(LoadMeshTest, FileWithoutNormalsGetsThemFromItsFaces) {
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(LoadMesh(device_, L"tetra.x", &mesh), S_OK);
    EXPECT_EQ(mesh->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    EXPECT_EQ(mesh->GetOptions(), DWORD(D3DXMESH_MANAGED));
    std::vector<Vertex> v = Vertices(mesh);
    ASSERT_EQ(v.size(), 4u);
    // About 0.577, the size of each component of a unit vector whose three components are equally
    // large.
    float s = 1.0f / std::sqrt(3.0f);
    EXPECT_NEAR(v[0].normal.x, -s, 1e-5f);
    EXPECT_NEAR(v[0].normal.z, -s, 1e-5f);
    EXPECT_NEAR(v[1].normal.x, 1.0f, 1e-5f);
    EXPECT_NEAR(v[3].normal.z, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(v[2].uv.y, 1.0f) << "texture coordinates survive the clone";
    mesh->Release();
}

TEST_F(LoadMeshTest, OptimizeMeshKeepsThePointerAndTheTriangles) {
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(LoadMesh(device_, L"cube.x", &mesh), S_OK);
    // A second pointer to the same object without a reference of its own, so the single Release at
    // the end is enough.
    ID3DXMesh* original = mesh;
    auto before = Triangles(mesh);
    EXPECT_EQ(OptimizeMesh(device_, &mesh), S_OK);
    EXPECT_EQ(mesh, original);
    EXPECT_EQ(Triangles(mesh), before);
    mesh->Release();
}

} // namespace
