// The two textures: painted pottery for the vessel and a brick wall for the room. Both have sharp
// edges (pattern outlines, mortar lines) and fine noise, and both tile in u and v.
#pragma once

#include "tools/make-media/image.h"

namespace media {

inline constexpr int kTextureSize = 512;

Image make_vessel_texture();
Image make_room_texture();

} // namespace media
