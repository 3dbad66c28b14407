// D3DX meshes: ID3DXMesh (a vertex buffer, an index buffer and one
// attribute per face, with the attribute table that groups faces into
// subsets), loading from text X files, normals, adjacency and optimisation.
//
// Faces are triangles; face f uses indices 3f, 3f+1, 3f+2, and the winding
// is clockwise for front faces. Adjacency arrays hold three entries per face,
// entry 3f+e naming the face across edge e (from corner e to corner e+1), or
// 0xFFFFFFFF where there is none.
//
// Results: D3DERR_INVALIDCALL for bad arguments; D3DXERR_INVALIDDATA for a
// refused file, with one debugger line "file(line): what was wrong (column
// c)"; D3DXERR_LOADEDMESHHASNODATA for a file without faces; D3DERR_NOTFOUND
// for a file that cannot be read; otherwise what the device returned. A call
// that fails leaves its out arguments and the mesh as they were.
#pragma once

#include "platform/d3dx/d3dx9core.h"
#include "platform/d3dx/d3dx9math.h"

struct ID3DXBaseMesh;
struct ID3DXMesh;
using LPD3DXBASEMESH = ID3DXBaseMesh*;
using LPD3DXMESH = ID3DXMesh*;

// ---------------------------------------------------------------------------
// Options of a mesh: index size and the pools and usages of its buffers.
// ---------------------------------------------------------------------------
enum _D3DXMESH : DWORD {
    D3DXMESH_32BIT = 0x001, // 32-bit indices
    D3DXMESH_DONOTCLIP = 0x002,
    D3DXMESH_POINTS = 0x004,
    D3DXMESH_RTPATCHES = 0x008,
    D3DXMESH_NPATCHES = 0x4000,
    D3DXMESH_VB_SYSTEMMEM = 0x010,
    D3DXMESH_VB_MANAGED = 0x020,
    D3DXMESH_VB_WRITEONLY = 0x040,
    D3DXMESH_VB_DYNAMIC = 0x080,
    D3DXMESH_VB_SOFTWAREPROCESSING = 0x8000,
    D3DXMESH_IB_SYSTEMMEM = 0x100,
    D3DXMESH_IB_MANAGED = 0x200,
    D3DXMESH_IB_WRITEONLY = 0x400,
    D3DXMESH_IB_DYNAMIC = 0x800,
    D3DXMESH_IB_SOFTWAREPROCESSING = 0x10000,
    D3DXMESH_VB_SHARE = 0x1000,
    D3DXMESH_USEHWONLY = 0x2000,
    D3DXMESH_SYSTEMMEM = 0x110,
    D3DXMESH_MANAGED = 0x220,
    D3DXMESH_WRITEONLY = 0x440,
    D3DXMESH_DYNAMIC = 0x880,
    D3DXMESH_SOFTWAREPROCESSING = 0x18000,
};

// Optimisation levels; each includes the ones before it (COMPACT < ATTRSORT
// < VERTEXCACHE), VERTEXCACHE and STRIPREORDER exclude each other.
enum _D3DXMESHOPT : DWORD {
    D3DXMESHOPT_DEVICEINDEPENDENT = 0x00400000,
    D3DXMESHOPT_COMPACT = 0x01000000,  // drop vertices no face uses
    D3DXMESHOPT_ATTRSORT = 0x02000000, // faces sorted by attribute; the attribute table built
    D3DXMESHOPT_VERTEXCACHE =
        0x04000000, // faces of each subset in vertex-cache order, vertices in fetch order
    D3DXMESHOPT_STRIPREORDER = 0x08000000,
    D3DXMESHOPT_IGNOREVERTS = 0x10000000, // reorder faces only, leave the vertices alone
    D3DXMESHOPT_DONOTSPLIT = 0x20000000,
};

#define MAX_FVF_DECL_SIZE 65

// One subset: the faces [FaceStart, FaceStart + FaceCount) with attribute
// AttribId, using the vertices [VertexStart, VertexStart + VertexCount).
struct D3DXATTRIBUTERANGE {
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
};
using LPD3DXATTRIBUTERANGE = D3DXATTRIBUTERANGE*;

struct D3DXMATERIAL {
    D3DMATERIAL9 MatD3D;
    LPSTR pTextureFilename; // null when the material has no texture
};
using LPD3DXMATERIAL = D3DXMATERIAL*;

enum D3DXEFFECTDEFAULTTYPE : DWORD {
    D3DXEDT_STRING = 1,
    D3DXEDT_FLOATS = 2,
    D3DXEDT_DWORD = 3,
    D3DXEDT_FORCEDWORD = 0x7fffffff
};

struct D3DXEFFECTDEFAULT {
    LPSTR pParamName;
    D3DXEFFECTDEFAULTTYPE Type;
    DWORD NumBytes;
    LPVOID pValue;
};

struct D3DXEFFECTINSTANCE {
    LPSTR pEffectFilename; // null: text X files carry no effect instances
    DWORD NumDefaults;
    D3DXEFFECTDEFAULT* pDefaults;
};
using LPD3DXEFFECTINSTANCE = D3DXEFFECTINSTANCE*;

// ---------------------------------------------------------------------------
// Mesh interfaces
// ---------------------------------------------------------------------------
struct ID3DXBaseMesh : IUnknown {
    // Draws the faces with attribute AttribId: sets the mesh's FVF, stream 0
    // and indices, then one DrawIndexedPrimitive per range of the attribute
    // table (or per run of faces when there is no table). No faces: D3D_OK.
    virtual HRESULT DrawSubset(DWORD AttribId) = 0;
    virtual DWORD GetNumFaces() = 0;
    virtual DWORD GetNumVertices() = 0;
    virtual DWORD GetFVF() = 0;
    virtual DWORD GetNumBytesPerVertex() = 0;
    virtual DWORD GetOptions() = 0;
    virtual HRESULT GetDevice(LPDIRECT3DDEVICE9* ppDevice) = 0; // counted
    // A copy with other options and vertex format: vertex components both
    // formats have are copied, new ones are zero.
    virtual HRESULT CloneMeshFVF(DWORD Options, DWORD FVF, LPDIRECT3DDEVICE9 pD3DDevice,
                                 ID3DXMesh** ppCloneMesh) = 0;
    virtual HRESULT GetVertexBuffer(LPDIRECT3DVERTEXBUFFER9* ppVB) = 0; // counted
    virtual HRESULT GetIndexBuffer(LPDIRECT3DINDEXBUFFER9* ppIB) = 0;   // counted
    virtual HRESULT LockVertexBuffer(DWORD Flags, LPVOID* ppData) = 0;
    virtual HRESULT UnlockVertexBuffer() = 0;
    virtual HRESULT LockIndexBuffer(DWORD Flags, LPVOID* ppData) = 0;
    virtual HRESULT UnlockIndexBuffer() = 0;
    // With pAttribTable null, *pAttribTableSize receives the entry count;
    // otherwise that many entries are copied.
    virtual HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* pAttribTable, DWORD* pAttribTableSize) = 0;
    // Faces sharing an edge whose end points lie within Epsilon of each other
    // (in each coordinate) are neighbours; only edges run in opposite
    // directions (consistent winding) are matched, each with one other face.
    virtual HRESULT GenerateAdjacency(FLOAT Epsilon, DWORD* pAdjacency) = 0;
};

struct ID3DXMesh : ID3DXBaseMesh {
    virtual HRESULT LockAttributeBuffer(DWORD Flags, DWORD** ppData) = 0;
    virtual HRESULT UnlockAttributeBuffer() = 0;
    // Reorders the mesh (flags _D3DXMESHOPT). pAdjacencyIn may be null;
    // when given, its entries must name faces of this mesh. Outputs:
    // adjacency of the new order, pFaceRemap[new face] = old face, and a
    // buffer of DWORDs with the old index of each new vertex.
    virtual HRESULT OptimizeInplace(DWORD Flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut,
                                    DWORD* pFaceRemap, LPD3DXBUFFER* ppVertexRemap) = 0;
    // The same on a copy with the mesh's own options; the mesh is unchanged.
    virtual HRESULT Optimize(DWORD Flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut, DWORD* pFaceRemap,
                             LPD3DXBUFFER* ppVertexRemap, ID3DXMesh** ppOptMesh) = 0;
    virtual HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* pAttribTable, DWORD cAttribTableSize) = 0;
};

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------
// Size in bytes of one vertex of the format (0 for an invalid format).
UINT D3DXGetFVFVertexSize(DWORD FVF);

// An empty mesh (contents zero, attributes 0). More than 65535 vertices
// need D3DXMESH_32BIT.
HRESULT D3DXCreateMeshFVF(DWORD NumFaces, DWORD NumVertices, DWORD Options, DWORD FVF,
                          LPDIRECT3DDEVICE9 pD3DDevice, LPD3DXMESH* ppMesh);

// Loads a text X file: every mesh of the file, placed by its frames'
// transforms, merged into one mesh whose subsets are the materials (faces
// sorted by material). The format is D3DFVF_XYZ, plus D3DFVF_NORMAL when the
// file has normals and D3DFVF_TEX1 when it has texture coordinates. Indices
// are 16-bit unless there are more than 65535 vertices (then D3DXMESH_32BIT
// is added to the options). ppAdjacency receives 3 DWORDs per face;
// ppMaterials an array of *pNumMaterials D3DXMATERIAL (null when the file
// has no materials); ppEffectInstances one empty instance per material. Any
// of these may be null.
HRESULT D3DXLoadMeshFromXW(LPCWSTR pFilename, DWORD Options, LPDIRECT3DDEVICE9 pD3DDevice,
                           LPD3DXBUFFER* ppAdjacency, LPD3DXBUFFER* ppMaterials,
                           LPD3DXBUFFER* ppEffectInstances, DWORD* pNumMaterials, LPD3DXMESH* ppMesh);
HRESULT D3DXLoadMeshFromXA(LPCSTR pFilename, DWORD Options, LPDIRECT3DDEVICE9 pD3DDevice,
                           LPD3DXBUFFER* ppAdjacency, LPD3DXBUFFER* ppMaterials,
                           LPD3DXBUFFER* ppEffectInstances, DWORD* pNumMaterials, LPD3DXMESH* ppMesh);
HRESULT D3DXLoadMeshFromXInMemory(const void* Memory, DWORD SizeOfMemory, DWORD Options,
                                  LPDIRECT3DDEVICE9 pD3DDevice, LPD3DXBUFFER* ppAdjacency,
                                  LPD3DXBUFFER* ppMaterials, LPD3DXBUFFER* ppEffectInstances,
                                  DWORD* pNumMaterials, LPD3DXMESH* ppMesh);

inline HRESULT D3DXLoadMeshFromX(LPCWSTR pFilename, DWORD Options, LPDIRECT3DDEVICE9 pD3DDevice,
                                 LPD3DXBUFFER* ppAdjacency, LPD3DXBUFFER* ppMaterials,
                                 LPD3DXBUFFER* ppEffectInstances, DWORD* pNumMaterials, LPD3DXMESH* ppMesh) {
    return D3DXLoadMeshFromXW(pFilename, Options, pD3DDevice, ppAdjacency, ppMaterials, ppEffectInstances,
                              pNumMaterials, ppMesh);
}
inline HRESULT D3DXLoadMeshFromX(LPCSTR pFilename, DWORD Options, LPDIRECT3DDEVICE9 pD3DDevice,
                                 LPD3DXBUFFER* ppAdjacency, LPD3DXBUFFER* ppMaterials,
                                 LPD3DXBUFFER* ppEffectInstances, DWORD* pNumMaterials, LPD3DXMESH* ppMesh) {
    return D3DXLoadMeshFromXA(pFilename, Options, pD3DDevice, ppAdjacency, ppMaterials, ppEffectInstances,
                              pNumMaterials, ppMesh);
}

// Vertex normals from the faces: each face's normal, weighted by its area,
// is added to its three vertices, and the sums are normalised. Without
// adjacency each vertex sums its own faces only (split vertices keep hard
// edges); with adjacency, vertices that meet across a shared edge are summed
// together (smooth across seams). The mesh's format must have D3DFVF_NORMAL
// and D3DFVF_XYZ.
HRESULT D3DXComputeNormals(LPD3DXBASEMESH pMesh, const DWORD* pAdjacency);

// Platform extension (see d3dx::DropPreloads): reads and parses the X file on
// a worker thread for a D3DXLoadMeshFromX of the same name. With an
// AdjacencyEpsilon of 0 or more the worker also works out what the loaded
// mesh's GenerateAdjacency(AdjacencyEpsilon) gives, and with OptimizeFlags
// the orders its OptimizeInplace(OptimizeFlags) makes; those calls then use
// them while the mesh is as loaded (and otherwise compute them as always).
namespace d3dx {
void PreloadMeshFromX(LPCWSTR pFilename, FLOAT AdjacencyEpsilon = -1.0f, DWORD OptimizeFlags = 0);
} // namespace d3dx
