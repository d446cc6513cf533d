// The results host: begin forms, input, fixed ticks of the four models, drawing and the hand-back.
#include "hosts/gp_results_host.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "canvas/menu_names.h"
#include "frontend/menu_image.h"
#include "frontend/results_boards.h"
#include "frontend/results_screens.h"
#include "pack/asset_pack.h"
#include "pack/content_registry.h"
#include "platform/input_devices.h"
#include "platform/lifecycle.h"
#include "platform/menu_input.h"
#include "platform/touch_overlay.h"
#include "present2d/screen_capture.h"
#include "present2d/software_render_target.h"

namespace {

constexpr uint32_t kCreditImage = 0x25005;
constexpr uint32_t kGameOverImage = 0x25004;
// board_timer runs from 0 up to this value, and reaching it hands input to the menu. The drawing
// code tests the same limit as board_timer > 60, so a change here must be made there too.
constexpr uint8_t kBoardOpen = 61;
// The quick and battle forms share one flow: it is put straight into the selection state at begin,
// and the form counts as finished once the done state is reached. State 12, tested by number in
// menu_tick, dispatches the chosen action in between.
constexpr uint8_t kFlowSelection = 11;
constexpr uint8_t kFlowDone = 13;
constexpr uint32_t kStandingsDone = 3;
constexpr uint32_t kRetryDone = 9;

// A missing callback counts as success, and any nonzero answer is reduced to 1.
int call_or_succeed(int (*fn)(void*), void* context) { return fn ? (fn(context) ? 1 : 0) : 1; }

// Shared first half of the begin forms. It returns null when the picture, renderer or texture is
// missing or memory runs out. The picture is copied and must fill the whole of picture_pixels. The
// renderer and texture stay the caller's and must outlive the host. calloc zeroes every field, and
// later code relies on that for timers, flags and the models a form does not use.
orvane_gp_results_host* fresh_host(const uint32_t* picture, SDL_Renderer* renderer, SDL_Texture* texture,
                                   const orvane_gp_audio_calls* audio) {
    if (!picture || !renderer || !texture) return nullptr;
    auto* host = static_cast<orvane_gp_results_host*>(std::calloc(1, sizeof(orvane_gp_results_host)));
    if (!host) return nullptr;
    if (audio) host->audio = *audio;
    host->renderer = renderer;
    host->texture = texture;
    std::memcpy(host->picture_pixels, picture, sizeof host->picture_pixels);
    orvane_software_frame_init(&host->frame, host->frame_pixels, 240, 160);
    // The frame points at the host's own text block, so a begin form can fill the overrides after
    // this call and drawing still finds them.
    host->frame.ui_text = &host->text_overrides;
    host->focused = 1;
    host->redraw = 1;
    orvane_frame_scheduler_init(&host->scheduler);
    host->gamepad = orvane_sdl_gamepad_open_first();
    return host;
}

// Also serves half-built hosts from a failed begin, so each resource is tested first. The menu
// host is told that the results closed, but neither it nor the renderer, texture, art or pack is
// freed here.
void release(orvane_gp_results_host* host) {
    if (!host) return;
    if (host->gamepad) SDL_CloseGamepad(host->gamepad);
    if (host->menu_host && host->menu_calls && host->menu_calls->results_closed) host->menu_calls->results_closed(host->menu_host);
    std::free(host);
}

bool is_quick_form(const orvane_gp_results_host* host) {
    return host->form == ORVANE_GP_RESULTS_FORM_QUICK || host->form == ORVANE_GP_RESULTS_FORM_BATTLE;
}

// Tells the frame loop when to stop ticking, and is also the value a healthy frame returns. An
// unknown form counts as finished, so its host ends instead of running on without a model.
int form_finished(const orvane_gp_results_host* host) {
    switch (host->form) {
        case ORVANE_GP_RESULTS_FORM_QUICK:
        case ORVANE_GP_RESULTS_FORM_BATTLE: return host->flow.state == kFlowDone;
        case ORVANE_GP_RESULTS_FORM_STANDINGS: return host->standings.state == kStandingsDone;
        case ORVANE_GP_RESULTS_FORM_RETRY: return host->failure_menu.state == kRetryDone;
        default: return 1;
    }
}

void fail(orvane_gp_results_host* host, const char* what) {
    // The first failure keeps its message; later ones leave the SDL error as it is. The failed
    // flag is never cleared, so each later frame call returns -1 and the end call reports it.
    if (!host->failed) SDL_SetError("%s", what);
    host->failed = 1;
}

// Drops what was pressed or held when its release may never arrive, as on focus loss or a removed
// gamepad. It leaves back_armed alone; the background path clears that itself.
void clear_input(orvane_gp_results_host* host) {
    host->back_held = 0;
    host->pending = 0;
    host->held = 0;
    host->repeat_direction = 0;
    host->repeat_count = 0;
}

// New presses as menu actions: back waits as a back request, the rest for the next tick.
void take_presses(orvane_gp_results_host* host, uint16_t actions) {
    // Back is kept out of pending because its meaning depends on the form and its state. take_back
    // turns it into a confirm just before the ticks run.
    if (actions & ORVANE_MENU_BACK) host->back_armed = 1;
    host->pending = uint16_t(host->pending | (actions & ~ORVANE_MENU_BACK));
}

// The five item codes the menu offers: the art's, or the standard order.
void menu_items(const orvane_gp_results_host* host, uint8_t out[5]) {
    static const uint8_t standard[5] = {ORVANE_GP_RESULTS_TRY_AGAIN, ORVANE_GP_RESULTS_CHANGE_COURSE,
                                        ORVANE_GP_RESULTS_CHANGE_DRIVER, ORVANE_GP_RESULTS_REPLAY,
                                        ORVANE_GP_RESULTS_QUIT};
    // Drawing labels, ticking the menu, finding the back row and the aid all read this same order,
    // so a cursor value means the same row everywhere. The art's list must hold at least five
    // bytes.
    const uint8_t* items = host->results_art && host->results_art->menu_options ? host->results_art->menu_options
                                                                                : standard;
    std::memcpy(out, items, 5);
}

// Held UP/DOWN repeat: counts 24, 30, 36 and every sixth after join the navigation.
orvane_button_word repeat_navigation(orvane_gp_results_host* host) {
    const uint16_t direction = host->held & (ORVANE_MENU_UP | ORVANE_MENU_DOWN);
    // A new, changed or released direction restarts the count and gives nothing on this tick,
    // since the press itself already moved the cursor. With UP held from tick 0, the count reaches
    // 24 on tick 24 and the repeats fall on ticks 24, 30 and 36.
    if (direction == 0 || direction != host->repeat_direction) {
        host->repeat_direction = direction;
        host->repeat_count = 0;
        return 0;
    }
    if (host->repeat_count < 65535) ++host->repeat_count;
    const uint16_t n = host->repeat_count;
    return n >= 24 && (n - 24) % 6 == 0 ? direction : 0;
}

// Runs one tick of the action menu. A cue that fails to play or a model that reports an error
// returns 0, which ends the host.
int menu_tick(orvane_gp_results_host* host, orvane_button_word presses) {
    host->redraw = 1;
    // A tap moves the cursor at once; a held direction repeats on top of it.
    const orvane_button_word navigation = orvane_button_word(repeat_navigation(host) | presses);
    // Selection and dispatch are separate branches, so a confirmed row is dispatched on a later
    // tick and never in the one that took the press.
    if (host->flow.state == kFlowSelection) {
        uint8_t items[5];
        menu_items(host, items);
        // With no replay to show, the flow is told to refuse that row. The same replay_available
        // flag greys the row out when drawn, so picture and behaviour agree.
        const uint32_t flags = host->replay_available ? 0 : ORVANE_GP_RESULTS_REPLAY_REFUSED;
        if (orvane_gp_results_flow_tick_menu_selection(&host->flow, navigation, presses, flags, items) != 0) return 0;
        if (host->flow.cursor_moved && !gp_audio_menu_cue(&host->audio, 141)) return 0;
        if (host->flow.confirmed && !gp_audio_menu_cue(&host->audio, host->flow.decide_cue)) return 0;
    } else if (host->flow.state == 12) {
        if (orvane_gp_results_flow_tick_action_dispatch(&host->flow) != 0) return 0;
    }
    if (!gp_audio_render(&host->audio)) return 0;
    // The result stays 0 until the flow marks its action valid, so a host ended early reports no
    // choice.
    if (host->flow.action_valid) host->result = host->flow.action;
    return 1;
}

// Both board forms go through here in stages: the Quick Run first plays its opening, the Battle
// form counts its board time, and then both run the menu. A stage that ran returns early, so the
// confirm that ends one stage cannot also pick a menu row in the same tick.
int quick_tick(orvane_gp_results_host* host, orvane_button_word presses) {
    const bool battle = host->form == ORVANE_GP_RESULTS_FORM_BATTLE;
    const bool confirm = (presses & (ORVANE_MENU_CONFIRM | ORVANE_MENU_PAUSE)) != 0;
    // The Quick Run clock runs from the first tick, the Battle clock further down only once the
    // menu does. The clock drives the pulsing colours, so moving either increment shifts their
    // phase.
    if (!battle) ++host->clock;
    // A null frame asks the background to advance without drawing; draw_classic later calls it
    // with a real frame. That keeps its motion tied to ticks, not to how often the screen is
    // redrawn.
    if (host->background_callback && !host->background_callback(host->background_context, nullptr)) return 0;
    if (!battle && host->opening.state != 10) {
        if (orvane_quick_results_opening_tick(&host->opening, confirm ? 1 : 0) != 0) return 0;
        // When the opening reaches state 10 the timer jumps straight to 61, so the Quick Run skips
        // the board count below. Until then it is held at 0, which keeps the menu closed.
        host->board_timer = host->opening.state == 10 ? kBoardOpen : 0;
        host->redraw = 1;
        return 1;
    }
    // Battle board time: the timer climbs from 0 by one a tick, so the menu takes its first input
    // on tick 62 if nobody presses. A confirm or pause sets it to 61 at once.
    if (host->board_timer < kBoardOpen) {
        host->board_timer = confirm ? kBoardOpen : uint8_t(host->board_timer + 1);
        host->redraw = 1;
        return 1;
    }
    if (battle) ++host->clock;
    return menu_tick(host, presses);
}

int standings_tick(orvane_gp_results_host* host, orvane_button_word presses) {
    if (host->background_callback && !host->background_callback(host->background_context, nullptr)) return 0;
    const int input = (presses & (ORVANE_MENU_CONFIRM | ORVANE_MENU_PAUSE)) != 0;
    if (orvane_gp_standings_session_tick(&host->standings, input) != 0) return 0;
    // The point cue is taken from the session first, so it is consumed even when no audio is
    // attached.
    if (orvane_gp_standings_session_take_player_point_cue(&host->standings) && !gp_audio_menu_cue(&host->audio, 101))
        return 0;
    // The done flag is cleared as it is read, so cue 143 sounds once for each time the session
    // raises it.
    if (host->standings.done) {
        host->standings.done = 0;
        if (!gp_audio_menu_cue(&host->audio, 143)) return 0;
    }
    host->redraw = 1;
    return gp_audio_render(&host->audio);
}

int retry_tick(orvane_gp_results_host* host, orvane_button_word presses) {
    ++host->clock;
    if (host->background_callback && !host->background_callback(host->background_context, nullptr)) return 0;
    // This model returns nonzero for success, while the flow, opening and standings ticks return 0
    // for success. Keep the test the right way round when copying from one to another.
    if (!orvane_gp_failure_menu_tick(&host->failure_menu, presses)) return 0;
    if (host->failure_menu.cue && !gp_audio_menu_cue(&host->audio, host->failure_menu.cue)) return 0;
    if (!gp_audio_render(&host->audio)) return 0;
    // Copied on every tick, so the value handed back at the end is whatever the menu held after
    // its last tick.
    host->result = uint8_t(host->failure_menu.result);
    host->redraw = 1;
    return 1;
}

// A back request becomes a confirm where the form has a safe way out. On the Quick Run and Battle
// boards it first skips to the menu and waits there, so that one press leaves the results.
void take_back(orvane_gp_results_host* host) {
    // back_held carries one press over several frames: each frame arms it again until the menu is
    // open, since one confirm may not end the whole opening. Without focus nothing is turned into
    // a confirm.
    if (host->back_held && host->focused) host->back_armed = 1;
    if (!host->back_armed || !host->focused) return;
    switch (host->form) {
        case ORVANE_GP_RESULTS_FORM_STANDINGS: host->pending |= ORVANE_MENU_CONFIRM; break;
        case ORVANE_GP_RESULTS_FORM_RETRY: {
            orvane_gp_failure_menu& m = host->failure_menu;
            // State 0 offers try again or quit, so back picks choice 1, quit, and confirms it.
            // State 1 asks whether to quit, so back answers 0, no. On the game over screen back
            // works like confirm once the timer has passed 59. In other states it does nothing.
            if (m.state == 0) {
                m.choice = 1;
                host->pending |= ORVANE_MENU_CONFIRM;
            } else if (m.state == 1) {
                m.confirm = 0;
                host->pending |= ORVANE_MENU_CONFIRM;
            } else if (m.state == 8 && m.timer > 59) {
                host->pending |= ORVANE_MENU_CONFIRM;
            }
            break;
        }
        default: {
            // Once a row has been confirmed the flow has left selection, and a late back must not
            // move the cursor or confirm again.
            if (host->flow.state != kFlowSelection) break;
            const bool opening = host->form == ORVANE_GP_RESULTS_FORM_QUICK && host->opening.state != 10;
            if (opening || host->board_timer < kBoardOpen) {
                host->pending |= ORVANE_MENU_CONFIRM;
                host->back_held = 1;
                break;
            }
            host->back_held = 0;
            uint8_t items[5];
            menu_items(host, items);
            int row = -1;
            // Prefers the change course row and falls back to quit. In the standard order that is
            // row 1. If the art offers neither, no confirm is sent and the menu stays open.
            for (int want : {int(ORVANE_GP_RESULTS_CHANGE_COURSE), int(ORVANE_GP_RESULTS_QUIT)}) {
                for (int i = 0; i < 5 && row < 0; ++i)
                    if (items[i] == want) row = i;
                if (row >= 0) break;
            }
            if (row < 0) break;
            // The cursor is set directly and the confirm goes through the normal tick, so the
            // decide cue and the dispatch run as if the player had picked the row.
            host->flow.cursor = uint8_t(row);
            host->pending |= ORVANE_MENU_CONFIRM;
            break;
        }
    }
}

// The Quick Run time rows sliding in by the opening's offsets (all 32 while it snaps; the
// player's row pulsing in the menu colours once the opening is done), or the Battle board. Nothing without a board, without the standings art or results art without one.
int draw_board(orvane_gp_results_host* host, orvane_software_frame* f) {
    // Returning 1 here means nothing to draw, not a failure; a 0 would end the host.
    if (!host->board_present || !host->standings_art || !host->results_art || !host->results_art->board_map) return 1;
    if (host->form == ORVANE_GP_RESULTS_FORM_BATTLE)
        return orvane_battle_board_render(host->standings_art, host->results_art, &host->quick_table,
                                          host->board_variant, f);
    orvane_time_board_row rows[8];
    const orvane_quick_results& q = host->quick_table.quick;
    for (uint8_t i = 0; i < 8; ++i) {
        const orvane_quick_results_row& r = q.rows[i];
        // The row's place in the table is its place on the board, so the table must arrive in
        // finishing order. Racer 0 is the player, and the last field marks that row.
        rows[i] = orvane_time_board_row{r.time, r.racer, r.character, i, 1, uint8_t(r.racer == 0 ? 1 : 0)};
    }
    uint8_t snapped[8];
    std::memset(snapped, 32, sizeof snapped);
    const uint8_t* offsets = host->opening.state == 7 ? snapped : host->opening.offsets;
    uint16_t colors[16];
    const bool pulse = host->opening.state == 10 && orvane_gp_results_menu_colors(host->results_art, host->clock, colors);
    return orvane_time_board_render_slide(host->standings_art, host->results_art, rows, 8, host->board_variant, offsets,
                                          f, pulse ? colors : nullptr);
}

// A missing image counts as drawn, so a pack without it shows a gap where other errors end the
// host.
bool image_drawn(int code) { return code == ORVANE_FRONTEND_DRAWN || code == ORVANE_FRONTEND_MISSING; }

// The retry window's image unfolds from (120, 136) in four quarters, each clipped to its own
// corner, in the results art's pulsing menu colours when it has them.
bool draw_retry_image(orvane_gp_results_host* host, orvane_software_frame* f) {
    const orvane_gp_failure_menu& m = host->failure_menu;
    uint32_t image = 0;
    // States 1, 2 and 4 show the quit question: confirm 1 gives image 0x25002 and confirm 0 gives
    // 0x25003. The other listed states show the first window, 0x25000 for choice 0 and 0x25001 for
    // choice 1. Any other state leaves the image at 0, and nothing is drawn.
    if (m.state == 1 || m.state == 2 || m.state == 4)
        image = 0x25002u + (1u - (m.confirm ? 1u : 0u));
    else if (m.state == 0 || m.state == 3 || m.state == 6 || m.state == 10 || m.state == 11)
        image = 0x25000u + m.choice;
    if (image == 0) return true;
    // Half width and half height in steps of 8 pixels. The defaults 6 and 3 are the fully open
    // window, 48 by 24 per quarter, and larger timers are capped to them. In state 10 with timer 2
    // each quarter is 16 by 16; with timer 5 it is 40 by 24.
    int32_t d = 6, e = 3;
    if (m.state == 3 || m.state == 10)
        d = e = m.timer;
    else if (m.state == 2)
        d = e = m.timer > 0 ? m.timer - 1 : 0;
    const int32_t w = 8 * (d < 6 ? d : 6), h = 8 * (e < 3 ? e : 3), s = m.state == 10 ? 8 : 0;
    uint16_t colors[16];
    const bool pulse = host->results_art && orvane_gp_results_menu_colors(host->results_art, host->clock, colors);
    for (int right = 0; right < 2; ++right) {
        for (int lower = 0; lower < 2; ++lower) {
            const int32_t x0 = right ? 120 : 120 - w, y0 = lower ? 136 : 136 - h;
            // Each quarter keeps the image's outer corner in view while the window grows. Fully
            // open, with s at 0, all four draw at (72, 112), so the seams vanish. With w at 16 the
            // left half draws at x 104 and the right half at x 40, which shows image columns 0 to
            // 15 and 80 to 95. State 10 moves the halves 8 pixels further apart.
            const int32_t x = right ? w + 24 + s : 120 - w - s, y = lower ? h + 88 : 136 - h;
            if (!image_drawn(orvane_frontend_image_draw_palette(host->pack, image, f, x, y, x0, y0, x0 + w, y0 + h,
                                                                pulse ? colors : nullptr, pulse ? 16 : 0, nullptr)))
                return false;
        }
    }
    return true;
}

// One credit icon per remaining credit from x 216 leftwards; the one being spent blinks.
bool draw_credit_icons(orvane_gp_results_host* host, orvane_software_frame* f) {
    const orvane_gp_failure_menu& m = host->failure_menu;
    // No icons appear while the window is still unfolding in state 10, nor when the pack had no
    // credit image at begin.
    if (!host->credit_image || m.state == 10) return true;
    uint32_t icons = m.credits;
    // In state 6 an extra icon appears one slot to the left of the remaining ones, four ticks on
    // and four off: timers 1 to 4 show it, 5 to 8 hide it, and after timer 36 it stays hidden.
    // With two credits left the icons sit at x 216 and 200, and the blinking one at 184.
    const int32_t t = int32_t(m.timer) - 1;
    if (m.state == 6 && t >= 0 && (t & 4) == 0 && t < 40) ++icons;
    for (uint32_t k = 0; k < icons; ++k)
        if (!image_drawn(orvane_frontend_image_draw(host->pack, kCreditImage, f, 216 - 16 * int32_t(k), 144, 0, 0,
                                                    ORVANE_FRONTEND_SCREEN_WIDTH, ORVANE_FRONTEND_SCREEN_HEIGHT)))
            return false;
    return true;
}

// The classic screens over the race picture.
int draw_classic(orvane_gp_results_host* host) {
    orvane_software_frame* f = &host->frame;
    const bool live = host->background_callback != nullptr;
    if (live) {
        if (!host->background_callback(host->background_context, f)) return 0;
    } else if (host->form == ORVANE_GP_RESULTS_FORM_STANDINGS) {
        orvane_software_frame_clear(f, 0xFF000000u);
    } else {
        // The saved picture is copied in again each time because the previous boards and windows
        // were drawn over the same pixels.
        std::memcpy(host->frame_pixels, host->picture_pixels, sizeof host->frame_pixels);
    }
    switch (host->form) {
        case ORVANE_GP_RESULTS_FORM_STANDINGS: {
            // Over a live background the variant that draws on top of the existing frame is
            // needed, so the race picture stays visible.
            const int drawn = live ? orvane_gp_standings_render_over(host->standings_art, &host->standings, f)
                                   : orvane_gp_standings_render(host->standings_art, &host->standings, f);
            if (!drawn) return 0;
            if (host->standings.state == 2) orvane_screen_capture(f, "gp-standings");
            if (host->standings.state == 5) orvane_screen_capture(f, "gp-cumulative");
            return 1;
        }
        case ORVANE_GP_RESULTS_FORM_RETRY: {
            const orvane_gp_failure_menu& m = host->failure_menu;
            // The log line and this capture happen once per host, however often state 0 is drawn
            // or returned to.
            if (m.state == 0 && !host->window_logged) {
                host->window_logged = 1;
                std::printf("GP retry window: credits=%u live-background=%u\n", unsigned(m.credits), live ? 1u : 0u);
                std::fflush(stdout);
                orvane_screen_capture(f, "gp-retry");
            }
            if (!draw_retry_image(host, f)) return 0;
            if (m.state == 10 && (m.timer == 1 || m.timer == 3 || m.timer == 5)) {
                char name[24];
                std::snprintf(name, sizeof name, "gp-retry-open-%u", unsigned(m.timer));
                orvane_screen_capture(f, name);
            }
            if (m.state == 5 || m.state == 7) {
                // Black closes in from the four edges.
                const uint32_t t = m.timer >= 3 ? uint32_t(m.timer - 2) : 0;
                const uint64_t cx = t >= 40 ? 120 : 120 * t / 40, cy = t >= 40 ? 80 : 80 * t / 40;
                // The rectangles are given in scaled pixels, so the screen size and the bar sizes
                // are all multiplied by the frame's scale.
                const uint64_t w = f->width * orvane_software_frame_scale(f), h = 160ull * orvane_software_frame_scale(f);
                const uint64_t s = orvane_software_frame_scale(f);
                orvane_software_frame_rect(f, 0, 0, w, cy * s, 0xFF000000u);
                orvane_software_frame_rect(f, 0, h - cy * s, w, cy * s, 0xFF000000u);
                orvane_software_frame_rect(f, 0, 0, cx * s, h, 0xFF000000u);
                orvane_software_frame_rect(f, w - cx * s, 0, cx * s, h, 0xFF000000u);
                if (m.timer == 13) orvane_screen_capture(f, "gp-retry-exit-13");
            } else if (m.state == 9) {
                orvane_software_frame_clear(f, 0xFF000000u);
            } else if (m.state == 8) {
                if (!image_drawn(orvane_frontend_image_draw(host->pack, kGameOverImage, f, 0, 0, 0, 0,
                                                            ORVANE_FRONTEND_SCREEN_WIDTH, ORVANE_FRONTEND_SCREEN_HEIGHT)))
                    return 0;
                orvane_screen_capture(f, "gp-game-over");
            }
            return draw_credit_icons(host, f) ? 1 : 0;
        }
        default: break;
    }
    const bool battle = host->form == ORVANE_GP_RESULTS_FORM_BATTLE;
    const char* board_name = battle ? "battle-board" : "quick-board";
    if (!draw_board(host, f)) return 0;
    const orvane_quick_results_opening& o = host->opening;
    // While the opening runs, states 8 and 9 draw the action window growing by its step; the
    // earlier states show the board alone. The finished menu is drawn further down, once state 10
    // is reached.
    if (!battle && o.state != 10) {
        if (o.state == 8 || o.state == 9) {
            if (host->results_art && host->results_art->menu_tiles) {
                if (!orvane_gp_results_render_action_window_open(host->results_art, o.step,
                                                                 host->replay_available ? 1 : 0, f))
                    return 0;
                if (o.step >= 3) orvane_screen_capture(f, "quick-window");
            }
        } else {
            orvane_screen_capture(f, board_name);
        }
    } else if (host->board_timer <= 60) {
        orvane_screen_capture(f, board_name);
    } else if (host->results_art && host->results_art->menu_tiles) {
        if (!orvane_gp_results_render_action_window(host->results_art, host->flow.cursor,
                                                    host->replay_available ? 1 : 0, host->clock, f))
            return 0;
        orvane_screen_capture(f, battle ? "battle-menu" : "quick-menu");
    }
    // When the variable names a file, the first frame drawn with the menu open is written there
    // once. A failed write returns 0 and so ends the host.
    const char* path = std::getenv("TOVA_RESULTS_FRAME");
    if (path && path[0] && !host->frame_written && host->board_timer > 60) {
        if (!orvane_software_frame_write_ppm(f, path)) return 0;
        host->frame_written = 1;
    }
    return 1;
}

// The racer's driver for the card: the player's own, the others by their character class.
uint32_t row_driver(const orvane_gp_results_host* host, uint8_t racer, uint8_t character) {
    // The player's own character is used when it is known, since a class lookup gives just the
    // character registered for that class. A missing pack or an unknown class gives 0.
    if (racer == 0 && host->player_character != 0) return host->player_character;
    orvane_content_character c{};
    if (!host->pack || orvane_content_registry_find_character_class(host->pack, character, &c) != ORVANE_CONTENT_OK)
        return 0;
    return c.character_id;
}

// The board's rows on the card: the Quick Run's eight times, or each Battle player's place and
// balloons.
void fill_board_rows(const orvane_gp_results_host* host, orvane_race_results_card* card) {
    if (!host->board_present) return;
    if (host->form == ORVANE_GP_RESULTS_FORM_BATTLE) {
        const orvane_battle_results& b = host->quick_table.battle;
        // The table's count is capped at 4 rows. The rank counts from 0 and the card's position
        // from 1, so rank 0 is shown as place 1.
        for (uint32_t k = 0; k < b.count && k < 4; ++k) {
            const orvane_battle_results_row& r = b.rows[k];
            orvane_race_results_row& row = card->rows[card->row_count++];
            row.driver_id = row_driver(host, r.racer, r.character);
            row.position = uint32_t(r.rank) + 1;
            row.highlight = r.racer == 0 ? 1 : 0;
            std::snprintf(row.time, sizeof row.time, "%u balloons", unsigned(r.balloons));
        }
        return;
    }
    const orvane_quick_results& q = host->quick_table.quick;
    for (uint32_t i = 0; i < 8; ++i) {
        const orvane_quick_results_row& r = q.rows[i];
        orvane_race_results_row& row = card->rows[card->row_count++];
        row.driver_id = row_driver(host, r.racer, r.character);
        // The place comes from the row's index, which again needs the table in finishing order.
        row.position = i + 1;
        row.highlight = r.racer == 0 ? 1 : 0;
        modern_menu_host_format_time(row.time, sizeof row.time, r.time);
        if (r.estimated) std::snprintf(row.second_line, sizeof row.second_line, "Estimated finish");
    }
}

// Builds a fresh card from the models' current state on each draw; it changes none of them, so
// input and timing stay the same as with the classic screens. Fields not set here stay zero.
int present_modern(orvane_gp_results_host* host) {
    const orvane_race_menu_calls* calls = host->menu_calls;
    orvane_race_results_card card{};
    card.pack = host->pack;
    card.course = host->course;
    card.tick = host->modern_ticks;
    const char* capture = "gp-retry-modern";
    switch (host->form) {
        // The title follows the session's own switch from race points to cup totals, so the
        // heading changes when the order of the rows does.
        case ORVANE_GP_RESULTS_FORM_STANDINGS:
            card.title = host->standings.order_switched ? "Cup standings" : "Race points";
            card.action_labels[0] = "Continue";
            card.action_count = 1;
            capture = host->standings.order_switched ? "gp-cumulative-modern" : "gp-standings-modern";
            for (uint32_t i = 0; i < 8; ++i) {
                orvane_race_results_row& row = card.rows[i];
                row.position = i + 1;
                std::snprintf(row.second_line, sizeof row.second_line, "%u points",
                              unsigned(host->standings.points_shown[i & 7]));
            }
            card.row_count = 8;
            break;
        case ORVANE_GP_RESULTS_FORM_RETRY:
            if (host->failure_menu.state == 8) {
                card.title = "Game over";
                card.action_labels[0] = "Continue";
                card.action_count = 1;
                capture = "gp-game-over-modern";
            } else if (host->failure_menu.state == 1 || host->failure_menu.state == 2 || host->failure_menu.state == 4) {
                card.title = "Quit Grand Prix?";
                card.action_labels[0] = "No, keep racing";
                card.action_labels[1] = "Yes, quit";
                card.action_count = 2;
                card.selection = host->failure_menu.confirm;
            } else {
                card.title = "Race complete";
                card.action_labels[0] = "Try again";
                card.action_labels[1] = "Quit";
                card.action_count = 2;
                card.selection = host->failure_menu.choice;
            }
            break;
        default: {
            const bool battle = host->form == ORVANE_GP_RESULTS_FORM_BATTLE;
            card.title = battle ? "Battle results" : "Quick Run results";
            const bool menu = host->board_timer > 60;
            fill_board_rows(host, &card);
            if (menu) {
                // Each row says the action its code carries, in the order the art gives.
                uint8_t items[5];
                menu_items(host, items);
                for (int i = 0; i < 5; ++i) {
                    card.action_labels[i] = modern_menu_host_result_action_label(items[i]);
                    if (items[i] == ORVANE_GP_RESULTS_REPLAY && !host->replay_available)
                        card.disabled_actions |= uint8_t(1u << i);
                }
                card.action_count = 5;
                card.selection = host->flow.cursor;
            } else {
                card.action_labels[0] = "Continue";
                card.action_count = 1;
                card.subtitle = "Race complete";
            }
            capture = battle ? (menu ? "battle-actions-modern" : "battle-results-modern")
                             : (menu ? "quick-actions-modern" : "quick-results-modern");
            break;
        }
    }
    // The callback is called without a null check: modern is set only with a call table and a menu
    // host, and a table used that way must supply present_results.
    return calls->present_results(host->menu_host, host->renderer, &host->frame, 0, &card, capture);
}

// Sends a press and its release through the same event path as a real key. The press waits in
// pending for the next tick, and the release clears held, so no repeat starts.
void key_press(orvane_gp_results_host* host, SDL_Keycode key) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);  // braces would set only the union's first member
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = key;
    e.key.down = true;
    orvane_gp_results_host_event(host, &e);
    e.type = SDL_EVENT_KEY_UP;
    e.key.down = false;
    orvane_gp_results_host_event(host, &e);
}

}  // namespace

int gp_host_lifecycle_take(orvane_frame_scheduler* scheduler, const orvane_gp_audio_calls* audio, uint64_t now_ns) {
    // Background is handled before foreground, so when both are reported at once the host ends up
    // running with its sound on. The bits are returned because the caller has its own focus and
    // input to update.
    const int life = orvane_mobile_lifecycle_take();
    if (life & ORVANE_LIFECYCLE_BACKGROUND) {
        orvane_mobile_touch_clear();
        // Releases keys held at the moment of leaving, whose key-up events may never arrive.
        SDL_ResetKeyboard();
        // Restarting the scheduler at the present time keeps the time spent away from turning into
        // a burst of ticks on return.
        orvane_frame_scheduler_reset(scheduler, now_ns, 0);
        gp_audio_set_paused(audio, 1);
    }
    if (life & ORVANE_LIFECYCLE_FOREGROUND) {
        orvane_frame_scheduler_reset(scheduler, now_ns, 1);
        gp_audio_set_paused(audio, 0);
    }
    if (life & ORVANE_LIFECYCLE_TERMINATING) orvane_mobile_touch_clear();
    return life;
}

// The audio wrappers share one rule: with no call table or no such callback they report success,
// so a host without sound runs normally. A callback that is present and returns 0 is passed on as
// a failure, which the ticks treat as the end of the host.
int gp_audio_set_paused(const orvane_gp_audio_calls* a, int paused) {
    return a && a->set_paused ? (a->set_paused(a->context, paused) ? 1 : 0) : 1;
}
int gp_audio_menu_cue(const orvane_gp_audio_calls* a, uint16_t cue) {
    return a && a->menu_cue ? (a->menu_cue(a->context, cue) ? 1 : 0) : 1;
}
int gp_audio_render(const orvane_gp_audio_calls* a) { return a ? call_or_succeed(a->render, a->context) : 1; }
int gp_audio_render_race(const orvane_gp_audio_calls* a, uint16_t buttons, const void* snapshot) {
    return a && a->render_race ? (a->render_race(a->context, buttons, snapshot) ? 1 : 0) : 1;
}
int gp_audio_horn(const orvane_gp_audio_calls* a) { return a ? call_or_succeed(a->horn, a->context) : 1; }
int gp_audio_begin_ceremony(const orvane_gp_audio_calls* a, uint16_t song) {
    return a && a->begin_ceremony ? (a->begin_ceremony(a->context, song) ? 1 : 0) : 1;
}
int gp_audio_fade_ceremony(const orvane_gp_audio_calls* a) {
    return a ? call_or_succeed(a->fade_ceremony, a->context) : 1;
}
int gp_audio_queue_pause(const orvane_gp_audio_calls* a, int paused) {
    return a && a->queue_pause ? (a->queue_pause(a->context, paused) ? 1 : 0) : 1;
}

orvane_gp_results_host* orvane_quick_results_begin(const orvane_ui_text_overrides* text, const uint32_t* picture,
                                                   int replay_available, const orvane_gp_audio_calls* audio,
                                                   SDL_Renderer* renderer, SDL_Texture* texture,
                                                   const orvane_gp_results_asset* results_art,
                                                   const orvane_race_results* table) {
    // The art is kept by pointer and must outlive the host, while the text and the table are
    // copied. Checking it before fresh_host means there is nothing to release on this path.
    if (!results_art) return nullptr;
    orvane_gp_results_host* host = fresh_host(picture, renderer, texture, audio);
    if (!host) return nullptr;
    if (text) host->text_overrides = *text;
    host->form = ORVANE_GP_RESULTS_FORM_QUICK;
    host->results_art = results_art;
    host->replay_available = replay_available ? 1 : 0;
    orvane_gp_results_flow_init(&host->flow);
    host->flow.state = kFlowSelection;
    orvane_quick_results_opening_init(&host->opening);
    if (table) {
        host->quick_table = *table;
        host->board_present = 1;
    } else {
        // Without a table there is no board to slide in, so the opening starts finished and the
        // timer at 61: the first tick already runs the menu.
        host->opening.state = 10;
        host->opening.step = 6;
        host->board_timer = kBoardOpen;
    }
    if (!gp_audio_begin_ceremony(&host->audio, 17)) {
        release(host);
        return nullptr;
    }
    return host;
}

orvane_gp_results_host* orvane_battle_results_begin(const orvane_ui_text_overrides* text, const uint32_t* picture,
                                                    const orvane_gp_audio_calls* audio, SDL_Renderer* renderer,
                                                    SDL_Texture* texture, const orvane_gp_results_asset* results_art,
                                                    const orvane_race_results* table, uint32_t value) {
    if (!table) return nullptr;
    // Reuses the Quick Run begin without a table, which marks the opening as finished, and without
    // a replay. The timer must then go back to 0, or the menu would open before the board had its
    // time. The form is changed last because the shared begin sets it to the Quick Run.
    orvane_gp_results_host* host =
        orvane_quick_results_begin(text, picture, 0, audio, renderer, texture, results_art, nullptr);
    if (!host) return nullptr;
    host->form = ORVANE_GP_RESULTS_FORM_BATTLE;
    host->board_timer = 0;
    host->board_present = 1;
    host->quick_table = *table;
    host->battle_value = value;
    return host;
}

orvane_gp_results_host* orvane_gp_retry_begin(const orvane_asset_pack* pack, const uint32_t* picture, uint8_t credits,
                                              SDL_Renderer* renderer, SDL_Texture* texture,
                                              const orvane_gp_audio_calls* audio) {
    // Accepts 0 to 3 credits. The pack is kept by pointer for drawing and must outlive the host.
    if (!pack || credits > 3) return nullptr;
    orvane_gp_results_host* host = fresh_host(picture, renderer, texture, audio);
    if (!host) return nullptr;
    host->form = ORVANE_GP_RESULTS_FORM_RETRY;
    host->pack = pack;
    if (!orvane_ui_text_load(pack, &host->text_overrides) || !orvane_gp_failure_menu_init(&host->failure_menu, credits)) {
        release(host);
        return nullptr;
    }
    orvane_native_image credit{};
    // Looked up once here, so a pack without the credit image leaves the icons out and the retry
    // window still works.
    host->credit_image = orvane_frontend_image_open(pack, kCreditImage, &credit) == ORVANE_FRONTEND_DRAWN ? 1 : 0;
    return host;
}

orvane_gp_results_host* orvane_gp_standings_begin(const orvane_ui_text_overrides* text,
                                                  const orvane_gp_standings_asset* standings_art,
                                                  const orvane_gp_cup_session* record, SDL_Renderer* renderer,
                                                  SDL_Texture* texture, const orvane_gp_audio_calls* audio) {
    if (!standings_art || !record) return nullptr;
    // fresh_host refuses a null picture, and this form has none, so it gets a black one of full
    // screen size.
    static const uint32_t black[240 * 160] = {};
    orvane_gp_results_host* host = fresh_host(black, renderer, texture, audio);
    if (!host) return nullptr;
    if (text) host->text_overrides = *text;
    host->form = ORVANE_GP_RESULTS_FORM_STANDINGS;
    host->standings_art = standings_art;
    if (orvane_gp_standings_session_init(&host->standings, record) != 0) {
        release(host);
        return nullptr;
    }
    // The standings ticks never write the result, so the follow-up taken from the cup record here
    // is what the end call returns.
    host->result = record->follow_up;
    return host;
}

void orvane_gp_results_host_modern(orvane_gp_results_host* host, const orvane_asset_pack* pack, int modern,
                                   uint32_t player_character, uint32_t course, const orvane_race_menu_calls* calls,
                                   void* menu_host) {
    if (!host) return;
    // Replaces the pack given at begin, even with null, so the retry form must be handed its pack
    // again here.
    host->pack = pack;
    // The modern card needs both the call table and the menu host; with either missing the classic
    // screens stay. The two pointers are stored regardless, so events and the closing call reach
    // the menu host even when the classic screens are drawn.
    host->modern = modern && calls && menu_host ? 1 : 0;
    host->player_character = player_character;
    host->course = course;
    host->menu_calls = calls;
    host->menu_host = menu_host;
}

void orvane_gp_results_board_art(orvane_gp_results_host* host, const orvane_gp_standings_asset* standings_art,
                                 uint8_t header_variant) {
    // Needed for the boards: draw_board shows nothing until the standings art is set. The art is
    // kept by pointer.
    if (!host) return;
    host->standings_art = standings_art;
    host->board_variant = header_variant;
}

void orvane_gp_results_source_clock(orvane_gp_results_host* host, uint32_t value) {
    // Sets the starting phase of the pulsing colours. The Battle form is left out because its
    // clock counts from the moment its menu starts.
    if (host && host->form != ORVANE_GP_RESULTS_FORM_BATTLE) host->clock = value;
}
void orvane_gp_results_set_race_background(orvane_gp_results_host* host, orvane_gp_results_background callback,
                                           void* context) {
    if (!host) return;
    host->background_callback = callback;
    host->background_context = context;
}
void orvane_gp_results_failure_palette(orvane_gp_results_host* host, const orvane_gp_results_asset* art) {
    // Gives the retry window its pulsing colours. The first art set stays, and without it the
    // window is drawn in its image's own colours.
    if (host && host->form == ORVANE_GP_RESULTS_FORM_RETRY && !host->results_art) host->results_art = art;
}
void orvane_gp_results_allow_skip(orvane_gp_results_host* host) {
    if (!host) return;
    host->skip_allowed = 1;
    host->standings.skip_allowed = 1;
}
void orvane_gp_results_skip_transfer(orvane_gp_results_host* host) {
    // Acts from state 0 alone, so a late or repeated call cannot move the session back.
    if (host && host->form == ORVANE_GP_RESULTS_FORM_STANDINGS && host->standings.state == 0) host->standings.state = 1;
}

int orvane_gp_results_failure_exiting(const orvane_gp_results_host* host) {
    if (!host || host->form != ORVANE_GP_RESULTS_FORM_RETRY) return 0;
    const uint32_t s = host->failure_menu.state;
    // States 5 and 7 are the black closing in, and state 9 is the full black screen.
    return s == 5 || s == 7 || s == 9;
}
int orvane_gp_results_failure_advances_portraits(const orvane_gp_results_host* host) {
    if (!host || host->form != ORVANE_GP_RESULTS_FORM_RETRY) return 0;
    return host->failure_menu.state == 0 || host->failure_menu.state == 10;
}
int orvane_gp_results_failure_hud_visible(const orvane_gp_results_host* host) {
    if (!host) return 0;
    // There is no check of the form: the failure menu is all zero in the other forms, so state 0
    // makes them report visible. During the exit states the answer is yes only while the timer is
    // still 0.
    const uint32_t s = host->failure_menu.state;
    if (s == 5 || s == 7 || s == 9) return host->failure_menu.timer == 0;
    return 1;
}

void orvane_gp_results_host_event(orvane_gp_results_host* host, const SDL_Event* event) {
    if (!host || !event) return;
    if (host->menu_host && host->menu_calls && host->menu_calls->event) host->menu_calls->event(host->menu_host, event);
    orvane_mobile_touch_event(event, host->renderer);
    const uint32_t type = event->type;
    // Must run before the device handler below, which is given the address of host->gamepad and
    // may change it. The id can be compared only while the old handle is in place. The releases of
    // a removed pad will not come, so its held buttons are dropped.
    if ((type == SDL_EVENT_GAMEPAD_REMOVED || type == SDL_EVENT_GAMEPAD_REMAPPED) && host->gamepad &&
        event->gdevice.which == SDL_GetGamepadID(host->gamepad))
        clear_input(host);
    orvane_sdl_gamepad_device_event(&host->gamepad, event);
    // Keys, the host's gamepad and the system back key, by the menus' table; back backs out as the
    // form allows, only a quit request ends the game.
    if (host->focused) {
        const orvane_menu_edges edges = orvane_menu_event(event, host->gamepad);
        // Taps count as presses but are not added to held, so a tap moves the cursor once and
        // cannot start a repeat.
        take_presses(host, uint16_t(edges.pressed.actions | edges.tapped.actions));
        host->held = uint16_t((host->held | edges.pressed.actions) & ~edges.released.actions);
    }
    switch (type) {
        case SDL_EVENT_QUIT: host->quit = 1; break;
        case SDL_EVENT_WINDOW_FOCUS_GAINED: host->focused = 1; break;
        case SDL_EVENT_WINDOW_FOCUS_LOST:
            orvane_mobile_touch_clear();
            host->focused = 0;
            clear_input(host);
            break;
        case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        case SDL_EVENT_WINDOW_EXPOSED: host->redraw = 1; break;
        default: break;
    }
}

int orvane_gp_results_host_frame(orvane_gp_results_host* host, uint64_t now_ns) {
    // Returns -1 after a failure, 1 when the host is finished or was asked to quit, and 0 to go
    // on. After anything but 0 the caller should stop calling and end the host.
    if (!host || host->failed) return -1;
    if (host->quit) return 1;
    const int life = gp_host_lifecycle_take(&host->scheduler, &host->audio, now_ns);
    if (life & ORVANE_LIFECYCLE_BACKGROUND) {
        host->focused = 0;
        // clear_input does not touch this flag, so it is cleared here; a back pressed before
        // leaving would otherwise act on return.
        host->back_armed = 0;
        clear_input(host);
    }
    if (life & ORVANE_LIFECYCLE_FOREGROUND) {
        host->focused = 1;
        host->redraw = 1;
    }
    if (life & ORVANE_LIFECYCLE_TERMINATING) {
        host->quit = 1;
        return 1;
    }
    // Touch presses join before take_back runs, so a touch back is turned into a confirm in this
    // same frame.
    take_presses(host, orvane_menu_button_actions(orvane_mobile_touch_take_pressed()));
    take_back(host);

    uint16_t values[ORVANE_FRAME_MAX_TICKS];
    uint32_t due = 0, dropped = 0;
    if (orvane_frame_scheduler_update(&host->scheduler, now_ns, host->focused ? 1 : 0, 0, values,
                                      ORVANE_FRAME_MAX_TICKS, &due, &dropped) != 0) {
        fail(host, "results clock");
        return -1;
    }
    // The form is tested before each tick, so a host that finishes early in a batch of due ticks
    // does not tick past its end.
    for (uint32_t t = 0; t < due && !form_finished(host); ++t) {
        // Only the first tick of a frame gets the presses. With three ticks due, one DOWN moves
        // the cursor one row, not three.
        const orvane_button_word presses = t == 0 ? host->pending : 0;
        int ok = 1;
        if (host->modern) ++host->modern_ticks;
        switch (host->form) {
            case ORVANE_GP_RESULTS_FORM_STANDINGS: ok = standings_tick(host, presses); break;
            case ORVANE_GP_RESULTS_FORM_RETRY: ok = retry_tick(host, presses); break;
            default: ok = quick_tick(host, presses); break;
        }
        if (!ok) {
            fail(host, "results tick");
            return -1;
        }
        // The back request lasts until a tick has run. If none is due, it stays armed and
        // take_back repeats its work next frame, which only sets the same values again.
        host->back_armed = 0;
    }
    // Presses are dropped only when ticks were due; on a fast display a press that falls between
    // two ticks waits for the next one.
    if (due) {
        host->pending = 0;
        host->redraw = 1;
    }
    if (!host->redraw) return form_finished(host);
    if (host->modern) {
        if (!present_modern(host)) {
            fail(host, "modern results card");
            return -1;
        }
    } else {
        if (!draw_classic(host) || !orvane_software_frame_present(host->renderer, host->texture, &host->frame, 0)) {
            fail(host, "results presentation");
            return -1;
        }
    }
    // Cleared only after a successful draw. Frames without a due tick or a window change return
    // above without drawing.
    host->redraw = 0;
    return form_finished(host);
}

// Frees the host, so the pointer must not be used afterwards; the result and quit flag are read
// out first. Returns 1 for a failed or null host, and with null the outputs are left untouched.
int orvane_gp_results_host_end(orvane_gp_results_host* host, uint8_t* out_action, uint8_t* out_quit) {
    if (!host) return 1;
    if (out_action) *out_action = host->result;
    if (out_quit) *out_quit = host->quit;
    const int failed = host->failed ? 1 : 0;
    release(host);
    return failed;
}

uint8_t orvane_quick_results_aid_target(int replay_wanted) {
    return replay_wanted ? ORVANE_GP_RESULTS_REPLAY : ORVANE_GP_RESULTS_CHANGE_COURSE;
}

// Meant to be called again and again: each call presses at most one key, moving down a row at a
// time until the cursor is on the wanted action, then Return.
void orvane_quick_results_aid(orvane_gp_results_host* host, int replay_wanted) {
    if (!host || !is_quick_form(host) || host->flow.state != kFlowSelection) return;
    // With the variable set, the modern card is left alone for its first 40 ticks.
    if (host->modern && std::getenv("TOVA_AID_RESULTS_HOLD") && host->modern_ticks < 40) return;
    uint8_t items[5];
    menu_items(host, items);
    const uint8_t target = orvane_quick_results_aid_target(replay_wanted);
    const bool on_target = host->flow.cursor < 5 && items[host->flow.cursor] == target;
    if (host->form == ORVANE_GP_RESULTS_FORM_BATTLE) {
        // Before the board time is over Return skips the board; after that it confirms only on the
        // target row.
        key_press(host, host->board_timer < kBoardOpen || on_target ? SDLK_RETURN : SDLK_DOWN);
        return;
    }
    // The Quick Run opening gets a Return in state 5 alone. In its other states before 10 no key
    // is sent, and the slide goes on by itself.
    if (host->opening.state == 5) key_press(host, SDLK_RETURN);
    else if (host->opening.state == 10) key_press(host, on_target ? SDLK_RETURN : SDLK_DOWN);
}
