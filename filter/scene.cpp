// OnFrameMove turns the object at 2 radians per second (unless paused) and
// rebuilds both world matrices; RenderScene draws the object, then the room,
// with "TechScene" through the camera.
#include "filter/scene.h"

#include "app/globals.h"
#include "resources/effect_reload.h"

void CALLBACK OnFrameMove( IDirect3DDevice9* pd3dDevice, double fTime, float fElapsedTime, void* pUserContext )
{
    (void)pd3dDevice;
    (void)fTime;
    (void)pUserContext;

    // A saved effect file (or F5) takes effect from this frame on.
    ReloadEffectIfChanged();

    g_Camera.FrameMove( fElapsedTime );

    if( !DXUTIsTimePaused() && !g_bPause )
    {
        g_fAngle = g_fAngle + 2.0f * fElapsedTime;
        if( g_fAngle > 6.2831855f )
            g_fAngle -= 6.2831855f;
    }

    D3DXMATRIX matScale, matRotate, matTranslate;
    D3DXMatrixScaling( &matScale, 1.0f, 1.0f, 1.0f );
    D3DXMatrixRotationY( &matRotate, g_fAngle );
    D3DXMatrixTranslation( &matTranslate, 0.0f, 0.0f, -0.5f );
    D3DXMatrixMultiply( &g_matObjWorld, &matScale, &matRotate );
    D3DXMatrixMultiply( &g_matObjWorld, &g_matObjWorld, &matTranslate );

    D3DXMatrixScaling( &matScale, 3.5f, 3.5f, 3.5f );
    D3DXMatrixRotationY( &matRotate, -1.5707964f );
    D3DXMatrixMultiply( &g_matMapWorld, &matScale, &matRotate );
}

// Draws one mesh with the already selected technique: its matrices and texture
// are set before Begin, so they are in place for every pass.
#define RENDER_MESH_PASSES( pMesh )                          \
    {                                                        \
        UINT cPasses = 0;                                    \
        V( g_pEffect->Begin(&cPasses, 0) );                  \
        for( UINT iPass = 0; iPass < cPasses; iPass++ )      \
        {                                                    \
            V( g_pEffect->BeginPass(iPass) );                \
            V( pMesh->DrawSubset(0) );                       \
            V( g_pEffect->EndPass() );                       \
        }                                                    \
        V( g_pEffect->End() );                               \
    }

void RenderScene( IDirect3DDevice9* pd3dDevice )
{
    (void)pd3dDevice;
    HRESULT hr;
    D3DXMATRIX matWorldViewProj;

    const D3DXMATRIX mView = *g_Camera.GetViewMatrix();
    const D3DXMATRIX mProj = *g_Camera.GetProjMatrix();
    const D3DXMATRIX mViewProj = mView * mProj;

    V( g_pEffect->SetTechnique( g_hTechScene ) );

    // The object.
    matWorldViewProj = g_matObjWorld * mViewProj;
    V( g_pEffect->SetMatrix( g_hWorld, &g_matObjWorld) );
    V( g_pEffect->SetMatrix( g_hWorldViewProjection, &matWorldViewProj) );
    V( g_pEffect->SetTexture( g_hMeshTexture, g_pObjMeshTexture) );
    RENDER_MESH_PASSES( g_pObjMesh );

    // The room.
    matWorldViewProj = g_matMapWorld * mViewProj;
    V( g_pEffect->SetMatrix( g_hWorld, &g_matMapWorld) );
    V( g_pEffect->SetMatrix( g_hWorldViewProjection, &matWorldViewProj) );
    V( g_pEffect->SetTexture( g_hMeshTexture, g_pMapMeshTexture) );
    RENDER_MESH_PASSES( g_pMapMesh );
}
