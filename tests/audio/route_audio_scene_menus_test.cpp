// The 2D race scene of the audio director over menus.pack: what one render hears without a
// race, scripted Time Trial snapshots from the countdown to the finish (with the capture's cue
// lines and WAV), the driver's requests and sound lists, the refusals that fail a tick, the
// final-lap music, the Pallo GP steps over hand-filled race input, and each field the race
// snapshots publish for the race sound rules reaching its sound. Commands are seen through a
// wrapper of the session's apply.
#include "audio/route_audio_scene.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/payload_bytes.h"
#include "gp2d/gp_items.h"
#include "support/fixture_pack.h"
#include "support/menus_pack.h"

namespace {

// One list for the whole program, in the order the commands arrive. It is cleared by SetUp, by
// make and by each call of taken, so a check sees just the commands since the last of these.
std::vector<orvane_audio_command> seen;

}  // namespace

extern "C" {
// These two names follow the linker's --wrap option: calls to the wrapped symbol land in the
// __wrap_ function, and the __real_ name leads to the session's own apply. They contain the
// mangled C++ signature, so a change to the name or the parameter types of
// orvane_audio_session_apply must be repeated here and in the link options.
uint32_t __real__Z26orvane_audio_session_applyP20orvane_audio_sessionPK20orvane_audio_command(
    orvane_audio_session* session, const orvane_audio_command* command);
uint32_t __wrap__Z26orvane_audio_session_applyP20orvane_audio_sessionPK20orvane_audio_command(
    orvane_audio_session* session, const orvane_audio_command* command) {
    // The copy is taken before the real call, so a command the session refuses is listed as well.
    // A null command is left out of the list but still passed on.
    if (command != nullptr) seen.push_back(*command);
    return __real__Z26orvane_audio_session_applyP20orvane_audio_sessionPK20orvane_audio_command(session, command);
}
}

namespace {

// Short names for the operations, so that the expected command lists below read as rows. PI is the
// pitch operation, not the number.
constexpr uint8_t P = ORVANE_AUDIO_OP_PLAY, S = ORVANE_AUDIO_OP_STOP, V = ORVANE_AUDIO_OP_VOLUME,
                  PI = ORVANE_AUDIO_OP_PITCH, T = ORVANE_AUDIO_OP_TEMPO;

// The three parts of a command that the checks compare; anything else in it is dropped by taken.
// The argument is 16 bits unsigned, so a negative pitch shows up as its two's complement: -5 is
// 65531.
struct cmd {
    uint8_t operation;
    uint8_t player;
    uint16_t argument;
    bool operator==(const cmd&) const = default;
};
// GoogleTest finds this by its name and argument type and uses it in failure messages. The
// unsigned casts matter: a uint8_t sent to a stream prints as a character.
void PrintTo(const cmd& c, std::ostream* os) {
    *os << "{op " << unsigned(c.operation) << " player " << unsigned(c.player) << " arg " << c.argument << "}";
}

// Returns the commands since the last call and empties the list. Calls that ignore the result are
// there for that second effect: they drop the commands of the setup so that the next check starts
// from nothing.
std::vector<cmd> taken() {
    std::vector<cmd> out;
    for (const orvane_audio_command& c : seen) out.push_back({c.operation, c.player, c.argument});
    seen.clear();
    return out;
}

// The plays of what was seen, as {player, song}.
std::vector<cmd> plays(const std::vector<cmd>& all) {
    std::vector<cmd> out;
    for (const cmd& c : all)
        if (c.operation == P) out.push_back(c);
    return out;
}

// The director comes from calloc in make, so it has to go back through free and not delete. The
// capture and the output queue are closed first, while the memory they live in is still valid.
struct free_deleter {
    void operator()(route_audio* a) const {
        route_audio_capture_close(a);
        orvane_sdl_audio_queue_close(&a->output);
        std::free(a);
    }
};
using director = std::unique_ptr<route_audio, free_deleter>;

class RouteAudioScene : public ::testing::Test {
protected:
    // Loads the pack once for all tests of the suite. A missing path is a failure and not a skip.
    // release hands the pack over to the static raw pointer, which TearDownTestSuite deletes;
    // deleting it is harmless when it is still null.
    static void SetUpTestSuite() {
        const char* path = menus_pack_path();
        ASSERT_NE(path, nullptr) << "TOVA_MENUS_PACK is not set";
        pack = fixture_pack_load(path).release();
        ASSERT_EQ(pack->status, 0);
    }
    static void TearDownTestSuite() {
        delete pack;
        pack = nullptr;
    }
    void SetUp() override {
        // The override priority beats an audio driver chosen in the environment, so the tests run
        // on machines without a sound device.
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
        // A capture path inherited from the shell would make these tests write a file. TearDown
        // clears the variable again, also when a fatal assertion leaves a test early.
        unsetenv("TOVA_AUDIO_CAPTURE");
        seen.clear();
    }
    void TearDown() override { unsetenv("TOVA_AUDIO_CAPTURE"); }

    // A director on menus.pack; with a course, a race on it (character 2, class 2).
    static director make(uint32_t course) {
        // calloc starts all fields at zero, and the session, the hazard rules and the race are
        // then set up on top of that. The checks here are EXPECT because ASSERT needs a function
        // that returns void.
        director a(static_cast<route_audio*>(std::calloc(1, sizeof(route_audio))));
        EXPECT_EQ(orvane_audio_session_init(&a->session, &pack->view), 0u);
        EXPECT_EQ(orvane_hazard_sound_rules_load(&pack->view, &a->hazard_rules), 1);
        if (course != 0) { EXPECT_EQ(route_audio_begin_race(a.get(), course, 2, 2), 1); }
        // Drops what the start of the race sent, so a test sees commands from its own first step
        // on.
        seen.clear();
        return a;
    }
    static fixture_pack_file* pack;
};
fixture_pack_file* RouteAudioScene::pack = nullptr;

// Everything not set here is zero, so no request or list is pending until a test raises its serial
// or count. The tests pass phase 1 for the countdown and 2 for racing, and set 3 for the finish.
std::unique_ptr<orvane_time_trial_snapshot> snapshot(uint32_t phase) {
    auto s = std::make_unique<orvane_time_trial_snapshot>();
    std::memset(static_cast<void*>(s.get()), 0, sizeof *s);
    s->phase = phase;
    s->lap_count = 3;
    return s;
}

// A racing tick of a three-lap Pallo GP, every other field 0.
std::unique_ptr<orvane_gp_race_snapshot> gp_snapshot() {
    auto s = std::make_unique<orvane_gp_race_snapshot>();
    std::memset(static_cast<void*>(s.get()), 0, sizeof *s);
    s->phase = 2;
    s->lap_count = 3;
    s->race_mode = 0x100;
    return s;
}

TEST_F(RouteAudioScene, WithoutARaceOnlyTheFrameIsSubmitted) {
    director a = make(0);
    const uint32_t frame = a->session.frame_counter;
    a->session.variables[2] = 1;  // no race: the course-loop signal is left alone
    ASSERT_EQ(route_audio_render(a.get(), 0xFF, 1, nullptr), 1);
    EXPECT_EQ(a->session.frame_counter, frame + 1);
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(a->session.variables[2], 1);
    // The same with a view: no race, no sound from it.
    auto s = snapshot(2);
    // A new serial with sound 40 is the kind of request that plays during a race, as
    // RequestsAndListsInTheirOrder shows, so the silence here comes from the missing race.
    s->sound_request.serial = 5;
    s->sound_request.sound = 40;
    ASSERT_EQ(route_audio_render(a.get(), 0, 0, s.get()), 1);
    EXPECT_TRUE(taken().empty());
    EXPECT_EQ(a->session.frame_counter, frame + 2);
}

TEST_F(RouteAudioScene, TimeTrialFromCountdownToFinish) {
    // The process id keeps test processes that run at the same time from writing to one file.
    const std::string capture =
        (std::filesystem::temp_directory_path() / ("route_audio_scene_" + std::to_string(::getpid()) + ".wav")).string();
    // Set before the first director is made. The first row clears it at its end, so the second row
    // runs without a capture and leaves the finished file alone.
    setenv("TOVA_AUDIO_CAPTURE", capture.c_str(), 1);
    // What the finish brings: the result songs heard in the finish tick itself, then the song that
    // follows and the number of ticks until it. A new record starts nothing at once and plays 101
    // after 30 ticks; otherwise 102 plays at once and 103 after 60.
    struct finish_row {
        uint8_t new_record;
        std::vector<cmd> at_finish;
        uint32_t delay;
        uint16_t delayed;
    } rows[] = {
        {1, {}, 30, 101},
        {0, {{P, ORVANE_AUDIO_DEFAULT_PLAYER, 102}}, 60, 103},
    };
    for (const finish_row& row : rows) {
        SCOPED_TRACE(row.new_record);
        director a = make(1);
        auto s = snapshot(1);
        ::testing::internal::CaptureStdout();
        std::vector<std::pair<uint32_t, cmd>> music;  // tick and play, on players 0 and 7
        uint32_t tick = 0;
        // One game tick: it must submit exactly one frame, and its plays on the two music players
        // are noted under the tick number. The number goes up afterwards, so the first render is
        // tick 0.
        auto render = [&](int prestart) {
            const uint32_t before = a->session.frame_counter;
            EXPECT_EQ(route_audio_render(a.get(), 0, prestart, s.get()), 1);
            EXPECT_EQ(a->session.frame_counter, before + 1);
            for (const cmd& c : plays(taken()))
                if (c.player == 0 || c.player == 7) music.push_back({tick, c});
            ++tick;
        };
        // Tick 0 has 180 remaining, so the remaining count is 180 minus the tick: the cue with 120
        // left falls on tick 60 and the one with 60 left on tick 120. Song 115 comes at tick 180,
        // the first one in phase 2.
        for (uint16_t left = 180; left > 0; --left) {
            s->countdown_remaining = left;
            render(1);
        }
        s->phase = 2;
        s->countdown_remaining = 0;
        for (int i = 0; i < 100; ++i) render(0);
        // The lap cue of lap 1 of 3 once, however long the lap value stays.
        s->laps_completed = 1;
        for (int i = 0; i < 50; ++i) render(0);
        EXPECT_EQ(a->lap_cues, 1u);
        const std::string lines = ::testing::internal::GetCapturedStdout();
        // The race starts at tick 180, so song 3 on player 0 comes 80 ticks into it. The whole
        // list is compared, which also shows that the 50 ticks with a lap done add no play on
        // players 0 and 7.
        const std::vector<std::pair<uint32_t, cmd>> expected{
            {60, {P, 7, 114}}, {120, {P, 7, 114}}, {180, {P, 7, 115}}, {260, {P, 0, 3}}};
        EXPECT_EQ(music, expected);
        if (row.new_record) {
            // The search text ends at "tick=", so the tick number that follows is left open. The
            // remaining counts of the two 114 cues are looked for on their own.
            EXPECT_NE(lines.find("Race countdown cue: song=114 player=7 tick="), std::string::npos) << lines;
            EXPECT_NE(lines.find(" remaining=120\n"), std::string::npos) << lines;
            EXPECT_NE(lines.find(" remaining=60\n"), std::string::npos) << lines;
            EXPECT_NE(lines.find("Race countdown cue: song=115 player=7 tick="), std::string::npos) << lines;
        }
        // Finished with the result recorded: stop mask 0x6E1 in player order, then the entry.
        s->phase = 3;
        s->result_known = 1;
        s->new_record = row.new_record;
        ASSERT_EQ(route_audio_render(a.get(), 0, 0, s.get()), 1);
        // Keeps stops and plays of songs 100 to 109 in the order they came, so other sounds of the
        // tick don't matter but a result song ahead of the stops would fail.
        std::vector<cmd> at_finish;
        for (const cmd& c : taken())
            if (c.operation == S || (c.operation == P && c.argument >= 100 && c.argument < 110))
                at_finish.push_back(c);
        // 0x6E1 is 1024 + 512 + 128 + 64 + 32 + 1, which is bits 10, 9, 7, 6, 5 and 0: one stop
        // for each of these players, lowest first.
        std::vector<cmd> stops{{S, 0, 0}, {S, 5, 0}, {S, 6, 0}, {S, 7, 0}, {S, 9, 0}, {S, 10, 0}};
        for (const cmd& c : row.at_finish) stops.push_back(c);
        EXPECT_EQ(at_finish, stops);
        bool delayed = false;
        // i counts the ticks after the finish tick. A song that comes too early fails the
        // comparison with row.delay, and one that comes too late is not reached before the loop
        // ends, so delayed stays false.
        for (uint32_t i = 1; i <= row.delay && !delayed; ++i) {
            ASSERT_EQ(route_audio_render(a.get(), 0, 0, s.get()), 1);
            for (const cmd& c : plays(taken()))
                if (c.argument == row.delayed) {
                    EXPECT_EQ(i, row.delay);
                    delayed = true;
                }
        }
        EXPECT_TRUE(delayed);
        if (row.new_record) {
            ::testing::internal::CaptureStdout();
            // The capture holds 600 frames. This row has rendered 330 ticks up to the finish, 1 at
            // it and 30 after it, 361 in all, so 400 more carry it past the end and the closing
            // line falls inside the captured output.
            for (int i = 0; i < 400; ++i) ASSERT_EQ(route_audio_render(a.get(), 0, 0, s.get()), 1);
            const std::string closing = ::testing::internal::GetCapturedStdout();
            EXPECT_NE(closing.find("Race audio capture: frames=600"), std::string::npos) << closing;
            std::ifstream in(capture, std::ios::binary);
            std::vector<uint8_t> wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ASSERT_EQ(wav.size(), ROUTE_AUDIO_WAV_HEADER_SIZE + 600u * ORVANE_SDL_AUDIO_FRAME_SIZE);
            // In the standard PCM WAV header the four bytes at offset 40 are the little-endian
            // size of the sample data. It has to match the file size without the header.
            EXPECT_EQ(orvane_le32(wav.data() + 40), 600u * ORVANE_SDL_AUDIO_FRAME_SIZE);
            unsetenv("TOVA_AUDIO_CAPTURE");
        }
    }
    std::filesystem::remove(capture);
}

TEST_F(RouteAudioScene, RequestsAndListsInTheirOrder) {
    director a = make(1);
    auto s = snapshot(2);
    s->countdown_remaining = 0;
    a->timeline.active = 0;
    // A first tick with all serials and counts at zero. Its commands are dropped, so what the next
    // tick plays comes from the fields changed in between.
    ASSERT_EQ(route_audio_render(a.get(), 0, 0, s.get()), 1);
    taken();
    // The leading 1 is the serial. It differs from the 0 of the tick before, which makes this a
    // new request; the 200 and -5 come back as the volume and pitch commands after song 40.
    s->sound_request = {1, 40, 0, 200, -5, 1, 0};
    s->voice_request = {1, 51, 0, 256, 0, 1, 0};
    s->charged_audio_cue_count = 1;
    s->contact_voices.serial = 1;
    s->contact_voices.count = 1;
    s->contact_voices.voices[0] = {300, 2, 1, 0};  // table 1 entry 4*2+2+0 = song 33 + 10
    s->dolmar_motion.tick_counter = 1;
    s->dolmar_motion.count = 1;
    s->dolmar_motion.volumes[0] = 90;
    ASSERT_EQ(route_audio_render(a.get(), 0, 0, s.get()), 1);
    // Keeps the plays of the five songs under test, and for other operations whatever goes to
    // their players: 40 and 51 both give 7 modulo 11, while 43 and 384 both give 10. Song 140 is
    // on player 6, so its volume is not collected.
    std::vector<cmd> head;
    for (const cmd& c : taken())
        if (c.operation == P ? (c.argument == 140 || c.argument == 40 || c.argument == 51 || c.argument == 43 ||
                                c.argument == 384)
                             : (c.player == 40 % 11 || c.player == 51 % 11 || c.player == 43 % 11 || c.player == 384 % 11))
            head.push_back(c);
    // The order is part of the check, because sounds share players: song 40 follows 51 on player
    // 7, and 384 follows 43 on player 10. Swapping two steps would change which of them is started
    // last.
    const std::vector<cmd> expected{{P, 6, 140},
                                    {P, 7, 51},
                                    {V, 7, 256},
                                    {PI, 7, 0},
                                    {P, 7, 40},
                                    {V, 7, 200},
                                    {PI, 7, uint16_t(-5)},
                                    {P, 10, 43},
                                    {V, 10, 300},
                                    {P, 10, 384},
                                    {V, 10, 90}};
    EXPECT_EQ(head, expected);
    // Nothing changed: nothing repeats.
    ASSERT_EQ(route_audio_render(a.get(), 0, 0, s.get()), 1);
    for (const cmd& c : plays(taken())) EXPECT_TRUE(c.argument != 40 && c.argument != 51 && c.argument != 140);
}

TEST_F(RouteAudioScene, RefusedListsFailTheTickWithoutAFrame) {
    // Each row puts one value that the scene refuses into an otherwise plain racing tick, so a
    // result of 0 can be traced to that list.
    struct row {
        const char* name;
        void (*fill)(orvane_time_trial_snapshot&);
    } rows[] = {
        {"hazard cue 200", [](orvane_time_trial_snapshot& s) {
             s.actor_sounds = {1, {200}, 1};
         }},
        {"impact voice kind 2", [](orvane_time_trial_snapshot& s) {
             s.contact_voices.serial = 1;
             s.contact_voices.count = 1;
             s.contact_voices.voices[0] = {256, 1, 2, 0};
         }},
        {"voice list count 17", [](orvane_time_trial_snapshot& s) {
             s.prop_sounds.serial = 1;
             s.prop_sounds.count = 17;
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        director a = make(1);
        auto s = snapshot(2);
        r.fill(*s);
        // Read after make, so that frames submitted while the race was being set up don't count.
        const uint32_t frame = a->session.frame_counter;
        EXPECT_EQ(route_audio_render(a.get(), 0, 0, s.get()), 0);
        EXPECT_EQ(a->session.frame_counter, frame);
    }
}

TEST_F(RouteAudioScene, FinalLapMusicGivesTheCourseLoopBackFast) {
    director a = make(1);
    a->timeline.active = 0;
    a->timeline.course_song = 36;
    auto s = snapshot(2);
    // Two laps done out of three, so the first render already finds the kart on its last lap.
    s->laps_completed = 2;
    std::vector<cmd> music;
    // The request and the release both have to fall within these 181 ticks. The last tempo, 320,
    // is a quarter above the 256 that comes with song 19.
    for (int i = 0; i < 181; ++i) {
        ASSERT_EQ(route_audio_render(a.get(), 0, 0, s.get()), 1);
        for (const cmd& c : taken())
            if (c.player == 0 && (c.operation == P || c.operation == T)) music.push_back(c);
    }
    EXPECT_EQ(music, (std::vector<cmd>{{P, 0, 19}, {T, 0, 256}, {P, 0, 28}, {T, 0, 320}}));
    EXPECT_EQ(a->final_lap_requests, 1u);
    EXPECT_EQ(a->final_lap_releases, 1u);
    // A looping course song raises shared variable 2: song 28 on player 0, one loop counted.
    a->session.variables[2] = 1;
    ASSERT_EQ(route_audio_render(a.get(), 0, 0, s.get()), 1);
    // The restart has to be the first command of the tick. The render also puts the variable back
    // to 0, so the signal is used up.
    EXPECT_EQ(taken().front(), (cmd{P, 0, 28}));
    EXPECT_EQ(a->course_loops, 1u);
    EXPECT_EQ(a->session.variables[2], 0);
}

TEST_F(RouteAudioScene, HazardVoicesAndDriverEvents) {
    director a = make(1);
    // A rival's voice uses the given volume but not less than 64, so 10 becomes 64. The player's
    // own voice ignores it and plays at 256.
    struct row {
        uint32_t character, kind, variant;
        int rival;
        uint32_t flags;
        uint16_t volume;
        std::vector<cmd> expected;
    } rows[] = {
        {1, 1, 0, 1, 0, 10, {{P, 0, 7}, {V, 0, 64}}},     // table 0 entry 4+2+0, at least 64
        {1, 1, 1, 0, 0, 10, {{P, 0, 6}, {V, 0, 256}}},    // own: entry 4+0+1, full volume
        {1, 2, 0, 0, 0, 10, {{P, 6, 139}, {V, 6, 256}}},  // kind 2 on player 6
        {1, 1, 0, 1, 0x20, 200, {}},                      // silent
        {1, 0, 0, 0, 0, 200, {}},
    };
    for (const row& r : rows) {
        // The result is 1 for the silent rows too: flag 0x20 and kind 0 mean there is nothing to
        // play, not that the call was refused.
        EXPECT_EQ(route_audio_hazard_apply(a.get(), r.character, r.kind, r.variant, r.rival, r.flags, r.volume), 1);
        EXPECT_EQ(taken(), r.expected) << r.character << r.kind << r.variant << r.rival;
    }
    // The driver events: the flags word kept for the horn, the own hazard voice of character 2.
    orvane_driver_audio_block block{};
    block.flags = 0x40;
    block.hazard_kind = 1;
    block.event_181 = 1;
    ASSERT_EQ(route_audio_driver_events(a.get(), &block, 0), 1);
    EXPECT_EQ(a->driver_flags, 0x40u);
    EXPECT_EQ(plays(taken()), (std::vector<cmd>{{P, 181 % 11, 181}, {P, 0, 5}}));
    // The block still asks for hazard kind 1 and event 181; flag 0x20 alone keeps both quiet.
    block.flags = 0x20;
    ASSERT_EQ(route_audio_driver_events(a.get(), &block, 0), 1);
    EXPECT_TRUE(plays(taken()).empty());
}

TEST_F(RouteAudioScene, PalloGpStepsAroundTheScene) {
    auto gp = std::make_unique<route_audio_gp_view>();
    // Both parts below change the same view, so each starts by filling it afresh.
    auto fill = [&] {
        std::memset(static_cast<void*>(gp.get()), 0, sizeof *gp);
        gp->view.phase = 2;
        gp->view.lap = 1;
        gp->view.lap_count = 3;
        gp->view.race_tick = 1;
        gp->race_stage = 3;
        gp->race_mode = 0x100;
        gp->events[0] = {44, 300, 12, 255, 0, 0, 0};
        gp->event_count = 1;
    };
    // Paused: the event list alone.
    {
        director a = make(1);
        a->timeline.active = 0;
        fill();
        // The hazard, the engine cut, the finish and the lap would have effects in a running race.
        // They are set here to show that a paused tick ignores them.
        gp->view.block.hazard_kind = 2;
        gp->view.block.engine_cut_event = 1;
        gp->finished = 1;
        ASSERT_EQ(route_audio_set_paused(a.get(), 1), 1);
        taken();
        ASSERT_EQ(route_audio_render_gp_view(a.get(), 0, gp.get()), 1);
        EXPECT_EQ(taken(), (std::vector<cmd>{{P, 0, 44}, {V, 0, 300}, {PI, 0, 12}}));
        EXPECT_EQ(a->lap_cues, 0u);
        // An event kind above 2 fails the tick.
        gp->events[0].kind = 3;
        EXPECT_EQ(route_audio_render_gp_view(a.get(), 0, gp.get()), 0);
    }
    // Running: the player's hazard voice once (not again in the scene), rival hazard voices at
    // the item volume, each new hazard sequence once.
    {
        director a = make(1);
        a->timeline.active = 0;
        fill();
        gp->view.block.hazard_kind = 2;
        gp->rivals[0] = {};
        gp->rivals[0].present = 1;
        gp->rivals[0].character = 3;
        gp->rivals[0].hazard_variant = 1;
        gp->rivals[0].hazard_sequence = 4;
        gp->rivals[0].x = 100 << 16;
        // If this rival were heard, its voice would add plays to the tick; its sequence is set
        // although present stays 0.
        gp->rivals[1].hazard_sequence = 9;  // absent: stored, silent
        const uint16_t volume = orvane_gp_item_spatial_volume(100 << 16, 0, 0, 0);
        // Rival voices are raised to at least 64. At or below that, the check on the volume
        // command could not tell the distance volume from the lower limit.
        ASSERT_GT(volume, 64);
        ASSERT_EQ(route_audio_render_gp_view(a.get(), 0, gp.get()), 1);
        const std::vector<cmd> all = taken();
        int own = 0, rival = 0;
        // The volume must come directly after the play of song 16, on the same player 5 (16 % 11),
        // so the pair is checked by position and not just by presence.
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == cmd{P, 6, 139}) ++own;
            if (all[i] == cmd{P, 16 % 11, 16}) {  // table 0 entry 4 x 3 + 2 + 1
                ++rival;
                ASSERT_LT(i + 1, all.size());
                EXPECT_EQ(all[i + 1], (cmd{V, 16 % 11, volume}));
            }
        }
        EXPECT_EQ(own, 1);
        EXPECT_EQ(rival, 1);
        EXPECT_EQ(a->lap_cues, 1u);
        // The rival's sequence is still 4, the value the last tick has already handled, so its
        // voice must not start again.
        gp->view.block.hazard_kind = 0;
        ASSERT_EQ(route_audio_render_gp_view(a.get(), 0, gp.get()), 1);
        for (const cmd& c : plays(taken())) EXPECT_NE(c.argument, 16);
    }
}

TEST_F(RouteAudioScene, PalloGpSnapshotEventsPlayWhilePaused) {
    director a = make(1);
    a->timeline.active = 0;
    auto s = gp_snapshot();
    s->laps_completed = 1;
    // Silent while paused, then heard as song 139 on player 6 once the race runs again with the
    // same snapshot.
    s->driver.hazard_report_kind = 2;
    s->events[0] = {44, 300, 0, 4, 0, 0};  // a sound of class 4: player 4
    s->event_count = 1;
    ASSERT_EQ(route_audio_set_paused(a.get(), 1), 1);
    taken();
    ASSERT_EQ(route_audio_render_gp(a.get(), 0, s.get()), 1);
    EXPECT_EQ(taken(), (std::vector<cmd>{{P, 4, 44}, {V, 4, 300}, {PI, 4, 0}}));
    ASSERT_EQ(route_audio_set_paused(a.get(), 0), 1);
    taken();
    // Racing: the event again, the player's own hazard voice once and the lap cue.
    ASSERT_EQ(route_audio_render_gp(a.get(), 0, s.get()), 1);
    const std::vector<cmd> all = taken();
    int own = 0, events = 0;
    for (const cmd& c : all) {
        own += c == cmd{P, 6, 139};
        events += c == cmd{P, 4, 44};
    }
    EXPECT_EQ(own, 1);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(a->lap_cues, 1u);
    // Without a snapshot the scene runs alone: one frame.
    const uint32_t frame = a->session.frame_counter;
    EXPECT_EQ(route_audio_render_gp(a.get(), 0, nullptr), 1);
    EXPECT_EQ(a->session.frame_counter, frame + 1);
}

// The race's haunt music reaches the scene as music events: a request of bit 2 plays song 13, its
// release gives the course song back, each followed by the tempo on player 0. Music events
// carry song 0, which must never be played as a sound. A value word above 2 fails the tick.
TEST_F(RouteAudioScene, PalloGpSnapshotMusicEventsRequestAndRelease) {
    director a = make(1);
    a->timeline.active = 0;
    const uint16_t course_song = a->timeline.course_song;
    // With a course song of 0 the release row could not be told from the song 0 that must not be
    // played.
    ASSERT_NE(course_song, 0);
    auto s = gp_snapshot();
    // Paused ticks play the event list alone, which keeps the engine and other race sounds out of
    // the exact comparisons below.
    ASSERT_EQ(route_audio_set_paused(a.get(), 1), 1);
    taken();
    struct row {
        const char* what;
        orvane_gp_race_event event;
        int result;
        std::vector<cmd> expected;
    } rows[] = {
        {"haunt starts", {0, 0, 0, 0, 1, 2}, 1, {{P, 0, 13}, {T, 0, 256}}},
        {"again: no change", {0, 0, 0, 0, 1, 2}, 1, {}},
        {"haunt ends", {0, 0, 0, 0, 2, 2}, 1, {{P, 0, course_song}, {T, 0, 256}}},
        {"unknown value", {0, 0, 0, 0, 7, 2}, 0, {}},
    };
    // All rows go through one director, which remembers the request between them, so their order
    // matters: the second is silent because the first has already raised bit 2, and the third has
    // something to release.
    for (const row& r : rows) {
        s->events[0] = r.event;
        s->event_count = 1;
        EXPECT_EQ(route_audio_render_gp(a.get(), 0, s.get()), r.result) << r.what;
        EXPECT_EQ(taken(), r.expected) << r.what;
    }
    // Through a view: the race's value word is the kind, the low byte of its last word the bit.
    auto g = std::make_unique<route_audio_gp_view>();
    // 0x0102 splits into the low byte 2, the request bit, and the high byte 1, which arrives as
    // idle_or_same.
    s->events[0] = {0, 0, 0, 0, 2, 0x0102};
    route_audio_gp_view_from_snapshot(s.get(), g.get());
    EXPECT_EQ(g->events[0].kind, 2);
    EXPECT_EQ(g->events[0].request_bit, 2);
    EXPECT_EQ(g->events[0].idle_or_same, 1);
}

// True when `want` appears in `all` in its order (other commands may stand between).
bool in_order(const std::vector<cmd>& all, const std::vector<cmd>& want) {
    // k is the position of the next wanted command and moves on at each match, so all of want is
    // found when k reaches its size. An empty want is true at once, which is why rows that expect
    // silence need a different check.
    size_t k = 0;
    for (const cmd& c : all)
        if (k < want.size() && c == want[k]) ++k;
    return k == want.size();
}

// What the race snapshots publish reaches the race sound rules: each row changes one field of a
// racing tick's snapshot and the tick plays that field's sounds.
TEST_F(RouteAudioScene, SnapshotInputsPlayTheirSounds) {
    // The setter also gets the director, because some rows need a surface rule with a known value
    // besides the changed snapshot field.
    struct time_trial_row {
        const char* what;
        void (*set)(orvane_time_trial_snapshot&, route_audio&);
        std::vector<cmd> expected;  // in this order; empty: song 105 is not played
    } time_trial_rows[] = {
        {"water entry cuts the engine", [](orvane_time_trial_snapshot& s, route_audio&) { s.driver.water_fell_in = 1; }, {{S, 3, 0}, {P, ORVANE_AUDIO_DEFAULT_PLAYER, 138}, {P, 7, 161}}},
        {"a rescue begins: the engine and player 5 stop",
         [](orvane_time_trial_snapshot& s, route_audio&) { s.driver.recovery_event = 1; },
         {{S, 3, 0}, {S, 5, 0}}},
        {"the lift out of the water splashes",
         [](orvane_time_trial_snapshot& s, route_audio& a) {
             s.driver.water_lifted = 1;
             a.surface_rules.extra = 8;
         },
         {{P, 5, 182}}},
        {"the recovery flash", [](orvane_time_trial_snapshot& s, route_audio&) { s.driver.recovery_flash = 1; }, {{P, 181 % 11, 181}}},
        {"a jump launch plays the jump's song",
         [](orvane_time_trial_snapshot& s, route_audio&) { s.driver.jump_launched = 1; },
         {{P, 157 % 11, 157}}},
        {"a hop", [](orvane_time_trial_snapshot& s, route_audio&) { s.driver.hop_started = 1; }, {{P, 156 % 11, 156}}},
        {"a landing", [](orvane_time_trial_snapshot& s, route_audio&) { s.driver.landed = 1; }, {{P, 159 % 11, 159}}},
        {"the road's surface sound while moving: material 0x54, surface type 10",
         [](orvane_time_trial_snapshot& s, route_audio& a) {
             s.driver.last_material = 0x54;
             // 0x100000 is 16.0 with 16 fraction bits. The kart has to be moving for the road to
             // sound.
             s.driver.speed_q16 = 0x100000;
             a.surface_rules.songs[10] = 77;
         },
         {{P, ORVANE_AUDIO_DEFAULT_PLAYER, 77}}},
        {"the official's warning on the screen",
         [](orvane_time_trial_snapshot& s, route_audio&) {
             s.cirrel_source_state = 0xC000;
             // -23 and the -24 of the next row are the two sides of the limit: one step higher and
             // the warning is off the screen and silent.
             s.cirrel_y = -23;
         },
         {{P, ORVANE_AUDIO_DEFAULT_PLAYER, 105}}},
        {"the official's warning above the screen",
         [](orvane_time_trial_snapshot& s, route_audio&) {
             s.cirrel_source_state = 0xC000;
             s.cirrel_y = -24;
         },
         {}},
    };
    for (const time_trial_row& row : time_trial_rows) {
        SCOPED_TRACE(row.what);
        // A new director for each row, then one unchanged tick whose commands are dropped. The
        // second tick differs from it in the row's fields alone, so counters and flags are seen as
        // they change from 0.
        director a = make(1);
        a->timeline.active = 0;
        auto s = snapshot(2);
        ASSERT_EQ(route_audio_render(a.get(), 0, 0, s.get()), 1);
        taken();
        row.set(*s, *a);
        ASSERT_EQ(route_audio_render(a.get(), 0, 0, s.get()), 1);
        const std::vector<cmd> all = taken();
        if (row.expected.empty()) {
            // Asks for the absence of song 105 itself, since other sounds may well play in this
            // tick.
            EXPECT_FALSE(in_order(all, {{P, ORVANE_AUDIO_DEFAULT_PLAYER, 105}}));
        } else {
            EXPECT_TRUE(in_order(all, row.expected)) << ::testing::PrintToString(all);
        }
    }

    struct gp_row {
        const char* what;
        void (*set)(orvane_gp_race_snapshot&);
        std::vector<cmd> expected;
    } gp_rows[] = {
        {"the player's star", [](orvane_gp_race_snapshot& s) { s.player_stars = 1, s.star = 1; }, {{P, 0, 10}, {T, 0, 256}}},
        {"a lightning strike", [](orvane_gp_race_snapshot& s) { s.lightning_uses = 1, s.lightning_active = 1; }, {{P, 0, 11}, {T, 0, 256}}},
        {"the Fantel's cover", [](orvane_gp_race_snapshot& s) { s.protection = 1; }, {{P, 0, 12}, {T, 0, 256}}},
        {"a rival falls into a pit while shrunk",  // table 0 entry 4 x 3 + 2 + 1, at the item volume
         [](orvane_gp_race_snapshot& s) {
             // The fall count goes from 0 to 1 between the two ticks, which makes it a new fall.
             // Being shrunk adds the last 1 to the table entry: 12 + 2 + 1 = 15.
             orvane_gp_snapshot_racer& r = s.racers[0];
             r.visible = 1;
             r.character = 3;
             r.position_x_q16 = 100 << 16;
             r.fall_count = 1;
             r.fall_shrunk = 1;
         },
         {{P, 16 % 11, 16}, {V, 16 % 11, orvane_gp_item_spatial_volume(100 << 16, 0, 0, 0)}}},
        {"the race state byte's bit 6 mutes the engine", [](orvane_gp_race_snapshot& s) { s.finish_mark = 1; }, {{S, 3, 0}, {S, 5, 0}}},
        {"a Battle bomb beeps with its HUD blink: selector bit 3 and blink bit 0x04",
         [](orvane_gp_race_snapshot& s) {
             s.driver.steering_response_selector_flags = 0x08;
             s.bomb_hud = 0x04;
         },
         {{P, 98 % 11, 98}}},
        {"an event's pan is its pitch",
         [](orvane_gp_race_snapshot& s) {
             // As a 16-bit word, -40 is 65536 - 40 = 65496, or 0xFFD8, the pitch argument expected
             // below.
             s.events[0] = {44, 300, -40, 4, 0, 0};
             s.event_count = 1;
         },
         {{P, 4, 44}, {V, 4, 300}, {PI, 4, 0xFFD8}}},
    };
    for (const gp_row& row : gp_rows) {
        SCOPED_TRACE(row.what);
        director a = make(1);
        a->timeline.active = 0;
        auto s = gp_snapshot();
        s->always_one = 1;
        ASSERT_EQ(route_audio_render_gp(a.get(), 0, s.get()), 1);
        taken();
        row.set(*s);
        ASSERT_EQ(route_audio_render_gp(a.get(), 0, s.get()), 1);
        const std::vector<cmd> all = taken();
        EXPECT_TRUE(in_order(all, row.expected)) << ::testing::PrintToString(all);
    }

    // The engine's pitch: a shrunk kart's is 1024 higher, a boosting kart's (driver mode 8) 512.
    const struct {
        const char* what;
        void (*set)(orvane_time_trial_snapshot&);
        int32_t shift;
    } pitches[] = {
        {"shrunk", [](orvane_time_trial_snapshot& s) { s.driver.lightning_timer = 5; }, 1024},
        {"boosting", [](orvane_time_trial_snapshot& s) { s.driver.steering_driver_mode = 8; }, 512},
    };
    for (const auto& row : pitches) {
        SCOPED_TRACE(row.what);
        // -1 stands for no pitch command seen; the run without the change must replace it before
        // the difference means anything.
        int32_t pitch[2] = {-1, -1};
        // The same three ticks are run without and with the change, each on its own director.
        // Comparing the two cancels the engine's base pitch, so the shift can be checked without
        // knowing that value.
        for (int with = 0; with < 2; ++with) {
            director a = make(1);
            a->timeline.active = 0;
            auto s = snapshot(2);
            s->driver.steering_control_word = 0x8000;  // accelerate
            if (with) row.set(*s);
            for (int tick = 0; tick < 3; ++tick) ASSERT_EQ(route_audio_render(a.get(), 0, 0, s.get()), 1);
            // Later pitch commands overwrite earlier ones, so the last one for player 3 in the
            // three ticks counts. The cast restores the sign of the 16-bit argument.
            for (const cmd& c : taken())
                if (c.operation == PI && c.player == 3) pitch[with] = static_cast<int16_t>(c.argument);
        }
        ASSERT_NE(pitch[0], -1);
        EXPECT_EQ(pitch[1] - pitch[0], row.shift);
    }

    // The race stage: the low nibble of the race state byte, or while it is 0 the phase's.
    const struct {
        // With a finish state of 0, phases 1, 2 and 3 give stages 2, 3 and 0. Any other value in
        // the table wins over the phase: state 4 in phase 3 gives stage 4.
        uint8_t finish_state;
        uint32_t phase, stage;
    } stages[] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 0}, {3, 3, 3}, {4, 3, 4}, {5, 3, 5}};
    auto s = gp_snapshot();
    auto g = std::make_unique<route_audio_gp_view>();
    // The snapshot and the view are reused, so the conversion has to write the stage each time:
    // the row that expects 0 comes right after one that left a 3.
    for (const auto& c : stages) {
        s->finish_state = c.finish_state;
        s->phase = c.phase;
        route_audio_gp_view_from_snapshot(s.get(), g.get());
        EXPECT_EQ(g->race_stage, c.stage) << int(c.finish_state) << " " << c.phase;
    }
}

}  // namespace
