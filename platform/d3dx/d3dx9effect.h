// D3DX effects: ID3DXEffect and the functions that compile an effect file.
//
// An effect holds parameters (numbers, vectors, matrices, textures, samplers,
// strings), techniques made of passes, and the shaders the passes compile.
// Parameters, techniques, passes and annotations are named by D3DXHANDLE:
// either a handle the effect handed out or, where a handle is taken, the
// name string itself. A missing name or a value of the wrong kind fails the
// call with D3DERR_INVALIDCALL and changes nothing; the lookup functions
// return null for a missing name.
//
// Values set outside a pass hold for every pass: BeginPass uploads them to
// the device's shader constants and binds the textures; CommitChanges does it
// again inside a pass. Begin with flags 0 saves the device state the
// technique touches (render, sampler and texture-stage states, textures,
// shaders, the shader constants it writes) and End puts it back.
//
// Matrices: a float4x4 parameter (column_major, the default) is uploaded as
// four registers, register j holding column j (M._1j, M._2j, M._3j, M._4j), so
// that mul(v, M) in a shader is the row-vector product v * M of the D3DXMATRIX
// given to SetMatrix.
#pragma once

#include "platform/d3dx/d3dx9core.h"
#include "platform/d3dx/d3dx9math.h"

#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Flags
// ---------------------------------------------------------------------------
// Begin
#define D3DXFX_DONOTSAVESTATE 0x00000001
#define D3DXFX_DONOTSAVESHADERSTATE 0x00000002
#define D3DXFX_DONOTSAVESAMPLERSTATE 0x00000004
// Creation
#define D3DXFX_NOT_CLONEABLE 0x00000800
#define D3DXFX_LARGEADDRESSAWARE 0x00020000
// Compiler switches (accepted; the compiler always optimises the same way)
#define D3DXSHADER_DEBUG 0x00000001
#define D3DXSHADER_SKIPVALIDATION 0x00000002
#define D3DXSHADER_SKIPOPTIMIZATION 0x00000004
#define D3DXSHADER_PACKMATRIX_ROWMAJOR 0x00000008
#define D3DXSHADER_PACKMATRIX_COLUMNMAJOR 0x00000010
#define D3DXSHADER_PARTIALPRECISION 0x00000020
#define D3DXSHADER_NO_PRESHADER 0x00000100
#define D3DXSHADER_AVOID_FLOW_CONTROL 0x00000200
#define D3DXSHADER_PREFER_FLOW_CONTROL 0x00000400

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------
using D3DXHANDLE = const char*;

struct D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
};
using LPD3DXMACRO = D3DXMACRO*;

enum D3DXINCLUDE_TYPE : DWORD { D3DXINC_LOCAL = 0, D3DXINC_SYSTEM = 1 };

// Include handler: the compiler opens every #include through it (pParentData
// is the data of the including file, null for the effect itself) and closes
// all it opened when the compile ends. Without one, an effect file includes
// from its own folder, and an effect from memory cannot include.
struct ID3DXInclude {
    virtual HRESULT Open(D3DXINCLUDE_TYPE IncludeType, LPCSTR pFileName, const void* pParentData,
                         const void** ppData, UINT* pBytes) = 0;
    virtual HRESULT Close(const void* pData) = 0;

  protected:
    virtual ~ID3DXInclude() = default;
};
using LPD3DXINCLUDE = ID3DXInclude*;

// Effect pools (parameters shared between effects) are not supported: the
// creation functions refuse a non-null pool.
struct ID3DXEffectPool : IUnknown {};
using LPD3DXEFFECTPOOL = ID3DXEffectPool*;

enum D3DXPARAMETER_CLASS : DWORD {
    D3DXPC_SCALAR = 0,
    D3DXPC_VECTOR = 1,
    D3DXPC_MATRIX_ROWS = 2,
    D3DXPC_MATRIX_COLUMNS = 3,
    D3DXPC_OBJECT = 4,
    D3DXPC_STRUCT = 5,
};

enum D3DXPARAMETER_TYPE : DWORD {
    D3DXPT_VOID = 0,
    D3DXPT_BOOL = 1,
    D3DXPT_INT = 2,
    D3DXPT_FLOAT = 3,
    D3DXPT_STRING = 4,
    D3DXPT_TEXTURE = 5,
    D3DXPT_TEXTURE1D = 6,
    D3DXPT_TEXTURE2D = 7,
    D3DXPT_TEXTURE3D = 8,
    D3DXPT_TEXTURECUBE = 9,
    D3DXPT_SAMPLER = 10,
    D3DXPT_SAMPLER1D = 11,
    D3DXPT_SAMPLER2D = 12,
    D3DXPT_SAMPLER3D = 13,
    D3DXPT_SAMPLERCUBE = 14,
    D3DXPT_PIXELSHADER = 15,
    D3DXPT_VERTEXSHADER = 16,
};

struct D3DXEFFECT_DESC {
    LPCSTR Creator;
    UINT Parameters;
    UINT Techniques;
    UINT Functions;
};

struct D3DXPARAMETER_DESC {
    LPCSTR Name;
    LPCSTR Semantic;
    D3DXPARAMETER_CLASS Class;
    D3DXPARAMETER_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT Annotations;
    UINT StructMembers;
    DWORD Flags;
    UINT Bytes;
};

struct D3DXTECHNIQUE_DESC {
    LPCSTR Name;
    UINT Passes;
    UINT Annotations;
};

struct D3DXPASS_DESC {
    LPCSTR Name;
    UINT Annotations;
    const DWORD* pVertexShaderFunction;
    const DWORD* pPixelShaderFunction;
};

// ---------------------------------------------------------------------------
// ID3DXEffect
// ---------------------------------------------------------------------------
struct ID3DXEffect : IUnknown {
    // Description and lookup
    virtual HRESULT GetDesc(D3DXEFFECT_DESC* pDesc) = 0;
    virtual HRESULT GetParameterDesc(D3DXHANDLE hParameter, D3DXPARAMETER_DESC* pDesc) = 0;
    virtual HRESULT GetTechniqueDesc(D3DXHANDLE hTechnique, D3DXTECHNIQUE_DESC* pDesc) = 0;
    virtual HRESULT GetPassDesc(D3DXHANDLE hPass, D3DXPASS_DESC* pDesc) = 0;
    // hParameter null: the top-level parameters; else the members of a struct.
    virtual D3DXHANDLE GetParameter(D3DXHANDLE hParameter, UINT Index) = 0;
    virtual D3DXHANDLE GetParameterByName(D3DXHANDLE hParameter, LPCSTR pName) = 0;
    virtual D3DXHANDLE GetParameterBySemantic(D3DXHANDLE hParameter, LPCSTR pSemantic) = 0;
    virtual D3DXHANDLE GetAnnotation(D3DXHANDLE hObject, UINT Index) = 0;
    virtual D3DXHANDLE GetAnnotationByName(D3DXHANDLE hObject, LPCSTR pName) = 0;
    virtual D3DXHANDLE GetTechnique(UINT Index) = 0;
    virtual D3DXHANDLE GetTechniqueByName(LPCSTR pName) = 0;
    virtual D3DXHANDLE GetPass(D3DXHANDLE hTechnique, UINT Index) = 0;
    virtual D3DXHANDLE GetPassByName(D3DXHANDLE hTechnique, LPCSTR pName) = 0;

    // Values. Numbers convert between bool, int and float; vectors and
    // matrices may be smaller than what is set (the rest is ignored).
    virtual HRESULT SetValue(D3DXHANDLE hParameter, const void* pData, UINT Bytes) = 0;
    virtual HRESULT GetValue(D3DXHANDLE hParameter, void* pData, UINT Bytes) = 0;
    virtual HRESULT SetBool(D3DXHANDLE hParameter, BOOL b) = 0;
    virtual HRESULT GetBool(D3DXHANDLE hParameter, BOOL* pb) = 0;
    virtual HRESULT SetInt(D3DXHANDLE hParameter, INT n) = 0;
    virtual HRESULT GetInt(D3DXHANDLE hParameter, INT* pn) = 0;
    virtual HRESULT SetFloat(D3DXHANDLE hParameter, FLOAT f) = 0;
    virtual HRESULT GetFloat(D3DXHANDLE hParameter, FLOAT* pf) = 0;
    virtual HRESULT SetFloatArray(D3DXHANDLE hParameter, const FLOAT* pf, UINT Count) = 0;
    virtual HRESULT GetFloatArray(D3DXHANDLE hParameter, FLOAT* pf, UINT Count) = 0;
    virtual HRESULT SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector) = 0;
    virtual HRESULT GetVector(D3DXHANDLE hParameter, D3DXVECTOR4* pVector) = 0;
    virtual HRESULT SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) = 0;
    virtual HRESULT GetMatrix(D3DXHANDLE hParameter, D3DXMATRIX* pMatrix) = 0;
    virtual HRESULT SetMatrixTranspose(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) = 0;
    virtual HRESULT GetString(D3DXHANDLE hParameter, LPCSTR* ppString) = 0;
    // Holds a counted reference on the texture until it is replaced or the effect is released.
    virtual HRESULT SetTexture(D3DXHANDLE hParameter, LPDIRECT3DBASETEXTURE9 pTexture) = 0;
    virtual HRESULT GetTexture(D3DXHANDLE hParameter, LPDIRECT3DBASETEXTURE9* ppTexture) = 0; // counted

    // Techniques
    virtual HRESULT SetTechnique(D3DXHANDLE hTechnique) = 0;
    virtual D3DXHANDLE GetCurrentTechnique() = 0;
    virtual HRESULT ValidateTechnique(D3DXHANDLE hTechnique) = 0;
    virtual HRESULT FindNextValidTechnique(D3DXHANDLE hTechnique, D3DXHANDLE* pTechnique) = 0;
    virtual BOOL IsParameterUsed(D3DXHANDLE hParameter, D3DXHANDLE hTechnique) = 0;

    // Running a technique
    virtual HRESULT Begin(UINT* pPasses, DWORD Flags) = 0;
    virtual HRESULT BeginPass(UINT Pass) = 0;
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;

    // Device
    virtual HRESULT GetDevice(LPDIRECT3DDEVICE9* ppDevice) = 0; // counted
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
};
using LPD3DXEFFECT = ID3DXEffect*;

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------
// Compiles the effect file and creates its shaders on the device. On failure
// *ppEffect is null, every message is written to the debugger output (one
// line each, "file(line,col): error: ..."), and, when ppCompilationErrors is
// not null, the messages are returned as a NUL-terminated text buffer (also on
// success, when there were warnings). Results: D3DERR_INVALIDCALL for bad
// arguments, D3DERR_NOTFOUND for a missing file, D3DXERR_INVALIDDATA for a
// file that does not compile, E_FAIL when the device refuses a shader.
HRESULT D3DXCreateEffectFromFile(LPDIRECT3DDEVICE9 pDevice, LPCWSTR pSrcFile, const D3DXMACRO* pDefines,
                                 LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTPOOL pPool,
                                 LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppCompilationErrors);
HRESULT D3DXCreateEffectFromFileW(LPDIRECT3DDEVICE9 pDevice, LPCWSTR pSrcFile, const D3DXMACRO* pDefines,
                                  LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTPOOL pPool,
                                  LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppCompilationErrors);
// The same from source text in memory; messages name the file "(memory)".
HRESULT D3DXCreateEffect(LPDIRECT3DDEVICE9 pDevice, const void* pSrcData, UINT SrcDataLen,
                         const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude, DWORD Flags,
                         LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppCompilationErrors);

// Platform extension (see d3dx::DropPreloads): reads and compiles the effect
// file on a worker thread for a D3DXCreateEffectFromFile of the same name and
// flags, without defines, include handler or pool.
namespace d3dx {
void PreloadEffectFromFile(LPCWSTR pSrcFile, DWORD Flags);

// Platform extension: the texts an effect was compiled from, so that a
// program can make it again on another device after its files changed or
// vanished. The effect's own text comes first, under the name its messages
// give it (the file's path, or "(memory)"); then each file an #include read,
// once, under its resolved name (the including file's folder joined with the
// name as written, as the messages give it), as it was read.
struct EffectSource {
    std::string name;
    std::string text;
};
using EffectSources = std::vector<EffectSource>;
// False (and `pSources` left alone) for an effect this library did not make.
bool GetEffectSources(ID3DXEffect* pEffect, EffectSources* pSources);
// Compiles sources[0] as D3DXCreateEffectFromFile compiles the file of that
// name, with the same results and messages, except that nothing is read from
// the disk: each #include is served the entry of the name it resolves to, and
// one that resolves to no entry is an error. The effect keeps the sources.
HRESULT CreateEffectFromSources(LPDIRECT3DDEVICE9 pDevice, const EffectSources& sources, DWORD Flags,
                                LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppCompilationErrors);
} // namespace d3dx
