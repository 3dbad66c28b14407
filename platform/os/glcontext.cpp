// OpenGL contexts through SDL: OpenGL 3.3 core with a double-buffered
// default framebuffer of 24-bit depth and 8-bit stencil. No OpenGL header is
// needed here; the HAL backend loads the functions itself.
#include "platform/os/state.h"
#include "platform/os/x11_window.h"

namespace os {

struct GLContext {
    SDL_GLContext context = nullptr;
    HWND hwnd = nullptr;
};

namespace detail {

// Asked for before an OpenGL window is created (the pixel format is chosen
// then on some drivers) and again before each context.
void SetGLAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

} // namespace detail

GLContext* CreateGLContext(HWND hwnd, std::string* error) {
    auto fail = [error](std::string why) -> GLContext* {
        if (error)
            *error = std::move(why);
        return nullptr;
    };
    detail::Window* w = detail::FindWindow(hwnd);
    if (!w)
        return fail("CreateGLContext: not a window");
    if (!w->opengl)
        return fail("CreateGLContext: the window has no OpenGL support");
    // The context keeps the video subsystem up until it is destroyed.
    if (!InitVideo())
        return fail("CreateGLContext: no video subsystem");
    detail::SetGLAttributes();
    SDL_GLContext context = SDL_GL_CreateContext(w->sdl);
    if (!context) {
        std::string why = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
        QuitVideo();
        return fail(std::move(why));
    }
    return new GLContext{context, hwnd};
}

void DestroyGLContext(GLContext* ctx) {
    if (!ctx)
        return;
    if (SDL_GL_GetCurrentContext() == ctx->context)
        SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(ctx->context);
    delete ctx;
    QuitVideo();
}

bool MoveGLContext(GLContext* ctx, HWND hwnd) {
    detail::Window* w = detail::FindWindow(hwnd);
    if (!ctx || !w || !w->opengl)
        return false;
    if (SDL_GL_GetCurrentContext() == ctx->context)
        SDL_GL_MakeCurrent(nullptr, nullptr);
    ctx->hwnd = hwnd;
    return true;
}

bool MakeCurrent(GLContext* ctx) {
    if (!ctx)
        return SDL_GL_MakeCurrent(nullptr, nullptr) == 0;
    SDL_Window* sdl = detail::SdlWindow(ctx->hwnd);
    if (!sdl)
        return false;
    return SDL_GL_MakeCurrent(sdl, ctx->context) == 0;
}

void SwapBuffers(GLContext* ctx) {
    if (!ctx)
        return;
    if (SDL_Window* sdl = detail::SdlWindow(ctx->hwnd))
        SDL_GL_SwapWindow(sdl);
}

bool SetSwapInterval(int interval) {
    return SDL_GL_SetSwapInterval(interval) == 0;
}

void GetDrawableSize(GLContext* ctx, int* width, int* height) {
    int w = 0, h = 0;
    if (ctx) {
        if (SDL_Window* sdl = detail::SdlWindow(ctx->hwnd)) {
            SDL_GL_GetDrawableSize(sdl, &w, &h);
            // In full screen, the size the window really got (x11_window.h).
            if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN)
                detail::X11WindowSize(sdl, &w, &h);
        }
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

} // namespace os
