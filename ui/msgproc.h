// The window-message callback: every message goes to the dialogs' resource
// manager, the settings dialog (alone while it is open), the upper panel, the
// lower panel and the camera, in that order.
#pragma once

#include "platform/dxut/DXUT.h"

LRESULT CALLBACK MsgProc( HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, bool* pbNoFurtherProcessing, void* pUserContext );
