// X files: the reader (lexer, parser, frame merge) on its own, then the mesh
// load the program does: load into a mesh on the reference device, add
// normals when there are none, generate adjacency and reorder for the
// vertex cache.
#include "fuzz_device.h"
#include "platform/d3dx/d3dx9mesh.h"
#include "platform/d3dx/mesh/xfile.h"

#include <cstdint>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    d3dx::xfile::MeshData parsed;
    d3dx::xfile::Error error;
    const bool read = d3dx::xfile::Read(text, &parsed, &error);
    if (!read && error.what.empty())
        fuzz::Broken("the X reader refused a file without saying why");

    IDirect3DDevice9* device = fuzz::RefDevice();
    ID3DXMesh* mesh = nullptr;
    if (FAILED(D3DXLoadMeshFromXInMemory(data, DWORD(size), D3DXMESH_MANAGED, device, nullptr, nullptr,
                                         nullptr, nullptr, &mesh)) ||
        !mesh)
        return 0;
    if (!read)
        fuzz::Broken("the mesh loader took a file the X reader refuses");
    if (!(mesh->GetFVF() & D3DFVF_NORMAL)) {
        ID3DXMesh* withNormals = nullptr;
        if (SUCCEEDED(mesh->CloneMeshFVF(mesh->GetOptions(), mesh->GetFVF() | D3DFVF_NORMAL, device,
                                         &withNormals))) {
            D3DXComputeNormals(withNormals, nullptr);
            mesh->Release();
            mesh = withNormals;
        }
    }
    std::vector<DWORD> adjacency(std::size_t(mesh->GetNumFaces()) * 3);
    if (SUCCEEDED(mesh->GenerateAdjacency(1e-6f, adjacency.data())))
        mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, adjacency.data(), nullptr, nullptr, nullptr);
    // Draw it once: the loaded buffers must hold what the attribute table says.
    if (SUCCEEDED(device->BeginScene())) {
        DWORD subsets = 0;
        mesh->GetAttributeTable(nullptr, &subsets);
        for (DWORD i = 0; i < subsets && i < 64; ++i)
            mesh->DrawSubset(i);
        device->EndScene();
    }
    mesh->Release();
    return 0;
}
