// The screen-space rectangles and the drawing of the back-buffer quad. Every
// corner sits half a pixel up and left, so each pixel centre samples the texel
// it covers exactly.
#include "filter/quads.h"

#include "app/globals.h"

VERTEX g_Vertex[4];

VERTEX g_VertexGaussX[4] = {
    { D3DXVECTOR4( -0.5f, -0.5f, 0.0f, 1.0f ), D3DXVECTOR2( 0.0f, 0.0f ) },
    { D3DXVECTOR4( 511.5f, -0.5f, 0.0f, 1.0f ), D3DXVECTOR2( 1.0f, 0.0f ) },
    { D3DXVECTOR4( 511.5f, 511.5f, 0.0f, 1.0f ), D3DXVECTOR2( 1.0f, 1.0f ) },
    { D3DXVECTOR4( -0.5f, 511.5f, 0.0f, 1.0f ), D3DXVECTOR2( 0.0f, 1.0f ) },
};

VERTEX g_VertexGaussY[4] = {
    { D3DXVECTOR4( -0.5f, -0.5f, 0.0f, 1.0f ), D3DXVECTOR2( 0.0f, 0.0f ) },
    { D3DXVECTOR4( 511.5f, -0.5f, 0.0f, 1.0f ), D3DXVECTOR2( 1.0f, 0.0f ) },
    { D3DXVECTOR4( 511.5f, 511.5f, 0.0f, 1.0f ), D3DXVECTOR2( 1.0f, 1.0f ) },
    { D3DXVECTOR4( -0.5f, 511.5f, 0.0f, 1.0f ), D3DXVECTOR2( 0.0f, 1.0f ) },
};

// Rebuilds g_Vertex for a W x H back buffer: top right, bottom right, top left,
// bottom left, drawn as a strip.
void SetupScreenQuad( const D3DSURFACE_DESC* pBackBufferSurfaceDesc )
{
    const float fW = (float)pBackBufferSurfaceDesc->Width - 0.5f;
    const float fH = (float)pBackBufferSurfaceDesc->Height - 0.5f;

    g_Vertex[0].p = D3DXVECTOR4( fW, -0.5f, 0.0f, 1.0f );
    g_Vertex[0].t = D3DXVECTOR2( 1.0f, 0.0f );
    g_Vertex[1].p = D3DXVECTOR4( fW, fH, 0.0f, 1.0f );
    g_Vertex[1].t = D3DXVECTOR2( 1.0f, 1.0f );
    g_Vertex[2].p = D3DXVECTOR4( -0.5f, -0.5f, 0.0f, 1.0f );
    g_Vertex[2].t = D3DXVECTOR2( 0.0f, 0.0f );
    g_Vertex[3].p = D3DXVECTOR4( -0.5f, fH, 0.0f, 1.0f );
    g_Vertex[3].t = D3DXVECTOR2( 0.0f, 1.0f );
}

// Draws g_Vertex with every pass of hTech into whatever target is bound. Each
// failing step is reported and the next one still runs.
void DrawFullScreenQuad( IDirect3DDevice9* pd3dDevice, D3DXHANDLE hTech )
{
    HRESULT hr;
    UINT cPasses = 0;
    UINT iPass;

    V( g_pEffect->SetTechnique(hTech) );
    V( pd3dDevice->SetFVF(VERTEX::FVF) );
    V( g_pEffect->Begin(&cPasses, 0) );
    for( iPass = 0; iPass < cPasses; iPass++ )
    {
        V( g_pEffect->BeginPass(iPass) );
        V( pd3dDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, g_Vertex, sizeof(VERTEX)) );
        V( g_pEffect->EndPass() );
    }
    V( g_pEffect->End() );
}
