// Texture painting. The vessel's bands are placed at heights on the vessel and converted to rows
// through its profile, so the painted bands sit on the shoulder, belly and foot.
#include "tools/make-media/textures.h"

#include "tools/make-media/vessel.h"

#include <array>
#include <cmath>
#include <functional>

namespace media {
namespace {

enum class Paint { Clay, Black, Cream };

// A pattern answers which paint covers pixel column x at position t (0 top .. 1 bottom) inside
// its band of h pixel rows.
using Pattern = std::function<Paint(int x, double t, int h)>;

struct Band {
    double y_top, y_bottom; // heights on the vessel's outer surface
    Pattern pattern;
};

Pattern solid(Paint p) {
    return [p](int, double, int) { return p; };
}

// Running key, 16 repeats around; '#' cells are painted black.
Paint meander(int x, double t, int) {
    static constexpr std::array<const char*, 7> kTile = {
        "######.", "#....#.", "#.##.#.", "#..#.#.", "####.#.", ".....#.", "#######",
    };
    int cx = (x * 16 * 7 / kTextureSize) % 7;
    int cy = std::min(6, static_cast<int>(t * 7));
    return kTile[cy][cx] == '#' ? Paint::Black : Paint::Clay;
}

// Rounded tongues hanging from the band's top, 16 around.
Paint tongues(int x, double t, int) {
    double tx = (double(x % 32) + 0.5 - 16.0) / 13.0;
    if (std::abs(tx) > 1.0)
        return Paint::Clay;
    double r = (t - 0.55) / 0.45;
    return t <= 0.55 || tx * tx + r * r <= 1.0 ? Paint::Black : Paint::Clay;
}

// Cream discs in black rings, 8 around. On the belly a texel row is shorter than a texel column
// is wide, so the rings are drawn taller than wide to look round on the vessel.
Paint rings(int x, double t, int h) {
    double dx = double(x % 64) + 0.5 - 32.0, dy = (t - 0.5) * h;
    double d = std::hypot(dx, dy / 1.35);
    return d < 6.5 ? Paint::Cream : d < 12.0 ? Paint::Black : Paint::Clay;
}

// Two rows of black and cream squares, 32 around (the band is sized to make them square).
Paint checker(int x, double t, int) {
    int cx = x / 16, cy = t < 0.5 ? 0 : 1;
    return (cx + cy) % 2 ? Paint::Black : Paint::Cream;
}

// Black rays pointing up from the band's bottom, 16 around.
Paint rays(int x, double t, int) {
    double dx = std::abs(double(x % 32) + 0.5 - 16.0);
    return dx <= 15.0 * t ? Paint::Black : Paint::Clay;
}

// Top to bottom; rows above the first band (inside the neck) and below the last are black.
std::vector<Band> vessel_bands() {
    return {
        {1.10, 0.905, solid(Paint::Black)},
        {0.905, 0.885, solid(Paint::Clay)},
        {0.885, 0.872, solid(Paint::Black)},
        {0.872, 0.665, solid(Paint::Clay)},
        {0.665, 0.650, solid(Paint::Black)},
        {0.650, 0.525, meander},
        {0.525, 0.505, solid(Paint::Clay)},
        {0.505, 0.490, solid(Paint::Black)},
        {0.490, 0.330, tongues},
        {0.330, 0.300, solid(Paint::Clay)},
        {0.300, 0.120, rings},
        {0.120, 0.085, solid(Paint::Clay)},
        {0.085, 0.070, solid(Paint::Cream)},
        {0.070, 0.055, solid(Paint::Black)},
        {0.055, -0.240, checker},
        {-0.240, -0.255, solid(Paint::Black)},
        {-0.255, -0.270, solid(Paint::Cream)},
        {-0.270, -0.330, solid(Paint::Clay)},
        {-0.330, -0.800, rays},
        {-0.800, -0.960, solid(Paint::Black)},
        {-0.960, -0.990, solid(Paint::Clay)},
        {-0.990, -1.200, solid(Paint::Black)},
    };
}

struct RowPaint {
    const Pattern* pattern = nullptr; // null: black glaze
    double t = 0;
    int height = 1;
};

std::vector<RowPaint> vessel_rows(const std::vector<Band>& bands) {
    std::vector<RowPaint> rows(kTextureSize);
    for (const Band& b : bands) {
        int top = static_cast<int>(std::lround(vessel_outer_v(b.y_top) * kTextureSize));
        int bottom = static_cast<int>(std::lround(vessel_outer_v(b.y_bottom) * kTextureSize));
        for (int y = top; y < bottom && y < kTextureSize; ++y)
            rows[y] = {&b.pattern, (y - top + 0.5) / (bottom - top), bottom - top};
    }
    return rows;
}

Rgb paint_colour(Paint p) {
    switch (p) {
    case Paint::Clay:
        return {198, 110, 60};
    case Paint::Black:
        return {34, 30, 30};
    case Paint::Cream:
        return {234, 218, 184};
    }
    return {};
}

} // namespace

Image make_vessel_texture() {
    Image img(kTextureSize, kTextureSize);
    const std::vector<Band> bands = vessel_bands();
    const std::vector<RowPaint> rows = vessel_rows(bands);
    for (int y = 0; y < kTextureSize; ++y)
        for (int x = 0; x < kTextureSize; ++x) {
            const RowPaint& row = rows[y];
            Paint p = row.pattern ? (*row.pattern)(x, row.t, row.height) : Paint::Black;
            // Uneven firing: a slow variation of brightness, then fine grain.
            double firing = value_noise(x / 32.0, y / 32.0, kTextureSize / 32, 11) - 0.5;
            Rgb c = paint_colour(p) * (1.0 + 0.14 * firing);
            img.set(x, y, c + 12.0 * grain(x, y, 12));
        }
    return img;
}

Image make_room_texture() {
    constexpr int kBrickW = 64, kBrickH = 32, kMortar = 4;
    static constexpr Rgb kStone[] = {
        {178, 162, 138}, {160, 150, 134}, {190, 174, 148}, {150, 138, 122}, {182, 164, 134}, {166, 154, 140},
    };
    const Rgb mortar{58, 54, 52};
    Image img(kTextureSize, kTextureSize);
    for (int y = 0; y < kTextureSize; ++y)
        for (int x = 0; x < kTextureSize; ++x) {
            int row = y / kBrickH;
            int sx = (x + (row % 2) * kBrickW / 2) % kTextureSize;
            int col = sx / kBrickW, bx = sx % kBrickW, by = y % kBrickH;
            Rgb c = mortar;
            if (bx >= kMortar && by >= kMortar) {
                auto id = static_cast<std::uint32_t>(row * 64 + col);
                c = kStone[hash3(id, 0, 21) % std::size(kStone)] * (0.92 + 0.16 * hash01(id, 1, 21));
                // Worn stone: slow mottling, a darker rim next to the mortar and a few pits.
                c = c * (0.9 + 0.2 * value_noise(x / 16.0, y / 16.0, kTextureSize / 16, 22));
                int edge = std::min({bx - kMortar, by - kMortar, kBrickW - 1 - bx, kBrickH - 1 - by});
                if (edge < 2)
                    c = c * 0.86;
                if (hash01(x, y, 23) < 0.006)
                    c = c * 0.6;
            }
            img.set(x, y, c + 14.0 * grain(x, y, 24));
        }
    return img;
}

} // namespace media
