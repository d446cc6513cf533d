// The course and records pages over menus.pack: refused cursors, the scrolling text window, the
// focus underline, the text fallbacks of the custom cups, the 3D cup list and the records rows.
#include "frontend/course_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frontend/menu_test_pack.h"
#include "frontend/menu_text.h"
#include "frontend/menus_pack_flow.h"
#include "support/allocation_counter.h"

namespace {

using menu_test::frame_holder;

// The tests find the underline by this exact value, at single pixels and by counting every pixel
// that has it.
constexpr uint32_t underline = 0xFFFFDD00u;

// The render returns 0 for a page it drew and 1 for a cursor it refuses. The limits depend on the
// mode: cup 10 is refused in mode 0 but accepted in mode 3, where course 3 passes and course 4 is
// still one too many.
TEST(CourseMenu, RefusesInvalidCursors) {
    auto l = menus_flow::load();
    ASSERT_TRUE(l);
    struct row {
        const char* name;
        uint8_t mode, cup, course, focus;
        int expected;
    };
    const row rows[] = {
        {"stock cup", 2, 0, 3, 2, 0},
        {"cup 10", 0, 10, 0, 0, 1},
        {"cup 16", 2, 16, 0, 0, 1},
        {"course 4", 2, 0, 4, 0, 1},
        {"focus 3", 2, 0, 0, 3, 1},
        {"battle", 3, 10, 3, 1, 0},
        {"battle course 4", 3, 10, 4, 1, 1},
    };
    for (const row& r : rows) {
        // All the rows share one flow. Each pass rewrites every field that the rows vary, so
        // nothing is left over from the row before.
        orvane_frontend_flow& f = *l->flow;
        f.page = ORVANE_PAGE_COURSE;
        f.mode = r.mode;
        f.cup = r.cup;
        f.course = r.course;
        f.course_view = r.focus;
        frame_holder h(240, 160);
        EXPECT_EQ(orvane_course_menu_render(l->pack(), &f, &h.frame), r.expected) << r.name;
    }
}

TEST(CourseMenu, LongTextsScrollThroughTheirWindow) {
    // A 20-character name in a 12-character window: a period of 28 steps of 8 frames, resting
    // four steps at each end.
    struct row {
        uint32_t frame, start;
    };
    // The largest start is 20 - 12 = 8. Frame 32 is step 4, the first after the rest, and gives 1;
    // frame 88 is step 11 and reaches 8; frame 136 is step 17, already one back at 7. Frame 256 is
    // one period of 224 plus 32, so it gives 1 like frame 32.
    const row rows[] = {{0, 0}, {31, 0}, {32, 1}, {88, 8}, {111, 8}, {120, 8}, {136, 7}, {184, 1}, {192, 0}, {223, 0}, {224, 0}, {256, 1}};
    for (const row& r : rows) EXPECT_EQ(orvane_menu_scroll_start(20, 12, r.frame), r.start) << r.frame;
    EXPECT_EQ(orvane_menu_scroll_start(12, 12, 400), 0u) << "a text that fits stays";
    // A text shorter than its window must give 0 too, although 3 - 9 lies below zero.
    EXPECT_EQ(orvane_menu_scroll_start(3, 9, 400), 0u);
}

// Focus 1 must draw no underline and focus 2 must draw one below the cup line, at scale 1 and at
// scale 3. Rendering must neither allocate nor change the flow.
TEST(CourseMenu, UnderlineMarksTheSelectedCourse) {
    auto l = menus_flow::load();
    ASSERT_TRUE(l);
    orvane_frontend_flow& f = *l->flow;
    f.page = ORVANE_PAGE_COURSE;
    f.mode = 2;
    f.course = 2;
    for (uint8_t scale : {uint8_t{1}, uint8_t{3}}) {
        for (uint8_t focus : {uint8_t{1}, uint8_t{2}}) {
            f.course_view = focus;
            frame_holder h(240, 160, scale);
            // The copy is made before counting starts because make_unique allocates itself. The
            // same holds for the frame above.
            const auto before = std::make_unique<orvane_frontend_flow>(f);
            allocation_count_begin();
            ASSERT_EQ(orvane_course_menu_render(l->pack(), &f, &h.frame), 0);
            EXPECT_EQ(allocation_count_end(), 0u);
            EXPECT_EQ(std::memcmp(before.get(), &f, sizeof f), 0);
            if (focus == 1) {
                EXPECT_EQ(h.count(underline), 0u);
                continue;
            }
            // The line is 96 pixels wide and one high, x 120 to 215. At scale 3 each of them
            // becomes 3 x 3, so the count is 96 x 9 = 864, while the coordinates given to at()
            // stay the same.
            EXPECT_EQ(h.count(underline), 96u * scale * scale);
            EXPECT_EQ(h.at(120, 112), underline);
            EXPECT_EQ(h.at(215, 112), underline);
            EXPECT_NE(h.at(216, 112), underline);
            EXPECT_EQ(h.at(130, 96), menus_flow::colour_of(0x23400 + 1));
            // Course 2 has its row at 80 + 16 x 2 = 112, where the underline already covers the
            // first line, so the name is probed one line lower.
            EXPECT_EQ(h.at(130, 113), menus_flow::colour_of(0x23500 + 2)) << "the selected name, highlighted";
        }
    }
}

TEST(CourseMenu, CustomCupsFallBackToText) {
    auto l = menus_flow::load();
    ASSERT_TRUE(l);
    orvane_frontend_flow& f = *l->flow;
    // One custom cup (group 11) with two courses and no pictures of its own.
    std::vector<orvane_frontend_course_set> sets(l->sets, l->sets + l->config.course_set_count);
    sets.push_back({77, 11, 0, 1});
    sets.push_back({78, 11, 1, 1});
    // The flow gets only a pointer and a count, so they are set after the last push_back, which
    // may move the storage. The vector has to outlive the render.
    f.config.course_sets = sets.data();
    f.config.course_set_count = sets.size();
    f.page = ORVANE_PAGE_COURSE;
    f.mode = 2;
    f.cup = 11;
    f.course = 1;
    f.course_view = 1;
    frame_holder h(240, 160);
    ASSERT_EQ(orvane_course_menu_render(l->pack(), &f, &h.frame), 0);
    const uint32_t font = menus_flow::colour_of(ORVANE_MENU_FONT_IMAGE);
    // "COURSE 77", "COURSE 78", then "---" twice: nine, nine, three and three characters.
    const int32_t ends[4] = {192, 192, 144, 144};
    // Text starts at x 120 with 8 pixels a character: nine characters end at 120 + 72 = 192 and
    // three at 120 + 24 = 144. The pixel before each end must be text and the pixel at the end
    // must not.
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(h.at(120, 80 + 16 * k), font) << k;
        EXPECT_EQ(h.at(ends[k] - 1, 80 + 16 * k), font) << k;
        EXPECT_NE(h.at(ends[k], 80 + 16 * k), font) << k;
    }
    // Course 1 has the row from y 96 to 111, so y 104 lies inside it, and x 112 is one character
    // left of the text.
    EXPECT_EQ(h.at(112, 104), menus_flow::colour_of(ORVANE_MENU_LIST_CURSOR)) << "cursor at the selected row";
    EXPECT_EQ(h.at(72, 54), font) << "CUSTOM";
}

TEST(CourseMenu, MeshCupListShowsFirstWordAndFullTitle) {
    auto l = menus_flow::load();
    ASSERT_TRUE(l);
    orvane_frontend_flow& f = *l->flow;
    f.mode = 1;
    const orvane_mesh_course_entry entries[2] = {
        {900, 1, 0, ORVANE_MESH_TIME_TRIAL, 0, 0, "Sky Cup", 0, 1},
        {901, 1, 1, ORVANE_MESH_GP, 0, 0, "Lake", 0, 1},
    };
    orvane_mesh_cup_row rows[4]{};
    uint8_t overflow = 0;
    // Both entries belong to one cup, so they collapse into a single row. That is why the build
    // returns 1 and the flow is given a row count of 1.
    ASSERT_EQ(orvane_mesh_cup_menu_build(entries, 2, rows, 4, &overflow), 1u);
    const char* names[1] = {"Clouds"};
    const uint8_t platforms[1] = {0};
    ASSERT_EQ(orvane_frontend_flow_set_mesh_cups(&f, rows, 1, names, platforms, 1), 1);
    f.page = ORVANE_PAGE_COURSE;
    f.mesh_group = 1;
    f.mesh_cup = 0;
    f.course = 0;
    f.course_view = 1;
    frame_holder h(240, 160);
    ASSERT_EQ(orvane_course_menu_render(l->pack(), &f, &h.frame), 0);
    const uint32_t font = menus_flow::colour_of(ORVANE_MENU_FONT_IMAGE);
    // "Sky" takes 3 x 8 = 24 pixels, x 46 to 69. A second word would begin after the space, at 46
    // + 4 x 8 = 78, which is where the third probe looks.
    EXPECT_EQ(h.at(46, 31), font);
    EXPECT_EQ(h.at(69, 31), font) << "Sky";
    EXPECT_NE(h.at(78, 31), font) << "only the first word in the list";
    EXPECT_EQ(h.at(160, 31), font) << "Sky Cup in the title line";
    EXPECT_EQ(h.at(183, 31), font);
    EXPECT_EQ(h.at(136, 51), font) << "the Time Trial course by name";
    EXPECT_EQ(h.at(136 + 15, 67), font) << "\"--\" for the course not raced in Time Trial";
    EXPECT_NE(h.at(136 + 16, 67), font);
    EXPECT_EQ(h.at(128, 58), menus_flow::colour_of(ORVANE_MENU_LIST_CURSOR));
    // "Clouds" is 6 x 8 = 48 pixels wide, so centring puts its left edge at 136 - 24 = 112 and
    // leaves 111 clear.
    EXPECT_EQ(h.at(112, 8), font) << "the group name centred on x 136";
    EXPECT_NE(h.at(111, 8), font);
    // Only row 0 exists, so cup index 1 is past the end and the page is refused.
    f.mesh_cup = 1;
    EXPECT_EQ(orvane_course_menu_render(l->pack(), &f, &h.frame), 1);
}

TEST(RecordsMenu, RowsFromTheScrollPosition) {
    auto l = menus_flow::load();
    ASSERT_TRUE(l);
    orvane_frontend_flow& f = *l->flow;
    f.page = ORVANE_PAGE_RECORDS;
    f.mode = 1;
    f.cup = 0;
    f.course = 1;
    // Three courses with records rows: rows 0..2 drawn, the fourth place shows the frame picture.
    std::vector<orvane_frontend_course_set> sets(l->sets, l->sets + l->config.course_set_count);
    // The change is made in a copy, so the loaded sets keep all their courses.
    sets[3].present = 0;
    f.config.course_sets = sets.data();
    frame_holder h(240, 160);
    ASSERT_EQ(orvane_records_menu_render(l->pack(), &f, &h.frame), 0);
    EXPECT_EQ(h.at(110, 20), menus_flow::colour_of(0x23600 + 0));
    EXPECT_EQ(h.at(110, 36), menus_flow::colour_of(0x23500 + 1)) << "the selected course";
    EXPECT_EQ(h.at(110, 52), menus_flow::colour_of(0x23600 + 2));
    EXPECT_EQ(h.at(110, 68), menus_flow::colour_of(0x23805));

    // Twenty courses over five cups: eight rows from the scroll position, never a ninth.
    sets.clear();
    // The place of a course in the list is 4 x g + s, from 0 to 19, and the picture codes below
    // count the same way.
    for (uint8_t g = 0; g < 5; ++g)
        for (uint8_t s = 0; s < 4; ++s) sets.push_back({uint32_t{100} + 4 * g + s, g, s, 1});
    // Refilling the vector may have moved its storage and has changed its size, so pointer and
    // count are both set again.
    f.config.course_sets = sets.data();
    f.config.course_set_count = sets.size();
    f.records_scroll = 5;
    // The selected course is 4 x 4 + 3 = 19, while scroll position 5 shows courses 5 to 12.
    f.cup = 4;
    f.course = 3;
    const auto before = std::make_unique<orvane_frontend_flow>(f);
    allocation_count_begin();
    ASSERT_EQ(orvane_records_menu_render(l->pack(), &f, &h.frame), 0);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(std::memcmp(before.get(), &f, sizeof f), 0);
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t code = 5 + i;
        // The picture set alternates with the place on screen, not with the course: course 5 in
        // place 0 uses 0x23600 and course 6 in place 1 uses 0x23640.
        EXPECT_EQ(h.at(110, 20 + 16 * i), menus_flow::colour_of((i % 2 ? 0x23640 : 0x23600) + code)) << i;
    }
    // Code 13 is 5 + 8, the course a ninth row would show. Both picture sets are checked, so it is
    // caught in either.
    EXPECT_EQ(h.count(menus_flow::colour_of(0x23600 + 13)), 0u);
    EXPECT_EQ(h.count(menus_flow::colour_of(0x23640 + 13)), 0u);
    EXPECT_EQ(h.count(menus_flow::colour_of(0x23500 + 19)), 0u) << "the selected course is below the window";
}

}  // namespace
