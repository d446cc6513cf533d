// The 3D course host's audio view (both sides: the local race and the Time Trial with its
// replay) and the race modes' presentation publishing, on host records set up directly over
// host3d.pack with the race built straight from the race record's own set-up.
#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "race3d/time_trial.h"
#include "support/course3d_tables.h"
#include "support/host3d_pack.h"
#include "support/hud_payloads.h"
#include "support/kart_test_rules.h"

namespace {

// Default course of world(). The Time Trial, VS, Quick and GP tests here run on it, and
// LocalRaceSide counts on it declaring no actors, so an actor added to this course in the pack
// would turn its null hazard_events check around.
constexpr uint32_t kCourse = 101;
constexpr uint32_t kBattleArena = 105;
constexpr uint32_t kSoundSetKind = 114;
// Two ids, so that a test can ask for one set while the other is also in the pack:
// TimeTrialFieldByField refers to 41 and the property table to 77, and reporting the first set
// found would fail one of them.
constexpr uint32_t kSoundSets[] = {41, 77};  // sound-set sections the courses may reference

struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};

// The host is created from a pointer to pack.view, so pack is declared first: members are
// destroyed in reverse order, which closes the host while the pack still exists.
struct World {
    c3d_pack pack;
    std::unique_ptr<orvane_course_3d_host, HostDeleter> host;
    orvane_course_3d_host* h() { return host.get(); }
};

// `course` with `edit` applied, selected in a fresh active host, beside two sound sets.
std::unique_ptr<World> world(const std::function<void(c3d_course&)>& edit = {}, uint32_t course = kCourse) {
    // The world lives on the heap because the host is created with the address of pack.view inside
    // it. Returning a World by value could move that address, which the audio view hands out again
    // as v.pack.
    auto w = std::make_unique<World>();
    std::vector<raw_pack_entry> entries = host3d_pack_entries([&](uint32_t id, c3d_course& c) {
        if (id == course && edit) edit(c);
    });
    for (const uint32_t id : kSoundSets) entries.push_back(hud_entry(kSoundSetKind, id, 3, hud_sound_set_payload()));
    c3d_pack_build(entries, w->pack);
    EXPECT_EQ(w->pack.status, 0);
    char message[256] = "";
    w->host.reset(orvane_course_3d_host_create(&w->pack.view, message, sizeof message));
    EXPECT_NE(w->host, nullptr) << message;
    // EXPECT_NE records the failure but does not leave the function, so the null host has to be
    // caught here before listing_count is read through it.
    if (!w->host) return w;
    orvane_course_3d_host* h = w->h();
    // `selected` is an index into the listing, not a course id. With 101 to 106 listed in order,
    // course 105 gives 4. An id that is not listed leaves the selection as the host created it.
    for (uint64_t i = 0; i < h->listing_count; ++i)
        if (h->listing[i].course_id == course) h->selected = i;
    // Opens the course at `selected`, so the index must be set first. The start helpers below
    // build their races on the h->course this call opens.
    EXPECT_EQ(host3d::select_course(h), 1) << h->error;
    h->views = 1;
    // No configuration or launch is run here; the fields are set by hand. The audio view answers 0
    // while `active` or `driving` is 0, so both are needed, and the start helpers set the second.
    h->active = 1;
    h->base_rules = template_kart_rules();
    h->kart_scale = 1.0;
    return w;
}

// A Time Trial of driver 3 on grid slot 0.
void start_trial(orvane_course_3d_host* h) {
    h->mode = ORVANE_MESH_MODE_TIME_TRIAL;
    h->driver = h->drivers[0] = 3;
    h->local_count = 1;
    h->racer_count = 1;
    char message[256] = "";
    ASSERT_EQ(orvane_mesh_time_trial_init(&h->trial_racer, &h->course, &h->base_rules, 0, message, sizeof message), 0)
        << message;
    // Reached only when the trial was built. A failed ASSERT returns from this helper alone and
    // the test carries on, so `driving` must not claim a race that was never initialised.
    h->driving = 1;
}

// A local race of `mode` with `humans` players among `racers`.
void start_race(orvane_course_3d_host* h, uint32_t mode, uint32_t humans, uint32_t racers) {
    h->mode = mode;
    h->local_count = humans;
    h->racer_count = racers;
    // Numbers from 20 upwards keep a driver apart from its racer index: racer 0 is driver 20, so a
    // view that reported the index in place of the driver would show 0.
    for (uint32_t i = 0; i < racers; ++i) h->drivers[i] = 20 + i;
    h->driver = h->drivers[0];
    char message[256] = "";
    // The race is built over the host's own course and base_rules. The audio view later returns
    // base_rules by address, so a temporary copy passed here would break the kart_rules check in
    // LocalRaceSide.
    ASSERT_EQ(orvane_mesh_race_init_mode(&h->race, &h->course, &h->base_rules, mode, humans, racers, nullptr, message,
                                         sizeof message),
              0)
        << message;
    h->driving = 1;
}

// Ticks only the race record, not the host, so what the host publishes changes only when publish()
// is called. The reports are local and dropped, which leaves h->audio_reports alone. The
// initialiser names four racers; array elements after the fourth are zero, so later racers get
// input 0.
void race_tick(orvane_course_3d_host* h, uint32_t input = 0x10000) {
    const uint32_t inputs[ORVANE_MESH_RACE_RACERS] = {input, input, input, input};
    uint8_t reports[ORVANE_MESH_RACE_RACERS][ORVANE_MESH_RACE_REPORT];
    char message[256] = "";
    ASSERT_EQ(orvane_mesh_race_tick(&h->race, inputs, reports, message, sizeof message), 0) << message;
}

// memset fills the padding between fields as well as the fields, so two views can be compared
// whole with memcmp. A non-zero byte also shows up a field that a call did not write.
orvane_course_3d_audio_view filled(uint8_t byte) {
    orvane_course_3d_audio_view v;
    std::memset(&v, byte, sizeof v);
    return v;
}

// ---- Audio view ----

TEST(AudioView, NothingWithoutADrivingRace) {
    auto w = world();
    orvane_course_3d_host* h = w->h();
    start_trial(h);
    // A refused call must return 0 and leave the caller's view alone. The 0xA5 pattern would
    // expose even a view that was merely cleared.
    const orvane_course_3d_audio_view untouched = filled(0xA5);
    struct Case {
        const char* name;
        uint8_t active, driving;
        bool null_host;
    };
    // Each case breaks one condition and keeps the other two, so a refusal can only come from the
    // condition named.
    const Case cases[] = {
        {"no host", 1, 1, true},
        {"inactive", 0, 1, false},
        {"not driving", 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h->active = c.active;
        h->driving = c.driving;
        orvane_course_3d_audio_view v = untouched;
        EXPECT_EQ(orvane_course_3d_host_audio(c.null_host ? nullptr : h, &v), 0);
        EXPECT_EQ(std::memcmp(&v, &untouched, sizeof v), 0);
    }
}

// Sets the host's fields to values that differ from each other, then checks that the view takes
// each from the right place. Pointers are compared by address: the view refers to the host's own
// records and does not copy them.
TEST(AudioView, TimeTrialFieldByField) {
    auto w = world([](c3d_course& c) {
        c.add_meta_property("tova:sound-set", ORVANE_COURSE_3D_PROPERTY_SECTION, kSoundSetKind, 41);
        // Tags every SURF row with sound 9, so the expected surface_sound does not depend on which
        // row the kart's floor_surface picks.
        for (uint32_t r = 0; r < c.rows("SURF"); ++r) c.add_row_property("SURF", r, 10, "tova:sound-surface", 0, 9);
    });
    orvane_course_3d_host* h = w->h();
    start_trial(h);
    h->engine_class = 2;
    h->paused = 1;
    h->gp_podium = 1;
    h->audio_reset_serial = 5;
    h->audio_tick = 321;
    h->audio_buttons[0] = 0x0042;
    // Racer 0's report runs from 0x10 to 0x1D while racer 1's is all 0xEE, so a view copied from
    // the wrong row fails on its first byte.
    for (uint8_t i = 0; i < 14; ++i) {
        h->audio_reports[0][i] = static_cast<uint8_t>(0x10 + i);
        h->audio_reports[1][i] = 0xEE;
    }
    h->sound_zone_count = 3;
    // surface_sound needs a kart on the ground and a tagged floor row. The second half of the test
    // clears `grounded` alone, leaves floor_surface at 0 and expects the sound to fall back to 0.
    h->trial_racer.run.kart.grounded = 1;
    h->trial_racer.run.kart.floor_surface = 0;

    orvane_course_3d_audio_view v = filled(0xA5);
    ASSERT_EQ(orvane_course_3d_host_audio(h, &v), 1);
    EXPECT_EQ(v.pack, &w->pack.view);
    EXPECT_EQ(v.racer_records, &h->trial_racer.run);
    EXPECT_EQ(v.racer_records_again, &h->trial_racer.run);
    EXPECT_EQ(v.kart_rules, h->trial_racer.rules);
    EXPECT_EQ(v.items, nullptr);  // items are off
    // In the Time Trial, item events come from actor_events and hazard events from hazard_events.
    // In a race, worlds.actor_events holds the hazard events instead, so the similar names are
    // easy to cross.
    EXPECT_EQ(v.item_events, &h->actor_events);
    EXPECT_EQ(v.actor_config, &h->actor_config);
    EXPECT_EQ(v.actor_world, &h->actors);
    EXPECT_EQ(v.drivers, h->drivers);
    EXPECT_EQ(v.local_mask, 0x01);
    for (uint8_t i = 0; i < 14; ++i) EXPECT_EQ(v.tick_report[i], 0x10 + i);
    EXPECT_EQ(v.reset_serial, 5u);
    EXPECT_EQ(v.audio_tick, 321u);
    EXPECT_EQ(v.course_id, kCourse);
    EXPECT_EQ(v.driver, 3u);
    EXPECT_EQ(v.mode, ORVANE_MESH_MODE_TIME_TRIAL);
    EXPECT_EQ(v.engine_class, 2u);
    EXPECT_EQ(v.music_kind, h->meta.music_kind);
    EXPECT_EQ(v.music_id, h->meta.music_id);
    EXPECT_EQ(v.laps, h->meta.laps);
    EXPECT_EQ(v.sound_set, 41u);
    EXPECT_EQ(v.buttons, 0x0042);
    EXPECT_EQ(v.paused, 1);
    EXPECT_EQ(v.finished, 0);
    EXPECT_EQ(v.placing, 0);
    EXPECT_EQ(v.racers, 1);
    EXPECT_EQ(v.podium, 1);
    EXPECT_EQ(v.bomb, 0);
    EXPECT_EQ(v.surface_sound, 9);
    EXPECT_EQ(v.zones, h->sound_zones);
    EXPECT_EQ(v.zone_count, 3u);

    // Hazard events only for a course that declares actors; items once they run; a finished
    // racer; no surface sound in the air.
    h->trial_declares_actors = 1;
    h->items_enabled = 1;
    h->trial_racer.run.phase = orvane_mesh_phase_finished;
    h->trial_racer.run.kart.grounded = 0;
    ASSERT_EQ(orvane_course_3d_host_audio(h, &v), 1);
    EXPECT_EQ(v.hazard_events, &h->hazard_events);
    EXPECT_EQ(v.items, &h->items);
    EXPECT_EQ(v.finished, 1);
    EXPECT_EQ(v.surface_sound, 0);
    // The same view is filled again without being cleared, so hazard_events has to be written as
    // null here. Skipping the field would leave the pointer from the call above.
    h->trial_declares_actors = 0;
    ASSERT_EQ(orvane_course_3d_host_audio(h, &v), 1);
    EXPECT_EQ(v.hazard_events, nullptr);
}

TEST(AudioView, AReplayReportsTheReplayRacerAndWorlds) {
    auto w = world();
    orvane_course_3d_host* h = w->h();
    start_trial(h);
    // A second rules record with its own address, so that kart_rules shows whether the view
    // followed the replay racer or the player. It must stay alive while the replay racer points at
    // it.
    const orvane_mesh_kart_rules replay_rules = template_kart_rules(1);
    h->replay_racer = h->trial_racer;
    // Must follow the whole-struct copy above, which would otherwise put the player's rules
    // pointer back.
    h->replay_racer.rules = &replay_rules;
    h->replay_racer.run.phase = orvane_mesh_phase_finished;  // the player still races
    h->replay_active = 1;
    h->items_enabled = 1;
    orvane_course_3d_audio_view v{};
    ASSERT_EQ(orvane_course_3d_host_audio(h, &v), 1);
    EXPECT_EQ(v.racer_records, &h->replay_racer.run);
    EXPECT_EQ(v.racer_records_again, &h->replay_racer.run);
    EXPECT_EQ(v.kart_rules, &replay_rules);
    EXPECT_EQ(v.items, &h->replay_items);
    EXPECT_EQ(v.actor_world, &h->replay_actors);
    EXPECT_EQ(v.finished, 1);
}

TEST(AudioView, SoundSetOnlyFromASoundSetReference) {
    struct Case {
        const char* name;
        uint32_t type, w0, w1;  // 0xFF: no property
        uint32_t expected;
    };
    // Only a property of the section type whose first word is the sound-set kind counts; its
    // second word is then the id, 77. The integer case carries 77 as a plain value and the third
    // case refers to a section of another kind, and both give 0.
    const Case cases[] = {
        {"sound-set reference", ORVANE_COURSE_3D_PROPERTY_SECTION, kSoundSetKind, 77, 77},
        {"integer", ORVANE_COURSE_3D_PROPERTY_INTEGER, 77, 0, 0},
        {"reference to another kind", ORVANE_COURSE_3D_PROPERTY_SECTION, 101, 1040, 0},
        {"absent", 0xFF, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = world([&](c3d_course& course) {
            if (c.type != 0xFF) course.add_meta_property("tova:sound-set", c.type, c.w0, c.w1);
        });
        orvane_course_3d_host* h = w->h();
        start_trial(h);
        orvane_course_3d_audio_view v{};
        ASSERT_EQ(orvane_course_3d_host_audio(h, &v), 1);
        EXPECT_EQ(v.sound_set, c.expected);
    }
}

TEST(AudioView, LocalRaceSide) {
    auto w = world();
    orvane_course_3d_host* h = w->h();
    start_race(h, ORVANE_MESH_MODE_VS, 3, 3);
    race_tick(h);
    orvane_course_3d_audio_view v{};
    ASSERT_EQ(orvane_course_3d_host_audio(h, &v), 1);
    // One bit for each local player: three humans give binary 111. The Time Trial and the
    // one-player Battle give 0x01.
    EXPECT_EQ(v.local_mask, 0x07);
    EXPECT_EQ(v.racers, 3);
    EXPECT_EQ(v.racer_records, &h->race.racers[0]);
    EXPECT_EQ(v.racer_records_again, &h->race.racers[0]);
    EXPECT_EQ(v.kart_rules, &h->base_rules);
    EXPECT_EQ(v.items, nullptr);
    EXPECT_EQ(v.item_events, &h->race.worlds.item_events);
    EXPECT_EQ(v.hazard_events, nullptr);  // 101 declares no actors
    EXPECT_EQ(v.actor_world, &h->race.worlds.actor_world);
    EXPECT_EQ(v.driver, 20u);
    EXPECT_EQ(v.mode, ORVANE_MESH_MODE_VS);

    // Placing: the final rank, else the live position, less one.
    struct Placing {
        uint8_t final_rank, live, expected;
    };
    // A rank of 0 means none yet. {2, 3} takes the final rank and gives 1, {0, 3} falls back to
    // the live position and gives 2, and {0, 0} must stay 0 and not wrap below zero in the
    // unsigned byte.
    for (const Placing c : {Placing{0, 0, 0}, Placing{0, 3, 2}, Placing{2, 3, 1}, Placing{1, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "final " << int{c.final_rank} << " live " << int{c.live});
        h->race.finish_rank[0] = c.final_rank;
        h->race.standings_rank[0] = c.live;
        ASSERT_EQ(orvane_course_3d_host_audio(h, &v), 1);
        EXPECT_EQ(v.placing, c.expected);
    }
    // In a race `finished` follows the race's `over` flag, while in the Time Trial it follows the
    // racer's own phase.
    h->race.over = 1;
    h->race.items_enabled = 1;
    ASSERT_EQ(orvane_course_3d_host_audio(h, &v), 1);
    EXPECT_EQ(v.finished, 1);
    EXPECT_EQ(v.items, &h->race.worlds.items);
    EXPECT_EQ(v.bomb, 0);  // not Battle
}

TEST(AudioView, BattleBombOfPlayerOne) {
    auto w = world({}, kBattleArena);
    orvane_course_3d_host* h = w->h();
    start_race(h, ORVANE_MESH_MODE_BATTLE, 1, 4);
    orvane_course_3d_audio_view v{};
    ASSERT_EQ(orvane_course_3d_host_audio(h, &v), 1);
    EXPECT_EQ(v.hazard_events, &h->race.worlds.actor_events);  // the arena has actors
    EXPECT_EQ(v.bomb, 0);
    // Racer 1 goes out first and must not raise the flag. Only racer 0, the local player, turns
    // `bomb` to 1, which separates his state from that of the field.
    h->race.battle.elimination[1].eliminated = 1;
    ASSERT_EQ(orvane_course_3d_host_audio(h, &v), 1);
    EXPECT_EQ(v.bomb, 0);
    h->race.battle.elimination[0].eliminated = 1;
    ASSERT_EQ(orvane_course_3d_host_audio(h, &v), 1);
    EXPECT_EQ(v.bomb, 1);
    EXPECT_EQ(v.racers, 4);
    EXPECT_EQ(v.local_mask, 0x01);
}

// ---- Race-mode publishing ----

void publish(orvane_course_3d_host* h, uint32_t reset) {
    // `reset` is a mask with one bit per racer: 0xFF snaps racers 0 to 7 and 0 publishes normally.
    // publish_vfx differs: its second argument is a mask of racers to skip, 0 here, and its reset
    // is a plain yes or no.
    ASSERT_EQ(host3d::publish_chase(h, reset), 1) << h->error;
    ASSERT_EQ(host3d::publish_animation(h, reset), 1) << h->error;
    host3d::publish_vfx(h, 0, reset != 0);
}

TEST(RacePublishing, ChaseForLocalPlayersAnimationForEveryRacer) {
    struct Case {
        uint32_t mode, humans, racers;
        uint8_t chase;
        uint16_t animation;
    };
    // The chase mask covers the local players and the animation mask the whole field: one human
    // among eight racers gives 0x01 and 0xFF.
    const Case cases[] = {
        {ORVANE_MESH_MODE_VS, 3, 3, 0x07, 0x07},
        {ORVANE_MESH_MODE_QUICK, 1, 8, 0x01, 0xFF},
        {ORVANE_MESH_MODE_GP, 1, 8, 0x01, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        auto w = world();
        orvane_course_3d_host* h = w->h();
        h->settings.drift_sparks = h->settings.boost_effects = h->settings.kart_trails = 1;
        start_race(h, c.mode, c.humans, c.racers);
        // The first publish resets, so that both snapshot slots are filled from the same tick
        // before the loop starts shifting current into previous.
        publish(h, 0xFF);
        for (int i = 0; i < 4; ++i) {
            race_tick(h);
            publish(h, 0);
        }
        EXPECT_EQ(h->chase_valid, c.chase);
        EXPECT_EQ(h->animation_valid, c.animation);
        EXPECT_EQ(h->chase_failed, 0);
        EXPECT_EQ(h->animation_failed, 0);
        for (uint32_t r = 0; r < c.racers; ++r) {
            SCOPED_TRACE(testing::Message() << "racer " << r);
            EXPECT_EQ(h->animation_current[r].tick, h->race.racers[r].tick);
            // One publish per tick keeps the two slots exactly one tick apart. A larger gap would
            // mean a missed publish, and none a snapshot that was not shifted.
            EXPECT_EQ(h->animation_previous[r].tick + 1, h->animation_current[r].tick);
            if (r < c.humans) {
                EXPECT_EQ(h->chase_current[r].tick, h->race.racers[r].tick);
            }
            // Effects come from every racer; only a local player's own view is marked.
            EXPECT_EQ(h->vfx.slots[r].valid, 1);
            // The bit is the racer's own index, so the third human has 1 << 2 = 4, and a racer
            // beyond the human count has 0.
            EXPECT_EQ(h->vfx.slots[r].own_views, r < c.humans ? 1u << r : 0u);
        }
        EXPECT_EQ(h->vfx_tick, h->race.tick);
    }
}

TEST(RacePublishing, SameTickTwiceChangesNothingAndAResetSnapsEveryRacer) {
    auto w = world();
    orvane_course_3d_host* h = w->h();
    start_race(h, ORVANE_MESH_MODE_VS, 2, 2);
    publish(h, 0xFF);
    for (int i = 0; i < 3; ++i) {
        race_tick(h);
        publish(h, 0);
    }
    orvane_render_chase chase[2][2];
    orvane_render_kart_animation animation[2][2];
    for (uint32_t r = 0; r < 2; ++r) {
        chase[r][0] = h->chase_previous[r];
        chase[r][1] = h->chase_current[r];
        animation[r][0] = h->animation_previous[r];
        animation[r][1] = h->animation_current[r];
    }
    // No tick has passed since the last publish. Shifting current into previous again would make
    // the two equal and lose the earlier tick, so all four saved records must still match byte for
    // byte.
    publish(h, 0);
    for (uint32_t r = 0; r < 2; ++r) {
        EXPECT_EQ(std::memcmp(&chase[r][0], &h->chase_previous[r], sizeof chase[r][0]), 0);
        EXPECT_EQ(std::memcmp(&chase[r][1], &h->chase_current[r], sizeof chase[r][1]), 0);
        EXPECT_EQ(std::memcmp(&animation[r][0], &h->animation_previous[r], sizeof animation[r][0]), 0);
        EXPECT_EQ(std::memcmp(&animation[r][1], &h->animation_current[r], sizeof animation[r][1]), 0);
    }
    race_tick(h);
    // The race has moved on by one tick, yet a reset must fill previous and current alike with the
    // new one, so nothing is blended from the old pose.
    publish(h, 0xFF);
    for (uint32_t r = 0; r < 2; ++r) {
        EXPECT_EQ(std::memcmp(&h->chase_previous[r], &h->chase_current[r], sizeof chase[r][0]), 0);
        EXPECT_EQ(std::memcmp(&h->animation_previous[r], &h->animation_current[r], sizeof animation[r][0]), 0);
        EXPECT_EQ(std::memcmp(&h->support_previous[r], &h->support_current[r], sizeof h->support_current[r]), 0);
        EXPECT_EQ(h->animation_current[r].tick, h->race.racers[r].tick);
    }
}

TEST(RacePublishing, ActorSnapshotFollowsTheRaceWorld) {
    auto w = world();
    orvane_course_3d_host* h = w->h();
    start_race(h, ORVANE_MESH_MODE_QUICK, 1, 8);
    h->actors.tick = 9999;  // the Time Trial's world is never the race's
    publish(h, 0xFF);
    EXPECT_EQ(h->actor_snapshot_tick, h->race.tick);
    h->race.worlds.actor_world.tick = 1111;
    race_tick(h);
    // Stamped again because the race tick in between may change the world's own counter. Current
    // must then read 1111, while previous still holds the snapshot from the first publish.
    h->race.worlds.actor_world.tick = 1111;
    publish(h, 0);
    EXPECT_NE(h->actors_previous.tick, 1111u);
    EXPECT_EQ(h->actors_current.tick, 1111u);
    EXPECT_EQ(h->actor_snapshot_tick, h->race.tick);
    // A tick going backwards resets every racer: both snapshot slots take the race's world.
    h->race.worlds.actor_world.tick = 2222;
    h->actor_snapshot_tick = h->race.tick + 5;
    // publish_animation is called alone here, which shows that it is the call that takes the actor
    // snapshots.
    ASSERT_EQ(host3d::publish_animation(h, 0xFF), 1) << h->error;
    EXPECT_EQ(h->actors_previous.tick, 2222u);
    EXPECT_EQ(h->actors_current.tick, 2222u);
}

TEST(RacePublishing, EliminatedBattleRacerLeavesNoEffects) {
    auto w = world({}, kBattleArena);
    orvane_course_3d_host* h = w->h();
    start_race(h, ORVANE_MESH_MODE_BATTLE, 2, 4);
    h->race.battle.elimination[2].eliminated = 1;
    publish(h, 0xFF);
    EXPECT_EQ(h->chase_valid, 0x03);
    // Elimination removes the effects only: racer 2 keeps its bit in the animation mask, 0x0F for
    // four racers.
    EXPECT_EQ(h->animation_valid, 0x0F);
    EXPECT_EQ(h->vfx.slots[0].valid, 1);
    EXPECT_EQ(h->vfx.slots[1].valid, 1);
    EXPECT_EQ(h->vfx.slots[2].valid, 0);
    EXPECT_EQ(h->vfx.slots[3].valid, 1);
    // Skipped racers emit nothing either.
    host3d::publish_vfx(h, 0x08, 1);
    // Bit 3 of the skip mask 0x08 is racer 3. Its slot was valid after the previous publish, so a
    // skipped racer's slot has to be cleared and not just passed over.
    EXPECT_EQ(h->vfx.slots[3].valid, 0);
    EXPECT_EQ(h->vfx.slots[0].valid, 1);
}

TEST(RacePublishing, FailureNamesTheRacerAndKeepsTheRecords) {
    auto w = world();
    orvane_course_3d_host* h = w->h();
    start_race(h, ORVANE_MESH_MODE_VS, 2, 2);
    publish(h, 0xFF);
    const orvane_render_chase chase = h->chase_current[1];
    const orvane_render_kart_animation animation = h->animation_current[1];
    race_tick(h);
    // A zero forward vector gives the kart no usable direction, so its support cannot be built. It
    // is set after the tick, which could otherwise replace it, and on racer 1 only, so that the
    // error must name the racer at fault.
    h->race.racers[1].kart.forward = {0, 0, 0};
    EXPECT_EQ(host3d::publish_chase(h, 0), 0);
    EXPECT_STREQ(h->error, "3D course=101 mode=8 racer=1: chase support invalid");
    EXPECT_EQ(h->chase_failed, 1);
    // A failed publish must leave racer 1's last good record byte for byte as it was. The
    // animation half below repeats the check with its own flag and message.
    EXPECT_EQ(std::memcmp(&chase, &h->chase_current[1], sizeof chase), 0);
    EXPECT_EQ(host3d::publish_animation(h, 0), 0);
    EXPECT_STREQ(h->error, "3D course=101 mode=8 racer=1: animation support invalid");
    EXPECT_EQ(h->animation_failed, 1);
    EXPECT_EQ(std::memcmp(&animation, &h->animation_current[1], sizeof animation), 0);
}

}  // namespace
