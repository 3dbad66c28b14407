// The device-settings dialog's choices, asked of the Direct3D object, and
// the translation between a choice and the framework's device settings.
#include "platform/dxut/gui/settings_choices.h"

#include <algorithm>
#include <cwchar>

namespace dxut::gui {
namespace {

// The display format a full-screen device uses: the current one when it is a
// display format, else the usual 32-bit one.
D3DFORMAT DisplayFormat(const DXUTDeviceSettings& current) {
    // A format with alpha, such as D3DFMT_A8R8G8B8, can serve a back buffer but not a display
    // mode, so it takes the default branch, as D3DFMT_UNKNOWN does.
    switch (current.AdapterFormat) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A2R10G10B10:
        return current.AdapterFormat;
    default:
        return D3DFMT_X8R8G8B8;
    }
}

// The adapter format that the capability checks below must be asked with. It depends on the window
// mode being considered, which may differ from the mode the current device runs in.
D3DFORMAT AdapterFormatFor(IDirect3D9* d3d, const DXUTDeviceSettings& current, bool windowed) {
    if (!windowed)
        return DisplayFormat(current);
    // A windowed device shares the desktop's format, so the desktop is asked first; the stored
    // format stands in when there is no Direct3D object or the query fails.
    D3DDISPLAYMODE desktop{};
    if (d3d && SUCCEEDED(d3d->GetAdapterDisplayMode(current.AdapterOrdinal, &desktop)))
        return desktop.Format;
    return current.AdapterFormat;
}

} // namespace

// Reads the settings into the form the lists use. FillDependent and ApplyPending also take it as
// their fallback, so each field needs a usable value even if no list offers it.
SettingsSelection SelectionFromSettings(const DXUTDeviceSettings& current) {
    SettingsSelection s;
    s.deviceType = current.DeviceType;
    s.windowed = current.pp.Windowed != FALSE;
    s.mode = D3DDISPLAYMODE{current.pp.BackBufferWidth, current.pp.BackBufferHeight,
                            current.pp.FullScreen_RefreshRateInHz, current.AdapterFormat};
    // Every interval except IMMEDIATE counts as vertical sync, D3DPRESENT_INTERVAL_DEFAULT
    // included. SettingsFromSelection writes a checked box back as DEFAULT.
    s.vsync = current.pp.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    // The flags are reduced to one of the four values VertexProcessingChoices can offer, because
    // the list finds its item by an exact match. The pure bit is tested first: a pure device also
    // carries the hardware bit and would otherwise be taken for plain hardware.
    const DWORD vp = current.BehaviorFlags & kVertexProcessingMask;
    if (vp & D3DCREATE_PUREDEVICE)
        s.vertexProcessing = kPureHardware;
    else if (vp & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        s.vertexProcessing = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    else if (vp & D3DCREATE_MIXED_VERTEXPROCESSING)
        s.vertexProcessing = D3DCREATE_MIXED_VERTEXPROCESSING;
    else
        s.vertexProcessing = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    s.depthFormat = current.pp.AutoDepthStencilFormat;
    return s;
}

// Starts from a copy of the current settings, so whatever the dialog does not show, such as the
// adapter ordinal and the back-buffer format, passes through unchanged.
DXUTDeviceSettings SettingsFromSelection(const DXUTDeviceSettings& current,
                                         const SettingsSelection& selection) {
    DXUTDeviceSettings s = current;
    s.DeviceType = selection.deviceType;
    s.pp.Windowed = selection.windowed ? TRUE : FALSE;
    s.pp.BackBufferWidth = selection.mode.Width;
    s.pp.BackBufferHeight = selection.mode.Height;
    // Direct3D 9 requires a refresh rate of 0 for a windowed device, so the mode's rate is used in
    // full screen only.
    s.pp.FullScreen_RefreshRateInHz = selection.windowed ? 0 : selection.mode.RefreshRate;
    // The display format: the desktop's when windowed, the mode's in full screen.
    if (selection.mode.Format != D3DFMT_UNKNOWN)
        s.AdapterFormat = selection.mode.Format;
    s.pp.PresentationInterval = selection.vsync ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
    // The vertex-processing bits exclude one another, so the old ones are cleared before the new
    // are set; other creation flags stay. For example, multithreaded plus hardware (0x04 | 0x40)
    // with pure hardware (0x50) chosen becomes 0x54.
    s.BehaviorFlags = (s.BehaviorFlags & ~kVertexProcessingMask) | selection.vertexProcessing;
    s.pp.EnableAutoDepthStencil = TRUE;
    s.pp.AutoDepthStencilFormat = selection.depthFormat;
    return s;
}

// The result is never empty, so the device-type list has at least one item to select.
std::vector<D3DDEVTYPE> DeviceTypeChoices(IDirect3D9* d3d, const DXUTDeviceSettings& current, bool windowed) {
    if (!d3d)
        return {current.DeviceType};
    std::vector<D3DDEVTYPE> types;
    const D3DFORMAT adapterFormat = AdapterFormatFor(d3d, current, windowed);
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        D3DCAPS9 caps{};
        // Both tests are needed: the first asks whether the device type exists on this adapter,
        // the second whether it can present the current back-buffer format over this adapter
        // format in the given window mode.
        if (SUCCEEDED(d3d->GetDeviceCaps(current.AdapterOrdinal, type, &caps)) &&
            SUCCEEDED(d3d->CheckDeviceType(current.AdapterOrdinal, type, adapterFormat,
                                           current.pp.BackBufferFormat, windowed ? TRUE : FALSE))) {
            types.push_back(type);
        }
    }
    if (types.empty())
        types.push_back(current.DeviceType);
    return types;
}

std::vector<D3DDISPLAYMODE> ResolutionChoices(IDirect3D9* d3d, const DXUTDeviceSettings& current,
                                              bool windowed) {
    // The answer for a window, and also the fallback in full screen when there is no Direct3D
    // object or no mode can be listed. The list is therefore never empty.
    const D3DDISPLAYMODE currentMode{current.pp.BackBufferWidth, current.pp.BackBufferHeight,
                                     current.pp.FullScreen_RefreshRateInHz,
                                     AdapterFormatFor(d3d, current, windowed)};
    if (windowed || !d3d)
        return {currentMode};
    const D3DFORMAT format = DisplayFormat(current);
    std::vector<D3DDISPLAYMODE> modes;
    // Modes are counted and enumerated with the same format, since an index has a meaning only
    // within one format's list.
    const UINT count = d3d->GetAdapterModeCount(current.AdapterOrdinal, format);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE m{};
        if (FAILED(d3d->EnumAdapterModes(current.AdapterOrdinal, format, i, &m)) || m.Width == 0 ||
            m.Height == 0) {
            continue;
        }
        // Modes are compared by size alone, because the list's text shows no refresh rate. If 800
        // x 600 comes at 60 Hz and then at 75 Hz, the 75 Hz mode replaces the first in place; a
        // lower or equal rate is dropped.
        auto same = std::find_if(modes.begin(), modes.end(), [&m](const D3DDISPLAYMODE& o) {
            return o.Width == m.Width && o.Height == m.Height;
        });
        if (same == modes.end())
            modes.push_back(m);
        else if (m.RefreshRate > same->RefreshRate)
            *same = m;
    }
    if (modes.empty())
        return {currentMode};
    // Width decides and height breaks ties: 1024 x 768 comes before 1280 x 720, which comes before
    // 1280 x 1024. Sizes are unique by now, so no two entries compare equal.
    std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        return a.Width != b.Width ? a.Width < b.Width : a.Height < b.Height;
    });
    return modes;
}

std::vector<DWORD> VertexProcessingChoices(IDirect3D9* d3d, const DXUTDeviceSettings& current,
                                           D3DDEVTYPE deviceType) {
    // Software processing needs no device capability, so it is listed before the caps are read and
    // is the whole answer when they can't be.
    std::vector<DWORD> choices{D3DCREATE_SOFTWARE_VERTEXPROCESSING};
    D3DCAPS9 caps{};
    if (!d3d || FAILED(d3d->GetDeviceCaps(current.AdapterOrdinal, deviceType, &caps)))
        return choices;
    // Pure hardware is nested here because its value includes the hardware bit, so it makes sense
    // only with hardware transform and lighting.
    if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
        choices.push_back(D3DCREATE_HARDWARE_VERTEXPROCESSING);
        if (caps.DevCaps & D3DDEVCAPS_PUREDEVICE)
            choices.push_back(kPureHardware);
        choices.push_back(D3DCREATE_MIXED_VERTEXPROCESSING);
    }
    return choices;
}

// Unlike the other lists this one can be empty, when the device takes none of the three formats.
// The dialog then has nothing to select and falls back to the current depth format.
std::vector<D3DFORMAT> DepthFormatChoices(IDirect3D9* d3d, const DXUTDeviceSettings& current,
                                          D3DDEVTYPE deviceType, bool windowed) {
    if (!d3d)
        return {current.pp.AutoDepthStencilFormat};
    const D3DFORMAT adapterFormat = AdapterFormatFor(d3d, current, windowed);
    std::vector<D3DFORMAT> formats;
    for (D3DFORMAT f : {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8}) {
        // The first check asks whether the format can be a depth-stencil surface at all, the
        // second whether it works together with the back-buffer format; a format can pass one and
        // fail the other.
        if (SUCCEEDED(d3d->CheckDeviceFormat(current.AdapterOrdinal, deviceType, adapterFormat,
                                             D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, f)) &&
            SUCCEEDED(d3d->CheckDepthStencilMatch(current.AdapterOrdinal, deviceType, adapterFormat,
                                                  current.pp.BackBufferFormat, f))) {
            formats.push_back(f);
        }
    }
    return formats;
}

// DeviceTypeChoices probes only HAL and REF; another type can reach this text when the current
// type is listed as the fallback.
std::wstring DeviceTypeText(D3DDEVTYPE type) {
    switch (type) {
    case D3DDEVTYPE_HAL:
        return L"HAL";
    case D3DDEVTYPE_REF:
        return L"REF";
    case D3DDEVTYPE_SW:
        return L"SW";
    default:
        return L"Unknown";
    }
}

std::wstring ResolutionText(const D3DDISPLAYMODE& mode) {
    wchar_t text[64];
    // Two 32-bit numbers take at most 10 digits each, so with " x " and the terminator the text
    // needs 24 of the 64 characters.
    std::swprintf(text, 64, L"%u x %u", mode.Width, mode.Height);
    return text;
}

std::wstring VertexProcessingText(DWORD behaviorFlags) {
    // Both bits must be present, hence the comparison with the whole mask. This test has to come
    // before the hardware one, which a pure hardware value (0x50) would also pass through its 0x40
    // bit.
    if ((behaviorFlags & kPureHardware) == kPureHardware)
        return L"Pure hardware";
    if (behaviorFlags & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        return L"Hardware";
    if (behaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING)
        return L"Mixed";
    return L"Software";
}

// D32 and D15S1 are not among the formats DepthFormatChoices probes, but the current format is
// listed as it is when there is no Direct3D object.
std::wstring DepthFormatText(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_D16:
        return L"D3DFMT_D16";
    case D3DFMT_D24S8:
        return L"D3DFMT_D24S8";
    case D3DFMT_D24X8:
        return L"D3DFMT_D24X8";
    case D3DFMT_D32:
        return L"D3DFMT_D32";
    case D3DFMT_D15S1:
        return L"D3DFMT_D15S1";
    default:
        return L"None";
    }
}

} // namespace dxut::gui
