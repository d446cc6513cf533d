// The Tundrel conversion is not part of this build yet: its entry answers that in one line and
// produces nothing.
#include <cstdio>

#include "import_tundrel/tndl_import.h"

int tova_tndl_import(const uint8_t*, uint64_t, ri_progress_fn, void*, tova_rom_import_result* result,
                     tova_tndl_import_summary* summary, char* message, size_t message_size) {
    if (result != nullptr) *result = tova_rom_import_result{};
    if (summary != nullptr) *summary = tova_tndl_import_summary{};
    if (message != nullptr && message_size != 0) {
        std::snprintf(message, message_size, "%s", "Tundrel import is not available in this build");
    }
    return TOVA_ROM_IMPORT_FAILED;
}
