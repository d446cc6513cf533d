// The GP race tick on fixture.pack's course, driven by the Grand Prix aid: the race runs from the
// countdown to every racer's finish, twin sessions stay byte-identical, and the tick's refusals
// and fault paths end it with the listed status.
#include <gtest/gtest.h>

#include <cstring>

#include "gp_course_kit.h"
#include "pack/content_registry.h"
#include "pack/course_open.h"
#include "frontend/cup_session.h"
#include "gp_session_kit.h"
#include "support/gp_rival_run.h"
#include "gp2d/gp_session_aids.h"
#include "gp2d/gp_roster_identity.h"
#include "gp2d/gp_session.h"
#include "gp2d/gp_session_snapshot.h"
#include "race2d/vector_effects.h"
#include "support/allocation_counter.h"
#include "support/fixture_pack.h"

namespace {

// Bounds the loops that drive a race to its end, so a race that never finishes fails its test
// instead of hanging it.
constexpr uint32_t kTickLimit = 60000;


// The fixture course as the races here drive it: its routes moved to the zone exits, so that the
// aid and the rivals always aim ahead, and engine classes with a racing top speed in place of
// the fixture's 3.0, at which a kart crawls about a pixel every hundred ticks.
constexpr uint32_t kRacingTopSpeed = 0x1800000;

// One character's opened race with its rules. After racing_speed the rules point into this
// object's own profiles array, so a copied or moved object would still point at the old one; fill
// it where it will stay.
struct racing_driver {
    std::unique_ptr<orvane_recovered_race> race = std::make_unique<orvane_recovered_race>();
    orvane_race_rules rules{};
    orvane_motion_class_profile profiles[3];
    uint8_t slot = 0;
    // Stays -1 when the character could not be selected, so split_players, which accepts only 0,
    // treats it as not opened.
    int status = -1;
};

// Holds the pack image, the pack opened from its bytes and the course opened from that pack, so
// they live equally long. As with racing_driver, its rules point into its own profiles array and
// it must stay in place.
struct racing_course {
    std::vector<uint8_t> image;
    orvane_asset_pack pack{};
    std::unique_ptr<gp_opened_course> course;
    orvane_race_rules rules{};
    orvane_motion_class_profile profiles[3];
    uint8_t slot = 0;
    racing_driver drivers[4];  // characters 1 to 4, for the split-screen races
};

// Gives the rules a private set of three class profiles that differ from the originals only in top
// speed, 0x1800000, which is 384.0 in 16.16. The originals are reached through a pointer and are
// left unchanged.
void racing_speed(orvane_race_rules& rules, orvane_motion_class_profile profiles[3]) {
    for (int i = 0; i < 3; ++i) {
        profiles[i] = rules.class_motion_profiles[i];
        profiles[i].top_speed = kRacingTopSpeed;
    }
    // The pointer is switched only after the loop, because the loop still reads the original
    // profiles through it.
    rules.class_motion_profiles = profiles;
}

// Opens the course on the first call and hands the same object to every later one; it is never
// freed, so pointers into it stay good for the whole run. The early returns leave it partly
// filled, and the last line turns each such case into a null pointer, which callers must check.
racing_course* racing_course_shared() {
    static racing_course* shared = [] {
        auto* c = new racing_course;
        if (!fixture_pack_path()) return c;
        c->image = gp_rival_run_exit_route_pack(fixture_pack_entries(), {FIXTURE_PACK_COURSE_ID});
        if (orvane_asset_pack_open(c->image.data(), c->image.size(), &c->pack) != 0) return c;
        c->course = gp_open_course(&c->pack, FIXTURE_PACK_COURSE_ID);
        if (c->course->status != 0) return c;
        c->rules = *c->course->rules;
        racing_speed(c->rules, c->profiles);
        // The driver slot that goes with these rules is read from word 6 of the record key, here
        // and for the four characters below.
        c->slot = static_cast<uint8_t>(c->rules.setup.record_key.words[6]);
        for (uint32_t k = 0; k < 4; ++k) {
            racing_driver& d = c->drivers[k];
            orvane_content_selection selection{};
            // A character that can't be selected is skipped and keeps status -1. The course itself
            // stays usable, so only the split-screen tests that need the character fail.
            if (orvane_content_registry_select(&c->pack, FIXTURE_PACK_COURSE_ID, k + 1, &selection) != ORVANE_CONTENT_OK)
                continue;
            d.status = orvane_course_open_race(&c->pack, &selection, d.race.get(), &d.rules, 0);
            racing_speed(d.rules, d.profiles);
            d.slot = static_cast<uint8_t>(d.rules.setup.record_key.words[6]);
        }
        return c;
    }();
    return shared->course && shared->course->status == 0 ? shared : nullptr;
}

// Brings a session to the point where it can be ticked: init first, then the clock and generator
// hand-offs, then the HUD binding. The HUD supplies the clock table; a tick with the race clock
// enabled and no table ends with 3.
std::unique_ptr<orvane_gp_race_session> started_session(racing_course* c) {
    auto s = gp_new_session();
    EXPECT_EQ(orvane_gp_race_session_init(s.get(), &c->rules, c->slot), 0);
    EXPECT_EQ(orvane_gp_race_session_handoff_clock_boundary(s.get(), 1), 0);
    EXPECT_EQ(orvane_gp_race_session_handoff_launch_rng(s.get(), 103), 0);
    EXPECT_EQ(orvane_gp_race_session_configure_hud(s.get(), nullptr, &kClockHud.view), 0);
    return s;
}

bool all_finished(const orvane_gp_race_session& s) {
    // The bound comes from the roster and not from a fixed eight, so the check also fits smaller
    // fields. A roster without racers would count as finished.
    const uint32_t n = orvane_gp_roster_count(&s.roster);
    for (uint32_t k = 0; k < n; ++k)
        if (!(s.roster.racers[k].flags & ORVANE_GP_RACER_FINISHED)) return false;
    return true;
}

// What two sessions over one race record must agree on after every tick: the roster identity,
// the active driver and the race event queue, byte for byte.
bool same_race(const orvane_gp_race_session& a, const orvane_gp_race_session& b) {
    // memcmp also compares padding bytes, so the drivers and event queues must agree in more than
    // their fields. The whole event array is compared, including slots beyond event_count.
    return orvane_gp_race_roster_identity(&a.roster) == orvane_gp_race_roster_identity(&b.roster) &&
           std::memcmp(&a.driver, &b.driver, sizeof a.driver) == 0 && a.event_count == b.event_count &&
           std::memcmp(a.events, b.events, sizeof a.events) == 0 && a.item_random_state == b.item_random_state &&
           a.scene_clock == b.scene_clock;
}

// The context object behind the script hooks. The hook table takes plain function pointers with a
// void pointer, so the functions are static and cast the context back. The item hook ignores the
// code it is given and answers with replacement.
struct hook_counter {
    int after_ticks = 0;
    uint16_t replacement = 0;
    int item_calls = 0;
    static void after(void* context) { static_cast<hook_counter*>(context)->after_ticks += 1; }
    static uint16_t item(void* context, size_t, uint16_t) {
        auto* h = static_cast<hook_counter*>(context);
        h->item_calls += 1;
        return h->replacement;
    }
};

// Ticks the aid-driven race until the player's runtime reports the finish; the tick count, or
// kTickLimit. Any failing tick stops it with a failed expectation.
uint32_t drive_to_finish(orvane_gp_race_session* s, uint32_t* phase) {
    for (uint32_t tick = 0; tick < kTickLimit; ++tick) {
        const int status = orvane_gp_race_session_tick(s, orvane_gp_race_smoke_control(s, tick), phase);
        EXPECT_EQ(status, 0) << "tick " << tick;
        // A failing tick returns its number as well, which is below kTickLimit, so a caller can't
        // take a small result as a finish and must look at the phase too.
        if (status != 0 || *phase == 3) return tick;
    }
    return kTickLimit;
}

}  // namespace

// Runs in two stages with one tick counter: first until the player's phase is 3, then on until the
// rivals have finished too, with the aid still supplying the buttons. Only then is the race end
// filled and handed to the cup.
TEST(GpSessionTick, AidDrivenRaceFinishes) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr) << "fixture.pack's course did not open (run through ctest)";
    auto s = started_session(c);
    uint32_t phase = 0;
    uint32_t tick = 0;
    int status = 0;
    for (; tick < kTickLimit; ++tick) {
        status = orvane_gp_race_session_tick(s.get(), orvane_gp_race_smoke_control(s.get(), tick), &phase);
        if (status != 0 || phase == 3) break;
    }
    ASSERT_EQ(status, 0) << "tick " << tick;
    ASSERT_EQ(phase, 3u) << "tick " << tick;
    EXPECT_EQ(s->runtime.session.laps_completed, s->runtime.session.lap_count);
    // The counter carries on from the first loop, so kTickLimit covers both stages together.
    for (; tick < kTickLimit && !all_finished(*s); ++tick) {
        status = orvane_gp_race_session_tick(s.get(), orvane_gp_race_smoke_control(s.get(), tick), &phase);
        ASSERT_EQ(status, 0) << "tick " << tick;
    }
    EXPECT_TRUE(all_finished(*s)) << "after " << tick << " ticks";

    // The finished race, as the cup reads it: the first race of a cup scores from it.
    orvane_gp_race_end end{};
    ASSERT_EQ(orvane_gp_race_session_fill_race_end(s.get(), &end), 0);
    EXPECT_EQ(end.race_phase, ORVANE_GP_RACE_PHASE_FINISHED);
    // Only the low four bits are the phase; bits above them may be set as well, as 0x83 in the
    // finish tests shows.
    EXPECT_EQ(end.roster_phase & 0x0F, ORVANE_GP_ROSTER_PHASE_ENDED);
    EXPECT_EQ(end.lap, end.race_lap_count);
    EXPECT_EQ(end.course_id, s->roster.course_id);
    EXPECT_EQ(end.clock.total, s->race_clock.total);
    for (int k = 0; k < 8; ++k) EXPECT_TRUE(end.racers[k].flags & ORVANE_GP_RACER_FINISHED) << "racer " << k;
    orvane_gp_cup_session cup{};
    EXPECT_EQ(orvane_gp_cup_session_begin_standings(&end, nullptr, 0, 0, 1, 0, &cup), ORVANE_GP_CUP_OK);
    EXPECT_EQ(cup.follow_up, ORVANE_GP_FOLLOW_UP_NEXT_RACE);
    EXPECT_EQ(cup.race_ticks[0], end.race_ticks);
}

TEST(GpSessionTick, ResumedCupValuesReachTheNextRace) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr) << "fixture.pack's course did not open (run through ctest)";
    auto s = started_session(c);
    orvane_gp_race_end end{};
    // The record is filled from the untouched session first. This gives it the right course, class
    // and characters, and the resumed cup then overwrites the carried values in it.
    ASSERT_EQ(orvane_gp_race_session_fill_race_end(s.get(), &end), 0);
    EXPECT_EQ(end.race_phase, ORVANE_GP_RACE_PHASE_COUNTDOWN);
    // A counter still at its full length means that no countdown tick has run, the state in which
    // carried values are accepted.
    EXPECT_EQ(end.countdown_counter, end.countdown_length);

    // An advanced record of race 1 of the cup, as the shell hands it to the next race.
    orvane_gp_cup_session cup{};
    cup.state = ORVANE_GP_CUP_ADVANCED;
    cup.race_index = 1;
    // Class and course must be the session's own: write_carried refuses a record that differs in
    // either, as the refusals below show.
    cup.engine_class = end.engine_class;
    cup.course_id = end.course_id;
    cup.rating_level = 2;
    cup.trail_counter = 3;
    cup.trail_toggle = 1;
    // The carried numbers all differ from one another, so a value that lands in the wrong field is
    // noticed.
    cup.item_art_clock.ticks = 777;
    cup.racing_ticks = 4321;
    cup.racing_ticks_previous = 4320;
    for (int k = 0; k < 8; ++k) cup.characters[k] = end.racers[k].character;
    ASSERT_EQ(orvane_gp_cup_session_resume_race(&cup, &end), ORVANE_GP_CUP_OK);
    ASSERT_EQ(orvane_gp_race_session_write_carried(s.get(), &end), 0);
    EXPECT_EQ(s->rating_level, 2);
    EXPECT_EQ(s->item_random_state, 0u);
    EXPECT_EQ(s->scene_clock, 0u);
    EXPECT_EQ(s->surface_trail.spawn_counter, 3);
    EXPECT_EQ(s->surface_trail.side, 1);
    EXPECT_EQ(s->item_art_clock.ticks, 777u);
    EXPECT_EQ(s->finish_ticks, 4321u);
    EXPECT_EQ(s->finish_ticks_previous, 4320u);

    // Refusals leave the session as it was.
    struct refusal {
        const char* name;
        void (*spoil)(orvane_gp_race_end&);
    } const refusals[] = {
        {"another course", [](orvane_gp_race_end& e) { e.course_id += 1; }},
        {"another class", [](orvane_gp_race_end& e) { e.engine_class ^= 1; }},
        {"trail counter 4", [](orvane_gp_race_end& e) { e.trail_counter = 4; }},
        {"rating level 4", [](orvane_gp_race_end& e) { e.rating_level = 4; }},
    };
    for (const refusal& r : refusals) {
        orvane_gp_race_end bad = end;
        // A marker value: a refusal that wrote anything before checking would leave 99 in the
        // generator state instead of 0.
        bad.item_random = 99;
        r.spoil(bad);
        // A trail counter of 3 was accepted above and 4 is refused here. Mismatched or
        // out-of-range records give 3, while missing pointers give 1.
        EXPECT_EQ(orvane_gp_race_session_write_carried(s.get(), &bad), 3) << r.name;
        EXPECT_EQ(s->item_random_state, 0u) << r.name;
    }
    EXPECT_EQ(orvane_gp_race_session_write_carried(nullptr, &end), 1);
    EXPECT_EQ(orvane_gp_race_session_write_carried(s.get(), nullptr), 1);
    EXPECT_EQ(orvane_gp_race_session_fill_race_end(s.get(), nullptr), 1);

    // Once the countdown has ticked the carried values belong to this race.
    uint32_t phase = 0;
    ASSERT_EQ(orvane_gp_race_session_tick(s.get(), 0, &phase), 0);
    EXPECT_EQ(orvane_gp_race_session_write_carried(s.get(), &end), 3);
}

// Two sessions started the same way get the same buttons for 3000 ticks and are compared after
// each one, so a failure names the first tick at which they part.
TEST(GpSessionTick, TwinSessionsStayIdentical) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr);
    auto a = started_session(c);
    auto b = started_session(c);
    ASSERT_TRUE(same_race(*a, *b));
    auto snap_a = std::make_unique<orvane_gp_race_snapshot>();
    auto snap_b = std::make_unique<orvane_gp_race_snapshot>();
    uint32_t phase_a = 0, phase_b = 0;
    for (uint32_t tick = 0; tick < 3000; ++tick) {
        // The aid is asked for both sessions, and its answers must agree before either one ticks;
        // otherwise a difference in input would look like a difference in the tick.
        const uint16_t buttons = orvane_gp_race_smoke_control(a.get(), tick);
        ASSERT_EQ(buttons, orvane_gp_race_smoke_control(b.get(), tick));
        ASSERT_EQ(orvane_gp_race_session_tick(a.get(), buttons, &phase_a), 0);
        ASSERT_EQ(orvane_gp_race_session_tick(b.get(), buttons, &phase_b), 0);
        ASSERT_EQ(phase_a, phase_b);
        ASSERT_TRUE(same_race(*a, *b)) << "tick " << tick;
        ASSERT_EQ(orvane_gp_race_session_snapshot(a.get(), snap_a.get()), 0);
        ASSERT_EQ(orvane_gp_race_session_snapshot(b.get(), snap_b.get()), 0);
        ASSERT_EQ(std::memcmp(snap_a.get(), snap_b.get(), sizeof *snap_a), 0) << "tick " << tick;
    }
    // A second snapshot without a tick between is the same, digests included.
    ASSERT_EQ(orvane_gp_race_session_snapshot(a.get(), snap_b.get()), 0);
    EXPECT_EQ(std::memcmp(snap_a.get(), snap_b.get(), sizeof *snap_a), 0);
}

TEST(GpSessionTick, TicksAndSnapshotsAllocateNothing) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr);
    auto s = started_session(c);
    auto snapshot = std::make_unique<orvane_gp_race_snapshot>();
    uint32_t phase = 0;
    // The session and the snapshot buffer are made beforehand, so any allocation counted from here
    // on comes from the loop.
    allocation_count_begin();
    for (uint32_t tick = 0; tick < 1500; ++tick) {
        ASSERT_EQ(orvane_gp_race_session_tick(s.get(), orvane_gp_race_smoke_control(s.get(), tick), &phase), 0);
        ASSERT_EQ(orvane_gp_race_session_snapshot(s.get(), snapshot.get()), 0);
    }
    EXPECT_EQ(allocation_count_end(), 0u);
    // Shows that the 1500 ticks went past the countdown and did not run into the finish, so racing
    // ticks are covered by the count.
    EXPECT_EQ(s->runtime.session.phase, ORVANE_RACE_PHASE_RACING);
}

TEST(GpSessionTick, EveryTickStepsTheItemGeneratorOnce) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr);
    auto s = started_session(c);
    uint32_t phase = 0;
    // The fixture's countdown is three ticks; the generator steps alike in every phase.
    for (int k = 0; k < 10; ++k) {
        if (s->runtime.session.phase == ORVANE_RACE_PHASE_COUNTDOWN) {
            EXPECT_EQ(orvane_gp_race_smoke_control(s.get(), static_cast<uint32_t>(k)), 0) << "the aid waits";
        }
        // The buttons are always 0, so the aid's answer above is only checked and never drives the
        // race.
        ASSERT_EQ(orvane_gp_race_session_tick(s.get(), 0, &phase), 0);
    }
    // The state after exactly ten steps. A tick that skipped its step, or took two, would end on
    // another value.
    EXPECT_EQ(s->item_random_state, 0x1AD5FE49u);
}

// Separates refusals from failures: a tick refused for its arguments gives 1, a tick that fails
// partway gives 3, and in both cases the after-tick hook must not run. It counts only the one good
// tick in between.
TEST(GpSessionTick, RefusalsAndTheAfterTickHook) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr);
    auto s = started_session(c);
    hook_counter counter;
    orvane_script_race_hooks hooks{};
    hooks.context = &counter;
    hooks.after_tick = &hook_counter::after;
    s->script_hooks = &hooks;
    uint32_t phase = 0;
    EXPECT_EQ(orvane_gp_race_session_tick(nullptr, 0, &phase), 1);
    EXPECT_EQ(orvane_gp_race_session_tick(s.get(), 0, nullptr), 1);
    s->local_count = 2;
    EXPECT_EQ(orvane_gp_race_session_tick(s.get(), 0, &phase), 1) << "a split session ticks through its own call";
    // Back to one player, because the next tick has to succeed for the hook count to move from 0
    // to 1.
    s->local_count = 1;
    EXPECT_EQ(counter.after_ticks, 0);
    ASSERT_EQ(orvane_gp_race_session_tick(s.get(), 0, &phase), 0);
    EXPECT_EQ(counter.after_ticks, 1);
    // A race clock without its table fails the tick with 3 once enabled, and the hook stays quiet.
    s->race_clock.enabled = 1;
    s->clock_table = nullptr;
    EXPECT_EQ(orvane_gp_race_session_tick(s.get(), 0, &phase), 3);
    EXPECT_EQ(counter.after_ticks, 1);
}

TEST(GpSessionTick, HudBindingNeedsSixtyClockSteps) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr);
    auto s = gp_new_session();
    ASSERT_EQ(orvane_gp_race_session_init(s.get(), &c->rules, c->slot), 0);
    // A copy, so that shortening the table doesn't touch the view shared by the other tests.
    orvane_hud_asset short_table = kClockHud.view;
    // One step too few: 59 is refused with 1, and the full view is then accepted with 60.
    short_table.hundredth_count = 59;
    EXPECT_EQ(orvane_gp_race_session_configure_hud(s.get(), nullptr, &short_table), 1);
    EXPECT_EQ(orvane_gp_race_session_configure_hud(s.get(), nullptr, nullptr), 1);
    EXPECT_EQ(orvane_gp_race_session_configure_hud(s.get(), nullptr, &kClockHud.view), 0);
    EXPECT_EQ(s->clock_table_length, 60u);
    EXPECT_EQ(s->rank_hud.ready, 0) << "without the race HUD art the tick never steps the rank HUD";
}

TEST(GpSessionTick, ItemUseHookReplacesOrCancels) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr);
    struct row {
        const char* name;
        uint16_t replacement;
        uint16_t slot_after;
        bool boost_started;
    };
    const row rows[] = {
        {"0x1007 for a held green shell uses a mushroom", 0x1007, 0, true},
        {"0 cancels the use and keeps the shell", 0, 0x1000, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = started_session(c);
        uint32_t phase = 0;
        // The countdown is ticked through first, since this test uses the item in the racing
        // phase.
        while (s->runtime.session.phase != ORVANE_RACE_PHASE_RACING)
            ASSERT_EQ(orvane_gp_race_session_tick(s.get(), 0, &phase), 0);
        // The hook is installed only now, so the single call it must count can't come from an
        // earlier tick. after_tick is left null.
        hook_counter counter;
        counter.replacement = r.replacement;
        orvane_script_race_hooks hooks{};
        hooks.context = &counter;
        hooks.item_use = &hook_counter::item;
        s->script_hooks = &hooks;
        ASSERT_EQ(orvane_gp_race_session_grant_player_item(s.get(), 0x1000), 0);
        // The item step is called directly, without the rest of the tick, so the state checked
        // below is the work of this step alone.
        ASSERT_EQ(tick_race_items(s.get(), 1, 3), 1);
        EXPECT_EQ(counter.item_calls, 1);
        const orvane_gp_racer& me = s->roster.racers[s->active_local];
        EXPECT_EQ(me.item_slot.item, r.slot_after);
        bool boosting = false;
        // Boosts are kept in an array of actors and not on the racer, so the test looks for an
        // active one that belongs to the player.
        for (const orvane_gp_boost_actor& b : s->roster.boost_actors) boosting |= b.active && b.owner == s->active_local;
        EXPECT_EQ(boosting, r.boost_started);
        // Neither row may leave a shell in hand: one turned the use into a mushroom, the other
        // cancelled it.
        EXPECT_EQ(me.held_shell_count, 0);
    }
}

TEST(GpSessionTick, FullEventQueueFailsTheItemStep) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr);
    auto s = started_session(c);
    uint32_t phase = 0;
    while (s->runtime.session.phase != ORVANE_RACE_PHASE_RACING)
        ASSERT_EQ(orvane_gp_race_session_tick(s.get(), 0, &phase), 0);
    ASSERT_EQ(orvane_gp_race_session_grant_player_item(s.get(), 0x100B), 0);
    // 240 is the full queue. Only the count is raised, so the step has to refuse on the count
    // alone.
    s->event_count = 240;
    EXPECT_EQ(tick_race_items(s.get(), 1, 1), 0) << "the Fantel use's event finds no room";
    s->event_count = 0;
    // Hit 2 needs no event slot, while hit 1 does and therefore fails once the queue is full
    // again.
    EXPECT_EQ(adopt_local_hit(s.get(), 2), 1) << "a push pushes no sound";
    s->event_count = 240;
    EXPECT_EQ(adopt_local_hit(s.get(), 1), 0) << "a spin hit's sound finds no room";
}

TEST(GpSessionTick, QuickRunOfFiveLapsFinishes) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr);
    auto s = gp_new_session();
    // This start replaces the init inside started_session, so the hand-offs and the HUD binding
    // have to be repeated here in the same order.
    ASSERT_EQ(orvane_gp_race_session_init_quick_run(s.get(), &c->rules, c->slot, 0, 0x10001), 0);
    ASSERT_EQ(orvane_gp_race_session_handoff_clock_boundary(s.get(), 1), 0);
    ASSERT_EQ(orvane_gp_race_session_handoff_launch_rng(s.get(), 103), 0);
    ASSERT_EQ(orvane_gp_race_session_configure_hud(s.get(), nullptr, &kClockHud.view), 0);
    uint32_t phase = 0;
    // A result below the limit is not enough by itself, because a failing tick gives one too; the
    // phase check after it settles that the race was finished.
    EXPECT_LT(drive_to_finish(s.get(), &phase), kTickLimit);
    EXPECT_EQ(phase, 3u);
    EXPECT_EQ(s->runtime.session.laps_completed, 5u);
    EXPECT_EQ(s->roster.mode, 0x110);
    // The finish keeps the Quick Run bit of the mode word.
    ASSERT_EQ(orvane_gp_race_session_tick(s.get(), 0, &phase), 0);
    EXPECT_EQ(s->roster.mode, 0x110);
    EXPECT_TRUE(s->roster.racers[s->active_local].flags & ORVANE_GP_RACER_FINISHED);
}

TEST(GpSessionTick, SinglePlayerFinishStates) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr);
    struct row {
        const char* name;
        uint32_t phase;
        uint8_t finish_state;
        int result;
    };
    const row rows[] = {
        {"still racing: nothing to do", ORVANE_RACE_PHASE_RACING, 0, 1},
        {"done: the roster is left alone", ORVANE_RACE_PHASE_FINISHED, 5, 1},
        {"an unexpected finish state", ORVANE_RACE_PHASE_FINISHED, 6, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto s = started_session(c);
        s->runtime.session.phase = r.phase;
        s->roster.finish_state = r.finish_state;
        // The identity is taken before the call and compared after it, so even the row that fails
        // with 0 must leave the roster as it was.
        const uint64_t identity = orvane_gp_race_roster_identity(&s->roster);
        EXPECT_EQ(advance_gp_finish(s.get(), 3), r.result);
        EXPECT_EQ(orvane_gp_race_roster_identity(&s->roster), identity);
    }
    auto s = started_session(c);
    s->runtime.session.phase = ORVANE_RACE_PHASE_FINISHED;
    EXPECT_EQ(advance_gp_finish(s.get(), 3), 1);
    // The finish is taken (0x83) and the roster's transition has its first step at once.
    EXPECT_TRUE(s->roster.finish_state & 0x80);
    // The taken finish is stored as 3 with bit 0x80, but the first transition step runs in the
    // same call and may already have raised the low bits, so the check is for 3 or more.
    EXPECT_GE(s->roster.finish_state & 0x0F, 3);
    const orvane_gp_racer& me = s->roster.racers[0];
    // Of the four bits 0x3C, 0x34 must be set and 0x08 clear, with 0x2000 set as well.
    EXPECT_EQ(me.flags & 0x203C, 0x2034u);
    EXPECT_TRUE(me.lap_events & 0x40);
    // The flags changed on the racer must also reach the driver, so the two stay equal after the
    // finish.
    EXPECT_EQ(s->driver.steering.steering_state_flags, me.flags);
}

TEST(GpSessionTick, SplitFinishWaitsForAllButOne) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr);
    struct row {
        uint8_t players;
        uint8_t finished;
        uint8_t state_after;
    };
    // The race ends once a single player is left: with two players one finish is enough, with four
    // players two finishes still wait and the third sets 0x83.
    const row rows[] = {{2, 0, 0}, {2, 1, 0x83}, {4, 2, 0}, {4, 3, 0x83}};
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << int(r.players) << " players, " << int(r.finished) << " finished");
        auto s = started_session(c);
        s->local_count = r.players;
        s->runtime.session.phase = ORVANE_RACE_PHASE_RACING;
        for (uint8_t p = 0; p < r.finished; ++p) s->roster.racers[p].flags |= ORVANE_GP_RACER_FINISHED;
        EXPECT_EQ(advance_gp_finish(s.get(), 2), 1);
        EXPECT_EQ(s->roster.finish_state, r.state_after);
        // When the race ends, the marks go to the players who had not finished. With four players
        // and three finished, only player 3 is marked; while the race waits, nobody is.
        for (uint8_t p = 0; p < r.players; ++p)
            EXPECT_EQ(s->finish_marks[p], r.state_after && p >= r.finished ? 1 : 0) << "player " << int(p);
    }
}

TEST(GpSessionTick, GrandPrixAidPressesItemOnEvenTicks) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr);
    auto s = started_session(c);
    EXPECT_EQ(orvane_gp_race_smoke_control(nullptr, 0), 0);
    EXPECT_EQ(orvane_gp_race_smoke_control(s.get(), 0), 0) << "quiet in the countdown";
    uint32_t phase = 0;
    while (s->runtime.session.phase != ORVANE_RACE_PHASE_RACING)
        ASSERT_EQ(orvane_gp_race_session_tick(s.get(), 0, &phase), 0);
    orvane_gp_racer& me = s->roster.racers[0];
    struct row {
        uint16_t item;
        uint32_t tick;
        bool pressed;
    };
    // Button 0x80 comes only on even ticks, so a held item gives a press and then a release.
    // 0x100D is not pressed even on an even tick, and neither is an empty slot.
    const row rows[] = {{0x1000, 0, true}, {0x1000, 1, false}, {0x100F, 2, true}, {0x100D, 2, false}, {0, 4, false}};
    for (const row& r : rows) {
        me.item_slot.item = r.item;
        EXPECT_EQ((orvane_gp_race_smoke_control(s.get(), r.tick) & 0x80) != 0, r.pressed)
            << std::hex << r.item << " tick " << std::dec << r.tick;
    }
}

namespace {

// The four split-screen players' rules (characters 1 to 4) and driver slots.
bool split_players(racing_course* c, const orvane_race_rules* rules[4], uint8_t slots[4]) {
    // The pointers handed out lead into the shared course, which is never freed, so they stay
    // valid for the whole test. If one character isn't open the function gives false, and the
    // arrays may be partly filled.
    for (int k = 0; k < 4; ++k) {
        if (c->drivers[k].status != 0) return false;
        rules[k] = &c->drivers[k].rules;
        slots[k] = c->drivers[k].slot;
    }
    return true;
}

// Each player's aid, run with that player's block selected; player 0 active again afterwards.
void local_aids(orvane_gp_race_session* s, uint32_t tick, uint16_t buttons[4]) {
    for (uint8_t p = 0; p < s->local_count; ++p) {
        // The aid reads the session's active driver, so each player has to be selected before the
        // aid is asked on that player's behalf.
        EXPECT_EQ(orvane_gp_race_session_select_local(s, p), 0);
        buttons[p] = orvane_gp_race_smoke_control(s, tick);
    }
    // tick_locals refuses with 2 unless player 0 is active, so the selection is put back before
    // the caller ticks.
    EXPECT_EQ(orvane_gp_race_session_select_local(s, 0), 0);
}

}  // namespace

// Runs a whole race for two, three and four players. In each round the aids fill every player's
// buttons first, and a single tick_locals call then advances all players.
TEST(GpSessionTick, SplitScreenVersusFinishes) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr);
    for (uint8_t players = 2; players <= 4; ++players) {
        SCOPED_TRACE(testing::Message() << int(players) << " players");
        const orvane_race_rules* rules[4];
        uint8_t slots[4];
        ASSERT_TRUE(split_players(c, rules, slots));
        auto s = gp_new_session();
        ASSERT_EQ(orvane_gp_race_session_init_locals(s.get(), rules, slots, players, 0, 0), 0);
        EXPECT_EQ(s->roster.mode, ORVANE_GP_MODE_VS);
        ASSERT_EQ(orvane_gp_race_session_handoff_clock_boundary(s.get(), 0), 0);
        ASSERT_EQ(orvane_gp_race_session_handoff_launch_rng(s.get(), 103), 0);
        ASSERT_EQ(orvane_gp_race_session_configure_hud(s.get(), nullptr, &kClockHud.view), 0);
        uint32_t phase = 0;
        uint32_t tick = 0;
        // The loop waits for the locals' own finish test rather than for a phase value, since the
        // phase alone isn't what ends a split-screen race here.
        for (; tick < kTickLimit && !orvane_gp_race_session_locals_finished(s.get()); ++tick) {
            uint16_t buttons[4] = {};
            local_aids(s.get(), tick, buttons);
            ASSERT_EQ(orvane_gp_race_session_tick_locals(s.get(), buttons, &phase), 0) << "tick " << tick;
            // The tick works through the players but must end with player 0 active again, or the
            // next tick would be refused.
            ASSERT_EQ(s->active_local, 0);
        }
        EXPECT_EQ(orvane_gp_race_session_locals_finished(s.get()), 1) << "after " << tick << " ticks";
    }
}

TEST(GpSessionTick, SplitScreenRefusals) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr);
    const orvane_race_rules* rules[4];
    uint8_t slots[4];
    ASSERT_TRUE(split_players(c, rules, slots));
    auto s = gp_new_session();
    // One player is too few for a split-screen start and is refused with 1; such a session belongs
    // to the ordinary init.
    EXPECT_EQ(orvane_gp_race_session_init_locals(s.get(), rules, slots, 1, 0, 0), 1);
    EXPECT_EQ(orvane_gp_race_session_init_locals(s.get(), rules, slots, 2, 0, 2), 1) << "an option byte of 2";
    ASSERT_EQ(orvane_gp_race_session_init_locals(s.get(), rules, slots, 3, 0, 0), 0);
    uint32_t phase = 0;
    EXPECT_EQ(orvane_gp_race_session_tick(s.get(), 0, &phase), 1);
    const uint16_t buttons[4] = {};
    // Leaves the wrong player active on purpose: tick_locals then answers 2, which sets it apart
    // from the 1 given for an unsuitable session or argument.
    ASSERT_EQ(orvane_gp_race_session_select_local(s.get(), 2), 0);
    EXPECT_EQ(orvane_gp_race_session_tick_locals(s.get(), buttons, &phase), 2);
    EXPECT_EQ(orvane_gp_race_session_locals_finished(s.get()), 0);
    EXPECT_EQ(orvane_gp_race_session_locals_finished(nullptr), 0);
}

TEST(GpSessionTick, DeepWaterOnlyOnTheWaterCourse) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr);
    // Every terrain byte reads as deep water, and no official comes to fish the kart out.
    uint8_t deep[256];
    std::memset(deep, 0x22, sizeof deep);
    orvane_track_material material = *c->rules.driver_tables.material;
    material.table = deep;
    struct row {
        uint32_t course;
        bool rescued;
    };
    for (const row r : {row{25, true}, row{FIXTURE_PACK_COURSE_ID, false}}) {
        SCOPED_TRACE(r.course);
        // Each run changes its own copy of the rules, so the shared course keeps its material and
        // course number.
        orvane_race_rules rules = c->rules;
        rules.driver_tables.material = &material;
        rules.cirrel_start_values = nullptr;
        // The course number in the record key is the only difference between the two runs, so it
        // alone decides between a rescue and a refusal.
        rules.setup.record_key.words[0] = r.course;
        auto s = gp_new_session();
        ASSERT_EQ(orvane_gp_race_session_init(s.get(), &rules, c->slot), 0);
        ASSERT_EQ(orvane_gp_race_session_configure_hud(s.get(), nullptr, &kClockHud.view), 0);
        uint32_t phase = 0;
        int status = 0;
        uint32_t tick = 0;
        testing::internal::CaptureStderr();
        // Stops at the first failing tick, so status holds the reason; in the rescued run all 400
        // ticks must pass.
        for (; tick < 400 && status == 0; ++tick)
            status = orvane_gp_race_session_tick(s.get(), 0x10, &phase);
        const std::string err = testing::internal::GetCapturedStderr();
        if (r.rescued) {
            EXPECT_EQ(status, 0) << "tick " << tick << ": " << err;
            EXPECT_GE(s->runtime.session.rescue_count, 1u);
        } else {
            EXPECT_EQ(status, 3);
            // The refusal writes exactly one line to the error stream; it is captured around the
            // whole loop, so any other output would fail this check too.
            EXPECT_EQ(err, "course=1 mode=Pallo GP water entry unsupported\n");
        }
    }
}

TEST(GpSessionTick, SnapshotRacerEntriesAndPans) {
    racing_course* c = racing_course_shared();
    ASSERT_NE(c, nullptr);
    const orvane_race_rules* rules[4];
    uint8_t slots[4];
    ASSERT_TRUE(split_players(c, rules, slots));
    auto s = gp_new_session();
    ASSERT_EQ(orvane_gp_race_session_init_locals(s.get(), rules, slots, 3, 0, 0), 0);
    // Selecting player 2 shows that the snapshot leaves out the active player and not always racer
    // 0.
    ASSERT_EQ(orvane_gp_race_session_select_local(s.get(), 2), 0);
    auto snap = std::make_unique<orvane_gp_race_snapshot>();
    EXPECT_EQ(orvane_gp_race_session_snapshot(nullptr, snap.get()), 1);
    EXPECT_EQ(orvane_gp_race_session_snapshot(s.get(), nullptr), 1);
    ASSERT_EQ(orvane_gp_race_session_snapshot(s.get(), snap.get()), 0);
    // The seven entries are the other racers in roster order, so with player 2 active, entry 2 is
    // racer 3.
    const uint32_t listed[7] = {0, 1, 3, 4, 5, 6, 7};
    for (int e = 0; e < 7; ++e) {
        SCOPED_TRACE(e);
        const orvane_gp_racer& r = s->roster.racers[listed[e]];
        EXPECT_EQ(snap->racers[e].position_x_q16, r.position_x_q16);
        // Entries 0 and 1 are the two other local players, and only these are visible; the
        // remaining entries also have a pan of 0.
        EXPECT_EQ(snap->racers[e].visible, e < 2 ? 1 : 0);
        if (e >= 2) {
            EXPECT_EQ(snap->racers[e].pan, 0);
        }
    }
    ASSERT_EQ(orvane_gp_race_session_select_local(s.get(), 0), 0);

    // The pan: exactly behind takes +level unless the tie flag is set; a short table fails.
    int16_t table[33 * 33];
    // Every cell holds its own index, so the pan in the snapshot tells which cell was read: 552 is
    // row 16, column 24.
    for (int i = 0; i < 33 * 33; ++i) table[i] = static_cast<int16_t>(i);
    s->driver_tables.pan_table = table;
    s->driver_tables.pan_table_count = 33 * 33;
    // With player 0 active again, racer 1 becomes the first entry of the snapshot.
    orvane_gp_racer& other = s->roster.racers[1];
    other.position_x_q16 = s->driver.position.position_x_q16;
    other.position_y_q16 = s->driver.position.position_y_q16 + 0x1000000;  // 256 pixels below
    other.speed_q16 = 0x4000000;                                           // level 8
    uint16_t toward_player = 0;
    ASSERT_EQ(orvane_driver_vector_effect_source_angle(0, -16, &toward_player), 0);
    // Half a turn is added to the angle toward the player; the cast back to 16 bits wraps the sum
    // round the circle.
    other.heading = static_cast<uint16_t>(toward_player + 0x8000);  // pointing exactly away
    struct row {
        uint8_t tie;
        int16_t pan;
    };
    // Column 16 is the middle. Level 8 moves the column to 24 without the tie flag and to 8 with
    // it, so the flag picks the side when the angle itself can't.
    for (const row r : {row{0, 16 * 33 + 24}, row{1, 16 * 33 + 8}}) {
        s->pan_tie = r.tie;
        ASSERT_EQ(orvane_gp_race_session_snapshot(s.get(), snap.get()), 0);
        EXPECT_EQ(snap->racers[0].pan, r.pan) << "tie " << int(r.tie);
    }
    // A player thrown far off the map: the distance to the rival is beyond 32-bit 16.16, and the
    // rival still pans as straight below.
    s->pan_tie = 0;
    s->driver.position.position_y_q16 = -0x7C000000;
    other.position_y_q16 = 0x3000000;
    ASSERT_EQ(orvane_gp_race_session_snapshot(s.get(), snap.get()), 0);
    EXPECT_EQ(snap->racers[0].pan, 16 * 33 + 24);
    // One cell fewer than the 1089 that 33 rows of 33 need; the snapshot then fails with 2, while
    // missing pointers gave 1.
    s->driver_tables.pan_table_count = 1088;
    EXPECT_EQ(orvane_gp_race_session_snapshot(s.get(), snap.get()), 2);
}
