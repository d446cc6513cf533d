#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/fixture_pack.h"
#include "ui/modern_picture_states.h"

namespace {

struct menu_deleter {
    void operator()(modern_menu* menu) const { modern_menu_destroy(menu); }
};
using menu_ptr = std::unique_ptr<modern_menu, menu_deleter>;

// The FNV-1a hashes of every modern picture at two sizes: a regression guard of the whole look
// (background, chrome, pages, logo and loading screen) drawn in software.
TEST(ModernPictures, HashesHoldAndRepeat) {
    const char* path = std::getenv("TOVA_MENUS_PACK");
    ASSERT_NE(path, nullptr) << "TOVA_MENUS_PACK is not set";
    const auto file = fixture_pack_load(path);
    ASSERT_EQ(file->status, 0);
    const std::map<std::string, uint32_t> expected = {
        {"title-intro 640", 0xc12b689du},
        {"title-intro 1280", 0xb81601b7u},
        {"title-menu 640", 0x3e27d5e8u},
        {"title-menu 1280", 0x1f8a37c9u},
        {"mode-entering 640", 0x925a6865u},
        {"mode-entering 1280", 0xba1fd186u},
        {"choosing-players 640", 0x2c96e7edu},
        {"choosing-players 1280", 0xae02e199u},
        {"mode 640", 0xffc529c5u},
        {"mode 1280", 0x346ef639u},
        {"class 640", 0x7007ef33u},
        {"class 1280", 0x698916cfu},
        {"quick-options 640", 0x9d46966au},
        {"quick-options 1280", 0x84db4524u},
        {"loading-static 640", 0x180cd38fu},
        {"loading-static 1280", 0xd950e1d8u},
        {"loading-live 640", 0xa6b21ba8u},
        {"loading-live 1280", 0x67c2e83fu},
    };
    std::vector<uint32_t> pixels;
    for (const modern_pictures::state& s : modern_pictures::states()) {
        for (int32_t width : {640, 1280}) {
            const int32_t height = width * 9 / 16;
            uint32_t hashes[2];
            for (uint32_t& h : hashes) {
                menu_ptr menu(modern_menu_create());
                ASSERT_EQ(modern_pictures::draw(&file->view, s, menu.get(), pixels, width, height), 1) << s.slug;
                h = modern_pictures::hash(pixels);
            }
            EXPECT_EQ(hashes[0], hashes[1]) << s.slug << " " << width;
            const std::string key = std::string(s.slug) + " " + std::to_string(width);
            const auto found = expected.find(key);
            if (found == expected.end()) {
                ADD_FAILURE() << key << " 0x" << std::hex << hashes[0];
                continue;
            }
            EXPECT_EQ(hashes[0], found->second) << key << " 0x" << std::hex << hashes[0];
        }
    }
}

}  // namespace
