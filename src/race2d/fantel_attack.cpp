/*
 * Moves one ghost through its attack, one step per call, with the phase field as the state
 * machine. Descending, circling and ascending share an orbit around the victim's current position
 * and differ in radius and height. Star power diverts the ghost to phase 6 when the descent ends
 * or while it circles, and from then on it flies by its own velocity and no longer follows the
 * victim. A phase set at the end of a step takes effect on the next call. The slot is freed by
 * clearing its active and visible flags.
 */
#include "race2d/fantel_attack.h"

namespace {

constexpr int32_t kHover = 0x60000;       // 6.0 pixels above the victim
constexpr int32_t kDescentStep = 0x2000;  // height per descent/ascent tick

// The sum is formed unsigned, because signed overflow is undefined in C++; the wrapped result is
// the same on every run. The two helpers below do likewise.
int32_t add_wrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t sub_wrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t mul_wrap(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Table index of a 16-bit angle: the signed angle divided by 64 toward zero, so that small
// negative angles read entry 0 rather than 1023.
uint32_t sine_index(uint16_t angle) { return static_cast<uint32_t>(static_cast<int16_t>(angle) / 64); }
int32_t sine_of(const int32_t* t, uint16_t angle) { return t[sine_index(angle) & 1023u]; }
// A cosine is the sine a quarter turn on, 256 of 1024 entries. Unsigned wrap and the mask handle
// negative indices: angle 0xFFC0 is -64, index -1, so the sine reads entry 1023 and the cosine
// entry 257.
int32_t cosine_of(const int32_t* t, uint16_t angle) { return t[(256u - sine_index(angle)) & 1023u]; }

int32_t bob_term(const int32_t* t, uint16_t bob_phase) { return mul_wrap(4, sine_of(t, bob_phase)); }

void place_on_orbit(orvane_fantel_attack* g, const orvane_fantel_victim& v, const int32_t* t) {
    const int32_t r3 = 3 * int32_t{g->radius};
    g->x_q16 = add_wrap(v.x_q16, mul_wrap(r3, cosine_of(t, g->angle)) / 16);
    g->y_q16 = add_wrap(v.y_q16, mul_wrap(r3, sine_of(t, g->angle)) / 16);
    const uint16_t relative = static_cast<uint16_t>(g->angle - v.heading);
    // The subtraction wraps to 16 bits, so angle 0x1000 against heading 0x9000 gives 32768,
    // straight behind. The limits are not symmetric: 16384 is still near, 49152 is far.
    g->far_side = relative >= 16385 && relative <= 49152 ? 1 : 0;
}

void advance_angle(orvane_fantel_attack* g, const orvane_fantel_rules& rules) {
    g->angle = static_cast<uint16_t>(g->angle + static_cast<uint16_t>(rules.orbit_step));
}

// The radius grows while the countdown falls. With 64 orbit ticks the ghost starts at radius 1 and
// countdown 63, 63 * 0x2000 or 7.875 pixels above its hover height, and arrives at radius 64 and
// countdown 0.
void descend(orvane_fantel_attack* g, orvane_fantel_victim* v, const int32_t* t, const orvane_fantel_rules& rules,
             int16_t radius, int16_t countdown) {
    advance_angle(g, rules);
    g->countdown = countdown;
    g->radius = radius;
    place_on_orbit(g, *v, t);
    g->height_q16 = add_wrap(add_wrap(v->z_q16, mul_wrap(countdown, kDescentStep)), kHover);
    if (countdown > 0) return;
    // Star power is tested only on arrival; a repelled ghost never sets the haunt timer.
    if (v->star_timer > 0) {
        g->phase = 6;
    } else {
        v->haunt_timer = rules.lock_ticks;
        g->phase = 2;
    }
}

void circle(orvane_fantel_attack* g, const orvane_fantel_victim& v, const int32_t* t,
            const orvane_fantel_rules& rules) {
    g->phase = 3;
    advance_angle(g, rules);
    place_on_orbit(g, v, t);
    g->height_q16 = add_wrap(add_wrap(v.z_q16, bob_term(t, g->bob_phase)), kHover);
    g->bob_phase = static_cast<uint16_t>(g->bob_phase + static_cast<uint16_t>(rules.bob_step));
    // Star power comes first, so a ghost whose haunt ends on the same tick is repelled. The timer
    // is only read here; the caller has to run it down.
    if (v.star_timer > 0) {
        g->phase = 6;
    } else if (v.haunt_timer <= 0) {
        g->phase = 4;
    }
}

void ascend(orvane_fantel_attack* g, const orvane_fantel_victim& v, const int32_t* t,
            const orvane_fantel_rules& rules) {
    int32_t h;
    // The first ascent tick restarts the count at 1, since the descent left it at 0. The radius
    // shrinks from where the descent ended, so after 64 of 64 ticks it is back at 0. The bob phase
    // stands still meanwhile.
    if (g->phase == 4) {
        g->phase = 5;
        h = 1;
    } else {
        h = int32_t{g->countdown} + 1;
    }
    g->countdown = static_cast<int16_t>(h);
    g->radius = static_cast<int16_t>(g->radius - 1);
    advance_angle(g, rules);
    place_on_orbit(g, v, t);
    g->height_q16 =
        add_wrap(add_wrap(add_wrap(mul_wrap(g->countdown, kDescentStep), v.z_q16), bob_term(t, g->bob_phase)), kHover);
    // The ascent takes exactly orbit_ticks ticks; ">=" also frees a slot whose count was
    // tampered with rather than let it circle upward for ever.
    if (g->countdown >= static_cast<int32_t>(rules.orbit_ticks)) {
        g->active = 0;
        g->visible = 0;
    }
}

void fly_off(orvane_fantel_attack* g, const orvane_fantel_victim& v, const int32_t* t,
             const orvane_fantel_rules& rules) {
    // The velocity is fixed once, from the victim's motion and the outward direction. Motion is in
    // 1/256 pixel, so 0x180 times 256 gives 0x18000, 1.5 pixels in Q16.
    if (g->phase == 6) {
        g->phase = 7;
        g->art_word = 0xFF00;
        g->repel_dx_q16 = add_wrap(mul_wrap(v.motion_x, 256), cosine_of(t, g->angle));
        g->repel_dy_q16 = add_wrap(mul_wrap(v.motion_y, 256), sine_of(t, g->angle));
        g->repel_rise_q16 = static_cast<int32_t>(rules.repel_velocity_q16);
    }
    g->x_q16 = add_wrap(g->x_q16, g->repel_dx_q16);
    g->y_q16 = add_wrap(g->y_q16, g->repel_dy_q16);
    g->height_q16 = add_wrap(g->height_q16, g->repel_rise_q16);
    if (g->height_q16 < 0) {
        g->active = 0;
        g->visible = 0;
    } else {
        // Gravity comes off after the move, so the first tick rises by the full repel velocity.
        g->repel_rise_q16 = sub_wrap(g->repel_rise_q16, static_cast<int32_t>(rules.repel_gravity_q16));
    }
}

}  // namespace

int orvane_fantel_attack_tick(orvane_fantel_attack* ghost, orvane_fantel_victim* victim, const int32_t* sine,
                              size_t sine_count, const orvane_fantel_rules* rules) {
    if (orvane_fantel_rules_valid(rules) == 0 || sine == nullptr || sine_count < 1024 || ghost == nullptr ||
        victim == nullptr || ghost->active == 0 || ghost->phase > 7) {
        return 0;
    }
    const orvane_fantel_rules& r = *rules;
    switch (ghost->phase) {
        case 0:
            // The phase is set before descend, which may replace it at once if the countdown
            // already starts at 0.
            ghost->phase = 1;
            ghost->art_word = 0x100;
            ghost->bob_phase = 0;
            ghost->visible = 1;
            ghost->angle = 0;
            descend(ghost, victim, sine, r, 1, static_cast<int16_t>(r.orbit_ticks - 1));
            break;
        case 1:
            descend(ghost, victim, sine, r, static_cast<int16_t>(ghost->radius + 1),
                    static_cast<int16_t>(ghost->countdown - 1));
            break;
        case 2:
        case 3:
            circle(ghost, *victim, sine, r);
            break;
        case 4:
        case 5:
            ascend(ghost, *victim, sine, r);
            break;
        default:
            fly_off(ghost, *victim, sine, r);
            break;
    }
    return 1;
}

int orvane_fantel_attack_music_transition(uint8_t phase_before, uint8_t phase_after) {
    // A ghost repelled on arrival goes from 1 to 6 and gives 0, since no haunt music had started.
    if (phase_before < 2 && phase_after == 2) return 2;
    if ((phase_before == 2 || phase_before == 3) && (phase_after == 4 || phase_after == 6)) return -2;
    return 0;
}
