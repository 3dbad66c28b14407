// Draws on the GL backend: render states to GL state, samplers, uniforms,
// vertex attributes and the draw call itself.
#include "platform/d3d9/gl/gl_backend.h"

#include <algorithm>

namespace d3d9::gl {
namespace {

// Values without a return of their own leave the switch and share the final GL_ALWAYS, so a value
// outside the enum passes the test too. With no default label, a compiler can still warn when a
// new enumerator is not handled. The other enum mappings below follow the same pattern.
GLenum GlCompare(CompareFunc f) {
    switch (f) {
    case CompareFunc::Never:
        return GL_NEVER;
    case CompareFunc::Less:
        return GL_LESS;
    case CompareFunc::Equal:
        return GL_EQUAL;
    case CompareFunc::LessEqual:
        return GL_LEQUAL;
    case CompareFunc::Greater:
        return GL_GREATER;
    case CompareFunc::NotEqual:
        return GL_NOTEQUAL;
    case CompareFunc::GreaterEqual:
        return GL_GEQUAL;
    case CompareFunc::Always:
        break;
    }
    return GL_ALWAYS;
}

// Used for the colour and the alpha factors alike. GL takes the alpha component of a colour factor
// in the alpha equation, so Constant needs no separate alpha variant. One is the fallback.
GLenum GlBlendFactor(BlendFactor b) {
    switch (b) {
    case BlendFactor::Zero:
        return GL_ZERO;
    case BlendFactor::One:
        break;
    case BlendFactor::SrcColor:
        return GL_SRC_COLOR;
    case BlendFactor::InvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha:
        return GL_SRC_ALPHA;
    case BlendFactor::InvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DestAlpha:
        return GL_DST_ALPHA;
    case BlendFactor::InvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::DestColor:
        return GL_DST_COLOR;
    case BlendFactor::InvDestColor:
        return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::SrcAlphaSat:
        return GL_SRC_ALPHA_SATURATE;
    case BlendFactor::Constant:
        return GL_CONSTANT_COLOR;
    case BlendFactor::InvConstant:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ONE;
}

// Subtract is source minus destination and RevSubtract is destination minus source, the same
// operand order as GL's. Min and Max ignore the blend factors in GL.
GLenum GlBlendOp(BlendOp op) {
    switch (op) {
    case BlendOp::Add:
        break;
    case BlendOp::Subtract:
        return GL_FUNC_SUBTRACT;
    case BlendOp::RevSubtract:
        return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOp::Min:
        return GL_MIN;
    case BlendOp::Max:
        return GL_MAX;
    }
    return GL_FUNC_ADD;
}

// The GL names run opposite to the platform's: GL_INCR saturates, while the plain Incr needs
// GL_INCR_WRAP. On an 8-bit stencil value of 255, IncrSat leaves 255 and Incr gives 0.
GLenum GlStencilOp(StencilOp op) {
    switch (op) {
    case StencilOp::Keep:
        break;
    case StencilOp::Zero:
        return GL_ZERO;
    case StencilOp::Replace:
        return GL_REPLACE;
    case StencilOp::IncrSat:
        return GL_INCR;
    case StencilOp::DecrSat:
        return GL_DECR;
    case StencilOp::Invert:
        return GL_INVERT;
    case StencilOp::Incr:
        return GL_INCR_WRAP;
    case StencilOp::Decr:
        return GL_DECR_WRAP;
    }
    return GL_KEEP;
}

// Triangle lists have no case of their own and take the default, as does any unlisted type.
GLenum PrimitiveMode(D3DPRIMITIVETYPE type) {
    switch (type) {
    case D3DPT_POINTLIST:
        return GL_POINTS;
    case D3DPT_LINELIST:
        return GL_LINES;
    case D3DPT_LINESTRIP:
        return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

GLint AddressMode(TextureAddress mode) {
    switch (mode) {
    case TextureAddress::Wrap:
        break;
    case TextureAddress::Mirror:
        return GL_MIRRORED_REPEAT;
    case TextureAddress::Clamp:
        return GL_CLAMP_TO_EDGE;
    case TextureAddress::Border:
        return GL_CLAMP_TO_BORDER;
    case TextureAddress::MirrorOnce:
        // GL_MIRROR_CLAMP_TO_EDGE became core in GL 4.4, which epoxy reports as 44. On 4.3 (43)
        // the mode degrades to a plain edge clamp, which loses the single mirrored copy but stays
        // a valid enum.
        return epoxy_gl_version() >= 44 ? GL_MIRROR_CLAMP_TO_EDGE : GL_CLAMP_TO_EDGE;
    }
    return GL_REPEAT;
}

// GL folds the minification and mip filters into one enum. Linear min with Point mip gives
// GL_LINEAR_MIPMAP_NEAREST, for example.
GLint MinFilter(const SamplerDesc& d, UINT levels) {
    const bool linear = d.min == TextureFilter::Linear;
    // A mipmapping filter on a texture without a full chain makes it incomplete in GL, so a single
    // level is sampled with the plain filters whatever the mip setting says.
    if (d.mip == TextureFilter::None || levels <= 1)
        return linear ? GL_LINEAR : GL_NEAREST;
    if (d.mip == TextureFilter::Point)
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

} // namespace

// ---------------------------------------------------------------------------
// Fixed GL state from render states
// ---------------------------------------------------------------------------
void GlBackend::ApplyRasterState(const PipelineState& p) {
    // Values such as the viewport and scissor come from the live device state, while the modes
    // come from the pipeline description. Each branch below sets or clears its GL state
    // explicitly, because GL keeps what the previous draw left.
    const DeviceState& s = *p.values;
    const D3DVIEWPORT9& vp = s.viewport;
    // X and Y go in without a flip against the target height. That works because the vertex stage
    // turns the picture over, so the platform's top row lands in GL's row 0.
    glViewport(static_cast<GLint>(vp.X), static_cast<GLint>(vp.Y), static_cast<GLsizei>(vp.Width),
               static_cast<GLsizei>(vp.Height));
    // The layout's flag counts only for fixed-function vertices; a vertex shader produces its own
    // clip positions and gets the viewport's depth range.
    const bool pretransformed = !p.vertexShader && p.layout->pretransformed;
    // Pre-transformed z is the depth itself; the viewport's depth range applies to transformed vertices.
    if (pretransformed) {
        glDepthRange(0.0, 1.0);
    } else {
        glDepthRange(vp.MinZ, vp.MaxZ);
    }
    const RasterDesc& raster = p.desc->raster;
    if (raster.scissor) {
        const RECT& r = s.scissor;
        glEnable(GL_SCISSOR_TEST);
        // GL rejects a negative width or height with an error and would keep the old rectangle. An
        // inverted rectangle, say left 100 and right 40, becomes width 0 instead and clips
        // everything away.
        glScissor(r.left, r.top, std::max<LONG>(0, r.right - r.left), std::max<LONG>(0, r.bottom - r.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    // GL_CCW fronts are the platform's clockwise triangles (see gl_backend.h).
    switch (raster.cull) {
    case CullMode::Clockwise:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        break;
    case CullMode::CounterClockwise:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        break;
    case CullMode::None:
        glDisable(GL_CULL_FACE);
        break;
    }
    // The core profile accepts polygon modes for GL_FRONT_AND_BACK and no single face, so both
    // faces share one fill mode.
    switch (raster.fill) {
    case FillMode::Point:
        glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
        break;
    case FillMode::Wireframe:
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        break;
    case FillMode::Solid:
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        break;
    }
    const float bias = raster.depthBias;
    const float slope = raster.slopeScaledDepthBias;
    if (bias != 0.0f || slope != 0.0f) {
        // The platform's bias is in depth units; GL's in steps of the depth buffer.
        const bool d16 = p.targets.depth && p.targets.depth.format == D3DFMT_D16;
        // GL has a separate offset switch for each polygon mode. Enabling all three keeps the bias
        // working when the fill mode is wireframe or point.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glEnable(GL_POLYGON_OFFSET_POINT);
        // The scale is the largest value of the depth format: 65535 is 2^16 - 1 and 16777215 is
        // 2^24 - 1. A bias of 0.0001 becomes about 6.6 steps on D16 and about 1678 steps
        // otherwise. The slope factor has the same meaning on both sides and passes unscaled.
        glPolygonOffset(slope, bias * (d16 ? 65535.0f : 16777215.0f));
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
        glDisable(GL_POLYGON_OFFSET_POINT);
    }
}

void GlBackend::ApplyBlendState(const PipelineState& p) {
    // Factors, equations and the constant colour are left alone when blending is off, since GL
    // does not use them then. The next draw that enables blending sets them all again.
    const BlendDesc& b = p.desc->blend;
    if (b.enable) {
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GlBlendFactor(b.src), GlBlendFactor(b.dst), GlBlendFactor(b.srcAlpha),
                            GlBlendFactor(b.dstAlpha));
        glBlendEquationSeparate(GlBlendOp(b.op), GlBlendOp(b.opAlpha));
        glBlendColor(b.factor[0], b.factor[1], b.factor[2], b.factor[3]);
    } else {
        glDisable(GL_BLEND);
    }
    // Write masks apply with or without blending, so they are set outside the branch. The indexed
    // call gives each target its own mask; the array must hold at least maxRenderTargets entries.
    const auto& masks = p.desc->colorWriteMask;
    for (GLuint i = 0; i < adapter_.maxRenderTargets; ++i)
        glColorMaski(i, (masks[i] & kWriteRed) != 0, (masks[i] & kWriteGreen) != 0,
                     (masks[i] & kWriteBlue) != 0, (masks[i] & kWriteAlpha) != 0);
}

void GlBackend::ApplyDepthStencilState(const PipelineState& p) {
    const DepthStencilDesc& ds = p.desc->depthStencil;
    // Without a depth image both tests are switched off, whatever the render states ask for.
    const bool depth = p.targets.depth.image != 0;
    if (depth && ds.depthEnable) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GlCompare(ds.depthFunc));
        glDepthMask(ds.depthWrite ? GL_TRUE : GL_FALSE);
    } else {
        // Disabling the test also stops depth writes in GL, so the depth mask needs no change
        // here. It is set again by the next draw that enables the test.
        glDisable(GL_DEPTH_TEST);
    }
    // Stencil depends on the depth attachment having stencil bits, and D24S8 is the one format
    // accepted for that here. It does not depend on depthEnable.
    const bool stencil = depth && p.targets.depth.format == D3DFMT_D24S8 && ds.stencilEnable;
    if (!stencil) {
        glDisable(GL_STENCIL_TEST);
        return;
    }
    glEnable(GL_STENCIL_TEST);
    const GLint ref = ds.stencilRef;
    const GLuint mask = ds.stencilMask;
    // Front and back share the reference and the read mask and differ in function and operations.
    // GL's front is the platform's clockwise face. Both faces are programmed on every stencil
    // draw, so the description must hold valid settings for the back face even when it matches the
    // front.
    glStencilFuncSeparate(GL_FRONT, GlCompare(ds.front.func), ref, mask);
    glStencilOpSeparate(GL_FRONT, GlStencilOp(ds.front.fail), GlStencilOp(ds.front.depthFail),
                        GlStencilOp(ds.front.pass));
    glStencilFuncSeparate(GL_BACK, GlCompare(ds.back.func), ref, mask);
    glStencilOpSeparate(GL_BACK, GlStencilOp(ds.back.fail), GlStencilOp(ds.back.depthFail),
                        GlStencilOp(ds.back.pass));
    // The non-separate call sets the write mask for both faces.
    glStencilMask(ds.stencilWriteMask);
}

void GlBackend::ApplySamplers(const PipelineState& p) {
    // Visits every unit, not just those the program samples, so a texture from an earlier draw
    // cannot stay bound on a unit that is now empty.
    for (UINT i = 0; i < kMaxSamplers; ++i) {
        const TextureBinding& t = p.textures[i];
        GlImage* image = t.image ? FindImage(t.image) : nullptr;
        glActiveTexture(GL_TEXTURE0 + i);
        // An id that is zero, not found, or has no GL texture unbinds the unit and skips the
        // sampler setup.
        if (!image || !image->texture) {
            glBindTexture(GL_TEXTURE_2D, 0);
            continue;
        }
        // The image's levels and mips are brought up to date before it is sampled. Keep both calls
        // ahead of the bind below.
        DefineLevels(*image);
        RefreshMips(t.image);
        // The unit is selected again so that the bind lands on unit i, whichever unit the two
        // calls above left active.
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, image->texture);
        const SamplerDesc& d = p.desc->samplers[i];
        const GLuint sampler = samplers_[i];
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            d.mag == TextureFilter::Linear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, MinFilter(d, t.levels));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(d.addressU));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(d.addressV));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, AddressMode(d.addressW));
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, d.border.data());
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, d.lodBias);
        // maxMipLevel names the finest level that may be used, which is a lower bound on GL's LOD.
        // With 2, a 256-texel texture is sampled at 64 texels or smaller.
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(d.maxMipLevel));
        // The anisotropy parameter exists only where the driver supports it, so an adapter limit
        // of 1 skips the call.
        if (adapter_.maxAnisotropy > 1) {
            const std::uint32_t limit = adapter_.maxAnisotropy;
            // Requests are held to 1..limit: 0 becomes 1, and 16 on an adapter limited to 8
            // becomes 8. Without anisotropic filtering the value is written back to 1, because the
            // sampler object would otherwise keep the amount from an earlier draw.
            const float amount =
                d.anisotropic ? static_cast<float>(std::clamp<std::uint32_t>(d.maxAnisotropy, 1, limit))
                              : 1.0f;
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, amount);
        }
        glBindSampler(i, sampler);
    }
    // Leaves unit 0 active rather than the last unit of the loop.
    glActiveTexture(GL_TEXTURE0);
}

void GlBackend::SetUniforms(const PipelineState& p, const GlProgram& program) {
    const DeviceState& s = *p.values;
    const D3DVIEWPORT9& vp = s.viewport;
    // A negative location means the program has no such uniform, and each upload is skipped on
    // that test. The program must already be current, since glUniform calls act on the current
    // one. Clip space is 2 units wide, so 1 / width is half a pixel: 1/640 for a 640-pixel
    // viewport.
    if (program.posFixup >= 0) // half a pixel right and down: see the translator's position fixups
        glUniform4f(program.posFixup, 1.0f / static_cast<float>(vp.Width),
                    1.0f / static_cast<float>(vp.Height), 0, 0);
    if (program.viewport >= 0)
        glUniform4f(program.viewport, static_cast<float>(vp.X), static_cast<float>(vp.Y),
                    static_cast<float>(vp.Width), static_cast<float>(vp.Height));
    if (program.worldViewProj >= 0) {
        // Row vectors times the product; uploaded untransposed it is the column-vector matrix GLSL wants.
        const D3DMATRIX& wvp = p.transforms->worldViewProjection;
        glUniformMatrix4fv(program.worldViewProj, 1, GL_FALSE, &wvp.m[0][0]);
    }
    const TextureStagesDesc& stages = p.desc->textureStages;
    if (program.textureFactor >= 0)
        glUniform4fv(program.textureFactor, 1, stages.factor.data());
    // Uploads all stages in one call, reading kMaxTextureStages vec4s from the first constant on.
    // This relies on the stage constants lying next to each other in memory.
    if (program.stageConstants >= 0)
        glUniform4fv(program.stageConstants, kMaxTextureStages, stages.constant[0].data());
    // An integer, because the shaders compare it with alpha scaled to 0..255.
    if (program.alphaRef >= 0)
        glUniform1i(program.alphaRef, p.desc->alphaTest.ref);
    // The count is capped at the size of the device's register file so that the upload cannot read
    // past the array when a program declares more.
    if (program.vsConstants >= 0)
        glUniform4fv(program.vsConstants, std::min<int>(program.vsConstantCount, kVertexShaderConstants),
                     s.vsConstants[0].data());
    if (program.psConstants >= 0)
        glUniform4fv(program.psConstants, std::min<int>(program.psConstantCount, kPixelShaderConstants),
                     s.psConstants[0].data());
}

// ---------------------------------------------------------------------------
// Vertex input
// ---------------------------------------------------------------------------
UINT GlBackend::Stream(GLenum target, const void* data, UINT size) {
    // Copies caller memory into one of two streaming buffers, slot 0 for vertices and slot 1 for
    // indices, and returns the byte offset of the copy. The buffer stays bound to the target,
    // which the attribute and index setup after it depends on.
    const int k = target == GL_ARRAY_BUFFER ? 0 : 1;
    constexpr UINT kMinStream = 1u << 20;
    glBindBuffer(target, streamBuffer_[k]);
    if (size > streamSize_[k]) {
        // Growth leaves room for a second upload of the same size: 700000 bytes allocate 1400000,
        // while 1000 bytes get the 1 MiB minimum.
        streamSize_[k] = std::max(kMinStream, 2 * size);
        glBufferData(target, streamSize_[k], nullptr, GL_STREAM_DRAW);
        streamOffset_[k] = 0;
    } else if (streamOffset_[k] + size > streamSize_[k]) {
        glBufferData(target, streamSize_[k], nullptr,
                     GL_STREAM_DRAW); // a fresh store; in-flight draws keep theirs
        streamOffset_[k] = 0;
    }
    const UINT offset = streamOffset_[k];
    glBufferSubData(target, offset, size, data);
    // Rounds the next free position up to 16 bytes so later vertices and indices start aligned.
    // After 100 bytes at offset 0, the next upload starts at 112.
    streamOffset_[k] = (offset + size + 15u) & ~15u;
    return offset;
}

bool GlBackend::BindVertices(const PipelineState& p, const DrawRequest& draw, const GlProgram& program,
                             GLint* first) {
    const VertexSource& v = draw.vertices;
    // For a vertex buffer, base is the byte offset of the stream and firstVertex is left to the
    // draw call. Streamed data replaces both: base becomes the upload offset and the first vertex
    // becomes 0.
    std::uintptr_t base = v.offset;
    *first = static_cast<GLint>(draw.firstVertex);
    if (v.buffer) {
        auto it = buffers_.find(v.buffer);
        if (it == buffers_.end())
            return Fail("unknown vertex buffer");
        // glVertexAttribPointer records whichever buffer is bound to GL_ARRAY_BUFFER at the time
        // of the call, so this bind must come before the attribute loop.
        glBindBuffer(GL_ARRAY_BUFFER, it->second.name);
    } else {
        base = Stream(GL_ARRAY_BUFFER, v.data, v.size);
        *first = 0;
    }
    // Draws share one vertex array object. Clearing all 16 locations first stops an attribute of
    // the previous layout from reading a buffer that does not fit this draw.
    for (GLuint location = 0; location < 16; ++location)
        glDisableVertexAttribArray(location);
    const auto stride = static_cast<GLsizei>(v.stride);
    for (const shader::GlslAttribute& a : program.attributes) {
        const VertexElement* e = FindElement(*p.layout, a.usage, a.usageIndex);
        // An attribute missing from the layout stays disabled, and the shader reads GL's current
        // constant value for it instead of failing the draw.
        if (!e || a.location < 0 || a.location >= 16)
            continue;
        const auto location = static_cast<GLuint>(a.location);
        const auto* pointer = reinterpret_cast<const void*>(base + e->offset);
        glEnableVertexAttribArray(location);
        if (e->type == ElementType::Color) {
            // A D3DCOLOR lies in memory as the bytes B, G, R, A. GL_BGRA as the size swaps them
            // back to RGBA, and normalising maps 255 to 1.0.
            glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, pointer);
        } else {
            // Components the element lacks are filled in by GL with 0, 0 and 1 for y, z and w, so
            // a three-float position arrives with w = 1.
            glVertexAttribPointer(location, static_cast<GLint>(ComponentCount(e->type)), GL_FLOAT, GL_FALSE,
                                  stride, pointer);
        }
    }
    return true;
}

bool GlBackend::BindIndices(const DrawRequest& draw, const void** offset) {
    // The element buffer binding belongs to the vertex array object, so Draw must bind that object
    // before calling this. The result is a byte offset carried in a pointer, as glDrawElements
    // expects.
    const IndexSource& i = draw.indices;
    if (i.buffer) {
        auto it = buffers_.find(i.buffer);
        if (it == buffers_.end())
            return Fail("unknown index buffer");
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, it->second.name);
        *offset = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(i.offset));
    } else {
        // In an indexed draw vertexCount is the number of indices: 36 two-byte indices upload 72
        // bytes.
        const UINT at = Stream(GL_ELEMENT_ARRAY_BUFFER, i.data, draw.vertexCount * i.indexSize);
        *offset = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(at));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Draw
// ---------------------------------------------------------------------------
bool GlBackend::Draw(const PipelineState& p, const DrawRequest& draw) {
    if (!Activate())
        return true; // the window is gone: nothing can be seen any more
    // A missing program fails the draw before any of the state below is touched.
    const GlProgram* program = ProgramFor(p);
    if (!program)
        return false;
    // Must come before SetUniforms, which writes to the current program.
    glUseProgram(program->name);
    Framebuffer(p.targets);
    ApplyRasterState(p);
    ApplyBlendState(p);
    ApplyDepthStencilState(p);
    ApplySamplers(p);
    SetUniforms(p, *program);
    if (program->pointSize) {
        glEnable(GL_PROGRAM_POINT_SIZE);
    } else {
        glDisable(GL_PROGRAM_POINT_SIZE);
        // For programs that do not set the size themselves. A size of 0, which GL would reject,
        // becomes 1, and large sizes stop at 64.
        glPointSize(std::clamp(p.desc->raster.pointSize, 1.0f, 64.0f));
    }
    // Bound ahead of both binding calls, since attribute pointers and the element buffer are
    // stored in this object.
    glBindVertexArray(vertexArray_);
    GLint first = 0;
    if (!BindVertices(p, draw, *program, &first))
        return false;
    const GLenum mode = PrimitiveMode(draw.type);
    const auto count = static_cast<GLsizei>(draw.vertexCount);
    // A non-zero index size marks an indexed draw. Size 4 selects 32-bit indices and any other
    // value 16-bit ones.
    if (draw.indices.indexSize) {
        const void* offset = nullptr;
        if (!BindIndices(draw, &offset))
            return false;
        const GLenum type = draw.indices.indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        // The base vertex is added to each index by GL, so the attribute pointers need no shift.
        // The first vertex from BindVertices applies to the non-indexed branch alone.
        glDrawElementsBaseVertex(mode, count, type, offset, draw.baseVertex);
    } else {
        glDrawArrays(mode, first, count);
    }
    // Reached only after a draw was issued; a failed bind returns earlier and leaves the targets
    // unmarked.
    MarkRendered(p.targets);
    return true;
}

} // namespace d3d9::gl
