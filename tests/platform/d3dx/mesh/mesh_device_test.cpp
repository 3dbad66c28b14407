// ID3DXMesh on a HAL device: loading X files (format, options, subsets,
// materials, adjacency), refused files, cloning to another format,
// computed normals, adjacency, optimisation and drawing of subsets.
#include "platform/d3dx/d3dx9.h"

#include "fixtures.h"
#include "platform/d3dx/device_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

using testsupport::CountOf;

// The entry of an edge without a neighbour in an adjacency table.
constexpr DWORD N = 0xFFFFFFFF;

// Laid out as D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 prescribes, 12 + 12 + 8 = 32 bytes. The
// order of the members matters, since locked buffers are read straight through this type.
struct Vertex {
    D3DXVECTOR3 position, normal;
    D3DXVECTOR2 uv;
};
// The 12-byte layout of D3DFVF_XYZ. TriangleSet takes any vertex type with a member called
// position.
struct PositionOnly {
    D3DXVECTOR3 position;
};

class D3DXMeshTest : public d3dx_test::DeviceTest {
  protected:
    // The caller owns the mesh and any buffers it asks for, and has to release them. A failed load
    // is reported here without ending the test, so the callers check for null before using the
    // mesh.
    ID3DXMesh* Load(const char* fixture, DWORD options = D3DXMESH_MANAGED, DWORD* numMaterials = nullptr,
                    ID3DXBuffer** materials = nullptr, ID3DXBuffer** adjacency = nullptr) {
        std::wstring path = os::FromUtf8(d3dx_test::FixturePath(fixture));
        ID3DXMesh* mesh = nullptr;
        EXPECT_EQ(D3DXLoadMeshFromX(path.c_str(), options, device_, adjacency, materials, nullptr,
                                    numMaterials, &mesh),
                  D3D_OK)
            << fixture;
        return mesh;
    }

    template <typename T> static std::vector<T> Vertices(ID3DXMesh* mesh) {
        // Copying by T is right only if the mesh's stride equals its size, so a test that picks
        // the wrong type for a format is reported here.
        EXPECT_EQ(mesh->GetNumBytesPerVertex(), sizeof(T));
        void* data = nullptr;
        EXPECT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
        // The data is copied out before unlocking, because the pointer holds only while the buffer
        // is locked. Callers can then keep the result across later changes to the mesh.
        std::vector<T> out(static_cast<T*>(data), static_cast<T*>(data) + mesh->GetNumVertices());
        mesh->UnlockVertexBuffer();
        return out;
    }

    static std::vector<std::uint32_t> Indices(ID3DXMesh* mesh) {
        void* data = nullptr;
        EXPECT_EQ(mesh->LockIndexBuffer(D3DLOCK_READONLY, &data), D3D_OK);
        std::size_t n = std::size_t(mesh->GetNumFaces()) * 3;
        std::vector<std::uint32_t> out(n);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = (mesh->GetOptions() & D3DXMESH_32BIT) ? static_cast<std::uint32_t*>(data)[i]
                                                           : static_cast<std::uint16_t*>(data)[i];
        mesh->UnlockIndexBuffer();
        return out;
    }

    static std::vector<DWORD> Attributes(ID3DXMesh* mesh) {
        DWORD* data = nullptr;
        EXPECT_EQ(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &data), D3D_OK);
        // The attribute buffer has one DWORD for each face, not for each vertex.
        std::vector<DWORD> out(data, data + mesh->GetNumFaces());
        mesh->UnlockAttributeBuffer();
        return out;
    }

    static std::vector<D3DXATTRIBUTERANGE> Table(ID3DXMesh* mesh) {
        DWORD n = 0;
        // A null table asks only for the number of entries; the second call then fills a table of
        // that size. A mesh without a table gives zero and an empty vector.
        EXPECT_EQ(mesh->GetAttributeTable(nullptr, &n), D3D_OK);
        std::vector<D3DXATTRIBUTERANGE> table(n);
        if (n) {
            EXPECT_EQ(mesh->GetAttributeTable(table.data(), &n), D3D_OK);
        }
        return table;
    }

    // Triangles as sorted position triples (corners rotated to start at the
    // smallest): the same set means the same picture.
    template <typename T>
    static std::vector<std::array<std::array<float, 3>, 3>> TriangleSet(ID3DXMesh* mesh) {
        std::vector<T> v = Vertices<T>(mesh);
        std::vector<std::uint32_t> idx = Indices(mesh);
        std::vector<std::array<std::array<float, 3>, 3>> out;
        for (std::size_t f = 0; f < idx.size(); f += 3) {
            std::array<std::array<float, 3>, 3> t;
            for (int c = 0; c < 3; ++c) {
                const D3DXVECTOR3& p = v[idx[f + c]].position;
                t[c] = {p.x, p.y, p.z};
            }
            // The rotation leaves the winding as it is, so a triangle turned over would not match.
            // Sorting the list afterwards makes the order of the faces irrelevant.
            std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
            out.push_back(t);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

bool Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tol = 1e-5f) {
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------
TEST_F(D3DXMeshTest, LoadsTheCubeWithItsSubsetsAndMaterials) {
    DWORD numMaterials = 0;
    ID3DXBuffer* materials = nullptr;
    ID3DXBuffer* adjacency = nullptr;
    ID3DXMesh* mesh = Load("cube.x", D3DXMESH_MANAGED, &numMaterials, &materials, &adjacency);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetNumFaces(), 12u);
    EXPECT_EQ(mesh->GetNumVertices(), 24u);
    EXPECT_EQ(mesh->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    EXPECT_EQ(mesh->GetOptions(), DWORD(D3DXMESH_MANAGED));
    // 12 bytes of position, 12 of normal and 8 of texture coordinates.
    EXPECT_EQ(mesh->GetNumBytesPerVertex(), 32u);

    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    // Both getters add a reference, which the two Release calls below give back.
    ASSERT_EQ(mesh->GetVertexBuffer(&vb), D3D_OK);
    ASSERT_EQ(mesh->GetIndexBuffer(&ib), D3D_OK);
    D3DVERTEXBUFFER_DESC vbDesc{};
    D3DINDEXBUFFER_DESC ibDesc{};
    vb->GetDesc(&vbDesc);
    ib->GetDesc(&ibDesc);
    EXPECT_EQ(vbDesc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(ibDesc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(ibDesc.Format, D3DFMT_INDEX16);
    EXPECT_EQ(vbDesc.Size, 24u * 32);
    vb->Release();
    ib->Release();

    std::vector<D3DXATTRIBUTERANGE> table = Table(mesh);
    // One entry per material, with the faces of each in one run: 0 to 5 and then 6 to 11.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].AttribId, 0u);
    EXPECT_EQ(table[0].FaceStart, 0u);
    EXPECT_EQ(table[0].FaceCount, 6u);
    EXPECT_EQ(table[1].AttribId, 1u);
    EXPECT_EQ(table[1].FaceStart, 6u);
    EXPECT_EQ(table[1].FaceCount, 6u);

    ASSERT_EQ(numMaterials, 2u);
    ASSERT_NE(materials, nullptr);
    // The buffer holds an array of D3DXMATERIAL, and m points into it, so everything is read
    // before the buffer is released.
    auto* m = static_cast<D3DXMATERIAL*>(materials->GetBufferPointer());
    EXPECT_STREQ(m[0].pTextureFilename, "red.bmp");
    EXPECT_FLOAT_EQ(m[0].MatD3D.Diffuse.r, 1.0f);
    // A material without a texture has a null name, not an empty string.
    EXPECT_EQ(m[1].pTextureFilename, nullptr);
    EXPECT_FLOAT_EQ(m[1].MatD3D.Power, 8.0f);
    materials->Release();

    ASSERT_NE(adjacency, nullptr);
    // Three DWORDs for each of the 12 faces.
    ASSERT_EQ(adjacency->GetBufferSize(), 36u * 4);
    std::vector<DWORD> generated(36);
    // The loader's adjacency has to match what the mesh itself works out. Epsilon zero is enough
    // because the split corners are exact copies of one another.
    ASSERT_EQ(mesh->GenerateAdjacency(0.0f, generated.data()), D3D_OK);
    EXPECT_EQ(std::memcmp(adjacency->GetBufferPointer(), generated.data(), 36 * 4), 0);
    EXPECT_EQ(std::count(generated.begin(), generated.end(), N), 0) << "the cube is closed";
    adjacency->Release();

    // The file's normals are kept: each vertex has the normal of its side.
    for (const Vertex& v : Vertices<Vertex>(mesh))
        EXPECT_FLOAT_EQ(D3DXVec3Dot(&v.position, &v.normal), 1.0f);
    mesh->Release();
}

TEST_F(D3DXMeshTest, MeshWithoutNormalsHasPositionsAndTexcoordsOnly) {
    ID3DXMesh* mesh = Load("tetra.x", D3DXMESH_SYSTEMMEM);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_TEX1));
    EXPECT_EQ(mesh->GetOptions(), DWORD(D3DXMESH_SYSTEMMEM));
    // 12 bytes of position and 8 of texture coordinates; no room is kept for the missing normal.
    EXPECT_EQ(mesh->GetNumBytesPerVertex(), 20u);
    DWORD n = 0;
    mesh->GetAttributeTable(nullptr, &n);
    EXPECT_EQ(n, 1u);
    mesh->Release();
}

TEST_F(D3DXMeshTest, ManyVerticesGet32BitIndices) {
    std::string text = "xof 0303txt 0032\nMesh {\n70000;\n";
    // Builds 70000 vertices in a row, more than a 16-bit index can number. A comma separates them
    // and a semicolon closes the list after the last.
    for (int i = 0; i < 70000; ++i)
        text += std::to_string(i) + ";0;0;" + (i + 1 < 70000 ? ",\n" : ";\n");
    // The single face names vertex 69999, which cut to 16 bits would become 69999 - 65536 = 4463,
    // so a wrong index width shows in the comparison below.
    text += "1;\n3;0,69999,1;;\n}\n";
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXLoadMeshFromXInMemory(text.data(), DWORD(text.size()), D3DXMESH_MANAGED, device_, nullptr,
                                        nullptr, nullptr, nullptr, &mesh),
              D3D_OK);
    // The loader adds the 32-bit flag by itself; the caller asked only for the managed pool.
    EXPECT_EQ(mesh->GetOptions(), DWORD(D3DXMESH_MANAGED | D3DXMESH_32BIT));
    EXPECT_EQ(Indices(mesh), (std::vector<std::uint32_t>{0, 69999, 1}));
    ID3DXMesh* clone = nullptr;
    // The options leave out D3DXMESH_32BIT, so the clone is refused instead of having its indices
    // cut short.
    EXPECT_EQ(mesh->CloneMeshFVF(D3DXMESH_MANAGED, mesh->GetFVF(), device_, &clone), D3DERR_INVALIDCALL)
        << "16-bit indices cannot hold 70000 vertices";
    EXPECT_EQ(clone, nullptr);
    mesh->Release();
}

TEST_F(D3DXMeshTest, RefusedFilesChangeNothingAndSayWhy) {
    // A made-up address that is never followed. It serves, like the 77, to show that a failed load
    // leaves the caller's variables as they were.
    ID3DXMesh* untouched = reinterpret_cast<ID3DXMesh*>(0x1234);
    ID3DXMesh* mesh = untouched;
    DWORD numMaterials = 77;

    d3dx_test::DebuggerLines missing;
    EXPECT_EQ(D3DXLoadMeshFromX(L"/no/such/file.x", D3DXMESH_MANAGED, device_, nullptr, nullptr, nullptr,
                                &numMaterials, &mesh),
              D3DERR_NOTFOUND);
    EXPECT_EQ(missing.Take(), "/no/such/file.x: no such file\n");

    std::string text = d3dx_test::ReadFixture("cube.x");
    // The replacement is as long as the original text, so the line and column in the message still
    // fit the fixture. Index 8 is the first one past vertices 0 to 7.
    text.replace(text.find(" 4;3,2,6,7;,"), 12, " 4;3,2,6,8;,");
    d3dx_test::DebuggerLines bad;
    EXPECT_EQ(D3DXLoadMeshFromXInMemory(text.data(), DWORD(text.size()), D3DXMESH_MANAGED, device_, nullptr,
                                        nullptr, nullptr, &numMaterials, &mesh),
              D3DXERR_INVALIDDATA);
    // The message counts the 8 vertices written in the file, not the 24 the loaded mesh has once
    // the corners are split.
    EXPECT_EQ(bad.Take(), "(X file in memory)(34): face index 8 is past the 8 vertices (column 10)\n");

    // A header with nothing after it is readable but holds no mesh, which has an error code of its
    // own, apart from damaged data.
    std::string empty = "xof 0303txt 0032\n";
    d3dx_test::DebuggerLines none;
    EXPECT_EQ(D3DXLoadMeshFromXInMemory(empty.data(), DWORD(empty.size()), D3DXMESH_MANAGED, device_, nullptr,
                                        nullptr, nullptr, &numMaterials, &mesh),
              D3DXERR_LOADEDMESHHASNODATA);
    EXPECT_EQ(none.Take(), "(X file in memory): the file holds no mesh with faces\n");

    EXPECT_EQ(mesh, untouched);
    EXPECT_EQ(numMaterials, 77u);
    // A null device is the caller's mistake and gets D3DERR_INVALIDCALL, not one of the codes for
    // a bad or absent file.
    EXPECT_EQ(D3DXLoadMeshFromX(L"x.x", D3DXMESH_MANAGED, nullptr, nullptr, nullptr, nullptr, nullptr, &mesh),
              D3DERR_INVALIDCALL);
}

// ---------------------------------------------------------------------------
// Clone and normals
// ---------------------------------------------------------------------------
TEST_F(D3DXMeshTest, CloneAddsAZeroNormalAndKeepsTheRest) {
    ID3DXMesh* mesh = Load("tetra.x");
    ASSERT_NE(mesh, nullptr);
    ID3DXMesh* clone = nullptr;
    // The new format puts the normal between position and texture coordinates, so uv moves from
    // offset 12 to 24. A plain byte copy of each vertex would put uv where the normal belongs.
    ASSERT_EQ(mesh->CloneMeshFVF(mesh->GetOptions(), mesh->GetFVF() | D3DFVF_NORMAL, device_, &clone),
              D3D_OK);
    EXPECT_EQ(clone->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    EXPECT_EQ(clone->GetOptions(), mesh->GetOptions());
    EXPECT_EQ(clone->GetNumFaces(), mesh->GetNumFaces());
    EXPECT_EQ(Indices(clone), Indices(mesh));
    EXPECT_EQ(Attributes(clone), Attributes(mesh));
    EXPECT_EQ(Table(clone).size(), Table(mesh).size());
    // The 20-byte layout of the source mesh, which has no normal.
    struct Plain {
        D3DXVECTOR3 position;
        D3DXVECTOR2 uv;
    };
    std::vector<Plain> before = Vertices<Plain>(mesh);
    std::vector<Vertex> after = Vertices<Vertex>(clone);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t v = 0; v < after.size(); ++v) {
        // Compared exactly, since cloning copies these values and has nothing to compute.
        EXPECT_TRUE(after[v].position == before[v].position) << v;
        EXPECT_TRUE(after[v].uv == before[v].uv) << v;
        EXPECT_TRUE(after[v].normal == D3DXVECTOR3(0, 0, 0)) << v;
    }

    // Normals from the faces, hand-checked (see the fixture).
    ASSERT_EQ(D3DXComputeNormals(clone, nullptr), D3D_OK);
    after = Vertices<Vertex>(clone);
    float s = 1.0f / std::sqrt(3.0f);
    EXPECT_TRUE(Near(after[0].normal, {-s, -s, -s}));
    EXPECT_TRUE(Near(after[1].normal, {1, 0, 0}));
    EXPECT_TRUE(Near(after[2].normal, {0, 1, 0}));
    EXPECT_TRUE(Near(after[3].normal, {0, 0, 1}));
    EXPECT_TRUE(after[2].uv == before[2].uv) << "computing normals leaves the rest alone";

    // The source mesh was loaded without normals and cloning did not change it, so there is
    // nowhere to write the result.
    EXPECT_EQ(D3DXComputeNormals(mesh, nullptr), D3DERR_INVALIDCALL) << "no normal in the format";
    clone->Release();
    mesh->Release();
}

TEST_F(D3DXMeshTest, ComputedNormalsWithAdjacencyAreSmoothAcrossSplitVertices) {
    ID3DXMesh* mesh = Load("cube.x");
    ASSERT_NE(mesh, nullptr);
    std::vector<DWORD> adjacency(36);
    ASSERT_EQ(mesh->GenerateAdjacency(1e-6f, adjacency.data()), D3D_OK);
    // This overwrites the normals from the file, which differ between the three copies of a
    // corner. The adjacency is what lets the copies be treated as one point.
    ASSERT_EQ(D3DXComputeNormals(mesh, adjacency.data()), D3D_OK);
    // Every corner's three copies now share one normal pointing out of the
    // corner, on the diagonal's side of each axis.
    std::vector<Vertex> v = Vertices<Vertex>(mesh);
    for (const Vertex& a : v) {
        EXPECT_NEAR(D3DXVec3Length(&a.normal), 1.0f, 1e-5f);
        // The product is positive only if normal and position have the same sign on that axis, so
        // one check serves all eight corners.
        EXPECT_GT(a.normal.x * a.position.x, 0.0f);
        EXPECT_GT(a.normal.y * a.position.y, 0.0f);
        EXPECT_GT(a.normal.z * a.position.z, 0.0f);
        for (const Vertex& b : v)
            if (a.position == b.position) {
                // Copies of a corner have to get the very same normal, so no tolerance is given.
                EXPECT_TRUE(a.normal == b.normal);
            }
    }
    // 99 is neither one of the 12 faces nor the no-neighbour mark, so the whole table is refused.
    adjacency[0] = 99;
    EXPECT_EQ(D3DXComputeNormals(mesh, adjacency.data()), D3DERR_INVALIDCALL) << "adjacency naming no face";
    mesh->Release();
}

// ---------------------------------------------------------------------------
// Optimisation
// ---------------------------------------------------------------------------
TEST_F(D3DXMeshTest, OptimizedMeshDrawsTheSameTriangles) {
    ID3DXMesh* mesh = Load("cube.x");
    ASSERT_NE(mesh, nullptr);
    // Taken first, because the optimisation below rewrites the mesh in place.
    auto before = TriangleSet<Vertex>(mesh);
    std::vector<DWORD> adjacency(36), adjacencyOut(36), faceRemap(12);
    ASSERT_EQ(mesh->GenerateAdjacency(1e-6f, adjacency.data()), D3D_OK);
    ID3DXBuffer* vertexRemap = nullptr;
    // The adjacency describes the faces before the call. The new adjacency and the face remap go
    // into arrays the caller has sized, while the vertex remap comes back as a buffer the caller
    // releases.
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, adjacency.data(), adjacencyOut.data(),
                                    faceRemap.data(), &vertexRemap),
              D3D_OK);
    EXPECT_EQ(TriangleSet<Vertex>(mesh), before);
    // Every vertex of the cube belongs to a face, so none is dropped.
    EXPECT_EQ(mesh->GetNumVertices(), 24u);
    ASSERT_NE(vertexRemap, nullptr);
    EXPECT_EQ(vertexRemap->GetBufferSize(), 24u * 4);
    vertexRemap->Release();
    std::vector<DWORD> sortedRemap = faceRemap;
    // Sorted, the remap has to read 0 to 11: each old face appears once, with none lost or
    // doubled.
    std::sort(sortedRemap.begin(), sortedRemap.end());
    std::vector<DWORD> identity(12);
    std::iota(identity.begin(), identity.end(), 0u);
    EXPECT_EQ(sortedRemap, identity);

    // The adjacency handed back describes the new order.
    std::vector<DWORD> regenerated(36);
    // Worked out afresh from the reordered faces. Rows left in the old order, or entries still
    // holding old face numbers, would make the two tables differ.
    ASSERT_EQ(mesh->GenerateAdjacency(1e-6f, regenerated.data()), D3D_OK);
    EXPECT_EQ(adjacencyOut, regenerated);

    // Subsets stay contiguous: faces 0-5 material 0, 6-11 material 1.
    std::vector<D3DXATTRIBUTERANGE> table = Table(mesh);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].FaceCount, 6u);
    EXPECT_EQ(table[1].FaceStart, 6u);
    std::vector<DWORD> attributes = Attributes(mesh);
    EXPECT_TRUE(std::is_sorted(attributes.begin(), attributes.end()));

    // The faces are numbered 0 to 11, so 12 is the first invalid entry.
    adjacency[5] = 12;
    EXPECT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, adjacency.data(), nullptr, nullptr, nullptr),
              D3DERR_INVALIDCALL);
    mesh->Release();
}

TEST_F(D3DXMeshTest, AttributeSortBuildsTheTableAndCompactDropsUnusedVertices) {
    ID3DXMesh* mesh = nullptr;
    // Room for 4 faces and 7 vertices; the test fills all three buffers by hand.
    ASSERT_EQ(D3DXCreateMeshFVF(4, 7, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, device_, &mesh), D3D_OK);
    // Four triangles over vertices 0-5 (6 is unused), attributes 1, 0, 1, 0.
    D3DXVECTOR3* v = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v)), D3D_OK);
    for (int i = 0; i < 7; ++i)
        v[i] = D3DXVECTOR3(float(i), float(i * i), 0);
    mesh->UnlockVertexBuffer();
    std::uint16_t* idx = nullptr;
    ASSERT_EQ(mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&idx)), D3D_OK);
    const std::uint16_t indices[] = {0, 1, 2, 3, 4, 5, 0, 2, 4, 1, 3, 5};
    std::copy(std::begin(indices), std::end(indices), idx);
    mesh->UnlockIndexBuffer();
    DWORD* attr = nullptr;
    ASSERT_EQ(mesh->LockAttributeBuffer(0, &attr), D3D_OK);
    const DWORD attributes[] = {1, 0, 1, 0};
    std::copy(std::begin(attributes), std::end(attributes), attr);
    mesh->UnlockAttributeBuffer();
    // Writing the attribute buffer does not build a table; the sort below does.
    EXPECT_TRUE(Table(mesh).empty());

    auto before = TriangleSet<PositionOnly>(mesh);
    std::vector<DWORD> faceRemap(4);
    // An attribute sort needs no adjacency, so null is accepted here.
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, nullptr, nullptr, faceRemap.data(), nullptr),
              D3D_OK);
    // Entry i is the old number of the face now at place i. Old faces 1 and 3 have attribute 0 and
    // come first, then 0 and 2, each pair in its old order.
    EXPECT_EQ(faceRemap, (std::vector<DWORD>{1, 3, 0, 2}));
    EXPECT_EQ(Attributes(mesh), (std::vector<DWORD>{0, 0, 1, 1}));
    EXPECT_EQ(mesh->GetNumVertices(), 6u) << "the unused vertex is gone";
    EXPECT_EQ(TriangleSet<PositionOnly>(mesh), before);
    std::vector<D3DXATTRIBUTERANGE> table = Table(mesh);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].AttribId, 0u);
    EXPECT_EQ(table[0].FaceStart, 0u);
    EXPECT_EQ(table[0].FaceCount, 2u);
    EXPECT_EQ(table[1].AttribId, 1u);
    EXPECT_EQ(table[1].FaceStart, 2u);
    EXPECT_EQ(table[1].FaceCount, 2u);
    // Vertices in first-use order: faces (3,4,5) (1,3,5) come first.
    EXPECT_EQ(table[0].VertexStart, 0u);
    // Old vertices 3, 4, 5 and 1 become 0, 1, 2 and 3 in order of first use, so subset 0 covers
    // exactly four vertices from 0 on.
    EXPECT_EQ(table[0].VertexCount, 4u);
    mesh->Release();
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------
TEST_F(D3DXMeshTest, DrawSubsetDrawsOnlyThatSubset) {
    // Matches D3DFVF_XYZRHW | D3DFVF_DIFFUSE. Such positions are already in screen space, so the
    // test needs no matrices.
    struct Screen {
        float x, y, z, rhw;
        D3DCOLOR color;
    };
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXCreateMeshFVF(4, 8, D3DXMESH_MANAGED, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, device_, &mesh),
              D3D_OK);
    Screen* v = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v)), D3D_OK);
    // Left half red (subset 0), right half green (subset 1); clockwise quads.
    auto quad = [&](int first, float x0, float x1, D3DCOLOR c) {
        // Direct3D 9 puts pixel centres at whole coordinates, so edges are moved by half a pixel.
        // The left quad runs from -0.5 to 31.5 and covers pixel columns 0 to 31, and the right one
        // starts at column 32 without overlap.
        v[first + 0] = {x0 - 0.5f, -0.5f, 0.5f, 1, c};
        v[first + 1] = {x1 - 0.5f, -0.5f, 0.5f, 1, c};
        v[first + 2] = {x1 - 0.5f, 63.5f, 0.5f, 1, c};
        v[first + 3] = {x0 - 0.5f, 63.5f, 0.5f, 1, c};
    };
    quad(0, 0, 32, 0xFFFF0000);
    quad(4, 32, 64, 0xFF00FF00);
    mesh->UnlockVertexBuffer();
    std::uint16_t* idx = nullptr;
    ASSERT_EQ(mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&idx)), D3D_OK);
    // The right quad's faces come first and have attribute 1, so the sort has to move faces before
    // subset 0 leads the list.
    const std::uint16_t indices[] = {4, 5, 6, 4, 6, 7, 0, 1, 2, 0, 2, 3};
    std::copy(std::begin(indices), std::end(indices), idx);
    mesh->UnlockIndexBuffer();
    DWORD* attr = nullptr;
    ASSERT_EQ(mesh->LockAttributeBuffer(0, &attr), D3D_OK);
    attr[0] = attr[1] = 1;
    attr[2] = attr[3] = 0;
    mesh->UnlockAttributeBuffer();
    // The sort gives each subset one run of faces. The flag leaves the 8 vertices where they are,
    // since only the faces need to move.
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_IGNOREVERTS, nullptr, nullptr, nullptr,
                                    nullptr),
              D3D_OK);

    // With culling and depth testing off, only the choice of subset decides which half is painted.
    ASSERT_EQ(device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZENABLE, FALSE), D3D_OK);
    for (DWORD subset : {1u, 0u}) {
        // Each pass starts from blue, so the half painted in the pass before cannot be mistaken
        // for this one's.
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        ASSERT_EQ(mesh->DrawSubset(subset), D3D_OK) << d3d9::LastErrorText(device_);
        EXPECT_EQ(mesh->DrawSubset(7), D3D_OK) << "a subset without faces draws nothing";
        ASSERT_EQ(device_->EndScene(), D3D_OK);

        IDirect3DSurface9 *back = nullptr, *copy = nullptr;
        ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        // GetRenderTargetData copies into a system-memory surface of the same size and format as
        // the back buffer, which can then be locked and read.
        ASSERT_EQ(
            device_->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
            D3D_OK);
        ASSERT_EQ(device_->GetRenderTargetData(back, copy), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        auto at = [&](int x, int y) {
            // Pitch is in bytes and may exceed the row's width, so it is divided by 4 to step in
            // pixels. The mask drops alpha and leaves red, green and blue.
            return static_cast<const std::uint32_t*>(locked.pBits)[y * (locked.Pitch / 4) + x] & 0xFFFFFF;
        };
        // Column 10 lies in the left half and column 50 in the right. Both are read before
        // unlocking, as the lambda reads through the locked pointer.
        std::uint32_t left = at(10, 30), right = at(50, 30);
        copy->UnlockRect();
        copy->Release();
        back->Release();
        // The half of the subset drawn shows its own colour, and the other half has to be the blue
        // of the clear.
        EXPECT_EQ(left, subset == 0 ? 0xFF0000u : 0x0000FFu)
            << "subset " << subset << std::hex << " left " << left;
        EXPECT_EQ(right, subset == 1 ? 0x00FF00u : 0x0000FFu)
            << "subset " << subset << std::hex << " right " << right;
    }
    mesh->Release();
}

TEST_F(D3DXMeshTest, MeshesHoldTheDeviceAndCountTheirBuffers) {
    ULONG before = CountOf(device_);
    ID3DXMesh* mesh = Load("cube.x");
    ASSERT_NE(mesh, nullptr);
    // Only a rise is asked for, as the number of references a mesh and its buffers take is not
    // fixed here.
    EXPECT_GT(CountOf(device_), before);
    IDirect3DDevice9* d = nullptr;
    ASSERT_EQ(mesh->GetDevice(&d), D3D_OK);
    EXPECT_EQ(d, device_);
    // GetDevice adds a reference, which would otherwise spoil the count at the end.
    d->Release();
    ID3DXMesh* clone = nullptr;
    // The clone differs in pool and format and has buffers of its own, so it can be released after
    // its source.
    ASSERT_EQ(mesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, device_, &clone), D3D_OK);
    EXPECT_EQ(clone->GetNumBytesPerVertex(), 12u);
    mesh->Release();
    clone->Release();
    // The count is back where it began once both meshes are gone, so neither they nor their
    // buffers still hold the device.
    EXPECT_EQ(CountOf(device_), before);
}

} // namespace
