// Mesh algorithms on plain arrays: normals (hand-checked on a tetrahedron
// and a ridge), point representatives, adjacency of known meshes, the orders
// of an optimisation and attribute tables.
#include "platform/d3dx/mesh/geometry.h"
#include "platform/d3dx/mesh/xfile.h"

#include "fixtures.h"

#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <set>

namespace {

using d3dx::mesh::kNoNeighbour;
// Marks an edge without a neighbour in the expected tables below.
constexpr DWORD N = kNoNeighbour;

::testing::AssertionResult Near(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float tol = 1e-5f) {
    if (std::fabs(got.x - want.x) <= tol && std::fabs(got.y - want.y) <= tol &&
        std::fabs(got.z - want.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << "), want ("
                                         << want.x << ", " << want.y << ", " << want.z << ")";
}

// A failed read is reported with the reader's message but does not stop the test, which goes on
// with whatever the mesh then holds.
d3dx::xfile::MeshData Load(const char* fixture) {
    d3dx::xfile::MeshData m;
    d3dx::xfile::Error e;
    EXPECT_TRUE(d3dx::xfile::Read(d3dx_test::ReadFixture(fixture), &m, &e)) << e.what;
    return m;
}

// ---------------------------------------------------------------------------
// Normals
// ---------------------------------------------------------------------------
TEST(MeshGeometry, NormalsOfTheCutCornerByHand) {
    d3dx::xfile::MeshData m = Load("tetra.x");
    std::vector<D3DXVECTOR3> n = d3dx::mesh::ComputeNormals(m.positions, m.indices);
    // O meets the three axis faces (area 1/2 each, outward -x, -y, -z);
    // X meets -y, -z and the slanted face, whose weighted normal is
    // (1, 1, 1): (0,-1,0) + (0,0,-1) + (1,1,1) = (1,0,0).
    float s = 1.0f / std::sqrt(3.0f);
    EXPECT_TRUE(Near(n[0], {-s, -s, -s}));
    EXPECT_TRUE(Near(n[1], {1, 0, 0}));
    EXPECT_TRUE(Near(n[2], {0, 1, 0}));
    EXPECT_TRUE(Near(n[3], {0, 0, 1}));
}

// Two faces meeting at a ridge along y, each with its own copies of the
// ridge vertices: (-1,0,-1) and (1,0,-1) before normalising.
struct Ridge {
    // Vertices 0 and 4 lie on one point, 1 and 3 on another. No index is used twice, so the two
    // faces are joined by position alone.
    std::vector<D3DXVECTOR3> positions = {{0, 0, 0}, {0, 1, 0}, {1, 0, -1},
                                          {0, 1, 0}, {0, 0, 0}, {-1, 0, -1}};
    std::vector<std::uint32_t> indices = {0, 1, 2, 3, 4, 5};
};

TEST(MeshGeometry, NormalsWithoutAdjacencyKeepSplitVerticesHard) {
    Ridge r;
    // Without groups each vertex gathers only the faces that name its own index, here one face
    // each, so both sides keep their flat normal.
    std::vector<D3DXVECTOR3> n = d3dx::mesh::ComputeNormals(r.positions, r.indices);
    float s = 1.0f / std::sqrt(2.0f);
    for (int v : {0, 1, 2})
        EXPECT_TRUE(Near(n[v], {-s, 0, -s})) << v;
    for (int v : {3, 4, 5})
        EXPECT_TRUE(Near(n[v], {s, 0, -s})) << v;
}

TEST(MeshGeometry, NormalsWithAdjacencyAreSmoothAcrossTheSeam) {
    Ridge r;
    std::vector<DWORD> adjacency = d3dx::mesh::GenerateAdjacency(r.positions, r.indices, 0.0f);
    // Three entries per face, one per edge. Edge 0 of face 0 runs from the origin to (0,1,0) and
    // edge 0 of face 1 runs back, so the faces name each other there and the other four edges stay
    // open.
    ASSERT_EQ(adjacency, (std::vector<DWORD>{1, N, N, 0, N, N}));
    std::vector<std::uint32_t> groups = d3dx::mesh::GroupsFromAdjacency(r.indices, adjacency, 6);
    // Each vertex gets the lowest index on its point: 3 joins 1 and 4 joins 0, while 2 and 5, off
    // the ridge, stand alone.
    EXPECT_EQ(groups, (std::vector<std::uint32_t>{0, 1, 2, 1, 0, 5}));
    std::vector<D3DXVECTOR3> n = d3dx::mesh::ComputeNormals(r.positions, r.indices, groups);
    float s = 1.0f / std::sqrt(2.0f);
    // The ridge vertices sum both faces: (-1,0,-1) + (1,0,-1) = (0,0,-2), which normalises to
    // (0,0,-1). The outer vertices keep the normal of their one face.
    for (int v : {0, 1, 3, 4})
        EXPECT_TRUE(Near(n[v], {0, 0, -1})) << v;
    EXPECT_TRUE(Near(n[2], {-s, 0, -s}));
    EXPECT_TRUE(Near(n[5], {s, 0, -s}));
}

TEST(MeshGeometry, LargerFacesWeighMore) {
    // A vertex shared by a big face (normal -z) and a small one (normal -x).
    std::vector<D3DXVECTOR3> p = {{0, 0, 0}, {0, 3, 0}, {3, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    std::vector<std::uint32_t> idx = {0, 1, 2, 0, 3, 4};
    // The cross product of two edges is as long as twice the face's area: (0,3,0) x (3,0,0) =
    // (0,0,-9) against (0,0,1) x (0,1,0) = (-1,0,0). Normalising each face before summing would
    // give equal weights and fail here.
    std::vector<D3DXVECTOR3> n = d3dx::mesh::ComputeNormals(p, idx);
    // Weights 9 and 1: (-1, 0, -9) normalised.
    float len = std::sqrt(82.0f);
    EXPECT_TRUE(Near(n[0], {-1 / len, 0, -9 / len}));
}

// ---------------------------------------------------------------------------
// Adjacency
// ---------------------------------------------------------------------------
TEST(MeshGeometry, TwoTrianglesSharingAnEdge) {
    std::vector<D3DXVECTOR3> p = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    // (0,1,2) and (0,2,3): edge 2 of face 0 runs 2->0, edge 0 of face 1 runs 0->2.
    std::vector<std::uint32_t> idx = {0, 1, 2, 0, 2, 3};
    // Entry 3 * face + edge holds the neighbour: entry 2 (face 0, edge 2) is face 1, and entry 3
    // (face 1, edge 0) is face 0.
    EXPECT_EQ(d3dx::mesh::GenerateAdjacency(p, idx, 0.0f), (std::vector<DWORD>{N, N, 1, 0, N, N}));
}

TEST(MeshGeometry, EpsilonJoinsNearbyVertices) {
    // Point 3 lies 5e-7 from point 0 and point 4 lies 5e-7 from point 2. An epsilon of zero keeps
    // them apart, and 1e-6 joins both pairs, which closes the diagonal between the faces.
    std::vector<D3DXVECTOR3> p = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5e-7f, 0, 0}, {1, 1, 5e-7f}, {1, 0, 0}};
    std::vector<std::uint32_t> idx = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(d3dx::mesh::GenerateAdjacency(p, idx, 0.0f), (std::vector<DWORD>{N, N, N, N, N, N}));
    EXPECT_EQ(d3dx::mesh::GenerateAdjacency(p, idx, 1e-6f), (std::vector<DWORD>{N, N, 1, 0, N, N}));
    // A joined point is represented by the lowest index of its group, so 3 becomes 0 and 4 becomes
    // 2.
    std::vector<std::uint32_t> reps = d3dx::mesh::PointRepresentatives(p, 1e-6f);
    EXPECT_EQ(reps, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 5}));
}

// A coordinate that is not a number is near no other point, an infinite one
// only within an infinite epsilon (the cell search converts no NaN to an
// integer on the way).
TEST(MeshGeometry, PointsNotFiniteJoinOnlyWhereTheyAreWithinEpsilon) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<D3DXVECTOR3> p = {{nan, 0, 0}, {nan, 0, 0}, {0, inf, 0},
                                  {0, inf, 0}, {0, 0, 0},   {0, 0, 5e-7f}};
    // Points 0 and 1 are written alike and still stay apart, as do 2 and 3: inf - inf is NaN,
    // which no comparison finds within epsilon. Only the two finite points, 5e-7 apart, join.
    EXPECT_EQ(d3dx::mesh::PointRepresentatives(p, 1e-6f), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 4}));
    // The finite points are infinitely far from points 2 and 3, which an infinite epsilon admits,
    // so these four share representative 2. The NaN points still stand alone.
    EXPECT_EQ(d3dx::mesh::PointRepresentatives(p, inf), (std::vector<std::uint32_t>{0, 1, 2, 2, 2, 2}));
}

TEST(MeshGeometry, EdgesRunTheSameWayAreNotNeighbours) {
    std::vector<D3DXVECTOR3> p = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {-1, 1, 0}};
    // Face 1 is wound the other way round: its edge 0->1 runs like face 0's.
    std::vector<std::uint32_t> idx = {0, 1, 2, 0, 1, 3};
    // All six entries stay empty although the faces share two vertices, since a neighbour has to
    // run the shared edge in the opposite direction.
    EXPECT_EQ(d3dx::mesh::GenerateAdjacency(p, idx, 0.0f), (std::vector<DWORD>(6, N)));
}

TEST(MeshGeometry, CubeWithSplitCornersIsClosed) {
    d3dx::xfile::MeshData m = Load("cube.x");
    // Six sides with four corners of their own make 24 vertices, so no index is shared between
    // sides and their edges can meet only through equal positions.
    ASSERT_EQ(m.positions.size(), 24u);
    std::vector<DWORD> adjacency = d3dx::mesh::GenerateAdjacency(m.positions, m.indices, 1e-6f);
    ASSERT_EQ(adjacency.size(), 36u);
    for (std::size_t f = 0; f < 12; ++f) {
        std::set<DWORD> neighbours;
        for (std::size_t e = 0; e < 3; ++e) {
            DWORD g = adjacency[3 * f + e];
            // These two checks stop the test before g is used as an index: an open edge or a face
            // number past 11 would read outside the table.
            ASSERT_NE(g, N) << "face " << f << " edge " << e;
            ASSERT_LT(g, 12u);
            neighbours.insert(g);
            // The neighbour names this face back across the same edge.
            const DWORD* back = &adjacency[3 * g];
            EXPECT_TRUE(back[0] == f || back[1] == f || back[2] == f) << f << " -> " << g;
        }
        // The set drops repeats, so a face that names one neighbour on two edges fails here.
        EXPECT_EQ(neighbours.size(), 3u) << "face " << f;
    }
    // Face 0 and face 1 are the two halves of one side: their diagonal.
    EXPECT_EQ(adjacency[2], 1u);
    EXPECT_EQ(adjacency[3], 0u);
}

TEST(MeshGeometry, AdjacencyValidity) {
    EXPECT_TRUE(d3dx::mesh::AdjacencyValid(std::vector<DWORD>{N, 1, 0, 0, N, N}, 2));
    // With two faces the entries may be 0, 1 or the no-neighbour mark; 2 is the first number past
    // the end.
    EXPECT_FALSE(d3dx::mesh::AdjacencyValid(std::vector<DWORD>{N, 2, 0, 0, N, N}, 2));
}

// ---------------------------------------------------------------------------
// Optimisation orders
// ---------------------------------------------------------------------------
// A grid of (n x n) quads, its triangles shuffled, two attributes in stripes.
struct Grid {
    std::vector<D3DXVECTOR3> positions;
    std::vector<std::uint32_t> indices;
    // One entry per triangle, in the same order as the index triples.
    std::vector<DWORD> attributes;
};

Grid ShuffledGrid(int n) {
    Grid g;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            g.positions.push_back(D3DXVECTOR3(float(x), float(y), 0));
    g.positions.push_back(D3DXVECTOR3(99, 99, 99)); // used by no face
    std::vector<std::array<std::uint32_t, 3>> tris;
    // Vertices are numbered row by row with n + 1 to a row: for n = 24, at(1, 2) is 2 * 25 + 1 =
    // 51.
    auto at = [n](int x, int y) { return std::uint32_t(y * (n + 1) + x); };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Both halves of a quad start at the same corner and wind the same way, so the shared
            // diagonal runs in opposite directions.
            tris.push_back({at(x, y), at(x, y + 1), at(x + 1, y + 1)});
            tris.push_back({at(x, y), at(x + 1, y + 1), at(x + 1, y)});
        }
    // The fixed seed gives the same shuffle on each run with a given standard library, so the
    // cache figures compared later do not vary.
    std::mt19937 rng(7);
    std::shuffle(tris.begin(), tris.end(), rng);
    for (const auto& t : tris) {
        g.indices.insert(g.indices.end(), t.begin(), t.end());
        // The attribute is taken from the first corner, which both halves of a quad share: a quad
        // starting at vertex 3 gets 1, one starting at vertex 4 gets 0. Setting it after the
        // shuffle leaves the two values mixed along the face list.
        g.attributes.push_back(DWORD(t[0] % 3 == 0 ? 1 : 0));
    }
    return g;
}

using Triangle = std::array<std::array<float, 3>, 3>;

// The triangles as position triples, corners rotated to start at the
// smallest, sorted: equal sets mean the same picture.
std::vector<Triangle> TriangleSet(const std::vector<D3DXVECTOR3>& p, const std::vector<std::uint32_t>& idx) {
    std::vector<Triangle> out;
    for (std::size_t f = 0; f + 2 < idx.size(); f += 3) {
        Triangle t;
        for (int c = 0; c < 3; ++c)
            t[c] = {p[idx[f + c]].x, p[idx[f + c]].y, p[idx[f + c]].z};
        // Rotating, unlike sorting the corners, keeps the winding, so a triangle turned over
        // counts as a different one. Floats are compared exactly, which suits positions that are
        // copied and never recomputed.
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        out.push_back(t);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(MeshGeometry, VertexCacheOrderKeepsTheTrianglesAndImprovesTheCache) {
    Grid g = ShuffledGrid(24);
    std::size_t vertexCount = g.positions.size();
    // The plan gives orders only; the test applies them itself below and keeps the grid as the
    // original to compare with.
    d3dx::mesh::Reorder r =
        d3dx::mesh::PlanOptimization(D3DXMESHOPT_VERTEXCACHE, g.indices, g.attributes, vertexCount);
    ASSERT_EQ(r.faceOrder.size(), g.attributes.size());
    std::vector<std::uint32_t> sortedFaces = r.faceOrder;
    std::sort(sortedFaces.begin(), sortedFaces.end());
    std::vector<std::uint32_t> identity(sortedFaces.size());
    std::iota(identity.begin(), identity.end(), 0u);
    EXPECT_EQ(sortedFaces, identity) << "the face order is a permutation";
    // The grid has 25 * 25 + 1 = 626 vertices, and the one at (99, 99, 99) belongs to no face,
    // which leaves 625.
    EXPECT_EQ(r.vertexOrder.size(), vertexCount - 1) << "the unused vertex is dropped";

    // Apply the orders.
    std::vector<std::uint32_t> newVertex(vertexCount, ~0u);
    for (std::size_t v = 0; v < r.vertexOrder.size(); ++v)
        newVertex[r.vertexOrder[v]] = std::uint32_t(v);
    std::vector<D3DXVECTOR3> positions;
    for (std::uint32_t old : r.vertexOrder)
        positions.push_back(g.positions[old]);
    std::vector<std::uint32_t> indices;
    std::vector<DWORD> attributes;
    for (std::uint32_t f : r.faceOrder) {
        // faceOrder likewise gives the old face for each new place. Corners are taken in their old
        // order, which keeps the winding.
        for (int c = 0; c < 3; ++c)
            indices.push_back(newVertex[g.indices[3 * f + c]]);
        attributes.push_back(g.attributes[f]);
    }
    EXPECT_EQ(TriangleSet(positions, indices), TriangleSet(g.positions, g.indices));
    EXPECT_TRUE(std::is_sorted(attributes.begin(), attributes.end())) << "subsets are contiguous";
    // Vertices follow their first use.
    std::uint32_t next = 0;
    for (std::uint32_t i : indices) {
        // An index may repeat an earlier vertex or be the next unused number: 0, 1, 2, 0, 2, 3
        // passes, while 0, 2 fails because 2 comes before 1 was used.
        ASSERT_LE(i, next);
        if (i == next)
            ++next;
    }
    // ACMR is the number of vertices transformed per triangle, here for a simulated cache of 16
    // entries. The new order has to cut it by more than a quarter.
    float before = meshopt_analyzeVertexCache(g.indices.data(), g.indices.size(), vertexCount, 16, 0, 0).acmr;
    float after = meshopt_analyzeVertexCache(indices.data(), indices.size(), positions.size(), 16, 0, 0).acmr;
    EXPECT_LT(after, before * 0.75f) << "ACMR " << before << " -> " << after;
}

TEST(MeshGeometry, AttributeSortIsStableAndIgnoreVertsKeepsVertices) {
    std::vector<std::uint32_t> idx = {0, 1, 2, 1, 2, 3, 2, 3, 0, 3, 0, 1};
    std::vector<DWORD> attributes = {2, 0, 2, 0};
    d3dx::mesh::Reorder r =
        d3dx::mesh::PlanOptimization(D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_IGNOREVERTS, idx, attributes, 5);
    // Faces 1 and 3 have attribute 0 and faces 0 and 2 have attribute 2; within each attribute the
    // old order stays.
    EXPECT_EQ(r.faceOrder, (std::vector<std::uint32_t>{1, 3, 0, 2}));
    // Vertex 4 is used by no face and yet remains, since the flag leaves the vertices alone.
    EXPECT_EQ(r.vertexOrder, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    d3dx::mesh::Reorder none = d3dx::mesh::PlanOptimization(0, idx, attributes, 5);
    EXPECT_EQ(none.faceOrder, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    // Without flags the faces keep their order, and the plan does not claim they are sorted by
    // attribute.
    EXPECT_FALSE(none.sorted);
}

TEST(MeshGeometry, AttributeTableOfSortedFaces) {
    std::vector<std::uint32_t> idx = {4, 5, 6, 5, 6, 7, 0, 1, 2, 8, 9, 3};
    std::vector<DWORD> attributes = {0, 0, 3, 3};
    std::vector<D3DXATTRIBUTERANGE> t = d3dx::mesh::BuildAttributeTable(idx, attributes);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].AttribId, 0u);
    EXPECT_EQ(t[0].FaceStart, 0u);
    EXPECT_EQ(t[0].FaceCount, 2u);
    // The range runs from the smallest to the largest index of the subset: faces (4,5,6) and
    // (5,6,7) span 4 to 7, so four vertices.
    EXPECT_EQ(t[0].VertexStart, 4u);
    EXPECT_EQ(t[0].VertexCount, 4u);
    // The second entry carries attribute 3 itself; attributes 1 and 2 have no faces and get no
    // entry.
    EXPECT_EQ(t[1].AttribId, 3u);
    EXPECT_EQ(t[1].FaceStart, 2u);
    EXPECT_EQ(t[1].FaceCount, 2u);
    EXPECT_EQ(t[1].VertexStart, 0u);
    // Indices 0, 1, 2, 8, 9 and 3 span 0 to 9, so the count is 10 although only six of these
    // vertices are used.
    EXPECT_EQ(t[1].VertexCount, 10u);
}

} // namespace
