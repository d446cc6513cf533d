/*
 * Checks an id in one pass, refusing at index 63 so a valid id and its terminator fit 64 bytes.
 */
#include "mods/mod_id.h"

int orvane_mod_id_valid(const char* text) {
    if (!text) return 0;
    int length = 0;
    for (; text[length]; ++length) {
        if (length >= 63) return 0;
        char c = text[length];
        bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alnum && (length == 0 || (c != '_' && c != '-'))) return 0;
    }
    return length > 0 ? 1 : 0;
}
