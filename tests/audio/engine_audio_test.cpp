/*
 * Checks the sound decisions for engine, tires, surfaces, jumps, horns, hazards and rivals by
 * calling the functions directly with hand-built driver blocks. rules() supplies a table whose
 * song numbers reveal the list and entry they came from, and driving() supplies a zeroed block
 * with only the control word set. State carries from call to call in the control and state
 * structs, so consecutive calls act as consecutive ticks and their order matters. The out structs
 * are reused as well, so an expected 0 after a nonzero answer also checks that the call overwrites
 * the old one.
 */
#include "audio/engine_audio.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Songs: A 10 + k, B 20 + k, C 30 + k, rival 40 + k; tire songs 50 to 53; every curve step 200.
orvane_engine_sound_rules rules() {
    orvane_engine_sound_rules r{};
    // Limit 4000, rise 40 and three different falls, so a result tells which step was taken: from
    // 1000, 980 means the fall of 20 and 970 the fall of 30, while 3600 to 3590 means the fall of
    // 10.
    r.rev_groups[0] = {4000, 40, {-20, -30, -10}};
    // A flat curve gives 200 wherever it is read, so the volume checks depend on fade, scale and
    // distance but not on the rev.
    for (auto& row : r.volume_curve)
        for (uint16_t& v : row) v = 200;
    // The tens tell the list and the units the character: 32 can only be list 2 with character 2,
    // and 44 only list 3 with character 4.
    for (int list = 0; list < 4; ++list)
        for (int k = 0; k < 8; ++k) r.engine_songs[list][k] = static_cast<int16_t>(10 * (list + 1) + k);
    for (int i = 0; i < 4; ++i) r.tire_songs[i] = static_cast<int16_t>(50 + i);
    return r;
}

// In the control word 0x8000 is accelerate, 0x4000 is brake and 0x0100 is steering. The default
// therefore means a driver who only accelerates.
orvane_driver_audio_block driving(uint16_t control_word = 0x8000) {
    orvane_driver_audio_block b{};
    b.control_word = control_word;
    return b;
}

}  // namespace

TEST(EngineAudio, RevTicks) {
    // Prestart: climbs 32 a tick to 4032, falls 512 a tick to 3519 or below, climbs again.
    orvane_engine_control c{};
    std::vector<int> revs;
    // 126 steps of 32 reach 4032 at index 125. The first fall lands on 3520, one above the turning
    // point, so a second fall to 3008 has to follow before the climb resumes with 3040.
    for (int i = 0; i < 130; ++i) {
        orvane_engine_control_prestart_tick(&c, 0x8000);
        revs.push_back(c.rev);
    }
    EXPECT_EQ(revs[0], 32);
    EXPECT_EQ(revs[125], 4032);
    EXPECT_EQ(revs[126], 3520);
    EXPECT_EQ(revs[127], 3008);
    EXPECT_EQ(revs[128], 3040);
    // The loop ended at 3072, two climbs above 3008. Releasing accelerate takes off 256, not the
    // 512 of the fall from the top.
    orvane_engine_control_prestart_tick(&c, 0);
    EXPECT_EQ(c.rev, 3072 - 256);

    const orvane_engine_sound_rules r = rules();
    const orvane_engine_rev_group& g = r.rev_groups[0];
    struct tick_case {
        const char* name;
        int16_t rev;
        orvane_driver_audio_block block;
        int32_t result;
    };
    // The block is taken by value, so the edit changes a copy and each row differs from its
    // starting block only in what its lambda sets.
    auto with = [](orvane_driver_audio_block b, auto edit) {
        edit(b);
        return b;
    };
    // The quarter is 4000 / 4 = 1000 and counts as reached at exactly 1000: a rev of 900 still
    // climbs to 940, while 1000 already falls to 970. Ground 13 and ramp ground without a ramp
    // value both take off 240. The cap turns 3990 + 40 = 4030 into 4000.
    const tick_case cases[] = {
        {"state 3 keeps the rev", 1000, with(driving(), [](auto& b) { b.state = 3; }), 2},
        {"accelerate alone steps up", 1000, driving(), 1040},
        {"brake steps down 1", 1000, driving(0xC000), 980},
        {"nothing held steps down 1", 1000, driving(0), 980},
        {"hold flag steps down 1", 1000, with(driving(), [](auto& b) { b.hold_flag = 1; }), 980},
        {"traction below a quarter", 900, with(driving(), [](auto& b) { b.traction = 10; }), 940},
        {"traction from a quarter", 1000, with(driving(), [](auto& b) { b.traction = 10; }), 970},
        {"near maximum", 3600, with(driving(), [](auto& b) { b.surface_flags = 4; }), 3590},
        {"capped at the limit", 3990, driving(), 4000},
        {"ground 13", 1000, with(driving(), [](auto& b) { b.ground_kind = 13; }), 760},
        {"ramp ground without ramp value", 1000, with(driving(), [](auto& b) { b.ground_kind = 6; }), 760},
        {"ramp ground with ramp value", 1000, with(driving(), [](auto& b) { b.ground_kind = 6; b.ramp_value = 1; }), 1040},
        {"state 8 never below 0", 100, with(driving(), [](auto& b) { b.state = 8; }), 0},
    };
    for (const tick_case& t : cases) {
        orvane_engine_control e{};
        e.rev = t.rev;
        // The comparison is with the return value. That is the new rev in these rows except for
        // state 3, where it is the code 2.
        EXPECT_EQ(orvane_engine_control_race_tick(&e, &g, &t.block), t.result) << t.name;
    }
}

TEST(EngineAudio, EngineSongsVolumesAndStops) {
    const orvane_engine_sound_rules r = rules();
    orvane_engine_control c{};
    orvane_engine_audio_out out{};

    // Silent: one stop while a song was given, then nothing.
    c.flags = 1;
    orvane_driver_audio_block quiet = driving();
    quiet.flags = 0x20;
    // Flag 1 was set by hand to act as a song already given. The first silent call answers it with
    // a stop, and the second must not send the stop again.
    orvane_engine_audio_control(&c, &r, 2, &quiet, 0, 1, &out);
    EXPECT_EQ(out.stop_engine, 1);
    orvane_engine_audio_control(&c, &r, 2, &quiet, 0, 1, &out);
    EXPECT_EQ(out.stop_engine, 0);
    // Each song list has entries 0 to 7, so character 8 is refused with 0.
    EXPECT_EQ(orvane_engine_audio_control(&c, &r, 8, &quiet, 0, 1, &out), 0);

    // Accelerating plays song C once; releasing gives fade 95 then song A at 32.
    c = {};
    orvane_driver_audio_block b = driving();
    orvane_engine_audio_control(&c, &r, 2, &b, 0, 1, &out);
    EXPECT_EQ(out.song, 32);
    EXPECT_EQ(out.set_volume_and_pitch, 1);
    // The same input again must not name the song a second time, or a held accelerate would start
    // it anew on every tick.
    orvane_engine_audio_control(&c, &r, 2, &b, 0, 1, &out);
    EXPECT_EQ(out.song, 0);
    b.control_word = 0;
    orvane_engine_audio_control(&c, &r, 2, &b, 0, 1, &out);
    EXPECT_EQ(c.fade, 95);
    int song_a_at = -1;
    // Runs until the call that gives song 12, list 0 for character 2, and notes the fade left by
    // that call. The bound of 79 calls keeps a song that never comes from hanging the test;
    // song_a_at then stays -1 and the check after the loop fails.
    for (int i = 1; i < 80 && song_a_at < 0; ++i) {
        orvane_engine_audio_control(&c, &r, 2, &b, 0, 1, &out);
        if (out.song == 12) song_a_at = c.fade;
    }
    EXPECT_EQ(song_a_at, 32);

    // Fade 48 with a curve volume of 200 gives 99; state 2 with scale 32 halves it and the
    // pitch command carries half of that.
    c = {};
    // Fade and flags are set directly to start in the middle of a fade, without the accelerate and
    // release calls that lead there.
    c.fade = 48;
    c.flags = 2;
    orvane_driver_audio_block idle = driving(0);
    orvane_engine_audio_control(&c, &r, 0, &idle, 0, 0, &out);
    EXPECT_EQ(out.volume, 99);
    EXPECT_EQ(out.second_value, static_cast<uint16_t>(out.pitch));
    idle.state = 2;
    idle.volume_scale = 32;
    // With the fade cleared only the scale acts: 200 becomes 100, and second_value is 50. In the
    // call before, outside state 2, second_value held the bits of the pitch.
    c.fade = 0;
    orvane_engine_audio_control(&c, &r, 0, &idle, 0, 0, &out);
    EXPECT_EQ(out.volume, 100);
    EXPECT_EQ(out.second_value, 50);

    // Stops and cuts.
    struct stop_case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing; one
        // with a capture would not convert.
        void (*edit)(orvane_driver_audio_block&);
        int mute;
        uint8_t stop_engine;
        uint8_t stop5;
        uint16_t song;
        uint16_t second;
    };
    // The cut event names two songs, 161 and 138, while state 4 names only 161. The last row
    // repeats the 0x04 landing with height 5 and gets no song, so the landing sounds need the
    // height to be back at 0.
    const stop_case stops[] = {
        {"mute", [](auto&) {}, 1, 1, 1, 0, 0},
        {"engine stop", [](auto& x) { x.engine_stop_event = 1; }, 0, 1, 1, 0, 0},
        {"engine cut", [](auto& x) { x.engine_cut_event = 1; }, 0, 1, 0, 161, 138},
        {"state 4", [](auto& x) { x.state = 4; }, 0, 1, 0, 161, 0},
        {"state 5", [](auto& x) { x.state = 5; }, 0, 0, 0, 0, 0},
        {"landing 0x04", [](auto& x) { x.air_flags = 8; x.landing_sound_flags = 4; }, 0, 0, 0, 98, 0},
        {"landing 0x08", [](auto& x) { x.air_flags = 8; x.landing_sound_flags = 8; }, 0, 0, 0, 97, 0},
        {"in the air", [](auto& x) { x.air_flags = 8; x.height = 5; x.landing_sound_flags = 4; }, 0, 0, 0, 0, 0},
    };
    for (const stop_case& s : stops) {
        // A fresh control for each row, because a cut or stop remembered from the row before would
        // change the answer.
        orvane_engine_control e{};
        e.rev = 2000;
        e.fade = 10;
        orvane_driver_audio_block x = driving();
        s.edit(x);
        orvane_engine_audio_control(&e, &r, 1, &x, s.mute, 1, &out);
        EXPECT_EQ(out.stop_engine, s.stop_engine) << s.name;
        EXPECT_EQ(out.stop_player5, s.stop5) << s.name;
        EXPECT_EQ(out.song, s.song) << s.name;
        EXPECT_EQ(out.second_song, s.second) << s.name;
    }
    // State 4 cuts once.
    orvane_engine_control e{};
    orvane_driver_audio_block four = driving();
    four.state = 4;
    orvane_engine_audio_control(&e, &r, 1, &four, 0, 1, &out);
    // The first call on a fresh control gives 161, as the table row shows. The 0 after this second
    // call means that the cut is remembered in the control.
    orvane_engine_audio_control(&e, &r, 1, &four, 0, 1, &out);
    EXPECT_EQ(out.song, 0);
}

TEST(EngineAudio, TiresSurfacesJumpsHornsHazards) {
    const orvane_engine_sound_rules r = rules();
    orvane_engine_control c{};
    orvane_tire_audio_out tire{};
    orvane_driver_audio_block brake = driving(0x4000);
    brake.speed = 0x2800000;
    orvane_engine_tire_audio_tick(&c, &r, &brake, 0, &tire);
    EXPECT_EQ(tire.song, 52);
    orvane_engine_tire_audio_tick(&c, &r, &brake, 0, &tire);
    EXPECT_EQ(tire.song, 0);  // already skidding
    orvane_driver_audio_block released = driving(0);
    orvane_engine_tire_audio_tick(&c, &r, &released, 0, &tire);
    // The stop names 50, the first tire song, although the skid was started with 52.
    EXPECT_EQ(tire.stop_song, 50);
    EXPECT_EQ(c.skid, 0);
    // The power slide on ground 15, louder while steering, stopped when its condition goes.
    orvane_driver_audio_block slide = driving(0xC100);
    slide.ground_kind = 15;
    orvane_engine_tire_audio_tick(&c, &r, &slide, 0, &tire);
    EXPECT_EQ(tire.song, 164);
    EXPECT_EQ(tire.volume, 478);
    // Only the ground changes; the buttons stay held. Leaving ground 15 is therefore enough to end
    // the slide, and the stop applies only if 164 is still the current song.
    slide.ground_kind = 0;
    orvane_engine_tire_audio_tick(&c, &r, &slide, 0, &tire);
    EXPECT_EQ(tire.stop_song, 164);
    EXPECT_EQ(tire.only_when_current, 1);

    // Surfaces: a song for the surface index, kept while the cell is the same, repeated by period.
    orvane_surface_sound_rules s{};
    s.songs[11] = 70;  // high nibble 5 with bit 0x40: index bits 1 to 4 hold 8 + 3
    s.intervals[11] = 4;
    orvane_surface_audio_state state{};
    orvane_surface_audio_out so{};
    orvane_driver_audio_block moving = driving();
    moving.speed = 0x10000;
    // Bit 0x40 is already part of 0x50, so the value is 0x56. The 3 sits in bits 1 and 2, and the
    // high nibble adds 8, which gives index 11.
    moving.surface_bits = 0x50 | 0x40 | (3 << 1);
    orvane_engine_control sc{};
    orvane_engine_surface_audio_tick(&sc, &state, &s, &moving, 0, 0, 0, &so);
    EXPECT_EQ(so.song, 70);
    for (int i = 0; i < 6; ++i) {
        orvane_engine_surface_audio_tick(&sc, &state, &s, &moving, 0, 0, 0, &so);
        EXPECT_EQ(so.song, 0) << i;  // the same cell: no repeat
    }
    // Moving to a new cell takes two calls to be heard: the first drops the remembered song, and
    // the second gives 70 again.
    orvane_engine_surface_audio_tick(&sc, &state, &s, &moving, 1 << 18, 0, 0, &so);  // a new cell: forgotten
    orvane_engine_surface_audio_tick(&sc, &state, &s, &moving, 1 << 18, 0, 0, &so);
    EXPECT_EQ(so.song, 70);
    // Standing still stops player 5 and clears the remembered song, so the jump checks below start
    // with no surface song in the shared state.
    moving.speed = 0;
    orvane_engine_surface_audio_tick(&sc, &state, &s, &moving, 0, 0, 0, &so);
    EXPECT_EQ(so.stop_player5, 1);
    EXPECT_EQ(state.song, 0);

    // Jumps and landings.
    orvane_jump_audio_out jo{};
    orvane_driver_audio_block land = driving();
    land.landing_event = 1;
    land.pitch_kind = 8;
    orvane_engine_jump_audio(&sc, &state, &land, &jo);
    EXPECT_EQ(jo.song, 158);
    // Still the same landing event and pitch kind; surface bit 0x02 alone changes the song from
    // 158 to 155.
    land.surface_bits = 2;
    orvane_engine_jump_audio(&sc, &state, &land, &jo);
    EXPECT_EQ(jo.song, 155);
    orvane_driver_audio_block ev = driving();
    ev.event_159 = 1;
    orvane_engine_jump_audio(&sc, &state, &ev, &jo);
    EXPECT_EQ(jo.song, 159);
    EXPECT_EQ(jo.only_when_idle, 1);

    const uint16_t horns[8] = {80, 81, 82, 83, 84, 85, 86, 87};
    EXPECT_EQ(orvane_engine_horn_song(horns, 3, 1), 83);
    // Bit 0x0020 alone does not sound the horn. Index 8 below is one past the last of the eight
    // songs and gives 0 even with the horn bit set.
    EXPECT_EQ(orvane_engine_horn_song(horns, 3, 0x0020), 0);
    EXPECT_EQ(orvane_engine_horn_song(horns, 3, 0), 0);
    EXPECT_EQ(orvane_engine_horn_song(horns, 8, 1), 0);

    orvane_hazard_sound_rules h{};
    for (int i = 0; i < 32; ++i) h.hazard_songs[0][i] = static_cast<int16_t>(300 + i);
    orvane_hazard_audio_out ho{};
    // The arguments 2 and 1 after the table lead to entry 8, as the second call shows with 308.
    // The two ones that follow add 2 and 1, which gives 311.
    orvane_engine_hazard_audio(&h, 2, 1, 1, 1, 0, 10, &ho);
    EXPECT_EQ(ho.song, 300 + 8 + 2 + 1);
    EXPECT_EQ(ho.volume, 64);  // a rival at volume 10 plays at 64
    EXPECT_EQ(ho.player, 255);
    orvane_engine_hazard_audio(&h, 2, 1, 0, 0, 0, 10, &ho);
    EXPECT_EQ(ho.song, 308);
    EXPECT_EQ(ho.volume, 256);
    // Changing the 1 to 2 leaves the table: the song is the fixed 139, and it goes to player 6
    // where the first call had 255.
    orvane_engine_hazard_audio(&h, 2, 2, 0, 0, 0, 10, &ho);
    EXPECT_EQ(ho.song, 139);
    EXPECT_EQ(ho.player, 6);
    orvane_engine_hazard_audio(&h, 2, 1, 2, 0, 0, 10, &ho);
    EXPECT_EQ(ho.song, 0);
}

TEST(EngineAudio, NearbyRival) {
    const orvane_engine_sound_rules r = rules();
    orvane_nearby_rival rivals[3]{};
    // Positions have 16 fraction bits and d is the squared distance in whole units: 200 * 200 =
    // 40000 is beyond the reach of 0x4000 = 16384, and 100 * 100 = 10000 is within it. The tie
    // between the next two is settled by array order.
    rivals[0] = {200 << 16, 0, driving(), 2000, 0, 1, 1};   // d = 40000: too far
    rivals[1] = {100 << 16, 0, driving(), 2000, 0, 4, 1};   // d = 10000
    rivals[2] = {-100 << 16, 0, driving(), 2000, 0, 5, 1};  // d = 10000: the first one wins
    orvane_nearby_audio_state st{};
    orvane_nearby_audio_out out{};
    ASSERT_EQ(orvane_engine_nearby_tick(&st, &r, rivals, 3, 0, 0, 0, 0, 3, 0x100, &out), 1);
    EXPECT_EQ(out.song, 44);
    EXPECT_EQ(out.start, 1);
    EXPECT_EQ(out.set, 1);
    const int32_t e = 0x4000 - 10000;
    // With e = 6384 the integer divisions give 3 * 8 = 24 and 200 * 49 / 256 = 38, so the volume
    // is 62.
    EXPECT_EQ(out.volume, (e / 2048) * 8 + (200 * (e / 128)) / 256);
    orvane_engine_nearby_tick(&st, &r, rivals, 3, 0, 0, 0, 0, 3, 0x100, &out);
    EXPECT_EQ(out.start, 0);
    // None in reach: the stored song stops once.
    rivals[1].present = rivals[2].present = 0;
    orvane_engine_nearby_tick(&st, &r, rivals, 3, 0, 0, 0, 0, 3, 0x100, &out);
    EXPECT_EQ(out.stop, 1);
    // With no rival left in reach the number can only come from st, which must keep the song until
    // its stop has been given.
    EXPECT_EQ(out.song, 44);
    orvane_engine_nearby_tick(&st, &r, rivals, 3, 0, 0, 0, 0, 3, 0x100, &out);
    EXPECT_EQ(out.stop, 0);
    // Stage 2 of a Pallo GP race does nothing; a bad character fails.
    EXPECT_EQ(orvane_engine_nearby_tick(&st, &r, rivals, 3, 0, 0, 0, 0, 2, 0x100, &out), 1);
    EXPECT_EQ(out.song, 0);
    rivals[1].present = 1;
    // Valid characters are 0 to 7. The rival is made present again first, so that its character is
    // looked at.
    rivals[1].character = 9;
    EXPECT_EQ(orvane_engine_nearby_tick(&st, &r, rivals, 3, 0, 0, 0, 0, 3, 0x100, &out), 0);
    EXPECT_EQ(orvane_engine_nearby_tick(&st, &r, rivals, 255, 0, 0, 0, 0, 3, 0x100, &out), 0);
}
