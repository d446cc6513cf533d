/*
 * Advances a thrown or dropped item by one tick on a private copy of its motion. The tick pushes
 * the sphere out of faces, looks for ground, applies gravity if none is found, and then moves in
 * short substeps, each swept, pushed out and snapped to the floor again. Each face met on the way
 * goes through one contact routine, which grounds, bounces, slides or stops the item. Grounding is
 * cleared and found anew at each stage, so it reflects the latest position. The caller's motion
 * and events are replaced only when the whole tick succeeds.
 */
#include "course3d_physics/item_body.h"

#include <cstring>
#include <initializer_list>

#include "base/game_tick.h"
#include "course3d_physics/kart_math.h"
#include "course3d_physics/kart_state.h"

namespace {

using namespace kart_math;

bool in_domain(const vec& p) {
    for (int32_t c : {p.x, p.y, p.z})
        if (c < -domain || c > domain) return false;
    return true;
}

bool velocity_in_range(const vec& v) {
    for (int32_t c : {v.x, v.y, v.z})
        if (c < -0x1000000 || c > 0x1000000) return false;
    return true;
}

// Checked on the way in and again on the result. The ground normal must be a unit vector even in
// the air, so code that clears the grounding must leave it alone.
bool state_valid(const orvane_mesh_item_motion& m) {
    return in_domain(m.position) && velocity_in_range(m.velocity) && orvane_mesh_kart_unit(&m.ground_normal) &&
           m.kind <= 1 && m.grounded <= 1;
}

// v never points into the face after this.
void project_tangent(vec& v, const vec& n) {
    // Takes out the whole normal part, so motion away from the face is removed as well as motion
    // into it.
    const int64_t a = dot(v, n) / q30;
    v = {clamp32(v.x - a * n.x / q30), clamp32(v.y - a * n.y / q30), clamp32(v.z - a * n.z / q30)};
    // The divisions above truncate and can leave v pointing slightly into the face. The repair
    // changes the axis where the normal is largest, by the smallest whole step that is enough:
    // with d = -5 and a component of 4, the step is (5 + 3) / 4 = 2, which adds 8.
    const int64_t d = dot(v, n);
    if (d >= 0) return;
    int axis = 0;
    if (abs64(n.y) > abs64(n.x)) axis = 1;
    if (abs64(n.z) > abs64(axis == 1 ? n.y : n.x)) axis = 2;
    const int64_t nk = axis == 0 ? n.x : (axis == 1 ? n.y : n.z);
    const int64_t mag = abs64(nk);
    const int64_t step = (-d + mag - 1) / mag;
    int32_t* c = axis == 0 ? &v.x : (axis == 1 ? &v.y : &v.z);
    *c = clamp32(*c + (nk < 0 ? -step : step));
}

// f is a factor in units of 0x10000. Exactly 0x10000 cancels the inward part and leaves a slide;
// anything above it is returned as bounce. With e = -100 and f = 0x18000, k is 150 and the normal
// speed goes from -100 to 50.
void reflect(vec& v, const vec& n, int64_t f) {
    const int64_t e = dot(v, n) / q30;
    // Motion along the face or away from it stays as it is, as does an inward part that truncates
    // to zero.
    if (e >= 0) return;
    const int64_t k = f * e / -0x10000;
    v = {clamp32(v.x + n.x * k / q30), clamp32(v.y + n.y * k / q30), clamp32(v.z + n.z * k / q30)};
}

// Working state of one tick. m is the copy that is moved; the rest is rules taken from the caller,
// plus the events and the fault record gathered on the way.
struct body {
    orvane_mesh_item_motion m;
    orvane_mesh_item_motion_events ev{};
    orvane_mesh_item_motion_fault fault{};
    const orvane_mesh* mesh;
    int32_t min_up;
    int32_t radius;
    int64_t restitution;
    uint32_t limit;
    int32_t reach, reach_short, gravity;

    // ground_normal keeps its last value, since state_valid needs a unit vector there.
    void unground() {
        m.grounded = 0;
        m.ground_triangle = m.ground_surface = m.ground_respawn = -1;
    }

    // Applies one face to the velocity and, when disp is given, to the travel left in the substep,
    // so that both turn the same way. Callers that are not in the middle of a sweep pass null.
    int contact(const vec& n, uint32_t triangle, uint32_t surface, uint32_t kind, uint32_t respawn, vec* disp) {
        if (orvane_mesh_surface_outside(kind)) return orvane_mesh_item_outside;
        const bool floor = kind != ORVANE_MESH_SURFACE_WALL && n.z >= min_up;
        int64_t f = 0x10000;
        if (floor) {
            // Since run clears the grounding between stages, this can be set for an item that was
            // on the floor all along; run takes it back at the end.
            if (!m.grounded) ev.landed = 1;
            m.grounded = 1;
            m.ground_triangle = static_cast<int32_t>(triangle);
            m.ground_surface = static_cast<int32_t>(surface);
            m.ground_respawn = static_cast<int32_t>(respawn);
            m.ground_normal = n;
            // A dropped item stops dead on its first floor. Clearing disp also ends the sweep loop
            // in move_step.
            if (m.kind == 1) {
                m.velocity = {0, 0, 0};
                if (disp) *disp = {0, 0, 0};
                ev.came_to_rest = 1;
                return orvane_mesh_item_ok;
            }
            project_tangent(m.velocity, n);
            if (disp) project_tangent(*disp, n);
        } else {
            // Same test as in reflect, so a face the item already moves away from neither counts
            // as a wall contact nor uses up a bounce.
            if (dot(m.velocity, n) / q30 < 0) {
                ++ev.wall_contacts;
                if (m.kind == 0) {
                    // The limit is tested before counting: with a limit of 3, three bounces pass
                    // and the fourth ends the tick with this status.
                    if (m.bounces >= limit) return orvane_mesh_item_bounce_limit;
                    ++m.bounces;
                    f = 0x10000 + restitution;
                }
            }
            // A dropped item comes here with f still 0x10000, so it slides along walls without
            // bouncing.
            reflect(m.velocity, n, f);
            if (disp) reflect(*disp, n, f);
        }
        return velocity_in_range(m.velocity) ? orvane_mesh_item_ok : orvane_mesh_item_invalid;
    }

    // Starts a fresh record for each stage, so a fault never mixes details from two of them.
    // Triangle -1 means that no face was met.
    void fault_begin(uint32_t phase) {
        fault = {};
        fault.phase = phase;
        fault.triangle = -1;
    }
    // Called only where a budget runs out, the one status for which the record is handed to the
    // caller.
    void fault_end(uint32_t count) {
        fault.count = count;
        fault.position = m.position;
        fault.velocity = m.velocity;
        fault.radius = radius;
    }

    // Pushes the sphere out of the faces it overlaps, one at a time. A push can cause a new
    // overlap with a face already passed, so passes repeat until one moves nothing, eight at most.
    int overlaps() {
        fault_begin(orvane_mesh_item_phase_overlap);
        for (uint32_t pass = 0; pass < 8; ++pass) {
            bool moved = false;
            vec lo{}, hi{};
            const uint32_t margin = static_cast<uint32_t>(radius) + 2;
            if (orvane_mesh_query_bounds(&m.position, &m.position, margin, &lo, &hi) != 1) return orvane_mesh_item_invalid;
            orvane_mesh_walk walk;
            orvane_mesh_walk_begin(&walk, mesh, &lo, &hi, 0);
            for (;;) {
                uint32_t index = 0;
                const int found = orvane_mesh_walk_next(&walk, &index);
                if (found < 0) return orvane_mesh_item_invalid;
                if (found == 0) break;
                orvane_mesh_contact c{};
                const int o = orvane_mesh_query_overlap(mesh, index, &m.position, radius, &c);
                if (o < 0) return orvane_mesh_item_invalid;
                if (o == 0) continue;
                fault.triangle = static_cast<int32_t>(index);
                fault.normal = c.normal;
                // Tested on the face's own kind, because the contact call below passes 3 in its
                // place when c.inside is false.
                if (orvane_mesh_surface_outside(c.surface_kind)) return orvane_mesh_item_outside;
                const int status =
                    contact(c.normal, index, c.surface_index, c.inside ? c.surface_kind : 3, c.respawn_row, nullptr);
                if (status != 0) return status;
                // A contact of depth zero still grounds or turns the item but does not move it, so
                // it does not ask for another pass.
                if (c.depth > 0) {
                    m.position = add(m.position, scaled(c.normal, int64_t{c.depth} + 2));
                    if (!in_domain(m.position)) return orvane_mesh_item_outside;
                    // The box must follow the moved sphere, or the rest of this pass would search
                    // around the old position.
                    if (orvane_mesh_query_bounds(&m.position, &m.position, margin, &lo, &hi) != 1)
                        return orvane_mesh_item_invalid;
                    // The walk goes on past this triangle in the moved box.
                    orvane_mesh_walk_begin(&walk, mesh, &lo, &hi, index + 1);
                    moved = true;
                }
            }
            if (!moved) return orvane_mesh_item_ok;
        }
        fault_end(8);
        return orvane_mesh_item_budget;
    }

    // Looks for a floor within depth and snaps the sphere onto it. Finding none is not an error;
    // the item just keeps the grounding it had.
    int support(int32_t depth) {
        orvane_mesh_support s{};
        const int found = orvane_mesh_query_support(mesh, &m.position, radius, depth, min_up, &s);
        if (found < 0) return orvane_mesh_item_invalid;
        if (found == 0) return orvane_mesh_item_ok;
        const int status = contact(s.normal, s.triangle_index, s.surface_index, s.surface_kind, s.respawn_row, nullptr);
        if (status != 0) return status;
        m.position = s.point;
        return orvane_mesh_item_ok;
    }

    // Sweeps the sphere along disp. At each hit it stops at the face, lets contact turn the travel
    // that is left and goes on with that, for at most eight sweeps.
    int move_step(vec disp) {
        fault_begin(orvane_mesh_item_phase_sweep);
        for (uint32_t sweep = 0; sweep < 8; ++sweep) {
            if (zero(disp)) return orvane_mesh_item_ok;
            // Summed in 64 bits and checked before narrowing, so the target is known to fit.
            const int64_t t[3] = {int64_t{m.position.x} + disp.x, int64_t{m.position.y} + disp.y,
                                  int64_t{m.position.z} + disp.z};
            for (int64_t c : t)
                if (c < -domain || c > domain) return orvane_mesh_item_outside;
            const vec target{static_cast<int32_t>(t[0]), static_cast<int32_t>(t[1]), static_cast<int32_t>(t[2])};
            orvane_mesh_sweep_hit hit{};
            const int found = orvane_mesh_query_sweep_faces(mesh, &m.position, &target, radius, &hit);
            if (found < 0) return orvane_mesh_item_invalid;
            if (found == 0) {
                m.position = target;
                return orvane_mesh_item_ok;
            }
            fault.triangle = static_cast<int32_t>(hit.triangle_index);
            fault.normal = hit.normal;
            fault.fraction = hit.fraction;
            m.position = hit.centre;
            // hit.fraction is the part already travelled, in units of 1 / 2^32. At 0x40000000, a
            // quarter, a component of 400 keeps 300.
            const uint64_t keep = (uint64_t{1} << 32) - hit.fraction;
            auto part = [keep](int32_t c) {
                return static_cast<int32_t>(static_cast<__int128>(c) * static_cast<__int128>(keep) /
                                            (static_cast<__int128>(1) << 32));
            };
            disp = {part(disp.x), part(disp.y), part(disp.z)};
            const int status =
                contact(hit.normal, hit.triangle_index, hit.surface_index, hit.surface_kind, hit.respawn_row, &disp);
            if (status != 0) return status;
            // Lifts the sphere off the face so the next sweep does not start right on it. A normal
            // component of 2^30 gives 2 units; one below 2^29 gives none.
            m.position = add(m.position, {hit.normal.x / (1 << 29), hit.normal.y / (1 << 29), hit.normal.z / (1 << 29)});
            if (!in_domain(m.position)) return orvane_mesh_item_outside;
        }
        // The eighth contact may have used up the travel, and then the substep is complete after
        // all.
        if (zero(disp)) return orvane_mesh_item_ok;
        fault_end(8);
        fault.remaining = disp;
        return orvane_mesh_item_budget;
    }

    int run() {
        const bool was_grounded = m.grounded != 0;
        // Old grounding is not trusted: overlaps or support must find the floor again at the
        // current position.
        unground();
        int status = overlaps();
        if (status != 0) return status;
        // Without this, an item resting just above its floor would count as airborne and pick up
        // gravity.
        if (!m.grounded && was_grounded) {
            status = support(m.kind == 1 ? 2 : reach);
            if (status != 0) return status;
        }
        if (!m.grounded) {
            // Dropped items fall by their own gravity rule, thrown ones by that of the mesh. Fall
            // speed is capped at the velocity range so a long fall does not become invalid.
            const int64_t vz = int64_t{m.velocity.z} - dt(m.kind == 1 ? gravity : mesh->gravity);
            if (vz > 0x1000000) return orvane_mesh_item_invalid;
            m.velocity.z = static_cast<int32_t>(vz < -0x1000000 ? -0x1000000 : vz);
        }
        const int64_t d[3] = {dt(m.velocity.x), dt(m.velocity.y), dt(m.velocity.z)};
        const uint64_t sq = static_cast<uint64_t>(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        uint64_t len = orvane_fixed_3d_sqrt(sq);
        // Rounds the length up, so the step count below is never too small.
        if (len * len < sq) ++len;
        const uint64_t half = static_cast<uint64_t>(radius / 2);
        // Rounds up to the number of substeps that keeps each within half the radius: radius 100
        // and length 120 give (120 + 49) / 50 = 3. The radius must be at least 2, or half is zero.
        uint64_t n = (len + half - 1) / half;
        if (n < 1) n = 1;
        if (n > 256) {
            fault_begin(orvane_mesh_item_phase_substeps);
            fault_end(static_cast<uint32_t>(n));
            return orvane_mesh_item_budget;
        }
        const __int128 per = static_cast<__int128>(n) << 18;
        for (uint64_t k = 0; k < n; ++k) {
            // Takes the difference of two running totals, so rounding does not add up over the
            // substeps: a travel of 10 in three steps gives 3, 3 and 4. The velocity is read anew
            // each substep, so a bounce steers the ones after it.
            auto travel = [&](int32_t v) {
                const __int128 a = static_cast<__int128>(v) * TOVA_TICK_NUMERATOR * static_cast<__int128>(k + 1) / per;
                const __int128 b = static_cast<__int128>(v) * TOVA_TICK_NUMERATOR * static_cast<__int128>(k) / per;
                return static_cast<int32_t>(a - b);
            };
            const vec disp{travel(m.velocity.x), travel(m.velocity.y), travel(m.velocity.z)};
            const bool g0 = m.grounded != 0;
            unground();
            status = move_step(disp);
            if (status != 0) return status;
            const bool g1 = m.grounded != 0;
            // What the sweep touched is kept in g1. The grounding itself must come from where the
            // substep ends, since the item may have slid off that floor.
            unground();
            status = overlaps();
            if (status != 0) return status;
            // A dropped item is only settled onto a floor it has just touched. A thrown one that
            // was on the floor gets the long reach, which keeps it down over slopes and small
            // drops; in the air it gets the short reach, and none while rising, so it is not
            // pulled back.
            if (m.kind == 1) {
                if (g0 || g1 || m.grounded) status = support(2);
            } else if (g0 || g1) {
                status = support(reach);
            } else if (m.velocity.z <= 0) {
                status = support(reach_short);
            }
            if (status != 0) return status;
        }
        if (!state_valid(m)) return orvane_mesh_item_invalid;
        // Landing is reported only if the tick began in the air. came_to_rest has no such rule and
        // is set again each tick a dropped item finds its floor.
        if (was_grounded) ev.landed = 0;
        return orvane_mesh_item_ok;
    }
};

}  // namespace

// Prepares a motion that a tick will accept: in the air, with no bounces and an upright normal to
// satisfy state_valid. On failure `motion` is left as it was.
int orvane_mesh_item_motion_init(orvane_mesh_item_motion* motion, uint32_t kind, const orvane_fixed_3d_vec* position,
                                 const orvane_fixed_3d_vec* velocity) {
    if (!motion || !position || !velocity || kind > 1 || !in_domain(*position) || !velocity_in_range(*velocity))
        return orvane_mesh_item_invalid;
    orvane_mesh_item_motion m{};
    m.position = *position;
    m.velocity = *velocity;
    m.ground_normal = {0, 0, unit_one};
    m.ground_triangle = m.ground_surface = m.ground_respawn = -1;
    m.kind = static_cast<uint8_t>(kind);
    *motion = m;
    return orvane_mesh_item_ok;
}

// Checks the input, copies motion and rules into a body and runs it. `fault` may be null and is
// written only when a budget runs out.
int orvane_mesh_item_motion_tick_diagnostic(orvane_mesh_item_motion* motion, const orvane_mesh_item_rules* rules,
                                            const orvane_mesh* mesh, int32_t minimum_up,
                                            orvane_mesh_item_motion_events* events,
                                            orvane_mesh_item_motion_fault* fault) {
    if (!motion || !events || !mesh || !mesh->triangle || !mesh->surface || !state_valid(*motion) ||
        !orvane_mesh_item_rules_valid(rules) || mesh->triangle_count > orvane_mesh_max_triangles ||
        mesh->gravity < 0 || mesh->gravity > 0x4000000 || minimum_up < 1 || minimum_up > unit_one)
        return orvane_mesh_item_invalid;
    body b;
    b.m = *motion;
    b.mesh = mesh;
    b.min_up = minimum_up;
    b.radius = static_cast<int32_t>(rules->rules[ORVANE_MESH_ITEM_ITEM_RADIUS]);
    b.restitution = rules->rules[ORVANE_MESH_ITEM_BOUNCE_RESTITUTION];
    b.limit = rules->rules[ORVANE_MESH_ITEM_BOUNCE_LIMIT];
    b.reach = static_cast<int32_t>(rules->rules[ORVANE_MESH_ITEM_SUPPORT_REACH]);
    b.reach_short = static_cast<int32_t>(rules->rules[ORVANE_MESH_ITEM_SUPPORT_REACH_SHORT]);
    b.gravity = static_cast<int32_t>(rules->rules[ORVANE_MESH_ITEM_GRAVITY]);
    // Having used exactly the limit is still valid; the next bounce is what fails.
    if (b.m.bounces > b.limit) return orvane_mesh_item_invalid;
    const int status = b.run();
    if (status == orvane_mesh_item_budget && fault) *fault = b.fault;
    if (status != 0) return status;
    *motion = b.m;
    *events = b.ev;
    return orvane_mesh_item_ok;
}

int orvane_mesh_item_motion_tick(orvane_mesh_item_motion* motion, const orvane_mesh_item_rules* rules,
                                 const orvane_mesh* mesh, int32_t minimum_up, orvane_mesh_item_motion_events* events) {
    return orvane_mesh_item_motion_tick_diagnostic(motion, rules, mesh, minimum_up, events, nullptr);
}

// Returns string literals, so the caller frees nothing and gets a name even for a value outside
// the enum.
const char* orvane_mesh_item_motion_status_name(int status) {
    switch (status) {
        case orvane_mesh_item_ok: return "OK";
        case orvane_mesh_item_invalid: return "INVALID";
        case orvane_mesh_item_outside: return "OUTSIDE";
        case orvane_mesh_item_budget: return "COLLISION_BUDGET";
        case orvane_mesh_item_bounce_limit: return "BOUNCE_LIMIT";
        default: return "UNKNOWN";
    }
}

// A cleared record has phase 0, which gives NONE.
const char* orvane_mesh_item_motion_fault_phase_name(uint32_t phase) {
    switch (phase) {
        case orvane_mesh_item_phase_overlap: return "OVERLAP";
        case orvane_mesh_item_phase_sweep: return "SWEEP";
        case orvane_mesh_item_phase_substeps: return "SUBSTEPS";
        default: return "NONE";
    }
}
