// Flexible vertex format layouts and vertex conversion between two formats.
#include "platform/d3dx/mesh/fvf_layout.h"

#include "platform/d3dx/d3dx9mesh.h"

#include <algorithm>
#include <cstring>

namespace d3dx::mesh {
namespace {

// Floats of the position element for each D3DFVF_POSITION_MASK value; 0: invalid.
UINT PositionFloats(DWORD position) {
    // The XYZB formats add one to five blend floats after x, y and z, hence 3 + n.
    switch (position) {
    case D3DFVF_XYZ:
        return 3;
    case D3DFVF_XYZRHW:
        return 4;
    case D3DFVF_XYZW:
        return 4;
    case D3DFVF_XYZB1:
        return 4;
    case D3DFVF_XYZB2:
        return 5;
    case D3DFVF_XYZB3:
        return 6;
    case D3DFVF_XYZB4:
        return 7;
    case D3DFVF_XYZB5:
        return 8;
    default:
        return 0;
    }
}

// Floats of texture set n from its two format bits.
UINT TexFloats(DWORD fvf, UINT n) {
    // Set n has its two bits at 16 + 2n, so set 1 uses bits 18 and 19. Two floats is the zero
    // code, which the default case covers.
    switch ((fvf >> (16 + 2 * n)) & 3) {
    case D3DFVF_TEXTUREFORMAT1:
        return 1;
    case D3DFVF_TEXTUREFORMAT3:
        return 3;
    case D3DFVF_TEXTUREFORMAT4:
        return 4;
    default:
        return 2;
    }
}

void CopyElement(const std::uint8_t* src, int srcOffset, UINT srcBytes, std::uint8_t* dst, int dstOffset,
                 UINT dstBytes) {
    // An element missing from the target is dropped. One missing from the source copies nothing
    // and keeps the zeros ConvertVertices wrote beforehand.
    if (dstOffset < 0)
        return;
    UINT common = srcOffset < 0 ? 0 : std::min(srcBytes, dstBytes);
    if (common)
        std::memcpy(dst + dstOffset, src + srcOffset, common);
}

} // namespace

FvfLayout DescribeFvf(DWORD fvf) {
    FvfLayout l;
    l.positionFloats = PositionFloats(fvf & D3DFVF_POSITION_MASK);
    l.texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (l.positionFloats == 0 || l.texCount > 8)
        return l;
    // Components are placed in the fixed order of the vertex format, so the order of these tests
    // matters. Position, normal, diffuse and one two-float texture set give offsets 0, 12, 24 and
    // 28 and a stride of 36.
    UINT offset = l.positionFloats * 4;
    auto place = [&offset](int* at, UINT bytes) {
        *at = static_cast<int>(offset);
        offset += bytes;
    };
    if (fvf & D3DFVF_NORMAL)
        place(&l.normal, 12);
    if (fvf & D3DFVF_PSIZE)
        place(&l.pointSize, 4);
    if (fvf & D3DFVF_DIFFUSE)
        place(&l.diffuse, 4);
    if (fvf & D3DFVF_SPECULAR)
        place(&l.specular, 4);
    for (UINT n = 0; n < l.texCount; ++n) {
        l.texFloats[n] = TexFloats(fvf, n);
        place(&l.tex[n], l.texFloats[n] * 4);
    }
    l.stride = offset;
    l.valid = true;
    return l;
}

void ConvertVertices(const FvfLayout& from, const std::uint8_t* src, const FvfLayout& to, std::uint8_t* dst,
                     std::size_t count) {
    // Clears the whole target first, so `src` and `dst` must not overlap and `dst` must hold count
    // * to.stride bytes.
    std::memset(dst, 0, count * to.stride);
    for (std::size_t i = 0; i < count; ++i, src += from.stride, dst += to.stride) {
        CopyElement(src, 0, from.positionFloats * 4, dst, 0, to.positionFloats * 4);
        CopyElement(src, from.normal, 12, dst, to.normal, 12);
        CopyElement(src, from.pointSize, 4, dst, to.pointSize, 4);
        CopyElement(src, from.diffuse, 4, dst, to.diffuse, 4);
        CopyElement(src, from.specular, 4, dst, to.specular, 4);
        for (UINT n = 0; n < to.texCount; ++n) {
            // An absent set has offset 0, not -1, so CopyElement would not notice it and would
            // copy position bytes; the count has to decide.
            if (n < from.texCount)
                CopyElement(src, from.tex[n], from.texFloats[n] * 4, dst, to.tex[n], to.texFloats[n] * 4);
        }
    }
}

} // namespace d3dx::mesh

// An invalid format gives 0, so callers can use the size as a check.
UINT D3DXGetFVFVertexSize(DWORD FVF) {
    d3dx::mesh::FvfLayout layout = d3dx::mesh::DescribeFvf(FVF);
    return layout.valid ? layout.stride : 0;
}
