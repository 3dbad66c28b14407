// The judging's keys, the split view's divider under the mouse and files
// dropped on the window. Called by MsgProc after the two panels and before
// the camera; true when the message was used here.
//
//   V          next view: split, filtered, original, 2D truth, error heat map
//   R          error readout on and off
//   P          save the frame as a PNG
//   Backspace  back to the 3D scene from a picture
//   drag       the divider of the split view: with the left button on it once
//              the view is labelled, with the right button from anywhere
//   drop       an image file: filter it instead of the scene
#pragma once

#include "platform/dxut/DXUT.h"

#define JUDGE_KEY_VIEW      'V'
#define JUDGE_KEY_READOUT   'R'
#define JUDGE_KEY_SNAPSHOT  'P'
#define JUDGE_KEY_SCENE     VK_BACK

// Pixels either side of the divider where a press grabs it.
constexpr int kDividerGrab = 4;

bool JudgeMsgProc( HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam );
