// Render, texture-stage and sampler states to the plain pipeline
// description, transform states to the fixed-function vertex transform.
#include "platform/d3d9/pipeline_desc.h"

#include "platform/d3d9/formats.h"
#include "platform/d3d9/matrix.h"

#include <algorithm>
#include <bit>

namespace d3d9 {
namespace {

// Turns the raw DWORD states of a DeviceState into the enums, flags and floats of a PipelineDesc,
// and its matrices into one combined transform. DecodePipeline is the main path: it fills the
// raster, depth-stencil, alpha-test and blend parts from the render states, then has each sampler
// and the texture stages decoded by their own functions. The switch decoders below it cannot fail,
// since a value without a case takes the default. DecodeTransforms stands apart and reads only
// matrices. No state is kept here between calls; PipelineDescCache does the caching.
BlendFactor DecodeFactor(DWORD value) {
    switch (value) {
    case D3DBLEND_ZERO:
        return BlendFactor::Zero;
    case D3DBLEND_SRCCOLOR:
        return BlendFactor::SrcColor;
    case D3DBLEND_INVSRCCOLOR:
        return BlendFactor::InvSrcColor;
    case D3DBLEND_SRCALPHA:
        return BlendFactor::SrcAlpha;
    case D3DBLEND_INVSRCALPHA:
        return BlendFactor::InvSrcAlpha;
    case D3DBLEND_DESTALPHA:
        return BlendFactor::DestAlpha;
    case D3DBLEND_INVDESTALPHA:
        return BlendFactor::InvDestAlpha;
    case D3DBLEND_DESTCOLOR:
        return BlendFactor::DestColor;
    case D3DBLEND_INVDESTCOLOR:
        return BlendFactor::InvDestColor;
    case D3DBLEND_SRCALPHASAT:
        return BlendFactor::SrcAlphaSat;
    case D3DBLEND_BLENDFACTOR:
        return BlendFactor::Constant;
    case D3DBLEND_INVBLENDFACTOR:
        return BlendFactor::InvConstant;
    // D3DBLEND_ONE has no case of its own and lands here together with unknown values.
    default:
        return BlendFactor::One;
    }
}

// A source and destination factor pair; the both-alpha source factors set the destination too.
void DecodeFactors(DWORD src, DWORD dst, BlendFactor* outSrc, BlendFactor* outDst) {
    // The two both-alpha values are caught before DecodeFactor, which has no case for them and
    // would return One. `dst` is ignored for them: BOTHSRCALPHA with a destination of ZERO still
    // gives SrcAlpha and InvSrcAlpha.
    if (src == D3DBLEND_BOTHSRCALPHA) {
        *outSrc = BlendFactor::SrcAlpha;
        *outDst = BlendFactor::InvSrcAlpha;
    } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
        *outSrc = BlendFactor::InvSrcAlpha;
        *outDst = BlendFactor::SrcAlpha;
    } else {
        *outSrc = DecodeFactor(src);
        *outDst = DecodeFactor(dst);
    }
}

TextureAddress DecodeAddress(DWORD value) {
    switch (value) {
    case D3DTADDRESS_MIRROR:
        return TextureAddress::Mirror;
    case D3DTADDRESS_CLAMP:
        return TextureAddress::Clamp;
    case D3DTADDRESS_BORDER:
        return TextureAddress::Border;
    case D3DTADDRESS_MIRRORONCE:
        return TextureAddress::MirrorOnce;
    default:
        return TextureAddress::Wrap;
    }
}

// None stays distinct from Point because the mip filter needs the difference; DecodeSampler folds
// it into Point for the other two filters.
TextureFilter DecodeFilter(DWORD value) {
    switch (value) {
    case D3DTEXF_NONE:
        return TextureFilter::None;
    case D3DTEXF_POINT:
        return TextureFilter::Point;
    default:
        return TextureFilter::Linear; // linear, anisotropic and the quad filters
    }
}

// The stages in use, up to the first whose colour operation is DISABLE.
TextureStagesDesc DecodeTextureStages(const DeviceState& state, std::uint32_t boundTextures) {
    TextureStagesDesc d;
    // A default TextureStagesDesc already holds one modulate stage and a count of 1. Both must be
    // cleared, or the first decoded stage would be stored at stage[1].
    d.stage = {};
    d.count = 0;
    for (UINT i = 0; i < kMaxTextureStages; ++i) {
        const auto& t = state.stage[i];
        // Later stages are dropped even if their own operation is enabled: MODULATE, DISABLE, ADD
        // gives a count of 1. Stopping here also keeps d.count equal to i, so stage numbers and
        // array indices agree.
        if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        // The values are positional and must follow the member order of TextureStage. Only the low
        // 16 bits of TEXCOORDINDEX are the coordinate set, the high bits being generation flags:
        // 0x20003 gives set 3, and 9 is limited to 7. With boundTextures 0b101, stages 0 and 2
        // have a texture.
        d.stage[d.count++] = {t[D3DTSS_COLOROP],
                              {t[D3DTSS_COLORARG0], t[D3DTSS_COLORARG1], t[D3DTSS_COLORARG2]},
                              t[D3DTSS_ALPHAOP],
                              {t[D3DTSS_ALPHAARG0], t[D3DTSS_ALPHAARG1], t[D3DTSS_ALPHAARG2]},
                              t[D3DTSS_RESULTARG],
                              std::min<DWORD>(t[D3DTSS_TEXCOORDINDEX] & 0xFFFFu, 7),
                              (boundTextures & (1u << i)) != 0};
    }
    d.factor = ColorToFloats(state.render[D3DRS_TEXTUREFACTOR]);
    // This loop covers every stage, also those past d.count, so constants are filled in for unused
    // stages too.
    for (UINT i = 0; i < kMaxTextureStages; ++i)
        d.constant[i] = ColorToFloats(state.stage[i][D3DTSS_CONSTANT]);
    d.specular = state.render[D3DRS_SPECULARENABLE] != FALSE;
    return d;
}

// All four parameters are DWORDs, so the compiler cannot catch a swapped pair; the order is that
// of StencilFace's members.
StencilFace DecodeFace(DWORD func, DWORD fail, DWORD depthFail, DWORD pass) {
    return {DecodeCompare(func), DecodeStencilOp(fail), DecodeStencilOp(depthFail), DecodeStencilOp(pass)};
}

} // namespace

// Shared by the depth, stencil and alpha tests, so a change here affects all three.
CompareFunc DecodeCompare(DWORD value) {
    switch (value) {
    case D3DCMP_NEVER:
        return CompareFunc::Never;
    case D3DCMP_LESS:
        return CompareFunc::Less;
    case D3DCMP_EQUAL:
        return CompareFunc::Equal;
    case D3DCMP_LESSEQUAL:
        return CompareFunc::LessEqual;
    case D3DCMP_GREATER:
        return CompareFunc::Greater;
    case D3DCMP_NOTEQUAL:
        return CompareFunc::NotEqual;
    case D3DCMP_GREATEREQUAL:
        return CompareFunc::GreaterEqual;
    default:
        return CompareFunc::Always;
    }
}

StencilOp DecodeStencilOp(DWORD value) {
    switch (value) {
    case D3DSTENCILOP_ZERO:
        return StencilOp::Zero;
    case D3DSTENCILOP_REPLACE:
        return StencilOp::Replace;
    case D3DSTENCILOP_INCRSAT:
        return StencilOp::IncrSat;
    case D3DSTENCILOP_DECRSAT:
        return StencilOp::DecrSat;
    case D3DSTENCILOP_INVERT:
        return StencilOp::Invert;
    case D3DSTENCILOP_INCR:
        return StencilOp::Incr;
    case D3DSTENCILOP_DECR:
        return StencilOp::Decr;
    default:
        return StencilOp::Keep;
    }
}

BlendOp DecodeBlendOp(DWORD value) {
    switch (value) {
    case D3DBLENDOP_SUBTRACT:
        return BlendOp::Subtract;
    case D3DBLENDOP_REVSUBTRACT:
        return BlendOp::RevSubtract;
    case D3DBLENDOP_MIN:
        return BlendOp::Min;
    case D3DBLENDOP_MAX:
        return BlendOp::Max;
    default:
        return BlendOp::Add;
    }
}

SamplerDesc DecodeSampler(const std::array<DWORD, D3D_MAX_SAMPLER_STATES>& s) {
    SamplerDesc d;
    d.addressU = DecodeAddress(s[D3DSAMP_ADDRESSU]);
    d.addressV = DecodeAddress(s[D3DSAMP_ADDRESSV]);
    d.addressW = DecodeAddress(s[D3DSAMP_ADDRESSW]);
    d.border = ColorToFloats(s[D3DSAMP_BORDERCOLOR]);
    // Magnification and minification are point or linear; NONE reads as point.
    d.mag = DecodeFilter(s[D3DSAMP_MAGFILTER]) == TextureFilter::Linear ? TextureFilter::Linear
                                                                        : TextureFilter::Point;
    d.min = DecodeFilter(s[D3DSAMP_MINFILTER]) == TextureFilter::Linear ? TextureFilter::Linear
                                                                        : TextureFilter::Point;
    // None is kept here, unlike above, since it means that no mipmapping is done.
    d.mip = DecodeFilter(s[D3DSAMP_MIPFILTER]);
    // Tested on the raw values because DecodeFilter has already turned ANISOTROPIC into Linear.
    // One of the two is enough: MINFILTER ANISOTROPIC with MAGFILTER POINT gives true, with min
    // Linear and mag Point.
    d.anisotropic =
        s[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || s[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    d.maxAnisotropy = s[D3DSAMP_MAXANISOTROPY];
    // The DWORD carries the bits of a float, not a number to convert: 0xBF800000 is -1.0, where a
    // numeric cast would give 3212836864.
    d.lodBias = std::bit_cast<float>(s[D3DSAMP_MIPMAPLODBIAS]);
    d.maxMipLevel = s[D3DSAMP_MAXMIPLEVEL];
    return d;
}

// Every field is assigned, so none of PipelineDesc's defaults show through. The result depends
// only on the two arguments, which lets PipelineDescCache reuse it until the states or the
// bound-texture mask change.
PipelineDesc DecodePipeline(const DeviceState& state, std::uint32_t boundTextures) {
    const auto& r = state.render;
    PipelineDesc d;

    RasterDesc& raster = d.raster;
    switch (r[D3DRS_CULLMODE]) {
    case D3DCULL_CW:
        raster.cull = CullMode::Clockwise;
        break;
    case D3DCULL_CCW:
        raster.cull = CullMode::CounterClockwise;
        break;
    default:
        raster.cull = CullMode::None;
        break;
    }
    switch (r[D3DRS_FILLMODE]) {
    case D3DFILL_POINT:
        raster.fill = FillMode::Point;
        break;
    case D3DFILL_WIREFRAME:
        raster.fill = FillMode::Wireframe;
        break;
    default:
        raster.fill = FillMode::Solid;
        break;
    }
    raster.scissor = r[D3DRS_SCISSORTESTENABLE] != FALSE;
    raster.depthBias = std::bit_cast<float>(r[D3DRS_DEPTHBIAS]);
    raster.slopeScaledDepthBias = std::bit_cast<float>(r[D3DRS_SLOPESCALEDEPTHBIAS]);
    raster.pointSize = std::bit_cast<float>(r[D3DRS_POINTSIZE]);

    DepthStencilDesc& ds = d.depthStencil;
    // Compared with D3DZB_FALSE rather than TRUE, so D3DZB_USEW enables the depth test as well.
    ds.depthEnable = r[D3DRS_ZENABLE] != D3DZB_FALSE;
    ds.depthWrite = r[D3DRS_ZWRITEENABLE] != FALSE;
    ds.depthFunc = DecodeCompare(r[D3DRS_ZFUNC]);
    ds.stencilEnable = r[D3DRS_STENCILENABLE] != FALSE;
    ds.front =
        DecodeFace(r[D3DRS_STENCILFUNC], r[D3DRS_STENCILFAIL], r[D3DRS_STENCILZFAIL], r[D3DRS_STENCILPASS]);
    // Must follow the assignment of ds.front, which is copied when two-sided stencil is off.
    ds.back = r[D3DRS_TWOSIDEDSTENCILMODE] != FALSE
                  ? DecodeFace(r[D3DRS_CCW_STENCILFUNC], r[D3DRS_CCW_STENCILFAIL], r[D3DRS_CCW_STENCILZFAIL],
                               r[D3DRS_CCW_STENCILPASS])
                  : ds.front;
    // Only the low byte counts, so 0x1FF becomes 0xFF; the two masks below keep all 32 bits.
    ds.stencilRef = static_cast<std::uint8_t>(r[D3DRS_STENCILREF] & 0xFF);
    ds.stencilMask = r[D3DRS_STENCILMASK];
    ds.stencilWriteMask = r[D3DRS_STENCILWRITEMASK];

    d.alphaTest.enable = r[D3DRS_ALPHATESTENABLE] != FALSE;
    d.alphaTest.func = DecodeCompare(r[D3DRS_ALPHAFUNC]);
    d.alphaTest.ref = static_cast<std::uint8_t>(r[D3DRS_ALPHAREF] & 0xFF);

    BlendDesc& b = d.blend;
    b.enable = r[D3DRS_ALPHABLENDENABLE] != FALSE;
    DecodeFactors(r[D3DRS_SRCBLEND], r[D3DRS_DESTBLEND], &b.src, &b.dst);
    b.op = DecodeBlendOp(r[D3DRS_BLENDOP]);
    if (r[D3DRS_SEPARATEALPHABLENDENABLE] != FALSE) {
        DecodeFactors(r[D3DRS_SRCBLENDALPHA], r[D3DRS_DESTBLENDALPHA], &b.srcAlpha, &b.dstAlpha);
        b.opAlpha = DecodeBlendOp(r[D3DRS_BLENDOPALPHA]);
    } else {
        // Copied after DecodeFactors has run, so a both-alpha source reaches the alpha channel as
        // its resolved pair.
        b.srcAlpha = b.src;
        b.dstAlpha = b.dst;
        b.opAlpha = b.op;
    }
    b.factor = ColorToFloats(r[D3DRS_BLENDFACTOR]);

    // The state numbers of the four masks are not consecutive, so they are gathered here to be
    // indexed by render target.
    const DWORD masks[kMaxRenderTargets] = {r[D3DRS_COLORWRITEENABLE], r[D3DRS_COLORWRITEENABLE1],
                                            r[D3DRS_COLORWRITEENABLE2], r[D3DRS_COLORWRITEENABLE3]};
    for (UINT k = 0; k < kMaxRenderTargets; ++k)
        d.colorWriteMask[k] = static_cast<std::uint8_t>(masks[k] & 0xF);

    // Samplers are decoded whether or not a texture is bound; boundTextures only affects the
    // texture stages.
    for (UINT i = 0; i < kMaxSamplers; ++i)
        d.samplers[i] = DecodeSampler(state.sampler[i]);
    d.textureStages = DecodeTextureStages(state, boundTextures);
    return d;
}

TransformDesc DecodeTransforms(const DeviceState& state) {
    TransformDesc d;
    // The order matters: with a world scale of 2 and a view translation of 5, x = 1 becomes 2 and
    // then 7, while the reverse order would give 12. Only world matrix 0 is used.
    d.worldViewProjection = MatrixProduct(MatrixProduct(state.world[0], state.view), state.projection);
    return d;
}

} // namespace d3d9
