// The effect file while the program runs: where it is, watches on it and on
// the files it includes, the texts that last compiled, and the errors of the
// last compile that failed.
//
// A saved change to the file or to one it includes, or F5, compiles it again
// before the next frame. A good result that has every technique and parameter
// the program uses replaces the effect and gets what a device reset gives an
// effect (handles, the scene texture, the filter parameters); anything else
// leaves the running effect alone, and its first errors are drawn over the
// frame until a compile succeeds. A later device (F3, a settings change) gets
// the file as it is when that compiles, else the texts that last compiled
// (the file and its includes, kept in memory), so a broken, missing or
// unreadable file never ends the program; only the first creation fails the
// start-up.
#pragma once

#include "platform/dxut/DXUT.h"
#include "resources/effect_status.h"

#include <string>
#include <vector>

// How many compiler messages the frame shows at most.
inline constexpr size_t kMaxEffectErrorLines = 6;
// The last error line while a device runs the texts that last compiled
// because the file could not be used (the lines above say why).
inline constexpr const wchar_t* kLastGoodEffectLine = L"the last good effect is in use; the file was not used";

// "-fx:<path>": copies the option's path into strDestPath. Fails, with a
// debugger line naming the path, when the path does not fit or names no
// regular file (a folder, a pipe that would block, nothing).
HRESULT GetEffectFileFromOption( WCHAR* strDestPath, int cchDest );

// Before the effect is made from `path` as at start-up: watches the file
// (anew, forgetting the last good texts, when the path changed).
// A reload gives a new effect what pfnResetEffectState gives it (the device
// callbacks' ResetEffectState, passed down so this module needs nothing of them).
void WatchEffectFile( const WCHAR* path, HRESULT ( *pfnResetEffectState )() );
// On a device after the first: the effect from the file when it compiles and
// has what the program needs, else from the texts that last compiled, with a
// last error line saying so. False when there are no such texts yet, or when
// the media search now finds another file than the watched one (the caller
// then creates the effect as at start-up). Reports nothing through the trace
// routine, so no message box is raised.
bool CreateEffectForNewDevice( IDirect3DDevice9* pd3dDevice, ID3DXEffect** ppEffect );
// pEffect was created from the watched file as at start-up: its texts are the
// last good ones, and the files it includes are watched.
void EffectFileCompiled( ID3DXEffect* pEffect );

// Once per frame, before anything is drawn: compiles the file when it or a
// file it includes was saved, or a reload was asked for (RequestEffectReload), and swaps the effect
// in when it is good. The error lines (GetEffectErrorLines) hold at most
// kMaxEffectErrorLines; the last may say how many more there were.
void ReloadEffectIfChanged();
