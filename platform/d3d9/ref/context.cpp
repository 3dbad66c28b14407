// The context of one REF draw (DrawContext in pipeline.h): which shaders run
// (a created shader, or the fixed-function programs made from the pipeline
// description and kept by their key), the targets, the decoded states, the
// screen mapping and the samplers. Not here: linking the shaders' inputs and
// outputs (link.cpp), or the stages that read the context.
#include "platform/d3d9/ref/ref_backend.h"

#include <algorithm>

namespace d3d9::ref {

namespace {

// When the rectangles do not meet, the result has left >= right or top >= bottom, and it is not
// normalized: {0,0,100,100} with {120,0,200,50} gives {120,0,100,50}. Draw tests for this before
// it shades anything.
RECT Intersect(const RECT& a, const RECT& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

} // namespace

// ---------------------------------------------------------------------------
// Shaders of the draw
// ---------------------------------------------------------------------------
const CompiledShader* RefBackend::VertexShaderFor(const PipelineState& p) {
    // Null has two meanings here: a failure when the pipeline names a shader, and "no vertex
    // program needed" for pre-transformed vertices. Draw tells them apart by testing
    // p.vertexShader.
    if (p.vertexShader) {
        auto it = shaders_.find(p.vertexShader);
        if (it == shaders_.end() || it->second->program.stage != shader::Stage::Vertex)
            return Fail("unknown vertex shader"), nullptr;
        return it->second.get();
    }
    if (p.layout->pretransformed)
        return nullptr;
    const VertexLayout& l = *p.layout;
    // The key holds the three layout fields that MakeFixedVertexProgram reads, so a layout with
    // diffuse, no specular and two coordinate sets gives "102". A further field read there has to
    // be added here too.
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
    // Factor and stage constants are not in the key: they reach the program as registers through
    // FixedPixelConstants, so changing them compiles nothing new.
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
        // Only slot 0 must be a colour image. A later slot that fails the test is skipped and
        // keeps what ctx held, which is why Draw passes in a freshly reset context.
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
    // The viewport may reach past the target: X = 600 and Width = 100 on a 640-wide target leave
    // columns 600 to 639.
    ctx->clip = Intersect({0, 0, rt0.width, rt0.height},
                          {static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y),
                           static_cast<LONG>(vp.X + vp.Width), static_cast<LONG>(vp.Y + vp.Height)});
    if (desc.raster.scissor)
        ctx->clip = Intersect(ctx->clip, s.scissor);

    if (p.targets.depth) {
        Image* image = FindImage(p.targets.depth.image);
        if (image && image->traits.storage == Storage::Depth) {
            ctx->depth = {&image->levels[0], image->traits.depthBits, image->traits.stencil};
            // DepthStencil addresses depth rows with the pixel's own coordinates and no bounds
            // check, so a depth image smaller than the colour target has to narrow the clip
            // rectangle.
            ctx->clip = Intersect(ctx->clip, {0, 0, image->levels[0].width, image->levels[0].height});
        }
    }
    const bool depth = ctx->depth.level != nullptr;
    const DepthStencilDesc& ds = desc.depthStencil;
    ctx->depthTest = depth && ds.depthEnable;
    // Copied without regard to the depth target, since DepthStencil writes depth only when
    // depthTest is set as well.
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
        // Y is scaled by a negative factor because clip space points up and the screen down. For a
        // 640 x 480 viewport at the origin, (-1, 1) after the division by w lands on (0, 0) and
        // (1, -1) on (640, 480). Depth 0..1 maps to MinZ..MaxZ.
        ctx->screen = {0.5f * w,          static_cast<float>(vp.X) + 0.5f * w,
                       -0.5f * h,         static_cast<float>(vp.Y) + 0.5f * h,
                       vp.MaxZ - vp.MinZ, vp.MinZ};
    }

    // Samplers.
    for (UINT i = 0; i < kMaxSamplers; ++i) {
        const TextureBinding& t = p.textures[i];
        Image* image = t.image ? FindImage(t.image) : nullptr;
        // Draw has already flushed if a waiting draw writes this image, so level 0 holds its final
        // pixels by now.
        if (image)
            RefreshMips(*image);
        ctx->samplers[i] = MakeSamplerView(image, t.levels, desc.samplers[i]);
        // These pointers lead into the context itself, so a copied DrawContext would still refer
        // to the samplers of the first. It is filled in place, in a PendingDraw whose address does
        // not change when pending_ grows.
        ctx->samplerPointers[i] = &ctx->samplers[i];
    }
    return true;
}

} // namespace d3d9::ref
