// bf-fxc's command line: what it asks for, the parser and the help text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace fxc {

// Exit codes.
inline constexpr int kExitCompiled = 0;
inline constexpr int kExitErrors = 1; // the file does not compile, cannot be read, or fails a check
inline constexpr int kExitUsage = 2;

// Longest name or value of a -D define; more defines than kMaxDefines are refused.
inline constexpr std::size_t kMaxDefineText = 1024;
inline constexpr std::size_t kMaxDefines = 256;

struct Options {
    std::string file;
    std::optional<std::string> target; // -T: fx_2_0, or a shader profile every shader of its stage must fit
    std::optional<std::string> technique;                     // -E: only this technique
    std::vector<std::pair<std::string, std::string>> defines; // -D NAME[=VALUE], VALUE "1" when left out
    bool disasm = false;
    bool glsl = false;
    bool help = false;
};

// Parses the arguments after the program name. On bad usage returns nothing
// and sets `error` to one line saying what was wrong.
std::optional<Options> ParseOptions(std::span<const std::string> args, std::string* error);

// The one-line usage (ends in a newline) and the whole help text.
std::string UsageLine();
std::string HelpText();

// Shader profiles -T accepts besides fx_2_0: stage letter ('v' or 'p'),
// major and minor version (2_x as 2.1). Null when `name` is none of them.
struct TargetProfile {
    char stage;
    int major;
    int minor;
};
std::optional<TargetProfile> FindTargetProfile(const std::string& name);

} // namespace fxc
