// Rule records of the ambient palette and tile animation of a 2D course: lanes step through
// frames (script entries), and each frame applies up to three patches that copy colours or
// tile bytes from the patch data. The pack view of the course's ambient section holds the
// records (orvane_ambient_asset); the race borrows them.
//
// Owned by the pack, not the 2D engine: the race opener fills it from the course's sections and
// the engines above only read and tick it, so the views and the engines never need each other
// both ways.
#pragma once

#include <cstdint>

constexpr uint32_t ORVANE_AMBIENT_MAX_LANES = 16;
constexpr uint32_t ORVANE_AMBIENT_MAX_SCRIPTS = 256;
constexpr uint32_t ORVANE_AMBIENT_MAX_PATCHES = 768;
constexpr uint32_t ORVANE_AMBIENT_MAX_INITIAL_PATCHES = 32;
constexpr uint32_t ORVANE_AMBIENT_MAX_DATA = 262144;
constexpr uint32_t ORVANE_AMBIENT_MAX_PATCH_KIND = 6;
constexpr uint32_t ORVANE_AMBIENT_MAX_FRAME_PATCHES = 3;
constexpr uint16_t ORVANE_AMBIENT_NO_LOOP = 0xFFFF;
constexpr uint32_t ORVANE_AMBIENT_PALETTE_COLOURS = 256;

// Lane kinds.
constexpr uint8_t ORVANE_AMBIENT_LANE_SCRIPT = 0;
constexpr uint8_t ORVANE_AMBIENT_LANE_SUNSET = 1;
constexpr uint8_t ORVANE_AMBIENT_LANE_SPEED = 2;
constexpr uint8_t ORVANE_AMBIENT_LANE_RACE_START = 3;
constexpr uint8_t ORVANE_AMBIENT_LANE_PROGRESS = 4;
constexpr uint8_t ORVANE_AMBIENT_LANE_SPAWNER = 5;

// Patch kinds 0 to 2 overwrite palette colours (0 to 63, 64 to 127, 128 to 255); kinds 3 to 6
// name ranges of the four road art byte tables.
struct orvane_ambient_patch_record {
    uint8_t kind;
    uint8_t reserved0;
    uint16_t start;
    uint16_t count;
    uint16_t reserved1;
    uint32_t data_offset;
};

struct orvane_ambient_lane {
    uint8_t priority;  // 1 runs in a shared priority slot, 0 in the lane's own slot
    uint8_t reapply;   // a script lane applies its frame every tick
    uint8_t kind;      // 0 to 5
    uint8_t deferred;  // started only by a spawner lane
    uint16_t first_entry;
    uint16_t frame_count;
    uint16_t loop_frame;  // 0xFFFF ends the lane
    uint16_t initial_frame;
    uint32_t initial_timer;
    uint32_t parameters[4];
};

struct orvane_ambient_script_entry {
    uint16_t duration;     // ticks, never 0
    uint16_t patch_count;  // 0 to 3
    uint32_t first_patch;  // index in patch table A
};

static_assert(sizeof(orvane_ambient_patch_record) == 12);
static_assert(sizeof(orvane_ambient_lane) == 32);

// Entries a patch of this kind may address: 64, 64, 128, 16,384 or 4,096; 0 for kinds above 6.
uint32_t orvane_ambient_patch_capacity(uint8_t kind);
// Bytes per entry in the patch data: 2 for the colour kinds 0 to 2, else 1.
uint32_t orvane_ambient_patch_width(uint8_t kind);

struct orvane_ambient_asset;

// 1 when the rules are complete and every lane, script entry and patch lies within its tables
// and targets, else 0 (also for null).
int orvane_ambient_rules_valid(const orvane_ambient_asset* rules);
