/*
 * Reads, checks, edits and writes the player's settings, driven by a constexpr table with one row
 * per named setting. Each row gives a JSON key, a field offset and width, a kind, a range and a
 * fallback, so one getter and one setter serve all of them; the compile-time checks below keep
 * those offsets usable. Loading parses JSON into a separate heap record and copies it to the
 * caller only when the whole text is accepted. Saving validates the record, renders it as text and
 * hands that to the atomic writer. The parser and the save check both put named values through
 * orvane_setting_set, so the two share one rule for what is acceptable. The mod, folder, store and
 * asset source texts lie outside the table and have their own code.
 */
#include "platform/settings.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "base/json_cursor.h"
#include "base/message.h"
#include "mods/mod_id.h"
#include "platform/setting_rows.h"

namespace {

constexpr orvane_setting_kind SWITCH = ORVANE_SETTING_KIND_SWITCH, FILTER = ORVANE_SETTING_KIND_FILTER,
                              TOUCH = ORVANE_SETTING_KIND_TOUCH, KEY = ORVANE_SETTING_KIND_KEY,
                              PAD = ORVANE_SETTING_KIND_PAD, ASPECT = ORVANE_SETTING_KIND_ASPECT;

// The rows (setting_rows.h) as this file names them.
constexpr const auto& kSettings = orvane_setting_rows;

static_assert(std::size(kSettings) == ORVANE_SETTING_COUNT, "one row per setting id");
// Runs at compile time, so a bad row stops the build. orvane_setting_get and orvane_setting_set do
// raw byte access at row.offset with no bounds check of their own and rely on this one.
constexpr bool rows_fit() {
    for (const orvane_setting_row& row : kSettings) {
        if (row.width != 1 && row.width != 2) return false;
        if (row.offset + row.width > sizeof(orvane_settings)) return false;
        // Key and pad rows may leave the range unordered because value_accepted asks key_bindable
        // or pad_bindable for them and does not look at minimum and maximum.
        if (row.minimum > row.maximum && row.kind != KEY && row.kind != PAD) return false;
        const bool one_byte = row.kind == SWITCH || row.kind == FILTER || row.kind == TOUCH;
        if (one_byte && (row.width != 1 || row.maximum != 1)) return false;
        // The setter narrows with a plain cast, so a one-byte row that allowed 300 would store 44
        // (300 - 256).
        if (row.width == 1 && row.maximum > 0xFF) return false;
    }
    return true;
}
static_assert(rows_fit(), "every row's field holds its range");
// strcmp cannot be used in a constant expression, hence this loop. It stops at the first
// difference or at the end of the first text: "key" against "key2" ends on NUL against '2' and
// gives false.
constexpr bool same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}
constexpr bool keys_unique() {
    for (size_t i = 0; i < std::size(kSettings); ++i)
        for (size_t j = i + 1; j < std::size(kSettings); ++j)
            if (same_text(kSettings[i].key, kSettings[j].key)) return false;
    // Two fields overlap when each starts before the other ends. A two-byte field at 8 and a
    // one-byte field at 9 clash (8 < 10 and 9 < 10); two-byte fields at 8 and 10 do not, as 10 <
    // 10 is false. An overlap would let one setting overwrite another.
    for (size_t i = 0; i < std::size(kSettings); ++i)
        for (size_t j = i + 1; j < std::size(kSettings); ++j)
            if (kSettings[i].offset < kSettings[j].offset + kSettings[j].width &&
                kSettings[j].offset < kSettings[i].offset + kSettings[i].width)
                return false;
    return true;
}
static_assert(keys_unique(), "no two settings share a key or a field");
// A launch word names one setting; a switch also takes "no-" before it, so no word starts so.
constexpr bool launch_words_unique() {
    for (size_t i = 0; i < std::size(kSettings); ++i) {
        const char* word = kSettings[i].launch;
        if (!word) continue;
        // A word such as "no-x" could be read as switching "x" off. The tests run left to right
        // and stop at the first mismatch, so a word shorter than three characters is not read past
        // its NUL.
        if (word[0] == 'n' && word[1] == 'o' && word[2] == '-') return false;
        if (kSettings[i].kind == FILTER) return false;  // "--filter" takes its names
        for (size_t j = i + 1; j < std::size(kSettings); ++j)
            if (kSettings[j].launch && same_text(word, kSettings[j].launch)) return false;
    }
    return true;
}
static_assert(launch_words_unique(), "no two settings share a launch word");
// These three asserts tie the last id of a group to its field, which catches rows that have
// slipped out of id order or a record layout that has moved.
static_assert(kSettings[ORVANE_SETTING_HD2D_SCALE].offset == offsetof(orvane_settings, hd2d_scale));
// Ids 24..31 fill slots 8..15 of keys, so id 31 lands in slot 8 + (31 - 24) = 15, two bytes per
// slot.
static_assert(kSettings[ORVANE_SETTING_KEY2_AIM_DOWN].offset == offsetof(orvane_settings, keys) + 2 * 15);
static_assert(kSettings[ORVANE_SETTING_PAD_ITEM].offset == offsetof(orvane_settings, pads) + 3);

// Keys that always keep their menu meaning: P, R, X, Return, Escape, Backspace, Tab, Space, Back.
bool key_bindable(uint32_t code) {
    // Codes up to 511 do not fit one byte, which is why the keys array holds 16-bit values. The
    // exclusions on the next line cut holes in the range: 44 is refused, 45 is accepted.
    if (code < 4 || code > 511) return false;
    return code != 19 && code != 21 && code != 27 && !(code >= 40 && code <= 44) && code != 282;
}

// West, back, guide, start and the d-pad stay menu buttons.
bool pad_bindable(uint32_t button) {
    if (button > 25) return false;
    return button != 2 && !(button >= 4 && button <= 6) && !(button >= 11 && button <= 14);
}

// Indexes the table without checking id; orvane_setting_set, its caller, does that first.
bool value_accepted(orvane_setting_id id, uint32_t value) {
    const orvane_setting_row& info = kSettings[id];
    switch (info.kind) {
        case KEY: return key_bindable(value);
        case PAD: return pad_bindable(value);
        // Zero stands apart from the range, so it is accepted even when minimum is above it, while
        // a value between zero and minimum is refused.
        case ASPECT: return value == 0 || (value >= info.minimum && value <= info.maximum);
        default: return value >= info.minimum && value <= info.maximum;
    }
}

// rows_fit lists the same three kinds and forces their width to 1 and their maximum to 1.
// switch_field depends on that when it hands out a byte pointer, so a kind added here must be
// added there too.
bool one_byte_switch(const orvane_setting_row& row) {
    return row.kind == SWITCH || row.kind == FILTER || row.kind == TOUCH;
}

void set_message(char* message, const char* text) {
    // The text goes in as an argument to "%s", not as the format, so a percent sign in it would be
    // copied as is. 96 is the buffer size that callers promise.
    if (message) tova_message(message, 96, "%s", text);
}

bool source_valid(const char* slot) {
    // The terminator must be found inside the 64-byte slot before strcmp and the mod id check may
    // treat it as a string; a record handed to save may hold any bytes.
    if (!memchr(slot, '\0', 64)) return false;
    return slot[0] == '\0' || strcmp(slot, "@base") == 0 || orvane_mod_id_valid(slot);
}

// Takes one character per pass: the lead byte sets how many bytes follow and which range the first
// of them may have. Control bytes and DEL are refused as well, and append_quoted relies on that
// because it has no escapes for them.
bool utf8_well_formed(const unsigned char* s, size_t length) {
    size_t i = 0;
    while (i < length) {
        unsigned char c = s[i];
        if (c < 0x20 || c == 0x7F) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        // Only the first following byte is ever narrowed. After E0 it starts at A0 and after F0 at
        // 90, which shuts out overlong forms; after ED it ends at 9F, which shuts out surrogates;
        // after F4 it ends at 8F, which caps the code at U+10FFFF. So ED A0 80 fails at A0.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else
            return false;
        // i is below length here, so the subtraction cannot wrap. A character cut off at the end
        // of the text is refused before its missing bytes are read.
        if (length - i - 1 < extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char next = s[i + k];
            unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            if (next < lo || next > hi) return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace

void orvane_settings_defaults(orvane_settings* record) {
    if (!record) return;
    // Clears the counts and text arrays, which have no table row. Callers pass freshly allocated,
    // uninitialised records, so this must come before anything reads them.
    memset(record, 0, sizeof *record);
    for (orvane_setting_id id = 0; id < ORVANE_SETTING_COUNT; ++id)
        orvane_setting_set(record, id, kSettings[id].fallback);
}

const orvane_setting_row* orvane_setting_row_of(orvane_setting_id id) {
    return id < ORVANE_SETTING_COUNT ? &kSettings[id] : nullptr;
}

const char* orvane_setting_name(orvane_setting_id id) {
    return id < ORVANE_SETTING_COUNT ? kSettings[id].key : "unknown";
}

// Writes through the returned pointer skip value_accepted. A value other than 0 or 1 put there is
// not noticed until record_valid refuses the record at save time.
uint8_t* switch_field(orvane_settings* r, orvane_setting_id id) {
    if (!r || id >= ORVANE_SETTING_COUNT || !one_byte_switch(kSettings[id])) return nullptr;
    return reinterpret_cast<uint8_t*>(r) + kSettings[id].offset;
}

uint32_t orvane_setting_get(const orvane_settings* record, orvane_setting_id id) {
    // The 0 returned for a null record or an unknown id looks the same as a stored zero, so
    // callers that must tell them apart have to check first.
    if (!record || id >= ORVANE_SETTING_COUNT) return 0;
    const orvane_setting_row& row = kSettings[id];
    const unsigned char* field = reinterpret_cast<const unsigned char*>(record) + row.offset;
    if (row.width == 1) return *field;
    uint16_t word;
    // The field is reached by byte offset, so the two bytes are copied instead of being read
    // through a cast pointer, which could break alignment or aliasing rules.
    memcpy(&word, field, sizeof word);
    return word;
}

int orvane_setting_set(orvane_settings* r, orvane_setting_id id, uint32_t value) {
    // All checks come before the first write, so a refused value leaves the old one in place. The
    // narrowing casts below then work on a value already accepted for the row.
    if (!r || id >= ORVANE_SETTING_COUNT || !value_accepted(id, value)) return 0;
    const orvane_setting_row& row = kSettings[id];
    unsigned char* field = reinterpret_cast<unsigned char*>(r) + row.offset;
    if (row.width == 1) {
        *field = static_cast<uint8_t>(value);
    } else {
        const uint16_t word = static_cast<uint16_t>(value);
        memcpy(field, &word, sizeof word);
    }
    return 1;
}

int orvane_settings_hd2d_preset(const orvane_settings* record) {
    if (!record) return 0;
    int on = 0;
    // The loops here and in orvane_settings_hd2d need the seven ids from HD2D_DOF to HD2D_SCALE to
    // stay consecutive. With two of them on, the count is 2 and the result is 2, a custom mix; an
    // eighth id would also require changing the 7 below.
    for (orvane_setting_id id = ORVANE_SETTING_HD2D_DOF; id <= ORVANE_SETTING_HD2D_SCALE; ++id)
        on += orvane_setting_get(record, id) != 0;
    return on == 0 ? 0 : on == 7 ? 1
                                 : 2;
}

// Returns what the last of the seven writes returned, which is 0 for a null record.
int orvane_settings_hd2d(orvane_settings* record, int on) {
    int result = 0;
    for (orvane_setting_id id = ORVANE_SETTING_HD2D_DOF; id <= ORVANE_SETTING_HD2D_SCALE; ++id)
        result = orvane_setting_set(record, id, on ? 1 : 0);
    return result;
}

int directory_valid(const char* path) {
    if (!path) return 0;
    // The search stops at the first NUL, so a shorter caller buffer is fine as long as it is
    // terminated. The longest accepted path is 4095 bytes plus the NUL.
    const void* nul = memchr(path, '\0', 4096);
    if (!nul) return 0;
    size_t length = static_cast<size_t>(static_cast<const char*>(nul) - path);
    if (length == 0) return 0;
    return utf8_well_formed(reinterpret_cast<const unsigned char*>(path), length) ? 1 : 0;
}

int store_url_valid(const char* url) {
    if (!directory_valid(url)) return 0;
    size_t length = strlen(url);
    // Matches the capacity of 1024 that parse_object gives the reader, so a URL that passes here
    // at save time also fits when the file is loaded again, although the slots themselves hold
    // 4096 bytes.
    if (length > 1023) return 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (c > '~' || c == '\\') return 0;
    }
    if (strncmp(url, "https://", 8) == 0) return length > 8 && url[8] != '/';
    if (strncmp(url, "file:///", 8) == 0) return length > 8;
    return 0;
}

// Works on a local position and stores it in the cursor only on success. On failure the
// destination may hold part of the text without a terminator, so callers must not use it. Raw
// bytes from 0x80 up are copied unchecked; the validator that parse_text_array runs next judges
// the UTF-8.
int directory_json_string(orvane_json_cursor* cursor, char* destination, size_t capacity) {
    if (!destination || capacity == 0 || !orvane_json_whitespace(cursor)) return 0;
    const char* p = cursor->at;
    const char* end = cursor->end;
    if (p >= end || *p != '"') return 0;
    ++p;
    size_t length = 0;
    auto put = [&](unsigned char byte) {
        // Keeps one byte free for the final NUL: a capacity of 4 takes 3 bytes of text.
        if (length + 1 >= capacity) return false;
        destination[length++] = static_cast<char>(byte);
        return true;
    };
    auto hex4 = [&](uint32_t* out) {
        if (end - p < 4) return false;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            int d = orvane_json_hex_digit(p[i]);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        p += 4;
        *out = v;
        return true;
    };
    while (true) {
        if (p >= end) return 0;
        unsigned char c = static_cast<unsigned char>(*p++);
        if (c == '"') break;
        if (c < 0x20) return 0;
        if (c != '\\') {
            if (!put(c)) return 0;
            continue;
        }
        if (p >= end) return 0;
        char e = *p++;
        if (e == '"' || e == '/' || e == '\\') {
            if (!put(static_cast<unsigned char>(e))) return 0;
            continue;
        }
        // Short escapes such as \n are refused; they stand for control bytes, which
        // directory_valid would reject anyway.
        if (e != 'u') return 0;
        uint32_t code;
        if (!hex4(&code)) return 0;
        // A zero would end the C string early and hide whatever follows it. A low surrogate has no
        // meaning without a high one before it.
        if (code == 0 || (code >= 0xDC00 && code <= 0xDFFF)) return 0;
        if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low;
            if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return 0;
            p += 2;
            if (!hex4(&low) || low < 0xDC00 || low > 0xDFFF) return 0;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        bool ok;
        if (code < 0x80)
            ok = put(static_cast<unsigned char>(code));
        else if (code < 0x800)
            ok = put(0xC0 | (code >> 6)) && put(0x80 | (code & 0x3F));
        else if (code < 0x10000)
            ok = put(0xE0 | (code >> 12)) && put(0x80 | ((code >> 6) & 0x3F)) && put(0x80 | (code & 0x3F));
        else
            ok = put(0xF0 | (code >> 18)) && put(0x80 | ((code >> 12) & 0x3F)) && put(0x80 | ((code >> 6) & 0x3F)) &&
                 put(0x80 | (code & 0x3F));
        if (!ok) return 0;
    }
    destination[length] = '\0';
    cursor->at = p;
    return 1;
}

namespace {

// One text array member ("mods", "mod_directories", "store_urls"): up to `limit` pairwise
// different entries, each read by `read` and accepted by `valid`.
template <size_t N, typename Read, typename Valid>
const char* parse_text_array(orvane_json_cursor* c, char (*slots)[N], uint8_t* count, size_t limit, size_t capacity,
                             Read read, Valid valid, const char* not_array, const char* invalid, const char* duplicate,
                             const char* no_comma) {
    if (!orvane_json_take(c, '[')) return not_array;
    if (orvane_json_take(c, ']')) return nullptr;
    while (true) {
        // Tested before slots[*count] is used, so the index stays inside the array. A file with
        // one entry too many fails as a whole instead of being cut short.
        if (*count >= limit) return invalid;
        char* slot = slots[*count];
        if (!read(c, slot, capacity) || !valid(slot)) {
            memset(slot, 0, N);
            return invalid;
        }
        for (size_t i = 0; i < *count; ++i)
            if (strcmp(slots[i], slot) == 0) return duplicate;
        // The entry counts only now that it has been read, accepted and compared with the earlier
        // ones. The count must be zero on entry, which orvane_settings_defaults sees to.
        ++*count;
        if (orvane_json_take(c, ']')) return nullptr;
        if (!orvane_json_take(c, ',')) return no_comma;
    }
}

const char* parse_asset_sources(orvane_json_cursor* c, orvane_settings* r) {
    if (!orvane_json_take(c, '[')) return "asset_sources must be an array";
    for (int i = 0; i < 3; ++i) {
        // Exactly three entries are required, and position decides which source each one sets, so
        // an unused one is written as an empty string.
        if (!orvane_json_string(c, r->asset_sources[i], 64) || !source_valid(r->asset_sources[i]))
            return "invalid asset source ID";
        if (i < 2 && !orvane_json_take(c, ',')) return "asset_sources needs three entries";
    }
    if (!orvane_json_take(c, ']')) return "asset_sources needs three entries";
    return nullptr;
}

const char* parse_setting_value(orvane_json_cursor* c, orvane_settings* r, orvane_setting_id id) {
    const orvane_setting_row& info = kSettings[id];
    uint32_t value = 0;
    if (info.kind == FILTER) {
        char text[16];
        if (!orvane_json_string(c, text, sizeof text)) return "filter must be nearest or linear";
        if (strcmp(text, "nearest") == 0)
            value = 0;
        else if (strcmp(text, "linear") == 0)
            value = 1;
        else
            return "filter must be nearest or linear";
    } else if (info.kind == TOUCH) {
        int flag = 0;
        // The number is tried only after the boolean reader has failed, so this needs that reader
        // to leave the cursor at the start of the value. A number above 1 is then refused by
        // orvane_setting_set.
        if (orvane_json_boolean(c, &flag))
            value = static_cast<uint32_t>(flag);
        else if (!orvane_json_number(c, &value))
            return "touch_controls must be boolean or 0/1";
    } else if (info.kind == SWITCH) {
        int flag = 0;
        if (!orvane_json_boolean(c, &flag)) return "expected boolean setting";
        value = static_cast<uint32_t>(flag);
    } else if (!orvane_json_number(c, &value)) {
        return "expected unsigned integer setting";
    }
    if (!orvane_setting_set(r, id, value)) return "setting is out of range or version unsupported";
    return nullptr;
}

// Fills the record member by member and stops at the first error, leaving it half filled;
// orvane_settings_parse therefore passes a private copy. Members may come in any order, and those
// left out keep the defaults already in the record, so "{}" is accepted.
const char* parse_object(orvane_json_cursor* c, orvane_settings* r) {
    if (!orvane_json_take(c, '{')) return "expected settings object";
    if (orvane_json_take(c, '}')) return nullptr;
    bool seen[ORVANE_SETTING_COUNT] = {};
    bool version_seen = false, mods_seen = false, sources_seen = false, folders_seen = false, stores_seen = false;
    while (true) {
        char key[40];
        if (!orvane_json_string(c, key, sizeof key) || !orvane_json_take(c, ':'))
            return "expected setting name and colon";
        const char* failure = nullptr;
        const char* no_comma = "expected comma or closing brace";
        if (strcmp(key, "version") == 0) {
            if (version_seen) return "duplicate setting name";
            version_seen = true;
            uint32_t version = 0;
            if (!orvane_json_number(c, &version)) return "expected unsigned integer setting";
            if (version != 1) return "setting is out of range or version unsupported";
        } else if (strcmp(key, "mods") == 0) {
            // A second "mods" member would go on appending to the first one's entries, since the
            // count is not reset; the seen flags for the lists rule that out.
            if (mods_seen) return "duplicate mods setting";
            mods_seen = true;
            failure = parse_text_array(c, r->mods, &r->mod_count, ORVANE_SETTINGS_MAX_MODS, 64, orvane_json_string,
                                       orvane_mod_id_valid, "mods must be an array", "invalid mod id or too many mods",
                                       "duplicate mod id", "expected comma in mods array");
        } else if (strcmp(key, "asset_sources") == 0) {
            if (sources_seen) return "duplicate asset_sources setting";
            sources_seen = true;
            failure = parse_asset_sources(c, r);
            no_comma = "expected comma after asset_sources";
        } else if (strcmp(key, "mod_directories") == 0) {
            if (folders_seen) return "duplicate mod_directories setting";
            folders_seen = true;
            failure = parse_text_array(c, r->mod_directories, &r->mod_directory_count, ORVANE_SETTINGS_MAX_FOLDERS,
                                       4096, directory_json_string, directory_valid, "mod_directories must be an array",
                                       "invalid mod directory or too many directories", "duplicate mod directory",
                                       "expected comma in mod_directories array");
        } else if (strcmp(key, "store_urls") == 0) {
            if (stores_seen) return "duplicate store_urls setting";
            stores_seen = true;
            failure = parse_text_array(c, r->store_urls, &r->store_url_count, ORVANE_SETTINGS_MAX_STORES, 1024,
                                       directory_json_string, store_url_valid, "store_urls must be an array",
                                       "invalid store URL or too many stores", "duplicate store URL",
                                       "expected comma in store_urls");
            no_comma = "expected comma after store_urls";
        } else {
            // A linear search by key; ending at ORVANE_SETTING_COUNT means no row matched. An
            // unknown name fails the whole file, so renaming a row's key makes files that hold the
            // old name unreadable.
            orvane_setting_id id = 0;
            while (id < ORVANE_SETTING_COUNT && strcmp(kSettings[id].key, key) != 0) ++id;
            if (id == ORVANE_SETTING_COUNT) return "unknown setting name";
            if (seen[id]) return "duplicate setting name";
            seen[id] = true;
            failure = parse_setting_value(c, r, id);
        }
        if (failure) return failure;
        if (orvane_json_take(c, '}')) return nullptr;
        if (!orvane_json_take(c, ',')) return no_comma;
    }
}

// The record that orvane_settings_save accepts: every named setting valid, counts within
// their limits, texts valid and pairwise different.
bool record_valid(const orvane_settings* r) {
    // The record is about 35 KB, mostly path and URL slots, so the scratch copy lives on the heap.
    // A failed allocation counts as invalid, and the save then reports failure.
    std::unique_ptr<orvane_settings> scratch(new (std::nothrow) orvane_settings);
    if (!scratch) return false;
    orvane_settings_defaults(scratch.get());
    // Uses the setter as the test: each value read from the record must be one that the setter
    // would store. The scratch record is thrown away afterwards.
    for (orvane_setting_id id = 0; id < ORVANE_SETTING_COUNT; ++id)
        if (!orvane_setting_set(scratch.get(), id, orvane_setting_get(r, id))) return false;
    // The counts must be checked before the loops below use them as bounds, or a bad count would
    // read past the arrays.
    if (r->store_url_count > ORVANE_SETTINGS_MAX_STORES || r->mod_count > ORVANE_SETTINGS_MAX_MODS ||
        r->mod_directory_count > ORVANE_SETTINGS_MAX_FOLDERS)
        return false;
    for (size_t i = 0; i < r->store_url_count; ++i) {
        if (!store_url_valid(r->store_urls[i])) return false;
        for (size_t k = 0; k < i; ++k)
            if (strcmp(r->store_urls[k], r->store_urls[i]) == 0) return false;
    }
    for (size_t i = 0; i < r->mod_directory_count; ++i) {
        if (!directory_valid(r->mod_directories[i])) return false;
        for (size_t k = 0; k < i; ++k)
            if (strcmp(r->mod_directories[k], r->mod_directories[i]) == 0) return false;
    }
    for (size_t i = 0; i < r->mod_count; ++i) {
        if (!memchr(r->mods[i], '\0', 64) || !orvane_mod_id_valid(r->mods[i])) return false;
        for (size_t k = 0; k < i; ++k)
            if (strcmp(r->mods[k], r->mods[i]) == 0) return false;
    }
    for (const auto& source : r->asset_sources)
        if (!source_valid(source)) return false;
    return true;
}

// Escapes only quotes and backslashes, so C:\mods becomes C:\\mods. Folder paths and URLs have
// passed directory_valid by then and hold no control bytes; other UTF-8 bytes go out raw, as
// directory_json_string takes them in.
void append_quoted(std::string& out, const char* text) {
    out += '"';
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    out += '"';
}

std::string settings_text(const orvane_settings* r) {
    std::string out = "{\n  \"version\": 1";
    char number[16];
    for (orvane_setting_id id = 0; id < ORVANE_SETTING_COUNT; ++id) {
        uint32_t value = orvane_setting_get(r, id);
        // A setting left out is restored by the parser, which starts from the defaults. Changing a
        // row's fallback thus also changes what existing files without that key mean, unless the
        // row is always written.
        if (!kSettings[id].always_written && value == kSettings[id].fallback) continue;
        out += ",\n  \"";
        out += kSettings[id].key;
        out += "\": ";
        // The filter must be tested first: switch_field accepts its kind too and would have it
        // written as true or false, which the parser refuses for it.
        if (id == ORVANE_SETTING_FILTER)
            out += value ? "\"linear\"" : "\"nearest\"";
        else if (switch_field(const_cast<orvane_settings*>(r), id))
            out += value ? "true" : "false";
        else {
            snprintf(number, sizeof number, "%u", value);
            out += number;
        }
    }
    out += ",\n  \"mods\": [";
    for (size_t i = 0; i < r->mod_count; ++i) {
        if (i) out += ", ";
        append_quoted(out, r->mods[i]);
    }
    out += "]";
    // One set source causes all three to be written, because the parser does not accept a shorter
    // array.
    if (r->asset_sources[0][0] || r->asset_sources[1][0] || r->asset_sources[2][0]) {
        out += ",\n  \"asset_sources\": [";
        for (int i = 0; i < 3; ++i) {
            if (i) out += ", ";
            append_quoted(out, r->asset_sources[i]);
        }
        out += "]";
    }
    auto list = [&](const char* key, const char(*slots)[4096], size_t count) {
        if (count == 0) return;
        out += ",\n  \"";
        out += key;
        out += "\": [";
        for (size_t i = 0; i < count; ++i) {
            if (i) out += ", ";
            append_quoted(out, slots[i]);
        }
        out += "]";
    };
    list("mod_directories", r->mod_directories, r->mod_directory_count);
    list("store_urls", r->store_urls, r->store_url_count);
    out += "\n}\n";
    return out;
}

}  // namespace

int orvane_settings_parse(const char* text, size_t length, orvane_settings* record, char* message) {
    if (message) message[0] = '\0';
    if (!record) {
        set_message(message, "invalid settings destination");
        return 0;
    }
    // Set before any further check, so each later failure can simply return and leave the caller
    // with the defaults.
    orvane_settings_defaults(record);
    if (!text || length > ORVANE_SETTINGS_FILE_LIMIT) {
        set_message(message, "invalid settings size");
        return 0;
    }
    std::unique_ptr<orvane_settings> built(new (std::nothrow) orvane_settings);
    if (!built) {
        set_message(message, "cannot allocate settings parser");
        return 0;
    }
    orvane_settings_defaults(built.get());
    orvane_json_cursor cursor{text, text + length};
    const char* failure = parse_object(&cursor, built.get());
    // The whitespace call skips trailing blanks and gives the position reached. Anything left
    // before the end, such as a second object, fails the parse.
    if (!failure && orvane_json_whitespace(&cursor) != cursor.end) failure = "unexpected data after settings object";
    if (failure) {
        set_message(message, failure);
        return 0;
    }
    memcpy(record, built.get(), sizeof *record);
    return 1;
}

int orvane_settings_load(const char* path, orvane_settings* record, char* message) {
    if (message) message[0] = '\0';
    // Done before the path check so that a missing path, like the other failures and an absent
    // file, still leaves a usable record.
    if (record) orvane_settings_defaults(record);
    if (!path || !record) {
        set_message(message, "invalid settings path");
        return -1;
    }
    uint8_t* bytes = nullptr;
    size_t size = 0;
    switch (orvane_file_read_bounded(path, ORVANE_SETTINGS_FILE_LIMIT, &bytes, &size)) {
        case ORVANE_FILE_READ_OK: break;
        case ORVANE_FILE_READ_ABSENT: return 0;
        case ORVANE_FILE_READ_OUT_OF_MEMORY: set_message(message, "cannot allocate settings file buffer"); return -1;
        case ORVANE_FILE_READ_READ_ERROR:
        case ORVANE_FILE_READ_TOO_LARGE: set_message(message, "settings file unreadable or too large"); return -1;
        default: set_message(message, "could not read settings file"); return -1;
    }
    // Runs on the buffer by length, so no terminator is needed. The parser copies what it keeps
    // into the record, and the buffer can be freed straight afterwards.
    int parsed = orvane_settings_parse(reinterpret_cast<const char*>(bytes), size, record, message);
    free(bytes);
    return parsed ? 1 : -1;
}

int orvane_settings_save(const char* path, const orvane_settings* record) {
    if (!path || !*path || !record || !record_valid(record)) return 0;
    // Allows paths of up to 4091 bytes: 4091 + 4 = 4095 passes and 4092 does not.
    if (std::strlen(path) + 4 > 4095) return 0;  // room for the temporary and the kept-aside name
    std::string text = settings_text(record);
    // A file that does not load is the player's own text: it is kept beside the new one.
    std::unique_ptr<orvane_settings> scratch(new (std::nothrow) orvane_settings);
    if (!scratch) return 0;
    // Loads into the scratch record because a load overwrites its target with defaults or file
    // contents, which would destroy the settings being saved. Only -1 marks the file as damaged;
    // an absent file (0) or one that loads (1) is not kept aside.
    const int damaged = orvane_settings_load(path, scratch.get(), nullptr) == -1 ? 1 : 0;
    return orvane_atomic_write_replacing_damaged(path, text.data(), text.size(), damaged) == ORVANE_ATOMIC_WRITE_OK;
}

const char* save_setting_edit(const char* path, orvane_settings* record, orvane_setting_id id, uint32_t value) {
    orvane_setting_set(record, id, value);
    // The answer depends on the save alone. An empty path gives the failure text without touching
    // the disk, and so does an invalid value elsewhere in the record, since the save checks all of
    // it.
    if (path && *path && orvane_settings_save(path, record)) return "SAVED";
    return "SAVE FAILED - CHANGE ACTIVE THIS SESSION";
}
