// Matrix construction, arithmetic, inverse and the rotation builders
// (row vectors: p' = p * M; in A * B, A applies first).
#include "platform/d3dx/d3dx9math.h"

#include "platform/d3d9/matrix.h"

#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// D3DXMATRIX members
// ---------------------------------------------------------------------------
D3DXMATRIX::D3DXMATRIX(const float* f) {
    // Copies row by row, relying on the sixteen elements lying together from _11 on; f must point
    // to at least 16 floats.
    std::memcpy(&_11, f, sizeof(float) * 16);
}

D3DXMATRIX::D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23, float f24,
                       float f31, float f32, float f33, float f34, float f41, float f42, float f43,
                       float f44) {
    _11 = f11;
    _12 = f12;
    _13 = f13;
    _14 = f14;
    _21 = f21;
    _22 = f22;
    _23 = f23;
    _24 = f24;
    _31 = f31;
    _32 = f32;
    _33 = f33;
    _34 = f34;
    _41 = f41;
    _42 = f42;
    _43 = f43;
    _44 = f44;
}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& mat) {
    // Passing this as both output and input works because D3DXMatrixMultiply finishes in a local
    // before it writes.
    D3DXMatrixMultiply(this, this, &mat);
    return *this;
}
D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& mat) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] += mat.m[i][j];
    return *this;
}
D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& mat) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] -= mat.m[i][j];
    return *this;
}
D3DXMATRIX& D3DXMATRIX::operator*=(float s) {
    for (auto& row : m)
        for (float& v : row)
            v *= s;
    return *this;
}
// Exact comparison without tolerance: a matrix holding a NaN is not even equal to itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& mat) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != mat.m[i][j])
                return false;
    return true;
}

// ---------------------------------------------------------------------------
// Basic operations
// ---------------------------------------------------------------------------
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut) {
    *pOut = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return pOut;
}

// Rounding leftovers count as a difference, so a matrix times its computed inverse may well fail
// this test.
BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* pM) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return *pM == identity;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2) {
    *pOut = d3d9::MatrixProduct(*pM1, *pM2);
    return pOut;
}

// The product is taken first and then flipped, so a translation in its fourth row ends up in the
// fourth column.
D3DXMATRIX* D3DXMatrixMultiplyTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2) {
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, pM1, pM2);
    return D3DXMatrixTranspose(pOut, &r);
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM) {
    D3DXMATRIX r;
    // Writing straight into pOut would destroy elements still to be read when it is the same
    // matrix as pM.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = pM->m[j][i];
    *pOut = r;
    return pOut;
}

// ---------------------------------------------------------------------------
// Determinant and inverse (cofactors, in double precision)
// ---------------------------------------------------------------------------
namespace {

// The cofactors already carry their alternating signs, so D3DXMatrixInverse only has to transpose
// and scale them.
struct Cofactors {
    double c[4][4]; // c[i][j]: cofactor of element (i, j)
    double determinant;
};

// Twelve 2x2 minors are computed once and shared by the sixteen cofactors and the determinant.
// Working in double limits the loss when nearly equal products cancel.
Cofactors ComputeCofactors(const D3DXMATRIX& mat) {
    double a[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            a[i][j] = mat.m[i][j];
    // 2x2 minors of the lower two rows and of the upper two rows.
    double s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    // The digit names a column pair, the same for s and c: 0 is columns 0 and 1, 1 is 0 and 2, 2
    // is 0 and 3, 3 is 1 and 2, 4 is 1 and 3, 5 is 2 and 3. The s minors come from rows 0 and 1,
    // the c minors from rows 2 and 3.
    double s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    double s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    double s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    double s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    double s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    double c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    double c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    double c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    double c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    double c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    double c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];

    Cofactors r;
    // Leaving out an upper row keeps both lower ones, so these eight expand along the other upper
    // row with the c minors. c[0][0], without row 0 and column 0, runs along row 1.
    r.c[0][0] = a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3;
    r.c[0][1] = -(a[1][0] * c5 - a[1][2] * c2 + a[1][3] * c1);
    r.c[0][2] = a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0;
    r.c[0][3] = -(a[1][0] * c3 - a[1][1] * c1 + a[1][2] * c0);
    r.c[1][0] = -(a[0][1] * c5 - a[0][2] * c4 + a[0][3] * c3);
    r.c[1][1] = a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1;
    r.c[1][2] = -(a[0][0] * c4 - a[0][1] * c2 + a[0][3] * c0);
    r.c[1][3] = a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0;
    // Leaving out a lower row keeps both upper ones, so these use the s minors, along row 3 for
    // c[2] and row 2 for c[3].
    r.c[2][0] = a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3;
    r.c[2][1] = -(a[3][0] * s5 - a[3][2] * s2 + a[3][3] * s1);
    r.c[2][2] = a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0;
    r.c[2][3] = -(a[3][0] * s3 - a[3][1] * s1 + a[3][2] * s0);
    r.c[3][0] = -(a[2][1] * s5 - a[2][2] * s4 + a[2][3] * s3);
    r.c[3][1] = a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1;
    r.c[3][2] = -(a[2][0] * s4 - a[2][1] * s2 + a[2][3] * s0);
    r.c[3][3] = a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0;
    // Each upper minor meets the lower minor of the two other columns, s0 with c5 and so on. A
    // diagonal of 2, 3, 4, 1 gives s0 = 6, c5 = 4 and a determinant of 24.
    r.determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    return r;
}

} // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* pM) {
    return static_cast<float>(ComputeCofactors(*pM).determinant);
}

// Returns null and leaves pOut unwritten when there is no inverse, though the determinant is still
// reported if asked for. pOut may be pM itself.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, float* pDeterminant, const D3DXMATRIX* pM) {
    Cofactors cf = ComputeCofactors(*pM);
    if (pDeterminant)
        *pDeterminant = static_cast<float>(cf.determinant);
    // Only an exact zero or a non-finite determinant is refused; a nearly singular matrix still
    // gets an inverse, with very large elements.
    if (cf.determinant == 0.0 || !std::isfinite(cf.determinant))
        return nullptr;
    double scale = 1.0 / cf.determinant;
    D3DXMATRIX r;
    // The inverse is the transposed cofactor matrix over the determinant.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = static_cast<float>(cf.c[j][i] * scale);
    *pOut = r;
    return pOut;
}

// ---------------------------------------------------------------------------
// Builders
// ---------------------------------------------------------------------------
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* pOut, float sx, float sy, float sz) {
    *pOut = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return pOut;
}

// With row vectors the offset sits in the fourth row, where it is multiplied by w: points (w = 1)
// move, directions (w = 0) do not.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, float x, float y, float z) {
    *pOut = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return pOut;
}

// Angles are in radians. A quarter turn takes +y to +z.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* pOut, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *pOut = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return pOut;
}

// A quarter turn takes +z to +x, which is why the minus sign sits in the first row here, unlike
// the other two.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* pOut, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *pOut = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return pOut;
}

// A quarter turn takes +x to +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* pOut, float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *pOut = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return pOut;
}

// The axis may have any length but zero, as a normalised copy is used. For the z axis the elements
// reduce to those of D3DXMatrixRotationZ.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pV, float angle) {
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, pV);
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    *pOut = D3DXMATRIX(t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0, //
                       t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0, //
                       t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0, //
                       0, 0, 0, 1);
    return pOut;
}

// Roll applies first, then pitch, then yaw, the reverse of the parameter order.
// D3DXQuaternionRotationYawPitchRoll combines in the same order, and the two must stay in step.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, float yaw, float pitch, float roll) {
    D3DXMATRIX r, p, y;
    D3DXMatrixRotationZ(&r, roll);
    D3DXMatrixRotationX(&p, pitch);
    D3DXMatrixRotationY(&y, yaw);
    *pOut = r * p * y;
    return pOut;
}

// Expects a unit quaternion, since nothing is normalised here. With z = w = 0.7071, a quarter turn
// about z, the first row becomes (0, 1, 0), as from D3DXMatrixRotationZ.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ) {
    float x = pQ->x, y = pQ->y, z = pQ->z, w = pQ->w;
    *pOut = D3DXMATRIX(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0, //
                       2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0, //
                       2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0, //
                       0, 0, 0, 1);
    return pOut;
}
