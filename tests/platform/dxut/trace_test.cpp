// The exit-code table, the symbolic names of result codes, and the trace
// routine's debugger line and message-box text (both on standard error, where
// no box can be shown; BF_MSGBOX_ANSWER answers the boxes).
#include "platform/dxut/DXUT.h"
#include "platform/dxut/errors.h"

#include "platform/os/env_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the error tables, the trace routine and the checking and releasing macros against exact
// text. The fixture removes the display variables so that message boxes go to standard error, and
// its helper captures that stream around one trace call, giving back both the result code and the
// text. The setting that allows boxes outlives a single test, so the fixture saves it beforehand
// and puts it back afterwards. The helper below narrows wide names so that they can be printed in
// failure messages.
std::string Utf8(const std::wstring& w) {
    return os::ToUtf8(w);
}

// The numeric column pins each code to a literal, so a changed macro value fails here even if the
// tables change with it. The exit code is the last hex digit plus one: 0x80040901 gives 2 and
// 0x80040909 gives 10.
TEST(DxutErrors, ExitCodeTable) {
    const struct {
        HRESULT code;
        unsigned value;
        int exitCode;
        const wchar_t* name;
        const wchar_t* message;
    } table[] = {
        {DXUTERR_NODIRECT3D, 0x80040901, 2, L"DXUTERR_NODIRECT3D",
         L"Could not initialize Direct3D. You may want to check that the latest version of DirectX is "
         L"correctly "
         L"installed on your system.  Also make sure that this program was compiled with header files that "
         L"match "
         L"the installed DirectX DLLs."},
        {DXUTERR_NOCOMPATIBLEDEVICES, 0x80040902, 3, L"DXUTERR_NOCOMPATIBLEDEVICES",
         L"Could not find any compatible Direct3D devices."},
        {DXUTERR_MEDIANOTFOUND, 0x80040903, 4, L"DXUTERR_MEDIANOTFOUND",
         L"Could not find required media. Ensure that the DirectX SDK is correctly installed."},
        {DXUTERR_NONZEROREFCOUNT, 0x80040904, 5, L"DXUTERR_NONZEROREFCOUNT",
         L"The D3D device has a non-zero reference count, meaning some objects were not released."},
        {DXUTERR_CREATINGDEVICE, 0x80040905, 6, L"DXUTERR_CREATINGDEVICE",
         L"Failed creating the Direct3D device."},
        {DXUTERR_RESETTINGDEVICE, 0x80040906, 7, L"DXUTERR_RESETTINGDEVICE",
         L"Failed resetting the Direct3D device."},
        {DXUTERR_CREATINGDEVICEOBJECTS, 0x80040907, 8, L"DXUTERR_CREATINGDEVICEOBJECTS",
         L"Failed creating Direct3D device objects."},
        {DXUTERR_RESETTINGDEVICEOBJECTS, 0x80040908, 9, L"DXUTERR_RESETTINGDEVICEOBJECTS",
         L"Failed resetting Direct3D device objects."},
        {DXUTERR_INCORRECTVERSION, 0x80040909, 10, L"DXUTERR_INCORRECTVERSION",
         L"Incorrect version of Direct3D and/or D3DX."},
    };
    // The sizes must agree before the rows are compared, so a framework error added without a row
    // here fails the test.
    ASSERT_EQ(dxut::FrameworkErrors().size(), std::size(table));
    for (const auto& row : table) {
        EXPECT_EQ(static_cast<unsigned>(row.code), row.value) << Utf8(row.name);
        EXPECT_EQ(dxut::ExitCodeFor(row.code), row.exitCode) << Utf8(row.name);
        EXPECT_STREQ(DXUTGetErrorName(row.code), row.name);
        ASSERT_NE(dxut::MessageFor(row.code, false), nullptr);
        EXPECT_STREQ(dxut::MessageFor(row.code, false), row.message);
    }
    // The second argument selects the remote-session wording for this code; the table above holds
    // the text given when it is false.
    EXPECT_STREQ(dxut::MessageFor(DXUTERR_NOCOMPATIBLEDEVICES, true),
                 L"Direct3D does not work over a remote session.");
    // Anything else is "any other failure" and has no message of its own.
    EXPECT_EQ(dxut::ExitCodeFor(E_FAIL), 1);
    // Having a symbolic name is not enough for an exit code of its own: this code is named by the
    // lookup, yet it ends with 1.
    EXPECT_EQ(dxut::ExitCodeFor(D3DERR_INVALIDCALL), 1);
    EXPECT_EQ(dxut::MessageFor(E_FAIL, false), nullptr);
}

// The MAKE_HRESULT rows continue from the literal 0x88760B55, whose low part is 2901 in decimal,
// so 2902 is 0x88760B56. The last row covers a code outside the lookup, which must yield a
// printable name and not null.
TEST(DxutErrors, SymbolicNames) {
    const struct {
        HRESULT code;
        const wchar_t* name;
    } table[] = {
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
        {D3DERR_INVALIDCALL, L"D3DERR_INVALIDCALL"},
        {D3DERR_NOTAVAILABLE, L"D3DERR_NOTAVAILABLE"},
        {D3DERR_OUTOFVIDEOMEMORY, L"D3DERR_OUTOFVIDEOMEMORY"},
        {D3DERR_DEVICELOST, L"D3DERR_DEVICELOST"},
        {D3DERR_DEVICENOTRESET, L"D3DERR_DEVICENOTRESET"},
        {D3DERR_NOTFOUND, L"D3DERR_NOTFOUND"},
        {D3DERR_MOREDATA, L"D3DERR_MOREDATA"},
        {D3DERR_DRIVERINTERNALERROR, L"D3DERR_DRIVERINTERNALERROR"},
        {D3DERR_WRONGTEXTUREFORMAT, L"D3DERR_WRONGTEXTUREFORMAT"},
        {static_cast<HRESULT>(0x88760B55), L"D3DXERR_INVALIDMESH"},
        {MAKE_HRESULT(1, 0x876, 2902), L"D3DXERR_CANNOTATTRSORT"},
        {MAKE_HRESULT(1, 0x876, 2903), L"D3DXERR_SKINNINGNOTSUPPORTED"},
        {MAKE_HRESULT(1, 0x876, 2904), L"D3DXERR_TOOMANYINFLUENCES"},
        {MAKE_HRESULT(1, 0x876, 2905), L"D3DXERR_INVALIDDATA"},
        {MAKE_HRESULT(1, 0x876, 2906), L"D3DXERR_LOADEDMESHHASNODATA"},
        {MAKE_HRESULT(1, 0x876, 2907), L"D3DXERR_DUPLICATENAMEDFRAGMENT"},
        {MAKE_HRESULT(1, 0x876, 2908), L"D3DXERR_CANNOTREMOVELASTITEM"},
        {static_cast<HRESULT>(0x12345678), L"Unknown"},
    };
    for (const auto& row : table)
        EXPECT_STREQ(DXUTGetErrorName(row.code), row.name);
    // The number is written as eight lowercase hex digits padded with zeros, so 0x2a becomes
    // 0x0000002a.
    EXPECT_EQ(dxut::ErrorCodeText(D3DERR_INVALIDCALL), L"D3DERR_INVALIDCALL (0x8876086c)");
    EXPECT_EQ(dxut::ErrorCodeText(S_OK), L"S_OK (0x00000000)");
    EXPECT_EQ(dxut::ErrorCodeText(0x2a), L"Unknown (0x0000002a)");
}

class DxutTrace : public testing::Test {
  protected:
    // An answer left in the environment would decide the boxes for the tests, so it is removed
    // too; tests that expect a box set their own answer.
    void SetUp() override {
        env_.Unset("DISPLAY");
        env_.Unset("WAYLAND_DISPLAY");
        env_.Unset("BF_MSGBOX_ANSWER");
        saved_ = DXUTGetShowMsgBoxOnError();
    }
    void TearDown() override { DXUTSetShowMsgBoxOnError(saved_); }

    // Returns the trace routine's result unchanged and stores the captured text in err, replacing
    // what an earlier call left there. One string can therefore serve several calls in a test.
    HRESULT Trace(const char* file, DWORD line, HRESULT hr, const WCHAR* msg, bool box, std::string* err) {
        testing::internal::CaptureStderr();
        const HRESULT result = DXUTTrace(file, line, hr, msg, box);
        *err = testing::internal::GetCapturedStderr();
        return result;
    }
    os_test::EnvGuard env_;
    bool saved_ = true;
};

TEST_F(DxutTrace, DebuggerLine) {
    // Boxes are allowed here, but each call passes false for its own box argument, so just the
    // debugger line is expected.
    DXUTSetShowMsgBoxOnError(true);
    std::string err;
    EXPECT_EQ(Trace("app/main.cpp", 123, D3DERR_INVALIDCALL, L"g_pEffect->BeginPass(iPass)", false, &err),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(err, "app/main.cpp(123): g_pEffect->BeginPass(iPass) hr=D3DERR_INVALIDCALL (0x8876086c)\n");

    // An empty call text leaves no gap before "hr=", and the null text in the next case gives the
    // same form.
    EXPECT_EQ(Trace("resources/lifecycle.cpp", 7, DXUTERR_MEDIANOTFOUND, L"", false, &err),
              DXUTERR_MEDIANOTFOUND);
    EXPECT_EQ(err, "resources/lifecycle.cpp(7): hr=DXUTERR_MEDIANOTFOUND (0x80040903)\n");

    // A code without a known name is still returned unchanged, and its number appears after
    // "Unknown".
    EXPECT_EQ(Trace("x.cpp", 0, static_cast<HRESULT>(0x80001234), nullptr, false, &err),
              static_cast<HRESULT>(0x80001234));
    EXPECT_EQ(err, "x.cpp(0): hr=Unknown (0x80001234)\n");
}

TEST_F(DxutTrace, MessageBoxText) {
    DXUTSetShowMsgBoxOnError(true);
    env_.Set("BF_MSGBOX_ANSWER", "no");
    std::string err;
    Trace("filter/frame.cpp", 42, E_FAIL, L"pd3dDevice->Clear(0, NULL, D3DCLEAR_TARGET, 0, 1.0f, 0)", true,
          &err);
    // The debugger line comes first and the box text follows in the same stream. The file, line
    // and code therefore appear twice, once in each layout.
    EXPECT_EQ(
        err,
        "filter/frame.cpp(42): pd3dDevice->Clear(0, NULL, D3DCLEAR_TARGET, 0, 1.0f, 0) hr=E_FAIL "
        "(0x80004005)\n"
        "Unexpected error encountered: File: filter/frame.cpp\nLine: 42\nError Code: E_FAIL (0x80004005)\n"
        "Calling: pd3dDevice->Clear(0, NULL, D3DCLEAR_TARGET, 0, 1.0f, 0)\n"
        "Do you want to debug the application?\n");

    // Without a call text the "Calling:" line is left out.
    Trace("a.cpp", 1, E_OUTOFMEMORY, L"", true, &err);
    EXPECT_EQ(err,
              "a.cpp(1): hr=E_OUTOFMEMORY (0x8007000e)\n"
              "Unexpected error encountered: File: a.cpp\nLine: 1\nError Code: E_OUTOFMEMORY (0x8007000e)\n"
              "Do you want to debug the application?\n");
}

TEST_F(DxutTrace, YesWithoutADebuggerGoesOn) {
    DXUTSetShowMsgBoxOnError(true);
    env_.Set("BF_MSGBOX_ANSWER", "yes");
    std::string err;
    // A break without a debugger would end the test process.
    EXPECT_EQ(Trace("a.cpp", 1, E_FAIL, L"f()", true, &err), E_FAIL);
    // Shows that the box really appeared and took the "yes". Without this check the test would
    // also pass if no question had been asked.
    EXPECT_NE(err.find("Do you want to debug the application?"), std::string::npos);
}

// A box needs both the global setting and the call's own argument. Each half turns one of them off
// and compares the whole output, so any box text would fail it.
TEST_F(DxutTrace, NoBoxWhenNotAskedOrWhenBoxesAreOff) {
    std::string err;
    DXUTSetShowMsgBoxOnError(false);
    Trace("a.cpp", 2, E_FAIL, L"f()", true, &err);
    EXPECT_EQ(err, "a.cpp(2): f() hr=E_FAIL (0x80004005)\n");
    DXUTSetShowMsgBoxOnError(true);
    Trace("a.cpp", 3, E_FAIL, L"f()", false, &err);
    EXPECT_EQ(err, "a.cpp(3): f() hr=E_FAIL (0x80004005)\n");
}

// The checking macros report the call as written, with the file relative to
// the project root and the line of the call.
HRESULT Fails(int) {
    // The argument is ignored; it is there so that the macros have a call with visible spacing to
    // report.
    return D3DERR_NOTAVAILABLE;
}
// Sets the flag only if execution gets past the macro, which lets the caller see whether V_RETURN
// left the function early.
HRESULT CheckedReturn(int* reached) {
    // The macros store the result in a local variable of this name, so a function using them has
    // to declare it.
    HRESULT hr;
    // The reported text keeps the spacing written here.
    // clang-format off
    V_RETURN( Fails( 1 ) );
    // clang-format on
    *reached = 1;
    return S_OK;
}

TEST_F(DxutTrace, MacrosPassTheSourceText) {
    DXUTSetShowMsgBoxOnError(false);
    HRESULT hr;
    // The call under test must stay on the line directly after the one that computes its line
    // number; anything inserted between them makes the expected number wrong. Turning a macro
    // argument into text reduces each run of spaces to one, so the two spaces before the 2 are
    // reported as one.
    testing::internal::CaptureStderr();
    // clang-format off
    const int line = __LINE__ + 1;
    V( Fails(  2 ) );
    // clang-format on
    std::string err = testing::internal::GetCapturedStderr();
    // V keeps the failure in hr and lets the function go on, unlike V_RETURN, which is checked
    // next.
    EXPECT_EQ(hr, D3DERR_NOTAVAILABLE);
    EXPECT_EQ(err, "tests/platform/dxut/trace_test.cpp(" + std::to_string(line) +
                       "): Fails( 2 ) hr=D3DERR_NOTAVAILABLE (0x8876086a)\n");

    int reached = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CheckedReturn(&reached), D3DERR_NOTAVAILABLE);
    err = testing::internal::GetCapturedStderr();
    // Still zero, so V_RETURN handed back the failure before the assignment that follows it.
    EXPECT_EQ(reached, 0);
    // The line number lies inside the other function and is not known here, so the search starts
    // after it.
    EXPECT_NE(err.find("): Fails( 1 ) hr=D3DERR_NOTAVAILABLE"), std::string::npos) << err;

    // A call that succeeds reports nothing.
    testing::internal::CaptureStderr();
    V(S_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The counted object lives on the stack and its Release only lowers the count without deleting
// anything, so the count can still be read after the macro has run. It starts at 1 and must reach
// 0 after one release.
TEST(DxutMacros, SafeReleaseAndDelete) {
    struct Counted : IUnknown {
        ULONG refs = 1;
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override { return --refs; }
    } obj;
    Counted* p = &obj;
    SAFE_RELEASE(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(obj.refs, 0u);
    SAFE_RELEASE(p); // null: nothing happens

    int* one = new int(1);
    SAFE_DELETE(one);
    EXPECT_EQ(one, nullptr);
    // Memory from new[] has to be freed with delete[], hence the separate array macro; like the
    // other two, it leaves the pointer null.
    int* many = new int[3];
    SAFE_DELETE_ARRAY(many);
    EXPECT_EQ(many, nullptr);
}

} // namespace
