/*
 * Decodes the sections of an asset pack into a caller-owned race record, and fills a rules
 * structure whose pointers lead mostly into that record. The open function zeroes both, loads the
 * optional assets, looks up the required sections, parses them, checks the result against the
 * selection, and last hands the decoded tables to the session setup and the driver. Order matters:
 * the route check needs the start checkpoint and the grid check needs the route mode, both of
 * which come from the rules payload. Race and pack must stay in place while the rules are used,
 * because the terrain restore pointer leads into the pack's own bytes.
 */
#include "pack/race_opener.h"

#include <cstddef>
#include <cstring>

#include "pack/asset_pack_kind.h"
#include "base/payload_bytes.h"

namespace {

constexpr int kOk = ORVANE_RECOVERED_PACK_OK;
constexpr int kInvalidArgument = ORVANE_RECOVERED_PACK_INVALID_ARGUMENT;
constexpr int kMissing = ORVANE_RECOVERED_PACK_MISSING_SECTION;
constexpr int kBad = ORVANE_RECOVERED_PACK_BAD_PAYLOAD;
constexpr int kUnsupported = ORVANE_RECOVERED_PACK_UNSUPPORTED_CONTENT;

// Version 2 of the rules payload appends four bytes to version 1: one value from 1 to 8 and three
// zero bytes.
constexpr uint64_t kRulesSizeV1 = 68;
constexpr uint64_t kRulesSizeV2 = 72;
// The tag and six 32-bit words: 4 + 6 * 4 = 28.
constexpr uint64_t kWorldHeaderSize = 28;
// The tag and seven counts take 32 bytes, two tables of eight 32-bit values 64, four tables of
// four 16-bit values 32, and a last table of eight 32-bit values 32: 160 in all.
constexpr uint64_t kCollisionSize = 160;
constexpr uint64_t kListHeaderSize = 8;  // tag and count of the item box, coin and grid lists
constexpr uint64_t kItemBoxSize = 12;
// Marker, cell column, cell row and attribute, one byte each.
constexpr uint64_t kCoinSize = 4;
constexpr uint8_t kCoinMarker = 0x80;
constexpr uint64_t kGridSlotSize = 12;
constexpr uint64_t kDefaultRecordsSize = 32;
// The key constants below are indexes into the eight words of the record key, except
// kKeyRaceValue, which is the value that word 4 must hold.
constexpr uint32_t kKeyCourseWord = 0;
constexpr uint32_t kKeyCourseKindWord = 1;
constexpr uint32_t kKeyModernWords = 2;  // words 2 and 3
constexpr uint32_t kKeyRaceWord = 4;
constexpr uint32_t kKeyRaceValue = 2;
constexpr uint32_t kKeyClassWord = 6;
constexpr uint32_t kClassCount = 8;
constexpr char kModernDigestPrefix[] = "TOVA-MODERN-DRIFT-1";

bool has_payload(const orvane_asset_pack_section* s) { return s != nullptr && s->data != nullptr; }

// A list section ("OBJ1", "CIN1", "GPG1"): version 1, the tag and a count that fits the header.
bool list_header(const orvane_asset_pack_section* s, const char (&tag)[5], uint32_t* count) {
    // The size test stands before the tag and count reads, so a short payload is refused before
    // bytes beyond its end are touched. The count is handed on unbounded: each caller has to
    // compare it with its own limit and with the exact section size before reading rows.
    if (!has_payload(s) || s->version != 1 || s->size < kListHeaderSize || !orvane_tag_is(s->data, tag)) return false;
    *count = orvane_le32(s->data + 4);
    return true;
}

// The tick values are judged as signed 16-bit numbers, so zero fails, and so does a value such as
// 40000, which turns negative.
bool item_status_rules_pass(const orvane_item_status_rules& r) {
    return static_cast<int16_t>(r.star_player_ticks) > 0 && static_cast<int16_t>(r.star_cpu_ticks) > 0 &&
           static_cast<int16_t>(r.lightning_ticks) >= 48;
}

// The ranges refuse zero, so a record that was left zeroed fails here and the driver gets a null
// pointer instead of a zero step or period.
bool shell_orbit_rules_pass(const orvane_shell_orbit_rules& r) {
    return r.radius_multiplier >= 1 && r.radius_multiplier <= 255 && r.angle_step >= 1 && r.angle_step <= 65535 &&
           r.animation_period >= 1 && r.animation_period <= 65535;
}

// An optional section: 1 found, 0 absent, -1 any other lookup failure.
int find_optional(const orvane_asset_pack* pack, uint32_t kind, uint32_t content_id, orvane_asset_pack_section* out) {
    const int found = orvane_asset_pack_find_section(pack, kind, content_id, out);
    if (found == ORVANE_ASSET_PACK_OK) return 1;
    // Keeping absence apart from other failures lets the caller carry on without the section in
    // the first case and refuse the pack in the second.
    return found == ORVANE_ASSET_PACK_NOT_FOUND ? 0 : -1;
}

// The material word, byte and halfword of a MAT1 that parse_material accepted (0 where its
// version lacks them).
struct material_words {
    uint32_t version = 0;
    uint32_t word = 0;
    uint32_t byte = 0;
    uint32_t halfword = 0;
};

// Call this only after parse_material has accepted the section: the count at offset 4 is read with
// no size check here. If the layout cannot be worked out, the version is still returned and the
// three values stay 0.
material_words read_material_words(const orvane_asset_pack_section& material) {
    material_words w;
    w.version = material.version;
    orvane_material_blocks blocks;
    if (!material_layout(&material, orvane_le32(material.data + 4), &blocks)) return w;
    // A block pointer is null when the payload has no such block, and the value then keeps its
    // default of 0.
    if (blocks.word) w.word = orvane_le32(blocks.word);
    if (blocks.byte) w.byte = orvane_le32(blocks.byte);
    if (blocks.halfword) w.halfword = orvane_le32(blocks.halfword);
    return w;
}

// Hands the decoded tables to the driver, mostly as pointers into the race record with their
// lengths. It relies on the rules having been zeroed: a table that is skipped here stays null with
// a count of 0. Call it after all the parsers and after voice_class, driver_art and impact_effect
// are set, because it reads them.
void fill_driver_tables(orvane_recovered_race& race, orvane_race_rules& rules, uint32_t character_class,
                        uint32_t motion_version, const material_words& material) {
    const orvane_driver_motion_group& m = race.driver_motion;
    orvane_driver_tables& t = rules.driver_tables;
    const orvane_collision_tables& c = race.collision;
    const bool v5 = motion_version >= 5;

    t.coast_acceleration = m.speed;
    t.coast_acceleration_count = ORVANE_MOTION_SPEED_LENGTH;
    t.brake_acceleration_a = m.short_first;
    t.brake_acceleration_a_count = ORVANE_MOTION_SHORT_LENGTH;
    t.brake_acceleration_b = m.short_second;
    t.brake_acceleration_b_count = ORVANE_MOTION_SHORT_LENGTH;
    t.forward_response_factors = m.short_third;
    t.forward_response_factor_count = ORVANE_MOTION_SHORT_LENGTH;
    // The class tables are stored unsigned; the driver reads the row as signed steps.
    t.forward_acceleration = reinterpret_cast<const int16_t*>(m.motion_b[character_class]);
    t.forward_acceleration_count = ORVANE_MOTION_CLASS_ROW_LENGTH;
    // Payloads older than version 5 get no surface limits; the pointer keeps the null from the
    // initial zeroing.
    if (v5) {
        t.surface_speed_limits = m.speed_values;
        t.surface_speed_limit_count = ORVANE_MOTION_SPEED_VALUES;
    }
    t.response_table = m.has_v8 ? &m.response_rules : nullptr;
    t.steering = reinterpret_cast<const uint16_t*>(m.ten_values);
    t.steering_count = ORVANE_MOTION_TEN_LENGTH;
    t.steering_response = m.per_character;
    t.steering_response_count = m.per_character_length;
    t.sine = m.sine;
    t.sine_count = ORVANE_MOTION_SINE_LENGTH;

    t.raster = &race.track_raster;
    t.material = &race.track_material;
    // The pointer in the rules tells whether the affine data was loaded; the driver is then given
    // the race record's own struct.
    t.driver_affine = rules.driver_affine ? &race.driver_affine : nullptr;
    if (rules.impact_effect) {
        t.impact_parameters = rules.impact_effect->sequence_lengths;
        t.impact_parameter_count = ORVANE_IMPACT_EFFECT_SEQUENCE_COUNT;
    }
    t.driver_art = rules.driver_art;
    t.terrain_grid = &race.terrain_grid;

    t.vector_offset_x = c.vector_offset_x;
    t.vector_offset_x_count = ORVANE_COLLISION_WIDE_LENGTH;
    t.vector_offset_y = c.vector_offset_y;
    t.vector_offset_y_count = ORVANE_COLLISION_WIDE_LENGTH;
    t.alternate_effect_x = c.alternate_effect_x;
    t.alternate_effect_x_count = ORVANE_COLLISION_NARROW_LENGTH;
    t.alternate_effect_y = c.alternate_effect_y;
    t.alternate_effect_y_count = ORVANE_COLLISION_NARROW_LENGTH;
    t.normal_resultant_x = c.normal_resultant_x;
    t.normal_resultant_x_count = ORVANE_COLLISION_NARROW_LENGTH;
    t.normal_resultant_y = c.normal_resultant_y;
    t.normal_resultant_y_count = ORVANE_COLLISION_NARROW_LENGTH;
    // View 2 is the one parse_collision builds over the normal_response table; views 0 and 1 cover
    // the two offset tables.
    t.normal_response = &race.collision_views[2];

    if (v5) {
        t.over_target_acceleration = m.extra_values;
        t.over_target_acceleration_count = 8;
    }
    // The count covers the main route alone. Alternative routes begin at a fixed later entry of
    // the same array, so a walk past this count does not simply run on into the next route.
    t.route_points = race.route;
    t.route_point_count = rules.setup.point_count;
    if (m.response_block_length) {
        t.route_directions = m.response_block;
        t.route_direction_count = m.response_block_length;
    }
    if (m.deceleration_count) {
        t.finished_deceleration = m.deceleration;
        t.finished_deceleration_count = m.deceleration_count;
    }
    if (m.profile_length) {
        t.finished_speed_rows = m.profile;
        t.finished_speed_rows_size = m.profile_length;
    }
    t.ramp_speed_cap_q16 = static_cast<int32_t>(material.word);

    // The driver's own copy of the terrain (walls it replaces, coins it marks), and the bytes it
    // is restored from.
    t.cell_replacement = race.terrain_plane;
    // These bytes lie in the pack's section, not in the race record, and stay as they were loaded
    // while the driver changes its own plane.
    t.terrain_plane_in_use = race.terrain_plane_in_use;
    // The plane holds one byte per cell, so the cell count is also its size in bytes.
    t.cell_replacement_size = race.terrain_grid.width * race.terrain_grid.height;
    // The material stores this value in 32 bits; the low eight are kept here, and the low sixteen
    // of the sound value below.
    t.cell_replacement_byte = static_cast<uint8_t>(material.byte);
    t.vector_surface_sound = static_cast<uint16_t>(material.halfword);
    // The wide table is handed over only for material version 12 and later; otherwise the driver
    // sees a null table.
    if (material.version >= 12) {
        t.pan_table = race.course_material.wide_table;
        t.pan_table_count = ORVANE_MATERIAL_WIDE_TABLE_LENGTH;
    }

    // Each rule set is checked before the driver gets it, and one that fails is passed on as null.
    // All-zero shell orbit rules, for example, fail at the radius test. Code that uses these
    // pointers therefore has to test them first.
    t.mushroom_rules = orvane_mushroom_rules_valid(&race.mushroom_rules) ? &race.mushroom_rules : nullptr;
    t.item_status_rules = item_status_rules_pass(race.item_status_rules) ? &race.item_status_rules : nullptr;
    t.fantel_rules = orvane_fantel_rules_valid(&race.fantel_rules) ? &race.fantel_rules : nullptr;
    t.green_shell_rules =
        orvane_green_shell_rules_valid(&race.green_shell_rules) ? &race.green_shell_rules : nullptr;
    t.shell_orbit_rules = shell_orbit_rules_pass(race.shell_orbit_rules) ? &race.shell_orbit_rules : nullptr;
    t.red_shell_rules = orvane_red_shell_rules_valid(&race.red_shell_rules) ? &race.red_shell_rules : nullptr;
    t.banana_rules = orvane_banana_rules_valid(&race.banana_rules) ? &race.banana_rules : nullptr;
    t.modern_rules = rules.modern_drift_rules;

    // voice_class holds the class plus one, so that 0 can mean the racer's own class. A stored 3
    // selects class 2, whose two voices are entries 4 and 5 of the table.
    const uint32_t voice = rules.voice_class ? rules.voice_class - 1u : character_class;
    t.boost_voice_first = race.course_material.mushroom_voices[2 * voice];
    t.boost_voice_second = race.course_material.mushroom_voices[2 * voice + 1];
}

}  // namespace

const char* orvane_recovered_pack_status_name(int status) {
    switch (status) {
        case kOk: return "ok";
        case kInvalidArgument: return "invalid_argument";
        case kMissing: return "missing_section";
        case kBad: return "bad_payload";
        case kUnsupported: return "unsupported_content";
        default: return "invalid_status";
    }
}

// Returns 1 on success and 0 on refusal. The setup is written only once all the checks have
// passed, so a refused payload leaves it untouched.
int parse_rules(const orvane_asset_pack_section* s, orvane_race_session_setup* setup) {
    if (!has_payload(s) || setup == nullptr) return 0;
    // Version and size must agree as a pair; a version 1 payload of 72 bytes is refused.
    if (!((s->version == 1 && s->size == kRulesSizeV1) || (s->version == 2 && s->size == kRulesSizeV2))) return 0;
    const uint8_t* p = s->data;
    if (!orvane_tag_is(p, "RUL1") || p[67] != 0) return 0;
    // Version 1 has no such byte, so the cap becomes 0, a value that a version 2 payload cannot
    // hold.
    uint8_t extra = 0;
    if (s->version == 2) {
        extra = p[68];
        if (extra < 1 || extra > 8 || p[69] != 0 || p[70] != 0 || p[71] != 0) return 0;
    }
    // The eight key words fill bytes 4 to 35. The open function later compares some of them with
    // the selection and replaces others.
    for (uint32_t i = 0; i < 8; ++i) setup->record_key.words[i] = orvane_le32(p + 4 + 4 * i);
    setup->start_x_q16 = orvane_le32s(p + 36);
    setup->start_y_q16 = orvane_le32s(p + 40);
    setup->start_heading = orvane_le16(p + 44);
    setup->start_checkpoint = orvane_le16(p + 46);
    setup->route_mode = orvane_le32(p + 48);
    setup->progress_mode = orvane_le32(p + 52);
    setup->finish_line_y_q16 = orvane_le32s(p + 56);
    setup->lap_count = orvane_le16(p + 60);
    setup->countdown_ticks = orvane_le16(p + 62);
    setup->rescue_penalty_ticks = orvane_le16(p + 64);
    setup->start_checkpoint_raw = p[66];
    setup->item_strength_cap = extra;
    return 1;
}

// Decodes the main route, its alternatives, the target rows and the start offsets. The setup must
// already hold the start checkpoint from parse_rules. Everything is checked first, so a refused
// payload changes neither race nor setup.
int parse_route(const orvane_asset_pack_section* s, orvane_recovered_race* race, orvane_race_session_setup* setup) {
    if (!has_payload(s) || race == nullptr || setup == nullptr) return 0;
    const uint32_t version = s->version;
    if (version < 1 || version > 4) return 0;
    // Versions 1 and 2 carry just a length after the tag; version 3 adds the route count and the
    // row count.
    const uint64_t header = version >= 3 ? 16 : 8;
    if (s->size < header) return 0;
    const uint8_t* p = s->data;
    if (!orvane_tag_is(p, "RUT1")) return 0;
    const uint32_t length = orvane_le32(p + 4);
    // Length and route count are bounded before they enter the size sum below and before they
    // index the arrays.
    if (length < 1 || length > ORVANE_ROUTE_MAX_LENGTH) return 0;
    const uint32_t routes = version >= 3 ? orvane_le32(p + 8) : 1;
    const uint32_t rows = version >= 3 ? orvane_le32(p + 12) : 0;
    if (routes < 1 || routes > ORVANE_ROUTE_MAX_ROUTES) return 0;
    if (version >= 3 && rows != ORVANE_CPU_TARGET_ROW_COUNT) return 0;
    // A version 1 point is an x and a y; later versions add a 32-bit lane value, hence 12 bytes.
    const uint64_t point_size = version == 1 ? 8 : 12;
    const uint64_t points_size = uint64_t(routes) * length * point_size;
    // Version 4 ends with a 32-bit mask and one x and y offset pair per route: for three routes, 4
    // + 24 = 28 bytes.
    const uint64_t tail = version == 4 ? 4 + 8 * uint64_t(routes) : 0;
    // The size must match exactly, which is what makes the unchecked reads below stay inside the
    // payload. Three version 4 routes of 100 points need 16 + 3600 bytes, the rows, and 28 more.
    if (s->size != header + points_size + rows + tail) return 0;
    // The start checkpoint is an index into the main route, so it has to be below the route
    // length.
    if (setup->start_checkpoint >= length) return 0;

    const uint8_t* points = p + header;
    // Lane values are stored in one byte later on; larger ones are refused here because the cast
    // would cut them off.
    if (point_size == 12)
        for (uint64_t i = 0; i < uint64_t(routes) * length; ++i)
            if (orvane_le32(points + 12 * i + 8) > 255) return 0;
    // Each row byte is the index of a route, so it has to be below the route count.
    const uint8_t* row_bytes = points + points_size;
    for (uint32_t i = 0; i < rows; ++i)
        if (row_bytes[i] >= routes) return 0;
    uint32_t mask = 0;
    // The start offsets exist only in version 4; earlier payloads end at the rows.
    const uint8_t* offsets = version == 4 ? row_bytes + rows + 4 : nullptr;
    if (version == 4) {
        mask = orvane_le32(row_bytes + rows);
        // A bit may be set only for a route that exists. With three routes a mask of 8 leaves 1
        // after the shift and is refused.
        if ((mask >> routes) != 0) return 0;
        // A route whose mask bit is clear must have a zero offset pair.
        for (uint32_t r = 0; r < routes; ++r)
            if (!(mask & (1u << r)) && (orvane_le32(offsets + 8 * r) != 0 || orvane_le32(offsets + 8 * r + 4) != 0))
                return 0;
    }

    // Everything passed: fill the route group.
    std::memset(race->route, 0, sizeof race->route);
    std::memset(race->cpu_target_rows, 0, sizeof race->cpu_target_rows);
    std::memset(race->route_start_offsets, 0, sizeof race->route_start_offsets);
    std::memset(race->route_lanes, 0, sizeof race->route_lanes);
    for (uint32_t r = 0; r < routes; ++r) {
        // The main route fills the start of the group; the alternatives follow from entry 256.
        const uint32_t first = r == 0 ? 0 : ORVANE_ROUTE_MAX_LENGTH + (r - 1) * length;
        for (uint32_t i = 0; i < length; ++i) {
            const uint8_t* q = points + (uint64_t(r) * length + i) * point_size;
            race->route[first + i] = orvane_route_point{orvane_le32s(q), orvane_le32s(q + 4)};
            // Lanes are packed without the gap that the points have after the main route. With a
            // length of 100, the first point of route 2 is entry 256 + 100 = 356, while its lane
            // is entry 200. Version 1 points have no lane and get 0.
            race->route_lanes[r * length + i] = point_size == 12 ? uint8_t(orvane_le32(q + 8)) : 0;
        }
    }
    // The row count is 0 before version 3, so nothing is copied then; from version 3 on it equals
    // the fixed row count tested above.
    std::memcpy(race->cpu_target_rows, row_bytes, rows);
    if (version == 4)
        for (uint32_t r = 0; r < routes; ++r)
            race->route_start_offsets[r] = orvane_route_point{orvane_le32s(offsets + 8 * r), orvane_le32s(offsets + 8 * r + 4)};

    // The setup receives pointers into the race record, so the record must not move while the
    // setup is in use.
    setup->points = race->route;
    setup->point_count = length;
    setup->row_table = race->route_lanes;
    setup->row_table_size = uint64_t(routes) * length;
    setup->variant_points = nullptr;
    setup->variant_count = 0;
    setup->cpu_target_rows = nullptr;
    setup->cpu_target_row_count = 0;
    // True from version 3 on. A payload with a single route still gets a variant pointer here, but
    // with a count of 0, so test the count and not the pointer.
    if (rows != 0) {
        setup->variant_points = &race->route[ORVANE_ROUTE_MAX_LENGTH];
        setup->variant_count = routes - 1;
        setup->cpu_target_rows = race->cpu_target_rows;
        setup->cpu_target_row_count = rows;
    }
    // Null tells the session that the payload has no start offsets; the mask is 0 in that case.
    setup->route_start_offsets = version == 4 ? race->route_start_offsets : nullptr;
    setup->route_start_mask = static_cast<uint8_t>(mask);
    return 1;
}

// Decodes two byte planes, the track raster and the terrain, which follow the header in that
// order. All checks come before the first write.
int parse_world(const orvane_asset_pack_section* s, orvane_recovered_race* race) {
    if (!has_payload(s) || race == nullptr || s->version != 1 || s->size < kWorldHeaderSize) return 0;
    const uint8_t* p = s->data;
    if (!orvane_tag_is(p, "WLD1")) return 0;
    // The 32-bit fields are widened to 64 bits so that width times height below cannot overflow
    // and slip past the size tests.
    const uint64_t raster_width = orvane_le32(p + 4);
    const uint64_t raster_height = orvane_le32(p + 8);
    const uint64_t terrain_width = orvane_le32(p + 12);
    const uint64_t terrain_height = orvane_le32(p + 16);
    const uint64_t raster_size = orvane_le32(p + 20);
    const uint64_t terrain_size = orvane_le32(p + 24);
    if (raster_width == 0 || raster_height == 0 || terrain_width == 0 || terrain_height == 0) return 0;
    // The stored size must equal the product of the sides and also fit the fixed plane in the race
    // record, or the copy below would overrun it.
    if (raster_size != raster_width * raster_height || raster_size > ORVANE_TRACK_RASTER_PLANE_BYTES) return 0;
    if (terrain_size != terrain_width * terrain_height || terrain_size > ORVANE_TERRAIN_PLANE_BYTES) return 0;
    if (s->size != kWorldHeaderSize + raster_size + terrain_size) return 0;

    const uint8_t* raster = p + kWorldHeaderSize;
    const uint8_t* terrain = raster + raster_size;
    // Both planes are cleared in full, so bytes beyond a smaller course are zero.
    std::memset(race->track_raster_plane, 0, sizeof race->track_raster_plane);
    std::memset(race->terrain_plane, 0, sizeof race->terrain_plane);
    std::memcpy(race->track_raster_plane, raster, raster_size);
    std::memcpy(race->terrain_plane, terrain, terrain_size);
    // The terrain exists twice from here on: the copy in the race record, which may change during
    // a race, and the pack's bytes, which this pointer keeps for restoring it.
    race->terrain_plane_in_use = terrain;
    race->track_raster = orvane_track_raster{race->track_raster_plane, raster_size, raster_width, raster_height, 0, 0};
    race->terrain_grid = orvane_terrain_grid{race->terrain_plane, terrain_width, terrain_width, terrain_height};
    return 1;
}

int parse_collision(const orvane_asset_pack_section* s, orvane_recovered_race* race) {
    if (!has_payload(s) || race == nullptr || s->version != 1 || s->size != kCollisionSize) return 0;
    const uint8_t* p = s->data;
    if (!orvane_tag_is(p, "COL1")) return 0;
    // The counts are fixed, so they serve as a check and not as lengths: a payload with other
    // table sizes is refused.
    constexpr uint32_t kCounts[7] = {8, 8, 4, 4, 4, 4, 8};
    for (uint32_t i = 0; i < 7; ++i)
        if (orvane_le32(p + 4 + 4 * i) != kCounts[i]) return 0;

    orvane_collision_tables& c = race->collision;
    // The tables start after the tag and seven counts. The pointer then moves 32 bytes per wide
    // table and 8 per narrow one.
    const uint8_t* q = p + 32;
    for (uint32_t i = 0; i < ORVANE_COLLISION_WIDE_LENGTH; ++i) c.vector_offset_x[i] = orvane_le32s(q + 4 * i);
    q += 32;
    for (uint32_t i = 0; i < ORVANE_COLLISION_WIDE_LENGTH; ++i) c.vector_offset_y[i] = orvane_le32s(q + 4 * i);
    q += 32;
    // This order has to match the order of the narrow tables in the payload.
    int16_t* narrow[4] = {c.alternate_effect_x, c.alternate_effect_y, c.normal_resultant_x, c.normal_resultant_y};
    for (int16_t* table : narrow) {
        for (uint32_t i = 0; i < ORVANE_COLLISION_NARROW_LENGTH; ++i) table[i] = orvane_le16s(q + 2 * i);
        q += 8;
    }
    for (uint32_t i = 0; i < ORVANE_COLLISION_WIDE_LENGTH; ++i) c.normal_response[i] = orvane_le32s(q + 4 * i);

    // The views point at the arrays in this same record; a plain copy of the record would still
    // refer to the original's arrays.
    race->collision_views[0] = orvane_normal_response_table{c.vector_offset_x, ORVANE_COLLISION_WIDE_LENGTH};
    race->collision_views[1] = orvane_normal_response_table{c.vector_offset_y, ORVANE_COLLISION_WIDE_LENGTH};
    race->collision_views[2] = orvane_normal_response_table{c.normal_response, ORVANE_COLLISION_WIDE_LENGTH};
    return 1;
}

// Fills the course's item boxes. An empty list is accepted and gives a valid pointer with a count
// of 0.
int parse_course_objects(const orvane_asset_pack_section* s, orvane_recovered_race* race, orvane_race_rules* rules) {
    uint32_t count = 0;
    if (race == nullptr || rules == nullptr || !list_header(s, "OBJ1", &count)) return 0;
    // The count is held to the array's capacity, and the size must then match it exactly.
    if (count > ORVANE_COURSE_ITEM_BOX_MAX || s->size != kListHeaderSize + kItemBoxSize * count) return 0;
    const uint8_t* rows = s->data + kListHeaderSize;
    // The rows are checked in a pass of their own, so a bad last row does not leave a half-filled
    // list.
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* q = rows + kItemBoxSize * i;
        if (orvane_le16s(q + 8) != ORVANE_COURSE_ITEM_BOX_KIND || q[11] != ORVANE_COURSE_ITEM_BOX_LAST_BYTE) return 0;
    }
    std::memset(race->item_boxes, 0, sizeof race->item_boxes);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* q = rows + kItemBoxSize * i;
        race->item_boxes[i] = orvane_course_item_box{orvane_le32s(q), orvane_le32s(q + 4), orvane_le16s(q + 8), q[10], q[11]};
    }
    rules->item_boxes = race->item_boxes;
    rules->item_box_count = count;
    return 1;
}

// Fills the course's coins from four-byte rows. Every row must begin with the marker byte, and as
// with item boxes the whole list is checked before any of it is stored.
int parse_course_coins(const orvane_asset_pack_section* s, orvane_recovered_race* race, orvane_race_rules* rules) {
    uint32_t count = 0;
    if (race == nullptr || rules == nullptr || !list_header(s, "CIN1", &count)) return 0;
    if (count > ORVANE_COURSE_COIN_MAX || s->size != kListHeaderSize + kCoinSize * count) return 0;
    const uint8_t* rows = s->data + kListHeaderSize;
    for (uint32_t i = 0; i < count; ++i)
        if (rows[kCoinSize * i] != kCoinMarker) return 0;
    std::memset(race->coins, 0, sizeof race->coins);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* q = rows + kCoinSize * i;
        orvane_course_coin& coin = race->coins[i];
        // Cells are 8 pixels; positions are 16.16 pixels at the cell's corner.
        coin.x_q16 = static_cast<int32_t>(uint32_t(q[1]) * 8u << 16);
        // A row byte of 5 gives 5 * 8 = 40 pixels, stored as 40 << 16 = 2621440. The largest cell,
        // 255, gives 2040 pixels, which still fits the signed 32-bit value.
        coin.y_q16 = static_cast<int32_t>(uint32_t(q[2]) * 8u << 16);
        coin.attribute = q[3];
    }
    rules->coins = race->coins;
    rules->coin_count = count;
    return 1;
}

// Fills the start grid. The route mode must come from a rules payload that is already parsed,
// since it decides whether the battle grid size is allowed.
int parse_gp_grid(const orvane_asset_pack_section* s, uint32_t route_mode, orvane_recovered_race* race,
                  orvane_race_rules* rules) {
    uint32_t count = 0;
    if (race == nullptr || rules == nullptr || !list_header(s, "GPG1", &count)) return 0;
    // A grid of the race size is accepted in any route mode, one of the battle size only in mode
    // 3, and any other count is refused.
    const bool race_grid = count == ORVANE_START_GRID_SLOTS;
    const bool battle_grid = count == ORVANE_BATTLE_START_GRID_SLOTS && route_mode == 3;
    if (!(race_grid || battle_grid) || s->size != kListHeaderSize + kGridSlotSize * count) return 0;
    const uint8_t* rows = s->data + kListHeaderSize;
    // The third word of a slot is stored in 32 bits but must fit in 16.
    for (uint32_t i = 0; i < count; ++i)
        if (orvane_le32(rows + kGridSlotSize * i + 8) > 65535) return 0;
    std::memset(race->start_grid, 0, sizeof race->start_grid);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* q = rows + kGridSlotSize * i;
        race->start_grid[i] = orvane_start_grid_slot{orvane_le32s(q), orvane_le32s(q + 4), orvane_le32(q + 8)};
    }
    rules->start_grid = race->start_grid;
    rules->start_grid_count = count;
    return 1;
}

// Decodes the default time trial records. Each takes four bytes: a class below 8, a zero byte and
// a 16-bit time, which must be at least 1 and within the limit.
int parse_default_records(const orvane_asset_pack_section* s, orvane_recovered_race* race) {
    if (!has_payload(s) || race == nullptr || s->version != 1 || s->size != kDefaultRecordsSize) return 0;
    const uint8_t* p = s->data;
    if (!orvane_tag_is(p, "TTR1") || orvane_le32(p + 4) != ORVANE_DEFAULT_RECORD_COUNT) return 0;
    uint16_t previous = 0;
    for (uint32_t i = 0; i < ORVANE_DEFAULT_RECORD_COUNT; ++i) {
        const uint8_t* q = p + 8 + 4 * i;
        const uint16_t time = orvane_le16(q + 2);
        if (q[0] >= kClassCount || q[1] != 0 || time < 1 || time > ORVANE_DEFAULT_RECORD_MAX_TIME) return 0;
        // The five race records are ranked; the sixth, the lap record, stands apart.
        if (i > 0 && i < 5 && time < previous) return 0;
        // Equal times pass, because only a smaller one is refused: 100, 120, 120 is a valid
        // ranking, 100, 120, 110 is not.
        previous = time;
    }
    for (uint32_t i = 0; i < ORVANE_DEFAULT_RECORD_COUNT; ++i) {
        const uint8_t* q = p + 8 + 4 * i;
        race->default_records[i] = orvane_default_time_trial_record{q[0], q[1], orvane_le16(q + 2)};
    }
    return 1;
}

// Returns kOk or the status of the first step that fails. Nothing is rolled back on failure, so
// both records may then hold partial data and must not be used.
int orvane_recovered_pack_open_race(const orvane_asset_pack* pack, const orvane_content_selection* selection,
                                    orvane_recovered_race* race, orvane_race_rules* rules) {
    if (pack == nullptr || selection == nullptr || race == nullptr || rules == nullptr) return kInvalidArgument;
    // Later steps set a pointer or count only when its data is there and count on this zeroing for
    // the rest.
    std::memset(race, 0, sizeof *race);
    std::memset(rules, 0, sizeof *rules);
    // The class indexes the class rows and voices below; a selection never holds a larger one.
    const uint32_t character_class = selection->character_class;
    if (character_class >= kClassCount) return kInvalidArgument;
    // Mode 0 runs without the drift rules, modes 1 and 2 require them, and mode 2 also requires
    // their air rules to be enabled.
    if (pack->handling_mode > 2) return kUnsupported;
    const uint32_t course_id = selection->course_id;
    orvane_asset_pack_section section;
    int found;

    // Modern handling decodes its drift rules first: without them nothing else is worth reading.
    if (pack->handling_mode != 0) {
        found = orvane_asset_pack_find_section(pack, ORVANE_KIND_MODERN_DRIFT_RULES, 1, &section);
        // An absent section is reported as missing, any other lookup failure as a bad payload.
        if (found == ORVANE_ASSET_PACK_NOT_FOUND) return kMissing;
        if (found != ORVANE_ASSET_PACK_OK) return kBad;
        if (!orvane_modern_drift_asset_open(&section, &race->modern_drift_rules)) return kBad;
        race->modern_drift_air = orvane_modern_air_rules_enabled(&race->modern_drift_rules.air) ? 1 : 0;
        if (pack->handling_mode == 2 && !race->modern_drift_air) return kBad;
        rules->modern_drift_rules = &race->modern_drift_rules;
    }

    found = find_optional(pack, ORVANE_KIND_DEFAULT_TIME_TRIAL_RECORDS, course_id, &section);
    if (found < 0) return kBad;
    if (found) {
        if (!parse_default_records(&section, race)) return kBad;
        rules->default_records = race->default_records;
    }

    // The chain stops at the first loader that reports failure. The pointers that the loaders set
    // in the rules are read again later, impact_effect for one by fill_driver_tables.
    if (!orvane_impact_effect_asset_load(pack, &race->impact_effect, &rules->impact_effect) ||
        !orvane_coin_effect_asset_load(pack, &race->coin_effect, &rules->coin_effect) ||
        !orvane_surface_trail_asset_load(pack, &race->surface_trail, &rules->surface_trail) ||
        !orvane_recovery_fx_asset_load(pack, &race->recovery_fx, &rules->recovery_fx) ||
        !orvane_recovery_fx_ice_gate(pack, course_id, &rules->ice_gate) ||
        !orvane_weather_asset_load(pack, course_id, &race->weather, &rules->weather) ||
        !orvane_finish_asset_load(pack, &race->finish, &rules->finish) ||
        !orvane_character_view_asset_load(pack, &race->character_view, &rules->character_view) ||
        !orvane_ambient_asset_load(pack, selection, &race->ambient, &rules->ambient, &rules->ambient_palette))
        return kBad;

    found = find_optional(pack, ORVANE_KIND_SKY, selection->sky_id, &section);
    if (found < 0) return kBad;
    if (found && orvane_sky_asset_open_motion(&section, &race->sky_motion, &rules->sky_motion) != ORVANE_SKY_ASSET_OK)
        return kBad;

    if (!parse_driver_art(pack, race, &rules->driver_art) || !parse_driver_affine(pack, race, &rules->driver_affine))
        return kBad;

    // The lookup comes first so that a pack without the section is accepted while one with an
    // unreadable section is refused. The flag decides further down whether the rules get a pointer
    // or null.
    race->hazard_sound_rules_loaded = 0;
    found = find_optional(pack, ORVANE_KIND_HAZARD_SOUND_RULES, 1, &section);
    if (found < 0) return kBad;
    if (found) {
        if (!orvane_hazard_sound_rules_load(pack, &race->hazard_sound_rules)) return kBad;
        race->hazard_sound_rules_loaded = 1;
    }
    race->engine_sound_rules_loaded = 0;
    found = find_optional(pack, ORVANE_KIND_ENGINE_SOUND_RULES, 1, &section);
    if (found < 0) return kBad;
    if (found) {
        if (!orvane_engine_sound_rules_load(pack, &race->engine_sound_rules)) return kBad;
        race->engine_sound_rules_loaded = 1;
    }

    // These calls only fill the race record. Whether the driver gets to see each rule set is
    // decided by the validity tests in fill_driver_tables.
    if (!parse_shell_orbit_rules(pack, &race->shell_orbit_rules) || !parse_banana_rules(pack, &race->banana_rules) ||
        !parse_red_shell_rules(pack, &race->red_shell_rules) ||
        !parse_green_shell_rules(pack, &race->green_shell_rules) || !parse_fantel_rules(pack, &race->fantel_rules) ||
        !parse_item_status_rules(pack, &race->item_status_rules) ||
        !parse_mushroom_rules(pack, &race->mushroom_rules))
        return kBad;
    if (!orvane_recovered_gp_scoring(pack, &race->gp_scoring) ||
        !parse_player_item_odds(pack, &race->player_item_odds) ||
        !parse_roulette_rules(pack, &race->roulette_rules))
        return kBad;

    // The sections every race needs.
    orvane_asset_pack_section rules_section, route_section, world_section, material_section, motion_section,
        collision_section, objects_section;
    // Most required sections are looked up by an id of their own from the selection, so courses
    // can share them; the objects go by the course id. Any lookup failure here counts as a missing
    // section.
    const struct {
        uint32_t kind;
        uint32_t content_id;
        orvane_asset_pack_section* out;
    } required[] = {
        {ORVANE_KIND_RACE_RULES, selection->rules_id, &rules_section},
        {ORVANE_KIND_ROUTE, selection->route_id, &route_section},
        {ORVANE_KIND_WORLD, selection->world_id, &world_section},
        {ORVANE_KIND_COURSE_MATERIAL, selection->material_id, &material_section},
        {ORVANE_KIND_DRIVER_MOTION, selection->motion_id, &motion_section},
        {ORVANE_KIND_COLLISION_RULES, selection->collision_id, &collision_section},
        {ORVANE_KIND_COURSE_OBJECTS, course_id, &objects_section},
    };
    for (const auto& r : required)
        if (orvane_asset_pack_find_section(pack, r.kind, r.content_id, r.out) != ORVANE_ASSET_PACK_OK) return kMissing;

    const int actors = orvane_course_actors_load(pack, course_id, &race->course_actors, &rules->actor_lists);
    // The loader's nonzero result is passed on unchanged as this function's own status.
    if (actors != 0) return actors;

    orvane_asset_pack_section coins_section, grid_section;
    // For coins and the start grid every lookup failure counts as absence, unlike the sections
    // that go through find_optional.
    const bool has_coins =
        orvane_asset_pack_find_section(pack, ORVANE_KIND_COINS, course_id, &coins_section) == ORVANE_ASSET_PACK_OK;
    const bool has_grid = orvane_asset_pack_find_section(pack, ORVANE_KIND_GP_START_GRID, course_id, &grid_section) ==
                          ORVANE_ASSET_PACK_OK;

    orvane_race_session_setup& setup = rules->setup;
    // The || operators keep this order: parse_rules has to run first, because parse_route tests
    // the start checkpoint that it stores.
    if (!parse_rules(&rules_section, &setup) || !parse_route(&route_section, race, &setup) ||
        !parse_world(&world_section, race) || !parse_material(&material_section, race) ||
        !parse_motion(&motion_section, race) || !parse_collision(&collision_section, race) ||
        !parse_course_objects(&objects_section, race, rules) ||
        (has_coins && !parse_course_coins(&coins_section, race, rules)))
        return kBad;
    if (has_grid && !parse_gp_grid(&grid_section, setup.route_mode, race, rules)) return kBad;

    // Only a 2D race of this very course, for a class the game knows, is supported.
    orvane_time_trial_record_key& key = setup.record_key;
    // These tests use the key as the payload gave it, so they must come before the words are
    // overwritten below. The class word only has to be in range, since the selection's class
    // replaces it.
    if (key.words[kKeyCourseWord] != course_id || key.words[kKeyCourseKindWord] != selection->course_kind ||
        key.words[kKeyRaceWord] != kKeyRaceValue || key.words[kKeyClassWord] >= kClassCount)
        return kUnsupported;

    // The record key: records of different handling, drivers or content never mix.
    if (rules->modern_drift_rules) {
        // Without drift rules, words 2 and 3 keep the values from the rules payload.
        key.words[kKeyModernWords] = race->modern_drift_rules.identity_1;
        key.words[kKeyModernWords + 1] = race->modern_drift_rules.identity_2;
    }
    key.words[kKeyClassWord] = character_class;
    orvane_content_character registered;
    // A nonzero roster driver marks a racer who is not the character registered for the class. It
    // is 0 for the registered character, for ids of 256 and above, and when the class lookup
    // fails.
    if (orvane_content_registry_find_character_class(pack, character_class, &registered) == ORVANE_CONTENT_OK)
        setup.roster_driver = selection->character_id < 256 && selection->character_id != registered.character_id
                                  ? selection->character_id
                                  : 0;
    orvane_content_character voice;
    // The class is stored plus one, and only when it differs from the racer's own: a voice driver
    // of class 2 gives 3. fill_driver_tables takes the one off again, so this has to be settled
    // before that call.
    if (orvane_content_registry_voice_driver(pack, selection->character_id, &voice) == ORVANE_CONTENT_OK &&
        voice.character_class < kClassCount && voice.character_class != character_class)
        rules->voice_class = static_cast<uint8_t>(voice.character_class + 1);
    if (rules->modern_drift_rules) {
        // The digest covers the prefix without its closing zero byte, followed by the pack's
        // digest. The same pack therefore gives different keys with and without the drift rules.
        const uint8_t* buffers[2] = {reinterpret_cast<const uint8_t*>(kModernDigestPrefix), pack->deterministic_sha256};
        const uint64_t lengths[2] = {sizeof kModernDigestPrefix - 1, sizeof pack->deterministic_sha256};
        orvane_asset_pack_sha256(buffers, lengths, 2, key.content_digest);
    } else {
        std::memcpy(key.content_digest, pack->deterministic_sha256, sizeof key.content_digest);
    }

    // What the race session takes from the motion tables.
    const orvane_driver_motion_group& motion = race->driver_motion;
    if (motion.profile_length >= ORVANE_MOTION_PROFILE_HEAD_SIZE) setup.class_motion_profile = motion.profile_head;
    if (motion.has_v8) {
        setup.rival_class_rows = &motion.rival_rows[0][0];
        // The boost speed table overlays the line-up table's first 112 bytes.
        const uint8_t* lineup =
            reinterpret_cast<const uint8_t*>(&motion) + offsetof(orvane_driver_motion_group, rival_rows);
        // The table is rebuilt from raw little-endian bytes, four per entry, so entry 1 comes from
        // bytes 4 to 7 of the line-up rows.
        for (uint32_t i = 0; i < ORVANE_GP_BOOST_SPEED_TABLE_LENGTH; ++i)
            race->boost_speed_table[i] = orvane_le32s(lineup + 4 * i);
        rules->roster_tables.boost_speed_table = race->boost_speed_table;
        rules->roster_tables.boost_speed_length = ORVANE_GP_BOOST_SPEED_TABLE_LENGTH;
    }
    // The same extra values also serve the driver as over_target_acceleration; a change to them
    // reaches both users.
    if (motion_section.version >= 5) {
        rules->roster_tables.cpu_turn_table = motion.extra_values;
        rules->roster_tables.cpu_turn_length = ORVANE_GP_CPU_TURN_TABLE_LENGTH;
    }
    if (motion.deceleration_count) {
        setup.finished_deceleration = motion.deceleration;
        setup.finished_deceleration_count = motion.deceleration_count;
    }

    // Everything this call reads is in place by now: the parsed sections, the loaders' pointers
    // and the voice class.
    fill_driver_tables(*race, *rules, character_class, motion_section.version, read_material_words(material_section));

    // Scoring is handed over unconditionally, whereas the tables below become null when their flag
    // or count is 0.
    rules->gp_scoring = &race->gp_scoring;
    rules->hazard_sound_rules = race->hazard_sound_rules_loaded ? &race->hazard_sound_rules : nullptr;
    rules->engine_sound_rules = race->engine_sound_rules_loaded ? &race->engine_sound_rules : nullptr;
    rules->roulette_rules = race->roulette_rules.present ? &race->roulette_rules : nullptr;
    rules->player_item_odds = race->player_item_odds.present ? &race->player_item_odds : nullptr;
    const orvane_course_item_tables& items = race->course_item_tables;
    rules->balloon_item_tables = items.battle_odds_present ? &items.battle_odds : nullptr;
    if (items.cpu_item_table_count) {
        rules->cpu_item_tables = items.cpu_item_tables;
        rules->cpu_item_table_count = items.cpu_item_table_count;
    }
    if (motion.class_profile_count) {
        rules->class_motion_profiles = motion.class_profiles;
        rules->class_motion_profile_count = motion.class_profile_count;
    }
    // The row index is in range because the class was tested at the top of the function.
    rules->motion_a_row = motion.motion_a[character_class];
    rules->motion_a_row_length = ORVANE_MOTION_CLASS_ROW_LENGTH;
    // One value per character: the motion table's per-character values when it holds 16.
    if (motion.per_character_length >= ORVANE_PER_CHARACTER_TABLE_LENGTH * 2) {
        rules->per_character_table = motion.per_character;
        rules->per_character_count = ORVANE_PER_CHARACTER_TABLE_LENGTH;
    }

    // The driver starts from the position and heading of the rules payload; fields not set here
    // keep the zeros from the start of the function.
    orvane_driver& driver = rules->initial_driver;
    driver.position.position_x_q16 = setup.start_x_q16;
    driver.position.position_y_q16 = setup.start_y_q16;
    // The unsigned heading is reinterpreted as signed, so 0xC000 becomes -16384.
    driver.kart.heading = static_cast<int16_t>(setup.start_heading);
    driver.auto_accel.auto_table_row = static_cast<uint8_t>(character_class);
    driver.item_cue_flags_58 = 0x10;
    driver.input.input_speed_level = 5;
    driver.full_rules = 1;
    if (motion_section.version >= 5) {
        // Before motion version 5 the base speed stays 0 and the input hold stays off.
        driver.input.input_base_speed_q16 = static_cast<int32_t>(motion.top_speed);
        driver.input_hold = 1;
    }

    // The race official's configuration is optional even when its lookup fails.
    if (!parse_race_official(pack, race, &rules->cirrel_start_values, &rules->finish_cirrel_rules,
                             &rules->item_art_intro))
        return kBad;
    return kOk;
}
