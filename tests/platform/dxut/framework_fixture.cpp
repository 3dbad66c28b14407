// The recorder's callbacks and the framework fixture.
#include "framework_fixture.h"

namespace dxut_test {
namespace {

// Records what the framework does to its callbacks and gives the tests a fresh start each time.
// The callbacks write to the one Recorder behind Rec() and read from it which failure to produce,
// so a test sets the switches before Start and reads the events afterwards. SetUp shuts the
// framework down, clears the recorder and registers the callbacks; Start then goes through
// initialisation, window and device. This counter lives outside the Recorder, so SetUp has to zero
// it separately.
int g_resetCalls = 0;

HRESULT CALLBACK OnCreated(IDirect3DDevice9* device, const D3DSURFACE_DESC*, void*) {
    Recorder& r = Rec();
    r.events.push_back("created");
    // The surface holds a reference to its device until TearDown releases it, which is what makes
    // the reference-count check fire.
    if (r.leakAtCreate) {
        device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &r.leaked, NULL);
    }
    return r.failCreate;
}

HRESULT CALLBACK OnReset(IDirect3DDevice9*, const D3DSURFACE_DESC* desc, void*) {
    Recorder& r = Rec();
    // Recorded before the result is chosen, so a reset that fails still shows up in the events.
    r.events.push_back("reset");
    r.resets.push_back(*desc);
    ++g_resetCalls;
    return g_resetCalls == r.failResetAt ? r.failResetWith : S_OK;
}

void CALLBACK OnLost(void*) {
    Rec().events.push_back("lost");
}

void CALLBACK OnDestroyed(void*) {
    Rec().events.push_back("destroyed");
}

void CALLBACK OnFrameMove(IDirect3DDevice9*, double time, float elapsed, void*) {
    Recorder& r = Rec();
    ++r.frameMoves;
    r.times.push_back(time);
    r.elapsed.push_back(elapsed);
    // Runs after the counters and times are stored, so the hook sees the current frame's number
    // and can change what happens next.
    if (r.onFrame)
        r.onFrame(r.frameMoves);
}

void CALLBACK OnFrameRender(IDirect3DDevice9* device, double, float, void*) {
    ++Rec().frameRenders;
    if (SUCCEEDED(device->BeginScene())) {
        device->Clear(0, NULL, D3DCLEAR_TARGET, D3DCOLOR_XRGB(10, 20, 30), 1.0f, 0);
        device->EndScene();
    }
}

} // namespace

Recorder& Rec() {
    static Recorder r;
    return r;
}

bool CALLBACK RecordIsAcceptable(D3DCAPS9*, D3DFORMAT, D3DFORMAT, bool, void*) {
    ++Rec().acceptableCalls;
    return !Rec().acceptNothing;
}

bool CALLBACK RecordModify(DXUTDeviceSettings* settings, const D3DCAPS9*, void*) {
    ++Rec().modifyCalls;
    if (Rec().forceBackBufferFormat != D3DFMT_UNKNOWN)
        settings->pp.BackBufferFormat = Rec().forceBackBufferFormat;
    return true;
}

void RegisterRecorder() {
    DXUTSetCallbackDeviceCreated(OnCreated, nullptr);
    DXUTSetCallbackDeviceReset(OnReset, nullptr);
    DXUTSetCallbackDeviceLost(OnLost, nullptr);
    DXUTSetCallbackDeviceDestroyed(OnDestroyed, nullptr);
    DXUTSetCallbackFrameMove(OnFrameMove, nullptr);
    DXUTSetCallbackFrameRender(OnFrameRender, nullptr);
}

void FrameworkTest::SetUp() {
    // Message boxes never wait: their text goes to standard error.
    env_.Set("BF_MSGBOX_ANSWER", "ok");
    DXUTShutdown();
    Rec() = Recorder{};
    g_resetCalls = 0;
    Args({});
    RegisterRecorder();
}

void FrameworkTest::TearDown() {
    if (capturing_)
        EndCapture();
    DXUTShutdown();
    // Released after the shutdown, so that the reference is still held while the framework lets go
    // of the device.
    SAFE_RELEASE(Rec().leaked);
    Args({});
}

void FrameworkTest::Args(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"bilateral-filter"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // By reference: the pointers must point into the strings of "all", not into loop copies that
    // end with each pass.
    for (std::string& a : all)
        argv.push_back(a.data());
    dxut::SetProcessArguments(static_cast<int>(argv.size()), argv.data());
}

HRESULT FrameworkTest::Start(int width, int height, const wchar_t* title) {
    // Stops at the first failure and returns its code, so a test can compare the result of Start
    // with the expected error.
    HRESULT hr = DXUTInit(true, true, true, true);
    if (FAILED(hr))
        return hr;
    hr = DXUTCreateWindow(title);
    if (FAILED(hr))
        return hr;
    return DXUTCreateDevice(D3DADAPTER_DEFAULT, true, width, height, RecordIsAcceptable, RecordModify,
                            nullptr);
}

bool FrameworkTest::RefOffered() {
    D3DCAPS9 caps{};
    IDirect3D9* d3d = DXUTGetD3DObject();
    // A null object counts as "not offered", which covers a call made before the object exists.
    return d3d && SUCCEEDED(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps));
}

void FrameworkTest::BeginCapture() {
    testing::internal::CaptureStderr();
    capturing_ = true;
}

std::string FrameworkTest::EndCapture() {
    capturing_ = false;
    return testing::internal::GetCapturedStderr();
}

} // namespace dxut_test
