// The framework's error table (code, exit code, name, message) and the table
// of symbolic names for the trace routine.
#include "platform/dxut/errors.h"

#include "platform/dxut/DXUT.h"

#include <cstdio>
#include <string>

namespace dxut {
namespace {

// Turns result codes into names, messages and exit codes by linear search over two constant
// tables. The first holds the framework's own codes with all three; the second holds only names
// for system, Direct3D and D3DX codes. FindFrameworkError is the lookup that the exit code,
// message and name functions build on, and the name search goes on to the second table when the
// first has no match. The tables are constant and hold pointers to literals, so pointers handed
// out stay valid for the whole run and must not be freed.
constexpr FrameworkError kFrameworkErrors[] = {
    {DXUTERR_NODIRECT3D, 2, L"DXUTERR_NODIRECT3D",
     L"Could not initialize Direct3D. You may want to check that the latest version of DirectX is correctly "
     L"installed on your system.  Also make sure that this program was compiled with header files that match "
     L"the installed DirectX DLLs."},
    {DXUTERR_NOCOMPATIBLEDEVICES, 3, L"DXUTERR_NOCOMPATIBLEDEVICES",
     L"Could not find any compatible Direct3D devices."},
    {DXUTERR_MEDIANOTFOUND, 4, L"DXUTERR_MEDIANOTFOUND",
     L"Could not find required media. Ensure that the DirectX SDK is correctly installed."},
    {DXUTERR_NONZEROREFCOUNT, 5, L"DXUTERR_NONZEROREFCOUNT",
     L"The D3D device has a non-zero reference count, meaning some objects were not released."},
    {DXUTERR_CREATINGDEVICE, 6, L"DXUTERR_CREATINGDEVICE", L"Failed creating the Direct3D device."},
    {DXUTERR_RESETTINGDEVICE, 7, L"DXUTERR_RESETTINGDEVICE", L"Failed resetting the Direct3D device."},
    {DXUTERR_CREATINGDEVICEOBJECTS, 8, L"DXUTERR_CREATINGDEVICEOBJECTS",
     L"Failed creating Direct3D device objects."},
    {DXUTERR_RESETTINGDEVICEOBJECTS, 9, L"DXUTERR_RESETTINGDEVICEOBJECTS",
     L"Failed resetting Direct3D device objects."},
    {DXUTERR_INCORRECTVERSION, 10, L"DXUTERR_INCORRECTVERSION",
     L"Incorrect version of Direct3D and/or D3DX."},
};

// Stands in for the table's message for DXUTERR_NOCOMPATIBLEDEVICES only; the exit code remains 3
// in either case.
constexpr const wchar_t* kRemoteSessionMessage = L"Direct3D does not work over a remote session.";

struct Name {
    HRESULT code;
    const wchar_t* name;
};

// The D3DX codes are spelled out so that this table does not depend on the
// utility library's headers.
#define BF_D3DX_CODE(n) MAKE_HRESULT(1, 0x876, 2900 + (n))

// Searched from the top, and the first equal code wins. The D3DX rows are computed:
// BF_D3DX_CODE(1) is severity 1, facility 0x876 and code 2901 (0xB55), which gives 0x88760B55.
constexpr Name kNames[] = {
    {S_OK, L"S_OK"},
    {S_FALSE, L"S_FALSE"},
    {E_FAIL, L"E_FAIL"},
    {E_INVALIDARG, L"E_INVALIDARG"},
    {E_OUTOFMEMORY, L"E_OUTOFMEMORY"},
    {E_NOTIMPL, L"E_NOTIMPL"},
    {E_NOINTERFACE, L"E_NOINTERFACE"},
    {E_POINTER, L"E_POINTER"},
    {E_ABORT, L"E_ABORT"},
    {E_UNEXPECTED, L"E_UNEXPECTED"},
    {E_ACCESSDENIED, L"E_ACCESSDENIED"},
    {E_HANDLE, L"E_HANDLE"},
    {D3DERR_WRONGTEXTUREFORMAT, L"D3DERR_WRONGTEXTUREFORMAT"},
    {D3DERR_UNSUPPORTEDCOLOROPERATION, L"D3DERR_UNSUPPORTEDCOLOROPERATION"},
    {D3DERR_UNSUPPORTEDCOLORARG, L"D3DERR_UNSUPPORTEDCOLORARG"},
    {D3DERR_UNSUPPORTEDALPHAOPERATION, L"D3DERR_UNSUPPORTEDALPHAOPERATION"},
    {D3DERR_UNSUPPORTEDALPHAARG, L"D3DERR_UNSUPPORTEDALPHAARG"},
    {D3DERR_TOOMANYOPERATIONS, L"D3DERR_TOOMANYOPERATIONS"},
    {D3DERR_CONFLICTINGTEXTUREFILTER, L"D3DERR_CONFLICTINGTEXTUREFILTER"},
    {D3DERR_UNSUPPORTEDFACTORVALUE, L"D3DERR_UNSUPPORTEDFACTORVALUE"},
    {D3DERR_CONFLICTINGRENDERSTATE, L"D3DERR_CONFLICTINGRENDERSTATE"},
    {D3DERR_UNSUPPORTEDTEXTUREFILTER, L"D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {D3DERR_CONFLICTINGTEXTUREPALETTE, L"D3DERR_CONFLICTINGTEXTUREPALETTE"},
    {D3DERR_DRIVERINTERNALERROR, L"D3DERR_DRIVERINTERNALERROR"},
    {D3DERR_NOTFOUND, L"D3DERR_NOTFOUND"},
    {D3DERR_MOREDATA, L"D3DERR_MOREDATA"},
    {D3DERR_DEVICELOST, L"D3DERR_DEVICELOST"},
    {D3DERR_DEVICENOTRESET, L"D3DERR_DEVICENOTRESET"},
    {D3DERR_NOTAVAILABLE, L"D3DERR_NOTAVAILABLE"},
    {D3DERR_OUTOFVIDEOMEMORY, L"D3DERR_OUTOFVIDEOMEMORY"},
    {D3DERR_INVALIDDEVICE, L"D3DERR_INVALIDDEVICE"},
    {D3DERR_INVALIDCALL, L"D3DERR_INVALIDCALL"},
    {D3DERR_DRIVERINVALIDCALL, L"D3DERR_DRIVERINVALIDCALL"},
    {D3DERR_WASSTILLDRAWING, L"D3DERR_WASSTILLDRAWING"},
    {D3DOK_NOAUTOGEN, L"D3DOK_NOAUTOGEN"},
    {BF_D3DX_CODE(0), L"D3DXERR_CANNOTMODIFYINDEXBUFFER"},
    {BF_D3DX_CODE(1), L"D3DXERR_INVALIDMESH"},
    {BF_D3DX_CODE(2), L"D3DXERR_CANNOTATTRSORT"},
    {BF_D3DX_CODE(3), L"D3DXERR_SKINNINGNOTSUPPORTED"},
    {BF_D3DX_CODE(4), L"D3DXERR_TOOMANYINFLUENCES"},
    {BF_D3DX_CODE(5), L"D3DXERR_INVALIDDATA"},
    {BF_D3DX_CODE(6), L"D3DXERR_LOADEDMESHHASNODATA"},
    {BF_D3DX_CODE(7), L"D3DXERR_DUPLICATENAMEDFRAGMENT"},
    {BF_D3DX_CODE(8), L"D3DXERR_CANNOTREMOVELASTITEM"},
};

#undef BF_D3DX_CODE

} // namespace

std::span<const FrameworkError> FrameworkErrors() {
    // The span views the static array, so nothing is copied.
    return kFrameworkErrors;
}

const FrameworkError* FindFrameworkError(HRESULT hr) {
    for (const FrameworkError& e : kFrameworkErrors) {
        if (e.code == hr)
            return &e;
    }
    return nullptr;
}

int ExitCodeFor(HRESULT hr) {
    const FrameworkError* e = FindFrameworkError(hr);
    // A code without an entry gives 1, and that includes success codes such as S_OK, so call this
    // only for a failure.
    return e ? e->exitCode : 1;
}

const wchar_t* MessageFor(HRESULT hr, bool remoteSession) {
    // This test has to come before the lookup, because the table has an entry for the same code
    // and would supply the ordinary message.
    if (hr == DXUTERR_NOCOMPATIBLEDEVICES && remoteSession)
        return kRemoteSessionMessage;
    const FrameworkError* e = FindFrameworkError(hr);
    // Null tells DisplayErrorMessage that there is nothing to show.
    return e ? e->message : nullptr;
}

std::wstring ErrorCodeText(HRESULT hr) {
    wchar_t hex[16];
    // HRESULT is signed, so it is cast to match %x. The precision pads to eight digits, which fit
    // the buffer with the terminator: E_FAIL becomes "E_FAIL (0x80004005)" and S_FALSE "S_FALSE
    // (0x00000001)".
    std::swprintf(hex, 16, L"%0.8x", static_cast<unsigned>(hr));
    return std::wstring(DXUTGetErrorName(hr)) + L" (0x" + hex + L")";
}

} // namespace dxut

const WCHAR* WINAPI DXUTGetErrorName(HRESULT hr) {
    // The framework's codes have no rows in kNames, so they are resolved here first.
    if (const dxut::FrameworkError* e = dxut::FindFrameworkError(hr))
        return e->name;
    for (const dxut::Name& n : dxut::kNames) {
        if (n.code == hr)
            return n.name;
    }
    // The result is never null, which lets ErrorCodeText build a string from it without a check.
    return L"Unknown";
}
