// The player's protection timers and kart contact hand-offs on fixture.pack's course.
#include <gtest/gtest.h>

#include "gp_session_kit.h"
#include "gp2d/gp_session.h"
#include "support/fixture_pack.h"

namespace {

// Initialises a session but neither ticks it nor binds a HUD table, so the tests below call single
// steps directly and set the phase by hand. It uses EXPECT because gtest's ASSERT macros can't be
// used in a function that returns a value.
std::unique_ptr<orvane_gp_race_session> ready_session(gp_session_course* c) {
    auto s = gp_new_session();
    EXPECT_EQ(orvane_gp_race_session_init(s.get(), c->course->rules.get(), c->slot), 0);
    return s;
}

}  // namespace

// The racer's timers are the ones the step counts down; the driver only receives the results,
// which is why each row sets racer 0 and then compares the driver's copies with it.
TEST(GpSessionProtection, TimersBetweenRacerAndDriver) {
    GP_SESSION_COURSE_OR_SKIP(c);
    struct row {
        const char* name;
        uint8_t hop_mode;
        uint16_t star;
        uint16_t lightning;
        uint32_t racer_flags;
        uint16_t star_after;
        uint8_t events;
        uint16_t flags_after;  // the driver's response flags, from 0xC003
    };
    // A star of 30 counts to 29 on the ground, but hop modes 2 and 3 cut it to 3 at once. A star
    // of 4 reaches 3 by plain counting and leaves the flags at 0xC003, so losing bits 0x8003
    // belongs to the cut, or to the star's end, and not to falling.
    const row rows[] = {
        {"a star while falling", 2, 30, 0, 0, 3, 0, 0x4000},
        {"a star in lava", 3, 30, 0, 0, 3, 0, 0x4000},
        {"a star on the ground", 0, 30, 0, 0, 29, 0, 0xC003},
        {"a short star while falling", 2, 4, 0, 0, 3, 0, 0xC003},
        {"the star ends", 0, 1, 0, 0, 0, 0, 0x4000},
        {"the kart regrows", 0, 0, 1, 0x8000, 0, 1, 0xC003},
        {"a finished kart regrows silently", 0, 0, 1, 0x8020, 0, 0, 0xC003},
        {"still shrunk", 0, 0, 5, 0x8000, 0, 0, 0xC003},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = ready_session(c);
        orvane_gp_racer& racer = s->roster.racers[0];
        racer.star_timer = r.star;
        racer.lightning_timer = r.lightning;
        racer.flags = r.racer_flags;
        s->driver.motion.hop_mode = r.hop_mode;
        s->driver.steering.steering_response_flags = 0xC003;
        // No row has hop mode 9, so the check for a star of 1 passes only if the step wrote the
        // hop mode over this value.
        s->driver.steering.steering_driver_mode = 9;
        ASSERT_EQ(tick_player_protection(s.get(), 0), 1);
        EXPECT_EQ(racer.star_timer, r.star_after);
        EXPECT_EQ(s->driver.invulnerability_timer, r.star_after);
        EXPECT_EQ(s->driver.steering.steering_response_flags, r.flags_after);
        EXPECT_EQ(s->driver.lightning_timer, static_cast<int16_t>(racer.lightning_timer));
        EXPECT_EQ(s->event_count, r.events);
        if (r.events) {
            EXPECT_EQ(s->events[0].sound, 133);
            EXPECT_EQ(s->events[0].level, 256);
            EXPECT_EQ(s->events[0].kind, 6);
        }
        if (r.star == 1) { EXPECT_EQ(s->driver.steering.steering_driver_mode, r.hop_mode); }
    }
    // A full event queue fails the regrow.
    auto s = ready_session(c);
    // The same state as the row where the kart regrows, whose sound needs one free event slot.
    s->roster.racers[0].lightning_timer = 1;
    s->roster.racers[0].flags = 0x8000;
    s->event_count = ORVANE_GP_EVENT_CAPACITY;
    EXPECT_EQ(tick_player_protection(s.get(), 0), 0);
}

TEST(GpSessionProtection, ContactArtWaitsForTheRace) {
    GP_SESSION_COURSE_OR_SKIP(c);
    auto s = ready_session(c);
    auto before = gp_new_session();
    // A raw byte copy, pointers included: it shares everything the session points to and serves
    // only for the comparison after the call.
    std::memcpy(static_cast<void*>(before.get()), s.get(), sizeof *s);
    EXPECT_EQ(request_contact_art_for(s.get(), 0), 1);
    EXPECT_TRUE(gp_same_session(*s, *before));
    // Racing: poses are computed and the roster resolves; the callback form answers 0.
    s->runtime.session.phase = ORVANE_RACE_PHASE_RACING;
    EXPECT_EQ(request_contact_art_for(s.get(), 1), 1);
    // The two forms report success in opposite ways: request_contact_art_for gives 1, this one
    // gives 0. It also refuses a roster that isn't the session's own, with 1.
    EXPECT_EQ(request_cpu_contact_art(s.get(), &s->roster, 1), 0);
    orvane_gp_race_roster other{};
    EXPECT_EQ(request_cpu_contact_art(s.get(), &other, 1), 1);
    EXPECT_EQ(request_contact_art_for(s.get(), 9), 0);
}

TEST(GpSessionProtection, KartContactTurnsThePlayer) {
    GP_SESSION_COURSE_OR_SKIP(c);
    struct row {
        const char* name;
        int32_t speed;
        int16_t turn;
        int16_t turn_after;
        bool slow;
    };
    // The limit is speed 0x1000000. From there on the turn moves 1024 toward zero and stops at it:
    // 3000 becomes 1976, -1025 becomes -1 and -700 becomes 0 instead of 324. One unit below, the
    // turn stays and the base angle is cleared.
    const row rows[] = {
        {"slow kart", 0xFFFFFF, 3000, 3000, true},
        {"fast kart, turn -700", 0x1000000, -700, 0, false},
        {"fast kart, turn 3000", 0x1000000, 3000, 1976, false},
        {"fast kart, turn -1024", 0x1000000, -1024, 0, false},
        {"fast kart, turn -1025", 0x1000000, -1025, -1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = ready_session(c);
        orvane_driver& d = s->driver;
        d.kart.speed_q16 = r.speed;
        d.steering.steering_turn_angle = r.turn;
        d.steering.steering_base_angle = r.turn;
        d.steering.steering_response_flags = 0x00FE;
        ASSERT_EQ(advance_player_kart_contact_response(s.get(), -0x1234), 1);
        EXPECT_EQ(d.steering.steering_turn_angle, r.turn_after);
        // 0x00FE loses bits 0x2C on both the slow and the fast path.
        EXPECT_EQ(d.steering.steering_response_flags, 0x00D2);  // bit 0 was clear
        if (r.slow) {
            EXPECT_EQ(d.kart.acceleration_q16, -0x1234);
            EXPECT_EQ(d.steering.steering_response_status, 14);
            EXPECT_EQ(d.normal_collision.status, 14);
            EXPECT_EQ(d.steering.steering_base_angle, 0);
            EXPECT_EQ(s->kart_contact_response[2], 1);
        } else {
            EXPECT_EQ(d.steering.steering_base_angle, r.turn_after);
            EXPECT_EQ(d.normal_base_angle, r.turn_after);
        }
    }
    auto s = ready_session(c);
    // The speed is at the fast limit, where the response refuses with 0 if the normal_response
    // table is absent.
    s->driver.kart.speed_q16 = 0x1000000;
    s->driver_tables.normal_response = nullptr;
    EXPECT_EQ(advance_player_kart_contact_response(s.get(), 0), 0);
}
