// Internal: the class behind ID3DXEffect (effect.cpp), made by create.cpp.
//
// Handles are addresses inside one block the effect owns, one byte per
// parameter (including struct members and annotations), technique and pass;
// any other pointer is taken as a name string. The block's bytes are zero, so
// a handle read as a string is empty.
#pragma once

#include "platform/d3dx/d3dx9effect.h"
#include "platform/d3dx/effect/effect_compiler.h"

#include <memory>
#include <set>
#include <tuple>
#include <vector>

namespace d3dx::effect {

class Effect final : public ID3DXEffect {
  public:
    // Takes over the shader references; adds one on the device. `sources`
    // are the texts the effect was compiled from (d3dx::GetEffectSources).
    Effect(IDirect3DDevice9* device, std::unique_ptr<CompiledEffect> fx,
           std::vector<IDirect3DVertexShader9*> vertexShaders,
           std::vector<IDirect3DPixelShader9*> pixelShaders, EffectSources sources);

    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetDesc(D3DXEFFECT_DESC* pDesc) override;
    HRESULT GetParameterDesc(D3DXHANDLE hParameter, D3DXPARAMETER_DESC* pDesc) override;
    HRESULT GetTechniqueDesc(D3DXHANDLE hTechnique, D3DXTECHNIQUE_DESC* pDesc) override;
    HRESULT GetPassDesc(D3DXHANDLE hPass, D3DXPASS_DESC* pDesc) override;
    D3DXHANDLE GetParameter(D3DXHANDLE hParameter, UINT Index) override;
    D3DXHANDLE GetParameterByName(D3DXHANDLE hParameter, LPCSTR pName) override;
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE hParameter, LPCSTR pSemantic) override;
    D3DXHANDLE GetAnnotation(D3DXHANDLE hObject, UINT Index) override;
    D3DXHANDLE GetAnnotationByName(D3DXHANDLE hObject, LPCSTR pName) override;
    D3DXHANDLE GetTechnique(UINT Index) override;
    D3DXHANDLE GetTechniqueByName(LPCSTR pName) override;
    D3DXHANDLE GetPass(D3DXHANDLE hTechnique, UINT Index) override;
    D3DXHANDLE GetPassByName(D3DXHANDLE hTechnique, LPCSTR pName) override;

    HRESULT SetValue(D3DXHANDLE hParameter, const void* pData, UINT Bytes) override;
    HRESULT GetValue(D3DXHANDLE hParameter, void* pData, UINT Bytes) override;
    HRESULT SetBool(D3DXHANDLE hParameter, BOOL b) override;
    HRESULT GetBool(D3DXHANDLE hParameter, BOOL* pb) override;
    HRESULT SetInt(D3DXHANDLE hParameter, INT n) override;
    HRESULT GetInt(D3DXHANDLE hParameter, INT* pn) override;
    HRESULT SetFloat(D3DXHANDLE hParameter, FLOAT f) override;
    HRESULT GetFloat(D3DXHANDLE hParameter, FLOAT* pf) override;
    HRESULT SetFloatArray(D3DXHANDLE hParameter, const FLOAT* pf, UINT Count) override;
    HRESULT GetFloatArray(D3DXHANDLE hParameter, FLOAT* pf, UINT Count) override;
    HRESULT SetVector(D3DXHANDLE hParameter, const D3DXVECTOR4* pVector) override;
    HRESULT GetVector(D3DXHANDLE hParameter, D3DXVECTOR4* pVector) override;
    HRESULT SetMatrix(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) override;
    HRESULT GetMatrix(D3DXHANDLE hParameter, D3DXMATRIX* pMatrix) override;
    HRESULT SetMatrixTranspose(D3DXHANDLE hParameter, const D3DXMATRIX* pMatrix) override;
    HRESULT GetString(D3DXHANDLE hParameter, LPCSTR* ppString) override;
    HRESULT SetTexture(D3DXHANDLE hParameter, LPDIRECT3DBASETEXTURE9 pTexture) override;
    HRESULT GetTexture(D3DXHANDLE hParameter, LPDIRECT3DBASETEXTURE9* ppTexture) override;

    HRESULT SetTechnique(D3DXHANDLE hTechnique) override;
    D3DXHANDLE GetCurrentTechnique() override;
    HRESULT ValidateTechnique(D3DXHANDLE hTechnique) override;
    HRESULT FindNextValidTechnique(D3DXHANDLE hTechnique, D3DXHANDLE* pTechnique) override;
    BOOL IsParameterUsed(D3DXHANDLE hParameter, D3DXHANDLE hTechnique) override;

    // The calls nest: Begin, then BeginPass and EndPass for each pass, then End. CommitChanges
    // belongs between BeginPass and EndPass, after parameters have changed while the pass is
    // active.
    HRESULT Begin(UINT* pPasses, DWORD Flags) override;
    HRESULT BeginPass(UINT Pass) override;
    HRESULT CommitChanges() override;
    HRESULT EndPass() override;
    HRESULT End() override;

    HRESULT GetDevice(LPDIRECT3DDEVICE9* ppDevice) override;
    HRESULT OnLostDevice() override;
    HRESULT OnResetDevice() override;

    const CompiledEffect& Compiled() const { return *fx_; }
    const EffectSources& Sources() const { return sources_; }

  private:
    // Private, so code outside the class can neither delete an effect nor place one on the stack;
    // its life is governed by the reference count.
    ~Effect() override;

    // Sets, so a state written by several passes is listed once. Sampler and stage entries are
    // keyed by an index plus a state, so one state on two stages makes two entries.
    struct Touched {
        std::set<DWORD> renderStates;
        std::set<std::pair<int, DWORD>> samplerStates;
        std::set<std::pair<int, DWORD>> stageStates;
        std::set<int> textures;
        std::set<int> vsConstants;
        std::set<int> psConstants;
    };
    // The counted pointers do not release themselves: code that clears or overwrites an entry has
    // to release it first, or the reference leaks. A plain copy of this struct would duplicate the
    // pointers without adding references.
    struct Saved {
        bool active = false;
        bool shaders = false;
        std::vector<std::pair<DWORD, DWORD>> renderStates;
        std::vector<std::tuple<int, DWORD, DWORD>> samplerStates;
        std::vector<std::tuple<int, DWORD, DWORD>> stageStates;
        std::vector<std::pair<int, IDirect3DBaseTexture9*>> textures; // counted
        IDirect3DVertexShader9* vertexShader = nullptr;               // counted
        IDirect3DPixelShader9* pixelShader = nullptr;                 // counted
        std::vector<std::pair<int, std::array<float, 4>>> vsConstants;
        std::vector<std::pair<int, std::array<float, 4>>> psConstants;
    };

    bool IsOwnHandle(D3DXHANDLE h) const;
    std::size_t HandleIndex(D3DXHANDLE h) const;
    D3DXHANDLE ParamHandle(int i) const;
    D3DXHANDLE TechniqueHandle(int i) const;
    D3DXHANDLE PassHandle(int technique, int pass) const;
    int ParamIndex(D3DXHANDLE h) const;
    int TechniqueIndex(D3DXHANDLE h) const;
    // A pass is identified by two numbers, its technique and its place within that technique, so
    // the result comes back through two pointers.
    bool PassIndex(D3DXHANDLE h, int* technique, int* pass) const;
    const std::vector<int>* AnnotationsOf(D3DXHANDLE h) const;

    static float Stored(const ParamInfo& p, float v);
    // Yields a reference, so the same call can serve to read or to write one float.
    float& Slot(const ParamInfo& p, std::size_t i);
    const ParamInfo* Numeric(D3DXHANDLE h, bool scalarOnly) const;
    HRESULT SetScalar(D3DXHANDLE h, float v);
    HRESULT GetScalar(D3DXHANDLE h, float* v);
    HRESULT SetMatrixImpl(D3DXHANDLE h, const D3DXMATRIX* pMatrix, bool transpose);

    void CollectTouched(int technique, Touched* out) const;
    // The pass's vertex (or pixel) shader as of now: fixed, or chosen by the
    // value of an int parameter from an array of compiled shaders.
    int ShaderOf(const PassInfo& pass, bool vertex) const;
    // Every shader the pass may run (all elements of a chosen array).
    static std::vector<int> ShadersOf(const PassInfo& pass);
    void SaveState(DWORD flags);
    void RestoreState();
    void DropSaved();
    HRESULT ApplyPass(const PassInfo& pass);
    HRESULT Upload(const PassInfo& pass);
    HRESULT BindSampler(int stage, int sampler);

    ULONG refs_ = 1;
    IDirect3DDevice9* device_;
    std::unique_ptr<CompiledEffect> fx_;
    EffectSources sources_;
    std::vector<IDirect3DVertexShader9*> vs_; // per compiled shader; null for pixel shaders
    std::vector<IDirect3DPixelShader9*> ps_;  // per compiled shader; null for vertex shaders
    std::vector<Vec4> image_;
    std::vector<IDirect3DBaseTexture9*> textures_; // per parameter, counted
    // Handles already given out are addresses in this block. It must not be reallocated while the
    // effect lives, or they would no longer be recognised.
    std::unique_ptr<char[]> handles_;
    std::size_t paramCount_ = 0;
    std::size_t techniqueCount_ = 0;
    std::size_t passCount_ = 0;
    std::vector<std::size_t> passBase_;
    // -1 stands for no technique, since 0 is a valid index.
    int current_ = -1;
    bool begun_ = false;
    // -1 stands for no active pass, since 0 is a valid pass number.
    int activePass_ = -1;
    Saved saved_;
};

} // namespace d3dx::effect
