// The main module's globals with their start values. Everything without one
// is zero or null at load.
#include "app/globals.h"

float g_fRadiusX = 2.0f;
float g_fRadiusLum = 0.2f;
float g_fAngle = 2.5132742f;        // 4 pi / 5
bool g_bPause = false;
bool g_bFirstTime = true;
D3DCOLOR g_dwBackgroundColor;       // set by InitApp
D3DVIEWPORT9 g_Viewport;
D3DXMATRIX g_matObjWorld;
D3DXMATRIX g_matMapWorld;

ID3DXFont* g_pFont = NULL;
ID3DXEffect* g_pEffect = NULL;
ID3DXMesh* g_pObjMesh = NULL;
IDirect3DTexture9* g_pObjMeshTexture = NULL;
ID3DXMesh* g_pMapMesh = NULL;
IDirect3DTexture9* g_pMapMeshTexture = NULL;
CRenderTarget* g_pRT_FullScreen = NULL;
CRenderTarget* g_pRT_GaussX = NULL;
CRenderTarget* g_pRT_Blur = NULL;
D3DXHANDLE g_hWorld = NULL;
D3DXHANDLE g_hWorldViewProjection = NULL;
D3DXHANDLE g_hMeshTexture = NULL;
D3DXHANDLE g_hTechScene = NULL;
D3DXHANDLE g_hTechFinal = NULL;

CDXUTDialogResourceManager g_DialogResourceManager;
CD3DSettingsDlg g_SettingsDlg;
CDXUTDialog g_HUD;
CDXUTDialog g_SampleUI;
CFirstPersonCamera g_Camera;
