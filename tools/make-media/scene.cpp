// Row-vector matrix maths and the demo's camera and world matrices.
#include "tools/make-media/scene.h"

#include <algorithm>
#include <limits>

namespace media {

// The sum relies on Mat4 starting out as all zeros. With row vectors, p * (a * b) applies a first
// and then b.
Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

Vec4 transform(Vec3 p, const Mat4& m) {
    const double v[4] = {p.x, p.y, p.z, 1.0};
    double r[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            r[j] += v[k] * m.m[k][j];
    return {r[0], r[1], r[2], r[3]};
}

// Dropping w is right only while it stays 1, as with scaling, rotation, translation and view
// matrices; a projected point needs transform.
Vec3 transform_point(Vec3 p, const Mat4& m) {
    Vec4 r = transform(p, m);
    return {r.x, r.y, r.z};
}

Mat4 identity() {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = 1;
    return r;
}

Mat4 scaling(double s) {
    Mat4 r = identity();
    r.m[0][0] = r.m[1][1] = r.m[2][2] = s;
    return r;
}

Mat4 translation(double x, double y, double z) {
    Mat4 r = identity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

// A positive angle turns +x toward -z: at pi/2, (1, 0, 0) goes to (0, 0, -1).
Mat4 rotation_y(double angle) {
    Mat4 r = identity();
    double c = std::cos(angle), s = std::sin(angle);
    r.m[0][0] = c;
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    return r;
}

Mat4 look_at_lh(Vec3 eye, Vec3 at, Vec3 up) {
    Vec3 z = normalize(at - eye);
    // `up` must not be parallel to the view direction: the cross product would be zero, normalize
    // would return it unchanged, and x and y would collapse.
    Vec3 x = normalize(cross(up, z));
    Vec3 y = cross(z, x);
    Mat4 r = identity();
    const Vec3 axes[3] = {x, y, z};
    for (int j = 0; j < 3; ++j) {
        r.m[0][j] = axes[j].x;
        r.m[1][j] = axes[j].y;
        r.m[2][j] = axes[j].z;
        // Moves the eye to the origin. For the demo camera the z entry is 4, so the world origin
        // lies at depth 4.
        r.m[3][j] = -dot(axes[j], eye);
    }
    return r;
}

Mat4 perspective_fov_lh(double fovy, double aspect, double zn, double zf) {
    Mat4 r;
    double ys = 1.0 / std::tan(fovy / 2);
    r.m[0][0] = ys / aspect;
    r.m[1][1] = ys;
    // Together with m[3][2], this maps depth zn to 0 and zf to 1 after the divide by w. For 0.5
    // and 10, depth 10 gives 10.526 - 0.526 = 10, over w = 10.
    r.m[2][2] = zf / (zf - zn);
    // Copies view depth into w, so dividing by w shrinks distant points.
    r.m[2][3] = 1;
    r.m[3][2] = -zn * zf / (zf - zn);
    return r;
}

namespace scene {

Mat4 object_world(double angle) {
    // Turning before moving spins the vessel about its own axis; the other order would swing it
    // around the world origin.
    return rotation_y(angle) * translation(0, 0, kObjectZ);
}
Mat4 room_world() {
    return scaling(kRoomScale) * rotation_y(kRoomTurn);
}
Mat4 view() {
    return look_at_lh(kEye, kAt, kUp);
}
Mat4 projection() {
    return perspective_fov_lh(kFovY, kAspect, kNear, kFar);
}

// Must stay the inverse of room_world, which has no translation to undo. World (0, 0, -0.5) gives
// about (-0.143, 0, 0).
Vec3 room_local(Vec3 world) {
    // The inverse of a rotation about y is the rotation by the opposite angle.
    return transform_point(world * (1.0 / kRoomScale), rotation_y(-kRoomTurn));
}

} // namespace scene

ScreenExtent screen_extent(const Mesh& mesh, const Mat4& world) {
    const double inf = std::numeric_limits<double>::infinity();
    // The inverted limits let the first vertex set both ends. An empty mesh returns them as
    // infinities, unlike bounds, which gives zeros.
    ScreenExtent e{inf, -inf, inf, -inf, inf, -inf};
    Mat4 wv = world * scene::view();
    Mat4 p = scene::projection();
    for (const Vec3& pos : mesh.positions) {
        // View and projection are applied separately because the depth range needs v.z before
        // projection.
        Vec3 v = transform_point(pos, wv);
        Vec4 c = transform(v, p);
        e.x_lo = std::min(e.x_lo, c.x / c.w);
        e.x_hi = std::max(e.x_hi, c.x / c.w);
        e.y_lo = std::min(e.y_lo, c.y / c.w);
        e.y_hi = std::max(e.y_hi, c.y / c.w);
        e.depth_lo = std::min(e.depth_lo, v.z);
        e.depth_hi = std::max(e.depth_hi, v.z);
    }
    return e;
}

} // namespace media
