// RenderText: three lines from (5, 5), 15 pixels apart, drawn by g_pFont
// without a sprite: the framework's frame statistics and device statistics
// in yellow, then the frame rate in white. The framework runs with a real
// device, so the two statistics texts are real and tell apart which line
// shows which.
#include "ui/stats.h"

#include "app/globals.h"
#include "running_framework.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

// A font that records what it is asked to draw (and measures every text as
// empty, so no line wraps).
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
        if (Format & DT_CALCRECT) { // a measurement: this font's text fits anywhere
            if (pRect)
                *pRect = {pRect->left, pRect->top, pRect->left, pRect->top};
            return 15;
        }
        calls.push_back({pString ? pString : L"", pRect ? *pRect : RECT{-1, -1, -1, -1}, Format, Color,
                         pSprite != nullptr});
        return 15;
    }
    HRESULT OnLostDevice() override { return S_OK; }
    HRESULT OnResetDevice() override { return S_OK; }
};

struct Line {
    std::wstring text;
    D3DCOLOR color;
};

// RenderText with g_pFont standing in; what it drew.
std::vector<RecordingFont::Call> Drawn() {
    RecordingFont font;
    ID3DXFont* saved = g_pFont;
    g_pFont = &font;
    RenderText();
    g_pFont = saved;
    return font.calls;
}

void ExpectLines(const std::vector<RecordingFont::Call>& calls, const std::vector<Line>& lines) {
    ASSERT_EQ(calls.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        EXPECT_EQ(calls[i].text, lines[i].text);
        EXPECT_EQ(calls[i].rect.left, 5);
        EXPECT_EQ(calls[i].rect.top, 5 + 15 * static_cast<LONG>(i));
        EXPECT_EQ(calls[i].format & DT_NOCLIP, static_cast<DWORD>(DT_NOCLIP));
        EXPECT_EQ(calls[i].color, lines[i].color) << std::hex << calls[i].color;
        EXPECT_FALSE(calls[i].sprite);
    }
}

constexpr D3DCOLOR kYellow = 0xFFFFFF00, kWhite = 0xFFFFFFFF;

class RenderTextOnDevice : public ::testing::TestWithParam<D3DDEVTYPE> {
  protected:
    void SetUp() override {
        if (!testsupport::DeviceTypeOffered(GetParam()))
            GTEST_SKIP() << "this machine offers no such device";
        ASSERT_EQ(framework_.Start(GetParam(), 512, 512), S_OK);
    }
    uitest::RunningFramework framework_;
};

TEST_P(RenderTextOnDevice, FrameStatsThenDeviceStatsThenTheFrameRate) {
    const std::wstring frame = DXUTGetFrameStats(false), device = DXUTGetDeviceStats();
    // What the two texts say, so that the lines below are told apart.
    EXPECT_NE(frame.find(L"(512x512)"), std::wstring::npos) << "frame statistics: " << frame;
    EXPECT_EQ(frame.find(L"fps"), std::wstring::npos) << "asked without the frame rate: " << frame;
    EXPECT_EQ(device.find(GetParam() == D3DDEVTYPE_HAL ? L"HAL (" : L"REF ("), 0u)
        << "device statistics: " << device;
    ASSERT_NE(frame, device);
    ASSERT_EQ(DXUTGetFPS(), 0.0f) << "no frame has been presented";

    ExpectLines(Drawn(), {{frame, kYellow}, {device, kYellow}, {L"FPS: 0.0000", kWhite}});
}

INSTANTIATE_TEST_SUITE_P(Devices, RenderTextOnDevice, ::testing::Values(D3DDEVTYPE_HAL, D3DDEVTYPE_REF),
                         [](const ::testing::TestParamInfo<D3DDEVTYPE>& param) {
                             return param.param == D3DDEVTYPE_HAL ? std::string("HAL") : std::string("REF");
                         });

// With "nostats" the two statistics lines are empty but still take their
// line height, and the frame rate stays 0.
TEST(RenderText, WithNoStatsTheStatisticsLinesAreEmptyAndKeepTheirPlace) {
    const D3DDEVTYPE type = testsupport::DeviceTypeOffered(D3DDEVTYPE_HAL) ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF;
    uitest::RunningFramework framework;
    ASSERT_EQ(framework.Start(type, 512, 512, {"-nostats"}), S_OK);
    ExpectLines(Drawn(), {{L"", kYellow}, {L"", kYellow}, {L"FPS: 0.0000", kWhite}});
}

// A font whose every character is 10 pixels wide.
class FixedWidthFont : public RecordingFont {
  public:
    INT DrawTextW(LPD3DXSPRITE, LPCWSTR pString, INT Count, LPRECT pRect, DWORD, D3DCOLOR) override {
        const size_t n = Count < 0 ? std::wcslen(pString) : static_cast<size_t>(Count);
        *pRect = {pRect->left, pRect->top, pRect->left + 10 * static_cast<LONG>(n), pRect->top + 15};
        return 15;
    }
};

TEST(WrapText, BreaksAfterSpacesAndInsideWordsTooWideForTheWidth) {
    FixedWidthFont font;
    const struct {
        std::wstring text;
        int width;
        std::vector<std::wstring> lines;
    } cases[] = {
        {L"fits as it is", 130, {L"fits as it is"}},
        {L"", 50, {L""}},
        {L"one two three", 80, {L"one two", L"three"}},
        {L"one two three", 70, {L"one two", L"three"}},
        {L"one two three", 60, {L"one", L"two", L"three"}},
        {L"abcdefghij kl", 40, {L"abcd", L"efgh", L"ij", L"kl"}},
        {L"a  b", 10, {L"a", L"b"}},
        {L"No such file: /x/y", 90, {L"No such", L"file:", L"/x/y"}},
        {L"No such file: /x/y", 100, {L"No such", L"file: /x/y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "\"" << std::string(c.text.begin(), c.text.end()) << "\" at " << c.width);
        EXPECT_EQ(WrapText(&font, c.text, c.width), c.lines);
    }
}

} // namespace
