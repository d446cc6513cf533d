/*
 * Keeps the visual state of a kart (lean, bob, wheel phase, hop and landing scale, effect
 * counters) and advances it by one tick from the simulated kart. Each step takes the state the
 * last one produced, builds the next in a local copy and hands it over only after checking it. A
 * snapshot then blends two such states into a frame for drawing between ticks, and the view
 * functions turn a frame and a camera into a driver picture and tilt. The foot lift at the end
 * stands apart and compares two finished instances.
 */
#include "render3d/kart_animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/game_tick.h"
#include "base/message.h"
#include "render3d/render_vec.h"

namespace {

using namespace render_vec;

constexpr double k_tick_seconds = double(TOVA_TICK_NUMERATOR) / TOVA_TICK_DENOMINATOR;
// Metres travelled for one turn of the wheel.
constexpr double k_wheel_circumference = 1.4;
constexpr double k_tolerance = 1e-6;

// Returns 0 so that callers can report and leave in one statement.
int fail(char* text, size_t size, const char* reason) {
    tova_message(text, size, "kart animation: %s", reason);
    return 0;
}

bool in_range(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

// Orthonormal within 1e-6 already (not made so).
bool pose_orthonormal(const orvane_render_pose& p) {
    if (!within(p.position, 4096.0) || !finite(p.forward) || !finite(p.up)) return false;
    return std::fabs(std::sqrt(dot(p.forward, p.forward)) - 1.0) <= k_tolerance &&
           std::fabs(std::sqrt(dot(p.up, p.up)) - 1.0) <= k_tolerance && std::fabs(dot(p.forward, p.up)) <= k_tolerance;
}

// 0 turns an effect off. 1 is refused because a running counter goes from 1 to count - 1 and would
// have no value to take. The upper end fits the 16 bit counters.
bool count_valid(uint32_t c) { return c == 0 || (c >= 2 && c <= 0xFFFF); }

// Guards the state on its way in and out of a step. The limits follow from the step's formulas
// with a little slack: lean is at most 0.1 from steering plus 0.08 from drifting, bob at most
// 0.025, and scales run from 0.82 to 1.1. Whoever changes one of those constants has to change the
// limit here too, or good states will be refused.
bool state_valid(const orvane_render_kart_animation& s) {
    if (s.valid != 1 || !pose_orthonormal(s.pose)) return false;
    for (double v : s.scale)
        if (!in_range(v, 0.8 - k_tolerance, 1.13 + k_tolerance)) return false;
    for (double v : s.art_scale)
        if (!std::isfinite(v) || v <= 0.0) return false;
    if (!in_range(s.lean, -0.180001, 0.180001) || !in_range(s.bob, 0.0, 0.025001) ||
        !in_range(s.wheel_phase, 0.0, 2.0 * pi) || s.wheel_phase >= 2.0 * pi || !std::isfinite(s.distance) ||
        !std::isfinite(s.spin_angle) || !std::isfinite(s.effect_progress))
        return false;
    if (s.steering < -0x10000 || s.steering > 0x10000 || s.speed < -0x1000000 || s.speed > 0x1000000 ||
        s.reference_speed < 1 || s.reference_speed > 0x1000000 || !count_valid(s.count_a) || !count_valid(s.count_b))
        return false;
    // A counter must lie below its count, and must be 0 when the count is 0.
    if (s.stretch > 6 || s.squash > 10 || (s.count_a == 0 ? s.counter_a != 0 : s.counter_a >= s.count_a) ||
        (s.count_b == 0 ? s.counter_b != 0 : s.counter_b >= s.count_b))
        return false;
    return s.grounded <= 1 && s.drifting <= 1 && s.drift_level <= 3 && s.boosting <= 1 && s.wheel_frame <= 2 &&
           s.wheel_motion.phase <= 2 && s.wheel_motion.cycle <= 7;
}

bool frame_valid(const orvane_render_kart_animation_frame& f) {
    // Covers just the pose, steering and speeds, which the view request uses; a reference speed of
    // at least 1 keeps its division valid.
    return pose_orthonormal(f.pose) && f.steering >= -0x10000 && f.steering <= 0x10000 && f.speed >= -0x1000000 &&
           f.speed <= 0x1000000 && f.reference_speed >= 1 && f.reference_speed <= 0x1000000;
}

// The next value of an effect counter cycling 1 .. count - 1 while it runs.
uint16_t cycle(uint16_t previous, uint32_t count, bool running) {
    // 0 stands for not running, so stopping forgets the position and a restart begins at 1. With
    // count 4 the values go 1, 2, 3, 1.
    if (!running || count == 0) return 0;
    const uint32_t next = previous + 1u;
    return static_cast<uint16_t>(previous == 0 || next >= count ? 1 : next);
}

// 65536ths of a turn, negative angles taken from a full turn, rounded down.
uint16_t turn_units(double y, double x) {
    // Straight along +y gives 16384, along -y gives -16384 + 65536 = 49152. The mask matters for a
    // tiny negative angle, where adding 65536 can round to exactly 65536, which has to become 0.
    double a = std::atan2(y, x) * 65536.0 / (2.0 * pi);
    if (a < 0) a += 65536.0;
    return static_cast<uint16_t>(static_cast<uint32_t>(std::floor(a)) & 0xFFFF);
}

}  // namespace

int orvane_driver_art_motion_tick_palette(orvane_driver_art_motion* motion, const uint16_t* schedule,
                                          int32_t speed_index) {
    if (motion == nullptr) return 0;
    if (motion->initialised == 0) *motion = {0, 2, 0, 0, 1, 0};
    // Negated as unsigned, so even the lowest int32 has a correct magnitude.
    const uint32_t a = speed_index < 0 ? 0u - static_cast<uint32_t>(speed_index) : static_cast<uint32_t>(speed_index);
    uint32_t b = 0;
    // `b` is the wait before the next picture. From 0x10000 up it comes from the schedule, entry a
    // >> 16 capped at 15, which is the only case that needs a schedule. Below that phase 2 gets a
    // wait of 1 so that it moves on to phase 0, while phases 0 and 1 hold.
    if (a >= 0x10000) {
        if (schedule == nullptr) return 0;
        b = schedule[std::min<uint32_t>(a >> 16, 15)];
    } else {
        b = motion->phase == 2 ? 1 : 0;
    }
    if (motion->countdown > 0) {
        // Taking the smaller value lets a change of speed shorten a wait already running: 6 left
        // with a new wait of 2 drops to 2, not 5.
        motion->countdown = static_cast<uint16_t>(std::min<uint32_t>(motion->countdown - 1u, b));
    } else if (b > 0) {
        // At standstill the wheels settle on phase 0.
        motion->countdown = static_cast<uint16_t>(b);
        motion->phase = static_cast<uint8_t>(motion->phase < 2 ? motion->phase + 1 : 0);
        motion->cycle = static_cast<uint8_t>((motion->cycle + 1) & 7);
        motion->marker = 271;
    }
    return 1;
}

// Returns 1 with the new state or 0 with a message and `out` untouched. The old state is read
// completely before `out` is written, so both may be the same object.
int orvane_render_kart_animation_step(orvane_render_kart_animation* out,
                                      const orvane_render_kart_animation* previous,
                                      const orvane_render_kart_animation_input* input, char* text, size_t text_size) {
    constexpr const char* invalid = "invalid accepted pose or owner";
    if (out == nullptr || previous == nullptr || input == nullptr || previous->valid > 1 ||
        (previous->valid == 1 && !state_valid(*previous)))
        return fail(text, text_size, invalid);
    const orvane_render_kart_animation_input& in = *input;
    if (!pose_orthonormal(in.pose) || !orvane_mesh_kart_state_valid(&in.kart) || in.reference_speed < 1 ||
        in.reference_speed > 0x1000000 || in.bob_scale > 0x10000 || !count_valid(in.count_a) ||
        !count_valid(in.count_b) || in.boosting > 1 || in.reset > 1)
        return fail(text, text_size, invalid);
    const orvane_render_kart_animation& prev = *previous;
    // A first step or a reset starts without history: the tick order is not checked, lean jumps to
    // its target, and phase, distance and counters start over.
    const bool fresh = prev.valid == 0 || in.reset != 0;
    orvane_render_kart_animation s{};
    if (!fresh) {
        // Asking for the same tick again hands back the old state, so a repeated call does not
        // advance the animation twice.
        if (in.tick == prev.tick) {
            *out = prev;
            if (text != nullptr && text_size != 0) text[0] = '\0';
            return 1;
        }
        if (in.tick != prev.tick + 1) return fail(text, text_size, "nonconsecutive accepted tick");
        // Carries over what the lines below do not set in each case, above all the wheel motion,
        // which continues from its last countdown.
        s = prev;
    }
    const orvane_mesh_kart_state& k = in.kart;
    const bool grounded = k.grounded != 0;
    const double speed_abs = std::fabs(static_cast<double>(k.speed));
    // Speed as a share of the reference, capped at 1; it scales lean and bob so that both vanish
    // at rest.
    const double e = std::min(speed_abs / in.reference_speed, 1.0);

    // In the air the target is 0, so the kart straightens up.
    const double lean_target = grounded ? k.steering / 65536.0 * 0.1 * e + k.drift_direction * 0.08 * e : 0.0;
    // Closes 22 percent of the gap each tick: from 0 towards 0.1 the lean goes 0.022, then 0.0392.
    s.lean = fresh ? lean_target : prev.lean + (lean_target - prev.lean) * 0.22;
    const double phase = fresh ? 0.0 : prev.wheel_phase;
    // Distance of one tick divided by the circumference, as an angle. It uses the speed without
    // its sign, so the phase also grows in reverse. The fmod keeps it below a full turn, as
    // state_valid demands.
    s.wheel_phase = std::fmod(phase + speed_abs / 65536.0 * k_tick_seconds * 2.0 * pi / k_wheel_circumference, 2.0 * pi);
    // The absolute sine gives two bounces per wheel turn and never pushes the kart below its pose.
    s.bob = grounded ? (in.bob_scale / 65536.0) * std::fabs(std::sin(s.wheel_phase)) * 0.025 * e : 0.0;

    // Stretch on a hop, squash on landing.
    if (fresh) {
        s.stretch = 0;
        s.squash = 0;
    } else {
        const bool was_grounded = prev.grounded != 0;
        // The hop speed along the kart's own up (Q16 m/s).
        const int64_t vertical = orvane_fixed_3d_dot(&k.velocity, &k.up) >> 30;
        // A hop starts only when the kart leaves the ground with upward speed; rolling off an edge
        // starts nothing. In the other cases the running counters move on: stretch through 6 while
        // airborne, squash through 10 while grounded, then back to 0. Landing ends the stretch and
        // sets squash to 1.
        if (grounded || !was_grounded || vertical < 1) {
            s.stretch = static_cast<uint16_t>(!grounded && prev.stretch >= 1 && prev.stretch <= 5 ? prev.stretch + 1 : 0);
            if (!was_grounded && grounded)
                s.squash = 1;
            else
                s.squash = static_cast<uint16_t>(prev.squash >= 1 && prev.squash <= 9 && grounded ? prev.squash + 1 : 0);
        } else {
            s.stretch = 1;
            s.squash = 0;
        }
    }
    // The effect is strongest at counter 1 and fades evenly. Squash 1 gives 1.1 sideways and 0.82
    // in height, squash 10 gives 1.01 and 0.982, and the next tick is back to 1.
    if (s.squash != 0) {
        s.scale[0] = s.scale[1] = 1.0 + 0.1 * (11 - s.squash) / 10.0;
        s.scale[2] = 1.0 - 0.18 * (11 - s.squash) / 10.0;
    } else if (s.stretch != 0) {
        s.scale[0] = s.scale[1] = 1.0 + 0.06 * (7 - s.stretch) / 6.0;
        s.scale[2] = 1.0 - 0.1 * (7 - s.stretch) / 6.0;
    } else {
        s.scale[0] = s.scale[1] = s.scale[2] = 1.0;
    }

    const bool drifting = k.drift_direction != 0;
    // Runs only while drifting on the ground at more than 1 metre a second; the second counter
    // depends on boosting alone.
    s.counter_a = cycle(fresh ? 0 : prev.counter_a, in.count_a, drifting && grounded && speed_abs > 0x10000);
    s.counter_b = cycle(fresh ? 0 : prev.counter_b, in.count_b, in.boosting != 0);

    s.pose = in.pose;
    // The bob has to be added while `up` is still the unleaned one, or the lean would push the
    // kart sideways.
    add_scaled(s.pose.position, s.pose.up, s.bob, s.pose.position);
    double side[3];
    cross(in.pose.up, in.pose.forward, side);
    const double cl = std::cos(s.lean), sl = std::sin(s.lean);
    // Turns `up` about the forward axis by the lean. As `side` is at right angles to both, `up`
    // stays a unit vector at right angles to forward, and the pose still passes the check at the
    // end.
    for (int i = 0; i < 3; ++i) s.pose.up[i] = in.pose.up[i] * cl + side[i] * sl;

    if (in.wheel_schedule != nullptr) {
        // Spreads the speed share over the schedule's entries 0..15 in 16.16: full speed gives
        // entry 15, half speed 7.5 and so entry 7.
        const int32_t index = static_cast<int32_t>(std::llround(e * 15.0 * 65536.0));
        if (!orvane_driver_art_motion_tick_palette(&s.wheel_motion, in.wheel_schedule, index))
            return fail(text, text_size, "invalid source wheel schedule");
        s.wheel_frame = s.wheel_motion.phase;
    } else {
        // Without a schedule the picture follows the wheel phase, one for each third of a turn;
        // half a turn gives 1.5 and so picture 1. The remainder covers rounding up to 3.
        s.wheel_frame = static_cast<uint8_t>(static_cast<int>(std::floor(s.wheel_phase * 3.0 / (2.0 * pi))) % 3);
    }

    // Signed, unlike the wheel phase, so reversing takes distance back.
    if (!fresh) s.distance = prev.distance + k.speed / 65536.0 * k_tick_seconds;
    s.spin_angle = in.spin_angle;
    // A zero in the input means no scale was given. Negative values pass through here and are
    // refused below.
    for (int i = 0; i < 3; ++i) s.art_scale[i] = in.art_scale[i] == 0.0 ? 1.0 : in.art_scale[i];
    s.effect_progress = in.effect_progress;
    s.steering = k.steering;
    s.speed = k.speed;
    s.reference_speed = in.reference_speed;
    s.tick = in.tick;
    s.count_a = in.count_a;
    s.count_b = in.count_b;
    s.grounded = grounded ? 1 : 0;
    s.drifting = drifting ? 1 : 0;
    s.drift_level = k.drift_tier;
    s.boosting = in.boosting;
    s.valid = 1;
    // The input's spin angle, art scale and effect progress were not tested on entry, so this is
    // where a NaN in them is caught. It also ensures that the next step will accept this state as
    // its previous one.
    if (!state_valid(s)) return fail(text, text_size, "invalid staged animation");
    *out = s;
    if (text != nullptr && text_size != 0) text[0] = '\0';
    return 1;
}

// Expects the states of two neighbouring ticks but does not check their order. Continuous values
// are blended; counters, drift level, wheel picture and reference speed come from the current
// state, since a value between two of them means nothing.
int orvane_render_kart_animation_snapshot(orvane_render_kart_animation_frame* out,
                                          const orvane_render_kart_animation* previous,
                                          const orvane_render_kart_animation* current, uint32_t fraction) {
    if (out == nullptr || previous == nullptr || current == nullptr || !state_valid(*previous) ||
        !state_valid(*current))
        return 0;
    const orvane_render_kart_animation &p = *previous, &c = *current;
    const double t = orvane_render_fraction_weight(fraction);
    orvane_render_kart_animation_frame f{};
    // The poses already contain bob and lean, so the separate `bob` and `lean` must not be applied
    // to this pose again.
    if (!orvane_render_pose_interpolate(&f.pose, &p.pose, &c.pose, fraction)) return 0;
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    for (int i = 0; i < 3; ++i) {
        f.scale[i] = mix(p.scale[i], c.scale[i]);
        f.art_scale[i] = mix(p.art_scale[i], c.art_scale[i]);
    }
    f.lean = mix(p.lean, c.lean);
    f.bob = mix(p.bob, c.bob);
    f.distance = mix(p.distance, c.distance);
    f.tick = mix(p.tick, c.tick);
    f.effect_progress = mix(p.effect_progress, c.effect_progress);
    // Goes the short way round: from 6.2 to 0.1 the plain difference of -6.1 becomes about +0.18,
    // so the spin does not run backwards across the full turn.
    f.spin_angle = p.spin_angle + std::remainder(c.spin_angle - p.spin_angle, 2.0 * pi) * t;
    f.steering = static_cast<int32_t>(std::llround(mix(p.steering, c.steering)));
    f.speed = static_cast<int32_t>(std::llround(mix(p.speed, c.speed)));
    f.reference_speed = c.reference_speed;
    f.counter_a = c.counter_a;
    f.counter_b = c.counter_b;
    // One less than the current counter, not the value of the previous state; after a wrap to 1 it
    // is 0.
    f.counter_a_previous = static_cast<uint16_t>(c.counter_a > 0 ? c.counter_a - 1 : 0);
    f.counter_b_previous = static_cast<uint16_t>(c.counter_b > 0 ? c.counter_b - 1 : 0);
    f.counter_a_active = c.counter_a != 0 ? 1 : 0;
    f.counter_b_active = c.counter_b != 0 ? 1 : 0;
    f.drift_level = c.drift_level;
    f.wheel_frame = c.wheel_frame;
    *out = f;
    return 1;
}

int orvane_render_kart_animation_view_request(const orvane_render_kart_animation_frame* frame,
                                              const orvane_render_view* view, uint8_t has_data,
                                              orvane_character_view_input* out) {
    if (frame == nullptr || view == nullptr || out == nullptr || !frame_valid(*frame) || !finite(view->position) ||
        !finite(view->basis[2]))
        return 0;
    double dx = frame->pose.position[0] - view->position[0], dy = frame->pose.position[1] - view->position[1];
    // With the camera straight above or below the kart the line between them has no direction on
    // the ground, so the camera's own axis is used. If that is vertical too, or the kart points
    // straight up, both angles stay 0.
    if (dx * dx + dy * dy < 1e-12) {
        dx = view->basis[2][0];
        dy = view->basis[2][1];
    }
    const double fx = frame->pose.forward[0], fy = frame->pose.forward[1];
    orvane_character_view_input r{};
    if (dx * dx + dy * dy >= 1e-12 && fx * fx + fy * fy >= 1e-12) {
        r.view_yaw = turn_units(dy, dx);
        r.heading = turn_units(fy, fx);
    }
    // Steering becomes -14..14 in the high byte: full lock one way gives 0x0E00, the other 0xF200.
    // The unsigned casts avoid shifting a negative number.
    const long step = std::lround(frame->steering / 65536.0 * 14.0);
    r.turn = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(static_cast<int8_t>(step)) << 8));
    const double ratio = std::min(std::fabs(static_cast<double>(frame->speed)) / frame->reference_speed, 1.0);
    const int32_t level = static_cast<int32_t>(std::floor(ratio * 14.0));
    // Levels 0..14 sit from bit 21 up. Reversing is shown by the sign, and as level 0 has none, -1
    // stands for slow reversing.
    r.slide = level << 21;
    if (frame->speed < 0) r.slide = level == 0 ? -1 : -r.slide;
    r.lean_switch = has_data;
    *out = r;
    return 1;
}

int orvane_render_kart_animation_view(const orvane_render_kart_animation_frame* frame,
                                      const orvane_render_view* view, const orvane_character_view_asset* data,
                                      uint32_t use_data, orvane_mesh_driver_art_pose* out_pose, double* out_tilt) {
    if (out_pose == nullptr || out_tilt == nullptr || use_data > 1) return 0;
    orvane_character_view_input r{};
    if (!orvane_render_kart_animation_view_request(frame, view, use_data != 0 && data != nullptr ? 1 : 0, &r))
        return 0;
    // The packed result holds two bytes and a flag in bit 16. The tilt comes in 256ths of a turn
    // and is negated into radians, so 64 becomes minus a quarter turn.
    const orvane_character_pose pose = orvane_character_view_pose(&r, data);
    *out_pose = {static_cast<uint8_t>(pose & 0xFF), static_cast<uint8_t>((pose >> 8) & 0xFF),
                 static_cast<uint8_t>((pose >> 16) & 1)};
    *out_tilt = -orvane_character_view_correction(&r, data) * 2.0 * pi / 256.0;
    return 1;
}

// Finds the lowest point of the same box along `v` under both instances and returns how far the
// second lies below the first: 0.5 and 0.2 give a lift of 0.3. If the second is not lower the lift
// is 0. The box holds its three minima, then its three maxima.
int orvane_render_kart_animation_foot_lift(const orvane_render_instance* first, const orvane_render_instance* second,
                                           const orvane_render_view* view, const double box[6], const double v[3],
                                           double* out_lift) {
    if (first == nullptr || second == nullptr || view == nullptr || box == nullptr || v == nullptr ||
        out_lift == nullptr)
        return 0;
    for (int k = 0; k < 3; ++k)
        if (!in_range(box[k], -32768.0, 32768.0) || !in_range(box[k + 3], -32768.0, 32768.0) || box[k] > box[k + 3])
            return 0;
    // `v` must have length 1, or the dot products would not be distances.
    if (!finite(v) || std::fabs(std::sqrt(dot(v, v)) - 1.0) > k_tolerance) return 0;
    double lowest[2] = {0, 0};
    const orvane_render_instance* instances[2] = {first, second};
    for (int n = 0; n < 2; ++n) {
        orvane_render_instance r{};
        // The corners are measured with the transform the instance has in this view, and its range
        // is checked before use.
        if (!orvane_render_instance_for_view(instances[n], view, &r)) return 0;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                if (!in_range(r.transform[i][j], -32768.0, 32768.0)) return 0;
            if (!in_range(r.transform[i][3], -4096.0, 4096.0)) return 0;
        }
        double m = 0;
        for (int corner = 0; corner < 8; ++corner) {
            // The corner number's bits choose the maximum on x, y and z: corner 5 takes the
            // highest x, lowest y and highest z.
            const double c[3] = {box[(corner & 1) ? 3 : 0], box[(corner & 2) ? 4 : 1], box[(corner & 4) ? 5 : 2]};
            double w[3];
            for (int i = 0; i < 3; ++i)
                w[i] = r.transform[i][0] * c[0] + r.transform[i][1] * c[1] + r.transform[i][2] * c[2] + r.transform[i][3];
            const double d = dot(v, w);
            // The first corner seeds the minimum; starting from 0 would be wrong for a box lying
            // wholly above 0.
            m = corner == 0 ? d : std::min(m, d);
        }
        lowest[n] = m;
    }
    const double lift = std::max(0.0, lowest[0] - lowest[1]);
    if (!std::isfinite(lift)) return 0;
    *out_lift = lift;
    return 1;
}
