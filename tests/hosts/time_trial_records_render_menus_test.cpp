// The records page overlays and the ghost choice panel over menus.pack: time cells, the two
// boards and their messages, the presence icons, the dialogs, and what is refused.
#include "hosts/time_trial_records_render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "frontend/course_menu.h"
#include "frontend/menu_test_pack.h"
#include "frontend/menu_text.h"
#include "frontend/menus_pack_flow.h"
#include "pack/asset_pack_kind.h"
#include "support/allocation_counter.h"
#include "support/golden_pictures.h"

namespace {

using menu_test::frame_holder;

// Drawn digits are recognised by colour, so the tests depend on each time glyph cell having a
// colour of its own.
uint32_t glyph(uint32_t cell) { return menus_pack_glyph_colour(cell); }

// The cells of a seven-cell time drawn at (x, y).
std::vector<uint32_t> time_cells(const frame_holder& h, int32_t x, int32_t y) {
    // Each cell is 8 pixels wide, and the sample point lies 4 across and 8 down inside it. In the
    // expected lists 0 to 9 are digits, 10 follows the minutes, 11 follows the seconds, and 12 and
    // 13 fill the digit places of an empty time.
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < 7; ++i) {
        const uint32_t c = h.at(static_cast<size_t>(x + 8 * i + 4), static_cast<size_t>(y + 8));
        // 99 remains when no glyph colour matches. No expected list holds it, so an undrawn cell
        // fails the comparison.
        uint32_t cell = 99;
        for (uint32_t k = 0; k < MENUS_PACK_TIME_GLYPH_CELLS; ++k)
            if (glyph(k) == c) cell = k;
        out.push_back(cell);
    }
    return out;
}

// Starts on the times board of course 1 with no stored times or ghosts. The constructor leaves
// early when the pack does not load, and flow() and render() dereference l unchecked, so a test
// has to ASSERT on fx.l before using either.
struct fixture {
    std::unique_ptr<menus_flow::loaded> l = menus_flow::load();
    std::unique_ptr<orvane_time_trial_records> records = std::make_unique<orvane_time_trial_records>();

    fixture() {
        if (!l) return;
        orvane_frontend_flow& f = *l->flow;
        f.page = ORVANE_PAGE_RECORDS;
        f.mode = 1;
        f.course_view = 2;
        f.race_course_id = 1;
        f.frame = 0;
        *records = {};
        records->course = 1;
        orvane_asset_pack_section section{};
        // The two calls report success differently: 0 for the section found, 1 for the rules
        // opened. ASSERT macros cannot be used in a constructor, so a failure here is only
        // recorded.
        EXPECT_EQ(orvane_asset_pack_find_section(l->pack(), ORVANE_KIND_RECORDS_RULES, 1, &section), 0);
        EXPECT_EQ(orvane_records_ghost_rules_open(&section, &records->ghost_rules), 1);
        records->ghost_rules_valid = 1;
        // The loader reports 1 for a file that is not there and 0 for a usable one. Left at zero,
        // these statuses would announce records and ghosts that nobody filled in.
        records->personal_best_status = 1;
        records->ghost_status = 1;
        records->received[0].status = records->received[1].status = 1;
    }
    orvane_frontend_flow& flow() { return *l->flow; }
    int render(frame_holder& h) { return orvane_time_trial_records_render(l->pack(), l->flow.get(), records.get(), &h.frame); }
};

TEST(TimeTrialRecordsRender, TimeCells) {
    fixture fx;
    ASSERT_TRUE(fx.l);
    struct row {
        uint32_t centiseconds;
        std::vector<uint32_t> cells;
    };
    // 12345 splits into 2 minutes, 3 seconds and 45 hundredths. With a single minute digit, ten
    // minutes and more stay at 9 while the rest is kept: 65535 is 10'55"35 and shows 9'55"35. Zero
    // is drawn as no time, while 1 already gets digits.
    const row rows[] = {
        {0, {12, 10, 12, 13, 11, 12, 13}},
        {12345, {2, 10, 0, 3, 11, 4, 5}},
        {59999, {9, 10, 5, 9, 11, 9, 9}},
        {60000, {9, 10, 0, 0, 11, 0, 0}},
        {65535, {9, 10, 5, 5, 11, 3, 5}},
        {1, {0, 10, 0, 0, 11, 0, 1}},
    };
    for (const row& r : rows) {
        frame_holder h(240, 160);
        ASSERT_EQ(orvane_time_trial_time_draw(fx.l->pack(), &h.frame, 40, 60, r.centiseconds), 0);
        EXPECT_EQ(time_cells(h, 40, 60), r.cells) << r.centiseconds;
        // Seven cells of 8 pixels from x 40 cover 40 to 95, so 39 and 96 are the nearest pixels
        // outside.
        EXPECT_EQ(h.at(39, 68), 0xFF000000u) << "the cells stay in their seven places";
        EXPECT_EQ(h.at(96, 68), 0xFF000000u);
    }
}

TEST(TimeTrialRecordsRender, NothingToDrawHere) {
    fixture fx;
    ASSERT_TRUE(fx.l);
    struct row {
        const char* name;
        uint32_t page, view, option, record_course, race_course;
    };
    // Each row departs from a drawable state in one respect and must return 1 with the frame
    // untouched. All five values are written every time, so nothing carries over from the row
    // before.
    const row rows[] = {{"course page", 6, 2, 0, 1, 1}, {"records list", 10, 1, 0, 1, 1}, {"another course's record", 10, 2, 0, 5, 6}, {"option 3", 10, 4, 3, 1, 1}};
    for (const row& r : rows) {
        fx.flow().page = r.page;
        fx.flow().course_view = static_cast<uint8_t>(r.view);
        fx.flow().records_option = static_cast<uint8_t>(r.option);
        fx.records->course = r.record_course;
        fx.flow().race_course_id = r.race_course;
        frame_holder h(240, 160);
        EXPECT_EQ(fx.render(h), 1) << r.name;
        EXPECT_EQ(h.count(0xFF000000u), 240u * 160u) << r.name;
    }
    frame_holder h(240, 160);
    EXPECT_EQ(orvane_time_trial_records_render(fx.l->pack(), &fx.flow(), nullptr, &h.frame), 1);
}

TEST(TimeTrialRecordsRender, TimesBoardRowsAndIcons) {
    fixture fx;
    ASSERT_TRUE(fx.l);
    orvane_time_trial_records& r = *fx.records;
    r.personal_bests.rows[0] = {7047, 2, 0};  // 7047 ticks: 11798 centiseconds, 1'57"98
    r.personal_bests.rows[5] = {1000, 2, 0};  // 1674 centiseconds
    r.library.count = 11;
    r.library.courses[0] = 1;
    r.library.courses[1] = 2;
    r.received[0].status = 0;
    r.received[0].info.key.words[0] = 3;  // another course's received ghost
    r.received_count = 1;
    frame_holder h(240, 160);
    // The frame and this copy are allocated before counting starts, so the count covers the
    // renderer alone. The byte comparison then holds it to reading the flow without changing it.
    const auto before = std::make_unique<orvane_frontend_flow>(fx.flow());
    allocation_count_begin();
    ASSERT_EQ(fx.render(h), 0);
    EXPECT_EQ(allocation_count_end(), 0u);
    EXPECT_EQ(std::memcmp(before.get(), &fx.flow(), sizeof fx.flow()), 0);
    // Ranked rows are 16 pixels apart from y 24, and samples are taken 8 lower: rank 1 at y 32,
    // rank 2 at 48. The lap row, entry 5 of the table, stands apart at y 120.
    EXPECT_EQ(h.at(12, 32), glyph(1)) << "rank 1";
    EXPECT_EQ(time_cells(h, 32, 24), (std::vector<uint32_t>{1, 10, 5, 7, 11, 9, 8}));
    EXPECT_EQ(h.at(12, 48), glyph(2)) << "rank 2 over an empty row";
    EXPECT_EQ(time_cells(h, 32, 40), (std::vector<uint32_t>{12, 10, 12, 13, 11, 12, 13}));
    EXPECT_EQ(time_cells(h, 32, 120), (std::vector<uint32_t>{0, 10, 1, 6, 11, 7, 4}));
    EXPECT_EQ(h.at(12, 128), 0xFF000000u) << "no rank on the lap row";
    // Eleven stored ghosts show the count picture for ten; one received file.
    EXPECT_EQ(h.at(216 + 20, 11 + 20), menus_flow::colour_of(MENUS_PACK_GHOST_RULES_IMAGES));
    EXPECT_EQ(h.at(216 + 12, 11 + 12), menus_flow::colour_of(MENUS_PACK_GHOST_RULES_IMAGES + 11));
    EXPECT_EQ(h.at(216, 11), menus_flow::colour_of(MENUS_PACK_GHOST_RULES_IMAGES + 13));
    // Stored ghosts of course 1 (selected, sequence 0) and 2 (sequence 1) on rows 0 and 1; the
    // received ghost of course 3 on row 2 at x 224 (sequence 5), with no choice bit here.
    EXPECT_EQ(h.at(208, 24), menus_flow::colour_of(MENUS_PACK_GHOST_SEQUENCE_FRAMES + 0));
    // Sequences start 8 frames apart, and flow frame 0 shows the first of each: sequence 1 is at
    // offset 8, sequence 5 at 40.
    EXPECT_EQ(h.at(208, 40), menus_flow::colour_of(MENUS_PACK_GHOST_SEQUENCE_FRAMES + 8));
    EXPECT_EQ(h.at(224, 56), menus_flow::colour_of(MENUS_PACK_GHOST_SEQUENCE_FRAMES + 40));
    EXPECT_NE(h.at(208, 56), menus_flow::colour_of(MENUS_PACK_GHOST_SEQUENCE_FRAMES + 8));
    // The received ghost is usable but belongs to course 3, while the records are those of course
    // 1.
    EXPECT_EQ(orvane_time_trial_records_ghost_choices(&r), 0);

    // With target times the merged board shows.
    r.board_valid = 1;
    // Board entries hold hundredths of a second where the personal-best table holds ticks, so 4567
    // shows unconverted as 0'45"67. The board replaces the whole table, lap row included: the 1000
    // ticks in entry 5 no longer appear.
    r.board[0] = {0x10, 4567, 0, 0};
    frame_holder b(240, 160);
    ASSERT_EQ(fx.render(b), 0);
    EXPECT_EQ(time_cells(b, 32, 24), (std::vector<uint32_t>{0, 10, 4, 5, 11, 6, 7}));
    EXPECT_EQ(time_cells(b, 32, 120), (std::vector<uint32_t>{12, 10, 12, 13, 11, 12, 13}));
}

TEST(TimeTrialRecordsRender, MessagesOnBothBoards) {
    fixture fx;
    ASSERT_TRUE(fx.l);
    const uint32_t font = menus_flow::colour_of(ORVANE_MENU_FONT_IMAGE);
    struct row {
        const char* name;
        uint8_t view;
        const char* notice;
        uint8_t erase_failed;
        uint32_t status;
        int32_t y;
        size_t length;  // characters of the message shown; 0 for none
    };
    // The rows pin the precedence: a notice hides the erase failure, which in turn hides the
    // status text. Both statuses get the same value, so the view decides which board's message
    // appears.
    const row rows[] = {
        {"times board, nothing", 2, nullptr, 0, 0, 136, 0},
        {"times board, invalid", 2, nullptr, 0, 2, 136, 21},        // RECORDS: INVALID FILE
        {"times board, other content", 2, nullptr, 0, 4, 136, 26},  // RECORDS: DIFFERENT CONTENT
        {"times board, erase failed", 2, nullptr, 1, 2, 136, 24},
        {"times board, notice", 2, "SAVED", 1, 2, 136, 5},
        {"ghost board, none", 4, nullptr, 0, 1, 104, 11},  // GHOST: NONE
        {"ghost board, erase failed", 4, nullptr, 1, 1, 104, 24},
        {"ghost board, notice", 4, "SENT TO SAVE FOLDER", 1, 1, 104, 19},
    };
    for (const row& r : rows) {
        fx.flow().course_view = r.view;
        fx.records->notice = r.notice;
        fx.records->erase_failed = r.erase_failed;
        fx.records->personal_best_status = r.status;
        fx.records->ghost_status = r.status;
        frame_holder h(240, 160);
        ASSERT_EQ(fx.render(h), 0) << r.name;
        if (r.length == 0) {
            EXPECT_NE(h.at(12, r.y), font) << r.name;
            continue;
        }
        // The font colour makes the message length measurable. With 21 characters from x 12, the
        // last pixel is at 12 + 168 - 1 = 179, and 180 must already be free of it.
        EXPECT_EQ(h.at(12, r.y), font) << r.name;
        EXPECT_EQ(h.at(12 + 8 * r.length - 1, r.y), font) << r.name;
        EXPECT_NE(h.at(12 + 8 * r.length, r.y), font) << r.name;
    }
}

TEST(TimeTrialRecordsRender, GhostBoardRowAndDialogs) {
    fixture fx;
    ASSERT_TRUE(fx.l);
    fx.flow().course_view = 4;
    fx.records->ghost_status = 0;
    fx.records->ghost_time = 7047;
    fx.records->ghost_driver = 2;  // character 3, page-0 cell 2: name picture 0x22202, 48 x 16
    frame_holder h(240, 160);
    ASSERT_EQ(fx.render(h), 0);
    // Scaled to 160/256 (16 rows may be 10 high), its opaque corner at (36, 43): 30 x 10.
    const uint32_t name = menus_flow::colour_of(0x22202);
    EXPECT_EQ(h.at(36, 43), name);
    EXPECT_EQ(h.at(65, 52), name);
    EXPECT_NE(h.at(66, 43), name);
    EXPECT_NE(h.at(36, 53), name);
    EXPECT_EQ(time_cells(h, 170, 40), (std::vector<uint32_t>{1, 10, 5, 7, 11, 9, 8}));
    const uint32_t cursor = menus_flow::colour_of(ORVANE_MENU_LIST_CURSOR);
    // These three sub-states each show a yes/no dialog with the cursor at x 146 for yes and 58 for
    // no. Both places are read, so a cursor drawn twice is caught too.
    for (uint8_t view : {uint8_t{3}, uint8_t{5}, uint8_t{6}})
        for (uint8_t yes : {uint8_t{0}, uint8_t{1}}) {
            fx.flow().course_view = view;
            fx.flow().dialog_yes = yes;
            frame_holder d(240, 160);
            ASSERT_EQ(fx.render(d), 0);
            EXPECT_EQ(d.at(yes ? 146 : 58, 90), cursor) << int{view};
            EXPECT_NE(d.at(yes ? 58 : 146, 90), cursor) << int{view};
        }
    // An unknown driver has no name picture: the row fails with 3.
    fx.flow().course_view = 4;
    // The dialog loop left the view at 6, hence the return to the ghost board first. The ghost
    // status is still 0, so the row is attempted.
    fx.records->ghost_driver = 9;
    frame_holder bad(240, 160);
    EXPECT_EQ(fx.render(bad), 3);
}

TEST(TimeTrialRecordsRender, GhostChoicePanel) {
    fixture fx;
    ASSERT_TRUE(fx.l);
    orvane_frontend_flow& f = fx.flow();
    f.page = ORVANE_PAGE_COURSE;
    f.ghost_choices = ORVANE_GHOST_CHOICE_RECEIVED_1;
    f.ghost_cursor = 1;
    // Clearing the slot also turns its status from the fixture's 1 into 0, a usable ghost. Word 0
    // of the key is the course and word 6 the zero-based driver, so 4 means character 5.
    fx.records->received[0] = {};
    fx.records->received[0].time = 1000;
    fx.records->received[0].info.key.words[0] = 1;
    fx.records->received[0].info.key.words[6] = 4;
    frame_holder h(240, 160);
    ASSERT_EQ(orvane_time_trial_ghost_choice_render(fx.l->pack(), &f, fx.records.get(), &h.frame), 0);
    EXPECT_EQ(time_cells(h, 170, 78), (std::vector<uint32_t>{0, 10, 1, 6, 11, 7, 4}));
    EXPECT_EQ(h.at(36, 81), menus_flow::colour_of(0x22205)) << "character 5's name, page-0 cell 5";
    struct row {
        uint8_t choices, cursor;
        uint32_t record_course;
    };
    // In turn: no choice bits, a cursor of 3 while choices is 1, and records of course 2 while the
    // flow is on course 1.
    for (const row& r : {row{0, 0, 1}, row{1, 3, 1}, row{1, 0, 2}}) {
        f.ghost_choices = r.choices;
        f.ghost_cursor = r.cursor;
        fx.records->course = r.record_course;
        frame_holder n(240, 160);
        EXPECT_EQ(orvane_time_trial_ghost_choice_render(fx.l->pack(), &f, fx.records.get(), &n.frame), 1);
        EXPECT_EQ(n.count(0xFF000000u), 240u * 160u);
    }
}

// The records page as the shell shows it on the test course: the classic page, then the overlays,
// for every sub-state; the checksums were recorded from a first run.
TEST(TimeTrialRecordsRender, RecordsScreenChecksums) {
    fixture fx;
    ASSERT_TRUE(fx.l);
    orvane_time_trial_records& r = *fx.records;
    r.personal_bests.rows[0] = {7047, 2, 0};
    r.personal_bests.rows[1] = {7400, 1, 0};
    r.personal_bests.rows[5] = {1000, 2, 0};
    r.library.count = 2;
    r.library.courses[0] = 1;
    r.library.courses[1] = 3;
    r.ghost_status = 0;
    r.ghost_time = 7047;
    r.ghost_driver = 2;
    // Slot 0 keeps the fixture's status 1, so the pictures cover a received ghost in the second
    // slot alone.
    r.received[1].status = 0;
    r.received[1].time = 7100;
    r.received[1].info.key.words[0] = 1;
    r.received[1].info.key.words[6] = 5;
    r.received_count = 1;
    struct row {
        uint8_t view, option, yes;
        uint32_t frame_counter;
        uint32_t checksum;
    };
    const row rows[] = {
        {2, 0, 0, 10, 0xFCFA907Du},
        {3, 0, 1, 11, 0x632C9BBDu},
        {4, 0, 0, 12, 0x47BABDD1u},
        {4, 2, 0, 13, 0x36C86205u},
        {5, 1, 0, 14, 0x75519CC5u},
        {6, 2, 1, 15, 0xEFC44C85u},
    };
    for (const row& c : rows) {
        fx.flow().course_view = c.view;
        fx.flow().records_option = c.option;
        fx.flow().dialog_yes = c.yes;
        fx.flow().frame = c.frame_counter;
        frame_holder h(240, 160);
        // The overlays go on top of the classic page in the same frame, so the page has to be
        // drawn first.
        ASSERT_EQ(orvane_records_menu_render(fx.l->pack(), &fx.flow(), &h.frame), 0);
        ASSERT_EQ(fx.render(h), 0);
        // Rebuilds the row's first four values as the table writes them, such as 2, 0, 0, 10, to
        // hand over the text around the checksum.
        const std::string key = std::to_string(c.view) + ", " + std::to_string(c.option) + ", " +
                                std::to_string(c.yes) + ", " + std::to_string(c.frame_counter);
        EXPECT_TRUE(same_frame("records view " + std::to_string(c.view) + " option " + std::to_string(c.option),
                               h.frame, c.checksum, "{" + key + ", ", "},"));
    }
}

}  // namespace
