// The command line: NUL-separated UTF-8 arguments through the same
// conversion and parser as the program's own (with and without its picture
// operand); every argument ends either recognised or among the unrecognised
// ones, and the operand changes the outcome of one argument at most.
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
    // The program's own parse takes a picture operand: at most one argument
    // more is accepted, and the rest of the outcome stays.
    std::vector<std::wstring> unrecognisedWithOperand;
    const dxut::CommandLine withOperand = dxut::ParseCommandLine(args, &unrecognisedWithOperand, true);
    if (unrecognisedWithOperand.size() > unrecognised.size() ||
        unrecognisedWithOperand.size() + 1 < unrecognised.size())
        fuzz::Broken("the picture operand changed more than one argument's outcome");
    if (withOperand.image && withOperand.image->size() > dxut::kMaxPathOperand)
        fuzz::Broken("a picture operand longer than its limit");
    if (withOperand.width != line.width || withOperand.help != line.help)
        fuzz::Broken("the picture operand changed an option");
    return 0;
}
