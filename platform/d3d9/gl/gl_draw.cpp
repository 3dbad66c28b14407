// Draws on the GL backend: render states to GL state, samplers, uniforms,
// vertex attributes and the draw call itself.
#include "platform/d3d9/gl/gl_backend.h"

#include "platform/d3d9/formats.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace d3d9::gl {
namespace {

GLenum CompareFunc(DWORD f) {
    switch (f) {
    case D3DCMP_NEVER:
        return GL_NEVER;
    case D3DCMP_LESS:
        return GL_LESS;
    case D3DCMP_EQUAL:
        return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
        return GL_LEQUAL;
    case D3DCMP_GREATER:
        return GL_GREATER;
    case D3DCMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

GLenum BlendFactor(DWORD b) {
    switch (b) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_ONE:
        return GL_ONE;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR:
        return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
        return GL_ONE;
    }
}

GLenum BlendOp(DWORD op) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
        return GL_MIN;
    case D3DBLENDOP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

GLenum StencilOp(DWORD op) {
    switch (op) {
    case D3DSTENCILOP_ZERO:
        return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
        return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
        return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
        return GL_DECR;
    case D3DSTENCILOP_INVERT:
        return GL_INVERT;
    case D3DSTENCILOP_INCR:
        return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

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

GLint AddressMode(DWORD mode) {
    switch (mode) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE:
        return epoxy_gl_version() >= 44 ? GL_MIRROR_CLAMP_TO_EDGE : GL_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

GLint MinFilter(DWORD min, DWORD mip, UINT levels) {
    const bool linear = min != D3DTEXF_POINT && min != D3DTEXF_NONE;
    if (mip == D3DTEXF_NONE || levels <= 1)
        return linear ? GL_LINEAR : GL_NEAREST;
    if (mip == D3DTEXF_POINT)
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

float AsFloat(DWORD bits) {
    return std::bit_cast<float>(bits);
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

// The element of the vertex format that feeds a shader input (usage, index).
const VertexElement* FindElement(const VertexLayout& layout, shader::Usage usage, int index) {
    const auto u = static_cast<D3DDECLUSAGE>(usage);
    if (const VertexElement* e = layout.Find(u, static_cast<BYTE>(index)))
        return e;
    // Position inputs read pre-transformed positions too, and the other way round.
    if (u == D3DDECLUSAGE_POSITION)
        return layout.Find(D3DDECLUSAGE_POSITIONT, static_cast<BYTE>(index));
    if (u == D3DDECLUSAGE_POSITIONT)
        return layout.Find(D3DDECLUSAGE_POSITION, static_cast<BYTE>(index));
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Fixed GL state from render states
// ---------------------------------------------------------------------------
void GlBackend::ApplyRasterState(const PipelineState& p) {
    const DeviceState& s = *p.values;
    const D3DVIEWPORT9& vp = s.viewport;
    glViewport(static_cast<GLint>(vp.X), static_cast<GLint>(vp.Y), static_cast<GLsizei>(vp.Width),
               static_cast<GLsizei>(vp.Height));
    const bool pretransformed = !p.vertexShader && p.layout->pretransformed;
    // Pre-transformed z is the depth itself; the viewport's depth range applies to transformed vertices.
    if (pretransformed) {
        glDepthRange(0.0, 1.0);
    } else {
        glDepthRange(vp.MinZ, vp.MaxZ);
    }
    if (s.render[D3DRS_SCISSORTESTENABLE]) {
        const RECT& r = s.scissor;
        glEnable(GL_SCISSOR_TEST);
        glScissor(r.left, r.top, std::max<LONG>(0, r.right - r.left), std::max<LONG>(0, r.bottom - r.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    // GL_CCW fronts are the platform's clockwise triangles (see gl_backend.h).
    switch (s.render[D3DRS_CULLMODE]) {
    case D3DCULL_CW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        break;
    case D3DCULL_CCW:
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        break;
    default:
        glDisable(GL_CULL_FACE);
        break;
    }
    switch (s.render[D3DRS_FILLMODE]) {
    case D3DFILL_POINT:
        glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
        break;
    case D3DFILL_WIREFRAME:
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        break;
    default:
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        break;
    }
    const float bias = AsFloat(s.render[D3DRS_DEPTHBIAS]);
    const float slope = AsFloat(s.render[D3DRS_SLOPESCALEDEPTHBIAS]);
    if (bias != 0.0f || slope != 0.0f) {
        // The platform's bias is in depth units; GL's in steps of the depth buffer.
        const bool d16 = p.targets.depth && p.targets.depth.format == D3DFMT_D16;
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glEnable(GL_POLYGON_OFFSET_POINT);
        glPolygonOffset(slope, bias * (d16 ? 65535.0f : 16777215.0f));
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
        glDisable(GL_POLYGON_OFFSET_POINT);
    }
}

void GlBackend::ApplyBlendState(const PipelineState& p) {
    const DeviceState& s = *p.values;
    if (s.render[D3DRS_ALPHABLENDENABLE]) {
        auto factors = [](DWORD src, DWORD dst, GLenum* glSrc, GLenum* glDst) {
            if (src == D3DBLEND_BOTHSRCALPHA) {
                *glSrc = GL_SRC_ALPHA;
                *glDst = GL_ONE_MINUS_SRC_ALPHA;
            } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
                *glSrc = GL_ONE_MINUS_SRC_ALPHA;
                *glDst = GL_SRC_ALPHA;
            } else {
                *glSrc = BlendFactor(src);
                *glDst = BlendFactor(dst);
            }
        };
        GLenum src, dst, srcAlpha, dstAlpha;
        factors(s.render[D3DRS_SRCBLEND], s.render[D3DRS_DESTBLEND], &src, &dst);
        GLenum op = BlendOp(s.render[D3DRS_BLENDOP]);
        GLenum opAlpha = op;
        if (s.render[D3DRS_SEPARATEALPHABLENDENABLE]) {
            factors(s.render[D3DRS_SRCBLENDALPHA], s.render[D3DRS_DESTBLENDALPHA], &srcAlpha, &dstAlpha);
            opAlpha = BlendOp(s.render[D3DRS_BLENDOPALPHA]);
        } else {
            srcAlpha = src;
            dstAlpha = dst;
        }
        glEnable(GL_BLEND);
        glBlendFuncSeparate(src, dst, srcAlpha, dstAlpha);
        glBlendEquationSeparate(op, opAlpha);
        const std::array<float, 4> f = ColorToFloats(s.render[D3DRS_BLENDFACTOR]);
        glBlendColor(f[0], f[1], f[2], f[3]);
    } else {
        glDisable(GL_BLEND);
    }
    const DWORD masks[kMaxRenderTargets] = {
        s.render[D3DRS_COLORWRITEENABLE], s.render[D3DRS_COLORWRITEENABLE1],
        s.render[D3DRS_COLORWRITEENABLE2], s.render[D3DRS_COLORWRITEENABLE3]};
    for (GLuint i = 0; i < adapter_.maxRenderTargets; ++i)
        glColorMaski(i, (masks[i] & D3DCOLORWRITEENABLE_RED) != 0,
                     (masks[i] & D3DCOLORWRITEENABLE_GREEN) != 0, (masks[i] & D3DCOLORWRITEENABLE_BLUE) != 0,
                     (masks[i] & D3DCOLORWRITEENABLE_ALPHA) != 0);
}

void GlBackend::ApplyDepthStencilState(const PipelineState& p) {
    const DeviceState& s = *p.values;
    const bool depth = p.targets.depth.image != 0;
    if (depth && s.render[D3DRS_ZENABLE] != D3DZB_FALSE) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareFunc(s.render[D3DRS_ZFUNC]));
        glDepthMask(s.render[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    const bool stencil = depth && p.targets.depth.format == D3DFMT_D24S8 && s.render[D3DRS_STENCILENABLE];
    if (!stencil) {
        glDisable(GL_STENCIL_TEST);
        return;
    }
    glEnable(GL_STENCIL_TEST);
    const GLint ref = static_cast<GLint>(s.render[D3DRS_STENCILREF] & 0xFF);
    const GLuint mask = s.render[D3DRS_STENCILMASK];
    const bool twoSided = s.render[D3DRS_TWOSIDEDSTENCILMODE] != FALSE;
    glStencilFuncSeparate(GL_FRONT, CompareFunc(s.render[D3DRS_STENCILFUNC]), ref, mask);
    glStencilOpSeparate(GL_FRONT, StencilOp(s.render[D3DRS_STENCILFAIL]),
                        StencilOp(s.render[D3DRS_STENCILZFAIL]), StencilOp(s.render[D3DRS_STENCILPASS]));
    const DWORD backFunc = twoSided ? s.render[D3DRS_CCW_STENCILFUNC] : s.render[D3DRS_STENCILFUNC];
    glStencilFuncSeparate(GL_BACK, CompareFunc(backFunc), ref, mask);
    glStencilOpSeparate(GL_BACK,
                        StencilOp(twoSided ? s.render[D3DRS_CCW_STENCILFAIL] : s.render[D3DRS_STENCILFAIL]),
                        StencilOp(twoSided ? s.render[D3DRS_CCW_STENCILZFAIL] : s.render[D3DRS_STENCILZFAIL]),
                        StencilOp(twoSided ? s.render[D3DRS_CCW_STENCILPASS] : s.render[D3DRS_STENCILPASS]));
    glStencilMask(s.render[D3DRS_STENCILWRITEMASK]);
}

void GlBackend::ApplySamplers(const PipelineState& p) {
    const DeviceState& s = *p.values;
    for (UINT i = 0; i < kMaxSamplers; ++i) {
        const TextureBinding& t = p.textures[i];
        GlImage* image = t.image ? FindImage(t.image) : nullptr;
        glActiveTexture(GL_TEXTURE0 + i);
        if (!image || !image->texture) {
            glBindTexture(GL_TEXTURE_2D, 0);
            continue;
        }
        DefineLevels(*image);
        RefreshMips(t.image);
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, image->texture);
        const auto& st = s.sampler[i];
        const GLuint sampler = samplers_[i];
        const DWORD mag = st[D3DSAMP_MAGFILTER];
        const DWORD min = st[D3DSAMP_MINFILTER];
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            mag == D3DTEXF_POINT || mag == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, MinFilter(min, st[D3DSAMP_MIPFILTER], t.levels));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(st[D3DSAMP_ADDRESSU]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(st[D3DSAMP_ADDRESSV]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, AddressMode(st[D3DSAMP_ADDRESSW]));
        const std::array<float, 4> border = ColorToFloats(st[D3DSAMP_BORDERCOLOR]);
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border.data());
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, AsFloat(st[D3DSAMP_MIPMAPLODBIAS]));
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(st[D3DSAMP_MAXMIPLEVEL]));
        if (adapter_.maxAnisotropy > 1) {
            const bool aniso = min == D3DTEXF_ANISOTROPIC || mag == D3DTEXF_ANISOTROPIC;
            const float amount = aniso ? static_cast<float>(std::clamp<DWORD>(st[D3DSAMP_MAXANISOTROPY], 1,
                                                                              adapter_.maxAnisotropy))
                                       : 1.0f;
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, amount);
        }
        glBindSampler(i, sampler);
    }
    glActiveTexture(GL_TEXTURE0);
}

void GlBackend::SetUniforms(const PipelineState& p, const GlProgram& program) {
    const DeviceState& s = *p.values;
    const D3DVIEWPORT9& vp = s.viewport;
    if (program.posFixup >= 0) // half a pixel right and down: see the translator's position fixups
        glUniform4f(program.posFixup, 1.0f / static_cast<float>(vp.Width),
                    1.0f / static_cast<float>(vp.Height), 0, 0);
    if (program.viewport >= 0)
        glUniform4f(program.viewport, static_cast<float>(vp.X), static_cast<float>(vp.Y),
                    static_cast<float>(vp.Width), static_cast<float>(vp.Height));
    if (program.worldViewProj >= 0) {
        // Row vectors times the product; uploaded untransposed it is the column-vector matrix GLSL wants.
        const D3DMATRIX wvp = Multiply(Multiply(s.world[0], s.view), s.projection);
        glUniformMatrix4fv(program.worldViewProj, 1, GL_FALSE, &wvp.m[0][0]);
    }
    if (program.textureFactor >= 0) {
        const std::array<float, 4> f = ColorToFloats(s.render[D3DRS_TEXTUREFACTOR]);
        glUniform4fv(program.textureFactor, 1, f.data());
    }
    if (program.stageConstants >= 0) {
        float constants[kMaxTextureStages][4];
        for (UINT i = 0; i < kMaxTextureStages; ++i) {
            const std::array<float, 4> c = ColorToFloats(s.stage[i][D3DTSS_CONSTANT]);
            std::memcpy(constants[i], c.data(), sizeof constants[i]);
        }
        glUniform4fv(program.stageConstants, kMaxTextureStages, &constants[0][0]);
    }
    if (program.alphaRef >= 0)
        glUniform1i(program.alphaRef, static_cast<GLint>(s.render[D3DRS_ALPHAREF] & 0xFF));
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
    const int k = target == GL_ARRAY_BUFFER ? 0 : 1;
    constexpr UINT kMinStream = 1u << 20;
    glBindBuffer(target, streamBuffer_[k]);
    if (size > streamSize_[k]) {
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
    streamOffset_[k] = (offset + size + 15u) & ~15u;
    return offset;
}

bool GlBackend::BindVertices(const PipelineState& p, const DrawRequest& draw, const GlProgram& program,
                             GLint* first) {
    const VertexSource& v = draw.vertices;
    std::uintptr_t base = v.offset;
    *first = static_cast<GLint>(draw.firstVertex);
    if (v.buffer) {
        auto it = buffers_.find(v.buffer);
        if (it == buffers_.end())
            return Fail("unknown vertex buffer");
        glBindBuffer(GL_ARRAY_BUFFER, it->second.name);
    } else {
        base = Stream(GL_ARRAY_BUFFER, v.data, v.size);
        *first = 0;
    }
    for (GLuint location = 0; location < 16; ++location)
        glDisableVertexAttribArray(location);
    const auto stride = static_cast<GLsizei>(v.stride);
    for (const GlslAttribute& a : program.attributes) {
        const VertexElement* e = FindElement(*p.layout, a.usage, a.usageIndex);
        if (!e || a.location < 0 || a.location >= 16)
            continue;
        const auto location = static_cast<GLuint>(a.location);
        const auto* pointer = reinterpret_cast<const void*>(base + e->offset);
        glEnableVertexAttribArray(location);
        if (e->type == ElementType::Color) {
            glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, pointer);
        } else {
            glVertexAttribPointer(location, static_cast<GLint>(ComponentCount(e->type)), GL_FLOAT, GL_FALSE,
                                  stride, pointer);
        }
    }
    return true;
}

bool GlBackend::BindIndices(const DrawRequest& draw, const void** offset) {
    const IndexSource& i = draw.indices;
    if (i.buffer) {
        auto it = buffers_.find(i.buffer);
        if (it == buffers_.end())
            return Fail("unknown index buffer");
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, it->second.name);
        *offset = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(i.offset));
    } else {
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
    const GlProgram* program = ProgramFor(p);
    if (!program)
        return false;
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
        glPointSize(std::clamp(AsFloat(p.values->render[D3DRS_POINTSIZE]), 1.0f, 64.0f));
    }
    glBindVertexArray(vertexArray_);
    GLint first = 0;
    if (!BindVertices(p, draw, *program, &first))
        return false;
    const GLenum mode = PrimitiveMode(draw.type);
    const auto count = static_cast<GLsizei>(draw.vertexCount);
    if (draw.indices.indexSize) {
        const void* offset = nullptr;
        if (!BindIndices(draw, &offset))
            return false;
        const GLenum type = draw.indices.indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        glDrawElementsBaseVertex(mode, count, type, offset, draw.baseVertex);
    } else {
        glDrawArrays(mode, first, count);
    }
    MarkRendered(p.targets);
    return true;
}

} // namespace d3d9::gl
