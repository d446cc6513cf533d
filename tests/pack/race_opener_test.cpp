// The race opener over synthetic course packs: what a valid course fills, which status each
// missing, malformed or unsupported section gives, and in which order the sections are read.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/sha.h"
#include "pack/race_opener.h"
#include "support/allocation_counter.h"
#include "support/synthetic_course.h"

namespace {

using entries_t = std::vector<raw_pack_entry>;

// Id of the course-level sections in the synthetic packs. The patch helpers take kind, id and
// offset, so this is their second number. Sections not tied to one course, such as MOT1 (kind 13)
// and COL1 (kind 14), are addressed with a literal 1 instead, which happens to be the same value.
constexpr uint32_t kCourse = 1;

// Builds a pack from the spec, opens it and returns the status with both records. The pack is
// destroyed on return, so a test may follow pointers into the records but not
// terrain_plane_in_use, which points into the pack image. A test that needs the image or the
// pack's digest uses open_kept.
synthetic_course_race open_spec(const synthetic_course_spec& spec, uint8_t handling_mode = 0) {
    auto pack = synthetic_course_pack_make(spec);
    EXPECT_EQ(pack->status, 0);
    // The handling mode is a field of the view, not part of the written sections, so it is set
    // after the pack is made and before it is opened.
    pack->view.handling_mode = handling_mode;
    return synthetic_course_open(*pack);
}

// Opens a pack written from explicit section entries, which lets a test damage payload bytes,
// versions or the section list after the spec has been turned into entries. The selection is
// passed separately because a test may need one that disagrees with the entries. Only the status
// is returned; the records go away with the pack.
int open_entries(const entries_t& entries, const orvane_content_selection& selection, uint8_t handling_mode = 0) {
    auto pack = synthetic_course_pack_write(entries, selection);
    EXPECT_EQ(pack->status, 0);
    pack->view.handling_mode = handling_mode;
    return synthetic_course_open(*pack).status;
}

// Checks raw bytes, padding included, so it holds for a record only if the whole object was
// cleared and not just its named fields. A size of 0 gives true.
bool all_zero(const void* p, size_t size) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < size; ++i)
        if (b[i] != 0) return false;
    return true;
}

// A pack whose minimal course is open, kept alive with its records.
struct opened {
    // Declared before the records so that it is destroyed after them: members are destroyed in
    // reverse order, and the records hold pointers into this pack's image.
    std::unique_ptr<synthetic_course_pack> pack;
    synthetic_course_race r;
};

// Same steps as open_spec, but the pack is returned beside the records. The pack sits on the heap
// behind a unique_ptr, so returning the struct does not move the image and the addresses stored in
// the records stay valid.
opened open_kept(const synthetic_course_spec& spec, uint8_t handling_mode = 0) {
    opened o;
    o.pack = synthetic_course_pack_make(spec);
    EXPECT_EQ(o.pack->status, 0);
    o.pack->view.handling_mode = handling_mode;
    o.r = synthetic_course_open(*o.pack);
    return o;
}

}  // namespace

// Codes 0 to 4 have names of their own; a value just past the range and a negative one both give
// invalid_status, so the function must not index a table with an unchecked code.
TEST(RaceOpener, StatusNames) {
    EXPECT_STREQ(orvane_recovered_pack_status_name(0), "ok");
    EXPECT_STREQ(orvane_recovered_pack_status_name(1), "invalid_argument");
    EXPECT_STREQ(orvane_recovered_pack_status_name(2), "missing_section");
    EXPECT_STREQ(orvane_recovered_pack_status_name(3), "bad_payload");
    EXPECT_STREQ(orvane_recovered_pack_status_name(4), "unsupported_content");
    EXPECT_STREQ(orvane_recovered_pack_status_name(5), "invalid_status");
    EXPECT_STREQ(orvane_recovered_pack_status_name(-1), "invalid_status");
}

// Pins the complete result for the smallest valid course. Most pointer checks compare addresses
// rather than contents: the rules record is a set of views into the race record, so the race
// record must stay in place for as long as the rules are used.
TEST(RaceOpener, MinimalCourseFillsTheRaceRecordAndRules) {
    opened o = open_kept({});
    ASSERT_EQ(o.r.status, 0);
    const orvane_recovered_race& race = *o.r.race;
    const orvane_race_rules& rules = *o.r.rules;
    const orvane_race_session_setup& s = rules.setup;

    // Race rules and route.
    EXPECT_EQ(s.points, race.route);
    // The count covers the first route alone. Further routes are counted by variant_count and
    // begin at route[256], well away from these six points.
    EXPECT_EQ(s.point_count, 6u);
    EXPECT_EQ(race.route[0].x, 800);
    EXPECT_EQ(race.route[0].y, 400);
    EXPECT_EQ(race.route[5].x, 800);
    EXPECT_EQ(race.route[5].y, 600);
    EXPECT_EQ(s.row_table, race.route_lanes);
    EXPECT_EQ(s.row_table_size, 6u);
    EXPECT_EQ(race.route_lanes[5], 5);
    // The pointer is set although the course has one route and the count is 0. A reader must
    // therefore go by variant_count and not by the pointer; only a version-1 route leaves the
    // pointer null, as RouteVersions shows.
    EXPECT_EQ(s.variant_points, &race.route[256]);
    EXPECT_EQ(s.variant_count, 0u);
    EXPECT_EQ(s.cpu_target_rows, race.cpu_target_rows);
    EXPECT_EQ(s.cpu_target_row_count, 40u);
    EXPECT_EQ(s.route_start_offsets, race.route_start_offsets);
    EXPECT_EQ(s.route_start_mask, 0);
    // Positions are 16.16 fixed point: 0x3200000 is 800 << 16 and the y below, 0x2300000, is 560
    // << 16. The finish line at 0x2000000 is y 512 in the same form.
    EXPECT_EQ(s.start_x_q16, 0x3200000);
    EXPECT_EQ(s.start_y_q16, 0x2300000);
    EXPECT_EQ(s.start_heading, 0);
    // Checkpoint 5 agrees with the zone of the start cell: the raster byte checked below is 0x85,
    // whose low bits are 5. The raw value beside it stays 0 on a race course, while the battle
    // arena test expects 0x85 there.
    EXPECT_EQ(s.start_checkpoint, 5);
    EXPECT_EQ(s.start_checkpoint_raw, 0);
    EXPECT_EQ(s.route_mode, 1u);
    EXPECT_EQ(s.progress_mode, 1u);
    EXPECT_EQ(s.finish_line_y_q16, 0x2000000);
    EXPECT_EQ(s.lap_count, 3);
    EXPECT_EQ(s.countdown_ticks, 3);
    EXPECT_EQ(s.rescue_penalty_ticks, 60);
    EXPECT_EQ(s.item_strength_cap, 8);
    // Words 2 and 3 are 0 in faithful handling and take the drift rules' identity in modern
    // handling. Word 6 is the character class, here 0; the full-course test sees it become 2.
    const uint32_t key[8] = {1, 1, 0, 0, 2, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.record_key.words[i], key[i]) << i;
    // In faithful handling the key carries the pack's own digest unchanged. Modern handling
    // replaces it with a hash derived from it, as ModernHandling checks.
    EXPECT_EQ(std::memcmp(s.record_key.content_digest, o.pack->view.deterministic_sha256, 32), 0);
    EXPECT_EQ(s.roster_driver, 0u);
    EXPECT_EQ(s.class_motion_profile, race.driver_motion.profile_head);
    EXPECT_EQ(s.rival_class_rows, &race.driver_motion.rival_rows[0][0]);
    EXPECT_EQ(s.finished_deceleration, race.driver_motion.deceleration);
    EXPECT_EQ(s.finished_deceleration_count, 8u);

    // World: planes copied, the plane in use inside the pack payload, views over the copies.
    EXPECT_EQ(race.track_raster.cells, race.track_raster_plane);
    // The raster has 64 x 64 cells of 16 pixels and the terrain grid 128 x 128 cells of 8 pixels,
    // so both cover the same 1024 x 1024 pixels. The cell lookups further down divide by 16 and by
    // 8 for this reason.
    EXPECT_EQ(race.track_raster.width, 64u);
    EXPECT_EQ(race.track_raster.height, 64u);
    EXPECT_EQ(race.track_raster.cells_size, 4096u);
    EXPECT_EQ(race.track_raster.zone_count, 0);
    EXPECT_EQ(race.track_raster.zone_offset, 0);
    EXPECT_EQ(race.terrain_grid.data, race.terrain_plane);
    EXPECT_EQ(race.terrain_grid.stride, 128u);
    EXPECT_EQ(race.terrain_grid.width, 128u);
    EXPECT_EQ(race.terrain_grid.height, 128u);
    // The terrain exists twice: as a copy in the race record and as the original bytes in the pack
    // payload. The two bounds checks prove that terrain_plane_in_use addresses the pack image and
    // not the copy, which is why this test keeps its pack alive.
    const uint8_t* image = o.pack->image.data();
    ASSERT_GT(race.terrain_plane_in_use, image);
    ASSERT_LT(race.terrain_plane_in_use, image + o.pack->image.size());
    EXPECT_EQ(std::memcmp(race.terrain_plane_in_use, race.terrain_plane, 128 * 128), 0);
    // In the payload the raster ends exactly where the terrain begins, so stepping back 64 x 64 =
    // 4096 bytes from the terrain reaches the raster's first cell.
    EXPECT_EQ(std::memcmp(race.terrain_plane_in_use - 4096, race.track_raster_plane, 4096), 0);
    // The start cell (800, 560) lies in finish-side zone 5 of the raster, on road terrain.
    EXPECT_EQ(race.track_raster_plane[(560 / 16) * 64 + 800 / 16], 0x85);
    // Worked out, the raster index is 35 * 64 + 50 = 2290 and the terrain index 70 * 128 + 100 =
    // 9060. The terrain byte 1 is in turn an index into the material table, whose entry 1 is
    // checked below to be 0x40.
    EXPECT_EQ(race.terrain_plane[(560 / 8) * 128 + 800 / 8], 1);

    // Collision tables and their views.
    EXPECT_EQ(race.collision.vector_offset_x[0], 0x10000);
    // The synthetic x offsets count up from 0x10000 and the y offsets are negative, so different
    // values at different indexes reveal a table read from the wrong offset or with the x and y
    // tables swapped.
    EXPECT_EQ(race.collision.vector_offset_x[7], 0x10007);
    EXPECT_EQ(race.collision.vector_offset_y[1], -0x10001);
    EXPECT_EQ(race.collision.alternate_effect_x[0], -8);
    EXPECT_EQ(race.collision.normal_resultant_y[3], 43);
    EXPECT_EQ(race.collision.normal_response[7], -0x8000);
    // Only three of the collision tables get a view, in this order: x offsets, y offsets, normal
    // response. The driver tables later point at view 2 for the response, so the order of the
    // views is part of the contract.
    EXPECT_EQ(race.collision_views[0].entries, race.collision.vector_offset_x);
    EXPECT_EQ(race.collision_views[1].entries, race.collision.vector_offset_y);
    EXPECT_EQ(race.collision_views[2].entries, race.collision.normal_response);
    EXPECT_EQ(race.collision_views[2].count, 8u);

    // Item boxes; no coins, grid, records or optional assets.
    ASSERT_EQ(rules.item_boxes, race.item_boxes);
    ASSERT_EQ(rules.item_box_count, 2u);
    // Box positions are whole pixels in the spec and 16.16 in the record, hence the shift by 16.
    EXPECT_EQ(race.item_boxes[1].x_q16, 600 << 16);
    EXPECT_EQ(race.item_boxes[1].y_q16, 200 << 16);
    // -30720 is 0x8800 read as a signed 16-bit value. The malformed cases show that 0x8801 is
    // refused, and likewise that the last byte may be 30, as here, but not 31.
    EXPECT_EQ(race.item_boxes[1].kind, -30720);
    EXPECT_EQ(race.item_boxes[1].parameter, 2);
    EXPECT_EQ(race.item_boxes[1].last, 30);
    // Each group absent from the pack shows as a null pointer, with a count of 0 where there is
    // one, and the open still succeeds. GP scoring is the exception: it falls back to a default
    // table and its pointer is set.
    EXPECT_EQ(rules.coins, nullptr);
    EXPECT_EQ(rules.coin_count, 0u);
    EXPECT_EQ(rules.start_grid, nullptr);
    EXPECT_EQ(rules.start_grid_count, 0u);
    EXPECT_EQ(rules.default_records, nullptr);
    EXPECT_EQ(rules.sky_motion, nullptr);
    EXPECT_EQ(rules.ambient, nullptr);
    EXPECT_EQ(rules.ambient_palette, nullptr);
    EXPECT_EQ(rules.impact_effect, nullptr);
    EXPECT_EQ(rules.character_view, nullptr);
    EXPECT_EQ(rules.ice_gate, 0);
    EXPECT_EQ(rules.driver_art, nullptr);
    EXPECT_EQ(rules.driver_affine, nullptr);
    EXPECT_EQ(rules.cirrel_start_values, nullptr);
    EXPECT_EQ(rules.finish_cirrel_rules, nullptr);
    EXPECT_EQ(rules.hazard_sound_rules, nullptr);
    EXPECT_EQ(rules.engine_sound_rules, nullptr);
    EXPECT_EQ(rules.roulette_rules, nullptr);
    EXPECT_EQ(rules.player_item_odds, nullptr);
    EXPECT_EQ(rules.modern_drift_rules, nullptr);
    EXPECT_EQ(rules.actor_lists.props, nullptr);
    // A pack without points gets the default table.
    ASSERT_EQ(rules.gp_scoring, &race.gp_scoring);
    EXPECT_EQ(race.gp_scoring.retry_credits, 3);

    // The material's course-level blocks (version 16).
    EXPECT_EQ(rules.balloon_item_tables, &race.course_item_tables.battle_odds);
    EXPECT_EQ(rules.cpu_item_tables, race.course_item_tables.cpu_item_tables);
    EXPECT_EQ(rules.cpu_item_table_count, 3u);
    EXPECT_EQ(rules.class_motion_profiles, race.driver_motion.class_profiles);
    EXPECT_EQ(rules.class_motion_profile_count, 3u);
    // The row is chosen by character class: class 0 takes row 0 here, and the full-course test
    // expects motion_a[2] for class 2.
    EXPECT_EQ(rules.motion_a_row, race.driver_motion.motion_a[0]);
    EXPECT_EQ(rules.motion_a_row_length, 16u);
    // 0 stands for a driver who has no voice class of his own. A roster driver stores his voice
    // class plus 1, so voice class 0 remains distinct from none.
    EXPECT_EQ(rules.voice_class, 0);

    // Driver tables.
    const orvane_driver_tables& t = rules.driver_tables;
    const orvane_driver_motion_group& m = race.driver_motion;
    EXPECT_EQ(t.progress_callback, nullptr);
    EXPECT_EQ(t.course_props, nullptr);
    EXPECT_EQ(t.coast_acceleration, m.speed);
    EXPECT_EQ(t.coast_acceleration_count, 64u);
    EXPECT_EQ(t.brake_acceleration_a, m.short_first);
    EXPECT_EQ(t.brake_acceleration_b, m.short_second);
    EXPECT_EQ(t.forward_response_factors, m.short_third);
    EXPECT_EQ(t.forward_response_factor_count, 8u);
    // The casts to void pointers compare addresses alone: the table must start at the row of the
    // selected class, which is row 0 for this course.
    EXPECT_EQ(static_cast<const void*>(t.forward_acceleration), m.motion_b[0]);
    EXPECT_EQ(t.forward_acceleration_count, 16u);
    EXPECT_EQ(t.surface_speed_limits, m.speed_values);
    EXPECT_EQ(t.surface_speed_limit_count, 16u);
    EXPECT_EQ(t.response_table, &m.response_rules);
    EXPECT_EQ(static_cast<const void*>(t.steering), m.ten_values);
    EXPECT_EQ(t.steering_count, 10u);
    EXPECT_EQ(t.steering_response, m.per_character);
    EXPECT_EQ(t.steering_response_count, 16u);
    ASSERT_EQ(t.sine, m.sine);
    EXPECT_EQ(t.sine_count, 1024u);
    // Entry 256 of 1024 is a quarter turn, where the sine is 1. It is stored as 32768, or 1 << 15,
    // one more than a signed 16-bit value can hold, so the table needs a wider element type.
    EXPECT_EQ(t.sine[256], 32768);
    EXPECT_EQ(t.raster, &race.track_raster);
    EXPECT_EQ(t.material, &race.track_material);
    EXPECT_EQ(race.track_material.table[1], 0x40);  // the loop course's road
    EXPECT_EQ(t.driver_affine, nullptr);
    EXPECT_EQ(t.impact_parameters, nullptr);
    EXPECT_EQ(t.driver_art, nullptr);
    EXPECT_EQ(t.terrain_grid, &race.terrain_grid);
    EXPECT_EQ(t.vector_offset_x, race.collision.vector_offset_x);
    EXPECT_EQ(t.vector_offset_y_count, 8u);
    EXPECT_EQ(t.alternate_effect_y, race.collision.alternate_effect_y);
    EXPECT_EQ(t.normal_resultant_x, race.collision.normal_resultant_x);
    EXPECT_EQ(t.normal_resultant_y_count, 4u);
    // This field points at the view and not at the table itself, unlike the x and y tables above
    // it, which are plain pointers with separate counts.
    EXPECT_EQ(t.normal_response, &race.collision_views[2]);
    EXPECT_EQ(t.over_target_acceleration, m.extra_values);
    EXPECT_EQ(t.over_target_acceleration_count, 8u);
    EXPECT_EQ(t.route_points, race.route);
    // The route must be the first member of the race record, so that the address of the points
    // equals the address of the record. Placing a field in front of it breaks this check.
    EXPECT_EQ(static_cast<const void*>(t.route_points), static_cast<const void*>(&race));
    EXPECT_EQ(t.route_point_count, 6u);
    EXPECT_EQ(t.route_directions, m.response_block);
    EXPECT_EQ(t.route_direction_count, 16384u);
    EXPECT_EQ(t.finished_deceleration, m.deceleration);
    EXPECT_EQ(t.finished_deceleration_count, 8u);
    EXPECT_EQ(t.finished_speed_rows, m.profile);
    EXPECT_EQ(t.finished_speed_rows_size, 416u);
    // Material word, byte and halfword of the version-16 material: 0x12340000, 200, 40000.
    EXPECT_EQ(t.ramp_speed_cap_q16, 0x12340000);
    // 200 and 40000 lie above the signed 8-bit and 16-bit maxima. A read that extended the sign
    // would give -56 and -25536, so these two values check that both fields are read as unsigned.
    EXPECT_EQ(t.cell_replacement_byte, 200);
    EXPECT_EQ(t.vector_surface_sound, 40000);
    // Replacement cells refer to the copy in the race record, while the line below refers to the
    // pack's original bytes. The contents are equal after opening but the addresses are not, so
    // the two pointers cannot stand in for each other.
    EXPECT_EQ(t.cell_replacement, race.terrain_plane);
    EXPECT_EQ(t.terrain_plane_in_use, race.terrain_plane_in_use);
    EXPECT_EQ(t.cell_replacement_size, 16384u);
    ASSERT_EQ(t.pan_table, race.course_material.wide_table);
    EXPECT_EQ(t.pan_table_count, 1089u);
    EXPECT_EQ(t.pan_table[0], -544);
    // No item rules in the pack: every rule pointer is null.
    EXPECT_EQ(t.mushroom_rules, nullptr);
    EXPECT_EQ(t.item_status_rules, nullptr);
    EXPECT_EQ(t.fantel_rules, nullptr);
    EXPECT_EQ(t.green_shell_rules, nullptr);
    EXPECT_EQ(t.shell_orbit_rules, nullptr);
    EXPECT_EQ(t.red_shell_rules, nullptr);
    EXPECT_EQ(t.banana_rules, nullptr);
    EXPECT_EQ(t.modern_rules, nullptr);
    // Class 0's mushroom voices (voice value v = 0x100 + v).
    EXPECT_EQ(t.boost_voice_first, 0x100);
    EXPECT_EQ(t.boost_voice_second, 0x101);

    // The initial driver: zero but for the values the opener presets.
    orvane_driver expected;
    // Clearing by memset also zeroes the padding, which the memcmp at the end compares. The check
    // covers every byte of the driver, so a newly preset field fails here until it is added to the
    // expected value.
    std::memset(&expected, 0, sizeof expected);
    // The same position as start_x_q16 and start_y_q16 in the setup: the driver is placed at the
    // course start already, before a session does anything.
    expected.position.position_x_q16 = 0x3200000;
    expected.position.position_y_q16 = 0x2300000;
    expected.auto_accel.auto_table_row = 0;
    expected.item_cue_flags_58 = 0x10;
    expected.input.input_speed_level = 5;
    expected.full_rules = 1;
    expected.input.input_base_speed_q16 = 0x30000;  // the motion tables' top speed
    // Set together with the base speed, and only when the motion tables carry a top speed, that is
    // from motion version 5. OlderMotionAndMaterialLeaveTheirTablesOut expects 0 for both with
    // earlier versions.
    expected.input_hold = 1;
    EXPECT_EQ(std::memcmp(&rules.initial_driver, &expected, sizeof expected), 0);
}

// Counterpart of the minimal course: the pack holds the optional sections too, so the pointers
// that were null there must now address the matching group in the race record. A class other than
// 0 is selected so that a row picked by a constant 0 would be noticed.
TEST(RaceOpener, FullCourseFillsEveryOptionalGroup) {
    synthetic_course_spec spec = synthetic_course_full_spec();
    spec.character_id = 3;  // the registered character of class 2
    spec.character_class = 2;
    opened o = open_kept(spec);
    ASSERT_EQ(o.r.status, 0);
    const orvane_recovered_race& race = *o.r.race;
    const orvane_race_rules& rules = *o.r.rules;
    const orvane_driver_tables& t = rules.driver_tables;

    ASSERT_EQ(rules.default_records, race.default_records);
    // Records 0 to 4 are ranked among themselves and record 5 stands apart, which is why it may
    // hold 2000 although the first ranked time is 6000.
    EXPECT_EQ(race.default_records[0].time, 6000);
    EXPECT_EQ(race.default_records[4].character_class, 4);
    EXPECT_EQ(race.default_records[5].time, 2000);

    ASSERT_EQ(rules.coins, race.coins);
    ASSERT_EQ(rules.coin_count, 3u);
    EXPECT_EQ(race.coins[0].x_q16, 480 << 16);  // cell 60 of 8 pixels
    EXPECT_EQ(race.coins[0].y_q16, 800 << 16);
    EXPECT_EQ(race.coins[2].attribute, 3);
    ASSERT_EQ(rules.start_grid, race.start_grid);
    ASSERT_EQ(rules.start_grid_count, 8u);
    EXPECT_EQ(race.start_grid[1].x_q16, 784 << 16);
    EXPECT_EQ(race.start_grid[1].y_q16, 600 << 16);

    EXPECT_EQ(rules.impact_effect, &race.impact_effect);
    EXPECT_EQ(rules.coin_effect, &race.coin_effect);
    EXPECT_EQ(rules.surface_trail, &race.surface_trail);
    EXPECT_EQ(rules.recovery_fx, &race.recovery_fx);
    EXPECT_EQ(rules.weather, &race.weather);
    EXPECT_EQ(rules.finish, &race.finish);
    EXPECT_EQ(rules.character_view, &race.character_view);
    EXPECT_EQ(rules.ice_gate, 1);  // surface sounds of version 2 naming ground byte 8
    EXPECT_EQ(rules.sky_motion, &race.sky_motion);
    EXPECT_EQ(race.sky_motion.layer_shift[2], 4);
    ASSERT_EQ(rules.ambient, &race.ambient);
    // Points inside the ambient group and not at a copy, so both pointers come from the same
    // section and are null together in a course without it.
    EXPECT_EQ(rules.ambient_palette, race.ambient.initial_palette);

    EXPECT_EQ(rules.driver_art, &race.driver_art);
    EXPECT_EQ(race.driver_art.speed_spans[3], 300);
    EXPECT_EQ(rules.driver_affine, race.driver_affine.views);
    EXPECT_EQ(t.driver_affine, &race.driver_affine);
    EXPECT_EQ(t.driver_art, &race.driver_art);
    // The impact parameters are the sequence lengths of the impact effect. They have no section of
    // their own, so a pack without the effect also leaves this driver table null, as in the
    // minimal course.
    ASSERT_EQ(t.impact_parameters, race.impact_effect.sequence_lengths);
    EXPECT_EQ(t.impact_parameter_count, 6u);
    EXPECT_EQ(t.impact_parameters[5], 12);

    EXPECT_EQ(rules.hazard_sound_rules, &race.hazard_sound_rules);
    // The group carries its own loaded flag beside the pointer in the rules, and the opener has to
    // set both.
    EXPECT_EQ(race.hazard_sound_rules_loaded, 1);
    EXPECT_EQ(rules.engine_sound_rules, &race.engine_sound_rules);
    EXPECT_EQ(race.engine_sound_rules.rev_groups[2].rev_limit, 102);

    EXPECT_EQ(t.mushroom_rules, &race.mushroom_rules);
    EXPECT_EQ(race.mushroom_rules.boost_ticks, 300);
    EXPECT_EQ(t.item_status_rules, &race.item_status_rules);
    EXPECT_EQ(t.fantel_rules, &race.fantel_rules);
    EXPECT_EQ(t.green_shell_rules, &race.green_shell_rules);
    EXPECT_EQ(t.shell_orbit_rules, &race.shell_orbit_rules);
    EXPECT_EQ(t.red_shell_rules, &race.red_shell_rules);
    EXPECT_EQ(t.banana_rules, &race.banana_rules);
    EXPECT_EQ(rules.roulette_rules, &race.roulette_rules);
    EXPECT_EQ(rules.player_item_odds, &race.player_item_odds);
    EXPECT_EQ(race.gp_scoring.points[0], 10);
    ASSERT_NE(rules.cirrel_start_values, nullptr);
    EXPECT_EQ(rules.finish_cirrel_rules, &race.finish_cirrel_rules);
    EXPECT_EQ(rules.item_art_intro, race.item_art_intro);

    // The lists are views into the course actors of the race record, as the crab pointer below
    // confirms. Each list has its own count, and a course without actors leaves the pointer null.
    EXPECT_EQ(rules.actor_lists.prop_count, 1u);
    EXPECT_EQ(rules.actor_lists.crab_count, 1u);
    EXPECT_EQ(rules.actor_lists.lava_bubble_count, 1u);
    EXPECT_EQ(rules.actor_lists.crabs, race.course_actors.crabs);

    // Class 2 everywhere the class matters; character 3 is its registered driver.
    EXPECT_EQ(rules.setup.record_key.words[6], 2u);
    // Although the class is 2 and the character 3, the id stays 0: only a character who is not the
    // registered one of his class is recorded as a roster driver.
    EXPECT_EQ(rules.setup.roster_driver, 0u);
    EXPECT_EQ(rules.voice_class, 0);
    EXPECT_EQ(rules.motion_a_row, race.driver_motion.motion_a[2]);
    EXPECT_EQ(static_cast<const void*>(t.forward_acceleration), race.driver_motion.motion_b[2]);
    // The driver's table row follows the selected class, so this preset field is not a constant;
    // the minimal course has 0 here.
    EXPECT_EQ(rules.initial_driver.auto_accel.auto_table_row, 2);
    // Each class owns two consecutive voices from 0x100 on: class 2 gets 0x100 + 2 * 2 = 0x104 and
    // the one after it.
    EXPECT_EQ(t.boost_voice_first, 0x104);
    EXPECT_EQ(t.boost_voice_second, 0x105);
}

// Separates the two classes such a driver has. His own class selects the record key, while the
// class of the character whose voice he borrows selects the boost voices and voice_class.
TEST(RaceOpener, RosterDriverGetsItsCustomIdAndVoiceClass) {
    synthetic_course_spec spec = synthetic_course_full_spec();
    spec.characters.push_back({9, 0, true, 2});  // a class-0 roster driver speaking with character 2's voice
    spec.character_id = 9;
    spec.character_class = 0;
    const synthetic_course_race r = open_spec(spec);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.rules->setup.roster_driver, 9u);
    EXPECT_EQ(r.rules->voice_class, 2);  // class 1, plus 1
    // The key keeps the driver's own class 0 although his voice comes from class 1. Otherwise a
    // borrowed voice would file his times under another class.
    EXPECT_EQ(r.rules->setup.record_key.words[6], 0u);
    // The voice class is 1, so the pair is 0x100 + 2 * 1 = 0x102 and 0x103. His own class 0 would
    // have given 0x100 and 0x101.
    EXPECT_EQ(r.rules->driver_tables.boost_voice_first, 0x102);
    EXPECT_EQ(r.rules->driver_tables.boost_voice_second, 0x103);

    // The registered character of the class is no custom character; without character rows
    // the lookup fails and the id stays 0.
    spec.character_id = 1;
    // The temporary result lives until the end of the full expression, so its rules can be read
    // here without keeping it in a variable.
    EXPECT_EQ(open_spec(spec).rules->setup.roster_driver, 0u);
}

// Each route version adds data to the one before, and what a version lacks must show as a null
// pointer or a zero count. Version 1 has one route of plain points, version 3 adds lanes, more
// routes and CPU rows, and version 4 adds the start mask and offsets.
TEST(RaceOpener, RouteVersions) {
    const std::vector<orvane_route_point> a = {{10, 20}, {30, 40}, {50, 60}, {70, 80}, {90, 100}, {110, 120}};
    // The second and third routes are the first one shifted by 1000 and 2000 in x, so any x value
    // read back tells which route and which point it came from.
    std::vector<orvane_route_point> b = a, c = a;
    for (auto& p : b) p.x += 1000;
    for (auto& p : c) p.x += 2000;

    synthetic_course_spec v1;
    v1.route.version = 1;
    v1.route.routes = {a};
    const synthetic_course_race r1 = open_spec(v1);
    ASSERT_EQ(r1.status, 0);
    EXPECT_EQ(r1.race->route[1].y, 40);
    EXPECT_EQ(r1.race->route_lanes[1], 0);  // version-1 points carry no lane
    EXPECT_EQ(r1.rules->setup.row_table_size, 6u);
    // Null here, while the minimal course has a pointer with a count of 0. The difference comes
    // from the route version and not from the number of routes.
    EXPECT_EQ(r1.rules->setup.variant_points, nullptr);
    EXPECT_EQ(r1.rules->setup.cpu_target_rows, nullptr);
    EXPECT_EQ(r1.rules->setup.cpu_target_row_count, 0u);
    EXPECT_EQ(r1.rules->setup.route_start_offsets, nullptr);

    synthetic_course_spec v3;
    v3.route.version = 3;
    v3.route.routes = {a, b, c};
    const synthetic_course_race r3 = open_spec(v3);
    ASSERT_EQ(r3.status, 0);
    const orvane_race_session_setup& s = r3.rules->setup;
    EXPECT_EQ(s.point_count, 6u);
    // The lane table covers all routes without gaps, 3 * 6 = 18 entries, and point p of route r is
    // at r * 6 + p. The points are laid out differently: route 0 from index 0, the others packed
    // from index 256.
    EXPECT_EQ(s.row_table_size, 18u);
    ASSERT_EQ(s.variant_points, &r3.race->route[256]);
    // Counts the routes after the first, so three routes give 2.
    EXPECT_EQ(s.variant_count, 2u);
    EXPECT_EQ(r3.race->route[256].x, 1010);
    EXPECT_EQ(r3.race->route[262].x, 2010);  // the third route follows the second
    // The slots between the end of the first route and index 256 stay zero, which shows that the
    // second route was not appended directly after the first.
    EXPECT_EQ(r3.race->route[6].x, 0);
    EXPECT_EQ(r3.race->route_lanes[6], 1);      // route 1, point 0: lane 1 + 0
    EXPECT_EQ(r3.race->route_lanes[17], 7);     // route 2, point 5
    EXPECT_EQ(r3.race->cpu_target_rows[5], 2);  // row 5 = 5 % 3
    EXPECT_EQ(s.cpu_target_row_count, 40u);
    EXPECT_EQ(s.route_start_offsets, nullptr);

    synthetic_course_spec v4 = v3;
    v4.route.version = 4;
    // 5 has bits 0 and 2 set, so routes 0 and 2 may have a start offset. Route 1 must then be {0,
    // 0}: the malformed cases include a non-zero offset for a route outside the mask, and a mask
    // bit for a route that does not exist.
    v4.route.start_mask = 5;
    v4.route.start_offsets = {{-3, 4}, {0, 0}, {7, -8}};
    const synthetic_course_race r4 = open_spec(v4);
    ASSERT_EQ(r4.status, 0);
    EXPECT_EQ(r4.rules->setup.route_start_mask, 5);
    ASSERT_EQ(r4.rules->setup.route_start_offsets, r4.race->route_start_offsets);
    EXPECT_EQ(r4.race->route_start_offsets[0].x, -3);
    EXPECT_EQ(r4.race->route_start_offsets[2].y, -8);
}

// Older section versions are valid input: the open succeeds and the tables they lack come out null
// or zero. Code that uses the rules must therefore check these pointers even after status 0.
TEST(RaceOpener, OlderMotionAndMaterialLeaveTheirTablesOut) {
    // One motion version with the groups expected from it. The flags build on each other, since a
    // later version keeps what the earlier ones had.
    struct case_t {
        uint32_t motion;
        bool profile;    // version 4 and later
        bool top_speed;  // version 5 and later
        bool response;   // version 8
    };
    for (const case_t c : {case_t{2, false, false, false}, case_t{4, true, false, false}, case_t{5, true, true, false},
                           case_t{8, true, true, true}}) {
        SCOPED_TRACE(c.motion);
        synthetic_course_spec spec;
        spec.motion_version = c.motion;
        const synthetic_course_race r = open_spec(spec);
        ASSERT_EQ(r.status, 0);
        const orvane_driver_tables& t = r.rules->driver_tables;
        // Route directions come with version 3, between the tested versions 2 and 4, so the
        // condition is written on the version itself instead of a flag.
        EXPECT_EQ(t.route_directions == nullptr, c.motion < 3);
        EXPECT_EQ(t.finished_speed_rows != nullptr, c.profile);
        EXPECT_EQ(r.rules->setup.class_motion_profile != nullptr, c.profile);
        EXPECT_EQ(t.surface_speed_limits != nullptr, c.top_speed);
        EXPECT_EQ(t.over_target_acceleration != nullptr, c.top_speed);
        EXPECT_EQ(r.rules->initial_driver.input_hold, c.top_speed ? 1 : 0);
        EXPECT_EQ(r.rules->initial_driver.input.input_base_speed_q16, c.top_speed ? 0x30000 : 0);
        EXPECT_EQ(t.response_table != nullptr, c.response);
        EXPECT_EQ(r.rules->setup.rival_class_rows != nullptr, c.response);
        EXPECT_EQ(t.sine[256], 32768);
        // The roster's tables beside the setup: the CPU turn table from version 5, the boost
        // speed table (the line-up table read as words) with the version-8 blocks.
        const orvane_gp_roster_tables& g = r.rules->roster_tables;
        // The same extra_values table that serves as over_target_acceleration in the driver
        // tables; the CPU turn table is a second use of it and not a copy.
        EXPECT_EQ(g.cpu_turn_table, c.top_speed ? r.race->driver_motion.extra_values : nullptr);
        EXPECT_EQ(g.cpu_turn_length, c.top_speed ? 8u : 0u);
        EXPECT_EQ(g.boost_speed_table != nullptr, c.response);
        EXPECT_EQ(g.boost_speed_length, c.response ? 28u : 0u);
        if (c.response) {
            // The line-up table is addressed as bytes here and as 32-bit words through
            // boost_speed_table. Both start at the same address, so the next check rebuilds word 0
            // from bytes 0 to 3, lowest byte first. The top byte is made unsigned before its shift
            // by 24, because a value of 128 or more would not fit a signed int.
            const uint8_t* row = r.rules->setup.rival_class_rows;
            EXPECT_EQ(g.boost_speed_table[0], static_cast<int32_t>(row[0] | row[1] << 8 | row[2] << 16 |
                                                                   static_cast<uint32_t>(row[3]) << 24));
            // Words 20 to 27 are bytes 80 to 111 of the line-up table, so the eight version-8
            // values end the 28-word boost table. The status words checked next start at byte 64,
            // which is word 16, so the word view also runs across them.
            for (int i = 0; i < 8; ++i) EXPECT_EQ(g.boost_speed_table[20 + i], r.race->driver_motion.v8_values[i]);
            // The status words of the line-up table are the version-8 words.
            EXPECT_EQ(row[64] | row[65] << 8, r.race->driver_motion.v8_words[0]);
            EXPECT_EQ(row[187], r.race->driver_motion.pair_block[15]);
        }
    }

    // A version-1 material lacks the course-level blocks that version 16 supplies, so values taken
    // from them are 0 and the tables are null. The boost voice is then 0 as well, and not the
    // 0x100 that class 0 gets otherwise.
    synthetic_course_spec spec;
    spec.material_version = 1;
    const synthetic_course_race r = open_spec(spec);
    ASSERT_EQ(r.status, 0);
    const orvane_driver_tables& t = r.rules->driver_tables;
    EXPECT_EQ(t.ramp_speed_cap_q16, 0);
    EXPECT_EQ(t.cell_replacement_byte, 0);
    EXPECT_EQ(t.vector_surface_sound, 0);
    EXPECT_EQ(t.pan_table, nullptr);
    EXPECT_EQ(t.boost_voice_first, 0);
    EXPECT_EQ(r.rules->balloon_item_tables, nullptr);
    EXPECT_EQ(r.rules->cpu_item_tables, nullptr);
    EXPECT_EQ(r.rules->cpu_item_table_count, 0u);
}

// The course kind decides which grid sizes are valid. Four slots pass here but are a bad payload
// on a race course, as the GPG1 case in kMalformed shows, while eight slots pass on both.
TEST(RaceOpener, BattleArenaTakesFourGridSlots) {
    const synthetic_course_race r = open_spec(synthetic_course_battle_spec());
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.rules->setup.route_mode, 3u);
    EXPECT_EQ(r.rules->setup.lap_count, 0);
    // The raw start value is filled for an arena, where a race course leaves it 0.
    EXPECT_EQ(r.rules->setup.start_checkpoint_raw, 0x85);
    EXPECT_EQ(r.rules->start_grid_count, 4u);
    // A race grid of eight slots is also accepted in an arena.
    synthetic_course_spec eight = synthetic_course_battle_spec();
    eight.start_grid = synthetic_default_grid(8);
    EXPECT_EQ(open_spec(eight).status, 0);
}

// The times must not fall from one ranked row to the next, but equal times are allowed, here 200
// twice. The sixth record is outside the ranking, so its 50 passes although it beats the first.
// The malformed case with 100 then 90 is the opposite of this one.
TEST(RaceOpener, DefaultRecordsRankTheFirstFiveOnly) {
    synthetic_course_spec spec;
    spec.default_records = std::vector<orvane_default_time_trial_record>{
        {0, 0, 100}, {1, 0, 200}, {2, 0, 200}, {3, 0, 300}, {4, 0, 400}, {5, 0, 50}};
    const synthetic_course_race r = open_spec(spec);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.race->default_records[5].time, 50);
}

// Each of the four pointers is checked, and a null one gives invalid_argument instead of a crash.
TEST(RaceOpener, NullArgumentsAndAnUnknownClass) {
    auto pack = synthetic_course_pack_make();
    auto race = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();
    const orvane_content_selection& sel = pack->selection;
    EXPECT_EQ(orvane_recovered_pack_open_race(nullptr, &sel, race.get(), rules.get()), 1);
    EXPECT_EQ(orvane_recovered_pack_open_race(&pack->view, nullptr, race.get(), rules.get()), 1);
    EXPECT_EQ(orvane_recovered_pack_open_race(&pack->view, &sel, nullptr, rules.get()), 1);
    EXPECT_EQ(orvane_recovered_pack_open_race(&pack->view, &sel, race.get(), nullptr), 1);
    orvane_content_selection eight = sel;
    // Class 8 in the selection is the caller's error and gives 1. Class slot 8 in the RUL1 section
    // is a matter of content and gives 4, as UnsupportedContentIsReportedQuietly checks.
    eight.character_class = 8;
    EXPECT_EQ(orvane_recovered_pack_open_race(&pack->view, &eight, race.get(), rules.get()), 1);
}

// Starts from the full course, so that the optional sections are all there and none of them can
// make up for a missing required one. The numbers are section kinds, each removed with id 1.
TEST(RaceOpener, EachRequiredSectionMissingGivesMissingSection) {
    const struct {
        const char* name;
        uint32_t kind;
    } cases[] = {{"RUL1", 3}, {"RUT1", 4}, {"WLD1", 5}, {"MAT1", 6}, {"MOT1", 13}, {"COL1", 14}, {"OBJ1", 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        synthetic_course_spec spec = synthetic_course_full_spec();
        spec.omit = {{c.kind, 1}};
        EXPECT_EQ(open_spec(spec).status, 2);
    }
    // A selection naming id 0 cannot be looked up: also a missing section.
    synthetic_course_spec spec;
    orvane_content_selection sel = synthetic_course_selection(spec);
    // The pack itself is complete here; only the selection is wrong. An id of 0 never matches a
    // section, so the result is the same as for an absent one.
    sel.collision_id = 0;
    EXPECT_EQ(open_entries(synthetic_course_entries(spec), sel), 2);
}

namespace {

// One way to damage a valid course. The edit changes the spec before the sections are generated,
// for faults the generator can write by itself; the patch changes the finished entries, for bytes,
// sizes or versions it would not produce.
struct malformed_case {
    const char* name;
    void (*edit)(synthetic_course_spec&);
    void (*patch)(entries_t&);
};

// These two do nothing. They fill the slot a case does not use, so the loop can call both
// functions without testing for null.
void none(synthetic_course_spec&) {}
void keep(entries_t&) {}

// Replaces a section's payload, keeping its kind, id and version.
void resize(entries_t& e, uint32_t kind, uint32_t id, size_t size) { synthetic_course_find(e, kind, id)->payload.resize(size); }

// Each case damages one thing in an otherwise full course. Offsets count from the start of the
// payload, so 0 is the tag. The multi-route RUT1 layout is a 16-byte header, 12 bytes per point
// (72 for six), 40 CPU rows from 88, the mask at 128 and the offsets from 132. The MOT1 top speed
// is 16.16: 0x7E00001 lies just above 2016, in line with the refused MAT1 speed of 2,017.
const malformed_case kMalformed[] = {
    // Race rules.
    {"RUL1 tag", none, [](entries_t& e) { synthetic_course_patch8(e, 3, kCourse, 0, 'X'); }},
    {"RUL1 reserved byte 67", none, [](entries_t& e) { synthetic_course_patch8(e, 3, kCourse, 67, 1); }},
    {"RUL1 extra byte 0", none, [](entries_t& e) { synthetic_course_patch8(e, 3, kCourse, 68, 0); }},
    {"RUL1 extra byte 9", none, [](entries_t& e) { synthetic_course_patch8(e, 3, kCourse, 68, 9); }},
    {"RUL1 version-2 reserved byte", none, [](entries_t& e) { synthetic_course_patch8(e, 3, kCourse, 71, 1); }},
    {"RUL1 version 1 of 72 bytes", [](synthetic_course_spec& s) { s.rules.version = 1; },
     [](entries_t& e) { resize(e, 3, kCourse, 72); }},
    // Route.
    {"RUT1 length 0", none, [](entries_t& e) { synthetic_course_patch32(e, 4, kCourse, 4, 0); }},
    {"RUT1 version 3 with 39 CPU rows",
     [](synthetic_course_spec& s) { s.route.version = 3; },
     [](entries_t& e) {
         synthetic_course_patch32(e, 4, kCourse, 12, 39);
         // The payload is cut to 16 + 72 + 39 = 127 bytes to match the changed count. Without this
         // the size check could fail first, and the case would say nothing about the number of
         // rows.
         resize(e, 4, kCourse, 16 + 6 * 12 + 39);
     }},
    {"RUT1 version 1 one byte long", [](synthetic_course_spec& s) { s.route.version = 1; },
     [](entries_t& e) { resize(e, 4, kCourse, 8 + 8 * 6 + 1); }},
    {"RUT1 length equal to the start checkpoint",
     [](synthetic_course_spec& s) {
         // Five points number the checkpoints 0 to 4, but the start checkpoint is 5. The route
         // must be longer than that number, so a length equal to it is refused.
         s.route.routes = {{{800, 400}, {800, 200}, {200, 200}, {200, 800}, {800, 800}}};
     },
     keep},
    {"RUT1 lane 256", none, [](entries_t& e) { synthetic_course_patch32(e, 4, kCourse, 16 + 8, 256); }},
    {"RUT1 CPU row naming a missing route", none,
     [](entries_t& e) { synthetic_course_patch8(e, 4, kCourse, 16 + 72, 1); }},
    {"RUT1 mask bit of a missing route", none,
     [](entries_t& e) { synthetic_course_patch32(e, 4, kCourse, 16 + 72 + 40, 2); }},
    {"RUT1 offset of an unmasked route", none,
     [](entries_t& e) { synthetic_course_patch32(e, 4, kCourse, 16 + 72 + 44, 1); }},
    // World.
    {"WLD1 raster width 0", none, [](entries_t& e) { synthetic_course_patch32(e, 5, kCourse, 4, 0); }},
    {"WLD1 raster size not width x height", none,
     [](entries_t& e) { synthetic_course_patch32(e, 5, kCourse, 8, 32); }},
    {"WLD1 one byte long", none, [](entries_t& e) { e[2].payload.push_back(0); }},
    {"WLD1 raster of 16,385 cells",
     [](synthetic_course_spec& s) {
         // Width times height agrees with the number of cells supplied, so the section is
         // consistent in itself and only its size can be the reason for refusal.
         s.world.raster_width = 16385;
         s.world.raster_height = 1;
         s.world.raster.assign(16385, 0x7F);
     },
     keep},
    // Material, motion, collision.
    {"MAT1 speed value 2,017", none, [](entries_t& e) { synthetic_course_patch16(e, 6, kCourse, 276, 2017); }},
    {"MOT1 top speed 0x7E00001", none, [](entries_t& e) { synthetic_course_patch32(e, 13, 1, 38056, 0x7E00001); }},
    {"COL1 first count 7", none, [](entries_t& e) { synthetic_course_patch32(e, 14, 1, 4, 7); }},
    {"COL1 161 bytes", none, [](entries_t& e) { resize(e, 14, 1, 161); }},
    // Item boxes, coins, start grid, default records.
    {"OBJ1 last byte 31", none, [](entries_t& e) { synthetic_course_patch8(e, 25, kCourse, 8 + 11, 31); }},
    {"OBJ1 kind 0x8801", none, [](entries_t& e) { synthetic_course_patch16(e, 25, kCourse, 8 + 8, 0x8801); }},
    {"OBJ1 65 boxes",
     [](synthetic_course_spec& s) { s.item_boxes.assign(65, synthetic_item_box{0, 0, 0}); }, keep},
    {"CIN1 marker 0x81", none, [](entries_t& e) { synthetic_course_patch8(e, 27, kCourse, 8, 0x81); }},
    {"CIN1 count beyond the payload", none, [](entries_t& e) { synthetic_course_patch32(e, 27, kCourse, 4, 4); }},
    {"GPG1 four slots on a race course",
     [](synthetic_course_spec& s) { s.start_grid = synthetic_default_grid(4); }, keep},
    {"GPG1 heading 65,536", none, [](entries_t& e) { synthetic_course_patch32(e, 34, kCourse, 16, 65536); }},
    {"TTR1 times 100 then 90",
     [](synthetic_course_spec& s) {
         // The second time is lower than the first, which breaks the ranking. The last record is
         // the same 50 that DefaultRecordsRankTheFirstFiveOnly accepts, so it is not the cause.
         s.default_records = std::vector<orvane_default_time_trial_record>{
             {0, 0, 100}, {1, 0, 90}, {2, 0, 200}, {3, 0, 300}, {4, 0, 400}, {5, 0, 50}};
     },
     keep},
    {"TTR1 time 60,000", none, [](entries_t& e) { synthetic_course_patch16(e, 93, kCourse, 30, 60000); }},
    {"TTR1 class 8", none, [](entries_t& e) { synthetic_course_patch8(e, 93, kCourse, 8, 8); }},
    {"TTR1 reserved byte", none, [](entries_t& e) { synthetic_course_patch8(e, 93, kCourse, 9, 1); }},
    // Sections the opener hands to its helpers.
    {"SKY1 tag", none, [](entries_t& e) { synthetic_course_patch8(e, 9, kCourse, 0, 'X'); }},
    {"AMB1 tag", none, [](entries_t& e) { synthetic_course_patch8(e, 84, kCourse, 0, 'X'); }},
    {"IFX1 tag", none, [](entries_t& e) { synthetic_course_patch8(e, 91, 1, 0, 'X'); }},
    {"WTH1 tag", none, [](entries_t& e) { synthetic_course_patch8(e, 87, kCourse, 0, 'X'); }},
    {"SRF1 tag", none, [](entries_t& e) { synthetic_course_patch8(e, 70, kCourse, 0, 'X'); }},
    {"DAR1 tag", none, [](entries_t& e) { synthetic_course_patch8(e, 83, 1, 0, 'X'); }},
    {"AFR1 tag", none, [](entries_t& e) { synthetic_course_patch8(e, 81, 1, 0, 'X'); }},
    {"HAZ1 tag", none, [](entries_t& e) { synthetic_course_patch8(e, 71, 1, 0, 'X'); }},
    {"ENG1 tag", none, [](entries_t& e) { synthetic_course_patch8(e, 68, 1, 0, 'X'); }},
    {"ORB1 tag", none, [](entries_t& e) { synthetic_course_patch8(e, 67, 1, 0, 'X'); }},
    {"MUS1 tag", none, [](entries_t& e) { synthetic_course_patch8(e, 60, 1, 0, 'X'); }},
    {"GPT1 tag", none, [](entries_t& e) { synthetic_course_patch8(e, 59, 1, 0, 'X'); }},
    {"GPW1 tag", none, [](entries_t& e) { synthetic_course_patch8(e, 58, 3, 0, 'X'); }},
    {"RLT1 tag", none, [](entries_t& e) { synthetic_course_patch8(e, 58, 12, 0, 'X'); }},
    {"crab variant 2", none, [](entries_t& e) { synthetic_course_patch16(e, 43, kCourse, 8 + 8, 2); }},
    {"SCN1 version 3", none, [](entries_t& e) { synthetic_course_find(e, 28, kCourse)->version = 3; }},
    {"CRL1 version 2 shorter than 152 bytes", none,
     [](entries_t& e) {
         // The version is a field of the entry and not a payload byte, so it is set through the
         // entry itself. 151 bytes is one short of the size named in the case, which tests the
         // limit exactly.
         raw_pack_entry* crl = synthetic_course_find(e, 38, 1);
         crl->version = 2;
         crl->payload.resize(151);
     }},
};

}  // namespace

// Runs the table with a fresh spec and fresh entries for each case, so that no damage carries
// over. The order matters: edit the spec, generate the entries, then patch them. The selection is
// taken from the edited spec.
TEST(RaceOpener, EachMalformedSectionGivesBadPayload) {
    for (const malformed_case& c : kMalformed) {
        SCOPED_TRACE(c.name);
        synthetic_course_spec spec = synthetic_course_full_spec();
        c.edit(spec);
        entries_t entries = synthetic_course_entries(spec);
        c.patch(entries);
        EXPECT_EQ(open_entries(entries, synthetic_course_selection(spec)), 3);
    }
}

// Proves the parse order by breaking one section at a time and looking at which groups were filled
// before the failure. After a bad payload the records are thus partly filled, so a caller must go
// by the status and not by whether a group is present.
TEST(RaceOpener, SectionsAreParsedInOrder) {
    // A failing parse leaves the groups of the later sections empty and those before it filled.
    struct stage {
        // One parse step and a patch that makes it fail. The position in the array is the expected
        // position in the parse order.
        const char* name;
        void (*patch)(entries_t&);
    };
    const stage stages[] = {
        {"crab", [](entries_t& e) { synthetic_course_patch16(e, 43, kCourse, 8 + 8, 2); }},
        {"RUL1", [](entries_t& e) { synthetic_course_patch8(e, 3, kCourse, 67, 1); }},
        {"RUT1", [](entries_t& e) { synthetic_course_patch32(e, 4, kCourse, 16 + 8, 256); }},
        {"WLD1", [](entries_t& e) { synthetic_course_patch32(e, 5, kCourse, 4, 0); }},
        {"MAT1", [](entries_t& e) { synthetic_course_patch16(e, 6, kCourse, 276, 2017); }},
        {"MOT1", [](entries_t& e) { synthetic_course_patch32(e, 13, 1, 38056, 0x7E00001); }},
        {"COL1", [](entries_t& e) { synthetic_course_patch32(e, 14, 1, 4, 7); }},
        {"OBJ1", [](entries_t& e) { synthetic_course_patch8(e, 25, kCourse, 8 + 11, 31); }},
        {"CIN1", [](entries_t& e) { synthetic_course_patch8(e, 27, kCourse, 8, 0x81); }},
        {"GPG1", [](entries_t& e) { synthetic_course_patch32(e, 34, kCourse, 16, 65536); }},
    };
    const synthetic_course_spec spec = synthetic_course_full_spec();
    for (size_t k = 0; k < std::size(stages); ++k) {
        SCOPED_TRACE(stages[k].name);
        entries_t entries = synthetic_course_entries(spec);
        stages[k].patch(entries);
        auto pack = synthetic_course_pack_write(entries, synthetic_course_selection(spec));
        const synthetic_course_race r = synthetic_course_open(*pack);
        ASSERT_EQ(r.status, 3);
        // One sign per section that it was parsed, each a field that is not zero after a
        // successful parse of the full course. Entry j belongs to stages[j + 1], because stage 0,
        // the course actors, is checked separately.
        const bool filled[] = {
            r.rules->setup.start_x_q16 != 0,                // RUL1
            r.race->route[0].x != 0,                        // RUT1
            r.race->terrain_grid.data != nullptr,           // WLD1
            r.race->track_material.table != nullptr,        // MAT1
            r.race->driver_motion.has_v8 != 0,              // MOT1 (its last block)
            r.race->collision_views[0].entries != nullptr,  // COL1
            r.rules->item_box_count != 0,                   // OBJ1
            r.rules->coin_count != 0,                       // CIN1
            r.rules->start_grid_count != 0,                 // GPG1
        };
        // The course actors are built before any of these is parsed.
        EXPECT_EQ(r.rules->actor_lists.prop_count != 0, k > 0);
        // When stage k fails, stages 1 to k - 1 have been filled. With WLD1 broken, k is 3, so
        // entries 0 and 1 (RUL1 and RUT1) are set and the rest are not. With the crab broken, k is
        // 0 and nothing is set.
        for (size_t j = 0; j < std::size(filled); ++j) EXPECT_EQ(filled[j], j + 1 < k) << stages[j + 1].name;
    }
}

// Most cases put two faults with different statuses into one pack, and the status returned tells
// which step ran first. Together they fix the order: handling mode, modern drift rules, default
// records and track effects, required lookups, course actors and race rules, start grid,
// supported-race check, race official.
TEST(RaceOpener, TheFirstFailingStepDecides) {
    // Two faults in one patch and the status of the one that must win. The mode is part of the
    // case because the handling checks come before the sections.
    struct case_t {
        const char* name;
        uint8_t mode;
        void (*patch)(entries_t&);
        int status;
    };
    const case_t cases[] = {
        {"handling mode 3 before any section", 3, [](entries_t& e) { e.clear(); }, 4},
        {"modern handling without MDR1", 1, keep, 2},
        {"modern handling checks MDR1 before the records", 1,
         [](entries_t& e) { synthetic_course_patch8(e, 93, kCourse, 8, 8); }, 2},
        {"records before the required lookups", 0,
         [](entries_t& e) {
             // A class of 8 in the records would give 3 and the erased section 2. The expected 3
             // shows that the records are checked before the required sections are looked up.
             synthetic_course_patch8(e, 93, kCourse, 8, 8);
             e.erase(e.begin());
         },
         3},
        {"track effects before the required lookups", 0,
         [](entries_t& e) {
             synthetic_course_patch8(e, 91, 1, 0, 'X');
             // Erasing by position relies on the order in which the spec lists its sections: MOT1
             // at index 4 and OBJ1 at index 6. A change to that order would make these cases
             // remove something else.
             e.erase(e.begin() + 4);  // MOT1
         },
         3},
        {"required lookups before the course actors", 0,
         [](entries_t& e) {
             // Here the missing section wins with 2 over the bad crab variant, so all required
             // sections are looked up before the first actor is built.
             synthetic_course_patch16(e, 43, kCourse, 8 + 8, 2);
             e.erase(e.begin() + 6);  // OBJ1
         },
         2},
        {"required lookups before the race rules", 0,
         [](entries_t& e) {
             synthetic_course_patch8(e, 3, kCourse, 67, 1);
             e.erase(e.begin() + 6);  // OBJ1
         },
         2},
        {"start grid before the supported-race check", 0,
         [](entries_t& e) {
             // Class slot 8 alone would give 4. The result is 3 because of the start grid heading,
             // so whether the race is supported is judged only after the course sections have been
             // parsed.
             synthetic_course_patch32(e, 3, kCourse, 28, 8);  // class slot 8
             synthetic_course_patch32(e, 34, kCourse, 16, 65536);
         },
         3},
        {"supported-race check before the race official", 0,
         [](entries_t& e) {
             // The opposite arrangement: the unsupported class slot wins over the shortened race
             // official section, so that section is not judged until the race is known to be
             // supported.
             synthetic_course_patch32(e, 3, kCourse, 28, 8);
             synthetic_course_find(e, 38, 1)->payload.resize(100);
         },
         4},
    };
    const synthetic_course_spec spec = synthetic_course_full_spec();
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        entries_t entries = synthetic_course_entries(spec);
        c.patch(entries);
        EXPECT_EQ(open_entries(entries, synthetic_course_selection(spec), c.mode), c.status);
    }
}

// Unsupported content is an expected answer and not an error, so the opener must return 4 without
// printing anything to either stream.
TEST(RaceOpener, UnsupportedContentIsReportedQuietly) {
    // The patch also receives the selection, because content can be unsupported through a
    // mismatch: the last case leaves the pack intact and changes only the selected course kind.
    struct case_t {
        const char* name;
        uint8_t mode;
        void (*patch)(entries_t&, orvane_content_selection&);
    };
    const case_t cases[] = {
        {"handling mode 3", 3, [](entries_t&, orvane_content_selection&) {}},
        {"class slot 8", 0, [](entries_t& e, orvane_content_selection&) { synthetic_course_patch32(e, 3, kCourse, 28, 8); }},
        {"fifth key word 1", 0,
         [](entries_t& e, orvane_content_selection&) { synthetic_course_patch32(e, 3, kCourse, 20, 1); }},
        {"key names another course", 0,
         [](entries_t& e, orvane_content_selection&) { synthetic_course_patch32(e, 3, kCourse, 4, 2); }},
        {"course kind differs", 0, [](entries_t&, orvane_content_selection& s) { s.course_kind = 2; }},
    };
    const synthetic_course_spec spec = synthetic_course_full_spec();
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        entries_t entries = synthetic_course_entries(spec);
        orvane_content_selection sel = synthetic_course_selection(spec);
        c.patch(entries, sel);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The status is kept in a variable and compared once both captures have ended, so that the
        // message of a failed status check reaches the console and not the captured text.
        const int status = open_entries(entries, sel, c.mode);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(status, 4);
    }
}

// Covers each handling mode against the drift section it needs. Mode 1 accepts either form and
// mode 2 needs the air part. Mode 0 ignores the section, so the rules pointer stays null even if
// the pack has one.
TEST(RaceOpener, ModernHandling) {
    struct case_t {
        uint32_t section;  // MDR1 in the pack: 0 none, 1 drift only, 2 with the air part
        uint8_t mode;
        int status;
    };
    // With no section both modern modes give 2, missing. A section without the air part gives mode
    // 2 a 3 instead, because the section was found but does not hold what the mode needs.
    for (const case_t c : {case_t{0, 1, 2}, case_t{0, 2, 2}, case_t{1, 1, 0}, case_t{1, 2, 3}, case_t{2, 1, 0},
                           case_t{2, 2, 0}, case_t{1, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "section " << c.section << " mode " << int(c.mode));
        synthetic_course_spec spec;
        spec.modern_drift = c.section;
        const synthetic_course_race r = open_spec(spec, c.mode);
        EXPECT_EQ(r.status, c.status);
        if (r.status == 0) {
            EXPECT_EQ(r.rules->modern_drift_rules != nullptr, c.mode != 0);
        }
    }

    // A malformed MDR1 is a bad payload.
    synthetic_course_spec bad;
    bad.modern_drift = 1;
    bad.extra = {};
    entries_t entries = synthetic_course_entries(bad);
    synthetic_course_patch16(entries, 95, 1, 12, 0);  // first charge tick 0
    EXPECT_EQ(open_entries(entries, synthetic_course_selection(bad), 1), 3);

    // The same pack keys its records apart in faithful and modern handling.
    synthetic_course_spec spec;
    spec.modern_drift = 1;
    // Both packs come from the same spec and differ only in the mode set on the view, so any
    // difference between the two record keys is due to the handling mode.
    opened faithful = open_kept(spec, 0);
    opened modern = open_kept(spec, 1);
    ASSERT_EQ(faithful.r.status, 0);
    ASSERT_EQ(modern.r.status, 0);
    const orvane_time_trial_record_key& fk = faithful.r.rules->setup.record_key;
    const orvane_time_trial_record_key& mk = modern.r.rules->setup.record_key;
    EXPECT_EQ(fk.words[2], 0u);
    EXPECT_EQ(fk.words[3], 0u);
    EXPECT_EQ(mk.words[2], 0x4D440001u);  // the drift rules' two identity words
    EXPECT_EQ(mk.words[3], 1u);
    EXPECT_EQ(std::memcmp(fk.content_digest, faithful.pack->view.deterministic_sha256, 32), 0);
    std::vector<uint8_t> message(std::begin("TOVA-MODERN-DRIFT-1"), std::end("TOVA-MODERN-DRIFT-1") - 1);
    // The pack's 32 digest bytes follow the label. The opener has to hash the two in this order,
    // since SHA-256 over the same bytes in another order gives a different digest.
    message.insert(message.end(), modern.pack->view.deterministic_sha256, modern.pack->view.deterministic_sha256 + 32);
    uint8_t expected[32];
    tova_sha256(message.data(), message.size(), expected);
    EXPECT_EQ(std::memcmp(mk.content_digest, expected, 32), 0);
    EXPECT_NE(std::memcmp(mk.content_digest, fk.content_digest, 32), 0);
    // Both the rules record and the driver tables refer to the one copy in the race record, so
    // there is a single set of drift rules to keep up to date.
    EXPECT_EQ(modern.r.rules->modern_drift_rules, &modern.r.race->modern_drift_rules);
    EXPECT_EQ(modern.r.rules->driver_tables.modern_rules, &modern.r.race->modern_drift_rules);
    EXPECT_EQ(modern.r.race->modern_drift_air, 0);
}

// The records need no preparation by the caller. The opener clears them before it does anything
// else with valid arguments, so nothing from an earlier course can remain, not even after a
// refusal.
TEST(RaceOpener, RecordsAreZeroedFirst) {
    auto pack = synthetic_course_pack_make(synthetic_course_full_spec());
    auto race = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();

    // Refused before any section is read: both records are all zero.
    std::memset(race.get(), 0xA5, sizeof *race);
    std::memset(rules.get(), 0xA5, sizeof *rules);
    pack->view.handling_mode = 3;
    ASSERT_EQ(orvane_recovered_pack_open_race(&pack->view, &pack->selection, race.get(), rules.get()), 4);
    EXPECT_TRUE(all_zero(race.get(), sizeof *race));
    EXPECT_TRUE(all_zero(rules.get(), sizeof *rules));

    // Opening over stale records gives the same bytes as opening over zeroed ones.
    pack->view.handling_mode = 0;
    std::memset(race.get(), 0xA5, sizeof *race);
    std::memset(rules.get(), 0xA5, sizeof *rules);
    ASSERT_EQ(orvane_recovered_pack_open_race(&pack->view, &pack->selection, race.get(), rules.get()), 0);
    // The first result is copied out because the second open uses the same two records. That reuse
    // is needed: the records hold addresses into each other and into the pack, so opening into
    // other objects would give different bytes for an equal result.
    std::vector<uint8_t> stale_race(sizeof *race), stale_rules(sizeof *rules);
    std::memcpy(stale_race.data(), race.get(), sizeof *race);
    std::memcpy(stale_rules.data(), rules.get(), sizeof *rules);
    std::memset(race.get(), 0, sizeof *race);
    std::memset(rules.get(), 0, sizeof *rules);
    ASSERT_EQ(orvane_recovered_pack_open_race(&pack->view, &pack->selection, race.get(), rules.get()), 0);
    EXPECT_EQ(std::memcmp(stale_race.data(), race.get(), sizeof *race), 0);
    EXPECT_EQ(std::memcmp(stale_rules.data(), rules.get(), sizeof *rules), 0);
}

// The opener works only in the two records supplied by the caller. They and the pack are allocated
// before counting starts, so that their own allocations are left out.
TEST(RaceOpener, NeverAllocates) {
    auto pack = synthetic_course_pack_make(synthetic_course_full_spec());
    auto race = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();
    allocation_count_begin();
    // Kept in a variable so that no test macro runs between the start and end of the count, as a
    // macro might allocate by itself.
    const int status = orvane_recovered_pack_open_race(&pack->view, &pack->selection, race.get(), rules.get());
    const uint64_t allocations = allocation_count_end();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(allocations, 0u);
}
