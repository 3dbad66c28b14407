// FreeType: opens a font file, sizes it the way D3DXCreateFont's Height and
// Width ask (cell height or character height, average character width), and
// renders single glyphs to 8-bit coverage with whole-pixel advances. Bold and
// italic are synthesised when the face itself is neither.
#include "platform/d3dx/font/font_internal.h"

#include "platform/os/win32.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace d3dx::font {

// Opening a face settles everything rendering depends on: Open starts a FreeType library, loads
// the face, sizes it through SizeScalable or SizeFixed and decides whether bold or slant has to be
// imitated. Render then loads one character at that size, applies those imitations to outlines and
// copies the result into a GlyphBitmap. The library and face live in Impl, which Open fills and
// Render reads, and each GlyphFace has its own. FreeType reuses the face's single glyph slot, so a
// glyph has to be copied out before the next one is loaded.
struct GlyphFace::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    bool emboldenSynthetic = false;
    bool obliqueSynthetic = false;

    // The face belongs to the library and must be closed before it. The null checks cover an Open
    // that failed halfway.
    ~Impl() {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

namespace {

// Height asked for when D3DXCreateFont gets 0.
constexpr int kDefaultCellHeight = 16;
// Weights from semi-bold up count as a request for bold.
constexpr UINT kSemiBoldWeight = 600;

// The face's cell (ascent and descent as line spacing) in font units: the
// OS/2 "Windows" metrics where the face has them, else the horizontal header's.
void CellUnits(FT_Face face, long* ascent, long* descent) {
    // FreeType returns null for a face without this table, and a version of 0xFFFF also marks it
    // as absent.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        *ascent = os2->usWinAscent;
        *descent = os2->usWinDescent;
        return;
    }
    *ascent = face->ascender;
    *descent = -face->descender;
    // SizeScalable divides by this sum, so it must be positive. As a last resort the em is split
    // four to one: 1000 units give 800 above the baseline and 200 below.
    if (*ascent + *descent <= 0) {
        *ascent = face->units_per_EM * 4 / 5;
        *descent = face->units_per_EM / 5;
    }
}

// Horizontal pixels per em so that the average character is `width` pixels wide.
FT_UInt WidthPixels(FT_Face face, UINT width, FT_UInt emPixels) {
    // No width asked for: equal horizontal and vertical sizes keep the face's own proportions.
    if (width == 0)
        return emPixels;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Without a usable average, characters are taken to be half an em wide, so a width of 8 gives
    // 16 pixels per em.
    if (!os2 || os2->xAvgCharWidth <= 0)
        return std::max<FT_UInt>(1, width * 2);
    // For a width of 8, 2048 units per em and an average of 1024 units, the result is 16 pixels
    // per em.
    const double em = static_cast<double>(width) * face->units_per_EM / os2->xAvgCharWidth;
    return static_cast<FT_UInt>(std::clamp(std::lround(em), 1L, 4096L));
}

bool SizeScalable(FT_Face face, int height, UINT width, FaceMetrics* metrics) {
    long ascent = 0, descent = 0;
    CellUnits(face, &ascent, &descent);
    const double upem = face->units_per_EM;
    const double cell = static_cast<double>(ascent + descent);
    double em = 0.0;
    // A positive height covers ascent plus descent, so the em is smaller in proportion: height 20
    // with 1000 units per em and a cell of 1250 gives an em of 16. A negative height is the em
    // itself.
    if (height > 0) {
        em = height * upem / cell;
    } else {
        em = -static_cast<double>(height);
    }
    // A very small request could round to zero, so one pixel is the minimum.
    const FT_UInt emPixels = static_cast<FT_UInt>(std::max(1L, std::lround(em)));
    if (FT_Set_Pixel_Sizes(face, WidthPixels(face, width, emPixels), emPixels) != 0)
        return false;
    metrics->emPixels = static_cast<int>(emPixels);
    // A requested cell height is kept exactly, whatever rounding did to the em. For an em request
    // the line height follows from the rounded em: 16 with the same 1250-unit cell gives 20.
    if (height > 0) {
        metrics->lineHeight = height;
        metrics->ascent = static_cast<int>(std::lround(height * ascent / cell));
    } else {
        metrics->lineHeight = std::max(1, static_cast<int>(std::lround(emPixels * cell / upem)));
        metrics->ascent = static_cast<int>(std::lround(emPixels * ascent / upem));
    }
    return true;
}

// Bitmap-only faces: the strike whose height is nearest the request.
bool SizeFixed(FT_Face face, int height, FaceMetrics* metrics) {
    if (face->num_fixed_sizes <= 0)
        return false;
    // The sign is dropped, so cell and em requests pick a strike in the same way.
    const int want = std::abs(height);
    int best = 0;
    // The comparison is strict, so on a tie the earlier strike wins: for 14, strikes of 12 and 16
    // are equally near and the first listed is kept.
    for (int i = 1; i < face->num_fixed_sizes; ++i)
        if (std::abs(face->available_sizes[i].height - want) <
            std::abs(face->available_sizes[best].height - want))
            best = i;
    if (FT_Select_Size(face, best) != 0)
        return false;
    const FT_Size_Metrics& m = face->size->metrics;
    // FreeType gives these in 1/64 pixel, and adding 63 rounds up: 833, just over 13 pixels,
    // becomes 14.
    metrics->lineHeight = std::max(1, static_cast<int>((m.height + 63) >> 6));
    metrics->ascent = static_cast<int>((m.ascender + 63) >> 6);
    metrics->emPixels = m.y_ppem;
    return true;
}

// Converts FreeType's pixel layouts to one byte per pixel with no gap between rows, the form
// GlyphAtlas::Upload reads.
void CopyBitmap(const FT_Bitmap& bitmap, GlyphBitmap* glyph) {
    glyph->width = static_cast<int>(bitmap.width);
    glyph->height = static_cast<int>(bitmap.rows);
    glyph->coverage.assign(static_cast<size_t>(glyph->width) * glyph->height, 0);
    for (int y = 0; y < glyph->height; ++y) {
        // Source rows are pitch bytes apart, which can differ from the width.
        const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        std::uint8_t* out = glyph->coverage.data() + static_cast<size_t>(y) * glyph->width;
        for (int x = 0; x < glyph->width; ++x) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                // Eight pixels share a byte, leftmost in the highest bit: pixel 10 is in byte 1
                // under mask 0x20.
                out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            } else if (bitmap.num_grays > 1 && bitmap.num_grays != 256) {
                // Stretches a shorter grey scale to 0..255; with 16 levels, 7 becomes 119 and 15
                // becomes 255.
                out[x] = static_cast<std::uint8_t>(row[x] * 255 / (bitmap.num_grays - 1));
            } else {
                out[x] = row[x];
            }
        }
    }
}

} // namespace

GlyphFace::GlyphFace(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
GlyphFace::~GlyphFace() = default;

HRESULT GlyphFace::Open(const FaceFile& file, int height, UINT width, UINT weight, bool italic,
                        std::unique_ptr<GlyphFace>* out) {
    // Owns the library and face from the start, so every early return below frees whatever was
    // already opened.
    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->library) != 0) {
        OutputDebugStringA("D3DXCreateFont: FreeType could not be started\n");
        return E_OUTOFMEMORY;
    }
    if (const FT_Error error = FT_New_Face(impl->library, file.path.c_str(), file.index, &impl->face)) {
        char line[1024];
        std::snprintf(line, sizeof line,
                      "D3DXCreateFont: cannot read font file '%s' face %d (FreeType error %d)\n",
                      file.path.c_str(), file.index, error);
        OutputDebugStringA(line);
        // Leaves the destructor no face to close after a failed load.
        impl->face = nullptr;
        return D3DXERR_INVALIDDATA;
    }
    // Replaced before sizing, so a zero height is treated as a positive cell height of 16.
    if (height == 0)
        height = kDefaultCellHeight;

    FaceMetrics metrics;
    // The width applies to scalable faces only; a bitmap strike keeps its own.
    const bool sized = FT_IS_SCALABLE(impl->face) ? SizeScalable(impl->face, height, width, &metrics)
                                                  : SizeFixed(impl->face, height, &metrics);
    if (!sized) {
        char line[1024];
        std::snprintf(line, sizeof line, "D3DXCreateFont: font file '%s' cannot be set to height %d\n",
                      file.path.c_str(), height);
        OutputDebugStringA(line);
        return D3DXERR_INVALIDDATA;
    }
    // Imitated only when the face found is not bold already, as a bold face would otherwise be
    // thickened twice.
    impl->emboldenSynthetic = weight >= kSemiBoldWeight && !(impl->face->style_flags & FT_STYLE_FLAG_BOLD);
    impl->obliqueSynthetic = italic && !(impl->face->style_flags & FT_STYLE_FLAG_ITALIC);

    // The constructor is private, which rules out make_unique.
    out->reset(new GlyphFace(std::move(impl)));
    (*out)->m_metrics = metrics;
    return S_OK;
}

// On failure *glyph is left untouched, since it is filled only after loading and rendering have
// both succeeded.
bool GlyphFace::Render(char32_t ch, GlyphBitmap* glyph) {
    FT_Face face = m_impl->face;
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(ch));
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0)
        return false;
    FT_GlyphSlot slot = face->glyph;
    // Slanting and thickening work on the outline, so they must come before FT_Render_Glyph turns
    // it into a bitmap. Embedded bitmaps are used as they are.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (m_impl->obliqueSynthetic)
            FT_GlyphSlot_Oblique(slot);
        if (m_impl->emboldenSynthetic)
            FT_GlyphSlot_Embolden(slot);
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return false;

    CopyBitmap(slot->bitmap, glyph);
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    // The advance is in 1/64 pixel, and adding 32 rounds to the nearest whole one: 544 (8.5
    // pixels) gives 9, 528 (8.25) gives 8.
    glyph->advance = static_cast<int>((slot->advance.x + 32) >> 6);
    return true;
}

} // namespace d3dx::font
