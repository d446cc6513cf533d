// The frame of the course actors: the actor textures of segment 3, the conventions every actor
// family shares (OBJS rows, hazards and the course-wide collidable limit, the spin rate of a
// prop), the spawn lists of segment 6 and the scenery props. Failures go through ri_fail with
// the course name (or the mesh name) first.
#pragma once

#include <cstdint>

#include "import_ferrow/frrw_builder.h"
#include "import_tundrel/tndl_actor_pass.h"

constexpr uint32_t TNDL_ACTOR_TEXTURE_BASE = 0x641F70;
constexpr uint32_t TNDL_ACTOR_TEXTURE_START = 0x9000;  // segment 3 offset of the first block
constexpr uint32_t TNDL_COLLIDABLE_LIMIT = 64;
constexpr uint32_t TNDL_SPAWN_LIMIT = 512;
constexpr int32_t TNDL_FLOOR_PROBE = 0x71A2E8;  // 2000 source units in Q16.16 metres

struct tndl_course_state;
// A floor query: nonzero with the highest qualifying height at most 3 m above the point.
using tndl_floor_fn = int (*)(const tndl_course_state* state, const int32_t point[3], int32_t* height);

// The floor queries and the primary route the families stand their actors on.
struct tndl_actor_ground {
    tndl_floor_fn floor;    // floor surfaces only
    tndl_floor_fn surface;  // every surface
    const tndl_course_state* state;
    const int32_t (*route)[3];  // race path 0 in output axes; null for battle stages
    uint32_t route_count;
};

// Per course, the cartridge offsets (from TNDL_ACTOR_TEXTURE_BASE) of its actor texture blocks; a
// 0 ends a row early.
extern const uint32_t tndl_actor_texture_blocks[20][12];
// Segment 3 of a course: 0x9000 zero bytes, then the course's actor texture blocks, each decoded
// and padded to 16 bytes.
ri_buffer* tndl_actor_textures(ri_context* ctx, uint32_t course);

// Counts one more collidable actor of the course; the 65th fails.
void tndl_collidable(const tndl_actor_pass* pass);
// "tova:spin-rate" of a spin of r degrees per source frame (r / 2 degrees per tick).
uint32_t tndl_spin_rate(uint32_t degrees_per_frame);
// Source units (x, y up, z) into Q16.16 metres in output axes (x, z, y).
void tndl_actor_position(int32_t x, int32_t y, int32_t z, int32_t out[3]);
// One OBJS row: kind 0x54370000 | actor code, the mesh, a position, a turn about the vertical
// axis by a 16-bit angle (0: none), one scale on all axes, the route (0xFFFFFFFF: none) and the
// properties written since `first_property`.
void tndl_objs_row(frrw_model_builder* b, uint32_t actor_code, uint32_t mesh_id, const int32_t position[3],
                   uint32_t heading, int32_t scale, uint32_t route, uint32_t first_property);
// The same row turned by a quaternion (0, 0, turn[0], turn[1]) in Q2.30.
void tndl_objs_row_turned(frrw_model_builder* b, uint32_t actor_code, uint32_t mesh_id, const int32_t position[3],
                          const int32_t turn[2], int32_t scale, uint32_t route, uint32_t first_property);
// The turn about the vertical axis that faces along from -> to (heights ignored): the identity
// when the two coincide, a half turn when they point straight back.
void tndl_facing(const int32_t from[3], const int32_t to[3], int32_t turn[2]);

// The instances of a spawn list in segment 6 at `offset`: records of `record_size` bytes
// {i16 x, y, z, u16 kind word, ...} up to the one whose x is 0x8000; with filter >= 0 only
// records whose kind word (masked 0x0F for 10-byte records, 0xFF for 8-byte ones) equals it.
// Writes up to TNDL_SPAWN_LIMIT positions (source units) and returns their number. `name`
// prefixes "%s: unterminated spawn list".
uint32_t tndl_spawn_list(ri_context* ctx, const char* name, const segment_table* segments, uint32_t offset,
                         uint32_t record_size, int32_t filter, int16_t (*out)[3]);

// The scenery props of the pass's course, in table order.
void tndl_scenery_props(tndl_actor_pass* pass, const tndl_actor_ground* ground);

// The bomb karts of a course with a primary route: seven records at 0xDD808 + 168 x course.
void tndl_bomb_karts(tndl_actor_pass* pass, const tndl_actor_ground* ground);

// Every course actor family of the course in the fixed order (props, convoys, walkers, the
// course's creature or hazard family, bomb karts, its special family, traffic). The counters
// start at 0.
void tndl_objects(frrw_model_builder* course, const segment_table* segments, uint32_t course_index,
                  const tndl_actor_ground* ground);

// The hot-air balloon's height over one cycle of its rise and fall, played out at conversion
// time: writes the samples (Q16.16 source units, up to 1024) and returns their number, or 0
// when no cycle of 100 to 1024 samples completes within 4000 steps.
uint32_t tndl_balloon_cycle(int32_t* samples);
// The balloon of course 8: its mesh, a rig whose frames carry the cycle's heights, its row.
void tndl_balloon(tndl_actor_pass* pass);

constexpr uint32_t TNDL_NEON_STEPS = 3000;
// The loop of animated neon sign `sign` (0..2): one byte per step, the frame shown (0..4) or 255
// when dark. Returns the step count, or 0 when the program does not loop within `capacity` steps
// or its loop starts dark.
uint32_t tndl_neon_loop(uint32_t sign, uint8_t* steps, uint32_t capacity);
// The neon signs of course 13: three palette flipbooks, then seven static signs from the
// float records at 0xE7334.
void tndl_neon_signs(tndl_actor_pass* pass);

// The generator of the drifting actors' offsets: s = s x 1103515245 + 12345, then the draw
// (s >> 16) & 0x7FFF.
uint32_t tndl_actor_random(uint32_t* state);
// The ten Fantels of course 3 (needs a primary route of at least 516 points).
void tndl_fantels(tndl_actor_pass* pass, const tndl_actor_ground* ground);

// The snowman head's tilt at wobble frame 0..63: a 16-bit angle stepping by 1024 every four
// frames, 0 up to 4096, down to -4096 and back.
int16_t tndl_snowman_tilt(uint32_t frame);
// The nineteen snowmen of course 5: one mesh whose head node wobbles, hazards at their records.
void tndl_snowmen(tndl_actor_pass* pass);
// Ticks of a mole group's cycle: count x 157 / divisor (16 bits) plus one, rounded down to even.
uint32_t tndl_mole_cycle(uint32_t count, uint32_t divisor);
// Height of step j (0..29) of a mole's rise and fall, in 1/256 source units.
int64_t tndl_mole_height(int64_t j);
// The moles of course 9: per group one flipbook mesh, per hole a rise-and-fall route whose
// phase staggers the holes over the cycle.
void tndl_moles(tndl_actor_pass* pass);
// The ten seagulls of course 6 on offset splines around two centres.
void tndl_seagulls(tndl_actor_pass* pass);
// The emperor penguin on its spline, and the eight penguins on four circles.
void tndl_emperor_penguin(tndl_actor_pass* pass);
void tndl_circling_penguins(tndl_actor_pass* pass);
// The turning step of a heading toward its target by the 16-bit difference target - heading.
int32_t tndl_step_angle(uint16_t difference);
constexpr uint32_t TNDL_SLIDE_SAMPLES = 1024;
// One recorded step of a sliding penguin: offsets from its row (Q16.16 source units), heading,
// animation and frame.
struct tndl_slide_sample {
    int32_t x, z;
    uint16_t heading;
    uint32_t animation, frame;
};
// Plays out slider 0..5 until two full slides (out and back) are recorded; returns the sample
// count, or 0 when they take over 4000 steps or `capacity` samples, or give fewer than 16.
uint32_t tndl_penguin_slide(uint32_t slider, tndl_slide_sample* samples, uint32_t capacity);
// The six sliding penguins of course 12, standing on the floor under their rows.
void tndl_sliding_penguins(tndl_actor_pass* pass, const tndl_actor_ground* ground);
// The penguins of course 12: the emperor, the circling and the sliding penguins.
void tndl_penguins(tndl_actor_pass* pass, const tndl_actor_ground* ground);
// The three Gnashets of course 13 on the primary route reversed (at least 1400 points).
void tndl_gnashets(tndl_actor_pass* pass, const tndl_actor_ground* ground);
// The twelve crushing blocks of course 2, one mesh for all.
void tndl_crushing_blocks(tndl_actor_pass* pass);
// The orbiter of course 4: a turning rig on a 32-node circle standing on the floor.
void tndl_orbiter(tndl_actor_pass* pass, const tndl_actor_ground* ground);
// The four waving flags of course 4.
void tndl_flags(tndl_actor_pass* pass);
// Node speed of a walker pacing at `rate` (1/256 source units per source frame).
int32_t tndl_walker_speed(uint32_t rate);
// The walkers of courses 4 and 6 (one table row each).
void tndl_walkers(tndl_actor_pass* pass, const tndl_actor_ground* ground);
constexpr uint32_t TNDL_ROCK_STEPS = 360;
// One simulated step of a falling rock: Q16.16 source units (x, y up, z) and its two angles.
struct tndl_rock_step {
    int32_t x, y, z;
    uint16_t a, b;
};
// Simulates a rock from its spawn (source units) until it drops 80 units under zero or for 360
// steps; writes the steps and returns their number.
uint32_t tndl_rock_fall(const tndl_actor_ground* ground, const int16_t spawn[3], tndl_rock_step* steps);
// The falling rocks of course 1 from the spawn list at segment 6 offset 0x7230.
void tndl_falling_rocks(tndl_actor_pass* pass, const tndl_actor_ground* ground);

constexpr uint32_t TNDL_VEHICLE_MODELS = 10;
constexpr uint32_t TNDL_VEHICLE_PATH_POINTS = 2048;
// Rig frames of a wheel turning `rate` degrees per source frame: one whole turn, two frames a
// source frame (2 when it does not turn).
uint32_t tndl_wheel_frames(int32_t rate);
// The 16-bit angle of a wheel with phase `phase` degrees at rig frame `frame`.
uint16_t tndl_wheel_angle(uint32_t phase, int32_t rate, uint32_t frame);
// The path points (start, end) of a crossing at `fraction` (hundred-millionths) of a train path of
// `points` points; 0 when the window leaves the path.
int tndl_crossing_window(uint32_t points, uint32_t fraction, uint32_t* start, uint32_t* end);
// The cartridge path (records {x, z} in 1/256 source units) smoothed by a quadratic B-spline and
// resampled every 20 source units; writes up to 2048 points (source units) and returns their
// number. Fewer than 64 fail "%s: vehicle path too short", more "%s: vehicle path too long".
uint32_t tndl_vehicle_resample(ri_context* ctx, const char* name, const int32_t (*records)[2], uint32_t count,
                               int32_t (*out)[2]);
// Places vehicle model 0..9 on a path (Q16.16 metres, output axes) at point `start`: its mesh and
// wheel rig the first time, the path's track for this speed word (made once), its OBJS row with
// the presence mask (0: always).
void tndl_vehicle_place(tndl_actor_pass* pass, uint32_t model, const int32_t (*points)[3], uint32_t count,
                        uint32_t start, uint16_t speed, uint32_t presence);
// The convoys of courses 11 and 18 with their smoke trails, and course 11's railroad crossings.
void tndl_convoys(tndl_actor_pass* pass, const tndl_actor_ground* ground);
// The road traffic of course 10 on three lanes beside race path 0 (at least 64 points).
void tndl_traffic(tndl_actor_pass* pass, const tndl_actor_ground* ground);
