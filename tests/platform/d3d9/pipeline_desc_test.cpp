// The decoding of render, texture-stage and sampler states into the pipeline
// description and of the transforms into the fixed-function transform,
// including the values the device refuses (a backend driven directly still
// gets a defined meaning for them), and the cache that decodes only after a
// change.
#include "platform/d3d9/pipeline_desc.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace {

using namespace d3d9;

// Every test starts from its own copy of these defaults and changes just the states it is about.
// The true flag gives the defaults of a device with an automatic depth surface;
// DefaultStatesDecodeToTheDefaultDescription passes false for the other kind.
DeviceState Defaults() {
    DeviceState s;
    SetDefaults(&s, true, 64, 64);
    return s;
}

struct CompareCase {
    DWORD value;
    CompareFunc expected;
};

// One raw value is written to four compare states at once and read back from four fields of a
// single decoding, so the depth, alpha and both stencil functions must agree on the valid values
// and on the fallback to Always.
TEST(PipelineDesc, CompareFunctionsOfDepthAlphaAndStencil) {
    const std::vector<CompareCase> cases = {
        {D3DCMP_NEVER, CompareFunc::Never},
        {D3DCMP_LESS, CompareFunc::Less},
        {D3DCMP_EQUAL, CompareFunc::Equal},
        {D3DCMP_LESSEQUAL, CompareFunc::LessEqual},
        {D3DCMP_GREATER, CompareFunc::Greater},
        {D3DCMP_NOTEQUAL, CompareFunc::NotEqual},
        {D3DCMP_GREATEREQUAL, CompareFunc::GreaterEqual},
        {D3DCMP_ALWAYS, CompareFunc::Always},
        {0, CompareFunc::Always}, // out of range: no test
        {9, CompareFunc::Always},
        {0xFFFFFFFFu, CompareFunc::Always},
    };
    for (const CompareCase& c : cases) {
        DeviceState s = Defaults();
        s.render[D3DRS_ZFUNC] = s.render[D3DRS_ALPHAFUNC] = c.value;
        s.render[D3DRS_STENCILFUNC] = c.value;
        s.render[D3DRS_CCW_STENCILFUNC] = c.value;
        // Without two-sided mode the back face copies the front one, and the value in
        // CCW_STENCILFUNC would not be looked at.
        s.render[D3DRS_TWOSIDEDSTENCILMODE] = TRUE;
        const PipelineDesc d = DecodePipeline(s);
        EXPECT_EQ(d.depthStencil.depthFunc, c.expected) << "value " << c.value;
        EXPECT_EQ(d.alphaTest.func, c.expected) << "value " << c.value;
        EXPECT_EQ(d.depthStencil.front.func, c.expected) << "value " << c.value;
        EXPECT_EQ(d.depthStencil.back.func, c.expected) << "value " << c.value;
    }
}

// Each value goes to a different operation on each face: fail on the front, depthFail on the back.
// The two untouched operations must stay Keep, which shows a decoder that mixes up the faces or
// the order of the operations.
TEST(PipelineDesc, StencilOperationsOfEachFace) {
    const std::vector<std::pair<DWORD, StencilOp>> cases = {
        {D3DSTENCILOP_KEEP, StencilOp::Keep},
        {D3DSTENCILOP_ZERO, StencilOp::Zero},
        {D3DSTENCILOP_REPLACE, StencilOp::Replace},
        {D3DSTENCILOP_INCRSAT, StencilOp::IncrSat},
        {D3DSTENCILOP_DECRSAT, StencilOp::DecrSat},
        {D3DSTENCILOP_INVERT, StencilOp::Invert},
        {D3DSTENCILOP_INCR, StencilOp::Incr},
        {D3DSTENCILOP_DECR, StencilOp::Decr},
        {0, StencilOp::Keep},
        {9, StencilOp::Keep},
    };
    for (const auto& [value, expected] : cases) {
        DeviceState s = Defaults();
        s.render[D3DRS_STENCILFAIL] = value;
        s.render[D3DRS_CCW_STENCILZFAIL] = value;
        s.render[D3DRS_TWOSIDEDSTENCILMODE] = TRUE;
        const PipelineDesc d = DecodePipeline(s);
        EXPECT_EQ(d.depthStencil.front.fail, expected) << "value " << value;
        EXPECT_EQ(d.depthStencil.front.depthFail, StencilOp::Keep) << "value " << value;
        EXPECT_EQ(d.depthStencil.back.depthFail, expected) << "value " << value;
        EXPECT_EQ(d.depthStencil.back.fail, StencilOp::Keep) << "value " << value;
    }
}

// The CCW states are set from the start but must have no effect until the two-sided switch is on.
// The first decoding therefore gives Equal and Incr for the back face, and the second, from the
// same values plus the switch, gives Less and Decr.
TEST(PipelineDesc, BackFaceIsTheFrontOneUnlessTwoSided) {
    DeviceState s = Defaults();
    s.render[D3DRS_STENCILFUNC] = D3DCMP_EQUAL;
    s.render[D3DRS_STENCILPASS] = D3DSTENCILOP_INCR;
    s.render[D3DRS_CCW_STENCILFUNC] = D3DCMP_LESS;
    s.render[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_DECR;
    // The order of the fields is the function, then the operations for stencil fail, depth fail
    // and pass. The pass operation is the last one, which is why Incr stands there.
    const StencilFace front{CompareFunc::Equal, StencilOp::Keep, StencilOp::Keep, StencilOp::Incr};
    EXPECT_EQ(DecodePipeline(s).depthStencil.back, front);
    s.render[D3DRS_TWOSIDEDSTENCILMODE] = TRUE;
    const PipelineDesc d = DecodePipeline(s);
    EXPECT_EQ(d.depthStencil.front, front);
    EXPECT_EQ(d.depthStencil.back,
              (StencilFace{CompareFunc::Less, StencilOp::Keep, StencilOp::Keep, StencilOp::Decr}));
}

// A raw pair and the pair it decodes to. The expected destination belongs to the whole row and not
// to dst alone, because a both-alpha source overrides it: BOTHSRCALPHA with ZERO gives SrcAlpha
// and InvSrcAlpha.
struct BlendCase {
    DWORD src, dst;
    BlendFactor expectedSrc, expectedDst;
};

TEST(PipelineDesc, BlendFactorsWithBothAlphaResolved) {
    const std::vector<BlendCase> cases = {
        {D3DBLEND_ZERO, D3DBLEND_ONE, BlendFactor::Zero, BlendFactor::One},
        {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, BlendFactor::SrcColor, BlendFactor::InvSrcColor},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha},
        {D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, BlendFactor::DestAlpha, BlendFactor::InvDestAlpha},
        {D3DBLEND_DESTCOLOR, D3DBLEND_INVDESTCOLOR, BlendFactor::DestColor, BlendFactor::InvDestColor},
        {D3DBLEND_SRCALPHASAT, D3DBLEND_BLENDFACTOR, BlendFactor::SrcAlphaSat, BlendFactor::Constant},
        {D3DBLEND_INVBLENDFACTOR, D3DBLEND_ZERO, BlendFactor::InvConstant, BlendFactor::Zero},
        // A both-alpha source sets the destination too, whatever DESTBLEND says.
        {D3DBLEND_BOTHSRCALPHA, D3DBLEND_ZERO, BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha},
        {D3DBLEND_BOTHINVSRCALPHA, D3DBLEND_ONE, BlendFactor::InvSrcAlpha, BlendFactor::SrcAlpha},
        // As a destination it means nothing: One, like any unknown factor.
        {D3DBLEND_ZERO, D3DBLEND_BOTHSRCALPHA, BlendFactor::Zero, BlendFactor::One},
        {0, 16, BlendFactor::One, BlendFactor::One},
        {0xFFFFFFFFu, D3DBLEND_SRCCOLOR, BlendFactor::One, BlendFactor::SrcColor},
    };
    // Each row is checked twice, first as the colour pair and then as the alpha pair, so both go
    // through the same table, including the both-alpha rule and the fallback to One.
    for (const BlendCase& c : cases) {
        DeviceState s = Defaults();
        s.render[D3DRS_SRCBLEND] = c.src;
        s.render[D3DRS_DESTBLEND] = c.dst;
        const BlendDesc plain = DecodePipeline(s).blend;
        EXPECT_EQ(plain.src, c.expectedSrc) << c.src << ", " << c.dst;
        EXPECT_EQ(plain.dst, c.expectedDst) << c.src << ", " << c.dst;
        // Without separate alpha the alpha factors follow the colour ones.
        EXPECT_EQ(plain.srcAlpha, c.expectedSrc) << c.src << ", " << c.dst;
        EXPECT_EQ(plain.dstAlpha, c.expectedDst) << c.src << ", " << c.dst;

        // With it the alpha pair decodes alone.
        s.render[D3DRS_SRCBLEND] = D3DBLEND_ONE;
        // The colour pair is parked at One and One so that the checks below can tell the pairs
        // apart: the alpha pair takes the values of the row while the colour pair must not move.
        s.render[D3DRS_DESTBLEND] = D3DBLEND_ONE;
        s.render[D3DRS_SEPARATEALPHABLENDENABLE] = TRUE;
        s.render[D3DRS_SRCBLENDALPHA] = c.src;
        s.render[D3DRS_DESTBLENDALPHA] = c.dst;
        const BlendDesc separate = DecodePipeline(s).blend;
        EXPECT_EQ(separate.src, BlendFactor::One);
        EXPECT_EQ(separate.dst, BlendFactor::One);
        EXPECT_EQ(separate.srcAlpha, c.expectedSrc) << c.src << ", " << c.dst;
        EXPECT_EQ(separate.dstAlpha, c.expectedDst) << c.src << ", " << c.dst;
    }
}

TEST(PipelineDesc, BlendOperationsAndTheFactorColour) {
    const std::vector<std::pair<DWORD, BlendOp>> cases = {
        {D3DBLENDOP_ADD, BlendOp::Add},
        {D3DBLENDOP_SUBTRACT, BlendOp::Subtract},
        {D3DBLENDOP_REVSUBTRACT, BlendOp::RevSubtract},
        {D3DBLENDOP_MIN, BlendOp::Min},
        {D3DBLENDOP_MAX, BlendOp::Max},
        {0, BlendOp::Add},
        {6, BlendOp::Add},
    };
    // The alpha operation is checked in three situations: ignored while separate alpha is off,
    // then read as Min once it is on, then read as the value of the row, which covers the fallback
    // to Add on the alpha side as well.
    for (const auto& [value, expected] : cases) {
        DeviceState s = Defaults();
        s.render[D3DRS_BLENDOP] = value;
        // Set before the separate switch, so that a decoder reading it too early would report Min
        // instead of the colour operation.
        s.render[D3DRS_BLENDOPALPHA] = D3DBLENDOP_MIN;
        EXPECT_EQ(DecodePipeline(s).blend.op, expected) << value;
        EXPECT_EQ(DecodePipeline(s).blend.opAlpha, expected) << value; // not separate
        s.render[D3DRS_SEPARATEALPHABLENDENABLE] = TRUE;
        EXPECT_EQ(DecodePipeline(s).blend.opAlpha, BlendOp::Min) << value;
        s.render[D3DRS_BLENDOPALPHA] = value;
        EXPECT_EQ(DecodePipeline(s).blend.opAlpha, expected) << value;
    }
    DeviceState s = Defaults();
    s.render[D3DRS_BLENDFACTOR] = 0x80FF0033u; // ARGB
    s.render[D3DRS_ALPHABLENDENABLE] = 7;      // any non-zero value enables
    const BlendDesc b = DecodePipeline(s).blend;
    EXPECT_TRUE(b.enable);
    // The colour is packed as alpha, red, green, blue from the top byte down, but the factor array
    // runs red, green, blue, alpha. 0x80FF0033 therefore gives 0xFF, 0x00, 0x33 and 0x80 over 255,
    // about 1, 0, 0.2 and 0.502.
    EXPECT_FLOAT_EQ(b.factor[0], 1.0f);
    EXPECT_FLOAT_EQ(b.factor[1], 0.0f);
    EXPECT_FLOAT_EQ(b.factor[2], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(b.factor[3], 0x80 / 255.0f);
}

TEST(PipelineDesc, CullAndFillModes) {
    const std::vector<std::pair<DWORD, CullMode>> culls = {{D3DCULL_NONE, CullMode::None},
                                                           {D3DCULL_CW, CullMode::Clockwise},
                                                           {D3DCULL_CCW, CullMode::CounterClockwise},
                                                           {0, CullMode::None},
                                                           {4, CullMode::None}};
    // The values on either side of the valid range, 0 and 4, decode to None, so an unknown cull
    // mode drops no triangles.
    for (const auto& [value, expected] : culls) {
        DeviceState s = Defaults();
        s.render[D3DRS_CULLMODE] = value;
        EXPECT_EQ(DecodePipeline(s).raster.cull, expected) << value;
    }
    const std::vector<std::pair<DWORD, FillMode>> fills = {{D3DFILL_POINT, FillMode::Point},
                                                           {D3DFILL_WIREFRAME, FillMode::Wireframe},
                                                           {D3DFILL_SOLID, FillMode::Solid},
                                                           {0, FillMode::Solid},
                                                           {4, FillMode::Solid}};
    // Here the fallback is Solid, so an unknown fill mode still draws filled triangles.
    for (const auto& [value, expected] : fills) {
        DeviceState s = Defaults();
        s.render[D3DRS_FILLMODE] = value;
        EXPECT_EQ(DecodePipeline(s).raster.fill, expected) << value;
    }
}

TEST(PipelineDesc, NumbersMasksAndSwitches) {
    DeviceState s = Defaults();
    s.render[D3DRS_ZENABLE] = D3DZB_USEW; // taken as on
    s.render[D3DRS_ZWRITEENABLE] = FALSE;
    s.render[D3DRS_STENCILENABLE] = TRUE;
    // 0x1234 has different high and low bytes: keeping the low 8 bits gives 0x34, while clamping
    // to the largest 8-bit value would give 0xFF.
    s.render[D3DRS_STENCILREF] = 0x1234;       // the low 8 bits
    s.render[D3DRS_STENCILMASK] = 0xFFFF00F0u; // kept whole
    s.render[D3DRS_STENCILWRITEMASK] = 0x0Fu;
    s.render[D3DRS_ALPHATESTENABLE] = TRUE;
    s.render[D3DRS_ALPHAREF] = 0x1FF;
    s.render[D3DRS_SCISSORTESTENABLE] = TRUE;
    // Direct3D 9 passes floating-point states as the bit pattern of the float in a DWORD. An
    // ordinary numeric conversion would lose the fraction, so the bits are copied on the way in
    // and the decoder has to reinterpret them on the way out. The values here are exact in binary,
    // which lets the checks compare with EXPECT_EQ.
    s.render[D3DRS_DEPTHBIAS] = std::bit_cast<DWORD>(-0.25f);
    s.render[D3DRS_SLOPESCALEDEPTHBIAS] = std::bit_cast<DWORD>(2.0f);
    s.render[D3DRS_POINTSIZE] = std::bit_cast<DWORD>(100.0f); // not clamped here
    // Just the four channel bits survive the decoding, so all ones become 0xF. The masks of
    // targets 0 to 3 come from separate states; the one for target 1 is left at its default to
    // show that setting target 0 does not spread.
    s.render[D3DRS_COLORWRITEENABLE] = 0xFFFFFFFFu;
    s.render[D3DRS_COLORWRITEENABLE2] = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA;
    s.render[D3DRS_COLORWRITEENABLE3] = 0;
    const PipelineDesc d = DecodePipeline(s);
    EXPECT_TRUE(d.depthStencil.depthEnable);
    EXPECT_FALSE(d.depthStencil.depthWrite);
    EXPECT_TRUE(d.depthStencil.stencilEnable);
    EXPECT_EQ(d.depthStencil.stencilRef, 0x34);
    EXPECT_EQ(d.depthStencil.stencilMask, 0xFFFF00F0u);
    EXPECT_EQ(d.depthStencil.stencilWriteMask, 0x0Fu);
    EXPECT_TRUE(d.alphaTest.enable);
    EXPECT_EQ(d.alphaTest.ref, 0xFF);
    // Active() needs more than the enable switch: with the test on and the default ALWAYS function
    // it is false, and changing the function to GREATER below makes it true.
    EXPECT_FALSE(d.alphaTest.Active()); // ALWAYS rejects nothing
    EXPECT_TRUE(d.raster.scissor);
    EXPECT_EQ(d.raster.depthBias, -0.25f);
    EXPECT_EQ(d.raster.slopeScaledDepthBias, 2.0f);
    EXPECT_EQ(d.raster.pointSize, 100.0f);
    EXPECT_EQ(d.colorWriteMask[0], 0xF);
    EXPECT_EQ(d.colorWriteMask[1], 0xF); // default
    EXPECT_EQ(d.colorWriteMask[2], kWriteRed | kWriteAlpha);
    EXPECT_EQ(d.colorWriteMask[3], 0);

    s.render[D3DRS_ZENABLE] = D3DZB_FALSE;
    s.render[D3DRS_ALPHAFUNC] = D3DCMP_GREATER;
    EXPECT_FALSE(DecodePipeline(s).depthStencil.depthEnable);
    EXPECT_TRUE(DecodePipeline(s).alphaTest.Active());
}

// The comparison covers the whole description, so it ties two sets of defaults together: what
// SetDefaults writes and what a newly constructed PipelineDesc holds. A change to either one fails
// here unless the other follows or the difference is listed among the exceptions below.
TEST(PipelineDesc, DefaultStatesDecodeToTheDefaultDescription) {
    DeviceState s;
    SetDefaults(&s, false, 64, 64);
    PipelineDesc expected;
    expected.raster.cull = CullMode::CounterClockwise;
    expected.depthStencil.depthEnable = false; // no automatic depth surface
    EXPECT_EQ(DecodePipeline(s), expected);
}

struct AddressCase {
    DWORD value;
    TextureAddress expected;
};

// The U and W modes are changed on sampler 3 while V is left alone. A decoder that mixes up the
// axes, or reads the states of a neighbouring sampler, then fails on the V check or on the one for
// sampler 2.
TEST(PipelineDesc, SamplerAddressModes) {
    const std::vector<AddressCase> cases = {
        {D3DTADDRESS_WRAP, TextureAddress::Wrap},
        {D3DTADDRESS_MIRROR, TextureAddress::Mirror},
        {D3DTADDRESS_CLAMP, TextureAddress::Clamp},
        {D3DTADDRESS_BORDER, TextureAddress::Border},
        {D3DTADDRESS_MIRRORONCE, TextureAddress::MirrorOnce},
        {0, TextureAddress::Wrap},
        {6, TextureAddress::Wrap},
    };
    for (const AddressCase& c : cases) {
        DeviceState s = Defaults();
        s.sampler[3][D3DSAMP_ADDRESSU] = c.value;
        s.sampler[3][D3DSAMP_ADDRESSW] = c.value;
        const PipelineDesc d = DecodePipeline(s);
        EXPECT_EQ(d.samplers[3].addressU, c.expected) << c.value;
        EXPECT_EQ(d.samplers[3].addressV, TextureAddress::Wrap) << c.value;
        EXPECT_EQ(d.samplers[3].addressW, c.expected) << c.value;
        EXPECT_EQ(d.samplers[2].addressU, TextureAddress::Wrap) << c.value; // other samplers keep theirs
    }
}

// The same raw value can mean different things by use, hence the separate columns: NONE as a
// magnification or minification filter decodes to Point, but as a mip filter it stays None.
struct FilterCase {
    DWORD value;
    TextureFilter magMin; // as MAGFILTER and MINFILTER
    TextureFilter mip;    // as MIPFILTER
    bool anisotropic;
};

TEST(PipelineDesc, SamplerFilters) {
    const std::vector<FilterCase> cases = {
        {D3DTEXF_NONE, TextureFilter::Point, TextureFilter::None, false},
        {D3DTEXF_POINT, TextureFilter::Point, TextureFilter::Point, false},
        {D3DTEXF_LINEAR, TextureFilter::Linear, TextureFilter::Linear, false},
        {D3DTEXF_ANISOTROPIC, TextureFilter::Linear, TextureFilter::Linear, true},
        {D3DTEXF_PYRAMIDALQUAD, TextureFilter::Linear, TextureFilter::Linear, false},
        {D3DTEXF_GAUSSIANQUAD, TextureFilter::Linear, TextureFilter::Linear, false},
        {4, TextureFilter::Linear, TextureFilter::Linear, false}, // no such filter
        {99, TextureFilter::Linear, TextureFilter::Linear, false},
    };
    for (const FilterCase& c : cases) {
        // DecodeSampler takes the raw state array of one sampler, so no DeviceState is needed.
        // States not set here are zero rather than the device defaults, and the checks below do
        // not look at the fields that come from them.
        std::array<DWORD, D3D_MAX_SAMPLER_STATES> st{};
        st[D3DSAMP_MAGFILTER] = st[D3DSAMP_MINFILTER] = st[D3DSAMP_MIPFILTER] = c.value;
        const SamplerDesc d = DecodeSampler(st);
        EXPECT_EQ(d.mag, c.magMin) << c.value;
        EXPECT_EQ(d.min, c.magMin) << c.value;
        EXPECT_EQ(d.mip, c.mip) << c.value;
        EXPECT_EQ(d.anisotropic, c.anisotropic) << c.value;
        // Anisotropy asked by either of magnification and minification.
        st[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        // Minification is now Point, so this result rests on magnification alone.
        EXPECT_EQ(DecodeSampler(st).anisotropic, c.anisotropic) << c.value;
        st[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        // The mip filter still holds the value of the row. For the ANISOTROPIC row this shows that
        // an anisotropic mip filter by itself does not switch anisotropy on.
        EXPECT_FALSE(DecodeSampler(st).anisotropic) << c.value;
    }
}

TEST(PipelineDesc, SamplerNumbers) {
    std::array<DWORD, D3D_MAX_SAMPLER_STATES> st{};
    st[D3DSAMP_BORDERCOLOR] = 0x40FF8000u;
    st[D3DSAMP_MIPMAPLODBIAS] = std::bit_cast<DWORD>(-1.5f);
    st[D3DSAMP_MAXMIPLEVEL] = 1000; // as set; each backend bounds it
    st[D3DSAMP_MAXANISOTROPY] = 0;  // as set; the GL backend clamps it to 1..its limit
    const SamplerDesc d = DecodeSampler(st);
    // As with the blend factor, the packed order is alpha first and the array order is red first:
    // 0x40FF8000 gives red 0xFF, green 0x80, blue 0x00 and alpha 0x40.
    EXPECT_FLOAT_EQ(d.border[0], 1.0f);
    EXPECT_FLOAT_EQ(d.border[1], 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(d.border[2], 0.0f);
    EXPECT_FLOAT_EQ(d.border[3], 0x40 / 255.0f);
    EXPECT_EQ(d.lodBias, -1.5f);
    EXPECT_EQ(d.maxMipLevel, 1000u);
    EXPECT_EQ(d.maxAnisotropy, 0u);
}

// The defaults leave stage 0 modulating and stage 2 disabled, so enabling stage 1 makes a chain of
// two. Counting stops at the first stage whose colour operation is DISABLE; a disabled alpha
// operation, as on stage 1 here, does not end the chain.
TEST(PipelineDesc, TextureStagesUpToTheFirstDisabledOne) {
    DeviceState s = Defaults();
    s.stage[1][D3DTSS_COLOROP] = D3DTOP_SELECTARG2;
    s.stage[1][D3DTSS_COLORARG0] = D3DTA_TEMP;
    s.stage[1][D3DTSS_COLORARG2] = D3DTA_TFACTOR | D3DTA_COMPLEMENT;
    s.stage[1][D3DTSS_ALPHAOP] = D3DTOP_DISABLE;
    s.stage[1][D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE;
    s.stage[1][D3DTSS_RESULTARG] = D3DTA_TEMP;
    s.stage[1][D3DTSS_TEXCOORDINDEX] = 0x00030005u; // generation flags above the set: set 5
    s.stage[3][D3DTSS_COLOROP] = D3DTOP_MODULATE;   // after the disabled stage 2: not in use
    // The second argument has one bit per stage that has a texture bound. 0x2 marks stage 1 and
    // not stage 0, which is the last field of the two expected stages below.
    const TextureStagesDesc d = DecodePipeline(s, 0x2u).textureStages;
    ASSERT_EQ(d.count, 2u);
    ASSERT_EQ(d.Active().size(), 2u);
    // The fields are the colour operation with its arguments 0, 1 and 2, the alpha operation with
    // its own three, the result register, the coordinate set and the texture flag. Argument 0
    // comes first, so D3DTSS_COLORARG0 of stage 1 appears at the front of its list.
    const TextureStage stage0{D3DTOP_MODULATE,
                              {D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT},
                              D3DTOP_SELECTARG1,
                              {D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT},
                              D3DTA_CURRENT,
                              0,
                              false};
    EXPECT_EQ(d.stage[0], stage0);
    const TextureStage stage1{D3DTOP_SELECTARG2,
                              {D3DTA_TEMP, D3DTA_TEXTURE, D3DTA_TFACTOR | D3DTA_COMPLEMENT},
                              D3DTOP_DISABLE,
                              {D3DTA_CURRENT, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE, D3DTA_CURRENT},
                              D3DTA_TEMP,
                              5,
                              true}; // bit 1 of the bound textures
    EXPECT_EQ(d.stage[1], stage1);
    EXPECT_EQ(d.stage[2], TextureStage{}); // not in use: left as constructed
    EXPECT_EQ(d.stage[3], TextureStage{});

    // Coordinate sets past the last one read the last; a disabled stage 0 leaves none in use.
    s.stage[0][D3DTSS_TEXCOORDINDEX] = 12;
    // The sets are numbered 0 to 7, so an index of 12 is held at 7.
    EXPECT_EQ(DecodePipeline(s).textureStages.stage[0].texCoord, 7u);
    s.stage[0][D3DTSS_COLOROP] = D3DTOP_DISABLE;
    // Stage 1 still has a valid operation and every texture bit is set, yet the count is 0:
    // neither can bring back a chain that stops at stage 0.
    EXPECT_EQ(DecodePipeline(s, 0xFFu).textureStages.count, 0u);
    EXPECT_TRUE(DecodePipeline(s, 0xFFu).textureStages.Active().empty());
}

// The factor and the stage constants use the same packed colour format, and both come out as red,
// green, blue, alpha. Constants, unlike the other fields of a stage, are decoded past the end of
// the chain, so stage 7 has its value although the default chain is shorter.
TEST(PipelineDesc, TextureFactorStageConstantsAndSpecular) {
    DeviceState s = Defaults();
    s.render[D3DRS_TEXTUREFACTOR] = 0x80FF0033u; // ARGB
    s.stage[0][D3DTSS_CONSTANT] = 0xFF00FF00u;
    s.stage[7][D3DTSS_CONSTANT] = 0x40000080u; // decoded for every stage, in use or not
    s.render[D3DRS_SPECULARENABLE] = 3;        // any non-zero value enables
    const TextureStagesDesc d = DecodePipeline(s).textureStages;
    EXPECT_EQ(d.factor, (std::array<float, 4>{1.0f, 0.0f, 0x33 / 255.0f, 0x80 / 255.0f}));
    EXPECT_EQ(d.constant[0], (std::array<float, 4>{0.0f, 1.0f, 0.0f, 1.0f}));
    // Stage 3 was not set and shows the default constant, zero in all four channels.
    EXPECT_EQ(d.constant[3], (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(d.constant[7], (std::array<float, 4>{0.0f, 0.0f, 0x80 / 255.0f, 0x40 / 255.0f}));
    EXPECT_TRUE(d.specular);
    s.render[D3DRS_SPECULARENABLE] = FALSE;
    EXPECT_FALSE(DecodePipeline(s).textureStages.specular);
}

// Vectors are rows multiplied from the left, so the product is world * view * projection and
// translations sit in the fourth row. The scales and the x translation are chosen so that the
// order shows in _41: it is 1 * 0.5 = 0.5 in the right order, while view before world would give
// 1.
TEST(PipelineDesc, TransformIsWorldThenViewThenProjection) {
    DeviceState s = Defaults();
    s.world[0]._11 = 2.0f;   // scale x by 2
    // If this matrix were multiplied in, its large offset would show in _41.
    s.world[1]._41 = 100.0f; // other world matrices play no part
    s.view._41 = 1.0f;       // then move x by 1
    s.projection._11 = 0.5f; // then halve x
    s.projection._42 = 3.0f; // and move y by 3
    const D3DMATRIX m = DecodeTransforms(s).worldViewProjection;
    // (x, y, z, 1) * m = ((2x + 1) / 2, y + 3, z, 1)
    EXPECT_EQ(m._11, 1.0f);
    EXPECT_EQ(m._41, 0.5f);
    EXPECT_EQ(m._22, 1.0f);
    EXPECT_EQ(m._42, 3.0f);
    EXPECT_EQ(m._33, 1.0f);
    EXPECT_EQ(m._44, 1.0f);
    EXPECT_EQ(m._12, 0.0f);
    EXPECT_EQ(m._14, 0.0f);
}

// The cache does not compare states; it trusts Invalidate(). Code that writes a state and forgets
// the call keeps getting the old description, which is what the middle of this test pins down.
TEST(PipelineDescCache, DecodesOnlyAfterAnInvalidation) {
    DeviceState s = Defaults();
    PipelineDescCache cache;
    EXPECT_EQ(cache.Get(s).raster.cull, CullMode::CounterClockwise);
    s.render[D3DRS_CULLMODE] = D3DCULL_NONE;
    // Unchanged as far as the cache knows: the same description, no new decoding.
    for (int draw = 0; draw < 3; ++draw)
        EXPECT_EQ(cache.Get(s).raster.cull, CullMode::CounterClockwise);
    // Four calls so far and one decoding: the first Get() decodes without needing an Invalidate()
    // before it.
    EXPECT_EQ(cache.Decodes(), 1u);
    cache.Invalidate();
    EXPECT_EQ(cache.Get(s).raster.cull, CullMode::None);
    EXPECT_EQ(cache.Get(s).raster.cull, CullMode::None);
    // The invalidation is used up by the next Get(), so the two calls after it add one decoding
    // and not two.
    EXPECT_EQ(cache.Decodes(), 2u);
}

// The bound-texture mask is passed on each call and the cache compares it itself, so a change of
// textures needs no Invalidate(). The states are const here, leaving the mask as the one thing
// that can cause a new decoding.
TEST(PipelineDescCache, DecodesAgainWhenTheBoundTexturesChange) {
    const DeviceState s = Defaults();
    PipelineDescCache cache;
    EXPECT_FALSE(cache.Get(s, 0x0u).textureStages.stage[0].texture);
    EXPECT_TRUE(cache.Get(s, 0x1u).textureStages.stage[0].texture);
    EXPECT_TRUE(cache.Get(s, 0x1u).textureStages.stage[0].texture);
    // Three calls but two decodings: the repeated 0x1 is answered from the cache.
    EXPECT_EQ(cache.Decodes(), 2u);
    EXPECT_FALSE(cache.Get(s, 0x2u).textureStages.stage[0].texture);
    EXPECT_EQ(cache.Decodes(), 3u);
}

// States and transforms are cached and invalidated apart from each other, so changing a render
// state does not cost a new matrix product. Whoever writes a matrix must call
// InvalidateTransforms(), because Invalidate() leaves the old product in place.
TEST(PipelineDescCache, TransformsDecodeOnlyAfterTheirInvalidation) {
    DeviceState s = Defaults();
    PipelineDescCache cache;
    EXPECT_EQ(cache.Transforms(s).worldViewProjection._41, 0.0f);
    s.view._41 = 5.0f;
    EXPECT_EQ(cache.Transforms(s).worldViewProjection._41, 0.0f); // unchanged as far as the cache knows
    cache.Invalidate();                                           // the states' invalidation is not theirs
    EXPECT_EQ(cache.Transforms(s).worldViewProjection._41, 0.0f);
    cache.InvalidateTransforms();
    // World and projection are still identity, so the view translation of 5 reaches _41 unchanged.
    EXPECT_EQ(cache.Transforms(s).worldViewProjection._41, 5.0f);
    EXPECT_EQ(cache.Decodes(), 0u); // the states were never asked for
}

} // namespace
