// HAL capabilities: what the OpenGL 3.3 backend can do, in the platform's terms.
#include "platform/d3d9/caps.h"

#include "platform/d3d9/formats.h"
#include "platform/d3d9/state.h"

#include <algorithm>

namespace d3d9 {

// Answers the two capability questions about the HAL device: its overall limits and whether one
// format suits one use. FillHalCaps first zeroes the whole structure, so a capability that is not
// set below counts as not offered, then mixes fixed values with the limits found in the adapter
// record. CheckHalFormat looks the format up with FindFormat and turns it down at the first
// condition that fails. They share no state, yet their answers have to agree, for instance on
// mipmap generation and 32-bit indices.
void FillHalCaps(const AdapterInfo& adapter, D3DCAPS9* c) {
    *c = D3DCAPS9{};
    c->DeviceType = D3DDEVTYPE_HAL;
    c->AdapterOrdinal = 0;
    c->Caps2 = D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_DYNAMICTEXTURES;
    // These two match the intervals a backend's SetPresentInterval takes, 0 and 1.
    c->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    c->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_DRAWPRIMITIVES2 |
                 D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                 D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                 D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_CANRENDERAFTERFLIP;
    c->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                           D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP |
                           D3DPMISCCAPS_INDEPENDENTWRITEMASKS | D3DPMISCCAPS_SEPARATEALPHABLEND |
                           D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS | D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
    c->RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_SCISSORTEST;
    // One mask serves both the depth and the alpha test, so a comparison removed here disappears
    // from both.
    const DWORD allCmp = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL | D3DPCMPCAPS_LESSEQUAL |
                         D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL | D3DPCMPCAPS_GREATEREQUAL |
                         D3DPCMPCAPS_ALWAYS;
    c->ZCmpCaps = allCmp;
    c->AlphaCmpCaps = allCmp;
    const DWORD blend = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR |
                        D3DPBLENDCAPS_INVSRCCOLOR | D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA |
                        D3DPBLENDCAPS_DESTALPHA | D3DPBLENDCAPS_INVDESTALPHA | D3DPBLENDCAPS_DESTCOLOR |
                        D3DPBLENDCAPS_INVDESTCOLOR | D3DPBLENDCAPS_SRCALPHASAT;
    c->SrcBlendCaps = blend;
    c->DestBlendCaps = blend;
    // The power-of-two and square-only bits are restrictions in Direct3D 9, so leaving them out
    // tells callers that textures of other sizes are allowed.
    c->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
    c->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                           D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR |
                           D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c->StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                               D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                            D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_MIRRORONCE;
    c->MaxTextureWidth = adapter.maxTextureSize;
    c->MaxTextureHeight = adapter.maxTextureSize;
    c->MaxTextureRepeat = 8192;
    // Equal to the largest side, so even a strip one texel high is allowed: 2048 x 1 when the
    // limit is 2048.
    c->MaxTextureAspectRatio = adapter.maxTextureSize;
    // An adapter that reports 0 still yields 1, meaning no anisotropy.
    c->MaxAnisotropy = std::max<UINT>(1, adapter.maxAnisotropy);
    c->MaxVertexW = 1e10f;
    c->GuardBandLeft = c->GuardBandTop = -8192.0f;
    c->GuardBandRight = c->GuardBandBottom = 8192.0f;
    c->FVFCaps = 8; // texture coordinate sets
    c->MaxTextureBlendStages = 2;
    c->MaxSimultaneousTextures = 2;
    c->MaxPointSize = 64.0f;
    c->MaxPrimitiveCount = 0x00FFFFFF;
    // A value above 0xFFFF is how Direct3D 9 announces 32-bit indices, in line with D3DFMT_INDEX32
    // being accepted in CheckHalFormat.
    c->MaxVertexIndex = 0x00FFFFFF;
    c->MaxStreams = kMaxStreams;
    c->MaxStreamStride = 255;
    c->VertexShaderVersion = D3DVS_VERSION(3, 0);
    c->MaxVertexShaderConst = kVertexShaderConstants;
    c->PixelShaderVersion = D3DPS_VERSION(3, 0);
    c->PixelShader1xMaxValue = 65504.0f;
    c->MasterAdapterOrdinal = 0;
    c->AdapterOrdinalInGroup = 0;
    c->NumberOfAdaptersInGroup = 1;
    // Bounded on both sides: an adapter reporting 0 gives 1, and one reporting more than the
    // device has slots for gives kMaxRenderTargets.
    c->NumSimultaneousRTs = std::clamp<UINT>(adapter.maxRenderTargets, 1, kMaxRenderTargets);
    // Filled by position: capability flags, dynamic flow control depth, temporary registers,
    // static flow control depth. The pixel shader record adds the instruction slots, 512.
    c->VS20Caps = {0, 0, 32, 0};
    c->PS20Caps = {0, 0, 32, 0, 512};
    c->MaxVShaderInstructionsExecuted = 65535;
    c->MaxPShaderInstructionsExecuted = 65535;
    c->MaxVertexShader30InstructionSlots = 32768;
    c->MaxPixelShader30InstructionSlots = 32768;
}

HRESULT CheckHalFormat(D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
    // Only the two 32-bit display formats count as adapter formats; any other ends the query,
    // whatever is asked about.
    if (adapterFormat != D3DFMT_X8R8G8B8 && adapterFormat != D3DFMT_A8R8G8B8)
        return D3DERR_NOTAVAILABLE;
    const FormatInfo* info = FindFormat(format);
    // Has to come before the kind and flags are read, since a format missing from the table yields
    // null.
    if (!info)
        return D3DERR_NOTAVAILABLE;
    // Buffer types are settled by the format alone; the usage bits are not consulted for them.
    if (type == D3DRTYPE_VERTEXBUFFER)
        return format == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (type == D3DRTYPE_INDEXBUFFER)
        return format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32 ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (type != D3DRTYPE_TEXTURE && type != D3DRTYPE_SURFACE)
        return D3DERR_NOTAVAILABLE;
    // Catches an index or vertex data format asked for as a texture or surface.
    if (info->kind == FormatKind::Buffer)
        return D3DERR_NOTAVAILABLE;

    const bool depth = info->kind == FormatKind::Depth;
    // Usage and format have to agree both ways: a colour format cannot be a depth-stencil surface,
    // and a depth format cannot be anything else. A depth texture is therefore refused with or
    // without the usage bit.
    if (usage & D3DUSAGE_DEPTHSTENCIL) {
        if (!depth || type != D3DRTYPE_SURFACE)
            return D3DERR_NOTAVAILABLE;
    } else if (depth) {
        return D3DERR_NOTAVAILABLE; // depth formats only as depth-stencil surfaces
    }
    if ((usage & D3DUSAGE_RENDERTARGET) && !info->renderTarget)
        return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING) && !info->blendable)
        return D3DERR_NOTAVAILABLE;
    if (usage & (D3DUSAGE_QUERY_VERTEXTEXTURE | D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_SRGBWRITE |
                 D3DUSAGE_QUERY_LEGACYBUMPMAP))
        return D3DERR_NOTAVAILABLE;
    // Depth formats get this far only with the depth-stencil usage, so this refuses that usage
    // combined with a filtering query.
    if ((usage & D3DUSAGE_QUERY_FILTER) && depth)
        return D3DERR_NOTAVAILABLE;
    // D3DOK_NOAUTOGEN is a success code: the resource can be made but gets no generated mip
    // levels. The test stays last so that a real refusal above takes precedence.
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && (depth || type != D3DRTYPE_TEXTURE))
        return D3DOK_NOAUTOGEN;
    return D3D_OK;
}

} // namespace d3d9
