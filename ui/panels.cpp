// InitApp builds the settings dialog and the two panels from the start values;
// OnGUIEvent acts on the control ID of each panel event; PlacePanels keeps the
// panels at the upper and lower right of the back buffer, the lower panel's
// controls always below the upper panel's.
#include "ui/panels.h"

#include <algorithm>
#include <cwchar>

#include "app/globals.h"
#include "filter/filter_params.h"

// The pointers are set to NULL without a release, so this must run before a font or an effect
// exists. The controls take their first values from g_bPause and the two radii, which must be set
// by then.
void InitApp()
{
    g_pFont = NULL;
    g_pEffect = NULL;
    g_dwBackgroundColor = 0x00003F3F;

    g_SettingsDlg.Init( &g_DialogResourceManager );
    g_HUD.Init( &g_DialogResourceManager, true );
    g_SampleUI.Init( &g_DialogResourceManager, true );

    int iY = 10;
    g_HUD.SetCallback( OnGUIEvent, NULL );
    g_HUD.AddButton( IDC_TOGGLEFULLSCREEN, L"Toggle full screen", 35, iY, 125, 22, 0, false );
    g_HUD.AddButton( IDC_TOGGLEREF, L"Toggle REF (F3)", 35, iY += 24, 125, 22, 0, false );
    g_HUD.AddButton( IDC_CHANGEDEVICE, L"Change device (F2)", 35, iY += 24, 125, 22, VK_F2, false );

    WCHAR sz[100];
    // Each control adds 24 before it is placed, so the rows lie at 124, 148, 172, 196 and 220; the
    // last ends at 242, inside the height of 250 set by PlacePanels.
    iY = 100;
    g_SampleUI.SetCallback( OnGUIEvent, NULL );
    g_SampleUI.AddCheckBox( IDC_PAUSE, L"PAUSE", 50, iY += 24, 145, 22, g_bPause, 0, false );

    swprintf( sz, 100, L"Radius(Lum): %0.2f", g_fRadiusLum );
    g_SampleUI.AddStatic( IDC_RADIUS_LUM_STATIC, sz, 35, iY += 24, 125, 22, false );
    // Sliders hold whole hundredths, and the cast drops the rest: a radius of 0.105 starts the
    // slider at 10. The minimum of 1 keeps the radius from being set to zero.
    g_SampleUI.AddSlider( IDC_RADIUS_LUM, 50, iY += 24, 100, 22, 1, 100, (int)( g_fRadiusLum * 100 ), false );

    swprintf( sz, 100, L"Radius(x): %0.2f", g_fRadiusX );
    g_SampleUI.AddStatic( IDC_RADIUS_X_STATIC, sz, 35, iY += 24, 125, 22, false );
    g_SampleUI.AddSlider( IDC_RADIUS_X, 50, iY += 24, 100, 22, 1, 500, (int)( g_fRadiusX * 100 ), false );
}

// Both panels share this callback, which is why control IDs must not repeat between them. The
// event kind is ignored: each case reads the control's present state.
void CALLBACK OnGUIEvent( UINT nEvent, int nControlID, CDXUTControl* pControl, void* pUserContext )
{
    (void)nEvent;
    (void)pControl;
    (void)pUserContext;
    WCHAR sz[100];

    switch( nControlID )
    {
        case IDC_TOGGLEFULLSCREEN:
            DXUTToggleFullScreen();
            break;
        case IDC_TOGGLEREF:
            DXUTToggleREF();
            break;
        case IDC_CHANGEDEVICE:
            g_SettingsDlg.SetActive( !g_SettingsDlg.IsActive() );
            break;
        case IDC_PAUSE:
            g_bPause = g_SampleUI.GetCheckBox( IDC_PAUSE )->GetChecked();
            break;
        case IDC_RADIUS_LUM:
            // The slider's 35 becomes 0.35. The global is stored before SetFilterParameters, which
            // is handed no value.
            g_fRadiusLum = (float)g_SampleUI.GetSlider( IDC_RADIUS_LUM )->GetValue() * 0.01f;
            swprintf( sz, 100, L"Radius(Lum): %0.2f", g_fRadiusLum );
            g_SampleUI.GetStatic( IDC_RADIUS_LUM_STATIC )->SetText( sz );
            SetFilterParameters();
            break;
        case IDC_RADIUS_X:
            g_fRadiusX = (float)g_SampleUI.GetSlider( IDC_RADIUS_X )->GetValue() * 0.01f;
            swprintf( sz, 100, L"Radius(x): %0.2f", g_fRadiusX );
            g_SampleUI.GetStatic( IDC_RADIUS_X_STATIC )->SetText( sz );
            SetFilterParameters();
            break;
    }
}

namespace
{

// Control extents inside the panels, from the layout of InitApp: the upper
// panel's buttons end at y 80, the lower panel's controls start at y 124;
// both start 35 pixels right of their panel's left edge.
constexpr int kHUDControlsBottom = 10 + 2 * 24 + 22;
constexpr int kSampleUIControlsTop = 124;
constexpr int kControlsLeft = 35;
// Space kept between the controls of the two panels, as between two rows.
constexpr int kPanelGap = 2;
// Space kept between the text column and the controls.
constexpr int kTextGap = 4;

} // namespace

// The lower panel stands 300 pixels above the bottom edge; in a back buffer
// too low for that it moves down until its first control stands below the
// upper panel's last one. Below 200 pixels its last controls no longer fit.
void PlacePanels( const D3DSURFACE_DESC* pBackBufferSurfaceDesc )
{
    const int W = (int)pBackBufferSurfaceDesc->Width;
    const int H = (int)pBackBufferSurfaceDesc->Height;
    const int iSampleUIY = std::max( H - 300, kHUDControlsBottom + kPanelGap - kSampleUIControlsTop );
    g_HUD.SetLocation( W - 170, 0 );
    g_HUD.SetSize( 170, 170 );
    g_SampleUI.SetLocation( W - 170, iSampleUIY );
    g_SampleUI.SetSize( 170, 250 );

    // A control the back buffer cannot hold whole is hidden until it can.
    for( CDXUTDialog* pPanel : { &g_HUD, &g_SampleUI } )
    {
        POINT at;
        pPanel->GetLocation( at );
        for( UINT i = 0; i < pPanel->GetNumControls(); i++ )
        {
            CDXUTControl* pControl = pPanel->GetControlByIndex( i );
            const int iLeft = at.x + pControl->m_x, iTop = at.y + pControl->m_y;
            pControl->SetVisible( iLeft >= 0 && iTop >= 0 && iTop + pControl->m_height <= H );
        }
    }
}

bool MeetsPanelControl( const RECT& rc, int iGap )
{
    for( CDXUTDialog* pPanel : { &g_HUD, &g_SampleUI } )
    {
        POINT at;
        pPanel->GetLocation( at );
        for( UINT i = 0; i < pPanel->GetNumControls(); i++ )
        {
            CDXUTControl* pControl = pPanel->GetControlByIndex( i );
            if( !pControl->GetVisible() )
                continue;
            const int iLeft = at.x + pControl->m_x, iTop = at.y + pControl->m_y;
            const int iRight = std::min( iLeft + pControl->m_width, at.x + pPanel->GetWidth() );
            if( rc.left < iRight + iGap && iLeft < rc.right + iGap && rc.top < iTop + pControl->m_height + iGap
                && iTop < rc.bottom + iGap )
                return true;
        }
    }
    return false;
}

int TextColumnRight( int iBackBufferWidth )
{
    return iBackBufferWidth - 170 + kControlsLeft - kTextGap;
}
