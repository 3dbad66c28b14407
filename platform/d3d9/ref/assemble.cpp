// Primitive assembly of one REF draw: the shaded vertices taken as
// triangles, lines or points in the order of the primitive type (lists,
// strips, fans), each clipped where it crosses a plane and then set up;
// wireframe and point fill cull a triangle as a whole and draw its edges or
// corners. Large draws are assembled in ranges on the workers and joined in
// draw order. Not here: clipping (clip.cpp) and setup (setup.cpp) themselves.
#include "platform/d3d9/ref/ref_backend.h"

#include <algorithm>

namespace d3d9::ref {

namespace {

// Primitives per work item when assembly and setup are spread over the
// workers; draws with fewer than kSpreadPrimitives are set up on the caller.
constexpr UINT kPrimitivesPerItem = 512;
constexpr UINT kSpreadPrimitives = 4 * kPrimitivesPerItem;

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

void RefBackend::Assemble(const DrawContext& ctx, const DrawRequest& draw,
                          const std::vector<std::uint32_t>& at, PrimitiveList* list) {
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

} // namespace d3d9::ref
