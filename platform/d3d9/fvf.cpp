// FVF code -> vertex layout.
#include "platform/d3d9/fvf.h"

#include "platform/d3d9/shader/bytecode.h"

namespace d3d9 {
namespace {

// Turns a flexible vertex format code into a list of elements with offsets, and looks elements up
// in it. ParseFvf rejects codes with bits outside this mask, then walks the fields in their fixed
// memory order and advances a running offset that ends up as the stride. The result is built in a
// local and moved out on success, so a failed parse leaves the caller's layout alone. Find and
// FindElement then search the finished list by usage and index.
constexpr DWORD kKnownBits = D3DFVF_POSITION_MASK | D3DFVF_NORMAL | D3DFVF_PSIZE | D3DFVF_DIFFUSE |
                             D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK | D3DFVF_LASTBETA_UBYTE4 |
                             D3DFVF_LASTBETA_D3DCOLOR | 0xFFFF0000u;

ElementType FloatType(UINT components) {
    switch (components) {
    case 1:
        return ElementType::Float1;
    case 2:
        return ElementType::Float2;
    case 3:
        return ElementType::Float3;
    default:
        return ElementType::Float4;
    }
}

// Each set has two bits, starting at bit 16, so set 1 uses bits 18 and 19. The codes are not the
// sizes: 1 means three floats, 2 means four and 3 means one. Code 0 means two floats, which is
// what a format without these bits gets.
UINT TexCoordSize(DWORD fvf, UINT set) {
    switch ((fvf >> (16 + 2 * set)) & 3u) {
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

} // namespace

// The returned pointer refers into elements, so it is valid only while that vector is unchanged.
const VertexElement* VertexLayout::Find(D3DDECLUSAGE usage, BYTE usageIndex) const {
    for (const VertexElement& e : elements)
        if (e.usage == usage && e.usageIndex == usageIndex)
            return &e;
    return nullptr;
}

const VertexElement* FindElement(const VertexLayout& layout, shader::Usage usage, int index) {
    // The cast relies on shader::Usage having the same numeric values as D3DDECLUSAGE.
    const auto u = static_cast<D3DDECLUSAGE>(usage);
    if (const VertexElement* e = layout.Find(u, static_cast<BYTE>(index)))
        return e;
    if (u == D3DDECLUSAGE_POSITION)
        return layout.Find(D3DDECLUSAGE_POSITIONT, static_cast<BYTE>(index));
    if (u == D3DDECLUSAGE_POSITIONT)
        return layout.Find(D3DDECLUSAGE_POSITION, static_cast<BYTE>(index));
    return nullptr;
}

UINT ComponentCount(ElementType type) {
    switch (type) {
    case ElementType::Float1:
        return 1;
    case ElementType::Float2:
        return 2;
    case ElementType::Float3:
        return 3;
    default:
        return 4;
    }
}

bool ParseFvf(DWORD fvf, VertexLayout* layout, std::string* error) {
    VertexLayout out;
    out.fvf = fvf;
    if (fvf & ~kKnownBits) {
        *error = "unknown bits in the vertex format";
        return false;
    }
    UINT offset = 0;
    // The order of the add calls defines the memory layout, since each element is placed at the
    // current offset before it moves on. Reordering the blocks below would shift the elements that
    // follow.
    auto add = [&](ElementType type, D3DDECLUSAGE usage, BYTE index, UINT bytes) {
        out.elements.push_back({offset, type, usage, index});
        offset += bytes;
    };
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    switch (position) {
    case D3DFVF_XYZ:
        add(ElementType::Float3, D3DDECLUSAGE_POSITION, 0, 12);
        break;
    case D3DFVF_XYZW:
        add(ElementType::Float4, D3DDECLUSAGE_POSITION, 0, 16);
        break;
    case D3DFVF_XYZRHW:
        // Gets its own usage, so a plain Find for POSITION misses it; FindElement bridges the two.
        add(ElementType::Float4, D3DDECLUSAGE_POSITIONT, 0, 16);
        out.pretransformed = true;
        break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5: {
        add(ElementType::Float3, D3DDECLUSAGE_POSITION, 0, 12);
        UINT betas = (position - D3DFVF_XYZ) / 2; // 1..5 floats after the position
        const bool lastIsIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
        UINT weights = lastIsIndices ? betas - 1 : betas;
        if (weights > 4) {
            *error = "more than four blend weights";
            return false;
        }
        if (weights)
            add(FloatType(weights), D3DDECLUSAGE_BLENDWEIGHT, 0, 4 * weights);
        if (lastIsIndices)
            add(ElementType::Color, D3DDECLUSAGE_BLENDINDICES, 0, 4);
        break;
    }
    default:
        *error = "the vertex format has no position";
        return false;
    }
    if (fvf & D3DFVF_NORMAL) {
        add(ElementType::Float3, D3DDECLUSAGE_NORMAL, 0, 12);
        out.hasNormal = true;
    }
    if (fvf & D3DFVF_PSIZE)
        add(ElementType::Float1, D3DDECLUSAGE_PSIZE, 0, 4);
    if (fvf & D3DFVF_DIFFUSE) {
        add(ElementType::Color, D3DDECLUSAGE_COLOR, 0, 4);
        out.hasDiffuse = true;
    }
    if (fvf & D3DFVF_SPECULAR) {
        // Specular shares the COLOR usage with diffuse and is told apart by index 1, even if the
        // format has no diffuse.
        add(ElementType::Color, D3DDECLUSAGE_COLOR, 1, 4);
        out.hasSpecular = true;
    }
    const UINT texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field is four bits wide and can say up to 15, while texCoordSize has 8 entries, so
    // this must precede the loop.
    if (texCount > 8) {
        *error = "more than 8 texture coordinate sets";
        return false;
    }
    out.texCoordCount = texCount;
    for (UINT i = 0; i < texCount; ++i) {
        const UINT size = TexCoordSize(fvf, i);
        out.texCoordSize[i] = static_cast<BYTE>(size);
        add(FloatType(size), D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i), 4 * size);
    }
    // For position, diffuse and one two-float set, the elements lie at 0, 12 and 16, and the
    // stride is 24.
    out.stride = offset;
    *layout = std::move(out);
    return true;
}

} // namespace d3d9
