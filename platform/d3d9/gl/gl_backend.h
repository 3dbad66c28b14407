// The HAL backend: the Backend interface over an OpenGL 3.3 core context.
//
// Files: gl_probe.cpp (the cached adapter probe), gl_backend.cpp (context,
// framebuffers, Clear, Copy, Present), gl_resources.cpp (images, buffers),
// gl_draw.cpp (pipeline state, vertex input, draws), gl_program_cache.cpp
// (translated and fixed-function programs), gl_fixed_function.cpp (GLSL for
// the fixed-function vertex and texture-stage pipeline), gl_formats.cpp,
// gl_timestamps.cpp (timestamps as GL_TIMESTAMP queries), gl_present.cpp
// (the unscaled present as a drawn copy).
//
// Row order: every image is stored top row first, so GL window y equals the
// platform's screen y. Drawing into framebuffers therefore inverts clip-space
// y, which turns the platform's clockwise-on-screen into GL's counter-
// clockwise; GL_CCW is the front face.
#pragma once

#include "platform/d3d9/backend.h"
#include "platform/d3d9/shader/bytecode.h"
#include "platform/d3d9/shader/glsl.h"

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace os {
struct GLContext;
}

namespace d3d9::gl {

struct GlFormat {
    GLenum internalFormat = 0;
    GLenum format = 0;
    GLenum type = 0;
    std::array<GLint, 4> swizzle{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool depth = false;
    bool stencil = false;
};
// GL storage for a format, or null when it has none.
const GlFormat* FindGlFormat(D3DFORMAT format);

struct GlImage {
    ImageDesc desc;
    const GlFormat* format = nullptr;
    GLuint texture = 0;      // colour images
    GLuint renderbuffer = 0; // depth-stencil images
    bool mipsStale = false;  // automatic mips wait for level 0 changes
    // A bit per level specified but not written yet: zeroed before first use (DefineLevels).
    std::uint32_t undefinedLevels = 0;
};

struct GlBuffer {
    GLuint name = 0;
    UINT size = 0;
};

// What a program needs to be fed.
struct GlProgram {
    GLuint name = 0;
    GLint posFixup = -1;
    GLint viewport = -1; // fixed-function: x, y, width, height of the viewport
    GLint worldViewProj = -1;
    GLint textureFactor = -1;
    GLint stageConstants = -1;
    GLint alphaRef = -1;
    GLint vsConstants = -1;
    int vsConstantCount = 0;
    GLint psConstants = -1;
    int psConstantCount = 0;
    bool pointSize = false;
    std::vector<shader::GlslAttribute> attributes; // inputs with their locations
    ShaderId vertexShader = 0;                     // the shaders it was made from (0: fixed function)
    ShaderId pixelShader = 0;
};

// A vertex shader translated once at creation; pixel shaders are translated
// per pair because their inputs depend on what the vertex stage writes.
struct GlShader {
    shader::Program program;
    shader::GlslShader vertex; // translation of a vertex shader
    GLuint vertexObject = 0;   // its compiled GL shader
};

class GlBackend final : public Backend {
  public:
    GlBackend(HWND window, os::GLContext* context, const AdapterInfo& adapter, bool clipControl);
    ~GlBackend() override;

    const std::string& Error() const override { return error_; }
    const AdapterInfo& Adapter() const override { return adapter_; }

    ImageId CreateImage(const ImageDesc& desc) override;
    void DestroyImage(ImageId image) override;
    bool WriteImage(ImageId image, UINT level, const RECT& rect, const void* data, UINT pitch) override;
    bool ReadImage(ImageId image, UINT level, const RECT& rect, void* data, UINT pitch) override;
    void GenerateMipmaps(ImageId image) override;

    BufferId CreateBuffer(UINT size, bool dynamic) override;
    void DestroyBuffer(BufferId buffer) override;
    bool WriteBuffer(BufferId buffer, UINT offset, const void* data, UINT size, bool discard) override;

    ShaderId CreateShader(const shader::Program& program) override;
    void DestroyShader(ShaderId shader) override;

    void Clear(const TargetSet& targets, const ClearRequest& request) override;
    bool Draw(const PipelineState& pipeline, const DrawRequest& draw) override;
    bool Copy(const SurfaceRef& src, const RECT& srcRect, const SurfaceRef& dst, const RECT& dstRect,
              D3DTEXTUREFILTERTYPE filter) override;
    bool Present(const SurfaceRef& backBuffer, const RECT* srcRect, const RECT* dstRect) override;
    void SetPresentInterval(int interval) override;

    // gl_timestamps.cpp
    TimestampId CreateTimestamp() override;
    void DestroyTimestamp(TimestampId timestamp) override;
    void WriteTimestamp(TimestampId timestamp) override;
    bool ReadTimestamp(TimestampId timestamp, bool flush, std::uint64_t* ticks) override;
    std::uint64_t TimestampFrequency() const override;

  private:
    // gl_backend.cpp
    // Makes the context current; false when the device window is gone (then nothing is drawn).
    bool Activate();
    bool Fail(std::string why);
    GLuint Framebuffer(const TargetSet& targets);
    GLuint SingleFramebuffer(const SurfaceRef& surface);
    void ForgetFramebuffers(ImageId image);
    void MarkRendered(const TargetSet& targets);
    void RefreshMips(ImageId image);
    GlImage* FindImage(ImageId image);
    void ZeroLevels(GlImage& image);
    void DefineLevels(GlImage& image);

    // gl_present.cpp
    bool MakePresentProgram();
    bool PresentUnscaled(const SurfaceRef& backBuffer, const RECT& srcRect, const RECT& dstRect, int height);

    // gl_draw.cpp
    void ApplyRasterState(const PipelineState& p);
    void ApplyBlendState(const PipelineState& p);
    void ApplyDepthStencilState(const PipelineState& p);
    void ApplySamplers(const PipelineState& p);
    bool BindVertices(const PipelineState& p, const DrawRequest& draw, const GlProgram& program,
                      GLint* first);
    bool BindIndices(const DrawRequest& draw, const void** offset);
    void SetUniforms(const PipelineState& p, const GlProgram& program);
    UINT Stream(GLenum target, const void* data, UINT size);

    // gl_program_cache.cpp
    const GlProgram* ProgramFor(const PipelineState& p);
    GLuint FixedVertexObject(const VertexLayout& layout);
    GLuint Compile(GLenum stage, const std::string& source);
    bool Link(GlProgram* program, GLuint vs, GLuint ps, const std::string& name);

    HWND window_;
    os::GLContext* context_;
    AdapterInfo adapter_;
    bool clipControl_;
    std::string error_;

    UINT nextId_ = 1;
    std::unordered_map<ImageId, GlImage> images_;
    std::unordered_map<BufferId, GlBuffer> buffers_;
    std::unordered_map<ShaderId, GlShader> shaders_;
    std::map<std::vector<UINT>, GLuint> framebuffers_; // key: image, level per attachment
    std::unordered_map<std::string, GlProgram> programs_;
    // Compiled fixed-function vertex stages by their GLSL source.
    std::unordered_map<std::string, GLuint> fixedVertexObjects_;
    std::unordered_map<TimestampId, GLuint> timestamps_; // GL query objects

    GLuint vertexArray_ = 0;
    std::array<GLuint, kMaxSamplers> samplers_{};
    GLuint streamBuffer_[2] = {0, 0}; // vertices, indices of draws from caller memory
    UINT streamSize_[2] = {0, 0};
    UINT streamOffset_[2] = {0, 0};

    // The back buffer drawn into the window (gl_present.cpp); when it fails to link, every present blits.
    GlProgram presentProgram_;
    GLint presentMap_ = -1;
    GLuint presentVertexArray_ = 0;
    bool presentProgramFailed_ = false;
};

} // namespace d3d9::gl
