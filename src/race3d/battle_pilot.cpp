// The Battle pilot: drives one computer racer of a 3D Battle for one tick. A racer with balloons
// and nothing in hand goes for the nearest free item box, otherwise it hunts the nearest racer it
// may hit; an eliminated racer hunts as a bomb. With nothing in sight it patrols the course's
// closed CPU route through the route aid. Reads the committed race only; integer arithmetic.
#include <cstring>

#include "base/game_tick.h"
#include "base/message.h"
#include "course3d_format/fixed_3d.h"
#include "gp2d/gp_items.h"
#include "race3d/race_session.h"
#include "race3d/route_aid.h"
#include "race3d_state/course_tables.h"

namespace {

using i128 = __int128;
constexpr int64_t q30 = int64_t{1} << 30;
constexpr int64_t q60 = int64_t{1} << 60;
// The dot product of two unit vectors scaled by 2^30 is scaled by 2^60, so this is a cosine of
// 0.875.
constexpr int64_t cone = q60 / 8 * 7;  // about 29 degrees either side
// A quarter in the same scale, compared with the sideways part of the unit direction. For a target
// ahead this is narrower than the cone, about 14.5 degrees.
constexpr int64_t lane = int64_t{1} << 58;
constexpr int32_t turn_speed = 102946;  // about 1.571 m/s

struct pilot_out {
    int32_t steering = 0;
    uint32_t buttons = 0;
    orvane_course_3d_item_input item{};
};

// Accepts a null race or course and reports zeros for them, so the argument checks can use it too.
int refuse(const orvane_mesh_race* race, uint32_t racer, int status, const char* reason, char* message, size_t size) {
    const uint32_t course = race != nullptr && race->course != nullptr ? race->course->course_id : 0;
    tova_message(message, size, "3D Battle course=%u tick=%u racer=%u pilot: %s", course, race ? race->tick : 0, racer,
                 reason);
    return status;
}

// The line-of-sight view of the course: its collision rows as the item world serves them (no
// gravity-zone rows), surfaces reduced to their kind.
int sight_surface(void* context, uint32_t index, orvane_mesh_surface* out) {
    orvane_course_3d_surface_info row{};
    if (out == nullptr || !orvane_course_3d_surface(static_cast<const orvane_course_3d*>(context), index, &row))
        return 0;
    orvane_mesh_surface full{};
    orvane_mesh_surface_from_course(&row, &full);
    *out = {};
    out->kind = full.kind;
    return 1;
}

int64_t dot3(const int64_t a[3], const int64_t b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

int64_t squared_distance(const orvane_fixed_3d_vec& p, const int32_t q[3]) {
    // Each coordinate is widened before subtracting, so the difference of two 32-bit positions
    // cannot overflow.
    const int64_t d[3] = {int64_t{q[0]} - p.x, int64_t{q[1]} - p.y, int64_t{q[2]} - p.z};
    return dot3(d, d);
}

// The patrol: the first kind-0 route must be closed and connected; then the route aid drives.
int patrol(const orvane_mesh_race& race, uint32_t racer, pilot_out& out, char* message, size_t size) {
    const orvane_course_3d* c = race.course;
    // A table with another stride or too many rows counts as absent, which makes the patrol
    // unsupported instead of reading rows in the wrong layout.
    const auto table_ok = [&](const char(&name)[5], uint32_t stride) {
        const orvane_course_3d_table_view* t = orvane_course_3d_table(c, orvane_course_3d_tag(name));
        return t != nullptr && t->stride == stride && t->rows <= 16384 ? t : nullptr;
    };
    const orvane_course_3d_table_view* heads = table_ok("RTHD", 32);
    const orvane_course_3d_table_view* nodes = table_ok("RTND", 32);
    const orvane_course_3d_table_view* edges = table_ok("RTED", 4);
    if (heads == nullptr || nodes == nullptr || edges == nullptr)
        return refuse(&race, racer, orvane_mesh_status_unsupported, "no closed CPU patrol route", message, size);
    orvane_course_3d_route_info route{};
    bool found = false;
    // The search ends at the first kind-0 header; an unreadable header before it refuses the
    // patrol, while later ones are not read.
    for (uint32_t h = 0; h < heads->rows && !found; ++h) {
        if (orvane_course_3d_route(c, h, &route) != 1)
            return refuse(&race, racer, orvane_mesh_status_invalid, "invalid patrol header", message, size);
        found = route.kind == 0;
    }
    // The start is compared with the row count before subtracting, so the unsigned difference
    // cannot wrap and the range check cannot pass by overflow.
    if (!found || route.loop != 1 || route.node_count == 0 || route.node_first > nodes->rows ||
        route.node_count > nodes->rows - route.node_first)
        return refuse(&race, racer, orvane_mesh_status_unsupported, "no closed CPU patrol route", message, size);
    for (uint32_t k = 0; k < route.node_count; ++k) {
        orvane_course_3d_route_node_info node{};
        if (orvane_course_3d_route_node(c, route.node_first + k, &node) != 1)
            return refuse(&race, racer, orvane_mesh_status_invalid, "invalid patrol node", message, size);
        if (node.edge_count == 0 || node.edge_first > edges->rows || node.edge_count > edges->rows - node.edge_first)
            return refuse(&race, racer, orvane_mesh_status_invalid, "disconnected patrol edge", message, size);
        // Each edge must lead to a node inside this route's own range. The test against node_first
        // comes first so the subtraction after it cannot wrap.
        for (uint32_t e = 0; e < node.edge_count; ++e) {
            uint32_t to = 0;
            if (orvane_course_3d_route_edge(c, node.edge_first + e, &to) != 1 || to < route.node_first ||
                to - route.node_first >= route.node_count)
                return refuse(&race, racer, orvane_mesh_status_invalid, "disconnected patrol edge", message, size);
        }
    }
    // The route aid expects a time-trial racer, so a local one is filled from the race. Only its
    // steering and buttons are taken over, and its own message is replaced by a fixed reason.
    orvane_mesh_racer view{};
    view.course = c;
    view.rules = race.kart_rules;
    view.fall_height = race.fall_height;
    view.grid = race.grid[racer];
    view.mode = orvane_mesh_mode_battle;
    view.run = race.racers[racer];
    orvane_mesh_drive_input d{};
    char own[128] = "";
    const int status = orvane_mesh_time_trial_pilot(&view, &d, own, sizeof own);
    if (status != 0) return refuse(&race, racer, status, "CPU patrol geometry unavailable", message, size);
    out.steering = d.steering;
    out.buttons = d.buttons;
    return 0;
}

}  // namespace

// Tells whether racer j is worth hunting: it must hold balloons, be racing, and not be held,
// frozen, respawning or in its hazard grace. The item world's status is read only when items are
// enabled.
bool orvane_mesh_battle_pilot_eligible(const orvane_mesh_race_core& race, const orvane_mesh_items& items, uint32_t j,
                                       bool require_unshielded) {
    const orvane_mesh_time_trial& run = race.racers[j];
    if (race.battle.balloons[j] == 0 || run.phase != orvane_mesh_phase_racing || run.kart.hold_ticks != 0 ||
        run.hazard_grace != 0 || race.freeze_started[j] != 0 || race.respawn_wait[j] != 0)
        return false;
    if (race.items_enabled == 0) return true;
    const orvane_mesh_item_racer_status& st = items.status.racers[j];
    if (st.fantel_left != 0) return false;
    // Star and recovery time protect a racer only when the caller asks for unshielded targets.
    return !require_unshielded || (st.star_left == 0 && st.recover_left == 0);
}

// Works in stages: validation, standing still, target choice, line of sight, steering, speed, then
// item use. The outputs are written only on the paths that return 0, so a refusal leaves them as
// they were.
int orvane_mesh_battle_pilot(const orvane_mesh_race* race, uint32_t racer, uint32_t* driving,
                             orvane_course_3d_item_input* item_input, char* message, size_t message_size) {
    const auto fail = [&](int status, const char* reason) {
        return refuse(race, racer, status, reason, message, message_size);
    };
    if (race == nullptr || driving == nullptr || item_input == nullptr || race->mode != orvane_mesh_mode_battle ||
        race->course == nullptr || race->course->table_count > ORVANE_COURSE_3D_MAX_TABLES ||
        race->kart_rules == nullptr || !orvane_mesh_kart_rules_valid(race->kart_rules) || race->racer_count < 2 ||
        race->racer_count > ORVANE_MESH_RACE_RACERS || race->racer_count != race->battle.racer_count ||
        racer >= race->racer_count || race->items_enabled > 1)
        return fail(orvane_mesh_status_invalid, "invalid world/profile/outputs");
    const orvane_mesh_race& r = *race;
    const uint32_t n = r.racer_count;
    // Every pose is checked, not just this racer's, because any other racer may become the target.
    for (uint32_t i = 0; i < n; ++i)
        if (!orvane_mesh_kart_state_valid(&r.racers[i].kart)) return fail(orvane_mesh_status_invalid, "invalid racer pose");
    const bool items = r.items_enabled != 0;
    const orvane_mesh_items& world = r.worlds.items;
    // Inventory and status must cover the same number of racers as the race, since the code below
    // indexes them by race racer.
    if (items && (r.item_rules == nullptr || !orvane_mesh_item_rules_valid(r.item_rules) ||
                  world.inventory.racer_count != n || world.status.racer_count != n || world.prepared != 0))
        return fail(orvane_mesh_status_invalid, "invalid accepted item world");
    const orvane_mesh_time_trial& me = r.racers[racer];
    const orvane_mesh_kart_state& kart = me.kart;
    const auto stand_still = [&]() {
        *driving = 0;
        *item_input = {};
        if (message != nullptr && message_size != 0) message[0] = '\0';
        return 0;
    };
    // A racer that has lost its last balloon waits here while its countdown runs, and drives again
    // once it is eliminated.
    if (r.over != 0 || r.battle.over != 0 || me.phase != orvane_mesh_phase_racing || kart.hold_ticks != 0 ||
        me.hazard_grace != 0 || r.freeze_started[racer] != 0 || r.respawn_wait[racer] != 0 ||
        (r.battle.balloons[racer] == 0 && r.battle.elimination[racer].countdown != 0))
        return stand_still();
    const bool eliminated = r.battle.elimination[racer].eliminated != 0;
    bool holding = false, deploying = false, ready = false;
    int32_t held = 0;
    if (!items) {
        // Without items, only an eliminated racer can still play, by ramming; one with balloons is
        // refused.
        if (!eliminated) return fail(orvane_mesh_status_unsupported, "live combat requires enabled item rules");
    } else {
        const orvane_mesh_item_racer_status& st = world.status.racers[racer];
        if (st.spin_left != 0 || st.hold_left != 0) return stand_still();
        held = world.inventory.slots[racer].held;
        // A slot value (empty, spinning, stolen) or a code a 3D racer may hold.
        if (!((held >= ORVANE_GP_ITEM_EMPTY && held <= ORVANE_GP_ITEM_STOLEN) ||
              orvane_item_has(static_cast<uint32_t>(held), ORVANE_ITEM_3D_HELD)))
            return fail(orvane_mesh_status_invalid, "invalid held inventory");
        // Actors of all owners are checked before the owner filter, so one bad entry refuses the
        // tick. The code of a held actor replaces the value read from the inventory slot.
        for (uint32_t a = 0; a < ORVANE_MESH_ITEM_ACTORS; ++a) {
            const orvane_mesh_item_actor& actor = world.actors[a];
            if (actor.kind > ORVANE_MESH_ITEM_ACTOR_EXPLOSION ||
                (actor.kind != ORVANE_MESH_ITEM_ACTOR_FREE && actor.owner >= n))
                return fail(orvane_mesh_status_invalid, "invalid actor role");
            if (actor.kind == ORVANE_MESH_ITEM_ACTOR_FREE || actor.owner != racer) continue;
            if (actor.kind == ORVANE_MESH_ITEM_ACTOR_HELD) {
                holding = true;
                held = actor.code;
            } else if (actor.kind == ORVANE_MESH_ITEM_ACTOR_DEPLOYING) {
                deploying = true;
            } else if (actor.kind == ORVANE_MESH_ITEM_ACTOR_READY) {
                ready = true;
            }
        }
    }
    // An armed racer goes after an opponent; an unarmed one with balloons goes after a box.
    const bool armed = holding || deploying || ready || held > 2;
    const orvane_mesh_kart_rules& rules = *r.kart_rules;

    // The target and the distance to stop short of it.
    bool have = false;
    int32_t target[3] = {};
    int64_t best = 0;
    int64_t stop = 0;
    if (!eliminated && !armed) {
        const orvane_course_3d_table_view* boxes = orvane_course_3d_table(r.course, orvane_course_3d_tag("ITEM"));
        // The course rows and the cooldown entries are indexed together below, so their counts
        // must agree.
        if (boxes == nullptr || boxes->rows > ORVANE_MESH_ITEM_MAX_BOXES || boxes->rows != world.boxes.box_count)
            return fail(orvane_mesh_status_invalid, "invalid ITEM/cooldown count");
        for (uint32_t b = 0; b < boxes->rows; ++b) {
            orvane_course_3d_item_info box{};
            if (orvane_course_3d_item(r.course, b, &box) != 1) return fail(orvane_mesh_status_invalid, "invalid ITEM placement");
            if (world.boxes.cooldowns[b] != 0) continue;
            const int64_t d2 = squared_distance(kart.position, box.position);
            // Equal distances keep the earlier entry, so the choice does not change with
            // evaluation details.
            if (have && d2 >= best) continue;
            have = true;
            best = d2;
            std::memcpy(target, box.position, sizeof target);
            stop = box.radius / 2;
        }
    } else {
        for (uint32_t j = 0; j < n; ++j) {
            // A racer with balloons skips shielded opponents, while an eliminated one passes false
            // and hunts them as well.
            if (j == racer || !orvane_mesh_battle_pilot_eligible(r, world, j, !eliminated)) continue;
            const orvane_fixed_3d_vec& p = r.racers[j].kart.position;
            const int32_t at[3] = {p.x, p.y, p.z};
            const int64_t d2 = squared_distance(kart.position, at);
            if (have && d2 >= best) continue;
            have = true;
            best = d2;
            std::memcpy(target, at, sizeof target);
            stop = rules.body_height;
        }
    }
    pilot_out out;
    // Packs steering as a 16-bit two's complement value in the low half and the buttons above it:
    // steering -1 with button 1 gives 0x0001FFFF.
    const auto write = [&](const pilot_out& o) {
        *driving = static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(o.steering))) | (o.buttons << 16);
        *item_input = o.item;
        if (message != nullptr && message_size != 0) message[0] = '\0';
        return 0;
    };
    // The use input stays pressed during a patrol while an item is held, matching the aiming code
    // below, which lets go only for a shot.
    const auto go_patrol = [&]() {
        const int status = patrol(r, racer, out, message, message_size);
        if (status != 0) return status;
        out.item.use_item = holding ? 1 : 0;
        return write(out);
    };
    if (!have) return go_patrol();

    // Line of sight.
    const orvane_course_3d_table_view* colt = orvane_course_3d_table(r.course, orvane_course_3d_tag("COLT"));
    // The row count is bounded here because it becomes the triangle count of the sight mesh below.
    if (colt == nullptr || colt->rows == 0 || colt->rows > orvane_mesh_max_triangles)
        return fail(orvane_mesh_status_invalid, "missing collision faces");
    orvane_mesh sight{};
    // A mesh already attached to the race is copied as it is; otherwise one is built from the
    // course, without gravity and with surfaces served by sight_surface.
    if (r.collision_mesh != nullptr) {
        sight = *r.collision_mesh;
    } else {
        if (!orvane_mesh_items_course_mesh(r.course, &sight)) return fail(orvane_mesh_status_invalid, "missing collision faces");
        sight.triangle_count = colt->rows;
        sight.gravity = 0;
        sight.surface = sight_surface;
    }
    const orvane_fixed_3d_vec goal{target[0], target[1], target[2]};
    orvane_mesh_sweep_hit hit{};
    // A negative result refuses the tick, while a hit means something blocks the straight path and
    // the pilot patrols instead.
    const int seen = orvane_mesh_query_sweep_faces(&sight, &kart.position, &goal, 1, &hit);
    if (seen < 0) return fail(orvane_mesh_status_invalid, "invalid line-of-sight geometry");
    if (seen > 0) return go_patrol();

    // Steering and speed.
    const int64_t up[3] = {kart.up.x, kart.up.y, kart.up.z};
    const int64_t fw[3] = {kart.forward.x, kart.forward.y, kart.forward.z};
    int64_t d[3] = {int64_t{target[0]} - kart.position.x, int64_t{target[1]} - kart.position.y,
                    int64_t{target[2]} - kart.position.z};
    // Removes the part of the offset along the kart's up, leaving a direction in the driving
    // plane. With up along y, an offset of (5, 9, 2) becomes (5, 0, 2).
    const int64_t along = dot3(d, up) / q30;
    for (int c = 0; c < 3; ++c) d[c] -= up[c] * along / q30;
    const orvane_fixed_3d_wide_vec wide{d[0], d[1], d[2]};
    orvane_fixed_3d_vec unit{};
    // Nothing is left to steer by when the target lies directly above, below or on the kart, so it
    // goes straight with the slowing button.
    if (orvane_fixed_3d_normalize(&wide, &unit) != 1) {
        out.steering = 0;
        out.buttons = 2;
        out.item.use_item = holding ? 1 : 0;
        return write(out);
    }
    const int64_t nv[3] = {unit.x, unit.y, unit.z};
    // The cross product of up and forward, brought back to the 2^30 scale. A target on this side
    // gives positive steering.
    const int64_t left[3] = {(up[1] * fw[2] - up[2] * fw[1]) / q30, (up[2] * fw[0] - up[0] * fw[2]) / q30,
                             (up[0] * fw[1] - up[1] * fw[0]) / q30};
    const int64_t side = dot3(left, nv);
    const int64_t ahead = dot3(fw, nv);
    int64_t steer = 0;
    // Steering grows with the sine of the angle and reaches full lock at one half: a sine of 0.25
    // gives 16383. A target behind gets full lock at once, and one exactly behind turns to the
    // positive side.
    if (ahead > -q30)
        steer = side / q30 * 65534 / q30;
    else
        steer = side < -(q30 - 1) ? -32767 : 32767;
    out.steering = static_cast<int32_t>(steer < -32767 ? -32767 : (steer > 32767 ? 32767 : steer));

    // In the scale of turn_speed the cap is 8 m/s, falling to 3 outside the forward cone and to 1
    // when the target is behind.
    int64_t v = rules.top_speed < 0x80000 ? rules.top_speed : 0x80000;
    if (rules.top_speed > 0x30000 && ahead < cone) v = 0x30000;
    if (ahead <= -q30 && v > 0x10000) v = 0x10000;
    const int64_t a = dot3(fw, d) / q30;
    const int64_t b = dot3(left, d) / q30;
    const int64_t b_abs = b < 0 ? -b : b;
    // The target lies inside a turning circle of radius R when a² + b² < 2·R·|b|, with a ahead and
    // b sideways. For R = 10, a = 3, b = 10 that is 109 < 200, so turning alone cannot reach it.
    const i128 circle = static_cast<i128>(a) * a + static_cast<i128>(b) * b;
    const int64_t speed = kart.speed;
    if (!eliminated && speed > turn_speed && v > turn_speed) {
        const int64_t rate = orvane_mesh_kart_turn_rate(&rules, kart.speed);
        // 411775 / 65536 is two pi, turning a rate in revolutions into radians. Speed divided by
        // it is the current turning radius k, and a target inside that circle lowers the speed to
        // turn_speed.
        const int64_t scaled = rate * 411775 / 65536;
        if (rate > 0 && scaled > 0) {
            const int64_t k = speed * 65536 / scaled;
            if (circle < static_cast<i128>(2) * k * b_abs) v = turn_speed;
        }
    }
    const int64_t coast = orvane_mesh_cpu_coast(rules), brake = orvane_mesh_cpu_brake(rules);
    const int64_t decel = coast > brake ? coast : brake;
    if (decel <= 0) return fail(orvane_mesh_status_unsupported, "no authored brake/coast deceleration");
    const int64_t distance = static_cast<int64_t>(orvane_fixed_3d_sqrt(static_cast<uint64_t>(best)));
    // The remaining distance has a floor of a quarter unit, so the root below stays above zero
    // even inside the stopping distance.
    const int64_t room = distance - stop > 0x4000 ? distance - stop : 0x4000;
    // The highest speed that can still be shed in the room left, from v² = 2·a·d: deceleration 4
    // and room 2 give 4.
    const int64_t s = static_cast<int64_t>(orvane_fixed_3d_sqrt(static_cast<uint64_t>(2 * decel * room)));
    // An eliminated racer ignores the stopping limit and runs into its target.
    const int64_t limit = eliminated ? v : (v < s ? v : s);
    const uint32_t slowing = brake >= coast ? 2u : 0u;
    // Slowing starts only when the speed is more than a quarter unit over the limit, which avoids
    // switching on every small overshoot. If coasting slows better than braking, no button is
    // pressed.
    out.buttons = limit + 0x4000 < speed ? slowing : 1u;

    if (!eliminated && armed) {
        // While an item is still deploying no aim is chosen; the use input just follows whether
        // one is held.
        if (deploying) {
            out.item.use_item = holding ? 1 : 0;
        } else {
            const int64_t range = r.item_rules->rules[ORVANE_MESH_ITEM_AIM_RANGE];
            const int64_t rear = r.item_rules->rules[ORVANE_MESH_ITEM_REAR_RANGE];
            const bool in_lane = side <= lane && side >= -lane;
            // A shot needs the target in the lane, inside the cone and within range. Range is
            // squared because best is a squared distance.
            const bool forward = in_lane && ahead >= cone && best <= range * range;
            const bool backward = in_lane && ahead <= -cone &&
                                  (held == ORVANE_GP_ITEM_GREEN_SHELL || held == ORVANE_GP_ITEM_RED_SHELL || held == ORVANE_GP_ITEM_BANANA) &&
                                  best <= rear * rear;
            // In range but badly aligned, the kart slows to turn toward the target, yet drives on
            // at or below the floor speed so that it does not stop.
            if (!forward && !backward && best <= range * range) {
                const int64_t one_tick = brake * TOVA_TICK_NUMERATOR / TOVA_TICK_DENOMINATOR;
                const int64_t floor_speed = one_tick > 0x10000 ? one_tick : 0x10000;
                out.buttons = brake >= coast && speed > floor_speed ? 2u : 1u;
            }
            const bool shot = forward || backward;
            // Only a banana is aimed up for a forward throw; a rear shot sets aim_down instead.
            out.item.aim_up = held == ORVANE_GP_ITEM_BANANA && forward ? 1 : 0;
            out.item.aim_down = backward ? 1 : 0;
            // A held item keeps the input pressed until a shot lines up and then lets go.
            // Otherwise the input is pressed for the shot, but only with the cooldown over and the
            // previous use input clear.
            if (holding)
                out.item.use_item = shot ? 0 : 1;
            else
                out.item.use_item =
                    shot && world.fire_cooldown[racer] == 0 && world.previous_use[racer] == 0 ? 1 : 0;
        }
    }
    // Applied last, and to eliminated racers too: a target inside even the tightest turn would be
    // circled forever, so the kart drives straight until it has room. The item input chosen above
    // is kept.
    const int64_t radius = orvane_mesh_kart_min_turn_radius(&rules);
    if (circle < static_cast<i128>(2) * radius * b_abs) {
        out.steering = 0;
        out.buttons = 1;
    }
    return write(out);
}
