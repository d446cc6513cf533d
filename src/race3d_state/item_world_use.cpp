// What using each held item does in the item world: carried actors, status effects, the Fantel's
// theft, lightning and ink; then the slot is consumed and the use reported.
#include "race3d_state/item_world.h"

#include "race3d_state/item_world_step.h"

#include <cstring>

namespace item_world {

namespace {

// Actor places an activation needs: its row's, except that a Fantel the leader sends has no one
// ahead to chase and needs none.
uint32_t units(const step& s, uint16_t code, uint32_t racer) {
    const orvane_item_row* row = orvane_item_row_of(code);
    // The leader case must match use_item, which creates no Fantel actor for the leader; counting
    // a place here could refuse the use when the actors are at their limit.
    if (row == nullptr || (code == ORVANE_GP_ITEM_FANTEL && s.w.standings[0] == racer)) return 0;
    return row->rules_3d.actors;
}

// The status activation of a use, from its row (called only for codes whose row names one).
uint32_t status_type(uint16_t code) {
    return static_cast<uint32_t>(orvane_item_row_of(code)->rules_3d.status_type);
}

void hold_code(orvane_mesh_item_inventory_slot& slot, int16_t code) {
    // Emptied first so that nothing of the slot's earlier state stays beside the new code.
    empty_slot(slot);
    slot.held = slot.shown = slot.last_drawn = code;
}

bool steal(step& s, uint32_t r) {
    // The Fantel itself leaves the slot before the search, so a user who finds nothing to steal
    // ends with an empty slot.
    empty_slot(s.w.inventory.slots[r]);
    for (uint32_t k = 0; k < n_racers(s); ++k) {
        const uint32_t u = s.w.standings[k];
        // Searches from the leader down and takes from the first other racer whose code is above
        // 2.
        if (u == r || s.w.inventory.slots[u].held <= 2) continue;
        const int16_t held = s.w.inventory.slots[u].held;
        // A golden mushroom already in use is handed over as an unused one; the victim's running
        // state does not come along.
        const int16_t stolen = held == ORVANE_GP_ITEM_GOLDEN_IN_USE ? static_cast<int16_t>(ORVANE_GP_ITEM_GOLDEN_MUSHROOM) : held;
        hold_code(s.w.inventory.slots[r], stolen);
        empty_slot(s.w.inventory.slots[u]);
        return emit(s, ORVANE_MESH_ITEM_EVENT_STOLEN, ORVANE_MESH_ITEM_NO_ACTOR, static_cast<uint16_t>(stolen),
                    static_cast<uint8_t>(r), static_cast<uint8_t>(u));
    }
    // Finding no victim is a normal outcome, not a failure, and reports no theft.
    return true;
}

}  // namespace

// Builds the actor in a local record and writes the slot and the serial only once every step has
// succeeded, so a failed call leaves the world unchanged.
int create_actor(step& s, uint32_t owner, uint16_t code, uint8_t kind, uint16_t phase_timer, uint8_t target,
                 uint16_t line_place) {
    // The next serial would wrap to 0, so creation stops here; prepare_tick tests the same value
    // to report it as a budget failure.
    if (s.w.serial == 0xFFFFFFFFu) return -1;
    uint32_t slot = 0;
    while (slot < ORVANE_MESH_ITEM_ACTORS && s.w.actors[slot].kind != ORVANE_MESH_ITEM_ACTOR_FREE) ++slot;
    if (slot == ORVANE_MESH_ITEM_ACTORS) return -1;
    orvane_mesh_item_actor a;
    // Fields not set below, such as the checkpoint that release fills in, start at zero.
    std::memset(&a, 0, sizeof a);
    a.serial = s.w.serial + 1;
    a.code = code;
    a.kind = kind;
    a.phase_timer = phase_timer;
    // The place in a banana line, which release uses to close the gap when one leaves; other items
    // pass 0.
    a.angle = line_place;
    a.lifetime = ticks(s, ORVANE_MESH_ITEM_ACTOR_LIFETIME);
    a.immunity = ticks(s, ORVANE_MESH_ITEM_OWNER_IMMUNITY);
    a.owner = static_cast<uint8_t>(owner);
    a.target = target;
    // The same three codes as is_dropped in the prepare half, which also sets body kind 1; a new
    // dropped item must be added to both.
    const uint32_t motion = code == ORVANE_GP_ITEM_BANANA || code == ORVANE_GP_ITEM_FAKE_BOX || code == ORVANE_GP_ITEM_WALKING_BOMB ? 1 : 0;
    const orvane_fixed_3d_vec zero{0, 0, 0};
    const orvane_mesh_kart_state& kart = s.racers[owner].kart;
    if (orvane_mesh_item_motion_init(&a.body, motion, &kart.position, &zero) != orvane_mesh_item_ok ||
        !attach(a, kart, *s.rules))
        return -1;
    s.w.serial = a.serial;
    s.w.actors[slot] = a;
    return static_cast<int>(slot);
}

// Applies one proposed use. Returning 0 leaves the item in its slot and reports nothing; -1 makes
// the caller refuse the tick, even though earlier parts of the use may already be applied.
int use_item(step& s, const orvane_mesh_item_use& use) {
    const uint16_t c = static_cast<uint16_t>(use.code);
    const uint32_t r = use.racer;
    uint32_t aux = 0;
    if (orvane_mesh_item_status_auxiliary_count_checked(&s.w.status, &s.checked, &aux) != 0) return -1;
    // All the actors an item needs are counted before the first is made, so a group is not cut
    // short by this limit. If the limit were 10 with 8 in use, an item needing three would be
    // refused.
    if (live_actors(s.w) + aux + units(s, c, r) > rule(s, ORVANE_MESH_ITEM_ACTOR_LIMIT)) return 0;
    bool consume = true;
    switch (c) {
        case ORVANE_GP_ITEM_GREEN_SHELL:
        case ORVANE_GP_ITEM_RED_SHELL:
        case ORVANE_GP_ITEM_NETTIK_SHELL:
        case ORVANE_GP_ITEM_BANANA:
        case ORVANE_GP_ITEM_FAKE_BOX:
        case ORVANE_GP_ITEM_WALKING_BOMB:
            // The item now rides with the kart as a HELD actor, and its inventory slot is consumed
            // at once; release_carried lets it go in a later tick.
            if (create_actor(s, r, c, ORVANE_MESH_ITEM_ACTOR_HELD, 0, ORVANE_MESH_ITEM_NO_RACER, 0) < 0) return -1;
            break;
        case ORVANE_GP_ITEM_TRIPLE_GREEN:
        case ORVANE_GP_ITEM_TRIPLE_RED:
            // Each shell has its own deploy time, read by offset, so the three deploy rules must
            // stay next to each other.
            for (uint32_t j = 0; j < 3; ++j)
                if (create_actor(s, r, c == ORVANE_GP_ITEM_TRIPLE_GREEN ? ORVANE_GP_ITEM_GREEN_SHELL : ORVANE_GP_ITEM_RED_SHELL, ORVANE_MESH_ITEM_ACTOR_DEPLOYING,
                                 ticks(s, ORVANE_MESH_ITEM_DEPLOY_TICKS_0 + j), ORVANE_MESH_ITEM_NO_RACER, 0) < 0)
                    return -1;
            break;
        case ORVANE_GP_ITEM_TRIPLE_BANANA:
        case ORVANE_GP_ITEM_BANANA_BUNCH: {
            const uint32_t count = units(s, c, r);
            const uint16_t third = ticks(s, ORVANE_MESH_ITEM_DEPLOY_TICKS_2);
            for (uint32_t j = 0; j < count; ++j) {
                // The first three bananas use their own rules and later ones follow 4 ticks apart:
                // j = 3 gives third + 4, j = 4 gives third + 8. The index is also the place in the
                // line.
                const uint16_t timer = j < 3 ? ticks(s, ORVANE_MESH_ITEM_DEPLOY_TICKS_0 + j)
                                             : static_cast<uint16_t>(third + 4 * (j - 2));
                if (create_actor(s, r, ORVANE_GP_ITEM_BANANA, ORVANE_MESH_ITEM_ACTOR_DEPLOYING, timer, ORVANE_MESH_ITEM_NO_RACER,
                                 static_cast<uint16_t>(j)) < 0)
                    return -1;
            }
            break;
        }
        // Does nothing in the world, but is still consumed and reported as used.
        case ORVANE_GP_ITEM_RESERVED: break;
        case ORVANE_GP_ITEM_MUSHROOM:
        case ORVANE_GP_ITEM_TRIPLE_MUSHROOM:
        case ORVANE_GP_ITEM_GOLDEN_MUSHROOM:
        case ORVANE_GP_ITEM_STAR:
        case ORVANE_GP_ITEM_FANTEL:
        case ORVANE_GP_ITEM_GOLDEN_IN_USE:
        case ORVANE_GP_ITEM_DOUBLE_MUSHROOM: {
            const uint32_t result =
                orvane_mesh_item_status_activate_checked(&s.w.status, &s.checked, r, status_type(c));
            // Returns before the slot is touched, so a refused item stays with the racer.
            if (result == ORVANE_MESH_ITEM_STATUS_REFUSED || result == ORVANE_MESH_ITEM_STATUS_NO_GRANT) return 0;
            if (result != ORVANE_MESH_ITEM_STATUS_OK) return -1;
            if (c == ORVANE_GP_ITEM_FANTEL) {
                if (!steal(s, r)) return -1;
                const uint8_t leader = s.w.standings[0];
                if (leader != r && create_actor(s, r, ORVANE_GP_ITEM_FANTEL, ORVANE_MESH_ITEM_ACTOR_FANTEL,
                                                ticks(s, ORVANE_MESH_ITEM_USE_COOLDOWN), leader, 0) < 0)
                    return -1;
                // steal has already emptied the slot and perhaps put the stolen item there;
                // consuming now would throw that item away.
                consume = false;
            }
            break;
        }
        case ORVANE_GP_ITEM_LIGHTNING: {
            uint8_t eligible[ORVANE_MESH_ITEM_MAX_RACERS]{};
            // Racers who are not racing are passed as not eligible; the hit policy is then applied
            // only to those the status call marks in `hit`.
            for (uint32_t j = 0; j < n_racers(s); ++j) eligible[j] = racing(s, j);
            uint32_t hit = 0;
            if (orvane_mesh_item_status_lightning_checked(&s.w.status, &s.checked, r, eligible, n_racers(s), &hit) != 0)
                return -1;
            for (uint32_t j = 0; j < n_racers(s); ++j)
                if (((hit >> j) & 1u) && !apply_hit_policy(s, j, r, ORVANE_MESH_ITEM_NO_ACTOR, c, true)) return -1;
            break;
        }
        case ORVANE_GP_ITEM_RAMSHOT:
            // Unlike the group above, any nonzero result here is a failure, not a refusal.
            if (orvane_mesh_item_status_activate_checked(&s.w.status, &s.checked, r, status_type(c)) != 0)
                return -1;
            break;
        case ORVANE_GP_ITEM_SQUID: {
            const uint32_t p = standings_index(s, r);
            // Reaches only the racers ahead of the user; for the leader the loop is empty, yet the
            // item is still consumed.
            for (uint32_t k = 0; k < p; ++k) {
                const uint32_t result =
                    orvane_mesh_item_status_activate_checked(&s.w.status, &s.checked, s.w.standings[k], status_type(c));
                // One racer's refusal does not spoil the use for the others.
                if (result != ORVANE_MESH_ITEM_STATUS_OK && result != ORVANE_MESH_ITEM_STATUS_REFUSED) return -1;
            }
            break;
        }
        default: return -1;
    }
    if (consume) {
        orvane_mesh_item_inventory_slot& slot = s.w.inventory.slots[r];
        // Mode 2 replaces the item with its follow-up and mode 1 empties the slot; any other mode
        // leaves the slot as it is.
        if (use.mode == 2) {
            hold_code(slot, use.follow_up);
        } else if (use.mode == 1) {
            empty_slot(slot);
        }
    }
    if (!emit(s, ORVANE_MESH_ITEM_EVENT_USED, ORVANE_MESH_ITEM_NO_ACTOR, c, static_cast<uint8_t>(r),
              ORVANE_MESH_ITEM_NO_RACER))
        return -1;
    return 1;
}

}  // namespace item_world
