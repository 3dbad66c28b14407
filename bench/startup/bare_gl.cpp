// The peer of bench_startup_bench: the least an SDL2 + OpenGL 3.3 program does
// to show one frame. It opens a 512 x 512 window with the context the HAL asks
// for (3.3 core, double-buffered, 24-bit depth, 8-bit stencil), clears it,
// swaps once and exits. As an outside program it uses SDL and OpenGL directly,
// the functions through SDL_GL_GetProcAddress (no loader library).
#include <SDL.h>

#include <cstdio>

namespace {

using ClearColorFn = void (*)(float, float, float, float);
using ClearFn = void (*)(unsigned);
constexpr unsigned kColorBufferBit = 0x4000;
constexpr unsigned kDepthBufferBit = 0x0100;

int Fail(const char* what) {
    std::fprintf(stderr, "bare_gl: %s: %s\n", what, SDL_GetError());
    SDL_Quit();
    return 1;
}

} // namespace

int main(int, char**) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return Fail("SDL_Init");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 512, 512,
                                          SDL_WINDOW_OPENGL);
    if (!window)
        return Fail("SDL_CreateWindow");
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context)
        return Fail("SDL_GL_CreateContext");
    auto clearColor = reinterpret_cast<ClearColorFn>(SDL_GL_GetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<ClearFn>(SDL_GL_GetProcAddress("glClear"));
    if (!clearColor || !clear)
        return Fail("SDL_GL_GetProcAddress");
    clearColor(0.25f, 0.5f, 0.75f, 1.0f);
    clear(kColorBufferBit | kDepthBufferBit);
    SDL_GL_SwapWindow(window);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
