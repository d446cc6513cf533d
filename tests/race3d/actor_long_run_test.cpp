// Course actors that walk off every floor in a 3D Time Trial among every actor family on the
// fixture ring. The ring's mouse walks one step farther out than back on every turn of its walk;
// an actor whose walk has left every floor reached from its anchor goes back to its placement
// with one line, and the race goes on.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "race3d/mesh_replay.h"
#include "support/mesh_time_trial_actors.h"

namespace {

struct captured_run {
    mesh_tt_v3_recording recording;
    std::string lines;  // stderr of the recording
};

captured_run record(const mesh_tt_v3_course& c, uint32_t ticks, bool use_items = false) {
    captured_run out;
    testing::internal::CaptureStderr();
    out.recording = mesh_tt_v3_record(c, ticks, use_items);
    out.lines = testing::internal::GetCapturedStderr();
    return out;
}

// Plays the recorded run back tick by tick: every tick proven, the same lines, the same actors.
void expect_replays(const mesh_tt_v3_course& c, const captured_run& run) {
    const mesh_tt_v3_recording& r = run.recording;
    orvane_replay_memory in{const_cast<uint8_t*>(r.stream.data()), r.stream.size(), 0};
    orvane_replay_reader reader{};
    orvane_replay_memory_reader(&reader, &in);
    orvane_mesh_racer racer = mesh_tt_v3_racer(c);
    std::unique_ptr<orvane_mesh_items> items = mesh_tt_v3_items(c);
    auto actors = std::make_unique<orvane_mesh_course_actors>(*c.actors);
    orvane_mesh_replay_playback p{};
    testing::internal::CaptureStderr();
    uint32_t status = orvane_mesh_replay_playback_init_actors(&p, &reader, &c.compatibility, &racer, items.get(),
                                                              c.owner(), actors.get(), c.actors_config.get());
    while (status == ORVANE_MESH_REPLAY_OK) status = orvane_mesh_replay_playback_tick(&p, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), run.lines);
    // The stream of an unfinished run ends after its last proven tick.
    EXPECT_EQ(status, ORVANE_MESH_REPLAY_TRUNCATED) << orvane_mesh_replay_status_name(status);
    EXPECT_EQ(p.ticks_played, r.ticks);
    EXPECT_EQ(std::memcmp(actors.get(), r.actors.get(), sizeof *actors), 0);
}

std::string back(const char* family, uint32_t index) {
    return "3D course=300 source actors: " + std::string(family) + "[" + std::to_string(index) +
           "] ground-follow connected floor trace (status=4); back to its placement\n";
}

}  // namespace

// The kit's items-and-actors run (the walkers at 1/16 m per source unit), 99 laps, CPU driver,
// an item used every 97th tick: the mouse leaves the plate twice in 100,000 ticks, and the run
// replays tick for tick.
TEST(MeshActorLongRun, AHundredThousandTicksRaceOn) {
    auto c = mesh_tt_v3_open(0, true, true, 99);
    ASSERT_TRUE(c->opened) << c->message;
    const captured_run run = record(*c, 100000, true);
    const mesh_tt_v3_recording& r = run.recording;
    ASSERT_EQ(std::string(r.message), "");
    ASSERT_EQ(r.ticks, 100000u);
    // The run is unfinished, and the writer refuses the end record of an unfinished run.
    EXPECT_EQ(r.status, ORVANE_MESH_REPLAY_INVALID);
    EXPECT_EQ(r.racer.run.phase, 1u);
    EXPECT_EQ(run.lines, back("mouse", 0) + back("mouse", 0));
    expect_replays(*c, run);
}

// At a quarter metre per source unit a crab, the mouse and a Gearnot walk off the plate within
// 300 ticks; the recorded run replays tick for tick, the same lines included.
TEST(MeshActorLongRun, ActorsSentBackReplayTickForTick) {
    auto c = mesh_tt_v3_open(0, true, true, 99, 0x4000);
    ASSERT_TRUE(c->opened) << c->message;
    const captured_run run = record(*c, 300);
    const mesh_tt_v3_recording& r = run.recording;
    ASSERT_EQ(std::string(r.message), "");
    ASSERT_EQ(r.ticks, 300u);
    for (const char* family : {"crab", "mouse", "Gearnot"})
        EXPECT_NE(run.lines.find(back(family, 0)), std::string::npos) << family << "\n"
                                                                      << run.lines;

    expect_replays(*c, run);
}
