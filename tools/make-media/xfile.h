// Writes a mesh in the DirectX X-file text format (xof 0303txt 0032): one top-level Mesh with
// optional MeshNormals, MeshTextureCoords and a one-material MeshMaterialList.
#pragma once

#include "tools/make-media/geometry.h"

#include <string>
#include <string_view>

namespace media {

// `name` is the Mesh's name; `comment` (one line) goes below the header.
std::string write_x_text(const Mesh& mesh, std::string_view name, std::string_view comment);

} // namespace media
