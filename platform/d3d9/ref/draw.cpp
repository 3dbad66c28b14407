// One draw on the REF backend, through its stages in pipeline order: the
// draw's context (context.cpp) and linking (link.cpp); the vertex numbers the
// draw uses, read from its indices here, shaded into vertex records
// (vertex.cpp); primitive assembly with clipping and setup (assemble.cpp);
// and binning into tiles, whose pixels wait for a later job (bin.cpp).
#include "platform/d3d9/ref/ref_backend.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace d3d9::ref {

namespace {

// Point fill turns triangles into points but leaves lines as they are.
bool HasPoints(const DrawContext& ctx, D3DPRIMITIVETYPE type) {
    return type == D3DPT_POINTLIST ||
           (ctx.fill == FillMode::Point && type != D3DPT_LINELIST && type != D3DPT_LINESTRIP);
}

} // namespace

// The draw is built in the first free pending slot, which joins the batch only when pendingCount_
// is raised after assembly. A return before that, failed or not, leaves the slot to be reused by
// the next draw.
bool RefBackend::Draw(const PipelineState& p, const DrawRequest& draw) {
    // A draw into other targets, or reading what the waiting draws write,
    // needs their pixels first.
    if (pendingCount_ && (!SameTargets(p.targets) || SamplesPendingTarget(p)))
        Flush();
    // Taken after the flush, which sets pendingCount_ back to 0 and so changes which slot is free.
    PendingDraw& slot = NextPending();
    slot.ctx = DrawContext{};
    // A slot may have held a clear before, and Bin and Flush treat a slot with any clear jobs as a
    // clear, ignoring its primitives.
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
    // The pixels may be shaded long after this call, when the device's constants have changed, so
    // the context keeps its own copy. Vertices are shaded before Draw returns, so one shared
    // vertexConstants_ is enough for them.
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
    // Nothing can be visible, which counts as success. It is tested only now so that bad shaders
    // or targets are still reported.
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
            // An offset beyond the buffer leaves indices null, and the check below then fails the
            // draw.
            if (draw.indices.offset <= it->second.size()) {
                indices = it->second.data() + draw.indices.offset;
                available = it->second.size() - draw.indices.offset;
            }
        } else {
            indices = static_cast<const std::uint8_t*>(draw.indices.data) + draw.indices.offset;
            // Caller's memory comes without a size, so the caller must supply count indices from
            // the offset on.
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
            // The sum is made in 64 bits so that a negative base vertex cannot wrap: index 3 with
            // base -5 gives -2, which becomes vertex 0.
            vertex[i] = std::max<std::int64_t>(0, std::int64_t{index} + draw.baseVertex);
            lo = std::min(lo, vertex[i]);
            hi = std::max(hi, vertex[i]);
        }
        recordOf.resize(count);
        // A quad with indices 0,1,2,2,1,3 and base 100 spans vertices 100 to 103, so four records
        // are shaded and shared by six uses. Six indices that span 0 to 10000 exceed the limit of
        // 2 * 6 + 64 = 76 and are shaded one by one, duplicates included.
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
    // The point size follows the last slot: with three slots it sits at kVaryingOffset + 12 and
    // the stride is kVaryingOffset + 13. Without points the offset is -1 and the record is one
    // float shorter.
    records_.pointSize = HasPoints(ctx, draw.type) ? kVaryingOffset + 4 * records_.slots : -1;
    records_.stride = kVaryingOffset + 4 * records_.slots + (records_.pointSize >= 0 ? 1 : 0);
    records_.data.assign(numbers.size() * static_cast<std::size_t>(records_.stride), 0.0f);
    codes_.resize(numbers.size());
    ShadeAll(stage, numbers, ctx);

    PrimitiveList& list = slot.list;
    list.prims.clear();
    list.planes.clear();
    list.planesPerPrim = kFirstVaryingPlane + static_cast<int>(ctx.planeSources.size());
    Assemble(ctx, draw, recordOf, &list);
    // After the flush at the top, either no draw is waiting or those that are have the same
    // targets, so BeginBatch does not flush and slot is still the entry at pendingCount_, the
    // number given to Bin.
    if (!list.prims.empty() && BeginBatch(p.targets)) {
        Bin(static_cast<std::uint32_t>(pendingCount_++));
        if (pendingCount_ >= kMaxPendingDraws)
            Flush();
    }

    // Marked at once although the pixels may still be waiting: a later draw that samples the image
    // flushes before its PrepareContext refreshes the mips.
    for (const ColorTarget& c : ctx.color)
        if (c.image && c.image->desc.autoGenMips && c.level == &c.image->levels[0])
            c.image->mipsStale = true;
    return true;
}

} // namespace d3d9::ref
