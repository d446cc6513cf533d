// The classic Time Trial results on menus.pack (fixture.pack's drawable results art plus the
// menu art): the boards the host draws for each results state from a results flow driven
// through the host's own results ticks, a board that cannot be drawn failing the host, the results art a launch
// brings, the ghost prompt's erase list with its course picture, and captures taken once per
// name and only with TOVA_SCREEN_DIR.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/results_screens.h"
#include "hosts/time_trial_results_screens.h"
#include "pack/asset_pack_kind.h"
#include "present2d/screen_capture.h"
#include "support/fixture_pack.h"
#include "support/golden_pictures.h"
#include "support/menus_pack.h"

namespace {

// The hosts come from calloc, so they have to go back through free; the default delete would not
// match.
struct host_deleter {
    void operator()(orvane_time_trial_host* host) const { std::free(host); }
};
using host_ptr = std::unique_ptr<orvane_time_trial_host, host_deleter>;

// Loads the menus pack and opens its results art for every test, and keeps screen captures off
// unless a test turns them on. Hosts made here hold raw pointers to the pack, rules and art of the
// fixture, so they must not outlive it; each test keeps its host in a local variable.
class TimeTrialResultsScreens : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes the test framework skip the test body, so no test runs
        // without its pack or art.
        ASSERT_NE(menus_pack_path(), nullptr) << "TOVA_MENUS_PACK is not set: run this test through ctest";
        pack_ = fixture_pack_load(menus_pack_path());
        ASSERT_EQ(pack_->status, 0);
        ASSERT_EQ(orvane_time_trial_results_art_open(&pack_->view, art_.get()), 1);
        // A variable inherited from the environment would make the drawing tests write files, and
        // names remembered from an earlier test would suppress captures. Both are cleared before
        // and after each test.
        unsetenv("TOVA_SCREEN_DIR");
        orvane_screen_capture_reset();
    }
    void TearDown() override {
        orvane_screen_capture_reset();
        unsetenv("TOVA_SCREEN_DIR");
        // The path stays empty in tests that never call make_screen_dir, so there is nothing to
        // remove for them.
        if (!screen_dir_.empty()) std::filesystem::remove_all(screen_dir_);
    }

    // An empty capture folder of this test, removed at the end.
    std::filesystem::path make_screen_dir() {
        // The process id keeps tests that run in parallel out of each other's folder. Ids are
        // reused, so a leftover folder of the same name is emptied first.
        screen_dir_ = std::filesystem::temp_directory_path() / ("tt_results_" + std::to_string(getpid()));
        std::filesystem::remove_all(screen_dir_);
        std::filesystem::create_directories(screen_dir_);
        return screen_dir_;
    }

    // A host as begin leaves it for the results: the launch's pack, rules and art, the frame
    // over the native pixels, a finished three-lap race.
    host_ptr make_host(const orvane_gp_results_asset* art) {
        // The zeroed memory stands for every field not set below. The frame is set up over pixels
        // inside the host itself, so the host must stay at its address; moving the host_ptr moves
        // only the pointer.
        host_ptr host(static_cast<orvane_time_trial_host*>(std::calloc(1, sizeof(orvane_time_trial_host))));
        host->launch.pack = &pack_->view;
        host->launch.rules = rules_.get();
        host->launch.results_art = art;
        orvane_software_frame_init(&host->frame, host->native_pixels, 240, 160);
        // Adoption reads launch.results_art, so it has to come after the launch fields. A null art
        // is accepted as well. EXPECT is used because ASSERT needs a function that returns void.
        EXPECT_EQ(trial_adopt_results_art(host.get()), 1);
        host->results_shown = 1;
        host->new_best = 1;
        host->snapshot.lap_count = 3;
        // Three laps and their sum: 3012 + 2987 + 3105 = 9104. The last two places are unused by a
        // three-lap race.
        const uint16_t times[6] = {3012, 2987, 3105, 9104, 0, 0};
        std::copy(times, times + 6, host->lap_times);
        // Six records with times 1234 apart, from 4000 up to 10170. Entry 4 carries id 16, the id
        // of an empty record, so the record board is pictured with a gap among its filled rows.
        for (uint32_t i = 0; i < 6; ++i)
            host->result_records[i] = {i == 4 ? 16u : i, static_cast<uint16_t>(4000 + 1234 * i), i == 1, 0};
        // Every seventh pixel is coloured and the rest is marked empty, so the lap board pictures
        // depend on both kinds. A row of 240 leaves 2 over when divided by 7, which shifts the
        // pattern from row to row.
        for (uint32_t i = 0; i < 240 * 160; ++i) host->lap_board_hud[i] = i % 7 == 0 ? 0xFF2060A0u : ORVANE_LAP_HUD_EMPTY;
        host->lap_board_drawn = 1;
        orvane_gp_results_flow_init(&host->results_flow);
        return host;
    }

    std::unique_ptr<fixture_pack_file> pack_;
    std::unique_ptr<orvane_time_trial_results_art> art_ = std::make_unique<orvane_time_trial_results_art>();
    std::unique_ptr<orvane_race_rules> rules_ = std::make_unique<orvane_race_rules>();
    std::filesystem::path screen_dir_;
};

// One results tick of the host's own flow tick, with Down held on the menu; 0 while the host
// has not failed.
int tick_flow(orvane_time_trial_host* host) {
    const uint16_t down = host->results_flow.state == 11 ? ORVANE_BUTTON_DOWN : 0;
    trial_tick_results_flow(host, 0, down, down);
    return static_cast<int>(host->failed);
}

uint32_t draw(orvane_time_trial_host* host) {
    // Clearing first makes the checksum depend on this draw alone and not on what the previous
    // tick left in the frame.
    orvane_software_frame_clear(&host->frame, 0xFF101010u);
    EXPECT_EQ(trial_draw_results_boards(host), 1) << SDL_GetError();
    return orvane_software_frame_checksum(&host->frame);
}

// Drives the flow tick by tick from its start to the results menu, draws after each tick, and
// keeps the first picture that fits each stage. The pictures are compared only after the run, so
// one wrong board does not hide the others.
TEST_F(TimeTrialResultsScreens, BoardsOfEachStateMatchTheirPictures) {
    host_ptr host = make_host(&art_->view);
    ASSERT_EQ(host->results_art_complete, 1);
    // The first picture of a state (or of a stage within it) and the checksum it must have.
    struct seen {
        const char* stage;
        uint32_t expected;
        bool (*at)(const orvane_gp_results_flow&);
        uint32_t checksum = 0;
        bool taken = false;
    };
    // Several states last many ticks, so their predicates also name a step, such as wipe_step 6 or
    // slide_step 40. The results menu has to stay last, because the code after the loop reaches it
    // through back().
    std::vector<seen> stages = {
        {"lap board half revealed", 0x8ec1b525u, [](const orvane_gp_results_flow& f) { return f.state == 2 && f.reveal_rows == 4; }},
        {"lap board on hold", 0x5413c8d1u, [](const orvane_gp_results_flow& f) { return f.state == 3; }},
        {"exit wipe", 0x6a770e11u, [](const orvane_gp_results_flow& f) { return f.state == 4 && f.wipe_step == 6; }},
        {"record slide", 0x44b38285u, [](const orvane_gp_results_flow& f) { return f.state == 7 && f.slide_visible && f.slide_step == 40; }},
        {"menu reveal", 0xe35137c5u, [](const orvane_gp_results_flow& f) { return f.state == 8 && f.menu_reveal_visible; }},
        {"record board", 0x3d615745u, [](const orvane_gp_results_flow& f) { return f.state == 10; }},
        {"results menu", 0x2464f745u, [](const orvane_gp_results_flow& f) { return f.state == 11; }},
    };
    // The limit of 4000 ticks turns a flow that never reaches the menu into a failure instead of
    // an endless loop.
    for (int tick = 0; tick < 4000 && host->results_flow.state < 11; ++tick) {
        ASSERT_EQ(tick_flow(host.get()), 0) << "state " << int(host->results_flow.state);
        const uint32_t checksum = draw(host.get());
        for (seen& s : stages)
            if (!s.taken && s.at(host->results_flow)) {
                // The taken flag limits each stage to its first match; later ticks in the same
                // state may show something else.
                s.checksum = checksum;
                s.taken = true;
                EXPECT_EQ(golden_picture_keep(std::string("time trial ") + s.stage, host->frame), 1);
            }
    }
    // Draws the menu once more without a tick in between, so its checksum comes from the flow
    // exactly as the loop left it.
    stages.back().checksum = draw(host.get());
    stages.back().taken = true;
    EXPECT_EQ(golden_picture_keep(std::string("time trial ") + stages.back().stage, host->frame), 1);
    for (const seen& s : stages) {
        // A stage the flow skipped has no picture at all, which is reported here apart from a
        // wrong checksum.
        EXPECT_TRUE(s.taken) << s.stage;
        EXPECT_TRUE(same_picture(s.stage, s.checksum, s.expected));
    }
}

TEST_F(TimeTrialResultsScreens, CompletedSlideIsTheRecordBoardWithEveryBandHome) {
    host_ptr host = make_host(&art_->view);
    while (host->results_flow.state < 7) ASSERT_EQ(tick_flow(host.get()), 0);
    // State 7 before its slide shows and state 8 after the reveal: the same finished board.
    host->results_flow.slide_visible = 0;
    // With the slide hidden, state 7 draws the finished record board, the reference for state 8
    // below.
    const uint32_t in_seven = draw(host.get());
    host->results_flow.state = 8;
    host->results_flow.menu_reveal_visible = 0;
    EXPECT_EQ(draw(host.get()), in_seven);
    orvane_software_frame_clear(&host->frame, 0xFF101010u);
    // Nothing but the clear colour is in the frame here, so it stands in for the race picture that
    // states 5 and 6 must leave as it is.
    const uint32_t race_picture = orvane_software_frame_checksum(&host->frame);
    for (uint8_t state : {5, 6}) {
        host->results_flow.state = state;  // these leave the race picture alone
        EXPECT_EQ(draw(host.get()), race_picture);
    }
}

TEST_F(TimeTrialResultsScreens, ABoardThatCannotBeDrawnFailsTheHost) {
    host_ptr host = make_host(&art_->view);
    while (!host->lap_board_flow_valid) ASSERT_EQ(tick_flow(host.get()), 0);
    // Taking the captured HUD away after the flow became valid makes the missing capture the one
    // thing wrong with the board.
    host->lap_board_drawn = 0;  // the HUD under the lap board was never captured
    EXPECT_EQ(trial_draw_results_boards(host.get()), 0);
    EXPECT_EQ(host->failed, 1u);
    // rfind with position 0 can match only at the very start, so this checks the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(std::string(host->failure).rfind("results board in state ", 0), 0u) << host->failure;
    // The failure stays in the host until cleared, and tick_flow returns it, so without this reset
    // the loop below would stop at its first tick.
    host->failed = 0;
    host->failure[0] = '\0';

    host->lap_board_drawn = 1;
    while (host->results_flow.state < 4 || !host->results_flow.wipe_visible) ASSERT_EQ(tick_flow(host.get()), 0);
    // The exit wipe also needs the lap board, so an impossible lap count has to fail there too,
    // beyond the hold state.
    host->snapshot.lap_count = 6;  // no board has six laps
    EXPECT_EQ(trial_draw_results_boards(host.get()), 0);
}

// Adoption gives two answers: its return value says whether the art is acceptable, and
// results_art_complete says whether boards can be drawn from it. Art that is absent or lacks
// drawing data is accepted but incomplete, while art with contradictory tables is refused.
TEST_F(TimeTrialResultsScreens, TheLaunchArtDecidesWhetherBoardsAreShown) {
    {
        host_ptr host = make_host(nullptr);
        EXPECT_EQ(host->results_art_complete, 0);
        // State 11 would normally draw the results menu, so returning 1 here shows that incomplete
        // art skips the boards instead of failing.
        host->results_flow.state = 11;
        EXPECT_EQ(trial_draw_results_boards(host.get()), 1);  // no art: nothing drawn, nothing failed
    }
    {
        // The tiles are copied, with the launch's 768 bytes laid over bytes 3072..3839.
        std::vector<uint8_t> overlay(768, 0x5A);
        host_ptr host(static_cast<orvane_time_trial_host*>(std::calloc(1, sizeof(orvane_time_trial_host))));
        host->launch.results_art = &art_->view;
        // Only the launch's art and palette are set, since adoption is all this block exercises.
        host->launch.results_palette = overlay.data();
        ASSERT_EQ(trial_adopt_results_art(host.get()), 1);
        EXPECT_EQ(host->results_art_complete, 1);
        // The tiles pointer must lead to the host's own copy. Laying the palette over the launch's
        // art instead would change it for every later user.
        EXPECT_EQ(host->results_art.tiles, host->results_graphics);
        // The overlay covers 3072 + 768 = 3840 bytes at its end, so 3071 and 3840 are the first
        // bytes on either side that must keep the art's values.
        EXPECT_EQ(host->results_graphics[3071], art_->view.tiles[3071]);
        EXPECT_EQ(host->results_graphics[3072], 0x5A);
        EXPECT_EQ(host->results_graphics[3839], 0x5A);
        EXPECT_EQ(host->results_graphics[3840], art_->view.tiles[3840]);
        // Art that brings its own menu codes decides the menu order.
        EXPECT_EQ(trial_results_menu_items(host.get()), host->results_art.menu_options);
    }
    // The record table and the menu codes come as a pair: both missing is valid older art, one
    // missing is refused. A missing lap piece table, board map or tile set is still adopted, but
    // no board can be shown from it.
    const struct {
        const char* name;
        void (*change)(orvane_gp_results_asset&);
        int adopted;
        uint8_t complete;
    } cases[] = {
        {"older art without its two tables", [](orvane_gp_results_asset& a) { a.record_identities = a.menu_options = nullptr; }, 1, 1},
        {"record table alone", [](orvane_gp_results_asset& a) { a.menu_options = nullptr; }, 0, 0},
        {"menu codes alone", [](orvane_gp_results_asset& a) { a.record_identities = nullptr; }, 0, 0},
        {"no lap pieces", [](orvane_gp_results_asset& a) { a.lap_pieces = nullptr; }, 1, 0},
        {"no board map", [](orvane_gp_results_asset& a) { a.board_map = nullptr; }, 1, 0},
        {"no tiles", [](orvane_gp_results_asset& a) { a.tiles = nullptr; }, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes a fresh copy of the view, so no removed table carries over to the next
        // case or to the fixture's art.
        orvane_gp_results_asset art = art_->view;
        c.change(art);
        host_ptr host(static_cast<orvane_time_trial_host*>(std::calloc(1, sizeof(orvane_time_trial_host))));
        host->launch.results_art = &art;
        EXPECT_EQ(trial_adopt_results_art(host.get()), c.adopted);
        EXPECT_EQ(host->results_art_complete, c.complete);
    }
    // Without the art's tables the base game's menu order stands.
    orvane_gp_results_asset older = art_->view;
    older.record_identities = older.menu_options = nullptr;
    host_ptr host = make_host(&older);
    const uint8_t* items = trial_results_menu_items(host.get());
    EXPECT_EQ(std::vector<uint8_t>(items, items + 5), (std::vector<uint8_t>{0, 1, 2, 3, 4}));
}

TEST_F(TimeTrialResultsScreens, EraseListCountsAtMostTenAndWraps) {
    char text[32];
    orvane_time_trial_ghost_save_prompt prompt{};
    prompt.status = 2;
    prompt.stored_count = 10;
    // In status 2 with ten stored ghosts, A opens the erase list on its first entry and the prompt
    // goes on, which the 0 reports.
    ASSERT_EQ(orvane_time_trial_ghost_save_tick(&prompt, ORVANE_BUTTON_A), 0);
    ASSERT_EQ(prompt.erase_list_open, 1);
    trial_erase_list_place_text(&prompt, text, sizeof(text));
    EXPECT_STREQ(text, "1/10  UP/DOWN: CHOOSE");
    // The shown place counts from 1. Up from the first entry wraps to the tenth, and Down from
    // there returns to the first.
    orvane_time_trial_ghost_save_tick(&prompt, ORVANE_BUTTON_UP);
    trial_erase_list_place_text(&prompt, text, sizeof(text));
    EXPECT_STREQ(text, "10/10  UP/DOWN: CHOOSE");
    orvane_time_trial_ghost_save_tick(&prompt, ORVANE_BUTTON_DOWN);
    trial_erase_list_place_text(&prompt, text, sizeof(text));
    EXPECT_STREQ(text, "1/10  UP/DOWN: CHOOSE");

    prompt.stored_count = 14;  // more files than the library lists
    // From the first entry Up lands on 10, not 14, so both the cursor and the shown total keep to
    // the ten listed entries.
    orvane_time_trial_ghost_save_tick(&prompt, ORVANE_BUTTON_UP);
    trial_erase_list_place_text(&prompt, text, sizeof(text));
    EXPECT_STREQ(text, "10/10  UP/DOWN: CHOOSE");
}

uint32_t art_colour(uint32_t id) {
    for (const menus_pack_art& a : menus_pack_art_list())
        if (a.id == id) return a.colour;
    // 0 marks an id the art list does not have. Frames here are cleared to an opaque colour, so it
    // cannot match the background by accident.
    return 0;
}

TEST_F(TimeTrialResultsScreens, EraseListShowsTheCoursePictureOrItsNumber) {
    host_ptr host = make_host(&art_->view);
    host->ghost_prompt_open = 1;
    host->ghost_save = {2, 10, 0, 0, 0, 1, 1, 0};
    // Entry i holds course i + 1 except the last, which becomes 77, a course without a picture.
    // The cursor is an index into this list, so cursor 1 selects course 2 and expects 0x23401, and
    // cursor 4 selects course 5.
    for (uint32_t i = 0; i < 10; ++i) host->ghost_library.courses[i] = i + 1;
    host->ghost_library.courses[9] = 77;
    host->ghost_library.count = 10;
    const uint32_t back = 0xFF101010u;
    const struct {
        uint8_t cursor;
        uint32_t picture;  // 0: the number instead
    } cases[] = {{1, 0x23401}, {4, 0x23428}, {5, 0x23429}, {9, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.cursor));
        host->ghost_save.erase_cursor = c.cursor;
        orvane_software_frame_clear(&host->frame, back);
        ASSERT_EQ(trial_draw_ghost_prompt(host.get()), 1) << SDL_GetError();
        // The picture sits at (20, 50), 96 x 16; "COURSE 77" is text from (24, 50).
        const uint32_t inside = host->native_pixels[58 * 240 + 100];
        if (c.picture != 0)
            EXPECT_EQ(inside, art_colour(c.picture));
        else
            EXPECT_NE(inside, art_colour(0x23409));
    }
}

TEST_F(TimeTrialResultsScreens, AMissingStockCoursePictureFailsTheHost) {
    std::vector<raw_pack_entry> entries = menus_pack_entries();
    // Kind and id are both compared, so an entry of another kind that shares the id stays in the
    // pack.
    std::erase_if(entries, [](const raw_pack_entry& e) {
        return e.kind == ORVANE_KIND_NATIVE_IMAGE && e.content_id == 0x23401;
    });
    std::vector<uint8_t> image = raw_pack_write(entries);
    orvane_asset_pack pack{};
    ASSERT_EQ(orvane_asset_pack_open(image.data(), image.size(), &pack), 0);
    // The rebuilt bytes and the pack over them are declared before the host, so they outlive it.
    host_ptr host = make_host(&art_->view);
    host->launch.pack = &pack;
    host->ghost_prompt_open = 1;
    host->ghost_save = {2, 10, 0, 0, 0, 1, 1, 0};
    // Course 2 is the one whose picture 0x23401 was just removed.
    host->ghost_library.courses[1] = 2;
    EXPECT_EQ(trial_draw_ghost_prompt(host.get()), 0);
    EXPECT_NE(std::string(host->failure).find("course picture"), std::string::npos) << host->failure;
    // Course 1 still has its picture, so the same pack draws again: a missing picture matters only
    // when its course is selected.
    host->ghost_save.erase_cursor = 0;
    host->ghost_library.courses[0] = 1;
    EXPECT_EQ(trial_draw_ghost_prompt(host.get()), 1) << SDL_GetError();
}

TEST_F(TimeTrialResultsScreens, CapturesAreWrittenOncePerNameOnlyWithAScreenDirectory) {
    host_ptr host = make_host(&art_->view);
    while (host->results_flow.state < 11) ASSERT_EQ(tick_flow(host.get()), 0);
    const std::filesystem::path dir = make_screen_dir();

    // The first draw runs with the variable unset and must leave neither a message nor a file. It
    // does not use up the name either, since the same board is captured further down.
    testing::internal::CaptureStdout();
    EXPECT_EQ(trial_draw_results_boards(host.get()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(std::filesystem::is_empty(dir));

    setenv("TOVA_SCREEN_DIR", dir.c_str(), 1);
    // One stdout capture spans all five draws, so the exact text proves that each name was written
    // once, in drawing order.
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(trial_draw_results_boards(host.get()), 1);
    host->ghost_prompt_open = 1;
    host->ghost_save = {0, 0, 1, 1, 0, 0, 0, 0};
    for (int i = 0; i < 2; ++i) EXPECT_EQ(trial_draw_ghost_prompt(host.get()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Screen capture: tt-results-menu\nScreen capture: tt-ghost-prompt\n");
    EXPECT_TRUE(std::filesystem::exists(dir / "tt-results-menu.ppm"));
    EXPECT_TRUE(std::filesystem::exists(dir / "tt-ghost-prompt.ppm"));
}

}  // namespace

namespace {

// Fills one snapshot with everything that triggers a race capture, plus entries that must be
// passed over, then checks the names, their order and that a second call adds nothing.
TEST_F(TimeTrialResultsScreens, RacePictureCapturesFollowTheSnapshot) {
    host_ptr host = make_host(&art_->view);
    const std::filesystem::path dir = make_screen_dir();
    setenv("TOVA_SCREEN_DIR", dir.c_str(), 1);

    orvane_time_trial_snapshot s{};
    s.phase = ORVANE_RACE_PHASE_RACING;
    s.art.snow_render_enabled = 1;
    host->race.scene_clock = 300;
    // The sixth value is the impact kind that appears in the name tt-impact-3, and the fifth is
    // its age. Slot 5 differs in kind, so capturing it by mistake would print another name.
    s.impact_slots[4] = {0, 0, 0, 256, 2, 3, 1};
    s.impact_slots[5] = {0, 0, 0, 256, 1, 4, 1};  // too young
    s.surface_trail.visible = 1;
    s.surface_trail.splash = 1;
    // The fifth value is the kind in tt-trail-kind2. The fourth is 0 for a free entry, which is
    // why kind 4 must not appear.
    s.surface_trail.entries[2] = {0, 0, 0, 5, 2};
    s.surface_trail.entries[3] = {0, 0, 0, 0, 4};  // a free entry
    s.finish_camera_phase = 10;
    // In 16.16 fixed point 0x18000 is 1.5.
    s.driver.speed_q16 = 0x18000;
    s.art.wheel_valid = 1;
    s.art.wheel_phase = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(trial_race_captures(host.get(), &s), 1);
    // The repeated call returns 1 as well: a name already captured is not a failure.
    EXPECT_EQ(trial_race_captures(host.get(), &s), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Screen capture: tt-snow-1\nScreen capture: tt-impact-3\nScreen capture: tt-trail-kind2\n"
              "Screen capture: tt-trail-spray\nScreen capture: tt-finish-camera\nScreen capture: tt-wheels-1\n");

    // A failed impact capture is told apart from the others.
    orvane_screen_capture_reset();
    // The folder does not exist, so every write fails. The names were captured above, and without
    // the reset before this line they would be skipped and no write attempted.
    setenv("TOVA_SCREEN_DIR", (dir / "missing").c_str(), 1);
    orvane_time_trial_snapshot impact{};
    impact.impact_slots[0] = {0, 0, 0, 256, 2, 1, 1};
    testing::internal::CaptureStderr();
    // The impact snapshot holds no other trigger, so -1 belongs to it alone; the failed wheels
    // capture below gives 0.
    EXPECT_EQ(trial_race_captures(host.get(), &impact), -1);
    orvane_time_trial_snapshot wheels{};
    wheels.phase = ORVANE_RACE_PHASE_RACING;
    wheels.driver.speed_q16 = 0x18000;
    wheels.art.wheel_valid = 1;
    EXPECT_EQ(trial_race_captures(host.get(), &wheels), 0);
    testing::internal::GetCapturedStderr();
}

}  // namespace

namespace {

// A roster driver's record gets a face and a name picture only when the driver belongs to the
// class the record is stored under. The five records cover the match and four ways to miss it.
TEST_F(TimeTrialResultsScreens, PersonalBestsOfRosterDriversBringTheirIconAndLabel) {
    host_ptr host = make_host(&art_->view);
    host->result_records[0] = {2, 4000, 0, MENUS_PACK_FIRST_ROSTER_DRIVER + 2};  // roster driver of class 2
    host->result_records[1] = {3, 4100, 0, 0};                                   // the base driver
    host->result_records[2] = {0x12, 4200, 0, 0};                                // a target time
    host->result_records[3] = {5, 4300, 0, MENUS_PACK_FIRST_ROSTER_DRIVER + 2};  // not of its class
    host->result_records[4] = {16, 0, 0, 0};                                     // empty
    // Linking reads the records set above, so it has to run after them.
    trial_link_record_images(host.get());
    const orvane_gp_results_record_image* images = host->results_art.record_images;
    EXPECT_EQ(images[0].record_id, MENUS_PACK_FIRST_ROSTER_DRIVER + 2);
    // The ASSERT checks stop the test before the widths are read through a null pointer.
    ASSERT_NE(images[0].face, nullptr);
    ASSERT_NE(images[0].name, nullptr);
    EXPECT_EQ(images[0].face->width, 16u);
    EXPECT_EQ(images[0].name->width, 32u);
    for (int i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(images[i].face, nullptr);
        EXPECT_EQ(images[i].name, nullptr);
    }
    // A driver of the wrong class keeps its record id and loses only the pictures.
    EXPECT_EQ(images[3].record_id, MENUS_PACK_FIRST_ROSTER_DRIVER + 2);
}

}  // namespace
