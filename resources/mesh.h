// Mesh loading and optimisation: LoadMesh finds a media file, loads it into
// the managed pool and adds vertex normals when the file has none;
// OptimizeMesh reorders a mesh in place for the vertex cache.
#pragma once

#include "platform/dxut/DXUT.h"

// On success *ppMesh receives the new mesh (one reference, the old value is
// not released); on failure *ppMesh is left as it was.
HRESULT LoadMesh( IDirect3DDevice9* pd3dDevice, LPCWSTR strFileName, ID3DXMesh** ppMesh );

// What OptimizeMesh asks of the mesh: the adjacency's epsilon and the
// reordering (PreloadMedia has the preload work them out ahead).
const FLOAT kMeshAdjacencyEpsilon = 1e-6f;
const DWORD kMeshOptimizeFlags = D3DXMESHOPT_VERTEXCACHE;

// Reorders *ppMesh (not null) in place. E_OUTOFMEMORY when the adjacency
// array cannot be had, S_OK otherwise.
HRESULT OptimizeMesh( IDirect3DDevice9* pd3dDevice, ID3DXMesh** ppMesh );
