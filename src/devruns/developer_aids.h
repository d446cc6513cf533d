// The developer aids' environment: the variables that switch on the game shell's aids, read and
// checked once at set-up before any aid runs. Everything here is a pure function of the texts it
// is given (the set-up reads the environment through a lookup the caller passes), so that the
// whole table can be checked without a shell.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_actors/actor_config.h"
#include "platform/aid_scripts.h"
#include "shell/aid_hooks.h"

constexpr uint32_t GAME_SHELL_HAZARD_FAMILY_COUNT = ORVANE_MESH_ACTOR_FAMILIES;
constexpr uint32_t GAME_SHELL_HAZARD_ALL_FAMILIES = (1u << GAME_SHELL_HAZARD_FAMILY_COUNT) - 1u;
constexpr uint32_t GAME_SHELL_MESH_ROUTE_MAX = 16383;
constexpr unsigned MENU_TOUR_DELAY_MAX_MS = 1000;
constexpr uint32_t GAME_SHELL_MESH_TRACE_SPAN = 4095;  // END at most this many ticks after START

// 1 when the text is exactly "1" (the aids' on switch), else 0 (also for none).
int aid_exactly_one(const char* text);

// Decimal digits only (at least one) with a value of at most `maximum`. 1 with the value.
int aid_decimal(const char* text, unsigned maximum, unsigned* value);

// Four comma-separated values, each "auto" (-1) or decimal 0..16383. 1 with the routes.
int aid_mesh_routes_parse(const char* text, int32_t routes[4]);

// "seek", then optionally ":" and a target digit 0..3 or "*" (any, -1), then optionally ":" and
// comma-separated family names. 1 with the target and the family mask (every family when none
// is named).
int aid_mesh_hazards_parse(const char* text, int32_t* target, uint32_t* families);

// The bit of a hazard family name in the family mask, or -1 for a name that is none.
int aid_hazard_family_bit(const char* name, size_t length);

// "TOVA_AID_MESH_TRACE": "START:END", decimal, inclusive, END not before START and at most 4095
// ticks after it. 1 with the range.
int aid_mesh_trace_parse(const char* text, uint32_t* start, uint32_t* end);

// "TOVA_MENU_TOUR_DELAY_MS": none gives 0; else decimal digits of at most 1000. 1 with the delay.
int menu_tour_delay_parse(const char* text, unsigned* milliseconds);

// "TOVA_MODERN_MENU_SIZE" as "%dx%d": the size, or 0x0 when malformed; none gives 1280x720 in
// aid runs and 0x0 otherwise.
void aid_modern_menu_size(const char* text, int aid_run, int* width, int* height);

// Reads one environment variable: its text, or null when unset.
using aid_environment_lookup = const char* (*)(const char* name, void* context);

// What the shell knows about its run when it checks the aid variables.
struct game_shell_aid_run {
    uint8_t aid_run;          // started by a developer run with an aid record
    uint8_t menu_tour;        // the aid record holds a tour script
    uint8_t frame_directory;  // the tour captures its frames
};


// The set-up checks, in order: 3D routes, input segments and their race, hazards, the frontend
// motion folder (created when missing), the benchmark and the subframes. Null when accepted
// (with `out` filled); otherwise the failed step's text, to be printed by the shell's close.
const char* game_shell_aid_setup(aid_environment_lookup lookup, void* context, const game_shell_aid_run& run,
                                 game_shell_aid_environment* out);

// The process environment as a lookup.
const char* aid_process_environment(const char* name, void* context);

// What one tour token does.
enum class menu_tour_kind : uint8_t {
    press,         // press `button` (held for the next frame too)
    pause,         // no press; the next wait is 90 frames
    drop_file,     // push a file drop of TOVA_MENU_TOUR_DROP_FILE
    reload_key,    // push F5 down and up
    release_hold,  // clear the tour's hold flag
    mesh_aid,      // no press here: a 3D race aid while it is the current token
    unknown,       // "menu tour script token"
};

struct menu_tour_action {
    menu_tour_kind kind;
    uint16_t button;  // the console button word of a press
};

// The script token's action.
menu_tour_action menu_tour_token(char token);
