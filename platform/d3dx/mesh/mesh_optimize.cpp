// ID3DXMesh::OptimizeInplace and Optimize: the new face and vertex orders
// come from PlanOptimization; this file applies them to the buffers, the
// attributes and the caller's adjacency and remap outputs. Everything that
// can fail happens before the mesh is changed.
#include "platform/d3dx/mesh/geometry.h"
#include "platform/d3dx/mesh/mesh_object.h"

#include <cstring>

namespace d3dx::mesh {
namespace {

// Applies a face order and a vertex order, each listing old numbers by new position, to a mesh.
// OptimizeInplace copies the geometry out, obtains the orders, builds the new arrays in memory,
// and then locks and overwrites the buffers before replacing the table and attributes. Inverse
// turns an order into a lookup from old number to new, as renumbering needs: order {2, 0} with
// size 3 gives {1, ~0, 0}, where ~0 marks an entry left out. Optimize runs the same steps on a
// clone.
std::vector<std::uint32_t> Inverse(std::span<const std::uint32_t> order, std::size_t size) {
    std::vector<std::uint32_t> inverse(size, ~0u);
    for (std::size_t i = 0; i < order.size(); ++i)
        inverse[order[i]] = std::uint32_t(i);
    return inverse;
}

// Adjacency in the new face order: entry (new f, e) is old (faceOrder[f], e)
// with its neighbour renumbered. Triangles keep their corner order.
std::vector<DWORD> RemapAdjacency(std::span<const DWORD> adjacency,
                                  std::span<const std::uint32_t> faceOrder) {
    // The order must name each face once, or a neighbour could map to ~0. With faceOrder {2, 0,
    // 1}, newFace is {1, 2, 0}, so a neighbour that was face 1 becomes face 2.
    std::vector<std::uint32_t> newFace = Inverse(faceOrder, faceOrder.size());
    std::vector<DWORD> out(adjacency.size());
    for (std::size_t f = 0; f < faceOrder.size(); ++f)
        for (std::size_t e = 0; e < 3; ++e) {
            DWORD old = adjacency[3 * std::size_t(faceOrder[f]) + e];
            out[3 * f + e] = old == kNoNeighbour ? kNoNeighbour : newFace[old];
        }
    return out;
}

} // namespace

HRESULT MeshObject::OptimizeInplace(DWORD Flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut,
                                    DWORD* pFaceRemap, LPD3DXBUFFER* ppVertexRemap) {
    if ((Flags & D3DXMESHOPT_VERTEXCACHE) && (Flags & D3DXMESHOPT_STRIPREORDER))
        return D3DERR_INVALIDCALL;
    // A lock has handed out a pointer into attributes_, which replacing the array would leave
    // dangling.
    if (attributesLocked_)
        return D3DERR_INVALIDCALL;
    std::size_t faceCount = faces_;
    if (pAdjacencyIn && !AdjacencyValid({pAdjacencyIn, faceCount * 3}, faceCount))
        return D3DERR_INVALIDCALL;

    std::vector<std::uint8_t> vertices;
    std::vector<std::uint32_t> indices;
    HRESULT hr = ReadVertices(&vertices);
    if (SUCCEEDED(hr))
        hr = ReadIndices(this, &indices);
    if (FAILED(hr))
        return hr;
    // The indices are used as subscripts into newVertex below, so they must be in range first.
    for (std::uint32_t i : indices)
        if (i >= vertices_)
            return D3DERR_INVALIDCALL;

    const PreparedResults* ahead = prepared_.get();
    // Positions are compared by count alone because planning takes only the number of vertices. An
    // optimizeFlags without a value never equals Flags, so such results are passed over.
    Reorder plan = ahead && ahead->optimizeFlags == Flags && ahead->positions.size() == vertices_ &&
                           SameBytes(ahead->indices, indices) && SameBytes(ahead->attributes, attributes_)
                       ? ahead->plan
                       : PlanOptimization(Flags, indices, attributes_, vertices_);
    // The plan may leave vertices out, making the new count smaller than vertices_.
    std::vector<std::uint32_t> newVertex = Inverse(plan.vertexOrder, vertices_);
    DWORD newVertexCount = DWORD(plan.vertexOrder.size());

    std::vector<std::uint32_t> newIndices(indices.size());
    std::vector<DWORD> newAttributes(faceCount);
    // Faces move whole: with faceOrder {1, 0}, new face 0 takes the corners of old face 1 in the
    // same order, renumbered, and its attribute.
    for (std::size_t f = 0; f < faceCount; ++f) {
        std::size_t old = plan.faceOrder[f];
        for (std::size_t c = 0; c < 3; ++c)
            newIndices[3 * f + c] = newVertex[indices[3 * old + c]];
        newAttributes[f] = attributes_[old];
    }
    std::size_t stride = layout_.stride;
    std::vector<std::uint8_t> newVertices(std::size_t(newVertexCount) * stride);
    for (std::size_t v = 0; v < newVertexCount; ++v)
        std::memcpy(&newVertices[v * stride], &vertices[std::size_t(plan.vertexOrder[v]) * stride], stride);

    std::vector<DWORD> adjacency;
    // Computed on the old geometry and then renumbered, so it has to use indices rather than
    // newIndices. The plan itself doesn't depend on it.
    if (pAdjacencyOut) {
        if (pAdjacencyIn)
            adjacency.assign(pAdjacencyIn, pAdjacencyIn + faceCount * 3);
        else {
            std::vector<D3DXVECTOR3> positions;
            hr = ReadPositions(this, &positions);
            if (FAILED(hr))
                return hr;
            adjacency = mesh::GenerateAdjacency(positions, indices, 0.0f);
        }
        adjacency = RemapAdjacency(adjacency, plan.faceOrder);
    }

    // Resources first: a smaller vertex buffer and the remap buffer.
    ID3DXBuffer* remap = nullptr;
    // Entry v is the old number of the vertex now at v. The buffer stays in a local until the end,
    // so a failed call doesn't touch the caller's pointer.
    if (ppVertexRemap) {
        hr = D3DXCreateBuffer(newVertexCount * sizeof(DWORD), &remap);
        if (FAILED(hr))
            return hr;
        std::memcpy(remap->GetBufferPointer(), plan.vertexOrder.data(), newVertexCount * sizeof(DWORD));
    }
    IDirect3DVertexBuffer9* newVb = nullptr;
    // If no vertex was dropped, the existing buffer is rewritten in place.
    if (newVertexCount != vertices_) {
        hr = CreateVertexBuffer(newVertexCount, &newVb);
        if (FAILED(hr)) {
            if (remap)
                remap->Release();
            return hr;
        }
    }

    // Write both buffers, locking both before either is changed.
    IDirect3DVertexBuffer9* vb = newVb ? newVb : vb_;
    void *vertexData = nullptr, *indexData = nullptr;
    hr = vb->Lock(0, 0, &vertexData, 0);
    if (SUCCEEDED(hr)) {
        // If this lock fails, the vertex buffer is unlocked again with its contents unchanged.
        hr = ib_->Lock(0, 0, &indexData, 0);
        if (FAILED(hr))
            vb->Unlock();
    }
    if (FAILED(hr)) {
        if (newVb)
            newVb->Release();
        if (remap)
            remap->Release();
        return hr;
    }
    std::memcpy(vertexData, newVertices.data(), newVertices.size());
    if (Uses32BitIndices()) {
        std::memcpy(indexData, newIndices.data(), newIndices.size() * 4);
    } else {
        auto* out = static_cast<std::uint16_t*>(indexData);
        for (std::size_t i = 0; i < newIndices.size(); ++i)
            out[i] = std::uint16_t(newIndices[i]);
    }
    vb->Unlock();
    ib_->Unlock();

    // Only the mesh's own reference to the old buffer is dropped; a caller holding one from
    // GetVertexBuffer keeps that buffer alive.
    if (newVb) {
        vb_->Release();
        vb_ = newVb;
        vertices_ = newVertexCount;
    }
    // The table must be built before newAttributes is moved from.
    table_ = BuildAttributeTable(newIndices, newAttributes);
    attributes_ = std::move(newAttributes);
    prepared_.reset(); // worked out for the geometry as loaded, which is gone
    if (pAdjacencyOut)
        std::copy(adjacency.begin(), adjacency.end(), pAdjacencyOut);
    if (pFaceRemap)
        std::copy(plan.faceOrder.begin(), plan.faceOrder.end(), pFaceRemap);
    if (ppVertexRemap)
        *ppVertexRemap = remap;
    return D3D_OK;
}

HRESULT MeshObject::Optimize(DWORD Flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut, DWORD* pFaceRemap,
                             LPD3DXBUFFER* ppVertexRemap, ID3DXMesh** ppOptMesh) {
    if (!ppOptMesh)
        return D3DERR_INVALIDCALL;
    ID3DXMesh* copy = nullptr;
    // Keeps options, format and device, so the copy differs only by the optimisation.
    HRESULT hr = CloneMeshFVF(options_, fvf_, device_, &copy);
    if (FAILED(hr))
        return hr;
    hr = copy->OptimizeInplace(Flags, pAdjacencyIn, pAdjacencyOut, pFaceRemap, ppVertexRemap);
    // The source mesh is unaffected and *ppOptMesh stays unwritten; releasing the clone is all the
    // cleanup needed.
    if (FAILED(hr)) {
        copy->Release();
        return hr;
    }
    *ppOptMesh = copy;
    return D3D_OK;
}

} // namespace d3dx::mesh
