// The settings store: any bytes as the settings file, then reads of a few
// values and a write; a write reported as done must read back, and the
// values that were in the file before it must be kept.
#include "fuzz_device.h"
#include "platform/os/win32.h"
#include "support/temp_folder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
    DWORD before = 0;
    const bool had = os::ReadSettingDword(L"Software\\Fuzz", L"Kept", &before);
    DWORD value = 0;
    os::ReadSettingDword(key, name, &value);
    const DWORD written = DWORD(size * 2654435761u);
    if (os::WriteSettingDword(key, name, written)) {
        DWORD back = 0;
        if (!os::ReadSettingDword(key, name, &back) || back != written)
            fuzz::Broken("a value reported written does not read back");
        DWORD after = 0;
        // Lookups join key and name and ignore ASCII case.
        std::wstring joined = key + L"\\" + name;
        for (wchar_t& c : joined)
            c = c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c;
        const bool same = joined == L"software\\fuzz\\kept";
        if (had && !same && (!os::ReadSettingDword(L"Software\\Fuzz", L"Kept", &after) || after != before))
            fuzz::Broken("a write lost another value");
    }
    return 0;
}
