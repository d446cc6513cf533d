// The award ceremony host: plays the ceremony of a completed Pallo GP cup full-screen after the
// GP progress step has recorded the cup, and reports when the player continued through the fade
// (or asked to quit). It follows the begin, event, frame, end convention of the shell's hosts.
// Art without a stage plays the classic screen; art with one plays the scripted scene on the stage
// course, drawn through the race renderer.
#pragma once

#include <cstdint>

#include "frontend/ceremony_render.h"
#include "frontend/ceremony_script.h"
#include "frontend/ceremony_session.h"
#include "frontend/frontend_config.h"
#include "hosts/gp_results_host.h"
#include "hosts/race_menu_calls.h"
#include "pack/character_graphics.h"
#include "pack/gp_ceremony_asset.h"
#include "pack/ui_text_overrides.h"
#include "platform/frame_scheduler.h"
#include "pack/course_open.h"
#include "pack/presentation.h"
#include "present2d/race_presentation.h"
#include "present2d/race_scene.h"
#include "present2d/software_render_target.h"
#include "race2d/sky_motion.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

// The stage course of a staged ceremony and everything drawn from it (one owned block).
struct orvane_gp_ceremony_stage {
    orvane_recovered_race race;
    orvane_race_rules rules;
    orvane_presentation_store store;
    orvane_presentation presentation;
    orvane_race_scene scene;                      // the four drivers as its racers
    orvane_gp_race_presentation world_view;       // rebuilt from the podium world every drawn frame
    orvane_gp_ceremony_stage_presentation live;   // the script; its timeline is the host's
    orvane_gp_ceremony_stage_presentation shown;  // the copy drawn
    orvane_ceremony_position positions[ORVANE_CEREMONY_POSITIONS];
    orvane_ceremony_art_tables art;
    orvane_sky_motion sky;
    uint8_t has_sky;
    orvane_frontend_driver_slot slots[ORVANE_FRONTEND_SLOT_CAPACITY];
    orvane_frontend_course_set course_sets[ORVANE_FRONTEND_COURSE_SET_CAPACITY];
    orvane_frontend_config config;
    uint8_t has_config;
};

struct orvane_gp_ceremony_host {
    orvane_ui_text_overrides text_overrides;
    orvane_race_menu_calls menu_calls;  // the modern presenter (all null when none)
    void* menu_host;                    // created on the first modern frame
    uint8_t modern;
    const orvane_asset_pack* pack;    // borrowed
    orvane_gp_ceremony_asset* asset;  // owned
    orvane_gp_ceremony_session session;
    orvane_gp_ceremony_presentation presentation;  // with a stage, a copy of the script's timeline
    orvane_gp_ceremony_stage* stage;               // owned; null without a stage
    orvane_character_asset_store* driver_stores;   // owned: four blocks
    orvane_character_asset drivers[4];             // places 1..3, then the player
    orvane_gp_audio_calls audio;
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    orvane_frame_scheduler scheduler;
    orvane_software_render_target target;  // owned
    uint8_t scale;                         // 1..8
    uint8_t linear;
    uint8_t aspect_set;
    uint32_t aspect;
    uint8_t running;
    uint8_t quit;
    uint8_t left;  // the player backed out: the ceremony ends for the menus
    uint32_t failed;
    uint8_t redraw;
    uint8_t continue_pressed;
    uint8_t frame_written;
    uint8_t skip_allowed;
    uint32_t song_tick;
    uint8_t main_song_started;                               // by a skip, so that the schedule does not start it again
    uint16_t voice_table[ORVANE_CEREMONY_VOICE_TABLE_SIZE];  // the podium voices; used when has_voices
    uint8_t has_voices;
    const char* notice;  // borrowed; null or a line the modern cards show in place of their detail
};

// The logical width drawn: the configured aspect width (240..1024) with a stage, else 240.
uint32_t orvane_gp_ceremony_host_width(const orvane_gp_ceremony_host* host);

// The host, or null: silently for a session out of range (cup, class, place, grade, or a branch
// that does not match the place); with "GP ceremony setup failed: ..." on stderr for a set-up
// that failed (missing or damaged art, a driver that cannot be loaded, audio). roster_id is the
// player's driver (0 for none); window and audio may be null.
orvane_gp_ceremony_host* orvane_gp_ceremony_host_begin(const orvane_asset_pack* pack,
                                                       const orvane_gp_ceremony_session* session, uint32_t roster_id,
                                                       SDL_Window* window, SDL_Renderer* renderer,
                                                       SDL_Texture* texture, const orvane_gp_audio_calls* audio);
void orvane_gp_ceremony_host_event(orvane_gp_ceremony_host* host, const SDL_Event* event);
// 0 running, 1 finished (done, left or quit), -1 failed.
int orvane_gp_ceremony_host_frame(orvane_gp_ceremony_host* host, uint64_t now_ns);
// Writes the quit flag when asked, frees everything; 0, or 1 when the ceremony failed or host is null.
int orvane_gp_ceremony_host_end(orvane_gp_ceremony_host* host, uint8_t* out_quit);

// Settings; each asks for a redraw. video: 0 for a scale above 8 (scales below 2 become 1).
int orvane_gp_ceremony_host_video(orvane_gp_ceremony_host* host, uint32_t scale, int linear);
// calls (copied; may be null) present the modern cards.
void orvane_gp_ceremony_host_modern(orvane_gp_ceremony_host* host, int modern, const orvane_race_menu_calls* calls);
void orvane_gp_ceremony_host_aspect(orvane_gp_ceremony_host* host, uint32_t aspect_width);
void orvane_gp_ceremony_host_allow_skip(orvane_gp_ceremony_host* host);
// A line for the player (a save that failed) on the modern opening and closing cards; the text
// is borrowed and must outlive the host. Null removes it.
void orvane_gp_ceremony_host_notice(orvane_gp_ceremony_host* host, const char* text);
