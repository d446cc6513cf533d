// Which particles the 3D race spawns each tick: per kart (drift sparks, mini-turbo bursts, boost
// flames, wind streaks, smoke, tyre marks, dust, spray, landing puffs) and per course emitter.
#include <cmath>

#include "render3d/race_particles.h"

namespace {

// Indexed by drift tier; callers clamp the tier to 0..3 first.
constexpr uint32_t k_tier_colours[4] = {0xFFE2B0, 0x3C9CFF, 0xFF8A1C, 0xD860FF};
constexpr double k_pi = 3.14159265358979323846;

// Positions and directions are worked out in double and narrowed to float only when stored in a
// particle, mark or slot.
struct vec {
    double x, y, z;
};
vec operator+(vec a, vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec operator-(vec a, vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec operator*(double k, vec a) { return {k * a.x, k * a.y, k * a.z}; }
double length(vec a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// With up (0,1,0) and forward (0,0,1) this gives (1,0,0), which is the direction of the right
// wheel in the kart frame.
vec cross(vec a, vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
vec load(const double v[3]) { return {v[0], v[1], v[2]}; }
vec load(const float v[3]) { return {v[0], v[1], v[2]}; }
// Lets the velocity loops go through the components by number, so that each component can take its
// own random draws.
double at(vec a, int c) { return c == 0 ? a.x : (c == 1 ? a.y : a.z); }
void store(float out[3], vec a) {
    out[0] = static_cast<float>(a.x);
    out[1] = static_cast<float>(a.y);
    out[2] = static_cast<float>(a.z);
}
// The unit direction, or up when too short to have one.
void store_axis(float out[3], vec a) {
    const double l = length(a);
    // Below 1e-6 nothing is written, so the division stays in range and `out` keeps the value it
    // had; a NaN length fails the test as well.
    if (l >= 1e-6) store(out, (1 / l) * a);
}

// The kart's axes and the points where effects start. `a` is up cross forward and points to the
// right side; L scales most offsets.
struct kart_frame {
    vec p, f, n, v, a;
    double L;
    vec wheel_l, wheel_r, spark_l, spark_r, rear, exhaust_l, exhaust_r;
};

// With L = 2 a wheel point lies 1.6 behind the position, 1.9 to the side and 0.05 up; its spark
// point is another 0.7 behind and 0.12 higher. These two small lifts are not scaled with L, while
// the height of the rear point is: 0.45 times 2 gives 0.9.
kart_frame frame_of(const orvane_render_vfx_kart& k) {
    kart_frame m{};
    m.p = load(k.position), m.f = load(k.forward), m.n = load(k.up), m.v = load(k.velocity);
    m.a = cross(m.n, m.f);
    m.L = k.size_unit;
    m.wheel_l = m.p - (0.8 * m.L) * m.f - (0.95 * m.L) * m.a + 0.05 * m.n;
    m.wheel_r = m.p - (0.8 * m.L) * m.f + (0.95 * m.L) * m.a + 0.05 * m.n;
    m.spark_l = m.wheel_l - (0.35 * m.L) * m.f + 0.12 * m.n;
    m.spark_r = m.wheel_r - (0.35 * m.L) * m.f + 0.12 * m.n;
    m.rear = m.p - (1.05 * m.L) * m.f + (0.45 * m.L) * m.n;
    m.exhaust_l = m.rear - (0.38 * m.L) * m.a;
    m.exhaust_r = m.rear + (0.38 * m.L) * m.a;
    return m;
}

// Stamps new particles with one slot number and applies the size scale in one place. The caller
// then sets growth, drag, style and the like on the returned particle.
struct emitter {
    orvane_render_vfx* s;
    uint8_t slot;
    double u() { return render_vfx_uniform(s); }
    orvane_render_vfx_particle* spawn(uint8_t shape, vec position, vec velocity, double size, uint32_t colour,
                                      double lifetime) {
        orvane_render_vfx_particle* p = render_vfx_new_particle(s, slot);
        p->shape = shape;
        store(p->position, position);
        store(p->velocity, velocity);
        // Callers pass unscaled sizes, so scaling them beforehand would count size_scale twice.
        p->size = static_cast<float>(size * s->size_scale);
        p->colour = colour;
        // The fraction is cut off: 8 + 7 * 0.5 = 11.5 becomes 11. The value must fit 0..65535, as
        // a conversion from outside that range is undefined.
        p->lifetime = static_cast<uint16_t>(lifetime);
        return p;
    }
    bool has_style(uint32_t style) const { return orvane_mesh_fx_set_style(s->art, style) != nullptr; }
};

// Built-in and styled smoke share the velocity rule.
vec smoke_velocity(emitter& e, const kart_frame& m) {
    double c[3];
    for (int i = 0; i < 3; ++i) {
        // Draws are put in named variables, here and in the emitters below, because declarators
        // run left to right while the order of function arguments is unspecified; drawing inside a
        // call could change the sequence between compilers.
        const double up = 0.4 + 0.7 * e.u(), side = -0.4 + 0.8 * e.u();
        c[i] = side * at(m.a, i) + 0.25 * at(m.v, i) + up * at(m.n, i);
    }
    return {c[0], c[1], c[2]};
}

// Throws dust backwards by one whole forward vector and upwards by a separate draw per component,
// with 0.15 of the kart's velocity.
vec dust_velocity(emitter& e, const kart_frame& m) {
    double c[3];
    for (int i = 0; i < 3; ++i) {
        const double up = 0.5 + e.u();
        c[i] = 0.15 * at(m.v, i) + up * at(m.n, i) - at(m.f, i);
    }
    return {c[0], c[1], c[2]};
}

// Spaces `count` puffs evenly on a ring in the kart's ground plane, 0.6 L from its position: 10
// puffs are 36 degrees apart, 8 are 45. Count 0 spawns nothing, and the division is not reached.
void landing_puffs(emitter& e, const kart_frame& m, uint32_t count, double size, double growth, uint32_t colour,
                   uint8_t style) {
    for (uint32_t i = 0; i < count; ++i) {
        const double angle = 2 * k_pi * i / count;
        const vec d = std::cos(angle) * m.a + std::sin(angle) * m.f;
        const vec position = m.p + (0.6 * m.L) * d + 0.05 * m.n;
        double c[3];
        for (int k = 0; k < 3; ++k) {
            const double speed = 1.5 + 1.5 * e.u();
            c[k] = speed * at(d, k) + 0.6 * at(m.n, k) + 0.5 * at(m.v, k);
        }
        orvane_render_vfx_particle* p = e.spawn(2, position, {c[0], c[1], c[2]}, size, colour, 18);
        p->growth = static_cast<float>(growth);
        p->drag = 0.88f;
        p->style = style;
    }
}

void wind_streaks(emitter& e, const kart_frame& m) {
    for (int i = 0; i < 2; ++i) {
        // One random bit picks the side, so a streak lies between 1.3 and 3.4 off the centre line
        // for draws from 0 to 1, leaving the middle free.
        const double sign = (render_vfx_next(e.s) & 1) ? 1 : -1;
        const double ahead = 5 + 7 * e.u();
        const double sideways = (1.3 + 2.1 * e.u()) * sign;
        const double height = 0.2 + 2.4 * e.u();
        orvane_render_vfx_particle* p =
            e.spawn(1, m.p + ahead * m.f + sideways * m.a + height * m.n, {0, 0, 0}, 0.035, 0x9AA6B4, 12);
        store_axis(p->axis, m.f);
        p->length = 2.2f;
        p->own_views = 1;
    }
}

// Effects for a set without styles. `slot` still describes the previous call, and comparing it
// with `k` is how the start of a boost, a continued drift and a landing are recognised.
void builtin_emit(emitter& e, const orvane_render_vfx_kart& k, const kart_frame& m, const orvane_render_vfx_slot& slot,
                  bool drift, uint32_t t) {
    orvane_render_vfx* s = e.s;
    const uint32_t tick = s->tick;
    if ((s->switches & ORVANE_RENDER_VFX_DRIFT_SPARKS) && drift) {
        for (int side = 0; side < 2; ++side) {
            const vec point = side == 0 ? m.spark_l : m.spark_r;
            const double sign = side == 0 ? -1 : 1;
            uint32_t sparks = 0, colour = k_tier_colours[t];
            double size = 0.1, streak = 0.45;
            // Tier 0 has no glow and gives a side at most one small spark, decided by a random
            // bit; higher tiers give a glow and 3 or 4 sparks.
            if (t == 0) {
                if (render_vfx_next(s) & 1) sparks = 1;
                colour = 0xA08860, size = 0.06, streak = 0.25;
            } else {
                // The offset of 7 puts the right glow's flicker out of step with the left one. At
                // tier 3 the size factor 0.8 + 0.48 = 1.28 is multiplied by 0.70 to 1.00. Lifetime
                // 1 suits a glow that is spawned afresh in each call at the kart's new position.
                const double kk = side == 0 ? 0 : 7;
                orvane_render_vfx_particle* g =
                    e.spawn(0, point, m.v, (0.85 + 0.15 * std::sin(1.3 * (kk + tick))) * (0.8 + 0.16 * t), colour, 1);
                g->shade = static_cast<uint8_t>(t);
                sparks = t == 1 ? 3 : 4;
            }
            for (uint32_t i = 0; i < sparks; ++i) {
                const double back = 2.0 + 2.5 * e.u(), lateral = (0.4 + 2.2 * e.u()) * sign, up = 1.4 + 2.2 * e.u();
                const double lifetime = 8 + 7 * e.u();
                // `lateral` carries the side's sign, so both sides spray outwards. The axis
                // follows this direction without the kart's velocity, so the streak shows the
                // motion relative to the kart.
                const vec dir = lateral * m.a + up * m.n - back * m.f;
                orvane_render_vfx_particle* p = e.spawn(1, point, 0.9 * m.v + dir, size, colour, lifetime);
                store_axis(p->axis, dir);
                p->length = static_cast<float>(streak);
                p->gravity = 14;
                p->drag = 0.96f;
            }
        }
    }
    // Fires once, in the call where boosting begins right after a sparking drift with a tier above
    // 0. The tier comes from the slot, since the current one belongs to this call and may already
    // have changed.
    if ((s->switches & ORVANE_RENDER_VFX_DRIFT_SPARKS) && k.boosting && !slot.boosting && slot.drift_sparking &&
        slot.drift_tier != 0) {
        const uint32_t T = slot.drift_tier > 3 ? 3 : slot.drift_tier;
        orvane_render_vfx_particle* flash = e.spawn(0, m.rear, m.v, 1.6, k_tier_colours[T], 8);
        flash->growth = -0.6f;
        flash->shade = static_cast<uint8_t>(T);
        for (uint32_t i = 0; i < 20; ++i) {
            // 20 steps of 0.314159 make a full circle, each shifted by up to 0.1 for draws from 0
            // to 1.
            const double angle = 0.314159 * i - 0.1 + 0.2 * e.u();
            const double speed = 3 + 4 * e.u(), lifetime = 10 + 8 * e.u();
            // The absolute sine keeps the upward part between 0.4 and 1.0, so no spark is sent
            // below the kart: i = 0 goes mostly sideways with 0.4 up, i = 5 almost straight up
            // with 1.0.
            const vec d = -0.6 * m.f + std::cos(angle) * m.a + (0.4 + 0.6 * std::fabs(std::sin(angle))) * m.n;
            orvane_render_vfx_particle* p = e.spawn(1, m.rear, m.v + speed * d, 0.09, k_tier_colours[T], lifetime);
            store_axis(p->axis, d);
            p->length = 0.35f;
            p->gravity = 9;
            p->drag = 0.95f;
        }
    }
    if ((s->switches & ORVANE_RENDER_VFX_BOOST_EFFECTS) && k.boosting) {
        // Lies between 0.70 and 1.00 and is shared by flames and glows, so both exhausts pulse
        // together.
        const double pulse = 0.85 + 0.15 * std::sin(1.7 * tick);
        for (int side = 0; side < 2; ++side) {
            const vec exhaust = side == 0 ? m.exhaust_l : m.exhaust_r;
            for (int flame = 0; flame < 2; ++flame) {
                const double back = 1.5 + 1.5 * e.u(), up = 0.6 + 0.8 * e.u(), lateral = -0.4 + 0.8 * e.u();
                double jitter[3];
                for (double& j : jitter) j = -0.03 + 0.06 * e.u();
                const double factor = 0.38 + 0.14 * e.u(), lifetime = 6 + 4 * e.u();
                // The jitter is multiplied by the components of the sideways axis: with a =
                // (1,0,0) only x moves, by at most 0.03 for draws from 0 to 1.
                const vec position = exhaust + vec{jitter[0] * m.a.x, jitter[1] * m.a.y, jitter[2] * m.a.z};
                orvane_render_vfx_particle* p =
                    e.spawn(3, position, 0.85 * m.v - back * m.f + up * m.n + lateral * m.a, factor * pulse,
                            flame == 0 ? 0xFFD868 : 0xFF8A20, lifetime);
                p->shade = flame == 0 ? 0 : 4;
                p->growth = -0.45f;
                // Reads the size back after spawning, so the flame's length follows size_scale
                // too.
                p->length = 2.1f * p->size;
                p->gravity = -2;
                store_axis(p->axis, m.n - 0.55 * m.f);
            }
            e.spawn(0, exhaust, m.v, 0.62 * pulse, 0xFFA040, 1)->shade = 4;
        }
        e.spawn(0, m.rear, {0, 0, 0}, 1.9 * pulse, 0x6A2C0C, 1);
        // The slot still holds the previous state, so this flash appears only in the first call of
        // a boost.
        if (!slot.boosting) {
            orvane_render_vfx_particle* flash = e.spawn(0, m.rear, m.v, 1.5, 0xFFB050, 7);
            flash->growth = -0.5f;
            flash->shade = 4;
        }
    }
    // Needs one of the low four own_views bits; streak_flag alone brings streaks without a boost.
    if ((s->switches & ORVANE_RENDER_VFX_BOOST_EFFECTS) && (k.boosting || k.streak_flag) && (k.own_views & 15))
        wind_streaks(e, m);
    if ((s->switches & ORVANE_RENDER_VFX_KART_TRAILS) && drift) {
        // One puff per call, with the wheels taking turns: left on even ticks, right on odd ones.
        const vec position = (tick & 1) == 0 ? m.wheel_l : m.wheel_r;
        const vec velocity = smoke_velocity(e, m);
        const double lifetime = 20 + 10 * e.u();
        orvane_render_vfx_particle* p = e.spawn(2, position, velocity, 0.34, 0x5C5C5C, lifetime);
        p->growth = 2.6f;
        p->gravity = -0.4f;
        p->drag = 0.92f;
        // A mark joins the wheel's previous position to its present one, so it needs a valid slot
        // and a drift in the previous call too. The first call of a drift therefore only records
        // where the marks will start.
        if (slot.valid && slot.drift_sparking && !k.loose_ground) {
            for (int side = 0; side < 2; ++side) {
                const vec q = load(side == 0 ? slot.left_wheel : slot.right_wheel);
                const vec w = side == 0 ? m.wheel_l : m.wheel_r;
                const double d = length(w - q);
                // Written as a negated range so that a NaN distance is skipped as well. Under 0.02
                // the direction would be poorly defined, and over 2.5 one mark would bridge a jump
                // in position.
                if (!(d >= 0.02 && d <= 2.5)) continue;
                orvane_render_vfx_mark* mark = render_vfx_new_mark(s);
                store(mark->centre, 0.5 * (q + w) + 0.015 * m.n);
                store(mark->direction, (1 / d) * (w - q));
                store(mark->normal, m.n);
                // The extra 0.004 at both ends makes neighbouring marks overlap: a distance of 1
                // gives a half length of 0.504.
                mark->half_length = static_cast<float>(d / 2 + 0.004);
                mark->half_width = 0.09f;
                mark->birth_tick = tick;
                mark->slot = e.slot;
            }
        }
    }
    const bool moving = k.grounded && k.speed_ratio > 0.2;
    if ((s->switches & ORVANE_RENDER_VFX_KART_TRAILS) && k.loose_ground && moving) {
        const uint32_t r = render_vfx_next(s);
        // One number decides both things: a remainder of 0 spawns nothing, 2 uses the left wheel,
        // 1 and 3 the right.
        if (r % 4 != 0) {
            const vec position = (r & 1) == 0 ? m.wheel_l : m.wheel_r;
            const vec velocity = dust_velocity(e, m);
            const double lifetime = 18 + 8 * e.u();
            orvane_render_vfx_particle* p = e.spawn(2, position, velocity, 0.32, 0x483C2A, lifetime);
            p->growth = 2.6f;
            p->gravity = 1;
            p->drag = 0.9f;
        }
    }
    // airborne_ticks was counted by earlier calls and is reset after emission, so this fires once
    // on touching down after at least 13 calls in the air.
    if ((s->switches & ORVANE_RENDER_VFX_KART_TRAILS) && k.grounded && slot.airborne_ticks > 12)
        landing_puffs(e, m, 10, 0.3, 1.8, 0x3C3C3C, 0xFF);
}

// Counterpart for a set with styles, which reads s->art without a test and so needs it non-null.
// Effects whose style is absent are left out before their random numbers are drawn.
void styled_emit(emitter& e, const orvane_render_vfx_kart& k, const kart_frame& m, const orvane_render_vfx_slot& slot,
                 bool drift, uint32_t t) {
    orvane_render_vfx* s = e.s;
    const uint32_t tick = s->tick;
    // Used here as follows: 0 to 3 by tier, 4 for smoke, 5 for dust and landing puffs, 6 and 7 for
    // the boost flames.
    const uint32_t* C = s->art->rows.colours;
    if (s->switches & ORVANE_RENDER_VFX_DRIFT_SPARKS) {
        const orvane_mesh_fx_style* sparkle = orvane_mesh_fx_set_style(s->art, 1);
        // Flag 4 on style 1 replaces the two-sided sparks with a single sparkle on ticks divisible
        // by 6, on the left for a positive drift and on the right otherwise.
        if (sparkle && (sparkle->flags & 4) && drift) {
            if (tick % 6 == 0) e.spawn(0, k.drift > 0 ? m.spark_l : m.spark_r, m.v, 0.35, C[t], 6)->style = 1;
        } else if (drift) {
            for (int side = 0; side < 2; ++side) {
                const vec point = side == 0 ? m.spark_l : m.spark_r;
                const double sign = side == 0 ? -1 : 1;
                if (t >= 1 && e.has_style(0)) e.spawn(0, point, m.v, 0.7 + 0.12 * t, C[t], 1)->style = 0;
                if (!e.has_style(1)) continue;
                for (uint32_t i = 0; i < (t >= 1 ? 2u : 1u); ++i) {
                    const double back = 1.5 + 2 * e.u(), lateral = (0.3 + 1.5 * e.u()) * sign, up = 1.0 + 1.6 * e.u();
                    const double size_draw = e.u(), lifetime = 8 + 6 * e.u();
                    const double size = t == 0 ? 0.2 + 0.08 * size_draw : 0.3 + 0.12 * size_draw;
                    orvane_render_vfx_particle* p =
                        e.spawn(0, point, 0.9 * m.v - back * m.f + lateral * m.a + up * m.n, size, C[t], lifetime);
                    p->style = 1;
                    p->gravity = 9;
                    p->drag = 0.95f;
                }
            }
        }
        // Stands outside the choice above, so the burst at the end of a drift appears with either
        // kind of spark.
        if (k.boosting && !slot.boosting && slot.drift_sparking && slot.drift_tier != 0) {
            const uint32_t T = slot.drift_tier > 3 ? 3 : slot.drift_tier;
            if (e.has_style(0)) {
                orvane_render_vfx_particle* flash = e.spawn(0, m.rear, m.v, 1.4, C[T], 8);
                flash->growth = -0.6f;
                flash->style = 0;
            }
            // 12 steps of pi / 6 close the circle, as the 20 steps of the unstyled burst do.
            for (uint32_t i = 0; i < 12 && e.has_style(1); ++i) {
                const double angle = (k_pi / 6) * i - 0.1 + 0.2 * e.u();
                const double speed = 2.5 + 3 * e.u(), lifetime = 10 + 6 * e.u();
                const vec d = -0.6 * m.f + std::cos(angle) * m.a + (0.4 + 0.6 * std::fabs(std::sin(angle))) * m.n;
                orvane_render_vfx_particle* p = e.spawn(0, m.rear, m.v + speed * d, 0.32, C[T], lifetime);
                p->style = 1;
                p->gravity = 8;
                p->drag = 0.95f;
            }
        }
    }
    if ((s->switches & ORVANE_RENDER_VFX_BOOST_EFFECTS) && k.boosting) {
        for (uint32_t i = 0; i < 2 && e.has_style(3); ++i) {
            const vec exhaust = i == 0 ? m.exhaust_l : m.exhaust_r;
            double position[3], velocity[3];
            for (int c = 0; c < 3; ++c) {
                position[c] = at(exhaust, c) + (-0.03 + 0.06 * e.u()) * at(m.a, c);
                const double back = 1 + e.u(), up = 0.3 + 0.5 * e.u();
                velocity[c] = 0.85 * at(m.v, c) - back * at(m.f, c) + up * at(m.n, c);
            }
            const double size_draw = e.u(), lifetime = 5 + 3 * e.u();
            orvane_render_vfx_particle* p =
                e.spawn(0, {position[0], position[1], position[2]}, {velocity[0], velocity[1], velocity[2]},
                        0.42 + 0.12 * size_draw, C[6 + ((i + tick) & 1)], lifetime);
            p->growth = -0.35f;
            p->style = 3;
        }
        if (e.has_style(0)) e.spawn(0, m.rear, m.v, 1.2, C[6], 1)->style = 0;
    }
    if ((s->switches & ORVANE_RENDER_VFX_BOOST_EFFECTS) && (k.boosting || k.streak_flag) && (k.own_views & 15))
        wind_streaks(e, m);
    if ((s->switches & ORVANE_RENDER_VFX_KART_TRAILS) && drift && (tick & 1) && e.has_style(2)) {
        // Smoke comes on odd ticks only, so the lowest bit cannot choose the wheel and the next
        // one does: tick 1 left, 3 right, 5 left.
        const vec position = ((tick >> 1) & 1) == 0 ? m.wheel_l : m.wheel_r;
        const vec velocity = smoke_velocity(e, m);
        const double lifetime = 18 + 8 * e.u();
        orvane_render_vfx_particle* p = e.spawn(2, position, velocity, 0.45, C[4], lifetime);
        p->growth = 1.6f;
        p->gravity = -0.4f;
        p->drag = 0.92f;
        p->style = 2;
    }
    const bool moving = k.grounded && k.speed_ratio > 0.2;
    if (s->switches & ORVANE_RENDER_VFX_KART_TRAILS) {
        // Spray takes precedence over dust, but without style 5 the test fails and loose ground
        // can still raise dust.
        if (k.spray_ground && moving && e.has_style(5)) {
            for (int side = 0; side < 2; ++side) {
                const double sign = side == 0 ? -1 : 1;
                double c[3];
                for (int i = 0; i < 3; ++i) {
                    const double up = 1.5 + 1.5 * e.u(), out = 0.3 + 0.9 * e.u();
                    c[i] = 0.35 * at(m.v, i) + up * at(m.n, i) + sign * out * at(m.a, i);
                }
                const double lifetime = 14 + 6 * e.u();
                orvane_render_vfx_particle* p =
                    e.spawn(2, side == 0 ? m.wheel_l : m.wheel_r, {c[0], c[1], c[2]}, 0.3, 0xE0FFFFFF, lifetime);
                p->growth = 0.4f;
                p->gravity = 9.8f;
                p->style = 5;
            }
        } else if (k.loose_ground && moving) {
            // Falls back to the smoke style for dust; the test that follows still matters, as that
            // one may be missing too.
            const uint8_t style = e.has_style(4) ? 4 : 2;
            if (e.has_style(style)) {
                const uint32_t r = render_vfx_next(s);
                if (r % 4 != 0) {
                    const vec position = (r & 1) == 0 ? m.wheel_l : m.wheel_r;
                    const vec velocity = dust_velocity(e, m);
                    const double lifetime = 16 + 8 * e.u();
                    orvane_render_vfx_particle* p = e.spawn(2, position, velocity, 0.42, C[5], lifetime);
                    p->growth = 1.8f;
                    p->gravity = 1;
                    p->drag = 0.9f;
                    p->style = style;
                }
            }
        }
        if (k.grounded && slot.airborne_ticks > 12 && e.has_style(2)) landing_puffs(e, m, 8, 0.4, 1.4, C[5], 2);
    }
}

}  // namespace

// Order matters here: the size scale is set before anything spawns, emission then compares the
// kart with the slot's old contents, and only afterwards is the slot overwritten for the next
// call. Updating it earlier would hide the start of a boost and landings, and reduce tyre marks to
// zero length.
void render_vfx_kart_emit(orvane_render_vfx* s, uint32_t kart, const orvane_render_vfx_kart* k,
                          orvane_render_vfx_slot* slot) {
    // Zero, negative and NaN scales become 1.
    s->size_scale = k->size_scale > 0 ? static_cast<float>(k->size_scale) : 1.0f;
    const kart_frame m = frame_of(*k);
    const bool drift = k->drift != 0 && k->grounded && k->speed_ratio > 0.25;
    const uint32_t t = k->tier > 3 ? 3 : k->tier;
    emitter e{s, static_cast<uint8_t>(kart)};
    if (s->art && s->art->rows.style_count > 0)
        styled_emit(e, *k, m, *slot, drift, t);
    else
        builtin_emit(e, *k, m, *slot, drift, t);
    store(slot->left_wheel, m.wheel_l);
    store(slot->right_wheel, m.wheel_r);
    slot->hidden_views = k->hidden_views & 15;
    slot->own_views = k->own_views & 15;
    // Stops at 0xFFFF; wrapping to 0 after a very long flight would suppress the landing puffs.
    slot->airborne_ticks =
        k->grounded ? 0 : static_cast<uint16_t>(slot->airborne_ticks == 0xFFFF ? 0xFFFF : slot->airborne_ticks + 1);
    slot->valid = 1;
    // Stores the full drift condition, including ground contact and speed, not just the kart's
    // drift value.
    slot->drift_sparking = drift;
    slot->drift_tier = static_cast<uint8_t>(t);
    slot->boosting = k->boosting ? 1 : 0;
}

// Returns the number of particles spawned, 0 when the emitter is not due. Sizes are multiplied by
// whatever size_scale `s` holds at the time, because this function does not set it.
uint32_t orvane_render_vfx_emit(orvane_render_vfx* s, const orvane_fx_emitter* row, const double zone[9],
                                uint32_t phase, double /*scale: applied by the host*/) {
    // The zero period is ruled out before the modulo. The phase staggers emitters: with period 4
    // and phase 1 the due ticks are 3, 7, 11.
    if (!s || !row || !zone || !s->active || row->period == 0 || !orvane_mesh_fx_set_style(s->art, row->style) ||
        (s->tick + phase) % row->period != 0)
        return 0;
    const uint32_t before = s->random;
    const uint32_t mix = phase * 0x85EBCA77u;
    // Mixes the phase into the random state so that emitters due on the same tick get different
    // sequences. The state is kept from becoming 0 here and again at the end.
    s->random = before == mix ? 1 : before ^ mix;
    // The zone holds an origin followed by two axes of three numbers each; the third axis is their
    // cross product.
    const vec o = load(zone), A = load(zone + 3), B = load(zone + 6), C = cross(A, B);
    // Row values are fixed point with 16 fraction bits: 0x18000 becomes 1.5. Count, colour,
    // lifetime, style and period are used as they are.
    const double q = 0x1p-16;
    const double spread = row->position_spread * q, jitter = row->velocity_jitter * q;
    uint32_t spawned = 0;
    // Course emitters share slot number 8 instead of a kart's number.
    emitter e{s, 8};
    for (uint32_t i = 0; i < row->count && orvane_mesh_fx_set_style(s->art, row->style); ++i) {
        const double alpha = render_vfx_signed(s), beta = render_vfx_signed(s), gamma = render_vfx_signed(s),
                     delta = render_vfx_signed(s), epsilon = render_vfx_signed(s);
        // Positions spread along A and C but not along B, so particles start in the plane through
        // the origin that those two span.
        const vec position = o + (beta * spread) * A + (alpha * spread) * C;
        // The row's x, y and z velocities go along C, A and B in that order, each with its own
        // jitter draw.
        const vec velocity = (row->velocity_z * q + epsilon * jitter) * B + (row->velocity_x * q + gamma * jitter) * C +
                             (row->velocity_y * q + delta * jitter) * A;
        orvane_render_vfx_particle* p =
            e.spawn(2, position, velocity, row->size * q, row->colour, row->lifetime == 0 ? 1 : row->lifetime);
        p->growth = static_cast<float>(row->growth * q);
        p->gravity = static_cast<float>(row->gravity * q);
        p->style = static_cast<uint8_t>(row->style);
        ++spawned;
    }
    // The state afterwards depends only on the earlier state and the phase, not on how many
    // numbers were drawn, so changing a row's count does not disturb later effects. Before = 5
    // with phase = 4 gives 0, which is replaced by 1.
    const uint32_t restored = before ^ (phase + 1);
    s->random = restored == 0 ? 1 : restored;
    return spawned;
}
