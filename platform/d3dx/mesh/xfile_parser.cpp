// X-file parser for the text format: the header, templates (skipped),
// Frame, FrameTransformMatrix, Mesh, MeshNormals, MeshTextureCoords,
// MeshMaterialList, Material, TextureFilename and references; other data
// objects are skipped with their braces. Stops at the first error.
//
// Lists are written "entry, entry, ... entry;" where an entry that is a
// record ends with its own ';' ("1;2;3;," ... "1;2;3;;"), so a list whose
// count disagrees with its entries is caught at its separators.
#include "platform/d3dx/mesh/xfile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace d3dx::xfile {
namespace {

constexpr std::size_t kHeaderSize = 16;

// Room beyond a mesh's listed values: each allocation's own overhead, a
// named mesh's map entry, and a top-level mesh's word in the list of them
// (three, for the list's growth).
constexpr std::size_t kAllocationBytes = 16;
constexpr std::size_t kNameEntryBytes = 96;
constexpr std::size_t kTopLevelEntryBytes = 3 * sizeof(std::uint32_t);

// What a value is called in messages ("face index", "after the vertex count"),
// kept as pieces and joined only when a message is made: a file read without
// errors builds no strings for its hundreds of thousands of values.
class Label {
  public:
    // A Label stores views, not copies, so the text it is made from must outlive it. String
    // literals do, and a temporary string passed as an argument lasts until the call it is passed
    // to returns. The constructors are not explicit, so a literal can be handed straight to a
    // parameter of type Label.
    Label(const char* text) : parts_{text}, count_(1) {}
    Label(std::string_view text) : parts_{text}, count_(1) {}
    Label(const std::string& text) : parts_{text}, count_(1) {}
    // Joining copies the views of both labels into one flat list, so a Label may be built from
    // temporary Labels: it keeps no reference to them, only to their characters.
    Label(const Label& a, const Label& b) : Label(a) { Append(b); }
    Label(const Label& a, const Label& b, const Label& c) : Label(a) {
        Append(b);
        Append(c);
    }
    Label(const Label&) = default;

    std::string str() const {
        std::string text;
        for (std::size_t i = 0; i < count_; ++i)
            text += parts_[i];
        return text;
    }
    // Both operators give a std::string, so once a Label has been added the rest of a message is
    // ordinary string concatenation.
    friend std::string operator+(std::string a, const Label& b) { return a += b.str(); }
    friend std::string operator+(const Label& a, std::string_view b) { return a.str() += b; }

  private:
    // The longest label built here has four pieces: "after the ", "normal face", " corner" and "
    // count".
    static constexpr std::size_t kMaxParts = 6;
    // Pieces past the sixth are dropped, which would shorten a message but never write outside the
    // array.
    void Append(const Label& more) {
        for (std::size_t i = 0; i < more.count_ && count_ < kMaxParts; ++i)
            parts_[count_++] = more.parts_[i];
    }
    std::string_view parts_[kMaxParts];
    std::size_t count_;
};

bool CheckHeader(std::string_view text, Error* error) {
    auto fail = [&](std::string what) {
        *error = {1, 1, std::move(what)};
        return false;
    };
    if (text.size() < 4 || text.substr(0, 4) != "xof ")
        return fail("not an X file (it does not start with \"xof \")");
    if (text.size() < kHeaderSize)
        return fail("the X-file header is truncated");
    std::string_view version = text.substr(4, 4), format = text.substr(8, 4), floats = text.substr(12, 4);
    if (version != "0302" && version != "0303")
        return fail("unsupported X-file version \"" + std::string(version) + "\"");
    // The known but unsupported formats get messages of their own; only an unrecognised word
    // reaches the general message below.
    if (format == "bin ")
        return fail("binary X files are not supported (only the text format \"txt \")");
    if (format == "tzip" || format == "bzip")
        return fail("compressed X files are not supported (only the text format \"txt \")");
    if (format != "txt ")
        return fail("unknown X-file format \"" + std::string(format) + "\"");
    // The float size is only validated. ReadFloat converts to 32-bit floats whichever of the two
    // the header names.
    if (floats != "0032" && floats != "0064")
        return fail("unknown float size \"" + std::string(floats) + "\"");
    return true;
}

// A recursive-descent parser with one token of lookahead, tok_. Most methods are entered with tok_
// on the first token of what they read and leave it on the first token after; ReadInteger is an
// exception and does not advance. A false result means that *error_ is already set, and callers
// return at once so that the first error is the one reported. OpenObject raises depth_ and the
// matching CloseObject or SkipBody lowers it.
class Parser {
  public:
    Parser(std::string_view text, Document* doc, Error* error)
        : lexer_(text, kHeaderSize, 1, int(kHeaderSize) + 1), doc_(doc), error_(error),
          meshRoomLimit_(kMeshRoomTimesFile * text.size() + kMeshRoomSlack) {}

    bool ParseFile();

  private:
    // What a handler did with a child. Handled means it consumed the child through its closing
    // brace, Skip means it consumed nothing and ParseChildren must pass over it, and Failed means
    // the error is already set.
    enum class Child { Handled, Skip, Failed };
    using ChildHandler = std::function<Child(const Token& type, const Token& open)>;

    // Tokens ----------------------------------------------------------------
    bool Advance();
    bool Fail(const Token& at, std::string what);
    bool Is(TokenKind kind) const { return tok_.kind == kind; }
    bool IsName(const char* name) const { return tok_.kind == TokenKind::Name && tok_.text == name; }
    bool Expect(TokenKind kind, const char* what, const Label& context);
    bool Enter(const Token& at);

    // Values ----------------------------------------------------------------
    bool ReadInteger(const Label& what, long long* value);
    bool ReadIndex(const Label& what, std::uint32_t limit, const char* noun, std::uint32_t* out);
    bool ReadCount(const Label& what, std::size_t minBytesEach, std::uint32_t* out);
    bool ReadFloat(const Label& what, float* out);
    bool ReadFloats(const Label& what, float* out, int n);
    bool ReadVector(const Label& what, D3DXVECTOR3* out);
    // `entry(i)` reads entry i; any callable, so that no entry allocates.
    template <typename Entry> bool ReadList(std::uint32_t count, const Label& what, const Entry& entry);
    bool ReadFace(std::uint32_t limit, const char* noun, const Label& what,
                  std::vector<std::uint32_t>* corners, std::uint32_t* size);

    // Objects ---------------------------------------------------------------
    bool OpenObject(Token* type, std::string* name, Token* open);
    bool CloseObject(const Token& type);
    bool SkipBody(const Token& type, const Token& open);
    bool SkipReference();
    bool ParseChildren(const Token& type, const Token& open, const ChildHandler& handler);
    bool ParseTopLevel();
    bool ParseFrame(const Token& type, const Token& open);
    bool ParseMatrix(const Token& type, Transform* transform);
    bool ParseMesh(const Token& type, const Token& open, Mesh* mesh);
    bool ParseNormals(const Token& type, const Token& open, Mesh* mesh);
    bool ParseTexcoords(const Token& type, const Token& open, Mesh* mesh);
    bool ParseMaterialList(const Token& type, const Token& open, Mesh* mesh);
    bool ParseMaterial(const Token& type, const Token& open, Material* material);
    bool ParseTextureFilename(const Token& type, const Token& open, Material* material);
    bool ParseMeshReference();
    bool CountFrame(const Token& at);
    bool NewMesh(const Token& at, std::uint32_t* index);
    bool ChargeMesh(const Token& at, const Mesh& mesh, std::size_t extraBytes);
    bool CheckMeshRoom(const Token& at, std::size_t recordRoom);
    bool Place(const Token& at, std::uint32_t mesh);

    Lexer lexer_;
    Token tok_;
    Document* doc_;
    Error* error_;
    // Objects now open, including those inside skipped bodies. The braces of a reference read by
    // SkipReference or ParseMeshReference are not counted.
    int depth_ = 0;
    std::size_t frameCount_ = 0, placementCount_ = 0;
    // Room held for the meshes: their records' array and the allocations and
    // entries each mesh adds beyond its listed values.
    const std::size_t meshRoomLimit_;
    // The first is the size of the present record array and is replaced when the array grows; the
    // second is a running total that is never lowered.
    std::size_t meshRecordRoom_ = 0, meshExtraRoom_ = 0;
    // Only named top-level meshes are entered, by index, because the record array moves as it
    // grows. The transparent comparison lets a token's string_view be looked up without building a
    // string. When a name occurs twice the first mesh keeps it.
    std::map<std::string, std::uint32_t, std::less<>> meshNames_;
    // Whole materials are kept, since each mesh that refers to one takes its own copy. As with
    // meshes, only top-level ones are entered and the first of two equal names stays.
    std::map<std::string, Material, std::less<>> materialNames_;
    // Held back until the end of the file, because a frame further down may still refer to one of
    // these meshes.
    std::vector<std::uint32_t> topLevelMeshes_;
    // Indexed like Document::meshes, but lengthened only when a reference is met, so it can be
    // shorter than that list until ParseFile evens them out.
    std::vector<bool> referenced_;
};

// ---------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------
bool Parser::Advance() {
    // Every token enters the parser here, so a lexical error ends the parse at this point and the
    // other methods never have to test for TokenKind::Bad.
    tok_ = lexer_.Next();
    if (tok_.kind == TokenKind::Bad) {
        *error_ = lexer_.error();
        return false;
    }
    return true;
}

// Returns false so that a caller can report and leave in one statement. The position is that of
// the token passed in, which is why callers copy tok_ before reading a value they may reject only
// after moving past it.
bool Parser::Fail(const Token& at, std::string what) {
    *error_ = {at.line, at.column, std::move(what)};
    return false;
}

// Steps past the token when it matches. The arguments are joined into one sentence, such as
// "expected ';' after the vertex count, found number 3", so the context has to read on from the
// token's name.
bool Parser::Expect(TokenKind kind, const char* what, const Label& context) {
    if (tok_.kind != kind)
        return Fail(tok_, std::string("expected ") + what + " " + context + ", found " + Describe(tok_));
    return Advance();
}

bool Parser::Enter(const Token& at) {
    // The 64th level is accepted and the 65th refused. Frames are parsed by recursion and each one
    // passes through here, so this limit also bounds the call stack, both in the parser and later
    // when the merger walks the frame tree.
    if (++depth_ > kMaxDepth)
        return Fail(at, "objects nested deeper than " + std::to_string(kMaxDepth) + " levels");
    return true;
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------
// integer := [+-] digits
bool Parser::ReadInteger(const Label& what, long long* value) {
    if (!Is(TokenKind::Number))
        return Fail(tok_, "expected " + what + ", found " + Describe(tok_));
    std::string_view t = tok_.text;
    // An integer conversion would stop at the '.' or the exponent, so such numbers are caught
    // first and the message can say that a whole number was wanted.
    if (std::any_of(t.begin(), t.end(), [](char c) { return c == '.' || c == 'e' || c == 'E'; }))
        return Fail(tok_, "expected " + what + " (a whole number), found " + Describe(tok_));
    // std::from_chars accepts a leading '-' but not a leading '+'.
    if (!t.empty() && t[0] == '+')
        t.remove_prefix(1);
    auto result = std::from_chars(t.data(), t.data() + t.size(), *value);
    // The conversion must use up the whole token. Negative values down to -0xFFFFFFFF pass, which
    // leaves the callers to reject them in their own words; a non-negative value that passes is
    // known to fit 32 unsigned bits.
    if (result.ec != std::errc() || result.ptr != t.data() + t.size() || *value > 0xFFFFFFFFll ||
        *value < -0xFFFFFFFFll)
        return Fail(tok_, what + " " + std::string(tok_.text) + " is out of range");
    return true;
}

bool Parser::ReadIndex(const Label& what, std::uint32_t limit, const char* noun, std::uint32_t* out) {
    Token at = tok_;
    long long v = 0;
    if (!ReadInteger(what, &v))
        return false;
    // The limit itself is excluded: with 8 vertices the indices 0 to 7 pass, and 8 gives "face
    // index 8 is past the 8 vertices". With a limit of 0 no index passes. Later code uses the
    // stored indices without checking them again.
    if (v < 0 || v >= limit)
        return Fail(at,
                    what + " " + std::to_string(v) + " is past the " + std::to_string(limit) + " " + noun);
    *out = std::uint32_t(v);
    return Advance();
}

// count := integer ';'   (checked against the bytes that remain)
bool Parser::ReadCount(const Label& what, std::size_t minBytesEach, std::uint32_t* out) {
    Token at = tok_;
    long long v = 0;
    if (!ReadInteger(Label(what, " count"), &v))
        return false;
    if (v < 0)
        return Fail(at, "negative " + what + " count " + std::to_string(v));
    // With 60 bytes left and at least 6 bytes to an entry, a count of 10 passes and 11 is refused.
    // Dividing the remainder, instead of multiplying the count, rules out overflow. Callers rely
    // on this when they reserve room for the count before reading any entry.
    if (std::uint64_t(v) > lexer_.Remaining() / minBytesEach)
        return Fail(at, what + " count " + std::to_string(v) + " is more than the " +
                            std::to_string(lexer_.Remaining()) + " bytes left in the file can hold");
    *out = std::uint32_t(v);
    if (!Advance())
        return false;
    return Expect(TokenKind::Semicolon, "';'", Label("after the ", what, " count"));
}

bool Parser::ReadFloat(const Label& what, float* out) {
    if (!Is(TokenKind::Number))
        return Fail(tok_, "expected " + what + " (a number), found " + Describe(tok_));
    std::string_view t = tok_.text;
    if (!t.empty() && t[0] == '+')
        t.remove_prefix(1);
    // The type of the output selects the 32-bit conversion, so a number too large for a float,
    // such as 1e39, is reported as an error here and does not become infinity. The isfinite test
    // covers the spellings of infinity and NaN that from_chars would accept.
    auto result = std::from_chars(t.data(), t.data() + t.size(), *out);
    if (result.ec != std::errc() || result.ptr != t.data() + t.size() || !std::isfinite(*out))
        return Fail(tok_, what + " " + std::string(tok_.text) + " is not a finite 32-bit number");
    return Advance();
}

// floats := float ';' float ';' ...   (n of them)
bool Parser::ReadFloats(const Label& what, float* out, int n) {
    // Each number takes its own ';', the last one included. For "1;2;3;," this stops at the comma,
    // which belongs to the list around the record.
    for (int i = 0; i < n; ++i) {
        if (!ReadFloat(what, &out[i]))
            return false;
        if (!Expect(TokenKind::Semicolon, "';'", Label("after ", what)))
            return false;
    }
    return true;
}

// vector := float ';' float ';' float ';'
bool Parser::ReadVector(const Label& what, D3DXVECTOR3* out) {
    float v[3];
    if (!ReadFloats(what, v, 3))
        return false;
    *out = D3DXVECTOR3(v[0], v[1], v[2]);
    return true;
}

// list := [entry (',' entry)* ';']   (count entries; ';' alone for none)
template <typename Entry> bool Parser::ReadList(std::uint32_t count, const Label& what, const Entry& entry) {
    // For an empty list the closing ';' is optional: both "0;;" and "0;" are accepted, the first
    // ';' of each having been taken by ReadCount.
    if (count == 0)
        return Is(TokenKind::Semicolon) ? Advance() : true;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!entry(i))
            return false;
        // With a count of 2, "1;2;3;,4;5;6;;" must have a comma after the first vector and a
        // semicolon after the second; the entry reader has already taken the ';' that ends each
        // vector.
        bool last = i + 1 == count;
        if (Is(last ? TokenKind::Semicolon : TokenKind::Comma)) {
            if (!Advance())
                return false;
            continue;
        }
        // A ';' too early or a ',' too late means that the count and the entries disagree. Both
        // cases are told apart from an ordinary wrong token so that the message can name the
        // count.
        if (!last && Is(TokenKind::Semicolon))
            return Fail(tok_, "the " + what + " list ends after " + std::to_string(i + 1) + " of its " +
                                  std::to_string(count) + " entries");
        if (last && Is(TokenKind::Comma))
            return Fail(tok_,
                        "the " + what + " list has more entries than its count of " + std::to_string(count));
        return Fail(tok_, std::string("expected ") + (last ? "';' after the last " : "',' after a ") + what +
                              " entry, found " + Describe(tok_));
    }
    return true;
}

// face := count ';' index (',' index)* ';'
bool Parser::ReadFace(std::uint32_t limit, const char* noun, const Label& what,
                      std::vector<std::uint32_t>* corners, std::uint32_t* size) {
    Token at = tok_;
    if (!ReadCount(Label(what, " corner"), kMinCornerBytes, size))
        return false;
    // The merger makes a fan from each polygon and reads its first two corners without testing the
    // size, so smaller faces must not get past this point.
    if (*size < 3)
        return Fail(at, "a " + what + " with " + std::to_string(*size) + " corners (3 or more needed)");
    // Built once for the face and shared by its corners. It views the characters behind the
    // caller's label, which stay alive for the whole call.
    const Label index(what, " index");
    return ReadList(*size, index, [&](std::uint32_t) {
        std::uint32_t value = 0;
        if (!ReadIndex(index, limit, noun, &value))
            return false;
        // The corners of all faces go into one flat list, and the size handed back to the caller
        // is what later separates one face from the next. For "3;0,1,2;" three indices are added
        // and the size is 3.
        corners->push_back(value);
        return true;
    });
}

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------
// object_header := TYPE [NAME] '{' [GUID]
bool Parser::OpenObject(Token* type, std::string* name, Token* open) {
    *type = tok_;
    if (!Advance())
        return false;
    // A name left from an earlier call must not stick to an object that has none.
    name->clear();
    if (Is(TokenKind::Name)) {
        *name = std::string(tok_.text);
        if (!Advance())
            return false;
    }
    *open = tok_;
    if (!Expect(TokenKind::LeftBrace, "'{'", "to open " + std::string(type->text)))
        return false;
    // The level is counted only once the brace has been read, so each increase has exactly one '}'
    // to undo it.
    if (!Enter(*open))
        return false;
    // The object's GUID is read and dropped; nothing here looks objects up by it.
    if (Is(TokenKind::Guid))
        return Advance();
    return true;
}

bool Parser::CloseObject(const Token& type) {
    if (!Expect(TokenKind::RightBrace, "'}'", "to close " + std::string(type.text)))
        return false;
    // Undoes the Enter made by OpenObject. If the brace is missing the depth stays raised, which
    // does not matter because the parse ends there.
    --depth_;
    return true;
}

// Skips to the '}' that closes the object opened at `open`.
bool Parser::SkipBody(const Token& type, const Token& open) {
    // Starts at 1 because OpenObject has already read the opening brace and counted it in depth_.
    // The loop works on tokens, so a brace inside a quoted string does not disturb the balance,
    // while a lexical error in a skipped body still fails the parse.
    int level = 1;
    while (level > 0) {
        if (Is(TokenKind::End))
            return Fail(tok_, "the file ends inside " + std::string(type.text) + " opened at line " +
                                  std::to_string(open.line));
        if (Is(TokenKind::LeftBrace)) {
            // Skipped braces count towards the nesting limit like parsed ones.
            if (!Enter(tok_))
                return false;
            ++level;
        } else if (Is(TokenKind::RightBrace)) {
            --depth_;
            --level;
        }
        // Also moves past the final '}', so the caller continues with the token after the object.
        if (!Advance())
            return false;
    }
    return true;
}

// reference := '{' (NAME [GUID] | GUID) '}'
bool Parser::SkipReference() {
    Token open = tok_;
    if (!Advance())
        return false;
    // Name and GUID are each optional on their own, so a reference with both, with either or with
    // neither is passed over.
    if (Is(TokenKind::Name) && !Advance())
        return false;
    if (Is(TokenKind::Guid) && !Advance())
        return false;
    return Expect(TokenKind::RightBrace, "'}'",
                  "to close the reference opened at line " + std::to_string(open.line));
}

// children := { object | reference | ';' }* '}'
bool Parser::ParseChildren(const Token& type, const Token& open, const ChildHandler& handler) {
    // Leaves only through the closing brace, which CloseObject takes, or through an error.
    while (true) {
        // Some writers end a list with one ';' too many; between objects it is harmless.
        if (Is(TokenKind::Semicolon)) {
            if (!Advance())
                return false;
            continue;
        }
        if (Is(TokenKind::RightBrace))
            return CloseObject(type);
        if (Is(TokenKind::End))
            return Fail(tok_, "the file ends inside " + std::string(type.text) + " opened at line " +
                                  std::to_string(open.line));
        if (Is(TokenKind::Name)) {
            Token childType, childOpen;
            std::string name;
            // The child's name goes no further than this loop. A mesh or material defined inside
            // another object therefore cannot be found by a reference; only top-level ones are
            // entered in the name maps.
            if (!OpenObject(&childType, &name, &childOpen))
                return false;
            // The handler is called with tok_ on the first token of the child's body, after the
            // brace and any GUID.
            Child result = handler(childType, childOpen);
            if (result == Child::Failed)
                return false;
            if (result == Child::Skip && !SkipBody(childType, childOpen))
                return false;
            continue;
        }
        if (Is(TokenKind::LeftBrace)) {
            // A reference has no type, so the handler gets the '{' token twice and recognises it
            // by its kind. Both arguments refer to tok_ itself and change as soon as the handler
            // advances, so it has to look at them before it does.
            Child result = handler(tok_, tok_);
            if (result == Child::Failed)
                return false;
            if (result == Child::Skip && !SkipReference())
                return false;
            continue;
        }
        return Fail(tok_, "expected a nested object or '}' in " + std::string(type.text) + ", found " +
                              Describe(tok_));
    }
}

// file := { template | object }*
bool Parser::ParseFile() {
    // Loads the first token; everything after this assumes that tok_ is valid.
    if (!Advance())
        return false;
    while (!Is(TokenKind::End)) {
        if (IsName("template")) {
            Token keyword = tok_;
            if (!Advance())
                return false;
            if (!Is(TokenKind::Name))
                return Fail(tok_, "expected the template's name, found " + Describe(tok_));
            Token type = tok_, open;
            std::string name;
            // The template's own name stands where an object's type would, so OpenObject can read
            // the head. SkipBody gets the keyword instead, and an unfinished template is reported
            // as ending "inside template".
            if (!OpenObject(&type, &name, &open) || !SkipBody(keyword, open))
                return false;
            continue;
        }
        if (Is(TokenKind::Name)) {
            if (!ParseTopLevel())
                return false;
            continue;
        }
        if (Is(TokenKind::RightBrace))
            return Fail(tok_, "'}' without a matching '{'");
        return Fail(tok_, "expected a template or a data object, found " + Describe(tok_));
    }
    // Meshes read after the last reference have no flag yet and count as not referenced.
    referenced_.resize(doc_->meshes.size(), false);
    for (std::uint32_t m : topLevelMeshes_)
        if (!referenced_[m])
            doc_->looseMeshes.push_back(m);
    return true;
}

bool Parser::ParseTopLevel() {
    Token type, open;
    std::string name;
    if (!OpenObject(&type, &name, &open))
        return false;
    if (type.text == "Frame")
        return CountFrame(type) && ParseFrame(type, open);
    if (type.text == "Mesh") {
        std::uint32_t index = 0;
        // The pointer to the last record stays valid during ParseMesh because that method adds no
        // records: a Mesh object inside a Mesh is skipped.
        if (!NewMesh(type, &index) || !ParseMesh(type, open, &doc_->meshes.back()))
            return false;
        // A name costs its map entry, and a top-level mesh its entry in the list of them.
        if (!ChargeMesh(type, doc_->meshes.back(),
                        (name.empty() ? 0 : kNameEntryBytes + name.size()) + kTopLevelEntryBytes))
            return false;
        // The name is entered only after the mesh has been read in full, so every index found in
        // the map leads to a complete mesh.
        if (!name.empty())
            meshNames_.emplace(name, index);
        topLevelMeshes_.push_back(index);
        return true;
    }
    if (type.text == "Material") {
        Material material;
        if (!ParseMaterial(type, open, &material))
            return false;
        if (!name.empty())
            materialNames_.emplace(name, material);
        return true;
    }
    // Objects of other types still have to balance their braces and stay within the nesting limit.
    return SkipBody(type, open);
}

// Frames and placements are counted as they are met, before they take room.
bool Parser::CountFrame(const Token& at) {
    // Exactly kMaxFrames frames are allowed. Both callers count before ParseFrame adds the frame's
    // two words.
    if (++frameCount_ > kMaxFrames)
        return Fail(at, "the file has more than " + std::to_string(kMaxFrames) + " frames");
    return true;
}

// Adds a mesh record, growing the array by doubling; while it moves, the old
// and the new array are held at once, and both count against the room.
bool Parser::NewMesh(const Token& at, std::uint32_t* index) {
    std::vector<Mesh>& meshes = doc_->meshes;
    if (meshes.size() == meshes.capacity()) {
        // The capacities run 4, 8, 16 and so on. Growing from 4 to 8 is checked as 12 records,
        // since both arrays exist during the move, and only the 8 remain charged afterwards.
        const std::size_t grown = std::max<std::size_t>(4, 2 * meshes.capacity());
        // The check comes before the allocation, so a file past its room is refused without the
        // memory being taken.
        if (!CheckMeshRoom(at, (meshes.capacity() + grown) * sizeof(Mesh)))
            return false;
        meshes.reserve(grown);
        meshRecordRoom_ = grown * sizeof(Mesh);
    }
    *index = std::uint32_t(meshes.size());
    // The array has room by now, so this does not move it. Growth above does, and a pointer to an
    // earlier record must not be kept across a call to this method.
    meshes.emplace_back();
    return true;
}

// Counts what a parsed mesh holds beyond its record and listed values.
bool Parser::ChargeMesh(const Token& at, const Mesh& mesh, std::size_t extraBytes) {
    std::size_t allocations = 0;
    // An empty list is taken to hold no allocation.
    auto count = [&](const auto& list) { allocations += list.empty() ? 0 : 1; };
    count(mesh.positions);
    count(mesh.faceSizes);
    count(mesh.corners);
    count(mesh.normals);
    count(mesh.normalCorners);
    count(mesh.texcoords);
    count(mesh.faceMaterials);
    count(mesh.materials);
    // A top-level mesh named "Box" with only positions, face sizes and corners adds 3 * 16 bytes
    // for its lists and 96 + 3 + 12 for its entries, 159 in all.
    meshExtraRoom_ += allocations * kAllocationBytes + extraBytes;
    return CheckMeshRoom(at, meshRecordRoom_);
}

bool Parser::CheckMeshRoom(const Token& at, std::size_t recordRoom) {
    // The record room is a parameter and not read from the field, so that NewMesh can test the
    // peak of a move before it happens. For a file of 1000 bytes the limit is 2 * 1000 + 32768 =
    // 34768 bytes.
    if (recordRoom + meshExtraRoom_ > meshRoomLimit_)
        return Fail(at, "the file's meshes need more than " + std::to_string(meshRoomLimit_) +
                            " bytes of room (" + std::to_string(kMeshRoomTimesFile) +
                            " times the file's size and " + std::to_string(kMeshRoomSlack) +
                            " bytes): too many small meshes");
    return true;
}

bool Parser::Place(const Token& at, std::uint32_t mesh) {
    if (++placementCount_ > kMaxPlacements)
        return Fail(at, "the frames place more than " + std::to_string(kMaxPlacements) +
                            " meshes (meshes in frames and references to meshes)");
    // A mesh is written as its bare index; the top bit must be clear, because that bit marks a
    // frame.
    doc_->frames.push_back(mesh);
    return true;
}

// frame := { FrameTransformMatrix | Frame | Mesh | '{' mesh_name '}' | object }* '}'
bool Parser::ParseFrame(const Token& type, const Token& open) {
    std::vector<std::uint32_t>& words = doc_->frames;
    // The frame is remembered by position, because the list moves as children are added to it.
    const std::size_t at = words.size();
    words.push_back(kFrameWord | kIdentity);
    // Holds the place of the end index, which is known only after the children. A frame with mesh
    // 0 and a child frame holding mesh 1, neither with a transform, becomes 0xFFFFFFFF, 6, 0,
    // 0xFFFFFFFF, 6, 1.
    words.push_back(0);
    bool ok = ParseChildren(type, open, [&](const Token& childType, const Token& childOpen) {
        if (childType.kind == TokenKind::LeftBrace)
            return ParseMeshReference() ? Child::Handled : Child::Failed;
        if (childType.text == "FrameTransformMatrix") {
            // The first word keeps its starting value until a matrix has been read, so it also
            // serves as the flag for a second one. The comma operator drops the false from Fail
            // and returns Child::Failed.
            if (words[at] != (kFrameWord | kIdentity))
                return Fail(childType, "a second FrameTransformMatrix in one Frame"), Child::Failed;
            Transform transform;
            if (!ParseMatrix(childType, &transform))
                return Child::Failed;
            // The size is taken before the push and is therefore the index of the new transform.
            // The transform applies to the whole frame, even to meshes written before it.
            words[at] = kFrameWord | std::uint32_t(doc_->transforms.size());
            doc_->transforms.push_back(transform);
            return Child::Handled;
        }
        if (childType.text == "Frame")
            return CountFrame(childType) && ParseFrame(childType, childOpen) ? Child::Handled : Child::Failed;
        if (childType.text == "Mesh") {
            std::uint32_t index = 0;
            // Place must come first: the present size of the mesh list is the index NewMesh is
            // about to give, and after NewMesh it would be one too high.
            if (!Place(childType, std::uint32_t(doc_->meshes.size())) || !NewMesh(childType, &index))
                return Child::Failed;
            // Nothing extra is charged, since a mesh inside a frame gets neither a name entry nor
            // a place in the top-level list.
            return ParseMesh(childType, childOpen, &doc_->meshes.back()) &&
                           ChargeMesh(childType, doc_->meshes.back(), 0)
                       ? Child::Handled
                       : Child::Failed;
        }
        return Child::Skip;
    });
    // By now all nested frames have added their words, so the end covers them and a reader can
    // jump over the whole subtree.
    words[at + 1] = std::uint32_t(words.size());
    return ok;
}

// reference := '{' NAME [GUID] '}'   naming a mesh defined earlier
bool Parser::ParseMeshReference() {
    Token open = tok_;
    if (!Advance())
        return false;
    if (!Is(TokenKind::Name))
        return SkipReference(); // references by GUID only: nothing to resolve
    Token nameToken = tok_;
    auto it = meshNames_.find(tok_.text);
    if (it == meshNames_.end())
        return Fail(nameToken,
                    "no mesh named '" + std::string(nameToken.text) + "' is defined before this reference");
    // Each reference adds another placement of the same record, so one mesh can appear in many
    // frames without being stored again.
    if (!Place(open, it->second))
        return false;
    // The mesh may have been added since the flags were last lengthened, so they must be extended
    // before the index is used.
    referenced_.resize(doc_->meshes.size(), false);
    referenced_[it->second] = true;
    if (!Advance())
        return false;
    if (Is(TokenKind::Guid) && !Advance())
        return false;
    return Expect(TokenKind::RightBrace, "'}'",
                  "to close the reference opened at line " + std::to_string(open.line));
}

// matrix := float (',' float){15} ';' [';'] '}'
bool Parser::ParseMatrix(const Token& type, Transform* transform) {
    // Kept for the merger, which reports a singular matrix or a result that is not finite at this
    // line.
    transform->line = type.line;
    float m[16];
    for (int i = 0; i < 16; ++i) {
        if (!ReadFloat("matrix element", &m[i]))
            return false;
        // Tested before the general check so that a short matrix is reported with the number of
        // elements it has.
        if (i < 15 && Is(TokenKind::Semicolon))
            return Fail(tok_, "the matrix ends after " + std::to_string(i + 1) + " of its 16 numbers");
        if (!Expect(i < 15 ? TokenKind::Comma : TokenKind::Semicolon, i < 15 ? "','" : "';'",
                    i < 15 ? "between matrix elements" : "after the 16th matrix element"))
            return false;
    }
    if (Is(TokenKind::Semicolon) && !Advance())
        return false;
    // The 16 numbers fill the matrix row by row, so with row vectors the translation is in
    // elements 12 to 14.
    transform->matrix = D3DXMATRIX(m);
    return CloseObject(type);
}

// mesh := count ';' vector_list count ';' face_list
//         { MeshNormals | MeshTextureCoords | MeshMaterialList | object }* '}'
bool Parser::ParseMesh(const Token& type, const Token& open, Mesh* mesh) {
    std::uint32_t vertices = 0, faces = 0;
    if (!ReadCount("vertex", kMinVectorBytes, &vertices))
        return false;
    mesh->positions.reserve(vertices);
    bool ok = ReadList(vertices, "vertex", [&](std::uint32_t) {
        D3DXVECTOR3 v;
        if (!ReadVector("a vertex coordinate", &v))
            return false;
        mesh->positions.push_back(v);
        return true;
    });
    // When the vertex list has failed, the count is not read, which keeps the first error from
    // being overwritten.
    if (!ok || !ReadCount("face", kMinFaceBytes, &faces))
        return false;
    mesh->faceSizes.reserve(faces);
    ok = ReadList(faces, "face", [&](std::uint32_t) {
        std::uint32_t size = 0;
        if (!ReadFace(vertices, "vertices", "face", &mesh->corners, &size))
            return false;
        mesh->faceSizes.push_back(size);
        return true;
    });
    if (!ok)
        return false;
    bool normals = false, texcoords = false;
    return ParseChildren(type, open, [&](const Token& childType, const Token& childOpen) {
        if (childType.kind == TokenKind::LeftBrace)
            return Child::Skip;
        // Marks the object as seen before it is parsed. A repeated one is refused because its
        // entries would be added to lists that are already filled. For the material list, the
        // mesh's own hasMaterialList serves as the mark.
        auto once = [&](bool* seen) {
            if (*seen)
                return Fail(childType, "a second " + std::string(childType.text) + " in one Mesh");
            *seen = true;
            return true;
        };
        bool result;
        // These parsers compare their counts with the mesh's positions and faces, which are
        // complete by now because the format puts both lists before any child object.
        if (childType.text == "MeshNormals")
            result = once(&normals) && ParseNormals(childType, childOpen, mesh);
        else if (childType.text == "MeshTextureCoords")
            result = once(&texcoords) && ParseTexcoords(childType, childOpen, mesh);
        else if (childType.text == "MeshMaterialList")
            result = once(&mesh->hasMaterialList) && ParseMaterialList(childType, childOpen, mesh);
        else
            return Child::Skip;
        return result ? Child::Handled : Child::Failed;
    });
}

// normals := count ';' vector_list count ';' face_list '}'
bool Parser::ParseNormals(const Token& type, const Token& open, Mesh* mesh) {
    (void)open;
    std::uint32_t count = 0, faces = 0;
    if (!ReadCount("normal", kMinVectorBytes, &count))
        return false;
    mesh->normals.reserve(count);
    bool ok = ReadList(count, "normal", [&](std::uint32_t) {
        D3DXVECTOR3 n;
        if (!ReadVector("a normal coordinate", &n))
            return false;
        mesh->normals.push_back(n);
        return true;
    });
    Token at = tok_;
    if (!ok || !ReadCount("normal face", kMinFaceBytes, &faces))
        return false;
    // The merger uses one corner number for both the vertex and the normal list, so the two must
    // describe the same faces.
    if (faces != mesh->faceSizes.size())
        return Fail(at, "MeshNormals lists " + std::to_string(faces) + " faces, the mesh has " +
                            std::to_string(mesh->faceSizes.size()));
    mesh->normalCorners.reserve(mesh->corners.size());
    ok = ReadList(faces, "normal face", [&](std::uint32_t i) {
        Token faceAt = tok_;
        std::uint32_t size = 0;
        if (!ReadFace(count, "normals", "normal face", &mesh->normalCorners, &size))
            return false;
        // Comparing only the totals would not do: faces of 3 and 4 corners against normal faces of
        // 4 and 3 both add up to 7, yet the normals would land on the wrong corners. The index is
        // in range because the face counts were found equal above.
        if (size != mesh->faceSizes[i])
            return Fail(faceAt, "normal face " + std::to_string(i) + " has " + std::to_string(size) +
                                    " corners, the mesh's face has " + std::to_string(mesh->faceSizes[i]));
        return true;
    });
    return ok && CloseObject(type);
}

// texcoords := count ';' (float ';' float ';') list '}'
bool Parser::ParseTexcoords(const Token& type, const Token& open, Mesh* mesh) {
    (void)open;
    Token at = tok_;
    std::uint32_t count = 0;
    if (!ReadCount("texture coordinate", kMinCoordBytes, &count))
        return false;
    // The merger appends this list as a whole beside the positions, so one missing or extra entry
    // would shift the coordinates of every mesh after it.
    if (count != mesh->positions.size())
        return Fail(at, "MeshTextureCoords has " + std::to_string(count) + " coordinates for " +
                            std::to_string(mesh->positions.size()) + " vertices");
    mesh->texcoords.reserve(count);
    bool ok = ReadList(count, "texture coordinate", [&](std::uint32_t) {
        float uv[2];
        if (!ReadFloats("a texture coordinate", uv, 2))
            return false;
        mesh->texcoords.push_back(D3DXVECTOR2(uv[0], uv[1]));
        return true;
    });
    return ok && CloseObject(type);
}

// material_list := count ';' count ';' index_list { Material | '{' NAME '}' | object }* '}'
bool Parser::ParseMaterialList(const Token& type, const Token& open, Mesh* mesh) {
    std::uint32_t materials = 0, indices = 0;
    std::size_t polygons = mesh->faceSizes.size();
    if (!ReadCount("material", kMinMaterialBytes, &materials))
        return false;
    Token at = tok_;
    if (!ReadCount("face material", kMinIndexBytes, &indices))
        return false;
    // A shorter list is allowed and is filled up below; a longer one would name faces that do not
    // exist.
    if (indices > polygons)
        return Fail(at, "MeshMaterialList lists " + std::to_string(indices) + " faces, the mesh has " +
                            std::to_string(polygons));
    mesh->faceMaterials.reserve(polygons);
    bool ok = ReadList(indices, "face material", [&](std::uint32_t) {
        std::uint32_t index = 0;
        // The materials themselves come later, so the index is checked against the declared count,
        // and the test at the end makes sure that as many materials were really given.
        if (!ReadIndex("material index", materials, "materials", &index))
            return false;
        mesh->faceMaterials.push_back(index);
        return true;
    });
    if (!ok)
        return false;
    // Faces past the list take the last material listed.
    mesh->faceMaterials.resize(polygons, mesh->faceMaterials.empty() ? 0 : mesh->faceMaterials.back());
    ok = ParseChildren(type, open, [&](const Token& childType, const Token& childOpen) {
        if (childType.kind == TokenKind::LeftBrace) {
            if (!Advance())
                return Child::Failed;
            if (!Is(TokenKind::Name))
                return Fail(tok_, "expected a material name in the reference, found " + Describe(tok_)),
                       Child::Failed;
            // Finds only named top-level materials that were defined earlier in the file.
            auto it = materialNames_.find(tok_.text);
            if (it == materialNames_.end())
                return Fail(tok_, "no material named '" + std::string(tok_.text) + "'"), Child::Failed;
            // The mesh gets its own copy. References and inline materials share one list in the
            // order written, which is the order the face indices count in.
            mesh->materials.push_back(it->second);
            if (!Advance() || (Is(TokenKind::Guid) && !Advance()))
                return Child::Failed;
            return Expect(TokenKind::RightBrace, "'}'", "to close the material reference") ? Child::Handled
                                                                                           : Child::Failed;
        }
        if (childType.text != "Material")
            return Child::Skip;
        mesh->materials.emplace_back();
        // The pointer to the new entry stays valid because ParseMaterial adds nothing to this
        // list.
        return ParseMaterial(childType, childOpen, &mesh->materials.back()) ? Child::Handled : Child::Failed;
    });
    if (!ok)
        return false;
    if (mesh->materials.size() != materials)
        return Fail(open, "MeshMaterialList declares " + std::to_string(materials) + " materials and holds " +
                              std::to_string(mesh->materials.size()));
    return true;
}

// material := rgba ';' float ';' rgb ';' rgb ';' { TextureFilename | object }* '}'
bool Parser::ParseMaterial(const Token& type, const Token& open, Material* material) {
    float face[4], power, specular[3], emissive[3];
    // Each component takes its own ';' and the colour then takes one more, while the power has
    // just one, as in "1;0;0;1;;20;0;0;0;;0;0;0;;". The chain stops at the first part that fails.
    if (!ReadFloats("a colour component", face, 4) ||
        !Expect(TokenKind::Semicolon, "';'", "after the face colour") ||
        !ReadFloat("the specular power", &power) ||
        !Expect(TokenKind::Semicolon, "';'", "after the specular power") ||
        !ReadFloats("a colour component", specular, 3) ||
        !Expect(TokenKind::Semicolon, "';'", "after the specular colour") ||
        !ReadFloats("a colour component", emissive, 3) ||
        !Expect(TokenKind::Semicolon, "';'", "after the emissive colour"))
        return false;
    D3DMATERIAL9& m = material->d3d;
    m.Diffuse = {face[0], face[1], face[2], face[3]};
    m.Power = power;
    // The text gives only three components for the specular and emissive colours, so their alpha
    // is set to 1. Ambient is not in the format read here and stays zero.
    m.Specular = {specular[0], specular[1], specular[2], 1.0f};
    m.Emissive = {emissive[0], emissive[1], emissive[2], 1.0f};
    return ParseChildren(type, open, [&](const Token& childType, const Token& childOpen) {
        if (childType.kind == TokenKind::LeftBrace || childType.text != "TextureFilename")
            return Child::Skip;
        // If a material holds more than one TextureFilename, the last one read stays.
        return ParseTextureFilename(childType, childOpen, material) ? Child::Handled : Child::Failed;
    });
}

// texture_filename := STRING [';'] '}'
bool Parser::ParseTextureFilename(const Token& type, const Token& open, Material* material) {
    (void)open;
    if (!Is(TokenKind::String))
        return Fail(tok_, "expected the texture's file name, found " + Describe(tok_));
    material->texture = std::string(tok_.text);
    if (!Advance())
        return false;
    if (Is(TokenKind::Semicolon) && !Advance())
        return false;
    return CloseObject(type);
}

} // namespace

bool Parse(std::string_view text, Document* doc, Error* error) {
    if (!CheckHeader(text, error))
        return false;
    // The result is built aside and moved out only on success, so after an error the caller's
    // document is unchanged.
    Document parsed;
    Parser parser(text, &parsed, error);
    if (!parser.ParseFile())
        return false;
    *doc = std::move(parsed);
    return true;
}

} // namespace d3dx::xfile
