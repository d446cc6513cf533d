/*
 * Advances one racer on a mesh course through a tick split in two: a move runs the countdown,
 * physics, falls and hazards, and a publish then turns the distance travelled into gates, laps,
 * finish and recovery point. Initialisation must succeed first, since it checks the course against
 * the kart rules and sets the start gate. The move's report carries the `moved` flag that publish
 * depends on, so both calls take the same report in that order. Each public call that changes a
 * racer works on a copy and stores it only on success, so a refusal leaves the caller's record as
 * it was. Respawning is one shared routine that rebuilds the kart and resets the gate progress
 * with it.
 */
#include "race3d/racer.h"

#include "race3d/time_trial.h"

#include "course3d_physics/collision_index.h"
#include "course3d_physics/kart_contacts.h"
#include "course3d_physics/kart_tick.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// Sizes the on-stack set of passed gates in publish and bounds the nested gate loops; a course
// with more gates is refused where gate order matters.
constexpr uint32_t max_gates = 1024;
// One in the Q30 scale of the heading components.
constexpr int64_t q30 = int64_t{1} << 30;
// Row value meaning no row: no next path point, or no zone on a collision triangle.
constexpr uint32_t none = 0xFFFFFFFFu;

// Exactly one mode bit must be set, so a combination such as 3 is refused even though the course's
// own `modes` word is a mask of several.
bool mode_ok(uint32_t mode) { return mode == 1 || mode == 2 || mode == 4 || mode == 8 || mode == 16; }

const char* mode_word(uint32_t mode) {
    switch (mode) {
        case 1: return "GP";
        case 4: return "Quick";
        case 8: return "VS";
        case 16: return "Battle";
        default: return "TT";
    }
}

// Returns the status it is given, so callers can write `return fail(...)`. The text describes the
// record passed in: the move and publish pass the caller's unchanged racer, so the tick and
// position shown are those before the refused call, while initialisation passes its half-built
// copy.
int fail(const orvane_mesh_racer* r, int status, const char* reason, char* message, size_t size) {
    if (message == nullptr || size == 0) return status;
    if (r == nullptr) {
        std::snprintf(message, size,
                      "3D TT course=0 tick=0: %s pos=0,0,0 vel=0,0,0 contact=4294967295/4294967295 (%s)",
                      orvane_mesh_status_name(status), reason);
        return status;
    }
    const orvane_mesh_kart_state& k = r->run.kart;
    std::snprintf(message, size, "3D %s course=%u tick=%u: %s pos=%ld,%ld,%ld vel=%ld,%ld,%ld contact=%u/%u (%s)",
                  mode_word(r->mode), r->course ? r->course->course_id : 0u, r->run.tick,
                  orvane_mesh_status_name(status), static_cast<long>(k.position.x), static_cast<long>(k.position.y),
                  static_cast<long>(k.position.z), static_cast<long>(k.velocity.x), static_cast<long>(k.velocity.y),
                  static_cast<long>(k.velocity.z), static_cast<uint32_t>(k.floor_triangle),
                  static_cast<uint32_t>(k.floor_surface), reason);
    return status;
}

void ok(char* message, size_t size) {
    if (message != nullptr && size != 0) message[0] = '\0';
}

// Upper limits that keep later fixed-point products in range. The last test ties a coefficient to
// the kart: with c(2) at its limit of 2^18, a top speed of 2^22 gives 2^40 and passes, while 2^22
// + 1 gives 2^40 + 2^18 and fails. The same surface can therefore suit one kart's rules and not
// another's.
bool surface_in_bounds(const orvane_course_3d_surface_info& s, const orvane_mesh_kart_rules& rules) {
    const auto c = [&](int n) { return static_cast<int32_t>(s.word[n + 1]); };
    if (c(1) > 0x40000 || c(2) > 0x40000 || c(7) > 0x40000) return false;
    if (c(3) > 0x4000000 || c(6) > 0x1000000) return false;
    return int64_t{c(2)} * rules.top_speed < (int64_t{1} << 40) + (int64_t{1} << 16);
}

// Divides rather than shifts, so negative values round toward zero like positive ones and mirrored
// orientations give mirrored headings; a shift would turn -1 into -1 instead of 0.
int32_t div29(int64_t v) { return static_cast<int32_t>(v / (int64_t{1} << 29)); }

// Takes the row as 64 bits so that a signed checkpoint can be passed directly: the -1 that Battle
// stores fails here instead of wrapping to a huge row number.
bool read_gate(const orvane_course_3d* c, int64_t row, orvane_course_3d_checkpoint_info* out) {
    return row >= 0 && row <= 0xFFFFFFFFll && orvane_course_3d_checkpoint(c, static_cast<uint32_t>(row), out) != 0;
}

// The n-th successor gate of a gate, or false.
bool successor(const orvane_course_3d* c, const orvane_course_3d_checkpoint_info& g, uint32_t n, uint32_t* target) {
    // The second test stops `edge_first + n` from wrapping round to an unrelated edge.
    if (n >= g.edge_count || g.edge_first > 0xFFFFFFFFu - n) return false;
    return orvane_course_3d_checkpoint_edge(c, g.edge_first + n, target) != 0;
}

// A course without the gate table counts as having no gates, which the ordered-gate check then
// refuses.
uint32_t gate_count(const orvane_course_3d* c) {
    const orvane_course_3d_table_view* t = orvane_course_3d_table(c, orvane_course_3d_tag("CPNT"));
    return t ? t->rows : 0;
}

// 1 equivalent, 0 not, -1 fault.
int equivalent(const orvane_course_3d* c, uint32_t g1, uint32_t g2) {
    if (g1 == g2) return 1;
    orvane_course_3d_checkpoint_info a{}, b{};
    if (!read_gate(c, g1, &a) || !read_gate(c, g2, &b)) return -1;
    if (a.lap_stage != b.lap_stage || a.key_group != b.key_group) return 0;
    const uint32_t count = gate_count(c);
    // Bounds the edge-by-edge comparison below, whose cost grows with the product of the two edge
    // counts.
    if (count > max_gates || a.edge_count > 16384 || b.edge_count > 16384) return -1;
    // Every successor of one must be a successor of the other, both ways.
    const orvane_course_3d_checkpoint_info* sides[2][2] = {{&a, &b}, {&b, &a}};
    for (auto& side : sides) {
        for (uint32_t i = 0; i < side[0]->edge_count; ++i) {
            uint32_t t = 0;
            if (!successor(c, *side[0], i, &t) || t >= count) return -1;
            bool found = false;
            for (uint32_t j = 0; j < side[1]->edge_count && !found; ++j) {
                uint32_t u = 0;
                if (!successor(c, *side[1], j, &u) || u >= count) return -1;
                found = u == t;
            }
            if (!found) return 0;
        }
    }
    return 1;
}

// The best segment so far; `found` is needed because a distance of 0 is a valid result.
struct path_pick {
    bool found = false;
    uint64_t distance = 0;
};

// The node's frame points against gravity, so it serves as the up direction. The components are
// widened before negation because the lowest 32-bit value has no 32-bit opposite. A gravity vector
// that can't be normalised makes the node unusable and its segments are skipped.
bool path_node(const orvane_course_3d_gravity_point_info& p, orvane_mesh_path_node* out) {
    const orvane_fixed_3d_wide_vec d{-int64_t{p.gravity[0]}, -int64_t{p.gravity[1]}, -int64_t{p.gravity[2]}};
    if (!orvane_fixed_3d_normalize(&d, &out->frame)) return false;
    out->position = {p.position[0], p.position[1], p.position[2]};
    out->radius = p.reach;
    return true;
}

// Gravity (kind 1) and glide (kind 2) paths: the nearest segment containing the kart governs it.
void choose_paths(const orvane_course_3d* c, orvane_mesh_kart_state& k) {
    // Everything is cleared first, so a kart that has left a path doesn't keep the previous tick's
    // up vector or glide target. With no zone table the cleared state is the result.
    k.path_up = {0, 0, 0};
    k.on_gravity_path = 0;
    k.glide_point = k.glide_direction = k.glide_up = {0, 0, 0};
    k.glide_radius = 0;
    k.glide_segment = 0;
    k.glide_final = 0;
    const orvane_course_3d_table_view* t = orvane_course_3d_table(c, orvane_course_3d_tag("ZONE"));
    if (t == nullptr) return;
    path_pick gravity, glide;
    for (uint32_t i = 0; i < t->rows; ++i) {
        orvane_course_3d_gravity_point_info p{}, q{};
        // A segment runs from a point to its `next` and needs both ends of the same kind. Rows
        // that don't form one are skipped, not treated as faults.
        if (!orvane_course_3d_gravity_point(c, i, &p) || (p.kind != 1 && p.kind != 2) || p.next == none ||
            !orvane_course_3d_gravity_point(c, p.next, &q) || q.kind != p.kind)
            continue;
        orvane_mesh_path_node a{}, b{};
        if (!path_node(p, &a) || !path_node(q, &b)) continue;
        uint64_t distance = 0;
        if (p.kind == 1) {
            orvane_fixed_3d_vec up{};
            if (orvane_mesh_gravity_segment(&a, &b, &k.position, &distance, &up) != 1) continue;
            // Only a strictly smaller distance replaces the pick, so on a tie the lower row wins
            // and the result doesn't depend on anything but the table order.
            if (gravity.found && distance >= gravity.distance) continue;
            gravity = {true, distance};
            k.path_up = up;
            k.on_gravity_path = p.flag ? 1 : 0;
        } else {
            orvane_fixed_3d_vec nearest{}, direction{}, frame{};
            int32_t radius = 0;
            if (orvane_mesh_glide_segment(&a, &b, &k.position, &distance, &nearest, &direction, &frame, &radius) != 1)
                continue;
            if (glide.found && distance >= glide.distance) continue;
            glide = {true, distance};
            k.glide_point = nearest;
            k.glide_direction = direction;
            k.glide_up = frame;
            k.glide_radius = radius;
            k.glide_segment = 1;
            k.glide_final = p.flag ? 1 : 0;
        }
    }
}

// The respawn shared by the move, the recover button and the public call; false on a fault.
bool respawn(orvane_mesh_racer& r) {
    const orvane_course_3d* c = r.course;
    const bool battle = r.mode == orvane_mesh_racer_battle;
    orvane_course_3d_respawn_info point{};
    bool keep = false;
    if (r.run.recovery_point >= 0) {
        if (!orvane_course_3d_respawn(c, static_cast<uint32_t>(r.run.recovery_point), &point)) return false;
        keep = true;
        // Outside Battle a recovery point may not gain progress. With the current gate at stage 3,
        // a point at stage 2 is used and sets the racer back to its gate, a point at stage 5 is
        // rejected, and one at stage 3 is used only if its gate is equivalent to the current one.
        // A rejected point sends the racer to its grid slot.
        if (!battle) {
            orvane_course_3d_checkpoint_info current{}, at{};
            if (!read_gate(c, r.run.checkpoint, &current) || !read_gate(c, point.gate, &at)) return false;
            if (at.lap_stage > current.lap_stage) keep = false;
            else if (at.lap_stage == current.lap_stage) {
                const int e = equivalent(c, static_cast<uint32_t>(r.run.checkpoint), point.gate);
                if (e < 0) return false;
                keep = e == 1;
            }
        }
    }
    int32_t position[3], heading[3];
    if (keep) {
        std::memcpy(position, point.position, sizeof position);
        orvane_mesh_racer_heading(point.orientation, heading);
        // Progress goes back to the point's gate, so the gates between it and the old checkpoint
        // must be passed again.
        r.run.checkpoint = static_cast<int32_t>(point.gate);
    } else {
        orvane_course_3d_grid_info slot{};
        if (r.grid < 0 || !orvane_course_3d_grid(c, static_cast<uint32_t>(r.grid), &slot)) return false;
        std::memcpy(position, slot.position, sizeof position);
        orvane_mesh_racer_heading(slot.orientation, heading);
        // A return to the grid also returns to the start gate. The whole table is scanned, and
        // anything but exactly one start gate is a fault.
        if (!battle) {
            uint32_t start = 0;
            if (gate_count(c) > max_gates) return false;
            uint32_t found = 0;
            for (uint32_t g = 0; g < gate_count(c); ++g) {
                orvane_course_3d_checkpoint_info info{};
                if (!read_gate(c, g, &info)) return false;
                if (info.flags & 1u) {
                    start = g;
                    ++found;
                }
            }
            if (found != 1) return false;
            r.run.checkpoint = static_cast<int32_t>(start);
        }
    }
    // Authored positions are raised by the body's size plus the respawn lift. The sum is taken in
    // 64 bits, and one that doesn't fit is a fault here, whereas initialisation clamps it.
    const int64_t z = int64_t{position[2]} + r.rules->body_radius + r.rules->body_height + r.rules->respawn_lift;
    if (z > INT32_MAX) return false;
    position[2] = static_cast<int32_t>(z);
    orvane_mesh_kart_state kart{};
    if (orvane_mesh_kart_init(&kart, r.rules, position, heading) != 0) return false;
    // The whole kart state is replaced, which drops speed, air time and the remembered buttons.
    // That is why the move writes `previous_buttons` again after a respawn.
    r.run.kart = kart;
    r.run.kart.hold_ticks = static_cast<uint32_t>(r.rules->respawn_hold_ticks);
    // The guard is counted down in publish, and only on ticks that moved, so the hold ticks don't
    // use it up. A guard of 3 gives three moved ticks without hazard contact, and the fourth can
    // touch.
    r.run.hazard_grace = static_cast<uint32_t>(r.rules->respawn_guard_ticks);
    // Battle has no gate progress, so this also overwrites the gate taken from the recovery point
    // above.
    if (battle) {
        r.run.checkpoint = -1;
        r.run.stage = 0;
        r.run.lap_armed = 0;
    } else {
        orvane_course_3d_checkpoint_info g{};
        if (!read_gate(c, r.run.checkpoint, &g)) return false;
        r.run.stage = g.lap_stage;
        // At a later stage the lap is already armed, so the next start gate counts it. Back at the
        // start gate it is not, and another gate has to be passed first.
        r.run.lap_armed = g.lap_stage != 0;
    }
    // Start and end of the travelled segment now coincide, so the jump to the respawn position
    // can't be read as driving through gates.
    std::memcpy(r.run.previous_position, position, sizeof position);
    return true;
}

}  // namespace

// Turns a Q30 orientation (x, y, z, w) into a Q30 forward vector, which is the negative Y axis
// rotated by it. The identity (0, 0, 0, 2^30) gives (0, -2^30, 0). Products are Q60, and dividing
// by 2^29 instead of 2^30 supplies the factor 2 of the rotation formula.
void orvane_mesh_racer_heading(const int32_t q[4], int32_t out[3]) {
    const int64_t x = q[0], y = q[1], z = q[2], w = q[3];
    out[0] = div29(z * w - x * y);
    // Summed unsigned because each square can reach 2^62 and two of them 2^63, one more than a
    // signed 64-bit value holds.
    const uint64_t squares = static_cast<uint64_t>(x * x) + static_cast<uint64_t>(z * z);
    out[1] = static_cast<int32_t>(static_cast<int64_t>(squares >> 29) - q30);
    out[2] = div29(-(x * w + y * z));
}

// Returns 1 only if the gates form a closed sequence of stages: one start gate, alone at stage 0,
// then stages without gaps, each leading only to the next and the last only to the start. Parallel
// gates in a stage are allowed if they share its key group. Publish relies on this: following an
// edge can never skip a stage. `start_gate` may be null and is written only on success.
int orvane_mesh_racer_ordered_gates(const orvane_course_3d* c, uint32_t* start_gate) {
    const uint32_t count = gate_count(c);
    if (count == 0 || count > max_gates) return 0;
    uint32_t starts = 0, start = 0, max_stage = 0;
    orvane_course_3d_checkpoint_info g{};
    for (uint32_t i = 0; i < count; ++i) {
        // With no gaps allowed, `count` gates can't reach stage `count`; refusing it here also
        // limits the stage loop below.
        if (!read_gate(c, i, &g) || (g.flags & 2u) || g.lap_stage >= count) return 0;
        if (g.flags & 1u) {
            ++starts;
            start = i;
            if (g.lap_stage != 0) return 0;
        } else if (g.lap_stage == 0) {
            return 0;
        }
        if (g.lap_stage > max_stage) max_stage = g.lap_stage;
    }
    if (starts != 1) return 0;
    // Stages without gaps, one key group per stage, different groups for different stages.
    for (uint32_t s = 0; s <= max_stage; ++s) {
        bool seen = false;
        uint32_t group = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // The result can be ignored from here on, because the first loop has already read each
            // of these rows successfully.
            read_gate(c, i, &g);
            if (g.lap_stage != s) continue;
            if (seen && g.key_group != group) return 0;
            seen = true;
            group = g.key_group;
        }
        if (!seen) return 0;
        for (uint32_t i = 0; i < count; ++i) {
            read_gate(c, i, &g);
            if (g.lap_stage != s && g.key_group == group) return 0;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        read_gate(c, i, &g);
        if (g.edge_count == 0) return 0;
        for (uint32_t e = 0; e < g.edge_count; ++e) {
            uint32_t t = 0;
            orvane_course_3d_checkpoint_info target{};
            if (!successor(c, g, e, &t) || !read_gate(c, t, &target)) return 0;
            // With stages 0, 1 and 2, an edge from stage 1 must reach stage 2, and an edge from
            // stage 2 must reach the start gate itself.
            if (g.lap_stage == max_stage ? t != start : target.lap_stage != g.lap_stage + 1) return 0;
        }
    }
    if (start_gate) *start_gate = start;
    return 1;
}

// Checks everything about the course that later ticks take for granted, then places the kart on
// its grid slot with the countdown running. The course and rules are kept as pointers and must
// outlive the racer. `out` is written only on success.
int orvane_mesh_racer_init(orvane_mesh_racer* out, const orvane_course_3d* course, const orvane_mesh_kart_rules* rules,
                           int32_t grid, uint32_t mode, char* message, size_t message_size) {
    if (out == nullptr || course == nullptr || !mode_ok(mode) || rules == nullptr || !orvane_mesh_kart_rules_valid(rules))
        return fail(nullptr, orvane_mesh_status_invalid, "missing course/profile", message, message_size);
    orvane_mesh_racer r{};
    r.course = course;
    r.rules = rules;
    r.grid = grid;
    r.mode = mode;
    const auto refuse = [&](int status, const char* reason) { return fail(&r, status, reason, message, message_size); };

    orvane_course_3d_meta_info meta{};
    orvane_course_3d_grid_info slot{};
    const orvane_course_3d_table_view* colt = orvane_course_3d_table(course, orvane_course_3d_tag("COLT"));
    if (colt == nullptr || !orvane_course_3d_meta(course, &meta) || (meta.modes & mode) == 0 ||
        !orvane_course_3d_has_physics_profile(course, rules->profile_id) || grid < 0 ||
        !orvane_course_3d_grid(course, static_cast<uint32_t>(grid), &slot))
        return refuse(orvane_mesh_status_invalid, "course mode/profile/grid");
    // Each collision triangle is checked, not each surface, so a surface that no triangle uses
    // can't cause a refusal.
    for (uint32_t i = 0; i < colt->rows; ++i) {
        orvane_course_3d_collision_info row{};
        if (!orvane_course_3d_collision(course, i, &row)) return refuse(orvane_mesh_status_invalid, "collision row");
        if (row.zone != none) return refuse(orvane_mesh_status_unsupported, "referenced gravity zone");
        orvane_course_3d_surface_info s{};
        if (!orvane_course_3d_surface(course, row.surface, &s) || !surface_in_bounds(s, *rules))
            return refuse(orvane_mesh_status_unsupported, "surface coefficient outside T1 bounds");
    }
    if (meta.gravity > 0x4000000) return refuse(orvane_mesh_status_unsupported, "gravity outside T1 bounds");

    const orvane_course_3d_table_view* colv = orvane_course_3d_table(course, orvane_course_3d_tag("COLV"));
    if (colv == nullptr || colv->rows == 0) return refuse(orvane_mesh_status_invalid, "missing collision positions");
    int64_t lowest = INT64_MAX;
    for (uint32_t i = 0; i < colv->rows; ++i) {
        orvane_course_3d_collision_vertex_info v{};
        if (!orvane_course_3d_collision_vertex(course, i, &v))
            return refuse(orvane_mesh_status_invalid, "collision position");
        if (v.position[2] < lowest) lowest = v.position[2];
    }
    // By default the fall height lies 0x140000 below the lowest collision vertex; the course
    // property replaces it outright.
    int64_t fall = lowest - 0x140000;
    orvane_course_3d_property p{};
    if (orvane_course_3d_property_find(course, meta.property_first, meta.property_count, "tova:fall-height", &p)) {
        if (p.type != ORVANE_COURSE_3D_PROPERTY_FIXED)
            return refuse(orvane_mesh_status_invalid, "tova:fall-height must be fixed");
        fall = orvane_course_3d_property_int(p);
    }
    constexpr int64_t floor_limit = -(int64_t{1} << 28);
    // Clamped from below only. A kart under this height is respawned by the move.
    r.fall_height = static_cast<int32_t>(fall < floor_limit ? floor_limit : fall);
    // Stored as 2 for yes and 1 for no, so a checked "no" differs from the 0 of a cleared record.
    r.actors_declared = orvane_mesh_time_trial_declares_actors(course) != 0 ? 2 : 1;

    if (mode == orvane_mesh_racer_battle) {
        // No gate: gate order is neither checked nor followed in Battle, so courses without
        // ordered gates are accepted.
        r.run.checkpoint = -1;
    } else {
        uint32_t start = 0;
        if (!orvane_mesh_racer_ordered_gates(course, &start))
            return refuse(orvane_mesh_status_unsupported,
                          "ordered lap stages/key groups/start-finish (section finishes unsupported)");
        r.run.checkpoint = static_cast<int32_t>(start);
    }

    int32_t position[3], heading[3];
    std::memcpy(position, slot.position, sizeof position);
    const int64_t z = int64_t{position[2]} + rules->body_radius + rules->body_height;
    position[2] = static_cast<int32_t>(z > INT32_MAX ? INT32_MAX : z);
    orvane_mesh_racer_heading(slot.orientation, heading);
    const int status = orvane_mesh_kart_init(&r.run.kart, rules, position, heading);
    if (status != 0) return refuse(status, "initial pose");
    r.run.phase = orvane_mesh_phase_countdown;
    r.run.countdown = orvane_mesh_countdown_ticks;
    // No recovery point yet, so a respawn before the first one is reached uses the grid slot.
    r.run.recovery_point = -1;
    std::memcpy(r.run.previous_position, position, sizeof position);
    *out = r;
    ok(message, message_size);
    return 0;
}

namespace {

// Runs one tick on a copy and stores racer and report together at the end. `rules_checked` skips
// only the validation of the rules; null pointers, the input range and any effects are still
// checked.
int move_effects(orvane_mesh_racer* racer, uint32_t input, const orvane_mesh_kart_effects* effects,
                 orvane_mesh_tick_report* report, char* message, size_t message_size, bool rules_checked) {
    // The rules are read once here; the kart tick below takes them and the effects as checked.
    const bool rules_ok = racer != nullptr && racer->rules != nullptr &&
                          (rules_checked || orvane_mesh_kart_rules_valid(racer->rules));
    if (racer == nullptr || report == nullptr ||
        (effects != nullptr && (!rules_ok || !orvane_mesh_kart_effects_valid_checked(racer->rules, effects))))
        return fail(racer, orvane_mesh_status_invalid, "invalid dynamics effects", message, message_size);
    if (input >= orvane_mesh_kart_input_limit || racer->course == nullptr || !rules_ok)
        return fail(racer, orvane_mesh_status_invalid, "unprepared session", message, message_size);
    orvane_mesh_racer r = *racer;
    orvane_mesh_tick_report out{};
    // -1 means no finish on this tick; publish replaces it when the last lap is completed.
    out.finish_fraction = -1;
    const auto refuse = [&](int status, const char* reason) { return fail(racer, status, reason, message, message_size); };
    const uint32_t buttons = input >> 16;
    r.run.tick += 1;
    if (r.run.phase == orvane_mesh_phase_countdown) {
        if (r.run.countdown > 0) --r.run.countdown;
        orvane_mesh_kart_countdown(&r.run.kart, buttons);
        // The tick that ends the countdown only starts the race. Driving begins on the next one,
        // so `run_ticks` is still 0 here.
        if (r.run.countdown == 0) {
            r.run.phase = orvane_mesh_phase_racing;
            orvane_mesh_kart_go(&r.run.kart);
        }
        r.run.kart.previous_buttons = static_cast<uint16_t>(buttons);
    } else if (r.run.phase == orvane_mesh_phase_racing) {
        // Counted before the hold test, so time spent held after a respawn is part of the racer's
        // time.
        r.run.run_ticks += 1;
        if (r.run.kart.hold_ticks > 0) {
            --r.run.kart.hold_ticks;
            // Buttons are remembered even while held, so one kept down through the hold doesn't
            // look newly pressed when it ends.
            r.run.kart.previous_buttons = static_cast<uint16_t>(buttons);
        } else {
            orvane_mesh own{};
            const orvane_mesh* mesh = r.collision_mesh;
            if (mesh == nullptr) {
                if (!orvane_mesh_racer_course_mesh(r.course, &own)) return refuse(orvane_mesh_status_invalid, "mesh metadata");
                mesh = &own;
            }
            orvane_mesh_posed storage;
            // Posed at the tick already advanced above. The hazard query below uses the same mesh
            // and tick, so the surface driven on and the hazards belong to one moment.
            const orvane_mesh* posed = orvane_mesh_collision_index_at(mesh, r.run.tick, &storage);
            orvane_mesh_kart_state& k = r.run.kart;
            // Taken before physics: publish tests gates along the line from here to wherever the
            // kart is when it is called.
            std::memcpy(r.run.previous_position, &k.position, sizeof r.run.previous_position);
            // Must come before the kart tick, which is handed the path fields for the position the
            // kart starts from.
            choose_paths(r.course, k);
            // Acts on the press, not on the held button; otherwise holding it would respawn the
            // kart again after each hold.
            const bool recover = (buttons & 8u) != 0 && (k.previous_buttons & 8u) == 0;
            if (recover) {
                if (!respawn(r)) return refuse(orvane_mesh_status_invalid, "physics/checkpoint");
                r.run.kart.previous_buttons = static_cast<uint16_t>(buttons);
            } else {
                const int status = orvane_mesh_kart_tick_effects_checked(&k, r.rules, posed, input, effects, &out.events);
                // Leaving the collision volume, dropping below the fall height or more than 600
                // ticks in the air leads to a respawn instead of an error. `moved` then stays 0,
                // so publish does nothing for this tick, though events the kart tick wrote remain
                // in the report.
                if (status == orvane_mesh_status_outside || (status == 0 && (k.position.z < r.fall_height || k.air_ticks > 600))) {
                    if (!respawn(r)) return refuse(orvane_mesh_status_invalid, "physics/checkpoint");
                    r.run.kart.previous_buttons = static_cast<uint16_t>(buttons);
                } else if (status != 0) {
                    return refuse(status, "physics/checkpoint");
                } else {
                    out.moved = 1;
                    out.may_touch = r.run.hazard_grace == 0;
                    if (r.run.hazard_grace == 0) {
                        orvane_fixed_3d_vec centres[orvane_mesh_collision_max_hazards];
                        int32_t radii[orvane_mesh_collision_max_hazards];
                        uint8_t reactions[orvane_mesh_collision_max_hazards];
                        const uint32_t n =
                            orvane_mesh_collision_hazards_near(posed, r.run.tick, &k.position, centres, radii, reactions);
                        // At most one hazard acts per tick: the first that pushes the kart applies
                        // its reaction and ends the loop, so the order of the list decides between
                        // overlapping hazards.
                        for (uint32_t h = 0; h < n && h < orvane_mesh_collision_max_hazards; ++h) {
                            // A hazard outside its active period is listed with radius 0.
                            if (radii[h] <= 0) continue;
                            int pushed = 0;
                            if (reactions[h] == 1) {
                                pushed = orvane_mesh_kart_spin_bumper(&k, r.rules, &centres[h], radii[h]);
                                if (pushed < 0) return refuse(orvane_mesh_status_invalid, "spin bumper contact");
                            } else {
                                pushed = orvane_mesh_kart_hazard(&k, r.rules, &centres[h], radii[h]);
                                if (pushed < 0) return refuse(orvane_mesh_status_invalid, "hazard contact");
                            }
                            if (pushed == 0) continue;
                            if (orvane_mesh_kart_hazard_reaction(&k, reactions[h]) != 0)
                                return refuse(orvane_mesh_status_invalid, "hazard contact");
                            out.events.flags[orvane_mesh_event_hazard] = static_cast<uint8_t>(pushed);
                            out.events.flags[orvane_mesh_event_hazard_reaction] = reactions[h];
                            break;
                        }
                    }
                }
            }
        }
    }
    *racer = r;
    *report = out;
    ok(message, message_size);
    return 0;
}

}  // namespace

int orvane_mesh_racer_move_effects(orvane_mesh_racer* racer, uint32_t input, const orvane_mesh_kart_effects* effects,
                                   orvane_mesh_tick_report* report, char* message, size_t message_size) {
    return move_effects(racer, input, effects, report, message, message_size, false);
}

// For callers that have already validated these same rules; the effects are still validated.
int orvane_mesh_racer_move_effects_checked(orvane_mesh_racer* racer, uint32_t input,
                                           const orvane_mesh_kart_effects* effects, orvane_mesh_tick_report* report,
                                           char* message, size_t message_size) {
    return move_effects(racer, input, effects, report, message, message_size, true);
}

int orvane_mesh_racer_move(orvane_mesh_racer* racer, uint32_t input, orvane_mesh_tick_report* report, char* message,
                           size_t message_size) {
    return orvane_mesh_racer_move_effects(racer, input, nullptr, report, message, message_size);
}

// Respawns on request and only while racing. In Battle the recovery point is dropped first, so the
// racer returns to its grid slot; in other modes the usual choice between point and grid applies.
int orvane_mesh_racer_respawn(orvane_mesh_racer* racer, char* message, size_t message_size) {
    if (racer == nullptr || racer->course == nullptr || racer->rules == nullptr ||
        !orvane_mesh_kart_rules_valid(racer->rules) || racer->run.phase != orvane_mesh_phase_racing)
        return fail(racer, orvane_mesh_status_invalid, "recovery owner", message, message_size);
    orvane_mesh_racer r = *racer;
    if (r.mode == orvane_mesh_racer_battle) r.run.recovery_point = -1;
    if (!respawn(r)) return fail(racer, orvane_mesh_status_invalid, "authored recovery point", message, message_size);
    *racer = r;
    ok(message, message_size);
    return 0;
}

// Call once after each move with that move's report. It reads the kart's position afresh, so a
// shift made between the two calls counts toward the gates.
int orvane_mesh_racer_publish(orvane_mesh_racer* racer, orvane_mesh_tick_report* report, char* message,
                              size_t message_size) {
    if (racer == nullptr || report == nullptr)
        return fail(racer, orvane_mesh_status_invalid, "unprepared publication", message, message_size);
    if (!report->moved) {
        ok(message, message_size);
        return 0;
    }
    orvane_mesh_racer r = *racer;
    const orvane_course_3d* c = r.course;
    const auto refuse = [&]() { return fail(racer, orvane_mesh_status_invalid, "physics/checkpoint", message, message_size); };
    if (c == nullptr) return refuse();
    if (r.run.hazard_grace > 0) --r.run.hazard_grace;
    const bool battle = r.mode == orvane_mesh_racer_battle;
    int32_t finish_fraction = report->finish_fraction;
    const int32_t now[3] = {r.run.kart.position.x, r.run.kart.position.y, r.run.kart.position.z};
    if (!battle) {
        const uint32_t count = gate_count(c);
        if (count > max_gates) return refuse();
        // One bit per gate passed in this call; gate 70 is bit 6 of word 1. It ensures the loop
        // ends, since no gate can be taken twice even if the edges lead round in a circle.
        uint64_t passed[max_gates / 64] = {};
        int64_t last = INT64_MIN;
        // A fast kart can cross several gates in one tick. Each round takes the earliest crossing
        // among the current gate's successors, moves to that gate and looks again, accepting only
        // crossings no earlier than the last. A later gate crossed before an earlier one on the
        // same line is therefore not counted.
        while (true) {
            orvane_course_3d_checkpoint_info current{};
            if (!read_gate(c, r.run.checkpoint, &current)) return refuse();
            if (current.edge_count == 0) break;
            bool any = false;
            int64_t best = 0;
            uint32_t best_gate = 0;
            orvane_course_3d_checkpoint_info best_info{};
            for (uint32_t e = 0; e < current.edge_count; ++e) {
                uint32_t t = 0;
                orvane_course_3d_checkpoint_info g{};
                if (!successor(c, current, e, &t) || t >= count || !read_gate(c, t, &g)) return refuse();
                if (passed[t / 64] & (uint64_t{1} << (t % 64))) continue;
                int64_t f = 0;
                if (!orvane_mesh_gate_crossed(g, r.run.previous_position, now, &f) || f < last) continue;
                // On equal fractions the first edge in the table wins.
                if (!any || f < best) {
                    any = true;
                    best = f;
                    best_gate = t;
                    best_info = g;
                }
            }
            if (!any) break;
            passed[best_gate / 64] |= uint64_t{1} << (best_gate % 64);
            last = best;
            r.run.checkpoint = static_cast<int32_t>(best_gate);
            r.run.stage = best_info.lap_stage;
            if (best_info.flags & 1u) {
                // A start gate counts a lap only when armed, which passing any other gate does.
                // With three laps, the third counted crossing makes `laps` 3 and ends the race.
                if (r.run.lap_armed) {
                    ++r.run.laps;
                    r.run.lap_armed = 0;
                } else {
                    r.run.lap_armed = 1;
                }
                orvane_course_3d_meta_info meta{};
                if (!orvane_course_3d_meta(c, &meta)) return refuse();
                if (r.run.laps >= meta.laps) {
                    r.run.phase = orvane_mesh_phase_finished;
                    r.run.finish_ticks = r.run.run_ticks;
                    // How far along this tick's travel the line was crossed, which separates
                    // racers that finish on the same tick. Gates beyond the finish are not looked
                    // at.
                    finish_fraction = static_cast<int32_t>(last);
                    break;
                }
            } else {
                r.run.lap_armed = 1;
            }
        }
    }
    const orvane_mesh_kart_state& k = r.run.kart;
    // Done after the gate loop so that a floor just behind a gate crossed in this tick is judged
    // against the new checkpoint. Outside Battle the point is taken only if its gate is equivalent
    // to that checkpoint; otherwise the earlier point stays. Battle takes the latest one touched.
    if (k.grounded && k.floor_respawn >= 0) {
        orvane_course_3d_respawn_info point{};
        if (!orvane_course_3d_respawn(c, static_cast<uint32_t>(k.floor_respawn), &point)) return refuse();
        if (battle) {
            r.run.recovery_point = k.floor_respawn;
        } else {
            const int e = equivalent(c, point.gate, static_cast<uint32_t>(r.run.checkpoint));
            if (e < 0) return refuse();
            if (e == 1) r.run.recovery_point = k.floor_respawn;
        }
    }
    *racer = r;
    report->finish_fraction = finish_fraction;
    ok(message, message_size);
    return 0;
}
