// The text X-file reader (internal): lexer, parser and merger.
//
//   xfile_lexer.cpp   bytes -> tokens, with line and column
//   xfile_parser.cpp  tokens -> Document (meshes, materials, frames)
//   xfile_merge.cpp   Document -> MeshData (one mesh, frames applied)
//
// Nothing is allocated from a count before the count is checked against the
// bytes left in the file; nesting, frames and placements are capped, and so
// is the room the meshes' records take; numbers must be finite.
#pragma once

#include "platform/d3dx/d3dx9mesh.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace d3dx::xfile {

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------
constexpr int kMaxDepth = 64;            // nested braces
constexpr std::size_t kMaxName = 255;    // characters of a name
constexpr std::size_t kMaxString = 4096; // characters of a string
constexpr std::size_t kMaxFrames = 1 << 20;
constexpr std::size_t kMaxPlacements = 1 << 20; // meshes in frames and references to meshes
// The room the meshes' records and bookkeeping take (not their listed
// values, which the counts hold to the text) may be at most this many times
// the file's size and kMeshRoomSlack bytes: a mesh of a few bytes of text
// takes a record of a few hundred, so a file of very many tiny meshes is
// refused at the mesh past the room.
constexpr std::size_t kMeshRoomTimesFile = 2;
constexpr std::size_t kMeshRoomSlack = 32 * 1024;
// Fewest bytes one entry of each list can take in the text ("0;0;0;," ...),
// so a count above remaining bytes / this is refused unread.
constexpr std::size_t kMinVectorBytes = 6;
constexpr std::size_t kMinFaceBytes = 8;
constexpr std::size_t kMinCornerBytes = 2;
constexpr std::size_t kMinCoordBytes = 4;
constexpr std::size_t kMinIndexBytes = 2;
constexpr std::size_t kMinMaterialBytes = 3;

struct Error {
    int line = 0;
    int column = 0;
    std::string what;
};

// ---------------------------------------------------------------------------
// Lexer
// ---------------------------------------------------------------------------
enum class TokenKind {
    Name,
    Number,
    String, // text without the quotes
    Guid,   // text without the angle brackets
    LeftBrace,
    RightBrace,
    Semicolon,
    Comma,
    LeftBracket,
    RightBracket,
    Dot,
    End,
    Bad, // a lexical error; Lexer::error() says what
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string_view text;
    int line = 1;
    int column = 1;
};

// Describes a token for messages: "';'", "number 3", "name Frame", "end of file".
std::string Describe(const Token& token);

class Lexer {
  public:
    // Reads `text` from byte `start`, which is at the given line and column.
    Lexer(std::string_view text, std::size_t start, int line, int column);

    Token Next();
    const Error& error() const { return error_; }
    // Bytes not yet read.
    std::size_t Remaining() const { return text_.size() - pos_; }

  private:
    void SkipSpaceAndComments();
    Token Make(TokenKind kind, std::size_t begin, int line, int column);
    Token Fail(int line, int column, std::string what);
    Token LexNumber(int line, int column);
    Token LexName(int line, int column);
    Token LexDelimited(char close, TokenKind kind, std::size_t maxLength, const char* what, int line,
                       int column);
    void Advance();
    void AdvanceWithinLine(std::size_t count);
    template <typename Keep> std::size_t RunLength(Keep keep) const;

    std::string_view text_;
    std::size_t pos_;
    int line_;
    int column_;
    Error error_;
};

// ---------------------------------------------------------------------------
// Parser
// ---------------------------------------------------------------------------
struct Material {
    D3DMATERIAL9 d3d{};
    std::string texture;
};

// One Mesh object as written: polygons with 3 or more corners.
struct Mesh {
    std::vector<D3DXVECTOR3> positions;
    std::vector<std::uint32_t> faceSizes;     // corners of each polygon
    std::vector<std::uint32_t> corners;       // vertex of each corner
    std::vector<D3DXVECTOR3> normals;         // empty without MeshNormals
    std::vector<std::uint32_t> normalCorners; // normal of each corner
    std::vector<D3DXVECTOR2> texcoords;       // empty, or one per vertex
    std::vector<std::uint32_t> faceMaterials; // one per polygon; empty without MeshMaterialList
    std::vector<Material> materials;
    bool hasMaterialList = false;
};

// A frame's FrameTransformMatrix: local to parent, row vectors.
struct Transform {
    D3DXMATRIX matrix;
    int line = 0;
};

// The frame tree, flat in file order, so that it takes about as many bytes
// as the text that writes it. A frame is two words: kFrameWord | the index
// of its transform in Document::transforms (kIdentity without one), then the
// index one past its last word; between them lie its meshes and child frames.
// Any other word places a mesh: its index in Document::meshes.
constexpr std::uint32_t kFrameWord = 0x80000000u;
constexpr std::uint32_t kIdentity = 0x7FFFFFFFu;

struct Document {
    std::vector<Mesh> meshes;
    std::vector<Transform> transforms;
    std::vector<std::uint32_t> looseMeshes; // top-level meshes no frame references, placed at identity
    std::vector<std::uint32_t> frames;      // the top-level frames
};

// Header check and parse of the whole file.
bool Parse(std::string_view text, Document* doc, Error* error);

// ---------------------------------------------------------------------------
// Merger
// ---------------------------------------------------------------------------
struct MeshData {
    std::vector<D3DXVECTOR3> positions;
    std::vector<D3DXVECTOR3> normals;   // empty when no mesh of the file had normals
    std::vector<D3DXVECTOR2> texcoords; // empty when none had texture coordinates
    std::vector<std::uint32_t> indices; // 3 per triangle
    std::vector<DWORD> attributes;      // material of each triangle
    std::vector<Material> materials;
};

// Places every mesh by its frames and merges them; polygons become fans of
// triangles; a vertex met with different normals is split. `maxBytes` caps
// the merged data (frames can instance one mesh many times).
bool Merge(const Document& doc, std::size_t maxBytes, MeshData* out, Error* error);

// Parse and Merge.
bool Read(std::string_view text, MeshData* out, Error* error);

} // namespace d3dx::xfile
