// The text X-file reader without a device: good fixtures and what they
// load to, a table of broken files with the line and reason of their
// refusal, every prefix and every count made wrong, deep nesting, and the
// memory a huge count may make the reader take.
#include "platform/d3dx/mesh/xfile.h"

#include "alloc_tracker.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>

namespace {

using d3dx::xfile::Error;
using d3dx::xfile::MeshData;
using d3dx_test::ReadFixture;

const char* const kHeader = "xof 0303txt 0032\n";

::testing::AssertionResult Reads(const std::string& text, MeshData* out) {
    // Turns the reader's refusal into the assertion's message, so a failing test prints the line
    // and reason. Tests that expect a refusal call Read directly instead, because they need to
    // look into the Error themselves.
    Error e;
    if (d3dx::xfile::Read(text, out, &e))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "refused at line " << e.line << ": " << e.what;
}

// Compares each component with an absolute tolerance, not one relative to the size of the value. A
// NaN component makes its comparison false, so a vector with a NaN counts as different from
// everything, itself included.
bool Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tol = 1e-5f) {
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol;
}

std::string Str(const D3DXVECTOR3& v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// ---------------------------------------------------------------------------
// Good files
// ---------------------------------------------------------------------------
TEST(XFileReader, CubeWithNormalsTexcoordsAndMaterials) {
    MeshData m;
    ASSERT_TRUE(Reads(ReadFixture("cube.x"), &m));
    // Six quads of two triangles; each corner meets three side normals, so
    // the 8 vertices split into 24.
    EXPECT_EQ(m.indices.size(), 36u);
    // These sizes stop the test when wrong, since the loops below index the three arrays in
    // parallel with the same vertex number.
    ASSERT_EQ(m.positions.size(), 24u);
    ASSERT_EQ(m.normals.size(), 24u);
    ASSERT_EQ(m.texcoords.size(), 24u);
    // Each triangle's vertices carry the normal of its side, and the side's
    // vertices lie in the plane that normal faces.
    for (std::size_t f = 0; f < 12; ++f) {
        // The normal at the triangle's first corner stands for the whole side; the inner loop then
        // holds all three corners to it.
        D3DXVECTOR3 n = m.normals[m.indices[3 * f]];
        for (int c = 0; c < 3; ++c) {
            std::uint32_t v = m.indices[3 * f + c];
            EXPECT_TRUE(Near(m.normals[v], n)) << "face " << f;
            // The cube's sides lie one unit from the origin, so a corner such as (1, 1, -1) dotted
            // with its side's outward normal gives 1. A normal pointing inwards would give -1, so
            // this checks direction as well as plane.
            EXPECT_FLOAT_EQ(D3DXVec3Dot(&m.positions[v], &n), 1.0f)
                << "face " << f << " vertex " << Str(m.positions[v]);
        }
    }
    // The texture coordinate follows its file vertex into every split copy.
    for (std::size_t v = 0; v < 24; ++v) {
        const D3DXVECTOR3& p = m.positions[v];
        bool top = p.y > 0;
        // Texture v grows downwards: corners with positive y expect 0 and the lower ones 1. A copy
        // that lost its link to the file vertex would pick up the wrong value.
        EXPECT_FLOAT_EQ(m.texcoords[v].y, top ? 0.0f : 1.0f) << Str(p);
    }
    // Fans: quad (0,1,2,3) becomes (0,1,2) and (0,2,3).
    EXPECT_EQ(m.indices[0], 0u);
    // The quad's four corners are expected as output vertices 0 to 3, numbered in the order the
    // corners first use them. The second triangle repeats 0 and 2 and adds only 3.
    EXPECT_EQ(m.indices[1], 1u);
    EXPECT_EQ(m.indices[2], 2u);
    EXPECT_EQ(m.indices[3], 0u);
    EXPECT_EQ(m.indices[4], 2u);
    EXPECT_EQ(m.indices[5], 3u);
    // The count must hold before entries 0 and 1 are read. The first material is written inside
    // the list, the second comes in through a reference by name, and the order of the list decides
    // their numbers.
    ASSERT_EQ(m.materials.size(), 2u);
    EXPECT_EQ(m.materials[0].texture, "red.bmp");
    EXPECT_FLOAT_EQ(m.materials[0].d3d.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(m.materials[0].d3d.Power, 16.0f);
    EXPECT_FLOAT_EQ(m.materials[0].d3d.Specular.g, 0.5f);
    EXPECT_EQ(m.materials[1].texture, "");
    EXPECT_FLOAT_EQ(m.materials[1].d3d.Diffuse.b, 1.0f) << "the referenced material Blue";
    // There is one attribute per triangle, not per file face. The file lists 0,0,0,1,1,1 for six
    // quads, and each quad hands its number to both of its triangles, which makes twelve entries.
    EXPECT_EQ(m.attributes, (std::vector<DWORD>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
}

TEST(XFileReader, MeshWithNormalsKeepsItsOwn) {
    MeshData m;
    ASSERT_TRUE(Reads(ReadFixture("up_normals.x"), &m));
    ASSERT_EQ(m.normals.size(), 3u);
    // Three normals for three vertices means nothing was split: a vertex is duplicated only when
    // its corners need different normals, and here they all point up.
    for (const D3DXVECTOR3& n : m.normals)
        EXPECT_TRUE(Near(n, {0, 1, 0})) << Str(n);
}

TEST(XFileReader, MeshWithoutNormalsHasNone) {
    MeshData m;
    ASSERT_TRUE(Reads(ReadFixture("tetra.x"), &m));
    EXPECT_EQ(m.positions.size(), 4u);
    // A file with no normals at all leaves the array empty instead of having them computed. That
    // differs from a file in which some mesh has them, as the frames test below shows.
    EXPECT_TRUE(m.normals.empty());
    EXPECT_EQ(m.texcoords.size(), 4u);
    EXPECT_TRUE(m.materials.empty());
    // Four triangular faces give twelve indices in the file's own order and winding; reordering
    // them would turn faces inside out.
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}));
}

TEST(XFileReader, PolygonsBecomeFansAndUnknownObjectsAreSkipped) {
    MeshData m;
    ASSERT_TRUE(Reads(ReadFixture("fan.x"), &m));
    EXPECT_EQ(m.positions.size(), 5u);
    // A polygon of n corners gives n - 2 triangles that all start at its first corner, so the five
    // corners here give three. The skipped objects must add neither vertices nor indices.
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
}

TEST(XFileReader, FramesPlaceTheirMeshes) {
    MeshData m;
    ASSERT_TRUE(Reads(ReadFixture("frames.x"), &m));
    ASSERT_EQ(m.indices.size(), 9u);
    // Gives the position of corner c of triangle f by going through the index list, so the checks
    // below do not depend on how the vertices are numbered.
    auto triangle = [&](std::size_t f, int c) { return m.positions[m.indices[3 * f + c]]; };
    // Unreferenced top-level Marker at identity, then Root's children: the
    // referenced Shared moved by (10, 0, 0), and Slanted scaled by 2 in x
    // (Child) before that move (Root).
    EXPECT_TRUE(Near(triangle(0, 0), {5, 5, 5}));
    EXPECT_TRUE(Near(triangle(1, 1), {10, 1, 0})) << Str(triangle(1, 1));
    EXPECT_TRUE(Near(triangle(1, 2), {11, 0, 0}));
    // The order of the transforms shows in this corner: local x = 1 is scaled to 2 and then moved
    // to 12. Moving first and scaling afterwards would give (1 + 10) * 2 = 22.
    EXPECT_TRUE(Near(triangle(2, 0), {12, 0, 0})) << Str(triangle(2, 0));
    EXPECT_TRUE(Near(triangle(2, 2), {10, 1, 1}));
    // Normals go through the inverse transpose: the plane x + y = 1 scaled
    // by 2 in x is x/2 + y = 1, facing (1, 2, 0) / sqrt(5).
    ASSERT_EQ(m.normals.size(), m.positions.size());
    // About 0.447, so the expected normal is roughly (0.447, 0.894, 0). Its unit length also
    // checks that the normal is normalised again after the transform.
    float s = 1.0f / std::sqrt(5.0f);
    // Index 6 is the first corner of triangle 2, the slanted one. Its own normal lies along (1, 1,
    // 0); the inverse transpose halves x and gives (1, 2, 0). Using the plain matrix would double
    // x instead and give (2, 1, 0).
    EXPECT_TRUE(Near(m.normals[m.indices[6]], {s, 2 * s, 0})) << Str(m.normals[m.indices[6]]);
    // Meshes of the file without normals get them from their faces.
    EXPECT_TRUE(Near(m.normals[m.indices[0]], {0, 0, -1})) << Str(m.normals[m.indices[0]]);
}

TEST(XFileReader, EmptyFileReadsAsNoFaces) {
    MeshData m;
    ASSERT_TRUE(Reads(kHeader, &m));
    EXPECT_TRUE(m.indices.empty());
    // An object that is known but holds no geometry, followed by a comment at the end, still
    // counts as a file without faces and is no error.
    ASSERT_TRUE(Reads(std::string(kHeader) + "Header { 1; 0; 1; }\n// nothing else\n", &m));
    EXPECT_TRUE(m.indices.empty());
}

// ---------------------------------------------------------------------------
// Bad files: one change to a good fixture, the line it is reported at and
// words of the reason.
// ---------------------------------------------------------------------------
struct BadCase {
    const char* name;
    const char* fixture;
    // The first occurrence in the fixture is the one replaced, so the text has to be specific
    // enough, often down to its leading spaces and trailing comment, to hit the intended place.
    std::string find;
    std::string replace;
    // Counted in the changed text, from 1. A replacement that adds or removes line breaks
    // therefore shifts it.
    int line;
    // Matched as a part of the message, so it may leave out the beginning or the end.
    const char* reason;
};

const BadCase kBadCases[] = {
    {"vertex count above the data", "cube.x", " 8; // count of vertices", " 9; // count of vertices", 29,
     "the vertex list ends after 8 of its 9 entries"},
    {"vertex count below the data", "cube.x", " 8; // count of vertices", " 7; // count of vertices", 28,
     "the vertex list has more entries than its count of 7"},
    {"index past the vertices", "cube.x", " 4;3,2,6,7;,", " 4;3,2,6,8;,", 34,
     "face index 8 is past the 8 vertices"},
    {"negative count", "cube.x", " 8; // count of vertices", " -8; // count of vertices", 21,
     "negative vertex count -8"},
    {"huge count", "cube.x", " 8; // count of vertices", " 2147483648; // count of vertices", 21,
     "vertex count 2147483648 is more than"},
    {"count beyond 32 bits", "cube.x", " 8; // count of vertices", " 99999999999; // count of vertices", 21,
     "out of range"},
    {"non-number", "cube.x", " -1.0;1.0;-1.0;,", " -1.0;one;-1.0;,", 23,
     "expected a vertex coordinate (a number), found name 'one'"},
    {"NaN", "cube.x", " -1.0;1.0;-1.0;,", " -1.0;1.#QNAN0;-1.0;,", 23, "is not a number"},
    {"infinite", "cube.x", " -1.0;1.0;-1.0;,", " -1.0;1e39;-1.0;,", 23, "1e39 is not a finite 32-bit number"},
    {"fractional count", "cube.x", " 6; // count of faces", " 6.5; // count of faces", 30, "a whole number"},
    {"missing separator", "cube.x", " 6; // count of faces", " 6 // count of faces", 31,
     "expected ';' after the face count, found number 4"},
    {"face with two corners", "cube.x", " 4;1,5,6,2;,", " 2;1,5;,", 35, "a face with 2 corners"},
    {"normal faces disagree with faces", "cube.x", "  6; // count of normal faces",
     "  5; // count of normal faces", 46, "MeshNormals lists 5 faces, the mesh has 6"},
    {"normal index past the normals", "cube.x", "  4;5,5,5,5;;", "  4;5,5,5,6;;", 52,
     "normal face index 6 is past the 6 normals"},
    {"normal face with fewer corners", "cube.x", "  4;3,3,3,3;,", "  3;3,3,3;,", 50,
     "normal face 3 has 3 corners, the mesh's face has 4"},
    {"texture coordinates disagree with vertices", "cube.x", "  8; // count of texture coordinates",
     "  7; // count of texture coordinates", 56, "MeshTextureCoords has 7 coordinates for 8 vertices"},
    {"material count above the materials", "cube.x", "  2; // count of materials",
     "  3; // count of materials", 67, "MeshMaterialList declares 3 materials and holds 2"},
    {"material index past the materials", "cube.x", "  0,0,0,1,1,1;", "  0,0,0,1,1,2;", 70,
     "material index 2 is past the 2 materials"},
    {"more face materials than faces", "cube.x", "  6; // count of face materials",
     "  7; // count of face materials", 69, "MeshMaterialList lists 7 faces, the mesh has 6"},
    {"unknown material reference", "cube.x", "{ Blue }", "{ Green }", 80, "no material named 'Green'"},
    {"missing closing brace", "cube.x", "\n }\n}\n", "\n }\n", 82,
     "the file ends inside Mesh opened at line 20"},
    {"extra closing brace", "cube.x", "\n }\n}\n", "\n }\n}\n}\n", 83, "'}' without a matching '{'"},
    {"unexpected character", "cube.x", "Mesh Cube {", "Mesh Cube {@", 20, "unexpected character '@'"},
    {"line break in a string", "cube.x", "\"red.bmp\";", "\"red.bmp;", 77, "a line break inside a string"},
    {"name too long", "cube.x", "Mesh Cube {", "Mesh " + std::string(300, 'a') + " {", 20,
     "a name longer than 255 characters"},
    {"second MeshNormals", "cube.x", " MeshTextureCoords {", " MeshNormals { 0; 0; }\n MeshTextureCoords {",
     55, "a second MeshNormals in one Mesh"},
    {"binary file", "cube.x", "xof 0303txt 0032", "xof 0303bin 0032", 1, "binary X files are not supported"},
    {"zip-compressed file", "cube.x", "xof 0303txt 0032", "xof 0303tzip0032", 1,
     "compressed X files are not supported"},
    {"MSZip-compressed binary file", "cube.x", "xof 0303txt 0032", "xof 0303bzip0032", 1,
     "compressed X files are not supported"},
    {"missing header", "cube.x", "xof 0303txt 0032\n", "", 1, "not an X file"},
    {"unknown version", "cube.x", "xof 0303txt 0032", "xof 0201txt 0032", 1,
     "unsupported X-file version \"0201\""},
    {"unknown mesh reference", "frames.x", "{ Shared }", "{ Nothing }", 40, "no mesh named 'Nothing'"},
    {"singular frame transform", "frames.x", "   2.0,0.0,0.0,0.0,", "   0.0,0.0,0.0,0.0,", 42,
     "the frame's transform matrix is singular"},
    {"matrix with 15 numbers", "frames.x", "   0.0,0.0,0.0,1.0;;\n  }", "   0.0,0.0,1.0;;\n  }", 46,
     "the matrix ends after 15 of its 16 numbers"},
    {"two matrices in a frame", "frames.x", " { Shared }",
     " FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }", 40,
     "a second FrameTransformMatrix in one Frame"},
    {"template without a name", "frames.x", "template Frame {", "template {", 2,
     "expected the template's name"},
};

TEST(XFileReader, BrokenFilesAreRefusedWithLineAndReason) {
    for (const BadCase& c : kBadCases) {
        std::string text = ReadFixture(c.fixture);
        std::size_t at = text.find(c.find);
        // Stops the test when a fixture no longer contains the text. Without this check, replacing
        // at npos would throw instead of naming the case.
        ASSERT_NE(at, std::string::npos) << c.name << ": \"" << c.find << "\" is not in " << c.fixture;
        text.replace(at, c.find.size(), c.replace);
        MeshData m;
        // Puts one vertex into the output as a marker. After the refusal it must still be there
        // alone, which shows that a failed read leaves the caller's mesh as it was.
        m.positions.assign(1, D3DXVECTOR3(7, 7, 7));
        Error e;
        EXPECT_FALSE(d3dx::xfile::Read(text, &m, &e)) << c.name;
        EXPECT_EQ(e.line, c.line) << c.name << ": " << e.what;
        EXPECT_NE(e.what.find(c.reason), std::string::npos) << c.name << ": \"" << e.what << "\"";
        EXPECT_GE(e.column, 1) << c.name;
        EXPECT_EQ(m.positions.size(), 1u) << c.name << ": the output was touched";
    }
}

// Every prefix of a good file is refused, or (when it ends between
// top-level objects) reads as fewer complete objects; none crashes.
TEST(XFileReader, EveryPrefixIsRefusedCleanly) {
    for (const char* name : {"cube.x", "frames.x", "tetra.x", "fan.x", "up_normals.x"}) {
        std::string text = ReadFixture(name);
        MeshData full;
        ASSERT_TRUE(Reads(text, &full)) << name;
        // Prefixes run up to, but not including, the last closing brace, so each of them lacks at
        // least the end of the last object. Anything after that brace is left out, since a cut
        // there would lose no object.
        std::size_t lastBrace = text.rfind('}');
        for (std::size_t n = 0; n <= lastBrace; ++n) {
            std::string prefix = text.substr(0, n);
            MeshData m;
            Error e;
            if (d3dx::xfile::Read(prefix, &m, &e)) {
                // Strictly fewer, which holds only while the last top-level object of every
                // fixture adds triangles. Keep that in mind when adding a fixture to the list.
                EXPECT_LT(m.indices.size(), full.indices.size()) << name << ": prefix of " << n << " bytes";
                continue;
            }
            // A prefix with k line breaks has k + 1 lines, and the reported line must be one of
            // them, even when the error is the end of the text itself.
            int lines = 1 + int(std::count(prefix.begin(), prefix.end(), '\n'));
            EXPECT_GE(e.line, 1) << name << ", " << n << " bytes: " << e.what;
            EXPECT_LE(e.line, lines) << name << ", " << n << " bytes: " << e.what;
            EXPECT_FALSE(e.what.empty());
        }
    }
}

// Counts are marked "// count" in the fixtures; each one made one larger
// and one smaller is refused.
TEST(XFileReader, EveryCountMadeWrongIsRefused) {
    // Group 1 is the number alone and group 2 the rest up to the marker on the same line. Keeping
    // them apart lets the loop replace just the digits, so " 8; // count of vertices" becomes " 9;
    // // count of vertices".
    const std::regex count(R"((\d+)(;[^\n]*// count))");
    for (const char* name : {"cube.x", "frames.x", "tetra.x", "fan.x", "up_normals.x"}) {
        std::string text = ReadFixture(name);
        int found = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), count); it != std::sregex_iterator();
             ++it) {
            ++found;
            long value = std::stol((*it)[1].str());
            for (long changed : {value + 1, value - 1}) {
                // Each change works on a fresh copy. The iterator points into the original text,
                // so editing that text would invalidate it, and two wrong counts at once could
                // hide one another.
                std::string broken = text;
                broken.replace(std::size_t(it->position(1)), std::size_t(it->length(1)),
                               std::to_string(changed));
                MeshData m;
                Error e;
                EXPECT_FALSE(d3dx::xfile::Read(broken, &m, &e))
                    << name << ": count " << value << " made " << changed << " at offset " << it->position(1);
            }
        }
        // Without a minimum, a fixture that lost its count markers would pass with nothing tested.
        EXPECT_GE(found, 2) << name;
    }
}

TEST(XFileReader, DeepNestingIsRefused) {
    std::string text = kHeader;
    for (int i = 0; i < 100; ++i)
        text += "Frame f" + std::to_string(i) + " {\n";
    for (int i = 0; i < 100; ++i)
        text += "}\n";
    MeshData m;
    Error e;
    EXPECT_FALSE(d3dx::xfile::Read(text, &m, &e));
    EXPECT_NE(e.what.find("nested deeper than 64 levels"), std::string::npos) << e.what;
    EXPECT_EQ(e.line, 66);

    // Skipped objects count too.
    std::string skipped = kHeader;
    // All on one line and never closed. The depth must be refused on the way in, because code that
    // descended one call per level without a cap could run out of stack at 100000 levels.
    for (int i = 0; i < 100000; ++i)
        skipped += "Unknown {";
    EXPECT_FALSE(d3dx::xfile::Read(skipped, &m, &e));
    EXPECT_NE(e.what.find("nested deeper"), std::string::npos) << e.what;

    // 64 levels are fine.
    std::string ok = kHeader;
    // Exactly at the cap, and without names, so the test above cannot pass merely because the cap
    // is lower than its message says.
    for (int i = 0; i < 64; ++i)
        ok += "Frame {\n";
    for (int i = 0; i < 64; ++i)
        ok += "}\n";
    EXPECT_TRUE(Reads(ok, &m));
}

TEST(XFileReader, HugeCountsAllocateNothingLarge) {
    // One case for each place where a count sizes something: vertices (twice, both past the signed
    // 32-bit range), faces, corners of a face, and normals.
    const std::string cases[] = {
        std::string(kHeader) + "Mesh {\n2147483648;\n0.0;0.0;0.0;;\n1;\n3;0,0,0;;\n}\n",
        std::string(kHeader) + "Mesh {\n4000000000;\n0.0;0.0;0.0;;\n1;\n3;0,0,0;;\n}\n",
        std::string(kHeader) + "Mesh {\n3;0;0;0;,0;0;0;,0;0;0;;\n1000000;\n3;0,1,2;;\n}\n",
        std::string(kHeader) + "Mesh {\n3;0;0;0;,0;0;0;,0;0;0;;\n1;\n2000000000;0,1,2;;\n}\n",
        std::string(kHeader) + "Mesh {\n3;0;0;0;,0;0;0;,0;0;0;;\n1;\n3;0,1,2;;\nMeshNormals { 900000000; "
                               "0;0;1;; 1; 3;0,0,0;; }\n}\n",
    };
    for (const std::string& text : cases) {
        ASSERT_LT(text.size(), 200u);
        MeshData m;
        Error e;
        // Tracking covers the call to Read alone, so strings built by the test or by failing
        // checks do not count.
        d3dx_test::StartTrackingAllocations();
        bool ok = d3dx::xfile::Read(text, &m, &e);
        std::size_t largest = d3dx_test::StopTrackingAllocations();
        EXPECT_FALSE(ok) << text;
        EXPECT_NE(e.what.find("is more than the"), std::string::npos) << e.what;
        // Reserving by the declared count would break this at once: 1000000 faces at even four
        // bytes each are about 4 MB, against a bound of 64 KB.
        EXPECT_LT(largest, std::size_t(64 * 1024))
            << "largest allocation while reading " << text.size() << " bytes";
    }
}

TEST(XFileReader, InstancingCannotOutgrowTheLimit) {
    // One mesh referenced from many frames: the merged size is checked first.
    std::string text = std::string(kHeader) + "Mesh M {\n3;0;0;0;,1;0;0;,0;1;0;;\n1;\n3;0,1,2;;\n}\n";
    for (int i = 0; i < 50; ++i)
        text += "Frame { { M } }\n";
    d3dx::xfile::Document doc;
    Error e;
    // Parse and Merge are called separately here so that the test can choose the limit. Parsing
    // keeps the mesh once however often it is referenced; the size grows only in Merge.
    ASSERT_TRUE(d3dx::xfile::Parse(text, &doc, &e)) << e.what;
    MeshData m;
    EXPECT_TRUE(d3dx::xfile::Merge(doc, 1 << 20, &m, &e));
    // Fifty, not fifty-one: a mesh that frames refer to is not placed a second time on its own at
    // top level.
    EXPECT_EQ(m.indices.size(), 50u * 3);
    // Fifty placements of three 12-byte positions come to 1800 bytes before any indices, so a
    // limit of 1000 cannot hold them.
    EXPECT_FALSE(d3dx::xfile::Merge(doc, 1000, &m, &e));
    EXPECT_NE(e.what.find("more than the limit"), std::string::npos) << e.what;
}

TEST(XFileReader, EmptyMeshesPlacedByManyFramesCountAgainstTheLimit) {
    // Each reference costs a placement even when the mesh holds nothing.
    std::string text = std::string(kHeader) + "Mesh E {\n0;;\n0;;\n}\nFrame {";
    for (int i = 0; i < 20000; ++i)
        text += " { E }";
    text += " }\n";
    d3dx::xfile::Document doc;
    Error e;
    ASSERT_TRUE(d3dx::xfile::Parse(text, &doc, &e)) << e.what;
    MeshData m;
    d3dx_test::StartTrackingAllocations();
    // The limit is in bytes. With 20000 references, even four bytes for each would come to 80000,
    // past the 65536 allowed, although the merged mesh would have no vertex.
    const bool ok = d3dx::xfile::Merge(doc, 64 * 1024, &m, &e);
    const std::size_t largest = d3dx_test::StopTrackingAllocations();
    EXPECT_FALSE(ok);
    EXPECT_NE(e.what.find("more than the limit of 65536 bytes"), std::string::npos) << e.what;
    EXPECT_LT(largest, std::size_t(128 * 1024)) << "the placements were listed past the limit";
}

// Files of many references, frames or tiny meshes at 12 MB: each costs a few
// bytes of text, and all are refused at a cap before the reader holds much
// more than the file.
struct Bomb {
    std::string name, text;
    const char* refusal; // a part of the error message
};

std::vector<Bomb> Bombs() {
    // The size has to be large enough for the longest unit to pass the cap. "Frame{{E}}" is 10
    // bytes, so 12 MB hold about 1258000 of them, above 1048576, while 10 MB would only just reach
    // it.
    constexpr std::size_t kSize = 12 << 20;
    auto fill = [&](std::string head, const char* unit, const char* tail) {
        // The spare 64 bytes leave room for the last unit, which may run past the target size, and
        // for the short tail, so the text does not have to be copied again.
        head.reserve(kSize + 64);
        while (head.size() < kSize)
            head += unit;
        return head + tail;
    };
    const std::string mesh = std::string(kHeader) + "Mesh E {\n0;;\n0;;\n}\n";
    const char* placements = "more than 1048576";
    const char* meshes = "too many small meshes";
    return {
        {"references in one frame", fill(mesh + "Frame {", "{E}", "}\n"), placements},
        {"frames of one reference", fill(mesh, "Frame{{E}}", ""), placements},
        {"empty frames", fill(kHeader, "Frame{}", ""), placements},
        {"nested frames of references", fill(mesh + "Frame{Frame{", "{E}Frame{{E}}", "}}\n"), placements},
        {"empty meshes", fill(kHeader, "Mesh{0;;0;;}", ""), meshes},
        {"named empty meshes", fill(kHeader, "Mesh a{0;;0;;}", ""), meshes},
        {"one-triangle meshes", fill(kHeader, "Mesh{3;0;0;0;,0;0;0;,0;0;0;;1;3;0,1,2;;}", ""), meshes},
        {"one-triangle meshes in a frame",
         fill(std::string(kHeader) + "Frame{", "Mesh{3;0;0;0;,0;0;0;,0;0;0;;1;3;0,1,2;;}", "}"), meshes},
    };
}

// Tiny meshes past the room are refused at the line of the first mesh that
// does not fit; fewer of them read as usual.
TEST(XFileReader, TinyMeshesPastTheRoomAreRefusedAtTheirLine) {
    const std::string triangle = "Mesh{3;0;0;0;,1;0;0;,0;1;0;;1;3;0,1,2;;}\n";
    std::string text = std::string(kHeader) + "\n";
    for (int i = 0; i < 64; ++i)
        text += triangle;
    MeshData m;
    ASSERT_TRUE(Reads(text, &m));
    EXPECT_EQ(m.indices.size(), 64u * 3);
    while (text.size() < (1 << 20))
        text += triangle;
    Error e;
    EXPECT_FALSE(d3dx::xfile::Read(text, &m, &e));
    EXPECT_NE(e.what.find("too many small meshes"), std::string::npos) << e.what;
    EXPECT_GT(e.line, 2);
    // The header and blank line together are shorter than one mesh line, so the division gives the
    // number of meshes, N. The last mesh is on line N + 2, so a line below N shows that the reader
    // stopped before the end.
    EXPECT_LT(std::size_t(e.line), text.size() / triangle.size());
    EXPECT_EQ(e.column, 1) << "the error names the Mesh that does not fit";
}

// The bytes held at once while a file is read stay within a small multiple
// of its size: every file of the fuzz corpus, and the bombs, which are
// refused at the cap on frames, placements or the meshes' room.
TEST(XFileReader, MemoryStaysWithinASmallMultipleOfTheFile) {
    constexpr std::size_t kTimesFile = 4, kSlack = 64 * 1024;
    std::vector<Bomb> files = Bombs();
    // The bombs come first in the list, so an index below this number tells a bomb from a corpus
    // file.
    const std::size_t bombs = files.size();
    const std::filesystem::path corpus =
        std::filesystem::path(BF_TEST_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / "xfile";
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        files.push_back({entry.path().filename().string(), d3dx_test::ReadFile(entry.path().string()), ""});
    ASSERT_GT(files.size(), bombs) << "no X files in " << corpus;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Bomb& file = files[i];
        MeshData m;
        Error e;
        d3dx_test::StartTrackingAllocations();
        const bool ok = d3dx::xfile::Read(file.text, &m, &e);
        d3dx_test::StopTrackingAllocations();
        // Read right after tracking stops, before a failing check builds its message. The file's
        // text was loaded earlier and is not part of the peak; the mesh being filled is.
        const std::size_t peak = d3dx_test::PeakBytesSinceStart();
        EXPECT_LE(peak, kTimesFile * file.text.size() + kSlack)
            << file.name << ": " << peak << " bytes held at once reading " << file.text.size() << " bytes";
        // Corpus files may be good or broken, so only their memory is checked. A bomb must also be
        // refused, and for the reason it was built to trigger.
        if (i < bombs) {
            EXPECT_FALSE(ok) << file.name;
            EXPECT_NE(e.what.find(file.refusal), std::string::npos) << file.name << ": " << e.what;
        }
    }
}

// Finite numbers in the file can still leave the finite range once the
// frames' transforms are applied; such a file is refused at the transform.
TEST(XFileReader, TransformsThatLeaveTheFiniteNumbersAreRefused) {
    // Both matrices are finite on their own and only their product is not: 1e20 * 1e20 = 1e40 and
    // 1e20 * 1e19 = 1e39, while a 32-bit float ends near 3.4e38. The second case overflows off the
    // diagonal, so checking just the scale would miss it.
    const struct {
        const char* what;
        const char* outer; // the outer frame's matrix (the inner one scales by 1e20)
    } cases[] = {
        {"scale 1e20 twice", "1e20,0,0,0, 0,1e20,0,0, 0,0,1e20,0, 0,0,0,1"},
        {"shear of 1e19 over the inner scale", "1,0,0,0, 1e19,1,0,0, 0,0,1,0, 0,0,0,1"},
    };
    for (const auto& c : cases) {
        const std::string text =
            std::string(kHeader) + "Frame {\n FrameTransformMatrix { " + c.outer +
            ";; }\n Frame {\n  FrameTransformMatrix {\n 1e20,0,0,0, 0,1e20,0,0, 0,0,1e20,0, "
            "0,0,0,1;; }\n  Mesh {\n3;1;1;1;,2;1;1;,1;2;1;;\n1;\n3;0,1,2;;\n}\n }\n}\n";
        MeshData m;
        Error e;
        EXPECT_FALSE(d3dx::xfile::Read(text, &m, &e)) << c.what;
        EXPECT_NE(e.what.find("outside the finite numbers"), std::string::npos) << c.what << ": " << e.what;
        EXPECT_EQ(e.line, 5) << c.what << ": the error names the inner frame's transform";
    }
}

TEST(XFileReader, CommentsTemplatesAndSeparators) {
    // Packs the looser forms of the syntax into one text: a template with an identifier and an
    // array, both comment styles, a leading plus sign, an exponent, a number without a leading
    // zero, and spaces inside a list.
    std::string text =
        std::string(kHeader) +
        "template Foo { <01234567-89AB-CDEF-0123-456789ABCDEF> DWORD a; array FLOAT b[a]; [...] }\n"
        "# a comment\n"
        "Mesh { // another\n"
        "  3; 0.0;0.0;0.0;, +1.0;0.0;0.0;, 0.0;1.5e0;.5;;\n"
        "  1; 3; 0, 2, 1;;\n"
        "  MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }\n"
        "}\n";
    MeshData m;
    ASSERT_TRUE(Reads(text, &m));
    ASSERT_EQ(m.positions.size(), 3u);
    EXPECT_TRUE(Near(m.positions[2], {0, 1.5f, 0.5f}));
    EXPECT_EQ(m.materials.size(), 1u);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 2, 1}));
}

} // namespace
