// The face and vertex orders of a mesh optimisation, and attribute tables.
// Faces are sorted by attribute (stable); within each subset meshoptimizer
// orders them for the vertex cache; vertices then follow in the order the
// faces first use them (meshoptimizer's fetch order), unused ones dropped.
#include "platform/d3dx/mesh/geometry.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace d3dx::mesh {
namespace {

// Cumulative switches: PlanOptimization tests these instead of the raw flags.
struct Level {
    bool compact = false, attrSort = false, vertexCache = false, strip = false;
};

// Each level includes the ones below it.
Level LevelOf(DWORD flags) {
    Level l;
    // The tests run from the strongest level down, each taking in the one before it:
    // D3DXMESHOPT_STRIPREORDER alone sets all four switches, D3DXMESHOPT_ATTRSORT alone sets
    // attrSort and compact.
    l.strip = (flags & D3DXMESHOPT_STRIPREORDER) != 0;
    l.vertexCache = l.strip || (flags & D3DXMESHOPT_VERTEXCACHE) != 0;
    l.attrSort = l.vertexCache || (flags & D3DXMESHOPT_ATTRSORT) != 0;
    l.compact = l.attrSort || (flags & D3DXMESHOPT_COMPACT) != 0;
    return l;
}

// Hashes the corners in order. Different triangles may share a key, so OrderForCache compares the
// corners themselves before it accepts a match.
std::uint64_t TriangleKey(const std::uint32_t* t) {
    std::uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < 3; ++i)
        h = (h ^ t[i]) * 1099511628211ull;
    return h;
}

// Reorders the faces faceOrder[begin, end) for the vertex cache. meshoptimizer
// returns triangles with their corners unchanged, so each output triangle is
// matched back to the face it came from.
void OrderForCache(std::span<const std::uint32_t> indices, std::size_t vertexCount, bool strip,
                   std::vector<std::uint32_t>& faceOrder, std::size_t begin, std::size_t end) {
    std::size_t n = end - begin;
    std::vector<std::uint32_t> in(n * 3), out(n * 3);
    for (std::size_t i = 0; i < n; ++i)
        std::copy_n(&indices[3 * std::size_t(faceOrder[begin + i])], 3, &in[3 * i]);
    if (strip)
        meshopt_optimizeVertexCacheStrip(out.data(), in.data(), in.size(), vertexCount);
    else
        meshopt_optimizeVertexCache(out.data(), in.data(), in.size(), vertexCount);

    // Several faces can have the same three corners, hence a multimap. Erasing each match below
    // makes sure that every face is used exactly once.
    std::unordered_multimap<std::uint64_t, std::uint32_t> byTriangle;
    byTriangle.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        byTriangle.emplace(TriangleKey(&in[3 * i]), std::uint32_t(i));
    std::vector<std::uint32_t> reordered(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto range = byTriangle.equal_range(TriangleKey(&out[3 * i]));
        auto it = std::find_if(range.first, range.second, [&](const auto& kv) {
            return std::equal(&in[3 * kv.second], &in[3 * kv.second] + 3, &out[3 * i]);
        });
        // it->second counts from the start of this subset, so begin is added to reach the original
        // face. The result goes to a separate array because faceOrder is still being read.
        reordered[i] = faceOrder[begin + it->second];
        byTriangle.erase(it);
    }
    std::copy(reordered.begin(), reordered.end(), faceOrder.begin() + std::ptrdiff_t(begin));
}

} // namespace

// Both orders map a new position to an old number: attributes 1, 0, 1, 0 give the face order 1, 3,
// 0, 2 before any cache ordering.
Reorder PlanOptimization(DWORD flags, std::span<const std::uint32_t> indices,
                         std::span<const DWORD> attributes, std::size_t vertexCount) {
    Level level = LevelOf(flags);
    std::size_t faceCount = indices.size() / 3;
    Reorder r;
    r.faceOrder.resize(faceCount);
    std::iota(r.faceOrder.begin(), r.faceOrder.end(), 0u);
    if (level.attrSort) {
        std::stable_sort(r.faceOrder.begin(), r.faceOrder.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return attributes[a] < attributes[b]; });
        r.sorted = true;
    }
    // vertexCache implies attrSort, so the faces of one attribute are adjacent here and each run
    // is a whole subset. Reordering inside a run keeps the sort intact.
    if (level.vertexCache) {
        for (std::size_t begin = 0; begin < faceCount;) {
            std::size_t end = begin;
            while (end < faceCount && attributes[r.faceOrder[end]] == attributes[r.faceOrder[begin]])
                ++end;
            OrderForCache(indices, vertexCount, level.strip, r.faceOrder, begin, end);
            begin = end;
        }
    }

    r.vertexOrder.resize(vertexCount);
    std::iota(r.vertexOrder.begin(), r.vertexOrder.end(), 0u);
    if (!level.compact || (flags & D3DXMESHOPT_IGNOREVERTS))
        return r;
    // First use must be judged in the final face order, so the indices are laid out in that order
    // before the vertices are numbered.
    std::vector<std::uint32_t> newIndices(indices.size());
    for (std::size_t f = 0; f < faceCount; ++f)
        std::copy_n(&indices[3 * std::size_t(r.faceOrder[f])], 3, &newIndices[3 * f]);
    std::vector<unsigned int> remap(vertexCount); // old -> new, ~0u when unused
    std::size_t used =
        meshopt_optimizeVertexFetchRemap(remap.data(), newIndices.data(), newIndices.size(), vertexCount);
    // remap goes from old to new while vertexOrder goes from new to old, so it is inverted: remap
    // 2, ~0u, 0, 1 gives 3 used vertices and the order 2, 3, 0.
    r.vertexOrder.assign(used, 0);
    for (std::size_t v = 0; v < vertexCount; ++v)
        if (remap[v] != ~0u)
            r.vertexOrder[remap[v]] = std::uint32_t(v);
    return r;
}

// Makes one row per run of equal attributes, so the faces must already be sorted for an attribute
// to get a single row.
std::vector<D3DXATTRIBUTERANGE> BuildAttributeTable(std::span<const std::uint32_t> indices,
                                                    std::span<const DWORD> attributes) {
    std::vector<D3DXATTRIBUTERANGE> table;
    std::size_t faceCount = indices.size() / 3;
    for (std::size_t begin = 0; begin < faceCount;) {
        std::size_t end = begin;
        std::uint32_t lo = ~0u, hi = 0;
        while (end < faceCount && attributes[end] == attributes[begin]) {
            for (int c = 0; c < 3; ++c) {
                lo = std::min(lo, indices[3 * end + c]);
                hi = std::max(hi, indices[3 * end + c]);
            }
            ++end;
        }
        // The vertex range is a span, not a count of distinct vertices: indices 4, 7, 5 give start
        // 4 and count 4, although 6 is not used.
        table.push_back({attributes[begin], DWORD(begin), DWORD(end - begin), lo, hi - lo + 1});
        begin = end;
    }
    return table;
}

} // namespace d3dx::mesh
