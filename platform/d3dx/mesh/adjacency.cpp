// Point representatives (vertices within an epsilon of each other) and face
// adjacency from them: an edge of one face is matched with the same edge run
// the other way in another face.
#include "platform/d3dx/mesh/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace d3dx::mesh {
namespace {

// Union-find whose roots are the smallest members.
class Groups {
  public:
    explicit Groups(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0u); }
    std::uint32_t Find(std::uint32_t v) {
        while (parent_[v] != v) {
            parent_[v] = parent_[parent_[v]];
            v = parent_[v];
        }
        return v;
    }
    void Join(std::uint32_t a, std::uint32_t b) {
        a = Find(a);
        b = Find(b);
        if (a == b)
            return;
        if (a < b)
            parent_[b] = a;
        else
            parent_[a] = b;
    }
    std::vector<std::uint32_t> Roots() {
        std::vector<std::uint32_t> out(parent_.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = Find(std::uint32_t(i));
        return out;
    }

  private:
    std::vector<std::uint32_t> parent_;
};

using Cell = std::array<std::int64_t, 3>;

struct CellHash {
    std::size_t operator()(const Cell& c) const {
        std::uint64_t h = 1469598103934665603ull;
        for (std::int64_t v : c)
            h = (h ^ std::uint64_t(v)) * 1099511628211ull;
        return std::size_t(h);
    }
};

// Grid cell of a coordinate; cells are `size` wide, so points within one
// cell size of each other are in the same or neighbouring cells. NaN (a NaN
// coordinate, or an infinite one over an infinite size) is near nothing and
// takes cell 0 rather than a conversion out of range.
std::int64_t CellOf(float v, double size) {
    double c = std::floor(double(v) / size);
    if (std::isnan(c))
        return 0;
    return std::int64_t(std::clamp(c, -4e18, 4e18));
}

// The vertices of each occupied cell, as a chain through `next` from the
// cell's last vertex: an open-addressing table of cells (a power of two, at
// most half full), so that the 27 look-ups per vertex allocate nothing.
class CellTable {
  public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    explicit CellTable(std::size_t vertices) : next(vertices, kNone) {
        std::size_t capacity = 16;
        while (capacity < 2 * vertices)
            capacity *= 2;
        slots_.resize(capacity);
        mask_ = capacity - 1;
    }
    // The last vertex added to the cell, or kNone.
    std::uint32_t First(const Cell& cell) const {
        for (std::size_t i = Home(cell);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.last == kNone)
                return kNone;
            if (slot.cell == cell)
                return slot.last;
        }
    }
    void Add(const Cell& cell, std::uint32_t vertex) {
        std::size_t i = Home(cell);
        while (slots_[i].last != kNone && slots_[i].cell != cell)
            i = (i + 1) & mask_;
        next[vertex] = slots_[i].last;
        slots_[i] = {cell, vertex};
    }

    std::vector<std::uint32_t> next; // the cell's vertex added before this one, or kNone

  private:
    struct Slot {
        Cell cell{};
        std::uint32_t last = kNone;
    };
    std::size_t Home(const Cell& cell) const {
        std::uint64_t h = CellHash()(cell);
        h ^= h >> 32; // FNV's low bits alone mix poorly
        return std::size_t(h) & mask_;
    }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

bool Within(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float epsilon) {
    return std::fabs(a.x - b.x) <= epsilon && std::fabs(a.y - b.y) <= epsilon &&
           std::fabs(a.z - b.z) <= epsilon;
}

} // namespace

std::vector<std::uint32_t> PointRepresentatives(std::span<const D3DXVECTOR3> positions, float epsilon) {
    Groups groups(positions.size());
    // Exact matches need no neighbour search: a cell per distinct point.
    double size = epsilon > 0 ? double(epsilon) : 0.0;
    CellTable cells(positions.size());
    for (std::uint32_t v = 0; v < positions.size(); ++v) {
        const D3DXVECTOR3& p = positions[v];
        Cell home = size > 0 ? Cell{CellOf(p.x, size), CellOf(p.y, size), CellOf(p.z, size)}
                             : Cell{std::int64_t(std::hash<float>()(p.x + 0.0f)),
                                    std::int64_t(std::hash<float>()(p.y + 0.0f)),
                                    std::int64_t(std::hash<float>()(p.z + 0.0f))};
        int reach = size > 0 ? 1 : 0;
        for (int dx = -reach; dx <= reach; ++dx)
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dz = -reach; dz <= reach; ++dz) {
                    const Cell cell{home[0] + dx, home[1] + dy, home[2] + dz};
                    for (std::uint32_t other = cells.First(cell); other != CellTable::kNone;
                         other = cells.next[other])
                        if (Within(p, positions[other], epsilon))
                            groups.Join(v, other);
                }
        cells.Add(home, v);
    }
    return groups.Roots();
}

std::vector<DWORD> GenerateAdjacency(std::span<const D3DXVECTOR3> positions,
                                     std::span<const std::uint32_t> indices, float epsilon) {
    std::vector<std::uint32_t> reps = PointRepresentatives(positions, epsilon);
    std::size_t faceCount = indices.size() / 3;
    std::vector<DWORD> adjacency(faceCount * 3, kNoNeighbour);

    // Each non-degenerate edge under its undirected key; `forward` when it
    // runs from the smaller representative to the larger.
    struct Edge {
        std::uint64_t key;
        bool forward;
        std::uint32_t faceEdge; // 3 * face + edge
    };
    std::vector<Edge> edges;
    edges.reserve(indices.size());
    for (std::uint32_t fe = 0; fe < faceCount * 3; ++fe) {
        std::uint32_t f = fe / 3, e = fe % 3;
        std::uint32_t a = reps[indices[3 * f + e]], b = reps[indices[3 * f + (e + 1) % 3]];
        if (a == b)
            continue;
        std::uint32_t lo = std::min(a, b), hi = std::max(a, b);
        edges.push_back({(std::uint64_t(lo) << 32) | hi, a < b, fe});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
        return x.key != y.key ? x.key < y.key : x.faceEdge < y.faceEdge;
    });

    // Within each key, pair the i-th forward edge with the next backward edge
    // of another face, in face order.
    std::vector<std::uint32_t> forward, backward;
    for (std::size_t start = 0; start < edges.size();) {
        std::size_t end = start;
        while (end < edges.size() && edges[end].key == edges[start].key)
            ++end;
        forward.clear();
        backward.clear();
        for (std::size_t i = start; i < end; ++i)
            (edges[i].forward ? forward : backward).push_back(edges[i].faceEdge);
        std::size_t j = 0;
        for (std::uint32_t fe : forward) {
            while (j < backward.size() && backward[j] / 3 == fe / 3)
                ++j;
            if (j == backward.size())
                break;
            std::uint32_t other = backward[j++];
            adjacency[fe] = other / 3;
            adjacency[other] = fe / 3;
        }
        start = end;
    }
    return adjacency;
}

bool AdjacencyValid(std::span<const DWORD> adjacency, std::size_t faceCount) {
    return std::all_of(adjacency.begin(), adjacency.end(),
                       [faceCount](DWORD a) { return a == kNoNeighbour || a < faceCount; });
}

std::vector<std::uint32_t> GroupsFromAdjacency(std::span<const std::uint32_t> indices,
                                               std::span<const DWORD> adjacency, std::size_t vertexCount) {
    Groups groups(vertexCount);
    std::size_t faceCount = indices.size() / 3;
    for (std::size_t f = 0; f < faceCount; ++f) {
        for (std::size_t e = 0; e < 3; ++e) {
            DWORD g = adjacency[3 * f + e];
            if (g == kNoNeighbour || g >= faceCount || g == f)
                continue;
            // The neighbour's edge back to f runs the other way: its start
            // meets our end and its end our start.
            for (std::size_t e2 = 0; e2 < 3; ++e2) {
                if (adjacency[3 * g + e2] != f)
                    continue;
                groups.Join(indices[3 * f + e], indices[3 * g + (e2 + 1) % 3]);
                groups.Join(indices[3 * f + (e + 1) % 3], indices[3 * g + e2]);
                break;
            }
        }
    }
    return groups.Roots();
}

} // namespace d3dx::mesh
