// Image decoding and resampling for the texture loader (internal).
//
// Decoders turn file bytes into an Image of packed A8R8G8B8 texels (row 0
// on top). They check every size against the bytes present and the limits
// of d3dx9tex.h before allocating, and refuse with a reason in words; they
// never return a partly decoded image.
#pragma once

#include "platform/d3dx/d3dx9tex.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace d3dx::image {

struct Image {
    UINT width = 0;
    UINT height = 0;
    bool hasAlpha = false;
    D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
    std::vector<std::uint32_t> texels; // width * height, A8R8G8B8
    // The size the file declares (the image's own unless decoded fitted).
    UINT fileWidth = 0;
    UINT fileHeight = 0;
};

// A size to decode to: box-averaged as Resize does (`point`: the nearest
// texel), row by row as the decoder delivers them, so the file's full size
// is never held. A fit larger than the file on either side is not used
// (the image comes out at the file's size).
struct Fit {
    UINT width = 0;
    UINT height = 0;
    bool point = false;
};

// Takes a decoder's rows, top first, and builds the Image: at the file's
// size straight into its texels, or fitted through one row of sums.
class RowWriter {
  public:
    explicit RowWriter(const Fit* fit) : fit_(fit ? *fit : Fit{}) {}
    // Sizes the output for a width x height file (rows are then asked for
    // in order, each once).
    void Begin(UINT width, UINT height, bool hasAlpha, D3DXIMAGE_FILEFORMAT format);
    // Where row y of the file goes (width texels).
    std::uint32_t* Row(UINT y);
    // Row y holds its texels.
    void Commit(UINT y);
    Image Finish() { return std::move(out_); }

  private:
    bool Fitting() const { return fit_.width != 0; }
    void EmitRow(UINT y);
    Fit fit_;
    Image out_;
    UINT srcWidth_ = 0, srcHeight_ = 0;
    std::vector<std::uint32_t> row_;  // fitting: the file's current row
    std::vector<std::uint64_t> sums_; // fitting: channel sums of the output row
    std::vector<UINT> columnOf_;      // fitting: output column of each file column
    UINT outRow_ = 0;                 // fitting: output row being summed
};

struct Info {
    UINT width = 0;
    UINT height = 0;
    bool hasAlpha = false;
    D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
};

// Whether width x height passes the image limits; `why` says which failed.
bool SizeAllowed(std::uint64_t width, std::uint64_t height, std::string* why);

// Any supported format, chosen by the file's signature.
// With `fit`, the image comes out at the fit's size (see Fit).
bool Decode(std::span<const std::uint8_t> bytes, Image* out, std::string* error, const Fit* fit = nullptr);
bool ReadInfo(std::span<const std::uint8_t> bytes, Info* out, std::string* error);

// Windows bitmaps: uncompressed 1/4/8-bit palettized, 16, 24 and 32 bits,
// BI_BITFIELDS for 16 and 32 bits; run-length encoding refused (bmp.cpp).
bool IsBmp(std::span<const std::uint8_t> bytes);
bool DecodeBmp(std::span<const std::uint8_t> bytes, Image* out, std::string* error);

// PNG through libpng (png.cpp).
bool IsPng(std::span<const std::uint8_t> bytes);
bool DecodePng(std::span<const std::uint8_t> bytes, Image* out, std::string* error);
bool DecodePng(std::span<const std::uint8_t> bytes, Image* out, std::string* error, const Fit* fit);
bool ReadPngInfo(std::span<const std::uint8_t> bytes, Info* out, std::string* error);

// JPEG through libjpeg-turbo: baseline and progressive, grey, YCbCr and
// CMYK; arithmetic coding refused (jpeg.cpp).
bool IsJpeg(std::span<const std::uint8_t> bytes);
bool DecodeJpeg(std::span<const std::uint8_t> bytes, Image* out, std::string* error);
bool DecodeJpeg(std::span<const std::uint8_t> bytes, Image* out, std::string* error, const Fit* fit);
bool ReadJpegInfo(std::span<const std::uint8_t> bytes, Info* out, std::string* error);

// Truevision TGA: colour-mapped, true-colour and grey, raw or run-length
// coded (tga.cpp). IsTga checks the header's fields, TGA having no signature.
bool IsTga(std::span<const std::uint8_t> bytes);
bool DecodeTga(std::span<const std::uint8_t> bytes, Image* out, std::string* error);
bool ReadTgaInfo(std::span<const std::uint8_t> bytes, Info* out, std::string* error);

// The next mip level: half the size (at least 1), each texel the rounded
// mean of the 2 x 2 (or 2 x 1) block above it (mips.cpp).
Image HalveBox(const Image& src);
// Resizes to width x height: box-averages when shrinking, bilinear when
// growing; `point` samples the nearest texel instead.
Image Resize(const Image& src, UINT width, UINT height, bool point);
// Number of levels of a full chain: floor(log2(max(width, height))) + 1.
UINT FullChainLevels(UINT width, UINT height);

} // namespace d3dx::image
