/*
 * Advances one kart by one tick against a triangle mesh in fixed-point arithmetic. The tick runs
 * its numbered steps on a working copy held in `tick` and writes the state and events back only on
 * success, so a failing tick leaves the caller's data as it was. Each step leaves results that
 * later ones read: the input steps set the masked buttons and steering, the drift and slide steps
 * start hops and grant boosts, the speed step turns ground, grip and boosts into a velocity, and
 * the movement step resolves contacts before it counts the timers down. The order is therefore
 * part of the behaviour. The glide segment helper at the end stands apart and finds the nearest
 * point of a path segment.
 */
#include "course3d_physics/kart_tick.h"

#include <cstring>
#include <initializer_list>

#include "course3d_physics/kart_math.h"

namespace {

using namespace kart_math;

// The unit vectors this thread last found here, by a hash of the vector normalised: a kart on a
// floor asks for the same up again every tick (its up already the floor's) and, driving straight,
// for the same heading. A slot holding another vector is worked out again.
struct kept_unit {
    // Thread-local storage starts zeroed, so a fresh slot reads as unknown; without this flag a
    // query for (0, 0, 0) would match its empty key.
    bool known;
    // Failures are kept as well, so a vector that cannot be normalised is not tried again while it
    // holds its slot.
    bool ok;
    // The full input is the key. The hash only picks the slot, so two vectors that collide can
    // replace each other but cannot be given each other's result.
    int64_t in[3];
    vec out;
};
constexpr uint32_t KEPT_UNITS = 64;
// One table per thread needs no lock. Because the whole input is compared, a hit gives what
// `normalize` gave for that same input, and the tick's result does not depend on what the table
// holds.
thread_local kept_unit kept_units[KEPT_UNITS];

// Leaves `out` untouched on failure, so callers can keep the vector they had.
bool normalize_kept(int64_t x, int64_t y, int64_t z, vec& out) {
    // The casts to unsigned make the products wrap in a defined way for negative components.
    const uint64_t h = (static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15u) ^ (static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Fu) ^
                       (static_cast<uint64_t>(z) * 0x165667B19E3779F9u);
    // The modulo keeps just the low six bits, and the low bits of a product depend on the low bits
    // of its input alone. Folding the upper bits in lets larger differences choose the slot too.
    kept_unit& k = kept_units[(h ^ (h >> 29)) % KEPT_UNITS];
    if (!k.known || k.in[0] != x || k.in[1] != y || k.in[2] != z) {
        vec found{};
        const bool ok = normalize(x, y, z, found);
        k = {true, ok, {x, y, z}, found};
    }
    if (k.ok) out = k.out;
    return k.ok;
}

// Turns `v` about `up` by a 16-bit angle; false when the result cannot be normalised.
bool turn(vec& v, const vec& up, int32_t angle) {
    // The result is v * cos + (up x v) * sin, which is a true rotation when `v` is at right angles
    // to `up`. A part of `v` along `up` only shrinks by the cosine before the normalisation. An
    // angle of 0x4000, a quarter turn, gives exactly the direction up x v.
    int32_t s = 0, c = 0;
    // The cast wraps negative angles onto the full circle: -0x4000 becomes 0xC000, three quarters
    // of a turn, which is the same heading.
    orvane_fixed_3d_sincos(static_cast<uint16_t>(angle), &s, &c);
    int64_t n[3];
    cross(up, v, n);
    vec out{};
    if (!normalize(int64_t{v.x} * c / q30 + n[0] * s / q30, int64_t{v.y} * c / q30 + n[1] * s / q30,
                   int64_t{v.z} * c / q30 + n[2] * s / q30, out))
        return false;
    v = out;
    return true;
}

// How the ground under the kart bends this tick's rules, in Q16.16 factors. `speed_factor` scales
// the forward and reverse limits, `drag` multiplies both speed and sideways damping,
// `accel_factor` weakens the boosts, `turn_factor` limits the extra yaw of a brake slide, and
// `rough` feeds the `rough_ticks` counter.
struct ground_rules {
    int32_t speed_factor;
    int32_t grip_target;
    int32_t drag;
    int32_t accel_factor;
    int32_t turn_factor;
    uint8_t rough;
};

constexpr ground_rules heavy{19661, 62259, 63570, 65536, 45875, 1};
constexpr ground_rules medium{32768, 62259, 64225, 65536, 52429, 1};
constexpr ground_rules light{45875, 62259, 65536, 65536, 58982, 1};

// Runs when a cannon surface is read, so the flight code can divide by the launch speed and
// normalise the exit direction without checking them again.
bool cannon_valid(const orvane_mesh_surface& s) {
    for (int i = 0; i < 3; ++i)
        if (s.cannon_target[i] < -domain || s.cannon_target[i] > domain) return false;
    // The launch speed must lie between 1.0 and 256.0 and the exit direction must be horizontal.
    if (s.launch_speed < 0x10000 || s.launch_speed > 0x1000000 || s.cannon_direction[2] != 0) return false;
    const int64_t sq = int64_t{s.cannon_direction[0]} * s.cannon_direction[0] +
                       int64_t{s.cannon_direction[1]} * s.cannon_direction[1];
    // A squared length of 2^31 is a vector of about 46341 raw units, which keeps a zero or nearly
    // zero direction from reaching the normalisation at the end of the flight.
    return sq >= (int64_t{1} << 31);
}

// The working memory of one tick. Many members have no initialiser, among them the state, rules,
// events, buttons and body sizes, so `kart_tick` must fill them before it calls a method. The
// flags with initialisers pass news from one step to a later one within the same tick.
struct tick {
    orvane_mesh_kart_state s;
    orvane_mesh_kart_rules r;  // the effective rules (alternate set on gravity paths)
    const orvane_mesh* mesh;
    const orvane_mesh_kart_effects* fx;  // null when absent or neutral
    orvane_mesh_kart_events ev;
    uint32_t buttons;  // B
    // Burnout, loss of control and gliding each clear bits here. The raw `buttons` are what is
    // stored for the next tick, so test this field for what the kart may do now.
    uint32_t f;        // masked buttons F
    int32_t j;         // steering input J
    // These are the sizes and speeds after the effects have scaled them. The fields of the same
    // meaning in `r` stay unscaled, so contact and speed code must use these.
    int32_t radius, height, top, reverse;
    // Speed gained in each tick while the extra effect is active; 0 means there is none, and
    // `speed_law` branches on that.
    int32_t extra;  // X
    // Set by the cancel effect. For the rest of the tick it blocks hops, new drifts, boost panels,
    // effect boosts, glider opening and the recovery boost.
    bool cancelled = false;
    bool burnout = false;
    bool steered = false;
    // Tells the speed step that a brake slide ended in this tick, which sets the grip at once
    // instead of letting it creep.
    bool slide_ended = false;
    bool hopped = false;
    orvane_mesh_surface surface{};
    // The surface the kart stood on when the tick began, with -1 for none. Movement updates
    // `s.floor_surface` but not this, and the difference is how `move` notices that a new surface
    // was entered.
    int32_t surface_index = -1;
    ground_rules ground{};
    // The up direction that gravity pulls against in this tick: the floor normal for a kart
    // standing on a known triangle, otherwise the general gravity up. `probe_support` searches
    // along the same direction.
    vec gravity_dir{};
    int32_t pitch_input = 0;
    // Keeps the timer step from taking one tick off a recovery boost in the tick that grants it.
    bool recovery_granted = false;

    // `path_mode` is 0 for no glide, 1 for armed by a glide ramp but not yet open, and 2 for
    // gliding.
    bool gliding() const { return s.path_mode == 2; }
    bool drifting() const { return s.drift_direction != 0; }
    bool effect_boost() const { return fx && fx->boost_active && !cancelled; }

    // The surfaces this tick has read and checked, by index: a mesh answers by index alone, and
    // the candidates of one tick share a few surfaces between every pass and substep.
    static constexpr uint32_t surface_slots = 4;
    uint32_t surface_keys[surface_slots] = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    orvane_mesh_surface surface_kept[surface_slots];

    // Reads and checks a surface as the tick needs it; null when it fails.
    const orvane_mesh_surface* surface_at(uint32_t index) {
        // Each index has one possible slot, so 2 and 6 displace each other. A returned pointer
        // holds good only until another index of the same slot is read; copy the record to keep it
        // longer.
        const uint32_t slot = index % surface_slots;
        if (surface_keys[slot] == index) return &surface_kept[slot];
        orvane_mesh_surface x{};
        if (!mesh->surface(mesh->context, index, &x)) return nullptr;
        // The limit of 10 on the class also protects `ground_record`, which turns classes 5 to 7
        // and 8 to 10 into an index of 0 to 2 for a three-entry table.
        if (x.kind >= ORVANE_MESH_SURFACE_KINDS || x.terrain_class > 10) return nullptr;
        if (x.kind == ORVANE_MESH_SURFACE_CANNON && !cannon_valid(x)) return nullptr;
        if (x.jump_length < 0 || x.jump_length > 0x4000000) return nullptr;
        // A jump length is accepted only at a gravity scale of exactly 1.0, because the launch
        // computed from it uses the mesh gravity alone and would miss its length under any other
        // scale.
        if (x.jump_length != 0 && (x.kind != 5 || x.gravity_scale != 0x10000)) return nullptr;
        if (x.shape > 0x40000 || x.speed > 0x40000 || x.gravity_scale > 0x40000 || x.slowdown > 0x4000000 ||
            x.launch_speed > 0x1000000)
            return nullptr;
        // Effects can raise the top speed, so the product with this surface's factor is checked
        // again. The bound is 256.0 after the shift back to Q16.16, the same limit that `move`
        // puts on each velocity component.
        if (fx && int64_t{x.speed} * top > 0x1000000FFFFll) return nullptr;
        // The key is written after the checks have passed, so a surface that fails is read and
        // refused again at the next request rather than served from the slot.
        surface_keys[slot] = index;
        surface_kept[slot] = x;
        return &surface_kept[slot];
    }

    // The triangles (and face normals once asked for) this tick has fetched, by index: the same
    // candidates come back in the sweep, each contact pass and the ground probe of every substep.
    // Keys are index + 1, 0 for an empty slot; only a fetch that succeeded is kept.
    struct kept_face {
        orvane_mesh_triangle t;
        vec n;
        // Says whether `n` has been worked out for the triangle now in the slot.
        bool normal;
    };
    // As with the surfaces, a kept face is overwritten when an index 16 apart is fetched, so a
    // pointer to it must not be held across other fetches.
    static constexpr uint32_t face_slots = 16;
    uint32_t face_keys[face_slots] = {};
    kept_face faces[face_slots];

    // The triangle `index` through the mesh; null when the fetch fails.
    kept_face* face_at(uint32_t index) {
        const uint32_t slot = index % face_slots;
        kept_face& f = faces[slot];
        // For UINT32_MAX the key index + 1 wraps to 0, which is the mark of an empty slot, so that
        // index is kept from matching.
        if (face_keys[slot] == index + 1u && index != UINT32_MAX) return &f;
        if (!mesh->triangle(mesh->context, index, &f.t)) {
            // The fetch writes straight into the slot, so after a failure the old triangle may be
            // damaged and its key has to go.
            face_keys[slot] = 0;
            return nullptr;
        }
        // The normal belonged to the previous triangle of this slot.
        f.normal = false;
        face_keys[slot] = index + 1u;
        return &f;
    }

    // A candidate face and its checked surface, both kept for the tick; null when either
    // cannot be read or the surface fails its check.
    kept_face* candidate_at(uint32_t index, const orvane_mesh_surface*& surface) {
        kept_face* f = face_at(index);
        if (f == nullptr) return nullptr;
        surface = surface_at(f->t.surface_index);
        return surface != nullptr ? f : nullptr;
    }

    // The face normal of a kept triangle; false when the mesh finds none.
    bool normal_of(uint32_t index, kept_face& f, vec& out) {
        // Worked out at the first request, since the sweep and the ground probe drop some faces by
        // their kind before they need a normal.
        if (!f.normal) {
            if (orvane_mesh_triangle_normal(mesh, index, &f.t, &f.n) != 1) return false;
            f.normal = true;
        }
        out = f.n;
        return true;
    }

    // Copies the record out, so the result stays valid when the slot is reused. `out` is untouched
    // on failure.
    bool read_surface(uint32_t index, orvane_mesh_surface& out) {
        const orvane_mesh_surface* x = surface_at(index);
        if (x == nullptr) return false;
        out = *x;
        return true;
    }

    // Drops the charge and its tier but not the mini-turbo time already granted. The slip angle is
    // not reset either; the speed step eases it back to 0 once the drift direction is 0.
    void end_drift() {
        s.drift_charge = 0;
        s.drift_direction = 0;
        s.drift_tier = 0;
        s.drift_steer_ramp = 0;
    }

    // Clears the flight's own state and leaves the path data (point, direction, up, radius and
    // segment flags) as it was. It also sets `path_mode` to 0, so `glide_open` must set its
    // heading and mode after calling this.
    void end_glide() {
        s.glide_heading = {0, 0, 0};
        s.glide_stall = 0;
        s.glide_pitch = 0;
        s.glide_pitch_rate = 0;
        s.glide_pitch_smooth = 0;
        s.glide_input = 0;
        s.glide_ticks = 0;
        s.path_mode = 0;
    }

    // Leaves the ground along the kart's own up. Clearing `grounded` sends the speed step down its
    // airborne path in this same tick, and the left-ground event stops `move` from probing for a
    // floor and pulling the kart back down.
    void hop() {
        s.velocity = add(s.velocity, scaled(s.up, r.hop_speed));
        s.grounded = 0;
        ev.flags[orvane_mesh_event_left_ground] = 1;
        hopped = true;
    }

    // Compares the signed speed, not its size, against a share of the scaled top speed: with a
    // share of 0.5 and a top speed of 30.0 the kart needs more than 15.0.
    bool fast_enough() const { return mul(top, r.drift_min_speed) < s.speed; }

    // Adds to the glide stall; true when the glide ended.
    bool stall() {
        const int32_t in = s.glide_input;
        // The stall grows by 3932 per call at neutral pitch, by 6553 at full positive input and by
        // 1966 at full negative input. From 0 the limit of 19662 is passed on the 6th, 4th and
        // 11th call in turn, as five neutral calls reach just 19660.
        const int64_t next = int64_t{s.glide_stall} + mul(in, in >= 0 ? 2621 : 1966) + 3932;
        if (next >= 19662) {
            if (gliding()) ev.flags[orvane_mesh_event_glide_end] = 1;
            end_glide();
            return true;
        }
        s.glide_stall = static_cast<uint32_t>(next < 0 ? 0 : next);
        return false;
    }

    int steer();
    void drift_law(bool hop_new);
    void brake_slide();
    void ground_record();
    int32_t speed_law(int32_t h, int32_t target, int32_t brake, int32_t boost, int32_t boost_accel, int32_t drag);
    int speed_and_velocity();
    void glide_open();
    int32_t glide_flight();
    int cannon_flight();
    int cannon_fire(int32_t index);
    int sweep_faces(const vec& start, vec& end);
    int collide(int32_t& cannon, bool& wall, vec& wall_normal, int32_t& wall_speed, int64_t& wall_length,
                bool& has_ground, vec& ground);
    void align_ground(const vec& n);
    int probe_support(int32_t reach);
    int wall_response(const vec& n, int32_t c, int64_t s_len, int32_t grip_target, bool b);
    int move();
};


// Turns forward (and the glide heading) by this tick's steering; the angle, or 0x7FFFFFFF when a
// normalisation failed.
constexpr int32_t steer_failed = 0x7FFFFFFF;

// Eases the steering value toward the input, turns it into a yaw rate for drifting or normal
// driving, and rotates forward by this tick's share. The glide heading gets the same angle so that
// the flight direction follows the nose.
int tick::steer() {
    const int32_t rate = drifting() ? r.drift_steer_rate : r.steer_rate;
    const int32_t dtr = dt(rate);
    // The input is doubled because a full stick is about 32767, half of 1.0. The share taken is
    // capped at 1.0, so a high steering rate lands on the target at once and does not swing past
    // it.
    s.steering = clamp32(int64_t{s.steering} + mul(clamp32(2 * int64_t{j} - s.steering), dtr < one ? dtr : one));
    if (s.steering > one) s.steering = one;
    if (s.steering < -one) s.steering = -one;
    int32_t yaw;
    if (drifting()) {
        const int32_t d = s.drift_direction;
        const int64_t a = abs64(s.speed);
        // The constants below are in another speed unit, and this converts to it: a raw speed of
        // 205892 becomes 1.0.
        const int64_t l = a * 65536 / 205892;
        int64_t base;
        if (a <= 102945) {
            base = l * 671088 / 65536;
        } else {
            // Puts the configured turn rate into the unit of `base`; the final yaw line multiplies
            // by the inverse ratio to come back.
            const int64_t m = int64_t{r.drift_turn_rate} * (int64_t{1} << 24) / 622980;
            // The base rises in a straight line from 335544 at 0.5 converted speed to the
            // configured rate at 7.0, and stays there above it. The slow branch before it reaches
            // about 335533 at its end, so the two meet almost without a step.
            base = a <= 1441243 ? (m - 335544) * (l - 0x8000) / 425984 + 335544 : m;
        }
        // The ramp gains 3058 per tick and jumps to 1.0 once it is at 62479 or more. From 0 it
        // holds 64218 after 21 ticks and is full on the 22nd, which brings the drift's own turn in
        // gradually.
        if (s.drift_steer_ramp < 62479)
            s.drift_steer_ramp += 3058;
        else
            s.drift_steer_ramp = 0x10000;
        const int32_t sd = s.steering * d;
        // Steering against the drift has its strength limited, which keeps counter-steering weaker
        // than the constant turn added below.
        if (sd < 0 && base > 301989) base = 301990;
        const int32_t c = mul(clamp32(base), sd);
        const int32_t ramp = static_cast<int32_t>(s.drift_steer_ramp);
        // Half of the steering part is added to a constant 251658 scaled by the squared ramp, and
        // the sum takes the sign of the drift. At full ramp and full counter-steer this is 251658
        // - 150995 = 100663, still positive, so the kart goes on turning into the drift.
        yaw = clamp32(d * (int64_t{c / 2} + mul(251658, mul(ramp, ramp))) * 622980 / (int64_t{1} << 24));
    } else {
        int32_t a = s.speed;
        // With accelerate held, speeds from about -1.0 to 1.57 are treated as just above 1.57, so
        // a kart pulling away from rest already has a usable turn rate.
        if ((f & 1) && s.speed >= -65535 && s.speed <= 102945) a = 102946;
        // The turn rate already carries the sign of a reversing kart.
        yaw = mul(orvane_mesh_kart_turn_rate(&r, a), s.steering);
    }
    // In the air the yaw is weakened: halved under the glider, or scaled by the rules' factor
    // otherwise.
    if (!s.grounded) yaw = gliding() ? mul(yaw, 0x8000) : mul(yaw, r.air_steer_factor);
    const int32_t angle = dt(yaw);
    if (angle != 0) {
        if (!turn(s.forward, s.up, angle)) return steer_failed;
        // A zero glide heading means that none has been set, and it has no direction to turn.
        if (gliding() && !zero(s.glide_heading) && !turn(s.glide_heading, s.up, angle)) return steer_failed;
    }
    return angle;
}

// Handles a new hop press first, then drift starts, then the charge or release of a running drift.
// Later parts rely on the earlier ones: a hop made here clears `grounded`, and a drift started
// here can already be ended in the same call if accelerate is not held.
void tick::drift_law(bool hop_new) {
    // The stick counts as left or right from a tenth of its travel; smaller inputs are neutral and
    // start no drift.
    const int32_t o = j >= 3278 ? 1 : (j <= -3278 ? -1 : 0);
    bool trick_case = false;
    // `trick_surface` is set by the last grounded tick and keeps its value in the air, so a press
    // shortly after leaving the surface still counts as a trick.
    if (!cancelled && hop_new && s.trick_surface) {
        trick_case = true;
        if (!s.grounded && s.air_ticks > 7) {
            // Too long in the air for a trick: only the drift start below applies.
        } else if (s.trick_ticks >= 1 && s.trick_ticks <= 20) {
            // A trick is running.
        } else if (int64_t{s.speed > 0 ? s.speed : 0} * 65536 / top >= 42598) {
            // Reached at 0.65 of top speed or more, for example 19.5 at a top speed of 30.0. The
            // direction is 2 or -2 for a sideways stick and 1 for a neutral one; a value other
            // than 0 also marks a trick whose landing is still to come.
            s.trick_direction = static_cast<int8_t>(o == 0 ? 1 : 2 * o);
            s.trick_ticks = 1;
            ev.flags[orvane_mesh_event_trick] = 1;
            // A ramp with a launch speed throws the kart itself in the speed step, but only if it
            // is still grounded. A hop here would clear that flag and lose the launch.
            const bool on_ramp = surface_index >= 0 && surface.kind == ORVANE_MESH_SURFACE_RAMP && surface.launch_speed > 0;
            if (s.grounded && !on_ramp) hop();
        } else if (s.grounded) {
            hop();
        }
    }
    if (!trick_case && !cancelled && hop_new && s.grounded) hop();

    const bool held = (f & 1) && (f & 4);
    // A drift starts in the air with accelerate and hop held, or straight after a hop in this
    // tick, and takes its direction from the stick.
    if (!drifting() && !cancelled && o != 0 && ((held && !s.grounded) || hopped) && fast_enough())
        s.drift_direction = static_cast<int8_t>(o);

    const bool boosting = orvane_mesh_kart_boosting(&s) || effect_boost();
    if (s.grounded && !cancelled && !drifting() && !boosting && held && 2 * int64_t{s.speed} > top) {
        // On the ground, held steering collects here and loses about 1% per tick. With full stick
        // and a gain of 1.0 the sum follows 1.0, 1.99, 2.98 and passes the limit of 30.0 after
        // about 36 ticks, when a drift starts without a hop.
        const int64_t h = int64_t{mul(s.hop_steer, 64881)} + mul(clamp32(2 * int64_t{j}), r.hop_steer_gain);
        if (h < -0x1E0000 || h > 0x1E0000) {
            s.drift_direction = static_cast<int8_t>(h < 0 ? -1 : 1);
            s.hop_steer = 0;
        } else {
            s.hop_steer = static_cast<int32_t>(h);
        }
    } else {
        // Any interruption, such as a boost, a released button or half of top speed or less,
        // throws the collected steering away.
        s.hop_steer = 0;
    }

    if (drifting()) {
        if (!(f & 1) || !fast_enough()) {
            // Releasing accelerate or falling below the drift speed forfeits the charge, with no
            // mini-turbo granted.
            end_drift();
        } else if (f & 4) {
            if (s.grounded) {
                const uint32_t third = static_cast<uint32_t>(r.drift_tier_charge[2]);
                // Steering into the drift with at least 23265 of about 32767, some 71% of the
                // stick, uses the faster charge step. In the air no charge is added, but what is
                // there is kept.
                const uint32_t step = static_cast<uint32_t>(
                    int64_t{j} * s.drift_direction < 23265 ? r.drift_charge_step : r.drift_charge_step_tight);
                // The cap is the third tier's threshold. `kart_tick` refuses a state whose charge
                // lies above it, so this bound must hold for the next tick to run.
                s.drift_charge = s.drift_charge + step > third ? third : s.drift_charge + step;
                uint8_t tier = 0;
                // Searched from the highest tier down, so the first match is the best one: with
                // thresholds of 100, 200 and 300, a charge of 250 gives tier 2.
                for (int k = 2; k >= 0; --k)
                    if (s.drift_charge >= static_cast<uint32_t>(r.drift_tier_charge[k])) {
                        tier = static_cast<uint8_t>(k + 1);
                        break;
                    }
                if (tier != s.drift_tier) ev.flags[orvane_mesh_event_drift_tier] = 1;
                s.drift_tier = tier;
            }
        } else {
            // Hop was released with accelerate still held. On the ground the reached tier pays
            // out; in the air the drift just ends.
            if (s.grounded && s.drift_tier >= 1) {
                const uint32_t k = s.drift_tier - 1u;
                const uint32_t grant = static_cast<uint32_t>(r.mini_turbo_boost_ticks[k]);
                // Time left from an earlier mini-turbo of the same tier is raised to the new
                // grant, not added to it.
                if (s.mini_turbo_ticks[k] < grant) s.mini_turbo_ticks[k] = grant;
                ev.flags[orvane_mesh_event_mini_turbo] = 1;
            }
            end_drift();
        }
    }
}

// Counts a running brake slide down or starts a new one, then applies the boost panel under the
// kart. Must run after `drift_law`, since a hop made there has already cleared `grounded` and a
// drift blocks the slide.
void tick::brake_slide() {
    if (s.slide_ticks != 0) {
        if (s.grounded) {
            // The slide stops early below a raw speed of 205892, about 3.14, or as soon as the
            // kart leaves the ground.
            if (abs64(s.speed) < 205892)
                s.slide_ticks = 0;
            else
                --s.slide_ticks;
        } else {
            s.slide_ticks = 0;
        }
        if (s.slide_ticks == 0) slide_ended = true;
    } else if (s.grounded && !cancelled && !drifting() && (f & 2) && abs64(s.steering) >= 0x8000 &&
               s.speed >= mul(top, 26214)) {
        // Starts with brake held, steering at half or more and a forward speed of at least 0.4 of
        // top speed.
        const uint64_t sp = static_cast<uint64_t>(abs64(s.speed));
        if (sp >= 13177092) {
            s.slide_ticks = 81;
        } else {
            // The length is 15 ticks per unit of converted speed, held between 40 and 80, plus 1.
            // A raw speed of 617676 is 3.0 units and gives 45 + 1 = 46 ticks; 2.0 units would give
            // 30 and is raised to 40 + 1.
            const uint64_t v = (sp * 65536 / 205892) * 15;
            const uint64_t n = v < 0x500000 ? v / 65536 : 80;
            s.slide_ticks = static_cast<uint8_t>((n > 40 ? n : 40) + 1);
        }
    }
    if (s.grounded && !cancelled && surface_index >= 0 && surface.kind == ORVANE_MESH_SURFACE_BOOST) {
        // The panel refreshes the time to its full length and does not stack while the kart stays
        // on it.
        if (s.dash_ticks < static_cast<uint32_t>(r.dash_ticks)) s.dash_ticks = static_cast<uint32_t>(r.dash_ticks);
        ev.flags[orvane_mesh_event_boost_panel] = 1;
    }
}

// Turns the surface under the kart into the factors for the speed step. The tests go from the
// strongest rule to the weakest, and the first that fits decides.
void tick::ground_record() {
    // While an extra effect, an effect boost or a dash runs, the terrain is ignored and everything
    // but the grip is neutral.
    if ((fx && fx->extra_active) || effect_boost() || s.dash_ticks != 0) {
        ground = {one, r.start_grip, one, one, one, 0};
        return;
    }
    const uint32_t c = surface.terrain_class;
    uint32_t b = 0;
    // Ordinary ground: the surface's own speed factor applies and nothing else is changed.
    if (c == 1 || (c == 0 && surface.kind != 1 && surface.kind != 2)) {
        ground = {surface.speed, r.start_grip, one, one, one, 0};
        return;
    }
    if (c == 2) {
        ground = light;
        return;
    }
    if (c == 3) {
        ground = medium;
        return;
    }
    if (c == 4) {
        ground = heavy;
        return;
    }
    if (c == 0 && surface.kind == 1) {
        // Above 0.6 the surface counts as light, above 0.4 as medium, and otherwise as heavy.
        ground = surface.speed > 39321 ? light : (surface.speed > 26214 ? medium : heavy);
        return;
    }
    // Kind 2 without a class is sorted by `shape`: above 0.5 it becomes class 5, from 0.25 to 0.5
    // class 6, and below that class 7.
    if (c == 0)  // kind 2
        b = surface.shape > 0x7FFF ? 5 : (surface.shape >= 0x4000 ? 6 : 7);
    else
        b = c;
    // The terrain level closes the gap to full speed. At a level of 1.0, classes 5 to 7 reach
    // 64291 + 1245 = 65536, exactly 1.0, while classes 8 to 10 stop at 64880, about 0.99.
    const int32_t sf = mul(1245, r.terrain_level) + (b < 8 ? 64291 : 63635);
    const uint32_t i = b < 8 ? b - 5 : b - 8;
    const int32_t w = one - (sf < one ? sf : one);
    static constexpr int32_t turns[3] = {58982, 52429, 45875};
    // `w` is what the speed factor lacks to 1.0; acceleration loses twice that and drag only its
    // square. At level 0 in class 6, `w` is 1245, the acceleration factor is 63046 and the turn
    // factor 52429.
    const int32_t accel = one - 2 * w;
    ground = {sf, static_cast<int32_t>(i) * 655 + r.terrain_grip, one - mul(w, w), accel > 0 ? accel : 0, turns[i], 0};
}

// Gives the next forward speed of a grounded kart from the current one `h`. `target` and `brake`
// are the forward and reverse limits, a `boost` of 0 means none, and `g` is the ground's drag. It
// reads the velocity but changes no state.
int32_t tick::speed_law(int32_t h, int32_t target, int32_t brake, int32_t boost, int32_t boost_accel, int32_t g) {
    // Without a boost, steering costs speed in proportion to its square, about 0.4% per tick at
    // full steering. In a drift the rate is halved and scaled by the share of top speed.
    if (boost == 0) {
        int32_t st = s.steering;
        if (st > one) st = one;
        if (st < -one) st = -one;
        int32_t q = mul(st, st);
        int32_t o = 262;
        if (drifting()) {
            const int64_t ah = abs64(h);
            const int32_t ratio = top > 0 && ah < top ? static_cast<int32_t>(ah * 65536 / top) : one;
            q = mul(q, ratio);
            o = 131;
        }
        h = mul(h, one - mul(o, q));
    }
    // Too much speed is bled off, not cut: 5% per tick for fast reversing and 2% above the larger
    // of target and boost.
    if (h <= -824061)
        h = mul(h, 62259);
    else if (h > (target > boost ? target : boost))
        h = mul(h, 64225);
    // The share of the velocity that points along the nose, from 0.1 to 1.0; it weakens
    // acceleration and braking while the kart slides sideways. Below 1.0 m/s it stays at 1.0, so a
    // kart at rest can pull away at full strength.
    int64_t u = one;
    const uint64_t vl = length(s.velocity);
    if (vl >= 0x10000) {
        u = static_cast<int64_t>(static_cast<uint64_t>(abs64(dot(s.velocity, s.forward)) / q30) * 65536 / vl);
        if (u < 6554) u = 6554;
        if (u > one) u = one;
    }
    if (boost != 0) {
        // Climbs by a fixed step and lands exactly on the boost speed. A kart that is already
        // faster is set to the boost speed at once.
        const int32_t a = mul(dt(boost_accel), g);
        return int64_t{h} > int64_t{boost} - a ? boost : clamp32(int64_t{h} + a);
    }
    auto coast = [&] { h = mul(mul(h, g), h > 0 ? 64225 : 62259); };
    auto braking = [&] {
        // Braking goes on through zero into reverse. The step is about 1.4% of the distance to the
        // reverse limit, at most 51504: at 20.0 with a limit of 10.0 it is 0.42 per tick before
        // drag and alignment. At or past the limit only the drag works.
        if (-int64_t{h} < brake) {
            const int64_t step = min64((int64_t{brake} + h) * 918 / 65536, 51504);
            h = clamp32(h - g * (u * step / 65536) / 65536);
        } else {
            h = clamp32(-(g * (-int64_t{h}) / 65536));
        }
    };
    // The extra effect takes the place of both pedals: it adds its step up to the target and then
    // applies the coasting loss.
    if (extra != 0) {
        if (h < target) h = int64_t{h} > int64_t{target} - extra ? target : h + extra;
        coast();
    } else if (f & 1) {
        // The gain is a fraction of the gap to the target, so it fades as the kart nears it, and
        // the limit per tick tames it at low speed. A drift uses its own small fraction in place
        // of the configured one.
        const int64_t a = drifting() ? 983 : r.accel_factor;
        const int64_t w = dt(r.accel_limit);
        if (h < target)
            h = clamp32(h + g * (u * min64((int64_t{target} - h) * a / 65536, w) / 65536) / 65536);
        else
            h = clamp32(int64_t{g} * h / 65536);
        // With both pedals held, the brake works on the speed that accelerating has just produced.
        if (f & 2) braking();
    } else if (f & 2) {
        braking();
    } else {
        coast();
    }
    return h;
}

// Chooses the boost, updates grip and pushes, then moves the velocity by one of three ways:
// gliding, on the ground or in the air. Ramp launches and gravity come last so that they act on
// the finished velocity.
int tick::speed_and_velocity() {
    ground_record();
    const int32_t target = mul(top, ground.speed_factor);
    const int32_t u = ground.accel_factor;
    int32_t boost = 0, boost_accel = 0;
    // Each boost below overwrites the one before it, so the order is the ranking: recovery,
    // mini-turbo, trick, start boost, slipstream, dash and, strongest, an effect boost. Moving a
    // block changes which one wins.
    if (s.recovery_boost_ticks) {
        boost = mul(target, 72090);
        boost_accel = mul(1229742, u);
    }
    // The tiers are tried in rising order, so the highest running one sets both the boost and this
    // field. The field keeps the tier even if a later block takes over the speed.
    s.boost_tier = 0;
    for (int k = 0; k < 3; ++k)
        if (s.mini_turbo_ticks[k]) {
            boost = mul(target, r.mini_turbo_scale[k]);
            boost_accel = mul(r.mini_turbo_accel[k], u);
            s.boost_tier = static_cast<uint8_t>(k + 1);
        }
    if (s.trick_boost_ticks) {
        boost = mul(target, r.trick_boost_scale);
        boost_accel = mul(r.trick_boost_accel, u);
    }
    if (s.go_boost_ticks) {
        boost = mul(target, 72090);
        boost_accel = mul(1229742, u);
    }
    // Counts ticks in a row on rough ground, up to 12, and falls to 0 on the first tick elsewhere.
    // At 12 the slipstream boost is cancelled, and `move` withholds the recovery boost.
    s.rough_ticks = ground.rough && s.grounded ? static_cast<uint8_t>(s.rough_ticks < 12 ? s.rough_ticks + 1 : 12) : 0;
    if (s.rough_ticks >= 12) {
        s.draft_boost_ticks = 0;
    } else if (s.draft_boost_ticks) {
        boost = mul(target, 78643);
        boost_accel = mul(491897, u);
    }
    // Dash and effect boosts build on the top speed without the ground factor, and on no less than
    // 1564779, about 23.9, so slow karts also gain a full boost.
    const int32_t floor_g = top > 1564779 ? top : 1564779;
    if (s.dash_ticks) {
        boost = mul(floor_g, r.dash_scale);
        boost_accel = r.dash_accel;
    }
    if (effect_boost()) {
        boost = mul(floor_g, static_cast<int32_t>(fx->boost_scale));
        boost_accel = static_cast<int32_t>(fx->boost_accel);
    }

    // Grip and the damping factor.
    int32_t grip_used;
    const bool delayed = s.grip_delay != 0;
    if (slide_ended) {
        // The grip is set to 16056 above the target, at most 49480 + 16056 = 65536, and is held
        // for the next four ticks. A larger value keeps more sideways speed, so the kart stays
        // loose for a moment after the slide.
        s.grip = static_cast<uint32_t>((ground.grip_target < 49480 ? ground.grip_target : 49480) + 16056);
        s.grip_delay = 4;
        grip_used = static_cast<int32_t>(s.grip);
    } else if (delayed) {
        --s.grip_delay;
        grip_used = static_cast<int32_t>(s.grip);
    } else {
        // Normally the grip moves by 328 per tick toward the ground's target: from 65536 to 62259
        // takes ten ticks.
        int64_t g = s.grip;
        if (g < ground.grip_target)
            g = min64(g + 328, ground.grip_target);
        else if (g > ground.grip_target)
            g = max64(g - 328, ground.grip_target);
        if (g > one) g = one;
        if (g < 0) g = 0;
        s.grip = static_cast<uint32_t>(g);
        // Drift, brake slide and burnout loosen the kart for this tick without changing the stored
        // grip, so their effect ends with them.
        grip_used = clamp32(g + (drifting() ? 1311 : 0) + (s.slide_ticks ? 16056 : 0) + (burnout ? 14418 : 0));
    }
    // The share of sideways speed that survives the tick. The cap of 64881, about 0.99, makes sure
    // that some is lost even at full grip value.
    const int32_t damping = mul(ground.drag, grip_used < 64881 ? grip_used : 64881);

    s.push_velocity = {mul(s.push_velocity.x, damping), mul(s.push_velocity.y, damping), mul(s.push_velocity.z, damping)};
    // Pushes act within the plane of the kart; what points along its up is taken out so that a
    // push cannot lift it.
    s.push_velocity = sub(s.push_velocity, scaled(s.up, dot(s.push_velocity, s.up) / q30));
    if (s.pending_push_ticks) {
        // A pending push waits for its counter and is then merged. This tick's damping has already
        // been chosen, so the grip set here first counts in the next tick.
        if (--s.pending_push_ticks == 0) {
            merge(s.push_velocity, s.pending_push);
            s.grip_delay = 12;
            s.grip = static_cast<uint32_t>((ground.grip_target < 49480 ? ground.grip_target : 49480) + 16056);
            s.pending_push = {0, 0, 0};
        }
    }

    if (gliding()) {
        const int32_t result = glide_flight();
        if (result == steer_failed) return orvane_mesh_status_invalid;
        // A corridor result above 0xFFFF means the kart is about 5.3 m or more outside the radius.
        // Such ticks add to the stall, except in the first 20 ticks of the flight and on the final
        // segment.
        if (!(s.glide_segment && s.glide_final) && result > 0xFFFF && s.glide_ticks > 19) stall();
    } else if (s.grounded) {
        int32_t h = speed_law(s.speed, target, mul(reverse, ground.speed_factor), boost, boost_accel, ground.drag);
        // The surface's own braking works only on forward speed and stops at 0, so it cannot push
        // the kart into reverse.
        if (h > 0) {
            const int32_t slow = dt(surface.slowdown);
            h = h > slow ? h - slow : 0;
        }
        s.speed = h;
        // Eases toward the drift's slip angle, or back to 0 when no drift runs, since the drift
        // direction is then 0.
        s.slip_angle = clamp32(int64_t{s.slip_angle} +
                               mul(clamp32(int64_t{s.drift_direction} * r.drift_slip_angle - s.slip_angle),
                                   dt(r.drift_slip_rate) < one ? dt(r.drift_slip_rate) : one));
        vec t{};
        if (orvane_mesh_kart_travel_direction(&s, &t) != 0) return orvane_mesh_status_invalid;
        // Splits the velocity at the travel direction. The part along it is replaced by the new
        // speed, and the rest shrinks by the damping, so a kart slides on for a while after
        // turning.
        const vec lateral = sub(s.velocity, scaled(t, dot(s.velocity, t) / q30));
        const vec along = scaled(t, s.speed);
        s.velocity = add({mul(lateral.x, damping), mul(lateral.y, damping), mul(lateral.z, damping)}, along);
        if (s.slide_ticks && s.steering != 0) {
            // A brake slide turns the nose further into the corner, the more so the faster the
            // kart moves sideways. The ground's turn factor scales the rate, 1311 caps it, and the
            // steering gives the sign.
            const int64_t z = min64(mul(clamp32(speed_units(length(lateral))), mul(295, ground.turn_factor)), 1311);
            const int32_t angle = dt(clamp32((s.steering < 0 ? -z : z) * 622980 / 65536));
            if (angle != 0 && !turn(s.forward, s.up, angle)) return orvane_mesh_status_invalid;
        }
    } else if (s.air_ticks > 19 && steered) {
        // After 19 ticks in the air a steered kart loses 0.5% of its speed across up per tick. The
        // part along up is set aside first, so falling is not slowed.
        const int64_t along = dot(s.velocity, s.up) / q30;
        const vec up_part = scaled(s.up, along);
        const vec across = sub(s.velocity, up_part);
        s.velocity = add(up_part, {mul(across.x, 65208), mul(across.y, 65208), mul(across.z, 65208)});
        s.speed = mul(s.speed, 65208);
    }

    if (s.grounded && surface_index >= 0 && surface.kind == ORVANE_MESH_SURFACE_RAMP && surface.launch_speed > 0) {
        // The launch reaches at most the surface's jump length. A flight lasts 2v / g, so v = g *
        // length / (2 * ground speed): gravity 20, length 30 and 15 m/s give 20 m/s, and the
        // surface's own launch speed is used if lower. A ground speed of 0 must skip the division.
        int64_t sp = surface.launch_speed;
        const int64_t hz = static_cast<int64_t>(orvane_fixed_3d_sqrt(static_cast<uint64_t>(
            int64_t{s.velocity.x} * s.velocity.x + int64_t{s.velocity.y} * s.velocity.y)));
        if (surface.jump_length > 0 && mesh->gravity > 0 && hz != 0)
            sp = min64(sp, int64_t{mesh->gravity} * surface.jump_length / (2 * hz));
        s.velocity = add(s.velocity, scaled(s.up, sp));
        // As after a hop, the flag and the event together keep the ground probe from cancelling
        // the launch.
        s.grounded = 0;
        ev.flags[orvane_mesh_event_left_ground] = 1;
    }

    vec g_up{};
    orvane_mesh_kart_gravity_up(&s, &g_up);
    gravity_dir = g_up;
    // On a known floor gravity pulls straight into the triangle, so a slope does not drag the kart
    // sideways. A hop or launch earlier in this tick has already cleared `grounded` and uses the
    // general direction.
    if (s.grounded && s.floor_triangle != -1) {
        const auto floor = static_cast<uint32_t>(s.floor_triangle);
        kept_face* f = face_at(floor);
        if (f == nullptr || !normal_of(floor, *f, gravity_dir)) return orvane_mesh_status_invalid;
    }
    if (!gliding()) {
        // Gliding has its own sink and takes no gravity here.
        const int32_t fall = dt(mul(mesh->gravity, surface_index >= 0 ? surface.gravity_scale : one));
        s.velocity = sub(s.velocity, scaled(gravity_dir, fall));
    }
    // Limits the fall along the general up, not the floor normal: at a limit of 40.0 and a fall of
    // 45.0, an upward 5.0 is added.
    const int64_t vertical = dot(s.velocity, g_up) / q30;
    if (vertical < -int64_t{r.max_fall_speed})
        s.velocity = add(s.velocity, scaled(g_up, -int64_t{r.max_fall_speed} - vertical));
    return orvane_mesh_status_ok;
}

// Turns a jump into a glide. The kart keeps its direction of flight, gets a minimum speed and a
// lift of 1.1 along the path's up, and takes its first heading from the result.
void tick::glide_open() {
    const uint64_t sp = length(s.velocity);
    int64_t x = speed_units(sp);
    // The minimum is 10.0 on a final segment and 6.0 elsewhere, in the converted unit; multiplying
    // by 205892 / 65536 below brings it back to a velocity.
    const int64_t floor_w = s.glide_final ? 0xA0000 : 0x60000;
    const int64_t w = x > floor_w ? x : floor_w;
    vec dir{};
    // A kart with no usable velocity opens along its nose.
    if (!normalize(s.velocity.x, s.velocity.y, s.velocity.z, dir)) dir = s.forward;
    const vec lift = scaled(s.glide_up, 72090);
    const vec base = scaled(dir, w);
    s.velocity = {clamp32((int64_t{base.x} + lift.x) * 205892 / 65536), clamp32((int64_t{base.y} + lift.y) * 205892 / 65536),
                  clamp32((int64_t{base.z} + lift.z) * 205892 / 65536)};
    if (!normalize(s.velocity.x, s.velocity.y, s.velocity.z, s.glide_heading)) s.glide_heading = dir;
    end_drift();
    // Saved across `end_glide`, which would clear it.
    const vec heading = s.glide_heading;
    end_glide();  // clears the stall through the tick count
    s.glide_heading = heading;
    s.path_mode = 2;
    ev.flags[orvane_mesh_event_glider_open] = 1;
}

// One tick of glider flight; the corridor result (t / 100, or 0x100000), or steer_failed.
int32_t tick::glide_flight() {
    // Pitch and input are smoothed first, then the heading is drawn toward the path, the forces
    // are added up, and the sum gives the new heading, speed and velocity. Without a segment the
    // world's up is used, there is no pull toward a path, and the result is 0.
    const bool segment = s.glide_segment != 0;
    const bool final = segment && s.glide_final;
    const vec world_up{0, 0, unit_one};
    const vec U = segment ? s.glide_up : world_up;
    const int32_t P = pitch_input;

    // 1. Pitch.
    const int32_t a = mul(s.steering, 13107);
    const int32_t mag = static_cast<int32_t>(max64(abs64(s.glide_input), abs64(P)));
    const int32_t b = mul(mul(52428, s.glide_pitch), mag);
    // The pitch behaves like a damped spring: its rate keeps 96% per tick and is drawn toward a
    // point set by the steering and, while there is pitch input, by the present pitch. Rate and
    // pitch are both held within 4.0 either way.
    const int32_t c = mul(clamp32(3 * int64_t{a} + b - s.glide_pitch), 157);
    const int32_t d = clamp32(int64_t{c} + mul(s.glide_pitch_rate, 62915));
    s.glide_pitch_rate = d < -0x40000 ? -0x40000 : (d > 0x40000 ? 0x40000 : d);
    const int64_t pitch = int64_t{d} + s.glide_pitch;
    s.glide_pitch = static_cast<int32_t>(pitch < -0x40000 ? -0x40000 : (pitch > 0x40000 ? 0x40000 : pitch));
    s.glide_pitch_smooth = clamp32(int64_t{s.glide_pitch_smooth} + mul(clamp32(int64_t{s.glide_pitch} - s.glide_pitch_smooth), 3277));
    // The input follows the button by 4% of the gap per tick. On the final segment it is held at
    // 0, so the player cannot pitch there.
    s.glide_input = final ? 0 : clamp32(int64_t{s.glide_input} + mul(clamp32(int64_t{P} - s.glide_input), 2621));

    // 2. Heading toward the path and the corridor distance.
    vec heading = s.glide_heading;
    int64_t k = 0, g = 0, e = 0, t = 0;
    vec m{};
    if (segment) {
        if (final) {
            // On the final segment the heading moves a twentieth of the way to the path's
            // direction in each tick.
            heading = {clamp32(heading.x + (int64_t{s.glide_direction.x} - heading.x) / 20),
                       clamp32(heading.y + (int64_t{s.glide_direction.y} - heading.y) / 20),
                       clamp32(heading.z + (int64_t{s.glide_direction.z} - heading.z) / 20)};
        } else {
            // Elsewhere the heading is split at the path's up. The part across it is turned toward
            // the path in small bounded steps and the part along it is eased separately, so
            // climbing and turning do not disturb each other.
            const vec h_along = scaled(U, dot(heading, U) / q30);
            const vec p_along = scaled(U, dot(s.glide_direction, U) / q30);
            vec h_across = sub(heading, h_along), p_across = sub(s.glide_direction, p_along);
            const uint64_t h_len = length(h_across);
            vec hn{}, pn{};
            if (normalize(h_across.x, h_across.y, h_across.z, hn) && normalize(p_across.x, p_across.y, p_across.z, pn)) {
                // At a right angle or more the full value is used, because the cross product
                // shrinks again beyond 90 degrees and would correct the worst headings least.
                if (dot(hn, pn) / q30 < 1) {
                    k = q30;
                } else {
                    int64_t cr[3];
                    cross(hn, pn, cr);
                    const uint64_t cl = orvane_fixed_3d_sqrt(static_cast<uint64_t>(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]));
                    k = static_cast<int64_t>(cl) * 14 / 22;
                }
                // The cap is 0.3 of a unit, so a step moves the direction by at most 0.3 / 50 =
                // 0.006 of the way per tick.
                const int64_t step = min64(k, 322122547) / 50;
                // Move the across direction toward the path's by `step`, kept at its own length.
                const vec moved = add(hn, scaled(sub(pn, hn), step));
                vec mn{};
                if (normalize(moved.x, moved.y, moved.z, mn)) h_across = scaled(mn, static_cast<int64_t>(h_len));
            }
            const vec along = {clamp32(h_along.x + (int64_t{p_along.x} - h_along.x) / 20),
                               clamp32(h_along.y + (int64_t{p_along.y} - h_along.y) / 20),
                               clamp32(h_along.z + (int64_t{p_along.z} - h_along.z) / 20)};
            heading = add(h_across, along);
        }
        vec hn{};
        if (normalize(heading.x, heading.y, heading.z, hn)) heading = hn;
        m = sub(s.glide_point, s.position);
        g = static_cast<int64_t>(length(m));
        // `glide_radius` can be 0, so the divisor falls back to 1.0.
        const int64_t radius = s.glide_radius < 1 ? 0x10000 : s.glide_radius;
        // Height above the path point as a share of the radius, positive above it and negative
        // below. `t` in the next line stays 0 inside the radius and grows with the distance beyond
        // it.
        e = -(dot(m, U) / q30) * 65536 / radius;
        t = g > s.glide_radius ? (g - s.glide_radius) * 65536 / 3449 : 0;
    }

    // 3. Speed.
    int64_t C = speed_units(length(s.velocity));
    // Above the rules' glide speed 2% is lost per tick, except on the final segment, which sets
    // its own speed.
    if (!final && C > speed_units(static_cast<uint64_t>(r.glide_speed))) C = mul(clamp32(C), 64225);

    // 4. Frames.
    const vec side = side_axis(s.up, s.forward);
    int64_t lc[3];
    cross(side, heading, lc);
    vec lift{};
    if (!normalize(lc[0], lc[1], lc[2], lift)) lift = U;
    // The lift is turned to the side of the path's up, so a banked or tipped kart is not pressed
    // downward.
    if (dot(lift, U) < 0) lift = {-lift.x, -lift.y, -lift.z};

    // 5. Forces.
    const int64_t q = C * C / 65536;
    const int64_t D = s.glide_input;
    const int64_t E = s.glide_ticks;
    int64_t kk;
    // With negative input the extra lift depends on height: 82.0 when the kart is more than 0.7 of
    // a radius below the path, falling in steps of 0.25, and 0 from 0.05 above it. Pulling up
    // brings a low kart back but does not carry it out of the top.
    if (D < 0) {
        if (e < -45874)
            kk = 0x520000;
        else if (e < 3277)
            kk = 0x520000 - ((e * 328 + 15047000) / 0xC000) * 0x4000;
        else
            kk = 0;
    } else {
        // With positive input the downward force grows over the first 125 ticks of the flight, so
        // a dive right after opening is gentle.
        kk = E < 125 ? E * 1687921900 / 65536 : 3221225;
    }
    const int64_t F = final ? 0 : (322123 - kk * D / 65536) * q / q30;
    // Negative input costs speed and positive input gains it, about 5.6 times as strongly for the
    // same input.
    const int64_t drive = C + D * ((D < 0 ? 193273 : 1073742) * q / q30) / 65536 + 328;
    const int64_t sink = segment ? 492 : 1966;
    int64_t I[3];
    const int32_t hv[3] = {heading.x, heading.y, heading.z}, lv[3] = {lift.x, lift.y, lift.z}, uv[3] = {U.x, U.y, U.z};
    for (int i = 0; i < 3; ++i) I[i] = drive * hv[i] / q30 + F * lv[i] / q30 - sink * uv[i] / q30;

    // 6. Path pull.
    if (segment) {
        // The pull toward the path changes with the age of the flight, over the first 50 ticks:
        // from 1966 to 655 on the final segment and from 107374 to about a tenth of that
        // elsewhere.
        const int64_t M = E < 50 ? E * 1311 : 0x10000;
        const int32_t mv[3] = {m.x, m.y, m.z};
        if (final) {
            const int64_t o = 1966 - mul(clamp32(M), 1311);
            // Taking out the part along the path leaves a pull toward its line alone, so the kart
            // is centred without being sped up or held back.
            const int64_t L = dot(m, s.glide_direction) / q30;
            const int32_t gd[3] = {s.glide_direction.x, s.glide_direction.y, s.glide_direction.z};
            for (int i = 0; i < 3; ++i) I[i] += ((mv[i] - L * gd[i] / q30) * 65536 / 3449) * o / 65536;
        } else {
            const int64_t o = 107374 - (M * 96637) / 65536;
            const int64_t pull = (dot(m, U) / q30) * 65536 / 3449;
            // The product of a Q2.30 component, the pull and its factor can pass 64 bits, hence
            // the 128-bit step.
            for (int i = 0; i < 3; ++i) I[i] += static_cast<int64_t>(static_cast<__int128>(uv[i]) * pull * o / (static_cast<__int128>(1) << 60));
        }
        // Outside the radius a further pull toward the path point grows with the distance `t`. `g`
        // is checked because it is the divisor.
        if (t > 0 && g > 0)
            for (int i = 0; i < 3; ++i) I[i] += mv[i] * t / g / 100;
    }

    // 7. New heading, speed and velocity.
    for (int64_t& v : I) v = clamp32(v);
    vec hn{};
    if (normalize(I[0], I[1], I[2], hn)) heading = hn;
    int64_t L = static_cast<int64_t>(orvane_fixed_3d_sqrt(static_cast<uint64_t>(I[0] * I[0] + I[1] * I[1] + I[2] * I[2])));
    // The final segment ignores the forces for its speed: it gains 1.0 per tick up to 24.0 and
    // then runs at 25.0.
    if (final)
        L = C < 0x180000 ? C + 0x10000 : 0x190000;
    else if (C <= 0x5FFFF)
        L += 6553;
    L = min64(L, 0x200000);
    s.glide_heading = heading;
    const vec v = scaled(heading, L);
    s.velocity = {clamp32(int64_t{v.x} * 205892 / 65536), clamp32(int64_t{v.y} * 205892 / 65536),
                  clamp32(int64_t{v.z} * 205892 / 65536)};
    // The driving speed follows the glide, so the ground code continues from it on landing.
    s.speed = clamp32(L * 205892 / 65536);

    // 8. Frames follow.
    const int32_t rate = final ? 3277 : 1311;
    const vec nu = add(s.up, {mul(clamp32(int64_t{U.x} - s.up.x), rate), mul(clamp32(int64_t{U.y} - s.up.y), rate),
                              mul(clamp32(int64_t{U.z} - s.up.z), rate)});
    vec upn{};
    if (!zero(nu) && normalize(nu.x, nu.y, nu.z, upn)) s.up = upn;
    const vec flat = sub(heading, scaled(s.up, dot(heading, s.up) / q30));
    vec fwd{};
    if (normalize(flat.x, flat.y, flat.z, fwd)) s.forward = fwd;

    // The test bounds the result at 0x100000 and keeps a very distant kart from overflowing the
    // 32-bit return value.
    return t < 104857700 ? static_cast<int32_t>(t / 100) : 0x100000;
}

// Sets up a flight and leaves the kart where it is; the next tick finds `cannon_ticks` above 0 and
// flies it. Returns invalid if the surface is no cannon.
int tick::cannon_fire(int32_t index) {
    orvane_mesh_surface c{};
    if (index < 0 || !read_surface(static_cast<uint32_t>(index), c) || c.kind != 9 || c.jump_length != 0)
        return orvane_mesh_status_invalid;
    // The target is a point on the ground, so the body's radius and height are added for the
    // centre of the kart.
    const int64_t lift = int64_t{radius} + height;
    const int64_t dx = int64_t{s.position.x} - c.cannon_target[0], dy = int64_t{s.position.y} - c.cannon_target[1],
                  dz = int64_t{s.position.z} - (c.cannon_target[2] + lift);
    const uint64_t dist = orvane_fixed_3d_sqrt(static_cast<uint64_t>(dx * dx + dy * dy + dz * dz));
    const int64_t per = dt(c.launch_speed);
    // Rounds up so that the flight is not faster than the launch speed: a distance of 100.0 at
    // 0.75 per tick takes 134 ticks. The result is held within 1 and 4096, and at least 1 is
    // needed because the flight divides by it.
    int64_t ticks = per <= 0 ? 1 : static_cast<int64_t>((dist + static_cast<uint64_t>(per) - 1) / static_cast<uint64_t>(per));
    if (ticks < 1) ticks = 1;
    if (ticks > 4096) ticks = 4096;
    end_drift();
    s.surface_up = {0, 0, 0};
    s.cannon_index = index;
    s.cannon_tick = 0;
    s.cannon_ticks = static_cast<uint16_t>(ticks);
    s.cannon_start = s.position;
    ev.flags[orvane_mesh_event_cannon] = 1;
    return orvane_mesh_status_ok;
}

// Places the kart on a fixed curve from the start to the target. The position is worked out from
// the stored start and the tick number each time, so no rounding error builds up.
int tick::cannon_flight() {
    orvane_mesh_surface c{};
    if (s.cannon_index < 0 || !read_surface(static_cast<uint32_t>(s.cannon_index), c) || c.kind != 9 ||
        c.jump_length != 0)
        return orvane_mesh_status_invalid;
    const int64_t jj = int64_t{s.cannon_tick} + 1, n = s.cannon_ticks;
    const vec& st = s.cannon_start;
    const int64_t tx = c.cannon_target[0], ty = c.cannon_target[1], tz = c.cannon_target[2];
    const int64_t hx = tx - st.x, hy = ty - st.y;
    const int64_t hd = static_cast<int64_t>(orvane_fixed_3d_sqrt(static_cast<uint64_t>(hx * hx + hy * hy)));
    // The arc rises by a quarter of the horizontal distance, at least 2.0 and at most 64.0.
    const int64_t arc = max64(min64(hd / 4, 0x400000), 0x20000);
    // A straight line plus an arc term of 4j(n - j) / n^2, which is 1 at half time and 0 at the
    // last tick: for n = 100 it is 1 at j = 50, and at j = 100 the kart is exactly at the target.
    const vec next{clamp32(st.x + jj * hx / n), clamp32(st.y + jj * hy / n),
                   clamp32(st.z + jj * (tz + radius + height - st.z) / n + jj * 4 * (n - jj) * arc / (n * n))};
    const int64_t per = dt(0x10000);
    // The velocity is taken from the step about to be made, so it has to be set before the
    // position changes.
    s.velocity = {clamp32((int64_t{next.x} - s.position.x) * 65536 / per),
                  clamp32((int64_t{next.y} - s.position.y) * 65536 / per),
                  clamp32((int64_t{next.z} - s.position.z) * 65536 / per)};
    s.position = next;
    vec fwd{};
    // The nose points toward the target during the flight and along the cannon's exit direction on
    // the last tick. If the target is straight above or below, the old heading stays.
    if (jj < n ? normalize(hx, hy, 0, fwd) : normalize(c.cannon_direction[0], c.cannon_direction[1], c.cannon_direction[2], fwd))
        s.forward = fwd;
    s.up = {0, 0, unit_one};
    s.grounded = 0;
    s.floor_triangle = -1;
    s.floor_surface = -1;
    if (jj < n) {
        s.cannon_tick = static_cast<uint16_t>(jj);
    } else {
        // `cannon_ticks` back at 0 returns the kart to the normal steps. It leaves with the scaled
        // top speed along its new heading.
        s.cannon_index = 0;
        s.cannon_tick = 0;
        s.cannon_ticks = 0;
        s.speed = top;
        s.slip_angle = 0;
        s.velocity = scaled(s.forward, top);
    }
    return orvane_mesh_status_ok;
}

// Iterates the candidate triangles of a box; calls visit(index) until it returns nonzero.
template <typename Visit>
int each_candidate(const orvane_mesh* mesh, const vec& lo, const vec& hi, Visit visit) {
    // The walk finds faces by box alone, so `visit` must make its own exact test. A nonzero status
    // from it stops the walk and is passed on, and a failing walk counts as invalid.
    orvane_mesh_walk walk;
    orvane_mesh_walk_begin(&walk, mesh, &lo, &hi, 0);
    for (;;) {
        uint32_t index = 0;
        const int found = orvane_mesh_walk_next(&walk, &index);
        if (found < 0) return orvane_mesh_status_invalid;
        if (found == 0) return orvane_mesh_status_ok;
        const int status = visit(index);
        if (status != 0) return status;
    }
}

bool box_around(const vec& p, const vec& q, int64_t margin, vec& lo, vec& hi) {
    if (margin < 0) margin = 0;
    if (margin > 0x7FFFFFFF) margin = 0x7FFFFFFF;
    return orvane_mesh_query_bounds(&p, &q, static_cast<uint32_t>(margin), &lo, &hi) == 1;
}

// Catches faces that the body would pass through within one substep, by pushing `end` back in
// front of them. `end` changes as faces are visited, so each later face tests the corrected move.
int tick::sweep_faces(const vec& start, vec& end) {
    vec lo{}, hi{};
    if (!box_around(start, end, int64_t{radius} + height + 2, lo, hi)) return orvane_mesh_status_invalid;
    return each_candidate(mesh, lo, hi, [&](uint32_t index) {
        const orvane_mesh_surface* kept = nullptr;
        kept_face* f = candidate_at(index, kept);
        if (f == nullptr) return int{orvane_mesh_status_invalid};
        const orvane_mesh_triangle& t = f->t;
        const orvane_mesh_surface& sf = *kept;
        // Cannon faces are triggers and do not stop the kart.
        if (sf.kind == ORVANE_MESH_SURFACE_CANNON) return 0;
        vec n{};
        if (!normal_of(index, *f, n)) return int{orvane_mesh_status_invalid};
        int64_t u = dot(sub(start, t.a), n) / q30, w = dot(sub(end, t.a), n) / q30;
        // From behind, a one-sided face is open; a two-sided one has its normal flipped so that
        // the start is on the positive side.
        if (u < 0) {
            if (sf.one_sided) return 0;
            n = {-n.x, -n.y, -n.z};
            u = -u;
            w = -w;
        }
        int64_t clearance = radius;
        // A floor holds the centre at radius plus height, any other face at the radius. Kind 3
        // gets no height even when it is level.
        if (dot(n, s.up) / q30 >= r.floor_cosine && sf.kind != 3) clearance += height;
        // Only a move that starts clear of the face and ends too close to it counts. With a
        // clearance of 1.0, a start at 1.5 and an end at -0.5, the crossing is at 0.5 / 2.0 = 0.25
        // of the way.
        if (u >= clearance && w < clearance && w < u) {
            // 16 quotient bits of (u - D) / (u - w): u - D is below u - w here, and both stay
            // under 2^35 (plane distances of clamped offsets), so the shifted division is the
            // bit-by-bit restoring one, in one step.
            const uint64_t num = static_cast<uint64_t>(u - clearance), den = static_cast<uint64_t>(u - w);
            const uint64_t e = (num << 16) / den;
            const vec moved = sub(end, start);
            const int32_t ef = static_cast<int32_t>(e);
            const vec touch = sub(add(start, {mul(moved.x, ef), mul(moved.y, ef), mul(moved.z, ef)}), scaled(n, clearance));
            // The end is moved along the normal alone, by 1.5 in that example, so the motion along
            // the face is kept and the kart slides.
            if (orvane_mesh_query_inside(&t, &touch, &n) == 1) end = add(end, scaled(n, clearance - w));
        }
        return 0;
    });
}

// Pushes the body out of the faces around it, in up to eight passes because leaving one face may
// enter another. Also sets the floor, notes the first cannon touched and keeps the hardest wall
// hit. The cannon, wall and ground results are not cleared here, so they collect over the substeps
// of a tick.
int tick::collide(int32_t& cannon, bool& wall, vec& wall_normal, int32_t& wall_speed, int64_t& wall_length,
                  bool& has_ground, vec& ground_normal) {
    const int64_t reach = int64_t{radius} + height + r.snap_distance_far;
    // Pushes between a floor and a face leaning over the body (a ledge or ramp edge at body
    // height) shrink by a constant ratio per pass and may still be a few units deep after the
    // eighth. Such a remainder is left for the next substep; only a pass that still pushes
    // farther than this is a body that cannot be freed.
    const int64_t settled = radius / 64;
    int64_t deepest = 0;
    for (int pass = 0; pass < 8; ++pass) {
        bool moved = false;
        deepest = 0;
        vec lo{}, hi{};
        // The box is built again in each pass, since the pushes move the position.
        if (!box_around(s.position, s.position, reach + 2, lo, hi)) return orvane_mesh_status_invalid;
        const int status = each_candidate(mesh, lo, hi, [&](uint32_t index) {
            const orvane_mesh_surface* kept = nullptr;
            kept_face* f = candidate_at(index, kept);
            if (f == nullptr) return int{orvane_mesh_status_invalid};
            const orvane_mesh_triangle& t = f->t;
            const orvane_mesh_surface& sf = *kept;
            vec face{};
            if (!normal_of(index, *f, face)) return int{orvane_mesh_status_invalid};
            const int64_t side = dot(sub(s.position, t.a), face);
            if (sf.one_sided && side < 0) return 0;
            // The closest point lies on the face, so within a few units of its plane once rounded
            // (the normal is the face's own, to 28 bits): a plane beyond the reach and that margin
            // puts it beyond the reach too, and the search for it is skipped.
            const int64_t plane = side / q30;
            if (plane > reach + 32 || plane < -(reach + 32)) return 0;
            if (orvane_mesh_query_beyond(&t, &s.position, reach) == 1) return 0;  // its box is out of reach
            vec closest{};
            orvane_mesh_query_closest(&t, &s.position, &face, &closest);
            const vec off = sub(s.position, closest);
            const int64_t k = static_cast<int64_t>(length(off));
            if (k > reach) return 0;  // before the division that only a near face needs
            // The push goes from the nearest point to the centre, so an edge or corner pushes at a
            // slant. If the centre lies on the face there is no such direction and the face normal
            // is used.
            vec normal = face;
            if (k > 0 && !normalize(off.x, off.y, off.z, normal)) normal = face;
            if (sf.kind == ORVANE_MESH_SURFACE_CANNON) {
                if (radius >= k && cannon < 0) cannon = static_cast<int32_t>(t.surface_index);
                return 0;
            }
            const bool floorish = dot(normal, s.up) / q30 >= r.floor_cosine;
            const bool inside = orvane_mesh_query_inside(&t, &s.position, &face) == 1;
            int64_t a;
            auto ground_on = [&]() {
                s.grounded = 1;
                s.floor_triangle = static_cast<int32_t>(index);
                s.floor_surface = static_cast<int32_t>(t.surface_index);
                s.floor_respawn = static_cast<int32_t>(t.respawn_row);
                return orvane_mesh_surface_outside(sf.kind);
            };
            if (inside && floorish && sf.kind != 3) {
                a = int64_t{radius} + height;
                // A gap of one raw unit still counts as touching, while a push needs more than one
                // unit of depth. The two margins let a resting kart stay grounded without being
                // moved again and again.
                if (a + 1 < k) return 0;
                if (ground_on()) return int{orvane_mesh_status_outside};
                has_ground = true;
                ground_normal = normal;
            } else {
                a = radius;
                if (a + 1 < k) return 0;
                if (floorish) {
                    // Support from an edge or from kind 3 grounds the kart but gives no ground
                    // normal, so it does not tilt the kart toward a slanted edge.
                    if (ground_on()) return int{orvane_mesh_status_outside};
                } else {
                    ev.flags[orvane_mesh_event_wall] = 1;
                    const vec total = add(s.velocity, s.push_velocity);
                    const int64_t f = dot(total, normal) / q30;
                    // Counts a wall when the body is in it or moving into it, and keeps the
                    // contact with the most negative normal speed as the one `wall_response`
                    // answers.
                    if ((a - k > 1 || f < 0) && (!wall || f < wall_speed)) {
                        wall = true;
                        wall_normal = normal;
                        wall_speed = clamp32(f);
                        wall_length = static_cast<int64_t>(length(total));
                    }
                    // The push into the wall is removed at once, even when the body is merely
                    // touching it.
                    const int64_t pn = dot(s.push_velocity, normal) / q30;
                    if (pn < 0) s.push_velocity = sub(s.push_velocity, scaled(normal, pn));
                }
            }
            if (a - k > 1) {
                s.position = add(s.position, scaled(normal, a - k));
                moved = true;
                deepest = a - k > deepest ? a - k : deepest;
                // Only the part of the velocity that goes into the face is removed, so movement
                // along it and away from it remains.
                const int64_t vn = dot(s.velocity, normal) / q30;
                if (vn < 0) s.velocity = sub(s.velocity, scaled(normal, vn));
            }
            return 0;
        });
        if (status != 0) return status;
        // A pass without a push means that no face is entered any more.
        if (!moved) return orvane_mesh_status_ok;
    }
    return deepest <= settled ? orvane_mesh_status_ok : orvane_mesh_status_budget;
}

// Up is eased toward the floor normal, while forward is flattened onto the normal itself. If
// either cannot be normalised, the old vector stays.
void tick::align_ground(const vec& n) {
    const int32_t rate = dt(r.ground_align_rate);
    const int64_t a = rate < one ? rate : one;
    vec up{};
    if (normalize_kept(clamp32(s.up.x + (int64_t{n.x} - s.up.x) * a / 65536),
                       clamp32(s.up.y + (int64_t{n.y} - s.up.y) * a / 65536),
                       clamp32(s.up.z + (int64_t{n.z} - s.up.z) * a / 65536), up))
        s.up = up;
    const vec flat = sub(s.forward, scaled(n, dot(s.forward, n) / q30));
    vec fwd{};
    if (normalize_kept(flat.x, flat.y, flat.z, fwd)) s.forward = fwd;
}

// Looks for a floor just under a kart that touched none and sets it down there, which keeps it on
// the road over crests and downhill bends. Finding nothing is not an error; the kart is simply in
// the air.
int tick::probe_support(int32_t reach) {
    vec lo{}, hi{};
    const int64_t margin = int64_t{reach} + radius + height + 2;
    if (!box_around(s.position, s.position, margin, lo, hi)) return orvane_mesh_status_invalid;
    bool found = false;
    int64_t best_gap = 0;
    orvane_mesh_triangle best{};
    uint32_t best_index = 0;
    uint32_t best_kind = 0;
    vec best_normal{};
    const vec& up = gravity_dir;
    const int status = each_candidate(mesh, lo, hi, [&](uint32_t index) {
        const orvane_mesh_surface* kept = nullptr;
        kept_face* f = candidate_at(index, kept);
        if (f == nullptr) return int{orvane_mesh_status_invalid};
        const orvane_mesh_triangle& t = f->t;
        const orvane_mesh_surface& sf = *kept;
        if (sf.kind == ORVANE_MESH_SURFACE_WALL || sf.kind == ORVANE_MESH_SURFACE_CANNON) return 0;
        vec n{};
        if (!normal_of(index, *f, n)) return int{orvane_mesh_status_invalid};
        const int64_t nu = dot(n, up) / q30;
        // The slope is judged against the gravity direction, not the kart's own up. The test for 0
        // protects the division below.
        if (nu < r.floor_cosine || nu <= 0) return 0;
        const int64_t height_above = dot(sub(s.position, t.a), n) / q30;
        // Converts the clearance measured along the normal into a distance along up: 0.4 over a
        // floor with a cosine of 0.8 is a drop of 0.5.
        const int64_t gap = (height_above - radius - height) * q30 / nu;
        if (gap < -(int64_t{radius} / 2) || gap >= int64_t{reach} + 1) return 0;
        const vec projected = sub(s.position, scaled(n, height_above));
        if (orvane_mesh_query_inside(&t, &projected, &n) != 1) {
            vec c{};
            orvane_mesh_query_closest(&t, &projected, &n, &c);
            const vec o = sub(projected, c);
            const int64_t sq = int64_t{o.x} * o.x + int64_t{o.y} * o.y + int64_t{o.z} * o.z;
            // A point beside the triangle still counts within 2621 raw units, about 0.04 m (2621
            // squared is 6869641). This closes the seams between neighbouring triangles.
            if (sq > 6869641) return 0;
        }
        if (!found || gap < best_gap) {
            found = true;
            best_gap = gap;
            // Copied, because the kept slot may be overwritten by a later candidate.
            best = t;
            best_index = index;
            best_kind = sf.kind;
            best_normal = n;
        }
        return 0;
    });
    if (status != 0) return status;
    if (!found) return orvane_mesh_status_ok;
    if (orvane_mesh_surface_outside(best_kind)) return orvane_mesh_status_outside;
    s.position = sub(s.position, scaled(up, best_gap));
    s.grounded = 1;
    s.floor_triangle = static_cast<int32_t>(best_index);
    s.floor_surface = static_cast<int32_t>(best.surface_index);
    s.floor_respawn = static_cast<int32_t>(best.respawn_row);
    const int64_t vn = dot(s.velocity, best_normal) / q30;
    if (vn < 0) s.velocity = sub(s.velocity, scaled(best_normal, vn));
    align_ground(best_normal);
    return orvane_mesh_status_ok;
}

// Slows the kart after a wall hit, throws it back through the push velocity and may start a spin.
// `c` is the speed along the wall normal, negative into the wall, `s_len` the full speed at
// contact, and `b` tells whether the kart was on the ground.
int tick::wall_response(const vec& n, int32_t c, int64_t s_len, int32_t grip_target, bool b) {
    const int64_t d = dot(n, s.forward);
    // The share of the speed that went into the wall: 0 for a graze, 1.0 head-on. A length of 0 is
    // handled before the division.
    const int64_t f = s_len != 0 ? -int64_t{c} * 65536 / s_len : 0;
    const int64_t g = d > 0 ? static_cast<int64_t>(static_cast<uint64_t>(d) >> 44) : 0;
    // True when the nose points away from the wall, that is, the kart backed into it. `g` is how
    // far it does so, and half of it is taken off the severity.
    const bool facing = d > 0xFFFFFFFFFFFll;
    const int64_t l = facing ? f - g / 2 : f;
    const int32_t m = static_cast<int32_t>(l < 0 ? 0 : (l > one ? one : l));
    // On the ground 0.9 of the speed is left after a graze and nothing after a head-on hit. In the
    // air the curve runs from 0.99 down to 0.3.
    const int32_t o = b ? mul(one - m, 58982)
                        : clamp32(int64_t{mul(45220, static_cast<int32_t>(orvane_fixed_3d_sqrt(
                                                         (uint64_t{1} << 32) - uint64_t(int64_t{m} * m))))} +
                                  19661);
    s.speed = mul(s.speed, o);
    vec t{};
    if (orvane_mesh_kart_travel_direction(&s, &t) != 0) return orvane_mesh_status_invalid;
    // Brings the velocity along the travel direction to the reduced speed and leaves its other
    // parts alone.
    s.velocity = add(s.velocity, scaled(t, int64_t{s.speed} - dot(s.velocity, t) / q30));

    int64_t v = int64_t{c} * 65536 / 205892;
    const int64_t w = b ? 45875 : 58982;
    bool hard;
    int32_t first = 0x18000, second = 0x20000;
    if (facing && c < -3) {
        // Despite its name this is true for the less direct hits, with a severity below 0.7 on the
        // ground or 0.9 in the air. They get the stronger push factor and are the ones that can
        // start a spin.
        hard = f - g / 2 < w;
        if (s.speed < 1) {
            v = mul(clamp32(v), 45875);
        } else {
            first = 0x10000;
            second = 0x30000;
            v -= g;
        }
    } else {
        hard = l < w;
    }
    int64_t C = mul(clamp32(-v), hard ? first : 0x8000);
    const vec q = side_axis(s.up, s.forward);
    if (C > 0) s.push_velocity = scaled(q, dot(s.push_velocity, q) / q30);
    // The push lies between 0.2 and the upper limit. A less direct hit at 1.0 converted speed,
    // nose toward the wall, gives 1.5; one at 5.0 gives 7.5 and is cut to 2.0.
    C = C < 13107 ? 13107 : (C > second ? second : C);
    merge(s.push_velocity, scaled(n, mul(static_cast<int32_t>(C), 205892)));
    s.grip_delay = 14;
    s.grip = static_cast<uint32_t>(grip_target < 49480 ? grip_target + 16056 : 0x10000);
    // Needs an impact faster than about 1.57. The counter of 34 ticks keeps a kart scraping along
    // a wall from being spun anew in each tick.
    if (c < -102949 && s.wall_hit_ticks == 0) {
        s.wall_hit_ticks = 34;
        if (hard) {
            const int32_t sp = clamp32(min64(speed_units(static_cast<uint64_t>(abs64(s_len))), 0x400000));
            // The spin grows with speed and severity: 0.015 * 10.0 * 0.5 is 0.075. It is held
            // between a small minimum and 2.0, and its sign depends on the side of the wall and on
            // whether the nose points away from it.
            int64_t x = mul(983, mul(sp, clamp32(l)));
            const int64_t lo = b ? 1310 : 1966;
            x = x < lo ? lo : (x > 0x20000 ? 0x20000 : x);
            const bool positive = (d < (int64_t{1} << 44)) != (dot(n, q) < 0);
            s.yaw_rate = static_cast<int32_t>((positive ? x : -x) * 256);
        }
    }
    return orvane_mesh_status_ok;
}

// Moves the body in substeps, resolves contacts in each, then answers a cannon or a wall, looks
// for a floor below, updates what depends on the surface and counts the timers. A failure leaves
// only the working copy half done.
int tick::move() {
    const bool grounded_start = s.grounded != 0;
    const vec start = s.position;
    // 17. Velocity check.
    for (int32_t c : {s.velocity.x, s.velocity.y, s.velocity.z})
        if (c < -0x1000000 || c > 0x1000000) return orvane_mesh_status_invalid;
    // 18. Substeps.
    const int64_t d[3] = {dt(clamp32(int64_t{s.velocity.x} + s.push_velocity.x)),
                          dt(clamp32(int64_t{s.velocity.y} + s.push_velocity.y)),
                          dt(clamp32(int64_t{s.velocity.z} + s.push_velocity.z))};
    const int64_t most = max64(max64(abs64(d[0]), abs64(d[1])), abs64(d[2]));
    // A substep covers at most half the radius on each axis, so contacts are seen before the body
    // is deep in a face. With a radius of 0.5, a move of 0.6 takes three substeps.
    const int64_t step = radius >= -1 && radius <= 1 ? 1 : radius / 2;
    const int64_t k = most == 0 ? 0 : (most + step - 1) / step;
    if (k > 256) return orvane_mesh_status_budget;
    int32_t cannon = -1;
    bool wall = false, has_ground = false;
    vec wall_normal{}, ground_normal{};
    int32_t wall_speed = 0;
    int64_t wall_length = 0;
    // A kart at rest still runs one substep, because contacts have to be found anew in each tick.
    const int64_t steps = k > 1 ? k : 1;
    for (int64_t i = 1; i <= steps; ++i) {
        const vec previous = s.position;
        // The floor is forgotten and must be found again by `collide`, so the last substep decides
        // whether the kart is grounded.
        s.grounded = 0;
        s.floor_triangle = -1;
        s.floor_surface = -1;
        int64_t p[3] = {s.position.x, s.position.y, s.position.z};
        for (int a = 0; a < 3; ++a) {
            // Taking the difference of two running totals spreads the rounding: 10 units in three
            // substeps move 3, 3 and 4, and the sum is exact.
            if (k != 0) p[a] += i * d[a] / k - (i - 1) * d[a] / k;
            if (p[a] < -domain || p[a] > domain) return orvane_mesh_status_outside;
        }
        s.position = {static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1]), static_cast<int32_t>(p[2])};
        int status = sweep_faces(previous, s.position);
        if (status != 0) return status;
        status = collide(cannon, wall, wall_normal, wall_speed, wall_length, has_ground, ground_normal);
        if (status == orvane_mesh_status_budget) {
            // Wedged between faces that do not free the body within the passes (a floor and a
            // ramp edge leaning over it at body height): this substep's move is refused. The
            // kart stays where the last substep left it, its velocity into those faces already
            // removed, and the tick goes on with the wall contact reported. Only a body that
            // cannot be freed there either is a budget fault.
            s.position = previous;
            status = collide(cannon, wall, wall_normal, wall_speed, wall_length, has_ground, ground_normal);
            if (status != 0) return status;
            break;
        }
        if (status != 0) return status;
        if (cannon >= 0) break;
    }
    // 19. Ground alignment.
    if (has_ground && s.grounded) align_ground(ground_normal);
    // 20. Cannon or wall.
    if (cannon >= 0) {
        if (cannon_fire(cannon) != 0) return orvane_mesh_status_invalid;
    } else if (wall) {
        const int status = wall_response(wall_normal, wall_speed, wall_length, ground.grip_target,
                                         s.grounded || grounded_start);
        if (status != 0) return status;
    }
    // 21. Ground probe.
    if (!s.grounded && !ev.flags[orvane_mesh_event_left_ground] && cannon < 0) {
        const bool still = s.position.x == start.x && s.position.y == start.y && s.position.z == start.z;
        // A kart that was on the ground may rise at up to a twelfth of its speed and still be
        // drawn back, 2.0 at a speed of 24.0. Rising faster than that, it takes off.
        const int64_t x = grounded_start ? abs64(s.speed) / 12 : 0;
        if (still || x >= dot(s.velocity, gravity_dir) / q30) {
            const int status = probe_support(still || grounded_start ? r.snap_distance_far : r.snap_distance);
            if (status != 0) return status;
        }
    }
    // 22. Surface bookkeeping.
    if (s.grounded) {
        // Comparing with the surface from the start of the tick gives the forward kick of a boost
        // surface once on entry and not in each tick spent on it.
        if (s.floor_surface != surface_index) {
            orvane_mesh_surface sf{};
            if (!read_surface(static_cast<uint32_t>(s.floor_surface), sf)) return orvane_mesh_status_invalid;
            if (!cancelled && sf.kind == ORVANE_MESH_SURFACE_BOOST && sf.launch_speed > 0)
                s.velocity = add(s.velocity, scaled(s.forward, sf.launch_speed));
        }
        const auto floor = static_cast<uint32_t>(s.floor_triangle);
        kept_face* f = face_at(floor);
        orvane_mesh_surface sf{};
        vec n{};
        if (f == nullptr || !read_surface(f->t.surface_index, sf) || !normal_of(floor, *f, n))
            return orvane_mesh_status_invalid;
        s.surface_up = sf.gravity_surface ? n : vec{0, 0, 0};
        // A flag of 1 allows tricks, 0 leaves it to the kind of surface, and any other value
        // forbids them.
        s.trick_surface = sf.trick_flag == 1 || (sf.trick_flag == 0 && sf.kind == ORVANE_MESH_SURFACE_RAMP);
        if (!grounded_start && s.trick_direction != 0) {
            // A trick pays its boost on landing only after it has run for 20 ticks; a shorter one
            // is just cleared.
            if (s.trick_ticks > 19) {
                s.trick_boost_ticks = static_cast<uint8_t>(r.trick_boost_ticks);
                ev.flags[orvane_mesh_event_trick_boost] = 1;
            }
            s.trick_direction = 0;
        }
        if (s.air_ticks > 19) {
            const uint16_t air = static_cast<uint16_t>(s.air_ticks);
            // A longer flight makes for a looser landing: 20 ticks in the air give a delay of 250
            // / 70 + 5 = 8, 79 ticks give 29, and from 80 on it is 30.
            s.grip_delay = s.air_ticks > 79 ? 30 : static_cast<uint8_t>(static_cast<uint16_t>(air * 25 - 250) / 70 + 5);
            s.grip = (s.grip < 49480 ? s.grip : 49480) + 16056;
        }
        s.air_ticks = 0;
        if (!grounded_start) ev.flags[orvane_mesh_event_landed] = 1;
        // Contacts and kicks have changed the velocity, so the driving speed is taken from it
        // again for the next tick.
        if (orvane_mesh_kart_project_travel_speed(&s, &s.speed) != 0) return orvane_mesh_status_invalid;
    } else {
        if (s.air_ticks != 0xFFFFFFFFu) ++s.air_ticks;
        // After ten ticks in the air the kart rights itself by 4% of the gap to the gravity up per
        // tick, and forward is flattened again to stay at a right angle to it.
        if (s.air_ticks > 10 && !gliding()) {
            vec g{};
            orvane_mesh_kart_gravity_up(&s, &g);
            const vec u = add(s.up, {mul(clamp32(int64_t{g.x} - s.up.x), 2621), mul(clamp32(int64_t{g.y} - s.up.y), 2621),
                                     mul(clamp32(int64_t{g.z} - s.up.z), 2621)});
            vec un{};
            if (!zero(u) && normalize(u.x, u.y, u.z, un)) {
                s.up = un;
                const vec flat = sub(s.forward, scaled(s.up, dot(s.forward, s.up) / q30));
                vec fwd{};
                if (normalize(flat.x, flat.y, flat.z, fwd)) s.forward = fwd;
            }
        }
    }
    // 23. Timers.
    if (s.spin_ticks) {
        // The boost after a spin needs the flag, no cancel in this tick and fewer than 12 ticks on
        // rough ground.
        if (--s.spin_ticks == 0 && s.spin_boost && !cancelled && s.rough_ticks <= 11) {
            s.recovery_boost_ticks = 20;
            recovery_granted = true;
            ev.flags[orvane_mesh_event_recovery_boost] = 1;
        }
        if (s.spin_ticks == 0) s.spin_boost = 0;
    }
    // The timers run down after the speed step has used them, so a mini-turbo granted for N ticks
    // earlier in this tick acts for exactly N.
    for (uint32_t& m : s.mini_turbo_ticks)
        if (m) --m;
    if (s.dash_ticks) --s.dash_ticks;
    if (s.go_boost_ticks) --s.go_boost_ticks;
    if (s.draft_boost_ticks) --s.draft_boost_ticks;
    if (s.trick_boost_ticks) --s.trick_boost_ticks;
    if (s.wall_hit_ticks) --s.wall_hit_ticks;
    if (s.recovery_boost_ticks && !recovery_granted) --s.recovery_boost_ticks;
    if (gliding() && s.glide_ticks != 0xFFFF) ++s.glide_ticks;
    return orvane_mesh_status_ok;
}

}  // namespace

namespace {

// Runs the whole tick. With `rules_checked` set, rules and effects are taken as they come and the
// caller must have validated both; the state, mesh and input are checked either way.
int kart_tick(orvane_mesh_kart_state* state, const orvane_mesh_kart_rules* rules, const orvane_mesh* mesh,
              uint32_t input, const orvane_mesh_kart_effects* effects, orvane_mesh_kart_events* events,
              bool rules_checked) {
    // 1. Checks.
    if (!mesh || !state || !events || !mesh->triangle || !mesh->surface || mesh->triangle_count == 0)
        return orvane_mesh_status_invalid;
    if ((!rules_checked && !orvane_mesh_kart_effects_valid(rules, effects)) || !orvane_mesh_kart_state_valid(state))
        return orvane_mesh_status_invalid;
    // The bound on the charge depends on the rules, which the state check does not receive, so it
    // is tested here.
    if (state->drift_charge > static_cast<uint32_t>(rules->drift_tier_charge[2]) || input >= orvane_mesh_kart_input_limit)
        return orvane_mesh_status_invalid;
    if (mesh->gravity < 0 || mesh->gravity > 0x4000000) return orvane_mesh_status_invalid;

    // 2. Working copy.
    tick k;
    std::memcpy(&k.s, state, sizeof k.s);  // padding included, so states compare and hash as bytes
    k.mesh = mesh;
    // A neutral record is turned into null, so the later steps need only one test for effects.
    k.fx = orvane_mesh_kart_effects_active(effects) ? effects : nullptr;
    std::memset(&k.ev, 0, sizeof k.ev);
    k.buttons = input >> 16;
    // The cast gives the low half its sign: the word 0x1C000 is accelerate with a steering of
    // -16384.
    k.j = static_cast<int16_t>(input & 0xFFFF);
    orvane_mesh_kart_state& s = k.s;
    // Without a floor the surface record stays at its defaults, and speed and gravity must then be
    // 1.0 instead of 0.
    k.surface.speed = one;
    k.surface.gravity_scale = one;

    // 3. Alternate set.
    k.r = *rules;
    if (s.on_gravity_path) {
        k.r.top_speed = rules->alternate_top_speed;
        k.r.turn_rate = rules->alternate_turn_rate;
        k.r.drift_turn_rate = rules->alternate_drift_turn_rate;
        k.r.hop_steer_gain = rules->alternate_hop_steer_gain;
        if (s.gravity_path_ticks < 25) ++s.gravity_path_ticks;
    } else if (s.gravity_path_ticks > 0) {
        --s.gravity_path_ticks;
    }

    // 4. Effects scaling.
    k.radius = k.r.body_radius;
    k.height = k.r.body_height;
    k.top = k.r.top_speed;
    k.reverse = k.r.reverse_speed;
    if (k.fx) {
        const int32_t size = static_cast<int32_t>(k.fx->size_scale), sp = static_cast<int32_t>(k.fx->speed_scale);
        k.radius = mul(k.radius, size);
        k.height = mul(k.height, size);
        k.top = mul(k.top, sp);
        // The extra scale multiplies what the speed scale has already given: 1.2 and 1.5 together
        // make 1.8.
        if (k.fx->extra_active) k.top = mul(k.top, static_cast<int32_t>(k.fx->extra_scale));
        k.reverse = mul(k.reverse, sp);
    }

    // 5. Cannon flight.
    if (s.cannon_ticks != 0) {
        if (k.cannon_flight() != 0) return orvane_mesh_status_invalid;
        s.previous_buttons = static_cast<uint16_t>(k.buttons);
        if (!orvane_mesh_kart_state_valid(&s)) return orvane_mesh_status_invalid;
        std::memcpy(state, &s, sizeof s);
        std::memset(events, 0, sizeof *events);
        return orvane_mesh_status_ok;
    }

    // 6. Cancel.
    if (k.fx && k.fx->cancel_drift) {
        // Runs before the slipstream and speed steps so that no boost from an earlier tick gets
        // through.
        k.end_drift();
        for (uint32_t& m : s.mini_turbo_ticks) m = 0;
        s.dash_ticks = 0;
        s.go_boost_ticks = 0;
        s.draft_boost_ticks = 0;
        s.trick_boost_ticks = 0;
        s.spin_boost = 0;
        s.recovery_boost_ticks = 0;
        k.cancelled = true;
    }
    k.extra = k.fx && k.fx->extra_active ? dt(static_cast<int32_t>(k.fx->extra_accel)) : 0;

    // 7. Slipstream.
    bool charge_step = true;
    if (s.drafting) {
        // After the last tick with `drafting` set, 14 more ticks still charge and the 15th clears
        // the charge, so a short gap behind the leader costs nothing.
        s.draft_linger_ticks = 15;
    } else if (s.draft_linger_ticks == 0) {
        s.draft_charge = 0;
        charge_step = false;
    } else if (--s.draft_linger_ticks == 0) {
        s.draft_charge = 0;
        charge_step = false;
    }
    if (charge_step) {
        if (s.draft_boost_ticks) {
            s.draft_charge = 0;
        } else {
            const uint8_t before = s.draft_charge;
            s.draft_charge = static_cast<uint8_t>(before + 1);
            // The charge counts from 0, so the boost of 135 ticks starts on the 91st charging
            // tick.
            if (before > 89) {
                s.draft_boost_ticks = 135;
                s.draft_charge = 0;
            }
        }
    }
    // Used up here, so whoever detects slipstreams must set it again before each tick.
    s.drafting = 0;

    // 8. Burnout and loss of control.
    k.f = k.buttons;
    if (s.burnout_ticks) {
        --s.burnout_ticks;
        // Leaves the brake and the fourth button; accelerate and hop are ignored until the burnout
        // is over, while steering still works.
        k.f = k.buttons & 0xA;
        k.burnout = true;
    }
    const bool no_control = k.fx && k.fx->no_control;
    if (no_control) {
        s.steering = 0;
        k.end_drift();
        k.f &= 8;
        k.j = 0;
    }

    // 9. Carry.
    if (s.grounded && s.floor_triangle != -1 && mesh->carry) {
        if (!mesh->carry(mesh->context, static_cast<uint32_t>(s.floor_triangle), &s.position, &s.forward, &s.velocity))
            return orvane_mesh_status_invalid;
    }

    // 10. Surface.
    if (s.floor_surface != -1) {
        if (!k.read_surface(static_cast<uint32_t>(s.floor_surface), k.surface)) return orvane_mesh_status_invalid;
        k.surface_index = s.floor_surface;
    }

    // 11. Glide readiness.
    if (s.grounded && s.path_mode != 2) {
        // Standing on a glide ramp arms the glider, and any other ground disarms it.
        s.path_mode = k.surface.glide_ramp && !k.cancelled ? 1 : 0;
    } else if (s.path_mode == 1 && !s.grounded) {
        if (s.air_ticks > (s.glide_final ? 5u : 15u)) {
            // Opens only over a segment and when the nose has a cosine of at least 0.2 to the
            // path, within about 78 degrees. Otherwise the chance is gone until the next glide
            // ramp.
            if (!k.cancelled && s.glide_segment && dot(s.forward, s.glide_direction) >= 0x0333333340000000ll)
                k.glide_open();
            else
                s.path_mode = 0;
        }
    }
    if (s.path_mode == 2 && k.cancelled) {
        k.ev.flags[orvane_mesh_event_glide_end] = 1;
        k.end_glide();
    }
    if (k.gliding()) {
        k.pitch_input = (k.f & 4) ? one : ((k.f & 2) ? -one : 0);
        // Hop means pitch during a glide, so it is removed here to keep it from starting a hop or
        // trick.
        k.f &= ~4u;
    }

    // 12. Steering.
    if (!no_control) {
        if (k.steer() == steer_failed) return orvane_mesh_status_invalid;
        k.steered = true;
    }
    // A glider rolling on the ground stalls within a few ticks, but not in its first 20.
    if (k.gliding() && s.grounded && s.glide_ticks >= 20) k.stall();

    // 13. Yaw impulse.
    if (s.yaw_rate != 0) {
        const int32_t angle = dt(clamp32(int64_t{s.yaw_rate} * 622980 / (int64_t{1} << 24)));
        if (angle != 0 && !turn(s.forward, s.up, angle)) return orvane_mesh_status_invalid;
        // The spin from a wall hit loses 8% per tick. The unsigned comparison sets values from
        // -16776 to 16776 to 0, so it ends instead of creeping on.
        const int32_t y = s.yaw_rate - mul(s.yaw_rate, 5243);
        s.yaw_rate = static_cast<uint32_t>(y) + 16776u >= 33553u ? y : 0;
    }

    // 14. Buttons.
    const bool hop_new = (k.f & ~static_cast<uint32_t>(s.previous_buttons) & 4) != 0;
    s.previous_buttons = static_cast<uint16_t>(k.buttons);
    // Stops at 255 instead of wrapping to 0, which would read as no trick.
    if (s.trick_ticks >= 1 && s.trick_ticks <= 254) ++s.trick_ticks;

    // 15. Hop, trick, drift and brake slide.
    k.drift_law(hop_new);
    k.brake_slide();

    // 16. Boosts, grip, speed, velocity, launches and gravity.
    int status = k.speed_and_velocity();
    if (status != 0) return status;

    // 17-23. Movement, contacts, cannons and timers.
    status = k.move();
    if (status != 0) return status;

    // 24. Commit.
    if (!orvane_mesh_kart_state_valid(&s)) return orvane_mesh_status_invalid;
    std::memcpy(state, &s, sizeof s);
    *events = k.ev;
    return orvane_mesh_status_ok;
}

}  // namespace

// Validates rules and effects on each call.
int orvane_mesh_kart_tick_effects(orvane_mesh_kart_state* state, const orvane_mesh_kart_rules* rules,
                                  const orvane_mesh* mesh, uint32_t input, const orvane_mesh_kart_effects* effects,
                                  orvane_mesh_kart_events* events) {
    return kart_tick(state, rules, mesh, input, effects, events, false);
}

// For callers that have already checked these rules and effects in this tick; nothing here catches
// it if they have not.
int orvane_mesh_kart_tick_effects_checked(orvane_mesh_kart_state* state, const orvane_mesh_kart_rules* rules,
                                          const orvane_mesh* mesh, uint32_t input,
                                          const orvane_mesh_kart_effects* effects, orvane_mesh_kart_events* events) {
    return kart_tick(state, rules, mesh, input, effects, events, true);
}

// The plain tick, with no effects and full checks.
int orvane_mesh_kart_tick(orvane_mesh_kart_state* state, const orvane_mesh_kart_rules* rules, const orvane_mesh* mesh,
                          uint32_t input, orvane_mesh_kart_events* events) {
    return orvane_mesh_kart_tick_effects(state, rules, mesh, input, nullptr, events);
}

// Finds the point of the segment from `a` to `b` nearest to `p` and blends the frame and radius
// there. Returns 0 for a null argument, a segment without length or a blended frame that cannot be
// normalised, and in those cases writes no output.
int orvane_mesh_glide_segment(const orvane_mesh_path_node* a, const orvane_mesh_path_node* b,
                              const orvane_fixed_3d_vec* p, uint64_t* squared_distance, orvane_fixed_3d_vec* nearest,
                              orvane_fixed_3d_vec* direction, orvane_fixed_3d_vec* frame, int32_t* radius) {
    if (!a || !b || !p || !squared_distance || !nearest || !direction || !frame || !radius) return 0;
    const int64_t d[3] = {int64_t{b->position.x} - a->position.x, int64_t{b->position.y} - a->position.y,
                          int64_t{b->position.z} - a->position.z};
    if (d[0] == 0 && d[1] == 0 && d[2] == 0) return 0;
    vec dir{};
    if (!normalize(d[0], d[1], d[2], dir)) return 0;
    const int64_t rel[3] = {int64_t{p->x} - a->position.x, int64_t{p->y} - a->position.y, int64_t{p->z} - a->position.z};
    // The sum of three products of full coordinate differences can pass 64 bits, so it is held in
    // 128.
    const __int128 proj = static_cast<__int128>(rel[0]) * d[0] + static_cast<__int128>(rel[1]) * d[1] +
                          static_cast<__int128>(rel[2]) * d[2];
    const __int128 len2 = static_cast<__int128>(d[0]) * d[0] + static_cast<__int128>(d[1]) * d[1] +
                          static_cast<__int128>(d[2]) * d[2];
    // The position along the segment in Q16.16, held to its ends. On a segment 10.0 long, a point
    // level with 2.5 gives 0x4000, a quarter of the way.
    int64_t t;
    if (proj <= 0)
        t = 0;
    else if (proj >= len2)
        t = 0x10000;
    else
        t = static_cast<int64_t>(proj * 65536 / len2);
    const vec q{clamp32(a->position.x + d[0] * t / 65536), clamp32(a->position.y + d[1] * t / 65536),
                clamp32(a->position.z + d[2] * t / 65536)};
    vec fr{};
    // Blending two unit vectors shortens them, so the result is normalised; frames that point
    // opposite ways cancel at the middle and make the call fail.
    if (!normalize(a->frame.x + (int64_t{b->frame.x} - a->frame.x) * t / 65536,
                   a->frame.y + (int64_t{b->frame.y} - a->frame.y) * t / 65536,
                   a->frame.z + (int64_t{b->frame.z} - a->frame.z) * t / 65536, fr))
        return 0;
    const int64_t o[3] = {int64_t{p->x} - q.x, int64_t{p->y} - q.y, int64_t{p->z} - q.z};
    *squared_distance = static_cast<uint64_t>(o[0] * o[0]) + static_cast<uint64_t>(o[1] * o[1]) + static_cast<uint64_t>(o[2] * o[2]);
    *nearest = q;
    *direction = dir;
    *frame = fr;
    *radius = clamp32(a->radius + (int64_t{b->radius} - a->radius) * t / 65536);
    return 1;
}
