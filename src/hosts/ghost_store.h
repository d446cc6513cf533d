// Time Trial ghost files ("TOVAGH01"): one 4096-byte ghost input record wrapped with the key
// of the course it was recorded on, the enabled mods, and hashes of both. The same container
// serves the course's own ghost, the received slots and exported copies. Stateless; every call
// reads or replaces one file. The ghost-save prompt after a run is stepped here too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/menu_input.h"
#include "hosts/record_store.h"
#include "mods/mod_identity.h"
#include "race2d/ghost_record.h"

constexpr size_t ORVANE_GHOST_FILE_HEADER_SIZE = 96;
constexpr size_t ORVANE_GHOST_FILE_BASE_SIZE = 4192;  // header and record
constexpr size_t ORVANE_GHOST_FILE_READ_LIMIT = 8288;
constexpr size_t ORVANE_GHOST_FILE_IDENTITY_MAX = 4095;

struct orvane_time_trial_ghost_info {
    orvane_time_trial_record_key key;
    uint32_t roster_driver;
};

struct orvane_time_trial_ghost_save_prompt {
    uint32_t status;        // 0 ready, 1 recording unavailable, 2 library full, 3 failed, 4 saved
    uint32_t stored_count;  // course ghosts stored in the library
    uint8_t confirm_open;
    uint8_t confirm_yes;
    uint8_t replace;          // the course already has a ghost
    uint8_t erase_list_open;  // library full: the list of ghosts to erase is shown
    uint8_t erase_cursor;
    uint8_t erase_failed;
};

// A ghost compatible with the key and recorded under the current mods; the record is zeroed
// first and filled on 0.
orvane_time_trial_store_status orvane_time_trial_ghost_store_load(const char* path,
                                                                  const orvane_time_trial_record_key* key,
                                                                  orvane_time_trial_ghost_record* out_record);
// Any well-formed ghost, without comparing keys or mods.
orvane_time_trial_store_status orvane_time_trial_ghost_store_inspect(const char* path,
                                                                     orvane_time_trial_ghost_info* out_info,
                                                                     orvane_time_trial_ghost_record* out_record);
// The file's mod identity (empty for a version-1 file).
orvane_time_trial_store_status orvane_time_trial_ghost_store_mods(const char* path,
                                                                  orvane_mod_identity* out_identity);
// 1 with "recorded with mods [..]; enabled mods [..]" when the file is well formed and its mods
// differ from the current ones; else 0 with the buffer emptied.
int orvane_time_trial_ghost_store_describe_refusal(const char* path, char* text, size_t size);

// Mode 0: keep the faster ghost.
orvane_time_trial_store_status orvane_time_trial_ghost_store_update(
    const char* path, const orvane_time_trial_record_key* key, const orvane_time_trial_ghost_record* candidate,
    orvane_time_trial_ghost_record* out_stored, uint32_t* out_saved);
// Mode 1: overwrite a valid file (or create a missing one); unreadable or incompatible files are
// left alone. In modes 0 and 1 a damaged (invalid) file is kept as "<path>.bad[-n]" and replaced.
orvane_time_trial_store_status orvane_time_trial_ghost_store_save(const char* path,
                                                                  const orvane_time_trial_record_key* key,
                                                                  const orvane_time_trial_ghost_record* candidate,
                                                                  orvane_time_trial_ghost_record* out_stored);
// Mode 2: overwrite whatever is there.
orvane_time_trial_store_status orvane_time_trial_ghost_store_replace(
    const char* path, const orvane_time_trial_record_key* key, const orvane_time_trial_ghost_record* candidate,
    orvane_time_trial_ghost_record* out_stored);

// One step of the prompt with newly pressed buttons: 0 none, 1 save, 2 erase the ghost under
// erase_cursor then offer saving again, 3 leave.
int orvane_time_trial_ghost_save_tick(orvane_time_trial_ghost_save_prompt* prompt, orvane_button_word pressed);

// Builds the file image of a record under a key and identity (null or empty: version 1) into
// `out` (room for ORVANE_GHOST_FILE_READ_LIMIT bytes); returns its size, 0 when the identity
// does not format. Exposed for the exchange and for tests.
size_t orvane_time_trial_ghost_file_build(const orvane_time_trial_record_key* key,
                                          const orvane_time_trial_ghost_record* record,
                                          const orvane_mod_identity* identity, uint8_t* out);
