// X-file lexer: names, numbers, strings, GUIDs and punctuation of the text
// format, skipping white space and comments (// and #), with line and column.
#include "platform/d3dx/mesh/xfile.h"

#include <cctype>

namespace d3dx::xfile {
namespace {

// The cast matters here and below: the <cctype> functions are undefined for negative values, which
// a plain char can hold for bytes above 127.
bool IsNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
// Wider than the start of a name: '-', '.' and digits may follow, so "Cube-1.001" is one name.
bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// White space as in the "C" locale, whatever locale the process runs in.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

std::string Describe(const Token& token) {
    switch (token.kind) {
    case TokenKind::Name:
        return "name '" + std::string(token.text) + "'";
    case TokenKind::Number:
        return "number " + std::string(token.text);
    case TokenKind::String:
        return "string \"" + std::string(token.text) + "\"";
    case TokenKind::Guid:
        return "GUID <" + std::string(token.text) + ">";
    case TokenKind::LeftBrace:
        return "'{'";
    case TokenKind::RightBrace:
        return "'}'";
    case TokenKind::Semicolon:
        return "';'";
    case TokenKind::Comma:
        return "','";
    case TokenKind::LeftBracket:
        return "'['";
    case TokenKind::RightBracket:
        return "']'";
    case TokenKind::Dot:
        return "'.'";
    case TokenKind::End:
        return "end of file";
    case TokenKind::Bad:
        return "bad input";
    }
    return "token";
}

// start, line and column must describe the same place, or the positions in messages are off. The
// parser uses this to begin behind the header.
Lexer::Lexer(std::string_view text, std::size_t start, int line, int column)
    : text_(text), pos_(start), line_(line), column_(column) {}

// Needs pos_ to be inside the text. Only '\n' starts a new line, so "\r\n" counts as one break.
void Lexer::Advance() {
    if (text_[pos_] == '\n') {
        ++line_;
        column_ = 1;
    } else {
        ++column_;
    }
    ++pos_;
}

// Moves over characters known to hold no line break.
void Lexer::AdvanceWithinLine(std::size_t count) {
    pos_ += count;
    column_ += static_cast<int>(count);
}

// Bytes from the position on that satisfy `keep`.
template <typename Keep> std::size_t Lexer::RunLength(Keep keep) const {
    // Only measures; the caller moves with AdvanceWithinLine, so `keep` must not accept '\n'
    // there.
    std::size_t end = pos_;
    while (end < text_.size() && keep(text_[end]))
        ++end;
    return end - pos_;
}

void Lexer::SkipSpaceAndComments() {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        // A single '/' is no comment; it stays for Next, which reports it as unexpected.
        bool comment = c == '#' || (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/');
        if (comment) {
            // Stops in front of the '\n', which the next turn passes through Advance so that the
            // line count stays right.
            AdvanceWithinLine(RunLength([](char k) { return k != '\n'; }));
        } else if (IsSpace(c)) {
            Advance();
        } else {
            return;
        }
    }
}

// The text runs from begin to the current position, so the token's characters must be consumed
// before the call. It is a view into the input, not a copy.
Token Lexer::Make(TokenKind kind, std::size_t begin, int line, int column) {
    return {kind, text_.substr(begin, pos_ - begin), line, column};
}

// Callers pass the start of the token, so the message points there and not at the character where
// reading stopped.
Token Lexer::Fail(int line, int column, std::string what) {
    error_ = {line, column, std::move(what)};
    return {TokenKind::Bad, {}, line, column};
}

// number := [+-] (digits [. digits*] | . digits) [(e|E) [+-] digits]
Token Lexer::LexNumber(int line, int column) {
    std::size_t begin = pos_;
    if (text_[pos_] == '+' || text_[pos_] == '-')
        AdvanceWithinLine(1);
    bool digits = false;
    auto skipDigits = [&] {
        const std::size_t n = RunLength(IsDigit);
        AdvanceWithinLine(n);
        // Collects over both calls, so "5." and ".5" are numbers while "-" and "+." are not.
        digits = digits || n > 0;
    };
    skipDigits();
    if (pos_ < text_.size() && text_[pos_] == '.') {
        AdvanceWithinLine(1);
        skipDigits();
    }
    if (!digits)
        return Fail(line, column, "a sign or '.' without digits");
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        AdvanceWithinLine(1);
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
            AdvanceWithinLine(1);
        // Once an 'e' is taken digits must follow: "1e" and "1e+" fail here instead of ending the
        // number at "1".
        if (pos_ >= text_.size() || !IsDigit(text_[pos_]))
            return Fail(line, column, "an exponent without digits");
        AdvanceWithinLine(RunLength(IsDigit));
    }
    // "1.#INF", "1.#QNAN" and "1e5x" are not numbers.
    if (pos_ < text_.size() && (text_[pos_] == '#' || IsNameChar(text_[pos_])))
        return Fail(line, column,
                    "'" + std::string(text_.substr(begin, pos_ - begin + 1)) + "' is not a number");
    return Make(TokenKind::Number, begin, line, column);
}

Token Lexer::LexName(int line, int column) {
    std::size_t begin = pos_;
    AdvanceWithinLine(RunLength(IsNameChar));
    // Measured after the whole run is consumed; exactly kMaxName characters still pass.
    if (pos_ - begin > kMaxName)
        return Fail(line, column, "a name longer than " + std::to_string(kMaxName) + " characters");
    return Make(TokenKind::Name, begin, line, column);
}

Token Lexer::LexDelimited(char close, TokenKind kind, std::size_t maxLength, const char* what, int line,
                          int column) {
    Advance(); // the opening character
    std::size_t begin = pos_;
    while (pos_ < text_.size() && text_[pos_] != close) {
        // Stopping at the line end keeps a missing closing character from swallowing the lines
        // after it.
        if (text_[pos_] == '\n')
            return Fail(line, column, std::string("a line break inside a ") + what);
        // The closing character is tested first, so a GUID of exactly 64 characters passes and one
        // with a 65th fails. There are no escapes: a backslash is an ordinary character.
        if (pos_ - begin >= maxLength)
            return Fail(line, column,
                        std::string("a ") + what + " longer than " + std::to_string(maxLength) +
                            " characters");
        Advance();
    }
    if (pos_ >= text_.size())
        return Fail(line, column, std::string("an unterminated ") + what);
    // Built before the closing character is consumed, so the text holds neither delimiter.
    Token t{kind, text_.substr(begin, pos_ - begin), line, column};
    Advance(); // the closing character
    return t;
}

Token Lexer::Next() {
    SkipSpaceAndComments();
    int line = line_, column = column_;
    // Nothing is consumed here, so further calls return End again.
    if (pos_ >= text_.size())
        return {TokenKind::End, {}, line, column};
    char c = text_[pos_];
    std::size_t begin = pos_;
    auto single = [&](TokenKind kind) {
        AdvanceWithinLine(1);
        return Make(kind, begin, line, column);
    };
    switch (c) {
    case '{':
        return single(TokenKind::LeftBrace);
    case '}':
        return single(TokenKind::RightBrace);
    case ';':
        return single(TokenKind::Semicolon);
    case ',':
        return single(TokenKind::Comma);
    case '[':
        return single(TokenKind::LeftBracket);
    case ']':
        return single(TokenKind::RightBracket);
    case '"':
        return LexDelimited('"', TokenKind::String, kMaxString, "string", line, column);
    case '<':
        return LexDelimited('>', TokenKind::Guid, 64, "GUID", line, column);
    default:
        break;
    }
    // Has to come before the number test, which also accepts '.': ".5" goes on to LexNumber, while
    // "..." becomes three Dot tokens.
    if (c == '.' && !(pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1])))
        return single(TokenKind::Dot);
    if (IsDigit(c) || c == '+' || c == '-' || c == '.')
        return LexNumber(line, column);
    if (IsNameStart(c))
        return LexName(line, column);
    // A byte that cannot be printed is shown by its value, so a zero byte reads "byte 0" in the
    // message.
    std::string shown = std::isprint(static_cast<unsigned char>(c))
                            ? std::string("'") + c + "'"
                            : "byte " + std::to_string(static_cast<unsigned char>(c));
    return Fail(line, column, "unexpected character " + shown);
}

} // namespace d3dx::xfile
