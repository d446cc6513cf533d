// Ambient palette and tile animation of a 2D race: lanes of the course's ambient rules step
// through frames that overwrite palette colours or name road-art byte ranges. The state is a
// plain value inside each race record; the renderer reads the palette and the tile patch list,
// the replay log records the digest.
#pragma once

#include <cstdint>

#include "base/fnv.h"

#include "pack/ambient_asset.h"
#include "pack/ambient_rules.h"

constexpr uint32_t ORVANE_AMBIENT_SLOTS = 32;
constexpr uint32_t ORVANE_AMBIENT_PRIORITY_SLOTS = 16;
constexpr uint32_t ORVANE_AMBIENT_TILE_PATCHES = 32;

struct orvane_ambient_slot {
    uint16_t lane;
    uint16_t frame;
    uint32_t timer;  // frame timer, two-tick timer (speed) or spawn interval timer
    uint32_t order;  // start order of a priority slot; larger runs earlier
    int32_t counter;
    uint8_t active;
    uint8_t spawned_in_pass;  // started during the running priority pass: skipped until the next
    uint8_t started;
    uint8_t phase;
};

struct orvane_ambient_state {
    orvane_ambient_slot slots[ORVANE_AMBIENT_SLOTS];  // 0-15 shared priority slots, 16 + i direct lane i
    uint16_t palette[ORVANE_AMBIENT_PALETTE_COLOURS];
    uint8_t palette_dirty[128];                          // colours 128 to 255 touched by a kind-2 patch
    uint16_t tile_patches[ORVANE_AMBIENT_TILE_PATCHES];  // in the order last applied
    uint8_t tile_patch_count;
    uint8_t palette_valid;
    uint32_t next_order;
    uint32_t tick_count;
    uint8_t initialized;
    uint8_t in_priority_pass;
};

// Filled by the race for each pass; fields a lane kind does not name are carried for other users.
struct orvane_ambient_input {
    uint32_t scene_clock;
    uint32_t steering_state_flags;
    int32_t speed_q16;
    int32_t base_speed_q16;
    uint16_t progress;
    uint16_t leader_progress;
    uint8_t lap;
    uint8_t race_stage;  // 3 = racing
    uint8_t sky_phase;
    uint8_t sky_phase_after;
    int32_t sky_elapsed;
    int32_t sky_transition_counter;
    uint8_t frozen;
    uint8_t skip_direct;
    uint8_t spawner_hold;  // 2 holds every spawner
};

// The patch an id names (bit 15 table B, else table A), or null.
const orvane_ambient_patch_record* orvane_ambient_patch(const orvane_ambient_asset* rules, uint16_t id);

// 1 started; 0 without rules (state untouched); -1 for a missing state or palette, invalid
// rules, or a failing table-B patch.
int orvane_ambient_init(orvane_ambient_state* state, const orvane_ambient_asset* rules, const uint16_t* palette);

// 1 applied; -1 for an id outside its table or a full tile patch list.
int orvane_ambient_apply(orvane_ambient_state* state, const orvane_ambient_asset* rules, uint16_t id);

// 1 started; 0 without rules; -1 for a missing or uninitialised state or a lane out of range.
int orvane_ambient_spawn(orvane_ambient_state* state, const orvane_ambient_asset* rules, uint16_t lane);

// Pass 0 runs the direct lanes, pass 1 the priority lanes. 1 done (also frozen); 0 without
// rules; -1 for bad arguments or a failing lane step (earlier lanes keep their effect).
int orvane_ambient_tick(orvane_ambient_state* state, const orvane_ambient_asset* rules, uint32_t pass,
                        const orvane_ambient_input* input);

// One step of one running slot: 1 or -1.
int orvane_ambient_lane_tick(orvane_ambient_state* state, const orvane_ambient_asset* rules, orvane_ambient_slot* slot,
                             const orvane_ambient_input* input);

// FNV-1a 32 over the state's fields as 32-bit little-endian words; 0 for a missing state.
uint32_t orvane_ambient_digest(const orvane_ambient_state* state);

// What orvane_ambient_digest_cached remembers from call to call of each slot and of the palette
// and tile patches (most of them stay the same from tick to tick). Zero-initialise it; one per
// state digested. About 36 KB.
struct orvane_ambient_digest_cache {
    tova_fnv_block<uint32_t> slots[ORVANE_AMBIENT_SLOTS];
    tova_fnv_block<uint32_t> tables;
    orvane_ambient_slot slots_seen[ORVANE_AMBIENT_SLOTS];
    uint8_t tables_seen[sizeof(uint16_t) * ORVANE_AMBIENT_PALETTE_COLOURS + 128 +
                        sizeof(uint16_t) * ORVANE_AMBIENT_TILE_PATCHES + 2];
    uint8_t valid;
};

// The same value as orvane_ambient_digest, cheaper when called again and again on a state whose
// slots and palette mostly stay; a null cache digests plainly.
uint32_t orvane_ambient_digest_cached(const orvane_ambient_state* state, orvane_ambient_digest_cache* cache);
