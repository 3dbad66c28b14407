// The fixed-function texture stages a draw uses, read from the device state
// in the same way by both backends.
#pragma once

#include "platform/d3d9/backend.h"

#include <vector>

namespace d3d9 {

struct TextureStage {
    DWORD colorOp, colorArg[3], alphaOp, alphaArg[3], resultArg, texCoord;
    bool texture;  // a texture is bound at this stage
};

// The stages in use: up to the first one whose colour operation is DISABLE.
std::vector<TextureStage> ActiveTextureStages(const DeviceState& s,
                                              const std::array<TextureBinding, kMaxSamplers>& textures);

}  // namespace d3d9
