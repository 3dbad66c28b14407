// The generated meshes as the demo's camera sees them: winding, texture orientation, size on
// screen, and the camera's place inside the room.
#include "tools/make-media/room.h"
#include "tools/make-media/scene.h"
#include "tools/make-media/vessel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace media {
namespace {

Vec3 centroid(const Mesh& m, const Face& f) {
    return (m.positions[f[0]] + m.positions[f[1]] + m.positions[f[2]]) * (1.0 / 3.0);
}

// Signed area of the triangle after projection, in normalised device coordinates (y up):
// negative for clockwise.
double screen_area(Vec3 a, Vec3 b, Vec3 c, const Mat4& world) {
    // The point meets the leftmost matrix first: world, then view, then projection.
    Mat4 wvp = world * scene::view() * scene::projection();
    auto ndc = [&](Vec3 p) {
        Vec4 h = transform(p, wvp);
        // The perspective divide. The corners have to lie in front of the eye, as a w of zero
        // gives no position and a negative one mirrors it.
        return Vec2{h.x / h.w, h.y / h.w};
    };
    Vec2 pa = ndc(a), pb = ndc(b), pc = ndc(c);
    // Twice the area, in fact, of which the caller uses only the sign. For (0,0), (0,1), (1,0),
    // which run clockwise, it is 0 * 0 - 1 * 1 = -1.
    return (pb.x - pa.x) * (pc.y - pa.y) - (pc.x - pa.x) * (pb.y - pa.y);
}

// Determinant of the texture mapping of a face: positive when u runs right and v down as seen
// from the front (not mirrored), zero when the face's texture coordinates are degenerate.
double uv_det(const Mesh& m, const Face& f) {
    Vec2 a = m.uvs[f[0]], b = m.uvs[f[1]], c = m.uvs[f[2]];
    // With v pointing down, (0,0), (1,0), (0,1) run clockwise as seen and give 1 * 1 - 0 * 0 = 1;
    // swapping the last two gives -1, a mirrored face.
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
}

// Direction in which v grows across a face.
Vec3 dp_dv(const Mesh& m, const Face& f) {
    // Each edge is its u step times the u direction plus its v step times the v direction. Solving
    // the two equations for the v direction gives the return value. The determinant is the
    // divisor, so callers must first rule out a face where it is zero.
    Vec3 e1 = m.positions[f[1]] - m.positions[f[0]], e2 = m.positions[f[2]] - m.positions[f[0]];
    Vec2 a = m.uvs[f[0]], b = m.uvs[f[1]], c = m.uvs[f[2]];
    double du1 = b.x - a.x, du2 = c.x - a.x;
    return (e2 * du1 - e1 * du2) * (1.0 / uv_det(m, f));
}

// Adds the signed volumes of the tetrahedra between the origin and each face. On a closed surface
// the parts outside cancel, so the place of the origin does not matter, and the sum is positive
// when the faces point outward.
double signed_volume(const Mesh& m) {
    double v = 0;
    for (const Face& f : m.faces)
        v += dot(m.positions[f[0]], cross(m.positions[f[1]], m.positions[f[2]])) / 6.0;
    return v;
}

// Fixes the convention the other tests build on: they use face_normal() as the direction of a
// face's visible side.
TEST(MakeMediaConvention, FaceNormalPointsTowardTheViewerOfAClockwiseTriangle) {
    // The eye looks down -z, so world -x is on the screen's right: a at the centre, b above it
    // and c to its right, clockwise on screen and so drawn under counter-clockwise culling.
    Vec3 a{0, 0, 0}, b{0, 0.2, 0}, c{-0.2, 0, 0};
    EXPECT_LT(screen_area(a, b, c, identity()), 0.0) << "expected clockwise on screen";
    Mesh m;
    m.positions = {a, b, c};
    Vec3 n = face_normal(m, {0, 1, 2});
    // The cross product of b - a and c - a is (0, 0, 0.04), which points along +z, back at an eye
    // looking down -z.
    EXPECT_GT(dot(n, scene::kEye - a), 0.0) << "front normal must face the eye";
}

TEST(MakeMediaVessel, HasAFewThousandTriangles) {
    Mesh v = build_vessel();
    EXPECT_GE(v.faces.size(), 2000u);
    EXPECT_LE(v.faces.size(), 10000u);
    // One normal and one uv for each position: the tests below index all three arrays with the
    // same face indices.
    EXPECT_EQ(v.normals.size(), v.positions.size());
    EXPECT_EQ(v.uvs.size(), v.positions.size());
}

TEST(MakeMediaVessel, FacesWindWithTheirNormalsAndTheSurfaceIsClosedOutward) {
    Mesh v = build_vessel();
    for (size_t i = 0; i < v.faces.size(); ++i) {
        const Face& f = v.faces[i];
        // Left unnormalised, as only the sign of the dot product counts.
        Vec3 smooth = v.normals[f[0]] + v.normals[f[1]] + v.normals[f[2]];
        ASSERT_GT(dot(face_normal(v, f), smooth), 0.0) << "face " << i << " winds against its normals";
        Vec3 c = centroid(v, f);
        double r = std::hypot(c.x, c.z);
        // Nearer the axis a face may properly point inward, up or down, so only faces beyond 0.5
        // are held to this rule.
        if (r > 0.5) { // the belly: front side faces away from the axis
            ASSERT_GT(dot(face_normal(v, f), Vec3{c.x, 0, c.z}), 0.0) << "face " << i;
        }
    }
    EXPECT_GT(signed_volume(v), 1.0) << "a closed outward surface encloses a positive volume";
}

TEST(MakeMediaVessel, NormalsAreUnitLength) {
    Mesh v = build_vessel();
    for (size_t i = 0; i < v.normals.size(); ++i)
        ASSERT_NEAR(length(v.normals[i]), 1.0, 1e-9) << "normal " << i;
}

TEST(MakeMediaVessel, SeamIsDuplicatedSoNoFaceWrapsAround) {
    Mesh v = build_vessel();
    // On the y axis every direction is the same, so u there says nothing about a place around the
    // vessel.
    auto on_axis = [&](std::uint32_t i) { return std::hypot(v.positions[i].x, v.positions[i].z) < 1e-9; };
    for (size_t i = 0; i < v.faces.size(); ++i) {
        const Face& f = v.faces[i];
        if (on_axis(f[0]) || on_axis(f[1]) || on_axis(f[2]))
            continue; // the centre of a closing disc has no place around the axis
        // The braced list makes std::minmax return copies; the form with two arguments returns
        // references, which would dangle on temporaries.
        auto [lo, hi] = std::minmax({v.uvs[f[0]].x, v.uvs[f[1]].x, v.uvs[f[2]].x});
        // A face joining the last column straight to the first would span almost the whole of u,
        // far above 0.1, and squeeze the full texture into one strip.
        ASSERT_LT(hi - lo, 0.1) << "face " << i << " spans u " << lo << " .. " << hi;
    }
    int u0 = 0, matched = 0;
    for (size_t i = 0; i < v.positions.size(); ++i) {
        // An exact comparison: the generator has to give the seam columns u values of exactly 0
        // and 1.
        if (v.uvs[i].x != 0.0)
            continue;
        ++u0;
        for (size_t j = 0; j < v.positions.size(); ++j)
            if (v.uvs[j].x == 1.0 && v.uvs[j].y == v.uvs[i].y &&
                length(v.positions[j] - v.positions[i]) < 1e-9 &&
                length(v.normals[j] - v.normals[i]) < 1e-9) {
                ++matched;
                // Each vertex counts once however many twins it has, so matched equals u0 only if
                // none is without one.
                break;
            }
    }
    // Without this a mesh with no vertex at u = 0 would pass the next check as 0 == 0.
    EXPECT_GT(u0, kVesselSteps);
    EXPECT_EQ(matched, u0) << "every u = 0 vertex needs a twin at u = 1";
}

TEST(MakeMediaVessel, TextureIsNotMirroredAndRunsDownTheOutside) {
    Mesh v = build_vessel();
    int checked = 0;
    for (size_t i = 0; i < v.faces.size(); ++i) {
        double det = uv_det(v, v.faces[i]);
        if (std::abs(det) < 1e-12)
            continue; // the closing discs have one v each
        ++checked;
        ASSERT_GT(det, 0.0) << "face " << i << " shows its texture mirrored";
    }
    // Guards the skip above: were most faces degenerate, the loop would have proved little.
    EXPECT_GT(checked, 4000);
    // v has to rise as the argument falls from 0.9 through 0.0 to -1.0.
    EXPECT_LT(vessel_outer_v(0.9), vessel_outer_v(0.0));
    EXPECT_LT(vessel_outer_v(0.0), vessel_outer_v(-1.0));
}

TEST(MakeMediaVessel, FillsAboutHalfTheFrameHeightAndStaysInsideItWhileTurning) {
    Mesh v = build_vessel();
    ScreenExtent e = screen_extent(v, scene::object_world(0.0));
    // Device coordinates run from -1 to 1, so the frame is 2 high: an extent from -0.5 to 0.5
    // fills half of it.
    double fraction = (e.y_hi - e.y_lo) / 2;
    EXPECT_GT(fraction, 0.4);
    EXPECT_LT(fraction, 0.6);
    EXPECT_LT(std::abs((e.y_hi + e.y_lo) / 2), 0.15) << "vessel should be roughly centred";
    // Only these angles are sampled; the 0.1 left to the frame's edges at -1 and 1 is the
    // allowance for those in between.
    for (double angle : {0.0, 0.7, 2.5132742, 4.0, 5.5}) {
        ScreenExtent t = screen_extent(v, scene::object_world(angle));
        EXPECT_GT(t.x_lo, -0.9) << "angle " << angle;
        EXPECT_LT(t.x_hi, 0.9) << "angle " << angle;
        EXPECT_GT(t.y_lo, -0.9) << "angle " << angle;
        EXPECT_LT(t.y_hi, 0.9) << "angle " << angle;
        // Anything nearer than the near plane would be cut away.
        EXPECT_GT(t.depth_lo, scene::kNear) << "angle " << angle;
    }
}

TEST(MakeMediaRoom, HasFewTrianglesNoNormalsAndTextureCoordinates) {
    Mesh r = build_room();
    // Six sides with two triangles for each of 16 cells, 192 in all, is the least accepted.
    EXPECT_GE(r.faces.size(), 6u * 2u * 16u);
    EXPECT_LE(r.faces.size(), 400u);
    EXPECT_TRUE(r.normals.empty());
    EXPECT_EQ(r.uvs.size(), r.positions.size());
}

TEST(MakeMediaRoom, ShellFacesPointInwardAndFaceTheEye) {
    Mesh s = build_room_shell();
    Box box = bounds(s);
    Vec3 mid = (box.lo + box.hi) * 0.5;
    // The shell is tested in its own coordinates, so the eye is brought into them instead of
    // moving every vertex.
    Vec3 eye = scene::room_local(scene::kEye);
    for (size_t i = 0; i < s.faces.size(); ++i) {
        Vec3 n = face_normal(s, s.faces[i]);
        ASSERT_GT(dot(n, mid - centroid(s, s.faces[i])), 0.0) << "face " << i;
        // Having the eye in front of every face is stricter than having the middle there: it fails
        // as soon as the eye passes through one wall.
        ASSERT_GT(dot(n, eye - centroid(s, s.faces[i])), 0.0) << "face " << i << " is culled from the eye";
    }
}

TEST(MakeMediaRoom, PlinthFacesPointOutward) {
    Mesh p = build_plinth();
    Box b = bounds(p);
    Vec3 mid = (b.lo + b.hi) * 0.5;
    // Lowered to the base so that top and sides both face away from it. A face lying in the bottom
    // plane would give exactly 0 and fail.
    mid.y = b.lo.y;
    for (size_t i = 0; i < p.faces.size(); ++i)
        ASSERT_GT(dot(face_normal(p, p.faces[i]), centroid(p, p.faces[i]) - mid), 0.0) << "face " << i;
}

// Moves each vertex of a copy and only then takes the bounds, so the box stays tight even if the
// room's transform turns it.
Box world_bounds(const Mesh& local) {
    Mesh w = local;
    for (Vec3& p : w.positions)
        p = transform_point(p, scene::room_world());
    return bounds(w);
}

TEST(MakeMediaRoom, PlinthStandsUnderTheVesselInWorldSpace) {
    Box plinth = world_bounds(build_plinth());
    // These are the vessel's own coordinates, set beside the plinth's world ones. That holds only
    // while the vessel's world transform leaves height and size alone.
    Box vessel = bounds(build_vessel());
    Vec3 mid = (plinth.lo + plinth.hi) * 0.5;
    EXPECT_NEAR(mid.x, 0.0, 1e-6);
    EXPECT_NEAR(mid.z, scene::kObjectZ, 1e-6);
    EXPECT_LT(plinth.hi.y, vessel.lo.y);
    // With the line above, the gap between plinth and vessel is more than 0 and less than 0.01, so
    // the surfaces never share a plane.
    EXPECT_GT(plinth.hi.y, vessel.lo.y - 0.01);
    EXPECT_LT(plinth.hi.x - plinth.lo.x, vessel.hi.x - vessel.lo.x) << "plinth narrower than the belly";
}

TEST(MakeMediaRoom, EyeIsInsideWithMoreThanTheNearPlaneToEveryWall) {
    Box room = world_bounds(build_room_shell());
    Vec3 e = scene::kEye;
    // Distances to the six sides; one turns negative, and fails, if the eye is outside.
    double gaps[] = {e.x - room.lo.x, room.hi.x - e.x, e.y - room.lo.y,
                     room.hi.y - e.y, e.z - room.lo.z, room.hi.z - e.z};
    for (double g : gaps)
        EXPECT_GT(g, scene::kNear);
    // The turning vessel stays clear of the walls.
    Box vessel = bounds(build_vessel());
    // The corner of the bounding box stands in for the largest radius, a slightly generous figure
    // for a round body. Adding the whole offset of the axis keeps the estimate on the cautious
    // side.
    double reach = std::hypot(vessel.hi.x, vessel.hi.z);
    EXPECT_LT(reach + std::abs(scene::kObjectZ), room.hi.x - 1.0);
}

TEST(MakeMediaRoom, EveryVertexIsInsideTheFarPlaneAndBehindTheVessel) {
    Mesh r = build_room();
    ScreenExtent e = screen_extent(r, scene::room_world());
    // The greatest depth speaks for every vertex, so one comparison is enough.
    EXPECT_LT(e.depth_hi, scene::kFar);
    EXPECT_GT(e.depth_hi, 8.0) << "the back wall should be far behind the vessel";
}

TEST(MakeMediaRoom, TextureIsNotMirroredAndUprightOnTheWalls) {
    Mesh r = build_room();
    int walls = 0;
    for (size_t i = 0; i < r.faces.size(); ++i) {
        const Face& f = r.faces[i];
        // Has to come before dp_dv(), which divides by this determinant.
        ASSERT_GT(uv_det(r, f), 0.0) << "face " << i;
        Vec3 n = normalize(face_normal(r, f));
        // An upright face has a level normal. Floor, ceiling and other level faces have no
        // downward direction to check. Normalising first makes the tolerance independent of the
        // face's size.
        if (std::abs(n.y) < 1e-9) {
            ++walls;
            ASSERT_LT(dp_dv(r, f).y, 0.0) << "face " << i << ": v must grow downwards";
        }
    }
    // Shows that the upright faces were really found and checked. A grid of 4, for example, would
    // give 128 + 32 = 160.
    EXPECT_EQ(walls, 4 * 2 * kRoomGrid * kRoomGrid + 4 * 2 * 4);
}

} // namespace
} // namespace media
