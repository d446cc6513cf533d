/*
 * Turns the list of enabled mods into one line of text and back, and keeps the current list in a
 * static record. A line is "MODS1", the format, the count and then an id, a version and a 16-digit
 * digest per entry, all separated by single spaces. The parser takes tokens and spaces in strict
 * turn, so doubled or trailing spaces fail. The record suffix formats the current list, hashes
 * that text and adds the hash to the progress suffix, so load order matters as well as content.
 */
#include "mods/mod_identity_record.h"

#include <cstdio>
#include <cstring>

#include "base/fnv.h"
#include "mods/text_readers.h"

namespace {

orvane_mod_identity& current_identity() {
    static orvane_mod_identity identity{ORVANE_MOD_IDENTITY_FORMAT, 0, {}};
    return identity;
}

char record_suffix_text[80];

constexpr size_t TOKEN_NUMBER_MAX = 63;
// One less than the entry's array, so a zero byte remains after the longest id; VERSION_MAX does
// the same for versions.
constexpr size_t ID_MAX = 63;
constexpr size_t VERSION_MAX = 31;

bool printable(char c) { return c >= 0x21 && c <= 0x7E; }

// One token: a run of printable bytes up to the next space or the end.
struct token {
    const char* begin;
    size_t length;
};

// Reads the token at *p. A token must be non-empty; the byte after it must be a space or the
// end. Any other byte (control, high, or a second space) fails.
bool next_token(const char*& p, const char* end, token& t) {
    const char* q = p;
    while (q < end && printable(*q)) ++q;
    if (q == p) return false;
    if (q < end && *q != ' ') return false;
    t = {p, static_cast<size_t>(q - p)};
    p = q;
    return true;
}

bool expect_space(const char*& p, const char* end) {
    if (p >= end || *p != ' ') return false;
    ++p;
    return true;
}

bool number_token(const token& t, uint64_t maximum, uint64_t& value) {
    if (t.length > TOKEN_NUMBER_MAX) return false;
    const char* cursor = t.begin;
    const char* end = t.begin + t.length;
    uint64_t v = 0;
    // The reader stops at the first byte that is no digit, so the cursor test refuses a token such
    // as "12x".
    if (orvane_text_u64(&cursor, end, 10, maximum, &v) != 1 || cursor != end) return false;
    value = v;
    return true;
}

bool id_char(char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return !first && (c == '_' || c == '-');
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Upper-case digits end here too, as the formatter writes lower case only.
    return -1;
}

}  // namespace

size_t orvane_mod_identity_format(const orvane_mod_identity* identity, char* buffer, size_t size) {
    if (identity == nullptr || buffer == nullptr || size == 0) return 0;
    if (identity->count > ORVANE_MOD_IDENTITY_MAX_ENTRIES) return 0;
    size_t used = 0;
    auto put = [&](int written) {
        // snprintf returns the length it wanted to write, without the terminator. With 10 bytes
        // left, 9 fits and 10 is refused because the last character would have been cut.
        if (written < 0 || static_cast<size_t>(written) >= size - used) return false;
        used += static_cast<size_t>(written);
        return true;
    };
    if (!put(std::snprintf(buffer, size, "MODS1 %u %u", identity->format, identity->count))) return 0;
    for (uint32_t i = 0; i < identity->count; ++i) {
        const auto& e = identity->entries[i];
        // Bounded copies: an entry without its terminator must not run past the record.
        const int id_len = static_cast<int>(strnlen(e.id, sizeof e.id));
        const int version_len = static_cast<int>(strnlen(e.version, sizeof e.version));
        const uint8_t* d = e.digest;
        if (!put(std::snprintf(buffer + used, size - used, " %.*s %.*s %02x%02x%02x%02x%02x%02x%02x%02x", id_len,
                               e.id, version_len, e.version, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7])))
            return 0;
    }
    return used;
}

int orvane_mod_identity_parse(const char* text, size_t length, orvane_mod_identity* out) {
    // The length is tested before memcmp, which would otherwise read past a short span.
    if (text == nullptr || out == nullptr || length <= 6 || std::memcmp(text, "MODS1 ", 6) != 0) return 0;
    const char* p = text + 6;
    const char* end = text + length;
    // Starts zeroed: the copies below write no terminators and rely on the zeros behind them.
    orvane_mod_identity parsed{};
    token t{};
    uint64_t value = 0;
    if (!next_token(p, end, t) || !number_token(t, 0xFFFFFFFFu, value) || value != ORVANE_MOD_IDENTITY_FORMAT)
        return 0;
    parsed.format = ORVANE_MOD_IDENTITY_FORMAT;
    if (!expect_space(p, end) || !next_token(p, end, t) || !number_token(t, 0xFFFFFFFFu, value) ||
        value > ORVANE_MOD_IDENTITY_MAX_ENTRIES)
        return 0;
    parsed.count = static_cast<uint32_t>(value);
    for (uint32_t i = 0; i < parsed.count; ++i) {
        auto& e = parsed.entries[i];
        if (!expect_space(p, end) || !next_token(p, end, t) || t.length > ID_MAX) return 0;
        for (size_t k = 0; k < t.length; ++k)
            if (!id_char(t.begin[k], k == 0)) return 0;
        std::memcpy(e.id, t.begin, t.length);
        if (!expect_space(p, end) || !next_token(p, end, t) || t.length > VERSION_MAX) return 0;
        std::memcpy(e.version, t.begin, t.length);
        if (!expect_space(p, end) || !next_token(p, end, t) || t.length != 16) return 0;
        for (size_t k = 0; k < 8; ++k) {
            const int hi = hex_value(t.begin[2 * k]);
            const int lo = hex_value(t.begin[2 * k + 1]);
            if (hi < 0 || lo < 0) return 0;
            // The digits '3' and 'a' give 3 << 4 | 10 = 0x3a.
            e.digest[k] = static_cast<uint8_t>(hi << 4 | lo);
        }
    }
    // Anything after the last entry fails, also entries beyond the stated count.
    if (p != end) return 0;
    *out = parsed;
    return 1;
}

int orvane_mod_identity_equal(const orvane_mod_identity* a, const orvane_mod_identity* b) {
    if (a == nullptr || b == nullptr) return 0;
    // The counts are equal once the last test runs, so limiting a's count keeps the loop inside
    // both arrays.
    if (a->format != b->format || a->count != b->count || a->count > ORVANE_MOD_IDENTITY_MAX_ENTRIES) return 0;
    for (uint32_t i = 0; i < a->count; ++i) {
        const auto& x = a->entries[i];
        const auto& y = b->entries[i];
        // Ids and versions compare up to their terminator, so leftover bytes behind it make no
        // difference; digests compare in full.
        if (strncmp(x.id, y.id, sizeof x.id) != 0 || strncmp(x.version, y.version, sizeof x.version) != 0 ||
            std::memcmp(x.digest, y.digest, sizeof x.digest) != 0)
            return 0;
    }
    return 1;
}

size_t orvane_mod_identity_describe(const orvane_mod_identity* identity, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    size_t used = 0;
    auto append = [&](const char* s, size_t n) {
        // One byte is held back for the terminator. As used never passes size - 1, the subtraction
        // cannot wrap, and once the room is 0 later appends add nothing.
        const size_t room = size - 1 - used;
        if (n > room) n = room;
        std::memcpy(buffer + used, s, n);
        used += n;
    };
    if (identity == nullptr || identity->count == 0 || identity->count > ORVANE_MOD_IDENTITY_MAX_ENTRIES) {
        append("none", 4);
    } else {
        for (uint32_t i = 0; i < identity->count; ++i) {
            const auto& e = identity->entries[i];
            if (i > 0) append(", ", 2);
            append(e.id, strnlen(e.id, sizeof e.id));
            append(" ", 1);
            append(e.version, strnlen(e.version, sizeof e.version));
        }
    }
    buffer[used] = '\0';
    return used;
}

// The address stays the same for the whole run, so a later orvane_mod_identity_set_current changes
// what an earlier caller sees through it.
const orvane_mod_identity* orvane_mod_identity_current() { return &current_identity(); }

void orvane_mod_identity_set_current(const orvane_mod_identity* identity) {
    auto& current = current_identity();
    if (identity == nullptr || identity->count > ORVANE_MOD_IDENTITY_MAX_ENTRIES) {
        current = orvane_mod_identity{ORVANE_MOD_IDENTITY_FORMAT, 0, {}};
        return;
    }
    current = *identity;
}

const char* orvane_mod_identity_record_suffix() {
    const char* progress = orvane_mod_identity_progress_suffix();
    const auto& current = current_identity();
    // Large enough for 32 entries: each takes at most 3 spaces, 64 + 32 text bytes and 16 digits,
    // so 32 * 115 = 3680 bytes follow the short header.
    static char text[4097];
    size_t length = 0;
    // With no entries the length stays 0, and the suffix is the progress part alone.
    if (current.count > 0) length = orvane_mod_identity_format(&current, text, sizeof text);
    if (length > 0) {
        std::snprintf(record_suffix_text, sizeof record_suffix_text, "%s-mods-%08x", progress,
                      tova_fnv1a32(text, length));
    } else {
        std::snprintf(record_suffix_text, sizeof record_suffix_text, "%s", progress);
    }
    return record_suffix_text;
}
