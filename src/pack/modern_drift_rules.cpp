/*
 * Decodes and checks the record that tunes drift boosts and, in its longer form, air boosts.
 * Opening matches the section's kind, id, version and size before reading any payload byte, then
 * fills a local record and runs it through the same range checks that callers can use on their
 * own. The drift check ends with the air check, so one call judges the whole record.
 */
#include "pack/modern_drift_rules.h"

#include "base/payload_bytes.h"

namespace {

constexpr uint16_t kMaxTicks = 8192;
constexpr int32_t kMaxAcceleration = 0x800000;

// Arguments widen to 64 bits, so unsigned 16-bit fields and the signed acceleration compare by
// value; both ends are included.
bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// Names each field by hand. A field added to the record has to be added here too, or a record with
// just that one set would pass as switched off.
bool air_all_zero(const orvane_modern_air_rules& a) {
    return a.min_air_ticks == 0 && a.max_air_ticks == 0 && a.boost_ticks == 0 && a.boost_speed_scale == 0 &&
           a.min_speed_scale == 0 && a.boost_acceleration == 0 && a.launch_mask == 0;
}

}  // namespace

int orvane_modern_air_rules_valid(const orvane_modern_air_rules* air) {
    if (air == nullptr) return 0;
    const orvane_modern_air_rules& a = *air;
    if (air_all_zero(a)) return 1;
    // A single nonzero field makes all the ranges apply. The lower bound of max_air_ticks is
    // min_air_ticks itself: with a minimum of 20, a maximum of 20 passes and 19 fails.
    return in_range(a.min_air_ticks, 1, kMaxTicks) && in_range(a.max_air_ticks, a.min_air_ticks, kMaxTicks) &&
           in_range(a.boost_ticks, 1, kMaxTicks) && in_range(a.boost_speed_scale, 256, 1024) &&
           in_range(a.min_speed_scale, 1, 256) && in_range(a.boost_acceleration, 1, kMaxAcceleration) &&
           in_range(a.launch_mask, 1, 3);
}

int orvane_modern_air_rules_enabled(const orvane_modern_air_rules* air) {
    return air != nullptr && air->launch_mask != 0 ? 1 : 0;
}

int orvane_modern_drift_rules_valid(const orvane_modern_drift_rules* rules) {
    if (rules == nullptr) return 0;
    const orvane_modern_drift_rules& r = *rules;
    if (r.identity_1 == 0 || r.identity_2 == 0) return 0;
    // The steps are strict: 30, 60, 90 pass and 30, 30, 90 fail. Capping the last one caps the two
    // before it.
    if (!(r.charge_ticks[0] >= 1 && r.charge_ticks[0] < r.charge_ticks[1] && r.charge_ticks[1] < r.charge_ticks[2] &&
          r.charge_ticks[2] <= kMaxTicks)) {
        return 0;
    }
    for (int i = 0; i < 3; ++i) {
        if (!in_range(r.boost_ticks[i], 1, kMaxTicks) || !in_range(r.boost_speed_scale[i], 256, 1024) ||
            !in_range(r.boost_acceleration[i], 1, kMaxAcceleration)) {
            return 0;
        }
    }
    if (!in_range(r.min_speed_scale, 1, 256)) return 0;
    return orvane_modern_air_rules_valid(&r.air);
}

int orvane_modern_drift_asset_open(const orvane_asset_pack_section* section, orvane_modern_drift_rules* out) {
    if (section == nullptr || out == nullptr || section->data == nullptr) return 0;
    if (section->kind != ORVANE_MODERN_DRIFT_KIND || section->content_id != 1) return 0;
    const bool with_air = section->version == 2;
    if (with_air ? section->size != ORVANE_MODERN_DRIFT_SIZE_V2
                 : (section->version != 1 || section->size != ORVANE_MODERN_DRIFT_SIZE_V1)) {
        return 0;
    }
    const uint8_t* p = section->data;
    // The size already matches the version, so the fixed offsets from here on stay inside the
    // section.
    if (!orvane_tag_is(p, "MDR1") || orvane_le32(p + 44) != 0) return 0;

    // Starting from zero matters for version 1, which never fills the air part: the final check
    // accepts an all-zero part as off.
    orvane_modern_drift_rules r{};
    r.identity_1 = orvane_le32(p + 4);
    r.identity_2 = orvane_le32(p + 8);
    for (int i = 0; i < 3; ++i) {
        r.charge_ticks[i] = orvane_le16(p + 12 + 2 * i);
        r.boost_ticks[i] = orvane_le16(p + 18 + 2 * i);
        r.boost_speed_scale[i] = orvane_le16(p + 24 + 2 * i);
        r.boost_acceleration[i] = orvane_le32s(p + 32 + 4 * i);
        if (r.boost_acceleration[i] < 0) return 0;
    }
    r.min_speed_scale = orvane_le16(p + 30);
    if (with_air) {
        r.air.min_air_ticks = orvane_le16(p + 48);
        r.air.max_air_ticks = orvane_le16(p + 50);
        r.air.boost_ticks = orvane_le16(p + 52);
        r.air.boost_speed_scale = orvane_le16(p + 54);
        r.air.boost_acceleration = orvane_le32s(p + 56);
        r.air.min_speed_scale = orvane_le16(p + 60);
        r.air.launch_mask = p[62];
        // The air check alone would accept an all-zero part as off, so the mask test is what
        // obliges a version 2 section to carry enabled rules.
        if (r.air.boost_acceleration < 0 || p[63] != 0 || r.air.launch_mask == 0) return 0;
        if (!orvane_modern_air_rules_valid(&r.air)) return 0;
    }
    if (!orvane_modern_drift_rules_valid(&r)) return 0;
    *out = r;
    return 1;
}
