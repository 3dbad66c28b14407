// Frame and device statistics texts.
#include "platform/dxut/stats.h"

#include "platform/d3d9/formats.h"
#include "platform/os/win32.h"

#include <cstdio>

namespace dxut {
namespace {

// A null pointer becomes empty text, since building a string from null is undefined.
std::wstring Widen(const char* text) {
    return os::FromUtf8(text ? text : "");
}

// The tests run from the most specific case down. A pure device carries the hardware flag as well,
// so the pair must be tested before the hardware flag alone or it would read as "(hw vp)".
const wchar_t* VertexProcessingText(DWORD flags) {
    if ((flags & D3DCREATE_PUREDEVICE) && (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING))
        return L"(pure hw vp)";
    if (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        return L"(hw vp)";
    if (flags & D3DCREATE_MIXED_VERTEXPROCESSING)
        return L"(mixed vp)";
    return L"(sw vp)";
}

const wchar_t* DeviceTypeText(D3DDEVTYPE type) {
    switch (type) {
    case D3DDEVTYPE_HAL:
        return L"HAL";
    case D3DDEVTYPE_REF:
        return L"REF";
    case D3DDEVTYPE_SW:
        return L"SW";
    default:
        return L"NULLREF";
    }
}

} // namespace

std::wstring FrameStatsText(const D3DPRESENT_PARAMETERS& pp, D3DFORMAT adapterFormat) {
    std::wstring text = Widen(d3d9::FormatName(pp.BackBufferFormat));
    text += L" (" + std::to_wstring(pp.BackBufferWidth) + L"x" + std::to_wstring(pp.BackBufferHeight) + L")";
    // An A8R8G8B8 back buffer of 640x480 on an X8R8G8B8 display gives "D3DFMT_A8R8G8B8 (640x480),
    // display D3DFMT_X8R8G8B8".
    if (adapterFormat != pp.BackBufferFormat)
        text += L", display " + Widen(d3d9::FormatName(adapterFormat));
    // Only the immediate interval counts as off; D3DPRESENT_INTERVAL_DEFAULT, which is zero, reads
    // as "vsync on".
    text += pp.PresentationInterval == static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE) ? L", vsync off"
                                                                                        : L", vsync on";
    if (pp.EnableAutoDepthStencil) {
        text += L", " + Widen(d3d9::FormatName(pp.AutoDepthStencilFormat));
    } else {
        text += L", no depth-stencil";
    }
    if (pp.MultiSampleType != D3DMULTISAMPLE_NONE) {
        text += L", multisample x" + std::to_wstring(static_cast<unsigned>(pp.MultiSampleType)) +
                L" (quality " + std::to_wstring(pp.MultiSampleQuality) + L")";
    }
    return text;
}

std::wstring FrameStatsWithFps(float fps, const std::wstring& frameStats) {
    wchar_t buf[64];
    // The largest float prints 39 digits before the point, so even with a sign, the decimals and
    // the suffix the text stays below 64 characters.
    std::swprintf(buf, 64, L"%0.2f fps ", static_cast<double>(fps));
    return buf + frameStats;
}

std::wstring DeviceStatsText(D3DDEVTYPE type, DWORD behaviorFlags, const char* adapterDescription) {
    std::wstring text = DeviceTypeText(type);
    text += L" ";
    text += VertexProcessingText(behaviorFlags);
    // The description is left out for the other types, and a null or empty one leaves no dangling
    // colon.
    if (type == D3DDEVTYPE_HAL && adapterDescription && *adapterDescription) {
        text += L": " + Widen(adapterDescription);
    }
    return text;
}

} // namespace dxut
