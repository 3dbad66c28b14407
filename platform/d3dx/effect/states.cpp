// Effect compiler tables: the shader profiles, and the states a pass or a
// sampler_state block may assign with the names of their values. The checker
// resolves state assignments through these; the runtime applies the numbers.
#include "platform/d3d9/d3d9types.h"
#include "platform/d3dx/effect/effect_compiler.h"

#include <algorithm>
#include <cctype>

namespace d3dx::effect {
namespace {

using d3d9::shader::Stage;

// FindProfile scans these rows by name. A name is what tells ps_2_a and ps_2_b apart: both are
// pixel profiles with version 2, 1 and a last number of 32, so code holding only those fields
// cannot recover which one was asked for.
constexpr Profile kProfiles[] = {
    // The 2_a and 2_b profiles emit the 2_x version, whose limits are device capabilities.
    {"vs_1_1", Stage::Vertex, 1, 1, 96},  {"vs_2_0", Stage::Vertex, 2, 0, 256},
    {"vs_2_a", Stage::Vertex, 2, 1, 256}, {"vs_3_0", Stage::Vertex, 3, 0, 256},
    {"ps_2_0", Stage::Pixel, 2, 0, 32},   {"ps_2_a", Stage::Pixel, 2, 1, 32},
    {"ps_2_b", Stage::Pixel, 2, 1, 32},   {"ps_3_0", Stage::Pixel, 3, 0, 224},
};

// A row's position is its identity for StateIndex and StateAt, so inserting or reordering rows
// changes the index of every row after that point. Names must stay unique ignoring case, because
// FindState stops at the first match. The state number has meaning only together with the kind:
// D3DSAMP_ADDRESSU and D3DTSS_COLOROP are both 1. Object rows carry 0 because no Direct3D state
// number belongs to them. The last flag is true for sampler and texture stage states, Texture and
// Sampler, and false for render states and the two shaders.
constexpr StateInfo kStates[] = {
    // Render states
    {"ZEnable", StateKind::Render, D3DRS_ZENABLE, ValueKind::ZBuffer, false},
    {"ZWriteEnable", StateKind::Render, D3DRS_ZWRITEENABLE, ValueKind::Bool, false},
    {"ZFunc", StateKind::Render, D3DRS_ZFUNC, ValueKind::Cmp, false},
    {"CullMode", StateKind::Render, D3DRS_CULLMODE, ValueKind::Cull, false},
    {"FillMode", StateKind::Render, D3DRS_FILLMODE, ValueKind::Fill, false},
    {"ShadeMode", StateKind::Render, D3DRS_SHADEMODE, ValueKind::Shade, false},
    {"AlphaBlendEnable", StateKind::Render, D3DRS_ALPHABLENDENABLE, ValueKind::Bool, false},
    {"SrcBlend", StateKind::Render, D3DRS_SRCBLEND, ValueKind::Blend, false},
    {"DestBlend", StateKind::Render, D3DRS_DESTBLEND, ValueKind::Blend, false},
    {"BlendOp", StateKind::Render, D3DRS_BLENDOP, ValueKind::BlendOp, false},
    {"SeparateAlphaBlendEnable", StateKind::Render, D3DRS_SEPARATEALPHABLENDENABLE, ValueKind::Bool, false},
    {"SrcBlendAlpha", StateKind::Render, D3DRS_SRCBLENDALPHA, ValueKind::Blend, false},
    {"DestBlendAlpha", StateKind::Render, D3DRS_DESTBLENDALPHA, ValueKind::Blend, false},
    {"BlendOpAlpha", StateKind::Render, D3DRS_BLENDOPALPHA, ValueKind::BlendOp, false},
    {"BlendFactor", StateKind::Render, D3DRS_BLENDFACTOR, ValueKind::Color, false},
    {"AlphaTestEnable", StateKind::Render, D3DRS_ALPHATESTENABLE, ValueKind::Bool, false},
    {"AlphaRef", StateKind::Render, D3DRS_ALPHAREF, ValueKind::Int, false},
    {"AlphaFunc", StateKind::Render, D3DRS_ALPHAFUNC, ValueKind::Cmp, false},
    {"StencilEnable", StateKind::Render, D3DRS_STENCILENABLE, ValueKind::Bool, false},
    {"StencilFunc", StateKind::Render, D3DRS_STENCILFUNC, ValueKind::Cmp, false},
    {"StencilRef", StateKind::Render, D3DRS_STENCILREF, ValueKind::Int, false},
    {"StencilMask", StateKind::Render, D3DRS_STENCILMASK, ValueKind::Int, false},
    {"StencilWriteMask", StateKind::Render, D3DRS_STENCILWRITEMASK, ValueKind::Int, false},
    {"StencilFail", StateKind::Render, D3DRS_STENCILFAIL, ValueKind::StencilOp, false},
    {"StencilZFail", StateKind::Render, D3DRS_STENCILZFAIL, ValueKind::StencilOp, false},
    {"StencilPass", StateKind::Render, D3DRS_STENCILPASS, ValueKind::StencilOp, false},
    {"ColorWriteEnable", StateKind::Render, D3DRS_COLORWRITEENABLE, ValueKind::Int, false},
    {"Lighting", StateKind::Render, D3DRS_LIGHTING, ValueKind::Bool, false},
    {"FogEnable", StateKind::Render, D3DRS_FOGENABLE, ValueKind::Bool, false},
    {"SpecularEnable", StateKind::Render, D3DRS_SPECULARENABLE, ValueKind::Bool, false},
    {"DitherEnable", StateKind::Render, D3DRS_DITHERENABLE, ValueKind::Bool, false},
    {"ScissorTestEnable", StateKind::Render, D3DRS_SCISSORTESTENABLE, ValueKind::Bool, false},
    {"MultiSampleAntialias", StateKind::Render, D3DRS_MULTISAMPLEANTIALIAS, ValueKind::Bool, false},
    {"SRGBWriteEnable", StateKind::Render, D3DRS_SRGBWRITEENABLE, ValueKind::Bool, false},
    {"TextureFactor", StateKind::Render, D3DRS_TEXTUREFACTOR, ValueKind::Color, false},
    {"Clipping", StateKind::Render, D3DRS_CLIPPING, ValueKind::Bool, false},
    {"DepthBias", StateKind::Render, D3DRS_DEPTHBIAS, ValueKind::Float, false},
    {"SlopeScaleDepthBias", StateKind::Render, D3DRS_SLOPESCALEDEPTHBIAS, ValueKind::Float, false},
    // Sampler states
    {"MinFilter", StateKind::Sampler, D3DSAMP_MINFILTER, ValueKind::Filter, true},
    {"MagFilter", StateKind::Sampler, D3DSAMP_MAGFILTER, ValueKind::Filter, true},
    {"MipFilter", StateKind::Sampler, D3DSAMP_MIPFILTER, ValueKind::Filter, true},
    {"AddressU", StateKind::Sampler, D3DSAMP_ADDRESSU, ValueKind::Address, true},
    {"AddressV", StateKind::Sampler, D3DSAMP_ADDRESSV, ValueKind::Address, true},
    {"AddressW", StateKind::Sampler, D3DSAMP_ADDRESSW, ValueKind::Address, true},
    {"BorderColor", StateKind::Sampler, D3DSAMP_BORDERCOLOR, ValueKind::Color, true},
    {"MipMapLodBias", StateKind::Sampler, D3DSAMP_MIPMAPLODBIAS, ValueKind::Float, true},
    {"MaxMipLevel", StateKind::Sampler, D3DSAMP_MAXMIPLEVEL, ValueKind::Int, true},
    {"MaxAnisotropy", StateKind::Sampler, D3DSAMP_MAXANISOTROPY, ValueKind::Int, true},
    {"SRGBTexture", StateKind::Sampler, D3DSAMP_SRGBTEXTURE, ValueKind::Bool, true},
    // Fixed-function texture stage states
    {"ColorOp", StateKind::TextureStage, D3DTSS_COLOROP, ValueKind::TexOp, true},
    {"ColorArg0", StateKind::TextureStage, D3DTSS_COLORARG0, ValueKind::TexArg, true},
    {"ColorArg1", StateKind::TextureStage, D3DTSS_COLORARG1, ValueKind::TexArg, true},
    {"ColorArg2", StateKind::TextureStage, D3DTSS_COLORARG2, ValueKind::TexArg, true},
    {"AlphaOp", StateKind::TextureStage, D3DTSS_ALPHAOP, ValueKind::TexOp, true},
    {"AlphaArg0", StateKind::TextureStage, D3DTSS_ALPHAARG0, ValueKind::TexArg, true},
    {"AlphaArg1", StateKind::TextureStage, D3DTSS_ALPHAARG1, ValueKind::TexArg, true},
    {"AlphaArg2", StateKind::TextureStage, D3DTSS_ALPHAARG2, ValueKind::TexArg, true},
    {"ResultArg", StateKind::TextureStage, D3DTSS_RESULTARG, ValueKind::TexArg, true},
    {"TexCoordIndex", StateKind::TextureStage, D3DTSS_TEXCOORDINDEX, ValueKind::Int, true},
    {"TextureTransformFlags", StateKind::TextureStage, D3DTSS_TEXTURETRANSFORMFLAGS, ValueKind::Int, true},
    // Objects
    {"Texture", StateKind::Texture, 0, ValueKind::Object, true},
    {"Sampler", StateKind::SamplerBind, 0, ValueKind::Object, true},
    {"VertexShader", StateKind::VertexShader, 0, ValueKind::Object, false},
    {"PixelShader", StateKind::PixelShader, 0, ValueKind::Object, false},
};

// One spelling of a value, valid for one kind of state. Int, Float, Color and Object have no
// entries, so states of those kinds accept no value names from this table.
struct ValueName {
    // Part of the lookup key, since names repeat across kinds with different numbers: Zero is 1 as
    // a blend factor but 2 as a stencil operation, and None is 1 for culling but 0 for a filter.
    ValueKind kind;
    // Views a string literal, so it stays valid for the whole run and can be held without copying.
    // Its capitalisation matters only for the text StateValueNames builds, as matching ignores
    // case.
    std::string_view name;
    // The Direct3D enumerant itself, or 0 and 1 for Bool, so it can be used as a state value
    // without another mapping.
    std::uint32_t value;
};

// The order within a kind is the order in which StateValueNames lists the names. A new ValueKind
// with named values needs rows here, otherwise ResolveStateName fails for it and StateValueNames
// returns an empty string.
constexpr ValueName kValueNames[] = {
    {ValueKind::Bool, "False", 0},
    {ValueKind::Bool, "True", 1},
    {ValueKind::ZBuffer, "False", D3DZB_FALSE},
    {ValueKind::ZBuffer, "True", D3DZB_TRUE},
    {ValueKind::ZBuffer, "UseW", D3DZB_USEW},
    {ValueKind::Fill, "Point", D3DFILL_POINT},
    {ValueKind::Fill, "Wireframe", D3DFILL_WIREFRAME},
    {ValueKind::Fill, "Solid", D3DFILL_SOLID},
    {ValueKind::Shade, "Flat", D3DSHADE_FLAT},
    {ValueKind::Shade, "Gouraud", D3DSHADE_GOURAUD},
    {ValueKind::Shade, "Phong", D3DSHADE_PHONG},
    {ValueKind::Cull, "None", D3DCULL_NONE},
    {ValueKind::Cull, "CW", D3DCULL_CW},
    {ValueKind::Cull, "CCW", D3DCULL_CCW},
    {ValueKind::Cmp, "Never", D3DCMP_NEVER},
    {ValueKind::Cmp, "Less", D3DCMP_LESS},
    {ValueKind::Cmp, "Equal", D3DCMP_EQUAL},
    {ValueKind::Cmp, "LessEqual", D3DCMP_LESSEQUAL},
    {ValueKind::Cmp, "Greater", D3DCMP_GREATER},
    {ValueKind::Cmp, "NotEqual", D3DCMP_NOTEQUAL},
    {ValueKind::Cmp, "GreaterEqual", D3DCMP_GREATEREQUAL},
    {ValueKind::Cmp, "Always", D3DCMP_ALWAYS},
    {ValueKind::Blend, "Zero", D3DBLEND_ZERO},
    {ValueKind::Blend, "One", D3DBLEND_ONE},
    {ValueKind::Blend, "SrcColor", D3DBLEND_SRCCOLOR},
    {ValueKind::Blend, "InvSrcColor", D3DBLEND_INVSRCCOLOR},
    {ValueKind::Blend, "SrcAlpha", D3DBLEND_SRCALPHA},
    {ValueKind::Blend, "InvSrcAlpha", D3DBLEND_INVSRCALPHA},
    {ValueKind::Blend, "DestAlpha", D3DBLEND_DESTALPHA},
    {ValueKind::Blend, "InvDestAlpha", D3DBLEND_INVDESTALPHA},
    {ValueKind::Blend, "DestColor", D3DBLEND_DESTCOLOR},
    {ValueKind::Blend, "InvDestColor", D3DBLEND_INVDESTCOLOR},
    {ValueKind::Blend, "SrcAlphaSat", D3DBLEND_SRCALPHASAT},
    {ValueKind::Blend, "BothSrcAlpha", D3DBLEND_BOTHSRCALPHA},
    {ValueKind::Blend, "BothInvSrcAlpha", D3DBLEND_BOTHINVSRCALPHA},
    {ValueKind::Blend, "BlendFactor", D3DBLEND_BLENDFACTOR},
    {ValueKind::Blend, "InvBlendFactor", D3DBLEND_INVBLENDFACTOR},
    {ValueKind::BlendOp, "Add", D3DBLENDOP_ADD},
    {ValueKind::BlendOp, "Subtract", D3DBLENDOP_SUBTRACT},
    {ValueKind::BlendOp, "RevSubtract", D3DBLENDOP_REVSUBTRACT},
    {ValueKind::BlendOp, "Min", D3DBLENDOP_MIN},
    {ValueKind::BlendOp, "Max", D3DBLENDOP_MAX},
    {ValueKind::StencilOp, "Keep", D3DSTENCILOP_KEEP},
    {ValueKind::StencilOp, "Zero", D3DSTENCILOP_ZERO},
    {ValueKind::StencilOp, "Replace", D3DSTENCILOP_REPLACE},
    {ValueKind::StencilOp, "IncrSat", D3DSTENCILOP_INCRSAT},
    {ValueKind::StencilOp, "DecrSat", D3DSTENCILOP_DECRSAT},
    {ValueKind::StencilOp, "Invert", D3DSTENCILOP_INVERT},
    {ValueKind::StencilOp, "Incr", D3DSTENCILOP_INCR},
    {ValueKind::StencilOp, "Decr", D3DSTENCILOP_DECR},
    {ValueKind::Filter, "None", D3DTEXF_NONE},
    {ValueKind::Filter, "Point", D3DTEXF_POINT},
    {ValueKind::Filter, "Linear", D3DTEXF_LINEAR},
    {ValueKind::Filter, "Anisotropic", D3DTEXF_ANISOTROPIC},
    {ValueKind::Filter, "PyramidalQuad", D3DTEXF_PYRAMIDALQUAD},
    {ValueKind::Filter, "GaussianQuad", D3DTEXF_GAUSSIANQUAD},
    {ValueKind::Address, "Wrap", D3DTADDRESS_WRAP},
    {ValueKind::Address, "Mirror", D3DTADDRESS_MIRROR},
    {ValueKind::Address, "Clamp", D3DTADDRESS_CLAMP},
    {ValueKind::Address, "Border", D3DTADDRESS_BORDER},
    {ValueKind::Address, "MirrorOnce", D3DTADDRESS_MIRRORONCE},
    {ValueKind::TexOp, "Disable", D3DTOP_DISABLE},
    {ValueKind::TexOp, "SelectArg1", D3DTOP_SELECTARG1},
    {ValueKind::TexOp, "SelectArg2", D3DTOP_SELECTARG2},
    {ValueKind::TexOp, "Modulate", D3DTOP_MODULATE},
    {ValueKind::TexOp, "Modulate2x", D3DTOP_MODULATE2X},
    {ValueKind::TexOp, "Modulate4x", D3DTOP_MODULATE4X},
    {ValueKind::TexOp, "Add", D3DTOP_ADD},
    {ValueKind::TexOp, "AddSigned", D3DTOP_ADDSIGNED},
    {ValueKind::TexOp, "AddSigned2x", D3DTOP_ADDSIGNED2X},
    {ValueKind::TexOp, "Subtract", D3DTOP_SUBTRACT},
    {ValueKind::TexOp, "AddSmooth", D3DTOP_ADDSMOOTH},
    {ValueKind::TexOp, "BlendDiffuseAlpha", D3DTOP_BLENDDIFFUSEALPHA},
    {ValueKind::TexOp, "BlendTextureAlpha", D3DTOP_BLENDTEXTUREALPHA},
    {ValueKind::TexOp, "BlendFactorAlpha", D3DTOP_BLENDFACTORALPHA},
    {ValueKind::TexArg, "Diffuse", D3DTA_DIFFUSE},
    {ValueKind::TexArg, "Current", D3DTA_CURRENT},
    {ValueKind::TexArg, "Texture", D3DTA_TEXTURE},
    {ValueKind::TexArg, "TFactor", D3DTA_TFACTOR},
    {ValueKind::TexArg, "Specular", D3DTA_SPECULAR},
    {ValueKind::TexArg, "Temp", D3DTA_TEMP},
    {ValueKind::TexArg, "Constant", D3DTA_CONSTANT},
};

// Compares character by character after lowering both sides, so "zenable" matches "ZEnable". No
// lowered copies are made. Bytes are treated singly, which suits the plain ASCII names in the
// tables.
bool EqualNoCase(std::string_view a, std::string_view b) {
    // The size test has to come first: this form of std::equal takes no end for the second range
    // and would read past b if a were longer.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is defined only for EOF and values an unsigned char can hold. Where
               // char is signed, a byte above 127 in the source text would arrive negative without
               // the cast.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

// Unlike the state and value lookups, this match is case-sensitive: "ps_3_0" is found and "PS_3_0"
// is not. The result points into the static table, so callers must not free it, and it stays valid
// for the whole run.
const Profile* FindProfile(std::string_view name) {
    for (const Profile& p : kProfiles)
        if (p.name == name)
            return &p;
    // An unknown profile name gives null, so the caller must test the result before use.
    return nullptr;
}

// Looks a state up by name, ignoring case, and then checks that it may appear in the given
// context. Outside a sampler_state block every row is allowed, sampler states included. The
// returned pointer refers to the table row itself, which is what StateIndex requires.
const StateInfo* FindState(std::string_view name, bool inSamplerState) {
    for (const StateInfo& s : kStates) {
        if (!EqualNoCase(s.name, name))
            continue;
        // A sampler_state block takes only sampler states and Texture. ZEnable is refused there,
        // and so is Sampler, whose kind is SamplerBind. Returning at once is enough because no
        // later row has the same name.
        if (inSamplerState && s.kind != StateKind::Sampler && s.kind != StateKind::Texture)
            return nullptr;
        return &s;
    }
    // Null covers both an unknown name and a known state in the wrong place, so the caller cannot
    // tell the two apart from the result alone.
    return nullptr;
}

// Inverse of StateIndex. The index is not checked, so it must lie between 0 and the number of rows
// minus one, normally because it came from StateIndex with the same table.
const StateInfo& StateAt(int index) {
    return kStates[index];
}

// Turns a row pointer into a small number that can be stored in its place; ZEnable gives 0 and
// ZFunc gives 2.
int StateIndex(const StateInfo* info) {
    // Pointer subtraction is defined only within one array, so info must be a pointer obtained
    // from FindState or the address of StateAt's result, not null and not the address of a copied
    // StateInfo.
    return static_cast<int>(info - kStates);
}

// Finds the number for a named value of the given kind. "lessequal" with Cmp yields
// D3DCMP_LESSEQUAL, which is 4, while the same name with Blend fails. The value pointer must not
// be null.
bool ResolveStateName(ValueKind kind, std::string_view name, std::uint32_t* value) {
    for (const ValueName& v : kValueNames) {
        // Both parts must match. Testing the kind first also skips the string comparison for rows
        // of other kinds.
        if (v.kind == kind && EqualNoCase(v.name, name)) {
            *value = v.value;
            return true;
        }
    }
    // On failure *value is left as it was, so callers must rely on the returned flag and not on
    // the output.
    return false;
}

// Builds a readable list of the names ResolveStateName accepts for a kind, in table order: Bool
// gives "False or True" and ZBuffer gives "False, True or UseW".
std::string StateValueNames(ValueKind kind) {
    // Names are gathered first because the separator depends on knowing which one is last.
    std::vector<std::string_view> names;
    for (const ValueName& v : kValueNames)
        if (v.kind == kind)
            names.push_back(v.name);
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // No separator precedes the first name. With three names, i = 1 compares 2 with 3 and adds
        // a comma, then i = 2 compares 3 with 3 and adds " or ". A single name stands alone.
        if (i > 0)
            s += i + 1 == names.size() ? " or " : ", ";
        s += names[i];
    }
    // Empty for a kind without named values, such as Int or Color, so a caller putting this into a
    // message should allow for that.
    return s;
}

} // namespace d3dx::effect
