// The presentation record of a GP, Quick Run, VS or Battle race, built from the session and its
// snapshot after a tick: plain copies of the race's own records, then the racer poses.
#include <algorithm>
#include <cstring>

#include "present2d/race_presentation.h"
#include "gp2d/gp_item_pool.h"
#include "gp2d/gp_roster_items.h"
#include "gp2d/gp_session.h"
#include "gp2d/gp_session_snapshot.h"

namespace {

constexpr uint16_t kModeKindMask = 0x0F00;
constexpr uint16_t kModeBattle = 0x0800;
constexpr int16_t kBaseScale = 256;

// Slots 0..7 are the actors the racers hold, 8..23 the pool. An actor is drawn while it is live
// and its drawn bit is set; shells carry their spin frame.
template <typename Actor>
orvane_presentation_item_actor item_actor(const Actor& a, uint8_t detail, uint16_t kind) {
    const bool shown = a.active && (a.draw_flags & ORVANE_GP_ACTOR_DRAWN) != 0;
    return {a.x_q16, a.y_q16, a.z_q16, static_cast<uint8_t>(shown ? 1 : 0), detail, kind};
}

// A kart under a Fantel's invisibility blinks while its timer is odd or in the long middle
// stretch; the racer record's protection timer is that flash word.
bool flash_shows(uint16_t flash) { return flash == 0 || ((flash & 1) == 0 && (flash < 33 || flash > 343)); }

// A racer in its side-by-side contact animation shows the animation's frame and side while it
// is seen straight from behind or in front.
bool in_drift_pose(uint16_t code) {
    return ((code & 0x0F) == 2 || (code & 0x0E) == 8) && (code & 0x1F0) != 0;
}

// The sprite view of a racer seen from the camera: the angle picks a side view, except straight
// from behind or in front (within 512), where the racer's own animation or facing decides.
void racer_view(orvane_racer_pose& pose, uint16_t camera, const orvane_gp_snapshot_racer& racer) {
    const uint8_t d = static_cast<uint8_t>(static_cast<uint16_t>(camera - racer.heading) >> 9);
    const uint8_t low = d & 0x3F;
    uint8_t bank = 0;
    if (low != 0 && low != 63) {
        pose.pose_flip = (d >> 6) & 1;
    } else if (in_drift_pose(static_cast<uint16_t>(racer.contact_art_state | racer.contact_art_timer << 8))) {
        bank = racer.contact_art_frame;
        pose.pose_flip = racer.contact_art_side & 1;
    } else {
        pose.pose_flip = static_cast<int16_t>(racer.facing) >= 0 ? 1 : 0;
    }
    pose.view_frame = d;
    pose.pose_word = static_cast<uint16_t>(d | bank << 8);
}

// Scales of a running affine animation; 0 leaves the kart at its default size.
void affine_scales(const orvane_driver_affine_block& a, uint16_t* across, uint16_t* down) {
    *across = a.affine_mode ? a.affine_x : 0;
    *down = a.affine_mode ? a.affine_y : 0;
}

}  // namespace

int orvane_gp_race_presentation_build(const orvane_gp_race_session* session, const orvane_gp_race_snapshot* snapshot,
                                      orvane_gp_race_presentation* out) {
    if (!session || !snapshot || !out) return 0;
    const orvane_gp_race_session& s = *session;
    const orvane_gp_race_snapshot& n = *snapshot;
    const orvane_gp_race_roster& roster = s.roster;
    const bool battle = (roster.mode & kModeKindMask) == kModeBattle;
    if (n.lap_count == 0 && !battle) return 0;

    std::memset(static_cast<void*>(out), 0, sizeof *out);
    orvane_gp_race_presentation& p = *out;
    const uint8_t player = s.active_local & 7;
    const orvane_gp_racer& me = roster.racers[player];

    p.player_x = n.driver.position_x_q16;
    p.player_y = n.driver.position_y_q16;
    p.player_z = n.driver.position_z_q16;
    p.props = s.props;
    p.player_steering_state_flags = n.driver.steering_state_flags;
    p.player_character = me.character;
    p.lava_bubbles = s.lava_bubbles;
    p.dolmars = s.dolmars;
    p.crabs = s.crabs;
    p.seagulls = s.seagulls;
    p.gulpas = s.gulpas;
    p.snowmen = s.snowmen;
    p.mice = s.mice;
    p.thunderclouds = s.thunderclouds;
    p.falling_stars = s.falling_stars;
    p.penguins = s.penguins;
    p.fantels = s.fantels;
    std::memcpy(p.fantel_attacks, roster.fantel_attacks, sizeof p.fantel_attacks);
    p.cannonballs = s.cannonballs;

    p.squashed = n.driver.flattened_64 ? 1 : 0;
    p.palette_override.bank = n.palette_bank;
    affine_scales(n.art.affine, &p.affine_across, &p.affine_down);
    p.palette = me.character;
    p.camera_heading = gp_session_camera_yaw(&s);
    if (n.finish_camera.active) {
        p.finish_camera_x = n.finish_camera.x;
        p.finish_camera_y = n.finish_camera.y;
        p.finish_camera_active = 1;
        p.finish_view = 1;
    }
    p.sky = s.sky_motion;
    p.ambient = s.ambient;
    p.snow = s.snow_weather;
    p.ambient_patch_source = s.ambient_rules;

    if (n.finished && n.times_complete && n.lap_count != 0 && n.lap_count <= 5) {
        p.clock_mode = 2;
        p.clock_number = n.clock_slots[n.lap_count - 1];
    }
    p.clock_centiseconds = n.clock_centiseconds;
    p.use_clock_centiseconds = 1;
    p.view_frame = static_cast<uint8_t>(n.pose & 0x7F);
    p.pose_word = n.pose;
    p.pose_flag = n.pose_mirror;
    p.pose_valid = 1;
    p.player_view_angle = n.sprite_heading;

    for (uint32_t i = 0; i < ORVANE_PRESENTATION_COIN_PICKUPS && i < ORVANE_GP_COIN_SPARKLES; ++i)
        p.coin_pickups[i] = {n.sparkles[i].height_q16, static_cast<int16_t>(n.sparkles[i].x), n.sparkles[i].age};
    // Particle ages are the particle renderer's frame indices (0 and 1 show nothing).
    p.charged_exit_frame = n.charged_particle_age;
    p.mushroom_frame = n.boost_particle_age;
    p.mushroom_height = n.boost_particle_birth_height_q16;
    p.lava_smoke = n.lava_smoke;
    p.recovery = s.recovery_fx;
    p.surface_trail = n.surface_trail;
    std::memcpy(p.dropped_coins, n.dropped_coins.slots, sizeof p.dropped_coins);
    std::memcpy(p.impacts, n.impact_slots, sizeof p.impacts);
    p.drift = n.modern_drift;
    p.drift_lamps_shown = n.modern_rules_present;
    p.air = n.modern_air;
    p.air_boost_shown = n.air_rules_present;

    p.race_phase = n.phase;
    p.lap_index = n.finished ? static_cast<uint16_t>(n.laps_completed - 1) : n.laps_completed;
    p.lap_count = n.lap_count;
    p.race_clock = n.elapsed_ticks;
    p.lift_mode = n.lift_mode;
    p.lift_timer = n.lift_timer;
    p.hud_item_visible = 1;
    p.hud_hide_laps = battle ? 1 : 0;
    p.gp_hud = 1;
    p.battle = battle ? 1 : 0;
    p.balloon_count = n.balloons;
    p.race_flags = n.driver.steering_state_flags;
    p.battle_bomb = n.bomb;
    p.bomb_step = n.contact_art_side_half;
    p.player_speed = n.driver.speed_q16;
    p.hud_item = n.shown_item;
    p.rank = static_cast<uint8_t>((me.rank_slot >> 1) & 7);
    p.rank_hud = n.rank_hud;
    p.coin_hud = n.coin_hud;

    // The session's blink flags are the player's bomb blink of the world step.
    p.player_hidden = (me.protection_timer != 0 && (s.player_bomb_blink & 1)) || n.driver_hidden ? 1 : 0;
    p.coin_count = static_cast<uint8_t>(std::min<uint16_t>(me.coins, 0xFF));
    const uint32_t locals = s.local_count == 0 ? 1 : s.local_count;
    for (uint32_t k = 0; k < ORVANE_PRESENTATION_LOCAL_PLAYERS && k < locals; ++k) {
        p.local_roster_slots[k] = static_cast<uint8_t>(k);
        p.local_characters[k] = roster.racers[k].character;
    }

    p.item_box_count = std::min<uint64_t>(s.box_count, ORVANE_PRESENTATION_ITEM_BOXES);
    for (uint64_t i = 0; i < p.item_box_count; ++i)
        p.item_boxes[i] = {s.boxes[i].box.x_q16, s.boxes[i].box.y_q16, 0, s.boxes[i].active};

    if (orvane_gp_race_roster_lightning_affine_scale(&roster, player, kBaseScale, &p.lightning_scale) != 0) return 0;

    for (uint32_t i = 0; i < ORVANE_PRESENTATION_ITEM_ACTORS && i < ORVANE_GP_POOL_INDICES; ++i) {
        const orvane_gp_green_shell& green = *orvane_gp_green_actor(&roster, i);
        const orvane_gp_red_shell& red = *orvane_gp_red_actor(&roster, i);
        p.green_shells[i] = item_actor(green, green.frame, 0);
        p.red_shells[i] = item_actor(red, red.frame, red.body_tag);
        p.bananas[i] = item_actor(*orvane_gp_banana_actor(&roster, i), 0, 0);
    }
    // The lightning flash belongs to the local player struck last.
    const orvane_gp_lightning_block& flash = roster.lightning_block;
    p.lightning_frame = flash.flash_level;
    p.lightning_shown = flash.flash_active && flash.flash_valid && flash.flash_victim == player ? 1 : 0;

    const uint32_t size = orvane_gp_roster_count(&roster) == 0 ? 8 : orvane_gp_roster_count(&roster);
    p.racer_count = size - 1;
    for (uint32_t k = 0; k + 1 < size && k < ORVANE_PRESENTATION_RACERS; ++k) {
        const uint32_t index = k < player ? k : k + 1;
        const orvane_gp_racer& r = roster.racers[index];
        const orvane_gp_snapshot_racer& sr = n.racers[k];
        orvane_racer_pose& pose = p.racers[k];
        pose.x = sr.position_x_q16;
        pose.y = sr.position_y_q16;
        pose.z = sr.position_z_q16;
        pose.valid = 1;
        pose.palette = r.character;
        pose.character = r.character;
        pose.palette_override.bank = sr.palette_bank;
        pose.squashed = sr.flatten_pending ? 1 : 0;
        pose.balloon_count = sr.balloons;
        pose.steering_state_flags = sr.flags;
        pose.heading = sr.heading;
        pose.battle_bomb = sr.bomb;
        pose.bomb_flash_phase = sr.contact_art_side_half;
        pose.bomb_fuse = sr.speed_q16;
        pose.facing = static_cast<int16_t>(sr.facing);
        if (orvane_gp_race_roster_lightning_affine_scale(&roster, static_cast<uint8_t>(index), kBaseScale,
                                                         &pose.lightning_scale) != 0)
            return 0;
        affine_scales(sr.affine, &pose.affine_across, &pose.affine_down);
        pose.visible = sr.visible && flash_shows(r.protection_timer) && !sr.hidden ? 1 : 0;
        racer_view(pose, p.camera_heading, sr);
    }
    return 1;
}
