// Crushing blocks by behaviour, the orbiter's circle and turning rig, and the flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_tundrel/tndl_actors.h"
#include "pack/asset_pack.h"
#include "support/ferrow_course.h"
#include "support/tundrel_actors.h"
#include "support/tundrel_cartridge.h"

namespace {

// 88 source units make 5 m, which is 327680 in 16.16. The product is taken in 64 bits because it
// would overflow 32 bits above 6553 units. Division truncates toward zero, so -50 units give
// -186181.
int32_t metres(int32_t units) { return static_cast<int32_t>(int64_t{units} * 327680 / 88); }
uint32_t row(const frrw_model_builder& b, uint32_t r, uint32_t w) { return ferrow_row_word(b, FRRW_OBJS, r, w); }
// Word 14 of an object row is the index of its first PROP row, and k counts from there. Nothing
// checks k against the object's property count, so a k that is too large reads a row of another
// object.
uint32_t property(const frrw_model_builder& b, uint32_t r, uint32_t k) {
    return ferrow_row_word(b, FRRW_PROP, row(b, r, 14) + k, 2);
}
// Big-endian, high byte first. Taking an int32_t lets signed coordinates and unsigned fields share
// the helper: -50 is stored as FF CE.
void put16(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
    bytes[at] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8), bytes[at + 1] = static_cast<uint8_t>(v);
}
constexpr int32_t kHalf = 759250125;  // sqrt(1/2) in Q2.30; the sine table is good to about 1e-4

// Holds the four 16-bit fields of an eight-byte record in their stored order. It is written out
// field by field, so its layout in memory does not matter.
struct block {
    int16_t x, z;
    uint16_t behaviour, parameter;
};

// Writes a full table of twelve records whatever the length of the list, runs the import for
// course 2 and returns its message, empty on success. Entries beyond twelve would be ignored.
std::string run_blocks(const std::vector<block>& blocks, const std::function<void(const frrw_model_builder&)>& check) {
    tundrel_image image = tundrel_image_make();
    std::vector<uint8_t> records(8 * 12, 0);
    for (size_t k = 0; k < 12; ++k) {
        // Missing entries become behaviour 1 at the origin. Zeroed records would not do, since
        // behaviour 0 is refused.
        const block& bl = k < blocks.size() ? blocks[k] : block{0, 0, 1, 0};
        put16(records, 8 * k, bl.x), put16(records, 8 * k + 2, bl.z);
        put16(records, 8 * k + 4, bl.behaviour), put16(records, 8 * k + 6, bl.parameter);
    }
    image.plant(0xE64EC, records);
    // Kept across calls, so the fill happens once; each call then plants the same triangle list at
    // the same offset, which leaves the segment unchanged.
    static std::vector<uint8_t> seg6(0xA000, 0x11);
    tundrel_triangle_list(seg6, 0x100, 0x9088);
    segment_table table{};
    table.views[6] = {seg6.data(), seg6.size()};
    std::string message;
    tundrel_actor_run(
        image.bytes, table, 2, [&](tndl_actor_pass* pass) {
            tndl_crushing_blocks(pass);
            // All twelve records count as collidable, the fillers and the standing block included.
            EXPECT_EQ(*pass->collidables, 12u);
            check(*pass->course);
        },
        &message);
    return message;
}

// Accepts a point at any height and puts the floor at 1 m, so the expected heights do not depend
// on the query.
int flat_floor(const tndl_course_state*, const int32_t*, int32_t* height) {
    *height = 0x10000;
    return 1;
}
// Reports a miss and leaves the height unwritten, so a caller has to test the result before using
// it.
int no_floor(const tndl_course_state*, const int32_t*, int32_t*) { return 0; }

}  // namespace

TEST(TundrelCrushingBlocks, EachBehaviourGetsItsPlanPhaseAndTurn) {
    // Seven records under test; the five fillers come after them, so a row number below is also
    // the record's place in this list.
    const std::string message = run_blocks({{100, -50, 1, 0}, {0, 0, 4, 0}, {0, 0, 4, 2}, {0, 0, 2, 0}, {0, 0, 3, 1}, {100, -50, 5, 0}, {100, -50, 6, 0}},
                                           [](const frrw_model_builder& b) {
                                               ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 12u);
                                               // The last column is the radius: 12 units convert to
                                               // 44683, and the scale 0x18000, which is 1.5, brings
                                               // that to 67024 after truncation. For the rotation,
                                               // z and w both at -sqrt(1/2) is a quarter turn one
                                               // way; with w positive it is a quarter turn the
                                               // other way, so the slider faces opposite to the
                                               // rest.
                                               const struct {
                                                   uint32_t row, kind, phase, properties;
                                                   int32_t qz, qw, scale, radius;
                                               } blocks[] = {
                                                   {0, 0x543700C1, 0, 5, -kHalf, -kHalf, 0x10000, 44683},
                                                   {1, 0x543700C4, 4, 5, -kHalf, -kHalf, 0x10000, 44683},    // parameter 0: two frames
                                                   {2, 0x543700C4, 240, 5, -kHalf, -kHalf, 0x10000, 44683},  // 60 frames a parameter step, doubled
                                                   {3, 0x543700C2, 0, 5, -kHalf, -kHalf, 0x10000, 44683},
                                                   {4, 0x543700C3, 160, 5, -kHalf, -kHalf, 0x10000, 44683},
                                                   {5, 0x543700C5, 0, 5, -kHalf, kHalf, 0x10000, 44683},
                                                   {6, 0x543700C6, 0, 2, -kHalf, -kHalf, 0x18000, 67024},
                                               };
                                               for (const auto& c : blocks) {
                                                   EXPECT_EQ(row(b, c.row, 0), c.kind) << c.row;
                                                   EXPECT_EQ(row(b, c.row, 2), 0x54500300u) << c.row;  // one mesh for all
                                                   EXPECT_EQ(row(b, c.row, 15), c.properties) << c.row;
                                                   // The tolerance of 200000 in Q2.30 is about 0.0002.
                                                   // The sign is part of the check even though a
                                                   // rotation and its negation turn a block alike.
                                                   EXPECT_NEAR(static_cast<int32_t>(row(b, c.row, 8)), c.qz, 200000) << c.row;
                                                   EXPECT_NEAR(static_cast<int32_t>(row(b, c.row, 9)), c.qw, 200000) << c.row;
                                                   EXPECT_EQ(static_cast<int32_t>(row(b, c.row, 10)), c.scale) << c.row;
                                                   // The radius is the last but one property, so it is
                                                   // at index 3 of five and at index 0 of two.
                                                   EXPECT_EQ(property(b, c.row, c.properties - 2), static_cast<uint32_t>(c.radius)) << c.row;
                                                   // Only rows with five properties carry a phase at
                                                   // index 2. For the standing block, which has two,
                                                   // that index would fall outside its own rows.
                                                   if (c.properties == 5) { EXPECT_EQ(property(b, c.row, 2), c.phase) << c.row; }
                                               }
                                               // A standing block has no route; the slider runs between its two points.
                                               EXPECT_EQ(row(b, 6, 13), 0xFFFFFFFFu);
                                               // Word 13 of the object row picks the route header,
                                               // whose word 2 is the number of nodes.
                                               EXPECT_EQ(ferrow_row_word(b, FRRW_RTHD, row(b, 5, 13), 2), 2u);
                                               // Points stand at their height above the base: 70 units for the slider, 10 for the standing block.
                                               EXPECT_EQ(static_cast<int32_t>(row(b, 5, 3)), metres(100));
                                               // Source x and z become words 3 and 4 of the row,
                                               // and the height goes to word 5.
                                               EXPECT_EQ(static_cast<int32_t>(row(b, 5, 4)), metres(-50));
                                               EXPECT_EQ(static_cast<int32_t>(row(b, 5, 5)), metres(70));
                                               EXPECT_EQ(static_cast<int32_t>(row(b, 6, 5)), metres(10));
                                               // The slam rises 30 units over the base first.
                                               EXPECT_EQ(static_cast<int32_t>(row(b, 0, 5)), metres(30));
                                           });
    EXPECT_EQ(message, "");

    // 0 and 7 lie just outside the known behaviours 1 to 6. The bad record is the fourth, so the
    // message must name index 3.
    for (const uint16_t behaviour : {0, 7})
        EXPECT_EQ(run_blocks({{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, behaviour, 0}}, [](const frrw_model_builder&) {}),
                  "T7Q Test Dolmar: Dolmar 3 has unknown behaviour " + std::to_string(behaviour));
}

TEST(TundrelOrbiter, CirclesOnTheFloorAndTurnsOncePerClip) {
    static std::vector<uint8_t> seg6(0x17000, 0);
    tundrel_triangle_list(seg6, 0x100, 0x16D70);
    segment_table table{};
    table.views[6] = {seg6.data(), seg6.size()};
    tova_rom_import_result result{};
    std::string message;
    ASSERT_EQ(tundrel_actor_run(
                  std::vector<uint8_t>(16, 0), table, 4, [&](tndl_actor_pass* pass) {
                      // The orbit points get their height from this lookup, which is why the row
                      // expects exactly 0x10000, the height flat_floor returns.
                      const tndl_actor_ground ground{flat_floor, flat_floor, nullptr, nullptr, 0};
                      tndl_orbiter(pass, &ground);
                      const frrw_model_builder& b = *pass->course;
                      ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 1u);
                      EXPECT_EQ(row(b, 0, 0), 0x54370009u);
                      // Node 0 at (-2300, 774) source units, on the floor.
                      EXPECT_EQ(static_cast<int32_t>(row(b, 0, 3)), -8564363);
                      // 774 * 327680 / 88 is 2882094.5, truncated; -2300 gives -8564363 in the
                      // same way, cut toward zero.
                      EXPECT_EQ(static_cast<int32_t>(row(b, 0, 4)), 2882094);
                      EXPECT_EQ(static_cast<int32_t>(row(b, 0, 5)), 0x10000);
                      // The circle is a route of 32 nodes, and the object starts on the first of
                      // them.
                      EXPECT_EQ(ferrow_row_word(b, FRRW_RTHD, row(b, 0, 13), 2), 32u);
                      EXPECT_EQ(row(b, 0, 15), 4u);
                      // 20 source units, converted and truncated: 20 * 327680 / 88 = 74472.
                      EXPECT_EQ(property(b, 0, 2), 74472u);
                      EXPECT_EQ(*pass->collidables, 1u);
                  },
                  &message, &result),
              1)
        << message;
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);
    orvane_asset_pack_section rig{};
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 109, 0x54500500, &rig), 0);
    // One full turn takes 240 frames, or 1.5 degrees a frame, which puts 90 degrees at frame 60.
    EXPECT_EQ(orvane_le32(rig.data + 16), 240u);
    const uint32_t vertices = orvane_le32(rig.data + 4);
    // Skips 32 bytes, the vertex count rounded up to a multiple of 4, and 16 bytes more. Without
    // the rounding, a count such as 5 would put the poses three bytes too early.
    const uint8_t* poses = rig.data + 32 + ((vertices + 3) & ~3u) + 16;
    // Frame 60 is a quarter turn.
    const int32_t quarter[12] = {0, -0x10000, 0, 0, 0x10000, 0, 0, 0, 0, 0, 0x10000, 0};
    // Each pose takes 48 bytes, so frame 60 starts 2880 bytes in.
    for (uint32_t w = 0; w < 12; ++w) EXPECT_EQ(static_cast<int32_t>(orvane_le32(poses + 48 * 60 + 4 * w)), quarter[w]) << w;
    tova_rom_import_free(&result);

    // The same segment data is used with a floor lookup that always misses, so the missing floor
    // is the only difference from the run above. The failure names point 0, the first one queried.
    EXPECT_EQ(tundrel_actor_run(
                  std::vector<uint8_t>(16, 0), table, 4, [&](tndl_actor_pass* pass) {
                      const tndl_actor_ground ground{no_floor, no_floor, nullptr, nullptr, 0};
                      tndl_orbiter(pass, &ground);
                  },
                  &message),
              0);
    EXPECT_EQ(message, "T7Q Test orbiter 0x09: no floor under orbit point 0");
}

TEST(TundrelFlags, FourFlagsTurnedByTheirAngles) {
    tundrel_image image = tundrel_image_make();
    std::vector<uint8_t> flag(8, 0);
    // The fields are x, height, z and angle. They are all different, so a swapped axis shows up in
    // the position checks below.
    put16(flag, 0, 10), put16(flag, 2, 20), put16(flag, 4, 30), put16(flag, 6, 0x4000);
    // Only the first record is planted. The loop therefore checks what all four flags have in
    // common, and position and angle are checked on row 0 alone.
    image.plant(0xE69F4, flag);
    static std::vector<uint8_t> seg6(0x16000, 0);
    tundrel_armature(seg6, 0x14798, 0x14794, 0x15000, 12);
    segment_table table{};
    table.views[6] = {seg6.data(), seg6.size()};
    std::string message;
    tundrel_actor_run(
        image.bytes, table, 4, [&](tndl_actor_pass* pass) {
            tndl_flags(pass);
            const frrw_model_builder& b = *pass->course;
            ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 4u);
            for (uint32_t k = 0; k < 4; ++k) {
                EXPECT_EQ(row(b, k, 0), 0x543700E0u);
                // In 16.16 this scale is 1769 / 65536, about 0.027.
                EXPECT_EQ(row(b, k, 10), 0x6E9u);
                EXPECT_EQ(row(b, k, 13), 0xFFFFFFFFu);
                // Flags carry no properties and no route, so they have neither a hazard radius nor
                // a path.
                EXPECT_EQ(row(b, k, 15), 0u);
            }
            EXPECT_EQ(static_cast<int32_t>(row(b, 0, 3)), metres(10));
            // The record's third field goes to word 4 and its second to word 5, because the rows
            // keep the height last.
            EXPECT_EQ(static_cast<int32_t>(row(b, 0, 4)), metres(30));
            EXPECT_EQ(static_cast<int32_t>(row(b, 0, 5)), metres(20));
            // Angle 0x4000: turned by -0x2000, an eighth of a turn the other way.
            EXPECT_NEAR(static_cast<int32_t>(row(b, 0, 8)), -kHalf, 200000);
            EXPECT_NEAR(static_cast<int32_t>(row(b, 0, 9)), kHalf, 200000);
        },
        &message);
    EXPECT_EQ(message, "");
}
