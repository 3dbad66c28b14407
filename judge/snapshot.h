// Saving the frame: a key asks for it, and after the frame has been drawn the
// back buffer is written as a PNG named by the time ("bilateral-filter-
// 20261221-193012-345.png") in $XDG_PICTURES_DIR when it is set, else in the
// pictures folder of user-dirs.dirs when that names one that exists, else in
// the working folder. Its text chunks, the same as -screenshot's, say how the
// frame was made.
#pragma once

#include "platform/dxut/DXUT.h"

#include <string>
#include <utility>
#include <vector>

void RequestSnapshot();
// Writes the back buffer when a snapshot was asked for (after EndScene).
void SaveSnapshotIfAsked( IDirect3DDevice9* pd3dDevice );
// Writes the back buffer to the folder now; the file's path, or empty with
// the reason in g_strJudgeMessage.
std::wstring SaveSnapshot( IDirect3DDevice9* pd3dDevice );

// "Software", "Radius(x)", "Radius(Lum)", "View", "Device", "Size", "Frame",
// "Source" and their values for the frame shown now.
std::vector<std::pair<std::string, std::string>> SnapshotText();
// The folder snapshots go to, and a file name for the given local time.
std::string SnapshotFolder();
std::string SnapshotFileName( const struct tm& local, int iMilliseconds );
