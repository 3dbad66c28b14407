// The trace routine's debugger lines ("file(line): text hr=NAME (0x...)")
// read back from a program's standard error.
#pragma once

#include "platform/os/win32.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// "E_FAIL (0x80004005)": how the trace routine names a code it knows.
inline std::string CodeText(const char* name, HRESULT hr) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hr));
    return std::string(name) + " (0x" + hex + ")";
}

// The debugger lines of `err` that come from source file `file`.
inline std::vector<std::string> TraceLinesOf(const std::string& err, const std::string& file) {
    std::vector<std::string> out;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(file + "(", 0) == 0)
            out.push_back(line);
    return out;
}

// Whether `line` is "<file>(<decimal line>): <text> hr=<code>"; code "*"
// stands for any "NAME (0x........)".
inline bool IsTraceLine(const std::string& line, const std::string& file, const std::string& text,
                        const std::string& code) {
    const std::string head = file + "(";
    if (line.rfind(head, 0) != 0)
        return false;
    size_t i = head.size();
    const size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9')
        ++i;
    if (i == digits)
        return false;
    const std::string rest = line.substr(i);
    if (code != "*")
        return rest == "): " + text + " hr=" + code;
    const std::string head2 = "): " + text + " hr=";
    return rest.rfind(head2, 0) == 0 && rest.size() > head2.size() + 12 && rest.back() == ')' &&
           rest.compare(rest.size() - 12, 3, "(0x") == 0;
}

// How many lines of `err` report `text` with `code` from `file`.
inline int CountTraceLines(const std::string& err, const std::string& file, const std::string& text,
                           const std::string& code) {
    int n = 0;
    for (const std::string& line : TraceLinesOf(err, file))
        n += IsTraceLine(line, file, text, code) ? 1 : 0;
    return n;
}

} // namespace testsupport
