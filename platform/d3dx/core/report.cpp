// Diagnostics of the utility library: debugger lines for refused inputs.
#include "platform/d3dx/core/report.h"
#include "platform/d3dx/d3dx9tex.h"

#include "platform/os/files.h"
#include "platform/os/win32.h"

namespace d3dx {
namespace {
// One message per thread: a failure on one thread is neither seen nor overwritten by another, and
// no lock is needed.
thread_local std::string t_lastFileError;
} // namespace

std::string LastFileError() {
    return t_lastFileError;
}

void ClearLastFileError() {
    t_lastFileError.clear();
}

// Leaves the stored message alone; only the ReportFileError overloads set it.
void ReportLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    OutputDebugStringW(os::FromUtf8(line).c_str());
}

void ReportFileError(std::string_view file, std::string_view what) {
    // Names and reasons may quote the file's bytes: shown escaped, never as controls.
    std::string line = os::EscapeControls(file);
    line += ": ";
    line += os::EscapeControls(what);
    t_lastFileError = line;
    ReportLine(line);
}

void ReportFileError(std::string_view file, int line, std::string_view what) {
    std::string text = os::EscapeControls(file);
    text += '(' + std::to_string(line) + "): ";
    text += os::EscapeControls(what);
    t_lastFileError = text;
    ReportLine(text);
}

} // namespace d3dx
