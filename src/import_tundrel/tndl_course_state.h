// Drawing state capture of a Tundrel course: the course's draw order (segment 6) calls the lists
// of the expanded display list (segment 7); the state commands walked before each call are
// replayed, without drawing, and the values they set are recorded for the called list, so that
// the render walk can start that list in the state the console would draw it with.
#pragma once

#include <cstdint>

#include "import/import_engine.h"

// Course-wide limit on replayed state commands: nested calls multiply the work of each list.
constexpr uint32_t TNDL_STATE_REPLAY_BUDGET = 1000000;

enum tndl_state_value : uint32_t {
    TNDL_STATE_TEXTURE = 1u << 0,
    TNDL_STATE_TILE_WIDTH = 1u << 1,
    TNDL_STATE_TILE_HEIGHT = 1u << 2,
    TNDL_STATE_FORMAT = 1u << 3,
    TNDL_STATE_WRAP = 1u << 4,
    TNDL_STATE_MIRROR = 1u << 5,
    TNDL_STATE_TEXTURE_ON = 1u << 6,
    TNDL_STATE_SHADED = 1u << 7,
    TNDL_STATE_ALPHA = 1u << 8,
};

// The drawing state values a replay set; `set` has one tndl_state_value bit per value.
struct tndl_captured_state {
    uint32_t texture_address;
    uint32_t tile_width;
    uint32_t tile_height;
    uint32_t format;
    uint32_t wrap;
    uint32_t mirror;
    uint32_t texture_on;
    uint32_t shaded;
    uint32_t alpha_mode;
    uint32_t set;
};
static_assert(sizeof(tndl_captured_state) == 40);

// Applies one expanded state command (F2, F5, FC, FD, B9, BB) to `state`; others change nothing.
void tndl_apply_state(tndl_captured_state* state, uint32_t w0, uint32_t w1);

// Captures the state of every list the draw order calls. `captured` (one record per 8-byte
// command of the expanded list) and `flags` (one byte each, 1 where a capture was recorded)
// must be zeroed and sized from the expanded list.
void tndl_capture_states(ri_context* ctx, const char* name, const uint8_t* segment6, uint64_t size6,
                         const uint8_t* segment7, uint64_t size7, tndl_captured_state* captured, uint8_t* flags);
