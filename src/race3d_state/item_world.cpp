/*
 * Checks, creates, resolves, cleans up, saves, restores and hashes the item world of a race, and
 * holds helpers that work on one step. A step gathers the world, racers, events and rules; unless
 * a call works in place, it changes copies, and results go back only after the output passes the
 * validity check. Init leaves prepared at 0; a resolve needs it at 1, then clears it and raises
 * the tick, so two resolves cannot follow each other directly. Within a resolve the actors tick
 * first, then come collisions, racer hits and box pickups.
 */
#include "race3d_state/item_world.h"

#include "base/fnv.h"
#include "course3d_physics/kart_state.h"
#include "race3d_state/course_tables.h"
#include "race3d_state/item_world_step.h"

#include <cstdio>
#include <cstddef>
#include <cstring>

namespace item_world {

// Only the first failure is kept: a later call finds a nonzero status and changes nothing, so the
// message names the root cause. The constant false lets a caller fail and return in one statement.
bool fail(step& s, uint32_t status, const char* reason, uint32_t actor) {
    if (s.status == 0) {
        s.status = status;
        s.reason = reason;
        s.actor = actor;
    }
    return false;
}

// Picks the status for a failure that may come from a full event list: the budget status when no
// entry is left, else the caller's own.
uint32_t full_or(const step& s, uint32_t otherwise) {
    return s.ev.count >= ORVANE_MESH_ITEM_EVENTS ? ORVANE_MESH_ITEMS_BUDGET : otherwise;
}


// Reads exactly count entries, so the caller must have bounded count by the array first. The phase
// is tested before the kart, and one bad racer rejects them all.
bool racers_valid(const orvane_mesh_time_trial* racers, uint32_t count) {
    if (racers == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (racers[i].phase > orvane_mesh_phase_finished || !orvane_mesh_kart_state_valid(&racers[i].kart)) return false;
    return true;
}

// Gives the racer's place counted from 0, or the racer count when the standings do not hold it; a
// caller must rule out that value before using the result as an index.
uint32_t standings_index(const step& s, uint32_t racer) {
    for (uint32_t k = 0; k < n_racers(s); ++k)
        if (s.w.standings[k] == racer) return k;
    return n_racers(s);
}

bool named_bomb(const step& s, uint32_t racer) { return named_bomb_in(s.ev, racer); }


// prev_use outlives the reset, since it records the use input and not the item; all other fields
// go back to their defaults.
void empty_slot(orvane_mesh_item_inventory_slot& slot) {
    const uint8_t prev_use = slot.prev_use;
    slot = {};
    slot.prev_use = prev_use;
}

uint32_t live_actors(const orvane_mesh_items& w) {
    uint32_t n = 0;
    for (const orvane_mesh_item_actor& a : w.actors) n += a.kind != ORVANE_MESH_ITEM_ACTOR_FREE;
    return n;
}

// Returns false on a full list without touching s.status, so the caller has to choose the status.
// With room left, the event is appended and the count grows by one.
bool emit(step& s, uint8_t kind, uint32_t actor, uint16_t code, uint8_t racer, uint8_t other, uint8_t flags) {
    if (s.ev.count >= ORVANE_MESH_ITEM_EVENTS) return false;
    orvane_mesh_item_event e{};
    e.actor = actor;
    // No box is the default; the pickup loop of the resolve overwrites box and box_fraction right
    // after its emit.
    e.box = -1;
    // The serial is read from the live slot, so an event about an actor must be sent before its
    // slot is cleared. An actor value outside the slot range gets serial 0.
    e.serial = actor < ORVANE_MESH_ITEM_ACTORS ? s.w.actors[actor].serial : 0;
    e.code = code;
    e.kind = kind;
    e.racer = racer;
    e.other = other;
    e.flags = flags;
    s.ev.events[s.ev.count++] = e;
    return true;
}

bool actor_event(step& s, uint8_t kind, uint32_t slot, uint8_t racer, uint8_t other, uint16_t code) {
    return emit(s, kind, slot, code, racer, other);
}

// Removing a free slot succeeds and sends no event. With a full event list the actor stays as it
// was and the result is false.
bool remove_actor(step& s, uint32_t slot) {
    orvane_mesh_item_actor& a = s.w.actors[slot];
    if (a.kind == ORVANE_MESH_ITEM_ACTOR_FREE) return true;
    if (!actor_event(s, ORVANE_MESH_ITEM_EVENT_REMOVED, slot, a.owner, a.target, a.code)) return false;
    // Clears by bytes, padding included, so the slot passes the all-zero test that the undo and
    // the checksum use as their short path.
    std::memset(&a, 0, sizeof a);
    return true;
}

// The actor turns into an explosion in its own slot and keeps its serial, owner and position. The
// slot is already changed when the event is sent, so after a false result the step must be given
// up.
bool ignite(step& s, uint32_t slot) {
    orvane_mesh_item_actor& a = s.w.actors[slot];
    a.kind = ORVANE_MESH_ITEM_ACTOR_EXPLOSION;
    a.immunity = 0;
    a.phase_timer = burn_ticks;
    a.body.velocity = {0, 0, 0};
    return actor_event(s, ORVANE_MESH_ITEM_EVENT_IMPACT, slot, a.owner, a.target, a.code);
}

// Needs a config that passed its check: the rules are wrapped as checked here without being looked
// at. The mesh is reset too, so a caller that needs one must set it afterwards.
void begin(step& s, const orvane_mesh_items_config* config, const orvane_mesh_items* world,
           const orvane_mesh_time_trial* racers, const orvane_mesh_item_events* events) {
    s.cfg = config;
    s.rules = config->item_rules;
    s.checked = {config->item_rules};
    s.kart = config->kart_rules;
    // An in-place step refers to the caller's world itself, and then there is nothing to copy.
    if (&s.w != world) s.w = *world;
    s.racers = s.racer_copy;
    // Only the first racer_count entries are filled; with null racers the copy keeps whatever it
    // held, and the step must not read it.
    if (racers != nullptr) std::memcpy(s.racers, racers, sizeof(orvane_mesh_time_trial) * config->racer_count);
    s.ev.count = 0;
    if (events != nullptr) copy_events(s.ev, *events);
    s.mesh = {};
    s.status = 0;
    s.actor = ORVANE_MESH_ITEM_NO_ACTOR;
    s.reason = nullptr;
    s.text[0] = '\0';
}

// Passing null racers skips the copy; the pointer is then turned to the caller's array. It has to
// come after begin, which points it at the step's own copy.
void begin_in_place(step& s, const orvane_mesh_items_config* config, const orvane_mesh_items* world,
                    orvane_mesh_time_trial* racers, const orvane_mesh_item_events* events) {
    begin(s, config, world, nullptr, events);
    s.racers = racers;
}

// Only the filled entries are copied; older entries of the target past the new count stay behind
// and must not be read.
void copy_events(orvane_mesh_item_events& to, const orvane_mesh_item_events& from) {
    const uint32_t n = from.count < ORVANE_MESH_ITEM_EVENTS ? from.count : ORVANE_MESH_ITEM_EVENTS;
    std::memcpy(to.events, from.events, sizeof(orvane_mesh_item_event) * n);
    to.count = from.count;
}

void write_message(char* message, size_t size, const orvane_mesh_items_config* config, const orvane_mesh_items* world,
                   uint32_t actor, const char* reason) {
    write_message_at(message, size, config, world != nullptr ? world->tick : 0u, actor, reason);
}

// Takes the tick by value because an in-place resolve may already have raised world->tick when it
// refuses. A null config or course prints as 0, and snprintf cuts long text and still ends it.
void write_message_at(char* message, size_t size, const orvane_mesh_items_config* config, uint32_t tick,
                      uint32_t actor, const char* reason) {
    if (message == nullptr || size == 0) return;
    const uint32_t course = config != nullptr && config->course != nullptr ? config->course->course_id : 0;
    std::snprintf(message, size, "3D items course=%u mode=%u tick=%u actor=%u: %s", course,
                  config != nullptr ? config->mode : 0u, tick, actor, reason);
}

void clear_message(char* message, size_t size) {
    if (message != nullptr && size != 0) message[0] = '\0';
}

namespace {

// Exactly one mode bit must be set, so 3 (1 and 2 together) is refused. Init relies on this when
// it tests the mode against the course's mode bits.
bool mode_ok(uint32_t mode) { return mode == 1 || mode == 2 || mode == 4 || mode == 8 || mode == 16; }

// Both ends count as inside: with limit 10, both -10 and 10 pass and 11 fails.
bool in_range(const orvane_fixed_3d_vec& v, int32_t limit) {
    return v.x >= -limit && v.x <= limit && v.y >= -limit && v.y <= limit && v.z >= -limit && v.z <= limit;
}

// Free slots pass without a look at their other fields. For a used slot the owner must be a real
// racer while the target may be none, and its serial lies from 1 to the world's serial: with
// w.serial at 7, serials 1 to 7 pass and 0 or 8 fail.
bool actor_valid(const orvane_mesh_item_actor& a, const orvane_mesh_items& w, const orvane_mesh_items_config& c,
                 const orvane_mesh_item_rules& rules) {
    if (a.kind == ORVANE_MESH_ITEM_ACTOR_FREE) return true;
    const uint16_t lifetime = static_cast<uint16_t>(rules.rules[ORVANE_MESH_ITEM_ACTOR_LIFETIME]);
    const bool code_ok = orvane_item_has(a.code, ORVANE_ITEM_3D_ACTOR);
    return a.kind <= ORVANE_MESH_ITEM_ACTOR_EXPLOSION && a.serial >= 1 && a.serial <= w.serial &&
           a.owner < c.racer_count && (a.target == ORVANE_MESH_ITEM_NO_RACER || a.target < c.racer_count) &&
           code_ok && a.lifetime >= 1 && a.lifetime <= lifetime && a.haunting <= 1 && a.body.kind <= 1 &&
           a.body.grounded <= 1 && in_range(a.body.position, position_limit) &&
           in_range(a.body.velocity, velocity_limit);
}

}  // namespace

// The config goes first, because the checked form reads through its pointers without testing them.
bool world_valid(const orvane_mesh_items* world, const orvane_mesh_items_config* config) {
    return orvane_mesh_items_config_valid(config) && world_valid_checked(world, config);
}

// Requires a config that has passed its own check. It runs on the input of a call and again on the
// output, so a step that breaks a limit is refused before a copied world is written back.
bool world_valid_checked(const orvane_mesh_items* world, const orvane_mesh_items_config* config) {
    if (world == nullptr) return false;
    const orvane_mesh_items& w = *world;
    const orvane_mesh_items_config& c = *config;
    const orvane_mesh_item_rules& rules = *c.item_rules;
    uint32_t aux = 0;
    // The configuration's check covered its item rules.
    const orvane_mesh_item_checked_rules checked{&rules};
    // The auxiliary count does two jobs: it fails when the status record is invalid, and it yields
    // the number added to the live actors at the end.
    if (w.inventory.racer_count != c.racer_count || w.inventory.human_mask != c.local_mask ||
        w.status.racer_count != c.racer_count || w.status.human_mask != c.local_mask || w.prepared > 1 ||
        orvane_mesh_item_status_auxiliary_count_checked(&w.status, &checked, &aux) != ORVANE_MESH_ITEM_STATUS_OK)
        return false;
    const auto word16 = [&](uint32_t index) { return static_cast<uint16_t>(rules.rules[index]); };
    // The inventory's HUD view accepts every racer below its count exactly when it is valid.
    if (!orvane_mesh_item_inventory_valid(&w.inventory)) return false;
    // Goes over all racer entries, also those past racer_count, so unused entries must hold values
    // in range as well; the zeros from init do.
    for (uint32_t i = 0; i < ORVANE_MESH_ITEM_MAX_RACERS; ++i) {
        if (w.previous_use[i] > 1) return false;
        for (const uint8_t b : w.inputs[i])
            if (b > 1) return false;
        if (w.fire_cooldown[i] > word16(ORVANE_MESH_ITEM_USE_COOLDOWN) ||
            w.decision_cooldown[i] > word16(ORVANE_MESH_ITEM_CPU_DECISION_TICKS) ||
            w.release_countdown[i] > word16(ORVANE_MESH_ITEM_CPU_HOLD_TICKS))
            return false;
    }
    uint32_t live = 0;
    for (const orvane_mesh_item_actor& a : w.actors) {
        if (a.kind == ORVANE_MESH_ITEM_ACTOR_FREE) continue;
        if (!actor_valid(a, w, c, rules)) return false;
        ++live;
    }
    // Live actors and the status record's auxiliary ones share one limit: 5 live and 2 auxiliary
    // need a limit of at least 7.
    return live + aux <= rules.rules[ORVANE_MESH_ITEM_ACTOR_LIMIT];
}

}  // namespace item_world

using namespace item_world;

// Passing this check is what entitles the rest of the code to use the checked calls and to follow
// the course and rules pointers without testing them.
int orvane_mesh_items_config_valid(const orvane_mesh_items_config* c) {
    if (c == nullptr || c->course == nullptr || c->item_rules == nullptr || c->kart_rules == nullptr ||
        c->course->table_count > ORVANE_COURSE_3D_MAX_TABLES || c->racer_count < 1 ||
        c->racer_count > ORVANE_MESH_ITEM_MAX_RACERS)
        return 0;
    // The first value with a bit beyond the last racer: 3 racers give 8, so masks 0 to 7 pass.
    // Each racer in bomb_mask must also be in out_mask: out 6 with bomb 2 passes, out 6 with bomb
    // 1 does not.
    const uint32_t below = 1u << c->racer_count;
    if (c->local_mask >= below || c->out_mask >= below || c->bomb_mask >= below || (c->bomb_mask & ~c->out_mask) != 0)
        return 0;
    // The out and bomb masks have a use in mode 16 alone; in the other modes both must be 0.
    if (!mode_ok(c->mode) || (c->mode != 16 && (c->out_mask != 0 || c->bomb_mask != 0))) return 0;
    if (!orvane_mesh_item_rules_valid(c->item_rules) || !orvane_mesh_kart_rules_valid(c->kart_rules)) return 0;
    // The product of top speed and scale may reach 2^40 but not pass it: 2^24 times 2^16 is
    // accepted, one more is not. The speed is widened to 64 bits first, so the multiplication does
    // not wrap at 32 bits.
    constexpr int64_t cap = (int64_t{1} << 40) + 1;
    const int64_t top = c->kart_rules->top_speed;
    return top * static_cast<int64_t>(c->item_rules->rules[ORVANE_MESH_ITEM_BOOST_SPEED_SCALE]) < cap &&
           top * static_cast<int64_t>(c->item_rules->rules[ORVANE_MESH_ITEM_STAR_SPEED_SCALE]) < cap;
}

// Builds the new world in a local and copies it out at the very end, so a refusal leaves the
// caller's world untouched and writes only the message.
uint32_t orvane_mesh_items_init(orvane_mesh_items* world, const orvane_mesh_items_config* config, uint32_t seed,
                                char* message, size_t message_size) {
    const auto refuse = [&](const char* reason, uint32_t actor = ORVANE_MESH_ITEM_NO_ACTOR) {
        write_message(message, message_size, config, nullptr, actor, reason);
        return uint32_t{ORVANE_MESH_ITEMS_FAILED};
    };
    if (world == nullptr || !orvane_mesh_items_config_valid(config)) return refuse("invalid config");
    const orvane_mesh_items_config& c = *config;
    orvane_course_3d_meta_info meta{};
    orvane_mesh mesh{};
    const char* unsupported = "unsupported course mode/gravity/collision";
    // A mesh given in the config takes precedence over one built from the course; only the built
    // one is refused here for having no triangles.
    if (c.collision_mesh != nullptr) {
        mesh = *c.collision_mesh;
    } else if (!orvane_mesh_items_course_mesh(c.course, &mesh) || mesh.triangle_count == 0) {
        return refuse(unsupported);
    }
    if (mesh.triangle == nullptr || mesh.surface == nullptr || !orvane_course_3d_meta(c.course, &meta) ||
        (meta.modes & c.mode) == 0 || meta.gravity > 0x4000000)
        return refuse(unsupported);
    // Reads each triangle and its surface once, so a mesh that cannot be read is refused here and
    // not in the middle of a race. The message then carries the triangle index in its actor field.
    for (uint32_t t = 0; t < mesh.triangle_count; ++t) {
        orvane_mesh_triangle tri{};
        orvane_mesh_surface surface{};
        if (!mesh.triangle(mesh.context, t, &tri) || !mesh.surface(mesh.context, tri.surface_index, &surface))
            return refuse("unsupported gravity zone or invalid mesh", t);
    }
    // The world lives on the stack here and in the copying calls, so its size is kept below 64
    // KiB.
    static_assert(sizeof(orvane_mesh_items) < 64 * 1024);
    orvane_mesh_items w;
    // Clears the padding as well, so free actor slots start with all bytes zero; the memcpy at the
    // end carries those bytes over to the caller.
    std::memset(&w, 0, sizeof w);
    char ignored[160];
    if (orvane_mesh_item_inventory_init(&w.inventory, c.racer_count, c.local_mask, seed) != 0 ||
        orvane_mesh_item_status_init(&w.status, c.racer_count, c.local_mask) != 0 ||
        orvane_mesh_item_boxes_init(&w.boxes, c.course, ignored, sizeof ignored) != 0)
        return refuse("invalid item owner/content");
    // The first standings follow the racer order: 3 racers give 0, 1, 2.
    for (uint32_t i = 0; i < c.racer_count; ++i) w.standings[i] = static_cast<uint8_t>(i);
    // In mode 2 each local racer starts with a triple mushroom, and the resolve skips the boxes. A
    // local_mask of 5 gives it to racers 0 and 2.
    if (c.mode == 2) {
        for (uint32_t i = 0; i < c.racer_count; ++i) {
            if (((c.local_mask >> i) & 1u) == 0) continue;
            orvane_mesh_item_inventory_slot& slot = w.inventory.slots[i];
            slot = {};
            slot.held = slot.shown = slot.last_drawn = static_cast<int16_t>(ORVANE_GP_ITEM_TRIPLE_MUSHROOM);
        }
    }
    std::memcpy(world, &w, sizeof w);
    clear_message(message, message_size);
    return ORVANE_MESH_ITEMS_OK;
}

namespace {

// Finishes a tick whose prepared flag is 1. The caller's events are written only on success in
// every variant; in_place lets the world change before the output check, and trusted lets the
// racers change too.
uint32_t resolve_after_move(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                            orvane_mesh_time_trial* racers, orvane_mesh_item_events* events, char* message,
                            size_t message_size, bool in_place, bool trusted = false, bool boxes_trusted = false) {
    // Saved before any work, since an in-place step raises the tick before its last check and the
    // message should name the tick the call began with.
    const uint32_t entry_tick = world != nullptr ? world->tick : 0;
    const auto refuse = [&](uint32_t status, const char* reason, uint32_t actor = ORVANE_MESH_ITEM_NO_ACTOR) {
        write_message_at(message, message_size, config, entry_tick, actor, reason);
        return status;
    };
    // A trusted entry is what checked steps left: the output check below stands for it.
    if (!(trusted ? world != nullptr && racers != nullptr
                  : world_valid(world, config) && racers_valid(racers, config->racer_count)) ||
        world->prepared != 1 || events == nullptr || events->count > ORVANE_MESH_ITEM_EVENTS)
        return refuse(ORVANE_MESH_ITEMS_FAILED, "invalid resolve state");
    // Left unfilled on purpose: begin copies the world into it, or the step refers to the caller's
    // world and the local goes unused.
    orvane_mesh_items copy;
    step s(in_place ? *world : copy);
    // A trusted step works on the caller's racers too: its caller puts them back with the world
    // unless the whole tick succeeds.
    if (trusted)
        begin_in_place(s, config, world, racers, events);
    else
        begin(s, config, world, racers, events);
    // Has to follow begin, which empties s.mesh.
    if (config->collision_mesh != nullptr) {
        s.mesh = *config->collision_mesh;
    } else if (!orvane_mesh_items_course_mesh(config->course, &s.mesh) || s.mesh.triangle_count == 0) {
        return refuse(ORVANE_MESH_ITEMS_FAILED, "invalid collision mesh");
    }
    // Oldest first; serials are unique. The start positions are read only for the slots in order.
    uint32_t order[ORVANE_MESH_ITEM_ACTORS];
    orvane_fixed_3d_vec starts[ORVANE_MESH_ITEM_ACTORS];
    uint32_t count = 0;
    for (uint32_t slot = 0; slot < ORVANE_MESH_ITEM_ACTORS; ++slot) {
        if (s.w.actors[slot].kind == ORVANE_MESH_ITEM_ACTOR_FREE) continue;
        starts[slot] = s.w.actors[slot].body.position;
        uint32_t k = count++;
        // Insertion sort by serial. With serials 7, 3, 5 in slots 0, 1, 2 the order grows from 0
        // to 1, 0 and then to 1, 2, 0.
        while (k > 0 && s.w.actors[order[k - 1]].serial > s.w.actors[slot].serial) {
            order[k] = order[k - 1];
            --k;
        }
        order[k] = slot;
    }
    // The first stage that returns false stops the rest, and its reason is taken from the step.
    // The later stages get the positions saved before actors_tick, so they can compare where an
    // actor was with where it is.
    if (!actors_tick(s, order, count) || !item_collisions(s, order, count, starts) ||
        !racer_hits(s, order, count, starts))
        return refuse(s.status, s.reason, s.actor);
    if (config->mode != 2) {
        orvane_mesh_item_box_sample samples[ORVANE_MESH_ITEM_MAX_RACERS]{};
        for (uint32_t i = 0; i < config->racer_count; ++i) {
            const orvane_fixed_3d_vec& p = s.racers[i].kart.position;
            // The sample spans the tick's movement, from the stored previous position to the
            // present one, and not just its end point.
            std::memcpy(samples[i].from, s.w.previous_positions[i], sizeof samples[i].from);
            samples[i].to[0] = p.x;
            samples[i].to[1] = p.y;
            samples[i].to[2] = p.z;
            samples[i].radius = racer_reach(s, i);
            // Each racer gets a sample so that the indices match, but one that is out or not
            // racing may not collect.
            samples[i].may_collect = !out(s, i) && racing(s, i);
        }
        orvane_mesh_item_pickups pickups{};
        char ignored[160];
        // The trusted box tick is picked by its own flag, so a caller may trust the world and
        // still have the boxes checked.
        const auto box_tick = boxes_trusted ? orvane_mesh_item_boxes_tick_trusted : orvane_mesh_item_boxes_tick;
        if (box_tick(&s.w.boxes, &s.w.inventory, config->course, config->item_rules, samples, config->racer_count,
                     &pickups, ignored, sizeof ignored) != 0)
            return refuse(ORVANE_MESH_ITEMS_FAILED, "box collection");
        for (uint32_t k = 0; k < pickups.pickup_count; ++k) {
            const orvane_mesh_item_pickup& p = pickups.pickups[k];
            if (!emit(s, ORVANE_MESH_ITEM_EVENT_BOX, ORVANE_MESH_ITEM_NO_ACTOR, 0, p.racer, ORVANE_MESH_ITEM_NO_RACER))
                return refuse(ORVANE_MESH_ITEMS_BUDGET, "event budget");
            // Emit has just appended the event, so it sits at count - 1; this must stay directly
            // behind it.
            s.ev.events[s.ev.count - 1].box = static_cast<int32_t>(p.box);
            s.ev.events[s.ev.count - 1].box_fraction = p.fraction;
        }
    }
    // A cleared flag makes the next resolve refuse until the world has been prepared again.
    s.w.prepared = 0;
    ++s.w.tick;
    // For a trusted call this is the full validity check of the world and racers, as the one at
    // entry was skipped.
    if (!world_valid_checked(&s.w, config) || !racers_valid(s.racers, config->racer_count))
        return refuse(ORVANE_MESH_ITEMS_FAILED, "resolved output");
    if (!in_place) *world = s.w;
    // A trusted step already works in the caller's array, and memcpy does not allow the source and
    // target to overlap.
    if (s.racers != racers) std::memcpy(racers, s.racers, sizeof(orvane_mesh_time_trial) * config->racer_count);
    copy_events(*events, s.ev);
    clear_message(message, message_size);
    return ORVANE_MESH_ITEMS_OK;
}

}  // namespace

// A refusal leaves the world, racers and events as they were.
uint32_t orvane_mesh_items_resolve_after_move(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                              orvane_mesh_time_trial* racers, orvane_mesh_item_events* events,
                                              char* message, size_t message_size) {
    return resolve_after_move(world, config, racers, events, message, message_size, false);
}

// Saves copying the world. After a refusal the world may be half changed and the caller must
// restore or drop it, while the racers and events are untouched.
uint32_t orvane_mesh_items_resolve_after_move_in_place(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                                       orvane_mesh_time_trial* racers, orvane_mesh_item_events* events,
                                                       char* message, size_t message_size) {
    return resolve_after_move(world, config, racers, events, message, message_size, true);
}

// Skips the world and racer checks at entry, though null pointers, the prepared flag and the event
// count are still tested. After a refusal both the world and the racers may be half changed, so
// the caller needs its own saved state.
uint32_t orvane_mesh_items_resolve_after_move_trusted(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                                      orvane_mesh_time_trial* racers, orvane_mesh_item_events* events,
                                                      char* message, size_t message_size, bool boxes_trusted) {
    return resolve_after_move(world, config, racers, events, message, message_size, true, true, boxes_trusted);
}

// Takes the items, passing effects and some of the actors from racers that are out. It runs only
// while prepared is 0, so not between a prepare and its resolve, and works on a copy, so a refusal
// changes nothing but the message.
uint32_t orvane_mesh_items_clear_inactive(orvane_mesh_items* world, const orvane_mesh_items_config* config,
                                          orvane_mesh_item_events* events, char* message, size_t message_size) {
    const auto refuse = [&](uint32_t status, const char* reason, uint32_t actor = ORVANE_MESH_ITEM_NO_ACTOR) {
        write_message(message, message_size, config, world, actor, reason);
        return status;
    };
    if (!world_valid(world, config) || events == nullptr || events->count > ORVANE_MESH_ITEM_EVENTS ||
        world->prepared != 0)
        return refuse(ORVANE_MESH_ITEMS_FAILED, "invalid inactive cleanup");
    orvane_mesh_items copy;
    step s(copy);
    // No racers are handed in, so nothing in this pass may read s.racers.
    begin(s, config, world, nullptr, events);
    for (uint32_t i = 0; i < config->racer_count; ++i) {
        if (!out(s, i)) continue;
        empty_slot(s.w.inventory.slots[i]);
        if (orvane_mesh_item_status_clear_transient_checked(&s.w.status, &s.checked, i) != 0)
            return refuse(ORVANE_MESH_ITEMS_FAILED, "inactive transient reset", i);
    }
    for (uint32_t slot = 0; slot < ORVANE_MESH_ITEM_ACTORS; ++slot) {
        const orvane_mesh_item_actor& a = s.w.actors[slot];
        // Relies on the order of the kind values: those from HELD to READY go, and kinds outside
        // that run stay in the race even when their owner is out.
        if (a.kind < ORVANE_MESH_ITEM_ACTOR_HELD || a.kind > ORVANE_MESH_ITEM_ACTOR_READY || !out(s, a.owner)) continue;
        // Each removal needs room for one event; when the list is full, the removals already made
        // are dropped along with the copy.
        if (!remove_actor(s, slot)) return refuse(ORVANE_MESH_ITEMS_BUDGET, "inactive cleanup event budget", slot);
    }
    if (!world_valid_checked(&s.w, config)) return refuse(ORVANE_MESH_ITEMS_FAILED, "inactive cleanup output");
    *world = s.w;
    copy_events(*events, s.ev);
    clear_message(message, message_size);
    return ORVANE_MESH_ITEMS_OK;
}

namespace {

// The byte ranges of a Time Trial world kept whole: everything before the boxes, and everything
// after them but the actor slots (which go slot by slot).
constexpr size_t boxes_at = offsetof(orvane_mesh_items, boxes);
constexpr size_t after_boxes = boxes_at + sizeof(orvane_mesh_item_boxes);
constexpr size_t actors_at = offsetof(orvane_mesh_items, actors);
constexpr size_t after_actors = actors_at + sizeof(orvane_mesh_item_actor) * ORVANE_MESH_ITEM_ACTORS;
// The boxes must end before the actors begin, or the middle size below would wrap around as an
// unsigned number.
static_assert(after_boxes <= actors_at);

// Copies three ranges and leaves two gaps. With boxes at bytes 100 to 300 and actors at 320 to 820
// of a 900-byte world, it copies 0 to 100, 300 to 320 and 820 to 900.
void copy_whole_parts(unsigned char* out, const unsigned char* in) {
    std::memcpy(out, in, boxes_at);
    std::memcpy(out + after_boxes, in + after_boxes, actors_at - after_boxes);
    std::memcpy(out + after_actors, in + after_actors, sizeof(orvane_mesh_items) - after_actors);
}

// Declared ahead because keep needs it and its body rests on the byte test defined further down.
bool zero_slot(const orvane_mesh_item_actor& a);

}  // namespace

// Saves a world so that put_back can restore it. In mode 2 the boxes are not saved, which holds
// only as long as nothing changes them between the two calls; the resolve does not touch them in
// that mode.
void orvane_mesh_items_keep(orvane_mesh_items_undo* undo, const orvane_mesh_items* from, uint32_t mode) {
    if (undo == nullptr || from == nullptr) return;
    undo->mode = mode;
    undo->zero_slots = 0;
    if (mode != 2) {
        undo->items = *from;
        return;
    }
    copy_whole_parts(reinterpret_cast<unsigned char*>(&undo->items), reinterpret_cast<const unsigned char*>(from));
    for (uint32_t slot = 0; slot < ORVANE_MESH_ITEM_ACTORS; ++slot) {
        // An all-zero slot costs one bit instead of a copy: zero slots 0 and 5 give the mask 33.
        // Its bytes in the undo stay stale, so only put_back should read them, and the mask has
        // room for 64 slots.
        if (zero_slot(from->actors[slot]))
            undo->zero_slots |= uint64_t{1} << slot;
        else
            std::memcpy(&undo->items.actors[slot], &from->actors[slot], sizeof(orvane_mesh_item_actor));
    }
}

// Needs an undo filled by keep, whose stored mode decides which parts are there. In mode 2 the
// target's boxes stay as they are, so the target must be the world that was saved or one with
// equal boxes.
void orvane_mesh_items_put_back(orvane_mesh_items* to, const orvane_mesh_items_undo* undo) {
    if (to == nullptr || undo == nullptr) return;
    if (undo->mode != 2) {
        *to = undo->items;
        return;
    }
    copy_whole_parts(reinterpret_cast<unsigned char*>(to), reinterpret_cast<const unsigned char*>(&undo->items));
    for (uint32_t slot = 0; slot < ORVANE_MESH_ITEM_ACTORS; ++slot) {
        // The mask has to be asked first, because the undo holds no current bytes for a slot that
        // was zero.
        if ((undo->zero_slots >> slot) & 1u)
            std::memset(&to->actors[slot], 0, sizeof(orvane_mesh_item_actor));
        else
            std::memcpy(&to->actors[slot], &undo->items.actors[slot], sizeof(orvane_mesh_item_actor));
    }
}

uint32_t orvane_mesh_items_hud(const orvane_mesh_items* world, uint32_t racer, int16_t* out) {
    if (world == nullptr) return 1;
    return orvane_mesh_item_inventory_hud(&world->inventory, racer, out) == 0 ? 0 : 1;
}

// Returns the number of live actors even when fewer fit: 5 live with capacity 3 writes 3 poses and
// returns 5. Null poses with capacity 0 just count, while null with a nonzero capacity returns 0.
uint32_t orvane_mesh_items_actor_poses(const orvane_mesh_items* world, orvane_mesh_item_actor_pose* poses,
                                       uint32_t capacity) {
    if (world == nullptr || (poses == nullptr && capacity != 0)) return 0;
    uint32_t count = 0;
    for (const orvane_mesh_item_actor& a : world->actors) {
        if (a.kind == ORVANE_MESH_ITEM_ACTOR_FREE) continue;
        if (count < capacity) {
            orvane_mesh_item_actor_pose& p = poses[count];
            p = {};
            p.position[0] = a.body.position.x;
            p.position[1] = a.body.position.y;
            p.position[2] = a.body.position.z;
            p.velocity[0] = a.body.velocity.x;
            p.velocity[1] = a.body.velocity.y;
            p.velocity[2] = a.body.velocity.z;
            p.serial = a.serial;
            p.code = a.code;
            p.angle = a.angle;
            p.phase_timer = a.phase_timer;
            p.owner = a.owner;
            p.kind = a.kind;
        }
        ++count;
    }
    return count;
}

namespace {

// The words one actor slot feeds, in order, through `feed` (one 32-bit word per call).
template <typename Feed>
constexpr void feed_actor(const orvane_mesh_item_actor& a, Feed&& feed) {
    // The order of these calls is part of the checksum, so moving, adding or dropping one changes
    // the result for the same world. Fields are fed by value, which keeps padding out; a signed -1
    // goes in as 0xFFFFFFFF.
    const auto feed_s = [&feed](int32_t word) { feed(static_cast<uint32_t>(word)); };
    const auto feed_v = [&feed_s](const orvane_fixed_3d_vec& v) {
        feed_s(v.x);
        feed_s(v.y);
        feed_s(v.z);
    };
    feed_v(a.body.position);
    feed_v(a.body.velocity);
    feed_v(a.body.ground_normal);
    feed_s(a.body.ground_triangle);
    feed_s(a.body.ground_surface);
    feed_s(a.body.ground_respawn);
    feed(a.body.bounces);
    feed(a.body.kind);
    feed(a.body.grounded);
    const orvane_mesh_item_target& t = a.homing;
    feed(t.course_id);
    feed(t.route);
    feed(t.node);
    feed(t.next_node);
    feed(t.edge);
    feed(t.progress);
    feed(t.transitions);
    for (const int32_t v : t.last_position) feed_s(v);
    feed(t.found);
    feed(t.direct);
    feed(a.serial);
    feed(a.checkpoint);
    feed(a.code);
    feed(a.lifetime);
    feed(a.immunity);
    feed(a.phase_timer);
    feed(a.angle);
    feed(a.kind);
    feed(a.owner);
    feed(a.target);
    feed(a.haunting);
}

// Counted by running feed_actor itself, so the zero factor below follows by itself when a field is
// added.
constexpr uint32_t actor_words = [] {
    uint32_t n = 0;
    feed_actor(orvane_mesh_item_actor{}, [&n](uint32_t) { ++n; });
    return n;
}();

// Most slots of a race are free (all bytes zero) and most boxes are ready (cooldown 0): every
// word they feed is zero, so each such slot, or run of boxes, folds in as one multiply.
constexpr uint64_t free_actor_factor = tova_fnv1a64_zero_factor(4 * actor_words);
constexpr uint32_t box_run = 32;
// The checksum steps through the cooldowns in whole runs, so a remainder would make the last run
// read past the array.
static_assert(ORVANE_MESH_ITEM_MAX_BOXES % box_run == 0);
// In FNV-1a a zero byte leaves the xor without effect and only multiplies by the prime, so n zero
// bytes multiply by the prime to the power n. A run of 32 boxes feeds 128 zero bytes, hence one
// factor of the prime to the 128th.
constexpr uint64_t ready_run_factor = tova_fnv1a64_zero_factor(4 * box_run);

// Whether the N bytes at `p` are all zero; a fixed size unrolls into a few wide loads, where a
// call per slot would cost more than the test.
template <size_t N>
bool zero_bytes(const void* p) {
    // Whole 8-byte words come first and the rest byte by byte: for N = 20 the words at 0 and 8,
    // then bytes 16 to 19. The memcpy lets p have any alignment.
    const auto* b = static_cast<const uint8_t*>(p);
    uint64_t any = 0;
    for (size_t i = 0; i + 8 <= N; i += 8) {
        uint64_t word;
        std::memcpy(&word, b + i, sizeof word);
        any |= word;
    }
    for (size_t i = N - N % 8; i < N; ++i) any |= b[i];
    return any == 0;
}

}  // namespace

namespace {

// Padding counts too. A slot with zero fields but nonzero padding fails this test and takes the
// long path, which gives the same checksum and restores the same fields.
bool zero_slot(const orvane_mesh_item_actor& a) { return zero_bytes<sizeof a>(&a); }

}  // namespace

// Folds the fields in a fixed order, and unused racer entries and free slots are part of it, so
// stray values there change the result. A null world gives 0.
uint64_t orvane_mesh_items_checksum(const orvane_mesh_items* world) {
    if (world == nullptr) return 0;
    const orvane_mesh_items& w = *world;
    uint64_t h = ORVANE_MESH_ITEMS_CHECKSUM_START;
    // Each value goes in as four bytes whatever its own width; the zero factors count on these 4
    // bytes per word.
    const auto feed = [&h](uint32_t word) { h = tova_fnv1a64_le(h, word, 4); };
    const auto feed_s = [&feed](int32_t word) { feed(static_cast<uint32_t>(word)); };
    feed(w.tick);
    feed(w.serial);
    feed(w.prepared);
    feed(w.inventory.seed);
    feed(w.inventory.racer_count);
    feed(w.inventory.human_mask);
    for (const orvane_mesh_item_inventory_slot& slot : w.inventory.slots) {
        feed_s(slot.held);
        feed_s(slot.shown);
        feed_s(slot.last_drawn);
        feed(slot.spin_step);
        feed(slot.step_ticks);
        feed(slot.step_index);
        feed(slot.cpu_countdown);
        feed(slot.prev_use);
        feed(slot.spinning);
    }
    feed(w.status.racer_count);
    feed(w.status.human_mask);
    for (const orvane_mesh_item_golden_grant& g : w.status.golden_grants) {
        feed(g.ticks);
        feed(g.racer);
    }
    for (const orvane_mesh_item_racer_status& x : w.status.racers) {
        feed(x.boost_left);
        feed(x.golden_left);
        feed(x.star_left);
        feed(x.shrink_left);
        feed(x.spin_left);
        feed(x.recover_left);
        feed(x.fantel_left);
        feed_s(x.hold_left);
        feed(x.boost_request);
    }
    feed(w.boxes.box_count);
    for (uint32_t i = 0; i < ORVANE_MESH_ITEM_MAX_BOXES; i += box_run) {
        const uint16_t* run = w.boxes.cooldowns + i;
        // A run with a single nonzero cooldown is fed word by word; both ways give the same hash,
        // so the shortcut affects speed alone.
        if (zero_bytes<box_run * sizeof *run>(run)) {
            h *= ready_run_factor;
            continue;
        }
        for (uint32_t j = 0; j < box_run; ++j) feed(run[j]);
    }
    for (const orvane_mesh_item_actor& a : w.actors) {
        // The factor stands for exactly the words feed_actor would send for this slot, so free
        // slots still count in the hash and the place of a used slot matters.
        if (zero_bytes<sizeof a>(&a)) h *= free_actor_factor;
        else feed_actor(a, feed);
    }
    for (uint32_t i = 0; i < ORVANE_MESH_ITEM_MAX_RACERS; ++i) {
        for (const int32_t v : w.previous_positions[i]) feed_s(v);
        for (const uint8_t b : w.inputs[i]) feed(b);
        feed(w.fire_cooldown[i]);
        feed(w.decision_cooldown[i]);
        feed(w.release_countdown[i]);
        feed(w.previous_use[i]);
        feed(w.standings[i]);
    }
    return h;
}
