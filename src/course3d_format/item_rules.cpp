#include "course3d_format/item_rules.h"

namespace {

struct word_range {
    uint32_t low;
    uint32_t high;
};

constexpr word_range rule_ranges[ORVANE_MESH_ITEM_RULE_WORDS] = {
    {1, 64},          {3277, 524288}, {1, 65535},         {0, 65535},      {1, 32767},     {0, 0x80000},
    {0, 0x80000},     {1, 0x80000},   {1, 0x40000},       {0, 32767},      {0, 32767},     {0, 32767},
    {1, 0x1000000},   {0, 0x1000000}, {0, 0x4000000},     {0, 0x10000},    {1, 64},        {1, 0x40000},
    {1, 0x10000000},  {1, 0x80000},   {0, 0x80000},       {1, 32767},      {1, 65535},     {1, 32767},
    {1, 0x1000000},   {0, 0x1000000}, {1, 0x4000000},     {1, 32767},      {1, 32767},     {0, 0x10000},
    {0, 0x1000000},   {1, 8192},      {0, 0x4000000},     {0x10000, 0x40000}, {1, 65535},  {1, 32767},
    {1, 32767},       {0, 0x4000000}, {0x10000, 0x40000}, {48, 32767},     {3277, 65536},  {3277, 65536},
    {1, 32767},       {1, 32767},     {1, 32767},         {1, 32767},      {1, 0x10000000}, {0, 0x10000000},
};

bool odds_code(uint16_t code) { return (code >= 4096 && code <= 4108) || (code >= 4111 && code <= 4117); }

bool odds_table_valid(const orvane_gp_item_odds_entry (&table)[ORVANE_MESH_ITEM_ODDS_ENTRIES]) {
    uint32_t sum = 0;
    bool ended = false;
    for (uint32_t i = 0; i < ORVANE_MESH_ITEM_ODDS_ENTRIES; ++i) {
        const orvane_gp_item_odds_entry& e = table[i];
        if (e.item == 0) {
            if (e.weight != 0) return false;
            ended = true;
            continue;
        }
        if (ended || !odds_code(e.item) || e.weight == 0) return false;
        for (uint32_t j = 0; j < i; ++j)
            if (table[j].item == e.item) return false;
        sum += e.weight;
        if (sum > 65535) return false;
    }
    return sum != 0;
}

}  // namespace

int orvane_mesh_item_rules_valid(const orvane_mesh_item_rules* r) {
    if (!r) return 0;
    if (r->profile == 0 || r->profile == 0xFFFFFFFFu || r->revision == 0) return 0;
    for (uint32_t i = 0; i < ORVANE_MESH_ITEM_RULE_WORDS; ++i)
        if (r->rules[i] < rule_ranges[i].low || r->rules[i] > rule_ranges[i].high) return 0;
    if (r->rules[ORVANE_MESH_ITEM_SUPPORT_REACH_SHORT] > r->rules[ORVANE_MESH_ITEM_SUPPORT_REACH] ||
        r->rules[ORVANE_MESH_ITEM_USE_COOLDOWN] > r->rules[ORVANE_MESH_ITEM_STRAIGHT_TICKS] ||
        r->rules[ORVANE_MESH_ITEM_SHORT_PHASE_TICKS] > r->rules[ORVANE_MESH_ITEM_LONG_PHASE_TICKS])
        return 0;
    for (uint16_t face : r->roulette_faces)
        if (face < 4096 || face > 4117 || face == 4109) return 0;
    for (int16_t step : r->roulette_steps)
        if (step < 1) return 0;
    for (const auto& table : r->player_odds)
        if (!odds_table_valid(table)) return 0;
    for (const auto& table : r->cpu_odds)
        if (!odds_table_valid(table)) return 0;
    return 1;
}
