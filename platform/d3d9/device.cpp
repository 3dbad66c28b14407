// Device life cycle: creation, reference count, scene brackets, presentation,
// back buffer, Reset and error texts.
#include "platform/d3d9/device.h"

#include "platform/d3d9/caps.h"
#include "platform/d3d9/formats.h"
#include "platform/os/win32.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace d3d9 {

// Builds a rendering device, keeps its swap surfaces and reference count, and turns refused calls
// into an error code plus a stored text. Creation and Reset follow the same path: check and
// complete the presentation parameters, make the back buffer and optional depth surface, record
// the parameters, set the window mode, then restore default states and bindings. The order
// matters, because restoring defaults reads the back buffer's size and binds the new surfaces.
// Teardown runs the other way: bindings, surfaces, remaining resources, backend, and last the
// Direct3D object.
HRESULT Device::Create(IDirect3D9* d3d, std::unique_ptr<Backend> backend,
                       const D3DDEVICE_CREATION_PARAMETERS& creation, D3DPRESENT_PARAMETERS* pp, Device** out,
                       std::string* error) {
    auto* device = new Device(d3d, std::move(backend), creation);
    HRESULT hr = device->CheckPresentParameters(pp, "CreateDevice");
    if (SUCCEEDED(hr))
        hr = device->MakeSwapSurfaces(*pp, "CreateDevice");
    if (FAILED(hr)) {
        *error = device->lastError_;
        // The text is copied out before this call, since releasing the device can destroy the
        // string it lives in.
        device->Release();
        return hr;
    }
    device->present_ = *pp;
    device->ApplyWindowMode(*pp);
    device->ResetStateAndBindings();
    // Only IMMEDIATE maps to 0; DEFAULT and ONE both wait for vertical sync.
    device->backend_->SetPresentInterval(pp->PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    *out = device;
    return D3D_OK;
}

Device::Device(IDirect3D9* d3d, std::unique_ptr<Backend> backend,
               const D3DDEVICE_CREATION_PARAMETERS& creation)
    : d3d_(d3d), backend_(std::move(backend)), creation_(creation) {
    // Keeps the Direct3D object alive as long as the device; the destructor gives this reference
    // back as its last step.
    d3d_->AddRef();
    window_ = creation.hFocusWindow;
}

Device::~Device() {
    // Set before anything is unbound or deleted, so that the flag already holds during every later
    // step of the teardown.
    tearingDown_ = true;
    UnbindAll();
    if (autoDepth_)
        autoDepth_->Disown();
    if (backBuffer_)
        backBuffer_->Disown();
    // Both members are cleared before the loop below, which may delete the surfaces they pointed
    // to. That loop ends only because a deleted resource leaves live_.
    autoDepth_ = backBuffer_ = nullptr;
    // Anything still registered is only reachable through the device now.
    while (!live_.empty())
        delete *live_.begin();
    if (fullscreen_)
        os::SetFullscreen(window_, false, 0, 0);
    // Goes after the resources, because their images and buffers were made by this backend.
    backend_.reset();
    d3d_->Release();
}

ULONG Device::AddRef() {
    return ++count_;
}

ULONG Device::Release() {
    // The count is already 0 while the destructor runs, so a Release arriving then stops here
    // instead of wrapping the unsigned count round.
    if (count_ == 0)
        return 0;
    const ULONG left = --count_;
    if (left == 0)
        delete this;
    return left;
}

namespace {

// BF_D3D9_TRACE=1 in the environment writes every refusal to the debugger output.
bool TraceRefusals() {
    // Read once per process, at the first refusal; changing the variable later has no effect.
    static const bool trace = [] {
        const char* v = std::getenv("BF_D3D9_TRACE");
        // Only the first character counts: unset, empty or anything starting with 0 means off, so
        // "01" is off and "1" or "yes" is on.
        return v && *v && *v != '0';
    }();
    return trace;
}

} // namespace

// Formats the text, keeps it as the last error and returns the code, so a caller can refuse in one
// return statement. Texts longer than 511 characters are cut. Successful calls here don't clear
// the text, so it is meaningful only after a failure.
HRESULT Device::RefuseWith(HRESULT code, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    lastError_ = buffer;
    if (TraceRefusals())
        OutputDebugStringA(("Direct3D9: " + lastError_ + "\n").c_str());
    return code;
}

HRESULT Device::Refuse(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign inside it is not read as a format
    // again.
    return RefuseWith(D3DERR_INVALIDCALL, "%s", buffer);
}

// ---------------------------------------------------------------------------
// Presentation parameters and the swap surfaces
// ---------------------------------------------------------------------------
HRESULT Device::CheckPresentParameters(D3DPRESENT_PARAMETERS* pp, const char* who) {
    // Besides checking, this writes defaults into *pp, so the caller must use the structure as it
    // stands afterwards. A refusal can leave it partly filled in; Reset therefore passes a copy.
    if (!pp)
        return Refuse("%s: null presentation parameters", who);
    HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : window_;
    if (!window)
        return Refuse("%s: no device window and no focus window", who);
    // Each zero side is taken from the client area on its own: 0 x 600 over an 800 x 500 client
    // area becomes 800 x 600. A client area without extent gives 1, never an empty back buffer.
    if (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0) {
        RECT client{};
        GetClientRect(window, &client);
        if (pp->BackBufferWidth == 0)
            pp->BackBufferWidth = static_cast<UINT>(std::max<LONG>(1, client.right));
        if (pp->BackBufferHeight == 0)
            pp->BackBufferHeight = static_cast<UINT>(std::max<LONG>(1, client.bottom));
    }
    const UINT maxSide = backend_->Adapter().maxTextureSize;
    if (pp->BackBufferWidth > maxSide || pp->BackBufferHeight > maxSide)
        return Refuse("%s: back buffer %u x %u is larger than %u", who, pp->BackBufferWidth,
                      pp->BackBufferHeight, maxSide);
    // Only a windowed device may leave the format open; in fullscreen UNKNOWN stays and is refused
    // by the next check.
    if (pp->BackBufferFormat == D3DFMT_UNKNOWN && pp->Windowed)
        pp->BackBufferFormat = D3DFMT_X8R8G8B8;
    if (!IsBackBufferFormat(pp->BackBufferFormat))
        return Refuse("%s: back buffer format %s is not A8R8G8B8 or X8R8G8B8", who,
                      FormatName(pp->BackBufferFormat));
    if (pp->BackBufferCount == 0)
        pp->BackBufferCount = 1;
    if (pp->BackBufferCount > 3)
        return Refuse("%s: %u back buffers (at most 3)", who, pp->BackBufferCount);
    if (pp->MultiSampleType != D3DMULTISAMPLE_NONE)
        return Refuse("%s: multisampling is not available", who);
    if (pp->SwapEffect < D3DSWAPEFFECT_DISCARD || pp->SwapEffect > D3DSWAPEFFECT_COPY)
        return Refuse("%s: unknown swap effect %u", who, pp->SwapEffect);
    // The depth format is looked at only when a depth surface is asked for, so it may hold
    // anything otherwise.
    if (pp->EnableAutoDepthStencil && !IsDepthFormat(pp->AutoDepthStencilFormat))
        return Refuse("%s: %s is not a depth-stencil format", who, FormatName(pp->AutoDepthStencilFormat));
    const UINT interval = pp->PresentationInterval;
    if (interval != D3DPRESENT_INTERVAL_DEFAULT && interval != D3DPRESENT_INTERVAL_ONE &&
        interval != D3DPRESENT_INTERVAL_IMMEDIATE)
        return Refuse("%s: presentation interval 0x%x is not DEFAULT, ONE or IMMEDIATE", who, interval);
    return D3D_OK;
}

// Creates both images before touching any member. If either fails, the previous surfaces are still
// in place, which Reset relies on to recover.
HRESULT Device::MakeSwapSurfaces(const D3DPRESENT_PARAMETERS& pp, const char* who) {
    D3DSURFACE_DESC desc{};
    desc.Format = pp.BackBufferFormat;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = D3DUSAGE_RENDERTARGET;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.Width = pp.BackBufferWidth;
    desc.Height = pp.BackBufferHeight;
    ImageDesc image{desc.Width, desc.Height, 1, desc.Format, true, false, false};
    const ImageId color = backend_->CreateImage(image);
    if (!color)
        return RefuseWith(D3DERR_OUTOFVIDEOMEMORY, "%s: no back buffer: %s", who, backend_->Error().c_str());
    ImageId depth = 0;
    D3DSURFACE_DESC depthDesc = desc;
    if (pp.EnableAutoDepthStencil) {
        depthDesc.Format = pp.AutoDepthStencilFormat;
        depthDesc.Usage = D3DUSAGE_DEPTHSTENCIL;
        depth = backend_->CreateImage({desc.Width, desc.Height, 1, depthDesc.Format, false, true, false});
        if (!depth) {
            // The colour image belongs to no surface yet, so it has to be destroyed by hand here.
            backend_->DestroyImage(color);
            return RefuseWith(D3DERR_OUTOFVIDEOMEMORY, "%s: no depth surface: %s", who,
                              backend_->Error().c_str());
        }
    }
    const bool lockable = (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    // After the first time the same Surface object is kept and only given a new description and
    // image, so its address survives a Reset.
    if (backBuffer_) {
        backBuffer_->Replace(desc, color);
    } else {
        backBuffer_ = new Surface(this, desc, color, lockable, true);
    }
    if (depth) {
        if (autoDepth_) {
            autoDepth_->Replace(depthDesc, depth);
        } else {
            autoDepth_ = new Surface(this, depthDesc, depth, false, true);
        }
    } else if (autoDepth_) {
        // The new parameters want no depth surface. The member is cleared first so that it does
        // not refer to a surface that Disown may end.
        Surface* old = autoDepth_;
        autoDepth_ = nullptr;
        old->Disown();
    }
    return D3D_OK;
}

void Device::ApplyWindowMode(const D3DPRESENT_PARAMETERS& pp) {
    const bool wantFullscreen = !pp.Windowed;
    // Nothing is done unless the device changes between windowed and fullscreen, so a device that
    // stays windowed leaves its window alone.
    if (wantFullscreen == fullscreen_)
        return;
    os::SetFullscreen(window_, wantFullscreen, static_cast<int>(pp.BackBufferWidth),
                      static_cast<int>(pp.BackBufferHeight));
    fullscreen_ = wantFullscreen;
}

void Device::UnbindAll() {
    // The casts give each null the pointer type of the slot it empties.
    for (auto& t : targets_)
        Rebind(t, static_cast<Surface*>(nullptr));
    Rebind(depth_, static_cast<Surface*>(nullptr));
    for (auto& t : textures_)
        Rebind(t, static_cast<Texture*>(nullptr));
    Rebind(stream_, static_cast<VertexBuffer*>(nullptr));
    Rebind(indices_, static_cast<IndexBuffer*>(nullptr));
    Rebind(vertexShader_, static_cast<VertexShader*>(nullptr));
    Rebind(pixelShader_, static_cast<PixelShader*>(nullptr));
    streamOffset_ = streamStride_ = 0;
}

// Needs an existing back buffer, so it may run only after MakeSwapSurfaces has succeeded at least
// once.
void Device::ResetStateAndBindings() {
    UnbindAll();
    const D3DSURFACE_DESC& bb = backBuffer_->Desc();
    SetDefaults(&state_, autoDepth_ != nullptr, bb.Width, bb.Height);
    // The decoded states were derived from the old state_ and must be decoded afresh after the
    // defaults are written.
    pipelineDesc_.Invalidate();
    pipelineDesc_.InvalidateTransforms();
    layout_ = VertexLayout{};
    Rebind(targets_[0], backBuffer_);
    // autoDepth_ is null when no depth surface was asked for, which leaves the depth slot empty.
    Rebind(depth_, autoDepth_);
}

UINT Device::LiveDefaultPoolObjects() const {
    UINT n = 0;
    // Counts what a caller still holds in the default pool. The device's own swap surfaces don't
    // count, nor do resources whose public count has fallen to 0.
    for (const Resource* r : live_)
        if (r->Pool() == D3DPOOL_DEFAULT && r->PublicCount() > 0 && !r->DeviceOwned())
            ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Device and presentation calls
// ---------------------------------------------------------------------------
HRESULT Device::GetDirect3D(IDirect3D9** ppD3D9) {
    if (!ppD3D9)
        return Refuse("GetDirect3D: null result pointer");
    d3d_->AddRef();
    *ppD3D9 = d3d_;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* pCaps) {
    if (!pCaps)
        return Refuse("GetDeviceCaps: null result pointer");
    FillHalCaps(backend_->Adapter(), pCaps);
    // The capabilities come from the adapter alone; the type and ordinal are those this device was
    // created with.
    pCaps->DeviceType = creation_.DeviceType;
    pCaps->AdapterOrdinal = creation_.AdapterOrdinal;
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) {
    if (iSwapChain != 0)
        return Refuse("GetDisplayMode: swap chain %u (there is one)", iSwapChain);
    if (!pMode)
        return Refuse("GetDisplayMode: null result pointer");
    if (fullscreen_) {
        *pMode = {present_.BackBufferWidth, present_.BackBufferHeight, present_.FullScreen_RefreshRateInHz,
                  D3DFMT_X8R8G8B8};
        return D3D_OK;
    }
    return d3d_->GetAdapterDisplayMode(creation_.AdapterOrdinal, pMode);
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) {
    if (!pParameters)
        return Refuse("GetCreationParameters: null result pointer");
    *pParameters = creation_;
    return D3D_OK;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pp) {
    if (!pp)
        return Refuse("Reset: null presentation parameters");
    // Checked and completed in a copy, so a refused Reset leaves the caller's structure as it was.
    D3DPRESENT_PARAMETERS wanted = *pp;
    if (HRESULT hr = CheckPresentParameters(&wanted, "Reset"); FAILED(hr))
        return hr;
    // Tested before anything changes: up to here a refusal leaves scene, bindings and states
    // untouched.
    if (UINT live = LiveDefaultPoolObjects())
        return Refuse("Reset: %u default-pool resource(s) are still alive; release them first", live);
    inScene_ = false;
    UnbindAll();
    if (HRESULT hr = MakeSwapSurfaces(wanted, "Reset"); FAILED(hr)) {
        // The old surfaces are still there, so the device is bound to them again, with default
        // states and its previous presentation parameters.
        ResetStateAndBindings();
        return hr;
    }
    present_ = wanted;
    *pp = wanted;
    ApplyWindowMode(wanted);
    ResetStateAndBindings();
    backend_->SetPresentInterval(wanted.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    return D3D_OK;
}

HRESULT Device::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND, const void*) {
    if (inScene_)
        return Refuse("Present: called inside BeginScene/EndScene");
    if (!backend_->Present(backBuffer_->Ref(), pSourceRect, pDestRect))
        return RefuseWith(D3DERR_DRIVERINTERNALERROR, "Present: %s", backend_->Error().c_str());
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                              IDirect3DSurface9** ppBackBuffer) {
    if (!ppBackBuffer)
        return Refuse("GetBackBuffer: null result pointer");
    if (iSwapChain != 0)
        return Refuse("GetBackBuffer: swap chain %u (there is one)", iSwapChain);
    // The index is checked against the requested count, but every accepted index yields the same
    // surface: with a count of 2, indices 0 and 1 return one object and 2 is refused.
    if (iBackBuffer >= present_.BackBufferCount)
        return Refuse("GetBackBuffer: back buffer %u of %u", iBackBuffer, present_.BackBufferCount);
    if (Type != D3DBACKBUFFER_TYPE_MONO)
        return Refuse("GetBackBuffer: type %u is not MONO", Type);
    backBuffer_->AddRef();
    *ppBackBuffer = backBuffer_;
    return D3D_OK;
}

HRESULT Device::BeginScene() {
    // The scene brackets only flip a flag, which Present tests; the backend is not told.
    if (inScene_)
        return Refuse("BeginScene: a scene is already open");
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene_)
        return Refuse("EndScene: no scene is open");
    inScene_ = false;
    return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* pNumPasses) {
    if (!pNumPasses)
        return Refuse("ValidateDevice: null result pointer");
    *pNumPasses = 1;
    return D3D_OK;
}

HRESULT Device::SetSoftwareVertexProcessing(BOOL bSoftware) {
    // Any nonzero value is stored as TRUE.
    softwareVertexProcessing_ = bSoftware ? TRUE : FALSE;
    return D3D_OK;
}

} // namespace d3d9

// ---------------------------------------------------------------------------
// Platform extensions
// ---------------------------------------------------------------------------
const char* d3d9::LastErrorText(IDirect3DDevice9* device) {
    // The cast yields null for a null pointer as well as for a foreign device, so both get the
    // fixed text.
    auto* ours = dynamic_cast<Device*>(device);
    if (!ours)
        return "not a device of this platform";
    // Points into the device's own string: copy it before the next refused call or the device's
    // last Release.
    return ours->LastError().c_str();
}
