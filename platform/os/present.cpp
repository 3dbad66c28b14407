// Software presentation: 32-bit BGRA pixels copied, scaled to fit the client
// area, onto the window's surface (works under every SDL driver, offscreen
// included).
#include "platform/os/state.h"

#include <algorithm>

namespace os {

bool PresentPixels(HWND hwnd, const void* pixels, int width, int height, int pitchBytes) {
    SDL_Window* sdl = detail::SdlWindow(hwnd);
    if (!sdl || !pixels || width <= 0 || height <= 0 || pitchBytes < width * 4)
        return false;
    SDL_Surface* target = SDL_GetWindowSurface(sdl);
    if (!target)
        return false;
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<void*>(pixels), width, height, 32,
                                                             pitchBytes, SDL_PIXELFORMAT_BGRA32);
    if (!source)
        return false;
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    // The client area the window really has, which in full screen can be
    // less than the surface SDL made for the mode it asked for.
    int clientWidth = 0, clientHeight = 0;
    detail::ClientPixels(sdl, &clientWidth, &clientHeight);
    SDL_Rect client{0, 0, target->w, target->h};
    if (clientWidth > 0 && clientHeight > 0) {
        client.w = std::min(client.w, clientWidth);
        client.h = std::min(client.h, clientHeight);
    }
    const bool blitted = SDL_BlitScaled(source, nullptr, target, &client) == 0;
    SDL_FreeSurface(source);
    return blitted && SDL_UpdateWindowSurface(sdl) == 0;
}

} // namespace os
