// Snowmen and moles: the snowman's wobbling head rig and hazard rows, the moles' cycles, rise
// heights, staggered phases and flipbooks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "import_tundrel/tndl_actors.h"
#include "pack/asset_pack.h"
#include "support/ferrow_course.h"
#include "support/tundrel_actors.h"
#include "support/tundrel_cartridge.h"

namespace {

// The expected conversion, kept separate from the importer's own: 88 units are 5 m, or 327680 in
// 16.16. It widens to 64 bits because the product can exceed 32, and truncates toward zero.
int32_t metres(int32_t units) { return static_cast<int32_t>(int64_t{units} * 327680 / 88); }

// Writes big-endian. The value passes through uint16_t first so that the shift works on a
// non-negative number and the high byte of a negative coordinate comes out right.
void put16(std::vector<uint8_t>& bytes, size_t at, int16_t v) {
    bytes[at] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8), bytes[at + 1] = static_cast<uint8_t>(v);
}

}  // namespace

TEST(TundrelSnowmen, HeadsWobbleAboutTheNeck) {
    // The tilt moves in steps of 1024 every four frames and swings once each way in 64 frames: up
    // to 4096 at frame 16, through 0 at 32, down to -4096 at 48. A full turn is 65536, so 4096 is
    // 22.5 degrees.
    const struct {
        uint32_t frame;
        int16_t tilt;
    } tilts[] = {{0, 0}, {3, 0}, {4, 1024}, {15, 3072}, {16, 4096}, {31, 1024}, {32, 0}, {47, -3072}, {48, -4096}, {63, -1024}};
    for (const auto& t : tilts) EXPECT_EQ(tndl_snowman_tilt(t.frame), t.tilt) << t.frame;

    tundrel_image image = tundrel_image_make();
    std::vector<uint8_t> records(8 * 19, 0);
    // Only record 2 is filled, in the order x, height, z. The other 18 stay zero and must still
    // produce rows.
    put16(records, 8 * 2, 100), put16(records, 8 * 2 + 2, 20), put16(records, 8 * 2 + 4, -300);
    image.plant(0xE6AE8, records);
    static std::vector<uint8_t> seg6(0x7000, 0x11);
    segment_table table{};
    // The table holds a pointer into seg6 and no copy, so that storage has to stay in place during
    // the run.
    table.views[6] = {seg6.data(), seg6.size()};
    tova_rom_import_result result{};
    std::string message;
    ASSERT_EQ(tundrel_actor_run(
                  image.bytes, table, 5, [&](tndl_actor_pass* pass) {
                      tndl_snowmen(pass);
                      const frrw_model_builder& b = *pass->course;
                      ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 19u);
                      EXPECT_EQ(*pass->collidables, 19u);
                      // All 19 snowmen share one mesh, which is why the scenery count rises by one
                      // and not by 19.
                      EXPECT_EQ(*pass->scenery_meshes, 1u);
                      EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, 2, 0), 0x543700E5u);
                      EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, 2, 3)), metres(100));
                      EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, 2, 4)), metres(-300));
                      // Height moves from the second place in the source record to the last of the
                      // three position words, and 20 + 3 gives 23.
                      EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, 2, 5)), metres(23));  // 3 units up
                      EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, 2, 10), 0x199Au);
                      EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, 2, 15), 3u);
                      // Word 14 of the object row is the index of its first property row, so
                      // adding 1 selects the second property. The value 7447 equals metres(2),
                      // which is 655360 / 88 truncated.
                      EXPECT_EQ(ferrow_row_word(b, FRRW_PROP, ferrow_row_word(b, FRRW_OBJS, 2, 14) + 1, 2), 7447u);
                  },
                  &message, &result),
              1)
        << message;
    orvane_asset_pack pack{};
    // The opened pack is read in place, so the result buffer is released only after the last
    // check.
    ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);
    orvane_asset_pack_section rig{};
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 109, 0x54500600, &rig), 0);
    const uint32_t vertices = orvane_le32(rig.data + 4);
    ASSERT_EQ(vertices, 8u);
    // One pose for each frame of the 64-frame wobble, as the rig has a single node.
    EXPECT_EQ(orvane_le32(rig.data + 16), 64u);
    // The body's four vertices belong to no node, the head's to node 0.
    const uint8_t nodes[8] = {255, 255, 255, 255, 0, 0, 0, 0};
    for (uint32_t v = 0; v < 8; ++v) EXPECT_EQ(rig.data[32 + v], nodes[v]) << v;
    // The poses follow a 32-byte header, one node byte for each of the 8 vertices and a further 16
    // bytes.
    const uint8_t* poses = rig.data + 32 + 8 + 16;
    // A pose is three rows of four 16.16 words, with the translation as the last word of each row.
    // Frame 0 has no tilt, so it must be the identity exactly.
    const uint32_t identity[12] = {0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0};
    for (uint32_t w = 0; w < 12; ++w) EXPECT_EQ(orvane_le32(poses + 4 * w), identity[w]) << w;
    // Frame 16: 22.5 degrees about the horizontal axis through the neck, 50 units up.
    const uint8_t* tilted = poses + 48 * 16;
    // The pivot height p is 50 units: 50 * 327680 / 88 = 186181 after truncation.
    const double s = std::sin(M_PI / 8) * 65536, c = std::cos(M_PI / 8) * 65536, p = 186181;
    EXPECT_NEAR(static_cast<int32_t>(orvane_le32(tilted)), c, 2);
    EXPECT_NEAR(static_cast<int32_t>(orvane_le32(tilted + 8)), s, 2);
    // The translation is the pivot minus the rotated pivot. For (0, 0, p) the rotation gives (s *
    // p, 0, c * p), so adding -s * p and p - c * p returns the neck to where it was. The
    // tolerances allow for rounding in the integer arithmetic.
    EXPECT_NEAR(static_cast<int32_t>(orvane_le32(tilted + 12)), -s * p / 65536, 8);
    EXPECT_NEAR(static_cast<int32_t>(orvane_le32(tilted + 32)), -s, 2);
    EXPECT_NEAR(static_cast<int32_t>(orvane_le32(tilted + 44)), p - c * p / 65536, 8);
    tova_rom_import_free(&result);
}

TEST(TundrelMoles, HolesPopUpInTurn) {
    EXPECT_EQ(tndl_mole_cycle(8, 5), 252u);
    EXPECT_EQ(tndl_mole_cycle(11, 8), 216u);
    EXPECT_EQ(tndl_mole_cycle(12, 8), 236u);
    // Heights for steps 0 to 29: a climb to 2304 that is held for seven steps, a dip to 1280, then
    // a leap that peaks at 6930 and comes back to 0, so the mole starts and ends at the same
    // level.
    const int64_t heights[30] = {0, 358, 716, 1074, 1432, 1790, 2148, 2304, 2304, 2304, 2304, 2304, 2304, 1792, 1280,
                                 1626, 3150, 4418, 5430, 6186, 6686, 6930, 6918, 6650, 6126, 5346, 4310, 3018, 1470, 0};
    for (int64_t j = 0; j < 30; ++j) EXPECT_EQ(tndl_mole_height(j), heights[j]) << j;

    tundrel_image image = tundrel_image_make();
    // Each of the 31 holes takes three 16-bit values. They fall into groups of 8, 11 and 12, which
    // start at rows 0, 8 and 19.
    std::vector<uint8_t> holes(6 * 31, 0);
    put16(holes, 0, 500), put16(holes, 2, 9), put16(holes, 4, -40);
    image.plant(0xE6F60, holes);
    static std::vector<uint8_t> seg6(0x14000, 0x11);
    segment_table table{};
    table.views[6] = {seg6.data(), seg6.size()};
    tova_rom_import_result result{};
    std::string message;
    ASSERT_EQ(tundrel_actor_run(
                  image.bytes, table, 9, [&](tndl_actor_pass* pass) {
                      tndl_moles(pass);
                      const frrw_model_builder& b = *pass->course;
                      ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 31u);
                      EXPECT_EQ(*pass->collidables, 31u);
                      EXPECT_EQ(*pass->scenery_meshes, 3u);  // one flipbook a group
                      // Hole k of a group of n starts at cycle - k * cycle / n, with integer
                      // division: row 1 gets 252 - 31 = 221 and row 30, the twelfth of its group,
                      // 236 - 216 = 20. The first hole of a group gets 0, not the whole cycle.
                      const struct {
                          uint32_t row, mesh, phase;
                      } moles[] = {{0, 0x54500A00, 0}, {1, 0x54500A00, 221}, {7, 0x54500A00, 252 - 7 * 252 / 8}, {8, 0x54500A01, 0}, {9, 0x54500A01, 216 - 216 / 11}, {19, 0x54500A02, 0}, {30, 0x54500A02, 236 - 11 * 236 / 12}};
                      for (const auto& m : moles) {
                          EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, m.row, 0), 0x543700E6u) << m.row;
                          EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, m.row, 2), m.mesh) << m.row;
                          EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, m.row, 15), 6u) << m.row;
                          EXPECT_EQ(ferrow_row_word(b, FRRW_PROP, ferrow_row_word(b, FRRW_OBJS, m.row, 14) + 3, 2), m.phase) << m.row;
                      }
                      // Hole 0 at (500, 9 up, -40): its base sits 9 units lower, at height 0.
                      EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, 0, 3)), metres(500));
                      EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, 0, 4)), metres(-40));
                      // The source height of 9 less the 9 units of the base gives exactly 0.
                      EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, 0, 5)), 0);
                  },
                  &message, &result),
              1)
        << message;
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);
    orvane_asset_pack_section rig{};
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 109, 0x54500A00, &rig), 0);
    EXPECT_EQ(orvane_le32(rig.data + 16), 7u * 252);  // seven frames, one step a tick
    // Step 134 + 60 shows frame 1, 134 + 79 frame 5, 134 + 80 to the end frame 6, before that frame 0.
    const uint32_t vertices = orvane_le32(rig.data + 4);
    // The node bytes are padded to a multiple of 4 before the 16 bytes that precede the poses;
    // without the rounding every matrix would be read from the wrong place for an uneven vertex
    // count.
    const uint8_t* poses = rig.data + 32 + ((vertices + 3) & ~3u) + 16;
    // Each step stores seven matrices of 48 bytes, one per flipbook frame. A hidden frame has a
    // zero in its first matrix word, so the first nonzero one is the frame on show, and -1 means
    // that none is.
    auto shown = [&](uint32_t step) {
        for (uint32_t f = 0; f < 7; ++f)
            if (orvane_le32(poses + 48 * (7 * step + f)) != 0) return static_cast<int>(f);
        return -1;
    };
    // Frames 1 to 5 last four steps each, and the rows test both sides of the changes: 197 is the
    // last step of frame 1 and 198 the first of frame 2, while 213 ends frame 5. Step 251 is the
    // last of the cycle.
    const struct {
        uint32_t step;
        int frame;
    } frames[] = {{0, 0}, {193, 0}, {194, 1}, {197, 1}, {198, 2}, {213, 5}, {214, 6}, {251, 6}};
    for (const auto& f : frames) EXPECT_EQ(shown(f.step), f.frame) << f.step;
    tova_rom_import_free(&result);
}
