// The staged award ceremony's 2D motion: the zooming portrait, the fly-past, the trophy with its
// sparkle and confetti, the dropping object and the eight looping decoration tracks. Each is a
// small fixed-point script with a start and a per-tick operation on the pack's sine table (1024
// entries, 32768 = 1.0), so that the scene is the same on every run. Positions are 16.16 screen
// pixels; scales are 8.8 texture steps per screen pixel (0x100 natural, larger draws smaller);
// angles are 16-bit, 65536 a turn.
//
// Tick operations return -1 for a null pointer or a sine table shorter than 1024 entries, 0 while
// running and 1 on the tick they finish (the cell's timer then returns to 0).
#pragma once

#include <cstdint>

#include "pack/gp_ceremony_asset.h"

constexpr uint32_t ORVANE_CEREMONY_SINE_LENGTH = 1024;
constexpr uint32_t ORVANE_CEREMONY_CONFETTI = 32;

struct orvane_ceremony_cell {
    int32_t x, y;
    uint16_t scale_x, scale_y;
    uint16_t angle;
    int16_t timer;
    int16_t home_x, home_y;  // whole pixels
    uint8_t visible;
};

struct orvane_ceremony_particle {
    int32_t x, y, velocity_x, velocity_y, target_x, target_y;
    int8_t life;
    uint8_t active;
};

struct orvane_ceremony_track {
    int32_t x, y;
    uint16_t frame;  // within the track
    int16_t countdown;
    int16_t priority_offset;
};

struct orvane_ceremony_motion {
    orvane_ceremony_cell zoom, flypast, trophy, drop;
    orvane_ceremony_particle confetti[ORVANE_CEREMONY_CONFETTI];
    orvane_ceremony_track tracks[ORVANE_CEREMONY_TRACKS];
    uint32_t confetti_random;
    uint16_t sparkle_angle;
    uint16_t shadow_size;  // 0..200
    int16_t track_rise;
    uint8_t flypast_frame, flypast_frame_tick;
    uint8_t trophy_frame, trophy_frame_tick;
    uint8_t sparkle_frame;
};

// What the renderer draws, from a cell or a track.
struct orvane_ceremony_sprite {
    uint16_t image;
    int32_t x, y;
    uint16_t scale_x, scale_y, angle;
    uint16_t priority;
    uint8_t track;
    uint8_t visible;
};

// cos16(a): the signed angle divided by 64 (toward zero) to j, then sine[(256 - j) mod 1024].
int32_t ceremony_cos16(const int32_t* sine, uint16_t angle);

void orvane_ceremony_motion_reset(orvane_ceremony_motion* motion);
void orvane_ceremony_zoom_start(orvane_ceremony_motion* motion, int final_form);
int orvane_ceremony_zoom_tick(orvane_ceremony_motion* motion, const int32_t* sine, uint32_t length);  // 64 ticks
void orvane_ceremony_flypast_start(orvane_ceremony_motion* motion);
int orvane_ceremony_flypast_tick(orvane_ceremony_motion* motion, const int32_t* sine, uint32_t length);  // 200 ticks
void orvane_ceremony_flypast_animation_tick(orvane_ceremony_motion* motion);
// 1, or 0 for a null record or (not final) a place above 2.
int orvane_ceremony_trophy_start(orvane_ceremony_motion* motion, uint32_t place, int final_form);
int orvane_ceremony_trophy_appear_tick(orvane_ceremony_motion* motion);                                      // 32 ticks
int orvane_ceremony_trophy_move_tick(orvane_ceremony_motion* motion, const int32_t* sine, uint32_t length);  // 128
void orvane_ceremony_trophy_animation_tick(orvane_ceremony_motion* motion);
void orvane_ceremony_confetti_tick(orvane_ceremony_motion* motion);
void orvane_ceremony_loser_start(orvane_ceremony_motion* motion);
// 64 ticks at the given y (whole pixels); *cue becomes 175 on a bounce landing, else 0.
int orvane_ceremony_loser_tick(orvane_ceremony_motion* motion, int32_t y, uint16_t* cue);
void orvane_ceremony_loser_shadow_tick(orvane_ceremony_motion* motion);

bool tracks_valid(const orvane_ceremony_track_descriptor* descriptors, const orvane_ceremony_track_frame* frames,
                  uint32_t frame_count);
int orvane_ceremony_tracks_start(orvane_ceremony_motion* motion, const orvane_ceremony_track_descriptor* descriptors,
                                 const orvane_ceremony_track_frame* frames, uint32_t frame_count, int lowered);
int orvane_ceremony_tracks_tick(orvane_ceremony_motion* motion, const orvane_ceremony_track_descriptor* descriptors,
                                const orvane_ceremony_track_frame* frames, uint32_t frame_count);
int orvane_ceremony_track_sprites(const orvane_ceremony_motion* motion,
                                  const orvane_ceremony_track_descriptor* descriptors,
                                  const orvane_ceremony_track_frame* frames, uint32_t frame_count,
                                  uint16_t priority_base, int16_t road_line, orvane_ceremony_sprite out[8]);
void orvane_ceremony_cell_sprite(orvane_ceremony_sprite* out, const orvane_ceremony_cell* cell, uint16_t image,
                                 uint8_t flag);
