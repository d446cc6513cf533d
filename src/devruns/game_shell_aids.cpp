/*
 * Drives the game shell through its menus without a player and decides whether the run passed. The
 * record in app->aid picks the driver: with a script the menu tour supplies each press, without
 * one the walk works out each press from the current flow. The set-up has to come first, since the
 * later hooks read the environment, tour and capture state it fills. After that the hooks meet in
 * shared fields of the application: the Time Trial check sets aid_time_trial_finished, which turns
 * the walk toward its race, and aid_pass sets aid_passed and quit together. Checks made once the
 * run is under way fail through game_shell_fail.
 */
#include "devruns/game_shell_aids.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "devruns/developer_aids.h"
#include "shell/host_handoffs.h"
#include "devruns/menu_tour.h"
#include "shell/shell_3d.h"
#include "devruns/shell_3d_aids.h"
#include "hosts/gp_host_result.h"
#include "host3d/course_host.h"
#include "hosts/time_trial_host.h"

namespace {

// Compared after the counter is raised, so iteration 300000 still runs and 300001 fails.
constexpr uint32_t aid_iteration_limit = 300000;
// A benchmark tour must present exactly this many times; more fails as well as fewer.
constexpr uint32_t benchmark_presentations = 300;

bool menu_tour(const game_application* app) {
    return app->aid && app->aid->script;
}

// A record with character 0 and no shell route counts here too, although game_shell_aid_menu_input
// sends it no presses.
bool walk_aid(const game_application* app) {
    return app->aid && !app->aid->script;
}

// The process's resident memory in KiB (0 where /proc/self/statm cannot be read).
unsigned long long resident_kib() {
    // The first two fields of statm are the total and the resident size, both counted in pages.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long long size = 0, resident = 0;
    const bool read = std::fscanf(statm, "%llu %llu", &size, &resident) == 2;
    std::fclose(statm);
    const long page = sysconf(_SC_PAGESIZE);
    // Pages become KiB through the page size: 25600 pages of 4096 bytes give 102400. A short read
    // or a failed sysconf gives 0.
    return read && page > 0 ? resident * static_cast<unsigned long long>(page) / 1024u : 0;
}

// With TOVA_AID_MEMORY, what a long run holds: the resident memory and the live GPU objects of
// the shell's UI back end beyond its image cache, at the frames it names (the first once the
// screen to watch has settled) and at the end of the run.
void memory_line(const game_application* app) {
    // A zero first frame means no frames were named, and it also silences the line at the end of
    // the run.
    if (!app->aid_environment.memory_frames[0]) return;
    uint64_t cached = 0, scene_cached = 0;
    const uint64_t objects = modern_menu_host_backend_objects(&app->menu_host, &cached);
    const uint64_t scene = orvane_course_3d_host_backend_objects(app->course_host, &scene_cached);
    std::printf("Aid memory: frame=%u rss_kb=%llu ui_objects=%llu ui_cached_images=%llu scene_objects=%llu "
                "scene_cached=%llu\n",
                app->aid_iterations, resident_kib(), static_cast<unsigned long long>(objects),
                static_cast<unsigned long long>(cached), static_cast<unsigned long long>(scene),
                static_cast<unsigned long long>(scene_cached));
    std::fflush(stdout);
}

// A PASS line was printed: the run passed and the shell ends.
int aid_pass(game_application* app) {
    // The memory line comes before the flags, so the end-of-run figures follow the PASS line.
    // Returning 1 lets a hook finish with this call, because 1 is its answer for a run that has
    // not failed; the quit flag is what stops the shell.
    memory_line(app);
    std::fflush(stdout);
    app->aid_passed = 1;
    app->quit = 1;
    return 1;
}

// A capture path from the environment: none when unset or empty.
const char* capture_path(const char* name) {
    const char* path = std::getenv(name);
    return path && path[0] ? path : nullptr;
}

// The tour's script is through: the PASS line, and the shell ends.
int tour_passed(game_application* app) {
    const game_shell_aid_environment& e = app->aid_environment;
    // Tested before the PASS line is printed, so a script that runs out early cannot pass a
    // benchmark.
    if (e.benchmark && app->aid_presentations != benchmark_presentations)
        return game_shell_fail(app, "3D benchmark incomplete300presentations");
    std::printf("Menu tour: PASS presses=%zu screens=%u page=%u ticks=%u short=%u\n", size_t(app->tour.position),
                app->tour.captures, app->flow.page, app->menu_ticks, unsigned(app->flow.instant_transitions));
    if (e.subframes)
        std::printf("3D GPU pacing: subframes=%u between=%u moving=%u immutable=1\n", unsigned(e.subframes),
                    app->aid_between_ticks, app->aid_moving);
    return aid_pass(app);
}

// ---- Walk aids: one console button per frame toward the run's race ----

// The mode the walk is after: the shell route's Time Trial first, then its race.
uint8_t walk_mode(const game_application* app) {
    const game_shell_aid& aid = *app->aid;
    // The route wants mode 1 until game_shell_aid_time_trial_check sets the flag; from then on the
    // general choice below applies.
    if (aid.shell_route && !app->aid_time_trial_finished) return 1;
    return aid.battle ? 3 : aid.quick_run ? 2
                                          : 0;
}

// The character the walk wants from the player choosing now: a multiplayer walk gives players 1
// to 4 the grid's slots 0, 2, 6 and 8.
uint32_t walk_character(const game_application* app, const orvane_frontend_flow& f) {
    const game_shell_aid& aid = *app->aid;
    if (aid.players < 2) return aid.character;
    // These are the four corners of a page of three rows and three columns: cell 2 is row 0,
    // column 2, and cell 6 is row 2, column 0.
    static const uint32_t cells[4] = {0, 2, 6, 8};
    // The mask keeps the index inside the four cells. An empty grid slot falls back to the
    // character the run named.
    const orvane_frontend_driver_slot* s = orvane_frontend_flow_driver_at(&f.config, 0, cells[f.choosing_player & 3]);
    return s ? s->character_id : aid.character;
}

// How far a flow stands from what the walk wants on its page (0: there).
uint32_t walk_distance(const game_application* app, const orvane_frontend_flow& f) {
    const game_shell_aid& aid = *app->aid;
    // Subtracts the smaller from the larger, since a plain unsigned difference would wrap: the gap
    // of 1 and 3 is 2.
    auto gap = [](uint32_t a, uint32_t b) { return a > b ? a - b : b - a; };
    switch (f.page) {
        case ORVANE_PAGE_MODE:
            if (f.class_menu) return gap(f.engine_class, aid.engine_class);
            // The 100 keeps the mode list above 0 even on the right mode, so the walk cannot take
            // it for the goal. When no direction lowers the distance, walk_button falls back to A;
            // only the class menu can reach 0.
            return 100 + gap(f.mode, walk_mode(app));
        case ORVANE_PAGE_CHARACTER: {
            const uint64_t pages = orvane_frontend_flow_driver_pages(&f);
            // Stays at 10000 when no page holds the character. No step then looks better, and
            // walk_button presses A. game_shell_walk_check refuses a missing character beforehand.
            uint32_t best = 10000;
            for (uint32_t p = 0; p < pages; ++p)
                for (uint32_t cell = 0; cell < 9; ++cell) {
                    const orvane_frontend_driver_slot* s = orvane_frontend_flow_driver_at(&f.config, p, cell);
                    if (!s || s->character_id != walk_character(app, f)) continue;
                    // Inside a page the distance is at most 4, two rows and two columns, so the
                    // page weight of 10 always dominates. From page 0, cell 0 to page 1, cell 4 it
                    // is 10 + 1 + 1 = 12.
                    const uint32_t d = 10 * gap(p, f.character_page) + gap(cell / 3, f.character_cell / 3u) +
                                       gap(cell % 3, f.character_cell % 3u);
                    if (d < best) best = d;
                }
            return best;
        }
        case ORVANE_PAGE_COURSE: {
            const uint32_t track = aid.battle ? aid.arena : aid.quick_run ? aid.track
                                                                          : 0;
            // The weight of 8 puts the cup before the place within it. Standing on cup 1, course
            // 6, with cup 3 and track 1 wanted, the distance is 8 * 2 + 1 = 17. Battle looks for
            // its arena in cup 10.
            return 8 * gap(f.cup, aid.battle ? 10u : aid.cup) + gap(f.course % 4u, track);
        }
        default: return 0;
    }
}

// The direction whose press brings a copy of the flow closest, or 0 when none helps.
uint16_t walk_step(const game_application* app) {
    // The order settles ties: a later direction replaces an earlier one only when it is strictly
    // better, so Right wins over an equal Down.
    static const uint16_t directions[] = {ORVANE_BUTTON_RIGHT, ORVANE_BUTTON_LEFT, ORVANE_BUTTON_DOWN,
                                          ORVANE_BUTTON_UP, ORVANE_BUTTON_SELECT};
    const uint32_t now = walk_distance(app, app->flow);
    uint32_t best = now;
    uint16_t chosen = 0;
    // Each trial starts from a new copy of the flow, so the presses tried here leave the real one
    // unchanged.
    auto copy = std::make_unique<orvane_frontend_flow>();
    for (uint16_t d : directions) {
        *copy = app->flow;
        // A trial that leaves the page is dropped because distances are only comparable within one
        // page; pages the walk does not measure read 0 and would look like the goal.
        if (!orvane_frontend_flow_tick(copy.get(), d) || copy->page != app->flow.page) continue;
        const uint32_t after = walk_distance(app, *copy);
        if (after < best) {
            best = after;
            chosen = d;
        }
    }
    return chosen;
}

// Chooses at most one button from the flow alone, keeping no plan between frames. After an
// unexpected turn the walk therefore goes on from wherever the flow stands.
uint16_t walk_button(const game_application* app) {
    const orvane_frontend_flow& f = app->flow;
    // A press needs a released frame before it, and nothing is pressed while a page turns.
    if (f.transition_timer != 0 || f.buttons != 0) return 0;
    switch (f.page) {
        case ORVANE_PAGE_TITLE_INTRO: return ORVANE_BUTTON_START;
        case ORVANE_PAGE_TITLE_MENU: {
            // A multiplayer walk opens the player count on the second entry and raises it.
            const uint8_t entry = app->aid->players >= 2 ? 1 : 0;
            // Right is pressed until the count reaches the wanted one, then A accepts it: a menu
            // standing at 2 with 4 wanted takes two presses of Right.
            if (f.player_menu_open) return f.players < app->aid->players ? ORVANE_BUTTON_RIGHT : ORVANE_BUTTON_A;
            if (f.title_cursor != entry) return f.title_cursor > entry ? ORVANE_BUTTON_UP : ORVANE_BUTTON_DOWN;
            return ORVANE_BUTTON_A;
        }
        case ORVANE_PAGE_TIME_TRIAL: return app->aid_time_trial_finished ? ORVANE_BUTTON_B : ORVANE_BUTTON_A;
        case ORVANE_PAGE_CHARACTER:
            // Must stay ahead of the START test below. After the Time Trial the character is still
            // confirmed in mode 1, and START would go forward with that choice instead of backing
            // out toward the race.
            if (app->aid->shell_route && app->aid_time_trial_finished && f.character_confirmed && f.mode == 1)
                return ORVANE_BUTTON_B;
            if (f.character_confirmed) return ORVANE_BUTTON_START;
            // An unconfirmed character is reached by the same distance search as a mode or a
            // course.
            [[fallthrough]];
        case ORVANE_PAGE_MODE:
        case ORVANE_PAGE_COURSE: {
            if (walk_distance(app, f) == 0) return ORVANE_BUTTON_A;
            const uint16_t step = walk_step(app);
            // With no helpful direction the walk presses A instead of standing still; this is how
            // it gets past the mode list, whose distance never falls to 0.
            return step ? step : static_cast<uint16_t>(ORVANE_BUTTON_A);
        }
        default: return 0;
    }
}

}  // namespace

// Runs without an aid record and menu tours have no walk to check and are accepted at once.
int game_shell_walk_check(game_application* app) {
    if (!app->aid || menu_tour(app)) return 1;
    const game_shell_aid& aid = *app->aid;
    const orvane_frontend_config& config = app->config;
    const auto present = [&](uint8_t group, uint8_t slot) {
        // A null table counts as an empty catalogue, so the lookup answers false.
        for (uint64_t i = 0; config.course_sets && i < config.course_set_count; ++i) {
            const orvane_frontend_course_set& set = config.course_sets[i];
            if (set.present && set.group == group && set.slot == slot) return true;
        }
        return false;
    };
    // The shell route is tested first and has its own message; it must then pass the general
    // checks below as well.
    if (aid.shell_route && !present(aid.cup, aid.track)) {
        std::fprintf(stderr, "shell aid cup/track is absent from the course catalog\n");
        return 0;
    }
    bool character = false;
    for (uint64_t i = 0; config.slots && i < config.slot_count; ++i)
        if (config.slots[i].present && config.slots[i].character_id == aid.character) character = true;
    bool course = false;
    if (aid.battle) {
        // An arena only has to be in the catalogue; no access mask is read for it.
        course = present(ORVANE_FRONTEND_BATTLE_GROUP, aid.arena);
    } else if (aid.cup < 16 && aid.cup != ORVANE_FRONTEND_BATTLE_GROUP && aid.engine_class <= 2) {
        // Custom cups (11 to 15) have no lock; the GP and Extra cups need their bit for the class.
        const uint8_t mask = aid.cup < 5    ? app->flow.cup_access[aid.engine_class]
                             : aid.cup < 10 ? app->flow.extra_cup_access[aid.engine_class]
                                            : 0x1F;
        bool listed = false;
        // One present course among the four slots is enough for a cup to count as listed.
        for (uint8_t slot = 0; slot < 4; ++slot) listed = listed || present(aid.cup, slot);
        // GP and Extra cups each use bits 0 to 4 of their own mask. Extra cup 7 reads bit 2, so a
        // mask of 0x04 opens it; custom cup 13 reads bit 3 of 0x1F, which is set.
        course = listed && ((mask >> (aid.cup % 5)) & 1u) != 0;
    }
    // The class is tested again here because the Battle branch above does not look at it.
    if (aid.engine_class <= 2 && character && course) return 1;
    std::fprintf(stderr, "GP cup aid selection is unavailable or locked\n");
    return 0;
}

int game_shell_aid_environment_setup(game_application* app) {
    game_shell_aid_run run{};
    run.aid_run = app->aid ? 1 : 0;
    run.menu_tour = menu_tour(app) ? 1 : 0;
    run.frame_directory = app->aid && app->aid->frame_directory ? 1 : 0;
    // The answer is the refusal's text, or null when the variables were accepted.
    const char* refusal = game_shell_aid_setup(aid_process_environment, nullptr, run, &app->aid_environment);
    if (refusal) {
        std::fprintf(stderr, "%s\n", refusal);
        return 0;
    }
    if (!shell_3d_aids_setup(app)) return 0;
    // The reset has to come before the motion folder is stored, or it would wipe it; the capture
    // paths below depend on the same order.
    app->tour = menu_tour_state{};
    app->tour.motion_dir = app->aid_environment.frontend_motion_dir;
    app->single_captures = menu_single_captures{};
    app->single_captures.menu_frame = capture_path("TOVA_MENU_FRAME");
    app->single_captures.character_frame = capture_path("TOVA_CHARACTER_FRAME");
    return 1;
}

int game_shell_tour_race_guard(game_application* app) {
    uint32_t page = app->flow.page;
    bool race_pages = page == ORVANE_PAGE_RACE || page == ORVANE_PAGE_PAUSE || page == ORVANE_PAGE_RESULTS;
    // The variable is read only when a tour stands on one of the three pages, because the earlier
    // conditions cut the test short.
    if (menu_tour(app) && race_pages && !aid_exactly_one(std::getenv("TOVA_MENU_TOUR_RACES")))
        return game_shell_fail(app, "menu tour left the menus for a race");
    return 1;
}

int game_shell_aid_bookkeeping(game_application* app) {
    if (!app->aid) return 1;
    const orvane_frontend_flow& flow = app->flow;
    // Stored as page + 1, so a field still at 0 matches no page and page 0 gets its line too. A
    // page is logged once on arrival, not on every iteration.
    if (app->aid->shell_route && app->aid_logged_page != flow.page + 1) {
        app->aid_logged_page = flow.page + 1;
        std::printf("Game shell menu: page=%u mode=%u course=%u\n", flow.page, unsigned(flow.mode),
                    unsigned(flow.course));
        std::fflush(stdout);
    }
    // Raised before it is compared, so the first iteration is number 1 and a memory frame left at
    // 0 never matches.
    if (++app->aid_iterations > aid_iteration_limit) return game_shell_fail(app, "GP cup aid timeout");
    const uint32_t* frames = app->aid_environment.memory_frames;
    if (app->aid_iterations == frames[0] || app->aid_iterations == frames[1]) memory_line(app);
    // The guard stands before the clock, so a failed tour does not advance it.
    if (!game_shell_tour_race_guard(app)) return 0;
    shell_3d_aid_clock(app);
    return 1;
}

// app->aid must not be null: without a tour the record is read directly.
int game_shell_aid_menu_input(game_application* app, uint16_t* word) {
    if (!menu_tour(app)) {
        // A walk names its character; an aid record without one (the shell's own checks) only
        // runs the deterministic clock and leaves the input as it is.
        if (app->aid->character != 0 || app->aid->shell_route) *word = walk_button(app);
        return 1;
    }
    // Under subframes the tour presses in frames that tick; the others repeat its last press.
    if (!shell_3d_tour_tick_due(app, game_shell_now(app))) {
        *word = app->aid_3d.last_press;
        return 1;
    }
    *word = 0;
    // Both are cleared before the early returns below, so a frame in which the tour waits presses
    // nothing, and the frames that repeat the last press repeat nothing.
    app->aid_3d.last_press = 0;
    // Nothing is pressed while content is imported or the store works.
    if (app->game_import || app->store_job) return 1;
    // Negative means the run has failed, 0 means the current token is still waiting, and a
    // positive answer lets the tour choose a press.
    const int examined = shell_3d_tour_examine(app);
    if (examined < 0) return 0;
    if (examined == 0) return 1;
    int end = 0;
    const char* failed = nullptr;
    // The modern menus' frames come from their host; the classic ones from the software frame.
    const bool host_3d = game_shell_3d_active(app) != 0;
    // Null, which selects the software frame, needs classic menus, no store view and no active 3D
    // host; any other case captures from the menu host.
    modern_menu_host* host = app->settings.classic_menus && !app->store_view && !host_3d ? nullptr : &app->menu_host;
    // The 3D host owns the ticks while it is active: the flow's transition does not hold the tour.
    const uint16_t transition = app->flow.transition_timer;
    if (host_3d) app->flow.transition_timer = 0;
    uint16_t press = menu_tour_button(&app->flow, app->aid, &app->tour, &app->target.frame, host, &end, &failed);
    // Restored before the failure test, so the flow gets its own timer back on every path and only
    // the tour sees the zero.
    app->flow.transition_timer = transition;
    if (failed) return game_shell_fail(app, failed);
    *word = press;
    // Kept for the subframes that do not tick, which hand out this press again.
    app->aid_3d.last_press = press;
    return end ? tour_passed(app) : 1;
}

// The single-shot captures do not ask for an aid record, so they also work in an ordinary run; the
// motion capture belongs to tours.
int game_shell_aid_menu_captures(game_application* app) {
    if (const char* failed = menu_single_capture(&app->single_captures, &app->flow, &app->target.frame))
        return game_shell_fail(app, failed);
    if (menu_tour(app) && !menu_tour_motion_capture(&app->tour, &app->flow, &app->target.frame))
        return game_shell_fail(app, "frontend motion capture");
    return 1;
}

int game_shell_aid_time_trial_check(game_application* app, const orvane_time_trial_host_result* result) {
    if (!app->aid || (!app->aid->shell_route && !app->aid->script)) return 1;
    // A result with 0 ticks fails even when it is marked finished.
    if (!result || !result->finished || result->ticks == 0) return game_shell_fail(app, "shell Time Trial did not finish");
    app->aid_time_trial_finished = 1;
    // The finish music is the finish entry's lasting song, still loaded after the results.
    const route_audio* audio = app->audio;
    // Song 0 stands for both missing audio and a finish entry that has not fired. Testing it first
    // also keeps the session lookup below from going through a null pointer.
    const uint16_t song = audio && audio->finish.fired ? audio->finish.delayed_song : 0;
    if (song == 0 || !orvane_audio_session_song_loaded(&audio->session, song))
        return game_shell_fail(app, "shell Time Trial finish audio");
    std::printf("Game shell Time Trial: PASS course=%u ticks=%u results=returned finish_music=%u replays=%u\n",
                app->flow.race_course_id, result->ticks, unsigned(song), result->result_replays);
    std::fflush(stdout);
    return 1;
}

// Returns 1 after a failure too, because the answer tells whether the race was handled here; the
// failure itself travels in the shell's failed flag.
int game_shell_aid_gp_route(game_application* app, const orvane_gp_host_result* result) {
    if (!app->aid || !app->aid->shell_route) return 0;
    if (!app->aid_time_trial_finished || !result || !result->finished_with_results) {
        game_shell_fail(app, "shell GP did not finish");
        return 1;
    }
    std::printf("Game shell: PASS title -> Time Trial -> results -> GP race -> results\n");
    return aid_pass(app);
}

void game_shell_aid_gp_results(game_application* app, const orvane_gp_host_result* result) {
    if (!app->aid || !result) return;
    // The five race music counters of route audio; 0 without it.
    const route_audio* audio = app->audio;
    // The order must match the printed labels, with the last two sharing the final_lap field as
    // requests/releases.
    const uint32_t counters[5] = {audio ? audio->official_pulses : 0u, audio ? audio->course_loops : 0u,
                                  audio ? audio->lap_cues : 0u, audio ? audio->final_lap_requests : 0u,
                                  audio ? audio->final_lap_releases : 0u};
    std::printf("GP menu results: course=%u track=%u credits=%u next=%u cirrel_pulses=%u course_loops=%u "
                "lap_cues=%u final_lap=%u/%u\n",
                app->flow.race_course_id, app->cup_in_progress ? unsigned(app->cup_progress.race_index) : 0u,
                unsigned(app->retry_credits), unsigned(result->next_action), counters[0], counters[1], counters[2],
                counters[3], counters[4]);
    std::fflush(stdout);
}

int game_shell_aid_gp_returned(game_application* app, const orvane_gp_host_result* result) {
    if (!walk_aid(app) || !result) return 1;
    const game_shell_aid& aid = *app->aid;
    // Battle and Quick Run walks must both end here: back on the course page with no cup session
    // left.
    const bool course_page = app->flow.page == ORVANE_PAGE_COURSE && !result->has_cup_session;
    if (aid.battle) {
        if (!course_page) return game_shell_fail(app, "Battle result handoff");
        std::printf("Battle menu: PASS arena=%u class=%u character=%u end=arena-select\n", unsigned(aid.arena),
                    unsigned(aid.engine_class), aid.character);
        return aid_pass(app);
    }
    if (aid.quick_run) {
        // A walk that asked for a replay also needs it to have been used; returning to the right
        // page is not enough.
        if (!course_page || (aid.replay && !app->quick_run_replay_used)) return game_shell_fail(app, "Quick Run result handoff");
        std::printf("Quick Run menu: PASS cup=%u class=%u character=%u end=course-select\n", unsigned(aid.cup),
                    unsigned(aid.engine_class), aid.character);
        return aid_pass(app);
    }
    // A Grand Prix walk has two passing ends: action 4 here, and the return from the ceremony.
    // After other actions the walk goes on.
    if (result->next_action == 4) {
        std::printf("GP menu cup: PASS cup=%u class=%u character=%u end=game-over\n", unsigned(aid.cup),
                    unsigned(aid.engine_class), aid.character);
        return aid_pass(app);
    }
    return 1;
}

int game_shell_aid_ceremony_returned(game_application* app) {
    if (!walk_aid(app)) return 1;
    const game_shell_aid& aid = *app->aid;
    std::printf("GP menu cup: PASS cup=%u class=%u character=%u end=ceremony seeded=%u\n", unsigned(aid.cup),
                unsigned(aid.engine_class), aid.character, unsigned(aid.seeded));
    return aid_pass(app);
}

void game_shell_battle_aid_failure(char token, uint32_t tick, const game_shell_battle_aid_racer* racers, size_t count) {
    // A null array prints nothing, and a longer one is cut at eight racers. The item-actor masks
    // print as 16 hex digits, four slots to a digit.
    for (size_t i = 0; racers && i < count && i < 8; ++i) {
        const game_shell_battle_aid_racer& r = racers[i];
        std::fprintf(stderr,
                     "3D Battle aid failure: token=%c tick=%u racer=%u balloons=%u position=%d,%d,%d "
                     "forward=%d,%d,%d speed=%d steer_filtered=%d held=%04x active=%u timeline=%d phase=%u "
                     "respawn=%u grace=%u actors_held=%016llx actors_orbit=%016llx actors_pending=%016llx pilot=%d "
                     "buttons=%u steer=%d item=%u aim=%u,%u detail=%s\n",
                     token, tick, unsigned(i), r.balloons, r.position[0], r.position[1], r.position[2], r.forward[0],
                     r.forward[1], r.forward[2], r.speed, r.steer_filtered, unsigned(r.held), r.active, r.timeline,
                     r.phase, r.respawn, r.grace, static_cast<unsigned long long>(r.actors_held),
                     static_cast<unsigned long long>(r.actors_orbit),
                     static_cast<unsigned long long>(r.actors_pending), r.pilot, r.buttons, r.steer, r.item,
                     r.aim[0], r.aim[1], r.detail ? r.detail : "");
    }
}
