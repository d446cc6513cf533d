// The contents of the 3D host's selector, pause and results screens.
#include "host3d/course_host_screens.h"

#include <algorithm>
#include <cstdio>

#include "host3d/course_host_hud.h"
#include "ui/modern_menu_core.h"

namespace host3d {

// Includes Time Trial, unlike race_mode in the renderer. The selector uses it to decide between a
// mode title and "Unavailable".
bool mode_can_race(uint32_t mode) {
    return mode == ORVANE_MESH_MODE_GP || mode == ORVANE_MESH_MODE_TIME_TRIAL || mode == ORVANE_MESH_MODE_QUICK ||
           mode == ORVANE_MESH_MODE_VS || mode == ORVANE_MESH_MODE_BATTLE;
}

namespace {

const char* selector_subtitle(uint32_t mode) {
    switch (mode) {
        case ORVANE_MESH_MODE_GP: return "Choose a four-course Grand Prix or explore";
        case ORVANE_MESH_MODE_TIME_TRIAL: return "Choose a Time Trial or explore";
        case ORVANE_MESH_MODE_QUICK: return "Choose a Quick Run or explore";
        case ORVANE_MESH_MODE_VS: return "Choose a local VS race or explore";
        case ORVANE_MESH_MODE_BATTLE: return "Choose a Battle arena or explore";
        default: return "Racing is unavailable for this mode; explore a course";
    }
}

// The selector asks mode_can_race first, so of the modes that reach the default here only Time
// Trial is left.
const char* mode_title(uint32_t mode) {
    switch (mode) {
        case ORVANE_MESH_MODE_GP: return "Grand Prix";
        case ORVANE_MESH_MODE_QUICK: return "Quick Run";
        case ORVANE_MESH_MODE_VS: return "VS race";
        case ORVANE_MESH_MODE_BATTLE: return "Battle";
        default: return "Time Trial";
    }
}

// The racer slot shown in row `row` of an order; slots the race has not listed keep their own row.
uint32_t slot_at(const orvane_course_3d_host_results& r, const uint32_t* order, uint32_t row) {
    // With a count of 8 and order[0] equal to 3, row 0 shows slot 3. An order entry outside the
    // racer table also falls back to the row, which keeps the callers' array reads in range.
    const uint32_t slot = row < r.count ? order[row] : row;
    return slot < ORVANE_COURSE_3D_HOST_RACERS ? slot : row;
}

// Replaces the earlier actions, as the count restarts at 0. Only the pointers are stored, so the
// labels must outlive the view, and the list must fit action_labels.
void set_actions(modern_menu_results_view* v, std::initializer_list<const char*> labels) {
    v->action_count = 0;
    for (const char* label : labels) v->action_labels[v->action_count++] = label;
}

}  // namespace

// Works out which page of the filtered list is shown, which tab is marked, whether a preview fits
// beside the tabs and what the confirm button says.
void selector_layout_of(const orvane_course_3d_host* h, selector_layout* out) {
    *out = selector_layout{};
    out->subtitle = selector_subtitle(h->mode);
    out->tab_width = 1520.0f;
    // Leaves tab_count at 0, which selector_screen takes as the sign to show its message for no
    // courses.
    if (h->filtered_count == 0 || h->filtered == nullptr) return;
    // Stays 0 when the selected course is not in the filtered list, so the first page is shown.
    uint64_t position = 0;
    for (uint64_t i = 0; i < h->filtered_count; ++i)
        if (h->filtered[i] == h->selected) {
            position = i;
            break;
        }
    // Integer division rounds down to the start of the page: with pages of 5, position 7 gives 7 /
    // 5 * 5 = 5.
    out->first = position / SELECTOR_PAGE_SIZE * SELECTOR_PAGE_SIZE;
    out->tab_count = static_cast<uint32_t>(std::min<uint64_t>(SELECTOR_PAGE_SIZE, h->filtered_count - out->first));
    // Starts one past the last tab, a value no tab index equals, so no tab is marked unless the
    // loop finds the selection.
    out->selected_tab = out->tab_count;
    for (uint32_t j = 0; j < out->tab_count; ++j)
        if (h->filtered[out->first + j] == h->selected) out->selected_tab = j;
    if (h->selected >= h->listing_count) {
        out->confirm = "Explore";
        return;
    }
    const orvane_course_3d_listing_entry& e = h->listing[h->selected];
    // The tabs shrink from 1520 to 1000 units only when there is a preview. They then end at x
    // 1200, clear of the preview panel that starts at 1240.
    out->preview_shown = static_cast<uint8_t>(mm_native_view(&e.preview, &out->preview));
    if (out->preview_shown) out->tab_width = 1000.0f;
    // A profile of 0 means the course can only be explored, whatever the mode, so it is tested
    // before the mode.
    out->confirm = e.profile == 0 ? "Explore" : !mode_can_race(h->mode) ? "Unavailable"
                                                                        : mode_title(h->mode);
}

// Fills the rows and gives each a kind: 0 continue, 1 retry, 2 leave. Retry can be missing, so a
// row's index alone does not tell its action. `text` may be kept as a label and must live as long
// as the view.
void pause_items(const orvane_course_3d_host* h, modern_menu_pause_view* v, char* text, uint32_t text_size) {
    const bool gp = h->driving && h->mode == ORVANE_MESH_MODE_GP;
    uint32_t n = 0;
    v->item_labels[n] = "Continue";
    v->item_kinds[n++] = 0;
    // Outside a Grand Prix, retry is always offered. In one it needs a credit left and shows how
    // many; with none the menu has just two rows.
    if (!gp) {
        v->item_labels[n] = "Retry";
        v->item_kinds[n++] = 1;
    } else if (h->cup.retry_credits != 0) {
        std::snprintf(text, text_size, "Retry (%u left)", h->cup.retry_credits);
        v->item_labels[n] = text;
        v->item_kinds[n++] = 1;
    }
    // In a Grand Prix the last row leaves the cup, and says so (it asks first).
    v->item_labels[n] = gp ? "Quit Grand Prix" : "Change course";
    v->item_kinds[n++] = 2;
    v->item_count = n;
}

void quit_question_of(const orvane_course_3d_host* h, modern_menu_results_view* v) {
    v->title = "Quit Grand Prix?";
    v->subtitle = h->meta.cup_name;
    set_actions(v, {"No, keep racing", "Yes, quit"});
    // The flag doubles as the cursor: 0 is the first label, "No, keep racing", and 1 the second.
    // The labels must stay in this order.
    v->selection = h->gp_quit_yes;
    v->tick = h->result_ticks;
    v->gamepad = h->gamepad_prompts;
}

// Fills the title, actions and one row per racer. It returns 0 only when a finish time cannot be
// formatted, and the renderer then fails the frame.
int race_results_of(const orvane_course_3d_host* h, modern_menu_results_view* v) {
    const orvane_course_3d_host_results& r = h->results;
    const bool gp = h->mode == ORVANE_MESH_MODE_GP, battle = h->mode == ORVANE_MESH_MODE_BATTLE;
    // A Grand Prix shows two pages after a race: the race order first, then the cup standings once
    // gp_results is set.
    const bool standings = gp && h->gp_results;
    if (h->mode == ORVANE_MESH_MODE_QUICK)
        v->title = "Quick Run standings";
    else if (battle)
        v->title = "Battle standings";
    else if (h->mode == ORVANE_MESH_MODE_VS)
        v->title = "VS standings";
    else if (h->cup.state == 4)
        v->title = "Grand Prix / Game over";
    else if (h->cup.state == 2)
        v->title = "Grand Prix / Retry";
    else
        v->title = standings ? "Cup standings" : "Grand Prix results";
    v->subtitle = gp ? h->meta.cup_name : h->meta.name;
    // The cup states are tested in the same order as for the title, so both agree. A cup that goes
    // on offers one action: Standings, then Next race, or Trophy ceremony when race_index is 3,
    // the last of four races.
    if (!gp)
        set_actions(v, {"Retry", "Change course"});
    else if (h->cup.state == 4)
        set_actions(v, {"Change course"});
    else if (h->cup.state == 2)
        set_actions(v, {"Retry", "Change course"});
    else
        set_actions(v, {!h->gp_results ? "Standings" : h->cup.race_index == 3 ? "Trophy ceremony"
                                                                              : "Next race"});

    v->row_count = std::min(h->racer_count, ORVANE_COURSE_3D_HOST_RACERS);
    for (uint32_t i = 0; i < v->row_count; ++i) {
        // The standings page follows the cup order and the others the race order. The slot found
        // here indexes both the results and the drivers.
        const uint32_t slot = slot_at(r, standings ? r.cup_order : r.order, i);
        const orvane_course_3d_host_result& racer = r.racers[slot];
        modern_menu_results_row& row = v->rows[i];
        row = modern_menu_results_row{};
        row.driver_id = h->drivers[slot];
        // cup_rank counts from 0 and needs the 1 added, while `place` is used as it is.
        row.position = standings ? racer.cup_rank + 1 : racer.place;
        row.highlight = slot == 0;
        const char* who = slot < h->local_count ? "Player" : "CPU";
        if (battle) {
            std::snprintf(row.time, sizeof row.time, "%u balloon%s", racer.balloons, racer.balloons == 1 ? "" : "s");
            std::snprintf(row.second_line, sizeof row.second_line, "%s %u / %s", who, slot + 1,
                          racer.balloons != 0 ? "Survived" : "Eliminated");
        } else if (standings) {
            std::snprintf(row.time, sizeof row.time, "%u pts", racer.cup_points);
            std::snprintf(row.second_line, sizeof row.second_line, "+%u this race", racer.race_points);
        } else if (!racer.finished) {
            std::snprintf(row.time, sizeof row.time, "%s", "\u2014");
        } else {
            // Only racers who finished get here, so a result of zero or less is a real failure and
            // not a missing time.
            if (format_race_time(racer.finish_ticks, row.time, sizeof row.time) <= 0) return 0;
            std::snprintf(row.second_line, sizeof row.second_line, "%s %u%s", who, slot + 1,
                          racer.estimated ? " / Estimated" : "");
        }
        if (!racer.finished)
            std::snprintf(row.second_line, sizeof row.second_line, "Player %u / Did not finish", slot + 1);
    }
    v->selection = h->menu_cursor;
    v->tick = h->result_ticks;
    v->notice = h->error[0] != 0 ? h->error : nullptr;
    v->gamepad = h->gamepad_prompts;
    return 1;
}

void podium_results_of(const orvane_course_3d_host* h, modern_menu_results_view* v) {
    static constexpr const char* kTitles[] = {"Gold trophy", "Silver trophy", "Bronze trophy"};
    const orvane_course_3d_host_results& r = h->results;
    // Slot 0 decides the trophy, since its rank picks the title: rank 0 is gold, 2 is bronze, and
    // from 3 on it reads "Cup complete".
    const uint32_t rank = r.racers[0].cup_rank;
    v->title = rank < 3 ? kTitles[rank] : "Cup complete";
    v->subtitle = h->meta.cup_name;
    // Three rows at most, and fewer when the race had fewer racers.
    v->row_count = std::min({3u, h->racer_count, ORVANE_COURSE_3D_HOST_RACERS});
    for (uint32_t i = 0; i < v->row_count; ++i) {
        const uint32_t slot = slot_at(r, r.cup_order, i);
        modern_menu_results_row& row = v->rows[i];
        row = modern_menu_results_row{};
        row.driver_id = h->drivers[slot];
        row.position = r.racers[slot].cup_rank + 1;
        row.highlight = slot == 0;
        std::snprintf(row.time, sizeof row.time, "%u pts", r.racers[slot].cup_points);
    }
    set_actions(v, {"Continue"});
    v->selection = h->menu_cursor;
    v->tick = h->result_ticks;
    v->gamepad = h->gamepad_prompts;
}

// Builds the single-row result of a finished Time Trial from the run's finish time and the best
// lap.
void trial_results_of(const orvane_course_3d_host* h, modern_menu_results_view* v) {
    v->title = "Time Trial complete";
    v->subtitle = h->meta.name;
    v->row_count = 1;
    modern_menu_results_row& row = v->rows[0];
    row = modern_menu_results_row{};
    row.driver_id = h->driver;
    row.highlight = 1;
    format_race_time(h->trial_racer.run.finish_ticks, row.time, sizeof row.time);
    char lap[16];
    format_race_time(h->best_lap, lap, sizeof lap);
    std::snprintf(row.second_line, sizeof row.second_line, "Best lap %s", lap);
    set_actions(v, {"Retry", "View replay", "Change course"});
    // The value 2 is bit 1, for the second action, "View replay", which needs a recording.
    v->disabled_actions = h->recording ? 0 : 2;
    // An error comes first; without one, an empty records path tells the player that nothing was
    // saved.
    v->notice = h->error[0] != 0       ? h->error
                : h->best_path[0] == 0 ? "Records not saved: no data directory"
                                       : "3D records saved separately";
    v->selection = h->menu_cursor;
    v->tick = h->result_ticks;
    v->gamepad = h->gamepad_prompts;
}

}  // namespace host3d
