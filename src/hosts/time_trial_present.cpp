// The presentation of one Time Trial frame: pacing, the telemetry file, turning a finished race
// into results, blending between ticks, the composed picture, the classic ghost-save prompt,
// the developer captures and the present itself.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "canvas/menu_names.h"
#include "platform/input_display.h"
#include "frontend/menu_image.h"
#include "frontend/menu_text.h"
#include "hosts/time_trial_compose.h"
#include "hosts/time_trial_host.h"
#include "hosts/time_trial_results_screens.h"
#include "mod_scripts/script_host.h"
#include "present2d/race_interpolate.h"
#include "present2d/screen_capture.h"
#include "present2d/software_render_target.h"
#include "platform/startup_timing.h"

namespace {


// One line of thirteen numbers, replaced whole through a temporary and a rename so that a
// reader never sees a partial line.
bool write_telemetry(const orvane_time_trial_host* host) {
    // The temporary name is the target path plus ".tmp", so both lie in the same directory. A path
    // too long for the buffer makes snprintf return at least the buffer size, and the write is
    // refused rather than aimed at a truncated name.
    const char* path = host->launch.telemetry_path;
    char temporary[ORVANE_TIME_TRIAL_HOST_PATH];
    const int n = std::snprintf(temporary, sizeof(temporary), "%s.tmp", path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(temporary)) return false;
    const orvane_time_trial_snapshot& s = host->snapshot;
    const orvane_race_session_setup& setup = host->launch.rules->setup;
    int32_t route_x = 0;
    int32_t route_y = 0;
    if (setup.points != nullptr && setup.point_count > 0) {
        // The modulo keeps the index inside the route: with 40 points, an index of 41 reads point
        // 1. Without a route the two columns stay 0, so the line keeps its thirteen numbers.
        const orvane_route_point& point = setup.points[s.next_route_index % setup.point_count];
        route_x = point.x;
        route_y = point.y;
    }
    const unsigned sinking = s.sinking ? 1u : 0u;
    FILE* file = std::fopen(temporary, "w");
    if (file == nullptr) return false;
    // Readers depend on the order and count of these columns. The Q16 values are written raw,
    // without scaling, and the heading goes through uint16_t so that it prints as 0 to 65535: a
    // heading of -1 appears as 65535.
    const int written = std::fprintf(
        file, "%u %d %d %u %d %d %d %u %u %u %u %u %u\n", s.phase, s.driver.position_x_q16, s.driver.position_y_q16,
        static_cast<unsigned>(static_cast<uint16_t>(s.heading)), s.driver.speed_q16, route_x, route_y, sinking,
        s.rescue_count, static_cast<unsigned>(s.laps_completed), static_cast<unsigned>(s.mushrooms_remaining),
        s.driver.steering_driver_mode == 8 ? 1u : 0u, static_cast<unsigned>(s.steering_exit_timer));
    // Flush and close both run before their results are tested, so the file is closed even after a
    // failed write. Buffered output can fail as late as the close, which is why the rename waits
    // for all three checks.
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (written < 0 || !flushed || !closed || std::rename(temporary, path) != 0) {
        std::remove(temporary);
        return false;
    }
    return true;
}

// Results begin once per race.
void begin_results(orvane_time_trial_host* host) {
    // Called from draw_race_frame on the first drawn frame whose snapshot is finished. Setting
    // results_shown straight away, before anything can fail, keeps later frames from entering here
    // again. The caller looks at host->failed afterwards, because this function returns nothing.
    const orvane_time_trial_snapshot& s = host->snapshot;
    host->results_shown = 1;
    orvane_gp_results_flow_init(&host->results_flow);
    host->lap_board_flow_valid = 0;
    host->lap_board_drawn = 0;
    host->ghost_prompt_open = 0;
    host->finish_dispatched = 0;
    host->repeat_buttons = 0;
    host->repeat_ticks = 0;
    host->results_frames = 0;
    host->results_ticks = 0;
    host->results_menu_ticks = 0;
    host->save_ghost_aid_ticks = 0;
    host->save_ghost_aid_done = 0;
    // The zero point for after_finish_captures, which measures how far the scene clock has run
    // since the finish.
    host->finish_scene_clock = host->race.scene_clock;
    std::memset(host->lap_times, 0, sizeof(host->lap_times));
    // Laps fill the slots from 0 and the total goes in the slot right after them: three laps use
    // slots 0 to 2 and the total is in slot 3. fill_results_card walks the same layout, so the two
    // must change together.
    const uint32_t laps = s.lap_count < 5 ? s.lap_count : 5;
    for (uint32_t i = 0; i < laps; ++i) host->lap_times[i] = orvane_time_trial_centiseconds(s.lap_ticks[i]);
    if (s.lap_count < 6) host->lap_times[s.lap_count] = orvane_time_trial_centiseconds(s.total_ticks);

    // An implausible result stops here, before host->result is marked finished and before the
    // personal-best file is touched.
    if (!orvane_time_trial_result_is_valid(&s)) {
        std::fprintf(stderr, "rejected invalid finished Time Trial result\n");
        trial_fail(host, "rejected invalid finished result");
        return;
    }
    if (host->launch.developer_run && (s.mushrooms_remaining != 0 || host->race.driver.item_requests_b2 != 0)) {
        std::fprintf(stderr, "Time Trial smoke did not consume all three mushroom requests\n");
        trial_fail(host, "mushroom requests left over");
        return;
    }
    host->result.finished = 1;
    host->result.ticks = s.total_ticks;

    orvane_time_trial_result_row before[6];
    // These rows must hold the standings from before this race. They are read ahead of the
    // personal-best update below, since a table that already contained this race would have the
    // new time compared with itself.
    trial_result_records(host, before);
    uint32_t best_lap = 0;
    // A lap of 0 ticks counts as absent, and best_lap stays 0 until a real lap is found. Laps of
    // 0, 2100 and 2050 ticks give 2050.
    for (uint32_t i = 0; i < laps; ++i)
        if (s.lap_ticks[i] != 0 && (best_lap == 0 || s.lap_ticks[i] < best_lap)) best_lap = s.lap_ticks[i];
    std::memset(host->new_record, 0, sizeof(host->new_record));
    const uint16_t total_cs = orvane_time_trial_centiseconds(s.total_ticks);
    // Marks the first race row that is empty or slower than the new total, then stops, so at most
    // one of the five is flagged. With rows of 7000, 7200 and 0 and a total of 7100, row 1 is
    // marked. An equal time marks nothing at its own row, and since both sides are centiseconds,
    // tick differences lost in the conversion count as a tie.
    for (int i = 0; i < 5; ++i) {
        if (before[i].centiseconds == 0 || before[i].centiseconds > total_cs) {
            host->new_record[i] = 1;
            break;
        }
    }
    // Row 5 holds the best lap rather than a sixth race. Its comparison also uses centiseconds,
    // and a race with no timed lap cannot claim it.
    if (best_lap != 0 &&
        (before[5].centiseconds == 0 || before[5].centiseconds > orvane_time_trial_centiseconds(best_lap)))
        host->new_record[5] = 1;

    if (host->personal_best_path[0]) {
        // A failed save does not end the run. The flag is kept so that the modern records page can
        // tell the player, and the results carry on.
        host->records_unsaved = orvane_time_trial_personal_best_update(host->personal_best_path, &s,
                                                                       &host->best_total_ticks, &host->new_best) !=
                                ORVANE_TIME_TRIAL_STORE_OK;
        if (host->records_unsaved)
            std::fprintf(stderr, "failed to save personal best: %s\n", host->personal_best_path);
    } else {
        host->best_total_ticks = s.total_ticks;
    }
    // When the rules bring default records, this replaces the new_best value set by the update
    // above: the race must then beat the top row as it stood before the race, and equalling it is
    // not enough.
    if (host->launch.rules->default_records != nullptr) host->new_best = total_cs < before[0].centiseconds ? 1 : 0;
    trial_prepare_ghost_prompt(host);
    // Reads the file back after the update, so the table in memory matches what was stored. If the
    // load fails, the table is reset to empty so that nothing partly filled is left behind.
    if (host->personal_best_path[0] &&
        orvane_personal_best_load_table(host->personal_best_path, &s.record_key, &host->personal_bests) !=
            ORVANE_TIME_TRIAL_STORE_OK)
        host->personal_bests = orvane_personal_best_table{};
}

bool after_finish_captures(orvane_time_trial_host* host) {
    // Unsigned subtraction gives the right distance even if the scene clock wraps between the
    // finish and now.
    const uint32_t since = host->race.scene_clock - host->finish_scene_clock;
    // Tested from the largest threshold down, so each frame gets the latest stage it has reached:
    // 100 after the finish selects the 80 name, and 31 selects none, which counts as success.
    const char* name = since >= 220 ? "tt-after-finish-220" : since >= 80 ? "tt-after-finish-80"
                                                          : since >= 32   ? "tt-after-finish-32"
                                                                          : nullptr;
    return name == nullptr || orvane_screen_capture(&host->frame, name);
}

constexpr uint32_t kReplayBadge = 159808;

// A mod script's message over the race, as a classic notice, while no pause menu is open.
bool draw_script_message(orvane_time_trial_host* host) {
    const char* text = orvane_script_host_message(host->launch.script_host);
    // Having nothing to draw returns true, because the caller treats false as a failed frame and
    // ends the run. An open pause menu keeps the message off the picture without discarding it
    // here.
    if (text == nullptr || host->pause_open) return true;
    orvane_software_frame view{};
    if (orvane_software_frame_native_view(&view, &host->frame, 1) == nullptr) return false;
    return orvane_menu_notice(host->launch.pack, &view, text) && orvane_screen_capture(&host->frame, "tt-script-message");
}

// Over a result replay: the replay badge at the top right, and the speedometer once the replay's
// race has finished (the composition leaves it out after the finish). A pack without the badge,
// or with one that does not open, shows none.
bool draw_replay_overlay(orvane_time_trial_host* host) {
    const orvane_asset_pack* pack = host->launch.pack;
    if (pack != nullptr) {
        orvane_software_frame right{};
        if (orvane_software_frame_native_view(&right, &host->frame, 2) == nullptr) return false;
        const int drawn = orvane_frontend_image_draw(pack, kReplayBadge, &right, 168, 16, 0, 0, 240, 160);
        // A missing badge passes silently and a bad one is reported through a function-local
        // static, so the message appears once per process, not once per replay. Other drawing
        // results fail the frame.
        if (drawn == ORVANE_FRONTEND_BAD_IMAGE) {
            // A badge that does not open is left out, said once; the replay goes on.
            static bool reported = false;
            if (!reported) {
                reported = true;
                std::fprintf(stderr, "replay badge picture 0x%05X cannot be drawn; replaying without it\n",
                             kReplayBadge);
            }
        } else if (drawn != ORVANE_FRONTEND_DRAWN && drawn != ORVANE_FRONTEND_MISSING) {
            return false;
        }
    }
    return host->result_replay_snapshot.phase != ORVANE_RACE_PHASE_FINISHED ||
           render_trial_speedometer(&host->launch, &host->result_replay_snapshot, &host->frame);
}

bool present_software_frame(orvane_time_trial_host* host) {
    // The scaled texture is used when there is one; otherwise the frame goes through the plain
    // texture.
    SDL_Texture* texture = host->scaled_texture ? host->scaled_texture : host->texture;
    // Clears any stale SDL error first, so that an error text found after a failure belongs to
    // this attempt.
    SDL_ClearError();
    if (orvane_software_frame_present(host->renderer, texture, &host->frame, host->launch.present_mode == 1) == 1) {
        orvane_race_start_timing_frame();
        return true;
    }
    trial_fail_sdl(host, "frame presentation failed");
    return false;
}

void* menu_host(orvane_time_trial_host* host) {
    // The menu host is created on first need and then reused. A failed creation leaves the pointer
    // null, so callers must check the result, and the next call tries again.
    if (!host->menu_host) host->menu_host = host->launch.menu_calls.create(host->launch.menu_calls.context);
    return host->menu_host;
}

// Taking the array by reference keeps its size in the type, so sizeof gives 32. With a plain
// pointer parameter it would give the size of a pointer.
void format_centiseconds(char (&out)[32], uint32_t centiseconds) {
    modern_menu_host_format_time(out, sizeof out, centiseconds);
}

// The ghost-save prompt's status line on the modern screen.
const char* modern_ghost_status_text(uint32_t status) {
    switch (status) {
        case 1: return "Ghost recording unavailable";
        case 3: return "Save failed. Confirm to retry.";
        case 4: return "Ghost saved";
        default: return "Confirm to save this race's ghost.";  // ready, and a full library
    }
}

// The ghost-save prompt over the results: its status, the erase list of a full library (one
// row: the course under the cursor) and the yes/no question. Returns the capture name.
const char* fill_ghost_prompt(const orvane_time_trial_host* host, orvane_race_results_card* card) {
    // The text is laid down in layers, each overriding the last: the plain save prompt, then the
    // erase list, then the yes/no question. A question asked from the erase list therefore keeps
    // that list's title line and row but replaces its message, hint and capture name.
    const orvane_time_trial_ghost_save_prompt& p = host->ghost_save;
    card->title = "Save Ghost";
    card->message = modern_ghost_status_text(p.status);
    card->hint = "Enter / A: Save   Esc / B: Close";
    const char* capture = "tt-ghost-modern";
    if (p.erase_list_open) {
        // Static because the card keeps a pointer to this text and is presented after the function
        // has returned. The next call overwrites it.
        static char course_name[24];
        std::snprintf(course_name, sizeof course_name, "Course %u",
                      host->ghost_library.courses[p.erase_cursor % ORVANE_GHOST_LIBRARY_CAPACITY]);
        const uint32_t shown = p.stored_count < ORVANE_GHOST_LIBRARY_CAPACITY ? p.stored_count
                                                                              : ORVANE_GHOST_LIBRARY_CAPACITY;
        card->subtitle = "Ghost Storage Full";
        // fill_results_card has already put lap or record rows on the card. They are wiped so that
        // the single ghost row does not inherit an old time or driver.
        for (orvane_race_results_row& r : card->rows) r = orvane_race_results_row{};
        orvane_race_results_row& row = card->rows[0];
        row.name = course_name;
        row.highlight = 1;
        // The cursor counts from 0 and the player sees it from 1: cursor 2 with five stored ghosts
        // reads "3 / 5".
        std::snprintf(row.time, sizeof row.time, "%u / %u", p.erase_cursor + 1u, shown);
        card->row_count = 1;
        card->message = p.erase_failed ? "Erase failed. Confirm to retry." : "Select a ghost to erase; its times are kept.";
        card->hint = "Up/Down: Choose   Enter / A: Erase   Esc / B: Back";
        capture = "tt-ghost-full-modern";
    }
    if (p.confirm_open) {
        card->message = p.erase_list_open ? "Erase this ghost? Times are kept."
                        : p.replace       ? "Replace this course's ghost?"
                                          : "Save this ghost?";
        card->action_labels[0] = "No";
        card->action_labels[1] = "Yes";
        card->action_count = 2;
        card->selection = p.confirm_yes ? 1 : 0;
        card->hint = "Left/Right: Choose   Enter / A: OK   Esc / B: Back";
        capture = "tt-ghost-prompt-modern";
    }
    return capture;
}

// The results card of the moment: the lap times, the personal records, the records with the
// menu, or the ghost-save prompt over them. Returns the capture name.
const char* fill_results_card(orvane_time_trial_host* host, orvane_race_results_card* card) {
    // The flow state picks the page: below 7 the lap times, from 7 the records, and from 11 the
    // records with the action menu. An open ghost prompt takes over the card whichever page was
    // filled.
    const orvane_gp_results_flow& flow = host->results_flow;
    *card = orvane_race_results_card{};
    card->pack = host->launch.pack;
    card->title = "Time Trial Results";
    card->subtitle = "Lap Times";
    card->course = host->snapshot.record_key.words[0];
    card->tick = host->results_ticks;
    const char* capture = nullptr;
    if (flow.state < 7) {
        const uint32_t laps = host->snapshot.lap_count < 6 ? host->snapshot.lap_count : 5;
        // The bound is inclusive because the row after the last lap is the total. Three laps make
        // four rows, with i equal to 3 reading the total from the slot begin_results gave it.
        for (uint32_t i = 0; i <= laps && i < 8; ++i) {
            orvane_race_results_row& row = card->rows[card->row_count++];
            // The card stores pointers to these names, so they must outlive this call. Each lap
            // needs its own buffer, or all the rows would show the last name written.
            static char lap_names[6][12];
            if (i < laps) {
                std::snprintf(lap_names[i], sizeof lap_names[i], "Lap %u", i + 1);
                row.name = lap_names[i];
            } else {
                row.name = "Total";
                row.highlight = 1;
            }
            format_centiseconds(row.time, host->lap_times[i]);
        }
        card->hint = flow.state <= 3 ? "Showing lap times..." : "Enter / A: Continue";
        capture = "tt-laps-modern";
    } else {
        card->subtitle = "Personal Records";
        for (uint32_t i = 0; i < 6; ++i) {
            const orvane_time_trial_result_row& record = host->result_records[i];
            orvane_race_results_row& row = card->rows[card->row_count++];
            // Race rows are numbered 1 to 5. The best-lap row gets position 0, as it has no rank.
            row.position = i < 5 ? i + 1 : 0;
            row.highlight = record.new_record;
            if (record.centiseconds) format_centiseconds(row.time, record.centiseconds);
            // The character value also says what kind of row this is: below 8 is a driver's
            // record, 8 to 15 a default target, and anything higher an empty row shown as dashes.
            // A nonzero extra replaces the driver id, which is otherwise the character plus one,
            // so character 3 becomes 4.
            if (record.character < 8) {
                row.driver_id = record.extra ? record.extra : record.character + 1;
                std::snprintf(row.second_line, sizeof row.second_line, "%s", i < 5 ? "Best race" : "Best lap");
            } else if (record.character < 16) {
                row.name = i < 5 ? "Target Race" : "Target Lap";
                std::snprintf(row.second_line, sizeof row.second_line, "%s", "Default target");
            } else {
                row.name = "---";
            }
        }
        card->hint = "Enter / A: Continue";
        if (host->records_unsaved) card->message = "Records could not be saved";
        capture = "tt-records-modern";
    }
    // Returns before the menu is filled in, so the results actions are not offered underneath the
    // prompt.
    if (host->ghost_prompt_open) return fill_ghost_prompt(host, card);
    if (flow.state < 11) return capture;
    const uint8_t* codes = trial_results_menu_items(host);
    for (uint32_t i = 0; i < 5; ++i) {
        // Without a list of item codes, the slot number itself serves as the code.
        const uint8_t code = codes ? codes[i] : uint8_t(i);
        card->action_labels[i] = modern_menu_host_result_action_label(code);
        // The mask is indexed by menu slot, not by action code: a replay entry in slot 1 sets bit
        // 1, giving 0b10.
        if (code == ORVANE_GP_RESULTS_REPLAY && host->ghost_unavailable) card->disabled_actions |= uint8_t(1u << i);
    }
    card->action_count = 5;
    card->selection = flow.cursor < 5 ? flow.cursor : 0;
    card->hint = "Up/Down: Choose   Enter: OK   Tab / Back: Save Ghost";
    return "tt-results-modern";
}

// The modern screens: 1 presented, 0 failed, -1 none is due (the software frame is presented).
int present_modern(orvane_time_trial_host* host) {
    const orvane_race_menu_calls& calls = host->launch.menu_calls;
    const orvane_time_trial_snapshot& s = host->snapshot;
    const bool replay = host->result_replay_active != 0;
    const bool pause_screen = host->race.paused && host->pause_open && !replay;
    const bool results_screen = host->results_shown && s.phase == ORVANE_RACE_PHASE_FINISHED && !replay;
    // With neither screen due, the menu host is told that both are closed, and the flag is dropped
    // so that trial_frame_present draws the race again. This also happens when a result replay
    // starts over the results.
    if (!pause_screen && !results_screen && host->menu_host) {
        calls.pause_closed(host->menu_host);
        calls.results_closed(host->menu_host);
        host->modern_results_presented = 0;
    }
    const int fit = host->launch.present_mode;
    if (!replay && !pause_screen && !host->race.paused && s.phase == ORVANE_RACE_PHASE_COUNTDOWN) {
        const uint32_t length = host->launch.rules ? host->launch.rules->setup.countdown_ticks : 0;
        // The part of the intro hold that has already passed. The comparison stops the subtraction
        // from wrapping when more hold remains than the launch asked for.
        const uint32_t held = host->launch.intro_hold_ticks > host->intro_hold
                                  ? uint32_t(host->launch.intro_hold_ticks - host->intro_hold)
                                  : 0u;
        // The card's age runs through the hold and on into the countdown. With a hold of 30 fully
        // spent and a countdown of 180 now at 170, the age is 30 + 10 = 40, so the card still
        // shows; at 48 it gives way to the race.
        const uint32_t age = held + (length > s.countdown_remaining ? length - s.countdown_remaining : 0u);
        if (age < 48) {
            void* menu = menu_host(host);
            if (!menu) return 0;
            const orvane_race_entry_card card{host->launch.pack, "Time Trial", "Ready to race",
                                              s.record_key.words[0], age, 48, 1};
            return calls.present_transition(menu, host->renderer, &host->frame, fit, &card, "tt-entry-modern") ? 1 : 0;
        }
    }
    if (results_screen) {
        void* menu = menu_host(host);
        if (!menu) return 0;
        orvane_race_results_card card;
        const char* capture = fill_results_card(host, &card);
        if (!calls.present_results(menu, host->renderer, &host->frame, fit, &card, capture)) return 0;
        // Set after a successful present, so trial_frame_present stops redrawing the race once the
        // results screen has really been shown, not before.
        host->modern_results_presented = 1;
        return 1;
    }
    if (pause_screen) {
        void* menu = menu_host(host);
        if (!menu) return 0;
        return calls.present_pause(menu, host->renderer, &host->frame, fit, &host->pause_menu, "Time Trial",
                                   "tt-pause-modern")
                   ? 1
                   : 0;
    }
    return -1;
}

// The race's own picture of this frame: the snapshot, telemetry, the results begun at the
// finish, blending, the composed scene and the race captures. 1 drawn, 0 failed, -1 an impact
// capture failed.
int draw_race_frame(orvane_time_trial_host* host, bool interpolating) {
    // The snapshot comes first because the telemetry, the finish check and the blending below all
    // read it.
    if (orvane_recovered_time_trial_snapshot(&host->race, &host->snapshot) != 0) {
        trial_fail(host, "race snapshot failed");
        return 0;
    }
    if (host->launch.telemetry_path != nullptr && !write_telemetry(host)) {
        std::fprintf(stderr, "Time Trial telemetry write failed: %s\n", host->launch.telemetry_path);
        trial_fail(host, "telemetry write failed: %s", host->launch.telemetry_path);
        return 0;
    }
    if (host->snapshot.phase == ORVANE_RACE_PHASE_FINISHED && !host->results_shown) {
        begin_results(host);
        if (host->failed) return 0;
    }
    // The rows are refreshed on each drawn frame until the flow reaches state 2 and then stay as
    // they are. The new-record flags are copied in after each refresh, since they were decided
    // against the table from before the race.
    if (host->results_shown && host->results_flow.state < 2) trial_result_records(host, host->result_records);
    if (host->results_shown && host->results_flow.state < 2) {
        for (int i = 0; i < 6; ++i) host->result_records[i].new_record = host->new_record[i];
        trial_link_record_images(host);
    }

    if (host->ghost_active &&
        orvane_recovered_time_trial_snapshot(&host->ghost_playback.race, &host->ghost_snapshot) != 0) {
        trial_fail(host, "ghost snapshot failed");
        return 0;
    }
    // Blending writes to these copies. The real snapshots keep their tick values, which the phase
    // checks, captures and results go on using.
    host->render_snapshot = host->snapshot;
    host->ghost_render_snapshot = host->ghost_snapshot;
    const bool blend = interpolating && host->interpolation_ready;
    const uint32_t alpha = orvane_frame_scheduler_alpha(&host->race_clock);
    if (host->result_replay_active) {
        // A replay takes the place of the live race in the picture. Its own pair of snapshots is
        // blended, and the ghost is left out of the composition below.
        host->render_snapshot = host->result_replay_snapshot;
        if (blend)
            orvane_trial_interpolate(&host->result_replay_previous_snapshot, &host->result_replay_snapshot, alpha,
                                     &host->render_snapshot);
    } else if (blend) {
        orvane_trial_interpolate(&host->previous_snapshot, &host->snapshot, alpha, &host->render_snapshot);
        if (host->ghost_active)
            orvane_trial_interpolate(&host->ghost_previous_snapshot, &host->ghost_snapshot, alpha,
                                     &host->ghost_render_snapshot);
    }
    // The surface must have its final size before anything is composed into the frame.
    if (!trial_resize_surface(host)) {
        trial_fail(host, "surface resize failed");
        return 0;
    }

    const orvane_pause_menu& pause = host->pause_menu;
    int composed = 0;
    // The audio's lead holds a begun race's first tick back for seconds: until that tick its
    // starting picture shows (the set-up gave it a sky and a camera) rather than black. Any other
    // state before a tick (a restart clears the sky until its first tick), or a starting picture
    // that cannot be drawn, stays black as it always was.
    const bool unticked = !host->race_started && !host->result_replay_active;
    const bool starting = unticked && host->replay_tick == 0 && !host->race.paused &&
                          host->snapshot.phase == ORVANE_RACE_PHASE_COUNTDOWN;
    if (unticked && !starting) {
        orvane_software_frame_clear(&host->frame, 0xFF000000u);
        composed = 1;
    } else if (host->result_replay_active) {
        composed = render_time_trial_with_board(&host->launch, &host->render_snapshot, nullptr, nullptr, &host->frame,
                                                pause.cursor, pause.opening_timer, pause.tick_counter, 0, nullptr,
                                                &pause.graphics);
    } else {
        const uint8_t mode = host->results_flow.state < 4 ? host->lap_board_flow_valid : 2;
        uint32_t* hud = nullptr;
        // The HUD buffer is handed to the composition on one frame per race: the first one drawn
        // with the flow at state 2 or later. begin_results clears the flag for the next race.
        if (host->results_shown && host->results_flow.state >= 2 && !host->lap_board_drawn) {
            hud = host->lap_board_hud;
            host->lap_board_drawn = 1;
        }
        composed = render_time_trial_with_board(
            &host->launch, &host->render_snapshot, host->ghost_active ? &host->ghost_render_snapshot : nullptr,
            host->ghost_active ? host->ghost_rules : nullptr, &host->frame, pause.cursor, pause.opening_timer,
            pause.tick_counter, host->results_shown ? mode : 0, hud, &pause.graphics);
    }
    if (!composed && starting) {
        orvane_software_frame_clear(&host->frame, 0xFF000000u);
        composed = 1;
    }
    if (!composed) {
        char text[160];
        trial_composition_failure_text(&host->launch, &host->render_snapshot, text, sizeof(text));
        trial_fail(host, "%s", text);
        return 0;
    }

    const orvane_time_trial_snapshot& s = host->snapshot;
    if (!host->result_replay_active) {
        // The value is passed on unchanged, because -1 tells the caller that an impact capture
        // failed while 0 is an ordinary failure.
        const int captured = trial_race_captures(host, &s);
        if (captured != 1) {
            trial_fail(host, "race capture failed");
            return captured;
        }
        if (!draw_script_message(host)) {
            trial_fail(host, "script message drawing or capture failed");
            return 0;
        }
    } else if (!draw_replay_overlay(host) || !orvane_screen_capture(&host->frame, "tt-replay") ||
               (host->result_replay_snapshot.phase == ORVANE_RACE_PHASE_RACING &&
                host->result_replay_snapshot.total_ticks >= 300 &&
                !orvane_screen_capture(&host->frame, "tt-replay-active"))) {
        trial_fail(host, "result replay overlay or capture failed");
        return 0;
    }
    return 1;
}

}  // namespace

// Returns 1 when a frame was presented. 0 means either that no frame was due or that something
// failed; the failure paths call trial_fail before returning, which is what tells the two apart. A
// -1 from draw_race_frame is passed through.
int trial_frame_present(orvane_time_trial_host* host, const orvane_time_trial_frame_clock* clock) {
    // Blending needs a focused window, no intro hold, and a race that is moving; a result replay
    // counts as moving even while the race itself is paused.
    const bool interpolating = host->launch.interpolate && host->focused &&
                               (!host->race.paused || host->result_replay_active) && host->intro_hold == 0;
    if (interpolating) {
        // When blending, frames are paced by render_fps, independently of the ticks. Otherwise the
        // branch below presents when a tick has asked for it or a redraw is pending. The short
        // sleep keeps an idle loop from spinning, and developer runs skip it.
        if (!orvane_present_due(host->race_clock.last_ns, host->launch.render_fps, &host->next_present_ns)) {
            if (!host->launch.developer_run) SDL_Delay(1);
            return 0;
        }
    } else if (clock->presentation_ticks == 0 && !host->redraw) {
        if (!host->launch.developer_run) SDL_Delay(1);
        return 0;
    }

    // While the modern results screen covers the race, the race is neither drawn nor captured.
    const bool covered = host->launch.modern_menus && host->modern_results_presented && !host->result_replay_active &&
                         host->results_shown && host->snapshot.phase == ORVANE_RACE_PHASE_FINISHED;
    if (!covered) {
        const int drawn = draw_race_frame(host, interpolating);
        if (drawn != 1) return drawn;
    }
    const orvane_time_trial_snapshot& s = host->snapshot;
    const orvane_pause_menu& pause = host->pause_menu;
    if (!host->result_replay_active && host->results_shown && s.phase == ORVANE_RACE_PHASE_FINISHED) {
        // The modern results screen draws its own boards and prompt over the frozen race.
        if (!host->launch.modern_menus && (!trial_draw_results_boards(host) || !trial_draw_ghost_prompt(host))) {
            trial_fail(host, "results board or ghost prompt drawing failed");
            return 0;
        }
        if (!after_finish_captures(host)) {
            trial_fail(host, "after-finish capture failed");
            return 0;
        }
    }
    if (host->launch.pause_capture_path != nullptr && s.paused) {
        const uint8_t timer = pause.opening_timer;
        if (host->launch.developer_run && (timer == 1 || timer == 4 || timer == 8)) {
            char name[24];
            std::snprintf(name, sizeof(name), "tt-pause-%u", static_cast<unsigned>(timer));
            if (!orvane_screen_capture(&host->frame, name)) {
                trial_fail(host, "capture %s failed", name);
                return 0;
            }
        }
        // The pause picture is written once, at the first frame where the opening timer has
        // reached 12.
        if (!host->pause_captured && timer >= 12) {
            if (!orvane_software_frame_write_ppm(&host->frame, host->launch.pause_capture_path)) {
                trial_fail(host, "pause capture failed: %s", host->launch.pause_capture_path);
                return 0;
            }
            host->pause_captured = 1;
        }
    }
    if (!host->result_replay_active) {
        // Drawn after the race captures in draw_race_frame, so those pictures do not contain the
        // input display, while the motion capture below does. Without a gamepad the stick is shown
        // centred.
        if (host->launch.input_display && !s.paused && s.phase != ORVANE_RACE_PHASE_FINISHED) {
            int16_t x = 0;
            int16_t y = 0;
            if (host->gamepad) orvane_sdl_gamepad_stick(host->gamepad, &x, &y);
            orvane_input_display_render_corner(&host->frame, host->last_driving_buttons & 0xFF, x, y);
        }
        if (!s.paused && s.phase == ORVANE_RACE_PHASE_RACING &&
            !orvane_race_motion_capture(&host->frame, "tt", s.total_ticks)) {
            trial_fail(host, "race motion capture failed");
            return 0;
        }
    }
    const char* race_frame = std::getenv("TOVA_RACE_FRAME");
    // Writes a single picture, from the first frame here with at least 300 race ticks, when the
    // variable names a file.
    if (!host->race_frame_written && race_frame != nullptr && race_frame[0] && s.total_ticks >= 300) {
        if (!orvane_software_frame_write_ppm(&host->frame, race_frame)) {
            trial_fail(host, "race frame write failed: %s", race_frame);
            return 0;
        }
        host->race_frame_written = 1;
    }
    // A result of -1 means no modern screen is due, so the software frame is presented instead.
    // Exactly one of the two paths puts this frame on the window.
    const int modern = host->launch.modern_menus ? present_modern(host) : -1;
    if (modern == 0) {
        trial_fail_sdl(host, "modern screen presentation failed");
        return 0;
    }
    if (modern < 0 && !present_software_frame(host)) {
        trial_fail(host, "frame presentation failed");
        return 0;
    }
    // Blending with render_fps at 0 skips the sleep, so it adds no delay to that mode.
    if (!host->launch.developer_run && !(interpolating && host->launch.render_fps == 0)) SDL_Delay(1);
    return 1;
}
