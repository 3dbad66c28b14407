// D3DXCheckTextureRequirements and D3DXCreateTexture: the arguments rounded
// to what the device can make, then the device's CreateTexture.
#include "platform/d3dx/d3dx9tex.h"
#include "platform/d3dx/texture/image.h"

#include <algorithm>
#include <vector>

namespace d3dx {
namespace {

// Turns the texture arguments a caller asks for into ones the device can make, then creates the
// texture. The size is settled first, from the device caps, because the length of the mip chain
// depends on it; the format comes last and is the one choice that can fail. The caller's values
// are overwritten only once all three are settled. A 256 x 256 texture results when neither side
// is given, before the device limits apply.
constexpr UINT kDefaultSize = 256;

bool IsDefault(UINT v) {
    return v == 0 || v == D3DX_DEFAULT;
}

// Gives 8 for 5, 256 for 256 and 1 for 0. The bound on `p` ends the loop for values above 2^31,
// where one more shift would wrap to 0 and never finish.
UINT RoundUpToPowerOfTwo(UINT v) {
    UINT p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

void ChooseSize(const D3DCAPS9& caps, UINT levels, UINT* width, UINT* height) {
    UINT w = *width, h = *height;
    // One default side copies the other, so 512 x 0 becomes 512 x 512.
    if (IsDefault(w) && IsDefault(h))
        w = h = kDefaultSize;
    else if (IsDefault(w))
        w = h;
    else if (IsDefault(h))
        h = w;
    // The conditional cap lifts the power-of-two rule for single-level textures only. `levels` is
    // still the caller's raw request here, so 0, meaning a full chain, does not qualify.
    bool pow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) &&
                !((caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) && levels == 1);
    if (pow2) {
        w = RoundUpToPowerOfTwo(w);
        h = RoundUpToPowerOfTwo(h);
    }
    // Runs after the rounding, so the larger side is already a power of two: 300 x 100 becomes 512
    // x 128, then 512 x 512.
    if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY)
        w = h = std::max(w, h);
    // A limit of 0 means the caps could not be read, and clamping to it would give an empty
    // texture.
    if (caps.MaxTextureWidth)
        w = std::min<UINT>(w, caps.MaxTextureWidth);
    if (caps.MaxTextureHeight)
        h = std::min<UINT>(h, caps.MaxTextureHeight);
    *width = w;
    *height = h;
}

UINT ChooseLevels(UINT levels, DWORD usage, UINT width, UINT height) {
    UINT full = image::FullChainLevels(width, height);
    // With automatic generation a default count stays 0, which leaves the number of levels to the
    // device.
    if (usage & D3DUSAGE_AUTOGENMIPMAP)
        return IsDefault(levels) ? 0 : std::min(levels, full);
    // A 256 x 64 texture has 9 levels, so a request for 0 or 12 gives 9.
    if (IsDefault(levels) || levels > full)
        return full;
    return levels;
}

// Formats to try, best first, when the device cannot use `format`.
std::vector<D3DFORMAT> Alternatives(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A16B16G16R16F:
        return {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16, D3DFMT_A8R8G8B8};
    case D3DFMT_A32B32G32R32F:
        return {D3DFMT_A16B16G16R16F, D3DFMT_A16B16G16R16, D3DFMT_A8R8G8B8};
    // One-channel floats move to wider float formats before giving up range and precision in 8
    // bits a channel.
    case D3DFMT_R16F:
        return {D3DFMT_R32F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A8R8G8B8};
    case D3DFMT_R32F:
        return {D3DFMT_R16F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A8R8G8B8};
    case D3DFMT_G16R16F:
        return {D3DFMT_G32R32F, D3DFMT_A16B16G16R16F, D3DFMT_A8R8G8B8};
    case D3DFMT_X8R8G8B8:
        return {D3DFMT_A8R8G8B8, D3DFMT_X8B8G8R8};
    case D3DFMT_A8R8G8B8:
        return {D3DFMT_A8B8G8R8, D3DFMT_X8R8G8B8};
    case D3DFMT_X8B8G8R8:
        return {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
    case D3DFMT_A8B8G8R8:
        return {D3DFMT_A8R8G8B8};
    default:
        return {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    }
}

// Asks the Direct3D object whether the device can use the format; true when
// the device cannot tell (then the device's CreateTexture decides).
class FormatChecker {
  public:
    explicit FormatChecker(IDirect3DDevice9* device) {
        IDirect3D9* d3d = nullptr;
        if (FAILED(device->GetDirect3D(&d3d)) || !d3d)
            return;
        d3d_ = d3d;
        // Without both answers no format query can be made, so the reference is dropped and the
        // null pointer makes Supported accept everything.
        if (FAILED(device->GetCreationParameters(&params_)) || FAILED(device->GetDisplayMode(0, &mode_))) {
            d3d_->Release();
            d3d_ = nullptr;
        }
    }
    ~FormatChecker() {
        if (d3d_)
            d3d_->Release();
    }
    // A copy would release the same Direct3D reference twice.
    FormatChecker(const FormatChecker&) = delete;
    FormatChecker& operator=(const FormatChecker&) = delete;

    bool Supported(D3DFORMAT format, DWORD usage) const {
        if (!d3d_)
            return true;
        // The answer depends on `usage` too: a format may serve as a plain texture yet be refused
        // as a render target.
        return SUCCEEDED(d3d_->CheckDeviceFormat(params_.AdapterOrdinal, params_.DeviceType, mode_.Format,
                                                 usage, D3DRTYPE_TEXTURE, format));
    }

  private:
    IDirect3D9* d3d_ = nullptr;
    D3DDEVICE_CREATION_PARAMETERS params_{};
    D3DDISPLAYMODE mode_{};
};

HRESULT ChooseFormat(IDirect3DDevice9* device, DWORD usage, D3DFORMAT* format) {
    D3DFORMAT f = *format;
    if (f == D3DFMT_UNKNOWN || f == static_cast<D3DFORMAT>(D3DX_DEFAULT) || f == D3DFMT_FROM_FILE)
        f = D3DFMT_A8R8G8B8;
    FormatChecker checker(device);
    if (!checker.Supported(f, usage)) {
        bool found = false;
        for (D3DFORMAT alternative : Alternatives(f)) {
            if (checker.Supported(alternative, usage)) {
                f = alternative;
                found = true;
                break;
            }
        }
        // `*format` is still the caller's value on this path.
        if (!found)
            return D3DERR_NOTAVAILABLE;
    }
    *format = f;
    return D3D_OK;
}

} // namespace
} // namespace d3dx

// Each of the in/out pointers may be null: the value then counts as a default and its result is
// not handed back.
HRESULT D3DXCheckTextureRequirements(LPDIRECT3DDEVICE9 pDevice, UINT* pWidth, UINT* pHeight,
                                     UINT* pNumMipLevels, DWORD Usage, D3DFORMAT* pFormat, D3DPOOL Pool) {
    (void)Pool;
    if (!pDevice)
        return D3DERR_INVALIDCALL;
    D3DCAPS9 caps{};
    // Zeroed caps switch off the rounding, the square rule and the size limits in ChooseSize.
    if (FAILED(pDevice->GetDeviceCaps(&caps)))
        caps = {};
    UINT width = pWidth ? *pWidth : 0, height = pHeight ? *pHeight : 0;
    UINT levels = pNumMipLevels ? *pNumMipLevels : 0;
    d3dx::ChooseSize(caps, levels, &width, &height);
    levels = d3dx::ChooseLevels(levels, Usage, width, height);
    D3DFORMAT format = pFormat ? *pFormat : D3DFMT_UNKNOWN;
    HRESULT hr = d3dx::ChooseFormat(pDevice, Usage, &format);
    if (FAILED(hr))
        return hr;
    if (pWidth)
        *pWidth = width;
    if (pHeight)
        *pHeight = height;
    if (pNumMipLevels)
        *pNumMipLevels = levels;
    if (pFormat)
        *pFormat = format;
    return D3D_OK;
}

// The arguments are passed by value, so the check adjusts local copies and the caller sees the
// changes only in the texture made.
HRESULT D3DXCreateTexture(LPDIRECT3DDEVICE9 pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, LPDIRECT3DTEXTURE9* ppTexture) {
    if (!pDevice || !ppTexture)
        return D3DERR_INVALIDCALL;
    HRESULT hr = D3DXCheckTextureRequirements(pDevice, &Width, &Height, &MipLevels, Usage, &Format, Pool);
    if (FAILED(hr))
        return hr;
    return pDevice->CreateTexture(Width, Height, MipLevels, Usage, Format, Pool, ppTexture, nullptr);
}
