/*
 * Drives the frontend flow through its C interface and checks the fields, return values and queued
 * events that each call leaves behind. Each test builds its own flow_setup, has init accept the
 * grid and course sets, and then writes fields such as page, mode or cup directly to reach a state
 * without playing through the menus. Setters and init report 1 for accepted and 0 for refused.
 * Several cases also check that a refused call leaves the earlier values in place. The mesh cup
 * test feeds rows from the builder into a flow, so its later checks depend on the row order
 * verified first.
 */
#include "frontend/frontend_flow.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A grid of the eight base characters plus one roster page, and the course sets given.
struct flow_setup {
    // config points into these arrays, so a setup must stay where it was built; after a move the
    // pointers would still aim at the old object. The same link lets a test spoil a slot or set
    // before init and have init see it.
    orvane_frontend_driver_slot slots[72]{};
    orvane_frontend_course_set sets[64]{};
    orvane_frontend_config config{};
    std::unique_ptr<orvane_frontend_flow> flow = std::make_unique<orvane_frontend_flow>();

    // The default is a single course set, because init refuses a config with none. The list may
    // hold at most 64 entries, the size of sets.
    explicit flow_setup(std::vector<orvane_frontend_course_set> courses = {{1, 0, 0, 1}}) {
        // Id 0 marks an empty cell and sits at index 4, the centre of the 3 x 3 page, which init
        // requires to be empty.
        const uint32_t ids[9] = {1, 2, 3, 4, 0, 5, 6, 7, 8};
        for (int c = 0; c < 9; ++c) slots[c] = {ids[c], 1, 0, 0, 0, 0, 0};
        slots[9] = {30, 1, 2, 1, 3, 0, 0};
        slots[18] = {40, 1, 6, 5, 0, 1, 7};
        for (size_t i = 0; i < courses.size(); ++i) sets[i] = courses[i];
        // 27 slots make three pages of nine cells, so slot 9 is page 1 cell 0 and slot 18 is page
        // 2 cell 0. The other cells of those two pages stay zero, which is allowed outside page 0.
        config = {slots, 27, sets, courses.size()};
    }
    int init() { return orvane_frontend_flow_init(flow.get(), &config); }
};

// Init leaves exactly one event in the queue, and settling the title appends a second one behind
// it, hence events[1]. Settling works once, since it moves the flow from page 1 to page 2.
TEST(FrontendFlow, InitQueuesTheTitleAndSettles) {
    flow_setup s;
    ASSERT_EQ(s.init(), 1);
    orvane_frontend_flow& f = *s.flow;
    EXPECT_EQ(f.page, 1u);
    EXPECT_EQ(f.character_cell, 4);
    EXPECT_EQ(f.players, 1);
    ASSERT_EQ(f.event_count, 1u);
    EXPECT_EQ(f.events[0].code, 1);
    EXPECT_EQ(f.events[0].value, 1);
    EXPECT_EQ(f.events[0].page, 1);
    ASSERT_EQ(orvane_frontend_flow_settle_title(&f), 1);
    EXPECT_EQ(f.page, 2u);
    EXPECT_EQ(f.page_ticks, 70u);
    EXPECT_EQ(f.title_cursor_y, 132);
    EXPECT_EQ(f.events[1].value, 2);
    EXPECT_EQ(orvane_frontend_flow_settle_title(&f), 0) << "only from page 1";
    orvane_frontend_flow_consume_events(&f);
    EXPECT_EQ(f.event_count, 0u);
    // Nothing is returned here, so the check is simply that a null flow does not crash.
    orvane_frontend_flow_consume_events(nullptr);
}

TEST(FrontendFlow, InitRefusesBadGrids) {
    struct bad_case {
        const char* name;
        void (*spoil)(flow_setup&);
    };
    // Each entry breaks one rule of an otherwise valid setup. Slot 13 is 9 + 4, the centre of page
    // 1, so the empty centre is required beyond page 0 too.
    const bad_case cases[] = {
        {"centre holds a character", [](flow_setup& s) { s.slots[4].character_id = 9; }},
        {"empty page-0 cell", [](flow_setup& s) { s.slots[2].character_id = 0; }},
        {"later centre filled", [](flow_setup& s) { s.slots[13].character_id = 9; }},
        {"base cell 4", [](flow_setup& s) { s.slots[9].base_cell = 4; }},
        {"roster cell 9", [](flow_setup& s) { s.slots[9].roster_cell = 9; }},
        {"slot count 10", [](flow_setup& s) { s.config.slot_count = 10; }},
        {"no course sets", [](flow_setup& s) { s.config.course_set_count = 0; }},
        {"course id 0", [](flow_setup& s) { s.sets[0].course_id = 0; }},
        {"group 16", [](flow_setup& s) { s.sets[0].group = 16; }},
        {"slot 4", [](flow_setup& s) { s.sets[0].slot = 4; }},
    };
    for (const bad_case& c : cases) {
        // A fresh setup for each case keeps one spoiled value from causing the refusal of the
        // next.
        flow_setup s;
        c.spoil(s);
        EXPECT_EQ(s.init(), 0) << c.name;
    }
    flow_setup s;
    EXPECT_EQ(orvane_frontend_flow_init(nullptr, &s.config), 0);
    EXPECT_EQ(orvane_frontend_flow_init(s.flow.get(), nullptr), 0);
}

TEST(FrontendFlow, DriverQueries) {
    flow_setup s;
    ASSERT_EQ(s.init(), 1);
    const orvane_frontend_flow* f = s.flow.get();
    EXPECT_EQ(orvane_frontend_flow_driver_pages(f), 3u);
    EXPECT_EQ(orvane_frontend_flow_driver_at(f, 1, 0)->character_id, 30u);
    // Pages count from 0, so with three pages 3 is the first one outside; likewise 9 is the first
    // cell outside a page.
    EXPECT_EQ(orvane_frontend_flow_driver_at(f, 3, 0), nullptr);
    EXPECT_EQ(orvane_frontend_flow_driver_at(&s.config, 0, 9), nullptr);
    // The result is the address of the caller's own slot, so the config arrays must outlive the
    // flow.
    EXPECT_EQ(orvane_frontend_flow_find_driver(f, 40), &s.slots[18]);
    EXPECT_EQ(orvane_frontend_flow_find_driver(f, 0), nullptr);
    EXPECT_EQ(orvane_frontend_flow_voice_id(f, 30), 2u);
    EXPECT_EQ(orvane_frontend_flow_voice_id(f, 77), 77u) << "not in the grid: its own id";
    EXPECT_EQ(orvane_frontend_flow_voice_id(f, 3), 3u) << "page 0 has voice 0";
    EXPECT_EQ(orvane_frontend_flow_page_platform(f, 2), 7);
    EXPECT_EQ(orvane_frontend_flow_page_platform(f, 5), 0);
    EXPECT_EQ(orvane_frontend_flow_driver_pages(nullptr), 0u);
    EXPECT_EQ(orvane_frontend_flow_voice_id(static_cast<const orvane_frontend_flow*>(nullptr), 5), 5u);
}

// Access is a bit mask with bit n standing for cup n of the family that f.cup belongs to: the
// tests use 0 for GP, 6 for Extra, and 10 and 11 for the custom cups. Changing f.cup therefore
// changes which family is asked about.
TEST(FrontendFlow, CupAccessAndClamping) {
    // Custom cup 0 (group 11) has three courses, custom cup 1 (group 12) four.
    std::vector<orvane_frontend_course_set> courses = {{1, 0, 0, 1}};
    for (uint8_t k = 0; k < 3; ++k) courses.push_back({uint32_t(10 + k), 11, k, 1});
    for (uint8_t k = 0; k < 4; ++k) courses.push_back({uint32_t(20 + k), 12, k, 1});
    flow_setup s(courses);
    ASSERT_EQ(s.init(), 1);
    orvane_frontend_flow& f = *s.flow;
    EXPECT_EQ(orvane_frontend_flow_cup_access(&f), 31) << "access 0 opens all five GP cups";
    // One mask per engine class. Class 2 gets 4, which is bit 2 alone, so clamping moves cup 0 to
    // cup 2 and puts the course back to 0.
    const uint8_t masks[3] = {1, 3, 4};
    ASSERT_EQ(orvane_frontend_flow_set_cup_access(&f, masks), 1);
    f.engine_class = 2;
    f.cup = 0;
    f.course = 3;
    orvane_frontend_flow_clamp_cup(&f);
    EXPECT_EQ(f.cup, 2);
    EXPECT_EQ(f.course, 0);
    // A zero mask for a single class refuses the whole set, and the mask stored earlier for class
    // 0 stays 1.
    const uint8_t bad[3] = {0, 1, 1};
    EXPECT_EQ(orvane_frontend_flow_set_cup_access(&f, bad), 0);
    EXPECT_EQ(f.cup_access[0], 1);

    // Custom cups start at 10, so 11 is custom cup 1. The answer 2 is bit 1 alone, and 3 is bits 0
    // and 1.
    f.cup = 11;
    f.mode = 0;
    EXPECT_EQ(orvane_frontend_flow_cup_access(&f), 2) << "only the four-course custom cup in Pallo GP";
    f.mode = 1;
    EXPECT_EQ(orvane_frontend_flow_cup_access(&f), 3) << "three courses are enough in Time Trial";
    f.mode = 3;
    EXPECT_EQ(orvane_frontend_flow_cup_access(&f), 1);
    orvane_frontend_flow_clamp_cup(&f);
    EXPECT_EQ(f.cup, 10);

    f.mode = 2;
    f.engine_class = 0;
    f.cup = 6;
    // Unlike the GP masks, all-zero Extra masks are accepted. The setter itself moves the cup out
    // of the closed family, with no separate clamp call.
    const uint8_t extra[3] = {0, 0, 0};
    ASSERT_EQ(orvane_frontend_flow_set_extra_cup_access(&f, extra), 1);
    EXPECT_EQ(f.cup, 0) << "no open Extra cup: back to the Pallo GP family";
    // Only classes 0 to 2 have a mask, so class 3 opens nothing.
    f.engine_class = 3;
    EXPECT_EQ(orvane_frontend_flow_cup_access(&f), 0);
}

TEST(FrontendFlow, GhostChoicesAndKarts) {
    flow_setup s;
    ASSERT_EQ(s.init(), 1);
    orvane_frontend_flow& f = *s.flow;
    // The choices are a mask of three bits. 6 leaves bit 0 closed, so the cursor goes to 1; 5 has
    // bit 2 open, so a cursor on 2 stays; 8 lies outside the mask and is refused.
    ASSERT_EQ(orvane_frontend_flow_set_ghost_choices(&f, 6), 1);
    EXPECT_EQ(f.ghost_cursor, 1);
    f.ghost_cursor = 2;
    ASSERT_EQ(orvane_frontend_flow_set_ghost_choices(&f, 5), 1);
    EXPECT_EQ(f.ghost_cursor, 2);
    ASSERT_EQ(orvane_frontend_flow_set_ghost_choices(&f, 0), 1);
    EXPECT_EQ(f.ghost_cursor, 0);
    EXPECT_EQ(orvane_frontend_flow_set_ghost_choices(&f, 8), 0);

    const orvane_frontend_kart karts[2] = {{5, 1, 1}, {6, 2, 0}};
    // Start away from 0 to show that installing a list moves the cursor back.
    f.kart_cursor = 1;
    ASSERT_EQ(orvane_frontend_flow_set_karts(&f, karts, 2), 1);
    EXPECT_EQ(f.kart_count, 2);
    EXPECT_EQ(f.kart_cursor, 0);
    EXPECT_EQ(f.karts[1].kart_id, 6u);
    EXPECT_EQ(orvane_frontend_flow_set_karts(&f, nullptr, 1), 0);
    EXPECT_EQ(orvane_frontend_flow_set_karts(&f, karts, 65), 0);
}

TEST(FrontendFlow, TheQueueOverflowIsSticky) {
    flow_setup s;
    ASSERT_EQ(s.init(), 1);
    orvane_frontend_flow& f = *s.flow;
    // Init has already queued one event, so 255 more fill the queue to exactly 256 without setting
    // overflow. The next one is dropped and the count stays at 256.
    for (int i = 1; i < 256; ++i) ASSERT_EQ(orvane_frontend_flow_queue_event(&f, 2, i), 1);
    EXPECT_EQ(f.overflow, 0);
    EXPECT_EQ(orvane_frontend_flow_queue_event(&f, 2, 256), 0);
    EXPECT_EQ(f.overflow, 1);
    EXPECT_EQ(f.event_count, 256u);
    orvane_frontend_flow_consume_events(&f);
    EXPECT_EQ(f.overflow, 1) << "only a new init clears it";
}

// On page 5 event code 2 records the move frame and sets mark bit 1, while code 12 records the
// confirm frame and adds bit 2, giving 3. Each event also keeps the frame and page current when it
// was queued.
TEST(FrontendFlow, CharacterPageEventsMarkTheFrames) {
    flow_setup s;
    ASSERT_EQ(s.init(), 1);
    orvane_frontend_flow& f = *s.flow;
    f.page = 5;
    f.frame = 40;
    orvane_frontend_flow_queue_event(&f, 2, 3);
    EXPECT_EQ(f.last_move_frame, 40);
    EXPECT_EQ(f.character_marks, 1);
    f.frame = 44;
    orvane_frontend_flow_queue_event(&f, 12, 3);
    EXPECT_EQ(f.confirm_frame, 44);
    EXPECT_EQ(f.character_marks, 3);
    EXPECT_EQ(f.events[f.event_count - 1].frame, 44);
    EXPECT_EQ(f.events[f.event_count - 1].page, 5);
}

// Builds one entry whose provider is ten times its id, so a row's providers can be traced to its
// courses: course 51 gives 510.
orvane_mesh_course_entry mesh(uint32_t id, uint32_t key, uint32_t slot, uint32_t modes, uint8_t group = 0,
                              const char* name = nullptr, uint8_t listed = 1) {
    return {id, key, slot, modes, 0, id * 10ull, name, group, listed};
}

TEST(FrontendFlow, MeshCupRows) {
    std::vector<orvane_mesh_course_entry> entries;
    // Nine courses share key 7, one more than a row holds, so they spill into a second row that
    // carries only course 108.
    for (uint32_t i = 0; i < 9; ++i) entries.push_back(mesh(100 + i, 7, i, 2));
    // Course 53 comes before 50 to show that the input need not be sorted. Names here are empty,
    // null or "Second", and the row takes the one that has text.
    entries.push_back(mesh(53, 3, 3, 1, 0, ""));
    entries.push_back(mesh(50, 3, 0, 1, 0, ""));
    entries.push_back(mesh(51, 3, 1, 1, 0, "Second", 0));
    entries.push_back(mesh(52, 3, 2, 1));
    entries.push_back(mesh(60, 1, 0, 16, 1));
    std::vector<orvane_mesh_cup_row> rows(96);
    // A value the builder never reports shows that it writes the flag on success as well.
    uint8_t overflow = 9;
    ASSERT_EQ(orvane_mesh_cup_menu_build(entries.data(), entries.size(), rows.data(), rows.size(), &overflow), 4u);
    EXPECT_EQ(overflow, 0);
    // Order by (group, order key, course id): course 50's cup, then course 100's, then group 1.
    EXPECT_EQ(rows[0].cup_key, 3u);
    EXPECT_EQ(rows[0].course_count, 4);
    EXPECT_EQ(rows[0].course_ids[0], 50u);
    EXPECT_EQ(rows[0].course_ids[3], 53u);
    EXPECT_EQ(rows[0].complete, 1);
    // A mask by position in the row: only course 51, at position 1, is not listed, which gives bit
    // 1.
    EXPECT_EQ(rows[0].unlisted, 2);
    EXPECT_STREQ(rows[0].name, "Second");
    EXPECT_EQ(rows[0].providers[1], 510u);
    EXPECT_EQ(rows[1].cup_key, 7u);
    EXPECT_EQ(rows[1].course_count, 8);
    EXPECT_EQ(rows[2].cup_key, 7u);
    EXPECT_EQ(rows[2].course_count, 1);
    EXPECT_EQ(rows[2].course_ids[0], 108u);
    EXPECT_EQ(rows[1].complete, 0);
    EXPECT_EQ(rows[3].group, 1);

    // The overflow cases write to a separate buffer because rows is installed in a flow further
    // down.
    std::vector<orvane_mesh_cup_row> scratch(96);
    std::vector<orvane_mesh_course_entry> many;
    // Every course has its own key and so needs its own row: 97 rows against room for 96. The
    // builder then returns 0 rather than a partial count.
    for (uint32_t i = 0; i < 97; ++i) many.push_back(mesh(i + 1, i, 0, 1));
    EXPECT_EQ(orvane_mesh_cup_menu_build(many.data(), many.size(), scratch.data(), scratch.size(), &overflow), 0u);
    EXPECT_EQ(overflow, 1);
    std::vector<orvane_mesh_course_entry> too_many(1025, mesh(1, 1, 0, 1));
    EXPECT_EQ(orvane_mesh_cup_menu_build(too_many.data(), too_many.size(), scratch.data(), scratch.size(), &overflow), 0u);
    EXPECT_EQ(overflow, 1);

    flow_setup s;
    ASSERT_EQ(s.init(), 1);
    orvane_frontend_flow& f = *s.flow;
    const char* names[2] = {"Base", "Mod"};
    const uint8_t platforms[2] = {0, 4};
    EXPECT_EQ(orvane_frontend_flow_set_mesh_cups(&f, rows.data(), 4, names, platforms, 1), 0) << "group 1 needs two";
    ASSERT_EQ(orvane_frontend_flow_set_mesh_cups(&f, rows.data(), 4, names, platforms, 2), 1);
    f.mode = 0;
    EXPECT_EQ(orvane_frontend_flow_mesh_cup_open(&f, 0), 1);
    EXPECT_EQ(orvane_frontend_flow_mesh_cup_open(&f, 1), 0);
    f.mode = 1;
    EXPECT_EQ(orvane_frontend_flow_mesh_cup_open(&f, 1), 1);
    EXPECT_EQ(orvane_frontend_flow_mesh_cup_open(&f, 0), 0);
    EXPECT_EQ(orvane_frontend_flow_mesh_group_open(&f, 2), 0);
    f.mode = 3;
    EXPECT_EQ(orvane_frontend_flow_mesh_group_open(&f, 2), 1);
    f.mode = 2;
    f.players = 2;
    EXPECT_EQ(orvane_frontend_flow_mesh_mode(&f), 8u);
    EXPECT_EQ(orvane_frontend_flow_group_allowed(&f, 1), 1);
    EXPECT_EQ(orvane_frontend_flow_group_allowed(&f, 2), 0);
    EXPECT_EQ(orvane_frontend_flow_group_allowed(&f, 3), 0);
    // Platform 4 belongs to the second mesh group, which the flow numbers 2; group 2 is allowed
    // once the flow is on that platform.
    f.platform = 4;
    EXPECT_EQ(orvane_frontend_flow_group_allowed(&f, 2), 1);
    EXPECT_EQ(orvane_frontend_flow_platform_group(&f, 4), 2);
    EXPECT_EQ(orvane_frontend_flow_platform_group(&f, 0), 0);
}

TEST(FrontendFlow, MotionSetters) {
    flow_setup s;
    ASSERT_EQ(s.init(), 1);
    orvane_frontend_flow& f = *s.flow;
    // 32768 is the largest weight accepted, and one entry of 32769 refuses the whole table.
    const uint32_t weights[8] = {0, 100, 200, 300, 400, 500, 600, 32768};
    ASSERT_EQ(orvane_frontend_flow_set_title_cursor_sine(&f, weights), 1);
    EXPECT_EQ(f.title_cursor_sine_set, 1);
    const uint32_t bad[8] = {0, 0, 0, 0, 0, 0, 0, 32769};
    EXPECT_EQ(orvane_frontend_flow_set_title_cursor_sine(&f, bad), 0);

    orvane_frontend_heading_rules rules{};
    // Group g gets g + 1 letters spaced 8 apart, so group 1 has two and its second stands at x =
    // 8.
    for (int g = 0; g < 4; ++g) {
        rules.groups[g].letter_count = static_cast<uint8_t>(g + 1);
        for (int l = 0; l <= g; ++l) rules.groups[g].letters[l] = {uint32_t(10 + l), int16_t(8 * l), int16_t(-g)};
    }
    std::vector<int32_t> sine(1024, 32768);
    // The page is set before the install because the install itself picks the heading for the
    // current page.
    f.page = 5;
    ASSERT_EQ(orvane_frontend_flow_set_heading_rules(&f, &rules, sine.data()), 1);
    EXPECT_EQ(f.motion_installed, 1);
    EXPECT_EQ(f.heading_group, 1) << "the character page shows group 1 at once";
    EXPECT_EQ(f.heading_active, 1);
    EXPECT_EQ(f.heading_letters[1].x, 8);
    EXPECT_EQ(f.heading_letters[1].state, 13);
    EXPECT_EQ(f.heading_letters[1].scale_x, 256);
    sine[5] = 32769;
    EXPECT_EQ(orvane_frontend_flow_set_heading_rules(&f, &rules, sine.data()), 0);
    EXPECT_EQ(f.motion_installed, 1) << "a refused install changes nothing";
    EXPECT_EQ(orvane_frontend_flow_set_heading_rules(&f, &rules, nullptr), 0);
    // Null rules uninstall the motion and need no table, whereas rules without a sine table are
    // refused.
    ASSERT_EQ(orvane_frontend_flow_set_heading_rules(&f, nullptr, nullptr), 1);
    EXPECT_EQ(f.motion_installed, 0);
    EXPECT_EQ(f.heading_active, 0);
}

}  // namespace
