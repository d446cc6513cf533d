// The GP progress file is read at every start: any bytes must load or be refused with a
// status, and a loaded progress must hold only stored trophy and rank values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frontend/gp_progress.h"
#include "record_file_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orvane_gp_progress progress{};
    orvane_mod_identity identity{};
    const auto status = orvane_gp_progress_load_with_mods(record_file_path(data, size), &progress, &identity);
    if (status < 0 || status > 4) std::abort();
    if (status != ORVANE_GP_PROGRESS_OK) return 0;
    for (const auto& cat : progress.trophies)
        for (const auto& cup : cat)
            for (uint8_t t : cup)
                if (t > 2 && t != 0xFF) std::abort();
    if (identity.count > ORVANE_MOD_IDENTITY_MAX_ENTRIES) std::abort();
    (void)orvane_gp_progress_title_variant(&progress);
    return 0;
}
