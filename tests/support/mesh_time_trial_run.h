// A recorded 3D Time Trial on the fixture ring: the course (one lap, the gate-crossing CPU route,
// optionally a 3D driver row with non-neutral stats), its collision index, the racer with the
// rules the race host gives the driver, an optional item world, and a whole run driven by the CPU
// driver and recorded as a version 1 or 2 replay stream in memory. Header-only: only tests and
// benchmarks of the 3D race rules include it.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "course3d_format/kart_assets.h"
#include "course3d_physics/collision_index.h"
#include "race3d/cpu_driver.h"
#include "race3d/mesh_replay.h"
#include "race3d/replay_verify.h"
#include "race3d/time_trial.h"
#include "support/course3d_ring.h"
#include "support/item_test_rules.h"
#include "support/le_bytes.h"

struct mesh_tt_index_closer {
    void operator()(orvane_mesh_collision_index* index) const { orvane_mesh_collision_index_close(index); }
};

struct mesh_tt_course {
    c3d_pack pack;
    orvane_course_3d course{};
    orvane_mesh_kart_rules rules{};
    std::unique_ptr<orvane_mesh_collision_index, mesh_tt_index_closer> index;
    orvane_mesh_item_rules item_rules = test_item_rules();  // replaced by the course's own
    orvane_mesh_items_config config{};
    orvane_mesh_compatibility compatibility{};
    bool opened = false;
};

// Driver 5's row: donor 3 and stat multipliers 1.2, 0.9, 1.1, 0.8.
inline std::vector<uint8_t> mesh_tt_driver_row() {
    std::vector<uint8_t> p(64, 0);
    std::memcpy(p.data(), "DRV3", 4);
    le_put32(p, 4, 3);
    le_put32(p, 8, 1);
    const uint32_t multipliers[4] = {78643, 58982, 72089, 52428};
    for (int i = 0; i < 4; ++i) le_put32(p, 12 + 4 * i, multipliers[i]);
    le_put32(p, 28, 77);
    std::memcpy(p.data() + 32, "Tester", 6);
    return p;
}

// The ring with `laps` laps; `driver` races with the rules the host derives for it; with
// `driver_row` the pack holds driver 5's row. `edit` changes the course further.
inline std::unique_ptr<mesh_tt_course> mesh_tt_course_open(uint32_t laps = 1, uint32_t driver = 1,
                                                           bool driver_row = false,
                                                           const std::function<void(c3d_course&)>& edit = {}) {
    auto r = std::make_unique<mesh_tt_course>();
    std::vector<raw_pack_entry> entries = course3d_fixture_entries({});
    c3d_course c = c3d_course_of(entries, COURSE3D_FIXTURE_ID);
    course3d_ring_crossing_route(c);
    c.set_word("META", 0, 4, laps);
    if (edit) edit(c);
    c3d_store(entries, c);
    if (driver_row) {
        raw_pack_entry e;
        e.kind = 110;
        e.content_id = 5;
        e.payload = mesh_tt_driver_row();
        entries.push_back(e);
    }
    c3d_pack_build(entries, r->pack);
    r->opened = orvane_course_3d_open(&r->pack.view, COURSE3D_FIXTURE_ID, &r->course, nullptr, 0) == 1;
    if (!r->opened) return r;
    orvane_course_3d_meta_info meta{};
    orvane_course_3d_chase_info chase{};
    r->opened = orvane_course_3d_meta(&r->course, &meta) == 1 &&
                orvane_course_3d_chase(&r->course, &chase, nullptr, 0) == 1 &&
                orvane_mesh_driver_kart_rules(&r->pack.view, meta.default_profile, 2, driver, 0, chase.kart_scale,
                                              &r->rules, nullptr, 0) == 1;
    // The course's own item rules when it names them, as the race host loads them.
    uint32_t item_rules_id = 0;
    orvane_mesh_item_rules named{};
    if (orvane_course_3d_item_rules(&r->course, &item_rules_id, nullptr, 0) == 1 && item_rules_id != 0 &&
        orvane_mesh_item_rules_asset_load(&r->pack.view, item_rules_id, &named) == 1)
        r->item_rules = named;
    r->index.reset(orvane_mesh_collision_index_create(&r->course, nullptr, 0));
    r->opened = r->opened && r->index != nullptr;
    r->config = {&r->course, &r->item_rules, &r->rules, 2, 1, 1, 0, 0,
                 r->index ? orvane_mesh_collision_index_course(r->index.get()) : nullptr};
    orvane_mesh_compatibility& k = r->compatibility;
    k.course = COURSE3D_FIXTURE_ID;
    k.driver = driver;
    k.profile = r->rules.profile_id;
    k.revision = r->rules.profile_tag;
    k.tick_numerator = ORVANE_MESH_TICK_NUMERATOR;
    k.tick_denominator = ORVANE_MESH_TICK_DENOMINATOR;
    std::memcpy(k.content_digest, r->pack.view.deterministic_sha256, 32);
    return r;
}

// A fresh racer on grid slot `grid` on the course's collision index.
inline orvane_mesh_racer mesh_tt_racer(const mesh_tt_course& c, int32_t grid = 0) {
    orvane_mesh_racer racer{};
    orvane_mesh_time_trial_init(&racer, &c.course, &c.rules, grid, nullptr, 0);
    racer.collision_mesh = c.config.collision_mesh;
    return racer;
}

struct mesh_tt_recording {
    std::vector<uint8_t> stream;
    orvane_mesh_racer racer{};                 // after the last tick
    std::unique_ptr<orvane_mesh_items> items;  // after the last tick; null without items
    std::vector<uint64_t> state_checksums;     // after every tick
    uint32_t ticks = 0;
    uint32_t status = 0;  // the first writer or tick status that was not ok, else 0
};

// Drives the racer with the CPU driver until it finishes (at most `limit` ticks), recording
// every tick. With items, the use button is pressed every 97th tick and aim up every 3rd press.
inline mesh_tt_recording mesh_tt_record(const mesh_tt_course& c, bool items, uint32_t seed = 7,
                                        uint32_t limit = 20000) {
    mesh_tt_recording out;
    out.stream.assign(items ? ORVANE_MESH_REPLAY_V2_BOUND : ORVANE_MESH_REPLAY_V1_BOUND, 0);
    orvane_replay_memory memory{out.stream.data(), out.stream.size(), 0};
    orvane_replay_writer writer{};
    orvane_replay_memory_writer(&writer, &memory);
    out.racer = mesh_tt_racer(c);
    if (items) {
        out.items = std::make_unique<orvane_mesh_items>();
        out.status = orvane_mesh_items_init(out.items.get(), &c.config, seed, nullptr, 0);
    }
    orvane_mesh_cpu cpu{};
    if (out.status == 0) out.status = static_cast<uint32_t>(orvane_mesh_cpu_init(&cpu, &out.racer, -1, nullptr, 0));
    if (out.status == 0)
        out.status = items ? orvane_mesh_replay_write_header_items(&writer, &c.compatibility, &out.racer,
                                                                   out.items.get(), &c.config, seed)
                           : orvane_mesh_replay_write_header(&writer, &c.compatibility, &out.racer);
    auto events = std::make_unique<orvane_mesh_item_events>();
    while (out.status == 0 && out.racer.run.phase != orvane_mesh_phase_finished && out.racer.run.tick < limit) {
        orvane_mesh_drive_input d{};
        out.status = static_cast<uint32_t>(orvane_mesh_cpu_input(&cpu, &out.racer, &d, nullptr, 0));
        if (out.status != 0) break;
        const uint32_t input = static_cast<uint16_t>(d.steering) | (uint32_t{d.buttons} << 16);
        uint8_t publication[14];
        const uint32_t t = out.racer.run.tick;
        const uint8_t use = t % 97 == 0 ? 1 : 0;
        const uint8_t item_input[4] = {use, 0, static_cast<uint8_t>(use && t % 291 == 0), 0};
        const uint32_t item_word = item_input[0] | (uint32_t{item_input[2]} << 16);
        if (items) {
            out.status = static_cast<uint32_t>(orvane_mesh_time_trial_tick_items(
                &out.racer, out.items.get(), &c.config, input, item_input, publication, events.get(), nullptr, 0));
            if (out.status == 0)
                out.status = orvane_mesh_replay_write_tick_items(&writer, input, item_word, &out.racer, out.items.get());
        } else {
            out.status = static_cast<uint32_t>(orvane_mesh_time_trial_tick(&out.racer, input, publication, nullptr, 0));
            if (out.status == 0) out.status = orvane_mesh_replay_write_tick(&writer, input, &out.racer);
        }
        out.state_checksums.push_back(orvane_mesh_time_trial_checksum(&out.racer.run));
        out.ticks += 1;
    }
    if (out.status == 0)
        out.status = items ? orvane_mesh_replay_write_end_items(&writer, &out.racer, out.items.get())
                           : orvane_mesh_replay_write_end(&writer, &out.racer);
    out.stream.resize(memory.position);
    return out;
}
