// The prepare half of an item tick: inputs and standings, the computer racers' item decisions,
// the status clocks, releasing carried items, the roulette and the item uses, and one kart effect
// request per racer.
#include "race3d_state/item_world.h"

#include "course3d_physics/kart_state.h"
#include "race3d_state/item_world_step.h"

#include <cstring>

namespace item_world {

namespace {

// Relies on the carried kinds being numbered without a gap from HELD to READY; a kind inserted
// between them would count as carried everywhere below.
bool carried(uint8_t kind) { return kind >= ORVANE_MESH_ITEM_ACTOR_HELD && kind <= ORVANE_MESH_ITEM_ACTOR_READY; }

// One bit a racer, found in one pass over the slots rather than one a racer: who holds an item,
// who carries one (held, deploying or ready); `any` whether any slot carries one at all.
struct carriers {
    uint32_t holding = 0;
    uint32_t carrying = 0;
    bool any = false;
};

void note_carrier(carriers& c, const orvane_mesh_item_actor& a) {
    if (!carried(a.kind)) return;
    c.any = true;
    // `any` is already set here, so an owner outside the racer range still counts as a carried
    // slot but gets no bit and never reaches the shifts.
    if (a.owner >= ORVANE_MESH_ITEM_MAX_RACERS) return;
    c.carrying |= 1u << a.owner;
    if (a.kind == ORVANE_MESH_ITEM_ACTOR_HELD) c.holding |= 1u << a.owner;
}

carriers carriers_of(const step& s) {
    carriers c;
    for (const orvane_mesh_item_actor& a : s.w.actors) note_carrier(c, a);
    return c;
}

// Items whose use needs no target: a status on the user or on the other racers.
bool uses_when_due(int16_t held) {
    // The cast wraps a negative code to a large one (-1 becomes 65535). A code without a row
    // answers false.
    const orvane_item_row* row = orvane_item_row_of(static_cast<uint16_t>(held));
    return row != nullptr && row->rules_3d.owner != ORVANE_MESH_ITEM_OWNER_WORLD &&
           row->rules_3d.owner != ORVANE_MESH_ITEM_OWNER_NONE;
}

// `holds`: the racer owns a held actor.
void cpu_decision(step& s, uint32_t i, bool holds) {
    uint8_t* in = s.w.inputs[i];
    // These are the aim bytes of the previous tick, which prepare_tick kept for this racer. They
    // are put back only while an item is held; otherwise the decision below writes new ones.
    const uint8_t down = in[1], up = in[2];
    in[0] = in[1] = in[2] = 0;
    bool due = s.w.decision_cooldown[i] == 0;
    // Due when the clock is already 0 or reaches 0 now: 2 becomes 1 and waits, 1 becomes 0 and is
    // due. The clock runs before the `holds` branch, so it also counts down while an item is held.
    if (!due) due = --s.w.decision_cooldown[i] == 0;
    // Holding is played as a pressed use button: use stays 1 while the countdown is above 0, and
    // the tick that brings it to 0 writes use 0, which release_carried takes as letting go. A
    // countdown of 3 gives use 1, 1, 0.
    if (holds) {
        if (s.w.release_countdown[i] != 0) --s.w.release_countdown[i];
        in[0] = s.w.release_countdown[i] != 0;
        in[1] = down;
        in[2] = up;
        return;
    }
    // A press needs the button up on the tick before. Leaving here does not restart the decision
    // clock, so a decision that was due is still due on the next tick.
    if (s.w.previous_use[i] != 0 || !due || out(s, i) || !racing(s, i)) return;
    const uint32_t p = standings_index(s, i);
    bool found = false, behind = false;
    for (uint32_t k = 0; k < n_racers(s); ++k) {
        if (k == i || out(s, k) || !racing(s, k)) continue;
        const uint32_t q = standings_index(s, k);
        // A larger standings index means further back, so racers behind are measured against the
        // rear range and those ahead against the aim range. Squares are compared in 128 bits
        // because the sum of three squared coordinate differences can pass 64 bits.
        const unsigned __int128 range =
            q > p ? rule(s, ORVANE_MESH_ITEM_REAR_RANGE) : rule(s, ORVANE_MESH_ITEM_AIM_RANGE);
        if (distance2(s.racers[i].kart.position, s.racers[k].kart.position) <= range * range) {
            found = true;
            // The scan does not stop at the first racer found: one racer in range behind is enough
            // to aim backwards, even with others in range ahead.
            if (q > p) behind = true;
        }
    }
    // With nobody in range, an item that needs no target is still used, and `behind` is then
    // false, so the aim bytes become 0 and 1.
    if (found || uses_when_due(s.w.inventory.slots[i].held)) {
        in[0] = 1;
        in[1] = behind;
        in[2] = !behind;
    }
    // The wait restarts whether or not the button was pressed, so an item without a target is
    // tried again only after a full interval.
    s.w.decision_cooldown[i] = ticks(s, ORVANE_MESH_ITEM_CPU_DECISION_TICKS);
}

bool is_dropped(uint16_t code) { return code == ORVANE_GP_ITEM_BANANA || code == ORVANE_GP_ITEM_FAKE_BOX || code == ORVANE_GP_ITEM_WALKING_BOMB; }

// Treats the component as a fraction of 2^30: speed 0x20000 with component 0x20000000 (one half)
// gives 0x10000. The division truncates toward zero, so opposite signs give mirrored results,
// which a right shift would not.
int32_t scaled(int64_t speed, int32_t component) { return static_cast<int32_t>(speed * component / q30); }

// Turns one carried actor into a free one: places it through attach, sets its velocity, timers and
// target, starts the owner's cooldown and reports the release. False means the failure is recorded
// in the step and the tick must stop.
bool release(step& s, uint32_t slot, bool backwards, bool toss, uint32_t& fired) {
    orvane_mesh_item_actor& a = s.w.actors[slot];
    const uint32_t owner = a.owner;
    const orvane_mesh_kart_state& kart = s.racers[owner].kart;
    // Kept because the kind is overwritten below, while the banana line at the end needs to know
    // whether the actor was READY.
    const uint8_t was = a.kind;
    if (!attach(a, kart, *s.rules)) return fail(s, 1, "release", slot);
    const int64_t sign = backwards ? -1 : 1;
    int64_t v[3] = {0, 0, 0};
    const int32_t f[3] = {kart.forward.x, kart.forward.y, kart.forward.z};
    const int32_t u[3] = {kart.up.x, kart.up.y, kart.up.z};
    const bool dropped = is_dropped(a.code);
    if (dropped) {
        a.body.kind = 1;
        // Without a toss the velocity stays zero and the item is simply set down. In a toss only
        // the forward part takes the sign, so the lift follows the kart's up direction in both
        // cases.
        if (toss) {
            const int64_t speed = sign * rule(s, ORVANE_MESH_ITEM_TOSS_SPEED);
            const int64_t lift = rule(s, ORVANE_MESH_ITEM_TOSS_LIFT);
            for (int k = 0; k < 3; ++k) v[k] = int64_t{scaled(speed, f[k])} + scaled(lift, u[k]);
        }
    } else {
        // Summed in 64 bits so that two large rules cannot wrap, then capped: 0x1200000 becomes
        // 0x1000000.
        int64_t speed = int64_t{rule(s, ORVANE_MESH_ITEM_HOMING_MAX_SPEED)} + rule(s, ORVANE_MESH_ITEM_THROW_SPEED_BONUS);
        if (speed > velocity_limit) speed = velocity_limit;
        for (int k = 0; k < 3; ++k) v[k] = scaled(sign * speed, f[k]);
    }
    // The cap above covers thrown items only; a toss adds two parts, so each axis is checked
    // before the narrowing casts.
    for (const int64_t c : v)
        if (c < -velocity_limit || c > velocity_limit) return fail(s, 1, "release", slot);
    a.body.velocity = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2])};
    // create_actor set this too; setting it again gives the owner the full immunity from the
    // moment of release.
    a.immunity = ticks(s, ORVANE_MESH_ITEM_OWNER_IMMUNITY);
    a.checkpoint = static_cast<uint32_t>(s.racers[owner].checkpoint);
    a.kind = ORVANE_MESH_ITEM_ACTOR_MOVING;
    const bool shell = a.code == ORVANE_GP_ITEM_RED_SHELL || a.code == ORVANE_GP_ITEM_NETTIK_SHELL;
    // Only red and Nettik shells go straight when sent backwards; a green shell keeps the MOVING
    // kind in both directions.
    if (shell && backwards) {
        a.kind = ORVANE_MESH_ITEM_ACTOR_STRAIGHT;
        a.phase_timer = ticks(s, ORVANE_MESH_ITEM_STRAIGHT_TICKS);
    }
    if (a.code == ORVANE_GP_ITEM_WALKING_BOMB) a.phase_timer = fuse_ticks;
    if (shell) {
        // The red shell takes the racer one place ahead, the Nettik shell the leader: from index 2
        // they aim at standings[1] and standings[0]. The leader has nobody ahead and gets no
        // target, which also avoids reading index -1.
        const uint32_t p = standings_index(s, owner);
        a.target = p == 0 || p >= n_racers(s)           ? ORVANE_MESH_ITEM_NO_RACER
                   : a.code == ORVANE_GP_ITEM_RED_SHELL ? s.w.standings[p - 1]
                                                        : s.w.standings[0];
    }
    // Holds back both the next READY item in release_carried and a new item use in prepare_tick.
    s.w.fire_cooldown[owner] = ticks(s, ORVANE_MESH_ITEM_USE_COOLDOWN);
    // Bit 0 is backwards and bit 1 a toss, which counts only for dropped items: a banana tossed
    // backwards reports 3, a shell with the toss byte set at most 1.
    const uint8_t flags = static_cast<uint8_t>((backwards ? 1 : 0) | (dropped && toss ? 2 : 0));
    if (!emit(s, ORVANE_MESH_ITEM_EVENT_RELEASED, slot, a.code, a.owner, a.target, flags))
        return fail(s, 1, "release", slot);
    fired |= 1u << owner;
    // For bananas `angle` is the place in the line. Those behind the released one move up:
    // releasing place 1 of 0, 1, 2 leaves 0 and 1. The released banana's own place is cleared last
    // because the loop compares against it.
    if (was == ORVANE_MESH_ITEM_ACTOR_READY && a.code == ORVANE_GP_ITEM_BANANA) {
        for (orvane_mesh_item_actor& b : s.w.actors)
            if (&b != &a && b.owner == owner && b.code == ORVANE_GP_ITEM_BANANA &&
                (b.kind == ORVANE_MESH_ITEM_ACTOR_DEPLOYING || b.kind == ORVANE_MESH_ITEM_ACTOR_READY) &&
                b.angle > a.angle)
                --b.angle;
        a.angle = 0;
    }
    return true;
}

// `after`: the carriers the slots leave. A release changes its own slot's kind and no other's.
bool release_carried(step& s, carriers& after) {
    uint32_t fired = 0;
    after = {};
    for (uint32_t slot = 0; slot < ORVANE_MESH_ITEM_ACTORS; ++slot) {
        const orvane_mesh_item_actor& a = s.w.actors[slot];
        const uint32_t o = a.owner;
        const uint8_t* in = s.w.inputs[o];
        if (a.kind == ORVANE_MESH_ITEM_ACTOR_HELD) {
            // A held item leaves as soon as use is not pressed, with direction and toss taken from
            // this tick's aim bytes.
            if (in[0] != 1 && !release(s, slot, in[1] != 0, in[2] != 0, fired)) return false;
        } else if (a.kind == ORVANE_MESH_ITEM_ACTOR_READY) {
            // A READY item needs a new press and an elapsed cooldown, and goes forwards. The
            // `fired` bit limits a racer to one READY release per tick even if the cooldown rule
            // is 0 ticks.
            if (s.w.fire_cooldown[o] == 0 && ((fired >> o) & 1u) == 0 && in[0] == 1 && s.w.previous_use[o] == 0 &&
                !release(s, slot, false, in[2] != 0, fired))
                return false;
        }
        // Noted after the release, so an actor that just left has its new kind and no longer
        // counts as carried.
        note_carrier(after, a);
    }
    return true;
}

}  // namespace

}  // namespace item_world

using namespace item_world;

namespace {

// Shared body of the three entry points. Out of place, the world is changed only by the commit at
// the end; in place, a refusal part way leaves the caller's world partly changed. Effects and
// events are written only on success in both forms. A world whose `prepared` flag is still set is
// refused, so two prepares cannot follow each other directly.
uint32_t prepare_tick(orvane_mesh_items* world, const orvane_mesh_items_config* config, orvane_mesh_time_trial* racers,
                      const uint8_t* inputs, const uint8_t* standings, orvane_mesh_kart_effects* effects,
                      orvane_mesh_item_events* events, char* message, size_t message_size, bool in_place,
                      bool trusted = false) {
    const uint32_t entry_tick = world != nullptr ? world->tick : 0;
    const auto refuse = [&](uint32_t status, const char* reason, uint32_t actor = ORVANE_MESH_ITEM_NO_ACTOR) {
        write_message_at(message, message_size, config, entry_tick, actor, reason);
        return status;
    };
    // A trusted entry is what checked steps left: the output checks below stand for it.
    if (!(trusted ? world != nullptr && racers != nullptr
                  : world_valid(world, config) && racers_valid(racers, config->racer_count)) ||
        inputs == nullptr ||
        standings == nullptr || effects == nullptr || events == nullptr || world->prepared != 0 ||
        world->tick == 0xFFFFFFFFu)
        return refuse(ORVANE_MESH_ITEMS_FAILED, "invalid prepare state");
    const uint32_t n = config->racer_count;
    uint32_t seen = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t r = standings[k];
        // With n entries, each below n and none repeated, the standings name every racer once: 0,
        // 2, 2 for three racers stops at the second 2. The range test comes first and keeps the
        // shift in bounds.
        if (r >= n || ((seen >> r) & 1u) || inputs[4 * k] > 1 || inputs[4 * k + 1] > 1 || inputs[4 * k + 2] > 1 ||
            inputs[4 * k + 3] > 1)
            return refuse(ORVANE_MESH_ITEMS_FAILED, "invalid controls/standings", k);
        seen |= 1u << r;
    }
    orvane_mesh_items copy;
    // Both arms are lvalues of the same type, so the step refers to the chosen world itself and no
    // temporary is made.
    step s(in_place ? *world : copy);
    // The prepare step reads the racers and never writes them: no copy of them in or out.
    begin_in_place(s, config, world, racers, nullptr);
    // In this mode cpu_decision is not run and the caller's input bytes are taken as given for
    // every racer.
    const bool battle = config->mode == 16;
    // Racer i's turn below removes only racer i's carried actors and nothing else changes a slot,
    // so the owners found once stay true for every racer's turn.
    carriers before = carriers_of(s);
    // All standings and inputs are stored before the loop that decides, because cpu_decision looks
    // at the places and racing state of the other racers.
    for (uint32_t i = 0; i < n; ++i) {
        s.w.standings[i] = standings[i];
        const bool keep_aim = !battle && !is_local(s, i);
        const uint8_t down = s.w.inputs[i][1], up = s.w.inputs[i][2];
        std::memcpy(s.w.inputs[i], inputs + 4 * i, 4);
        if (keep_aim) {
            s.w.inputs[i][1] = down;
            s.w.inputs[i][2] = up;
        }
    }
    uint32_t expired = 0;
    if (orvane_mesh_item_status_advance_checked(&s.w.status, &s.checked, &expired) != 0)
        return refuse(ORVANE_MESH_ITEMS_FAILED, "status clock");
    for (uint32_t i = 0; i < n; ++i) {
        const orvane_fixed_3d_vec& p = s.racers[i].kart.position;
        s.w.previous_positions[i][0] = p.x;
        s.w.previous_positions[i][1] = p.y;
        s.w.previous_positions[i][2] = p.z;
        if ((expired >> i) & 1u) {
            empty_slot(s.w.inventory.slots[i]);
            if (!emit(s, ORVANE_MESH_ITEM_EVENT_GOLDEN_SPENT, ORVANE_MESH_ITEM_NO_ACTOR, ORVANE_GP_ITEM_GOLDEN_MUSHROOM,
                      static_cast<uint8_t>(i), ORVANE_MESH_ITEM_NO_RACER))
                return refuse(ORVANE_MESH_ITEMS_BUDGET, "event budget", i);
        }
        // Counted down before any use is tested, so a cooldown of 1 allows firing in this same
        // tick.
        if (s.w.fire_cooldown[i] != 0) --s.w.fire_cooldown[i];
        // Only racers who are out lose the item in their slot; one who is merely not racing at the
        // moment keeps it, but loses transient effects and carried actors below.
        if (out(s, i)) empty_slot(s.w.inventory.slots[i]);
        if (out(s, i) || !racing(s, i)) {
            if (orvane_mesh_item_status_clear_transient_checked(&s.w.status, &s.checked, i) != 0)
                return refuse(ORVANE_MESH_ITEMS_FAILED, "transient reset", i);
            for (uint32_t slot = 0; ((before.carrying >> i) & 1u) && slot < ORVANE_MESH_ITEM_ACTORS; ++slot) {
                const orvane_mesh_item_actor& a = s.w.actors[slot];
                if (carried(a.kind) && a.owner == i && !remove_actor(s, slot))
                    return refuse(ORVANE_MESH_ITEMS_BUDGET, "event budget", i);
            }
            // The actors are gone, so cpu_decision must not see this racer as still holding one.
            before.holding &= ~(1u << i);
        }
        if (!battle && !is_local(s, i)) cpu_decision(s, i, (before.holding >> i) & 1u);
    }
    // Without a carried item in any slot the release has nothing to do and leaves no carrier.
    carriers after;
    // Runs after all decisions, which supply the use bytes it reads, and before the inventory
    // tick, where `after` and the cooldowns set here decide who may use an item.
    if (before.any && !release_carried(s, after)) return refuse(s.status, s.reason, s.actor);

    orvane_mesh_item_inventory_input in[ORVANE_MESH_ITEM_MAX_RACERS]{};
    for (uint32_t j = 0; j < n; ++j) {
        in[j].strength_cap = 0x7FFFFFFF;
        // Positions handed to the inventory count from 1, so the leader's index 0 becomes 1.
        in[j].position = static_cast<uint8_t>(1 + standings_index(s, j));
        in[j].use = s.w.inputs[j][0];
        in[j].cpu_use = s.w.inputs[j][0];
        in[j].may_use = !out(s, j) && racing(s, j) &&
                        ((after.carrying >> j) & 1u) == 0 &&
                        s.w.fire_cooldown[j] == 0 && status_of(s, j).spin_left == 0;
    }
    orvane_mesh_item_inventory_proposal proposal;
    proposal = {};
    if (orvane_mesh_item_inventory_tick_checked(&s.w.inventory, &s.checked, in, n, &proposal) != 0)
        return refuse(ORVANE_MESH_ITEMS_FAILED, "inventory tick");
    s.w.inventory = proposal.after;
    for (uint32_t k = 0; k < proposal.use_count; ++k) {
        const orvane_mesh_item_use& use = proposal.uses[k];
        // An earlier use in this loop can change another racer's slot: a Fantel may have stolen
        // the item this use was proposed for, and the use is then dropped.
        if (use.racer >= n || s.w.inventory.slots[use.racer].held != use.code) continue;
        const int used = use_item(s, use);
        // A result of 0 is a refusal, not an error, and the tick goes on. For a failure, a full
        // event block or a used-up serial is reported as a budget problem.
        if (used < 0) {
            const bool budget = s.ev.count >= ORVANE_MESH_ITEM_EVENTS || s.w.serial == 0xFFFFFFFFu;
            return refuse(budget ? ORVANE_MESH_ITEMS_BUDGET : ORVANE_MESH_ITEMS_FAILED,
                          budget ? "activation event/serial budget" : "item activation", use.racer);
        }
        // The countdown starts on the next tick, when cpu_decision finds the held actor.
        if (used == 1 && !is_local(s, use.racer))
            s.w.release_countdown[use.racer] = ticks(s, ORVANE_MESH_ITEM_CPU_HOLD_TICKS);
    }

    orvane_mesh_kart_effects requests[ORVANE_MESH_ITEM_MAX_RACERS]{};
    for (uint32_t i = 0; i < n; ++i) {
        const bool racing_now = racing(s, i);
        const uint32_t drive = !out(s, i) && racing_now && s.racers[i].kart.grounded != 0;
        // Read before the call, which may clear the request. Only a request that was set and is
        // now 0 is reported as a boost; one still standing is not.
        const uint8_t requested = status_of(s, i).boost_request;
        // The first racer's call checks the status record; the calls after it find the record
        // that call and the ones before left, and nothing else writes it in this loop.
        const uint32_t prepared =
            i == 0 ? orvane_mesh_item_status_prepare_drive_checked(&s.w.status, &s.checked, i, drive, &requests[i])
                   : orvane_mesh_item_status_prepare_drive_again(&s.w.status, &s.checked, i, drive, &requests[i]);
        // The configuration's check covered the kart rules.
        if (prepared != 0 || !orvane_mesh_kart_effects_valid_checked(s.kart, &requests[i]))
            return refuse(ORVANE_MESH_ITEMS_FAILED, "drive effects", i);
        if (requested != 0 && status_of(s, i).boost_request == 0 &&
            !emit(s, ORVANE_MESH_ITEM_EVENT_BOOST, ORVANE_MESH_ITEM_NO_ACTOR, ORVANE_GP_ITEM_MUSHROOM, static_cast<uint8_t>(i),
                  ORVANE_MESH_ITEM_NO_RACER))
            return refuse(ORVANE_MESH_ITEMS_BUDGET, "boost event budget", i);
        // The neutral request: everything zero but the three scales, which must be 1.0 (0x10000)
        // because zero would scale the values away. The status call above has still run for this
        // racer.
        if (!racing_now || (out(s, i) && !bomb(s, i))) {
            requests[i] = {};
            requests[i].speed_scale = one;
            requests[i].boost_scale = one;
            requests[i].size_scale = one;
        }
        // Stored last, since cpu_decision and release_carried compare against the previous tick's
        // value. It takes the decided use byte, not the caller's.
        s.w.previous_use[i] = s.w.inputs[i][0];
    }
    s.w.prepared = 1;
    // On a trusted entry the caller's tick goes on to the resolve step, whose output check covers
    // this step's world and racers before anything commits.
    if (!trusted && (!world_valid_checked(&s.w, config) || !racers_valid(s.racers, n)))
        return refuse(ORVANE_MESH_ITEMS_FAILED, "prepared output");
    if (!in_place) *world = s.w;
    // Only the first n entries are written; the caller's array past them is left alone.
    std::memcpy(effects, requests, sizeof(orvane_mesh_kart_effects) * n);
    copy_events(*events, s.ev);
    clear_message(message, message_size);
    return ORVANE_MESH_ITEMS_OK;
}

}  // namespace

// Works on a copy, so a refusal leaves the caller's world as it was.
uint32_t orvane_mesh_items_prepare_tick(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                        orvane_mesh_time_trial* racers, const uint8_t* inputs,
                                        const uint8_t* standings, orvane_mesh_kart_effects* effects,
                                        orvane_mesh_item_events* events, char* message, size_t message_size) {
    return prepare_tick(world, config, racers, inputs, standings, effects, events, message, message_size, false);
}

// Saves the world copy but keeps the checks on entry and output; after a refusal the world may be
// half advanced.
uint32_t orvane_mesh_items_prepare_tick_in_place(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                                 orvane_mesh_time_trial* racers, const uint8_t* inputs,
                                                 const uint8_t* standings, orvane_mesh_kart_effects* effects,
                                                 orvane_mesh_item_events* events, char* message,
                                                 size_t message_size) {
    return prepare_tick(world, config, racers, inputs, standings, effects, events, message, message_size, true);
}

// In place and without the full world and racer checks. Null pointers, the `prepared` flag, the
// standings and the input bytes are still checked.
uint32_t orvane_mesh_items_prepare_tick_trusted(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                                orvane_mesh_time_trial* racers, const uint8_t* inputs,
                                                const uint8_t* standings, orvane_mesh_kart_effects* effects,
                                                orvane_mesh_item_events* events, char* message, size_t message_size) {
    return prepare_tick(world, config, racers, inputs, standings, effects, events, message, message_size, true, true);
}
