// CRenderTarget: creation, the Begin/End brackets and destruction.
#include "resources/rendertarget.h"

// Targets are created, bound for drawing and unbound here. Begin on slot 0 saves the device's
// colour surface, viewport and, unless flag bit 0 is set, its depth surface in these globals, then
// binds the target and opens a scene; End closes the scene and puts them back. Other slots save
// nothing and open no scene, and End just empties them. As all targets share the one saved set, a
// slot 0 bracket must end before another begins.
D3DVIEWPORT9 g_aViewport[4];
IDirect3DSurface9* g_apOriginalRenderTarget[4];
IDirect3DSurface9* g_pOriginalZbuffer;

// The caller owns the object. After a failed Create it has no device, so Begin answers
// D3DERR_INVALIDCALL, and GetTexture may give null.
CRenderTarget* CreateRenderTarget( IDirect3DDevice9* pd3dDevice, UINT width, UINT height, int format, int formatZ, DWORD flags )
{
    CRenderTarget* pRT = new CRenderTarget();
    pRT->Create( pd3dDevice, width, height, format, formatZ, flags );
    return pRT;
}

CRenderTarget::CRenderTarget()
    : m_pTexture( NULL ), m_pSurface( NULL ), m_pSurfaceZ( NULL ), m_Viewport(), m_pd3dDevice( NULL ), m_mrt( -1 ),
      m_dwFlags( 0 )
{
}

CRenderTarget::~CRenderTarget()
{
    m_pd3dDevice = NULL;
    SAFE_RELEASE( m_pSurfaceZ );
    SAFE_RELEASE( m_pSurface );
    SAFE_RELEASE( m_pTexture );
}

// Code 2, which OnResetDevice passes for its three targets, gives four 16-bit float channels; its
// depth code 0 falls to D3DFMT_UNKNOWN below, meaning no depth surface.
D3DFORMAT CRenderTarget::ColorFormatFromCode( int nFormat )
{
    switch( nFormat )
    {
        case 2: return D3DFMT_A16B16G16R16F;
        case 3: return D3DFMT_A32B32G32R32F;
        case 4: return D3DFMT_R16F;
        case 5: return D3DFMT_R32F;
        default: return D3DFMT_A8R8G8B8;
    }
}

D3DFORMAT CRenderTarget::DepthFormatFromCode( int nFormatZ )
{
    switch( nFormatZ )
    {
        case 6: return D3DFMT_D16;
        case 7: return D3DFMT_D24S8;
        default: return D3DFMT_UNKNOWN;
    }
}

HRESULT CRenderTarget::Create( IDirect3DDevice9* pd3dDevice, UINT width, UINT height, int nFormat, int nFormatZ, DWORD flags )
{
    HRESULT hr;
    const D3DFORMAT format = ColorFormatFromCode( nFormat );
    const D3DFORMAT formatZ = DepthFormatFromCode( nFormatZ );

    UINT uMip = 1;
    DWORD uUsage = D3DUSAGE_RENDERTARGET;
    if( flags & 1 )
    {
        // Zero asks for the full mip chain, which the driver fills from level 0.
        uMip = 0;
        uUsage = D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP;
    }

    V_RETURN( D3DXCreateTexture( pd3dDevice, width, height, uMip, uUsage, format, D3DPOOL_DEFAULT, &m_pTexture ) );
    V_RETURN( m_pTexture->GetSurfaceLevel(0, &m_pSurface ) );

    if( formatZ != D3DFMT_UNKNOWN )
    {
        // TRUE lets the driver discard the depth contents once another surface is bound, so they
        // can't be relied on from one bracket to the next.
        V_RETURN( pd3dDevice->CreateDepthStencilSurface(width, height, formatZ, D3DMULTISAMPLE_NONE, 0, TRUE, &m_pSurfaceZ, 0) );
    }
    else
    {
        m_pSurfaceZ = NULL;
    }

    m_Viewport.X = 0;
    m_Viewport.Y = 0;
    m_Viewport.Width = width;
    m_Viewport.Height = height;
    m_Viewport.MinZ = 0.0f;
    m_Viewport.MaxZ = 1.0f;
    // Set last, so a non-null device tells Begin that every step above succeeded. No reference is
    // taken on it.
    m_pd3dDevice = pd3dDevice;
    return S_OK;
}

void CRenderTarget::SaveOriginal( int mrt )
{
    HRESULT hr;
    if( mrt != 0 )
        return;

    // The getters add a reference to each surface, which RestoreOriginal releases.
    V( m_pd3dDevice->GetRenderTarget( mrt, &g_apOriginalRenderTarget[mrt] ) );
    if( !( m_dwFlags & 1 ) )
    {
        V( m_pd3dDevice->GetDepthStencilSurface( &g_pOriginalZbuffer ) );
    }
    V( m_pd3dDevice->GetViewport(&g_aViewport[mrt]) );
}

void CRenderTarget::RestoreOriginal( int mrt )
{
    HRESULT hr;
    if( mrt != 0 )
    {
        // A null surface switches off an extra slot; slot 0 can't be emptied this way.
        V( m_pd3dDevice->SetRenderTarget( mrt, 0 ) );
        return;
    }

    V( m_pd3dDevice->SetRenderTarget( mrt, g_apOriginalRenderTarget[mrt] ) );
    if( !( m_dwFlags & 1 ) )
    {
        V( m_pd3dDevice->SetDepthStencilSurface( g_pOriginalZbuffer ) );
        SAFE_RELEASE( g_pOriginalZbuffer );
    }
    // Must follow SetRenderTarget, which resets the viewport to the whole surface.
    V( m_pd3dDevice->SetViewport(&g_aViewport[mrt]) );
    SAFE_RELEASE( g_apOriginalRenderTarget[mrt] );
}

// Like V_RETURN, but a Begin that fails part-way first puts back what it saved
// and bound, so no saved reference outlives the failed bracket.
#define V_RETURN_UNDO( x, bSceneOpen )                                        \
    {                                                                         \
        hr = ( x );                                                           \
        if( FAILED( hr ) )                                                    \
        {                                                                     \
            DXUTTrace( __FILE__, (DWORD)__LINE__, hr, BF_WIDEN( #x ), true ); \
            UndoBegin( mrt, bSceneOpen );                                     \
            return hr;                                                        \
        }                                                                     \
    }

void CRenderTarget::UndoBegin( int mrt, bool bSceneOpen )
{
    if( bSceneOpen )
        m_pd3dDevice->EndScene();
    if( mrt == 0 )
        RestoreOriginal( mrt );
    m_mrt = -1;
}

HRESULT CRenderTarget::Begin( int mrt, DWORD flags )
{
    HRESULT hr;
    // Stored before anything can fail, because SaveOriginal and RestoreOriginal read it to decide
    // whether the depth surface is involved. Bit 0 here means "leave depth alone", not mips as in
    // Create.
    m_dwFlags = flags;

    // A target whose creation failed has no device to bind to.
    if( m_pd3dDevice == NULL )
        return D3DERR_INVALIDCALL;

    SaveOriginal( mrt );

    V_RETURN_UNDO( m_pd3dDevice->SetRenderTarget( mrt, m_pSurface ), false );

    if( mrt != 0 )
    {
        m_mrt = mrt;
        return S_OK;
    }

    if( !( flags & 1 ) )
    {
        // A target without depth passes null here, which unbinds the previous depth surface.
        V_RETURN_UNDO( m_pd3dDevice->SetDepthStencilSurface( m_pSurfaceZ ), false );
    }
    V_RETURN_UNDO( m_pd3dDevice->BeginScene(), false );
    V_RETURN_UNDO( m_pd3dDevice->SetViewport(&m_Viewport), true );

    m_mrt = 0;
    return S_OK;
}

void CRenderTarget::End()
{
    if( m_mrt == 0 )
        m_pd3dDevice->EndScene();

    // With m_mrt at -1, after a failed Begin or an earlier End, nothing is restored.
    if( m_mrt >= 0 )
        RestoreOriginal( m_mrt );

    m_mrt = -1;
    m_dwFlags = 0;
}
