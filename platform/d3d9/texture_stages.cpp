// ActiveTextureStages: the stage list both backends build their texturing from.
#include "platform/d3d9/texture_stages.h"

#include <algorithm>

namespace d3d9 {

// Walks the stages in order and copies each one's operations and arguments into a compact list. A
// disabled stage ends the walk, even if later ones are enabled.
std::vector<TextureStage> ActiveTextureStages(const DeviceState& s,
                                              const std::array<TextureBinding, kMaxSamplers>& textures) {
    std::vector<TextureStage> stages;
    for (UINT i = 0; i < kMaxTextureStages; ++i) {
        const auto& t = s.stage[i];
        if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        // The low 16 bits of TEXCOORDINDEX hold the set number and the high bits hold flags, so
        // 0x00010002 gives 2. Larger numbers are capped at 7.
        stages.push_back({t[D3DTSS_COLOROP],
                          {t[D3DTSS_COLORARG0], t[D3DTSS_COLORARG1], t[D3DTSS_COLORARG2]},
                          t[D3DTSS_ALPHAOP],
                          {t[D3DTSS_ALPHAARG0], t[D3DTSS_ALPHAARG1], t[D3DTSS_ALPHAARG2]},
                          t[D3DTSS_RESULTARG],
                          std::min<DWORD>(t[D3DTSS_TEXCOORDINDEX] & 0xFFFFu, 7),
                          textures[i].image != 0});
    }
    return stages;
}

}  // namespace d3d9
