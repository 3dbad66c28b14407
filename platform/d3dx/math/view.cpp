// View and projection matrices. Left-handed: the camera looks along +z of its
// view space; projections map view depth zn..zf to 0..1 after the divide by w.
#include "platform/d3dx/d3dx9math.h"

#include <cmath>

namespace {

// Rows: the camera's axes as columns, then minus the eye in those axes.
D3DXMATRIX ViewFromAxes(const D3DXVECTOR3& xAxis, const D3DXVECTOR3& yAxis, const D3DXVECTOR3& zAxis,
                        const D3DXVECTOR3& eye) {
    // Points are row vectors multiplied from the left, so each column yields one view coordinate,
    // and the last row moves the eye itself to the origin.
    return D3DXMATRIX(xAxis.x, yAxis.x, zAxis.x, 0, //
                      xAxis.y, yAxis.y, zAxis.y, 0, //
                      xAxis.z, yAxis.z, zAxis.z, 0, //
                      -D3DXVec3Dot(&xAxis, &eye), -D3DXVec3Dot(&yAxis, &eye), -D3DXVec3Dot(&zAxis, &eye), 1);
}

// The view matrix whose +z axis points along `forward`.
D3DXMATRIX LookAlong(const D3DXVECTOR3& eye, const D3DXVECTOR3& forward, const D3DXVECTOR3& up) {
    D3DXVECTOR3 zAxis, xAxis, yAxis;
    D3DXVec3Normalize(&zAxis, &forward);
    // The operand order fixes the handedness: up (0,1,0) cross z (0,0,1) gives x (1,0,0). An `up`
    // parallel to `forward` gives a zero product and so no usable x axis.
    D3DXVec3Cross(&xAxis, &up, &zAxis);
    D3DXVec3Normalize(&xAxis, &xAxis);
    // Needs no normalising, since zAxis and xAxis are already perpendicular unit vectors.
    D3DXVec3Cross(&yAxis, &zAxis, &xAxis);
    return ViewFromAxes(xAxis, yAxis, zAxis, eye);
}

} // namespace

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp) {
    *pOut = LookAlong(*pEye, *pAt - *pEye, *pUp);
    return pOut;
}

// Eye minus target turns +z away from the target, so what the camera sees has negative view z.
D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp) {
    *pOut = LookAlong(*pEye, *pEye - *pAt, *pUp);
    return pOut;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovy, float aspect, float zn, float zf) {
    float yScale = 1.0f / std::tan(fovy * 0.5f);
    float xScale = yScale / aspect;
    // With zn 1 and zf 5, q is 1.25: z = 1 gives (1.25 - 1.25) / 1 = 0 and z = 5 gives (6.25 -
    // 1.25) / 5 = 1. Equal planes would divide by zero.
    float q = zf / (zf - zn);
    *pOut = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
    return pOut;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* pOut, float fovy, float aspect, float zn, float zf) {
    float yScale = 1.0f / std::tan(fovy * 0.5f);
    float xScale = yScale / aspect;
    // Here w is -z, so q changes sign too: with zn 1 and zf 5 it is -1.25, and z = -5 gives (6.25
    // - 1.25) / 5 = 1.
    float q = zf / (zn - zf);
    *pOut = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, q, -1, 0, 0, zn * q, 0);
    return pOut;
}

// `w` and `h` measure the view volume at the near plane: x = w / 2 at z = zn lands on 1 after the
// divide.
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* pOut, float w, float h, float zn, float zf) {
    float q = zf / (zf - zn);
    *pOut = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
    return pOut;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* pOut, float w, float h, float zn, float zf) {
    *pOut = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
    return pOut;
}

D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* pOut, float w, float h, float zn, float zf) {
    *pOut = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zn - zf), 0, 0, 0, zn / (zn - zf), 1);
    return pOut;
}

// With l = 0 and r = 800, x scales by 1/400 and shifts by -1, so 0 maps to -1 and 800 to 1.
// Passing b larger than t flips y.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* pOut, float l, float r, float b, float t, float zn,
                                       float zf) {
    *pOut = D3DXMATRIX(2 / (r - l), 0, 0, 0,   //
                       0, 2 / (t - b), 0, 0,   //
                       0, 0, 1 / (zf - zn), 0, //
                       (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1);
    return pOut;
}
