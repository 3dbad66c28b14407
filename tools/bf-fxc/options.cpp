// bf-fxc's option parser: -T, -E and -D take their value attached or as the
// next argument; a lone file name; --disasm, --glsl, --help.
#include "tools/bf-fxc/options.h"

#include <cctype>

namespace fxc {
namespace {

// A define's name must be non-empty, so "-D =5" is refused here. The casts to unsigned char are
// needed because the ctype functions are undefined for negative values, which bytes above 0x7f can
// be where char is signed.
bool IsIdentifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    return true;
}

// Tab and newline count as control characters. Bytes from 0x80 up pass, so UTF-8 text is accepted.
bool HasControl(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool AddDefine(Options& o, const std::string& text, std::string* error) {
    // Splits at the first '=' only: "A=B=C" gives A and "B=C", "A=" gives A with an empty value,
    // and "A" gives A with "1", since find returns npos and substr then takes the whole text.
    const std::size_t eq = text.find('=');
    std::string name = text.substr(0, eq);
    std::string value = eq == std::string::npos ? "1" : text.substr(eq + 1);
    if (!IsIdentifier(name)) {
        *error = "-D " + text + ": the name must be an identifier (letters, digits, '_', not a digit first)";
        return false;
    }
    if (name.size() > kMaxDefineText || value.size() > kMaxDefineText || HasControl(value)) {
        *error = "-D " + name + ": the value is longer than " + std::to_string(kMaxDefineText) +
                 " characters or holds control characters";
        return false;
    }
    // Tested before adding: with 255 stored the 256th still goes in, and the 257th is refused. A
    // repeated name is stored again, in order, and counts too.
    if (o.defines.size() >= kMaxDefines) {
        *error = "more than " + std::to_string(kMaxDefines) + " -D defines";
        return false;
    }
    o.defines.emplace_back(std::move(name), std::move(value));
    return true;
}

} // namespace

// The match is exact and case-sensitive. Minor 1 for 2_x places it between 2_0 and 3_0 when
// CheckTarget compares versions, so a 2_x shader fails against vs_2_0.
std::optional<TargetProfile> FindTargetProfile(const std::string& name) {
    // The names are also written out in ParseOptions' -T message and in HelpText, so a new row
    // here needs both changed.
    static const struct {
        const char* name;
        TargetProfile profile;
    } kProfiles[] = {
        {"vs_1_1", {'v', 1, 1}}, {"vs_2_0", {'v', 2, 0}}, {"vs_2_x", {'v', 2, 1}}, {"vs_3_0", {'v', 3, 0}},
        {"ps_2_0", {'p', 2, 0}}, {"ps_2_x", {'p', 2, 1}}, {"ps_3_0", {'p', 3, 0}},
    };
    for (const auto& p : kProfiles)
        if (name == p.name)
            return p.profile;
    return std::nullopt;
}

std::optional<Options> ParseOptions(std::span<const std::string> args, std::string* error) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help returns at once, without needing a file or looking at later arguments. A mistake in
        // an earlier argument is still reported first.
        if (a == "--help" || a == "-h" || a == "-?") {
            o.help = true;
            return o;
        }
        if (a == "--disasm") {
            o.disasm = true;
            continue;
        }
        if (a == "--glsl") {
            o.glsl = true;
            continue;
        }
        if (a.size() >= 2 && a[0] == '-' && (a[1] == 'T' || a[1] == 'E' || a[1] == 'D')) {
            std::string value = a.substr(2);
            if (value.empty()) {
                if (i + 1 >= args.size()) {
                    *error = a + " needs a value";
                    return std::nullopt;
                }
                // The next argument is taken whatever it looks like, so "-E --glsl" asks for a
                // technique named "--glsl". The reference `a` still names the option itself after
                // ++i, which the tests of a[1] below rely on.
                value = args[++i];
            }
            if (a[1] == 'T') {
                // CheckTarget dereferences FindTargetProfile's result without testing it, so an
                // unknown name must be stopped here.
                if (value != "fx_2_0" && !FindTargetProfile(value)) {
                    *error =
                        "-T " + value +
                        ": unknown target (fx_2_0, vs_1_1, vs_2_0, vs_2_x, vs_3_0, ps_2_0, ps_2_x, ps_3_0)";
                    return std::nullopt;
                }
                // A repeated -T or -E replaces the earlier value, while each -D adds one.
                o.target = value;
            } else if (a[1] == 'E') {
                o.technique = value;
            } else if (!AddDefine(o, value, error)) {
                return std::nullopt;
            }
            continue;
        }
        // A lone "-" is not an option and goes on to be taken as the file name.
        if (!a.empty() && a[0] == '-' && a != "-") {
            *error = "unknown option " + a;
            return std::nullopt;
        }
        if (!o.file.empty()) {
            *error = "more than one effect file (" + o.file + ", " + a + ")";
            return std::nullopt;
        }
        o.file = a;
    }
    // Checked after the loop, so options may stand before or after the file name. An empty
    // argument also leaves the name empty and ends here.
    if (o.file.empty()) {
        *error = "no effect file given";
        return std::nullopt;
    }
    return o;
}

std::string UsageLine() {
    return "Usage: bf-fxc FILE.fx [-T TARGET] [--disasm] [--glsl] [-D NAME[=VALUE]]... [-E TECHNIQUE]\n";
}

std::string HelpText() {
    return UsageLine() +
           "Compiles an effect file with the demo's effect compiler, as the program does, on the\n"
           "reference device. Messages go to standard error as FILE(LINE,COL): error: MESSAGE.\n"
           "\n"
           "  -T TARGET      fx_2_0 (the effect, the default), or a shader profile (vs_1_1, vs_2_0,\n"
           "                 vs_2_x, vs_3_0, ps_2_0, ps_2_x, ps_3_0) that every shader of its stage\n"
           "                 must be compiled for or below\n"
           "  -D NAME=VALUE  a define passed to the compiler (VALUE 1 when left out); repeatable\n"
           "  -E TECHNIQUE   check and print only this technique\n"
           "  --disasm       print each pass's shaders as bytecode disassembly\n"
           "  --glsl         print each pass's shaders as the GLSL the hardware device runs\n"
           "  --help         print this text\n"
           "\n"
           "Exit code: 0 compiled, 1 errors (the file does not compile or cannot be read, a\n"
           "technique or target check fails), 2 bad usage.\n";
}

} // namespace fxc
