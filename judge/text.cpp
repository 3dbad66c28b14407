// Labels, legend, readout and message, with the statistics font.
#include "judge/text.h"

#include "app/globals.h"
#include "filter/quads.h"
#include "judge/judge.h"
#include "ui/stats.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace
{

// Below the three statistics lines (5, 20, 35).
constexpr int kReadoutY = 50;
constexpr int kLineHeight = 15;
// Labels sit below the text lines and the upper panel, clear of the lower
// panel and the thumbnails.

const wchar_t* ViewLabel( int iView )
{
    switch( iView )
    {
        case VIEW_FILTERED: return L"separable filter";
        case VIEW_ORIGINAL: return L"original";
        case VIEW_TRUTH: return L"2D bilateral filter (17 x 17)";
        case VIEW_ERROR: return L"|separable - 2D|, largest of r, g, b";
        default: return L"";
    }
}

void DrawLabel( ID3DXFont* pFont, const wchar_t* text, int x, int y, DWORD dwAlign, D3DXCOLOR colour )
{
    RECT rc = { x, y, x, y };
    pFont->DrawTextW( NULL, text, -1, &rc, dwAlign | DT_NOCLIP, colour );
}

void DrawLegend( IDirect3DDevice9* pd3dDevice, ID3DXFont* pFont )
{
    HRESULT hr;
    const LegendBar bar = LegendBarFor( (int)g_Viewport.Height );
    UINT cPasses = 0;
    VERTEX v[4];
    const float x0 = (float)bar.x - 0.5f, x1 = (float)( bar.x + bar.width ) - 0.5f;
    const float y0 = (float)bar.y - 0.5f, y1 = (float)( bar.y + bar.height ) - 0.5f;
    v[0].p = D3DXVECTOR4( x0, y0, 0.0f, 1.0f );
    v[0].t = D3DXVECTOR2( 0.0f, 0.0f );
    v[1].p = D3DXVECTOR4( x1, y0, 0.0f, 1.0f );
    v[1].t = D3DXVECTOR2( 1.0f, 0.0f );
    v[2].p = D3DXVECTOR4( x1, y1, 0.0f, 1.0f );
    v[2].t = D3DXVECTOR2( 1.0f, 1.0f );
    v[3].p = D3DXVECTOR4( x0, y1, 0.0f, 1.0f );
    v[3].t = D3DXVECTOR2( 0.0f, 1.0f );
    pd3dDevice->SetFVF( VERTEX::FVF );
    V( g_pJudgeEffect->SetTechnique( "TechLegend" ) );
    V( g_pJudgeEffect->Begin( &cPasses, 0 ) );
    for( UINT iPass = 0; iPass < cPasses; iPass++ )
    {
        V( g_pJudgeEffect->BeginPass( iPass ) );
        pd3dDevice->DrawPrimitiveUP( D3DPT_TRIANGLEFAN, 2, v, sizeof( VERTEX ) );
        V( g_pJudgeEffect->EndPass() );
    }
    V( g_pJudgeEffect->End() );

    const D3DXCOLOR white( 1.0f, 1.0f, 1.0f, 1.0f );
    const int yText = bar.y - kLineHeight - 1;
    DrawLabel( pFont, L"0", bar.x, yText, DT_LEFT, white );
    DrawLabel( pFont, L"8/255", bar.x + bar.width / 2, yText, DT_CENTER, white );
    DrawLabel( pFont, L"16/255+", bar.x + bar.width, yText, DT_RIGHT, white );
}

} // namespace

LegendBar LegendBarFor( int iBackBufferHeight )
{
    return { 200, iBackBufferHeight - 20, 136, 12 };
}

std::wstring ReadoutLine()
{
    if( !g_bReadoutValid )
        return L"Separable vs 2D: measuring...";
    WCHAR sz[128];
    if( std::isinf( g_fPSNR ) )
        swprintf( sz, 128, L"Separable vs 2D: identical" );
    else
        swprintf( sz, 128, L"Separable vs 2D: PSNR %0.2f dB, largest error %0.1f/255", g_fPSNR,
                  g_fLargestError * 255.0f );
    return sz;
}

void RenderJudgeOverlay( IDirect3DDevice9* pd3dDevice )
{
    if( !g_pFont )
        return;
    const D3DXCOLOR white( 1.0f, 1.0f, 1.0f, 1.0f );

    // Readout and message go on below the statistics, wrapped in the free
    // column left of the panels.
    int y = std::max( kReadoutY, StatisticsBottom() );
    if( g_bReadout )
    {
        for( const std::wstring& line : WrapToTextColumn( ReadoutLine() ) )
        {
            if( !TextLineFits( y ) )
                break;
            DrawLabel( g_pFont, line.c_str(), 5, y, DT_LEFT, D3DXCOLOR( 0.4f, 1.0f, 1.0f, 1.0f ) );
            y += kLineHeight;
        }
    }
    if( !g_strJudgeMessage.empty() )
    {
        const D3DXCOLOR colour = g_bJudgeMessageIsError ? D3DXCOLOR( 1.0f, 0.45f, 0.35f, 1.0f ) : white;
        for( const std::wstring& line : WrapToTextColumn( g_strJudgeMessage ) )
        {
            if( !TextLineFits( y ) )
                break;
            DrawLabel( g_pFont, line.c_str(), 5, y, DT_LEFT, colour );
            y += kLineHeight;
        }
    }
    // The label of a single view stands below the text lines, wrapped like them.
    if( g_bJudgeUsed )
    {
        if( g_iView == VIEW_SPLIT )
        {
            const int x = (int)std::lround( g_fSplitU * (float)g_Viewport.Width );
            DrawLabel( g_pFont, L"original", x - 6, kJudgeLabelY, DT_RIGHT, white );
            DrawLabel( g_pFont, L"separable filter", x + 6, kJudgeLabelY, DT_LEFT, white );
        }
        else
        {
            int yLabel = std::max( kJudgeLabelY, y + 4 );
            for( const std::wstring& line : WrapToTextColumn( ViewLabel( g_iView ) ) )
            {
                if( !TextLineFits( yLabel ) )
                    break;
                DrawLabel( g_pFont, line.c_str(), 5, yLabel, DT_LEFT, white );
                yLabel += kLineHeight;
            }
        }
    }
    if( g_iView == VIEW_ERROR && g_pJudgeEffect )
        DrawLegend( pd3dDevice, g_pFont );
}
