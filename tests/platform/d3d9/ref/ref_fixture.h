// Test fixture for the REF backend driven directly through the Backend
// interface: images, the device's default states (decoded for each draw as
// the device decodes them), vertex formats, shaders from their text form,
// draws from caller memory and read-back into float images (row 0 on top).
// Images are compared with the shared comparer (support/image.h).
#pragma once

#include "platform/d3d9/device_fixture.h"
#include "platform/d3d9/fvf.h"
#include "platform/d3d9/ref/ref_backend.h"
#include "platform/d3d9/shader/bytecode.h"
#include "platform/d3d9/state.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace reftest {

using testsupport::Image;
using testsupport::Rgba;

struct Target {
    // An id of 0 means no image; MakeImage reports a test failure when it gets one.
    d3d9::ImageId id = 0;
    UINT width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // Width and height in the reference are those of the chosen level, not of level 0.
    d3d9::SurfaceRef Ref(UINT level = 0) const {
        return {id, level, d3d9::LevelSide(width, level), d3d9::LevelSide(height, level), format};
    }
};

// Pre-transformed vertices with a colour and one texture coordinate set.
struct ScreenVertex {
    // The fields follow the order an FVF prescribes: position, diffuse colour, texture
    // coordinates. They fill 28 bytes without padding, so sizeof serves as the stride.
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
    static constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
};

class RefFixture {
  public:
    // Two threads by default, so tests use more than one worker unless they ask for another
    // number.
    explicit RefFixture(int threads = 2) : backend(d3d9::ref::CreateRefBackend(nullptr, threads)) {}

    Target MakeImage(UINT width, UINT height, D3DFORMAT format, UINT levels = 1, bool renderTarget = true) {
        d3d9::ImageDesc image;
        image.width = width;
        image.height = height;
        image.levels = levels;
        image.format = format;
        // A depth format overrides the renderTarget argument, so callers can leave its default of
        // true when they make a depth image.
        image.renderTarget = renderTarget && !d3d9::IsDepthFormat(format);
        image.depthStencil = d3d9::IsDepthFormat(format);
        Target t{backend->CreateImage(image), width, height, format};
        EXPECT_NE(t.id, 0u) << backend->Error();
        return t;
    }

    // Draw into `color` (and `depth`) with the device's default states for that size.
    void UseTargets(const Target& color, const Target* depth = nullptr) {
        // Call UseTargets before changing any state: it sets the defaults again and clears the
        // shaders and textures, which would undo earlier settings.
        d3d9::SetDefaults(&state, depth != nullptr, color.width, color.height);
        // The pipeline points at members of this fixture, so the fixture must not be moved once
        // this has run.
        pipeline.values = &state;
        pipeline.targets = {};
        pipeline.targets.color[0] = color.Ref();
        if (depth)
            pipeline.targets.depth = depth->Ref();
        // With both ids at 0 the fixed-function stages are used, which UseDiffuse and UseTexture
        // set up.
        pipeline.vertexShader = pipeline.pixelShader = 0;
        pipeline.textures = {};
        // The device default would drop counter-clockwise triangles. Tests that are about culling
        // set the mode again after this call.
        state.render[D3DRS_CULLMODE] = D3DCULL_NONE;
    }

    // Passing 0 for levels binds as many levels as the image has.
    void Bind(UINT sampler, const Target& texture, UINT levels = 0) {
        pipeline.textures[sampler] = {texture.id, texture.format, levels ? levels : FullLevels(texture)};
    }

    UINT FullLevels(const Target& t) const {
        // Target does not record its level count, so it is read from the backend's image, with 1
        // as the fallback when there is none.
        const d3d9::ref::Image* image = backend->FinishedImage(t.id);
        return image ? static_cast<UINT>(image->levels.size()) : 1;
    }

    d3d9::ShaderId Shader(const std::string& text) {
        std::string error;
        const auto program = d3d9::shader::Assemble(text, &error);
        EXPECT_TRUE(program) << error << "\n" << text;
        // EXPECT_TRUE records the failure but does not stop the test, so this return keeps the
        // empty program from being dereferenced.
        if (!program)
            return 0;
        return backend->CreateShader(*program);
    }

    // The format picks the depth or colour slot, but the flags are not derived from it: a depth
    // image needs D3DCLEAR_ZBUFFER passed explicitly. This call builds its own target set and
    // works before UseTargets.
    void Clear(const Target& t, D3DCOLOR color, float z = 1.0f, DWORD flags = D3DCLEAR_TARGET) {
        d3d9::TargetSet set;
        if (d3d9::IsDepthFormat(t.format)) {
            set.depth = t.Ref();
        } else {
            set.color[0] = t.Ref();
        }
        const RECT all{0, 0, static_cast<LONG>(t.width), static_cast<LONG>(t.height)};
        d3d9::ClearRequest request;
        request.flags = flags;
        request.color = color;
        request.z = z;
        request.rects = std::span<const RECT>(&all, 1);
        backend->Clear(set, request);
    }

    // Draws count vertices from caller memory, and count has to suit the primitives: 2 strip
    // triangles take 4 vertices, 2 list triangles take 6. UseTargets must have run first.
    template <class Vertex>
    bool Draw(D3DPRIMITIVETYPE type, UINT primitives, const Vertex* vertices, UINT count) {
        std::string error;
        EXPECT_TRUE(d3d9::ParseFvf(Vertex::kFvf, &layout, &error)) << error;
        // Set before decoding, because the pipeline description is derived from the whole state.
        state.fvf = Vertex::kFvf;
        // Decoded as the device decodes them for each draw.
        desc = d3d9::DecodePipeline(state, d3d9::BoundTextures(pipeline.textures));
        transforms = d3d9::DecodeTransforms(state);
        pipeline.desc = &desc;
        pipeline.transforms = &transforms;
        pipeline.layout = &layout;
        d3d9::DrawRequest draw;
        draw.type = type;
        draw.primitiveCount = primitives;
        draw.vertexCount = count;
        // The stride is the size of the vertex type and the last value is the total in bytes: 4
        // ScreenVertex make 4 * 28 = 112.
        draw.vertices = {0, vertices, 0, sizeof(Vertex), static_cast<UINT>(count * sizeof(Vertex))};
        const bool ok = backend->Draw(pipeline, draw);
        EXPECT_TRUE(ok) << backend->Error();
        return ok;
    }

    Image Read(const Target& t, UINT level = 0) {
        const UINT w = d3d9::LevelSide(t.width, level), h = d3d9::LevelSide(t.height, level);
        const UINT bpp = d3d9::BytesPerPixel(t.format);
        // Rows are packed without padding, so the pitch is w * bpp. Widening to size_t first keeps
        // the product from wrapping in 32 bits.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * bpp);
        const RECT all{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
        EXPECT_TRUE(backend->ReadImage(t.id, level, all, bytes.data(), w * bpp)) << backend->Error();
        Image image(static_cast<int>(w), static_cast<int>(h));
        // DecodeRow fills w texels from the address of the row's first one, which relies on a row
        // being contiguous in Image.
        for (UINT y = 0; y < h; ++y)
            testsupport::DecodeRow(t.format, bytes.data() + static_cast<std::size_t>(y) * w * bpp,
                                   static_cast<int>(w), &image.at(0, static_cast<int>(y)));
        return image;
    }

    // The image has to be as large as the level it is written to; nothing here checks that. Texel
    // (3, 2) of a 512-wide, 4-byte image goes to byte (2 * 512 + 3) * 4 = 4108.
    void Write(const Target& t, const Image& image, UINT level = 0) {
        const UINT bpp = d3d9::BytesPerPixel(t.format);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(image.width) * image.height * bpp);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                d3d9::EncodeTexel(t.format, image.at(x, y),
                                  bytes.data() + (static_cast<std::size_t>(y) * image.width + x) * bpp);
        const RECT all{0, 0, image.width, image.height};
        EXPECT_TRUE(backend->WriteImage(t.id, level, all, bytes.data(), image.width * bpp))
            << backend->Error();
    }

    std::unique_ptr<d3d9::ref::RefBackend> backend;
    d3d9::DeviceState state{};
    // The decoded forms are members rather than locals of Draw because the pipeline keeps pointers
    // to them after the call.
    d3d9::PipelineDesc desc{};
    d3d9::TransformDesc transforms{};
    d3d9::VertexLayout layout{};
    d3d9::PipelineState pipeline{};
};

// Stage 0 shows the diffuse colour (colour and alpha).
inline void UseDiffuse(d3d9::DeviceState& s) {
    // SELECTARG1 passes its first argument on unchanged, so the second one does not matter. Alpha
    // has its own operation and needs the same setting.
    s.stage[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    s.stage[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
    s.stage[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
    s.stage[0][D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
}

// Stage 0 shows the texture.
inline void UseTexture(d3d9::DeviceState& s, DWORD filter) {
    s.stage[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    s.stage[0][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    s.stage[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
    s.stage[0][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    // Both filters are set, so the result does not depend on whether a 1:1 mapping counts as
    // shrinking or enlarging.
    s.sampler[0][D3DSAMP_MINFILTER] = filter;
    s.sampler[0][D3DSAMP_MAGFILTER] = filter;
}

inline void AdditiveBlending(d3d9::DeviceState& s) {
    // The result is source plus destination, with the blend operation left at its default.
    // Counting draws this way needs a target cleared to 0.
    s.render[D3DRS_ALPHABLENDENABLE] = TRUE;
    s.render[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    s.render[D3DRS_DESTBLEND] = D3DBLEND_ONE;
}

// A screen-aligned quad from (x0, y0) to (x1, y1) as a clockwise triangle strip.
inline std::array<ScreenVertex, 4> Quad(float x0, float y0, float x1, float y1, D3DCOLOR color = 0xFFFFFFFF,
                                        float z = 0.0f) {
    // The strip runs top right, bottom right, top left, bottom left. Its second triangle has the
    // opposite order, which strips compensate for, so both count as clockwise. Texture coordinates
    // span 0 to 1 over the quad.
    return {{{x1, y0, z, 1, color, 1, 0},
             {x1, y1, z, 1, color, 1, 1},
             {x0, y0, z, 1, color, 0, 0},
             {x0, y1, z, 1, color, 0, 1}}};
}

} // namespace reftest
