// The turned vessel: a surface of revolution about the y axis whose profile runs from the floor
// inside the neck, up the inner wall, over the rim and down the outside to the edge of the base.
#pragma once

#include "tools/make-media/geometry.h"

#include <vector>

namespace media {

inline constexpr int kVesselSegments = 64; // around the axis
inline constexpr int kVesselSteps = 48;    // along the profile

// One sample of the profile: radius, height, the outward unit normal in the (r, y) plane and the
// texture coordinate v (arc length from the inner floor, 0 there and 1 at the edge of the base).
struct ProfilePoint {
    double r, y, nr, ny, v;
};

// `steps` + 1 samples, spaced by arc length plus extra samples where the profile bends sharply.
std::vector<ProfilePoint> vessel_profile(int steps);

// Texture coordinate v of the outer surface at height y (between the rim and the base).
double vessel_outer_v(double y);

// The vessel mesh with smooth normals, u around the axis (0 and 1 on duplicated seam vertices),
// v along the profile, and both ends closed by flat discs.
Mesh build_vessel();

} // namespace media
