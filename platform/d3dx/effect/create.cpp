// D3DXCreateEffectFromFile and D3DXCreateEffect: read the source, compile it,
// list every message on the debugger output, hand the messages back in a
// buffer when asked, create the device's shader objects and the effect.
// #include reads the effect file's folder, or goes through the caller's
// include handler; an effect from memory without a handler includes nothing.
// Every effect keeps the texts it was compiled from (d3dx::GetEffectSources),
// and d3dx::CreateEffectFromSources compiles such texts again.
// D3DXSHADER_SKIPOPTIMIZATION in the flags leaves out the compiler's
// optimisation stage; the other flags change nothing.
#include "platform/d3dx/core/preload.h"
#include "platform/d3dx/effect/effect_runtime.h"
#include "platform/os/files.h"
#include "platform/os/win32.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <unordered_map>

namespace d3dx::effect {
namespace {

// The messages with the control characters of each line escaped: they quote
// the source and its file names.
std::string EscapeLines(const std::string& text) {
    // The text is cut at each '\n' so that the line breaks survive while everything between them
    // is escaped. For "a\nb" the first round takes "a" and puts the break back; the second finds
    // no break and takes "b" up to the end. A final line without a break does not gain one.
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool lineBreak = end != std::string::npos;
        if (!lineBreak)
            end = text.size();
        out += os::EscapeControls(std::string_view(text).substr(start, end - start));
        if (lineBreak)
            out += '\n';
        start = end + 1;
    }
    return out;
}

// With no messages, or when the caller passed no pointer, *ppErrors is left alone. The public
// entry points have set it to null before that, so a caller sees either null or a filled buffer.
void ReturnMessages(const std::string& raw, LPD3DXBUFFER* ppErrors) {
    if (!ppErrors || raw.empty())
        return;
    const std::string text = EscapeLines(raw);
    LPD3DXBUFFER buffer = nullptr;
    // One byte more than the text, so that the terminating NUL is copied too and the buffer can be
    // read as a C string. If the buffer cannot be made, the messages are dropped and the result of
    // the call stays the same.
    if (FAILED(D3DXCreateBuffer(static_cast<DWORD>(text.size() + 1), &buffer)) || !buffer)
        return;
    std::memcpy(buffer->GetBufferPointer(), text.c_str(), text.size() + 1);
    *ppErrors = buffer;
}

// Sends one OutputDebugStringA call per line. The line break is added after the escaping, since it
// must reach the output as a real break.
void Print(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        OutputDebugStringA(
            (os::EscapeControls(std::string_view(text).substr(start, end - start)) + "\n").c_str());
        start = end + 1;
    }
}

// Both lists hold a null at each index that belongs to the other stage or was not reached, hence
// the tests. Clearing the lists keeps the released pointers from being used again.
void ReleaseAll(std::vector<IDirect3DVertexShader9*>& vs, std::vector<IDirect3DPixelShader9*>& ps) {
    for (auto* s : vs)
        if (s)
            s->Release();
    for (auto* s : ps)
        if (s)
            s->Release();
    vs.clear();
    ps.clear();
}

// #include through the caller's handler. Opened texts stay open until the
// compile ends (a nested include gets its parent's data), then are closed.
class HandlerIncludes final : public IncludeSource {
  public:
    // The handler is borrowed and not owned. It must outlive this object, because the destructor
    // still calls Close on it.
    explicit HandlerIncludes(ID3DXInclude* handler) : handler_(handler) {}
    ~HandlerIncludes() override {
        for (const void* data : open_)
            handler_->Close(data);
    }
    // A copy would hold the same open texts and close each of them a second time.
    HandlerIncludes(const HandlerIncludes&) = delete;
    HandlerIncludes& operator=(const HandlerIncludes&) = delete;

    bool Open(std::string_view name, bool system, const std::string& parent, std::string* text,
              std::string* resolved, std::string* error) override {
        // The effect itself was not opened through the handler, so its name is not in the map and
        // an include made directly from it gets a null parent.
        auto it = data_.find(parent);
        const void* parentData = it == data_.end() ? nullptr : it->second;
        const void* data = nullptr;
        UINT bytes = 0;
        std::string file(name);
        // Null data with a length of zero counts as an empty file; null data with a length above
        // zero counts as a failed open.
        if (FAILED(handler_->Open(system ? D3DXINC_SYSTEM : D3DXINC_LOCAL, file.c_str(), parentData, &data,
                                  &bytes)) ||
            (!data && bytes > 0)) {
            *error = "the include handler could not open it";
            return false;
        }
        // Only real pointers are remembered, so Close is called once for each open that returned
        // data.
        if (data)
            open_.push_back(data);
        // The compiler gets its own copy of the text. The handler's memory stays open all the
        // same, because it may have to serve as the parent data of a nested include.
        text->assign(static_cast<const char*>(data), data ? bytes : 0);
        *resolved = file;
        // If the same name is opened again, the newer data replaces the older as parent data here,
        // while both pointers stay in open_ and both get closed.
        data_[file] = data;
        return true;
    }

  private:
    ID3DXInclude* handler_;
    std::vector<const void*> open_;
    std::unordered_map<std::string, const void*> data_;
};

// Every file another include source opens, once, under its resolved name.
class RecordedIncludes final : public IncludeSource {
  public:
    // The output list must already hold the effect's own text as its first entry; Compile puts it
    // there before it makes this object.
    RecordedIncludes(IncludeSource* inner, EffectSources* out) : inner_(inner), out_(out) {}

    bool Open(std::string_view name, bool system, const std::string& parent, std::string* text,
              std::string* resolved, std::string* error) override {
        if (!inner_->Open(name, system, parent, text, resolved, error))
            return false;
        // The comparison covers the first entry as well, so neither a file included twice nor the
        // effect including itself is listed a second time. The text recorded first is the one
        // kept.
        for (const EffectSource& file : *out_)
            if (file.name == *resolved)
                return true;
        out_->push_back({*resolved, *text});
        return true;
    }

  private:
    IncludeSource* inner_;
    EffectSources* out_;
};

// #include served from the texts an earlier compile of sources[0] read,
// resolved as the effect file's folder resolves them.
class SourcesIncludes final : public IncludeSource {
  public:
    // Only a reference is kept, so the list must outlive the compile. It must not be empty either,
    // since Open reads the first entry.
    explicit SourcesIncludes(const EffectSources& sources) : sources_(sources) {}

    bool Open(std::string_view name, bool, const std::string& parent, std::string* text,
              std::string* resolved, std::string* error) override {
        // The name is resolved from the first entry's name and the parent's name, and must then
        // equal a recorded name exactly. No file is read, so the result depends only on the given
        // texts.
        const std::string wanted = FolderIncludes::ResolvedName(sources_[0].name, name, parent);
        for (std::size_t i = 1; i < sources_.size(); ++i) {
            if (sources_[i].name == wanted) {
                *text = sources_[i].text;
                *resolved = wanted;
                return true;
            }
        }
        *error = "it is not among the texts the effect is made from";
        return false;
    }

  private:
    const EffectSources& sources_;
};

// What compiling gives: the effect, or null, every message as text, and the
// texts it was compiled from.
struct Compiled {
    // Null when the compile failed. CreateFromCompiled takes this as the only sign of failure.
    std::unique_ptr<CompiledEffect> fx;
    // Can hold text next to a good effect too, because warnings do not stop a compile.
    std::string text;
    // The first entry is the effect's own text; the includes follow in the order in which they
    // were first opened.
    EffectSources sources;
};

void Compile(std::string_view source, const std::string& fileName, const D3DXMACRO* defines,
             IncludeSource* includes, DWORD flags, Compiled* out) {
    // Must come before the recorder is made, which appends to this list and compares new names
    // with it.
    out->sources = {{fileName, std::string(source)}};
    std::optional<RecordedIncludes> recorded;
    // The recorder is put in front of the given source and lives in the optional until this
    // function returns, so the pointer stays valid for the whole compile. Without an include
    // source the pointer stays null.
    if (includes)
        includes = &recorded.emplace(includes, &out->sources);
    std::vector<Macro> macros;
    // The caller's array ends at the first entry with a null Name. At most 1024 macros are taken,
    // and a null Definition becomes an empty one.
    for (const D3DXMACRO* m = defines; m && m->Name; ++m) {
        if (macros.size() >= 1024)
            break;
        macros.push_back({m->Name, m->Definition ? m->Definition : ""});
    }
    Diagnostics diags(fileName);
    CompileOptions options;
    options.optimize = !(flags & D3DXSHADER_SKIPOPTIMIZATION);
    options.includes = includes;
    out->fx = CompileEffect(source, diags, macros, options);
    // The messages are turned into text here because the diagnostics object ends with this
    // function.
    out->text = diags.FormatAll();
}

// The device's shaders for a compiled effect, then the effect.
HRESULT CreateFromCompiled(IDirect3DDevice9* device, Compiled& compiled, const std::string& fileName,
                           LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppErrors) {
    std::string& text = compiled.text;
    std::unique_ptr<CompiledEffect>& fx = compiled.fx;
    if (!fx) {
        Print(text);
        ReturnMessages(text, ppErrors);
        return D3DXERR_INVALIDDATA;
    }
    // Both lists are as long as the list of shaders, so a shader index from a pass fits either one
    // directly. With a vertex shader at 0 and a pixel shader at 1, vs is {shader, null} and ps is
    // {null, shader}.
    std::vector<IDirect3DVertexShader9*> vs(fx->shaders.size(), nullptr);
    std::vector<IDirect3DPixelShader9*> ps(fx->shaders.size(), nullptr);
    for (std::size_t i = 0; i < fx->shaders.size(); ++i) {
        const CompiledShader& s = fx->shaders[i];
        HRESULT hr = s.stage == d3d9::shader::Stage::Vertex
                         ? device->CreateVertexShader(s.tokens.data(), &vs[i])
                         : device->CreatePixelShader(s.tokens.data(), &ps[i]);
        // One refused shader fails the whole effect. The reason is added to the compile messages,
        // so the caller gets both in one buffer, and the shaders created so far are released.
        if (FAILED(hr)) {
            const char* why = d3d9::LastErrorText(device);
            text += fileName + ": error: the device refused the " +
                    (s.stage == d3d9::shader::Stage::Vertex ? "vertex" : "pixel") + " shader '" + s.entry +
                    "' compiled for " + s.profile + (why && *why ? std::string(": ") + why : std::string()) +
                    "\n";
            Print(text);
            ReturnMessages(text, ppErrors);
            ReleaseAll(vs, ps);
            return E_FAIL;
        }
    }
    // Messages are given out on success too, as warnings may be among them. The new effect then
    // takes over the compiled data, the shader references and the texts, which leaves the compiled
    // result emptied and good for one use only.
    Print(text);
    ReturnMessages(text, ppErrors);
    *ppEffect = new Effect(device, std::move(fx), std::move(vs), std::move(ps), std::move(compiled.sources));
    return D3D_OK;
}

HRESULT CreateFromSource(IDirect3DDevice9* device, std::string_view source, const std::string& fileName,
                         const D3DXMACRO* defines, IncludeSource* includes, DWORD flags,
                         LPD3DXEFFECTPOOL pool, LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppErrors) {
    // Refused before anything is compiled, so the pool message is the only one the caller gets.
    if (pool) {
        std::string text = fileName + ": error: effect pools are not supported\n";
        Print(text);
        ReturnMessages(text, ppErrors);
        return D3DERR_INVALIDCALL;
    }
    Compiled compiled;
    Compile(source, fileName, defines, includes, flags, &compiled);
    return CreateFromCompiled(device, compiled, fileName, ppEffect, ppErrors);
}

// The whole file: only a regular file, opened without blocking.
os::FileError ReadFile(const std::string& path, std::string* out) {
    return os::ReadRegularFile(path, kMaxSourceBytes, out);
}

// The file read and compiled on a preload worker, its includes from its folder.
class EffectJob final : public preload::Job {
  public:
    // The path serves as the job's base value and is read back through Path() when the job runs.
    EffectJob(std::string path, DWORD flags) : Job(std::move(path)), flags_(flags) {}
    // Starts as an error, so a job whose file has not been read never looks like a successful one.
    os::FileError readError{os::FileError::Kind::System, EIO};
    Compiled compiled;

  private:
    // Works without a device: it only reads and compiles. The shader objects are made later, by
    // the thread that takes the job and calls CreateFromCompiled.
    void Run() override {
        std::string source;
        readError = ReadFile(Path(), &source);
        // The compiled part stays empty after a failed read, so whoever takes the job must look at
        // readError first.
        if (readError)
            return;
        FolderIncludes folder(Path());
        Compile(source, Path(), nullptr, &folder, flags_, &compiled);
    }
    DWORD flags_;
};

// Only the optimisation flag changes what the compiler makes.
std::string JobKey(const std::string& path, DWORD flags) {
    // The flag is part of the key because the two settings give different code for the same path.
    // Calls that differ only in other flags share one key.
    return std::string(flags & D3DXSHADER_SKIPOPTIMIZATION ? "effect-unoptimised:" : "effect:") + path;
}

// A file over the size limit was found but cannot be used, so it gives D3DXERR_INVALIDDATA; other
// read errors are reported as D3DERR_NOTFOUND.
HRESULT ReportUnread(const std::string& path, const os::FileError& error, LPD3DXBUFFER* ppErrors) {
    const bool tooLarge = error.kind == os::FileError::Kind::TooLarge;
    std::string text =
        path + ": error: " + (tooLarge ? "the file is too large to be an effect" : os::FileErrorText(error)) +
        "\n";
    Print(text);
    ReturnMessages(text, ppErrors);
    return tooLarge ? D3DXERR_INVALIDDATA : D3DERR_NOTFOUND;
}

} // namespace
} // namespace d3dx::effect

HRESULT D3DXCreateEffect(LPDIRECT3DDEVICE9 pDevice, const void* pSrcData, UINT SrcDataLen,
                         const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude, DWORD Flags,
                         LPD3DXEFFECTPOOL pPool, LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppCompilationErrors) {
    // Both outputs are set to null before the other arguments are checked, so that a caller never
    // reads an old pointer after a failure.
    if (ppCompilationErrors)
        *ppCompilationErrors = nullptr;
    if (!ppEffect)
        return D3DERR_INVALIDCALL;
    *ppEffect = nullptr;
    // A null source is accepted when its length is 0 and is then compiled as an empty text.
    if (!pDevice || (!pSrcData && SrcDataLen > 0))
        return D3DERR_INVALIDCALL;
    std::string_view source(static_cast<const char*>(pSrcData), pSrcData ? SrcDataLen : 0);
    // The handler object lives until this function returns, after the compile is over, and its
    // destructor then closes the texts it opened.
    std::optional<d3dx::effect::HandlerIncludes> handler;
    if (pInclude)
        handler.emplace(pInclude);
    // "(memory)" stands in for a file name in the messages and as the name of the first kept
    // source.
    return d3dx::effect::CreateFromSource(pDevice, source, "(memory)", pDefines,
                                          handler ? &*handler : nullptr, Flags, pPool, ppEffect,
                                          ppCompilationErrors);
}

HRESULT D3DXCreateEffectFromFileW(LPDIRECT3DDEVICE9 pDevice, LPCWSTR pSrcFile, const D3DXMACRO* pDefines,
                                  LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTPOOL pPool,
                                  LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppCompilationErrors) {
    if (ppCompilationErrors)
        *ppCompilationErrors = nullptr;
    if (!ppEffect)
        return D3DERR_INVALIDCALL;
    *ppEffect = nullptr;
    if (!pDevice || !pSrcFile)
        return D3DERR_INVALIDCALL;
    std::string path = os::ToUtf8(pSrcFile);
    // A preloaded job was compiled without macros and with includes from the file's folder, so it
    // may only answer a call that asks for exactly that.
    if (!pDefines && !pInclude && !pPool) {
        using d3dx::effect::EffectJob;
        // The downcast relies on the key: PreloadEffectFromFile stores EffectJob objects under the
        // keys JobKey makes. When no job is returned, the file is read and compiled here as usual.
        if (auto job =
                std::static_pointer_cast<EffectJob>(d3dx::preload::Take(d3dx::effect::JobKey(path, Flags)))) {
            if (job->readError)
                return d3dx::effect::ReportUnread(path, job->readError, ppCompilationErrors);
            return d3dx::effect::CreateFromCompiled(pDevice, job->compiled, path, ppEffect,
                                                    ppCompilationErrors);
        }
    }
    std::string source;
    if (const os::FileError error = d3dx::effect::ReadFile(path, &source))
        return d3dx::effect::ReportUnread(path, error, ppCompilationErrors);
    // A handler, when given, finds the includes; otherwise they come from the file's folder.
    std::optional<d3dx::effect::HandlerIncludes> handler;
    d3dx::effect::FolderIncludes folder(path);
    if (pInclude)
        handler.emplace(pInclude);
    // The cast gives both branches of the conditional one common pointer type.
    d3dx::effect::IncludeSource* includes =
        handler ? static_cast<d3dx::effect::IncludeSource*>(&*handler) : &folder;
    return d3dx::effect::CreateFromSource(pDevice, source, path, pDefines, includes, Flags, pPool, ppEffect,
                                          ppCompilationErrors);
}

HRESULT D3DXCreateEffectFromFile(LPDIRECT3DDEVICE9 pDevice, LPCWSTR pSrcFile, const D3DXMACRO* pDefines,
                                 LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXEFFECTPOOL pPool,
                                 LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppCompilationErrors) {
    return D3DXCreateEffectFromFileW(pDevice, pSrcFile, pDefines, pInclude, Flags, pPool, ppEffect,
                                     ppCompilationErrors);
}

void d3dx::PreloadEffectFromFile(LPCWSTR pSrcFile, DWORD Flags) {
    if (!pSrcFile)
        return;
    std::string path = os::ToUtf8(pSrcFile);
    // The path is converted and the key built just as in D3DXCreateEffectFromFileW. The two must
    // stay alike, or the preloaded result would not be found.
    preload::Start(effect::JobKey(path, Flags), std::make_shared<effect::EffectJob>(path, Flags));
}

bool d3dx::GetEffectSources(ID3DXEffect* pEffect, EffectSources* pSources) {
    // The cast gives null both for a null pointer and for an ID3DXEffect of another class, and in
    // either case *pSources is left as it was.
    auto* effect = dynamic_cast<d3dx::effect::Effect*>(pEffect);
    if (!effect || !pSources)
        return false;
    *pSources = effect->Sources();
    return true;
}

HRESULT d3dx::CreateEffectFromSources(LPDIRECT3DDEVICE9 pDevice, const EffectSources& sources, DWORD Flags,
                                      LPD3DXEFFECT* ppEffect, LPD3DXBUFFER* ppCompilationErrors) {
    if (ppCompilationErrors)
        *ppCompilationErrors = nullptr;
    if (!ppEffect)
        return D3DERR_INVALIDCALL;
    *ppEffect = nullptr;
    // The first entry is read below as the effect's text and name, so an empty list has to be
    // refused here.
    if (!pDevice || sources.empty())
        return D3DERR_INVALIDCALL;
    d3dx::effect::SourcesIncludes includes(sources);
    return d3dx::effect::CreateFromSource(pDevice, sources[0].text, sources[0].name, nullptr, &includes,
                                          Flags, nullptr, ppEffect, ppCompilationErrors);
}
