// What a control should look like, composed on the CPU: pieces of the control
// texture (its known element rectangles, sampled as the device samples them:
// bilinear, clamped, tinted by the vertex colour and alpha-blended) and text,
// whose coverage is measured by drawing it white on black with the dialog's
// own font. The result is compared texel for texel with what the dialog drew.
#pragma once

#include "platform/dxut/gui/gui_internal.h"

#include "support/readback.h"

#include <cmath>
#include <string>
#include <vector>

namespace guitest {

using testsupport::PackedImage;

// An element of the control texture: its texels and, for nine-slice drawing,
// the size of its fixed corners.
struct Element {
    int x, y, width, height;
    int corner;
};
namespace element {
constexpr Element kRoundFill{8, 0, 16, 16, 6};
constexpr Element kRoundRing{28, 0, 16, 16, 6};
constexpr Element kPillFill{48, 0, 8, 8, 3};
constexpr Element kTick{60, 0, 16, 16, 0};
constexpr Element kArrowDown{80, 0, 16, 16, 0};
} // namespace element

// A text as a control asks the dialog to draw it.
struct TextPiece {
    std::wstring text;
    RECT rect;
    DWORD format;
    D3DCOLOR color;
    bool shadow;
};

// The colours of a control in one state. mark: the check box's tick, the
// combo box's arrow or the slider's track; trackValue: the slider's track
// left of the thumb; 0: not drawn.
struct LookColors {
    D3DCOLOR fill = 0, border = 0, mark = 0, text = 0, trackValue = 0;
    int textShift = 0; // a pressed button's text moves down and right
};

// Composes a frame: starts from the cleared back buffer and adds what each
// control draws, in drawing order. Text coverage is measured on `device`
// through `font` (the dialogs' font), so build the reference after the
// frame under test has been read back.
class LookReference {
  public:
    LookReference(IDirect3DDevice9* device, ID3DXFont* font, UINT width, UINT height, D3DCOLOR clear)
        : device_(device), font_(font), texture_(dxut::gui::BuildControlImage()) {
        image_.width = width;
        image_.height = height;
        image_.pixels.assign(static_cast<size_t>(width) * height, 0xFF000000u | clear);
    }

    const PackedImage& Result() const { return image_; }

    // Controls, with box their rectangle on the screen.
    void Button(const RECT& box, const std::wstring& text, const LookColors& c) {
        Frame(element::kRoundFill, box, c.fill);
        Frame(element::kRoundRing, box, c.border);
        const int s = c.textShift;
        Text({text, RECT{box.left + s, box.top + s, box.right + s, box.bottom + s}, kCentred, c.text, true});
    }
    // The box: the control's height square at its left, 2 pixels in; the
    // tick 1 pixel inside it; the text a quarter box after the box.
    void CheckBox(const RECT& box, const std::wstring& text, const LookColors& c) {
        const LONG side = box.bottom - box.top;
        const RECT square{box.left + 2, box.top + 2, box.left + side - 2, box.bottom - 2};
        Frame(element::kRoundFill, square, c.fill);
        Frame(element::kRoundRing, square, c.border);
        if (c.mark)
            Stretch(element::kTick,
                    RECT{square.left + 1, square.top + 1, square.right - 1, square.bottom - 1}, c.mark);
        Text({text, RECT{box.left + side * 5 / 4, box.top, box.right, box.bottom}, kLeft, c.text, true});
    }
    // A 6-pixel track across the middle, coloured up to the thumb's centre
    // (at least 6 pixels of it); a thumb 6/11 of the height wide (at least 8)
    // and 4 pixels shorter than the control, centred on the value's position.
    void Slider(const RECT& box, int min, int max, int value, const LookColors& c) {
        const LONG width = box.right - box.left, height = box.bottom - box.top;
        const LONG centre =
            box.left + static_cast<LONG>(float(value - min) * float(width) / float(max - min));
        const LONG top = box.top + (height - 6) / 2;
        Frame(element::kPillFill, RECT{box.left, top, box.right, top + 6}, c.mark);
        if (c.trackValue)
            Frame(element::kPillFill, RECT{box.left, top, std::max(centre, box.left + 6), top + 6},
                  c.trackValue);
        const LONG thumb = std::max<LONG>(8, height * 6 / 11);
        const RECT knob{centre - thumb / 2, box.top + 2, centre - thumb / 2 + thumb, box.bottom - 2};
        Frame(element::kRoundFill, knob, c.fill);
        Frame(element::kRoundRing, knob, c.border);
    }
    void Static(const RECT& box, const std::wstring& text, const LookColors& c) {
        Text({text, box, kCentred, c.text, true});
    }
    // The arrow: 16 x 16 centred in the height square at the right; the
    // selected item's text 6 pixels in, up to that square.
    void ComboBox(const RECT& box, const std::wstring& text, const LookColors& c) {
        const LONG side = box.bottom - box.top;
        Frame(element::kRoundFill, box, c.fill);
        Frame(element::kRoundRing, box, c.border);
        const LONG inset = (side - 16) / 2;
        Stretch(element::kArrowDown,
                RECT{box.right - side + inset, box.top + inset, box.right - inset, box.bottom - inset},
                c.mark);
        Text({text, RECT{box.left + 6, box.top, box.right - side, box.bottom}, kLeft, c.text, true});
    }

    // The whole element stretched over rc (screen pixels).
    void Stretch(const Element& e, const RECT& rc, D3DCOLOR color) {
        Quad(rc, float(e.x), float(e.y), float(e.x + e.width), float(e.y + e.height), color);
    }

    // Corners texel for texel (at most half the rectangle), edges and middle stretched.
    void Frame(const Element& e, const RECT& rc, D3DCOLOR color) {
        const int cx = std::min<int>(e.corner, (rc.right - rc.left) / 2);
        const int cy = std::min<int>(e.corner, (rc.bottom - rc.top) / 2);
        const float su[4] = {float(e.x), float(e.x + e.corner), float(e.x + e.width - e.corner),
                             float(e.x + e.width)};
        const float sv[4] = {float(e.y), float(e.y + e.corner), float(e.y + e.height - e.corner),
                             float(e.y + e.height)};
        const LONG dx[4] = {rc.left, rc.left + cx, rc.right - cx, rc.right};
        const LONG dy[4] = {rc.top, rc.top + cy, rc.bottom - cy, rc.bottom};
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i)
                Quad(RECT{dx[i], dy[j], dx[i + 1], dy[j + 1]}, su[i], sv[j], su[i + 1], sv[j + 1], color);
        }
    }

    // Text through the dialogs' font, or `font` when given (its shadow first,
    // one pixel down and right, in 0xA0000000). Draws on the device to
    // measure coverage: call outside a scene.
    void Text(const TextPiece& piece, ID3DXFont* font = nullptr) {
        if (piece.text.empty())
            return;
        font = font ? font : font_;
        if (piece.shadow) {
            const RECT behind{piece.rect.left + 1, piece.rect.top + 1, piece.rect.right + 1,
                              piece.rect.bottom + 1};
            BlendCoverage(Coverage(font, piece.text, behind, piece.format), 0xA0000000u);
        }
        BlendCoverage(Coverage(font, piece.text, piece.rect, piece.format), piece.color);
    }

  private:
    static constexpr DWORD kLeft = DT_LEFT | DT_VCENTER | DT_NOCLIP;
    static constexpr DWORD kCentred = DT_CENTER | DT_VCENTER | DT_NOCLIP;

    // Alpha of the control texture at texel coordinates (u, v): bilinear
    // between the four nearest texel centres, clamped at the texture's edge.
    float SampleAlpha(float u, float v) const {
        const float tu = u - 0.5f, tv = v - 0.5f;
        const int x0 = static_cast<int>(std::floor(tu)), y0 = static_cast<int>(std::floor(tv));
        const float fx = tu - float(x0), fy = tv - float(y0);
        auto alpha = [&](int x, int y) {
            x = std::clamp(x, 0, dxut::gui::kControlTextureWidth - 1);
            y = std::clamp(y, 0, dxut::gui::kControlTextureHeight - 1);
            return float(texture_[static_cast<size_t>(y) * dxut::gui::kControlTextureWidth + x] >> 24) /
                   255.0f;
        };
        const float top = alpha(x0, y0) * (1 - fx) + alpha(x0 + 1, y0) * fx;
        const float bottom = alpha(x0, y0 + 1) * (1 - fx) + alpha(x0 + 1, y0 + 1) * fx;
        return top * (1 - fy) + bottom * fy;
    }

    // Texels [u0, u1) x [v0, v1) over pixels rc: pixel centres map linearly
    // across the rectangle; the texture's colour is white, so the vertex
    // colour tints it and its alpha scales the texel's.
    void Quad(const RECT& rc, float u0, float v0, float u1, float v1, D3DCOLOR color) {
        const int w = rc.right - rc.left, h = rc.bottom - rc.top;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const float u = u0 + (float(x) + 0.5f) * (u1 - u0) / float(w);
                const float v = v0 + (float(y) + 0.5f) * (v1 - v0) / float(h);
                Blend(rc.left + x, rc.top + y, color, SampleAlpha(u, v));
            }
        }
    }

    // Source-alpha blending of color (its alpha times `coverage`) onto one
    // pixel of the 8-bit target.
    void Blend(LONG x, LONG y, D3DCOLOR color, float coverage) {
        if (x < 0 || y < 0 || x >= LONG(image_.width) || y >= LONG(image_.height))
            return;
        const float a = coverage * float(color >> 24) / 255.0f;
        std::uint32_t& dst = image_.At(x, y);
        std::uint32_t out = 0xFF000000u;
        for (int shift : {16, 8, 0}) {
            const float s = float((color >> shift) & 0xFF), d = float((dst >> shift) & 0xFF);
            out |= static_cast<std::uint32_t>(std::lround(s * a + d * (1 - a))) << shift;
        }
        dst = out;
    }

    void BlendCoverage(const PackedImage& coverage, D3DCOLOR color) {
        for (UINT y = 0; y < coverage.height; ++y) {
            for (UINT x = 0; x < coverage.width; ++x) {
                const float c = float((coverage.At(x, y) >> 16) & 0xFF) / 255.0f;
                if (c > 0)
                    Blend(LONG(x), LONG(y), color, c);
            }
        }
    }

    // The text drawn white on black: each pixel's red is its coverage.
    PackedImage Coverage(ID3DXFont* font, const std::wstring& text, RECT rect, DWORD format) {
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);
        EXPECT_EQ(device_->BeginScene(), S_OK);
        EXPECT_GT(font->DrawTextW(nullptr, text.c_str(), -1, &rect, format, 0xFFFFFFFF), 0) << "text drawn";
        EXPECT_EQ(device_->EndScene(), S_OK);
        return testsupport::ReadPackedBackBuffer(device_);
    }

    IDirect3DDevice9* device_;
    ID3DXFont* font_;
    std::vector<std::uint32_t> texture_;
    PackedImage image_;
};

} // namespace guitest
