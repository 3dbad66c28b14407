// Vector functions: lengths, products, blends and transforms of 2, 3 and 4
// component vectors (row vectors: v' = v * M).
#include "platform/d3dx/d3dx9math.h"

#include <algorithm>
#include <cmath>

namespace {

// (x, y, z, w) * M
D3DXVECTOR4 RowTimesMatrix(float x, float y, float z, float w, const D3DXMATRIX& m) {
    // Each result component is the vector times one column. The fourth row enters scaled by w, so
    // w = 1 applies the translation and w = 0 leaves it out; the transforms below differ mainly in
    // the w they pass.
    return {x * m._11 + y * m._21 + z * m._31 + w * m._41, x * m._12 + y * m._22 + z * m._32 + w * m._42,
            x * m._13 + y * m._23 + z * m._33 + w * m._43, x * m._14 + y * m._24 + z * m._34 + w * m._44};
}

} // namespace

// ---------------------------------------------------------------------------
// 2D
// ---------------------------------------------------------------------------
float D3DXVec2Length(const D3DXVECTOR2* pV) {
    return std::sqrt(D3DXVec2LengthSq(pV));
}
float D3DXVec2LengthSq(const D3DXVECTOR2* pV) {
    return pV->x * pV->x + pV->y * pV->y;
}
float D3DXVec2Dot(const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2) {
    return pV1->x * pV2->x + pV1->y * pV2->y;
}
// The z component of the cross product: (1, 0) and (0, 1) give 1, swapped they give -1, and
// parallel vectors give 0. With y up, positive means pV2 lies counter-clockwise from pV1.
float D3DXVec2CCW(const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2) {
    return pV1->x * pV2->y - pV1->y * pV2->x;
}

D3DXVECTOR2* D3DXVec2Add(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2) {
    *pOut = *pV1 + *pV2;
    return pOut;
}
D3DXVECTOR2* D3DXVec2Subtract(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2) {
    *pOut = *pV1 - *pV2;
    return pOut;
}
D3DXVECTOR2* D3DXVec2Scale(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, float s) {
    *pOut = *pV * s;
    return pOut;
}
// s = 0 gives pV1 and s = 1 gives pV2; s is not clamped. From (2, 4) to (6, 8), s = 0.25 gives (3,
// 5).
D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2, float s) {
    *pOut = *pV1 + (*pV2 - *pV1) * s;
    return pOut;
}
// Works per component, so the result can be neither input: (1, 5) and (3, 2) give (1, 2).
D3DXVECTOR2* D3DXVec2Minimize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2) {
    *pOut = {std::min(pV1->x, pV2->x), std::min(pV1->y, pV2->y)};
    return pOut;
}
D3DXVECTOR2* D3DXVec2Maximize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2) {
    *pOut = {std::max(pV1->x, pV2->x), std::max(pV1->y, pV2->y)};
    return pOut;
}
// A zero vector comes back as zero instead of being divided by its length.
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV) {
    float length = D3DXVec2Length(pV);
    *pOut = length > 0.0f ? *pV / length : D3DXVECTOR2(0.0f, 0.0f);
    return pOut;
}
// Treats the input as a point with z = 0 and w = 1, and returns all four components without
// dividing by w.
D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM) {
    *pOut = RowTimesMatrix(pV->x, pV->y, 0.0f, 1.0f, *pM);
    return pOut;
}
// Divides by the transformed w, which must not be zero for a finite result. Without projection in
// the matrix, w stays 1 and the division changes nothing.
D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM) {
    D3DXVECTOR4 r = RowTimesMatrix(pV->x, pV->y, 0.0f, 1.0f, *pM);
    *pOut = {r.x / r.w, r.y / r.w};
    return pOut;
}
// w = 0 keeps the translation out. The result is not normalised, so scaling in the matrix changes
// its length.
D3DXVECTOR2* D3DXVec2TransformNormal(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM) {
    D3DXVECTOR4 r = RowTimesMatrix(pV->x, pV->y, 0.0f, 0.0f, *pM);
    *pOut = {r.x, r.y};
    return pOut;
}

// ---------------------------------------------------------------------------
// 3D
// ---------------------------------------------------------------------------
float D3DXVec3Length(const D3DXVECTOR3* pV) {
    return std::sqrt(D3DXVec3LengthSq(pV));
}
// Skips the square root, which is enough for comparing lengths.
float D3DXVec3LengthSq(const D3DXVECTOR3* pV) {
    return D3DXVec3Dot(pV, pV);
}
float D3DXVec3Dot(const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2) {
    return pV1->x * pV2->x + pV1->y * pV2->y + pV1->z * pV2->z;
}
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2) {
    // Each component needs the others' inputs, so the result is built aside and pOut may be pV1 or
    // pV2. x cross y gives z, and swapping the inputs flips the sign.
    D3DXVECTOR3 r(pV1->y * pV2->z - pV1->z * pV2->y, pV1->z * pV2->x - pV1->x * pV2->z,
                  pV1->x * pV2->y - pV1->y * pV2->x);
    *pOut = r;
    return pOut;
}
D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2) {
    *pOut = *pV1 + *pV2;
    return pOut;
}
D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2) {
    *pOut = *pV1 - *pV2;
    return pOut;
}
D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, float s) {
    *pOut = *pV * s;
    return pOut;
}
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2, float s) {
    *pOut = *pV1 + (*pV2 - *pV1) * s;
    return pOut;
}
// Folding this over a set of points, with D3DXVec3Maximize alongside, yields the corners of their
// bounding box.
D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2) {
    *pOut = {std::min(pV1->x, pV2->x), std::min(pV1->y, pV2->y), std::min(pV1->z, pV2->z)};
    return pOut;
}
D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2) {
    *pOut = {std::max(pV1->x, pV2->x), std::max(pV1->y, pV2->y), std::max(pV1->z, pV2->z)};
    return pOut;
}
// Both axis rotation builders pass their axis through here, so a zero axis reaches them as zero,
// not as NaN.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV) {
    float length = D3DXVec3Length(pV);
    *pOut = length > 0.0f ? *pV / length : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    return pOut;
}
// Leaves the perspective divide to the caller, who gets w along with the position.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM) {
    *pOut = RowTimesMatrix(pV->x, pV->y, pV->z, 1.0f, *pM);
    return pOut;
}
// Includes the perspective divide; D3DXVec3Project and D3DXVec3Unproject rely on it for that.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM) {
    D3DXVECTOR4 r = RowTimesMatrix(pV->x, pV->y, pV->z, 1.0f, *pM);
    *pOut = {r.x / r.w, r.y / r.w, r.z / r.w};
    return pOut;
}
// For directions. Surface normals under uneven scaling need the inverse transpose of the matrix
// passed as pM.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM) {
    D3DXVECTOR4 r = RowTimesMatrix(pV->x, pV->y, pV->z, 0.0f, *pM);
    *pOut = {r.x, r.y, r.z};
    return pOut;
}

namespace {

D3DXMATRIX WorldViewProjection(const D3DXMATRIX* pProjection, const D3DXMATRIX* pView,
                               const D3DXMATRIX* pWorld) {
    D3DXMATRIX m;
    // Starting from identity lets a null matrix simply be skipped. With row vectors the factors go
    // on in the order they apply: world, view, projection.
    D3DXMatrixIdentity(&m);
    if (pWorld)
        m *= *pWorld;
    if (pView)
        m *= *pView;
    if (pProjection)
        m *= *pProjection;
    return m;
}

} // namespace

// Takes a point from object space to viewport coordinates; with a null pViewport the result stays
// in normalised device coordinates.
D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DVIEWPORT9* pViewport,
                             const D3DXMATRIX* pProjection, const D3DXMATRIX* pView,
                             const D3DXMATRIX* pWorld) {
    D3DXMATRIX m = WorldViewProjection(pProjection, pView, pWorld);
    D3DXVECTOR3 c;
    D3DXVec3TransformCoord(&c, pV, &m);
    if (pViewport) {
        const D3DVIEWPORT9& vp = *pViewport;
        // Maps -1..1 onto the viewport's width: 0.5 with X = 0 and Width = 640 gives 1.5 * 0.5 *
        // 640 = 480.
        c.x = vp.X + (1.0f + c.x) * 0.5f * vp.Width;
        // Screen y grows downwards, hence the minus sign: 1 lands on the top edge, -1 on the
        // bottom.
        c.y = vp.Y + (1.0f - c.y) * 0.5f * vp.Height;
        // Depth already runs from 0 to 1, so it is only fitted between MinZ and MaxZ.
        c.z = vp.MinZ + c.z * (vp.MaxZ - vp.MinZ);
    }
    *pOut = c;
    return pOut;
}

// Runs D3DXVec3Project backwards, and must get the same viewport and matrices to return to the
// starting point.
D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DVIEWPORT9* pViewport,
                               const D3DXMATRIX* pProjection, const D3DXMATRIX* pView,
                               const D3DXMATRIX* pWorld) {
    D3DXMATRIX m = WorldViewProjection(pProjection, pView, pWorld);
    D3DXMATRIX inverse;
    // A combined matrix without an inverse ends in null, with pOut untouched.
    if (!D3DXMatrixInverse(&inverse, nullptr, &m))
        return nullptr;
    D3DXVECTOR3 c = *pV;
    if (pViewport) {
        const D3DVIEWPORT9& vp = *pViewport;
        // Undoes the viewport mapping step by step: 480 of 640 gives 2 * 480 / 640 - 1 = 0.5.
        // Width and Height must not be zero, and MaxZ must differ from MinZ.
        c.x = 2.0f * (c.x - vp.X) / vp.Width - 1.0f;
        c.y = 1.0f - 2.0f * (c.y - vp.Y) / vp.Height;
        c.z = (c.z - vp.MinZ) / (vp.MaxZ - vp.MinZ);
    }
    // The inverse generally yields a w other than 1, so the divide in D3DXVec3TransformCoord is
    // needed here too.
    D3DXVec3TransformCoord(pOut, &c, &inverse);
    return pOut;
}

// ---------------------------------------------------------------------------
// 4D
// ---------------------------------------------------------------------------
float D3DXVec4Length(const D3DXVECTOR4* pV) {
    return std::sqrt(D3DXVec4LengthSq(pV));
}
float D3DXVec4LengthSq(const D3DXVECTOR4* pV) {
    return D3DXVec4Dot(pV, pV);
}
float D3DXVec4Dot(const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2) {
    return pV1->x * pV2->x + pV1->y * pV2->y + pV1->z * pV2->z + pV1->w * pV2->w;
}
D3DXVECTOR4* D3DXVec4Add(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2) {
    *pOut = *pV1 + *pV2;
    return pOut;
}
D3DXVECTOR4* D3DXVec4Subtract(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2) {
    *pOut = *pV1 - *pV2;
    return pOut;
}
D3DXVECTOR4* D3DXVec4Scale(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, float s) {
    *pOut = *pV * s;
    return pOut;
}
// w is blended like the other components.
D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2, float s) {
    *pOut = *pV1 + (*pV2 - *pV1) * s;
    return pOut;
}
D3DXVECTOR4* D3DXVec4Minimize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2) {
    *pOut = {std::min(pV1->x, pV2->x), std::min(pV1->y, pV2->y), std::min(pV1->z, pV2->z),
             std::min(pV1->w, pV2->w)};
    return pOut;
}
D3DXVECTOR4* D3DXVec4Maximize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2) {
    *pOut = {std::max(pV1->x, pV2->x), std::max(pV1->y, pV2->y), std::max(pV1->z, pV2->z),
             std::max(pV1->w, pV2->w)};
    return pOut;
}
// w counts towards the length and is scaled too: (0, 3, 0, 4) has length 5 and becomes (0, 0.6, 0,
// 0.8).
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV) {
    float length = D3DXVec4Length(pV);
    *pOut = length > 0.0f ? *pV / length : D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
    return pOut;
}
// Uses the vector's own w, so the caller decides whether the translation applies: 1 for a point, 0
// for a direction.
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM) {
    *pOut = RowTimesMatrix(pV->x, pV->y, pV->z, pV->w, *pM);
    return pOut;
}
