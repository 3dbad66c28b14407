// Effect compiler, stage 1: the lexer. Turns source text into tokens with
// their line and column; comments and white space are dropped. It never reads
// past the end of the text and reports, rather than trips over, NUL bytes,
// stray characters, unterminated comments and strings, numbers out of range,
// over-long names and preprocessor lines (there is no preprocessor).
#include "platform/d3dx/effect/effect_compiler.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace d3dx::effect {
namespace {

struct Punct {
    std::string_view text;
    Tok kind;
};
// Longest first, so that "<<=" wins over "<<" and "<".
constexpr Punct kPuncts[] = {
    {"<<=", Tok::ShlAssign},
    {">>=", Tok::ShrAssign},
    {"+=", Tok::PlusAssign},
    {"-=", Tok::MinusAssign},
    {"*=", Tok::StarAssign},
    {"/=", Tok::SlashAssign},
    {"%=", Tok::PercentAssign},
    {"&=", Tok::AmpAssign},
    {"|=", Tok::PipeAssign},
    {"^=", Tok::CaretAssign},
    {"==", Tok::Eq},
    {"!=", Tok::Ne},
    {"<=", Tok::Le},
    {">=", Tok::Ge},
    {"&&", Tok::AndAnd},
    {"||", Tok::OrOr},
    {"<<", Tok::Shl},
    {">>", Tok::Shr},
    {"++", Tok::PlusPlus},
    {"--", Tok::MinusMinus},
    {"(", Tok::LParen},
    {")", Tok::RParen},
    {"{", Tok::LBrace},
    {"}", Tok::RBrace},
    {"[", Tok::LBracket},
    {"]", Tok::RBracket},
    {";", Tok::Semi},
    {",", Tok::Comma},
    {".", Tok::Dot},
    {":", Tok::Colon},
    {"?", Tok::Question},
    {"+", Tok::Plus},
    {"-", Tok::Minus},
    {"*", Tok::Star},
    {"/", Tok::Slash},
    {"%", Tok::Percent},
    {"=", Tok::Assign},
    {"<", Tok::Lt},
    {">", Tok::Gt},
    {"!", Tok::Not},
    {"~", Tok::Tilde},
    {"&", Tok::Amp},
    {"|", Tok::Pipe},
    {"^", Tok::Caret},
};

bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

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

class Lexer {
  public:
    Lexer(std::string_view src, Diagnostics& diags) : src_(src), diags_(diags) {}

    std::vector<Token> Run() {
        while (!diags_.TooMany()) {
            SkipSpaceAndComments();
            if (pos_ >= src_.size())
                break;
            if (tokens_.size() >= kMaxTokens) {
                diags_.Error(Here(),
                             "the file has too many tokens (more than " + std::to_string(kMaxTokens) + ")");
                break;
            }
            LexToken();
        }
        Token end;
        end.kind = Tok::End;
        end.loc = Here();
        end.endLoc = end.loc;
        tokens_.push_back(end);
        return std::move(tokens_);
    }

  private:
    SourceLoc Here() const { return {line_, col_}; }
    char Peek(std::size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0'; }
    bool AtEnd(std::size_t ahead = 0) const { return pos_ + ahead >= src_.size(); }

    void Advance() {
        if (src_[pos_] == '\n') {
            ++line_;
            col_ = 1;
        } else {
            ++col_;
        }
        ++pos_;
    }

    void SkipSpaceAndComments() {
        while (!AtEnd()) {
            char c = Peek();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                if (c == '\n')
                    lineStart_ = true;
                Advance();
            } else if (c == '/' && Peek(1) == '/') {
                while (!AtEnd() && Peek() != '\n')
                    Advance();
            } else if (c == '/' && Peek(1) == '*') {
                SkipBlockComment();
            } else if (c == '#' && lineStart_) {
                SkipDirective();
            } else {
                return;
            }
        }
    }

    void SkipBlockComment() {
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
        diags_.Error(start, "unterminated comment: expected '*/' before the end of the file");
    }

    void SkipDirective() {
        SourceLoc start = Here();
        std::size_t begin = pos_;
        while (!AtEnd() && Peek() != '\n')
            Advance();
        std::string_view line = src_.substr(begin, pos_ - begin);
        std::size_t n = 1;
        while (n < line.size() && (line[n] == ' ' || line[n] == '\t'))
            ++n;
        std::size_t e = n;
        while (e < line.size() && IsIdentChar(line[e]) && e - n < 32)
            ++e;
        diags_.Error(start, "preprocessor directive '#" + std::string(line.substr(n, e - n)) +
                                "' is not supported: the effect compiler has no preprocessor");
    }

    void LexToken() {
        lineStart_ = false;
        char c = Peek();
        if (IsIdentStart(c))
            return LexIdent();
        if (IsDigit(c) || (c == '.' && IsDigit(Peek(1))))
            return LexNumber();
        if (c == '"')
            return LexString();
        for (const Punct& p : kPuncts) {
            if (src_.substr(pos_, p.text.size()) == p.text) {
                Token t;
                t.kind = p.kind;
                t.loc = Here();
                t.text = src_.substr(pos_, p.text.size());
                for (std::size_t i = 0; i < p.text.size(); ++i)
                    Advance();
                t.endLoc = Here();
                tokens_.push_back(t);
                return;
            }
        }
        // A run of characters that start no token is one error.
        SourceLoc start = Here();
        std::string first = QuoteChar(c);
        Advance();
        while (!AtEnd() && !StartsToken(Peek()))
            Advance();
        diags_.Error(start, "unexpected character " + first);
    }

    bool StartsToken(char c) const {
        if (IsIdentStart(c) || IsDigit(c) || c == '"' || c == '#')
            return true;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            return true;
        for (const Punct& p : kPuncts)
            if (p.text[0] == c)
                return true;
        return false;
    }

    Token Start(Tok kind) {
        Token t;
        t.kind = kind;
        t.loc = Here();
        return t;
    }

    void Finish(Token& t, std::size_t begin) {
        t.text = src_.substr(begin, pos_ - begin);
        t.endLoc = Here();
        tokens_.push_back(t);
    }

    void LexIdent() {
        Token t = Start(Tok::Ident);
        std::size_t begin = pos_;
        while (!AtEnd() && IsIdentChar(Peek()))
            Advance();
        if (pos_ - begin > static_cast<std::size_t>(kMaxNameLength)) {
            diags_.Error(t.loc,
                         "name is too long (more than " + std::to_string(kMaxNameLength) + " characters)");
        }
        Finish(t, begin);
    }

    void LexNumber() {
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
        std::string digits(src_.substr(begin, pos_ - begin));
        // Suffixes: f/h for floats, u/l for integers.
        std::size_t suffixBegin = pos_;
        if (!hex && (Peek() == 'f' || Peek() == 'F' || Peek() == 'h' || Peek() == 'H')) {
            isFloat = true;
            Advance();
        } else {
            while (Peek() == 'u' || Peek() == 'U' || Peek() == 'l' || Peek() == 'L')
                Advance();
        }
        if (IsIdentChar(Peek())) {
            while (!AtEnd() && IsIdentChar(Peek()))
                Advance();
            diags_.Error(t.loc, "invalid suffix '" +
                                    std::string(src_.substr(suffixBegin, pos_ - suffixBegin)) +
                                    "' on number '" + digits + "'");
        }
        t.kind = isFloat ? Tok::Float : Tok::Int;
        if (isFloat) {
            errno = 0;
            double v = std::strtod(digits.c_str(), nullptr);
            if (!std::isfinite(v) || v > FLT_MAX) {
                diags_.Error(t.loc, "floating-point number '" + digits + "' is too large for a float");
                v = 0.0;
            }
            t.value = v;
        } else {
            double v = 0.0;
            bool tooBig = false;
            std::size_t i = hex ? 2 : 0;
            if (hex && digits.size() == 2) {
                diags_.Error(t.loc, "hexadecimal number '" + digits + "' has no digits");
            }
            for (; i < digits.size(); ++i) {
                int d = std::isdigit(static_cast<unsigned char>(digits[i]))
                            ? digits[i] - '0'
                            : std::tolower(static_cast<unsigned char>(digits[i])) - 'a' + 10;
                v = v * (hex ? 16 : 10) + d;
                if (v > 4294967295.0)
                    tooBig = true;
            }
            if (tooBig) {
                diags_.Error(t.loc, "integer '" + digits + "' is too large (the largest is 4294967295)");
                v = 0.0;
            }
            t.value = v;
        }
        t.text = src_.substr(begin, pos_ - begin);
        t.endLoc = Here();
        tokens_.push_back(t);
    }

    void LexString() {
        Token t = Start(Tok::String);
        Advance(); // opening quote
        std::size_t begin = pos_;
        while (!AtEnd() && Peek() != '"' && Peek() != '\n') {
            if (Peek() == '\\' && !AtEnd(1) && src_[pos_ + 1] != '\n')
                Advance();
            Advance();
        }
        if (AtEnd() || Peek() != '"') {
            diags_.Error(t.loc, "unterminated string: expected '\"' before the end of the line");
            t.text = src_.substr(begin, pos_ - begin);
            t.endLoc = Here();
            tokens_.push_back(t);
            return;
        }
        t.text = src_.substr(begin, pos_ - begin);
        Advance(); // closing quote
        t.endLoc = Here();
        tokens_.push_back(t);
    }

    std::string_view src_;
    Diagnostics& diags_;
    std::vector<Token> tokens_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int col_ = 1;
    bool lineStart_ = true;
};

} // namespace

std::vector<Token> Lex(std::string_view source, Diagnostics& diags) {
    if (source.size() > kMaxSourceBytes) {
        diags.Error({1, 1}, "the file is too large (" + std::to_string(source.size()) +
                                " bytes; the limit is " + std::to_string(kMaxSourceBytes) + ")");
        Token end;
        return {end};
    }
    return Lexer(source, diags).Run();
}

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
