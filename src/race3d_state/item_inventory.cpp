/*
 * Runs the item slots of up to eight racers by translating a slot into the 2D race's record,
 * letting the 2D functions work on that copy and translating the result back. Collecting and
 * ticking read a const inventory and fill a proposal with the state before, the state after and
 * the uses asked for. Commit takes such a proposal, checks that the inventory still equals its
 * before state and spends the items whose uses were applied. A second proposal built from the same
 * state is therefore stale once the first has changed the inventory.
 */
#include "race3d_state/item_inventory.h"

#include "gp2d/gp_items.h"

namespace {

using status = orvane_mesh_item_inventory_status;

// A held value may also be 1, the marker of a spinning roulette; shown_code makes no such
// exception for a face or a settled code.
bool held_code(int16_t v) { return v == 0 || v == 1 || orvane_mesh_item_code_held(static_cast<uint16_t>(v)); }
bool shown_code(int16_t v) { return v == 0 || orvane_mesh_item_code_held(static_cast<uint16_t>(v)); }

// Ties the two marks of a spin together: held 1 with spinning 0, or spinning 1 with another held
// value, is refused. The tick relies on this, because it branches on spinning and then takes a
// remaining nonzero held value for an item code.
bool slot_valid(const orvane_mesh_item_inventory_slot& s) {
    return held_code(s.held) && shown_code(s.shown) && shown_code(s.last_drawn) && s.prev_use <= 1 &&
           s.spinning <= 1 && s.spinning == (s.held == 1 ? 1 : 0) && s.spin_step <= 42 && s.step_ticks <= 0x7FFF &&
           s.step_index <= 27 && s.cpu_countdown <= 30;
}

bool human(const orvane_mesh_item_inventory& inv, uint32_t racer) { return (inv.human_mask >> racer) & 1u; }

// The faces and their step durations in the record the 2D roulette reads.
orvane_gp_roulette_rules roulette_of(const orvane_mesh_item_rules& rules) {
    orvane_gp_roulette_rules r{};
    for (uint32_t i = 0; i < ORVANE_MESH_ITEM_FACES; ++i) r.item_codes[i] = rules.roulette_faces[i];
    // Valid rules hold steps of at least 1, so the value carries over unchanged.
    for (uint32_t i = 0; i < ORVANE_MESH_ITEM_STEPS; ++i) r.durations[i] = static_cast<uint16_t>(rules.roulette_steps[i]);
    r.present = 1;
    return r;
}

orvane_gp_item_slot to_gp(const orvane_mesh_item_inventory_slot& s, bool is_human,
                          const orvane_gp_roulette_rules* roulette) {
    orvane_gp_item_slot g{};
    // Just the pointer is stored, so a roulette record passed in must outlive g; collect and tick
    // keep it as a local.
    g.roulette = roulette;
    g.item = static_cast<uint16_t>(s.held);
    g.shown = static_cast<uint16_t>(s.shown);
    g.settled = static_cast<uint16_t>(s.last_drawn);
    // cursor has two meanings, a human's face counter or a CPU's remaining ticks. from_gp must get
    // the same is_human, or the value returns to the wrong field.
    g.cursor = static_cast<int32_t>(is_human ? s.spin_step : s.cpu_countdown);
    g.delay = static_cast<int32_t>(s.step_ticks);
    g.step = static_cast<int32_t>(s.step_index);
    g.animated = is_human ? 1 : 0;
    g.spinning = s.spinning;
    return g;
}

// False when the roulette left a value the slot cannot hold.
bool from_gp(const orvane_gp_item_slot& g, bool is_human, orvane_mesh_item_inventory_slot& s) {
    // The ranges are tested before the casts: a cursor of -1 would otherwise become 4294967295,
    // and an item of 0x8000 a negative code.
    if (g.cursor < 0 || g.delay < 0 || g.step < 0 || g.item > 0x7FFF || g.shown > 0x7FFF || g.settled > 0x7FFF)
        return false;
    // Starting from the old slot keeps what the 2D record does not carry: prev_use and the counter
    // of the other kind of racer. s is written after the finished copy passes, so a refusal leaves
    // it as it was.
    orvane_mesh_item_inventory_slot out = s;
    out.held = static_cast<int16_t>(g.item);
    out.shown = static_cast<int16_t>(g.shown);
    out.last_drawn = static_cast<int16_t>(g.settled);
    if (is_human)
        out.spin_step = static_cast<uint32_t>(g.cursor);
    else
        out.cpu_countdown = static_cast<uint32_t>(g.cursor);
    out.step_ticks = static_cast<uint32_t>(g.delay);
    out.step_index = static_cast<uint32_t>(g.step);
    out.spinning = g.spinning;
    if (!slot_valid(out)) return false;
    s = out;
    return true;
}

// The follow-up and mode of a held code: the 2D dispatch for the codes both races share, single
// use for the codes only the 3D race has.
bool use_of(int16_t code, orvane_mesh_item_use& use) {
    const uint16_t c = static_cast<uint16_t>(code);
    if (code < static_cast<int16_t>(ORVANE_MESH_ITEM_CODE_FIRST) || !orvane_mesh_item_code_held(c)) return false;
    if (orvane_item_has(c, ORVANE_ITEM_2D_FACE)) {
        orvane_gp_item_use_step step{};
        // The commit would take a mode above 2 for its last branch, which keeps the item, so such
        // a mode is refused here.
        if (!orvane_gp_item_use_dispatch(c, &step) || step.use_mode > 2) return false;
        use.follow_up = static_cast<int16_t>(step.follow_up);
        use.mode = static_cast<uint8_t>(step.use_mode);
    } else {
        use.follow_up = 0;
        use.mode = 1;
    }
    use.code = code;
    use.reserved = c == ORVANE_MESH_ITEM_CODE_RESERVED ? 1 : 0;
    use.pad = 0;
    return true;
}

bool same(const orvane_mesh_item_inventory_slot& a, const orvane_mesh_item_inventory_slot& b) {
    return a.held == b.held && a.shown == b.shown && a.last_drawn == b.last_drawn && a.spin_step == b.spin_step &&
           a.step_ticks == b.step_ticks && a.step_index == b.step_index && a.cpu_countdown == b.cpu_countdown &&
           a.prev_use == b.prev_use && a.spinning == b.spinning;
}

// The seed counts too, so a draw made in between outdates a proposal even if the slots look alike.
// Slots past racer_count are compared as well.
bool same(const orvane_mesh_item_inventory& a, const orvane_mesh_item_inventory& b) {
    if (a.seed != b.seed || a.racer_count != b.racer_count || a.human_mask != b.human_mask) return false;
    for (uint32_t i = 0; i < ORVANE_MESH_ITEM_MAX_RACERS; ++i)
        if (!same(a.slots[i], b.slots[i])) return false;
    return true;
}

}  // namespace

int orvane_mesh_item_inventory_valid(const orvane_mesh_item_inventory* inv) {
    // The shift refuses human bits for racers that do not exist: with 4 racers, mask 0x13 leaves 1
    // and fails, while 0x0F leaves 0.
    if (inv == nullptr || inv->racer_count < 1 || inv->racer_count > ORVANE_MESH_ITEM_MAX_RACERS ||
        (inv->human_mask >> inv->racer_count) != 0)
        return 0;
    for (uint32_t i = 0; i < inv->racer_count; ++i)
        if (!slot_valid(inv->slots[i])) return 0;
    return 1;
}

// Zeroed slots mean no item, no spin and a released use button, which slot_valid accepts, so a
// fresh inventory can be ticked at once.
uint32_t orvane_mesh_item_inventory_init(orvane_mesh_item_inventory* inv, uint32_t racer_count, uint32_t human_mask,
                                         uint32_t seed) {
    if (inv == nullptr || racer_count < 1 || racer_count > ORVANE_MESH_ITEM_MAX_RACERS || (human_mask >> racer_count) != 0)
        return status::ORVANE_MESH_ITEM_INVENTORY_INVALID;
    *inv = {};
    inv->seed = seed;
    inv->racer_count = static_cast<uint8_t>(racer_count);
    inv->human_mask = static_cast<uint8_t>(human_mask);
    return status::ORVANE_MESH_ITEM_INVENTORY_OK;
}

// Starts a roulette for one racer. The inventory's own seed is copied over unchanged, because the
// start is given step_seed instead. use_count stays 0, so the proposal has to be committed with an
// applied_mask of 0.
uint32_t orvane_mesh_item_inventory_collect_checked(const orvane_mesh_item_inventory* inv, const orvane_mesh_item_checked_rules* checked,
                                                    uint32_t racer, uint32_t grant, uint32_t step_seed,
                                                    orvane_mesh_item_inventory_proposal* out) {
    const orvane_mesh_item_rules* rules = checked != nullptr ? checked->rules : nullptr;
    if (!orvane_mesh_item_inventory_valid(inv) || rules == nullptr || racer >= inv->racer_count ||
        out == nullptr)
        return status::ORVANE_MESH_ITEM_INVENTORY_INVALID;
    if (grant == 0) return status::ORVANE_MESH_ITEM_INVENTORY_INELIGIBLE;
    const bool is_human = human(*inv, racer);
    const orvane_gp_roulette_rules roulette = roulette_of(*rules);
    orvane_gp_item_slot g = to_gp(inv->slots[racer], is_human, &roulette);
    // The mask drops the top bit so that the signed argument cannot be negative: 0x80000005 is
    // passed as 5.
    const int begun = orvane_gp_item_begin(&g, ORVANE_GP_ITEM_BOX_TAG, 0, is_human ? 1 : 0,
                                           static_cast<int32_t>(step_seed & 0x7FFFFFFFu));
    if (begun == ORVANE_GP_ITEM_INELIGIBLE) return status::ORVANE_MESH_ITEM_INVENTORY_INELIGIBLE;
    if (begun != ORVANE_GP_ITEM_OK) return status::ORVANE_MESH_ITEM_INVENTORY_INVALID;
    orvane_mesh_item_inventory_proposal p{};
    p.before = *inv;
    p.after = *inv;
    if (!from_gp(g, is_human, p.after.slots[racer])) return status::ORVANE_MESH_ITEM_INVENTORY_INVALID;
    *out = p;
    return status::ORVANE_MESH_ITEM_INVENTORY_OK;
}

uint32_t orvane_mesh_item_inventory_collect(const orvane_mesh_item_inventory* inv, const orvane_mesh_item_rules* rules,
                                            uint32_t racer, uint32_t grant, uint32_t step_seed,
                                            orvane_mesh_item_inventory_proposal* out) {
    orvane_mesh_item_checked_rules checked{};
    orvane_mesh_item_rules_check(rules, &checked);
    return orvane_mesh_item_inventory_collect_checked(inv, &checked, racer, grant, step_seed, out);
}

// Moves the racers on by one tick in index order. The order matters because they share one seed:
// when two roulettes settle in the same tick, the lower index draws first. One bad input or failed
// roulette refuses the whole tick, since out is written at the very end.
uint32_t orvane_mesh_item_inventory_tick_checked(const orvane_mesh_item_inventory* inv, const orvane_mesh_item_checked_rules* checked,
                                                 const orvane_mesh_item_inventory_input* inputs, uint32_t input_count,
                                                 orvane_mesh_item_inventory_proposal* out) {
    const orvane_mesh_item_rules* rules = checked != nullptr ? checked->rules : nullptr;
    constexpr uint32_t invalid = status::ORVANE_MESH_ITEM_INVENTORY_INVALID;
    if (!orvane_mesh_item_inventory_valid(inv) || rules == nullptr || inputs == nullptr ||
        out == nullptr || input_count != inv->racer_count)
        return invalid;
    for (uint32_t i = 0; i < input_count; ++i) {
        const orvane_mesh_item_inventory_input& x = inputs[i];
        if (x.position < 1 || x.position > 8 || x.use > 1 || x.may_use > 1 || x.cpu_use > 1) return invalid;
    }
    const orvane_gp_roulette_rules roulette = roulette_of(*rules);
    orvane_mesh_item_inventory_proposal p{};
    p.before = *inv;
    p.after = *inv;
    for (uint32_t i = 0; i < input_count; ++i) {
        const orvane_mesh_item_inventory_input& x = inputs[i];
        orvane_mesh_item_inventory_slot& slot = p.after.slots[i];
        const bool is_human = human(*inv, i);
        // A press is the tick on which the button goes down. prev_use is updated even when the
        // press does nothing, so a human who holds the button until the roulette has settled must
        // release it and press again to use the item.
        const bool press = x.use != 0 && slot.prev_use == 0;
        slot.prev_use = x.use;
        if (slot.spinning) {
            // The 2D tick wants the code to settle on before it is known whether the roulette
            // settles now. A scratch copy therefore runs first with the mushroom as placeholder.
            // If it stays active, its result is kept; if it settles, a code is drawn and the
            // untouched copy runs again with that code. The seed is thus touched only on a tick
            // with a draw.
            orvane_gp_item_slot scratch = to_gp(slot, is_human, &roulette);
            const orvane_gp_item_slot real = scratch;
            const int placeholder = orvane_gp_item_tick(&scratch, press ? 1 : 0, ORVANE_GP_ITEM_MUSHROOM);
            if (placeholder == ORVANE_GP_ITEM_ACTIVE) {
                if (!from_gp(scratch, is_human, slot)) return invalid;
            } else if (placeholder == ORVANE_GP_ITEM_OK) {
                const orvane_gp_item_odds_entry* table =
                    is_human ? rules->player_odds[x.position - 1] : rules->cpu_odds[x.position - 1];
                const uint16_t drawn = orvane_gp_item_select_weighted(
                    table, ORVANE_MESH_ITEM_ODDS_ENTRIES, static_cast<int32_t>(x.strength_cap), &p.after.seed);
                orvane_gp_item_slot settled = real;
                if (drawn == 0 || orvane_gp_item_tick(&settled, press ? 1 : 0, drawn) != ORVANE_GP_ITEM_OK ||
                    !from_gp(settled, is_human, slot))
                    return invalid;
            } else {
                return invalid;
            }
        } else if (slot.held != 0 && (is_human ? press : x.cpu_use != 0) && x.may_use == 1) {
            // A racer adds at most one use, so the eight entries suffice. This branch needs a slot
            // that was not spinning when the tick began, so an item that settles now can be used
            // from the next tick on. The slot still holds the item; commit takes it away if the
            // use is applied.
            orvane_mesh_item_use& use = p.uses[p.use_count];
            if (!use_of(slot.held, use)) return invalid;
            use.racer = static_cast<uint8_t>(i);
            ++p.use_count;
        }
    }
    *out = p;
    return status::ORVANE_MESH_ITEM_INVENTORY_OK;
}

uint32_t orvane_mesh_item_inventory_tick(const orvane_mesh_item_inventory* inv, const orvane_mesh_item_rules* rules,
                                         const orvane_mesh_item_inventory_input* inputs, uint32_t input_count,
                                         orvane_mesh_item_inventory_proposal* out) {
    orvane_mesh_item_checked_rules checked{};
    orvane_mesh_item_rules_check(rules, &checked);
    return orvane_mesh_item_inventory_tick_checked(inv, &checked, inputs, input_count, out);
}

// applied_mask goes by place in uses, not by racer: if uses[0] belongs to racer 3, bit 0 spends
// racer 3's item. A use whose bit is 0 leaves the item in hand, while the rest of the tick, such
// as prev_use and the roulettes, still takes effect.
uint32_t orvane_mesh_item_inventory_commit(orvane_mesh_item_inventory* inv,
                                           const orvane_mesh_item_inventory_proposal* proposal, uint32_t applied_mask) {
    constexpr uint32_t invalid = status::ORVANE_MESH_ITEM_INVENTORY_INVALID;
    if (proposal == nullptr || !orvane_mesh_item_inventory_valid(inv) ||
        !orvane_mesh_item_inventory_valid(&proposal->before) || !orvane_mesh_item_inventory_valid(&proposal->after) ||
        proposal->use_count > inv->racer_count || (applied_mask >> proposal->use_count) != 0 ||
        proposal->after.racer_count != inv->racer_count || proposal->after.human_mask != inv->human_mask)
        return invalid;
    if (!same(*inv, proposal->before)) return status::ORVANE_MESH_ITEM_INVENTORY_STALE;
    orvane_mesh_item_inventory result = proposal->after;
    uint32_t seen = 0;
    for (uint32_t j = 0; j < proposal->use_count; ++j) {
        const orvane_mesh_item_use& use = proposal->uses[j];
        if (use.racer >= inv->racer_count || (seen >> use.racer) & 1u) return invalid;
        seen |= 1u << use.racer;
        // The use is worked out again from the held code and compared, so a proposal altered after
        // the tick is refused. Changes go into result, so a mismatch in a later use leaves inv as
        // it was.
        orvane_mesh_item_use derived{};
        if (proposal->after.slots[use.racer].held != use.code || !use_of(use.code, derived) ||
            derived.follow_up != use.follow_up || derived.mode != use.mode || derived.reserved != use.reserved)
            return invalid;
        if (((applied_mask >> j) & 1u) == 0) continue;
        orvane_mesh_item_inventory_slot& slot = result.slots[use.racer];
        if (use.mode == 1) {
            slot.held = 0;
            slot.last_drawn = 0;
        } else if (use.mode == 2) {
            slot.held = use.follow_up;
            slot.last_drawn = use.follow_up;
        } else {
            slot.last_drawn = slot.held;
        }
        slot.shown = 0;
        slot.spinning = 0;
    }
    *inv = result;
    return status::ORVANE_MESH_ITEM_INVENTORY_OK;
}

uint32_t orvane_mesh_item_inventory_hud(const orvane_mesh_item_inventory* inv, uint32_t racer, int16_t* out) {
    if (!orvane_mesh_item_inventory_valid(inv) || racer >= inv->racer_count || out == nullptr)
        return status::ORVANE_MESH_ITEM_INVENTORY_INVALID;
    // Nothing is advanced here, so no roulette record is passed.
    orvane_gp_item_slot g = to_gp(inv->slots[racer], human(*inv, racer), nullptr);
    *out = static_cast<int16_t>(orvane_gp_item_hud_value(&g));
    return status::ORVANE_MESH_ITEM_INVENTORY_OK;
}
