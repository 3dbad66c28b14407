// What the judging writes over the frame: the names of the two sides of the
// split view (or the name of the view shown), the heat map's colour legend,
// the error readout below the statistics lines, and the last message (a saved
// file, a picture that could not be read). Nothing while the frame is the
// default one.
#pragma once

#include "platform/dxut/DXUT.h"

#include <string>

// Top of the labels: below the statistics, readout and message lines and
// the upper panel's buttons.
constexpr int kJudgeLabelY = 84;

// Left edge, width, top and height of the legend's colour bar for a back
// buffer of this height.
struct LegendBar
{
    int x, y, width, height;
};
LegendBar LegendBarFor( int iBackBufferHeight );
// The y above which the text column's lines end in the error view (the floor
// of SetTextColumnFloor): the top of the legend, less a gap, where it stands
// in the column; INT_MAX otherwise.
// The legend keeps its own place where that lies inside the back buffer and
// clear of the panels' controls, and moves into the column otherwise.
int ErrorLegendTop( int iBackBufferWidth, int iBackBufferHeight );
// The bar the last frame drew; zero width when it drew none.
LegendBar DrawnLegendBar();

// "Separable vs 2D: PSNR 43.12 dB, largest error 9.8/255"
std::wstring ReadoutLine();
void RenderJudgeOverlay( IDirect3DDevice9* pd3dDevice );
