// Resource creation and the copies between surfaces: CreateTexture,
// CreateVertexBuffer, CreateIndexBuffer, CreateRenderTarget,
// CreateDepthStencilSurface, CreateOffscreenPlainSurface, the shaders,
// UpdateSurface, UpdateTexture, GetRenderTargetData, StretchRect, ColorFill.
#include "platform/d3d9/device.h"

#include "platform/d3d9/formats.h"
#include "platform/d3d9/shader/bytecode.h"

#include <algorithm>

namespace d3d9 {
namespace {

// Largest buffer the device makes, so a bad length cannot exhaust memory.
constexpr UINT kMaxBufferBytes = 256u * 1024u * 1024u;
// Longest token stream searched for its end token.
constexpr std::size_t kMaxShaderTokens = 1u << 20;

// A whitelist, tested as Usage & ~kTextureUsages, so unlisted bits are refused.
// D3DUSAGE_DEPTHSTENCIL is not in it: a usage of 0x3 (render target and depth-stencil) leaves 0x2
// and the texture is not made.
constexpr DWORD kTextureUsages = D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP |
                                 D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING;
// Shared by vertex and index buffers. The render-target and automatic mipmap bits are absent
// because they have meaning only for images.
constexpr DWORD kBufferUsages =
    D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DONOTCLIP;

// Right and bottom are exclusive. In a 64 x 64 surface {0, 0, 64, 64} passes, {0, 0, 65, 64} is
// outside and {10, 0, 10, 5} is empty. The sizes are cast to LONG so that the comparison stays
// signed; they must therefore fit a LONG, which CheckSize's limit is there to keep.
bool RectInside(const RECT& r, UINT width, UINT height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<LONG>(width) && r.bottom <= static_cast<LONG>(height);
}

// Gives a 256 x 128 surface the rectangle {0, 0, 256, 128}, in the same exclusive form RectInside
// expects.
RECT FullRect(const D3DSURFACE_DESC& d) {
    return {0, 0, static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
}

const char* PoolName(D3DPOOL pool) {
    switch (pool) {
    case D3DPOOL_DEFAULT:
        return "D3DPOOL_DEFAULT";
    case D3DPOOL_MANAGED:
        return "D3DPOOL_MANAGED";
    case D3DPOOL_SYSTEMMEM:
        return "D3DPOOL_SYSTEMMEM";
    case D3DPOOL_SCRATCH:
        return "D3DPOOL_SCRATCH";
    }
    // Reached when the application passes a number that is none of the four pools. The result is
    // never null, so it can go straight into a %s.
    return "an unknown pool";
}

} // namespace

// Shared by the texture and surface creators. The caller's name goes in as who, so the recorded
// reason names the API call the application made.
HRESULT Device::CheckSize(UINT width, UINT height, const char* who) {
    // The lower of the two limits wins, so raising kMaxSurfaceSide has no effect on an adapter
    // whose own limit is smaller.
    const UINT maxSide = std::min(kMaxSurfaceSide, backend_->Adapter().maxTextureSize);
    if (width == 0 || height == 0)
        return Refuse("%s: size %u x %u is empty", who, width, height);
    if (width > maxSide || height > maxSide)
        return Refuse("%s: size %u x %u is larger than %u", who, width, height, maxSide);
    return D3D_OK;
}

// All argument checks come before the backend is touched, so a refusal has nothing to undo.
// *ppTexture is written only on success and otherwise keeps its old value.
HRESULT Device::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                              D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) {
    const char* who = "CreateTexture";
    if (!ppTexture)
        return Refuse("%s: null result pointer", who);
    if (pSharedHandle)
        return Refuse("%s: shared handles are not supported", who);
    // CheckSize has already recorded the reason, so its code is passed on as it is; another Refuse
    // here would replace the more exact text.
    if (HRESULT hr = CheckSize(Width, Height, who); FAILED(hr))
        return hr;
    if (!IsTextureFormat(Format))
        return Refuse("%s: %s is not a texture format", who, FormatName(Format));
    if (Usage & ~kTextureUsages)
        return Refuse("%s: usage 0x%x is not allowed for textures", who, Usage);
    // The pools are numbered from D3DPOOL_DEFAULT as 0 to D3DPOOL_SCRATCH as 3, so 4 and above are
    // unknown.
    if (Pool > D3DPOOL_SCRATCH)
        return Refuse("%s: unknown pool %u", who, Pool);
    const bool renderTarget = (Usage & D3DUSAGE_RENDERTARGET) != 0;
    const bool autoGen = (Usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    // Together with the pool test further down, this makes sure that a render-target texture has a
    // backend image behind it.
    if (renderTarget && Pool != D3DPOOL_DEFAULT)
        return Refuse("%s: render-target textures must be in D3DPOOL_DEFAULT, not %s", who, PoolName(Pool));
    if (renderTarget && !IsRenderTargetFormat(Format))
        return Refuse("%s: %s cannot be a render target", who, FormatName(Format));
    if ((Usage & D3DUSAGE_DYNAMIC) && Pool == D3DPOOL_MANAGED)
        return Refuse("%s: dynamic textures cannot be managed", who);
    // The longest chain halves the larger side down to 1, so 256 x 64 has 9 levels. Levels of 0
    // passes this test and is resolved below.
    const UINT fullChain = FullMipCount(Width, Height);
    if (Levels > fullChain)
        return Refuse("%s: %u levels for %u x %u (at most %u)", who, Levels, Width, Height, fullChain);
    if (autoGen) {
        // Textures in these two pools get no backend image, so there would be nothing to generate
        // the levels in.
        if (Pool == D3DPOOL_SYSTEMMEM || Pool == D3DPOOL_SCRATCH)
            return Refuse("%s: automatic mipmaps need a GPU pool, not %s", who, PoolName(Pool));
        if (Levels > 1)
            return Refuse("%s: automatic mipmaps with %u levels (must be 0 or 1)", who, Levels);
    }
    // The number of levels the application can see. For 256 x 256, Levels 0 becomes 9 and Levels 3
    // stays 3, but with automatic mipmaps the answer is 1 whatever the image holds.
    const UINT levels = autoGen ? 1 : (Levels == 0 ? fullChain : Levels);
    const TextureParams params{Width, Height, levels, Usage, Format, Pool};
    ImageId image = 0;
    // For the other two pools image stays 0, which stands for having no backend image.
    if (Pool == D3DPOOL_DEFAULT || Pool == D3DPOOL_MANAGED) {
        // With automatic mipmaps the image gets the full chain although params says 1 level: a 256
        // x 256 texture shows one level and has nine in the backend.
        const ImageDesc desc{Width, Height, autoGen ? fullChain : levels, Format, renderTarget,
                             false, autoGen};
        image = backend_->CreateImage(desc);
        // Tested before the Texture object exists, so failure leaves nothing to release.
        if (!image)
            return RefuseWith(D3DERR_OUTOFVIDEOMEMORY, "%s: %s", who, backend_->Error().c_str());
    }
    *ppTexture = new Texture(this, params, image);
    return D3D_OK;
}

// Unlike CreateTexture, this learns whether the backend had room only after the object is built,
// because the storage belongs to the buffer object.
HRESULT Device::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                   IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) {
    const char* who = "CreateVertexBuffer";
    if (!ppVertexBuffer)
        return Refuse("%s: null result pointer", who);
    if (pSharedHandle)
        return Refuse("%s: shared handles are not supported", who);
    if (Length == 0 || Length > kMaxBufferBytes)
        return Refuse("%s: length %u is not within 1..%u", who, Length, kMaxBufferBytes);
    if (Usage & ~kBufferUsages)
        return Refuse("%s: usage 0x%x is not allowed for buffers", who, Usage);
    // D3DPOOL_SYSTEMMEM is 2, so one comparison turns away both D3DPOOL_SCRATCH (3) and unknown
    // values.
    if (Pool > D3DPOOL_SYSTEMMEM)
        return Refuse("%s: buffers cannot be in %s", who, PoolName(Pool));
    if ((Usage & D3DUSAGE_DYNAMIC) && Pool == D3DPOOL_MANAGED)
        return Refuse("%s: dynamic buffers cannot be managed", who);
    // An FVF of 0 means the buffer declares no vertex format, and the size test is skipped.
    // Otherwise the code must parse and one vertex must fit: D3DFVF_XYZ | D3DFVF_DIFFUSE takes 12
    // + 4 = 16 bytes, so length 15 is refused. The length need not be a multiple of the stride, so
    // 40 is accepted.
    if (FVF) {
        VertexLayout layout;
        std::string error;
        if (!ParseFvf(FVF, &layout, &error))
            return Refuse("%s: FVF 0x%x: %s", who, FVF, error.c_str());
        if (Length < layout.stride)
            return Refuse("%s: length %u is less than one vertex of %u bytes", who, Length, layout.stride);
    }
    const D3DVERTEXBUFFER_DESC desc{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, Usage, Pool, Length, FVF};
    auto* buffer = new VertexBuffer(this, desc);
    // A storage id of 0 means that the backend could not make the buffer.
    if (!buffer->Storage().Id()) {
        // The object already exists, so it is given up through its own reference count. The
        // application's pointer has not been written yet.
        buffer->Release();
        return RefuseWith(D3DERR_OUTOFVIDEOMEMORY, "%s: %s", who, backend_->Error().c_str());
    }
    *ppVertexBuffer = buffer;
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                  IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) {
    const char* who = "CreateIndexBuffer";
    if (!ppIndexBuffer)
        return Refuse("%s: null result pointer", who);
    if (pSharedHandle)
        return Refuse("%s: shared handles are not supported", who);
    // Checked ahead of the length, because the smallest valid length depends on the index size.
    if (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32)
        return Refuse("%s: %s is not D3DFMT_INDEX16 or D3DFMT_INDEX32", who, FormatName(Format));
    const UINT indexSize = Format == D3DFMT_INDEX32 ? 4 : 2;
    // At least one whole index must fit: with D3DFMT_INDEX32 a length of 3 is refused and 4
    // accepted. The upper limit itself is allowed.
    if (Length < indexSize || Length > kMaxBufferBytes)
        return Refuse("%s: length %u is not within %u..%u", who, Length, indexSize, kMaxBufferBytes);
    if (Usage & ~kBufferUsages)
        return Refuse("%s: usage 0x%x is not allowed for buffers", who, Usage);
    if (Pool > D3DPOOL_SYSTEMMEM)
        return Refuse("%s: buffers cannot be in %s", who, PoolName(Pool));
    if ((Usage & D3DUSAGE_DYNAMIC) && Pool == D3DPOOL_MANAGED)
        return Refuse("%s: dynamic buffers cannot be managed", who);
    const D3DINDEXBUFFER_DESC desc{Format, D3DRTYPE_INDEXBUFFER, Usage, Pool, Length};
    auto* buffer = new IndexBuffer(this, desc);
    // Same pattern as in CreateVertexBuffer: build the object, look at its storage id, and release
    // it when the id is 0.
    if (!buffer->Storage().Id()) {
        buffer->Release();
        return RefuseWith(D3DERR_OUTOFVIDEOMEMORY, "%s: %s", who, backend_->Error().c_str());
    }
    *ppIndexBuffer = buffer;
    return D3D_OK;
}

// The common last step of the three surface creators. It checks none of its arguments, so the
// caller must already have tested the size, format, pool and result pointer.
HRESULT Device::MakeSurface(UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
                            bool lockable, IDirect3DSurface9** ppSurface, const char* who) {
    // Zeroing the whole description also covers the multisample quality, which is not set below.
    D3DSURFACE_DESC desc{};
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = usage;
    desc.Pool = pool;
    desc.MultiSampleType = D3DMULTISAMPLE_NONE;
    desc.Width = width;
    desc.Height = height;
    ImageId image = 0;
    // Only D3DPOOL_DEFAULT surfaces get a backend image. A system-memory or scratch surface is
    // built with image 0 and has its pixels in CPU memory only.
    if (pool == D3DPOOL_DEFAULT) {
        // One mip level and no automatic mipmaps. The two flags come from the usage bits, so a
        // plain surface with usage 0 is neither a render target nor a depth buffer.
        const ImageDesc imageDesc{width,
                                  height,
                                  1,
                                  format,
                                  (usage & D3DUSAGE_RENDERTARGET) != 0,
                                  (usage & D3DUSAGE_DEPTHSTENCIL) != 0,
                                  false};
        image = backend_->CreateImage(imageDesc);
        if (!image)
            return RefuseWith(D3DERR_OUTOFVIDEOMEMORY, "%s: %s", who, backend_->Error().c_str());
    }
    *ppSurface = new Surface(this, desc, image, lockable, false);
    return D3D_OK;
}

// The multisample quality is left unnamed because it is not used: only D3DMULTISAMPLE_NONE gets
// through, and quality has no meaning there.
HRESULT Device::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                   DWORD, BOOL Lockable, IDirect3DSurface9** ppSurface,
                                   HANDLE* pSharedHandle) {
    const char* who = "CreateRenderTarget";
    if (!ppSurface)
        return Refuse("%s: null result pointer", who);
    if (pSharedHandle)
        return Refuse("%s: shared handles are not supported", who);
    if (HRESULT hr = CheckSize(Width, Height, who); FAILED(hr))
        return hr;
    if (!IsRenderTargetFormat(Format))
        return Refuse("%s: %s cannot be a render target", who, FormatName(Format));
    if (MultiSample != D3DMULTISAMPLE_NONE)
        return Refuse("%s: multisampling is not available", who);
    return MakeSurface(Width, Height, Format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, Lockable != FALSE,
                       ppSurface, who);
}

// Multisample quality and the Discard flag are accepted and ignored.
HRESULT Device::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                          D3DMULTISAMPLE_TYPE MultiSample, DWORD, BOOL,
                                          IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) {
    const char* who = "CreateDepthStencilSurface";
    if (!ppSurface)
        return Refuse("%s: null result pointer", who);
    if (pSharedHandle)
        return Refuse("%s: shared handles are not supported", who);
    if (HRESULT hr = CheckSize(Width, Height, who); FAILED(hr))
        return hr;
    if (!IsDepthFormat(Format))
        return Refuse("%s: %s is not a depth-stencil format", who, FormatName(Format));
    if (MultiSample != D3DMULTISAMPLE_NONE)
        return Refuse("%s: multisampling is not available", who);
    // The surface is made non-lockable whatever its format.
    return MakeSurface(Width, Height, Format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, false, ppSurface, who);
}

HRESULT Device::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                            IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) {
    const char* who = "CreateOffscreenPlainSurface";
    if (!ppSurface)
        return Refuse("%s: null result pointer", who);
    if (pSharedHandle)
        return Refuse("%s: shared handles are not supported", who);
    if (HRESULT hr = CheckSize(Width, Height, who); FAILED(hr))
        return hr;
    if (!IsTextureFormat(Format))
        return Refuse("%s: %s is not a colour format", who, FormatName(Format));
    // The accepted pools are listed one by one because D3DPOOL_MANAGED (1) lies between two of
    // them, so a range test would not do.
    if (Pool != D3DPOOL_DEFAULT && Pool != D3DPOOL_SYSTEMMEM && Pool != D3DPOOL_SCRATCH)
        return Refuse("%s: plain surfaces cannot be in %s", who, PoolName(Pool));
    // Plain surfaces are always lockable. In D3DPOOL_SYSTEMMEM they can serve as the source of
    // UpdateSurface and the destination of GetRenderTargetData.
    return MakeSurface(Width, Height, Format, 0, Pool, true, ppSurface, who);
}

// ---------------------------------------------------------------------------
// Shaders
// ---------------------------------------------------------------------------
namespace {

// Made is VertexShader or PixelShader; both need a constructor taking the device, a copy of the
// tokens, the decoded program and the backend id. Being a free function, this uses only the
// device's public members.
template <class Made>
HRESULT MakeShader(Device* device, const DWORD* tokens, shader::Stage stage, Made** out, const char* who) {
    if (!tokens)
        return device->Refuse("%s: null function", who);
    if (!out)
        return device->Refuse("%s: null result pointer", who);
    // The application passes a pointer without a length, so the end token has to be found first.
    // The search stops after 1,048,576 tokens and gives 0 if there was none.
    const std::size_t length = shader::StreamLength(tokens, kMaxShaderTokens);
    if (length == 0)
        return device->Refuse("%s: no end token within %zu tokens", who, kMaxShaderTokens);
    std::string error;
    // Decode gets exactly the measured tokens, so it has a bound to work within. An empty result
    // means the reason is in error.
    std::optional<shader::Program> program = shader::Decode({tokens, length}, &error);
    if (!program)
        return device->Refuse("%s: %s", who, error.c_str());
    // The stage comes from the token stream itself, so a pixel shader handed to CreateVertexShader
    // is caught here and the message names what it really is.
    if (program->stage != stage)
        return device->Refuse("%s: the function is a %s shader", who,
                              program->stage == shader::Stage::Vertex ? "vertex" : "pixel");
    // Must come before the program is moved into the new object below, because it still reads it.
    const ShaderId id = device->GetBackend().CreateShader(*program);
    // Reported as D3DERR_INVALIDCALL through Refuse, unlike failed images and buffers, which
    // return D3DERR_OUTOFVIDEOMEMORY.
    if (!id)
        return device->Refuse("%s: %s", who, device->GetBackend().Error().c_str());
    *out = new Made(device, std::vector<DWORD>(tokens, tokens + length), std::move(*program), id);
    return D3D_OK;
}

} // namespace

HRESULT Device::CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) {
    // The local has the concrete type so that the template can deduce Made from it; an interface
    // pointer's address would not convert to VertexShader**.
    VertexShader* made = nullptr;
    HRESULT hr = MakeShader(this, pFunction, shader::Stage::Vertex, &made, "CreateVertexShader");
    if (SUCCEEDED(hr))
        *ppShader = made;
    return hr;
}

HRESULT Device::CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) {
    PixelShader* made = nullptr;
    HRESULT hr = MakeShader(this, pFunction, shader::Stage::Pixel, &made, "CreatePixelShader");
    // The conversion from PixelShader* to the interface pointer happens in this assignment, and
    // only when a shader was made.
    if (SUCCEEDED(hr))
        *ppShader = made;
    return hr;
}

// ---------------------------------------------------------------------------
// Copies
// ---------------------------------------------------------------------------
HRESULT Device::UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                              IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) {
    const char* who = "UpdateSurface";
    Surface* src = OurSurface(pSourceSurface);
    Surface* dst = OurSurface(pDestinationSurface);
    if (!src || !dst)
        return Refuse("%s: a surface is null or not of this device", who);
    if (src->Pool() != D3DPOOL_SYSTEMMEM)
        return Refuse("%s: the source must be in D3DPOOL_SYSTEMMEM", who);
    // WriteImage needs an image id to write to, so the destination must have one.
    if (dst->Pool() != D3DPOOL_DEFAULT || !dst->Image() || dst->IsDepthStencil())
        return Refuse("%s: the destination must be a colour surface in D3DPOOL_DEFAULT", who);
    // The bytes are handed over without conversion, and one pixel size is used for the whole copy,
    // so the formats must be equal.
    if (src->Desc().Format != dst->Desc().Format)
        return Refuse("%s: the formats differ", who);
    if (src->IsLocked() || dst->IsLocked())
        return Refuse("%s: a surface is locked", who);
    const RECT srcRect = pSourceRect ? *pSourceRect : FullRect(src->Desc());
    if (!RectInside(srcRect, src->Desc().Width, src->Desc().Height))
        return Refuse("%s: the source rectangle is empty or outside the source", who);
    const LONG dx = pDestPoint ? pDestPoint->x : 0;
    const LONG dy = pDestPoint ? pDestPoint->y : 0;
    // The destination takes its size from the source rectangle, so this call never scales. Source
    // {16, 16, 48, 32} at point (100, 50) gives {100, 50, 132, 66}.
    const RECT dstRect{dx, dy, dx + (srcRect.right - srcRect.left), dy + (srcRect.bottom - srcRect.top)};
    // The source test says nothing about where the copy lands. This one also catches negative
    // destination points.
    if (!RectInside(dstRect, dst->Desc().Width, dst->Desc().Height))
        return Refuse("%s: the copy does not fit into the destination", who);
    const UINT bpp = BytesPerPixel(src->Desc().Format);
    // Address of the first pixel to copy: with a pitch of 1024 and 4 bytes per pixel, a rectangle
    // starting at (16, 2) begins 2 * 1024 + 16 * 4 = 2112 bytes in. The casts widen the values
    // before multiplying.
    const std::uint8_t* first = src->Pixels().data() + static_cast<size_t>(srcRect.top) * src->Pitch() +
                                static_cast<size_t>(srcRect.left) * bpp;
    // Level() directs the write to the right mip level when the destination belongs to a texture.
    // The source pitch lets the backend step from row to row within the larger surface.
    if (!backend_->WriteImage(dst->Image(), dst->Level(), dstRect, first, src->Pitch()))
        return RefuseWith(D3DERR_DRIVERINTERNALERROR, "%s: %s", who, backend_->Error().c_str());
    return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                              IDirect3DBaseTexture9* pDestinationTexture) {
    const char* who = "UpdateTexture";
    Texture* src = OurTexture(pSourceTexture);
    Texture* dst = OurTexture(pDestinationTexture);
    if (!src || !dst)
        return Refuse("%s: a texture is null or not of this device", who);
    if (src->Pool() != D3DPOOL_SYSTEMMEM || dst->Pool() != D3DPOOL_DEFAULT)
        return Refuse("%s: copies go from D3DPOOL_SYSTEMMEM to D3DPOOL_DEFAULT", who);
    const TextureParams& s = src->Params();
    const TextureParams& d = dst->Params();
    if (s.format != d.format || s.width != d.width || s.height != d.height)
        return Refuse("%s: the textures differ in size or format", who);
    // A destination with automatic mipmaps takes only level 0 from the source; its params list one
    // level anyway.
    const UINT levels = dst->IsAutoGen() ? 1 : d.levels;
    // The source may have more levels, and the extra ones are ignored: from 9 levels to 3, levels
    // 0 to 2 are copied.
    if (s.levels < levels)
        return Refuse("%s: the source has fewer levels than the destination", who);
    if (src->AnyLevelLocked() || dst->AnyLevelLocked())
        return Refuse("%s: a texture is locked", who);
    // Stops at the first level that fails. Levels written before that keep their new contents.
    for (UINT level = 0; level < levels; ++level) {
        Surface* from = src->Level(level);
        if (!backend_->WriteImage(dst->Image(), level, FullRect(from->Desc()), from->Pixels().data(),
                                  from->Pitch()))
            return RefuseWith(D3DERR_DRIVERINTERNALERROR, "%s: %s", who, backend_->Error().c_str());
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) {
    const char* who = "GetRenderTargetData";
    Surface* src = OurSurface(pRenderTarget);
    Surface* dst = OurSurface(pDestSurface);
    if (!src || !dst)
        return Refuse("%s: a surface is null or not of this device", who);
    if (!src->IsRenderTarget() || src->Pool() != D3DPOOL_DEFAULT)
        return Refuse("%s: the source is not a render target", who);
    if (dst->Pool() != D3DPOOL_SYSTEMMEM)
        return Refuse("%s: the destination must be in D3DPOOL_SYSTEMMEM", who);
    const D3DSURFACE_DESC& s = src->Desc();
    const D3DSURFACE_DESC& d = dst->Desc();
    // The read covers the whole surface with no rectangle, scaling or conversion, so both size and
    // format have to match exactly.
    if (s.Width != d.Width || s.Height != d.Height)
        return Refuse("%s: sizes differ (%u x %u and %u x %u)", who, s.Width, s.Height, d.Width, d.Height);
    if (s.Format != d.Format)
        return Refuse("%s: formats differ (%s and %s)", who, FormatName(s.Format), FormatName(d.Format));
    if (dst->IsLocked())
        return Refuse("%s: the destination is locked", who);
    // The backend writes straight into the destination's CPU memory and needs its pitch to place
    // each row.
    if (!backend_->ReadImage(src->Image(), src->Level(), FullRect(s), dst->Pixels().data(), dst->Pitch()))
        return RefuseWith(D3DERR_DRIVERINTERNALERROR, "%s: %s", who, backend_->Error().c_str());
    return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                            IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                            D3DTEXTUREFILTERTYPE Filter) {
    const char* who = "StretchRect";
    Surface* src = OurSurface(pSourceSurface);
    Surface* dst = OurSurface(pDestSurface);
    if (!src || !dst)
        return Refuse("%s: a surface is null or not of this device", who);
    // Both ends must have backend images, since the copy is done there and not through CPU memory.
    if (src->Pool() != D3DPOOL_DEFAULT || dst->Pool() != D3DPOOL_DEFAULT)
        return Refuse("%s: both surfaces must be in D3DPOOL_DEFAULT", who);
    if (src->IsDepthStencil() || dst->IsDepthStencil())
        return Refuse("%s: depth-stencil surfaces cannot be stretched", who);
    // Only the destination needs render-target usage; the source may be a plain surface or a
    // texture level.
    if (!dst->IsRenderTarget())
        return Refuse("%s: the destination is not a render target", who);
    if (Filter != D3DTEXF_NONE && Filter != D3DTEXF_POINT && Filter != D3DTEXF_LINEAR)
        return Refuse("%s: filter %u is not NONE, POINT or LINEAR", who, Filter);
    const RECT srcRect = pSourceRect ? *pSourceRect : FullRect(src->Desc());
    const RECT dstRect = pDestRect ? *pDestRect : FullRect(dst->Desc());
    // The rectangles are checked separately because they may differ in size, which is what makes
    // the copy stretch: 64 x 64 into 128 x 32 doubles the width and halves the height.
    if (!RectInside(srcRect, src->Desc().Width, src->Desc().Height))
        return Refuse("%s: the source rectangle is empty or outside the source", who);
    if (!RectInside(dstRect, dst->Desc().Width, dst->Desc().Height))
        return Refuse("%s: the destination rectangle is empty or outside the destination", who);
    // Compares surfaces, not images, and applies even if the two rectangles do not overlap.
    if (src == dst)
        return Refuse("%s: source and destination are the same surface", who);
    if (!backend_->Copy(src->Ref(), srcRect, dst->Ref(), dstRect, Filter))
        return RefuseWith(D3DERR_DRIVERINTERNALERROR, "%s: %s", who, backend_->Error().c_str());
    return D3D_OK;
}

// Fills by clearing: the surface becomes the only colour target of a temporary TargetSet. The
// application's own bindings in targets_ are neither read nor changed.
HRESULT Device::ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) {
    const char* who = "ColorFill";
    Surface* surface = OurSurface(pSurface);
    if (!surface)
        return Refuse("%s: the surface is null or not of this device", who);
    if (surface->Pool() != D3DPOOL_DEFAULT || surface->IsDepthStencil() || !surface->Image())
        return Refuse("%s: the surface must be a colour surface in D3DPOOL_DEFAULT", who);
    const RECT rect = pRect ? *pRect : FullRect(surface->Desc());
    if (!RectInside(rect, surface->Desc().Width, surface->Desc().Height))
        return Refuse("%s: the rectangle is empty or outside the surface", who);
    TargetSet targets;
    targets.color[0] = surface->Ref();
    ClearRequest request;
    // With only the target flag set, the clear asks for no depth or stencil work.
    request.flags = D3DCLEAR_TARGET;
    request.color = color;
    // The span refers to the local rect and copies nothing, so rect has to stay alive until Clear
    // returns. A fill of the whole surface also passes one explicit rectangle.
    request.rects = std::span<const RECT>(&rect, 1);
    backend_->Clear(targets, request);
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Our objects behind the application's pointers
// ---------------------------------------------------------------------------
Surface* Device::OurSurface(IDirect3DSurface9* surface) {
    // The cast gives null for a null pointer and for an object of another class that implements
    // the interface.
    auto* ours = dynamic_cast<Surface*>(surface);
    // A surface of another Device passes the cast but is turned away here, because its image id
    // belongs to that device's backend.
    return ours && ours->OwningDevice() == this ? ours : nullptr;
}

Texture* Device::OurTexture(IDirect3DBaseTexture9* texture) {
    // A base texture that is not a Texture also becomes null here, so callers can use Params() and
    // Level() on the result without testing the type again.
    auto* ours = dynamic_cast<Texture*>(texture);
    return ours && ours->OwningDevice() == this ? ours : nullptr;
}

} // namespace d3d9
