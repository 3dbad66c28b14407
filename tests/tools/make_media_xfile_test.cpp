// Reads the written X-file text back with a small strict reader and checks that every list has
// the count it announces, separators included, and that it matches the mesh it was made from.
#include "tools/make-media/room.h"
#include "tools/make-media/vessel.h"
#include "tools/make-media/xfile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace media {
namespace {

// Parses mesh text written by write_x_text back into lists and compares them with the Mesh it came
// from. Reader cuts the text into tokens in its constructor; its other methods consume them
// through a shared cursor, so calls have to follow the grammar of the text exactly. parse() drives
// them and fills a ParsedX, and a wrong token, a short text or leftover tokens throw
// std::runtime_error. expect_matches() then holds the result against the mesh.
struct ParsedX {
    std::vector<Vec3> positions, normals;
    std::vector<Face> faces, normal_faces;
    std::vector<Vec2> uvs;
    int materials = 0;
    std::vector<int> material_of_face;
};

class Reader {
  public:
    explicit Reader(const std::string& text) {
        const std::string header = "xof 0303txt 0032\n";
        if (text.compare(0, header.size(), header) != 0)
            throw std::runtime_error("bad header");
        for (size_t i = header.size(); i < text.size();) {
            char c = text[i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
            } else if (text.compare(i, 2, "//") == 0) {
                // Without a closing newline find() gives npos, which ends the loop, so a comment
                // may be the last thing in the text.
                i = text.find('\n', i);
            } else if (c == ';' || c == ',' || c == '{' || c == '}') {
                tokens_.emplace_back(1, c);
                ++i;
            } else {
                // A run of letters, digits, '.', '-' and '_' is one token, so -2.500000 stays
                // whole. An empty run has to throw, since i would not advance.
                size_t j = i;
                while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) ||
                                           text[j] == '.' || text[j] == '-' || text[j] == '_'))
                    ++j;
                if (j == i)
                    throw std::runtime_error(std::string("stray character ") + c);
                tokens_.push_back(text.substr(i, j - i));
                i = j;
            }
        }
    }

    std::string next() {
        if (at_ >= tokens_.size())
            throw std::runtime_error("unexpected end");
        return tokens_[at_++];
    }
    void expect(const std::string& t) {
        std::string got = next();
        if (got != t)
            throw std::runtime_error("expected '" + t + "' got '" + got + "' at token " +
                                     std::to_string(at_));
    }
    double number() { return std::stod(next()); }
    int count() { // "<n>;"
        int n = std::stoi(next());
        expect(";");
        return n;
    }
    // Item separator: "," between items, ";" after the last one.
    void separator(int i, int n) { expect(i + 1 == n ? ";" : ","); }
    bool done() const { return at_ == tokens_.size(); }

    // A vertex ends with its own ';' before the separator, so two read 2;x;y;z;,x;y;z;; and an
    // empty list is just 0; with no terminator. A count too small meets ',' where ';' is due, one
    // too large the reverse.
    std::vector<Vec3> vectors() { // n; x;y;z;, ... x;y;z;;
        std::vector<Vec3> v(count());
        for (int i = 0; i < int(v.size()); ++i) {
            for (double* c : {&v[i].x, &v[i].y, &v[i].z}) {
                *c = number();
                expect(";");
            }
            separator(i, int(v.size()));
        }
        return v;
    }
    // Takes triangles alone: a face has to begin with 3;. A ';' closes its indices before the list
    // separator.
    std::vector<Face> faces() { // n; 3;a,b,c;, ... 3;a,b,c;;
        std::vector<Face> f(count());
        for (int i = 0; i < int(f.size()); ++i) {
            expect("3");
            expect(";");
            for (int k = 0; k < 3; ++k) {
                f[i][k] = static_cast<std::uint32_t>(std::stoul(next()));
                expect(k < 2 ? "," : ";");
            }
            separator(i, int(f.size()));
        }
        return f;
    }

  private:
    std::vector<std::string> tokens_;
    size_t at_ = 0;
};

void material(Reader& r) { // Material { r;g;b;a;; power; s;s;s;; e;e;e;; }
    r.expect("Material");
    r.expect("{");
    // The colours, of four or three numbers, get a second ';' to close the group; the single power
    // value does not.
    for (int group : {4, 1, 3, 3}) {
        for (int i = 0; i < group; ++i) {
            r.number();
            r.expect(";");
        }
        if (group > 1)
            r.expect(";");
    }
    r.expect("}");
}

ParsedX parse(const std::string& text) {
    Reader r(text);
    ParsedX x;
    r.expect("Mesh");
    r.next(); // name
    r.expect("{");
    x.positions = r.vectors();
    x.faces = r.faces();
    // A '}' in place of a block name closes the mesh. Blocks may come in any order, and an absent
    // one leaves its lists empty, which is how the room test sees missing normals.
    for (std::string block = r.next(); block != "}"; block = r.next()) {
        r.expect("{");
        if (block == "MeshNormals") {
            x.normals = r.vectors();
            x.normal_faces = r.faces();
        } else if (block == "MeshTextureCoords") {
            x.uvs.resize(r.count());
            for (int i = 0; i < int(x.uvs.size()); ++i) {
                x.uvs[i].x = r.number();
                r.expect(";");
                x.uvs[i].y = r.number();
                r.expect(";");
                r.separator(i, int(x.uvs.size()));
            }
        } else if (block == "MeshMaterialList") {
            x.materials = r.count();
            x.material_of_face.resize(r.count());
            for (int i = 0; i < int(x.material_of_face.size()); ++i) {
                x.material_of_face[i] = std::stoi(r.next());
                r.separator(i, int(x.material_of_face.size()));
            }
            for (int m = 0; m < x.materials; ++m)
                material(r);
        } else {
            throw std::runtime_error("unknown block " + block);
        }
        r.expect("}");
    }
    if (!r.done())
        throw std::runtime_error("text after the mesh");
    return x;
}

// Sizes are asserted before the loops because those index both sides with the same i. A failed
// ASSERT leaves this function but not the calling test.
void expect_matches(const Mesh& m, const ParsedX& x) {
    ASSERT_EQ(x.positions.size(), m.positions.size());
    ASSERT_EQ(x.faces.size(), m.faces.size());
    // Six decimals put a coordinate off by at most 0.0000005, so the distance stays below
    // 0.00000087 and within the 1e-6 limit.
    for (size_t i = 0; i < m.positions.size(); ++i)
        ASSERT_LT(length(x.positions[i] - m.positions[i]), 1e-6) << "vertex " << i;
    for (size_t i = 0; i < m.faces.size(); ++i) {
        ASSERT_EQ(x.faces[i], m.faces[i]) << "face " << i;
        for (std::uint32_t v : x.faces[i])
            ASSERT_LT(v, m.positions.size());
    }
    ASSERT_EQ(x.uvs.size(), m.positions.size());
    EXPECT_EQ(x.materials, 1);
    ASSERT_EQ(x.material_of_face.size(), m.faces.size());
    for (int id : x.material_of_face)
        ASSERT_EQ(id, 0);
}

TEST(MakeMediaXFile, VesselTextReadsBackWithNormalsAndTextureCoordinates) {
    Mesh m = build_vessel();
    std::string text = write_x_text(m, "vessel", "test");
    ParsedX x;
    ASSERT_NO_THROW(x = parse(text));
    expect_matches(m, x);
    ASSERT_EQ(x.normals.size(), m.positions.size());
    EXPECT_EQ(x.normal_faces, m.faces);
}

TEST(MakeMediaXFile, RoomTextReadsBackWithoutNormals) {
    Mesh m = build_room();
    std::string text = write_x_text(m, "room", "test");
    ParsedX x;
    ASSERT_NO_THROW(x = parse(text));
    expect_matches(m, x);
    EXPECT_TRUE(x.normals.empty());
    EXPECT_EQ(text.find("MeshNormals"), std::string::npos);
}

TEST(MakeMediaXFile, NumbersHaveSixDecimalsAndNoNegativeZero) {
    Mesh m;
    m.positions = {{-0.0000001, 1.23456789, -2.5}, {0, 0, 0}, {1, 0, 0}};
    m.uvs = {{0, 0}, {0, 1}, {1, 0}};
    m.faces = {{0, 1, 2}};
    std::string text = write_x_text(m, "t", "c");
    // -0.0000001 rounds to zero and has to lose its sign; the space before 0.000000 in the pattern
    // rules out a minus there. The final ',' is due because two more vertices follow.
    EXPECT_NE(text.find(" 0.000000;1.234568;-2.500000;,\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("-0.000000"), std::string::npos);
    EXPECT_NO_THROW(parse(text));
}

TEST(MakeMediaXFile, ReaderRejectsAMissingListTerminator) {
    Mesh m = build_room();
    std::string text = write_x_text(m, "room", "test");
    size_t end = text.find(";;\n"); // end of the vertex list
    ASSERT_NE(end, std::string::npos);
    // Takes the second ';' of the pair. The reader then wants the separator after the last vertex
    // and gets the face count instead, so expect() throws.
    text.erase(end + 1, 1);
    EXPECT_THROW(parse(text), std::runtime_error);
}

} // namespace
} // namespace media
