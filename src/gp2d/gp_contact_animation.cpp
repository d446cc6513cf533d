/*
 * Chooses which nearby karts show the contact animation and steps it to its end. The resolve
 * functions scan the roster for racers on the same or an adjoining route cell, compare view_y and
 * pass the chosen kart to start_animation, which skips karts that are far off or already
 * animating. The tick then walks frame and length pairs from the driver table. State is packed:
 * contact_art_state holds the phase in its low nibble and the step in its high one, while
 * contact_art_timer holds the count above bit 0, which extends the step.
 */
#include "gp2d/gp_contact_animation.h"

namespace {

constexpr uint32_t kFirstStepByte = 173;
constexpr uint32_t kStepBytes = 174;  // frame then length, for steps 0 to 5
constexpr uint32_t kEndingStepByte = 187;
constexpr uint8_t kIdle = 0;
constexpr uint8_t kRunning = 8;
constexpr uint8_t kRunningAlt = 9;
constexpr uint8_t kEnding = 10;
constexpr uint16_t kNear = 512;
constexpr int32_t kNoCandidate = 4096;

// Poses are 512 angle units wide, so 0 and 127 adjoin straight ahead: differences 0..511 and
// 65024..65535.
bool from_behind(uint8_t pose) { return pose == 0 || pose == 127; }

// Both cells on the route and equal or consecutive on the ring.
bool neighbours(const orvane_gp_racer& a, const orvane_gp_racer& b, uint16_t count) {
    if (a.track_cell >= count || b.track_cell >= count) return false;
    // The modulo closes the ring: with 20 cells, 19 and 0 are neighbours.
    return a.track_cell == b.track_cell || (a.track_cell + 1) % count == b.track_cell ||
           (b.track_cell + 1) % count == a.track_cell;
}

void start_animation(orvane_gp_race_roster& roster, orvane_gp_racer& k, const orvane_gp_racer& other) {
    if (roster.driver_table == nullptr || k.view_distance >= kNear || (k.contact_art_state & 0x0F) != kIdle) return;
    const bool greater = k.view_x > other.view_x;
    k.contact_art_state = static_cast<uint8_t>(k.contact_art_state | kRunning | (greater ? 1 : 0));
    // The count sits above bit 0, so a length of 3 is stored as 6 and bit 0 survives.
    k.contact_art_timer = static_cast<uint8_t>((roster.driver_table[kFirstStepByte] << 1) | (k.contact_art_timer & 1));
    k.contact_art_side =
        static_cast<uint8_t>(greater ? (k.contact_art_side | 1) : (k.contact_art_side & 0xFD));
    ++roster.contact_total;
}

void start_ending(orvane_gp_racer& r, const uint8_t* table) {
    // Overwriting the whole byte returns the step to 0, so the ending walks the same lengths again
    // from the first.
    r.contact_art_state = kEnding;
    r.contact_art_timer = static_cast<uint8_t>(table[kEndingStepByte] << 1);
}

}  // namespace

int orvane_gp_race_roster_resolve_view_contacts(orvane_gp_race_roster* roster, uint8_t racer, uint16_t point_count,
                                                const uint8_t* poses) {
    if (!roster || !poses || point_count == 0 || racer >= orvane_gp_roster_count(roster)) return 1;
    const uint32_t count = orvane_gp_roster_count(roster);
    orvane_gp_racer& v = roster->racers[racer];
    if (v.bomb) return 0;
    int32_t best = kNoCandidate;
    int32_t candidate = -1;
    for (uint32_t o = 0; o < count; ++o) {
        if (o == racer) continue;
        orvane_gp_racer& other = roster->racers[o];
        if (!neighbours(v, other, point_count)) continue;
        const uint32_t d = static_cast<uint32_t>(v.view_y - other.view_y) & 0xFF;
        // Folds the distance modulo 256 to 0..128: 10 against 20 gives 246, then 10.
        const int32_t h = d <= 127 ? static_cast<int32_t>(d) : 256 - static_cast<int32_t>(d);
        if (v.view_y >= other.view_y) {
            // The strict comparison leaves a tie with the lower racer index.
            if (h < best) {
                best = h;
                candidate = static_cast<int32_t>(o);
            }
        } else if (h <= 55 && from_behind(poses[racer])) {
            start_animation(*roster, v, other);
        }
    }
    if (candidate >= 0) {
        orvane_gp_racer& c = roster->racers[candidate];
        // If the nearest candidate is a bomb or is not seen from behind, no other candidate is
        // tried.
        if (!c.bomb && from_behind(poses[candidate])) start_animation(*roster, c, v);
    }
    return 0;
}

int orvane_gp_race_roster_resolve_player_contact(orvane_gp_race_roster* roster, uint16_t point_count,
                                                 uint16_t heading) {
    if (!roster || point_count == 0) return 1;
    uint8_t poses[ORVANE_GP_RACERS] = {};
    for (uint32_t k = 0; k < ORVANE_GP_RACERS; ++k) {
        const uint16_t own = k == 0 ? roster->racers[k].heading : roster->racers[k].facing;
        // The 16-bit wrap comes before the shift: heading 100 against 612 gives 65024, pose 127.
        poses[k] = static_cast<uint8_t>(static_cast<uint16_t>(heading - own) >> 9);
    }
    return orvane_gp_race_roster_resolve_view_contacts(roster, 0, point_count, poses);
}

int orvane_gp_race_roster_resolve_initial_contact(orvane_gp_race_roster* roster, uint16_t point_count) {
    if (!roster || point_count == 0) return 1;
    const uint32_t count = orvane_gp_roster_count(roster);
    orvane_gp_racer& first = roster->racers[0];
    if (count <= 1 || first.track_cell >= point_count) return 0;
    int32_t best = kNoCandidate;
    int32_t found = -1;
    for (uint32_t k = 1; k < count; ++k) {
        const orvane_gp_racer& r = roster->racers[k];
        if (!neighbours(first, r, point_count)) continue;
        // Unlike the view contacts, this gap is not folded modulo 256, and poses are not checked.
        const int32_t gap = first.view_y - r.view_y;
        if (gap >= 0 && gap < best) {
            best = gap;
            found = static_cast<int32_t>(k);
        }
    }
    if (found >= 0) start_animation(*roster, roster->racers[found], first);
    return 0;
}

int orvane_gp_race_roster_tick_contact_animation(orvane_gp_racer* racer, uint8_t pose, const uint8_t* table) {
    if (!racer) return 1;
    orvane_gp_racer& r = *racer;
    const uint8_t state = r.contact_art_state & 0x0F;
    if (state == kIdle) return 0;
    if ((state != kRunning && state != kRunningAlt && state != kEnding) || table == nullptr) return 1;
    const bool running = state != kEnding;
    // Turning away or reaching distance 512 cuts a running animation short.
    if (running && (!from_behind(pose) || r.view_distance > kNear - 1)) {
        start_ending(r, table);
        return 0;
    }
    // A count of 1 means the step is over, so length 3 lasts three ticks: 6, 4, 2.
    if ((r.contact_art_timer >> 1) == 1) {
        const uint32_t s = static_cast<uint32_t>(r.contact_art_state >> 4) | ((r.contact_art_timer & 1u) << 4);
        // Keeps the pair reads within table bytes 174..185.
        if (s > 5) return 1;
        const uint8_t length = table[kStepBytes + 2 * s + 1];
        // The ending leaves contact_art_frame alone and merely times out on the lengths.
        if (running) {
            r.contact_art_frame = table[kStepBytes + 2 * s];
            if (length == 0) {
                start_ending(r, table);
                return 0;
            }
        } else if (length == 0) {
            r.contact_art_state = 0;
            r.contact_art_timer = 0;
            return 0;
        }
        r.contact_art_state = static_cast<uint8_t>(r.contact_art_state + 16);
        r.contact_art_timer = static_cast<uint8_t>(length << 1);
        return 0;
    }
    r.contact_art_timer = static_cast<uint8_t>(r.contact_art_timer - 2);
    return 0;
}

void orvane_gp_race_roster_cache_contact_center(orvane_gp_racer* racer) {
    if (!racer) return;
    // Division truncates, so -98304 gives -1 where a right shift by 16 would give -2.
    racer->pixel_x = static_cast<int16_t>(racer->position_x_q16 / 65536);
    racer->pixel_y = static_cast<int16_t>(racer->position_y_q16 / 65536);
}
