// The running host's events and frames, and what the shell does when a host ends.
#include "shell/host_handoffs.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstring>

#include "shell/aid_hooks.h"
#include "platform/frame_scheduler.h"
#include "platform/touch_overlay.h"
#include "shell/race_start.h"
#include "frontend/ceremony_session.h"
#include "frontend/input_replay.h"
#include "mods/mod_identity.h"
#include "ui/modern_menu_race_calls.h"

namespace {

// Sends the flow back from the race page to `page`, notes it in the frontend record and gives the
// menus their music back. False when the flow refuses the page (nothing else done), the record
// line fails (failed set, the close names the replay status) or the menu audio refuses (failed
// step "menu audio return").
bool return_to_page(game_application* app, uint32_t page, bool* refused) {
    *refused = false;
    if (!orvane_frontend_flow_cancel_race_to(&app->flow, page)) {
        *refused = true;
        return false;
    }
    if (app->record_file) {
        app->replay_status = orvane_frontend_input_replay_write_cancel_file(app->record_file, &app->flow);
        if (app->replay_status != 0) {
            app->failed = 1;
            return false;
        }
    }
    if (app->audio && !route_audio_return_menu(app->audio)) {
        game_shell_fail(app, "menu audio return");
        return false;
    }
    return true;
}

// After a race host, when nothing failed.
void back_from_race_host(game_application* app) {
    game_shell_change_owner(app);
    orvane_mobile_touch_clear();
}

uint32_t time_trial_page(uint32_t target) {
    switch (target) {
        case 1: return ORVANE_PAGE_COURSE;
        case 2: return ORVANE_PAGE_CHARACTER;
        case 3: return ORVANE_PAGE_MODE;
        default: return 0;  // refused by the flow
    }
}

// Action 7: the finished cup becomes a ceremony session, its outcome is saved, the menus learn
// the new cup access, and the ceremony host begins. Sets the failed step on the first failure.
void begin_ceremony(game_application* app, const orvane_gp_host_result& result) {
    orvane_gp_ceremony_session session{};
    if (!result.has_cup_session || orvane_gp_ceremony_session_init(&session, &result.cup_session) != 0) {
        game_shell_fail(app, "GP ceremony setup");
        return;
    }
    orvane_gp_ceremony_outcome outcome = orvane_gp_ceremony_outcome_of(&session);
    // A cup whose progress cannot be written still has its ceremony: only the save is lost (its
    // line is printed), and the next cup's save tries again.
    const bool saved = persist_cup_ceremony(&outcome) != 0;
    orvane_gp_ceremony_take_unlocks(&session, &outcome);
    if (!refresh_gp_cup_access_with_suffix(&app->flow, &app->cup_access, orvane_mod_identity_progress_suffix())) {
        game_shell_fail(app, "GP ceremony setup");
        return;
    }
    if (app->aid) {
        std::printf("GP menu ceremony: coins=%u extra-unlocked=%u rank=%u rating=%u score=%d\n",
                    unsigned(session.coin_total), unsigned(session.extra_cup_unlocked), unsigned(session.place),
                    unsigned(session.rank_grade), int(session.driving_score));
        std::fflush(stdout);
    }
    const orvane_gp_audio_calls audio = game_shell_gp_audio_calls(app);
    const orvane_settings& s = app->settings;
    app->ceremony_host = orvane_gp_ceremony_host_begin(app->pack, &session, app->flow.character_id, app->window,
                                                       app->renderer, app->texture, &audio);
    if (!app->ceremony_host || !orvane_gp_ceremony_host_video(app->ceremony_host, s.internal_scale, s.fit_scaling)) {
        game_shell_fail(app, "GP ceremony begin");
        return;
    }
    const orvane_race_menu_calls calls = modern_menu_race_calls();
    orvane_gp_ceremony_host_modern(app->ceremony_host, s.classic_menus ? 0 : 1, &calls);
    if (s.wide_ui_backgrounds) orvane_gp_ceremony_host_aspect(app->ceremony_host, s.aspect_width);
    if (app->flow.instant_transitions) orvane_gp_ceremony_host_allow_skip(app->ceremony_host);
    if (!saved) orvane_gp_ceremony_host_notice(app->ceremony_host, "Cup progress could not be saved");
    app->ceremony_frames = 0;
}

// The ceremony host has ended: quit, or back to the mode and class page.
void ceremony_finished(game_application* app, int frame_result, int end_status, uint8_t quit) {
    if (frame_result < 0 || end_status != 0) {
        game_shell_fail(app, "GP ceremony frame");
        return;
    }
    if (quit) {
        app->quit = 1;
        return;
    }
    // The menu music comes back right after the flow, before the record's cancel line.
    if (!orvane_frontend_flow_cancel_race_to(&app->flow, ORVANE_PAGE_MODE) ||
        (app->audio && !route_audio_return_menu(app->audio))) {
        game_shell_fail(app, "GP ceremony menu return");
        return;
    }
    if (app->record_file) {
        app->replay_status = orvane_frontend_input_replay_write_cancel_file(app->record_file, &app->flow);
        if (app->replay_status != 0) {
            app->failed = 1;
            return;
        }
    }
    game_shell_aids().ceremony_returned(app);
    app->cup_in_progress = 0;
    if (!app->failed) game_shell_change_owner(app);
}

// The GP results action: the page the flow returns to, or 0 when it stays on the race page.
// Sets the failed step when the action cannot be carried out.
uint32_t gp_action(game_application* app, const orvane_gp_host_result& result) {
    const bool grand_prix = app->flow.mode == 0;
    switch (result.next_action) {
        case 1:
            if (!grand_prix) {
                app->quick_run_replay_requested = 0;
                return 0;
            }
            if (app->retry_credits == 0) {
                game_shell_fail(app, "GP retry without credit");
                return 0;
            }
            --app->retry_credits;
            if (app->cup_in_progress && app->cup_retry_credits > 0) --app->cup_retry_credits;
            app->retry_in_progress = 1;
            return 0;
        case 2: return grand_prix ? 0u : uint32_t(ORVANE_PAGE_CHARACTER);
        case 3: return ORVANE_PAGE_COURSE;
        case 4: return ORVANE_PAGE_MODE;
        case 6:
            if (app->flow.mode == 2 && app->quick_run_has_replay) {
                app->quick_run_replay_requested = 1;
                return 0;
            }
            game_shell_fail(app, "Quick Run replay unavailable");
            return 0;
        case 7:
            // The flow stays on the race page while the ceremony runs.
            begin_ceremony(app, result);
            return 0;
        case 8: {
            const bool next_allowed =
                (result.cup_flags & ORVANE_GP_CUP_NEXT_RACE_MASK) == ORVANE_GP_CUP_NEXT_RACE_ALLOWED;
            if (!result.has_cup_session || result.standings_page != ORVANE_GP_STANDINGS_SHOWN || !next_allowed) {
                game_shell_fail(app, "GP standings transition");
                return 0;
            }
            orvane_gp_cup_session next{};
            if (orvane_gp_cup_session_advance(&result.cup_session, &app->cup, &next) != ORVANE_GP_CUP_OK) {
                game_shell_fail(app, "GP next-race handoff");
                return 0;
            }
            app->cup_progress = next;
            app->cup_in_progress = 1;
            app->flow.race_course_id = next.course_id;
            app->flow.course = next.race_index;
            return 0;
        }
        default:
            game_shell_fail(app, "GP results action");
            return 0;
    }
}

}  // namespace

uint64_t game_shell_now(const game_application* app) {
    return app->aid ? app->aid_clock_ns : frontend_now_ns(app->frequency);
}

void game_shell_change_owner(game_application* app) {
    orvane_menu_input_unhold(&app->menu_input);
    app->input_reset = 1;
    app->redraw = 1;
    orvane_frame_scheduler_reset(&app->scheduler, game_shell_now(app), int(app->running));
}

int game_shell_host_running(const game_application* app) {
    return app->session != nullptr || app->gp_host != nullptr || app->ceremony_host != nullptr;
}

int game_shell_host_event(game_application* app, const SDL_Event* event) {
    if (app->ceremony_host) {
        orvane_gp_ceremony_host_event(app->ceremony_host, event);
        return 1;
    }
    if (app->gp_host) {
        orvane_gp_host_event(app->gp_host, event);
        return 1;
    }
    if (!app->session) return 0;
    if (event->type == SDL_EVENT_WINDOW_FOCUS_GAINED) {
        app->running = 1;
    } else if (event->type == SDL_EVENT_WINDOW_FOCUS_LOST) {
        app->running = 0;
        orvane_menu_input_unhold(&app->menu_input);
    }
    orvane_time_trial_host_event(app->session->host, event);
    return 1;
}

int game_shell_host_frame(game_application* app) {
    if (app->ceremony_host && !app->session) {
        // Aid runs continue the ceremony by a Return press before every 120th frame.
        if (app->aid && ++app->ceremony_frames % 120 == 0) {
            SDL_Event press;
            std::memset(&press, 0, sizeof press);  // braces would set only the union's first member
            press.type = SDL_EVENT_KEY_DOWN;
            press.key.key = SDLK_RETURN;
            press.key.down = true;
            orvane_gp_ceremony_host_event(app->ceremony_host, &press);
        }
        const int frame = orvane_gp_ceremony_host_frame(app->ceremony_host, game_shell_now(app));
        if (frame == 0) {
            if (!app->aid) SDL_Delay(1);
            return 1;
        }
        uint8_t quit = 0;
        const int end = orvane_gp_ceremony_host_end(app->ceremony_host, &quit);
        app->ceremony_host = nullptr;
        ceremony_finished(app, frame, end, quit);
        return 1;
    }
    if (app->gp_host) {
        const int frame = orvane_gp_host_frame(app->gp_host);
        if (frame == 0) return 1;
        orvane_gp_host_result result{};
        const int end = orvane_gp_host_end(app->gp_host, &result);
        app->gp_host = nullptr;
        game_shell_gp_finished(app, frame, end, &result);
        return 1;
    }
    selected_session* session = app->session;
    if (!session) return 0;
    // The Time Trial host paces itself: no sleep after its frame.
    const int frame = orvane_time_trial_host_frame(session->host);
    if (frame == 0) return 1;
    orvane_time_trial_host_result result{};
    const int end = orvane_time_trial_host_end(session->host, &result);
    session->host = nullptr;
    release_selected_session(session);
    app->session = nullptr;
    game_shell_time_trial_finished(app, frame, end, &result);
    return 1;
}

void game_shell_end_hosts(game_application* app) {
    if (app->ceremony_host) {
        orvane_gp_ceremony_host_end(app->ceremony_host, nullptr);
        app->ceremony_host = nullptr;
    }
    if (app->gp_host) {
        orvane_gp_host_end(app->gp_host, nullptr);
        app->gp_host = nullptr;
    }
    if (!app->session) return;
    orvane_time_trial_host_end(app->session->host, nullptr);
    release_selected_session(app->session);
    app->session = nullptr;
}

void game_shell_time_trial_finished(game_application* app, int frame_result, int end_status,
                                    const orvane_time_trial_host_result* result) {
    app->last_race_words[0] = result->frame_counter;
    app->last_race_words[1] = result->frame_counter_last;
    if (frame_result < 0 || end_status != 0) game_shell_fail(app, "race scene frame");
    // The developer aid checks of a finished Time Trial; the first failure keeps its step.
    if (!app->failed) game_shell_aids().time_trial_check(app, result);
    if (app->failed) return;
    if (result->quit_requested) {
        app->quit = 1;
        return;
    }
    // Fixed texts: the close must never print whatever SDL error happens to be left over.
    if (!result->return_to_menu || result->return_target == 0) {
        game_shell_fail(app, "Time Trial ended without a menu return");
        return;
    }
    bool refused = false;
    if (!return_to_page(app, time_trial_page(result->return_target), &refused)) {
        if (refused) game_shell_fail(app, "Time Trial menu return");
        return;
    }
    back_from_race_host(app);
}

void game_shell_gp_finished(game_application* app, int frame_result, int end_status,
                            const orvane_gp_host_result* result) {
    app->last_race_words[0] = result->race_words[0];
    app->last_race_words[1] = result->race_words[1];
    if (app->cup_in_progress) {
        app->cup_race_words[0] = result->race_words[0];
        app->cup_race_words[1] = result->race_words[1];
    }
    if (frame_result < 0 || end_status != 0) game_shell_fail(app, "GP race frame");
    // A Quick Run recording that reached its results can be replayed; a replay leaves it complete.
    if (app->flow.mode == 2 && app->quick_run_input) app->quick_run_has_replay = app->quick_run_input->complete;
    // Aid runs with the shell route flag take the result here and end with their PASS line.
    if (app->failed || game_shell_aids().gp_route(app, result)) return;
    if (result->quit_requested) {
        app->quit = 1;
        return;
    }
    uint32_t page = ORVANE_PAGE_COURSE;
    if (result->finished_with_results) {
        if (result->results_scene_request != 1) {
            game_shell_fail(app, "GP results scene request");
            return;
        }
        if (app->quick_run_replay_requested) app->quick_run_replay_used = 1;
        game_shell_aids().gp_results(app, result);
        page = gp_action(app, *result);
        if (app->failed) return;
    }
    if (page != 0) {
        bool refused = false;
        if (!return_to_page(app, page, &refused)) {
            if (refused) game_shell_fail(app, "GP results frontend handoff");
            return;
        }
        app->cup_in_progress = 0;
        app->retry_in_progress = 0;
        app->quick_run_replay_requested = 0;
        if (!game_shell_aids().gp_returned(app, result)) return;
    }
    // Staying on the race page: the next menu frame begins the retry, the replay or the next race.
    back_from_race_host(app);
}
