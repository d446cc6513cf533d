/*
 * Answers menu lookups from two stores: a table parsed from the names document, and cached copies
 * of the 3D driver and kart rows. Driver, course and cup lookups go through find_entry, which
 * parses the embedded document on first use; kart lookups read only the cached rows. A parse fills
 * a staging array and is copied over the live table once the whole document has been accepted. For
 * drivers the table is asked first and the 3D rows second, for the name as well as the ratings.
 */
#include "canvas/menu_names.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/json_cursor.h"
#include "course3d_format/driver_kart_3d.h"

namespace {

struct name_entry {
    uint8_t kind;  // 1 driver, 2 course, 3 cup
    uint32_t id;
    char name[40];
    uint8_t speed;   // 0 not given, else 1-5
    uint8_t weight;  // 0 not given, else 1-5
};

enum : uint8_t { KIND_DRIVER = 1,
                 KIND_COURSE = 2,
                 KIND_CUP = 3 };

// Searched from the front by kind and id, so when a document repeats an id within one kind the
// earlier entry is the one found.
name_entry g_table[ORVANE_MENU_NAMES_CAPACITY];
uint32_t g_count = 0;
int g_state = 0;  // 0 not parsed, 1 parsed, -1 failed
// Filled by read_list while a document is being read. Lookups do not look here, so a half-read
// document stays invisible to them.
name_entry g_staging[ORVANE_MENU_NAMES_CAPACITY];
uint32_t g_staging_count = 0;

orvane_driver_3d_row g_drivers[ORVANE_MENU_NAMES_3D_CAPACITY];
uint32_t g_driver_count = 0;
orvane_kart_3d_row g_karts[ORVANE_MENU_NAMES_3D_CAPACITY];
uint32_t g_kart_count = 0;

bool read_key(orvane_json_cursor* c, char (&key)[16]) {
    return orvane_json_string(c, key, sizeof key) && orvane_json_take(c, ':');
}

// Zero is refused because a stored 0 means "not given" in name_entry; a document leaves the rating
// out instead.
bool read_rating(orvane_json_cursor* c, uint8_t* out) {
    uint32_t v = 0;
    if (!orvane_json_number(c, &v) || v < 1 || v > 5) return false;
    *out = uint8_t(v);
    return true;
}

// Reads one object with its keys in any order. The id and the name are both required and may
// appear once: a second one finds its have_ flag set, drops through to the last branch and fails.
// Ratings are accepted for drivers alone, and a repeated rating overwrites the earlier one.
bool read_entry(orvane_json_cursor* c, uint8_t kind, const char* id_key, name_entry* entry) {
    if (!orvane_json_take(c, '{')) return false;
    *entry = name_entry{};
    entry->kind = kind;
    bool have_id = false, have_name = false;
    for (;;) {
        char key[16];
        if (!read_key(c, key)) return false;
        if (!have_id && std::strcmp(key, id_key) == 0) {
            if (!orvane_json_number(c, &entry->id)) return false;
            have_id = true;
        } else if (!have_name && std::strcmp(key, "name") == 0) {
            if (!orvane_json_string(c, entry->name, sizeof entry->name) || entry->name[0] == '\0') return false;
            have_name = true;
        } else if (kind == KIND_DRIVER && std::strcmp(key, "speed") == 0) {
            if (!read_rating(c, &entry->speed)) return false;
        } else if (kind == KIND_DRIVER && std::strcmp(key, "weight") == 0) {
            if (!read_rating(c, &entry->weight)) return false;
        } else {
            return false;
        }
        if (orvane_json_take(c, '}')) break;
        if (!orvane_json_take(c, ',')) return false;
    }
    return have_id && have_name;
}

// Appends a list to the staging array, whose 96 places are shared by drivers, courses and cups
// together. An empty list is accepted even when the array is full, because the closing bracket is
// tried before the count.
bool read_list(orvane_json_cursor* c, uint8_t kind, const char* id_key) {
    if (!orvane_json_take(c, '[')) return false;
    if (orvane_json_take(c, ']')) return true;
    if (g_staging_count >= ORVANE_MENU_NAMES_CAPACITY) return false;
    for (;;) {
        name_entry entry;
        if (!read_entry(c, kind, id_key, &entry)) return false;
        // In range because the count is tested before the loop and again after each comma. A 96th
        // entry followed by the closing bracket is fine; one followed by a comma fails.
        g_staging[g_staging_count++] = entry;
        if (orvane_json_take(c, ']')) return true;
        if (!orvane_json_take(c, ',') || g_staging_count >= ORVANE_MENU_NAMES_CAPACITY) return false;
    }
}

// Top-level keys may come in any order, and a list key that appears twice adds to what the first
// one staged. An unknown key fails the whole document.
bool read_document(const char* text, size_t length) {
    if (!text) return false;
    g_staging_count = 0;
    orvane_json_cursor c{text, text + length};
    if (!orvane_json_take(&c, '{')) return false;
    for (;;) {
        char key[16];
        if (!read_key(&c, key)) return false;
        if (std::strcmp(key, "version") == 0) {
            uint32_t version = 0;
            if (!orvane_json_number(&c, &version) || version != 1) return false;
        } else if (std::strcmp(key, "note") == 0) {
            // The text is read just to move the cursor past it and is then dropped.
            char note[512];
            if (!orvane_json_string(&c, note, sizeof note)) return false;
        } else if (std::strcmp(key, "drivers") == 0) {
            if (!read_list(&c, KIND_DRIVER, "id")) return false;
        } else if (std::strcmp(key, "courses") == 0) {
            if (!read_list(&c, KIND_COURSE, "id")) return false;
        } else if (std::strcmp(key, "cups") == 0) {
            if (!read_list(&c, KIND_CUP, "cup")) return false;
        } else {
            return false;
        }
        if (orvane_json_take(&c, '}')) break;
        if (!orvane_json_take(&c, ',')) return false;
    }
    // After the closing brace nothing but whitespace may follow.
    return orvane_json_whitespace(&c) == c.end;
}

// Parses in state 0 alone. A failed first attempt leaves -1, so later lookups search an empty
// table instead of parsing again; an explicit orvane_menu_names_parse can still succeed afterwards
// and fill it.
void ensure_parsed() {
    if (g_state == 0 && !orvane_menu_names_parse(orvane_embed_menu_names_json, orvane_embed_menu_names_json_size))
        g_state = -1;
}

const name_entry* find_entry(uint8_t kind, uint32_t id) {
    ensure_parsed();
    for (uint32_t i = 0; i < g_count; ++i)
        if (g_table[i].kind == kind && g_table[i].id == id) return &g_table[i];
    return nullptr;
}

const orvane_driver_3d_row* find_driver_3d(uint32_t id) {
    for (uint32_t i = 0; i < g_driver_count; ++i)
        if (g_drivers[i].driver_id == id) return &g_drivers[i];
    return nullptr;
}

int32_t clamp_rating(long v) { return int32_t(v < 1 ? 1 : v > 5 ? 5
                                                                : v); }

// Reads the word as signed 16.16 fixed point: 0x00018000 is 98304 / 65536 = 1.5, and the cast to
// int32_t makes 0xFFFF0000 come out as -1.0.
double q16(uint32_t word) { return double(int32_t(word)) / 65536.0; }

}  // namespace

int orvane_menu_names_parse(const char* text, size_t length) {
    if (!read_document(text, length)) {
        // A failed document leaves the table as it was; before any table there is none to keep.
        if (g_state == 0) g_state = -1;
        return 0;
    }
    // Copies the full array, so places past the count may hold leftovers of an earlier staging;
    // g_count keeps lookups away from them. Name pointers handed out before point into g_table and
    // show the new contents from here on.
    std::memcpy(g_table, g_staging, sizeof g_table);
    g_count = g_staging_count;
    g_state = 1;
    return 1;
}

// Both caches are emptied first, so a null list leaves its cache empty. Rows past the 64th are
// dropped.
int orvane_menu_names_set_3d_rows(const orvane_driver_3d_row* drivers, size_t driver_count,
                                  const orvane_kart_3d_row* karts, size_t kart_count) {
    g_driver_count = 0;
    g_kart_count = 0;
    for (size_t i = 0; drivers && i < driver_count && g_driver_count < ORVANE_MENU_NAMES_3D_CAPACITY; ++i)
        g_drivers[g_driver_count++] = drivers[i];
    for (size_t i = 0; karts && i < kart_count && g_kart_count < ORVANE_MENU_NAMES_3D_CAPACITY; ++i)
        g_karts[g_kart_count++] = karts[i];
    return int(g_kart_count);
}

int orvane_menu_names_set_3d_drivers(const orvane_asset_pack* pack) {
    if (!pack) return orvane_menu_names_set_3d_rows(nullptr, 0, nullptr, 0);
    // Static, so two 64-row arrays do not sit on the stack. They are separate from g_drivers and
    // g_karts, which the call below empties before it copies.
    static orvane_driver_3d_row drivers[ORVANE_MENU_NAMES_3D_CAPACITY];
    static orvane_kart_3d_row karts[ORVANE_MENU_NAMES_3D_CAPACITY];
    const size_t driver_count = orvane_driver_3d_list(pack, drivers, ORVANE_MENU_NAMES_3D_CAPACITY);
    const size_t kart_count = orvane_kart_3d_list(pack, karts, ORVANE_MENU_NAMES_3D_CAPACITY);
    return orvane_menu_names_set_3d_rows(drivers, driver_count, karts, kart_count);
}

const char* orvane_menu_driver_name(uint32_t driver_id) {
    if (const name_entry* e = find_entry(KIND_DRIVER, driver_id)) return e->name;
    if (const orvane_driver_3d_row* row = find_driver_3d(driver_id)) return row->name;
    return nullptr;
}

const char* orvane_menu_course_name(uint32_t course_id) {
    const name_entry* e = find_entry(KIND_COURSE, course_id);
    return e ? e->name : nullptr;
}

const char* orvane_menu_cup_name(uint32_t cup) {
    const name_entry* e = find_entry(KIND_CUP, cup);
    return e ? e->name : nullptr;
}

// Returns 0 and leaves the outputs untouched when there is nothing to show. Either output pointer
// may be null.
int orvane_menu_driver_stats(uint32_t driver_id, int32_t* speed, int32_t* weight) {
    int32_t s = 0, w = 0;
    if (const name_entry* e = find_entry(KIND_DRIVER, driver_id)) {
        // A table entry lacking either rating ends the lookup here; the 3D row is not used to fill
        // the gap.
        if (e->speed == 0 || e->weight == 0) return 0;
        s = e->speed;
        w = e->weight;
    } else if (const orvane_driver_3d_row* row = find_driver_3d(driver_id)) {
        // Multiplier 0 feeds the weight bar and multiplier 1 the speed bar. A speed factor of 1.0
        // gives 3 and each 0.0225 moves it one step, so 1.045 gives 5. A weight factor of 0.44
        // gives 1 and each 0.28 adds one, so 1.0 gives 3. Results beyond 1 to 5 are clamped.
        const double wf = q16(row->stat_multipliers[0]), sf = q16(row->stat_multipliers[1]);
        s = clamp_rating(std::lround((sf - 1.0) / 0.0225 + 3.0));
        w = clamp_rating(std::lround((wf - 0.44) / 0.28 + 1.0));
    } else {
        return 0;
    }
    if (speed) *speed = s;
    if (weight) *weight = w;
    return 1;
}

// Ratings are relative to the karts now cached, so replacing the rows can change a kart's bars
// though its own values stay the same.
const char* orvane_menu_kart(uint32_t kart_id, int32_t ratings[3]) {
    const orvane_kart_3d_row* kart = nullptr;
    for (uint32_t i = 0; i < g_kart_count && !kart; ++i)
        if (g_karts[i].kart_id == kart_id) kart = &g_karts[i];
    if (!kart) return nullptr;
    for (int v = 0; v < 3; ++v) {
        // Row 0 exists here, because a kart was found above.
        int32_t lo = g_karts[0].values[v], hi = lo;
        for (uint32_t i = 1; i < g_kart_count; ++i) {
            if (g_karts[i].values[v] < lo) lo = g_karts[i].values[v];
            if (g_karts[i].values[v] > hi) hi = g_karts[i].values[v];
        }
        // Spreads the cached range over 1 to 5: with values 10, 20 and 50, the kart at 20 gets 10
        // * 4 / 40 + 1 = 2. When all karts share a value the range is zero, and the middle rating
        // 3 avoids dividing by it. The differences are taken in 64 bits because two distant 32-bit
        // values could overflow.
        const int32_t rating =
            lo == hi ? 3
                     : clamp_rating(std::lround(double(int64_t(kart->values[v]) - lo) * 4.0 / double(int64_t(hi) - lo) + 1.0));
        if (ratings) ratings[v] = rating;
    }
    return kart->name;
}

// The 3D caches are left as they are.
void orvane_menu_names_reset_for_tests() {
    g_count = 0;
    g_state = 0;
}

const char* modern_menu_host_result_action_label(uint32_t index) {
    static constexpr const char* labels[5] = {"Try Again", "Change Course", "Change Driver", "Replay", "Quit"};
    // The wrap makes index 256 read as 0, "Try Again", while 5 to 255 give "Continue".
    const uint32_t i = index % 256u;
    return i < 5 ? labels[i] : "Continue";
}

// 12345 centiseconds give 2 minutes, 123 % 60 = 3 seconds and 45 hundredths: "2:03.45". Minutes do
// not roll over into hours. As with snprintf, the result is the full length wanted, so a value of
// `size` or more means the text was cut.
int modern_menu_host_format_time(char* buffer, size_t size, uint32_t centiseconds) {
    return std::snprintf(buffer, size, "%u:%02u.%02u", centiseconds / 6000u, (centiseconds / 100u) % 60u,
                         centiseconds % 100u);
}
