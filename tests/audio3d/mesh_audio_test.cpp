// The 3D race audio through the director: begin's checks (each refusal keeps the running
// session), and the tick's ordering rules, pause, lap count, engine volume and pitch, the sound
// set's engine song and positional emitters, seen through a wrapper of the session's apply.
#include "audio3d/mesh_audio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pack/asset_pack.h"
#include "pack/asset_pack_kind.h"
#include "pack/race_sound_rules.h"
#include "support/audio3d_pack.h"

namespace {

// Checks route_audio_mesh_begin and route_audio_mesh_tick by their return values, printed lines,
// the director's fields and the commands that reach the session. The wrapped apply function
// appends each command to `seen` and passes it on, so the real session still runs. config_for and
// frame_at give inputs that are accepted, which a test then alters in one or a few places, and
// `running` joins a pack with a director already begun. `seen` is shared by all tests and never
// empties itself: a test must clear it just before the step whose commands it judges.
std::vector<orvane_audio_command> seen;

}  // namespace

extern "C" {
// These names serve the GNU linker's --wrap option, which sends calls from other object files to
// __wrap_ and lets __real_ reach the original. After the prefix comes the mangled C++ name, so
// renaming the function or changing its parameters means changing both names here; extern "C"
// keeps them from being mangled a second time.
uint32_t __real__Z26orvane_audio_session_applyP20orvane_audio_sessionPK20orvane_audio_command(
    orvane_audio_session* session, const orvane_audio_command* command);
uint32_t __wrap__Z26orvane_audio_session_applyP20orvane_audio_sessionPK20orvane_audio_command(
    orvane_audio_session* session, const orvane_audio_command* command) {
    // The copy is taken before the session judges the command, so `seen` holds what was asked for,
    // including commands the session may refuse. A null command is passed on but not recorded.
    if (command != nullptr) seen.push_back(*command);
    return __real__Z26orvane_audio_session_applyP20orvane_audio_sessionPK20orvane_audio_command(session, command);
}
}

namespace {

// A session keeps the address of `view`, so an object of this type must stay in place and outlive
// any director begun on it.
struct pack_bytes {
    std::vector<uint8_t> bytes;
    orvane_asset_pack view{};

    explicit pack_bytes(const std::vector<raw_pack_entry>& entries) : bytes(raw_pack_write(entries)) {
        EXPECT_EQ(orvane_asset_pack_open(bytes.data(), bytes.size(), &view), 0);
    }
};

using director = std::unique_ptr<route_audio, decltype(&std::free)>;

director make_director() {
    // A director starts as zeroed memory from calloc, so it must be released with free, not
    // delete.
    return director(static_cast<route_audio*>(std::calloc(1, sizeof(route_audio))), &std::free);
}

// A configuration that begins without error on the full fixture pack: one local racer, no sound
// set, item audio on, and each racer as his own voice donor.
route_audio_mesh_config config_for(const orvane_asset_pack* pack) {
    route_audio_mesh_config c{};
    c.pack = pack;
    c.course_id = 101;
    c.driver_id = AUDIO3D_DRIVER;
    c.music_kind = 16;
    c.music_id = 1;
    c.race_mode = 2;
    c.sound_set_id = 0;
    for (uint32_t i = 0; i < 8; ++i) c.racer_voice_ids[i] = 20 + i;
    c.voice_index = 0;
    c.engine_class = 0;
    c.item_audio = 1;
    c.local_mask = 1;
    for (uint8_t i = 0; i < 8; ++i) c.voice_donors[i] = i;
    return c;
}

// A racing frame on lap 1 of 3 with a single local racer standing still in place 0. It carries no
// items, events or karts, so a test that uses it bare begins its director with item audio off.
route_audio_mesh_frame frame_at(uint32_t tick) {
    route_audio_mesh_frame f{};
    f.accepted_tick = tick;
    f.race_phase = 1;
    f.lap = 1;
    f.lap_count = 3;
    f.speed_limit = 0x10000;
    f.racer_count = 1;
    f.local_mask = 1;
    return f;
}

// Begins quietly; 1 on success.
int begin(route_audio* a, const route_audio_mesh_config& c, std::string* err = nullptr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int ok = route_audio_mesh_begin(a, &c);
    // Both captures are ended on success and failure alike, because gtest allows one capture per
    // stream at a time and the next would abort. The standard output is dropped; a test that wants
    // it calls the function directly.
    testing::internal::GetCapturedStdout();
    const std::string e = testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = e;
    return ok;
}

// `err` and `out` are optional and are overwritten, not appended to, so each holds the text of
// this one tick.
int tick(route_audio* a, const route_audio_mesh_frame& f, std::string* err = nullptr, std::string* out = nullptr) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int ok = route_audio_mesh_tick(a, &f);
    const std::string o = testing::internal::GetCapturedStdout();
    const std::string e = testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = e;
    if (out != nullptr) *out = o;
    return ok;
}

// With id 0 all entries of the kind are left out, otherwise only the entry with that id.
std::vector<raw_pack_entry> without(uint32_t kind, uint32_t id = 0) {
    std::vector<raw_pack_entry> entries;
    for (raw_pack_entry& e : audio3d_entries())
        if (!(e.kind == kind && (id == 0 || e.content_id == id))) entries.push_back(std::move(e));
    return entries;
}

// Looks for an exact match anywhere in `seen`. It says nothing about order or number, and a hit
// may come from an earlier step if the list was not cleared.
bool has_command(uint8_t operation, uint8_t player, uint16_t argument) {
    for (const orvane_audio_command& c : seen)
        if (c.operation == operation && c.player == player && c.argument == argument) return true;
    return false;
}

TEST(MeshAudioBegin, EachBrokenConfigurationFailsWithItsReasonAndKeepsTheSession) {
    // A null `change` leaves the configuration good, so the fault lies in the entries alone.
    struct begin_case {
        const char* reason;
        std::function<void(route_audio_mesh_config&)> change;
        std::vector<raw_pack_entry> entries;
    };
    const std::vector<begin_case> cases = {
        {"invalid audio configuration", [](route_audio_mesh_config& c) { c.course_id = 0; }, audio3d_entries()},
        {"invalid audio configuration", [](route_audio_mesh_config& c) { c.driver_id = 0; }, audio3d_entries()},
        {"invalid audio configuration", [](route_audio_mesh_config& c) { c.voice_index = 8; }, audio3d_entries()},
        {"invalid audio configuration", [](route_audio_mesh_config& c) { c.engine_class = 3; }, audio3d_entries()},
        {"invalid audio configuration", [](route_audio_mesh_config& c) { c.race_mode = 3; }, audio3d_entries()},
        {"unsupported META music kind/id",
         [](route_audio_mesh_config& c) {
             c.music_kind = 112;
             c.music_id = 0x8000;
         },
         audio3d_entries()},
        {"unsupported META music kind/id", [](route_audio_mesh_config& c) { c.music_kind = -1; }, audio3d_entries()},
        {"unsupported META music kind/id",
         [](route_audio_mesh_config& c) {
             // 0x2000 is the first id that no longer fits in 13 bits, the width kept by the &
             // 0x1FFF in the sound set test below.
             c.music_kind = 115;
             c.music_id = 0x2000;
         },
         audio3d_entries()},
        {"missing engine/finish audio rules", nullptr, without(ORVANE_KIND_ENGINE_SOUND_RULES)},
        {"missing engine/finish audio rules", nullptr, without(ORVANE_KIND_FINISH_SOUND_SCRIPT)},
        {"missing hazard impact voices", nullptr, without(ORVANE_KIND_HAZARD_SOUND_RULES)},
        {"missing/ambiguous item voice table", nullptr, without(ORVANE_KIND_COURSE_MATERIAL)},
        {"missing/ambiguous item voice table", [](route_audio_mesh_config& c) { c.local_mask = 2; },
         audio3d_entries()},
        {"META tova:sound-set names no valid sound set", [](route_audio_mesh_config& c) { c.sound_set_id = 99; },
         audio3d_entries()},
    };
    // Declared outside the loop, as the sessions of all rounds hold its address and the check
    // below compares with it.
    const pack_bytes good(audio3d_entries());
    for (const begin_case& c : cases) {
        SCOPED_TRACE(c.reason);
        director a = make_director();
        ASSERT_EQ(begin(a.get(), config_for(&good.view)), 1);
        // Destroyed before the director at the end of the round, so a refused begin must not have
        // left its address in the session.
        const pack_bytes broken(c.entries);
        route_audio_mesh_config cfg = config_for(&broken.view);
        if (c.change) c.change(cfg);
        std::string err;
        EXPECT_EQ(begin(a.get(), cfg, &err), 0);
        // The message names the refused configuration's course, so the first case expects
        // course=0, while the director itself must still say 101.
        const uint32_t course = cfg.course_id;
        EXPECT_EQ(err, "3D audio course=" + std::to_string(course) + " mode=mesh tick=0: " + c.reason + "\n");
        EXPECT_EQ(a->session.pack, &good.view) << "the running session stays";
        EXPECT_EQ(a->course, 101u);
        EXPECT_EQ(a->course3d.mode_3d, 1);
    }
}

// A song the pack cannot play does not refuse the race: the race begins, each tick goes on, and
// a song asked for is left out with one line, once.
TEST(MeshAudioBegin, SongsThePackCannotPlayAreLeftOutAndTheRaceGoesOn) {
    struct song_case {
        const char* name;
        std::function<void(route_audio_mesh_config&)> change;
        std::vector<raw_pack_entry> entries;
    };
    const std::vector<song_case> cases = {
        {"a stock song", nullptr, without(ORVANE_KIND_SONG, 389)},
        {"an item voice", nullptr, without(ORVANE_KIND_SONG, 256)},
        {"the course music", [](route_audio_mesh_config& c) { c.music_id = 421; }, audio3d_entries()},
        {"a sound set cue", [](route_audio_mesh_config& c) { c.sound_set_id = AUDIO3D_SET; },
         [] {
             hud_sound_set_spec set = audio3d_sound_set();
             set.cues.push_back({77, 0x4077});  // a third-game song the pack lacks
             return audio3d_entries(set);
         }()},
    };
    for (const song_case& c : cases) {
        SCOPED_TRACE(c.name);
        const pack_bytes p(c.entries);
        director a = make_director();
        route_audio_mesh_config cfg = config_for(&p.view);
        if (c.change) c.change(cfg);
        std::string err;
        // Begin says nothing about the unplayable song; its line may come only when a tick asks
        // for it.
        ASSERT_EQ(begin(a.get(), cfg, &err), 1);
        EXPECT_EQ(err, "");
        auto items = std::make_unique<orvane_mesh_items>();
        orvane_mesh_items_config item_config{};
        // The racer count and local mask are kept in the inventory, the status and the
        // configuration, and all three are set to the same one local racer.
        items->inventory.racer_count = items->status.racer_count = item_config.racer_count = 1;
        items->inventory.human_mask = items->status.human_mask = item_config.local_mask = 1;
        auto events = std::make_unique<orvane_mesh_item_events>();
        orvane_mesh_kart_state karts[1]{};
        std::string all;
        for (uint32_t t = 1; t <= 200; ++t) {
            route_audio_mesh_frame f = frame_at(t);
            // Ticks 1 to 99 count down from 99 to 1 at rest, and the rest race at half the speed
            // limit, so sounds of the start and of the drive are both asked for.
            f.race_phase = t < 100 ? 0 : 1;
            f.countdown = t < 100 ? 100 - t : 0;
            f.speed = t < 100 ? 0 : 0x8000;
            items->tick = t;
            f.items = items.get();
            f.item_config = &item_config;
            f.item_events = events.get();
            f.karts = karts;
            f.active_mask = 1;
            ASSERT_EQ(tick(a.get(), f, &err), 1) << err;
            all += err;
        }
        // Goes through the collected lines. Searching for a line from the beginning must find it
        // at its own position; a repeated line would be found at its first occurrence instead. An
        // empty text passes, since a song that is never asked for needs no line.
        for (size_t at = 0, next; at < all.size(); at = next + 1) {
            next = all.find('\n', at);
            const std::string line = all.substr(at, next - at);
            EXPECT_NE(line.find(" cannot be played; it stays silent"), std::string::npos) << line;
            EXPECT_EQ(all.find(line + "\n"), at) << "said once: " << line;
        }
    }

    // The engine song the kart runs with: left out with its line, no command for it, and the
    // next ticks say nothing more.
    orvane_engine_sound_rules rules{};
    {
        // The rules are read from a full pack first, to learn which song to leave out of the
        // second one.
        const pack_bytes p(audio3d_entries());
        ASSERT_EQ(orvane_engine_sound_rules_load(&p.view, &rules), 1);
    }
    // The song that the engine volume test below hears at speed 0x8000, the speed used here too.
    const uint16_t song_b = static_cast<uint16_t>(rules.engine_songs[1][0]);
    const pack_bytes p(without(ORVANE_KIND_SONG, song_b));
    director a = make_director();
    route_audio_mesh_config cfg = config_for(&p.view);
    // Without item audio the bare frame is enough, and the engine is what the tick has to voice.
    cfg.item_audio = 0;
    ASSERT_EQ(begin(a.get(), cfg), 1);
    seen.clear();
    route_audio_mesh_frame f = frame_at(1);
    f.speed = 0x8000;
    std::string err;
    ASSERT_EQ(tick(a.get(), f, &err), 1);
    EXPECT_EQ(err, "sound " + std::to_string(song_b) + " cannot be played; it stays silent\n");
    // The argument is compared whatever the operation, so this also rules out a stop or any other
    // command that carries the song's number.
    for (const orvane_audio_command& c : seen) EXPECT_NE(c.argument, song_b) << "no command for the song";
    f.accepted_tick = 2;
    ASSERT_EQ(tick(a.get(), f, &err), 1);
    EXPECT_EQ(err, "");
    // Still the value begin sets: a song left out must not make its player count as the engine's.
    EXPECT_EQ(a->course3d.engine_player, 255);
}

TEST(MeshAudioBegin, InstallsTheThreeDStateAndTheSoundSet) {
    const pack_bytes p(audio3d_entries());
    director a = make_director();
    route_audio_mesh_config cfg = config_for(&p.view);
    cfg.sound_set_id = AUDIO3D_SET;
    cfg.music_kind = 115;
    // Kind 115 takes the low 13 bits of the song: 0x4010 becomes 0x0010 here, and the director
    // prints the whole song again as music=16400, which is 0x4010.
    cfg.music_id = AUDIO3D_SET_ENGINE & 0x1FFF;
    // Calls begin directly, because the helper above throws the standard output away.
    testing::internal::CaptureStdout();
    ASSERT_EQ(route_audio_mesh_begin(a.get(), &cfg), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("3D sound set: course=101 set=0x00000007 cues=4 voices=1 engine=0x4010 final_lap=0x012e\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("3D item voice: racer=0 donor=0 normal=303 small=303\n"), std::string::npos)
        << "the set's voice row replaces the donor's item voices";
    EXPECT_NE(out.find("3D audio begin: course=101 driver=5 voice=0 music=16400\n"), std::string::npos) << out;
    const route_audio_course3d& c = a->course3d;
    EXPECT_EQ(c.mode_3d, 1);
    // 255 for the engine player and last place, and -1 for the emitter index, are values that no
    // real place or emitter index can have, so a fresh state is told apart from index 0.
    EXPECT_EQ(c.engine_player, 255);
    EXPECT_EQ(c.run_player, 3);
    EXPECT_EQ(c.emitter_player, 9);
    EXPECT_EQ(c.last_place, 255);
    EXPECT_EQ(c.emitter_index, -1);
    // The local racer's voice id is replaced by the driver's; the configuration had given 20.
    EXPECT_EQ(c.racer_voice_ids[0], AUDIO3D_DRIVER);
    EXPECT_EQ(c.fast_tempo, 300u);
    EXPECT_EQ(c.drift_player, audio3d_song_player(157));
    EXPECT_EQ(c.drift_boost_player, audio3d_song_player(140));
    EXPECT_EQ(a->character, 1u);
}

// `p` is declared before `a` so that it is built first and destroyed last, as the session points
// into it. For the same reason the object must not be moved once built.
struct running {
    pack_bytes p{audio3d_entries()};
    director a = make_director();

    explicit running(uint32_t mode = 2, uint32_t set = 0) {
        route_audio_mesh_config cfg = config_for(&p.view);
        cfg.item_audio = 0;
        cfg.race_mode = mode;
        cfg.sound_set_id = set;
        // EXPECT, because the ASSERT macros cannot be used in a constructor.
        EXPECT_EQ(begin(a.get(), cfg), 1);
        // Cleared after begin, so the tests see only commands sent by their ticks.
        seen.clear();
    }
};

TEST(MeshAudioTick, RepeatedTickDoesNothingAndAnOlderOneFails) {
    running r;
    // Starting at 5 leaves room for an older tick below, and shows that the first accepted tick
    // need not be 1.
    ASSERT_EQ(tick(r.a.get(), frame_at(5)), 1);
    const uint32_t frames = r.a->session.frame_counter;
    seen.clear();
    EXPECT_EQ(tick(r.a.get(), frame_at(5)), 1);
    EXPECT_TRUE(seen.empty()) << "no command";
    EXPECT_EQ(r.a->session.frame_counter, frames) << "no frame";
    std::string err;
    EXPECT_EQ(tick(r.a.get(), frame_at(4), &err), 0);
    EXPECT_EQ(err, "3D audio course=101 mode=mesh tick=4: accepted tick regressed\n");
    // The refused tick 4 must leave no mark: tick 6 is taken as usual and renders exactly one
    // frame.
    EXPECT_EQ(tick(r.a.get(), frame_at(6)), 1);
    EXPECT_EQ(r.a->session.frame_counter, frames + 1);
}

TEST(MeshAudioTick, PausedTicksSubmitNoFrameAndResumeWithTheNextTick) {
    running r;
    // One ordinary tick first, so that the pause interrupts a race already under way and the frame
    // count has a base.
    ASSERT_EQ(tick(r.a.get(), frame_at(1)), 1);
    const uint32_t frames = r.a->session.frame_counter;
    route_audio_mesh_frame f = frame_at(2);
    f.paused = 1;
    EXPECT_EQ(tick(r.a.get(), f), 1);
    EXPECT_TRUE(has_command(ORVANE_AUDIO_OP_PLAY, 9, 142)) << "the pause jingle";
    f.accepted_tick = 3;
    EXPECT_EQ(tick(r.a.get(), f), 1);
    EXPECT_EQ(r.a->session.frame_counter, frames) << "no frame while paused";
    // Emptied so that the stop found below comes from the tick that resumes, not from the start of
    // the pause.
    seen.clear();
    EXPECT_EQ(tick(r.a.get(), frame_at(4)), 1);
    EXPECT_TRUE(has_command(ORVANE_AUDIO_OP_STOP, 9, 0));
    EXPECT_EQ(r.a->session.frame_counter, frames + 1);
}

TEST(MeshAudioTick, FrameValidation) {
    struct frame_case {
        const char* name;
        uint32_t mode;
        std::function<void(route_audio_mesh_frame&)> change;
        int ok;
    };
    // Several cases sit on the first value out of range: place 1 with one racer, as places count
    // from 0, lap 4 of 3, and kart flags 16, which needs a fifth bit. Lap count 0 and the bomb are
    // tried in both modes, as they are accepted only in Battle.
    const std::vector<frame_case> cases = {
        {"Battle lap count 0 with lap 0", 16,
         [](route_audio_mesh_frame& f) {
             f.lap = 0;
             f.lap_count = 0;
         },
         1},
        {"lap count 0 outside Battle", 2,
         [](route_audio_mesh_frame& f) {
             f.lap = 0;
             f.lap_count = 0;
         },
         0},
        {"Battle lap count 0 with lap 1", 16, [](route_audio_mesh_frame& f) { f.lap_count = 0; }, 0},
        {"bomb in Battle", 16, [](route_audio_mesh_frame& f) { f.bomb = 1; }, 1},
        {"bomb outside Battle", 2, [](route_audio_mesh_frame& f) { f.bomb = 1; }, 0},
        {"phase 3", 2, [](route_audio_mesh_frame& f) { f.race_phase = 3; }, 0},
        {"speed limit 0", 2, [](route_audio_mesh_frame& f) { f.speed_limit = 0; }, 0},
        {"speed beyond", 2, [](route_audio_mesh_frame& f) { f.speed = 0x1000001; }, 0},
        {"place at the racer count", 2, [](route_audio_mesh_frame& f) { f.place = 1; }, 0},
        {"kart flags 16", 2, [](route_audio_mesh_frame& f) { f.kart_flags = 16; }, 0},
        {"another local mask", 2, [](route_audio_mesh_frame& f) { f.local_mask = 3; }, 0},
        {"lap above lap count", 2, [](route_audio_mesh_frame& f) { f.lap = 4; }, 0},
    };
    for (const frame_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new director for each case, so that tick 1 is always new and no earlier frame affects
        // the answer.
        running r(c.mode);
        route_audio_mesh_frame f = frame_at(1);
        c.change(f);
        std::string err;
        EXPECT_EQ(tick(r.a.get(), f, &err), c.ok);
        if (c.ok == 0) {
            EXPECT_EQ(err, "3D audio course=101 mode=mesh tick=1: invalid mesh audio frame\n");
        }
    }
}

TEST(MeshAudioTick, EngineVolumeAndPitchFollowTheSpeedRatio) {
    running r;
    orvane_engine_sound_rules rules{};
    // The expected song, volume and pitch are taken from the same rules the director loads, so the
    // test follows the fixture if its numbers change.
    ASSERT_EQ(orvane_engine_sound_rules_load(&r.p.view, &rules), 1);
    route_audio_mesh_frame f = frame_at(1);
    f.speed = 0x8000;  // half the limit: ratio 128
    ASSERT_EQ(tick(r.a.get(), f), 1);
    const uint16_t song_b = static_cast<uint16_t>(rules.engine_songs[1][0]);
    const uint8_t player = audio3d_song_player(song_b);
    EXPECT_TRUE(has_command(ORVANE_AUDIO_OP_PLAY, player, song_b));
    EXPECT_TRUE(has_command(ORVANE_AUDIO_OP_VOLUME, player, rules.volume_curve[0][7])) << "volume index 7";
    // The speed ratio is in 256ths: 0x8000 of 0x10000 gives 128, hence half the rev limit.
    // Multiplying before dividing matters, since 128 / 256 alone would be 0 in integers.
    EXPECT_TRUE(has_command(ORVANE_AUDIO_OP_PITCH, player, uint16_t(128 * rules.rev_groups[0].rev_limit / 256)));
}

TEST(MeshAudioTick, SetIdleCuePlaysTheSetEngineSong) {
    running r(2, AUDIO3D_SET);
    // Speed 0, so the engine is idling and its ratio is 0.
    route_audio_mesh_frame f = frame_at(1);
    ASSERT_EQ(tick(r.a.get(), f), 1);
    EXPECT_TRUE(has_command(ORVANE_AUDIO_OP_PLAY, 2, AUDIO3D_SET_ENGINE)) << "0x4010 on its default player";
    EXPECT_EQ(r.a->course3d.engine_song, AUDIO3D_SET_ENGINE);
    // Pitch with the set: ratio 0 x scale / 256 + offset 0.
    EXPECT_TRUE(has_command(ORVANE_AUDIO_OP_PITCH, 2, 0));
}

TEST(MeshAudioTick, EmitterVolumeFallsWithDistance) {
    struct emitter_case {
        int32_t x_m;
        int32_t reach_m;
        int volume;  // -1: not heard
    };
    // The volumes fit a straight fall, 256 * (reach - distance) / reach: 5 m of 10 gives 128 and
    // so does 2 m of 4. At 10 m of 10 it would be 0, and then no play command is expected at all.
    const emitter_case cases[] = {{5, 10, 128}, {0, 10, 256}, {10, 10, -1}, {2, 4, 128}};
    for (const emitter_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x_m << " m of " << c.reach_m);
        running r;
        // Metres are shifted into 16.16 fixed point. The listener stays at the origin, so x alone
        // is the distance.
        const route_audio_mesh_emitter emitter{c.x_m << 16, 0, 0, c.reach_m << 16, 7, 0};
        route_audio_mesh_frame f = frame_at(1);
        f.emitters = &emitter;
        f.emitter_count = 1;
        std::string out;
        ASSERT_EQ(tick(r.a.get(), f, nullptr, &out), 1);
        if (c.volume < 0) {
            EXPECT_FALSE(has_command(ORVANE_AUDIO_OP_PLAY, 9, 7));
        } else {
            // Player 9 is the emitter player that begin installs, and 7 is the song set in the
            // emitter above.
            EXPECT_TRUE(has_command(ORVANE_AUDIO_OP_PLAY, 9, 7));
            EXPECT_TRUE(has_command(ORVANE_AUDIO_OP_VOLUME, 9, uint16_t(c.volume)));
            EXPECT_NE(out.find("3D emitter sound: course=101 tick=1 emitter=0 song=0x0007\n"), std::string::npos);
        }
    }
}

TEST(MeshAudioTick, ItemCuesAndVoicesArePlayed) {
    const pack_bytes p(audio3d_entries());
    director a = make_director();
    route_audio_mesh_config cfg = config_for(&p.view);
    cfg.sound_set_id = AUDIO3D_SET;
    ASSERT_EQ(begin(a.get(), cfg), 1);
    seen.clear();
    auto items = std::make_unique<orvane_mesh_items>();
    orvane_mesh_items_config item_config{};
    // Two racers with only racer 0 local, so the event below has a local victim and another racer
    // as its cause.
    items->inventory.racer_count = items->status.racer_count = item_config.racer_count = 2;
    items->inventory.human_mask = items->status.human_mask = item_config.local_mask = 1;
    items->tick = 1;
    // The event names actor 0, placed 3 m from the listener at the origin; its cue is still
    // expected at the full volume of 256.
    items->actors[0].body.position = {3 << 16, 0, 0};
    auto events = std::make_unique<orvane_mesh_item_events>();
    events->count = 1;
    events->events[0] = orvane_mesh_item_event{};
    events->events[0].actor = 0;
    events->events[0].code = 0x1000;
    events->events[0].kind = ORVANE_MESH_ITEM_EVENT_DAMAGED;
    events->events[0].racer = 0;
    events->events[0].other = 1;
    orvane_mesh_kart_state karts[2]{};
    route_audio_mesh_frame f = frame_at(1);
    f.racer_count = 2;
    // Place 1 is allowed here because the frame has two racers.
    f.place = 1;
    f.items = items.get();
    f.item_config = &item_config;
    f.item_events = events.get();
    f.karts = karts;
    f.active_mask = 3;
    std::string out, err;
    ASSERT_EQ(tick(a.get(), f, &err, &out), 1) << err;
    EXPECT_TRUE(has_command(ORVANE_AUDIO_OP_PLAY, 4, 132));
    EXPECT_TRUE(has_command(ORVANE_AUDIO_OP_VOLUME, 4, 256));
    EXPECT_NE(out.find("3D item cue: course=101 tick=1 song=132 player=4 volume=256\n"), std::string::npos) << out;
    // The struck local racer says voice event 1 on the first impact voice's player.
    const uint8_t voice_player = audio3d_song_player(33);
    // The song is the first voice event's plus the event number; for event 1 that is printed as
    // 0x0132, or 306.
    EXPECT_TRUE(has_command(ORVANE_AUDIO_OP_PLAY, voice_player, AUDIO3D_VOICE_EVENT0 + 1));
    EXPECT_NE(out.find("3D voice: course=101 tick=1 racer=0 event=1 song=0x0132\n"), std::string::npos) << out;

    items->prepared = 1;  // a busy item world is refused, and the tick fails
    // Both ticks move to 2 together, so `prepared` is the only thing wrong with the frame.
    f.accepted_tick = 2;
    items->tick = 2;
    // The reason from the item audio comes first and the director's own line, with course and
    // tick, follows it.
    EXPECT_EQ(tick(a.get(), f, &err), 0);
    EXPECT_EQ(err,
              "3D item audio state: invalid accepted view/ordinal\n"
              "3D audio course=101 mode=mesh tick=2: item audio frame failed\n");
}

TEST(MeshAudioTick, LapStepSkippedInBattle) {
    // The same two frames run in both modes, so the mode alone decides whether the lap state
    // moves.
    for (uint32_t mode : {2u, 16u}) {
        SCOPED_TRACE(mode);
        running r(mode);
        route_audio_mesh_frame f = frame_at(1);
        f.lap = 2;  // the final lap of three
        ASSERT_EQ(tick(r.a.get(), f), 1);
        f.accepted_tick = 2;
        f.lap = 3;
        ASSERT_EQ(tick(r.a.get(), f), 1);
        // `last_lap` must be non-zero after the second tick in mode 2 and still 0 in mode 16.
        EXPECT_EQ(r.a->lap.last_lap != 0, mode != 16) << "the lap state moves only outside Battle";
    }
}

}  // namespace
