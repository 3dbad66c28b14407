// Window units against pixels. SDL measures a window in units that a desktop
// with a scale factor (Wayland, macOS) maps onto more pixels than units;
// Win32's client coordinates, and with them the back buffer, the GUI's hit
// testing and every mouse message, are pixels. This is the conversion
// between the two, a pure function of the window's two sizes. On a desktop
// without scaling (X11, the offscreen driver) both sizes are equal and every
// conversion gives back what it was given.
#pragma once

#include <cstdint>

namespace os {

struct PixelScale {
    int unitsWidth = 0, unitsHeight = 0;   // the window's size in SDL's units
    int pixelsWidth = 0, pixelsHeight = 0; // its drawable size in pixels

    // False when a size is missing (a minimised or vanished window): then the
    // conversions leave coordinates as they are.
    bool Known() const { return unitsWidth > 0 && unitsHeight > 0 && pixelsWidth > 0 && pixelsHeight > 0; }

    // The pixel under a point in units (rounded down, also left of or above
    // the window, where a captured mouse may be).
    int XToPixels(int x) const { return Known() ? FloorDiv(std::int64_t(x) * pixelsWidth, unitsWidth) : x; }
    int YToPixels(int y) const { return Known() ? FloorDiv(std::int64_t(y) * pixelsHeight, unitsHeight) : y; }
    // The point in units nearest to a pixel coordinate or extent.
    int XToUnits(int x) const { return Known() ? RoundDiv(std::int64_t(x) * unitsWidth, pixelsWidth) : x; }
    int YToUnits(int y) const { return Known() ? RoundDiv(std::int64_t(y) * unitsHeight, pixelsHeight) : y; }

  private:
    static int FloorDiv(std::int64_t a, std::int64_t b) {
        const std::int64_t q = a / b;
        return static_cast<int>((a % b != 0 && a < 0) ? q - 1 : q);
    }
    static int RoundDiv(std::int64_t a, std::int64_t b) { return FloorDiv(2 * a + b, 2 * b); }
};

} // namespace os
