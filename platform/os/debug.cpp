// Debugger output (standard error, UTF-8, unchanged and flushed), debugger
// detection through /proc/self/status, and DebugBreak.
#include "platform/os/state.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// All output meets in one writer, wide text being converted first, and DebugBreak consults the
// debugger check before raising its signal.
void WriteRaw(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

void OutputDebugStringW(LPCWSTR text) {
    if (text)
        WriteRaw(os::ToUtf8(text));
}

void OutputDebugStringA(LPCSTR text) {
    if (text)
        WriteRaw(text);
}

BOOL IsDebuggerPresent() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The prefix is 10 characters long; atol skips the whitespace after it, and a nonzero
        // process id means a tracer is attached.
        if (line.rfind("TracerPid:", 0) == 0)
            return std::atol(line.c_str() + 10) != 0 ? TRUE : FALSE;
    }
    return FALSE;
}

void DebugBreak() {
    // Without a tracer, SIGTRAP would by default end the process.
    if (IsDebuggerPresent())
        std::raise(SIGTRAP);
}

namespace os::detail {
void DebugLine(const std::string& text) {
    WriteRaw(text + "\n");
}
} // namespace os::detail
