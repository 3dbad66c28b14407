// Format table and the helpers declared in formats.h.
#include "platform/d3d9/formats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace d3d9 {
namespace {

// Describes each supported format in one constant table and converts colours and floats to and
// from stored texel values. The lookup helpers go through FindFormat, so a format missing from the
// table has no name, no size and no permitted use. EncodeTexel instead switches on the format
// itself and relies on ToUnorm8 and FloatToHalf for the narrow channels, so a new colour format
// needs both a table row and a case there. Apart from a per-thread name buffer there is no mutable
// state.
constexpr FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8", FormatKind::Color8, 4, 4, true, true, false},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8", FormatKind::Color8, 4, 3, true, true, false},
    {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F", FormatKind::Float16, 8, 4, true, true, false},
    {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F", FormatKind::Float32, 16, 4, true, true, false},
    {D3DFMT_R16F, "D3DFMT_R16F", FormatKind::Float16, 2, 1, true, false, false},
    {D3DFMT_R32F, "D3DFMT_R32F", FormatKind::Float32, 4, 1, true, false, false},
    {D3DFMT_L8, "D3DFMT_L8", FormatKind::Color8, 1, 1, false, false, false},
    {D3DFMT_A8, "D3DFMT_A8", FormatKind::Color8, 1, 1, false, false, false},
    {D3DFMT_D16, "D3DFMT_D16", FormatKind::Depth, 2, 1, false, false, false},
    {D3DFMT_D24S8, "D3DFMT_D24S8", FormatKind::Depth, 4, 2, false, false, true},
    {D3DFMT_D24X8, "D3DFMT_D24X8", FormatKind::Depth, 4, 1, false, false, false},
    {D3DFMT_VERTEXDATA, "D3DFMT_VERTEXDATA", FormatKind::Buffer, 1, 0, false, false, false},
    {D3DFMT_INDEX16, "D3DFMT_INDEX16", FormatKind::Buffer, 2, 0, false, false, false},
    {D3DFMT_INDEX32, "D3DFMT_INDEX32", FormatKind::Buffer, 4, 0, false, false, false},
};

std::uint8_t ToUnorm8(float v) {
    // Written as a negated comparison because every comparison with NaN is false. Clamping comes
    // before the cast, which is undefined for values a byte cannot hold.
    if (!(v > 0.0f))
        return 0; // also NaN
    if (v >= 1.0f)
        return 255;
    // Rounds to nearest, with halves going up: 0.5 * 255 = 127.5 becomes 128.
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

} // namespace

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed.
const FormatInfo* FindFormat(D3DFORMAT format) {
    for (const FormatInfo& f : kFormats)
        if (f.format == format)
            return &f;
    return nullptr;
}

const char* FormatName(D3DFORMAT format) {
    if (const FormatInfo* f = FindFormat(format))
        return f->name;
    // One buffer per thread: the next unknown format named on the same thread overwrites the text,
    // so copy it if it must last. Names from the table are not affected.
    static thread_local char buffer[40];
    std::snprintf(buffer, sizeof buffer, "unknown format %u", static_cast<unsigned>(format));
    return buffer;
}

bool IsTextureFormat(D3DFORMAT format) {
    const FormatInfo* f = FindFormat(format);
    return f && f->kind != FormatKind::Depth && f->kind != FormatKind::Buffer;
}

bool IsRenderTargetFormat(D3DFORMAT format) {
    const FormatInfo* f = FindFormat(format);
    return f && f->renderTarget;
}

bool IsDepthFormat(D3DFORMAT format) {
    const FormatInfo* f = FindFormat(format);
    return f && f->kind == FormatKind::Depth;
}

bool IsBackBufferFormat(D3DFORMAT format) {
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

UINT BytesPerPixel(D3DFORMAT format) {
    const FormatInfo* f = FindFormat(format);
    return f ? f->bytesPerPixel : 0;
}

// Halves the longer side, rounding down, until it reaches 1. For 5 x 3 the side goes 5, 2, 1,
// which gives 3 levels. A 0 x 0 size still returns 1.
UINT FullMipCount(UINT width, UINT height) {
    UINT side = std::max(width, height);
    UINT levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

std::array<float, 4> ColorToFloats(D3DCOLOR color) {
    // Reorders packed A, R, G, B into r, g, b, a. 0x80FF4000 gives r = 1, g = 64/255, b = 0 and a
    // = 128/255.
    return {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
            ((color >> 24) & 0xFF) / 255.0f};
}

std::uint16_t FloatToHalf(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    // A NaN gets a mantissa bit set explicitly, since with an empty mantissa it would turn into
    // infinity.
    if (exponent == 0xFF) // infinity or NaN
        return static_cast<std::uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0u));
    // Moves the exponent from bias 127 to bias 15. For 1.0 the field is 127, so e = 15 and the
    // result is 0x3C00; 65536 gives e = 31, which is out of range.
    const int e = static_cast<int>(exponent) - 127 + 15;
    if (e >= 31)
        return static_cast<std::uint16_t>(sign | 0x7C00u); // overflow to infinity
    if (e <= 0) {                                          // subnormal or zero
        // Values below 2^-25 are less than half the smallest subnormal, 2^-24, and become a zero
        // that keeps its sign.
        if (e < -10)
            return static_cast<std::uint16_t>(sign);
        // A half subnormal has no implicit leading 1, so it is made explicit before shifting. For
        // 2^-15, e = 0 and shift = 14, and 0x800000 >> 14 gives 0x200.
        mantissa |= 0x800000u;
        const int shift = 14 - e;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
        const std::uint32_t halfway = 1u << (shift - 1);
        // Ties go to the even value. A carry out of the mantissa gives 0x400, which is exactly the
        // smallest normal half.
        if (rest > halfway || (rest == halfway && (half & 1u)))
            ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1FFFu;
    // A carry may run into the exponent, and that is correct: 65520 gives 0x7BFF with a tie, which
    // rounds up to 0x7C00, infinity.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half; // round to nearest even
    return static_cast<std::uint16_t>(sign | half);
}

float HalfToFloat(std::uint16_t value) {
    const std::uint32_t sign = (value & 0x8000u) << 16;
    const std::uint32_t exponent = (value >> 10) & 0x1Fu;
    std::uint32_t mantissa = value & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else { // subnormal: normalise
            // Shifts until the leading 1 reaches bit 10, counting the steps in e. For 0x0001 ten
            // shifts leave e = 9, so the exponent field is 112 - 9 = 103, which is 2^-24.
            int e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400u) == 0);
            bits = sign | (static_cast<std::uint32_t>(127 - 15 - e) << 23) | ((mantissa & 0x3FFu) << 13);
        }
    } else if (exponent == 31) {
        // Infinity has an empty mantissa and stays infinity; a NaN keeps its payload bits.
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

void EncodeTexel(D3DFORMAT format, const std::array<float, 4>& c, void* dst) {
    auto* out = static_cast<std::uint8_t*>(dst);
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        // Bytes are stored B, G, R, A, the little-endian layout of a D3DCOLOR, so the r, g, b
        // input is written in reverse.
        out[0] = ToUnorm8(c[2]);
        out[1] = ToUnorm8(c[1]);
        out[2] = ToUnorm8(c[0]);
        // The unused byte of X8R8G8B8 is filled with 255, so it reads as opaque if taken for
        // alpha.
        out[3] = format == D3DFMT_X8R8G8B8 ? 255 : ToUnorm8(c[3]);
        break;
    case D3DFMT_L8:
        // Luminance is taken from red alone; green and blue are not weighed in.
        out[0] = ToUnorm8(c[0]);
        break;
    case D3DFMT_A8:
        out[0] = ToUnorm8(c[3]);
        break;
    case D3DFMT_A16B16G16R16F:
        for (int i = 0; i < 4; ++i) {
            const std::uint16_t h = FloatToHalf(c[i]);
            // memcpy is used because dst need not be aligned for a 16-bit store.
            std::memcpy(out + 2 * i, &h, 2);
        }
        break;
    case D3DFMT_R16F: {
        const std::uint16_t h = FloatToHalf(c[0]);
        std::memcpy(out, &h, 2);
        break;
    }
    case D3DFMT_A32B32G32R32F:
        std::memcpy(out, c.data(), 16);
        break;
    case D3DFMT_R32F:
        std::memcpy(out, c.data(), 4);
        break;
    // Depth, buffer and unknown formats write nothing, so dst keeps its old contents.
    default:
        break;
    }
}

} // namespace d3d9
