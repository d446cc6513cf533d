// Developer aids that the Time Trial and GP hosts share. The captures both take alike from their
// snapshots (same field names): snow by race clock, the sinking hazard's steps, impact effects, surface trails,
// wheel effects and the recovery effects' ice and drips, each named
// "<prefix>-..." and written once per run by the capture call the host passes in.
#pragma once

#include <cstdint>
#include <cstdio>

#include "pack/driver.h"
#include "race2d/driver_art_effects.h"
#include "race2d/race_session.h"
#include "race2d/surface_effects.h"

struct orvane_modern_drift_rules;

// The driving aids of automated runs over one tick's buttons, each from its environment variable:
// TOVA_AID_WALL_CONTACT "left" or "right" steers into a wall while `wall_window` (accelerate
// plus that side); TOVA_AID_WATER_RESCUE "1" brakes alone while the kart is in the water in hop
// modes 3, 4, 6 or 7; then TOVA_AID_MODERN_DRIFT and TOVA_AID_MODERN_AIR ("1", or "once").
uint16_t race_driving_aids(uint16_t buttons, bool wall_window, const orvane_driver* driver,
                           const orvane_modern_drift_rules* rules);

// `capture` (name) → true when taken. Snow, sinking, impacts and trails: 1 every due capture was taken, 0 one failed, -1 an impact
// capture failed.
template <typename Snapshot, typename Capture>
int race_snapshot_captures(const Snapshot& s, uint32_t clock, bool sinking_hazard, const char* prefix,
                           Capture capture) {
    char name[32];
    const bool racing = s.phase == ORVANE_RACE_PHASE_RACING;
    if (racing && s.art.snow_render_enabled) {
        std::snprintf(name, sizeof name, "%s-snow-%u", prefix, clock < 240 ? 0u : clock < 360 ? 1u
                                                                                              : 2u);
        if (!capture(name)) return 0;
    }
    // The sinking hazard: going under, gone, and back up.
    if (sinking_hazard) {
        const bool shown = !s.driver_hidden;
        const char* sink = s.hazard_hop_mode == 2 && s.hazard_timer == 14 && shown    ? "sink-14"
                           : s.hazard_hop_mode == 2 && s.hazard_timer == 15 && !shown ? "sink-15"
                           : s.hazard_hop_mode == 6 && s.hazard_timer == 0 && shown   ? "sink-return"
                                                                                      : nullptr;
        std::snprintf(name, sizeof name, "%s-%s", prefix, sink ? sink : "");
        if (sink != nullptr && !capture(name)) return 0;
    }
    for (const orvane_impact_slot& slot : s.impact_slots) {
        if (!slot.active || slot.age < 2) continue;
        std::snprintf(name, sizeof name, "%s-impact-%u", prefix, static_cast<unsigned>(slot.kind));
        if (!capture(name)) return -1;
    }
    if (s.surface_trail.visible) {
        bool trail = false;
        for (const orvane_surface_trail_entry& e : s.surface_trail.entries) {
            if (e.age == 0 || e.kind < 1 || e.kind > 5) continue;
            std::snprintf(name, sizeof name, "%s-trail-kind%u", prefix, static_cast<unsigned>(e.kind));
            if (!capture(name)) return 0;
            trail = true;
        }
        std::snprintf(name, sizeof name, "%s-trail-spray", prefix);
        if (trail && s.surface_trail.splash && !capture(name)) return 0;
    }
    return 1;
}

// The wheel effect's phase while racing at speed; 1 taken (or not due), 0 failed.
template <typename Snapshot, typename Capture>
int race_wheel_capture(const Snapshot& s, const char* prefix, Capture capture) {
    if (s.phase != ORVANE_RACE_PHASE_RACING || s.driver.speed_q16 <= 0x10000 || !s.art.wheel_valid) return 1;
    char name[32];
    std::snprintf(name, sizeof name, "%s-wheels-%u", prefix, s.art.wheel_phase == 0 ? 0u : s.art.wheel_phase == 1 ? 1u
                                                                                                                  : 2u);
    return capture(name) ? 1 : 0;
}

// The recovery effects around the driver while they show: "<prefix>-ice-frozen" while the freeze
// runs (effect kind 12 in the effect word), else "<prefix>-ice-thaw" from the thaw sparkles'
// second tick; "<prefix>-water-drip" from a drip's second tick. 1 taken (or not due), 0 failed.
template <typename Capture>
int race_surface_effect_captures(const orvane_recovery_fx_state& fx, uint16_t effect_word, const char* prefix,
                                 Capture capture) {
    if (!fx.visible) return 1;
    char name[32];
    const bool frozen = (effect_word & 0x0F) == ORVANE_RECOVERY_FX_CARRY;
    if (frozen || fx.sparkle_counter >= 2) {
        std::snprintf(name, sizeof name, "%s-ice-%s", prefix, frozen ? "frozen" : "thaw");
        if (!capture(name)) return 0;
    }
    for (const orvane_effect_puff& drip : fx.puffs) {
        if (drip.age < 2) continue;
        std::snprintf(name, sizeof name, "%s-water-drip", prefix);
        return capture(name) ? 1 : 0;
    }
    return 1;
}
