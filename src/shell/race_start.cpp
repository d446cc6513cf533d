// Race start from the menus, the Time Trial session, the course page's records and the recording
// of a finished cup.
#include "shell/race_start.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "shell/game_shell_internal.h"
#include "shell/host_handoffs.h"
#include "ui/modern_menu_host.h"
#include "ui/modern_menu_race_calls.h"
#include "shell/shell_pages.h"
#include "audio/route_audio_scene.h"
#include "platform/touch_overlay.h"
#include "import/data_directory.h"
#include "mods/mod_identity.h"
#include "pack/course_open.h"
#include "frontend/frontend_config.h"
#include "hosts/gp_host.h"
#include "hosts/multi_race_host.h"
#include "frontend/input_replay.h"
#include "pack/gp_rules.h"
#include "platform/startup_timing.h"

namespace {

// An exact count, not a minimum: selectors_complete refuses a table of 16 or 18 entries just as it
// refuses a missing one.
constexpr uint64_t kItemHudSelectors = 17;

// One observer for the whole process, null until selected_session_observe_content sets it.
// prepare_selected_session calls it before it checks the opened content for completeness.
selected_session_content_observer content_observer = nullptr;

// Records the failed step in the shell and yields -1, so that a start function can leave with a
// single return and still keep the contract of game_shell_begin_race.
int fail(game_application* app, const char* step) {
    game_shell_fail(app, step);
    return -1;
}

// A variable that is set but empty counts as unset, so callers test only for null. The returned
// text belongs to the environment and must not be freed.
const char* env_or_null(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] ? value : nullptr;
}

// The rules a Time Trial cannot run without; a pack from an older import lacks them.
bool rules_complete(const orvane_race_rules& rules) {
    return rules.driver_art != nullptr && rules.driver_affine != nullptr;
}

bool selectors_complete(const orvane_presentation& presentation) {
    return presentation.hud.item_graphics != nullptr && presentation.hud.item_graphic_count == kItemHudSelectors;
}

// Opens the course's race and presentation for a selection, mirrored as the process says.
bool open_course(const orvane_asset_pack* pack, const orvane_content_selection& selection, orvane_recovered_race* race,
                 orvane_race_rules* rules, orvane_presentation_store* store, orvane_presentation* presentation) {
    // Read once and passed to both opens, so the race and its presentation cannot disagree about
    // mirroring. The race has to be opened first, because the presentation open takes the race and
    // the rules as inputs; if the race fails, the presentation is not tried.
    const int mirror = orvane_mod_identity_mirror();
    return orvane_course_open_race(pack, &selection, race, rules, mirror) == 0 &&
           orvane_course_open_presentation(pack, &selection, race, rules, store, presentation, mirror) == 0;
}

// The voice of the race: the character whose voice the chosen driver borrows, else its own.
uint32_t race_voice(const game_application* app, uint32_t character) {
    orvane_content_character voice{};
    // A failed lookup is not an error here: the race goes on with the character's own id as the
    // voice.
    if (orvane_content_registry_voice_driver(app->pack, character, &voice) != ORVANE_CONTENT_OK) return character;
    if (app->aid && voice.character_id != character)
        std::printf("race voice: character=%u voice=%u\n", character, voice.character_id);
    return voice.character_id;
}

}  // namespace

// Copies settings, flow choices and shell state into the launch record and touches none of the
// fields prepare_selected_session fills, such as rules, scene, window and callbacks. Both must
// have run on the same record before the host begins.
void game_shell_fill_launch_options(game_application* app, orvane_time_trial_host_launch* out) {
    orvane_time_trial_host_launch& launch = *out;
    const orvane_settings& s = app->settings;
    const orvane_frontend_flow& flow = app->flow;
    launch.render_fps = s.render_fps;
    launch.interpolate = s.interpolate;
    launch.internal_scale = s.internal_scale;
    launch.present_mode = s.fit_scaling;
    launch.logical_width = s.aspect_width;
    // The ghost: the slot the player chose, switched off by the option of that kind of ghost,
    // and required when it is on and the course offers any ghost at all.
    launch.ghost_slot = flow.ghost_cursor;
    // Bit 0 switches off the ghost at cursor 0 and bit 1 switches off the ghost at every other
    // cursor. With options 2 and cursor 3 the shift is 1 and off becomes 1; with options 2 and
    // cursor 0 the shift is 0 and off stays 0.
    uint8_t off = (flow.time_trial_options >> (flow.ghost_cursor != 0 ? 1 : 0)) & 1u;
    launch.ghost_unavailable = off;
    // The conditional applies to the whole conjunction: 1 needs both a ghost that is not switched
    // off and a course with at least one choice.
    launch.ghost_requested = !off && flow.ghost_choices != 0 ? 1 : 0;
    launch.data_directory = app->aid ? app->aid->save_directory : nullptr;
    launch.developer_run = app->aid ? 1 : 0;
    launch.leave_results = app->aid && app->aid->shell_route ? 1 : 0;
    launch.rumble = s.rumble;
    launch.input_display = s.input_display;
    // The setting is stored the other way round: classic menus on means modern menus off.
    launch.modern_menus = s.classic_menus ? 0 : 1;
    launch.menu_calls = modern_menu_race_calls();
    launch.script_host = app->race_scripts;
    launch.frame_counter[0] = app->last_race_words[0];
    launch.frame_counter[1] = app->last_race_words[1];
    launch.frame_mode = s.artwork_lod;
    launch.models_3d = s.race_renderer;
    // The pause menu's graphics page edits the settings through the shell pages' callbacks.
    launch.graphics = {app, game_shell_graphics_current, game_shell_graphics_edit};
}

namespace {

// The Time Trial host's six audio operations over route audio (the context).
int audio_set_paused(void* context, int paused) { return route_audio_set_paused(static_cast<route_audio*>(context), paused); }
// The context of these callbacks is the route_audio itself, as prepare_selected_session places it
// in the callbacks record. The GP callbacks further down receive the application instead, so the
// two sets cannot be swapped.
int audio_restart(void* context) { return route_audio_restart(static_cast<route_audio*>(context)); }
int audio_result_replay(void* context, int active) {
    return route_audio_result_replay(static_cast<route_audio*>(context), active);
}
int audio_cue(void* context, uint16_t cue) { return route_audio_cue(static_cast<route_audio*>(context), cue); }
int audio_horn(void* context) { return route_audio_horn(static_cast<route_audio*>(context)); }
int audio_render(void* context, uint16_t driving_buttons, int countdown, const orvane_time_trial_snapshot* snapshot) {
    return route_audio_render(static_cast<route_audio*>(context), driving_buttons, countdown, snapshot);
}

// Runs in a fixed order: race audio, session, launch options, host. The session goes into
// app->session only once its host exists, so a failure before that leaves no half-started session
// behind in the application.
int begin_time_trial(game_application* app, uint32_t voice) {
    const orvane_frontend_flow& flow = app->flow;
    // A Time Trial always races with the sound of engine class 2.
    if (app->audio && !route_audio_begin_race(app->audio, flow.race_course_id, voice, 2))
        return fail(app, "race audio start");
    orvane_race_start_timing_phase("audio");
    selected_session* session = prepare_selected_session(app->pack, flow.race_course_id, flow.character_id,
                                                         app->window, app->renderer, app->texture, &app->gamepad,
                                                         app->audio);
    if (!session) return fail(app, "race content");
    orvane_race_start_timing_phase("content");
    // Must follow the preparation, which creates the launch record, and precede the host's begin,
    // which reads it.
    game_shell_fill_launch_options(app, &session->launch);
    // The launch record points into the session itself, for example to its rules and its ghost
    // context. The session must therefore stay at its address and must not be copied or freed
    // while the host runs.
    session->host = orvane_time_trial_host_begin(&session->launch);
    if (!session->host) {
        release_selected_session(session);
        return fail(app, "race scene begin");
    }
    orvane_race_start_timing_phase("host begin");
    app->session = session;
    game_shell_change_owner(app);
    return 1;
}

// Modes other than 2 and 3 all read as GP. The names serve only the console messages.
const char* gp_mode_name(uint8_t mode) {
    return mode == 3 ? "Battle" : mode == 2 ? "Quick Run"
                                            : "GP";
}

// The GP host's audio operations over route audio (the context).
route_audio* gp_director(void* context) { return static_cast<game_application*>(context)->audio; }
// The context is the application, and the director is looked up from it at each call. The queue
// pause and device event callbacks below need the application itself, not the director.
int gp_audio_paused(void* context, int paused) { return route_audio_set_paused(gp_director(context), paused); }
int gp_audio_cue(void* context, uint16_t cue) { return route_audio_menu_cue(gp_director(context), cue); }
// Renders a frame of sound with no buttons held, no countdown and no race snapshot; frames that do
// have a snapshot go through gp_audio_race_frame.
int gp_audio_frame(void* context) { return route_audio_render(gp_director(context), 0, 0, nullptr); }
int gp_audio_race_frame(void* context, uint16_t buttons, const void* snapshot) {
    return route_audio_render_gp(gp_director(context), buttons, static_cast<const orvane_gp_race_snapshot*>(snapshot));
}
int gp_audio_horn(void* context) { return route_audio_horn(gp_director(context)); }
int gp_audio_ceremony(void* context, uint16_t song) { return route_audio_begin_ceremony(gp_director(context), song); }
int gp_audio_ceremony_fade(void* context) { return route_audio_fade_ceremony(gp_director(context)); }
// Pauses the shell's audio output rather than the director, and reports success in every case.
int gp_audio_queue_paused(void* context, int paused) {
    game_shell_pause_audio_output(static_cast<game_application*>(context), paused);
    return 1;
}
void gp_audio_device_event(void* context, const SDL_Event* event) {
    game_shell_audio_device_event(static_cast<game_application*>(context), *event);
}

// A local VS race or Battle of two to four players: it runs to its end inside this call, then
// the flow goes back to the course page.
int begin_local_race(game_application* app, uint32_t voice) {
    // A reference to the live flow, not a copy, so the cancel after the race changes what it
    // shows. Values needed afterwards are taken from the launch record or from locals such as
    // battle.
    const orvane_frontend_flow& flow = app->flow;
    const orvane_settings& s = app->settings;
    const bool battle = flow.mode == 3;
    multi_race_launch l{};
    l.pack = app->pack;
    l.course = flow.race_course_id;
    l.players = flow.players;
    l.battle = battle ? 1 : 0;
    l.engine_class = flow.engine_class;
    l.automation = app->aid ? 1 : 0;
    l.fit_scaling = s.fit_scaling;
    // The bound of 4 keeps the copy within the four player places whatever the flow's count says;
    // places without a player stay 0 from the initialisation.
    for (uint32_t p = 0; p < flow.players && p < 4; ++p) l.characters[p] = flow.player_choices[p];
    // The size is that of the launch field, so the flow's options must hold at least as many
    // bytes.
    std::memcpy(l.vs_options, flow.versus_options, sizeof l.vs_options);
    l.renderer = app->renderer;
    l.rumble = s.rumble;
    l.input_display = s.input_display;
    l.fix_doppler_wrap = s.fix_doppler_wrap;
    l.script_host = app->race_scripts;
    l.internal_scale = s.internal_scale;
    l.modern_ui = s.classic_menus ? 0 : 1;
    l.artwork_lod = s.artwork_lod;
    l.race_renderer = s.race_renderer;
    l.aspect_width = s.aspect_width;
    l.render_fps = s.render_fps;
    l.interpolate = s.interpolate;
    l.graphics = {app, game_shell_graphics_current, game_shell_graphics_edit};
    l.menu_calls = modern_menu_race_calls();
    // Without audio the launch keeps its empty call table and the race runs silent. With it, the
    // race sound must have started before the table is handed over.
    if (app->audio) {
        if (!route_audio_begin_race(app->audio, flow.race_course_id, voice, flow.engine_class))
            return fail(app, "local race audio start");
        l.audio = game_shell_gp_audio_calls(app);
    }
    multi_race_outcome outcome{};
    if (run_multi_race_sdl(&l, &outcome) != 0) return fail(app, "local multiplayer race");
    // A quit request is not a failure: it returns -1 with the quit flag set and no failed step,
    // and leaves the flow on its race page.
    if (outcome.quit) {
        app->quit = 1;
        return -1;
    }
    // The flow leaves the race page first and the sound returns to the menu afterwards. If the
    // flow refuses the cancel, the audio call is not made.
    if (!orvane_frontend_flow_cancel_race_to(&app->flow, ORVANE_PAGE_COURSE) ||
        (app->audio && !route_audio_return_menu(app->audio)))
        return fail(app, "local multiplayer menu return");
    // The return to the course page is also written to the input recording. A write error stays in
    // replay_status and sets the failed flag directly, without naming a step.
    if (app->record_file) {
        app->replay_status = orvane_frontend_input_replay_write_cancel_file(app->record_file, &app->flow);
        if (app->replay_status != 0) {
            app->failed = 1;
            return -1;
        }
    }
    // An automated run passes only if the race completed and the flow is back on the course page.
    // It then asks the shell to quit, though this call still returns 1.
    if (app->aid) {
        if (!outcome.completed || app->flow.page != ORVANE_PAGE_COURSE)
            return fail(app, "local multiplayer did not reach results");
        std::printf("%s local menu: PASS players=%u course=%u\n", battle ? "Battle" : "VS", unsigned(l.players),
                    unsigned(l.course));
        std::fflush(stdout);
        app->aid_passed = 1;
        app->quit = 1;
    }
    app->redraw = 1;
    return 1;
}

// A Pallo GP race, Quick Run or Battle for one player: the cup, the credits, the Quick Run
// input, the launch record and the host.
int begin_gp_race(game_application* app, uint32_t voice) {
    const orvane_frontend_flow& flow = app->flow;
    const bool battle = flow.mode == 3;
    const bool quick = flow.mode == 2;
    const bool continued = app->cup_in_progress != 0;
    // A cup in progress resumes at its saved race index. A Quick Run takes the course's place
    // within its group of four, so course 6 gives track 2; a new cup and a Battle start at 0.
    const uint8_t track = continued ? app->cup_progress.race_index : uint8_t(quick ? flow.course % 4 : 0);
    // A Battle needs no cup, and a continued cup keeps the one stored in app->cup when it began.
    if (!battle && !continued) {
        orvane_frontend_cup cup{};
        // The Quick Run test looks at one bit of the track mask: with mask 5, track 2 is present
        // and track 1 is not. A GP needs its whole cup, so a partly available cup can still serve
        // Quick Run.
        const bool complete = quick ? (orvane_frontend_cup_tracks(app->pack, flow.cup, &cup) >> track) & 1u
                                    : orvane_frontend_gp_cup(app->pack, flow.cup, &cup) != 0;
        if (!complete) {
            std::fprintf(stderr, "cup=%u track=%u mode=%s state=cup catalog lacks this %s\n", unsigned(flow.cup),
                         unsigned(track), gp_mode_name(flow.mode), quick ? "track" : "four-track cup");
            return fail(app, "GP cup catalog (reimport version 2)");
        }
        app->cup = cup;
    }
    // Credits are reset from the pack's rules only for a fresh start. During a continued cup or a
    // retry the remaining count must survive, or each retry would restore the full number.
    if (!continued && !app->retry_in_progress) {
        orvane_gp_scoring scoring{};
        if (orvane_recovered_gp_scoring(app->pack, &scoring) != 1) return fail(app, "GP scoring/retry rules");
        app->retry_credits = scoring.retry_credits;
    }
    // The retry mark holds for one start only; left set, it would keep the next fresh race from
    // getting its credits.
    app->retry_in_progress = 0;
    // Allocated on the first Quick Run and reused by later ones, since a replay needs the input of
    // the run before it. It comes from calloc, so it must be released with free, not delete.
    if (quick && !app->quick_run_input) {
        app->quick_run_input = static_cast<orvane_quick_run_input*>(std::calloc(1, sizeof(orvane_quick_run_input)));
        if (!app->quick_run_input) return fail(app, "Quick Run input recording");
    }
    const orvane_settings& s = app->settings;
    orvane_gp_host_launch l{};
    l.pack = app->pack;
    l.course_id = flow.race_course_id;
    l.character_id = flow.character_id;
    l.window = app->window;
    l.renderer = app->renderer;
    l.texture = app->texture;
    // Null tells the host that there is no earlier progress. Otherwise it gets a pointer to the
    // application's own record, not a copy.
    l.cup_record = continued ? &app->cup_progress : nullptr;
    l.track = track;
    // The mask keeps the index within the cup's four entries even if a saved race index were
    // larger.
    l.course_number = app->cup.base_numbers[track & 3];
    l.engine_class = flow.engine_class;
    l.cup = flow.cup;
    l.retry_credits = app->retry_credits;
    // Battle wins over the cup's catalog: 2 for a Battle, 1 for a cup from catalog 1, and 0 for
    // the rest.
    l.cup_set = battle ? 2 : app->cup.catalog == 1 ? 1
                                                   : 0;
    l.automation = app->aid ? 1 : 0;
    l.interpolate = s.interpolate;
    l.render_fps = s.render_fps;
    l.quick_run = quick ? 1 : 0;
    std::memcpy(l.quick_run_options, flow.race_options, sizeof flow.race_options);
    l.quick_run_input = quick ? app->quick_run_input : nullptr;
    l.replay = quick && app->quick_run_replay_requested ? 1 : 0;
    // Separate from the replay flag above: this one is set only in an automated run that asks for
    // a replay and has not used it yet.
    l.replay_request = app->aid && app->aid->replay && !app->quick_run_replay_used ? 1 : 0;
    l.internal_scale = s.internal_scale;
    l.fit_scaling = s.fit_scaling;
    l.aspect_width = s.aspect_width;
    l.battle = battle ? 1 : 0;
    l.script_host = app->race_scripts;
    l.rumble = s.rumble;
    l.input_display = s.input_display;
    l.fix_doppler_wrap = s.fix_doppler_wrap;
    l.allow_skip = flow.instant_transitions;
    // Packs both words into one value, the first in the low half. Words 5 and 1 give 4294967301.
    // The second word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    l.item_art_counters = uint64_t(app->last_race_words[0]) | uint64_t(app->last_race_words[1]) << 32;
    l.modern_ui = s.classic_menus ? 0 : 1;
    l.menu_calls = modern_menu_race_calls();
    l.artwork_lod = s.artwork_lod;
    l.race_renderer = s.race_renderer;
    l.graphics = {app, game_shell_graphics_current, game_shell_graphics_edit};
    if (app->aid) {
        std::printf("%s menu launch: cup=%u class=%u track=%u course=%u credits=%u\n", gp_mode_name(flow.mode),
                    unsigned(flow.cup), unsigned(flow.engine_class), unsigned(track), unsigned(flow.race_course_id),
                    unsigned(app->retry_credits));
        std::fflush(stdout);
    }
    if (app->audio) {
        if (!route_audio_begin_race(app->audio, flow.race_course_id, voice, flow.engine_class))
            return fail(app, "GP race audio start");
        l.audio = game_shell_gp_audio_calls(app);
        orvane_race_start_timing_phase("audio");
    }
    app->gp_host = orvane_gp_host_begin(&l);
    if (!app->gp_host) return fail(app, "GP race begin");
    orvane_race_start_timing_phase("host begin");
    // A run that records overwrites the shared input, so the earlier replay no longer counts. This
    // waits until the host has begun, so a failed start leaves the flag as it was.
    if (l.quick_run_input && !l.replay) app->quick_run_has_replay = 0;
    game_shell_change_owner(app);
    return 1;
}

}  // namespace

// Replaces any earlier observer; null turns the observation off.
void selected_session_observe_content(selected_session_content_observer observer) {
    content_observer = observer;
}

int game_shell_begin_race(game_application* app) {
    if (app->flow.page != ORVANE_PAGE_RACE) return 0;
    orvane_race_start_timing_begin();
    orvane_mobile_touch_clear();
    if (app->flow.page != ORVANE_PAGE_RACE) return 0;
    if (!app->settings.classic_menus) {
        modern_menu_transition_view card{};
        card.pack = app->pack;
        card.label = "Loading race";
        card.course = app->flow.race_course_id;
        card.total = 1;  // the Loading card never slides out
        if (!modern_menu_host_present_transition(&app->menu_host, app->renderer, nullptr, app->settings.fit_scaling,
                                                 &card, "race-loading-modern"))
            return fail(app, "modern race loading card");
        // Checked again after the card was presented, so a race is begun only while the flow still
        // stands on its race page. Leaving here returns 0, which is not a failure.
        if (app->flow.page != ORVANE_PAGE_RACE) return 0;
        orvane_race_start_timing_phase("loading card");
    }
    const orvane_frontend_flow& flow = app->flow;
    // The player count is decided before the mode: two or more players go to the local race even
    // in a Battle, so begin_gp_race sees Battles for one player only. The first player's character
    // supplies the voice.
    const bool local = flow.players >= 2;
    const uint32_t voice = race_voice(app, local ? flow.player_choices[0] : flow.character_id);
    if (local) return begin_local_race(app, voice);
    if (flow.mode != 1) return begin_gp_race(app, voice);
    return begin_time_trial(app, voice);
}

selected_session* prepare_selected_session(const orvane_asset_pack* pack, uint32_t course, uint32_t character,
                                           SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture,
                                           SDL_Gamepad** gamepad_slot, route_audio* audio_director) {
    if (!pack) return nullptr;
    // The braces set every pointer to null, which lets release_selected_session clean up after a
    // failure at any later step.
    auto* s = new (std::nothrow) selected_session{};
    if (!s) return nullptr;
    s->race = new (std::nothrow) orvane_recovered_race{};
    s->ghost_race = new (std::nothrow) orvane_recovered_race{};
    s->store = new (std::nothrow) orvane_presentation_store{};
    s->ghost_store = new (std::nothrow) orvane_presentation_store{};
    orvane_content_selection selection{};
    // The order matters: the buffers must exist and the selection must be resolved before the
    // course is opened into them. Any failure frees everything already allocated.
    if (!s->race || !s->ghost_race || !s->store || !s->ghost_store ||
        orvane_content_registry_select(pack, course, character, &selection) != ORVANE_CONTENT_OK ||
        !open_course(pack, selection, s->race, &s->rules, s->store, &s->presentation)) {
        release_selected_session(s);
        return nullptr;
    }
    if (content_observer) content_observer(&s->rules, &s->presentation);
    // Names only the first gap: when both the rules and the selectors are missing, the message
    // speaks of the rules.
    const char* missing = !rules_complete(s->rules)              ? "imported rules"
                          : !selectors_complete(s->presentation) ? "item HUD palette selectors"
                                                                 : nullptr;
    if (missing) {
        std::fprintf(stderr, "Course %u mode Time Trial: missing %s; reimport your ROM.\n", course, missing);
        release_selected_session(s);
        return nullptr;
    }
    // The ghost part borrows the second race and store, so they are freed once, through the
    // session's own pointers. Having its own buffers keeps the ghost's driver from overwriting the
    // player's data.
    s->ghost.pack = pack;
    s->ghost.selection = selection;
    s->ghost.race = s->ghost_race;
    s->ghost.store = s->ghost_store;

    orvane_time_trial_host_launch& l = s->launch;
    l.rules = &s->rules;
    l.pack = pack;
    const orvane_driver_tables& tables = s->rules.driver_tables;
    if (!orvane_race_scene_from_presentation(&l.scene, &s->presentation, tables.sine, tables.sine_count, nullptr)) {
        release_selected_session(s);
        return nullptr;
    }
    // The keys of the pack's bound models: the course's objects and the player's driver.
    l.scene.course_id = selection.course_id;
    l.scene.player_model = selection.character_id;
    // The results boards' art; without it the host shows the ghost-save prompt alone.
    const int art = orvane_time_trial_results_art_open(pack, &s->results_art);
    // A negative result is an error and ends the preparation. Only 1 hands the art to the host; 0
    // leaves the pointer null and the session still valid.
    if (art < 0) {
        release_selected_session(s);
        return nullptr;
    }
    l.results_art = art == 1 ? &s->results_art.view : nullptr;
    l.record_path = env_or_null("TOVA_TIME_TRIAL_RECORD");
    l.telemetry_path = env_or_null("TOVA_TIME_TRIAL_TELEMETRY");
    l.pause_capture_path = env_or_null("TOVA_PAUSE_CAPTURE");
    l.window = window;
    l.renderer = renderer;
    l.texture = texture;
    l.gamepad_slot = gamepad_slot;
    l.ghost_race_context = &s->ghost;
    l.prepare_ghost_race = prepare_ghost_race;
    // With an audio director the host holds its intro for the audio lead and reaches the
    // director through its six operations; without one it has neither.
    l.intro_hold_ticks = audio_director ? 244 : 0;
    // Cleared first, so that without a director the host finds null callbacks. The entries that
    // follow are positional, with the director as context in front.
    l.callbacks = {};
    if (audio_director)
        l.callbacks = {audio_director, audio_set_paused, audio_restart, audio_result_replay,
                       audio_cue, audio_horn, audio_render};
    return s;
}

// Frees memory only and does not end the host, whose launch record points into this session.
// Buffers that were never allocated are null, which delete accepts.
void release_selected_session(selected_session* session) {
    if (!session) return;
    delete session->race;
    delete session->ghost_race;
    delete session->store;
    delete session->ghost_store;
    delete session;
}

int prepare_ghost_race(void* context, uint32_t ghost_character_class, uint32_t saved_driver,
                       const orvane_race_rules** out_rules, void*) {
    auto* ghost = static_cast<selected_session_ghost*>(context);
    // A missing part of the context gives 0 before anything is opened, and out_rules is written
    // only on success.
    if (!ghost || !ghost->pack || !ghost->race || !ghost->store || !out_rules) return 0;
    orvane_content_character driver{};
    if (orvane_content_registry_saved_driver(ghost->pack, ghost_character_class, saved_driver, &driver) !=
        ORVANE_CONTENT_OK)
        return 0;
    // Works on a copy, so the session's own selection stays intact for the next ghost. Only the
    // driver's fields are replaced and the course stays the same. The rules handed out live in the
    // context and are overwritten when another ghost is opened.
    orvane_content_selection selection = ghost->selection;
    selection.character_id = driver.character_id;
    selection.character_word = driver.character_word;
    selection.graphics_id = driver.graphics_id;
    selection.motion_id = driver.motion_id;
    selection.character_class = driver.character_class;
    if (!open_course(ghost->pack, selection, ghost->race, &ghost->rules, ghost->store, &ghost->presentation)) return 0;
    *out_rules = &ghost->rules;
    return 1;
}

int load_menu_records(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                      orvane_time_trial_records* records, const char* directory_override) {
    if (!pack || !flow || !records) return 0;
    const uint32_t course = flow->race_course_id;
    // Course 0 marks an empty view, so it never counts as a hit. The test compares the course
    // alone: a view already holding this course is kept even if the override or the slots have
    // changed since.
    if (course != 0 && records->course == course) return 1;
    // The override is duplicated so that both branches yield a string this function owns and can
    // free in the same way.
    char* directory = directory_override ? SDL_strdup(directory_override) : orvane_data_directory();
    if (!directory) return 0;
    uint32_t driver = 0;
    const orvane_frontend_config& config = flow->config;
    // Takes the first slot that is present and has a nonzero character. If the first is absent,
    // the second holds 0 and the third holds 5, the driver is 5; with no such slot, or no slots at
    // all, it stays 0.
    for (uint64_t i = 0; config.slots && i < config.slot_count; ++i) {
        if (config.slots[i].present && config.slots[i].character_id != 0) {
            driver = config.slots[i].character_id;
            break;
        }
    }
    // The notice and the erase flag are not part of the stored records, so they are kept aside
    // here and put back after a successful load.
    const char* notice = records->notice;
    // The flag survives only when the view had been emptied. Going from a loaded course 7 to
    // course 9 clears it, while reloading after game_shell_invalidate_menu_records, which sets the
    // course to 0, keeps it.
    const uint8_t erase_failed = records->course != 0 ? 0 : records->erase_failed;
    const int loaded = orvane_time_trial_records_load(pack, course, driver, directory, records);
    SDL_free(directory);
    if (!loaded) return 0;
    records->notice = notice;
    records->erase_failed = erase_failed;
    return 1;
}

int game_shell_load_menu_records(game_application* app) {
    orvane_time_trial_records& records = app->menu_records;
    // The application's copies are the lasting ones and are placed in the view before each load,
    // even when the load then finds the course already there.
    records.notice = app->records_notice;
    records.erase_failed = app->records_erase_failed;
    const int loaded = load_menu_records(app->pack, &app->flow, &records, app->aid ? app->aid->save_directory : nullptr);
    // Copied back so that a flag dropped on a change of course does not return with the next call.
    app->records_erase_failed = records.erase_failed;
    return loaded;
}

void game_shell_invalidate_menu_records(game_application* app) {
    // Setting the course to 0 is enough: load_menu_records never accepts 0 as a match, so the next
    // call reads the files again.
    app->menu_records.course = 0;
}

orvane_gp_audio_calls game_shell_gp_audio_calls(game_application* app) {
    if (!app || !app->audio) return orvane_gp_audio_calls{};
    // Positional, so the order must follow the fields of orvane_gp_audio_calls. The application
    // goes in as the context, which is what the gp_audio callbacks cast it back to, and it must
    // outlive the host.
    return {app, gp_audio_paused, gp_audio_cue, gp_audio_frame, gp_audio_race_frame,
            gp_audio_horn, gp_audio_ceremony, gp_audio_ceremony_fade, gp_audio_queue_paused,
            app->frontend_audio.cue_table, gp_audio_device_event};
}

int persist_cup_ceremony(orvane_gp_ceremony_outcome* ceremony) {
    char path[GAME_SHELL_PATH_SIZE];
    // The suffix comes from the active mod identity, so the identity helps decide which progress
    // file is written. Without a ceremony or a usable path nothing is recorded.
    if (!ceremony || !gp_progress_path_with_suffix(path, orvane_mod_identity_progress_suffix())) return 0;
    const orvane_gp_progress_status status = orvane_gp_progress_record_ceremony(path, ceremony);
    // A failed save is printed and returned as 0 but does not mark the application as failed; what
    // follows is left to the caller.
    if (status != ORVANE_GP_PROGRESS_OK) {
        std::fprintf(stderr, "GP progress save failed: %s (%s)\n", path, orvane_gp_progress_status_name(status));
        return 0;
    }
    return 1;
}
