// CDXUTTextHelper: writes lines of text with a font, one below the other.
// Each line is drawn at the insertion point (a zero-size rectangle there with
// DT_NOCLIP) in the current colour; the point then moves down by the line
// height. A line the font fails to draw is reported through the framework's
// trace routine and the point stays where it was.
//
// The formatted variants format with vswprintf's rules into at most 511
// characters (longer text is cut). On this platform %s and %c take narrow
// (char) arguments in wide formats: pass wide strings with %ls and wide
// characters with %lc.
#pragma once

#include "platform/d3dx/d3dx9font.h"
#include "platform/d3dx/d3dx9math.h"

class CDXUTTextHelper {
  public:
    // The sprite may be null (the font then draws every line by itself).
    CDXUTTextHelper(ID3DXFont* pFont = nullptr, ID3DXSprite* pSprite = nullptr, int nLineHeight = 15);
    void Init(ID3DXFont* pFont = nullptr, ID3DXSprite* pSprite = nullptr, int nLineHeight = 15);

    void SetInsertionPos(int x, int y) { m_pt = {x, y}; }
    POINT GetInsertionPos() const { return m_pt; }
    void SetForegroundColor(D3DXCOLOR clr) { m_clr = clr; }

    // Bracket a batch of lines (they begin and end the sprite, if there is one).
    void Begin();
    void End();

    HRESULT DrawTextLine(const WCHAR* strMsg);
    HRESULT DrawFormattedTextLine(const WCHAR* strMsg, ...);
    // In rc with the given DT_* flags instead of at the insertion point; the
    // insertion point still moves down one line on success.
    HRESULT DrawTextLine(RECT& rc, DWORD dwFlags, const WCHAR* strMsg);
    HRESULT DrawFormattedTextLine(RECT& rc, DWORD dwFlags, const WCHAR* strMsg, ...);

    // Characters a formatted line holds, its terminating zero included.
    static constexpr int kFormatBufferSize = 512;

  private:
    ID3DXFont* m_pFont = nullptr;     // not counted: the caller keeps it alive
    ID3DXSprite* m_pSprite = nullptr; // not counted
    D3DXCOLOR m_clr{1.0f, 1.0f, 1.0f, 1.0f};
    POINT m_pt{0, 0};
    int m_nLineHeight = 15;
};
