// Colours: conversion to and from packed A8R8G8B8 and channel arithmetic.
#include "platform/d3dx/d3dx9math.h"

namespace {

// Converts colours between a packed 32-bit word and four float channels, and offers channel
// arithmetic that leaves results unclamped until they are packed. FromByte masks its input, so the
// constructor only has to shift.
float FromByte(DWORD v) {
    return static_cast<float>(v & 0xff) * (1.0f / 255.0f);
}

// Clamps to 0..1 and rounds to the nearest of 256 steps.
DWORD ToByte(float v) {
    if (!(v > 0.0f))
        return 0; // also NaN
    if (v >= 1.0f)
        return 255;
    // Adding a half makes the truncation round: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<DWORD>(v * 255.0f + 0.5f);
}

} // namespace

D3DXCOLOR::D3DXCOLOR(DWORD argb)
    : r(FromByte(argb >> 16)), g(FromByte(argb >> 8)), b(FromByte(argb)), a(FromByte(argb >> 24)) {}

// ToByte's clamp keeps an overbright channel from spilling into its neighbour's bits.
D3DXCOLOR::operator DWORD() const {
    return (ToByte(a) << 24) | (ToByte(r) << 16) | (ToByte(g) << 8) | ToByte(b);
}

D3DXCOLOR* D3DXColorAdd(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2) {
    *pOut = *pC1 + *pC2;
    return pOut;
}
D3DXCOLOR* D3DXColorSubtract(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2) {
    *pOut = *pC1 - *pC2;
    return pOut;
}
D3DXCOLOR* D3DXColorScale(D3DXCOLOR* pOut, const D3DXCOLOR* pC, float s) {
    *pOut = *pC * s;
    return pOut;
}
// Alpha is carried over, not inverted.
D3DXCOLOR* D3DXColorNegative(D3DXCOLOR* pOut, const D3DXCOLOR* pC) {
    *pOut = {1.0f - pC->r, 1.0f - pC->g, 1.0f - pC->b, pC->a};
    return pOut;
}
// s is not clamped, so values outside 0..1 extrapolate.
D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2, float s) {
    *pOut = *pC1 + (*pC2 - *pC1) * s;
    return pOut;
}
D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2) {
    *pOut = {pC1->r * pC2->r, pC1->g * pC2->g, pC1->b * pC2->b, pC1->a * pC2->a};
    return pOut;
}
