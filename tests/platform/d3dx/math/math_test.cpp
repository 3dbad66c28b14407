// D3DX maths against hand-computed values: transforms of points by every
// matrix builder (row vectors, left-handed), products and their order,
// inverses, colours and quaternions.
#include "platform/d3dx/d3dx9math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

// An absolute tolerance, suited to the small values used here. Tests whose results lose more
// precision pass their own.
constexpr float kTol = 1e-5f;

::testing::AssertionResult Near(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float tol = kTol) {
    // Written as "within tolerance" for success, so a NaN component, for which every comparison is
    // false, ends in the failure below.
    if (std::fabs(got.x - want.x) <= tol && std::fabs(got.y - want.y) <= tol &&
        std::fabs(got.z - want.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << "), want ("
                                         << want.x << ", " << want.y << ", " << want.z << ")";
}

::testing::AssertionResult Near(const D3DXMATRIX& got, const D3DXMATRIX& want, float tol = kTol) {
    // Stops at the first element that is off and names it. The negated comparison makes a NaN
    // count as off, where a plain "greater than" would let it pass.
    for (UINT r = 0; r < 4; ++r)
        for (UINT c = 0; c < 4; ++c)
            if (!(std::fabs(got(r, c) - want(r, c)) <= tol))
                return ::testing::AssertionFailure()
                       << "element (" << r << ", " << c << ") is " << got(r, c) << ", want " << want(r, c);
    return ::testing::AssertionSuccess();
}

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    // The D3DX builders return the pointer they were given, so this copies the filled matrix out
    // before the local one goes away. The helpers below do the same, which lets tests build
    // matrices inside expressions.
    return *D3DXMatrixIdentity(&m);
}
D3DXMATRIX RotY(float a) {
    D3DXMATRIX m;
    return *D3DXMatrixRotationY(&m, a);
}
D3DXMATRIX RotX(float a) {
    D3DXMATRIX m;
    return *D3DXMatrixRotationX(&m, a);
}
D3DXMATRIX RotZ(float a) {
    D3DXMATRIX m;
    return *D3DXMatrixRotationZ(&m, a);
}
D3DXMATRIX Trans(float x, float y, float z) {
    D3DXMATRIX m;
    return *D3DXMatrixTranslation(&m, x, y, z);
}
D3DXMATRIX Scale(float x, float y, float z) {
    D3DXMATRIX m;
    return *D3DXMatrixScaling(&m, x, y, z);
}
// Takes the vectors by value so that callers can write them in braces; D3DX itself wants
// addresses.
D3DXMATRIX LookAtLH(D3DXVECTOR3 eye, D3DXVECTOR3 at, D3DXVECTOR3 up) {
    D3DXMATRIX m;
    return *D3DXMatrixLookAtLH(&m, &eye, &at, &up);
}

// ---------------------------------------------------------------------------
// A point through a matrix, computed by hand
// ---------------------------------------------------------------------------
struct TransformCase {
    const char* name;
    // A function rather than a matrix, so D3DX runs inside the test and not while the table is
    // being initialised.
    std::function<D3DXMATRIX()> matrix;
    D3DXVECTOR3 point;
    D3DXVECTOR3 expected; // after the divide by w
};

const float kHalfPi = D3DX_PI / 2;

// Points are row vectors, so the left factor of a product acts first. Scaling then translation
// takes (1, 1, 1) to (2, 2, 2) and then (3, 2, 2); the other order gives (2, 1, 1) and then (4, 2,
// 2). These pairs would catch a product with its factors swapped.
const TransformCase kTransformCases[] = {
    // [c 0 -s; 0 1 0; s 0 c]: row (1,0,0) picks the first row (0, 0, -1).
    {"RotationY quarter turn sends +x to -z", [] { return RotY(kHalfPi); }, {1, 0, 0}, {0, 0, -1}},
    {"RotationY quarter turn sends +z to +x", [] { return RotY(kHalfPi); }, {0, 0, 1}, {1, 0, 0}},
    {"RotationX quarter turn sends +y to +z", [] { return RotX(kHalfPi); }, {0, 1, 0}, {0, 0, 1}},
    {"RotationZ quarter turn sends +x to +y", [] { return RotZ(kHalfPi); }, {1, 0, 0}, {0, 1, 0}},
    {"RotationY half turn", [] { return RotY(D3DX_PI); }, {1, 2, 3}, {-1, 2, -3}},
    {"Translation adds its offset", [] { return Trans(4, 5, 6); }, {1, 2, 3}, {5, 7, 9}},
    {"Scaling scales each axis", [] { return Scale(2, 3, 4); }, {1, 1, -1}, {2, 3, -4}},
    {"Scaling then translation", [] { return Scale(2, 2, 2) * Trans(1, 0, 0); }, {1, 1, 1}, {3, 2, 2}},
    {"translation then scaling", [] { return Trans(1, 0, 0) * Scale(2, 2, 2); }, {1, 1, 1}, {4, 2, 2}},
    {"rotation then translation (the object's world matrix)",
     [] { return RotY(kHalfPi) * Trans(0, 0, -0.5f); },
     {1, 0, 0},
     {0, 0, -1.5f}},
    {"the room's world matrix maps +x to +z scaled by 3.5",
     [] { return Scale(3.5f, 3.5f, 3.5f) * RotY(-kHalfPi); },
     {1, 0, 0},
     {0, 0, 3.5f}},
    {"RotationAxis about y equals RotationY",
     [] {
         D3DXMATRIX m;
         // The axis has length 2 on purpose: the result must equal that of a unit axis, so the
         // length may not leak into the matrix.
         D3DXVECTOR3 axis(0, 2, 0);
         return *D3DXMatrixRotationAxis(&m, &axis, kHalfPi);
     },
     {1, 0, 0},
     {0, 0, -1}},
    {"RotationAxis about the diagonal cycles the axes",
     [] {
         D3DXMATRIX m;
         D3DXVECTOR3 axis(1, 1, 1);
         // A third of a turn about the diagonal takes x to y, y to z and z to x, so every
         // off-diagonal term of the formula matters.
         return *D3DXMatrixRotationAxis(&m, &axis, 2 * D3DX_PI / 3);
     },
     {1, 0, 0},
     {0, 1, 0}},
    {"YawPitchRoll with yaw alone is RotationY",
     [] {
         D3DXMATRIX m;
         return *D3DXMatrixRotationYawPitchRoll(&m, kHalfPi, 0, 0);
     },
     {1, 0, 0},
     {0, 0, -1}},
    // Roll (z) first sends x to y, then pitch (x) sends y to z, then yaw (y) sends z to x.
    {"YawPitchRoll applies roll, then pitch, then yaw",
     [] {
         D3DXMATRIX m;
         return *D3DXMatrixRotationYawPitchRoll(&m, kHalfPi, kHalfPi, kHalfPi);
     },
     {1, 0, 0},
     {1, 0, 0}},
    {"quaternion of a quarter yaw sends +x to -z",
     [] {
         D3DXQUATERNION q;
         D3DXMATRIX m;
         // The arguments are yaw, pitch, roll, as for the matrix builder. The case checks the
         // quaternion and its conversion to a matrix together.
         D3DXQuaternionRotationYawPitchRoll(&q, kHalfPi, 0, 0);
         return *D3DXMatrixRotationQuaternion(&m, &q);
     },
     {1, 0, 0},
     {0, 0, -1}},
    // Eye on +z looking at the origin: view +z points to -z in the world,
    // view +x is up x forward = (0,1,0) x (0,0,-1) = (-1,0,0).
    {"LookAt puts the target at view depth 4",
     [] {
         // The eye is 4 units from the target, and in a left-handed view what lies ahead has
         // positive depth.
         return LookAtLH({0, 0, 4}, {0, 0, 0}, {0, 1, 0});
     },
     {0, 0, 0},
     {0, 0, 4}},
    {"LookAt from +z mirrors world x",
     [] {
         // View x is world -x here, so 1 becomes -1. Height stays 2, and the depth is 4 because
         // the point lies in the target's plane.
         return LookAtLH({0, 0, 4}, {0, 0, 0}, {0, 1, 0});
     },
     {1, 2, 0},
     {-1, 2, 4}},
    {"LookAt maps the eye to the origin",
     [] {
         // An oblique view, where all three axes are mixed. The eye must still land on the origin,
         // which checks the translation row against the rotated axes.
         return LookAtLH({1, 2, 3}, {4, -1, 0}, {0, 1, 0});
     },
     {1, 2, 3},
     {0, 0, 0}},
    {"LookAtRH puts the target at view depth -4",
     [] {
         D3DXMATRIX m;
         D3DXVECTOR3 eye(0, 0, 4), at(0, 0, 0), up(0, 1, 0);
         // Same eye and target as the left-handed case. A right-handed view looks along -z, so the
         // depth only changes its sign.
         return *D3DXMatrixLookAtRH(&m, &eye, &at, &up);
     },
     {0, 0, 0},
     {0, 0, -4}},
    // fov 90 degrees, aspect 1, zn 1, zf 3: q = 1.5, z' = (1.5 z - 1.5) / z.
    {"perspective maps the near plane to depth 0",
     [] {
         D3DXMATRIX m;
         // At z = 1 the numerator is 1.5 - 1.5 = 0, so the depth is 0.
         return *D3DXMatrixPerspectiveFovLH(&m, kHalfPi, 1, 1, 3);
     },
     {0, 0, 1},
     {0, 0, 0}},
    {"perspective maps the far plane to depth 1",
     [] {
         D3DXMATRIX m;
         // At z = 3 the depth is (4.5 - 1.5) / 3 = 1.
         return *D3DXMatrixPerspectiveFovLH(&m, kHalfPi, 1, 1, 3);
     },
     {0, 0, 3},
     {0, 0, 1}},
    {"perspective maps depth 2 to 0.75 and the frustum edge to x = 1",
     [] {
         D3DXMATRIX m;
         // At z = 2 the depth is (3 - 1.5) / 2 = 0.75, past the middle although the point is
         // halfway between the planes. With 90 degrees the scale is 1, so x = 2 divided by w = 2
         // gives the edge.
         return *D3DXMatrixPerspectiveFovLH(&m, kHalfPi, 1, 1, 3);
     },
     {2, -2, 2},
     {1, -1, 0.75f}},
    {"perspective divides x by the aspect",
     [] {
         D3DXMATRIX m;
         // Aspect 2 halves the x scale: 2 * 0.5 / 2 = 0.5. The depth is that of the case before.
         return *D3DXMatrixPerspectiveFovLH(&m, kHalfPi, 2, 1, 3);
     },
     {2, 0, 2},
     {0.5f, 0, 0.75f}},
    {"PerspectiveFovRH looks along -z",
     [] {
         D3DXMATRIX m;
         // Here w is -z, so a point at z = -2 has w = 2 and the same depth, 0.75, as its
         // left-handed mirror image.
         return *D3DXMatrixPerspectiveFovRH(&m, kHalfPi, 1, 1, 3);
     },
     {2, 0, -2},
     {1, 0, 0.75f}},
    {"OrthoLH maps the box corner to (1, 1, 1)",
     [] {
         D3DXMATRIX m;
         // Width 4 and height 2 are full sizes around the axis, so the corner is at x = 2, y = 1.
         // The depth is (3 - 1) / (3 - 1) = 1.
         return *D3DXMatrixOrthoLH(&m, 4, 2, 1, 3);
     },
     {2, 1, 3},
     {1, 1, 1}},
    {"OrthoLH maps the near centre to (0, 0, 0)",
     [] {
         D3DXMATRIX m;
         return *D3DXMatrixOrthoLH(&m, 4, 2, 1, 3);
     },
     {0, 0, 1},
     {0, 0, 0}},
    {"OrthoOffCenterLH maps (l, b, zn) to (-1, -1, 0)",
     [] {
         D3DXMATRIX m;
         // The arguments run left, right, bottom, top, near, far. With left = 0 and right = 4, x =
         // 0 maps to 2 * 0 / 4 - 1 = -1.
         return *D3DXMatrixOrthoOffCenterLH(&m, 0, 4, 0, 2, 0, 1);
     },
     {0, 0, 0},
     {-1, -1, 0}},
    {"OrthoOffCenterLH maps (r, t, zf) to (1, 1, 1)",
     [] {
         D3DXMATRIX m;
         // The opposite corner of the same box; the two cases together fix both the scale and the
         // offset of each axis.
         return *D3DXMatrixOrthoOffCenterLH(&m, 0, 4, 0, 2, 0, 1);
     },
     {4, 2, 1},
     {1, 1, 1}},
};

TEST(D3DXMath, TransformsMatchHandComputedPoints) {
    for (const TransformCase& c : kTransformCases) {
        D3DXMATRIX m = c.matrix();
        D3DXVECTOR3 out;
        // The point is taken with w = 1 and the result divided by its w. That divide changes
        // nothing for rotations, scalings and translations, and is what makes the perspective
        // cases come out.
        D3DXVec3TransformCoord(&out, &c.point, &m);
        EXPECT_TRUE(Near(out, c.expected)) << c.name;
    }
}

TEST(D3DXMath, PerspectiveMatrixHasTheStandardLayout) {
    D3DXMATRIX m;
    const float zn = 0.5f, zf = 10.0f, fov = D3DX_PI / 4, aspect = 1.5f;
    D3DXMatrixPerspectiveFovLH(&m, fov, aspect, zn, zf);
    // The field of view is the full vertical angle, so the scale is the cotangent of half of it,
    // and x is further divided by the aspect.
    float yScale = 1.0f / std::tan(fov / 2);
    // Elements are given row by row. The 1 at the end of the third row copies view z into w, and
    // the fourth row holds the depth offset, as row vectors need. For these planes the depth scale
    // is 10 / 9.5, about 1.0526, and the offset about -0.5263.
    D3DXMATRIX want(yScale / aspect, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0,
                    -zn * zf / (zf - zn), 0);
    EXPECT_TRUE(Near(m, want));
}

TEST(D3DXMath, PointsBetweenNearAndFarGetDepthsInZeroToOne) {
    D3DXMATRIX view = LookAtLH({0, 0, 4}, {0, 0, 0}, {0, 1, 0});
    D3DXMATRIX proj;
    D3DXMatrixPerspectiveFovLH(&proj, D3DXToRadian(50.0f), 4.0f / 3.0f, 0.5f, 10.0f);
    // View first, then projection. The eye is at z = 4 looking towards -z, so a point at world z
    // has view depth 4 - z.
    D3DXMATRIX vp = view * proj;
    // Below every depth the loop accepts, so the first point passes the growth check.
    float previous = -1.0f;
    // Starts just behind the near plane and stops before the far one, because the bounds checked
    // below are strict and a point on either plane would fail them.
    for (float z = 3.4f; z > -5.9f; z -= 0.5f) { // view depths 0.6 .. 9.9
        D3DXVECTOR3 p(0, 0, z), out;
        D3DXVec3TransformCoord(&out, &p, &vp);
        EXPECT_GT(out.z, 0.0f) << "world z " << z;
        EXPECT_LT(out.z, 1.0f) << "world z " << z;
        EXPECT_GT(out.z, previous) << "depth grows with distance, world z " << z;
        previous = out.z;
    }
}

// ---------------------------------------------------------------------------
// Products, inverse, determinant
// ---------------------------------------------------------------------------
TEST(D3DXMath, MultiplyIsRowByColumn) {
    // Neither matrix is symmetric and they do not commute, so swapped factors or a column-by-row
    // product would give a different result.
    D3DXMATRIX a(1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1);
    D3DXMATRIX b(2, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1);
    // Row 0 of a (1,2,0,0) times b = (1*2 + 2*1, 2*1, 0, 0); row 3 (3,0,0,1) = (6, 5, 0, 1).
    D3DXMATRIX want(4, 2, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 6, 5, 0, 1);
    D3DXMATRIX out;
    EXPECT_TRUE(Near(*D3DXMatrixMultiply(&out, &a, &b), want));
    EXPECT_TRUE(Near(a * b, want));
    // Works on a copy because the original a is needed again for the aliasing check.
    D3DXMATRIX c = a;
    c *= b;
    EXPECT_TRUE(Near(c, want));
    // The result may alias an argument.
    D3DXMatrixMultiply(&a, &a, &b);
    // Writing elements straight into a would overwrite values that later elements still read. This
    // check comes last, since a holds the product from here on.
    EXPECT_TRUE(Near(a, want));
}

TEST(D3DXMath, ConstructorsAccessorsAndArithmetic) {
    float f[16];
    // Element (r, c) holds 4r + c + 1, so each value tells its own position and a swapped index
    // shows at once.
    for (int i = 0; i < 16; ++i)
        f[i] = float(i + 1);
    D3DXMATRIX m(f);
    D3DXMATRIX n(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_TRUE(m == n);
    // Indices in parentheses count from zero: row 1, column 2 is 4 + 2 + 1 = 7.
    EXPECT_EQ(m(1, 2), 7.0f);
    // The named members count from one, so _43 is row 3, column 2 in the other notation: 15.
    EXPECT_EQ(m._43, 15.0f);
    // As a flat array the matrix runs row by row, so index 4 is the start of the second row.
    EXPECT_EQ(static_cast<float*>(m)[4], 5.0f);
    // The accessor gives a reference to write through. One changed element must be enough to make
    // the matrices unequal.
    m(3, 0) = 0.0f;
    EXPECT_TRUE(m != n);
    D3DXMATRIX sum = n + n, diff = sum - n;
    EXPECT_EQ(sum(2, 3), 24.0f);
    // Exact equality is sound here, because sums and differences of small whole numbers have no
    // rounding in float.
    EXPECT_TRUE(diff == n);
    // Translation sits in the fourth row, so _42 is the y offset.
    EXPECT_TRUE(Trans(1, 2, 3)._42 == 2.0f);

    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &n);
    EXPECT_EQ(t(0, 3), 13.0f);
    EXPECT_EQ(t(3, 0), 4.0f);
    // An angle of zero gives a sine of 0 and a cosine of 1, so no rounding stands between this
    // product and the exact identity.
    D3DXMATRIX unit = RotY(0) * Trans(0, 0, 0);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&unit));
    EXPECT_FALSE(D3DXMatrixIsIdentity(&n));
}

TEST(D3DXMath, InverseTimesMatrixIsIdentity) {
    // Its last column is not 0, 0, 0, 1, so an inverse that takes a shortcut for rotations and
    // translations would fail on it.
    D3DXMATRIX general(2, 1, 0, 0.5f, -1, 3, 1, 0, 0, 2, 4, 1, 1, -2, 3, 2);
    const D3DXMATRIX cases[] = {
        Trans(1, -2, 3),
        Scale(2, 0.5f, 4),
        RotY(0.3f) * RotX(-1.1f) * Trans(5, 6, 7),
        LookAtLH({1, 2, 3}, {0, 0, 0}, {0, 1, 0}),
        general,
    };
    for (const D3DXMATRIX& m : cases) {
        D3DXMATRIX inv;
        // The determinant pointer may be null when the caller does not want it. The assertion
        // stops before inv is read unset.
        ASSERT_NE(D3DXMatrixInverse(&inv, nullptr, &m), nullptr);
        // Both orders are checked, so a mistake that happens to cancel on one side is still seen.
        EXPECT_TRUE(Near(inv * m, Identity(), 1e-5f));
        EXPECT_TRUE(Near(m * inv, Identity(), 1e-5f));
    }
}

TEST(D3DXMath, DeterminantAndSingularMatrices) {
    D3DXMATRIX m = Scale(2, 3, 4);
    EXPECT_FLOAT_EQ(D3DXMatrixDeterminant(&m), 24.0f);
    // A rotation keeps volume and a translation does not affect the determinant, so the product
    // stays at 1 up to rounding.
    D3DXMATRIX r = RotY(0.7f) * Trans(3, 2, 1);
    EXPECT_NEAR(D3DXMatrixDeterminant(&r), 1.0f, 1e-6f);

    // A zero scale on y flattens space, so nothing can undo it and the determinant is exactly 0.
    D3DXMATRIX singular = Scale(1, 0, 1);
    // A recognisable value, so that any write to the output during the failing call shows. The
    // determinant starts at -1 for the same reason.
    D3DXMATRIX out = Trans(9, 9, 9);
    float det = -1;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &singular), nullptr);
    // The determinant is reported even though the inverse fails, so the caller can tell why.
    EXPECT_EQ(det, 0.0f);
    EXPECT_TRUE(out == Trans(9, 9, 9)) << "a failed inverse leaves its output alone";

    float det2 = 0;
    D3DXMATRIX inv;
    ASSERT_NE(D3DXMatrixInverse(&inv, &det2, &m), nullptr);
    EXPECT_FLOAT_EQ(det2, 24.0f);
    // The inverse of a scaling holds the reciprocals of 2, 3 and 4.
    EXPECT_TRUE(Near(inv, Scale(0.5f, 1.0f / 3, 0.25f)));
}

// ---------------------------------------------------------------------------
// Vectors
// ---------------------------------------------------------------------------
TEST(D3DXMath, VectorFunctions) {
    // The third vector has a whole length: 9 + 16 + 144 = 169, which is 13 squared.
    D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), z, v(3, 4, 12);
    EXPECT_TRUE(Near(*D3DXVec3Cross(&z, &x, &y), {0, 0, 1}));
    EXPECT_FLOAT_EQ(D3DXVec3Length(&v), 13.0f);
    EXPECT_FLOAT_EQ(D3DXVec3LengthSq(&v), 169.0f);
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&v, &y), 4.0f);
    D3DXVECTOR3 n;
    EXPECT_TRUE(Near(*D3DXVec3Normalize(&n, &v), {3.0f / 13, 4.0f / 13, 12.0f / 13}));
    D3DXVECTOR3 zero(0, 0, 0);
    // A zero vector has no direction; the result must be zero and not the NaN of a division by its
    // length.
    EXPECT_TRUE(Near(*D3DXVec3Normalize(&n, &zero), {0, 0, 0}));
    D3DXVECTOR3 l;
    // Halfway from (1, 0, 0) to (3, 4, 12): (1 + 3) / 2 = 2, then 2 and 6.
    EXPECT_TRUE(Near(*D3DXVec3Lerp(&l, &x, &v, 0.5f), {2, 2, 6}));
    D3DXVECTOR3 w(5, -1, 12);
    // Taken component by component, so the result (3, -1, 12) mixes both vectors and equals
    // neither.
    EXPECT_TRUE(Near(*D3DXVec3Minimize(&l, &v, &w), {3, -1, 12}));
    EXPECT_TRUE(Near(*D3DXVec3Maximize(&l, &v, &w), {5, 4, 12}));
    EXPECT_TRUE(Near(*D3DXVec3Subtract(&l, &v, &x), {2, 4, 12}));
    EXPECT_TRUE(Near(*D3DXVec3Scale(&l, &x, -2), {-2, 0, 0}));
    EXPECT_TRUE(Near(v * 2 - x, {5, 8, 24}));

    D3DXVECTOR2 a(3, 4), b(1, 0);
    EXPECT_FLOAT_EQ(D3DXVec2Length(&a), 5.0f);
    EXPECT_FLOAT_EQ(D3DXVec2Dot(&a, &b), 3.0f);
    // The z part of the cross product, 1 * 4 - 0 * 3 = 4. Its sign depends on the order of the
    // arguments, so b comes first deliberately.
    EXPECT_FLOAT_EQ(D3DXVec2CCW(&b, &a), 4.0f);
    D3DXVECTOR4 p(1, 2, 3, 4);
    EXPECT_FLOAT_EQ(D3DXVec4Dot(&p, &p), 30.0f);
}

TEST(D3DXMath, TransformNormalIgnoresTranslationAndTransformKeepsW) {
    D3DXMATRIX m = RotZ(kHalfPi) * Trans(10, 20, 30);
    D3DXVECTOR3 v(1, 0, 0), out;
    // The vector is taken with w = 0, so the fourth row, which holds the translation, adds
    // nothing.
    EXPECT_TRUE(Near(*D3DXVec3TransformNormal(&out, &v, &m), {0, 1, 0}));
    D3DXVECTOR4 h;
    D3DXVec3Transform(&h, &v, &m);
    // With w = 1 the turned vector (0, 1, 0) is moved by (10, 20, 30).
    EXPECT_TRUE(Near({h.x, h.y, h.z}, {10, 21, 30}));
    EXPECT_FLOAT_EQ(h.w, 1.0f);
    // The four-component transform takes w from the caller; w = 0 makes it act like the one for
    // normals.
    D3DXVECTOR4 in4(1, 0, 0, 0), out4;
    D3DXVec4Transform(&out4, &in4, &m);
    EXPECT_TRUE(Near({out4.x, out4.y, out4.z}, {0, 1, 0}));
    D3DXVECTOR2 p2(1, 0), o2;
    // A 2D point counts as z = 0, w = 1, so it lands where the 3D point did, without its z.
    D3DXVec2TransformCoord(&o2, &p2, &m);
    EXPECT_NEAR(o2.x, 10.0f, kTol);
    EXPECT_NEAR(o2.y, 21.0f, kTol);
}

TEST(D3DXMath, ProjectAndUnprojectAreInverse) {
    D3DVIEWPORT9 viewport = {0, 0, 640, 480, 0.0f, 1.0f};
    // The world matrix only turns about y, so the origin stays put and the camera still looks
    // straight at it.
    D3DXMATRIX view = LookAtLH({0, 0, 4}, {0, 0, 0}, {0, 1, 0}), proj, world = RotY(0.4f);
    D3DXMatrixPerspectiveFovLH(&proj, D3DXToRadian(50.0f), 640.0f / 480.0f, 0.5f, 10.0f);
    D3DXVECTOR3 origin(0, 0, 0), screen;
    D3DXVec3Project(&screen, &origin, &viewport, &proj, &view, &world);
    // Only the pixel position is compared, so z is set to 0 on both sides. The tolerance is in
    // pixels.
    EXPECT_TRUE(Near({screen.x, screen.y, 0}, {320, 240, 0}, 1e-3f)) << "the target lands in the centre";
    // Off the axis in all three directions, so a lost sign or a swapped axis cannot cancel out.
    D3DXVECTOR3 p(0.3f, -0.2f, 0.5f), back;
    D3DXVec3Project(&screen, &p, &viewport, &proj, &view, &world);
    ASSERT_NE(D3DXVec3Unproject(&back, &screen, &viewport, &proj, &view, &world), nullptr);
    // Looser than the usual tolerance because the way back goes through an inverse matrix and the
    // compressed depth.
    EXPECT_TRUE(Near(back, p, 1e-4f));
}

// ---------------------------------------------------------------------------
// Quaternions and colours
// ---------------------------------------------------------------------------
TEST(D3DXMath, QuaternionsComposeInTheOrderTheyApply) {
    D3DXQUATERNION q1, q2, q;
    D3DXVECTOR3 axis1(1, 2, 3), axis2(-1, 0, 2);
    D3DXQuaternionRotationAxis(&q1, &axis1, 0.8f);
    D3DXQuaternionRotationAxis(&q2, &axis2, -1.3f);
    // The first argument is the rotation applied first, the reverse of the usual written
    // quaternion product. That makes it line up with m1 * m2 for row vectors.
    D3DXQuaternionMultiply(&q, &q1, &q2);
    D3DXMATRIX m1, m2, m;
    D3DXMatrixRotationQuaternion(&m1, &q1);
    D3DXMatrixRotationQuaternion(&m2, &q2);
    D3DXMatrixRotationQuaternion(&m, &q);
    EXPECT_TRUE(Near(m, m1 * m2));

    D3DXQUATERNION ypr;
    // Three different angles, one of them negative, so exchanging any two or reversing their order
    // changes the matrix.
    D3DXQuaternionRotationYawPitchRoll(&ypr, 0.5f, -0.7f, 1.9f);
    D3DXMatrixRotationQuaternion(&m, &ypr);
    D3DXMATRIX want;
    D3DXMatrixRotationYawPitchRoll(&want, 0.5f, -0.7f, 1.9f);
    EXPECT_TRUE(Near(m, want));

    // Length 5, from 3 and 4, so the unit quaternion is 0.6 and 0.8.
    D3DXQUATERNION big(0, 0, 3, 4), unit;
    D3DXQuaternionNormalize(&unit, &big);
    EXPECT_FLOAT_EQ(unit.z, 0.6f);
    EXPECT_FLOAT_EQ(unit.w, 0.8f);
}

TEST(D3DXMath, ColoursConvertAndBlend) {
    // The packed form is alpha, red, green, blue from the top byte down: 0x80, 0xFF, 0x40, 0x00,
    // each divided by 255.
    D3DXCOLOR c(0x80FF4000u);
    EXPECT_FLOAT_EQ(c.a, 128.0f / 255);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 64.0f / 255);
    EXPECT_FLOAT_EQ(c.b, 0.0f);
    EXPECT_EQ(static_cast<DWORD>(c), 0x80FF4000u);
    // Red 1.5 is held at 1 and green -0.5 at 0. Blue is 0.5 * 255 = 127.5, which rounds up to 128,
    // or 0x80; cutting off the fraction would give 0x7F.
    EXPECT_EQ(static_cast<DWORD>(D3DXCOLOR(1.5f, -0.5f, 0.5f, 1.0f)), 0xFFFF0080u) << "clamped and rounded";

    D3DXCOLOR black(0, 0, 0, 0), white(1, 1, 1, 1), out;
    D3DXColorLerp(&out, &black, &white, 0.25f);
    EXPECT_FLOAT_EQ(out.g, 0.25f);
    // Alpha is blended like the other components, not kept from either colour.
    EXPECT_FLOAT_EQ(out.a, 0.25f);
    D3DXCOLOR half(0.5f, 0.5f, 0.5f, 0.5f), tint(1.0f, 0.5f, 0.0f, 1.0f);
    // Multiplies component by component, alpha included: green is 0.5 * 0.5 = 0.25.
    D3DXColorModulate(&out, &half, &tint);
    EXPECT_FLOAT_EQ(out.r, 0.5f);
    EXPECT_FLOAT_EQ(out.g, 0.25f);
    EXPECT_FLOAT_EQ(out.b, 0.0f);
    EXPECT_FLOAT_EQ(out.a, 0.5f);
    // Binding needs a conversion the colour type supplies itself, so a D3DXCOLOR can be passed
    // where Direct3D takes a D3DCOLORVALUE.
    const D3DCOLORVALUE& cv = tint;
    EXPECT_FLOAT_EQ(cv.g, 0.5f);
}

} // namespace
