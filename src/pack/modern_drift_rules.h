// The modern driving rules ("MDR1", section kind 95, content id 1): drift tiers and, in the
// second profile, air boosts. Decoded from the pack and kept in the race record; null in
// classic races.
//
// Owned by the pack, not the 2D engine: the race opener fills it from the course's sections and
// the engines above only read and tick it, so the views and the engines never need each other
// both ways.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"

constexpr uint32_t ORVANE_MODERN_DRIFT_KIND = 95;
constexpr uint64_t ORVANE_MODERN_DRIFT_SIZE_V1 = 48;
constexpr uint64_t ORVANE_MODERN_DRIFT_SIZE_V2 = 64;

// All zero when air boosts are off; enabled exactly when launch_mask is nonzero.
struct orvane_modern_air_rules {
    uint16_t min_air_ticks;      // 1 to 8192
    uint16_t max_air_ticks;      // min_air_ticks to 8192
    uint16_t boost_ticks;        // 1 to 8192
    uint16_t boost_speed_scale;  // 256 to 1024 (256 = 1.0)
    uint16_t min_speed_scale;    // 1 to 256
    int32_t boost_acceleration;  // 16.16, 1 to 0x800000
    uint8_t launch_mask;         // 1 to 3
};

struct orvane_modern_drift_rules {
    uint32_t identity_1;            // nonzero
    uint32_t identity_2;            // nonzero
    uint16_t charge_ticks[3];       // strictly increasing, 1 to 8192
    uint16_t boost_ticks[3];        // 1 to 8192
    uint16_t boost_speed_scale[3];  // 256 to 1024
    uint16_t min_speed_scale;       // 1 to 256
    int32_t boost_acceleration[3];  // 16.16, 1 to 0x800000
    orvane_modern_air_rules air;
};

// 1 when the section is a valid MDR1 (version 1, 48 bytes, or version 2, 64 bytes with the air
// part) and *out holds the decoded rules; 0 otherwise, *out untouched.
int orvane_modern_drift_asset_open(const orvane_asset_pack_section* section, orvane_modern_drift_rules* out);

// 1 when every drift range holds and the air rules are valid; 0 otherwise or for null.
int orvane_modern_drift_rules_valid(const orvane_modern_drift_rules* rules);

// 1 when the air rules are all zero (off) or every air range holds; 0 otherwise or for null.
int orvane_modern_air_rules_valid(const orvane_modern_air_rules* air);

// 1 when present with a nonzero launch mask.
int orvane_modern_air_rules_enabled(const orvane_modern_air_rules* air);
