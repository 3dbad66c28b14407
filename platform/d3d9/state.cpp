// Defaults and the tables of existing state numbers.
#include "platform/d3d9/state.h"

#include <bit>

namespace d3d9 {
namespace {

// Fills a DeviceState with its starting values and decides which state numbers are accepted. One
// table of render-state defaults serves both purposes: SetDefaults copies it into the state, and a
// lookup built from it at start-up answers IsRenderState. Texture-stage and sampler numbers are
// checked by range instead, and FindTransform maps transform numbers to the matrices inside the
// state. Float-valued render states are kept as the bit pattern of the float, because the state
// array holds DWORDs.
DWORD FloatBits(float f) {
    return std::bit_cast<DWORD>(f);
}

struct RenderDefault {
    // Used directly as an array index, so it must be below D3D_MAX_RENDER_STATES.
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// Every render state the device knows, with its default (ZENABLE is set apart).
const RenderDefault kRenderDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, 0},
    {D3DRS_FOGSTART, FloatBits(0.0f)},
    {D3DRS_FOGEND, FloatBits(1.0f)},
    {D3DRS_FOGDENSITY, FloatBits(1.0f)},
    {D3DRS_RANGEFOGENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFFu},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
    {D3DRS_WRAP0, 0},
    {D3DRS_WRAP1, 0},
    {D3DRS_WRAP2, 0},
    {D3DRS_WRAP3, 0},
    {D3DRS_WRAP4, 0},
    {D3DRS_WRAP5, 0},
    {D3DRS_WRAP6, 0},
    {D3DRS_WRAP7, 0},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, 0},
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, 1},  // colour 1
    {D3DRS_SPECULARMATERIALSOURCE, 2}, // colour 2
    {D3DRS_AMBIENTMATERIALSOURCE, 0},  // material
    {D3DRS_EMISSIVEMATERIALSOURCE, 0}, // material
    {D3DRS_VERTEXBLEND, 0},
    {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_POINTSIZE, FloatBits(1.0f)},
    {D3DRS_POINTSIZE_MIN, FloatBits(1.0f)},
    {D3DRS_POINTSPRITEENABLE, FALSE},
    {D3DRS_POINTSCALEENABLE, FALSE},
    {D3DRS_POINTSCALE_A, FloatBits(1.0f)},
    {D3DRS_POINTSCALE_B, FloatBits(0.0f)},
    {D3DRS_POINTSCALE_C, FloatBits(0.0f)},
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFFu},
    {D3DRS_PATCHEDGESTYLE, 0},
    {D3DRS_DEBUGMONITORTOKEN, 0},
    {D3DRS_POINTSIZE_MAX, FloatBits(64.0f)},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_TWEENFACTOR, FloatBits(0.0f)},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_POSITIONDEGREE, 3}, // cubic
    {D3DRS_NORMALDEGREE, 1},   // linear
    {D3DRS_SCISSORTESTENABLE, FALSE},
    {D3DRS_SLOPESCALEDEPTHBIAS, 0},
    {D3DRS_ANTIALIASEDLINEENABLE, FALSE},
    {D3DRS_MINTESSELLATIONLEVEL, FloatBits(1.0f)},
    {D3DRS_MAXTESSELLATIONLEVEL, FloatBits(1.0f)},
    {D3DRS_ADAPTIVETESS_X, FloatBits(0.0f)},
    {D3DRS_ADAPTIVETESS_Y, FloatBits(0.0f)},
    {D3DRS_ADAPTIVETESS_Z, FloatBits(1.0f)},
    {D3DRS_ADAPTIVETESS_W, FloatBits(0.0f)},
    {D3DRS_ENABLEADAPTIVETESSELLATION, FALSE},
    {D3DRS_TWOSIDEDSTENCILMODE, FALSE},
    {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_COLORWRITEENABLE1, 0xF},
    {D3DRS_COLORWRITEENABLE2, 0xF},
    {D3DRS_COLORWRITEENABLE3, 0xF},
    {D3DRS_BLENDFACTOR, 0xFFFFFFFFu},
    {D3DRS_SRGBWRITEENABLE, 0},
    {D3DRS_DEPTHBIAS, 0},
    {D3DRS_WRAP8, 0},
    {D3DRS_WRAP9, 0},
    {D3DRS_WRAP10, 0},
    {D3DRS_WRAP11, 0},
    {D3DRS_WRAP12, 0},
    {D3DRS_WRAP13, 0},
    {D3DRS_WRAP14, 0},
    {D3DRS_WRAP15, 0},
    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
    {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
    {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
};

// Turns the defaults table into one flag per state number, so a check needs no search. Adding a
// row to the table is enough to make its state known.
struct KnownRenderStates {
    std::array<bool, D3D_MAX_RENDER_STATES> known{};
    KnownRenderStates() {
        for (const RenderDefault& d : kRenderDefaults)
            known[d.state] = true;
    }
};
// Must stay below kRenderDefaults: objects in one source file are initialised in the order they
// are defined, and this constructor reads that table.
const KnownRenderStates kKnown;

} // namespace

D3DMATRIX IdentityMatrix() {
    // The braces zero the whole matrix, so only the diagonal is left to set.
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Overwrites every field of the state, so nothing from earlier use survives. The state pointer
// must not be null.
void SetDefaults(DeviceState* s, bool autoDepth, UINT width, UINT height) {
    // Numbers without a row in the table read as 0.
    s->render.fill(0);
    for (const RenderDefault& d : kRenderDefaults)
        s->render[d.state] = d.value;
    // Has to follow the loop, which has just stored the table's D3DZB_FALSE for this state.
    s->render[D3DRS_ZENABLE] = autoDepth ? D3DZB_TRUE : D3DZB_FALSE;

    for (UINT i = 0; i < kMaxTextureStages; ++i) {
        auto& t = s->stage[i];
        t.fill(0);
        // Only stage 0 starts enabled, so ActiveTextureStages returns exactly one stage for a
        // default state.
        t[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        // In Direct3D, CURRENT at stage 0 means the diffuse colour, so the default colour result
        // is texture times diffuse.
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        // Stage 0 takes its alpha from argument 1, the texture, and leaves the second argument
        // unused.
        t[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage starts with the coordinate set of its own number: stage 3 reads set 3.
        t[D3DTSS_TEXCOORDINDEX] = i;
        t[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (auto& sm : s->sampler) {
        // Clears the sampler states that are not named below, so they start at 0.
        sm.fill(0);
        sm[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        sm[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        sm[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sm[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        sm[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sm[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sm[D3DSAMP_MAXANISOTROPY] = 1;
    }
    // Origin, size, then the full depth range from 0 to 1.
    s->viewport = {0, 0, width, height, 0.0f, 1.0f};
    // A RECT holds edges, not a size. With the origin at 0 the two agree: a 640 x 480 target gives
    // right 640 and bottom 480.
    s->scissor = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    s->view = s->projection = IdentityMatrix();
    s->textureTransform.fill(IdentityMatrix());
    // Resets all 256 world matrices, not just the first.
    s->world.fill(IdentityMatrix());
    s->material = {};
    s->fvf = 0;
    for (auto& c : s->vsConstants)
        c = {0, 0, 0, 0};
    for (auto& c : s->psConstants)
        c = {0, 0, 0, 0};
}

bool IsRenderState(DWORD state) {
    // The range test must come first, because it guards the array index.
    return state < D3D_MAX_RENDER_STATES && kKnown.known[state];
}

// The valid numbers are not contiguous, so each run is tested by itself. The gaps between them,
// such as 12 to 21, are refused.
bool IsTextureStageState(DWORD type) {
    return (type >= D3DTSS_COLOROP && type <= D3DTSS_TEXCOORDINDEX) ||
           (type >= D3DTSS_BUMPENVLSCALE && type <= D3DTSS_TEXTURETRANSFORMFLAGS) ||
           (type >= D3DTSS_COLORARG0 && type <= D3DTSS_RESULTARG) || type == D3DTSS_CONSTANT;
}

// The valid numbers form a single run that starts above 0, so 0 is refused.
bool IsSamplerState(DWORD type) {
    return type >= D3DSAMP_ADDRESSU && type <= D3DSAMP_DMAPOFFSET;
}

// The result points into the given state, so writing through it changes the state directly, and it
// must not outlive that state.
D3DMATRIX* FindTransform(DeviceState* s, DWORD which) {
    if (which == D3DTS_VIEW)
        return &s->view;
    if (which == D3DTS_PROJECTION)
        return &s->projection;
    // The offset from TEXTURE0 picks the stage: number 18 is TEXTURE0 + 2 and gives
    // textureTransform[2]. The upper bound keeps the index below kMaxTextureStages.
    if (which >= D3DTS_TEXTURE0 && which < D3DTS_TEXTURE0 + kMaxTextureStages)
        return &s->textureTransform[which - D3DTS_TEXTURE0];
    // World matrices start at 256, so 258 gives world[2] and 511 is the last one accepted.
    if (which >= D3DTS_WORLD && which < D3DTS_WORLD + kWorldMatrices)
        return &s->world[which - D3DTS_WORLD];
    return nullptr;
}

} // namespace d3d9
