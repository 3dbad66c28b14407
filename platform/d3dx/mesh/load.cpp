// D3DXLoadMeshFromX: reads the file, parses and merges it (xfile_*.cpp),
// sorts the faces by material and only then makes the mesh and the
// adjacency, material and effect-instance buffers. A refused file gives
// one debugger line and changes none of the out arguments.
#include "platform/d3dx/core/file.h"
#include "platform/d3dx/core/preload.h"
#include "platform/d3dx/core/report.h"
#include "platform/d3dx/mesh/geometry.h"
#include "platform/d3dx/mesh/mesh_object.h"
#include "platform/d3dx/mesh/xfile.h"

#include "platform/os/win32.h"

#include <algorithm>
#include <cstring>

namespace d3dx::mesh {
namespace {

// Builds a mesh object and its side buffers from X file text, whether the text comes from a path
// or from memory. A load by path first asks for a preload job stored under the same name and uses
// its parsed result; without one it reads and parses the file on the calling thread. All of these
// routes meet in LoadFromParsed, which builds everything into local holders and touches the
// caller's pointers only after the last step that can fail. A job keeps its read status and parse
// error as data, and the later load call turns them into messages and return codes.
constexpr std::size_t kMaxFileBytes = std::size_t(256) << 20;
// With at most 65535 vertices the highest index is 65534, so 0xFFFF itself never names a vertex in
// a 16-bit index buffer.
constexpr DWORD kMax16BitVertices = 0xFFFF;

// Owns the buffers made so far; hands them out only when everything worked.
struct Outputs {
    ID3DXBuffer* adjacency = nullptr;
    ID3DXBuffer* materials = nullptr;
    ID3DXBuffer* effects = nullptr;
    MeshObject* mesh = nullptr;

    // Runs on every early return of LoadFromParsed and drops what was made up to then. Pointers
    // already handed over are null by this time and are skipped.
    ~Outputs() {
        for (IUnknown* p : {static_cast<IUnknown*>(adjacency), static_cast<IUnknown*>(materials),
                            static_cast<IUnknown*>(effects), static_cast<IUnknown*>(mesh)})
            if (p)
                p->Release();
    }
    // Moves the reference without an AddRef, so the caller becomes the owner. When the caller
    // passed no pointer the object stays here and the destructor releases it.
    template <typename T> static void Give(T** from, T** to) {
        if (to) {
            *to = *from;
            *from = nullptr;
        }
    }
};

// Faces in material order (stable), so that each subset is one range.
void SortByMaterial(xfile::MeshData* data) {
    // Only the face order of the plan is used. The vertex arrays stay as they are, so the index
    // values remain valid after the faces move.
    Reorder order = PlanOptimization(D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_IGNOREVERTS, data->indices,
                                     data->attributes, data->positions.size());
    // The faces go into fresh arrays because a permutation done in place would overwrite faces
    // that are still to be read.
    std::vector<std::uint32_t> indices(data->indices.size());
    std::vector<DWORD> attributes(data->attributes.size());
    for (std::size_t f = 0; f < order.faceOrder.size(); ++f) {
        // faceOrder maps a new face to its old number. With faceOrder {2, 0, 1} and attributes {1,
        // 1, 0}, new face 0 takes old indices 6 to 8 and the attributes become {0, 1, 1}.
        std::size_t old = order.faceOrder[f];
        std::copy_n(&data->indices[3 * old], 3, &indices[3 * f]);
        attributes[f] = data->attributes[old];
    }
    data->indices = std::move(indices);
    data->attributes = std::move(attributes);
}

// The layout must come from the format MakeMesh derived from the same data: a normal or texture
// offset is present only if the matching array is filled, and that array is read once per vertex.
std::vector<std::uint8_t> InterleaveVertices(const xfile::MeshData& data, const FvfLayout& layout) {
    std::vector<std::uint8_t> bytes(data.positions.size() * layout.stride);
    for (std::size_t v = 0; v < data.positions.size(); ++v) {
        std::uint8_t* p = &bytes[v * layout.stride];
        // The position is three floats at offset 0, which is also where ReadPositions looks for
        // it.
        std::memcpy(p, &data.positions[v], 12);
        if (layout.normal >= 0)
            std::memcpy(p + layout.normal, &data.normals[v], 12);
        if (layout.texCount > 0)
            std::memcpy(p + layout.tex[0], &data.texcoords[v], 8);
    }
    return bytes;
}

// D3DXMATERIAL records followed by their texture names.
HRESULT MakeMaterialBuffer(const std::vector<xfile::Material>& materials, ID3DXBuffer** out) {
    // This size pass must count exactly what the copy loop below writes. Two materials, one with
    // the texture "a.png" and one without, need two records plus 6 bytes, the terminating zero
    // included.
    std::size_t bytes = materials.size() * sizeof(D3DXMATERIAL);
    for (const xfile::Material& m : materials)
        bytes += m.texture.empty() ? 0 : m.texture.size() + 1;
    HRESULT hr = D3DXCreateBuffer(DWORD(bytes), out);
    if (FAILED(hr))
        return hr;
    auto* base = static_cast<std::uint8_t*>((*out)->GetBufferPointer());
    auto* records = reinterpret_cast<D3DXMATERIAL*>(base);
    // Names start right after the last record. They are plain bytes, so they need no alignment,
    // while the records keep that of the buffer's start.
    char* names = reinterpret_cast<char*>(base + materials.size() * sizeof(D3DXMATERIAL));
    for (std::size_t i = 0; i < materials.size(); ++i) {
        records[i].MatD3D = materials[i].d3d;
        records[i].pTextureFilename = nullptr;
        if (materials[i].texture.empty())
            continue;
        std::memcpy(names, materials[i].texture.c_str(), materials[i].texture.size() + 1);
        // The pointer leads into this same buffer, so a name lives exactly as long as the buffer
        // and must not be freed on its own.
        records[i].pTextureFilename = names;
        names += materials[i].texture.size() + 1;
    }
    return D3D_OK;
}

// Chooses the vertex format from the arrays that are filled and returns a mesh holding one
// reference. On failure the half-made mesh is released and the out pointer is left alone.
HRESULT MakeMesh(const xfile::MeshData& data, DWORD options, IDirect3DDevice9* device, MeshObject** out) {
    DWORD vertexCount = DWORD(data.positions.size()), faceCount = DWORD(data.attributes.size());
    // Create refuses more than 65535 vertices without this flag, so a large file gets 32-bit
    // indices even when the caller did not ask for them.
    if (vertexCount > kMax16BitVertices)
        options |= D3DXMESH_32BIT;
    DWORD fvf =
        D3DFVF_XYZ | (data.normals.empty() ? 0 : D3DFVF_NORMAL) | (data.texcoords.empty() ? 0 : D3DFVF_TEX1);
    MeshObject* mesh = nullptr;
    HRESULT hr = MeshObject::Create(faceCount, vertexCount, options, fvf, device, &mesh);
    if (FAILED(hr))
        return hr;
    // WriteVertices accepts only vertex count times stride bytes. The sizes agree because Create
    // describes the same format value.
    hr = mesh->WriteVertices(InterleaveVertices(data, DescribeFvf(fvf)));
    if (SUCCEEDED(hr))
        hr = mesh->WriteIndices(data.indices);
    if (FAILED(hr)) {
        mesh->Release();
        return hr;
    }
    // Parse has already sorted the faces by material, so the table and the attribute array
    // describe the same order as the indices just written.
    mesh->SetAttributes(data.attributes, BuildAttributeTable(data.indices, data.attributes));
    *out = mesh;
    return D3D_OK;
}

// A line of zero or less means the error has no place in the text, so the line and column are left
// out.
void Report(const std::string& name, const xfile::Error& e) {
    if (e.line <= 0)
        ReportFileError(name, e.what);
    else
        ReportFileError(name, e.line, e.what + " (column " + std::to_string(e.column) + ")");
}

// What parsing a file gives: the merged mesh sorted by material, or the
// error to report and the code to return.
struct Parsed {
    enum class Outcome { Ok, Invalid, NoFaces } outcome = Outcome::Ok;
    xfile::MeshData data;
    xfile::Error error;
};

// Runs on the preload worker as well as on the calling thread, so it reports nothing itself and
// leaves the outcome in the result. The mesh data is ready for use only when the outcome is Ok.
void Parse(std::string_view text, Parsed* out) {
    if (!xfile::Read(text, &out->data, &out->error)) {
        out->outcome = Parsed::Outcome::Invalid;
        return;
    }
    // Caught here so that the caller gets the specific "no data" code; Create would answer zero
    // faces with a plain invalid-call error.
    if (out->data.attributes.empty()) {
        out->outcome = Parsed::Outcome::NoFaces;
        return;
    }
    SortByMaterial(&out->data);
}

// The file's bytes read and parsed on a preload worker, and the adjacency
// and optimisation plan asked for worked out for the mesh as loaded.
class MeshJob final : public preload::Job {
  public:
    // A negative epsilon means that no adjacency is wanted, and flags of zero that no plan is
    // wanted. With both, the job only reads and parses.
    MeshJob(std::string path, float adjacencyEpsilon, DWORD optimizeFlags)
        : Job(std::move(path)), adjacencyEpsilon_(adjacencyEpsilon), optimizeFlags_(optimizeFlags) {}
    // Stays Failed until Run has read the file. The parsed result means something only when this
    // is Ok.
    ReadStatus status = ReadStatus::Failed;
    Parsed parsed;
    std::shared_ptr<const PreparedResults> prepared;

  private:
    void Run() override {
        std::vector<std::uint8_t> bytes;
        status = ReadWholeFile(Path(), kMaxFileBytes, &bytes);
        if (status != ReadStatus::Ok)
            return;
        Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &parsed);
        // The negated comparison also treats a NaN epsilon as "not asked for", which a test for
        // less than zero would let through.
        if (parsed.outcome != Parsed::Outcome::Ok || (!(adjacencyEpsilon_ >= 0.0f) && optimizeFlags_ == 0))
            return;
        const xfile::MeshData& data = parsed.data;
        // The inputs are copied beside the results so that the mesh can later compare them with
        // its current buffers. They are taken after the material sort, in the order LoadFromParsed
        // writes to the mesh.
        auto ahead = std::make_shared<PreparedResults>();
        ahead->positions = data.positions;
        ahead->indices = data.indices;
        ahead->attributes = data.attributes;
        if (adjacencyEpsilon_ >= 0.0f) {
            ahead->adjacencyEpsilon = adjacencyEpsilon_;
            ahead->adjacency = GenerateAdjacency(data.positions, data.indices, adjacencyEpsilon_);
        }
        if (optimizeFlags_ != 0) {
            ahead->optimizeFlags = optimizeFlags_;
            ahead->plan =
                PlanOptimization(optimizeFlags_, data.indices, data.attributes, data.positions.size());
        }
        // Set last, when the results are complete, and read-only from then on because the pointer
        // is to const.
        prepared = std::move(ahead);
    }
    float adjacencyEpsilon_;
    DWORD optimizeFlags_;
};

// Both the preload and the load build their key here. The name is used exactly as given, so two
// spellings of one path make two different keys.
std::string JobKey(const std::string& name) {
    return "mesh:" + name;
}

HRESULT LoadFromParsed(Parsed& parsed, std::shared_ptr<const PreparedResults> prepared,
                       const std::string& name, DWORD options, IDirect3DDevice9* device,
                       ID3DXBuffer** ppAdjacency, ID3DXBuffer** ppMaterials, ID3DXBuffer** ppEffectInstances,
                       DWORD* pNumMaterials, ID3DXMesh** ppMesh) {
    switch (parsed.outcome) {
    case Parsed::Outcome::Ok:
        break;
    case Parsed::Outcome::Invalid:
        Report(name, parsed.error);
        return D3DXERR_INVALIDDATA;
    case Parsed::Outcome::NoFaces:
        ReportFileError(name, "the file holds no mesh with faces");
        return D3DXERR_LOADEDMESHHASNODATA;
    }
    const xfile::MeshData& data = parsed.data;

    // Everything is collected here first, so each return below can simply leave and have the
    // finished parts released.
    Outputs made;
    HRESULT hr = MakeMesh(data, options, device, &made.mesh);
    if (FAILED(hr))
        return hr;
    // Attached after the buffers are filled; the mesh compares these inputs with its contents
    // before it uses a result.
    if (prepared)
        made.mesh->SetPrepared(std::move(prepared));
    if (ppAdjacency) {
        // The adjacency handed to the caller uses epsilon zero, whatever epsilon a preload was
        // given.
        std::vector<DWORD> adjacency = GenerateAdjacency(data.positions, data.indices, 0.0f);
        hr = D3DXCreateBuffer(DWORD(adjacency.size() * sizeof(DWORD)), &made.adjacency);
        if (FAILED(hr))
            return hr;
        std::memcpy(made.adjacency->GetBufferPointer(), adjacency.data(), adjacency.size() * sizeof(DWORD));
    }
    // Without materials no material or effect buffer is made; the caller then receives null
    // pointers and a count of zero.
    std::size_t materialCount = data.materials.size();
    if (ppMaterials && materialCount) {
        hr = MakeMaterialBuffer(data.materials, &made.materials);
        if (FAILED(hr))
            return hr;
    }
    if (ppEffectInstances && materialCount) {
        hr = D3DXCreateBuffer(DWORD(materialCount * sizeof(D3DXEFFECTINSTANCE)), &made.effects);
        if (FAILED(hr))
            return hr;
    }

    // Nothing from here on can fail, so the out arguments change together or not at all.
    Outputs::Give(&made.adjacency, ppAdjacency);
    if (ppMaterials)
        *ppMaterials = nullptr;
    Outputs::Give(&made.materials, ppMaterials);
    if (ppEffectInstances)
        *ppEffectInstances = nullptr;
    Outputs::Give(&made.effects, ppEffectInstances);
    if (pNumMaterials)
        *pNumMaterials = DWORD(materialCount);
    *ppMesh = made.mesh;
    // The reference from Create now belongs to the caller; clearing the holder stops its
    // destructor from releasing it.
    made.mesh = nullptr;
    return D3D_OK;
}

HRESULT LoadFromText(std::string_view text, const std::string& name, DWORD options, IDirect3DDevice9* device,
                     ID3DXBuffer** ppAdjacency, ID3DXBuffer** ppMaterials, ID3DXBuffer** ppEffectInstances,
                     DWORD* pNumMaterials, ID3DXMesh** ppMesh) {
    Parsed parsed;
    Parse(text, &parsed);
    return LoadFromParsed(parsed, nullptr, name, options, device, ppAdjacency, ppMaterials, ppEffectInstances,
                          pNumMaterials, ppMesh);
}

HRESULT ReportRead(ReadStatus status, const std::string& name) {
    return ReportReadStatus(status, name, kMaxFileBytes, "a mesh file");
}

} // namespace
} // namespace d3dx::mesh

HRESULT D3DXLoadMeshFromXInMemory(const void* Memory, DWORD SizeOfMemory, DWORD Options,
                                  LPDIRECT3DDEVICE9 pD3DDevice, LPD3DXBUFFER* ppAdjacency,
                                  LPD3DXBUFFER* ppMaterials, LPD3DXBUFFER* ppEffectInstances,
                                  DWORD* pNumMaterials, LPD3DXMESH* ppMesh) {
    if (!Memory || !pD3DDevice || !ppMesh)
        return D3DERR_INVALIDCALL;
    // The length comes from the caller, so the memory needs no terminating zero.
    std::string_view text(static_cast<const char*>(Memory), SizeOfMemory);
    return d3dx::mesh::LoadFromText(text, "(X file in memory)", Options, pD3DDevice, ppAdjacency, ppMaterials,
                                    ppEffectInstances, pNumMaterials, ppMesh);
}

HRESULT D3DXLoadMeshFromXW(LPCWSTR pFilename, DWORD Options, LPDIRECT3DDEVICE9 pD3DDevice,
                           LPD3DXBUFFER* ppAdjacency, LPD3DXBUFFER* ppMaterials,
                           LPD3DXBUFFER* ppEffectInstances, DWORD* pNumMaterials, LPD3DXMESH* ppMesh) {
    if (!pFilename || !pD3DDevice || !ppMesh)
        return D3DERR_INVALIDCALL;
    std::string name = os::ToUtf8(pFilename);
    // The cast is unchecked and relies on the "mesh:" prefix: nothing but a MeshJob may be stored
    // under such a key.
    if (auto job =
            std::static_pointer_cast<d3dx::mesh::MeshJob>(d3dx::preload::Take(d3dx::mesh::JobKey(name)))) {
        // A read that failed on the worker is reported now and ends the load; the file is not
        // tried a second time.
        if (HRESULT hr = d3dx::mesh::ReportRead(job->status, name); FAILED(hr))
            return hr;
        return d3dx::mesh::LoadFromParsed(job->parsed, job->prepared, name, Options, pD3DDevice, ppAdjacency,
                                          ppMaterials, ppEffectInstances, pNumMaterials, ppMesh);
    }
    std::vector<std::uint8_t> bytes;
    if (HRESULT hr =
            d3dx::mesh::ReportRead(d3dx::ReadWholeFile(name, d3dx::mesh::kMaxFileBytes, &bytes), name);
        FAILED(hr))
        return hr;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return d3dx::mesh::LoadFromText(text, name, Options, pD3DDevice, ppAdjacency, ppMaterials,
                                    ppEffectInstances, pNumMaterials, ppMesh);
}

HRESULT D3DXLoadMeshFromXA(LPCSTR pFilename, DWORD Options, LPDIRECT3DDEVICE9 pD3DDevice,
                           LPD3DXBUFFER* ppAdjacency, LPD3DXBUFFER* ppMaterials,
                           LPD3DXBUFFER* ppEffectInstances, DWORD* pNumMaterials, LPD3DXMESH* ppMesh) {
    if (!pFilename)
        return D3DERR_INVALIDCALL;
    // The converted string is a temporary that lives until this whole call has returned, so the
    // pointer into it stays valid throughout.
    return D3DXLoadMeshFromXW(os::FromUtf8(pFilename).c_str(), Options, pD3DDevice, ppAdjacency, ppMaterials,
                              ppEffectInstances, pNumMaterials, ppMesh);
}

void d3dx::PreloadMeshFromX(LPCWSTR pFilename, FLOAT AdjacencyEpsilon, DWORD OptimizeFlags) {
    if (!pFilename)
        return;
    // Must be the same conversion as in D3DXLoadMeshFromXW, or the load would look under another
    // key and miss the job.
    std::string name = os::ToUtf8(pFilename);
    preload::Start(mesh::JobKey(name),
                   std::make_shared<mesh::MeshJob>(name, AdjacencyEpsilon, OptimizeFlags));
}
