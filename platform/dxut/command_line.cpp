// The command-line parser and the option table with the help text.
#include "platform/dxut/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwctype>

namespace dxut {
namespace {

// MatchOption stops copying a value at the first character this accepts, so "-width:800 x" yields
// "800". The same cut applies to path values: they end at their first blank.
bool IsValueEnd(wchar_t c) {
    return c == L' ' || c == L'\t' || c < 0x20 || c == 0x7f;
}

// Folds both sides, so neither the typed text nor the table needs a particular case. The folding
// follows the C locale in force, which does not matter for the plain ASCII option names.
bool EqualNoCase(wchar_t a, wchar_t b) {
    return std::towlower(static_cast<wint_t>(a)) == std::towlower(static_cast<wint_t>(b));
}

// Whole string as a decimal integer within [lo, hi].
std::optional<int> ParseInt(const std::wstring& text, long lo, long hi) {
    // Without this test an empty string would pass as 0: wcstol converts nothing and leaves end at
    // the start, which is then also the end of the text.
    if (text.empty())
        return std::nullopt;
    // wcstol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    wchar_t* end = nullptr;
    const long v = std::wcstol(text.c_str(), &end, 10);
    // end must reach the end of the text, which rejects "12px". The range is checked while the
    // number is still a long, so the cast to int below cannot lose anything as long as lo and hi
    // fit an int.
    if (errno != 0 || end != text.c_str() + text.size() || v < lo || v > hi)
        return std::nullopt;
    return static_cast<int>(v);
}

// Accepts a whole string from 0 to 3600 inclusive, in the same way as ParseInt.
std::optional<float> ParseSeconds(const std::wstring& text) {
    if (text.empty())
        return std::nullopt;
    errno = 0;
    wchar_t* end = nullptr;
    const float v = std::wcstof(text.c_str(), &end);
    // The test is written as !(v >= 0) rather than v < 0 because wcstof also reads "nan", for
    // which every comparison is false. "inf" falls to the upper limit.
    if (errno != 0 || end != text.c_str() + text.size() || !(v >= 0.0f) || v > 3600.0f)
        return std::nullopt;
    return v;
}

// Largest back-buffer side an option may ask for.
constexpr long kMaxSide = 16384;

// Selects the branch of Apply that checks the value. OptionalSeconds and OptionalFrames accept a
// missing colon as well as nothing after it; OptionalPath needs the colon but not the text.
enum class Kind { Flag, Int, Size, Position, OptionalSeconds, OptionalFrames, Path, OptionalPath, ViewName };

// One row of the table that both ParseCommandLine and HelpText walk. A new row also needs its name
// handled in Apply, because the kind alone does not say which CommandLine member to set.
struct Option {
    // Without the leading '/' or '-', which ParseCommandLine strips before matching.
    const wchar_t* name;
    Kind kind;
    // The complete help line, padding included; HelpText only indents it.
    const wchar_t* help;
};

// In the order of the help text; the platform's options first.
constexpr Option kOptions[] = {
    {L"adapter", Kind::Int,
     L"-adapter:<n>            use adapter n instead of adapter 0 (a missing one is reported; 0 is used)"},
    {L"windowed", Kind::Flag, L"-windowed                start in a window (wins over -fullscreen)"},
    {L"fullscreen", Kind::Flag,
     L"-fullscreen              start full screen (the display's size unless -width/-height)"},
    {L"forcehal", Kind::Flag, L"-forcehal                hardware (OpenGL) device only"},
    {L"forceref", Kind::Flag,
     L"-forceref                reference (software) device only (wins over -forcehal)"},
    {L"forcepurehwvp", Kind::Flag, L"-forcepurehwvp           pure device with hardware vertex processing"},
    {L"forcehwvp", Kind::Flag, L"-forcehwvp               hardware vertex processing"},
    {L"forceswvp", Kind::Flag, L"-forceswvp               software vertex processing"},
    {L"forcevsync", Kind::Int,
     L"-forcevsync:<0|1>        0: present at once (default), 1: wait for vertical sync"},
    {L"width", Kind::Size, L"-width:<pixels>          back-buffer and window client width (1-16384)"},
    {L"height", Kind::Size, L"-height:<pixels>         back-buffer and window client height (1-16384)"},
    {L"startx", Kind::Position, L"-startx:<pixels>         window x position"},
    {L"starty", Kind::Position, L"-starty:<pixels>         window y position"},
    {L"constantframetime", Kind::OptionalSeconds,
     L"-constantframetime[:<s>] every frame advances time by s seconds (default 0.0333)"},
    {L"quitafterframe", Kind::Int,
     L"-quitafterframe:<n>      end (exit code 0) once more than n frames were presented"},
    {L"noerrormsgboxes", Kind::Flag, L"-noerrormsgboxes         no message boxes on errors"},
    {L"nostats", Kind::Flag, L"-nostats                 no frame and device statistics, frame rate 0"},
    {L"relaunchmce", Kind::Flag,
     L"-relaunchmce             accepted; there is no media-center shell to start here"},
    {L"automation", Kind::Flag,
     L"-automation              first key press or click turns on keyboard navigation in the panels"},
    {L"screenshot", Kind::Path,
     L"-screenshot:<path>       at exit, write the last presented frame there as PNG"},
    {L"benchmark", Kind::OptionalFrames,
     L"-benchmark[:<n>]         time n frames (default 300) at a constant frame time, print stage times"},
    {L"benchmark-json", Kind::Path,
     L"-benchmark-json:<path>   also write the benchmark's results there as JSON (implies -benchmark)"},
    {L"image", Kind::OptionalPath,
     L"-image:<path>            filter this picture (PNG, JPEG, TGA, BMP) instead of the 3D scene; -image: "
     L"the scene"},
    {L"view", Kind::ViewName,
     L"-view:<mode>             start in view split, filtered, original, truth (2D filter) or error (heat "
     L"map)"},
    {L"readout", Kind::Flag,
     L"-readout                 start with the PSNR and largest error of the separable filter against 2D "
     L"shown"},
    {L"fx", Kind::Path,
     L"-fx:<path>               load this effect file instead of main.fx (reloaded when saved, F5 forces "
     L"it)"},
    {L"help", Kind::Flag, L"-help, --help            print this list and exit"},
};

// The keys and mouse actions, for the help text.
constexpr const wchar_t* kKeyHelp[] = {
    L"Esc                      quit",
    L"Pause                    pause / resume time",
    L"F2                       device-settings dialog",
    L"F3                       switch between the hardware and the reference device",
    L"F5                       compile the effect file again now",
    L"F8                       wireframe on / off",
    L"Alt+Enter                windowed / full screen",
    L"W A S D, arrows          move the camera; E Q, Page Up / Down: up / down; Home: back to the start",
    L"left button + drag       turn the camera",
    L"V                        next view: split, filtered, original, truth (2D filter), error (heat map)",
    L"R                        error readout (PSNR, largest error of separable against 2D) on / off",
    L"P                        save the frame as PNG in the pictures folder, else the working folder",
    L"Backspace                back to the 3D scene from a picture",
    L"right button + drag      move the split view's divider (left button on it, once labelled)",
    L"drop an image file       filter that picture instead of the 3D scene",
};

// Stores an accepted option; false when its value is missing or malformed.
bool Apply(CommandLine& cl, const Option& opt, bool hasValue, const std::wstring& value) {
    // As a string_view, == compares the characters; on the raw pointers it would compare
    // addresses.
    const std::wstring_view name = opt.name;
    switch (opt.kind) {
    case Kind::Flag:
        // A flag ignores any value, so "-windowed:0" sets it just as "-windowed" does. A Flag row
        // whose name is absent from this chain would be accepted without any effect.
        if (name == L"windowed")
            cl.windowed = true;
        else if (name == L"fullscreen")
            cl.fullscreen = true;
        else if (name == L"forcehal")
            cl.forceHAL = true;
        else if (name == L"forceref")
            cl.forceREF = true;
        else if (name == L"forcepurehwvp")
            cl.forcePureHWVP = true;
        else if (name == L"forcehwvp")
            cl.forceHWVP = true;
        else if (name == L"forceswvp")
            cl.forceSWVP = true;
        else if (name == L"noerrormsgboxes")
            cl.noErrorMsgBoxes = true;
        else if (name == L"nostats")
            cl.noStats = true;
        else if (name == L"relaunchmce")
            cl.relaunchMCE = true;
        else if (name == L"automation")
            cl.automation = true;
        else if (name == L"readout")
            cl.readout = true;
        else if (name == L"help")
            cl.help = true;
        return true;
    case Kind::Int: {
        if (!hasValue)
            return false;
        // forcevsync keeps any int as given, negative ones included, while an adapter number or a
        // frame count below 0 is refused.
        const long lo = name == L"forcevsync" ? INT_MIN : 0;
        const auto v = ParseInt(value, lo, INT_MAX);
        if (!v)
            return false;
        if (name == L"adapter")
            cl.adapter = v;
        else if (name == L"forcevsync")
            cl.forceVsync = v;
        else if (name == L"quitafterframe")
            cl.quitAfterFrame = v;
        return true;
    }
    case Kind::Size: {
        // 0 is no size: reported like any other size out of range.
        const auto v = hasValue ? ParseInt(value, 1, kMaxSide) : std::nullopt;
        // Returning before the assignment keeps what an earlier argument stored: "-width:800
        // -width:0" leaves 800 and reports the second argument.
        if (!v)
            return false;
        (name == L"width" ? cl.width : cl.height) = v;
        return true;
    }
    // Negative positions are allowed, since a desktop can extend to the left of or above its
    // origin.
    case Kind::Position: {
        const auto v = hasValue ? ParseInt(value, -65536, 65536) : std::nullopt;
        if (!v)
            return false;
        (name == L"startx" ? cl.startX : cl.startY) = v;
        return true;
    }
    case Kind::OptionalSeconds: {
        // Only a missing value gets the default. "-constantframetime:0" stores 0, which is still a
        // set option, and "-constantframetime:x" is refused rather than defaulted.
        if (!hasValue || value.empty()) {
            cl.constantFrameTime = kDefaultConstantFrameTime;
            return true;
        }
        const auto v = ParseSeconds(value);
        if (!v)
            return false;
        cl.constantFrameTime = v;
        return true;
    }
    case Kind::OptionalFrames: {
        if (!hasValue || value.empty()) {
            cl.benchmarkFrames = kDefaultBenchmarkFrames;
            return true;
        }
        // A count above the limit is refused, not clamped: 1000001 leaves benchmarkFrames as it
        // was.
        const auto v = ParseInt(value, 1, kMaxBenchmarkFrames);
        if (!v)
            return false;
        cl.benchmarkFrames = v;
        return true;
    }
    case Kind::Path:
        // Unlike OptionalPath, an empty text counts as missing here. In the selection below,
        // benchmarkJson takes every Path name that is neither screenshot nor fx, so a further Path
        // option needs its own test there.
        if (!hasValue || value.empty())
            return false;
        (name == L"screenshot" ? cl.screenshot : name == L"fx" ? cl.effectFile : cl.benchmarkJson) = value;
        return true;
    case Kind::OptionalPath:
        // "-image:" with nothing after the colon: the scene, as without the option.
        if (!hasValue)
            return false;
        // An empty text is stored as well, so a later "-image:" replaces a picture named earlier
        // on the line.
        cl.image = value;
        return true;
    case Kind::ViewName:
        // The value is compared exactly, although option names ignore case: "-VIEW:split" is
        // accepted and "-view:Split" is not.
        for (const wchar_t* known : kViewNames) {
            if (hasValue && value == known) {
                cl.view = value;
                return true;
            }
        }
        return false;
    }
    return false;
}

// An argument that can only be a path (see command_line.h).
bool IsPathArgument(const std::wstring& arg) {
    // A leading '-' always means an option, so a file whose name starts with one has to be given
    // as "./-name.png".
    if (arg.empty() || arg[0] == L'-')
        return false;
    if (arg[0] != L'/')
        return true;
    // Only the part before a ':' is examined, so a dot inside a value does not turn an option into
    // a path: "/image:a.png" is judged by "image" alone. Without a colon, find returns npos and
    // substr takes the whole rest.
    const std::wstring_view body = std::wstring_view(arg).substr(1);
    const std::wstring_view name = body.substr(0, body.find(L':'));
    return name.find_first_of(L"/.") != std::wstring_view::npos;
}

} // namespace

// hasValue and value are written only once the name has matched; on false they keep the caller's
// contents.
bool MatchOption(std::wstring_view body, std::wstring_view name, bool* hasValue, std::wstring* value) {
    if (body.size() < name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (!EqualNoCase(body[i], name[i]))
            return false;
    }
    // The name must end here, so a longer name does not match a shorter one that begins it.
    // "benchmark-json" has '-' after "benchmark" and is passed over by that row, which lets the
    // two stand in any order in the table.
    if (body.size() > name.size() && body[name.size()] != L':')
        return false;
    *hasValue = body.size() > name.size();
    value->clear();
    // For "image:" hasValue is true and value stays empty; for "image" hasValue is false. Apply
    // relies on this difference.
    if (*hasValue) {
        // Starts one past the colon and stops at kMaxOptionValue characters; the rest is dropped
        // without an error.
        for (size_t i = name.size() + 1; i < body.size() && value->size() < kMaxOptionValue; ++i) {
            if (IsValueEnd(body[i]))
                break;
            value->push_back(body[i]);
        }
    }
    return true;
}

// Tries each argument as one of the two "--" spellings, then against the table, then as the
// picture operand. Options are applied in order, so when one is repeated the last accepted value
// stands.
CommandLine ParseCommandLine(std::span<const std::wstring> args, std::vector<std::wstring>* unrecognised,
                             bool imageOperand) {
    CommandLine cl;
    bool operandTaken = false;
    for (const std::wstring& arg : args) {
        // The usual Linux spellings of help and version.
        if (arg == L"--help") {
            // Handled before the table because only one leading '-' is stripped there: the rest,
            // "-help", would not match "help".
            cl.help = true;
            continue;
        }
        if (arg == L"--version") {
            cl.version = true;
            continue;
        }
        // matched means the name is known, accepted that its value was usable too. "-width:0" sets
        // only the first and is therefore reported.
        bool matched = false;
        bool accepted = false;
        if (!arg.empty() && (arg[0] == L'/' || arg[0] == L'-')) {
            const std::wstring_view body = std::wstring_view(arg).substr(1);
            for (const Option& opt : kOptions) {
                bool hasValue = false;
                std::wstring value;
                if (MatchOption(body, opt.name, &hasValue, &value)) {
                    matched = true;
                    accepted = Apply(cl, opt, hasValue, value);
                    break;
                }
            }
        }
        // Only the first path is taken; a second one, or one that is too long, falls through to
        // the unrecognised list.
        if (!matched && imageOperand && !operandTaken && IsPathArgument(arg) &&
            arg.size() <= kMaxPathOperand) {
            // Stored whole, without MatchOption's cut at blanks. It shares the member with
            // "-image", so whichever comes later on the line wins.
            cl.image = arg;
            operandTaken = true;
            accepted = true;
        }
        // With a null list, refused arguments are dropped silently.
        if (!accepted && unrecognised)
            unrecognised->push_back(arg);
    }
    return cl;
}

std::wstring HelpText() {
    std::wstring text = L"Usage: bilateral-filter [options] [IMAGE]\n"
                        L"Options begin with '-' or '/', names in any case, values after ':'.\n"
                        L"IMAGE, a picture file (PNG, JPEG, TGA, BMP), is filtered as with -image:IMAGE.\n";
    for (const Option& opt : kOptions) {
        text += L"  ";
        text += opt.help;
        text += L"\n";
    }
    // "--version" has no row in kOptions, being compared directly in ParseCommandLine, so its help
    // line is added by hand.
    text += L"  --version                print the version and exit\n";
    text += L"Keys and mouse in the window:\n";
    for (const wchar_t* line : kKeyHelp) {
        text += L"  ";
        text += line;
        text += L"\n";
    }
    return text;
}

} // namespace dxut
