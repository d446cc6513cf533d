// A store catalog is outside input: any bytes parse, or fail with one line and leave the record as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mod_manager/mod_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static orvane_store_catalog record;
    static orvane_store_catalog before;
    // A non-zero fill, renewed for each input, so that a failed parse that clears even one field
    // differs from the copy taken next.
    std::memset(&record, 0xA5, sizeof record);
    before = record;
    char message[ORVANE_STORE_MESSAGE_SIZE];
    const int ok = orvane_store_parse(reinterpret_cast<const char*>(data), size, &record, message);
    // Comes first because the checks below read the message as text, whether the parse succeeded
    // or not.
    if (std::memchr(message, '\0', sizeof message) == nullptr) __builtin_trap();
    if (ok == 1) {
        // The count is checked before the loop uses it as its bound over the entries.
        if (message[0] != '\0' || record.count > ORVANE_STORE_MAX_MODS || !std::memchr(record.id, '\0', sizeof record.id))
            __builtin_trap();
        for (uint32_t i = 0; i < record.count; ++i) {
            const orvane_store_entry& e = record.entries[i];
            if (e.size == 0 || e.size > ORVANE_STORE_ARCHIVE_MAX_BYTES || e.compatible_count == 0 ||
                e.compatible_count > 8 || e.screenshot_count > 4 || std::strlen(e.sha256) != 64)
                __builtin_trap();
        }
    } else if (ok != 0 || message[0] == '\0' || std::memcmp(&record, &before, sizeof record) != 0) {
        // Reached by a result other than 0 or 1, a failure without a message, or a failure that
        // changed the record.
        __builtin_trap();
    }
    return 0;
}
