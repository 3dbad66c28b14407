// CRenderTarget: an off-screen colour texture with an optional depth-stencil
// surface. Begin binds it (saving the previous colour surface, depth surface
// and viewport in module-level state shared by every target) and opens a
// scene; End closes the scene and binds the saved state again.
#pragma once

#include "platform/dxut/DXUT.h"

class CRenderTarget
{
public:
    CRenderTarget();
    ~CRenderTarget();

    // Makes the texture, its level-0 surface and the depth surface. The format
    // arguments are small codes: colour 2-5 float formats (else A8R8G8B8),
    // depth 6 (D16) and 7 (D24S8) (else none). Flags bit 0: auto-generated mips.
    HRESULT Create( IDirect3DDevice9* pd3dDevice, UINT width, UINT height, int nFormat, int nFormatZ, DWORD flags );
    IDirect3DTexture9* GetTexture() { return m_pTexture; }
    HRESULT Begin( int mrt, DWORD flags );
    void End();

    IDirect3DSurface9* GetSurface() const { return m_pSurface; }
    IDirect3DSurface9* GetDepthSurface() const { return m_pSurfaceZ; }
    const D3DVIEWPORT9& GetViewport() const { return m_Viewport; }
    IDirect3DDevice9* GetDevice() const { return m_pd3dDevice; }
    int GetSlot() const { return m_mrt; }
    DWORD GetFlags() const { return m_dwFlags; }

    static D3DFORMAT ColorFormatFromCode( int nFormat );
    static D3DFORMAT DepthFormatFromCode( int nFormatZ );

private:
    void SaveOriginal( int mrt );
    void RestoreOriginal( int mrt );
    void UndoBegin( int mrt, bool bSceneOpen );

    IDirect3DTexture9* m_pTexture;
    IDirect3DSurface9* m_pSurface;
    IDirect3DSurface9* m_pSurfaceZ;
    D3DVIEWPORT9 m_Viewport;
    IDirect3DDevice9* m_pd3dDevice;
    int m_mrt;
    DWORD m_dwFlags;
};

// Allocates a target and runs Create on it; the object is returned whatever
// Create gave (a failure has already been reported).
CRenderTarget* CreateRenderTarget( IDirect3DDevice9* pd3dDevice, UINT width, UINT height, int format, int formatZ, DWORD flags );

// Module-level saved bindings, shared by every target (only entry 0 is used).
extern D3DVIEWPORT9 g_aViewport[4];
extern IDirect3DSurface9* g_apOriginalRenderTarget[4];
extern IDirect3DSurface9* g_pOriginalZbuffer;
