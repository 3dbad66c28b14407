// Frame composition: scene into its target, horizontal and vertical filter
// passes, the final pass to the back buffer, thumbnails, panels and text.
#pragma once

#include "platform/dxut/DXUT.h"

void CALLBACK OnFrameRender( IDirect3DDevice9* pd3dDevice, double fTime, float fElapsedTime, void* pUserContext );
void RenderSceneToTarget( IDirect3DDevice9* pd3dDevice );
