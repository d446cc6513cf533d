// The GP race tick at its fixed limits, on fixture.pack's course once racing: a full event
// queue, a haunt with every Fantel slot taken and a 33rd ambient tile range each end the tick
// with their status and no after-tick hook; coins and their sparkles; and the finish animation's
// frame table stepped by the tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gp_session_kit.h"
#include "race2d/ambient.h"
#include "gp2d/gp_session.h"
#include "support/ambient_rules_kit.h"

namespace {

std::unique_ptr<orvane_gp_race_session> racing_session(gp_session_course* c) {
    auto s = gp_new_session();
    EXPECT_EQ(orvane_gp_race_session_init(s.get(), c->course->rules.get(), c->slot), 0);
    EXPECT_EQ(orvane_gp_race_session_configure_hud(s.get(), nullptr, &kClockHud.view), 0);
    uint32_t phase = 0;
    for (uint32_t t = 0; t < 2000 && s->runtime.session.phase != ORVANE_RACE_PHASE_RACING; ++t)
        EXPECT_EQ(orvane_gp_race_session_tick(s.get(), 0, &phase), 0);
    EXPECT_EQ(s->runtime.session.phase, ORVANE_RACE_PHASE_RACING);
    return s;
}

struct tick_hooks {
    orvane_gp_race_session* session = nullptr;
    int after_ticks = 0;
    int item_calls = 0;
    static void after(void* context) { static_cast<tick_hooks*>(context)->after_ticks += 1; }
    // Fills the event queue just before the item is used, then lets the use go on.
    static uint16_t fill_queue(void* context, size_t, uint16_t code) {
        auto* h = static_cast<tick_hooks*>(context);
        h->item_calls += 1;
        h->session->event_count = ORVANE_GP_EVENT_CAPACITY;
        return code;
    }
};

// The terrain cell under the active driver, with its grid coordinates.
uint8_t* cell_under_kart(orvane_gp_race_session& s, uint32_t* cx = nullptr, uint32_t* cy = nullptr) {
    const uint32_t x = static_cast<uint32_t>(s.driver.position.position_x_q16) >> 19;
    const uint32_t y = static_cast<uint32_t>(s.driver.position.position_y_q16) >> 19;
    if (cx) *cx = x;
    if (cy) *cy = y;
    return &s.terrain.cells[static_cast<uint64_t>(s.terrain.grid.stride) * y + x];
}

// A coin cell under the standing kart: the cell becomes a coin cell (0xC0) whose material reads
// as the ground it replaced, so the kart drives on as before, and the given coins lie in it.
struct coin_cell {
    uint8_t table[256] = {};
    orvane_track_material material{};
    uint8_t* cell = nullptr;

    coin_cell(orvane_gp_race_session& s, uint32_t coins) {
        uint32_t cx = 0, cy = 0;
        cell = cell_under_kart(s, &cx, &cy);
        if (s.driver_tables.material && s.driver_tables.material->table) {
            material = *s.driver_tables.material;
            std::copy(material.table, material.table + 256, table);
            table[0xC0] = table[*cell];
            material.table = table;
            s.driver_tables.material = &material;
        }
        *cell = 0xC0;
        s.coin_count = 0;
        for (uint32_t k = 0; k < coins; ++k) {
            orvane_gp_course_coin_state& c = s.coins[s.coin_count++];
            c = {};
            c.coin.x_q16 = static_cast<int32_t>((cx << 19) + (k << 16));
            c.coin.y_q16 = static_cast<int32_t>(cy << 19);
            c.active = 1;
        }
    }
};

}  // namespace

TEST(GpSessionLimits, MidRaceLimitsEndTheTickWithoutTheHook) {
    GP_SESSION_COURSE_OR_SKIP(c);
    struct limit_case {
        const char* name;
        int status;
        void (*arrange)(orvane_gp_race_session&, tick_hooks&, ambient_fixture&);
        uint16_t buttons;
        bool (*reached)(const orvane_gp_race_session&, const tick_hooks&);  // the limit, not another failure
    };
    const limit_case cases[] = {
        {"the 241st event", 3,
         [](orvane_gp_race_session& s, tick_hooks&, ambient_fixture&) {
             ASSERT_EQ(orvane_gp_race_session_grant_player_item(&s, 0x100B), 0);
         },
         0x80,
         [](const orvane_gp_race_session& s, const tick_hooks& h) {
             return h.item_calls == 1 && s.event_count == ORVANE_GP_EVENT_CAPACITY;
         }},
        {"a haunt with every Fantel slot taken", 4,
         [](orvane_gp_race_session& s, tick_hooks&, ambient_fixture&) {
             for (orvane_fantel_attack& a : s.roster.fantel_attacks) {
                 a = {};
                 a.active = 1;
             }
             ASSERT_LT(s.props.count, ORVANE_COURSE_PROPS_MAX);
             orvane_course_prop& ghost = s.props.props[s.props.count++];
             ghost = {};
             ghost.x_q16 = s.driver.position.position_x_q16 + (2 << 16);
             ghost.y_q16 = s.driver.position.position_y_q16;
             ghost.flags = 3;
             ghost.code = 0xA30000u;  // a pier ghost
         },
         0,
         [](const orvane_gp_race_session& s, const tick_hooks&) {
             return s.driver.sound_request.sound == 380;  // the ghost vanished into the kart
         }},
        {"a 33rd ambient tile range", 3,
         [](orvane_gp_race_session& s, tick_hooks&, ambient_fixture& rules) {
             // One lane whose first frame lists three new ranges, with 30 already listed.
             const uint16_t lane = rules.add_lane(0, 0, 2);
             rules.scripts[rules.lanes[lane].first_entry] = {1, 3, 0};
             s.ambient_rules = rules.rules();
             ASSERT_EQ(orvane_ambient_init(&s.ambient, s.ambient_rules, s.course_palette), 1);
             for (uint16_t i = 3; i <= 32; ++i) ASSERT_EQ(orvane_ambient_apply(&s.ambient, s.ambient_rules, i), 1);
             ASSERT_EQ(s.ambient.tile_patch_count, 30);
         },
         0,
         [](const orvane_gp_race_session& s, const tick_hooks&) { return s.ambient.tile_patch_count == 32; }},
    };
    for (const limit_case& v : cases) {
        SCOPED_TRACE(v.name);
        auto s = racing_session(c);
        tick_hooks h;
        h.session = s.get();
        orvane_script_race_hooks hooks{&h, &tick_hooks::after, &tick_hooks::fill_queue, nullptr};
        s->script_hooks = &hooks;
        tile_fixture rules;
        v.arrange(*s, h, rules);
        if (HasFatalFailure()) return;
        uint32_t phase = 0;
        EXPECT_EQ(orvane_gp_race_session_tick(s.get(), v.buttons, &phase), v.status);
        EXPECT_EQ(h.after_ticks, 0);
        EXPECT_TRUE(v.reached(*s, h));
    }
}

// Coins lying in the cell under the kart: every coin of the cell is taken by one pickup, which
// counts one coin, marks the cell taken and starts one sparkle; with all 32 sparkles alive the
// pickup fails the tick with 4.
TEST(GpSessionLimits, CoinPickupTakesTheCellAndNeedsASparkle) {
    GP_SESSION_COURSE_OR_SKIP(c);
    struct coin_case {
        const char* name;
        uint32_t coins;
        uint32_t live_sparkles;
        int status;
        uint16_t coins_gained;
        uint32_t sparkles_after;
    } const cases[] = {
        {"one coin", 1, 0, 0, 1, 1},
        {"two coins in one cell, one pickup", 2, 0, 0, 1, 1},
        {"31 sparkles leave the last slot", 1, 31, 0, 1, 32},
        {"32 live sparkles", 1, 32, 4, 1, 32},
    };
    for (const coin_case& v : cases) {
        SCOPED_TRACE(v.name);
        auto s = racing_session(c);
        coin_cell cell(*s, v.coins);
        for (uint32_t k = 0; k < v.live_sparkles; ++k) s->sparkles[k] = {0x500000, 0, 100, 5};
        const uint16_t before = s->roster.racers[s->active_local].coins;
        uint32_t phase = 0;
        ASSERT_EQ(orvane_gp_race_session_tick(s.get(), 0, &phase), v.status);
        EXPECT_EQ(s->roster.racers[s->active_local].coins, before + v.coins_gained);
        EXPECT_EQ(*cell.cell, 0xC1) << "the cell is marked taken";
        for (uint32_t k = 0; k < v.coins; ++k) EXPECT_EQ(s->coins[k].active, 0) << k;
        uint32_t live = 0;
        for (const orvane_gp_coin_sparkle& k : s->sparkles) live += k.age != 0 ? 1 : 0;
        EXPECT_EQ(live, v.sparkles_after);
        if (v.status != 0) continue;
        ASSERT_EQ(orvane_gp_race_session_tick(s.get(), 0, &phase), 0);
        EXPECT_EQ(s->roster.racers[s->active_local].coins, before + v.coins_gained) << "nothing left to take";
    }
}

// A racer whose finish animation runs shows its character's frame table row by row in the
// tick's racer sprite step; a malformed table fails the tick with 4.
TEST(GpSessionLimits, FinishAnimationFramesFollowTheTable) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = racing_session(c);
    auto finish = std::make_unique<orvane_finish_asset>();
    if (s->finish_asset) *finish = *s->finish_asset;
    finish->distance_step = finish->end_distance = 1;
    finish->hold_ticks = finish->end_ticks = 1;
    const orvane_finish_row rows[] = {{5, 2, 1}, {6, 1, 2}, {7, 0, 255}};
    const uint8_t racer = 3;
    const uint8_t character = s->roster.racers[racer].character;
    ASSERT_LT(character, ORVANE_FINISH_SCHEDULES);
    std::copy(std::begin(rows), std::end(rows), finish->rows[character]);
    finish->schedules[character] = {3, finish->rows[character]};
    s->finish_asset = finish.get();

    orvane_gp_racer& r = s->roster.racers[racer];
    uint8_t flags = 0;
    ASSERT_EQ(orvane_finish_animation_request(&r.contact_art_state, &r.contact_art_timer, &flags,
                                              &finish->schedules[character]),
              1);
    const uint8_t expected[] = {5, 5, 6, 7, 7};
    uint32_t phase = 0;
    for (uint8_t frame : expected) {
        ASSERT_EQ(orvane_gp_race_session_tick(s.get(), 0, &phase), 0);
        EXPECT_EQ(r.contact_art_frame, frame);
        EXPECT_EQ(r.contact_art_state & 0x0F, 2);
    }
    finish->rows[character][1].next = 9;  // past the table
    EXPECT_EQ(orvane_gp_race_session_tick(s.get(), 0, &phase), 4);
}
