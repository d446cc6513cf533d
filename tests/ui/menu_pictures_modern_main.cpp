// menu_pictures_modern PACK DIR: draws every state of modern_picture_states.h from the pack at
// 1920 x 1080 and 1280 x 720, writes DIR/<state>-<width>.ppm for each and prints one line
// "<state> <width>x<height> <FNV-1a of the pixels>" per picture. Exit status 0 when every
// picture was drawn and written.
#include <cstdio>
#include <vector>

#include "frame/software_frame.h"
#include "support/fixture_pack.h"
#include "ui/modern_picture_states.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: menu_pictures_modern PACK DIR\n");
        return 2;
    }
    const auto file = fixture_pack_load(argv[1]);
    if (file->status != 0) {
        std::fprintf(stderr, "menu_pictures_modern: %s is not a readable pack\n", argv[1]);
        return 1;
    }
    modern_menu* menu = modern_menu_create();
    if (!menu) return 1;
    int failures = 0;
    std::vector<uint32_t> pixels;
    for (const modern_pictures::state& s : modern_pictures::states()) {
        for (const auto& size : {std::pair<int32_t, int32_t>{1920, 1080}, std::pair<int32_t, int32_t>{1280, 720}}) {
            if (!modern_pictures::draw(&file->view, s, menu, pixels, size.first, size.second)) {
                std::fprintf(stderr, "menu_pictures_modern: %s %dx%d was not drawn\n", s.slug, size.first,
                             size.second);
                ++failures;
                continue;
            }
            orvane_software_frame frame{};
            orvane_software_frame_init(&frame, pixels.data(), size_t(size.first), size_t(size.second));
            char path[4096];
            std::snprintf(path, sizeof path, "%s/%s-%d.ppm", argv[2], s.slug, size.first);
            if (orvane_software_frame_write_ppm(&frame, path) != 1) {
                std::fprintf(stderr, "menu_pictures_modern: cannot write %s\n", path);
                ++failures;
                continue;
            }
            std::printf("%s %dx%d %08x\n", s.slug, size.first, size.second, modern_pictures::hash(pixels));
        }
    }
    modern_menu_destroy(menu);
    return failures == 0 ? 0 : 1;
}
