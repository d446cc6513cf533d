// The game shell's 3D audio step: after each menu tick that the 3D course host took, the host's
// audio view begins a race's audio (once per race or run, "3D audio begin: ...") and feeds one 3D
// audio tick; without a driving race the menu pack comes back ("3D audio return: menu pack
// restored") and one menu audio frame is rendered. Failures set the step "3D shared audio tick".
#pragma once

#include <cstdint>

#include "audio3d/mesh_audio.h"

struct game_application;
struct orvane_course_3d_audio_view;

constexpr uint32_t SHELL_3D_AUDIO_EMITTERS = 128;

// What a 3D audio frame points into besides the host: the course's emitters and the racers' kart
// states, copied each tick (held in the application record: no allocation in a tick).
struct shell_3d_audio_buffers {
    route_audio_mesh_emitter emitters[SHELL_3D_AUDIO_EMITTERS];
    orvane_mesh_kart_state karts[ROUTE_AUDIO_3D_RACERS];
    orvane_mesh_items_config item_config;  // the racers and local players the view reports
};

// The frame of one accepted tick from the host's audio view (the view's racer records must be set).
void shell_3d_audio_frame(const orvane_course_3d_audio_view& view, shell_3d_audio_buffers& buffers,
                          route_audio_mesh_frame& out);
// The step; true when it succeeded or route audio is absent, false with the failed step set.
bool game_shell_audio_3d(game_application* app);
