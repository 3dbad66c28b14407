// The HAL probe (one hidden window and context, made once per process, that
// tells what the OpenGL implementation offers) and backend creation. The
// probe's context is kept for the first backend: making a context takes
// drivers such as llvmpipe milliseconds, and making it twice at start-up
// doubled that.
#include "platform/d3d9/gl/gl_backend.h"
#include "platform/os/win32.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace d3d9::gl {
namespace {

LRESULT ProbeWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

const char* GlString(GLenum name) {
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    return s ? s : "";
}

GLint GlInteger(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Mesa's llvmpipe rasterises on LP_NUM_THREADS threads when that is set (read
// as Mesa reads it: a number in C notation, 0 drawing on the calling thread),
// else on one per processor. Other implementations do not tell.
void NoteRasterizerThreads(AdapterInfo* info) {
    if (info->renderer.find("llvmpipe") == std::string::npos)
        return;
    if (const char* text = std::getenv("LP_NUM_THREADS"); text && *text) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 0);
        if (end != text) {
            info->rasterizerThreads = static_cast<int>(std::clamp<long>(n, 0, 1024));
            info->rasterizerThreadsSource = "LP_NUM_THREADS";
            return;
        }
    }
    info->rasterizerThreads = static_cast<int>(std::thread::hardware_concurrency());
    info->rasterizerThreadsSource = "processor count";
}

bool HasAnisotropy() {
    return epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
           epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
}

// Reads what the current context offers; false when it is not OpenGL 3.3 or better.
bool ReadAdapter(AdapterInfo* info) {
    if (epoxy_gl_version() < 33)
        return false;
    info->renderer = GlString(GL_RENDERER);
    info->vendor = GlString(GL_VENDOR);
    info->version = GlString(GL_VERSION);
    info->maxTextureSize = static_cast<UINT>(std::max<GLint>(0, GlInteger(GL_MAX_TEXTURE_SIZE)));
    const GLint drawBuffers = std::min(GlInteger(GL_MAX_DRAW_BUFFERS), GlInteger(GL_MAX_COLOR_ATTACHMENTS));
    info->maxRenderTargets = static_cast<UINT>(std::clamp<GLint>(drawBuffers, 1, kMaxRenderTargets));
    info->maxAnisotropy = 1;
    if (HasAnisotropy()) {
        GLfloat max = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &max);
        info->maxAnisotropy = static_cast<UINT>(std::max(1.0f, max));
    }
    NoteRasterizerThreads(info);
    return info->maxTextureSize >= 2048;
}

bool HasClipControl() {
    return epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
}

struct ProbeResult {
    bool available = false;
    AdapterInfo info;
};

// The probe's context, not current anywhere, until a backend takes it or it is dropped.
std::mutex g_probeContextMutex;
os::GLContext* g_probeContext = nullptr;

os::GLContext* TakeProbeContext() {
    std::lock_guard lock(g_probeContextMutex);
    return std::exchange(g_probeContext, nullptr);
}

ProbeResult RunProbe() {
    ProbeResult result;
    // Tests and users can hide the OpenGL device to exercise the path without one.
    if (const char* off = std::getenv("BF_NO_HAL"); off && *off && *off != '0')
        return result;
    os::WindowDesc desc;
    desc.title = L"Direct3D9 HAL probe";
    desc.width = 16;
    desc.height = 16;
    desc.resizable = false;
    desc.hidden = true;
    desc.opengl = true;
    HWND window = os::CreateAppWindow(desc, ProbeWindowProc);
    if (!window)
        return result;
    std::string error;
    if (os::GLContext* context = os::CreateGLContext(window, &error)) {
        result.available = ReadAdapter(&result.info);
        os::MakeCurrent(nullptr);
        if (result.available) {
            std::lock_guard lock(g_probeContextMutex);
            g_probeContext = context; // outlives the hidden window (see os::MoveGLContext)
        } else {
            os::DestroyGLContext(context);
        }
    } else {
        OutputDebugStringA(("Direct3D9: no OpenGL 3.3 context: " + error + "\n").c_str());
    }
    DestroyWindow(window);
    return result;
}

} // namespace

void DropProbeContext() {
    if (os::GLContext* context = TakeProbeContext())
        os::DestroyGLContext(context);
}

const AdapterInfo* Probe() {
    static std::once_flag once;
    static ProbeResult result;
    std::call_once(once, [] { result = RunProbe(); });
    return result.available ? &result.info : nullptr;
}

std::unique_ptr<Backend> CreateBackend(HWND window, std::string* error) {
    const AdapterInfo* adapter = Probe();
    if (!adapter) {
        *error = "OpenGL 3.3 is not available";
        return nullptr;
    }
    os::GLContext* context = TakeProbeContext();
    if (context && !(os::MoveGLContext(context, window) && os::MakeCurrent(context))) {
        os::DestroyGLContext(context);
        context = nullptr;
    }
    if (!context)
        context = os::CreateGLContext(window, error);
    if (!context)
        return nullptr;
    if (!os::MakeCurrent(context)) {
        *error = "the OpenGL context cannot be made current";
        os::DestroyGLContext(context);
        return nullptr;
    }
    AdapterInfo info;
    if (!ReadAdapter(&info)) {
        *error = "the device window's context is not OpenGL 3.3";
        os::MakeCurrent(nullptr);
        os::DestroyGLContext(context);
        return nullptr;
    }
    return std::make_unique<GlBackend>(window, context, info, HasClipControl());
}

} // namespace d3d9::gl
