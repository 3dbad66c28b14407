// make-media <output folder>: writes vesel.x, room.x, vesel.bmp and room.bmp and prints a summary
// of the meshes as the demo's camera sees them.
// make-media --icons <output folder>: writes the program's icon into a hicolor theme tree there.
#include "tools/make-media/icon.h"
#include "tools/make-media/media.h"
#include "tools/make-media/room.h"
#include "tools/make-media/scene.h"
#include "tools/make-media/vessel.h"

#include <cstdio>
#include <string>

namespace {

void print_mesh(const char* name, const media::Mesh& m) {
    media::Box b = media::bounds(m);
    std::printf("%s: %zu vertices, %zu triangles, bounds (%.3f %.3f %.3f) .. (%.3f %.3f %.3f)\n", name,
                m.positions.size(), m.faces.size(), b.lo.x, b.lo.y, b.lo.z, b.hi.x, b.hi.y, b.hi.z);
}

// Builds both meshes afresh instead of reading back the written files, so the figures show the
// geometry before it is turned into text.
void print_summary() {
    media::Mesh vessel = media::build_vessel(), room = media::build_room();
    print_mesh("vessel", vessel);
    print_mesh("room (local)", room);
    media::ScreenExtent v = media::screen_extent(vessel, media::scene::object_world(0.0));
    // Normalised device y runs from -1 to 1, a span of 2, so halving the extent gives the share of
    // the frame height: -0.4 .. 0.6 prints as 0.5.
    std::printf(
        "vessel on screen: x %.3f .. %.3f, y %.3f .. %.3f (height fraction %.3f), depth %.3f .. %.3f\n",
        v.x_lo, v.x_hi, v.y_lo, v.y_hi, (v.y_hi - v.y_lo) / 2, v.depth_lo, v.depth_hi);
    // The eye at z = 4 is inside the room, whose walls stand at 1.5 * 3.5 = 5.25, so only depths
    // are printed. They run from about -1.25 to 9.25, and the far end must stay below the far
    // plane or the back wall is clipped.
    media::ScreenExtent r = media::screen_extent(room, media::scene::room_world());
    std::printf("room view depth: %.3f .. %.3f (far plane %.1f)\n", r.depth_lo, r.depth_hi,
                media::scene::kFar);
}

} // namespace

// Exit status is 0 on success, 1 when making or writing files fails and 2 for wrong usage.
int main(int argc, char** argv) {
    // Tested first because the check below turns away every argument count but 2.
    if (argc == 3 && std::string(argv[1]) == "--icons") {
        std::string error;
        if (!media::write_icons(argv[2], "bilateral-filter", error)) {
            std::fprintf(stderr, "make-media: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: make-media <output folder>\n       make-media --icons <output folder>\n");
        return 2;
    }
    std::vector<media::MediaFile> files = media::generate_media();
    std::string error;
    if (!media::write_media(argv[1], files, error)) {
        std::fprintf(stderr, "make-media: %s\n", error.c_str());
        return 1;
    }
    for (const media::MediaFile& f : files)
        std::printf("wrote %s/%s (%zu bytes)\n", argv[1], f.name.c_str(), f.bytes.size());
    print_summary();
    return 0;
}
