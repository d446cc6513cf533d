// Neon signs: the three light programs frozen into loops, their palette flipbooks, and the
// static signs placed from float records (and refused when a coordinate is out of range).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "import_tundrel/tndl_actors.h"
#include "pack/asset_pack.h"
#include "support/ferrow_course.h"
#include "support/tundrel_actors.h"
#include "support/tundrel_cartridge.h"

namespace {

// Offers the full step capacity and cuts the buffer to the count returned; a refused loop returns
// 0 and so comes back empty.
std::vector<uint8_t> loop_of(uint32_t sign) {
    std::vector<uint8_t> steps(TNDL_NEON_STEPS, 0);
    steps.resize(tndl_neon_loop(sign, steps.data(), TNDL_NEON_STEPS));
    return steps;
}

// Run-length form of a loop: (frame, steps) pairs.
std::vector<std::pair<int, int>> runs_of(const std::vector<uint8_t>& steps) {
    std::vector<std::pair<int, int>> runs;
    for (const uint8_t s : steps) {
        if (!runs.empty() && runs.back().first == s) ++runs.back().second;
        else runs.emplace_back(s, 1);
    }
    return runs;
}

// Writes the float's bits high byte first, whatever the host's order: 10.5 is 0x41280000 and is
// stored as 41 28 00 00.
void put_float(std::vector<uint8_t>& bytes, size_t at, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
}

// Course 13's signs with static sign 0 at (x, 10.5, -20.25) and the other six at the origin.
std::string run(float x, const std::function<void(const frrw_model_builder&, uint32_t)>& check) {
    tundrel_image image = tundrel_image_make();
    std::vector<uint8_t> records(84, 0);
    put_float(records, 0, x);
    put_float(records, 4, 10.5f);
    put_float(records, 8, -20.25f);
    image.plant(0xE7334, records);
    // The segment view holds a bare pointer, so these bytes must outlive the pass.
    static std::vector<uint8_t> seg6(0x13000, 0x11);
    segment_table table{};
    table.views[6] = {seg6.data(), seg6.size()};
    std::string message;
    tundrel_actor_run(
        image.bytes, table, 13, [&](tndl_actor_pass* pass) {
            tndl_neon_signs(pass);
            check(*pass->course, *pass->scenery_meshes);
        },
        &message);
    return message;
}

}  // namespace

TEST(TundrelNeon, LightProgramsBecomeLoops) {
    const std::vector<uint8_t> sign0 = loop_of(0), sign1 = loop_of(1), sign2 = loop_of(2);
    EXPECT_EQ(sign0.size(), 787u);
    EXPECT_EQ(sign1.size(), 102u);
    EXPECT_EQ(sign2.size(), 141u);
    // Frame 255 is the dark one. The steps of a list add up to the loop's size: here 48 + 39 + 1 +
    // 12 + 2 = 102.
    const std::vector<std::pair<int, int>> runs1 = {{0, 12}, {1, 12}, {2, 12}, {3, 12}, {4, 13}, {3, 13}, {4, 13}, {3, 1}, {255, 12}, {0, 2}};
    EXPECT_EQ(runs_of(sign1), runs1);
    const std::vector<std::pair<int, int>> runs2 = {
        {0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 38}, {255, 1}, {4, 1}, {255, 1}, {4, 1}, {255, 1}, {4, 1}, {255, 1}, {4, 1}, {255, 1}, {4, 1}, {255, 1}, {4, 1}, {255, 1}, {4, 32}, {3, 5}, {2, 5}, {1, 5}, {0, 6}, {255, 15}, {0, 2}};
    EXPECT_EQ(runs_of(sign2), runs2);
    // Sign 0: the long frame 4 where the first cycle phase ends, the 3 held 22 steps, the 4 held
    // 34 steps and the closing pair of 3s.
    const auto runs0 = runs_of(sign0);
    // The count is asserted first because the lines below index into the runs.
    ASSERT_EQ(runs0.size(), 112u);
    EXPECT_EQ(runs0[24], std::make_pair(4, 13));
    EXPECT_EQ(runs0[45], std::make_pair(3, 22));
    EXPECT_EQ(runs0[70], std::make_pair(4, 34));
    EXPECT_EQ(runs0.back(), std::make_pair(3, 2));
    for (const auto& steps : {sign0, sign1, sign2}) EXPECT_NE(steps.front(), 255);
    // A loop that does not fit is refused, never cut short.
    std::vector<uint8_t> small(100, 0);
    // Sign 0 needs 787 steps, so a buffer of 100 gets 0 rather than a partial count.
    EXPECT_EQ(tndl_neon_loop(0, small.data(), 100), 0u);
    EXPECT_EQ(tndl_neon_loop(3, small.data(), 100), 0u);
}

TEST(TundrelNeon, SignsBecomeFlipbooksAndBillboards) {
    const std::string message = run(32767.9f, [](const frrw_model_builder& b, uint32_t meshes) {
        // Three flashing signs come first, as rows 0 to 2, then the seven static ones, each with
        // its own mesh.
        ASSERT_EQ(b.tables[FRRW_OBJS].row_count, 10u);
        EXPECT_EQ(meshes, 10u);
        for (uint32_t k = 0; k < 10; ++k) {
            EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, k, 0), 0x543700ECu) << k;
            EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, k, 2), 0x54500E00u + k) << k;
            EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, k, 10), 0x80000u) << k;
            EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, k, 13), 0xFFFFFFFFu) << k;
            EXPECT_EQ(ferrow_row_word(b, FRRW_OBJS, k, 15), 1u) << k;
        }
        // Sign 1 at (799, 1193, -5891): x, then the source z, then the height.
        EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, 1, 3)), 799 * 327680 / 88);
        EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, 1, 4)), -5891 * 327680 / 88);
        EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, 1, 5)), 1193 * 327680 / 88);
        // Static sign 3: 32767.9 truncated to 32767 units, 10.5 to 10, -20.25 to -20.
        EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, 3, 3)), static_cast<int32_t>(32767LL * 327680 / 88));
        EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, 3, 4)), -20 * 327680 / 88);
        EXPECT_EQ(static_cast<int32_t>(ferrow_row_word(b, FRRW_OBJS, 3, 5)), 10 * 327680 / 88);
    });
    EXPECT_EQ(message, "");

    // The bad x sits in static sign 0, which the message calls sign 3 because the numbering runs
    // on after the flashing signs. -32768 is refused although a 16-bit integer could hold it, and
    // NaN must not slip through the range test.
    const struct {
        float x;
        const char* message;
    } refused[] = {
        {40000.0f, "T7Q Test: neon sign 3 position"},
        {-32768.0f, "T7Q Test: neon sign 3 position"},
        {std::numeric_limits<float>::quiet_NaN(), "T7Q Test: neon sign 3 position"},
    };
    for (const auto& c : refused) EXPECT_EQ(run(c.x, [](const frrw_model_builder&, uint32_t) {}), c.message) << c.x;
}

TEST(TundrelNeon, ASignsClipShowsTwoTicksAStepAndNothingWhenDark) {
    tundrel_image image = tundrel_image_make();
    static std::vector<uint8_t> seg6(0x13000, 0x11);
    segment_table table{};
    table.views[6] = {seg6.data(), seg6.size()};
    tova_rom_import_result result{};
    std::string message;
    ASSERT_EQ(tundrel_actor_run(
                  image.bytes, table, 13, [&](tndl_actor_pass* pass) { tndl_neon_signs(pass); },
                  &message, &result),
              1)
        << message;
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(result.bytes, result.size, &pack), 0);
    orvane_asset_pack_section rig{};
    ASSERT_EQ(orvane_asset_pack_find_section(&pack, 109, 0x54500E01, &rig), 0);
    // One node for each of the frames 0 to 4; dark steps need no node of their own.
    const uint32_t nodes = orvane_le32(rig.data + 8);
    ASSERT_EQ(nodes, 5u);
    // The word at 16 counts poses, one per node per tick: 204 * 5 = 1020. The 204 ticks are sign
    // 1's 102 steps, two ticks each.
    const uint32_t frames = orvane_le32(rig.data + 16) / nodes;
    ASSERT_EQ(frames, 204u);
    const uint32_t vertices_count = orvane_le32(rig.data + 4);
    // Poses follow a 32-byte header, one byte per vertex padded to a multiple of four, and 16 more
    // bytes; 6 vertices would take 8.
    const uint8_t* poses = rig.data + 32 + ((vertices_count + 3) & ~3u) + 16;
    uint32_t empty = 0;
    for (uint32_t f = 0; f < frames; ++f) {
        uint32_t shown = 0;
        // A pose is 48 bytes, and a first word of zero hides its node.
        for (uint32_t n = 0; n < nodes; ++n) shown += orvane_le32(poses + 48 * (f * nodes + n)) != 0;
        EXPECT_LE(shown, 1u) << f;
        empty += shown == 0;
    }
    // Sign 1 is dark for 12 steps, which makes 24 ticks with nothing shown.
    EXPECT_EQ(empty, 24u);
    // Static signs carry no rig.
    EXPECT_NE(orvane_asset_pack_find_section(&pack, 109, 0x54500E03, &rig), 0);
    // This result has no owner that frees it, so it is released by hand once the last lookup in
    // the pack is done.
    tova_rom_import_free(&result);
}
