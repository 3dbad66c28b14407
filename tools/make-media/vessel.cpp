// Vessel profile (a centripetal Catmull-Rom curve through hand-placed points) and its mesh.
#include "tools/make-media/vessel.h"

#include <algorithm>
#include <numbers>

namespace media {
namespace {

// (radius, height) from the floor inside the neck to the edge of the base.
constexpr Vec2 kControl[] = {
    {0.200, 0.62},   {0.205, 0.75},   {0.220, 0.88},   {0.255, 0.955}, // inner wall
    {0.305, 0.995},  {0.350, 0.985},  {0.362, 0.950},                  // rim
    {0.335, 0.910},  {0.272, 0.845},  {0.250, 0.730},                  // lip, neck
    {0.320, 0.560},  {0.520, 0.400},  {0.700, 0.120},                  // shoulder
    {0.760, -0.150}, {0.705, -0.450},                                  // belly
    {0.520, -0.720}, {0.345, -0.890},                                  // lower body
    {0.300, -0.975}, {0.358, -1.040}, {0.370, -1.100},                 // foot
};
constexpr int kControlCount = static_cast<int>(std::size(kControl));
constexpr int kDensePerSpan = 96;
constexpr double kBendWeight = 0.12; // extra sampling per radian of turning

Vec2 lerp(Vec2 a, Vec2 b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}
double dist(Vec2 a, Vec2 b) {
    return std::hypot(b.x - a.x, b.y - a.y);
}

Vec2 control(int i) {
    // Reflected points beyond both ends keep the curve's end tangents along the end spans.
    if (i < 0)
        return lerp(kControl[1], kControl[0], 2.0);
    if (i >= kControlCount)
        return lerp(kControl[kControlCount - 2], kControl[kControlCount - 1], 2.0);
    return kControl[i];
}

// Centripetal Catmull-Rom between p1 and p2 (Barry-Goldman evaluation), t in 0..1.
Vec2 catmull_rom(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t) {
    double t0 = 0;
    double t1 = t0 + std::sqrt(dist(p0, p1));
    double t2 = t1 + std::sqrt(dist(p1, p2));
    double t3 = t2 + std::sqrt(dist(p2, p3));
    double s = t1 + (t2 - t1) * t;
    Vec2 a1 = lerp(p0, p1, (s - t0) / (t1 - t0));
    Vec2 a2 = lerp(p1, p2, (s - t1) / (t2 - t1));
    Vec2 a3 = lerp(p2, p3, (s - t2) / (t3 - t2));
    Vec2 b1 = lerp(a1, a2, (s - t0) / (t2 - t0));
    Vec2 b2 = lerp(a2, a3, (s - t1) / (t3 - t1));
    return lerp(b1, b2, (s - t1) / (t2 - t1));
}

std::vector<Vec2> dense_curve() {
    std::vector<Vec2> pts;
    for (int i = 0; i + 1 < kControlCount; ++i)
        for (int k = 0; k < kDensePerSpan; ++k)
            pts.push_back(catmull_rom(control(i - 1), control(i), control(i + 1), control(i + 2),
                                      double(k) / kDensePerSpan));
    pts.push_back(kControl[kControlCount - 1]);
    return pts;
}

double turn(Vec2 a, Vec2 b, Vec2 c) {
    double a1 = std::atan2(b.y - a.y, b.x - a.x), a2 = std::atan2(c.y - b.y, c.x - b.x);
    double d = std::abs(a2 - a1);
    return d > std::numbers::pi ? 2 * std::numbers::pi - d : d;
}

} // namespace

std::vector<ProfilePoint> vessel_profile(int steps) {
    std::vector<Vec2> pts = dense_curve();
    size_t n = pts.size();
    std::vector<double> arc(n, 0.0), weight(n, 0.0);
    for (size_t i = 1; i < n; ++i) {
        double ds = dist(pts[i - 1], pts[i]);
        double bend = i + 1 < n ? turn(pts[i - 1], pts[i], pts[i + 1]) : 0.0;
        arc[i] = arc[i - 1] + ds;
        weight[i] = weight[i - 1] + ds + kBendWeight * bend;
    }
    std::vector<ProfilePoint> out;
    size_t seg = 0;
    for (int s = 0; s <= steps; ++s) {
        double w = weight.back() * s / steps;
        while (seg + 2 < n && weight[seg + 1] < w)
            ++seg;
        double t = std::clamp((w - weight[seg]) / (weight[seg + 1] - weight[seg]), 0.0, 1.0);
        Vec2 p = lerp(pts[seg], pts[seg + 1], t);
        Vec2 d = {pts[seg + 1].x - pts[seg].x, pts[seg + 1].y - pts[seg].y};
        double dl = std::hypot(d.x, d.y);
        double v = (arc[seg] + (arc[seg + 1] - arc[seg]) * t) / arc.back();
        // Tangent (dr, dy) along the profile; the front side is (-dy, dr): away from the axis on
        // the outer wall (walked downwards), towards it on the inner wall (walked upwards).
        out.push_back({p.x, p.y, -d.y / dl, d.x / dl, v});
    }
    return out;
}

double vessel_outer_v(double y) {
    static const std::vector<ProfilePoint> fine = vessel_profile(4000);
    auto top = std::max_element(fine.begin(), fine.end(),
                                [](const ProfilePoint& a, const ProfilePoint& b) { return a.y < b.y; });
    if (y >= top->y)
        return top->v;
    for (auto it = top; it + 1 != fine.end(); ++it)
        if (it[1].y <= y) {
            double t = (it[0].y - y) / (it[0].y - it[1].y);
            return it[0].v + (it[1].v - it[0].v) * t;
        }
    return 1.0;
}

namespace {

Vec3 around(double r, double y, double u) {
    double a = 2 * std::numbers::pi * u;
    return {r * std::cos(a), y, r * std::sin(a)};
}

// Flat disc closing the profile end `p`, facing up (+y) or down (-y).
void add_disc(Mesh& m, const ProfilePoint& p, bool up) {
    auto centre = static_cast<std::uint32_t>(m.positions.size());
    Vec3 n{0, up ? 1.0 : -1.0, 0};
    m.positions.push_back({0, p.y, 0});
    m.normals.push_back(n);
    m.uvs.push_back({0.5, p.v});
    for (int i = 0; i <= kVesselSegments; ++i) {
        double u = double(i) / kVesselSegments;
        m.positions.push_back(around(p.r, p.y, u));
        m.normals.push_back(n);
        m.uvs.push_back({u, p.v});
    }
    for (std::uint32_t i = 0; i < kVesselSegments; ++i) {
        std::uint32_t a = centre + 1 + i, b = a + 1;
        m.faces.push_back(up ? Face{centre, b, a} : Face{centre, a, b});
    }
}

} // namespace

Mesh build_vessel() {
    std::vector<ProfilePoint> prof = vessel_profile(kVesselSteps);
    Mesh m;
    const auto ring = static_cast<std::uint32_t>(kVesselSegments + 1);
    for (const ProfilePoint& p : prof)
        for (int i = 0; i <= kVesselSegments; ++i) {
            double u = double(i) / kVesselSegments;
            m.positions.push_back(around(p.r, p.y, u));
            Vec3 dir = around(1.0, 0.0, u);
            m.normals.push_back(normalize({p.nr * dir.x, p.ny, p.nr * dir.z}));
            m.uvs.push_back({u, p.v});
        }
    // Seen from the front, u grows to the right and v downwards: a = (i, j) is top left.
    for (std::uint32_t j = 0; j + 1 < prof.size(); ++j)
        for (std::uint32_t i = 0; i < std::uint32_t(kVesselSegments); ++i) {
            std::uint32_t a = j * ring + i, b = a + 1, c = a + ring, d = c + 1;
            m.faces.push_back({a, b, d});
            m.faces.push_back({a, d, c});
        }
    add_disc(m, prof.front(), true);
    add_disc(m, prof.back(), false);
    return m;
}

} // namespace media
