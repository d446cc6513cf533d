// A race around course actors for the actor tick, capture and contact tests: the actors'
// configuration and world on a ring course, an item world with its status and standings, the
// item owner record, the template kart and item rules and up to eight racing karts that can be
// placed on any actor. Everything a test changes is a plain field.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "course3d_actors/actor_world.h"
#include "course3d_physics/collision_index.h"
#include "race3d_state/item_world.h"
#include "support/actor_fixture.h"

struct collision_index_close {
    void operator()(orvane_mesh_collision_index* index) const { orvane_mesh_collision_index_close(index); }
};

struct actor_race {
    std::unique_ptr<sky_course> course;
    // The course's collision index when the actors follow the floor; `mesh` is its course mesh.
    std::unique_ptr<orvane_mesh_collision_index, collision_index_close> index;
    const orvane_mesh* mesh = nullptr;
    std::unique_ptr<orvane_mesh_course_actors_config> config = std::make_unique<orvane_mesh_course_actors_config>();
    std::unique_ptr<orvane_mesh_course_actors> world = std::make_unique<orvane_mesh_course_actors>();
    std::unique_ptr<orvane_mesh_items> items = std::make_unique<orvane_mesh_items>();
    orvane_mesh_kart_rules kart_rules{};
    orvane_mesh_item_rules item_rules{};
    orvane_mesh_items_config owner{};
    orvane_mesh_time_trial racers[8]{};
    orvane_mesh_course_actor_events events{};
    uint32_t count = 0;
    char message[256] = {};
};

// The actors on the ring (1 metre per source unit), their world initialised, `count` racers
// (the first `humans` of them local humans) racing on the grid far from every actor, standings
// in racer order. The actor rules come with the first actor; `sky` is a sky fixture controller
// (-1 none, 4 the sunset). Null with a line on stderr when anything does not open.
std::unique_ptr<actor_race> actor_race_open(
    const std::vector<actor_spec>& actors, uint32_t count, uint32_t humans = 1,
    const std::function<void(c3d_course&, std::vector<raw_pack_entry>&)>& edit = {}, int32_t sky = -1);

// Puts racer r's kart so that its contact point (its position less its body height along up)
// is at `at` (Q16.16 metres), driving along +x at `speed`.
void actor_race_place(actor_race& race, uint32_t r, const int32_t at[3], int32_t speed = 0);
// Puts racer r's kart on instance `index` of `family` (at its pose).
void actor_race_place_on(actor_race& race, uint32_t r, uint32_t family, uint32_t index, int32_t speed = 0);

// A plain actor spec of the family at anchor (x, 0, 0) metres with this placement order.
actor_spec actor_at(const std::string& controller, uint32_t order, int32_t x_metres);
