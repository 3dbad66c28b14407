// Small vector and mesh types shared by the mesh builders, the X-file writer and the scene maths.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace media {

struct Vec2 {
    double x = 0, y = 0;
};

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(Vec3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) {
    return std::sqrt(dot(a, a));
}
inline Vec3 normalize(Vec3 a) {
    double l = length(a);
    return l > 0 ? a * (1.0 / l) : a;
}

using Face = std::array<std::uint32_t, 3>;

// A triangle mesh as the X file holds it. Front faces wind clockwise as seen from the viewer
// (left-handed, x right, y up, z into the screen), so cross(b - a, c - a) points toward the front.
// `normals` is either empty or holds one normal per vertex.
struct Mesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uvs;
    std::vector<Face> faces;
};

struct Box {
    Vec3 lo, hi;
};

// Appends `part` to `mesh`, renumbering its faces.
void append(Mesh& mesh, const Mesh& part);

// Axis-aligned bounds of the positions (all zero for an empty mesh).
Box bounds(const Mesh& mesh);

// Unnormalised front-side normal of face `f`.
Vec3 face_normal(const Mesh& mesh, const Face& f);

} // namespace media
