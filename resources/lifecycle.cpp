// Device resource lifecycle. Per device: font, meshes, mesh textures, effect.
// Per reset: the three render targets, the effect handles, the back-buffer
// viewport and quad, the filter parameters, two render states and the panel
// placement. A failing step undoes nothing; the release callbacks release only
// what exists, so they may follow a partial creation and may run twice.
// The judging's objects (judge.fx, its targets, a user's picture) follow the
// same events; they never fail a callback.
#include "resources/lifecycle.h"

#include "app/globals.h"
#include "filter/filter_params.h"
#include "filter/quads.h"
#include "judge/resources.h"
#include "resources/effect_reload.h"
#include "resources/mesh.h"
#include "resources/rendertarget.h"
#include "ui/panels.h"

#include <cwchar>
#include <filesystem>

namespace
{
    // The flags OnCreateDevice compiles the effect with.
    const DWORD kEffectFlags = D3DXFX_NOT_CLONEABLE;

    // A media file's path as OnCreateDevice finds it, or false when the
    // search fails (OnCreateDevice then reports it).
    bool FindMedia( LPCWSTR strName, WCHAR* strPath )
    {
        return SUCCEEDED( DXUTFindDXSDKMediaFileCch( strPath, MAX_PATH, strName ) );
    }
}

void PreloadMedia()
{
    WCHAR str[MAX_PATH];
    for( LPCWSTR strMesh : { TEXT("vesel.x"), TEXT("room.x") } )
        if( FindMedia( strMesh, str ) )
            d3dx::PreloadMeshFromX( str, kMeshAdjacencyEpsilon, kMeshOptimizeFlags );
    for( LPCWSTR strTexture : { TEXT("vesel.bmp"), TEXT("room.bmp") } )
        if( FindMedia( strTexture, str ) )
            d3dx::PreloadTextureFromFile( str );
    // A -fx path is checked, and any fault reported, by OnCreateDevice.
    const WCHAR* strOption = dxut::EffectFileOption();
    if( strOption == NULL )
    {
        if( FindMedia( TEXT("main.fx"), str ) )
            d3dx::PreloadEffectFromFile( str, kEffectFlags );
    }
    else
    {
        std::error_code ec;
        if( std::wcslen( strOption ) < MAX_PATH && std::filesystem::is_regular_file( strOption, ec ) )
            d3dx::PreloadEffectFromFile( strOption, kEffectFlags );
    }
}

HRESULT CALLBACK OnCreateDevice( IDirect3DDevice9* pd3dDevice, const D3DSURFACE_DESC* pBackBufferSurfaceDesc, void* pUserContext )
{
    (void)pBackBufferSurfaceDesc;
    (void)pUserContext;
    HRESULT hr;
    WCHAR str[MAX_PATH];

    V_RETURN( g_DialogResourceManager.OnCreateDevice( pd3dDevice ) );
    V_RETURN( g_SettingsDlg.OnCreateDevice( pd3dDevice ) );

    V_RETURN( D3DXCreateFont( pd3dDevice, 15, 0, FW_BOLD, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Arial", &g_pFont ) );

    V_RETURN( LoadMesh( pd3dDevice, TEXT("vesel.x"), &g_pObjMesh ) );
    V_RETURN( OptimizeMesh( pd3dDevice, &g_pObjMesh ) );
    V_RETURN( LoadMesh( pd3dDevice, TEXT("room.x"), &g_pMapMesh ) );
    V_RETURN( OptimizeMesh( pd3dDevice, &g_pMapMesh ) );

    V_RETURN( DXUTFindDXSDKMediaFileCch( str, MAX_PATH, TEXT("vesel.bmp") ) );
    V_RETURN( D3DXCreateTextureFromFile( pd3dDevice, str, &g_pObjMeshTexture) );
    V_RETURN( DXUTFindDXSDKMediaFileCch( str, MAX_PATH, TEXT("room.bmp") ) );
    V_RETURN( D3DXCreateTextureFromFile( pd3dDevice, str, &g_pMapMeshTexture) );

    // "main.fx" unless -fx names another file. A device after the first gets
    // the effect through the reload, which goes on with the texts that last
    // compiled when the file is missing, unreadable or broken.
    if( !CreateEffectForNewDevice( pd3dDevice, &g_pEffect ) )
    {
        DWORD dwShaderFlags = kEffectFlags;
        if( dxut::EffectFileOption() == NULL )
        {
            V_RETURN( DXUTFindDXSDKMediaFileCch( str, MAX_PATH, TEXT("main.fx") ) );
        }
        else
        {
            V_RETURN( GetEffectFileFromOption( str, MAX_PATH ) );
        }
        WatchEffectFile( str, ResetEffectState );
        V_RETURN( D3DXCreateEffectFromFile( pd3dDevice, str, NULL, NULL, dwShaderFlags, NULL, &g_pEffect, NULL ) );
        EffectFileCompiled( g_pEffect );
    }
    CreateJudgeResources( pd3dDevice );

    return S_OK;
}

HRESULT CALLBACK OnResetDevice( IDirect3DDevice9* pd3dDevice, const D3DSURFACE_DESC* pBackBufferSurfaceDesc, void* pUserContext )
{
    (void)pUserContext;
    HRESULT hr;

    V_RETURN( g_DialogResourceManager.OnResetDevice() );
    V_RETURN( g_SettingsDlg.OnResetDevice() );
    if( g_pFont )
        V_RETURN( g_pFont->OnResetDevice() );
    if( g_pEffect )
        V_RETURN( g_pEffect->OnResetDevice() );
    ResetJudgeResources( pd3dDevice );

    // 50 degrees; the aspect ratio stays 1 because the scene target is square.
    D3DXVECTOR3 vecEye( 0.0f, 0.0f, 4.0f );
    D3DXVECTOR3 vecAt( 0.0f, 0.0f, 0.0f );
    g_Camera.SetViewParams( &vecEye, &vecAt );
    g_Camera.SetProjParams( 0.87266463f, 1.0f, 0.5f, 10.0f );
    g_Camera.SetRotateButtons( true, false, false, false );

    pd3dDevice->GetViewport( &g_Viewport );

    // The filter targets are always 512 x 512, whatever the back buffer.
    g_pRT_FullScreen = CreateRenderTarget( pd3dDevice, 512, 512, 2, 6, 0 );
    g_pRT_GaussX = CreateRenderTarget( pd3dDevice, 512, 512, 2, 0, 0 );
    g_pRT_Blur = CreateRenderTarget( pd3dDevice, 512, 512, 2, 0, 0 );
    // Benchmark mode: the two passes filter every pixel of a 512 x 512 target once per frame.
    dxut::SetBenchmarkThroughput( "filter", 512 * 512, { "horizontal pass", "vertical pass" } );

    SetupScreenQuad( pBackBufferSurfaceDesc );

    hr = ResetEffectState();
    if( FAILED( hr ) )
        return hr;

    pd3dDevice->SetRenderState( D3DRS_ZENABLE, D3DZB_TRUE );
    pd3dDevice->SetRenderState( D3DRS_CULLMODE, D3DCULL_CCW );

    PlacePanels( pBackBufferSurfaceDesc );
    return S_OK;
}

HRESULT ResetEffectState()
{
    HRESULT hr;

    g_hWorld = g_pEffect->GetParameterByName( NULL, "mWorld" );
    g_hWorldViewProjection = g_pEffect->GetParameterByName( NULL, "mWorldViewProjection" );
    g_hMeshTexture = g_pEffect->GetParameterByName( NULL, "MeshTexture" );
    g_hTechScene = g_pEffect->GetTechniqueByName( "TechScene" );
    g_hTechFinal = g_pEffect->GetTechniqueByName( "TechFinal" );

    V_RETURN( g_pEffect->SetTexture("RenderTargetTexture", g_pRT_FullScreen->GetTexture()) );

    SetFilterParameters();
    return S_OK;
}

void CALLBACK OnLostDevice( void* pUserContext )
{
    (void)pUserContext;
    g_DialogResourceManager.OnLostDevice();
    g_SettingsDlg.OnLostDevice();
    if( g_pFont )
        g_pFont->OnLostDevice();
    if( g_pEffect )
        g_pEffect->OnLostDevice();
    LoseJudgeResources();

    SAFE_DELETE( g_pRT_Blur );
    SAFE_DELETE( g_pRT_GaussX );
    SAFE_DELETE( g_pRT_FullScreen );
}

void CALLBACK OnDestroyDevice( void* pUserContext )
{
    (void)pUserContext;
    g_DialogResourceManager.OnDestroyDevice();
    g_SettingsDlg.OnDestroyDevice();
    SAFE_RELEASE( g_pEffect );
    DestroyJudgeResources();
    SAFE_RELEASE( g_pFont );
    SAFE_RELEASE( g_pMapMeshTexture );
    SAFE_RELEASE( g_pObjMeshTexture );
    SAFE_RELEASE( g_pMapMesh );
    SAFE_RELEASE( g_pObjMesh );
}
