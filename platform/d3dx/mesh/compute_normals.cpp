// D3DXComputeNormals on any mesh: positions and indices read through the
// mesh's locks, area-weighted normals written into its normal component.
#include "platform/d3dx/mesh/fvf_layout.h"
#include "platform/d3dx/mesh/geometry.h"
#include "platform/d3dx/mesh/mesh_object.h"

#include <cstring>

// Computes vertex normals in plain arrays and copies them back into the mesh's own vertex format.
// The format and the caller's adjacency are checked first, then positions and indices are read
// out, and the vertex buffer is locked for writing only once the normals exist, so earlier
// failures leave the vertices unchanged. `pAdjacency` carries no length and must point to three
// entries per face.
HRESULT D3DXComputeNormals(LPD3DXBASEMESH pMesh, const DWORD* pAdjacency) {
    using namespace d3dx::mesh;
    if (!pMesh)
        return D3DERR_INVALIDCALL;
    FvfLayout layout = DescribeFvf(pMesh->GetFVF());
    if (!layout.valid || layout.normal < 0 || layout.positionFloats < 3)
        return D3DERR_INVALIDCALL;
    std::size_t faces = pMesh->GetNumFaces(), vertexCount = pMesh->GetNumVertices();
    if (pAdjacency && !AdjacencyValid({pAdjacency, faces * 3}, faces))
        return D3DERR_INVALIDCALL;

    std::vector<D3DXVECTOR3> positions;
    std::vector<std::uint32_t> indices;
    HRESULT hr = ReadPositions(pMesh, &positions);
    if (SUCCEEDED(hr))
        hr = ReadIndices(pMesh, &indices);
    if (FAILED(hr))
        return hr;
    // Must come before the grouping and the summing, which use these values as subscripts.
    for (std::uint32_t i : indices)
        if (i >= vertexCount)
            return D3DERR_INVALIDCALL;

    // Left empty without adjacency, in which case no normals are shared between vertices.
    std::vector<std::uint32_t> groups;
    if (pAdjacency)
        groups = GroupsFromAdjacency(indices, {pAdjacency, faces * 3}, vertexCount);
    std::vector<D3DXVECTOR3> normals = ComputeNormals(positions, indices, groups);

    void* data = nullptr;
    hr = pMesh->LockVertexBuffer(0, &data);
    if (FAILED(hr))
        return hr;
    auto* bytes = static_cast<std::uint8_t*>(data);
    for (std::size_t v = 0; v < vertexCount; ++v)
        std::memcpy(bytes + v * layout.stride + layout.normal, &normals[v], sizeof(D3DXVECTOR3));
    return pMesh->UnlockVertexBuffer();
}
