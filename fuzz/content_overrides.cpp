// The "strings", "text" and "kart_physics" readers of a mod's game data on arbitrary text: each
// reads within its limits or fails with one terminated line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "mod_loader/content_overrides.h"

// The first byte modulo 3 picks a parser, and the remaining bytes are its text, bounded by the
// cursor's end pointer rather than a terminator. Parsed objects are allocated once and reused by
// later inputs. Traps then check the record count, the cursor and the error text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static auto strings = std::make_unique<orvane_ui_strings>();
    static auto text = std::make_unique<orvane_text_data>();
    static auto kart = std::make_unique<orvane_kart_data>();
    const char* begin = reinterpret_cast<const char*>(data + 1);
    orvane_json_cursor cursor{begin, begin + size - 1};
    char error[ORVANE_CONTENT_ERROR_SIZE];
    // Cleared first, so that an empty message after a failure shows the parser wrote none.
    std::memset(error, 0, sizeof error);
    int ok = 0;
    switch (data[0] % 3) {
        case 0:
            ok = orvane_ui_strings_parse(&cursor, strings.get(), error);
            if (ok && strings->count > ORVANE_UI_STRINGS_MAX) __builtin_trap();
            break;
        case 1:
            ok = orvane_text_data_parse(&cursor, text.get(), error);
            if (ok && text->count > ORVANE_TEXT_DATA_MAX) __builtin_trap();
            break;
        default: {
            ok = orvane_kart_data_parse(&cursor, kart.get(), error);
            if (ok && kart->count > ORVANE_KART_DATA_MAX) __builtin_trap();
            static std::unique_ptr<uint8_t[]> motion(new uint8_t[ORVANE_KART_DATA_MOTION_MIN_SIZE]);
            // Accepted records must also apply to a buffer of exactly the minimum size; a failed
            // parse skips the loop.
            for (uint32_t i = 0; ok && i < kart->count; ++i)
                if (!orvane_kart_data_apply(&kart->records[i], motion.get(), ORVANE_KART_DATA_MOTION_MIN_SIZE))
                    __builtin_trap();
        }
    }
    // For a one-byte input both bounds equal begin, so the cursor may not move at all.
    if (cursor.at < begin || cursor.at > begin + size - 1) __builtin_trap();
    if (!ok && error[0] == '\0') __builtin_trap();
    return 0;
}
