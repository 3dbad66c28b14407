// The GL backend's context, framebuffers, Clear, Copy and Present.
#include "platform/d3d9/gl/gl_backend.h"

#include "platform/d3d9/formats.h"
#include "platform/os/win32.h"

#include <algorithm>

namespace d3d9::gl {
namespace {

// The backend whose context is current on this thread.
thread_local GlBackend* g_current = nullptr;

// Framebuffer cache key: image and level of each colour attachment, then the depth image.
constexpr std::size_t kKeyDepth = 2 * kMaxRenderTargets;

// Image ids sit at even indexes and levels at odd ones, with the depth image last at kKeyDepth,
// also even. ForgetFramebuffers depends on this layout. Unused slots take whatever the empty
// SurfaceRef holds, so equal target sets give equal keys.
std::vector<UINT> FramebufferKey(const TargetSet& targets) {
    std::vector<UINT> key(kKeyDepth + 1, 0);
    for (UINT i = 0; i < kMaxRenderTargets; ++i) {
        key[2 * i] = targets.color[i].image;
        key[2 * i + 1] = targets.color[i].level;
    }
    key[kKeyDepth] = targets.depth.image;
    return key;
}

} // namespace

// The given context must already be current on this thread: it is recorded as such without a
// MakeCurrent, and GL calls follow at once.
GlBackend::GlBackend(HWND window, os::GLContext* context, const AdapterInfo& adapter, bool clipControl)
    : window_(window), context_(context), adapter_(adapter), clipControl_(clipControl) {
    g_current = this;
    glGenVertexArrays(1, &vertexArray_);
    // A core profile context cannot draw without a bound vertex array object, so one is bound from
    // the start.
    glBindVertexArray(vertexArray_);
    glGenSamplers(static_cast<GLsizei>(samplers_.size()), samplers_.data());
    glGenBuffers(2, streamBuffer_);
    // The platform's clip-space z runs 0..w; with clip control GL takes it as it is.
    if (clipControl_)
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glFrontFace(GL_CCW);
    // Rows are transferred without padding. With GL's default alignment of 4, a 3-byte row of an
    // L8 image would be taken as 4 bytes long.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

// GL deletes act on the current context, so this backend is activated before its objects are
// released. The context is then detached from the thread, and only after that destroyed.
GlBackend::~GlBackend() {
    if (!Activate()) { // the window went first: the context's objects go with the context
        os::DestroyGLContext(context_);
        return;
    }
    for (auto& [id, image] : images_) {
        if (image.texture)
            glDeleteTextures(1, &image.texture);
        if (image.renderbuffer)
            glDeleteRenderbuffers(1, &image.renderbuffer);
    }
    for (auto& [id, buffer] : buffers_)
        glDeleteBuffers(1, &buffer.name);
    for (auto& [key, fbo] : framebuffers_)
        glDeleteFramebuffers(1, &fbo);
    for (auto& [key, program] : programs_)
        glDeleteProgram(program.name);
    for (auto& [source, object] : fixedVertexObjects_)
        glDeleteShader(object);
    if (presentProgram_.name)
        glDeleteProgram(presentProgram_.name);
    if (presentVertexArray_)
        glDeleteVertexArrays(1, &presentVertexArray_);
    for (auto& [id, query] : timestamps_)
        glDeleteQueries(1, &query);
    glDeleteSamplers(static_cast<GLsizei>(samplers_.size()), samplers_.data());
    glDeleteBuffers(2, streamBuffer_);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray_);
    os::MakeCurrent(nullptr);
    os::DestroyGLContext(context_);
    // Cleared so that a later backend created at the same address is not mistaken for the current
    // one.
    g_current = nullptr;
}

// Makes this backend's context current on the calling thread; entry points that issue GL calls
// start with it. False means the window is gone or the switch failed, and then no GL call may
// follow.
bool GlBackend::Activate() {
    if (!IsWindow(window_)) {
        if (g_current == this)
            g_current = nullptr;
        return false;
    }
    // Skips the costly context switch. This is right only as long as code that changes the
    // thread's context also keeps g_current up to date.
    if (g_current == this)
        return true;
    if (!os::MakeCurrent(context_))
        return false;
    g_current = this;
    return true;
}

// Stores the reason and returns false, so a caller can fail with a single return statement.
bool GlBackend::Fail(std::string why) {
    error_ = std::move(why);
    return false;
}

GlImage* GlBackend::FindImage(ImageId image) {
    auto it = images_.find(image);
    return it == images_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------
// Framebuffers
// ---------------------------------------------------------------------------
GLuint GlBackend::Framebuffer(const TargetSet& targets) {
    // Done before the cache lookup, so the colour images' levels are handled on a cache hit as
    // well.
    for (const SurfaceRef& c : targets.color)
        if (GlImage* image = c ? FindImage(c.image) : nullptr)
            DefineLevels(*image);
    const std::vector<UINT> key = FramebufferKey(targets);
    if (auto it = framebuffers_.find(key); it != framebuffers_.end()) {
        glBindFramebuffer(GL_FRAMEBUFFER, it->second);
        return it->second;
    }
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    GLenum drawBuffers[kMaxRenderTargets];
    for (UINT i = 0; i < kMaxRenderTargets; ++i) {
        // Slots without an image stay GL_NONE, so shader output to them is discarded while later
        // targets keep their positions.
        drawBuffers[i] = GL_NONE;
        const SurfaceRef& c = targets.color[i];
        if (!c)
            continue;
        if (GlImage* image = FindImage(c.image)) {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, image->texture,
                                   static_cast<GLint>(c.level));
            drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
        }
    }
    // Limited both by the length of the local array and by what the adapter accepts, since GL
    // rejects a larger count.
    glDrawBuffers(static_cast<GLsizei>(std::min<UINT>(kMaxRenderTargets, adapter_.maxRenderTargets)),
                  drawBuffers);
    if (targets.depth) {
        if (GlImage* depth = FindImage(targets.depth.image)) {
            // A depth format with stencil bits, such as D24S8, keeps both in one renderbuffer, so
            // a single combined attachment serves depth and stencil.
            const GLenum point = depth->format->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, depth->renderbuffer);
        }
    }
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        OutputDebugStringA(
            ("Direct3D9 (GL): incomplete framebuffer, status " + std::to_string(status) + "\n").c_str());
    // Cached whatever the status was, so an incomplete set is reported when it is built and not
    // again on each later use.
    framebuffers_.emplace(key, fbo);
    return fbo;
}

GLuint GlBackend::SingleFramebuffer(const SurfaceRef& surface) {
    TargetSet targets;
    targets.color[0] = surface;
    return Framebuffer(targets);
}

// Deletes the cached framebuffers that use this image. Needed when an image goes away or its
// storage changes, since a cached framebuffer would still refer to the old one. The caller must
// have the context current.
void GlBackend::ForgetFramebuffers(ImageId image) {
    for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
        bool uses = false;
        // Steps by 2 to compare only image ids; a mip level that happens to equal the id must not
        // count as a match.
        for (std::size_t i = 0; i <= kKeyDepth; i += 2)
            uses = uses || it->first[i] == image;
        if (uses) {
            glDeleteFramebuffers(1, &it->second);
            it = framebuffers_.erase(it);
        } else {
            ++it;
        }
    }
}

// Only flags the mip chain as out of date, so several draws to level 0 cost one regeneration in
// RefreshMips. Rendering to another level sets no flag.
void GlBackend::MarkRendered(const TargetSet& targets) {
    for (const SurfaceRef& c : targets.color)
        if (c)
            if (GlImage* image = FindImage(c.image); image && image->desc.autoGenMips && c.level == 0)
                image->mipsStale = true;
}

void GlBackend::RefreshMips(ImageId id) {
    GlImage* image = FindImage(id);
    if (!image || !image->mipsStale || !image->texture)
        return;
    DefineLevels(*image);
    // Leaves this texture bound on the active texture unit, replacing what was bound there.
    glBindTexture(GL_TEXTURE_2D, image->texture);
    glGenerateMipmap(GL_TEXTURE_2D);
    image->mipsStale = false;
}

void GlBackend::GenerateMipmaps(ImageId id) {
    if (!Activate())
        return;
    if (GlImage* image = FindImage(id); image && image->desc.levels > 1) {
        // The flag is forced because RefreshMips returns early on an image that is not stale, and
        // an explicit request must rebuild the levels regardless.
        image->mipsStale = true;
        RefreshMips(id);
    }
}

// ---------------------------------------------------------------------------
// Clear, Copy, Present
// ---------------------------------------------------------------------------
void GlBackend::Clear(const TargetSet& targets, const ClearRequest& request) {
    if (!Activate())
        return;
    Framebuffer(targets);
    GLbitfield bits = 0;
    if (request.flags & D3DCLEAR_TARGET) {
        const std::array<float, 4> c = ColorToFloats(request.color);
        glClearColor(c[0], c[1], c[2], c[3]);
        // glClear obeys the colour, depth and stencil write masks, so each is opened before its
        // buffer is cleared. Otherwise a mask left by earlier drawing would block the clear. These
        // masks are not restored here.
        for (GLuint i = 0; i < adapter_.maxRenderTargets; ++i)
            glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if ((request.flags & D3DCLEAR_ZBUFFER) && targets.depth) {
        glClearDepth(request.z);
        glDepthMask(GL_TRUE);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if ((request.flags & D3DCLEAR_STENCIL) && targets.depth) {
        // Only the low 8 bits are used, matching the 8-bit stencil of D24S8: 0x1FF clears to 0xFF.
        glClearStencil(static_cast<GLint>(request.stencil & 0xFF));
        glStencilMask(0xFF);
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    if (!bits)
        return;
    // glClear ignores the viewport but respects the scissor box, which is how each rectangle is
    // cleared on its own. With no rectangles nothing is cleared. The scissor test stays enabled
    // afterwards.
    glEnable(GL_SCISSOR_TEST);
    for (const RECT& r : request.rects) {
        glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        glClear(bits);
    }
    if (bits & GL_COLOR_BUFFER_BIT)
        MarkRendered(targets);
}

bool GlBackend::Copy(const SurfaceRef& src, const RECT& s, const SurfaceRef& dst, const RECT& d,
                     D3DTEXTUREFILTERTYPE filter) {
    if (!Activate())
        return Fail("the device window is gone");
    const GLuint read = SingleFramebuffer(src);
    const GLuint draw = SingleFramebuffer(dst);
    // Fetching a framebuffer binds it to both targets, so both are fetched first and then bound
    // separately. Binding the read side before fetching the second would lose it.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw);
    // The scissor test also clips blits, so a box left by Clear or a draw would cut the copy
    // short.
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                      filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    // A copy into level 0 makes the lower levels stale just as rendering does.
    TargetSet written;
    written.color[0] = dst;
    MarkRendered(written);
    return true;
}

bool GlBackend::Present(const SurfaceRef& backBuffer, const RECT* srcRect, const RECT* dstRect) {
    // A missing window or an empty client area counts as success: there is nothing to show, and
    // the caller need not treat it as an error.
    if (!Activate())
        return true; // no window to show it in
    int width = 0, height = 0;
    os::GetDrawableSize(context_, &width, &height);
    if (width <= 0 || height <= 0)
        return true; // no window to show it in
    const RECT s =
        srcRect ? *srcRect
                : RECT{0, 0, static_cast<LONG>(backBuffer.width), static_cast<LONG>(backBuffer.height)};
    const RECT d = dstRect ? *dstRect : RECT{0, 0, width, height};
    const bool sameSize =
        (s.right - s.left) == (d.right - d.left) && (s.bottom - s.top) == (d.bottom - d.top);
    // PresentUnscaled is tried only when no scaling is needed. If sizes differ, or it returns
    // false, the blit below does the work. With a window 768 high, a destination from top 100 to
    // bottom 300 is passed as y 668 to 468, which flips the picture.
    if (!sameSize || !PresentUnscaled(backBuffer, s, d, height)) {
        const GLuint read = SingleFramebuffer(backBuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The window's rows run bottom-up: the destination is given upside down.
        glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, height - d.top, d.right,
                          height - d.bottom, GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
    }
    os::SwapBuffers(context_);
    return true;
}

void GlBackend::SetPresentInterval(int interval) {
    // The swap interval belongs to the current context, so this one must be made current first; if
    // that fails, the request is dropped.
    if (!Activate())
        return;
    os::SetSwapInterval(interval);
}

} // namespace d3d9::gl
