// Internal interface between the stages of the REF backend's pipeline, one
// section per stage file, in pipeline order:
//
//   context.cpp         a draw's context: its shaders, targets, states, screen map, samplers
//   link.cpp            pixel-shader inputs to vertex outputs by usage and index
//   vertex.cpp          vertex fetch and vertex processing (shader or fixed function)
//   assemble.cpp        primitives from the vertices in the primitive type's order
//   clip.cpp            clipping against near/far, w > 0 and the guard band
//   setup.cpp           triangle, line and point setup: fixed point, culling, planes
//   bin.cpp             binning into tiles; the pixels of waiting draws in one job
//   raster.cpp          tiles, 8 x 8 blocks, edge functions, top-left rule, 2 x 2 quads
//   interpolate.cpp     perspective-correct inputs of a batch of quads
//   shade.cpp           the bytecode interpreter over lanes (structure of arrays)
//   sample.cpp          texture sampling: LOD from quads, mips, filters, addressing
//   depth.cpp           depth and stencil test and write
//   blend.cpp           alpha test, blending, colour write masks, target formats
//   fixed_function.cpp  the fixed-function stages written as bytecode programs
//   draw.cpp            one draw: the stages above in order
//
// Nothing here is seen outside platform/d3d9/ref/.
#pragma once

#include "platform/d3d9/backend.h"
#include "platform/d3d9/ref/image.h"
#include "platform/d3d9/shader/bytecode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace d3d9::ref {

// Lanes of one interpreter batch: 16 quads of 2 x 2 pixels (one 8 x 8 block
// when a block is fully covered), or 64 vertices.
inline constexpr int kLanes = 64;
inline constexpr int kQuadsPerBatch = kLanes / 4;
// Lane loops run over multiples of the vector width (two quads).
inline constexpr int kLaneGranule = 8;
inline int RoundLanes(int n) {
    return (n + kLaneGranule - 1) / kLaneGranule * kLaneGranule;
}

// ===========================================================================
// Sampling (sample.cpp)
// ===========================================================================
using Address = TextureAddress;
using Filter = TextureFilter;

// Levels a sampler can reach (a 16384 side has 15).
inline constexpr int kMaxSamplerLevels = 16;

struct SamplerLevel {
    const std::uint8_t* base = nullptr;
    std::size_t pitch = 0;
    int width = 0, height = 0;
};

// A texture as one sampler sees it during a draw; filled once per draw.
struct SamplerView {
    std::array<SamplerLevel, kMaxSamplerLevels> level{};
    Float4 borderTexel{}; // the border colour as a texel of the image's storage (8-bit formats: 0..255)
    const Image* image = nullptr; // null: nothing bound, samples read (0, 0, 0, 1)
    int levels = 1;
    Address addressU = Address::Wrap;
    Address addressV = Address::Wrap;
    Float4 border{};
    Filter mag = Filter::Point;
    Filter min = Filter::Point;
    Filter mip = Filter::None;
    float lodBias = 0.0f;
    float minLod = 0.0f; // MAXMIPLEVEL: the largest level that may be used
};

// From the sampler's part of the draw's pipeline description (or its raw states).
SamplerView MakeSamplerView(const Image* image, UINT levels, const SamplerDesc& sampler);
SamplerView MakeSamplerView(const Image* image, UINT levels,
                            const std::array<DWORD, D3D_MAX_SAMPLER_STATES>& states);

// How a texture instruction chooses its level.
enum class LodMode : std::uint8_t { Implicit, Explicit, Bias };

// Samples `n` lanes (a multiple of kLaneGranule). Implicit and Bias modes with
// `quads` take the level from the differences inside each 2 x 2 quad of lanes
// (lanes 4q..4q+3 are the quad's pixels (0,0), (1,0), (0,1), (1,1)); without
// quads (vertex shaders) the implicit level is 0. `lod` holds the explicit
// level or the bias per lane (unused for Implicit).
void Sample(const SamplerView& view, int n, const float* u, const float* v, const float* lod, LodMode mode,
            bool quads, float* const out[4]);

// One lane at an explicit level of detail, the plain definition the lane paths follow.
Float4 SampleAt(const SamplerView& view, float u, float v, float lambda);

// ===========================================================================
// Shader machine (shade.cpp)
// ===========================================================================
// A program is decoded once, when it is created, into steps over lane slots:
// every register component the program touches gets a slot of kLanes floats
// (temporaries, inputs, outputs, constants broadcast over the lanes), and a
// step names the slot of each component it reads (after the swizzle) and
// writes. Steps whose sources carry no negate / abs modifier read their slots
// as they are; the rest apply the modifier while loading.
namespace slot {
inline constexpr std::uint16_t kZero = 0; // always 0: unwritten outputs, missing registers
inline constexpr std::uint16_t kSink = 1; // written and never read: masked-off results, unread inputs
inline constexpr std::uint16_t kFirst = 2;
} // namespace slot

struct Step {
    shader::Opcode op = shader::Opcode::NOP;
    std::uint8_t mask = 0; // components written
    bool saturate = false;
    bool modified = false;    // a source has a negate or abs modifier
    std::uint8_t uniform = 0; // bit s: source s reads constants only (the same value in every lane)
    std::uint8_t sampler = 0;
    std::uint16_t dst[4] = {}; // slot of each written component (kSink where not written)
    std::uint16_t src[3][4] = {};
    std::uint8_t mod[3] = {}; // shader::SrcMod of each source
};

// A validated program with what the machine needs to know about it.
struct CompiledShader {
    shader::Program program;
    // The program's code without the components (and instructions) whose
    // results nothing reads, decoded into steps: what the machine runs.
    std::vector<shader::Instruction> code;
    std::vector<Step> steps;
    int slotCount = slot::kFirst;
    struct ConstantSlot {
        std::uint16_t slot, index, component; // c<index>.<component>, broadcast
    };
    std::vector<ConstantSlot> constantSlots;
    std::vector<std::uint16_t> zeroedSlots; // temporary components read before any write
    std::array<std::array<std::uint16_t, 4>, shader::kMaxInputs> inputSlot{};
    std::array<std::array<std::uint16_t, 4>, shader::kMaxOutputs> outputSlot{};
    std::array<std::array<std::uint16_t, 4>, shader::kMaxColorOutputs> colorSlot{};
    std::uint16_t depthSlot = slot::kZero;
    std::uint16_t killSlot = slot::kZero; // lanes TEXKILL discarded: 1, others 0

    std::array<std::uint8_t, shader::kMaxInputs> inputReadMask{};
    std::uint8_t colorOutputs = 0; // bit k: oCk written
    bool writesDepth = false;
    bool usesTextures = false;
    bool kills = false; // has TEXKILL
};

CompiledShader CompileShader(const shader::Program& program);

// Runs a compiled program over up to kLanes lanes. One machine per thread and stage.
class Machine {
  public:
    Machine() = default;
    // Binds for a draw: constant values (DEF values take precedence over
    // `constants`), samplers by index (may be null), and whether lanes form
    // pixel quads (derivatives for texture levels). Inputs the caller does not
    // fill keep what it last stored; temporaries and outputs start at 0 in every Run.
    void Bind(const CompiledShader& shader, std::span<const Float4> constants,
              const SamplerView* const* samplers, bool quads);
    float* Input(int reg, int component) { return Slot(shader_->inputSlot[reg][component]); }
    const float* Output(int reg, int component) const { return Slot(shader_->outputSlot[reg][component]); }
    const float* Color(int k, int component) const { return Slot(shader_->colorSlot[k][component]); }
    const float* Depth() const { return Slot(shader_->depthSlot); }
    // 1 in the lanes a TEXKILL discarded in the last Run, 0 elsewhere.
    const float* Killed() const { return Slot(shader_->killSlot); }
    // Executes every step over lanes 0..n-1 (n a multiple of kLaneGranule).
    void Run(int n);

  private:
    float* Slot(std::uint16_t s) { return frame_.get() + std::size_t{s} * kLanes; }
    const float* Slot(std::uint16_t s) const { return frame_.get() + std::size_t{s} * kLanes; }
    void Execute(const Step& step, int n);
    void ExecuteLanes(const Step& step, int n);
    void Texture(const Step& step, int n);

    const CompiledShader* shader_ = nullptr;
    bool quads_ = false;
    const SamplerView* samplers_[shader::kMaxSamplers] = {};
    struct Free {
        void operator()(float* p) const;
    };
    std::unique_ptr<float, Free> frame_; // slotCount slots of kLanes floats, 64-byte aligned
    int capacity_ = 0;                   // slots allocated
};

// ===========================================================================
// Fixed function (fixed_function.cpp)
// ===========================================================================
// The texture stages as a pixel program, with the constants it reads and the
// value each input has when the vertex stage does not write it.
struct FixedPixelProgram {
    std::string key;
    CompiledShader shader;
};
// Key of the stage setup (equal keys give the same program).
std::string FixedPixelKey(const TextureStagesDesc& stages);
FixedPixelProgram MakeFixedPixelProgram(const TextureStagesDesc& stages);
// Constants the fixed pixel program reads (texture factor, stage constants, 0, 0.5, 1, 2, 4).
std::vector<Float4> FixedPixelConstants(const TextureStagesDesc& stages);
// Inputs of a fixed pixel program that read 1 when nothing feeds them (the diffuse colour).
Float4 FixedPixelInputDefault(shader::Usage usage, int usageIndex);

// Untransformed vertices through WORLD * VIEW * PROJECTION (no lighting).
CompiledShader MakeFixedVertexProgram(const VertexLayout& layout);
std::vector<Float4> FixedVertexConstants(const TransformDesc& transforms);

// ===========================================================================
// Vertices (vertex.cpp)
// ===========================================================================
// Each vertex is one record of floats:
//   [0..3]  clip-space x, y, z, w (pre-transformed vertices: see clip.cpp)
//   [4..7]  screen x, y, depth z, 1/w    (valid when the vertex is inside every clip plane)
//   [8..]   the varyings the pixel stage reads, 4 floats per slot
//   last    point size (when the draw has points)
inline constexpr int kClipOffset = 0;
inline constexpr int kScreenOffset = 4;
inline constexpr int kVaryingOffset = 8;
// The screen fields one by one.
inline constexpr int kScreenX = kScreenOffset;
inline constexpr int kScreenY = kScreenOffset + 1;
inline constexpr int kScreenDepth = kScreenOffset + 2;
inline constexpr int kScreenInvW = kScreenOffset + 3;

// The post-divide map from clip space to the screen: screen = ndc * scale + offset.
struct ScreenMap {
    float sx = 1, ox = 0, sy = 1, oy = 0, sz = 1, oz = 0;
};

struct VertexSlot {
    shader::Usage usage;
    std::uint8_t usageIndex;
};

struct VertexRecords {
    int stride = 0;     // floats per vertex
    int slots = 0;      // varying slots
    int pointSize = -1; // offset of the point size, or -1
    std::vector<float> data;

    float* At(std::size_t i) { return data.data() + i * static_cast<std::size_t>(stride); }
    const float* At(std::size_t i) const { return data.data() + i * static_cast<std::size_t>(stride); }
    std::size_t Count() const { return stride ? data.size() / static_cast<std::size_t>(stride) : 0; }
    std::size_t Append() {
        data.resize(data.size() + static_cast<std::size_t>(stride));
        return Count() - 1;
    }
};

// Screen position of a clip-space record (fills [4..7] from [0..3]).
void ProjectVertex(const ScreenMap& map, float* record);

// Where a vertex attribute comes from: bytes at `offset` in each vertex, or
// nowhere (offset < 0: the attribute reads `fallback`).
struct AttributeFetch {
    int offset = -1;
    ElementType type = ElementType::Float4;
    Float4 fallback{0.0f, 0.0f, 0.0f, 1.0f};
};

// The fetch of element `e`, or of nothing (null: the attribute reads `fallback`).
AttributeFetch FetchOf(const VertexElement* e, Float4 fallback = {0.0f, 0.0f, 0.0f, 1.0f});
// Whether a declaration is position 0, transformed or pre-transformed.
bool IsPosition(const shader::Declaration& d);

// A record slot: a vertex shader output register, or (pre-transformed
// vertices) an attribute; `fallback` when there is neither.
struct SlotSource {
    int outputReg = -1;
    AttributeFetch fetch;
};

struct VertexStage {
    const std::uint8_t* base = nullptr; // vertex 0
    std::size_t size = 0;               // bytes readable from base
    UINT stride = 0;
    bool pretransformed = false; // no program: positions are screen x, y, z, rhw
    AttributeFetch position;     // pre-transformed position
    const CompiledShader* shader = nullptr;
    std::array<AttributeFetch, shader::kMaxInputs> inputs{}; // shader input registers
    int positionReg = 0;                                     // output register of position 0
    int pointSizeReg = -1;                                   // output register of the point size
    std::vector<SlotSource> slots;
    ScreenMap screen;
    float pointSize = 1.0f;
};

// Shades `count` vertices (vertex numbers of the source) into records of
// `records.stride` floats starting at `first`. `machine` is bound to the stage's shader.
void ShadeVertices(const VertexStage& stage, const std::uint32_t* numbers, int count, VertexRecords& records,
                   std::size_t first, Machine& machine);

// ===========================================================================
// Draw context (context.cpp, link.cpp): everything a draw's stages read, fixed for the draw.
// ===========================================================================
struct ColorTarget {
    Image* image = nullptr;
    Level* level = nullptr;
    DWORD writeMask = 0xF; // D3DCOLORWRITEENABLE bits
};

struct DepthTarget {
    Level* level = nullptr;
    int bits = 24;
    bool stencil = false;
};

// A PS input component read from an interpolation plane.
struct InputFeed {
    std::uint8_t reg;
    std::uint8_t comp;
    std::uint16_t plane; // plane index (0 = 1/w, 1 = depth, 2.. the varyings)
};

struct DrawContext {
    std::uint64_t serial = 0;  // unique per draw: workers bind their machines once per draw
    int width = 0, height = 0; // of render target 0
    RECT clip{};               // pixels that may be drawn: target ∩ viewport ∩ scissor
    std::array<ColorTarget, kMaxRenderTargets> color{};
    DepthTarget depth{};
    bool depthTest = false;
    bool depthWrite = false;
    CompareFunc depthFunc = CompareFunc::LessEqual;
    bool stencilTest = false;
    StencilFace stencilFront, stencilBack;
    std::uint8_t stencilRef = 0, stencilMask = 0xFF, stencilWriteMask = 0xFF;
    float depthBias = 0.0f;
    float slopeBias = 0.0f;
    CullMode cull = CullMode::CounterClockwise;
    FillMode fill = FillMode::Solid;
    bool alphaTest = false;
    CompareFunc alphaFunc = CompareFunc::Always;
    int alphaRef = 0;
    BlendDesc blend;
    float pointSize = 1.0f;
    ScreenMap screen;
    bool clipVertices = true;

    // Pixel stage.
    const CompiledShader* pixelShader = nullptr;
    std::vector<Float4> pixelConstants;
    std::array<SamplerView, kMaxSamplers> samplers{};
    std::array<const SamplerView*, kMaxSamplers> samplerPointers{};
    std::vector<InputFeed> feeds;                           // interpolated input components
    std::array<Float4, shader::kMaxInputs> inputDefaults{}; // inputs not fed
    // Varying (slot, component) of each plane 2.. .
    std::vector<std::uint16_t> planeSources; // slot * 4 + component
    bool earlyDepth = false; // depth/stencil before shading: no alpha test, no depth output, no kills
};

// ===========================================================================
// Primitives (setup.cpp, clip.cpp)
// ===========================================================================
// Fixed point: screen positions carry kSubPixelBits fractional bits. Setup only
// sees positions inside the guard band (clip.cpp clips to it), so |x|, |y| <=
// kGuardBand * 2^kSubPixelBits = 2^22 and edge differences are at most 2^23.
// Edge function values are products of two such numbers plus a third: below
// 2^48, far inside int64 (and the per-pixel steps stay exact).
inline constexpr int kSubPixelBits = 8;
inline constexpr std::int64_t kSubPixelOne = std::int64_t{1} << kSubPixelBits;
inline constexpr float kGuardBand = 16384.0f; // pixels either side of the origin
// Vertices with w at or below this are clipped away (the w > 0 plane).
inline constexpr float kMinW = 1e-7f;
// Largest render-target side: the target must lie well inside the guard band.
inline constexpr UINT kMaxTargetSide = 8192;

enum class PrimKind : std::uint8_t { Triangle, Line, Point };

struct Edge {
    std::int64_t a, b, c; // E(px, py) = a * px + b * py + c at pixel centre (px, py); inside when >= 0
};

struct Primitive {
    PrimKind kind = PrimKind::Triangle;
    bool backFacing = false;  // counter-clockwise on the screen
    RECT box{};               // pixels that may be covered (inside DrawContext::clip)
    Edge edge[3];             // triangles
    float line[4];            // lines: x0, y0, x1, y1 on the screen
    float refX = 0, refY = 0; // planes are relative to this point
    float depthOffset = 0;    // depth bias (constant and slope-scaled)
    std::uint32_t planes = 0; // index of the first plane in DrawState::planes
};

// The planes of each primitive, in order: 1/w, depth, then one per
// DrawContext::planeSources.
inline constexpr int kInvWPlane = 0;
inline constexpr int kDepthPlane = 1;
inline constexpr int kFirstVaryingPlane = 2;

// A plane: value(x, y) = a + dx * (x - refX) + dy * (y - refY).
struct Plane {
    float a, dx, dy;
};

struct PrimitiveList {
    std::vector<Primitive> prims;
    std::vector<Plane> planes;
    int planesPerPrim = kFirstVaryingPlane; // 1/w, depth, then one per DrawContext::planeSources
};

// Whether a triangle with screen positions survives the cull mode (and is not degenerate) once snapped.
bool KeptByCulling(CullMode cull, const float* v0, const float* v1, const float* v2);
// Triangle from three records (screen fields valid). False when culled or empty.
bool SetupTriangle(const DrawContext& ctx, const float* v0, const float* v1, const float* v2,
                   PrimitiveList* out);
bool SetupLine(const DrawContext& ctx, const float* v0, const float* v1, PrimitiveList* out);
bool SetupPoint(const DrawContext& ctx, const float* v, float size, PrimitiveList* out);

// Clips a triangle (indices into `vertices`) against every plane it crosses;
// appends the vertices it makes and calls `emit` for each resulting triangle.
// False when nothing remains.
enum class ClipResult : std::uint8_t { Inside, Outside, Clipped };
std::uint8_t ClipCodes(const ScreenMap& map, const float* record); // bit per plane the vertex is outside
template <class Emit>
void ClipTriangle(const ScreenMap& map, VertexRecords& vertices, std::size_t a, std::size_t b, std::size_t c,
                  std::uint8_t codes, Emit&& emit);
// Polygon clipping used by ClipTriangle; returns the vertex count of the result in `poly`.
int ClipPolygon(const ScreenMap& map, VertexRecords& vertices, std::size_t* poly, int count,
                std::uint8_t planes);
bool ClipLine(const ScreenMap& map, VertexRecords& vertices, std::size_t* a, std::size_t* b,
              std::uint8_t planes);

template <class Emit>
void ClipTriangle(const ScreenMap& map, VertexRecords& vertices, std::size_t a, std::size_t b, std::size_t c,
                  std::uint8_t codes, Emit&& emit) {
    std::size_t poly[12] = {a, b, c};
    const int count = ClipPolygon(map, vertices, poly, 3, codes);
    for (int i = 1; i + 1 < count; ++i)
        emit(poly[0], poly[i], poly[i + 1]);
}

// ===========================================================================
// Raster and pixels (raster.cpp, interpolate.cpp, depth.cpp, blend.cpp)
// ===========================================================================
struct Quad {
    std::int32_t x, y;  // top-left pixel (even coordinates)
    std::uint32_t mask; // bit 0 (x, y), 1 (x+1, y), 2 (x, y+1), 3 (x+1, y+1)
};

// One image of a clear and the texel it is filled with.
struct ClearJob {
    Level* level;
    const FormatTraits* traits;
    std::uint8_t texel[16];
    bool depth, stencil; // depth images: which parts
    std::uint8_t stencilValue;
};
// Clears the part of `rect` inside the job's level (ref_backend.cpp).
void ClearPart(const ClearJob& job, const RECT& rect);

// What one worker thread needs for the pixels of a draw.
struct PixelWorker {
    Machine machine;
    std::uint64_t boundDraw = 0;                     // draw serial the machine was bound for
    alignas(64) float px[kLanes], py[kLanes];        // lane positions relative to the primitive's reference
    alignas(64) float w[kLanes];                     // 1 / interpolated (1/w)
    alignas(64) float z[kLanes];                     // depth
    alignas(64) std::uint8_t live[kLanes];           // covered and not yet rejected
    alignas(64) std::int32_t sx[kLanes], sy[kLanes]; // pixel coordinates
};

// Rasterizes primitive `index` of `list` inside `tile`.
void RasterPrimitive(const DrawContext& ctx, const PrimitiveList& list, std::uint32_t index, const RECT& tile,
                     PixelWorker& worker);

// The pixel pipeline for up to kQuadsPerBatch quads of one primitive.
void ShadeQuads(const DrawContext& ctx, const PrimitiveList& list, const Primitive& prim, const Quad* quads,
                int count, PixelWorker& worker);

// interpolate.cpp: lane positions, 1/w, depth and the shader inputs.
void InterpolatePositions(const PrimitiveList& list, const Primitive& prim, const Quad* quads, int count,
                          PixelWorker& worker);
void InterpolateInputs(const DrawContext& ctx, const PrimitiveList& list, const Primitive& prim, int n,
                       PixelWorker& worker);

// depth.cpp: tests lanes with live[i] set, clears live[i] where they fail and
// writes depth / stencil where the draw says so.
void DepthStencil(const DrawContext& ctx, const Primitive& prim, int n, const float* z, PixelWorker& worker);
// The comparison functions on integers: incoming FUNC reference.
bool CompareAlpha(CompareFunc func, int incoming, int reference);

// blend.cpp
void AlphaTest(const DrawContext& ctx, int n, const float* alpha, std::uint8_t* live);
void WriteColors(const DrawContext& ctx, int n, const Machine& machine, const PixelWorker& worker);

} // namespace d3d9::ref
