// The device requirements: pixel shader 2.0 and blending after the pixel
// shader on the back-buffer format; vertex processing falls back to the
// processor on hardware without transform and lighting or vertex shader 2.0;
// the reference-device warning when the very first device is a reference one.
#include "resources/device_requirements.h"

#include "app/globals.h"

bool CALLBACK IsDeviceAcceptable( D3DCAPS9* pCaps, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat, bool bWindowed, void* pUserContext )
{
    (void)bWindowed;
    (void)pUserContext;

    // Blending after pixel shading is asked of the back-buffer format, not of
    // the floating-point format of the off-screen targets.
    IDirect3D9* pD3D = DXUTGetD3DObject();
    if( FAILED( pD3D->CheckDeviceFormat( pCaps->AdapterOrdinal, pCaps->DeviceType, AdapterFormat, D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE, BackBufferFormat ) ) )
        return false;

    return pCaps->PixelShaderVersion >= D3DPS_VERSION( 2, 0 );
}

bool CALLBACK ModifyDeviceSettings( DXUTDeviceSettings* pDeviceSettings, const D3DCAPS9* pCaps, void* pUserContext )
{
    (void)pUserContext;

    // Without adequate vertex hardware, vertex processing runs on the processor;
    // this replaces every behaviour flag the framework chose.
    if( ( pCaps->DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT ) == 0 || pCaps->VertexShaderVersion < D3DVS_VERSION( 2, 0 ) )
        pDeviceSettings->BehaviorFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;

    // Only the very first device can bring up the warning.
    if( g_bFirstTime )
    {
        g_bFirstTime = false;
        if( pDeviceSettings->DeviceType == D3DDEVTYPE_REF )
            DXUTDisplaySwitchingToREFWarning();
    }

    return true;
}
