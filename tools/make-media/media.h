// The four media files of the demo, made in memory and written to a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace media {

struct MediaFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// "vesel.x", "room.x", "vesel.bmp", "room.bmp", in that order.
std::vector<MediaFile> generate_media();

// Writes the files into `folder` (made if missing). On failure returns false and says why.
bool write_media(const std::filesystem::path& folder, const std::vector<MediaFile>& files,
                 std::string& error);

} // namespace media
