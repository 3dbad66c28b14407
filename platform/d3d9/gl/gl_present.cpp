// The unscaled present: the back buffer copied into the window, texel for
// pixel, by one drawn triangle instead of glBlitFramebuffer. The result is the
// nearest-filter blit's, but a blit's first use makes Mesa's llvmpipe compile
// its own blit shaders, which its shader disk cache does not keep (about
// 40 ms of every start-up); this program is one of ours and is cached like
// the others. A scaled present still blits (see GlBackend::Present).
#include "platform/d3d9/gl/gl_backend.h"

namespace d3d9::gl {
namespace {

// A triangle over the whole viewport, from the vertex index alone.
constexpr const char* kPresentVertexSource = R"(#version 330 core
void main() {
    gl_Position = vec4(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0, 0.0, 1.0);
}
)";

// Window pixel (x, y), GL's rows bottom-up, shows texel (x + map.x, map.y - y).
constexpr const char* kPresentPixelSource = R"(#version 330 core
uniform sampler2D bf_source;
uniform ivec2 bf_map;
out vec4 bf_color;
void main() {
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    bf_color = texelFetch(bf_source, ivec2(pixel.x + bf_map.x, bf_map.y - pixel.y), 0);
}
)";

constexpr std::array<GLint, 4> kIdentitySwizzle{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};

} // namespace

bool GlBackend::MakePresentProgram() {
    if (presentProgram_.name)
        return true;
    if (presentProgramFailed_)
        return false;
    presentProgramFailed_ = true; // until it links
    const GLuint vs = Compile(GL_VERTEX_SHADER, kPresentVertexSource);
    const GLuint ps = vs ? Compile(GL_FRAGMENT_SHADER, kPresentPixelSource) : 0;
    const bool linked = vs && ps && Link(&presentProgram_, vs, ps, "present");
    if (vs)
        glDeleteShader(vs);
    if (ps)
        glDeleteShader(ps);
    if (!linked)
        return false;
    glUseProgram(presentProgram_.name);
    glUniform1i(glGetUniformLocation(presentProgram_.name, "bf_source"), 0);
    presentMap_ = glGetUniformLocation(presentProgram_.name, "bf_map");
    glGenVertexArrays(1, &presentVertexArray_);
    presentProgramFailed_ = false;
    return true;
}

bool GlBackend::PresentUnscaled(const SurfaceRef& backBuffer, const RECT& s, const RECT& d, int height) {
    GlImage* image = FindImage(backBuffer.image);
    if (!image || !image->texture || backBuffer.level != 0 || !MakePresentProgram())
        return false;
    DefineLevels(*image);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(d.left, height - d.bottom, d.right - d.left, d.bottom - d.top);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(presentProgram_.name);
    glUniform2i(presentMap_, s.left - d.left, s.top + height - d.top - 1);
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, image->texture);
    // A blit copies the stored channels; the format's read swizzle stays out of it.
    const bool swizzled = image->format->swizzle != kIdentitySwizzle;
    if (swizzled)
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, kIdentitySwizzle.data());
    glBindVertexArray(presentVertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(vertexArray_);
    if (swizzled)
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, image->format->swizzle.data());
    return true;
}

} // namespace d3d9::gl
