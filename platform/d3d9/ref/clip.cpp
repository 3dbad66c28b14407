// Clipping of the REF backend, in homogeneous clip space (x, y, z, w) where
// the visible depth range is 0 <= z <= w. The planes:
//   bit 0  w >= kMinW            (nothing at or behind the eye)
//   bit 1  z >= 0                (near)
//   bit 2  z <= w                (far)
//   bits 3..6  the guard band: screen x and y within +-kGuardBand pixels
// The guard band keeps setup's fixed-point numbers in range; the viewport and
// scissor rectangles are not clip planes, they bound the pixels the rasterizer
// visits. Pre-transformed vertices are put in the same space with
// (x * w, y * w, z * w, w), w = 1 / rhw, and an identity screen map.
//
// New vertices interpolate every float of the record linearly in clip space
// (which is perspective-correct), always from the inside vertex of an edge
// towards the outside one, so an edge shared by two triangles clips to the
// same point for both.
#include "platform/d3d9/ref/pipeline.h"

#include <cmath>

namespace d3d9::ref {

namespace {

constexpr int kPlanes = 7;
// The clip planes sit a little inside the guard band so that rounding in the
// projection of new vertices cannot push them past it.
constexpr float kClipBand = kGuardBand - 64.0f;

float Distance(const ScreenMap& m, const float* r, int plane) {
    const float x = r[0], y = r[1], z = r[2], w = r[3];
    switch (plane) {
    case 0:
        return w - kMinW;
    case 1:
        return z;
    case 2:
        return w - z;
    case 3:
        return x * m.sx + w * (m.ox + kClipBand);
    case 4:
        return -x * m.sx + w * (kClipBand - m.ox);
    case 5:
        return y * m.sy + w * (m.oy + kClipBand);
    default:
        return -y * m.sy + w * (kClipBand - m.oy);
    }
}

// A new record between `in` (inside) and `out` (outside) where the plane is crossed.
std::size_t Intersect(const ScreenMap& m, VertexRecords& v, std::size_t in, std::size_t out, int plane) {
    const float din = Distance(m, v.At(in), plane);
    const float dout = Distance(m, v.At(out), plane);
    const float t = din / (din - dout);
    const std::size_t made = v.Append();
    const float* a = v.At(in);
    const float* b = v.At(out);
    float* r = v.At(made);
    for (int k = 0; k < v.stride; ++k)
        r[k] = a[k] + t * (b[k] - a[k]);
    if (plane == 0)
        r[3] = std::fmax(r[3], kMinW);
    ProjectVertex(m, r);
    return made;
}

} // namespace

std::uint8_t ClipCodes(const ScreenMap& map, const float* r) {
    if (!(std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3])))
        return 0xFF; // never drawn: callers drop primitives with such vertices
    std::uint8_t codes = 0;
    for (int p = 0; p < kPlanes; ++p)
        if (Distance(map, r, p) < 0.0f)
            codes |= static_cast<std::uint8_t>(1u << p);
    return codes;
}

int ClipPolygon(const ScreenMap& map, VertexRecords& v, std::size_t* poly, int count, std::uint8_t planes) {
    std::size_t next[12];
    for (int p = 0; p < kPlanes && count > 0; ++p) {
        if (!(planes & (1u << p)))
            continue;
        int made = 0;
        for (int i = 0; i < count; ++i) {
            const std::size_t a = poly[i];
            const std::size_t b = poly[(i + 1) % count];
            const bool ain = Distance(map, v.At(a), p) >= 0.0f;
            const bool bin = Distance(map, v.At(b), p) >= 0.0f;
            if (ain)
                next[made++] = a;
            if (ain != bin && made < 12)
                next[made++] = ain ? Intersect(map, v, a, b, p) : Intersect(map, v, b, a, p);
            if (made >= 12)
                break;
        }
        count = made;
        for (int i = 0; i < count; ++i)
            poly[i] = next[i];
    }
    return count;
}

bool ClipLine(const ScreenMap& map, VertexRecords& v, std::size_t* a, std::size_t* b, std::uint8_t planes) {
    for (int p = 0; p < kPlanes; ++p) {
        if (!(planes & (1u << p)))
            continue;
        const bool ain = Distance(map, v.At(*a), p) >= 0.0f;
        const bool bin = Distance(map, v.At(*b), p) >= 0.0f;
        if (!ain && !bin)
            return false;
        if (ain && bin)
            continue;
        if (ain) {
            *b = Intersect(map, v, *a, *b, p);
        } else {
            *a = Intersect(map, v, *b, *a, p);
        }
    }
    return true;
}

} // namespace d3d9::ref
