// Assembles the media files from the mesh builders, the X-file writer and the textures.
#include "tools/make-media/media.h"

#include "tools/make-media/bmp.h"
#include "tools/make-media/room.h"
#include "tools/make-media/textures.h"
#include "tools/make-media/vessel.h"
#include "tools/make-media/xfile.h"

#include <fstream>
#include <system_error>

namespace media {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

} // namespace

// Checks no result itself: an entry with empty bytes is passed on, and write_media reports it as a
// failed encoding.
std::vector<MediaFile> generate_media() {
    return {
        {"vesel.x", bytes_of(write_x_text(build_vessel(), "vessel",
                                          "vesel.x: turned vessel, made by tools/make-media"))},
        {"room.x", bytes_of(write_x_text(build_room(), "room",
                                         "room.x: room seen from inside, made by tools/make-media"))},
        {"vesel.bmp", encode_bmp(make_vessel_texture())},
        {"room.bmp", encode_bmp(make_room_texture())},
    };
}

// Stops at the first failure and leaves the files already written in place; `error` is set only
// when the result is false.
bool write_media(const std::filesystem::path& folder, const std::vector<MediaFile>& files,
                 std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The return value of create_directories is also false for a folder that already exists, so
    // only the error code tells a failure.
    if (ec) {
        error = folder.string() + ": cannot create folder: " + ec.message();
        return false;
    }
    for (const MediaFile& f : files) {
        std::filesystem::path path = folder / f.name;
        // Comes before the open, which would truncate a file left by an earlier run.
        if (f.bytes.empty()) {
            error = path.string() + ": nothing to write (encoding failed)";
            return false;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
        // Closing flushes the buffer, so a full disk may show up only here. Testing the stream
        // afterwards catches a failed open, write or flush in one place.
        out.close();
        if (!out) {
            error = path.string() + ": cannot write file";
            return false;
        }
    }
    return true;
}

} // namespace media
