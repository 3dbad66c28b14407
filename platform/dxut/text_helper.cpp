// CDXUTTextHelper: lines at an advancing insertion point, formatted lines cut
// to the formatting buffer, failures reported through DXUTTrace.
#include "platform/dxut/text_helper.h"

#include "platform/dxut/DXUT.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// vswprintf's output, cut to what a buffer of kFormatBufferSize characters
// holds. Formatting into a growing memory stream first means text longer than
// the buffer is cut cleanly instead of being lost to an overflow error.
std::wstring FormatCut(const WCHAR* format, va_list args) {
    std::wstring text;
    wchar_t* buffer = nullptr;
    size_t size = 0;
    if (FILE* stream = open_wmemstream(&buffer, &size)) {
        std::vfwprintf(stream, format, args);
        std::fclose(stream);
        if (buffer)
            text.assign(buffer, size);
        std::free(buffer);
    }
    const size_t limit = CDXUTTextHelper::kFormatBufferSize - 1;
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

} // namespace

CDXUTTextHelper::CDXUTTextHelper(ID3DXFont* pFont, ID3DXSprite* pSprite, int nLineHeight) {
    Init(pFont, pSprite, nLineHeight);
}

void CDXUTTextHelper::Init(ID3DXFont* pFont, ID3DXSprite* pSprite, int nLineHeight) {
    m_pFont = pFont;
    m_pSprite = pSprite;
    m_nLineHeight = nLineHeight;
    m_clr = D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f);
    m_pt = {0, 0};
}

void CDXUTTextHelper::Begin() {
    if (m_pSprite)
        m_pSprite->Begin(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE);
}

void CDXUTTextHelper::End() {
    if (m_pSprite)
        m_pSprite->End();
}

HRESULT CDXUTTextHelper::DrawTextLine(const WCHAR* strMsg) {
    RECT rc{m_pt.x, m_pt.y, 0, 0};
    return DrawTextLine(rc, DT_NOCLIP, strMsg);
}

HRESULT CDXUTTextHelper::DrawTextLine(RECT& rc, DWORD dwFlags, const WCHAR* strMsg) {
    if (!m_pFont)
        return DXUT_ERR_MSGBOX(L"DrawTextLine", E_INVALIDARG);
    // The font answers a negative result code when it could not draw.
    const INT result = m_pFont->DrawTextW(m_pSprite, strMsg, -1, &rc, dwFlags, static_cast<D3DCOLOR>(m_clr));
    if (result < 0)
        return DXUT_ERR_MSGBOX(L"DrawText", static_cast<HRESULT>(result));
    m_pt.y += m_nLineHeight;
    return S_OK;
}

HRESULT CDXUTTextHelper::DrawFormattedTextLine(const WCHAR* strMsg, ...) {
    if (!strMsg)
        return DrawTextLine(nullptr);
    va_list args;
    va_start(args, strMsg);
    const std::wstring text = FormatCut(strMsg, args);
    va_end(args);
    return DrawTextLine(text.c_str());
}

HRESULT CDXUTTextHelper::DrawFormattedTextLine(RECT& rc, DWORD dwFlags, const WCHAR* strMsg, ...) {
    if (!strMsg)
        return DrawTextLine(rc, dwFlags, nullptr);
    va_list args;
    va_start(args, strMsg);
    const std::wstring text = FormatCut(strMsg, args);
    va_end(args);
    return DrawTextLine(rc, dwFlags, text.c_str());
}
