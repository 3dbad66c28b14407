// Assembler: the text form of bytecode.h back to a Program (tests, tools).
//
// Line by line; "//" and ";" start a comment. Syntax errors of every line are
// collected ("line N: expected ..."). A program without syntax errors is then
// encoded and run through the validator, and its finding is reported at the
// line of the item it is about.
#include "platform/d3d9/shader/internal.h"

#include <algorithm>
#include <charconv>

namespace d3d9::shader {

namespace {

using namespace detail;

// Shared by both error returns in ParseRegister, so a register file added to the parser has to be
// added to this text too.
constexpr std::string_view kRegisterForms = "a register (r#, v#, c#, s#, o#, oC#, oDepth)";

// Carriage returns count as blanks, so text with CRLF line ends parses the same as text with plain
// newlines. The result is a view into the caller's characters, not a copy, as are the pieces cut
// from it later.
std::string_view Trim(std::string_view s) {
    std::size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos)
        return {};
    std::size_t end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

std::string_view StripComment(std::string_view line) {
    // npos is the largest size_t, so min picks whichever marker comes first and yields npos only
    // when both are absent.
    std::size_t cut = std::min(line.find("//"), line.find(';'));
    return cut == std::string_view::npos ? line : line.substr(0, cut);
}

std::string Quoted(std::string_view s) {
    return s.empty() ? "nothing" : "'" + std::string(s) + "'";
}

// Blank text gives an empty list, while a comma always separates two parts, even empty ones:
// "r0,,v1" gives "r0", "" and "v1", and "r0," gives "r0" and "". The empty parts are kept so that
// ExpectOperands can report them.
std::vector<std::string_view> SplitOperands(std::string_view text) {
    std::vector<std::string_view> parts;
    if (Trim(text).empty())
        return parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        parts.push_back(Trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start)));
        if (comma == std::string_view::npos)
            return parts;
        start = comma + 1;
    }
}

// Accepts plain decimal digits only: from_chars takes no sign for an unsigned type and skips no
// blanks, and the pointer check refuses trailing characters such as "1a". A number too large for
// unsigned fails through ec, one above limit through the last test. In that last case *value has
// already been written, so callers must use it only on success.
bool ParseUnsigned(std::string_view s, unsigned limit, unsigned* value) {
    if (s.empty())
        return false;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), *value);
    return ec == std::errc() && ptr == s.data() + s.size() && *value <= limit;
}

int ComponentOf(char c) {
    std::size_t i = std::string_view("xyzw").find(c);
    return i == std::string_view::npos ? -1 : int(i);
}

// Single use: parsed items, errors and line numbers pile up in the members and are never reset.
// The bool parsers share one convention: false means that an error has already been recorded, so a
// caller just returns false and each line yields at most one error. An item is appended to
// program_ only once its whole line has parsed.
class Assembler {
  public:
    std::optional<Program> Run(std::string_view text, std::string* error) {
        int lineNo = 0;
        std::size_t start = 0;
        // The test is <= so that empty text, and the empty piece after a final newline, still pass
        // through the loop once as a line. The loop then ends at the break, when no further
        // newline is found.
        while (start <= text.size()) {
            std::size_t newline = text.find('\n', start);
            std::string_view line =
                text.substr(start, newline == std::string_view::npos ? newline : newline - start);
            line_ = ++lineNo;
            std::string_view content = Trim(StripComment(line));
            if (!content.empty())
                lastLine_ = lineNo;
            ParseLine(content);
            if (newline == std::string_view::npos)
                break;
            start = newline + 1;
        }
        // ParseLine sets haveVersion_ on the first line with content, good or bad, so this is
        // reached only for text that holds nothing but blanks and comments.
        if (!haveVersion_ && errors_.empty()) {
            line_ = lineNo;
            Error("expected a version (vs_2_0, ps_3_0, ...), found the end of the text");
        }
        // The validator sees complete programs only. With a line dropped for a syntax error it
        // could report follow-on findings that vanish once that line is corrected.
        if (errors_.empty())
            Validate();
        if (!errors_.empty()) {
            if (error)
                *error = Joined();
            return std::nullopt;
        }
        // A member is not moved implicitly on return; without std::move the whole program would be
        // copied.
        return std::move(program_);
    }

  private:
    // Always returns false, so that a parser can record the error and fail in one return
    // statement. The message is tagged with the current line_, which callers must set beforehand.
    bool Error(const std::string& message) {
        errors_.push_back("line " + std::to_string(line_) + ": " + message);
        return false;
    }

    std::string Joined() const {
        std::string all;
        for (const std::string& e : errors_)
            all += (all.empty() ? "" : "\n") + e;
        return all;
    }

    // line := version | dcl | def | instruction
    void ParseLine(std::string_view line) {
        if (line.empty())
            return;
        // Either a space or a tab ends the mnemonic. Further blanks stay at the front of rest and
        // are trimmed by whoever parses it.
        std::size_t space = line.find_first_of(" \t");
        std::string_view mnemonic = line.substr(0, space);
        std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        if (!haveVersion_) {
            ParseVersion(mnemonic, rest);
            return;
        }
        if (mnemonic.starts_with("dcl_")) {
            // Declarations and definitions may be mixed freely, but both must come before the
            // code. The line number is recorded only on success, which keeps declLines_ in step
            // with program_.declarations.
            if (codeStarted_)
                Error("dcl after the first instruction: declarations come first");
            else if (ParseDeclaration(mnemonic.substr(4), rest))
                declLines_.push_back(line_);
        } else if (mnemonic == "def") {
            if (codeStarted_)
                Error("def after the first instruction: definitions come first");
            else if (ParseDefinition(rest))
                defLines_.push_back(line_);
        } else {
            // Set before parsing, so even an instruction with a syntax error closes the
            // declaration part.
            codeStarted_ = true;
            if (ParseInstruction(mnemonic, rest))
                codeLines_.push_back(line_);
        }
    }

    // version := ("vs" | "ps") "_" digit "_" (digit | "x")
    void ParseVersion(std::string_view word, std::string_view rest) {
        haveVersion_ = true; // one attempt; later lines are items
        versionLine_ = line_;
        const std::string expected = "expected a version (vs_2_0, ps_3_0, ...), found " + Quoted(word);
        // The length test comes first because the character tests index fixed positions: in
        // "vs_2_0" the underscores are at 2 and 4, the digits at 3 and 5.
        if (word.size() != 6 || word[2] != '_' || word[4] != '_' || !Trim(rest).empty()) {
            Error(expected);
            return;
        }
        std::string_view kind = word.substr(0, 2);
        char major = word[3], minor = word[5];
        bool digits = major >= '0' && major <= '9' && ((minor >= '0' && minor <= '9') || minor == 'x');
        if ((kind != "vs" && kind != "ps") || !digits) {
            Error(expected);
            return;
        }
        program_.stage = kind == "vs" ? Stage::Vertex : Stage::Pixel;
        program_.major = std::uint8_t(major - '0');
        // An "x" is stored as minor 1, so vs_2_x and vs_2_1 produce the same version in the
        // Program.
        program_.minor = std::uint8_t(minor == 'x' ? 1 : minor - '0');
    }

    // register := ("r" | "v" | "c" | "s" | "o" | "oC") digits | "oDepth"
    bool ParseRegister(std::string_view text, RegFile* file, std::uint16_t* index) {
        // "oDepth" and "oC" must be tried before the one-letter prefixes; otherwise 'o' would
        // match and leave "Depth" or "C0" to be read as a number. An empty text matches no branch,
        // keeps digits empty and is refused by ParseUnsigned below.
        if (text == "oDepth") {
            *file = RegFile::DepthOut;
            *index = 0;
            return true;
        }
        std::string_view digits;
        if (text.starts_with("oC")) {
            *file = RegFile::ColorOut;
            digits = text.substr(2);
        } else if (!text.empty()) {
            // The two tables run in parallel: the position of a letter in kPrefixes selects the
            // entry of kFiles.
            constexpr std::string_view kPrefixes = "rvcso";
            constexpr RegFile kFiles[] = {RegFile::Temp, RegFile::Input, RegFile::Const, RegFile::Sampler,
                                          RegFile::Output};
            std::size_t p = kPrefixes.find(text[0]);
            if (p == std::string_view::npos)
                return Error("expected " + std::string(kRegisterForms) + ", found " + Quoted(text));
            *file = kFiles[p];
            digits = text.substr(1);
        }
        unsigned value = 0;
        // The limit is what the 16-bit index can hold, not the size of a register file. On failure
        // *file may already be set, so the outputs count only when true is returned.
        if (!ParseUnsigned(digits, 0xFFFF, &value)) {
            return Error("expected " + std::string(kRegisterForms) + ", found " + Quoted(text));
        }
        *index = std::uint16_t(value);
        return true;
    }

    // mask := "." letters of "xyzw" in order, each at most once
    bool ParseMask(std::string_view letters, std::uint8_t* mask) {
        *mask = 0;
        int last = -1;
        for (char c : letters) {
            int comp = ComponentOf(c);
            // One comparison covers three mistakes. An unknown letter gives -1, which is never
            // above last; a repeated letter equals last; a letter out of order is below it. For
            // ".xz" the components are 0 and 2, giving mask 0b0101.
            if (comp <= last) {
                return Error("expected a write mask (letters of xyzw in order), found '." +
                             std::string(letters) + "'");
            }
            *mask |= std::uint8_t(1 << comp);
            last = comp;
        }
        if (*mask == 0)
            return Error("expected a write mask after '.'");
        return true;
    }

    // swizzle := "." 1 to 4 letters of "xyzw"; the last one repeats
    bool ParseSwizzle(std::string_view letters, std::uint8_t* swizzle) {
        if (letters.empty() || letters.size() > 4) {
            return Error("expected a swizzle (1 to 4 of x, y, z, w), found '." + std::string(letters) + "'");
        }
        *swizzle = 0;
        for (int c = 0; c < 4; ++c) {
            // Component c takes two bits at position 2 * c, and the index is clamped to the last
            // letter given. For ".xy" the selectors are 0, 1, 1, 1, so the result is 0 + 4 + 16 +
            // 64 = 0x54.
            int comp = ComponentOf(letters[std::min<std::size_t>(c, letters.size() - 1)]);
            if (comp < 0)
                return Error("expected a swizzle (1 to 4 of x, y, z, w), found '." + std::string(letters) +
                             "'");
            *swizzle |= std::uint8_t(comp << (2 * c));
        }
        return true;
    }

    // dst := register ["." mask]
    bool ParseDst(std::string_view text, DstOperand* dst) {
        std::size_t dot = text.find('.');
        if (!ParseRegister(text.substr(0, dot), &dst->file, &dst->index))
            return false;
        // No mask means all four components. A dot with nothing after it is an error in ParseMask,
        // not a full mask.
        dst->mask = 0xF;
        return dot == std::string_view::npos || ParseMask(text.substr(dot + 1), &dst->mask);
    }

    // src := ["-"] ["|"] register ["." swizzle] ["|"]   (the bars come as a pair)
    bool ParseSrc(std::string_view text, SrcOperand* src) {
        // The sign is taken before the bars, so "-|r0.x|" is the negated absolute value, while
        // "|-r0|" fails as a register. The swizzle belongs inside the bars: "|r0|.x" does not end
        // with a bar and is refused.
        bool negate = text.starts_with('-');
        if (negate)
            text.remove_prefix(1);
        bool abs = text.starts_with('|');
        if (abs) {
            // A lone "|" both starts and ends with a bar, so the size test is what keeps it from
            // passing as a pair.
            if (text.size() < 2 || !text.ends_with('|'))
                return Error("expected '|' closing " + Quoted(text));
            text = text.substr(1, text.size() - 2);
        }
        src->mod =
            abs ? (negate ? SrcMod::NegateAbs : SrcMod::Abs) : (negate ? SrcMod::Negate : SrcMod::None);
        std::size_t dot = text.find('.');
        if (!ParseRegister(text.substr(0, dot), &src->file, &src->index))
            return false;
        src->swizzle = kIdentitySwizzle;
        return dot == std::string_view::npos || ParseSwizzle(text.substr(dot + 1), &src->swizzle);
    }

    // The count is compared first, so an empty operand gets its own message only when the number
    // of commas is right.
    bool ExpectOperands(std::string_view what, const std::vector<std::string_view>& operands,
                        std::size_t count) {
        if (operands.size() == count) {
            for (std::string_view o : operands) {
                if (o.empty())
                    return Error("expected an operand between commas in " + std::string(what));
            }
            return true;
        }
        return Error(std::string(what) + " takes " + std::to_string(count) + " operands, found " +
                     std::to_string(operands.size()));
    }

    // dcl := "dcl_" usage [digits] register ["." mask] | "dcl_" ("2d" | "cube" | "volume") register
    bool ParseDeclaration(std::string_view kind, std::string_view rest) {
        std::vector<std::string_view> operands = SplitOperands(rest);
        if (!ExpectOperands("dcl", operands, 1))
            return false;
        Declaration d;
        // Texture types are tried before usages because "2d" starts with a digit, and ParseUsage
        // would split it into an empty usage name and the index "2d".
        if (std::optional<TextureType> type = TextureTypeFromName(kind)) {
            d.textureType = *type;
        } else if (!ParseUsage(kind, &d)) {
            return false;
        }
        DstOperand reg;
        if (!ParseDst(operands[0], &reg))
            return false;
        // This test and the next tie the two forms together: samplers take a texture type, and
        // every other register file takes a usage.
        if (reg.file == RegFile::Sampler && !TextureTypeFromName(kind)) {
            return Error("expected dcl_2d, dcl_cube or dcl_volume for sampler " +
                         RegisterName(reg.file, reg.index));
        }
        if (reg.file != RegFile::Sampler && TextureTypeFromName(kind)) {
            return Error("expected a sampler (s#) after dcl_" + std::string(kind) + ", found " +
                         Quoted(operands[0]));
        }
        d.file = reg.file;
        d.index = reg.index;
        d.mask = reg.mask;
        program_.declarations.push_back(d);
        return true;
    }

    bool ParseUsage(std::string_view kind, Declaration* d) {
        // Splits at the first digit: "texcoord12" becomes usage "texcoord" and index 12. Without
        // digits the whole word is the name and the index stays 0. The limit of 255 matches the
        // 8-bit usageIndex.
        std::size_t digits = kind.find_first_of("0123456789");
        std::optional<Usage> usage = UsageFromName(kind.substr(0, digits));
        if (!usage) {
            return Error(
                "expected a usage (position, normal, texcoord#, color#, ...) or texture type (2d, cube, "
                "volume) after dcl_, found " +
                Quoted(kind));
        }
        unsigned index = 0;
        if (digits != std::string_view::npos && !ParseUnsigned(kind.substr(digits), 255, &index)) {
            return Error("expected a usage index after dcl_" + std::string(kind.substr(0, digits)) +
                         ", found " + Quoted(kind.substr(digits)));
        }
        d->usage = *usage;
        d->usageIndex = std::uint8_t(index);
        return true;
    }

    // def := "def" register "," float "," float "," float "," float
    bool ParseDefinition(std::string_view rest) {
        std::vector<std::string_view> operands = SplitOperands(rest);
        if (!ExpectOperands("def", operands, 5))
            return false;
        RegFile file;
        ConstantDef c;
        // ParseRegister is called directly rather than through ParseDst, so a mask on the
        // constant, as in "c0.x", is refused.
        if (!ParseRegister(operands[0], &file, &c.index))
            return false;
        if (file != RegFile::Const)
            return Error("expected a constant (c#) after def, found " + Quoted(operands[0]));
        for (int i = 0; i < 4; ++i) {
            std::string_view s = operands[1 + i];
            // from_chars ignores the locale and accepts no leading '+'. The pointer check also
            // refuses suffixes, so "1.0f" is an error.
            auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), c.value[i]);
            if (ec != std::errc() || ptr != s.data() + s.size()) {
                return Error("expected a number in def, found " + Quoted(s));
            }
        }
        program_.constants.push_back(c);
        return true;
    }

    // instruction := mnemonic ["_sat"] [dst ("," src)*]
    bool ParseInstruction(std::string_view mnemonic, std::string_view rest) {
        // The suffix is removed before the lookup, so opcodes are matched by their bare names and
        // saturation travels as a flag on the destination.
        bool saturate = mnemonic.ends_with("_sat");
        if (saturate)
            mnemonic.remove_suffix(4);
        std::optional<Opcode> op = FindOpcode(mnemonic);
        if (!op)
            return Error("unknown instruction " + Quoted(mnemonic));
        Instruction inst;
        inst.op = *op;
        std::vector<std::string_view> operands = SplitOperands(rest);
        if (*op == Opcode::NOP) {
            if (saturate || !operands.empty())
                return Error("nop takes no operands and no _sat");
            program_.code.push_back(inst);
            return true;
        }
        // Handled apart from the general path because its single operand is stored as src[0];
        // below, the first operand would be parsed as a destination.
        if (*op == Opcode::TEXKILL) {
            if (saturate)
                return Error("texkill takes no _sat");
            if (!ExpectOperands("texkill", operands, 1) || !ParseSrc(operands[0], &inst.src[0]))
                return false;
            program_.code.push_back(inst);
            return true;
        }
        int sources = SourceCount(*op);
        // One destination plus the sources: an opcode with two sources needs three operands. This
        // check must precede the indexing of operands below.
        if (!ExpectOperands(Mnemonic(*op), operands, std::size_t(1 + sources)))
            return false;
        if (!ParseDst(operands[0], &inst.dst))
            return false;
        inst.dst.saturate = saturate;
        for (int s = 0; s < sources; ++s) {
            if (!ParseSrc(operands[1 + s], &inst.src[s]))
                return false;
        }
        program_.code.push_back(inst);
        return true;
    }

    static std::optional<Opcode> FindOpcode(std::string_view mnemonic) {
        for (int i = 0; i < int(Opcode::kCount); ++i) {
            auto op = static_cast<Opcode>(i);
            // Both have a line syntax of their own in ParseLine. Leaving them out here keeps them
            // from being stored as ordinary instructions, for example through a "_sat" suffix that
            // hides "def" from that test.
            if (op != Opcode::DCL && op != Opcode::DEF && Mnemonic(op) == mnemonic)
                return op;
        }
        return std::nullopt;
    }

    // Runs the validator over the encoded program; its finding names the line.
    void Validate() {
        EncodedProgram encoded = EncodeWithOffsets(program_);
        DecodeFailure failure;
        // Only success or failure matters here. The decoded copy is dropped, and Run returns the
        // program as it was parsed.
        std::optional<Program> decoded = DecodeStream(encoded.tokens, &failure);
        if (decoded)
            return;
        // The order must match the item order of the encoded stream: declarations, constants,
        // code. It can differ from the order in the text, where dcl and def lines may alternate.
        std::vector<int> lines = declLines_;
        lines.insert(lines.end(), defLines_.begin(), defLines_.end());
        lines.insert(lines.end(), codeLines_.begin(), codeLines_.end());
        // Counts the items that start at or before the failing token. With offsets 1, 4 and 10 and
        // a failure at 5, i is 2 and the second item, lines[1], is named. A count of 0 means that
        // the failure lies before the first item, so the version line is used.
        auto item = std::upper_bound(encoded.itemOffsets.begin(), encoded.itemOffsets.end(), failure.offset);
        std::size_t i = std::size_t(item - encoded.itemOffsets.begin());
        line_ = failure.atEnd ? lastLine_ : (i == 0 ? versionLine_ : lines[i - 1]);
        Error(failure.atEnd ? "end of program: " + failure.message : failure.message);
    }

    Program program_;
    bool haveVersion_ = false;
    bool codeStarted_ = false;
    int line_ = 0;
    // Last line with content after comments are stripped; findings about the end of the program
    // are reported there instead of on trailing blank lines.
    int lastLine_ = 0;
    int versionLine_ = 1;
    // One entry per element of program_.declarations, constants and code, in the same order.
    // Validate relies on this to turn an item index into a line.
    std::vector<int> declLines_, defLines_, codeLines_;
    std::vector<std::string> errors_;
};

} // namespace

// Each call gets a fresh Assembler, so nothing carries over between programs. On failure the
// result is nullopt and *error holds the messages, one per line; error may be null, and it is left
// untouched on success.
std::optional<Program> Assemble(std::string_view text, std::string* error) {
    return Assembler().Run(text, error);
}

} // namespace d3d9::shader
