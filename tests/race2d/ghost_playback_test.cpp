// Ghost playback on the synthetic loop: the compatibility refusals (the course compared by its
// low byte), recorded input followed by no input, a player's captured run replayed to the same
// finish, pause and restart.
#include "race2d/ghost_playback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "race2d/driving_aids.h"
#include "race2d/time_trial_snapshot.h"
#include "support/time_trial_loop.h"

namespace {

// A finished record of course 1, slot 0, holding `words`.
std::unique_ptr<orvane_time_trial_ghost_record> record_of(const std::vector<uint16_t>& words, uint32_t time = 900) {
    // Builds the record in the order the other tests rely on: init, a time that is not 0, since
    // playback refuses time 0, and then the input words.
    auto record = std::make_unique<orvane_time_trial_ghost_record>();
    orvane_time_trial_ghost_record_init(record.get(), 0, 1);
    orvane_time_trial_ghost_record_set_time(record.get(), time);
    orvane_time_trial_ghost_encoder encoder{};
    // The encoder writes straight into the record's own stream, and the record is used afterwards
    // without any closing step.
    EXPECT_EQ(orvane_time_trial_ghost_encoder_init(&encoder, record->stream, sizeof record->stream), 1);
    for (uint16_t w : words) EXPECT_EQ(orvane_time_trial_ghost_encoder_append(&encoder, w), 1);
    return record;
}

// Turns a race's state into plain bytes, so that two races, or one race before and after a call,
// can be compared as a whole with one check.
std::vector<uint8_t> snapshot_bytes(const orvane_recovered_time_trial& race) {
    auto snapshot = std::make_unique<orvane_time_trial_snapshot>();
    EXPECT_EQ(orvane_recovered_time_trial_snapshot(&race, snapshot.get()), 0);
    const auto* p = reinterpret_cast<const uint8_t*>(snapshot.get());
    return std::vector<uint8_t>(p, p + sizeof *snapshot);
}

TEST(GhostPlayback, StatusNames) {
    EXPECT_STREQ(orvane_time_trial_ghost_playback_status_name(0), "ok");
    EXPECT_STREQ(orvane_time_trial_ghost_playback_status_name(1), "invalid_argument");
    EXPECT_STREQ(orvane_time_trial_ghost_playback_status_name(2), "incompatible_record");
    EXPECT_STREQ(orvane_time_trial_ghost_playback_status_name(3), "runtime_error");
    // 4 and -1 lie on either side of the known range 0 to 3 and share one fallback name.
    EXPECT_STREQ(orvane_time_trial_ghost_playback_status_name(4), "invalid_status");
    EXPECT_STREQ(orvane_time_trial_ghost_playback_status_name(-1), "invalid_status");
}

TEST(GhostPlayback, IncompatibleRecordsLeaveThePlaybackAsItWas) {
    auto loop = time_trial_loop_make(1, 1);
    auto playback = std::make_unique<orvane_time_trial_ghost_playback>();
    auto record = record_of({0x8000, 0x8000});
    // A missing argument gives status 1, which is kept apart from status 2 for a record that does
    // not fit the race.
    EXPECT_EQ(orvane_time_trial_ghost_playback_init(nullptr, loop->rules.get(), record.get()), 1);
    EXPECT_EQ(orvane_time_trial_ghost_playback_init(playback.get(), nullptr, record.get()), 1);
    EXPECT_EQ(orvane_time_trial_ghost_playback_init(playback.get(), loop->rules.get(), nullptr), 1);

    // Each row spoils one thing in a matching pair of rules and record, so the refusal can come
    // from that one difference.
    struct refusal {
        const char* what;
        void (*change)(orvane_race_rules&, orvane_time_trial_ghost_record&);
    } refusals[] = {
        {"time 0", [](orvane_race_rules&, orvane_time_trial_ghost_record& r) {
             orvane_time_trial_ghost_record_set_time(&r, 0);
         }},
        {"another course", [](orvane_race_rules& rules, orvane_time_trial_ghost_record&) {
             rules.setup.record_key.words[0] = 2;
         }},
        {"a course whose low byte differs", [](orvane_race_rules& rules, orvane_time_trial_ghost_record&) {
             // 0x102 has low byte 2 while the record holds 1. It is the counterpart of 0x101
             // below, whose low byte is 1 and which is accepted.
             rules.setup.record_key.words[0] = 0x102;
         }},
        {"another driver slot", [](orvane_race_rules& rules, orvane_time_trial_ghost_record&) {
             rules.setup.record_key.words[6] = 3;
         }},
        {"another roster driver", [](orvane_race_rules&, orvane_time_trial_ghost_record& r) {
             orvane_time_trial_ghost_record_set_roster_driver(&r, 20);
         }},
    };
    std::vector<uint8_t> before(sizeof *playback, 0xA5);
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        // Both the rules and the record are copied for each case, so one change cannot leak into
        // the next case or into the accepted calls after the loop.
        orvane_race_rules rules = *loop->rules;
        auto changed = std::make_unique<orvane_time_trial_ghost_record>(*record);
        r.change(rules, *changed);
        // Fills the playback with a known pattern before the call, so that even a partial write
        // before the refusal is noticed.
        std::memset(static_cast<void*>(playback.get()), 0xA5, sizeof *playback);
        EXPECT_EQ(orvane_time_trial_ghost_playback_init(playback.get(), &rules, changed.get()), 2);
        EXPECT_EQ(std::memcmp(playback.get(), before.data(), before.size()), 0);
    }

    // The record keeps only the course's low byte: course 0x101 races the ghost of byte 1.
    orvane_race_rules high = *loop->rules;
    high.setup.record_key.words[0] = 0x101;
    EXPECT_EQ(orvane_time_trial_ghost_playback_init(playback.get(), &high, record.get()), 0);
    EXPECT_EQ(orvane_time_trial_ghost_playback_init(playback.get(), loop->rules.get(), record.get()), 0);
    EXPECT_EQ(playback->race.ghost_recording, 0) << "a ghost does not capture a ghost";

    // The record may lie inside the playback itself.
    EXPECT_EQ(orvane_time_trial_ghost_playback_init(playback.get(), loop->rules.get(), &playback->record), 0);
    EXPECT_EQ(std::memcmp(&playback->record, record.get(), sizeof *record), 0);
}

TEST(GhostPlayback, RecordedWordsThenNoInput) {
    auto loop = time_trial_loop_make(1, 1);
    std::vector<uint16_t> words;
    // The 60 words are 30 of no input, 10 of 0x8000 and 20 of 0x8100, so the replay has to follow
    // changes of input and not just repeat one word.
    for (int i = 0; i < 40; ++i) words.push_back(i < 30 ? 0 : 0x8000);
    for (int i = 0; i < 20; ++i) words.push_back(0x8100);
    const uint32_t n = static_cast<uint32_t>(words.size());
    auto record = record_of(words);
    auto playback = std::make_unique<orvane_time_trial_ghost_playback>();
    ASSERT_EQ(orvane_time_trial_ghost_playback_init(playback.get(), loop->rules.get(), record.get()), 0);

    // The same words fed straight to a race, then 0.
    auto twin = std::make_unique<orvane_recovered_time_trial>();
    ASSERT_EQ(orvane_recovered_time_trial_init(twin.get(), loop->rules.get()), 0);
    uint32_t phase = 0;
    uint32_t twin_phase = 0;
    // Runs 30 ticks past the last word, to cover the stretch where the playback has to supply 0 by
    // itself.
    for (uint32_t k = 0; k < n + 30; ++k) {
        ASSERT_EQ(orvane_time_trial_ghost_playback_tick(playback.get(), &phase), 0);
        ASSERT_EQ(orvane_recovered_time_trial_tick_source(twin.get(), k < n ? words[k] : 0, &twin_phase), 0);
        EXPECT_EQ(phase, twin_phase);
        // The count stops at 60, the number of recorded words, although the race keeps running.
        EXPECT_EQ(playback->ticks_played, k < n ? k + 1 : n) << "tick " << k;
        // The flag is still 0 on the tick that plays the last word (k = 59) and becomes 1 on the
        // first tick that finds none (k = 60).
        EXPECT_EQ(playback->input_exhausted, k < n ? 0 : 1) << "tick " << k;
    }
    // After 90 ticks the full states match, which is a stronger check than the phase compared on
    // each tick.
    EXPECT_EQ(snapshot_bytes(playback->race), snapshot_bytes(*twin));

    // Restart plays the same record from its start.
    ASSERT_EQ(orvane_time_trial_ghost_playback_restart(playback.get()), 0);
    EXPECT_EQ(playback->ticks_played, 0u);
    EXPECT_EQ(playback->input_exhausted, 0);
    EXPECT_EQ(playback->race.ghost_recording, 0);
    // The twin restarts too, so the second comparison is between two restarted races and not
    // between a restarted and a new one.
    ASSERT_EQ(orvane_recovered_time_trial_restart(twin.get()), 0);
    for (uint32_t k = 0; k < n; ++k) {
        ASSERT_EQ(orvane_time_trial_ghost_playback_tick(playback.get(), &phase), 0);
        ASSERT_EQ(orvane_recovered_time_trial_tick_source(twin.get(), words[k], &twin_phase), 0);
    }
    EXPECT_EQ(playback->ticks_played, n);
    EXPECT_EQ(snapshot_bytes(playback->race), snapshot_bytes(*twin));
    EXPECT_EQ(orvane_time_trial_ghost_playback_restart(nullptr), 1);
    // The phase pointer is required even when the playback itself is valid.
    EXPECT_EQ(orvane_time_trial_ghost_playback_tick(playback.get(), nullptr), 1);
    EXPECT_EQ(orvane_time_trial_ghost_playback_pause(nullptr, 1), 1);
}

TEST(GhostPlayback, PausedWhileRacingReportsPhaseZero) {
    auto loop = time_trial_loop_make(1, 1);
    // 200 words are far more than the 11 played here, so running out of input plays no part in the
    // result.
    auto record = record_of(std::vector<uint16_t>(200, 0x8000));
    auto playback = std::make_unique<orvane_time_trial_ghost_playback>();
    ASSERT_EQ(orvane_time_trial_ghost_playback_init(playback.get(), loop->rules.get(), record.get()), 0);
    uint32_t phase = 0;
    for (int k = 0; k < 10; ++k) ASSERT_EQ(orvane_time_trial_ghost_playback_tick(playback.get(), &phase), 0);
    // The race must really be in phase 2 before the pause; otherwise the 0 reported below would
    // prove nothing.
    ASSERT_EQ(phase, 2u);
    const std::vector<uint8_t> before = snapshot_bytes(playback->race);
    ASSERT_EQ(orvane_time_trial_ghost_playback_pause(playback.get(), 1), 0);
    // A marker that no tick here reports, so the 0 read afterwards must have been written by the
    // paused tick.
    phase = 77;
    EXPECT_EQ(orvane_time_trial_ghost_playback_tick(playback.get(), &phase), 0);
    EXPECT_EQ(phase, 0u);
    // A paused tick returns success but uses up no recorded word, so the input stays in step with
    // the race after the pause.
    EXPECT_EQ(playback->ticks_played, 10u);
    EXPECT_EQ(snapshot_bytes(playback->race), before) << "nothing runs while paused";
    ASSERT_EQ(orvane_time_trial_ghost_playback_pause(playback.get(), 0), 0);
    EXPECT_EQ(orvane_time_trial_ghost_playback_tick(playback.get(), &phase), 0);
    EXPECT_EQ(phase, 2u);
    // The first tick after the pause plays word 11, with none skipped.
    EXPECT_EQ(playback->ticks_played, 11u);
}

// The parameter is the route mode of the loop; each mode gets its own captured run and replay.
class GhostPlaybackOfACapturedRun : public ::testing::TestWithParam<uint32_t> {};

TEST_P(GhostPlaybackOfACapturedRun, FinishesOnTheSameTickWithTheSameTime) {
    auto loop = time_trial_loop_make(GetParam(), 1);
    auto player = std::make_unique<orvane_recovered_time_trial>();
    ASSERT_EQ(orvane_recovered_time_trial_init(player.get(), loop->rules.get()), 0);
    uint32_t phase = 0;
    uint32_t ticks = 0;
    // The limit turns a run that does not finish into a failed check below, not an endless loop.
    while (player->runtime.session.phase != ORVANE_RACE_PHASE_FINISHED && ticks < 20000) {
        // The steering aid drives the kart while the race is on; in the other phases the word is
        // 0, as if nobody touched the controls.
        const uint16_t word = player->runtime.session.phase == ORVANE_RACE_PHASE_RACING
                                  ? orvane_recovered_race_smoke_control(&player->runtime)
                                  : 0;
        ASSERT_EQ(orvane_recovered_time_trial_tick_source(player.get(), word, &phase), 0);
        ++ticks;
    }
    ASSERT_EQ(player->runtime.session.phase, ORVANE_RACE_PHASE_FINISHED);
    auto ghost = std::make_unique<orvane_time_trial_ghost_record>();
    // The finished race writes its captured run into the record as raw bytes, which is why the
    // typed record is passed through a byte pointer.
    ASSERT_EQ(orvane_recovered_time_trial_ghost_candidate(player.get(), reinterpret_cast<uint8_t*>(ghost.get())), 1);
    // The total comes from the session itself and is the reference for both the time in the record
    // and the time of the replay.
    const uint32_t total = orvane_race_session_total_ticks(&player->runtime.session);
    EXPECT_EQ(orvane_time_trial_ghost_record_time(ghost.get()), total);

    auto playback = std::make_unique<orvane_time_trial_ghost_playback>();
    // The captured record passes the compatibility checks unchanged, because it was made with the
    // same rules that it is played against.
    ASSERT_EQ(orvane_time_trial_ghost_playback_init(playback.get(), loop->rules.get(), ghost.get()), 0);
    uint32_t played = 0;
    // Allows 100 ticks more than the player needed, so a replay that drifts apart ends the loop
    // and fails on the counts below.
    while (playback->race.runtime.session.phase != ORVANE_RACE_PHASE_FINISHED && played < ticks + 100) {
        ASSERT_EQ(orvane_time_trial_ghost_playback_tick(playback.get(), &phase), 0);
        ++played;
    }
    // Finishing on the very same tick shows that the recorded input alone is enough to reproduce
    // the run.
    EXPECT_EQ(played, ticks);
    EXPECT_EQ(playback->ticks_played, ticks) << "the capture includes the finishing tick";
    EXPECT_EQ(orvane_race_session_total_ticks(&playback->race.runtime.session), total);
    // A finished playback stands still.
    const std::vector<uint8_t> finished = snapshot_bytes(playback->race);
    // Ticking after the finish is not an error: the call returns 0 and reports phase 3, and the
    // state stays byte for byte the same.
    EXPECT_EQ(orvane_time_trial_ghost_playback_tick(playback.get(), &phase), 0);
    EXPECT_EQ(phase, 3u);
    EXPECT_EQ(snapshot_bytes(playback->race), finished);
}

// Both route modes are run because the steering aid picks its target differently in each: the next
// route point in mode 1, the driver's current zone in mode 2.
INSTANTIATE_TEST_SUITE_P(RouteModes, GhostPlaybackOfACapturedRun, ::testing::Values(1u, 2u));

}  // namespace
