// The race_view module: presentation state the race engines tick and the picture only reads: the
// race camera, projection, lift and affine road rows, the character camera, the angle blend; the
// race official, the HUD item slot, rank column and coin counter; the racer's pose and palette
// choice.
//
// The camera of a 2D race view: it stands behind the player's kart, looks along a heading and
// is pitched down by a fixed angle. From it come the affine parameters of every road scanline,
// the screen position and depth of ground points and the lift of a projected point by a
// height. The race engines use the same operations (hazard sounds, surface trails), so all of
// it is exact integer arithmetic. Also the character camera, the per-player yaw that the race
// ticks and publishes as the presentation's camera heading.
//
// Statuses of the camera operations: 0 ok, 1 missing or invalid argument, 2 behind the camera,
// 3 out of range. No operation writes its output on a non-zero status, except the affine rows,
// which keep the rows written before a zero divisor.
#pragma once

#include <cstddef>
#include <cstdint>

// Every caller passes this pitch (Q15; about 16.5 degrees down).
constexpr int32_t ORVANE_CAMERA_PITCH_COSINE = 31414;
constexpr int32_t ORVANE_CAMERA_PITCH_SINE = 9319;

// Entries of the course's Q15 sine table (32768 = 1.0).
constexpr size_t ORVANE_CAMERA_SINE_LENGTH = 1024;

// Caller-owned; reset by orvane_camera_state_update.
struct orvane_race_camera {
    int32_t screen_x;   // screen column of the look point (120)
    int32_t screen_y;   // screen row of the look point (140)
    int8_t row_offset;  // rows added to every projected row
    int32_t focal;      // 16.16 focal distance (256.0)
    int32_t height;     // 16.16 distance of the look point from the centre of projection (64.0)
    int32_t x;          // 16.16 world position of the look point
    int32_t y;
    uint16_t heading;
    int32_t precise_row_offset;        // 16.16, used by the precise projection when valid is 1
    uint8_t precise_row_offset_valid;  // 0 or 1
};

// Q16 matrix, first index the world axis (x, y, z), second the camera axis (column, row,
// depth); then the eye position (16.16). The ground is z = 0.
struct orvane_camera_projection {
    int32_t m00, m01, m02;
    int32_t m10, m11, m12;
    int32_t m20, m21, m22;
    int32_t ox, oy, oz;
};

struct orvane_projected_point {
    int16_t x;       // screen column
    int16_t y;       // screen row
    uint16_t depth;  // 128..4096; 256 at the look point's depth
};

struct orvane_projected_point_precise {
    int32_t x;      // 16.16 screen column
    int32_t y;      // 16.16 screen row
    int32_t depth;  // 16.16; 256.0 at the look point's depth
};

// One scanline of the road plane: 24.8 ground coordinates of screen column 0, and 8.8 steps
// (sign-extended from 16 bits) per screen column (pa, pc) and per screen row (pb, pd).
struct orvane_affine_row {
    int32_t x0;
    int32_t y0;
    int32_t pa;
    int32_t pb;
    int32_t pc;
    int32_t pd;
};

// One per player, kept by the race.
struct orvane_character_camera {
    uint16_t camera_current_yaw;
    int16_t camera_adjustment;
    uint16_t camera_step;
};

// Built by the race each tick from the driver.
struct orvane_character_camera_target {
    uint16_t yaw;                    // the yaw to follow
    uint8_t drift_mode;              // 1 while drifting
    int16_t turn;                    // the drift's turn value
    uint16_t steering_control_word;  // 0x0200 left, 0x0100 right
};

// What the camera setup reads of a view's presentation: the player, the finish camera, the
// camera heading and the road line of the sky view.
struct orvane_presentation_camera_view {
    int32_t player_x;
    int32_t player_y;
    uint16_t camera_heading;
    int32_t finish_camera_x;
    int32_t finish_camera_y;
    uint8_t finish_camera_active;
    uint8_t sky_view_valid;
    uint16_t sky_road_line;      // 0..160
    uint8_t sky_smooth_line;     // 0 or 1
    uint8_t sky_moving_line;     // 0 or 1
    uint16_t sky_moving_row;     // 0..160
    int32_t sky_moving_row_q16;  // 16.16, at most 160.0
};

// Sine and cosine of a heading from a Q15 table of at least 1024 entries: the index is the
// heading as a signed 16-bit value divided by 64, truncated toward zero (0xFFC1 gives 0), and
// masked to 10 bits. 1 with both written; 0 for a missing or short table or output.
int orvane_camera_heading_trig(const int32_t* sine, size_t sine_length, uint16_t heading, int32_t* out_sine,
                               int32_t* out_cosine);

// Resets the camera (see the record) with the given look point and heading; null does nothing.
void orvane_camera_state_update(orvane_race_camera* camera, int32_t x, int32_t y, uint16_t heading);

// 0, or 1 when camera or out is missing.
int orvane_camera_projection_build(const orvane_race_camera* camera, int32_t heading_sine, int32_t heading_cosine,
                                   int32_t pitch_cosine, int32_t pitch_sine, orvane_camera_projection* out);

// Projects the ground point (x, y, 0). 0..3.
int orvane_camera_projection_project(const orvane_race_camera* camera, const orvane_camera_projection* projection,
                                     int32_t x, int32_t y, orvane_projected_point* out);

// The same point at sub-pixel precision; exists exactly where the integer point does. 0..3.
int orvane_camera_projection_project_precise(const orvane_race_camera* camera,
                                             const orvane_camera_projection* projection, int32_t x, int32_t y,
                                             orvane_projected_point_precise* out);

// Lifts a projected point by a 16.16 height (positive upward); point and out may be the same
// record. 0, 1 or 3.
int orvane_camera_projection_body(const orvane_projected_point* point, int32_t height, orvane_projected_point* out);
int orvane_camera_projection_body_precise(const orvane_projected_point_precise* point, int32_t height,
                                          orvane_projected_point_precise* out);

// The lift in rows of a non-negative height at a depth. 0 or 1.
int orvane_camera_projection_height_shift(int32_t height, int32_t depth, int32_t* out_lift);

// One row per physical scanline, row_count * scale rows from camera row 64; capacity counts
// rows. On success flips the toggle byte (1 - toggle). 0..3.
int orvane_camera_affine_build_scaled_rows(const orvane_race_camera* camera, int32_t height_delta,
                                           int32_t pitch_cosine, int32_t pitch_sine, int32_t heading_sine,
                                           int32_t heading_cosine, orvane_affine_row* rows, size_t capacity,
                                           uint8_t* toggle, int32_t scale, int32_t row_count);
// The same with row_count 96.
int orvane_camera_affine_build_scaled(const orvane_race_camera* camera, int32_t height_delta, int32_t pitch_cosine,
                                      int32_t pitch_sine, int32_t heading_sine, int32_t heading_cosine,
                                      orvane_affine_row* rows, size_t capacity, uint8_t* toggle, int32_t scale);
// The same with scale 1 and row_count 96.
int orvane_camera_affine_build(const orvane_race_camera* camera, int32_t height_delta, int32_t pitch_cosine,
                               int32_t pitch_sine, int32_t heading_sine, int32_t heading_cosine,
                               orvane_affine_row* rows, size_t capacity, uint8_t* toggle);

// Resets the camera at the finish camera (when active) or the player, with the camera heading,
// and sets the row offsets from the sky view's road line for a frame of this scale (0 read as
// 1). 1 ok (also without a valid sky view, row offset 0); 0 for a missing argument or a sky
// view out of range (the camera is then reset but has no row offset).
int setup_presentation_camera(orvane_race_camera* camera, const orvane_presentation_camera_view* view,
                              uint32_t scale);

// 1 ok, 0 when an argument is missing.
int orvane_character_camera_init(orvane_character_camera* camera, uint16_t yaw);
int orvane_character_camera_tick(orvane_character_camera* camera, const orvane_character_camera_target* target);
// The sideways look while drifting: 0xFA00 steering left, 0x0600 right, else 0.
uint16_t orvane_character_camera_target_adjustment(const orvane_character_camera_target* target);
// current yaw + adjustment; 0 when missing.
uint16_t orvane_character_camera_yaw(const orvane_character_camera* camera);
