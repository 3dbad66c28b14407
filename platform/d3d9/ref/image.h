// Images of the REF backend: surfaces and textures in memory, with their mip
// levels, the internal storage of every format, texel conversions, half-float
// rounding and the box filter of automatic mip generation.
//
// Internal storage (what the rasterizer, the sampler and the blender touch):
//   A8R8G8B8, X8R8G8B8   4 bytes B, G, R, A (the platform's layout); X8 keeps A = 255
//   L8, A8               1 byte
//   A16B16G16R16F        4 floats R, G, B, A, each rounded to the nearest half
//   A32B32G32R32F        4 floats R, G, B, A
//   R16F / R32F          1 float (rounded to half for R16F)
//   D16, D24X8, D24S8    one uint32 depth value per pixel (0 .. 2^bits - 1), and
//                        for D24S8 a separate plane of 8-bit stencil values
// Half formats are kept as floats that hold exactly the values a half can
// hold, so their precision is the format's while sampling and blending read
// plain floats. ReadImage/WriteImage convert to and from the platform's bytes.
#pragma once

#include "platform/d3d9/backend.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace d3d9::ref {

using Float4 = std::array<float, 4>;

enum class Storage : std::uint8_t { Bgra8, L8, A8, Rgba32F, R32F, Depth };

struct FormatTraits {
    Storage storage = Storage::Bgra8;
    UINT texelBytes = 4;  // internal bytes per texel (depth: the uint32 value)
    bool half = false;    // values are rounded to half precision when stored
    bool opaque = false;  // X8R8G8B8: alpha always reads 1
    int depthBits = 0;    // depth formats: 16 or 24
    bool stencil = false; // D24S8
};

// Storage for a format, or false when the REF backend has none.
bool TraitsOf(D3DFORMAT format, FormatTraits* traits);

// Texel storage, zero-filled. Large blocks are fresh anonymous mappings, which
// the kernel hands out as zero pages, so allocating them costs no writes. They
// are not advised into 2 MiB huge pages: at start-up the kernel then cleared
// and often first compacted memory for every huge page the first frame
// touched, which cost more than the page walks it saves.
std::uint8_t* AllocateTexels(std::size_t bytes);
void FreeTexels(std::uint8_t* p, std::size_t bytes);

template <class T> struct TexelAllocator {
    static_assert(sizeof(T) == 1);
    using value_type = T;
    TexelAllocator() = default;
    template <class U> TexelAllocator(const TexelAllocator<U>&) {}
    T* allocate(std::size_t n) { return reinterpret_cast<T*>(AllocateTexels(n)); }
    void deallocate(T* p, std::size_t n) { FreeTexels(reinterpret_cast<std::uint8_t*>(p), n); }
    // A texel made without a value keeps the zero the block came with.
    template <class U> void construct(U* p) { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    bool operator==(const TexelAllocator&) const = default;
};

struct Level {
    int width = 0;
    int height = 0;
    std::size_t pitch = 0;                                          // bytes per row of `texels`
    std::vector<std::uint8_t, TexelAllocator<std::uint8_t>> texels; // row 0 on top
    std::vector<std::uint8_t> stencil;                              // D24S8: width * height bytes

    std::uint8_t* Row(int y) { return texels.data() + pitch * static_cast<std::size_t>(y); }
    const std::uint8_t* Row(int y) const { return texels.data() + pitch * static_cast<std::size_t>(y); }
};

struct Image {
    ImageDesc desc;
    FormatTraits traits;
    std::vector<Level> levels;
    bool mipsStale = false; // automatic mips wait for level 0 changes
};

// Allocates every level, zero-filled. False with the reason when the format or size cannot be stored.
bool MakeImage(const ImageDesc& desc, Image* image, std::string* error);

// Platform bytes (pitch bytes per row, row 0 = rect.top) to and from a level.
// The rect is inside the level (the caller checks).
void WriteRect(Image& image, UINT level, const RECT& rect, const void* data, UINT pitch);
void ReadRect(const Image& image, UINT level, const RECT& rect, void* data, UINT pitch);

// ---------------------------------------------------------------------------
// Half floats
// ---------------------------------------------------------------------------
// The nearest value a half can hold (round to nearest even; beyond the half
// range it becomes infinity; NaN stays NaN).
float RoundToHalf(float value);
// RoundToHalf on `count` floats in place (uses the processor's half
// conversion instructions where there are some).
void RoundToHalf(float* values, std::size_t count);

// ---------------------------------------------------------------------------
// Texels as RGBA floats (the slow, general path: copies, clears, mips, blending reads)
// ---------------------------------------------------------------------------
// What sampling returns for the texel: one-channel formats expand as the
// platform does (R16F/R32F: (r, 1, 1, 1), L8: (l, l, l, 1), A8: (0, 0, 0, a)).
Float4 LoadTexel(const FormatTraits& traits, const std::uint8_t* texel);
// Stores a colour: 8-bit formats clamp and round, half formats round to half.
void StoreTexel(const FormatTraits& traits, const Float4& rgba, std::uint8_t* texel);

// One 8-bit channel value from a float (clamped to 0..1, rounded; NaN is 0).
inline std::uint8_t ToUnorm8(float v) {
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

// Depth in 0..1 as the stored integer of a depth format of `bits` bits.
inline std::uint32_t DepthToInteger(float z, int bits) {
    const float max = static_cast<float>((1u << bits) - 1u);
    if (!(z > 0.0f))
        return 0;
    if (z >= 1.0f)
        return (1u << bits) - 1u;
    return static_cast<std::uint32_t>(static_cast<double>(z) * max + 0.5);
}

// Box-filters level 0 down through every other level.
void GenerateMips(Image& image);

// Fills `rect` of a colour level with one colour (already a texel of the level's storage).
void FillRect(Level& level, const FormatTraits& traits, const RECT& rect, const std::uint8_t* texel);

} // namespace d3d9::ref
