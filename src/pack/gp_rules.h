// Four small shared race sections: the Grand Prix points table ("GPT1", kind 59), the race
// official's configuration (kind 38: Cirrel start values "CRL1", finish program "FCR1" and
// item-art intro "IAC1"), the driver affine tables ("AFR1", kind 81) and the driver art timing
// ("DAR1", kind 83). Readers check version and size first, never read outside the payload,
// never allocate, and leave every output untouched when they refuse.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"

constexpr uint32_t ORVANE_GP_SCORING_WORDS = 23;
constexpr uint32_t ORVANE_CIRREL_START_VALUES = 32;
constexpr uint32_t ORVANE_CIRREL_MAX_FRAMES = 32;
constexpr uint32_t ORVANE_ITEM_ART_INTRO_COUNT = 8;
constexpr uint32_t ORVANE_DRIVER_AFFINE_TABLES = 5;
constexpr uint32_t ORVANE_DRIVER_AFFINE_MAX_STEPS = 32;
constexpr uint32_t ORVANE_DRIVER_ART_ENTRIES = 16;

// The points table of a Grand Prix or of one cup.
struct orvane_gp_scoring {
    uint8_t points[8];                       // ranks 1 to 8, each 0 to 63
    uint8_t retry_credits;                   // 0 to 3; 3 for a version-1 table
    uint8_t has_words;                       // the version-3 words are present
    uint8_t reserved;                        // 0
    int32_t words[ORVANE_GP_SCORING_WORDS];  // version 3: words 12 to 14 are 0 to 10,000, the rest +-10,000
};

struct orvane_gp_finish_cirrel_frame {
    uint8_t code;      // art bank 21 to 28
    uint8_t reserved;  // 0
    uint16_t ticks;    // nonzero
};

// The race official's finish program: three phases whose ticks the frames share out exactly.
struct orvane_gp_finish_cirrel_rules {
    uint16_t frame_count;  // 1 to 32
    uint16_t enter_ticks;  // at least 20
    uint16_t wave_ticks;   // nonzero
    uint16_t leave_ticks;  // nonzero
    orvane_gp_finish_cirrel_frame frames[ORVANE_CIRREL_MAX_FRAMES];
};

struct orvane_driver_affine_step {
    int16_t horizontal;  // nonzero
    int16_t vertical;    // nonzero
    int8_t ticks;        // at least 1
    uint8_t reserved;    // 0
};

struct orvane_driver_affine_table_view {
    uint8_t id;          // 1, 4, 5, 6, 7
    uint8_t step_count;  // 1 to 32
    const orvane_driver_affine_step* steps;
};

// The race record's driver affine group: room for 32 steps per table, then the five views.
struct orvane_driver_affine_tables {
    orvane_driver_affine_step steps[ORVANE_DRIVER_AFFINE_TABLES][ORVANE_DRIVER_AFFINE_MAX_STEPS];
    orvane_driver_affine_table_view views[ORVANE_DRIVER_AFFINE_TABLES];
};

struct orvane_driver_art {
    uint16_t speed_spans[ORVANE_DRIVER_ART_ENTRIES];   // each below 2,048
    uint8_t refresh_masks[ORVANE_DRIVER_ART_ENTRIES];  // each 3 or 7
};

struct orvane_recovered_race;

// The reader behind both scoring calls. Found: version and size 1/16, 2/20 or 3/112, tag,
// rank count 8, points, credits, words. Absent: with absent_allowed the default table
// (points 0, 3 credits, no words) and 1, else 0.
int gp_scoring_section(const orvane_asset_pack* pack, uint32_t content_id, int absent_allowed,
                       orvane_gp_scoring* out);
// The Grand Prix table (content id 1); a pack without one yields the default table.
int orvane_recovered_gp_scoring(const orvane_asset_pack* pack, orvane_gp_scoring* out);
// A cup's own table (content id = cup id). Cup 1 always yields 0: the Grand Prix table serves
// it. An absent table yields 0.
int orvane_recovered_cup_scoring(const orvane_asset_pack* pack, uint32_t cup_id, orvane_gp_scoring* out);

int orvane_gp_finish_cirrel_rules_valid(const orvane_gp_finish_cirrel_rules* rules);
// Eight durations, each 1 to 8,192.
int orvane_item_art_intro_rules_valid(const uint16_t durations[ORVANE_ITEM_ART_INTRO_COUNT]);

// The race official's configuration (kind 38, id 1). A section that cannot be looked up is
// treated as absent: 1 with all three outputs null. Otherwise it must be valid (else 0, nothing
// written): start_values points at the 32 little-endian i32 start values inside the payload;
// from version 2 the finish program is copied into the race record and *finish points at it;
// from version 3 likewise the eight intro durations and *item_art_intro. Outputs that the
// version lacks are null.
int parse_race_official(const orvane_asset_pack* pack, orvane_recovered_race* race, const uint8_t** start_values,
                        const orvane_gp_finish_cirrel_rules** finish, const uint16_t** item_art_intro);

// Driver art timing (kind 83, id 1): copied into the race record; *art points at the copy.
// Absent: 1 and *art null.
int parse_driver_art(const orvane_asset_pack* pack, orvane_recovered_race* race, const orvane_driver_art** art);

// Driver affine tables (kind 81, id 1): copied into the race record; *views points at its five
// table views. Absent: 1 and *views null.
int parse_driver_affine(const orvane_asset_pack* pack, orvane_recovered_race* race,
                        const orvane_driver_affine_table_view** views);
