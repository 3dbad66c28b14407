// The program's icon: a vessel on a rounded square, grainy left of a divider
// and smoothed right of it (the demo's before and after), drawn at any size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace media {

// Rows from the top, four bytes (R, G, B, A) per pixel, alpha not premultiplied.
struct RgbaImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// The sizes installed in the hicolor icon theme.
inline constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};

// The icon at `size` x `size` pixels (size >= 1), edges anti-aliased.
RgbaImage make_icon(int size);

// Writes <folder>/hicolor/<n>x<n>/apps/<name>.png for every size of kIconSizes.
// On failure returns false and says why.
bool write_icons(const std::filesystem::path& folder, const std::string& name, std::string& error);

} // namespace media
