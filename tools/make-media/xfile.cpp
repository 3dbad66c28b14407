// X-file text writer. Vector lists are "x;y;z;" items separated by "," and closed by ";".
#include "tools/make-media/xfile.h"

#include <cstdio>

namespace media {
namespace {

// Fixed six decimals; a value that rounds to zero is written without a minus sign.
void put_number(std::string& out, double v) {
    // Room for a sign, 23 integer digits, the point, six decimals and the terminator.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    std::string_view s = buf;
    if (s == "-0.000000")
        s = "0.000000";
    out += s;
}

// The first ";" closes the item's last member, the second character separates items or ends the
// list: of two items, the first ends in ";," and the second in ";;". An empty list never gets
// here, so only its count is written.
const char* list_end(size_t i, size_t n) {
    return i + 1 == n ? ";;\n" : ";,\n";
}

void put_vectors(std::string& out, const std::vector<Vec3>& v, const char* indent) {
    out += indent + std::to_string(v.size()) + ";\n";
    for (size_t i = 0; i < v.size(); ++i) {
        out += indent;
        put_number(out, v[i].x);
        out += ';';
        put_number(out, v[i].y);
        out += ';';
        put_number(out, v[i].z);
        out += list_end(i, v.size());
    }
}

void put_faces(std::string& out, const std::vector<Face>& faces, const char* indent) {
    out += indent + std::to_string(faces.size()) + ";\n";
    for (size_t i = 0; i < faces.size(); ++i) {
        const Face& f = faces[i];
        out += indent;
        // The leading 3 is the face's index count; face {0, 1, 66} with more to follow becomes
        // "3;0,1,66;,".
        out += "3;" + std::to_string(f[0]) + ',' + std::to_string(f[1]) + ',' + std::to_string(f[2]);
        out += list_end(i, faces.size());
    }
}

void put_uvs(std::string& out, const std::vector<Vec2>& uv) {
    out += " MeshTextureCoords {\n  " + std::to_string(uv.size()) + ";\n";
    for (size_t i = 0; i < uv.size(); ++i) {
        out += "  ";
        put_number(out, uv[i].x);
        out += ';';
        put_number(out, uv[i].y);
        out += list_end(i, uv.size());
    }
    out += " }\n";
}

void put_materials(std::string& out, size_t face_count) {
    out += " MeshMaterialList {\n  1;\n  " + std::to_string(face_count) + ";\n";
    constexpr size_t kPerLine = 32;
    for (size_t i = 0; i < face_count; ++i) {
        if (i % kPerLine == 0)
            out += "  ";
        out += '0';
        // Plain integers have no member terminator, so one ";" ends the list. The last-face test
        // comes first, so that exactly 32 faces end in ";" and not in the line-break comma.
        out += i + 1 == face_count ? ";\n" : (i % kPerLine == kPerLine - 1 ? ",\n" : ",");
    }
    out += "  Material {\n"
           "   1.000000;1.000000;1.000000;1.000000;;\n"
           "   0.000000;\n"
           "   0.000000;0.000000;0.000000;;\n"
           "   0.000000;0.000000;0.000000;;\n"
           "  }\n"
           " }\n";
}

} // namespace

std::string write_x_text(const Mesh& mesh, std::string_view name, std::string_view comment) {
    std::string out = "xof 0303txt 0032\n";
    out += "// ";
    // A line break in here would end the "//" comment and leave the rest to be parsed as data.
    out += comment;
    out += "\nMesh ";
    out += name;
    out += " {\n";
    put_vectors(out, mesh.positions, " ");
    put_faces(out, mesh.faces, " ");
    if (!mesh.normals.empty()) {
        out += " MeshNormals {\n";
        put_vectors(out, mesh.normals, "  ");
        // Normals have their own index list; repeating the mesh's faces is right only while
        // normals[k] belongs to positions[k].
        put_faces(out, mesh.faces, "  ");
        out += " }\n";
    }
    // Texture coordinates carry no indices and match vertices by order, so there must be one per
    // position.
    if (!mesh.uvs.empty())
        put_uvs(out, mesh.uvs);
    put_materials(out, mesh.faces.size());
    out += "}\n";
    return out;
}

} // namespace media
