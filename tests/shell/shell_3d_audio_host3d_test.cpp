// The game shell's 3D audio step: the frame it builds from the 3D course host's audio view, and
// the step over a Time Trial launched on host3d.pack (its begin line, the voice and respawn flags
// following the kart, and a driver without a voice donor failing the step).
#include "shell/shell_3d_audio.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "shell/game_application.h"
#include "shell/shell_3d.h"
#include "host3d/course_host.h"
#include "support/course3d_tables.h"
#include "support/host3d_pack.h"

namespace {

using ::testing::HasSubstr;

TEST(Shell3dAudioFrame, ListenerRaceAndEmittersFromTheView) {
    orvane_mesh_time_trial runs[2] = {};
    runs[0].phase = orvane_mesh_phase_racing;
    runs[0].countdown = 7;
    runs[0].laps = 2;
    runs[0].kart.speed = -0x18000;
    runs[0].kart.position = {0x10000, 0x20000, 0x30000};
    runs[0].kart.grounded = 1;
    runs[0].kart.drift_direction = -1;
    runs[0].kart.drift_tier = 2;
    runs[0].kart.dash_ticks = 5;
    runs[1].kart.position = {0x50000, 0, 0};
    orvane_mesh_kart_rules rules{};
    rules.top_speed = 0x40000;
    const orvane_course_3d_sound_zone_info zones[2] = {{{1, 2, 3}, 0xA0000, 0x4010, 30}, {{4, 5, 6}, 0x10000, 9, 0}};
    orvane_mesh_items items{};
    orvane_course_3d_audio_view v{};
    v.racer_records = runs;
    v.racer_records_again = runs;
    v.kart_rules = &rules;
    v.items = &items;
    v.local_mask = 1;
    v.tick_report[0] = 1;  // left the ground
    v.tick_report[1] = 1;  // landed
    v.tick_report[4] = 1;  // a boost panel
    v.tick_report[7] = 1;  // a hazard push
    v.audio_tick = 77;
    v.mode = 4;
    v.laps = 3;
    v.placing = 1;
    v.racers = 2;
    v.surface_sound = 12;
    v.zones = zones;
    v.zone_count = 2;
    auto buffers = std::make_unique<shell_3d_audio_buffers>();
    route_audio_mesh_frame f{};
    shell_3d_audio_frame(v, *buffers, f);
    EXPECT_EQ(f.accepted_tick, 77u);
    EXPECT_EQ(f.race_phase, 1u);
    EXPECT_EQ(f.countdown, 7u);
    EXPECT_EQ(f.lap, 2u);
    EXPECT_EQ(f.lap_count, 3u);
    EXPECT_EQ(f.speed, -0x18000);
    EXPECT_EQ(f.speed_limit, 0x40000u);
    EXPECT_EQ(f.kart_flags, 1);
    EXPECT_EQ(f.hop, 1);
    EXPECT_EQ(f.landing, 1);
    EXPECT_EQ(f.hop_boost1, 0);
    EXPECT_EQ(f.hop_boost2, 1);
    EXPECT_EQ(f.struck, 1);
    EXPECT_EQ(f.drifting, 1);
    EXPECT_EQ(f.drift_tier, 2);
    EXPECT_EQ(f.on_surface, 1);
    EXPECT_EQ(f.surface_id, 12);
    EXPECT_EQ(f.place, 1);
    EXPECT_EQ(f.racer_count, 2);
    EXPECT_EQ(f.record_flag, 0);
    EXPECT_EQ(f.listener_x, 0x10000);
    EXPECT_EQ(f.listener_z, 0x30000);
    ASSERT_EQ(f.emitter_count, 2u);
    EXPECT_EQ(f.emitters[0].reach, 0xA0000);
    EXPECT_EQ(f.emitters[0].song, 0x4010);
    EXPECT_EQ(f.emitters[0].period, 30);
    EXPECT_EQ(f.emitters[1].z, 6);
    // The racers' kart states side by side, and the item system's racers and local players.
    ASSERT_NE(f.karts, nullptr);
    EXPECT_EQ(f.karts[1].position.x, 0x50000);
    EXPECT_EQ(f.active_mask, 0x03);
    ASSERT_NE(f.item_config, nullptr);
    EXPECT_EQ(f.item_config->racer_count, 2);
    EXPECT_EQ(f.item_config->local_mask, 1);
    EXPECT_EQ(f.items, &items);

    // The phase: finished wins, then the run's phase; a top speed of 0 still gives a valid limit;
    // no items, no item references.
    const struct {
        uint8_t finished;
        uint32_t run_phase;
        uint32_t want;
    } phases[] = {{1, orvane_mesh_phase_countdown, 2}, {0, orvane_mesh_phase_finished, 1}, {0, 0, 0}};
    rules.top_speed = 0;
    v.items = nullptr;
    for (const auto& c : phases) {
        v.finished = c.finished;
        runs[0].phase = c.run_phase;
        shell_3d_audio_frame(v, *buffers, f);
        EXPECT_EQ(f.race_phase, c.want) << int(c.finished) << " " << c.run_phase;
        EXPECT_EQ(f.speed_limit, 1u);
        EXPECT_EQ(f.item_config, nullptr);
        EXPECT_EQ(f.item_events, nullptr);
    }
}

// The shell's record over host3d.pack with its 3D host, flow and route audio, and a Time Trial on
// course 101 driven until the host reports a driving race.
struct Shell {
    c3d_pack pack;
    std::unique_ptr<game_application> app = std::make_unique<game_application>();
    std::string records;
    ~Shell() {
        game_shell_close_audio(app.get());
        game_shell_close_3d(app.get());
    }
};

std::unique_ptr<Shell> time_trial_on_101() {
    auto s = std::make_unique<Shell>();
    host3d_pack_build_with({}, s->pack);
    EXPECT_EQ(s->pack.status, 0);
    game_application& app = *s->app;
    app.pack = app.pack_3d = &s->pack.view;
    orvane_settings_defaults(&app.settings);
    app.aid = &app.aid_copy;
    s->records = testing::TempDir() + "shell_3d_audio_records/";
    std::filesystem::create_directories(s->records);
    app.aid_copy.save_directory = s->records.c_str();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(game_shell_prepare_3d_host(&app), 0);
    EXPECT_EQ(build_frontend_config(app.pack, app.slots, app.course_sets, &app.config), 1);
    EXPECT_EQ(orvane_frontend_flow_init(&app.flow, &app.config), 1);
    game_shell_prepare_audio(&app);
    EXPECT_EQ(app.failed, 0u) << app.failed_step;
    app.flow.page = ORVANE_PAGE_COURSE;
    app.flow.transition_timer = 0;
    app.flow.mesh_request = 1;
    app.flow.mesh_course_id = HOST3D_PLAIN_ID;
    app.flow.mode = 1;
    app.flow.players = 1;
    app.flow.character_id = 3;
    for (uint32_t& choice : app.flow.player_choices) choice = 3;
    EXPECT_EQ(game_shell_launch_3d(&app, 0), 1);
    for (int i = 0; i < 600 && !orvane_course_3d_host_driving(app.course_host); ++i)
        EXPECT_EQ(game_shell_tick_3d(&app, 0), 1);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(orvane_course_3d_host_driving(app.course_host), 1) << err;
    return s;
}

TEST(Shell3dAudioStep, BeginsOncePerGenerationAndTicks) {
    auto s = time_trial_on_101();
    game_application& app = *s->app;
    ASSERT_EQ(orvane_course_3d_host_driving(app.course_host), 1);
    const uint32_t generation = app.course_host->audio_reset_serial;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(game_shell_audio_3d(&app));
    ASSERT_EQ(game_shell_tick_3d(&app, 0), 1);
    EXPECT_TRUE(game_shell_audio_3d(&app));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "3D audio begin: course=101 mode=2 driver=3 voice=3 generation=" +
                             std::to_string(generation) + " music=none\n";
    EXPECT_THAT(out, HasSubstr(line));
    EXPECT_EQ(out.find(line), out.rfind(line)) << "begun twice in one run";
    EXPECT_EQ(app.audio_3d_active, 1);
    EXPECT_EQ(app.audio_3d_generation, generation);
    EXPECT_EQ(app.failed, 0u);
}

// The 3D race's voice and respawn flags follow the listener's kart: a rocket start (accelerate
// held into the start so that it charges to tier 3) raises the voice flag while its boost runs;
// a press of the recover button raises the respawn flag through the respawn freeze and the
// hazard grace after it, and the director cuts the engine with songs 138 and 161.
TEST(Shell3dAudioStep, VoiceAndRespawnFlagsFollowTheKart) {
    auto s = time_trial_on_101();
    game_application& app = *s->app;
    orvane_course_3d_host* host = app.course_host;
    ASSERT_EQ(orvane_course_3d_host_driving(host), 1);
    const orvane_mesh_time_trial& run = host->trial_racer.run;
    ASSERT_EQ(run.phase, orvane_mesh_phase_countdown);
    auto buffers = std::make_unique<shell_3d_audio_buffers>();
    const uint8_t respawn_player = orvane_audio_session_song_player(app.pack, 161);
    uint32_t voice_ticks = 0, respawn_ticks = 0, respawns_heard = 0;
    bool recovered = false;
    testing::internal::CaptureStdout();
    for (int tick = 0; tick < 700; ++tick) {
        uint32_t buttons = 0;
        if (run.phase == orvane_mesh_phase_countdown)
            buttons = orvane_mesh_kart_rocket_buttons(run.countdown, 3) ? 1 : 0;
        else if (!recovered && run.kart.go_boost_ticks == 0 && run.run_ticks > 60)
            buttons = 8, recovered = true;  // once, after the start boost has run out
        else
            buttons = 1;
        orvane_course_3d_host_tick_driving(host, buttons << 16, 0);
        const uint8_t was_respawning = app.audio->course3d.respawning;
        ASSERT_TRUE(game_shell_audio_3d(&app)) << app.failed_step;
        orvane_course_3d_audio_view v{};
        ASSERT_EQ(orvane_course_3d_host_audio(host, &v), 1);
        route_audio_mesh_frame f{};
        shell_3d_audio_frame(v, *buffers, f);
        EXPECT_EQ(f.start_voice, run.kart.go_boost_ticks != 0 ? 1 : 0) << tick;
        EXPECT_EQ(f.respawning, run.kart.hold_ticks != 0 || run.hazard_grace != 0 ? 1 : 0) << tick;
        EXPECT_EQ(app.audio->course3d.respawning, f.respawning) << tick;
        voice_ticks += f.start_voice;
        respawn_ticks += f.respawning;
        if (!was_respawning && f.respawning) {
            ++respawns_heard;
            EXPECT_EQ(app.audio->session.players[respawn_player].song, 161) << tick;
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(voice_ticks, 30u) << "tier 3 boosts for 30 ticks";
    EXPECT_TRUE(recovered);
    EXPECT_EQ(respawns_heard, 1u);
    // The freeze and the grace after it (60 ticks each in host3d.pack's rules).
    EXPECT_EQ(respawn_ticks, 120u);
    EXPECT_EQ(run.kart.hold_ticks, 0u);
    EXPECT_EQ(app.failed, 0u);
}

TEST(Shell3dAudioStep, ADriverWithoutAVoiceDonorFailsTheStep) {
    auto s = time_trial_on_101();
    game_application& app = *s->app;
    ASSERT_EQ(orvane_course_3d_host_driving(app.course_host), 1);
    app.course_host->driver = 200;  // neither a 3D driver row nor a character of the pack
    const uint32_t tick = app.course_host->audio_tick;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(game_shell_audio_3d(&app));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("3D audio course=101 mode=2 tick=" + std::to_string(tick) +
                               ": invalid voice donor for driver=200\n"));
    EXPECT_STREQ(app.failed_step, "3D shared audio tick");
    EXPECT_EQ(app.audio_3d_active, 0);
}

}  // namespace
