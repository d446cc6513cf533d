/*
 * Paints the records page and the ghost choice panel into a software frame, using the flow's state
 * and a record loaded beforehand. The page entry point picks the times board or the ghost board
 * from the view number, then lays a dialog over it when the view asks for one. Small helpers build
 * times from cells of one glyph strip, and both the ghost board and the choice panel share the row
 * that shows a time with its driver's name. Image draws return a status that is passed upward, and
 * whatever was painted before a failure stays in the frame.
 */
#include "hosts/time_trial_records_render.h"

#include <algorithm>
#include <cstdio>

#include "base/int_math.h"
#include "frontend/character_menu.h"
#include "frontend/course_menu.h"
#include "frontend/menu_text.h"
#include "pack/content_registry.h"

namespace {

constexpr int32_t W = ORVANE_FRONTEND_SCREEN_WIDTH, H = ORVANE_FRONTEND_SCREEN_HEIGHT;
// Cell numbers in the glyph strip. Digits occupy cells 0 to 9, so a digit's value is its own cell
// number.
constexpr uint32_t minutes_mark = 10, seconds_mark = 11, filler_left = 12, filler_right = 13;
constexpr uint32_t board_top = 0x23801, board_lap = 0x23802;
constexpr uint32_t missing_status = 1;  // no file


int draw(const orvane_asset_pack* pack, uint32_t id, orvane_software_frame* frame, int32_t x, int32_t y) {
    return orvane_frontend_image_draw(pack, id, frame, x, y, 0, 0, W, H);
}

// Cell c of the glyph strip: the whole strip placed so that the cell lands on (x, y), cut to it.
int cell(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y, uint32_t c) {
    // Cell 10 at x = 40 puts the strip's origin at 40 - 80 = -40, so that cell starts at 40 and
    // the clip keeps columns 40 to 47. The cast keeps the arithmetic signed, as the origin is
    // often negative.
    return orvane_frontend_image_draw(pack, ORVANE_TIME_GLYPHS, frame, x - 8 * static_cast<int32_t>(c), y, x, y, x + 8,
                                      y + 16);
}

int cells(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y,
          std::initializer_list<uint32_t> list) {
    for (uint32_t c : list) {
        // The first failing cell ends the run, leaving the cells before it on screen.
        const int r = cell(pack, frame, x, y, c);
        if (r != ORVANE_FRONTEND_DRAWN) return r;
        x += 8;
    }
    return ORVANE_FRONTEND_DRAWN;
}

int ticks_time(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y, uint32_t ticks) {
    // Zero means no time and is passed on as zero, which the time draw turns into the blank
    // pattern.
    return orvane_time_trial_time_draw(pack, frame, x, y, ticks == 0 ? 0 : orvane_time_trial_centiseconds(ticks));
}

// A board row: the rank digit for ranks 1..5, the filler, the time.
int board_row(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t y, uint32_t rank,
              uint32_t centiseconds) {
    // A rank outside 1 to 5 draws no digit but counts as drawn, so the filler and time still
    // follow. The sixth row relies on this by passing rank 0.
    int r = rank >= 1 && rank <= 5 ? cell(pack, frame, 8, y, rank) : ORVANE_FRONTEND_DRAWN;
    if (r == ORVANE_FRONTEND_DRAWN) r = cells(pack, frame, 16, y, {filler_left, filler_right});
    if (r == ORVANE_FRONTEND_DRAWN) r = orvane_time_trial_time_draw(pack, frame, 32, y, centiseconds);
    return r;
}

int time_row(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t y, uint32_t rank, uint32_t ticks) {
    // Personal bests are held in ticks while a board row takes centiseconds, so the conversion
    // happens here.
    return board_row(pack, frame, y, rank, ticks == 0 ? 0 : orvane_time_trial_centiseconds(ticks));
}

// The driver's name picture, scaled to fit 80 x 13 at most (75% at most), its opaque corner at (36, y + 3).
int result_row(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, orvane_software_frame* frame, int32_t y,
               uint32_t ticks, uint32_t driver, uint32_t roster_driver) {
    int r = ticks_time(pack, frame, 170, y, ticks);
    // Without a time there is no driver to look up; the row ends after the blank time and reports
    // success. This is the normal path for an empty slot.
    if (r != ORVANE_FRONTEND_DRAWN || ticks == 0) return r;
    orvane_content_character character{};
    if (orvane_content_registry_saved_driver(pack, driver, roster_driver, &character) != 0)
        return ORVANE_FRONTEND_BAD_IMAGE;
    const uint32_t name = orvane_character_menu_name_id(pack, flow, character.character_id);
    if (name == 0) return ORVANE_FRONTEND_BAD_IMAGE;
    orvane_native_image image{};
    r = orvane_frontend_image_open(pack, name, &image);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    if (image.height == 0) return ORVANE_FRONTEND_BAD_IMAGE;
    // The box starts inside out, so the first opaque pixel sets all four edges and right stays -1
    // if there is none. Only pixels with full alpha count; soft edges are ignored.
    int64_t left = image.width, top = image.height, right = -1, bottom = -1;
    for (uint32_t j = 0; j < image.height; ++j)
        for (uint32_t i = 0; i < image.width; ++i)
            if ((orvane_native_image_pixel(&image, i, j) >> 24) == 0xFF) {
                left = std::min<int64_t>(left, i), right = std::max<int64_t>(right, i);
                top = std::min<int64_t>(top, j), bottom = std::max<int64_t>(bottom, j);
            }
    if (right < 0) return ORVANE_FRONTEND_BAD_IMAGE;
    const int64_t width = right - left + 1, height = bottom - top + 1;
    // The scale is in 1/256 steps: 192 is 75%, 2560 allows 10 scaled rows and 20480 allows 80
    // scaled columns. The width test can only lower the scale further, so the height limit still
    // holds. A 120 x 12 box passes the height test (12 * 192 = 2304), but 120 * 192 = 23040 is too
    // wide, so the scale becomes 20480 / 120 = 170, just under 80 columns.
    int64_t s = 192;
    if (height * s > 2560) s = 2560 / height;
    if (s * width > 20480) s = 20480 / width;
    // The scaled offset of the opaque box and the scaled anchor are taken off, so the visible
    // corner, not the picture's own edge, meets the target. With scale 192, left 8 and anchor 0, x
    // is 36 - 6 = 30, and the first opaque column lands at 36.
    const int64_t x = 36 - image.anchor_x * s / 256 - tova_floor_div(left * s, 256);
    const int64_t at_y = y + 3 - tova_floor_div(top * s, 256) - image.anchor_y * s / 256;
    return orvane_frontend_image_draw_scaled(pack, name, frame, static_cast<int32_t>(x), static_cast<int32_t>(at_y), 0,
                                             0, W, H, static_cast<int32_t>(s));
}

// The image of a sequence's current frame at the flow's frame counter; 0 for an unusable sequence.
uint32_t sequence_image(const orvane_records_ghost_sequence& sequence, uint32_t frame_counter) {
    // Bounding the count keeps both loops within the frame limit.
    if (sequence.frame_count < 1 || sequence.frame_count > ORVANE_RECORDS_GHOST_MAX_FRAMES) return 0;
    uint32_t total = 0;
    for (uint32_t i = 0; i < sequence.frame_count; ++i) total += sequence.frames[i].ticks;
    // A zero total would make the modulo below divide by zero.
    if (total == 0) return 0;
    // The remainder makes the animation loop. With frames of 10 and 20 ticks, counter 45 gives 15;
    // the first frame takes 10, and the remaining 5 falls in the second. A frame of zero ticks is
    // never chosen.
    uint32_t t = frame_counter % total;
    for (uint32_t i = 0; i < sequence.frame_count; ++i) {
        if (t < sequence.frames[i].ticks) return sequence.frames[i].image;
        t -= sequence.frames[i].ticks;
    }
    return 0;
}

int draw_sequence(const orvane_asset_pack* pack, const orvane_records_ghost_rules& rules, uint32_t sequence,
                  const orvane_frontend_flow* flow, orvane_software_frame* frame, int32_t x, int32_t y) {
    const uint32_t image = sequence_image(rules.sequences[sequence], flow->frame);
    // An unusable sequence just leaves its icon out; reporting it as drawn keeps the rest of the
    // page alive.
    return image == 0 ? ORVANE_FRONTEND_DRAWN : draw(pack, image, frame, x, y);
}

uint32_t course_of(const orvane_frontend_flow* flow, uint32_t entry) {
    for (uint64_t i = 0; i < flow->config.course_set_count; ++i) {
        const orvane_frontend_course_set& s = flow->config.course_sets[i];
        // An entry packs group and slot as group * 4 + slot, so entry 9 is group 2, slot 1. Sets
        // that are not present are passed over, and 0 tells the caller that the entry has no
        // course.
        if (s.present && s.group == entry / 4 && s.slot == entry % 4) return s.course_id;
    }
    return 0;
}

int presence_icons(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                   const orvane_time_trial_records* records, orvane_software_frame* frame) {
    const orvane_records_ghost_rules& rules = records->ghost_rules;
    // Three layers share one position, so their order matters. Image 0 is the base, images 1 to 11
    // stand for a library count of 0 to 10, and images 12 to 14 for a received count of 0 to 2.
    // Larger counts are capped: 23 library ghosts use image 11.
    int r = draw(pack, rules.images[0], frame, 216, 11);
    if (r == ORVANE_FRONTEND_DRAWN) r = draw(pack, rules.images[1 + std::min<uint32_t>(records->library.count, 10)], frame, 216, 11);
    if (r == ORVANE_FRONTEND_DRAWN) r = draw(pack, rules.images[12 + std::min<uint32_t>(records->received_count, 2)], frame, 216, 11);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    uint8_t list[20];
    const size_t count = orvane_frontend_flow_records_list(flow, list);
    // The count is capped at the library's capacity so the search below does not run past it.
    const uint32_t stored = std::min<uint32_t>(records->library.count, ORVANE_GHOST_LIBRARY_CAPACITY);
    // Eight list rows are visible from the scroll position; the second test stops early when the
    // list is shorter.
    for (size_t i = 0; i < 8 && flow->records_scroll + i < count; ++i) {
        const uint32_t course = course_of(flow, list[flow->records_scroll + i]);
        if (course == 0) continue;
        // The row of the course being viewed uses sequence 0 or 4, other rows 1 or 5.
        const bool here = course == flow->race_course_id;
        const int32_t y = 24 + 16 * static_cast<int32_t>(i);
        if (std::find(records->library.courses, records->library.courses + stored, course) !=
            records->library.courses + stored) {
            r = draw_sequence(pack, rules, here ? 0 : 1, flow, frame, 208, y);
            if (r != ORVANE_FRONTEND_DRAWN) return r;
        }
        // A slot's key is read only if the slot holds a file. If both slots hold the same course,
        // the icon is drawn twice at the same place.
        for (const orvane_time_trial_ghost_exchange& slot : records->received)
            if (slot.status != missing_status && slot.info.key.words[0] == course) {
                r = draw_sequence(pack, rules, here ? 4 : 5, flow, frame, 224, y);
                if (r != ORVANE_FRONTEND_DRAWN) return r;
            }
    }
    return ORVANE_FRONTEND_DRAWN;
}

int message(const orvane_asset_pack* pack, orvane_software_frame* frame, const char* text) {
    // Without text not even the panel is drawn, so the board beneath stays visible.
    if (!text) return ORVANE_FRONTEND_DRAWN;
    const int r = orvane_menu_panel(pack, frame, 0, 128, 240, 32);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    orvane_menu_text_wrapped(pack, frame, 12, 136, 27, 16, 1, text);
    return ORVANE_FRONTEND_DRAWN;
}

int times_board(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                const orvane_time_trial_records* records, orvane_software_frame* frame) {
    // The icons need the pack's ghost rules; without them the board is drawn alone.
    int r = records->ghost_rules_valid ? presence_icons(pack, flow, records, frame) : ORVANE_FRONTEND_DRAWN;
    if (r == ORVANE_FRONTEND_DRAWN) r = draw(pack, board_top, frame, 8, 8);
    if (r == ORVANE_FRONTEND_DRAWN) r = draw(pack, board_lap, frame, 8, 104);
    for (uint32_t k = 0; k < 6 && r == ORVANE_FRONTEND_DRAWN; ++k) {
        // Rows 0 to 4 are the ranked times at y 24 to 88, 16 apart. Row 5 sits apart at 120 under
        // the second heading and has no rank digit.
        const int32_t y = k < 5 ? 24 + 16 * static_cast<int32_t>(k) : 120;
        const uint32_t rank = k < 5 ? k + 1 : 0;
        // Without target times there is no merged board, so the player's own table fills the same
        // six rows.
        r = records->board_valid ? board_row(pack, frame, y, rank, records->board[k].centiseconds)
                                 : time_row(pack, frame, y, rank, records->personal_bests.rows[k].ticks);
    }
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    // One message fits, so the order sets its priority: the shell's notice, then a failed erase,
    // then the state of the file. Statuses not listed show nothing.
    const char* text = records->notice;
    if (!text && records->erase_failed) text = "ERASE FAILED - TRY AGAIN";
    if (!text) {
        switch (records->personal_best_status) {
            case 2: text = "RECORDS: INVALID FILE"; break;
            case 3: text = "RECORDS: READ FAILED"; break;
            case 4: text = "RECORDS: DIFFERENT CONTENT"; break;
            default: break;
        }
    }
    return message(pack, frame, text);
}

int ghost_board(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                const orvane_time_trial_records* records, orvane_software_frame* frame) {
    int r = orvane_menu_panel(pack, frame, 0, 0, 240, 160);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    const uint32_t option = flow->records_option;
    static constexpr const char* titles[3] = {"< LOCAL GHOST >", "< RECEIVED 1 >", "< RECEIVED 2 >"};
    // Indexing is in range because the page entry point rejects an option above 2 before coming
    // here.
    orvane_menu_text(pack, frame, 16, 12, titles[option]);
    uint32_t status = records->ghost_status;
    bool other_mods = records->ghost_needs_other_mods != 0;
    if (option == 0) {
        r = result_row(pack, flow, frame, 40, records->ghost_time, records->ghost_driver, records->ghost_roster_driver);
    } else {
        // Options 1 and 2 map to received slots 0 and 1. A slot's driver is taken from word 6 of
        // its key, whereas the own ghost has a field for it.
        const orvane_time_trial_ghost_exchange& slot = records->received[option - 1];
        status = slot.status;
        other_mods = slot.needs_other_mods != 0;
        r = result_row(pack, flow, frame, 40, slot.time, slot.info.key.words[6], slot.info.roster_driver);
    }
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    orvane_menu_text_wrapped(pack, frame, 16, 68, 26, 14, 2,
                             option == 0 ? "A: EXPORT COPY TO SAVE FOLDER" : "A: RECEIVE FILE  SELECT: ERASE");
    const char* text = records->notice;
    if (!text && records->erase_failed) text = "ERASE FAILED - TRY AGAIN";
    if (!text) {
        // Here each status yields a text, unlike on the times board, so the draw below always gets
        // one. The mods flag matters only for status 4, where it picks the more exact wording.
        switch (status) {
            case 0: text = "GHOST: SAVED"; break;
            case 1: text = "GHOST: NONE"; break;
            case 2: text = "GHOST: INVALID FILE"; break;
            case 4: text = other_mods ? "GHOST: NEEDS OTHER MODS" : "GHOST: DIFFERENT CONTENT"; break;
            default: text = "GHOST: READ FAILED"; break;
        }
    }
    orvane_menu_text_wrapped(pack, frame, 12, 104, 27, 16, 1, text);
    orvane_menu_text(pack, frame, 12, 124, "LEFT/RIGHT: SLOT  B: BACK");
    return ORVANE_FRONTEND_DRAWN;
}

int dialog(const orvane_asset_pack* pack, const orvane_frontend_flow* flow, orvane_software_frame* frame,
           const char* question) {
    const int r = orvane_menu_panel(pack, frame, 16, 40, 208, 72);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    orvane_menu_text_wrapped(pack, frame, 28, 48, 23, 14, 2, question);
    orvane_menu_text(pack, frame, 64, 82, "NO");
    orvane_menu_text(pack, frame, 152, 82, "YES");
    // The cursor stands 6 pixels left of the chosen word: 146 for YES at 152, 58 for NO at 64.
    return draw(pack, ORVANE_MENU_LIST_CURSOR, frame, flow->dialog_yes ? 146 : 58, 90);
}

}  // namespace

int orvane_time_trial_time_draw(const orvane_asset_pack* pack, orvane_software_frame* frame, int32_t x, int32_t y,
                                uint32_t centiseconds) {
    if (!pack || !frame) return ORVANE_FRONTEND_INVALID;
    // Zero keeps the two marks in place and puts filler where digits would be, so blank and real
    // times line up.
    if (centiseconds == 0)
        return cells(pack, frame, x, y,
                     {filler_left, minutes_mark, filler_left, filler_right, seconds_mark, filler_left, filler_right});
    // Each digit is cut out by division: 8345 gives 1 minute (8345 / 6000), tens 8 % 6 = 2,
    // seconds 83 % 10 = 3, then 4 and 5, shown as 1'23"45. From 60000 on the minute cell stays at
    // 9, since one cell cannot hold 10.
    const uint32_t cs = centiseconds;
    return cells(pack, frame, x, y,
                 {cs >= 60000 ? 9 : cs / 6000, minutes_mark, (cs / 1000) % 6, (cs / 100) % 10, seconds_mark,
                  (cs / 10) % 10, cs % 10});
}

int orvane_time_trial_records_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                     const orvane_time_trial_records* records, orvane_software_frame* frame) {
    if (!pack || !flow || !records || !frame || !frame->pixels) return 1;
    // Views below 2 have no overlay. The course test keeps a record loaded for one course from
    // appearing under another after the selection has moved.
    if (flow->page != ORVANE_PAGE_RECORDS || flow->course_view < 2 || records->course != flow->race_course_id ||
        flow->records_option > 2)
        return 1;
    const uint32_t view = flow->course_view;
    // Views 2 and 3 use the times board, later ones the ghost board. The board comes first because
    // a dialog is painted on top of it.
    int r = view <= 3 ? times_board(pack, flow, records, frame) : ghost_board(pack, flow, records, frame);
    if (r != ORVANE_FRONTEND_DRAWN) return r;
    if (view == 3) r = dialog(pack, flow, frame, "THIS COURSE: ERASE TIMES AND GHOST?");
    if (view == 5) r = dialog(pack, flow, frame, "ERASE THIS GHOST? TIMES ARE KEPT.");
    if (view == 6) r = dialog(pack, flow, frame, "RECEIVE FILE? REPLACE THIS SLOT?");
    return r;
}

int orvane_time_trial_ghost_choice_render(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                                          const orvane_time_trial_records* records, orvane_software_frame* frame) {
    if (!pack || !flow || !records || !frame || !frame->pixels) return 1;
    // The cursor indexes the label table and, less one, the received slots, so anything above 2
    // must be turned away before drawing starts.
    if (flow->ghost_cursor > 2 || flow->ghost_choices == 0 || records->course != flow->race_course_id) return 1;
    const int panel = orvane_menu_panel(pack, frame, 8, 40, 224, 96);
    if (panel != ORVANE_FRONTEND_DRAWN) return panel;
    static constexpr const char* labels[3] = {"LOCAL", "RECEIVED 1", "RECEIVED 2"};
    orvane_menu_text(pack, frame, 20, 46, "RACE THIS GHOST");
    orvane_menu_text(pack, frame, 20, 62, labels[flow->ghost_cursor]);
    int r = ORVANE_FRONTEND_DRAWN;
    if (flow->ghost_cursor == 0) {
        r = result_row(pack, flow, frame, 78, records->ghost_time, records->ghost_driver, records->ghost_roster_driver);
    } else {
        const orvane_time_trial_ghost_exchange& slot = records->received[flow->ghost_cursor - 1];
        r = result_row(pack, flow, frame, 78, slot.time, slot.info.key.words[6], slot.info.roster_driver);
    }
    // The prompt is drawn even when the row above failed, so the player can still see how to
    // leave; the row's status is returned afterwards.
    orvane_menu_text_wrapped(pack, frame, 20, 96, 25, 14, 2, "UP/DOWN: GHOST  A: RACE  B: BACK");
    return r;
}
