/*
 * Checks how course sections of a pack become actor records, and when the loader refuses them.
 * Each loading test describes sections through spec structs, turns them into a pack in memory,
 * runs `orvane_course_actors_load` on garbage-filled records and inspects the status, the lists
 * and the records the lists point at. Status 0 is success, 3 is section data the loader rejects
 * and 1 is a missing argument. A refusal must leave both the records and the lists byte for byte
 * as they were, which is why the helpers keep an identically filled copy to compare with.
 */
#include "pack/course_actor_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "support/course_actor_payloads.h"

namespace {

// The course every load asks for. Sections are filed under a course number too, so an entry under
// `kCourse + 1` belongs to a course that was not requested.
constexpr uint32_t kCourse = 12;

// Loads a course built from these sections into fresh records (filled with garbage first, as
// a caller's records may be) and remembers whether a refusal left them alone.
struct loaded_course {
    // On the heap so that its address stays fixed: the lists hold pointers into these records, and
    // they must stay valid while the owning `loaded_course` is handed back to the test.
    std::unique_ptr<orvane_course_actors> actors = std::make_unique<orvane_course_actors>();
    orvane_course_actor_lists lists;
    // Starts at a value that no test expects, so a status that was never stored cannot pass as a
    // success or a refusal.
    int status = -1;
    bool untouched = false;
};

// Fills whole objects, padding included, with one byte value. Two pairs filled this way are equal
// under `memcmp`, and any null or zero seen after a load must have been written by the loader.
void fill_garbage(orvane_course_actors* actors, orvane_course_actor_lists* lists) {
    std::memset(actors, 0x77, sizeof *actors);
    std::memset(lists, 0x77, sizeof *lists);
}

// Runs one load and takes the evidence for `untouched` by comparing with a second pair filled the
// same way. The pack is local and gone when this returns, so the tests read only what the loader
// put into the records and lists.
std::unique_ptr<loaded_course> load(const std::vector<raw_pack_entry>& entries) {
    course_test_pack pack;
    course_test_pack_open(entries, &pack);
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
    // cannot be used in a function that returns one.
    EXPECT_EQ(pack.status, 0);
    auto c = std::make_unique<loaded_course>();
    fill_garbage(c->actors.get(), &c->lists);
    auto before = std::make_unique<orvane_course_actors>();
    orvane_course_actor_lists lists_before;
    fill_garbage(before.get(), &lists_before);
    c->status = orvane_course_actors_load(&pack.view, kCourse, c->actors.get(), &c->lists);
    // Computed for successful loads too, but it only means something after a refusal; a successful
    // load writes the lists, so there it is expected to be false.
    c->untouched = std::memcmp(c->actors.get(), before.get(), sizeof *before) == 0 &&
                   std::memcmp(&c->lists, &lists_before, sizeof lists_before) == 0;
    return c;
}

// Builds a course with a single section of `kind` whose rows are exactly `rows`, replacing the row
// a default spec starts with. Row values are x, y, variant, checkpoint and a last parameter, which
// the tests see again as the object's order.
std::unique_ptr<loaded_course> load_rows(uint32_t kind, std::vector<actor_row_spec> rows, uint32_t version = 1) {
    actor_rules_spec spec;
    spec.rows = std::move(rows);
    return load({course_test_entry(kind, kCourse, version, actor_rules_payload(kind, spec), 2)});
}

// An empty course is a success, not an error. Since the lists held garbage beforehand, the nulls
// and zero counts show that the loader sets every family even when there is nothing to read for
// it.
TEST(CourseActorsLoad, ACourseWithoutSectionsHasEmptyLists) {
    const auto c = load({});
    ASSERT_EQ(c->status, 0);
    const orvane_course_actor_lists& l = c->lists;
    EXPECT_EQ(l.props, nullptr);
    EXPECT_EQ(l.prop_count, 0u);
    EXPECT_EQ(l.lava_bubbles, nullptr);
    EXPECT_EQ(l.lava_bubble_count, 0u);
    EXPECT_EQ(l.dolmars, nullptr);
    EXPECT_EQ(l.crabs, nullptr);
    EXPECT_EQ(l.seagulls, nullptr);
    EXPECT_EQ(l.gulpas, nullptr);
    EXPECT_EQ(l.snowmen, nullptr);
    EXPECT_EQ(l.mice, nullptr);
    EXPECT_EQ(l.thunderclouds, nullptr);
    EXPECT_EQ(l.falling_stars, nullptr);
    EXPECT_EQ(l.penguins, nullptr);
    EXPECT_EQ(l.fantels, nullptr);
    EXPECT_EQ(l.cannonballs, nullptr);
    // One sum covers the counts not checked above.
    EXPECT_EQ(l.crab_count + l.seagull_count + l.gulpa_count + l.snowman_count + l.mouse_count +
                  l.thundercloud_count + l.falling_star_count + l.penguin_count + l.fantel_count +
                  l.cannonball_count + l.dolmar_count,
              0u);
}

// The crab section is well formed but filed under course 13, so loading course 12 succeeds and
// finds no crabs.
TEST(CourseActorsLoad, SectionsOfOtherCoursesAreNotRead) {
    const auto c = load({course_test_entry(43, kCourse + 1, 1, actor_rules_payload(43))});
    ASSERT_EQ(c->status, 0);
    EXPECT_EQ(c->lists.crabs, nullptr);
}

TEST(CourseActorsLoad, LavaBubblesRiseByVariant) {
    // Both tables are indexed by variant. The rise is expected in the bubble's `timer`, so variant
    // 2 must start with timer 180 and period 90.
    const int32_t rise[13] = {0, 100, 180, 140, 160, 200, 120, 30, 146, 122, 98, 74, 50};
    const uint16_t period[13] = {90, 100, 90, 100, 140, 100, 90, 80, 180, 180, 180, 180, 180};
    std::vector<actor_row_spec> rows;
    // Checkpoints are `v + 1` so that they differ from both the variant and the row position, and
    // a mixed-up field would show. The parameter stays 0 because version 1 accepts no other value
    // here.
    for (uint16_t v = 0; v < 13; ++v) rows.push_back({0x10000u * v, 0x20000, v, uint8_t(v + 1), 0});
    const auto c = load_rows(39, rows, 1);
    ASSERT_EQ(c->status, 0);
    ASSERT_EQ(c->lists.lava_bubble_count, 13u);
    // The list has to point at the caller's own records, not at separate storage.
    ASSERT_EQ(c->lists.lava_bubbles, c->actors->lava_bubbles);
    for (int v = 0; v < 13; ++v) {
        SCOPED_TRACE(v);
        const orvane_hazard_lava_bubble& h = c->lists.lava_bubbles[v];
        EXPECT_EQ(h.x_q16, 0x10000 * v);
        EXPECT_EQ(h.y_q16, 0x20000);
        EXPECT_EQ(h.height_q16, 0);
        EXPECT_EQ(h.velocity_x, 0);
        EXPECT_EQ(h.vertical_speed, 0);
        EXPECT_EQ(h.timer, rise[v]);
        EXPECT_EQ(h.period, period[v]);
        EXPECT_EQ(h.state, 1);
        EXPECT_EQ(h.flags, 0);
        EXPECT_EQ(h.falling, 0);
        EXPECT_EQ(h.checkpoint, v + 1);
        EXPECT_EQ(h.order, v);  // version 1 numbers by row position
    }
    // 13 is the first variant past the table.
    EXPECT_EQ(load_rows(39, {{0, 0, 13, 0, 0}})->status, 3);
}

// Version 1 of these two kinds refuses a nonzero parameter and numbers objects by row. Version 2
// takes the parameter as the order, so rows 0 and 1 get 1 and 200 instead of 0 and 1. Version 3 is
// refused even when the row itself is plain.
TEST(CourseActorsLoad, ObjectIndexOfLavaBubblesAndDolmarsNeedsVersionTwo) {
    for (uint32_t kind : {39u, 41u}) {
        SCOPED_TRACE(kind);
        const auto v1 = load_rows(kind, {{0, 0, 0, 0, 1}}, 1);
        EXPECT_EQ(v1->status, 3);
        EXPECT_TRUE(v1->untouched);
        const auto v2 = load_rows(kind, {{0, 0, 0, 0, 1}, {0, 0, 0, 0, 200}}, 2);
        ASSERT_EQ(v2->status, 0);
        const uint8_t order0 = kind == 39 ? v2->lists.lava_bubbles[0].order : v2->lists.dolmars[0].order;
        const uint8_t order1 = kind == 39 ? v2->lists.lava_bubbles[1].order : v2->lists.dolmars[1].order;
        EXPECT_EQ(order0, 1);
        EXPECT_EQ(order1, 200);
        EXPECT_EQ(load_rows(kind, {{0, 0, 0, 0, 0}}, 3)->status, 3);
    }
}

TEST(CourseActorsLoad, DolmarBlocksStartByVariant) {
    // Expected start of one variant, compared below with `step_x`, `step_y`, `timer` and `state`
    // in that order.
    struct start {
        int32_t a, b, c;
        uint8_t d;
    };
    // Indexed by variant: variant 7, for example, must start with steps of -0x20000 and 0x20000,
    // timer 56 and state 18.
    const start starts[12] = {
        {0, 0, 1, 0},
        {0, 0, 33, 0},
        {0, 0, 65, 0},
        {0, 0, 97, 0},
        {-185685, 185685, 0, 0},
        {185685, -185685, 0, 16},
        {-0x20000, 0x20000, 32, 0},
        {-0x20000, 0x20000, 56, 18},
        {0x20000, -0x20000, 0, 0},
        {0x20000, -0x20000, 80, 36},
        {-109226, 0, 0, 9},
        {-109226, 0, 0, 36},
    };
    std::vector<actor_row_spec> rows;
    for (uint16_t v = 0; v < 12; ++v) rows.push_back({0x30000, 0x40000, v, 9, 0});
    const auto c = load_rows(41, rows, 1);
    ASSERT_EQ(c->status, 0);
    ASSERT_EQ(c->lists.dolmar_count, 12u);
    for (int v = 0; v < 12; ++v) {
        SCOPED_TRACE(v);
        const orvane_hazard_dolmar& h = c->lists.dolmars[v];
        EXPECT_EQ(h.x_q16, 0x30000);
        EXPECT_EQ(h.height_q16, 0);
        EXPECT_EQ(h.step_x, starts[v].a);
        EXPECT_EQ(h.step_y, starts[v].b);
        EXPECT_EQ(h.vertical_speed, 0);
        EXPECT_EQ(h.timer, starts[v].c);
        EXPECT_EQ(h.variant, v);
        EXPECT_EQ(h.state, starts[v].d);
        EXPECT_EQ(h.flags, 3);
        EXPECT_EQ(h.checkpoint, 9);
        EXPECT_EQ(h.order, v);
    }
    // Variants run from 0 to 11, so 12 is the first one refused.
    EXPECT_EQ(load_rows(41, {{0, 0, 12, 0, 0}})->status, 3);
}

// The variant word has two parts. The low bits choose the axis: 0 and 2 give a speed of 0x8000
// along x, 1 gives it along y. The top bit sets pose 2 instead of 0. So 0x8001 walks along y in
// pose 2, and the whole word is kept in `code`.
TEST(CourseActorsLoad, CrabsWalkAlongTheAxisOfTheirVariant) {
    const auto c = load_rows(43, {{0, 0, 0x8001, 3, 40}, {0, 0, 0, 4, 41}, {0, 0, 0x8002, 5, 255}, {0, 0, 1, 0, 0}, {0, 0, 0x8000, 0, 0}});
    ASSERT_EQ(c->status, 0);
    ASSERT_EQ(c->lists.crab_count, 5u);
    const orvane_hazard_crab* k = c->lists.crabs;
    EXPECT_EQ(k[0].velocity_x, 0);
    EXPECT_EQ(k[0].velocity_y, 0x8000);
    EXPECT_EQ(k[0].pose, 2);
    EXPECT_EQ(k[0].code, 0x8001);
    EXPECT_EQ(k[0].checkpoint, 3);
    EXPECT_EQ(k[0].order, 40);
    EXPECT_EQ(k[0].flags, 3);
    EXPECT_EQ(k[0].timer, 0u);
    EXPECT_EQ(k[0].frame, 0);
    EXPECT_EQ(k[0].step, 0);
    EXPECT_EQ(k[0].hit, 0);
    EXPECT_EQ(k[1].velocity_x, 0x8000);
    EXPECT_EQ(k[1].velocity_y, 0);
    EXPECT_EQ(k[1].pose, 0);
    EXPECT_EQ(k[2].velocity_x, 0x8000);
    EXPECT_EQ(k[2].pose, 2);
    // Crabs accept the full byte as their order, unlike the families that stop at 63 or 127.
    EXPECT_EQ(k[2].order, 255);
    EXPECT_EQ(k[3].velocity_y, 0x8000);
    EXPECT_EQ(k[3].pose, 0);
    // Low value 2 is legal only together with the top bit, so 2 is refused although 0x8002 was
    // accepted above. Low value 3 is refused with or without it.
    for (uint16_t bad : {2, 3, 0x7FFF, 0x8003, 0xFFFF}) EXPECT_EQ(load_rows(43, {{0, 0, bad, 0, 0}})->status, 3) << bad;
}

// Each block loads one row of one family, checks its fixed starting values, then tries the first
// variant that family refuses: 1 for seagulls, gulpas and snowmen, 2 for penguins and fantels.
TEST(CourseActorsLoad, SeagullsGulpasSnowmenPenguinsAndFantelsStartAtRest) {
    {
        const auto c = load_rows(45, {{0x50000, 0x60000, 0, 7, 8}});
        ASSERT_EQ(c->status, 0);
        const orvane_hazard_seagull& h = c->lists.seagulls[0];
        EXPECT_EQ(h.x_q16, 0x50000);
        EXPECT_EQ(h.y_q16, 0x60000);
        EXPECT_EQ(h.state, 0u);
        EXPECT_EQ(h.scale, 224);
        EXPECT_EQ(h.vertical_scale, 224);
        EXPECT_EQ(h.checkpoint, 7);
        EXPECT_EQ(h.order, 8);
        EXPECT_EQ(h.flags, 3);
        EXPECT_EQ(h.pose, 0);
        EXPECT_EQ(h.knocked, 0);
        EXPECT_EQ(load_rows(45, {{0, 0, 1, 0, 0}})->status, 3);
    }
    {
        const auto c = load_rows(49, {{0, 0, 0, 7, 8}});
        ASSERT_EQ(c->status, 0);
        const orvane_hazard_gulpa& h = c->lists.gulpas[0];
        EXPECT_EQ(h.scale, 224);
        EXPECT_EQ(h.vertical_scale, 224);
        EXPECT_EQ(h.flags, 2);
        EXPECT_EQ(h.audible, 0);
        EXPECT_EQ(h.order, 8);
        EXPECT_EQ(load_rows(49, {{0, 0, 1, 0, 0}})->status, 3);
    }
    {
        const auto c = load_rows(51, {{0, 0, 0, 7, 8}});
        ASSERT_EQ(c->status, 0);
        const orvane_hazard_snowman& h = c->lists.snowmen[0];
        EXPECT_EQ(h.spare, 0u);
        EXPECT_EQ(h.state, 17u);
        EXPECT_EQ(h.timer, 0u);
        EXPECT_EQ(h.flags, 3);
        EXPECT_EQ(h.checkpoint, 7);
        EXPECT_EQ(load_rows(51, {{0, 0, 1, 0, 0}})->status, 3);
    }
    {
        const auto c = load_rows(53, {{0, 0, 1, 7, 8}});
        ASSERT_EQ(c->status, 0);
        const orvane_hazard_penguin& h = c->lists.penguins[0];
        EXPECT_EQ(h.scale, 256);
        EXPECT_EQ(h.flags, 3);
        EXPECT_EQ(h.pose, 0);
        EXPECT_EQ(load_rows(53, {{0, 0, 2, 0, 0}})->status, 3);
    }
    {
        const auto c = load_rows(55, {{0, 0, 1, 7, 8}});
        ASSERT_EQ(c->status, 0);
        const orvane_hazard_fantel& h = c->lists.fantels[0];
        EXPECT_EQ(h.height_q16, 0);
        // The base height is already 0x80000 while the current height starts at 0, so the two
        // fields must not be filled from the same value.
        EXPECT_EQ(h.base_height_q16, 0x80000);
        EXPECT_EQ(h.vertical_speed, 0);
        EXPECT_EQ(h.bob_phase, 0);
        EXPECT_EQ(h.state, 16u);
        EXPECT_EQ(h.art_word, 0x4000);
        EXPECT_EQ(h.vertical_scale, 0x100);
        EXPECT_EQ(h.flags, 3);
        EXPECT_EQ(load_rows(55, {{0, 0, 2, 0, 0}})->status, 3);
    }
}

// The parity of the variant sets the direction of the swing: odd variant 3 starts at -0x280000,
// even variant 4 at +0x280000.
TEST(CourseActorsLoad, FallingStarsSwingByVariant) {
    const auto c = load_rows(77, {{0x70000, 0x10000, 3, 2, 63}, {0x70000, 0x10000, 4, 2, 0}});
    ASSERT_EQ(c->status, 0);
    const orvane_hazard_falling_star& odd = c->lists.falling_stars[0];
    EXPECT_EQ(odd.base_x_q16, 0x70000);
    EXPECT_EQ(odd.swing, -0x280000);
    EXPECT_EQ(odd.horizontal_speed, 0);
    EXPECT_EQ(odd.timer, 0);
    // Variant 3 gives 8 * 2 + 32 = 48 and variant 4 gives 64, which fits the variant with its low
    // bit cleared. The 2 is not the checkpoint: both rows have checkpoint 2, yet their pauses
    // differ.
    EXPECT_EQ(odd.pause, 8 * 2 + 32);
    EXPECT_EQ(odd.scale, 224);
    EXPECT_EQ(odd.spin_angle, 0);
    EXPECT_EQ(odd.state, 1);
    EXPECT_EQ(odd.variant, 3);
    EXPECT_EQ(odd.checkpoint, 2);
    EXPECT_EQ(odd.order, 63);
    EXPECT_EQ(odd.flags, 0);
    const orvane_hazard_falling_star& even = c->lists.falling_stars[1];
    EXPECT_EQ(even.swing, 0x280000);
    EXPECT_EQ(even.pause, 8 * 4 + 32);
    // Order 63 was accepted above, so 64 is the first value out of range for this family.
    EXPECT_EQ(load_rows(77, {{0, 0, 0, 0, 64}})->status, 3);
    EXPECT_EQ(load_rows(77, {{0, 0, 6, 0, 0}})->status, 3);
}

// Three families, each with its own limits. Thunderclouds and cannonballs accept variant 3 and
// refuse 4; thunderclouds and mice also refuse an order of 64.
TEST(CourseActorsLoad, ThundercloudsMiceAndCannonballs) {
    {
        const auto c = load_rows(75, {{0, 0, 3, 7, 63}});
        ASSERT_EQ(c->status, 0);
        const orvane_hazard_thundercloud& h = c->lists.thunderclouds[0];
        EXPECT_EQ(h.height_q16, 0x40000);
        EXPECT_EQ(h.state, 1u);
        EXPECT_EQ(h.timer, 32u);
        EXPECT_EQ(h.lane_timer, 0u);
        EXPECT_EQ(h.variant, 3);
        EXPECT_EQ(h.checkpoint, 7);
        EXPECT_EQ(h.order, 63);
        EXPECT_EQ(h.flags, 1);
        EXPECT_EQ(h.pose, 4);
        EXPECT_EQ(load_rows(75, {{0, 0, 4, 0, 0}})->status, 3);
        EXPECT_EQ(load_rows(75, {{0, 0, 0, 0, 64}})->status, 3);
    }
    {
        // Variant 0 moves along negative x and 1 along negative y. With the top bit set, as in
        // 0x8001, the mouse starts with no speed at all, but `code` still holds the whole word.
        // The start velocities repeat the current ones.
        const auto c = load_rows(73, {{0, 0, 0, 1, 2}, {0, 0, 1, 1, 2}, {0, 0, 0x8001, 1, 2}});
        ASSERT_EQ(c->status, 0);
        const orvane_hazard_mouse* m = c->lists.mice;
        EXPECT_EQ(m[0].velocity_x, -0x8000);
        EXPECT_EQ(m[0].velocity_y, 0);
        EXPECT_EQ(m[0].start_velocity_x, -0x8000);
        EXPECT_EQ(m[0].start_velocity_y, 0);
        EXPECT_EQ(m[1].velocity_x, 0);
        EXPECT_EQ(m[1].velocity_y, -0x8000);
        EXPECT_EQ(m[1].start_velocity_y, -0x8000);
        EXPECT_EQ(m[2].velocity_x, 0);
        EXPECT_EQ(m[2].velocity_y, 0);
        EXPECT_EQ(m[2].start_velocity_x, 0);
        EXPECT_EQ(m[2].code, 0x8001);
        EXPECT_EQ(m[2].scale, 256);
        EXPECT_EQ(m[2].timer, 0);
        EXPECT_EQ(m[2].flags, 3);
        EXPECT_EQ(load_rows(73, {{0, 0, 2, 0, 0}})->status, 3);
        EXPECT_EQ(load_rows(73, {{0, 0, 0, 0, 64}})->status, 3);
    }
    {
        const auto c = load_rows(47, {{0, 0, 3, 1, 2}});
        ASSERT_EQ(c->status, 0);
        const orvane_hazard_cannonball& h = c->lists.cannonballs[0];
        EXPECT_EQ(h.state, 1u);
        EXPECT_EQ(h.timer, 96u);
        EXPECT_EQ(h.scale_x, 256);
        EXPECT_EQ(h.scale_y, 256);
        EXPECT_EQ(h.flags, 0);
        EXPECT_EQ(h.pose, 0);
        EXPECT_EQ(h.art_bank, 4);
        EXPECT_EQ(load_rows(47, {{0, 0, 4, 0, 0}})->status, 3);
    }
}

// One change to an otherwise valid section, and the status the load must then return. `change`
// edits the spec before the payload is built, so it can also make the count or the length disagree
// with the rows.
struct frame_case {
    const char* name;
    uint32_t kind;
    uint32_t version;
    std::function<void(actor_rules_spec&)> change;
    int status;
};

// Accepted and refused neighbours sit side by side to pin each limit: 64 rows against 65, x of
// 0x8000000 (2048 in 16.16 fixed point) against one unit more, parameter 127 against 128. The
// count of 0xFFFFFFFF matters because multiplying it by a row size in 32 bits would wrap and could
// look small enough to fit.
TEST(CourseActorsLoad, RefusesMalformedSectionsWithStatusThree) {
    const frame_case cases[] = {
        {"64 rows", 43, 1, [](actor_rules_spec& s) { s.rows.assign(64, actor_row_spec{}); }, 0},
        {"65 rows", 43, 1, [](actor_rules_spec& s) { s.rows.assign(65, actor_row_spec{}); }, 3},
        {"no rows", 43, 1, [](actor_rules_spec& s) { s.rows.clear(); }, 0},
        {"one byte too long", 43, 1, [](actor_rules_spec& s) { s.extra_bytes = 1; }, 3},
        {"a count without its row", 43, 1, [](actor_rules_spec& s) { s.count = 2; }, 3},
        {"a huge count", 43, 1, [](actor_rules_spec& s) { s.count = 0xFFFFFFFF; }, 3},
        {"another family's tag", 43, 1, [](actor_rules_spec& s) { s.tag = "SGL1"; }, 3},
        {"crabs of version 2", 43, 2, [](actor_rules_spec&) {}, 3},
        {"lava bubbles of version 0", 39, 0, [](actor_rules_spec&) {}, 3},
        {"x at the course edge", 45, 1, [](actor_rules_spec& s) { s.rows[0].x = 0x8000000; }, 0},
        {"x past the course edge", 45, 1, [](actor_rules_spec& s) { s.rows[0].x = 0x8000001; }, 3},
        {"negative y", 45, 1, [](actor_rules_spec& s) { s.rows[0].y = 0xFFFF0000; }, 3},
        {"parameter 127", 51, 1, [](actor_rules_spec& s) { s.rows[0].parameter = 127; }, 0},
        {"parameter 128", 51, 1, [](actor_rules_spec& s) { s.rows[0].parameter = 128; }, 3},
    };
    for (const frame_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh spec for each case, so one change cannot carry over into the next.
        actor_rules_spec spec;
        c.change(spec);
        const auto loaded = load({course_test_entry(c.kind, kCourse, c.version, actor_rules_payload(c.kind, spec), 2)});
        EXPECT_EQ(loaded->status, c.status);
        // Cases that succeed do write the records, so only refusals are held to this.
        if (c.status != 0) {
            EXPECT_TRUE(loaded->untouched);
        }
    }
}

// The tag is the right one for crabs, but seven bytes cannot hold it and a 32-bit count. The
// loader has to check the length before it reads the count.
TEST(CourseActorsLoad, AShortPayloadIsRefused) {
    std::vector<uint8_t> payload = {'C', 'R', 'B', '1', 0, 0, 0};
    EXPECT_EQ(load({course_test_entry(43, kCourse, 1, payload, 2)})->status, 3);
}

// The lava bubble and crab sections are good and only the cannonballs are bad. For the records to
// stay untouched, the loader must finish checking every section before it writes the first family.
TEST(CourseActorsLoad, ALaterBadSectionLeavesEarlierFamiliesUnwritten) {
    actor_rules_spec bad;
    bad.rows[0].variant = 9;  // cannonballs take 0 to 3
    const auto c = load({course_test_entry(39, kCourse, 2, actor_rules_payload(39)),
                         course_test_entry(43, kCourse, 1, actor_rules_payload(43)),
                         course_test_entry(47, kCourse, 1, actor_rules_payload(47, bad))});
    EXPECT_EQ(c->status, 3);
    EXPECT_TRUE(c->untouched);
}

// ---- course props from the scenery section ----

std::unique_ptr<loaded_course> load_scenery(const scenery_spec& spec) {
    // The spec's version goes into the entry and the same spec builds the payload, so a test
    // changes both by setting one field.
    return load({course_test_entry(28, kCourse, spec.version, scenery_payload(spec), 2)});
}

// Entry values are x, y, checkpoint, image set, scale, code, order and two trailing fields left at
// 0. The last entry sits on the limits: x and y at the course edge, the last of the 8 sets and a
// scale of 1.
TEST(CourseActorsLoad, PropsAreBuiltFromSceneryVersionFour) {
    scenery_spec spec;
    spec.set_count = 8;
    spec.entries = {
        {0x80000, 0x90000, 17, 2, 128, 0xA10001, 5, 0, 0},
        {0x100000, 0x110000, 18, 6, 256, 0xA00000, 63, 0, 0},
        {0x8000000, 0x8000000, 19, 7, 1, 0x40000, 0, 0, 0},
    };
    const auto c = load_scenery(spec);
    ASSERT_EQ(c->status, 0);
    ASSERT_EQ(c->lists.prop_count, 3u);
    ASSERT_EQ(c->lists.props, c->actors->props.props);
    EXPECT_EQ(c->actors->props.count, 3u);
    // Must be written as null; the garbage fill would otherwise leave a wild pointer here.
    EXPECT_EQ(c->actors->props.source, nullptr);
    const orvane_course_prop& gearnot = c->lists.props[0];
    EXPECT_EQ(gearnot.x_q16, 0x80000);
    EXPECT_EQ(gearnot.y_q16, 0x90000);
    EXPECT_EQ(gearnot.code, 0xA10001u);
    EXPECT_EQ(gearnot.scale, 128);
    EXPECT_EQ(gearnot.art_frame, 2);
    EXPECT_EQ(gearnot.checkpoint, 17);
    EXPECT_EQ(gearnot.order, 5);
    EXPECT_EQ(gearnot.walk_speed, -0x8000);
    EXPECT_EQ(gearnot.flags, 3);
    EXPECT_EQ(c->lists.props[1].order, 63);
    EXPECT_EQ(c->lists.props[1].checkpoint, 18);
    EXPECT_EQ(c->lists.props[2].scale, 1);
    // Unused slots are clear.
    EXPECT_EQ(c->actors->props.props[3].code, 0u);
}

// These versions load successfully but yield no props, unlike versions 3 and 5, which are refused.
TEST(CourseActorsLoad, SceneryOfVersionsOneAndTwoHasNoProps) {
    for (uint32_t version : {1u, 2u}) {
        SCOPED_TRACE(version);
        scenery_spec spec;
        spec.version = version;
        spec.entries[0].code = 0xFFFF0000;  // never read
        const auto c = load_scenery(spec);
        EXPECT_EQ(c->status, 0);
        EXPECT_EQ(c->lists.props, nullptr);
        EXPECT_EQ(c->lists.prop_count, 0u);
    }
}

// Same scheme as `frame_case`, but the change applies to a scenery spec.
struct prop_case {
    const char* name;
    std::function<void(scenery_spec&)> change;
    int status;
};

// The image set cases rest on the default of 4 sets. A prop needs its first set plus all those it
// uses to fit: a Gearnot uses four, so first set 0 ends exactly at 4 and 1 would need 5; a Zebbin
// uses two, so 2 fits and 3 does not. The teepee is refused on frame 54 even though 64 sets exist,
// so that limit is separate from the set count.
TEST(CourseActorsLoad, RefusesBadSceneryProps) {
    const prop_case cases[] = {
        {"the default", [](scenery_spec&) {}, 0},
        {"version 3", [](scenery_spec& s) { s.version = 3; }, 3},
        {"version 5", [](scenery_spec& s) { s.version = 5; }, 3},
        {"a nonzero header word", [](scenery_spec& s) { s.header_word = 1; }, 3},
        {"64 props", [](scenery_spec& s) { s.entries.assign(64, scenery_entry_spec{}); }, 0},
        {"65 props", [](scenery_spec& s) { s.entries.assign(65, scenery_entry_spec{}); }, 3},
        {"65 image sets", [](scenery_spec& s) { s.set_count = 65; }, 3},
        {"a prop count past the payload", [](scenery_spec& s) { s.set_count = 0; s.entry_count = 2; }, 3},
        {"x past the course", [](scenery_spec& s) { s.entries[0].x = 0x8000001; }, 3},
        {"negative y", [](scenery_spec& s) { s.entries[0].y = 0x80000000; }, 3},
        {"the last image set", [](scenery_spec& s) { s.entries[0].image_set = 3; }, 0},
        {"an image set past the sets", [](scenery_spec& s) { s.entries[0].image_set = 4; }, 3},
        {"a Gearnot using the last four sets", [](scenery_spec& s) { s.entries[0].code = 0xA10000; s.entries[0].image_set = 0; }, 0},
        {"a Gearnot past the sets", [](scenery_spec& s) { s.entries[0].code = 0xA10000; s.entries[0].image_set = 1; }, 3},
        {"a Zebbin using the last two sets", [](scenery_spec& s) { s.entries[0].code = 0xA00000; s.entries[0].image_set = 2; }, 0},
        {"a Zebbin past the sets", [](scenery_spec& s) { s.entries[0].code = 0xA00000; s.entries[0].image_set = 3; }, 3},
        {"a sounding prop past the sets", [](scenery_spec& s) { s.entries[0].code = 0x860000; s.entries[0].image_set = 3; }, 3},
        {"order 63", [](scenery_spec& s) { s.entries[0].order = 63; }, 0},
        {"order 64", [](scenery_spec& s) { s.entries[0].order = 64; }, 3},
        {"byte 17", [](scenery_spec& s) { s.entries[0].byte17 = 1; }, 3},
        {"the last word", [](scenery_spec& s) { s.entries[0].word18 = 1; }, 3},
        {"an unknown prop type", [](scenery_spec& s) { s.entries[0].code = 0xD0000; }, 3},
        {"a scale of 0", [](scenery_spec& s) { s.entries[0].scale = 0; }, 3},
        {"a teepee on frame 54", [](scenery_spec& s) { s.set_count = 64; s.entries[0].code = 0x30000; s.entries[0].image_set = 54; }, 3},
    };
    for (const prop_case& c : cases) {
        SCOPED_TRACE(c.name);
        scenery_spec spec;
        c.change(spec);
        const auto loaded = load_scenery(spec);
        EXPECT_EQ(loaded->status, c.status);
        if (c.status != 0) {
            EXPECT_TRUE(loaded->untouched);
        }
    }
}

// Each call leaves out exactly one argument and the others are valid, so the null alone causes the
// refusal. The status is 1, which keeps a caller's mistake apart from bad section data.
TEST(CourseActorsLoad, MissingArgumentsAreRefused) {
    course_test_pack pack;
    course_test_pack_open({}, &pack);
    auto actors = std::make_unique<orvane_course_actors>();
    orvane_course_actor_lists lists{};
    EXPECT_EQ(orvane_course_actors_load(nullptr, kCourse, actors.get(), &lists), 1);
    EXPECT_EQ(orvane_course_actors_load(&pack.view, kCourse, nullptr, &lists), 1);
    EXPECT_EQ(orvane_course_actors_load(&pack.view, kCourse, actors.get(), nullptr), 1);
}

}  // namespace
