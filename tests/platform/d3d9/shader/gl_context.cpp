// Offscreen OpenGL context for the GLSL tests (see gl_context.h).
#include "gl_context.h"

namespace shader_test {

TestGlContext::~TestGlContext() {
    // The context must stop being current before it is destroyed, and the window goes last because
    // the context was created on it. The null checks cover a Create that failed halfway.
    if (context_) {
        os::MakeCurrent(nullptr);
        os::DestroyGLContext(context_);
    }
    if (hwnd_)
        DestroyWindow(hwnd_);
}

bool TestGlContext::Create(std::string* error) {
    os::WindowDesc desc;
    desc.title = L"shader tests";
    desc.width = 16;
    desc.height = 16;
    // The tests draw into framebuffer objects, so the window can stay hidden and tiny.
    desc.hidden = true;
    desc.resizable = false;
    hwnd_ = os::CreateAppWindow(desc, DefWindowProcW);
    if (!hwnd_) {
        *error = "no window (video driver " + os::VideoDriverName() + ")";
        return false;
    }
    context_ = os::CreateGLContext(hwnd_, error);
    if (!context_)
        return false;
    if (!os::MakeCurrent(context_)) {
        *error = "cannot make the context current";
        return false;
    }
    return true;
}

} // namespace shader_test
