// One draw on the REF backend: the draw's context (targets, states, samplers,
// shaders), linking vertex outputs to pixel inputs by usage and usage index,
// vertex processing (spread over the workers for large draws), primitive
// assembly with clipping and setup, and binning into tiles. The pixels wait:
// consecutive draws into the same targets collect in the same bins, and one
// job rasterizes and shades all their tiles on the thread pool when a draw
// goes elsewhere or reads a waiting target, or another call of the backend
// needs the pixels (ref_backend.cpp). Primitives keep their draw order inside
// every tile, and tiles never share pixels, so the result does not depend on
// the number of threads or on when the pixels are drawn.
#include "platform/d3d9/ref/ref_backend.h"

#include "platform/d3d9/formats.h"

#include <algorithm>
#include <cmath>

namespace d3d9::ref {

using shader::RegFile;
using shader::Usage;

namespace {

// Tiles are squares of kTileSize pixels; small enough that a 512 x 512 target
// gives every worker several, large enough that binning stays cheap.
constexpr int kTileSize = 32;
// Vertices per work item when vertex processing is spread over the workers;
// draws with fewer than kSpreadVertices are shaded on the calling thread,
// where they take less time than waking the workers would. Items are small
// so that the scene's object (about 3300 vertices) spreads, which also has
// the workers awake for its set-up and pixels.
constexpr int kVerticesPerItem = 256;
constexpr int kSpreadVertices = 4 * kVerticesPerItem;
// Draws whose primitives' bounding boxes cover fewer pixels than this are
// rasterized on the calling thread: the program's thumbnails, panels and text
// (up to about 11000 pixels a draw) take less time there than handing a few
// tiles to workers that may have to be woken, above all on a busy machine.
constexpr std::int64_t kInlinePixels = 128 * 128;
// Primitives per work item when assembly and setup are spread over the
// workers; draws with fewer than kSpreadPrimitives are set up on the caller.
constexpr UINT kPrimitivesPerItem = 512;
constexpr UINT kSpreadPrimitives = 4 * kPrimitivesPerItem;
// A batch for the workers with fewer tiles than this per worker is handed
// out in quarters of tiles.
constexpr int kQuarterTilesBelow = 8;
// Draws waiting for their pixels at most; past this they are rasterized.
constexpr std::size_t kMaxPendingDraws = 256;

RECT Intersect(const RECT& a, const RECT& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

AttributeFetch FetchOf(const VertexElement* e, Float4 fallback = {0.0f, 0.0f, 0.0f, 1.0f}) {
    AttributeFetch f;
    f.fallback = fallback;
    if (e) {
        f.offset = static_cast<int>(e->offset);
        f.type = e->type;
    }
    return f;
}

bool IsPosition(const shader::Declaration& d) {
    return (d.usage == Usage::Position || d.usage == Usage::PositionT) && d.usageIndex == 0;
}

bool HasPoints(const DrawContext& ctx, D3DPRIMITIVETYPE type) {
    return type == D3DPT_POINTLIST ||
           (ctx.fill == FillMode::Point && type != D3DPT_LINELIST && type != D3DPT_LINESTRIP);
}

} // namespace

// ---------------------------------------------------------------------------
// Shaders of the draw
// ---------------------------------------------------------------------------
const CompiledShader* RefBackend::VertexShaderFor(const PipelineState& p) {
    if (p.vertexShader) {
        auto it = shaders_.find(p.vertexShader);
        if (it == shaders_.end() || it->second->program.stage != shader::Stage::Vertex)
            return Fail("unknown vertex shader"), nullptr;
        return it->second.get();
    }
    if (p.layout->pretransformed)
        return nullptr;
    const VertexLayout& l = *p.layout;
    const std::string key =
        std::to_string(l.hasDiffuse) + std::to_string(l.hasSpecular) + std::to_string(l.texCoordCount);
    auto& slot = fixedVertex_[key];
    if (!slot)
        slot = std::make_unique<CompiledShader>(MakeFixedVertexProgram(l));
    return slot.get();
}

const CompiledShader* RefBackend::PixelShaderFor(const PipelineState& p) {
    if (p.pixelShader) {
        auto it = shaders_.find(p.pixelShader);
        if (it == shaders_.end() || it->second->program.stage != shader::Stage::Pixel)
            return Fail("unknown pixel shader"), nullptr;
        return it->second.get();
    }
    const std::string key = FixedPixelKey(p.desc->textureStages);
    auto& slot = fixedPixel_[key];
    if (!slot)
        slot = std::make_unique<CompiledShader>(MakeFixedPixelProgram(p.desc->textureStages).shader);
    return slot.get();
}

// ---------------------------------------------------------------------------
// Context: targets and states
// ---------------------------------------------------------------------------
bool RefBackend::PrepareContext(const PipelineState& p, DrawContext* ctx) {
    const DeviceState& s = *p.values;
    const PipelineDesc& desc = *p.desc;
    ctx->serial = ++drawSerial_;
    for (UINT k = 0; k < kMaxRenderTargets; ++k) {
        const SurfaceRef& c = p.targets.color[k];
        Image* image = c ? FindImage(c.image) : nullptr;
        if (!image || c.level >= image->levels.size() || image->traits.storage == Storage::Depth) {
            if (k == 0)
                return Fail("render target 0 is not a colour image");
            continue;
        }
        ctx->color[k] = {image, &image->levels[c.level], desc.colorWriteMask[k]};
    }
    const Level& rt0 = *ctx->color[0].level;
    ctx->width = rt0.width;
    ctx->height = rt0.height;
    const D3DVIEWPORT9& vp = s.viewport;
    ctx->clip = Intersect({0, 0, rt0.width, rt0.height},
                          {static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y),
                           static_cast<LONG>(vp.X + vp.Width), static_cast<LONG>(vp.Y + vp.Height)});
    if (desc.raster.scissor)
        ctx->clip = Intersect(ctx->clip, s.scissor);

    if (p.targets.depth) {
        Image* image = FindImage(p.targets.depth.image);
        if (image && image->traits.storage == Storage::Depth) {
            ctx->depth = {&image->levels[0], image->traits.depthBits, image->traits.stencil};
            ctx->clip = Intersect(ctx->clip, {0, 0, image->levels[0].width, image->levels[0].height});
        }
    }
    const bool depth = ctx->depth.level != nullptr;
    const DepthStencilDesc& ds = desc.depthStencil;
    ctx->depthTest = depth && ds.depthEnable;
    ctx->depthWrite = ds.depthWrite;
    ctx->depthFunc = ds.depthFunc;
    ctx->stencilTest = depth && ctx->depth.stencil && ds.stencilEnable;
    ctx->stencilFront = ds.front;
    ctx->stencilBack = ds.back;
    ctx->stencilRef = ds.stencilRef;
    ctx->stencilMask = static_cast<std::uint8_t>(ds.stencilMask & 0xFF);
    ctx->stencilWriteMask = static_cast<std::uint8_t>(ds.stencilWriteMask & 0xFF);
    ctx->depthBias = desc.raster.depthBias;
    ctx->slopeBias = desc.raster.slopeScaledDepthBias;
    ctx->cull = desc.raster.cull;
    ctx->fill = desc.raster.fill;
    ctx->alphaTest = desc.alphaTest.Active();
    ctx->alphaFunc = desc.alphaTest.func;
    ctx->alphaRef = desc.alphaTest.ref;
    ctx->blend = desc.blend;
    ctx->pointSize = desc.raster.pointSize;

    // Screen mapping: transformed vertices through the viewport, pre-transformed ones as they are.
    ctx->clipVertices = true;
    if (!p.vertexShader && p.layout->pretransformed) {
        ctx->screen = ScreenMap{};
    } else {
        const float w = static_cast<float>(vp.Width), h = static_cast<float>(vp.Height);
        ctx->screen = {0.5f * w,          static_cast<float>(vp.X) + 0.5f * w,
                       -0.5f * h,         static_cast<float>(vp.Y) + 0.5f * h,
                       vp.MaxZ - vp.MinZ, vp.MinZ};
    }

    // Samplers.
    for (UINT i = 0; i < kMaxSamplers; ++i) {
        const TextureBinding& t = p.textures[i];
        Image* image = t.image ? FindImage(t.image) : nullptr;
        if (image)
            RefreshMips(*image);
        ctx->samplers[i] = MakeSamplerView(image, t.levels, desc.samplers[i]);
        ctx->samplerPointers[i] = &ctx->samplers[i];
    }
    return true;
}

// ---------------------------------------------------------------------------
// Linking: each pixel-shader input to the vertex output of the same usage and index
// ---------------------------------------------------------------------------
bool RefBackend::Link(const PipelineState& p, const CompiledShader* vs, DrawContext* ctx,
                      VertexStage* stage) {
    const CompiledShader& ps = *ctx->pixelShader;
    const bool fixedPixel = p.pixelShader == 0;
    const VertexLayout& layout = *p.layout;
    std::vector<std::pair<Usage, int>> slotKeys;
    auto slotFor = [&](Usage usage, int index) -> int {
        for (std::size_t i = 0; i < slotKeys.size(); ++i)
            if (slotKeys[i].first == usage && slotKeys[i].second == index)
                return static_cast<int>(i);
        SlotSource source;
        if (vs) {
            for (const shader::Declaration& d : vs->program.declarations)
                if (d.file == RegFile::Output && d.usage == usage && d.usageIndex == index &&
                    !IsPosition(d) && !(d.usage == Usage::PointSize && d.usageIndex == 0))
                    source.outputReg = d.index;
            if (source.outputReg < 0)
                return -1;
        } else {
            // Pre-transformed vertices: what the fixed vertex stage passes on.
            const auto u = static_cast<D3DDECLUSAGE>(usage);
            if (usage == Usage::Color && (index == 0 || index == 1)) {
                source.fetch = FetchOf(layout.Find(u, static_cast<BYTE>(index)),
                                       index == 0 ? Float4{1, 1, 1, 1} : Float4{0, 0, 0, 0});
            } else if (usage == Usage::TexCoord && index < static_cast<int>(layout.texCoordCount)) {
                source.fetch = FetchOf(layout.Find(u, static_cast<BYTE>(index)));
            } else {
                return -1;
            }
        }
        slotKeys.emplace_back(usage, index);
        stage->slots.push_back(source);
        return static_cast<int>(slotKeys.size() - 1);
    };

    ctx->feeds.clear();
    ctx->planeSources.clear();
    ctx->inputDefaults.fill(Float4{});
    for (const shader::Declaration& d : ps.program.declarations) {
        if (d.file != RegFile::Input || d.index >= shader::kMaxInputs)
            continue;
        const std::uint8_t read = ps.inputReadMask[d.index];
        if (!read)
            continue;
        const int slot = slotFor(d.usage, d.usageIndex);
        if (slot < 0) {
            ctx->inputDefaults[d.index] =
                fixedPixel ? FixedPixelInputDefault(d.usage, d.usageIndex) : Float4{};
            continue;
        }
        for (int c = 0; c < 4; ++c) {
            if (!(read & (1 << c)))
                continue;
            const auto source = static_cast<std::uint16_t>(4 * slot + c);
            std::size_t plane = 0;
            while (plane < ctx->planeSources.size() && ctx->planeSources[plane] != source)
                ++plane;
            if (plane == ctx->planeSources.size())
                ctx->planeSources.push_back(source);
            ctx->feeds.push_back({static_cast<std::uint8_t>(d.index), static_cast<std::uint8_t>(c),
                                  static_cast<std::uint16_t>(plane + 2)});
        }
    }
    ctx->earlyDepth = !ctx->alphaTest && !ps.writesDepth && !ps.kills;
    return true;
}

// ---------------------------------------------------------------------------
// Vertex stage
// ---------------------------------------------------------------------------
bool RefBackend::MakeVertexStage(const PipelineState& p, const DrawRequest& draw, const CompiledShader* vs,
                                 VertexStage* stage) {
    const VertexSource& v = draw.vertices;
    if (v.buffer) {
        auto it = buffers_.find(v.buffer);
        if (it == buffers_.end())
            return Fail("unknown vertex buffer");
        if (v.offset > it->second.size())
            return Fail("vertex offset beyond the buffer");
        stage->base = it->second.data() + v.offset;
        stage->size = std::min<std::size_t>(v.size, it->second.size() - v.offset);
    } else {
        stage->base = static_cast<const std::uint8_t*>(v.data) + v.offset;
        stage->size = v.size;
    }
    if (!stage->base)
        return Fail("no vertex data");
    stage->stride = v.stride;
    stage->shader = vs;
    stage->pretransformed = vs == nullptr;
    stage->screen = ScreenMap{};
    stage->pointSize = p.desc->raster.pointSize;
    const VertexLayout& layout = *p.layout;
    if (!vs) {
        stage->position = FetchOf(layout.Find(D3DDECLUSAGE_POSITIONT, 0));
        return true;
    }
    stage->positionReg = -1;
    for (const shader::Declaration& d : vs->program.declarations) {
        if (d.file == RegFile::Input && d.index < shader::kMaxInputs)
            stage->inputs[d.index] = FetchOf(FindElement(layout, d.usage, d.usageIndex));
        if (d.file == RegFile::Output && IsPosition(d))
            stage->positionReg = d.index;
        if (d.file == RegFile::Output && d.usage == Usage::PointSize && d.usageIndex == 0)
            stage->pointSizeReg = d.index;
    }
    if (stage->positionReg < 0)
        return Fail("the vertex shader writes no position");
    return true;
}

void RefBackend::ShadeAll(const VertexStage& stage, const std::vector<std::uint32_t>& numbers,
                          const DrawContext& ctx) {
    const int count = static_cast<int>(numbers.size());
    const int items = stage.pretransformed || count < kSpreadVertices
                          ? 1
                          : (count + kVerticesPerItem - 1) / kVerticesPerItem;
    std::vector<std::uint8_t> bound(vertexMachines_.size(), 0);
    pool_.Run(items, [&](int item, int worker) {
        Machine& m = *vertexMachines_[static_cast<std::size_t>(worker)];
        if (stage.shader && bound[static_cast<std::size_t>(worker)] == 0) {
            m.Bind(*stage.shader, vertexConstants_, ctx.samplerPointers.data(), false);
            bound[static_cast<std::size_t>(worker)] = 1;
        }
        const int first = items == 1 ? 0 : item * kVerticesPerItem;
        const int n = items == 1 ? count : std::min(kVerticesPerItem, count - first);
        ShadeVertices(stage, numbers.data() + first, n, records_, static_cast<std::size_t>(first), m);
        for (int i = first; i < first + n; ++i)
            codes_[static_cast<std::size_t>(i)] = ClipCodes(ctx.screen, records_.At(static_cast<std::size_t>(i)));
    });
}

// ---------------------------------------------------------------------------
// Primitives
// ---------------------------------------------------------------------------
namespace {

// Primitive assembly, clipping and setup over the shaded vertices of a draw
// (shared and only read, so ranges of primitives can be assembled on several
// workers at once). A primitive that needs clipping has its vertices copied
// into `scratch` first, where clipping adds the vertices it makes.
class Assembler {
  public:
    Assembler(const DrawContext& ctx, const VertexRecords& records, const std::vector<std::uint8_t>& codes,
              VertexRecords& scratch, PrimitiveList* out)
        : ctx_(ctx), records_(records), codes_(codes), scratch_(scratch), out_(out) {
        scratch_.stride = records.stride;
        scratch_.slots = records.slots;
        scratch_.pointSize = records.pointSize;
    }

    // Primitives first..last-1 of the draw, `at` the record of each vertex.
    void Run(const DrawRequest& draw, const std::vector<std::uint32_t>& at, UINT first, UINT last) {
        const std::size_t count = at.size();
        auto v = [&](UINT i) -> std::size_t { return at[std::min<std::size_t>(i, count - 1)]; };
        switch (draw.type) {
        case D3DPT_TRIANGLELIST:
            for (UINT i = first; i < last && 3 * i + 2 < count; ++i)
                Triangle(v(3 * i), v(3 * i + 1), v(3 * i + 2));
            break;
        case D3DPT_TRIANGLESTRIP:
            for (UINT i = first; i < last && i + 2 < count; ++i) {
                if (i & 1)
                    Triangle(v(i + 1), v(i), v(i + 2));
                else
                    Triangle(v(i), v(i + 1), v(i + 2));
            }
            break;
        case D3DPT_TRIANGLEFAN:
            for (UINT i = first; i < last && i + 2 < count; ++i)
                Triangle(v(0), v(i + 1), v(i + 2));
            break;
        case D3DPT_LINELIST:
            for (UINT i = first; i < last && 2 * i + 1 < count; ++i)
                Line(v(2 * i), v(2 * i + 1));
            break;
        case D3DPT_LINESTRIP:
            for (UINT i = first; i < last && i + 1 < count; ++i)
                Line(v(i), v(i + 1));
            break;
        case D3DPT_POINTLIST:
            for (UINT i = first; i < last && i < count; ++i)
                Point(v(i));
            break;
        }
    }

  private:
    // Copies records into the scratch (indices 0, 1, ...) for clipping.
    void ToScratch(std::initializer_list<std::size_t> records) {
        scratch_.data.clear();
        for (const std::size_t r : records) {
            const float* from = records_.At(r);
            scratch_.data.insert(scratch_.data.end(), from, from + records_.stride);
        }
    }

    void Triangle(std::size_t a, std::size_t b, std::size_t c) {
        const std::uint8_t ca = codes_[a], cb = codes_[b], cc = codes_[c];
        if ((ca | cb | cc) == 0xFF || (ca & cb & cc))
            return;
        if (ctx_.fill == FillMode::Solid) {
            if ((ca | cb | cc) == 0) {
                SetupTriangle(ctx_, records_.At(a), records_.At(b), records_.At(c), out_);
                return;
            }
            ToScratch({a, b, c});
            ClipTriangle(ctx_.screen, scratch_, 0, 1, 2, ca | cb | cc,
                         [&](std::size_t x, std::size_t y, std::size_t z) {
                             SetupTriangle(ctx_, scratch_.At(x), scratch_.At(y), scratch_.At(z), out_);
                         });
            return;
        }
        // Wireframe and point fill: culled as a triangle, drawn as its edges or corners.
        if ((ca | cb | cc) == 0) {
            if (!KeptByCulling(ctx_.cull, records_.At(a), records_.At(b), records_.At(c)))
                return;
        } else {
            const float* ra = records_.At(a);
            const float* rb = records_.At(b);
            const float* rc = records_.At(c);
            // Winding from clip space (w > 0 assumed for the decision).
            const float ax = ra[0] / ra[3], ay = ra[1] / ra[3], bx = rb[0] / rb[3], by = rb[1] / rb[3];
            const float cx = rc[0] / rc[3], cy = rc[1] / rc[3];
            const float area =
                ((bx - ax) * (cy - ay) - (cx - ax) * (by - ay)) * ctx_.screen.sx * ctx_.screen.sy;
            if (ctx_.cull == CullMode::CounterClockwise && area < 0)
                return;
            if (ctx_.cull == CullMode::Clockwise && area > 0)
                return;
        }
        if (ctx_.fill == FillMode::Point) {
            for (std::size_t v : {a, b, c})
                Point(v);
            return;
        }
        Line(a, b);
        Line(b, c);
        Line(c, a);
    }

    void Line(std::size_t a, std::size_t b) {
        const std::uint8_t ca = codes_[a], cb = codes_[b];
        if ((ca | cb) == 0xFF || (ca & cb))
            return;
        if (ca | cb) {
            ToScratch({a, b});
            std::size_t x = 0, y = 1;
            if (ClipLine(ctx_.screen, scratch_, &x, &y, ca | cb))
                SetupLine(ctx_, scratch_.At(x), scratch_.At(y), out_);
            return;
        }
        SetupLine(ctx_, records_.At(a), records_.At(b), out_);
    }

    void Point(std::size_t a) {
        if (codes_[a])
            return; // points are drawn whole or not at all
        const float* r = records_.At(a);
        SetupPoint(ctx_, r, records_.pointSize >= 0 ? r[records_.pointSize] : ctx_.pointSize, out_);
    }

    const DrawContext& ctx_;
    const VertexRecords& records_;
    const std::vector<std::uint8_t>& codes_;
    VertexRecords& scratch_;
    PrimitiveList* out_;
};

} // namespace

void RefBackend::Assemble(const DrawContext& ctx, const DrawRequest& draw, const std::vector<std::uint32_t>& at,
                          PrimitiveList* list) {
    const UINT n = draw.primitiveCount;
    if (n < kSpreadPrimitives) {
        Assembler(ctx, records_, codes_, scratch_[0], list).Run(draw, at, 0, n);
        return;
    }
    // Ranges of primitives on the workers, each into its own list, joined in order.
    const int items = static_cast<int>((n + kPrimitivesPerItem - 1) / kPrimitivesPerItem);
    if (pieces_.size() < static_cast<std::size_t>(items))
        pieces_.resize(static_cast<std::size_t>(items));
    pool_.Run(items, [&](int item, int worker) {
        PrimitiveList& piece = pieces_[static_cast<std::size_t>(item)];
        piece.prims.clear();
        piece.planes.clear();
        piece.planesPerPrim = list->planesPerPrim;
        const UINT first = static_cast<UINT>(item) * kPrimitivesPerItem;
        Assembler(ctx, records_, codes_, scratch_[static_cast<std::size_t>(worker)], &piece)
            .Run(draw, at, first, std::min(n, first + kPrimitivesPerItem));
    });
    for (int i = 0; i < items; ++i) {
        const PrimitiveList& piece = pieces_[static_cast<std::size_t>(i)];
        const auto offset = static_cast<std::uint32_t>(list->planes.size());
        list->planes.insert(list->planes.end(), piece.planes.begin(), piece.planes.end());
        for (Primitive prim : piece.prims) {
            prim.planes += offset;
            list->prims.push_back(prim);
        }
    }
}

// ---------------------------------------------------------------------------
// Tiles: binning and the deferred pixels
// ---------------------------------------------------------------------------
bool RefBackend::SameTargets(const TargetSet& targets) const {
    const auto same = [](const SurfaceRef& a, const SurfaceRef& b) {
        return a.image == b.image && (!a.image || a.level == b.level);
    };
    for (UINT k = 0; k < kMaxRenderTargets; ++k)
        if (!same(targets.color[k], pendingTargets_.color[k]))
            return false;
    return same(targets.depth, pendingTargets_.depth);
}

bool RefBackend::BeginBatch(const TargetSet& targets) {
    if (pendingCount_ && SameTargets(targets))
        return true;
    Flush();
    const Level* rt0 = FindLevel(targets.color[0]);
    if (!rt0)
        return false;
    pendingTargets_ = targets;
    binsX_ = (rt0->width + kTileSize - 1) / kTileSize;
    binsY_ = (rt0->height + kTileSize - 1) / kTileSize;
    const std::size_t tiles = static_cast<std::size_t>(binsX_) * binsY_;
    if (bins_.size() < tiles) {
        bins_.resize(tiles);
        binCost_.resize(tiles, 0);
    }
    return true;
}

RefBackend::PendingDraw& RefBackend::NextPending() {
    if (pendingCount_ == pending_.size())
        pending_.push_back(std::make_unique<PendingDraw>());
    return *pending_[pendingCount_];
}

bool RefBackend::DeferClear(const TargetSet& targets, const std::vector<ClearJob>& jobs,
                            std::span<const RECT> rects) {
    const Level* rt0 = FindLevel(targets.color[0]);
    if (!rt0)
        return false;
    for (const RECT& r : rects)
        if (r.left < 0 || r.top < 0 || r.right > rt0->width || r.bottom > rt0->height)
            return false;
    if (!BeginBatch(targets))
        return false;
    for (const RECT& r : rects) {
        if (r.left >= r.right || r.top >= r.bottom)
            continue;
        PendingDraw& d = NextPending();
        d.list.prims.clear();
        d.clears = jobs;
        d.rect = r;
        Bin(static_cast<std::uint32_t>(pendingCount_++));
        if (pendingCount_ >= kMaxPendingDraws)
            Flush();
    }
    return true;
}

bool RefBackend::SamplesPendingTarget(const PipelineState& p) const {
    for (const TextureBinding& t : p.textures) {
        if (!t.image)
            continue;
        if (t.image == pendingTargets_.depth.image)
            return true;
        for (const SurfaceRef& c : pendingTargets_.color)
            if (t.image == c.image)
                return true;
    }
    return false;
}

void RefBackend::Bin(std::uint32_t draw) {
    const PendingDraw& d = *pending_[draw];
    const bool small = pendingPixels_ < kInlinePixels;
    const std::size_t count = d.clears.empty() ? d.list.prims.size() : 1;
    for (std::size_t i = 0; i < count; ++i) {
        const RECT& b = d.clears.empty() ? d.list.prims[i].box : d.rect;
        pendingPixels_ += std::int64_t{b.right - b.left} * (b.bottom - b.top);
        const int x0 = b.left / kTileSize, x1 = (b.right - 1) / kTileSize;
        const int y0 = b.top / kTileSize, y1 = (b.bottom - 1) / kTileSize;
        for (int y = y0; y <= y1; ++y) {
            const LONG top = std::max<LONG>(b.top, y * kTileSize);
            const LONG bottom = std::min<LONG>(b.bottom, (y + 1) * kTileSize);
            for (int x = x0; x <= x1; ++x) {
                const std::size_t t = static_cast<std::size_t>(y) * binsX_ + x;
                if (bins_[t].empty())
                    busyBins_.push_back(static_cast<int>(t));
                bins_[t].push_back({draw, static_cast<std::uint32_t>(i)});
                const LONG left = std::max<LONG>(b.left, x * kTileSize);
                const LONG right = std::min<LONG>(b.right, (x + 1) * kTileSize);
                binCost_[t] += std::int64_t{right - left} * (bottom - top);
            }
        }
    }
    // The batch is now for the workers: wake them while the caller goes on.
    if (small && pendingPixels_ >= kInlinePixels)
        pool_.Wake();
}

void RefBackend::Flush() {
    if (pendingCount_ == 0)
        return;
    // The costliest tiles first, so that no worker starts a long tile when
    // the others are about to run out of work.
    std::stable_sort(busyBins_.begin(), busyBins_.end(), [&](int a, int b) {
        return binCost_[static_cast<std::size_t>(a)] > binCost_[static_cast<std::size_t>(b)];
    });
    // A batch of few tiles for the workers (the panels and text) goes to
    // them in quarters of tiles, so that its heaviest tile does not hold the
    // rest up; quarters share no pixels, so the order inside each stays.
    const int count = static_cast<int>(busyBins_.size());
    const bool inline_ = pendingPixels_ < kInlinePixels;
    const int parts = !inline_ && count < kQuarterTilesBelow * pool_.Threads() ? 4 : 1;
    const auto tile = [&](int item, int worker) {
        const int t = busyBins_[static_cast<std::size_t>(item / parts)];
        const LONG side = parts == 4 ? kTileSize / 2 : kTileSize;
        const int q = item % parts;
        const LONG tx = (t % binsX_) * kTileSize + (q & 1) * side, ty = (t / binsX_) * kTileSize + (q >> 1) * side;
        const RECT rect{tx, ty, tx + side, ty + side};
        PixelWorker& w = *pixelWorkers_[static_cast<std::size_t>(worker)];
        for (const BinEntry& e : bins_[static_cast<std::size_t>(t)]) {
            const PendingDraw& d = *pending_[e.draw];
            if (d.clears.empty()) {
                RasterPrimitive(d.ctx, d.list, e.prim, rect, w);
                continue;
            }
            const RECT part{std::max(rect.left, d.rect.left), std::max(rect.top, d.rect.top),
                            std::min(rect.right, d.rect.right), std::min(rect.bottom, d.rect.bottom)};
            for (const ClearJob& job : d.clears)
                ClearPart(job, part);
        }
    };
    // Draws covering little (a glyph run, a thumbnail, a panel) are cheaper
    // on the calling thread than the hand-over to the workers and back.
    if (inline_) {
        for (int i = 0; i < count; ++i)
            tile(i, 0);
    } else {
        pool_.Run(count * parts, tile);
    }
    for (const int t : busyBins_) {
        bins_[static_cast<std::size_t>(t)].clear();
        binCost_[static_cast<std::size_t>(t)] = 0;
    }
    busyBins_.clear();
    pendingPixels_ = 0;
    pendingCount_ = 0;
}

Image* RefBackend::FinishedImage(ImageId image) {
    Flush();
    return FindImage(image);
}

// ---------------------------------------------------------------------------
// Draw
// ---------------------------------------------------------------------------
bool RefBackend::Draw(const PipelineState& p, const DrawRequest& draw) {
    // A draw into other targets, or reading what the waiting draws write,
    // needs their pixels first.
    if (pendingCount_ && (!SameTargets(p.targets) || SamplesPendingTarget(p)))
        Flush();
    PendingDraw& slot = NextPending();
    slot.ctx = DrawContext{};
    slot.clears.clear();
    DrawContext& ctx = slot.ctx;
    if (!PrepareContext(p, &ctx))
        return false;
    const CompiledShader* vs = VertexShaderFor(p);
    if (p.vertexShader && !vs)
        return false;
    ctx.pixelShader = PixelShaderFor(p);
    if (!ctx.pixelShader)
        return false;
    ctx.pixelConstants = p.pixelShader
                             ? std::vector<Float4>(p.values->psConstants.begin(), p.values->psConstants.end())
                             : FixedPixelConstants(p.desc->textureStages);
    if (vs) {
        vertexConstants_ =
            p.vertexShader ? std::vector<Float4>(p.values->vsConstants.begin(), p.values->vsConstants.end())
                           : FixedVertexConstants(*p.transforms);
    }
    VertexStage stage;
    if (!MakeVertexStage(p, draw, vs, &stage))
        return false;
    if (!Link(p, vs, &ctx, &stage))
        return false;
    stage.screen = ctx.screen;
    if (ctx.clip.left >= ctx.clip.right || ctx.clip.top >= ctx.clip.bottom || draw.vertexCount == 0)
        return true;
    // Vertex numbers to shade, and the record of each vertex the primitives use.
    std::vector<std::uint32_t> numbers, recordOf;
    const UINT count = draw.vertexCount;
    if (draw.indices.indexSize) {
        const std::uint8_t* indices = nullptr;
        std::size_t available = 0;
        if (draw.indices.buffer) {
            auto it = buffers_.find(draw.indices.buffer);
            if (it == buffers_.end())
                return Fail("unknown index buffer");
            if (draw.indices.offset <= it->second.size()) {
                indices = it->second.data() + draw.indices.offset;
                available = it->second.size() - draw.indices.offset;
            }
        } else {
            indices = static_cast<const std::uint8_t*>(draw.indices.data) + draw.indices.offset;
            available = static_cast<std::size_t>(count) * draw.indices.indexSize;
        }
        if (!indices || available < static_cast<std::size_t>(count) * draw.indices.indexSize)
            return Fail("the indices are beyond the index buffer");
        std::vector<std::int64_t> vertex(count);
        std::int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (UINT i = 0; i < count; ++i) {
            std::uint32_t index = 0;
            if (draw.indices.indexSize == 2) {
                std::uint16_t v;
                std::memcpy(&v, indices + 2 * static_cast<std::size_t>(i), 2);
                index = v;
            } else {
                std::memcpy(&index, indices + 4 * static_cast<std::size_t>(i), 4);
            }
            vertex[i] = std::max<std::int64_t>(0, std::int64_t{index} + draw.baseVertex);
            lo = std::min(lo, vertex[i]);
            hi = std::max(hi, vertex[i]);
        }
        recordOf.resize(count);
        if (hi - lo + 1 <= 2 * std::int64_t{count} + 64) { // shade the range once
            for (std::int64_t v = lo; v <= hi; ++v)
                numbers.push_back(static_cast<std::uint32_t>(v));
            for (UINT i = 0; i < count; ++i)
                recordOf[i] = static_cast<std::uint32_t>(vertex[i] - lo);
        } else { // sparse indices: shade each use
            for (UINT i = 0; i < count; ++i) {
                numbers.push_back(static_cast<std::uint32_t>(vertex[i]));
                recordOf[i] = i;
            }
        }
    } else {
        numbers.resize(count);
        recordOf.resize(count);
        for (UINT i = 0; i < count; ++i) {
            numbers[i] = draw.firstVertex + i;
            recordOf[i] = i;
        }
    }

    records_.slots = static_cast<int>(stage.slots.size());
    records_.pointSize = HasPoints(ctx, draw.type) ? kVaryingOffset + 4 * records_.slots : -1;
    records_.stride = kVaryingOffset + 4 * records_.slots + (records_.pointSize >= 0 ? 1 : 0);
    records_.data.assign(numbers.size() * static_cast<std::size_t>(records_.stride), 0.0f);
    codes_.resize(numbers.size());
    ShadeAll(stage, numbers, ctx);

    PrimitiveList& list = slot.list;
    list.prims.clear();
    list.planes.clear();
    list.planesPerPrim = 2 + static_cast<int>(ctx.planeSources.size());
    Assemble(ctx, draw, recordOf, &list);
    if (!list.prims.empty() && BeginBatch(p.targets)) {
        Bin(static_cast<std::uint32_t>(pendingCount_++));
        if (pendingCount_ >= kMaxPendingDraws)
            Flush();
    }

    for (const ColorTarget& c : ctx.color)
        if (c.image && c.image->desc.autoGenMips && c.level == &c.image->levels[0])
            c.image->mipsStale = true;
    return true;
}

} // namespace d3d9::ref
