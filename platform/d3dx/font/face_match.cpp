// fontconfig: turns a face request (family, weight, slant) into an installed
// font file. fontconfig's own configuration supplies the aliases, so "Arial"
// finds a metric-compatible face such as Liberation Sans where one is installed.
#include "platform/d3dx/font/font_internal.h"

#include "platform/os/win32.h"

#include <algorithm>
#include <memory>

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
    const std::string line = "D3DXCreateFont: no installed font can stand in for " + Describe(request) + " (" +
                             why + ")\n";
    OutputDebugStringA(line.c_str());
}

std::string StringOf(const FcPattern* pattern, const char* object) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return {};
    return reinterpret_cast<const char*>(value);
}

}  // namespace

HRESULT FaceFileFromMatch(const FcPattern* match, const FaceRequest& request, FaceFile* file) {
    if (!file) return D3DERR_INVALIDCALL;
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
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    file->path = std::move(path);
    file->index = index;
    file->family = StringOf(match, FC_FAMILY);
    file->style = StringOf(match, FC_STYLE);
    return S_OK;
}

HRESULT ResolveFace(const FaceRequest& request, FaceFile* file) {
    if (!file) return D3DERR_INVALIDCALL;
    if (!FcInit()) {
        Complain(request, "fontconfig could not load its configuration");
        return D3DERR_NOTFOUND;
    }
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) return E_OUTOFMEMORY;
    if (!request.family.empty())
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(request.family.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(std::clamp(request.weight, 1, 1000)));
    FcPatternAddInteger(pattern.get(), FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    if (request.pixelSize > 0.0) FcPatternAddDouble(pattern.get(), FC_PIXEL_SIZE, request.pixelSize);

    if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return E_OUTOFMEMORY;
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    return FaceFileFromMatch(match.get(), request, file);
}

}  // namespace d3dx::font
