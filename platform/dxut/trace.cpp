// The trace routine: one debugger line per reported failure and, on request
// with message boxes on, a box asking whether to debug.
#include "platform/dxut/errors.h"
#include "platform/dxut/framework.h"

namespace dxut {
namespace {

// An empty call drops out together with its space, so the line reads "file(line): hr=code". The
// newline is part of the text because OutputDebugStringW adds none.
std::wstring TraceLine(const std::wstring& file, const std::wstring& line, const std::wstring& call,
                       const std::wstring& code) {
    std::wstring text = file + L"(" + line + L"): ";
    if (!call.empty())
        text += call + L" ";
    text += L"hr=" + code + L"\n";
    return text;
}

std::wstring BoxText(const std::wstring& file, const std::wstring& line, const std::wstring& call,
                     const std::wstring& code) {
    std::wstring text = L"File: " + file + L"\nLine: " + line + L"\nError Code: " + code + L"\n";
    if (!call.empty())
        text += L"Calling: " + call + L"\n";
    text += L"Do you want to debug the application?";
    return text;
}

} // namespace
} // namespace dxut

// Returns hr unchanged, so a caller can report a failure and pass it on in one expression. Null
// file and message pointers are accepted and become empty text.
HRESULT WINAPI DXUTTrace(const CHAR* strFile, DWORD dwLine, HRESULT hr, const WCHAR* strMsg,
                         bool bPopMsgBox) {
    const std::wstring file = os::FromUtf8(strFile ? strFile : "");
    const std::wstring line = std::to_wstring(dwLine);
    const std::wstring call = strMsg ? strMsg : L"";
    const std::wstring code = dxut::ErrorCodeText(hr);
    // Written before the box opens, so the line is there while the box still waits for an answer,
    // and also when no box is shown.
    OutputDebugStringW(dxut::TraceLine(file, line, call, code).c_str());

    if (bPopMsgBox && dxut::GetState().showMsgBoxOnError) {
        const std::wstring text = dxut::BoxText(file, line, call, code);
        const int answer = MessageBoxW(GetForegroundWindow(), text.c_str(), L"Unexpected error encountered",
                                       MB_ICONERROR | MB_YESNO);
        // DebugBreak raises a breakpoint exception, which would normally end a process that has no
        // debugger attached; in that case Yes acts like No.
        if (answer == IDYES && IsDebuggerPresent())
            DebugBreak();
    }
    return hr;
}
