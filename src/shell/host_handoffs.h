// Host hand-offs: while a race host runs it owns every event and frame; when its frame reports
// the end the shell ends it and hands back to a menu page, on to the next race, a retry or a
// replay, or to the award ceremony. Every change of owner clears the held buttons, sets the
// input reset and resets the frame scheduler, so that nothing held or owed crosses over.
#pragma once

#include <SDL3/SDL_events.h>

#include <cstdint>

#include "shell/game_application.h"
#include "hosts/gp_host_result.h"
#include "hosts/time_trial_host.h"

// The shell's clock: the deterministic one of aid runs, else the performance counter in ns.
uint64_t game_shell_now(const game_application* app);
// The bookkeeping of a change of owner (a host begun or ended).
void game_shell_change_owner(game_application* app);

// 1 when a race host runs (it takes events, frames and lifecycle notices).
int game_shell_host_running(const game_application* app);
// Routes one event to the running host; 0 when none runs and the menus take it.
int game_shell_host_event(game_application* app, const SDL_Event* event);
// The running host's frame, with its hand-off when it ends; 0 when none runs.
int game_shell_host_frame(game_application* app);
// Ends a running host without a hand-off (the shell's close); its failure only prints.
void game_shell_end_hosts(game_application* app);

// The hand-off of an ended Time Trial host: its frame result, end's value and its result.
void game_shell_time_trial_finished(game_application* app, int frame_result, int end_status,
                                    const orvane_time_trial_host_result* result);
// The hand-off of an ended Grand Prix, Quick Run or Battle host.
void game_shell_gp_finished(game_application* app, int frame_result, int end_status,
                            const orvane_gp_host_result* result);
