// OnFrameRender: the five stages of every frame. The filter targets keep their
// fixed 512 x 512 size; only the final pass and the overlays follow the back
// buffer. Failures are reported (or ignored where the call is unchecked) and
// the frame goes on. In benchmark mode each stage's start is marked for the
// framework's timing (the overlays as thumbnails, then panels and text);
// otherwise the marks do nothing. The judging's stages (judge/judge.h) run
// only when a view, the readout or a picture asks for them.
#include "filter/frame.h"

#include "app/globals.h"
#include "filter/quads.h"
#include "filter/scene.h"
#include "judge/judge.h"
#include "judge/snapshot.h"
#include "judge/text.h"
#include "resources/rendertarget.h"
#include "ui/stats.h"

void RenderSceneToTarget( IDirect3DDevice9* pd3dDevice )
{
    HRESULT hr;
    if( FAILED( g_pRT_FullScreen->Begin( 0, 0 ) ) )
        return;

    // A user's picture takes the scene's place.
    if( !RenderUserImage( pd3dDevice ) )
    {
        V( pd3dDevice->Clear(0, NULL, D3DCLEAR_TARGET|D3DCLEAR_ZBUFFER, g_dwBackgroundColor, 1.0f, 0) );
        RenderScene( pd3dDevice );
    }

    g_pRT_FullScreen->End();
}

void CALLBACK OnFrameRender( IDirect3DDevice9* pd3dDevice, double fTime, float fElapsedTime, void* pUserContext )
{
    (void)pUserContext;
    HRESULT hr;
    UINT cPasses = 0;
    UINT iPass;

    if( g_SettingsDlg.IsActive() )
    {
        g_SettingsDlg.OnRender( fElapsedTime );
        return;
    }

    g_uFrameNumber++;
    IDirect3DSurface9* pOriginalZbuffer = NULL;
    V( pd3dDevice->GetDepthStencilSurface( &pOriginalZbuffer ) );

    dxut::BenchmarkStage( "scene" );
    RenderSceneToTarget( pd3dDevice );

    // Horizontal pass: scene -> g_pRT_GaussX.
    dxut::BenchmarkStage( "horizontal pass" );
    if( SUCCEEDED( g_pRT_GaussX->Begin( 0, 0 ) ) )
    {
        pd3dDevice->SetFVF( VERTEX::FVF );
        V( g_pEffect->SetTexture(g_hMeshTexture, g_pRT_FullScreen->GetTexture()) );
        V( g_pEffect->SetTechnique("TechGaussX") );
        cPasses = 0;
        V( g_pEffect->Begin(&cPasses, 0) );
        for( iPass = 0; iPass < cPasses; iPass++ )
        {
            V( g_pEffect->BeginPass(iPass) );
            pd3dDevice->DrawPrimitiveUP( D3DPT_TRIANGLEFAN, 2, g_VertexGaussX, sizeof( VERTEX ) );
            V( g_pEffect->EndPass() );
        }
        V( g_pEffect->End() );
        g_pRT_GaussX->End();
    }

    // Vertical pass: g_pRT_GaussX -> g_pRT_Blur.
    dxut::BenchmarkStage( "vertical pass" );
    if( SUCCEEDED( g_pRT_Blur->Begin( 0, 0 ) ) )
    {
        pd3dDevice->SetFVF( VERTEX::FVF );
        V( g_pEffect->SetTexture(g_hMeshTexture, g_pRT_GaussX->GetTexture()) );
        V( g_pEffect->SetTechnique("TechGaussY") );
        cPasses = 0;
        V( g_pEffect->Begin(&cPasses, 0) );
        for( iPass = 0; iPass < cPasses; iPass++ )
        {
            V( g_pEffect->BeginPass(iPass) );
            pd3dDevice->DrawPrimitiveUP( D3DPT_TRIANGLEFAN, 2, g_VertexGaussY, sizeof( VERTEX ) );
            V( g_pEffect->EndPass() );
        }
        V( g_pEffect->End() );
        g_pRT_Blur->End();
    }

    // The 2D ground truth and the error readout, when a view or the readout needs them.
    RenderJudgeTargets( pd3dDevice, fTime );

    V( pd3dDevice->SetDepthStencilSurface( pOriginalZbuffer ) );
    SAFE_RELEASE( pOriginalZbuffer );

    // Final pass and overlays on the back buffer.
    dxut::BenchmarkStage( "final pass" );
    if( FAILED( pd3dDevice->BeginScene() ) )
        return;

    pd3dDevice->SetViewport( &g_Viewport );
    V( g_pEffect->SetTexture( g_hMeshTexture, g_pRT_Blur->GetTexture()) );
    if( !DrawJudgeView( pd3dDevice ) )
        DrawFullScreenQuad( pd3dDevice, g_hTechFinal );

    dxut::BenchmarkStage( "thumbnails" );
    pd3dDevice->SetTextureStageState( 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1 );
    pd3dDevice->SetTextureStageState( 0, D3DTSS_COLORARG1, D3DTA_TEXTURE );
    pd3dDevice->SetTextureStageState( 1, D3DTSS_COLOROP, D3DTOP_DISABLE );
    pd3dDevice->SetSamplerState( 0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR );
    pd3dDevice->SetSamplerState( 0, D3DSAMP_MAGFILTER, D3DTEXF_POINT );
    pd3dDevice->SetFVF( VERTEX::FVF );

    IDirect3DTexture9* pThumbnails[] = {
        g_pRT_FullScreen->GetTexture(),
        g_pRT_GaussX->GetTexture(),
        g_pRT_Blur->GetTexture(),
        NULL,
    };
    const float s = 64.0f;
    const float H = (float)g_Viewport.Height;
    VERTEX thumb[4];
    for( int i = 0; pThumbnails[i] != NULL; i++ )
    {
        thumb[0].p = D3DXVECTOR4( s * i, H - s, 0.0f, 1.0f );
        thumb[0].t = D3DXVECTOR2( 0.0f, 0.0f );
        thumb[1].p = D3DXVECTOR4( s * ( i + 1 ), H - s, 0.0f, 1.0f );
        thumb[1].t = D3DXVECTOR2( 1.0f, 0.0f );
        thumb[2].p = D3DXVECTOR4( s * ( i + 1 ), H, 0.0f, 1.0f );
        thumb[2].t = D3DXVECTOR2( 1.0f, 1.0f );
        thumb[3].p = D3DXVECTOR4( s * i, H, 0.0f, 1.0f );
        thumb[3].t = D3DXVECTOR2( 0.0f, 1.0f );
        pd3dDevice->SetTexture( 0, pThumbnails[i] );
        pd3dDevice->DrawPrimitiveUP( D3DPT_TRIANGLEFAN, 2, thumb, sizeof( VERTEX ) );
    }

    dxut::BenchmarkStage( "panels and text" );
    V( g_HUD.OnRender( fElapsedTime ) );
    V( g_SampleUI.OnRender( fElapsedTime ) );
    RenderText();
    RenderJudgeOverlay( pd3dDevice );
    RenderEffectErrors();

    pd3dDevice->EndScene();
    SaveSnapshotIfAsked( pd3dDevice );
}
