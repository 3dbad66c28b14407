// Diagnostics of the utility library: debugger lines for refused inputs.
#include "platform/d3dx/core/report.h"

#include "platform/os/win32.h"

namespace d3dx {

void ReportLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    OutputDebugStringW(os::FromUtf8(line).c_str());
}

void ReportFileError(std::string_view file, std::string_view what) {
    std::string line(file);
    line += ": ";
    line += what;
    ReportLine(line);
}

void ReportFileError(std::string_view file, int line, std::string_view what) {
    std::string text(file);
    text += '(' + std::to_string(line) + "): ";
    text += what;
    ReportLine(text);
}

} // namespace d3dx
