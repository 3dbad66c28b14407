// The settings store: any bytes as the settings file, then reads of a few
// values and a write; a write reported as done must read back, and the
// values and the other lines that were in the file before it must be kept; a
// write refused must leave the file as it was.
#include "fuzz_device.h"
#include "platform/os/win32.h"
#include "support/temp_folder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The settings live in a temporary folder, removed when the program ends.
const std::filesystem::path& SettingsFile() {
    static const testsupport::TempFolder folder;
    static const std::filesystem::path file = [] {
        const std::filesystem::path home = folder.path();
        std::filesystem::create_directories(home / "bilateral-filter");
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        return home / "bilateral-filter" / "settings";
    }();
    return file;
}

std::string FileBytes() {
    std::ifstream in(SettingsFile(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::wstring LowerAscii(std::wstring text) {
    for (wchar_t& c : text)
        c = c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c;
    return text;
}

// Every line of `before` is in `after`, except lines that set `joined` (key
// and name joined, lowered), which the write replaces.
bool KeepsOtherLines(const std::string& before, const std::string& after, const std::wstring& joined) {
    std::istringstream lines(before);
    std::string line;
    size_t from = 0;
    while (std::getline(lines, line)) {
        const std::size_t eq = line.rfind('=');
        if (eq != std::string::npos && LowerAscii(os::FromUtf8(line.substr(0, eq))) == joined)
            continue;
        const std::size_t at = after.find(line + "\n", from);
        if (at == std::string::npos)
            return false;
        from = at + line.size() + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The key and name are the first line of the input, split at its last
    // backslash; the rest is the file.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = std::min(input.find('\n'), input.size());
    const std::string first = input.substr(0, newline);
    const std::size_t slash = first.rfind('\\');
    const std::wstring key = os::FromUtf8(slash == std::string::npos ? "Fuzz" : first.substr(0, slash));
    const std::wstring name = os::FromUtf8(slash == std::string::npos ? first : first.substr(slash + 1));
    {
        std::ofstream out(SettingsFile(), std::ios::binary | std::ios::trunc);
        out << input.substr(std::min(newline + 1, input.size()));
    }
    const std::string bytesBefore = FileBytes();
    DWORD before = 0;
    const bool had = os::ReadSettingDword(L"Software\\Fuzz", L"Kept", &before);
    DWORD value = 0;
    os::ReadSettingDword(key, name, &value);
    const DWORD written = DWORD(size * 2654435761u);
    const std::wstring joined = LowerAscii(key + L"\\" + name);
    if (!os::WriteSettingDword(key, name, written)) {
        if (FileBytes() != bytesBefore)
            fuzz::Broken("a refused write changed the file");
    } else {
        if (!KeepsOtherLines(bytesBefore, FileBytes(), joined))
            fuzz::Broken("a write lost a line it did not replace");
        DWORD back = 0;
        if (!os::ReadSettingDword(key, name, &back) || back != written)
            fuzz::Broken("a value reported written does not read back");
        DWORD after = 0;
        // Lookups join key and name and ignore ASCII case.
        const bool same = joined == L"software\\fuzz\\kept";
        if (had && !same && (!os::ReadSettingDword(L"Software\\Fuzz", L"Kept", &after) || after != before))
            fuzz::Broken("a write lost another value");
    }
    return 0;
}
