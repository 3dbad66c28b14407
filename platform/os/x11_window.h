// The size the X server really gives a window, which SDL's own record of a
// full-screen window can miss: without a window manager nothing resizes it,
// yet SDL takes the full-screen size as granted. Kept apart from the Win32
// names, which Xlib's headers clash with.
#pragma once

#include <SDL.h>

namespace os::detail {

// The window's size on the X server in pixels; false when it is not an X11
// window or the server does not answer.
bool X11WindowSize(SDL_Window* sdl, int* width, int* height);

} // namespace os::detail
