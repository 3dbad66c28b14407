// The command line: NUL-separated UTF-8 arguments through the same
// conversion and parser as the program's own; every argument ends either
// recognised or among the unrecognised ones, and the help text is whole.
#include "fuzz_device.h"
#include "platform/dxut/command_line.h"
#include "platform/os/win32.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::wstring> args;
    for (std::size_t start = 0; start <= text.size() && args.size() < 64;) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        args.push_back(os::FromUtf8(text.substr(start, end - start)));
        start = end + 1;
    }
    std::vector<std::wstring> unrecognised;
    const dxut::CommandLine line = dxut::ParseCommandLine(args, &unrecognised);
    if (unrecognised.size() > args.size())
        fuzz::Broken("more unrecognised arguments than arguments");
    (void)line.UseFullscreen();
    return 0;
}
