// The four device callbacks: what the program makes and releases on the
// device, in step with its creation, reset, loss and destruction.
#pragma once

#include "platform/dxut/DXUT.h"

HRESULT CALLBACK OnCreateDevice( IDirect3DDevice9* pd3dDevice, const D3DSURFACE_DESC* pBackBufferSurfaceDesc, void* pUserContext );
HRESULT CALLBACK OnResetDevice( IDirect3DDevice9* pd3dDevice, const D3DSURFACE_DESC* pBackBufferSurfaceDesc, void* pUserContext );
void CALLBACK OnLostDevice( void* pUserContext );
void CALLBACK OnDestroyDevice( void* pUserContext );

// The effect's share of a reset, also given to an effect that replaces the
// running one: its handles, the scene texture bound to "RenderTargetTexture"
// (reported and returned on failure) and the filter parameters.
HRESULT ResetEffectState();

// Starts reading and decoding the files OnCreateDevice loads (the two meshes,
// their textures and the effect) on a worker thread, to run while the window
// and the device are made. OnCreateDevice then takes the results; what they
// are, failures and their messages included, is as without it.
void PreloadMedia();
