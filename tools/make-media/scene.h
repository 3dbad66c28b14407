// The demo's camera and world placement, with the small row-vector matrix maths (p * M) needed to
// check how the generated meshes appear on screen.
#pragma once

#include "tools/make-media/geometry.h"

namespace media {

struct Vec4 {
    double x = 0, y = 0, z = 0, w = 0;
};

struct Mat4 {
    double m[4][4] = {};
};

Mat4 operator*(const Mat4& a, const Mat4& b);
Vec4 transform(Vec3 p, const Mat4& m);       // (p, 1) * m
Vec3 transform_point(Vec3 p, const Mat4& m); // (p, 1) * m, without the divide by w

Mat4 identity();
Mat4 scaling(double s);
Mat4 translation(double x, double y, double z);
Mat4 rotation_y(double angle);
Mat4 look_at_lh(Vec3 eye, Vec3 at, Vec3 up);
Mat4 perspective_fov_lh(double fovy, double aspect, double zn, double zf);

namespace scene {

inline constexpr Vec3 kEye{0, 0, 4};
inline constexpr Vec3 kAt{0, 0, 0};
inline constexpr Vec3 kUp{0, 1, 0};
inline constexpr double kFovY = 0.87266463; // 50 degrees
inline constexpr double kAspect = 1.0;
inline constexpr double kNear = 0.5;
inline constexpr double kFar = 10.0;
inline constexpr double kRoomScale = 3.5;
inline constexpr double kRoomTurn = -1.5707964;
inline constexpr double kObjectZ = -0.5;
inline constexpr int kFrameSize = 512;

Mat4 object_world(double angle); // RotationY(angle) * Translation(0, 0, -0.5)
Mat4 room_world();               // Scaling(3.5) * RotationY(-pi/2)
Mat4 view();
Mat4 projection();

// Room-local point that the room's world matrix places at `world`.
Vec3 room_local(Vec3 world);

} // namespace scene

// Screen-space extent of a mesh drawn with `world` by the demo camera, in normalised device
// coordinates (-1..1 on both axes, y up). `depth_lo`/`depth_hi` are view-space depths. The x and y
// range is only meaningful for a mesh wholly in front of the eye; the depths always are.
struct ScreenExtent {
    double x_lo, x_hi, y_lo, y_hi, depth_lo, depth_hi;
};
ScreenExtent screen_extent(const Mesh& mesh, const Mat4& world);

} // namespace media
