// Blending two ticks of a 2D race for display between them. With interpolation on, a host keeps
// the previous tick's record beside the current one and asks, for each frame, for a blend at
// the frame scheduler's 16.16 fraction (0 the previous tick, 0x10000 the current one). Only
// smooth quantities blend (positions, scrolls, angles); everything discrete comes from the
// current record, and nothing blends across a jump: a change of phase, a restart, a finish
// camera switch or any step longer than 64.0 units shows the current tick unchanged.
//
// Linear values: a + (b - a) * f / 65536 (64-bit, truncated toward zero), passing the gate when
// |b - a| <= 64.0; z follows x and y and has no gate of its own. Angles turn the short way
// (orvane_angle_interpolate) and have no gate. Fractions above 0x10000 read as 0x10000.
#pragma once

#include <cstdint>

#include "pack/course_prop.h"
#include "present2d/race_presentation.h"
#include "race2d/sky_motion.h"
#include "race2d/snow_weather.h"
#include "race2d/time_trial_snapshot.h"

// out receives a copy of current, then the blended fields; a missing previous gives the plain
// copy. 1 done, 0 for a missing current or out (out untouched).
int orvane_race_interpolate(const orvane_gp_race_presentation* previous, const orvane_gp_race_presentation* current,
                            uint32_t fraction, orvane_gp_race_presentation* out);

// The same for two Time Trial snapshots: the player's position, heading, camera yaw and facing,
// the sky and snow views, riders, props and hazard families (no ghost, racers, items or Fantel
// attacks). Nothing blends across another course, a phase change, a rescue, sinking starting or
// ending, a results or pause screen, a clock that went back, a finish camera switch or a player
// step beyond the gate. 1 done, 0 for a missing current or out (out untouched).
int orvane_trial_interpolate(const orvane_time_trial_snapshot* previous, const orvane_time_trial_snapshot* current,
                             uint32_t fraction, orvane_time_trial_snapshot* out);

// The shared blends of the sky view, the snow weather view and the props' riders. Each writes
// only the blended fields of out, which holds the current values already; nothing for a missing
// argument.
void interpolate_sky(const orvane_sky_motion* previous, const orvane_sky_motion* current, uint32_t fraction,
                     orvane_sky_motion* out);
void interpolate_weather(const orvane_snow_weather* previous, const orvane_snow_weather* current, uint32_t fraction,
                         orvane_snow_weather* out);
void riders(const orvane_course_props* previous, const orvane_course_props* current, uint32_t fraction,
            orvane_course_props* out);
// The props themselves: each prop shown in both with x and y under the gate.
void interpolate_props(const orvane_course_props* previous, const orvane_course_props* current, uint32_t fraction,
                       orvane_course_props* out);
