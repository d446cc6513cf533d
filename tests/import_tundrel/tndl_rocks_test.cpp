// Falling rocks: the tumble simulated over flat, sloped and missing ground, the rig and route
// frozen from it, and the refusals of damaged spawn lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_tundrel/tndl_actors.h"
#include "pack/asset_pack.h"
#include "support/ferrow_course.h"
#include "support/tundrel_actors.h"
#include "support/tundrel_cartridge.h"

namespace {

int flat(const tndl_course_state*, const int32_t*, int32_t* height) {
    *height = 0;
    return 1;
}
// Rising one unit per two along +x.
int slope(const tndl_course_state*, const int32_t* point, int32_t* height) {
    *height = point[0] / 2;
    return 1;
}
int none(const tndl_course_state*, const int32_t*, int32_t*) { return 0; }

void put16(std::vector<uint8_t>& bytes, size_t at, int32_t v) {
    bytes[at] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8), bytes[at + 1] = static_cast<uint8_t>(v);
}

struct spawn {
    int16_t x, y, z;
    uint16_t id;
};

std::string run(const std::vector<spawn>& spawns, tndl_floor_fn ground_fn, const std::function<void(const frrw_model_builder&)>& check,
                tova_rom_import_result* result = nullptr) {
    static std::vector<uint8_t> seg6;
    seg6.assign(0x8000, 0);
    tundrel_triangle_list(seg6, 0x100, 0x6FE0);
    for (size_t k = 0; k < spawns.size(); ++k) {
        put16(seg6, 0x7230 + 8 * k, spawns[k].x), put16(seg6, 0x7230 + 8 * k + 2, spawns[k].y);
        put16(seg6, 0x7230 + 8 * k + 4, spawns[k].z), put16(seg6, 0x7230 + 8 * k + 6, spawns[k].id);
    }
    put16(seg6, 0x7230 + 8 * spawns.size(), 0x8000);
    segment_table table{};
    table.views[6] = {seg6.data(), seg6.size()};
    std::string message;
    tundrel_actor_run(
        std::vector<uint8_t>(16, 0), table, 1, [&](tndl_actor_pass* pass) {
            const tndl_actor_ground ground{ground_fn, ground_fn, nullptr, nullptr, 0};
            tndl_falling_rocks(pass, &ground);
            check(*pass->course);
        },
        &message, result);
    return message;
}

}  // namespace

TEST(TundrelRocks, BouncesOnFlatGroundRollsOnASlope) {
    static tndl_rock_step steps[TNDL_ROCK_STEPS];
    const int16_t at[3] = {100, 0, -50};
    tndl_actor_ground ground{flat, flat, nullptr, nullptr, 0};
    ASSERT_EQ(tndl_rock_fall(&ground, at, steps), 360u);  // never drops below -80 units
    // The first step lands within 10 units: pushed back to 10 units up, the fall reversed x 6/5.
    EXPECT_EQ(steps[0].y, 0xA0000);
    EXPECT_EQ(steps[359].x, 100 * 65536);  // flat ground: no roll, no turn
    EXPECT_EQ(steps[359].z, -50 * 65536);
    EXPECT_EQ(steps[359].a, 0);
    EXPECT_EQ(steps[359].b, 0);
    ground = {slope, slope, nullptr, nullptr, 0};
    tndl_rock_fall(&ground, at, steps);
    EXPECT_LT(steps[100].x, 100 * 65536);  // rolls downhill, toward -x
    EXPECT_NE(steps[100].b, 0);
    ground = {none, none, nullptr, nullptr, 0};
    const uint32_t falling = tndl_rock_fall(&ground, at, steps);
    EXPECT_LT(falling, 360u);
    EXPECT_LT(steps[falling - 1].y, -0x500000);
    EXPECT_GE(steps[falling - 2].y, -0x500000);
}

TEST(TundrelRocks, TheTumbleBecomesARigAndARoute) {
    tova_rom_import_result result{};
    EXPECT_EQ(run(
                  {{100, 0, -50, 0}, {0, 0, 0, 2}}, flat, [](const frrw_model_builder& b) {
                      ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 2u);
                      for (uint32_t k = 0; k < 2; ++k) {
                          EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, k, 0), 0x5437001Au);
                          EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, k, 2), 0x54500200u + k);  // a mesh each
                          EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, k, 15), 5u);
                          EXPECT_EQ(ferrow_row_word(b, FRRW_PROP, ferrow_row_word(b, FRRW_OBJS, k, 14) + 3, 2), 37236u);
                      }
                      // 90 points of the tumble, then the spawn point. Bouncing in place on flat ground, every
                      // point stands where the next one is: each becomes a hold of two nodes.
                      const uint32_t route = ferrow_row_word(b, FRRW_OBJS, 0, 13);
                      EXPECT_EQ(ferrow_row_word(b, FRRW_RTHD, route, 2), 2u * 91);
                  },
                  &result),
              "");
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);
    const uint32_t frames[2] = {2 * (60 + 360), 2 * (180 + 360)};
    for (uint32_t k = 0; k < 2; ++k) {
        orvane_asset_pack_section rig{};
        ASSERT_EQ(orvane_asset_pack_find_section(&pack, 109, 0x54500200 + k, &rig), 0);
        EXPECT_EQ(orvane_le32(rig.data + 16), frames[k]) << k;
        const uint32_t vertices = orvane_le32(rig.data + 4);
        const uint8_t* poses = rig.data + 32 + ((vertices + 3) & ~3u) + 16;
        EXPECT_EQ(orvane_le32(poses), 0x10000u);                   // shown, unturned
        EXPECT_EQ(orvane_le32(poses + 48 * (frames[k] - 1)), 0u);  // hidden while it waits
    }
    tova_rom_import_free(&result);

    const struct {
        std::vector<spawn> spawns;
        tndl_floor_fn ground;
        const char* message;
    } refused[] = {
        {{{0, 0, 0, 0}, {0, 0, 0, 3}}, flat, "T7Q Test: falling rock 1 has id 3"},
        {{{0, -91, 0, 0}}, flat, "T7Q Test: falling rock 0 does not fall"},
        {{{0, -90, 0, 0}}, none, "T7Q Test: falling rock 0 does not fall"},  // gone after one step
        {std::vector<spawn>(8, {0, 0, 0, 0}), flat, "T7Q Test: unterminated falling rock spawns"},
    };
    for (const auto& c : refused) EXPECT_EQ(run(c.spawns, c.ground, [](const frrw_model_builder&) {}), c.message);
}
