// The framework's result codes with their exit codes and messages, and the
// symbolic names of result codes that the trace routine prints.
#pragma once

#include "platform/os/win32_types.h"

#include <span>
#include <string>

namespace dxut {

struct FrameworkError {
    HRESULT code;
    int exitCode;
    const wchar_t* name;
    const wchar_t* message;
};

// Codes 2 to 10, in exit-code order.
std::span<const FrameworkError> FrameworkErrors();
// The entry for a framework code, or null.
const FrameworkError* FindFrameworkError(HRESULT hr);
// Exit code of a failure: 2-10 for the framework's codes, 1 for any other.
int ExitCodeFor(HRESULT hr);
// The message shown for a framework code; null for other codes. The
// no-compatible-devices message has a remote-session variant.
const wchar_t* MessageFor(HRESULT hr, bool remoteSession);

// "%s (0x%0.8x)" with the symbolic name (or "Unknown") and the code.
std::wstring ErrorCodeText(HRESULT hr);

} // namespace dxut
