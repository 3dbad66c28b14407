// Labels, legend, readout and message, with the statistics font.
#include "judge/text.h"

#include "app/globals.h"
#include "filter/quads.h"
#include "judge/judge.h"
#include "ui/panels.h"
#include "ui/stats.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cwchar>

namespace
{

// Below the three statistics lines (5, 20, 35).
constexpr int kReadoutY = 50;
constexpr int kLineHeight = 15;
// Labels sit below the text lines and the upper panel, clear of the lower
// panel and the thumbnails.
// The legend's bar as drawn in the last frame.
LegendBar g_DrawnLegendBar = {};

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

// A line of the text column, noted for the lines that go on below it.
void DrawColumnLine( const wchar_t* text, int x, int y, D3DXCOLOR colour )
{
    DrawLabel( g_pFont, text, x, y, DT_LEFT, colour );
    NoteTextColumnLine( y );
}

// Space kept around the legend and between labels of one row.
constexpr int kLegendGap = 4;
// The legend's bar: 136 x 12 pixels, 8 pixels above the bottom edge; in the
// text column it stands 8 pixels above the 64-pixel thumbnails.
constexpr int kLegendWidth = 136;
constexpr int kThumbnailHeight = 64;

struct LegendLabel
{
    const wchar_t* text;
    int x, y, width;
};

// The bar with its three labels at its left end, middle and right end, in
// one row above it, or in as many rows as it takes to keep them apart.
struct Legend
{
    LegendBar bar;
    LegendLabel labels[3];
    RECT box;
};

Legend LayOutLegend( ID3DXFont* pFont, const LegendBar& bar )
{
    Legend legend = { bar, {}, { bar.x, bar.y, bar.x + bar.width, bar.y + bar.height } };
    const wchar_t* texts[3] = { L"0", L"8/255", L"16/255+" };
    int rowEnd[3] = { INT_MIN, INT_MIN, INT_MIN };
    for( int i = 0; i < 3; i++ )
    {
        const int w = TextWidth( pFont, texts[i] );
        // As DT_LEFT, DT_CENTER and DT_RIGHT place them at the two ends and the middle.
        int x = i == 0 ? bar.x : i == 1 ? bar.x + bar.width / 2 + ( -w ) / 2 : bar.x + bar.width - w;
        x = std::max( bar.x, std::min( x, bar.x + bar.width - w ) );
        int row = 0;
        while( row < 2 && rowEnd[row] != INT_MIN && x < rowEnd[row] + kLegendGap )
            row++;
        rowEnd[row] = x + w;
        const int y = bar.y - kLineHeight - 1 - row * kLineHeight;
        legend.labels[i] = { texts[i], x, y, w };
        legend.box.top = std::min<LONG>( legend.box.top, y );
        legend.box.right = std::max<LONG>( legend.box.right, x + w );
    }
    return legend;
}

bool LegendShown()
{
    return g_iView == VIEW_ERROR && g_pJudgeEffect && g_pFont;
}

// At its own place where that lies inside the back buffer and clear of the
// panels; otherwise in the text column above the thumbnails, as wide as the
// column allows (at the bottom edge where the window is too low for that).
Legend PlaceLegend( int iWidth, int iHeight )
{
    const Legend own = LayOutLegend( g_pFont, LegendBarFor( iHeight ) );
    if( own.box.top >= 0 && own.box.right <= iWidth && !MeetsPanelControl( own.box, kLegendGap ) )
        return own;
    const int iColumnWidth = std::max( 1, TextColumnRight( iWidth ) - kTextColumnLeft );
    LegendBar bar = { kTextColumnLeft, iHeight - kThumbnailHeight - 8 - 12, std::min( kLegendWidth, iColumnWidth ),
                      12 };
    Legend legend = LayOutLegend( g_pFont, bar );
    // Over the thumbnails where above them the column would keep less than
    // its three statistics lines.
    if( legend.box.top < 5 + 3 * kLineHeight + kLegendGap )
    {
        bar.y = iHeight - 20;
        legend = LayOutLegend( g_pFont, bar );
    }
    return legend;
}

void DrawLegend( IDirect3DDevice9* pd3dDevice, ID3DXFont* pFont )
{
    HRESULT hr;
    const Legend legend = PlaceLegend( (int)g_Viewport.Width, (int)g_Viewport.Height );
    const LegendBar& bar = legend.bar;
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
    g_DrawnLegendBar = bar;

    const D3DXCOLOR white( 1.0f, 1.0f, 1.0f, 1.0f );
    for( const LegendLabel& label : legend.labels )
        DrawLabel( pFont, label.text, label.x, label.y, DT_LEFT, white );
}

// The two names beside the divider, "original" ending 6 pixels left of it
// and "separable filter" starting 6 pixels right of it, on one row from y.
// Each is kept inside the text column, a name that cannot stand there
// beside the other goes on the next row, and a name wider than the column
// is wrapped like the other lines of the column.
void DrawSplitLabels( int y )
{
    const D3DXCOLOR white( 1.0f, 1.0f, 1.0f, 1.0f );
    const int x = (int)std::lround( g_fSplitU * (float)g_Viewport.Width );
    const int iRight = TextColumnRight( (int)g_Viewport.Width );
    const wchar_t* names[2] = { L"original", L"separable filter" };
    int iRowEnd = INT_MIN;
    for( int i = 0; i < 2; i++ )
    {
        const std::vector<std::wstring> lines = WrapToTextColumn( names[i] );
        if( lines.size() == 1 )
        {
            const int w = TextWidth( g_pFont, lines[0] );
            int xLabel = i == 0 ? x - 6 - w : x + 6;
            xLabel = std::max( kTextColumnLeft, std::min( xLabel, iRight - w ) );
            if( iRowEnd != INT_MIN && xLabel < iRowEnd + kLegendGap )
                y += kLineHeight;
            if( TextLineFits( y ) )
                DrawColumnLine( lines[0].c_str(), xLabel, y, white );
            iRowEnd = xLabel + w;
            continue;
        }
        if( iRowEnd != INT_MIN )
            y += kLineHeight;
        for( size_t k = 0; k < lines.size(); k++ )
        {
            if( k > 0 )
                y += kLineHeight;
            if( TextLineFits( y ) )
                DrawColumnLine( lines[k].c_str(), kTextColumnLeft, y, white );
        }
        iRowEnd = INT_MAX - kLegendGap;
    }
}

} // namespace

LegendBar LegendBarFor( int iBackBufferHeight )
{
    return { 200, iBackBufferHeight - 20, kLegendWidth, 12 };
}

int ErrorLegendTop( int iBackBufferWidth, int iBackBufferHeight )
{
    if( !LegendShown() )
        return INT_MAX;
    const Legend legend = PlaceLegend( iBackBufferWidth, iBackBufferHeight );
    if( legend.box.left >= TextColumnRight( iBackBufferWidth ) )
        return INT_MAX;
    return (int)legend.box.top - kLegendGap;
}

LegendBar DrawnLegendBar()
{
    return g_DrawnLegendBar;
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
    g_DrawnLegendBar = {};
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
            DrawColumnLine( line.c_str(), 5, y, D3DXCOLOR( 0.4f, 1.0f, 1.0f, 1.0f ) );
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
            DrawColumnLine( line.c_str(), 5, y, colour );
            y += kLineHeight;
        }
    }
    // The label of a single view stands below the text lines, wrapped like them.
    if( g_bJudgeUsed )
    {
        if( g_iView == VIEW_SPLIT )
            DrawSplitLabels( std::max( kJudgeLabelY, y + 4 ) );
        else
        {
            int yLabel = std::max( kJudgeLabelY, y + 4 );
            for( const std::wstring& line : WrapToTextColumn( ViewLabel( g_iView ) ) )
            {
                if( !TextLineFits( yLabel ) )
                    break;
                DrawColumnLine( line.c_str(), 5, yLabel, white );
                yLabel += kLineHeight;
            }
        }
    }
    if( LegendShown() )
        DrawLegend( pd3dDevice, g_pFont );
}
