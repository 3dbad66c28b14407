// RenderText: three lines through the framework's text helper on g_pFont,
// without a sprite, 15 pixels apart from (5, 5).
#include "ui/stats.h"

#include "app/globals.h"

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
