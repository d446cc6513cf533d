// Races heard through the audio director and its WAV capture, with the sounds of synthetic.pack
// (every song id plays there and is heard): a Time Trial on its course 1, driven the wrong way
// and off the map, and a Grand Prix on its first cup's second course, as the game's cup run
// starts it, where the rivals' Doppler steps are heard through the pack's pan table; they are
// heard on fixture.pack's loop course too. The first cup's first course (course 1: two laps on
// ice ground over deep water, a ramp and a pit) is raced by the route aid in a Time Trial, which
// sinks in the water, is carried out by the official and launched by the ramp, and in a Grand
// Prix, whose rivals fall into the pit, shrunk or not, and whose second lap is the final one.
// Each race runs once as the director hears it now and once with today's view of the race,
// where the inputs the race sound rules read but the race did not hand on stayed 0, and the
// hazard races once more with each input held at 0 alone. The inputs are seen non-zero on the
// ticks the race gives them, their sounds play, what the director plays and the capture differ
// from that point on, and two runs give the same bytes.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "audio/route_audio_scene.h"
#include "frontend/frontend_config.h"
#include "pack/content_registry.h"
#include "pack/course_open.h"
#include "race2d/driver_input.h"
#include "race2d/driving_aids.h"
#include "gp2d/gp_session_aids.h"
#include "gp2d/gp_items.h"
#include "gp2d/gp_session.h"
#include "gp2d/gp_session_snapshot.h"
#include "race2d/time_trial.h"
#include "race2d/time_trial_snapshot.h"
#include "support/fixture_pack.h"
#include "support/synthetic_pack.h"

namespace {

// Every command the director applies, in order.
std::vector<orvane_audio_command> seen;

}  // namespace

extern "C" {
uint32_t __real__Z26orvane_audio_session_applyP20orvane_audio_sessionPK20orvane_audio_command(
    orvane_audio_session* session, const orvane_audio_command* command);
uint32_t __wrap__Z26orvane_audio_session_applyP20orvane_audio_sessionPK20orvane_audio_command(
    orvane_audio_session* session, const orvane_audio_command* command) {
    if (command != nullptr) seen.push_back(*command);
    return __real__Z26orvane_audio_session_applyP20orvane_audio_sessionPK20orvane_audio_command(session, command);
}
}

namespace {

struct director_deleter {
    void operator()(route_audio* a) const {
        route_audio_capture_close(a);
        orvane_sdl_audio_queue_close(&a->output);
        std::free(a);
    }
};
using director = std::unique_ptr<route_audio, director_deleter>;

// A director on `pack` with a race begun on `course`.
director make_director(const orvane_asset_pack* pack, uint32_t course, uint32_t character, uint32_t engine_class) {
    director a(static_cast<route_audio*>(std::calloc(1, sizeof(route_audio))));
    EXPECT_EQ(orvane_audio_session_init(&a->session, pack), 0u);
    EXPECT_EQ(orvane_hazard_sound_rules_load(pack, &a->hazard_rules), 1);
    EXPECT_EQ(route_audio_begin_race(a.get(), course, character, engine_class), 1);
    seen.clear();
    return a;
}

// The plays and pitches of one tick: {operation, player, argument}.
struct cmd {
    uint8_t operation;
    uint8_t player;
    uint16_t argument;
    bool operator==(const cmd&) const = default;
};

std::vector<cmd> taken() {
    std::vector<cmd> out;
    for (const orvane_audio_command& c : seen) out.push_back({c.operation, c.player, c.argument});
    seen.clear();
    return out;
}

bool has(const std::vector<cmd>& all, const cmd& c) {
    for (const cmd& d : all)
        if (d == c) return true;
    return false;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first audio frame in which two captures differ; the frame count when they do not.
size_t first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = ROUTE_AUDIO_WAV_HEADER_SIZE; i < n; ++i)
        if (a[i] != b[i]) return (i - ROUTE_AUDIO_WAV_HEADER_SIZE) / ORVANE_SDL_AUDIO_FRAME_SIZE;
    return (n - ROUTE_AUDIO_WAV_HEADER_SIZE) / ORVANE_SDL_AUDIO_FRAME_SIZE;
}

// The first frame in which two captured races (their frames without the WAV headers) differ; the
// frame count when they do not.
size_t first_frame_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return i / ORVANE_SDL_AUDIO_FRAME_SIZE;
    return n / ORVANE_SDL_AUDIO_FRAME_SIZE;
}

class RouteAudioRaces : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(synthetic_pack_path(), nullptr) << SYNTHETIC_PACK_ENV << " is not set";
        synthetic = fixture_pack_load(synthetic_pack_path()).release();
        ASSERT_EQ(synthetic->status, 0);
        loop = fixture_pack_build().release();
        ASSERT_EQ(loop->status, 0);
    }
    static void TearDownTestSuite() {
        delete synthetic;
        delete loop;
        synthetic = loop = nullptr;
    }
    void SetUp() override {
        SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
        capture = (std::filesystem::temp_directory_path() /
                   ("route_audio_races_" + std::to_string(::getpid()) + ".wav"))
                      .string();
        setenv("TOVA_AUDIO_CAPTURE", capture.c_str(), 1);
        seen.clear();
    }
    void TearDown() override {
        unsetenv("TOVA_AUDIO_CAPTURE");
        std::filesystem::remove(capture);
    }

public:
    // The capture of a director that has ended (its 600 frames written).
    std::vector<uint8_t> captured(director& a) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(route_audio_capture_close(a.get()), 1);
        testing::internal::GetCapturedStdout();
        std::vector<uint8_t> wav = read_file(capture);
        EXPECT_EQ(wav.size(), ROUTE_AUDIO_WAV_HEADER_SIZE + 600u * ORVANE_SDL_AUDIO_FRAME_SIZE);
        return wav;
    }

    // The director captures the first 600 frames of a race; for a race that runs longer, the next
    // capture begins once one has ended (the director opens it on its next race frame), so that
    // every frame of the race is captured. After each tick: an ended capture's frames are added
    // to `frames`. At the end of the race, `last` closes the capture that is open and adds it.
    void capture_next(director& a, std::vector<uint8_t>& frames, bool last = false) {
        if (last) {
            testing::internal::CaptureStdout();
            EXPECT_EQ(route_audio_capture_close(a.get()), 1);
            testing::internal::GetCapturedStdout();
        } else if (a->capture_tried == 0 || a->capture_file != nullptr) {
            return;
        }
        if (!std::filesystem::exists(capture)) return;
        const std::vector<uint8_t> wav = read_file(capture);
        std::filesystem::remove(capture);
        EXPECT_GE(wav.size(), ROUTE_AUDIO_WAV_HEADER_SIZE);
        if (!last) {
            EXPECT_EQ(wav.size(), ROUTE_AUDIO_WAV_HEADER_SIZE + 600u * ORVANE_SDL_AUDIO_FRAME_SIZE);
        }
        if (wav.size() > ROUTE_AUDIO_WAV_HEADER_SIZE)
            frames.insert(frames.end(), wav.begin() + ROUTE_AUDIO_WAV_HEADER_SIZE, wav.end());
        a->capture_tried = 0;
    }

protected:
    static fixture_pack_file* synthetic;
    static fixture_pack_file* loop;
    std::string capture;
};
fixture_pack_file* RouteAudioRaces::synthetic = nullptr;
fixture_pack_file* RouteAudioRaces::loop = nullptr;

// ---- Time Trial on synthetic.pack's course 1 ----

// Today's view of a race: of the effect view only the last material (as the ground kind), the
// airborne height, the water entry (heard as the splash), the hazard report and the landing;
// no official height.
void as_today(route_audio_race_view& v) {
    const orvane_driver_audio_block b = v.block;
    orvane_driver_audio_block& t = v.block;
    t = orvane_driver_audio_block{};
    t.flags = b.flags;
    t.height = b.height;
    t.speed = b.speed;
    t.control_word = b.control_word;
    t.ground_kind = b.surface_bits;
    t.air_flags = b.height > 0 ? 0x08 : 0;
    t.splash_event = b.engine_cut_event;
    t.hazard_kind = b.hazard_kind;
    t.hazard_variant = b.hazard_variant;
    t.landing_event = b.event_159;  // it took the landing byte for the jump's song
    t.spin_timer = b.spin_timer;
    v.official_height = 0;
}

// The Time Trial's driver: full throttle, steered toward heading 0x8000 (down the screen). From
// the start on the loop's right side, which is driven upwards, that turns the kart round and
// drives it the wrong way down the road, over the rough ground below the loop and off the
// bottom of the map, where the official rescues it.
uint16_t wrong_way_control(const orvane_race_runtime& runtime) {
    const int16_t off = static_cast<int16_t>(0x8000 - static_cast<uint16_t>(runtime.driver->kart.heading));
    uint16_t word = ORVANE_CONTROL_ACCELERATE;
    if (off > 0x400) word |= ORVANE_CONTROL_RIGHT;
    if (off < -0x400) word |= ORVANE_CONTROL_LEFT;
    return word;
}

struct time_trial_run {
    std::vector<uint8_t> wav;
    std::vector<uint32_t> jumps;                     // ticks the race launched a jump
    std::vector<uint32_t> jump_sounds;               // ticks the jump's song 157 was played
    std::vector<uint32_t> row_checks;                // ticks the official showed its warning above the screen
    std::vector<uint32_t> warnings_heard;            // ticks song 105 was played
    uint32_t rescue = 0;                             // the tick a rescue began
    bool rescue_stopped_engine = false;              // the engine and player 5 were stopped on it
    uint32_t first_input = 0;                        // the first tick the race gave one of the inputs
    std::vector<std::pair<uint32_t, cmd>> commands;  // the plays and stops the director applied, with their ticks
};

// The first tick on which two runs' directors played or stopped differently; UINT32_MAX when never.
uint32_t first_command_difference(const time_trial_run& a, const time_trial_run& b) {
    const size_t n = std::min(a.commands.size(), b.commands.size());
    for (size_t i = 0; i < n; ++i)
        if (a.commands[i] != b.commands[i]) return std::min(a.commands[i].first, b.commands[i].first);
    if (a.commands.size() == b.commands.size()) return UINT32_MAX;
    return n < a.commands.size() ? a.commands[n].first : b.commands[n].first;
}

time_trial_run run_time_trial(RouteAudioRaces& t, const fixture_pack_file& pack, bool today, uint32_t ticks,
                              director& a) {
    time_trial_run out;
    orvane_content_selection selection{};
    EXPECT_EQ(orvane_content_registry_select(&pack.view, 1, 1, &selection), ORVANE_CONTENT_OK);
    auto race = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();
    EXPECT_EQ(orvane_course_open_race(&pack.view, &selection, race.get(), rules.get(), 0), 0);
    auto trial = std::make_unique<orvane_recovered_time_trial>();
    EXPECT_EQ(orvane_recovered_time_trial_init(trial.get(), rules.get()), 0);
    auto snapshot = std::make_unique<orvane_time_trial_snapshot>();
    a = make_director(&pack.view, 1, 1, 2);
    const uint8_t engine_player = orvane_audio_session_song_player(&pack.view, a->engine_rules.engine_songs[2][0]);
    const uint8_t jump_player = orvane_audio_session_song_player(&pack.view, 157);
    const uint8_t warning_player = orvane_audio_session_song_player(&pack.view, 105);
    for (uint32_t tick = 0; tick < ticks; ++tick) {
        const bool racing = trial->runtime.session.phase == ORVANE_RACE_PHASE_RACING;
        const uint16_t word = racing ? wrong_way_control(trial->runtime) : 0;
        uint32_t phase = 0;
        EXPECT_EQ(orvane_recovered_time_trial_tick_source(trial.get(), word, &phase), 0) << tick;
        EXPECT_EQ(orvane_recovered_time_trial_snapshot(trial.get(), snapshot.get()), 0);
        const orvane_time_trial_snapshot& s = *snapshot;
        orvane_sound_request requests[2];
        route_audio_race_view v;
        route_audio_time_trial_view(&s, 0, requests, &v);
        // The inputs on the tick the race gives them.
        EXPECT_EQ(v.block.landing_event, s.driver.jump_launched);
        EXPECT_EQ(v.block.engine_stop_event, s.driver.recovery_event);
        EXPECT_EQ(v.official_height, s.cirrel_y);
        const bool warning = (s.cirrel_source_state & 0xD000) == 0xC000;
        if (s.driver.jump_launched) out.jumps.push_back(tick);
        if (warning && s.cirrel_y < -23) out.row_checks.push_back(tick);
        if (s.driver.recovery_event && out.rescue == 0) out.rescue = tick;
        if (out.first_input == 0 && (s.driver.jump_launched || s.driver.recovery_event || (warning && s.cirrel_y < -23)))
            out.first_input = tick;
        if (today) as_today(v);
        EXPECT_EQ(route_audio_render_view(a.get(), 0, s.phase == ORVANE_RACE_PHASE_COUNTDOWN, &v), 1) << tick;
        const std::vector<cmd> all = taken();
        for (const cmd& c : all)
            if (c.operation == ORVANE_AUDIO_OP_PLAY || c.operation == ORVANE_AUDIO_OP_STOP) out.commands.push_back({tick, c});
        if (has(all, {ORVANE_AUDIO_OP_PLAY, jump_player, 157})) out.jump_sounds.push_back(tick);
        if (has(all, {ORVANE_AUDIO_OP_PLAY, warning_player, 105}) ||
            has(all, {ORVANE_AUDIO_OP_PLAY, ORVANE_AUDIO_DEFAULT_PLAYER, 105}))
            out.warnings_heard.push_back(tick);
        if (tick == out.rescue && out.rescue != 0)
            out.rescue_stopped_engine = has(all, {ORVANE_AUDIO_OP_STOP, engine_player, 0}) &&
                                        has(all, {ORVANE_AUDIO_OP_STOP, 5, 0});
    }
    out.wav = t.captured(a);
    return out;
}

TEST_F(RouteAudioRaces, TimeTrialHearsTheOfficialsRowAndItsRescue) {
    director a, b, c;
    // 760 ticks: the kart turns the wrong way at once and leaves the map near tick 730.
    const time_trial_run now = run_time_trial(*this, *synthetic, false, 760, a);
    const time_trial_run again = run_time_trial(*this, *synthetic, false, 760, b);
    const time_trial_run before = run_time_trial(*this, *synthetic, true, 760, c);

    // Jumps: the jump's song 157 only on a launch. Driven the wrong way from the start, the kart
    // meets no ramp, so no jump is launched here; the other Time Trial below and the
    // scene test's snapshot table hear one.
    EXPECT_EQ(now.jump_sounds, now.jumps);
    EXPECT_TRUE(before.jump_sounds.empty());
    // The official: its wrong-way warning rises above the screen (its row above -23), and from
    // then on it is no longer heard; today's view kept it at row 0 and heard it all along.
    ASSERT_FALSE(now.row_checks.empty());
    EXPECT_LT(now.row_checks[0], 600u);
    for (uint32_t tick : now.row_checks) {
        for (uint32_t heard : now.warnings_heard) EXPECT_NE(heard, tick);
    }
    EXPECT_LT(now.warnings_heard.size(), before.warnings_heard.size());
    // The rescue: the engine and the surface player stop on the tick it begins.
    ASSERT_NE(now.rescue, 0u);
    EXPECT_TRUE(now.rescue_stopped_engine);

    // The captures: the same up to the first input the race gave, different from there on within
    // the capture (the warning and the rescue's stops are heard); two runs give the same bytes.
    // What the director plays and stops differs from that input on too.
    EXPECT_EQ(now.wav, again.wav);
    EXPECT_GE(first_difference(now.wav, before.wav), now.first_input);
    EXPECT_LT(first_difference(now.wav, before.wav), 600u);
    const uint32_t plays_differ = first_command_difference(now, before);
    EXPECT_GE(plays_differ, now.first_input);
    EXPECT_LT(plays_differ, 600u);
}

// ---- Time Trial with the route aid on course 1: the water, the official's carry, the ramp ----

// The inputs a hazard race may hold at 0 alone, and today's view of them all.
enum hazard_drop : uint32_t {
    kHearAll = 0,
    kNoEngineCut = 1,   // the water entry that cuts the engine
    kNoCarryEnd = 2,    // event 181: the official's carry out of the water ends
    kNoJump = 4,        // the landing event: the ramp launches the kart (the jump's song, 157)
    kNoRivalFalls = 8,  // the rivals' falls into the pit and whether they were shrunk
    kOneLap = 16,       // the race's second lap (so no final lap), as every course had one lap
    kToday = 32,
    kNoLanding = 64,  // event 159: the kart lands after the ramp
};

struct hazard_trial {
    std::vector<uint8_t> frames;  // the whole race's capture
    // The ticks the race gave each input, and those on which the director played its sound.
    std::vector<uint32_t> cuts, cut_sounds;          // 161, the engine cut
    std::vector<uint32_t> carries, carry_sounds;     // 181
    std::vector<uint32_t> jumps, jump_sounds;        // 157, the jump's song
    std::vector<uint32_t> landings, landing_sounds;  // 159, the landing after it
};

hazard_trial run_hazard_trial(RouteAudioRaces& t, const fixture_pack_file& pack, uint32_t drop, uint32_t ticks,
                              director& a) {
    hazard_trial out;
    orvane_content_selection selection{};
    // Character 8: the pack's engine volume curves rise with the character, and the first ones'
    // engines are all but silent at the revs of this drive, so that their cut would not be heard.
    constexpr uint32_t character = 8;
    EXPECT_EQ(orvane_content_registry_select(&pack.view, 1, character, &selection), ORVANE_CONTENT_OK);
    auto race = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();
    EXPECT_EQ(orvane_course_open_race(&pack.view, &selection, race.get(), rules.get(), 0), 0);
    auto trial = std::make_unique<orvane_recovered_time_trial>();
    EXPECT_EQ(orvane_recovered_time_trial_init(trial.get(), rules.get()), 0);
    auto snapshot = std::make_unique<orvane_time_trial_snapshot>();
    a = make_director(&pack.view, 1, character, 2);
    const uint8_t cut_player = orvane_audio_session_song_player(&pack.view, 161);
    const uint8_t carry_player = orvane_audio_session_song_player(&pack.view, 181);
    const uint8_t jump_player = orvane_audio_session_song_player(&pack.view, 157);
    const uint8_t landing_player = orvane_audio_session_song_player(&pack.view, 159);
    for (uint32_t tick = 0; tick < ticks; ++tick) {
        const bool racing = trial->runtime.session.phase == ORVANE_RACE_PHASE_RACING;
        const uint16_t word = racing ? orvane_recovered_race_smoke_control(&trial->runtime) : 0;
        uint32_t phase = 0;
        EXPECT_EQ(orvane_recovered_time_trial_tick_source(trial.get(), word, &phase), 0) << tick;
        EXPECT_EQ(orvane_recovered_time_trial_snapshot(trial.get(), snapshot.get()), 0);
        const orvane_time_trial_snapshot& s = *snapshot;
        orvane_sound_request requests[2];
        route_audio_race_view v;
        route_audio_time_trial_view(&s, 0, requests, &v);
        // The inputs on the tick the race gives them.
        EXPECT_EQ(v.block.engine_cut_event, s.driver.water_fell_in) << tick;
        EXPECT_EQ(v.block.event_181, s.driver.recovery_flash) << tick;
        EXPECT_EQ(v.block.landing_event, s.driver.jump_launched) << tick;
        EXPECT_EQ(v.block.event_159, s.driver.landed) << tick;
        if (s.driver.water_fell_in) out.cuts.push_back(tick);
        if (s.driver.recovery_flash) out.carries.push_back(tick);
        if (s.driver.jump_launched) out.jumps.push_back(tick);
        if (s.driver.landed) out.landings.push_back(tick);
        if (drop & kNoEngineCut) v.block.engine_cut_event = 0;
        if (drop & kNoCarryEnd) v.block.event_181 = 0;
        if (drop & kNoJump) v.block.landing_event = 0;
        if (drop & kNoLanding) v.block.event_159 = 0;
        if (drop & kToday) as_today(v);
        EXPECT_EQ(route_audio_render_view(a.get(), 0, s.phase == ORVANE_RACE_PHASE_COUNTDOWN, &v), 1) << tick;
        t.capture_next(a, out.frames);
        const std::vector<cmd> all = taken();
        if (has(all, {ORVANE_AUDIO_OP_PLAY, cut_player, 161})) out.cut_sounds.push_back(tick);
        if (has(all, {ORVANE_AUDIO_OP_PLAY, carry_player, 181})) out.carry_sounds.push_back(tick);
        if (has(all, {ORVANE_AUDIO_OP_PLAY, jump_player, 157})) out.jump_sounds.push_back(tick);
        if (has(all, {ORVANE_AUDIO_OP_PLAY, landing_player, 159})) out.landing_sounds.push_back(tick);
    }
    t.capture_next(a, out.frames, true);
    EXPECT_EQ(out.frames.size(), size_t{ticks} * ORVANE_SDL_AUDIO_FRAME_SIZE);
    return out;
}

TEST_F(RouteAudioRaces, TimeTrialHearsTheWaterTheOfficialsCarryAndTheRamp) {
    // 760 ticks: the route aid drives up from the start into the water near tick 267 and sinks;
    // the official lifts the kart out and carries it to the route point past the water, where
    // the carry ends near tick 556; just above it the ramp launches the kart near tick 675, and it
    // lands near tick 696.
    constexpr uint32_t kTicks = 760;
    director a, b, c, d, e, f, g;
    const hazard_trial now = run_hazard_trial(*this, *synthetic, kHearAll, kTicks, a);
    const hazard_trial again = run_hazard_trial(*this, *synthetic, kHearAll, kTicks, b);
    const hazard_trial before = run_hazard_trial(*this, *synthetic, kToday, kTicks, c);
    const hazard_trial no_cut = run_hazard_trial(*this, *synthetic, kNoEngineCut, kTicks, d);
    const hazard_trial no_carry = run_hazard_trial(*this, *synthetic, kNoCarryEnd, kTicks, e);
    const hazard_trial no_jump = run_hazard_trial(*this, *synthetic, kNoJump, kTicks, f);
    const hazard_trial no_landing = run_hazard_trial(*this, *synthetic, kNoLanding, kTicks, g);

    // Each input once, in the course's order; its sound on the tick the race gives it, and not
    // where the input is held at 0 (today's view held them all).
    ASSERT_EQ(now.cuts.size(), 1u);
    ASSERT_EQ(now.carries.size(), 1u);
    ASSERT_EQ(now.jumps.size(), 1u);
    ASSERT_EQ(now.landings.size(), 1u);
    EXPECT_LT(now.cuts[0], now.carries[0]);
    EXPECT_LT(now.carries[0], now.jumps[0]);
    EXPECT_LT(now.jumps[0], now.landings[0]);
    EXPECT_EQ(now.cut_sounds, now.cuts);
    EXPECT_EQ(now.carry_sounds, now.carries);
    EXPECT_EQ(now.jump_sounds, now.jumps);
    EXPECT_EQ(now.landing_sounds, now.landings);
    EXPECT_TRUE(no_cut.cut_sounds.empty());
    EXPECT_TRUE(no_carry.carry_sounds.empty());
    EXPECT_TRUE(no_jump.jump_sounds.empty());
    EXPECT_TRUE(no_landing.landing_sounds.empty());
    // Today's view heard the jump's song on the landing, and neither the launch nor event 159.
    EXPECT_EQ(before.jump_sounds, now.landings);
    EXPECT_TRUE(before.cut_sounds.empty() && before.carry_sounds.empty() && before.landing_sounds.empty());
    // Held at 0 alone, an input changes nothing else the race gives.
    for (const hazard_trial* r : {&again, &before, &no_cut, &no_carry, &no_jump, &no_landing}) {
        EXPECT_EQ(r->cuts, now.cuts);
        EXPECT_EQ(r->carries, now.carries);
        EXPECT_EQ(r->jumps, now.jumps);
        EXPECT_EQ(r->landings, now.landings);
    }

    // The captures: two runs give the same bytes. Without one input the capture is the same up to
    // the tick the race gives it and differs from there, before the next input comes; today's
    // view differs from the water on.
    EXPECT_EQ(now.frames, again.frames);
    const std::pair<const hazard_trial*, std::pair<uint32_t, uint32_t>> dropped[] = {
        {&no_cut, {now.cuts[0], now.carries[0]}},
        {&no_carry, {now.carries[0], now.jumps[0]}},
        {&no_jump, {now.jumps[0], now.landings[0]}},
        {&no_landing, {now.landings[0], kTicks}},
        {&before, {now.cuts[0], now.carries[0]}},
    };
    for (const auto& [run, window] : dropped) {
        const size_t differ = first_frame_difference(now.frames, run->frames);
        EXPECT_GE(differ, window.first);
        EXPECT_LT(differ, window.second);
    }
}

// ---- Grand Prix ----

// Today's view of a Grand Prix: no rev counter, mute or race stage of the race's own, no special
// music counters or conditions, no rival pitch offsets or pit falls, events without pitch.
void as_today(route_audio_gp_view& g, uint32_t phase) {
    route_audio_race_view& v = g.view;
    as_today(v);
    v.engine_value_supplied = 0;
    v.engine_mute = 0;
    g.race_stage = phase == ORVANE_RACE_AUDIO_PHASE_COUNTDOWN ? 2 : phase == ORVANE_RACE_AUDIO_PHASE_RACING ? 3
                                                                                                            : 4;
    g.music_counter_a = g.music_counter_b = 0;
    g.song10_condition = g.song11_condition = g.song12_condition = 0;
    for (route_audio_gp_rival& r : g.rivals) {
        r.block.pitch_lift = 0;
        r.block.pitch_kind = 0;
        r.block.air_flags = 0;
        r.pitch_offset = 0;
        r.hazard_sequence = 0;
        r.hazard_variant = 0;
    }
    for (uint32_t i = 0; i < g.event_count; ++i) g.events[i].pitch = 0;
}

struct gp_run {
    std::vector<uint8_t> wav;
    // The songs player 0 took, with their ticks.
    std::vector<std::pair<uint32_t, uint16_t>> music;
    // The ticks the race gave the input of each special song: the cover (12), a lightning use
    // (11), a star (10).
    std::vector<std::pair<uint32_t, uint16_t>> given;
    // Per tick: the pitch sent to the nearby rival engine's player (-32768 none) and the
    // Doppler step of the rival it follows.
    std::vector<int32_t> rival_pitch;
    std::vector<int16_t> rival_offset;
    std::vector<uint8_t> rival_changed;  // the rival's own sound changed too: in the air, boosting, ...
};

// A Grand Prix on `race_pack`'s `course`, heard through `sound_pack`'s songs.
gp_run run_gp(RouteAudioRaces& t, const fixture_pack_file& race_pack, uint32_t course,
              const fixture_pack_file& sound_pack, bool today, uint32_t ticks, director& a) {
    gp_run out;
    orvane_content_selection selection{};
    EXPECT_EQ(orvane_content_registry_select(&race_pack.view, course, 1, &selection), ORVANE_CONTENT_OK);
    auto race = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();
    EXPECT_EQ(orvane_course_open_race(&race_pack.view, &selection, race.get(), rules.get(), 0), 0);
    auto session = std::make_unique<orvane_gp_race_session>();
    orvane_gp_race_session& s = *session;
    const uint8_t slot = static_cast<uint8_t>(rules->setup.record_key.words[6]);
    EXPECT_EQ(orvane_gp_race_session_init_engine_grid_order(&s, rules.get(), slot, nullptr, 0), 0);
    EXPECT_EQ(orvane_gp_race_session_handoff_clock_boundary(&s, 0), 0);
    EXPECT_EQ(orvane_gp_race_session_handoff_launch_rng(&s, 103), 0);
    uint8_t steps[60];
    for (int i = 0; i < 60; ++i) steps[i] = i % 3 == 2 ? 1 : 2;
    orvane_hud_asset hud{};
    hud.hundredths = steps;
    hud.hundredth_count = 60;
    EXPECT_EQ(orvane_gp_race_session_configure_hud(&s, nullptr, &hud), 0);
    a = make_director(&sound_pack.view, course, 1, 0);
    auto snapshot = std::make_unique<orvane_gp_race_snapshot>();
    auto view = std::make_unique<route_audio_gp_view>();
    // Once the course song plays, the player is handed a Fantel; when its cover has run out a
    // lightning, and when that strike is over a star. The aid uses each at once.
    const uint16_t grants[] = {ORVANE_GP_ITEM_FANTEL, ORVANE_GP_ITEM_LIGHTNING, ORVANE_GP_ITEM_STAR};
    uint32_t granted = 0;
    bool running = false;  // the last item's effect was seen
    uint32_t racing_ticks = 0;
    uint8_t cover = 0;
    int32_t stars = 0, lightnings = 0;
    for (uint32_t tick = 0; tick < ticks; ++tick) {
        if (s.runtime.session.phase == ORVANE_RACE_PHASE_RACING && ++racing_ticks > 100 && granted < 3) {
            const orvane_gp_racer& me = s.roster.racers[0];
            const bool effect = me.star_timer != 0 || s.roster.lightning_block.duration != 0 || me.protection_timer != 0;
            running = running || effect;
            if (!effect && (granted == 0 || running)) {
                EXPECT_EQ(orvane_gp_race_session_grant_player_item(&s, grants[granted]), 0);
                ++granted;
                running = false;
            }
        }
        uint32_t phase = 0;
        EXPECT_EQ(orvane_gp_race_session_tick(&s, orvane_gp_race_smoke_control(&s, tick), &phase), 0) << tick;
        EXPECT_EQ(orvane_gp_race_session_snapshot(&s, snapshot.get()), 0);
        const orvane_gp_race_snapshot& r = *snapshot;
        route_audio_gp_view_from_snapshot(&r, view.get());
        route_audio_gp_view& g = *view;
        const uint16_t music_before = a->session.players[0].song;
        // The race's inputs, as it gives them.
        EXPECT_EQ(g.music_counter_a, static_cast<int32_t>(r.player_stars));
        EXPECT_EQ(g.music_counter_b, static_cast<int32_t>(r.lightning_uses));
        EXPECT_EQ(g.song10_condition, r.star);
        EXPECT_EQ(g.song11_condition, r.lightning_active);
        EXPECT_EQ(g.song12_condition, r.protection);
        for (uint32_t i = 0; i < ROUTE_AUDIO_RIVALS; ++i) EXPECT_EQ(g.rivals[i].pitch_offset, r.racers[i].pan);
        if (g.song12_condition && !cover) out.given.push_back({tick, 12});
        if (g.music_counter_b != lightnings) out.given.push_back({tick, 11});
        if (g.music_counter_a != stars) out.given.push_back({tick, 10});
        cover = g.song12_condition;
        lightnings = g.music_counter_b;
        stars = g.music_counter_a;
        if (today) as_today(g, r.phase);
        EXPECT_EQ(route_audio_render_gp_view(a.get(), 0, &g), 1) << tick;
        const std::vector<cmd> all = taken();
        if (a->session.players[0].song != music_before) out.music.push_back({tick, a->session.players[0].song});
        // The nearby rival engine's step runs last of the tick's pitches on its player.
        int32_t pitch = -32768;
        if (a->nearby.active && a->nearby.slot != 0) {
            const uint8_t player = orvane_audio_session_song_player(&sound_pack.view, a->nearby.song);
            for (const cmd& c : all)
                if (c.operation == ORVANE_AUDIO_OP_PITCH && c.player == player) pitch = static_cast<int16_t>(c.argument);
        }
        const uint8_t k = a->nearby.slot != 0 ? a->nearby.slot - 1 : 0;
        out.rival_pitch.push_back(pitch);
        out.rival_offset.push_back(r.racers[k].pan);
        // A rival in the air, boosting, shrunk or carrying a bomb sounded another way today too.
        const orvane_gp_snapshot_racer& e = r.racers[k];
        out.rival_changed.push_back(e.height_q16 > 0 || e.steering_driver_mode == 8 || e.lightning_timer == 8 ||
                                            e.bomb_mark
                                        ? 1
                                        : 0);
    }
    out.wav = t.captured(a);
    return out;
}

TEST_F(RouteAudioRaces, GrandPrixHearsItsSpecialMusic) {
    // The second course of the first cup, as the game's cup run races it: one lap of the plain
    // loop, finished near tick 527 (the first course's hazards and second lap are heard below).
    orvane_frontend_cup cup{};
    ASSERT_EQ(orvane_frontend_gp_cup(&synthetic->view, 0, &cup), 1);
    const uint32_t course_id = cup.course_ids[1];
    director a, b, c;
    const gp_run now = run_gp(*this, *synthetic, course_id, *synthetic, false, 760, a);
    const gp_run again = run_gp(*this, *synthetic, course_id, *synthetic, false, 760, b);
    const gp_run before = run_gp(*this, *synthetic, course_id, *synthetic, true, 760, c);

    // The Fantel's cover plays song 12, the lightning strike song 11 and the star song 10, each
    // on player 0 on the tick the race gives its input (within the capture). The course song
    // comes back after the cover and the strike; the star's song runs into the finish, whose
    // music is heard as today's view heard it (which heard none of the three).
    const uint16_t course = a->timeline.course_song;
    std::vector<std::pair<uint32_t, uint16_t>> special;
    for (const auto& m : now.music)
        if (m.second == 10 || m.second == 11 || m.second == 12) special.push_back(m);
    EXPECT_EQ(special, now.given);
    for (const auto& [tick, song] : special) EXPECT_LT(tick, 600u) << song;
    std::vector<uint16_t> songs, wanted;
    for (const auto& m : now.music) songs.push_back(m.second);
    bool inserted = false;
    for (const auto& [tick, song] : before.music) {
        EXPECT_TRUE(song != 10 && song != 11 && song != 12) << tick;
        wanted.push_back(song);
        if (song == course && !inserted) {
            wanted.insert(wanted.end(), {12, course, 11, course, 10});
            inserted = true;
        }
    }
    EXPECT_EQ(songs, wanted);
    // The finish comes on the same ticks with and without the special songs.
    ASSERT_FALSE(special.empty());
    std::vector<std::pair<uint32_t, uint16_t>> finish_now, finish_before;
    for (const auto& m : now.music)
        if (m.first > special.back().first) finish_now.push_back(m);
    for (const auto& m : before.music)
        if (m.first > special.back().first) finish_before.push_back(m);
    EXPECT_FALSE(finish_now.empty());
    EXPECT_EQ(finish_now, finish_before);

    // The nearby rival engine's pitch takes the rival's Doppler step from synthetic.pack's pan
    // table on every tick it is heard, and some of those steps are not 0.
    ASSERT_EQ(now.rival_pitch.size(), before.rival_pitch.size());
    uint32_t compared = 0, shifted = 0;
    for (size_t i = 0; i < now.rival_pitch.size(); ++i) {
        if (now.rival_pitch[i] == -32768 || before.rival_pitch[i] == -32768 || now.rival_changed[i]) continue;
        EXPECT_EQ(now.rival_pitch[i] - before.rival_pitch[i], now.rival_offset[i]) << "tick " << i;
        ++compared;
        shifted += now.rival_offset[i] != 0;
    }
    EXPECT_GT(compared, 0u);
    EXPECT_GT(shifted, 0u);

    EXPECT_EQ(now.wav, again.wav);
    EXPECT_LT(first_difference(now.wav, before.wav), 600u);
}

// ---- Grand Prix on course 1: the rivals fall into the pit, the second lap is the final one ----

struct gp_fall {
    uint32_t tick;
    uint32_t rival;
    uint8_t shrunk;
    bool operator==(const gp_fall&) const = default;
};

struct gp_hazard_run {
    std::vector<uint8_t> frames;                       // the whole race's capture
    std::vector<gp_fall> falls;                        // the rivals' falls into the pit, as the race gives them
    std::vector<gp_fall> voiced;                       // those whose hazard voice (by character and size) the director played
    uint32_t final_lap = 0;                            // the tick the final lap began
    std::vector<std::pair<uint32_t, uint16_t>> music;  // the songs player 0 took, with their ticks
    uint32_t finished = 0;
};

// The course's Grand Prix as the game's cup run starts it, the player on the GP aid. When all but
// two rivals have fallen into the pit once, the player is handed a lightning (used at once): it
// strikes and shrinks the two behind, which fall into the pit shrunk.
gp_hazard_run run_gp_hazards(RouteAudioRaces& t, const fixture_pack_file& pack, uint32_t course, uint32_t drop,
                             uint32_t ticks, director& a) {
    gp_hazard_run out;
    orvane_content_selection selection{};
    EXPECT_EQ(orvane_content_registry_select(&pack.view, course, 1, &selection), ORVANE_CONTENT_OK);
    auto race = std::make_unique<orvane_recovered_race>();
    auto rules = std::make_unique<orvane_race_rules>();
    EXPECT_EQ(orvane_course_open_race(&pack.view, &selection, race.get(), rules.get(), 0), 0);
    auto session = std::make_unique<orvane_gp_race_session>();
    orvane_gp_race_session& s = *session;
    const uint8_t slot = static_cast<uint8_t>(rules->setup.record_key.words[6]);
    EXPECT_EQ(orvane_gp_race_session_init_engine_grid_order(&s, rules.get(), slot, nullptr, 0), 0);
    EXPECT_EQ(orvane_gp_race_session_handoff_clock_boundary(&s, 0), 0);
    EXPECT_EQ(orvane_gp_race_session_handoff_launch_rng(&s, 103), 0);
    uint8_t steps[60];
    for (int i = 0; i < 60; ++i) steps[i] = i % 3 == 2 ? 1 : 2;
    orvane_hud_asset hud{};
    hud.hundredths = steps;
    hud.hundredth_count = 60;
    EXPECT_EQ(orvane_gp_race_session_configure_hud(&s, nullptr, &hud), 0);
    a = make_director(&pack.view, course, 1, 0);
    auto snapshot = std::make_unique<orvane_gp_race_snapshot>();
    auto view = std::make_unique<route_audio_gp_view>();
    uint32_t counts[ROUTE_AUDIO_RIVALS] = {};
    bool granted = false;
    for (uint32_t tick = 0; tick < ticks; ++tick) {
        uint32_t fallen = 0;
        for (uint32_t c : counts) fallen += c != 0 ? 1 : 0;
        if (!granted && fallen == ROUTE_AUDIO_RIVALS - 2) {
            EXPECT_EQ(orvane_gp_race_session_grant_player_item(&s, ORVANE_GP_ITEM_LIGHTNING), 0);
            granted = true;
        }
        uint32_t phase = 0;
        EXPECT_EQ(orvane_gp_race_session_tick(&s, orvane_gp_race_smoke_control(&s, tick), &phase), 0) << tick;
        EXPECT_EQ(orvane_gp_race_session_snapshot(&s, snapshot.get()), 0);
        const orvane_gp_race_snapshot& r = *snapshot;
        route_audio_gp_view_from_snapshot(&r, view.get());
        route_audio_gp_view& g = *view;
        // The inputs as the race gives them: each fall, shrunk or not, and the final lap.
        std::vector<gp_fall> falls;
        for (uint32_t i = 0; i < ROUTE_AUDIO_RIVALS; ++i) {
            EXPECT_EQ(g.rivals[i].hazard_sequence, r.racers[i].fall_count) << tick;
            EXPECT_EQ(g.rivals[i].hazard_variant, r.racers[i].fall_shrunk) << tick;
            if (r.racers[i].fall_count == counts[i]) continue;
            counts[i] = r.racers[i].fall_count;
            EXPECT_EQ(g.rivals[i].present, 1) << tick;
            falls.push_back({tick, i, r.racers[i].fall_shrunk});
        }
        out.falls.insert(out.falls.end(), falls.begin(), falls.end());
        EXPECT_EQ(g.final_lap, r.final_lap) << tick;
        if (g.final_lap && out.final_lap == 0) out.final_lap = tick;
        if (g.finished && out.finished == 0) out.finished = tick;
        if (drop & kNoRivalFalls)
            for (route_audio_gp_rival& rival : g.rivals) rival.hazard_sequence = rival.hazard_variant = 0;
        if (drop & kOneLap) {
            g.view.lap_count = 1;
            g.final_lap = 0;
        }
        if (drop & kToday) as_today(g, r.phase);
        const uint16_t music_before = a->session.players[0].song;
        EXPECT_EQ(route_audio_render_gp_view(a.get(), 0, &g), 1) << tick;
        t.capture_next(a, out.frames);
        const std::vector<cmd> all = taken();
        if (a->session.players[0].song != music_before) out.music.push_back({tick, a->session.players[0].song});
        // A fall is voiced by the rival's character and size: the pack's hazard voices of rivals.
        for (const gp_fall& f : falls) {
            const uint16_t song = static_cast<uint16_t>(
                a->hazard_rules.hazard_songs[0][4 * g.rivals[f.rival].character + 2 + f.shrunk]);
            const uint8_t player = orvane_audio_session_song_player(&pack.view, song);
            if (has(all, {ORVANE_AUDIO_OP_PLAY, player, song})) out.voiced.push_back(f);
        }
    }
    t.capture_next(a, out.frames, true);
    EXPECT_EQ(out.frames.size(), size_t{ticks} * ORVANE_SDL_AUDIO_FRAME_SIZE);
    return out;
}

TEST_F(RouteAudioRaces, GrandPrixHearsTheRivalsFallAndTheFinalLap) {
    // The first course of the first cup: two laps, finished near tick 3300. Every rival falls into
    // the pit on each lap, the first near tick 590; the final lap begins near tick 1890.
    orvane_frontend_cup cup{};
    ASSERT_EQ(orvane_frontend_gp_cup(&synthetic->view, 0, &cup), 1);
    const uint32_t course = cup.course_ids[0];
    ASSERT_EQ(course, 1u);
    constexpr uint32_t kTicks = 3400;
    director a, b, c, d, e;
    const gp_hazard_run now = run_gp_hazards(*this, *synthetic, course, kHearAll, kTicks, a);
    const gp_hazard_run again = run_gp_hazards(*this, *synthetic, course, kHearAll, kTicks, b);
    const gp_hazard_run before = run_gp_hazards(*this, *synthetic, course, kToday, kTicks, c);
    const gp_hazard_run no_falls = run_gp_hazards(*this, *synthetic, course, kNoRivalFalls, kTicks, d);
    const gp_hazard_run one_lap = run_gp_hazards(*this, *synthetic, course, kOneLap, kTicks, e);

    // Every rival falls on both laps, some of them shrunk; each fall is voiced on its tick by the
    // rival's character and size, and not where the falls are held at 0 (today's view held them).
    ASSERT_NE(now.finished, 0u);
    EXPECT_EQ(now.falls.size(), 2u * ROUTE_AUDIO_RIVALS);
    uint32_t shrunk = 0;
    for (const gp_fall& f : now.falls) shrunk += f.shrunk;
    EXPECT_GT(shrunk, 0u);
    EXPECT_LT(shrunk, now.falls.size());
    for (uint32_t c = 0; c < 8; ++c)
        EXPECT_NE(a->hazard_rules.hazard_songs[0][4 * c + 2], a->hazard_rules.hazard_songs[0][4 * c + 3]) << c;
    EXPECT_EQ(now.voiced, now.falls);
    EXPECT_TRUE(before.voiced.empty());
    EXPECT_TRUE(no_falls.voiced.empty());
    for (const gp_hazard_run* r : {&again, &before, &no_falls, &one_lap}) {
        EXPECT_EQ(r->falls, now.falls);
        EXPECT_EQ(r->final_lap, now.final_lap);
    }

    // The final lap: song 19 on player 0 on the tick it begins; a race of one lap hears none.
    ASSERT_NE(now.final_lap, 0u);
    EXPECT_TRUE(std::find(now.music.begin(), now.music.end(), std::pair<uint32_t, uint16_t>{now.final_lap, 19}) !=
                now.music.end());
    for (const auto& m : one_lap.music) EXPECT_NE(m.second, 19) << m.first;

    // The captures: two runs give the same bytes; without the falls the capture is the same up to
    // the first fall and differs from it on, before the next; with one lap it is the same up to
    // the final lap and differs from there; today's view differs before the first fall.
    EXPECT_EQ(now.frames, again.frames);
    const size_t falls_differ = first_frame_difference(now.frames, no_falls.frames);
    EXPECT_GE(falls_differ, now.falls[0].tick);
    EXPECT_LT(falls_differ, now.falls[1].tick);
    const size_t lap_differ = first_frame_difference(now.frames, one_lap.frames);
    EXPECT_GE(lap_differ, now.final_lap);
    EXPECT_LT(lap_differ, now.final_lap + 60u);
    EXPECT_LT(first_frame_difference(now.frames, before.frames), now.falls[0].tick);
}

// The rivals' Doppler on fixture.pack's loop course too, heard through synthetic.pack's songs.
TEST_F(RouteAudioRaces, GrandPrixHearsTheRivalsDoppler) {
    director a, b;
    const gp_run now = run_gp(*this, *loop, 1, *synthetic, false, 760, a);
    const gp_run before = run_gp(*this, *loop, 1, *synthetic, true, 760, b);

    // The nearby rival engine: the rival's Doppler step is added to its pitch on every tick the
    // engine is heard (the races run alike).
    ASSERT_EQ(now.rival_pitch.size(), before.rival_pitch.size());
    uint32_t compared = 0, shifted = 0;
    for (size_t i = 0; i < now.rival_pitch.size(); ++i) {
        if (now.rival_pitch[i] == -32768 || before.rival_pitch[i] == -32768 || now.rival_changed[i]) continue;
        EXPECT_EQ(now.rival_pitch[i] - before.rival_pitch[i], now.rival_offset[i]) << "tick " << i;
        ++compared;
        shifted += now.rival_offset[i] != 0;
    }
    EXPECT_GT(compared, 0u);
    EXPECT_GT(shifted, 0u);
}

}  // namespace
