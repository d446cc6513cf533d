/*
 * Runs one 3D race from set-up to results: a tick takes the racers' inputs, moves them together
 * with optional item and course-actor worlds, and ranks them by course progress or by the Battle
 * state. The tick builds its result in a working copy of the race core, while the two worlds are
 * changed in place with their earlier state kept in the scratch, so a failing tick leaves the
 * committed race as it found it. Set-up runs init, then items, then actors, before the first tick.
 * The progress, result and checksum functions read the committed race.
 */
#include "race3d/race_session.h"

#include <cstring>
#include <initializer_list>

#include "base/fnv.h"
#include "base/message.h"
#include "course3d_actors/actor_tick.h"
#include "course3d_actors/capture.h"
#include "course3d_actors/contacts.h"
#include "course3d_physics/kart_contacts.h"
#include "race3d/time_trial.h"

namespace {

// Sizes the per-racer arrays here, so racer_count is checked against it before they are indexed.
// Many racer masks are stored in a uint8_t with one bit a racer, which fits because field_fits
// admits at most 8 racers.
constexpr uint32_t n_max = ORVANE_MESH_RACE_RACERS;
// The count includes the tick that ends the wait: set to 60 at the end of tick T, it stands at 1
// after T+59 and reaches 0 on T+60, when move_racers respawns the racer and goes on to its move.
constexpr uint32_t battle_respawn_wait = 60;

void clear_message(char* message, size_t size) {
    if (message != nullptr && size != 0) message[0] = '\0';
}

// The race may be null or have no course here, because fail also reports the calls that were
// refused for exactly that.
uint32_t course_id(const orvane_mesh_race_core* race) {
    return race != nullptr && race->course != nullptr ? race->course->course_id : 0;
}

// Hands the status back so that a caller can report and return in one statement. The steps of a
// tick pass the committed race and not the working copy, so the printed tick is one less than that
// of the tick being worked out.
int fail(const orvane_mesh_race_core* race, int status, uint32_t racer, const char* reason, char* message,
         size_t size) {
    tova_message(message, size, "3D race mode=%u course=%u tick=%u racer=%u: %s (%s)", race ? race->mode : 0,
                 course_id(race), race ? race->tick : 0, racer, orvane_mesh_status_name(status), reason);
    return status;
}

// Set-up failures print mode, course, tick and racer as 0.
int setup_fail(int status, uint32_t racer, const char* reason, char* message, size_t size) {
    return fail(nullptr, status, racer, reason, message, size);
}

// Keeps the budget result apart from the others, which all become invalid. Callers test for 0
// first, since a success passed in here would also come out as invalid.
int map_items(uint32_t result) {
    return result == ORVANE_MESH_ITEMS_BUDGET ? orvane_mesh_status_budget : orvane_mesh_status_invalid;
}

// Says which field sizes a mode accepts. A Versus race has no computer racers, so 3 humans need
// exactly 3 racers; Grand Prix and quick races take 1 human among 8; Battle may fill up with
// computer racers, such as 2 humans among 6. Humans hold the lowest indices, and racers from
// human_count up are driven by the computer.
bool field_fits(uint32_t mode, uint32_t humans, uint32_t racers) {
    switch (mode) {
        case orvane_mesh_mode_vs: return humans == racers && racers >= 2 && racers <= 4;
        case orvane_mesh_mode_gp:
        case orvane_mesh_mode_quick: return humans == 1 && racers == 8;
        case orvane_mesh_mode_battle: return humans >= 1 && humans <= 4 && racers >= 2 && racers <= 8 && humans <= racers;
        default: return false;
    }
}

// Guards the array indexing and the counters of a tick. The bound on the tick leaves room for the
// one increment a tick makes, so the counter can't wrap to 0, which the set-up functions read as a
// race not yet started.
bool invariants(const orvane_mesh_race_core& r) {
    return r.racer_count >= 2 && r.racer_count <= n_max && r.human_count >= 1 && r.human_count <= r.racer_count &&
           r.finished_count <= r.racer_count && r.tick < UINT32_MAX;
}

// A racer without rules of its own falls back to the race's shared ones. Code that needs one
// racer's rules should come through here, since racer_rules holds null for such a racer.
const orvane_mesh_kart_rules* rules_of(const orvane_mesh_race_core& r, uint32_t i) {
    return r.racer_rules[i] != nullptr ? r.racer_rules[i] : r.kart_rules;
}

bool battle(const orvane_mesh_race_core& r) { return r.mode == orvane_mesh_mode_battle; }

// Describes the race to the item world. The result is a snapshot: the two Battle masks follow the
// balloons and eliminations at the time of the call, so a configuration made before a balloon pops
// no longer fits afterwards, and battle_results makes a fresh one for that case.
orvane_mesh_items_config item_config(const orvane_mesh_race_core& r) {
    orvane_mesh_items_config c{};
    c.course = r.course;
    c.item_rules = r.item_rules;
    c.kart_rules = r.kart_rules;
    c.mode = r.mode;
    c.racer_count = static_cast<uint8_t>(r.racer_count);
    // Humans hold the lowest indices, so the mask is a run of low bits: 3 humans give (1 << 3) - 1
    // = 7, bits 0 to 2.
    c.local_mask = static_cast<uint8_t>((1u << r.human_count) - 1);
    if (battle(r))
        for (uint32_t i = 0; i < r.racer_count; ++i) {
            if (r.battle.balloons[i] == 0) c.out_mask = static_cast<uint8_t>(c.out_mask | (1u << i));
            if (r.battle.elimination[i].eliminated != 0) c.bomb_mask = static_cast<uint8_t>(c.bomb_mask | (1u << i));
        }
    c.collision_mesh = r.collision_mesh;
    return c;
}

// Copies just the records in use, capped at the array's size. The count is carried over uncapped,
// so a reader has to stop at both the count and ORVANE_MESH_ITEM_EVENTS, as the loops over item
// events here do.
void copy_item_events(orvane_mesh_item_events& to, const orvane_mesh_item_events& from) {
    const uint32_t n = from.count < ORVANE_MESH_ITEM_EVENTS ? from.count : ORVANE_MESH_ITEM_EVENTS;
    std::memcpy(to.events, from.events, sizeof(orvane_mesh_item_event) * n);
    to.count = from.count;
}

// floor(a x 65536 / b) clamped to 0..65536: one division (in 64 bits while a x 65536 fits), the
// same quotient as sixteen steps of restoring division.
uint32_t fraction_q16(int64_t a, int64_t b) {
    // The early returns give the clamp and also keep a zero or negative divisor away from the
    // division. With a = 1 and b = 3 the result is 65536 / 3 = 21845, rounded down.
    if (a < 1 || b < 1) return 0;
    if (a >= b) return 65536;
    const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
    // Below 2^48 the shift by 16 stays within 64 bits. Larger values take the 128-bit path, which
    // gives the same quotient at a higher cost.
    if (ua < (uint64_t{1} << 48)) return static_cast<uint32_t>((ua << 16) / ub);
    return static_cast<uint32_t>((static_cast<unsigned __int128>(ua) << 16) / ub);
}

// A racer's progress on the gate tables `gates` and `edges`.
uint64_t progress_on(const orvane_mesh_race_core& race, uint32_t racer, const orvane_course_3d_table_view* gates,
                     const orvane_course_3d_table_view* edges) {
    const orvane_mesh_time_trial& run = race.racers[racer];
    // Whole stages weigh 65536 each, so the fraction added at the end can't lift a racer past the
    // start of the next stage. With 4 stages a lap, a racer with 1 lap and stage 2 has (1 x 4 + 2)
    // x 65536 = 393216, and halfway to the next gate it has 32768 more, 425984.
    const uint64_t base = (uint64_t{run.laps} * race.lap_stages + run.stage) * 65536u;
    // Without a current gate, or with one the table can't supply, the racer is still ranked, by
    // its whole stages alone.
    orvane_course_3d_checkpoint_info gate{};
    if (run.checkpoint < 0 || orvane_course_3d_checkpoint_in(gates, static_cast<uint32_t>(run.checkpoint), &gate) != 1)
        return base;
    const int64_t p[3] = {run.kart.position.x, run.kart.position.y, run.kart.position.z};
    bool any = false;
    uint64_t best_d2 = 0;
    uint32_t best_f = 0;
    // A gate may lead to several others where the course branches. The racer is projected onto the
    // line from this gate to each successor, and the line it is nearest to decides the fraction. A
    // successor that can't be read is skipped, and with none left the fraction stays 0.
    for (uint32_t e = 0; e < gate.edge_count; ++e) {
        uint32_t target = 0;
        orvane_course_3d_checkpoint_info next{};
        if (orvane_course_3d_checkpoint_edge_in(edges, gate.edge_first + e, &target) != 1 ||
            orvane_course_3d_checkpoint_in(gates, target, &next) != 1)
            continue;
        int64_t seg[3], off[3];
        for (int c = 0; c < 3; ++c) {
            seg[c] = int64_t{next.centre[c]} - gate.centre[c];
            off[c] = p[c] - gate.centre[c];
        }
        // The quotient of these two is how far along the line the racer's projection falls. For a
        // line of (100, 0, 0) and an offset of (25, 10, 0), dot is 2500 and len is 10000, so f is
        // 16384, a quarter of the way. A racer behind the gate has a negative dot and gets 0; two
        // gates with the same centre give len 0 and also 0.
        const int64_t dot = off[0] * seg[0] + off[1] * seg[1] + off[2] * seg[2];
        const int64_t len = seg[0] * seg[0] + seg[1] * seg[1] + seg[2] * seg[2];
        const uint32_t f = fraction_q16(dot, len);
        uint64_t d2 = 0;
        for (int c = 0; c < 3; ++c) {
            // Finds the point on the line at that fraction, so the distance is measured to the
            // segment and not to its endless extension. In the example above the point lies 25
            // along the line and the squared distance is 10 x 10 = 100.
            const int64_t at = gate.centre[c] + seg[c] * f / 65536;
            const int64_t d = p[c] - at;
            d2 += static_cast<uint64_t>(d * d);
        }
        // On equal distances the larger fraction wins, so the result doesn't depend on the order
        // of the edges in the table.
        if (!any || d2 < best_d2 || (d2 == best_d2 && f > best_f)) {
            any = true;
            best_d2 = d2;
            best_f = f;
        }
    }
    return base + best_f;
}

// Inserts racers in index order: finished racers by finish rank ahead of unfinished ones by progress.
void progress_standings(orvane_mesh_race_core& r) {
    uint64_t progress[n_max] = {};
    // The gate tables once for every racer.
    const orvane_course_3d_table_view* gates = orvane_course_3d_table(r.course, orvane_course_3d_tag("CPNT"));
    const orvane_course_3d_table_view* edges = orvane_course_3d_table(r.course, orvane_course_3d_tag("CPED"));
    for (uint32_t i = 0; i < r.racer_count; ++i) progress[i] = progress_on(r, i, gates, edges);
    uint8_t order[n_max];
    for (uint32_t i = 0; i < r.racer_count; ++i) {
        // Tells whether racer i stays behind racer j, who is already in the order. Equal progress
        // counts as staying behind, so ties go to the lower index: progress 5, 9, 9 for racers 0,
        // 1, 2 gives the order 1, 2, 0.
        const auto goes_after = [&](uint32_t j) {
            if (r.finish_rank[i] != 0) return r.finish_rank[j] != 0 && r.finish_rank[j] <= r.finish_rank[i];
            return r.finish_rank[j] != 0 || progress[j] >= progress[i];
        };
        uint32_t k = i;
        while (k > 0 && !goes_after(order[k - 1])) {
            order[k] = order[k - 1];
            --k;
        }
        order[k] = static_cast<uint8_t>(i);
    }
    // Stores the same result both ways round: the order is indexed by place from 0 and holds
    // racers, the rank is indexed by racer and holds places from 1. Both must be written together
    // to stay inverse to each other.
    for (uint32_t k = 0; k < r.racer_count; ++k) {
        r.standings_order[k] = order[k];
        r.standings_rank[order[k]] = static_cast<uint8_t>(k + 1);
    }
}

// Appends a racer to the finishing order. The rank starts at 1 because 0 marks a racer without a
// place. The caller makes sure that the racer has no place yet and that finished_count is below
// racer_count, or the write would leave the used part of the order.
void give_place(orvane_mesh_race_core& r, uint32_t racer) {
    r.finish_order[r.finished_count] = static_cast<uint8_t>(racer);
    r.finish_rank[racer] = static_cast<uint8_t>(r.finished_count + 1);
    r.finished_count += 1;
}

// The return value tells whether the course could be read, and the flag tells whether it names
// item rules. A course without properties is a plain success with nothing declared, and an id of 0
// counts as not declared too.
bool declared_item_rules(const orvane_course_3d* course, const orvane_course_3d_meta_info& meta, bool* declared,
                         char* message, size_t size) {
    *declared = false;
    if (meta.property_count == 0) return true;
    uint32_t id = 0;
    if (orvane_course_3d_item_rules(course, &id, message, size) != 1) return false;
    *declared = id != 0;
    return true;
}

// Tells whether the course has an actor kind that calls for the strong-hit step. Without one,
// prepare_items skips that step and strong_mask stays 0.
bool strong_hitters(const orvane_mesh_course_actors_config& c) {
    return c.cannonballs.count + c.falling_stars.count + c.thunderclouds.count + c.gearnots.count != 0;
}

// The tick's shared state: the committed race (messages print its tick), its working copy and
// the local buffers.
struct tick_work {
    const orvane_mesh_race* race;
    orvane_mesh_race_core w;
    orvane_mesh_race_worlds* s;             // the race's scratch: the worlds as they were, and this tick's events
    orvane_mesh_items* items;               // the race's item world, worked on in place
    orvane_mesh_course_actors* world;       // the race's actor world, worked on in place
    const orvane_mesh_items* items_before;  // the item world as the tick found it
    // Steering sits in the low 16 bits and the buttons in the high 16. Entries for humans come
    // from the caller, and computer_inputs fills those of computer racers and replaces those of
    // Ramshot riders.
    uint32_t input[n_max];
    // Bytes 0 to 2 are use item, aim down and aim up. Byte 3 is set by prepare_items for a racer
    // who is waiting to respawn in Battle, has just pressed button bit 8, or is crushed, spun by a
    // strong hit or captured.
    uint8_t item_in[n_max][4];
    orvane_mesh_kart_effects effects[n_max];
    orvane_mesh_tick_report report[n_max];
    // The racers as they stood before this tick's moves. The coin turn in resolve gets them next
    // to the moved racers.
    orvane_mesh_time_trial before[n_max];
    // Each racer's view, made once a tick: the steps copy the run in and out around their calls.
    orvane_mesh_racer* views;
    orvane_mesh_items_config config;
    // These three masks hold one bit a racer and are filled by prepare_items. They stay 0 on a
    // tick that skips it, so move_racers applies no crush or strong-hit hold then.
    uint32_t recover_mask;
    uint32_t crush_mask;
    uint32_t strong_mask;
    // Set as the last act of prepare_items, so it also means that the effects and the item world
    // are ready for this tick. The later steps choose between the item path and the plain kart
    // path by it.
    bool items_active;
    bool trusted;  // the worlds are the ones the last committed racing tick checked and left
};

// Puts the worlds a tick works on in place back from the scratch as they were when the scope
// ends, unless the flags were cleared (a committed tick).
struct put_back_worlds {
    orvane_mesh_race* race;
    bool items;
    bool actors;
    ~put_back_worlds() {
        if (items) race->worlds.items = race->scratch.items;
        if (actors) orvane_mesh_course_actors_copy_live(&race->worlds.actor_world, &race->scratch.actor_world);
    }
};

// The race's worlds are the ones its last committed racing tick checked and left, at the ticks it
// left them, with the same actor configuration.
bool worlds_trusted(const orvane_mesh_race& race) {
    return race.worlds_checked != 0 && race.worlds_checked_actors == race.actors &&
           race.rules_checked_course == race.course &&
           race.worlds_checked_ticks[0] == race.tick && race.worlds_checked_ticks[1] == race.worlds.items.tick &&
           race.worlds_checked_ticks[2] == race.worlds.actor_world.tick;
}

// What a committed tick leaves for the next one: its worlds as checked, or nothing.
void keep_checked(orvane_mesh_race& race, bool checked) {
    race.worlds_checked = checked ? 1 : 0;
    race.worlds_checked_actors = checked ? race.actors : nullptr;
    race.worlds_checked_ticks[0] = checked ? race.tick : 0;
    race.worlds_checked_ticks[1] = checked ? race.worlds.items.tick : 0;
    race.worlds_checked_ticks[2] = checked ? race.worlds.actor_world.tick : 0;
}

// Gets both worlds ready before any racer moves. The order matters: the actor advance comes first,
// its crushes, spins and captures feed byte 3 of the item inputs, the item world then produces the
// effects, and capture admission reads the item status that leaves. The world changes made on the
// way are undone by the caller's put_back_worlds if a step fails.
int prepare_items(tick_work& t, const orvane_course_3d_item_input* item_inputs, char* message, size_t size) {
    orvane_mesh_race_core& w = t.w;
    const uint32_t n = w.racer_count;
    // Computer racers are left out because computer_inputs has already filled theirs in Battle.
    // With no item inputs from the caller the humans' bytes stay 0, so nobody uses an item by
    // accident.
    if (item_inputs != nullptr)
        for (uint32_t h = 0; h < w.human_count; ++h) {
            t.item_in[h][0] = item_inputs[h].use_item;
            t.item_in[h][1] = item_inputs[h].aim_down;
            t.item_in[h][2] = item_inputs[h].aim_up;
        }
    for (uint32_t i = 0; i < n; ++i) {
        // Takes the press and not the hold: button bit 8 must be down now and up in the racer's
        // previous buttons. Held over two ticks, it therefore counts on the first one alone.
        const bool pressed = ((t.input[i] >> 16) & 8u) != 0 && (w.racers[i].kart.previous_buttons & 8u) == 0;
        t.item_in[i][3] = (battle(w) && w.respawn_wait[i] != 0) || pressed ? 1 : 0;
        if (t.item_in[i][3] != 0) t.recover_mask |= 1u << i;
    }
    const orvane_mesh_course_actors_config* ac = w.actors;
    orvane_mesh_course_actors& world = *t.world;
    orvane_mesh_course_actor_events& events = t.s->actor_events;
    if (ac != nullptr) {
        // The world is worked on in place and put back unless the whole tick succeeds; one the
        // last committed tick checked and left is not checked again on entry (its
        // configuration with it).
        if (!(t.trusted ? orvane_actor_advance_trusted(*ac, w.collision_mesh, &world, w.racers, n, &events, message,
                                                       size)
                        : orvane_mesh_course_actors_advance_events_in_place(ac, w.collision_mesh, &world, w.racers,
                                                                            n, &events, message, size)))
            return orvane_mesh_status_invalid;
        // A recovering racer is let go by the actor world: its ghost bits are dropped here, its
        // damage cooldown is reset below, and it enters the crush and strong-hit steps as forced.
        world.touched_ghosts = static_cast<uint8_t>(world.touched_ghosts & ~t.recover_mask);
        world.released_ghosts = static_cast<uint8_t>(world.released_ghosts & ~t.recover_mask);
        orvane_mesh_course_racer_input drive[n_max] = {};
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t bit = 1u << i;
            const bool recover = (t.recover_mask & bit) != 0;
            if (recover) world.damage_cooldowns[i] = 0;
            const orvane_mesh_time_trial& run = w.racers[i];
            // Marks a racer that another state already controls, be it a recovery, a hold or the
            // grace after a hazard. The crush and strong-hit steps both receive it.
            const uint32_t forced = recover || run.kart.hold_ticks != 0 || run.hazard_grace != 0 ? 1 : 0;
            if (ac->dolmars.count != 0) {
                uint32_t crushed = 0;
                int32_t animation = 0;
                if (!orvane_mesh_course_crush_tick(&ac->crush, &world.crush[i], forced, &crushed, &animation, message,
                                                   size))
                    return orvane_mesh_status_invalid;
                if (crushed != 0) {
                    t.crush_mask |= bit;
                    t.item_in[i][3] = 1;
                    events.crush_racers = static_cast<uint8_t>(events.crush_racers | bit);
                }
            }
            if (strong_hitters(*ac)) {
                uint32_t spun = 0;
                if (!orvane_mesh_course_strong_hit_tick(&world.strong_hits[i], run.kart.grounded, forced, &spun))
                    return fail(t.race, orvane_mesh_status_invalid, i, "source strong-hit turn", message, size);
                if (spun != 0) {
                    t.strong_mask |= bit;
                    t.item_in[i][3] = 1;
                }
            }
            // Reads the captures that were already running. Those admitted later in this function
            // are too late for this array and are written into the item world's own inputs
            // instead.
            if (world.captures[i].ticks != 0) t.item_in[i][3] = 1;
            drive[i] = {static_cast<uint16_t>(t.input[i] & 0xFFFFu), static_cast<uint16_t>(t.input[i] >> 16)};
        }
        // The advance above checked the configuration this tick.
        if (!orvane_actor_prepare_drive_in(*ac, &world, t.items, drive, w.racers, n, &events, message, size))
            return orvane_mesh_status_invalid;
    }
    // The item world is worked on in place and put back unless the whole tick succeeds.
    const uint32_t r =
        t.trusted ? orvane_mesh_items_prepare_tick_trusted(t.items, &t.config, w.racers, &t.item_in[0][0],
                                                           w.standings_order, t.effects, &t.s->item_events, message,
                                                           size)
                  : orvane_mesh_items_prepare_tick_in_place(t.items, &t.config, w.racers, &t.item_in[0][0],
                                                            w.standings_order, t.effects, &t.s->item_events, message,
                                                            size);
    // Nonzero means failure here, the opposite of the actor calls around it, which return zero
    // when they fail.
    if (r != 0) return map_items(r);
    if (ac != nullptr) {
        if (!orvane_mesh_course_capture_admit(ac, &world, w.course, w.kart_rules, w.item_rules, &t.items->status,
                                              w.racers, n, static_cast<uint8_t>(t.recover_mask), &events, message,
                                              size))
            return orvane_mesh_status_invalid;
        // Runs after admission so that a capture begun on this tick counts at once. The item
        // prepare has already taken item_in, so a change there would have no effect and byte 3 is
        // set in the item world itself. The coin effect also has to wait, since it adjusts the
        // effects that prepare produced.
        for (uint32_t i = 0; i < n; ++i) {
            if (world.captures[i].ticks != 0) t.items->inputs[i][3] = 1;
            if (!orvane_mesh_course_coins_effect(&ac->coins, &world.coins, w.mode, i, &t.effects[i]))
                return fail(t.race, orvane_mesh_status_invalid, i, "coin speed cap", message, size);
        }
    }
    t.items_active = true;
    return 0;
}

// Step 10: every racer's move (Battle respawn waits, capture, crush and strong-hit holds).
int move_racers(tick_work& t, char* message, size_t size) {
    orvane_mesh_race_core& w = t.w;
    const orvane_mesh_course_actors_config* ac = w.actors;
    std::memcpy(t.before, w.racers, sizeof t.before);
    for (uint32_t i = 0; i < w.racer_count; ++i) {
        const uint32_t bit = 1u << i;
        orvane_mesh_racer& view = t.views[i];
        view.run = w.racers[i];
        orvane_mesh_tick_report& report = t.report[i];
        report = {};
        // A value of -1 means that no finish was recorded in this tick. The cleared report also
        // leaves may_touch at 0, so a racer who sits out the tick takes part in no pair contact.
        report.finish_fraction = -1;
        if (battle(w) && w.respawn_wait[i] != 0) {
            w.respawn_wait[i] -= 1;
            if (w.respawn_wait[i] != 0) {
                // A waiting racer skips its move, but its clocks must keep step with the others.
                // The buttons are stored too, so that one held through the wait isn't taken for a
                // new press afterwards.
                w.racers[i].tick += 1;
                if (w.racers[i].phase == orvane_mesh_phase_racing) w.racers[i].run_ticks += 1;
                w.racers[i].kart.previous_buttons = static_cast<uint16_t>(t.input[i] >> 16);
                continue;
            }
            const int status = orvane_mesh_racer_respawn(&view, message, size);
            if (status != 0) return status;
            // Marks the respawn as a freeze under way. Once the kart has no hold left and is on
            // the ground, battle_results ends it and passes it on as a hit.
            w.freeze_started[i] = 1;
        }
        // A capture that holds the racer has already written its run, so the normal move is
        // skipped. A racer flagged in capture_byte but not held still moves, without control and
        // with its drift cancelled.
        uint32_t held = 0;
        if (t.items_active && ac != nullptr) {
            if (!orvane_mesh_course_capture_move(ac, t.world, i, &view.run, t.input[i], &report, &held,
                                                 &t.s->actor_events, message, size))
                return orvane_mesh_status_invalid;
            if (held == 0 && ((t.s->actor_events.capture_byte >> i) & 1u) != 0) {
                t.effects[i].cancel_drift = 1;
                t.effects[i].no_control = 1;
            }
        }
        if (held == 0) {
            if (t.crush_mask & bit) orvane_mesh_course_crush_hold(&view.run.kart, &t.effects[i]);
            if (t.strong_mask & bit) {
                const int status = orvane_mesh_course_strong_hit_hold(&view.run.kart, &t.effects[i]);
                if (status != 0) return fail(t.race, status, i, "strong-hit hold projection", message, size);
            }
            // The tick's entry checked every racer's rules (the race's and the owners' check).
            const int status = orvane_mesh_racer_move_effects_checked(
                &view, t.input[i], t.items_active ? &t.effects[i] : nullptr, &report, message, size);
            if (status != 0) return status;
        }
        w.racers[i] = view.run;
    }
    return 0;
}

// Steps 12 to 15: racer pairs, hazard hits, the items' and actors' resolve, slipstream.
int resolve(tick_work& t, char* message, size_t size) {
    orvane_mesh_race_core& w = t.w;
    const uint32_t n = w.racer_count;
    // The prepare step checked the item world and its configuration on entry (or took them as
    // checked from a committed tick) and checked what it left; since then only this tick's own
    // steps wrote the racers (their moves) and the item status (capture admission), and each pair
    // step and the resolve check those in what they leave. Every pair step takes them as checked.
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = i + 1; j < n; ++j) {
            if (t.report[i].may_touch == 0 || t.report[j].may_touch == 0) continue;
            if (t.items_active) {
                uint8_t observed = 0;
                const uint32_t r = orvane_mesh_items_pair_observed_checked(t.items, &t.config, w.racers, i, j,
                                                                           &t.s->item_events, &observed, message,
                                                                           size);
                if (r != 0) return map_items(r);
            } else {
                const int status =
                    orvane_mesh_karts_contact(&w.racers[i].kart, rules_of(w, i), &w.racers[j].kart, rules_of(w, j));
                if (status != 0) return fail(t.race, status, i, "kart pair contact", message, size);
            }
        }
    if (t.items_active) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* flags = t.report[i].events.flags;
            // Passes on a hazard hit just when its reaction is 2 or more; weaker ones leave the
            // item status alone. This has to come before the items' resolve, which reads that
            // status.
            if (flags[orvane_mesh_event_hazard] == 0 || flags[orvane_mesh_event_hazard_reaction] < 2) continue;
            uint32_t outcome = 0;
            if (orvane_mesh_item_status_damage(&t.items->status, w.item_rules, i, 1, &outcome) != 0)
                return fail(t.race, orvane_mesh_status_invalid, i, "hazard hit status", message, size);
        }
        // The world and the racers are what this tick's own steps left since the prepare step
        // checked them and the configuration on entry (or took them as checked from a committed
        // tick); the resolve checks what it leaves.
        const uint32_t r = orvane_mesh_items_resolve_after_move_trusted(t.items, &t.config, w.racers,
                                                                        &t.s->item_events, message, size, t.trusted);
        if (r != 0) return map_items(r);
        const orvane_mesh_course_actors_config* ac = w.actors;
        if (ac != nullptr) {
            orvane_mesh_course_actor_events& events = t.s->actor_events;
            // The actor resolve below receives the events, so the racers' current sizes have to be
            // in them before it runs.
            for (uint32_t i = 0; i < n; ++i) events.body_scales[i] = t.effects[i].size_scale;
            const orvane_mesh_item_events& ie = t.s->item_events;
            if (ac->pier_fantels.count != 0)
                for (uint32_t e = 0; e < ie.count && e < ORVANE_MESH_ITEM_EVENTS; ++e)
                    if (ie.events[e].kind == ORVANE_MESH_ITEM_EVENT_HAUNT && ie.events[e].other < n)
                        events.ghost_item_racers = static_cast<uint8_t>(events.ghost_item_racers | (1u << ie.events[e].other));
            // The world is put back unless the tick succeeds, and its advance this tick checked the configuration.
            if (!orvane_mesh_course_actors_resolve_in_place(ac, t.world, t.items, &t.config, w.racers, n,
                                                            &events, message, size))
                return orvane_mesh_status_invalid;
            // Runs after the item and actor resolves, because the coin turn compares the item
            // world as the tick found it with the one they leave, and the racers before their move
            // with the racers now.
            if (ac->coins.placement_count != 0) {
                int32_t scales[ORVANE_MESH_COIN_RACERS] = {};
                for (uint32_t i = 0; i < n && i < ORVANE_MESH_COIN_RACERS; ++i)
                    scales[i] = static_cast<int32_t>(t.effects[i].size_scale);
                orvane_mesh_coin_outcome outcomes[ORVANE_MESH_COIN_MAX_OUTCOMES];
                orvane_mesh_coin_item_tick tick{};
                if (!orvane_mesh_coin_item_tick_fill(t.items_before, t.items, &ie, outcomes, &tick))
                    return fail(t.race, orvane_mesh_status_invalid, 0, "coin item tick", message, size);
                if (!orvane_mesh_course_coin_turn(&ac->coins, &t.world->coins, w.mode, w.kart_rules, scales,
                                                  t.before, w.racers, n, &tick, 0, &events.coin_turn, message, size))
                    return orvane_mesh_status_invalid;
            }
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t drafting = 0;
        for (uint32_t j = 0; j < n && drafting == 0; ++j) {
            // Nobody can be followed in the slipstream until 301 ticks into their run. The search
            // for a racer to follow stops at the first match, as the result is just a flag.
            if (j == i || w.racers[j].phase != orvane_mesh_phase_racing || w.racers[j].run_ticks < 301) continue;
            drafting = orvane_mesh_kart_drafting_checked(&w.racers[i].kart, rules_of(w, i), &w.racers[j].kart,
                                                         rules_of(w, j), w.tick % 5) == 1
                           ? 1
                           : 0;
        }
        w.racers[i].kart.drafting = drafting;
    }
    return 0;
}

// Step 16: publication and this tick's finishers.
int publish(tick_work& t, char* message, size_t size) {
    orvane_mesh_race_core& w = t.w;
    uint32_t finishers[n_max];
    uint32_t count = 0;
    for (uint32_t i = 0; i < w.racer_count; ++i) {
        orvane_mesh_racer& view = t.views[i];
        view.run = w.racers[i];
        const int status = orvane_mesh_racer_publish(&view, &t.report[i], message, size);
        if (status != 0) return status;
        w.racers[i] = view.run;
        if (w.finish_rank[i] != 0 || w.racers[i].phase != orvane_mesh_phase_finished) continue;
        uint32_t k = count++;
        // Keeps this tick's finishers sorted by how early in the tick they crossed. If racer 0
        // finishes with fraction 900 and racer 2 with 300, the list becomes 2, 0 and racer 2 gets
        // the better place. Equal fractions keep index order, because the comparison is strict.
        while (k > 0 && t.report[finishers[k - 1]].finish_fraction > t.report[i].finish_fraction) {
            finishers[k] = finishers[k - 1];
            --k;
        }
        finishers[k] = i;
    }
    for (uint32_t k = 0; k < count && w.finished_count < w.racer_count; ++k) give_place(w, finishers[k]);
    return 0;
}

// Step 17 in Battle: falls, bomb contacts and damage become hits, then the Battle steps.
int battle_results(tick_work& t, char* message, size_t size) {
    orvane_mesh_race_core& w = t.w;
    const orvane_mesh_race& committed = *t.race;
    const uint32_t n = w.racer_count;
    // Starts from the freezes that ended on the last committed tick, so a fall costs its hit one
    // tick after the kart is back on the ground. This tick's own endings go into the mask cleared
    // below and count on the next tick.
    uint32_t hits = committed.freeze_ended_mask;
    if (w.actors != nullptr) hits |= t.s->actor_events.strong_hit_racers;
    w.freeze_ended_mask = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const orvane_mesh_kart_state& k = w.racers[i].kart;
        // A freeze starts when the hold goes from zero to nonzero within this tick, and ends when
        // the hold is gone and the kart is grounded. A kart whose hold runs out in the air stays
        // marked until it lands.
        if (k.hold_ticks != 0 && committed.racers[i].kart.hold_ticks == 0) w.freeze_started[i] = 1;
        if (w.freeze_started[i] != 0 && k.hold_ticks == 0 && k.grounded != 0) {
            w.freeze_started[i] = 0;
            w.freeze_ended_mask = static_cast<uint8_t>(w.freeze_ended_mask | (1u << i));
        }
    }
    w.battle_output = {};
    if (t.items_active) {
        const orvane_mesh_item_events& ie = t.s->item_events;
        for (uint32_t e = 0; e < ie.count && e < ORVANE_MESH_ITEM_EVENTS; ++e) {
            const orvane_mesh_item_event& ev = ie.events[e];
            if (ev.other >= n) continue;
            // An eliminated racer who touches someone as a bomb is taken out for the respawn wait
            // and stopped dead. The test for a wait of 0 keeps a second contact in the same tick
            // from starting the count again.
            if (ev.kind == ORVANE_MESH_ITEM_EVENT_BOMB_CONTACT && w.battle.elimination[ev.other].eliminated != 0 &&
                w.respawn_wait[ev.other] == 0) {
                w.respawn_wait[ev.other] = battle_respawn_wait;
                orvane_mesh_kart_state& k = w.racers[ev.other].kart;
                k.velocity = {0, 0, 0};
                k.speed = 0;
                k.steering = 0;
                for (uint32_t& m : k.mini_turbo_ticks) m = 0;
                k.dash_ticks = 0;
                k.drift_direction = 0;
            } else if (ev.kind == ORVANE_MESH_ITEM_EVENT_DAMAGED && w.battle.balloons[ev.other] != 0) {
                hits |= 1u << ev.other;
            }
        }
    }
    // Drops bits beyond the field before the Battle step sees them: with 4 racers the mask is 15.
    hits &= (1u << n) - 1;
    // Racer 0 stands for the whole field here. The step is left out on the ticks where racing
    // starts or ends, as both the committed and the new state must be racing.
    if (committed.racers[0].phase == orvane_mesh_phase_racing && w.racers[0].phase == orvane_mesh_phase_racing) {
        char text[160] = "";
        if (!orvane_mesh_battle_step(&w.battle, w.tick, hits, &w.battle_output, text, sizeof text)) {
            tova_message(message, size, "%s", text);
            return orvane_mesh_status_invalid;
        }
    }
    // The tick's own configuration was made before the balloon popped and still counts its owner
    // as active, so the clean-up needs one built from the new Battle state.
    if (w.items_enabled != 0 && w.battle_output.popped != 0) {
        const orvane_mesh_items_config fresh = item_config(w);
        const uint32_t r = orvane_mesh_items_clear_inactive(t.items, &fresh, &t.s->item_events, message, size);
        if (r != 0) return map_items(r);
    }
    for (uint32_t k = 0; k < n; ++k) {
        w.standings_order[k] = w.battle.order[k];
        w.standings_rank[k] = w.battle.rank[k];
    }
    // The final places repeat the Battle order, and every racer gets one, which is why
    // finished_count jumps straight to the full field.
    if (w.battle.over != 0) {
        for (uint32_t k = 0; k < n; ++k) {
            w.finish_order[k] = w.battle.order[k];
            w.finish_rank[k] = w.battle.rank[k];
        }
        w.finished_count = n;
        w.over = 1;
    }
    return 0;
}

// The two endings sit on either side of the standings on purpose. Versus gives its last place
// first, so that the standings include it; Grand Prix and quick races copy the finished standings
// into the places, so they need them up to date.
void race_results(orvane_mesh_race_core& w) {
    // The race ends when one racer is left: with 4 racers, the third finish brings 3 + 1 >= 4. The
    // one left over gets the last place and a mark, so that no finish time is reported for it.
    if (w.mode == orvane_mesh_mode_vs && w.finished_count + 1 >= w.racer_count) {
        for (uint32_t i = 0; i < w.racer_count; ++i)
            if (w.finish_rank[i] == 0) {
                give_place(w, i);
                w.placed_at_end[i] = 1;
            }
        w.over = 1;
    }
    progress_standings(w);
    // The race ends with the one human, racer 0. The remaining racers are placed by where they
    // are, and keep their unfinished phase, by which orvane_mesh_race_result_ticks knows to
    // estimate their times.
    if ((w.mode == orvane_mesh_mode_gp || w.mode == orvane_mesh_mode_quick) &&
        w.racers[0].phase == orvane_mesh_phase_finished) {
        for (uint32_t k = 0; k < w.racer_count; ++k) {
            w.finish_order[k] = w.standings_order[k];
            w.finish_rank[k] = w.standings_rank[k];
        }
        w.over = 1;
    }
}

// Steps 1 and 2: what the committed race must hold before a tick may start.
int check_owners(const orvane_mesh_race& race, const uint32_t* inputs, const orvane_course_3d_item_input* item_inputs,
                 bool* declared_out, bool* actors_declared_out, char* message, size_t size) {
    const orvane_mesh_race_core& r = race;
    orvane_course_3d_meta_info meta{};
    if (r.items_enabled > 1 || orvane_course_3d_meta(r.course, &meta) != 1)
        return fail(&r, orvane_mesh_status_invalid, 0, "item metadata", message, size);
    // The course is read-only: its item rules, checked by a committed tick, stand as checked.
    bool declared = r.rules_checked_course == r.course && r.items_declared != 0;
    if (r.rules_checked_course != r.course && !declared_item_rules(r.course, meta, &declared, message, size))
        return orvane_mesh_status_invalid;
    // Uses the answer stored with the course at the last commit, in the same way as the item rules
    // above. A new course pointer makes both be read again.
    const bool actors_declared = r.rules_checked_course == r.course
                                     ? r.actors_declared != 0
                                     : orvane_mesh_time_trial_declares_actors(r.course) != 0;
    if (r.actors == nullptr && actors_declared)
        return fail(&r, orvane_mesh_status_unsupported, 0, "declared source actor owner not enabled", message, size);
    *actors_declared_out = actors_declared;
    if (r.actors != nullptr) {
        const orvane_mesh_course_actors_config& ac = *r.actors;
        // Actors normally need the item world. The exception is a configuration with a sky whose
        // other parts don't call for items, and such a race may run with items off.
        const bool sky_only_ok = ac.sky.present != 0 && !orvane_mesh_course_actors_needs_items(&ac);
        // A world the last committed tick checked and left matches the configuration it used.
        if (ac.course_id != r.course->course_id || (r.items_enabled == 0 && !sky_only_ok) ||
            (!worlds_trusted(race) && !orvane_mesh_course_actors_match(&race.worlds.actor_world, &ac)))
            return fail(&r, orvane_mesh_status_invalid, 0, "actor profile rebind", message, size);
    }
    if (declared && r.items_enabled == 0)
        return fail(&r, orvane_mesh_status_unsupported, 0, "declared MIR item owner not enabled", message, size);
    if (r.items_enabled != 0 && (r.item_rules == nullptr || !orvane_mesh_item_rules_valid(r.item_rules) ||
                                 !orvane_mesh_item_speeds_fit(r.kart_rules, r.item_rules)))
        return fail(&r, orvane_mesh_status_invalid, 0, "item profile rebind", message, size);
    for (uint32_t i = 0; i < r.racer_count; ++i) {
        const orvane_mesh_kart_rules* rules = r.racer_rules[i];
        if (rules != nullptr && (!orvane_mesh_kart_rules_valid(rules) ||
                                 (r.items_enabled != 0 && !orvane_mesh_item_speeds_fit(rules, r.item_rules))))
            return fail(&r, orvane_mesh_status_invalid, i, "driver profile rebind", message, size);
    }
    for (uint32_t h = 0; h < r.human_count; ++h) {
        // Allows four button bits, 0 to 3, so a button part of 16 or more is refused. The low 16
        // bits carry steering and may hold any value.
        bool ok = (inputs[h] >> 16) <= 15;
        if (ok && r.items_enabled != 0 && item_inputs != nullptr)
            ok = item_inputs[h].use_item <= 1 && item_inputs[h].aim_down <= 1 && item_inputs[h].aim_up <= 1;
        if (!ok) return fail(&r, orvane_mesh_status_invalid, h, "input", message, size);
    }
    *declared_out = declared;
    return 0;
}

// Steps 5 and 6: the inputs of Ramshot riders and computer racers. The tick's entry checked every
// racer's kart rules.
int computer_inputs(tick_work& t, char* message, size_t size) {
    const orvane_mesh_race& committed = *t.race;
    orvane_mesh_race_core& w = t.w;
    w.route_mask = 0;
    const auto drive_word = [](const orvane_mesh_drive_input& d, uint32_t buttons) {
        // Steering is narrowed to 16 bits first, so a negative value doesn't spread its sign into
        // the buttons: steering -1 with buttons 1 gives 0x0001FFFF.
        return static_cast<uint32_t>(static_cast<uint16_t>(d.steering)) | (buttons << 16);
    };
    if (w.items_enabled != 0 && !battle(w))
        for (uint32_t h = 0; h < w.human_count; ++h) {
            if (committed.worlds.items.status.racers[h].bullet_left == 0) continue;
            const orvane_mesh_racer& view = t.views[h];
            orvane_mesh_cpu cpu = committed.cpu[h];
            // A route bit from the last tick means the rider's driving state can simply go on.
            // Without it the ride has just begun, and the state is set up anew from where the kart
            // is now.
            if (((committed.route_mask >> h) & 1u) == 0 && orvane_mesh_cpu_init(&cpu, &view, -1, nullptr, 0) != 0)
                return fail(t.race, orvane_mesh_status_invalid, h, "Ramshot route", message, size);
            orvane_mesh_drive_input d{};
            const int status = orvane_mesh_cpu_input_checked(&cpu, &view, &d, message, size);
            if (status != 0) return status;
            w.cpu[h] = cpu;
            // Bit 0 is forced on, bits 1 and 2 come from the computer driver, and bit 3 is
            // dropped. Buttons of 14 thus become (14 & 6) | 1 = 7.
            t.input[h] = drive_word(d, (d.buttons & 6u) | 1u);
            w.route_mask = static_cast<uint8_t>(w.route_mask | (1u << h));
        }
    for (uint32_t i = w.human_count; i < w.racer_count; ++i) {
        if (battle(w)) {
            orvane_course_3d_item_input item{};
            const int status = orvane_mesh_battle_pilot(&committed, i, &t.input[i], &item, message, size);
            if (status != 0) return status;
            t.item_in[i][0] = item.use_item;
            t.item_in[i][1] = item.aim_down;
            t.item_in[i][2] = item.aim_up;
            continue;
        }
        const orvane_mesh_racer& view = t.views[i];
        orvane_mesh_drive_input d{};
        const int status = orvane_mesh_cpu_input_checked(&w.cpu[i], &view, &d, message, size);
        if (status != 0) return status;
        t.input[i] = drive_word(d, d.buttons);
    }
    return 0;
}

}  // namespace

// The view is a value and holds its own copy of the racer's run. Changes made through it reach the
// race when a caller copies the run back, as move_racers and publish do.
orvane_mesh_racer orvane_mesh_race_view(const orvane_mesh_race_core& race, uint32_t racer) {
    orvane_mesh_racer v{};
    v.course = race.course;
    v.rules = rules_of(race, racer);
    v.fall_height = race.fall_height;
    v.grid = race.grid[racer];
    v.mode = race.mode;
    v.run = race.racers[racer];
    v.collision_mesh = race.collision_mesh;
    return v;
}

uint64_t orvane_mesh_race_progress(const orvane_mesh_race_core& race, uint32_t racer) {
    // The gate tables once for the gate and all its successors.
    return progress_on(race, racer, orvane_course_3d_table(race.course, orvane_course_3d_tag("CPNT")),
                       orvane_course_3d_table(race.course, orvane_course_3d_tag("CPED")));
}

// Builds the whole race in a local core and writes the output once nothing can fail any more, so a
// refused set-up leaves an existing race alone. The course and the rules are kept as pointers and
// have to outlive the race.
int orvane_mesh_race_init_mode(orvane_mesh_race* out, const orvane_course_3d* course,
                               const orvane_mesh_kart_rules* kart_rules, uint32_t mode, uint32_t human_count,
                               uint32_t racer_count, const int32_t* grid_values, char* message, size_t message_size) {
    if (out == nullptr || course == nullptr || kart_rules == nullptr || !orvane_mesh_kart_rules_valid(kart_rules) ||
        !field_fits(mode, human_count, racer_count))
        return setup_fail(orvane_mesh_status_invalid, 0, "mode/field setup", message, message_size);
    orvane_mesh_race_core r{};
    r.course = course;
    r.kart_rules = kart_rules;
    r.mode = mode;
    r.human_count = human_count;
    r.racer_count = racer_count;
    std::memset(r.finish_order, ORVANE_MESH_RACE_NO_PLACE, sizeof r.finish_order);
    for (uint32_t i = 0; i < racer_count; ++i) {
        // Without grid values racer i starts from slot i. Given slots must differ from one
        // another; looking back at the earlier racers is enough, since each new slot is tested
        // against all of them.
        const int32_t g = grid_values != nullptr ? grid_values[i] : static_cast<int32_t>(i);
        for (uint32_t j = 0; j < i; ++j)
            if (r.grid[j] == g) return setup_fail(orvane_mesh_status_invalid, i, "duplicate grid", message, message_size);
        orvane_mesh_racer view{};
        const int status = orvane_mesh_racer_init(&view, course, kart_rules, g, mode, message, message_size);
        if (status != 0) return status;
        r.grid[i] = g;
        // The view's fall height comes from the racer's init and is kept once for the race, from
        // where orvane_mesh_race_view hands it to every view.
        r.fall_height = view.fall_height;
        r.racers[i] = view.run;
        r.standings_order[i] = static_cast<uint8_t>(i);
        r.standings_rank[i] = static_cast<uint8_t>(i + 1);
        if (i >= human_count) {
            const int cpu = orvane_mesh_cpu_init(&r.cpu[i], &view, -1, message, message_size);
            if (cpu != 0) return cpu;
        }
    }
    if (mode == orvane_mesh_mode_battle) {
        const orvane_mesh_battle_config config{racer_count, 3, 1};
        if (!orvane_mesh_battle_init(&r.battle, &config, message, message_size)) return orvane_mesh_status_invalid;
        r.lap_stages = 0;
    } else {
        const orvane_course_3d_table_view* cpnt = orvane_course_3d_table(course, orvane_course_3d_tag("CPNT"));
        uint32_t highest = 0;
        // Stages count from 0, so the number in a lap is the highest one plus one: gates with
        // stages 0 to 3 give 4. A course without a gate table gets 1. Battle has no laps and uses
        // 0.
        for (uint32_t k = 0; cpnt != nullptr && k < cpnt->rows; ++k) {
            orvane_course_3d_checkpoint_info gate{};
            if (orvane_course_3d_checkpoint(course, k, &gate) == 1 && gate.lap_stage > highest) highest = gate.lap_stage;
        }
        r.lap_stages = highest + 1;
    }
    static_cast<orvane_mesh_race_core&>(*out) = r;
    // Clears both world sets, so that nothing of an earlier race in the same storage remains when
    // items or actors are left off.
    std::memset(&out->worlds, 0, sizeof out->worlds);
    std::memset(&out->scratch, 0, sizeof out->scratch);
    clear_message(message, message_size);
    return 0;
}

// Makes a Versus race in which every racer is human, so the count has to be 2 to 4.
int orvane_mesh_race_init(orvane_mesh_race* out, const orvane_course_3d* course, const orvane_mesh_kart_rules* kart_rules,
                          uint32_t count, const int32_t* grid_values, char* message, size_t message_size) {
    return orvane_mesh_race_init_mode(out, course, kart_rules, orvane_mesh_mode_vs, count, count, grid_values, message,
                                      message_size);
}

// Allowed before the first tick only. Passing null returns the racer to the race's shared rules.
// The pointer is kept and read on each tick, so the rules have to live as long as the race. With
// items already on, the rules must also suit the item speeds.
int orvane_mesh_race_set_racer_rules(orvane_mesh_race* race, uint32_t racer, const orvane_mesh_kart_rules* rules,
                                     char* message, size_t message_size) {
    if (race == nullptr || race->tick != 0 || racer >= race->racer_count || race->racer_count > n_max ||
        (rules != nullptr && (!orvane_mesh_kart_rules_valid(rules) ||
                              (race->items_enabled != 0 && !orvane_mesh_item_speeds_fit(rules, race->item_rules)))))
        return fail(race, orvane_mesh_status_invalid, racer, "driver profile", message, message_size);
    race->racer_rules[racer] = rules;
    clear_message(message, message_size);
    return 0;
}

int orvane_mesh_race_enable_items(orvane_mesh_race* race, const orvane_mesh_item_rules* item_rules, uint32_t seed,
                                  char* message, size_t message_size) {
    if (race == nullptr || race->course == nullptr || race->tick != 0 || race->items_enabled != 0 ||
        item_rules == nullptr || !invariants(*race) || !field_fits(race->mode, race->human_count, race->racer_count))
        return fail(race, orvane_mesh_status_invalid, 0, "item owner setup", message, message_size);
    // Works on a copy because the configuration needs the item rules in place before the item
    // world can be made. If that fails, the race itself still has no item rules and items stay
    // off.
    orvane_mesh_race_core core = *race;
    core.item_rules = item_rules;
    const orvane_mesh_items_config config = item_config(core);
    const uint32_t r = orvane_mesh_items_init(&race->scratch.items, &config, seed, message, message_size);
    if (r != 0) return r == ORVANE_MESH_ITEMS_BUDGET ? orvane_mesh_status_budget : orvane_mesh_status_invalid;
    core.items_enabled = 1;
    static_cast<orvane_mesh_race_core&>(*race) = core;
    race->worlds.items = race->scratch.items;
    race->worlds.item_events.count = 0;
    clear_message(message, message_size);
    return 0;
}

// Comes after orvane_mesh_race_enable_items unless the configuration is a sky that needs no items.
// It can succeed once for a race, since a second call finds the actors already set. The new world
// is made in the scratch first, and the configuration is kept as a pointer.
int orvane_mesh_race_enable_actors(orvane_mesh_race* race, const orvane_mesh_course_actors_config* config,
                                   char* message, size_t message_size) {
    if (race == nullptr || race->course == nullptr || config == nullptr || config->course_id != race->course->course_id ||
        race->tick != 0 || race->actors != nullptr ||
        (race->items_enabled == 0 && (config->sky.present == 0 || orvane_mesh_course_actors_needs_items(config))))
        return fail(race, orvane_mesh_status_invalid, 0, "actor configuration", message, message_size);
    if (!orvane_mesh_course_actors_init_on_course(config, race->collision_mesh, &race->scratch.actor_world, message,
                                                  message_size))
        return orvane_mesh_status_invalid;
    race->actors = config;
    race->worlds.actor_world = race->scratch.actor_world;
    race->worlds.actor_events = {};
    clear_message(message, message_size);
    return 0;
}

// Checks first, works second and commits last. Up to the commit the race core is only read, and
// from there on nothing can fail, so a caller sees either the whole tick or none of it.
int orvane_mesh_race_tick_items(orvane_mesh_race* race, const uint32_t* inputs,
                                const orvane_course_3d_item_input* item_inputs,
                                uint8_t (*reports)[ORVANE_MESH_RACE_REPORT], char* message, size_t message_size) {
    if (race == nullptr || inputs == nullptr || reports == nullptr || race->course == nullptr ||
        race->kart_rules == nullptr || !orvane_mesh_kart_rules_valid(race->kart_rules) || !invariants(*race))
        return fail(race, orvane_mesh_status_invalid, 0, "unprepared world", message, message_size);
    bool declared = false, actors_declared = false;
    int status = check_owners(*race, inputs, item_inputs, &declared, &actors_declared, message, message_size);
    if (status != 0) return status;
    const uint32_t n = race->racer_count;
    // A finished race accepts further ticks and does nothing: the reports are cleared, the tick
    // stays as it is and the call succeeds.
    if (race->over != 0) {
        std::memset(reports, 0, sizeof(*reports) * n);
        clear_message(message, message_size);
        return 0;
    }
    tick_work t{};
    t.race = race;
    t.trusted = race->items_enabled != 0 && worlds_trusted(*race);
    t.w = *race;
    t.s = &race->scratch;
    t.items = &race->worlds.items;
    t.world = &race->worlds.actor_world;
    t.items_before = &race->scratch.items;
    // The committed racers, as the computer inputs read them and the moves start from.
    orvane_mesh_racer views[n_max];
    for (uint32_t i = 0; i < n; ++i) views[i] = orvane_mesh_race_view(*race, i);
    t.views = views;
    // The owners' check passed, the course's item rules with it.
    t.w.rules_checked_course = race->course;
    t.w.items_declared = declared ? 1 : 0;
    t.w.actors_declared = actors_declared ? 1 : 0;
    for (uint32_t h = 0; h < race->human_count; ++h) t.input[h] = inputs[h];
    status = computer_inputs(t, message, message_size);
    if (status != 0) return status;
    orvane_mesh_race_core& w = t.w;
    // Comes after the computer inputs, which work from the state before this tick. The wrap of the
    // counter was ruled out by the invariants test at the top.
    w.tick += 1;
    // The worlds are worked on in place; the scratch keeps them as they were and puts them back
    // unless the whole tick succeeds: one copy of each a tick rather than a copy in and out.
    put_back_worlds back{race, false, false};
    if (w.items_enabled != 0) {
        // The copy must be complete before the flag is set, because from then on any early return
        // writes the scratch back over the live world.
        t.s->items = race->worlds.items;
        back.items = true;
        t.s->item_events.count = 0;
    }
    if (w.actors != nullptr) {
        // Only the records in use: no tick reads or writes the unused slots.
        orvane_mesh_course_actors_copy_live(&t.s->actor_world, &race->worlds.actor_world);
        back.actors = true;
        t.s->actor_events = {};
        bool running = false;
        // The sky keeps moving before the start as well as during the race, as long as one racer
        // is short of the finished phase. The item and actor steps further down need a racer who
        // is actually racing.
        for (uint32_t i = 0; i < n; ++i) running = running || race->racers[i].phase < orvane_mesh_phase_finished;
        if (running) {
            orvane_mesh_sky_racer_input progress[n_max] = {};
            for (uint32_t i = 0; i < n; ++i)
                progress[i] = {race->racers[i].stage, race->racers[i].laps, race->racers[i].lap_armed};
            // The advance works on its own copy and writes its output only on success. Worlds a
            // committed tick checked and left hold a sky its checking advance left (the advance
            // checks the state it leaves) under the configuration it checked: taken as checked.
            const orvane_mesh_sky_config* sky = &w.actors->sky;
            // The leader comes from the committed standings, so the sky follows the order at the
            // end of the last tick and not one still being worked out.
            const uint32_t leader = race->standings_order[0];
            if (!(t.trusted ? orvane_mesh_sky_advance_racers_checked(sky, &t.world->sky, &t.world->sky, progress, n, leader)
                            : orvane_mesh_sky_advance_racers(sky, &t.world->sky, &t.world->sky, progress, n, leader)))
                return fail(race, orvane_mesh_status_invalid, 0, "sky clock turn", message, message_size);
        }
    }
    // Made after the working copy has its new tick and before any racer moves. The prepare and
    // resolve steps share it, so both see the same Battle masks even if a balloon pops later in
    // the tick.
    t.config = item_config(w);
    bool racing = false;
    for (uint32_t i = 0; i < n; ++i) racing = racing || w.racers[i].phase == orvane_mesh_phase_racing;
    if (w.items_enabled != 0 && racing) {
        status = prepare_items(t, item_inputs, message, message_size);
        if (status != 0) return status;
    }
    if ((status = move_racers(t, message, message_size)) != 0) return status;
    if ((status = resolve(t, message, message_size)) != 0) return status;
    if ((status = publish(t, message, message_size)) != 0) return status;
    if (battle(w)) {
        if ((status = battle_results(t, message, message_size)) != 0) return status;
    } else {
        race_results(w);
    }
    // This is the commit. The two flags are cleared right after it, or the scope's end would put
    // the old worlds back beneath the new core.
    static_cast<orvane_mesh_race_core&>(*race) = w;
    back.items = back.actors = false;
    if (w.items_enabled != 0) copy_item_events(race->worlds.item_events, t.s->item_events);
    if (w.actors != nullptr) race->worlds.actor_events = t.s->actor_events;
    // A racing tick checked its worlds on entry (or took them as checked) and its resolve checked
    // what it left; one without a racer racing moved only the sky, through its checking advance,
    // and leaves them as checked as they came.
    keep_checked(*race, t.items_active || t.trusted);
    for (uint32_t i = 0; i < n; ++i) std::memcpy(reports[i], t.report[i].events.flags, ORVANE_MESH_RACE_REPORT);
    clear_message(message, message_size);
    return 0;
}

int orvane_mesh_race_tick(orvane_mesh_race* race, const uint32_t* inputs, uint8_t (*reports)[ORVANE_MESH_RACE_REPORT],
                          char* message, size_t message_size) {
    return orvane_mesh_race_tick_items(race, inputs, nullptr, reports, message, message_size);
}

// Returns 1 when it has an answer and 0 when it has none, which covers Battle, a race still
// running and bad arguments. An exact time has the estimated flag at 0. A Versus racer who was
// placed without finishing gets 0 ticks, so 0 must not be read as a very fast time.
int orvane_mesh_race_result_ticks(const orvane_mesh_race* race, uint32_t racer, uint32_t* ticks, uint32_t* estimated) {
    if (race == nullptr || ticks == nullptr || estimated == nullptr || race->mode == orvane_mesh_mode_battle ||
        race->over == 0 || racer >= race->racer_count || race->racer_count > n_max)
        return 0;
    const orvane_mesh_time_trial& run = race->racers[racer];
    if (race->finish_rank[racer] != 0 && (run.phase == orvane_mesh_phase_finished || race->mode == orvane_mesh_mode_vs)) {
        *ticks = race->placed_at_end[racer] != 0 ? 0 : run.finish_ticks;
        *estimated = 0;
        return 1;
    }
    if (race->mode == orvane_mesh_mode_vs) {
        *ticks = 0;
        *estimated = 0;
        return 1;
    }
    orvane_course_3d_meta_info meta{};
    if (race->course == nullptr || orvane_course_3d_meta(race->course, &meta) != 1) return 0;
    const uint64_t total = uint64_t{race->lap_stages} * meta.laps * 65536u;
    // The upper limit is needed because the fraction below takes signed values.
    if (total == 0 || total > INT64_MAX) return 0;
    const uint64_t progress = orvane_mesh_race_progress(*race, racer);
    const int64_t left = progress >= total ? 0 : static_cast<int64_t>(total - progress);
    const uint64_t r = fraction_q16(left, static_cast<int64_t>(total));
    const uint64_t t0 = race->racers[0].finish_ticks;
    // Adds to the racer's own run the share of racer 0's finish time that matches the distance
    // left, rounded up. With 9 of 12 stages done, a quarter is left and r is 16384; if racer 0
    // took 6000 ticks and this racer has run 6000, the estimate is 6000 + 1500 = 7500. The sum is
    // capped to 32 bits.
    const uint64_t value = run.run_ticks + (r * t0 + 65535) / 65536;
    *ticks = value >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
    *estimated = 1;
    return 1;
}

namespace {

// Carries the running checksum, with one method for each width of value. Every step mixes the new
// value into all that came before, so the order of the calls is part of the result.
struct battle_hash {
    uint64_t h = ORVANE_MESH_BATTLE_CHECKSUM_START;
    void word(uint32_t v) { h = tova_fnv1a64_le(h, v, 4); }
    void wide(uint64_t v) { h = tova_fnv1a64_le(h, v, 8); }
    void byte(uint8_t v) { h = (h ^ v) * ORVANE_MESH_BATTLE_CHECKSUM_BYTE; }
    // Takes the low byte first and then the high one, so the result doesn't depend on the byte
    // order of the machine. The second multiplier differs from the plain FNV prime of the first.
    void hit(uint16_t v) {
        h = (h ^ static_cast<uint8_t>(v)) * TOVA_FNV1A64_PRIME;
        h = (h ^ static_cast<uint8_t>(v >> 8)) * ORVANE_MESH_BATTLE_CHECKSUM_WORD;
    }
};

}  // namespace

// Condenses the state of a Battle into one number, by which two runs can be compared. A result of
// 0 also stands for no answer, for a null or unprepared race or another mode. Adding, dropping or
// moving a value changes the checksum of every Battle, so stored results would no longer match.
uint64_t orvane_mesh_race_battle_checksum(const orvane_mesh_race* race) {
    if (race == nullptr || race->course == nullptr || race->kart_rules == nullptr ||
        race->mode != orvane_mesh_mode_battle || race->racer_count > n_max)
        return 0;
    const orvane_mesh_race& r = *race;
    battle_hash h;
    h.word(r.course->course_id);
    h.word(r.kart_rules->profile_id);
    h.word(r.kart_rules->profile_tag);
    h.byte(16);
    h.word(r.human_count);
    h.byte(static_cast<uint8_t>(r.racer_count));
    h.word(r.tick);
    h.byte(r.over);
    h.word(r.finished_count);
    h.byte(r.items_enabled);
    h.byte(r.freeze_ended_mask);
    const orvane_mesh_battle& b = r.battle;
    h.byte(b.racer_count);
    h.byte(b.starting_balloons);
    h.byte(static_cast<uint8_t>(b.elimination_delay));
    h.word(b.last_tick);
    h.byte(b.stepped);
    h.byte(b.over);
    // Without items a plain 0 is mixed in, so that the values after it keep their position in the
    // sequence.
    h.wide(r.items_enabled != 0 ? orvane_mesh_items_checksum(&r.worlds.items) : 0);
    // Covers the racers in the field and leaves out the unused array slots, whose contents
    // therefore can't affect the result.
    for (uint32_t i = 0; i < r.racer_count; ++i) {
        h.wide(orvane_mesh_time_trial_checksum(&r.racers[i]));
        h.word(static_cast<uint32_t>(r.grid[i]));
        h.byte(b.balloons[i]);
        h.hit(b.hit[i]);
        for (uint8_t v : {b.elimination[i].countdown, b.elimination[i].eliminated, r.respawn_wait[i],
                          r.freeze_started[i], b.order[i], b.rank[i], r.standings_order[i], r.standings_rank[i],
                          r.finish_order[i], r.finish_rank[i], r.placed_at_end[i]})
            h.byte(v);
    }
    return h.h;
}
