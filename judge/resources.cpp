// judge.fx, the judging targets and the user's picture in step with the
// device. judge.fx is made when judging is first used, and from then on with
// every device. The command-line options of the judging (-image, -view, -readout)
// take effect at the first device creation, when the framework has parsed them.
#include "judge/resources.h"

#include "app/globals.h"
#include "judge/judge.h"
#include "judge/snapshot.h"
#include "judge/text.h"
#include "platform/os/files.h"
#include "resources/rendertarget.h"
#include "ui/stats.h"

#include <algorithm>

namespace
{

bool g_bOptionsApplied = false;
bool g_bJudgeEffectTried = false; // once per device, so a missing file costs one search

void ApplyOptions()
{
    if( g_bOptionsApplied )
        return;
    g_bOptionsApplied = true;
    const dxut::CommandLine& options = dxut::GetCommandLineOptions();
    if( options.image && !options.image->empty() )
        g_strImagePath = *options.image;
    if( options.view )
        for( int i = 0; i < VIEW_COUNT; i++ )
            if( *options.view == ViewName( i ) )
                g_iView = i;
    g_bReadout = options.readout;
    g_bJudgeUsed = options.view || options.readout || !g_strImagePath.empty();
    dxut::SetScreenshotText( SnapshotText );
    SetTextColumnFloor( ErrorLegendTop );
}

// The message quotes file names and decoders' reasons: their control
// characters are shown escaped.
void SetMessage( const std::wstring& strText, bool bError )
{
    g_strJudgeMessage = os::FromUtf8( os::EscapeControls( os::ToUtf8( strText ) ) );
    g_bJudgeMessageIsError = bError;
}

} // namespace

void CreateJudgeResources( IDirect3DDevice9* pd3dDevice )
{
    ApplyOptions();
    g_pJudgeDevice = pd3dDevice;
    g_bJudgeEffectTried = false;

    D3DDEVICE_CREATION_PARAMETERS params;
    if( SUCCEEDED( pd3dDevice->GetCreationParameters( &params ) ) )
        g_DeviceType = params.DeviceType;

    // judge.fx costs its compilation at start-up only when judging is in use
    // already (an option, or a device change after a key); otherwise the
    // first key, drop or option that needs it makes it.
    if( !g_bJudgeUsed )
        return;
    EnsureJudgeEffect( pd3dDevice );
    if( !g_strImagePath.empty() && !LoadUserImage( pd3dDevice, g_strImagePath ) )
        g_strImagePath.clear();
}

bool EnsureJudgeEffect( IDirect3DDevice9* pd3dDevice )
{
    if( g_pJudgeEffect )
        return true;
    if( g_bJudgeEffectTried || !pd3dDevice )
        return false;
    g_bJudgeEffectTried = true;

    WCHAR str[MAX_PATH];
    HRESULT hr = DXUTFindDXSDKMediaFileCch( str, MAX_PATH, TEXT("judge.fx") );
    if( SUCCEEDED( hr ) )
        hr = D3DXCreateEffectFromFile( pd3dDevice, str, NULL, NULL, D3DXFX_NOT_CLONEABLE, NULL, &g_pJudgeEffect, NULL );
    if( FAILED( hr ) )
    {
        g_pJudgeEffect = NULL;
        OutputDebugStringW( L"judge.fx could not be made: no 2D filter, error views, readout or pictures\n" );
        SetMessage( L"judge.fx is missing or broken: views, readout and pictures are off", true );
        return false;
    }
    return true;
}

void ResetJudgeResources( IDirect3DDevice9* pd3dDevice )
{
    (void)pd3dDevice;
    InvalidateReadout();
    if( g_pJudgeEffect )
        g_pJudgeEffect->OnResetDevice();
}

void LoseJudgeResources()
{
    if( g_pJudgeEffect )
        g_pJudgeEffect->OnLostDevice();
    SAFE_RELEASE( g_pReduceReadback );
    for( int i = 3; i >= 0; i-- )
        SAFE_DELETE( g_apRT_Reduce[i] );
    SAFE_DELETE( g_pRT_Truth );
    SAFE_DELETE( g_pRT_TruthSum );
}

void DestroyJudgeResources()
{
    SAFE_RELEASE( g_pUserImage );
    SAFE_RELEASE( g_pJudgeEffect );
    g_pJudgeDevice = NULL;
    g_bJudgeEffectTried = false;
}

bool LoadUserImage( IDirect3DDevice9* pd3dDevice, const std::wstring& strPath )
{
    if( !EnsureJudgeEffect( pd3dDevice ) )
    {
        SetMessage( L"cannot show " + strPath + L": judge.fx is missing or broken", true );
        return false;
    }
    D3DXIMAGE_INFO info = {};
    IDirect3DTexture9* pTexture = NULL;
    d3dx::ClearLastFileError();
    // A picture larger than it is drawn is decoded fitted to that size, so
    // a large photograph costs little more than its fitted texture.
    HRESULT hr = D3DXGetImageInfoFromFileW( strPath.c_str(), &info );
    if( SUCCEEDED( hr ) )
    {
        float fW, fH;
        FitUserImage( info.Width, info.Height, &fW, &fH );
        const UINT uWidth = std::min( info.Width, (UINT)fW ), uHeight = std::min( info.Height, (UINT)fH );
        hr = D3DXCreateTextureFromFileExW( pd3dDevice, strPath.c_str(), uWidth, uHeight, D3DX_DEFAULT, 0,
                                           D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info,
                                           NULL, &pTexture );
    }
    if( FAILED( hr ) || !pTexture || info.Width == 0 || info.Height == 0 )
    {
        SAFE_RELEASE( pTexture );
        std::wstring strWhy = os::FromUtf8( d3dx::LastFileError() );
        if( strWhy.empty() )
            strWhy = strPath + L": " + DXUTGetErrorName( hr );
        SetMessage( L"cannot show " + strWhy, true );
        return false;
    }
    SAFE_RELEASE( g_pUserImage );
    g_pUserImage = pTexture;
    g_uImageWidth = info.Width;
    g_uImageHeight = info.Height;
    g_strImagePath = strPath;
    g_bJudgeUsed = true;
    InvalidateReadout();
    SetMessage( L"showing " + strPath, false );
    return true;
}

void ClearUserImage()
{
    SAFE_RELEASE( g_pUserImage );
    g_strImagePath.clear();
    g_uImageWidth = g_uImageHeight = 0;
    InvalidateReadout();
    SetMessage( L"", false );
}
