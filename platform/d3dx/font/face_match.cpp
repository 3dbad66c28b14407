// fontconfig: turns a face request (family, weight, slant) into an installed
// font file. fontconfig's own configuration supplies the aliases, so "Arial"
// finds a metric-compatible face such as Liberation Sans where one is installed.
// StartFontLookup runs fontconfig's own start-up on a thread ahead of the
// first request, which then waits for it instead of doing it.
#include "platform/d3dx/font/font_internal.h"

#include "platform/os/win32.h"

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>

namespace d3dx::font {
namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

std::string Describe(const FaceRequest& request) {
    std::string text = "\"" + request.family + "\"";
    text += request.weight >= 600 ? " bold" : "";
    text += request.italic ? " italic" : "";
    return text;
}

void Complain(const FaceRequest& request, const char* why) {
    const std::string line =
        "D3DXCreateFont: no installed font can stand in for " + Describe(request) + " (" + why + ")\n";
    OutputDebugStringA(line.c_str());
}

// fontconfig's start-up when StartFontLookup began it on a thread.
std::mutex g_startMutex;
std::future<void> g_start;
bool g_startAsked = false;

void WaitForStart() {
    std::lock_guard lock(g_startMutex);
    g_startAsked = true;
    if (g_start.valid())
        g_start.wait();
}

std::string StringOf(const FcPattern* pattern, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return {};
    return reinterpret_cast<const char*>(value);
}

} // namespace

HRESULT FaceFileFromMatch(const FcPattern* match, const FaceRequest& request, FaceFile* file) {
    if (!file)
        return D3DERR_INVALIDCALL;
    *file = FaceFile{};
    if (!match) {
        Complain(request, "fontconfig found no match");
        return D3DERR_NOTFOUND;
    }
    std::string path = StringOf(match, FC_FILE);
    if (path.empty()) {
        Complain(request, "fontconfig's match names no font file");
        return D3DERR_NOTFOUND;
    }
    int index = 0;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch)
        index = 0;
    file->path = std::move(path);
    file->index = index;
    file->family = StringOf(match, FC_FAMILY);
    file->style = StringOf(match, FC_STYLE);
    return S_OK;
}

HRESULT ResolveFace(const FaceRequest& request, FaceFile* file) {
    if (!file)
        return D3DERR_INVALIDCALL;
    WaitForStart();
    if (!FcInit()) {
        Complain(request, "fontconfig could not load its configuration");
        return D3DERR_NOTFOUND;
    }
    PatternPtr pattern(FcPatternCreate());
    if (!pattern)
        return E_OUTOFMEMORY;
    if (!request.family.empty())
        FcPatternAddString(pattern.get(), FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(request.family.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(std::clamp(request.weight, 1, 1000)));
    FcPatternAddInteger(pattern.get(), FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    if (request.pixelSize > 0.0)
        FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, request.pixelSize);

    if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern))
        return E_OUTOFMEMORY;
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    return FaceFileFromMatch(match.get(), request, file);
}

} // namespace d3dx::font

namespace d3dx {

void StartFontLookup() {
    std::lock_guard lock(font::g_startMutex);
    if (font::g_startAsked)
        return;
    font::g_startAsked = true;
    try {
        font::g_start = std::async(std::launch::async, [] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to spare: the first font does it as before.
    }
}

} // namespace d3dx
