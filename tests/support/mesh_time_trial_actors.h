// A recorded version 3 Time Trial: the fixture ring (one lap unless asked) with the gate-crossing CPU route
// under a sky, optionally with every actor family (at a scale that keeps the walkers on the
// plate for a whole race) and the item world; without items the course names no item rules.
// The CPU driver runs it to the finish and the stream is recorded in memory. Header-only: only
// tests and benchmarks of the 3D race rules include it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "course3d_actors/actor_config.h"
#include "course3d_actors/actor_world.h"
#include "course3d_actors/checksum.h"
#include "support/actor_fixture.h"
#include "support/mesh_time_trial_run.h"

struct mesh_tt_v3_course {
    std::unique_ptr<sky_course> ring;
    orvane_mesh_kart_rules rules{};
    std::unique_ptr<orvane_mesh_collision_index, mesh_tt_index_closer> index;
    orvane_mesh_item_rules item_rules = test_item_rules();
    orvane_mesh_items_config config{};  // used only with items
    std::unique_ptr<orvane_mesh_course_actors_config> actors_config =
        std::make_unique<orvane_mesh_course_actors_config>();
    std::unique_ptr<orvane_mesh_course_actors> actors = std::make_unique<orvane_mesh_course_actors>();  // fresh
    orvane_mesh_compatibility compatibility{};
    bool items = false;
    bool opened = false;
    char message[256] = "";

    const orvane_mesh_items_config* owner() const { return items ? &config : nullptr; }
};

// `sky` is the sky fixture controller (0 static, 4 the sunset); `scale` the actors' metres per
// source unit (Q16.16).
inline std::unique_ptr<mesh_tt_v3_course> mesh_tt_v3_open(int32_t sky, bool items, bool actors, uint32_t laps = 1,
                                                          int32_t scale = 0x1000) {
    auto r = std::make_unique<mesh_tt_v3_course>();
    r->items = items;
    r->ring = sky_fixture(sky, [&](c3d_course& c, std::vector<raw_pack_entry>& entries) {
        course3d_ring_crossing_route(c);
        c.set_word("META", 0, 4, laps);
        if (actors) add_actor_fixture(c, entries, scale);
        if (!items) {
            const uint32_t row = c.meta_property("tova:item-rules");
            if (row != UINT32_MAX) c.set_word("PROP", row, 0, c.add_string("tova:x-unused"));
        }
    });
    if (r->ring->opened != 1) {
        std::memcpy(r->message, r->ring->message, sizeof r->message);
        return r;
    }
    const orvane_course_3d* course = &r->ring->course;
    // Driver 1's rules and the course's own item rules, as the race host and the verify command
    // load them.
    orvane_course_3d_meta_info meta{};
    orvane_course_3d_chase_info chase{};
    if (orvane_course_3d_meta(course, &meta) != 1 || orvane_course_3d_chase(course, &chase, nullptr, 0) != 1 ||
        orvane_mesh_driver_kart_rules(&r->ring->pack.view, meta.default_profile, 2, 1, 0, chase.kart_scale,
                                      &r->rules, r->message, sizeof r->message) != 1)
        return r;
    uint32_t item_rules_id = 0;
    orvane_mesh_item_rules named{};
    if (orvane_course_3d_item_rules(course, &item_rules_id, nullptr, 0) == 1 && item_rules_id != 0 &&
        orvane_mesh_item_rules_asset_load(&r->ring->pack.view, item_rules_id, &named) == 1)
        r->item_rules = named;
    r->index.reset(orvane_mesh_collision_index_create(course, r->message, sizeof r->message));
    if (r->index == nullptr) return r;
    const orvane_mesh* mesh = orvane_mesh_collision_index_course(r->index.get());
    r->config = {course, &r->item_rules, &r->rules, 2, 1, 1, 0, 0, mesh};
    if (orvane_mesh_course_actors_config_open(course, r->actors_config.get(), r->message, sizeof r->message) != 1 ||
        orvane_mesh_course_actors_init_on_course(r->actors_config.get(), mesh, r->actors.get(), r->message,
                                                 sizeof r->message) != 1)
        return r;
    orvane_mesh_compatibility& k = r->compatibility;
    k = {COURSE3D_FIXTURE_ID, 1, r->rules.profile_id, r->rules.profile_tag, ORVANE_MESH_TICK_NUMERATOR, ORVANE_MESH_TICK_DENOMINATOR, {}, 0};
    std::memcpy(k.content_digest, r->ring->pack.view.deterministic_sha256, 32);
    r->opened = true;
    return r;
}

inline orvane_mesh_racer mesh_tt_v3_racer(const mesh_tt_v3_course& c) {
    orvane_mesh_racer racer{};
    orvane_mesh_time_trial_init(&racer, &c.ring->course, &c.rules, 0, nullptr, 0);
    racer.collision_mesh = orvane_mesh_collision_index_course(c.index.get());
    return racer;
}

// A fresh item world (seed 5) for a course with items, else null.
inline std::unique_ptr<orvane_mesh_items> mesh_tt_v3_items(const mesh_tt_v3_course& c) {
    if (!c.items) return nullptr;
    auto items = std::make_unique<orvane_mesh_items>();
    if (orvane_mesh_items_init(items.get(), &c.config, 5, nullptr, 0) != 0) return nullptr;
    return items;
}

struct mesh_tt_v3_recording {
    std::vector<uint8_t> stream;
    orvane_mesh_racer racer{};                          // after the last tick
    std::unique_ptr<orvane_mesh_items> items;           // after the last tick; null without items
    std::unique_ptr<orvane_mesh_course_actors> actors;  // after the last tick
    uint32_t ticks = 0;
    uint32_t status = 0;  // the first writer or tick status that was not ok, else 0
    char message[256] = "";
};

// With `use_items` the use button is pressed every 97th tick and aim up every 3rd press, as in
// mesh_tt_record.
inline mesh_tt_v3_recording mesh_tt_v3_record(const mesh_tt_v3_course& c, uint32_t limit = 20000,
                                              bool use_items = false) {
    mesh_tt_v3_recording out;
    out.stream.assign(ORVANE_MESH_REPLAY_V3_BOUND, 0);
    orvane_replay_memory memory{out.stream.data(), out.stream.size(), 0};
    orvane_replay_writer writer{};
    orvane_replay_memory_writer(&writer, &memory);
    out.racer = mesh_tt_v3_racer(c);
    out.items = mesh_tt_v3_items(c);
    out.actors = std::make_unique<orvane_mesh_course_actors>(*c.actors);
    orvane_mesh_cpu cpu{};
    out.status = static_cast<uint32_t>(orvane_mesh_cpu_init(&cpu, &out.racer, -1, nullptr, 0));
    if (out.status == 0)
        out.status = orvane_mesh_replay_write_header_actors(&writer, &c.compatibility, &out.racer, out.items.get(),
                                                            c.owner(), c.items ? 5 : 0, out.actors.get(),
                                                            c.actors_config.get());
    auto item_events = std::make_unique<orvane_mesh_item_events>();
    orvane_mesh_course_actor_events actor_events{};
    while (out.status == 0 && out.racer.run.phase != orvane_mesh_phase_finished && out.racer.run.tick < limit) {
        orvane_mesh_drive_input d{};
        out.status = static_cast<uint32_t>(orvane_mesh_cpu_input(&cpu, &out.racer, &d, nullptr, 0));
        if (out.status != 0) break;
        const uint32_t input = static_cast<uint16_t>(d.steering) | (uint32_t{d.buttons} << 16);
        const uint32_t t = out.racer.run.tick;
        const uint8_t use = use_items && t % 97 == 0 ? 1 : 0;
        const uint8_t item_input[4] = {use, 0, static_cast<uint8_t>(use && t % 291 == 0), 0};
        const uint32_t item_word = item_input[0] | (uint32_t{item_input[2]} << 16);
        uint8_t publication[14];
        out.status = static_cast<uint32_t>(orvane_mesh_time_trial_tick_actors(
            &out.racer, out.items.get(), c.owner(), out.actors.get(), c.actors_config.get(), input, item_input,
            publication, item_events.get(), &actor_events, out.message, sizeof out.message));
        if (out.status == 0)
            out.status = orvane_mesh_replay_write_tick_actors(&writer, input, item_word, &out.racer, out.items.get(),
                                                              out.actors.get());
        out.ticks += 1;
    }
    if (out.status == 0)
        out.status = orvane_mesh_replay_write_end_actors(&writer, &out.racer, out.items.get(), out.actors.get());
    out.stream.resize(memory.position);
    return out;
}
