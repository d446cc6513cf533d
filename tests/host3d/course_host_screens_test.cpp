// What the 3D host's selector, pause and results screens show, worked out from host records built
// by hand: the selector page and hints, the pause items with the cup's credits, the result rows of
// every race mode and of the Time Trial.
#include "host3d/course_host_screens.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host3d/course_host_internal.h"

namespace {

// Releases the record with free to match the calloc in blank_host. Only the record's own block
// goes: the listing, filter and text pointers a test puts into it are borrowed and stay with their
// owners.
struct Free {
    void operator()(orvane_course_3d_host* h) const { std::free(h); }
};
using Record = std::unique_ptr<orvane_course_3d_host, Free>;

// calloc leaves each count and flag at zero and each pointer null, so a test sets just the fields
// its screen depends on, and whatever it leaves out reads as absent or off.
Record blank_host() {
    return Record(static_cast<orvane_course_3d_host*>(std::calloc(1, sizeof(orvane_course_3d_host))));
}

// A selector of `count` filtered courses (listing order reversed, so filtered and listing
// indexes differ) with entry `selected_row` of the filtered order selected.
struct Selector {
    // The record keeps raw pointers into the two vectors below, so neither may grow or be
    // reassigned once the constructor has run.
    Record host = blank_host();
    std::vector<orvane_course_3d_listing_entry> listing;
    std::vector<uint64_t> filtered;
    uint32_t pixels[4] = {0xFF112233, 0xFF112233, 0xFF112233, 0xFF112233};
    uint8_t palette[2] = {0x1F, 0x00};

    Selector(uint64_t count, uint64_t selected_row, uint32_t mode, uint32_t profile) {
        // resize value-initialises the entries, so no course has a preview picture until a test
        // assigns one.
        listing.resize(count);
        for (uint64_t i = 0; i < count; ++i) {
            listing[i].course_id = 200 + static_cast<uint32_t>(i);
            listing[i].profile = profile;
            // Row r of the filter holds listing index count - 1 - r. With seven courses, row 5
            // holds index 1, which is course 201; code that mixes up the two kinds of index picks
            // another course.
            filtered.push_back(count - 1 - i);
        }
        host->listing = listing.data();
        host->listing_count = count;
        host->filtered = filtered.data();
        host->filtered_count = count;
        // The host stores the selection as a listing index, not as a filtered row, so the layout
        // has to find the row by looking the index up in the filter.
        host->selected = filtered[selected_row];
        host->mode = mode;
    }
    orvane_native_image& preview() { return listing[host->selected].preview; }
};

// The page start is the selected row rounded down to a multiple of five, and the tab is what
// remains. Row 10 of 11 gives first 10 and tab 0, with a single tab because just one course is
// left on that page.
TEST(SelectorScreen, PagesOfFiveAroundTheSelectedCourse) {
    const struct {
        uint64_t count, selected_row;
        uint64_t first;
        uint32_t tabs, selected_tab;
    } cases[] = {
        {7, 5, 5, 2, 0},  // the sixth of seven: the second page, two tabs
        {7, 2, 0, 5, 2},
        {5, 4, 0, 5, 4},
        {11, 10, 10, 1, 0},
    };
    for (const auto& c : cases) {
        Selector s(c.count, c.selected_row, ORVANE_MESH_MODE_GP, 1);
        host3d::selector_layout layout;
        host3d::selector_layout_of(s.host.get(), &layout);
        EXPECT_EQ(layout.first, c.first) << c.count << "/" << c.selected_row;
        EXPECT_EQ(layout.tab_count, c.tabs) << c.count << "/" << c.selected_row;
        EXPECT_EQ(layout.selected_tab, c.selected_tab) << c.count << "/" << c.selected_row;
    }
    // A selection outside the filtered courses shows the first page with no tab selected.
    Selector s(7, 5, ORVANE_MESH_MODE_GP, 1);
    // The selection is listing index 1, at row 5. Cutting the filter to four rows leaves indexes
    // 6, 5, 4 and 3, so the lookup fails although the course is still in the listing.
    s.host->filtered_count = 4;
    host3d::selector_layout layout;
    host3d::selector_layout_of(s.host.get(), &layout);
    EXPECT_EQ(layout.first, 0u);
    EXPECT_EQ(layout.tab_count, 4u);
    // No selection is expressed as an index equal to the tab count, one past the last tab, so code
    // that uses selected_tab must compare it with tab_count before indexing.
    EXPECT_EQ(layout.selected_tab, 4u);
    // No course for the mode: no tabs.
    s.host->filtered_count = 0;
    // The same layout object is passed again, so the four tabs of the previous call must be
    // overwritten rather than left behind.
    host3d::selector_layout_of(s.host.get(), &layout);
    EXPECT_EQ(layout.tab_count, 0u);
}

TEST(SelectorScreen, OnlyATrueColourPreviewNarrowsTheTabs) {
    Selector s(3, 1, ORVANE_MESH_MODE_GP, 1);
    host3d::selector_layout layout;
    host3d::selector_layout_of(s.host.get(), &layout);
    EXPECT_EQ(layout.preview_shown, 0) << "no picture";
    EXPECT_FLOAT_EQ(layout.tab_width, 1520.0f);

    // A 2 by 2 picture without a palette. The image only points at the selector's pixels, so the
    // selector has to outlive it.
    s.preview() = orvane_native_image{reinterpret_cast<const uint8_t*>(s.pixels), 2, 2, 0, 0, nullptr, 0, 0};
    host3d::selector_layout_of(s.host.get(), &layout);
    EXPECT_EQ(layout.preview_shown, 1);
    EXPECT_FLOAT_EQ(layout.tab_width, 1000.0f);
    EXPECT_EQ(layout.preview.width, 2);

    // Pixels and size stay as they were and only the palette is added, so the palette alone is
    // what hides the picture and gives the tabs their full width back.
    s.preview().palette = s.palette;
    s.preview().palette_count = 1;
    host3d::selector_layout_of(s.host.get(), &layout);
    EXPECT_EQ(layout.preview_shown, 0) << "a palette picture";
    EXPECT_FLOAT_EQ(layout.tab_width, 1520.0f);
}

// The subtitle depends on the mode alone. The confirm hint looks at the profile first: profile 0
// gives "Explore" even in a mode that cannot race, and only a course with a profile gets the
// mode's own word or "Unavailable".
TEST(SelectorScreen, HeaderLineAndConfirmHintFollowTheModeAndTheProfile) {
    const struct {
        uint32_t mode, profile;
        const char* subtitle;
        const char* confirm;
    } cases[] = {
        {ORVANE_MESH_MODE_GP, 1, "Choose a four-course Grand Prix or explore", "Grand Prix"},
        {ORVANE_MESH_MODE_TIME_TRIAL, 1, "Choose a Time Trial or explore", "Time Trial"},
        {ORVANE_MESH_MODE_QUICK, 1, "Choose a Quick Run or explore", "Quick Run"},
        {ORVANE_MESH_MODE_VS, 1, "Choose a local VS race or explore", "VS race"},
        {ORVANE_MESH_MODE_BATTLE, 1, "Choose a Battle arena or explore", "Battle"},
        {0, 1, "Racing is unavailable for this mode; explore a course", "Unavailable"},
        {3, 1, "Racing is unavailable for this mode; explore a course", "Unavailable"},
        {ORVANE_MESH_MODE_VS, 0, "Choose a local VS race or explore", "Explore"},
        {0, 0, "Racing is unavailable for this mode; explore a course", "Explore"},
    };
    for (const auto& c : cases) {
        Selector s(2, 0, c.mode, c.profile);
        host3d::selector_layout layout;
        host3d::selector_layout_of(s.host.get(), &layout);
        EXPECT_STREQ(layout.subtitle, c.subtitle) << c.mode;
        EXPECT_STREQ(layout.confirm, c.confirm) << c.mode << " profile " << c.profile;
    }
}

// Collects the labels and appends the item kinds to `kinds` without clearing it, so a caller that
// reuses the vector must empty it between calls.
std::vector<std::string> pause_labels(const orvane_course_3d_host* h, std::vector<uint32_t>* kinds) {
    modern_menu_pause_view view{};
    char text[32];
    host3d::pause_items(h, &view, text, sizeof text);
    std::vector<std::string> labels;
    for (uint32_t i = 0; i < view.item_count; ++i) {
        // Each label is copied into a string because a formatted one, such as the retry count, may
        // lie in the local text buffer, which ends with this function.
        labels.push_back(view.item_labels[i]);
        kinds->push_back(view.item_kinds[i]);
    }
    return labels;
}

TEST(PauseScreen, TheRetryItemFollowsTheCupsCredits) {
    Record h = blank_host();
    h->driving = 1;
    h->mode = ORVANE_MESH_MODE_GP;
    std::vector<uint32_t> kinds;
    EXPECT_EQ(pause_labels(h.get(), &kinds), (std::vector<std::string>{"Continue", "Quit Grand Prix"}));
    // Without credits the retry item is left out, not disabled, so quitting moves up to index 1
    // but keeps kind 2. An action must therefore be chosen by kind and not by position.
    EXPECT_EQ(kinds, (std::vector<uint32_t>{0, 2}));

    h->cup.retry_credits = 2;
    kinds.clear();
    EXPECT_EQ(pause_labels(h.get(), &kinds),
              (std::vector<std::string>{"Continue", "Retry (2 left)", "Quit Grand Prix"}));
    EXPECT_EQ(kinds, (std::vector<uint32_t>{0, 1, 2}));

    // The two credits set above are still in the record, which shows that outside the Grand Prix
    // they neither appear in the label nor limit the retry.
    for (uint32_t mode : {ORVANE_MESH_MODE_VS, ORVANE_MESH_MODE_TIME_TRIAL}) {
        h->mode = mode;
        kinds.clear();
        EXPECT_EQ(pause_labels(h.get(), &kinds), (std::vector<std::string>{"Continue", "Retry", "Change course"}))
            << mode;
        EXPECT_EQ(kinds, (std::vector<uint32_t>{0, 1, 2}));
    }
}

// A finished race of three racers, one local player; slot 1 finished first, slot 0 second, slot
// 2 did not finish.
Record finished_race(uint32_t mode) {
    Record h = blank_host();
    h->driving = 1;
    h->mode = mode;
    h->racer_count = 3;
    // With two local racers slot 1 reads "Player 2"; the Quick Run check lowers this to one and
    // the same slot becomes "CPU 2".
    h->local_count = 2;
    h->drivers[0] = 11;
    h->drivers[1] = 12;
    h->drivers[2] = 13;
    h->meta.name = "Ring";
    h->meta.cup_name = "Cup Seven";
    h->race.over = 1;
    orvane_course_3d_host_results& r = h->results;
    r.count = 3;
    // Both arrays map a place to a racer slot. They differ on purpose: the race runs slots 1, 0, 2
    // and the cup runs 0, 2, 1, so a screen that reads the wrong one shows its rows in the wrong
    // order.
    const uint32_t order[3] = {1, 0, 2}, cup_order[3] = {0, 2, 1};
    for (uint32_t i = 0; i < 3; ++i) {
        r.order[i] = order[i];
        r.cup_order[i] = cup_order[i];
    }
    // Indexed by slot, not by place. Cup ranks count from zero and must agree with cup_order: slot
    // 0 has rank 0, slot 2 rank 1 and slot 1 rank 2. The last flag of slot 0 marks its time as
    // estimated.
    r.racers[1] = {1, 1000, 1, 30, 2, 15, 1, 0};
    r.racers[0] = {2, 3584, 0, 40, 0, 12, 1, 1};
    r.racers[2] = {3, 0, 0, 32, 1, 0, 0, 0};
    return h;
}

struct Row {
    uint32_t driver, position;
    std::string time, detail;
    bool highlight;
    // Compares every field, so one EXPECT_EQ on a list of rows checks driver, place, both texts
    // and the highlight together.
    bool operator==(const Row&) const = default;
};
std::vector<Row> rows_of(const modern_menu_results_view& v) {
    std::vector<Row> rows;
    for (uint32_t i = 0; i < v.row_count; ++i)
        rows.push_back({v.rows[i].driver_id, v.rows[i].position, v.rows[i].time, v.rows[i].second_line,
                        v.rows[i].highlight != 0});
    return rows;
}
std::vector<std::string> actions_of(const modern_menu_results_view& v) {
    return std::vector<std::string>(v.action_labels, v.action_labels + v.action_count);
}

TEST(RaceResultsScreen, RowsInFinishingOrderWithTimesAndWhoDidNotFinish) {
    Record h = finished_race(ORVANE_MESH_MODE_VS);
    modern_menu_results_view v{};
    ASSERT_EQ(host3d::race_results_of(h.get(), &v), 1);
    EXPECT_STREQ(v.title, "VS standings");
    EXPECT_STREQ(v.subtitle, "Ring");
    EXPECT_EQ(actions_of(v), (std::vector<std::string>{"Retry", "Change course"}));
    // Ticks run at about 59.7275 a second and hundredths are cut, not rounded: 1000 ticks are
    // 16.742 s, and 3584 ticks are 60.006 s, which rounding would turn into 1:00.01.
    EXPECT_EQ(rows_of(v), (std::vector<Row>{{12, 1, "0:16.74", "Player 2", false},
                                            {11, 2, "1:00.00", "Player 1 / Estimated", true},
                                            {13, 3, "\u2014", "Player 3 / Did not finish", false}}));

    // The racer in slot 1 (a local player) that did not finish.
    h->results.racers[1].finished = 0;
    ASSERT_EQ(host3d::race_results_of(h.get(), &v), 1);
    // Clearing the flag hides the time although 1000 ticks are still stored. The row stays first
    // because its place comes from the order array.
    EXPECT_EQ(rows_of(v)[0], (Row{12, 1, "\u2014", "Player 2 / Did not finish", false}));

    h->mode = ORVANE_MESH_MODE_QUICK;
    h->local_count = 1;
    h->results.racers[1].finished = 1;
    ASSERT_EQ(host3d::race_results_of(h.get(), &v), 1);
    EXPECT_STREQ(v.title, "Quick Run standings");
    EXPECT_EQ(rows_of(v)[0].detail, "CPU 2");
}

// The balloon count takes the place of the time, with the singular for exactly one. Slot 2 keeps
// third place with the most balloons, so the rows follow the stored order and are not sorted by
// count.
TEST(RaceResultsScreen, BattleRowsCountBalloons) {
    Record h = finished_race(ORVANE_MESH_MODE_BATTLE);
    h->results.racers[1].balloons = 1;
    h->results.racers[0].balloons = 0;
    h->results.racers[2].finished = 1;
    h->results.racers[2].balloons = 3;
    modern_menu_results_view v{};
    ASSERT_EQ(host3d::race_results_of(h.get(), &v), 1);
    EXPECT_STREQ(v.title, "Battle standings");
    EXPECT_EQ(rows_of(v), (std::vector<Row>{{12, 1, "1 balloon", "Player 2 / Survived", false},
                                            {11, 2, "0 balloons", "Player 1 / Eliminated", true},
                                            {13, 3, "3 balloons", "CPU 3 / Survived", false}}));
}

// In stage 1 the standings flag switches from race results to cup standings, and race index 3, the
// last of four, leads to the ceremony instead of another race. Stages 2 and 4 set their own
// titles; stage 4 does so even with the flag on.
TEST(RaceResultsScreen, GrandPrixTitlesActionsAndCupStandings) {
    const struct {
        uint32_t stage, race_index;
        uint8_t standings;
        const char* title;
        std::vector<std::string> actions;
    } cases[] = {
        {1, 0, 0, "Grand Prix results", {"Standings"}},
        {1, 0, 1, "Cup standings", {"Next race"}},
        {1, 3, 1, "Cup standings", {"Trophy ceremony"}},
        {2, 1, 0, "Grand Prix / Retry", {"Retry", "Change course"}},
        {4, 1, 1, "Grand Prix / Game over", {"Change course"}},
    };
    for (const auto& c : cases) {
        Record h = finished_race(ORVANE_MESH_MODE_GP);
        h->cup.state = c.stage;
        h->cup.race_index = c.race_index;
        h->gp_results = c.standings;
        modern_menu_results_view v{};
        ASSERT_EQ(host3d::race_results_of(h.get(), &v), 1);
        EXPECT_STREQ(v.title, c.title) << c.stage;
        EXPECT_STREQ(v.subtitle, "Cup Seven");
        EXPECT_EQ(actions_of(v), c.actions) << c.title;
    }
    Record h = finished_race(ORVANE_MESH_MODE_GP);
    h->gp_results = 1;
    modern_menu_results_view v{};
    ASSERT_EQ(host3d::race_results_of(h.get(), &v), 1);
    // Totals and cup places replace times and race places. A racer that did not finish gets that
    // text in place of the points gained, so no "+0 this race" appears.
    EXPECT_EQ(rows_of(v), (std::vector<Row>{{11, 1, "40 pts", "+12 this race", true},
                                            {13, 2, "32 pts", "Player 3 / Did not finish", false},
                                            {12, 3, "30 pts", "+15 this race", false}}));

    // The podium: the player's cup rank names the trophy; the cup's first three places.
    const char* trophies[] = {"Gold trophy", "Silver trophy", "Bronze trophy", "Cup complete", "Cup complete"};
    // Slot 0's zero-based rank picks the title: 0 to 2 name a trophy, and the two ranks tried
    // beyond them share "Cup complete".
    for (uint32_t rank = 0; rank < 5; ++rank) {
        h->results.racers[0].cup_rank = rank;
        modern_menu_results_view p{};
        host3d::podium_results_of(h.get(), &p);
        EXPECT_STREQ(p.title, trophies[rank]);
    }
    // The loop leaves rank 4 behind; resetting it makes the record agree with cup_order again
    // before the rows are checked.
    h->results.racers[0].cup_rank = 0;
    modern_menu_results_view p{};
    host3d::podium_results_of(h.get(), &p);
    EXPECT_STREQ(p.subtitle, "Cup Seven");
    EXPECT_EQ(actions_of(p), (std::vector<std::string>{"Continue"}));
    EXPECT_EQ(rows_of(p), (std::vector<Row>{{11, 1, "40 pts", "", true}, {13, 2, "32 pts", "", false}, {12, 3, "30 pts", "", false}}));
}

TEST(TimeTrialResultsScreen, ReplayNeedsARecordingAndTheNoticeTellsWhereRecordsWent) {
    Record h = blank_host();
    h->meta.name = "Ring";
    h->driver = 9;
    // At the same tick rate this is 3616.42 s. It passes the hour on purpose: minutes keep
    // counting, giving 60:16.42 with no hours field.
    h->trial_racer.run.finish_ticks = 216000;
    h->best_lap = 1000;
    const struct {
        uint8_t recording;
        const char* error;
        const char* best_path;
        // A bit mask over the action positions: 2 is bit 1, the "View replay" entry. The action
        // stays in the list when disabled, so the positions of the others do not move.
        uint8_t disabled;
        const char* notice;
    } cases[] = {
        {0, "", "", 2, "Records not saved: no data directory"},
        {1, "", "/data/best", 0, "3D records saved separately"},
        {1, "recording limit or write failure", "/data/best", 0, "recording limit or write failure"},
    };
    for (const auto& c : cases) {
        h->recording = c.recording;
        // One record serves all the cases, so both texts are written each time, empty ones
        // included, to keep a case from inheriting the last one's.
        std::snprintf(h->error, sizeof h->error, "%s", c.error);
        std::snprintf(h->best_path, sizeof h->best_path, "%s", c.best_path);
        modern_menu_results_view v{};
        host3d::trial_results_of(h.get(), &v);
        EXPECT_STREQ(v.title, "Time Trial complete");
        EXPECT_STREQ(v.subtitle, "Ring");
        EXPECT_EQ(actions_of(v), (std::vector<std::string>{"Retry", "View replay", "Change course"}));
        EXPECT_EQ(v.disabled_actions, c.disabled) << c.notice;
        EXPECT_STREQ(v.notice, c.notice);
        // Place 0 stands for a run without rivals, and the single row is highlighted as the
        // player's own.
        EXPECT_EQ(rows_of(v), (std::vector<Row>{{9, 0, "60:16.42", "Best lap 0:16.74", true}}));
    }
}

// Ports are x, y, width, height. At 1281 by 721 the halves are 640 and 360, so the right column is
// 641 wide and the lower row 361 high, leaving no gap at the edges. Two players split top and
// bottom at full width; three use the four-way grid with the lower right quarter unassigned.
TEST(SplitViewports, HalvesRoundTowardZeroAndTheRemainderGoesRightAndDown) {
    using Port = std::vector<uint32_t>;
    const struct {
        uint32_t players, width, height;
        std::vector<Port> ports;
    } cases[] = {
        {1, 1280, 720, {{0, 0, 1280, 720}}},
        {2, 1280, 720, {{0, 0, 1280, 360}, {0, 360, 1280, 360}}},
        {2, 1281, 721, {{0, 0, 1281, 360}, {0, 360, 1281, 361}}},
        {3, 1281, 721, {{0, 0, 640, 360}, {640, 0, 641, 360}, {0, 360, 640, 361}}},
        {4, 1281, 721, {{0, 0, 640, 360}, {640, 0, 641, 360}, {0, 360, 640, 361}, {640, 360, 641, 361}}},
    };
    for (const auto& c : cases)
        for (uint32_t i = 0; i < c.players; ++i) {
            uint32_t port[4];
            host3d::split_viewport(c.players, i, c.width, c.height, port);
            EXPECT_EQ(Port(port, port + 4), c.ports[i]) << c.players << " players, " << i;
        }
}

}  // namespace
