// Effects that watch what the program does with them. RecordingEffect keeps
// the values set on it by name (every call other than SetVector and SetFloat
// fails); SpyEffect also logs technique selection, begin/end and the pass
// brackets to a CallLog.
#pragma once

#include "platform/d3dx/d3dx9effect.h"
#include "support/call_log.h"

#include <string>
#include <vector>

namespace testsupport {

// Handles are read as plain C strings, so a value is recorded under a name only if the caller
// passes the name itself as the handle. The lookups here return null, and a value set through a
// null handle is kept under the empty name.
class RecordingEffect : public ID3DXEffect {
  public:
    struct Set {
        std::string name;
        D3DXVECTOR4 value; // a float in x
    };
    // In call order and never cleared here; setting the same name twice leaves two entries.
    std::vector<Set> sets;

    // Picks the x of every entry with that name, oldest first: SetFloat with 1 and then 2 gives
    // {1, 2}. For a value set by SetVector the other three components are left out.
    std::vector<float> FloatsSet(const char* name) const {
        std::vector<float> v;
        for (const Set& s : sets) {
            if (s.name == name)
                v.push_back(s.value.x);
        }
        return v;
    }

    // The count is constant and Release never deletes, so the object's lifetime is up to whoever
    // created it, and it may live on the stack.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // The calls that return E_NOTIMPL leave their out parameters untouched, so a caller must look
    // at the result before it reads them.
    HRESULT GetDesc(D3DXEFFECT_DESC*) override { return E_NOTIMPL; }
    HRESULT GetParameterDesc(D3DXHANDLE, D3DXPARAMETER_DESC*) override { return E_NOTIMPL; }
    HRESULT GetTechniqueDesc(D3DXHANDLE, D3DXTECHNIQUE_DESC*) override { return E_NOTIMPL; }
    HRESULT GetPassDesc(D3DXHANDLE, D3DXPASS_DESC*) override { return E_NOTIMPL; }
    D3DXHANDLE GetParameter(D3DXHANDLE, UINT) override { return nullptr; }
    D3DXHANDLE GetParameterByName(D3DXHANDLE, LPCSTR) override { return nullptr; }
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE, LPCSTR) override { return nullptr; }
    D3DXHANDLE GetAnnotation(D3DXHANDLE, UINT) override { return nullptr; }
    D3DXHANDLE GetAnnotationByName(D3DXHANDLE, LPCSTR) override { return nullptr; }
    D3DXHANDLE GetTechnique(UINT) override { return nullptr; }
    D3DXHANDLE GetTechniqueByName(LPCSTR) override { return nullptr; }
    D3DXHANDLE GetPass(D3DXHANDLE, UINT) override { return nullptr; }
    D3DXHANDLE GetPassByName(D3DXHANDLE, LPCSTR) override { return nullptr; }
    HRESULT SetValue(D3DXHANDLE, const void*, UINT) override { return E_NOTIMPL; }
    HRESULT GetValue(D3DXHANDLE, void*, UINT) override { return E_NOTIMPL; }
    HRESULT SetBool(D3DXHANDLE, BOOL) override { return E_NOTIMPL; }
    HRESULT GetBool(D3DXHANDLE, BOOL*) override { return E_NOTIMPL; }
    HRESULT SetInt(D3DXHANDLE, INT) override { return E_NOTIMPL; }
    HRESULT GetInt(D3DXHANDLE, INT*) override { return E_NOTIMPL; }
    // The unused components are set to zero, so a float and a vector (f, 0, 0, 0) look the same in
    // `sets`.
    HRESULT SetFloat(D3DXHANDLE h, FLOAT f) override {
        sets.push_back({h ? h : "", D3DXVECTOR4(f, 0.0f, 0.0f, 0.0f)});
        return S_OK;
    }
    HRESULT GetFloat(D3DXHANDLE, FLOAT*) override { return E_NOTIMPL; }
    HRESULT SetFloatArray(D3DXHANDLE, const FLOAT*, UINT) override { return E_NOTIMPL; }
    HRESULT GetFloatArray(D3DXHANDLE, FLOAT*, UINT) override { return E_NOTIMPL; }
    // The vector is copied, so the caller may reuse its own afterwards; `v` must not be null.
    HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) override {
        sets.push_back({h ? h : "", *v});
        return S_OK;
    }
    HRESULT GetVector(D3DXHANDLE, D3DXVECTOR4*) override { return E_NOTIMPL; }
    HRESULT SetMatrix(D3DXHANDLE, const D3DXMATRIX*) override { return E_NOTIMPL; }
    HRESULT GetMatrix(D3DXHANDLE, D3DXMATRIX*) override { return E_NOTIMPL; }
    HRESULT SetMatrixTranspose(D3DXHANDLE, const D3DXMATRIX*) override { return E_NOTIMPL; }
    HRESULT GetString(D3DXHANDLE, LPCSTR*) override { return E_NOTIMPL; }
    HRESULT SetTexture(D3DXHANDLE, LPDIRECT3DBASETEXTURE9) override { return E_NOTIMPL; }
    HRESULT GetTexture(D3DXHANDLE, LPDIRECT3DBASETEXTURE9*) override { return E_NOTIMPL; }
    HRESULT SetTechnique(D3DXHANDLE) override { return E_NOTIMPL; }
    D3DXHANDLE GetCurrentTechnique() override { return nullptr; }
    HRESULT ValidateTechnique(D3DXHANDLE) override { return E_NOTIMPL; }
    HRESULT FindNextValidTechnique(D3DXHANDLE, D3DXHANDLE*) override { return E_NOTIMPL; }
    BOOL IsParameterUsed(D3DXHANDLE, D3DXHANDLE) override { return FALSE; }
    HRESULT Begin(UINT*, DWORD) override { return E_NOTIMPL; }
    HRESULT BeginPass(UINT) override { return E_NOTIMPL; }
    HRESULT CommitChanges() override { return E_NOTIMPL; }
    HRESULT EndPass() override { return E_NOTIMPL; }
    HRESULT End() override { return E_NOTIMPL; }
    HRESULT GetDevice(LPDIRECT3DDEVICE9*) override { return E_NOTIMPL; }
    // The device-loss notices succeed, unlike most calls here, and leave the recorded values in
    // place.
    HRESULT OnLostDevice() override { return S_OK; }
    HRESULT OnResetDevice() override { return S_OK; }
};

// An effect that logs technique selection, begin/end and the pass brackets,
// reports `passes` passes, and records the values set by name like its base.
class SpyEffect : public RecordingEffect {
  public:
    // The log is not owned and is used without a null check, so it must be there for as long as
    // calls are made on the effect.
    explicit SpyEffect(CallLog* log) : log_(log) {}

    // Read at each Begin, so a test can change it between two of them.
    UINT passes = 1;
    // The handles are kept as pointers, not as copies of the text, so reading one as a string
    // needs the caller's string to be still alive.
    std::vector<D3DXHANDLE> techniques; // as given to SetTechnique
    std::vector<DWORD> beginFlags;
    std::vector<UINT> passIndices; // as given to BeginPass

    // The handle is stored before the log is asked, so a refused selection still shows up in
    // `techniques`. Begin and BeginPass keep their arguments the same way.
    HRESULT SetTechnique(D3DXHANDLE h) override {
        techniques.push_back(h);
        return log_->Enter("SetTechnique");
    }
    HRESULT Begin(UINT* pPasses, DWORD flags) override {
        beginFlags.push_back(flags);
        const HRESULT hr = log_->Enter("Begin");
        // The pass count is given only when the log accepts the call; after a refusal the caller's
        // variable keeps its old value. A null pointer is allowed.
        if (SUCCEEDED(hr) && pPasses)
            *pPasses = passes;
        return hr;
    }
    HRESULT BeginPass(UINT pass) override {
        passIndices.push_back(pass);
        return log_->Enter("BeginPass");
    }
    // The closing calls have no arguments to keep; whether they pair up with BeginPass and Begin
    // is seen from the log alone.
    HRESULT EndPass() override { return log_->Enter("EndPass"); }
    HRESULT End() override { return log_->Enter("End"); }
    // The value is recorded even when the log refuses the call, so `sets` shows what was
    // attempted. The caller gets the log's result, not the S_OK of the base.
    HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) override {
        const HRESULT hr = log_->Enter("SetVector");
        RecordingEffect::SetVector(h, v);
        return hr;
    }
    // As in SetVector, the log decides the result and the base keeps the value either way.
    HRESULT SetFloat(D3DXHANDLE h, FLOAT f) override {
        const HRESULT hr = log_->Enter("SetFloat");
        RecordingEffect::SetFloat(h, f);
        return hr;
    }

  private:
    CallLog* log_;
};

} // namespace testsupport
