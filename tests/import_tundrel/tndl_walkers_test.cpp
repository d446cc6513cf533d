// Walkers: node speeds by walker, the crossed quads from segment 13, two-node routes standing on
// the floor, and the refusals of a missing floor or segment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_tundrel/tndl_actors.h"
#include "support/ferrow_course.h"
#include "support/tundrel_actors.h"
#include "support/tundrel_cartridge.h"

namespace {

// 88 source units make 5 m at 0x10000 to the metre. The division truncates toward zero: 10 units
// give 37236 and -5 give -18618. The product is widened first because it leaves 32 bits beyond
// 6553 units.
int32_t metres(int32_t units) { return static_cast<int32_t>(int64_t{units} * 327680 / 88); }
// Stores the low 16 bits high byte first, so -5 becomes FF FB; going through uint32_t keeps the
// shift of a negative value well defined.
void put16(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
    bytes[at] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8), bytes[at + 1] = static_cast<uint8_t>(v);
}

// Floor 1 m up everywhere but under x = 1000 source units.
int floor_with_hole(const tndl_course_state*, const int32_t* point, int32_t* height) {
    // The match is exact and in converted units, so a walker must reach this point with the same
    // truncation as metres() to find the hole. The height stays unwritten then.
    if (point[0] == metres(1000)) return 0;
    *height = 0x10000;
    return 1;
}

// Course 4's fifteen walkers: walker k walks from (10 k, 20) to the second list's (-5 k, 7);
// walker `holed` starts at x = 1000.
std::string run(bool with_segment13, uint32_t holed, const std::function<void(const frrw_model_builder&)>& check) {
    tundrel_image image = tundrel_image_make();
    std::vector<uint8_t> first(8 * 15, 0), second(6 * 15, 0);
    // First-list records are 8 bytes with x at 0 and z at 4, second-list ones 6 bytes with the
    // same offsets. The 999s fill the other fields with a value that would stand out if taken for
    // a position.
    for (int k = 0; k < 15; ++k) {
        put16(first, 8 * k, k == static_cast<int>(holed) ? 1000 : 10 * k), put16(first, 8 * k + 2, 999);
        put16(first, 8 * k + 4, 20), put16(first, 8 * k + 6, 999);
        put16(second, 6 * k, -5 * k), put16(second, 6 * k + 4, 7);
    }
    // The lists adjoin: 15 records of 8 bytes are 0x78, and 0xE6A14 + 0x78 is 0xE6A8C.
    image.plant(0xE6A14, first);
    image.plant(0xE6A8C, second);
    static std::vector<uint8_t> seg6(0x16000, 0x11), seg13(0x7000, 0);
    std::vector<uint8_t> records;
    // Each of the four corners (-32 or 32 across, 0 or 64 up) comes twice, enough for two quads.
    for (int i = 0; i < 8; ++i) tundrel_vertex(records, static_cast<int16_t>(i % 2 == 0 ? -32 : 32), static_cast<int16_t>(i < 4 ? 0 : 64), 0, 0, 0, 0xFFFFFFFFu);
    std::copy(records.begin(), records.end(), seg13.begin() + 0x60B0);
    segment_table table{};
    table.views[6] = {seg6.data(), seg6.size()};
    // Leaving the view empty is what makes the segment absent; the static bytes stay filled from
    // call to call.
    if (with_segment13) table.views[13] = {seg13.data(), seg13.size()};
    std::string message;
    // The returned status is dropped, so callers tell success from refusal by the message alone.
    tundrel_actor_run(
        image.bytes, table, 4, [&](tndl_actor_pass* pass) {
            const tndl_actor_ground ground{floor_with_hole, floor_with_hole, nullptr, nullptr, 0};
            tndl_walkers(pass, &ground);
            check(*pass->course);
        },
        &message);
    return message;
}

}  // namespace

TEST(TundrelWalkers, PaceBetweenTheirEndsOnTheFloor) {
    EXPECT_EQ(tndl_walker_speed(205), 89023);  // every course 6 walker
    const int32_t course4[6] = {55576, 66894, 78183, 89471, 100760, 112048};
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(tndl_walker_speed(128 + 26 * k), course4[k]) << k;
    // Even a speed of 0 gives 1, so such a node still has a nonzero speed.
    EXPECT_EQ(tndl_walker_speed(0), 1);

    // 99 lies past the last walker, 14, so none starts over the hole.
    EXPECT_EQ(run(true, 99, [&](const frrw_model_builder& b) {
                  ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 15u);
                  EXPECT_EQ(b.tables[FRRW_VERT].row_count, 0u);  // the mesh went to its own builder
                  for (uint32_t k = 0; k < 15; ++k) {
                      const uint32_t r = k;
                      EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, r, 0), 0x54370081u);
                      EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, r, 10), 0x3333u);
                      EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, r, 15), 4u);
                      // Word 13 of the object picks its route header, whose word 1 is the first
                      // node and word 2 the node count; the second end is the row right after.
                      const uint32_t route = ferrow_row_word(b, FRRW_OBJS, r, 13);
                      EXPECT_EQ(ferrow_row_word(b, FRRW_RTHD, route, 2), 2u);
                      const uint32_t node = ferrow_row_word(b, FRRW_RTHD, route, 1);
                      // The six speeds repeat, so walker 7 has walker 1's 66894.
                      EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_RTND, node, 4)), course4[k % 6]) << k;
                      // A at (10 k, 20), B from the second list at (-5 k, 7); both 1 m floor + 1536/256 units up.
                      EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_RTND, node, 0)), metres(10 * static_cast<int32_t>(k)));
                      EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_RTND, node, 1)), metres(20));
                      EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_RTND, node + 1, 0)), metres(-5 * static_cast<int32_t>(k)));
                      EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_RTND, node + 1, 1)), metres(7));
                      // 1536 * 1280 / 88 truncates to 22341, which puts the node at 87877.
                      EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_RTND, node, 2)), 0x10000 + 1536 * 1280 / 88);
                      EXPECT_EQ(ferrow_row_word(b, FRRW_PROP, ferrow_row_word(b, FRRW_OBJS, r, 14) + 1, 2), 120u);
                      EXPECT_EQ(ferrow_row_word(b, FRRW_PROP, ferrow_row_word(b, FRRW_OBJS, r, 14) + 2, 2), 7447u);  // 2 units
                  }
              }),
              "");
    // Each case breaks one thing only: the first keeps the segment, the second keeps a floor under
    // every walker.
    const struct {
        bool segment13;
        uint32_t holed;
        const char* message;
    } refused[] = {
        {true, 3, "T7Q Test walker 0x81: no floor under walker 3"},
        {false, 99, "T7Q Test walker 0x81: unresolved segment address 0x0D0060B0"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(run(c.segment13, c.holed, [](const frrw_model_builder&) {}), c.message);
}
