// Preloaded (LD_PRELOAD) into the processes bench_startup_bench starts: when
// the process's first present returns, one byte goes to the descriptor named
// by BF_BENCH_MARKER_FD. A present is SDL_GL_SwapWindow (the HAL, the bare
// program) or SDL_UpdateWindowSurface (the REF's software presentation);
// these are the only places where the program hands a frame to the window,
// so the byte marks the first presented frame of the unchanged program.
// Calls inside SDL itself do not pass through here, only the program's own.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

struct SDL_Window;

namespace {

std::atomic<bool> g_marked{false};

void MarkFirstPresent() {
    if (g_marked.exchange(true))
        return;
    const char* text = std::getenv("BF_BENCH_MARKER_FD");
    if (!text || !*text)
        return;
    const int fd = std::atoi(text);
    const char byte = 'P';
    if (write(fd, &byte, 1) != 1)
        return; // the bench then sees the process end without a mark
    close(fd);
}

template <typename Fn> Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" void SDL_GL_SwapWindow(SDL_Window* window) {
    static const auto next = Next<void (*)(SDL_Window*)>("SDL_GL_SwapWindow");
    if (next)
        next(window);
    MarkFirstPresent();
}

extern "C" int SDL_UpdateWindowSurface(SDL_Window* window) {
    static const auto next = Next<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
    const int result = next ? next(window) : -1;
    MarkFirstPresent();
    return result;
}
