// Text layout for the DT_* flags, with made-up advances so that every
// position can be worked out by hand: 'W' is 12 pixels wide, a space 4, any
// other character 6; lines are 10 pixels apart.
#include "platform/d3dx/font/font_internal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using d3dx::font::LayoutText;
using d3dx::font::TextLayout;

constexpr int kLine = 10;

int Advance(char32_t c) {
    return c == U'W' ? 12 : c == U' ' ? 4 : 6;
}

TextLayout Lay(std::u32string_view text, DWORD format, RECT rect) {
    return LayoutText(text, format, rect, kLine, Advance);
}

std::string Describe(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) +
           "," + std::to_string(r.bottom) + ")";
}

struct BoundsCase {
    const char* name;
    std::u32string text;
    DWORD format;
    RECT rect;
    RECT bounds;
    int height;
};

TEST(FontLayout, AlignmentAndLinesGiveTheseBounds) {
    const RECT box{10, 20, 110, 80}; // 100 x 60
    const BoundsCase cases[] = {
        // "Hello": 5 x 6 = 30 wide
        {"left top at a point", U"Hello", DT_NOCLIP, {5, 5, 0, 0}, {5, 5, 35, 15}, 10},
        {"left top", U"Hello", DT_LEFT | DT_TOP, box, {10, 20, 40, 30}, 10},
        {"centre", U"Hello", DT_CENTER, box, {45, 20, 75, 30}, 10},
        {"right", U"Hello", DT_RIGHT, box, {80, 20, 110, 30}, 10},
        {"vertical centre", U"Hello", DT_VCENTER | DT_SINGLELINE, box, {10, 45, 40, 55}, 10},
        {"bottom", U"Hello", DT_BOTTOM | DT_SINGLELINE, box, {10, 70, 40, 80}, 10},
        {"right bottom", U"Hi", DT_RIGHT | DT_BOTTOM, box, {98, 70, 110, 80}, 10},
        // Lines: "WW" 24, "a" 6; widest line counts
        {"two lines", U"WW\na", 0, box, {10, 20, 34, 40}, 20},
        {"CR LF", U"WW\r\na", 0, box, {10, 20, 34, 40}, 20},
        {"trailing line feed", U"a\n", 0, box, {10, 20, 16, 40}, 20},
        {"single line ignores line feeds", U"WW\na", DT_SINGLELINE, box, {10, 20, 40, 30}, 10},
        {"centred lines", U"WW\na", DT_CENTER, box, {48, 20, 72, 40}, 20},
        // Tabs: stops every 8 spaces = 32 pixels
        {"expanded tab", U"a\tb", DT_EXPANDTABS, box, {10, 20, 48, 30}, 10},
        {"unexpanded tab takes no room", U"a\tb", 0, box, {10, 20, 22, 30}, 10},
    };
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TextLayout layout = Lay(c.text, c.format, c.rect);
        EXPECT_EQ(Describe(layout.bounds), Describe(c.bounds));
        EXPECT_EQ(layout.height, c.height);
    }
}

TEST(FontLayout, CharactersSitAtTheirPenPositions) {
    const TextLayout layout = Lay(U"aW b\nc", 0, {100, 50, 100, 50});
    // Spaces are placed too (they draw nothing but keep their advance); line feeds are not.
    ASSERT_EQ(layout.chars.size(), 5u);
    const int xs[] = {100, 106, 118, 122, 100};
    const int tops[] = {50, 50, 50, 50, 60};
    for (size_t i = 0; i < layout.chars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(layout.chars[i].penX, xs[i]);
        EXPECT_EQ(layout.chars[i].lineTop, tops[i]);
    }
}

TEST(FontLayout, WordBreakWrapsBetweenWordsAtTheRectangleWidth) {
    // "aa bb cc" = 6+6 + 4 + 12 + 4 + 12: "aa bb" is 28 wide, "aa bb cc" 44.
    const TextLayout wrapped = Lay(U"aa bb cc", DT_WORDBREAK, {0, 0, 30, 100});
    EXPECT_EQ(wrapped.height, 20);
    ASSERT_EQ(wrapped.chars.size(), 7u); // the space at the break is dropped
    EXPECT_EQ(wrapped.chars.back().lineTop, 10);
    EXPECT_EQ(wrapped.chars.back().penX, 6);
    EXPECT_EQ(wrapped.bounds.right, 28);

    // A word wider than the rectangle stands alone, not cut.
    const TextLayout wide = Lay(U"WWWW a", DT_WORDBREAK, {0, 0, 20, 100});
    EXPECT_EQ(wide.height, 20);
    EXPECT_EQ(wide.bounds.right, 48);

    // Wide enough: one line; without DT_WORDBREAK never wrapped.
    EXPECT_EQ(Lay(U"aa bb cc", DT_WORDBREAK, {0, 0, 44, 100}).height, 10);
    EXPECT_EQ(Lay(U"aa bb cc", 0, {0, 0, 30, 100}).height, 10);
    // Line feeds still break wrapped text.
    EXPECT_EQ(Lay(U"aa\nbb cc", DT_WORDBREAK, {0, 0, 20, 100}).height, 30);
}

TEST(FontLayout, EmptyTextHasNoExtent) {
    const TextLayout layout = Lay(U"", DT_CENTER, {10, 20, 110, 80});
    EXPECT_TRUE(layout.chars.empty());
    EXPECT_EQ(layout.height, 0);
    EXPECT_EQ(Describe(layout.bounds), Describe({10, 20, 10, 20}));
}

} // namespace
