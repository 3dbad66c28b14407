// Effect compiler, stage 1: the lexer. Turns source text into tokens with
// their line and column; comments and white space are dropped, and each token
// notes whether it starts a line (for the preprocessor's directives). It never
// reads past the end of the text and reports, rather than trips over, NUL
// bytes, stray characters, unterminated comments and strings, numbers out of
// range and over-long names.
#include "platform/d3dx/effect/effect_compiler.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace d3dx::effect {
namespace {

// One operator or punctuation mark: its exact spelling and the token kind it yields. LexToken,
// StartsToken and TokSpelling all search the table of these, so a spelling added there is lexed,
// ends a run of bad characters and can be named in messages.
struct Punct {
    std::string_view text;
    Tok kind;
};
// Longest first, so that "<<=" wins over "<<" and "<".
constexpr Punct kPuncts[] = {
    {"<<=", Tok::ShlAssign},  {"##", Tok::HashHash},   {">>=", Tok::ShrAssign},  {"+=", Tok::PlusAssign},
    {"-=", Tok::MinusAssign}, {"*=", Tok::StarAssign}, {"/=", Tok::SlashAssign}, {"%=", Tok::PercentAssign},
    {"&=", Tok::AmpAssign},   {"|=", Tok::PipeAssign}, {"^=", Tok::CaretAssign}, {"==", Tok::Eq},
    {"!=", Tok::Ne},          {"<=", Tok::Le},         {">=", Tok::Ge},          {"&&", Tok::AndAnd},
    {"||", Tok::OrOr},        {"<<", Tok::Shl},        {">>", Tok::Shr},         {"++", Tok::PlusPlus},
    {"--", Tok::MinusMinus},  {"(", Tok::LParen},      {")", Tok::RParen},       {"{", Tok::LBrace},
    {"}", Tok::RBrace},       {"[", Tok::LBracket},    {"]", Tok::RBracket},     {";", Tok::Semi},
    {",", Tok::Comma},        {".", Tok::Dot},         {":", Tok::Colon},        {"?", Tok::Question},
    {"+", Tok::Plus},         {"-", Tok::Minus},       {"*", Tok::Star},         {"/", Tok::Slash},
    {"%", Tok::Percent},      {"=", Tok::Assign},      {"<", Tok::Lt},           {">", Tok::Gt},
    {"!", Tok::Not},          {"~", Tok::Tilde},       {"&", Tok::Amp},          {"|", Tok::Pipe},
    {"^", Tok::Caret},        {"#", Tok::Hash},
};

// The cast matters: std::isalpha is undefined for negative values other than EOF, and a plain char
// above 0x7F may be negative.
bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Shows a character in a message. Bytes 0x21 to 0x7E appear as they are; others, such as a space
// or a byte of a multi-byte character, appear in hex: 0xA0 becomes '\xA0'.
std::string QuoteChar(char c) {
    auto u = static_cast<unsigned char>(c);
    char buf[16];
    if (u >= 0x21 && u < 0x7F) {
        std::snprintf(buf, sizeof buf, "'%c'", c);
    } else {
        std::snprintf(buf, sizeof buf, "'\\x%02X'", u);
    }
    return buf;
}

} // namespace

// Keeps a view of the source, not a copy, and token texts are views into it as well, so the source
// must outlive the tokens.
Lexer::Lexer(std::string_view source, int file, Diagnostics& diags)
    : src_(source), diags_(diags), file_(file) {}

// With quiet_ set the message is dropped, but the lexer still recovers and moves on in the same
// way.
void Lexer::Error(SourceLoc loc, std::string message) {
    if (!quiet_)
        diags_.Error(loc, std::move(message));
}

// Reads the current byte without a check, so the caller must know that the end is not reached.
// Columns count bytes; a tab counts as one.
void Lexer::Advance() {
    if (src_[pos_] == '\n') {
        ++line_;
        col_ = 1;
    } else {
        ++col_;
    }
    ++pos_;
}

// White space, comments and line splices (a backslash right before the end
// of a line). A new line seen outside a block comment makes the next token
// the first of its line.
void Lexer::SkipSpaceAndComments() {
    // Set so that Next() and AtLineStart() can each ask for the skip without doing it twice;
    // taking a token or RestOfLine() clears it.
    skipped_ = true;
    while (!AtEnd()) {
        char c = Peek();
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            if (c == '\n')
                lineStart_ = true;
            spaceSeen_ = true;
            Advance();
        } else if (c == '\\' && (Peek(1) == '\n' || (Peek(1) == '\r' && Peek(2) == '\n'))) {
            // A splice passes its new line without setting lineStart_, so a directive goes on over
            // the next line.
            while (Peek() != '\n')
                Advance();
            Advance();
            spaceSeen_ = true;
        } else if (c == '/' && Peek(1) == '/') {
            // Stops in front of the new line, so the white space branch sees it and sets
            // lineStart_. A backslash at the end of such a comment does not continue it.
            while (!AtEnd() && Peek() != '\n')
                Advance();
            spaceSeen_ = true;
        } else if (c == '/' && Peek(1) == '*') {
            SkipBlockComment();
            spaceSeen_ = true;
        } else {
            return;
        }
    }
}

void Lexer::SkipBlockComment() {
    SourceLoc start = Here();
    Advance();
    Advance();
    while (!AtEnd()) {
        if (Peek() == '*' && Peek(1) == '/') {
            Advance();
            Advance();
            return;
        }
        Advance();
    }
    Error(start, "unterminated comment: expected '*/' before the end of the file");
}

// Looks ahead without taking a token. The end of the text counts as a line start, so a caller
// gathering a line's tokens stops there too.
bool Lexer::AtLineStart() {
    if (!skipped_)
        SkipSpaceAndComments();
    return AtEnd() || lineStart_;
}

// Hands back the raw rest of the line, trimmed at both ends; comments and spliced new lines stay
// in the view. The closing new line is left unread, so the next skip marks the following token as
// first of its line.
std::string_view Lexer::RestOfLine() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t'))
        Advance();
    std::size_t begin = pos_;
    while (!AtEnd() && Peek() != '\n') {
        if (Peek() == '\\' && Peek(1) == '\n')
            Advance();
        Advance();
    }
    std::size_t end = pos_;
    while (end > begin && std::isspace(static_cast<unsigned char>(src_[end - 1])))
        --end;
    skipped_ = false;
    return src_.substr(begin, end - begin);
}

// The two flags are copied before lexing and cleared only once a real token is found. After a run
// of bad characters they therefore still hold, and the next good token on that line keeps its line
// start. At the end of the text, repeated calls keep returning End.
Token Lexer::Next() {
    while (true) {
        if (!skipped_)
            SkipSpaceAndComments();
        bool bol = lineStart_;
        bool space = spaceSeen_;
        if (AtEnd()) {
            Token end;
            end.kind = Tok::End;
            end.loc = Here();
            end.endLoc = end.loc;
            end.bol = true;
            return end;
        }
        skipped_ = false;
        Token t = LexToken();
        if (t.kind == Tok::End)
            continue; // a run of bad characters: reported, then skipped
        lineStart_ = false;
        spaceSeen_ = false;
        t.bol = bol;
        t.space = space;
        return t;
    }
}

// Must not be called at the end of the text. Numbers are tried before the table so that ".5" is
// one number, not a dot and an integer. An End token returned from here means that bad characters
// were skipped.
Token Lexer::LexToken() {
    char c = Peek();
    if (IsIdentStart(c))
        return LexIdent();
    if (IsDigit(c) || (c == '.' && IsDigit(Peek(1))))
        return LexNumber();
    if (c == '"')
        return LexString();
    for (const Punct& p : kPuncts) {
        // Near the end of the text substr gives a shorter view, which then fails to match a longer
        // operator.
        if (src_.substr(pos_, p.text.size()) == p.text) {
            Token t = Start(p.kind);
            t.text = src_.substr(pos_, p.text.size());
            for (std::size_t i = 0; i < p.text.size(); ++i)
                Advance();
            t.endLoc = Here();
            return t;
        }
    }
    // A run of characters that start no token is one error.
    SourceLoc start = Here();
    std::string first = QuoteChar(c);
    Advance();
    while (!AtEnd() && !StartsToken(Peek()))
        Advance();
    Error(start, "unexpected character " + first);
    return Token{};
}

// Tells where a run of bad characters ends. White space counts too, so bad characters on either
// side of a space give two errors.
bool Lexer::StartsToken(char c) const {
    if (IsIdentStart(c) || IsDigit(c) || c == '"' || c == '#')
        return true;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        return true;
    for (const Punct& p : kPuncts)
        if (p.text[0] == c)
            return true;
    return false;
}

Token Lexer::Start(Tok kind) const {
    Token t;
    t.kind = kind;
    t.loc = Here();
    return t;
}

// An over-long name is reported but still consumed whole and returned, so that its tail is not
// lexed as another name.
Token Lexer::LexIdent() {
    Token t = Start(Tok::Ident);
    std::size_t begin = pos_;
    while (!AtEnd() && IsIdentChar(Peek()))
        Advance();
    if (pos_ - begin > static_cast<std::size_t>(kMaxNameLength)) {
        Error(t.loc, "name is too long (more than " + std::to_string(kMaxNameLength) + " characters)");
    }
    t.text = src_.substr(begin, pos_ - begin);
    t.endLoc = Here();
    return t;
}

Token Lexer::LexNumber() {
    Token t = Start(Tok::Int);
    std::size_t begin = pos_;
    bool isFloat = false;
    bool hex = Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X');
    if (hex) {
        Advance();
        Advance();
        while (!AtEnd() && std::isxdigit(static_cast<unsigned char>(Peek())))
            Advance();
    } else {
        while (!AtEnd() && IsDigit(Peek()))
            Advance();
        if (Peek() == '.') {
            isFloat = true;
            Advance();
            while (!AtEnd() && IsDigit(Peek()))
                Advance();
        }
        // The e belongs to the number only when digits follow, with or without a sign. In "2em" it
        // does not, and "em" is reported below as an invalid suffix.
        if ((Peek() == 'e' || Peek() == 'E') &&
            (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2))))) {
            isFloat = true;
            Advance();
            if (Peek() == '+' || Peek() == '-')
                Advance();
            while (!AtEnd() && IsDigit(Peek()))
                Advance();
        }
    }
    // Taken before the suffix is read, so the conversion below sees digits alone.
    std::string digits(src_.substr(begin, pos_ - begin));
    // Suffixes: f/h for floats, u/l for integers.
    std::size_t suffixBegin = pos_;
    // Hex numbers are left out: an f there has already been read as a digit, as in 0x1F.
    if (!hex && (Peek() == 'f' || Peek() == 'F' || Peek() == 'h' || Peek() == 'H')) {
        isFloat = true;
        Advance();
    } else {
        while (Peek() == 'u' || Peek() == 'U' || Peek() == 'l' || Peek() == 'L')
            Advance();
    }
    // Swallows the whole bad tail, so "12abc" gives one error naming suffix 'abc' rather than a
    // number followed by a name.
    if (IsIdentChar(Peek())) {
        while (!AtEnd() && IsIdentChar(Peek()))
            Advance();
        Error(t.loc, "invalid suffix '" + std::string(src_.substr(suffixBegin, pos_ - suffixBegin)) +
                         "' on number '" + digits + "'");
    }
    t.kind = isFloat ? Tok::Float : Tok::Int;
    if (isFloat) {
        errno = 0;
        double v = std::strtod(digits.c_str(), nullptr);
        // Parsed as a double and then held against FLT_MAX, since the value is later narrowed to
        // float. A number out of range becomes 0 and lexing goes on.
        if (!std::isfinite(v) || v > FLT_MAX) {
            Error(t.loc, "floating-point number '" + digits + "' is too large for a float");
            v = 0.0;
        }
        t.value = v;
    } else {
        double v = 0.0;
        bool tooBig = false;
        std::size_t i = hex ? 2 : 0;
        if (hex && digits.size() == 2) {
            Error(t.loc, "hexadecimal number '" + digits + "' has no digits");
        }
        for (; i < digits.size(); ++i) {
            int d = std::isdigit(static_cast<unsigned char>(digits[i]))
                        ? digits[i] - '0'
                        : std::tolower(static_cast<unsigned char>(digits[i])) - 'a' + 10;
            // A double holds 32-bit integers exactly, and longer input grows past the limit
            // instead of wrapping. 0x1F runs 1, then 1 * 16 + 15 = 31; 4294967295 passes and
            // 4294967296 does not.
            v = v * (hex ? 16 : 10) + d;
            if (v > 4294967295.0)
                tooBig = true;
        }
        if (tooBig) {
            Error(t.loc, "integer '" + digits + "' is too large (the largest is 4294967295)");
            v = 0.0;
        }
        t.value = v;
    }
    t.text = src_.substr(begin, pos_ - begin);
    t.endLoc = Here();
    return t;
}

// The token's text is what stands between the quotes, with escapes left undecoded. An unterminated
// string stops before the new line, so the next line is lexed normally.
Token Lexer::LexString() {
    Token t = Start(Tok::String);
    Advance(); // opening quote
    std::size_t begin = pos_;
    while (!AtEnd() && Peek() != '"' && Peek() != '\n') {
        // Steps over the backslash so that the character after it, perhaps a quote, cannot end the
        // string.
        if (Peek() == '\\' && !AtEnd(1) && src_[pos_ + 1] != '\n')
            Advance();
        Advance();
    }
    if (AtEnd() || Peek() != '"') {
        Error(t.loc, "unterminated string: expected '\"' before the end of the line");
        t.text = src_.substr(begin, pos_ - begin);
        t.endLoc = Here();
        return t;
    }
    t.text = src_.substr(begin, pos_ - begin);
    Advance(); // closing quote
    t.endLoc = Here();
    return t;
}

std::vector<Token> Lex(std::string_view source, Diagnostics& diags, int file) {
    std::vector<Token> tokens;
    // Refused before any lexing; the caller still gets a list ending in an end token, so a parser
    // has something to stop on.
    if (source.size() > kMaxSourceBytes) {
        diags.Error({1, 1, file}, "the file is too large (" + std::to_string(source.size()) +
                                      " bytes; the limit is " + std::to_string(kMaxSourceBytes) + ")");
        Token end;
        end.loc.file = file;
        tokens.push_back(end);
        return tokens;
    }
    Lexer lexer(source, file, diags);
    while (!diags.TooMany()) {
        Token t = lexer.Next();
        if (t.kind == Tok::End)
            break;
        if (tokens.size() >= kMaxTokens) {
            diags.Error(t.loc, "the file has too many tokens (more than " + std::to_string(kMaxTokens) + ")");
            break;
        }
        tokens.push_back(t);
    }
    Token end = lexer.Next();
    tokens.push_back(end);
    return tokens;
}

// Operators come from the table; the other kinds have no fixed spelling and get a description for
// "expected ..." messages.
std::string_view TokSpelling(Tok kind) {
    for (const Punct& p : kPuncts)
        if (p.kind == kind)
            return p.text;
    switch (kind) {
    case Tok::End:
        return "end of file";
    case Tok::Ident:
        return "name";
    case Tok::Int:
        return "integer";
    case Tok::Float:
        return "number";
    case Tok::String:
        return "string";
    default:
        return "?";
    }
}

// Long tokens are cut, strings at 40 and others at 64 characters, to keep messages readable.
std::string DescribeToken(const Token& token) {
    switch (token.kind) {
    case Tok::End:
        return "end of file";
    case Tok::String:
        return "string \"" + std::string(token.text.substr(0, 40)) + "\"";
    default:
        return "'" + std::string(token.text.substr(0, 64)) + "'";
    }
}

} // namespace d3dx::effect
