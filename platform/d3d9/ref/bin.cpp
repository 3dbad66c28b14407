// Binning of the REF backend and its deferred pixels: the primitives (and
// clears) of consecutive draws into the same targets wait in per-tile bins,
// in draw order, until a draw goes elsewhere or reads a waiting target, or
// another call of the backend needs the pixels (ref_backend.cpp); then one job
// rasterizes and shades all their tiles on the thread pool, the costliest
// first. Primitives keep their draw order inside every tile, and tiles never
// share pixels, so the result does not depend on the number of threads or on
// when the pixels are drawn. Not here: rasterizing a primitive inside a tile
// (raster.cpp).
#include "platform/d3d9/ref/ref_backend.h"

#include <algorithm>

namespace d3d9::ref {

namespace {

// Tiles are squares of kTileSize pixels; small enough that a 512 x 512 target
// gives every worker several, large enough that binning stays cheap.
constexpr int kTileSize = 32;
// Draws whose primitives' bounding boxes cover fewer pixels than this are
// rasterized on the calling thread: the program's thumbnails, panels and text
// (up to about 11000 pixels a draw) take less time there than handing a few
// tiles to workers that may have to be woken, above all on a busy machine.
constexpr std::int64_t kInlinePixels = 128 * 128;
// A batch for the workers with fewer tiles than this per worker is handed
// out in quarters of tiles.
constexpr int kQuarterTilesBelow = 8;

} // namespace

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
        const LONG tx = (t % binsX_) * kTileSize + (q & 1) * side,
                   ty = (t / binsX_) * kTileSize + (q >> 1) * side;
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

} // namespace d3d9::ref
