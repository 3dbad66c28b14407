// The framework's command-line options: the option table, the parser (a pure
// function of the argument list) and the help text.
//
// Matching: an argument begins with '/' or '-'; the option name is compared
// without regard to case and must be followed by the end of the argument or
// by ':'; the value after the colon runs up to the first blank or control
// character and is at most 255 characters long. Arguments that do not match,
// and options that need a value and have none, are returned as unrecognised.
//
// A program that takes a picture as its operand ("bilateral-filter IMAGE", as
// a desktop's "Open With" runs it) asks for it: then the first argument that
// can only be a path is taken whole as "image" (blanks included, up to
// kMaxPathOperand characters). A path is an argument that does not begin
// with '-' and, when it begins with '/', is no option spelling: what follows
// the slash up to any ':' holds a '/' or a '.' ("/home/me/a.png", "/a.png";
// "/bogus" and "/bogus:x" stay unrecognised).
#pragma once

#include "platform/os/win32_types.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dxut {

// Longest option value kept; longer values are cut here.
inline constexpr size_t kMaxOptionValue = 255;
// Longest picture operand taken (PATH_MAX); a longer one is unrecognised.
inline constexpr size_t kMaxPathOperand = 4096;
// Step of "constantframetime" when it has no value.
inline constexpr float kDefaultConstantFrameTime = 0.0333f;
// Frames of "benchmark" when it has no value, and the most it takes.
inline constexpr int kDefaultBenchmarkFrames = 300;
inline constexpr int kMaxBenchmarkFrames = 1000000;

// The names "view" takes, in the order a key cycles through them.
inline constexpr const wchar_t* kViewNames[] = {L"split", L"filtered", L"original", L"truth", L"error"};

struct CommandLine {
    std::optional<int> adapter;
    bool windowed = false;
    bool fullscreen = false;
    bool forceHAL = false;
    bool forceREF = false;
    bool forcePureHWVP = false;
    bool forceHWVP = false;
    bool forceSWVP = false;
    std::optional<int> forceVsync; // 0, 1 or any other number as given
    std::optional<int> width;
    std::optional<int> height;
    std::optional<int> startX;
    std::optional<int> startY;
    std::optional<float> constantFrameTime; // seconds per frame
    std::optional<int> quitAfterFrame;
    bool noErrorMsgBoxes = false;
    bool noStats = false;
    bool relaunchMCE = false;
    bool automation = false;
    // Beyond the platform's options.
    std::optional<std::wstring> screenshot;    // PNG path written at exit
    std::optional<int> benchmarkFrames;        // frames to time
    std::optional<std::wstring> benchmarkJson; // results written there at exit
    std::optional<std::wstring> image;         // picture in place of the scene; empty: the scene
    std::optional<std::wstring> view;          // one of kViewNames
    bool readout = false;                      // error readout shown from the start
    std::optional<std::wstring> effectFile;    // "fx": the program's effect file instead of its default
    bool help = false;
    bool version = false;

    // Precedence among options that contradict each other.
    bool UseREF() const { return forceREF; }
    bool UseHAL() const { return forceHAL && !forceREF; }
    bool UseWindowed() const { return windowed; }
    bool UseFullscreen() const { return fullscreen && !windowed; }
    bool UsePureHWVP() const { return forcePureHWVP; }
    bool UseHWVP() const { return forceHWVP && !forcePureHWVP; }
    bool UseSWVP() const { return forceSWVP && !forceHWVP && !forcePureHWVP; }
    // "benchmark-json" alone times the default number of frames.
    bool Benchmark() const { return benchmarkFrames || benchmarkJson; }
    int BenchmarkFrames() const { return benchmarkFrames.value_or(kDefaultBenchmarkFrames); }
};

// Parses the arguments after the program name. Unrecognised arguments are
// appended to `unrecognised` (when not null) as they were given.
CommandLine ParseCommandLine(std::span<const std::wstring> args, std::vector<std::wstring>* unrecognised,
                             bool imageOperand = false);

// One line per option, for "-help".
std::wstring HelpText();

// The option-name test on its own: true when `arg` (after its '/' or '-') is
// `name` followed by the end or ':'; `value` receives the cut value.
bool MatchOption(std::wstring_view body, std::wstring_view name, bool* hasValue, std::wstring* value);

} // namespace dxut
