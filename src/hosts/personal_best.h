// A course's Time Trial personal bests: one small text file ("TOVA-PB") with the five best race
// totals, ascending, and the best lap, each with the driver slot and roster driver that set it.
// Keyed by the course's record key and the enabled mods so that bests of other rules, content
// or mods never mix. Stateless; every call reads or rewrites the file.
#pragma once

#include <cstdint>

#include "hosts/record_store.h"

struct orvane_personal_best_row {
    uint32_t ticks;          // 0: empty row
    uint32_t driver;         // 0..7
    uint32_t roster_driver;  // 0..255
};

struct orvane_personal_best_table {
    orvane_personal_best_row rows[6];  // 0..4 race totals ascending, 5 the best lap
};

// Each line is read into a buffer of this size: a line of up to 4097 bytes with its line feed.
constexpr uint32_t ORVANE_PERSONAL_BEST_LINE_BUFFER = 4098;

// Fills the table on 0 (zeroed first). `key` is the expected record key (word 6 not compared).
orvane_time_trial_store_status orvane_personal_best_load_table(const char* path,
                                                               const orvane_time_trial_record_key* key,
                                                               orvane_personal_best_table* out_table);

// Merges one finished race: `key` is the key block (its word 6 and roster driver name the new
// rows). The total must be at least 1; lap ticks 0 record no lap and may not exceed the total.
// Incompatible or missing files are replaced by a fresh table; an invalid (damaged) one is kept as
// the first free "<path>.bad[-n]" and replaced by a fresh table; an unreadable one is left alone. No change, no write.
orvane_time_trial_store_status orvane_personal_best_update_table(const char* path,
                                                                 const orvane_time_trial_record_key_block* key,
                                                                 uint32_t total_ticks, uint32_t lap_ticks,
                                                                 orvane_personal_best_table* out_table,
                                                                 uint32_t* out_new_best);

// Row 0 of the loaded table (zeroed on failure).
orvane_time_trial_store_status orvane_personal_best_load_record(const char* path,
                                                                const orvane_time_trial_record_key* key,
                                                                orvane_personal_best_row* out_row);
// The update with lap ticks 0, then row 0 of the result.
orvane_time_trial_store_status orvane_personal_best_update_record(const char* path,
                                                                  const orvane_time_trial_record_key_block* key,
                                                                  uint32_t total_ticks, orvane_personal_best_row* out_row,
                                                                  uint32_t* out_new_best);
// Row 0's ticks.
orvane_time_trial_store_status orvane_personal_best_load(const char* path, const orvane_time_trial_record_key* key,
                                                         uint32_t* out_ticks);
// The update with lap ticks 0, then row 0's ticks.
orvane_time_trial_store_status orvane_personal_best_update(const char* path,
                                                           const orvane_time_trial_record_key_block* key,
                                                           uint32_t total_ticks, uint32_t* out_ticks,
                                                           uint32_t* out_new_best);
