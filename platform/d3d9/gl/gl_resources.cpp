// Images (textures, render targets, depth-stencil buffers), buffers and
// shaders of the GL backend.
#include "platform/d3d9/gl/gl_backend.h"

#include "platform/d3d9/formats.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace d3d9::gl {

// Every level starts as zeros, so nothing reads undefined memory. A render
// target is cleared through a throw-away framebuffer (all colour formats are
// renderable): the clear runs in the GL's own time and nothing waits for it.
// Other textures are filled from the CPU, mostly right away and whole (D3DX
// writes every level of a texture it makes): their levels are specified
// without contents and zeroed only when something could read them before
// being written whole (DefineLevels), which spares llvmpipe an upload or a
// clear of every level of every new texture.
void GlBackend::ZeroLevels(GlImage& image) {
    const GlFormat& f = *image.format;
    // Allocates the levels of the texture bound to GL_TEXTURE_2D, so the caller must have bound
    // image.texture first, as CreateImage does.
    for (UINT level = 0; level < image.desc.levels; ++level)
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(f.internalFormat),
                     static_cast<GLsizei>(LevelSide(image.desc.width, level)),
                     static_cast<GLsizei>(LevelSide(image.desc.height, level)), 0, f.format, f.type, nullptr);
    if (!image.desc.renderTarget) {
        // One bit per level: 3 levels give (1 << 3) - 1 = 7. Shifting a 32-bit value by 32 is
        // undefined, hence the separate case for 32 or more.
        image.undefinedLevels = image.desc.levels >= 32 ? ~0u : (1u << image.desc.levels) - 1;
        return;
    }
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    const GLenum drawBuffer = GL_COLOR_ATTACHMENT0;
    glDrawBuffers(1, &drawBuffer);
    // glClear obeys the scissor box and the colour mask, so values left by an earlier draw could
    // keep part of a level from being zeroed. Neither is put back afterwards.
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 0);
    for (UINT level = 0; level < image.desc.levels; ++level) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, image.texture,
                               static_cast<GLint>(level));
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
}

// Zeroes the levels of `image` not yet written whole. Binds the texture.
void GlBackend::DefineLevels(GlImage& image) {
    // Nearly free once every level is defined, so it can be called before each use. Depth images
    // have no texture and leave here too.
    if (!image.undefinedLevels || !image.texture)
        return;
    // calloc hands large blocks out as fresh pages, zero without being written.
    const std::size_t bytes =
        std::size_t(BytesPerPixel(image.desc.format)) * image.desc.width * image.desc.height;
    // One block the size of level 0 serves every level, as the smaller ones read only its start:
    // 256 x 256 at 4 bytes is 262144 bytes. The minimum of 1 keeps a null result meaning out of
    // memory, since calloc may return null for size 0.
    std::unique_ptr<void, decltype(&std::free)> zeros(std::calloc(std::max<std::size_t>(bytes, 1), 1),
                                                      &std::free);
    if (!zeros)
        return; // tried again at the next use
    glBindTexture(GL_TEXTURE_2D, image.texture);
    for (UINT level = 0; level < image.desc.levels && level < 32; ++level)
        if (image.undefinedLevels & (1u << level))
            glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0,
                            static_cast<GLsizei>(LevelSide(image.desc.width, level)),
                            static_cast<GLsizei>(LevelSide(image.desc.height, level)), image.format->format,
                            image.format->type, zeros.get());
    // Reached only after the uploads; the early return above leaves the bits set.
    image.undefinedLevels = 0;
}

// Returns 0 on failure with the reason recorded by Fail. Colour formats become textures and depth
// formats renderbuffers, so exactly one of the two names is set.
ImageId GlBackend::CreateImage(const ImageDesc& desc) {
    if (!Activate())
        return Fail("the device window is gone"), 0;
    const GlFormat* format = FindGlFormat(desc.format);
    if (!format) {
        Fail(std::string("no OpenGL storage for ") + FormatName(desc.format));
        return 0;
    }
    // GL keeps error flags until they are read. Emptying them first makes the check at the end
    // speak for this image alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    GlImage image;
    image.desc = desc;
    image.format = format;
    const auto width = static_cast<GLsizei>(desc.width);
    const auto height = static_cast<GLsizei>(desc.height);
    if (format->depth) {
        glGenRenderbuffers(1, &image.renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, image.renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, format->internalFormat, width, height);
    } else {
        glGenTextures(1, &image.texture);
        glBindTexture(GL_TEXTURE_2D, image.texture);
        ZeroLevels(image);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        // GL's default maximum level is 1000, and with a mipmapping filter a chain that stops
        // early would make the texture incomplete. A 256 x 256 texture with 3 levels gets maximum
        // level 2 and is complete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(desc.levels) - 1);
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, format->swizzle.data());
    }
    // Storage that GL cannot allocate shows up only here, so the names are deleted before anything
    // enters images_.
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        if (image.texture)
            glDeleteTextures(1, &image.texture);
        if (image.renderbuffer)
            glDeleteRenderbuffers(1, &image.renderbuffer);
        Fail("OpenGL refused a " + std::to_string(desc.width) + " x " + std::to_string(desc.height) + " " +
             FormatName(desc.format) + " image (error " + std::to_string(error) + ")");
        return 0;
    }
    // Images, buffers and shaders draw ids from the same counter.
    const ImageId id = nextId_++;
    images_.emplace(id, image);
    return id;
}

// An unknown id is ignored.
void GlBackend::DestroyImage(ImageId id) {
    GlImage* image = FindImage(id);
    if (!image)
        return;
    // Without a current context no GL call can be made, so only the record goes.
    if (!Activate()) {
        images_.erase(id);
        return;
    }
    // Done while the texture still exists: GL may give a deleted name to a later texture, and a
    // framebuffer kept for this id must not be used with it.
    ForgetFramebuffers(id);
    if (image->texture)
        glDeleteTextures(1, &image->texture);
    if (image->renderbuffer)
        glDeleteRenderbuffers(1, &image->renderbuffer);
    images_.erase(id);
}

// `data` points at the rectangle's first texel, not at the level's origin, and its rows are
// `pitch` bytes apart.
bool GlBackend::WriteImage(ImageId id, UINT level, const RECT& r, const void* data, UINT pitch) {
    if (!Activate())
        return Fail("the device window is gone");
    GlImage* image = FindImage(id);
    if (!image || !image->texture || level >= image->desc.levels)
        return Fail("WriteImage: no such image level");
    const UINT bpp = BytesPerPixel(image->desc.format);
    // Compared with the level's own size: for level 1 of a 256 x 128 image the whole rectangle is
    // 0, 0, 128, 64.
    const bool whole = r.left == 0 && r.top == 0 &&
                       static_cast<UINT>(r.right) == LevelSide(image->desc.width, level) &&
                       static_cast<UINT>(r.bottom) == LevelSide(image->desc.height, level);
    // A whole write replaces every texel, so the level counts as defined without being zeroed:
    // writing level 1 turns mask 7 into 5. A partial write needs zeros around its rectangle first.
    if (whole && level < 32)
        image->undefinedLevels &= ~(1u << level);
    else
        DefineLevels(*image);
    glBindTexture(GL_TEXTURE_2D, image->texture);
    // GL counts row length in pixels: a pitch of 1024 at 4 bytes per pixel is 256. The pitch must
    // be a multiple of the pixel size, as the division drops a remainder. It is reset to 0 below
    // because DefineLevels uploads tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / bpp));
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), r.left, r.top, r.right - r.left,
                    r.bottom - r.top, image->format->format, image->format->type, data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (image->desc.autoGenMips && level == 0)
        image->mipsStale = true;
    return true;
}

// Reads through a framebuffer, which returns the stored channels; the swizzle set in CreateImage
// applies to sampling only. Depth images have no texture and are refused.
bool GlBackend::ReadImage(ImageId id, UINT level, const RECT& r, void* data, UINT pitch) {
    if (!Activate())
        return Fail("the device window is gone");
    GlImage* image = FindImage(id);
    if (!image || !image->texture || level >= image->desc.levels)
        return Fail("ReadImage: no such colour image level");
    const UINT bpp = BytesPerPixel(image->desc.format);
    const GLuint fbo = SingleFramebuffer({id, level, LevelSide(image->desc.width, level),
                                          LevelSide(image->desc.height, level), image->desc.format});
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / bpp));
    glReadPixels(r.left, r.top, r.right - r.left, r.bottom - r.top, image->format->format,
                 image->format->type, data);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    return true;
}

// ---------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------
BufferId GlBackend::CreateBuffer(UINT size, bool dynamic) {
    if (!Activate())
        return Fail("the device window is gone"), 0;
    GlBuffer buffer;
    buffer.size = size;
    glGenBuffers(1, &buffer.name);
    // This binding point is not part of any vertex array, so creating or writing a buffer leaves
    // the index buffer of the bound one alone.
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer.name);
    glBufferData(GL_COPY_WRITE_BUFFER, size, nullptr, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &buffer.name);
        Fail("OpenGL refused a buffer of " + std::to_string(size) + " bytes");
        return 0;
    }
    const BufferId id = nextId_++;
    buffers_.emplace(id, buffer);
    return id;
}

void GlBackend::DestroyBuffer(BufferId id) {
    auto it = buffers_.find(id);
    if (it == buffers_.end())
        return;
    if (!Activate()) {
        buffers_.erase(it);
        return;
    }
    glDeleteBuffers(1, &it->second.name);
    buffers_.erase(it);
}

bool GlBackend::WriteBuffer(BufferId id, UINT offset, const void* data, UINT size, bool) {
    if (!Activate())
        return Fail("the device window is gone");
    auto it = buffers_.find(id);
    // Subtracting after the offset check avoids wrap-around: in a 16-byte buffer, offset 8 plus
    // size 0xFFFFFFFC would wrap to 4 and seem to fit, but 16 - 8 = 8 rejects it.
    if (it == buffers_.end() || offset > it->second.size || size > it->second.size - offset)
        return Fail("WriteBuffer: outside the buffer");
    glBindBuffer(GL_COPY_WRITE_BUFFER, it->second.name);
    glBufferSubData(GL_COPY_WRITE_BUFFER, offset, size, data);
    return true;
}

// ---------------------------------------------------------------------------
// Shaders
// ---------------------------------------------------------------------------
ShaderId GlBackend::CreateShader(const shader::Program& program) {
    if (!Activate())
        return Fail("the device window is gone"), 0;
    GlShader shader;
    shader.program = program;
    if (program.stage == shader::Stage::Vertex) {
        shader::GlslOptions options;
        options.flipY = true;
        // Direct3D's clip-space z runs from 0 to w, GL's default from -w to w. With clip control
        // GL can take the former itself, so the shader need not convert.
        options.remapDepth = !clipControl_;
        options.halfPixelFixup = true;
        shader.vertex = shader::TranslateToGlsl(program, options);
        shader.vertexObject = Compile(GL_VERTEX_SHADER, shader.vertex.source);
        if (!shader.vertexObject)
            return 0;
    }
    const ShaderId id = nextId_++;
    shaders_.emplace(id, std::move(shader));
    return id;
}

void GlBackend::DestroyShader(ShaderId id) {
    auto it = shaders_.find(id);
    if (it == shaders_.end())
        return;
    if (!Activate()) {
        shaders_.erase(it);
        return;
    }
    // Pixel shaders have no object here. Link detached this one from its programs, so it is freed
    // at once.
    if (it->second.vertexObject)
        glDeleteShader(it->second.vertexObject);
    shaders_.erase(it);
    // Programs built with this shader can no longer be asked for, as ProgramFor refuses an unknown
    // id. erase returns the next entry, so the loop steps forward only when it keeps one.
    for (auto p = programs_.begin(); p != programs_.end();) {
        if (p->second.vertexShader == id || p->second.pixelShader == id) {
            glDeleteProgram(p->second.name);
            p = programs_.erase(p);
        } else {
            ++p;
        }
    }
}

} // namespace d3d9::gl
