// The player's ghost collection in the data directory: at most ten course ghosts per record
// suffix ("course-%u-solo%s.ghost"), two slots for ghosts received from other players
// ("received-%u.ghost"), and shareable exported copies ("shared-course-%u%s-%u.ghost").
#pragma once

#include <cstddef>
#include <cstdint>

#include "hosts/ghost_store.h"
#include "pack/asset_pack.h"

constexpr uint32_t ORVANE_GHOST_LIBRARY_CAPACITY = 10;
constexpr size_t ORVANE_GHOST_PATH_CAPACITY = 4096;

struct orvane_time_trial_ghost_library {
    uint32_t count;                                   // course ghosts of the current record suffix (not capped)
    uint32_t courses[ORVANE_GHOST_LIBRARY_CAPACITY];  // the ten smallest course ids, ascending; 0 beyond count
};

struct orvane_time_trial_ghost_exchange {
    uint32_t status;                    // orvane_time_trial_store_status
    orvane_time_trial_ghost_info info;  // on success key word 6 is the record's driver
    uint16_t time;                      // finish ticks, on success
    uint8_t needs_other_mods;           // refused as incompatible, and recorded with other mods
};

// 0 may save (no ghost of this course, fewer than ten stored), 1 the course has a ghost, 2 full,
// 3 for bad arguments (course 0 included) or a directory that cannot be listed.
int orvane_time_trial_ghost_library_query(const char* data_directory, uint32_t course_id,
                                          orvane_time_trial_ghost_library* out_library);

// Saves the course's ghost through the library (a valid existing ghost of the course is
// overwritten); 3 when the library is full or cannot be listed.
orvane_time_trial_store_status orvane_time_trial_ghost_library_save(const char* data_directory,
                                                                    const orvane_time_trial_record_key_block* key,
                                                                    const orvane_time_trial_ghost_record* candidate,
                                                                    orvane_time_trial_ghost_record* out_stored);

// "<dir><sep>received-<slot>.ghost" for slot 1 or 2 into a buffer of 4096 bytes; 1 or 0.
int orvane_time_trial_ghost_received_path(char* out_path, const char* data_directory, uint32_t slot);

// Judges a ghost file against the current pack and mods. `record` is a 4096-byte work buffer
// that holds the record on success.
orvane_time_trial_ghost_exchange orvane_time_trial_ghost_exchange_inspect(const orvane_asset_pack* pack,
                                                                          const char* path,
                                                                          orvane_time_trial_ghost_record* record);

// Copies a valid, compatible ghost file into a received slot (1 or 2), replacing what it held.
// A file of other mods is refused with one "ghost %s refused: %s" line on stderr.
orvane_time_trial_store_status orvane_time_trial_ghost_receive(const orvane_asset_pack* pack, const char* source_path,
                                                               const char* data_directory, uint32_t slot);

// Copies the course's own ghost to "shared-course-<course><progress suffix>-<ticks>.ghost".
orvane_time_trial_store_status orvane_time_trial_ghost_export(const orvane_asset_pack* pack,
                                                              const char* data_directory, uint32_t course_id);

// 1 when the slot's file is gone (removed, or absent); 0 otherwise.
int orvane_time_trial_ghost_received_erase(const char* data_directory, uint32_t slot);

// 1 when the record's input stream is well formed, ends in time and covers its finish time.
int orvane_time_trial_ghost_stream_valid(const orvane_time_trial_ghost_record* record);
