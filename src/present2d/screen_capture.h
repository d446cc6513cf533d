// Named screens and short race sequences written as PPM files for checks without a person
// watching. `TOVA_SCREEN_DIR` switches screen captures on (each name once per run, so calls may
// sit in every frame's path); `TOVA_MOTION_DIR` switches on the sixteen race frames of ticks 512
// to 527. Main thread only: the registry of written names is one unlocked process-wide array.
#pragma once

#include <cstdint>

#include "pack/driver.h"
#include "frame/software_frame.h"

// Writes the frame to "<TOVA_SCREEN_DIR>/<name>.ppm" once per name and prints
// "Screen capture: <name>". 1 when written or when nothing was to be done (switched off, null
// frame or name, a name of 24 bytes or more, a name already written); 0 on failure, and then
// the name is not recorded so a later call tries again.
int orvane_screen_capture(const orvane_software_frame* frame, const char* name);
// Forgets every written name (and frees the registry) so that each may be captured again.
void orvane_screen_capture_reset();
// "<prefix>-drift-charge-<tier>" or "<prefix>-drift-boost-<tier>" when the drift record shows a
// charge tier or an applied boost tier; 1 when there is none.
int orvane_screen_capture_drift(const orvane_software_frame* frame, const char* prefix,
                                const orvane_modern_drift_state* drift);
// "<prefix>-air-boost", "-trick" or "-ready" from the air record; 1 when none is set.
int orvane_screen_capture_air(const orvane_software_frame* frame, const char* prefix,
                              const orvane_modern_air_state* air);
// "<prefix>-hop-<n>" with the whole part of a 16.16 hop height, at most 7; heights below 1 (raw)
// capture nothing.
int orvane_race_hop_capture(const orvane_software_frame* frame, const char* prefix, int32_t height_q16);
// For race ticks 512 to 527, writes "<TOVA_MOTION_DIR>/<prefix>-motion-NN.ppm" (NN = tick - 512)
// and after the last prints the summary line. 1 when written or nothing to do, 0 on failure.
int orvane_race_motion_capture(const orvane_software_frame* frame, const char* prefix, uint32_t frame_number);
