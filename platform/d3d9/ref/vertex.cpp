// Vertex fetch and vertex processing of the REF backend: attributes read from
// the vertex data (missing components expand to (x, 0, 0, 1) and friends,
// colours from B, G, R, A bytes), the vertex program run over batches of 64
// vertices, and the records the later stages work on (clip position, screen
// position, the varyings the pixel stage reads, point size).
#include "platform/d3d9/ref/pipeline.h"

#include <algorithm>
#include <cmath>

namespace d3d9::ref {

namespace {

// Each float case overwrites only the leading components of the (0, 0, 0, 1) start value, so
// Float2 data (3, 4) becomes (3, 4, 0, 1). Color is swizzled instead: bytes 0, 128, 255, 255 give
// about (1, 0.502, 0, 1).
Float4 Decode(const std::uint8_t* p, ElementType type) {
    Float4 v{0.0f, 0.0f, 0.0f, 1.0f};
    switch (type) {
    case ElementType::Color:
        return {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f};
    case ElementType::Float4:
        std::memcpy(v.data(), p, 16);
        break;
    case ElementType::Float3:
        std::memcpy(v.data(), p, 12);
        break;
    case ElementType::Float2:
        std::memcpy(v.data(), p, 8);
        break;
    case ElementType::Float1:
        std::memcpy(v.data(), p, 4);
        break;
    }
    return v;
}

// Must agree with the number of bytes Decode reads for the type, because Fetch relies on it for
// its bounds check. Color is four single bytes, not four floats.
UINT ElementBytes(ElementType type) {
    return type == ElementType::Color ? 4 : 4 * ComponentCount(type);
}

// The attribute of vertex `number`; the fallback when it lies outside the data.
Float4 Fetch(const VertexStage& s, std::uint32_t number, const AttributeFetch& f) {
    // A negative offset marks an attribute that has no place in the vertex data.
    if (f.offset < 0)
        return f.fallback;
    // Vertex 3 with stride 24 and offset 12 starts at byte 84, so a Float3 there needs 96 bytes of
    // data. Only the element itself has to fit, not the whole stride. The second test below
    // catches a sum that wrapped around. An element outside the data yields Float4{}, while
    // f.fallback is used only for a negative offset.
    const std::size_t at = static_cast<std::size_t>(number) * s.stride + static_cast<std::size_t>(f.offset);
    if (at + ElementBytes(f.type) > s.size || at < static_cast<std::size_t>(f.offset))
        return Float4{};
    return Decode(s.base + at, f.type);
}

void FinishRecord(const VertexStage& s, float* r) {
    ProjectVertex(s.screen, r);
}

void ShadePretransformed(const VertexStage& s, const std::uint32_t* numbers, int count,
                         VertexRecords& records, std::size_t first) {
    for (int i = 0; i < count; ++i) {
        float* r = records.At(first + static_cast<std::size_t>(i));
        // An rhw of 0.5 gives w = 2, so screen x = 100 is stored as 200 and dividing by w returns
        // 100. A zero or non-finite rhw counts as w = 1, which keeps the division finite here.
        const Float4 p = Fetch(s, numbers[i], s.position);
        // Screen x, y, depth z and rhw; w = 1 / rhw places it in homogeneous space for clipping.
        const float w = p[3] != 0.0f && std::isfinite(p[3]) ? 1.0f / p[3] : 1.0f;
        r[0] = p[0] * w;
        r[1] = p[1] * w;
        r[2] = p[2] * w;
        r[3] = w;
        // The screen position is copied as given, without ProjectVertex: the ScreenMap must not be
        // applied to coordinates that are already in pixels.
        r[4] = p[0];
        r[5] = p[1];
        r[6] = p[2];
        r[7] = 1.0f / w;
        for (std::size_t k = 0; k < s.slots.size(); ++k) {
            const Float4 v = Fetch(s, numbers[i], s.slots[k].fetch);
            std::memcpy(r + kVaryingOffset + 4 * k, v.data(), 16);
        }
        if (records.pointSize >= 0)
            r[records.pointSize] = s.pointSize;
    }
}

void ShadeProgram(const VertexStage& s, const std::uint32_t* numbers, int count, VertexRecords& records,
                  std::size_t first, Machine& m) {
    const CompiledShader& shader = *s.shader;
    // With 64 lanes, 150 vertices run as batches of 64, 64 and 22. The machine holds each
    // component as an array over the lanes, so vertices are spread out on input and gathered again
    // afterwards.
    for (int start = 0; start < count; start += kLanes) {
        const int n = std::min(kLanes, count - start);
        for (int reg = 0; reg < shader::kMaxInputs; ++reg) {
            const std::uint8_t read = shader.inputReadMask[reg];
            if (!read)
                continue;
            float* c[4] = {m.Input(reg, 0), m.Input(reg, 1), m.Input(reg, 2), m.Input(reg, 3)};
            for (int i = 0; i < n; ++i) {
                const Float4 v = Fetch(s, numbers[start + i], s.inputs[reg]);
                for (int k = 0; k < 4; ++k)
                    c[k][i] = v[k];
            }
            // Clears the unused lanes up to the rounded count, which would otherwise keep values
            // from an earlier batch.
            for (int i = n; i < RoundLanes(n); ++i)
                for (int k = 0; k < 4; ++k)
                    c[k][i] = 0.0f;
        }
        m.Run(n);
        for (int i = 0; i < n; ++i) {
            float* r = records.At(first + static_cast<std::size_t>(start + i));
            // The clip position has to be in the record before FinishRecord, which derives the
            // screen position from r[0] to r[3].
            for (int k = 0; k < 4; ++k)
                r[k] = m.Output(s.positionReg, k)[i];
            FinishRecord(s, r);
            for (std::size_t slot = 0; slot < s.slots.size(); ++slot) {
                float* out = r + kVaryingOffset + 4 * slot;
                const SlotSource& src = s.slots[slot];
                // A slot without an output register takes the same constant for every vertex.
                if (src.outputReg < 0) {
                    std::memcpy(out, src.fetch.fallback.data(), 16);
                } else {
                    for (int k = 0; k < 4; ++k)
                        out[k] = m.Output(src.outputReg, k)[i];
                }
            }
            if (records.pointSize >= 0)
                r[records.pointSize] = s.pointSizeReg >= 0 ? m.Output(s.pointSizeReg, 0)[i] : s.pointSize;
        }
    }
}

} // namespace

// With w = 2, x = 1, sx = 320 and ox = 320, the screen x is 1 * 0.5 * 320 + 320 = 480. A w of 0
// uses iw = 0, so a finite position lands on the map's offsets instead of becoming infinite.
void ProjectVertex(const ScreenMap& map, float* r) {
    const float w = r[3];
    const float iw = w != 0.0f ? 1.0f / w : 0.0f;
    r[4] = r[0] * iw * map.sx + map.ox;
    r[5] = r[1] * iw * map.sy + map.oy;
    r[6] = r[2] * iw * map.sz + map.oz;
    r[7] = iw;
}

// Fills records first to first + count - 1, in the order of `numbers`. The machine is left
// untouched for pretransformed vertices.
void ShadeVertices(const VertexStage& stage, const std::uint32_t* numbers, int count, VertexRecords& records,
                   std::size_t first, Machine& machine) {
    if (stage.pretransformed) {
        ShadePretransformed(stage, numbers, count, records, first);
    } else {
        ShadeProgram(stage, numbers, count, records, first, machine);
    }
}

} // namespace d3d9::ref
