// The award ceremony host: set-up, input, the fixed-step clock, audio and drawing.
#include "hosts/gp_ceremony_host.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/ceremony_render.h"
#include "pack/asset_pack_kind.h"
#include "pack/content_registry.h"
#include "platform/lifecycle.h"
#include "platform/menu_input.h"
#include "platform/touch_overlay.h"
#include "present2d/race_scene_render.h"
#include "present2d/screen_capture.h"

namespace {

// Runs one award ceremony from set-up to teardown. Set-up opens the art, four racers and, when the
// art has one, the stage course. Each frame takes lifecycle changes and presses, runs the ticks
// that are due, then draws if a tick ran or a redraw was asked for. A tick advances the timeline
// and uses the song tick to schedule songs and cues before rendering audio. With a stage the
// script's timeline leads and the host's is a copy; without one the host's own is advanced. Tick,
// draw and clock failures set a flag that stops later frames, and the host must still be ended.
constexpr const char* kWindowTitle = "TOVA GP ceremony | Enter/Space/Z continue | Esc back";

// Cups 0 to 4, classes 0 to 2, places 0 to 7 and grades 0 to 7 pass. The branch must also agree
// with the place: place 2 needs the podium branch, place 3 the other one.
bool session_in_range(const orvane_gp_ceremony_session& s) {
    if (s.cup > 4 || s.engine_class > 2 || s.place > 7 || s.rank_grade > 7) return false;
    return s.branch == (s.place <= 2 ? ORVANE_CEREMONY_BRANCH_PODIUM : ORVANE_CEREMONY_BRANCH_OTHER);
}

// New presses as menu actions: confirm and pause continue, back leaves.
void take_presses(orvane_gp_ceremony_host* host, uint16_t actions) {
    if (actions & (ORVANE_MENU_CONFIRM | ORVANE_MENU_PAUSE)) host->continue_pressed = 1;
    if (actions & ORVANE_MENU_BACK) host->left = 1;
}

// Shared by a failed set-up and the normal end. The host block starts zeroed, so owned pointers
// that were never filled are null and free ignores them. The menu host has to be closed before the
// host block that holds its calls goes. Pack, window, renderer, texture and notice are borrowed
// and stay untouched.
void release(orvane_gp_ceremony_host* host) {
    if (host->menu_host && host->menu_calls.close) host->menu_calls.close(host->menu_host);
    orvane_software_render_target_close(&host->target);
    orvane_mobile_touch_clear();
    std::free(host->driver_stores);
    std::free(host->stage);
    std::free(host->asset);
    std::free(host);
}

// Loads the racer of `character` into slot `slot`: the player's roster driver when it is of that
// class, else the class's own driver. SDL's error says why on failure.
bool load_driver(orvane_gp_ceremony_host* host, uint32_t slot, uint8_t character, uint32_t roster_id) {
    orvane_content_character row{};
    // An id of 0 skips the roster lookup. A roster driver not found for this character falls
    // through to the same lookup with id 0, so only the second failure is an error.
    if (roster_id == 0 || orvane_content_registry_saved_driver(host->pack, character, roster_id, &row) != 0) {
        const int found = orvane_content_registry_saved_driver(host->pack, character, 0, &row);
        if (found != 0) {
            SDL_SetError("character %u: %s", unsigned(character), orvane_content_status_name(found));
            return false;
        }
    }
    orvane_asset_pack_section section{};
    // The opened driver is tied to the store of the same slot, which is why the four stores live
    // as long as the host.
    if (orvane_asset_pack_find_section(host->pack, ORVANE_KIND_CHARACTER_GRAPHICS, row.graphics_id, &section) != 0 ||
        orvane_character_asset_open_packed(&section, &host->driver_stores[slot], &host->drivers[slot]) != 0) {
        SDL_SetError("character %u graphics %u cannot be opened", unsigned(character), unsigned(row.graphics_id));
        return false;
    }
    return true;
}

// The sky for the script's camera at `clock`; a start resolves without advancing.
bool resolve_sky(orvane_gp_ceremony_stage& st, uint32_t clock, int start) {
    // A course without sky motion counts as success, so callers need no check of their own.
    if (!st.has_sky) return true;
    orvane_sky_motion_input input{};
    input.clock = clock;
    input.yaw = st.live.world.camera_heading;
    input.vertical = st.live.script.camera_offset;
    const orvane_driver_tables& tables = st.rules.driver_tables;
    // Both calls report failure as a negative value; zero and above are accepted. The start reads
    // the heading and camera offset of the live script, so the script must be initialised first.
    if (start) return orvane_sky_motion_init(&st.sky, st.rules.sky_motion, &input, tables.sine, tables.sine_count) >= 0;
    return orvane_sky_motion_resolve(&st.sky, st.rules.sky_motion, &input, tables.sine, tables.sine_count, 1) >= 0;
}

// Opens the stage course, its racers and the script. SDL's error says why on failure.
bool load_stage(orvane_gp_ceremony_host* host, uint32_t roster_id) {
    const orvane_gp_ceremony_asset& a = *host->asset;
    // Stored on the host at once, so that release frees the block on any later failure here.
    host->stage = static_cast<orvane_gp_ceremony_stage*>(std::calloc(1, sizeof(orvane_gp_ceremony_stage)));
    // The comma drops the result of SDL_SetError and returns false; the other failure returns of
    // this form work the same way.
    if (!host->stage) return SDL_SetError("out of memory"), false;
    orvane_gp_ceremony_stage& st = *host->stage;
    orvane_content_selection selection{};
    // The player's driver, as loaded for the podium.
    orvane_content_character row{};
    const uint8_t player = host->session.player_character;
    // The same fallback order as load_driver, so the course is selected with the same driver row
    // that the player's slot was loaded from.
    if ((roster_id == 0 || orvane_content_registry_saved_driver(host->pack, player, roster_id, &row) != 0) &&
        orvane_content_registry_saved_driver(host->pack, player, 0, &row) != 0)
        return SDL_SetError("character %u has no driver", unsigned(player)), false;
    if (orvane_content_registry_select(host->pack, a.stage_course_id, row.character_id, &selection) != ORVANE_CONTENT_OK)
        return SDL_SetError("stage course %u is not in the content registry", unsigned(a.stage_course_id)), false;
    // The race is opened first because opening the presentation takes the race and rules it fills.
    if (orvane_course_open_race(host->pack, &selection, &st.race, &st.rules, 0) != 0 ||
        orvane_course_open_presentation(host->pack, &selection, &st.race, &st.rules, &st.store, &st.presentation,
                                        0) != 0)
        return SDL_SetError("stage course %u cannot be opened", unsigned(a.stage_course_id)), false;
    const orvane_driver_tables& tables = st.rules.driver_tables;
    const orvane_race_rules& rules = st.rules;
    // Exactly 8 are needed: they fill positions 0 to 7, and the podium spots follow at fixed
    // indexes from 8.
    if (rules.start_grid == nullptr || rules.start_grid_count != 8)
        return SDL_SetError("stage course %u has %u start positions, not 8", unsigned(a.stage_course_id),
                            unsigned(rules.start_grid ? rules.start_grid_count : 0)),
               false;
    for (uint32_t i = 0; i < 8; ++i) st.positions[i] = {rules.start_grid[i].x_q16, rules.start_grid[i].y_q16, 0};
    // Podium spot 0 goes to position 8 and spot 2 to position 10. Unlike the grid positions, which
    // get height 0, these carry their own height.
    for (uint32_t i = 0; i < 3; ++i) st.positions[8 + i] = {a.podium_spots[i].x, a.podium_spots[i].y, a.podium_spots[i].z};
    if (!orvane_race_scene_from_presentation(&st.scene, &st.presentation, tables.sine, tables.sine_count, nullptr))
        return SDL_SetError("stage course %u has no race scene", unsigned(a.stage_course_id)), false;
    // The scene points into the host's driver array, so the host must not be moved or copied while
    // the stage is in use.
    for (uint32_t i = 0; i < 4; ++i) st.scene.opponents[i] = &host->drivers[i];
    st.scene.opponent_count = 4;
    st.art = {tables.driver_affine, st.rules.character_view, st.rules.finish};
    // Hands over the timeline with the settle time already adjusted by set_up, then takes back
    // whatever the script's start made of it, so both copies agree before the first tick.
    st.live.timeline = host->presentation;
    if (!orvane_gp_ceremony_source_init(&st.live, &host->session, &a, st.positions))
        return SDL_SetError("the stage script cannot start"), false;
    host->presentation = st.live.timeline;
    st.has_sky = st.rules.sky_motion != nullptr;
    if (!resolve_sky(st, 0, 1)) return SDL_SetError("the stage sky cannot start"), false;
    // A failed build is not an error: the flag stays 0 and draw passes a null configuration.
    st.has_config = build_frontend_config(host->pack, st.slots, st.course_sets, &st.config) ? 1 : 0;
    return true;
}

// The order matters. The art gives the durations, the settle time must be final before load_stage
// copies the timeline, and the drivers are loaded before the stage refers to them. Audio begins
// after the art, drivers and stage have loaded, so a failure in those starts no song. On failure
// the caller releases whatever was made.
bool set_up(orvane_gp_ceremony_host* host, uint32_t roster_id) {
    host->driver_stores =
        static_cast<orvane_character_asset_store*>(std::calloc(4, sizeof(orvane_character_asset_store)));
    host->asset = static_cast<orvane_gp_ceremony_asset*>(std::calloc(1, sizeof(orvane_gp_ceremony_asset)));
    if (!host->driver_stores || !host->asset) return SDL_SetError("out of memory"), false;
    orvane_asset_pack_section section{};
    if (orvane_asset_pack_find_section(host->pack, ORVANE_KIND_AWARD_CEREMONY, ORVANE_CEREMONY_CONTENT_ID, &section) != 0)
        return SDL_SetError("the pack has no award ceremony art"), false;
    if (orvane_gp_ceremony_asset_open(&section, host->asset) != 0)
        return SDL_SetError("the award ceremony art is damaged"), false;
    const orvane_gp_ceremony_asset& a = *host->asset;
    if (!orvane_gp_ceremony_presentation_init(&host->presentation, a.entrance_ticks, a.settle_ticks, a.fade_ticks))
        return SDL_SetError("the award ceremony durations are out of range"), false;
    orvane_gp_ceremony_session& s = host->session;
    s.voice_roster_id = roster_id;
    orvane_content_character voice{};
    // The override is set only for a voice driver whose class is below 8 and differs from the
    // player's character. It is stored plus one, so class 0 becomes 1 and class 2 becomes 3, and
    // class 0 stays distinct from a zero field.
    if (roster_id != 0 && orvane_content_registry_voice_driver(host->pack, roster_id, &voice) == 0 &&
        voice.character_class < 8 && voice.character_class != s.player_character)
        s.voice_override = voice.character_class + 1;
    // The classic screen waits from the same tick as the staged one.
    const uint32_t waiting = orvane_gp_ceremony_input_tick(&s, &a);
    // Stretches or shortens the settle time so that entrance plus settle ends on the input tick.
    // With an entrance of 60 and an input tick of 300, settle becomes 240. When the entrance
    // already reaches the input tick, the art's value stays.
    if (a.entrance_ticks < waiting) host->presentation.settle_ticks = waiting - a.entrance_ticks;
    for (uint32_t i = 0; i < 4; ++i) {
        // Slots 0 to 2 hold the podium characters and slot 3 the player. The roster id goes with
        // the character, not the slot: a player standing on the podium is loaded twice, both times
        // with the roster driver.
        const uint8_t character = i < 3 ? s.podium_characters[i] : s.player_character;
        if (!load_driver(host, i, character, character == s.player_character ? roster_id : 0)) return false;
    }
    if (a.has_stage && !load_stage(host, roster_id)) return false;
    orvane_frame_scheduler_init(&host->scheduler);
    if (!gp_audio_begin_ceremony(&host->audio, orvane_gp_ceremony_song_at(&s, 0)))
        return SDL_SetError("the ceremony audio did not begin"), false;
    if (host->window) SDL_SetWindowTitle(host->window, kWindowTitle);
    return true;
}

// Nothing clears the flag: later frames return -1 at once and the end call returns 1.
void fail(orvane_gp_ceremony_host* host) { host->failed = 1; }

// Id 0 means nothing is scheduled and counts as success, so the caller can pass each schedule
// result straight in.
bool play(orvane_gp_ceremony_host* host, uint16_t id) { return id == 0 || gp_audio_menu_cue(&host->audio, id); }

// One ceremony tick; false when an audio call failed.
bool tick(orvane_gp_ceremony_host* host) {
    // A reference, not a copy: a skip has to change the timeline that is stepped below.
    orvane_gp_ceremony_presentation& p = host->stage ? host->stage->live.timeline : host->presentation;
    const orvane_gp_ceremony_session& s = host->session;
    // The skip is tried only when it is allowed and a press is waiting. If the timeline refuses
    // it, the press stays and is passed to the step below.
    if (host->skip_allowed && host->continue_pressed && orvane_gp_ceremony_presentation_skip(&p)) {
        // Jumping the song tick forward would pass the tick that starts the main song, so it is
        // started here. The flag keeps the schedule from starting it a second time.
        if (host->song_tick < orvane_gp_ceremony_main_song_tick(&s)) {
            if (!play(host, s.main_song)) return false;
            host->main_song_started = 1;
        }
        host->song_tick = orvane_gp_ceremony_input_tick(&s, host->asset);
        // The press is used up by the skip; otherwise the step below would receive it as well.
        host->continue_pressed = 0;
    }
    // Read after the skip and before the step, so that the comparison below sees only the change
    // this step makes.
    const uint32_t before = p.state;
    if (host->stage) {
        orvane_gp_ceremony_stage& st = *host->stage;
        const orvane_driver_tables& tables = st.rules.driver_tables;
        if (!orvane_gp_ceremony_source_step(&st.live, &s, host->asset, st.positions, tables.sine,
                                            uint32_t(tables.sine_count), &st.art, host->continue_pressed)) {
            SDL_SetError("the stage script failed in stage %u", unsigned(st.live.script.stage));
            return false;
        }
        host->presentation = st.live.timeline;
    } else {
        orvane_gp_ceremony_presentation_tick(&p, host->continue_pressed);
    }
    // Only the step from waiting to fade matches, so the audio fade is asked for once and not on
    // each fade tick.
    if (before == ORVANE_CEREMONY_WAITING && p.state == ORVANE_CEREMONY_FADE && !gp_audio_fade_ceremony(&host->audio))
        return SDL_SetError("the ceremony audio did not fade"), false;
    // A press lasts for one tick. One made too early is dropped rather than saved for the waiting
    // state, and when several ticks are due in a frame only the first sees it.
    host->continue_pressed = 0;
    // Resolved after the step, so the sky follows the heading and offset this tick produced.
    if (host->stage && !resolve_sky(*host->stage, host->stage->live.script.tick_counter, 0))
        return SDL_SetError("the stage sky failed"), false;
    // Relies on the order of the states: those up to waiting advance the song schedule. During the
    // fade song_tick stands still and no new song or cue starts.
    if (p.state <= ORVANE_CEREMONY_WAITING) {
        ++host->song_tick;
        // Off the podium the waiting tick comes before the main song's: a skip has started it already.
        const uint16_t song = orvane_gp_ceremony_song_at(&s, host->song_tick);
        if (!(song == s.main_song && host->main_song_started) && !play(host, song))
            return SDL_SetError("the ceremony song %u did not play", unsigned(song)), false;
        uint16_t cues[ORVANE_CEREMONY_MAX_CUES];
        const uint32_t n = orvane_gp_ceremony_cues_at(&s, host->asset, host->has_voices ? host->voice_table : nullptr,
                                                      host->song_tick, cues);
        for (uint32_t i = 0; i < n; ++i)
            if (!play(host, cues[i])) return SDL_SetError("the ceremony cue %u did not play", unsigned(cues[i])), false;
    }
    // One audio frame is rendered per tick, including fade ticks, which keeps sound in step with
    // the fixed clock.
    return gp_audio_render(&host->audio) != 0 || (SDL_SetError("the ceremony audio frame failed"), false);
}

bool present_modern(orvane_gp_ceremony_host* host, orvane_software_frame* frame) {
    const orvane_race_menu_calls* calls = &host->menu_calls;
    // Incomplete calls are an error, not a reason to use the plain presenter. The false result
    // goes through draw and ends the ceremony as failed.
    if (!orvane_race_menu_calls_complete(calls)) {
        SDL_SetError("GP ceremony modern menus are not available in this build");
        return false;
    }
    if (!host->menu_host) host->menu_host = calls->create(calls->context);
    if (!host->menu_host) return false;
    const orvane_gp_ceremony_presentation& p = host->presentation;
    orvane_race_entry_card card{};
    card.pack = host->pack;
    card.label = "Cup Complete";
    card.course = host->session.course_ids[3];
    card.kind = 3;
    const char* capture = nullptr;
    // The opening card covers song ticks 0 to 47, so elapsed stays below its total of 48. A skip
    // that moves song_tick past 47 also ends the card.
    if (host->song_tick <= 47) {
        card.detail = "Grand Prix Ceremony";
        card.elapsed = host->song_tick;
        card.total = 48;
        capture = "ceremony-card-modern";
    } else if (p.state == ORVANE_CEREMONY_FADE) {
        card.detail = "Returning to menus";
        // Elapsed is the fade length less the timer: with 32 fade ticks and a timer of 20 it is
        // 12. A timer above the length gives 0 instead of wrapping the unsigned value.
        card.elapsed = p.fade_ticks > p.timer ? p.fade_ticks - p.timer : 0;
        card.total = p.fade_ticks;
        capture = "ceremony-exit-modern";
    }
    // The capture name also tells whether a card is due. Null means neither card applies, and the
    // drawn frame is presented as it is.
    if (!capture) return orvane_software_frame_present(host->renderer, host->target.texture, frame, host->linear) != 0;
    if (host->notice && host->notice[0]) card.detail = host->notice;
    return calls->present_transition(host->menu_host, host->renderer, frame, host->linear, &card, capture) != 0;
}

// The racer view of the stage: the camera at the podium middle, the sky as resolved, and one
// racer per actor of the podium world.
void build_world_view(orvane_gp_ceremony_stage& st) {
    orvane_gp_race_presentation& v = st.world_view;
    // Cleared on each rebuild, so fields not set below and racers from an earlier frame cannot
    // carry over.
    std::memset(&v, 0, sizeof(v));
    const orvane_ceremony_world& w = st.live.world;
    v.player_x = w.middle_x;
    v.player_y = w.middle_y;
    v.camera_heading = w.camera_heading;
    v.sky = st.sky;
    v.player_hidden = 1;
    v.hud_hidden = 1;
    v.lightning_scale = 256;
    for (uint32_t i = 0; i < w.actor_count; ++i) {
        const orvane_ceremony_actor& a = w.actors[i];
        orvane_racer_pose& r = v.racers[i];
        r.x = a.x;
        r.y = a.y;
        r.z = a.z;
        // The view frame is the low seven bits of the pose: 0x85 gives 5. The whole word is kept
        // beside it in pose_word.
        r.view_frame = static_cast<uint8_t>(a.pose & 0x7F);
        r.pose_word = a.pose;
        r.pose_flip = a.mirror;
        r.valid = 1;
        r.lightning_scale = 256;
        r.affine_across = a.affine.affine_x;
        r.affine_down = a.affine.affine_y;
        r.visible = a.visible;
        r.character = a.character;
        r.heading = a.heading;
    }
    v.racer_count = w.actor_count;
}

// Reads the shown copy, so draw must have filled it first. It runs only after the frame has been
// presented successfully.
void stage_captures(const orvane_gp_ceremony_host* host, const orvane_software_frame* frame) {
    const orvane_ceremony_script& sc = host->stage->shown.script;
    const orvane_gp_ceremony_session& s = host->session;
    // The first match wins, so the four numbered stages keep their own names even if the timeline
    // is already waiting.
    const char* by_stage = sc.stage == 1                                         ? "ceremony-entrance"
                           : sc.stage == 6                                       ? "ceremony-podium"
                           : sc.stage == 10                                      ? "ceremony-trophy"
                           : sc.stage == 12                                      ? "ceremony-summary"
                           : host->presentation.state == ORVANE_CEREMONY_WAITING ? "ceremony"
                                                                                 : nullptr;
    if (by_stage) orvane_screen_capture(frame, by_stage);
    // A range of 50 ticks rather than one, because a frame can run several ticks and draws only
    // the last of them.
    if (!orvane_gp_ceremony_on_podium(&s) && sc.tick_counter >= 600 && sc.tick_counter <= 649)
        orvane_screen_capture(frame, "ceremony-unplaced600");
    if (sc.unlock_flash == 16 && (s.extra_cup_unlocked || s.ultren_cup_unlocked))
        orvane_screen_capture(frame, "ceremony-unlock");
}

// Draws and presents one frame; false (with the message printed) on failure.
bool draw(orvane_gp_ceremony_host* host) {
    const size_t width = orvane_gp_ceremony_host_width(host);
    // The target filters as the shell's texture does; the host's own filter applies when presenting.
    SDL_ScaleMode mode = SDL_SCALEMODE_NEAREST;
    // Without a shell texture the mode stays nearest. A failed query skips the resize and is
    // reported with it.
    bool ok = !host->texture || SDL_GetTextureScaleMode(host->texture, &mode);
    ok = ok && orvane_software_render_target_resize(host->renderer, &host->target, width, 160, host->scale,
                                                    mode == SDL_SCALEMODE_LINEAR);
    if (!ok) {
        std::fprintf(stderr, "GP ceremony render target failed: %s\n", SDL_GetError());
        return false;
    }
    orvane_software_frame* frame = &host->target.frame;
    frame->ui_text = &host->text_overrides;
    orvane_gp_ceremony_presentation shown = host->presentation;
    // The modern closing card presents the fade itself, so the screen beneath is drawn as still
    // waiting. Only this local copy changes; present_modern reads the real state.
    if (host->modern && shown.state > ORVANE_CEREMONY_WAITING) shown.state = ORVANE_CEREMONY_WAITING;
    const orvane_gp_ceremony_racers racers{{&host->drivers[0], &host->drivers[1], &host->drivers[2]}, &host->drivers[3]};
    orvane_gp_ceremony_stage_scene bundle{};
    if (host->stage) {
        orvane_gp_ceremony_stage& st = *host->stage;
        build_world_view(st);
        // The live script is copied and only the copy's timeline replaced, so the state altered
        // for drawing never feeds back into the next tick.
        st.shown = st.live;
        st.shown.timeline = shown;
        bundle = {&st.scene, &st.world_view, &st.shown, st.has_config ? &st.config : nullptr};
    }
    ok = orvane_gp_ceremony_render(host->pack, host->asset, &host->session, &shown, &racers,
                                   host->stage ? &bundle : nullptr, frame) != 0;
    if (!ok) SDL_SetError("the ceremony screen could not be drawn");
    // Classic screen only; staged captures are taken after presenting, by stage_captures.
    if (ok && !host->stage && shown.state == ORVANE_CEREMONY_WAITING) {
        const orvane_gp_ceremony_session& s = host->session;
        orvane_screen_capture(frame, "ceremony");
        if (s.extra_cup_unlocked || s.ultren_cup_unlocked) orvane_screen_capture(frame, "ceremony-unlock");
    }
    ok = ok && (host->modern ? present_modern(host, frame)
                             : orvane_software_frame_present(host->renderer, host->target.texture, frame, host->linear) != 0);
    if (!ok) {
        const orvane_ceremony_script* sc = host->stage ? &host->stage->live.script : nullptr;
        std::fprintf(stderr, "GP ceremony render failed: stage=%u phase=%u tick=%u camera-offset=%d road-line=%d: %s\n",
                     unsigned(host->asset->stage_course_id), sc ? unsigned(sc->stage) : 0u,
                     sc ? unsigned(sc->tick_counter) : 0u, sc ? int(sc->camera_offset) : 0,
                     host->stage ? int(host->stage->world_view.sky.sky_road_line) : 0, SDL_GetError());
        return false;
    }
    if (host->stage) stage_captures(host, frame);
    const char* path = std::getenv("TOVA_CEREMONY_FRAME");
    // Written at most once, on the first waiting frame, and judged by the host's real state rather
    // than the altered copy. A failed write makes the whole draw fail.
    if (path && path[0] != '\0' && !host->frame_written && host->presentation.state == ORVANE_CEREMONY_WAITING) {
        if (!orvane_software_frame_write_ppm(frame, path)) {
            std::fprintf(stderr, "GP ceremony frame not written: %s\n", path);
            return false;
        }
        host->frame_written = 1;
    }
    return true;
}

}  // namespace

orvane_gp_ceremony_host* orvane_gp_ceremony_host_begin(const orvane_asset_pack* pack,
                                                       const orvane_gp_ceremony_session* session, uint32_t roster_id,
                                                       SDL_Window* window, SDL_Renderer* renderer,
                                                       SDL_Texture* texture, const orvane_gp_audio_calls* audio) {
    // Window, texture and audio are left out of the check because the host can start without them.
    if (!pack || !session || !renderer || !session_in_range(*session)) return nullptr;
    auto* host = static_cast<orvane_gp_ceremony_host*>(std::calloc(1, sizeof(orvane_gp_ceremony_host)));
    if (!host) return nullptr;
    host->pack = pack;
    orvane_ui_text_load(pack, &host->text_overrides);
    host->running = 1;
    host->redraw = 1;
    host->scale = 1;
    // Copied, so set_up can store the voice choice in it without changing the caller's session.
    host->session = *session;
    host->window = window;
    host->renderer = renderer;
    host->texture = texture;
    if (audio) host->audio = *audio;
    if (host->audio.voice_cues) {
        // The table holds 16-bit entries, so twice its length is its size in bytes. The check
        // stops the build if the rules structure changes size and the copy below no longer
        // matches.
        static_assert(sizeof(orvane_character_audio_rules) == 2 * ORVANE_CEREMONY_VOICE_TABLE_SIZE);
        std::memcpy(host->voice_table, host->audio.voice_cues, sizeof(host->voice_table));
        host->has_voices = 1;
    }
    if (!set_up(host, roster_id)) {
        std::fprintf(stderr, "GP ceremony setup failed: cup=%u course-header=%u branch=%u: %s\n",
                     unsigned(session->cup), unsigned(session->course_header), unsigned(session->branch),
                     SDL_GetError());
        release(host);
        return nullptr;
    }
    return host;
}

void orvane_gp_ceremony_host_event(orvane_gp_ceremony_host* host, const SDL_Event* event) {
    if (!host || !event) return;
    // The modern menu host exists only after its first drawn frame, so earlier events do not reach
    // it.
    if (host->menu_host && host->menu_calls.event) host->menu_calls.event(host->menu_host, event);
    orvane_mobile_touch_event(event, host->renderer);
    // The menus' table: confirm and pause continue; back leaves for the menus (the cup is counted
    // already); only a quit request ends the game.
    const orvane_menu_edges edges = orvane_menu_event_any_pad(event);
    // Presses are ignored while the host is not running, but the quit and focus events below are
    // still handled.
    if (host->running) take_presses(host, uint16_t(edges.pressed.actions | edges.tapped.actions));
    switch (event->type) {
        case SDL_EVENT_QUIT: host->quit = 1; break;
        case SDL_EVENT_WINDOW_FOCUS_GAINED: host->running = 1; break;
        case SDL_EVENT_WINDOW_FOCUS_LOST:
            orvane_mobile_touch_clear();
            host->running = 0;
            // Drops a waiting press, so that it does not continue the ceremony when focus returns.
            host->continue_pressed = 0;
            break;
        case SDL_EVENT_WINDOW_EXPOSED:
        case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED: host->redraw = 1; break;
        default: break;
    }
}

int orvane_gp_ceremony_host_frame(orvane_gp_ceremony_host* host, uint64_t now_ns) {
    if (!host || host->failed) return -1;
    // Quit and leave end the ceremony here at once, without a fade or another drawn frame.
    if (host->quit || host->left) return 1;
    const int life = gp_host_lifecycle_take(&host->scheduler, &host->audio, now_ns);
    // Background is handled before foreground, so if both are reported together the host ends up
    // running and redrawn.
    if (life & ORVANE_LIFECYCLE_BACKGROUND) {
        host->running = 0;
        host->continue_pressed = 0;
    }
    if (life & ORVANE_LIFECYCLE_FOREGROUND) {
        host->running = 1;
        host->redraw = 1;
    }
    if (life & ORVANE_LIFECYCLE_TERMINATING) {
        host->quit = 1;
        return 1;
    }
    // Taken even when not running, so touches made meanwhile are discarded instead of acting
    // later.
    const uint16_t touched = orvane_mobile_touch_take_pressed();
    if (host->running) take_presses(host, orvane_menu_button_actions(touched));
    uint16_t values[ORVANE_FRAME_MAX_TICKS];
    uint32_t due = 0, dropped = 0;
    if (orvane_frame_scheduler_update(&host->scheduler, now_ns, host->running, 0, values, ORVANE_FRAME_MAX_TICKS, &due,
                                      &dropped) != 0) {
        std::fprintf(stderr, "GP ceremony clock failed\n");
        fail(host);
        return -1;
    }
    // Stops as soon as the ceremony is done; ticks still due are not run.
    for (uint32_t t = 0; t < due && host->presentation.state != ORVANE_CEREMONY_DONE; ++t) {
        if (!tick(host)) {
            std::fprintf(stderr, "GP ceremony tick failed at tick %u: %s\n", unsigned(host->song_tick), SDL_GetError());
            fail(host);
            return -1;
        }
    }
    const int finished = host->presentation.state == ORVANE_CEREMONY_DONE ? 1 : 0;
    // With no tick due and no redraw asked for, the last picture stays and nothing is presented.
    // Reaching the done state takes a tick, so that final frame is still drawn before 1 is
    // returned.
    if (due == 0 && !host->redraw) return finished;
    if (!draw(host)) {
        fail(host);
        return -1;
    }
    host->redraw = 0;
    return finished;
}

// The quit flag is read before release frees the host, and the pointer must not be used
// afterwards.
int orvane_gp_ceremony_host_end(orvane_gp_ceremony_host* host, uint8_t* out_quit) {
    if (!host) return 1;
    if (out_quit) *out_quit = host->quit;
    const int result = host->failed ? 1 : 0;
    release(host);
    return result;
}

// The range is checked here, not when the width is set. With a stage a width of 426 is used as
// given, while 200 or 1025 falls back to 240.
uint32_t orvane_gp_ceremony_host_width(const orvane_gp_ceremony_host* host) {
    if (host && host->stage && host->aspect_set && host->aspect >= 240 && host->aspect <= 1024) return host->aspect;
    return 240;
}

// Scale 0 becomes 1 and 8 is kept. Scale 9 returns 0 and leaves every setting as it was.
int orvane_gp_ceremony_host_video(orvane_gp_ceremony_host* host, uint32_t scale, int linear) {
    if (!host || scale > 8) return 0;
    host->scale = static_cast<uint8_t>(scale < 2 ? 1 : scale);
    host->linear = linear ? 1 : 0;
    host->redraw = 1;
    return 1;
}

// Null calls clear the stored ones. If modern is on as well, the next draw fails in
// present_modern.
void orvane_gp_ceremony_host_modern(orvane_gp_ceremony_host* host, int modern, const orvane_race_menu_calls* calls) {
    if (!host) return;
    host->modern = modern ? 1 : 0;
    host->menu_calls = calls ? *calls : orvane_race_menu_calls{};
    host->redraw = 1;
}

void orvane_gp_ceremony_host_aspect(orvane_gp_ceremony_host* host, uint32_t aspect_width) {
    if (!host) return;
    host->aspect_set = 1;
    host->aspect = aspect_width;
    host->redraw = 1;
}

// Only gives permission: the timeline moves when a continue press reaches a tick. There is no call
// here to withdraw it.
void orvane_gp_ceremony_host_allow_skip(orvane_gp_ceremony_host* host) {
    if (!host) return;
    host->skip_allowed = 1;
    host->redraw = 1;
}

// Keeps the pointer, not the text. An empty string acts like null, and the card keeps its own
// detail.
void orvane_gp_ceremony_host_notice(orvane_gp_ceremony_host* host, const char* text) {
    if (!host) return;
    host->notice = text;
    host->redraw = 1;
}
