// The animated scene: the per-frame update and the drawing of object and room.
#pragma once

#include "platform/dxut/DXUT.h"

void CALLBACK OnFrameMove( IDirect3DDevice9* pd3dDevice, double fTime, float fElapsedTime, void* pUserContext );
void RenderScene( IDirect3DDevice9* pd3dDevice );
