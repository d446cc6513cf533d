/*
 * Checks the Time Trial operations one call at a time instead of driving whole races. One course
 * is opened on first use and shared, and the tests build their own races from its rules, which
 * they read through a const reference. No tick runs here: a test writes phases, flags and
 * positions straight into its race, calls the step it is about and looks at the fields afterwards.
 * Refused calls are told apart by status, and a refused rescue must also leave every byte of the
 * race as it was.
 */
#include "race2d/time_trial.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "support/synthetic_course.h"

namespace {

// Keeps the pack next to the race opened from it, so whatever the opened race refers to in the
// pack lives as long as it does.
struct opened_course {
    std::unique_ptr<synthetic_course_pack> pack;
    synthetic_course_race opened;
};

// The first call builds the course and later calls return the same one. It is never deleted, so
// references to its rules stay good until the process ends. Tests must copy the rules before
// changing them.
const opened_course& course() {
    static const opened_course* c = [] {
        auto* o = new opened_course;
        o->pack = synthetic_course_pack_make(synthetic_course_full_spec());
        o->opened = synthetic_course_open(*o->pack);
        return o;
    }();
    return *c;
}

// Uses EXPECT because a gtest ASSERT returns without a value and so cannot stand in a function
// that returns the race.
std::unique_ptr<orvane_recovered_time_trial> started(const orvane_race_rules& rules) {
    auto race = std::make_unique<orvane_recovered_time_trial>();
    EXPECT_EQ(orvane_recovered_time_trial_init(race.get(), &rules), 0);
    return race;
}

TEST(TimeTrialInit, StartsFromTheRules) {
    ASSERT_EQ(course().pack->status, 0);
    ASSERT_EQ(course().opened.status, 0);
    const orvane_race_rules& rules = *course().opened.rules;
    auto race = started(rules);
    EXPECT_EQ(race->runtime.session.phase, ORVANE_RACE_PHASE_COUNTDOWN);
    EXPECT_EQ(race->lap_hud_pending, 1);
    EXPECT_EQ(race->lap_hud_displayed, 1);
    EXPECT_EQ(race->mushrooms_remaining, 3);
    EXPECT_EQ(race->ghost_recording, 1);
    EXPECT_EQ(race->driver.impact_anchor_x, 120);
    EXPECT_EQ(race->driver.impact_anchor_y, 140);
    EXPECT_EQ(race->driver.impact_anchor_depth, 256);
    // Only bit 15 is tested, so the other steering flags may hold anything.
    EXPECT_EQ(race->driver.steering.steering_state_flags & 0x8000u, 0x8000u);
    EXPECT_EQ(race->driver.hazards_enabled, 1);
    EXPECT_EQ(race->driver.water_enabled, 1);
    EXPECT_EQ(race->driver.recovery_event_flags & 3u, 3u);
    EXPECT_EQ(race->scene_clock, 0u);
    // The runtime points back into the race that holds it. A race copied byte by byte would still
    // point to the first race's driver, so a copy serves for comparison but not for ticking.
    EXPECT_EQ(race->runtime.driver, &race->driver);
}

// Status 1 means that an argument or a rule was refused before the start, and status 2 that the
// runtime itself would not start, as with a lap count of 0.
TEST(TimeTrialInit, Refusals) {
    const orvane_race_rules& base = *course().opened.rules;
    auto race = std::make_unique<orvane_recovered_time_trial>();
    EXPECT_EQ(orvane_recovered_time_trial_init(nullptr, &base), 1);
    EXPECT_EQ(orvane_recovered_time_trial_init(race.get(), nullptr), 1);

    // Static, so that the captureless lambdas below can name it and still convert to plain
    // function pointers. It has 65 real entries, so the refusal comes from the count and not from
    // a short array.
    static orvane_hazard_crab crabs[65] = {};
    struct row {
        const char* what;
        void (*change)(orvane_race_rules&, orvane_mushroom_rules&);
        int status;
    } rows[] = {
        {"family count 65", [](orvane_race_rules& r, orvane_mushroom_rules&) {
             r.actor_lists.crabs = crabs;
             r.actor_lists.crab_count = 65;
         },
         1},
        {"count 1 with a null pointer", [](orvane_race_rules& r, orvane_mushroom_rules&) {
             r.actor_lists.crabs = nullptr;
             r.actor_lists.crab_count = 1;
         },
         1},
        {"count 0 with a null pointer", [](orvane_race_rules& r, orvane_mushroom_rules&) {
             // A null list is accepted as long as its count is 0; the row before shows the same
             // pointer refused with a count of 1.
             r.actor_lists.crabs = nullptr;
             r.actor_lists.crab_count = 0;
         },
         0},
        {"missing mushroom rules", [](orvane_race_rules& r, orvane_mushroom_rules&) {
             r.driver_tables.mushroom_rules = nullptr;
         },
         1},
        {"mushroom boost ticks 0", [](orvane_race_rules& r, orvane_mushroom_rules& m) {
             m.boost_ticks = 0;
             // The changed mushroom rules count only once the copied race rules point to them;
             // without this line the init would still read the base table and succeed.
             r.driver_tables.mushroom_rules = &m;
         },
         1},
        {"mushroom max speed above the cap", [](orvane_race_rules& r, orvane_mushroom_rules& m) {
             // Read as 16.16 fixed point this is 2016 and 1/65536, the smallest step above
             // 0x7E00000.
             m.max_speed_q16 = 0x7E00001;
             r.driver_tables.mushroom_rules = &m;
         },
         1},
        {"single actor ticks are not tested", [](orvane_race_rules& r, orvane_mushroom_rules& m) {
             m.single_actor_ticks = 0;
             r.driver_tables.mushroom_rules = &m;
         },
         0},
        {"a failed runtime start", [](orvane_race_rules& r, orvane_mushroom_rules&) { r.setup.lap_count = 0; }, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Every row starts from its own copies of the base rules, so one row's change cannot reach
        // the next. The race is reused, so an init must also work after an earlier one was
        // refused.
        auto rules = std::make_unique<orvane_race_rules>(base);
        orvane_mushroom_rules mushroom = *base.driver_tables.mushroom_rules;
        r.change(*rules, mushroom);
        EXPECT_EQ(orvane_recovered_time_trial_init(race.get(), rules.get()), r.status);
    }
}

// One race is made dirty and restarted, while an untouched twin from the same rules shows what the
// start looks like.
TEST(TimeTrialRestart, ReturnsToTheStartKeepingTheOwnersFields) {
    const orvane_race_rules& rules = *course().opened.rules;
    auto fresh = started(rules);
    auto race = started(rules);
    orvane_script_race_hooks hooks{};
    race->script_hooks = &hooks;
    race->presentation_ticks = 77;
    race->presentation_ticks_previous = 76;
    race->scene_clock = 900;
    race->mushrooms_remaining = 0;
    race->paused = 1;
    race->ghost_recording = 0;
    race->item_release_latch = 1;
    race->hazard_effect_72 = 3;
    race->finish_camera_phase = 10;
    race->finish_camera_active = 1;
    race->fantel_attacks[3].active = 1;
    race->driver.position.position_x_q16 += 5 << 16;
    race->main_visual_rng_state = 1234;
    ASSERT_EQ(orvane_recovered_time_trial_restart(race.get()), 0);
    EXPECT_EQ(race->scene_clock, 0u);
    EXPECT_EQ(race->mushrooms_remaining, 3);
    EXPECT_EQ(race->paused, 0);
    EXPECT_EQ(race->ghost_recording, 1);
    EXPECT_EQ(race->ghost_encoder.ticks, 0u);
    EXPECT_EQ(race->item_release_latch, 0);
    EXPECT_EQ(race->hazard_effect_72, 0);
    EXPECT_EQ(race->finish_camera_phase, 0);
    EXPECT_EQ(race->finish_camera_active, 0);
    EXPECT_EQ(race->fantel_attacks[3].active, 0);
    EXPECT_EQ(race->main_visual_rng_state, fresh->main_visual_rng_state);
    // Compares the whole driver, so a field that a restart forgets fails here even if no line
    // above names it. It also means the driver holds no address inside its own race, as the two
    // races lie at different places.
    EXPECT_EQ(std::memcmp(&race->driver, &fresh->driver, sizeof(orvane_driver)), 0);
    EXPECT_EQ(std::memcmp(&race->ghost_record, &fresh->ghost_record, sizeof(race->ghost_record)), 0);
    EXPECT_EQ(race->runtime.session.phase, ORVANE_RACE_PHASE_COUNTDOWN);
    // Kept.
    EXPECT_EQ(race->script_hooks, &hooks);
    EXPECT_EQ(race->presentation_ticks, 77u);
    EXPECT_EQ(race->presentation_ticks_previous, 76u);
    EXPECT_EQ(orvane_recovered_time_trial_restart(nullptr), 1);
}

TEST(TimeTrialRescue, RefusedWhilePausedInTheCountdownOrInLava) {
    const orvane_race_rules& rules = *course().opened.rules;
    struct row {
        const char* what;
        void (*prepare)(orvane_recovered_time_trial&);
    } rows[] = {
        {"countdown", [](orvane_recovered_time_trial&) {}},
        {"paused", [](orvane_recovered_time_trial& r) {
             // The phase is set by hand so that the refusal comes from the pause and not from the
             // countdown, which refuses by itself in the first row. The lava and water rows do the
             // same.
             r.runtime.session.phase = ORVANE_RACE_PHASE_RACING;
             orvane_recovered_time_trial_set_paused(&r, 1);
         }},
        {"in lava", [](orvane_recovered_time_trial& r) {
             r.runtime.session.phase = ORVANE_RACE_PHASE_RACING;
             r.driver.hazard_kind = 2;
         }},
        {"sinking in water", [](orvane_recovered_time_trial& r) {
             r.runtime.session.phase = ORVANE_RACE_PHASE_RACING;
             // This row sets both the water flag and hop mode 3; neither is tried alone.
             r.driver.water_active = 1;
             r.driver.motion.hop_mode = 3;
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        auto race = started(rules);
        r.prepare(*race);
        auto before = std::make_unique<orvane_recovered_time_trial>();
        // The copy is only compared, never run. Its runtime still points to the original driver,
        // which is just what the byte comparison needs.
        std::memcpy(static_cast<void*>(before.get()), race.get(), sizeof(*race));
        EXPECT_EQ(orvane_recovered_time_trial_rescue(race.get()), 3);
        EXPECT_EQ(std::memcmp(before.get(), race.get(), sizeof(*race)), 0);
    }
    EXPECT_EQ(orvane_recovered_time_trial_rescue(nullptr), 1);
}

TEST(TimeTrialRescue, RacingRescueChargesThePenaltyAndVoidsTheGhost) {
    const orvane_race_rules& rules = *course().opened.rules;
    auto race = started(rules);
    race->runtime.session.phase = ORVANE_RACE_PHASE_RACING;
    // The serial and the cue count must outlive the rescue, while the item request, the previous
    // buttons and the boundary exit set below must be cleared by it.
    race->driver.sound_request.serial = 41;
    race->driver.charged_audio_cue_count = 9;
    race->driver.item_requests_b2 = 0x8000;
    race->previous_buttons = 5;
    race->runtime.boundary_exit = 1;
    const uint32_t before = race->runtime.session.elapsed_ticks;
    // The tick's own rescue keeps the capture.
    ASSERT_EQ(apply_rescue(race.get(), 0), 0);
    EXPECT_EQ(race->ghost_recording, 1);
    EXPECT_EQ(race->runtime.boundary_exit, 0);
    EXPECT_EQ(race->previous_buttons, 0);
    EXPECT_EQ(race->driver.item_requests_b2, 0);
    EXPECT_EQ(race->driver.sound_request.serial, 41u);
    EXPECT_EQ(race->driver.charged_audio_cue_count, 9u);
    EXPECT_EQ(race->driver.position.position_x_q16, race->runtime.session.rescue_x_q16);
    EXPECT_EQ(race->driver.kart.heading, static_cast<int16_t>(race->runtime.session.rescue_heading));
    // The penalty is added to the race clock itself, so a rescue costs time even though no tick
    // has run.
    EXPECT_EQ(race->runtime.session.elapsed_ticks, before + rules.setup.rescue_penalty_ticks);
    // The player's rescue does not.
    ASSERT_EQ(orvane_recovered_time_trial_rescue(race.get()), 0);
    EXPECT_EQ(race->ghost_recording, 0);
    // Both rescues count, the tick's own and the player's.
    EXPECT_EQ(race->runtime.session.rescue_count, 2u);
}

struct hook_log {
    std::vector<uint16_t> asked;
    uint16_t answer = 1;
    int after_ticks = 0;
};

// The context is the hook_log given as the first hooks field. A Time Trial has a single kart, so
// the index must be 0.
uint16_t answer_item(void* context, size_t kart, uint16_t item) {
    auto* log = static_cast<hook_log*>(context);
    EXPECT_EQ(kart, 0u);
    log->asked.push_back(item);
    return log->answer;
}

TEST(TimeTrialMushroomHook, AsksByMushroomsLeftAndCancelsOnZero) {
    const orvane_race_rules& rules = *course().opened.rules;
    auto race = started(rules);
    EXPECT_EQ(script_cancels_mushroom(race.get()), 0);  // no hooks: never cancelled
    hook_log log;
    // The fields go in order: context, after-tick hook, item hook and one more left null. The race
    // keeps a pointer, so later changes to hooks and log take effect at once.
    orvane_script_race_hooks hooks{&log, nullptr, answer_item, nullptr};
    race->script_hooks = &hooks;
    for (uint8_t left : {3, 2, 1}) {
        race->mushrooms_remaining = left;
        EXPECT_EQ(script_cancels_mushroom(race.get()), 0);
    }
    // The item asked about depends on the mushrooms left: 3 gives 0x1008, 2 gives 0x100F and 1
    // gives 0x100E.
    EXPECT_EQ(log.asked, (std::vector<uint16_t>{0x1008, 0x100F, 0x100E}));
    log.answer = 0;
    EXPECT_EQ(script_cancels_mushroom(race.get()), 1);
    log.answer = 0x1000;  // a replacement counts as going ahead
    EXPECT_EQ(script_cancels_mushroom(race.get()), 0);
    hooks.item_use = nullptr;
    EXPECT_EQ(script_cancels_mushroom(race.get()), 0);
}

TEST(TimeTrialPauseAndCandidate, Basics) {
    const orvane_race_rules& rules = *course().opened.rules;
    auto race = started(rules);
    EXPECT_EQ(orvane_recovered_time_trial_set_paused(race.get(), 7), 0);
    // Any nonzero argument is stored as 1, so 7 does not end up in the field.
    EXPECT_EQ(race->paused, 1);
    EXPECT_EQ(orvane_recovered_time_trial_set_paused(race.get(), 0), 0);
    EXPECT_EQ(race->paused, 0);
    EXPECT_EQ(orvane_recovered_time_trial_set_paused(nullptr, 1), 1);
    // The 0xEE filler shows whether the call wrote to the buffer: a race that has not finished
    // returns 0 and leaves the first byte alone.
    std::vector<uint8_t> out(4096, 0xEE);
    EXPECT_EQ(orvane_recovered_time_trial_ghost_candidate(race.get(), out.data()), 0);  // not finished
    EXPECT_EQ(out[0], 0xEE);
}

TEST(TimeTrialFinishCamera, FreezesAtTheFirstGroundedTick) {
    const orvane_race_rules& rules = *course().opened.rules;
    auto race = started(rules);
    orvane_finish_asset finish{};
    finish.distance_step = 1;
    finish.end_distance = 32768;
    finish.hold_ticks = 1;
    finish.end_ticks = 1;
    finish.rank_limit = 7;
    // The race holds a pointer to this local asset, so the change of rank_limit at the end is seen
    // without setting it again.
    race->finish_asset = &finish;
    ASSERT_EQ(tick_character_camera(race.get()), 1);
    // Before the finish the call succeeds but leaves the camera phase at 0.
    EXPECT_EQ(race->finish_camera_phase, 0);
    race->runtime.session.phase = ORVANE_RACE_PHASE_FINISHED;
    race->driver.motion.hop_mode = 1;
    race->driver.position.position_z_q16 = 0x50000;  // 5 pixels up: vertical 10
    ASSERT_EQ(tick_character_camera(race.get()), 1);
    // With the race over but the kart still in the air, the camera waits in phase 8 and is not
    // active yet.
    EXPECT_EQ(race->finish_camera_phase, 8);
    EXPECT_EQ(race->finish_camera_active, 0);
    EXPECT_EQ(race->finish_camera_vertical, 10);
    race->driver.motion.hop_mode = 0;
    race->driver.position.position_z_q16 = 0;
    // Taken before the landing tick, as this is the position the camera must freeze at.
    const int32_t x = race->driver.position.position_x_q16;
    ASSERT_EQ(tick_character_camera(race.get()), 1);
    EXPECT_EQ(race->finish_camera_phase, 10);
    EXPECT_EQ(race->finish_camera_active, 1);
    EXPECT_EQ(race->finish_camera_x, x);
    // The kart moves on by 40 pixels, but once in phase 10 the camera no longer follows it.
    race->driver.position.position_x_q16 += 40 << 16;
    ASSERT_EQ(tick_character_camera(race.get()), 1);
    EXPECT_EQ(race->finish_camera_x, x);  // stays
    // A limit of 7 passed above and 8 makes the call return 0, so the asset is checked even when
    // the camera is already frozen.
    finish.rank_limit = 8;
    EXPECT_EQ(tick_character_camera(race.get()), 0);
}

}  // namespace
