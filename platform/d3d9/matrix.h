// The 4 x 4 matrix product, the one definition the device front end (the
// fixed-function transforms it decodes for both backends) and D3DX's matrix
// functions share, so every transform the program sees is computed alike.
#pragma once

#include "platform/d3d9/d3d9types.h"

namespace d3d9 {

// a * b for row vectors (p * a * b: a applies first). Each element is the sum
// of its four products, added left to right.
inline D3DMATRIX MatrixProduct(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

} // namespace d3d9
