// LoadMesh and OptimizeMesh. Every failing call is reported through the
// framework's trace routine with the call's text.
#include "resources/mesh.h"

#include <new>

HRESULT LoadMesh( IDirect3DDevice9* pd3dDevice, LPCWSTR strFileName, ID3DXMesh** ppMesh )
{
    ID3DXMesh* pMesh = NULL;
    WCHAR str[MAX_PATH];
    HRESULT hr;

    V_RETURN( DXUTFindDXSDKMediaFileCch( str, MAX_PATH, strFileName ) );
    V_RETURN( D3DXLoadMeshFromX(str, D3DXMESH_MANAGED, pd3dDevice, NULL, NULL, NULL, NULL, &pMesh) );

    // A mesh without normals is replaced by a clone with a normal per vertex,
    // computed from its faces. When no clone can be made the loaded mesh is
    // kept as it is (the failure has been reported).
    if( !( pMesh->GetFVF() & D3DFVF_NORMAL ) )
    {
        ID3DXMesh* pTempMesh = NULL;
        V( pMesh->CloneMeshFVF( pMesh->GetOptions(), pMesh->GetFVF() | D3DFVF_NORMAL, pd3dDevice, &pTempMesh ) );
        if( pTempMesh )
        {
            V( D3DXComputeNormals( pTempMesh, NULL ) );
            SAFE_RELEASE( pMesh );
            pMesh = pTempMesh;
        }
    }

    *ppMesh = pMesh;
    return S_OK;
}

HRESULT OptimizeMesh( IDirect3DDevice9* pd3dDevice, ID3DXMesh** ppMesh )
{
    (void)pd3dDevice;
    ID3DXMesh* pMesh = *ppMesh;
    HRESULT hr;

    DWORD* rgdwAdjacency = new (std::nothrow) DWORD[pMesh->GetNumFaces() * 3];
    if( rgdwAdjacency == NULL )
        return E_OUTOFMEMORY;

    // Without adjacency the array holds nothing defined, so the reordering
    // is skipped (the failure has been reported).
    V( pMesh->GenerateAdjacency(kMeshAdjacencyEpsilon,rgdwAdjacency) );
    if( SUCCEEDED( hr ) )
    {
        V( pMesh->OptimizeInplace(kMeshOptimizeFlags, rgdwAdjacency, NULL, NULL, NULL) );
    }

    delete[] rgdwAdjacency;
    *ppMesh = pMesh;
    return S_OK;
}
