// The classic Time Trial results screens: the boards of the results flow drawn from the launch's
// results art, the ghost-save prompt, and the host's named developer captures of the race picture.
#include "hosts/time_trial_results_screens.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/character_menu.h"
#include "frontend/frontend_config.h"
#include "frontend/menu_image.h"
#include "frontend/menu_text.h"
#include "frontend/results_screens.h"
#include "hosts/race_aids.h"
#include "pack/asset_pack_kind.h"
#include "pack/content_registry.h"
#include "present2d/screen_capture.h"

namespace {

constexpr uint32_t kCourseNameImages = 0x23400;
constexpr size_t kPaletteOverlayOffset = 3072;
constexpr size_t kPaletteOverlayBytes = 768;
// The base game's tables for art without its own (section version 7).
constexpr uint8_t kCharacterMap[ORVANE_GP_RESULTS_RECORD_IDENTITIES] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr uint8_t kMenuItems[ORVANE_GP_RESULTS_MENU_OPTIONS] = {
    ORVANE_GP_RESULTS_TRY_AGAIN, ORVANE_GP_RESULTS_CHANGE_COURSE, ORVANE_GP_RESULTS_CHANGE_DRIVER,
    ORVANE_GP_RESULTS_REPLAY, ORVANE_GP_RESULTS_QUIT};

int failed(orvane_time_trial_host* host, const char* what, uint32_t value) {
    trial_fail(host, "%s %u failed", what, value);
    return 0;
}

// Every view the record board, the results menu and the exit wipe read.
bool has_board_views(const orvane_gp_results_asset& a) {
    return a.palette != nullptr && a.digit_glyphs != nullptr && a.time_pieces != nullptr && a.main_map != nullptr &&
           a.menu_tiles != nullptr && a.menu_palette != nullptr && a.menu_map_top != nullptr &&
           a.menu_map_bottom != nullptr && a.name_plates != nullptr && a.record_block != nullptr &&
           a.record_table != nullptr && a.board_map != nullptr;
}

// A copy of the flow with the record board up: six records, the board shown.
orvane_gp_results_flow record_board(const orvane_gp_results_flow& flow) {
    // The live flow is only read; the board flags are forced on a copy so that drawing does not
    // change the flow's own progress.
    orvane_gp_results_flow copy = flow;
    copy.record_visible = 1;
    copy.record_count = 6;
    copy.board_visible = 1;
    return copy;
}

// The record board once its slide has ended: every band home at column 0.
orvane_gp_results_flow completed_slide(const orvane_gp_results_flow& flow) {
    orvane_gp_results_flow copy = record_board(flow);
    // A table is needed because the rows are not evenly spaced: they go up by two except for the
    // step from 12 to 15.
    static constexpr uint8_t kRows[9] = {0, 2, 4, 6, 8, 10, 12, 15, 17};
    copy.slide_visible = 1;
    copy.slide_step = 59;
    copy.slide_band_count = 9;
    for (uint32_t b = 0; b < 9; ++b) copy.slide_bands[b] = {kRows[b], 2, 0};
    return copy;
}

bool capture(orvane_time_trial_host* host, const char* name) {
    if (orvane_screen_capture(&host->frame, name)) return true;
    trial_fail(host, "capture %s failed", name);
    return false;
}

// A capture after a board: 1 taken (or not due), -1 failed.
int captured(orvane_time_trial_host* host, bool due, const char* name) {
    // A failed capture gives -1 rather than 0, so that trial_draw_results_boards does not replace
    // the failure text already set by capture with its own about the board.
    return !due || capture(host, name) ? 1 : -1;
}

// The board of one results state; 1 drawn (or nothing to draw), 0 refused, -1 a capture failed.
int draw_board(orvane_time_trial_host* host, orvane_software_frame* view) {
    const orvane_gp_results_asset* art = &host->results_art;
    const orvane_gp_results_flow& flow = host->results_flow;
    const uint32_t laps = host->snapshot.lap_count;
    switch (flow.state) {
        case 0:
        case 1:
        case 2:
        case 3:
            // The first four states share the lap board, which has its own flow beside the results
            // flow. Without a valid one there is nothing to draw, and that counts as success.
            if (!host->lap_board_flow_valid) return 1;
            if (!host->lap_board_drawn) return 0;  // the HUD under the board was never captured
            if (!orvane_gp_results_render_laps_with_hud(art, &host->lap_board_flow, host->lap_times, laps,
                                                        host->lap_board_hud, view))
                return 0;
            return captured(host, host->lap_board_flow.reveal_rows >= 8, "tt-finish");
        case 4:
            if (!flow.wipe_visible) return 1;
            return orvane_gp_results_render_exit_wipe(art, &flow, host->lap_times, laps, 0, view);
        case 5:
        case 6:
            return 1;
        case 7:
            // While the slide is visible the live flow is drawn. Otherwise the break leads to the
            // finished slide drawn after the switch, so the board does not vanish between
            // animations.
            if (flow.slide_visible) {
                if (!orvane_gp_results_render_record_slide(art, &flow, view)) return 0;
                return captured(host, flow.slide_step >= 32, "tt-record-slide");
            }
            break;
        case 8:
            if (flow.menu_reveal_visible) return orvane_gp_results_render_menu_reveal(art, &flow, view);
            break;
        case 9:
        case 10: {
            const orvane_gp_results_flow board = record_board(flow);
            return orvane_gp_results_render_record_setup(art, &board, view);
        }
        default: {
            const orvane_gp_results_flow board = record_board(flow);
            const uint32_t ghost = host->ghost_unavailable ? 2 : 0;
            // The terminal picture needs both state 13 and a dispatched choice; state 13 without
            // one, like the other states that end up here, shows the menu selection.
            const int drawn = board.state == 13 && board.dispatched
                                  ? orvane_gp_results_render_terminal(art, &board, ghost, board.ticks, view)
                                  : orvane_gp_results_render_menu_selection(art, &board, ghost, board.ticks, view);
            return drawn ? captured(host, true, "tt-results-menu") : 0;
        }
    }
    // Only states 7 and 8 get here, when their own animation is not visible.
    const orvane_gp_results_flow slide = completed_slide(flow);
    return orvane_gp_results_render_record_slide(art, &slide, view);
}

// Missing menu art draws nothing; any other refusal of a panel or frame is a failure.
bool chrome_ok(int result) { return result == ORVANE_FRONTEND_DRAWN || result == ORVANE_FRONTEND_MISSING; }

// The course under the erase cursor: its name picture from the course list, or its number.
bool draw_erase_course(orvane_time_trial_host* host, orvane_software_frame* view, uint32_t course) {
    const orvane_asset_pack* pack = host->launch.pack;
    orvane_frontend_driver_slot slots[ORVANE_FRONTEND_SLOT_CAPACITY];
    orvane_frontend_course_set sets[ORVANE_FRONTEND_COURSE_SET_CAPACITY];
    orvane_frontend_config config{};
    if (!build_frontend_config(pack, slots, sets, &config)) {
        failed(host, "frontend configuration for course", course);
        return false;
    }
    const orvane_frontend_course_set* entry = nullptr;
    // The loop has no early exit, so if a course is listed twice the last entry decides the
    // picture.
    for (uint64_t i = 0; i < config.course_set_count; ++i)
        if (sets[i].course_id == course) entry = &sets[i];
    if (entry != nullptr) {
        // Each group takes four consecutive picture ids: group 2, slot 3 gives 0x23400 + 8 + 3 =
        // 0x2340B.
        const uint32_t id = kCourseNameImages + 4u * entry->group + entry->slot;
        const int drawn = orvane_frontend_image_draw_scaled(pack, id, view, 20, 50, 0, 0, ORVANE_FRONTEND_SCREEN_WIDTH,
                                                            ORVANE_FRONTEND_SCREEN_HEIGHT, 256);
        if (drawn == ORVANE_FRONTEND_DRAWN) return true;
        // Custom cups may lack pictures; the stock courses never do.
        if (drawn != ORVANE_FRONTEND_MISSING || entry->group < 11) {
            // A missing picture in group 11 or above falls through to the number text; a missing
            // one in groups 0 to 10, or any other draw error, fails the prompt.
            failed(host, "course picture", id);
            return false;
        }
    }
    // The longest text, COURSE and a ten-digit number, takes 18 bytes with its terminator.
    char line[24];
    std::snprintf(line, sizeof(line), "COURSE %u", course);
    orvane_menu_text(pack, view, 24, 50, line);
    return true;
}

const char* ghost_status_text(uint32_t status) {
    // Any status of 4 or more reads as saved, so a new failure status needs its own case here.
    switch (status) {
        case 0:
            return "A: SAVE GHOST";
        case 1:
            return "GHOST RECORDING UNAVAILABLE";
        case 2:
            return "A: FREE A GHOST SLOT";
        case 3:
            return "SAVE FAILED - A: RETRY";
        default:
            return "GHOST SAVED";
    }
}

}  // namespace

int orvane_time_trial_results_art_open(const orvane_asset_pack* pack, orvane_time_trial_results_art* art) {
    if (pack == nullptr || art == nullptr) return -1;
    // Cleared before the lookup, so a pack without the art leaves an empty view instead of an
    // earlier one.
    art->view = orvane_gp_results_asset{};
    orvane_asset_pack_section section{};
    if (orvane_asset_pack_find_section(pack, ORVANE_KIND_GP_RESULTS_SCREEN, 1, &section) != ORVANE_ASSET_PACK_OK)
        return 0;
    return gp_results(&section, &art->store, &art->view) == 1 ? 1 : -1;
}

int trial_adopt_results_art(orvane_time_trial_host* host) {
    // Reset first because several returns below leave early; with the flag at 0
    // trial_draw_results_boards draws nothing and reports success.
    host->results_art_complete = 0;
    host->results_art = orvane_gp_results_asset{};
    const orvane_gp_results_asset* art = host->launch.results_art;
    // A launch without art, or with art that has no tiles, is still accepted; it just shows no
    // boards.
    if (art == nullptr) return 1;
    host->results_art = *art;
    if (art->tiles == nullptr) return 1;
    const bool identities = art->record_identities != nullptr;
    // Both tables or neither: with only one, the two lookups below would pair the art's own table
    // with the base game's other table.
    if (identities != (art->menu_options != nullptr)) return 0;
    // The flag needs lap_pieces as well as the views tested by the helper; one missing view turns
    // off all the boards, not just its own.
    if (has_board_views(*art)) host->results_art_complete = art->lap_pieces != nullptr ? 1 : 0;
    // Only tiles of the exact expected size are copied. Art of another size keeps pointing at the
    // launch's tiles and gets no palette overlay.
    if (art->tile_bytes == ORVANE_GP_RESULTS_TILE_BYTES) {
        std::memcpy(host->results_graphics, art->tiles, ORVANE_GP_RESULTS_TILE_BYTES);
        // The overlay must follow the full copy, which would otherwise overwrite it. It replaces
        // bytes 3072 to 3839.
        if (host->launch.results_palette != nullptr)
            std::memcpy(host->results_graphics + kPaletteOverlayOffset, host->launch.results_palette,
                        kPaletteOverlayBytes);
        host->results_art.tiles = host->results_graphics;
    }
    return 1;
}

const uint8_t* trial_record_character_map(const orvane_time_trial_host* host) {
    return host->results_art.record_identities != nullptr ? host->results_art.record_identities : kCharacterMap;
}

const uint8_t* trial_results_menu_items(const orvane_time_trial_host* host) {
    return host->results_art.menu_options != nullptr ? host->results_art.menu_options : kMenuItems;
}

void trial_link_record_images(orvane_time_trial_host* host) {
    for (uint32_t i = 0; i < ORVANE_GP_RESULTS_RECORD_IMAGES; ++i) {
        const orvane_time_trial_result_row& row = host->result_records[i];
        orvane_gp_results_record_image& images = host->results_art.record_images[i];
        // Both pictures start null on each call, so a row that now holds a target does not keep
        // the driver shown before.
        images = {row.extra, nullptr, nullptr};
        // Target rows and empty rows carry no driver; a personal best of a roster driver shows
        // that driver's icon and label.
        orvane_content_character driver{};
        // A row coded 0x13 has the target bit and is skipped; a row coded 3 with a nonzero extra
        // looks up slot 3 with that driver. The registry is asked last, so target and empty rows
        // cost no lookup.
        if ((row.character & 0x10) != 0 || row.extra == 0 ||
            orvane_content_registry_saved_driver(host->launch.pack, row.character & 0x0F, row.extra, &driver) !=
                ORVANE_CONTENT_OK)
            continue;
        orvane_native_image* portraits = host->record_portraits[i];
        // The icon and label are linked separately, so one failing to load leaves only that
        // pointer null. They point into record_portraits, which must stay unchanged while the
        // images are in use.
        if (orvane_character_roster_image(host->launch.pack, driver.character_id, ORVANE_CHARACTER_ROSTER_ICON,
                                          &portraits[0]))
            images.face = &portraits[0];
        if (orvane_character_roster_image(host->launch.pack, driver.character_id, ORVANE_CHARACTER_ROSTER_LABEL,
                                          &portraits[1]))
            images.name = &portraits[1];
    }
}

int trial_draw_results_boards(orvane_time_trial_host* host) {
    if (!host->results_art_complete) return 1;
    orvane_software_frame view{};
    orvane_software_frame_native_view(&view, &host->frame, 1);
    const int drawn = draw_board(host, &view);
    if (drawn == 0) return failed(host, "results board in state", host->results_flow.state);
    if (drawn < 0) return 0;
    if (host->lap_board_flow_valid) {
        const uint32_t row = host->lap_board_flow.reveal_rows;
        if (row == 1 || row == 3 || row == 7) {
            char name[24];
            std::snprintf(name, sizeof(name), "tt-lap-slide-%u", row);
            if (!capture(host, name)) return 0;
        }
    }
    return 1;
}

void trial_erase_list_place_text(const orvane_time_trial_ghost_save_prompt* prompt, char* out, size_t size) {
    const uint32_t shown = prompt->stored_count < ORVANE_GHOST_LIBRARY_CAPACITY ? prompt->stored_count
                                                                                : ORVANE_GHOST_LIBRARY_CAPACITY;
    // The cursor counts from 0, so cursor 2 with five ghosts stored reads 3/5.
    std::snprintf(out, size, "%u/%u  UP/DOWN: CHOOSE", prompt->erase_cursor + 1u, shown);
}

int trial_draw_ghost_prompt(orvane_time_trial_host* host) {
    if (!host->ghost_prompt_open) return 1;
    const orvane_asset_pack* pack = host->launch.pack;
    orvane_software_frame view{};
    orvane_software_frame_native_view(&view, &host->frame, 1);
    const orvane_time_trial_ghost_save_prompt& p = host->ghost_save;
    if (!chrome_ok(orvane_menu_panel(pack, &view, 0, 96, 240, 64))) return failed(host, "ghost prompt panel at y", 96);
    // With default records the best time comes from the top results row, already in hundredths;
    // otherwise the best total is converted from ticks.
    const uint32_t cs = host->launch.rules->default_records != nullptr
                            ? host->result_records[0].centiseconds
                            : orvane_time_trial_centiseconds(host->best_total_ticks);
    char line[64];
    // 8345 hundredths prints as 1'23"45: 8345 / 6000 is 1, 83 % 60 is 23 and the remainder is 45.
    std::snprintf(line, sizeof(line), "%s %u'%02u\"%02u", host->new_best ? "NEW BEST" : "BEST", cs / 6000,
                  cs / 100 % 60, cs % 100);
    orvane_menu_text(pack, &view, 8, 104, line);
    orvane_menu_text(pack, &view, 8, 120, ghost_status_text(p.status));
    orvane_menu_text(pack, &view, 8, 136,
                     host->ghost_unavailable ? "REPLAY RECORDING UNAVAILABLE" : "B: CLOSE  SELECT: SAVE GHOST");
    if (p.erase_list_open) {
        // This panel spans y 8 to 96 and ends where the main prompt begins, so both stay readable
        // together.
        if (!chrome_ok(orvane_menu_panel(pack, &view, 0, 8, 240, 88))) return failed(host, "ghost prompt panel at y", 8);
        orvane_menu_text(pack, &view, 8, 16, "GHOST STORAGE FULL");
        // The remainder keeps the index below the library's capacity even if the cursor is out of
        // range.
        if (!draw_erase_course(host, &view,
                               host->ghost_library.courses[p.erase_cursor % ORVANE_GHOST_LIBRARY_CAPACITY]))
            return 0;
        trial_erase_list_place_text(&p, line, sizeof(line));
        orvane_menu_text(pack, &view, 8, 32, line);
        orvane_menu_text(pack, &view, 8, 72, p.erase_failed ? "ERASE FAILED - A: RETRY" : "A: ERASE GHOST  B: BACK");
        // Skipped while a confirmation is open, because its panel is about to be drawn over this
        // one.
        if (!p.confirm_open && !capture(host, "tt-ghost-full")) return 0;
    } else if (!p.confirm_open && host->lap_board_flow_valid && host->lap_board_flow.reveal_rows >= 8 &&
               !capture(host, "tt-finish")) {
        return 0;
    }
    // Drawn last because its panel, y 40 to 104, overlaps both the erase list and the main prompt.
    if (p.confirm_open) {
        if (!chrome_ok(orvane_menu_panel(pack, &view, 0, 40, 240, 64))) return failed(host, "ghost prompt panel at y", 40);
        // An open erase list decides the question first; replace matters only when saving.
        orvane_menu_text_centered(pack, &view, 120, 48,
                                  p.erase_list_open ? "ERASE GHOST? TIMES ARE KEPT."
                                  : p.replace       ? "REPLACE THIS COURSE'S GHOST?"
                                                    : "SAVE THIS GHOST?");
        orvane_menu_text_centered(pack, &view, 84, 72, "NO");
        orvane_menu_text_centered(pack, &view, 156, 72, "YES");
        // The 48-wide frame is centred on the chosen word: 60 + 24 = 84 for NO, 132 + 24 = 156 for
        // YES.
        if (!chrome_ok(orvane_menu_frame(pack, &view, p.confirm_yes ? 132 : 60, 64, 48, 32)))
            return failed(host, "ghost prompt frame at y", 64);
        if (!capture(host, "tt-ghost-prompt")) return 0;
    }
    return 1;
}

int trial_race_captures(orvane_time_trial_host* host, const orvane_time_trial_snapshot* s) {
    const int common = race_snapshot_captures(*s, host->race.scene_clock, host->race.driver.hazard_kind == 1, "tt",
                                              [host](const char* name) { return capture(host, name); });
    // Passed on unchanged so that the caller can still tell 0 from -1.
    if (common != 1) return common;
    if (s->finish_camera_phase == 10 && !capture(host, "tt-finish-camera")) return 0;
    const orvane_ambient_state& ambient = host->race.ambient;
    // The variable only has to exist; its value is not read. Ticks 10 to 29 go to the first name,
    // 30 to 49 to the second and later ones to the third.
    if (std::getenv("TOVA_CAPTURE_AMBIENT") != nullptr && host->race.ambient_rules != nullptr &&
        ambient.initialized && ambient.tick_count >= 10) {
        const uint32_t t = ambient.tick_count;
        if (!capture(host, t < 30 ? "tt-ambient-0" : t < 50 ? "tt-ambient-1"
                                                            : "tt-ambient-2")) return 0;
    }
    if (!race_wheel_capture(*s, "tt", [host](const char* name) { return capture(host, name); })) return 0;
    // Due while 100 or fewer counts of the countdown remain, zero included.
    if (s->phase == ORVANE_RACE_PHASE_COUNTDOWN && s->countdown_remaining <= 100 && !capture(host, "tt-countdown"))
        return 0;
    return 1;
}
