// Where each component of a flexible vertex format sits in a vertex
// (internal), and copying vertices between two formats.
#pragma once

#include "platform/d3d9/d3d9types.h"

#include <cstdint>

namespace d3dx::mesh {

struct FvfLayout {
    bool valid = false;
    UINT stride = 0;
    UINT positionFloats = 0; // x, y, z and any rhw, w or blend weights
    int normal = -1;         // byte offsets, -1 when absent
    int pointSize = -1;
    int diffuse = -1;
    int specular = -1;
    UINT texCount = 0;
    int tex[8] = {};
    UINT texFloats[8] = {};
};

// Layout of `fvf`; not valid when it has no position, an unknown position
// type or more than 8 texture coordinate sets.
FvfLayout DescribeFvf(DWORD fvf);

// Copies `count` vertices from the `from` layout to the `to` layout:
// components both have are copied (the common leading floats of positions
// and texture sets), the others are zero.
void ConvertVertices(const FvfLayout& from, const std::uint8_t* src, const FvfLayout& to, std::uint8_t* dst,
                     std::size_t count);

} // namespace d3dx::mesh
