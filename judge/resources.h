// The device objects of the filter's judging: judge.fx (per device, made on
// first use and then with every device, told of loss and reset alongside
// main.fx), its render targets (made on first
// use after a reset, released at loss) and a user's picture (per device,
// loaded again after a device change). None of it is needed for the default
// frame: a judge.fx that cannot be made is reported and leaves the program
// as it was.
#pragma once

#include "platform/dxut/DXUT.h"

#include <string>

void CreateJudgeResources( IDirect3DDevice9* pd3dDevice );
// judge.fx on this device, made now if it is not there yet (tried once per
// device); false when it cannot be made.
bool EnsureJudgeEffect( IDirect3DDevice9* pd3dDevice );
void ResetJudgeResources( IDirect3DDevice9* pd3dDevice );
void LoseJudgeResources();
void DestroyJudgeResources();

// Loads the picture into the scene target's place. On failure the decoder's
// reason becomes the on-screen message and the current picture stays.
bool LoadUserImage( IDirect3DDevice9* pd3dDevice, const std::wstring& strPath );
// Back to the 3D scene.
void ClearUserImage();
