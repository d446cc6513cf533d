// Driving profiles: the optional modern rewards (drift tiers; drift tiers and air boosts) are
// content, not a setting. A profile composes the base pack view with one built-in modern rules
// section, so that every race opened from the profile's view gets the rules; its payload digest
// keys the records and progress files made with it, so classic and modern records never mix.
#pragma once

#include <cstdint>

#include "pack/asset_pack.h"
#include "pack/modern_drift_rules.h"

constexpr uint32_t ORVANE_DRIVING_PROFILE_CLASSIC = 0;
constexpr uint32_t ORVANE_DRIVING_PROFILE_MODERN = 1;
constexpr uint32_t ORVANE_DRIVING_PROFILE_MODERN_AIR = 2;
constexpr uint32_t ORVANE_DRIVING_PROFILE_ENTRIES = 4096;
constexpr unsigned ORVANE_DRIVING_PROFILE_SUFFIX_SIZE = 48;  // 47 characters and the terminator

// One heap block: the composed view first, so the profile serves wherever a pack view is
// expected (its handling mode holds the profile number), then the composed section entries the
// view borrows. The base view and its bytes must outlive the profile.
struct orvane_driving_profile {
    orvane_asset_pack view;
    orvane_asset_pack_section entries[ORVANE_DRIVING_PROFILE_ENTRIES];
};

// The built-in rules payloads (48 bytes for profile 1, 64 with the air part for profile 2);
// their SHA-256 identifies the profile. Null for other numbers.
const uint8_t* orvane_driving_profile_payload(uint32_t profile, uint64_t* size);

// A profile over `base` (1 modern, 2 modern with air), or null for a missing base, another
// number, a base that already carries a profile, no memory, or a composition whose rules do not
// open. A failed create leaves nothing allocated.
orvane_driving_profile* orvane_driving_profile_create(const orvane_asset_pack* base, uint32_t profile);
orvane_driving_profile* orvane_driving_profile_create_modern(const orvane_asset_pack* base);
// The profile's pack view (the profile itself).
const orvane_asset_pack* orvane_driving_profile_pack(const orvane_driving_profile* profile);
// Releases the block; accepts null.
void orvane_driving_profile_free(orvane_driving_profile* profile);

// Sets the mod identity's driving-profile suffix from the view's rules, or clears it for a
// classic view. 0 (suffix unchanged) for a missing view, a profile byte above 2 or rules that do
// not open.
int orvane_driving_profile_publish(const orvane_asset_pack* view);

// The progress file suffix: the mirror part ("-mirror" or empty) and, with a profile,
// "-modern-" and 16 hexadecimal digits of the rules' digest. 1 written, 0 refused.
int orvane_driving_profile_progress_suffix(const orvane_asset_pack* view, int mirror,
                                           char out[ORVANE_DRIVING_PROFILE_SUFFIX_SIZE]);

// 1 with the decoded rules copied out, 0 for a classic view, -1 for a missing argument, a
// profile byte above 2 or rules that are missing, invalid or (profile 2) without air.
int orvane_driving_profile_rules(const orvane_asset_pack* view, orvane_modern_drift_rules* out);
