// Basic Win32 types, result codes and macros the program and the platform
// layers are written against. Only declarations live here; the functions that
// act on windows, messages and the settings store are in win32.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = int;
using FLOAT = float;
using CHAR = char;
using WCHAR = wchar_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using LPVOID = void*;
using HANDLE = void*;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HRESULT = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using SIZE_T = std::size_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
// The standard headers included above normally define NULL already, so this fallback is seldom
// reached.
#define NULL nullptr
#endif

#define CALLBACK
#define WINAPI
#define MAX_PATH 260
// 0x80000000 does not fit a positive int, so the cast gives the lowest int, -2147483648. No
// sensible screen coordinate collides with it.
#define CW_USEDEFAULT ((int)0x80000000)

// Text macros: the program's strings are wide, as on the platform it names.
#define BF_WIDEN2(x) L##x
// The argument is expanded before BF_WIDEN2 pastes the L onto it: BF_WIDEN(__FILE__) gives a wide
// path literal, while BF_WIDEN2(__FILE__) would give the unknown name L__FILE__.
#define BF_WIDEN(x) BF_WIDEN2(x)
#define TEXT(x) BF_WIDEN2(x)
#define _T(x) BF_WIDEN2(x)

// Opaque handles.
struct HWND__;
using HWND = HWND__*;
// Each kind of handle points to a struct of its own that is only declared here, so passing an
// HDROP where an HWND is wanted does not compile. All of them still convert silently to HANDLE,
// which is void*.
struct HDROP__;
using HDROP = HDROP__*; // files dropped on a window (WM_DROPFILES)
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HICON__;
using HICON = HICON__*;
struct HMENU__;
using HMENU = HMENU__*;
struct HACCEL__;
using HACCEL = HACCEL__*;
struct HMONITOR__;
using HMONITOR = HMONITOR__*;
struct HKEY__;
using HKEY = HKEY__*;

struct POINT {
    LONG x;
    LONG y;
};
// Right and bottom lie one past the last pixel: GetClientRect fills {0, 0, 640, 480} for a 640 x
// 480 client area, whose last column is 639.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
// Both views share the same eight bytes. On a little-endian machine a QuadPart of 0x100000002
// reads as LowPart 2 and HighPart 1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

// Gives an unsigned 0 to 65535. For coordinates, which can be negative, use GET_X_LPARAM and
// GET_Y_LPARAM.
#define LOWORD(l) ((WORD)(((std::uintptr_t)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((std::uintptr_t)(l)) >> 16) & 0xffff))
// The first argument becomes the low half, and both are cut to 16 bits: MAKELONG(640, 480) is
// 0x01E00280. The high half is widened to DWORD before the shift, so its top bit is not shifted
// into the sign of an int.
#define MAKELONG(a, b)                                                                                       \
    ((LONG)(((WORD)(((std::uintptr_t)(a)) & 0xffff)) | ((DWORD)((WORD)(((std::uintptr_t)(b)) & 0xffff)))     \
                                                           << 16))
// Going through DWORD keeps the upper half of a 64-bit LPARAM zero even when the packed value has
// bit 31 set.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
// The cast to short brings the sign back: a low word of 0xFFFB is -5, not 65531. Points left of or
// above the client area need this.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
// Signed as well: one notch backwards arrives as 0xFF88, which is -120, or -WHEEL_DELTA.
#define GET_WHEEL_DELTA_WPARAM(wp) ((short)HIWORD(wp))
#define WHEEL_DELTA 120

// ---------------------------------------------------------------------------
// Result codes
// ---------------------------------------------------------------------------
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
// Only the sign bit decides, so S_FALSE is a success even though it differs from S_OK.
#define FAILED(hr) (((HRESULT)(hr)) < 0)
// MAKE_HRESULT(1, 7, 0x57) gives 0x80070057, the value of E_INVALIDARG. The parts are not masked,
// so a code above 0xFFFF would spill into the facility bits.
#define MAKE_HRESULT(sev, fac, code)                                                                         \
    ((HRESULT)(((unsigned long)(sev) << 31) | ((unsigned long)(fac) << 16) | ((unsigned long)(code))))

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_ABORT ((HRESULT)0x80004004)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define E_ACCESSDENIED ((HRESULT)0x80070005)
#define E_HANDLE ((HRESULT)0x80070006)

// ---------------------------------------------------------------------------
// Window messages (the subset the framework and the program see)
// ---------------------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
// lParam packs the client size as MAKELPARAM(width, height), 16 bits for each side.
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_GETMINMAXINFO 0x0024
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
// The SYS key messages are the plain ones plus 4 (0x0100 becomes 0x0104). A handler that looks
// only at WM_KEYDOWN misses F10 and keys pressed with Alt.
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSCOMMAND 0x0112
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
// Right-button messages are the left ones plus 3 and middle ones plus 6. The X buttons break the
// pattern, since the wheel takes 0x020A.
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_XBUTTONDOWN 0x020B
#define WM_XBUTTONUP 0x020C
#define WM_XBUTTONDBLCLK 0x020D
#define WM_CAPTURECHANGED 0x0215
#define WM_DROPFILES 0x0233 // wParam: HDROP
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_IME_COMPOSITION 0x010F
#define WM_USER 0x0400

// WM_SIZE wParam
#define SIZE_RESTORED 0
// Width and height are both 0 with this type, because ClientPixels reports an empty client area
// for a minimised window. Check for it before dividing by the height.
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_ACTIVATE wParam
#define WA_INACTIVE 0
#define WA_ACTIVE 1

// Mouse-message wParam button flags
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define MK_XBUTTON1 0x0020
#define MK_XBUTTON2 0x0040

// Key-message lParam bits
#define KF_ALTDOWN 0x2000 // in HIWORD(lParam): bit 29 of lParam
// Key-up messages carry this bit too, so it marks an auto-repeat only when KF_UP is clear.
#define KF_REPEAT 0x4000  // in HIWORD(lParam): bit 30 of lParam, key was down before
#define KF_UP 0x8000      // in HIWORD(lParam): bit 31 of lParam, key is being released

// ---------------------------------------------------------------------------
// Virtual-key codes
// ---------------------------------------------------------------------------
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_XBUTTON1 0x05
#define VK_XBUTTON2 0x06
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
// '0'-'9' are 0x30-0x39 and 'A'-'Z' are 0x41-0x5A, as their characters.
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
// The keypad digits are consecutive, so vk - VK_NUMPAD0 is the digit. They are different codes
// from '0' to '9' on the main keys.
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
// Consecutive up to F12: key Fn is VK_F1 + n - 1, so F10 is 0x79.
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
// Punctuation keys, named after the US layout's characters.
#define VK_OEM_1 0xBA      // ';'
#define VK_OEM_PLUS 0xBB   // '='
#define VK_OEM_COMMA 0xBC  // ','
#define VK_OEM_MINUS 0xBD  // '-'
#define VK_OEM_PERIOD 0xBE // '.'
#define VK_OEM_2 0xBF      // '/'
#define VK_OEM_3 0xC0      // '`'
#define VK_OEM_4 0xDB      // '['
#define VK_OEM_5 0xDC      // '\\'
#define VK_OEM_6 0xDD      // ']'
#define VK_OEM_7 0xDE      // '\''

// WM_XBUTTON* HIWORD(wParam)
#define XBUTTON1 0x0001
#define XBUTTON2 0x0002

// ---------------------------------------------------------------------------
// Message boxes
// ---------------------------------------------------------------------------
#define MB_OK 0x00000000
// The button set is a number in the low four bits, not a group of flags: MB_YESNOCANCEL (3)
// contains the bit of MB_OKCANCEL (1). Compare type & 0xF with the constants.
#define MB_OKCANCEL 0x00000001
#define MB_YESNOCANCEL 0x00000003
#define MB_YESNO 0x00000004
#define MB_ICONERROR 0x00000010
#define MB_ICONHAND MB_ICONERROR
#define MB_ICONQUESTION 0x00000020
// Icons are numbers too: 0x30 is MB_ICONERROR and MB_ICONQUESTION combined, so compare type &
// 0xF0.
#define MB_ICONWARNING 0x00000030
#define MB_ICONEXCLAMATION MB_ICONWARNING
#define MB_ICONINFORMATION 0x00000040
#define MB_DEFBUTTON1 0x00000000
// MB_YESNO | MB_DEFBUTTON2 is 0x104, and without a display such a box answers IDNO.
#define MB_DEFBUTTON2 0x00000100
#define MB_SETFOREGROUND 0x00010000
#define MB_TOPMOST 0x00040000

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// ShowWindow commands
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_MAXIMIZE 3
#define SW_SHOWMAXIMIZED 3
// ShowWindow has no case of its own for this, so it shows the window and leaves a minimised or
// maximised state alone.
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_RESTORE 9

// PeekMessage
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Fonts (D3DXCreateFont arguments)
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define FF_DONTCARE 0

// DrawText flags
#define DT_TOP 0x00000000
// DT_TOP and DT_LEFT are 0, so no bit test can find them; they hold when the other alignment flags
// are absent.
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
