// Quaternions: unit quaternions as rotations, combined in the order they apply.
#include "platform/d3dx/d3dx9math.h"

#include <cmath>

// Handles rotations as quaternions whose w is the cosine of half the angle and whose x, y, z are
// the axis times its sine. The axis builder makes single rotations, the multiply chains them with
// pQ1 applying first, and the yaw-pitch-roll builder rests on both.
D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* pOut) {
    *pOut = {0, 0, 0, 1};
    return pOut;
}

float D3DXQuaternionLength(const D3DXQUATERNION* pQ) {
    return std::sqrt(D3DXQuaternionDot(pQ, pQ));
}

float D3DXQuaternionDot(const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2) {
    return pQ1->x * pQ2->x + pQ1->y * pQ2->y + pQ1->z * pQ2->z + pQ1->w * pQ2->w;
}

// For a unit quaternion this is the inverse rotation; for other lengths it is not.
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ) {
    *pOut = {-pQ->x, -pQ->y, -pQ->z, pQ->w};
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ) {
    float length = D3DXQuaternionLength(pQ);
    // A zero quaternion has no direction and stays zero instead of being divided by zero.
    if (length > 0.0f) {
        float s = 1.0f / length;
        *pOut = {pQ->x * s, pQ->y * s, pQ->z * s, pQ->w * s};
    } else {
        *pOut = {0, 0, 0, 0};
    }
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1,
                                       const D3DXQUATERNION* pQ2) {
    // Hamilton product p q with p = Q2, q = Q1: q applies first.
    const D3DXQUATERNION& p = *pQ2;
    const D3DXQUATERNION& q = *pQ1;
    // p and q refer to the inputs themselves, so the result is built aside in case pOut is one of
    // them.
    D3DXQUATERNION r(p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, //
                     p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x, //
                     p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, //
                     p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
    *pOut = r;
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pV, float angle) {
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, pV);
    // Half the angle: a quarter turn about z gives z = w = 0.7071.
    float s = std::sin(angle * 0.5f);
    *pOut = {v.x * s, v.y * s, v.z * s, std::cos(angle * 0.5f)};
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, float yaw, float pitch, float roll) {
    D3DXQUATERNION qRoll, qPitch, qYaw;
    D3DXVECTOR3 xAxis(1, 0, 0), yAxis(0, 1, 0), zAxis(0, 0, 1);
    D3DXQuaternionRotationAxis(&qRoll, &zAxis, roll);
    D3DXQuaternionRotationAxis(&qPitch, &xAxis, pitch);
    D3DXQuaternionRotationAxis(&qYaw, &yAxis, yaw);
    D3DXQUATERNION rp;
    // Roll, then pitch, then yaw, matching D3DXMatrixRotationYawPitchRoll.
    D3DXQuaternionMultiply(&rp, &qRoll, &qPitch);
    return D3DXQuaternionMultiply(pOut, &rp, &qYaw);
}
