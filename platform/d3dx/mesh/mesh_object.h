// ID3DXMesh over a device's vertex and index buffers (internal). The
// attribute buffer and the attribute table live in system memory.
#pragma once

#include "platform/d3dx/d3dx9mesh.h"
#include "platform/d3dx/mesh/fvf_layout.h"

#include "platform/d3dx/mesh/geometry.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace d3dx::mesh {

// Whether two arrays hold the same bytes (floats compared bit for bit).
template <typename T> bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Results of GenerateAdjacency and of OptimizeInplace's planning worked out
// ahead (by a preload, on its worker) for the geometry a mesh was loaded
// with. They are pure functions of their inputs, which are kept with them: a
// call uses a result only when its own inputs are the same, bit for bit, and
// otherwise computes it as always.
struct PreparedResults {
    std::vector<D3DXVECTOR3> positions;
    std::vector<std::uint32_t> indices;
    std::vector<DWORD> attributes;
    std::optional<float> adjacencyEpsilon;
    std::vector<DWORD> adjacency;
    std::optional<DWORD> optimizeFlags;
    Reorder plan;
};

class MeshObject final : public ID3DXMesh {
  public:
    // Checks the arguments and makes the buffers, zero-filled.
    static HRESULT Create(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                          IDirect3DDevice9* device, MeshObject** out);

    // Whole-buffer access for the loader and the algorithms.
    HRESULT WriteVertices(std::span<const std::uint8_t> bytes);
    HRESULT WriteIndices(std::span<const std::uint32_t> indices);
    void SetAttributes(std::vector<DWORD> attributes, std::vector<D3DXATTRIBUTERANGE> table);
    void SetPrepared(std::shared_ptr<const PreparedResults> prepared) { prepared_ = std::move(prepared); }

    // IUnknown
    ULONG AddRef() override;
    ULONG Release() override;

    // ID3DXBaseMesh
    HRESULT DrawSubset(DWORD AttribId) override;
    DWORD GetNumFaces() override { return faces_; }
    DWORD GetNumVertices() override { return vertices_; }
    DWORD GetFVF() override { return fvf_; }
    DWORD GetNumBytesPerVertex() override { return layout_.stride; }
    DWORD GetOptions() override { return options_; }
    HRESULT GetDevice(LPDIRECT3DDEVICE9* ppDevice) override;
    HRESULT CloneMeshFVF(DWORD Options, DWORD FVF, LPDIRECT3DDEVICE9 pD3DDevice,
                         ID3DXMesh** ppCloneMesh) override;
    HRESULT GetVertexBuffer(LPDIRECT3DVERTEXBUFFER9* ppVB) override;
    HRESULT GetIndexBuffer(LPDIRECT3DINDEXBUFFER9* ppIB) override;
    HRESULT LockVertexBuffer(DWORD Flags, LPVOID* ppData) override;
    HRESULT UnlockVertexBuffer() override;
    HRESULT LockIndexBuffer(DWORD Flags, LPVOID* ppData) override;
    HRESULT UnlockIndexBuffer() override;
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* pAttribTable, DWORD* pAttribTableSize) override;
    HRESULT GenerateAdjacency(FLOAT Epsilon, DWORD* pAdjacency) override;

    // ID3DXMesh
    HRESULT LockAttributeBuffer(DWORD Flags, DWORD** ppData) override;
    HRESULT UnlockAttributeBuffer() override;
    HRESULT OptimizeInplace(DWORD Flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut, DWORD* pFaceRemap,
                            LPD3DXBUFFER* ppVertexRemap) override;
    HRESULT Optimize(DWORD Flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut, DWORD* pFaceRemap,
                     LPD3DXBUFFER* ppVertexRemap, ID3DXMesh** ppOptMesh) override;
    HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* pAttribTable, DWORD cAttribTableSize) override;

  private:
    MeshObject() = default;
    ~MeshObject() override;

    bool Uses32BitIndices() const { return (options_ & D3DXMESH_32BIT) != 0; }
    HRESULT CreateVertexBuffer(DWORD numVertices, IDirect3DVertexBuffer9** out) const;
    HRESULT CreateIndexBuffer(IDirect3DIndexBuffer9** out) const;
    HRESULT ReadVertices(std::vector<std::uint8_t>* bytes);

    IDirect3DDevice9* device_ = nullptr;
    IDirect3DVertexBuffer9* vb_ = nullptr;
    IDirect3DIndexBuffer9* ib_ = nullptr;
    DWORD faces_ = 0;
    DWORD vertices_ = 0;
    DWORD fvf_ = 0;
    DWORD options_ = 0;
    FvfLayout layout_;
    std::vector<DWORD> attributes_;
    std::vector<D3DXATTRIBUTERANGE> table_;
    bool attributesLocked_ = false;
    bool attributesWritable_ = false;
    std::atomic<ULONG> refs_{1};
    std::shared_ptr<const PreparedResults> prepared_; // null when nothing was worked out ahead
};

// Indices and positions of any ID3DXBaseMesh, read through its locks.
HRESULT ReadIndices(ID3DXBaseMesh* mesh, std::vector<std::uint32_t>* indices);
HRESULT ReadPositions(ID3DXBaseMesh* mesh, std::vector<D3DXVECTOR3>* positions);

} // namespace d3dx::mesh
