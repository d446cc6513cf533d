/*
 * Turns sections of the asset pack into checked records for character views, the finish, weather,
 * recovery, surface trails, coins and impacts. Each load function goes through load_section, which
 * finds the section and hands it to the matching open function; that one checks size, tag, counts
 * and values and writes the caller's record only once they all pass. The rule checks also stand
 * alone, so a record that did not come from a section can be tested in the same way. The ice gate
 * at the end takes a single flag from the surface sounds section and does its own lookup.
 */
#include "pack/track_effect_assets.h"

#include <cstring>

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"
#include "base/block_checks.h"

namespace {

// The fixed sizes below are compared exactly, and that comparison is what allows the open
// functions to read at constant offsets without further bounds checks. Finish and weather sections
// vary in length, so they have a header size and a maximum instead and are walked with a running
// position.
constexpr uint64_t CHARACTER_VIEW_SIZE = 38;
constexpr uint64_t FINISH_HEADER_SIZE = 20;
constexpr uint64_t FINISH_MAX_SIZE = 1076;
constexpr uint64_t WEATHER_HEADER_SIZE = 48;
constexpr uint64_t WEATHER_MAX_SIZE = 1104;
constexpr uint64_t RECOVERY_FX_SIZE = 24;
constexpr uint64_t SURFACE_TRAIL_SIZE = 280;
constexpr uint64_t COIN_EFFECT_SIZE = 104;
constexpr uint64_t IMPACT_EFFECT_SIZE = 20;
constexpr uint64_t SURFACE_SOUNDS_V1_SIZE = 56;
constexpr uint64_t SURFACE_SOUNDS_V2_SIZE = 60;
constexpr uint8_t ICE_GROUND = 8;
constexpr uint16_t WEATHER_PICTURE_SIDE = 8;
constexpr int16_t WEATHER_ANCHOR_LIMIT = 8;

// Null arguments, a missing payload or a version other than 1.
bool usable_v1(const orvane_asset_pack_section* section, const void* out) {
    return section && out && section->data && section->size != 0 && section->version == 1;
}

bool sequence_length_ok(uint16_t ticks) { return ticks >= 1 && ticks <= ORVANE_EFFECT_SEQUENCE_MAX_TICKS; }

// The shared loader path: find, treat absence as success, open.
template <typename Record, typename Open>
int load_section(const orvane_asset_pack* pack, uint32_t kind, uint32_t content_id, Record* record,
                 const Record** out, Open open) {
    // The result and `*out` must be read together: 1 with a record means loaded, 1 with null means
    // the pack has no such section, and 0 means bad arguments, a failed lookup or a refused
    // section. `*out` is cleared first so that it is null in every case but the first.
    if (!out) return 0;
    *out = nullptr;
    if (!pack || !record) return 0;
    orvane_asset_pack_section section{};
    const int found = orvane_asset_pack_find_section(pack, kind, content_id, &section);
    if (found == ORVANE_ASSET_PACK_NOT_FOUND) return 1;
    if (found != ORVANE_ASSET_PACK_OK) return 0;
    if (!open(&section, record)) return 0;
    *out = record;
    return 1;
}

// The field checks of one finish row, shared by the open walk and the rule check.
bool finish_row_ok(uint8_t art_frame, int8_t duration, uint8_t next, uint8_t row_count) {
    // The duration is signed, so stored bytes 128 to 255 count as negative and are refused. The
    // end marker is tested before the row link because it is not a row number; an end row may have
    // duration 0. Any other row needs a positive duration and a link to an existing row, which may
    // be an earlier one or itself.
    if (art_frame > 33 || duration < 0) return false;
    if (next == ORVANE_FINISH_ROW_END) return true;
    return duration != 0 && next < row_count;
}

}  // namespace

int orvane_character_view_asset_open(const orvane_asset_pack_section* section, orvane_character_view_asset* out) {
    if (!usable_v1(section, out) || section->size != CHARACTER_VIEW_SIZE) return 0;
    const uint8_t* p = section->data;
    // The tag and the entry count take 8 bytes, and the two pose tables follow one after the
    // other.
    if (!orvane_tag_is(p, "DVR1") || orvane_le32(p + 4) != ORVANE_CHARACTER_VIEW_ENTRIES) return 0;
    const uint8_t* a = p + 8;
    const uint8_t* b = a + ORVANE_CHARACTER_VIEW_ENTRIES;
    // Both tables are checked in full before the first copy, so a bad pose leaves the caller's
    // record as it was.
    for (uint32_t i = 0; i < ORVANE_CHARACTER_VIEW_ENTRIES; ++i)
        if (a[i] > ORVANE_CHARACTER_VIEW_MAX_POSE || b[i] > ORVANE_CHARACTER_VIEW_MAX_POSE) return 0;
    std::memcpy(out->pose_a, a, ORVANE_CHARACTER_VIEW_ENTRIES);
    std::memcpy(out->pose_b, b, ORVANE_CHARACTER_VIEW_ENTRIES);
    return 1;
}

int orvane_finish_rules_valid(const orvane_finish_asset* rules) {
    if (!rules) return 0;
    if (rules->distance_step < 1 || rules->distance_step > 32768) return 0;
    if (rules->end_distance < 1 || rules->end_distance > 32768) return 0;
    if (rules->hold_ticks < 1 || rules->end_ticks < 1 || rules->rank_limit > 7) return 0;
    // The row count and the pointer are tested before row 0 is read. Row 0 needs a duration other
    // than 0 even when it is an end row, which finish_row_ok alone would let through.
    for (const orvane_finish_schedule& schedule : rules->schedules) {
        if (schedule.row_count < 1 || schedule.row_count > ORVANE_FINISH_MAX_ROWS || !schedule.rows) return 0;
        if (schedule.rows[0].duration == 0) return 0;
        for (uint32_t r = 0; r < schedule.row_count; ++r) {
            const orvane_finish_row& row = schedule.rows[r];
            if (!finish_row_ok(row.art_frame, row.duration, row.next, schedule.row_count)) return 0;
        }
    }
    return 1;
}

int orvane_finish_asset_open(const orvane_asset_pack_section* section, orvane_finish_asset* out) {
    if (!usable_v1(section, out)) return 0;
    const uint64_t size = section->size;
    if (size < FINISH_HEADER_SIZE || size > FINISH_MAX_SIZE) return 0;
    const uint8_t* p = section->data;
    if (!orvane_tag_is(p, "FIN1") || orvane_le32(p + 4) != ORVANE_FINISH_SCHEDULES) return 0;
    // Bytes 17 to 19 pad the rank limit up to the 20-byte header and must be zero.
    if (!tova_bytes_zero(p + 17, 3)) return 0;

    orvane_finish_asset built{};
    // The distances are read unsigned because 32,768 is a valid value and would not fit a signed
    // 16-bit number. The ticks are read signed, so a stored 0x8000 or more is negative and fails
    // the test for at least 1.
    built.distance_step = orvane_le16(p + 8);
    built.end_distance = orvane_le16(p + 10);
    built.hold_ticks = orvane_le16s(p + 12);
    built.end_ticks = orvane_le16s(p + 14);
    built.rank_limit = p[16];
    if (built.distance_step < 1 || built.distance_step > 32768) return 0;
    if (built.end_distance < 1 || built.end_distance > 32768) return 0;
    if (built.hold_ticks < 1 || built.end_ticks < 1 || built.rank_limit > 7) return 0;

    uint64_t at = FINISH_HEADER_SIZE;
    for (uint32_t s = 0; s < ORVANE_FINISH_SCHEDULES; ++s) {
        // `at` never passes `size`, so the subtraction cannot wrap: the header was checked above,
        // and `at` moves on only over bytes already known to be there.
        if (size - at < 4) return 0;
        const uint32_t row_count = orvane_le32(p + at);
        at += 4;
        // The count is compared with the whole rows that remain: 12 bytes left hold three rows, so
        // a count of 4 is refused. The upper limit also protects the fixed row array and the
        // narrowing to 8 bits below.
        if (row_count < 1 || row_count > ORVANE_FINISH_MAX_ROWS || (size - at) / 4 < row_count) return 0;
        for (uint32_t r = 0; r < row_count; ++r, at += 4) {
            const uint8_t art_frame = p[at];
            const int8_t duration = static_cast<int8_t>(p[at + 1]);
            const uint8_t next = p[at + 2];
            if (!finish_row_ok(art_frame, duration, next, static_cast<uint8_t>(row_count)) || p[at + 3] != 0)
                return 0;
            built.rows[s][r] = {art_frame, duration, next};
        }
        built.schedules[s].row_count = static_cast<uint8_t>(row_count);
        built.schedules[s].rows = built.rows[s];
    }
    // The schedules must use up the section exactly; leftover bytes are an error.
    if (at != size) return 0;
    // This pass adds the one test the walk above does not make, that the first row of each
    // schedule has a duration other than 0.
    if (!orvane_finish_rules_valid(&built)) return 0;
    *out = built;
    // The copied row pointers still lead into the local `built`, which ends with this call, so
    // they are set to the caller's own rows. The same applies to any later copy of the record: its
    // pointers stay on the record it was copied from.
    for (uint32_t s = 0; s < ORVANE_FINISH_SCHEDULES; ++s) out->schedules[s].rows = out->rows[s];
    return 1;
}

int orvane_snow_weather_rules_valid(const orvane_snow_weather_rules* rules) {
    if (!rules) return 0;
    if (rules->enabled > 1 || rules->particle_count > ORVANE_SNOW_MAX_PARTICLES) return 0;
    // The flag and the count must agree: enabled snow needs at least one particle, and disabled
    // snow must have none.
    if ((rules->enabled != 0) != (rules->particle_count != 0)) return 0;
    for (uint8_t choice : rules->stage_choices)
        if (choice > 3) return 0;
    return 1;
}

int orvane_weather_asset_open(const orvane_asset_pack_section* section, orvane_weather_asset* out) {
    if (!usable_v1(section, out)) return 0;
    const uint64_t size = section->size;
    if (size < WEATHER_HEADER_SIZE || size > WEATHER_MAX_SIZE) return 0;
    const uint8_t* p = section->data;
    if (!orvane_tag_is(p, "WTH1") || orvane_le32(p + 4) != 1) return 0;
    // Bytes 10 and 11 and bytes 40 to 47 are reserved and must be zero. The picture lengths read
    // below start at byte 28, after the stage choices.
    if (!tova_bytes_zero(p + 10, 2) || !tova_bytes_zero(p + 40, 8)) return 0;

    orvane_weather_asset built{};
    built.snow.enabled = p[8];
    built.snow.particle_count = p[9];
    std::memcpy(built.snow.stage_choices, p + 12, ORVANE_SNOW_STAGE_CHOICES);
    if (built.snow.enabled > 1) return 0;
    if (built.snow.enabled ? (built.snow.particle_count < 1 || built.snow.particle_count > ORVANE_SNOW_MAX_PARTICLES)
                           : built.snow.particle_count != 0)
        return 0;
    for (uint8_t choice : built.snow.stage_choices)
        if (choice > 3) return 0;

    // The pictures lie back to back after the header in the order of their lengths. With lengths
    // 200 and 300 the first starts at 48, the second at 248 and whatever follows at 548.
    uint64_t at = WEATHER_HEADER_SIZE;
    for (uint32_t i = 0; i < ORVANE_WEATHER_PICTURES; ++i) {
        const uint32_t length = orvane_le32(p + 28 + 4 * i);
        // Disabled snow must have every length 0. Its pictures stay zeroed, `at` stays at 48, and
        // the section must then be the bare header.
        if (!built.snow.enabled) {
            if (length != 0) return 0;
            continue;
        }
        // Comparing with the bytes left, instead of adding to `at`, keeps a huge length from
        // wrapping past the check.
        if (length > size - at) return 0;
        orvane_native_image& picture = built.pictures[i];
        if (!orvane_native_image_open(p + at, length, &picture)) return 0;
        // Only 8 x 8 pictures with a palette are accepted, with an anchor at most 8 from zero on
        // either axis.
        if (!picture.palette || picture.width != WEATHER_PICTURE_SIDE || picture.height != WEATHER_PICTURE_SIDE)
            return 0;
        if (picture.anchor_x < -WEATHER_ANCHOR_LIMIT || picture.anchor_x > WEATHER_ANCHOR_LIMIT ||
            picture.anchor_y < -WEATHER_ANCHOR_LIMIT || picture.anchor_y > WEATHER_ANCHOR_LIMIT)
            return 0;
        at += length;
    }
    if (at != size) return 0;
    if (!orvane_snow_weather_rules_valid(&built.snow)) return 0;
    *out = built;
    return 1;
}

int orvane_recovery_fx_rules_valid(const orvane_recovery_fx_asset* rules) {
    if (!rules) return 0;
    // Steps of 0 or less are refused, while drips may have either sign, from -16 to 16.
    for (int8_t step : rules->freeze_steps)
        if (step < 1) return 0;
    for (int8_t drip : rules->drip)
        if (drip < -16 || drip > 16) return 0;
    return 1;
}

int orvane_recovery_fx_asset_open(const orvane_asset_pack_section* section, orvane_recovery_fx_asset* out) {
    if (!usable_v1(section, out) || section->size != RECOVERY_FX_SIZE) return 0;
    const uint8_t* p = section->data;
    if (!orvane_tag_is(p, "RFX1") || orvane_le32(p + 4) != 3) return 0;
    if (orvane_le32(p + 20) != 0) return 0;
    orvane_recovery_fx_asset built{};
    // The record is filled straight from the bytes after the tag and count, so its layout must
    // stay equal to the section's. A field added or moved in the struct changes what is read here.
    std::memcpy(&built, p + 8, sizeof built);
    if (!orvane_recovery_fx_rules_valid(&built)) return 0;
    *out = built;
    return 1;
}

int orvane_surface_trail_rules_valid(const orvane_surface_trail_asset* rules) {
    if (!rules) return 0;
    // Every race tick checks the rules: the kinds are gathered without a branch each, so that
    // the loop runs many bytes at a time.
    uint8_t outside = 0;
    // Kinds 1 to 5 pass with a single comparison: subtracting 1 maps them to 0 to 4, and kind 0
    // wraps to 255 and is caught as well.
    for (uint8_t kind : rules->trail_kinds) outside |= static_cast<uint8_t>(static_cast<uint8_t>(kind - 1) > 4);
    if (outside != 0) return 0;
    // Each of the five pairs is a low and a high age with 1 <= low < high <= 29, so an empty range
    // such as 7, 7 is refused.
    for (uint32_t i = 0; i < 5; ++i) {
        const uint8_t low = rules->age_ranges[2 * i];
        const uint8_t high = rules->age_ranges[2 * i + 1];
        if (low < 1 || low >= high || high >= 30) return 0;
    }
    return 1;
}

int orvane_surface_trail_asset_open(const orvane_asset_pack_section* section, orvane_surface_trail_asset* out) {
    if (!usable_v1(section, out) || section->size != SURFACE_TRAIL_SIZE) return 0;
    const uint8_t* p = section->data;
    if (!orvane_tag_is(p, "TRL1") || orvane_le32(p + 4) != 256) return 0;
    if (!tova_bytes_zero(p + 277, 3)) return 0;
    orvane_surface_trail_asset built{};
    // As with the recovery record, this copy depends on the struct matching the stored bytes. The
    // rules run on the local copy, so the caller's record is untouched if they fail.
    std::memcpy(&built, p + 8, sizeof built);
    if (!orvane_surface_trail_rules_valid(&built)) return 0;
    *out = built;
    return 1;
}

int orvane_coin_effect_rules_valid(const orvane_coin_effect_asset* rules) {
    if (!rules) return 0;
    for (int32_t motion : rules->motion)
        if (motion < -64 || motion > 64) return 0;
    for (uint32_t speed : rules->speeds)
        if (speed > 0x400000u) return 0;
    for (uint16_t volume : rules->volumes)
        if (volume > 256) return 0;
    for (uint16_t ticks : rules->sequence_lengths)
        if (!sequence_length_ok(ticks)) return 0;
    return 1;
}

int orvane_coin_effect_asset_open(const orvane_asset_pack_section* section, orvane_coin_effect_asset* out) {
    if (!usable_v1(section, out) || section->size != COIN_EFFECT_SIZE) return 0;
    const uint8_t* p = section->data;
    // The counts must equal the built-in ones because the offsets below are constants: motions at
    // 16, speeds at 52, volumes at 88 and sequence lengths at 94. The last two bytes, at 102, are
    // padding and must be zero.
    if (!orvane_tag_is(p, "CFX1") || orvane_le32(p + 4) != ORVANE_COIN_EFFECT_MOTION_COUNT ||
        orvane_le32(p + 8) != ORVANE_COIN_EFFECT_VOLUME_COUNT ||
        orvane_le32(p + 12) != ORVANE_COIN_EFFECT_SEQUENCE_COUNT)
        return 0;
    if (orvane_le16(p + 102) != 0) return 0;
    orvane_coin_effect_asset built{};
    for (uint32_t i = 0; i < ORVANE_COIN_EFFECT_MOTION_COUNT; ++i) {
        // Motions are read signed, from -64 to 64; the speeds after them are unsigned, with
        // 0x400000 itself still allowed.
        built.motion[i] = orvane_le32s(p + 16 + 4 * i);
        if (built.motion[i] < -64 || built.motion[i] > 64) return 0;
    }
    for (uint32_t i = 0; i < ORVANE_COIN_EFFECT_MOTION_COUNT; ++i) {
        built.speeds[i] = orvane_le32(p + 52 + 4 * i);
        if (built.speeds[i] > 0x400000u) return 0;
    }
    for (uint32_t i = 0; i < ORVANE_COIN_EFFECT_VOLUME_COUNT; ++i) {
        built.volumes[i] = orvane_le16(p + 88 + 2 * i);
        if (built.volumes[i] > 256) return 0;
    }
    for (uint32_t i = 0; i < ORVANE_COIN_EFFECT_SEQUENCE_COUNT; ++i) {
        built.sequence_lengths[i] = orvane_le16(p + 94 + 2 * i);
        if (!sequence_length_ok(built.sequence_lengths[i])) return 0;
    }
    if (!orvane_coin_effect_rules_valid(&built)) return 0;
    *out = built;
    return 1;
}

int orvane_impact_effect_rules_valid(const orvane_impact_effect_asset* rules) {
    if (!rules) return 0;
    for (uint16_t ticks : rules->sequence_lengths)
        if (!sequence_length_ok(ticks)) return 0;
    return 1;
}

int orvane_impact_effect_asset_open(const orvane_asset_pack_section* section, orvane_impact_effect_asset* out) {
    if (!usable_v1(section, out) || section->size != IMPACT_EFFECT_SIZE) return 0;
    const uint8_t* p = section->data;
    // The sequence lengths fill the 12 bytes after the tag and count, and each must lie in the
    // range that sequence_length_ok also sets for the coin effects.
    if (!orvane_tag_is(p, "IFX1") || orvane_le32(p + 4) != ORVANE_IMPACT_EFFECT_SEQUENCE_COUNT) return 0;
    orvane_impact_effect_asset built{};
    for (uint32_t i = 0; i < ORVANE_IMPACT_EFFECT_SEQUENCE_COUNT; ++i) {
        built.sequence_lengths[i] = orvane_le16(p + 8 + 2 * i);
        if (!sequence_length_ok(built.sequence_lengths[i])) return 0;
    }
    if (!orvane_impact_effect_rules_valid(&built)) return 0;
    *out = built;
    return 1;
}

int orvane_character_view_asset_load(const orvane_asset_pack* pack, orvane_character_view_asset* record,
                                     const orvane_character_view_asset** out) {
    return load_section(pack, ORVANE_KIND_CHARACTER_VIEW, 1, record, out, orvane_character_view_asset_open);
}

int orvane_finish_asset_load(const orvane_asset_pack* pack, orvane_finish_asset* record,
                             const orvane_finish_asset** out) {
    return load_section(pack, ORVANE_KIND_FINISH_ASSET, 1, record, out, orvane_finish_asset_open);
}

int orvane_weather_asset_load(const orvane_asset_pack* pack, uint32_t course_id, orvane_weather_asset* record,
                              const orvane_weather_asset** out) {
    // Weather is looked up by course, while the other load functions here use the fixed content id
    // 1. A course without a weather section gives 1 and a null result.
    return load_section(pack, ORVANE_KIND_WEATHER, course_id, record, out, orvane_weather_asset_open);
}

int orvane_recovery_fx_asset_load(const orvane_asset_pack* pack, orvane_recovery_fx_asset* record,
                                  const orvane_recovery_fx_asset** out) {
    return load_section(pack, ORVANE_KIND_RECOVERY_EFFECT, 1, record, out, orvane_recovery_fx_asset_open);
}

int orvane_surface_trail_asset_load(const orvane_asset_pack* pack, orvane_surface_trail_asset* record,
                                    const orvane_surface_trail_asset** out) {
    // The rules are checked once more on the stored record before the race may point at it.
    return load_section(pack, ORVANE_KIND_SURFACE_TRAIL, 1, record, out,
                        [](const orvane_asset_pack_section* section, orvane_surface_trail_asset* into) {
                            // If the second check fails, the record has already been written but
                            // `*out` stays null, so callers must go by `*out` and not by the
                            // record's contents.
                            return orvane_surface_trail_asset_open(section, into) &&
                                   orvane_surface_trail_rules_valid(into);
                        });
}

int orvane_coin_effect_asset_load(const orvane_asset_pack* pack, orvane_coin_effect_asset* record,
                                  const orvane_coin_effect_asset** out) {
    return load_section(pack, ORVANE_KIND_COIN_EFFECT, 1, record, out, orvane_coin_effect_asset_open);
}

int orvane_impact_effect_asset_load(const orvane_asset_pack* pack, orvane_impact_effect_asset* record,
                                    const orvane_impact_effect_asset** out) {
    return load_section(pack, ORVANE_KIND_IMPACT_EFFECT, 1, record, out, orvane_impact_effect_asset_open);
}

// The flag is cleared before the lookup, so it reads 0 after a failure too; only the return value
// tells a failure from a course without ice.
int orvane_recovery_fx_ice_gate(const orvane_asset_pack* pack, uint32_t course_id, uint8_t* out_ice) {
    if (!out_ice) return 0;
    *out_ice = 0;
    if (!pack) return 0;
    orvane_asset_pack_section section{};
    const int found = orvane_asset_pack_find_section(pack, ORVANE_KIND_SURFACE_SOUNDS, course_id, &section);
    if (found == ORVANE_ASSET_PACK_NOT_FOUND) return 1;
    if (found != ORVANE_ASSET_PACK_OK || !section.data) return 0;
    const uint32_t version = section.version;
    // Each version has one exact size: 56 bytes for version 1, and 60 for version 2, which adds
    // the ground byte at 56 and three zero bytes. usable_v1 does not fit here because it refuses
    // version 2.
    if (version == 1 ? section.size != SURFACE_SOUNDS_V1_SIZE
                     : (version != 2 || section.size != SURFACE_SOUNDS_V2_SIZE))
        return 0;
    const uint8_t* p = section.data;
    if (!orvane_tag_is(p, "SRF1")) return 0;
    // The version is stored again in the payload and must match the section's own.
    if (p[4] != version || p[5] != 0 || p[6] != 16 || p[7] != 0) return 0;
    // Version 1 ends before the ground byte, so it is valid and leaves the flag at 0.
    if (version == 1) return 1;
    if (!tova_bytes_zero(p + 57, 3)) return 0;
    *out_ice = p[56] == ICE_GROUND ? 1 : 0;
    return 1;
}
