// Flexible vertex formats: where each element of a vertex lies and which
// shader input semantic (usage, usage index) it feeds.
#pragma once

#include "platform/d3d9/d3d9types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace d3d9 {

namespace shader {
enum class Usage : std::uint8_t;
}

enum class ElementType : std::uint8_t {
    Float1,
    Float2,
    Float3,
    Float4,
    Color, // D3DCOLOR: bytes B, G, R, A, normalised to 0..1 and read as (r, g, b, a)
};

struct VertexElement {
    UINT offset = 0;
    ElementType type = ElementType::Float4;
    D3DDECLUSAGE usage = D3DDECLUSAGE_POSITION;
    BYTE usageIndex = 0;
};

struct VertexLayout {
    DWORD fvf = 0;
    UINT stride = 0;
    bool pretransformed = false; // D3DFVF_XYZRHW: screen x, y, depth z, rhw
    bool hasDiffuse = false;
    bool hasSpecular = false;
    bool hasNormal = false;
    UINT texCoordCount = 0;
    BYTE texCoordSize[8] = {};           // components per set, 1..4
    std::vector<VertexElement> elements; // in memory order

    const VertexElement* Find(D3DDECLUSAGE usage, BYTE usageIndex) const;
};

// The element that feeds a shader input of (usage, index); position inputs
// read pre-transformed positions too, and the other way round. Null when the
// layout has none.
const VertexElement* FindElement(const VertexLayout& layout, shader::Usage usage, int index);

// Lays out `fvf`. False, with the reason in `error`, when the code has no
// position, unknown bits or more than 8 texture coordinate sets.
bool ParseFvf(DWORD fvf, VertexLayout* layout, std::string* error);

// Components of an element type (Color counts 4).
UINT ComponentCount(ElementType type);

} // namespace d3d9
