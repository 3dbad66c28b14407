// The X server's answer for a window's size (see x11_window.h).
#include "platform/os/x11_window.h"

#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace os::detail {

bool X11WindowSize(SDL_Window* sdl, int* width, int* height) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL reads this version to learn the struct's layout, so it must be set before the query,
    // which fails otherwise.
    SDL_VERSION(&info.version);
    // The subsystem test comes before any use of info.info.x11, a union member that holds nothing
    // meaningful for, say, a Wayland window.
    if (!sdl || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes))
        return false;
    // The outputs are written only past this check, so on false the caller's values stay as they
    // were.
    if (attributes.width <= 0 || attributes.height <= 0)
        return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
#else
    (void)sdl;
    (void)width;
    (void)height;
    return false;
#endif
}

} // namespace os::detail
