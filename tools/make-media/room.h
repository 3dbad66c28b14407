// The room seen from inside: an inward-facing box with a small outward-facing plinth under the
// vessel. Coordinates are room-local (the demo scales the room by 3.5 and turns it by -pi/2).
#pragma once

#include "tools/make-media/geometry.h"

namespace media {

inline constexpr double kRoomHalf = 1.5; // half width in x and z
inline constexpr double kRoomFloor = -0.45;
inline constexpr double kRoomCeiling = 0.9;
inline constexpr double kRoomTexScale = 2.0 / 3.0; // texture repeats per room-local unit
inline constexpr int kRoomGrid = 4;                // quads per box face edge
inline constexpr double kPlinthHalfWorld = 0.6;    // half width of the plinth in world units
inline constexpr double kPlinthGap = 0.004;        // world units between plinth top and vessel base

Mesh build_room_shell();
Mesh build_plinth(); // top just below the vessel's base, centred under the vessel
Mesh build_room();   // shell and plinth

} // namespace media
