// The 2D ground truth, the error reduction and the view modes on the device,
// with the techniques of judge.fx. The filter's weights are the ones the main
// effect holds, read back from it, so both filters always use the same.
#include "judge/judge.h"

#include "app/globals.h"
#include "filter/quads.h"
#include "judge/resources.h"
#include "resources/rendertarget.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

int g_iView = VIEW_SPLIT;
float g_fSplitU = 0.5f;
bool g_bSplitMoved = false;
bool g_bJudgeUsed = false;
bool g_bReadout = false;
bool g_bReadoutValid = false;
float g_fPSNR = 0.0f;
float g_fLargestError = 0.0f;
double g_fReadoutTime = -1.0e30;
unsigned g_uFrameNumber = 0;
D3DDEVTYPE g_DeviceType = D3DDEVTYPE_HAL;

IDirect3DDevice9* g_pJudgeDevice = NULL;
ID3DXEffect* g_pJudgeEffect = NULL;
CRenderTarget* g_pRT_TruthSum = NULL;
CRenderTarget* g_pRT_Truth = NULL;
CRenderTarget* g_apRT_Reduce[4] = {};
IDirect3DSurface9* g_pReduceReadback = NULL;

IDirect3DTexture9* g_pUserImage = NULL;
UINT g_uImageWidth = 0;
UINT g_uImageHeight = 0;
std::wstring g_strImagePath;

std::wstring g_strJudgeMessage;
bool g_bJudgeMessageIsError = false;

namespace
{

const UINT kReduceSizes[4] = { 128, 32, 8, 2 };

// A pre-transformed rectangle from (x0, y0) to (x1, y1) in pixels, shifted
// half a pixel up and left like the quads of the filter passes.
void DrawRect( IDirect3DDevice9* pd3dDevice, float x0, float y0, float x1, float y1 )
{
    VERTEX v[4];
    v[0].p = D3DXVECTOR4( x0 - 0.5f, y0 - 0.5f, 0.0f, 1.0f );
    v[0].t = D3DXVECTOR2( 0.0f, 0.0f );
    v[1].p = D3DXVECTOR4( x1 - 0.5f, y0 - 0.5f, 0.0f, 1.0f );
    v[1].t = D3DXVECTOR2( 1.0f, 0.0f );
    v[2].p = D3DXVECTOR4( x1 - 0.5f, y1 - 0.5f, 0.0f, 1.0f );
    v[2].t = D3DXVECTOR2( 1.0f, 1.0f );
    v[3].p = D3DXVECTOR4( x0 - 0.5f, y1 - 0.5f, 0.0f, 1.0f );
    v[3].t = D3DXVECTOR2( 0.0f, 1.0f );
    pd3dDevice->DrawPrimitiveUP( D3DPT_TRIANGLEFAN, 2, v, sizeof( VERTEX ) );
}

// Runs every pass of a judge.fx technique over the rectangle.
void RunTechnique( IDirect3DDevice9* pd3dDevice, const char* technique, float x0, float y0, float x1, float y1 )
{
    HRESULT hr;
    UINT cPasses = 0;
    pd3dDevice->SetFVF( VERTEX::FVF );
    V( g_pJudgeEffect->SetTechnique( technique ) );
    V( g_pJudgeEffect->Begin( &cPasses, 0 ) );
    for( UINT iPass = 0; iPass < cPasses; iPass++ )
    {
        V( g_pJudgeEffect->BeginPass( iPass ) );
        DrawRect( pd3dDevice, x0, y0, x1, y1 );
        V( g_pJudgeEffect->EndPass() );
    }
    V( g_pJudgeEffect->End() );
}

// The main effect's filter values, handed to judge.fx.
void CopyFilterParameters()
{
    D3DXVECTOR4 weight( 0.0f, 0.0f, 0.0f, 0.0f );
    float coeff = 0.0f;
    g_pEffect->GetVector( "weight", &weight );
    g_pEffect->GetFloat( "coeff_l", &coeff );
    g_pJudgeEffect->SetVector( "weight", &weight );
    g_pJudgeEffect->SetFloat( "coeff_l", coeff );
}

bool ViewNeedsTruth()
{
    return g_iView == VIEW_TRUTH || g_iView == VIEW_ERROR;
}

// What the separable result and the 2D truth are made of. The filter's part
// is read from the main effect, so every path that sets a radius counts; a
// reloaded effect or another device is a new object (one reload per frame at
// most, so an address is never reused between two frames' comparisons).
struct ImageInputs
{
    float filter[7];          // weight, coeff_l, the two radii
    int view;
    D3DCOLOR background;
    const void* objects[3];   // device, main effect, the user's picture
    float motion[64];         // the two world matrices, the camera's view and projection

    bool SameFilterAndSource( const ImageInputs& o ) const
    {
        return std::memcmp( filter, o.filter, sizeof filter ) == 0 && view == o.view && background == o.background &&
               std::memcmp( objects, o.objects, sizeof objects ) == 0;
    }
    bool SameMotion( const ImageInputs& o ) const { return std::memcmp( motion, o.motion, sizeof motion ) == 0; }
};

ImageInputs g_Measured = {};

ImageInputs CurrentInputs( IDirect3DDevice9* pd3dDevice )
{
    ImageInputs in = {};
    D3DXVECTOR4 weight( 0.0f, 0.0f, 0.0f, 0.0f );
    float coeff = 0.0f;
    if( g_pEffect )
    {
        g_pEffect->GetVector( "weight", &weight );
        g_pEffect->GetFloat( "coeff_l", &coeff );
    }
    const float filter[7] = { weight.x, weight.y, weight.z, weight.w, coeff, g_fRadiusX, g_fRadiusLum };
    std::memcpy( in.filter, filter, sizeof filter );
    in.view = g_iView;
    in.background = g_dwBackgroundColor;
    in.objects[0] = pd3dDevice;
    in.objects[1] = g_pEffect;
    in.objects[2] = g_pUserImage;
    const D3DXMATRIX* matrices[4] = { &g_matObjWorld, &g_matMapWorld, g_Camera.GetViewMatrix(), g_Camera.GetProjMatrix() };
    for( int i = 0; i < 4; i++ )
        std::memcpy( in.motion + 16 * i, (const float*)*matrices[i], 16 * sizeof( float ) );
    return in;
}

} // namespace

const wchar_t* ViewName( int iView )
{
    return dxut::kViewNames[std::clamp( iView, 0, VIEW_COUNT - 1 )];
}

bool EnsureJudgeTargets( IDirect3DDevice9* pd3dDevice )
{
    if( !EnsureJudgeEffect( pd3dDevice ) )
        return false;
    if( !g_pRT_TruthSum )
        g_pRT_TruthSum = CreateRenderTarget( pd3dDevice, 512, 512, 3, 0, 0 );
    if( !g_pRT_Truth )
        g_pRT_Truth = CreateRenderTarget( pd3dDevice, 512, 512, 2, 0, 0 );
    for( int i = 0; i < 4; i++ )
        if( !g_apRT_Reduce[i] )
            g_apRT_Reduce[i] = CreateRenderTarget( pd3dDevice, kReduceSizes[i], kReduceSizes[i], 3, 0, 0 );
    if( !g_pReduceReadback )
    {
        HRESULT hr;
        V( pd3dDevice->CreateOffscreenPlainSurface( 2, 2, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM, &g_pReduceReadback, NULL ) );
    }
    bool bAll = g_pRT_TruthSum->GetTexture() && g_pRT_Truth->GetTexture() && g_pReduceReadback;
    for( int i = 0; i < 4; i++ )
        bAll = bAll && g_apRT_Reduce[i]->GetTexture();
    return bAll;
}

void RenderTruth( IDirect3DDevice9* pd3dDevice )
{
    HRESULT hr;
    if( !EnsureJudgeTargets( pd3dDevice ) )
        return;
    CopyFilterParameters();

    // Row passes: every pass adds its row's weighted colours and weights.
    if( SUCCEEDED( g_pRT_TruthSum->Begin( 0, 0 ) ) )
    {
        V( pd3dDevice->Clear( 0, NULL, D3DCLEAR_TARGET, 0, 1.0f, 0 ) );
        V( g_pJudgeEffect->SetTexture( "SceneTexture", g_pRT_FullScreen->GetTexture() ) );
        RunTechnique( pd3dDevice, "TechTruthRows", 0.0f, 0.0f, 512.0f, 512.0f );
        g_pRT_TruthSum->End();
    }
    if( SUCCEEDED( g_pRT_Truth->Begin( 0, 0 ) ) )
    {
        V( g_pJudgeEffect->SetTexture( "SumTexture", g_pRT_TruthSum->GetTexture() ) );
        RunTechnique( pd3dDevice, "TechTruthResolve", 0.0f, 0.0f, 512.0f, 512.0f );
        g_pRT_Truth->End();
    }
}

HRESULT MeasureError( IDirect3DDevice9* pd3dDevice )
{
    HRESULT hr;
    if( !EnsureJudgeTargets( pd3dDevice ) )
        return E_FAIL;

    // 4 x 4 blocks of both images, then three more 4 x 4 reductions: 2 x 2 left.
    V_RETURN( g_apRT_Reduce[0]->Begin( 0, 0 ) );
    V( g_pJudgeEffect->SetTexture( "FilteredTexture", g_pRT_Blur->GetTexture() ) );
    V( g_pJudgeEffect->SetTexture( "TruthTexture", g_pRT_Truth->GetTexture() ) );
    RunTechnique( pd3dDevice, "TechErrorBlocks", 0.0f, 0.0f, (float)kReduceSizes[0], (float)kReduceSizes[0] );
    g_apRT_Reduce[0]->End();
    for( int i = 1; i < 4; i++ )
    {
        V_RETURN( g_apRT_Reduce[i]->Begin( 0, 0 ) );
        const float fTexel = 1.0f / (float)kReduceSizes[i - 1];
        const float afTexel[2] = { fTexel, fTexel };
        V( g_pJudgeEffect->SetTexture( "ReduceTexture", g_apRT_Reduce[i - 1]->GetTexture() ) );
        V( g_pJudgeEffect->SetFloatArray( "ReduceTexel", afTexel, 2 ) );
        RunTechnique( pd3dDevice, "TechReduce", 0.0f, 0.0f, (float)kReduceSizes[i], (float)kReduceSizes[i] );
        g_apRT_Reduce[i]->End();
    }

    // The only read-back: four texels.
    V_RETURN( pd3dDevice->GetRenderTargetData( g_apRT_Reduce[3]->GetSurface(), g_pReduceReadback ) );
    D3DLOCKED_RECT locked;
    V_RETURN( g_pReduceReadback->LockRect( &locked, NULL, D3DLOCK_READONLY ) );
    double fMean = 0.0;
    float fLargest = 0.0f;
    for( int y = 0; y < 2; y++ )
    {
        const float* row = (const float*)( (const BYTE*)locked.pBits + y * locked.Pitch );
        for( int x = 0; x < 2; x++ )
        {
            fMean += row[4 * x + 0] / 4.0;
            fLargest = std::max( fLargest, row[4 * x + 1] );
        }
    }
    g_pReduceReadback->UnlockRect();

    g_fPSNR = fMean > 0.0 ? (float)( 10.0 * std::log10( 1.0 / fMean ) ) : std::numeric_limits<float>::infinity();
    g_fLargestError = fLargest;
    g_bReadoutValid = true;
    return S_OK;
}

void InvalidateReadout()
{
    g_bReadoutValid = false;
}

void RenderJudgeTargets( IDirect3DDevice9* pd3dDevice, double fTime )
{
    // Figures of other images are never shown: a change of the filter, view,
    // source or device is measured in this frame, before the text is drawn. A
    // scene in motion is measured at the interval while time runs, and at
    // once when time stands still (so the change is the user's).
    const ImageInputs inputs = g_bReadout ? CurrentInputs( pd3dDevice ) : ImageInputs{};
    if( g_bReadout && g_bReadoutValid &&
        ( !inputs.SameFilterAndSource( g_Measured ) || ( fTime == g_fReadoutTime && !inputs.SameMotion( g_Measured ) ) ) )
        InvalidateReadout();
    const bool bMeasure = g_bReadout && ( !g_bReadoutValid || fTime - g_fReadoutTime >= kReadoutInterval ||
                                          fTime < g_fReadoutTime );
    if( !ViewNeedsTruth() && !bMeasure )
        return;
    dxut::BenchmarkStage( "judging" );
    RenderTruth( pd3dDevice );
    if( bMeasure && SUCCEEDED( MeasureError( pd3dDevice ) ) )
    {
        g_fReadoutTime = fTime;
        g_Measured = inputs;
    }
}

bool DrawJudgeView( IDirect3DDevice9* pd3dDevice )
{
    HRESULT hr;
    if( g_iView == VIEW_SPLIT && !g_bSplitMoved )
        return false;
    if( !EnsureJudgeEffect( pd3dDevice ) )
        return false;
    if( ViewNeedsTruth() && !( g_pRT_Truth && g_pRT_Truth->GetTexture() ) )
        return false;

    const char* technique = "TechShow";
    switch( g_iView )
    {
        case VIEW_SPLIT:
            technique = "TechSplit";
            V( g_pJudgeEffect->SetTexture( "SceneTexture", g_pRT_FullScreen->GetTexture() ) );
            V( g_pJudgeEffect->SetTexture( "FilteredTexture", g_pRT_Blur->GetTexture() ) );
            V( g_pJudgeEffect->SetFloat( "SplitU", g_fSplitU ) );
            break;
        case VIEW_FILTERED:
            V( g_pJudgeEffect->SetTexture( "ShowTexture", g_pRT_Blur->GetTexture() ) );
            break;
        case VIEW_ORIGINAL:
            V( g_pJudgeEffect->SetTexture( "ShowTexture", g_pRT_FullScreen->GetTexture() ) );
            break;
        case VIEW_TRUTH:
            V( g_pJudgeEffect->SetTexture( "ShowTexture", g_pRT_Truth->GetTexture() ) );
            break;
        default:
            technique = "TechHeat";
            V( g_pJudgeEffect->SetTexture( "FilteredTexture", g_pRT_Blur->GetTexture() ) );
            V( g_pJudgeEffect->SetTexture( "TruthTexture", g_pRT_Truth->GetTexture() ) );
            V( g_pJudgeEffect->SetFloat( "ErrorScale", kHeatScale ) );
            break;
    }
    RunTechnique( pd3dDevice, technique, 0.0f, 0.0f, (float)g_Viewport.Width, (float)g_Viewport.Height );
    return true;
}

void FitUserImage( UINT uWidth, UINT uHeight, float* pfWidth, float* pfHeight )
{
    const float fScale = std::min( 512.0f / (float)uWidth, 512.0f / (float)uHeight );
    *pfWidth = std::max( 1.0f, std::round( (float)uWidth * fScale ) );
    *pfHeight = std::max( 1.0f, std::round( (float)uHeight * fScale ) );
}

bool RenderUserImage( IDirect3DDevice9* pd3dDevice )
{
    HRESULT hr;
    if( !g_pUserImage || !g_pJudgeEffect || g_uImageWidth == 0 || g_uImageHeight == 0 )
        return false;

    // Fitted into 512 x 512 with its aspect kept, on black.
    V( pd3dDevice->Clear( 0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0 ) );
    float fW, fH;
    FitUserImage( g_uImageWidth, g_uImageHeight, &fW, &fH );
    const float fX = std::floor( ( 512.0f - fW ) / 2.0f );
    const float fY = std::floor( ( 512.0f - fH ) / 2.0f );
    V( g_pJudgeEffect->SetTexture( "ImageTexture", g_pUserImage ) );
    RunTechnique( pd3dDevice, "TechImage", fX, fY, fX + fW, fY + fH );
    return true;
}
