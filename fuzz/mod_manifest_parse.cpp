// mod.json is outside input: any bytes parse, or fail with one line and leave the record as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mods/mod_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orvane_mod_manifest record;
    static orvane_mod_manifest before;
    std::memset(&record, 0xA5, sizeof record);
    before = record;
    char error[ORVANE_MOD_MESSAGE_SIZE];
    const int ok = orvane_mod_manifest_parse(reinterpret_cast<const char*>(data), size, &record, error);
    if (std::memchr(error, '\0', sizeof error) == nullptr) __builtin_trap();
    if (ok == 1) {
        if (error[0] != '\0' || !std::memchr(record.id, '\0', sizeof record.id) || record.depends_count > 16 ||
            record.load_after_count > 16 || record.targets == 0 || record.targets > 3)
            __builtin_trap();
    } else if (ok != 0 || error[0] == '\0' || std::memcmp(&record, &before, sizeof record) != 0) {
        __builtin_trap();
    }
    return 0;
}
