/*
 * Scores a Battle on a plain record owned by the caller. Init builds the starting record; each
 * live step validates it, then takes a local copy through hits, elimination countdowns, placing
 * and the end test. Record and output masks are stored only at the end, so a refusal leaves both
 * untouched. After the first step, live ticks must rise by exactly one.
 */
#include "race3d/battle.h"

#include "base/message.h"

namespace {

int refuse(uint32_t tick, const char* reason, char* message, size_t size) {
    tova_message(message, size, "3D Battle tick=%u state=%s", tick, reason);
    return 0;
}

void clear_message(char* message, size_t size) {
    if (message != nullptr && size != 0) message[0] = '\0';
}

}  // namespace

uint32_t orvane_mesh_battle_alive(const orvane_mesh_battle& b) {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < b.racer_count && i < ORVANE_MESH_BATTLE_RACERS; ++i)
        if (b.balloons[i] != 0) mask |= 1u << i;
    return mask;
}

int orvane_mesh_battle_valid(const orvane_mesh_battle* battle) {
    if (battle == nullptr) return 0;
    const orvane_mesh_battle& b = *battle;
    const uint32_t n = b.racer_count;
    if (n < 2 || n > ORVANE_MESH_BATTLE_RACERS || b.starting_balloons < 1 || b.starting_balloons > 3 ||
        b.elimination_delay < 1 || b.stepped > 1 || b.over > 1)
        return 0;
    const uint32_t delay = static_cast<uint32_t>(b.elimination_delay);
    uint32_t seen = 0;
    uint32_t alive = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const orvane_mesh_battle_elimination& e = b.elimination[i];
        if ((b.hit[i] & ~(ORVANE_MESH_BATTLE_HIT_PENDING | ORVANE_MESH_BATTLE_HIT_COOLDOWN)) != 0) return 0;
        if (b.balloons[i] > b.starting_balloons || e.eliminated > 1 || e.countdown > delay) return 0;
        if (e.eliminated != 0 && e.countdown != 0) return 0;
        // Zero balloons must go with a running countdown or an elimination, and a racer with
        // balloons may have neither.
        const bool out = e.eliminated != 0 || e.countdown != 0;
        if ((b.balloons[i] == 0) != out) return 0;
        if (b.balloons[i] != 0) ++alive;
        // The seen mask proves the order a permutation, and rank must be its inverse: order 2,0,1
        // needs rank[2]=1, rank[0]=2, rank[1]=3.
        const uint32_t r = b.order[i];
        if (r >= n || (seen & (1u << r)) != 0 || b.rank[r] != i + 1) return 0;
        if (i > 0 && b.balloons[r] > b.balloons[b.order[i - 1]]) return 0;
        seen |= 1u << r;
    }
    return b.over == (alive < 2 ? 1 : 0) ? 1 : 0;
}

int orvane_mesh_battle_init(orvane_mesh_battle* out, const orvane_mesh_battle_config* config, char* message,
                            size_t message_size) {
    // The delay stops at 127 because the record stores it in an int8_t.
    if (out == nullptr || config == nullptr || config->racer_count < 2 ||
        config->racer_count > ORVANE_MESH_BATTLE_RACERS || config->starting_balloons < 1 ||
        config->starting_balloons > 3 || config->elimination_delay < 1 || config->elimination_delay > 127)
        return refuse(0, "invalid configuration", message, message_size);
    orvane_mesh_battle b{};
    b.racer_count = static_cast<uint8_t>(config->racer_count);
    b.starting_balloons = static_cast<uint8_t>(config->starting_balloons);
    b.elimination_delay = static_cast<int8_t>(config->elimination_delay);
    // Bounded by the arrays too: g++ -O3 otherwise warns of a store past them (it cannot see the
    // count's check above).
    for (uint32_t i = 0; i < ORVANE_MESH_BATTLE_RACERS && i < b.racer_count; ++i) {
        b.balloons[i] = b.starting_balloons;
        b.order[i] = static_cast<uint8_t>(i);
        b.rank[i] = static_cast<uint8_t>(i + 1);
    }
    *out = b;
    clear_message(message, message_size);
    return 1;
}

int orvane_mesh_battle_step(orvane_mesh_battle* battle, uint32_t tick, uint32_t hit_mask,
                            orvane_mesh_battle_output* out, char* message, size_t message_size) {
    // Validation runs before the shift, so the racer count is known to be 2 to 8 when it is used
    // as a shift amount.
    if (battle == nullptr || out == nullptr || !orvane_mesh_battle_valid(battle) ||
        (hit_mask >> battle->racer_count) != 0)
        return refuse(tick, "invalid owner/damage/output", message, message_size);
    orvane_mesh_battle_output o{};
    // Repeating the last tick yields empty masks, so its hits cannot cost a second balloon.
    if (battle->over != 0 || (battle->stepped != 0 && tick == battle->last_tick)) {
        *out = o;
        clear_message(message, message_size);
        return 1;
    }
    // The UINT32_MAX test keeps last_tick + 1 from wrapping to 0; the first step accepts any tick.
    if (battle->stepped != 0 && (battle->last_tick == UINT32_MAX || tick != battle->last_tick + 1))
        return refuse(tick, "stale or skipped live tick", message, message_size);
    orvane_mesh_battle b = *battle;
    const uint32_t n = b.racer_count;
    for (uint32_t i = 0; i < n; ++i) {
        if ((hit_mask >> i) & 1u) b.hit[i] |= ORVANE_MESH_BATTLE_HIT_PENDING;
        // A hit during the cool-down stays pending. Hits on ticks 5 and 6 take one balloon on 5,
        // only clear the cool-down on 6, and take the second balloon on 7.
        if (b.hit[i] & ORVANE_MESH_BATTLE_HIT_COOLDOWN) {
            b.hit[i] &= static_cast<uint16_t>(~ORVANE_MESH_BATTLE_HIT_COOLDOWN);
            continue;
        }
        if ((b.hit[i] & ORVANE_MESH_BATTLE_HIT_PENDING) == 0) continue;
        b.hit[i] &= static_cast<uint16_t>(~ORVANE_MESH_BATTLE_HIT_PENDING);
        if (b.balloons[i] == 0) continue;
        b.balloons[i] -= 1;
        b.hit[i] |= ORVANE_MESH_BATTLE_HIT_COOLDOWN;
        o.lost |= 1u << i;
        if (b.balloons[i] == 0) o.popped |= 1u << i;
    }
    for (uint32_t i = 0; i < n; ++i) {
        orvane_mesh_battle_elimination& e = b.elimination[i];
        if (e.eliminated != 0) continue;
        // The countdown starts and drops in the same step: with delay 3, a last balloon lost on
        // tick 10 means elimination on tick 12.
        if (((o.popped >> i) & 1u) != 0 && e.countdown == 0) e.countdown = static_cast<uint8_t>(b.elimination_delay);
        if (e.countdown == 0) continue;
        if (--e.countdown == 0) {
            e.eliminated = 1;
            o.eliminated |= 1u << i;
        }
    }
    // Stable insertion by balloons, most first.
    for (uint32_t k = 1; k < n; ++k) {
        const uint8_t r = b.order[k];
        uint32_t j = k;
        // The strict comparison keeps ties in their earlier order: balloons 1,2,2 turn order 0,1,2
        // into 1,2,0.
        while (j > 0 && b.balloons[b.order[j - 1]] < b.balloons[r]) {
            b.order[j] = b.order[j - 1];
            --j;
        }
        b.order[j] = r;
    }
    for (uint32_t k = 0; k < n; ++k) b.rank[b.order[k]] = static_cast<uint8_t>(k + 1);
    b.last_tick = tick;
    b.stepped = 1;
    uint32_t alive = 0;
    for (uint32_t i = 0; i < n; ++i) alive += b.balloons[i] != 0 ? 1 : 0;
    // Two last racers popped together also end the Battle. Countdowns still running then freeze,
    // since later steps return early.
    b.over = alive < 2 ? 1 : 0;
    *battle = b;
    *out = o;
    clear_message(message, message_size);
    return 1;
}
