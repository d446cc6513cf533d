// Eight computer-driven racers on the fixture ring with an item world in Battle rules and every
// item input from a script: the run produces every event kind, the scripted situations behave as
// the item rules say, and the same seed and script give the same checksum sequence twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/item_test_rules.h"
#include "course3d_physics/collision_index.h"
#include "race3d/cpu_driver.h"
#include "race3d_state/item_world.h"
#include "support/course3d_ring.h"

namespace {

constexpr uint32_t racer_count = 8;
constexpr uint32_t run_ticks = 10000;

// The item cycle the script hands out, one racer after another.
constexpr int16_t cycle[] = {4098, 4096, 4100, 4097, 4101, 4103, 4099, 4113, 4104, 4105, 4106, 4112,
                             4108, 4114, 4115, 4116, 4117, 4107, 4098, 4100};

struct logged_event {
    uint32_t tick;
    orvane_mesh_item_event event;
};

struct run_result {
    std::vector<uint64_t> checksums;
    std::vector<logged_event> events;
};

struct index_closer {
    void operator()(orvane_mesh_collision_index* index) const { orvane_mesh_collision_index_close(index); }
};

// Everything of one run; large, so it lives on the heap.
struct race {
    std::unique_ptr<course3d_ring_under_test> ring;
    std::unique_ptr<orvane_mesh_collision_index, index_closer> index;
    orvane_mesh_item_rules rules = test_item_rules();
    orvane_mesh_racer racers[racer_count]{};
    orvane_mesh_cpu cpus[racer_count]{};
    orvane_mesh_time_trial runs[racer_count]{};
    orvane_mesh_items world{};
    orvane_mesh_item_events events{};
    orvane_mesh_items_config cfg{};
    uint8_t inputs[4 * racer_count]{};
    uint8_t standings[racer_count]{};
    orvane_mesh_kart_effects effects[racer_count]{};
    char message[600] = "";
};

// Leader first: by route segments passed, then along the segment; the lower index on a tie.
void rank(race& r) {
    uint32_t order[racer_count];
    for (uint32_t i = 0; i < racer_count; ++i) order[i] = i;
    std::stable_sort(order, order + racer_count, [&](uint32_t a, uint32_t b) {
        const orvane_mesh_cpu& x = r.cpus[a];
        const orvane_mesh_cpu& y = r.cpus[b];
        if (x.segments != y.segments) return x.segments > y.segments;
        return x.segment_position > y.segment_position;
    });
    for (uint32_t i = 0; i < racer_count; ++i) r.standings[i] = static_cast<uint8_t>(order[i]);
}

void give(race& r, uint32_t racer, int16_t code) {
    orvane_mesh_item_inventory_slot& s = r.world.inventory.slots[racer];
    if (s.spinning) return;
    s.held = s.shown = s.last_drawn = code;
}

// The script: item grants and the use, aim and masks of each tick.
void script(race& r, uint32_t t) {
    std::memset(r.inputs, 0, sizeof r.inputs);
    if (t >= 200 && t < 6000) {
        const uint32_t k = (t - 200) / 30, phase = (t - 200) % 30;
        const uint32_t who = k % racer_count;
        if (phase == 0) give(r, who, cycle[k % (sizeof cycle / sizeof cycle[0])]);
        // Held for 6 ticks, then let go; every other grant aims backwards, every third forwards.
        if (phase < 6) r.inputs[4 * who] = 1;
        r.inputs[4 * who + 1] = k % 2;
        r.inputs[4 * who + 2] = k % 3 == 0;
        // Orbiting triples fire on new presses.
        if (phase == 10 || phase == 14 || phase == 18) r.inputs[4 * who] = 1;
    }
    // A leader's Fantel robbing the first holder behind, who holds a golden boost.
    if (t == 2000) {
        for (uint32_t i = 0; i < racer_count; ++i) r.world.inventory.slots[i] = {};
        give(r, r.standings[0], 4107);
        give(r, r.standings[1], 4110);
        r.inputs[4 * r.standings[0]] = 1;
    }
    // Battle: racer 6 drops out, racer 7 drives on as a bomb.
    if (t >= 6000 && t < 7000) {
        r.cfg.out_mask = 0xC0;
        r.cfg.bomb_mask = 0x80;
        const uint32_t k = (t - 6000) / 20, phase = (t - 6000) % 20;
        const uint32_t who = k % 6;
        if (phase == 0) give(r, who, k % 2 ? 4096 : 4113);
        if (phase < 2) r.inputs[4 * who] = 1;
    }
    // Only racer 0 is left: its walking bomb burns its whole fuse.
    if (t >= 7000) {
        r.cfg.out_mask = 0xFE;
        r.cfg.bomb_mask = 0;
        if (t == 7100) give(r, 0, 4113);
        if (t >= 7100 && t < 7103) r.inputs[0] = 1;
    }
}

std::unique_ptr<race> start(uint32_t seed) {
    auto r = std::make_unique<race>();
    // Battle allowed, and laps enough that nobody finishes during the run.
    r->ring = course3d_ring([](c3d_course& c) { c.set_word("META", 0, 4, 99); }, 31);
    EXPECT_TRUE(r->ring->opened);
    // Karts and items collide with the course's collision index, as in a race.
    r->index.reset(orvane_mesh_collision_index_create(&r->ring->course, r->message, sizeof r->message));
    EXPECT_NE(r->index, nullptr) << r->message;
    const orvane_mesh* mesh = orvane_mesh_collision_index_course(r->index.get());
    for (uint32_t i = 0; i < racer_count; ++i) {
        EXPECT_EQ(orvane_mesh_racer_init(&r->racers[i], &r->ring->course, &r->ring->rules, static_cast<int32_t>(i), 8,
                                         r->message, sizeof r->message),
                  0)
            << r->message;
        r->racers[i].collision_mesh = mesh;
        EXPECT_EQ(orvane_mesh_cpu_init(&r->cpus[i], &r->racers[i], -1, r->message, sizeof r->message), 0) << r->message;
    }
    r->cfg.course = &r->ring->course;
    r->cfg.item_rules = &r->rules;
    r->cfg.kart_rules = &r->ring->rules;
    r->cfg.mode = 16;
    r->cfg.racer_count = racer_count;
    r->cfg.local_mask = 0xFF;
    r->cfg.collision_mesh = mesh;
    EXPECT_EQ(orvane_mesh_items_init(&r->world, &r->cfg, seed, r->message, sizeof r->message), 0u) << r->message;
    return r;
}

run_result run(uint32_t seed) {
    std::unique_ptr<race> r = start(seed);
    run_result out;
    out.checksums.push_back(orvane_mesh_items_checksum(&r->world));
    for (uint32_t t = 0; t < run_ticks; ++t) {
        rank(*r);
        script(*r, t);
        for (uint32_t i = 0; i < racer_count; ++i) r->runs[i] = r->racers[i].run;
        const uint32_t prepared = orvane_mesh_items_prepare_tick(&r->world, &r->cfg, r->runs, r->inputs, r->standings,
                                                                 r->effects, &r->events, r->message, sizeof r->message);
        EXPECT_EQ(prepared, 0u) << r->message;
        if (prepared != 0) break;
        for (uint32_t i = 0; i < racer_count; ++i) {
            r->racers[i].run = r->runs[i];
            orvane_mesh_drive_input d{};
            EXPECT_EQ(orvane_mesh_cpu_input(&r->cpus[i], &r->racers[i], &d, r->message, sizeof r->message), 0)
                << r->message;
            const uint32_t word = (uint32_t{d.buttons} << 16) | static_cast<uint16_t>(d.steering);
            orvane_mesh_tick_report report{};
            EXPECT_EQ(orvane_mesh_racer_move_effects(&r->racers[i], word, &r->effects[i], &report, r->message,
                                                     sizeof r->message),
                      0)
                << r->message;
            EXPECT_EQ(orvane_mesh_racer_publish(&r->racers[i], &report, r->message, sizeof r->message), 0)
                << r->message;
            r->runs[i] = r->racers[i].run;
        }
        for (uint32_t a = 0; a < racer_count; ++a)
            for (uint32_t b = a + 1; b < racer_count; ++b)
                EXPECT_EQ(orvane_mesh_items_pair(&r->world, &r->cfg, r->runs, a, b, &r->events, r->message,
                                                 sizeof r->message),
                          0u)
                    << r->message;
        const uint32_t resolved =
            orvane_mesh_items_resolve_after_move(&r->world, &r->cfg, r->runs, &r->events, r->message, sizeof r->message);
        EXPECT_EQ(resolved, 0u) << r->message;
        if (resolved != 0) break;
        for (uint32_t i = 0; i < racer_count; ++i) r->racers[i].run = r->runs[i];
        for (uint32_t e = 0; e < r->events.count; ++e) out.events.push_back({t, r->events.events[e]});
        out.checksums.push_back(orvane_mesh_items_checksum(&r->world));
    }
    return out;
}

void expect_every_event_kind(const run_result& r) {
    ASSERT_EQ(r.checksums.size(), run_ticks + 1);
    bool seen[14] = {};
    for (const logged_event& e : r.events) {
        ASSERT_LE(e.event.kind, 13);
        seen[e.event.kind] = true;
    }
    for (uint32_t k = 0; k < 14; ++k) EXPECT_TRUE(seen[k]) << "event kind " << k;
}

void expect_scripted_situations(const run_result& r) {
    bool red_homed = false, nettik_passed = false, robbed_golden = false, lightning = false, squid = false;
    std::map<uint32_t, uint32_t> bomb_release, bomb_ignite, bomb_gone;
    for (size_t n = 0; n < r.events.size(); ++n) {
        const orvane_mesh_item_event& e = r.events[n].event;
        const uint32_t t = r.events[n].tick;
        if (e.kind == ORVANE_MESH_ITEM_EVENT_DAMAGED && e.code == 4098 && e.actor != ORVANE_MESH_ITEM_NO_ACTOR)
            red_homed = true;
        if (e.kind == ORVANE_MESH_ITEM_EVENT_DAMAGED && e.code == 4100 && e.actor != ORVANE_MESH_ITEM_NO_ACTOR) {
            // Still flying after the hit: no removal of the same shell later in that tick.
            bool removed = false;
            for (size_t m = n + 1; m < r.events.size() && r.events[m].tick == t; ++m)
                removed |= r.events[m].event.kind == ORVANE_MESH_ITEM_EVENT_REMOVED && r.events[m].event.serial == e.serial;
            nettik_passed |= !removed;
        }
        if (e.kind == ORVANE_MESH_ITEM_EVENT_STOLEN && e.code == 4105 && t == 2000) robbed_golden = true;
        if (e.kind == ORVANE_MESH_ITEM_EVENT_DAMAGED && e.code == 4108) lightning = true;
        if (e.kind == ORVANE_MESH_ITEM_EVENT_USED && e.code == 4116) squid = true;
        if (e.code == 4113 && e.kind == ORVANE_MESH_ITEM_EVENT_RELEASED) bomb_release[e.serial] = t;
        if (e.code == 4113 && e.kind == ORVANE_MESH_ITEM_EVENT_IMPACT && !bomb_ignite.count(e.serial))
            bomb_ignite[e.serial] = t;
        if (e.code == 4113 && e.kind == ORVANE_MESH_ITEM_EVENT_REMOVED) bomb_gone[e.serial] = t;
    }
    EXPECT_TRUE(red_homed);
    EXPECT_TRUE(nettik_passed);
    EXPECT_TRUE(robbed_golden);
    EXPECT_TRUE(lightning);
    EXPECT_TRUE(squid);
    // The last walking bomb, dropped alone: released, 150 fuse ticks counting the release tick,
    // then 40 ticks of explosion.
    ASSERT_FALSE(bomb_release.empty());
    const uint32_t last = bomb_release.rbegin()->first;
    ASSERT_TRUE(bomb_ignite.count(last));
    ASSERT_TRUE(bomb_gone.count(last));
    EXPECT_EQ(bomb_ignite[last] - bomb_release[last] + 1, 150u);
    EXPECT_EQ(bomb_gone[last] - bomb_ignite[last], 40u);
}

}  // namespace

// One test, so that the two long runs happen once.
TEST(ItemWorldRun, EveryEventKindAndTheSameChecksumsTwice) {
    const run_result a = run(20261217);
    expect_every_event_kind(a);
    expect_scripted_situations(a);
    const run_result b = run(20261217);
    ASSERT_EQ(a.checksums.size(), b.checksums.size());
    size_t differ = a.checksums.size();
    for (size_t i = 0; i < a.checksums.size() && differ == a.checksums.size(); ++i)
        if (a.checksums[i] != b.checksums[i]) differ = i;
    EXPECT_EQ(differ, a.checksums.size()) << "first differing tick " << differ;
    // The world really changes along the run.
    EXPECT_NE(a.checksums.front(), a.checksums.back());
}
