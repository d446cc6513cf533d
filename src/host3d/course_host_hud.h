// The race HUD of the 3D course host: one overlay per local player's viewport (item box, timer,
// label, player tag, balloons or lap, coins and place, minimap, countdown) and the intro overlay.
// Drawn on the vector canvas in canvas pixels, every size scaled by
// min(viewport height / 1080, viewport width / 1500). The HUD reads the race through a view
// record the render layer fills and changes nothing but the host's HUD scratch image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "canvas/ui_canvas.h"
#include "course3d_actors/actor_world.h"
#include "host3d/course_host.h"
#include "race3d_state/item_world.h"
#include "race3d_state/run_record.h"

namespace host3d {

// What one viewport's HUD shows.
struct course_hud_view {
    const orvane_mesh_items* items;           // the race's or the Time Trial's (the replay's while replaying)
    const orvane_mesh_course_actors* actors;  // the matching actor world
    const orvane_mesh_time_trial* runs;       // run records, indexed by racer slot
    uint32_t racer_count;
    uint32_t player;      // racer slot of this viewport
    uint32_t lap;         // the run's lap + 1, at most the lap count
    uint32_t lap_count;   // META laps
    uint32_t place;       // 0 = none (Battle, Time Trial)
    uint32_t balloons;    // the player's balloons in Battle
    uint32_t race_ticks;  // ticks since the start
    uint32_t countdown_ticks;
    const char* label;  // null, or "Replay" while a replay plays
    uint8_t countdown;  // the run has not started yet
    uint8_t battle;
    uint8_t revenge;  // the player's second battle flag
    uint8_t split_screen;
};

// Colours and texts the HUD shares with its tests.
constexpr uint32_t HUD_PLAYER_COLOURS[4] = {0xFFE5262Cu, 0xFF1F7AE0u, 0xFF2FB34Au, 0xFFE7A300u};
constexpr uint32_t HUD_YELLOW = 0xFFFFD21Eu;
constexpr uint32_t HUD_INK_OVERLAY_SLOT = 35;
constexpr uint32_t HUD_SCRATCH_SIDE = 64;

// The size factor of a viewport: min(height / 1080, width / 1500).
float hud_scale(float width, float height);
// The race time text "%u:%02u.%02u" of a tick count (one tick is 4389/262144 s); the length written.
int format_race_time(uint32_t ticks, char* text, size_t text_size);
// "th", "st", "nd" or "rd" after a place number.
const char* place_suffix(uint32_t place);
uint32_t place_colour(uint32_t place);
// The whole seconds a countdown shows: ceil(ticks / 60).
uint32_t countdown_digit(uint32_t countdown_ticks);
// The opacity of "GO!" at a race tick (0 once it is gone, from tick 60).
float go_opacity(uint32_t race_ticks);

// The HUD of one viewport (x, y, width, height) on a canvas clipped to it; 1, or 0 when the item
// world refuses the player's HUD slot.
int draw_course_hud(orvane_course_3d_host* host, ui_canvas* canvas, const course_hud_view* view, int32_t x,
                    int32_t y, int32_t width, int32_t height);
// The intro overlay over the whole canvas: the course name and the skip hint.
void draw_intro_hud(orvane_course_3d_host* host, ui_canvas* canvas);

}  // namespace host3d
