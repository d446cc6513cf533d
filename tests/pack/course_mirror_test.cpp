/*
 * Exercises the in-place left-right reflection of an opened race and of its presentation, and
 * checks the result against hand-worked values. The fixtures build small records whose views point
 * at the planes, tables and grid that the mirror calls follow, so this wiring has to be in place
 * before a call. A call returns 1 after reflecting and 0 after refusing, and a refusal must leave
 * the records byte for byte as they were. Reflection is its own inverse, so several tests mirror
 * twice and expect the starting bytes back. The helpers for props and sky maps are also called
 * directly, with counts and sizes that stop short of the buffer's end.
 */
#include "pack/course_mirror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/payload_bytes.h"

namespace {

// A byte-for-byte copy (padding included), so that "nothing changed" can be checked with memcmp.
template <typename T>
std::unique_ptr<T> snapshot(const T& value) {
    // The copy is raw, so T has to be trivially copyable. Arrays inside the record are duplicated,
    // but a pointer member keeps its address: a snapshot's views still lead to the live planes,
    // not to the snapshot's own.
    auto copy = std::make_unique<T>();
    std::memcpy(static_cast<void*>(copy.get()), static_cast<const void*>(&value), sizeof value);
    return copy;
}

// A race record as the race opener leaves it for a course 128 tiles wide and 4 high (track
// raster 64 x 2), with the pack's own terrain plane kept outside the record.
struct MirrorRace : ::testing::Test {
    // Tiles are 8 pixels wide, so the course spans 1024 pixels, or 0x4000000 in 16.16. The
    // expected coordinates in these tests follow from that width.
    static constexpr uint64_t W = 128;
    static constexpr uint64_t H = 4;

    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    std::unique_ptr<orvane_race_rules> rules = std::make_unique<orvane_race_rules>();
    std::vector<uint8_t> pack_plane = std::vector<uint8_t>(W * H);

    // The rules point into the race record and both records point at pack_plane. Whoever replaces
    // either record has to run this again, or the views would refer to freed memory.
    void SetUp() override {
        // The two planes start with the same bytes. Tiles next to each other differ by 7 modulo
        // 256, so a row that was not reversed cannot pass for one that was.
        for (uint64_t i = 0; i < W * H; ++i) pack_plane[i] = race->terrain_plane[i] = uint8_t(i * 7 + 3);
        for (uint64_t i = 0; i < 64 * 2; ++i) race->track_raster_plane[i] = uint8_t(i);
        race->terrain_plane_in_use = pack_plane.data();
        race->terrain_grid = {race->terrain_plane, W, W, H};
        race->track_raster = {race->track_raster_plane, 64 * 2, 64, 2, 0, 0};
        rules->driver_tables.terrain_grid = &race->terrain_grid;
        rules->driver_tables.terrain_plane_in_use = pack_plane.data();
        rules->setup.points = race->route;
    }

    // Gives 1 when the course was reflected and 0 when it was refused.
    int mirror() { return orvane_course_mirror_race(race.get(), rules.get()); }
};

// Each table pairs an input with its reflection on the 1024-pixel course, and the same four
// indices are used for boxes, route points, coins and grid slots. The y values are set to odd
// constants to show that the vertical axis is left as it was.
TEST_F(MirrorRace, ReflectsEveryKindOfCoordinateByItsRule) {
    // 16.16 positions (item boxes), whole-pixel route points, coins and angles (start grid).
    struct reflection {
        int32_t before;
        int32_t after;
    };
    // A 16.16 position x becomes 0x03FFFFFF - x, so the first and last representable positions
    // trade places: 0x10000 gives 0x03FEFFFF. Nothing is clamped, and 0x8000000, which lies beyond
    // the right edge, comes out as -0x4000001.
    const reflection q16[] = {{0, 0x03FFFFFF}, {0x10000, 0x03FEFFFF}, {0x03FFFFFF, 0}, {0x8000000, -0x4000001}};
    // Route points are plain pixels reflected as 1024 - x, without the minus one of the 16.16
    // rule: 8 gives 1016, and the middle, 512, stays where it is.
    const reflection pixels[] = {{8, 1016}, {0, 1024}, {1024, 0}, {512, 512}};
    // A coin's x is the left edge of an 8-pixel cell, so the cell's width comes off too: 1024 - 8
    // - x. A coin at pixel 8 lands on 1008. The fraction is dropped, so 8.5 (0x00088000) also
    // gives 1008.
    const reflection coins[] = {
        {0x00080000, (1024 - 8 - 8) * 65536}, {0, 1016 * 65536}, {1016 * 65536, 0}, {0x00088000, 1008 * 65536}};
    // A heading is negated modulo 0x10000: 0x4000 becomes 0xC000 and 0xFFFF becomes 1. The values
    // 0 and 0x8000 are their own reflections, and 0 must not turn into 0x10000.
    const reflection angles[] = {{0x4000, 0xC000}, {0, 0}, {0x8000, 0x8000}, {0xFFFF, 1}};

    rules->item_box_count = rules->coin_count = rules->start_grid_count = rules->setup.point_count = 4;
    for (int i = 0; i < 4; ++i) {
        race->item_boxes[i].x_q16 = q16[i].before;
        race->item_boxes[i].y_q16 = 0x123456;
        race->route[i] = {pixels[i].before, 77};
        race->coins[i].x_q16 = coins[i].before;
        race->start_grid[i].x_q16 = 0;
        race->start_grid[i].heading = uint32_t(angles[i].before);
    }
    rules->setup.start_x_q16 = 0;
    rules->setup.start_heading = 0x4000;

    ASSERT_EQ(mirror(), 1);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(race->item_boxes[i].x_q16, q16[i].after);
        EXPECT_EQ(race->item_boxes[i].y_q16, 0x123456);
        EXPECT_EQ(race->route[i].x, pixels[i].after);
        EXPECT_EQ(race->route[i].y, 77);
        EXPECT_EQ(race->coins[i].x_q16, coins[i].after);
        EXPECT_EQ(race->start_grid[i].x_q16, 0x03FFFFFF);
        EXPECT_EQ(race->start_grid[i].heading, uint32_t(angles[i].after));
    }
    EXPECT_EQ(rules->setup.start_x_q16, 0x03FFFFFF);
    EXPECT_EQ(rules->setup.start_heading, 0xC000);
    // The initial driver was not filled in by this test, so a heading of 0xC000 has to be carried
    // over from the reflected start. The cast compares the low 16 bits.
    EXPECT_EQ(rules->initial_driver.position.position_x_q16, 0x03FFFFFF);
    EXPECT_EQ(uint16_t(rules->initial_driver.kart.heading), 0xC000);
}

// Shows how far the mirror reaches into the route arrays. The main route takes point_count entries
// from index 0, and the alternatives lie back to back from index 256, each point_count long. Here
// that is 0 to 2 and 256 to 261.
TEST_F(MirrorRace, ReflectsAlternativeRoutesAndMaskedStartOffsetsOnly) {
    rules->setup.point_count = 3;
    rules->setup.variant_count = 2;
    for (int i = 0; i < 3; ++i) race->route[i].x = 8;
    for (int i = 256; i < 262; ++i) race->route[i].x = 16;
    // Sentinels right behind each range: 3 follows the main route, and 262 = 256 + 2 * 3 follows
    // the second alternative. They have to keep 40.
    race->route[3].x = race->route[262].x = 40;  // beyond the routes
    // Bits 0 and 2 select offsets 0 and 2. Offset 1 holds the same 24 but has no bit, so it must
    // not become 1000.
    rules->setup.route_start_mask = 0b101;
    for (auto& offset : race->route_start_offsets) offset = {24, 5};

    ASSERT_EQ(mirror(), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(race->route[i].x, 1016);
    for (int i = 256; i < 262; ++i) EXPECT_EQ(race->route[i].x, 1008);
    EXPECT_EQ(race->route[3].x, 40);
    EXPECT_EQ(race->route[262].x, 40);
    EXPECT_EQ(race->route_start_offsets[0].x, 1000);
    EXPECT_EQ(race->route_start_offsets[1].x, 24);
    EXPECT_EQ(race->route_start_offsets[2].x, 1000);
    EXPECT_EQ(race->route_start_offsets[2].y, 5);
}

// The record's own plane and the plane in use are given different contents (i * 5 and i * 3), so
// the checks can tell which source each result was made from.
TEST_F(MirrorRace, ReversesThePlanesAndUsesAMirroredCopyOfThePacksPlane) {
    // A row stride wider than the course: only the first W bytes of each row move.
    race->terrain_grid.stride = 130;
    for (uint64_t i = 0; i < 130 * H; ++i) race->terrain_plane[i] = uint8_t(i * 5);
    pack_plane.assign(130 * H, 0);
    for (uint64_t i = 0; i < 130 * H; ++i) pack_plane[i] = uint8_t(i * 3);
    // The race record and the driver tables each hold a pointer to the plane in use. Both have to
    // be redirected to the mirrored copy, or their readers would see different courses.
    race->terrain_plane_in_use = rules->driver_tables.terrain_plane_in_use = pack_plane.data();
    const std::vector<uint8_t> pack_before = pack_plane;

    ASSERT_EQ(mirror(), 1);
    for (uint64_t r = 0; r < H; ++r)
        for (uint64_t c = 0; c < 130; ++c) {
            // In row 0, column 0 takes column 127 and column 127 takes column 0. Columns 128 and
            // 129 are stride padding: they keep their place in the record's plane and are copied
            // straight into the mirrored one.
            const uint64_t from = c < W ? r * 130 + (W - 1 - c) : r * 130 + c;
            ASSERT_EQ(race->terrain_plane[r * 130 + c], uint8_t(from * 5)) << r << "," << c;
            ASSERT_EQ(race->mirrored_terrain_plane[r * 130 + c], uint8_t(from * 3)) << r << "," << c;
        }
    for (uint64_t r = 0; r < 2; ++r)
        for (uint64_t c = 0; c < 64; ++c) EXPECT_EQ(race->track_raster_plane[r * 64 + c], uint8_t(r * 64 + 63 - c));
    EXPECT_EQ(race->terrain_plane_in_use, race->mirrored_terrain_plane);
    EXPECT_EQ(rules->driver_tables.terrain_plane_in_use, race->mirrored_terrain_plane);
    EXPECT_EQ(pack_plane, pack_before);  // the pack's bytes are never written
}

// Gives each actor family a count of one and checks what is reflected for it beyond x. Horizontal
// speeds and swings change sign, some kinds switch to a paired variant, and vertical speeds stay.
TEST_F(MirrorRace, MirrorsPropsAndEveryActorFamily) {
    orvane_course_actors& a = race->course_actors;
    orvane_course_actor_lists& l = rules->actor_lists;
    ASSERT_TRUE(orvane_course_prop_init(&a.props.props[0], 0, 0x10000, 0xA00000, 256, 0));  // Zebbin
    ASSERT_TRUE(orvane_course_prop_init(&a.props.props[1], 0x10000, 0, 0xA10000, 256, 0));  // Gearnot
    a.props.count = 2;
    l.lava_bubble_count = l.dolmar_count = l.crab_count = l.seagull_count = l.gulpa_count = l.snowman_count =
        l.mouse_count = l.thundercloud_count = l.falling_star_count = l.penguin_count = l.fantel_count =
            l.cannonball_count = 1;
    a.lava_bubbles[0] = {0, 0, 0, 0, 0, 100, 0, 90, 0, 0, 0, 0, 0};
    // The step is negated exactly, to 185685, with no rounding or halving on the way.
    a.dolmars[0].step_x = -185685;
    a.crabs[0].velocity_x = 0x8000;
    // A mouse keeps its starting velocity next to the current one. Both have to be negated, or the
    // two would disagree about the direction.
    a.mice[0].velocity_x = a.mice[0].start_velocity_x = -0x8000;
    a.mice[0].velocity_y = -0x8000;
    a.falling_stars[0].base_x_q16 = 0;
    a.falling_stars[0].swing = 0x280000;
    a.falling_stars[0].horizontal_speed = 7;
    // Variants come in left and right pairs that differ in the lowest bit, so 4 becomes 5 and a
    // second mirroring would turn it back into 4.
    a.falling_stars[0].variant = 4;
    a.fantels[0].art_word = 0x4000;
    a.seagulls[0].x_q16 = a.gulpas[0].x_q16 = a.snowmen[0].x_q16 = a.thunderclouds[0].x_q16 = a.penguins[0].x_q16 =
        a.cannonballs[0].x_q16 = 0x10000;
    a.lava_bubbles[1].x_q16 = 0x10000;  // beyond the family's count

    ASSERT_EQ(mirror(), 1);
    EXPECT_EQ(a.props.props[0].x_q16, 0x03FFFFFF);
    EXPECT_EQ(a.props.props[0].fly_reverse, 1);
    EXPECT_EQ(a.props.props[1].x_q16, 0x03FEFFFF);
    // The variant sits in the low bits of the code, so 0xA10000 turns into 0xA10001, and the walk
    // speed is that of the opposite variant.
    EXPECT_EQ(a.props.props[1].code, 0xA10001u);
    EXPECT_EQ(a.props.props[1].walk_speed, -0x8000);

    EXPECT_EQ(a.lava_bubbles[0].x_q16, 0x03FFFFFF);
    EXPECT_EQ(a.lava_bubbles[0].velocity_x, 0);  // still zero right after opening
    EXPECT_EQ(a.lava_bubbles[0].vertical_speed, 100);
    EXPECT_EQ(a.lava_bubbles[1].x_q16, 0x10000);
    EXPECT_EQ(a.dolmars[0].step_x, 185685);
    EXPECT_EQ(a.crabs[0].velocity_x, -0x8000);
    EXPECT_EQ(a.mice[0].velocity_x, 0x8000);
    EXPECT_EQ(a.mice[0].start_velocity_x, 0x8000);
    EXPECT_EQ(a.mice[0].velocity_y, -0x8000);
    EXPECT_EQ(a.falling_stars[0].base_x_q16, 0x03FFFFFF);
    EXPECT_EQ(a.falling_stars[0].variant, 5);
    EXPECT_EQ(a.falling_stars[0].swing, -0x280000);
    EXPECT_EQ(a.falling_stars[0].horizontal_speed, -7);
    EXPECT_EQ(a.fantels[0].art_word, 0xC000);
    EXPECT_EQ(a.fantels[0].x_q16, 0x03FFFFFF);
    for (int32_t x : {a.seagulls[0].x_q16, a.gulpas[0].x_q16, a.snowmen[0].x_q16, a.thunderclouds[0].x_q16,
                      a.penguins[0].x_q16, a.cannonballs[0].x_q16})
        EXPECT_EQ(x, 0x03FEFFFF);
}

// Mirrored records must not share a key with normal ones, and the digest is where the two are told
// apart. The mask has 32 characters, one for each digest byte, and the eight words before it stay
// as they are.
TEST_F(MirrorRace, RecordKeyDigestIsXoredWithTheMirrorMask) {
    for (int i = 0; i < 8; ++i) rules->setup.record_key.words[i] = uint32_t(i + 1);
    ASSERT_EQ(mirror(), 1);
    const std::string mask = "TOVA-MIRROR-MODE-RECORD-KEY-MASK";
    // The length is passed explicitly because the digest is raw bytes with no terminator to stop
    // at.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rules->setup.record_key.content_digest), 32), mask);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rules->setup.record_key.words[i], uint32_t(i + 1));
}

// Each rule has to be its own inverse, so two calls must cancel out. Fields are compared one by
// one instead of the whole record, because the plane pointers and the mirrored plane do not go
// back to their first state.
TEST_F(MirrorRace, MirroringTwiceGivesBackTheCourse) {
    orvane_course_actors& a = race->course_actors;
    rules->setup.point_count = 6;
    rules->setup.variant_count = 1;
    rules->setup.route_start_mask = 3;
    for (int i = 0; i < 6; ++i) race->route[i] = race->route[256 + i] = {8 * (i + 3), 8 * i};
    // Offsets outside the course are reflected without clamping: -16 goes to 1040 and 4000 to
    // -2976, and both come back exactly. Clamping would lose the value.
    race->route_start_offsets[0] = {-16, 8};
    race->route_start_offsets[1] = {4000, 8};
    rules->setup.start_x_q16 = 800 << 16;
    rules->setup.start_heading = 0x1234;
    rules->item_box_count = rules->coin_count = rules->start_grid_count = 2;
    race->item_boxes[0].x_q16 = 400 << 16;
    race->item_boxes[1].x_q16 = (600 << 16) + 0x8000;
    // Coins are put on whole pixels because their rule drops the fraction. 480 goes to 536 and
    // back to 480, whereas the half pixel in item box 1 survives, since the 16.16 rule keeps it.
    race->coins[0].x_q16 = 480 << 16;
    race->coins[1].x_q16 = 0;
    race->start_grid[0] = {816 << 16, 580 << 16, 0x4000};
    race->start_grid[1] = {-5, 600 << 16, 0};
    ASSERT_TRUE(orvane_course_prop_init(&a.props.props[0], 0x123456, 0, 0xA10001, 256, 0));
    a.props.count = 1;
    rules->actor_lists.falling_star_count = rules->actor_lists.fantel_count = 1;
    a.falling_stars[0] = {0x200000, 0, 0, 0x200000, -0x280000, 9, 0, 0, 0, 0, 224, 1, 1, 0, 0, 0, 0};
    a.fantels[0].art_word = 0x4000;
    for (int i = 0; i < 32; ++i) rules->setup.record_key.content_digest[i] = uint8_t(i * 9);

    const auto race_before = snapshot(*race);
    const auto rules_before = snapshot(*rules);
    ASSERT_EQ(mirror(), 1);
    // Guards the test against a mirror that does nothing, which would pass the comparisons below:
    // the first point has to have moved from 24 to 1000.
    EXPECT_NE(race->route[0].x, race_before->route[0].x);
    ASSERT_EQ(mirror(), 1);

    EXPECT_EQ(0, std::memcmp(race->terrain_plane, race_before->terrain_plane, sizeof race->terrain_plane));
    EXPECT_EQ(0, std::memcmp(race->track_raster_plane, race_before->track_raster_plane, sizeof race->track_raster_plane));
    // On the second call the plane in use already is the mirrored copy, so source and destination
    // are the same memory. The rows have to be reversed in place, which brings back the pack's
    // bytes.
    EXPECT_EQ(0, std::memcmp(race->mirrored_terrain_plane, pack_plane.data(), pack_plane.size()));
    EXPECT_EQ(0, std::memcmp(race->route, race_before->route, sizeof race->route));
    EXPECT_EQ(0, std::memcmp(race->route_start_offsets, race_before->route_start_offsets, sizeof race->route_start_offsets));
    EXPECT_EQ(0, std::memcmp(race->item_boxes, race_before->item_boxes, sizeof race->item_boxes));
    EXPECT_EQ(0, std::memcmp(race->coins, race_before->coins, sizeof race->coins));
    EXPECT_EQ(0, std::memcmp(race->start_grid, race_before->start_grid, sizeof race->start_grid));
    EXPECT_EQ(0, std::memcmp(&a.props.props[0], &race_before->course_actors.props.props[0], sizeof a.props.props[0]));
    EXPECT_EQ(0, std::memcmp(a.falling_stars, race_before->course_actors.falling_stars, sizeof a.falling_stars));
    EXPECT_EQ(0, std::memcmp(a.fantels, race_before->course_actors.fantels, sizeof a.fantels));
    EXPECT_EQ(rules->setup.start_x_q16, 800 << 16);
    EXPECT_EQ(rules->setup.start_heading, 0x1234);
    EXPECT_EQ(0, std::memcmp(rules->setup.record_key.content_digest, rules_before->setup.record_key.content_digest, 32));
}

// Each case starts from a valid course and breaks one field. The checks have to be finished before
// the first write, since a refusal halfway would leave a course that is partly reflected.
TEST_F(MirrorRace, RefusesRecordsItCannotMirrorAndChangesNothing) {
    const std::vector<std::pair<const char*, std::function<void(MirrorRace&)>>> cases = {
        {"terrain grid over another plane", [](MirrorRace& t) { t.race->terrain_grid.data = t.race->mirrored_terrain_plane; }},
        {"zero terrain width", [](MirrorRace& t) { t.race->terrain_grid.width = 0; }},
        {"track raster over another plane", [](MirrorRace& t) { t.race->track_raster.cells = t.pack_plane.data(); }},
        {"track raster not half the terrain", [](MirrorRace& t) { t.race->track_raster.width = 63; }},
        {"no terrain plane in use", [](MirrorRace& t) { t.race->terrain_plane_in_use = nullptr; }},
        {"stride below the width", [](MirrorRace& t) { t.race->terrain_grid.stride = 127; }},
        {"terrain beyond its slot", [](MirrorRace& t) { t.race->terrain_grid.height = 513; }},
        {"track raster beyond its slot", [](MirrorRace& t) { t.race->track_raster.height = 257; }},
        {"route longer than its slot", [](MirrorRace& t) { t.rules->setup.point_count = 257; }},
        {"three alternative routes", [](MirrorRace& t) { t.rules->setup.variant_count = 3; }},
        {"nine grid slots", [](MirrorRace& t) { t.rules->start_grid_count = 9; }},
        {"65 item boxes", [](MirrorRace& t) { t.rules->item_box_count = 65; }},
        {"65 coins", [](MirrorRace& t) { t.rules->coin_count = 65; }},
        {"65 props", [](MirrorRace& t) { t.race->course_actors.props.count = 65; }},
        {"65 ghosts", [](MirrorRace& t) { t.rules->actor_lists.fantel_count = 65; }},
    };
    for (const auto& [name, spoil] : cases) {
        SCOPED_TRACE(name);
        race = std::make_unique<orvane_recovered_race>();
        rules = std::make_unique<orvane_race_rules>();
        // The framework ran SetUp on the records that were just replaced, so the new ones need
        // their planes and pointers set up again before one field is spoiled.
        SetUp();
        // One valid route point gives the mirror something to change. If a bad count were noticed
        // late, x would already be 1016 and the comparison would fail.
        rules->setup.point_count = 1;
        race->route[0].x = 8;
        spoil(*this);
        const auto race_before = snapshot(*race);
        const auto rules_before = snapshot(*rules);
        EXPECT_EQ(mirror(), 0);
        EXPECT_EQ(0, std::memcmp(race.get(), race_before.get(), sizeof *race));
        EXPECT_EQ(0, std::memcmp(rules.get(), rules_before.get(), sizeof *rules));
    }
    EXPECT_EQ(orvane_course_mirror_race(nullptr, rules.get()), 0);
    EXPECT_EQ(orvane_course_mirror_race(race.get(), nullptr), 0);
}

// Calls the prop helper directly, with the course width in pixels. Each row lists the fields after
// mirroring, including those that a type must leave at zero, so a rule applied to the wrong type
// shows up.
TEST(MirrorProps, EachPropTypeGetsItsOwnRule) {
    struct prop_case {
        const char* name;
        uint32_t code;
        int32_t x;
        int32_t mirrored_x;
        uint32_t mirrored_code;
        int32_t mirrored_walk_speed;
        uint8_t fly_reverse;
        uint8_t rock_drift;
        int32_t mirrored_home_x;
    };
    const prop_case cases[] = {
        {"common prop", 0x40000, 0, 0x03FFFFFF, 0x40000, 0, 0, 0, 0},
        {"Zebbin", 0xA00000, 0x10000, 0x03FEFFFF, 0xA00000, 0, 1, 0, 0},
        {"Gearnot variant 0", 0xA10000, 0x20000, 0x03FDFFFF, 0xA10001, -0x8000, 0, 0, 0},
        {"Gearnot variant 1", 0xA10001, 0x20000, 0x03FDFFFF, 0xA10000, 0x8000, 0, 0, 0},
        {"lake rock", 0xA20002, 0x400000, 0x03BFFFFF, 0xA20002, 0, 0, 1, 0x03BFFFFF},
    };
    for (const prop_case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_course_prop props[2]{};
        ASSERT_TRUE(orvane_course_prop_init(&props[0], c.x, 0x50000, c.code, 256, 0));
        // A twin placed behind the count of 1 shows that the loop ends there.
        props[1] = props[0];
        mirror_props(props, 1, 1024);
        EXPECT_EQ(props[0].x_q16, c.mirrored_x);
        EXPECT_EQ(props[0].y_q16, 0x50000);
        EXPECT_EQ(props[0].code, c.mirrored_code);
        EXPECT_EQ(props[0].walk_speed, c.mirrored_walk_speed);
        EXPECT_EQ(props[0].fly_reverse, c.fly_reverse);
        EXPECT_EQ(props[0].rock_drift, c.rock_drift);
        EXPECT_EQ(props[0].rock_home_x, c.mirrored_home_x);
        EXPECT_EQ(props[1].x_q16, c.x);  // beyond the count
    }
    mirror_props(nullptr, 3, 1024);  // nothing to do
}

// ---- sky maps ----

std::vector<uint8_t> sky_map(uint64_t bytes) {
    // Builds little-endian 16-bit entries in which entry k holds k modulo 1024. Bits 10 and up
    // start clear, so a toggled flip bit (0x0400) stands out. With an odd byte count the last byte
    // has no partner and stays zero.
    std::vector<uint8_t> map(bytes);
    for (uint64_t i = 0; i + 1 < bytes; i += 2) {
        map[i] = uint8_t(i / 2);
        map[i + 1] = uint8_t((i / 2 >> 8) & 0x3);  // flip bit clear
    }
    return map;
}


// A map 64 entries wide is not stored row by row but as two blocks of 32 x 32 entries, 2,048 bytes
// each. Column c of row r is at 64r + 2c in the first block, and its partner 63 - c is at 2048 +
// 64r + 2(31 - c).
TEST(MirrorSkyMap, SixtyFourWideMapSwapsAcrossItsTwoBlocks) {
    std::vector<uint8_t> map = sky_map(4096);
    const std::vector<uint8_t> before = map;
    mirror_sky_map(map.data(), map.size(), 64);

    struct swap_case {
        uint64_t row, left_column;
        uint64_t left_at, right_at;  // byte offsets of columns c and 63 - c
    };
    const swap_case cases[] = {
        {0, 0, 0, 2048 + 62},
        {5, 0, 64 * 5, 2048 + 64 * 5 + 62},
        {31, 0, 64 * 31, 2048 + 64 * 31 + 62},
        {7, 31, 64 * 7 + 62, 2048 + 64 * 7},
        {7, 10, 64 * 7 + 20, 2048 + 64 * 7 + 42},
    };
    for (const swap_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.left_column);
        // An entry needs both the move and the toggled flip bit: moving alone would put the tiles
        // in mirrored order with their pixels still facing the old way.
        EXPECT_EQ(orvane_le16(map.data() + c.left_at), orvane_le16(before.data() + c.right_at) ^ 0x0400);
        EXPECT_EQ(orvane_le16(map.data() + c.right_at), orvane_le16(before.data() + c.left_at) ^ 0x0400);
    }
    mirror_sky_map(map.data(), map.size(), 64);
    EXPECT_EQ(map, before);
}

// Widths other than 64 are plain rows of width * 2 bytes. Only whole rows are mirrored: 32 bytes
// at width 5 make three rows of 10 bytes, and the last 2 bytes must stay.
TEST(MirrorSkyMap, RowMajorWidthsSwapAndFlagEveryPairButAMiddleColumn) {
    struct width_case {
        uint64_t width;
        uint64_t bytes;
    };
    const width_case cases[] = {{2, 8}, {4, 32}, {5, 30}, {32, 2048}, {5, 32} /* a partial row after three */};
    for (const width_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " bytes " << c.bytes);
        std::vector<uint8_t> map = sky_map(c.bytes);
        const std::vector<uint8_t> before = map;
        mirror_sky_map(map.data(), map.size(), c.width);
        const uint64_t rows = c.bytes / (2 * c.width);
        for (uint64_t r = 0; r < rows; ++r)
            for (uint64_t col = 0; col < c.width; ++col) {
                const uint64_t at = 2 * (r * c.width + col);
                const uint64_t from = 2 * (r * c.width + c.width - 1 - col);
                // With an odd width the middle column is its own partner. No swap takes place
                // there and its flip bit keeps its value: for width 5 that is column 2.
                const bool middle = c.width % 2 == 1 && col == c.width / 2;
                EXPECT_EQ(orvane_le16(map.data() + at), orvane_le16(before.data() + from) ^ (middle ? 0 : 0x0400))
                    << r << "," << col;
            }
        for (uint64_t at = rows * 2 * c.width; at < c.bytes; ++at) EXPECT_EQ(map[at], before[at]);
        mirror_sky_map(map.data(), map.size(), c.width);
        EXPECT_EQ(map, before);
    }
}

// Inputs without a single pair to swap must come back unchanged. A width of 0 must also not be
// used to divide the byte count into rows.
TEST(MirrorSkyMap, LeavesMapsItCannotMirrorAlone) {
    struct idle_case {
        const char* name;
        uint64_t bytes;
        uint64_t width;
    };
    const idle_case cases[] = {
        {"width 0", 64, 0},
        {"width 1", 64, 1},
        {"less than one row", 15, 8},
        // Rows of the first block only: no pair has its partner inside the byte count.
        {"64 wide, first block only", 2048, 64},
    };
    for (const idle_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> map = sky_map(c.bytes);
        const std::vector<uint8_t> before = map;
        mirror_sky_map(map.data(), map.size(), c.width);
        EXPECT_EQ(map, before);
    }
    mirror_sky_map(nullptr, 4096, 64);
}

// ---- presentation ----

struct MirrorPresentation : ::testing::Test {
    std::unique_ptr<orvane_presentation_store> store = std::make_unique<orvane_presentation_store>();
    std::unique_ptr<orvane_presentation> presentation = std::make_unique<orvane_presentation>();
    orvane_race_rules rules{};
    // The presentation mirror needs the course's width from this grid but not its tiles, so the
    // data pointer can be null.
    orvane_terrain_grid grid{nullptr, 128, 128, 4};
    std::vector<uint8_t> hud_image = std::vector<uint8_t>(2048);

    void SetUp() override {
        rules.driver_tables.terrain_grid = &grid;
        // The product alone repeats every 256 bytes. Adding i >> 8 makes the eight 256-byte
        // stretches differ, so a tile taken from the wrong stretch is noticed.
        for (int i = 0; i < 2048; ++i) hud_image[i] = uint8_t(i * 13 + (i >> 8));
    }

    int mirror() { return orvane_course_mirror_presentation(store.get(), presentation.get(), &rules); }
};

// Pixel x of row y of a 64 x 64 4-bit image of 8 x 8 tiles (32 bytes each, low nibble first).
uint8_t hud_pixel(const uint8_t* image, int x, int y) {
    // Tile index times 32, plus 4 bytes per pixel row, plus 2 pixels per byte. Pixel 31 of row 0
    // is in tile 3: 96 + 0 + 3 = byte 99, and since 31 is odd it is the high nibble.
    const int at = ((y / 8) * 8 + x / 8) * 32 + (y % 8) * 4 + (x % 8) / 2;
    return (image[at] >> ((x & 1) * 4)) & 0x0F;
}

TEST_F(MirrorPresentation, RaceHudMinimapIsMirroredIntoTheStoreOverTheCoursesWidth) {
    struct width_case {
        uint64_t terrain_width;
        int mirrored_pixels;  // min(W / 4, 64)
    };
    // The course covers a quarter of its tile width in pixels, rounded down and capped at the
    // image's 64: 130 gives 32 and 1024 gives 64. Width 2 gives 0, which still makes the copy but
    // reverses nothing.
    const width_case cases[] = {{128, 32}, {256, 64}, {1024, 64}, {130, 32}, {2, 0}};
    for (const width_case& c : cases) {
        SCOPED_TRACE(c.terrain_width);
        store = std::make_unique<orvane_presentation_store>();
        grid.width = c.terrain_width;
        // The previous round left this pointing into a store that has just been destroyed, so it
        // has to be set back to the pack's image before the call.
        presentation->gp_race_hud.minimap_image = hud_image.data();
        ASSERT_EQ(mirror(), 1);
        const uint8_t* copy = store->mirrored_race_hud_minimap;
        EXPECT_EQ(presentation->gp_race_hud.minimap_image, copy);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const int from = x < c.mirrored_pixels ? c.mirrored_pixels - 1 - x : x;
                ASSERT_EQ(hud_pixel(copy, x, y), hud_pixel(hud_image.data(), from, y)) << x << "," << y;
            }
    }
    // W = 128: the first byte takes pixels 31 and 30 of row 0 (tile 3, byte 3), swapped.
    grid.width = 128;
    presentation->gp_race_hud.minimap_image = hud_image.data();
    ASSERT_EQ(mirror(), 1);
    const uint8_t b = hud_image[99];
    EXPECT_EQ(store->mirrored_race_hud_minimap[0], uint8_t((b << 4) | (b >> 4)));
    EXPECT_EQ(store->mirrored_race_hud_minimap[128], hud_image[128]);  // tile 4: beyond the course

    // Mirroring again starts from the copy and gives back the pack's image.
    ASSERT_EQ(mirror(), 1);
    EXPECT_EQ(0, std::memcmp(store->mirrored_race_hud_minimap, hud_image.data(), 2048));
}

// These views point into the store, so they are changed in place. The sizes leave a remainder on
// purpose, to show that incomplete rows and tiles stay as they are.
TEST_F(MirrorPresentation, RoadTilesMinimapAndSceneryAreMirroredInTheirSlots) {
    for (int i = 0; i < 20; ++i) store->road_tiles[i] = uint8_t(i);
    presentation->road.tiles = store->road_tiles;
    presentation->road.tile_bytes = 20;  // two whole 8-byte rows and a remainder
    for (int i = 0; i < 12; ++i) store->minimap_map[i] = uint16_t(0x3000 + i);
    presentation->minimap.map = store->minimap_map;
    presentation->minimap.entry_count = 12;
    presentation->minimap.width = 4;
    presentation->minimap.height = 3;
    for (int i = 0; i < 40; ++i) store->minimap_tiles[i] = uint8_t(0x10 + i);
    presentation->minimap.tiles = store->minimap_tiles;
    presentation->minimap.tile_bytes = 40;  // one whole tile
    store->scenery_entries[0].x_q16 = 0;
    store->scenery_entries[1].x_q16 = 0x10000;
    store->scenery_entries[2].x_q16 = 0x10000;
    presentation->scenery.entries = store->scenery_entries;
    presentation->scenery.entry_count = 2;

    ASSERT_EQ(mirror(), 1);
    const uint8_t road[20] = {7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 16, 17, 18, 19};
    EXPECT_EQ(0, std::memcmp(store->road_tiles, road, 20));
    // Entries are moved with their values unchanged, with no flip bit as in the sky maps, because
    // the minimap's tile pixels are themselves reversed. Doing both would flip each tile back.
    const uint16_t map[12] = {0x3003, 0x3002, 0x3001, 0x3000, 0x3007, 0x3006,
                              0x3005, 0x3004, 0x300B, 0x300A, 0x3009, 0x3008};
    EXPECT_EQ(0, std::memcmp(store->minimap_map, map, sizeof map));
    // A tile row is 4 bytes of two pixels each. Bytes 10 11 12 13 are reversed to 13 12 11 10, and
    // then the nibbles are swapped to give 31 21 11 01.
    const uint8_t first_rows[8] = {0x31, 0x21, 0x11, 0x01, 0x71, 0x61, 0x51, 0x41};
    EXPECT_EQ(0, std::memcmp(store->minimap_tiles, first_rows, 8));
    EXPECT_EQ(store->minimap_tiles[31], 0xC2);  // byte 28 (0x2C) moved to the row's end, nibbles swapped
    EXPECT_EQ(store->minimap_tiles[32], 0x30);  // the partial tile is left alone
    EXPECT_EQ(store->scenery_entries[0].x_q16, 0x03FFFFFF);
    EXPECT_EQ(store->scenery_entries[1].x_q16, 0x03FEFFFF);
    EXPECT_EQ(store->scenery_entries[2].x_q16, 0x10000);
}

TEST_F(MirrorPresentation, MinimapRowsStayWithinTheEntryCount) {
    // A shape larger than the entries it has: only the whole rows that exist are reversed.
    for (int i = 0; i < 30; ++i) store->minimap_map[i] = uint16_t(i);
    presentation->minimap.map = store->minimap_map;
    // Seven entries at width 3 hold two whole rows, so the stated height of 10 must not be
    // trusted. Entry 6 belongs to a partial row and entry 7 lies past the count.
    presentation->minimap.entry_count = 7;
    presentation->minimap.width = 3;
    presentation->minimap.height = 10;
    ASSERT_EQ(mirror(), 1);
    const uint16_t map[8] = {2, 1, 0, 5, 4, 3, 6, 7};
    EXPECT_EQ(0, std::memcmp(store->minimap_map, map, sizeof map));
}

// Road, sky, minimap and scenery are reflected only where their view points at the store's own
// slot. The store is given some data that no view refers to, so mirroring the slots regardless
// would show in the comparison.
TEST_F(MirrorPresentation, ViewsOutsideTheStoreAreLeftAlone) {
    std::vector<uint8_t> pack_road(64, 1), pack_sky(4096, 2);
    std::vector<uint16_t> pack_map = {1, 2, 3, 4};
    std::vector<orvane_scenery_entry> pack_scenery(1);
    presentation->road = {pack_road.data(), 64, nullptr, 0, 0, 0, 0};
    presentation->sky.layer_maps[0] = pack_sky.data();
    presentation->sky.layer_map_bytes[0] = 4096;
    presentation->sky.layer_widths[0] = 64;
    presentation->minimap = {pack_map.data(), 4, 2, 2, 0, nullptr, 0, 0};
    presentation->scenery.entries = pack_scenery.data();
    presentation->scenery.entry_count = 1;
    for (int i = 0; i < 64; ++i) store->road_tiles[i] = uint8_t(i);
    store->sky_maps[0][0] = 5;
    store->minimap_map[0] = 9;
    const auto before = snapshot(*store);

    ASSERT_EQ(mirror(), 1);
    EXPECT_EQ(0, std::memcmp(store.get(), before.get(), sizeof *store));
    EXPECT_EQ(presentation->gp_race_hud.minimap_image, nullptr);
}

// Each layer uses its own width and byte count: two blocks for 64, plain rows for 5, and nothing
// to do for 1. The 20 bytes of the second layer are two rows of five entries.
TEST_F(MirrorPresentation, SkyLayersAreMirroredWithTheirOwnWidths) {
    for (int layer = 0; layer < 3; ++layer) {
        presentation->sky.layer_maps[layer] = store->sky_maps[layer];
        for (int i = 0; i < 4096; i += 2) store->sky_maps[layer][i] = uint8_t(i / 2);
    }
    presentation->sky.layer_map_bytes[0] = 4096;
    presentation->sky.layer_widths[0] = 64;
    presentation->sky.layer_map_bytes[1] = 20;
    presentation->sky.layer_widths[1] = 5;
    presentation->sky.layer_map_bytes[2] = 8;
    presentation->sky.layer_widths[2] = 1;
    const auto before = snapshot(*store);

    ASSERT_EQ(mirror(), 1);
    EXPECT_EQ(store->sky_maps[0][0], before->sky_maps[0][2048 + 62]);
    EXPECT_EQ(store->sky_maps[0][1], 0x04);
    EXPECT_EQ(store->sky_maps[1][0], 4);  // row 0, column 4
    EXPECT_EQ(store->sky_maps[1][1], 0x04);
    EXPECT_EQ(store->sky_maps[1][4], 2);  // the middle column keeps its flag
    EXPECT_EQ(store->sky_maps[1][5], 0x00);
    EXPECT_EQ(store->sky_maps[1][20], before->sky_maps[1][20]);  // past the layer's bytes
    EXPECT_EQ(0, std::memcmp(store->sky_maps[2], before->sky_maps[2], 4096));
}

TEST_F(MirrorPresentation, RefusesWithoutATerrainGridAndChangesNothing) {
    presentation->gp_race_hud.minimap_image = hud_image.data();
    presentation->road.tiles = store->road_tiles;
    presentation->road.tile_bytes = 64;
    // Makes the first road row uneven, so that reversing it before the grid is checked would
    // change the store.
    store->road_tiles[0] = 1;
    rules.driver_tables.terrain_grid = nullptr;
    const auto store_before = snapshot(*store);
    const auto presentation_before = snapshot(*presentation);
    EXPECT_EQ(mirror(), 0);
    EXPECT_EQ(0, std::memcmp(store.get(), store_before.get(), sizeof *store));
    EXPECT_EQ(0, std::memcmp(presentation.get(), presentation_before.get(), sizeof *presentation));
    EXPECT_EQ(orvane_course_mirror_presentation(nullptr, presentation.get(), &rules), 0);
    EXPECT_EQ(orvane_course_mirror_presentation(store.get(), nullptr, &rules), 0);
    EXPECT_EQ(orvane_course_mirror_presentation(store.get(), presentation.get(), nullptr), 0);
}

}  // namespace
