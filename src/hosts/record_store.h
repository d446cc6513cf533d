// What every Time Trial record file shares: the status of a file operation, the key block that
// names a course's records, and the compatibility rule between two keys.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/race_session_setup.h"

enum orvane_time_trial_store_status : uint32_t {
    ORVANE_TIME_TRIAL_STORE_OK = 0,
    ORVANE_TIME_TRIAL_STORE_MISSING = 1,       // the file does not exist
    ORVANE_TIME_TRIAL_STORE_INVALID = 2,       // bad arguments, or a malformed, corrupt or oversized file
    ORVANE_TIME_TRIAL_STORE_IO_ERROR = 3,      // cannot be opened, read or written, or no memory
    ORVANE_TIME_TRIAL_STORE_INCOMPATIBLE = 4,  // well formed, but another course, rule set, content or mods
};

// The record key followed by the roster driver, as the race rules and the snapshot carry them.
struct orvane_time_trial_record_key_block {
    orvane_time_trial_record_key key;
    uint32_t roster_driver;  // 0..255
};

// Words 0..5 and 7 and the digest equal; word 6 (the driver) is not compared, so one course's
// files serve every driver.
int orvane_time_trial_record_key_compatible(const orvane_time_trial_record_key* a,
                                            const orvane_time_trial_record_key* b);

// Writes bytes over `path` through "<path>.tmp" and a rename: 0, 2 for a path too long to
// extend, 3 for any failure (the old file stays, no temporary is left).
orvane_time_trial_store_status orvane_time_trial_store_write(const char* path, const void* bytes, size_t size);

// The same write over a file the caller found damaged (`damaged` nonzero): that file first moves
// to the first free "<path>.bad[-n]" (one line on stderr, naming both, once the new file is in
// place), so the course takes new records again and the player's old file is kept; when the
// write fails it is put back.
orvane_time_trial_store_status orvane_time_trial_store_write_over(const char* path, const void* bytes, size_t size,
                                                                  int damaged);
