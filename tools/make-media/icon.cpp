// The icon, drawn analytically and supersampled 4 x 4 per pixel: a rounded
// square, a vessel (a round body with a neck and a lip) and a divider down the
// middle. Left of the divider the picture carries pixel grain, right of it
// none, while the vessel's outline stays sharp on both sides: what the
// bilateral filter does to the scene.
#include "tools/make-media/icon.h"

#include "tools/make-media/bmp.h"
#include "tools/make-media/image.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

namespace media {
namespace {

constexpr int kSamples = 4;          // per pixel along each axis
constexpr double kMargin = 1.0 / 16; // around the rounded square
constexpr double kCorner = 0.18;     // corner radius of the square

// Inside the square with rounded corners spanning [kMargin, 1 - kMargin].
bool in_square(double u, double v) {
    const double lo = kMargin + kCorner, hi = 1 - kMargin - kCorner;
    const double cu = std::clamp(u, lo, hi), cv = std::clamp(v, lo, hi);
    const double du = u - cu, dv = v - cv;
    return u >= kMargin && u <= 1 - kMargin && v >= kMargin && v <= 1 - kMargin &&
           du * du + dv * dv <= kCorner * kCorner;
}

bool in_vessel(double u, double v) {
    const double du = u - 0.5, dv = v - 0.6;
    const bool body = du * du / (0.27 * 0.27) + dv * dv / (0.24 * 0.24) <= 1;
    const bool neck = std::abs(du) <= 0.09 && v >= 0.24 && v <= 0.42;
    const bool lip = std::abs(du) <= 0.14 && v >= 0.21 && v <= 0.27;
    return body || neck || lip;
}

bool on_divider(double u, double v, int size) {
    const double half = std::max(0.5, size / 128.0) / size; // at least one pixel wide
    return std::abs(u - 0.5) <= half && v > kMargin + 0.02 && v < 1 - kMargin - 0.02;
}

Rgb background(double v) {
    return mix({40, 52, 78}, {18, 22, 36}, v);
}
Rgb vessel(double u, double v) {
    // Lit from the upper left.
    const double light =
        std::clamp(1.1 - 1.2 * (u - 0.3) * (u - 0.3) - 0.8 * (v - 0.4) * (v - 0.4), 0.35, 1.0);
    return Rgb{226, 150, 72} * light;
}

} // namespace

RgbaImage make_icon(int size) {
    RgbaImage img;
    img.width = img.height = std::max(1, size);
    img.rgba.assign(std::size_t(img.width) * std::size_t(img.height) * 4, 0);
    // Grain cells of about 1/32 of the icon, so that it reads alike at every size.
    const int cell = std::max(1, img.width / 32);
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            double r = 0, g = 0, b = 0;
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double u = (x + (sx + 0.5) / kSamples) / img.width;
                    const double v = (y + (sy + 0.5) / kSamples) / img.height;
                    if (!in_square(u, v))
                        continue;
                    Rgb c = in_vessel(u, v) ? vessel(u, v) : background(v);
                    if (on_divider(u, v, img.width))
                        c = {236, 236, 236};
                    else if (u < 0.5)
                        c = c + 34 * hash_signed(std::uint32_t(x / cell), std::uint32_t(y / cell), 17);
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    ++covered;
                }
            }
            if (covered == 0)
                continue;
            const auto channel = [covered](double sum) {
                return static_cast<std::uint8_t>(std::clamp(std::lround(sum / covered), 0L, 255L));
            };
            std::uint8_t* p = &img.rgba[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4];
            p[0] = channel(r);
            p[1] = channel(g);
            p[2] = channel(b);
            p[3] = static_cast<std::uint8_t>(std::lround(255.0 * covered / (kSamples * kSamples)));
        }
    }
    return img;
}

bool write_icons(const std::filesystem::path& folder, const std::string& name, std::string& error) {
    for (int size : kIconSizes) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path dir = folder / "hicolor" / dim / "apps";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            error = dir.string() + ": cannot create folder: " + ec.message();
            return false;
        }
        const std::vector<std::uint8_t> png = encode_png(make_icon(size));
        const std::filesystem::path path = dir / (name + ".png");
        std::ofstream out(path, std::ios::binary);
        if (png.empty() ||
            !out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()))) {
            error = path.string() + ": cannot write the icon";
            return false;
        }
    }
    return true;
}

} // namespace media
