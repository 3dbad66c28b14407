// Diagnostics of the utility library (internal): one debugger line per
// refused input, naming the file and what was wrong.
#pragma once

#include <string>
#include <string_view>

namespace d3dx {

// Writes `text` and a line break to the debugger output.
void ReportLine(std::string_view text);

// "file: what" for inputs without line structure (images). Both parts are
// written with their control characters escaped (os::EscapeControls).
void ReportFileError(std::string_view file, std::string_view what);

// "file(line): what" for text inputs.
void ReportFileError(std::string_view file, int line, std::string_view what);

} // namespace d3dx
