// Textures from image files: read, decode, choose size, levels and format,
// then fill every level through LockRect (levels below the top box-filtered
// on the CPU). A default-pool texture is filled through a system-memory copy.
#include "platform/d3dx/core/file.h"
#include "platform/d3dx/core/preload.h"
#include "platform/d3dx/core/report.h"
#include "platform/d3dx/d3dx9tex.h"
#include "platform/d3dx/texture/image.h"

#include "platform/os/win32.h"

#include <algorithm>
#include <cstring>

namespace d3dx {
namespace {

// Larger files are refused unread: the largest image allowed, uncompressed,
// with room for headers.
constexpr std::size_t kMaxFileBytes = std::size_t(D3DX_MAX_IMAGE_PIXELS) * 4 + (1u << 20);

// One caller's arguments. It is passed by value so that ResolveRequest can replace the
// placeholders in width, height, mipLevels and format with real values while the caller's copy
// stays as it was. A colorKey whose top byte is zero means no colour key.
struct Request {
    UINT width, height, mipLevels;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
    DWORD filter;
    D3DCOLOR colorKey;
};

// Owns one reference to a texture, so each early return in MakeTexture releases what was created
// so far. CreateTexture writes straight into the member, and Take gives the reference to the
// caller and leaves null behind, which the destructor skips.
class TextureRef {
  public:
    ~TextureRef() {
        if (texture)
            texture->Release();
    }
    IDirect3DTexture9* Take() {
        IDirect3DTexture9* t = texture;
        texture = nullptr;
        return t;
    }
    IDirect3DTexture9* texture = nullptr;
};

bool IsFromFile(UINT v) {
    return v == D3DX_DEFAULT_NONPOW2 || v == D3DX_FROM_FILE;
}
// Zero and D3DX_DEFAULT are treated alike; ResolveRequest turns both into the image's own size.
bool IsDefault(UINT v) {
    return v == 0 || v == D3DX_DEFAULT;
}

bool FormatFromFile(D3DFORMAT f) {
    return f == D3DFMT_UNKNOWN || f == D3DFMT_FROM_FILE || f == static_cast<D3DFORMAT>(D3DX_DEFAULT);
}

// All four formats take 32 bits a texel, and FillLevel relies on that by writing one std::uint32_t
// for each. A format added here also needs its case in Convert, whose default passes the texel
// through unchanged.
bool CanConvertTo(D3DFORMAT f) {
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8B8G8R8 || f == D3DFMT_X8B8G8R8;
}

// Texels are held as ARGB. For A8B8G8R8, alpha and green stay in place while red and blue change
// places: 0x80112233 keeps 0x80002200, red 0x11 moves to the low byte and blue 0x33 to bits 16 to
// 23, giving 0x80332211. The X formats have their unused byte set to 0xFF, so X8B8G8R8 gives
// 0xFF332211.
std::uint32_t Convert(std::uint32_t argb, D3DFORMAT f) {
    switch (f) {
    case D3DFMT_X8R8G8B8:
        return argb | 0xFF000000u;
    case D3DFMT_A8B8G8R8:
        return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFF) | ((argb & 0xFF) << 16);
    case D3DFMT_X8B8G8R8:
        return Convert(argb, D3DFMT_A8B8G8R8) | 0xFF000000u;
    default:
        return argb;
    }
}

// The whole 32-bit value is compared, alpha included, so the key 0xFF000000 matches opaque black
// but not a half-transparent black. Matching texels become transparent black.
void ApplyColorKey(D3DCOLOR key, image::Image* img) {
    if ((key >> 24) == 0)
        return;
    for (std::uint32_t& t : img->texels)
        if (t == key)
            t = 0;
    // Set even when no texel matched, so that a format left to the file resolves to one with
    // alpha.
    img->hasAlpha = true;
}

// The image must have exactly the size of the level, since the loops run over the image's size and
// check nothing against the texture. FillLevels sees to that.
HRESULT FillLevel(IDirect3DTexture9* texture, UINT level, const image::Image& img, D3DFORMAT format) {
    D3DLOCKED_RECT locked{};
    HRESULT hr = texture->LockRect(level, &locked, nullptr, 0);
    if (FAILED(hr))
        return hr;
    for (UINT y = 0; y < img.height; ++y) {
        // Pitch counts bytes and may be more than width * 4, so the row address is worked out in
        // bytes before the cast; the source rows are packed with no gap.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) +
                                                     std::ptrdiff_t(y) * locked.Pitch);
        const std::uint32_t* src = img.texels.data() + std::size_t(y) * img.width;
        for (UINT x = 0; x < img.width; ++x)
            row[x] = Convert(src[x], format);
    }
    return texture->UnlockRect(level);
}

// Level 0 from `top`, each following level box-filtered from the one above
// (only the level being made is held beside `top`). With automatic mip
// generation only level 0 is written. `chain`, when not empty, holds `top`
// and its successive box-filtered halvings made ahead; its levels are used
// while they have the sizes of the texture's.
HRESULT FillLevels(IDirect3DTexture9* texture, const image::Image& top, D3DFORMAT format, bool autoGen,
                   std::span<const image::Image> chain = {}) {
    UINT levels = autoGen ? 1 : texture->GetLevelCount();
    bool fromChain = !chain.empty();
    // Points at the image for the current level: `top` at first, later `made`, which is
    // overwritten as the loop goes down.
    const image::Image* img = &top;
    image::Image made;
    for (UINT level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc{};
        HRESULT hr = texture->GetLevelDesc(level, &desc);
        if (FAILED(hr))
            return hr;
        if (fromChain) {
            if (level < chain.size() && desc.Width == chain[level].width &&
                desc.Height == chain[level].height) {
                hr = FillLevel(texture, level, chain[level], format);
                if (FAILED(hr))
                    return hr;
                continue;
            }
            // From here on as without the chain: the halvings of its last level.
            fromChain = false;
            // Picks up where the chain stops fitting. With three images in the chain and level 3
            // wanted, it starts from chain[2] and halves once; if level 1 has another size, it
            // takes chain[1], the loop does not run, and the resize below corrects the size.
            made = chain[std::min<std::size_t>(level, chain.size() - 1)];
            for (std::size_t k = chain.size(); k <= level; ++k)
                made = image::HalveBox(made);
            img = &made;
        }
        // FillLevel trusts the image's size, so a halving that differs from the size the texture
        // reports for this level is resized first.
        if (desc.Width != img->width || desc.Height != img->height) {
            made = image::Resize(*img, desc.Width, desc.Height, false);
            img = &made;
        }
        hr = FillLevel(texture, level, *img, format);
        if (FAILED(hr))
            return hr;
        // Nothing is halved after the last level. `img` may already point at `made`; the new
        // halving is complete before it replaces the old one.
        if (level + 1 < levels) {
            made = image::HalveBox(*img);
            img = &made;
        }
    }
    return D3D_OK;
}

HRESULT MakeTexture(IDirect3DDevice9* device, const image::Image& img, const Request& r,
                    IDirect3DTexture9** out, std::span<const image::Image> chain = {}) {
    bool autoGen = (r.usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    // A default-pool texture without dynamic usage cannot be locked, so it needs the staging
    // texture. Every other pool, and dynamic textures, are filled directly.
    bool staged = r.pool == D3DPOOL_DEFAULT && !(r.usage & D3DUSAGE_DYNAMIC);
    TextureRef target;
    HRESULT hr = device->CreateTexture(r.width, r.height, r.mipLevels, r.usage, r.format, r.pool,
                                       &target.texture, nullptr);
    if (FAILED(hr))
        return hr;
    if (!staged) {
        hr = FillLevels(target.texture, img, r.format, autoGen, chain);
        if (FAILED(hr))
            return hr;
        *out = target.Take();
        return D3D_OK;
    }
    TextureRef staging;
    // UpdateTexture copies level by level, so the staging texture gets as many levels as the
    // target really has, which matters when mipLevels asked for a full chain. With automatic
    // generation only the top level is supplied.
    UINT levels = autoGen ? 1 : target.texture->GetLevelCount();
    hr = device->CreateTexture(r.width, r.height, levels, 0, r.format, D3DPOOL_SYSTEMMEM, &staging.texture,
                               nullptr);
    if (FAILED(hr))
        return hr;
    // autoGen is passed as false because the staging texture was created with just the levels to
    // be filled, so its own level count is the right limit.
    hr = FillLevels(staging.texture, img, r.format, false, chain);
    if (FAILED(hr))
        return hr;
    hr = device->UpdateTexture(staging.texture, target.texture);
    if (FAILED(hr))
        return hr;
    *out = target.Take();
    return D3D_OK;
}

void DescribeImage(const image::Image& img, D3DXIMAGE_INFO* info) {
    if (!info)
        return;
    // The file's size, also when the image was decoded fitted.
    const UINT width = img.fileWidth ? img.fileWidth : img.width;
    // Zero means the decoder recorded no separate file size, and the decoded size stands in.
    const UINT height = img.fileHeight ? img.fileHeight : img.height;
    *info = {width,         height, 1, 1, img.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, D3DRTYPE_TEXTURE,
             img.fileFormat};
}

// A decoded image, or the decoder's reason for refusing the bytes; a preload
// adds the image's mip chain (the image, then each box-filtered halving down
// to 1 x 1).
struct Decoded {
    bool ok = false;
    image::Image img;
    std::string error;
    std::vector<image::Image> chain;
};

// The first entry is a copy, as `img` itself is still needed for the image info and for a resize.
// The loop ends only at 1 x 1, so it depends on HalveBox shrinking a side above 1 and keeping a
// side of 1: 8 x 2 gives 4 x 1, 2 x 1 and 1 x 1.
void MakeChain(Decoded* decoded) {
    if (!decoded->ok)
        return;
    decoded->chain.push_back(decoded->img);
    while (decoded->chain.back().width > 1 || decoded->chain.back().height > 1)
        decoded->chain.push_back(image::HalveBox(decoded->chain.back()));
}

void DecodeBytes(std::span<const std::uint8_t> bytes, Decoded* out, const image::Fit* fit = nullptr) {
    out->ok = image::Decode(bytes, &out->img, &out->error, fit);
}

// The request's texture size, levels and format for an image of `info`.
HRESULT ResolveRequest(IDirect3DDevice9* device, const image::Info& info, Request* r) {
    if (FormatFromFile(r->format))
        r->format = info.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (IsDefault(r->width) || IsFromFile(r->width))
        r->width = info.width;
    if (IsDefault(r->height) || IsFromFile(r->height))
        r->height = info.height;
    // An image file counts as a single level, the same number DescribeImage reports. Other values
    // go on to the check below.
    if (r->mipLevels == D3DX_FROM_FILE)
        r->mipLevels = 1;
    // The check receives pointers and may adjust the values to what the device supports, so
    // callers must use the request as it stands afterwards, not what was asked for.
    return D3DXCheckTextureRequirements(device, &r->width, &r->height, &r->mipLevels, r->usage, &r->format,
                                        r->pool);
}

// Only the low byte names the filter; the higher bits are flags. D3DX_FILTER_NONE counts as point
// sampling because a size change still has to pick texels. D3DX_DEFAULT leaves 0xFF here, which is
// neither.
bool PointFilter(const Request& r) {
    const DWORD filter = r.filter & 0xFF;
    return filter == D3DX_FILTER_NONE || filter == D3DX_FILTER_POINT;
}

// A texture smaller than the file is decoded fitted, from the size its
// header declares, so that the file's full size is never held. A colour
// key applies to the file's own texels, so it is decoded whole.
bool ChooseFit(IDirect3DDevice9* device, std::span<const std::uint8_t> bytes, Request r, image::Fit* fit) {
    image::Info info;
    std::string error;
    if ((r.colorKey >> 24) != 0 || !image::ReadInfo(bytes, &info, &error))
        return false; // decoding reports the fault
    // Decoding fitted only ever shrinks. If either side is to grow, the image is decoded whole and
    // CreateFromDecoded resizes it. `r` is a copy, so the request is resolved again there from the
    // decoded image.
    if (FAILED(ResolveRequest(device, info, &r)) || r.width > info.width || r.height > info.height)
        return false;
    *fit = {r.width, r.height, PointFilter(r)};
    return true;
}

// The common end of the direct and the preloaded path. It changes `decoded` in place (colour key,
// resize, dropped chain), so a decoded image serves for one texture only.
HRESULT CreateFromDecoded(IDirect3DDevice9* device, Decoded& decoded, const std::string& name, Request r,
                          D3DXIMAGE_INFO* info, IDirect3DTexture9** out) {
    if (!decoded.ok) {
        ReportFileError(name, decoded.error);
        return D3DXERR_INVALIDDATA;
    }
    image::Image& img = decoded.img;
    // Comes before the colour key and the resize, so the caller is told the file's own alpha and
    // size. It is filled in even if creating the texture fails later.
    DescribeImage(img, info);
    // A colour key changes the texels the chain was made from.
    if ((r.colorKey >> 24) != 0)
        decoded.chain.clear();
    ApplyColorKey(r.colorKey, &img);

    HRESULT hr = ResolveRequest(device, {img.width, img.height, img.hasAlpha, img.fileFormat}, &r);
    if (FAILED(hr))
        return hr;
    // Tested after resolving, since the format may have come from the file or been adjusted, and
    // before any texture is created.
    if (!CanConvertTo(r.format)) {
        ReportFileError(name, "cannot convert the image to texture format " + std::to_string(r.format));
        return D3DERR_INVALIDCALL;
    }
    // The chain holds halvings of the old size, so it goes with it and FillLevels makes the lower
    // levels from the resized image.
    if (r.width != img.width || r.height != img.height) {
        img = image::Resize(img, r.width, r.height, PointFilter(r));
        decoded.chain.clear();
    }
    return MakeTexture(device, img, r, out, decoded.chain);
}

// No chain is made here, so FillLevels halves level by level. The fit is passed on only when
// ChooseFit accepted it; otherwise it is unset.
HRESULT CreateFromBytes(IDirect3DDevice9* device, std::span<const std::uint8_t> bytes,
                        const std::string& name, Request r, D3DXIMAGE_INFO* info, IDirect3DTexture9** out) {
    Decoded decoded;
    image::Fit fit;
    DecodeBytes(bytes, &decoded, ChooseFit(device, bytes, r, &fit) ? &fit : nullptr);
    return CreateFromDecoded(device, decoded, name, r, info, out);
}

// Used for direct reads and for preloaded ones: the worker only records its status, and the call
// that creates the texture reports it.
HRESULT ReportRead(ReadStatus status, const std::string& name) {
    return ReportReadStatus(status, name, kMaxFileBytes, "an image");
}

HRESULT ReadImageFile(const std::string& name, std::vector<std::uint8_t>* bytes) {
    return ReportRead(ReadWholeFile(name, kMaxFileBytes, bytes), name);
}

// The file's bytes read and decoded on a preload worker, with the mip chain.
class TextureJob final : public preload::Job {
  public:
    using Job::Job;
    ReadStatus status = ReadStatus::Failed;
    Decoded decoded;

  private:
    // The worker has no request to go by, so it decodes without a fit, and a smaller texture is
    // resized later. If the read fails, decoded.ok stays false and MakeChain does nothing.
    void Run() override {
        std::vector<std::uint8_t> bytes;
        status = ReadWholeFile(Path(), kMaxFileBytes, &bytes);
        if (status == ReadStatus::Ok)
            DecodeBytes(bytes, &decoded);
        MakeChain(&decoded);
    }
};

// The prefix keeps texture jobs apart from other jobs for the same file name, and the cast to
// TextureJob in D3DXCreateTextureFromFileExW depends on it. Nothing else may be started under this
// prefix.
std::string JobKey(const std::string& name) {
    return "texture:" + name;
}

// Size and format come from the image, and the colour key is off. The managed pool means these
// textures are filled directly, without a staging copy.
const Request kDefaults = {D3DX_DEFAULT,   D3DX_DEFAULT,    D3DX_DEFAULT,    0,
                           D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_BOX, 0};

} // namespace
} // namespace d3dx

// MipFilter and pPalette have no effect: lower levels are box-filtered whatever is asked. A size
// of zero gets past the pointer checks and is refused by the decoder as an empty file.
HRESULT D3DXCreateTextureFromFileInMemoryEx(LPDIRECT3DDEVICE9 pDevice, const void* pSrcData, UINT SrcDataSize,
                                            UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                            D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                            D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                            PALETTEENTRY* pPalette, LPDIRECT3DTEXTURE9* ppTexture) {
    (void)MipFilter;
    (void)pPalette;
    if (!pDevice || !pSrcData || !ppTexture)
        return D3DERR_INVALIDCALL;
    // A view, not a copy; decoding finishes before the call returns, so the caller's memory is
    // needed only until then.
    std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(pSrcData), SrcDataSize);
    d3dx::Request r{Width, Height, MipLevels, Usage, Format, Pool, Filter, ColorKey};
    return d3dx::CreateFromBytes(pDevice, bytes, "(image in memory)", r, pSrcInfo, ppTexture);
}

HRESULT D3DXCreateTextureFromFileExW(LPDIRECT3DDEVICE9 pDevice, LPCWSTR pSrcFile, UINT Width, UINT Height,
                                     UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                     DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                     D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                     LPDIRECT3DTEXTURE9* ppTexture) {
    (void)MipFilter;
    (void)pPalette;
    if (!pDevice || !pSrcFile || !ppTexture)
        return D3DERR_INVALIDCALL;
    std::string name = os::ToUtf8(pSrcFile);
    d3dx::Request r{Width, Height, MipLevels, Usage, Format, Pool, Filter, ColorKey};
    // The key must be built from the name just as PreloadTextureFromFile builds it, or the
    // preloaded image is not found and the file is read here instead.
    if (auto job = std::static_pointer_cast<d3dx::TextureJob>(d3dx::preload::Take(d3dx::JobKey(name)))) {
        // A failed preload is final for this call; the file is not read a second time.
        if (HRESULT hr = d3dx::ReportRead(job->status, name); FAILED(hr))
            return hr;
        return d3dx::CreateFromDecoded(pDevice, job->decoded, name, r, pSrcInfo, ppTexture);
    }
    std::vector<std::uint8_t> bytes;
    HRESULT hr = d3dx::ReadImageFile(name, &bytes);
    if (FAILED(hr))
        return hr;
    return d3dx::CreateFromBytes(pDevice, bytes, name, r, pSrcInfo, ppTexture);
}

HRESULT D3DXCreateTextureFromFileW(LPDIRECT3DDEVICE9 pDevice, LPCWSTR pSrcFile,
                                   LPDIRECT3DTEXTURE9* ppTexture) {
    const d3dx::Request& r = d3dx::kDefaults;
    return D3DXCreateTextureFromFileExW(pDevice, pSrcFile, r.width, r.height, r.mipLevels, r.usage, r.format,
                                        r.pool, r.filter, D3DX_FILTER_BOX, r.colorKey, nullptr, nullptr,
                                        ppTexture);
}

// The name is taken as UTF-8, not as the system's ANSI code page. Null is refused here because the
// conversion comes before the checks in the wide version.
HRESULT D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile,
                                   LPDIRECT3DTEXTURE9* ppTexture) {
    if (!pSrcFile)
        return D3DERR_INVALIDCALL;
    return D3DXCreateTextureFromFileW(pDevice, os::FromUtf8(pSrcFile).c_str(), ppTexture);
}

HRESULT D3DXCreateTextureFromFileInMemory(LPDIRECT3DDEVICE9 pDevice, const void* pSrcData, UINT SrcDataSize,
                                          LPDIRECT3DTEXTURE9* ppTexture) {
    const d3dx::Request& r = d3dx::kDefaults;
    return D3DXCreateTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, r.width, r.height, r.mipLevels,
                                               r.usage, r.format, r.pool, r.filter, D3DX_FILTER_BOX,
                                               r.colorKey, nullptr, nullptr, ppTexture);
}

// Needs no device: it describes the image itself, not the size or format a texture made from it
// would get.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo) {
    if (!pSrcData || !pSrcInfo)
        return D3DERR_INVALIDCALL;
    std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(pSrcData), SrcDataSize);
    d3dx::image::Info info;
    std::string error;
    if (!d3dx::image::ReadInfo(bytes, &info, &error)) {
        d3dx::ReportFileError("(image in memory)", error);
        return D3DXERR_INVALIDDATA;
    }
    *pSrcInfo = {info.width,       info.height,    1, 1, info.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8,
                 D3DRTYPE_TEXTURE, info.fileFormat};
    return D3D_OK;
}

// Reads the whole file under the same size limit as texture loading, and does not look for a
// preloaded copy.
HRESULT D3DXGetImageInfoFromFileW(LPCWSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo) {
    if (!pSrcFile || !pSrcInfo)
        return D3DERR_INVALIDCALL;
    std::string name = os::ToUtf8(pSrcFile);
    std::vector<std::uint8_t> bytes;
    HRESULT hr = d3dx::ReadImageFile(name, &bytes);
    if (FAILED(hr))
        return hr;
    d3dx::image::Info info;
    std::string error;
    if (!d3dx::image::ReadInfo(bytes, &info, &error)) {
        d3dx::ReportFileError(name, error);
        return D3DXERR_INVALIDDATA;
    }
    *pSrcInfo = {info.width,       info.height,    1, 1, info.hasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8,
                 D3DRTYPE_TEXTURE, info.fileFormat};
    return D3D_OK;
}

// Reports nothing itself; a read or decoding error is kept in the job and comes out when the
// texture is created from the same name.
void d3dx::PreloadTextureFromFile(LPCWSTR pSrcFile) {
    if (!pSrcFile)
        return;
    std::string name = os::ToUtf8(pSrcFile);
    preload::Start(JobKey(name), std::make_shared<TextureJob>(name));
}
