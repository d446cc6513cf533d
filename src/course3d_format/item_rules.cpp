/*
 * Decides whether a 3D item rules record may be used, and answers questions about item codes from
 * a table built at compile time. A record passes through range checks on its words, a few
 * comparisons between words, then the roulette faces, the roulette steps and the odds tables.
 * Faces and odds entries are judged by the same code table that serves the public code queries.
 * The last record that passed is remembered per thread, so asking again about equal bytes skips
 * those checks.
 */
#include "course3d_format/item_rules.h"

#include <cstring>

namespace {

// Both ends are allowed values.
struct word_range {
    uint32_t low;
    uint32_t high;
};

// Row i bounds rule word i, so the order must follow enum orvane_mesh_item_rule: row 16, {1, 64},
// belongs to ORVANE_MESH_ITEM_BOUNCE_LIMIT. A word added without a row here would get {0, 0} and
// accept nothing but 0.
constexpr word_range rule_ranges[ORVANE_MESH_ITEM_RULE_WORDS] = {
    {1, 64},
    {3277, 524288},
    {1, 65535},
    {0, 65535},
    {1, 32767},
    {0, 0x80000},
    {0, 0x80000},
    {1, 0x80000},
    {1, 0x40000},
    {0, 32767},
    {0, 32767},
    {0, 32767},
    {1, 0x1000000},
    {0, 0x1000000},
    {0, 0x4000000},
    {0, 0x10000},
    {1, 64},
    {1, 0x40000},
    {1, 0x10000000},
    {1, 0x80000},
    {0, 0x80000},
    {1, 32767},
    {1, 65535},
    {1, 32767},
    {1, 0x1000000},
    {0, 0x1000000},
    {1, 0x4000000},
    {1, 32767},
    {1, 32767},
    {0, 0x10000},
    {0, 0x1000000},
    {1, 8192},
    {0, 0x4000000},
    {0x10000, 0x40000},
    {1, 65535},
    {1, 32767},
    {1, 32767},
    {0, 0x4000000},
    {0x10000, 0x40000},
    {48, 32767},
    {3277, 65536},
    {3277, 65536},
    {1, 32767},
    {1, 32767},
    {1, 32767},
    {1, 32767},
    {1, 0x10000000},
    {0, 0x10000000},
};

// The item table's rows as the 3D engine reads them, made once at compile time.
constexpr orvane_mesh_item_code_info info_of(const orvane_item_row& row) {
    // The braces below fill orvane_mesh_item_code_info by position. Several neighbouring fields
    // share a type, so two swapped entries would still compile.
    const auto flag = [&](uint32_t f) { return static_cast<uint8_t>((row.flags & f) != 0); };
    return {row.code,
            flag(ORVANE_ITEM_3D_EXISTS),
            flag(ORVANE_ITEM_3D_HELD),
            flag(ORVANE_ITEM_3D_FACE),
            flag(ORVANE_ITEM_3D_DRAWN),
            row.rules_3d.use,
            flag(ORVANE_ITEM_3D_RESERVED),
            row.rules_3d.follow_up,
            row.rules_3d.actors,
            row.rules_3d.owner,
            row.rules_3d.status_type};
}

// Wraps the array so that the lambda below can return it by value.
struct code_rows {
    orvane_mesh_item_code_info at[ORVANE_ITEM_ROWS];
};
// Index 0 holds ORVANE_ITEM_CODE_FIRST. A code without a row would dereference null during
// constant evaluation, which stops the build rather than failing at run time.
constexpr code_rows code_table = [] {
    code_rows t{};
    for (size_t i = 0; i < ORVANE_ITEM_ROWS; ++i) t.at[i] = info_of(*orvane_item_row_of(ORVANE_ITEM_CODE_FIRST + i));
    return t;
}();

const orvane_mesh_item_code_info* code_row(uint16_t code) {
    // The range test must come before the subtraction, which is only a usable index for codes
    // FIRST..LAST.
    if (code < ORVANE_MESH_ITEM_CODE_FIRST || code > ORVANE_MESH_ITEM_CODE_LAST) return nullptr;
    return &code_table.at[code - ORVANE_MESH_ITEM_CODE_FIRST];
}

bool odds_code(uint16_t code) { return orvane_mesh_item_code_drawn(code) != 0; }

// Every item operation validates its rules, so this runs hundreds of times a race: a repeated
// code is found through a mask over the item codes rather than by comparing every pair.
bool odds_table_valid(const orvane_gp_item_odds_entry (&table)[ORVANE_MESH_ITEM_ODDS_ENTRIES]) {
    static_assert(ORVANE_MESH_ITEM_CODE_LAST - ORVANE_MESH_ITEM_CODE_FIRST < 32);
    uint32_t sum = 0, listed = 0;
    bool ended = false;
    for (const orvane_gp_item_odds_entry& e : table) {
        if (e.item == 0) {
            if (e.weight != 0) return false;
            // An empty entry ends the list: more empty ones may follow, but a filled one after it
            // is refused. An empty entry must have weight 0.
            ended = true;
            continue;
        }
        if (ended || !odds_code(e.item) || e.weight == 0) return false;
        // odds_code has already confined the item to FIRST..LAST, so the shift stays below 32.
        const uint32_t bit = 1u << (e.item - ORVANE_MESH_ITEM_CODE_FIRST);
        if (listed & bit) return false;
        listed |= bit;
        sum += e.weight;
        // Checked after each addition, so the total of a valid table is 1..65535.
        if (sum > 65535) return false;
    }
    return sum != 0;
}

}  // namespace

namespace {

// The last rules found valid on this thread: a race asks about the same rules several times a
// tick, and rules with equal bytes are equally valid, so a compare answers for the checks.
thread_local orvane_mesh_item_rules last_valid;
// Needed because last_valid starts out as zeros: without this flag an all-zero record would match
// it and pass, though rules_valid refuses profile 0.
thread_local bool has_last_valid = false;

// Declared ahead of its body further down; the unnamed namespaces of one source file are one
// namespace, so both name the same function.
int rules_valid(const orvane_mesh_item_rules* r);

}  // namespace

int orvane_mesh_item_rules_valid(const orvane_mesh_item_rules* r) {
    if (!r) return 0;
    // Compares against a copy, not a remembered pointer, so a record edited in place is checked
    // again. Any differing byte, even padding, only costs a full check. Refused records are not
    // remembered.
    if (has_last_valid && std::memcmp(r, &last_valid, sizeof last_valid) == 0) return 1;
    if (!rules_valid(r)) return 0;
    std::memcpy(&last_valid, r, sizeof last_valid);
    has_last_valid = true;
    return 1;
}

namespace {

int rules_valid(const orvane_mesh_item_rules* r) {
    if (r->profile == 0 || r->profile == 0xFFFFFFFFu || r->revision == 0) return 0;
    for (uint32_t i = 0; i < ORVANE_MESH_ITEM_RULE_WORDS; ++i)
        if (r->rules[i] < rule_ranges[i].low || r->rules[i] > rule_ranges[i].high) return 0;
    // These pairs depend on each other, so each word can be in range and the record still be
    // refused: a cooldown of 30 with 20 straight ticks fails. Equal values pass.
    if (r->rules[ORVANE_MESH_ITEM_SUPPORT_REACH_SHORT] > r->rules[ORVANE_MESH_ITEM_SUPPORT_REACH] ||
        r->rules[ORVANE_MESH_ITEM_USE_COOLDOWN] > r->rules[ORVANE_MESH_ITEM_STRAIGHT_TICKS] ||
        r->rules[ORVANE_MESH_ITEM_SHORT_PHASE_TICKS] > r->rules[ORVANE_MESH_ITEM_LONG_PHASE_TICKS])
        return 0;
    for (uint16_t face : r->roulette_faces)
        if (!orvane_mesh_item_code_face(face)) return 0;
    for (int16_t step : r->roulette_steps)
        if (step < 1) return 0;
    for (const auto& table : r->player_odds)
        if (!odds_table_valid(table)) return 0;
    for (const auto& table : r->cpu_odds)
        if (!odds_table_valid(table)) return 0;
    return 1;
}

}  // namespace

int orvane_mesh_item_rules_check(const orvane_mesh_item_rules* rules, orvane_mesh_item_checked_rules* out) {
    if (out == nullptr) return 0;
    const int ok = orvane_mesh_item_rules_valid(rules);
    // Stores the caller's pointer, not a copy, so the rules must outlive the checked form.
    out->rules = ok ? rules : nullptr;
    return ok;
}

int orvane_mesh_item_code_info_of(uint16_t code, orvane_mesh_item_code_info* out) {
    const orvane_mesh_item_code_info* row = code_row(code);
    if (row == nullptr || out == nullptr) return 0;
    *out = *row;
    return 1;
}

int orvane_mesh_item_code_held(uint16_t code) {
    const orvane_mesh_item_code_info* row = code_row(code);
    return row != nullptr && row->held;
}

int orvane_mesh_item_code_face(uint16_t code) {
    const orvane_mesh_item_code_info* row = code_row(code);
    return row != nullptr && row->face;
}

int orvane_mesh_item_code_drawn(uint16_t code) {
    const orvane_mesh_item_code_info* row = code_row(code);
    return row != nullptr && row->drawn;
}
