// Surface formats the device supports: sizes, kinds and what each may be used
// for (texture, render target, depth-stencil), plus helpers for mip chains and
// 16-bit float conversion. Backend-independent.
#pragma once

#include "platform/d3d9/d3d9types.h"

#include <array>
#include <cstdint>

namespace d3d9 {

enum class FormatKind : std::uint8_t { Color8, Float16, Float32, Depth, Buffer };

struct FormatInfo {
    D3DFORMAT format;
    const char* name;
    FormatKind kind;
    UINT bytesPerPixel;
    UINT channels;
    bool renderTarget; // may be a colour render target
    bool blendable;    // blending after the pixel shader works on it
    bool stencil;      // depth formats: has stencil bits
};

// Information on a format the device knows, or null.
const FormatInfo* FindFormat(D3DFORMAT format);
// Name such as "D3DFMT_A8R8G8B8", or "unknown format 7".
const char* FormatName(D3DFORMAT format);

bool IsTextureFormat(D3DFORMAT format); // colour formats that textures may have
bool IsRenderTargetFormat(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);
bool IsBackBufferFormat(D3DFORMAT format); // A8R8G8B8 or X8R8G8B8
UINT BytesPerPixel(D3DFORMAT format);      // 0 for unknown formats

// Largest texture side the front end accepts whatever the backend says.
inline constexpr UINT kMaxSurfaceSide = 16384;

// Number of levels of a full mip chain down to 1 x 1.
UINT FullMipCount(UINT width, UINT height);
// Size of mip level `level` of a side of `size` texels (never below 1).
inline UINT LevelSide(UINT size, UINT level) {
    UINT s = level >= 32 ? 0 : size >> level;
    return s ? s : 1;
}

// D3DCOLOR (A8R8G8B8) as four floats r, g, b, a in 0..1.
std::array<float, 4> ColorToFloats(D3DCOLOR color);

// IEEE half <-> float.
std::uint16_t FloatToHalf(float value);
float HalfToFloat(std::uint16_t value);

// Writes one texel of `format` holding the colour (r, g, b, a) at `dst`
// (bytesPerPixel bytes). 8-bit formats clamp to 0..1.
void EncodeTexel(D3DFORMAT format, const std::array<float, 4>& rgba, void* dst);

} // namespace d3d9
