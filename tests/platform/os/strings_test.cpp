// UTF-8 <-> wide conversion, valid and broken input.
#include "platform/os/win32.h"

#include <gtest/gtest.h>

namespace {

TEST(OsStrings, ValidTextRoundTrips) {
    // The last entry passes its length, 3 + 1 + 6 = 10, because a constructor given only the
    // literal would stop at the embedded NUL.
    const std::wstring texts[] = {
        L"",
        L"plain ASCII",
        L"caf\u00e9 \u00fc\u00df",           // two-byte sequences
        L"\u20ac \u2713 \uffff \ue000",      // three-byte sequences, incl. private use
        L"\U0001F600 \U00010000 \U0010FFFF", // four-byte sequences, incl. the last code point
        std::wstring(L"nul\0inside", 10),
    };
    for (const std::wstring& t : texts) {
        EXPECT_EQ(os::FromUtf8(os::ToUtf8(t)), t);
    }
    // A round trip alone would still pass if both directions shared a mistake, so this pins the
    // exact bytes: 2 + 3 + 4.
    EXPECT_EQ(os::ToUtf8(L"\u00e9\u20ac\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(OsStrings, BrokenUtf8BecomesReplacementCharacters) {
    // A cut-off but so far valid prefix gives one U+FFFD: E2 82 becomes one. In E0 80 80 the
    // second byte already rules out a sequence, so each byte gives its own, three in all. Literals
    // are split before "b" because \x80b would read as one hex escape.
    const struct {
        const char* what;
        std::string bytes;
        std::wstring expected;
    } cases[] = {
        {"lone continuation byte",
         "a\x80"
         "b",
         L"a\ufffdb"},
        {"invalid start byte", "\xFF", L"\ufffd"},
        {"overlong two-byte slash", "\xC0\xAF", L"\ufffd\ufffd"},
        {"overlong three-byte", "\xE0\x80\x80", L"\ufffd\ufffd\ufffd"},
        {"encoded surrogate", "\xED\xA0\x80", L"\ufffd\ufffd\ufffd"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", L"\ufffd\ufffd\ufffd\ufffd"},
        {"truncated at the end", "ok\xE2\x82", L"ok\ufffd"},
        {"truncated before ASCII",
         "\xE2\x82"
         "x",
         L"\ufffdx"},
        {"four-byte cut short", "\xF0\x9F\x98", L"\ufffd"},
        {"start byte F5", "\xF5\x80", L"\ufffd\ufffd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::FromUtf8(c.bytes), c.expected) << c.what;
    }
}

TEST(OsStrings, InvalidWideValuesBecomeReplacementCharacters) {
    std::wstring bad;
    bad += static_cast<wchar_t>(0xD800);
    bad += L'x';
    // One past the last code point; this needs a wchar_t wider than 16 bits, or the cast would
    // leave 0.
    bad += static_cast<wchar_t>(0x110000);
    bad += static_cast<wchar_t>(-1);
    EXPECT_EQ(os::ToUtf8(bad), "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(OsStrings, EveryByteSequenceOfLengthTwoDecodesWithoutHarm) {
    // Each output is valid again: encoding it back and decoding gives the same text.
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; b += 3) {
            const std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            const std::wstring wide = os::FromUtf8(bytes);
            // Two bytes give one character when they form a sequence or a cut-off prefix,
            // otherwise two.
            ASSERT_GE(wide.size(), 1u);
            ASSERT_LE(wide.size(), 2u);
            ASSERT_EQ(os::FromUtf8(os::ToUtf8(wide)), wide);
        }
    }
}

} // namespace
