// The program's state: every global of the main module, declared for the
// program's other files and defined with its start value in app/globals.cpp.
// The screen-space quads (g_Vertex, g_VertexGaussX, g_VertexGaussY) are in
// filter/quads.h, the render-target module's saved bindings in
// resources/rendertarget.h.
#pragma once

#include "platform/dxut/DXUT.h"

class CRenderTarget;

// Scalar and value state.
extern float g_fRadiusX;
extern float g_fRadiusLum;
extern float g_fAngle;
extern bool g_bPause;
extern bool g_bFirstTime;
extern D3DCOLOR g_dwBackgroundColor;
extern D3DVIEWPORT9 g_Viewport;
extern D3DXMATRIX g_matObjWorld;
extern D3DXMATRIX g_matMapWorld;

// Device-dependent objects.
extern ID3DXFont* g_pFont;
extern ID3DXEffect* g_pEffect;
extern ID3DXMesh* g_pObjMesh;
extern IDirect3DTexture9* g_pObjMeshTexture;
extern ID3DXMesh* g_pMapMesh;
extern IDirect3DTexture9* g_pMapMeshTexture;
extern CRenderTarget* g_pRT_FullScreen;
extern CRenderTarget* g_pRT_GaussX;
extern CRenderTarget* g_pRT_Blur;
extern D3DXHANDLE g_hWorld;
extern D3DXHANDLE g_hWorldViewProjection;
extern D3DXHANDLE g_hMeshTexture;
extern D3DXHANDLE g_hTechScene;
extern D3DXHANDLE g_hTechFinal;

// Framework objects.
extern CDXUTDialogResourceManager g_DialogResourceManager;
extern CD3DSettingsDlg g_SettingsDlg;
extern CDXUTDialog g_HUD;
extern CDXUTDialog g_SampleUI;
extern CFirstPersonCamera g_Camera;
