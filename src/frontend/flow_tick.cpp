// The flow tick: input edges and auto-repeat, transitions, the page ticks of pages 1 to 5 and 7
// to 9, and the menu animation state the renderers read (pulse, title glide, heading letters).
#include "frontend/flow_tick_internal.h"
#include "base/int_math.h"

#include <algorithm>

namespace {

// Ten button bits; the tick refuses a word with a higher bit set.
constexpr uint16_t max_button_word = 1023;
constexpr uint16_t hold_cap = 0xFFFF;
constexpr uint16_t first_repeat = 23;
constexpr uint16_t repeat_every = 6;
constexpr uint32_t title_intro_confirm_after = 32;
constexpr uint32_t title_intro_idle_limit = 481;
constexpr uint32_t title_menu_confirm_from = 70;
constexpr int16_t title_rest_y = 132;
constexpr int16_t title_row = 16;
constexpr int32_t sine_one = 32768;
constexpr int16_t scale_one = 256;
constexpr uint8_t letter_fly_in = 1;
constexpr uint8_t letter_rest = 13;
constexpr uint8_t letter_leave = 17;
constexpr uint8_t letter_gone = 20;

enum direction : int { dir_none = -1,
                       dir_up = 0,
                       dir_down = 1,
                       dir_left = 2,
                       dir_right = 3 };

int32_t floor_div(int64_t a, int64_t b) { return static_cast<int32_t>(tova_floor_div(a, b)); }

// The remainder of a negative number is negative in C++, so 1024 is added before the second one: k
// = -1 reads entry 1023. The callers depend on this, for example with 256 - 128 * t.
int32_t sine_at(const orvane_frontend_flow& f, int64_t k) { return f.sine[((k % 1024) + 1024) % 1024]; }

// Bits 4 to 7 carry the directions. Two directions held together match no case and count as none,
// so a diagonal moves no cursor.
int direction_of(uint16_t navigation) {
    switch ((navigation & 0xFF) >> 4) {
        case 1: return dir_right;
        case 2: return dir_left;
        case 4: return dir_up;
        case 8: return dir_down;
        default: return dir_none;
    }
}

// A false result means the event was not queued. Callers pass it up until the tick itself returns
// 0.
bool queue(orvane_frontend_flow& f, uint8_t code, int32_t value) {
    return orvane_frontend_flow_queue_event(&f, code, value) != 0;
}

// Puts the cursor at its final height without a glide: entry 0 rests at 132 and entry 3 at 132 -
// 48 = 84.
void title_cursor_rest(orvane_frontend_flow& f) {
    f.title_cursor_y = static_cast<int16_t>(title_rest_y - title_row * f.title_cursor);
    f.title_cursor_glide = 0;
    f.title_cursor_step = 0;
}

// Gives the second part of a transition, the ticks after the outgoing page is done. It depends on
// f.page, so it must be called while the old page is still current.
uint16_t by_target(const orvane_frontend_flow& f, uint32_t target) {
    switch (target) {
        case 1: return 32;
        case 2:
        case 10: return 17;
        case 3:
            if (f.page == 2) return f.players >= 2 ? 110 : 114;
            return f.page == 5 ? 47 : 32;
        case 4: return f.page == 5 ? 43 : 28;
        default: return 18;
    }
}

// The heading group a page shows; pages 6 and 10 use the course view as it stands.
int page_heading_group(const orvane_frontend_flow& f, uint32_t page) {
    switch (page) {
        case 3:
        case 4: return 0;
        case 5: return 1;
        case 6:
        case 10: return f.course_view != 0 && f.mode != 0 ? 3 : 2;
        default: return -1;
    }
}

// The group a transition's target will show once entered.
int target_heading_group(const orvane_frontend_flow& f, uint32_t target) {
    if (target == 6) return f.mode == 3 ? 3 : 2;
    if (target == 10) return f.mode != 0 ? 3 : 2;
    return page_heading_group(f, target);
}

// Owner and item of the menu-entry pulse on the current page; false on pages without one.
bool pulse_owner(const orvane_frontend_flow& f, uint8_t& owner, uint8_t& item) {
    if (f.page == 3) {
        if (f.class_menu) {
            owner = 1, item = f.engine_class;
        } else if (f.players >= 2) {
            // With two or more players the mode is 2 or 3, which become items 0 and 1 of a menu
            // with its own owner number.
            owner = 3, item = f.mode == 3 ? 1 : 0;
        } else {
            owner = 0, item = f.mode;
        }
        return true;
    }
    if (f.page == 4) {
        owner = 2, item = f.time_trial_cursor;
        return true;
    }
    return false;
}

// Step 2: returns false on a bad item; `ran` tells whether the pulse was advanced.
bool pulse_tick(orvane_frontend_flow& f, bool& ran) {
    ran = false;
    // During a transition the pulse stands still and the scales keep their last values.
    if (!f.motion_installed || f.transition_timer != 0) return true;
    uint8_t owner = 0, item = 0;
    if (!pulse_owner(f, owner, item)) return true;
    if (item > 3) return false;
    // A different owner means another menu has appeared, so the opening starts over. A change of
    // item within the same menu is handled at the end of the tick instead.
    if (!f.scale_active || f.scale_owner != owner) {
        f.scale_owner = owner;
        f.scale_item = item;
        f.scale_pulse = 0;
        f.scale_active = 1;
        f.scale_phase = 0;
    }
    // Resetting the whole row first returns the previously selected item to normal size.
    for (int16_t& s : f.menu_scales) s = scale_one;
    static constexpr int opening_index[4] = {128, 0, 896, 768};
    // Four opening ticks come first. With a sine peak of 32768 they give 246, 224, 201 and 192,
    // and the last of these is where the steady pulse begins.
    if (f.scale_phase < 4) {
        const int32_t s = sine_at(f, opening_index[f.scale_phase]);
        f.scale_phase = static_cast<uint8_t>(f.scale_phase + 1);
        f.menu_scales[item] = static_cast<int16_t>(224 + floor_div(s, 1024));
    } else {
        // One swing takes 32 ticks. The scale is 192 at pulse 0, 212 at pulse 8 where the sine is
        // 0, and 232 at pulse 16 where it is at its negative peak.
        f.scale_pulse = static_cast<uint8_t>((f.scale_pulse + 1) % 32);
        const int32_t s = sine_at(f, 256 - 32 * f.scale_pulse);
        f.menu_scales[item] = static_cast<int16_t>(192 + floor_div(int64_t{sine_one - s} * 20, sine_one));
    }
    f.scale_item = item;
    ran = true;
    return true;
}

// Derives new presses and auto-repeat from the last word. The press itself navigates at once;
// while the word stays the same, navigation is 0 until the old hold count is 23, then fires again
// at 29, 35 and so on. Any change of the word, even letting go of one of two buttons, restarts the
// count. f.buttons must be replaced last, since both comparisons need the old word.
void input_edges(orvane_frontend_flow& f, uint16_t word) {
    f.pressed = static_cast<uint16_t>(word & ~f.buttons);
    f.navigation = f.pressed;
    if (word == f.buttons && word != 0) {
        uint16_t h = f.hold_ticks;
        if (f.hold_ticks != hold_cap) f.hold_ticks = static_cast<uint16_t>(f.hold_ticks + 1);
        const bool repeat = h == first_repeat || (h > first_repeat && (h - first_repeat) % repeat_every == 0);
        f.navigation = repeat ? word : 0;
    } else {
        f.hold_ticks = 0;
    }
    f.buttons = word;
    ++f.frame;
}

// State 0 waits, state 1 lasts one tick and the last state 33 ticks. The next wait is then drawn
// from a linear congruential generator kept in the flow, so a replay from the same state blinks at
// the same ticks. The wait lies between 255 and 510.
void title_idle(orvane_frontend_flow& f) {
    switch (f.title_blink_state) {
        case 0:
            if (++f.title_blink_timer > f.title_blink_wait) f.title_blink_state = 1;
            break;
        case 1:
            f.title_blink_timer = 0;
            f.title_blink_state = 2;
            break;
        default:
            if (++f.title_blink_timer > 32) {
                f.title_blink_timer = 0;
                f.title_random = f.title_random * 1103515245u + 12345u;
                f.title_blink_wait = static_cast<uint16_t>(((f.title_random >> 16) & 0xFF) + 255);
                f.title_blink_state = 0;
            }
            break;
    }
    // A value of -1 switches the idle counter off.
    if (f.title_idle_ticks != -1) ++f.title_idle_ticks;
}

void title_glide(orvane_frontend_flow& f) {
    // Computed afresh each tick, so moving the cursor during a glide bends the glide towards the
    // new entry.
    const int16_t rest = static_cast<int16_t>(title_rest_y - title_row * f.title_cursor);
    if (!f.title_cursor_sine_set || f.instant_transitions) {
        f.title_cursor_y = rest;
        f.title_cursor_glide = 0;
        return;
    }
    // Glide 1 records the starting height, and glide 2 then takes eight table steps and snaps to
    // rest on the ninth. Going from 132 to 116, a table value of 16384 is half way: 132 - 8 = 124.
    if (f.title_cursor_glide == 1) {
        f.title_cursor_from_y = f.title_cursor_y;
        f.title_cursor_step = 0;
        f.title_cursor_glide = 2;
    } else if (f.title_cursor_glide == 2) {
        f.title_cursor_step = static_cast<uint8_t>(f.title_cursor_step + 1);
        if (f.title_cursor_step <= 8) {
            const int32_t from = f.title_cursor_from_y;
            f.title_cursor_y = static_cast<int16_t>(
                from + floor_div(int64_t{rest - from} * f.title_cursor_sine[f.title_cursor_step - 1], sine_one));
        } else {
            f.title_cursor_y = rest;
            f.title_cursor_glide = 0;
            f.title_cursor_step = 0;
        }
    }
}

// Starts (or restarts) the heading of `group` with every letter flying in, or at rest.
bool heading_start(orvane_frontend_flow& f, int group) {
    const orvane_frontend_heading_group& g = f.heading_rules.groups[group];
    // The letter array is walked up to this count, so a group outside 1 to 16 makes the tick fail.
    if (g.letter_count < 1 || g.letter_count > 16) return false;
    f.heading_group = static_cast<uint8_t>(group);
    f.heading_letter_count = g.letter_count;
    f.heading_active = 1;
    f.heading_leaving = 0;
    for (uint8_t i = 0; i < g.letter_count; ++i) {
        orvane_frontend_heading_letter_state& l = f.heading_letters[i];
        l.target_x = g.letters[i].x;
        l.target_y = g.letters[i].y;
        l.base_y = g.letters[i].y;
        l.y = g.letters[i].y;
        l.scale_x = l.scale_y = scale_one;
        l.timer = 0;
        // A letter that flies in starts at x = 256 on its final row. With instant transitions it
        // is placed at its target in the rest state.
        l.x = f.instant_transitions ? g.letters[i].x : scale_one;
        l.state = f.instant_transitions ? letter_rest : letter_fly_in;
    }
    return true;
}

// Clearing the timer makes t equal 1 on the first tick of each state, because letter_tick
// increments before it looks.
void letter_to(orvane_frontend_heading_letter_state& l, uint8_t state) {
    l.state = state;
    l.timer = 0;
}

// Advances letter i of n by one tick. States 1 to 5 bring it in, 13 to 16 repeat an idle hop, and
// 17 to 19 take it out; 0 and 20 do nothing. It returns false for a state above 20, which makes
// the whole tick fail.
bool letter_tick(orvane_frontend_flow& f, orvane_frontend_heading_letter_state& l, int i, int n) {
    if (l.state > letter_gone) return false;
    if (l.state == 0 || l.state == letter_gone) return true;
    const int t = ++l.timer;
    switch (l.state) {
        case 1:
            // Each letter starts three ticks after the one before it: letter 0 moves on at t = 1,
            // letter 2 at t = 7.
            if (t > 3 * i) letter_to(l, 2);
            break;
        case 2:
            // At t = 12 the sine index is 256, its peak, so the letter ends at 8 + 8 * i; letter 3
            // stops at 32.
            if (t <= 12)
                l.x = static_cast<int16_t>(256 + floor_div(int64_t{8 * i - 248} * sine_at(f, 64 * t / 3), sine_one));
            else
                letter_to(l, 3);
            break;
        case 3:
            // The width grows from 256 to 288 at t = 4 and to 320 at t = 8.
            if (t <= 8)
                l.scale_x = static_cast<int16_t>(256 + floor_div(sine_one - sine_at(f, 256 - 64 * t), 1024));
            else
                letter_to(l, 4);
            break;
        case 4:
            // The reverse of the stagger in state 1. The two waits add up to the same number for
            // each letter, so the whole heading enters state 5 on the same tick.
            if (t > 3 * (n - 1 - i)) letter_to(l, 5);
            break;
        case 5:
            if (t <= 16) {
                // The angle counts 65536 to a full turn, and the cast to int16_t wraps it there.
                // At t = 16 the value 139810 wraps to 8738. Dividing by 64 turns it into steps of
                // the 1024-entry table.
                const int16_t a = static_cast<int16_t>(static_cast<int32_t>(int64_t{t} * t * 131072 / 240));
                const int32_t k = 256 - a / 64;
                const int32_t reach = floor_div(int64_t{l.target_x - 8 - 8 * i} * sine_at(f, k), sine_one);
                // The remaining distance shrinks with the square of the ticks left. At t = 0 the
                // formula would give 8 + 8 * i, the place where state 2 stopped, so the movement
                // joins up without a jump.
                l.x = static_cast<int16_t>(l.target_x - (int64_t{16 - t} * (16 - t) * reach) / 256);
                l.scale_x = static_cast<int16_t>(384 - floor_div(sine_at(f, 16 * t), 256));
                if (t == 16) l.x = l.target_x;
            } else {
                letter_to(l, letter_rest);
                l.scale_x = scale_one;
            }
            break;
        case 13:
            // The idle cycle starts here. The wait grows by four ticks per letter and the one in
            // state 16 shrinks by four, so each letter has the same period of 4 * n + 308 ticks
            // and the wave keeps its shape.
            if (t > 4 * i) letter_to(l, 14);
            break;
        case 14:
            // Remembers the resting height, since the hop below is computed from it and overwrites
            // y.
            l.base_y = l.y;
            letter_to(l, 15);
            break;
        case 15:
            // The offset runs from 0 to -4 at t = 4 and back to 0 at t = 8, which leaves the
            // letter at its old height.
            if (t <= 8)
                l.y = static_cast<int16_t>(l.base_y + floor_div(int64_t{4} * sine_at(f, 256 - 128 * t) - 131072, 65536));
            else
                letter_to(l, 16);
            break;
        case 16:
            if (t > 4 * (n - i) + 296) letter_to(l, letter_rest);
            break;
        case 17:
            letter_to(l, 18);
            break;
        case 18:
            if (t > 3 * i) letter_to(l, 19);
            break;
        case 19:
            // Covers a growing share of the distance still left to x = -30. At t = 32 the sine is
            // 0, the share is the whole distance and the letter arrives exactly.
            if (t <= 32)
                l.x = static_cast<int16_t>(l.x + floor_div(int64_t{sine_one - sine_at(f, 256 - 8 * t)} * (-30 - l.x), sine_one));
            else
                letter_to(l, letter_gone);
            break;
        default:
            break;  // states 6..12 hold
    }
    return true;
}

// Decides which heading group should be visible now, starts it or sends it away, then ticks its
// letters. A transition has an outgoing part with the current group, a gap with none, and then the
// target's group, so the new heading flies in before the page has changed.
bool heading_tick(orvane_frontend_flow& f) {
    int group = -1;
    bool settled = true;
    bool send_away = false;
    if (f.transition_timer == 0) {
        group = page_heading_group(f, f.page);
    } else {
        // The timer counts down, so the ticks already spent are the length minus the timer.
        const int elapsed = f.transition_length - f.transition_timer;
        const int current = page_heading_group(f, f.page);
        const int target = target_heading_group(f, f.target_page);
        if (elapsed < f.transition_out) {
            group = current;
            settled = current == target;
            // Letters leave only when the next page shows another group. From page 5 to page 6
            // they stay for the first 33 ticks of the transition.
            send_away = target != current && !(f.page == 5 && f.target_page == 6 && elapsed < 33);
        } else {
            const int gap = f.page == 2 && f.target_page == 3 ? 33 : 3;
            group = elapsed >= f.transition_out + gap ? target : -1;
        }
    }
    if (group < 0) {
        f.heading_active = 0;
    } else if (send_away) {
        // Checked so that the leave state is given once; repeating it each tick would hold the
        // letters at its start.
        if (!f.heading_leaving && f.heading_active) {
            f.heading_leaving = 1;
            for (uint8_t i = 0; i < f.heading_letter_count && i < 16; ++i) letter_to(f.heading_letters[i], letter_leave);
        }
    } else if (!f.heading_active || group != f.heading_group || (f.heading_leaving && settled)) {
        if (!heading_start(f, group)) return false;
    }
    // The letters are ticked even when no group is wanted, so a departure that has begun can still
    // run to its end.
    const int n = std::min<int>(f.heading_letter_count, 16);
    for (int i = 0; i < n; ++i) {
        orvane_frontend_heading_letter_state& l = f.heading_letters[i];
        if (f.instant_transitions && !f.heading_leaving) {
            if (l.state > letter_gone) return false;
            l.x = l.target_x;
            l.y = l.base_y = l.target_y;
            l.scale_x = l.scale_y = scale_one;
            l.state = letter_rest;
            l.timer = 0;
        } else if (!letter_tick(f, l, i, n)) {
            return false;
        }
    }
    return true;
}

// A slot with character id 0 counts as empty, so callers need to test just for null.
const orvane_frontend_driver_slot* slot_at(const orvane_frontend_flow& f, uint32_t page, uint32_t cell) {
    const orvane_frontend_driver_slot* s = orvane_frontend_flow_driver_at(&f.config, page, cell);
    return s && s->character_id != 0 ? s : nullptr;
}

// The voice cell a driver stands for: its page-0 cell, else its base cell.
uint8_t driver_cell(const orvane_frontend_flow& f, const orvane_frontend_driver_slot& s) {
    return f.character_page == 0 ? f.character_cell : s.base_cell;
}

// Falls back to page 0 when no page has the platform.
uint8_t first_page_of_platform(const orvane_frontend_flow& f, uint8_t platform) {
    const uint64_t pages = orvane_frontend_flow_driver_pages(&f);
    for (uint64_t p = 0; p < pages; ++p)
        if (orvane_frontend_flow_page_platform(&f, static_cast<uint32_t>(p)) == platform) return static_cast<uint8_t>(p);
    return 0;
}

// Commits a driver. A single player is confirmed at once and gets the driver's default kart, or
// cursor 0 with kart id 0 if none is marked. With more players the choice goes to the one
// choosing, and confirmation comes only after the last of them.
bool take_driver(orvane_frontend_flow& f, const orvane_frontend_driver_slot& s) {
    const uint8_t page_platform = orvane_frontend_flow_page_platform(&f, f.character_page);
    if (f.players <= 1) {
        f.character_id = s.character_id;
        f.platform = page_platform;
        f.character_confirmed = 1;
        f.kart_cursor = 0;
        f.kart_id = 0;
        if (f.karts_enabled && f.kart_count) {
            for (uint8_t k = 0; k < f.kart_count; ++k)
                if (f.karts[k].driver_id == s.character_id && f.karts[k].is_default) {
                    f.kart_cursor = k;
                    f.kart_id = f.karts[k].kart_id;
                }
        }
    } else {
        f.player_choices[f.choosing_player] = s.character_id;
        // The first player's choice also sets the platform, which limits the pages that later
        // players can turn to.
        if (f.choosing_player == 0) {
            f.character_id = s.character_id;
            f.platform = page_platform;
        }
        if (f.choosing_player + 1 < f.players) {
            ++f.choosing_player;
            // The next player begins on the centre cell of the first page with the agreed
            // platform.
            f.character_cell = ORVANE_FRONTEND_CENTRE_CELL;
            f.character_page = first_page_of_platform(f, f.platform);
        } else {
            f.character_confirmed = 1;
        }
    }
    return queue(f, ORVANE_EVENT_CHARACTER_CONFIRMED, static_cast<int32_t>(s.character_id));
}

// Runs the 3 by 3 driver grid in stages: movement, preview, turning, choosing, karts, going on and
// going back. Movement comes first, so a button pressed in the same tick acts on the cell just
// reached.
bool page_character(orvane_frontend_flow& f, int dir) {
    const uint64_t pages = orvane_frontend_flow_driver_pages(&f);
    const uint16_t pressed = f.pressed;
    if (dir != dir_none && !f.character_confirmed) {
        int row = f.character_cell / 3;
        int col = f.character_cell % 3;
        uint32_t page = f.character_page;
        // Adding pages keeps the sum from going below zero, as tried never exceeds pages: from
        // page 0 of 3, one step left is (0 + 3 - 1) % 3 = 2. Players after the first skip pages of
        // other platforms. If nothing else fits, the last attempt lands on the current page again.
        auto turn_page = [&](int step) {
            for (uint64_t tried = 1; tried <= pages; ++tried) {
                const uint32_t candidate = static_cast<uint32_t>((page + pages + step * static_cast<int64_t>(tried)) % pages);
                if (f.choosing_player == 0 ||
                    orvane_frontend_flow_page_platform(&f, candidate) == f.platform) {
                    page = candidate;
                    return;
                }
            }
        };
        if (dir == dir_up) row = (row + 2) % 3;
        if (dir == dir_down) row = (row + 1) % 3;
        // Leaving by the left edge turns the page and enters the new one in its right column. With
        // a single page the cursor just wraps within its row.
        if (dir == dir_left) {
            if (col == 0 && pages >= 2) turn_page(-1);
            col = (col + 2) % 3;
        }
        if (dir == dir_right) {
            if (col == 2 && pages >= 2) turn_page(1);
            col = (col + 1) % 3;
        }
        const uint8_t cell = static_cast<uint8_t>(row * 3 + col);
        if (cell != f.character_cell || page != f.character_page) {
            f.character_cell = cell;
            f.character_page = static_cast<uint8_t>(page);
            if (!queue(f, ORVANE_EVENT_CURSOR_MOVED, cell)) return false;
        }
    }
    const orvane_frontend_driver_slot* under = slot_at(f, f.character_page, f.character_cell);
    if ((pressed & ORVANE_BUTTON_SELECT) && !f.character_confirmed && under) {
        const uint8_t v = driver_cell(f, *under);
        if (v != ORVANE_FRONTEND_CENTRE_CELL && !queue(f, ORVANE_EVENT_CHARACTER_PREVIEW, v)) return false;
    }
    // A turn blocks the next one for 19 frames to the left and 16 to the right. L wins when both
    // shoulder buttons are pressed together.
    if ((pressed & (ORVANE_BUTTON_L | ORVANE_BUTTON_R)) && f.frame >= f.turn_ready_frame &&
        (f.character_confirmed || (under && driver_cell(f, *under) != ORVANE_FRONTEND_CENTRE_CELL))) {
        const bool left = (pressed & ORVANE_BUTTON_L) != 0;
        if (!queue(f, ORVANE_EVENT_CHARACTER_TURN, left ? 0 : 1)) return false;
        f.turn_ready_frame = f.frame + (left ? 19 : 16);
    }
    if ((pressed & ORVANE_BUTTON_A) && !f.character_confirmed) {
        const orvane_frontend_driver_slot* take = under && under->present ? under : nullptr;
        // The centre cell takes the first present driver of the page's platform in configuration
        // order, not the slot under the cursor. On platform 0, slots marked 3D are passed over.
        if (f.character_cell == ORVANE_FRONTEND_CENTRE_CELL) {
            const uint8_t platform = orvane_frontend_flow_page_platform(&f, f.character_page);
            take = nullptr;
            for (uint64_t i = 0; i < f.config.slot_count && !take; ++i) {
                const orvane_frontend_driver_slot& s = f.config.slots[i];
                const bool on_platform = platform == 0 ? (s.is_3d == 0 && s.platform == 0) : s.platform == platform;
                if (s.present && s.character_id != 0 && on_platform) take = &s;
            }
        }
        if (!take) return queue(f, ORVANE_EVENT_REFUSED, f.character_cell);
        // Returning here keeps the press that chose the driver from also reaching the confirm test
        // below, which would leave the page in the same tick.
        return take_driver(f, *take);
    }
    // After confirmation, left and right choose the kart instead. Left adds kart_count - 1 to
    // avoid a negative number: with 4 karts, cursor 0 goes to 3.
    if ((dir == dir_left || dir == dir_right) && f.character_confirmed && f.karts_enabled && f.kart_count &&
        f.players <= 1) {
        f.kart_cursor = static_cast<uint8_t>((f.kart_cursor + (dir == dir_right ? 1 : f.kart_count - 1)) % f.kart_count);
        f.kart_id = f.karts[f.kart_cursor].kart_id;
        if (!queue(f, ORVANE_EVENT_CURSOR_MOVED, f.kart_cursor)) return false;
    }
    if ((pressed & ORVANE_BUTTON_START) && !f.character_confirmed)
        return queue(f, ORVANE_EVENT_REFUSED, f.character_cell);
    if ((pressed & (ORVANE_BUTTON_START | ORVANE_BUTTON_A)) && f.character_confirmed)
        return frontend_flow_start_transition(f, ORVANE_PAGE_COURSE, ORVANE_EVENT_FORWARD);
    if (pressed & ORVANE_BUTTON_B) {
        bool leave = false;
        // B undoes one step at a time. After confirmation it reopens the last player's choice, and
        // before that it returns to the previous player and clears that choice. The page is left
        // only when the first player has nothing to undo.
        if (f.players >= 2) {
            if (!f.character_confirmed && f.choosing_player == 0) {
                leave = true;
            } else {
                if (!f.character_confirmed) --f.choosing_player;
                f.character_confirmed = 0;
                f.player_choices[f.choosing_player] = 0;
                // Back at the first player the platform is released too, so each page can be
                // reached again.
                if (f.choosing_player == 0) {
                    f.platform = 0;
                    f.character_id = 0;
                }
                return queue(f, ORVANE_EVENT_BACK, 5);
            }
        } else if (f.character_confirmed) {
            f.character_confirmed = 0;
            f.platform = 0;
            f.character_id = 0;
            f.kart_id = 0;
            return queue(f, ORVANE_EVENT_BACK, 5);
        } else {
            leave = true;
        }
        if (leave)
            return frontend_flow_start_transition(f, f.mode == 1 ? ORVANE_PAGE_TIME_TRIAL : ORVANE_PAGE_MODE,
                                                  ORVANE_EVENT_BACK);
    }
    return true;
}

bool page_title_menu(orvane_frontend_flow& f, int dir) {
    const uint16_t pressed = f.pressed;
    const bool confirm = (pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) != 0;
    if (f.player_menu_open) {
        // The index counts from two players. A max_players of 4 gives limit 3 and so 2 to 4
        // players; the lower bound of 1 keeps two players available for smaller settings.
        int index = f.players - 2;
        const int limit = std::max(f.max_players - 1, 1);
        int moved = index;
        if ((dir == dir_left || dir == dir_down) && index > 0) moved = index - 1;
        if ((dir == dir_right || dir == dir_up) && index + 1 < limit) moved = index + 1;
        // A move ends the tick here, so a confirm pressed together with it is ignored.
        if (moved != index) {
            f.players = static_cast<uint8_t>(moved + 2);
            return queue(f, ORVANE_EVENT_CURSOR_MOVED, moved);
        }
        if (confirm) {
            f.player_menu_open = 0;
            f.mode = 2;
            f.class_menu = 0;
            return frontend_flow_start_transition(f, ORVANE_PAGE_MODE, ORVANE_EVENT_FORWARD);
        }
        if (pressed & ORVANE_BUTTON_B) {
            f.player_menu_open = 0;
            f.players = 1;
            title_cursor_rest(f);
            return queue(f, ORVANE_EVENT_BACK, f.title_cursor);
        }
        return true;
    }
    if (dir == dir_down && f.title_cursor < 3) {
        ++f.title_cursor;
        return queue(f, ORVANE_EVENT_CURSOR_MOVED, f.title_cursor);
    }
    if (dir == dir_up && f.title_cursor > 0) {
        --f.title_cursor;
        return queue(f, ORVANE_EVENT_CURSOR_MOVED, f.title_cursor);
    }
    // The menu ignores confirms for its first 70 ticks unless transitions are instant, while the
    // cursor can already move.
    if (!confirm || (f.page_ticks < title_menu_confirm_from && !f.instant_transitions)) return true;
    switch (f.title_cursor) {
        case 0: return frontend_flow_start_transition(f, ORVANE_PAGE_MODE, ORVANE_EVENT_FORWARD);
        case 1:
            // Opens the player count on top of the title menu without changing the page; from the
            // next tick the block above takes the input.
            f.player_menu_open = 1;
            f.players = 2;
            return queue(f, ORVANE_EVENT_CHOICE, 2);
        case 2:
            // This entry skips the mode and time trial pages, so it sets by hand what they would
            // have chosen. records_from_title marks the shortcut, and page_time_trial clears it on
            // the normal way in.
            f.players = 1;
            f.mode = 1;
            f.class_menu = 0;
            f.time_trial_cursor = 1;
            f.records_from_title = 1;
            return frontend_flow_start_transition(f, ORVANE_PAGE_RECORDS, ORVANE_EVENT_FORWARD);
        default: return queue(f, ORVANE_EVENT_REFUSED, 3);
    }
}

bool page_mode(orvane_frontend_flow& f, int dir) {
    const uint16_t pressed = f.pressed;
    // While the options are open, each path in this block returns, so the mode menu below gets no
    // input. The number of options depends on the menu: four for several players, two for time
    // trial and three otherwise.
    if (f.options_open) {
        const int n = f.players >= 2 ? 4 : f.mode == 1 ? 2
                                                       : 3;
        // The cursor may be left over from a longer list.
        if (f.option_cursor >= n) f.option_cursor = 0;
        if (dir == dir_up || dir == dir_down) {
            f.option_cursor = static_cast<uint8_t>((f.option_cursor + (dir == dir_down ? 1 : n - 1)) % n);
            if (!queue(f, ORVANE_EVENT_CURSOR_MOVED, f.option_cursor)) return false;
        }
        if (dir != dir_left && dir != dir_right) {
            if (pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_B | ORVANE_BUTTON_START)) {
                f.options_open = 0;
                return queue(f, ORVANE_EVENT_FORWARD, 0);
            }
            return true;
        }
        uint8_t value = 0;
        if (f.mode == 1) {
            // Time trial options share one byte, one bit each: cursor 1 flips bit 1, so 0 becomes
            // 2 and the reported value is 1. The other two kinds use a byte per option.
            f.time_trial_options = static_cast<uint8_t>(f.time_trial_options ^ (1u << f.option_cursor));
            value = (f.time_trial_options >> f.option_cursor) & 1u;
        } else if (f.players <= 1) {
            value = f.race_options[f.option_cursor] = static_cast<uint8_t>(!f.race_options[f.option_cursor]);
        } else {
            value = f.versus_options[f.option_cursor] = static_cast<uint8_t>(!f.versus_options[f.option_cursor]);
        }
        return queue(f, ORVANE_EVENT_CHOICE, value);
    }
    if ((pressed & ORVANE_BUTTON_SELECT) && !f.class_menu && ((f.mode == 1 && f.players <= 1) || f.mode == 2)) {
        f.options_open = 1;
        f.option_cursor = 0;
        return queue(f, ORVANE_EVENT_CHOICE, 0);
    }
    if (dir != dir_none) {
        const bool back = dir == dir_up || dir == dir_left;
        // Classes cycle through 0 to 2, adding 2 to step back. A single player cycles through
        // modes 0 to 3, while several players just switch between 2 and 3.
        if (f.class_menu) {
            f.engine_class = static_cast<uint8_t>((f.engine_class + (back ? 2 : 1)) % 3);
            if (!queue(f, ORVANE_EVENT_CURSOR_MOVED, f.engine_class)) return false;
        } else {
            if (f.players <= 1)
                f.mode = static_cast<uint8_t>((f.mode + (back ? 3 : 1)) % 4);
            else
                f.mode = f.mode == 2 ? 3 : 2;
            if (!queue(f, ORVANE_EVENT_CURSOR_MOVED, f.mode)) return false;
        }
    }
    if (pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) {
        if (f.class_menu) return frontend_flow_start_transition(f, ORVANE_PAGE_CHARACTER, ORVANE_EVENT_FORWARD);
        if (f.mode == 1) return frontend_flow_start_transition(f, ORVANE_PAGE_TIME_TRIAL, ORVANE_EVENT_FORWARD);
        // The class menu is a second face of the same page, reached by a transition to itself.
        // class_menu has to change after the call, because the transition records the old value
        // and picks its length by it: 33 ticks out from the mode menu, 17 from the class menu.
        if (!frontend_flow_start_transition(f, ORVANE_PAGE_MODE, ORVANE_EVENT_CHOICE)) return false;
        f.class_menu = 1;
        f.engine_class = 0;
        return true;
    }
    if (pressed & ORVANE_BUTTON_B) {
        if (f.class_menu) {
            // As with opening, the flag is cleared only after the transition has read it.
            if (!frontend_flow_start_transition(f, ORVANE_PAGE_MODE, ORVANE_EVENT_BACK)) return false;
            f.class_menu = 0;
            return true;
        }
        return frontend_flow_start_transition(f, ORVANE_PAGE_TITLE_INTRO, ORVANE_EVENT_BACK);
    }
    return true;
}

bool page_time_trial(orvane_frontend_flow& f, int dir) {
    if (dir != dir_none) {
        // With two entries, any direction means the other one.
        f.time_trial_cursor ^= 1;
        if (!queue(f, ORVANE_EVENT_CURSOR_MOVED, f.time_trial_cursor)) return false;
    }
    if (f.pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) {
        f.records_from_title = 0;
        return frontend_flow_start_transition(f, f.time_trial_cursor ? ORVANE_PAGE_RECORDS : ORVANE_PAGE_CHARACTER,
                                              ORVANE_EVENT_FORWARD);
    }
    if (f.pressed & ORVANE_BUTTON_B) return frontend_flow_start_transition(f, ORVANE_PAGE_MODE, ORVANE_EVENT_BACK);
    return true;
}

bool page_pause(orvane_frontend_flow& f, uint16_t word) {
    // The pause menu gets the raw button word instead of the new presses, because it tracks the
    // previous word in its own last_buttons.
    const uint8_t chosen = orvane_pause_menu_tick(&f.pause_menu, word);
    switch (chosen) {
        case 0: return true;
        // Continue and retry differ here only in the event they queue; both return to the race
        // page at once, without a transition.
        case ORVANE_PAUSE_CONTINUE:
        case ORVANE_PAUSE_RETRY:
            if (chosen == ORVANE_PAUSE_CONTINUE ? !queue(f, ORVANE_EVENT_RESUME, 0)
                                                : !queue(f, ORVANE_EVENT_RACE_RESTART,
                                                         static_cast<int32_t>(f.race_course_id)))
                return false;
            return frontend_flow_enter_page(f, ORVANE_PAGE_RACE);
        case ORVANE_PAUSE_COURSE_SELECT: return orvane_frontend_flow_cancel_race_to(&f, ORVANE_PAGE_COURSE) != 0;
        case ORVANE_PAUSE_CHARACTER_SELECT:
            return orvane_frontend_flow_cancel_race_to(&f, ORVANE_PAGE_CHARACTER) != 0;
        case ORVANE_PAUSE_QUIT: return orvane_frontend_flow_cancel_race_to(&f, ORVANE_PAGE_MODE) != 0;
        default: return true;  // the GP extra item is the GP host's
    }
}

bool page_tick(orvane_frontend_flow& f, uint16_t word, int dir) {
    const uint16_t pressed = f.pressed;
    switch (f.page) {
        case ORVANE_PAGE_TITLE_INTRO:
            // A press counts after 32 ticks, or at once with instant transitions. Without a press
            // the intro moves on by itself at tick 481.
            if (((pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) &&
                 (f.page_ticks > title_intro_confirm_after || f.instant_transitions)) ||
                f.page_ticks >= title_intro_idle_limit)
                return frontend_flow_start_transition(f, ORVANE_PAGE_TITLE_MENU, ORVANE_EVENT_FORWARD);
            return true;
        case ORVANE_PAGE_TITLE_MENU: return page_title_menu(f, dir);
        case ORVANE_PAGE_MODE: return page_mode(f, dir);
        case ORVANE_PAGE_TIME_TRIAL: return page_time_trial(f, dir);
        case ORVANE_PAGE_CHARACTER: return page_character(f, dir);
        case ORVANE_PAGE_COURSE:
        case ORVANE_PAGE_RECORDS: return frontend_flow_course_page_tick(f, dir);
        case ORVANE_PAGE_RACE:
            if (pressed & ORVANE_BUTTON_START) {
                if (!queue(f, ORVANE_EVENT_PAUSE, 0)) return false;
                return frontend_flow_enter_page(f, ORVANE_PAGE_PAUSE);
            }
            return true;
        case ORVANE_PAGE_PAUSE: return page_pause(f, word);
        case ORVANE_PAGE_RESULTS:
            if (pressed & (ORVANE_BUTTON_A | ORVANE_BUTTON_START)) {
                // Clearing the value discards the old result before the race is run again. The
                // restart event carries the target page, while the start event after it carries
                // the course id.
                f.finish_value = 0;
                if (!frontend_flow_start_transition(f, ORVANE_PAGE_RACE, ORVANE_EVENT_RACE_RESTART)) return false;
                return queue(f, ORVANE_EVENT_RACE_START, static_cast<int32_t>(f.race_course_id));
            }
            if (pressed & ORVANE_BUTTON_B) {
                f.finish_value = 0;
                return frontend_flow_start_transition(f, ORVANE_PAGE_COURSE, ORVANE_EVENT_BACK);
            }
            return true;
        default: return false;
    }
}

}  // namespace

// Queues the event and sets up the timer; the page itself stays current until the timer runs out
// and the tick calls enter_page. If the event cannot be queued, no transition is begun. Page 3 to
// page 5, for example, takes 66 + 18 = 84 ticks.
bool frontend_flow_start_transition(orvane_frontend_flow& f, uint32_t target, uint8_t code) {
    if (!queue(f, code, static_cast<int32_t>(target))) return false;
    const uint32_t c = f.page;
    uint16_t out = 16;
    uint16_t in = 0;
    switch (c) {
        case 1: out = 11, in = by_target(f, target); break;
        case 2: out = 18, in = by_target(f, target); break;
        case 3:
            out = target == 5 ? 66 : target == 3 ? (f.class_menu ? 17 : 33)
                                                 : 33;
            in = target == 5 ? 18 : target == 3 ? 32
                                                : by_target(f, target);
            break;
        case 4:
            out = target == 5 ? 66 : 17;
            in = target == 5 ? 18 : by_target(f, target);
            break;
        case 5: out = target == 6 ? 99 : 50, in = by_target(f, target); break;
        case 6: out = target == 5 ? 1 : 50, in = by_target(f, target); break;
        default: break;
    }
    // Going to the race from a menu page replaces the lengths chosen above.
    if (target == ORVANE_PAGE_RACE && c >= 1 && c <= 6) out = 73, in = 0;
    f.transition_class_menu = f.class_menu;
    f.target_page = target;
    // The timer is 1 and not 0, since 0 means that no transition is running and the target would
    // not be entered.
    if (f.instant_transitions) {
        f.transition_out = 0;
        f.transition_timer = f.transition_length = 1;
    } else {
        f.transition_out = out;
        f.transition_timer = f.transition_length = static_cast<uint16_t>(out + in);
    }
    return true;
}

// Makes the page current and resets what belongs to a fresh visit. It ends any transition, so
// callers can also use it directly for a change without one, as pausing and cancelling do. The
// fields are already changed when the event is queued, so a false result does not mean the old
// page is still there.
bool frontend_flow_enter_page(orvane_frontend_flow& f, uint32_t page) {
    f.page = page;
    f.target_page = 0;
    f.page_ticks = 0;
    f.transition_timer = 0;
    f.transition_length = 0;
    f.paused = page == ORVANE_PAGE_PAUSE ? 1 : 0;
    if (page == ORVANE_PAGE_PAUSE) orvane_pause_menu_init(&f.pause_menu, f.buttons);
    // Choosing starts again from the first player with no platform fixed. The grid cell and the
    // driver page are left alone, so the cursor returns to where it was.
    if (page == ORVANE_PAGE_CHARACTER) {
        f.character_confirmed = 0;
        f.choosing_player = 0;
        f.platform = 0;
        for (uint32_t& c : f.player_choices) c = 0;
    }
    if (page == ORVANE_PAGE_TITLE_INTRO || page == ORVANE_PAGE_TITLE_MENU) {
        // Both title pages fall back to one player, which undoes a player count chosen on an
        // earlier way through the menus.
        f.players = 1;
        f.player_menu_open = 0;
        f.title_idle_ticks = 0;
        f.title_blink_timer = f.title_blink_wait = 0;
        f.title_blink_state = 0;
        title_cursor_rest(f);
    }
    if (page == ORVANE_PAGE_COURSE || page == ORVANE_PAGE_RECORDS) frontend_flow_course_page_enter(f);
    return queue(f, ORVANE_EVENT_PAGE_ENTERED, static_cast<int32_t>(page));
}

// Runs one game tick in a fixed order: pulse, input edges, then either the transition or the page,
// then the animations that follow the result. A return of 0 after the first check can leave the
// tick partly applied, so it is not a way to undo it.
int orvane_frontend_flow_tick(orvane_frontend_flow* flow, uint16_t buttons) {
    if (!flow || buttons > max_button_word || flow->page < 1 || flow->page > 10 || flow->overflow) return 0;
    orvane_frontend_flow& f = *flow;
    bool pulse_ran = false;
    // Runs before the input, so it still draws the item selected at the end of the last tick.
    if (!pulse_tick(f, pulse_ran)) return 0;
    const uint32_t start_page = f.page;
    // Needed during transitions as well. Otherwise a button held through one would look like a new
    // press on the next page.
    input_edges(f, buttons);
    if (start_page == ORVANE_PAGE_TITLE_MENU && f.title_variant == 2) title_idle(f);
    if (f.transition_timer != 0) {
        f.transition_timer = f.instant_transitions ? 0 : static_cast<uint16_t>(f.transition_timer - 1);
        // The new page is entered on the tick that brings the timer to 0, and its own logic first
        // runs on the tick after.
        if (f.transition_timer == 0 && !frontend_flow_enter_page(f, f.target_page)) return 0;
    } else {
        ++f.page_ticks;
        // A held course page ignores input for 17 ticks, counting the tick that releases it, or
        // for one tick with instant transitions.
        if (f.page == ORVANE_PAGE_COURSE && f.course_hold) {
            ++f.course_hold_ticks;
            if (f.course_hold_ticks > 16 || f.instant_transitions) f.course_hold = f.course_hold_ticks = 0;
        } else if (!page_tick(f, buttons, direction_of(f.navigation))) {
            return 0;
        }
    }
    uint8_t owner = 0, item = 0;
    // The pulse ran on the old item, so a changed item means that the cursor moved in this tick.
    // Resetting the phase makes the next tick begin the opening for the new item. A change of
    // owner is left to pulse_tick.
    if (pulse_ran && f.transition_timer == 0 && pulse_owner(f, owner, item) && owner == f.scale_owner &&
        item != f.scale_item) {
        f.scale_item = item;
        f.scale_phase = 0;
        f.scale_pulse = 0;
    } else if (f.page == ORVANE_PAGE_TITLE_MENU && !f.player_menu_open) {
        title_glide(f);
    }
    // Comes after the page logic, so a transition begun in this tick already affects the heading.
    if (f.motion_installed && !heading_tick(f)) return 0;
    // The counter stands last in the condition, so it advances only while the other tests hold.
    // The preview moves on every 65 ticks and cycles through courses 0 to 3.
    if (f.page == ORVANE_PAGE_COURSE && f.mode == 0 && f.course_view == 0 && ++f.preview_ticks > 64) {
        f.preview_ticks = 0;
        f.preview_course = static_cast<uint8_t>((f.preview_course + 1) % 4);
    }
    return f.overflow ? 0 : 1;
}

// Called by the host when a race is over. Zero is refused because finish_value uses it for "no
// result", and a running transition is refused because its target would be overwritten.
int orvane_frontend_flow_finish_race(orvane_frontend_flow* flow, uint32_t finish_value) {
    if (!flow || flow->page != ORVANE_PAGE_RACE || finish_value == 0 || flow->transition_timer != 0 || flow->overflow)
        return 0;
    flow->finish_value = finish_value;
    if (!queue(*flow, ORVANE_EVENT_RACE_FINISHED, static_cast<int32_t>(finish_value))) return 0;
    return frontend_flow_start_transition(*flow, ORVANE_PAGE_RESULTS, ORVANE_EVENT_FORWARD) ? 1 : 0;
}

// Leaves a running or paused race for a menu page at once, without a transition. The cancel event
// is queued before the one for entering the page, so a reader of the queue sees them in that
// order.
int orvane_frontend_flow_cancel_race_to(orvane_frontend_flow* flow, uint32_t page) {
    if (!flow || (flow->page != ORVANE_PAGE_RACE && flow->page != ORVANE_PAGE_PAUSE) || flow->transition_timer != 0)
        return 0;
    if (page != ORVANE_PAGE_MODE && page != ORVANE_PAGE_CHARACTER && page != ORVANE_PAGE_COURSE) return 0;
    orvane_frontend_flow& f = *flow;
    if (!queue(f, ORVANE_EVENT_RACE_CANCELLED, static_cast<int32_t>(page))) return 0;
    if (!frontend_flow_enter_page(f, page)) return 0;
    // Set after enter_page, so this choice of view holds whatever the course page's own entry code
    // did.
    if (page == ORVANE_PAGE_COURSE) f.course_view = f.mode != 0 ? 1 : 0;
    f.ghost_choices = 0;
    f.ghost_cursor = 0;
    if (page == ORVANE_PAGE_MODE) f.class_menu = 0;
    return 1;
}

int orvane_frontend_flow_cancel_race(orvane_frontend_flow* flow) {
    return orvane_frontend_flow_cancel_race_to(flow, ORVANE_PAGE_COURSE);
}

// Each step ticks first and then reports the finish if its action is 1, so the tick must have left
// the flow on the race page. Replay stops at the first failure and keeps the state reached by
// then. A count of 0 succeeds even with null steps.
int orvane_frontend_flow_replay(orvane_frontend_flow* flow, const orvane_frontend_flow_step* steps, size_t count) {
    if (!flow || (count > 0 && !steps)) return 0;
    for (size_t i = 0; i < count; ++i) {
        if (!orvane_frontend_flow_tick(flow, steps[i].buttons)) return 0;
        if (steps[i].action == 1 && !orvane_frontend_flow_finish_race(flow, steps[i].finish_value)) return 0;
    }
    return 1;
}
