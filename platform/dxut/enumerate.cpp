// Device enumeration and the choice of settings: every adapter x device type
// x adapter format x back-buffer format x windowed/full screen that passes
// CheckDeviceType and the program's acceptability callback, and the
// combination closest to a request.
#include "platform/dxut/framework.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace dxut {
namespace {

// Lists the device combinations that Direct3D and the program both accept, and turns a request
// into complete device settings. EnumerateDevices refills State's combos by trying these tables on
// each adapter; RequestFromOptions lays the command line over the program's own wishes;
// ChooseDeviceSettings then takes the combination with the smallest Distance and fills in the
// present parameters. Enumeration has to come first, since an empty list leaves nothing to choose
// from.
constexpr D3DDEVTYPE kDeviceTypes[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
constexpr D3DFORMAT kAdapterFormats[] = {D3DFMT_X8R8G8B8};
// The order here does not set the preference: Distance favours the requested format or, without
// one, the adapter's.
constexpr D3DFORMAT kBackBufferFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
// Preferred first.
constexpr D3DFORMAT kDepthStencilFormats[] = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D32};

// A format must pass two tests: it exists as a depth surface, and it works together with this
// back-buffer format. D3DFMT_UNKNOWN means none did; the combination is still listed, without a
// depth buffer.
D3DFORMAT BestDepthStencil(IDirect3D9* d3d, const DeviceCombo& c) {
    for (D3DFORMAT f : kDepthStencilFormats) {
        if (FAILED(d3d->CheckDeviceFormat(c.adapter, c.deviceType, c.adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                          D3DRTYPE_SURFACE, f))) {
            continue;
        }
        if (SUCCEEDED(d3d->CheckDepthStencilMatch(c.adapter, c.deviceType, c.adapterFormat,
                                                  c.backBufferFormat, f))) {
            return f;
        }
    }
    return D3DFMT_UNKNOWN;
}

void EnumerateDeviceType(State& s, UINT adapter, D3DDEVTYPE type) {
    D3DCAPS9 caps{};
    // An adapter without this device type adds no combinations.
    if (FAILED(s.d3d->GetDeviceCaps(adapter, type, &caps)))
        return;
    for (D3DFORMAT adapterFormat : kAdapterFormats) {
        for (D3DFORMAT bbFormat : kBackBufferFormats) {
            for (bool windowed : {true, false}) {
                if (FAILED(s.d3d->CheckDeviceType(adapter, type, adapterFormat, bbFormat, windowed)))
                    continue;
                // The callback gets its own copy through a non-const pointer, so whatever it
                // writes there does not reach the caps stored below.
                D3DCAPS9 offered = caps;
                const CallbackTable& cb = s.callbacks;
                if (cb.isAcceptable &&
                    !cb.isAcceptable(&offered, adapterFormat, bbFormat, windowed, cb.isAcceptableContext)) {
                    continue;
                }
                DeviceCombo c;
                c.adapter = adapter;
                c.deviceType = type;
                c.adapterFormat = adapterFormat;
                c.backBufferFormat = bbFormat;
                c.windowed = windowed;
                c.caps = caps;
                // Reads the adapter, type and formats from c, so it must come after those
                // assignments.
                c.depthStencilFormat = BestDepthStencil(s.d3d, c);
                s.combos.push_back(c);
            }
        }
    }
}

// Lower is closer. Hard constraints (forced type, windowed mode) are
// filtered before this; the rest is preference.
int Distance(const DeviceCombo& c, const DeviceRequest& r) {
    // Each weight exceeds the sum of the smaller ones: 50 + 10 + 5 = 65 is below 100, and 165 is
    // below 1000. The requested adapter in the wrong window mode (100) thus beats a perfect match
    // on another adapter (1000).
    int d = 0;
    if (c.adapter != r.adapter)
        d += 1000;
    if (c.windowed != r.windowed)
        d += 100;
    // With a forced type, ChooseDeviceSettings has already skipped the others, so no penalty is
    // needed.
    if (!r.typeForced && c.deviceType != D3DDEVTYPE_HAL)
        d += 50;
    // Without a requested format the back buffer should equal the adapter format, so X8R8G8B8
    // costs nothing and A8R8G8B8 costs 10.
    const D3DFORMAT wantBB = r.backBufferFormat != D3DFMT_UNKNOWN ? r.backBufferFormat : c.adapterFormat;
    if (c.backBufferFormat != wantBB)
        d += 10;
    if (c.depthStencilFormat == D3DFMT_UNKNOWN)
        d += 5;
    return d;
}

// The full-screen mode closest to the wanted size (0 x 0: the desktop's).
D3DDISPLAYMODE ChooseFullscreenMode(IDirect3D9* d3d, UINT adapter, D3DFORMAT format, int width, int height) {
    D3DDISPLAYMODE desktop{};
    d3d->GetAdapterDisplayMode(adapter, &desktop);
    if (width <= 0 || height <= 0)
        return desktop;
    D3DDISPLAYMODE best = desktop;
    long bestDistance = LONG_MAX;
    const UINT count = d3d->GetAdapterModeCount(adapter, format);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE m{};
        if (FAILED(d3d->EnumAdapterModes(adapter, format, i, &m)))
            continue;
        // Sums the differences of both sides. For a wish of 1900x1000, 1920x1080 scores 20 + 80 =
        // 100 and 1680x1050 scores 220 + 50 = 270. The casts come before the subtraction because
        // an unsigned difference would wrap for smaller modes.
        const long dist =
            std::labs(static_cast<long>(m.Width) - width) + std::labs(static_cast<long>(m.Height) - height);
        // Strictly less, so among modes of equal size, such as several refresh rates, the first
        // one listed is kept.
        if (dist < bestDistance) {
            bestDistance = dist;
            best = m;
        }
    }
    // Refresh rate and format stay those of the desktop mode.
    if (bestDistance == LONG_MAX) { // no mode list: take the size as asked
        best.Width = static_cast<UINT>(width);
        best.Height = static_cast<UINT>(height);
    }
    return best;
}

// The arguments are input as well: a window's client area replaces both, and without a window a
// positive value stays. 800x0 with no window becomes 800x480.
void ClientSize(HWND hwnd, int* width, int* height) {
    RECT rc{};
    if (hwnd && GetClientRect(hwnd, &rc)) {
        *width = rc.right - rc.left;
        *height = rc.bottom - rc.top;
    }
    if (*width <= 0)
        *width = 640;
    if (*height <= 0)
        *height = 480;
}

// The adapter "-adapter:N" names, or the program's own choice when there is
// no adapter N. The device search would pick the closest adapter anyway; the
// line says so instead of leaving the user to guess.
UINT AdapterFromOption(UINT wanted, UINT fallback) {
    IDirect3D9* d3d = GetState().d3d;
    // Without Direct3D the count is 0, which also keeps the loop below from using the null
    // pointer.
    const UINT count = d3d ? d3d->GetAdapterCount() : 0;
    if (wanted < count)
        return wanted;
    std::wstring line = L"-adapter:" + std::to_wstring(wanted) + L": there is no adapter " +
                        std::to_wstring(wanted) + L"; the adapters are:";
    for (UINT a = 0; a < count; ++a) {
        D3DADAPTER_IDENTIFIER9 id{};
        const bool named = SUCCEEDED(d3d->GetAdapterIdentifier(a, 0, &id));
        line += (a ? L"," : L"") + std::wstring(L" ") + std::to_wstring(a);
        if (named && id.Description[0])
            line += L" (" + os::FromUtf8(id.Description) + L")";
    }
    if (count == 0)
        line += L" none";
    line += L". Using adapter " + std::to_wstring(fallback) + L".\n";
    OutputDebugStringW(line.c_str());
    return fallback;
}

} // namespace

HRESULT EnumerateDevices() {
    State& s = GetState();
    // Emptied first, so that enumerating again does not list combinations twice.
    s.combos.clear();
    if (!s.d3d)
        return DXUTERR_NODIRECT3D;
    const UINT adapters = s.d3d->GetAdapterCount();
    for (UINT a = 0; a < adapters; ++a) {
        for (D3DDEVTYPE type : kDeviceTypes)
            EnumerateDeviceType(s, a, type);
    }
    return s.combos.empty() ? DXUTERR_NOCOMPATIBLEDEVICES : S_OK;
}

DeviceRequest RequestFromOptions(UINT adapter, bool windowed, int width, int height) {
    const CommandLine& o = GetState().options;
    DeviceRequest r;
    r.adapter = adapter;
    if (o.adapter)
        r.adapter = AdapterFromOption(static_cast<UINT>(*o.adapter), adapter);
    // The command line wins over the program's argument, and -windowed wins over -fullscreen.
    r.windowed = o.UseWindowed() ? true : (o.UseFullscreen() ? false : windowed);
    r.width = width;
    r.height = height;
    // Full screen without an explicit size takes the display's resolution.
    if (o.UseFullscreen() && !o.width && !o.height)
        r.width = r.height = 0;
    // Each side is replaced on its own: "-fullscreen -width:1280" keeps the program's height,
    // because the zeroing above needs both options absent.
    if (o.width)
        r.width = *o.width;
    if (o.height)
        r.height = *o.height;
    if (o.UseREF()) {
        r.typeForced = true;
        r.deviceType = D3DDEVTYPE_REF;
    } else if (o.UseHAL()) {
        r.typeForced = true;
        r.deviceType = D3DDEVTYPE_HAL;
    }
    return r;
}

DWORD ChooseBehaviorFlags(const D3DCAPS9& caps, const CommandLine& o) {
    const bool hwTnL = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    // A forced mode is taken without looking at the caps; if the device cannot do it, CreateDevice
    // reports that. The pure flag is paired with hardware vertex processing because Direct3D
    // requires it.
    if (o.UsePureHWVP())
        return D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING;
    if (o.UseHWVP())
        return D3DCREATE_HARDWARE_VERTEXPROCESSING;
    if (o.UseSWVP())
        return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    return hwTnL ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
}

UINT ChoosePresentInterval(const D3DCAPS9& caps, const CommandLine& o) {
    // Caps that list no intervals at all are taken to allow immediate presentation.
    const bool canImmediate =
        caps.PresentationIntervals == 0 || (caps.PresentationIntervals & D3DPRESENT_INTERVAL_IMMEDIATE) != 0;
    // Only exactly 1 asks for the wait; 0, 2 or -1 are treated like a missing option.
    if (o.forceVsync && *o.forceVsync == 1)
        return D3DPRESENT_INTERVAL_DEFAULT;
    return canImmediate ? static_cast<UINT>(D3DPRESENT_INTERVAL_IMMEDIATE) : D3DPRESENT_INTERVAL_DEFAULT;
}

bool ChooseDeviceSettings(const DeviceRequest& request, DXUTDeviceSettings* settings) {
    State& s = GetState();
    const DeviceCombo* best = nullptr;
    int bestDistance = INT_MAX;
    for (const DeviceCombo& c : s.combos) {
        if (request.typeForced && c.deviceType != request.deviceType)
            continue;
        const int d = Distance(c, request);
        // Strictly less, so on a tie the combination enumerated first wins. If the requested
        // adapter has none, the lowest-numbered of equally good adapters is used.
        if (d < bestDistance) {
            bestDistance = d;
            best = &c;
        }
    }
    // *settings is left untouched when nothing fits, for instance when a forced type was not
    // enumerated.
    if (!best)
        return false;

    DXUTDeviceSettings ds{};
    ds.AdapterOrdinal = best->adapter;
    ds.DeviceType = best->deviceType;
    ds.AdapterFormat = best->adapterFormat;
    ds.BehaviorFlags = ChooseBehaviorFlags(best->caps, s.options);
    D3DPRESENT_PARAMETERS& pp = ds.pp;
    pp.BackBufferFormat = best->backBufferFormat;
    pp.BackBufferCount = 1;
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = s.hwnd;
    pp.Windowed = best->windowed ? TRUE : FALSE;
    // The flag and the format must agree: Direct3D reads the format only when the flag is set.
    pp.EnableAutoDepthStencil = best->depthStencilFormat != D3DFMT_UNKNOWN ? TRUE : FALSE;
    pp.AutoDepthStencilFormat = best->depthStencilFormat;
    pp.PresentationInterval = ChoosePresentInterval(best->caps, s.options);
    int width = request.width;
    int height = request.height;
    if (best->windowed) {
        if (width <= 0 || height <= 0)
            ClientSize(s.hwnd, &width, &height);
        // Direct3D requires 0 here in windowed mode.
        pp.FullScreen_RefreshRateInHz = 0;
    } else {
        const D3DDISPLAYMODE mode =
            ChooseFullscreenMode(s.d3d, best->adapter, best->adapterFormat, width, height);
        // The size becomes that of the chosen mode, which may differ from the request, because a
        // full-screen back buffer has to match a display mode.
        width = static_cast<int>(mode.Width);
        height = static_cast<int>(mode.Height);
        pp.FullScreen_RefreshRateInHz = mode.RefreshRate;
    }
    pp.BackBufferWidth = static_cast<UINT>(width);
    pp.BackBufferHeight = static_cast<UINT>(height);
    *settings = ds;
    return true;
}

} // namespace dxut
