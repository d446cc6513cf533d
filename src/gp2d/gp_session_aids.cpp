// The aids that drive a Grand Prix or Battle player: read the session, return driving buttons.
#include <cstdint>
#include <cstring>

#include "gp2d/battle_navigation.h"
#include "race2d/driving_aids.h"
#include "gp2d/gp_session_aids.h"
#include "gp2d/gp_session.h"
#include "race2d/vector_effects.h"

namespace {

// Turns session state into driving-button bits for an automatic player, with one path for races
// and one for battles. The race path translates the steering aid's word and adds item presses. The
// battle path gathers target points, asks the route search for the next point and steers by the
// angle to it. Both read the roster's active racer and pulse the item button by the tick's parity;
// the route search works in the caller's scratch.
constexpr uint32_t kMaxCandidates = 68;

bool usable_item(uint16_t item) { return orvane_item_has(item, ORVANE_ITEM_2D_HELD) != 0; }

orvane_battle_point whole(int32_t x_q16, int32_t y_q16) { return {x_q16 / 65536, y_q16 / 65536}; }

// The angle from `from` toward `to` relative to the heading; false when it cannot be taken.
bool relative_angle(orvane_battle_point from, orvane_battle_point to, int16_t heading, int16_t* out) {
    uint16_t a = 0;
    // The subtraction wraps at 16 bits, so the result is signed around the heading: angle 0xFF00
    // with heading 0x0100 gives -512, not 65024. On failure *out stays untouched, which the battle
    // aid relies on.
    if (orvane_driver_vector_effect_source_angle(static_cast<int16_t>(to.x - from.x),
                                                 static_cast<int16_t>(to.y - from.y), &a) != 0)
        return false;
    *out = static_cast<int16_t>(static_cast<uint16_t>(a - static_cast<uint16_t>(heading)));
    return true;
}

}  // namespace

uint16_t orvane_gp_race_smoke_control(const orvane_gp_race_session* session, uint32_t tick) {
    if (!session || session->runtime.session.phase == ORVANE_RACE_PHASE_COUNTDOWN) return 0;
    const uint16_t w = orvane_recovered_race_smoke_control(&session->runtime);
    uint16_t buttons = 0;
    if (w & 0x8000u) buttons |= 0x10;
    if (w & 0x4000u) buttons |= 0x20;
    if (w & 0x0200u) buttons |= 0x01;
    if (w & 0x0100u) buttons |= 0x02;
    if (w & 0x0010u) buttons |= 0x40;
    const orvane_gp_racer& r = session->roster.racers[session->active_local & 7];
    bool item = false;
    // Even ticks press and odd ticks release, so the button is pulsed, not held. The flag also
    // keeps the banana's 0x04 off a tick that pressed 0x80.
    if ((r.held_shell_count != 0 || usable_item(r.item_slot.item)) && (tick & 1u) == 0) {
        buttons |= 0x80;
        item = true;
    }
    // Alternate a forward throw and a drop between successive bananas.
    if (r.held_banana.state == 1 && !item &&
        (session->roster.item_counters[ORVANE_GP_COUNTER_ITEM_SEQUENCE] & 1u))
        buttons |= 0x04;
    return buttons;
}

uint16_t orvane_battle_local_aid(const orvane_gp_race_session* session, orvane_battle_navigation_scratch* scratch,
                                 uint32_t tick) {
    if (!session || !scratch) return 0;
    const orvane_gp_race_session& s = *session;
    if (s.runtime.session.phase != ORVANE_RACE_PHASE_RACING) return 0;
    const uint8_t me = s.active_local & 7;
    const orvane_gp_racer& r = s.roster.racers[me];
    if (r.balloons == 0 || (r.flags & ORVANE_GP_RACER_FINISHED)) return 0;
    const bool chase = r.item_slot.item != 0 || r.held_shell_count != 0 || r.held_count_word != 0 ||
                       r.item_slot.spinning != 0;
    const orvane_battle_point own = whole(r.position_x_q16, r.position_y_q16);
    orvane_battle_point candidates[kMaxCandidates];
    uint32_t n = 0;
    if (!chase)
        for (uint64_t b = 0; b < s.box_count && b < ORVANE_GP_SESSION_BOXES && n < kMaxCandidates; ++b)
            if (s.boxes[b].active) candidates[n++] = whole(s.boxes[b].box.x_q16, s.boxes[b].box.y_q16);
    const uint32_t count = orvane_gp_roster_count(&s.roster);
    // Stays at the maximum when no rival has balloons, so the distance test for firing fails and
    // nearest remains the player's own point.
    uint64_t best = UINT64_MAX;
    orvane_battle_point nearest = own;
    for (uint32_t k = 0; k < count; ++k) {
        const orvane_gp_racer& o = s.roster.racers[k];
        if (k == me || o.balloons == 0) continue;
        const orvane_battle_point p = whole(o.position_x_q16, o.position_y_q16);
        const int64_t dx = p.x - own.x, dy = p.y - own.y;
        const uint64_t d2 = static_cast<uint64_t>(dx * dx + dy * dy);
        if (d2 < best) {
            best = d2;
            nearest = p;
        }
        if ((chase || n == 0) && n < kMaxCandidates) candidates[n++] = p;
    }
    const orvane_battle_point fallback = chase ? nearest : (n ? candidates[0] : own);
    orvane_battle_point target = fallback;
    const orvane_terrain_grid* grid = s.driver_tables.terrain_grid;
    if (n && s.battle_odds && grid) {
        orvane_battle_navigation_settings nav{};
        std::memcpy(&nav, s.battle_odds->navigation, sizeof nav);
        orvane_battle_navigation_result result{};
        // The route's point replaces the fallback only on return 1 with found set; otherwise the
        // aid steers straight at the fallback.
        if (orvane_battle_navigation_route(scratch, grid, s.driver_tables.material, &nav, own, candidates, n,
                                           &result) == 1 &&
            result.found)
            target = {result.x, result.y};
    }
    const int16_t heading = s.driver.kart.heading;
    int16_t d = 0;
    if (!relative_angle(own, target, heading, &d)) return 0x10;
    uint16_t buttons = 0x10;
    // Errors up to 1535 either way are left alone: 1535 gives 0x10, 1536 gives 0x12.
    if (d > 1535) buttons |= 0x02;
    if (d < -1535) buttons |= 0x01;
    if (chase && (tick & 1u) == 0) {
        // Starts far outside the firing window, so when the angle cannot be taken only the
        // periodic press remains.
        int16_t toward = static_cast<int16_t>(0x8000);
        relative_angle(own, nearest, heading, &toward);
        // Bits 1 to 8 must be clear and the tick is already even, so this holds at ticks 0, 512,
        // 1024. The other way to fire needs the rival within 120 units, 14400 being 120 squared.
        const bool periodic = (tick & 0x1FEu) == 0;
        if (periodic || (toward >= -2047 && toward <= 2047 && best < 14400)) buttons |= 0x80;
    }
    return buttons;
}
