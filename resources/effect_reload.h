// The effect file while the program runs: where it is, a watch on it, the
// text that last compiled, and the errors of the last compile that failed.
//
// A saved change to the file, or F5, compiles it again before the next frame.
// A good result that has every technique and parameter the program uses
// replaces the effect and gets what a device reset gives an effect (handles,
// the scene texture, the filter parameters); anything else leaves the running
// effect alone, and its first errors are drawn over the frame until a compile
// succeeds. A later device (F3, a settings change) gets the file as it is
// when that compiles, else the text that last compiled, so a broken save never
// ends the program; only the first creation fails the start-up, as before.
#pragma once

#include "platform/dxut/DXUT.h"
#include "resources/effect_status.h"

#include <string>
#include <vector>

// How many compiler messages the frame shows at most.
inline constexpr size_t kMaxEffectErrorLines = 6;

// "-fx:<path>": copies the option's path into strDestPath. Fails, with a
// debugger line naming the path, when the path does not fit or names no
// regular file (a folder, a pipe that would block, nothing).
HRESULT GetEffectFileFromOption( WCHAR* strDestPath, int cchDest );

// Before the effect is made on a new device from `path`: watches the file
// (anew, forgetting the last good text, when the path changed) and reads it.
// A reload gives a new effect what pfnResetEffectState gives it (the device
// callbacks' ResetEffectState, passed down so this module needs nothing of them).
void WatchEffectFile( const WCHAR* path, HRESULT ( *pfnResetEffectState )() );
// On a device after the first: the effect from the file when it compiles and
// has what the program needs, else from the last good text. False when the
// file has no last good text yet (the caller then creates it as at start-up).
bool CreateEffectForNewDevice( IDirect3DDevice9* pd3dDevice, ID3DXEffect** ppEffect );
// The effect was created from the file as at start-up: its text is the last good one.
void EffectFileCompiled();

// Once per frame, before anything is drawn: compiles the file when it was
// saved or a reload was asked for (RequestEffectReload), and swaps the effect
// in when it is good. The error lines (GetEffectErrorLines) hold at most
// kMaxEffectErrorLines; the last may say how many more there were.
void ReloadEffectIfChanged();
