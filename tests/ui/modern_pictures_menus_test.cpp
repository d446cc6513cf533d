/*
 * Draws menu pictures in software from a fixture pack and compares them with known results. One
 * test walks the shared list of states, hashes each picture at two widths and looks the hash up in
 * a golden table. The other picks two states by slug and checks single pixels, a colour count and
 * the printed text. Both take the pack from an environment variable, stop if it did not load, and
 * reuse one pixel buffer, so a picture has to be read before the next draw replaces it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <algorithm>
#include <string>
#include <vector>

#include "support/fixture_pack.h"
#include "support/golden_pictures.h"
#include "ui/modern_picture_states.h"

namespace {

// Ties a menu's life to its menu_ptr, so it is destroyed even when a failed ASSERT returns from
// the test early.
struct menu_deleter {
    void operator()(modern_menu* menu) const { modern_menu_destroy(menu); }
};
using menu_ptr = std::unique_ptr<modern_menu, menu_deleter>;

// menus.pack from TOVA_MENUS_PACK; an unreadable one (status -1) when the variable is not set.
std::unique_ptr<fixture_pack_file> menus_pack_file() {
    const char* path = std::getenv("TOVA_MENUS_PACK");
    // An ASSERT cannot stand here: it returns without a value, and this function has to return a
    // pointer. The failure is recorded and the callers stop on the status.
    EXPECT_NE(path, nullptr) << "TOVA_MENUS_PACK is not set";
    return path ? fixture_pack_load(path) : std::make_unique<fixture_pack_file>();
}

// The FNV-1a hashes of every modern picture at two sizes: a regression guard of the whole look
// (background, chrome, pages, overlays, logo and loading screen, and a mod's 3D drivers) drawn
// in software.
TEST(ModernPictures, HashesHoldAndRepeat) {
    // The draws take the address of file->view, so this object has to live until the last of them.
    const auto file = menus_pack_file();
    ASSERT_EQ(file->status, 0);
    // Keys are the slug, a space and the width, exactly as the loop below builds them. The lookup
    // runs from the states to this table, so the rows of a removed or renamed state have to be
    // taken out by hand. Equal values can be right: transition-1-100 and transition-3-100 end in
    // the same picture at both sizes.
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
        {"time-trial 640", 0x3eb64c50u},
        {"time-trial 1280", 0xd2322d98u},
        {"time-trial-records 640", 0xa9414794u},
        {"time-trial-records 1280", 0xb0bf9b58u},
        {"character-random 640", 0x81a34de7u},
        {"character-random 1280", 0xa9243852u},
        {"character-moved 640", 0x9aff3545u},
        {"character-moved 1280", 0xa49dd781u},
        {"character-below 640", 0x93a6ca50u},
        {"character-below 1280", 0x392072afu},
        {"character-ready 640", 0x4eb541d5u},
        {"character-ready 1280", 0xda7b8c86u},
        {"character-3d 640", 0x85b531ffu},
        {"character-3d 1280", 0x97c522b3u},
        {"character-3d-ready 640", 0xa9dc4632u},
        {"character-3d-ready 1280", 0xfbfa1671u},
        {"loading-static 640", 0x180cd38fu},
        {"loading-static 1280", 0xd950e1d8u},
        {"loading-live 640", 0xa6b21ba8u},
        {"loading-live 1280", 0x67c2e83fu},
        {"setup-drop 640", 0x74024e3cu},
        {"setup-drop 1280", 0xb744952cu},
        {"setup-building 640", 0x7f3f457au},
        {"setup-building 1280", 0xafccb357u},
        {"setup-update 640", 0xed5681d0u},
        {"setup-update 1280", 0x1c5d43a4u},
        {"setup-preferences 640", 0xf8432472u},
        {"setup-preferences 1280", 0x30b1b895u},
        {"setup-start 640", 0xb6c6e0a6u},
        {"setup-start 1280", 0xafc5239fu},
        {"course-gp-cups 640", 0x7351579cu},
        {"course-gp-cups 1280", 0x575d4140u},
        {"course-gp-start 640", 0x0b7f1370u},
        {"course-gp-start 1280", 0xb07276a5u},
        {"course-time-trial 640", 0x1005706bu},
        {"course-time-trial 1280", 0x00ee16d1u},
        {"course-ghost-prompt 640", 0x5bde1fdbu},
        {"course-ghost-prompt 1280", 0x78705e7eu},
        {"course-battle 640", 0x9977faf6u},
        {"course-battle 1280", 0xff625c58u},
        {"course-3d 640", 0xc81e0be6u},
        {"course-3d 1280", 0x68c0420au},
        {"records-loading 640", 0x0d2792d1u},
        {"records-loading 1280", 0x179bae23u},
        {"records-best 640", 0x464243adu},
        {"records-best 1280", 0xa33cdd1fu},
        {"records-erase 640", 0xe3cbcd57u},
        {"records-erase 1280", 0xe6d32c9fu},
        {"records-ghosts 640", 0xd6cac247u},
        {"records-ghosts 1280", 0x7a984a61u},
        {"records-erase-ghost 640", 0x482387e6u},
        {"records-erase-ghost 1280", 0x5780d911u},
        {"options-game 640", 0xd409a24au},
        {"options-game 1280", 0x591f92ecu},
        {"options-controls-capture 640", 0x18f1e38du},
        {"options-controls-capture 1280", 0xab95cdcdu},
        {"options-enhancements 640", 0x0ce257d2u},
        {"options-enhancements 1280", 0x7d3a41c8u},
        {"options-mods 640", 0x3e87c47au},
        {"options-mods 1280", 0xfade9594u},
        {"options-games 640", 0x2a3a0217u},
        {"options-games 1280", 0x552a4f52u},
        {"options-graphics 640", 0xae3681e4u},
        {"options-graphics 1280", 0xe75e9715u},
        {"pause-1 640", 0xf4fabe21u},
        {"pause-1 1280", 0x0d4ea782u},
        {"pause-5 640", 0x0e561de3u},
        {"pause-5 1280", 0x70630301u},
        {"pause-graphics 640", 0xc3e63657u},
        {"pause-graphics 1280", 0x29fe41feu},
        {"results 640", 0x0d4cc6a4u},
        {"results 1280", 0x6c1f86a2u},
        {"results-wide 640", 0xb2f7f593u},
        {"results-wide 1280", 0xd19a93abu},
        {"results-3d 640", 0x6587f2cfu},
        {"results-3d 1280", 0x62d384ebu},
        {"transition-0-0 640", 0xfe48113fu},
        {"transition-0-0 1280", 0xe7da5538u},
        {"transition-0-55 640", 0x708b7e63u},
        {"transition-0-55 1280", 0x129662f6u},
        {"transition-0-100 640", 0xb61e200fu},
        {"transition-0-100 1280", 0x77b2f108u},
        {"transition-1-0 640", 0xc4d05d7fu},
        {"transition-1-0 1280", 0xf0b6a7d9u},
        {"transition-1-55 640", 0x59599691u},
        {"transition-1-55 1280", 0x4663e035u},
        {"transition-1-100 640", 0xe41029d5u},
        {"transition-1-100 1280", 0xa5d1a965u},
        {"transition-2-0 640", 0x3b5557b5u},
        {"transition-2-0 1280", 0xab992403u},
        {"transition-2-55 640", 0xe5375aa0u},
        {"transition-2-55 1280", 0x1a8a2f06u},
        {"transition-2-100 640", 0xaa814a05u},
        {"transition-2-100 1280", 0x320a6145u},
        {"transition-3-0 640", 0x86c7b312u},
        {"transition-3-0 1280", 0xb5373bfau},
        {"transition-3-55 640", 0x614b18f5u},
        {"transition-3-55 1280", 0x5d0d1cbcu},
        {"transition-3-100 640", 0xe41029d5u},
        {"transition-3-100 1280", 0xa5d1a965u},
    };
    // Starts empty and goes to draw by reference. After a draw it must hold width x height pixels,
    // because golden_picture_keep is told to read that many from data().
    std::vector<uint32_t> pixels;
    for (const modern_pictures::state& s : modern_pictures::states()) {
        for (int32_t width : {640, 1280}) {
            // Both widths divide by 16, so the 16:9 heights are exact: 360 and 720.
            const int32_t height = width * 9 / 16;
            uint32_t hashes[2];
            // Each of the two rounds makes its own menu, so nothing kept inside a menu object can
            // carry over. If the hashes still differ, the picture depends on something else, such
            // as unset memory or state shared by the process.
            for (uint32_t& h : hashes) {
                menu_ptr menu(modern_menu_create());
                // A state that cannot be drawn ends the whole test, while a wrong hash further
                // down is only recorded and the loop goes on.
                ASSERT_EQ(modern_pictures::draw(&file->view, s, menu.get(), pixels, width, height), 1) << s.slug;
                h = modern_pictures::hash(pixels);
            }
            EXPECT_EQ(hashes[0], hashes[1]) << s.slug << " " << width;
            const std::string key = std::string(s.slug) + " " + std::to_string(width);
            // Runs before the lookup, so a picture without a golden is handed over too. The buffer
            // holds the second round's pixels, while the lookup uses the first round's hash; they
            // belong together only if the check above held.
            EXPECT_EQ(golden_picture_keep(key, pixels.data(), size_t(width), size_t(height), size_t(width)), 1);
            // Has the form of a table entry, so after an intended change of look the text of the
            // failure can be pasted into expected.
            const std::string row = "{\"" + key + "\", " + golden_literal(hashes[0]) + "},";
            const auto found = expected.find(key);
            if (found == expected.end()) {
                ADD_FAILURE() << "no golden for " << key << "; add: " << row;
                // There is no entry to read, so the comparison below has to be skipped.
                continue;
            }
            EXPECT_TRUE(same_picture(key, hashes[0], found->second, row));
        }
    }
}

// The reference is used after the return, so states() has to give a lasting container. An unknown
// slug throws, and the test then fails with the slug as the exception's text.
const modern_pictures::state& state_named(const char* slug) {
    for (const modern_pictures::state& s : modern_pictures::states())
        if (std::string(s.slug) == slug) return s;
    throw std::logic_error(slug);
}

// Each channel of the canvas pixel at a design point within 2 of the colour's.
bool shows(const std::vector<uint32_t>& pixels, int32_t width, float design_x, float design_y, uint32_t colour) {
    // One factor serves both axes, so the canvas has to be 16:9 like the 1920-wide design. At
    // width 1280 it is 2/3: design point (258, 352) falls on pixel (172, 234), the fraction being
    // cut off.
    const float scale = float(width) / 1920.0f;
    // The index is not checked, so the design point has to lie inside the canvas.
    const uint32_t p = pixels[size_t(design_y * scale) * size_t(width) + size_t(design_x * scale)];
    // Only the three low bytes are compared; the top byte, alpha, is left out. A channel of 0x40
    // matches 0x42 but not 0x43.
    for (int shift : {0, 8, 16}) {
        const int a = int((p >> shift) & 0xFF), b = int((colour >> shift) & 0xFF);
        if (a - b > 2 || b - a > 2) return false;
    }
    return true;
}

// A mod's 3D drivers on the character page: each grid tile shows the driver's portrait, and the
// highlighted driver with a model stands on the pedestal as its render (its cube's material
// colour, drawn unlit, fills a large part of the preview's side). On the results screen the rows
// of such drivers show their portraits.
TEST(ModernPictures, AModsThreeDDriversShowTheirPortraitsAndTheirModel) {
    const auto file = menus_pack_file();
    ASSERT_EQ(file->status, 0);
    constexpr int32_t width = 1280, height = 720;
    std::vector<uint32_t> pixels;
    menu_ptr menu(modern_menu_create());
    // Capturing starts after the menu is made, so the text compared below is exactly what this one
    // draw prints. A further line from the draw would fail the test.
    testing::internal::CaptureStdout();
    ASSERT_EQ(modern_pictures::draw(&file->view, state_named("character-3d"), menu.get(), pixels, width, height), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Menu driver model: driver=44 kart=7 triangles=24 rigged=1\n");
    // Tiles 0 to 3 and 5 of the page hold drivers 40 to 44; tile k's centre is at
    // (258 + 226 (k mod 3), 352 + 226 (k / 3)).
    const uint32_t tiles[5] = {0, 1, 2, 3, 5};
    // The index i gives the driver and tiles[i] its place. For i = 4 that is driver 44 on tile 5,
    // column 2 and row 1, with its centre at design point (710, 578), pixel (473, 385).
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_TRUE(shows(pixels, width, 258.0f + 226.0f * float(tiles[i] % 3), 352.0f + 226.0f * float(tiles[i] / 3),
                          modern_pictures::mod_3d_portrait_colour(modern_pictures::MOD_3D_FIRST_DRIVER + i)))
            << "tile " << tiles[i];
    // Counts the cube's colour in the right half of each row only, columns 640 to 1279. The match
    // is exact, without the tolerance of shows(), because unlit drawing leaves the material colour
    // unchanged.
    size_t cube = 0;
    for (int32_t y = 0; y < height; ++y)
        cube += size_t(std::count(pixels.begin() + y * width + width / 2, pixels.begin() + (y + 1) * width, 0xFFE04020u));
    // A lower bound, not an exact count: 20000 is about 4% of the 460800 pixels searched, so small
    // changes of the cube's outline do not matter.
    EXPECT_GT(cube, 20000u) << "the driver's cube on the pedestal";

    // Uses the menu that has just drawn the character page, so the results page is also checked on
    // a menu that is not new.
    ASSERT_EQ(modern_pictures::draw(&file->view, state_named("results-3d"), menu.get(), pixels, width, height), 1);
    // Rows 5 and 6 (top 556 and 640) have their portraits centred 142 right of the row's left edge at 100.
    EXPECT_TRUE(shows(pixels, width, 242, 594, modern_pictures::mod_3d_portrait_colour(modern_pictures::MOD_3D_MODEL_DRIVER)));
    // Both centres lie 38 below the top of their row: 556 + 38 = 594 and 640 + 38 = 678. On this
    // canvas they are pixels (161, 396) and (161, 452).
    EXPECT_TRUE(shows(pixels, width, 242, 678, modern_pictures::mod_3d_portrait_colour(modern_pictures::MOD_3D_FIRST_DRIVER)));
}

}  // namespace
