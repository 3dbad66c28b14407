// Merges the meshes of a parsed X file into one: each mesh is placed by the
// product of its frames' transforms (normals by the inverse transpose),
// polygons become fans of triangles, a vertex whose corners carry different
// normals is split, and every mesh's materials are appended so that a
// triangle's attribute is its material's index in the merged list.
#include "platform/d3dx/mesh/geometry.h"
#include "platform/d3dx/mesh/xfile.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace d3dx::xfile {
namespace {

// Bytes the merged data of one mesh can take at most: every corner a vertex
// of its own (position, normal, texture coordinate) and its triangles.
std::uint64_t MaxBytes(const Mesh& m) {
    std::uint64_t vertices = m.positions.size() + m.corners.size();
    std::uint64_t triangles = m.corners.size();
    return vertices * (12 + 12 + 8) + triangles * (12 + 4);
}

// What one more placement of a mesh costs: its geometry, its copy of the
// materials and at least its world transform, so that an empty mesh
// referenced by many frames still counts against the limit.
std::uint64_t PlacementBytes(const Mesh& m) {
    std::uint64_t materials = 0;
    for (const Material& material : m.materials)
        materials += sizeof(Material) + material.texture.size();
    return MaxBytes(m) + materials + sizeof(D3DXMATRIX) + sizeof(std::uint32_t);
}

// Calls `place(mesh, world, line)` for every placement: the loose meshes at
// identity, then, depth first, each frame's own meshes before its child
// frames, a child's transform applying before its parent's. `line` is that
// of the transform of the frame holding the mesh (0 without one). Stops at
// the first placement `place` refuses, or at a singular transform.
template <typename Place> class Walker {
  public:
    Walker(const Document& doc, const Place& place, Error* error) : doc_(doc), place_(place), error_(error) {}

    bool Run() {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        for (std::uint32_t m : doc_.looseMeshes)
            if (!place_(m, identity, 0))
                return false;
        return Frames(0, doc_.frames.size(), identity, 0);
    }

  private:
    // The words [begin, end) of one frame's body, placed in `world`.
    bool Frames(std::size_t begin, std::size_t end, const D3DXMATRIX& world, int line) {
        const std::vector<std::uint32_t>& words = doc_.frames;
        for (std::size_t i = begin; i < end;) {
            if (words[i] & kFrameWord) {
                i = words[i + 1];
                continue;
            }
            if (!place_(words[i], world, line))
                return false;
            ++i;
        }
        for (std::size_t i = begin; i < end;) {
            if (!(words[i] & kFrameWord)) {
                ++i;
                continue;
            }
            std::uint32_t transform = words[i] & ~kFrameWord;
            D3DXMATRIX local;
            D3DXMatrixIdentity(&local);
            int localLine = 0;
            if (transform != kIdentity) {
                local = doc_.transforms[transform].matrix;
                localLine = doc_.transforms[transform].line;
            }
            if (D3DXMatrixDeterminant(&local) == 0.0f) {
                *error_ = {localLine, 1, "the frame's transform matrix is singular"};
                return false;
            }
            if (!Frames(i + 2, words[i + 1], local * world, localLine))
                return false;
            i = words[i + 1];
        }
        return true;
    }

    const Document& doc_;
    const Place& place_;
    Error* error_;
};

template <typename Place> bool Walk(const Document& doc, const Place& place, Error* error) {
    return Walker<Place>(doc, place, error).Run();
}

Material DefaultMaterial() {
    Material m;
    m.d3d.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    m.d3d.Specular = {0.0f, 0.0f, 0.0f, 1.0f};
    m.d3d.Emissive = {0.0f, 0.0f, 0.0f, 1.0f};
    return m;
}

struct Features {
    bool normals = false, texcoords = false, materials = false;
};

class Merger {
  public:
    Merger(const Features& features, MeshData* out) : features_(features), out_(out) {}
    // False with `error` set when the transform takes a position or normal
    // out of the finite numbers.
    bool Add(const Mesh& mesh, const D3DXMATRIX& world, int line, Error* error);

  private:
    std::uint32_t CornerVertex(const Mesh& mesh, std::size_t corner, std::uint32_t base,
                               const std::vector<D3DXVECTOR3>& normals);
    DWORD MaterialBase(const Mesh& mesh);

    Features features_;
    MeshData* out_;
    std::uint32_t defaultMaterial_ = ~0u;
    // Vertices split off a file vertex, by the normal they carry.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> splits_;
    std::vector<bool> normalSet_;
};

DWORD Merger::MaterialBase(const Mesh& mesh) {
    if (mesh.hasMaterialList) {
        DWORD base = DWORD(out_->materials.size());
        out_->materials.insert(out_->materials.end(), mesh.materials.begin(), mesh.materials.end());
        return base;
    }
    if (!features_.materials)
        return 0;
    if (defaultMaterial_ == ~0u) {
        defaultMaterial_ = std::uint32_t(out_->materials.size());
        out_->materials.push_back(DefaultMaterial());
    }
    return defaultMaterial_;
}

// The merged vertex for a corner: the file vertex itself, or, when the
// corner's normal differs from the one that vertex already has, a copy.
std::uint32_t Merger::CornerVertex(const Mesh& mesh, std::size_t corner, std::uint32_t base,
                                   const std::vector<D3DXVECTOR3>& normals) {
    std::uint32_t v = mesh.corners[corner];
    std::uint32_t out = base + v;
    if (mesh.normals.empty())
        return out;
    const D3DXVECTOR3& n = normals[mesh.normalCorners[corner]];
    if (!normalSet_[v]) {
        normalSet_[v] = true;
        out_->normals[out] = n;
        return out;
    }
    if (out_->normals[out] == n)
        return out;
    std::vector<std::uint32_t>& copies = splits_[v];
    for (std::uint32_t c : copies)
        if (out_->normals[c] == n)
            return c;
    std::uint32_t copy = std::uint32_t(out_->positions.size());
    D3DXVECTOR3 position = out_->positions[out], normal = n;
    out_->positions.push_back(position);
    out_->normals.push_back(normal);
    if (features_.texcoords) {
        D3DXVECTOR2 uv = out_->texcoords[out];
        out_->texcoords.push_back(uv);
    }
    copies.push_back(copy);
    return copy;
}

bool Finite(const D3DXVECTOR3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Merger::Add(const Mesh& mesh, const D3DXMATRIX& world, int line, Error* error) {
    std::uint32_t base = std::uint32_t(out_->positions.size());
    std::size_t firstIndex = out_->indices.size();
    for (const D3DXVECTOR3& p : mesh.positions) {
        D3DXVECTOR3 q;
        D3DXVec3TransformCoord(&q, &p, &world);
        if (!Finite(q)) {
            *error = {line, 1,
                      "the frames' transforms place the position (" + std::to_string(p.x) + ", " +
                          std::to_string(p.y) + ", " + std::to_string(p.z) + ") outside the finite numbers"};
            return false;
        }
        out_->positions.push_back(q);
    }
    if (features_.normals)
        out_->normals.resize(out_->positions.size(), D3DXVECTOR3(0, 0, 0));
    if (features_.texcoords) {
        if (mesh.texcoords.empty())
            out_->texcoords.resize(out_->positions.size(), D3DXVECTOR2(0, 0));
        else
            out_->texcoords.insert(out_->texcoords.end(), mesh.texcoords.begin(), mesh.texcoords.end());
    }

    // Normals go through the inverse transpose so they stay perpendicular
    // under non-uniform scaling.
    std::vector<D3DXVECTOR3> normals(mesh.normals.size());
    if (!mesh.normals.empty()) {
        D3DXMATRIX inverse, normalMatrix;
        D3DXMatrixInverse(&inverse, nullptr, &world);
        D3DXMatrixTranspose(&normalMatrix, &inverse);
        for (std::size_t i = 0; i < normals.size(); ++i) {
            D3DXVec3TransformNormal(&normals[i], &mesh.normals[i], &normalMatrix);
            D3DXVec3Normalize(&normals[i], &normals[i]);
            if (!Finite(normals[i])) {
                *error = {line, 1, "the frames' transforms turn a normal into numbers that are not finite"};
                return false;
            }
        }
    }
    splits_.clear();
    normalSet_.assign(mesh.positions.size(), false);

    DWORD materialBase = MaterialBase(mesh);
    std::size_t corner = 0;
    for (std::size_t face = 0; face < mesh.faceSizes.size(); ++face) {
        std::uint32_t size = mesh.faceSizes[face];
        DWORD attribute = materialBase + (mesh.hasMaterialList ? mesh.faceMaterials[face] : 0);
        std::uint32_t first = CornerVertex(mesh, corner, base, normals);
        std::uint32_t previous = CornerVertex(mesh, corner + 1, base, normals);
        for (std::uint32_t c = 2; c < size; ++c) {
            std::uint32_t current = CornerVertex(mesh, corner + c, base, normals);
            out_->indices.insert(out_->indices.end(), {first, previous, current});
            out_->attributes.push_back(attribute);
            previous = current;
        }
        corner += size;
    }

    // A mesh without normals in a file where others have them gets normals
    // computed from its own faces.
    if (features_.normals && mesh.normals.empty()) {
        std::vector<std::uint32_t> local(out_->indices.begin() + std::ptrdiff_t(firstIndex),
                                         out_->indices.end());
        for (std::uint32_t& i : local)
            i -= base;
        std::span<const D3DXVECTOR3> positions(out_->positions.data() + base, out_->positions.size() - base);
        std::vector<D3DXVECTOR3> computed = mesh::ComputeNormals(positions, local);
        std::copy(computed.begin(), computed.end(), out_->normals.begin() + base);
    }
    return true;
}

} // namespace

bool Merge(const Document& doc, std::size_t maxBytes, MeshData* out, Error* error) {
    // First the budget and what the merged vertices carry, placing nothing;
    // the placements are walked again to merge, never listed.
    std::uint64_t used = 0;
    std::size_t placements = 0;
    Features features;
    bool ok = Walk(
        doc,
        [&](std::uint32_t mesh, const D3DXMATRIX&, int) {
            const Mesh& m = doc.meshes[mesh];
            used += PlacementBytes(m);
            if (used > maxBytes) {
                *error = {0, 0,
                          "the frames place " + std::to_string(placements + 1) +
                              " or more meshes whose geometry and materials take more than the limit of " +
                              std::to_string(maxBytes) + " bytes"};
                return false;
            }
            ++placements;
            features.normals |= !m.normals.empty();
            features.texcoords |= !m.texcoords.empty();
            features.materials |= m.hasMaterialList;
            return true;
        },
        error);
    if (!ok)
        return false;

    MeshData merged;
    Merger merger(features, &merged);
    ok = Walk(
        doc,
        [&](std::uint32_t mesh, const D3DXMATRIX& world, int line) {
            return merger.Add(doc.meshes[mesh], world, line, error);
        },
        error);
    if (!ok)
        return false;
    *out = std::move(merged);
    return true;
}

bool Read(std::string_view text, MeshData* out, Error* error) {
    Document doc;
    if (!Parse(text, &doc, error))
        return false;
    std::size_t limit = std::max<std::size_t>(std::size_t(64) << 20, text.size() * 16);
    return Merge(doc, limit, out, error);
}

} // namespace d3dx::xfile
