// The KPH1 kart physics profile (kind 102) and MIR1 item rules (kind 103) sections: decoding and
// loading. Every operation answers 0 without a message; the callers report.
#pragma once

#include <cstdint>

#include "course3d_format/item_rules.h"
#include "course3d_format/kart_rules.h"
#include "pack/asset_pack.h"

constexpr uint32_t ORVANE_KPH1_SIZE = 884;
constexpr uint32_t ORVANE_MIR1_SIZE = 1396;

int orvane_mesh_kart_profile_asset_open(const orvane_asset_pack_section* section, orvane_mesh_kart_profile* out);
int orvane_mesh_kart_profile_asset_load(const orvane_asset_pack* pack, uint32_t profile_id,
                                        orvane_mesh_kart_profile* out);
// The class-2 reference rules of a profile (base levels, no variant, no modifiers).
int orvane_mesh_kart_rules_asset_load(const orvane_asset_pack* pack, uint32_t profile_id, orvane_mesh_kart_rules* out);
int orvane_mesh_item_rules_asset_open(const orvane_asset_pack_section* section, orvane_mesh_item_rules* out);
int orvane_mesh_item_rules_asset_load(const orvane_asset_pack* pack, uint32_t item_rules_id,
                                      orvane_mesh_item_rules* out);
