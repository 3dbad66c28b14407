// Watching the program's calls: one log shared by a device and an effect that
// record the names of their calls in order and fail chosen ones, and the
// parsing of the trace routine's debugger lines ("file(line): text hr=...").
#pragma once

#include "forwarding_device.h"
#include "ui/recording_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace filtertest {

class CallLog {
  public:
    std::vector<std::string> calls;

    // Makes the n-th call (1-based) of `call` fail with hr; n = 0: every one.
    void Fail(const std::string& call, int n = 0, HRESULT hr = E_FAIL) { faults_.push_back({call, n, hr}); }
    void Clear() {
        calls.clear();
        counts_.clear();
        faults_.clear();
    }
    HRESULT Enter(const std::string& call) {
        calls.push_back(call);
        const int n = ++counts_[call];
        for (const Fault& f : faults_)
            if (f.call == call && (f.n == 0 || f.n == n))
                return f.hr;
        return S_OK;
    }
    // The logged calls whose names are in `names`, in order.
    std::vector<std::string> Only(const std::set<std::string>& names) const {
        std::vector<std::string> out;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                     [&](const std::string& c) { return names.count(c) != 0; });
        return out;
    }

  private:
    struct Fault {
        std::string call;
        int n;
        HRESULT hr;
    };
    std::vector<Fault> faults_;
    std::map<std::string, int> counts_;
};

// A device that logs every call (and hands it on to `real` when there is one).
class SpyDevice : public ForwardingDevice {
  public:
    SpyDevice(CallLog* log, IDirect3DDevice9* real = nullptr) : ForwardingDevice(real), log_(log) {}

    struct Draw {
        D3DPRIMITIVETYPE type;
        UINT count;
        const void* data;
        UINT stride;
    };
    std::vector<Draw> draws; // every DrawPrimitiveUP, refused or not
    struct Texture {
        UINT width, height, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
    };
    std::vector<Texture> textures; // every CreateTexture, refused or not

    HRESULT CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool, IDirect3DTexture9** pp,
                          HANDLE* shared) override {
        textures.push_back({w, h, levels, usage, f, pool});
        return ForwardingDevice::CreateTexture(w, h, levels, usage, f, pool, pp, shared);
    }

    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE t, UINT count, const void* data, UINT stride) override {
        draws.push_back({t, count, data, stride});
        return ForwardingDevice::DrawPrimitiveUP(t, count, data, stride);
    }

  protected:
    HRESULT Before(const char* call) override { return log_->Enter(call); }

  private:
    CallLog* log_;
};

// An effect that logs technique selection, begin/end and the pass brackets,
// reports `passes` passes, and records the values set by name like its base.
class SpyEffect : public uitest::RecordingEffect {
  public:
    explicit SpyEffect(CallLog* log) : log_(log) {}

    UINT passes = 1;
    std::vector<D3DXHANDLE> techniques; // as given to SetTechnique
    std::vector<DWORD> beginFlags;
    std::vector<UINT> passIndices; // as given to BeginPass

    HRESULT SetTechnique(D3DXHANDLE h) override {
        techniques.push_back(h);
        return log_->Enter("SetTechnique");
    }
    HRESULT Begin(UINT* pPasses, DWORD flags) override {
        beginFlags.push_back(flags);
        const HRESULT hr = log_->Enter("Begin");
        if (SUCCEEDED(hr) && pPasses)
            *pPasses = passes;
        return hr;
    }
    HRESULT BeginPass(UINT pass) override {
        passIndices.push_back(pass);
        return log_->Enter("BeginPass");
    }
    HRESULT EndPass() override { return log_->Enter("EndPass"); }
    HRESULT End() override { return log_->Enter("End"); }
    HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) override {
        const HRESULT hr = log_->Enter("SetVector");
        RecordingEffect::SetVector(h, v);
        return hr;
    }
    HRESULT SetFloat(D3DXHANDLE h, FLOAT f) override {
        const HRESULT hr = log_->Enter("SetFloat");
        RecordingEffect::SetFloat(h, f);
        return hr;
    }

  private:
    CallLog* log_;
};

// "E_FAIL (0x80004005)": how the trace routine names a code it knows.
inline std::string CodeText(const char* name, HRESULT hr) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hr));
    return std::string(name) + " (0x" + hex + ")";
}

// The debugger lines of `err` that come from source file `file`.
inline std::vector<std::string> TraceLinesOf(const std::string& err, const std::string& file) {
    std::vector<std::string> out;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(file + "(", 0) == 0)
            out.push_back(line);
    return out;
}

// Whether `line` is "<file>(<decimal line>): <text> hr=<code>"; code "*"
// stands for any "NAME (0x........)".
inline bool IsTraceLine(const std::string& line, const std::string& file, const std::string& text,
                        const std::string& code) {
    const std::string head = file + "(";
    if (line.rfind(head, 0) != 0)
        return false;
    size_t i = head.size();
    const size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9')
        ++i;
    if (i == digits)
        return false;
    const std::string rest = line.substr(i);
    if (code != "*")
        return rest == "): " + text + " hr=" + code;
    const std::string head2 = "): " + text + " hr=";
    return rest.rfind(head2, 0) == 0 && rest.size() > head2.size() + 12 && rest.back() == ')' &&
           rest.compare(rest.size() - 12, 3, "(0x") == 0;
}

// How many lines of `err` report `text` with `code` from `file`.
inline int CountTraceLines(const std::string& err, const std::string& file, const std::string& text,
                           const std::string& code) {
    int n = 0;
    for (const std::string& line : TraceLinesOf(err, file))
        n += IsTraceLine(line, file, text, code) ? 1 : 0;
    return n;
}

} // namespace filtertest
