// D3DX textures: creation with argument checking, and textures from image
// files (BMP of 8, 24 and 32 bits, PNG, TGA, JPEG).
//
// Results of the file functions:
//   D3DERR_NOTFOUND      the file does not exist or cannot be read
//   D3DXERR_INVALIDDATA  the file is not an image we decode, is truncated or
//                        corrupt, or declares a size beyond the limits below
//   D3DERR_INVALIDCALL   a null argument or a format we do not convert to
//   otherwise            what the device returned
// A refused file also gives one debugger line: "<file>: <what was wrong>".
//
// Images are decoded to 8-bit BGRA and stored as D3DFMT_A8R8G8B8 when the
// file has an alpha channel, D3DFMT_X8R8G8B8 otherwise. Mip levels below the
// top are box-filtered on the CPU (2 x 2 texels averaged, rounded).
#pragma once

#include "platform/d3dx/d3dx9core.h"

#include <string>

// Image limits: each side at most this many texels, and at most
// D3DX_MAX_IMAGE_PIXELS texels in all, checked before the pixels are allocated.
#define D3DX_MAX_IMAGE_DIMENSION 16384
#define D3DX_MAX_IMAGE_PIXELS (64u * 1024u * 1024u)

// Filter flags. Only the box filter is implemented; the other values are
// accepted and treated as box (NONE as point sampling when resizing).
#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)
#define D3DX_FILTER_MIRROR_U (1 << 16)
#define D3DX_FILTER_MIRROR_V (2 << 16)
#define D3DX_FILTER_MIRROR_W (4 << 16)
#define D3DX_FILTER_MIRROR (7 << 16)
#define D3DX_FILTER_DITHER (1 << 19)
#define D3DX_FILTER_SRGB (3 << 21)

enum D3DXIMAGE_FILEFORMAT : DWORD {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_HDR = 7,
    D3DXIFF_PFM = 8,
    D3DXIFF_FORCE_DWORD = 0x7fffffff
};

struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// Rounds the arguments the way D3DXCreateTexture does: 0 or D3DX_DEFAULT
// sizes become 256; sizes are rounded up to powers of two when the device
// needs them and clamped to its maximum; 0 or D3DX_DEFAULT levels (or too
// many) become the full chain down to 1 x 1; D3DFMT_UNKNOWN becomes
// A8R8G8B8, and a format the device cannot use in this usage is replaced by
// the closest one it can. Any pointer may be null.
HRESULT D3DXCheckTextureRequirements(LPDIRECT3DDEVICE9 pDevice, UINT* pWidth, UINT* pHeight,
                                     UINT* pNumMipLevels, DWORD Usage, D3DFORMAT* pFormat, D3DPOOL Pool);

// A texture with its arguments rounded by D3DXCheckTextureRequirements.
// With D3DUSAGE_AUTOGENMIPMAP the level count goes to the device unchanged.
HRESULT D3DXCreateTexture(LPDIRECT3DDEVICE9 pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, LPDIRECT3DTEXTURE9* ppTexture);

// Size, format (as it would be loaded) and kind of an image file.
HRESULT D3DXGetImageInfoFromFileW(LPCWSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo);
HRESULT D3DXGetImageInfoFromFileInMemory(const void* pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo);

// The full form. Width/Height: 0 or D3DX_DEFAULT rounds the file's size up to
// powers of two when the device needs them, D3DX_DEFAULT_NONPOW2 or
// D3DX_FROM_FILE keeps it, other values resize the image. MipLevels: 0 or
// D3DX_DEFAULT the full chain, D3DX_FROM_FILE one level. Format: D3DFMT_UNKNOWN
// or D3DFMT_FROM_FILE picks from the file; otherwise A8R8G8B8 or X8R8G8B8.
// ColorKey: when its alpha is not 0, texels of exactly that colour become
// transparent black. pSrcInfo receives the file's description; pPalette is
// not written (no palettized textures are made).
HRESULT D3DXCreateTextureFromFileExW(LPDIRECT3DDEVICE9 pDevice, LPCWSTR pSrcFile, UINT Width, UINT Height,
                                     UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                     DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                     D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                     LPDIRECT3DTEXTURE9* ppTexture);
HRESULT D3DXCreateTextureFromFileInMemoryEx(LPDIRECT3DDEVICE9 pDevice, const void* pSrcData, UINT SrcDataSize,
                                            UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                                            D3DFORMAT Format, D3DPOOL Pool, DWORD Filter, DWORD MipFilter,
                                            D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                            PALETTEENTRY* pPalette, LPDIRECT3DTEXTURE9* ppTexture);

// The default settings: the file's size, a full mip chain, the file's
// format, the managed pool (so the texture survives device resets).
HRESULT D3DXCreateTextureFromFileW(LPDIRECT3DDEVICE9 pDevice, LPCWSTR pSrcFile,
                                   LPDIRECT3DTEXTURE9* ppTexture);
HRESULT D3DXCreateTextureFromFileA(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile, LPDIRECT3DTEXTURE9* ppTexture);
HRESULT D3DXCreateTextureFromFileInMemory(LPDIRECT3DDEVICE9 pDevice, const void* pSrcData, UINT SrcDataSize,
                                          LPDIRECT3DTEXTURE9* ppTexture);

// The names without a suffix take wide or narrow paths.
inline HRESULT D3DXCreateTextureFromFile(LPDIRECT3DDEVICE9 pDevice, LPCWSTR pSrcFile,
                                         LPDIRECT3DTEXTURE9* ppTexture) {
    return D3DXCreateTextureFromFileW(pDevice, pSrcFile, ppTexture);
}
inline HRESULT D3DXCreateTextureFromFile(LPDIRECT3DDEVICE9 pDevice, LPCSTR pSrcFile,
                                         LPDIRECT3DTEXTURE9* ppTexture) {
    return D3DXCreateTextureFromFileA(pDevice, pSrcFile, ppTexture);
}
inline HRESULT D3DXCreateTextureFromFileEx(LPDIRECT3DDEVICE9 pDevice, LPCWSTR pSrcFile, UINT Width,
                                           UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                                           D3DPOOL Pool, DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                           D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                           LPDIRECT3DTEXTURE9* ppTexture) {
    return D3DXCreateTextureFromFileExW(pDevice, pSrcFile, Width, Height, MipLevels, Usage, Format, Pool,
                                        Filter, MipFilter, ColorKey, pSrcInfo, pPalette, ppTexture);
}
inline HRESULT D3DXGetImageInfoFromFile(LPCWSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo) {
    return D3DXGetImageInfoFromFileW(pSrcFile, pSrcInfo);
}

// Platform extension: the last "file: what was wrong" line a texture or image
// call of this thread wrote to the debugger output (empty before the first),
// so a program can show the decoder's reason to its user.
namespace d3dx {
std::string LastFileError();
void ClearLastFileError();
} // namespace d3dx

// Platform extension (see d3dx::DropPreloads): reads and decodes the image
// file on a worker thread for a D3DXCreateTextureFromFile(Ex) of the same name.
namespace d3dx {
void PreloadTextureFromFile(LPCWSTR pSrcFile);
} // namespace d3dx
