// CDXUTTextHelper against a recording font: where lines go, their colour and
// flags, what a failed draw does, and how formatted lines are cut.
#include "platform/dxut/text_helper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A fake font replaces the real one, so the helper's output can be checked without a device: each
// wide draw is stored as a record and answered with a result the test can change. A test builds
// the helper on that font with a line height, sets position and colour, draws, then compares the
// stored rectangles, flags and text with what it expects. The helper moves its insertion point
// down one line height after a successful draw and leaves it alone after a failed one, so each
// expected top depends on the draws before it.
struct DrawCall {
    std::wstring text;
    RECT rect;
    DWORD format;
    D3DCOLOR color;
    ID3DXSprite* sprite;
};

// Records every DrawTextW; answers `result` (negative: a failed draw).
class RecordingFont final : public ID3DXFont {
  public:
    std::vector<DrawCall> calls;
    // Only success or failure of this value matters to the tests: the step between lines comes
    // from the height given to the helper's constructor, so a helper built with 22 moves by 22
    // although this stays 15.
    INT result = 15;

    // The font lives on the test's stack, so the counts are constants and Release never deletes
    // it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetDevice(LPDIRECT3DDEVICE9*) override { return E_NOTIMPL; }
    HRESULT GetDescW(D3DXFONT_DESCW*) override { return E_NOTIMPL; }
    HRESULT PreloadCharacters(UINT, UINT) override { return S_OK; }
    HRESULT PreloadTextA(LPCSTR, INT) override { return S_OK; }
    HRESULT PreloadTextW(LPCWSTR, INT) override { return S_OK; }
    INT DrawTextA(LPD3DXSPRITE, LPCSTR, INT, LPRECT, DWORD, D3DCOLOR) override {
        ADD_FAILURE() << "the helper draws wide text";
        return 0;
    }
    INT DrawTextW(LPD3DXSPRITE sprite, LPCWSTR text, INT count, LPRECT rect, DWORD format,
                  D3DCOLOR color) override {
        // A count of -1 tells DrawTextW that the string ends with a null, so the helper has to
        // pass terminated text.
        EXPECT_EQ(count, -1);
        // Text and rectangle are copied because the helper's own may be gone when the test looks
        // at them. The null check is needed since building a wstring from a null pointer is
        // undefined.
        calls.push_back({text ? text : L"<null>", *rect, format, color, sprite});
        return result;
    }
    HRESULT OnLostDevice() override { return S_OK; }
    HRESULT OnResetDevice() override { return S_OK; }
};

void ExpectRect(const RECT& r, LONG left, LONG top, LONG right, LONG bottom) {
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottom);
}

TEST(TextHelper, StatisticsLinesGoDownFromTheInsertionPoint) {
    RecordingFont font;
    CDXUTTextHelper helper(&font, nullptr, 15);
    helper.Begin();
    helper.SetInsertionPos(5, 5);
    helper.SetForegroundColor(D3DXCOLOR(1.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(helper.DrawTextLine(L"D3DFMT_X8R8G8B8 (512x512)"), S_OK);
    EXPECT_EQ(helper.DrawTextLine(L""), S_OK); // an empty line still takes its height
    helper.SetForegroundColor(D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_EQ(helper.DrawFormattedTextLine(L"FPS: %0.4f", 60.0f), S_OK);
    helper.End();

    ASSERT_EQ(font.calls.size(), 3u);
    // Each line adds the height of 15: 5, 5 + 15 = 20, 20 + 15 = 35, and after the third the
    // insertion point is at 50.
    const LONG tops[] = {5, 20, 35};
    // D3DCOLOR is packed as alpha, red, green, blue, so (1, 1, 0, 1) becomes 0xFFFFFF00. The
    // colour stays in force until it is set again, which is why the empty line has it too.
    const D3DCOLOR colors[] = {0xFFFFFF00, 0xFFFFFF00, 0xFFFFFFFF};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Right and bottom stay 0: with DT_NOCLIP and default alignment only the top-left corner
        // matters.
        ExpectRect(font.calls[i].rect, 5, tops[i], 0, 0);
        EXPECT_EQ(font.calls[i].format, static_cast<DWORD>(DT_NOCLIP));
        EXPECT_EQ(font.calls[i].color, colors[i]);
        EXPECT_EQ(font.calls[i].sprite, nullptr);
    }
    EXPECT_EQ(font.calls[2].text, L"FPS: 60.0000");
    EXPECT_EQ(helper.GetInsertionPos().y, 50);
}

TEST(TextHelper, LineHeightIsTheOneGiven) {
    RecordingFont font;
    CDXUTTextHelper helper(&font, nullptr, 22);
    helper.SetInsertionPos(-3, 100);
    helper.DrawTextLine(L"a");
    helper.DrawTextLine(L"b");
    ASSERT_EQ(font.calls.size(), 2u);
    ExpectRect(font.calls[1].rect, -3, 122, 0, 0);
}

TEST(TextHelper, FailedDrawIsReportedAndDoesNotAdvance) {
    RecordingFont font;
    font.result = D3DERR_INVALIDCALL;
    CDXUTTextHelper helper(&font, nullptr, 15);
    helper.SetInsertionPos(5, 5);
    // The capture has to start before the draw and be fetched afterwards, since the failure is
    // reported on stderr as well as in the return value.
    testing::internal::CaptureStderr();
    const HRESULT hr = helper.DrawTextLine(L"lost");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hr, D3DERR_INVALIDCALL);
    EXPECT_EQ(helper.GetInsertionPos().y, 5);
    EXPECT_NE(err.find("DrawText hr=D3DERR_INVALIDCALL"), std::string::npos) << err;

    font.result = 15;
    helper.DrawTextLine(L"next");
    ASSERT_EQ(font.calls.size(), 2u);
    EXPECT_EQ(font.calls[1].rect.top, 5); // the failed line's place is used again
    EXPECT_EQ(helper.GetInsertionPos().y, 20);
}

TEST(TextHelper, WithoutAFontNothingIsDrawnOrAdvanced) {
    CDXUTTextHelper helper(nullptr, nullptr, 15);
    helper.SetInsertionPos(5, 5);
    // The output is captured only to keep it out of the test log; its text is not checked.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(FAILED(helper.DrawTextLine(L"x")));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(helper.GetInsertionPos().y, 5);
}

TEST(TextHelper, FormattedLinesAreCutAt511Characters) {
    RecordingFont font;
    CDXUTTextHelper helper(&font, nullptr, 15);
    const std::wstring longText(700, L'x');
    // The formatted text is 700 + 1 = 701 characters, so the cut to 511 also drops the exclamation
    // mark. Cutting still counts as success.
    EXPECT_EQ(helper.DrawFormattedTextLine(L"%ls!", longText.c_str()), S_OK);
    const std::wstring exact(511, L'y');
    // The boundary case: exactly 511 characters must come through whole.
    EXPECT_EQ(helper.DrawFormattedTextLine(L"%ls", exact.c_str()), S_OK);
    ASSERT_EQ(font.calls.size(), 2u);
    EXPECT_EQ(font.calls[0].text, std::wstring(511, L'x'));
    EXPECT_EQ(font.calls[1].text, exact);
}

TEST(TextHelper, FormattedLinesTakeWideAndNarrowStrings) {
    RecordingFont font;
    CDXUTTextHelper helper(&font, nullptr, 15);
    // The format follows standard C even though it is wide: %s takes a narrow string and %ls a
    // wide one. Microsoft's wide printf family reads %s as wide by default, so the two must not be
    // swapped.
    helper.DrawFormattedTextLine(L"%ls / %s / %d / %lc", L"HAL", "narrow", 7, L'\u00e9');
    ASSERT_EQ(font.calls.size(), 1u);
    EXPECT_EQ(font.calls[0].text, L"HAL / narrow / 7 / \u00e9");
}

TEST(TextHelper, RectangleVariantsUseTheRectAndFlags) {
    RecordingFont font;
    CDXUTTextHelper helper(&font, nullptr, 15);
    helper.SetInsertionPos(5, 5);
    RECT rc{10, 20, 110, 40};
    helper.DrawTextLine(rc, DT_CENTER | DT_VCENTER, L"centred");
    helper.DrawFormattedTextLine(rc, DT_RIGHT, L"%d%%", 50);
    ASSERT_EQ(font.calls.size(), 2u);
    ExpectRect(font.calls[0].rect, 10, 20, 110, 40);
    EXPECT_EQ(font.calls[0].format, static_cast<DWORD>(DT_CENTER | DT_VCENTER));
    EXPECT_EQ(font.calls[1].text, L"50%");
    EXPECT_EQ(font.calls[1].format, static_cast<DWORD>(DT_RIGHT));
    // Drawing into a rectangle ignores the insertion point but still moves it one line per call: 5
    // + 2 * 15 = 35.
    EXPECT_EQ(helper.GetInsertionPos().y, 35);
}

} // namespace
