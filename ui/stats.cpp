// RenderText: three lines through the framework's text helper on g_pFont,
// without a sprite, 15 pixels apart from (5, 5). RenderEffectErrors: the
// effect file's errors after a failed reload, in red below the statistics,
// the other lines of the column and the upper panel. A line wider than the free column left of the panels
// goes on in further lines, 15 pixels apart.
#include "ui/stats.h"

#include "app/globals.h"
#include "resources/effect_status.h"
#include "ui/panels.h"

#include <algorithm>
#include <climits>

int TextWidth( ID3DXFont* pFont, const std::wstring& text )
{
    RECT rc = { 0, 0, 0, 0 };
    pFont->DrawTextW( NULL, text.c_str(), (INT)text.size(), &rc, DT_CALCRECT | DT_SINGLELINE | DT_LEFT, 0 );
    return rc.right - rc.left;
}

namespace
{

int TextColumnWidth()
{
    // Without a device there is no back buffer to keep the lines in.
    const D3DSURFACE_DESC* pDesc = DXUTGetBackBufferSurfaceDesc();
    if( !pDesc || pDesc->Width == 0 )
        return INT_MAX;
    return TextColumnRight( (int)pDesc->Width ) - kTextColumnLeft;
}

// The bottom of the lowest line drawn in the column this frame.
int g_iColumnEnd = 0;
// Where the column's lines end above the window's bottom edge; none when NULL.
int ( *g_pfnColumnFloor )( int iWidth, int iHeight ) = NULL;

// The statistics lines before wrapping.
std::vector<std::wstring> StatisticsTexts()
{
    WCHAR sz[CDXUTTextHelper::kFormatBufferSize];
    swprintf( sz, CDXUTTextHelper::kFormatBufferSize, L"FPS: %0.4f", DXUTGetFPS() );
    return { DXUTGetFrameStats( false ), DXUTGetDeviceStats(), sz };
}

} // namespace

std::vector<std::wstring> WrapText( ID3DXFont* pFont, const std::wstring& text, int iWidth )
{
    std::vector<std::wstring> lines;
    std::wstring rest = text;
    while( pFont && !rest.empty() && TextWidth( pFont, rest ) > iWidth )
    {
        // The longest head that fits (at least one character), cut after
        // its last space when it has one.
        size_t fit = 1;
        while( fit < rest.size() && TextWidth( pFont, rest.substr( 0, fit + 1 ) ) <= iWidth )
            fit++;
        size_t cut = fit;
        const size_t space = rest.rfind( L' ', fit );
        if( space != std::wstring::npos && space > 0 )
            cut = space;
        std::wstring head = rest.substr( 0, cut );
        while( !head.empty() && head.back() == L' ' )
            head.pop_back();
        if( head.empty() )
        {
            cut = fit;
            head = rest.substr( 0, cut );
        }
        lines.push_back( head );
        rest.erase( 0, cut );
        const size_t first = rest.find_first_not_of( L' ' );
        rest.erase( 0, first == std::wstring::npos ? rest.size() : first );
    }
    if( !rest.empty() || lines.empty() )
        lines.push_back( rest );
    return lines;
}

std::vector<std::wstring> WrapToTextColumn( const std::wstring& text )
{
    return WrapText( g_pFont, text, TextColumnWidth() );
}

bool TextLineFits( int y )
{
    const D3DSURFACE_DESC* pDesc = DXUTGetBackBufferSurfaceDesc();
    if( !pDesc || pDesc->Height == 0 )
        return true;
    int iBottom = (int)pDesc->Height;
    if( g_pfnColumnFloor )
        iBottom = std::min( iBottom, g_pfnColumnFloor( (int)pDesc->Width, (int)pDesc->Height ) );
    return y + kTextLineHeight <= iBottom;
}

int StatisticsBottom()
{
    size_t cLines = 0;
    for( const std::wstring& text : StatisticsTexts() )
        cLines += WrapToTextColumn( text ).size();
    return 5 + (int)cLines * kTextLineHeight;
}

void SetTextColumnFloor( int ( *pfnFloor )( int iWidth, int iHeight ) )
{
    g_pfnColumnFloor = pfnFloor;
}

void NoteTextColumnLine( int y )
{
    g_iColumnEnd = std::max( g_iColumnEnd, y + kTextLineHeight );
}

void RenderText()
{
    g_iColumnEnd = 0;
    CDXUTTextHelper txtHelper( g_pFont, NULL, kTextLineHeight );
    const std::vector<std::wstring> texts = StatisticsTexts();

    txtHelper.Begin();
    txtHelper.SetInsertionPos( kTextColumnLeft, 5 );
    txtHelper.SetForegroundColor( D3DXCOLOR( 1.0f, 1.0f, 0.0f, 1.0f ) );
    for( size_t i = 0; i < texts.size(); i++ )
    {
        if( i == 2 )
            txtHelper.SetForegroundColor( D3DXCOLOR( 1.0f, 1.0f, 1.0f, 1.0f ) );
        for( const std::wstring& line : WrapToTextColumn( texts[i] ) )
            if( TextLineFits( txtHelper.GetInsertionPos().y ) )
            {
                NoteTextColumnLine( txtHelper.GetInsertionPos().y );
                txtHelper.DrawTextLine( line.c_str() );
            }
    }
    txtHelper.End();
}

// The errors of an effect file that failed to compile on reload, in red
// below the statistics and every other line of the column, until a compile
// succeeds; nothing otherwise.
void RenderEffectErrors()
{
    const std::vector<std::wstring>& errors = GetEffectErrorLines();
    if( errors.empty() )
        return;
    std::vector<std::wstring> lines;
    const int y = std::max( { 5 + 6 * kTextLineHeight, StatisticsBottom() + 3 * kTextLineHeight, g_iColumnEnd + 4 } );
    for( const std::wstring& error : errors )
        for( const std::wstring& line : WrapToTextColumn( error ) )
            if( TextLineFits( y + 1 + (int)lines.size() * kTextLineHeight ) )
                lines.push_back( line );
    // A dark copy one pixel down and right keeps the red legible on bright frames.
    CDXUTTextHelper txtHelper( g_pFont, NULL, kTextLineHeight );
    txtHelper.Begin();
    txtHelper.SetInsertionPos( kTextColumnLeft + 1, y + 1 );
    txtHelper.SetForegroundColor( D3DXCOLOR( 0.0f, 0.0f, 0.0f, 1.0f ) );
    for( const std::wstring& line : lines )
        txtHelper.DrawTextLine( line.c_str() );
    txtHelper.SetInsertionPos( kTextColumnLeft, y );
    txtHelper.SetForegroundColor( D3DXCOLOR( 1.0f, 0.2f, 0.2f, 1.0f ) );
    for( const std::wstring& line : lines )
        txtHelper.DrawTextLine( line.c_str() );
    txtHelper.End();
}
