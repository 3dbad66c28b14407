// ID3DXMesh: creation of its buffers from the mesh options, locks, the
// attribute buffer and table, drawing of subsets, cloning to another format
// and adjacency. Optimisation is in mesh_optimize.cpp.
#include "platform/d3dx/mesh/mesh_object.h"

#include "platform/d3dx/mesh/geometry.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace d3dx::mesh {
namespace {

// Implements a mesh as one vertex buffer and one index buffer on the device, plus an attribute per
// face and an optional table of ranges in system memory. Create fixes the counts, format and
// options, and the other methods derive buffer sizes and index width from them. Reads and writes
// of whole buffers go through short locks that are closed before the method returns. Drawing
// prefers the table and falls back to scanning the attributes when it is empty, so whoever changes
// the attributes must replace or clear the table too. Adjacency is computed from copies of the
// buffers, unless results prepared for identical input are attached.
constexpr DWORD kMax16BitVertices = 0xFFFF;

struct BufferPlacement {
    D3DPOOL pool;
    DWORD usage;
};

// Serves both buffers: the caller passes the vertex or the index variant of each flag. System
// memory wins if both pool flags are set, and the default pool is used if neither is. The managed
// and write-only flags together, for example, give the managed pool with write-only usage.
BufferPlacement Placement(DWORD options, DWORD systemmem, DWORD managed, DWORD writeonly, DWORD dynamic,
                          DWORD software) {
    BufferPlacement p{D3DPOOL_DEFAULT, 0};
    if (options & systemmem)
        p.pool = D3DPOOL_SYSTEMMEM;
    else if (options & managed)
        p.pool = D3DPOOL_MANAGED;
    if (options & writeonly)
        p.usage |= D3DUSAGE_WRITEONLY;
    if (options & dynamic)
        p.usage |= D3DUSAGE_DYNAMIC;
    if (options & software)
        p.usage |= D3DUSAGE_SOFTWAREPROCESSING;
    // This option has no separate vertex and index variants, so it is tested directly and applies
    // to both buffers.
    if (options & D3DXMESH_DONOTCLIP)
        p.usage |= D3DUSAGE_DONOTCLIP;
    return p;
}

} // namespace

// ---------------------------------------------------------------------------
// Creation and lifetime
// ---------------------------------------------------------------------------
HRESULT MeshObject::Create(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                           IDirect3DDevice9* device, MeshObject** out) {
    if (!device || !out || numFaces == 0 || numVertices == 0)
        return D3DERR_INVALIDCALL;
    FvfLayout layout = DescribeFvf(fvf);
    if (!layout.valid)
        return D3DERR_INVALIDCALL;
    // The loader adds the 32-bit flag itself before it gets here; other callers must pass it for
    // more than 65535 vertices.
    if (!(options & D3DXMESH_32BIT) && numVertices > kMax16BitVertices)
        return D3DERR_INVALIDCALL;
    // Computed in 64 bits because the product can exceed a UINT: 800,000,000 faces with 16-bit
    // indices need 4,800,000,000 bytes, which would wrap to 505,032,704. Once this check has
    // passed, the buffer methods can multiply in 32 bits.
    std::uint64_t indexBytes = std::uint64_t(numFaces) * 3 * ((options & D3DXMESH_32BIT) ? 4 : 2);
    std::uint64_t vertexBytes = std::uint64_t(numVertices) * layout.stride;
    if (indexBytes > std::numeric_limits<UINT>::max() || vertexBytes > std::numeric_limits<UINT>::max())
        return E_OUTOFMEMORY;

    // A new object starts with one reference, which goes to the caller on success and is dropped
    // by the Release below on failure.
    auto* mesh = new (std::nothrow) MeshObject();
    if (!mesh)
        return E_OUTOFMEMORY;
    mesh->device_ = device;
    // Taken before any step that can fail, so that it always balances the Release in the
    // destructor.
    device->AddRef();
    mesh->faces_ = numFaces;
    mesh->vertices_ = numVertices;
    mesh->fvf_ = fvf;
    mesh->options_ = options;
    mesh->layout_ = layout;
    // The fields above must be set first, since both buffer methods take their size, format and
    // placement from them.
    HRESULT hr = mesh->CreateVertexBuffer(numVertices, &mesh->vb_);
    if (SUCCEEDED(hr))
        hr = mesh->CreateIndexBuffer(&mesh->ib_);
    if (SUCCEEDED(hr)) {
        // The vector reports lack of memory by throwing; it is turned into a return code here so
        // that the buffers already made are still released.
        try {
            mesh->attributes_.assign(numFaces, 0);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    // An empty span asks for zeros. A new buffer has no defined contents, so without this a mesh
    // could be drawn or read with random data.
    if (SUCCEEDED(hr))
        hr = mesh->WriteVertices({});
    if (SUCCEEDED(hr))
        hr = mesh->WriteIndices({});
    if (FAILED(hr)) {
        mesh->Release();
        return hr;
    }
    *out = mesh;
    return D3D_OK;
}

// Also cleans up after a Create that stopped halfway, which is why each pointer may still be null.
// The buffers go before the device they were made on.
MeshObject::~MeshObject() {
    if (vb_)
        vb_->Release();
    if (ib_)
        ib_->Release();
    if (device_)
        device_->Release();
}

ULONG MeshObject::AddRef() {
    return ++refs_;
}

ULONG MeshObject::Release() {
    // The decision uses the value returned by the atomic decrement. Reading the counter again
    // could see another thread's change, and after the delete the member no longer exists.
    ULONG left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT MeshObject::CreateVertexBuffer(DWORD numVertices, IDirect3DVertexBuffer9** out) const {
    BufferPlacement p = Placement(options_, D3DXMESH_VB_SYSTEMMEM, D3DXMESH_VB_MANAGED, D3DXMESH_VB_WRITEONLY,
                                  D3DXMESH_VB_DYNAMIC, D3DXMESH_VB_SOFTWAREPROCESSING);
    return device_->CreateVertexBuffer(numVertices * layout_.stride, p.usage, fvf_, p.pool, out, nullptr);
}

HRESULT MeshObject::CreateIndexBuffer(IDirect3DIndexBuffer9** out) const {
    BufferPlacement p = Placement(options_, D3DXMESH_IB_SYSTEMMEM, D3DXMESH_IB_MANAGED, D3DXMESH_IB_WRITEONLY,
                                  D3DXMESH_IB_DYNAMIC, D3DXMESH_IB_SOFTWAREPROCESSING);
    // Three indices per face, at the width the options ask for: 100 faces take 600 bytes with
    // 16-bit indices and 1200 with 32-bit ones.
    UINT bytes = faces_ * 3 * (Uses32BitIndices() ? 4 : 2);
    return device_->CreateIndexBuffer(bytes, p.usage, Uses32BitIndices() ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                      p.pool, out, nullptr);
}

// ---------------------------------------------------------------------------
// Whole-buffer access
// ---------------------------------------------------------------------------
// Writes `bytes` (all vertices) or, when empty, zeros.
HRESULT MeshObject::WriteVertices(std::span<const std::uint8_t> bytes) {
    std::size_t size = std::size_t(vertices_) * layout_.stride;
    // A partial write is refused before the lock, so the buffer keeps its old contents.
    if (!bytes.empty() && bytes.size() != size)
        return D3DERR_INVALIDCALL;
    void* data = nullptr;
    HRESULT hr = vb_->Lock(0, 0, &data, 0);
    if (FAILED(hr))
        return hr;
    if (bytes.empty())
        std::memset(data, 0, size);
    else
        std::memcpy(data, bytes.data(), size);
    return vb_->Unlock();
}

// Writes all indices (converted to the buffer's size) or, when empty, zeros.
HRESULT MeshObject::WriteIndices(std::span<const std::uint32_t> indices) {
    std::size_t count = std::size_t(faces_) * 3;
    if (!indices.empty() && indices.size() != count)
        return D3DERR_INVALIDCALL;
    void* data = nullptr;
    HRESULT hr = ib_->Lock(0, 0, &data, 0);
    if (FAILED(hr))
        return hr;
    if (indices.empty()) {
        std::memset(data, 0, count * (Uses32BitIndices() ? 4 : 2));
    } else if (Uses32BitIndices()) {
        std::memcpy(data, indices.data(), count * 4);
    } else {
        auto* out = static_cast<std::uint16_t*>(data);
        // Narrowing loses nothing for an index below the vertex count, because Create allows at
        // most 65535 vertices without the 32-bit option.
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<std::uint16_t>(indices[i]);
    }
    return ib_->Unlock();
}

// Copies the vertices out in the mesh's own layout, so that the caller can go on working after the
// lock is closed.
HRESULT MeshObject::ReadVertices(std::vector<std::uint8_t>* bytes) {
    void* data = nullptr;
    HRESULT hr = vb_->Lock(0, 0, &data, D3DLOCK_READONLY);
    if (FAILED(hr))
        return hr;
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes->assign(p, p + std::size_t(vertices_) * layout_.stride);
    return vb_->Unlock();
}

// Replaces both together because DrawSubset trusts the table first. The array needs one entry per
// face, and the table must describe the same face order or be empty.
void MeshObject::SetAttributes(std::vector<DWORD> attributes, std::vector<D3DXATTRIBUTERANGE> table) {
    attributes_ = std::move(attributes);
    table_ = std::move(table);
}

// Uses only the public interface, so it works for any mesh. The result is 32 bits wide whatever
// the buffer holds, which spares the callers a second code path.
HRESULT ReadIndices(ID3DXBaseMesh* mesh, std::vector<std::uint32_t>* indices) {
    void* data = nullptr;
    HRESULT hr = mesh->LockIndexBuffer(D3DLOCK_READONLY, &data);
    if (FAILED(hr))
        return hr;
    std::size_t count = std::size_t(mesh->GetNumFaces()) * 3;
    indices->resize(count);
    if (mesh->GetOptions() & D3DXMESH_32BIT) {
        std::memcpy(indices->data(), data, count * 4);
    } else {
        const auto* in = static_cast<const std::uint16_t*>(data);
        for (std::size_t i = 0; i < count; ++i)
            (*indices)[i] = in[i];
    }
    return mesh->UnlockIndexBuffer();
}

// Takes the first 12 bytes of each vertex, stepping by the stride, so normals and texture
// coordinates behind the position are skipped.
HRESULT ReadPositions(ID3DXBaseMesh* mesh, std::vector<D3DXVECTOR3>* positions) {
    void* data = nullptr;
    HRESULT hr = mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
    if (FAILED(hr))
        return hr;
    std::size_t count = mesh->GetNumVertices(), stride = mesh->GetNumBytesPerVertex();
    positions->resize(count);
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t v = 0; v < count; ++v)
        std::memcpy(&(*positions)[v], p + v * stride, sizeof(D3DXVECTOR3));
    return mesh->UnlockVertexBuffer();
}

// ---------------------------------------------------------------------------
// ID3DXBaseMesh
// ---------------------------------------------------------------------------
HRESULT MeshObject::DrawSubset(DWORD AttribId) {
    // Binds the format and both buffers on every call, so the caller need not, but the device
    // keeps these bindings afterwards.
    HRESULT hr = device_->SetFVF(fvf_);
    if (SUCCEEDED(hr))
        hr = device_->SetStreamSource(0, vb_, 0, layout_.stride);
    if (SUCCEEDED(hr))
        hr = device_->SetIndices(ib_);
    if (FAILED(hr))
        return hr;
    auto draw = [&](DWORD minVertex, DWORD numVertices, DWORD faceStart, DWORD faceCount) {
        if (faceCount == 0)
            return D3D_OK;
        // The device counts in indices, not faces: a range that starts at face 10 starts at index
        // 30.
        return device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, minVertex, numVertices, faceStart * 3,
                                             faceCount);
    };
    // The scan goes on after a match because a table set by the caller may hold several ranges for
    // one attribute. An attribute that is not found draws nothing and still succeeds.
    if (!table_.empty()) {
        for (const D3DXATTRIBUTERANGE& r : table_) {
            if (r.AttribId != AttribId)
                continue;
            hr = draw(r.VertexStart, r.VertexCount, r.FaceStart, r.FaceCount);
            if (FAILED(hr))
                return hr;
        }
        return D3D_OK;
    }
    // No table: draw each run of faces with this attribute.
    for (DWORD begin = 0; begin < faces_;) {
        // The first comparison is of a face with itself, so a run has at least one face and the
        // outer loop always advances. With attributes {0, 0, 1, 0}, subset 0 is drawn as faces 0
        // to 1 and then face 3.
        DWORD end = begin;
        while (end < faces_ && attributes_[end] == attributes_[begin])
            ++end;
        if (attributes_[begin] == AttribId) {
            // The vertices used by a run are not known here, so the whole vertex range is passed.
            hr = draw(0, vertices_, begin, end - begin);
            if (FAILED(hr))
                return hr;
        }
        begin = end;
    }
    return D3D_OK;
}

HRESULT MeshObject::GetDevice(LPDIRECT3DDEVICE9* ppDevice) {
    if (!ppDevice)
        return D3DERR_INVALIDCALL;
    // The caller receives a reference of its own and must release it; the two buffer getters below
    // work the same way.
    device_->AddRef();
    *ppDevice = device_;
    return D3D_OK;
}

// Makes a mesh with the same faces in the same order but with its own options, format and device.
// Prepared results are not passed on, so the clone works out its adjacency itself.
HRESULT MeshObject::CloneMeshFVF(DWORD Options, DWORD FVF, LPDIRECT3DDEVICE9 pD3DDevice,
                                 ID3DXMesh** ppCloneMesh) {
    if (!pD3DDevice || !ppCloneMesh)
        return D3DERR_INVALIDCALL;
    std::vector<std::uint8_t> source;
    std::vector<std::uint32_t> indices;
    // Both buffers are copied out and unlocked before the clone is made, so no lock is held while
    // the new buffers are created.
    HRESULT hr = ReadVertices(&source);
    if (SUCCEEDED(hr))
        hr = ReadIndices(this, &indices);
    if (FAILED(hr))
        return hr;

    MeshObject* clone = nullptr;
    hr = Create(faces_, vertices_, Options, FVF, pD3DDevice, &clone);
    if (FAILED(hr))
        return hr;
    // Sized with the clone's stride, which may differ from this mesh's, and zero-filled before the
    // conversion.
    std::vector<std::uint8_t> converted(std::size_t(vertices_) * clone->layout_.stride);
    ConvertVertices(layout_, source.data(), clone->layout_, converted.data(), vertices_);
    hr = clone->WriteVertices(converted);
    if (SUCCEEDED(hr))
        hr = clone->WriteIndices(indices);
    if (FAILED(hr)) {
        clone->Release();
        return hr;
    }
    // Face and vertex order are unchanged, so the attributes and the table's ranges fit the clone
    // as they are.
    clone->SetAttributes(attributes_, table_);
    *ppCloneMesh = clone;
    return D3D_OK;
}

HRESULT MeshObject::GetVertexBuffer(LPDIRECT3DVERTEXBUFFER9* ppVB) {
    if (!ppVB)
        return D3DERR_INVALIDCALL;
    vb_->AddRef();
    *ppVB = vb_;
    return D3D_OK;
}

HRESULT MeshObject::GetIndexBuffer(LPDIRECT3DINDEXBUFFER9* ppIB) {
    if (!ppIB)
        return D3DERR_INVALIDCALL;
    ib_->AddRef();
    *ppIB = ib_;
    return D3D_OK;
}

HRESULT MeshObject::LockVertexBuffer(DWORD Flags, LPVOID* ppData) {
    if (!ppData)
        return D3DERR_INVALIDCALL;
    // Offset and size of zero lock the whole buffer. The flags go to the device buffer unchanged.
    return vb_->Lock(0, 0, ppData, Flags);
}

HRESULT MeshObject::UnlockVertexBuffer() {
    return vb_->Unlock();
}

HRESULT MeshObject::LockIndexBuffer(DWORD Flags, LPVOID* ppData) {
    if (!ppData)
        return D3DERR_INVALIDCALL;
    return ib_->Lock(0, 0, ppData, Flags);
}

HRESULT MeshObject::UnlockIndexBuffer() {
    return ib_->Unlock();
}

// Can be called twice: first with a null table to learn the number of ranges, then with an array
// that has room for all of them.
HRESULT MeshObject::GetAttributeTable(D3DXATTRIBUTERANGE* pAttribTable, DWORD* pAttribTableSize) {
    if (!pAttribTable && !pAttribTableSize)
        return D3DERR_INVALIDCALL;
    if (pAttribTable)
        std::copy(table_.begin(), table_.end(), pAttribTable);
    if (pAttribTableSize)
        *pAttribTableSize = DWORD(table_.size());
    return D3D_OK;
}

HRESULT MeshObject::GenerateAdjacency(FLOAT Epsilon, DWORD* pAdjacency) {
    // Written as a negation so that NaN is refused along with negative values.
    if (!pAdjacency || !(Epsilon >= 0.0f))
        return D3DERR_INVALIDCALL;
    std::vector<D3DXVECTOR3> positions;
    std::vector<std::uint32_t> indices;
    HRESULT hr = ReadPositions(this, &positions);
    if (SUCCEEDED(hr))
        hr = ReadIndices(this, &indices);
    if (FAILED(hr))
        return hr;
    // Indices can be written freely through a lock, so they are checked before they are used to
    // look up positions.
    for (std::uint32_t i : indices)
        if (i >= vertices_)
            return D3DERR_INVALIDCALL;
    // Prepared adjacency is used only if epsilon, positions and indices all match bit for bit. A
    // change made through a lock since loading therefore leads to a fresh computation, and so does
    // -0.0 where the preload was given 0.0.
    const PreparedResults* ahead = prepared_.get();
    if (ahead && ahead->adjacencyEpsilon &&
        std::memcmp(&*ahead->adjacencyEpsilon, &Epsilon, sizeof Epsilon) == 0 &&
        SameBytes(ahead->positions, positions) && SameBytes(ahead->indices, indices)) {
        std::copy(ahead->adjacency.begin(), ahead->adjacency.end(), pAdjacency);
        return D3D_OK;
    }
    // The namespace is spelled out because this method has the same name and would hide the free
    // function.
    std::vector<DWORD> adjacency = mesh::GenerateAdjacency(positions, indices, Epsilon);
    std::copy(adjacency.begin(), adjacency.end(), pAdjacency);
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// ID3DXMesh: attributes
// ---------------------------------------------------------------------------
HRESULT MeshObject::LockAttributeBuffer(DWORD Flags, DWORD** ppData) {
    // Only one lock may be open at a time; a second is refused until the first is closed.
    if (!ppData || attributesLocked_)
        return D3DERR_INVALIDCALL;
    attributesLocked_ = true;
    // Remembered for the unlock, which clears the table only after a lock that allowed writing.
    attributesWritable_ = !(Flags & D3DLOCK_READONLY);
    *ppData = attributes_.data();
    return D3D_OK;
}

HRESULT MeshObject::UnlockAttributeBuffer() {
    if (!attributesLocked_)
        return D3DERR_INVALIDCALL;
    attributesLocked_ = false;
    // Changed attributes invalidate the table; subsets are then drawn from
    // the runs of the attribute buffer until the next optimisation.
    if (attributesWritable_)
        table_.clear();
    return D3D_OK;
}

HRESULT MeshObject::SetAttributeTable(const D3DXATTRIBUTERANGE* pAttribTable, DWORD cAttribTableSize) {
    // A null table with a count of zero is allowed and empties the table, which sends DrawSubset
    // back to scanning the attributes.
    if (!pAttribTable && cAttribTableSize)
        return D3DERR_INVALIDCALL;
    for (DWORD i = 0; i < cAttribTableSize; ++i) {
        const D3DXATTRIBUTERANGE& r = pAttribTable[i];
        // Added in 64 bits because a 32-bit sum could wrap and pass: a start of 0xFFFFFFFF with a
        // count of 2 would give 1.
        if (std::uint64_t(r.FaceStart) + r.FaceCount > faces_ ||
            std::uint64_t(r.VertexStart) + r.VertexCount > vertices_)
            return D3DERR_INVALIDCALL;
    }
    // Reached only when every range has passed, so a refused call leaves the old table in place.
    table_.assign(pAttribTable, pAttribTable + cAttribTableSize);
    return D3D_OK;
}

} // namespace d3dx::mesh

// The counts, format and device are checked in Create. The new mesh has no table and attribute 0
// on every face, so DrawSubset(0) draws all of it as one run.
HRESULT D3DXCreateMeshFVF(DWORD NumFaces, DWORD NumVertices, DWORD Options, DWORD FVF,
                          LPDIRECT3DDEVICE9 pD3DDevice, LPD3DXMESH* ppMesh) {
    if (!ppMesh)
        return D3DERR_INVALIDCALL;
    d3dx::mesh::MeshObject* mesh = nullptr;
    HRESULT hr = d3dx::mesh::MeshObject::Create(NumFaces, NumVertices, Options, FVF, pD3DDevice, &mesh);
    if (FAILED(hr))
        return hr;
    *ppMesh = mesh;
    return D3D_OK;
}
