// Pages 6 (course select: 2D cups and 3D groups) and 10 (Time Trial records list) share one tick.
#include <cstring>

#include "frontend/flow_tick_internal.h"

namespace {

// Five cups of four courses is the most a records list can hold, the same size as the list[20]
// parameter of orvane_frontend_flow_records_list.
constexpr size_t records_capacity = 20;
// Rows visible at once; select_records_row keeps the chosen row between records_scroll and
// records_scroll + 7.
constexpr uint8_t records_window = 8;
constexpr uint8_t battle_cup = ORVANE_FRONTEND_BATTLE_GROUP;
// First cup of each five-cup 2D family (0-4, 5-9, 11-15), in the order family_index numbers them.
// The battle cup belongs to none of the three.
constexpr uint8_t family_firsts[3] = {0, 5, 11};

// The tick's dir is one of these, or negative when no direction is given, which is why mesh_page
// and cup_page test dir >= 0.
enum direction : int { dir_up = 0,
                       dir_down = 1,
                       dir_left = 2,
                       dir_right = 3 };

// False means the event could not be queued; the page handlers return it as the result of the
// tick.
bool queue(orvane_frontend_flow& f, uint8_t code, int32_t value) {
    return orvane_frontend_flow_queue_event(&f, code, value) != 0;
}

// First cup of the family holding `cup`, so that cup - family_first(cup) is its bit in the access
// mask. Cup 13 gives 11 and thus bit 2. The battle cup is its own family and has to be tested
// before the fallback to 5.
uint8_t family_first(uint8_t cup) {
    if (cup <= 4) return 0;
    if (cup == battle_cup) return battle_cup;
    if (cup >= 11 && cup <= 15) return 11;
    return 5;
}

// Index into family_firsts. It has no battle case: the battle cup falls through to 1, so callers
// handle battle before asking.
int family_index(uint8_t cup) { return cup <= 4 ? 0 : (cup >= 11 && cup <= 15) ? 2
                                                                               : 1; }

// Linear search in which the first match wins. The pointer refers into the flow's config, and null
// means the pair is not configured; a set that is found may still have `present` unset, which
// callers check separately.
const orvane_frontend_course_set* find_set(const orvane_frontend_flow& f, uint8_t group, uint8_t slot) {
    for (uint64_t i = 0; i < f.config.course_set_count; ++i)
        if (f.config.course_sets[i].group == group && f.config.course_sets[i].slot == slot) return &f.config.course_sets[i];
    return nullptr;
}

// The list is built from the family of flow.cup, so the cup is swapped in for the call and put
// back. The caller's selection is unchanged even when the list comes back empty.
size_t records_list_for(orvane_frontend_flow& f, uint8_t cup, uint8_t* list) {
    const uint8_t saved = f.cup;
    f.cup = cup;
    const size_t n = orvane_frontend_flow_records_list(&f, list);
    f.cup = saved;
    return n;
}

// Makes row p the selection; p must be below the list's length. An entry packs cup * 4 + course,
// so 23 is cup 5, course 3.
void select_records_row(orvane_frontend_flow& f, const uint8_t* list, size_t p) {
    f.cup = static_cast<uint8_t>(list[p] / 4);
    f.course = static_cast<uint8_t>(list[p] % 4);
    const orvane_frontend_course_set* s = find_set(f, f.cup, f.course);
    f.race_course_id = s ? s->course_id : 0;
    if (p < f.records_scroll) f.records_scroll = static_cast<uint8_t>(p);
    // Scrolls just far enough to put p on the last visible row: p = 9 with scroll 0 gives scroll
    // 2, showing rows 2 to 9.
    if (p >= size_t{f.records_scroll} + records_window) f.records_scroll = static_cast<uint8_t>(p - (records_window - 1));
}

// Selects the row holding `entry`, else the first; clears the selection with an empty list.
void select_records_entry(orvane_frontend_flow& f, const uint8_t* list, size_t n, uint8_t entry) {
    // Cup and course stay as they were; a race_course_id of 0 is what marks that nothing is
    // selected.
    if (n == 0) {
        f.records_scroll = 0;
        f.race_course_id = 0;
        return;
    }
    size_t p = 0;
    for (size_t i = 0; i < n; ++i)
        if (list[i] == entry) {
            p = i;
            break;
        }
    select_records_row(f, list, p);
}

// The first open row of a 1-based 3D group, or -1.
int64_t first_open_row(const orvane_frontend_flow& f, uint8_t group) {
    // `group` is 1-based here and in f.mesh_group, while the rows store it 0-based, hence the
    // group - 1 in these comparisons.
    for (uint64_t r = 0; r < f.mesh_cup_count; ++r)
        if (f.mesh_cups[r].group == group - 1 && orvane_frontend_flow_mesh_cup_open(&f, r)) return static_cast<int64_t>(r);
    return -1;
}

// Like first_open_row but accepts closed rows, so that page entry can still point at a row of a
// platform's group when none is open.
int64_t first_row(const orvane_frontend_flow& f, uint8_t group) {
    for (uint64_t r = 0; r < f.mesh_cup_count; ++r)
        if (f.mesh_cups[r].group == group - 1) return static_cast<int64_t>(r);
    return -1;
}

// A group of 0, a missing table or a group past the end counts as platform 0, the value under
// which the 2D sets are offered.
uint8_t group_platform(const orvane_frontend_flow& f, uint8_t group) {
    return group == 0 || !f.group_platforms || group > f.group_count ? 0 : f.group_platforms[group - 1];
}

// Returns to the 2D pages. Battle starts at view 1 because it has a single 2D cup and so no cup
// choice at view 0.
void drop_mesh_group(orvane_frontend_flow& f) {
    f.mesh_group = 0;
    f.course_view = f.mode == 3 ? 1 : 0;
}

// A single player's driver is character_id; with more players, up to four entries of
// player_choices are checked and one 3D driver is enough. A driver that is not found does not
// count as 3D.
bool chosen_driver_is_3d(const orvane_frontend_flow& f) {
    if (f.players <= 1) {
        const orvane_frontend_driver_slot* s = orvane_frontend_flow_find_driver(&f.config, f.character_id);
        return s && s->is_3d;
    }
    for (uint8_t p = 0; p < f.players && p < 4; ++p) {
        const orvane_frontend_driver_slot* s = orvane_frontend_flow_find_driver(&f.config, f.player_choices[p]);
        if (s && s->is_3d) return true;
    }
    return false;
}

// L, R or SELECT: the next eligible course set (2D families, then the 3D groups).
bool switch_course_set(orvane_frontend_flow& f) {
    const bool battle = f.mode == 3;
    // The sets form one ring, 2D first: three families, or one set in battle, then the 3D groups.
    // With two groups outside battle the total is 5 and group 1 is set 3.
    const int two_d = battle ? 1 : 3;
    const int total = two_d + f.group_count;
    const int current = f.mesh_group ? two_d + f.mesh_group - 1 : (battle ? 0 : family_index(f.cup));
    // R steps backwards only when pressed without L or SELECT; every other combination steps
    // forwards.
    const int step = (f.pressed & (ORVANE_BUTTON_L | ORVANE_BUTTON_R | ORVANE_BUTTON_SELECT)) == ORVANE_BUTTON_R ? -1 : 1;
    // k stops short of total, so the current set is never tried again.
    for (int k = 1; k < total; ++k) {
        // The second modulo keeps the result non-negative: from set 0 stepping back in a ring of
        // 5, -1 % 5 is -1, and adding 5 gives set 4.
        const int set = ((current + step * k) % total + total) % total;
        if (set >= two_d) {
            const uint8_t group = static_cast<uint8_t>(set - two_d + 1);
            if (!orvane_frontend_flow_group_allowed(&f, group)) continue;
            const int64_t row = first_open_row(f, group);
            if (row < 0) continue;
            // f.cup is not changed when a 3D group is entered, so a later return to the 2D sets
            // starts from the same position within a family.
            const uint8_t old_cup = f.cup;
            f.mesh_group = group;
            f.mesh_cup = static_cast<uint8_t>(row);
            f.course = 0;
            f.course_view = 0;
            f.preview_course = f.preview_ticks = 0;
            return queue(f, ORVANE_EVENT_COURSE_SET_CHANGED, old_cup * 4);
        }
        // With a platform chosen, only 3D groups can be switched to.
        if (f.platform != 0) continue;
        if (battle) {
            f.mesh_group = 0;
            f.course = 0;
            f.course_view = 1;
        } else {
            const uint8_t first = family_firsts[set];
            bool has_course = false;
            for (uint64_t i = 0; i < f.config.course_set_count; ++i)
                if (family_first(f.config.course_sets[i].group) == first && f.config.course_sets[i].group != battle_cup)
                    has_course = true;
            // Keeps the position within the family: cup 7 is third in its family, so moving to the
            // family at 11 gives cup 13.
            const uint8_t new_cup = static_cast<uint8_t>(first + (f.cup - family_first(f.cup)));
            const uint8_t saved = f.cup;
            // The access mask is computed for the family of f.cup, so the new cup is set for the
            // query and restored in case this family is skipped. The test asks for some open cup,
            // not for new_cup itself, so the clamp further down still matters.
            f.cup = new_cup;
            const bool open = orvane_frontend_flow_cup_access(&f) != 0;
            f.cup = saved;
            if (!has_course || !open) continue;
            f.cup = new_cup;
            f.course = 0;
            f.course_view = 0;
            f.mesh_group = 0;
        }
        orvane_frontend_flow_clamp_cup(&f);
        return queue(f, ORVANE_EVENT_COURSE_SET_CHANGED, f.cup * 4);
    }
    // No other set is eligible: nothing changes and no event is sent, but this is not a failure.
    return true;
}

// Records the wanted 3D course and announces it. The request is 2 when forced (SELECT) or when the
// course's bit in row.unlisted is set, otherwise 1; index 2 tests mask 4. From then on mesh_page
// ignores input until page entry clears mesh_request.
bool request_mesh_course(orvane_frontend_flow& f, const orvane_mesh_cup_row& row, uint32_t index, bool forced) {
    if (index >= row.course_count) return false;
    f.mesh_request = forced || (row.unlisted & (1u << index)) ? 2 : 1;
    f.mesh_course_id = row.course_ids[index];
    return queue(f, ORVANE_EVENT_FORWARD, static_cast<int32_t>(f.mesh_course_id));
}

bool mesh_page(orvane_frontend_flow& f, int dir) {
    if (f.mesh_request) return true;
    const uint16_t pressed = f.pressed;
    const uint32_t mode = orvane_frontend_flow_mesh_mode(&f);
    // Checked on every tick before the row is used, because f.mesh_cup may be out of range, in
    // another group or no longer open.
    const bool row_ok = f.mesh_cup < f.mesh_cup_count && f.mesh_cups[f.mesh_cup].group == f.mesh_group - 1 &&
                        orvane_frontend_flow_mesh_cup_open(&f, f.mesh_cup);
    if (!row_ok) {
        const int64_t row = first_open_row(f, f.mesh_group);
        if (row < 0) {
            // A platform's page has no 2D cups to fall back to, so it stays here with nothing to
            // choose: B leaves and A or START is refused.
            if (f.platform != 0) {
                if (pressed & ORVANE_BUTTON_B)
                    return frontend_flow_start_transition(f, ORVANE_PAGE_CHARACTER, ORVANE_EVENT_BACK);
                if (pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) return queue(f, ORVANE_EVENT_REFUSED, f.mesh_cup);
                return true;
            }
            drop_mesh_group(f);
            orvane_frontend_flow_clamp_cup(&f);
            return true;
        }
        // The old view and course index belonged to another row, so the page goes back to the cup
        // list.
        f.mesh_cup = static_cast<uint8_t>(row);
        f.course_view = 0;
        f.course = 0;
    }
    const orvane_mesh_cup_row& row = f.mesh_cups[f.mesh_cup];
    if (f.course_view == 0) {
        if (pressed & (ORVANE_BUTTON_L | ORVANE_BUTTON_R | ORVANE_BUTTON_SELECT)) return switch_course_set(f);
        if (dir >= 0) {
            // Collects the open rows of this group so that stepping skips closed rows and other
            // groups' rows; `at` is the current cup's position among them.
            uint64_t open[ORVANE_MESH_CUP_CAPACITY];
            size_t count = 0;
            size_t at = 0;
            for (uint64_t r = 0; r < f.mesh_cup_count; ++r)
                if (f.mesh_cups[r].group == f.mesh_group - 1 && orvane_frontend_flow_mesh_cup_open(&f, r)) {
                    if (r == f.mesh_cup) at = count;
                    open[count++] = r;
                }
            if (count >= 2) {
                const bool forward = dir == dir_down || dir == dir_right;
                // Adding count - 1 is a step back that never goes negative: with three open rows
                // and at = 0, (0 + 2) % 3 picks the last.
                f.mesh_cup = static_cast<uint8_t>(open[(at + (forward ? 1 : count - 1)) % count]);
                f.course = 0;
                f.preview_course = f.preview_ticks = 0;
                return queue(f, ORVANE_EVENT_CURSOR_MOVED, f.mesh_cup);
            }
        }
        if (pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) {
            f.course_view = 1;
            f.course = 0;
            // Starts on the first course that supports the current mode; the index stays 0 when
            // none does.
            for (uint8_t k = 0; k < row.course_count; ++k)
                if (row.course_modes[k] & mode) {
                    f.course = k;
                    break;
                }
            f.preview_course = f.preview_ticks = 0;
            return queue(f, ORVANE_EVENT_CHOICE, f.mesh_cup);
        }
        if (pressed & ORVANE_BUTTON_B) return frontend_flow_start_transition(f, ORVANE_PAGE_CHARACTER, ORVANE_EVENT_BACK);
        return true;
    }
    if (mode == ORVANE_MESH_GP) {
        // A GP has no course cursor, so SELECT takes the course the preview is showing, while A
        // and START begin with course 0.
        if (pressed & ORVANE_BUTTON_SELECT) return request_mesh_course(f, row, f.preview_course % row.course_count, true);
        if (pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) return request_mesh_course(f, row, 0, false);
    } else {
        if (dir == dir_up || dir == dir_down) {
            // Looks for the next course that supports the mode, wrapping round. Going up from
            // course 0 of 4, k = 1 gives (0 + 8 - 1) % 4 = 3. The last k is the current course, so
            // a lone playable course stays selected and still sends the cursor event.
            for (uint8_t k = 1; k <= row.course_count; ++k) {
                const uint8_t c = static_cast<uint8_t>(
                    (f.course + (dir == dir_down ? k : row.course_count * 2 - k)) % row.course_count);
                if (row.course_modes[c] & mode) {
                    f.course = c;
                    // No return on success: a confirm pressed in the same tick acts on the course
                    // just moved to.
                    if (!queue(f, ORVANE_EVENT_CURSOR_MOVED, c)) return false;
                    break;
                }
            }
        }
        if (pressed & ORVANE_BUTTON_SELECT) return request_mesh_course(f, row, f.course, true);
        if (pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) return request_mesh_course(f, row, f.course, false);
    }
    if (pressed & ORVANE_BUTTON_B) {
        f.course_view = 0;
        return queue(f, ORVANE_EVENT_BACK, 0);
    }
    return true;
}

// Handles A, START and B for the 2D cups. Confirming goes from view 0 to 1, then a GP starts its
// race while the other modes pass through view 2 first. Refusals leave the view as it is.
bool cup_page_confirm_back(orvane_frontend_flow& f) {
    const uint16_t pressed = f.pressed;
    const bool gp = f.mode == 0;
    if (pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) {
        // 2D courses are refused as soon as one chosen driver is 3D; only the 3D groups can be
        // raced then.
        if (chosen_driver_is_3d(f)) return queue(f, ORVANE_EVENT_REFUSED, f.course + f.cup * 4);
        const uint8_t access = orvane_frontend_flow_cup_access(&f);
        // Access bits count from the family's first cup, not from cup 0.
        if (!(access & (1u << (f.cup - family_first(f.cup))))) return queue(f, ORVANE_EVENT_REFUSED, f.cup * 4);
        if (f.course_view == 0) {
            if (gp) {
                const orvane_frontend_course_set* first = find_set(f, f.cup, 0);
                if (!first || !first->present) return queue(f, ORVANE_EVENT_REFUSED, f.cup * 4);
                f.course_hold = 1;
            }
            f.course_view = 1;
            f.course = 0;
            return queue(f, ORVANE_EVENT_CHOICE, f.cup);
        }
        if (gp) {
            f.course = 0;
            const orvane_frontend_course_set* first = find_set(f, f.cup, 0);
            if (!first || !first->present) return queue(f, ORVANE_EVENT_REFUSED, f.cup * 4);
            f.race_course_id = first->course_id;
        } else {
            const orvane_frontend_course_set* s = find_set(f, f.cup, f.course);
            if (!s || !s->present) return queue(f, ORVANE_EVENT_REFUSED, f.cup * 4 + f.course);
            f.race_course_id = s->course_id;
            // The first confirm on a course only opens view 2; the race starts on the next one.
            if (f.course_view == 1) {
                f.course_view = 2;
                return queue(f, ORVANE_EVENT_CHOICE, static_cast<int32_t>(f.race_course_id));
            }
        }
        // The race start event is queued only after the page transition has been accepted.
        if (!frontend_flow_start_transition(f, ORVANE_PAGE_RACE, ORVANE_EVENT_FORWARD)) return false;
        return queue(f, ORVANE_EVENT_RACE_START, static_cast<int32_t>(f.race_course_id));
    }
    if (pressed & ORVANE_BUTTON_B) {
        // These are the outermost views, view 1 in battle and view 0 elsewhere, so B leaves the
        // page.
        if (f.course_view == 0 || (f.mode == 3 && f.course_view == 1))
            return frontend_flow_start_transition(f, ORVANE_PAGE_CHARACTER, ORVANE_EVENT_BACK);
        if (gp && f.course_view == 1) {
            f.course_view = 0;
            f.course_hold = 2;
            return queue(f, ORVANE_EVENT_BACK, 6);
        }
        // Steps back one view and drops what depended on the chosen course: the ghost choices, the
        // ghost cursor and the race course. The event carries the new view.
        f.course_view = static_cast<uint8_t>(f.course_view - 1);
        f.ghost_choices = 0;
        f.ghost_cursor = 0;
        f.race_course_id = 0;
        return queue(f, ORVANE_EVENT_BACK, f.course_view);
    }
    return true;
}

bool cup_page(orvane_frontend_flow& f, int dir) {
    const uint16_t pressed = f.pressed;
    // Sets can be switched only from the outermost view. Battle has a single 2D set, so there it
    // also needs at least one 3D group.
    const bool switching = f.course_view == 0 || (f.mode == 3 && f.course_view == 1 && f.group_count > 0);
    if (switching && (pressed & (ORVANE_BUTTON_L | ORVANE_BUTTON_R | ORVANE_BUTTON_SELECT))) return switch_course_set(f);
    if (f.course_view == 0 && dir >= 0) {
        const uint8_t access = orvane_frontend_flow_cup_access(&f);
        const uint8_t first = family_first(f.cup);
        // Without an open cup the search below would never end.
        if (access == 0) return true;
        // Cups wrap modulo 5, so adding 4 is one step back: index 0 goes to 4.
        const int step = dir == dir_down || dir == dir_right ? 1 : 4;
        int index = f.cup - first;
        do index = (index + step) % 5;
        while (!(access & (1u << index)));
        const uint8_t old = f.cup;
        f.cup = static_cast<uint8_t>(first + index);
        if (!queue(f, ORVANE_EVENT_CURSOR_MOVED, f.course + f.cup * 4)) return false;
        // A real move ends the tick. If the search came back to the same cup, the only open one, A
        // or B pressed in this tick is still handled.
        if (f.cup != old) {
            f.preview_course = 0;
            return true;
        }
    } else if (f.course_view == 1 && f.mode != 0 && (dir == dir_up || dir == dir_down)) {
        // Adding 3 modulo 4 is one step up, so course 0 wraps to 3.
        f.course = static_cast<uint8_t>((f.course + (dir == dir_down ? 1 : 3)) % 4);
        if (!queue(f, ORVANE_EVENT_CURSOR_MOVED, f.course + f.cup * 4)) return false;
    } else if (f.course_view == 2 && f.mode == 1 && (dir == dir_up || dir == dir_down)) {
        // Counts the available ghosts, one per bit in bits 0 to 2; with fewer than two there is
        // nowhere to move.
        const int available = (f.ghost_choices & 1) + ((f.ghost_choices >> 1) & 1) + ((f.ghost_choices >> 2) & 1);
        if (available >= 2) {
            int c = f.ghost_cursor;
            // Skips ghosts whose bit is clear. With ghost_choices 5 and the cursor at 0, down
            // passes over 1 and lands on 2.
            do c = (c + (dir == dir_down ? 1 : 2)) % 3;
            while (!(f.ghost_choices & (1u << c)));
            f.ghost_cursor = static_cast<uint8_t>(c);
            return queue(f, ORVANE_EVENT_CURSOR_MOVED, c);
        }
    }
    return cup_page_confirm_back(f);
}

// course_view is the state here: 2 is the list, 4 the options for one course, and 3, 5 and 6 are
// yes/no dialogs for erasing records, erasing a ghost and receiving a ghost. Dialog 3 returns to
// the list, 5 and 6 to the options.
bool records_page(orvane_frontend_flow& f, int dir) {
    const uint16_t pressed = f.pressed;
    const int32_t course_id = static_cast<int32_t>(f.race_course_id);
    switch (f.course_view) {
        case 2: {
            uint8_t list[records_capacity];
            const size_t n = orvane_frontend_flow_records_list(&f, list);
            if (dir == dir_up || dir == dir_down) {
                // The current row is looked up from cup and course rather than stored; if the pair
                // is not in the list, row 0 is taken as current.
                size_t p = 0;
                for (size_t i = 0; i < n; ++i)
                    if (list[i] == f.cup * 4 + f.course) p = i;
                // Unlike the cup and course cursors, the list stops at both ends instead of
                // wrapping.
                const size_t next = dir == dir_up ? (p > 0 ? p - 1 : p) : (p + 1 < n ? p + 1 : p);
                if (n > 0 && next != p) {
                    select_records_row(f, list, next);
                    return queue(f, ORVANE_EVENT_CURSOR_MOVED, static_cast<int32_t>(f.race_course_id));
                }
                return true;
            }
            if (pressed & (ORVANE_BUTTON_L | ORVANE_BUTTON_R)) {
                if (f.cup == battle_cup || f.cup > 15) return true;
                const int current = family_index(f.cup);
                const bool r = (pressed & ORVANE_BUTTON_R) != 0;
                // The other two families in the order to try them: from family 0, R gives 2 then
                // 1, and L gives 1 then 2. A family with an empty list is passed over.
                const int order[2] = {r ? (current + 2) % 3 : (current + 1) % 3, r ? (current + 1) % 3 : (current + 2) % 3};
                for (int candidate : order) {
                    uint8_t other[records_capacity];
                    const uint8_t first = family_firsts[candidate];
                    const size_t m = records_list_for(f, first, other);
                    if (m == 0) continue;
                    f.cup = first;
                    f.course = 0;
                    select_records_entry(f, other, m, static_cast<uint8_t>(first * 4));
                    return queue(f, ORVANE_EVENT_COURSE_SET_CHANGED, f.cup * 4);
                }
                return true;
            }
            if (pressed & ORVANE_BUTTON_SELECT) {
                f.dialog_yes = 0;
                f.course_view = 3;
                return queue(f, ORVANE_EVENT_CHOICE, course_id);
            }
            if (pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) {
                f.records_option = 0;
                f.course_view = 4;
                return queue(f, ORVANE_EVENT_CHOICE, course_id);
            }
            if (pressed & ORVANE_BUTTON_B) {
                // Back to where the list was opened from: the title menu or the Time Trial menu.
                const uint32_t back_to = f.records_from_title ? ORVANE_PAGE_TITLE_MENU : ORVANE_PAGE_TIME_TRIAL;
                // Cleared once back_to has been worked out, so that it does not affect a later
                // visit.
                f.records_from_title = 0;
                return frontend_flow_start_transition(f, back_to, ORVANE_EVENT_BACK);
            }
            return true;
        }
        case 4:
            if (dir == dir_left || dir == dir_right) {
                // Three options, 0 to 2; adding 2 modulo 3 is one step left.
                f.records_option = static_cast<uint8_t>((f.records_option + (dir == dir_right ? 1 : 2)) % 3);
                return queue(f, ORVANE_EVENT_CURSOR_MOVED, f.records_option);
            }
            if (pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) {
                // Option 0 exports at once, while options 1 and 2 first ask for confirmation in
                // view 6.
                if (f.records_option == 0) return queue(f, ORVANE_EVENT_EXPORT_GHOST, course_id);
                f.course_view = 6;
                f.dialog_yes = 0;
                return queue(f, ORVANE_EVENT_CHOICE, f.records_option);
            }
            if (pressed & ORVANE_BUTTON_SELECT) {
                // Dialogs open on "no", so pressing A twice in a row erases nothing.
                f.dialog_yes = 0;
                f.course_view = 5;
                return queue(f, ORVANE_EVENT_CHOICE, course_id);
            }
            if (pressed & ORVANE_BUTTON_B) {
                f.course_view = 2;
                return queue(f, ORVANE_EVENT_BACK, course_id);
            }
            return true;
        case 3:
        case 5:
        case 6: {
            if (dir == dir_left || dir == dir_right) {
                // Left and right set the answer rather than toggle it: right is yes, left is no.
                f.dialog_yes = dir == dir_right ? 1 : 0;
                return queue(f, ORVANE_EVENT_CURSOR_MOVED, f.dialog_yes);
            }
            const uint8_t view = f.course_view;
            const uint8_t back_to = view == 3 ? 2 : 4;
            if (pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) {
                // The dialog closes whichever answer is given; `view` keeps which one it was for
                // the choice of event below.
                f.course_view = back_to;
                // When "no" is confirmed, the event names the option (1 or 2) if the dialog came
                // from one, otherwise the course. Leaving with B reports the course id instead.
                const int32_t back_value = view != 3 && f.records_option != 0 ? f.records_option : course_id;
                if (!f.dialog_yes) return queue(f, ORVANE_EVENT_BACK, back_value);
                if (view == 3) return queue(f, ORVANE_EVENT_ERASE_RECORDS, course_id);
                if (view == 5)
                    return f.records_option == 0 ? queue(f, ORVANE_EVENT_ERASE_GHOST, course_id)
                                                 : queue(f, ORVANE_EVENT_ERASE_RECEIVED_GHOST, f.records_option);
                return queue(f, ORVANE_EVENT_RECEIVE_GHOST, f.records_option);
            }
            if (pressed & ORVANE_BUTTON_B) {
                f.course_view = back_to;
                return queue(f, ORVANE_EVENT_BACK, course_id);
            }
            return true;
        }
        default: return true;
    }
}

}  // namespace

// Fills `list` with cup * 4 + slot for each present course in the open cups of the current family,
// in ascending order, and returns the count. Cup 13, slot 2 is stored as 54. Null arguments give
// 0.
size_t orvane_frontend_flow_records_list(const orvane_frontend_flow* flow, uint8_t list[20]) {
    if (!flow || !list) return 0;
    const uint8_t access = orvane_frontend_flow_cup_access(flow);
    const uint8_t first = flow->mode == 3 ? battle_cup : family_first(flow->cup);
    size_t n = 0;
    for (uint8_t k = 0; k < 5; ++k) {
        if (!(access & (1u << k))) continue;
        // Battle has a single cup, so the numbers after it must not be read as further cups of its
        // family.
        if (first == battle_cup && k > 0) break;
        for (uint8_t s = 0; s < 4; ++s) {
            const orvane_frontend_course_set* set = find_set(*flow, static_cast<uint8_t>(first + k), s);
            if (set && set->present && n < records_capacity) list[n++] = static_cast<uint8_t>((first + k) * 4 + s);
        }
    }
    return n;
}

// Prepares either page on entry. The order matters: defaults come first, then a remembered 3D cup
// is checked, then a chosen platform overrides it, and last a group of the wrong platform is
// dropped. The records page then sets its own view.
void frontend_flow_course_page_enter(orvane_frontend_flow& f) {
    f.course_view = f.mode == 3 ? 1 : 0;
    f.records_option = 0;
    f.course_hold = f.course_hold_ticks = 0;
    f.preview_course = f.preview_ticks = 0;
    f.ghost_choices = f.ghost_cursor = 0;
    orvane_frontend_flow_clamp_cup(&f);
    f.mesh_request = 0;
    const bool course_page = f.page == ORVANE_PAGE_COURSE;
    if (!course_page) {
        f.mesh_group = 0;
    } else if (f.mesh_group) {
        // A cup chosen earlier is kept if it is still in this group and open; otherwise the
        // group's first open cup replaces it, or the 2D page if there is none.
        const bool kept = f.mesh_cup < f.mesh_cup_count && f.mesh_cups[f.mesh_cup].group == f.mesh_group - 1 &&
                          orvane_frontend_flow_mesh_cup_open(&f, f.mesh_cup);
        if (!kept) {
            const int64_t row = first_open_row(f, f.mesh_group);
            if (row < 0) {
                f.mesh_group = 0;
            } else {
                f.mesh_cup = static_cast<uint8_t>(row);
                f.course_view = 0;
                f.course = 0;
            }
        }
    }
    if (course_page && f.platform != 0) {
        const uint8_t group = orvane_frontend_flow_platform_group(&f, f.platform);
        if (group != 0) {
            int64_t row = first_open_row(f, group);
            // The platform's group is shown even with every cup closed; mesh_page then only
            // refuses or goes back.
            if (row < 0) row = first_row(f, group);
            f.mesh_group = group;
            if (row >= 0) f.mesh_cup = static_cast<uint8_t>(row);
            f.course_view = 0;
            f.course = 0;
        }
    }
    // Also catches a group remembered from another platform when the current platform has no group
    // of its own.
    if (f.mesh_group && group_platform(f, f.mesh_group) != f.platform) drop_mesh_group(f);
    if (!course_page) {
        f.course_view = 2;
        uint8_t list[records_capacity];
        const size_t n = orvane_frontend_flow_records_list(&f, list);
        // Keeps the current course selected if it has a row, otherwise takes the first, and brings
        // the scroll position into line.
        select_records_entry(f, list, n, static_cast<uint8_t>(f.cup * 4 + f.course));
    }
}

// One tick for both pages: the records page goes first, then an active 3D group takes precedence
// over the 2D cups. False means that an event, transition or course request did not go through.
bool frontend_flow_course_page_tick(orvane_frontend_flow& f, int dir) {
    // Done before dispatch because the family arithmetic in the page handlers expects a cup within
    // one of the three 2D families outside battle.
    if (f.mode != 3 && (f.cup == battle_cup || f.cup > 15)) f.cup = 0;
    if (f.page == ORVANE_PAGE_RECORDS) return records_page(f, dir);
    if (f.mesh_group) return mesh_page(f, dir);
    return cup_page(f, dir);
}
