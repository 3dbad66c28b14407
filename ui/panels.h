// The two control panels: g_HUD (three buttons) and g_SampleUI (pause box,
// the two radius labels and sliders), their event callback and their
// placement at every device reset.
#pragma once

#include "platform/dxut/DXUT.h"

// Control IDs, unique across both panels.
#define IDC_TOGGLEFULLSCREEN    1
#define IDC_TOGGLEREF           2
#define IDC_CHANGEDEVICE        3
#define IDC_PAUSE               10
#define IDC_RADIUS_LUM_STATIC   11
#define IDC_RADIUS_LUM          12
#define IDC_RADIUS_X_STATIC     13
#define IDC_RADIUS_X            14

void InitApp();
void CALLBACK OnGUIEvent( UINT nEvent, int nControlID, CDXUTControl* pControl, void* pUserContext );
// The upper panel at the upper right; the lower panel 300 pixels above the
// bottom edge, or lower where its controls would come near the upper
// panel's; controls the back buffer cannot hold whole are hidden.
void PlacePanels( const D3DSURFACE_DESC* pBackBufferSurfaceDesc );

// The right edge of the free column at the left of the back buffer: text
// that starts at x = 5 and ends before it stays clear of every panel control.
int TextColumnRight( int iBackBufferWidth );

// Whether rc comes within iGap pixels of a visible control of either panel
// (a control reaches no further right than its panel).
bool MeetsPanelControl( const RECT& rc, int iGap );
