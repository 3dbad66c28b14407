// Software presentation: 32-bit BGRA pixels copied, scaled to fit, onto the
// window's surface (works under every SDL driver, offscreen included).
#include "platform/os/state.h"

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
    const bool blitted = SDL_BlitScaled(source, nullptr, target, nullptr) == 0;
    SDL_FreeSurface(source);
    return blitted && SDL_UpdateWindowSurface(sdl) == 0;
}

} // namespace os
