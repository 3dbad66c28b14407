// The statistics text: frame statistics and device statistics in yellow and
// the frame rate in white, at the upper left of the back buffer, and the
// wrapping that keeps every line of the text column left of the panels.
#pragma once

#include "platform/dxut/DXUT.h"

#include <string>
#include <vector>

// Distance between the lines of the text column.
constexpr int kTextLineHeight = 15;
// Left edge of the text column.
constexpr int kTextColumnLeft = 5;

void RenderText();

// The first errors of an effect file whose reload failed, in red below the
// statistics and the lines noted in the column; draws nothing while the file
// compiles.
void RenderEffectErrors();

// `text` broken into lines no wider than iWidth pixels in pFont: after a
// space where there is one, inside a word that alone is wider. Text that fits
// is one line, unchanged.
std::vector<std::wstring> WrapText( ID3DXFont* pFont, const std::wstring& text, int iWidth );

// The lines one text of the column takes in the current back buffer.
std::vector<std::wstring> WrapToTextColumn( const std::wstring& text );

// The y below the statistics lines in the current back buffer.
int StatisticsBottom();

// A feature that draws in the lower part of the column (the error view's
// legend) tells where the column's lines end for a back buffer of a size:
// above that y, or at the bottom edge when the function returns more.
void SetTextColumnFloor( int ( *pfnFloor )( int iWidth, int iHeight ) );

// Notes a line drawn in the column at y, so that the effect's error lines
// go on below it.
void NoteTextColumnLine( int y );

// Width of one line of text in pFont.
int TextWidth( ID3DXFont* pFont, const std::wstring& text );

// Whether a line of the column at y ends inside the back buffer and above
// the floor set with SetTextColumnFloor (lines that would not are left out).
bool TextLineFits( int y );
