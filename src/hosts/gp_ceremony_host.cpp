// The award ceremony host: set-up, input, the fixed-step clock, audio and drawing.
#include "hosts/gp_ceremony_host.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "frontend/ceremony_render.h"
#include "pack/asset_pack_kind.h"
#include "pack/content_registry.h"
#include "platform/lifecycle.h"
#include "platform/touch_overlay.h"
#include "present2d/screen_capture.h"

namespace {

constexpr const char* kWindowTitle = "TOVA GP ceremony | Enter/Space/Z continue | Esc quit";

bool session_in_range(const orvane_gp_ceremony_session& s) {
    if (s.cup > 4 || s.engine_class > 2 || s.place > 7 || s.rank_grade > 7) return false;
    return s.branch == (s.place <= 2 ? ORVANE_CEREMONY_BRANCH_PODIUM : ORVANE_CEREMONY_BRANCH_OTHER);
}

void release(orvane_gp_ceremony_host* host) {
    if (host->menu_host && host->menu_calls.close) host->menu_calls.close(host->menu_host);
    orvane_software_render_target_close(&host->target);
    orvane_mobile_touch_clear();
    std::free(host->driver_stores);
    std::free(host->asset);
    std::free(host);
}

// Loads the racer of `character` into slot `slot`: the player's roster driver when it is of that
// class, else the class's own driver. SDL's error says why on failure.
bool load_driver(orvane_gp_ceremony_host* host, uint32_t slot, uint8_t character, uint32_t roster_id) {
    orvane_content_character row{};
    if (roster_id == 0 || orvane_content_registry_saved_driver(host->pack, character, roster_id, &row) != 0) {
        const int found = orvane_content_registry_saved_driver(host->pack, character, 0, &row);
        if (found != 0) {
            SDL_SetError("character %u: %s", unsigned(character), orvane_content_status_name(found));
            return false;
        }
    }
    orvane_asset_pack_section section{};
    if (orvane_asset_pack_find_section(host->pack, ORVANE_KIND_CHARACTER_GRAPHICS, row.graphics_id, &section) != 0 ||
        orvane_character_asset_open_packed(&section, &host->driver_stores[slot], &host->drivers[slot]) != 0) {
        SDL_SetError("character %u graphics %u cannot be opened", unsigned(character), unsigned(row.graphics_id));
        return false;
    }
    return true;
}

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
    if (roster_id != 0 && orvane_content_registry_voice_driver(host->pack, roster_id, &voice) == 0 &&
        voice.character_class < 8 && voice.character_class != s.player_character)
        s.voice_override = voice.character_class + 1;
    // The classic screen waits from the same tick as the staged one.
    const uint32_t waiting = orvane_gp_ceremony_input_tick(&s, &a);
    if (a.entrance_ticks < waiting) host->presentation.settle_ticks = waiting - a.entrance_ticks;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t character = i < 3 ? s.podium_characters[i] : s.player_character;
        if (!load_driver(host, i, character, character == s.player_character ? roster_id : 0)) return false;
    }
    orvane_frame_scheduler_init(&host->scheduler);
    if (!gp_audio_begin_ceremony(&host->audio, orvane_gp_ceremony_song_at(&s, 0)))
        return SDL_SetError("the ceremony audio did not begin"), false;
    if (host->window) SDL_SetWindowTitle(host->window, kWindowTitle);
    return true;
}

void fail(orvane_gp_ceremony_host* host) { host->failed = 1; }

bool play(orvane_gp_ceremony_host* host, uint16_t id) { return id == 0 || gp_audio_menu_cue(&host->audio, id); }

// One ceremony tick; false when an audio call failed.
bool tick(orvane_gp_ceremony_host* host) {
    orvane_gp_ceremony_presentation& p = host->presentation;
    const orvane_gp_ceremony_session& s = host->session;
    if (host->skip_allowed && host->continue_pressed && orvane_gp_ceremony_presentation_skip(&p)) {
        if (host->song_tick < orvane_gp_ceremony_main_song_tick(&s)) {
            if (!play(host, s.main_song)) return false;
            host->main_song_started = 1;
        }
        host->song_tick = orvane_gp_ceremony_input_tick(&s, host->asset);
        host->continue_pressed = 0;
    }
    const uint32_t before = p.state;
    orvane_gp_ceremony_presentation_tick(&p, host->continue_pressed);
    if (before == ORVANE_CEREMONY_WAITING && p.state == ORVANE_CEREMONY_FADE && !gp_audio_fade_ceremony(&host->audio))
        return false;
    host->continue_pressed = 0;
    if (p.state <= ORVANE_CEREMONY_WAITING) {
        ++host->song_tick;
        // Off the podium the waiting tick comes before the main song's: a skip has started it already.
        const uint16_t song = orvane_gp_ceremony_song_at(&s, host->song_tick);
        if (!(song == s.main_song && host->main_song_started) && !play(host, song)) return false;
        uint16_t cues[ORVANE_CEREMONY_MAX_CUES];
        // No character voice table reaches the host through its audio calls: the voice cue stays silent.
        const uint32_t n = orvane_gp_ceremony_cues_at(&s, host->asset, nullptr, host->song_tick, cues);
        for (uint32_t i = 0; i < n; ++i)
            if (!play(host, cues[i])) return false;
    }
    return gp_audio_render(&host->audio) != 0;
}

bool present_modern(orvane_gp_ceremony_host* host, orvane_software_frame* frame) {
    const orvane_race_menu_calls* calls = &host->menu_calls;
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
    if (host->song_tick <= 47) {
        card.detail = "Grand Prix Ceremony";
        card.elapsed = host->song_tick;
        card.total = 48;
        capture = "ceremony-card-modern";
    } else if (p.state == ORVANE_CEREMONY_FADE) {
        card.detail = "Returning to menus";
        card.elapsed = p.fade_ticks > p.timer ? p.fade_ticks - p.timer : 0;
        card.total = p.fade_ticks;
        capture = "ceremony-exit-modern";
    }
    if (!capture) return orvane_software_frame_present(host->renderer, host->target.texture, frame, host->linear) != 0;
    return calls->present_transition(host->menu_host, host->renderer, frame, host->linear, &card, capture) != 0;
}

// Draws and presents one frame; false (with the message printed) on failure.
bool draw(orvane_gp_ceremony_host* host) {
    const size_t width = 240;  // the classic screen; a wider stage is not played in this build
    if (!orvane_software_render_target_resize(host->renderer, &host->target, width, 160, host->scale, host->linear))
        return false;
    orvane_software_frame* frame = &host->target.frame;
    frame->ui_text = &host->text_overrides;
    orvane_gp_ceremony_presentation shown = host->presentation;
    if (host->modern && shown.state > ORVANE_CEREMONY_WAITING) shown.state = ORVANE_CEREMONY_WAITING;
    const orvane_gp_ceremony_racers racers{{&host->drivers[0], &host->drivers[1], &host->drivers[2]}, &host->drivers[3]};
    bool ok = orvane_gp_ceremony_render(host->pack, host->asset, &host->session, &shown, &racers, frame) != 0;
    if (!ok) SDL_SetError("the ceremony screen could not be drawn");
    if (ok && shown.state == ORVANE_CEREMONY_WAITING) {
        const orvane_gp_ceremony_session& s = host->session;
        orvane_screen_capture(frame, "ceremony");
        if (s.extra_cup_unlocked || s.ultren_cup_unlocked) orvane_screen_capture(frame, "ceremony-unlock");
    }
    ok = ok && (host->modern ? present_modern(host, frame)
                             : orvane_software_frame_present(host->renderer, host->target.texture, frame, host->linear) != 0);
    if (!ok) {
        std::fprintf(stderr, "GP ceremony render failed: stage=%u phase=%u tick=%u camera-offset=%d road-line=%d: %s\n",
                     unsigned(host->asset->stage_course_id), 0u, 0u, 0, 0, SDL_GetError());
        return false;
    }
    const char* path = std::getenv("TOVA_CEREMONY_FRAME");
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
    if (!pack || !session || !renderer || !session_in_range(*session)) return nullptr;
    auto* host = static_cast<orvane_gp_ceremony_host*>(std::calloc(1, sizeof(orvane_gp_ceremony_host)));
    if (!host) return nullptr;
    host->pack = pack;
    orvane_ui_text_load(pack, &host->text_overrides);
    host->running = 1;
    host->redraw = 1;
    host->scale = 1;
    host->session = *session;
    host->window = window;
    host->renderer = renderer;
    host->texture = texture;
    if (audio) host->audio = *audio;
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
    if (host->menu_host && host->menu_calls.event) host->menu_calls.event(host->menu_host, event);
    orvane_mobile_touch_event(event, host->renderer);
    if (orvane_mobile_back(event)) {
        if (host->running) host->continue_pressed = 1;
        return;
    }
    switch (event->type) {
        case SDL_EVENT_QUIT: host->quit = 1; break;
        case SDL_EVENT_WINDOW_FOCUS_GAINED: host->running = 1; break;
        case SDL_EVENT_WINDOW_FOCUS_LOST:
            orvane_mobile_touch_clear();
            host->running = 0;
            host->continue_pressed = 0;
            break;
        case SDL_EVENT_WINDOW_EXPOSED:
        case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED: host->redraw = 1; break;
        case SDL_EVENT_KEY_DOWN:
            if (event->key.repeat || !host->running) break;
            switch (event->key.key) {
                case SDLK_RETURN:
                case SDLK_SPACE:
                case SDLK_Z: host->continue_pressed = 1; break;
                case SDLK_ESCAPE:
                case SDLK_B: host->quit = 1; break;
                default: break;
            }
            break;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            if (!host->running) break;
            if (event->gbutton.button == SDL_GAMEPAD_BUTTON_SOUTH || event->gbutton.button == SDL_GAMEPAD_BUTTON_START)
                host->continue_pressed = 1;
            else if (event->gbutton.button == SDL_GAMEPAD_BUTTON_EAST)
                host->quit = 1;
            break;
        default: break;
    }
}

int orvane_gp_ceremony_host_frame(orvane_gp_ceremony_host* host, uint64_t now_ns) {
    if (!host || host->failed) return -1;
    if (host->quit) return 1;
    const int life = gp_host_lifecycle_take(&host->scheduler, &host->audio, now_ns);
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
    const uint16_t touched = orvane_mobile_touch_take_pressed();
    if (host->running && (touched & (ORVANE_BUTTON_A | ORVANE_BUTTON_B | ORVANE_BUTTON_START)))
        host->continue_pressed = 1;
    uint16_t values[ORVANE_FRAME_MAX_TICKS];
    uint32_t due = 0, dropped = 0;
    if (orvane_frame_scheduler_update(&host->scheduler, now_ns, host->running, 0, values, ORVANE_FRAME_MAX_TICKS, &due,
                                      &dropped) != 0) {
        std::fprintf(stderr, "GP ceremony clock failed\n");
        fail(host);
        return -1;
    }
    for (uint32_t t = 0; t < due && host->presentation.state != ORVANE_CEREMONY_DONE; ++t) {
        if (!tick(host)) {
            std::fprintf(stderr, "GP ceremony audio failed at tick %u\n", unsigned(host->song_tick));
            fail(host);
            return -1;
        }
    }
    const int finished = host->presentation.state == ORVANE_CEREMONY_DONE ? 1 : 0;
    if (due == 0 && !host->redraw) return finished;
    if (!draw(host)) {
        fail(host);
        return -1;
    }
    host->redraw = 0;
    return finished;
}

int orvane_gp_ceremony_host_end(orvane_gp_ceremony_host* host, uint8_t* out_quit) {
    if (!host) return 1;
    if (out_quit) *out_quit = host->quit;
    const int result = host->failed ? 1 : 0;
    release(host);
    return result;
}

int orvane_gp_ceremony_host_video(orvane_gp_ceremony_host* host, uint32_t scale, int linear) {
    if (!host || scale > 8) return 0;
    host->scale = static_cast<uint8_t>(scale < 2 ? 1 : scale);
    host->linear = linear ? 1 : 0;
    host->redraw = 1;
    return 1;
}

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

void orvane_gp_ceremony_host_allow_skip(orvane_gp_ceremony_host* host) {
    if (!host) return;
    host->skip_allowed = 1;
    host->redraw = 1;
}
