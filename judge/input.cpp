// Keys, divider dragging and file drops of the judging.
#include "judge/input.h"

#include "app/globals.h"
#include "judge/judge.h"
#include "judge/resources.h"
#include "judge/snapshot.h"

#include <algorithm>
#include <cmath>

namespace
{

bool g_bDraggingDivider = false;

// x of the divider's pixel column on the back buffer.
float DividerX()
{
    return g_fSplitU * (float)g_Viewport.Width - 0.5f;
}

// The divider onto pixel column x.
void MoveDivider( float x )
{
    const float w = std::max( 1.0f, (float)g_Viewport.Width );
    g_fSplitU = std::clamp( ( x + 0.5f ) / w, 0.0f, 1.0f );
    g_bSplitMoved = true;
}

bool OnKey( WPARAM wParam, LPARAM lParam )
{
    if( lParam & ( 1 << 30 ) )  // held down: act once per press
        return wParam == JUDGE_KEY_VIEW || wParam == JUDGE_KEY_READOUT || wParam == JUDGE_KEY_SNAPSHOT;
    switch( wParam )
    {
        case JUDGE_KEY_VIEW:
            g_iView = ( g_iView + 1 ) % VIEW_COUNT;
            g_bJudgeUsed = true;
            return true;
        case JUDGE_KEY_READOUT:
            g_bReadout = !g_bReadout;
            InvalidateReadout();
            g_bJudgeUsed = true;
            return true;
        case JUDGE_KEY_SNAPSHOT:
            RequestSnapshot();
            return true;
        case JUDGE_KEY_SCENE:
            if( !g_pUserImage && g_strJudgeMessage.empty() )
                return false;
            ClearUserImage();
            return true;
    }
    return false;
}

// The first file of a drop (a drop of several shows the first).
bool OnDrop( HDROP hDrop )
{
    WCHAR szPath[4096];
    const UINT n = DragQueryFileW( hDrop, 0, szPath, 4096 );
    const bool bFits = n > 0 && n == DragQueryFileW( hDrop, 0, NULL, 0 );
    DragFinish( hDrop );
    if( !bFits )
    {
        g_strJudgeMessage = L"cannot show the dropped file: its path is longer than 4095 characters";
        g_bJudgeMessageIsError = true;
    }
    else if( g_pJudgeDevice )
    {
        LoadUserImage( g_pJudgeDevice, szPath );
    }
    return true;
}

} // namespace

bool JudgeMsgProc( HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam )
{
    switch( uMsg )
    {
        case WM_KEYDOWN:
            return OnKey( wParam, lParam );
        case WM_DROPFILES:
            return OnDrop( (HDROP)wParam );
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        {
            // The left button grabs the divider once the split view is labelled
            // (before that a press on the centre line turns the camera, as it
            // always did); the right button moves it anywhere.
            const float x = (float)GET_X_LPARAM( lParam );
            if( g_iView != VIEW_SPLIT )
                return false;
            if( uMsg == WM_LBUTTONDOWN && ( !g_bJudgeUsed || std::fabs( x - DividerX() ) > (float)kDividerGrab ) )
                return false;
            g_bDraggingDivider = true;
            g_bJudgeUsed = true;
            SetCapture( hWnd );
            if( uMsg == WM_RBUTTONDOWN )
                MoveDivider( x );
            return true;
        }
        case WM_MOUSEMOVE:
        {
            if( !g_bDraggingDivider )
                return false;
            MoveDivider( (float)GET_X_LPARAM( lParam ) );
            return true;
        }
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_CAPTURECHANGED:
            if( !g_bDraggingDivider )
                return false;
            g_bDraggingDivider = false;
            if( uMsg != WM_CAPTURECHANGED )
                ReleaseCapture();
            return true;
    }
    return false;
}
