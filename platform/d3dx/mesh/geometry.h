// Mesh algorithms on plain arrays (internal): normals, point
// representatives, adjacency, the face and vertex orders of an
// optimisation, attribute tables. Faces are index triples.
#pragma once

#include "platform/d3dx/d3dx9mesh.h"

#include <cstdint>
#include <span>
#include <vector>

namespace d3dx::mesh {

constexpr DWORD kNoNeighbour = 0xFFFFFFFF;

// Area-weighted vertex normals, normalised. With `groups` (one entry per
// vertex naming its group's representative), each group sums the faces of
// all its vertices and every member gets the group's normal.
std::vector<D3DXVECTOR3> ComputeNormals(std::span<const D3DXVECTOR3> positions,
                                        std::span<const std::uint32_t> indices,
                                        std::span<const std::uint32_t> groups = {});

// For each vertex, the smallest-index vertex whose position lies within
// `epsilon` in every coordinate (joined transitively).
std::vector<std::uint32_t> PointRepresentatives(std::span<const D3DXVECTOR3> positions, float epsilon);

// Three entries per face (see d3dx9mesh.h).
std::vector<DWORD> GenerateAdjacency(std::span<const D3DXVECTOR3> positions,
                                     std::span<const std::uint32_t> indices, float epsilon);

// Whether every entry is kNoNeighbour or names one of `faceCount` faces.
bool AdjacencyValid(std::span<const DWORD> adjacency, std::size_t faceCount);

// Vertex groups for ComputeNormals: the end points of each shared edge are
// joined with the matching end points in the neighbouring face.
std::vector<std::uint32_t> GroupsFromAdjacency(std::span<const std::uint32_t> indices,
                                               std::span<const DWORD> adjacency, std::size_t vertexCount);

struct Reorder {
    std::vector<std::uint32_t> faceOrder;   // new face -> old face
    std::vector<std::uint32_t> vertexOrder; // new vertex -> old vertex; its size is the new vertex count
    bool sorted = false;                    // faces grouped by attribute
};

// The orders an OptimizeInplace with `flags` produces. Vertices are left in
// place (identity order) with D3DXMESHOPT_IGNOREVERTS or without any level.
Reorder PlanOptimization(DWORD flags, std::span<const std::uint32_t> indices,
                         std::span<const DWORD> attributes, std::size_t vertexCount);

// One range per run of faces with the same attribute, in face order.
std::vector<D3DXATTRIBUTERANGE> BuildAttributeTable(std::span<const std::uint32_t> indices,
                                                    std::span<const DWORD> attributes);

} // namespace d3dx::mesh
