/*
 * Applies coin, item box, star and lightning events to racers and ticks down the timers they
 * start. An item box starts the slot's roulette, orvane_gp_race_roster_tick_item advances it and
 * mirrors it on the HUD, and the two use functions consume the item that results. They set timers
 * and status bits, which the protection and lightning ticks later count down and undo, and which
 * the contact weight and sprite scale read. Each operation checks its arguments and eligibility
 * before it changes the roster, so a refused call leaves it as it was.
 */
#include "gp2d/gp_roster_items.h"

namespace {

constexpr uint16_t kItemPressed = 0x80;
constexpr uint16_t kStarActive = 0x8000;
constexpr uint16_t kFullSize = 0x10;

bool valid(const orvane_gp_race_roster* roster, uint8_t racer) {
    return roster != nullptr && racer < orvane_gp_roster_count(roster);
}

// The casts make values from 0x8000 up count as negative and fail. Star and lightning share this
// check, so a bad lightning duration also stops stars from being used.
bool status_rules_valid(const orvane_item_status_rules* r) {
    return r != nullptr && static_cast<int16_t>(r->star_player_ticks) > 0 && static_cast<int16_t>(r->star_cpu_ticks) > 0 &&
           static_cast<int16_t>(r->lightning_ticks) >= 48;
}

// Asks the item dispatcher with a scratch step, so nothing in the roster changes. The item goes
// ahead only if the dispatcher returns 1 and names the expected routine first.
bool dispatches_to(uint16_t code, uint32_t routine) {
    orvane_gp_item_use_step step{};
    return orvane_gp_item_use_dispatch(code, &step) == 1 && step.first_routine == routine;
}

// A local player may use the item only with the button newly pressed, no blocked use, no
// throw lock and no shell in hand.
bool player_may_use(const orvane_gp_racer& r) {
    return (r.control_word & kItemPressed) != 0 &&
           (r.flags & (ORVANE_GP_RACER_BOMB_WENT_OFF | ORVANE_GP_RACER_THROW_LOCK)) == 0 && r.held_shell_count == 0;
}

// A running star or hop mode 2, 3, 5, 6 or 7 protects. Modes 0, 1 and 4 don't, and mode 1 has an
// extra effect in orvane_gp_race_roster_use_lightning.
bool lightning_immune(const orvane_gp_racer& r) {
    if (r.star_timer != 0) return true;
    switch (r.hop_mode) {
        case 2:
        case 3:
        case 5:
        case 6:
        case 7: return true;
        default: return false;
    }
}

}  // namespace

// The table pointer isn't checked here, so callers must test it first. A null result means there
// is no usable animation for the mode.
const orvane_driver_affine_table_view* gp_racer_affine_entry(const orvane_driver_affine_table_view* table,
                                                             uint8_t mode) {
    for (uint32_t i = 0; i < ORVANE_DRIVER_AFFINE_TABLES; ++i) {
        const orvane_driver_affine_table_view& e = table[i];
        if (e.id != mode) continue;
        // The first entry with the wanted id decides: if it is malformed the search ends, even if
        // a later entry has the same id. Callers rely on steps[0] being readable with a positive
        // tick count.
        if (e.steps == nullptr || e.step_count < 1 || e.step_count > 32 || e.steps[0].ticks <= 0) return nullptr;
        return &e;
    }
    return nullptr;
}

int orvane_gp_race_roster_collect_coin(orvane_gp_race_roster* roster, uint8_t racer) {
    if (!valid(roster, racer)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    // A racer with 99 coins still gets OK, but neither its coins nor the roster's total goes up.
    if (r.coins >= 99) return ORVANE_GP_ROSTER_OK;
    ++r.coins;
    ++roster->coins_collected;
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_begin_item_box(orvane_gp_race_roster* roster, uint8_t racer, uint16_t body_tag,
                                         uint16_t start_offset) {
    if (!valid(roster, racer)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    const orvane_gp_roulette_rules* kept = r.item_slot.roulette;
    // The rules are put in place before orvane_gp_item_begin so that it works on a slot that
    // already has them; the old pointer is kept for a refusal.
    r.item_slot.roulette = roster->roulette_rules;
    const int status = orvane_gp_item_begin(&r.item_slot, body_tag, r.flags, r.local_player, start_offset);
    if (status == ORVANE_GP_ITEM_OK) {
        ++roster->item_box_count;
        return ORVANE_GP_ROSTER_OK;
    }
    r.item_slot.roulette = kept;  // a refused box changes nothing
    return status == ORVANE_GP_ITEM_INVALID_ARGUMENT ? ORVANE_GP_ROSTER_INVALID_ARGUMENT : ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
}

// An OK from the item tick counts one roulette and moves the HUD on to code, while ACTIVE only
// copies the item now shown. Other results become an invalid argument. The HUD follows hud_racer
// alone, so other racers' roulettes run without touching it.
int orvane_gp_race_roster_tick_item(orvane_gp_race_roster* roster, uint8_t racer, uint8_t hold, uint16_t code) {
    if (!valid(roster, racer)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    const int status = orvane_gp_item_tick(&r.item_slot, hold, code);
    const bool shown_here = racer == roster->hud_racer;
    if (status == ORVANE_GP_ITEM_OK) {
        ++roster->roulette_count;
        if (shown_here) orvane_gp_item_hud_transition(&roster->item_hud, roster->item_hud.item, code);
        return ORVANE_GP_ROSTER_OK;
    }
    if (status == ORVANE_GP_ITEM_ACTIVE) {
        if (shown_here) roster->item_hud.shown_item = r.item_slot.shown;
        return ORVANE_GP_ROSTER_OK;
    }
    return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
}

int orvane_gp_race_roster_use_star(orvane_gp_race_roster* roster, uint8_t racer) {
    if (!valid(roster, racer)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const orvane_item_status_rules* rules = roster->status_rules;
    if (!status_rules_valid(rules)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    if (r.item_slot.item != ORVANE_GP_ITEM_STAR) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    const bool human = (r.flags & ORVANE_GP_RACER_HUMAN) != 0;
    // Only human racers have to pass the button and lock tests; a CPU racer needs just the item
    // and the dispatcher's consent.
    if (human && !player_may_use(r)) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    if (!dispatches_to(ORVANE_GP_ITEM_STAR, 0x80485DC)) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    r.haunt_timer = 0;
    r.status_word |= kStarActive;
    if (racer == 0) ++roster->item_counters[ORVANE_GP_COUNTER_PLAYER_STARS];
    if (human) {
        r.star_timer = rules->star_player_ticks;
        r.item_requests |= 0x2000;
    } else {
        r.star_timer = rules->star_cpu_ticks;
    }
    r.hit_word = 0;
    r.protection_timer = 0;
    // Resets the whole slot, roulette pointer included; orvane_gp_race_roster_begin_item_box sets
    // that pointer again for the next box.
    r.item_slot = orvane_gp_item_slot{};
    ++roster->item_counters[ORVANE_GP_COUNTER_ITEM_SEQUENCE];
    return ORVANE_GP_ROSTER_OK;
}

// With star_timer at 3, two calls keep the star bit set and the third reaches 0 and ends the star.
// protection_timer counts down on its own, star or not.
int orvane_gp_race_roster_tick_protection(orvane_gp_race_roster* roster, uint8_t racer) {
    if (!valid(roster, racer)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    const bool human = (r.flags & ORVANE_GP_RACER_HUMAN) != 0;
    if (r.protection_timer != 0) --r.protection_timer;
    if (r.star_timer != 0) {
        --r.star_timer;
        if (r.star_timer != 0) {
            r.status_word |= kStarActive;
            if (human) r.haunt_timer = 0;
            return ORVANE_GP_ROSTER_OK;
        }
        // Of the steering response flags only 0x4000 outlives the star; the other bits are
        // dropped.
        r.steering_response_flags &= 0x4000;
        r.status_word &= static_cast<uint16_t>(~kStarActive);
        r.steering_driver_mode = r.hop_mode;
    }
    // Reached only when no star is left running, including the call that ends one. The 4096 that
    // lightning puts in strong_spin_rate passes this test, so a struck human loses the haunt timer
    // if the rate is still 256 or more.
    if (human && r.strong_spin_rate >= 256) r.haunt_timer = 0;
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_use_lightning(orvane_gp_race_roster* roster, uint8_t racer) {
    if (!valid(roster, racer)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const orvane_item_status_rules* rules = roster->status_rules;
    if (!status_rules_valid(rules)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& user = roster->racers[racer];
    if (user.item_slot.item != ORVANE_GP_ITEM_LIGHTNING) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    // A local player must pass the full button test, while other racers are stopped only by the
    // bomb flag. The choice goes by local_player, where the star goes by the human flag.
    if (user.local_player ? !player_may_use(user) : (user.flags & ORVANE_GP_RACER_BOMB_WENT_OFF) != 0)
        return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    if (!dispatches_to(ORVANE_GP_ITEM_LIGHTNING, 0x80483A0)) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    // Unlike the star, this clears just four fields and leaves the rest of the slot, roulette
    // pointer included, in place.
    user.item_slot.item = 0;
    user.item_slot.shown = 0;
    user.item_slot.settled = 0;
    user.item_slot.spinning = 0;
    user.item_requests &= static_cast<uint16_t>(~0x40u);
    orvane_gp_lightning_block& block = roster->lightning_block;
    // status_rules_valid has already limited the value to 48 to 32767, so the signed cast keeps
    // it.
    const int16_t ticks = static_cast<int16_t>(rules->lightning_ticks);
    block.duration = ticks;
    block.state = 2;
    // Once racer 0 has finished, the strike raises no new sound cue.
    if ((roster->racers[0].flags & ORVANE_GP_RACER_FINISHED) == 0) block.cue_pending = 1;
    const uint32_t count = orvane_gp_roster_count(roster);
    for (uint32_t k = 0; k < count; ++k) {
        if (k == racer) continue;
        orvane_gp_racer& r = roster->racers[k];
        if (lightning_immune(r)) continue;
        r.steering_response_flags |= 0x300;
        r.strong_spin_rate = 4096;
        r.recovery_flags_74 |= 3;
        // Racers in hop mode 1 are also stopped dead; other struck racers keep their speed at this
        // point.
        if (r.hop_mode == 1) r.speed_q16 = 0;
        r.lightning_timer = static_cast<uint16_t>(ticks);
        if (r.local_player) {
            // The last local player struck owns the flash.
            r.lightning_hit = 1;
            block.flash_tick = 0;
            block.flash_victim = static_cast<uint8_t>(k);
            block.flash_level = 0;
            block.flash_active = 1;
            // The flash stays hidden until orvane_gp_race_roster_tick_lightning_effect picks its
            // first level.
            block.flash_valid = 0;
            // Counts victims, not strikes: one strike that hits two local players adds 2 here but
            // 1 to lightning_uses.
            ++block.player_lightning_hits;
        }
    }
    ++roster->item_counters[ORVANE_GP_COUNTER_ITEM_SEQUENCE];
    ++block.lightning_uses;
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_tick_lightning_effect(orvane_gp_race_roster* roster) {
    if (roster == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_lightning_block& block = roster->lightning_block;
    // Ineligible is the ordinary answer while no flash is running, so callers shouldn't treat it
    // as a failure.
    if (!block.flash_active) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    if (block.flash_victim >= ORVANE_GP_RACERS || !roster->racers[block.flash_victim].local_player)
        return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    // The tick limit is tested before the table is read, so the call after the last frame only
    // switches the flash off.
    if (block.flash_tick >= ORVANE_GP_LIGHTNING_FLASH_TICKS) {
        block.flash_active = 0;
        block.flash_valid = 0;
        return ORVANE_GP_ROSTER_OK;
    }
    if (roster->roulette_rules != nullptr) {
        // Each table entry lasts four ticks: ticks 0 to 3 use entry 0 and ticks 4 to 7 use entry
        // 1. A negative entry hides the flash and leaves flash_level at its last value.
        const int8_t level = roster->roulette_rules->lightning_frames[block.flash_tick / 4];
        block.flash_valid = level >= 0 ? 1 : 0;
        if (level >= 0) block.flash_level = static_cast<uint8_t>(level);
    }
    // Advances even without roulette rules, so the flash still ends on time.
    ++block.flash_tick;
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_take_lightning_audio(orvane_gp_race_roster* roster, orvane_gp_lightning_cue* out) {
    if (roster == nullptr || out == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    if (!roster->lightning_block.cue_pending) return ORVANE_GP_ROSTER_ITEM_INELIGIBLE;
    // Clearing the request makes the cue one-shot: a second call before the next strike gets
    // ineligible.
    roster->lightning_block.cue_pending = 0;
    *out = {ORVANE_GP_LIGHTNING_SOUND, ORVANE_GP_LIGHTNING_SOUND_CLASS};
    return ORVANE_GP_ROSTER_OK;
}

// A timer of 48 keeps the racer small for 47 calls, and the 48th restores full size. Calls at 0
// just set the full-size bit again, so the function can run each tick for each racer.
int orvane_gp_race_roster_tick_lightning_timer(orvane_gp_race_roster* roster, uint8_t racer) {
    if (!valid(roster, racer)) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    orvane_gp_racer& r = roster->racers[racer];
    if (r.lightning_timer >= 2) {
        --r.lightning_timer;
        r.status_word &= static_cast<uint16_t>(~kFullSize);
        return ORVANE_GP_ROSTER_OK;
    }
    if (r.lightning_timer == 1 && r.art_table != nullptr) {
        // The shrink ends: the art table decides how the sprite grows back.
        if (r.affine_pending != 0) {
            // The pending request is used up whatever its value, but only a value of 5 with a
            // usable table entry starts an animation.
            const uint8_t pending = r.affine_pending;
            r.affine_pending = 0;
            const orvane_driver_affine_table_view* e = pending == 5 ? gp_racer_affine_entry(r.art_table, 5) : nullptr;
            if (e != nullptr) {
                r.affine_mode = 5;
                r.affine_row = 0;
                r.affine_remaining = static_cast<uint8_t>(e->steps[0].ticks);
            }
        } else {
            const orvane_driver_affine_table_view* e = gp_racer_affine_entry(r.art_table, 4);
            // An animation in mode 1, 4, 5 or 6 isn't interrupted; the racer then regains full
            // size without starting mode 4.
            const bool busy = r.affine_mode == 1 || r.affine_mode == 4 || r.affine_mode == 5 || r.affine_mode == 6;
            if (e != nullptr && !busy) {
                r.affine_mode = 4;
                r.affine_row = 0;
                r.affine_remaining = static_cast<uint8_t>(e->steps[0].ticks);
            }
        }
    }
    r.lightning_timer = 0;
    r.status_word |= kFullSize;
    return ORVANE_GP_ROSTER_OK;
}

// The tests run from strongest to weakest. A racer with bit 0x40 clear and no star weighs 1, bit
// 0x20 then gives 0x20000, and only the remaining racers use the weight table, so missing roulette
// rules matter for them alone.
int orvane_gp_race_roster_contact_weight(const orvane_gp_race_roster* roster, uint8_t racer, uint32_t* out) {
    if (!valid(roster, racer) || out == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const orvane_gp_racer& r = roster->racers[racer];
    if ((r.status_word & 0x40) == 0 && r.star_timer == 0) {
        *out = 1;
        return ORVANE_GP_ROSTER_OK;
    }
    if ((r.status_word & 0x20) != 0) {
        *out = 0x20000;
        return ORVANE_GP_ROSTER_OK;
    }
    if (roster->roulette_rules == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    const uint32_t weight_class = r.status_word & 7u;
    // Each class has two entries, full size first: class 3 reads values[6] at full size and
    // values[7] when shrunk. A human with 10 coins then adds 120.
    uint32_t weight = roster->roulette_rules->values[2 * weight_class + ((r.status_word & kFullSize) ? 0 : 1)];
    if ((r.flags & ORVANE_GP_RACER_HUMAN) != 0) weight += 12u * r.coins;
    *out = weight;
    return ORVANE_GP_ROSTER_OK;
}

int orvane_gp_race_roster_lightning_affine_scale(const orvane_gp_race_roster* roster, uint8_t racer, uint16_t scale,
                                                 int16_t* out) {
    if (!valid(roster, racer) || out == nullptr) return ORVANE_GP_ROSTER_INVALID_ARGUMENT;
    // While the lightning timer runs the scale grows by half, so 256 becomes 384; otherwise it
    // passes through unchanged. Widening to 32 bits first keeps the product from overflowing.
    const uint32_t s = roster->racers[racer].lightning_timer != 0 ? (static_cast<uint32_t>(scale) * 384u) >> 8 : scale;
    *out = static_cast<int16_t>(s);
    return ORVANE_GP_ROSTER_OK;
}
