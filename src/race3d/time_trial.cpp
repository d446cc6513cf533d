#include "race3d/time_trial.h"

#include <cstring>
#include <initializer_list>

#include "base/fnv.h"
#include "base/message.h"
#include "base/payload_bytes.h"
#include "course3d_actors/actor_tick.h"
#include "course3d_actors/capture.h"
#include "course3d_actors/contacts.h"

namespace {

constexpr int32_t position_bound = 0x10000000;
constexpr int32_t velocity_bound = 0x1000000;
constexpr int32_t basis_bound = 0x40000000;
constexpr uint32_t timer_bound = 8192;

void clear_message(char* message, size_t size) {
    if (message != nullptr && size != 0) message[0] = '\0';
}

bool within(int32_t v, int32_t bound) { return v >= -bound && v <= bound; }

void serialise(const orvane_mesh_time_trial& r, uint32_t w[ORVANE_MESH_TIME_TRIAL_STATE_WORDS]) {
    const orvane_mesh_kart_state& k = r.kart;
    const orvane_fixed_3d_vec* vectors[4] = {&k.position, &k.velocity, &k.forward, &k.up};
    for (int v = 0; v < 4; ++v) {
        w[3 * v] = static_cast<uint32_t>(vectors[v]->x);
        w[3 * v + 1] = static_cast<uint32_t>(vectors[v]->y);
        w[3 * v + 2] = static_cast<uint32_t>(vectors[v]->z);
    }
    for (int i = 0; i < 3; ++i) w[40 + i] = static_cast<uint32_t>(r.previous_position[i]);
    w[12] = static_cast<uint32_t>(k.steering);
    w[13] = static_cast<uint32_t>(k.speed);
    w[14] = static_cast<uint32_t>(k.slip_angle);
    w[15] = k.drift_charge;
    for (int i = 0; i < 3; ++i) w[16 + i] = k.mini_turbo_ticks[i];
    w[19] = k.dash_ticks;
    w[20] = k.air_ticks;
    w[21] = k.hold_ticks;
    w[22] = static_cast<uint32_t>(k.floor_triangle);
    w[23] = static_cast<uint32_t>(k.floor_surface);
    w[24] = static_cast<uint32_t>(k.floor_respawn);
    w[25] = k.previous_buttons;
    w[26] = static_cast<uint32_t>(static_cast<int32_t>(k.drift_direction));
    w[27] = k.drift_tier;
    w[28] = k.grounded;
    w[29] = k.boost_tier;
    w[30] = r.tick;
    w[31] = r.run_ticks;
    w[32] = r.phase;
    w[33] = r.countdown;
    w[34] = r.laps;
    w[35] = static_cast<uint32_t>(r.checkpoint);
    w[36] = r.stage;
    w[37] = static_cast<uint32_t>(r.recovery_point);
    w[38] = r.hazard_grace;
    w[39] = r.finish_ticks;
    w[43] = r.lap_armed;
}

bool item_input_valid(const uint8_t in[4]) { return in[0] <= 1 && in[1] <= 1 && in[2] <= 1; }

bool property_named(const orvane_course_3d* course, const char* const* names, size_t count) {
    orvane_course_3d_meta_info meta{};
    if (course == nullptr || !orvane_course_3d_meta(course, &meta)) return false;
    for (size_t n = 0; n < count; ++n)
        if (orvane_course_3d_property_find(course, meta.property_first, meta.property_count, names[n], nullptr))
            return true;
    return false;
}

// The racer's init found it once for the course; a racer made otherwise looks it up.
bool racer_declares_actors(const orvane_mesh_racer* racer) {
    if (racer->actors_declared != 0) return racer->actors_declared == 2;
    return orvane_mesh_time_trial_declares_actors(racer->course) != 0;
}

uint32_t course_number(const orvane_mesh_racer* racer) {
    return racer != nullptr && racer->course != nullptr ? racer->course->course_id : 0;
}

int item_trial_error(const orvane_mesh_racer* racer, char* message, size_t size) {
    if (racer != nullptr)
        tova_message(message, size, "3D TT items course=%u mode=%u tick=%u: invalid owner/config/input",
                     course_number(racer), racer->mode, racer->run.tick);
    else
        tova_message(message, size, "3D TT items course=0 mode=0 tick=0: invalid owner/config/input");
    return orvane_mesh_status_invalid;
}

int undeclared_actors(const orvane_mesh_racer* racer, char* message, size_t size) {
    tova_message(message, size, "3D TT course=%u: declared source actor owner not enabled", course_number(racer));
    return orvane_mesh_status_unsupported;
}

// Move and publish a copy of the racer; commit only when both succeed.
int tick_without_worlds(orvane_mesh_racer* racer, uint32_t input, uint8_t publication[14], char* message,
                        size_t size) {
    orvane_mesh_racer copy = *racer;
    orvane_mesh_tick_report report{};
    int status = orvane_mesh_racer_move(&copy, input, &report, message, size);
    if (status != 0) return status;
    status = orvane_mesh_racer_publish(&copy, &report, message, size);
    if (status != 0) return status;
    *racer = copy;
    std::memcpy(publication, report.events.flags, ORVANE_MESH_TIME_TRIAL_PUBLICATION);
    clear_message(message, size);
    return 0;
}

}  // namespace

int orvane_mesh_item_speeds_fit(const orvane_mesh_kart_rules* kart, const orvane_mesh_item_rules* items) {
    if (kart == nullptr || items == nullptr) return 0;
    const int64_t top = kart->top_speed;
    const int64_t limit = int64_t{1} << 40;
    const int64_t boost = items->rules[ORVANE_MESH_ITEM_BOOST_SPEED_SCALE];
    const int64_t star = items->rules[ORVANE_MESH_ITEM_STAR_SPEED_SCALE];
    return top * boost <= limit && top * star <= limit ? 1 : 0;
}

namespace {

// `rules_checked`: the configuration is the one a committed tick of this racer checked.
int items_valid(const orvane_mesh_racer* r, const orvane_mesh_items* w, const orvane_mesh_items_config* cp,
                bool rules_checked) {
    if (r == nullptr || w == nullptr || cp == nullptr) return 0;
    const orvane_mesh_racer& racer = *r;
    const orvane_mesh_items& items = *w;
    const orvane_mesh_items_config& c = *cp;
    if (c.course != racer.course || c.kart_rules != racer.rules || c.collision_mesh != racer.collision_mesh)
        return 0;
    if (racer.mode != 2 || c.mode != 2 || c.racer_count != 1 || c.local_mask != 1) return 0;
    if (items.inventory.racer_count != 1 || items.inventory.human_mask != 1) return 0;
    if (items.status.racer_count != 1 || items.status.human_mask != 1 || items.prepared != 0) return 0;
    if (c.item_rules == nullptr || c.kart_rules == nullptr) return 0;
    if (!rules_checked &&
        (!orvane_mesh_kart_rules_valid(c.kart_rules) || !orvane_mesh_item_rules_valid(c.item_rules) ||
         !orvane_mesh_item_speeds_fit(c.kart_rules, c.item_rules)))
        return 0;
    int16_t hud = 0;
    return orvane_mesh_items_hud(&items, 0, &hud) == 0 ? 1 : 0;
}

// The worlds given are the ones this racer's last committed racing tick checked and left, still
// at the ticks it left them (the caller owns the records and changes them only through ticks).
bool worlds_trusted(const orvane_mesh_racer* racer, const orvane_mesh_items* items,
                    const orvane_mesh_items_config* config, const orvane_mesh_course_actors* actors) {
    return racer != nullptr && items != nullptr && racer->items_checked == items &&
           racer->items_config_checked == config && racer->actors_checked == actors &&
           racer->checked_ticks[0] == racer->run.tick && racer->checked_ticks[1] == items->tick &&
           (actors == nullptr || racer->checked_ticks[2] == actors->tick);
}

// What a committed tick leaves for the next one: these worlds as checked, or nothing.
void keep_checked(orvane_mesh_racer* racer, const orvane_mesh_items* items, const orvane_mesh_items_config* config,
                  const orvane_mesh_course_actors* actors, bool checked) {
    racer->items_checked = checked ? items : nullptr;
    racer->items_config_checked = checked ? config : nullptr;
    racer->actors_checked = checked ? actors : nullptr;
    racer->checked_ticks[0] = checked ? racer->run.tick : 0;
    racer->checked_ticks[1] = checked ? items->tick : 0;
    racer->checked_ticks[2] = checked && actors != nullptr ? actors->tick : 0;
}

}  // namespace

int orvane_mesh_time_trial_items_valid(const orvane_mesh_racer* r, const orvane_mesh_items* w,
                                       const orvane_mesh_items_config* cp) {
    return items_valid(r, w, cp, false);
}

namespace {

int map_items(uint32_t result) {
    return result == ORVANE_MESH_ITEMS_BUDGET ? orvane_mesh_status_budget : orvane_mesh_status_invalid;
}

// One racer's progress moves the sky; the racer is also the leader. `config_checked`: the
// caller validated the actor configuration and this sky state this tick (the match does).
bool advance_sky(const orvane_mesh_time_trial& run, const orvane_mesh_sky_config* config, orvane_mesh_sky_state* sky,
                 bool config_checked = false) {
    const orvane_mesh_sky_racer_input progress{run.stage, run.laps, run.lap_armed};
    // The advance works on its own copy and writes its output only on success, so the sky is
    // both its input and its output: no copy of the state in and out here.
    return config_checked ? orvane_mesh_sky_advance_racers_checked(config, sky, sky, &progress, 1, 0) != 0
                          : orvane_mesh_sky_advance_racers(config, sky, sky, &progress, 1, 0) != 0;
}

bool strong_hitters(const orvane_mesh_course_actors_config& c) {
    return c.cannonballs.count + c.falling_stars.count + c.thunderclouds.count + c.gearnots.count != 0;
}

// Without items only the sky moves: the racer drives alone under it.
int tick_sky_only(orvane_mesh_racer* racer, orvane_mesh_course_actors* actors,
                  const orvane_mesh_course_actors_config* actors_config, uint32_t input, uint8_t publication[14],
                  orvane_mesh_item_events* item_events, orvane_mesh_course_actor_events* actor_events, char* message,
                  size_t size) {
    orvane_mesh_racer copy = *racer;
    orvane_mesh_sky_state sky = actors->sky;
    if (copy.run.phase < orvane_mesh_phase_finished && !advance_sky(copy.run, &actors_config->sky, &sky))
        return item_trial_error(racer, message, size);
    uint8_t published[14];
    const int status = tick_without_worlds(&copy, input, published, message, size);
    if (status != 0) return status;
    *racer = copy;
    actors->sky = sky;
    std::memcpy(publication, published, sizeof published);
    std::memset(actor_events, 0, sizeof *actor_events);
    std::memset(item_events, 0, sizeof *item_events);
    return 0;
}

// The actor steps before the racer moves: crush and strong-hit turns, what a recover press
// cancels, the rider preparation, the item world's own preparation, capture admission and the
// coin speed cap. `in` is the item input whose recover byte these steps complete.
int prepare_actor_tick(orvane_mesh_racer& copy, orvane_mesh_items& work, const orvane_mesh_items_config* config,
                       orvane_mesh_course_actors& world, const orvane_mesh_course_actors_config& ac, uint32_t input,
                       uint8_t in[4], orvane_mesh_kart_effects& effects, orvane_mesh_item_events& item_events,
                       orvane_mesh_course_actor_events& events, uint32_t& crushed, uint32_t& spun, bool trusted,
                       const orvane_mesh_racer* racer, char* message, size_t size) {
    orvane_mesh_time_trial& run = copy.run;
    const uint32_t press = in[3];
    const uint32_t busy = press != 0 || run.kart.hold_ticks != 0 || run.hazard_grace != 0 ? 1 : 0;
    if (ac.dolmars.count != 0) {
        int32_t animation = 0;
        if (!orvane_mesh_course_crush_tick(&ac.crush, &world.crush[0], busy, &crushed, &animation, message, size))
            return orvane_mesh_status_invalid;
        if (crushed != 0) events.crush_racers = uint8_t(events.crush_racers | 1u);
        in[3] = uint8_t(in[3] | (crushed != 0 ? 1 : 0));
    }
    if (strong_hitters(ac)) {
        if (!orvane_mesh_course_strong_hit_tick(&world.strong_hits[0], run.kart.grounded, busy, &spun))
            return item_trial_error(racer, message, size);
        in[3] = uint8_t(in[3] | (spun != 0 ? 1 : 0));
    }
    if (press != 0) {
        world.touched_ghosts = uint8_t(world.touched_ghosts & ~1u);
        world.released_ghosts = uint8_t(world.released_ghosts & ~1u);
        world.damage_cooldowns[0] = 0;
    }
    if (world.captures[0].ticks != 0) in[3] = 1;
    const orvane_mesh_course_racer_input drive{uint16_t(input & 0xFFFFu), uint16_t(input >> 16)};
    // The world's advance earlier in this racing tick checked the configuration.
    if (!orvane_actor_prepare_drive_in(ac, &world, &work, &drive, &run, 1, &events, message, size))
        return orvane_mesh_status_invalid;
    const uint8_t standings[1] = {0};
    // The item world is this tick's own, put back by the caller unless the whole tick succeeds.
    const uint32_t r = trusted ? orvane_mesh_items_prepare_tick_trusted(&work, config, &run, in, standings, &effects,
                                                                        &item_events, message, size)
                               : orvane_mesh_items_prepare_tick_in_place(&work, config, &run, in, standings,
                                                                         &effects, &item_events, message, size);
    if (r != 0) return map_items(r);
    if (!orvane_mesh_course_capture_admit(&ac, &world, copy.course, config->kart_rules, config->item_rules,
                                          &work.status, &run, 1, uint8_t(press), &events, message, size))
        return orvane_mesh_status_invalid;
    if (world.captures[0].ticks != 0) work.inputs[0][3] = uint8_t(work.inputs[0][3] | 1u);
    if (!orvane_mesh_course_coins_effect(&ac.coins, &world.coins, 2, 0, &effects))
        return item_trial_error(racer, message, size);
    return 0;
}

// The actor steps after the racer moved: contact resolution and the coin turn.
int resolve_actor_tick(const orvane_mesh_time_trial& before_run, orvane_mesh_time_trial& run,
                       const orvane_mesh_items& before_items, orvane_mesh_items& work,
                       const orvane_mesh_items_config* config, orvane_mesh_course_actors& world,
                       const orvane_mesh_course_actors_config& ac, const orvane_mesh_kart_effects& effects,
                       const orvane_mesh_item_events& item_events, orvane_mesh_course_actor_events& events,
                       char* message, size_t size) {
    events.body_scales[0] = effects.size_scale;
    if (ac.pier_fantels.count != 0)
        for (uint32_t i = 0; i < item_events.count && i < ORVANE_MESH_ITEM_EVENTS; ++i)
            if (item_events.events[i].kind == 7 && item_events.events[i].other == 0)
                events.ghost_item_racers = uint8_t(events.ghost_item_racers | 1u);
    // The world is this tick's own copy, and its advance this tick checked the configuration.
    if (!orvane_mesh_course_actors_resolve_in_place(&ac, &world, &work, config, &run, 1, &events, message, size))
        return orvane_mesh_status_invalid;
    if (ac.coins.placement_count == 0) return 0;
    int32_t scales[ORVANE_MESH_COIN_RACERS] = {};
    scales[0] = static_cast<int32_t>(effects.size_scale);
    orvane_mesh_coin_outcome outcomes[ORVANE_MESH_COIN_MAX_OUTCOMES];
    orvane_mesh_coin_item_tick tick{};
    if (!orvane_mesh_coin_item_tick_fill(&before_items, &work, &item_events, outcomes, &tick)) {
        tova_message(message, size, "3D course=%u source actors: coin item tick", ac.course_id);
        return orvane_mesh_status_invalid;
    }
    if (!orvane_mesh_course_coin_turn(&ac.coins, &world.coins, 2, config->kart_rules, scales, &before_run, &run, 1,
                                      &tick, 0, &events.coin_turn, message, size))
        return orvane_mesh_status_invalid;
    return 0;
}

// The items path, with or without an actor world (steps 5-16 of the world tick).
// The put-backs set a record back as it was when the scope ends, unless `target` was cleared (kept).
// The item world's: the parts a tick in the configuration's mode can change, as they were.
struct put_back_items {
    orvane_mesh_items* target;
    const orvane_mesh_items_undo* saved;
    ~put_back_items() {
        if (target != nullptr) orvane_mesh_items_put_back(target, saved);
    }
};

// The actor world's put-back: the parts a tick can change (its records in use), as they were.
struct put_back_actors {
    orvane_mesh_course_actors* target;
    const orvane_mesh_course_actors* saved;
    ~put_back_actors() {
        if (target != nullptr) orvane_mesh_course_actors_copy_live(target, saved);
    }
};

// `config_ok`: the actor configuration passed config_valid at the start of this tick (it is
// const and nobody changes it during the tick), so the steps after take it as checked.
// `trusted`: the worlds are the ones the racer's last committed racing tick checked and left, so
// the steps take them as checked on entry (the resolve and the actor steps still check what
// they leave).
int tick_items_path(orvane_mesh_racer* racer, orvane_mesh_items* items, const orvane_mesh_items_config* config,
                    orvane_mesh_course_actors* actors, const orvane_mesh_course_actors_config* ac, bool config_ok,
                    bool trusted,
                    uint32_t input, const uint8_t item_input[4], uint8_t publication[14],
                    orvane_mesh_item_events* item_events, orvane_mesh_course_actor_events* actor_events,
                    char* message, size_t size) {
    orvane_mesh_racer copy = *racer;
    orvane_mesh_course_actor_events events{};
    // The actor world and the item world are worked on in place, each with a copy of how it was
    // put back unless the tick succeeds: one copy of each a tick rather than a copy in and out,
    // and of the actor world only the records in use.
    orvane_mesh_course_actors saved_world;
    if (actors != nullptr) orvane_mesh_course_actors_copy_live(&saved_world, actors);
    orvane_mesh_items_undo saved_items;
    put_back_actors world_back{actors, &saved_world};
    put_back_items items_back{nullptr, &saved_items};
    orvane_mesh_course_actors& world = actors != nullptr ? *actors : saved_world;
    if (actors != nullptr) {
        if (copy.run.phase < orvane_mesh_phase_finished && !advance_sky(copy.run, &ac->sky, &world.sky, config_ok))
            return item_trial_error(racer, message, size);
        // A configuration that failed its check fails here as the checking advance reports it.
        if (copy.run.phase == orvane_mesh_phase_racing &&
            !(trusted     ? orvane_actor_advance_trusted(*ac, copy.collision_mesh, &world, &copy.run, 1, &events,
                                                         message, size)
              : config_ok ? orvane_actor_advance_in_place(*ac, copy.collision_mesh, &world, &copy.run, 1, &events,
                                                          message, size)
                          : orvane_mesh_course_actors_advance_events_in_place(ac, copy.collision_mesh, &world,
                                                                              &copy.run, 1, &events, message, size)))
            return orvane_mesh_status_invalid;
    }
    if (copy.run.phase != orvane_mesh_phase_racing) {
        uint8_t published[14];
        const int status = tick_without_worlds(&copy, input, published, message, size);
        if (status != 0) return status;
        *racer = copy;
        // The worlds did not move: as checked as they came.
        keep_checked(racer, items, config, actors, trusted);
        world_back.target = nullptr;
        if (actors != nullptr) *actor_events = events;
        std::memcpy(publication, published, sizeof published);
        std::memset(item_events, 0, sizeof *item_events);
        return 0;
    }
    // The coin turn reads the status and inventory of this copy, which it keeps whole.
    orvane_mesh_items_keep(&saved_items, items, config->mode);
    items_back.target = items;
    orvane_mesh_items& work = *items;
    // The tick's events fill the block from its start; only those and the count are handed on.
    orvane_mesh_item_events ievents;
    ievents.count = 0;
    ievents.reserved = 0;
    orvane_mesh_kart_effects effects{};
    uint8_t in[4] = {item_input[0], item_input[1], item_input[2], 0};
    const uint32_t held = (input >> 16) & 8u;
    const uint32_t before = copy.run.kart.previous_buttons & 8u;
    in[3] = held != 0 && before == 0 ? 1 : 0;
    uint32_t crushed = 0, spun = 0;
    if (actors != nullptr) {
        const int status = prepare_actor_tick(copy, work, config, world, *ac, input, in, effects, ievents, events,
                                              crushed, spun, trusted, racer, message, size);
        if (status != 0) return status;
    } else {
        const uint8_t standings[1] = {0};
        const uint32_t r =
            trusted ? orvane_mesh_items_prepare_tick_trusted(&work, config, &copy.run, in, standings, &effects,
                                                             &ievents, message, size)
                    : orvane_mesh_items_prepare_tick_in_place(&work, config, &copy.run, in, standings, &effects,
                                                              &ievents, message, size);
        if (r != 0) return map_items(r);
    }
    if (crushed != 0) orvane_mesh_course_crush_hold(&copy.run.kart, &effects);
    if (spun != 0) {
        const int status = orvane_mesh_course_strong_hit_hold(&copy.run.kart, &effects);
        if (status != 0) {
            tova_message(message, size, "3D Time Trial course=%u tick=%u: strong-hit hold projection (%s)",
                         course_number(racer), racer->run.tick, orvane_mesh_status_name(status));
            return status;
        }
    }
    const orvane_mesh_time_trial before_run = copy.run;
    orvane_mesh_tick_report report{};
    uint32_t captured = 0;
    if (actors != nullptr) {
        if (!orvane_mesh_course_capture_move(ac, &world, 0, &copy.run, input, &report, &captured, &events, message,
                                             size))
            return orvane_mesh_status_invalid;
        if ((events.capture_byte & 1u) != 0) {
            effects.cancel_drift = 1;
            effects.no_control = 1;
        }
    }
    if (captured == 0) {
        const int status = orvane_mesh_racer_move_effects(&copy, input, &effects, &report, message, size);
        if (status != 0) return status;
        if (report.events.flags[orvane_mesh_event_hazard] != 0 &&
            report.events.flags[orvane_mesh_event_hazard_reaction] >= 2) {
            uint32_t outcome = 0;
            if (orvane_mesh_item_status_damage(&work.status, config->item_rules, 0, 1, &outcome) != 0)
                return item_trial_error(racer, message, size);
        }
    }
    // The world and the racer are what this tick's own steps left since the prepare step checked
    // them and the configuration on entry (or took them as checked from a committed tick); the
    // resolve checks what it leaves.
    const uint32_t r = orvane_mesh_items_resolve_after_move_trusted(&work, config, &copy.run, &ievents, message, size);
    if (r != 0) return map_items(r);
    if (actors != nullptr) {
        const int status = resolve_actor_tick(before_run, copy.run, saved_items.items, work, config, world, *ac, effects,
                                              ievents, events, message, size);
        if (status != 0) return status;
    }
    const int status = orvane_mesh_racer_publish(&copy, &report, message, size);
    if (status != 0) return status;
    *racer = copy;
    keep_checked(racer, items, config, actors, true);
    world_back.target = nullptr;
    items_back.target = nullptr;
    if (actors != nullptr) *actor_events = events;
    std::memcpy(publication, report.events.flags, ORVANE_MESH_TIME_TRIAL_PUBLICATION);
    const uint32_t n = ievents.count < ORVANE_MESH_ITEM_EVENTS ? ievents.count : ORVANE_MESH_ITEM_EVENTS;
    std::memcpy(item_events->events, ievents.events, sizeof(orvane_mesh_item_event) * n);
    item_events->count = ievents.count;
    item_events->reserved = 0;
    clear_message(message, size);
    return 0;
}

int match(const orvane_mesh_course_actors* w, const orvane_mesh_course_actors_config* c, bool config_checked) {
    if (w == nullptr || c == nullptr) return 0;
    const orvane_mesh_course_actors& world = *w;
    const orvane_mesh_course_actors_config& config = *c;
    if (world.crab_count != config.crab_count) return 0;
    for (uint32_t f = 0; f < ORVANE_MESH_ACTOR_FAMILIES; ++f)
        if (orvane_actor_live_count(world, f) != orvane_actor_count_of(config, f)) return 0;
    const bool sky = config_checked ? orvane_mesh_sky_state_valid(&config.sky, &world.sky) != 0
                                    : orvane_mesh_sky_valid(&config.sky, &world.sky) != 0;
    return sky && orvane_mesh_course_coins_valid(&config.coins, &world.coins) != 0 ? 1 : 0;
}

// The shared body of the two world variants.
int tick_with_worlds(orvane_mesh_racer* racer, orvane_mesh_items* items, const orvane_mesh_items_config* config,
                     orvane_mesh_course_actors* actors, const orvane_mesh_course_actors_config* actors_config,
                     uint32_t input, const uint8_t item_input[4], uint8_t publication[14],
                     orvane_mesh_item_events* item_events, orvane_mesh_course_actor_events* actor_events,
                     char* message, size_t size) {
    bool config_ok = false;
    bool trusted = false;
    if (actors == nullptr) {
        if (racer != nullptr && racer_declares_actors(racer)) return undeclared_actors(racer, message, size);
        if (actors_config != nullptr || actor_events != nullptr) return item_trial_error(racer, message, size);
        trusted = worlds_trusted(racer, items, config, nullptr);
    } else {
        // The configuration is checked once for the whole tick; whether it passed decides only
        // which checks the steps still make, so an invalid one fails where it always did.
        config_ok = actors_config != nullptr &&
                    ((racer != nullptr && racer->actors_config_checked == actors_config) ||
                     config_valid(actors_config) != 0);
        // Worlds a committed tick checked and left match the configuration it checked them on.
        trusted = config_ok && racer != nullptr && racer->actors_config_checked == actors_config &&
                  worlds_trusted(racer, items, config, actors);
        if (actors_config == nullptr || racer == nullptr || actor_events == nullptr || racer->course == nullptr ||
            actors_config->course_id != racer->course->course_id ||
            (!trusted && !match(actors, actors_config, config_ok)))
            return item_trial_error(racer, message, size);
    }
    if (racer == nullptr) return item_trial_error(racer, message, size);
    if (items != nullptr || config != nullptr) {
        if (items == nullptr || config == nullptr || publication == nullptr || item_events == nullptr ||
            item_input == nullptr)
            return item_trial_error(racer, message, size);
        if (!items_valid(racer, items, config, trusted) || racer->run.phase > 2 ||
            racer->run.tick == 0xFFFFFFFFu || input >= 0x100000u || !item_input_valid(item_input))
            return item_trial_error(racer, message, size);
        const int status = tick_items_path(racer, items, config, actors, actors_config, config_ok, trusted, input,
                                           item_input, publication, item_events, actor_events, message, size);
        if (status == 0 && config_ok) racer->actors_config_checked = actors_config;
        return status;
    }
    orvane_course_3d_meta_info meta{};
    if (racer->course != nullptr && orvane_course_3d_meta(racer->course, &meta) &&
        orvane_course_3d_property_find(racer->course, meta.property_first, meta.property_count, "tova:item-rules",
                                       nullptr)) {
        tova_message(message, size, "3D TT course=%u: declared MIR item owner not enabled", course_number(racer));
        return orvane_mesh_status_unsupported;
    }
    // Without items only a sky-only actor world is accepted: a sky, no actor rows, no coins.
    if (actors == nullptr || actors_config->sky.present == 0 || orvane_mesh_course_actors_needs_items(actors_config) ||
        publication == nullptr || item_events == nullptr ||
        (item_input != nullptr && (item_input[0] | item_input[1] | item_input[2]) != 0))
        return item_trial_error(racer, message, size);
    return tick_sky_only(racer, actors, actors_config, input, publication, item_events, actor_events, message, size);
}

}  // namespace


int orvane_mesh_course_actors_match(const orvane_mesh_course_actors* w, const orvane_mesh_course_actors_config* c) {
    return match(w, c, false);
}

int orvane_mesh_course_actors_match_checked(const orvane_mesh_course_actors* w,
                                            const orvane_mesh_course_actors_config* c) {
    return match(w, c, true);
}

int orvane_mesh_time_trial_state_write(const orvane_mesh_time_trial* run, uint32_t* out, size_t capacity) {
    if (run == nullptr || out == nullptr || capacity < ORVANE_MESH_TIME_TRIAL_STATE_SIZE) return 0;
    uint32_t w[ORVANE_MESH_TIME_TRIAL_STATE_WORDS] = {};
    serialise(*run, w);
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    for (uint32_t i = 0; i < ORVANE_MESH_TIME_TRIAL_STATE_WORDS; ++i) orvane_put_le32(bytes + 4 * i, w[i]);
    return 1;
}

int orvane_mesh_time_trial_state_read(orvane_mesh_time_trial* out, const void* state, size_t size) {
    if (out == nullptr || state == nullptr || size != ORVANE_MESH_TIME_TRIAL_STATE_SIZE) return 0;
    const auto* b = static_cast<const uint8_t*>(state);
    uint32_t w[ORVANE_MESH_TIME_TRIAL_STATE_WORDS];
    for (uint32_t i = 0; i < ORVANE_MESH_TIME_TRIAL_STATE_WORDS; ++i) w[i] = orvane_le32(b + 4 * i);
    const auto s = [&](int i) { return static_cast<int32_t>(w[i]); };
    if (w[25] > 15 || (s(26) < -1 || s(26) > 1) || w[27] >= 4 || w[29] >= 4 || w[28] >= 2 || w[32] >= 3 ||
        w[43] >= 2)
        return 0;
    for (int i : {15, 16, 17, 18, 19, 21})
        if (w[i] > timer_bound) return 0;
    for (int i : {0, 1, 2, 40, 41, 42})
        if (!within(s(i), position_bound)) return 0;
    for (int i = 3; i < 6; ++i)
        if (!within(s(i), velocity_bound)) return 0;
    for (int i = 6; i < 12; ++i)
        if (!within(s(i), basis_bound)) return 0;
    orvane_mesh_time_trial r{};
    orvane_mesh_kart_state& k = r.kart;
    orvane_fixed_3d_vec* vectors[4] = {&k.position, &k.velocity, &k.forward, &k.up};
    for (int v = 0; v < 4; ++v) *vectors[v] = {s(3 * v), s(3 * v + 1), s(3 * v + 2)};
    for (int i = 0; i < 3; ++i) r.previous_position[i] = s(40 + i);
    k.steering = s(12);
    k.speed = s(13);
    k.slip_angle = s(14);
    k.drift_charge = w[15];
    for (int i = 0; i < 3; ++i) k.mini_turbo_ticks[i] = w[16 + i];
    k.dash_ticks = w[19];
    k.air_ticks = w[20];
    k.hold_ticks = w[21];
    k.floor_triangle = s(22);
    k.floor_surface = s(23);
    k.floor_respawn = s(24);
    k.previous_buttons = static_cast<uint16_t>(w[25]);
    k.drift_direction = static_cast<int8_t>(s(26));
    k.drift_tier = static_cast<uint8_t>(w[27]);
    k.grounded = static_cast<uint8_t>(w[28]);
    k.boost_tier = static_cast<uint8_t>(w[29]);
    r.tick = w[30];
    r.run_ticks = w[31];
    r.phase = w[32];
    r.countdown = w[33];
    r.laps = w[34];
    r.checkpoint = s(35);
    r.stage = w[36];
    r.recovery_point = s(37);
    r.hazard_grace = w[38];
    r.finish_ticks = w[39];
    r.lap_armed = static_cast<uint8_t>(w[43]);
    if (!orvane_mesh_kart_state_valid(&k)) return 0;
    *out = r;
    return 1;
}

uint64_t orvane_mesh_time_trial_checksum(const orvane_mesh_time_trial* run) {
    if (run == nullptr) return 0;
    uint32_t words[ORVANE_MESH_TIME_TRIAL_STATE_WORDS];
    orvane_mesh_time_trial_state_write(run, words, sizeof words);
    return tova_fnv1a64(words, sizeof words);
}

int orvane_mesh_time_trial_init(orvane_mesh_racer* out, const orvane_course_3d* course,
                                const orvane_mesh_kart_rules* rules, int32_t grid, char* message,
                                size_t message_size) {
    return orvane_mesh_racer_init(out, course, rules, grid, 2, message, message_size);
}

int orvane_mesh_time_trial_declares_actors(const orvane_course_3d* course) {
    static const char* const names[] = {"tova:actor-rules", "tova:coin-rules", "tova:sky-motion"};
    return property_named(course, names, 3) ? 1 : 0;
}

int orvane_mesh_time_trial_tick(orvane_mesh_racer* racer, uint32_t input, uint8_t publication[14], char* message,
                                size_t message_size) {
    if (racer != nullptr && racer_declares_actors(racer)) return undeclared_actors(racer, message, message_size);
    if (racer == nullptr || publication == nullptr)
        return orvane_mesh_racer_move(racer, input, nullptr, message, message_size);
    return tick_without_worlds(racer, input, publication, message, message_size);
}

int orvane_mesh_time_trial_tick_items(orvane_mesh_racer* racer, orvane_mesh_items* items,
                                      const orvane_mesh_items_config* config, uint32_t input,
                                      const uint8_t item_input[4], uint8_t publication[14],
                                      orvane_mesh_item_events* item_events, char* message, size_t message_size) {
    return tick_with_worlds(racer, items, config, nullptr, nullptr, input, item_input, publication, item_events,
                            nullptr, message, message_size);
}

int orvane_mesh_time_trial_tick_actors(orvane_mesh_racer* racer, orvane_mesh_items* items,
                                       const orvane_mesh_items_config* config, orvane_mesh_course_actors* actors,
                                       const orvane_mesh_course_actors_config* actors_config, uint32_t input,
                                       const uint8_t item_input[4], uint8_t publication[14],
                                       orvane_mesh_item_events* item_events,
                                       orvane_mesh_course_actor_events* actor_events, char* message,
                                       size_t message_size) {
    if (actors == nullptr) return item_trial_error(racer, message, message_size);
    return tick_with_worlds(racer, items, config, actors, actors_config, input, item_input, publication, item_events,
                            actor_events, message, message_size);
}
