// Race start from the menus: when the classic flow reaches its race page the shell turns the
// player's choices into one running race host. A Time Trial is prepared as a selected_session
// (the opened course, the launch record and, while it runs, the host). Also the Time Trial
// records the course page shows, and the recording of a finished cup in the GP progress file.
#pragma once

#include <cstdint>

#include "shell/game_application.h"
#include "frontend/gp_progress.h"
#include "hosts/gp_results_host.h"
#include "hosts/time_trial_host.h"
#include "hosts/time_trial_records.h"
#include "hosts/time_trial_results_screens.h"
#include "pack/content_registry.h"
#include "pack/presentation.h"
#include "pack/recovered_race.h"

// What the host needs to open a ghost's driver: the course of the session and the ghost's own
// race record and presentation store. Filled once per ghost driver.
struct selected_session_ghost {
    const orvane_asset_pack* pack;
    orvane_content_selection selection;  // the course part is the session's
    orvane_recovered_race* race;
    orvane_presentation_store* store;
    orvane_race_rules rules;
    orvane_presentation presentation;
};

struct selected_session {
    orvane_recovered_race* race;
    orvane_recovered_race* ghost_race;
    orvane_presentation_store* store;
    orvane_presentation_store* ghost_store;
    orvane_race_rules rules;
    orvane_presentation presentation;
    selected_session_ghost ghost;
    orvane_time_trial_results_art results_art;  // the results boards' art, when the pack has it
    orvane_time_trial_host_launch launch;
    orvane_time_trial_host* host;
};

// 0 when the flow is not on its race page; 1 when a race host was begun; -1 when a step failed
// (failed flag and step set) or a local race asked to quit (quit flag set).
int game_shell_begin_race(game_application* app);

// A new session with its launch record filled for the course and character, or null (the reason
// printed when it is the pack's content). Window, renderer, texture and gamepad slot: all or none.
selected_session* prepare_selected_session(const orvane_asset_pack* pack, uint32_t course, uint32_t character,
                                           SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture,
                                           SDL_Gamepad** gamepad_slot, route_audio* audio_director);
// The launch fields the shell fills from the active settings, the flow and its own record.
void game_shell_fill_launch_options(game_application* app, orvane_time_trial_host_launch* launch);
// Frees the buffers and the session; accepts null. The host must have been ended.
void release_selected_session(selected_session* session);
// The Time Trial host's ghost callback: the context is the session's selected_session_ghost.
// 1 with the ghost's rules, or 0.
int prepare_ghost_race(void* context, uint32_t ghost_character_class, uint32_t saved_driver,
                       const orvane_race_rules** out_rules, void* rules_slot);

// 1 when the view holds the flow's course (read only when it held another); 0 on failure.
int load_menu_records(const orvane_asset_pack* pack, const orvane_frontend_flow* flow,
                      orvane_time_trial_records* records, const char* directory_override);
// The shell's records view through load_menu_records, keeping its records notice and erase flag.
int game_shell_load_menu_records(game_application* app);
// Forgets the loaded records so that the next view reads them again (after an erase, an export,
// a receive, or a mirror_mode change, which selects other record files).
void game_shell_invalidate_menu_records(game_application* app);

// The GP and ceremony hosts' audio calls over route audio; all empty (silent) without it.
orvane_gp_audio_calls game_shell_gp_audio_calls(game_application* app);
// 1 when the finished cup's outcome was recorded in the GP progress file, else 0.
int persist_cup_ceremony(orvane_gp_ceremony_outcome* ceremony);

// Test seam: called with the opened player presentation before its completeness is checked.
using selected_session_content_observer = void (*)(orvane_race_rules* rules, orvane_presentation* presentation);
void selected_session_observe_content(selected_session_content_observer observer);

// The classic course and records pages' extras over the flow's page: the GP cup records, the
// Time Trial ghost choice and the records boards, with the records view kept or cleared to
// match the page. 1 drawn or nothing to draw; 0 failed (failed step set).
int game_shell_render_course_extras(game_application* app);
