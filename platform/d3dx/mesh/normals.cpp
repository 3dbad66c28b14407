// Vertex normals from faces: cross products of the edges (their length is
// twice the face's area, so larger faces weigh more) summed per vertex or
// per vertex group, then normalised.
#include "platform/d3dx/mesh/geometry.h"

namespace d3dx::mesh {

std::vector<D3DXVECTOR3> ComputeNormals(std::span<const D3DXVECTOR3> positions,
                                        std::span<const std::uint32_t> indices,
                                        std::span<const std::uint32_t> groups) {
    auto groupOf = [&](std::uint32_t v) { return groups.empty() ? v : groups[v]; };
    std::vector<D3DXVECTOR3> sums(positions.size(), D3DXVECTOR3(0, 0, 0));
    for (std::size_t f = 0; f + 2 < indices.size(); f += 3) {
        const D3DXVECTOR3& p0 = positions[indices[f]];
        D3DXVECTOR3 e1 = positions[indices[f + 1]] - p0, e2 = positions[indices[f + 2]] - p0, n;
        // Clockwise front faces in a left-handed space: e1 x e2 points out.
        D3DXVec3Cross(&n, &e1, &e2);
        for (int c = 0; c < 3; ++c)
            sums[groupOf(indices[f + c])] += n;
    }
    std::vector<D3DXVECTOR3> normals(positions.size());
    for (std::size_t v = 0; v < positions.size(); ++v)
        D3DXVec3Normalize(&normals[v], &sums[groupOf(std::uint32_t(v))]);
    return normals;
}

} // namespace d3dx::mesh
