/*
 * Checks how racers collect item boxes: boxes are set up from a course's ITEM table, then each
 * tick matches the racers' moves against them. A box_course builds the table bytes in memory, and
 * a world joins it to the cooldowns, the inventory and the rules that a tick works on. The order
 * is fixed: add rows, call start, then tick, because start takes the box count from the table and
 * a later mismatch makes the tick fail. The tests cover who gets which box, contact fractions,
 * respawn timing, error texts, failures that leave state untouched, and a tick without
 * allocations.
 */
#include "race3d_state/item_boxes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "course3d_physics/mesh.h"
#include "support/item_test_rules.h"
#include "support/allocation_counter.h"
#include "support/le_bytes.h"

namespace {

// One metre in 16.16 fixed point, so 10 * m is 655360 units.
constexpr int32_t m = 65536;

// A course record holding only an ITEM table, built in memory.
struct box_course {
    std::vector<uint8_t> rows;
    orvane_course_3d course{};
    bool with_table = true;

    // Appends one 32-byte row of eight little-endian words. The radius lands at byte 12 and the
    // respawn time at byte 20, offsets that the failure cases patch directly. The third word, z,
    // stays 0.
    void add(int32_t x, int32_t y, int32_t radius, uint32_t respawn) {
        for (uint32_t w : {static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0u, static_cast<uint32_t>(radius), 0u,
                           respawn, 0u, 0u})
            le_append32(rows, w);
    }
    // Rebuilds the record on each call, so edits to rows show up in the next tick, while direct
    // edits to course are lost. The table points into rows, so call this again after adding a row.
    const orvane_course_3d* get() {
        course = {};
        course.course_id = 300;
        if (with_table) {
            course.table_count = 1;
            course.tables[0] = {orvane_course_3d_tag("ITEM"), static_cast<uint32_t>(rows.size() / 32), 32,
                                rows.empty() ? nullptr : rows.data()};
        }
        return &course;
    }
};

// The move runs along x at a constant y and z of 0. With a racer radius of half a metre and a box
// radius of 1 m, contact begins 1.5 m from the box centre.
orvane_mesh_item_box_sample sample(int32_t x0, int32_t x1, int32_t y = 0, uint8_t may = 1) {
    return {{x0, y, 0}, {x1, y, 0}, m / 2, may, {}};
}

struct world {
    box_course course;
    orvane_mesh_item_boxes boxes{};
    orvane_mesh_item_inventory inventory{};
    orvane_mesh_item_rules rules = test_item_rules();

    // Call this after the rows are added and before any slot or cooldown is edited. The last
    // argument seeds the inventory's generator with 1, which the seed check below relies on.
    void start(uint32_t racers) {
        ASSERT_EQ(orvane_mesh_item_boxes_init(&boxes, course.get(), nullptr, 0), 0u);
        ASSERT_EQ(orvane_mesh_item_inventory_init(&inventory, racers, 0, 1), 0u);
    }
    uint32_t tick(const std::vector<orvane_mesh_item_box_sample>& samples, orvane_mesh_item_pickups& out,
                  std::string* text = nullptr) {
        // Filled beforehand so that a successful tick has to clear the text itself; otherwise the
        // tests would read "stale" instead of an empty string.
        char line[160] = "stale";
        const uint32_t s = orvane_mesh_item_boxes_tick(&boxes, &inventory, course.get(), &rules, samples.data(),
                                                       static_cast<uint32_t>(samples.size()), &out, line, sizeof line);
        if (text) *text = line;
        return s;
    }
};

}  // namespace

TEST(ItemBoxes, ACourseWithoutBoxes) {
    world w;
    w.course.with_table = false;
    w.start(1);
    EXPECT_EQ(w.boxes.box_count, 0u);
    orvane_mesh_item_pickups out{};
    std::string text;
    ASSERT_EQ(w.tick({sample(0, 40 * m)}, out, &text), 0u);
    EXPECT_EQ(out.pickup_count, 0);
    EXPECT_EQ(text, "");
}

TEST(ItemBoxes, PickupsAcrossRacers) {
    // Boxes at x = 10 m and 30 m (radius 1 m); racer samples; expected {racer, box} in order.
    const struct {
        const char* name;
        std::vector<orvane_mesh_item_box_sample> samples;
        std::vector<int16_t> held;  // held codes before the tick
        std::vector<std::pair<uint8_t, uint32_t>> want;
    } cases[] = {
        {"the nearer contact wins, the other takes the next box",
         {sample(0, 40 * m), sample(9 * m, 11 * m)},
         {0, 0},
         {{1, 0}, {0, 1}}},
        {"equal fractions go to the lower racer", {sample(0, 20 * m, 0, 0), sample(0, 20 * m), sample(0, 20 * m)}, {0, 0, 0}, {{1, 0}}},
        {"holding or spinning racers never collect", {sample(0, 40 * m), sample(0, 40 * m)}, {4096, 1}, {}},
        {"may_collect 0", {sample(0, 40 * m, 0, 0)}, {0}, {}},
        {"a move that misses", {sample(0, 40 * m, 5 * m)}, {0}, {}},
    };
    for (const auto& c : cases) {
        world w;
        w.course.add(10 * m, 0, m, 50);
        w.course.add(30 * m, 0, m, 50);
        w.start(static_cast<uint32_t>(c.samples.size()));
        for (size_t r = 0; r < c.held.size(); ++r) {
            w.inventory.slots[r].held = c.held[r];
            // Code 1 is held while an item spins, so the flag has to agree with it; a spinning
            // flag on an empty slot makes the inventory invalid.
            w.inventory.slots[r].spinning = c.held[r] == 1;
        }
        orvane_mesh_item_pickups out;
        // Garbage in the output shows that the tick writes the count itself, even when nobody
        // collects anything.
        std::memset(&out, 0xEE, sizeof out);
        std::string text;
        ASSERT_EQ(w.tick(c.samples, out, &text), 0u) << c.name << ": " << text;
        EXPECT_EQ(text, "") << c.name;
        ASSERT_EQ(out.pickup_count, c.want.size()) << c.name;
        for (size_t k = 0; k < c.want.size(); ++k) {
            EXPECT_EQ(out.pickups[k].racer, c.want[k].first) << c.name << " " << k;
            EXPECT_EQ(out.pickups[k].box, c.want[k].second) << c.name << " " << k;
            // The full 50 remains after the tick, so the tick that takes a box does not count
            // towards its respawn time.
            EXPECT_EQ(w.boxes.cooldowns[c.want[k].second], 50) << c.name;
            EXPECT_EQ(w.inventory.slots[c.want[k].first].held, 1) << c.name;
        }
        // One generator step per pickup, from seed 1.
        if (c.want.size() == 1) {
            // One step of the generator is seed * 1103515245 + 12345, which gives 1103527590 from
            // 1.
            EXPECT_EQ(w.inventory.seed, 1103527590u) << c.name;
        }
    }

    // The contact fractions: 0 for a move that starts inside, 28.5 / 40 of the move otherwise.
    world w;
    w.course.add(10 * m, 0, m, 50);
    w.course.add(30 * m, 0, m, 50);
    w.start(2);
    orvane_mesh_item_pickups out{};
    ASSERT_EQ(w.tick({sample(0, 40 * m), sample(9 * m, 11 * m)}, out), 0u);
    EXPECT_EQ(out.pickups[0].fraction, 0u);
    // Fractions are scaled by 2^32: 28.5 / 40 = 0.7125, and 0.7125 * 4294967296 = 3060164198.4.
    // The tolerance of 1 allows for rounding to an integer.
    EXPECT_NEAR(static_cast<double>(out.pickups[1].fraction), 3060164198.4, 1.0);
}

TEST(ItemBoxes, APickupIsExactlyWhereTheMoveMeetsTheBox) {
    // Moves in every direction past one box, many of them grazing it or ending just outside its
    // reach on one axis: the tick picks the box up exactly when the segment query meets it, at
    // the query's fraction.
    uint64_t seed = 0x2545F4914F6CDD1Dull;
    // Gives a value from -span to span inclusive, taken from the high bits of the state. The fixed
    // starting seed makes every run repeat the same moves, so a reported k can be reproduced.
    const auto next = [&seed](int32_t span) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int32_t>((seed >> 33) % (2 * static_cast<uint64_t>(span) + 1)) - span;
    };
    uint32_t hits = 0, misses = 0;
    for (uint32_t k = 0; k < 20000; ++k) {
        orvane_mesh_item_box_sample s{{next(8 * m), next(8 * m), next(2 * m)},
                                      {next(8 * m), next(8 * m), next(2 * m)},
                                      1 + next(m) + m,
                                      1,
                                      {}};
        const int32_t box_radius = 1 + next(m) + m;
        int32_t centre[2] = {next(8 * m), next(8 * m)};
        // Even k stay fully random. For odd k the next bits of k choose the axis, the low or high
        // side, and whether the move is lined up with the box, so these combinations recur every
        // 16 steps.
        if (k % 2 == 1) {
            // On an axis, at the edge of the move's bounds widened by the reach, give or take a unit.
            const int axis = static_cast<int>(k / 2 % 2);
            const int32_t reach = s.radius + box_radius;
            const int32_t lo = s.from[axis] < s.to[axis] ? s.from[axis] : s.to[axis];
            const int32_t hi = s.from[axis] < s.to[axis] ? s.to[axis] : s.from[axis];
            // With lo at 2 m and a reach of 1.5 m the centre lands at 0.5 m, shifted by -1, 0 or 1
            // units. On the low side +1 brings it just within reach and -1 puts it just outside.
            centre[axis] = (k / 4 % 2 == 0 ? lo - reach : hi + reach) + next(1);
            if (k / 8 % 2 == 0) {
                // Along the move itself, so the nearest point is an end or inside.
                s.to[1 - axis] = s.from[1 - axis];
                s.to[2] = s.from[2] = 0;
                centre[1 - axis] = s.from[1 - axis];
            }
        }
        world w;
        w.course.add(centre[0], centre[1], box_radius, 60);
        w.start(1);
        // Copied only after the adjustments above, so the query and the tick see the same move.
        const orvane_fixed_3d_vec from{s.from[0], s.from[1], s.from[2]}, to{s.to[0], s.to[1], s.to[2]};
        const orvane_fixed_3d_vec c{centre[0], centre[1], 0};
        uint64_t fraction = 0;
        // The two radii are added, so the moving racer becomes a point on a segment and the box a
        // larger sphere.
        const bool meets = orvane_mesh_query_segment_sphere(&from, &to, &c, s.radius + box_radius, &fraction) == 1;
        orvane_mesh_item_pickups out{};
        ASSERT_EQ(w.tick({s}, out), 0u) << k;
        ASSERT_EQ(out.pickup_count, meets ? 1 : 0) << k;
        if (meets) {
            EXPECT_EQ(out.pickups[0].fraction, fraction) << k;
        }
        (meets ? hits : misses) += 1;
    }
    // Both outcomes are well represented.
    EXPECT_GT(hits, 2000u);
    EXPECT_GT(misses, 2000u);
}

TEST(ItemBoxes, EightPickupsAndRespawn) {
    world w;
    // The boxes lie 10 m apart in y, far beyond the 1.5 m reach, so each racer can only meet the
    // box with its own number.
    for (int32_t r = 0; r < 8; ++r) w.course.add(10 * m, r * 10 * m, m, 3);
    w.start(8);
    std::vector<orvane_mesh_item_box_sample> samples;
    for (int32_t r = 0; r < 8; ++r) samples.push_back(sample(0, 20 * m, r * 10 * m));
    orvane_mesh_item_pickups out{};
    ASSERT_EQ(w.tick(samples, out), 0u);
    ASSERT_EQ(out.pickup_count, 8);
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(out.pickups[k].box, out.pickups[k].racer);

    // Box 0 taken in tick t with respawn 3 is free again in tick t + 3.
    world r;
    r.course.add(10 * m, 0, m, 3);
    r.start(2);
    // Racer 1 is barred here so that racer 0 takes the box and racer 1 still has an empty slot
    // when the box returns.
    ASSERT_EQ(r.tick({sample(0, 20 * m), sample(0, 20 * m, 0, 0)}, out), 0u);
    ASSERT_EQ(out.pickup_count, 1);
    for (uint32_t t = 1; t <= 3; ++t) {
        ASSERT_EQ(r.tick({sample(0, 20 * m), sample(0, 20 * m)}, out), 0u);
        // The cooldown of 3 is used up over ticks 1, 2 and 3, and the box can be taken within tick
        // 3 itself. Racer 0 still holds its item, so racer 1 gets it and the cooldown starts again
        // at 3.
        EXPECT_EQ(out.pickup_count, t == 3 ? 1 : 0) << t;
    }
    EXPECT_EQ(out.pickups[0].racer, 1);
    EXPECT_EQ(r.boxes.cooldowns[0], 3);
}

TEST(ItemBoxes, FailuresNameTheRowAndChangeNothing) {
    using edit = std::function<void(world&, std::vector<orvane_mesh_item_box_sample>&)>;
    // Each edit breaks one thing in a world that is otherwise valid, and the text must give the
    // exact reason and row.
    const struct {
        const char* name;
        edit change;
        const char* text;
    } cases[] = {
        {"cooldown above respawn", [](world& w, auto&) { w.boxes.cooldowns[1] = 51; },
         "course 300 item boxes: invalid cooldown row 1"},
        {"unused cooldown", [](world& w, auto&) { w.boxes.cooldowns[2] = 1; },
         "course 300 item boxes: invalid unused cooldown row 2"},
        {"racer count", [](world&, auto& s) { s.pop_back(); }, "course 300 item boxes: invalid arguments row 0"},
        {"rules", [](world& w, auto&) { w.rules.revision = 0; }, "course 300 item boxes: invalid arguments row 0"},
        {"sample radius", [](world&, auto& s) { s[1].radius = 0; },
         "course 300 item boxes: invalid racer sample/inventory row 1"},
        {"sample outside", [](world&, auto& s) { s[0].to[2] = 0x10000001; },
         "course 300 item boxes: invalid racer sample/inventory row 0"},
        {"may_collect 2", [](world&, auto& s) { s[1].may_collect = 2; },
         "course 300 item boxes: invalid racer sample/inventory row 1"},
        // An invalid inventory cannot show any racer's item: the first racer fails.
        {"invalid inventory", [](world& w, auto&) { w.inventory.slots[1].spinning = 1; },
         "course 300 item boxes: invalid racer sample/inventory row 0"},
        {"box count", [](world& w, auto&) { w.boxes.box_count = 1; },
         "course 300 item boxes: invalid placement/count row 0"},
        {"row radius", [](world& w, auto&) { le_put32(w.course.rows, 32 + 12, 0x10000001); },
         "course 300 item boxes: invalid placement/count row 1"},
        {"row respawn", [](world& w, auto&) { le_put32(w.course.rows, 20, 0x10000); },
         "course 300 item boxes: invalid placement/count row 0"},
    };
    for (const auto& c : cases) {
        world w;
        w.course.add(10 * m, 0, m, 50);
        w.course.add(30 * m, 0, m, 50);
        w.start(2);
        std::vector<orvane_mesh_item_box_sample> samples = {sample(0, 40 * m), sample(9 * m, 11 * m)};
        c.change(w, samples);
        // Taken after the edit and before the tick, so the comparisons show only what the tick
        // changed.
        const orvane_mesh_item_boxes boxes = w.boxes;
        const orvane_mesh_item_inventory inventory = w.inventory;
        orvane_mesh_item_pickups out, untouched;
        std::memset(&out, 0xEE, sizeof out);
        std::memset(&untouched, 0xEE, sizeof untouched);
        std::string text;
        EXPECT_EQ(w.tick(samples, out, &text), 1u) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(std::memcmp(&w.boxes, &boxes, sizeof boxes), 0) << c.name;
        EXPECT_EQ(std::memcmp(&w.inventory, &inventory, sizeof inventory), 0) << c.name;
        EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0) << c.name;
    }

    // Init: the table's own faults, and no boxes record or course.
    char line[160];
    orvane_mesh_item_boxes boxes{};
    box_course bad;
    bad.add(10 * m, 0, 0x10000001, 5);
    EXPECT_EQ(orvane_mesh_item_boxes_init(&boxes, bad.get(), line, sizeof line), 1u);
    EXPECT_STREQ(line, "course 300 item boxes: invalid placement row 0");
    box_course stride;
    stride.add(10 * m, 0, m, 5);
    const orvane_course_3d* c = stride.get();
    // Edited in place through the pointer already taken, because another get would restore the
    // stride of 32.
    stride.course.tables[0].stride = 28;
    EXPECT_EQ(orvane_mesh_item_boxes_init(&boxes, c, line, sizeof line), 1u);
    EXPECT_STREQ(line, "course 300 item boxes: invalid placement row 1");
    stride.course.tables[0].stride = 32;
    stride.course.table_count = 33;
    EXPECT_EQ(orvane_mesh_item_boxes_init(&boxes, c, line, sizeof line), 1u);
    EXPECT_STREQ(line, "course 300 item boxes: invalid placement row 33");
    EXPECT_EQ(orvane_mesh_item_boxes_init(&boxes, nullptr, line, sizeof line), 1u);
    EXPECT_STREQ(line, "course 0 item boxes: invalid placement row 0");
    // With no text buffer either, the failure can be reported only through the return value.
    EXPECT_EQ(orvane_mesh_item_boxes_init(nullptr, c, nullptr, 0), 1u);
}

TEST(ItemBoxes, ATickAllocatesNothing) {
    world w;
    for (int32_t b = 0; b < 64; ++b) w.course.add(b * 3 * m, 0, m, 20);
    w.start(8);
    std::vector<orvane_mesh_item_box_sample> samples;
    // Moves are 8 m long and start 20 m apart over boxes every 3 m, so each racer meets a box and
    // no two racers compete for one.
    for (int32_t r = 0; r < 8; ++r) samples.push_back(sample(r * 20 * m, r * 20 * m + 8 * m));
    orvane_mesh_item_pickups out{};
    // The samples are built before counting starts and no text string is requested, so only the
    // tick and the cheap record rebuild are measured. The result is kept and checked after
    // counting ends.
    allocation_count_begin();
    const uint32_t s = w.tick(samples, out);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(s, 0u);
    EXPECT_EQ(out.pickup_count, 8);
}
