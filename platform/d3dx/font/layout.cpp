// Text layout for DrawText: splits the text into lines (at line feeds unless
// DT_SINGLELINE, and between words at the rectangle's width with
// DT_WORDBREAK), expands tabs with DT_EXPANDTABS, and aligns each line
// (left, centre, right) and the block (top, vertical centre, bottom) in the
// rectangle. Pen positions are whole pixels.
#include "platform/d3dx/font/font_internal.h"

#include <algorithm>
#include <limits>

namespace d3dx::font {
namespace {

// Tab stops every this many space widths.
constexpr int kTabSpaces = 8;

struct Line {
    std::u32string_view text;
    int width = 0;
};

bool IsBreak(char32_t c) {
    return c == U'\n';
}
bool IsSkipped(char32_t c) {
    return c == U'\r' || (c < 0x20 && c != U'\t');
}

// Width of text starting at pen 0 (tab stops count from the line's start).
int MeasureFrom(std::u32string_view text, int pen, DWORD format,
                const std::function<int(char32_t)>& advance) {
    const int tab = std::max(1, kTabSpaces * advance(U' '));
    for (char32_t c : text) {
        if (IsSkipped(c) || IsBreak(c))
            continue;
        if (c == U'\t' && (format & DT_EXPANDTABS)) {
            pen = (pen / tab + 1) * tab;
        } else if (c != U'\t') {
            pen += advance(c);
        }
    }
    return pen;
}

std::u32string_view TrimTrailingSpaces(std::u32string_view s) {
    while (!s.empty() && (s.back() == U' ' || s.back() == U'\r'))
        s.remove_suffix(1);
    return s;
}

// Greedy word wrap of one paragraph: a word that does not fit on a line that
// already holds a word starts the next line; a word wider than the rectangle
// stands alone on its line.
void WrapParagraph(std::u32string_view para, int maxWidth, DWORD format,
                   const std::function<int(char32_t)>& advance, std::vector<Line>* lines) {
    size_t lineStart = 0;
    size_t pos = 0;
    while (true) {
        size_t wordEnd = pos;
        while (wordEnd < para.size() && para[wordEnd] == U' ')
            ++wordEnd; // spaces before the word
        while (wordEnd < para.size() && para[wordEnd] != U' ')
            ++wordEnd;
        const std::u32string_view candidate = TrimTrailingSpaces(para.substr(lineStart, wordEnd - lineStart));
        const bool lineHasWord =
            pos > lineStart && !TrimTrailingSpaces(para.substr(lineStart, pos - lineStart)).empty();
        if (lineHasWord && MeasureFrom(candidate, 0, format, advance) > maxWidth) {
            const std::u32string_view done = TrimTrailingSpaces(para.substr(lineStart, pos - lineStart));
            lines->push_back({done, MeasureFrom(done, 0, format, advance)});
            lineStart = pos;
            while (lineStart < para.size() && para[lineStart] == U' ')
                ++lineStart;
            continue;
        }
        pos = wordEnd;
        if (pos >= para.size())
            break;
    }
    const std::u32string_view rest = para.substr(std::min(lineStart, para.size()));
    lines->push_back({rest, MeasureFrom(rest, 0, format, advance)});
}

std::vector<Line> SplitLines(std::u32string_view text, DWORD format, int maxWidth,
                             const std::function<int(char32_t)>& advance) {
    std::vector<Line> lines;
    if (format & DT_SINGLELINE) {
        lines.push_back({text, MeasureFrom(text, 0, format, advance)});
        return lines;
    }
    size_t start = 0;
    while (true) {
        size_t end = start;
        while (end < text.size() && !IsBreak(text[end]))
            ++end;
        const std::u32string_view para = text.substr(start, end - start);
        if (format & DT_WORDBREAK) {
            WrapParagraph(para, maxWidth, format, advance, &lines);
        } else {
            lines.push_back({para, MeasureFrom(para, 0, format, advance)});
        }
        if (end >= text.size())
            break;
        start = end + 1;
    }
    return lines;
}

void PlaceLine(const Line& line, int x, int top, DWORD format, const std::function<int(char32_t)>& advance,
               std::vector<PlacedChar>* out) {
    const int tab = std::max(1, kTabSpaces * advance(U' '));
    int pen = 0;
    for (char32_t c : line.text) {
        if (IsSkipped(c) || IsBreak(c))
            continue;
        if (c == U'\t') {
            if (format & DT_EXPANDTABS)
                pen = (pen / tab + 1) * tab;
            continue;
        }
        out->push_back({c, x + pen, top});
        pen += advance(c);
    }
}

} // namespace

TextLayout LayoutText(std::u32string_view text, DWORD format, const RECT& rect, int lineHeight,
                      const std::function<int(char32_t)>& advance) {
    TextLayout layout;
    if (text.empty()) {
        layout.bounds = {rect.left, rect.top, rect.left, rect.top};
        return layout;
    }
    const std::vector<Line> lines = SplitLines(text, format, rect.right - rect.left, advance);
    layout.height = static_cast<int>(lines.size()) * lineHeight;

    int top = rect.top;
    if (format & DT_BOTTOM) {
        top = rect.bottom - layout.height;
    } else if (format & DT_VCENTER) {
        top = rect.top + (rect.bottom - rect.top - layout.height) / 2;
    }

    int left = std::numeric_limits<int>::max(), right = std::numeric_limits<int>::min();
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        int x = rect.left;
        if (format & DT_RIGHT) {
            x = rect.right - line.width;
        } else if (format & DT_CENTER) {
            x = rect.left + (rect.right - rect.left - line.width) / 2;
        }
        left = std::min(left, x);
        right = std::max(right, x + line.width);
        PlaceLine(line, x, top + static_cast<int>(i) * lineHeight, format, advance, &layout.chars);
    }
    if (left > right)
        left = right = rect.left;
    layout.bounds = {left, top, right, top + layout.height};
    return layout;
}

} // namespace d3dx::font
