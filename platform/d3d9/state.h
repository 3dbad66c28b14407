// The device's value state (render, texture-stage and sampler states,
// viewport, scissor, transforms, material, vertex format, shader constants)
// with the platform's documented defaults, and which state numbers exist.
// Bound objects (textures, targets, buffers, shaders) live in the device.
#pragma once

#include "platform/d3d9/d3d9types.h"

#include <array>

namespace d3d9 {

inline constexpr UINT kMaxRenderTargets = 4;
inline constexpr UINT kMaxTextureStages = 8;
inline constexpr UINT kMaxSamplers = 16;
inline constexpr UINT kMaxStreams = 1;
inline constexpr UINT kVertexShaderConstants = 256;
inline constexpr UINT kPixelShaderConstants = 224;
inline constexpr UINT kWorldMatrices = 256;

using Float4 = std::array<float, 4>;

struct DeviceState {
    std::array<DWORD, D3D_MAX_RENDER_STATES> render{};
    std::array<std::array<DWORD, D3D_MAX_TEXTURE_STAGE_STATES>, kMaxTextureStages> stage{};
    std::array<std::array<DWORD, D3D_MAX_SAMPLER_STATES>, kMaxSamplers> sampler{};
    D3DVIEWPORT9 viewport{};
    RECT scissor{};
    D3DMATRIX view{};
    D3DMATRIX projection{};
    std::array<D3DMATRIX, kMaxTextureStages> textureTransform{};
    std::array<D3DMATRIX, kWorldMatrices> world{};
    D3DMATERIAL9 material{};
    DWORD fvf = 0;
    std::array<Float4, kVertexShaderConstants> vsConstants{};
    std::array<Float4, kPixelShaderConstants> psConstants{};
};

// Puts every value back to its default. ZENABLE starts TRUE only when the
// device has an automatic depth surface; the viewport and scissor rect cover
// the target of targetWidth x targetHeight.
void SetDefaults(DeviceState* state, bool autoDepth, UINT targetWidth, UINT targetHeight);

bool IsRenderState(DWORD state);
bool IsTextureStageState(DWORD type);
bool IsSamplerState(DWORD type);

// The matrix a transform state names, or null for an unknown state.
D3DMATRIX* FindTransform(DeviceState* state, DWORD which);

D3DMATRIX IdentityMatrix();

} // namespace d3d9
