// MsgProc: the order of precedence of the user-interface objects. A message a
// dialog consumed needs no further processing by the framework; the settings
// dialog and the camera never stop the framework's own handling. Between the
// panels and the camera come the judging's keys, divider and file drops.
#include "ui/msgproc.h"

#include "app/globals.h"
#include "judge/input.h"
#include "resources/effect_status.h"

LRESULT CALLBACK MsgProc( HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, bool* pbNoFurtherProcessing, void* pUserContext )
{
    (void)pUserContext;

    *pbNoFurtherProcessing = g_DialogResourceManager.MsgProc( hWnd, uMsg, wParam, lParam );
    if( *pbNoFurtherProcessing )
        return 0;

    // While the settings dialog is open, it alone sees the messages.
    if( g_SettingsDlg.IsActive() )
    {
        g_SettingsDlg.MsgProc( hWnd, uMsg, wParam, lParam );
        return 0;
    }

    *pbNoFurtherProcessing = g_HUD.MsgProc( hWnd, uMsg, wParam, lParam );
    if( *pbNoFurtherProcessing )
        return 0;
    *pbNoFurtherProcessing = g_SampleUI.MsgProc( hWnd, uMsg, wParam, lParam );
    if( *pbNoFurtherProcessing )
        return 0;

    // The judging's keys, the split view's divider and dropped files.
    *pbNoFurtherProcessing = JudgeMsgProc( hWnd, uMsg, wParam, lParam );
    if( *pbNoFurtherProcessing )
        return 0;

    // F5 compiles the effect file again (neither the framework nor the camera uses it).
    if( uMsg == WM_KEYDOWN && wParam == VK_F5 && ( HIWORD( lParam ) & KF_REPEAT ) == 0 )
        RequestEffectReload();

    g_Camera.HandleMessages( hWnd, uMsg, wParam, lParam );
    return 0;
}
