// D3DX fonts: ID3DXFont draws text through a device as textured quads, with
// glyphs rendered by FreeType into texture atlases. D3DXCreateFont resolves
// the requested face with fontconfig, so a request such as "Arial" bold finds
// an installed metric-compatible face. ID3DXSprite is declared for the
// signatures only; fonts draw their quads directly whatever sprite is passed.
// The implementation lives in font/*.cpp.
#pragma once

#include "platform/d3dx/d3dx9core.h"
#include "platform/d3dx/d3dx9math.h"

#ifndef LF_FACESIZE
#define LF_FACESIZE 32
#endif
using LPRECT = RECT*;

// ---------------------------------------------------------------------------
// ID3DXSprite: a sprite batch (declared; no creation function yet)
// ---------------------------------------------------------------------------
#define D3DXSPRITE_DONOTSAVESTATE (1 << 0)
#define D3DXSPRITE_DONOTMODIFY_RENDERSTATE (1 << 1)
#define D3DXSPRITE_OBJECTSPACE (1 << 2)
#define D3DXSPRITE_BILLBOARD (1 << 3)
#define D3DXSPRITE_ALPHABLEND (1 << 4)
#define D3DXSPRITE_SORT_TEXTURE (1 << 5)
#define D3DXSPRITE_SORT_DEPTH_FRONTTOBACK (1 << 6)
#define D3DXSPRITE_SORT_DEPTH_BACKTOFRONT (1 << 7)

struct ID3DXSprite : IUnknown {
    virtual HRESULT GetDevice(LPDIRECT3DDEVICE9* ppDevice) = 0; // counted
    virtual HRESULT Begin(DWORD Flags) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT End() = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
};
using LPD3DXSPRITE = ID3DXSprite*;

// ---------------------------------------------------------------------------
// ID3DXFont
// ---------------------------------------------------------------------------
// What the font was created with; Height is the cell height in pixels (the
// resolved value when a negative character height was asked for).
struct D3DXFONT_DESCW {
    INT Height;
    UINT Width;
    UINT Weight;
    UINT MipLevels;
    BOOL Italic;
    BYTE CharSet;
    BYTE OutputPrecision;
    BYTE Quality;
    BYTE PitchAndFamily;
    WCHAR FaceName[LF_FACESIZE];
};
using D3DXFONT_DESC = D3DXFONT_DESCW;
using LPD3DXFONT_DESCW = D3DXFONT_DESCW*;
using LPD3DXFONT_DESC = D3DXFONT_DESCW*;

struct ID3DXFont : IUnknown {
    virtual HRESULT GetDevice(LPDIRECT3DDEVICE9* ppDevice) = 0; // counted
    virtual HRESULT GetDescW(D3DXFONT_DESCW* pDesc) = 0;

    // Renders glyphs into the atlas ahead of their first use.
    virtual HRESULT PreloadCharacters(UINT First, UINT Last) = 0;
    virtual HRESULT PreloadTextA(LPCSTR pString, INT Count) = 0;
    virtual HRESULT PreloadTextW(LPCWSTR pString, INT Count) = 0;

    // Draws Count characters of pString (-1: up to the terminating zero) into
    // pRect with the DT_* flags of win32_types.h (left, centre, right; top,
    // vertical centre, bottom; single line, word break, expanded tabs, no clip,
    // calculate only) in Color, through the device with alpha blending; every
    // device state it changes is restored before it returns. pRect may be null
    // with DT_NOCLIP or DT_CALCRECT (drawn from 0, 0). DT_CALCRECT sets
    // pRect's right and bottom to the text's extent without drawing.
    // Returns the text's height in pixels (with DT_VCENTER or DT_BOTTOM the
    // offset from pRect->top to the text's bottom), 0 for an empty string, and
    // a negative result code when drawing failed. A narrow string is UTF-8.
    virtual INT DrawTextA(LPD3DXSPRITE pSprite, LPCSTR pString, INT Count, LPRECT pRect, DWORD Format,
                          D3DCOLOR Color) = 0;
    virtual INT DrawTextW(LPD3DXSPRITE pSprite, LPCWSTR pString, INT Count, LPRECT pRect, DWORD Format,
                          D3DCOLOR Color) = 0;

    // The atlases are managed textures, so a reset keeps them.
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
};
using LPD3DXFONT = ID3DXFont*;

#define DrawText DrawTextW
#define PreloadText PreloadTextW

// Height > 0: cell height in pixels (ascent plus descent, as the line
// spacing); Height < 0: character (em) height; 0: a default size. Width 0
// keeps the face's proportions, otherwise the average character width in
// pixels. Weight 0-1000 (FW_BOLD 700 asks for a bold face, synthesised when
// the resolved face has none; likewise Italic). CharSet, OutputPrecision,
// Quality and PitchAndFamily are kept in the description only. MipLevels is
// accepted and ignored: text is drawn at its own size. A face nothing on
// the system can stand in for fails with D3DERR_NOTFOUND and a debugger line.
HRESULT D3DXCreateFontW(LPDIRECT3DDEVICE9 pDevice, INT Height, UINT Width, UINT Weight, UINT MipLevels,
                        BOOL Italic, DWORD CharSet, DWORD OutputPrecision, DWORD Quality,
                        DWORD PitchAndFamily, LPCWSTR pFaceName, LPD3DXFONT* ppFont);
// The same with a narrow (UTF-8) face name.
HRESULT D3DXCreateFontA(LPDIRECT3DDEVICE9 pDevice, INT Height, UINT Width, UINT Weight, UINT MipLevels,
                        BOOL Italic, DWORD CharSet, DWORD OutputPrecision, DWORD Quality,
                        DWORD PitchAndFamily, LPCSTR pFaceName, LPD3DXFONT* ppFont);
HRESULT D3DXCreateFontIndirectW(LPDIRECT3DDEVICE9 pDevice, const D3DXFONT_DESCW* pDesc, LPD3DXFONT* ppFont);

#define D3DXCreateFont D3DXCreateFontW
#define D3DXCreateFontIndirect D3DXCreateFontIndirectW

namespace d3dx {
// Starts fontconfig's own start-up (reading its configuration and font
// caches, a few milliseconds) on a thread of its own, so that it runs while
// the caller goes on; the first font creation then waits for it instead of
// doing it. Calling it again, or after a font was made, does nothing.
void StartFontLookup();
} // namespace d3dx
