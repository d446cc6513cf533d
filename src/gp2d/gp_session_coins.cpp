// The active player's coin losses and the coins flying off the kart: how many coins each cause
// takes, the effect a loss starts, and the dropped-coin tick that turns the roster's logged
// losses into effects and animates every coin effect with its sounds.
#include "gp2d/gp_session.h"

namespace {

// Takes coins from the active player and animates them as effects in a shared set of slots. A loss
// is either applied directly, which lowers the racer's coins and requests an effect at once, or
// read from the racer's loss log by the tick, which only requests the effect. The tick then steps
// each slot; spray and fountain effects emit single coins into the same slots, and those rise or
// fall until their sequence ends. Sounds are gathered during the pass and pushed as race events
// only after the whole pass succeeds.
constexpr uint8_t kAmounts[6] = {0, 4, 2, 1, 8, 1};
constexpr int32_t kGroundLine = 0x880000;  // 136 pixels
constexpr int32_t kGravity = 0x8000;
constexpr uint32_t kSoundLimit = 64;
constexpr uint16_t kBounceSound = 102;
constexpr uint16_t kRiseSound = 101;
constexpr uint8_t kCoinEventKind = 7;
constexpr uint16_t kCoinEventLast = 256;

struct collected_sound {
    uint16_t sound;
    uint16_t level;
};

struct sound_list {
    collected_sound sounds[kSoundLimit];
    uint32_t count = 0;
    // false once the list reaches its limit
    bool add(uint16_t sound, uint16_t level) {
        // The entry that fills the list is stored but still reports false, so a tick succeeds with
        // at most 63 sounds.
        if (count >= kSoundLimit) return false;
        sounds[count++] = {sound, level};
        return count < kSoundLimit;
    }
};

orvane_coin_effect_request_record request_from(const orvane_gp_race_session& s, uint32_t cause, uint32_t value,
                                               uint8_t lost, uint8_t left) {
    orvane_coin_effect_request_record r{};
    r.cause = cause;
    r.value = value;
    r.x = s.screen_anchor[0];
    r.y = static_cast<int16_t>(s.screen_anchor[1]);
    r.depth = s.screen_anchor[2];
    r.coins_lost = lost;
    r.coins_left = left;
    return r;
}

// A new coin effect at this one's place, of the given state; the rest zero.
orvane_coin_effect* spawn_from(orvane_coin_effect* slots, const orvane_coin_effect& from, uint8_t state) {
    // Copied out before allocating, so the new coin gets the right place even if the allocator
    // returns the slot that from refers to.
    const uint16_t x = from.x, depth = from.depth;
    const int16_t y = from.y;
    const uint8_t cause = from.cause;
    orvane_coin_effect* n = orvane_coin_effect_allocate(slots);
    n->state = state;
    n->x = x;
    n->y = y;
    n->depth = depth;
    n->scale = 256;
    n->cause = cause;
    return n;
}

// One slot's step; false when the slot holds a step out of range or the sounds overflow.
bool animate(orvane_gp_race_session& s, orvane_coin_effect* slots, orvane_coin_effect& c,
             const orvane_coin_effect_asset& rules, sound_list& sounds) {
    switch (c.state) {
        case ORVANE_COIN_EFFECT_FALLING: {
            // The step indexes the motion table, so it is checked before use.
            if (c.step > 8) return false;
            c.scale = s.screen_anchor[2];
            c.x = static_cast<uint16_t>(c.x + rules.motion[c.step]);
            // Screen y grows downward, so a positive speed lifts the coin. At height 135 and speed
            // -2 it reaches 137, passes the ground line and flips to +2; gravity then leaves 1.5,
            // and the next tick gives 135.5.
            c.height_q16 -= c.vertical_speed_q16;
            if (c.height_q16 > kGroundLine) {
                c.vertical_speed_q16 = -c.vertical_speed_q16;
                // Bounces go on being counted, but only the first three sound, each with its own
                // volume from the rules.
                const uint8_t before = c.bounces++;
                if (before < 3 && !sounds.add(kBounceSound, rules.volumes[before])) return false;
            }
            c.y = static_cast<int16_t>(c.height_q16 >> 16);
            c.vertical_speed_q16 -= kGravity;
            ++c.age;
            if (c.age > rules.sequence_lengths[c.step == 0 ? 0 : 1]) c.state = ORVANE_COIN_EFFECT_FREE;
            return true;
        }
        case ORVANE_COIN_EFFECT_RISING:
            if (c.counter == 3) c.shown = 1;
            c.y = static_cast<int16_t>(c.y - (c.vertical_speed_q16 >> 16));
            // Gravity is added here, so the coin speeds up as it rises. From speed 0 the first two
            // ticks do not move it and the third lifts it by one pixel.
            c.vertical_speed_q16 += kGravity;
            ++c.counter;
            ++c.age;
            if (c.age > rules.sequence_lengths[2]) c.state = ORVANE_COIN_EFFECT_FREE;
            return true;
        case ORVANE_COIN_EFFECT_SPRAY: {
            // Emits on even counters below twice the count: a count of 3 gives coins at 0, 2 and
            // 4.
            if (c.counter < 2 * c.count && (c.counter & 1) == 0) {
                spawn_from(slots, c, ORVANE_COIN_EFFECT_RISING);
                if (!sounds.add(kRiseSound, 256)) return false;
            }
            ++c.counter;
            ++c.age;
            if (c.age > rules.sequence_lengths[3]) c.state = ORVANE_COIN_EFFECT_FREE;
            return true;
        }
        case ORVANE_COIN_EFFECT_FOUNTAIN: {
            // Eight ticks of delay, then one coin every four: a count of 3 emits at 8, 12 and 16
            // and frees the slot at 20.
            if (c.counter >= 4 * c.count + 8) {
                c.state = ORVANE_COIN_EFFECT_FREE;
                return true;
            }
            if (c.counter >= 8 && c.counter % 4 == 0) {
                // Cycles through 1 to 4, giving 1 at counter 8, 2 at 12, 3 at 16, 4 at 20 and 1
                // again at 24. It picks both the launch speed and the sideways motion.
                const uint8_t k = static_cast<uint8_t>((((c.counter + 12) / 4 - 1) & 3) + 1);
                orvane_coin_effect* n = spawn_from(slots, c, ORVANE_COIN_EFFECT_FALLING);
                // Shifted as unsigned because y may be negative and a signed left shift of it was
                // undefined before C++20.
                n->height_q16 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(n->y)) << 16);
                n->vertical_speed_q16 = static_cast<int32_t>(rules.speeds[k]);
                n->step = k;
                n->shown = 1;
            }
            ++c.counter;
            return true;
        }
        default:
            return true;
    }
}

}  // namespace

// Returns 0 when the loss was handled, even if no coins were taken, 1 for a null session or
// unknown cause, 2 for an unsupported mode and 3 when the effect could not be requested.
int apply_coin_loss_at(orvane_gp_race_session* session, uint8_t cause, uint32_t value) {
    if (!session || cause > 5) return 1;
    orvane_gp_race_session& s = *session;
    if (cause == 0) {
        s.coins_lost = 0;
        return 0;
    }
    const uint32_t flags = s.driver.steering.steering_state_flags;
    const bool no_coins = s.quick_run[2] != 0;
    // Coins can be lost only with flag 0x8000 set and 0x0020 clear: 0x8000 passes, 0x8020 does
    // not.
    if ((flags & 0x8020u) != 0x8000u || (s.coin_loss_guard >= 0 && no_coins)) {
        s.coins_lost = 0;
        return 0;
    }
    // A negative guard skips the mode check as well as the no_coins test above, so a battle player
    // loses coins here only while it is negative.
    if (s.coin_loss_guard >= 0) {
        const uint16_t mode = s.roster.mode;
        if (mode == ORVANE_GP_MODE_BATTLE) {
            s.coins_lost = 0;
            return 0;
        }
        if (mode != ORVANE_GP_MODE_PALLO_GP && mode != ORVANE_GP_MODE_QUICK_RUN && mode != ORVANE_GP_MODE_VS) return 2;
    } else if ((static_cast<uint32_t>(s.coin_loss_guard) & 0xFF01u) == 0) {
        s.coins_lost = 0;
        return 0;
    }
    orvane_gp_racer& r = gp_session_player_racer(&s);
    // Never takes more than the racer has: cause 1 asks for 4, so with 3 coins it takes 3 and
    // leaves 0.
    const uint16_t lost = r.coins < kAmounts[cause] ? r.coins : kAmounts[cause];
    r.coins = static_cast<uint16_t>(r.coins - lost);
    s.coins_lost = static_cast<uint8_t>(lost);
    if (lost > 0 && s.coin_effect) {
        const orvane_coin_effect_request_record request =
            request_from(s, cause, value, static_cast<uint8_t>(lost), static_cast<uint8_t>(r.coins));
        // The coins are already gone at this point, so a return of 3 does not undo the loss; it
        // only leaves coins_shown at its former value.
        if (!orvane_coin_effect_request(s.dropped_coins.slots, s.coin_effect, &request)) return 3;
    }
    s.dropped_coins.coins_shown = static_cast<uint8_t>(r.coins);
    return 0;
}

int orvane_gp_race_session_apply_coin_loss(orvane_gp_race_session* session, uint8_t cause) {
    if (!session) return 1;
    return apply_coin_loss_at(session, cause, session->scene_clock);
}

int orvane_gp_race_session_tick_dropped_coins(orvane_gp_race_session* session) {
    if (!session) return 0;
    orvane_gp_race_session& s = *session;
    orvane_gp_racer& r = gp_session_player_racer(&s);
    if (r.coin_loss_overflow) return 0;
    const orvane_coin_effect_asset* rules = s.coin_effect;
    if (r.coin_loss_count > 0 && rules) {
        const uint32_t count = r.coin_loss_count < 8 ? r.coin_loss_count : 8;
        for (uint32_t i = 0; i < count; ++i) {
            const orvane_gp_coin_loss& e = r.coin_loss_log[i];
            // A loss above 8, the largest amount in the table, or a cause past its end is treated
            // as a bad log and fails the tick.
            if (!orvane_coin_effect_rules_valid(rules) || e.cause > 5 || e.lost > 8) return 0;
            if (e.cause == 0 || e.lost == 0) continue;
            const orvane_coin_effect_request_record request =
                request_from(s, e.cause, static_cast<uint32_t>(e.value), e.lost, static_cast<uint8_t>(e.left));
            if (!orvane_coin_effect_request(s.dropped_coins.slots, rules, &request)) return 0;
        }
        // Cleared only once each entry has been handled; a failure inside the loop leaves the
        // count as it was.
        r.coin_loss_count = 0;
    }
    if (!rules) return 1;
    if (!orvane_coin_effect_rules_valid(rules)) return 0;
    sound_list sounds;
    // Coins emitted during this pass share the array, so one placed in a later slot takes its
    // first step now and one in an earlier slot waits for the next tick.
    for (orvane_coin_effect& c : s.dropped_coins.slots)
        if (!animate(s, s.dropped_coins.slots, c, *rules, sounds)) return 0;
    for (uint32_t i = 0; i < sounds.count; ++i)
        if (!push_race_event(&s, sounds.sounds[i].sound, sounds.sounds[i].level, 0, kCoinEventKind, 0,
                             kCoinEventLast))
            return 0;
    return 1;
}
