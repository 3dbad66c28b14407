// Internal pieces of ID3DXFont, one section per file:
//   face_match.cpp   fontconfig: a face request -> a font file
//   glyph_face.cpp   FreeType: sizing a face, rendering one glyph
//   atlas.cpp        glyph bitmaps packed into managed textures
//   layout.cpp       lines, word breaks and alignment for the DT_* flags
//   state_guard.cpp  saving and restoring the device states a draw changes
//   font.cpp         the ID3DXFont object and D3DXCreateFont*
// Nothing here is part of the interface the program names.
#pragma once

#include "platform/d3dx/d3dx9font.h"

#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace d3dx::font {

// ---------------------------------------------------------------------------
// face_match.cpp
// ---------------------------------------------------------------------------
struct FaceRequest {
    std::string family; // UTF-8; empty asks for the system's default face
    int weight = 400;   // 1..1000, as FW_*
    bool italic = false;
    double pixelSize = 0.0; // em size in pixels (helps fontconfig pick bitmap strikes); 0: any
};

struct FaceFile {
    std::string path;
    int index = 0;      // face within the file
    std::string family; // what was found, for diagnostics
    std::string style;
};

// Resolves through fontconfig's configuration (aliases, metric-compatible
// substitutes, defaults). D3DERR_NOTFOUND, with a debugger line, when no file
// comes back.
HRESULT ResolveFace(const FaceRequest& request, FaceFile* file);
// Reads the file out of a fontconfig match; a null match or one without a
// file gives D3DERR_NOTFOUND and a debugger line naming the request.
HRESULT FaceFileFromMatch(const FcPattern* match, const FaceRequest& request, FaceFile* file);

// ---------------------------------------------------------------------------
// glyph_face.cpp
// ---------------------------------------------------------------------------
// One rendered glyph: 8-bit coverage, row 0 on top.
struct GlyphBitmap {
    int width = 0, height = 0;
    int left = 0;    // from the pen position to the bitmap's left column
    int top = 0;     // from the baseline up to the bitmap's top row
    int advance = 0; // whole pixels to the next pen position
    std::vector<std::uint8_t> coverage;
};

// Line metrics of a sized face, in whole pixels.
struct FaceMetrics {
    int lineHeight = 0; // cell height: the distance between lines
    int ascent = 0;     // from a line's top to its baseline
    int emPixels = 0;
};

class GlyphFace {
  public:
    // Opens the file's face and sizes it as D3DXCreateFont's Height/Width ask.
    static HRESULT Open(const FaceFile& file, int height, UINT width, UINT weight, bool italic,
                        std::unique_ptr<GlyphFace>* face);
    ~GlyphFace();
    GlyphFace(const GlyphFace&) = delete;
    GlyphFace& operator=(const GlyphFace&) = delete;

    const FaceMetrics& Metrics() const { return m_metrics; }
    // Renders one character (missing ones as the face's missing-glyph shape);
    // false only when FreeType fails outright.
    bool Render(char32_t ch, GlyphBitmap* glyph);

  private:
    struct Impl;
    explicit GlyphFace(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
    FaceMetrics m_metrics;
};

// ---------------------------------------------------------------------------
// atlas.cpp
// ---------------------------------------------------------------------------
// Where a glyph's bitmap sits in the atlas.
struct AtlasSlot {
    int page = -1; // -1: nothing to draw (empty bitmap or no room)
    int x = 0, y = 0;
};

// Managed A8R8G8B8 textures, white with the coverage in alpha, filled shelf by
// shelf. Pages are added as they fill, up to a fixed limit.
class GlyphAtlas {
  public:
    explicit GlyphAtlas(IDirect3DDevice9* device) : m_device(device) {}
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    // Copies the glyph into the atlas; an empty bitmap gets page -1 and S_OK.
    HRESULT Add(const GlyphBitmap& glyph, AtlasSlot* slot);
    IDirect3DTexture9* Texture(int page) const { return m_pages[page].texture; }
    int PageSize(int page) const { return m_pages[page].size; }
    int PageCount() const { return static_cast<int>(m_pages.size()); }

    static constexpr int kPageSize = 256;
    static constexpr int kMaxPageSize = 2048;
    static constexpr int kMaxPages = 32;
    static constexpr int kPadding = 1; // empty texels between glyphs

  private:
    struct Page {
        IDirect3DTexture9* texture = nullptr;
        int size = 0;
        int shelfX = 0, shelfY = 0, shelfHeight = 0;
    };
    bool Place(Page& page, int w, int h, int* x, int* y);
    HRESULT AddPage(int minSize);
    HRESULT Upload(const Page& page, int x, int y, const GlyphBitmap& glyph);

    IDirect3DDevice9* m_device; // not counted: the font holds the reference
    std::vector<Page> m_pages;
};

// ---------------------------------------------------------------------------
// layout.cpp
// ---------------------------------------------------------------------------
struct PlacedChar {
    char32_t ch;
    int penX;    // pen position in pixels
    int lineTop; // top of the character's line
};

struct TextLayout {
    std::vector<PlacedChar> chars; // drawable characters only (no line breaks or tabs)
    RECT bounds{0, 0, 0, 0};       // the lines' extent after alignment
    int height = 0;                // all lines, lineHeight each
};

// Lays text out in rect for the DT_* alignment, line and tab flags; advance
// gives each character's width in pixels.
TextLayout LayoutText(std::u32string_view text, DWORD format, const RECT& rect, int lineHeight,
                      const std::function<int(char32_t)>& advance);

// ---------------------------------------------------------------------------
// Saves, on construction, every device state a text draw sets, and puts it
// back on destruction.
class StateGuard {
  public:
    explicit StateGuard(IDirect3DDevice9* device);
    ~StateGuard();
    StateGuard(const StateGuard&) = delete;
    StateGuard& operator=(const StateGuard&) = delete;

    // Blending, no depth or culling, stage 0 = texture x diffuse, point sampling.
    void SetTextStates();

  private:
    struct Saved {
        DWORD kind; // render, stage 0, stage 1, sampler 0
        DWORD state;
        DWORD value;
    };
    IDirect3DDevice9* m_device;
    std::vector<Saved> m_saved;
    IDirect3DBaseTexture9* m_texture = nullptr;
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DPixelShader9* m_pixelShader = nullptr;
    IDirect3DVertexBuffer9* m_stream = nullptr;
    UINT m_streamOffset = 0, m_streamStride = 0;
    DWORD m_fvf = 0;
    bool m_haveFvf = false, m_haveTexture = false, m_haveShaders = false, m_haveStream = false;
};

// ---------------------------------------------------------------------------
// font.cpp
// ---------------------------------------------------------------------------
// Makes the font object from an already resolved file; an empty path fails
// with D3DERR_NOTFOUND and a debugger line.
HRESULT CreateFontFromFile(IDirect3DDevice9* device, const D3DXFONT_DESCW& desc, const FaceFile& file,
                           ID3DXFont** font);

} // namespace d3dx::font
