// The fire statues of course 2: the flame rigs that swell during the three breaths and hide in
// between, the statues' routes with their origin legs, and the trains of flames 4 ticks apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_tundrel/tndl_fire.h"
#include "pack/asset_pack.h"
#include "support/ferrow_course.h"
#include "support/import_harness.h"
#include "support/tundrel_actors.h"
#include "support/tundrel_cartridge.h"

namespace {

// Scale of node 0 in frame `frame` of a one-node rig.
uint32_t rig_scale(const orvane_asset_pack_section& rig, uint32_t frame) {
    const uint32_t vertices = orvane_le32(rig.data + 4);
    const uint64_t poses = 4 + 28 + ((vertices + 3) & ~3u) + 16;
    return orvane_le32(rig.data + poses + 48 * uint64_t{frame});
}

}  // namespace

TEST(TundrelFire, FlamesSwellInTheirBreathsAndFollowTheStatue) {
    tundrel_image image = tundrel_image_make();
    const std::vector<uint8_t> statues = {0x00, 0x10, 0x00, 0x20, 0x00, 0x30, 0xFF, 0x00, 0x00, 0x10, 0x01, 0x00,
                                          0x00, 0x50, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x00};
    image.plant(0xE6328, statues);
    std::vector<uint8_t> seg13(0x2C100, 0x80);
    tova_rom_import_result result{};
    std::string message;
    segment_table table{};
    table.views[13] = {seg13.data(), seg13.size()};
    ASSERT_EQ(tundrel_actor_run(
                  image.bytes, table, 2, [&](tndl_actor_pass* pass) {
                      tndl_fire_statues(pass);
                      const frrw_model_builder& course = *pass->course;
                      EXPECT_EQ(*pass->scenery_meshes, 2u);
                      EXPECT_EQ(*pass->collidables, 0u);  // flames do not hit
                      ASSERT_EQ(course.tables[FRRW_OBJS].row_count, 20u + 4 * 10);
                      ASSERT_EQ(course.tables[FRRW_RTHD].row_count, 5u);
                      // 72 route points; the three origin points before a breath are held: 75 nodes.
                      EXPECT_EQ(ferrow_row_word(course, FRRW_RTHD, 0, 2), 75u);
                      // Flame i of a statue runs 4 i ticks behind flame 0.
                      const uint32_t phases[3][2] = {{0, 0}, {1, 956}, {19, 884}};
                      for (const auto& p : phases) {
                          const uint32_t first = ferrow_row_word(course, FRRW_OBJS, p[0], 14);
                          EXPECT_EQ(ferrow_row_word(course, FRRW_OBJS, p[0], 15), 4u);
                          EXPECT_EQ(ferrow_row_word(course, FRRW_PROP, first + 3, 2), p[1]) << p[0];
                      }
                      EXPECT_EQ(ferrow_row_word(course, FRRW_OBJS, 0, 0), 0x543700EEu);
                      EXPECT_EQ(ferrow_row_word(course, FRRW_OBJS, 0, 2), 0x54500300u);
                      EXPECT_EQ(ferrow_row_word(course, FRRW_OBJS, 0, 13), 0u);
                      EXPECT_EQ(ferrow_row_word(course, FRRW_OBJS, 20, 2), 0x54500301u);
                      EXPECT_EQ(ferrow_row_word(course, FRRW_OBJS, 20, 3), static_cast<uint32_t>(16 * 327680 / 88));  // small statue 0 x
                      EXPECT_EQ(ferrow_row_word(course, FRRW_OBJS, 20, 13), 1u);
                  },
                  &message, &result),
              1)
        << message;

    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);
    orvane_asset_pack_section large{}, small{};
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 109, 0x54500300, &large), 0);
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 109, 0x54500301, &small), 0);
    const struct {
        uint32_t frame, large, small;
    } frames[] = {
        {0, 0x10000, 0x8000},
        {1, 0x10000, 0x8000},
        {2, 0x10000 + 0x199A, 0x8000 + 0x666},
        {42, 0x10000 + 21 * 0x199A, 0x10000},  // the small flame reaches 1 at e = 21
        {45, 209724, 0x10000},
        {46, 0, 0},
        {179, 0, 0},
        {180, 0x10000, 0x8000},
        {405, 209724, 0x10000},
        {406, 0, 0},
        {959, 0, 0},
    };
    for (const auto& f : frames) {
        EXPECT_EQ(rig_scale(large, f.frame), f.large) << f.frame;
        EXPECT_EQ(rig_scale(small, f.frame), f.small) << f.frame;
    }
    tova_rom_import_free(&result);
}
