// The fixed-function pipeline state of a draw in plain terms: the render,
// texture-stage and sampler states decoded once in the device front end into
// enums and numbers both backends consume, so neither reads raw state values
// for culling, fill, depth, stencil, alpha test, blending, colour masks,
// scissor, depth bias, sampler settings or the fixed-function texture stages
// (with the texture factor, stage constants and specular switch); and beside
// it the fixed-function vertex transform.
//
// Values the device refuses never reach a backend, but the decoding still
// maps every value: an unknown compare function reads Always, an unknown
// blend factor One, blend operation Add, stencil operation Keep, cull mode
// None, fill mode Solid, address mode Wrap, and any filter other than NONE
// and POINT reads Linear.
#pragma once

#include "platform/d3d9/state.h"

#include <array>
#include <cstdint>
#include <span>

namespace d3d9 {

enum class CompareFunc : std::uint8_t {
    Never,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always
};

enum class BlendFactor : std::uint8_t {
    Zero,
    One,
    SrcColor,
    InvSrcColor,
    SrcAlpha,
    InvSrcAlpha,
    DestAlpha,
    InvDestAlpha,
    DestColor,
    InvDestColor,
    SrcAlphaSat,
    Constant,    // the blend factor colour
    InvConstant, // 1 - the blend factor colour
};

enum class BlendOp : std::uint8_t { Add, Subtract, RevSubtract, Min, Max };

enum class StencilOp : std::uint8_t { Keep, Zero, Replace, IncrSat, DecrSat, Invert, Incr, Decr };

// Which screen winding is dropped (see backend.h for the winding convention).
enum class CullMode : std::uint8_t { None, Clockwise, CounterClockwise };

enum class FillMode : std::uint8_t { Point, Wireframe, Solid };

enum class TextureAddress : std::uint8_t { Wrap, Mirror, Clamp, Border, MirrorOnce };

enum class TextureFilter : std::uint8_t { None, Point, Linear };

// Colour write mask bits (the same bits as D3DCOLORWRITEENABLE_*).
inline constexpr std::uint8_t kWriteRed = 1, kWriteGreen = 2, kWriteBlue = 4, kWriteAlpha = 8;

struct StencilFace {
    CompareFunc func = CompareFunc::Always;
    StencilOp fail = StencilOp::Keep;
    StencilOp depthFail = StencilOp::Keep;
    StencilOp pass = StencilOp::Keep;

    bool operator==(const StencilFace&) const = default;
};

struct BlendDesc {
    bool enable = false;
    // Both-alpha factors are resolved into their source and destination pair;
    // without separate alpha the alpha factors and operation equal the colour ones.
    BlendFactor src = BlendFactor::One, dst = BlendFactor::Zero;
    BlendOp op = BlendOp::Add;
    BlendFactor srcAlpha = BlendFactor::One, dstAlpha = BlendFactor::Zero;
    BlendOp opAlpha = BlendOp::Add;
    std::array<float, 4> factor{1, 1, 1, 1}; // RGBA of the blend factor colour

    bool operator==(const BlendDesc&) const = default;
};

struct DepthStencilDesc {
    // The states as set; backends apply them only when a depth (and stencil) surface is bound.
    bool depthEnable = false;
    bool depthWrite = true;
    CompareFunc depthFunc = CompareFunc::LessEqual;
    bool stencilEnable = false;
    StencilFace front;
    StencilFace back;            // the CCW operations with two-sided stencil, else the same as front
    std::uint8_t stencilRef = 0; // the low 8 bits of the reference
    std::uint32_t stencilMask = 0xFFFFFFFFu;
    std::uint32_t stencilWriteMask = 0xFFFFFFFFu;

    bool operator==(const DepthStencilDesc&) const = default;
};

struct RasterDesc {
    CullMode cull = CullMode::CounterClockwise;
    FillMode fill = FillMode::Solid;
    bool scissor = false; // the device's scissor rect applies
    float depthBias = 0;  // in depth units
    float slopeScaledDepthBias = 0;
    float pointSize = 1; // as set (backends clamp as they need)

    bool operator==(const RasterDesc&) const = default;
};

struct AlphaTestDesc {
    bool enable = false;
    CompareFunc func = CompareFunc::Always;
    std::uint8_t ref = 0; // the low 8 bits of the reference

    // Whether the test can reject anything.
    bool Active() const { return enable && func != CompareFunc::Always; }
    bool operator==(const AlphaTestDesc&) const = default;
};

struct SamplerDesc {
    TextureAddress addressU = TextureAddress::Wrap;
    TextureAddress addressV = TextureAddress::Wrap;
    TextureAddress addressW = TextureAddress::Wrap;
    std::array<float, 4> border{};            // RGBA of the border colour
    TextureFilter mag = TextureFilter::Point; // Point or Linear
    TextureFilter min = TextureFilter::Point; // Point or Linear
    TextureFilter mip = TextureFilter::None;  // applies only to textures with more than one level
    bool anisotropic = false;                 // MINFILTER or MAGFILTER is ANISOTROPIC
    std::uint32_t maxAnisotropy = 1;          // as set
    float lodBias = 0;
    std::uint32_t maxMipLevel = 0; // the largest (most detailed) level that may be used

    bool operator==(const SamplerDesc&) const = default;
};

// One fixed-function texture stage in use: its operations and arguments as
// set (D3DTOP_* and D3DTA_* values, which the device has checked), the
// texture coordinate set it reads (0..7) and whether its sampler has a texture.
struct TextureStage {
    DWORD colorOp = D3DTOP_DISABLE;
    DWORD colorArg[3] = {};
    DWORD alphaOp = D3DTOP_DISABLE;
    DWORD alphaArg[3] = {};
    DWORD resultArg = D3DTA_CURRENT;
    DWORD texCoord = 0;
    bool texture = false;

    bool operator==(const TextureStage&) const = default;
};

// The texture stages as the fixed-function pixel stage runs them.
struct TextureStagesDesc {
    // stage[0..count-1] are in use: those before the first whose colour
    // operation is DISABLE; the rest stay as default-constructed. By default
    // stage 0 modulates its texture with the diffuse colour, taking the
    // texture's alpha.
    std::array<TextureStage, kMaxTextureStages> stage{
        TextureStage{D3DTOP_MODULATE,
                     {D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT},
                     D3DTOP_SELECTARG1,
                     {D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT},
                     D3DTA_CURRENT,
                     0,
                     false}};
    UINT count = 1;
    std::array<float, 4> factor{1, 1, 1, 1};                        // RGBA of TEXTUREFACTOR
    std::array<std::array<float, 4>, kMaxTextureStages> constant{}; // RGBA of each stage's CONSTANT
    bool specular = false; // SPECULARENABLE: the specular colour is added after the last stage

    std::span<const TextureStage> Active() const { return {stage.data(), count}; }
    bool operator==(const TextureStagesDesc&) const = default;
};

struct PipelineDesc {
    RasterDesc raster;
    DepthStencilDesc depthStencil;
    AlphaTestDesc alphaTest;
    BlendDesc blend;
    std::array<std::uint8_t, kMaxRenderTargets> colorWriteMask{0xF, 0xF, 0xF, 0xF}; // kWrite* bits
    std::array<SamplerDesc, kMaxSamplers> samplers{};
    TextureStagesDesc textureStages;

    bool operator==(const PipelineDesc&) const = default;
};

// The fixed-function vertex transform: untransformed vertices drawn without a
// vertex shader go through WORLD * VIEW * PROJECTION (world matrix 0, row
// vectors, so WORLD applies first). No lighting, no texture transforms.
struct TransformDesc {
    D3DMATRIX worldViewProjection = IdentityMatrix();
};

// Decodes the render, texture-stage and sampler states of `state`. Bit i of
// `boundTextures` says that sampler i has a texture (BoundTextures in backend.h).
PipelineDesc DecodePipeline(const DeviceState& state, std::uint32_t boundTextures = 0);
TransformDesc DecodeTransforms(const DeviceState& state);
CompareFunc DecodeCompare(DWORD value);
StencilOp DecodeStencilOp(DWORD value);
BlendOp DecodeBlendOp(DWORD value);
SamplerDesc DecodeSampler(const std::array<DWORD, D3D_MAX_SAMPLER_STATES>& states);

// The description of the device's current states, decoded again only after
// Invalidate (which every change of a render, texture-stage or sampler state
// calls) or when the textures bound to the stages come or go, so a run of
// draws with the same states decodes once. The transforms decode on
// their own, after InvalidateTransforms (which every SetTransform calls):
// objects change their world matrix far more often than their states.
class PipelineDescCache {
  public:
    void Invalidate() { dirty_ = true; }
    void InvalidateTransforms() { transformsDirty_ = true; }
    const PipelineDesc& Get(const DeviceState& state, std::uint32_t boundTextures = 0) {
        if (dirty_ || boundTextures != boundTextures_) {
            desc_ = DecodePipeline(state, boundTextures);
            boundTextures_ = boundTextures;
            dirty_ = false;
            ++decodes_;
        }
        return desc_;
    }
    const TransformDesc& Transforms(const DeviceState& state) {
        if (transformsDirty_) {
            transforms_ = DecodeTransforms(state);
            transformsDirty_ = false;
        }
        return transforms_;
    }
    // How often Get decoded the states (the transforms not counted).
    std::uint64_t Decodes() const { return decodes_; }

  private:
    PipelineDesc desc_;
    TransformDesc transforms_;
    std::uint32_t boundTextures_ = 0;
    bool dirty_ = true;
    bool transformsDirty_ = true;
    std::uint64_t decodes_ = 0;
};

} // namespace d3d9
