// menus.pack as the CTest fixture writes it: the classic menus configure from it, and every menu
// picture and animation is there in the shape its screen needs, each in a colour of its own.
#include "support/menus_pack.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "frontend/frontend_config.h"
#include "frontend/frontend_flow.h"
#include "pack/asset_pack_kind.h"
#include "pack/native_image.h"
#include "support/fixture_pack.h"

namespace {

class MenusPack : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = menus_pack_path();
        ASSERT_NE(path, nullptr) << "TOVA_MENUS_PACK is not set";
        pack = fixture_pack_load(path);
        ASSERT_EQ(pack->status, 0) << path;
    }
    const orvane_asset_pack* view() const { return &pack->view; }
    bool image(uint32_t id, orvane_native_image* out) const {
        orvane_asset_pack_section s{};
        return orvane_asset_pack_find_section(view(), ORVANE_KIND_NATIVE_IMAGE, id, &s) == 0 &&
               orvane_native_image_open(s.data, s.size, out) == 1;
    }
    bool animation(uint32_t id, orvane_native_animation* out) const {
        orvane_asset_pack_section s{};
        return orvane_asset_pack_find_section(view(), ORVANE_KIND_NATIVE_IMAGE, id, &s) == 0 &&
               orvane_native_animation_open(s.data, s.size, out) == 1;
    }
    std::unique_ptr<fixture_pack_file> pack;
};

TEST_F(MenusPack, FileIsTheDeterministicImage) { EXPECT_EQ(pack->bytes, menus_pack_image()); }

TEST_F(MenusPack, ConfiguresTheMenus) {
    orvane_frontend_driver_slot slots[72]{};
    orvane_frontend_course_set sets[64]{};
    orvane_frontend_config config{};
    ASSERT_EQ(build_frontend_config(view(), slots, sets, &config), 1);
    EXPECT_EQ(config.slot_count, 18u) << "the roster fills a second page";
    for (uint32_t s = 9; s < 18; ++s) {
        const uint32_t k = s < 13 ? s - 9 : s - 10;  // the centre cell 13 stays empty
        if (s == 13) {
            EXPECT_EQ(slots[s].character_id, 0u);
            continue;
        }
        EXPECT_EQ(slots[s].character_id, 20 + k) << s;
        EXPECT_EQ(slots[s].present, 1) << s;
        EXPECT_EQ(slots[s].base_cell, k < 4 ? k : k + 1) << s;
        EXPECT_EQ(slots[s].roster_cell, k < 4 ? k : k + 1) << s;
        EXPECT_EQ(slots[s].voice_id, k + 1) << s;
    }
    ASSERT_EQ(config.course_set_count, 6u);
    EXPECT_EQ(sets[4].course_id, 5u);
    EXPECT_EQ(sets[4].group, 10);
    EXPECT_EQ(sets[5].slot, 1);

    orvane_frontend_cup cup{};
    ASSERT_EQ(orvane_frontend_gp_cup(view(), 0, &cup), 1);
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(cup.course_ids[k], k + 1);
        EXPECT_EQ(cup.base_numbers[k], k);
    }
    uint16_t song = 0;
    ASSERT_EQ(orvane_frontend_course_song(view(), 1, &song), 1);
    EXPECT_EQ(song, 3);
    ASSERT_EQ(orvane_frontend_course_song(view(), 6, &song), 1);
    EXPECT_EQ(song, 7);

    auto flow = std::make_unique<orvane_frontend_flow>();
    ASSERT_EQ(orvane_frontend_flow_init(flow.get(), &config), 1);
    ASSERT_EQ(orvane_frontend_flow_settle_title(flow.get()), 1);
    ASSERT_EQ(orvane_frontend_configure_motion(view(), flow.get()), 1);
    EXPECT_EQ(flow->motion_installed, 1);
    EXPECT_EQ(flow->heading_art_changed, 0) << "the strips are as imported";
    EXPECT_EQ(flow->title_cursor_sine[7], 32768u) << "the quarter turn";
    const uint32_t strips[4] = {0x21001, 0x22000, 0x23010, 0x23011};
    for (uint32_t q = 0; q < 4; ++q) {
        const orvane_frontend_heading_group& g = flow->heading_rules.groups[q];
        EXPECT_EQ(g.letter_count, 3 + q);
        EXPECT_EQ(g.strip_image_id, strips[q]);
        for (uint32_t i = 0; i < g.letter_count; ++i) {
            EXPECT_EQ(g.letters[i].image_id, 0x29000 + 32 * q + i);
            orvane_native_image letter{};
            EXPECT_TRUE(image(g.letters[i].image_id, &letter)) << q << "," << i;
        }
    }
    orvane_frontend_motion motion{};
    ASSERT_EQ(orvane_frontend_motion_load(view(), &motion), 1);
    EXPECT_EQ(motion.size, 4288u + 4u * 12u + 18u * 8u);
}

TEST_F(MenusPack, EveryMenuPictureAndAnimationOpensInItsOwnColour) {
    const std::vector<menus_pack_art> art = menus_pack_art_list();
    std::set<uint32_t> ids, colours;
    size_t pictures = 0;
    for (const menus_pack_art& a : art) {
        EXPECT_TRUE(ids.insert(a.id).second) << std::hex << a.id;
        if (a.animation) {
            orvane_native_animation anim{};
            ASSERT_TRUE(animation(a.id, &anim)) << std::hex << a.id;
            for (uint32_t tick : {0u, 4u}) {
                orvane_native_image frame{};
                EXPECT_TRUE(image(orvane_native_animation_frame(&anim, tick), &frame)) << std::hex << a.id;
            }
            continue;
        }
        orvane_native_image img{};
        ASSERT_TRUE(image(a.id, &img)) << std::hex << a.id;
        EXPECT_EQ(img.width, a.width) << std::hex << a.id;
        EXPECT_EQ(img.height, a.height) << std::hex << a.id;
        EXPECT_EQ(img.anchor_x, a.anchor_x) << std::hex << a.id;
        EXPECT_EQ(img.anchor_y, a.anchor_y) << std::hex << a.id;
        EXPECT_EQ(orvane_native_image_pixel(&img, 0, 0), a.colour) << std::hex << a.id;
        EXPECT_EQ(orvane_native_image_pixel(&img, a.width - 1u, a.height - 1u), a.colour) << std::hex << a.id;
        EXPECT_TRUE(colours.insert(a.colour).second) << "colour repeated at " << std::hex << a.id;
        ++pictures;
    }
    EXPECT_EQ(colours.size(), pictures);
}

// The shapes the screens require, by id: (width, height), 0 where any value does.
TEST_F(MenusPack, ShapesTheScreensRequire) {
    struct Shape {
        uint32_t id;
        uint16_t width, height;
    };
    const Shape shapes[] = {
        {0x26080, 768, 16},    // font strip: 8-pixel cells, 16 rows
        {0x26081, 24, 24},     // window frame: nine 8 x 8 tiles
        {0x21002, 256, 256},   // menu pattern
        {0x21006, 256, 256},   // base pattern
        {0x21003, 256, 256},   // rotating layer
        {0x23000, 256, 1792},  // cup 0 pattern: seven variants
        {0x23001, 256, 256},   // one variant
        {0x23020, 256, 256},   // cup rotating layer
        {0x23804, 256, 256},   // records pattern
        {1, 240, 160},         // stock title
        {0x20500, 240, 160},   // variant 1 title
        {0x20400, 240, 160},   // variant 2 title
        {0x20900, 256, 256},   // wide sky, variant 0
        {0x20901, 256, 512},   // wide band
        {0x20904, 256, 2048},  // wide sky, variant 2: eight frames
        {0x20905, 256, 512},
        {0x22400 + 8 * 20 + 5, 16, 16},  // roster icon: exactly 16 x 16
    };
    for (const Shape& s : shapes) {
        orvane_native_image img{};
        ASSERT_TRUE(image(s.id, &img)) << std::hex << s.id;
        EXPECT_EQ(img.width, s.width) << std::hex << s.id;
        EXPECT_EQ(img.height, s.height) << std::hex << s.id;
    }
    // Strips of equal cells: title chrome 16 cells, highlighted entries 4.
    for (uint32_t n = 0; n < 4; ++n) {
        orvane_native_image img{};
        ASSERT_TRUE(image(0x20800 + n, &img));
        EXPECT_EQ(img.height % 16, 0);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        orvane_native_image img{};
        ASSERT_TRUE(image(0x20810 + i, &img));
        EXPECT_EQ(img.height % 4, 0);
    }
    // Roster labels are at most 40 x 16.
    for (uint32_t k = 0; k < MENUS_PACK_ROSTER_COUNT; ++k) {
        orvane_native_image img{};
        ASSERT_TRUE(image(0x22400 + 8 * (MENUS_PACK_FIRST_ROSTER_DRIVER + k) + 6, &img));
        EXPECT_LE(img.width, 40);
        EXPECT_LE(img.height, 16);
    }
    // Portrait animations: idle and selected loop, confirmed holds its last frame.
    for (uint32_t k = 0; k < 3; ++k) {
        orvane_native_animation anim{};
        ASSERT_TRUE(animation(0x22100 + k, &anim));
        EXPECT_EQ(anim.loops, k != 2 ? 1 : 0);
    }
    // Pause labels are indexed, so the highlight's palette cycle reaches them.
    for (uint32_t id : {0x24100u, 0x24205u}) {
        orvane_native_image img{};
        ASSERT_TRUE(image(id, &img));
        EXPECT_NE(img.palette, nullptr) << std::hex << id;
    }
    // The title-backgrounds stamp belongs to its own pack, never to the game pack.
    orvane_asset_pack_section s{};
    EXPECT_NE(orvane_asset_pack_find_section(view(), ORVANE_KIND_NATIVE_IMAGE, ORVANE_TITLE_STAMP_IMAGE_ID, &s), 0);
}

}  // namespace
