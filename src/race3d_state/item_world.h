// The item world of a 3D race: every racer's inventory, item status and the item boxes, up to 64
// live item actors (shells, bananas, fake boxes, walking bombs, the Fantel, explosions), the
// computer racers' item decisions, the standings the items aim by, the serial counter and the
// tick. One flat record without pointers, stepped in two halves around the kart motion: prepare
// before the karts move, resolve after (with racer pairs in between). Every step works on
// copies and commits them whole, so a failed step leaves nothing behind; nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "course3d_format/course_3d.h"
#include "course3d_format/item_rules.h"
#include "course3d_format/kart_rules.h"
#include "course3d_physics/item_body.h"
#include "course3d_physics/kart_state.h"
#include "course3d_physics/mesh.h"
#include "race3d_state/item_boxes.h"
#include "race3d_state/item_homing.h"
#include "race3d_state/item_inventory.h"
#include "race3d_state/item_status.h"
#include "race3d_state/run_record.h"

constexpr uint32_t ORVANE_MESH_ITEM_ACTORS = 64;
constexpr uint32_t ORVANE_MESH_ITEM_EVENTS = 1024;
constexpr uint32_t ORVANE_MESH_ITEM_NO_ACTOR = 0xFFFFFFFFu;
constexpr uint8_t ORVANE_MESH_ITEM_NO_RACER = 255;

enum orvane_mesh_items_status : uint32_t {
    ORVANE_MESH_ITEMS_OK = 0,
    ORVANE_MESH_ITEMS_FAILED = 1,
    ORVANE_MESH_ITEMS_BUDGET = 2,
};

enum orvane_mesh_item_actor_kind : uint8_t {
    ORVANE_MESH_ITEM_ACTOR_FREE = 0,
    ORVANE_MESH_ITEM_ACTOR_HELD = 1,
    ORVANE_MESH_ITEM_ACTOR_DEPLOYING = 2,
    ORVANE_MESH_ITEM_ACTOR_READY = 3,
    ORVANE_MESH_ITEM_ACTOR_MOVING = 4,
    ORVANE_MESH_ITEM_ACTOR_STRAIGHT = 5,
    ORVANE_MESH_ITEM_ACTOR_SEARCHING = 6,
    ORVANE_MESH_ITEM_ACTOR_LOCKING = 7,
    ORVANE_MESH_ITEM_ACTOR_FANTEL = 8,
    ORVANE_MESH_ITEM_ACTOR_EXPLOSION = 9,
};

enum orvane_mesh_item_event_kind : uint8_t {
    ORVANE_MESH_ITEM_EVENT_USED = 0,
    ORVANE_MESH_ITEM_EVENT_BOX = 1,
    ORVANE_MESH_ITEM_EVENT_RELEASED = 2,
    ORVANE_MESH_ITEM_EVENT_DAMAGED = 3,
    ORVANE_MESH_ITEM_EVENT_BLOCKED = 4,
    ORVANE_MESH_ITEM_EVENT_REMOVED = 5,
    ORVANE_MESH_ITEM_EVENT_STOLEN = 6,
    ORVANE_MESH_ITEM_EVENT_HAUNT = 7,
    ORVANE_MESH_ITEM_EVENT_GOLDEN_SPENT = 8,
    ORVANE_MESH_ITEM_EVENT_BOOST = 9,
    ORVANE_MESH_ITEM_EVENT_DEPLOYED = 10,
    ORVANE_MESH_ITEM_EVENT_SETTLED = 11,
    ORVANE_MESH_ITEM_EVENT_IMPACT = 12,
    ORVANE_MESH_ITEM_EVENT_BOMB_CONTACT = 13,
};

struct orvane_mesh_item_actor {
    orvane_mesh_item_motion body;
    orvane_mesh_item_target homing;
    uint32_t serial;      // unique, increasing, nonzero while in use
    uint32_t checkpoint;  // CPNT gate last passed
    uint16_t code;
    uint16_t lifetime;
    uint16_t immunity;
    uint16_t phase_timer;
    uint16_t angle;  // orbit angle of a carried shell, line place of a carried banana
    uint8_t kind;
    uint8_t owner;
    uint8_t target;  // 255 = none
    uint8_t haunting;
    uint8_t blast_mask;
    uint8_t reserved;
};

struct orvane_mesh_items {
    orvane_mesh_item_inventory inventory;
    orvane_mesh_item_status status;
    orvane_mesh_item_boxes boxes;
    orvane_mesh_item_actor actors[ORVANE_MESH_ITEM_ACTORS];
    int32_t previous_positions[ORVANE_MESH_ITEM_MAX_RACERS][3];
    uint8_t inputs[ORVANE_MESH_ITEM_MAX_RACERS][4];  // use, aim down, aim up, recover
    uint16_t fire_cooldown[ORVANE_MESH_ITEM_MAX_RACERS];
    uint16_t decision_cooldown[ORVANE_MESH_ITEM_MAX_RACERS];
    uint16_t release_countdown[ORVANE_MESH_ITEM_MAX_RACERS];
    uint8_t previous_use[ORVANE_MESH_ITEM_MAX_RACERS];
    uint8_t standings[ORVANE_MESH_ITEM_MAX_RACERS];
    uint32_t tick;
    uint32_t serial;
    uint8_t prepared;
    uint8_t reserved[3];
};

// Built by the caller for every call; it owns everything the pointers name.
struct orvane_mesh_items_config {
    const orvane_course_3d* course;
    const orvane_mesh_item_rules* item_rules;
    const orvane_mesh_kart_rules* kart_rules;
    uint32_t mode;  // 1 Pallo GP, 2 Time Trial, 4 Quick Run, 8 VS, 16 Battle
    uint8_t racer_count;
    uint8_t local_mask;
    uint8_t out_mask;                   // Battle: racers without balloons
    uint8_t bomb_mask;                  // Battle: eliminated racers driving on as bombs
    const orvane_mesh* collision_mesh;  // null = the course's own collision tables
};

struct orvane_mesh_item_event {
    uint32_t actor;  // slot, or ORVANE_MESH_ITEM_NO_ACTOR
    int32_t box;     // ITEM row for a box pick-up, else -1
    uint32_t serial;
    uint32_t reserved0;
    uint64_t box_fraction;
    uint16_t code;
    uint8_t kind;
    uint8_t racer;
    uint8_t other;  // 255 = none
    uint8_t flags;  // release: bit 0 thrown backwards, bit 1 dropped item tossed forwards
    uint8_t reserved1[2];
};

struct orvane_mesh_item_events {
    orvane_mesh_item_event events[ORVANE_MESH_ITEM_EVENTS];
    uint32_t count;
    uint32_t reserved;
};

struct orvane_mesh_item_actor_pose {
    int32_t position[3];
    int32_t velocity[3];
    uint32_t serial;
    uint16_t code;
    uint16_t angle;
    uint16_t phase_timer;
    uint8_t owner;
    uint8_t kind;
};

// Every operation returns 0, 1 (failed) or 2 (budget) and on any nonzero status changes nothing
// but the message (optional): "3D items course=%u mode=%u tick=%u actor=%u: %s".
uint32_t orvane_mesh_items_init(orvane_mesh_items* world, const orvane_mesh_items_config* config, uint32_t seed,
                                char* message, size_t message_size);
uint32_t orvane_mesh_items_prepare_tick(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                        orvane_mesh_time_trial* racers, const uint8_t* inputs,
                                        const uint8_t* standings, orvane_mesh_kart_effects* effects,
                                        orvane_mesh_item_events* events, char* message, size_t message_size);
uint32_t orvane_mesh_items_pair_observed(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                         orvane_mesh_time_trial* racers, uint32_t first, uint32_t second,
                                         orvane_mesh_item_events* events, uint8_t* observed_mask, char* message,
                                         size_t message_size);
// The pair step for a caller that steps several pairs in a row on the same world, configuration
// and racers, changing nothing between the steps: after one orvane_mesh_items_pair_observed
// succeeded (which checks them on entry, and checks its output before it keeps it), the next
// pairs may take them as checked and skip that entry check. Anything else, as the plain form.
uint32_t orvane_mesh_items_pair_observed_checked(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                                 orvane_mesh_time_trial* racers, uint32_t first, uint32_t second,
                                                 orvane_mesh_item_events* events, uint8_t* observed_mask,
                                                 char* message, size_t message_size);
uint32_t orvane_mesh_items_pair(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                orvane_mesh_time_trial* racers, uint32_t first, uint32_t second,
                                orvane_mesh_item_events* events, char* message, size_t message_size);
uint32_t orvane_mesh_items_resolve_after_move(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                              orvane_mesh_time_trial* racers, orvane_mesh_item_events* events,
                                              char* message, size_t message_size);
// Prepare and resolve on a world the caller already works on as its own copy (kept only when the
// caller's whole tick succeeds): the world changes in place, with no copy of it in and out, and
// may be left part-way on failure; racers, effects and events still change only on success, and
// the message names the tick the world had when the call began.
uint32_t orvane_mesh_items_prepare_tick_in_place(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                                 orvane_mesh_time_trial* racers, const uint8_t* inputs,
                                                 const uint8_t* standings, orvane_mesh_kart_effects* effects,
                                                 orvane_mesh_item_events* events, char* message,
                                                 size_t message_size);
uint32_t orvane_mesh_items_resolve_after_move_in_place(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                                       orvane_mesh_time_trial* racers, orvane_mesh_item_events* events,
                                                       char* message, size_t message_size);
// The in-place steps on state the caller's own tick wrote: a world and racers that the checked
// steps of a committed tick (or of this one) left, with a configuration the caller checked this
// tick. Their entry checks are not made again. The resolve step checks what it leaves; the
// prepare step leaves that to the resolve step, which the caller's tick must run before it
// commits anything of the world (until then the world is the caller's working copy). The resolve
// step works on the racers in place too, which a failure may leave part-way: they are the caller's
// working copies as well. With
// `boxes_trusted`, the world came into the caller's tick as one its last committed tick checked
// and left, on the same course: the box step takes the boxes and ITEM rows as checked too.
uint32_t orvane_mesh_items_prepare_tick_trusted(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                                orvane_mesh_time_trial* racers, const uint8_t* inputs,
                                                const uint8_t* standings, orvane_mesh_kart_effects* effects,
                                                orvane_mesh_item_events* events, char* message, size_t message_size);
uint32_t orvane_mesh_items_resolve_after_move_trusted(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                                      orvane_mesh_time_trial* racers, orvane_mesh_item_events* events,
                                                      char* message, size_t message_size, bool boxes_trusted = false);
uint32_t orvane_mesh_items_clear_inactive(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                          orvane_mesh_item_events* events, char* message, size_t message_size);
// 0 with the racer's HUD item code (0 = nothing shown), 1 without world or for a refused racer.
uint32_t orvane_mesh_items_hud(const orvane_mesh_items* world, uint32_t racer, int16_t* out);
// The number of actors in use; poses of the first min(count, capacity) of them in slot order.
uint32_t orvane_mesh_items_actor_poses(const orvane_mesh_items* world, orvane_mesh_item_actor_pose* poses,
                                       uint32_t capacity);
// What a tick in `mode` can change, kept to put back when the tick fails: in Time Trial (mode 2),
// where no box is collected, all but the item boxes, with the actor slots that are all zero
// bytes (most of them) marked rather than copied; the whole world in every other mode. Of
// `items`, the inventory and status are always whole.
struct orvane_mesh_items_undo {
    orvane_mesh_items items;
    uint64_t zero_slots;  // Time Trial: the actor slots kept as all zeros
    uint32_t mode;
};
static_assert(ORVANE_MESH_ITEM_ACTORS <= 64);
void orvane_mesh_items_keep(orvane_mesh_items_undo* undo, const orvane_mesh_items* from, uint32_t mode);
void orvane_mesh_items_put_back(orvane_mesh_items* to, const orvane_mesh_items_undo* undo);
// FNV-1a 64 over the world's fields from the world's own start value; 0 without world.
uint64_t orvane_mesh_items_checksum(const orvane_mesh_items* world);
// The start value replays store: changing it invalidates every saved replay and ghost.
constexpr uint64_t ORVANE_MESH_ITEMS_CHECKSUM_START = 0x6A09E667F3BCC908ull;

// 1 when the configuration is one the world can be stepped with.
int orvane_mesh_items_config_valid(const orvane_mesh_items_config* config);
