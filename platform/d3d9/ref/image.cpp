// Images of the REF backend: storage per format, conversions between the
// platform's bytes and the internal storage, half rounding and mip generation.
#include "platform/d3d9/ref/image.h"

#include "platform/d3d9/formats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include <sys/mman.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define BF_REF_X86 1
#endif

namespace d3d9::ref {

namespace {
// Allocation and release both compare the same byte count with this limit, so a block goes back
// the way it came. Blocks of 262144 bytes or more are mapped, smaller ones come from operator new.
constexpr std::size_t kMapFrom = std::size_t{256} << 10;
constexpr std::size_t kTexelAlignment = 64;
constexpr std::size_t kPage = 4096;

// Rounds up to whole pages, so mmap and munmap are given the same length: 4096 stays 4096, 4097
// becomes 8192.
std::size_t MappedBytes(std::size_t bytes) {
    return (bytes + kPage - 1) / kPage * kPage;
}
} // namespace

// Never returns null: both paths throw std::bad_alloc on failure, as a vector expects of its
// allocator. Both also give at least 64-byte alignment, since a mapping starts on a page boundary.
std::uint8_t* AllocateTexels(std::size_t bytes) {
    if (bytes < kMapFrom) {
        auto* p = static_cast<std::uint8_t*>(::operator new (bytes, std::align_val_t{kTexelAlignment}));
        std::memset(p, 0, bytes);
        return p;
    }
    // Fresh anonymous pages read as zero; the kernel clears each one when it is
    // first written, so nothing here touches the block.
    void* p = mmap(nullptr, MappedBytes(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null, so a null test would miss it.
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<std::uint8_t*>(p);
}

// The count must be the one given to AllocateTexels, because it alone decides between operator
// delete and munmap. The aligned delete has to match the aligned new.
void FreeTexels(std::uint8_t* p, std::size_t bytes) {
    if (bytes < kMapFrom)
        ::operator delete (p, std::align_val_t{kTexelAlignment});
    else
        munmap(p, MappedBytes(bytes));
}

// The initializers follow the field order of FormatTraits: storage, texelBytes, half, opaque,
// depthBits, stencil. On false, *t holds only the defaults, which describe no real format.
bool TraitsOf(D3DFORMAT format, FormatTraits* t) {
    *t = FormatTraits{};
    switch (format) {
    case D3DFMT_A8R8G8B8:
        *t = {Storage::Bgra8, 4};
        return true;
    case D3DFMT_X8R8G8B8:
        *t = {Storage::Bgra8, 4, false, true};
        return true;
    case D3DFMT_L8:
        *t = {Storage::L8, 1};
        return true;
    case D3DFMT_A8:
        *t = {Storage::A8, 1};
        return true;
    // A half format takes its full-float sibling's storage plus the half flag, so its 8 platform
    // bytes per texel become 16 here.
    case D3DFMT_A16B16G16R16F:
        *t = {Storage::Rgba32F, 16, true};
        return true;
    case D3DFMT_A32B32G32R32F:
        *t = {Storage::Rgba32F, 16};
        return true;
    case D3DFMT_R16F:
        *t = {Storage::R32F, 4, true};
        return true;
    case D3DFMT_R32F:
        *t = {Storage::R32F, 4};
        return true;
    case D3DFMT_D16:
        *t = {Storage::Depth, 4, false, false, 16};
        return true;
    case D3DFMT_D24X8:
        *t = {Storage::Depth, 4, false, false, 24};
        return true;
    case D3DFMT_D24S8:
        *t = {Storage::Depth, 4, false, false, 24, true};
        return true;
    default:
        return false;
    }
}

namespace {
constexpr std::size_t kSetStride = 1024;
constexpr std::size_t kCacheLine = 64;
} // namespace

// Both checks come before the first write to *image, so a refused description leaves the image as
// it was and only sets *error.
bool MakeImage(const ImageDesc& desc, Image* image, std::string* error) {
    FormatTraits traits;
    if (!TraitsOf(desc.format, &traits)) {
        *error = std::string("the reference rasterizer cannot store ") + FormatName(desc.format);
        return false;
    }
    // The zero tests come first, and || stops at the first true one, so FullMipCount never sees a
    // zero side.
    if (desc.width == 0 || desc.height == 0 || desc.width > kMaxSurfaceSide ||
        desc.height > kMaxSurfaceSide || desc.levels == 0 ||
        desc.levels > FullMipCount(desc.width, desc.height)) {
        *error = "bad image size " + std::to_string(desc.width) + " x " + std::to_string(desc.height) +
                 " with " + std::to_string(desc.levels) + " levels";
        return false;
    }
    image->desc = desc;
    image->traits = traits;
    // Clearing first makes every level a new object. A plain resize would keep the old levels, and
    // with them their old texels, when an image is made again.
    image->levels.clear();
    image->levels.resize(desc.levels);
    for (UINT i = 0; i < desc.levels; ++i) {
        Level& level = image->levels[i];
        level.width = static_cast<int>(LevelSide(desc.width, i));
        level.height = static_cast<int>(LevelSide(desc.height, i));
        // A 256-texel row of a 4-byte format is 1024 bytes and is padded to 1088, so rows must be
        // reached through pitch or Row(), never through width * texelBytes.
        level.pitch = static_cast<std::size_t>(level.width) * traits.texelBytes;
        // Rows a multiple of 1 KiB apart fall into the same few cache sets, so a
        // column of texels (vertical filter taps) would evict itself: pad by a line.
        if (level.pitch % kSetStride == 0)
            level.pitch += kCacheLine;
        // This resize uses the allocator's construct without a value, which writes nothing.
        // Passing an explicit 0 would touch every page of a large mapping.
        level.texels.resize(level.pitch * static_cast<std::size_t>(level.height)); // zero (AllocateTexels)
        // The stencil plane has no row padding: its rows are width bytes apart, not pitch.
        if (traits.stencil)
            level.stencil.assign(static_cast<std::size_t>(level.width) * level.height, 0);
        // The loop runs straight through the row padding. That still lands on alpha bytes in every
        // row, because the pitch stays a multiple of 4 with the padding.
        if (traits.opaque) // X8R8G8B8 reads alpha 1 even before anything is written
            for (std::size_t k = 3; k < level.texels.size(); k += 4)
                level.texels[k] = 255;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Half floats
// ---------------------------------------------------------------------------
float RoundToHalf(float value) {
    return HalfToFloat(FloatToHalf(value));
}

namespace {

#if BF_REF_X86
// The target attribute enables F16C for this function alone, so it may only be called after
// HasF16c() has returned true.
__attribute__((target("f16c"))) void RoundToHalfF16c(float* values, std::size_t count) {
    std::size_t i = 0;
    // Ten floats make two vectors of four, and the last two go through the scalar loop below. The
    // loads and stores are unaligned, so values may start at any float.
    for (; i + 4 <= count; i += 4) {
        const __m128 v = _mm_loadu_ps(values + i);
        // Narrowing to half and widening back does the rounding. The mode is given in the
        // instruction, so the thread's current rounding mode does not matter.
        _mm_storeu_ps(values + i, _mm_cvtph_ps(_mm_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT)));
    }
    for (; i < count; ++i)
        values[i] = RoundToHalf(values[i]);
}

// F16C is usable when the processor has it and the system saves the AVX
// register state (its instructions are VEX-encoded): CPUID leaf 1 and XCR0,
// read directly because Clang's __builtin_cpu_supports does not know "f16c".
bool DetectF16c() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    // OSXSAVE has to be tested before xgetbv runs, since that instruction faults where the system
    // has not enabled it.
    if (!(ecx & bit_F16C) || !(ecx & bit_OSXSAVE))
        return false;
    unsigned xcr0_lo = 0, xcr0_hi = 0;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    return (xcr0_lo & 0x6u) == 0x6u; // SSE and AVX state enabled
}

bool HasF16c() {
    // Initialized on the first call, and safely when threads race, so the CPUID query runs once.
    static const bool has = DetectF16c();
    return has;
}
#endif

} // namespace

void RoundToHalf(float* values, std::size_t count) {
#if BF_REF_X86
    if (HasF16c()) {
        RoundToHalfF16c(values, count);
        return;
    }
#endif
    for (std::size_t i = 0; i < count; ++i)
        values[i] = RoundToHalf(values[i]);
}

// ---------------------------------------------------------------------------
// Texels
// ---------------------------------------------------------------------------
Float4 LoadTexel(const FormatTraits& t, const std::uint8_t* p) {
    constexpr float k = 1.0f / 255.0f;
    switch (t.storage) {
    case Storage::Bgra8:
        // Memory order is B, G, R, A, so indices 2, 1, 0 give red, green, blue. StoreTexel swaps
        // them back the same way.
        return {p[2] * k, p[1] * k, p[0] * k, t.opaque ? 1.0f : p[3] * k};
    case Storage::L8:
        return {p[0] * k, p[0] * k, p[0] * k, 1.0f};
    case Storage::A8:
        return {0.0f, 0.0f, 0.0f, p[0] * k};
    case Storage::Rgba32F: {
        Float4 v;
        // memcpy lets the floats be read from a byte buffer without breaking alignment or aliasing
        // rules.
        std::memcpy(v.data(), p, 16);
        return v;
    }
    case Storage::R32F: {
        float r;
        std::memcpy(&r, p, 4);
        return {r, 1.0f, 1.0f, 1.0f};
    }
    // Depth has no colour, so it falls through to opaque black below, and StoreTexel ignores
    // writes to it.
    case Storage::Depth:
        break;
    }
    return {0.0f, 0.0f, 0.0f, 1.0f};
}

void StoreTexel(const FormatTraits& t, const Float4& c, std::uint8_t* p) {
    switch (t.storage) {
    case Storage::Bgra8:
        p[0] = ToUnorm8(c[2]);
        p[1] = ToUnorm8(c[1]);
        p[2] = ToUnorm8(c[0]);
        // Whatever alpha the caller passes, an opaque format stores 255, so code reading the raw
        // bytes finds it as well.
        p[3] = t.opaque ? 255 : ToUnorm8(c[3]);
        break;
    case Storage::L8:
        // Only red is kept for L8, and only alpha for A8; the other channels are dropped, not
        // mixed in.
        p[0] = ToUnorm8(c[0]);
        break;
    case Storage::A8:
        p[0] = ToUnorm8(c[3]);
        break;
    case Storage::Rgba32F: {
        Float4 v = c;
        if (t.half)
            for (float& x : v)
                x = RoundToHalf(x);
        std::memcpy(p, v.data(), 16);
        break;
    }
    case Storage::R32F: {
        const float r = t.half ? RoundToHalf(c[0]) : c[0];
        std::memcpy(p, &r, 4);
        break;
    }
    case Storage::Depth:
        break;
    }
}

// Copies the texel bytes as they are, so the caller must already have rounded to half or set the
// opaque alpha. Right and bottom are exclusive, nothing is clipped, and left must not exceed right
// because the difference becomes unsigned.
void FillRect(Level& level, const FormatTraits& traits, const RECT& rect, const std::uint8_t* texel) {
    const std::size_t bytes = traits.texelBytes;
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        std::uint8_t* row = level.Row(static_cast<int>(y)) + static_cast<std::size_t>(rect.left) * bytes;
        const std::size_t count = static_cast<std::size_t>(rect.right - rect.left);
        if (bytes == 1) {
            std::memset(row, texel[0], count);
            continue;
        }
        for (std::size_t x = 0; x < count; ++x)
            std::memcpy(row + x * bytes, texel, bytes);
    }
}

// ---------------------------------------------------------------------------
// Platform bytes <-> storage
// ---------------------------------------------------------------------------
namespace {

// Converts one row of `count` texels from the platform's layout.
void RowFromPlatform(const FormatTraits& t, D3DFORMAT format, const std::uint8_t* src, std::uint8_t* dst,
                     std::size_t count) {
    switch (format) {
    case D3DFMT_A16B16G16R16F:
        // Counts channels, not texels: two texels are eight halves, read from 16 bytes and written
        // to 32.
        for (std::size_t i = 0; i < 4 * count; ++i) {
            std::uint16_t h;
            std::memcpy(&h, src + 2 * i, 2);
            const float f = HalfToFloat(h);
            std::memcpy(dst + 4 * i, &f, 4);
        }
        return;
    case D3DFMT_R16F:
        for (std::size_t i = 0; i < count; ++i) {
            std::uint16_t h;
            std::memcpy(&h, src + 2 * i, 2);
            const float f = HalfToFloat(h);
            std::memcpy(dst + 4 * i, &f, 4);
        }
        return;
    default:
        break;
    }
    std::memcpy(dst, src, count * t.texelBytes);
    // The platform leaves the X byte free to hold anything, so it is overwritten to keep the
    // stored alpha at 255.
    if (t.opaque)
        for (std::size_t i = 0; i < count; ++i)
            dst[4 * i + 3] = 255;
}

void RowToPlatform(const FormatTraits& t, D3DFORMAT format, const std::uint8_t* src, std::uint8_t* dst,
                   std::size_t count) {
    switch (format) {
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_R16F: {
        // R16F has one channel per texel and the other format four, so a single loop over channels
        // serves both.
        const std::size_t n = format == D3DFMT_R16F ? count : 4 * count;
        for (std::size_t i = 0; i < n; ++i) {
            float f;
            std::memcpy(&f, src + 4 * i, 4);
            const std::uint16_t h = FloatToHalf(f);
            std::memcpy(dst + 2 * i, &h, 2);
        }
        return;
    }
    default:
        break;
    }
    std::memcpy(dst, src, count * t.texelBytes);
}

} // namespace

void WriteRect(Image& image, UINT levelIndex, const RECT& rect, const void* data, UINT pitch) {
    Level& level = image.levels[levelIndex];
    const FormatTraits& t = image.traits;
    const std::size_t count = static_cast<std::size_t>(rect.right - rect.left);
    const auto* src = static_cast<const std::uint8_t*>(data);
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        std::uint8_t* dst =
            level.Row(static_cast<int>(y)) + static_cast<std::size_t>(rect.left) * t.texelBytes;
        // Source rows count from rect.top: with top = 8, level row 8 reads data at offset 0 and
        // row 9 at offset pitch.
        RowFromPlatform(t, image.desc.format, src + static_cast<std::size_t>(y - rect.top) * pitch, dst,
                        count);
    }
    // Only level 0 feeds the others, so writes to lower levels do not mark them stale. The
    // filtering itself waits for GenerateMips.
    if (image.desc.autoGenMips && levelIndex == 0)
        image.mipsStale = true;
}

// The image is const, so stale mips are not rebuilt here. A caller that wants current lower levels
// has to run GenerateMips first.
void ReadRect(const Image& image, UINT levelIndex, const RECT& rect, void* data, UINT pitch) {
    const Level& level = image.levels[levelIndex];
    const FormatTraits& t = image.traits;
    const std::size_t count = static_cast<std::size_t>(rect.right - rect.left);
    auto* dst = static_cast<std::uint8_t*>(data);
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        const std::uint8_t* src =
            level.Row(static_cast<int>(y)) + static_cast<std::size_t>(rect.left) * t.texelBytes;
        RowToPlatform(t, image.desc.format, src, dst + static_cast<std::size_t>(y - rect.top) * pitch, count);
    }
}

// ---------------------------------------------------------------------------
// Mip generation: each texel of level n+1 is the mean of the 2 x 2 texels of
// level n it covers (edge texels repeat where a side is odd or already 1).
// ---------------------------------------------------------------------------
void GenerateMips(Image& image) {
    const FormatTraits& t = image.traits;
    if (t.storage == Storage::Depth)
        return;
    // Levels must be made in rising order, because each one reads the level finished just before
    // it.
    for (std::size_t l = 1; l < image.levels.size(); ++l) {
        const Level& src = image.levels[l - 1];
        Level& dst = image.levels[l];
        for (int y = 0; y < dst.height; ++y) {
            // Clamping keeps both rows inside the source. With a source height of 1, y0 and y1 are
            // both 0, so that row counts twice and the divisor stays 4.
            const int y0 = std::min(2 * y, src.height - 1);
            const int y1 = std::min(2 * y + 1, src.height - 1);
            for (int x = 0; x < dst.width; ++x) {
                const int x0 = std::min(2 * x, src.width - 1);
                const int x1 = std::min(2 * x + 1, src.width - 1);
                Float4 sum{};
                for (const auto& [sx, sy] :
                     {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
                    Float4 v = LoadTexel(t, src.Row(sy) + static_cast<std::size_t>(sx) * t.texelBytes);
                    if (t.storage == Storage::A8)
                        v = {0, 0, 0, v[3]};
                    for (int c = 0; c < 4; ++c)
                        sum[c] += v[c];
                }
                for (float& c : sum)
                    c *= 0.25f;
                // Storing rounds to the format at every level, and the next level averages the
                // rounded values. L8 texels 0, 0, 255, 255 average to 0.5 and are stored as 128.
                StoreTexel(t, sum, dst.Row(y) + static_cast<std::size_t>(x) * t.texelBytes);
            }
        }
    }
    image.mipsStale = false;
}

} // namespace d3d9::ref
