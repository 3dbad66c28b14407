// Room box and plinth, built from textured grid faces with one set of vertices per face so that
// the loader's computed normals stay flat per face.
#include "tools/make-media/room.h"

#include "tools/make-media/scene.h"
#include "tools/make-media/vessel.h"

namespace media {
namespace {

struct FaceSpec {
    Vec3 centre;
    Vec3 front; // unit normal of the front side
    Vec3 up;    // unit vector that appears as "up" on the face (texture v decreases along it)
    double width, height;
    Vec2 uv0; // texture coordinates of the top left corner
};

// A width x height rectangle split into n x n quads. Seen from its front with `up` up, u grows to
// the right and v downwards, and every triangle winds clockwise.
void add_face(Mesh& m, const FaceSpec& f, int n) {
    Vec3 right = cross(f.up, f.front * -1.0);
    Vec3 origin = f.centre - right * (f.width / 2) + f.up * (f.height / 2);
    auto base = static_cast<std::uint32_t>(m.positions.size());
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            double a = double(i) / n, b = double(j) / n;
            m.positions.push_back(origin + right * (a * f.width) - f.up * (b * f.height));
            m.uvs.push_back({f.uv0.x + a * f.width * kRoomTexScale, f.uv0.y + b * f.height * kRoomTexScale});
        }
    const auto row = static_cast<std::uint32_t>(n + 1);
    for (std::uint32_t j = 0; j < std::uint32_t(n); ++j)
        for (std::uint32_t i = 0; i < std::uint32_t(n); ++i) {
            std::uint32_t a = base + j * row + i, b = a + 1, c = a + row, d = c + 1;
            m.faces.push_back({a, b, d});
            m.faces.push_back({a, d, c});
        }
}

// The four walls of a box between heights lo and hi, seen from inside (inward) or outside.
void add_walls(Mesh& m, Vec3 centre, double half, double lo, double hi, bool inward, int n, double v_top) {
    const Vec3 up{0, 1, 0};
    const Vec3 sides[4] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}};
    for (Vec3 s : sides) {
        Vec3 c = centre + s * half;
        c.y = (lo + hi) / 2;
        add_face(m, {c, inward ? s * -1.0 : s, up, 2 * half, hi - lo, {0, v_top}}, n);
    }
}

} // namespace

Mesh build_room_shell() {
    Mesh m;
    const double h = kRoomCeiling - kRoomFloor, w = 2 * kRoomHalf;
    // Brick rows line up with the floor: v is a whole number there.
    add_walls(m, {0, 0, 0}, kRoomHalf, kRoomFloor, kRoomCeiling, true, kRoomGrid, 1.0 - h * kRoomTexScale);
    add_face(m, {{0, kRoomFloor, 0}, {0, 1, 0}, {0, 0, 1}, w, w, {0, 0}}, kRoomGrid);
    add_face(m, {{0, kRoomCeiling, 0}, {0, -1, 0}, {0, 0, 1}, w, w, {0, 0}}, kRoomGrid);
    return m;
}

Mesh build_plinth() {
    Box vessel = bounds(build_vessel());
    Vec3 under = scene::room_local({0, vessel.lo.y - kPlinthGap, scene::kObjectZ});
    const double half = kPlinthHalfWorld / scene::kRoomScale, w = 2 * half;
    Mesh m;
    add_walls(m, {under.x, 0, under.z}, half, kRoomFloor, under.y, false, 2,
              1.0 - (under.y - kRoomFloor) * kRoomTexScale);
    add_face(m, {under, {0, 1, 0}, {0, 0, 1}, w, w, {0, 0}}, 2);
    return m;
}

Mesh build_room() {
    Mesh m = build_room_shell();
    append(m, build_plinth());
    return m;
}

} // namespace media
