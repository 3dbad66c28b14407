// Mesh helpers: merging parts, bounds and face normals.
#include "tools/make-media/geometry.h"

#include <algorithm>

namespace media {

// Joins meshes by concatenating their vertex arrays and shifting face indices, and derives boxes
// and normals from the positions.
void append(Mesh& mesh, const Mesh& part) {
    // Must be read before the insert: with 4 vertices present, the part's face {0, 1, 2} becomes
    // {4, 5, 6}.
    auto base = static_cast<std::uint32_t>(mesh.positions.size());
    mesh.positions.insert(mesh.positions.end(), part.positions.begin(), part.positions.end());
    mesh.normals.insert(mesh.normals.end(), part.normals.begin(), part.normals.end());
    mesh.uvs.insert(mesh.uvs.end(), part.uvs.begin(), part.uvs.end());
    for (const Face& f : part.faces)
        mesh.faces.push_back({f[0] + base, f[1] + base, f[2] + base});
}

Box bounds(const Mesh& mesh) {
    if (mesh.positions.empty())
        return {};
    // Starting from a real vertex keeps the origin out of the box of a mesh that lies away from
    // it.
    Box b{mesh.positions.front(), mesh.positions.front()};
    for (const Vec3& p : mesh.positions) {
        b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
        b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
    }
    return b;
}

Vec3 face_normal(const Mesh& mesh, const Face& f) {
    const Vec3& a = mesh.positions[f[0]];
    return cross(mesh.positions[f[1]] - a, mesh.positions[f[2]] - a);
}

} // namespace media
