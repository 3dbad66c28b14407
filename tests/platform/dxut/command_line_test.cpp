// The command-line parser: matching rules, values, precedence and what is
// reported as unrecognised, as a table of arguments and outcomes.
#include "platform/dxut/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using dxut::CommandLine;

// These tests feed argument lists to the command-line parser and compare both of its results: the
// options it understood and the arguments it could not use. Two tables of Outcome rows cover
// parsing without and with a picture operand; each row runs on its own, and a failure is reported
// with the row's label. Smaller tests check the length limit of a value, the matching of a single
// option, and the help text.
struct Outcome {
    // Only the arguments themselves, without a program name in front: in the operand table a path
    // in first place is taken as the picture.
    std::vector<std::wstring> args;
    // The arguments expected back as unrecognised, in their original order and spelling, prefix
    // and value included.
    std::vector<std::wstring> unrecognised;
    // Tests just the fields a row is about. The other fields are not compared, so a row that must
    // rule out a side effect has to say so, as the rows with !c.screenshot do.
    std::function<bool(const CommandLine&)> check;
    const char* what;
};

// Leaves the parser's third argument at its default, which keeps the picture operand off: a bare
// word such as "x" is then reported as unrecognised. unrecognised may be null when a test does not
// need the list.
CommandLine Parse(const std::vector<std::wstring>& args, std::vector<std::wstring>* unrecognised) {
    return dxut::ParseCommandLine(args, unrecognised);
}

TEST(DxutCommandLine, TableOfArgumentsAndOutcomes) {
    // One digit more than the 255 characters a value may have. Cut or not, the number is far
    // beyond the largest size, so the outcome is the same.
    const std::wstring long256(256, L'7');
    // A test such as !c.width asks whether the option is absent, which is not the same as zero:
    // -forcevsync:0 must set its field to 0, while -forcevsync alone leaves it unset. The rows at
    // the limits fix the accepted ranges, 1 to 16384 for a size and 1 to 1000000 for benchmark
    // frames; a value outside is refused, not clamped. The control-character row joins two strings
    // because a 9 directly after \x01 would be read as part of the escape.
    const std::vector<Outcome> cases = {
        {{},
         {},
         [](const CommandLine& c) { return !c.width && !c.windowed && !c.fullscreen && !c.forceVsync; },
         "no arguments: nothing set"},
        {{L"-width:800"}, {}, [](const CommandLine& c) { return c.width == 800; }, "-width:800"},
        {{L"-WIDTH:800"}, {}, [](const CommandLine& c) { return c.width == 800; }, "name in any case"},
        {{L"/Height:600"}, {}, [](const CommandLine& c) { return c.height == 600; }, "slash prefix"},
        {{L"-widthx"},
         {L"-widthx"},
         [](const CommandLine& c) { return !c.width; },
         "name must end at ':' or end"},
        {{L"-width"}, {L"-width"}, [](const CommandLine& c) { return !c.width; }, "value missing"},
        {{L"-width:"}, {L"-width:"}, [](const CommandLine& c) { return !c.width; }, "empty value"},
        {{L"-width:abc"},
         {L"-width:abc"},
         [](const CommandLine& c) { return !c.width; },
         "value not a number"},
        {{L"-width:0"}, {L"-width:0"}, [](const CommandLine& c) { return !c.width; }, "zero is no size"},
        {{L"-height:0"}, {L"-height:0"}, [](const CommandLine& c) { return !c.height; }, "zero height"},
        {{L"-width:16384"}, {}, [](const CommandLine& c) { return c.width == 16384; }, "largest size"},
        {{L"-width:16385"},
         {L"-width:16385"},
         [](const CommandLine& c) { return !c.width; },
         "size beyond the largest"},
        {{L"-width:800 600"},
         {},
         [](const CommandLine& c) { return c.width == 800; },
         "value cut at a blank"},
        {{L"-width:640\t1"}, {}, [](const CommandLine& c) { return c.width == 640; }, "value cut at a tab"},
        {{std::wstring(L"-width:320\x01") + L"9"},
         {},
         [](const CommandLine& c) { return c.width == 320; },
         "value cut at a control character"},
        {{L"/windowed"}, {}, [](const CommandLine& c) { return c.windowed && c.UseWindowed(); }, "/windowed"},
        {{L"-windowed:yes"}, {}, [](const CommandLine& c) { return c.windowed; }, "flag with a value"},
        {{L"-fullscreen"}, {}, [](const CommandLine& c) { return c.UseFullscreen(); }, "-fullscreen"},
        {{L"-fullscreen", L"-windowed"},
         {},
         [](const CommandLine& c) { return c.UseWindowed() && !c.UseFullscreen(); },
         "windowed wins over fullscreen"},
        {{L"-forcehal", L"-forceref"},
         {},
         [](const CommandLine& c) { return c.UseREF() && !c.UseHAL(); },
         "forceref wins over forcehal"},
        {{L"-forcehal"}, {}, [](const CommandLine& c) { return c.UseHAL() && !c.UseREF(); }, "-forcehal"},
        {{L"-forceswvp", L"-forcehwvp", L"-forcepurehwvp"},
         {},
         [](const CommandLine& c) { return c.UsePureHWVP() && !c.UseHWVP() && !c.UseSWVP(); },
         "forcepurehwvp wins over the other two"},
        {{L"-forceswvp", L"-forcehwvp"},
         {},
         [](const CommandLine& c) { return c.UseHWVP() && !c.UseSWVP() && !c.UsePureHWVP(); },
         "forcehwvp wins over forceswvp"},
        {{L"-forceswvp"}, {}, [](const CommandLine& c) { return c.UseSWVP(); }, "-forceswvp alone"},
        {{L"-forcevsync:1"}, {}, [](const CommandLine& c) { return c.forceVsync == 1; }, "-forcevsync:1"},
        {{L"-forcevsync:0"}, {}, [](const CommandLine& c) { return c.forceVsync == 0; }, "-forcevsync:0"},
        {{L"-forcevsync:7"},
         {},
         [](const CommandLine& c) { return c.forceVsync == 7; },
         "-forcevsync:7 kept as given"},
        {{L"-forcevsync"},
         {L"-forcevsync"},
         [](const CommandLine& c) { return !c.forceVsync; },
         "-forcevsync needs a value"},
        {{L"-constantframetime"},
         {},
         [](const CommandLine& c) { return c.constantFrameTime == dxut::kDefaultConstantFrameTime; },
         "-constantframetime defaults to 0.0333"},
        {{L"-constantframetime:0.5"},
         {},
         [](const CommandLine& c) { return c.constantFrameTime == 0.5f; },
         "-constantframetime:0.5"},
        {{L"-constantframetime:-1"},
         {L"-constantframetime:-1"},
         [](const CommandLine& c) { return !c.constantFrameTime; },
         "negative step refused"},
        {{L"-quitafterframe:10"},
         {},
         [](const CommandLine& c) { return c.quitAfterFrame == 10; },
         "-quitafterframe:10"},
        {{L"-quitafterframe"},
         {L"-quitafterframe"},
         [](const CommandLine& c) { return !c.quitAfterFrame; },
         "-quitafterframe needs a value"},
        {{L"-adapter:1"}, {}, [](const CommandLine& c) { return c.adapter == 1; }, "-adapter:1"},
        {{L"-startx:-20", L"-starty:30"},
         {},
         [](const CommandLine& c) { return c.startX == -20 && c.startY == 30; },
         "window position"},
        {{L"-noerrormsgboxes", L"-nostats", L"-relaunchmce", L"-automation"},
         {},
         [](const CommandLine& c) { return c.noErrorMsgBoxes && c.noStats && c.relaunchMCE && c.automation; },
         "plain switches"},
        {{L"-screenshot:/tmp/f.png"},
         {},
         [](const CommandLine& c) { return c.screenshot == L"/tmp/f.png"; },
         "-screenshot:<path>"},
        {{L"-screenshot"},
         {L"-screenshot"},
         [](const CommandLine& c) { return !c.screenshot; },
         "-screenshot needs a path"},
        {{L"-image:/tmp/my picture.png"},
         {},
         [](const CommandLine& c) { return c.image == L"/tmp/my"; },
         "-image:<path> (the value ends at a blank)"},
        {{L"-image:"},
         {},
         [](const CommandLine& c) { return c.image == L""; },
         "-image: with no value: the scene"},
        {{L"-image"}, {L"-image"}, [](const CommandLine& c) { return !c.image; }, "-image needs its colon"},
        {{L"-view:truth", L"-readout"},
         {},
         [](const CommandLine& c) { return c.view == L"truth" && c.readout; },
         "-view:<mode> and -readout"},
        {{L"-view:sideways", L"-view"},
         {L"-view:sideways", L"-view"},
         [](const CommandLine& c) { return !c.view; },
         "-view takes one of the view names"},
        {{L"-FX:shaders/mine.fx"},
         {},
         [](const CommandLine& c) { return c.effectFile == L"shaders/mine.fx" && !c.screenshot; },
         "-fx:<path>"},
        {{L"-fx", L"-fx:", L"-fxx:a.fx"},
         {L"-fx", L"-fx:", L"-fxx:a.fx"},
         [](const CommandLine& c) { return !c.effectFile; },
         "-fx needs a path"},
        {{},
         {},
         [](const CommandLine& c) { return !c.Benchmark() && !c.benchmarkFrames && !c.benchmarkJson; },
         "no benchmark unless asked for"},
        {{L"-benchmark"},
         {},
         [](const CommandLine& c) { return c.Benchmark() && c.BenchmarkFrames() == 300; },
         "-benchmark: 300 frames"},
        {{L"-BENCHMARK:20"},
         {},
         [](const CommandLine& c) { return c.Benchmark() && c.BenchmarkFrames() == 20; },
         "-benchmark:20"},
        {{L"-benchmark:1"}, {}, [](const CommandLine& c) { return c.BenchmarkFrames() == 1; }, "one frame"},
        {{L"-benchmark:1000000"},
         {},
         [](const CommandLine& c) { return c.BenchmarkFrames() == 1000000; },
         "the most frames"},
        {{L"-benchmark:0"},
         {L"-benchmark:0"},
         [](const CommandLine& c) { return !c.Benchmark(); },
         "no frames"},
        {{L"-benchmark:1000001"},
         {L"-benchmark:1000001"},
         [](const CommandLine& c) { return !c.Benchmark(); },
         "too many frames"},
        {{L"-benchmark:abc"},
         {L"-benchmark:abc"},
         [](const CommandLine& c) { return !c.Benchmark(); },
         "frames not a number"},
        {{L"-benchmark:-5"},
         {L"-benchmark:-5"},
         [](const CommandLine& c) { return !c.Benchmark(); },
         "negative"},
        {{L"-benchmark:20x"},
         {L"-benchmark:20x"},
         [](const CommandLine& c) { return !c.Benchmark(); },
         "frames with a tail"},
        {{L"-benchmarks"},
         {L"-benchmarks"},
         [](const CommandLine& c) { return !c.Benchmark(); },
         "-benchmarks"},
        {{L"-benchmark-json:/tmp/b.json"},
         {},
         [](const CommandLine& c) {
             // Naming a report file is enough to turn the benchmark on, with the default 300
             // frames. -benchmark must not claim this argument, since an option name has to end at
             // a colon or at the end of the argument. The path must not land in the other path
             // option either.
             return c.benchmarkJson == L"/tmp/b.json" && c.Benchmark() && c.BenchmarkFrames() == 300 &&
                    !c.screenshot;
         },
         "-benchmark-json alone benchmarks the default frames"},
        {{L"-benchmark:7", L"/Benchmark-JSON:out.json"},
         {},
         [](const CommandLine& c) { return c.BenchmarkFrames() == 7 && c.benchmarkJson == L"out.json"; },
         "frames and file together, any case, slash prefix"},
        {{L"-benchmark-json"},
         {L"-benchmark-json"},
         [](const CommandLine& c) { return !c.Benchmark(); },
         "-benchmark-json needs a path"},
        {{L"-benchmark-json:"},
         {L"-benchmark-json:"},
         [](const CommandLine& c) { return !c.Benchmark(); },
         "-benchmark-json with an empty path"},
        {{L"-help"}, {}, [](const CommandLine& c) { return c.help; }, "-help"},
        {{L"--help"}, {}, [](const CommandLine& c) { return c.help; }, "--help"},
        {{L"--version"}, {}, [](const CommandLine& c) { return c.version && !c.help; }, "--version"},
        {{L"--width:800"},
         {L"--width:800"},
         [](const CommandLine& c) { return !c.width; },
         "a doubled dash is not an option prefix"},
        {{L"width:800"},
         {L"width:800"},
         [](const CommandLine& c) { return !c.width; },
         "a non-option argument"},
        {{L""}, {L""}, [](const CommandLine&) { return true; }, "an empty argument"},
        {{L"-"}, {L"-"}, [](const CommandLine&) { return true; }, "a lone dash"},
        {{L"-bogus", L"-width:100", L"x"},
         {L"-bogus", L"x"},
         [](const CommandLine& c) { return c.width == 100; },
         "unrecognised ones are reported in order, the rest still applies"},
        {{L"-width:" + long256},
         {L"-width:" + long256},
         [](const CommandLine& c) { return !c.width; },
         "a value is cut at 255 characters (here: too large a number either way)"},
    };
    // The checks are EXPECTs, so a failing row does not hide the rows after it.
    for (const Outcome& c : cases) {
        // A new list for each row, so that nothing reported for an earlier row can be counted
        // again.
        std::vector<std::wstring> unrecognised;
        const CommandLine cl = Parse(c.args, &unrecognised);
        EXPECT_TRUE(c.check(cl)) << c.what;
        // Comparing whole vectors checks number, order and spelling at once. An argument that is
        // wrongly accepted fails here even if the row's check passes.
        EXPECT_EQ(unrecognised, c.unrecognised) << c.what;
    }
}

// With a picture operand asked for, the first argument that can only be a
// path is the image, taken whole; every option keeps its meaning.
TEST(DxutCommandLine, TableOfArgumentsWithAPictureOperand) {
    // The prefix /d/ has three characters, so 3 + 4094 = 4097 is one over the limit and 3 + 4093 =
    // 4096 below is exactly at it.
    const std::wstring long4097 = L"/d/" + std::wstring(4094, L'a');
    const std::wstring long4096 = L"/d/" + std::wstring(4093, L'a');
    // Builds the check for a row that expects this exact picture path. The inner lambda captures
    // want by value because it is stored in the table and runs after the parameter has gone; a
    // reference would dangle.
    const auto image = [](const std::wstring& want) {
        return [want](const CommandLine& c) { return c.image == want; };
    };
    // Asks for an absent image, which differs from the empty one that -image: sets.
    const auto noImage = [](const CommandLine& c) { return !c.image; };
    // The difficult arguments begin with a slash, which can introduce an option or an absolute
    // path. A slash and a plain word, with or without a colon and value, counts as an option, so
    // /bogus and /bogus:x/y are reported and never opened as pictures. A dot or a second slash
    // inside the word, as in /a.png, makes it a path. Unlike an option's value, an operand is not
    // cut at a blank or at 255 characters; above 4096 characters it is refused whole. Only one
    // operand is taken, and it replaces an earlier -image: value.
    const std::vector<Outcome> cases = {
        {{L"plain.png"}, {}, image(L"plain.png"), "a relative path"},
        {{L"/home/me/My Pictures/a b.png"},
         {},
         image(L"/home/me/My Pictures/a b.png"),
         "an absolute path, blanks kept"},
        {{L"/a.png"}, {}, image(L"/a.png"), "a file at the root"},
        {{L"sub/x:y.png"}, {}, image(L"sub/x:y.png"), "a colon in a relative path"},
        {{L"-width:100", L"a.png", L"-readout"},
         {},
         [](const CommandLine& c) { return c.image == L"a.png" && c.width == 100 && c.readout; },
         "options around the operand still apply"},
        {{L"a.png", L"b.png"}, {L"b.png"}, image(L"a.png"), "a second operand is reported"},
        {{L"/bogus"}, {L"/bogus"}, noImage, "a slash and a word is an option spelling"},
        {{L"/bogus:x/y"}, {L"/bogus:x/y"}, noImage, "a slash, a word and a value is an option spelling"},
        {{L"/width"}, {L"/width"}, noImage, "an option without its value stays unrecognised"},
        {{L"/Height:600"},
         {},
         [](const CommandLine& c) { return c.height == 600 && !c.image; },
         "slash prefix"},
        {{L"-bogus.png"}, {L"-bogus.png"}, noImage, "a dash is always an option prefix"},
        {{L"--help"}, {}, [](const CommandLine& c) { return c.help && !c.image; }, "--help"},
        {{L""}, {L""}, noImage, "an empty argument"},
        {{L"/"}, {L"/"}, noImage, "a lone slash"},
        {{long4096}, {}, image(long4096), "a path of 4096 characters"},
        {{long4097}, {long4097}, noImage, "a path over 4096 characters"},
        {{L"-image:x.png", L"y.png"}, {}, image(L"y.png"), "the later of -image: and the operand holds"},
    };
    for (const Outcome& c : cases) {
        std::vector<std::wstring> unrecognised;
        // The last argument turns the picture operand on, which is why this loop does not go
        // through Parse.
        const CommandLine cl = dxut::ParseCommandLine(c.args, &unrecognised, true);
        EXPECT_TRUE(c.check(cl)) << c.what;
        EXPECT_EQ(unrecognised, c.unrecognised) << c.what;
    }
}

// A text value that is too long is shortened and still accepted: of 300 characters the first 255
// remain. This differs from a picture operand, which is refused when it is too long.
TEST(DxutCommandLine, ValuesAreCutAt255Characters) {
    const std::wstring path(300, L'a');
    const CommandLine cl = Parse({L"-screenshot:" + path}, nullptr);
    // The checks below dereference the value, so the test has to stop here if it is absent.
    ASSERT_TRUE(cl.screenshot);
    // Together with the next line this ties kMaxOptionValue to 255; changing the constant means
    // changing the test.
    EXPECT_EQ(cl.screenshot->size(), dxut::kMaxOptionValue);
    EXPECT_EQ(*cl.screenshot, path.substr(0, 255));
}

TEST(DxutCommandLine, MatchOptionCutsTheValue) {
    bool hasValue = false;
    std::wstring value;
    // MatchOption gets the argument without its dash or slash. The upper-case argument matches the
    // lower-case name, and the value ends before the blank, so "a b" gives "a".
    ASSERT_TRUE(dxut::MatchOption(L"SCREENSHOT:a b", L"screenshot", &hasValue, &value));
    EXPECT_TRUE(hasValue);
    EXPECT_EQ(value, L"a");
    // hasValue is still true from the call before, so this match without a colon must set it to
    // false itself.
    ASSERT_TRUE(dxut::MatchOption(L"nostats", L"nostats", &hasValue, &value));
    EXPECT_FALSE(hasValue);
    // A name has to match in full: neither a longer word that begins with it nor a shortened form
    // of it is accepted.
    EXPECT_FALSE(dxut::MatchOption(L"nostatsx", L"nostats", &hasValue, &value));
    EXPECT_FALSE(dxut::MatchOption(L"nosta", L"nostats", &hasValue, &value));
}

TEST(DxutCommandLine, HelpListsEveryOptionOnItsOwnLine) {
    const std::wstring help = dxut::HelpText();
    // The names are listed by hand, so an option added to the parser is covered here only once it
    // is added to this list too.
    for (const wchar_t* name : {L"-adapter",        L"-windowed",
                                L"-fullscreen",     L"-forcehal",
                                L"-forceref",       L"-forcepurehwvp",
                                L"-forcehwvp",      L"-forceswvp",
                                L"-forcevsync",     L"-width",
                                L"-height",         L"-startx",
                                L"-starty",         L"-constantframetime",
                                L"-quitafterframe", L"-noerrormsgboxes",
                                L"-nostats",        L"-relaunchmce",
                                L"-automation",     L"-screenshot",
                                L"-benchmark",      L"-benchmark-json",
                                L"-image",          L"-view",
                                L"-readout",        L"-fx",
                                L"-help",           L"--version"}) {
        // A name counts only at the start of a line after two blanks, so a mention inside another
        // option's description does not satisfy the check.
        EXPECT_NE(help.find(std::wstring(L"\n  ") + name), std::wstring::npos)
            << "missing " << std::string(name, name + wcslen(name));
    }
    // The position of this heading is where the key searches below begin, so a line among the
    // options above cannot stand in for a key.
    const size_t keys = help.find(L"\nKeys and mouse in the window:\n");
    ASSERT_NE(keys, std::wstring::npos);
    // The blank after the short key names makes them whole words: "R " is not found in a line that
    // starts with a longer word. The last two entries are openings of phrases and need no such
    // end.
    for (const wchar_t* key : {L"Esc ", L"F2 ", L"F3 ", L"V ", L"R ", L"P ", L"Backspace ", L"right button",
                               L"drop an image file"})
        EXPECT_NE(help.find(std::wstring(L"\n  ") + key, keys), std::wstring::npos)
            << "missing key " << std::string(key, key + wcslen(key));
}

} // namespace
