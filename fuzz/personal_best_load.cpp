// Personal-best files are plain text the player can edit: any bytes must load or be refused,
// and a loaded table must keep the reader's invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hosts/personal_best.h"
#include "record_file_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvane_time_trial_record_key key{};
    key.words[0] = 7;
    orvane_personal_best_table table;
    std::memset(&table, 0xA5, sizeof table);
    const auto status = orvane_personal_best_load_table(record_file_path(data, size), &key, &table);
    if (status > 4) std::abort();
    if (status != ORVANE_TIME_TRIAL_STORE_OK) {
        for (const auto& row : table.rows)
            if (row.ticks != 0 || row.driver != 0 || row.roster_driver != 0) std::abort();
        return 0;
    }
    if (table.rows[0].ticks == 0) std::abort();
    for (int r = 0; r < 6; ++r) {
        if (table.rows[r].driver > 7 || table.rows[r].roster_driver > 255) std::abort();
        if (r >= 1 && r <= 4 && table.rows[r].ticks != 0 && table.rows[r].ticks < table.rows[r - 1].ticks) std::abort();
    }
    return 0;
}
