// The player's lasting Pallo GP record ("TOVAGP01"): best trophy and rank grade per cup of the
// GP and Extra catalogs and per engine class, and the extra-cup bits. It decides which cups the
// menus offer and which title screen is shown. One small file per enabled-mod set; the name
// (progress suffix) separates sets, so the identity stored inside is parsed but not compared.
#pragma once

#include <cstdint>

#include "mods/mod_identity.h"

struct orvane_gp_progress {
    uint8_t trophies[2][5][3];  // [catalog][cup][class]: 0 gold, 1 silver, 2 bronze, 0xFF none
    uint8_t ranks[2][5][3];     // 0 (best) .. 7, 0xFF none
    uint16_t extra_bits;        // bit (class + 3 x cup): that cup's extra cup earned in that class
};

enum orvane_gp_progress_status : int {
    ORVANE_GP_PROGRESS_OK = 0,
    ORVANE_GP_PROGRESS_NOT_FOUND = 1,
    ORVANE_GP_PROGRESS_INVALID_ARGUMENT = 2,
    ORVANE_GP_PROGRESS_BAD_FORMAT = 3,
    ORVANE_GP_PROGRESS_IO_ERROR = 4,
};

constexpr uint32_t ORVANE_GP_PROGRESS_HEAD_SIZE = 80;
constexpr uint32_t ORVANE_GP_PROGRESS_READ_LIMIT = 4176;

// The fields of the award ceremony session that recording reads (the cup's outcome) and writes
// (the unlock notices). The ceremony session carries them in this order.
struct orvane_gp_ceremony_outcome {
    uint32_t cup;           // 0..4
    uint32_t catalog;       // 0, 1, or 3 (cups the progress does not hold)
    uint32_t engine_class;  // 0..2
    uint32_t trophy_place;  // the player's final place; 0..2 earns a trophy
    uint32_t rank_grade;    // 0..7
    uint16_t coin_total;    // 0..396
    uint8_t extra_cup_unlocked;
    uint8_t fifth_cup_unlocked;
    uint8_t reserved[2];  // cleared by recording
};

// Flags of orvane_gp_progress_apply_ceremony.
enum : int { ORVANE_GP_FLAG_TROPHY = 0,
             ORVANE_GP_FLAG_RANK = 1,
             ORVANE_GP_FLAG_EXTRA = 2,
             ORVANE_GP_FLAG_CHANGED = 3 };

// Every trophy and rank 0xFF, no extra bits.
void orvane_gp_progress_init(orvane_gp_progress* progress);

// Reads the file; out_identity (may be null) receives a version-2 file's identity or the empty one.
orvane_gp_progress_status orvane_gp_progress_load_with_mods(const char* path, orvane_gp_progress* out,
                                                            orvane_mod_identity* out_identity);
orvane_gp_progress_status orvane_gp_progress_load(const char* path, orvane_gp_progress* out);

// Rewrites the file through "<path>.tmp" and a rename; version 2 with the current mods. A damaged
// file at the path (bad format) is first moved to the first free "<path>.bad[-n]".
orvane_gp_progress_status orvane_gp_progress_save(const char* path, const orvane_gp_progress* progress);

// Folds one cup's outcome into the progress for (catalog, class, outcome cup); flags are
// trophy, rank, extra, any changed. 0, or 2 for invalid input.
int orvane_gp_progress_apply_ceremony(orvane_gp_progress* progress, const orvane_gp_ceremony_outcome* outcome,
                                      uint32_t catalog, uint32_t engine_class, uint8_t out_flags[4]);

// Loads, applies, saves when something improved, and sets the outcome's unlock notices. A damaged
// file counts as a fresh progress (the save keeps it as "<path>.bad[-n]").
orvane_gp_progress_status orvane_gp_progress_record_ceremony(const char* path, orvane_gp_ceremony_outcome* outcome);

// 31 when cups 0..3 of the GP catalog hold gold in the class, else 15; 0 for bad input.
uint32_t orvane_gp_progress_cup_access(const orvane_gp_progress* progress, uint32_t engine_class);
// Bit u for each earned extra cup u of the class, once cups 0..3 hold gold; else 0.
uint32_t orvane_gp_progress_extra_cup_access(const orvane_gp_progress* progress, uint32_t engine_class);
// 2 when every GP-catalog rank is 0, else 1 when every GP-catalog trophy is gold, else 0.
uint32_t orvane_gp_progress_title_variant(const orvane_gp_progress* progress);

const char* orvane_gp_progress_status_name(int code);
