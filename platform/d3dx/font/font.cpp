// The ID3DXFont object and D3DXCreateFont*: glyphs are rendered on first use
// and kept in the atlas; DrawText lays the text out, builds one textured,
// pre-transformed quad per glyph (its corners on pixel corners, so texels map
// one to one onto pixels) and draws them page by page with the device's
// fixed-function stage, restoring the device's states afterwards.
#include "platform/d3dx/core/overlay_states.h"
#include "platform/d3dx/font/font_internal.h"

#include "platform/os/win32.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace d3dx::font {
namespace {

// Text arrives as UTF-8 or wide characters, becomes sanitised code points and goes through Draw,
// which fills the glyph cache, asks LayoutText for pen positions, turns the visible characters
// into quads sorted by atlas page and hands those to Submit. The cache and the atlas belong to one
// Font and only grow, so a cached glyph keeps its slot for the font's lifetime. Glyphs must be
// cached before the per-page vertex lists are sized, because a slot's page number indexes those
// lists. On the creation side, D3DXCreateFontA and D3DXCreateFontIndirectW funnel into
// D3DXCreateFontW, which normalises the request, resolves a font file and lets CreateFontFromFile
// build the object.
static_assert(sizeof(wchar_t) == 4, "wide strings are UTF-32 here");

constexpr int kMaxHeight = 1024; // pixels; larger requests are refused
constexpr UINT kMaxWidth = 1024;
constexpr UINT kMaxPreload = 0x10000; // characters per PreloadCharacters call
constexpr char32_t kReplacement = 0xFFFD;

// The member order is the one Direct3D expects for kTextFvf: transformed position, then diffuse
// colour, then one set of texture coordinates. Reordering the members would make the device
// misread every vertex.
struct TextVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
// 16 bytes of position, 4 of colour and 8 of texture coordinates; padding would break the match
// between the stride and the vertex format.
static_assert(sizeof(TextVertex) == 28);
constexpr DWORD kTextFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Anything that is not a Unicode scalar value draws as the replacement character.
char32_t Sanitize(std::uint32_t c) {
    // Surrogates are judged one at a time, so a UTF-16 pair held in two wide characters gives two
    // replacement characters and is not joined.
    return (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ? kReplacement : static_cast<char32_t>(c);
}

// One code point comes out for each wide character, so the length never changes.
std::u32string ToCodePoints(const wchar_t* text, size_t length) {
    std::u32string out(length, U'\0');
    for (size_t i = 0; i < length; ++i)
        out[i] = Sanitize(static_cast<std::uint32_t>(text[i]));
    return out;
}

// Covers line feeds and tabs too. These characters get no cache entry and no advance of their own;
// spacing them is left to the layout.
bool IsControl(char32_t c) {
    return c < 0x20;
}

// What is kept of a glyph once its coverage is in the atlas. The defaults (page -1, no advance)
// describe a character that draws nothing and takes no room.
struct CachedGlyph {
    int advance = 0;
    int width = 0, height = 0, left = 0, top = 0;
    AtlasSlot slot;
};

class Font final : public ID3DXFont {
  public:
    Font(IDirect3DDevice9* device, const D3DXFONT_DESCW& desc, std::unique_ptr<GlyphFace> face)
        : m_device(device), m_desc(desc), m_face(std::move(face)),
          m_atlas(std::make_unique<GlyphAtlas>(device)) {
        // The atlas holds the same device pointer without counting it, so this reference has to
        // last as long as the atlas does.
        m_device->AddRef();
    }
    ~Font() override {
        // The atlas goes first, so that its textures are released while the font's reference still
        // keeps the device alive.
        m_atlas.reset();
        m_device->Release();
    }

    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The count is copied because m_refs no longer exists once the object has deleted itself.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT GetDevice(LPDIRECT3DDEVICE9* ppDevice) override {
        if (!ppDevice)
            return D3DERR_INVALIDCALL;
        // The caller receives a reference of its own and has to release it.
        m_device->AddRef();
        *ppDevice = m_device;
        return S_OK;
    }
    // Height in the result is the line height in pixels that the face was given, not the value
    // passed at creation; see CreateFontFromFile.
    HRESULT GetDescW(D3DXFONT_DESCW* pDesc) override {
        if (!pDesc)
            return D3DERR_INVALIDCALL;
        *pDesc = m_desc;
        return S_OK;
    }

    HRESULT PreloadCharacters(UINT First, UINT Last) override;
    HRESULT PreloadTextA(LPCSTR pString, INT Count) override;
    HRESULT PreloadTextW(LPCWSTR pString, INT Count) override;
    INT DrawTextA(LPD3DXSPRITE pSprite, LPCSTR pString, INT Count, LPRECT pRect, DWORD Format,
                  D3DCOLOR Color) override;
    INT DrawTextW(LPD3DXSPRITE pSprite, LPCWSTR pString, INT Count, LPRECT pRect, DWORD Format,
                  D3DCOLOR Color) override;

    // Managed atlas pages survive a reset; nothing to give up or remake.
    HRESULT OnLostDevice() override { return S_OK; }
    HRESULT OnResetDevice() override { return S_OK; }

  private:
    // The returned pointer stays usable for the font's lifetime: entries are never erased, and an
    // unordered_map does not move its elements when it rehashes.
    HRESULT Glyph(char32_t ch, const CachedGlyph** glyph);
    HRESULT PreloadAll(std::u32string_view text);
    INT Draw(std::u32string_view text, LPRECT pRect, DWORD format, D3DCOLOR color);
    void AddQuad(const CachedGlyph& g, int x, int y, const RECT* clip, D3DCOLOR color,
                 std::vector<std::vector<TextVertex>>* pages) const;
    HRESULT Submit(const std::vector<std::vector<TextVertex>>& pages);

    // Starts at 1, the reference handed to whoever created the font.
    ULONG m_refs = 1;
    IDirect3DDevice9* m_device; // counted
    D3DXFONT_DESCW m_desc;
    std::unique_ptr<GlyphFace> m_face;
    std::unique_ptr<GlyphAtlas> m_atlas;
    std::unordered_map<char32_t, CachedGlyph> m_glyphs;
};

HRESULT Font::Glyph(char32_t ch, const CachedGlyph** glyph) {
    if (const auto it = m_glyphs.find(ch); it != m_glyphs.end()) {
        *glyph = &it->second;
        return S_OK;
    }
    // Stored even when rendering fails, so a character FreeType rejects is not tried again on each
    // draw.
    CachedGlyph cached;
    GlyphBitmap bitmap;
    // A glyph FreeType cannot render takes no room and draws nothing.
    if (m_face->Render(ch, &bitmap)) {
        // An atlas failure returns before anything is cached, so a later call renders the glyph
        // and tries again.
        const HRESULT hr = m_atlas->Add(bitmap, &cached.slot);
        if (FAILED(hr))
            return hr;
        // Copied for empty bitmaps as well: a space has page -1, yet its advance must still move
        // the pen.
        cached.advance = bitmap.advance;
        cached.width = bitmap.width;
        cached.height = bitmap.height;
        cached.left = bitmap.left;
        cached.top = bitmap.top;
    }
    *glyph = &m_glyphs.emplace(ch, cached).first->second;
    return S_OK;
}

// Stops at the first failure; glyphs cached before it remain.
HRESULT Font::PreloadAll(std::u32string_view text) {
    for (char32_t c : text) {
        if (IsControl(c))
            continue;
        const CachedGlyph* glyph = nullptr;
        const HRESULT hr = Glyph(c, &glyph);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT Font::PreloadCharacters(UINT First, UINT Last) {
    // Both ends are included. Testing the order first keeps the subtraction from wrapping; 0 to
    // 0xFFFF differs by 0xFFFF and passes, while 0 to 0x10000 is refused.
    if (First > Last || Last - First >= kMaxPreload)
        return D3DERR_INVALIDCALL;
    std::u32string text;
    for (UINT c = First; c <= Last; ++c)
        text += Sanitize(c);
    return PreloadAll(text);
}

HRESULT Font::PreloadTextW(LPCWSTR pString, INT Count) {
    if (!pString)
        return Count == 0 ? S_OK : D3DERR_INVALIDCALL;
    // A negative count means the string ends at its terminator. Otherwise the count is an upper
    // limit, and an earlier terminator still ends the text.
    const size_t length = Count < 0 ? std::wcslen(pString) : wcsnlen(pString, static_cast<size_t>(Count));
    return PreloadAll(ToCodePoints(pString, length));
}

HRESULT Font::PreloadTextA(LPCSTR pString, INT Count) {
    if (!pString)
        return Count == 0 ? S_OK : D3DERR_INVALIDCALL;
    const size_t length = Count < 0 ? std::strlen(pString) : strnlen(pString, static_cast<size_t>(Count));
    const std::wstring wide = os::FromUtf8(std::string_view(pString, length));
    // Count was in UTF-8 bytes, so the converted length is passed instead: a two-byte "é" with
    // Count 2 goes on as one wide character with Count 1.
    return PreloadTextW(wide.c_str(), static_cast<INT>(wide.size()));
}

// The sprite is ignored and the quads go straight to the device. The return value is either a
// height in pixels or a failed HRESULT, which is negative as an INT.
INT Font::DrawTextW(LPD3DXSPRITE /*pSprite*/, LPCWSTR pString, INT Count, LPRECT pRect, DWORD Format,
                    D3DCOLOR Color) {
    if (!pString)
        return Count == 0 ? 0 : D3DERR_INVALIDCALL;
    const size_t length = Count < 0 ? std::wcslen(pString) : wcsnlen(pString, static_cast<size_t>(Count));
    return Draw(ToCodePoints(pString, length), pRect, Format, Color);
}

INT Font::DrawTextA(LPD3DXSPRITE pSprite, LPCSTR pString, INT Count, LPRECT pRect, DWORD Format,
                    D3DCOLOR Color) {
    if (!pString)
        return Count == 0 ? 0 : D3DERR_INVALIDCALL;
    const size_t length = Count < 0 ? std::strlen(pString) : strnlen(pString, static_cast<size_t>(Count));
    const std::wstring wide = os::FromUtf8(std::string_view(pString, length));
    return DrawTextW(pSprite, wide.c_str(), static_cast<INT>(wide.size()), pRect, Format, Color);
}

INT Font::Draw(std::u32string_view text, LPRECT pRect, DWORD format, D3DCOLOR color) {
    if (text.empty()) {
        // Measuring empty text collapses the rectangle onto its top-left corner.
        if (pRect && (format & DT_CALCRECT))
            *pRect = {pRect->left, pRect->top, pRect->left, pRect->top};
        return 0;
    }
    // Loading everything up front means a glyph failure is reported before anything is drawn or
    // *pRect is changed, and the lookups below find the text's glyphs in the cache.
    if (const HRESULT hr = PreloadAll(text); FAILED(hr))
        return hr;

    // A copy, because DT_CALCRECT overwrites *pRect. Without a rectangle the text is laid out from
    // the origin.
    const RECT rect = pRect ? *pRect : RECT{0, 0, 0, 0};
    const FaceMetrics& metrics = m_face->Metrics();
    const auto advance = [this](char32_t c) {
        const CachedGlyph* glyph = nullptr;
        return (IsControl(c) || FAILED(Glyph(c, &glyph))) ? 0 : glyph->advance;
    };
    const TextLayout layout = LayoutText(text, format, rect, metrics.lineHeight, advance);
    // For centred or bottom-aligned text the result runs from the rectangle's top to the end of
    // the text. With rect.top 10 and bounds ending at 110 it is 100, even if the lines themselves
    // are only 20 high.
    const INT result = (format & (DT_VCENTER | DT_BOTTOM)) ? layout.bounds.bottom - rect.top : layout.height;
    // Measuring ends here, before any device state is touched.
    if (format & DT_CALCRECT) {
        if (pRect)
            *pRect = layout.bounds;
        return result;
    }

    // Without a rectangle there is nothing to clip to.
    const RECT* clip = (pRect && !(format & DT_NOCLIP)) ? &rect : nullptr;
    // Sized only after the text's glyphs have been added, since adding them can create pages.
    std::vector<std::vector<TextVertex>> pages(static_cast<size_t>(m_atlas->PageCount()));
    for (const PlacedChar& c : layout.chars) {
        const CachedGlyph* glyph = nullptr;
        // Blank glyphs have page -1 and must be skipped here, as AddQuad uses the page as an
        // index.
        if (FAILED(Glyph(c.ch, &glyph)) || glyph->slot.page < 0)
            continue;
        // lineTop plus ascent is the baseline, and the glyph's top counts upwards from it. With
        // lineTop 20, ascent 13 and top 10, the bitmap starts at y = 23.
        AddQuad(*glyph, c.penX + glyph->left, c.lineTop + metrics.ascent - glyph->top, clip, color, &pages);
    }
    const HRESULT hr = Submit(pages);
    return FAILED(hr) ? hr : result;
}

// The glyph's bitmap with its top-left pixel at (x, y), cut to the clip rectangle.
void Font::AddQuad(const CachedGlyph& g, int x, int y, const RECT* clip, D3DCOLOR color,
                   std::vector<std::vector<TextVertex>>* pages) const {
    // x1 and y1 lie one past the last pixel, like the right and bottom of a RECT.
    int x0 = x, y0 = y, x1 = x + g.width, y1 = y + g.height;
    if (clip) {
        x0 = std::max<int>(x0, clip->left);
        y0 = std::max<int>(y0, clip->top);
        x1 = std::min<int>(x1, clip->right);
        y1 = std::min<int>(y1, clip->bottom);
        if (x0 >= x1 || y0 >= y1)
            return;
    }
    // Asked for each glyph's page, because a page made for a large glyph can exceed the usual
    // size.
    const float size = static_cast<float>(m_atlas->PageSize(g.slot.page));
    // The texture window moves with the clipped edge, so a cut glyph is cropped and not squeezed.
    // For slot.x 10, x 5 and clip.left 8, x0 is 8 and u0 starts at texel 13.
    const float u0 = static_cast<float>(g.slot.x + (x0 - x)) / size,
                u1 = static_cast<float>(g.slot.x + (x1 - x)) / size;
    const float v0 = static_cast<float>(g.slot.y + (y0 - y)) / size,
                v1 = static_cast<float>(g.slot.y + (y1 - y)) / size;
    // Pixel (px, py) has its centre at integer coordinates, so its top-left corner is at -0.5.
    const float left = static_cast<float>(x0) - 0.5f, right = static_cast<float>(x1) - 0.5f;
    const float top = static_cast<float>(y0) - 0.5f, bottom = static_cast<float>(y1) - 0.5f;
    const TextVertex tl{left, top, 0.0f, 1.0f, color, u0, v0}, tr{right, top, 0.0f, 1.0f, color, u1, v0};
    const TextVertex bl{left, bottom, 0.0f, 1.0f, color, u0, v1},
        br{right, bottom, 0.0f, 1.0f, color, u1, v1};
    std::vector<TextVertex>& out = (*pages)[static_cast<size_t>(g.slot.page)];
    // Two triangles sharing the diagonal from top right to bottom left, both wound clockwise on
    // screen.
    out.insert(out.end(), {tl, tr, bl, tr, br, bl});
}

HRESULT Font::Submit(const std::vector<std::vector<TextVertex>>& pages) {
    // Text made only of blanks returns before the guard, leaving the device alone.
    if (std::all_of(pages.begin(), pages.end(), [](const auto& p) { return p.empty(); }))
        return S_OK;
    // Glyph quads sit on whole texels: point sampling keeps them sharp.
    OverlayStateGuard guard(m_device);
    guard.Apply(D3DTEXF_POINT, kTextFvf);
    for (size_t page = 0; page < pages.size(); ++page) {
        const std::vector<TextVertex>& vertices = pages[page];
        if (vertices.empty())
            continue;
        // A draw call can use just one page's texture, hence one call per page. Ten glyphs on a
        // page are 60 vertices, or 20 triangles.
        HRESULT hr = m_device->SetTexture(0, m_atlas->Texture(static_cast<int>(page)));
        if (SUCCEEDED(hr))
            hr = m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertices.size() / 3),
                                           vertices.data(), sizeof(TextVertex));
        // Pages drawn before the failure stay on the target; the guard still goes out of scope on
        // this return.
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Clears the whole field first and copies at most LF_FACESIZE - 1 characters, so the result is
// always terminated. A null name gives an empty one.
void CopyFaceName(LPCWSTR name, WCHAR (&out)[LF_FACESIZE]) {
    std::fill(std::begin(out), std::end(out), L'\0');
    if (!name)
        return;
    // Longer names are cut, as a face name field holds no more.
    for (size_t i = 0; i + 1 < LF_FACESIZE && name[i]; ++i)
        out[i] = name[i];
}

void Refuse(const char* why) {
    OutputDebugStringA((std::string("D3DXCreateFont: ") + why + "\n").c_str());
}

} // namespace

HRESULT CreateFontFromFile(IDirect3DDevice9* device, const D3DXFONT_DESCW& desc, const FaceFile& file,
                           ID3DXFont** font) {
    if (!font)
        return D3DERR_INVALIDCALL;
    *font = nullptr;
    if (!device)
        return D3DERR_INVALIDCALL;
    if (file.path.empty()) {
        OutputDebugStringA(
            ("D3DXCreateFont: no font file for \"" + os::ToUtf8(desc.FaceName) + "\"\n").c_str());
        return D3DERR_NOTFOUND;
    }
    std::unique_ptr<GlyphFace> face;
    // The sign of desc.Height still matters here: positive asks for a cell height, negative for an
    // em size.
    const HRESULT hr =
        GlyphFace::Open(file, desc.Height, desc.Width, desc.Weight, desc.Italic != FALSE, &face);
    if (FAILED(hr))
        return hr;
    D3DXFONT_DESCW resolved = desc;
    // Replaces the request with the outcome: a Height of -16 whose lines come out 20 pixels apart
    // is reported as 20.
    resolved.Height = face->Metrics().lineHeight;
    *font = new Font(device, resolved, std::move(face));
    return S_OK;
}

} // namespace d3dx::font

using namespace d3dx::font;

HRESULT D3DXCreateFontW(LPDIRECT3DDEVICE9 pDevice, INT Height, UINT Width, UINT Weight, UINT MipLevels,
                        BOOL Italic, DWORD CharSet, DWORD OutputPrecision, DWORD Quality,
                        DWORD PitchAndFamily, LPCWSTR pFaceName, LPD3DXFONT* ppFont) {
    if (!ppFont)
        return D3DERR_INVALIDCALL;
    *ppFont = nullptr;
    if (!pDevice) {
        Refuse("no device");
        return D3DERR_INVALIDCALL;
    }
    // Width is unsigned and needs only an upper limit. Height is bounded on both sides, which also
    // keeps its later negation in range.
    if (Height < -kMaxHeight || Height > kMaxHeight || Width > kMaxWidth) {
        Refuse("the height or width is beyond 1024 pixels");
        return D3DERR_INVALIDCALL;
    }
    D3DXFONT_DESCW desc{};
    desc.Height = Height;
    desc.Width = Width;
    // An unspecified weight becomes normal, and anything heavier than 1000 is cut to 1000.
    desc.Weight = Weight == FW_DONTCARE ? FW_NORMAL : std::min<UINT>(Weight, 1000);
    desc.MipLevels = MipLevels;
    desc.Italic = Italic ? TRUE : FALSE;
    desc.CharSet = static_cast<BYTE>(CharSet);
    desc.OutputPrecision = static_cast<BYTE>(OutputPrecision);
    desc.Quality = static_cast<BYTE>(Quality);
    desc.PitchAndFamily = static_cast<BYTE>(PitchAndFamily);
    CopyFaceName(pFaceName, desc.FaceName);

    FaceRequest request;
    // Taken from the copied name, so an overlong name is looked up in its shortened form.
    request.family = os::ToUtf8(desc.FaceName);
    request.weight = static_cast<int>(desc.Weight);
    request.italic = desc.Italic != FALSE;
    // Only a negative Height states the em size directly. For a cell height the em depends on the
    // metrics of a face not yet chosen, so 0 leaves it open.
    request.pixelSize = Height < 0 ? -Height : 0.0;
    FaceFile file;
    if (const HRESULT hr = ResolveFace(request, &file); FAILED(hr))
        return hr;
    return CreateFontFromFile(pDevice, desc, file, ppFont);
}

HRESULT D3DXCreateFontA(LPDIRECT3DDEVICE9 pDevice, INT Height, UINT Width, UINT Weight, UINT MipLevels,
                        BOOL Italic, DWORD CharSet, DWORD OutputPrecision, DWORD Quality,
                        DWORD PitchAndFamily, LPCSTR pFaceName, LPD3DXFONT* ppFont) {
    // Held in a local so that the pointer passed on stays valid throughout the call. A null name
    // is forwarded as null.
    const std::wstring name = pFaceName ? os::FromUtf8(pFaceName) : std::wstring();
    return D3DXCreateFontW(pDevice, Height, Width, Weight, MipLevels, Italic, CharSet, OutputPrecision,
                           Quality, PitchAndFamily, pFaceName ? name.c_str() : nullptr, ppFont);
}

HRESULT D3DXCreateFontIndirectW(LPDIRECT3DDEVICE9 pDevice, const D3DXFONT_DESCW* pDesc, LPD3DXFONT* ppFont) {
    if (!pDesc) {
        // The output is cleared here too, matching what D3DXCreateFontW does on its own failures.
        if (ppFont)
            *ppFont = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return D3DXCreateFontW(pDevice, pDesc->Height, pDesc->Width, pDesc->Weight, pDesc->MipLevels,
                           pDesc->Italic, pDesc->CharSet, pDesc->OutputPrecision, pDesc->Quality,
                           pDesc->PitchAndFamily, pDesc->FaceName, ppFont);
}
