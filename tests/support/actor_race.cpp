/*
 * Builds a complete race setup stage by stage: the course fixture, the actor configuration read
 * from it, a collision index where the configuration asks for one, the actor world, then the
 * rules, the item world and the karts. Later stages take pointers or results from earlier ones, so
 * the order matters. A stage that fails prints its message and drops the half-built race. The
 * placement functions can then move a racer at any time; placing by actor looks up the pose and
 * hands its point to the plain placement.
 */
#include "support/actor_race.h"

#include <cstring>

#include <cstdio>

#include "support/kart_test_rules.h"

namespace {
constexpr int32_t M = 0x10000;
}

actor_spec actor_at(const std::string& controller, uint32_t order, int32_t x_metres) {
    actor_spec a;
    a.controller = controller;
    a.order = order;
    // Metres become Q16.16 here, so 3 gives 196608; the int32 range limits x_metres to -32768 up
    // to 32767.
    a.anchor[0] = x_metres * M;
    if (controller == "common_props") a.code = 0x60000;
    return a;
}

std::unique_ptr<actor_race> actor_race_open(
    const std::vector<actor_spec>& actors, uint32_t count, uint32_t humans,
    const std::function<void(c3d_course&, std::vector<raw_pack_entry>&)>& edit, int32_t sky) {
    auto out = std::make_unique<actor_race>();
    out->course = sky_fixture(sky, [&](c3d_course& c, std::vector<raw_pack_entry>& entries) {
        if (!actors.empty()) add_actor_rules(c, entries);
        for (const actor_spec& a : actors) add_actor(c, a);
        // The edit runs after the rules and actors are in, so it can change or remove them before
        // the course opens. An empty function must be skipped, because calling it would throw.
        if (edit) edit(c, entries);
    });
    if (!out->course->opened) {
        std::fprintf(stderr, "actor race: %s\n", out->course->message);
        return nullptr;
    }
    if (!orvane_mesh_course_actors_config_open(&out->course->course, out->config.get(), out->message,
                                               sizeof out->message)) {
        std::fprintf(stderr, "actor race: %s\n", out->message);
        return nullptr;
    }
    // Without ground following there is no index, and the actor world is initialised with a null
    // mesh.
    if (out->config->ground_follow) {
        out->index.reset(orvane_mesh_collision_index_create(&out->course->course, out->message, sizeof out->message));
        if (!out->index) {
            std::fprintf(stderr, "actor race: %s\n", out->message);
            return nullptr;
        }
        out->mesh = orvane_mesh_collision_index_course(out->index.get());
    }
    if (!orvane_mesh_course_actors_init_on_course(out->config.get(), out->mesh, out->world.get(), out->message,
                                                  sizeof out->message)) {
        std::fprintf(stderr, "actor race: %s\n", out->message);
        return nullptr;
    }
    out->count = count;
    out->kart_rules = template_kart_rules();
    out->item_rules = template_item_rules();
    // One low bit per human: 1 gives 0x01 and 3 gives 0x07.
    const uint8_t human_mask = uint8_t((1u << humans) - 1);
    // The owner record points into this same heap object, so the race has to stay at its address;
    // passing the unique_ptr on is fine, moving the struct itself is not.
    out->owner.course = &out->course->course;
    out->owner.item_rules = &out->item_rules;
    out->owner.kart_rules = &out->kart_rules;
    out->owner.mode = 2;
    out->owner.racer_count = uint8_t(count);
    out->owner.local_mask = human_mask;
    // Zeroing has to come before the two inits below, as it would wipe what they set. Unlike the
    // openers above, those report success with 0.
    std::memset(out->items.get(), 0, sizeof *out->items);
    if (count != 0 && (orvane_mesh_item_status_init(&out->items->status, count, human_mask) != 0 ||
                       orvane_mesh_item_inventory_init(&out->items->inventory, count, human_mask, 7) != 0)) {
        std::fprintf(stderr, "actor race: item world\n");
        return nullptr;
    }
    for (uint32_t r = 0; r < 8; ++r) out->items->standings[r] = uint8_t(r);
    // The grid is a column at x = -80 m with 4 m between karts, so racer 3 stands at y = 12 m. The
    // count may be at most 8, the size of the racers array.
    for (uint32_t r = 0; r < count; ++r) {
        const int32_t at[3] = {-80 * M, int32_t(r) * 4 * M, 0};
        actor_race_place(*out, r, at);
    }
    return out;
}

// Rebuilds the racer's whole trial record, carrying over just the floor surface and the two tick
// counters, so a kart moved in mid-race keeps its clock. Up is taken as +z, which is why the body
// height is added to z alone.
void actor_race_place(actor_race& race, uint32_t r, const int32_t at[3], int32_t speed) {
    const int32_t p[3] = {at[0], at[1], at[2] + race.kart_rules.body_height}, h[3] = {M, 0, 0};
    orvane_mesh_time_trial& t = race.racers[r];
    const orvane_mesh_time_trial before = t;
    t = {};
    if (orvane_mesh_kart_init(&t.kart, &race.kart_rules, p, h) != 0) std::fprintf(stderr, "actor race: kart init\n");
    t.kart.grounded = 1;
    t.kart.speed = speed;
    t.kart.velocity = {speed, 0, 0};
    t.kart.floor_surface = before.kart.floor_surface;
    t.phase = orvane_mesh_phase_racing;
    t.tick = before.tick;
    t.run_ticks = before.run_ticks;
}

void actor_race_place_on(actor_race& race, uint32_t r, uint32_t family, uint32_t index, int32_t speed) {
    orvane_mesh_course_actor_pose pose{};
    // A failed lookup is reported but does not stop the placement, which goes on with the pose as
    // it stands.
    if (!orvane_actor_pose_in(*race.config, *race.world, family, index, &pose)) std::fprintf(stderr, "actor race: no pose\n");
    const int32_t at[3] = {pose.x, pose.y, pose.z};
    actor_race_place(race, r, at, speed);
}
