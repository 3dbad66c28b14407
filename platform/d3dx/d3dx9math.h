// D3DX maths: vectors, matrices, quaternions, planes and colours of 32-bit
// floats, and the functions that act on them.
//
// Conventions: points are row vectors, transformed as p' = p * M, so in the
// product A * B the transform A applies first; translation sits in _41, _42,
// _43. The view and projection builders are left-handed unless named RH, and
// projections map depth to 0..1 after the divide by w.
//
// Functions take the result pointer first and return it (so calls nest); the
// result may alias an argument. The functions live in math/*.cpp.
#pragma once

#include "platform/d3d9/d3d9types.h"

// The degree or radian argument of the macros below is parenthesised and multiplied by a float
// factor, so an integer works too: D3DXToRadian(90) is 90 * 0.0174533 = 1.5708.
#define D3DX_PI (3.14159265358979323846f)
#define D3DX_1BYPI (1.0f / D3DX_PI)
#define D3DXToRadian(degree) ((degree) * (D3DX_PI / 180.0f))
#define D3DXToDegree(radian) ((radian) * (180.0f / D3DX_PI))

struct D3DXMATRIX;

// ---------------------------------------------------------------------------
// Vectors
// ---------------------------------------------------------------------------
struct D3DXVECTOR2 {
    // The members must stay adjacent and in this order, because the float pointer conversions hand
    // out &x and callers then index from it: v[1] is y.
    float x, y;

    // A plain "D3DXVECTOR2 v;" leaves x and y unset; "D3DXVECTOR2 v{}" zeroes them, since the
    // constructor is defaulted.
    D3DXVECTOR2() = default;
    // Reads two floats with no null check. Being explicit, it keeps a bare float pointer from
    // silently turning into a vector.
    explicit D3DXVECTOR2(const float* f) : x(f[0]), y(f[1]) {}
    D3DXVECTOR2(float fx, float fy) : x(fx), y(fy) {}

    // Points into the vector itself, so writes through it change the vector and it is valid only
    // as long as the vector lives.
    operator float*() { return &x; }
    operator const float*() const { return &x; }

    // v may be this same vector: each component reads only its own counterpart, so v += v doubles
    // it.
    D3DXVECTOR2& operator+=(const D3DXVECTOR2& v) {
        x += v.x;
        y += v.y;
        return *this;
    }
    D3DXVECTOR2& operator-=(const D3DXVECTOR2& v) {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    // s comes by value, which matters for calls such as v *= v.x: through a reference, y would be
    // scaled by the x already changed.
    D3DXVECTOR2& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    // One division and then multiplications, so a result may differ in the last bit from dividing
    // each component. Nothing checks for zero: (2, 0) / 0 gives infinity for x and NaN for y.
    D3DXVECTOR2& operator/=(float s) { return *this *= 1.0f / s; }

    D3DXVECTOR2 operator+() const { return *this; }
    D3DXVECTOR2 operator-() const { return {-x, -y}; }
    D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return {x + v.x, y + v.y}; }
    D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return {x - v.x, y - v.y}; }
    D3DXVECTOR2 operator*(float s) const { return {x * s, y * s}; }
    D3DXVECTOR2 operator/(float s) const { return *this * (1.0f / s); }
    // Allows the scalar on the left, as in 2.0f * v, which a member operator could not.
    friend D3DXVECTOR2 operator*(float s, const D3DXVECTOR2& v) { return v * s; }

    // Exact comparison with no tolerance: values that went through different arithmetic may differ
    // in the last bit, and a vector holding a NaN is unequal even to itself.
    bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const D3DXVECTOR2& v) const { return !(*this == v); }
};

// Adds constructors and operators to D3DVECTOR but no data, so the layout stays that of three
// packed floats and a pointer to it can be passed where a D3DVECTOR pointer is wanted.
struct D3DXVECTOR3 : D3DVECTOR {
    D3DXVECTOR3() = default;
    explicit D3DXVECTOR3(const float* f) : D3DVECTOR{f[0], f[1], f[2]} {}
    // Not explicit, so a plain D3DVECTOR, such as a field of an API structure, can be used
    // directly in the operators and functions here.
    D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}
    D3DXVECTOR3(float fx, float fy, float fz) : D3DVECTOR{fx, fy, fz} {}

    // Relies on the base declaring x, y, z one after another; index 2 is z.
    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXVECTOR3& operator+=(const D3DXVECTOR3& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    D3DXVECTOR3& operator-=(const D3DXVECTOR3& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    D3DXVECTOR3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // Goes through the reciprocal as in D3DXVECTOR2, so dividing by zero yields infinities or NaNs
    // and no error.
    D3DXVECTOR3& operator/=(float s) { return *this *= 1.0f / s; }

    D3DXVECTOR3 operator+() const { return *this; }
    D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }
    D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    D3DXVECTOR3 operator*(float s) const { return {x * s, y * s, z * s}; }
    D3DXVECTOR3 operator/(float s) const { return *this * (1.0f / s); }
    friend D3DXVECTOR3 operator*(float s, const D3DXVECTOR3& v) { return v * s; }

    bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};

// Also the result type of D3DXVec2Transform and D3DXVec3Transform, which keep w so that the caller
// can do the divide.
struct D3DXVECTOR4 {
    float x, y, z, w;

    D3DXVECTOR4() = default;
    explicit D3DXVECTOR4(const float* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}
    // Extends a 3D vector with a chosen w: 1 makes it a point that a matrix's translation moves, 0
    // a direction that it does not.
    D3DXVECTOR4(const D3DVECTOR& v, float fw) : x(v.x), y(v.y), z(v.z), w(fw) {}
    D3DXVECTOR4(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    // w is summed like the rest, so adding two points with w = 1 gives w = 2, and the divide by w
    // then yields their midpoint.
    D3DXVECTOR4& operator+=(const D3DXVECTOR4& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        w += v.w;
        return *this;
    }
    D3DXVECTOR4& operator-=(const D3DXVECTOR4& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        w -= v.w;
        return *this;
    }
    // Scales w as well, which leaves the position after the divide by w unchanged: (2, 4, 6, 1) *
    // 2 = (4, 8, 12, 2), still the point (2, 4, 6).
    D3DXVECTOR4& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    D3DXVECTOR4& operator/=(float s) { return *this *= 1.0f / s; }

    D3DXVECTOR4 operator+() const { return *this; }
    D3DXVECTOR4 operator-() const { return {-x, -y, -z, -w}; }
    D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const { return {x + v.x, y + v.y, z + v.z, w + v.w}; }
    D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const { return {x - v.x, y - v.y, z - v.z, w - v.w}; }
    D3DXVECTOR4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    D3DXVECTOR4 operator/(float s) const { return *this * (1.0f / s); }
    friend D3DXVECTOR4 operator*(float s, const D3DXVECTOR4& v) { return v * s; }

    bool operator==(const D3DXVECTOR4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const D3DXVECTOR4& v) const { return !(*this == v); }
};

// ---------------------------------------------------------------------------
// Matrix (row-major; m[row][col]; _41.._43 hold the translation)
// ---------------------------------------------------------------------------
struct D3DXMATRIX : D3DMATRIX {
    // Leaves the elements unset in a plain declaration, not at identity; call D3DXMatrixIdentity
    // where a neutral start is needed.
    D3DXMATRIX() = default;
    explicit D3DXMATRIX(const float* f);
    // Copies the elements of a plain D3DMATRIX; implicit, so such a matrix can be used directly in
    // the operators below.
    D3DXMATRIX(const D3DMATRIX& mat) : D3DMATRIX(mat) {}
    // Elements are listed row by row, so a translation is given by the thirteenth to fifteenth
    // arguments.
    D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23, float f24,
               float f31, float f32, float f33, float f34, float f41, float f42, float f43, float f44);

    // Indices count from 0, one less than in the member names: (3, 0) is _41, the x translation.
    // There is no range check.
    float& operator()(UINT row, UINT col) { return m[row][col]; }
    float operator()(UINT row, UINT col) const { return m[row][col]; }

    // The sixteen floats follow each other row by row, so element (row, col) is at index row * 4 +
    // col; _41 is index 12.
    operator float*() { return &_11; }
    operator const float*() const { return &_11; }

    // mat goes on the right, as operator* below depends on: it copies A, then applies *= B to get
    // A * B. So world *= t applies t after what world already does.
    D3DXMATRIX& operator*=(const D3DXMATRIX& mat);
    D3DXMATRIX& operator+=(const D3DXMATRIX& mat);
    D3DXMATRIX& operator-=(const D3DXMATRIX& mat);
    D3DXMATRIX& operator*=(float s);
    D3DXMATRIX& operator/=(float s) { return *this *= 1.0f / s; }

    D3DXMATRIX operator+() const { return *this; }
    D3DXMATRIX operator-() const { return *this * -1.0f; }
    // Works on a copy, so neither operand changes. The order of operands matters, unlike for + or
    // for a scalar factor.
    D3DXMATRIX operator*(const D3DXMATRIX& mat) const {
        D3DXMATRIX r = *this;
        return r *= mat;
    }
    D3DXMATRIX operator+(const D3DXMATRIX& mat) const {
        D3DXMATRIX r = *this;
        return r += mat;
    }
    D3DXMATRIX operator-(const D3DXMATRIX& mat) const {
        D3DXMATRIX r = *this;
        return r -= mat;
    }
    D3DXMATRIX operator*(float s) const {
        D3DXMATRIX r = *this;
        return r *= s;
    }
    D3DXMATRIX operator/(float s) const {
        D3DXMATRIX r = *this;
        return r /= s;
    }
    friend D3DXMATRIX operator*(float s, const D3DXMATRIX& mat) { return mat * s; }

    bool operator==(const D3DXMATRIX& mat) const;
    bool operator!=(const D3DXMATRIX& mat) const { return !(*this == mat); }
};

// ---------------------------------------------------------------------------
// Quaternion (x, y, z vector part, w scalar part), plane (a x + b y + c z + d = 0)
// ---------------------------------------------------------------------------
struct D3DXQUATERNION {
    // The scalar part comes last, also through the float pointers, so no rotation is (0, 0, 0, 1).
    // Code that stores w first must reorder before using the pointer constructor.
    float x, y, z, w;

    // Leaves the members unset in a plain declaration; use D3DXQuaternionIdentity for no rotation.
    D3DXQUATERNION() = default;
    explicit D3DXQUATERNION(const float* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}
    D3DXQUATERNION(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    // Compares components, not rotations: q and -q turn a vector the same way but are unequal
    // here.
    bool operator==(const D3DXQUATERNION& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const D3DXQUATERNION& q) const { return !(*this == q); }
};

// (a, b, c) is the normal. When it has length 1, putting a point into the equation gives its
// signed distance: the plane y = 5 is (0, 1, 0, -5), and the point (3, 7, 2) gives 7 - 5 = 2, on
// the side the normal faces.
struct D3DXPLANE {
    float a, b, c, d;

    D3DXPLANE() = default;
    explicit D3DXPLANE(const float* f) : a(f[0]), b(f[1]), c(f[2]), d(f[3]) {}
    D3DXPLANE(float fa, float fb, float fc, float fd) : a(fa), b(fb), c(fc), d(fd) {}

    operator float*() { return &a; }
    operator const float*() const { return &a; }

    // Compares coefficients, so (0, 1, 0, -5) and (0, 2, 0, -10) are unequal although they
    // describe the same plane.
    bool operator==(const D3DXPLANE& p) const { return a == p.a && b == p.b && c == p.c && d == p.d; }
    bool operator!=(const D3DXPLANE& p) const { return !(*this == p); }
};

// ---------------------------------------------------------------------------
// Colour: four floats, nominally 0..1. Converts to and from a packed
// D3DCOLOR (A8R8G8B8); the packed form clamps each channel and rounds.
// ---------------------------------------------------------------------------
struct D3DXCOLOR {
    // The order must match D3DCOLORVALUE, because the conversions below reinterpret this memory as
    // one. It differs from the packed form, where alpha is the top byte.
    float r, g, b, a;

    D3DXCOLOR() = default;
    // Implicit, so a packed constant can be given where a colour is expected: 0xFFFF0000 is opaque
    // red.
    D3DXCOLOR(DWORD argb);
    explicit D3DXCOLOR(const float* f) : r(f[0]), g(f[1]), b(f[2]), a(f[3]) {}
    D3DXCOLOR(const D3DCOLORVALUE& c) : r(c.r), g(c.g), b(c.b), a(c.a) {}
    D3DXCOLOR(float fr, float fg, float fb, float fa) : r(fr), g(fg), b(fb), a(fa) {}

    // Loses information: a channel of 1.5 is clamped and comes back as 1.0, so keep the floats
    // while a calculation is still going on.
    operator DWORD() const;
    operator float*() { return &r; }
    operator const float*() const { return &r; }
    // This and the three conversions below view the colour in place and copy nothing, so writing
    // through the non-const forms changes this object.
    operator D3DCOLORVALUE*() { return reinterpret_cast<D3DCOLORVALUE*>(&r); }
    operator const D3DCOLORVALUE*() const { return reinterpret_cast<const D3DCOLORVALUE*>(&r); }
    operator D3DCOLORVALUE&() { return *reinterpret_cast<D3DCOLORVALUE*>(&r); }
    operator const D3DCOLORVALUE&() const { return *reinterpret_cast<const D3DCOLORVALUE*>(&r); }

    // Alpha is added too, and nothing is clamped: 0.75 + 0.75 stays 1.5 until the colour is
    // packed.
    D3DXCOLOR& operator+=(const D3DXCOLOR& c) {
        r += c.r;
        g += c.g;
        b += c.b;
        a += c.a;
        return *this;
    }
    D3DXCOLOR& operator-=(const D3DXCOLOR& c) {
        r -= c.r;
        g -= c.g;
        b -= c.b;
        a -= c.a;
        return *this;
    }
    // Alpha is scaled along with the colour; save and restore it to dim a colour without making it
    // more transparent.
    D3DXCOLOR& operator*=(float s) {
        r *= s;
        g *= s;
        b *= s;
        a *= s;
        return *this;
    }
    D3DXCOLOR& operator/=(float s) { return *this *= 1.0f / s; }

    D3DXCOLOR operator+() const { return *this; }
    // Negates all four channels, alpha included, unlike D3DXColorNegative, which inverts within
    // 0..1 and keeps alpha.
    D3DXCOLOR operator-() const { return {-r, -g, -b, -a}; }
    D3DXCOLOR operator+(const D3DXCOLOR& c) const { return {r + c.r, g + c.g, b + c.b, a + c.a}; }
    D3DXCOLOR operator-(const D3DXCOLOR& c) const { return {r - c.r, g - c.g, b - c.b, a - c.a}; }
    D3DXCOLOR operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    D3DXCOLOR operator/(float s) const { return *this * (1.0f / s); }
    friend D3DXCOLOR operator*(float s, const D3DXCOLOR& c) { return c * s; }

    // Compares the unrounded floats, so colours that pack to the same D3DCOLOR may be unequal:
    // 0.501 and 0.502 both round to 128 of 255.
    bool operator==(const D3DXCOLOR& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const D3DXCOLOR& c) const { return !(*this == c); }
};

using LPD3DXVECTOR2 = D3DXVECTOR2*;
using LPD3DXVECTOR3 = D3DXVECTOR3*;
using LPD3DXVECTOR4 = D3DXVECTOR4*;
using LPD3DXMATRIX = D3DXMATRIX*;
using LPD3DXQUATERNION = D3DXQUATERNION*;
using LPD3DXPLANE = D3DXPLANE*;
using LPD3DXCOLOR = D3DXCOLOR*;

// ---------------------------------------------------------------------------
// 2D vectors (math/vector.cpp)
// ---------------------------------------------------------------------------
float D3DXVec2Length(const D3DXVECTOR2* pV);
// Saves the square root when only comparing distances: (3, 4) gives 25, to be compared with the
// squared radius, not the radius.
float D3DXVec2LengthSq(const D3DXVECTOR2* pV);
float D3DXVec2Dot(const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2);
// z of the 3D cross product: positive when V2 lies counter-clockwise of V1.
float D3DXVec2CCW(const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2);
D3DXVECTOR2* D3DXVec2Add(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2);
D3DXVECTOR2* D3DXVec2Subtract(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2);
D3DXVECTOR2* D3DXVec2Scale(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, float s);
D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2, float s);
// Works component by component, so the result may equal neither input: (1, 5) and (3, 2) give (1,
// 2). Together with D3DXVec2Maximize it can grow a bounding box point by point.
D3DXVECTOR2* D3DXVec2Minimize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2);
D3DXVECTOR2* D3DXVec2Maximize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV1, const D3DXVECTOR2* pV2);
// A zero vector normalises to zero.
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV);
// (x, y, 0, 1) * M
D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM);
// (x, y, 0, 1) * M, divided by its w
D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM);
// (x, y, 0, 0) * M
D3DXVECTOR2* D3DXVec2TransformNormal(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV, const D3DXMATRIX* pM);

// ---------------------------------------------------------------------------
// 3D vectors (math/vector.cpp)
// ---------------------------------------------------------------------------
float D3DXVec3Length(const D3DXVECTOR3* pV);
float D3DXVec3LengthSq(const D3DXVECTOR3* pV);
// For unit vectors this is the cosine of the angle between them: 1 for the same direction, 0 at
// right angles, -1 for opposite ones.
float D3DXVec3Dot(const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
// Perpendicular to both inputs; swapping them flips the sign. (1, 0, 0) with (0, 1, 0) gives (0,
// 0, 1), and parallel inputs give zero.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, float s);
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2, float s);
D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2);
// Divides by the length: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV);
// (x, y, z, 1) * M
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);
// (x, y, z, 1) * M, divided by its w
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);
// (x, y, z, 0) * M: directions, no translation
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM);
// Object space -> viewport (x, y in pixels, z in MinZ..MaxZ) through
// World * View * Projection; null matrices count as identity.
D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DVIEWPORT9* pViewport,
                             const D3DXMATRIX* pProjection, const D3DXMATRIX* pView,
                             const D3DXMATRIX* pWorld);
// The inverse of D3DXVec3Project; null when the combined matrix is singular.
D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DVIEWPORT9* pViewport,
                               const D3DXMATRIX* pProjection, const D3DXMATRIX* pView,
                               const D3DXMATRIX* pWorld);

// ---------------------------------------------------------------------------
// 4D vectors (math/vector.cpp)
// ---------------------------------------------------------------------------
float D3DXVec4Length(const D3DXVECTOR4* pV);
float D3DXVec4LengthSq(const D3DXVECTOR4* pV);
// w takes part, so a plane's coefficients dotted with a point whose w is 1 evaluate the plane
// equation.
float D3DXVec4Dot(const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2);
D3DXVECTOR4* D3DXVec4Add(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2);
D3DXVECTOR4* D3DXVec4Subtract(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2);
D3DXVECTOR4* D3DXVec4Scale(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, float s);
D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2, float s);
D3DXVECTOR4* D3DXVec4Minimize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2);
D3DXVECTOR4* D3DXVec4Maximize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV1, const D3DXVECTOR4* pV2);
// Divides by the length over all four components, not by w, so it is no substitute for the
// perspective divide: (0, 0, 3, 4) becomes (0, 0, 0.6, 0.8).
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV);
// Uses the vector's own w, which therefore decides how much of the translation is added, and does
// not divide the result.
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM);

// ---------------------------------------------------------------------------
// Matrices (math/matrix.cpp, math/view.cpp)
// ---------------------------------------------------------------------------
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut);
BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* pM);
// M1 applies first, so a full transform is built as world times view, then times projection.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2);
// (M1 * M2) transposed
D3DXMATRIX* D3DXMatrixMultiplyTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2);
// For a pure rotation the transpose is also the inverse; with scaling or translation in the matrix
// it is not.
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM);
// Zero means the matrix cannot be inverted. A negative value means the transform mirrors, which
// reverses the winding of triangles.
float D3DXMatrixDeterminant(const D3DXMATRIX* pM);
// Null (and *pOut unchanged) when M is singular; the determinant is stored
// in *pDeterminant when it is not null, also for a singular M.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, float* pDeterminant, const D3DXMATRIX* pM);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* pOut, float sx, float sy, float sz);
// Its place in a product matters: translating by (1, 0, 0) and then scaling by 2 puts the origin
// at (2, 0, 0), while scaling first leaves it at (1, 0, 0).
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, float x, float y, float z);
// Rotations by an angle in radians, clockwise when looking along the axis
// towards the origin (left-handed).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* pOut, float angle);
// A positive quarter turn takes +z to +x.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* pOut, float angle);
// A positive quarter turn takes +x to +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* pOut, float angle);
// The axis passes through the origin; to turn about another point, translate it to the origin
// first and back afterwards.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pV, float angle);
// Roll about z first, then pitch about x, then yaw about y.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, float yaw, float pitch, float roll);
// Expects a unit quaternion; with another length the matrix is no longer a pure rotation.
// Normalise first after a long chain of products.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ);

// View matrices: the eye at the origin looking along +z (LH) or -z (RH).
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp);
// The axes come from cross products with the viewing direction, so pEye and pAt must differ and
// pUp must not be parallel to the line between them.
D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp);
// Projections: view depth zn..zf maps to 0..1 after the divide by w.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovy, float aspect, float zn, float zf);
D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* pOut, float fovy, float aspect, float zn, float zf);
// w and h are the size of the view volume at the near plane, so changing zn alone also changes the
// field of view. Depth is not linear: with zn = 1 and zf = 100, a view depth of 2 already maps to
// about 0.505.
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* pOut, float w, float h, float zn, float zf);
// w stays 1, so size does not shrink with distance and depth is linear: with zn = 0 and zf = 100,
// z = 25 maps to 0.25.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* pOut, float w, float h, float zn, float zf);
D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* pOut, float w, float h, float zn, float zf);
// Takes the edges of the volume instead of its size. Passing l = 0, r = width, b = height, t = 0
// gives coordinates with the origin at the top left and y pointing down.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* pOut, float l, float r, float b, float t, float zn,
                                       float zf);

// ---------------------------------------------------------------------------
// Quaternions (math/quaternion.cpp)
// ---------------------------------------------------------------------------
D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* pOut);
float D3DXQuaternionLength(const D3DXQUATERNION* pQ);
// A negative result for two unit quaternions means that negating one of them, which keeps its
// rotation, gives the shorter way between them when blending.
float D3DXQuaternionDot(const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2);
// Negates x, y, z and keeps w; for a unit quaternion this is the opposite rotation.
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ);
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ);
// The rotation Q1 followed by Q2 (the product Q2 Q1 in Hamilton's order).
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1,
                                       const D3DXQUATERNION* pQ2);
// Built from half the angle: the axis times sin(angle / 2), with cos(angle / 2) as w. A quarter
// turn about y is (0, 0.7071, 0, 0.7071).
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pV, float angle);
// The same rotation as D3DXMatrixRotationYawPitchRoll.
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, float yaw, float pitch, float roll);

// ---------------------------------------------------------------------------
// Colours (math/color.cpp)
// ---------------------------------------------------------------------------
D3DXCOLOR* D3DXColorAdd(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2);
// Alpha is subtracted too, so the difference of two opaque colours has alpha 0.
D3DXCOLOR* D3DXColorSubtract(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2);
D3DXCOLOR* D3DXColorScale(D3DXCOLOR* pOut, const D3DXCOLOR* pC, float s);
// 1 - r, 1 - g, 1 - b; alpha kept
D3DXCOLOR* D3DXColorNegative(D3DXCOLOR* pOut, const D3DXCOLOR* pC);
// Blends alpha in step with the colour channels; s = 0 gives C1 and s = 1 gives C2.
D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2, float s);
// Channel by channel product
D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* pOut, const D3DXCOLOR* pC1, const D3DXCOLOR* pC2);
