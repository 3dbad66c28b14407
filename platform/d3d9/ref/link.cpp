// Linking of one REF draw: each pixel-shader input that is read goes to the
// vertex output of the same usage and usage index (for pre-transformed
// vertices, to the vertex attribute itself), through a slot of the vertex
// records and the interpolation planes of its components; inputs nothing
// feeds read their defaults. Not here: filling the records (vertex.cpp) or
// interpolating them (setup.cpp, interpolate.cpp).
#include "platform/d3d9/ref/ref_backend.h"

namespace d3d9::ref {

using shader::RegFile;
using shader::Usage;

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
                                  static_cast<std::uint16_t>(plane + kFirstVaryingPlane)});
        }
    }
    ctx->earlyDepth = !ctx->alphaTest && !ps.writesDepth && !ps.kills;
    return true;
}

} // namespace d3d9::ref
