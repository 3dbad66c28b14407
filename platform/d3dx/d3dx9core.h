// D3DX core: the utility library's result codes, shared constants and the
// ID3DXBuffer byte block (compile messages, adjacency, materials).
// Maths, textures and meshes have their own headers; d3dx9.h includes them all.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <cfloat>

// ---------------------------------------------------------------------------
// Result codes
// ---------------------------------------------------------------------------
#define _FACDD 0x876
#define MAKE_DDHRESULT(code) MAKE_HRESULT(1, _FACDD, code)

#define D3DXERR_CANNOTMODIFYINDEXBUFFER MAKE_DDHRESULT(2900)
#define D3DXERR_INVALIDMESH MAKE_DDHRESULT(2901)
#define D3DXERR_CANNOTATTRSORT MAKE_DDHRESULT(2902)
#define D3DXERR_SKINNINGNOTSUPPORTED MAKE_DDHRESULT(2903)
#define D3DXERR_TOOMANYINFLUENCES MAKE_DDHRESULT(2904)
#define D3DXERR_INVALIDDATA MAKE_DDHRESULT(2905)
#define D3DXERR_LOADEDMESHHASNODATA MAKE_DDHRESULT(2906)
#define D3DXERR_DUPLICATENAMEDFRAGMENT MAKE_DDHRESULT(2907)
#define D3DXERR_CANNOTREMOVELASTITEM MAKE_DDHRESULT(2908)

// ---------------------------------------------------------------------------
// Shared constants
// ---------------------------------------------------------------------------
// "Choose for me": sizes from the file (rounded up to powers of two where the
// function says so), a full mip chain, the default filter.
#define D3DX_DEFAULT ((UINT)-1)
#define D3DX_DEFAULT_NONPOW2 ((UINT)-2)
#define D3DX_DEFAULT_FLOAT FLT_MAX
#define D3DX_FROM_FILE ((UINT)-3)
#define D3DFMT_FROM_FILE ((D3DFORMAT)-3)

// ---------------------------------------------------------------------------
// ID3DXBuffer: a counted block of bytes.
// ---------------------------------------------------------------------------
struct ID3DXBuffer : IUnknown {
    virtual void* GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};
using LPD3DXBUFFER = ID3DXBuffer*;

// A zero-filled buffer of NumBytes bytes (0 is allowed); E_OUTOFMEMORY when it
// cannot be had, D3DERR_INVALIDCALL for a null out pointer.
HRESULT D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer);

// Platform extension: preloading. The Preload functions of the mesh, texture
// and effect headers start reading and decoding a file on a worker thread, so
// that the work runs while the program creates its window and device; the
// matching loader call then takes the result instead of doing it (and
// reports what it found, failures included, exactly as it would have).
// DropPreloads waits for every preload not taken and discards it.
namespace d3dx {
void DropPreloads();
} // namespace d3dx
