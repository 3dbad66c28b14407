// The device requirements: which device combinations can run the effect, and
// the adjustment of the framework's chosen settings before each device change.
#pragma once

#include "platform/dxut/DXUT.h"

bool CALLBACK IsDeviceAcceptable( D3DCAPS9* pCaps, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat, bool bWindowed, void* pUserContext );
bool CALLBACK ModifyDeviceSettings( DXUTDeviceSettings* pDeviceSettings, const D3DCAPS9* pCaps, void* pUserContext );
