/*
 * Writes a Time Trial as a text log and checks such a log by driving a live race with it. One
 * macro list of values feeds the names, the gathering and the counts, so a tick line, its checksum
 * and a divergence report agree on order. A writer puts down the header before the first tick,
 * then a line per tick after it has run, with actions between them. The verifier needs a race in
 * the same starting state; it applies each action, ticks with the recorded buttons and compares
 * the phase, the values, the lap ticks and the checksum, stopping at the first difference. Tick
 * lines go through fast readers first and a general one when their shape is unusual.
 */
#include "race2d/replay_log.h"

#include <cctype>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/fnv.h"
#include "mods/text_readers.h"
#include "race2d/time_trial_snapshot.h"

namespace {

constexpr const char* kHeaderTag = "TOVA-RECOVERED-REPLAY";
// Must equal the tag's length without its terminator, 4 + 1 + 9 + 1 + 6 = 21. parse_header
// compares this many characters and starts reading the numbers right behind them.
constexpr size_t kHeaderTagLength = 21;
// The space bitmap and both line buffers are sized from this, and complete_line rejects what does
// not fit.
constexpr uint64_t kLineCapacity = 4096;  // 4,095 characters and the terminator
// Upper bound handed to the text readers for every field that is stored as 32 bits, so a larger
// number is refused instead of being cut down.
constexpr uint64_t kWordMax = 0xFFFFFFFFu;
// Starting state of the impact digest alone. The digest goes into each tick line and its checksum,
// so another start makes existing logs diverge.
constexpr uint64_t kImpactDigestStart = 0x14650FB0739D0383ull;

// Every value of a tick line in log order, each once: its name in the header and how it is read
// from the race (by the names gather_values gives the race's parts). A classic log carries the
// first list, a modern one the second too, a modern log with air boosts all three.
#define TOVA_REPLAY_CLASSIC_VALUES(X)                                                                       \
    X("phase", u32(s.phase))                                                                                \
    X("position_x_q16", s32(d.position.position_x_q16))                                                     \
    X("position_y_q16", s32(d.position.position_y_q16))                                                     \
    X("position_z_q16", s32(d.position.position_z_q16))                                                     \
    X("pose_component_x", s16(d.position.pose_component_x))                                                 \
    X("pose_component_y", s16(d.position.pose_component_y))                                                 \
    X("track_cell", u8(d.position.track_cell))                                                              \
    X("track_cell_valid", u8(d.position.track_cell_valid))                                                  \
    X("speed_q16", s32(d.kart.speed_q16))                                                                   \
    X("acceleration_q16", s32(d.kart.acceleration_q16))                                                     \
    X("heading", s16(d.kart.heading))                                                                       \
    X("motion_component_x", s16(d.kart.motion_component_x))                                                 \
    X("motion_component_y", s16(d.kart.motion_component_y))                                                 \
    X("input_control_word", u16(d.input.input_control_word))                                                \
    X("input_speed_target_q16", s32(d.input.input_speed_target_q16))                                        \
    X("steering_control_word", u16(st.steering_control_word))                                               \
    X("steering_angle", s16(st.steering_angle))                                                             \
    X("steering_offset", s16(st.steering_offset))                                                           \
    X("steering_base_angle", s16(st.steering_base_angle))                                                   \
    X("steering_state_flags", u32(st.steering_state_flags))                                                 \
    X("steering_response_q8", s16(st.steering_response_q8))                                                 \
    X("steering_response_flags", u16(st.steering_response_flags))                                           \
    X("steering_response_status", u8(st.steering_response_status))                                          \
    X("steering_response_slot", u8(st.steering_response_slot))                                              \
    X("steering_response_selector_flags", u8(st.steering_response_selector_flags))                          \
    X("steering_response_selector_index", u8(st.steering_response_selector_index))                          \
    X("steering_response_row", u8(st.steering_response_row))                                                \
    X("steering_spin_delay", u16(st.steering_spin_delay))                                                   \
    X("steering_drift_angle", u16(st.steering_drift_angle))                                                 \
    X("steering_exit_timer", u16(st.steering_exit_timer))                                                   \
    X("steering_driver_mode", u8(st.steering_driver_mode))                                                  \
    X("mushrooms_remaining", u8(r.mushrooms_remaining))                                                     \
    X("item_requests_b2", u16(d.item_requests_b2))                                                          \
    X("item_cue_flags_58", u16(d.item_cue_flags_58))                                                        \
    X("boost_particle_age", u8(d.boost_particle_age))                                                       \
    X("boost_particle_birth_height_q16", s32(d.boost_particle_birth_height_q16))                            \
    X("previous_item_control", u8(r.previous_item_control))                                                 \
    X("hop_velocity_q8", s16(d.motion.hop_velocity_q8))                                                     \
    X("hop_mode", u8(d.motion.hop_mode))                                                                    \
    X("drift_charge", u16(d.drift_charge))                                                                  \
    X("charged_exit_active", u8(d.charged_exit_active))                                                     \
    X("charged_exit_count", u32(d.charged_exit_count))                                                      \
    X("charged_audio_cue_count", u32(d.charged_audio_cue_count))                                            \
    X("charged_particle_count", u32(d.charged_particle_count))                                              \
    X("charged_particle_age", u8(d.charged_particle_age))                                                   \
    X("auto_speed_q16", s32(d.auto_accel.auto_speed_q16))                                                   \
    X("auto_acceleration_q16", s32(d.auto_accel.auto_acceleration_q16))                                     \
    X("brake_speed_q16", s32(d.brake.brake_speed_q16))                                                      \
    X("brake_acceleration_q16", s32(d.brake.brake_acceleration_q16))                                        \
    X("forward_speed_q16", s32(d.forward.forward_speed_q16))                                                \
    X("forward_acceleration_q16", s32(d.forward.forward_acceleration_q16))                                  \
    X("forward_response_q8", s16(d.forward.forward_response_q8))                                            \
    X("laps_completed", u16(s.laps_completed))                                                              \
    X("lap_hud_pending", u8(r.lap_hud_pending))                                                             \
    X("lap_hud_displayed", u8(r.lap_hud_displayed))                                                         \
    X("lap_hud_initialized", u8(r.lap_hud_initialized))                                                     \
    X("countdown_remaining", u16(s.countdown_remaining))                                                    \
    X("next_route_index", static_cast<int64_t>(s.next_route_index))                                         \
    X("elapsed_ticks", u32(s.elapsed_ticks))                                                                \
    X("total_ticks", u32(orvane_race_session_total_ticks(&s)))                                              \
    X("current_lap_ticks", u32(orvane_race_session_current_lap_ticks(&s)))                                  \
    X("rescue_count", u32(s.rescue_count))                                                                  \
    X("paused", u8(r.paused))                                                                               \
    X("last_runtime_status", u32(r.last_runtime_status))                                                    \
    X("last_driver_status", s32(rt.last_driver_status))                                                     \
    X("last_material_status", s32(rt.last_material_status))                                                 \
    X("boundary_exit", u8(rt.boundary_exit))                                                                \
    X("water_entry", u8(rt.water_entry))                                                                    \
    X("last_material_flags", u8(rt.last_material_flags))                                                    \
    X("last_material_flags_valid", u8(rt.last_material_flags_valid))                                        \
    X("water_active", u8(d.water_active))                                                                   \
    X("recovery_height", s32(d.motion.recovery_height))                                                     \
    X("recovery_timer", u16(d.drift_charge)) /* the recovery timer shares the field */                      \
    X("finish_armed", u8(s.finish_armed))                                                                   \
    X("hazard_kind", u8(d.hazard_kind))                                                                     \
    X("recovery_requests", u16(d.motion.recovery_requests))                                                 \
    X("hazard_effect_72", u16(r.hazard_effect_72))                                                          \
    X("cirrel_x", s16(c.cirrel_x))                                                                          \
    X("cirrel_y", s16(c.cirrel_y))                                                                          \
    X("cirrel_visible", u16(c.cirrel_visible))                                                              \
    X("cirrel_wait", u16(c.cirrel_wait))                                                                    \
    X("cirrel_counter", s32(static_cast<int32_t>(c.cirrel_counter)))                                        \
    X("cirrel_art_bank", u8(c.cirrel_art_bank))                                                             \
    X("cirrel_flags", u8(c.cirrel_flags))                                                                   \
    X("cirrel_phase", u8(c.cirrel_phase))                                                                   \
    X("cirrel_callback", u32(c.cirrel_callback))                                                            \
    X("cirrel_script", u32(c.cirrel_script))                                                                \
    X("cirrel_drop_started", u8(c.cirrel_drop_started))                                                     \
    X("cirrel_exit_velocity", s32(c.cirrel_exit_velocity))                                                  \
    X("cirrel_retrieval_effect_started", u8(c.cirrel_retrieval_effect_started))                             \
    X("cirrel_finish_turn", u16(c.cirrel_finish_turn))                                                      \
    X("cirrel_inverse_q8", u16(c.cirrel_inverse_q8))                                                        \
    X("contact_word", u16(d.contact_word))                                                                  \
    X("contact_direction", u16(d.contact_direction))                                                        \
    X("contact_scheduler", u16(d.contact_scheduler))                                                        \
    X("contact_cell", u16(d.contact_cell))                                                                  \
    X("contact_cell_valid", u8(d.contact_cell_valid))                                                       \
    X("contact_timer_38", u16(d.contact_timer_38))                                                          \
    X("contact_timer_62", u16(d.contact_timer_62))                                                          \
    X("contact_guard_66", u16(d.contact_guard_66))                                                          \
    X("lightning_timer", s16(d.lightning_timer))                                                            \
    X("invulnerability_timer", u16(d.invulnerability_timer))                                                \
    X("flattened_64", u8(d.flattened_64))                                                                   \
    X("wall_mutation_count", u32(d.wall_mutation_count))                                                    \
    X("wall_mutation_digest", u32(d.wall_mutation_digest))                                                  \
    X("wall_mutation_cell", u32(d.wall_mutation_cell))                                                      \
    X("strong_spin_rate", u16(d.strong_spin_rate))                                                          \
    X("scene_clock", u32(r.scene_clock))                                                                    \
    X("recovery_flags_74", u16(d.recovery_flags_74))                                                        \
    X("contact_anchor_x", s16(d.contact_anchor_x))                                                          \
    X("contact_anchor_y", s16(d.contact_anchor_y))                                                          \
    X("palette_requests", u16(d.palette_requests))                                                          \
    X("palette_bank", u8(d.palette_bank))                                                                   \
    X("checkpoint_raw", u8(s.checkpoint_raw))                                                               \
    X("lap_raw", u8(s.lap_raw))                                                                             \
    X("max_progress_raw", u16(s.max_progress_raw))                                                          \
    X("checkpoint_next_index", u16(s.checkpoint_next_index))                                                \
    X("lap_started", u8(s.lap_started))                                                                     \
    X("cirrel_warning_turn", u16(c.cirrel_warning_turn))                                                    \
    X("cirrel_cleared_requests", u16(c.cirrel_cleared_requests))                                            \
    X("affine_x", u16(d.affine.affine_x))                                                                   \
    X("affine_y", u16(d.affine.affine_y))                                                                   \
    X("affine_mode", u8(d.affine.affine_mode))                                                              \
    X("affine_row", u8(d.affine.affine_row))                                                                \
    X("affine_remaining", u8(d.affine.affine_remaining))                                                    \
    X("affine_pending", u8(d.affine.affine_pending))                                                        \
    X("wheel_countdown", u16(d.wheel_countdown))                                                            \
    X("wheel_phase", u8(d.wheel_phase))                                                                     \
    X("bob_phase", u8(d.bob_phase))                                                                         \
    X("wheel_bank", u8(d.wheel_bank))                                                                       \
    X("wheel_valid", u8(d.wheel_valid))                                                                     \
    X("art_initialized", u8(d.art_initialized))                                                             \
    X("cell_bob", s8(d.cell_bob))                                                                           \
    X("sky_initialized", u8(sky.sky_initialized))                                                           \
    X("sky_phase", u8(sky.sky_phase))                                                                       \
    X("sky_prior_vertical_offset", s8(sky.sky_prior_vertical_offset))                                       \
    X("sky_elapsed", s32(sky.sky_elapsed))                                                                  \
    X("sky_transition_counter", s32(sky.sky_transition_counter))                                            \
    X("sky_horizon_y", s32(sky.sky_horizon_y))                                                              \
    X("sky_transition_clock", u32(sky.sky_transition_clock))                                                \
    X("sky_raw_y0", s16(sky.sky_raw_y0))                                                                    \
    X("sky_raw_y1", s16(sky.sky_raw_y1))                                                                    \
    X("sky_raw_y2", s16(sky.sky_raw_y2))                                                                    \
    X("sky_view_scroll_x_0", s16(sky.sky_view_scroll_x_0))                                                  \
    X("sky_view_scroll_x_1", s16(sky.sky_view_scroll_x_1))                                                  \
    X("sky_view_scroll_x_2", s16(sky.sky_view_scroll_x_2))                                                  \
    X("sky_view_scroll_y_0", s16(sky.sky_view_scroll_y_0))                                                  \
    X("sky_view_scroll_y_1", s16(sky.sky_view_scroll_y_1))                                                  \
    X("sky_view_scroll_y_2", s16(sky.sky_view_scroll_y_2))                                                  \
    X("sky_view_layer_mask", u8(sky.sky_view_layer_mask))                                                   \
    X("sky_view_blend_mode", u8(sky.sky_view_blend_mode))                                                   \
    X("sky_view_blend_a", u8(sky.sky_view_blend_a))                                                         \
    X("sky_view_blend_b", u8(sky.sky_view_blend_b))                                                         \
    X("sky_view_split_y", s16(sky.sky_view_split_y))                                                        \
    X("sky_view_split_layer", u8(sky.sky_view_split_layer))                                                 \
    X("sky_view_split_scroll_x", s16(sky.sky_view_split_scroll_x))                                          \
    X("sky_view_layer_source_0", u8(sky.sky_view_layer_source_0))                                           \
    X("sky_view_layer_source_1", u8(sky.sky_view_layer_source_1))                                           \
    X("sky_view_layer_source_2", u8(sky.sky_view_layer_source_2))                                           \
    X("sky_view_initialized", u8(sky.sky_view_initialized))                                                 \
    X("sky_road_line", s16(sky.sky_road_line))                                                              \
    X("sky_road_mode", u8(sky.sky_road_mode))                                                               \
    X("sky_split_scroll_y", s16(sky.sky_split_scroll_y))                                                    \
    X("sky_split_vertical", u8(sky.sky_split_vertical))                                                     \
    X("ambient_digest", u32(orvane_ambient_digest_cached(&r.ambient, caches ? &caches->ambient : nullptr))) \
    X("camera_current_yaw", u16(r.character_camera.camera_current_yaw))                                     \
    X("camera_adjustment", u16(static_cast<uint16_t>(r.character_camera.camera_adjustment)))                \
    X("camera_step", s16(static_cast<int16_t>(r.character_camera.camera_step)))                             \
    X("finish_camera_phase", u8(r.finish_camera_phase))                                                     \
    X("finish_camera_orbit", s32(r.finish_camera_orbit))                                                    \
    X("finish_camera_hold", s32(r.finish_camera_hold))                                                      \
    X("finish_camera_x", s32(r.finish_camera_x))                                                            \
    X("finish_camera_y", s32(r.finish_camera_y))                                                            \
    X("finish_camera_yaw", u16(r.finish_camera_yaw))                                                        \
    X("finish_camera_vertical", s8(r.finish_camera_vertical))                                               \
    X("finish_camera_active", u8(r.finish_camera_active))                                                   \
    X("finish_camera_celebration", u8(r.finish_camera_celebration))                                         \
    X("finish_camera_cancel", u8(r.finish_camera_cancel))                                                   \
    X("snow_weather_digest_lo", lo(snow))                                                                   \
    X("snow_weather_digest_hi", hi(snow))                                                                   \
    X("main_visual_rng_state", u32(r.main_visual_rng_state))                                                \
    X("finished_target_angle_ca", u16(d.finished_target_angle_ca))                                          \
    X("finished_initialized", u8(d.finished_initialized))                                                   \
    X("finished_route_row_191", u8(d.finished_route_row_191))                                               \
    X("source_steering_selector_9a", u8(d.source_steering_selector_9a))                                     \
    X("source_speed_variant_19b", u8(d.source_speed_variant_19b))                                           \
    X("source_speed_offset_19d", u8(d.source_speed_offset_19d))                                             \
    X("lava_smoke_digest_lo", lo(lava))                                                                     \
    X("lava_smoke_digest_hi", hi(lava))                                                                     \
    X("fall_frames_76", u16(d.fall_frames_76))                                                              \
    X("driver_hidden", orvane_driver_effects_visible(&d) == 0 ? 1 : 0)                                      \
    X("recovery_fx_digest_lo", lo(recovery))                                                                \
    X("recovery_fx_digest_hi", hi(recovery))                                                                \
    X("recovery_fx_events", u8(r.recovery_fx_events))                                                       \
    X("surface_trail_digest_lo", lo(trail))                                                                 \
    X("surface_trail_digest_hi", hi(trail))                                                                 \
    X("impact_effect_digest_lo", lo(impact))                                                                \
    X("impact_effect_digest_hi", hi(impact))
// Appended behind the classic values, so the classic indexes stay the same in every format. The
// expressions need a local named m, which gather_values declares just before expanding this list.
#define TOVA_REPLAY_MODERN_VALUES(X)                      \
    X("modern_charge_ticks", u16(m.modern_charge_ticks))  \
    X("modern_boost_ticks", u16(m.modern_boost_ticks))    \
    X("modern_charge_tier", u8(m.modern_charge_tier))     \
    X("modern_boost_tier", u8(m.modern_boost_tier))       \
    X("modern_previous_held", u8(m.modern_previous_held)) \
    X("modern_last_applied_tier", u8(m.modern_last_applied_tier))
// Comes last and needs a local named a. Air values are never logged without the modern ones in
// front of them.
#define TOVA_REPLAY_AIR_VALUES(X)                 \
    X("air_ticks", u16(a.air_ticks))              \
    X("air_boost_ticks", u16(a.air_boost_ticks))  \
    X("air_armed", u8(a.air_armed))               \
    X("air_tricked", u8(a.air_tricked))           \
    X("air_previous_hop", u8(a.air_previous_hop)) \
    X("air_last_applied", u8(a.air_last_applied))
// Keeps the name and drops the expression, so the lists can be expanded here at namespace scope,
// where s, d, r and the other locals do not exist.
#define TOVA_REPLAY_NAME(name, ...) name,
// Turns each entry into +1, so "0 LIST" becomes 0 +1 +1 ... and gives the entry count at compile
// time.
#define TOVA_REPLAY_ONE(name, ...) +1

// Concatenated in the order gather_values appends the values, so index i here names value i there.
// The verifier relies on that when it words a divergence.
constexpr const char* kValueNames[ORVANE_RECOVERED_REPLAY_MAX_VALUES] = {TOVA_REPLAY_CLASSIC_VALUES(
    TOVA_REPLAY_NAME) TOVA_REPLAY_MODERN_VALUES(TOVA_REPLAY_NAME) TOVA_REPLAY_AIR_VALUES(TOVA_REPLAY_NAME)};
// An entry added to or removed from a list without its constant being changed stops the build. The
// constants size the value arrays that gather_values fills without a bounds check, and they set
// how many values are written and read back.
static_assert(0 TOVA_REPLAY_CLASSIC_VALUES(TOVA_REPLAY_ONE) == ORVANE_RECOVERED_REPLAY_CLASSIC_VALUES);
static_assert(0 TOVA_REPLAY_CLASSIC_VALUES(TOVA_REPLAY_ONE)
                  TOVA_REPLAY_MODERN_VALUES(TOVA_REPLAY_ONE) == ORVANE_RECOVERED_REPLAY_MODERN_VALUES);
// The maximum is all three lists together, which is also the size of kValueNames and of every
// value array.
static_assert(0 TOVA_REPLAY_CLASSIC_VALUES(TOVA_REPLAY_ONE) TOVA_REPLAY_MODERN_VALUES(TOVA_REPLAY_ONE)
                  TOVA_REPLAY_AIR_VALUES(TOVA_REPLAY_ONE) == ORVANE_RECOVERED_REPLAY_MAX_VALUES);

// Widening with the field's own signedness, as the value list gives it.
int64_t u8(uint32_t v) { return static_cast<uint8_t>(v); }
// Cuts to 8 bits and then sign-extends: 255 comes out as -1, where u8 would give 255.
int64_t s8(int32_t v) { return static_cast<int8_t>(v); }
int64_t u16(uint32_t v) { return static_cast<uint16_t>(v); }
int64_t s16(int32_t v) { return static_cast<int16_t>(v); }
// A full 32-bit value stays positive in 64 bits, so 0xFFFFFFFF is logged as 4294967295 and not as
// -1.
int64_t u32(uint32_t v) { return v; }
int64_t s32(int32_t v) { return v; }
// A 64-bit digest is logged as two halves. Each half is at most 10 decimal digits and not
// negative, which the fast readers accept, while a whole digest could need 20 digits and would not
// fit a signed value.
int64_t lo(uint64_t v) { return static_cast<uint32_t>(v); }
int64_t hi(uint64_t v) { return static_cast<uint32_t>(v >> 32); }

// At least 3 lap values are carried even for a shorter race, and at most ORVANE_RACE_MAX_LAPS: a
// lap_count of 1 gives 3 when the maximum allows it. The writer, the checksum and the verifier all
// take their count from here, and a line parses only when they agree.
size_t lap_tick_count(const orvane_race_session& s) {
    const size_t n = s.lap_count > 3 ? s.lap_count : 3;
    return n < ORVANE_RACE_MAX_LAPS ? n : ORVANE_RACE_MAX_LAPS;
}

// FNV-1a 32 in which every value is fed as 8 little-endian bytes.
struct checksum {
    // One object makes one checksum. It starts from the offset basis and depends on the order in
    // which values are fed.
    tova_fnv1a32_stream stream{TOVA_FNV1A32_OFFSET, 0};
    // The 8 is the byte count. Small fields take eight bytes as well, so neighbouring fields
    // cannot run together.
    void value(uint64_t v) { tova_fnv_stream_feed(&stream, v, 8); }
    // Record fields: 32-bit images; 16- and 8-bit fields zero-extended unless sign-extended.
    void f(uint32_t v) { value(v); }
    // The cast to 32 bits comes first, so -1 feeds 0x00000000FFFFFFFF. A negative entry of the
    // value list goes straight to value() instead and feeds 64 set bits.
    void f(int32_t v) { value(static_cast<uint32_t>(v)); }
    void f(uint16_t v) { value(v); }
    // Zero-extended, so -1 feeds 0xFFFF. Use sx for the fields that must feed 0xFFFFFFFF; mixing
    // the two up changes the checksum for negative values and nothing else.
    void f(int16_t v) { value(static_cast<uint16_t>(v)); }
    void f(uint8_t v) { value(v); }
    // Takes the 16 bits as signed whatever the field's declared type, then keeps a 32-bit image:
    // 0xFFFF becomes 0xFFFFFFFF and 5 stays 5.
    void sx(uint16_t v) { value(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)))); }
    void sx(int16_t v) { sx(static_cast<uint16_t>(v)); }
    // The comma fold feeds the arguments from left to right, and each picks its f overload by its
    // own type. Widening a signed 16-bit field to 32 bits therefore changes the checksum of its
    // negative values.
    template <typename... T>
    void fields(T... v) {
        (f(v), ...);
    }
};

// A family with instances feeds its count and then each instance; an empty one feeds nothing.
template <typename Family, typename Feed>
void family(checksum& c, const Family& fam, Feed feed) {
    // Feeding not even a zero keeps a course without this family at the same checksum it would
    // have if the family were not in the list.
    if (fam.count == 0) return;
    // The raw count goes in, before it is limited to the array size for the loop below.
    c.value(fam.count);
    // Keeps the loop inside the instances array if the count is ever larger than the array.
    const uint64_t n = fam.count < ORVANE_HAZARD_FAMILY_MAX ? fam.count : ORVANE_HAZARD_FAMILY_MAX;
    for (uint64_t i = 0; i < n; ++i) feed(fam.instances[i]);
}

// The order of fields and the choice between f and sx are part of the log format. Moving one
// changes the checksum of each race that has props.
void feed_prop(checksum& c, const orvane_course_prop& p) {
    c.fields(p.x_q16, p.y_q16, p.height_q16, p.code, p.timer, p.state, p.flags);
    c.sx(p.scale);
    c.sx(p.vertical_scale);
    c.fields(p.art_frame, p.checkpoint, p.order, p.sound_toggle, p.walk_speed, p.patrol_cycle, p.walk_facing,
             p.stride_frame, p.stride_side, p.walking, p.fly_speed, p.fly_vertical_speed, p.fly_phase, p.fly_facing,
             p.flying, p.ghost_vertical_speed, p.ghost_phase, p.tent_drift_x, p.tent_drift_y, p.rider_x, p.rider_y,
             p.rider_height, p.rider_vx, p.rider_vy, p.rider_vspeed, p.rider_angle, p.rider_spin, p.rider_gravity,
             p.rider_heading, p.tent_frame, p.tent_pose, p.victim_index, p.rider_state, p.rock_home_x, p.rock_home_y,
             p.rock_vertical_speed);
    // These two are sign-extended, unlike the plain 16-bit fields around them, so they cannot join
    // the fields() call.
    c.sx(p.rock_countdown);
    c.sx(p.rock_period);
    c.f(p.splash_frame);
}

// Families are fed one after another with no tag between them, just the count of each one present.
// Their order is therefore fixed: inserting or swapping a family changes the checksum for courses
// that use it. Cannonballs are not here; checksum_of feeds them at its very end.
void feed_families(checksum& c, const orvane_recovered_time_trial& r) {
    family(c, r.lava_bubbles, [&c](const orvane_hazard_lava_bubble& h) {
        c.fields(h.x_q16, h.y_q16, h.height_q16, h.velocity_x, h.velocity_y, h.vertical_speed, h.timer, h.period,
                 h.state, h.flags, h.falling, h.checkpoint, h.order);
    });
    family(c, r.dolmars, [&c](const orvane_hazard_dolmar& h) {
        c.fields(h.x_q16, h.y_q16, h.height_q16, h.step_x, h.step_y, h.vertical_speed, h.timer, h.variant, h.state,
                 h.flags, h.checkpoint, h.order);
    });
    family(c, r.crabs, [&c](const orvane_hazard_crab& h) {
        c.fields(h.x_q16, h.y_q16, h.height_q16, h.velocity_x, h.velocity_y, h.timer, h.code, h.checkpoint, h.order,
                 h.flags, h.pose, h.frame, h.step, h.hit);
    });
    family(c, r.seagulls, [&c](const orvane_hazard_seagull& h) {
        c.fields(h.x_q16, h.y_q16, h.height_q16, h.vertical_speed, h.state, h.beat, h.flap, h.checkpoint, h.order,
                 h.flags, h.pose, h.scale, h.vertical_scale, h.knocked);
    });
    family(c, r.gulpas, [&c](const orvane_hazard_gulpa& h) {
        c.fields(h.x_q16, h.y_q16, h.height_q16, h.vertical_speed, h.state, h.timer, h.step, h.checkpoint, h.order,
                 h.flags, h.pose, h.scale, h.vertical_scale, h.knocked, h.audible);
    });
    family(c, r.falling_stars, [&c](const orvane_hazard_falling_star& h) {
        c.fields(h.x_q16, h.y_q16, h.height_q16, h.base_x_q16, h.swing, h.horizontal_speed, h.vertical_speed);
        // timer and pause are fed sign-extended and must stay at this place, between the speeds
        // and the scale.
        c.sx(h.timer);
        c.sx(h.pause);
        c.fields(h.scale, h.spin_angle, h.state, h.variant, h.checkpoint, h.order, h.flags, h.pose);
    });
    // Spelled out because the two strike stages, which belong to the family as a whole, go between
    // the count and the instances, and family() has no place for them.
    if (r.thunderclouds.count != 0) {
        c.value(r.thunderclouds.count);
        c.value(r.thunderclouds.strike_stage[0]);
        c.value(r.thunderclouds.strike_stage[1]);
        const uint64_t n =
            r.thunderclouds.count < ORVANE_HAZARD_FAMILY_MAX ? r.thunderclouds.count : ORVANE_HAZARD_FAMILY_MAX;
        for (uint64_t i = 0; i < n; ++i) {
            const orvane_hazard_thundercloud& h = r.thunderclouds.instances[i];
            c.fields(h.x_q16, h.y_q16, h.height_q16, h.state, h.timer, h.lane_timer, h.variant, h.checkpoint, h.order,
                     h.flags, h.pose);
        }
    }
    family(c, r.mice, [&c](const orvane_hazard_mouse& h) {
        c.fields(h.x_q16, h.y_q16, h.height_q16, h.velocity_x, h.velocity_y, h.vertical_speed, h.start_velocity_x,
                 h.start_velocity_y);
        c.sx(h.timer);
        c.sx(h.scale);
        c.fields(h.code, h.checkpoint, h.order, h.flags, h.pose, h.facing, h.step, h.jumping, h.alert);
    });
    family(c, r.snowmen, [&c](const orvane_hazard_snowman& h) {
        c.fields(h.x_q16, h.y_q16, h.spare, h.state, h.timer, h.checkpoint, h.order, h.flags, h.pose);
    });
    family(c, r.penguins, [&c](const orvane_hazard_penguin& h) {
        c.fields(h.x_q16, h.y_q16, h.height_q16, h.timer, h.checkpoint, h.order, h.flags, h.pose);
        c.sx(h.scale);
    });
    // Follows the rule of family(), count first and nothing when empty, but the array here is
    // called props and each element goes through feed_prop.
    if (r.props.count != 0) {
        c.value(r.props.count);
        const uint64_t n = r.props.count < ORVANE_COURSE_PROPS_MAX ? r.props.count : ORVANE_COURSE_PROPS_MAX;
        for (uint64_t i = 0; i < n; ++i) feed_prop(c, r.props.props[i]);
    }
    family(c, r.fantels, [&c](const orvane_hazard_fantel& h) {
        c.fields(h.x_q16, h.y_q16, h.height_q16, h.base_height_q16, h.vertical_speed, h.bob_phase, h.art_word, h.state,
                 h.checkpoint, h.order, h.flags);
        c.sx(h.vertical_scale);
    });
}

// No count is fed. Each active slot is introduced by its index, so the same attack in slot 0 and
// in slot 1 gives different checksums.
void feed_fantel_attacks(checksum& c, const orvane_recovered_time_trial& r) {
    for (uint32_t i = 0; i < ORVANE_TIME_TRIAL_FANTEL_ATTACKS; ++i) {
        const orvane_fantel_attack& a = r.fantel_attacks[i];
        // What an inactive slot still holds from an earlier attack does not reach the checksum.
        if (!a.active) continue;
        c.f(i);
        c.fields(a.x_q16, a.y_q16, a.height_q16, a.repel_dx_q16, a.repel_dy_q16, a.repel_rise_q16, a.angle, a.bob_phase,
                 a.countdown, a.radius);
        // art_word alone is sign-extended, which splits the field list in two.
        c.sx(a.art_word);
        c.fields(a.phase, a.visible, a.far_side);
    }
}

// ---- Reading ----

constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // parse_header tests for a negative result, and the lookup table stores this as 0xFF; both
    // depend on the value being -1.
    return -1;
}

// The range from tab to carriage return takes in the line feed, so a line's own ending passes as
// trailing space. Unlike std::isspace, the result does not depend on the locale.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Multiplying a byte value by this repeats it in all eight bytes: 0x30 times it is eight '0'
// characters. bit_count also uses it to add up the bytes of a word.
constexpr uint64_t kEveryByte = 0x0101010101010101ull;

// How many of the eight characters (first in the low byte) lead as decimal digits. A digit's
// high nibble is 3 before and after adding 6; a carry out of a byte comes only from a
// non-digit, so it can spoil only the bytes after the first non-digit.
unsigned digit_run(uint64_t chunk) {
    // The high nibble as it stands separates '0' to '?' from the rest. That still lets ':' to '?'
    // through, which the next line catches.
    const uint64_t high = chunk & (0xF0 * kEveryByte);
    // Adding 6 leaves '9' (0x39) at 0x3F but lifts ':' (0x3A) to 0x40, so its high nibble is no
    // longer 3.
    const uint64_t raised = (chunk + 0x06 * kEveryByte) & (0xF0 * kEveryByte);
    const uint64_t other = (high ^ 0x30 * kEveryByte) | (raised ^ 0x30 * kEveryByte);
    // A zero word is handled apart because counting its trailing zeros is undefined. For "12
    // 34567" the first differing bit is bit 20, from the space in byte 2, and 20 / 8 gives a run
    // of 2.
    return other == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(other)) / 8;
}

// The number of eight digit values (0 to 9, the first in the low byte), zero bytes leading:
// pairs, fours and the eight combined by multiplies.
[[gnu::always_inline]] inline uint64_t combine_digits(uint64_t v) {
    // Byte i becomes ten times its digit plus the next digit, at most 99, so nothing carries into
    // a neighbour. The pairs of interest are then in bytes 0, 2, 4 and 6.
    v = v * 10 + (v >> 8);
    // The masks pick pairs 0 and 2, then 1 and 3, and the multipliers bring each pair to its
    // weight in the upper 32 bits. For "12345678" the pairs are 12, 34, 56 and 78, and the sum is
    // 12000000 + 340000 + 5600 + 78. The lower half stays below 2^32, so it adds no carry.
    return ((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
            ((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >>
           32;
}

// The value of the first `run` (1 to 8) characters of the chunk, all digits, moved to the top
// so that zero bytes lead.
uint64_t leading_digits(uint64_t chunk, unsigned run) {
    // The shift drops the characters after the run and fills the low bytes with zeros, which count
    // as leading zeros: "12" with run 2 moves up 48 bits and gives 12. A borrow from a later
    // character below '0' goes upwards and so cannot touch the digits. A run of 0 would shift by
    // 64 bits, which is undefined, so callers test for it.
    return combine_digits((chunk - 0x30 * kEveryByte) << (8 * (8 - run)));
}

// The value of the `n` (1 to 8) characters just before `last`, read with one 8-byte load whose
// bytes before them are dropped (they must be readable); false unless all n are digits.
[[gnu::always_inline]] inline bool digits_before(const char* last, unsigned n, uint64_t& out) {
    uint64_t chunk;
    // Loading backwards from the field's end puts its last digit in the top byte whatever the
    // length, so no shift is needed before combining. kLinePad keeps the load inside the buffer
    // for a field at the start of a line.
    std::memcpy(&chunk, last - 8, 8);
    // Selects the top n bytes; n = 3 keeps bytes 5, 6 and 7. With n = 0 the shift would be 64
    // bits, which is undefined, so callers refuse empty fields first.
    const uint64_t keep = ~uint64_t{0} << (8 * (8 - n));
    // The exclusive or maps '0' to '9' onto 0 to 9 and every other character to 10 or more. The
    // dropped bytes become zero and so pass as leading zeros.
    const uint64_t v = (chunk ^ 0x30 * kEveryByte) & keep;
    // A byte of 10 or more gains its high bit from the added 0x76 or has it already; masking
    // the high bits first keeps carries inside their bytes.
    if (((((v & 0x7F * kEveryByte) + 0x76 * kEveryByte) | v) & 0x80 * kEveryByte) != 0) return false;
    out = combine_digits(v);
    return true;
}

// The same for 1 to 16 characters: the last eight and the ones before them.
[[gnu::always_inline]] inline bool long_digits_before(const char* last, unsigned n, uint64_t& out) {
    if (n <= 8) return digits_before(last, n, out);
    uint64_t high = 0, low = 0;
    // The last eight characters form the low part and the 1 to 8 before them the high part, so
    // "123456789" reads as 1 and 23456789.
    if (!digits_before(last - 8, n - 8, high) || !digits_before(last, 8, low)) return false;
    // Sixteen digits stay below 10^16, so neither this sum nor its later negation can overflow a
    // signed 64-bit value.
    out = high * 100000000u + low;
    return true;
}

// Each character's hexadecimal value, or all bits set for a character that is no digit.
constexpr struct hex_values {
    uint8_t of[256];
    constexpr hex_values() : of{} {
        // Indexes from 128 up may turn into negative characters here, but hex_digit gives -1 for
        // those too, stored as 0xFF.
        for (int c = 0; c < 256; ++c) of[c] = static_cast<uint8_t>(hex_digit(static_cast<char>(c)));
    }
} kHexValues;

// 1 to 8 hexadecimal digits; false for anything else. Checksums are digits and letters at
// random, so the characters are looked up rather than told apart by branches.
bool short_hex(const char* p, size_t n, int64_t& out) {
    // Eight digits fill 32 bits exactly, so the result is never negative and needs no further
    // range check.
    if (n == 0 || n > 8) return false;
    uint64_t v = 0;
    unsigned other = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned d = kHexValues.of[static_cast<unsigned char>(p[i])];
        // Valid digits use the low four bits alone, so one bad character leaves a high bit set
        // here for good, and a single test after the loop decides for the whole field.
        other |= d;
        v = v << 4 | (d & 0xF);
    }
    if (other > 0xF) return false;
    out = static_cast<int64_t>(v);
    return true;
}

// The spaces of a line of `count` (at most 4,095) characters, a bit per character, sixteen
// characters a compare where the processor has one; the end of the line counts as a space, so
// that every field ends at one.
constexpr size_t kSpaceWords = kLineCapacity / 64 + 1;
// A space character is the sole separator marked. A line with tabs therefore fails the fast
// readers and is left to the general one, which takes other white space as well. The count must
// stay below kLineCapacity for the final word to have its place.
void space_bits(const char* text, size_t count, uint64_t bits[kSpaceWords]) {
    size_t i = 0;
#if defined(__SSE2__)
    // Sixty-four characters a word, gathered in a register and stored once.
    const __m128i space = _mm_set1_epi8(' ');
    // One bit for each of sixteen characters, lowest bit first, so four results side by side make
    // a word in text order.
    auto found = [&](size_t at) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, space))));
    };
    for (; i + 64 <= count; i += 64)
        bits[i / 64] = found(i) | found(i + 16) << 16 | found(i + 32) << 32 | found(i + 48) << 48;
#endif
    // Picks up at a multiple of 64, or at 0 without SSE2, so the word under construction starts
    // empty.
    uint64_t word = 0;
    for (; i < count; ++i) {
        word |= static_cast<uint64_t>(text[i] == ' ') << (i % 64);
        // Full words are stored as they fill; the last, partial one is stored after the loop
        // together with the end mark.
        if (i % 64 == 63) {
            bits[i / 64] = word;
            word = 0;
        }
    }
    // The end mark is bit count % 64 of word count / 64: a line of 130 characters sets bit 2 of
    // word 2. When the count is a multiple of 64 the word holds nothing but the mark. Later words
    // may still hold bits of a longer earlier line, and the searches stop at the mark before
    // reaching them.
    bits[count / 64] = word | uint64_t{1} << (count % 64);
}

// The first space at or after `from` (the line's end counts as one, so there is always one).
[[gnu::always_inline]] inline size_t space_from(const uint64_t* bits, size_t from) {
    // The starting position must not lie beyond the line's length, or the search would miss the
    // end mark and run on through the array.
    size_t w = from / 64;
    // Clears the bits below the start within its word, so a space already passed is not found
    // again.
    uint64_t pending = bits[w] & (~uint64_t{0} << (from % 64));
    while (pending == 0) pending = bits[++w];
    return w * 64 + static_cast<size_t>(__builtin_ctzll(pending));
}

// The first character after the last space before `before`; `floor` when none lies at or after it.
[[gnu::always_inline]] inline size_t field_start(const uint64_t* bits, size_t floor, size_t before) {
    size_t w = before / 64;
    // A position on a word boundary has no bits of interest in its own word, and the mask would
    // need a shift of 64 bits, which is undefined.
    uint64_t pending = before % 64 == 0 ? 0 : bits[w] & (~uint64_t{0} >> (64 - before % 64));
    while (pending == 0) {
        // Once the word at hand begins at or below the floor, no earlier word can hold a space
        // that matters.
        if (w == 0 || w * 64 <= floor) return floor;
        pending = bits[--w];
    }
    const size_t at = w * 64 + 63 - static_cast<size_t>(__builtin_clzll(pending));
    // The masks do not cut at the floor, so a space before it can be found. With the floor at 10
    // and a space at 5 the answer is 10, not 6.
    return at + 1 > floor ? at + 1 : floor;
}

// The set bits of a word, without the instruction the baseline processor lacks.
[[gnu::always_inline]] inline size_t bit_count(uint64_t x) {
    // Counts within 2-bit groups, then 4-bit groups, then bytes; the multiply finally adds the
    // eight byte counts into the top byte, which can hold the largest sum, 64.
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<size_t>((x * kEveryByte) >> 56);
}

// How many spaces lie in [from, to).
[[gnu::always_inline]] inline size_t spaces_between(const uint64_t* bits, size_t from, size_t to) {
    // An empty range is turned away first, because to - 1 would wrap when to is 0.
    if (from >= to) return 0;
    const size_t first = from / 64, last = (to - 1) / 64;
    size_t n = 0;
    for (size_t w = first; w <= last; ++w) {
        uint64_t word = bits[w];
        // The ends are trimmed to the range: for 60 to 70, word 0 keeps bits 60 to 63 and word 1
        // keeps bits 0 to 5.
        if (w == first) word &= ~uint64_t{0} << (from % 64);
        // When the range ends on a word boundary the last word counts in full, and the mask is
        // skipped to avoid a 64-bit shift.
        if (w == last && to % 64 != 0) word &= ~uint64_t{0} >> (64 - to % 64);
        n += bit_count(word);
    }
    return n;
}

// The first position in [from, end) at which `a` and `b` differ, or `end`. Both may be read up
// to 31 characters past `end`.
[[gnu::always_inline]] inline size_t first_difference(const char* a, const char* b, size_t from, size_t end) {
    size_t i = from;
#if defined(__SSE2__)
    auto same = [&](size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
    };
    // Steps of 32 run past the end when the rest is shorter, so a difference found there may lie
    // outside the range and is cut back in the return.
    for (; i < end; i += 32) {
        const __m128i low = same(i), high = same(i + 16);
        if (_mm_movemask_epi8(_mm_and_si128(low, high)) != 0xFFFF) {
            // Equal characters give set bits, so flipping all 32 leaves a bit for each difference.
            // At least one is set in this branch, which the trailing-zero count needs.
            const auto differ =
                (static_cast<uint32_t>(_mm_movemask_epi8(low)) | static_cast<uint32_t>(_mm_movemask_epi8(high)) << 16) ^
                0xFFFFFFFFu;
            i += static_cast<size_t>(__builtin_ctz(differ));
            break;
        }
    }
#else
    for (; i < end; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            // The lowest differing bit lies in the first differing character, because the first
            // character is loaded into the low byte.
            i += static_cast<size_t>(__builtin_ctzll(x ^ y)) / 8;
            break;
        }
    }
#endif
    return i < end ? i : end;
}

// The four fields of a tick line before its values.
struct tick_head {
    // Counted from 0 over the whole log; the verifier rejects a line whose number is not the count
    // of ticks replayed so far.
    int64_t tick;
    // Hexadecimal in the log. The verifier accepts 0 to 255, since the race's tick takes a single
    // byte.
    int64_t buttons;
    // The phase the race reported for this tick, compared with the phase the replayed tick
    // reports.
    int64_t disposition;
    // The state checksum after the tick, covering the values, the lap ticks and race parts that
    // have no value of their own in the line.
    int64_t sum;
};

// Room before and after a line's characters, so that eight- and sixteen-character loads around
// any field stay inside the buffer.
constexpr size_t kLinePad = 32;

// A tick line as read, with its spaces; `count` is its length without the line feed.
struct tick_line {
    char buffer[kLinePad + kLineCapacity + kLinePad];
    // Filled by prepare_tick_line and valid for this line until its buffer is read into again. The
    // verifier needs the bits of two lines at once, so each line keeps its own.
    uint64_t spaces[kSpaceWords];
    size_t count;
    char* text() { return buffer + kLinePad; }
    const char* text() const { return buffer + kLinePad; }
};

// Where the fields of the writer's shape of a tick line go: "T", then fields each after one
// space (the tick and disposition in decimal, the buttons and checksum in at most 8 hexadecimal
// digits, the values as at most 16 decimal digits after an optional minus, the lap ticks as
// 32-bit decimals).
struct tick_fields {
    // The head, values and laps are the verifier's own storage, seen through references and
    // pointers. They keep what the previous line gave, which read_changed_fields needs for the
    // fields it skips.
    tick_head& head;
    int64_t* values;
    size_t value_count;
    uint64_t* laps;
    size_t lap_count;

    // The five are "T", tick, buttons, disposition and checksum; with 3 laps a line has 8 fields
    // more than it has values.
    size_t count() const { return 5 + value_count + lap_count; }

    // Field `index`, `n` characters at `field`; false unless it has the writer's shape. At least
    // sixteen readable characters lie before any field's end.
    [[gnu::always_inline]] bool read(size_t index, const char* field, size_t n) const {
        uint64_t number = 0;
        // For the fields before the values this wraps to a huge number, so the single comparison
        // below sorts out both the head and the lap fields.
        const size_t value = index - 5;
        if (value < value_count) {
            // Values alone may carry a minus. A negative tick or lap fails here and goes to the
            // general reader, whose result is then judged.
            const bool negative = n > 0 && *field == '-';
            field += negative;
            n -= negative;
            if (n == 0 || n > 16 || !long_digits_before(field + n, static_cast<unsigned>(n), number)) return false;
            values[value] = negative ? -static_cast<int64_t>(number) : static_cast<int64_t>(number);
            return true;
        }
        switch (index) {
            // Checked like any other field, so a word that merely begins with T is not taken for a
            // tick line.
            case 0: return n == 1 && *field == 'T';
            case 2: return short_hex(field, n, head.buttons);
            case 4: return short_hex(field, n, head.sum);
            default: break;
        }
        if (n == 0 || n > 16 || !long_digits_before(field + n, static_cast<unsigned>(n), number)) return false;
        if (index == 1) {
            head.tick = static_cast<int64_t>(number);
        } else if (index == 3) {
            head.disposition = static_cast<int64_t>(number);
        } else {
            // The index test refuses a field beyond the last lap before anything is stored, which
            // keeps extra fields from writing past the laps array.
            if (index >= count() || number > kWordMax) return false;
            laps[index - 5 - value_count] = number;
        }
        return true;
    }
};

// The line's count and spaces, for the readers below.
void prepare_tick_line(tick_line& line, size_t length) {
    const char* text = line.text();
    // The line feed is left out of the count, so the end mark lands directly behind the last
    // field. A last line without a line feed gives the same count.
    line.count = length > 0 && text[length - 1] == '\n' ? length - 1 : length;
    // A line that does not fit gets no bitmap; both fast readers test the same bound before they
    // look at the spaces.
    if (line.count < kLineCapacity) space_bits(text, line.count, line.spaces);
}

// A line of the writer's shape read whole, each field once. False for a line of any other shape,
// which the general reader then reads (and words the fault of).
bool read_common_tick(const tick_line& line, const tick_fields& out) {
    if (line.count < 2 || line.count >= kLineCapacity) return false;
    const char* text = line.text();
    size_t start = 0;
    for (size_t index = 0; index < out.count(); ++index) {
        // After the line's last field the start is count + 1, so a line with too few fields stops
        // here, before space_from could search beyond the end mark.
        if (start > line.count) return false;
        const size_t end = space_from(line.spaces, start);
        if (!out.read(index, text + start, end - start)) return false;
        // Exactly one space separates fields. A second one makes the next field empty, which read
        // refuses.
        start = end + 1;
    }
    // Holds when the last expected field ended at the line's end. One more field or a trailing
    // space leaves the start short of this.
    return start == line.count + 1;
}

// A line read against the line before it, which the readers took and whose fields `out` still
// holds: the two are compared thirty-two characters at a time, and only a field whose characters
// differ is read; a field that grows or shrinks moves the rest of the line, and the compare
// follows. The line before ends in a line feed or a terminator, which no character of this line
// matches, so the compare never runs past its end. False when the line is not of the writer's
// shape (it is then read whole).
bool read_changed_fields(const tick_line& line, const tick_line& before, const tick_fields& out) {
    if (line.count < 2 || line.count >= kLineCapacity) return false;
    const char* text = line.text();
    size_t at = 0;        // a field's start in this line
    size_t index = 0;     // that field's number
    ptrdiff_t shift = 0;  // how much further along this line the field lies than in the line before
    for (;;) {
        // Moving the other text by the shift lines up the same field in both. When tick 99 is
        // followed by tick 100 the shift becomes 1, and position p here is compared with p - 1
        // there.
        const size_t differ = first_difference(text, before.text() - shift, at, line.count);
        // Each space in the matched stretch ends a field whose earlier value still holds, so the
        // field number moves on without anything being read.
        index += spaces_between(line.spaces, at, differ);
        // Everything left has matched and both lines end here, so the values from the line before
        // stand for the rest of this one.
        if (differ == line.count && static_cast<ptrdiff_t>(differ) - shift == static_cast<ptrdiff_t>(before.count))
            return index + 1 == out.count();
        // The characters so far matched, spaces and all, so the field is the same one in both.
        const size_t start = field_start(line.spaces, at, differ);
        // The difference may itself be the space that ends the shorter field, as with "12 " after
        // "123 ". Searching from that position in each line still finds the right end for both.
        const size_t end = space_from(line.spaces, differ);
        const auto differ_before = static_cast<size_t>(static_cast<ptrdiff_t>(differ) - shift);
        const size_t end_before = space_from(before.spaces, differ_before);
        // The whole field is read again from its start, since the characters that matched before
        // the difference belong to its number too.
        if (index >= out.count() || !out.read(index, text + start, end - start)) return false;
        // If one line ends with this field the other must as well; a line with more or fewer
        // fields than the one before is not accepted by comparison.
        if (end == line.count || end_before == before.count)
            return end == line.count && end_before == before.count && index + 1 == out.count();
        // Taken afresh from the two field ends, not added up, so it is right after any mix of
        // growing and shrinking fields.
        shift = static_cast<ptrdiff_t>(end) - static_cast<ptrdiff_t>(end_before);
        at = end + 1;
        ++index;
    }
}

// One line of the log, bounded by its terminator.
struct line_cursor {
    // Moves past each field that is read, so calls must follow the order of the fields in the
    // line.
    const char* cursor;
    const char* end;

    bool u64(int base, uint64_t maximum, uint64_t& out) {
        return orvane_text_u64(&cursor, end, base, maximum, &out) != 0;
    }
    bool i64(int base, int64_t& out) { return orvane_text_i64(&cursor, end, base, INT64_MIN, INT64_MAX, &out) != 0; }
    // The common shape of a recorded value (one space, an optional minus, at most 18 decimal
    // digits, so no overflow) read inline; anything else goes through the general reader.
    bool decimal(int64_t& out) {
        // Works on a copy, so when the inline path gives up, the general reader starts again from
        // the field's beginning.
        const char* p = cursor;
        if (p < end && *p == ' ') ++p;
        const bool negative = p < end && *p == '-';
        if (negative) ++p;
        const char* first = p;
        uint64_t value = 0;
        // The eight-character load must stay within the line; the last few characters are left to
        // the loop below.
        if (end - p >= 8) {
            // Most values are short: their first eight characters at once, without a branch per digit.
            uint64_t chunk;
            std::memcpy(&chunk, p, 8);
            const unsigned run = digit_run(chunk);
            // A run of 0 is skipped because leading_digits would shift by 64 bits.
            if (run > 0) value = leading_digits(chunk, run);
            p += run;
        }
        // Carries on behind the first eight digits. For "1234567890" the load gives 12345678 and
        // two rounds here add 9 and 0.
        while (p < end && p - first < 18 && static_cast<unsigned char>(*p - '0') < 10)
            value = value * 10 + static_cast<unsigned>(*p++ - '0');
        // A run that reached the bound of 18 may have more digits behind it, so it goes to the
        // general reader as well, as do an empty field and a number with something other than
        // space stuck to it.
        if (p == first || p - first == 18 || (p < end && !is_space(*p))) return i64(10, out);
        out = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
        cursor = p;
        return true;
    }
    // True for an empty rest, and the line feed counts as space, so lines with and without one
    // both pass.
    bool rest_is_space() const {
        for (const char* p = cursor; p < end; ++p)
            if (!is_space(*p)) return false;
        return true;
    }
};

// A line that filled the buffer without its line feed was longer than the reader takes.
bool complete_line(const char* line, size_t length) {
    // A shorter line without a line feed is the last one of the log and is accepted: 4,094
    // characters pass, while 4,095 pass only if the last is a line feed.
    return length + 1 < kLineCapacity || (length > 0 && line[length - 1] == '\n');
}

// Reads the tag, the format in decimal, the checksum in hexadecimal, the key words in decimal and
// then 64 hexadecimal digits. The result is built in a local, so the caller's header is unchanged
// on failure.
bool parse_header(const char* line, size_t length, orvane_recovered_replay_header& out) {
    // The length is tested before the comparison, so a short line is not read beyond its
    // characters.
    if (!complete_line(line, length) || length < kHeaderTagLength ||
        std::memcmp(line, kHeaderTag, kHeaderTagLength) != 0)
        return false;
    line_cursor in{line + kHeaderTagLength, line + length};
    orvane_recovered_replay_header h{};
    uint64_t v = 0;
    if (!in.u64(10, kWordMax, v)) return false;
    h.format = static_cast<uint32_t>(v);
    if (!in.u64(16, kWordMax, v)) return false;
    h.initial_state_checksum = static_cast<uint32_t>(v);
    for (uint32_t& word : h.key_words) {
        if (!in.u64(10, kWordMax, v)) return false;
        word = static_cast<uint32_t>(v);
    }
    while (in.cursor < in.end && is_space(*in.cursor)) ++in.cursor;
    const char* digits = in.cursor;
    size_t run = 0;
    // Stops after 65 characters at most, enough to tell a digest of exactly 64 from a longer one.
    while (in.cursor < in.end && !is_space(*in.cursor) && run <= 64) {
        ++in.cursor;
        ++run;
    }
    if (h.format < ORVANE_RECOVERED_REPLAY_CLASSIC || h.format > ORVANE_RECOVERED_REPLAY_MODERN_AIR || run != 64)
        return false;
    // Runs after the length check, so all 64 characters are there. Two digits make a byte with the
    // first as its high half: "3f" becomes 0x3F, and capitals are accepted too.
    for (size_t i = 0; i < 32; ++i) {
        const int a = hex_digit(digits[2 * i]);
        const int b = hex_digit(digits[2 * i + 1]);
        if (a < 0 || b < 0) return false;
        h.digest[i] = static_cast<uint8_t>(a << 4 | b);
    }
    if (!in.rest_is_space()) return false;
    out = h;
    return true;
}

// "A restart" or "A rescue", optionally followed by one line feed.
bool exact_action(const char* line, size_t length, const char* action) {
    // The length decides before any characters are compared. Trailing spaces are not accepted, so
    // "A restart " falls through to the invalid record report.
    const size_t n = std::strlen(action);
    return (length == n || (length == n + 1 && line[n] == '\n')) && std::memcmp(line, action, n) == 0;
}

// The casts match %lld whatever type int64_t has on the platform. Tick numbers here count from 0,
// while the other reports name lines counted from 1.
void divergence(orvane_replay_writer* report, size_t tick, const char* field, int64_t expected, int64_t actual) {
    orvane_replay_printf(report, "recovered replay divergence tick %zu field %s expected %lld actual %lld\n", tick,
                         field, static_cast<long long>(expected), static_cast<long long>(actual));
}

// ---- stdio adapters, private to the file variants ----

int file_read(void* context, uint8_t* byte) {
    FILE* stream = static_cast<FILE*>(context);
    // Kept as an int, so a byte of 0xFF is not mistaken for the end of the stream.
    const int c = std::fgetc(stream);
    // The end of the file gives 0 and a read error -1, so that a log cut off by an error is not
    // taken for a complete one.
    if (c == EOF) return std::ferror(stream) ? -1 : 0;
    *byte = static_cast<uint8_t>(c);
    return 1;
}

uint64_t file_write(void* context, const uint8_t* bytes, uint64_t length) {
    FILE* stream = static_cast<FILE*>(context);
    // With an element size of 1 the result counts bytes, which makes a partial write visible to
    // the caller.
    const size_t written = std::fwrite(bytes, 1, length, stream);
    // The stream's error mark stays set, so after one failed write each later call reports 0 as
    // well, until something clears it.
    return std::ferror(stream) ? 0 : written;
}

// Fills the caller's reader, which points at the stream and must live as long as it is used. A
// null stream gives a null reader, so the functions taking readers see it as missing.
orvane_replay_reader* file_reader(orvane_replay_reader& reader, FILE* stream) {
    reader = {stream, file_read, 0};
    return stream ? &reader : nullptr;
}

orvane_replay_writer* file_writer(orvane_replay_writer& writer, FILE* stream) {
    writer = {stream, file_write, 0};
    return stream ? &writer : nullptr;
}

}  // namespace

// A race without modern rules, without tables or a null race counts as classic. Both the writer
// and the verifier ask here, so a log replayed under other drift rules is refused by its header
// before any tick runs.
uint32_t orvane_recovered_replay_format(const orvane_recovered_time_trial* race) {
    const orvane_modern_drift_rules* rules =
        race && race->runtime.tables ? race->runtime.tables->modern_rules : nullptr;
    if (!rules) return ORVANE_RECOVERED_REPLAY_CLASSIC;
    return orvane_modern_air_rules_enabled(&rules->air) ? ORVANE_RECOVERED_REPLAY_MODERN_AIR
                                                        : ORVANE_RECOVERED_REPLAY_MODERN;
}

size_t orvane_recovered_replay_value_count(uint32_t format) {
    switch (format) {
        case ORVANE_RECOVERED_REPLAY_CLASSIC: return ORVANE_RECOVERED_REPLAY_CLASSIC_VALUES;
        case ORVANE_RECOVERED_REPLAY_MODERN: return ORVANE_RECOVERED_REPLAY_MODERN_VALUES;
        case ORVANE_RECOVERED_REPLAY_MODERN_AIR: return ORVANE_RECOVERED_REPLAY_MAX_VALUES;
        // An unknown format has no values, so loops over the count do nothing.
        default: return 0;
    }
}

// Covers every format: a modern or air name is given even when the race at hand logs classic
// values. An index past the end gives null.
const char* orvane_recovered_replay_value_name(size_t index) {
    return index < ORVANE_RECOVERED_REPLAY_MAX_VALUES ? kValueNames[index] : nullptr;
}

uint64_t orvane_recovered_replay_lava_smoke_digest(const orvane_lava_smoke_state* smoke) {
    if (!smoke) return 0;
    // Fields are copied byte by byte into a fixed layout, so struct padding and the processor's
    // byte order do not affect the digest.
    uint8_t b[3 + 3 * ORVANE_EFFECT_PUFFS];
    b[0] = smoke->timer;
    b[1] = smoke->puff_delay;
    b[2] = smoke->visible;
    for (uint32_t i = 0; i < ORVANE_EFFECT_PUFFS; ++i) {
        b[3 + 3 * i] = static_cast<uint8_t>(smoke->puffs[i].x);
        b[4 + 3 * i] = static_cast<uint8_t>(smoke->puffs[i].y);
        b[5 + 3 * i] = smoke->puffs[i].age;
    }
    return tova_fnv1a64(b, sizeof b);
}

uint64_t orvane_recovered_replay_recovery_fx_digest(const orvane_recovery_fx_state* fx) {
    if (!fx) return 0;
    uint8_t b[6 + 3 * ORVANE_EFFECT_PUFFS];
    // The timer takes two bytes, low byte first, which is why the puffs start at byte 6 here and
    // at byte 3 in the lava smoke digest.
    b[0] = static_cast<uint8_t>(fx->puff_timer);
    b[1] = static_cast<uint8_t>(fx->puff_timer >> 8);
    b[2] = fx->puff_delay;
    b[3] = fx->sparkle_counter;
    b[4] = fx->sparkle_trigger;
    b[5] = fx->visible;
    for (uint32_t i = 0; i < ORVANE_EFFECT_PUFFS; ++i) {
        b[6 + 3 * i] = static_cast<uint8_t>(fx->puffs[i].x);
        b[7 + 3 * i] = static_cast<uint8_t>(fx->puffs[i].y);
        b[8 + 3 * i] = fx->puffs[i].age;
    }
    return tova_fnv1a64(b, sizeof b);
}

uint64_t orvane_recovered_replay_surface_trail_digest(const orvane_surface_trail* trail) {
    if (!trail) return 0;
    // Four bytes of state, then eight per entry: x, y and angle as 16-bit words with the low byte
    // first, followed by age and kind. The entry at i starts at 4 + 8 * i.
    uint8_t b[4 + 8 * ORVANE_SURFACE_TRAIL_ENTRIES];
    b[0] = trail->spawn_counter;
    b[1] = trail->side;
    b[2] = trail->splash;
    b[3] = trail->visible;
    for (uint32_t i = 0; i < ORVANE_SURFACE_TRAIL_ENTRIES; ++i) {
        const orvane_surface_trail_entry& e = trail->entries[i];
        uint8_t* p = b + 4 + 8 * i;
        const uint16_t words[3] = {static_cast<uint16_t>(e.x), static_cast<uint16_t>(e.y), e.angle};
        for (int w = 0; w < 3; ++w) {
            p[2 * w] = static_cast<uint8_t>(words[w]);
            p[2 * w + 1] = static_cast<uint8_t>(words[w] >> 8);
        }
        p[6] = e.age;
        p[7] = e.kind;
    }
    return tova_fnv1a64(b, sizeof b);
}

uint64_t orvane_recovered_replay_impact_digest(const orvane_driver* driver) {
    if (!driver) return 0;
    uint64_t state = kImpactDigestStart;
    // Folds each field in one step instead of byte by byte, so this digest cannot be replaced by
    // tova_fnv1a64 over the same data.
    auto fold = [&state](uint64_t v) { state = (state ^ v) * TOVA_FNV1A64_PRIME; };
    // Inactive slots are folded too, so whatever they still hold counts in the digest.
    for (const orvane_impact_slot& s : driver->impact_slots) {
        fold(s.x);
        fold(s.y);
        fold(s.depth);
        fold(s.scale);
        fold(s.age);
        fold(s.kind);
        fold(s.active);
    }
    return state;
}

namespace {

// A digest kept with the state it covers, for parts that sit idle most of the race.
template <typename State>
struct remembered_digest {
    // Compared as raw bytes, padding included. A difference in padding costs a needless digest and
    // does not change the result.
    State seen;
    uint64_t digest;
    // Must start as zero, or the first comparison would run against a state that was not stored;
    // the verifier clears all its caches when it creates them.
    uint8_t valid;
};

// The digest of `state`, computed again only when its bytes changed; a null memory digests plainly.
template <typename State, typename Digest>
uint64_t remembered(remembered_digest<State>* memory, const State& state, Digest digest) {
    // Writers pass no memory, since each of their calls stands alone.
    if (!memory) return digest();
    if (memory->valid == 0 || std::memcmp(&memory->seen, &state, sizeof state) != 0) {
        // The copy and the digest are refreshed together. The callback must digest the very state
        // passed in, or the remembered result would go stale unnoticed.
        std::memcpy(&memory->seen, &state, sizeof state);
        memory->digest = digest();
        memory->valid = 1;
    }
    return memory->digest;
}

// The verifier's memory of the digested parts that rarely change, kept across its ticks.
struct digest_caches {
    // The ambient and snow parts bring their own cache types and cached digest functions; the
    // other four go through remembered().
    orvane_ambient_digest_cache ambient;
    orvane_snow_digest_cache snow;
    remembered_digest<orvane_impact_slot[ORVANE_DRIVER_IMPACT_SLOTS]> impact;
    remembered_digest<orvane_lava_smoke_state> lava_smoke;
    remembered_digest<orvane_recovery_fx_state> recovery_fx;
    remembered_digest<orvane_surface_trail> surface_trail;
};

// Declared ahead because state_values lies outside the unnamed namespace and comes before the
// definition.
void gather_values(const orvane_recovered_time_trial* race, int64_t out[ORVANE_RECOVERED_REPLAY_MAX_VALUES],
                   digest_caches* caches);

}  // namespace

// Fills as many entries as the race's format has and leaves the others untouched, which is why its
// callers start from a zeroed array.
void state_values(const orvane_recovered_time_trial* race, int64_t out[ORVANE_RECOVERED_REPLAY_MAX_VALUES]) {
    gather_values(race, out, nullptr);
}

namespace {

void gather_values(const orvane_recovered_time_trial* race, int64_t out[ORVANE_RECOVERED_REPLAY_MAX_VALUES],
                   digest_caches* caches) {
    // With no race or no array nothing is written, so the caller's array keeps its contents.
    if (!race || !out) return;
    // The value lists refer to these short names directly, so renaming one here means changing its
    // use throughout the lists.
    const orvane_recovered_time_trial& r = *race;
    const orvane_driver& d = r.driver;
    const orvane_race_runtime& rt = r.runtime;
    const orvane_race_session& s = rt.session;
    const orvane_gp_cirrel& c = r.cirrel;
    const orvane_sky_motion& sky = r.sky_motion;
    const orvane_driver_steering_block& st = d.steering;
    // The digests of the parts that are folded whole; each is two values of the line.
    const uint64_t snow = orvane_snow_weather_digest_cached(&r.snow_weather, caches ? &caches->snow : nullptr);
    // The 64-bit digests are taken once here because each appears twice in the list, as its low
    // and its high half.
    const uint64_t lava = remembered(caches ? &caches->lava_smoke : nullptr, r.lava_smoke,
                                     [&r] { return orvane_recovered_replay_lava_smoke_digest(&r.lava_smoke); });
    const uint64_t recovery = remembered(caches ? &caches->recovery_fx : nullptr, r.recovery_fx,
                                         [&r] { return orvane_recovered_replay_recovery_fx_digest(&r.recovery_fx); });
    const uint64_t trail = remembered(caches ? &caches->surface_trail : nullptr, r.surface_trail,
                                      [&r] { return orvane_recovered_replay_surface_trail_digest(&r.surface_trail); });
    const uint64_t impact = remembered(caches ? &caches->impact : nullptr, d.impact_slots,
                                       [&d] { return orvane_recovered_replay_impact_digest(&d); });
    size_t n = 0;
    // Appends in expansion order, which ties each value's index to its place in the list and so to
    // its entry in kValueNames.
    auto v = [out, &n](int64_t value) { out[n++] = value; };
#define TOVA_REPLAY_VALUE(name, ...) v(__VA_ARGS__);
    TOVA_REPLAY_CLASSIC_VALUES(TOVA_REPLAY_VALUE)
    const uint32_t format = orvane_recovered_replay_format(race);
    // The modern and air entries of the array are left as they were; users of the array stop at
    // the format's value count.
    if (format == ORVANE_RECOVERED_REPLAY_CLASSIC) return;
    const orvane_modern_drift_state& m = d.modern_drift;
    TOVA_REPLAY_MODERN_VALUES(TOVA_REPLAY_VALUE)
    if (format != ORVANE_RECOVERED_REPLAY_MODERN_AIR) return;
    // Declared after the format test, just ahead of the list that uses it.
    const orvane_modern_air_state& a = d.modern_air;
    TOVA_REPLAY_AIR_VALUES(TOVA_REPLAY_VALUE)
#undef TOVA_REPLAY_VALUE
}

// The state checksum over the values state_values already gave, so that the verifier gathers
// them (and their digests) once per tick.
uint32_t checksum_of(const orvane_recovered_time_trial* race, const int64_t* values) {
    checksum c;
    const size_t count = orvane_recovered_replay_value_count(orvane_recovered_replay_format(race));
    // Values go in as sign-extended 64-bit numbers, so -1 feeds eight 0xFF bytes, unlike the
    // 32-bit images used for the record fields below.
    for (size_t i = 0; i < count; ++i) c.value(static_cast<uint64_t>(values[i]));
    const orvane_race_session& s = race->runtime.session;
    // Uses the same count as the tick line, at least 3 where the maximum allows, so unused lap
    // entries take part in the checksum too.
    for (size_t i = 0; i < lap_tick_count(s); ++i) c.f(s.lap_ticks[i]);
    feed_families(c, *race);
    // This timer and the next one, like the hazards and props, are not values of the line. A
    // difference in them shows up as a checksum divergence, without a field name.
    c.f(race->driver.shrink_timer);
    c.f(race->driver.recovery_fx_timer);
    feed_fantel_attacks(c, *race);
    // Fed last, after the attacks. Moving this into feed_families would change the checksum of
    // races with cannonballs.
    family(c, race->cannonballs, [&c](const orvane_hazard_cannonball& h) {
        c.fields(h.x_q16, h.y_q16, h.height_q16, h.vertical_speed, h.state, h.timer, h.checkpoint, h.order, h.flags,
                 h.pose, h.scale_x, h.scale_y, h.art_bank);
    });
    return tova_fnv_stream_result(c.stream);
}

}  // namespace

uint32_t orvane_recovered_replay_state_checksum(const orvane_recovered_time_trial* race) {
    // A null race gives 0, which a real state could give as well, so callers should not use 0 as a
    // test.
    if (!race) return 0;
    int64_t values[ORVANE_RECOVERED_REPLAY_MAX_VALUES] = {};
    state_values(race, values);
    return checksum_of(race, values);
}

// Must be written before the first tick, because it records the checksum of the state the replay
// has to start from. A failure partway leaves an unfinished line in the output.
int orvane_recovered_replay_write_header(orvane_replay_writer* writer, const orvane_recovered_time_trial* race) {
    if (!writer || !race) return 0;
    const uint32_t* w = race->runtime.session.record_key.words;
    // The trailing space separates the last key word from the digest, which follows without spaces
    // between its bytes.
    if (orvane_replay_printf(writer, "%s %u %08x %u %u %u %u %u %u %u %u ", kHeaderTag,
                             orvane_recovered_replay_format(race), orvane_recovered_replay_state_checksum(race), w[0],
                             w[1], w[2], w[3], w[4], w[5], w[6], w[7]) < 0)
        return 0;
    // Two digits per byte, with leading zeros, so the length is fixed; parse_header accepts
    // exactly 64 digits.
    for (uint8_t b : race->runtime.session.record_key.content_digest)
        if (orvane_replay_printf(writer, "%02x", b) < 0) return 0;
    return orvane_replay_putc('\n', writer) < 0 ? 0 : 1;
}

int orvane_recovered_replay_write_action(orvane_replay_writer* writer, uint32_t action, int paused) {
    switch (action) {
        // Any nonzero value is written as 1, because the verifier rejects a pause value above 1.
        case ORVANE_RECOVERED_REPLAY_PAUSE: return orvane_replay_printf(writer, "A pause %u\n", paused ? 1u : 0u) >= 0;
        // The wording must match what exact_action compares, to the character. orvane_replay_puts
        // is taken to have succeeded when it returns 0, unlike the printf calls, which succeed
        // with 0 or more.
        case ORVANE_RECOVERED_REPLAY_RESTART: return orvane_replay_puts("A restart\n", writer) == 0;
        case ORVANE_RECOVERED_REPLAY_RESCUE: return orvane_replay_puts("A rescue\n", writer) == 0;
        // An unknown action writes nothing and is reported as a failure.
        default: return 0;
    }
}

// Call it after the race's tick has run, with the buttons given to that tick and the phase it
// reported, since the verifier ticks first and compares afterwards. Tick numbers must start at 0
// and rise by one per line, across restarts too.
int orvane_recovered_replay_write_tick(orvane_replay_writer* writer, uint32_t tick, uint16_t buttons,
                                       uint32_t disposition, const orvane_recovered_time_trial* race) {
    if (!writer || !race) return 0;
    int64_t values[ORVANE_RECOVERED_REPLAY_MAX_VALUES] = {};
    state_values(race, values);
    // The values are gathered once and serve both the checksum and the line. Tick 12 with buttons
    // 0x81 starts the line as "T 12 0081".
    if (orvane_replay_printf(writer, "T %u %04hx %u %08x", tick, buttons, disposition, checksum_of(race, values)) < 0)
        return 0;
    const size_t count = orvane_recovered_replay_value_count(orvane_recovered_replay_format(race));
    for (size_t i = 0; i < count; ++i)
        if (orvane_replay_printf(writer, " %lld", static_cast<long long>(values[i])) < 0) return 0;
    const orvane_race_session& s = race->runtime.session;
    // The lap ticks close the line. The count must match what the verifier works out before its
    // own tick, or the line will not parse.
    for (size_t i = 0; i < lap_tick_count(s); ++i)
        if (orvane_replay_printf(writer, " %u", s.lap_ticks[i]) < 0) return 0;
    return orvane_replay_putc('\n', writer) < 0 ? 0 : 1;
}

int orvane_recovered_replay_inspect_header(orvane_replay_reader* reader, orvane_recovered_replay_header* out) {
    // Tested before anything is read, so a call without a place for the header does not use up the
    // line.
    if (!out) return 0;
    char line[kLineCapacity];
    // Takes the first line from the reader, which leaves it at the first record; the verifier goes
    // on from there.
    if (!orvane_replay_read_line(line, sizeof line, reader)) return 0;
    return parse_header(line, std::strlen(line), *out) ? 1 : 0;
}

int orvane_recovered_replay_run(orvane_replay_reader* reader, orvane_recovered_time_trial* race,
                                orvane_replay_writer* report, size_t* out_ticks) {
    // A null race is refused without a report. The failures further down each write one line to
    // it.
    if (!race) return 0;
    orvane_recovered_replay_header header{};
    if (!orvane_recovered_replay_inspect_header(reader, &header)) {
        orvane_replay_puts("recovered replay invalid header\n", report);
        return 0;
    }
    const uint32_t format = orvane_recovered_replay_format(race);
    const orvane_time_trial_record_key& key = race->runtime.session.record_key;
    // Format, key and digest are compared before the state, so a log from another setup is
    // reported as incompatible and not as a divergence.
    if (header.format != format || std::memcmp(header.key_words, key.words, sizeof key.words) != 0 ||
        std::memcmp(header.digest, key.content_digest, sizeof key.content_digest) != 0) {
        orvane_replay_puts("recovered replay compatibility mismatch\n", report);
        return 0;
    }
    const uint32_t initial = orvane_recovered_replay_state_checksum(race);
    // Without an equal starting state the ticks would diverge later, at a field that says little
    // about the cause, so the difference is reported here as tick 0.
    if (header.initial_state_checksum != initial) {
        divergence(report, 0, "initial_state_checksum", header.initial_state_checksum, initial);
        return 0;
    }

    const size_t value_count = orvane_recovered_replay_value_count(format);
    // A reference into the race, so it shows the session as it is after each tick.
    const orvane_race_session& s = race->runtime.session;
    // Cleared here, so the first tick computes each digest, and kept across ticks and restarts,
    // since the entries check the state they were made from.
    digest_caches caches{};
    // Two line buffers in turn: the tick line the common readers took last stays beside the
    // next one, which is read only where it differs from it.
    tick_line lines[2] = {};
    size_t current = 0;
    // Null until a fast reader has taken a line, and again after a line the general reader took.
    const tick_line* before = nullptr;
    // The lap count is worked out for each line, so the shape can change; lines with different
    // numbers of fields are not compared.
    size_t before_fields = 0;
    // Lives outside the loop because a line read by comparison fills in just the fields that
    // changed.
    int64_t recorded[ORVANE_RECOVERED_REPLAY_MAX_VALUES] = {};
    int64_t actual[ORVANE_RECOVERED_REPLAY_MAX_VALUES];
    uint64_t laps[ORVANE_RACE_MAX_LAPS] = {};
    tick_head head{};
    size_t ticks = 0;
    size_t line_number = 1;  // the header was line 1; rejections name the line they stopped at
    // Reads into the buffer that does not hold the line before, so an action line between two
    // ticks leaves that line intact for the next comparison.
    while (orvane_replay_read_line(lines[current].text(), kLineCapacity, reader)) {
        ++line_number;
        tick_line& now = lines[current];
        char* line = now.text();
        const size_t length = std::strlen(line);
        if (!complete_line(line, length)) {
            orvane_replay_printf(report, "recovered replay invalid record %zu\n", ticks);
            return 0;
        }
        if (length >= 8 && std::memcmp(line, "A pause ", 8) == 0) {
            line_cursor in{line + 8, line + length};
            uint64_t paused = 0;
            // Anything but 0 or 1 followed by white space is refused before the race is touched.
            if (!in.u64(10, kWordMax, paused) || !in.rest_is_space() || paused > 1) {
                orvane_replay_printf(report, "recovered replay line %zu: malformed pause action\n", line_number);
                return 0;
            }
            orvane_recovered_time_trial_set_paused(race, static_cast<int>(paused));
            // Actions are not counted as ticks, so the next tick line carries the number it would
            // have had without them.
            continue;
        }
        if (exact_action(line, length, "A restart")) {
            if (orvane_recovered_time_trial_restart(race) != 0) {
                orvane_replay_printf(report, "recovered replay line %zu: restart failed\n", line_number);
                return 0;
            }
            // The scripts begin the attempt afresh, as the race's host began them.
            const orvane_script_race_hooks* hooks = race->script_hooks;
            // Runs after the race itself has restarted. Both the hooks and their restart function
            // are optional.
            if (hooks != nullptr && hooks->restart != nullptr) hooks->restart(hooks->context);
            // The tick count is not reset: a restart after tick 99 is followed by a line numbered
            // 100.
            continue;
        }
        if (exact_action(line, length, "A rescue")) {
            if (orvane_recovered_time_trial_rescue(race) != 0) {
                orvane_replay_printf(report, "recovered replay line %zu: rescue failed\n", line_number);
                return 0;
            }
            continue;
        }
        if (length < 2 || line[0] != 'T' || !is_space(line[1])) {
            orvane_replay_printf(report, "recovered replay invalid record %zu\n", ticks);
            return 0;
        }

        // Taken before the tick, since the line has to be split into fields before the race moves
        // on.
        const size_t lap_count = lap_tick_count(s);
        prepare_tick_line(now, length);
        const tick_fields shape{head, recorded, value_count, laps, lap_count};
        // Comparison is tried first and reading the whole line second. A failed comparison may
        // have overwritten some fields, which does no harm because the next reader reads them all
        // again.
        const bool common = (before && before_fields == shape.count() && read_changed_fields(now, *before, shape)) ||
                            read_common_tick(now, shape);
        if (common) {
            before = &now;
            before_fields = shape.count();
            // Switches to the other buffer, so the line just taken survives the next read.
            current ^= 1;
        } else {
            before = nullptr;  // the general reader's values have no line to compare with
        }
        int64_t& tick = head.tick;
        int64_t& buttons = head.buttons;
        int64_t& disposition = head.disposition;
        int64_t& sum = head.sum;
        line_cursor in{line + 1, line + length};
        // After a fast read the cursor is not needed; otherwise the general reader goes through
        // the line from behind the "T".
        const bool tick_read = common || in.i64(10, tick);
        // The range checks apply to both paths, since the fast readers check shape and not
        // meaning. A tick number out of step means a line is missing, repeated or out of order.
        if (!tick_read || (!common && (!in.i64(16, buttons) || !in.i64(10, disposition) || !in.i64(16, sum))) ||
            tick < 0 || static_cast<uint64_t>(tick) != ticks || buttons < 0 || buttons > 255 || sum < 0 ||
            sum > static_cast<int64_t>(kWordMax)) {
            // When the tick could not be read, 0 is reported, because the variable may still hold
            // the number from an earlier line.
            divergence(report, ticks, "tick", static_cast<int64_t>(ticks), tick_read ? tick : 0);
            return 0;
        }
        bool fields = true;
        if (!common) {
            // Stops at the first bad field. The loops fill the same arrays as the fast readers, so
            // the comparison below does not care which path was taken.
            for (size_t i = 0; fields && i < value_count; ++i) fields = in.decimal(recorded[i]);
            for (size_t i = 0; fields && i < lap_count; ++i) fields = in.u64(10, kWordMax, laps[i]);
            fields = fields && in.rest_is_space();
        }
        if (!fields) {
            orvane_replay_printf(report, "recovered replay line %zu: tick record cut short or malformed\n",
                                 line_number);
            return 0;
        }

        uint32_t phase = 0;
        // Runs once the whole line has been read, so a malformed record stops the replay without
        // moving the race.
        if (orvane_recovered_time_trial_tick(race, static_cast<uint8_t>(buttons), &phase) != 0) {
            orvane_replay_printf(report, "recovered replay line %zu: race tick failed\n", line_number);
            return 0;
        }
        // Compared before the values, so a race that ends or starts at another tick is reported by
        // its phase.
        if (disposition != phase) {
            divergence(report, ticks, "disposition", disposition, phase);
            return 0;
        }
        gather_values(race, actual, &caches);
        // All values at once, one branch; the first differing one is looked for only on a divergence.
        uint64_t differ[4] = {};
        size_t i = 0;
        // Differences are collected in four independent lanes with no early exit; any set bit
        // marks a mismatch. The loop below adds the up to three values left over.
        for (; i + 4 <= value_count; i += 4)
            for (size_t k = 0; k < 4; ++k)
                differ[k] |= static_cast<uint64_t>(recorded[i + k]) ^ static_cast<uint64_t>(actual[i + k]);
        for (; i < value_count; ++i) differ[0] |= static_cast<uint64_t>(recorded[i]) ^ static_cast<uint64_t>(actual[i]);
        if ((differ[0] | differ[1] | differ[2] | differ[3]) != 0) {
            // The search needs no bound, because a set bit means at least one value below
            // value_count differs.
            i = 0;
            while (recorded[i] == actual[i]) ++i;
            divergence(report, ticks, kValueNames[i], recorded[i], actual[i]);
            return 0;
        }
        // Lap ticks are checked apart from the values because their number varies with the race.
        // The first differing lap is reported under one shared name.
        for (size_t i = 0; i < lap_count; ++i) {
            if (laps[i] != s.lap_ticks[i]) {
                divergence(report, ticks, "lap_ticks", static_cast<int64_t>(laps[i]), s.lap_ticks[i]);
                return 0;
            }
        }
        // Uses the values already gathered. Since these match the log by now, a difference here
        // points to the parts covered by the checksum alone, such as hazards, props or attacks.
        const uint32_t computed = checksum_of(race, actual);
        if (static_cast<uint64_t>(sum) != computed) {
            divergence(report, ticks, "checksum", sum, computed);
            return 0;
        }
        ++ticks;
    }
    // The loop ends the same way at the end of the log and on a read error, so the error mark has
    // to be tested before the replay may count as passed.
    if (!reader || reader->error) {
        orvane_replay_printf(report, "recovered replay read error after line %zu\n", line_number);
        return 0;
    }
    // Set on success alone; after a failure the caller's variable keeps its old value. A log with
    // a valid header and no ticks passes with 0.
    if (out_ticks) *out_ticks = ticks;
    orvane_replay_printf(report, "recovered replay: PASS %zu tick(s)\n", ticks);
    return 1;
}

int only_space(const char* text) {
    // Missing text counts as blank, like an empty string.
    if (!text) return 1;
    // The cast matters because std::isspace is undefined for negative values other than EOF, which
    // plain characters above 127 can be.
    for (; *text; ++text)
        if (!std::isspace(static_cast<unsigned char>(*text))) return 0;
    return 1;
}

int orvane_recovered_replay_inspect_header_file(FILE* stream, orvane_recovered_replay_header* out) {
    // The adapter lives on the stack for this one call; the stream stays the caller's and is not
    // closed.
    orvane_replay_reader reader;
    return orvane_recovered_replay_inspect_header(file_reader(reader, stream), out);
}

int orvane_recovered_replay_write_header_file(FILE* stream, const orvane_recovered_time_trial* race) {
    orvane_replay_writer writer;
    return orvane_recovered_replay_write_header(file_writer(writer, stream), race);
}

int orvane_recovered_replay_write_action_file(FILE* stream, uint32_t action, int paused) {
    orvane_replay_writer writer;
    return orvane_recovered_replay_write_action(file_writer(writer, stream), action, paused);
}

int orvane_recovered_replay_write_tick_file(FILE* stream, uint32_t tick, uint16_t buttons, uint32_t disposition,
                                            const orvane_recovered_time_trial* race) {
    // A new adapter for each line keeps nothing between calls, but an earlier write error still
    // shows, because file_write asks the stream itself.
    orvane_replay_writer writer;
    return orvane_recovered_replay_write_tick(file_writer(writer, stream), tick, buttons, disposition, race);
}

int orvane_recovered_replay_run_file(FILE* log, orvane_recovered_time_trial* race, FILE* report, size_t* out_ticks) {
    orvane_replay_reader reader;
    orvane_replay_writer writer;
    // A null log or report stream is passed on as a null adapter, not as an adapter around a null
    // stream.
    return orvane_recovered_replay_run(file_reader(reader, log), race, file_writer(writer, report), out_ticks);
}
