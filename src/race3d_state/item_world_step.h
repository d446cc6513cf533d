// The private working state of one item world step: the world it works on (a copy committed
// whole only when everything succeeded, or the caller's own world for the in-place forms), copies
// of the racers and the event block, and the helpers the step's halves share. A step lives on its
// caller's stack (about 40 KB, with the world's copy beside it) for the one call. Internal to the
// item world's sources.
#pragma once

#include "race3d_state/item_world.h"

#include <cstddef>
#include <cstdint>

#include "gp2d/gp_items.h"

namespace item_world {

constexpr int32_t one = 0x10000;
constexpr int64_t q30 = int64_t{1} << 30;
constexpr int32_t position_limit = 0x10000000;
constexpr int32_t velocity_limit = 0x1000000;
constexpr uint16_t fuse_ticks = 150;
constexpr uint16_t burn_ticks = 40;
constexpr int32_t blast_reach = 0x50000;

struct step {
    explicit step(orvane_mesh_items& world) : w(world) {}
    const orvane_mesh_items_config* cfg = nullptr;
    const orvane_mesh_item_rules* rules = nullptr;
    // The same rules as checked: every step checks its configuration, item rules among it,
    // before it begins, so the status and inventory operations it calls skip that check.
    orvane_mesh_item_checked_rules checked{};
    const orvane_mesh_kart_rules* kart = nullptr;
    orvane_mesh_items& w;  // the world being worked on
    // The racers being worked on: the step's own copy, or the caller's where the step works on them
    // in place (begin_in_place).
    orvane_mesh_time_trial racer_copy[ORVANE_MESH_ITEM_MAX_RACERS];
    orvane_mesh_time_trial* racers = racer_copy;
    orvane_mesh_item_events ev;
    orvane_mesh mesh{};  // the collision source of resolve
    // The first failure of the step.
    uint32_t status = 0;
    uint32_t actor = ORVANE_MESH_ITEM_NO_ACTOR;
    const char* reason = nullptr;
    char text[512];  // begin starts it empty
};

inline uint32_t n_racers(const step& s) { return s.cfg->racer_count; }
inline uint32_t rule(const step& s, uint32_t index) { return s.rules->rules[index]; }
// Tick counts are read through their low 16 bits.
inline uint16_t ticks(const step& s, uint32_t index) { return static_cast<uint16_t>(s.rules->rules[index]); }
inline bool out(const step& s, uint32_t racer) { return (s.cfg->out_mask >> racer) & 1u; }
inline bool bomb(const step& s, uint32_t racer) { return (s.cfg->bomb_mask >> racer) & 1u; }
inline bool is_local(const step& s, uint32_t racer) { return (s.cfg->local_mask >> racer) & 1u; }
inline const orvane_mesh_item_racer_status& status_of(const step& s, uint32_t racer) {
    return s.w.status.racers[racer];
}

// Records the failure (the first one wins) and returns false.
bool fail(step& s, uint32_t status, const char* reason, uint32_t actor);
// 2 when the event block is full, else 1.
uint32_t full_or(const step& s, uint32_t otherwise);

// The same rules read straight from the caller's records, before any copy is made. Inline: every
// racer pair of every tick asks them.
inline bool racing_in(const orvane_mesh_items& w, const orvane_mesh_time_trial* racers, uint32_t racer) {
    const orvane_mesh_time_trial& r = racers[racer];
    return r.phase == orvane_mesh_phase_racing && r.kart.hold_ticks == 0 && r.hazard_grace == 0 &&
           w.inputs[racer][3] == 0;
}
inline int32_t reach_in(const orvane_mesh_items& w, const orvane_mesh_items_config& c, uint32_t racer) {
    const orvane_mesh_item_racer_status& x = w.status.racers[racer];
    const int32_t factor = x.shrink_left != 0 && x.star_left == 0
                               ? static_cast<int32_t>(c.item_rules->rules[ORVANE_MESH_ITEM_SHRINK_SECOND_FACTOR])
                               : one;
    return orvane_fixed_3d_mul(c.kart_rules->body_radius, factor);
}
inline bool named_bomb_in(const orvane_mesh_item_events& ev, uint32_t racer) {
    for (uint32_t e = 0; e < ev.count && e < ORVANE_MESH_ITEM_EVENTS; ++e)
        if (ev.events[e].kind == ORVANE_MESH_ITEM_EVENT_BOMB_CONTACT && ev.events[e].other == racer) return true;
    return false;
}
inline bool racing(const step& s, uint32_t racer) { return racing_in(s.w, s.racers, racer); }
inline int32_t racer_reach(const step& s, uint32_t racer) { return reach_in(s.w, *s.cfg, racer); }
bool racers_valid(const orvane_mesh_time_trial* racers, uint32_t count);
bool world_valid(const orvane_mesh_items* world, const orvane_mesh_items_config* config);
uint32_t standings_index(const step& s, uint32_t racer);
// Whether this tick's block already names the racer as the bomb racer of a contact.
bool named_bomb(const step& s, uint32_t racer);
inline unsigned __int128 distance2(const orvane_fixed_3d_vec& a, const orvane_fixed_3d_vec& b) {
    const int64_t d[3] = {int64_t{a.x} - b.x, int64_t{a.y} - b.y, int64_t{a.z} - b.z};
    unsigned __int128 sum = 0;
    for (const int64_t v : d) sum += static_cast<unsigned __int128>(static_cast<__int128>(v) * v);
    return sum;
}
void empty_slot(orvane_mesh_item_inventory_slot& slot);
uint32_t live_actors(const orvane_mesh_items& w);

bool emit(step& s, uint8_t kind, uint32_t actor, uint16_t code, uint8_t racer, uint8_t other, uint8_t flags = 0);
bool actor_event(step& s, uint8_t kind, uint32_t slot, uint8_t racer, uint8_t other, uint16_t code);
bool remove_actor(step& s, uint32_t slot);
bool ignite(step& s, uint32_t slot);
bool attach(orvane_mesh_item_actor& actor, const orvane_mesh_kart_state& kart, const orvane_mesh_item_rules& rules);
// -1 on failure, else the slot.
int create_actor(step& s, uint32_t owner, uint16_t code, uint8_t kind, uint16_t phase_timer, uint8_t target,
                 uint16_t line_place);
bool apply_hit_policy(step& s, uint32_t victim, uint32_t attacker, uint32_t slot, uint16_t code, bool lightning);

// Prepare's item use: 1 used, 0 refused, -1 failure.
int use_item(step& s, const orvane_mesh_item_use& use);

// Resolve's parts; each records its failure.
bool actors_tick(step& s, const uint32_t* order, uint32_t count);
bool item_collisions(step& s, const uint32_t* order, uint32_t count, const orvane_fixed_3d_vec* starts);
bool racer_hits(step& s, const uint32_t* order, uint32_t count, const orvane_fixed_3d_vec* starts);

// Starts a step on copies of the caller's records (the world is copied unless the step works on
// it in place); racers and events may be null (none, or an empty block).
void begin(step& s, const orvane_mesh_items_config* config, const orvane_mesh_items* world,
           const orvane_mesh_time_trial* racers, const orvane_mesh_item_events* events);
// The same start on the caller's racers themselves, not a copy of them.
void begin_in_place(step& s, const orvane_mesh_items_config* config, const orvane_mesh_items* world,
                    orvane_mesh_time_trial* racers, const orvane_mesh_item_events* events);
// Copies the events in use and the count, not the unused rest of the block.
void copy_events(orvane_mesh_item_events& to, const orvane_mesh_item_events& from);

void write_message(char* message, size_t size, const orvane_mesh_items_config* config, const orvane_mesh_items* world,
                   uint32_t actor, const char* reason);
// The same line with the tick the world had when the operation began.
void write_message_at(char* message, size_t size, const orvane_mesh_items_config* config, uint32_t tick,
                      uint32_t actor, const char* reason);
// world_valid on a configuration the caller has checked in this call and not changed since.
bool world_valid_checked(const orvane_mesh_items* world, const orvane_mesh_items_config* config);
void clear_message(char* message, size_t size);

}  // namespace item_world
