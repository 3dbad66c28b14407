// RenderText: three lines from (5, 5), 15 pixels apart, the framework's two
// statistics texts in yellow and the frame rate in white, drawn by g_pFont
// without a sprite.
#include "ui/stats.h"

#include "app/globals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A font that records what it is asked to draw.
class RecordingFont : public ID3DXFont {
  public:
    struct Call {
        std::wstring text;
        RECT rect;
        DWORD format;
        D3DCOLOR color;
        bool sprite;
    };
    std::vector<Call> calls;

    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetDevice(LPDIRECT3DDEVICE9*) override { return E_NOTIMPL; }
    HRESULT GetDescW(D3DXFONT_DESCW*) override { return E_NOTIMPL; }
    HRESULT PreloadCharacters(UINT, UINT) override { return S_OK; }
    HRESULT PreloadTextA(LPCSTR, INT) override { return S_OK; }
    HRESULT PreloadTextW(LPCWSTR, INT) override { return S_OK; }
    INT DrawTextA(LPD3DXSPRITE, LPCSTR, INT, LPRECT, DWORD, D3DCOLOR) override { return E_NOTIMPL; }
    INT DrawTextW(LPD3DXSPRITE pSprite, LPCWSTR pString, INT, LPRECT pRect, DWORD Format,
                  D3DCOLOR Color) override {
        calls.push_back({pString ? pString : L"", pRect ? *pRect : RECT{-1, -1, -1, -1}, Format, Color,
                         pSprite != nullptr});
        return 15;
    }
    HRESULT OnLostDevice() override { return S_OK; }
    HRESULT OnResetDevice() override { return S_OK; }
};

TEST(RenderText, ThreeLinesAtTheUpperLeft) {
    RecordingFont font;
    ID3DXFont* saved = g_pFont;
    g_pFont = &font;
    RenderText();
    g_pFont = saved;

    ASSERT_EQ(font.calls.size(), 3u);
    const std::wstring expectedText[] = {DXUTGetFrameStats(false), DXUTGetDeviceStats(), L"FPS: 0.0000"};
    const D3DCOLOR expectedColor[] = {0xFFFFFF00, 0xFFFFFF00, 0xFFFFFFFF};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(font.calls[i].text, expectedText[i]);
        EXPECT_EQ(font.calls[i].rect.left, 5);
        EXPECT_EQ(font.calls[i].rect.top, 5 + 15 * static_cast<LONG>(i));
        EXPECT_EQ(font.calls[i].format & DT_NOCLIP, static_cast<DWORD>(DT_NOCLIP));
        EXPECT_EQ(font.calls[i].color, expectedColor[i]);
        EXPECT_FALSE(font.calls[i].sprite);
    }
}

} // namespace
