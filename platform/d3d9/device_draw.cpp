// Clear and the Draw* calls: validation of the draw state and of every vertex
// and index range, then one request to the backend.
#include "platform/d3d9/device.h"

#include "platform/d3d9/formats.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace d3d9 {
namespace {

// Most primitives one draw may have, so that vertex counts cannot overflow.
constexpr UINT kMaxPrimitives = 0x00FFFFFF;

// Vertices (or indices) that `count` primitives of `type` use; 0 for an unknown type.
UINT VerticesFor(D3DPRIMITIVETYPE type, UINT count) {
    // Lists use separate vertices, while strips and fans share them: 10 triangles take 30 vertices
    // as a list but 12 as a strip or fan. Callers limit count to kMaxPrimitives first, so the
    // largest product, 3 * 16,777,215 = 50,331,645, fits in a UINT.
    switch (type) {
    case D3DPT_POINTLIST:
        return count;
    case D3DPT_LINELIST:
        return 2 * count;
    case D3DPT_LINESTRIP:
        return count + 1;
    case D3DPT_TRIANGLELIST:
        return 3 * count;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return count + 2;
    }
    // Callers have already refused a primitive count of 0, and every known type then gives at
    // least 1, so 0 can only mean an unknown type.
    return 0;
}

// Rectangles that do not meet give an inverted result: right edge 10 against left edge 20 yields
// left 20, right 10. Further intersections only raise left and top and lower right and bottom, so
// it stays empty and one Empty test at the end of a chain is enough.
RECT Intersect(const RECT& a, const RECT& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// Counts inverted rectangles as empty as well as those of zero width or height.
bool Empty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// Smallest and largest index of `count` indices of `size` bytes.
void IndexRange(const void* data, UINT size, UINT count, UINT* low, UINT* high) {
    // Starting from the extremes lets the first index replace both. The 16-bit indices 5, 2, 9
    // give low 2 and high 9. No value is special: 0xFFFF counts as index 65535. A size other than
    // 2 is read as 4 bytes.
    UINT lo = 0xFFFFFFFFu;
    UINT hi = 0;
    if (size == 2) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (UINT i = 0; i < count; ++i) {
            std::uint16_t v;
            // Copied bytewise because index data from the application need not be aligned for its
            // type.
            std::memcpy(&v, p + 2 * static_cast<size_t>(i), 2);
            lo = std::min<UINT>(lo, v);
            hi = std::max<UINT>(hi, v);
        }
    } else {
        const auto* p = static_cast<const std::uint8_t*>(data);
        for (UINT i = 0; i < count; ++i) {
            std::uint32_t v;
            std::memcpy(&v, p + 4 * static_cast<size_t>(i), 4);
            lo = std::min<UINT>(lo, v);
            hi = std::max<UINT>(hi, v);
        }
    }
    *low = count ? lo : 0;
    *high = hi;
}

} // namespace

// Built anew for each request. Empty slots keep the default entry of TargetSet.
TargetSet Device::CurrentTargets() const {
    TargetSet set;
    for (UINT i = 0; i < kMaxRenderTargets; ++i)
        if (targets_[i])
            set.color[i] = targets_[i]->Ref();
    if (depth_)
        set.depth = depth_->Ref();
    return set;
}

// Shared by Clear and the draws. No depth surface means nothing to compare. Otherwise the depth
// surface may be larger than target 0 but not smaller in either direction: 1024 x 512 depth fails
// with a 1024 x 768 target.
HRESULT Device::CheckTargetSizes(const char* who) {
    if (!depth_)
        return D3D_OK;
    const D3DSURFACE_DESC& z = depth_->Desc();
    const D3DSURFACE_DESC& rt = targets_[0]->Desc();
    if (z.Width < rt.Width || z.Height < rt.Height)
        return Refuse("%s: the depth surface (%u x %u) is smaller than render target 0 (%u x %u)", who,
                      z.Width, z.Height, rt.Width, rt.Height);
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Clear
// ---------------------------------------------------------------------------
HRESULT Device::Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                      DWORD Stencil) {
    const char* who = "Clear";
    constexpr DWORD kAll = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    if (Count > 0 && !pRects)
        return Refuse("%s: %u rectangles but a null pointer", who, Count);
    if (Flags == 0 || (Flags & ~kAll))
        return Refuse("%s: flags 0x%x are not a mix of TARGET, ZBUFFER, STENCIL", who, Flags);
    // Has to come before the stencil check, which dereferences depth_.
    if ((Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth_)
        return Refuse("%s: no depth-stencil surface is bound", who);
    if ((Flags & D3DCLEAR_STENCIL) && !FindFormat(depth_->Desc().Format)->stencil)
        return Refuse("%s: the depth surface %s has no stencil", who, FormatName(depth_->Desc().Format));
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too. Z is ignored when ZBUFFER is not among the flags.
    if ((Flags & D3DCLEAR_ZBUFFER) && !(Z >= 0.0f && Z <= 1.0f))
        return Refuse("%s: depth %g is not in 0..1", who, Z);
    // A clear of the color target alone skips this, so it works even with a depth surface that is
    // too small for drawing.
    if (Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
        if (HRESULT hr = CheckTargetSizes(who); FAILED(hr))
            return hr;

    const D3DVIEWPORT9& vp = state_.viewport;
    const D3DSURFACE_DESC& rt = targets_[0]->Desc();
    RECT region{static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y), static_cast<LONG>(vp.X + vp.Width),
                static_cast<LONG>(vp.Y + vp.Height)};
    // The viewport is cut to target 0, so the rectangles sent on stay within that surface.
    region = Intersect(region, {0, 0, static_cast<LONG>(rt.Width), static_cast<LONG>(rt.Height)});
    // With a 640 x 480 viewport and the scissor at (100,100)-(200,200), a requested rectangle
    // (150,50)-(300,180) ends up as (150,100)-(200,180).
    if (state_.render[D3DRS_SCISSORTESTENABLE])
        region = Intersect(region, state_.scissor);

    std::vector<RECT> rects;
    // A count of 0 means the whole clipped region, and pRects is then not looked at, even if it is
    // not null.
    if (Count == 0) {
        if (!Empty(region))
            rects.push_back(region);
    } else {
        for (DWORD i = 0; i < Count; ++i) {
            const RECT r = Intersect({pRects[i].x1, pRects[i].y1, pRects[i].x2, pRects[i].y2}, region);
            if (!Empty(r))
                rects.push_back(r);
        }
    }
    // Clipping everything away is a success, not a refusal. Sending the empty list on would leave
    // its meaning to the backend.
    if (rects.empty())
        return D3D_OK;
    ClearRequest request;
    request.flags = Flags;
    request.color = Color;
    request.z = Z;
    request.stencil = Stencil;
    request.rects = rects;
    backend_->Clear(CurrentTargets(), request);
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Draws
// ---------------------------------------------------------------------------
HRESULT Device::CheckDrawState(const char* who, bool userVertices, bool indexed) {
    // The callers rely on what passes here: afterwards they dereference stream_ and indices_ and
    // divide by streamStride_ without testing them again. Call it before any range arithmetic.
    if (!inScene_)
        return Refuse("%s: called outside BeginScene/EndScene", who);
    if (state_.fvf == 0)
        return Refuse("%s: no vertex format is set", who);
    if (HRESULT hr = CheckTargetSizes(who); FAILED(hr))
        return hr;
    // Looks at every sampler slot, whether or not the current states or shaders use it, so one
    // locked texture blocks the draw.
    for (UINT i = 0; i < kMaxSamplers; ++i)
        if (textures_[i] && textures_[i]->AnyLevelLocked())
            return Refuse("%s: the texture bound to sampler %u is locked", who, i);
    // Draws from user memory skip the stream checks, so a missing or locked vertex buffer does not
    // stop them.
    if (!userVertices) {
        if (!stream_)
            return Refuse("%s: no vertex buffer on stream 0", who);
        if (stream_->Storage().IsLocked())
            return Refuse("%s: the vertex buffer on stream 0 is locked", who);
        if (streamStride_ == 0)
            return Refuse("%s: stream 0 has stride 0", who);
    }
    // DrawIndexedPrimitiveUP passes true for both flags and brings its own indices, so the bound
    // index buffer does not matter to it.
    if (indexed && !userVertices) {
        if (!indices_)
            return Refuse("%s: no index buffer is set", who);
        if (indices_->Storage().IsLocked())
            return Refuse("%s: the index buffer is locked", who);
    }
    return D3D_OK;
}

// Stores pointers into the device's own state, layout and cached descriptions instead of copying
// them. The result is meant for immediate use, as in SubmitDraw, before a state change alters what
// it points to.
void Device::FillPipeline(PipelineState* p) {
    p->values = &state_;
    p->layout = &layout_;
    p->targets = CurrentTargets();
    for (UINT i = 0; i < kMaxSamplers; ++i)
        p->textures[i] = textures_[i] ? textures_[i]->Binding() : TextureBinding{};
    // Depends on the textures gathered just above, so the loop has to run first.
    p->desc = &pipelineDesc_.Get(state_, BoundTextures(p->textures));
    p->transforms = &pipelineDesc_.Transforms(state_);
    // An ID of 0 tells the backend that no shader is bound.
    p->vertexShader = vertexShader_ ? vertexShader_->Code().Id() : 0;
    p->pixelShader = pixelShader_ ? pixelShader_->Code().Id() : 0;
}

HRESULT Device::SubmitDraw(const char* who, DrawRequest& draw) {
    PipelineState pipeline;
    FillPipeline(&pipeline);
    // A backend failure becomes an ordinary refusal, with the backend's own message behind the
    // name of the call.
    if (!backend_->Draw(pipeline, draw))
        return Refuse("%s: %s", who, backend_->Error().c_str());
    return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT StartVertex, UINT PrimitiveCount) {
    const char* who = "DrawPrimitive";
    if (PrimitiveCount == 0 || PrimitiveCount > kMaxPrimitives)
        return Refuse("%s: primitive count %u is not within 1..%u", who, PrimitiveCount, kMaxPrimitives);
    const UINT count = VerticesFor(type, PrimitiveCount);
    if (count == 0)
        return Refuse("%s: unknown primitive type %u", who, type);
    if (HRESULT hr = CheckDrawState(who, false, false); FAILED(hr))
        return hr;
    const UINT size = stream_->Storage().Size();
    // The last vertex counts only its layout, not a full stride. With offset 16, StartVertex 2, 3
    // vertices, stride 32 and a 24-byte layout the end is 16 + 4 * 32 + 24 = 168. The sum is made
    // in 64 bits because a large StartVertex times the stride would wrap in 32 and look small.
    const std::uint64_t end = std::uint64_t{streamOffset_} +
                              std::uint64_t{StartVertex + std::uint64_t{count} - 1} * streamStride_ +
                              layout_.stride;
    if (end > size)
        return Refuse("%s: vertices %u..%u read %llu bytes of a %u-byte buffer", who, StartVertex,
                      StartVertex + count - 1, static_cast<unsigned long long>(end), size);
    DrawRequest draw;
    draw.type = type;
    draw.primitiveCount = PrimitiveCount;
    draw.vertexCount = count;
    draw.firstVertex = StartVertex;
    // The check above puts streamOffset_ within size, so the remaining byte count cannot wrap
    // below zero.
    draw.vertices = {stream_->Storage().Id(), nullptr, streamOffset_, streamStride_, size - streamOffset_};
    return SubmitDraw(who, draw);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT BaseVertexIndex, UINT, UINT, UINT startIndex,
                                     UINT primCount) {
    const char* who = "DrawIndexedPrimitive";
    if (primCount == 0 || primCount > kMaxPrimitives)
        return Refuse("%s: primitive count %u is not within 1..%u", who, primCount, kMaxPrimitives);
    const UINT count = VerticesFor(type, primCount);
    if (count == 0)
        return Refuse("%s: unknown primitive type %u", who, type);
    if (HRESULT hr = CheckDrawState(who, false, true); FAILED(hr))
        return hr;
    const UINT indexSize = indices_->IndexSize();
    const UINT indexBytes = indices_->Storage().Size();
    // Must pass before IndexRange reads the buffer. Starting at index 6, one list triangle of
    // 16-bit indices needs (6 + 3) * 2 = 18 bytes.
    if ((std::uint64_t{startIndex} + count) * indexSize > indexBytes)
        return Refuse("%s: indices %u..%u are beyond the %u in the index buffer", who, startIndex,
                      startIndex + count - 1, indexBytes / indexSize);
    UINT low = 0, high = 0;
    IndexRange(indices_->Storage().Data() + std::size_t{startIndex} * indexSize, indexSize, count, &low,
               &high);
    const UINT size = stream_->Storage().Size();
    // An offset at or past the end of the buffer counts as no bytes; a plain unsigned subtraction
    // would wrap to a huge number.
    const std::uint64_t avail = size > streamOffset_ ? size - streamOffset_ : 0;
    // Number of vertices whose layout fits completely. With 100 bytes available, a 24-byte layout
    // and stride 32 it is (100 - 24) / 32 + 1 = 3: the third ends at byte 88, a fourth would end
    // at 120.
    const std::uint64_t vertices = avail >= layout_.stride ? (avail - layout_.stride) / streamStride_ + 1 : 0;
    // Signed 64-bit because the base may be negative. Base -4 with lowest index 4 starts at vertex
    // 0 and is accepted; base -5 gives -1 and is refused. If no vertex fits, every draw fails the
    // test below.
    const std::int64_t first = std::int64_t{BaseVertexIndex} + low;
    const std::int64_t last = std::int64_t{BaseVertexIndex} + high;
    if (first < 0 || last >= static_cast<std::int64_t>(vertices))
        return Refuse("%s: indices %u..%u with base %d reach outside the %llu vertices of the buffer", who,
                      low, high, BaseVertexIndex, static_cast<unsigned long long>(vertices));
    DrawRequest draw;
    draw.type = type;
    draw.primitiveCount = primCount;
    draw.vertexCount = count;
    // The base travels separately and the indices go on unchanged, so the backend has to add it.
    draw.baseVertex = BaseVertexIndex;
    draw.vertices = {stream_->Storage().Id(), nullptr, streamOffset_, streamStride_, size - streamOffset_};
    // The start is passed in bytes here. The product fits in a UINT because the check above
    // bounded it by the size of the index buffer.
    draw.indices = {indices_->Storage().Id(), nullptr, startIndex * indexSize, indexSize};
    return SubmitDraw(who, draw);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                                UINT VertexStreamZeroStride) {
    const char* who = "DrawPrimitiveUP";
    if (PrimitiveCount == 0 || PrimitiveCount > kMaxPrimitives)
        return Refuse("%s: primitive count %u is not within 1..%u", who, PrimitiveCount, kMaxPrimitives);
    const UINT count = VerticesFor(type, PrimitiveCount);
    if (count == 0)
        return Refuse("%s: unknown primitive type %u", who, type);
    if (!pVertexStreamZeroData)
        return Refuse("%s: null vertex data", who);
    if (VertexStreamZeroStride == 0)
        return Refuse("%s: stride 0", who);
    if (HRESULT hr = CheckDrawState(who, true, false); FAILED(hr))
        return hr;
    // Bytes the draw may read from the caller's pointer: 4 vertices with stride 32 and a 24-byte
    // layout make 3 * 32 + 24 = 120. The API passes no buffer size, so the caller must provide at
    // least this much.
    const std::uint64_t bytes = std::uint64_t{count - 1} * VertexStreamZeroStride + layout_.stride;
    // The request stores the size as a UINT, and the cast below would cut off a larger value.
    if (bytes > 0xFFFFFFFFu)
        return Refuse("%s: %u vertices are too many", who, count);
    DrawRequest draw;
    draw.type = type;
    draw.primitiveCount = PrimitiveCount;
    draw.vertexCount = count;
    draw.vertices = {0, pVertexStreamZeroData, 0, VertexStreamZeroStride, static_cast<UINT>(bytes)};
    // Returning before the unbinding keeps the stream as it was when the backend refuses.
    if (HRESULT hr = SubmitDraw(who, draw); FAILED(hr))
        return hr;
    // As on the platform: a draw from user memory leaves stream 0 empty.
    Rebind(stream_, static_cast<VertexBuffer*>(nullptr));
    // Cleared along with the buffer so that no offset or stride is left behind for an empty
    // stream.
    streamOffset_ = streamStride_ = 0;
    return D3D_OK;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT MinVertexIndex, UINT NumVertices,
                                       UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                       const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) {
    const char* who = "DrawIndexedPrimitiveUP";
    if (PrimitiveCount == 0 || PrimitiveCount > kMaxPrimitives)
        return Refuse("%s: primitive count %u is not within 1..%u", who, PrimitiveCount, kMaxPrimitives);
    const UINT count = VerticesFor(type, PrimitiveCount);
    if (count == 0)
        return Refuse("%s: unknown primitive type %u", who, type);
    if (!pIndexData || !pVertexStreamZeroData)
        return Refuse("%s: null index or vertex data", who);
    if (IndexDataFormat != D3DFMT_INDEX16 && IndexDataFormat != D3DFMT_INDEX32)
        return Refuse("%s: %s is not an index format", who, FormatName(IndexDataFormat));
    if (VertexStreamZeroStride == 0)
        return Refuse("%s: stride 0", who);
    // Also keeps the last vertex number in the refusal message below from falling under
    // MinVertexIndex.
    if (NumVertices == 0)
        return Refuse("%s: zero vertices", who);
    if (HRESULT hr = CheckDrawState(who, true, true); FAILED(hr))
        return hr;
    const UINT indexSize = IndexDataFormat == D3DFMT_INDEX32 ? 4 : 2;
    UINT low = 0, high = 0;
    IndexRange(pIndexData, indexSize, count, &low, &high);
    // With MinVertexIndex 4 and NumVertices 8, indices 4 to 11 pass. The 64-bit sum keeps a
    // MinVertexIndex near the top of the range from wrapping.
    if (low < MinVertexIndex || std::uint64_t{high} >= std::uint64_t{MinVertexIndex} + NumVertices)
        return Refuse("%s: indices %u..%u lie outside vertices %u..%u", who, low, high, MinVertexIndex,
                      MinVertexIndex + NumVertices - 1);
    // Measured from vertex 0 of the caller's memory, not from MinVertexIndex, because the indices
    // count from there. A highest index of 9 with stride and layout of 20 bytes needs 9 * 20 + 20
    // = 200.
    const std::uint64_t bytes = (std::uint64_t{high}) * VertexStreamZeroStride + layout_.stride;
    if (bytes > 0xFFFFFFFFu)
        return Refuse("%s: the vertices are too many", who);
    DrawRequest draw;
    draw.type = type;
    draw.primitiveCount = PrimitiveCount;
    draw.vertexCount = count;
    draw.vertices = {0, pVertexStreamZeroData, 0, VertexStreamZeroStride, static_cast<UINT>(bytes)};
    // A buffer ID of 0 goes with a user pointer, the reverse of the buffer draws, which pass an ID
    // and a null pointer.
    draw.indices = {0, pIndexData, 0, indexSize};
    if (HRESULT hr = SubmitDraw(who, draw); FAILED(hr))
        return hr;
    // As on the platform: a draw from user memory leaves stream 0 and the indices empty.
    Rebind(stream_, static_cast<VertexBuffer*>(nullptr));
    // Both bindings are dropped only after the backend has accepted the draw. Each Rebind may
    // release the last reference to its buffer.
    Rebind(indices_, static_cast<IndexBuffer*>(nullptr));
    streamOffset_ = streamStride_ = 0;
    return D3D_OK;
}

} // namespace d3d9
