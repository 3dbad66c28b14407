// Screen-space rectangles: the pre-transformed textured vertex record, the
// back-buffer quad rebuilt at every reset, the two fixed 512 x 512 filter quads.
#pragma once

#include "platform/dxut/DXUT.h"

struct VERTEX
{
    D3DXVECTOR4 p;    // x, y in pixels; z 0; rhw 1
    D3DXVECTOR2 t;    // u, v: 0 at the left/top edge, 1 at the right/bottom edge

    static constexpr DWORD FVF = D3DFVF_XYZRHW | D3DFVF_TEX1;
};
static_assert( sizeof( VERTEX ) == 24, "VERTEX is six floats" );

extern VERTEX g_Vertex[4];
extern VERTEX g_VertexGaussX[4];
extern VERTEX g_VertexGaussY[4];

void SetupScreenQuad( const D3DSURFACE_DESC* pBackBufferSurfaceDesc );
void DrawFullScreenQuad( IDirect3DDevice9* pd3dDevice, D3DXHANDLE hTech );
