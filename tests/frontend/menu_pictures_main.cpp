// menu_pictures PACK DIR: draws every menu state of menu_picture_states.h from the pack, 240 and
// 400 wide, and writes DIR/<state>-<width>.ppm for each. Exit status 0 when every picture was
// drawn and written.
#include <cstdio>
#include <vector>

#include "frontend/menu_picture_states.h"
#include "support/fixture_pack.h"

// Returns 2 for wrong arguments and 1 when the pack cannot be read, does not configure the menus,
// or any picture fails. A failed picture does not stop the run: the rest are still drawn, and the
// count printed at the end covers only those written.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: menu_pictures PACK DIR\n");
        return 2;
    }
    const auto file = fixture_pack_load(argv[1]);
    if (file->status != 0) {
        std::fprintf(stderr, "menu_pictures: %s is not a readable pack\n", argv[1]);
        return 1;
    }
    // A reference into the loaded file, which must therefore outlive every draw.
    const orvane_asset_pack& pack = file->view;
    menu_pictures::configured config;
    if (!menu_pictures::configure(&pack, config)) {
        std::fprintf(stderr, "menu_pictures: %s does not configure the menus\n", argv[1]);
        return 1;
    }
    int failures = 0, written = 0;
    for (const menu_pictures::state& s : menu_pictures::states()) {
        // Each state changes its own copy of the configured flow, so the order of the states does
        // not matter. Both widths can share that copy because drawing leaves it unchanged.
        const auto flow = menu_pictures::flow_for(config, s);
        for (size_t width : {size_t{240}, size_t{400}}) {
            menu_pictures::picture p(width, 1);
            const int status = menu_pictures::draw(&pack, *flow, s, p);
            char path[4096];
            std::snprintf(path, sizeof path, "%s/%s-%zu.ppm", argv[2], s.slug, width);
            if (status != 0) {
                std::fprintf(stderr, "menu_pictures: %s %zu wide: status %d\n", s.slug, width, status);
                ++failures;
            } else if (orvane_software_frame_write_ppm(&p.frame, path) != 1) {
                std::fprintf(stderr, "menu_pictures: cannot write %s\n", path);
                ++failures;
            } else {
                ++written;
            }
        }
    }
    std::printf("menu_pictures: %d pictures written to %s\n", written, argv[2]);
    return failures == 0 ? 0 : 1;
}
