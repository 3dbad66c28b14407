// RenderText: three lines through the framework's text helper on g_pFont,
// without a sprite, 15 pixels apart from (5, 5). RenderEffectErrors: the
// effect file's errors after a failed reload, in red below the statistics
// and the upper panel.
#include "ui/stats.h"

#include "app/globals.h"
#include "resources/effect_status.h"

void RenderText()
{
    CDXUTTextHelper txtHelper( g_pFont, NULL, 15 );

    txtHelper.Begin();
    txtHelper.SetInsertionPos( 5, 5 );
    txtHelper.SetForegroundColor( D3DXCOLOR( 1.0f, 1.0f, 0.0f, 1.0f ) );
    txtHelper.DrawTextLine( DXUTGetFrameStats( false ) );
    txtHelper.DrawTextLine( DXUTGetDeviceStats() );

    txtHelper.SetForegroundColor( D3DXCOLOR( 1.0f, 1.0f, 1.0f, 1.0f ) );
    txtHelper.DrawFormattedTextLine( L"FPS: %0.4f", DXUTGetFPS() );
    txtHelper.End();
}

// The errors of an effect file that failed to compile on reload, in red
// below the statistics, until a compile succeeds; nothing otherwise.
void RenderEffectErrors()
{
    const std::vector<std::wstring>& lines = GetEffectErrorLines();
    if( lines.empty() )
        return;
    // A dark copy one pixel down and right keeps the red legible on bright frames.
    CDXUTTextHelper txtHelper( g_pFont, NULL, 15 );
    txtHelper.Begin();
    txtHelper.SetInsertionPos( 6, 6 + 6 * 15 );
    txtHelper.SetForegroundColor( D3DXCOLOR( 0.0f, 0.0f, 0.0f, 1.0f ) );
    for( const std::wstring& line : lines )
        txtHelper.DrawTextLine( line.c_str() );
    txtHelper.SetInsertionPos( 5, 5 + 6 * 15 );
    txtHelper.SetForegroundColor( D3DXCOLOR( 1.0f, 0.2f, 0.2f, 1.0f ) );
    for( const std::wstring& line : lines )
        txtHelper.DrawTextLine( line.c_str() );
    txtHelper.End();
}
