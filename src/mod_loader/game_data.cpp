/*
 * Turns a JSON document of game-data overrides into a new set of pack sections that replace those
 * of a base pack. The whole document is first parsed and range-checked into one request record.
 * build then walks the base pack once and hands sections by kind to the apply functions, which
 * check the layout, append a copy to the result and patch the copy, so base bytes are not written.
 * Text and strings come after the walk, and a last round of checks refuses overrides that found no
 * section to land in. A failed step writes its reason to the error buffer and returns 0, and the
 * partly built result is freed as a whole.
 */
#include "mod_loader/game_data.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/json_cursor.h"
#include "base/payload_bytes.h"
#include "pack/item_table.h"
#include "mod_loader/content_overrides.h"

namespace {

constexpr size_t kKeyCapacity = 64;  // top-level keys are at most 63 bytes
// Nested keys are read into buffers of this size, so a new field name must fit with its
// terminator. The longest one here, destruction_velocity_q16, takes 24 characters.
constexpr size_t kFieldCapacity = 32;

// Returns 0 so that a caller can report and leave in one statement. The buffer must hold
// ORVANE_GAME_DATA_ERROR_SIZE bytes, and a longer message is cut by snprintf.
int fail(char* error, const char* context, const char* reason) {
    std::snprintf(error, ORVANE_GAME_DATA_ERROR_SIZE, "%s: %s", context, reason);
    return 0;
}

// `key` must point to at least kFieldCapacity bytes, since the array's size is lost when it is
// passed as a pointer.
bool field(orvane_json_cursor* c, char* key) {
    return orvane_json_string(c, key, kFieldCapacity) && orvane_json_take(c, ':');
}

// Reads an integer within [minimum, maximum].
bool ranged(orvane_json_cursor* c, uint32_t minimum, uint32_t maximum, uint32_t* out) {
    uint32_t v = 0;
    // A refused value returns before `*out` is written, so the target keeps what it had.
    if (!orvane_json_number(c, &v) || v < minimum || v > maximum) return false;
    *out = v;
    return true;
}

// ---- the rule objects ----

struct rule_field {
    const char* key;
    // Both bounds are inclusive. They are applied twice: to the document's value in read_rule and
    // to every word of the patched payload in apply_rule.
    uint32_t minimum, maximum;
};

// Describes one rule object so that read_rule and apply_rule can serve all seven. The payload is a
// 4-byte tag, a field count word and then one 32-bit word for each field.
struct rule_spec {
    const char* key;  // the document key
    uint32_t kind;
    const char tag[5];
    // Equals 8 header bytes plus 4 for each field: 3 fields give 20 and 16 fields give 72.
    // apply_rule refuses a record of another size before it touches any word.
    uint32_t size;  // payload bytes
    const rule_field* fields;
    // At most 16, the length of rule_request::values and of the local array in apply_rule.
    uint32_t count;
    const char* reimport;    // the version-mismatch reason
    const char* normalized;  // the reason of a copy value out of range
    const char* lacking;     // the completeness reason
};

// The refusal of an odds entry's item names the first and last code the 2D odds tables may name,
// as the item table has them: "expected ID<first>..<last>".
struct odds_item_text {
    // The text is built at compile time, so writing past these 32 bytes would stop the build
    // instead of overflowing at run time.
    char text[32];
};
// Evaluated at compile time, which keeps the refusal text in step with the item table without a
// number typed by hand.
constexpr odds_item_text odds_item_refusal() {
    // 0 in `first` stands for "none found yet", which relies on real codes being nonzero.
    uint32_t first = 0, last = 0;
    for (uint32_t code = ORVANE_ITEM_CODE_FIRST; code <= ORVANE_ITEM_CODE_LAST; ++code)
        if (orvane_item_has(code, ORVANE_ITEM_2D_ODDS)) {
            if (first == 0) first = code;
            last = code;
        }
    // Zero-filled, so the text ends in a terminator without one being written.
    odds_item_text out{};
    size_t at = 0;
    for (const char* p = "expected ID"; *p; ++p) out.text[at++] = *p;
    // Digits come out lowest first and are then copied in reverse: 15 yields '5', '1' and is
    // written as "15". Ten places hold the largest 32-bit value, and the do loop still writes one
    // digit for 0.
    const auto number = [&](uint32_t v) {
        char digits[10];
        size_t n = 0;
        do digits[n++] = static_cast<char>('0' + v % 10);
        while ((v /= 10) != 0);
        while (n > 0) out.text[at++] = digits[--n];
    };
    number(first);
    out.text[at++] = '.';
    out.text[at++] = '.';
    number(last);
    return out;
}
constexpr odds_item_text kOddsItemRefusal = odds_item_refusal();

// 2^24 - 1, which in 16.16 fixed point is just under 256.
constexpr uint32_t kQ16Max = 16777215;
// Row order is payload order in this and the following tables: row f owns mask bit f and the word
// at byte 8 + 4 * f. Moving a row would send its value to another field's word.
constexpr rule_field kOrbit[] = {{"radius_multiplier", 1, 255}, {"angle_step", 1, 65535}, {"animation_period", 1, 65535}};
// apply_rule reads rows 2, 3 and 5 of this table by number for its flight check. The minimum of 1
// on throw_gravity_q16 also keeps that check from dividing by zero.
constexpr rule_field kBanana[] = {
    {"throw_speed_q16", 1, kQ16Max}, {"cpu_flight_ticks", 1, 32767}, {"throw_velocity_q16", 1, kQ16Max}, {"throw_gravity_q16", 1, kQ16Max}, {"collision_grace_ticks", 0, 65535}, {"release_lock_ticks", 1, 32767}, {"cpu_hold_ticks", 1, 32767}, {"destruction_velocity_q16", 1, kQ16Max}, {"destruction_gravity_q16", 1, kQ16Max}};
// Sixteen rows use up rule_request::values. Rows 4 and 11, release_lock_ticks and trap_arm_ticks,
// are compared by number in apply_rule.
constexpr rule_field kRed[] = {
    {"launch_speed_bonus", 0, 32767}, {"max_launch_speed", 1, 255}, {"collision_grace_ticks", 0, 65535}, {"route_budget", 1, 255}, {"release_lock_ticks", 1, 32767}, {"cpu_hold_ticks", 1, 32767}, {"flight_speed_50", 1, 255}, {"flight_speed_100", 1, 255}, {"flight_speed_150", 1, 255}, {"acceleration", 1, 255}, {"deceleration", 1, 255}, {"trap_arm_ticks", 1, 32767}, {"trap_lifetime_ticks", 1, 32767}, {"trap_lock_ticks", 1, 32767}, {"destruction_velocity_q16", 1, kQ16Max}, {"destruction_gravity_q16", 1, kQ16Max}};
constexpr rule_field kGreen[] = {
    {"launch_speed_bonus", 0, 32767}, {"max_speed", 1, 255}, {"collision_grace_ticks", 0, 65535}, {"wall_contact_budget", 1, 7}, {"release_lock_ticks", 1, 32767}, {"cpu_hold_ticks", 1, 32767}, {"destruction_velocity_q16", 1, kQ16Max}, {"destruction_gravity_q16", 1, kQ16Max}};
constexpr rule_field kFantel[] = {{"invisibility_ticks", 1, 32767}, {"lock_ticks", 1, 32767}, {"orbit_ticks", 1, 255}, {"orbit_step", 1, 32767}, {"bob_step", 1, 32767}, {"repel_velocity_q16", 1, kQ16Max}, {"repel_gravity_q16", 1, kQ16Max}};
constexpr rule_field kStatus[] = {{"star_player_ticks", 1, 32767}, {"star_cpu_ticks", 1, 32767}, {"lightning_ticks", 48, 32767}};
// The limit 132120576 is 2016 * 65536, the same ceiling apply_motion puts on a scaled player base
// speed.
constexpr rule_field kMushroom[] = {{"boost_ticks", 1, 65535}, {"single_actor_ticks", 0, 65535}, {"golden_actor_ticks", 1, 65535}, {"acceleration_units", 1, 32767}, {"max_speed_q16", 1, 132120576}};

constexpr const char* kOutOfRange = "normalized parameter out of range";

// In the order the completeness checks name them.
enum rule_index { R_ORBIT,
                  R_BANANA,
                  R_RED,
                  R_GREEN,
                  R_FANTEL,
                  R_STATUS,
                  R_MUSHROOM,
                  R_COUNT };
// Indexed by rule_index, so the rows must stay in the order of that enum.
const rule_spec kRules[R_COUNT] = {
    {"shell_orbit_rules", 67, "ORB1", 20, kOrbit, 3, "reimport orbit rules v1", kOutOfRange,
     "base pack lacks orbit rule record; reimport"},
    {"banana_rules", 65, "BAN1", 44, kBanana, 9, "reimport banana rules v1", kOutOfRange,
     "base pack lacks a banana rule record; reimport"},
    {"red_shell_rules", 64, "RSH1", 72, kRed, 16, "reimport red shell rules v1", kOutOfRange,
     "base pack lacks a red/Nettik shell rule record; reimport"},
    {"green_shell_rules", 63, "GSH1", 40, kGreen, 8, "reimport green shell rules v1", kOutOfRange,
     "base pack lacks a green shell rule record; reimport"},
    {"fantel_rules", 62, "FAN1", 36, kFantel, 7, "reimport Fantel rules v1", kOutOfRange,
     "base pack lacks a Fantel rule record; reimport"},
    {"item_status_rules", 61, "SAT1", 20, kStatus, 3, "reimport item status rules v1",
     "normalized duration out of range", "base pack lacks a status rule record; reimport"},
    {"mushroom_rules", 60, "MUS1", 28, kMushroom, 5, "reimport mushroom rules v1", "normalized rule out of range",
     "base pack lacks a mushroom rule record; reimport"},
};

// One rule object as read, plus whether it has reached the pack. Bit f of `mask` says that
// values[f] was given; a field without its bit keeps the base pack's value.
struct rule_request {
    bool given;
    uint32_t mask;
    uint32_t values[16];
    // Set by apply_rule and read by build, which refuses a rule that was given but found no
    // record.
    bool applied;
};

// ---- the parsed document ----

struct weighted_table {
    // Filled from the front, with items[i] paired to weights[i]. read_weighted stops one short of
    // the table's capacity, so the terminator has a place when the table is written out.
    uint16_t items[16];
    uint16_t weights[16];
    uint32_t count;  // entries before the terminator
};

// `id` runs from 1 to 11 and is matched against the content id of an odds section.
struct gp_table {
    uint32_t id;
    weighted_table table;
};

// The first four fields together identify the record and also give its place in a material
// payload. `items` holds one code per rank.
struct cpu_record {
    uint32_t course, engine, variant, driver_class;
    uint16_t items[8];
};

// `courses[n]` is the course wanted in slot n. Two catalogs of five cups make ten possible pairs,
// which is why request::cups has ten places.
struct cup_request {
    uint32_t catalog, cup;
    uint32_t courses[4];
};

// Everything the document asked for, filled by the readers and then used by build. It must start
// zeroed, because the flags and counts alone tell a given value from one left out. The array
// lengths match the maxima handed to object_array, so the two have to change together.
struct request {
    // Places 0, 1 and 2 stand for classes 50, 100 and 150, the order of the class blocks in a
    // motion record.
    bool percent_set[3];
    uint32_t percent[3];
    bool battle_given;
    weighted_table battle[3];
    cup_request cups[10];
    uint32_t cup_count;
    gp_table gp[11];
    uint32_t gp_count;
    bool points_given;
    uint8_t awards[8];
    cpu_record cpu[128];
    uint32_t cpu_count;
    bool retries_given;
    uint32_t retries;
    rule_request rules[R_COUNT];
    // Kept apart from rules[R_ORBIT], although both come from the same JSON object, because the
    // delays are written to material sections and not to the orbit rule record.
    bool delays_given[2];  // green, red
    uint8_t delays[2][3];
    orvane_kart_data kart;
    orvane_text_data text;
    orvane_ui_strings strings;
};

// The document's keys in the program's key table order.
enum key_index {
    K_ENGINE,
    K_BATTLE,
    K_CUPS,
    K_GP_ITEMS,
    K_GP_POINTS,
    K_CPU_ITEMS,
    K_KART,
    K_GP_RULES,
    K_MUSHROOM,
    K_TEXT,
    K_STATUS,
    K_FANTEL,
    K_GREEN,
    K_RED,
    K_BANANA,
    K_STRINGS,
    K_ORBIT,
    K_COUNT
};
// Indexed by key_index: read_document finds a key's position here and read_value switches on it,
// so both lists need the same order.
constexpr const char* kKeys[K_COUNT] = {
    "engine_speed_percent", "battle_items", "cups", "gp_items", "gp_points", "cpu_items", "kart_physics",
    "gp_rules", "mushroom_rules", "text", "item_status_rules", "fantel_rules", "green_shell_rules",
    "red_shell_rules", "banana_rules", "strings", "shell_orbit_rules"};

// Reads an object's members: "{" then fields until "}"; `on_field` reads a value after its colon
// and reports its own failure. `brace` is the reason for a missing "{".
template <typename Field>
int object_members(orvane_json_cursor* c, char* error, const char* context, const char* brace, Field on_field) {
    if (!orvane_json_take(c, '{')) return fail(error, context, brace);
    // An empty object counts as read. Callers that need certain fields check for them afterwards.
    if (orvane_json_take(c, '}')) return 1;
    // A comma leads straight to another key, so a trailing comma before the closing brace ends in
    // "expected field and colon".
    for (;;) {
        char key[kFieldCapacity];
        if (!field(c, key)) return fail(error, context, "expected field and colon");
        // The callback has already written its own, more exact reason, so none is added here.
        if (!on_field(key)) return 0;
        if (orvane_json_take(c, ',')) continue;
        if (orvane_json_take(c, '}')) return 1;
        return fail(error, context, "expected comma or brace");
    }
}

// An array of objects: 1 read, with each element through `element`; `empty` set for "[]".
template <typename Element>
int object_array(orvane_json_cursor* c, char* error, const char* context, const char* not_array, uint32_t maximum,
                 const char* too_many, uint32_t* count, Element element) {
    *count = 0;
    if (!orvane_json_take(c, '[')) return fail(error, context, not_array);
    if (orvane_json_take(c, ']')) return 1;
    for (;;) {
        // Tested before the element is read, so a callback may fill place `*count` of its array
        // without a bounds check of its own.
        if (*count == maximum) return fail(error, context, too_many);
        if (!element()) return 0;
        // Raised only after the element was accepted. While a callback runs, the count is
        // therefore both the number of earlier entries to search for duplicates and the index of
        // the place to fill.
        ++*count;
        if (orvane_json_take(c, ',')) continue;
        if (orvane_json_take(c, ']')) return 1;
        return fail(error, context, "expected comma or bracket");
    }
}

// Collects the object in a local record and copies it to `out` only once it is complete. The orbit
// rule is the exception: its delay bytes go straight into `doc`, and their flags are set at the
// end.
int read_rule(orvane_json_cursor* c, rule_index index, rule_request* out, request* doc, char* error) {
    const rule_spec& spec = kRules[index];
    rule_request r{};
    bool has_id = false;
    bool delays[2] = {false, false};
    // Room for the longest rule key (17 characters), a dot and a nested key of up to 31.
    char context[96];
    const int read = object_members(c, error, spec.key, "expected object", [&](const char* key) {
        std::snprintf(context, sizeof context, "%s.%s", spec.key, key);
        // A second "id" fails this test, matches no field name below and so ends as a duplicate.
        if (std::strcmp(key, "id") == 0 && !has_id) {
            has_id = true;
            uint32_t id = 0;
            if (!ranged(c, 1, 1, &id)) return fail(error, context, "expected1");
            return 1;
        }
        // Only the orbit rule takes delay arrays. Under another rule these names fall through to
        // the unknown field refusal.
        if (index == R_ORBIT) {
            const int d = std::strcmp(key, "green_delays") == 0 ? 0 : std::strcmp(key, "red_delays") == 0 ? 1
                                                                                                          : -1;
            if (d >= 0) {
                if (delays[d]) return fail(error, spec.key, "unknown or duplicate field");
                delays[d] = true;
                if (!orvane_json_take(c, '[')) return fail(error, context, "expected three byte delays");
                // Exactly three numbers are read with commas between them; a shorter or longer
                // list fails on the missing comma or bracket.
                for (int i = 0; i < 3; ++i) {
                    uint32_t v = 0;
                    if (i > 0 && !orvane_json_take(c, ',')) return fail(error, context, "expected three byte delays");
                    if (!ranged(c, 0, 255, &v)) return fail(error, context, "expected byte delay0..255");
                    doc->delays[d][i] = static_cast<uint8_t>(v);
                }
                if (!orvane_json_take(c, ']')) return fail(error, context, "expected three byte delays");
                return 1;
            }
        }
        for (uint32_t f = 0; f < spec.count; ++f) {
            if (std::strcmp(key, spec.fields[f].key) != 0) continue;
            // A field seen before leaves the loop and reaches the duplicate refusal below it.
            if (r.mask & (1u << f)) break;
            r.mask |= 1u << f;
            if (!ranged(c, spec.fields[f].minimum, spec.fields[f].maximum, &r.values[f]))
                return fail(error, context,
                            index == R_ORBIT ? "positive integer out of range" : "integer out of range");
            return 1;
        }
        return fail(error, spec.key, "unknown or duplicate field");
    });
    if (!read) return 0;
    // An id alone asks for nothing and is refused. For the orbit rule, one delay array is enough
    // without any numeric field.
    if (!has_id || (r.mask == 0 && !delays[0] && !delays[1]))
        return fail(error, spec.key, "ID and at least one override required");
    r.given = true;
    *out = r;
    // The delay flags are raised only now, when the whole object has passed its checks.
    if (index == R_ORBIT) {
        doc->delays_given[0] = delays[0];
        doc->delays_given[1] = delays[1];
    }
    return 1;
}

int read_engine_percent(orvane_json_cursor* c, request* doc, char* error) {
    constexpr const char* K = "engine_speed_percent";
    if (!orvane_json_take(c, '{')) return fail(error, K, "expected object");
    // An empty object sets no class. It passes here, but read_document refuses the document if
    // nothing else was requested.
    if (orvane_json_take(c, '}')) return 1;
    for (;;) {
        char key[8];
        if (!orvane_json_string(c, key, sizeof key) || !orvane_json_take(c, ':'))
            return fail(error, K, "expected class and colon");
        // The index chosen here later selects the class block in apply_motion, so "150" becomes
        // block 2.
        const int cls = std::strcmp(key, "50") == 0 ? 0 : std::strcmp(key, "100") == 0 ? 1
                                                      : std::strcmp(key, "150") == 0   ? 2
                                                                                       : -1;
        if (cls < 0) return fail(error, K, "unknown class");
        if (doc->percent_set[cls]) return fail(error, K, "duplicate class");
        // A percentage of the base values, where 100 leaves them as they are.
        if (!ranged(c, 25, 200, &doc->percent[cls])) return fail(error, K, "expected integer25..200");
        doc->percent_set[cls] = true;
        if (orvane_json_take(c, ',')) continue;
        if (orvane_json_take(c, '}')) return 1;
        return fail(error, K, "expected comma or brace");
    }
}

// A weighted item table of `capacity` entries including the terminator.
int read_weighted(orvane_json_cursor* c, const char* context, uint32_t capacity, weighted_table* out, char* error) {
    constexpr const char* kTooMany = "too many entries or expected entry object";
    *out = {};
    if (!orvane_json_take(c, '[')) return fail(error, context, "expected weighted table");
    // An empty table is refused: there would be no weight to draw from.
    if (orvane_json_take(c, ']')) return fail(error, context, kTooMany);
    uint32_t total = 0;
    for (;;) {
        // One place is held back for the terminator, so a capacity of 10 allows nine entries and a
        // capacity of 16 allows fifteen.
        if (out->count == capacity - 1 || !orvane_json_take(c, '{')) return fail(error, context, kTooMany);
        uint32_t item = 0, weight = 0;
        bool has_item = false, has_weight = false;
        // "{}" skips the member loop and is then refused below, because neither field was seen.
        if (!orvane_json_take(c, '}')) {
            for (;;) {
                char key[kFieldCapacity];
                if (!field(c, key)) return fail(error, context, "expected field and colon");
                if (std::strcmp(key, "item") == 0 && !has_item) {
                    has_item = true;
                    // The range test comes first, so the item table is only asked about codes
                    // between its first and last.
                    if (!ranged(c, ORVANE_ITEM_CODE_FIRST, ORVANE_ITEM_CODE_LAST, &item) ||
                        !orvane_item_has(item, ORVANE_ITEM_2D_ODDS))
                        return fail(error, context, kOddsItemRefusal.text);
                } else if (std::strcmp(key, "weight") == 0 && !has_weight) {
                    has_weight = true;
                    if (!ranged(c, 1, 32767, &weight)) return fail(error, context, "expected integer1..32767");
                } else {
                    return fail(error, context, "unknown or duplicate item/weight field");
                }
                if (orvane_json_take(c, ',')) continue;
                if (orvane_json_take(c, '}')) break;
                return fail(error, context, "expected comma or brace");
            }
        }
        // Checked after each entry, so the sum cannot wrap: it is at most 32767 before a weight of
        // at most 32767 is added. Weights of 20000 and 12767 just pass, and any further entry is
        // refused.
        total += weight;
        if (!has_item || !has_weight || total > 32767)
            return fail(error, context, "missing field or total weight exceeds32767");
        out->items[out->count] = static_cast<uint16_t>(item);
        out->weights[out->count] = static_cast<uint16_t>(weight);
        ++out->count;
        if (orvane_json_take(c, ',')) continue;
        if (orvane_json_take(c, ']')) return 1;
        return fail(error, context, "expected comma or bracket");
    }
}

// Takes exactly three tables, each replacing a whole table of the material payload. The flag is
// set last, after all three have been accepted.
int read_battle(orvane_json_cursor* c, request* doc, char* error) {
    if (!orvane_json_take(c, '[')) return fail(error, "data", "expected three balloon tables");
    for (int t = 0; t < 3; ++t) {
        if (t > 0 && !orvane_json_take(c, ',')) return fail(error, "data", "expected three balloon tables");
        if (!read_weighted(c, "battle_items", 10, &doc->battle[t], error)) return 0;
    }
    if (!orvane_json_take(c, ']')) return fail(error, "data", "expected three balloon tables");
    doc->battle_given = true;
    return 1;
}

int read_gp_items(orvane_json_cursor* c, request* doc, char* error) {
    constexpr const char* K = "gp_items";
    // The count lives in the request itself, so the callback can use doc->gp_count as the index of
    // the record it is reading.
    return object_array(c, error, K, "expected table records", 11, "expected at most11 records", &doc->gp_count, [&] {
        gp_table t{};
        bool has_id = false, has_weights = false;
        const int read = object_members(c, error, K, "expected table records", [&](const char* key) {
            if (std::strcmp(key, "id") == 0 && !has_id) {
                has_id = true;
                if (!ranged(c, 1, 11, &t.id)) return fail(error, "gp_items.id", "expected1..11");
                return 1;
            }
            if (std::strcmp(key, "weights") == 0 && !has_weights) {
                has_weights = true;
                return read_weighted(c, "gp_items.weights", 16, &t.table, error);
            }
            return fail(error, K, "unknown or duplicate field");
        });
        if (!read) return 0;
        if (!has_id || !has_weights) return fail(error, K, "id and weights required");
        // Each table id may occur once. Otherwise apply_odds would silently use the last match.
        for (uint32_t i = 0; i < doc->gp_count; ++i)
            if (doc->gp[i].id == t.id) return fail(error, "gp_items.id", "duplicate table ID");
        doc->gp[doc->gp_count] = t;
        return 1;
    });
}

// 0 is accepted without asking the item table; other codes must carry the CPU use flag.
bool cpu_item_code(uint32_t v) { return v == 0 || orvane_item_has(v, ORVANE_ITEM_2D_CPU_USE); }

int read_cpu_items(orvane_json_cursor* c, request* doc, char* error) {
    constexpr const char* K = "cpu_items";
    return object_array(c, error, K, "expected record array", 128, "expected at most128 records", &doc->cpu_count, [&] {
        cpu_record r{};
        // Bit f is set once names[f] has been read, which covers both the duplicate test and the
        // final check that nothing is missing.
        uint32_t seen = 0;
        const char* names[5] = {"course", "engine", "variant", "driver_class", "items"};
        const int read = object_members(c, error, K, "expected record array", [&](const char* key) {
            int f = 0;
            while (f < 5 && std::strcmp(key, names[f]) != 0) ++f;
            if (f == 5 || (seen & (1u << f))) return fail(error, K, "unknown or duplicate field");
            seen |= 1u << f;
            // The case numbers are positions in `names`, so the two must be kept in step. Position
            // 4, the items, leaves the switch and is read below it.
            switch (f) {
                case 0:
                    // Any nonzero id passes at this point. Whether the base pack has a material
                    // section for the course is settled at the end of build.
                    if (!orvane_json_number(c, &r.course) || r.course == 0)
                        return fail(error, "cpu_items.course", "expected positive ID");
                    return 1;
                case 1:
                    return ranged(c, 0, 2, &r.engine) ? 1 : fail(error, "cpu_items.engine", "expected0..2");
                case 2:
                    return ranged(c, 0, 2, &r.variant) ? 1 : fail(error, "cpu_items.variant", "expected0..2");
                case 3:
                    return ranged(c, 0, 7, &r.driver_class) ? 1 : fail(error, "cpu_items.driver_class", "expected0..7");
                default:
                    break;
            }
            constexpr const char* IK = "cpu_items.items";
            if (!orvane_json_take(c, '[')) return fail(error, IK, "expected eight rank items");
            for (int i = 0; i < 8; ++i) {
                uint32_t v = 0;
                if ((i > 0 && !orvane_json_take(c, ',')) || !orvane_json_number(c, &v) || !cpu_item_code(v))
                    return fail(error, IK, "expected0 or supported CPU item ID");
                r.items[i] = static_cast<uint16_t>(v);
            }
            if (!orvane_json_take(c, ']')) return fail(error, IK, "expected eight rank items");
            return 1;
        });
        if (!read) return 0;
        // 0x1F is the five low bits, one for each name, so all five fields must have been read.
        if (seen != 0x1F) return fail(error, K, "course, engine, variant, driver_class and items required");
        // Two records with the same identity would write the same 16 bytes of a material payload,
        // and the later one would win.
        for (uint32_t i = 0; i < doc->cpu_count; ++i) {
            const cpu_record& o = doc->cpu[i];
            if (o.course == r.course && o.engine == r.engine && o.variant == r.variant &&
                o.driver_class == r.driver_class)
                return fail(error, K, "duplicate record identity");
        }
        doc->cpu[doc->cpu_count] = r;
        return 1;
    });
}

int read_gp_points(orvane_json_cursor* c, request* doc, char* error) {
    constexpr const char* K = "gp_points";
    bool has_id = false, has_awards = false;
    const int read = object_members(c, error, K, "expected id/awards object", [&](const char* key) {
        if (std::strcmp(key, "id") == 0 && !has_id) {
            has_id = true;
            uint32_t id = 0;
            return ranged(c, 1, 1, &id) ? 1 : fail(error, "gp_points.id", "expected1");
        }
        if (std::strcmp(key, "awards") == 0 && !has_awards) {
            has_awards = true;
            constexpr const char* AK = "gp_points.awards";
            if (!orvane_json_take(c, '[')) return fail(error, AK, "expected eight rank awards");
            for (int i = 0; i < 8; ++i) {
                uint32_t v = 0;
                // The limit of 63 matches the one apply_scoring demands of the awards already in
                // the base record.
                if ((i > 0 && !orvane_json_take(c, ',')) || !ranged(c, 0, 63, &v))
                    return fail(error, AK, "expected eight integers0..63");
                doc->awards[i] = static_cast<uint8_t>(v);
            }
            if (!orvane_json_take(c, ']')) return fail(error, AK, "expected eight rank awards");
            return 1;
        }
        return fail(error, K, "unknown or duplicate field");
    });
    if (!read) return 0;
    if (!has_id || !has_awards) return fail(error, K, "id and awards required");
    doc->points_given = true;
    return 1;
}

int read_gp_rules(orvane_json_cursor* c, request* doc, char* error) {
    constexpr const char* K = "gp_rules";
    bool has_id = false, has_retries = false;
    const int read = object_members(c, error, K, "expected id/retry_credits object", [&](const char* key) {
        if (std::strcmp(key, "id") == 0 && !has_id) {
            has_id = true;
            uint32_t id = 0;
            return ranged(c, 1, 1, &id) ? 1 : fail(error, "gp_rules.id", "expected1");
        }
        if (std::strcmp(key, "retry_credits") == 0 && !has_retries) {
            has_retries = true;
            // 0 is a valid setting, so the request carries retries_given instead of treating zero
            // as absent.
            return ranged(c, 0, 3, &doc->retries) ? 1 : fail(error, "gp_rules.retry_credits", "expected0..3");
        }
        return fail(error, K, "unknown or duplicate field");
    });
    if (!read) return 0;
    if (!has_id || !has_retries) return fail(error, K, "id and retry_credits required");
    doc->retries_given = true;
    return 1;
}

int read_cups(orvane_json_cursor* c, request* doc, char* error) {
    constexpr const char* K = "cups";
    return object_array(c, error, K, "expected array", 10, "expected at most10 cup objects", &doc->cup_count, [&] {
        cup_request r{};
        bool has_catalog = false, has_cup = false, has_courses = false;
        const int read = object_members(c, error, K, "expected array", [&](const char* key) {
            if (std::strcmp(key, "catalog") == 0 && !has_catalog) {
                has_catalog = true;
                return ranged(c, 1, 2, &r.catalog) ? 1 : fail(error, "cups.catalog", "expected1 or2");
            }
            if (std::strcmp(key, "cup") == 0 && !has_cup) {
                has_cup = true;
                return ranged(c, 0, 4, &r.cup) ? 1 : fail(error, "cups.cup", "expected0..4");
            }
            if (std::strcmp(key, "courses") == 0 && !has_courses) {
                has_courses = true;
                constexpr const char* CK = "cups.courses";
                if (!orvane_json_take(c, '[')) return fail(error, CK, "expected four distinct IDs");
                for (int i = 0; i < 4; ++i) {
                    if ((i > 0 && !orvane_json_take(c, ',')) || !orvane_json_number(c, &r.courses[i]) ||
                        r.courses[i] == 0)
                        return fail(error, CK, "expected four distinct IDs");
                    // Compared with the earlier slots only, which is enough to make all four ids
                    // distinct.
                    for (int j = 0; j < i; ++j)
                        if (r.courses[j] == r.courses[i]) return fail(error, CK, "duplicate ID");
                }
                if (!orvane_json_take(c, ']')) return fail(error, CK, "expected four distinct IDs");
                return 1;
            }
            return fail(error, K, "unknown or duplicate field");
        });
        if (!read) return 0;
        if (!has_catalog || !has_cup || !has_courses) return fail(error, K, "catalog, cup and courses required");
        // A cup may be named once in each catalog, so one cup's slots are not rewritten by two
        // requests.
        for (uint32_t i = 0; i < doc->cup_count; ++i)
            if (doc->cups[i].catalog == r.catalog && doc->cups[i].cup == r.cup) return fail(error, K, "duplicate cup");
        doc->cups[doc->cup_count] = r;
        return 1;
    });
}

// The rule readers also receive `doc`, because the orbit rule stores its delays there.
int read_value(orvane_json_cursor* c, int key, request* doc, char* error) {
    switch (key) {
        case K_ENGINE: return read_engine_percent(c, doc, error);
        case K_BATTLE: return read_battle(c, doc, error);
        case K_CUPS: return read_cups(c, doc, error);
        case K_GP_ITEMS: return read_gp_items(c, doc, error);
        case K_GP_POINTS: return read_gp_points(c, doc, error);
        case K_CPU_ITEMS: return read_cpu_items(c, doc, error);
        case K_KART: return orvane_kart_data_parse(c, &doc->kart, error);
        case K_GP_RULES: return read_gp_rules(c, doc, error);
        case K_MUSHROOM: return read_rule(c, R_MUSHROOM, &doc->rules[R_MUSHROOM], doc, error);
        case K_TEXT: return orvane_text_data_parse(c, &doc->text, error);
        case K_STATUS: return read_rule(c, R_STATUS, &doc->rules[R_STATUS], doc, error);
        case K_FANTEL: return read_rule(c, R_FANTEL, &doc->rules[R_FANTEL], doc, error);
        case K_GREEN: return read_rule(c, R_GREEN, &doc->rules[R_GREEN], doc, error);
        case K_RED: return read_rule(c, R_RED, &doc->rules[R_RED], doc, error);
        case K_BANANA: return read_rule(c, R_BANANA, &doc->rules[R_BANANA], doc, error);
        case K_STRINGS: return orvane_ui_strings_parse(c, &doc->strings, error);
        // K_ORBIT is the one key without its own case, as read_document passes only indexes below
        // K_COUNT.
        default: return read_rule(c, R_ORBIT, &doc->rules[R_ORBIT], doc, error);
    }
}

// Catches documents that parse but ask for nothing, such as "{}" or one whose only key is an empty
// "cups" array.
bool anything_requested(const request& d) {
    bool any = d.percent_set[0] || d.percent_set[1] || d.percent_set[2] || d.battle_given || d.cup_count > 0 ||
               d.gp_count > 0 || d.points_given || d.cpu_count > 0 || d.kart.count > 0 || d.retries_given ||
               d.text.count > 0 || d.strings.count > 0;
    for (const rule_request& r : d.rules) any = any || r.given;
    return any;
}

int read_document(const orvane_asset_pack_section* section, request* doc, char* error) {
    const char* text = reinterpret_cast<const char*>(section->data);
    // The text is bounded by an end pointer taken from the section size, not by a terminator.
    orvane_json_cursor c{text, text + section->size};
    if (!orvane_json_take(&c, '{')) return fail(error, "data", "expected object");
    bool seen[K_COUNT] = {};
    if (!orvane_json_take(&c, '}')) {
        for (;;) {
            char key[kKeyCapacity];
            if (!orvane_json_string(&c, key, sizeof key) || !orvane_json_take(&c, ':'))
                return fail(error, "data", "expected field and colon");
            int k = 0;
            while (k < K_COUNT && std::strcmp(key, kKeys[k]) != 0) ++k;
            if (k == K_COUNT) return fail(error, "data", "unknown field");
            // A repeated key is refused here, so each reader runs at most once and can assume an
            // untouched part of the request.
            if (seen[k]) return fail(error, "data", "duplicate field");
            seen[k] = true;
            if (!read_value(&c, k, doc, error)) return 0;
            if (orvane_json_take(&c, ',')) continue;
            if (orvane_json_take(&c, '}')) break;
            return fail(error, "data", "expected comma or brace");
        }
    }
    // Only whitespace may follow the closing brace.
    if (orvane_json_whitespace(&c) != c.end) return fail(error, "data", "trailing data");
    if (!anything_requested(*doc)) return fail(error, "data", "no overrides requested");
    return 1;
}

// ---- building the result ----

struct result_deleter {
    // The result comes from calloc and owns buffers from malloc, so it has to go through
    // orvane_game_data_free; a plain delete would be wrong for both.
    void operator()(orvane_game_data* d) const { orvane_game_data_free(d); }
};
using result_ptr = std::unique_ptr<orvane_game_data, result_deleter>;

// The common copying step: a rewritten copy of `base` appended to the result; null on failure.
uint8_t* copy_section(orvane_game_data* out, const orvane_asset_pack_section& base, uint64_t size,
                      const char* context, char* error) {
    // Two limits apply: the number of sections and the total of owned bytes. They are tested
    // before allocating, so a refusal leaves the result unchanged.
    if (out->pack.section_count >= ORVANE_GAME_DATA_MAX_SECTIONS ||
        out->owned_bytes + size > ORVANE_GAME_DATA_MAX_OWNED) {
        fail(error, context, "normalized table budget exceeded");
        return nullptr;
    }
    // One byte is requested for an empty section, because malloc(0) may return null and would look
    // like a failure.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (copy == nullptr) {
        fail(error, context, "allocation failed");
        return nullptr;
    }
    // Reads no more than the base holds. A `size` above base.size would leave the tail unset; the
    // callers here pass equal sizes.
    std::memcpy(copy, base.data, std::min<uint64_t>(size, base.size));
    // The slot is taken only after the allocation succeeded, so the count never covers a section
    // without data.
    const uint32_t at = out->pack.section_count++;
    // Kind, content id and version carry over from the base section; only the flag, data pointer
    // and size are changed.
    out->sections[at] = base;
    out->sections[at].flags |= ORVANE_ASSET_PACK_FLAG_DETERMINISTIC;
    out->sections[at].data = copy;
    out->sections[at].size = size;
    // Shares its index with `sections` and records which data pointers the result must free.
    out->owned[at] = copy;
    out->owned_bytes += size;
    return copy;
}

// What the apply functions managed to place. build compares it with the request at the end, since
// a section walk alone cannot notice a record that never came up.
struct tallies {
    uint32_t motions;
    uint32_t kart_applied;
    uint32_t cpu_applied;
    uint32_t battle_materials;
    uint32_t delay_materials;
    bool scoring;
    // Indexed directly by table id 1 to 11, with place 0 left over. The catalog flags below use 1
    // and 2 in the same way.
    bool odds_applied[12];
    bool catalog_applied[3];
};

// Payload sizes of versions 6, 7 and 8, indexed by version - 6.
constexpr uint32_t kMotionSizes[3] = {39464, 39480, 39892};

// Scales the class blocks by the requested percentages and then lays the kart record's own values
// over them. A section that neither override concerns returns 1 without being copied.
int apply_motion(orvane_game_data* out, const orvane_asset_pack_section& s, const request& doc, tallies* t,
                 char* error) {
    const orvane_kart_data_record* kart = orvane_kart_data_find(&doc.kart, s.content_id);
    const bool percent = doc.percent_set[0] || doc.percent_set[1] || doc.percent_set[2];
    if (!percent && kart == nullptr) return 1;
    const char* context = kart != nullptr ? "kart_physics" : "engine_speed_percent";
    // The version range is tested before the size table is indexed, so the order of these
    // conditions matters.
    if (s.version < 6 || s.version > 8 || s.size != kMotionSizes[s.version - 6])
        return fail(error, context, "reimport motion v6/v7/v8");
    // Version 7 adds 16 bytes to the 39464 of version 6: eight signed halfwords, none of which may
    // be positive.
    if (s.version >= 7)
        for (int i = 0; i < 8; ++i)
            if (orvane_le16s(s.data + 39464 + 2 * i) > 0) return fail(error, context, "invalid finished-driver deceleration");
    static constexpr uint32_t kHeader[8] = {1024, 64, 8, 8, 8, 256, 10, 16};
    bool header = orvane_tag_is(s.data, "MOT1");
    // Eight words after the tag must match exactly, because the fixed offsets below hold only for
    // arrays of these lengths.
    for (int i = 0; i < 8; ++i) header = header && orvane_le32(s.data + 4 + 4 * i) == kHeader[i];
    if (!header) return fail(error, context, "invalid motion header");
    uint8_t* p = copy_section(out, s, s.size, context, error);
    if (p == nullptr) return 0;
    constexpr const char* EK = "engine_speed_percent";
    for (int cls = 0; cls < 3; ++cls) {
        if (!doc.percent_set[cls]) continue;
        const uint64_t pct = doc.percent[cls];
        // Three blocks of 452 bytes start at 38108. Class 2 begins at 39012 and ends at 39464, the
        // full size of a version 6 payload.
        uint8_t* block = p + 38108 + 452 * cls;
        for (int i = 0; i < 160; ++i) {
            const uint64_t v = block[128 + i] * pct;
            // 25599 is 255 * 100 + 99, the largest product that still divides down to a byte. A
            // speed of 170 at 150 percent gives 255, while 128 at 200 percent would give 256 and
            // is refused.
            if (v > 25599) return fail(error, EK, "CPU target speed exceeds byte range");
            block[128 + i] = static_cast<uint8_t>(v / 100);
        }
        // The product is formed in 64 bits, as it can exceed 32. Below 100 it would divide down to
        // 0, and the upper limit is 2016 * 65536 * 100 + 99, so the stored speed is at most 2016
        // in 16.16 fixed point.
        const uint64_t speed = orvane_le32(block + 416) * pct;
        if (speed < 100 || speed > 13212057699ull) return fail(error, EK, "player base speed exceeds2016 Q16");
        orvane_put_le32(block + 416, static_cast<uint32_t>(speed / 100));
        // Sixteen halfwords from byte 420 fill the block to its end at 452.
        for (int i = 0; i < 16; ++i) {
            const int16_t limit = orvane_le16s(block + 420 + 2 * i);
            // Negative limits are left as they are and not scaled.
            if (limit < 0) continue;
            const uint64_t v = static_cast<uint64_t>(limit) * pct;
            // 32767 * 100 + 99, so the quotient still fits a signed halfword. A limit of 20000 at
            // 150 percent becomes 30000.
            if (v > 3276799) return fail(error, EK, "terrain limit exceeds halfword range");
            orvane_put_le16(block + 420 + 2 * i, static_cast<uint16_t>(v / 100));
        }
    }
    // Applied after the scaling, so values given outright in "kart_physics" end up as written and
    // are not multiplied by the percentage.
    if (kart != nullptr) {
        orvane_kart_data_apply(kart, p, s.size);
        ++t->kart_applied;
    }
    ++t->motions;
    return 1;
}

// Payload sizes of versions 6 to 16, indexed by version - 6.
constexpr uint32_t kMaterialSizes[11] = {1440, 1448, 1456, 1464, 1470, 1502, 3680, 3804, 3808, 3832, 3844};

// CPU items go only to the material whose content id is their course. Battle tables and orbit
// delays go into every material section, so one section of too old a version fails the whole
// document.
int apply_material(orvane_game_data* out, const orvane_asset_pack_section& s, const request& doc, tallies* t,
                   char* error) {
    bool named = false;
    for (uint32_t i = 0; i < doc.cpu_count; ++i) named = named || doc.cpu[i].course == s.content_id;
    const bool delays = doc.delays_given[0] || doc.delays_given[1];
    if (!named && !doc.battle_given && !delays) return 1;
    const char* context = doc.battle_given ? "battle_items" : delays ? "shell_orbit_rules"
                                                                     : "cpu_items";
    if (s.version < 6 || s.version > 16 || s.size != kMaterialSizes[s.version - 6] || !orvane_tag_is(s.data, "MAT1") ||
        orvane_le32(s.data + 4) != 256)
        return fail(error, context, "reimport material v6..16");
    // The six delay bytes lie at 1464 to 1469, and version 10, with 1470 bytes, is the first that
    // reaches past them.
    if (delays && s.version < 10) return fail(error, "shell_orbit_rules", "reimport material v10..16");
    // Three battle tables of 40 bytes from 3680 end at 3800. Version 12 stops at 3680 and version
    // 13 has 3804 bytes.
    if (doc.battle_given && s.version < 13) return fail(error, "battle_items", "reimport material v13..16");
    uint8_t* p = copy_section(out, s, s.size, context, error);
    if (p == nullptr) return 0;
    // Green delays go to 1464 and red to 1467. A colour that was not given keeps its base bytes.
    for (int d = 0; d < 2; ++d)
        if (doc.delays_given[d]) std::memcpy(p + 1464 + 3 * d, doc.delays[d], 3);
    if (delays) ++t->delay_materials;
    if (doc.battle_given) {
        for (int b = 0; b < 3; ++b) {
            uint8_t* table = p + 3680 + 40 * b;
            // Clears the old entries first, so a shorter new table leaves none of them behind the
            // terminator.
            std::memset(table, 0, 40);
            const weighted_table& w = doc.battle[b];
            for (uint32_t e = 0; e < w.count; ++e) {
                orvane_put_le16(table + 4 * e, w.items[e]);
                orvane_put_le16(table + 4 * e + 2, w.weights[e]);
            }
            // The terminator is an entry with item 0, left by the clearing above, and 0x00FF in
            // place of a weight. With two entries it occupies bytes 8 to 11; with the maximum of
            // nine it takes the last four of the 40.
            orvane_put_le16(table + 4 * w.count + 2, 0x00FF);
        }
        ++t->battle_materials;
    }
    for (uint32_t i = 0; i < doc.cpu_count; ++i) {
        const cpu_record& r = doc.cpu[i];
        if (r.course != s.content_id) continue;
        // The strides nest: 2 bytes per rank, 16 per driver class, 128 per variant and 384 per
        // engine. Engine 2, variant 2, class 7 and rank 7 give 288 + 768 + 256 + 112 + 14 = 1438,
        // the last halfword of the smallest payload.
        for (int rank = 0; rank < 8; ++rank)
            orvane_put_le16(p + 288 + 384 * r.engine + 128 * r.variant + 16 * r.driver_class + 2 * rank, r.items[rank]);
        // build expects this count to equal the number of requested records, so a course without a
        // material section is noticed there.
        ++t->cpu_applied;
    }
    return 1;
}

int apply_odds(orvane_game_data* out, const orvane_asset_pack_section& s, const request& doc, tallies* t,
               char* error) {
    // Besides skipping other ids, this keeps the index into odds_applied within its twelve places.
    if (s.content_id < 1 || s.content_id > 11) return 1;
    const gp_table* table = nullptr;
    for (uint32_t i = 0; i < doc.gp_count; ++i)
        if (doc.gp[i].id == s.content_id) table = &doc.gp[i];
    if (table == nullptr) return 1;
    // 72 bytes are the 8-byte header and 16 entries of 4 bytes each, the terminator included.
    if (s.version != 1 || s.size != 72 || !orvane_tag_is(s.data, "GPW1") || orvane_le32(s.data + 4) != 16)
        return fail(error, "gp_items", "reimport player odds v1");
    uint8_t* p = copy_section(out, s, s.size, "gp_items", error);
    if (p == nullptr) return 0;
    std::memset(p + 8, 0, 64);
    for (uint32_t e = 0; e < table->table.count; ++e) {
        orvane_put_le16(p + 8 + 4 * e, table->table.items[e]);
        orvane_put_le16(p + 10 + 4 * e, table->table.weights[e]);
    }
    // At most fifteen entries were read, so this lands no later than byte 70, the payload's last
    // halfword.
    orvane_put_le16(p + 10 + 4 * table->table.count, 0x00FF);
    t->odds_applied[s.content_id] = true;
    return 1;
}

// Patches one rule record and then tests the result, not just the request, because the conditions
// between fields may join a new value with one from the base pack.
int apply_rule(orvane_game_data* out, const orvane_asset_pack_section& s, rule_index index, request* doc,
               char* error) {
    const rule_spec& spec = kRules[index];
    rule_request& r = doc->rules[index];
    if (s.content_id != 1 || !r.given) return 1;
    if (s.version != 1 || s.size != spec.size || !orvane_tag_is(s.data, spec.tag) ||
        orvane_le32(s.data + 4) != spec.count)
        return fail(error, spec.key, spec.reimport);
    uint8_t* p = copy_section(out, s, s.size, spec.key, error);
    if (p == nullptr) return 0;
    uint32_t v[16] = {};
    for (uint32_t f = 0; f < spec.count; ++f) {
        if (r.mask & (1u << f)) orvane_put_le32(p + 8 + 4 * f, r.values[f]);
        // Every word is read back, given or not, so a base value outside its range fails as well.
        v[f] = orvane_le32(p + 8 + 4 * f);
        if (v[f] < spec.fields[f].minimum || v[f] > spec.fields[f].maximum)
            return fail(error, spec.key, spec.normalized);
    }
    // Follows the height tick by tick from a start of 65536: after t ticks it is V * t - G * t *
    // (t - 1) / 2 + 65536. The products stay below 2^55, so 64 bits hold them.
    if (index == R_BANANA) {
        constexpr const char* LK = "banana_rules.release_lock_ticks";
        const uint64_t V = v[2], G = v[3], L = v[5];
        // The height stops rising after tick V / G + 1, so its highest value up to tick L is at
        // that tick or at L, whichever comes first. V = 300000 and G = 50000 peak at tick 7 with
        // 1115536.
        const uint64_t time = std::min<uint64_t>(V / G + 1, L);
        const int64_t height = static_cast<int64_t>(V * time) - static_cast<int64_t>(G * time * (time - 1) / 2) + 65536;
        // The peak must fit a signed 32-bit value.
        if (height > 2147483647) return fail(error, LK, "flight overflows before lock clears");
        // The height at tick L must still be above zero; it is written as a comparison of two sums
        // because the operands are unsigned. With V = 300000 and G = 50000, L = 13 passes (3965536
        // against 3900000) and L = 14 fails (4265536 against 4550000).
        if (!(V * L + 65536 > G * L * (L - 1) / 2)) return fail(error, LK, "must clear before landing");
    }
    // Either value may come from the document or from the base record. Equal values pass.
    if (index == R_RED && v[4] > v[11])
        return fail(error, "red_shell_rules.release_lock_ticks", "must not exceed trap_arm_ticks");
    r.applied = true;
    return 1;
}

// Handles awards and retry credits together, since both live in the same record and must end up in
// a single copy.
int apply_scoring(orvane_game_data* out, const orvane_asset_pack_section& s, const request& doc, tallies* t,
                  char* error) {
    if (s.content_id != 1 || (!doc.points_given && !doc.retries_given)) return 1;
    const char* context = doc.retries_given ? "gp_rules" : "gp_points";
    static constexpr uint32_t kSizes[3] = {16, 20, 112};
    // Version 1 ends at byte 16, so the retry word there is read only from version 2 on, after the
    // size has been checked.
    if (s.version < 1 || s.version > 3 || s.size != kSizes[s.version - 1] || !orvane_tag_is(s.data, "GPT1") ||
        orvane_le32(s.data + 4) != 8 || (s.version >= 2 && orvane_le32(s.data + 16) >= 4))
        return fail(error, context, "reimport scoring v1/v2/v3");
    // The base awards are checked even when the document is about to replace them.
    for (int i = 0; i < 8; ++i)
        if (s.data[8 + i] > 63) return fail(error, context, "invalid rank award");
    // Sized for version 3, the largest. The record is edited here first because its size may have
    // to grow before the copy is made.
    uint8_t buffer[112] = {};
    std::memcpy(buffer, s.data, s.size);
    orvane_asset_pack_section copy = s;
    if (doc.retries_given) {
        // A version 1 record has no room for the retry word, so it becomes version 2 and grows
        // from 16 to 20 bytes. Later versions, and a version 1 record that only gets new awards,
        // keep their version.
        if (copy.version == 1) {
            copy.version = 2;
            copy.size = 20;
        }
        orvane_put_le32(buffer + 16, doc.retries);
    }
    if (doc.points_given) std::memcpy(buffer + 8, doc.awards, 8);
    // Points at a local array, which is enough because copy_section copies the bytes before this
    // function returns.
    copy.data = buffer;
    if (copy_section(out, copy, copy.size, context, error) == nullptr) return 0;
    t->scoring = true;
    return 1;
}

// The decoded fields of a 12-byte entry: course at byte 0, cup at 4, slot at 5 and header at 8.
// Bytes 6 and 7 are not decoded but travel with the entry when it is copied.
struct catalog_entry {
    uint32_t course;
    uint8_t cup, slot;
    uint32_t header;
};

// Numbers the slots through both catalogs, 20 to each, to match the order of the art ids. Catalog
// 2, cup 1, slot 3 gives 20 + 4 + 3 = 27.
uint32_t slot_index(uint32_t catalog, uint32_t cup, uint32_t slot) { return (catalog - 1) * 20 + cup * 4 + slot; }

// Rearranges courses among the catalog's existing slots and moves their art along. It can only use
// courses the catalog already holds, and the entry count stays the same.
int apply_catalog(orvane_game_data* out, const orvane_asset_pack* pack, const orvane_asset_pack_section& s,
                  const request& doc, tallies* t, char* error) {
    const uint32_t C = s.content_id;
    if (C < 1 || C > 2) return 1;
    bool named = false;
    for (uint32_t i = 0; i < doc.cup_count; ++i) named = named || doc.cups[i].catalog == C;
    if (!named) return 1;
    constexpr const char* CK = "cups.courses";
    if (s.version != 2 || s.size < 8 || !orvane_tag_is(s.data, "CAT1")) return fail(error, "cups", "reimport catalog v2");
    const uint32_t count = orvane_le32(s.data + 4);
    if (count < 1 || count > 20 || s.size != 8 + 12ull * count) return fail(error, "cups", "invalid catalog layout");
    // A snapshot of the original places. All lookups below use it, because the copy changes while
    // the cups are being written.
    catalog_entry base[20];
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = s.data + 8 + 12 * i;
        base[i] = {orvane_le32(e), e[4], e[5], orvane_le32(e + 8)};
        if (base[i].course == 0 || base[i].cup > 4 || base[i].slot > 3 || base[i].header >= (C == 1 ? 44u : 52u))
            return fail(error, CK, "invalid original course metadata");
        // Unique slots and courses in the base make the searches below unambiguous, since each
        // finds at most one entry.
        for (uint32_t j = 0; j < i; ++j) {
            if (base[j].cup == base[i].cup && base[j].slot == base[i].slot)
                return fail(error, CK, "duplicate original cup slot");
            if (base[j].course == base[i].course) return fail(error, CK, "duplicate original course ID");
        }
    }
    uint8_t* p = copy_section(out, s, s.size, "cups", error);
    if (p == nullptr) return 0;
    for (uint32_t r = 0; r < doc.cup_count; ++r) {
        const cup_request& cup = doc.cups[r];
        if (cup.catalog != C) continue;
        int at[4] = {-1, -1, -1, -1};
        for (uint32_t i = 0; i < count; ++i)
            if (base[i].cup == cup.cup) at[base[i].slot] = static_cast<int>(i);
        // A cup can only be rewritten if the catalog has all four of its slots, as no entries are
        // added.
        for (int slot = 0; slot < 4; ++slot)
            if (at[slot] < 0) return fail(error, CK, "expected four original course slots");
        for (int slot = 0; slot < 4; ++slot) {
            int from = -1;
            for (uint32_t i = 0; i < count && from < 0; ++i)
                if (base[i].course == cup.courses[slot]) from = static_cast<int>(i);
            if (from < 0) return fail(error, CK, "course ID is absent from the selected catalog");
            uint8_t* dst = p + 8 + 12 * at[slot];
            // Copies from the base payload and not from `p`, where an earlier slot may already
            // have been overwritten. Swapping slots 0 and 1 would otherwise put one course in
            // both.
            std::memcpy(dst, s.data + 8 + 12 * from, 12);
            // The entry brings its old place along, so cup and slot are set to the destination
            // while the header stays with the course.
            dst[4] = static_cast<uint8_t>(cup.cup);
            dst[5] = static_cast<uint8_t>(slot);
        }
    }
    // Runs after all cups are written, because moving a course between two cups is valid only as a
    // pair of changes. Looking at one cup at a time would refuse a proper exchange.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = 0; j < i; ++j) {
            const uint8_t* a = p + 8 + 12 * i;
            const uint8_t* b = p + 8 + 12 * j;
            if (orvane_le32(a) == orvane_le32(b)) return fail(error, CK, "course repeated across cup slots; update both cups");
            if (a[4] == b[4] && orvane_le32(a + 8) == orvane_le32(b + 8))
                return fail(error, CK, "source header repeated within cup");
        }
    // The art follows each moved course to its new slot.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = p + 8 + 12 * i;
        const uint32_t course = orvane_le32(e);
        uint32_t old_index = UINT32_MAX;
        // Always finds a match, since every entry in the copy came from the base snapshot.
        for (uint32_t j = 0; j < count; ++j)
            if (base[j].course == course) old_index = slot_index(C, base[j].cup, base[j].slot);
        const uint32_t new_index = slot_index(C, e[4], e[5]);
        if (old_index == new_index) continue;
        // Each course has three images, one in each id range. A course moving from index 1 to
        // index 8 has image 0x23301 issued again as 0x23308, and likewise in the other two ranges.
        for (uint32_t art : {0x23300u, 0x23400u, 0x23500u}) {
            orvane_asset_pack_section image{};
            if (orvane_asset_pack_find_section(pack, 15, art + old_index, &image) != ORVANE_ASSET_PACK_OK)
                return fail(error, CK, "missing thumbnail/name art");
            if (out->pack.section_count >= ORVANE_GAME_DATA_MAX_SECTIONS)
                return fail(error, CK, "normalized section budget exceeded");
            image.content_id = art + new_index;
            // The image keeps the data pointer it was found with, so that memory must outlive the
            // result. The null owner entry stops orvane_game_data_free from releasing it.
            out->owned[out->pack.section_count] = nullptr;
            out->sections[out->pack.section_count++] = image;
        }
    }
    t->catalog_applied[C] = true;
    return 1;
}

// Redraws images by content id. One that the result already holds is replaced in its slot, so the
// result does not end up with two sections for the same id.
int apply_text(orvane_game_data* out, const orvane_asset_pack* pack, const request& doc, char* error) {
    for (uint32_t i = 0; i < doc.text.count; ++i) {
        const orvane_text_data_entry& entry = doc.text.entries[i];
        int held = -1;
        // The result is searched before the base pack, because a cup change may have put another
        // course's art under this id.
        for (uint32_t j = 0; j < out->pack.section_count; ++j)
            if (out->sections[j].kind == 15 && out->sections[j].content_id == entry.graphic_id) held = static_cast<int>(j);
        orvane_asset_pack_section source{};
        if (held >= 0) {
            source = out->sections[held];
        } else if (orvane_asset_pack_find_section(pack, 15, entry.graphic_id, &source) != ORVANE_ASSET_PACK_OK) {
            return fail(error, "text.id", "frontend graphic ID absent");
        }
        if (held >= 0) {
            if (out->owned_bytes + source.size > ORVANE_GAME_DATA_MAX_OWNED)
                return fail(error, "text", "normalized table budget exceeded");
            // Draws into a fresh buffer, as the source may be the very buffer that is being
            // replaced. The old one is released only after drawing has succeeded.
            uint8_t* buffer = static_cast<uint8_t*>(std::malloc(source.size == 0 ? 1 : source.size));
            if (buffer == nullptr) return fail(error, "text", "allocation failed");
            if (!orvane_text_data_render(&entry, &source, buffer, error)) {
                std::free(buffer);
                return 0;
            }
            // Art moved by apply_catalog has no owned buffer, so there is nothing to free or to
            // take off the total.
            if (out->owned[held] != nullptr) {
                out->owned_bytes -= out->sections[held].size;
                std::free(out->owned[held]);
            }
            out->owned[held] = buffer;
            out->owned_bytes += source.size;
            out->sections[held].data = buffer;
            out->sections[held].flags |= ORVANE_ASSET_PACK_FLAG_DETERMINISTIC;
            continue;
        }
        uint8_t* copy = copy_section(out, source, source.size, "text", error);
        if (copy == nullptr) return 0;
        // On failure the copy is not freed here: it already belongs to the result, which is
        // released as a whole.
        if (!orvane_text_data_render(&entry, &source, copy, error)) return 0;
    }
    return 1;
}

// Builds new sections from nothing, so unlike the other steps it needs no matching record in the
// base pack.
int apply_strings(orvane_game_data* out, const request& doc, char* error) {
    for (uint32_t i = 0; i < doc.strings.count; ++i) {
        const orvane_ui_string_entry& e = doc.strings.entries[i];
        const uint32_t length = static_cast<uint32_t>(std::strlen(e.value));
        // Zero-filled and sized for the longest string, so a terminator follows the text without
        // being written.
        uint8_t payload[8 + ORVANE_UI_STRING_MAX_LENGTH + 1] = {};
        std::memcpy(payload, "UIT1", 4);
        orvane_put_le32(payload + 4, length);
        std::memcpy(payload + 8, e.value, length);
        orvane_asset_pack_section s{};
        s.kind = ORVANE_UI_TEXT_RECORD_KIND;
        s.content_id = e.id;
        s.version = 1;
        s.flags = 3;
        s.entry_word = 1;
        s.data = payload;
        // The 8 header bytes, the text and its terminator: "OK" makes 11 bytes, with a stored
        // length of 2.
        s.size = length + 9;
        if (copy_section(out, s, s.size, "strings", error) == nullptr) return 0;
    }
    return 1;
}

// Order matters here: the section walk runs first, then text, which may redraw art the walk has
// moved, and the completeness checks last, once the tallies are final.
int build(orvane_game_data* out, const orvane_asset_pack* pack, request* doc, char* error) {
    tallies t{};
    for (uint32_t i = 0; i < pack->section_count; ++i) {
        orvane_asset_pack_section s{};
        // Rejects a section that claims bytes but has no data, so the apply functions can read up
        // to s.size without a null test.
        if (orvane_asset_pack_section_at(pack, i, &s) != ORVANE_ASSET_PACK_OK || (s.size > 0 && s.data == nullptr))
            return fail(error, "data", "invalid base section");
        int ok = 1;
        switch (s.kind) {
            case 13: ok = apply_motion(out, s, *doc, &t, error); break;
            case 6: ok = apply_material(out, s, *doc, &t, error); break;
            case 58: ok = apply_odds(out, s, *doc, &t, error); break;
            case 67: ok = apply_rule(out, s, R_ORBIT, doc, error); break;
            case 65: ok = apply_rule(out, s, R_BANANA, doc, error); break;
            case 64: ok = apply_rule(out, s, R_RED, doc, error); break;
            case 63: ok = apply_rule(out, s, R_GREEN, doc, error); break;
            case 62: ok = apply_rule(out, s, R_FANTEL, doc, error); break;
            case 61: ok = apply_rule(out, s, R_STATUS, doc, error); break;
            case 60: ok = apply_rule(out, s, R_MUSHROOM, doc, error); break;
            case 59: ok = apply_scoring(out, s, *doc, &t, error); break;
            case 37: ok = apply_catalog(out, pack, s, *doc, &t, error); break;
            default: break;
        }
        if (!ok) return 0;
    }
    if (!apply_text(out, pack, *doc, error) || !apply_strings(out, *doc, error)) return 0;

    if (doc->rules[R_ORBIT].given && !doc->rules[R_ORBIT].applied)
        return fail(error, "shell_orbit_rules", kRules[R_ORBIT].lacking);
    // Delays need a material section of their own. The orbit rule record was already checked
    // above, and a document with only delays needs that one too.
    if ((doc->delays_given[0] || doc->delays_given[1]) && t.delay_materials == 0)
        return fail(error, "shell_orbit_rules", "base pack lacks material delay records; reimport");
    // Starts after the orbit rule, which was handled above together with its delays.
    for (int r = R_BANANA; r < R_COUNT; ++r)
        if (doc->rules[r].given && !doc->rules[r].applied) return fail(error, kRules[r].key, kRules[r].lacking);
    if (t.kart_applied != doc->kart.count) return fail(error, "kart_physics.id", "base pack lacks a requested motion record");
    if (t.cpu_applied != doc->cpu_count) return fail(error, "cpu_items.course", "base pack lacks a requested material record");
    if (doc->retries_given && !t.scoring) return fail(error, "gp_rules", "base pack lacks a scoring record; reimport");
    if (doc->points_given && !t.scoring) return fail(error, "gp_points", "base pack lacks a scoring record; reimport");
    for (uint32_t i = 0; i < doc->gp_count; ++i)
        if (!t.odds_applied[doc->gp[i].id]) return fail(error, "gp_items", "base pack lacks a requested odds table; reimport");
    bool named[3] = {};
    for (uint32_t i = 0; i < doc->cup_count; ++i) named[doc->cups[i].catalog] = true;
    const bool percent = doc->percent_set[0] || doc->percent_set[1] || doc->percent_set[2];
    // A catalog is marked as applied only if a cup named it, so a difference here means that a
    // requested catalog was not in the pack.
    if ((percent && t.motions == 0) || (doc->battle_given && t.battle_materials == 0) ||
        named[1] != t.catalog_applied[1] || named[2] != t.catalog_applied[2])
        return fail(error, "data", "base pack lacks a requested table");
    return 1;
}

}  // namespace

orvane_game_data* orvane_game_data_apply(const orvane_asset_pack* pack, const orvane_asset_pack_section* section,
                                         char* error) {
    // Without a buffer no reason could be reported, so the call is refused before anything is
    // written.
    if (error == nullptr) return nullptr;
    // Cleared at the start, so the buffer holds an empty string after success.
    error[0] = '\0';
    if (pack == nullptr || section == nullptr || section->data == nullptr) {
        fail(error, "data", "invalid argument");
        return nullptr;
    }
    if (section->kind != ORVANE_GAME_DATA_KIND || section->content_id != 1) {
        fail(error, "data", "expected game-data JSON section ID1");
        return nullptr;
    }
    if (section->version != 1 || section->size < 1 || section->size > ORVANE_GAME_DATA_MAX_BYTES) {
        fail(error, "data", "expected JSON v1 up to16384 bytes");
        return nullptr;
    }
    // The braces zero the whole record, which its flags and counts depend on.
    std::unique_ptr<request> doc(new (std::nothrow) request{});
    if (doc == nullptr) {
        fail(error, "data", "allocation failed");
        return nullptr;
    }
    if (!read_document(section, doc.get(), error)) return nullptr;
    // calloc sets the counts and all owner pointers to zero, so the deleter can release the result
    // at any stage of building.
    result_ptr out(static_cast<orvane_game_data*>(std::calloc(1, sizeof(orvane_game_data))));
    if (out == nullptr) {
        fail(error, "data", "allocation failed");
        return nullptr;
    }
    // Points into the same allocation, so the struct must not be copied by value: the copy's pack
    // would still refer to the original's sections.
    out->pack.sections = out->sections;
    if (!build(out.get(), pack, doc.get(), error)) return nullptr;
    // From here on the caller owns the result and has to release it with orvane_game_data_free.
    return out.release();
}

// The returned pack lies inside `data` and is valid only until that is freed.
const orvane_asset_pack* orvane_game_data_pack(const orvane_game_data* data) {
    return data == nullptr ? nullptr : &data->pack;
}

// Counts the owned buffers and the struct itself. Moved images that only borrow their data are not
// included.
uint64_t orvane_game_data_bytes(const orvane_game_data* data) {
    return data == nullptr ? 0 : data->owned_bytes + sizeof(orvane_game_data);
}

void orvane_game_data_free(orvane_game_data* data) {
    if (data == nullptr) return;
    // Goes through every slot and not just the used ones; unused and borrowed slots are null,
    // which free ignores.
    for (uint32_t i = 0; i < ORVANE_GAME_DATA_MAX_SECTIONS; ++i) std::free(data->owned[i]);
    std::free(data);
}
