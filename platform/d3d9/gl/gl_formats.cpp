// GL storage of each surface format. Textures keep the platform's memory
// layout for uploads and reads: A8R8G8B8 is B, G, R, A bytes (GL_BGRA),
// the float formats are R, G, B, A. Swizzles give single-channel formats the
// platform's sampled values: R16F/R32F read (r, 1, 1, 1), L8 (l, l, l, 1), A8 (0, 0, 0, a).
#include "platform/d3d9/gl/gl_backend.h"

namespace d3d9::gl {
namespace {

const GlFormat kA8R8G8B8{GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
// X8R8G8B8 has no alpha: RGB8 storage reads alpha 1 when sampled, blended or read back.
const GlFormat kX8R8G8B8{GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
const GlFormat kA16B16G16R16F{GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
const GlFormat kA32B32G32R32F{GL_RGBA32F, GL_RGBA, GL_FLOAT, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
const GlFormat kR16F{GL_R16F, GL_RED, GL_HALF_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}};
const GlFormat kR32F{GL_R32F, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}};
const GlFormat kL8{GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}};
const GlFormat kA8{GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
const GlFormat kD16{GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {}, true, false};
const GlFormat kD24S8{GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {}, true, true};
const GlFormat kD24X8{GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {}, true, false};

} // namespace

const GlFormat* FindGlFormat(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
        return &kA8R8G8B8;
    case D3DFMT_X8R8G8B8:
        return &kX8R8G8B8;
    case D3DFMT_A16B16G16R16F:
        return &kA16B16G16R16F;
    case D3DFMT_A32B32G32R32F:
        return &kA32B32G32R32F;
    case D3DFMT_R16F:
        return &kR16F;
    case D3DFMT_R32F:
        return &kR32F;
    case D3DFMT_L8:
        return &kL8;
    case D3DFMT_A8:
        return &kA8;
    case D3DFMT_D16:
        return &kD16;
    case D3DFMT_D24S8:
        return &kD24S8;
    case D3DFMT_D24X8:
        return &kD24X8;
    default:
        return nullptr;
    }
}

} // namespace d3d9::gl
