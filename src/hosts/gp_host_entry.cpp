/*
 * Runs the drive-in before a Pallo GP countdown. Starting it copies the eight grid positions and
 * headings out of the first snapshot; from then on the race session stands still and each due tick
 * moves the entry, its sky and the sound instead. For a picture, the copied grid and the entry's
 * camera overwrite the camera, karts and sky of a draw record the caller has already built. After
 * the race is drawn, the opening picture and the sliding HUD bands go on top. All lasting state
 * sits in the host, and the entry's tick counter serves both as the sky's clock and as the guide
 * for the capture names.
 */
#include "hosts/gp_host_entry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hosts/gp_host.h"
#include "present2d/race_hud.h"
#include "present2d/race_scene_render.h"
#include "present2d/screen_capture.h"
#include "race2d/sky_motion.h"

namespace {

// The HUD layer's transparent key: no drawn pixel carries bit 24.
constexpr uint32_t kLayerKey = 0x1000000;

// The opening art must have exactly the expected number of variants, because gp_entry_render picks
// one by engine class.
bool has_entry_screen(const orvane_gp_host* host) {
    const orvane_gp_host_launch& l = host->launch;
    return !l.quick_run && !l.battle && host->presentations[0].gp_opening.variant_count == ORVANE_GP_OPENING_VARIANTS;
}

// The sky's camera during the entry: the entry's tick counter as the clock, the entry kart's
// heading, nothing else.
orvane_sky_motion_input entry_sky_input(const orvane_gp_host* host) {
    orvane_sky_motion_input input{};
    input.clock = host->entry.ticks;
    input.yaw = host->entry.camera_angle;
    return input;
}

// The frame-sized layer the HUD bands are drawn into, kept while the frame keeps its size.
bool layer_ready(orvane_gp_host* host, const orvane_software_frame& frame, orvane_software_frame* layer) {
    const size_t scale = orvane_software_frame_scale(&frame);
    const size_t pixels = frame.width * scale * frame.height * scale;
    // A new size frees the old buffer first. If the allocation fails the stored size becomes 0, so
    // the next call tries again instead of filling a null pointer.
    if (host->hud_layer_pixels != pixels) {
        std::free(host->hud_layer);
        host->hud_layer = static_cast<uint32_t*>(std::malloc(pixels * sizeof(uint32_t)));
        host->hud_layer_pixels = host->hud_layer ? pixels : 0;
        if (!host->hud_layer) return false;
    }
    // Refilled for each picture, since the bands move and the last picture's pixels would
    // otherwise count as drawn.
    std::fill(host->hud_layer, host->hud_layer + pixels, kLayerKey);
    *layer = frame;
    layer->pixels = host->hud_layer;
    layer->stride = 0;
    layer->depth = nullptr;
    return true;
}

}  // namespace

int gp_entry_running(const orvane_gp_host* host) { return host->entry.ready && !host->entry.done; }

int gp_entry_begin(orvane_gp_host* host) {
    if (!has_entry_screen(host)) return 1;
    // Racer n's grid row: its place in the start order.
    uint32_t row = 0;
    // The player is racer 0. Fifth in the start order gives row 4, passed on as 4 / 2 = 2; without
    // a start order the row stays 0.
    if (host->has_grid_order)
        while (row < 7 && host->grid_order[row] != 0) ++row;
    // Slot 0 the player, slots 1..7 the rivals as the snapshot lists them.
    host->entry_grid[0] = {host->snapshot.driver.position_x_q16, host->snapshot.driver.position_y_q16};
    host->entry_headings[0] = host->snapshot.heading;
    for (uint32_t k = 1; k < 8; ++k) {
        const orvane_gp_snapshot_racer& r = host->snapshot.racers[k - 1];
        host->entry_grid[k] = {r.position_x_q16, r.position_y_q16};
        host->entry_headings[k] = r.heading;
    }
    if (orvane_gp_entry_init(&host->entry, host->entry_grid, 0, row / 2, host->launch.track) != 1) return 0;
    const orvane_sky_motion_rules* rules = host->session.sky_motion_rules;
    if (rules) {
        const orvane_sky_motion_input input = entry_sky_input(host);
        if (orvane_sky_motion_init(&host->entry_sky, rules, &input, host->scene.sine, host->scene.sine_count) < 0)
            return 0;
    }
    return 1;
}

int gp_entry_tick(orvane_gp_host* host) {
    if (orvane_gp_entry_tick(&host->entry, host->scene.sine, host->scene.sine_count) < 0) return 0;
    const orvane_sky_motion_rules* rules = host->session.sky_motion_rules;
    if (rules) {
        const orvane_sky_motion_input input = entry_sky_input(host);
        if (orvane_sky_motion_tick(&host->entry_sky, rules, &input, host->scene.sine, host->scene.sine_count) < 0)
            return 0;
    }
    // The race tick that normally renders the sound is skipped during the entry, so the entry has
    // to render an audio frame itself.
    if (!gp_audio_render(&host->launch.audio)) return 0;
    host->tick_valid = 0;
    return 1;
}

orvane_character_pose gp_entry_pose(uint16_t camera_angle, uint16_t heading) {
    orvane_character_view_input in{};
    in.view_yaw = camera_angle;
    in.heading = heading;
    in.lean_switch = 0;  // the plain heading view needs no lean table
    return orvane_character_view_pose(&in, nullptr);
}

int gp_entry_draw_record(const orvane_gp_host* host, orvane_gp_race_presentation* record) {
    if (host->scene.opponent_count > ORVANE_RACE_SCENE_MAX_OPPONENTS || record->racer_count > ORVANE_PRESENTATION_RACERS)
        return 0;
    const orvane_gp_entry& e = host->entry;
    // The entry borrows the record's finish-camera fields to place its own viewpoint.
    record->finish_camera_active = 1;
    record->finish_camera_x = e.camera_x;
    record->finish_camera_y = e.camera_y;
    record->camera_heading = e.camera_angle;
    record->player_x = e.drive[e.slot].x;
    record->player_y = e.drive[e.slot].y;
    const orvane_character_pose player = gp_entry_pose(e.camera_angle, host->entry_headings[0]);
    // The low seven bits of the pose are the view frame and a separate bit says whether it is
    // mirrored; the 16-bit pose word is kept beside them.
    record->view_frame = static_cast<uint8_t>(player & 0x7F);
    record->pose_word = static_cast<uint16_t>(player);
    record->pose_flag = (player & ORVANE_CHARACTER_POSE_MIRROR) ? 1 : 0;
    record->pose_valid = 1;
    record->player_view_angle = host->entry_headings[0];
    if (host->session.sky_motion_rules) record->sky = host->entry_sky;
    for (uint32_t k = 0; k < ORVANE_PRESENTATION_RACERS; ++k) {
        orvane_racer_pose& r = record->racers[k];
        // Slot 0 of the copied grid is the player, so rival k sits in slot k + 1.
        r.x = host->entry_grid[k + 1].x;
        r.y = host->entry_grid[k + 1].y;
        r.heading = host->entry_headings[k + 1];
        const orvane_character_pose pose = gp_entry_pose(e.camera_angle, r.heading);
        r.view_frame = static_cast<uint8_t>(pose & 0x7F);
        r.pose_word = static_cast<uint16_t>(pose);
        r.pose_flip = (pose & ORVANE_CHARACTER_POSE_MIRROR) ? 1 : 0;
    }
    return 1;
}

orvane_gp_opening_state gp_entry_opening_state(const orvane_gp_entry* entry) {
    orvane_gp_opening_state s{};
    s.scroll = std::min<uint16_t>(entry->zoom, 512);
    // Steps 0 to 9 keep the band from row 20 to row 140, which is 120 rows; from step 10 all 160
    // rows show. The step is capped at 11 and the scroll at 512.
    s.veil_step = std::min<uint8_t>(entry->intro_frame, 11);
    const bool letterbox = s.veil_step < 10;
    s.top_row = letterbox ? 20 : 0;
    s.bottom_row = letterbox ? 140 : 160;
    s.show_picture = entry->holding;
    return s;
}

const char* gp_entry_capture_name(uint32_t ticks) {
    if (ticks >= 159) return "gp-entry-arrival";
    if (ticks >= 100) return "gp-entry-panel";
    if (ticks >= 16) return "gp-entry-reveal";
    return nullptr;
}

int gp_entry_render(orvane_gp_host* host, orvane_software_frame* view) {
    const orvane_gp_entry& e = host->entry;
    if (!host->launch.modern_ui) {
        const orvane_gp_opening_state state = gp_entry_opening_state(&e);
        const uint32_t variant = std::min<uint32_t>(host->launch.engine_class, ORVANE_GP_OPENING_VARIANTS - 1);
        if (!orvane_gp_opening_render(&host->presentations[0].gp_opening, &state, variant, view)) return 0;
    }
    // The HUD goes into the keyed layer first, so that the band pass can tell its pixels from
    // empty ones. From band step 10 on this pass is skipped.
    if (e.bands_enabled && e.band_step < 10) {
        orvane_software_frame layer{};
        if (!layer_ready(host, *view, &layer) ||
            !orvane_race_scene_render_hud(&host->scene, &host->presentation_draw, &layer) ||
            !orvane_hud_render_entry_bands(&layer, e.band_step, kLayerKey, view))
            return 0;
    }
    const char* name = gp_entry_capture_name(e.ticks);
    if (name && !orvane_screen_capture(view, name)) return 0;
    if (e.band_step >= 8 && !orvane_screen_capture(view, "gp-entry-hud")) return 0;
    return 1;
}
