// The effect runtime: ID3DXEffect over a compiled effect. Holds the parameter
// values (a register image laid out as the shaders read it), the textures
// bound to texture parameters (counted), the device's shader objects and the
// current technique; applies passes to the device and saves and restores the
// device state a technique touches. Creation is in create.cpp.
#include "platform/d3dx/effect/effect_runtime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <strings.h>

namespace d3dx::effect {

namespace {

// An integer read from a stored float: cut toward zero and held to the range
// of INT at both ends; NaN reads as 0. No float is converted out of range.
std::int32_t ToInt(float v) {
    // NaN is the only value that is not equal to itself.
    if (!(v == v))
        return 0;
    // The limit is 2^31, which a float holds exactly, while the largest INT, 2147483647, has no
    // exact float. Testing with >= therefore leaves only values that fit the cast below; 2.7 then
    // gives 2 and -2.7 gives -2.
    if (v >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

D3DXPARAMETER_CLASS ToClass(ParamClass c) {
    switch (c) {
    case ParamClass::Scalar:
        return D3DXPC_SCALAR;
    case ParamClass::Vector:
        return D3DXPC_VECTOR;
    case ParamClass::MatrixRows:
        return D3DXPC_MATRIX_ROWS;
    case ParamClass::MatrixColumns:
        return D3DXPC_MATRIX_COLUMNS;
    case ParamClass::Object:
        return D3DXPC_OBJECT;
    case ParamClass::Struct:
        return D3DXPC_STRUCT;
    }
    // Reached only by a value outside the listed ones; ToType ends the same way.
    return D3DXPC_SCALAR;
}

D3DXPARAMETER_TYPE ToType(ParamType t) {
    switch (t) {
    case ParamType::Void:
        return D3DXPT_VOID;
    case ParamType::Bool:
        return D3DXPT_BOOL;
    case ParamType::Int:
        return D3DXPT_INT;
    case ParamType::Float:
        return D3DXPT_FLOAT;
    case ParamType::String:
        return D3DXPT_STRING;
    case ParamType::Texture:
        return D3DXPT_TEXTURE;
    case ParamType::Sampler:
        return D3DXPT_SAMPLER2D;
    }
    return D3DXPT_VOID;
}

// Tells the parameters whose values live in the register image from strings, textures and
// samplers, which are kept elsewhere.
bool IsNumeric(const ParamInfo& p) {
    return p.type == ParamType::Bool || p.type == ParamType::Int || p.type == ParamType::Float;
}
bool IsMatrix(const ParamInfo& p) {
    return p.cls == ParamClass::MatrixRows || p.cls == ParamClass::MatrixColumns;
}

// Descriptions report a missing name or semantic as null. The pointer otherwise leads into the
// compiled effect, so it lasts no longer than the effect does.
const char* NullIfEmpty(const std::string& s) {
    return s.empty() ? nullptr : s.c_str();
}

} // namespace

// Takes over the references held in the two shader lists without adding its own, and the
// destructor releases them. The device is different: a reference is added for it here.
Effect::Effect(IDirect3DDevice9* device, std::unique_ptr<CompiledEffect> fx,
               std::vector<IDirect3DVertexShader9*> vertexShaders,
               std::vector<IDirect3DPixelShader9*> pixelShaders, EffectSources sources)
    : device_(device), fx_(std::move(fx)), sources_(std::move(sources)), vs_(std::move(vertexShaders)),
      ps_(std::move(pixelShaders)) {
    device_->AddRef();
    // The values start as a copy, so setting parameters never changes the compiled defaults.
    image_ = fx_->defaults;
    // One entry per parameter of any type, so that a parameter index works here directly; entries
    // of other types stay null.
    textures_.assign(fx_->params.size(), nullptr);
    paramCount_ = fx_->params.size();
    techniqueCount_ = fx_->techniques.size();
    // Numbers the passes of all techniques in one row. Techniques with 2 and 3 passes get the
    // bases 0 and 2, and the count ends at 5.
    for (const TechniqueInfo& t : fx_->techniques) {
        passBase_.push_back(passCount_);
        passCount_ += t.passes.size();
    }
    // A handle is the address of one byte in this block: first the parameters, then the
    // techniques, then the passes. The bytes are zero, so a handle read as a string is an empty
    // one, and the spare byte keeps the block from being empty.
    handles_ = std::make_unique<char[]>(paramCount_ + techniqueCount_ + passCount_ + 1);
    std::memset(handles_.get(), 0, paramCount_ + techniqueCount_ + passCount_ + 1);
    // -1 means that there is no technique, and Begin then refuses.
    current_ = techniqueCount_ > 0 ? 0 : -1;
}

Effect::~Effect() {
    // Releases what an unfinished Begin saved, without writing it back to the device.
    DropSaved();
    for (IDirect3DBaseTexture9* t : textures_)
        if (t)
            t->Release();
    for (IDirect3DVertexShader9* s : vs_)
        if (s)
            s->Release();
    for (IDirect3DPixelShader9* s : ps_)
        if (s)
            s->Release();
    // The device goes last, after the textures and shaders that came from it.
    device_->Release();
}

ULONG Effect::AddRef() {
    return ++refs_;
}

ULONG Effect::Release() {
    // The count is copied first, because refs_ is gone once the object is deleted.
    ULONG left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

// ---------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------
bool Effect::IsOwnHandle(D3DXHANDLE h) const {
    // A D3DXHANDLE may also be a name, which points to memory of its own. The addresses are
    // compared as integers because ordering pointers into different blocks has no defined result.
    // The spare last byte is not a handle.
    auto p = reinterpret_cast<std::uintptr_t>(h);
    auto base = reinterpret_cast<std::uintptr_t>(handles_.get());
    return p >= base && p < base + paramCount_ + techniqueCount_ + passCount_;
}

// Only meaningful once IsOwnHandle has accepted the handle.
std::size_t Effect::HandleIndex(D3DXHANDLE h) const {
    return reinterpret_cast<std::uintptr_t>(h) - reinterpret_cast<std::uintptr_t>(handles_.get());
}

D3DXHANDLE Effect::ParamHandle(int i) const {
    return i < 0 ? nullptr : handles_.get() + i;
}
// With 10 parameters and techniques of 2 and 3 passes, technique 1 is byte 11, and pass 1 of
// technique 1 is byte 10 + 2 + 2 + 1 = 15.
D3DXHANDLE Effect::TechniqueHandle(int i) const {
    return i < 0 ? nullptr : handles_.get() + paramCount_ + i;
}
// Does not check its arguments, so callers must have compared both with the compiled effect first.
D3DXHANDLE Effect::PassHandle(int technique, int pass) const {
    return handles_.get() + paramCount_ + techniqueCount_ + passBase_[technique] + pass;
}

// Accepts either a handle of this effect or the name of a top-level parameter. Struct members and
// annotations are reached only by handle, and a technique or pass handle gives -1.
int Effect::ParamIndex(D3DXHANDLE h) const {
    if (!h)
        return -1;
    if (IsOwnHandle(h)) {
        std::size_t i = HandleIndex(h);
        return i < paramCount_ ? static_cast<int>(i) : -1;
    }
    // Anything that is not an own handle is read as a C string here, so it must point to a valid
    // one.
    for (int i = 0; i < fx_->topLevelCount; ++i)
        if (fx_->params[i].name == h)
            return i;
    return -1;
}

// Works like ParamIndex, for techniques. A parameter or pass handle falls outside the middle part
// of the block and gives -1.
int Effect::TechniqueIndex(D3DXHANDLE h) const {
    if (!h)
        return -1;
    if (IsOwnHandle(h)) {
        std::size_t i = HandleIndex(h);
        return i >= paramCount_ && i < paramCount_ + techniqueCount_ ? static_cast<int>(i - paramCount_) : -1;
    }
    for (std::size_t i = 0; i < techniqueCount_; ++i)
        if (fx_->techniques[i].name == h)
            return static_cast<int>(i);
    return -1;
}

// Passes are known by handle only, never by name. The two outputs are written only when the result
// is true.
bool Effect::PassIndex(D3DXHANDLE h, int* technique, int* pass) const {
    if (!h || !IsOwnHandle(h))
        return false;
    std::size_t i = HandleIndex(h);
    if (i < paramCount_ + techniqueCount_)
        return false;
    std::size_t flat = i - paramCount_ - techniqueCount_;
    for (std::size_t t = 0; t < techniqueCount_; ++t) {
        // Looks for the technique whose range holds the flat number. With the bases 0 and 2,
        // number 3 is pass 1 of technique 1. A technique without passes has an empty range and
        // never matches.
        if (flat >= passBase_[t] && flat < passBase_[t] + fx_->techniques[t].passes.size()) {
            *technique = static_cast<int>(t);
            *pass = static_cast<int>(flat - passBase_[t]);
            return true;
        }
    }
    return false;
}

const std::vector<int>* Effect::AnnotationsOf(D3DXHANDLE h) const {
    int t = -1, p = -1;
    if (PassIndex(h, &t, &p))
        return &fx_->techniques[t].passes[p].annotations;
    int ti = TechniqueIndex(h);
    // A name may belong to both a technique and a parameter, and then the parameter wins. A
    // technique handle is clear by itself and needs no such test.
    if (ti >= 0 && (IsOwnHandle(h) || ParamIndex(h) < 0))
        return &fx_->techniques[ti].annotations;
    int pi = ParamIndex(h);
    if (pi >= 0)
        return &fx_->params[pi].annotations;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Description and lookup
// ---------------------------------------------------------------------------
HRESULT Effect::GetDesc(D3DXEFFECT_DESC* pDesc) {
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    pDesc->Creator = "bilateral-filter effect compiler";
    // Struct members and annotations sit in the same parameter list but are not counted here, so
    // the count fits the indices GetParameter takes with a null parent.
    pDesc->Parameters = static_cast<UINT>(fx_->topLevelCount);
    pDesc->Techniques = static_cast<UINT>(techniqueCount_);
    pDesc->Functions = static_cast<UINT>(fx_->shaders.size());
    return D3D_OK;
}

HRESULT Effect::GetParameterDesc(D3DXHANDLE hParameter, D3DXPARAMETER_DESC* pDesc) {
    int i = ParamIndex(hParameter);
    if (i < 0 || !pDesc)
        return D3DERR_INVALIDCALL;
    const ParamInfo& p = fx_->params[i];
    pDesc->Name = p.name.c_str();
    pDesc->Semantic = NullIfEmpty(p.semantic);
    pDesc->Class = ToClass(p.cls);
    pDesc->Type = ToType(p.type);
    pDesc->Rows = p.cls == ParamClass::Object || p.cls == ParamClass::Struct ? 0 : static_cast<UINT>(p.rows);
    pDesc->Columns =
        p.cls == ParamClass::Object || p.cls == ParamClass::Struct ? 0 : static_cast<UINT>(p.cols);
    pDesc->Elements = static_cast<UINT>(p.elements);
    pDesc->Annotations = static_cast<UINT>(p.annotations.size());
    pDesc->StructMembers = static_cast<UINT>(p.members.size());
    pDesc->Flags = 0;
    // A number takes 4 bytes per component, so nine slots give 36 bytes, the most that SetValue
    // and GetValue accept. Other types are reported with the size of a pointer.
    pDesc->Bytes = IsNumeric(p) ? static_cast<UINT>(p.slots.size() * 4) : static_cast<UINT>(sizeof(void*));
    return D3D_OK;
}

HRESULT Effect::GetTechniqueDesc(D3DXHANDLE hTechnique, D3DXTECHNIQUE_DESC* pDesc) {
    int t = TechniqueIndex(hTechnique);
    if (t < 0 || !pDesc)
        return D3DERR_INVALIDCALL;
    const TechniqueInfo& ti = fx_->techniques[t];
    pDesc->Name = NullIfEmpty(ti.name);
    pDesc->Passes = static_cast<UINT>(ti.passes.size());
    pDesc->Annotations = static_cast<UINT>(ti.annotations.size());
    return D3D_OK;
}

HRESULT Effect::GetPassDesc(D3DXHANDLE hPass, D3DXPASS_DESC* pDesc) {
    int t = -1, p = -1;
    if (!PassIndex(hPass, &t, &p) || !pDesc)
        return D3DERR_INVALIDCALL;
    const PassInfo& pi = fx_->techniques[t].passes[p];
    pDesc->Name = NullIfEmpty(pi.name);
    pDesc->Annotations = static_cast<UINT>(pi.annotations.size());
    // Where a parameter selects the shader, these are the shaders its present value picks, so the
    // answer can change after that parameter is set. The token pointers belong to the effect.
    int vs = ShaderOf(pi, true), ps = ShaderOf(pi, false);
    pDesc->pVertexShaderFunction = vs >= 0 ? fx_->shaders[vs].tokens.data() : nullptr;
    pDesc->pPixelShaderFunction = ps >= 0 ? fx_->shaders[ps].tokens.data() : nullptr;
    return D3D_OK;
}

// A null parent means the top level; otherwise Index counts the members of the given struct. A
// parameter without members gives null for any index.
D3DXHANDLE Effect::GetParameter(D3DXHANDLE hParameter, UINT Index) {
    if (!hParameter)
        return Index < static_cast<UINT>(fx_->topLevelCount) ? ParamHandle(static_cast<int>(Index)) : nullptr;
    int i = ParamIndex(hParameter);
    if (i < 0 || Index >= fx_->params[i].members.size())
        return nullptr;
    return ParamHandle(fx_->params[i].members[Index]);
}

D3DXHANDLE Effect::GetParameterByName(D3DXHANDLE hParameter, LPCSTR pName) {
    if (!pName)
        return nullptr;
    // Names need to be unique only among the members of one parent, so the search covers either
    // the top level or that parent's direct members, and goes no deeper.
    if (!hParameter) {
        for (int i = 0; i < fx_->topLevelCount; ++i)
            if (fx_->params[i].name == pName)
                return ParamHandle(i);
        return nullptr;
    }
    int parent = ParamIndex(hParameter);
    if (parent < 0)
        return nullptr;
    for (int m : fx_->params[parent].members)
        if (fx_->params[m].name == pName)
            return ParamHandle(m);
    return nullptr;
}

D3DXHANDLE Effect::GetParameterBySemantic(D3DXHANDLE hParameter, LPCSTR pSemantic) {
    if (!pSemantic)
        return nullptr;
    // Semantics are compared without regard to case, unlike names, which must match exactly.
    auto match = [&](int i) { return strcasecmp(fx_->params[i].semantic.c_str(), pSemantic) == 0; };
    if (!hParameter) {
        for (int i = 0; i < fx_->topLevelCount; ++i)
            if (match(i))
                return ParamHandle(i);
        return nullptr;
    }
    int parent = ParamIndex(hParameter);
    if (parent < 0)
        return nullptr;
    for (int m : fx_->params[parent].members)
        if (match(m))
            return ParamHandle(m);
    return nullptr;
}

D3DXHANDLE Effect::GetAnnotation(D3DXHANDLE hObject, UINT Index) {
    const std::vector<int>* list = AnnotationsOf(hObject);
    if (!list || Index >= list->size())
        return nullptr;
    // An annotation is itself a parameter, so the handle returned works with GetParameterDesc,
    // GetString and the other value getters.
    return ParamHandle((*list)[Index]);
}

D3DXHANDLE Effect::GetAnnotationByName(D3DXHANDLE hObject, LPCSTR pName) {
    const std::vector<int>* list = AnnotationsOf(hObject);
    if (!list || !pName)
        return nullptr;
    for (int a : *list)
        if (fx_->params[a].name == pName)
            return ParamHandle(a);
    return nullptr;
}

D3DXHANDLE Effect::GetTechnique(UINT Index) {
    return Index < techniqueCount_ ? TechniqueHandle(static_cast<int>(Index)) : nullptr;
}

D3DXHANDLE Effect::GetTechniqueByName(LPCSTR pName) {
    if (!pName)
        return nullptr;
    for (std::size_t i = 0; i < techniqueCount_; ++i)
        if (fx_->techniques[i].name == pName)
            return TechniqueHandle(static_cast<int>(i));
    return nullptr;
}

D3DXHANDLE Effect::GetPass(D3DXHANDLE hTechnique, UINT Index) {
    int t = TechniqueIndex(hTechnique);
    // Passes are counted from 0 within their technique; a technique that cannot be found gives
    // null.
    if (t < 0 || Index >= fx_->techniques[t].passes.size())
        return nullptr;
    return PassHandle(t, static_cast<int>(Index));
}

D3DXHANDLE Effect::GetPassByName(D3DXHANDLE hTechnique, LPCSTR pName) {
    int t = TechniqueIndex(hTechnique);
    if (t < 0 || !pName)
        return nullptr;
    const auto& passes = fx_->techniques[t].passes;
    for (std::size_t p = 0; p < passes.size(); ++p)
        if (passes[p].name == pName)
            return PassHandle(t, static_cast<int>(p));
    return nullptr;
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------
float Effect::Stored(const ParamInfo& p, float v) {
    if (p.type == ParamType::Bool)
        return v != 0.0f ? 1.0f : 0.0f;
    if (p.type == ParamType::Int)
        return std::trunc(v);
    return v;
}

// Components are numbered without gaps, while the image has four floats to a register. The slot
// list joins the two: slot 13 is component 1 of register 3. The caller must keep i below the
// number of slots.
float& Effect::Slot(const ParamInfo& p, std::size_t i) {
    std::uint16_t s = p.slots[i];
    return image_[s / 4][s % 4];
}

// The common check of the value methods. The result is null for an unknown handle, a type that is
// not numeric or a parameter without slots, so slot 0 may be used whenever it is not null.
const ParamInfo* Effect::Numeric(D3DXHANDLE h, bool scalarOnly) const {
    int i = ParamIndex(h);
    if (i < 0)
        return nullptr;
    const ParamInfo& p = fx_->params[i];
    if (!IsNumeric(p) || p.slots.empty())
        return nullptr;
    // An array of scalars is refused too, so that SetFloat and its kind cannot quietly change just
    // its first element.
    if (scalarOnly && (p.cls != ParamClass::Scalar || p.elements != 0))
        return nullptr;
    return &p;
}

HRESULT Effect::SetValue(D3DXHANDLE hParameter, const void* pData, UINT Bytes) {
    int i = ParamIndex(hParameter);
    if (i < 0 || !pData)
        return D3DERR_INVALIDCALL;
    const ParamInfo& p = fx_->params[i];
    if (p.type == ParamType::Texture) {
        if (Bytes < sizeof(void*))
            return D3DERR_INVALIDCALL;
        IDirect3DBaseTexture9* t = nullptr;
        // The data holds the texture pointer itself. It is copied out byte by byte since the
        // caller's memory need not be aligned; SetTexture then does the counting.
        std::memcpy(&t, pData, sizeof t);
        return SetTexture(hParameter, t);
    }
    // Data longer than the parameter is refused as a whole, before anything is written. Shorter
    // data is accepted and changes only the first components.
    if (!IsNumeric(p) || Bytes % 4 != 0 || Bytes / 4 > p.slots.size())
        return D3DERR_INVALIDCALL;
    for (std::size_t k = 0; k < Bytes / 4; ++k) {
        float v;
        if (p.type == ParamType::Float) {
            std::memcpy(&v, static_cast<const char*>(pData) + 4 * k, 4);
        } else {
            // Bool and Int data arrive as 32-bit integers and are kept as floats. Beyond 2^24 not
            // every integer has an exact float: 16777217 is kept as 16777216.
            std::int32_t n;
            std::memcpy(&n, static_cast<const char*>(pData) + 4 * k, 4);
            v = static_cast<float>(n);
        }
        Slot(p, k) = Stored(p, v);
    }
    return D3D_OK;
}

HRESULT Effect::GetValue(D3DXHANDLE hParameter, void* pData, UINT Bytes) {
    int i = ParamIndex(hParameter);
    if (i < 0 || !pData)
        return D3DERR_INVALIDCALL;
    const ParamInfo& p = fx_->params[i];
    // Textures are refused here, although SetValue accepts them; GetTexture is the way to read
    // one.
    if (!IsNumeric(p) || Bytes % 4 != 0 || Bytes / 4 > p.slots.size())
        return D3DERR_INVALIDCALL;
    for (std::size_t k = 0; k < Bytes / 4; ++k) {
        float v = Slot(p, k);
        if (p.type == ParamType::Float) {
            std::memcpy(static_cast<char*>(pData) + 4 * k, &v, 4);
        } else {
            // Int and Bool values go back to 32-bit integers, so the caller reads the same layout
            // that SetValue takes.
            std::int32_t n = ToInt(v);
            std::memcpy(static_cast<char*>(pData) + 4 * k, &n, 4);
        }
    }
    return D3D_OK;
}

HRESULT Effect::SetBool(D3DXHANDLE h, BOOL b) {
    return SetScalar(h, b ? 1.0f : 0.0f);
}
HRESULT Effect::SetInt(D3DXHANDLE h, INT n) {
    return SetScalar(h, static_cast<float>(n));
}
HRESULT Effect::SetFloat(D3DXHANDLE h, FLOAT f) {
    return SetScalar(h, f);
}

// Any of the three scalar setters may be used on any scalar type, because Stored converts to the
// parameter's own type: SetFloat with 2.9 on an Int stores 2.
HRESULT Effect::SetScalar(D3DXHANDLE h, float v) {
    const ParamInfo* p = Numeric(h, true);
    if (!p)
        return D3DERR_INVALIDCALL;
    Slot(*p, 0) = Stored(*p, v);
    return D3D_OK;
}

HRESULT Effect::GetScalar(D3DXHANDLE h, float* v) {
    const ParamInfo* p = Numeric(h, true);
    if (!p || !v)
        return D3DERR_INVALIDCALL;
    *v = Slot(*p, 0);
    return D3D_OK;
}

HRESULT Effect::GetBool(D3DXHANDLE h, BOOL* pb) {
    float v = 0;
    // Checked here because GetScalar sees only the local variable. When the call fails, the
    // caller's value is not changed.
    if (!pb)
        return D3DERR_INVALIDCALL;
    HRESULT hr = GetScalar(h, &v);
    if (SUCCEEDED(hr))
        *pb = v != 0.0f;
    return hr;
}

HRESULT Effect::GetInt(D3DXHANDLE h, INT* pn) {
    float v = 0;
    if (!pn)
        return D3DERR_INVALIDCALL;
    HRESULT hr = GetScalar(h, &v);
    // The conversion holds the value within the range of INT, as a Float parameter can store
    // numbers far outside it.
    if (SUCCEEDED(hr))
        *pn = ToInt(v);
    return hr;
}

HRESULT Effect::GetFloat(D3DXHANDLE h, FLOAT* pf) {
    return GetScalar(h, pf);
}

HRESULT Effect::SetFloatArray(D3DXHANDLE h, const FLOAT* pf, UINT Count) {
    const ParamInfo* p = Numeric(h, false);
    if (!p || !pf)
        return D3DERR_INVALIDCALL;
    // A count above the parameter's size is cut down and the call succeeds, whereas SetValue
    // refuses it. 20 floats for a parameter of 9 slots set just those 9.
    std::size_t n = std::min<std::size_t>(Count, p->slots.size());
    for (std::size_t k = 0; k < n; ++k)
        Slot(*p, k) = Stored(*p, pf[k]);
    return D3D_OK;
}

HRESULT Effect::GetFloatArray(D3DXHANDLE h, FLOAT* pf, UINT Count) {
    const ParamInfo* p = Numeric(h, false);
    if (!p || !pf)
        return D3DERR_INVALIDCALL;
    // Floats past the end of the parameter are not written, so the rest of the caller's array
    // keeps its content.
    std::size_t n = std::min<std::size_t>(Count, p->slots.size());
    for (std::size_t k = 0; k < n; ++k)
        pf[k] = Slot(*p, k);
    return D3D_OK;
}

HRESULT Effect::SetVector(D3DXHANDLE h, const D3DXVECTOR4* pVector) {
    const ParamInfo* p = Numeric(h, false);
    if (!p || !pVector || p->elements != 0 || (p->cls != ParamClass::Vector && p->cls != ParamClass::Scalar))
        return D3DERR_INVALIDCALL;
    const float* v = reinterpret_cast<const float*>(pVector);
    // A parameter with fewer than four components takes the first ones: a scalar only x, a
    // three-component vector x, y and z.
    for (std::size_t k = 0; k < p->slots.size() && k < 4; ++k)
        Slot(*p, k) = Stored(*p, v[k]);
    return D3D_OK;
}

HRESULT Effect::GetVector(D3DXHANDLE h, D3DXVECTOR4* pVector) {
    const ParamInfo* p = Numeric(h, false);
    if (!p || !pVector || p->elements != 0 || (p->cls != ParamClass::Vector && p->cls != ParamClass::Scalar))
        return D3DERR_INVALIDCALL;
    float* v = reinterpret_cast<float*>(pVector);
    // Always fills all four floats, so a two-component vector comes back as (x, y, 0, 0).
    for (std::size_t k = 0; k < 4; ++k)
        v[k] = k < p->slots.size() ? Slot(*p, k) : 0.0f;
    return D3D_OK;
}

// Components are numbered row by row whatever the matrix class is, and the slot list says where
// each one lies in the registers. Row and column layouts therefore need no separate code. With 3
// columns, row 2 and column 1 is component 2 * 3 + 1 = 7.
HRESULT Effect::SetMatrixImpl(D3DXHANDLE h, const D3DXMATRIX* pMatrix, bool transpose) {
    const ParamInfo* p = Numeric(h, false);
    if (!p || !pMatrix || p->elements != 0 || !IsMatrix(*p))
        return D3DERR_INVALIDCALL;
    const D3DMATRIX& m = *pMatrix;
    for (int r = 0; r < p->rows; ++r)
        for (int c = 0; c < p->cols; ++c)
            Slot(*p, static_cast<std::size_t>(r * p->cols + c)) =
                Stored(*p, transpose ? m.m[c][r] : m.m[r][c]);
    return D3D_OK;
}

HRESULT Effect::SetMatrix(D3DXHANDLE h, const D3DXMATRIX* pMatrix) {
    return SetMatrixImpl(h, pMatrix, false);
}
HRESULT Effect::SetMatrixTranspose(D3DXHANDLE h, const D3DXMATRIX* pMatrix) {
    return SetMatrixImpl(h, pMatrix, true);
}

HRESULT Effect::GetMatrix(D3DXHANDLE h, D3DXMATRIX* pMatrix) {
    const ParamInfo* p = Numeric(h, false);
    if (!p || !pMatrix || p->elements != 0 || !IsMatrix(*p))
        return D3DERR_INVALIDCALL;
    D3DMATRIX& m = *pMatrix;
    // All sixteen elements are written; those outside the declared rows and columns become 0, also
    // on the diagonal.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] =
                r < p->rows && c < p->cols ? Slot(*p, static_cast<std::size_t>(r * p->cols + c)) : 0.0f;
    return D3D_OK;
}

// The string stays the property of the effect, so the caller must not free it or use it after the
// effect is gone.
HRESULT Effect::GetString(D3DXHANDLE h, LPCSTR* ppString) {
    int i = ParamIndex(h);
    if (i < 0 || !ppString || fx_->params[i].type != ParamType::String)
        return D3DERR_INVALIDCALL;
    *ppString = fx_->params[i].stringValue.c_str();
    return D3D_OK;
}

HRESULT Effect::SetTexture(D3DXHANDLE h, LPDIRECT3DBASETEXTURE9 pTexture) {
    int i = ParamIndex(h);
    if (i < 0 || fx_->params[i].type != ParamType::Texture || fx_->params[i].elements != 0)
        return D3DERR_INVALIDCALL;
    // The new reference is taken before the old one is released. In the other order, setting the
    // same texture again could destroy it when the effect holds its last reference.
    if (pTexture)
        pTexture->AddRef();
    if (textures_[i])
        textures_[i]->Release();
    textures_[i] = pTexture;
    return D3D_OK;
}

HRESULT Effect::GetTexture(D3DXHANDLE h, LPDIRECT3DBASETEXTURE9* ppTexture) {
    int i = ParamIndex(h);
    if (i < 0 || !ppTexture || fx_->params[i].type != ParamType::Texture)
        return D3DERR_INVALIDCALL;
    *ppTexture = textures_[i];
    // The caller gets a reference of its own and must release it. A parameter with no texture set
    // gives null and still D3D_OK.
    if (*ppTexture)
        (*ppTexture)->AddRef();
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Techniques
// ---------------------------------------------------------------------------
HRESULT Effect::SetTechnique(D3DXHANDLE hTechnique) {
    int t = TechniqueIndex(hTechnique);
    // Fixed between Begin and End, since the state was saved for this technique and the active
    // pass is an index into it.
    if (t < 0 || begun_)
        return D3DERR_INVALIDCALL;
    current_ = t;
    return D3D_OK;
}

D3DXHANDLE Effect::GetCurrentTechnique() {
    return TechniqueHandle(current_);
}

HRESULT Effect::ValidateTechnique(D3DXHANDLE hTechnique) {
    // Only asks whether the technique exists; the device is not consulted.
    return TechniqueIndex(hTechnique) < 0 ? D3DERR_INVALIDCALL : D3D_OK;
}

HRESULT Effect::FindNextValidTechnique(D3DXHANDLE hTechnique, D3DXHANDLE* pTechnique) {
    if (!pTechnique)
        return D3DERR_INVALIDCALL;
    // An unknown handle gives -1 + 1 = 0, which the next test catches; a null handle also gives 0
    // but means to start with the first technique. After the last one the answer is null with
    // D3D_OK.
    int next = hTechnique ? TechniqueIndex(hTechnique) + 1 : 0;
    if (hTechnique && next == 0)
        return D3DERR_INVALIDCALL;
    *pTechnique = next < static_cast<int>(techniqueCount_) ? TechniqueHandle(next) : nullptr;
    return D3D_OK;
}

BOOL Effect::IsParameterUsed(D3DXHANDLE hParameter, D3DXHANDLE hTechnique) {
    int p = ParamIndex(hParameter);
    int t = TechniqueIndex(hTechnique);
    if (p < 0 || t < 0)
        return FALSE;
    // A texture counts as used when a sampler names it. Since p is not negative here, a sampler
    // without a texture cannot match by chance.
    auto samplerUses = [&](int sampler) { return sampler == p || fx_->params[sampler].samplerTexture == p; };
    for (const PassInfo& pass : fx_->techniques[t].passes) {
        // A parameter that selects a shader is used even if no shader reads it as a constant.
        if (pass.vertexChoice.selector == p || pass.pixelChoice.selector == p)
            return TRUE;
        // All shaders the pass may choose from are looked at, not just the one selected now, so
        // the answer does not depend on parameter values.
        for (int s : ShadersOf(pass)) {
            for (const ConstantBinding& cb : fx_->shaders[s].constants) {
                const ParamInfo& q = fx_->params[p];
                // Besides the bound parameter itself, one whose first register lies within the
                // bound range counts, such as a member of a bound struct. A binding of 4 registers
                // from 4 on covers 4 to 7, so a parameter starting at 6 is used.
                if (cb.param == p || (q.registerCount > 0 && q.firstRegister >= cb.imageRegister &&
                                      q.firstRegister < cb.imageRegister + cb.count))
                    return TRUE;
            }
            for (const SamplerBinding& sb : fx_->shaders[s].samplers)
                if (samplerUses(sb.param))
                    return TRUE;
        }
        for (const PassState& st : pass.states)
            if (st.param == p ||
                (st.kind == StateKind::SamplerBind && st.param >= 0 && samplerUses(st.param)))
                return TRUE;
    }
    return FALSE;
}

// ---------------------------------------------------------------------------
// Running a technique
// ---------------------------------------------------------------------------
// Every piece of device state the passes of technique `t` set.
void Effect::CollectTouched(int t, Touched* out) const {
    // The stage's texture is noted even if the sampler names none; saving and restoring it then
    // simply puts the same texture back.
    auto samplerStates = [&](int stage, int sampler) {
        out->textures.insert(stage);
        for (const auto& [type, value] : fx_->params[sampler].samplerStates) {
            (void)value;
            out->samplerStates.insert({stage, type});
        }
    };
    for (const PassInfo& pass : fx_->techniques[t].passes) {
        for (const PassState& s : pass.states) {
            switch (s.kind) {
            case StateKind::Render:
                out->renderStates.insert(s.id);
                break;
            case StateKind::Sampler:
                out->samplerStates.insert({s.stage, s.id});
                break;
            case StateKind::TextureStage:
                out->stageStates.insert({s.stage, s.id});
                break;
            case StateKind::Texture:
                out->textures.insert(s.stage);
                break;
            case StateKind::SamplerBind:
                samplerStates(s.stage, s.param);
                break;
            default:
                break;
            }
        }
        // Includes the alternatives that are not selected now, because the selecting parameter may
        // change between Begin and End.
        for (int si : ShadersOf(pass)) {
            const CompiledShader& sh = fx_->shaders[si];
            auto& ranges = sh.stage == d3d9::shader::Stage::Vertex ? out->vsConstants : out->psConstants;
            // A range is split into single registers, so overlapping ranges of several shaders are
            // saved once.
            for (const ConstantBinding& cb : sh.constants)
                for (int r = 0; r < cb.count; ++r)
                    ranges.insert(cb.deviceRegister + r);
            for (const SamplerBinding& sb : sh.samplers)
                samplerStates(sb.samplerRegister, sb.param);
        }
    }
}

void Effect::SaveState(DWORD flags) {
    Touched touched;
    CollectTouched(current_, &touched);
    Saved& s = saved_;
    // Nothing is released here. The record must already be empty, which holds because End empties
    // it and Begin refuses to run twice.
    s = Saved{};
    s.active = true;
    // Throughout this method a value the device fails to report is left out, so that RestoreState
    // does not write a made-up zero over it.
    for (DWORD rs : touched.renderStates) {
        DWORD v = 0;
        if (SUCCEEDED(device_->GetRenderState(static_cast<D3DRENDERSTATETYPE>(rs), &v)))
            s.renderStates.push_back({rs, v});
    }
    for (const auto& [stage, type] : touched.stageStates) {
        DWORD v = 0;
        if (SUCCEEDED(device_->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), &v)))
            s.stageStates.push_back({stage, type, v});
    }
    if (!(flags & D3DXFX_DONOTSAVESAMPLERSTATE)) {
        for (const auto& [stage, type] : touched.samplerStates) {
            DWORD v = 0;
            if (SUCCEEDED(device_->GetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(type), &v)))
                s.samplerStates.push_back({stage, type, v});
        }
    }
    // GetTexture adds a reference, which the record holds until DropSaved. An empty stage is saved
    // as null, so that it becomes empty again.
    for (int stage : touched.textures) {
        IDirect3DBaseTexture9* t = nullptr;
        if (SUCCEEDED(device_->GetTexture(stage, &t)))
            s.textures.push_back({stage, t});
    }
    // This flag leaves out the shader constants as well as the two shader objects.
    if (!(flags & D3DXFX_DONOTSAVESHADERSTATE)) {
        s.shaders = true;
        device_->GetVertexShader(&s.vertexShader);
        device_->GetPixelShader(&s.pixelShader);
        for (int r : touched.vsConstants) {
            std::array<float, 4> v{};
            if (SUCCEEDED(device_->GetVertexShaderConstantF(r, v.data(), 1)))
                s.vsConstants.push_back({r, v});
        }
        for (int r : touched.psConstants) {
            std::array<float, 4> v{};
            if (SUCCEEDED(device_->GetPixelShaderConstantF(r, v.data(), 1)))
                s.psConstants.push_back({r, v});
        }
    }
}

void Effect::RestoreState() {
    Saved& s = saved_;
    // Nothing was saved when Begin got D3DXFX_DONOTSAVESTATE, and the passes' changes then stay on
    // the device.
    if (!s.active)
        return;
    if (s.shaders) {
        // A null shader is written back too, which returns the device to having none set.
        device_->SetVertexShader(s.vertexShader);
        device_->SetPixelShader(s.pixelShader);
        for (const auto& [r, v] : s.vsConstants)
            device_->SetVertexShaderConstantF(r, v.data(), 1);
        for (const auto& [r, v] : s.psConstants)
            device_->SetPixelShaderConstantF(r, v.data(), 1);
    }
    for (const auto& [stage, t] : s.textures)
        device_->SetTexture(stage, t);
    for (const auto& [stage, type, v] : s.samplerStates)
        device_->SetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(type), v);
    for (const auto& [stage, type, v] : s.stageStates)
        device_->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), v);
    for (const auto& [rs, v] : s.renderStates)
        device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(rs), v);
    // The saved references are let go only now, after the device has been given the objects again.
    DropSaved();
}

// Shared by RestoreState and the destructor. It ends with an empty record, so calling it again
// does nothing.
void Effect::DropSaved() {
    Saved& s = saved_;
    for (auto& [stage, t] : s.textures)
        if (t)
            t->Release();
    if (s.vertexShader)
        s.vertexShader->Release();
    if (s.pixelShader)
        s.pixelShader->Release();
    s = Saved{};
}

HRESULT Effect::Begin(UINT* pPasses, DWORD Flags) {
    if (begun_ || current_ < 0)
        return D3DERR_INVALIDCALL;
    begun_ = true;
    activePass_ = -1;
    // Must run before the first pass is applied, or the technique's own settings would be saved as
    // the application's.
    if (!(Flags & D3DXFX_DONOTSAVESTATE))
        SaveState(Flags);
    if (pPasses)
        *pPasses = static_cast<UINT>(fx_->techniques[current_].passes.size());
    return D3D_OK;
}

HRESULT Effect::BeginPass(UINT Pass) {
    // Passes do not nest: the one before has to be closed with EndPass first.
    if (!begun_ || activePass_ >= 0 || Pass >= fx_->techniques[current_].passes.size())
        return D3DERR_INVALIDCALL;
    // Set before the pass is applied and kept if applying fails, so EndPass is needed after a
    // failed BeginPass too.
    activePass_ = static_cast<int>(Pass);
    return ApplyPass(fx_->techniques[current_].passes[Pass]);
}

// Values set during a pass reach the device only through this call. It sends constants and sampler
// bindings again but does not repeat the render states or set the shader objects.
HRESULT Effect::CommitChanges() {
    if (!begun_ || activePass_ < 0)
        return D3DERR_INVALIDCALL;
    return Upload(fx_->techniques[current_].passes[activePass_]);
}

HRESULT Effect::EndPass() {
    if (!begun_ || activePass_ < 0)
        return D3DERR_INVALIDCALL;
    // Touches no device state; what the pass set stays in force until the next pass or End.
    activePass_ = -1;
    return D3D_OK;
}

HRESULT Effect::End() {
    if (!begun_)
        return D3DERR_INVALIDCALL;
    // Also accepted while a pass is still open, which is closed by it.
    RestoreState();
    begun_ = false;
    activePass_ = -1;
    return D3D_OK;
}

int Effect::ShaderOf(const PassInfo& pass, bool vertex) const {
    const ShaderChoice& c = vertex ? pass.vertexChoice : pass.pixelChoice;
    // Without a selecting parameter the pass has one fixed shader per stage; a negative index
    // means none.
    if (c.selector < 0 || c.shaders.empty())
        return vertex ? pass.vertexShader : pass.pixelShader;
    const ParamInfo& p = fx_->params[c.selector];
    std::uint16_t slot = p.slots.empty() ? 0 : p.slots[0];
    float v = p.slots.empty() ? 0.0f : image_[slot / 4][slot % 4];
    int n = static_cast<int>(c.shaders.size());
    // The value is cut to a whole number and held to the list. With three shaders, 1.7 picks 1, 5
    // picks 2 and -1 picks 0. The first test is written as a negation so that NaN also picks 0,
    // and the limits are tested before the cast so that it stays in range.
    int i = !(v > 0.0f) ? 0 : v >= static_cast<float>(n - 1) ? n - 1 : static_cast<int>(v);
    return c.shaders[static_cast<std::size_t>(i)];
}

// The fixed shaders and all alternatives of both stages, each index once; negative entries, which
// mean no shader, are skipped.
std::vector<int> Effect::ShadersOf(const PassInfo& pass) {
    std::vector<int> all;
    auto add = [&](int s) {
        if (s >= 0 && std::find(all.begin(), all.end(), s) == all.end())
            all.push_back(s);
    };
    add(pass.vertexShader);
    add(pass.pixelShader);
    for (int s : pass.vertexChoice.shaders)
        add(s);
    for (int s : pass.pixelChoice.shaders)
        add(s);
    return all;
}

HRESULT Effect::BindSampler(int stage, int sampler) {
    const ParamInfo& s = fx_->params[sampler];
    // A sampler without Texture = <t> reads whatever texture the application bound to its stage.
    HRESULT hr = s.samplerTexture >= 0 ? device_->SetTexture(stage, textures_[s.samplerTexture]) : D3D_OK;
    // A refused state does not stop the others from being set, and the first failure is what gets
    // returned.
    for (const auto& [type, value] : s.samplerStates) {
        HRESULT r = device_->SetSamplerState(stage, static_cast<D3DSAMPLERSTATETYPE>(type), value);
        if (SUCCEEDED(hr))
            hr = r;
    }
    return hr;
}

HRESULT Effect::ApplyPass(const PassInfo& pass) {
    HRESULT hr = D3D_OK;
    // Keeps the first failure while the rest of the pass is still applied.
    auto keep = [&](HRESULT r) {
        if (FAILED(r) && SUCCEEDED(hr))
            hr = r;
    };
    int vs = ShaderOf(pass, true), ps = ShaderOf(pass, false);
    // A stage without a shader is set to null, so a shader left by an earlier pass does not stay
    // active.
    keep(device_->SetVertexShader(vs >= 0 ? vs_[vs] : nullptr));
    keep(device_->SetPixelShader(ps >= 0 ? ps_[ps] : nullptr));
    // States go out in the order they are listed, so the last of two that set the same thing
    // counts.
    for (const PassState& s : pass.states) {
        switch (s.kind) {
        case StateKind::Render:
            keep(device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s.id), s.value));
            break;
        case StateKind::Sampler:
            keep(device_->SetSamplerState(s.stage, static_cast<D3DSAMPLERSTATETYPE>(s.id), s.value));
            break;
        case StateKind::TextureStage:
            keep(
                device_->SetTextureStageState(s.stage, static_cast<D3DTEXTURESTAGESTATETYPE>(s.id), s.value));
            break;
        case StateKind::Texture:
            keep(device_->SetTexture(s.stage, textures_[s.param]));
            break;
        case StateKind::SamplerBind:
            keep(BindSampler(s.stage, s.param));
            break;
        default:
            break;
        }
    }
    // Comes after the states, so a sampler that a shader binds overrides what the pass set for the
    // same stage.
    keep(Upload(pass));
    return hr;
}

HRESULT Effect::Upload(const PassInfo& pass) {
    HRESULT hr = D3D_OK;
    auto keep = [&](HRESULT r) {
        if (FAILED(r) && SUCCEEDED(hr))
            hr = r;
    };
    // The choice of shaders is worked out again from the present values on each upload.
    for (int si : {ShaderOf(pass, true), ShaderOf(pass, false)}) {
        if (si < 0)
            continue;
        const CompiledShader& sh = fx_->shaders[si];
        bool vertex = sh.stage == d3d9::shader::Stage::Vertex;
        for (const ConstantBinding& cb : sh.constants) {
            // Registers lie one after another in the image, so one pointer serves the whole range;
            // a count of 4 reads 16 floats.
            const float* data = image_[cb.imageRegister].data();
            keep(vertex ? device_->SetVertexShaderConstantF(cb.deviceRegister, data, cb.count)
                        : device_->SetPixelShaderConstantF(cb.deviceRegister, data, cb.count));
        }
        for (const SamplerBinding& sb : sh.samplers)
            keep(BindSampler(sb.samplerRegister, sb.param));
    }
    return hr;
}

// ---------------------------------------------------------------------------
// Device
// ---------------------------------------------------------------------------
HRESULT Effect::GetDevice(LPDIRECT3DDEVICE9* ppDevice) {
    if (!ppDevice)
        return D3DERR_INVALIDCALL;
    *ppDevice = device_;
    // The reference is for the caller, who must release it.
    device_->AddRef();
    return D3D_OK;
}

// Shaders are managed by the device and survive a reset; the effect keeps no
// default-pool resources, so there is nothing to drop or re-create.
// A device reset needs every default-pool resource released, so the effect lets
// go of the default-pool textures its parameters hold (render targets, mostly);
// the caller binds them again after the reset. Managed textures stay.
HRESULT Effect::OnLostDevice() {
    // Taken by reference, so that setting it to null below clears the parameter itself.
    for (IDirect3DBaseTexture9*& texture : textures_) {
        // The cast below is valid only for this resource type, so the type has to be tested first.
        if (!texture || texture->GetType() != D3DRTYPE_TEXTURE)
            continue;
        D3DSURFACE_DESC desc{};
        if (SUCCEEDED(static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc)) &&
            desc.Pool == D3DPOOL_DEFAULT) {
            // The entry must become null along with the release, or the destructor would release
            // the texture again and the next pass would bind it.
            texture->Release();
            texture = nullptr;
        }
    }
    return D3D_OK;
}
HRESULT Effect::OnResetDevice() {
    return D3D_OK;
}

} // namespace d3dx::effect
