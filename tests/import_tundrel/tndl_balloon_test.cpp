// The hot-air balloon: the cycle its rise and fall settles into, and the rig and row built from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_tundrel/tndl_actors.h"
#include "pack/asset_pack.h"
#include "support/ferrow_course.h"
#include "support/tundrel_actors.h"
#include "support/tundrel_cartridge.h"

TEST(TundrelBalloon, TheCycleSettlesAndBecomesTheRig) {
    int32_t samples[1024];
    ASSERT_EQ(tndl_balloon_cycle(samples), 335u);
    // It falls from 300 units at 2 a step, brakes below 18 and stops about 41 units lower.
    EXPECT_EQ(samples[0], -1507172);  // -23.0 units
    // The balloon has to be higher at sample 150 than at the start, so a cycle that stays flat or
    // only falls is refused.
    EXPECT_GT(samples[150], samples[0]);

    std::vector<uint8_t> seg(0x10000, 0);
    tundrel_triangle_list(seg, 0x100, 0xF960);
    tundrel_triangle_list(seg, 0x100, 0xF650);
    segment_table table{};
    table.views[6] = {seg.data(), seg.size()};
    tova_rom_import_result result{};
    std::string message;
    // Sixteen zero bytes serve as the cartridge, so the position checked below cannot have been
    // read from it; only segment 6 is supplied.
    ASSERT_EQ(tundrel_actor_run(
                  std::vector<uint8_t>(16, 0), table, 8, [&](tndl_actor_pass* pass) {
                      tndl_balloon(pass);
                      const frrw_model_builder& course = *pass->course;
                      ASSERT_EQ(course.tables[FRRW_OBJS].row_count, 1u);
                      // The position is -176 and -2323 source units at 5 m per 88: -176 gives
                      // -655360 and -2323 gives -8650007 after truncation. The height stays 0
                      // because the rig carries the rise and fall.
                      const uint32_t row[16] = {0x543700EB, 96, 0x54500900, static_cast<uint32_t>(-655360),
                                                static_cast<uint32_t>(-8650007), 0, 0, 0, 0, 0x40000000, 0x10000, 0x10000,
                                                0x10000, 0xFFFFFFFF, 0, 4};
                      for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(ferrow_row_word(course, FRRW_OBJS, 0, k), row[k]) << k;
                      // The object's PROP rows start at 0, so rows 2 and 3 are the last two of its
                      // four. In 16.16 this value is -128.
                      EXPECT_EQ(ferrow_row_word(course, FRRW_PROP, 2, 2), 0xFF800000u);
                      EXPECT_EQ(ferrow_row_word(course, FRRW_PROP, 3, 2), 0xFFF0Fu);
                      // The balloon takes none of the course's limited collidable places.
                      EXPECT_EQ(*pass->collidables, 0u);
                  },
                  &message, &result),
              1)
        << message;
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);
    orvane_asset_pack_section rig{};
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 109, 0x54500900, &rig), 0);
    // 335 samples held for two frames each give 670.
    EXPECT_EQ(orvane_le32(rig.data + 16), 670u);  // one node, two frames a sample
    const uint32_t vertices_count = orvane_le32(rig.data + 4);
    // The poses follow 32 bytes, the vertex count rounded up to a multiple of 4, and 16 bytes
    // more. With 5 vertices that is 32 + 8 + 16 = 56.
    const uint64_t poses = 32 + ((vertices_count + 3) & ~3u) + 16;
    // A pose is twelve words, 48 bytes, and the word at 44 is its vertical shift. Sample 0
    // converts as -1507172 * 5 / 88 = -85634 after truncation.
    EXPECT_EQ(static_cast<int32_t>(orvane_le32(rig.data + poses + 44)), -85634);
    // The second frame repeats the first because both come from the same sample.
    EXPECT_EQ(orvane_le32(rig.data + poses + 48 + 44), orvane_le32(rig.data + poses + 44));
    tova_rom_import_free(&result);
}
