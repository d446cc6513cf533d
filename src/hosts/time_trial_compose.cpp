// The Time Trial picture of one frame.
#include "hosts/time_trial_compose.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/menu_headings.h"
#include "frontend/menu_image.h"
#include "frontend/pause_render.h"
#include "pack/asset_pack.h"
#include "pack/native_image.h"
#include "present2d/race_hud.h"
#include "present2d/race_scene_render.h"
#include "present2d/screen_capture.h"
#include "race_view/character_pose.h"
#include "race_view/race_official.h"

namespace {

constexpr uint32_t kSpeedometerDial = 159809;
constexpr uint32_t kSpeedometerNeedle = 159810;
constexpr uint32_t kImageKind = 15;

// The pose of a driver seen from its own camera; without rules the plain heading.
orvane_character_pose driver_pose(const orvane_race_rules* rules, const orvane_time_trial_snapshot& s) {
    orvane_character_view_input in{};
    in.view_yaw = s.view_yaw;
    in.heading = static_cast<uint16_t>(s.heading);
    in.turn = s.driver.steering_response_q8;
    in.slide = s.driver.speed_q16;
    in.status = s.driver.steering_state_flags;
    // The lean table is optional: with no rules, or rules without the table, the switch stays 0
    // and the pose call gets null.
    const orvane_character_view_asset* lean = rules != nullptr ? rules->character_view : nullptr;
    in.lean_switch = lean != nullptr ? 1 : 0;
    return orvane_character_view_pose(&in, lean);
}

// Packs a pose into one byte: the low six bits are the frame and 0x40 marks it mirrored, so frame
// 5 mirrored becomes 0x45. The pose's other bits are dropped.
uint8_t view_frame_of(orvane_character_pose pose) {
    uint8_t frame = static_cast<uint8_t>(pose & 0x3F);
    if (pose & ORVANE_CHARACTER_POSE_MIRROR) frame = static_cast<uint8_t>(frame | 0x40);
    return frame;
}

// Both arguments deduce the same T, array lengths included, so a snapshot field whose type differs
// from the presentation's fails to compile instead of copying the wrong number of bytes. The copy
// is bytewise, so T must be trivially copyable.
template <typename T>
void copy_family(const T& from, T& to) {
    std::memcpy(&to, &from, sizeof(T));
}

// The ambient palettes and sky tile patches of the snapshot replace the course's; the patch data
// comes from the rules' ambient art, so without it the course's own colours stay.
void copy_ambient(const orvane_race_rules* rules, const orvane_time_trial_snapshot& s, orvane_gp_race_presentation& p) {
    // Returning early leaves palette_valid at the 0 that trial_race_view's clearing gave it.
    if (!s.art.ambient_palette_valid || rules == nullptr || rules->ambient == nullptr) return;
    orvane_ambient_state& a = p.ambient;
    std::memcpy(a.palette, s.art.ambient_palette, sizeof(a.palette));
    std::memcpy(a.palette_dirty, s.art.ambient_palette_dirty, sizeof(a.palette_dirty));
    std::memcpy(a.tile_patches, s.art.ambient_tile_patches, sizeof(a.tile_patches));
    a.tile_patch_count = s.art.ambient_tile_patch_count;
    a.palette_valid = 1;
    // Only the pointer is stored, so the rules' ambient art must outlive the presentation's use.
    p.ambient_patch_source = rules->ambient;
}

// The race official on the centred 240-pixel view, scaled about its anchor. A pack without its
// picture, or with one that does not open, shows no official.
bool draw_official(const orvane_asset_pack* pack, const orvane_time_trial_snapshot& s, orvane_software_frame* frame) {
    return trial_draw_official(pack, s.cirrel_visible, s.cirrel_art_bank, s.cirrel_x, s.cirrel_y, s.cirrel_scale,
                               frame) != 0;
}

}  // namespace

// The values are listed by position, so their order has to follow the field order of
// orvane_sound_request.
orvane_sound_request trial_sound_request(const orvane_driver_audio_request& r) {
    return {r.serial, r.sound, r.sound2, r.volume, r.pitch, r.flag, r.flag2};
}

// Returns 1 when the frame may go on, which includes having nothing to draw, and 0 only when the
// native view or the drawing itself fails. Callers stop composing the frame on 0.
int trial_draw_official(const orvane_asset_pack* pack, uint8_t visible, uint32_t art_bank, int32_t x, int32_t y,
                        uint16_t scale_q8, orvane_software_frame* frame) {
    if (!visible || pack == nullptr) return 1;
    const uint32_t image = orvane_gp_cirrel_image(art_bank);
    // Image 0 means this art bank has no picture to show.
    if (image == 0) return 1;
    orvane_software_frame view{};
    if (orvane_software_frame_native_view(&view, frame, 1) == nullptr) return 0;
    // The scale has 8 fraction bits: 256 is full size and 128 half. A scale of 0 is taken as full
    // size, and larger values stop at 4096, which is 16 times.
    const int32_t scale = scale_q8 ? std::min<int32_t>(scale_q8, 4096) : 256;
    const int drawn = orvane_frontend_image_draw_scaled(pack, image, &view, x, y, 0, 0, 240, 160, scale);
    if (drawn == ORVANE_FRONTEND_BAD_IMAGE) {
        // A picture the pack holds but that does not open is left out, each said once; the race
        // goes on without it.
        static uint64_t reported = 0;
        // The static mask holds one bit for a picture's offset from 0x27010, so 0x27013 uses bit
        // 3. It lasts for the whole process, which keeps a bad picture from printing a line on
        // each frame.
        const uint64_t bit = uint64_t{1} << ((image - 0x27010u) % 64u);
        if ((reported & bit) == 0) {
            reported |= bit;
            std::fprintf(stderr, "race official picture 0x%05X cannot be drawn; racing without it\n", image);
        }
        return 1;
    }
    // A picture the pack lacks counts as success, like a drawn one; other results fail the frame.
    return drawn == ORVANE_FRONTEND_DRAWN || drawn == ORVANE_FRONTEND_MISSING ? 1 : 0;
}

// Hidden once the race is finished. While paused, the dial stays up for opening timer values 0 to
// 2 and goes from 3 on, as the pause menu opens.
int trial_speedometer_shown(const orvane_time_trial_snapshot* snapshot, uint8_t pause_opening_timer) {
    if (snapshot->phase == ORVANE_RACE_PHASE_FINISHED) return 0;
    return snapshot->paused && pause_opening_timer > 2 ? 0 : 1;
}

// Translates a snapshot, and optionally a ghost's, into the presentation that the scene renderer
// reads. The output is cleared first, so whatever is not set below reads as zero; a caller with
// fields of its own must set them after this call, as render_time_trial_with_board does with
// results_overlay_state.
void trial_race_view(const orvane_race_rules* rules, const orvane_time_trial_snapshot* snapshot,
                     const orvane_time_trial_snapshot* ghost, const orvane_race_rules* ghost_rules,
                     orvane_gp_race_presentation* out) {
    std::memset(out, 0, sizeof(*out));
    const orvane_time_trial_snapshot& s = *snapshot;
    orvane_gp_race_presentation& p = *out;
    p.player_x = s.driver.position_x_q16;
    p.player_y = s.driver.position_y_q16;
    p.player_z = s.driver.height_q16;
    copy_family(s.props, p.props);
    copy_family(s.lava_bubbles, p.lava_bubbles);
    copy_family(s.dolmars, p.dolmars);
    copy_family(s.crabs, p.crabs);
    copy_family(s.seagulls, p.seagulls);
    copy_family(s.gulpas, p.gulpas);
    copy_family(s.snowmen, p.snowmen);
    copy_family(s.mice, p.mice);
    copy_family(s.thunderclouds, p.thunderclouds);
    copy_family(s.falling_stars, p.falling_stars);
    copy_family(s.penguins, p.penguins);
    copy_family(s.fantels, p.fantels);
    copy_family(s.cannonballs, p.cannonballs);
    std::memcpy(p.fantel_attacks, s.fantel_attacks, sizeof(p.fantel_attacks));
    p.player_steering_state_flags = s.driver.steering_state_flags;
    p.camera_heading = s.view_yaw;
    p.finish_camera_x = s.finish_camera_x;
    p.finish_camera_y = s.finish_camera_y;
    p.finish_camera_active = s.finish_camera_active;
    // The finish camera takes over the camera heading only; player_view_angle and the driver's
    // pose below still use the snapshot's view yaw.
    if (s.finish_camera_active) p.camera_heading = s.finish_camera_yaw;
    // The snapshot carries just the view part of the sky state, so it is copied to that part's
    // byte offset and the rest of p.sky stays zero.
    std::memcpy(reinterpret_cast<uint8_t*>(&p.sky) + ORVANE_SKY_VIEW_OFFSET, s.art.sky_view, ORVANE_SKY_VIEW_BYTES);
    std::memcpy(p.snow.render, s.art.snow_render, sizeof(p.snow.render));
    p.snow.render_count = s.art.snow_render_count;
    p.snow.render_parity = s.art.snow_render_parity;
    p.snow.render_enabled = s.art.snow_render_enabled;
    p.snow.render_valid = s.art.snow_render_valid;
    p.lava_smoke = s.lava_smoke;
    p.recovery = s.recovery_fx;
    p.surface_trail = s.surface_trail;
    std::memcpy(p.impacts, s.impact_slots, sizeof(p.impacts));
    p.player_hidden = s.driver_hidden;
    p.lightning_scale = 256;
    // Needs the cleared presentation, since it writes nothing at all when the snapshot or the
    // rules have no ambient art.
    copy_ambient(rules, s, p);
    const orvane_character_pose pose = driver_pose(rules, s);
    p.view_frame = view_frame_of(pose);
    // The pose word is the packed byte, not the full pose, so the two agree on frame and mirror
    // bit.
    p.pose_word = p.view_frame;
    p.pose_valid = 1;
    p.player_view_angle = s.view_yaw;
    p.drift = s.modern_drift;
    p.drift_lamps_shown = s.modern_rules_present;
    p.air = s.modern_air;
    p.race_phase = s.phase;
    p.lap_count = s.lap_count;
    // The displayed lap counts from 1 and the index from 0, so 2 becomes 1, and a displayed 0
    // stays 0 instead of wrapping. Until the lap display is set up, the completed laps serve as
    // the index.
    const uint16_t lap = s.lap_hud_initialized ? static_cast<uint16_t>(s.lap_hud_displayed ? s.lap_hud_displayed - 1 : 0)
                                               : s.laps_completed;
    // Holds the index on the last lap: in a 3-lap race a displayed 4 gives 3, cut to 2. With no
    // laps the index is 0.
    p.lap_index = std::min<uint16_t>(lap, s.lap_count ? static_cast<uint16_t>(s.lap_count - 1) : 0);
    p.race_clock = s.total_ticks;
    p.player_speed = s.driver.speed_q16;
    p.results_overlay = s.results_overlay;
    // The range check keeps the index within lap_ticks: 1 to 5 laps read entries 0 to 4. For other
    // counts clock_mode stays 0.
    if (s.phase == ORVANE_RACE_PHASE_FINISHED && s.lap_count >= 1 && s.lap_count <= 5) {
        p.clock_mode = 2;
        p.clock_number = orvane_time_trial_centiseconds(s.lap_ticks[s.lap_count - 1]);
    }
    // Without a ghost snapshot the ghost fields keep their zeros, so ghost_visible is 0.
    if (ghost != nullptr) {
        const orvane_time_trial_snapshot& g = *ghost;
        p.ghost_x = g.driver.position_x_q16;
        p.ghost_y = g.driver.position_y_q16;
        p.ghost_z = g.driver.height_q16;
        p.ghost_steering_state_flags = g.driver.steering_state_flags;
        p.ghost_lightning_scale = 256;
        // The ghost's pose comes from its own view yaw and its own rules, while the view angle
        // stored below is the player's, since the frame is seen through the player's camera.
        p.ghost_view_frame = view_frame_of(driver_pose(ghost_rules, g));
        p.ghost_pose_word = p.ghost_view_frame;
        p.ghost_pose_valid = 1;
        p.ghost_view_angle = s.view_yaw;
        // A ghost without rules is kept out of the picture even though its position and pose are
        // filled in.
        p.ghost_visible = ghost_rules != nullptr && !g.driver_hidden ? 1 : 0;
    }
}

// Returns 1 when the dial is drawn or left out, so a pack without a usable speedometer does not
// stop the frame. Only a failure of the drawing call itself can give 0.
int render_trial_speedometer(const orvane_time_trial_host_launch* launch, const orvane_time_trial_snapshot* snapshot,
                             orvane_software_frame* frame) {
    const orvane_asset_pack* pack = launch->pack;
    if (pack == nullptr) return 1;
    orvane_asset_pack_section dial_section{};
    orvane_asset_pack_section needle_section{};
    // Both pictures are needed; when either is absent the dial is skipped without a message.
    if (orvane_asset_pack_find_section(pack, kImageKind, kSpeedometerDial, &dial_section) != ORVANE_ASSET_PACK_OK ||
        orvane_asset_pack_find_section(pack, kImageKind, kSpeedometerNeedle, &needle_section) != ORVANE_ASSET_PACK_OK)
        return 1;
    orvane_native_image dial{};
    orvane_native_image needle{};
    // Unlike an absent picture, one that is present but does not open is reported, once per
    // process because the flag is static.
    if (!orvane_native_image_open(dial_section.data, dial_section.size, &dial) ||
        !orvane_native_image_open(needle_section.data, needle_section.size, &needle)) {
        // A speedometer that cannot be drawn is left out, said once; the race goes on without it.
        static bool reported = false;
        if (!reported) {
            reported = true;
            std::fprintf(stderr, "speedometer pictures 0x%05X and 0x%05X cannot be drawn; racing without them\n",
                         kSpeedometerDial, kSpeedometerNeedle);
        }
        return 1;
    }
    // The needle follows the raw driver speed, and the sine table is borrowed from the launch's
    // scene.
    return orvane_hud_render_speedometer(&dial, &needle, snapshot->driver.speed_q16, launch->scene.sine,
                                         launch->scene.sine_count, frame);
}

// Composes one frame in layers: the scene, the speedometer, the race official, then either the
// countdown or the classic pause menu. Each layer draws over the one before, so the order decides
// what covers what. The first failing step returns 0 and leaves the frame partly drawn.
int render_time_trial_with_board(const orvane_time_trial_host_launch* launch,
                                 const orvane_time_trial_snapshot* snapshot,
                                 const orvane_time_trial_snapshot* ghost_snapshot,
                                 const orvane_race_rules* ghost_rules, orvane_software_frame* frame,
                                 uint32_t pause_cursor, uint8_t pause_opening_timer, uint16_t pause_tick_count,
                                 uint8_t lap_board_mode, uint32_t* lap_board_hud,
                                 const orvane_graphics_page* pause_graphics) {
    if (launch == nullptr || snapshot == nullptr || frame == nullptr) return 0;
    const orvane_race_scene scene = launch->scene;
    orvane_gp_race_presentation view;
    trial_race_view(launch->rules, snapshot, ghost_snapshot, ghost_rules, &view);
    // Has to follow trial_race_view, which clears the whole view.
    view.results_overlay_state = lap_board_mode;
    // The lap board capture is optional: a null pointer skips it, while a failed capture fails the
    // frame.
    if (lap_board_hud != nullptr && !orvane_race_scene_capture_lap_board_hud(&scene, &view, lap_board_hud)) return 0;
    if (!orvane_race_scene_render(&scene, &view, frame)) return 0;
    // At this point the frame holds the scene alone, before the speedometer, official and
    // countdown are laid over it.
    if (!orvane_screen_capture_air(frame, "tt", &view.air) || !orvane_screen_capture_drift(frame, "tt", &view.drift))
        return 0;
    if (trial_speedometer_shown(snapshot, pause_opening_timer) && !render_trial_speedometer(launch, snapshot, frame))
        return 0;
    if (!draw_official(launch->pack, *snapshot, frame)) return 0;
    if (!snapshot->paused) {
        // Without rules the countdown length is passed as 0.
        const uint32_t length = launch->rules != nullptr ? launch->rules->setup.countdown_ticks : 0;
        return orvane_gp_countdown_render(launch->pack, snapshot->phase, length, snapshot->countdown_remaining,
                                          snapshot->total_ticks, frame)
                   ? 1
                   : 0;
    }
    // With modern menus the pause screen is not drawn here, so a paused frame ends with the scene,
    // official and any speedometer still showing.
    if (launch->modern_menus) return 1;
    return trial_draw_classic_pause(launch, pause_cursor, pause_opening_timer, pause_tick_count, pause_graphics, frame);
}

// Returns `out` filled with pointers into the results art, or null when the art is incomplete. The
// palette source carries no lengths, so the exact counts (16 base colours, 16 highlight colours,
// 64 weights) are checked here. The art must outlive the source.
const orvane_menu_palette_source* trial_pause_palette(const orvane_gp_results_asset* art,
                                                      orvane_menu_palette_source* out) {
    if (art == nullptr || art->pulse_base_palette == nullptr || art->highlight_palette == nullptr ||
        art->pulse_weights == nullptr || art->pulse_base_colour_count != 16 || art->highlight_colour_count != 16 ||
        art->pulse_weight_count != 64)
        return nullptr;
    // The same pulse as the results menu's highlighted entry.
    *out = {art->pulse_base_palette, art->highlight_palette, art->pulse_weights};
    return out;
}

// Builds a throwaway menu from the host's pause values, so nothing is kept between frames and the
// caller has to supply the cursor, timer and tick count each time.
int trial_draw_classic_pause(const orvane_time_trial_host_launch* launch, uint32_t pause_cursor,
                             uint8_t pause_opening_timer, uint16_t pause_tick_count,
                             const orvane_graphics_page* pause_graphics, orvane_software_frame* frame) {
    orvane_pause_menu menu{};
    orvane_pause_menu_init(&menu, 0);
    // Set after the init call so that the caller's values are the ones drawn.
    menu.cursor = static_cast<uint8_t>(pause_cursor);
    menu.opening_timer = pause_opening_timer;
    menu.tick_counter = pause_tick_count;
    // Without a graphics page the menu keeps what the init call left.
    if (pause_graphics != nullptr) menu.graphics = *pause_graphics;
    orvane_menu_palette_source palette{};
    const orvane_menu_palette_source* source = trial_pause_palette(launch->results_art, &palette);
    // The renderer reports success as 0, turned round here to this module's 1. A null source is
    // passed on when the results art has no usable pulse.
    return orvane_pause_menu_render_menu_palette(launch->pack, &menu, source, frame) == 0 ? 1 : 0;
}

namespace {

// The first of `count` pictures from `first` that the pack lacks, or 0 when it has them all.
uint32_t first_missing_picture(const orvane_asset_pack* pack, uint32_t first, uint32_t count) {
    // Ids run from first to first + count - 1: a start of 100 with a count of 7 looks up 100 to
    // 106. The lowest missing id is returned.
    for (uint32_t id = first; id < first + count; ++id) {
        orvane_asset_pack_section section{};
        if (orvane_asset_pack_find_section(pack, kImageKind, id, &section) != ORVANE_ASSET_PACK_OK) return id;
    }
    return 0;
}

}  // namespace

// Explains a failed composition after the fact by looking for absent pictures in the layer that
// the frame's state called for. It draws nothing, and falls back to a general message when the
// lookup finds no gap.
void trial_composition_failure_text(const orvane_time_trial_host_launch* launch,
                                    const orvane_time_trial_snapshot* snapshot, char* out, size_t size) {
    uint32_t missing = 0;
    const char* what = nullptr;
    const orvane_asset_pack* pack = launch->pack;
    // The branches follow render_time_trial_with_board: a running race draws the countdown, a
    // paused one the classic menu unless modern menus are on. Without a pack there is nothing to
    // look up.
    if (pack != nullptr && !snapshot->paused) {
        // The countdown pictures show from the countdown into the first ticks of the race.
        const bool shown = snapshot->phase == ORVANE_RACE_PHASE_COUNTDOWN ||
                           (snapshot->phase == ORVANE_RACE_PHASE_RACING && snapshot->total_ticks < 80);
        if (shown) {
            // `what` is set even when nothing is missing, but it is read only when `missing` is
            // nonzero.
            missing = first_missing_picture(pack, ORVANE_COUNTDOWN_IMAGE, 7);
            what = "start countdown";
        }
    } else if (pack != nullptr && !launch->modern_menus) {
        struct group {
            uint32_t first, count;
        };
        // Each group is a first id and a count. The label groups start one past their base, so ids
        // base + 1 to base + 6 are looked up and the base itself is not.
        static constexpr group kPause[] = {{ORVANE_PAUSE_WINDOW_FIVE, 3},
                                           {ORVANE_PAUSE_LABEL + 1, 6},
                                           {ORVANE_PAUSE_LABEL_HIGHLIGHT + 1, 6},
                                           {ORVANE_PAUSE_CURSOR, 1}};
        // Once a gap is found the remaining groups are skipped, so the message names the first
        // missing picture in this order.
        for (const group& g : kPause)
            if (missing == 0) missing = first_missing_picture(pack, g.first, g.count);
        what = "pause menu";
    }
    // snprintf cuts the text to `size`, terminator included.
    if (missing != 0)
        std::snprintf(out, size, "the game pack lacks the %s pictures (image 0x%05X is missing)", what, missing);
    else
        std::snprintf(out, size, "frame composition failed");
}

// The plain form of the board renderer: pause tick 0, lap board mode 0, no lap board capture and
// no pause graphics page.
int orvane_recovered_time_trial_render_with_ghost(const orvane_time_trial_host_launch* launch,
                                                  const orvane_time_trial_snapshot* snapshot,
                                                  const orvane_time_trial_snapshot* ghost_snapshot,
                                                  const orvane_race_rules* ghost_rules, orvane_software_frame* frame,
                                                  uint32_t pause_cursor, uint8_t pause_opening_timer) {
    return render_time_trial_with_board(launch, snapshot, ghost_snapshot, ghost_rules, frame, pause_cursor,
                                        pause_opening_timer, 0, 0, nullptr, nullptr);
}
