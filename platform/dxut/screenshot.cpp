// "screenshot": every presented frame is copied from the back buffer into
// memory (through a system-memory surface), and the last one is written as PNG
// at exit, with the text chunks the program gives for it.
#include "platform/dxut/framework.h"

namespace dxut {
namespace {

// Capturing runs for every frame, so a lasting failure would flood the log. One flag serves all
// the calls, and only the first failure of any of them is reported.
void ReportOnce(State& s, const wchar_t* call, HRESULT hr) {
    if (s.shotFailureReported)
        return;
    s.shotFailureReported = true;
    DXUT_ERR(call, hr);
}

// GetRenderTargetData needs a system-memory surface of the back buffer's exact size and format.
// The surface is kept between frames and replaced once one of these differs.
bool EnsureReadback(State& s, const D3DSURFACE_DESC& desc) {
    if (s.readback) {
        D3DSURFACE_DESC have{};
        s.readback->GetDesc(&have);
        if (have.Width == desc.Width && have.Height == desc.Height && have.Format == desc.Format)
            return true;
        ReleaseReadback();
    }
    const HRESULT hr = s.device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                             D3DPOOL_SYSTEMMEM, &s.readback, NULL);
    if (FAILED(hr)) {
        s.readback = nullptr;
        ReportOnce(s, L"screenshot: CreateOffscreenPlainSurface", hr);
        return false;
    }
    return true;
}

// BGRA/BGRX rows to RGB rows.
void CopyPixels(State& s, const D3DLOCKED_RECT& locked, UINT width, UINT height) {
    // The size is stored beside the pixels because WriteScreenshot runs at exit, after the device
    // has been released.
    s.shotWidth = static_cast<int>(width);
    s.shotHeight = static_cast<int>(height);
    s.shotPixels.resize(static_cast<size_t>(width) * height * 3);
    for (UINT y = 0; y < height; ++y) {
        // Pitch is the distance in bytes between rows and can exceed width * 4, so source rows are
        // stepped by it, while the destination rows are packed without padding.
        const auto* src =
            static_cast<const std::uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
        std::uint8_t* dst = s.shotPixels.data() + static_cast<size_t>(y) * width * 3;
        for (UINT x = 0; x < width; ++x) {
            // Source bytes 10, 20, 30, 255 become 30, 20, 10; the fourth byte is dropped.
            dst[3 * x + 0] = src[4 * x + 2];
            dst[3 * x + 1] = src[4 * x + 1];
            dst[3 * x + 2] = src[4 * x + 0];
        }
    }
}

} // namespace

// The function is only stored here and is called when the file is written, so its text reflects
// the program's state at exit. Null means no text.
void SetScreenshotText(ScreenshotTextFunction function) {
    GetState().shotText = function;
}

void ReleaseReadback() {
    // SAFE_RELEASE also clears the pointer, so a second call does nothing and EnsureReadback
    // creates a new surface when next needed.
    SAFE_RELEASE(GetState().readback);
}

// Must run before the device's Present, after which the back buffer's contents may be undefined.
// On a failure the pixels of the last good capture stay in place.
void CaptureBackBuffer() {
    State& s = GetState();
    IDirect3DSurface9* bb = nullptr;
    // GetBackBuffer adds a reference, which each path below must release; one left over would make
    // a later device reset fail.
    HRESULT hr = s.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    if (FAILED(hr) || !bb) {
        ReportOnce(s, L"screenshot: GetBackBuffer", FAILED(hr) ? hr : E_FAIL);
        return;
    }
    D3DSURFACE_DESC desc{};
    bb->GetDesc(&desc);
    // Both formats hold four bytes per pixel with blue first, the layout CopyPixels assumes.
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) {
        bb->Release();
        ReportOnce(s, L"screenshot: back-buffer format", D3DERR_WRONGTEXTUREFORMAT);
        return;
    }
    if (!EnsureReadback(s, desc)) {
        bb->Release();
        return;
    }
    hr = s.device->GetRenderTargetData(bb, s.readback);
    bb->Release();
    if (FAILED(hr)) {
        ReportOnce(s, L"screenshot: GetRenderTargetData", hr);
        return;
    }
    D3DLOCKED_RECT locked{};
    hr = s.readback->LockRect(&locked, NULL, D3DLOCK_READONLY);
    if (FAILED(hr)) {
        ReportOnce(s, L"screenshot: LockRect", hr);
        return;
    }
    CopyPixels(s, locked, desc.Width, desc.Height);
    s.readback->UnlockRect();
}

// False makes WriteExitNotes turn an exit code of 0 or 11 into 1.
bool WriteScreenshot(const std::wstring& path) {
    State& s = GetState();
    if (s.shotPixels.empty()) {
        OutputDebugStringW(
            (L"screenshot: no frame was presented; nothing written to " + path + L"\n").c_str());
        return false;
    }
    std::vector<os::PngText> text;
    if (s.shotText)
        for (auto& [key, value] : s.shotText())
            text.push_back({std::move(key), std::move(value)});
    std::string error;
    if (!os::WritePng(os::ToUtf8(path), s.shotWidth, s.shotHeight, 3, s.shotPixels.data(), s.shotWidth * 3,
                      &error, text)) {
        // The reason usually names the path already.
        const std::wstring reason = os::FromUtf8(error);
        const std::wstring line = reason.find(path) != std::wstring::npos
                                      ? L"screenshot: " + reason
                                      : L"screenshot: cannot write " + path + L": " + reason;
        OutputDebugStringW((line + L"\n").c_str());
        return false;
    }
    return true;
}

} // namespace dxut
