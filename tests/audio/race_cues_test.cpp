/*
 * Checks the rules that turn race state into sound: which song or beep is due on a tick, which
 * music request wins, and what a lap, a finish or a nearby star calls for. The step functions keep
 * their memory in a struct or counter that the caller owns, and hand back songs, volumes and
 * request bits as data. The tests call them tick after tick and collect the answers, so a cue that
 * repeats, comes late or gets lost shows up as a different list.
 */
#include "audio/race_cues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct cue_at {
    int tick;
    uint16_t song;
    uint8_t player;
};

// begin gets the course song, 40, and a second song, 77. The timeline itself cues only the 77; the
// 40 is left to the countdown. Cues of one tick keep the order in which the step wrote them.
std::vector<cue_at> run_timeline(uint32_t mode, int ticks) {
    orvane_race_audio t{};
    EXPECT_EQ(orvane_race_audio_timeline_begin(&t, 40, 77), 1);
    std::vector<cue_at> cues;
    for (int tick = 0; tick < ticks; ++tick) {
        orvane_audio_cue out[2];
        const int n = orvane_race_audio_timeline_step(&t, mode, out);
        for (int i = 0; i < n; ++i) cues.push_back({tick, out[i].song, out[i].player});
    }
    return cues;
}

// Has to stay in the namespace of cue_at: the comparison of two vectors finds it by
// argument-dependent lookup.
bool operator==(const cue_at& a, const cue_at& b) { return a.tick == b.tick && a.song == b.song && a.player == b.player; }

orvane_finish_sound_rules finish_rules() {
    orvane_finish_sound_rules r{};
    // An entry is a song, a delay in ticks and the song that follows after it. The numbers differ
    // from entry to entry, so a result shows which one was used.
    for (int i = 0; i < 4; ++i) r.entries[i] = {static_cast<uint16_t>(100 + i), static_cast<uint16_t>(10 + i),
                                                static_cast<uint16_t>(200 + i)};
    r.battle_win_song = 110;
    r.battle_lose_song = 111;
    r.lap_song = 112;
    r.final_lap_duration = 5;
    return r;
}

}  // namespace

TEST(RaceCues, TimelineAndCountdown) {
    // Mode 0x100 opens with song 3, the other two with 4, and 0x200 leaves out song 150.
    const std::vector<cue_at> gp = {{0, 3, 255}, {144, 150, 0}, {144, 77, 255}};
    EXPECT_EQ(run_timeline(0x100, 300), gp);
    const std::vector<cue_at> quick = {{0, 4, 255}, {144, 150, 0}, {144, 77, 255}};
    EXPECT_EQ(run_timeline(0x110, 300), quick);
    const std::vector<cue_at> trial = {{0, 4, 255}, {144, 77, 255}};
    EXPECT_EQ(run_timeline(0x200, 300), trial);
    orvane_race_audio t{};
    EXPECT_EQ(orvane_race_audio_timeline_begin(&t, 0, 77), 0);
    EXPECT_EQ(orvane_race_audio_timeline_begin(nullptr, 40, 77), 0);

    // Beeps at 120 and 60 once each however often seen; the go signal on the first racing tick
    // and the course song on the 80th tick after it; a countdown that skips 120 beeps once.
    struct step {
        uint32_t phase;
        uint32_t countdown;
    };
    std::vector<step> steps = {{1, 121}, {1, 120}, {1, 120}, {1, 90}, {1, 60}, {1, 60}, {1, 1}};
    for (int i = 0; i < 100; ++i) steps.push_back({2, 0});
    orvane_race_audio c{};
    orvane_race_audio_timeline_begin(&c, 40, 77);
    std::vector<cue_at> cues;
    for (size_t i = 0; i < steps.size(); ++i) {
        orvane_audio_cue out{};
        if (orvane_race_audio_countdown_step(&c, steps[i].phase, steps[i].countdown, 0, &out))
            cues.push_back({static_cast<int>(i), out.song, out.player});
    }
    // Indexes 1 and 4 are the first 120 and the first 60. Racing begins at index 7 with the go
    // signal, and 80 ticks later, at 87, the course song starts and the countdown switches itself
    // off.
    const std::vector<cue_at> expected = {{1, 114, 7}, {4, 114, 7}, {7, 115, 7}, {87, 40, 0}};
    EXPECT_EQ(cues, expected);
    EXPECT_EQ(c.active, 0);

    orvane_race_audio skipped{};
    orvane_race_audio_timeline_begin(&skipped, 40, 77);
    int beeps = 0;
    orvane_audio_cue out{};
    for (uint32_t v : {130u, 119u, 60u, 30u}) beeps += orvane_race_audio_countdown_step(&skipped, 1, v, 0, &out);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(orvane_race_audio_countdown_step(&skipped, 1, 120, 1, &out), 0);  // skip
    // Phase 3 ends the countdown although the course song was never cued.
    orvane_race_audio_countdown_step(&skipped, 3, 0, 0, &out);
    EXPECT_EQ(skipped.active, 0);
}

TEST(RaceCues, MusicRequestsAndReleases) {
    struct op {
        bool release;
        uint8_t bit;
        int final_lap;
        int changed;
        uint16_t song;
        uint16_t tempo;
    };
    struct run {
        const char* name;
        uint16_t course;
        std::vector<op> ops;
    };
    // The highest bit plays and lower ones wait: 8 gives song 12, 4 is noted in silence, and
    // releasing 8 brings up song 11. With no bit left the course song returns, on the final lap at
    // tempo 320 instead of 256, and course 36 as song 28.
    const std::vector<run> runs = {
        {"4 under 8, then 8 released", 40, {{false, 8, 0, 1, 12, 256}, {false, 4, 0, 0, 0, 0}, {true, 8, 0, 1, 11, 256}}},
        {"last release of course 36 on the final lap", 36, {{false, 2, 0, 1, 13, 256}, {true, 2, 1, 1, 28, 320}}},
        {"last release at normal tempo", 40, {{false, 16, 0, 1, 10, 256}, {true, 16, 0, 1, 40, 256}}},
        {"repeated 16 restarts song 10", 40, {{false, 16, 0, 1, 10, 256}, {false, 16, 0, 1, 10, 256}}},
        {"16 under 32 is silent", 40, {{false, 32, 0, 1, 19, 256}, {false, 16, 0, 0, 0, 0}, {true, 32, 0, 1, 10, 256}}},
        {"a lower release keeps the higher", 40, {{false, 2, 0, 1, 13, 256}, {false, 32, 0, 1, 19, 256}, {true, 2, 0, 0, 0, 0}}},
        {"request 1 is the course song", 40, {{false, 1, 0, 1, 40, 256}}},
    };
    for (const run& r : runs) {
        orvane_race_music m{};
        for (size_t i = 0; i < r.ops.size(); ++i) {
            const op& o = r.ops[i];
            orvane_audio_music_change change{};
            const int got = o.release ? orvane_race_music_release(&m, o.bit, 0, r.course, o.final_lap, &change)
                                      : orvane_race_music_request(&m, o.bit, 0, r.course, &change);
            EXPECT_EQ(got, o.changed) << r.name << " " << i;
            if (got) {
                EXPECT_EQ(change.song, o.song) << r.name << " " << i;
                EXPECT_EQ(change.tempo, o.tempo) << r.name << " " << i;
            }
        }
    }
    orvane_race_music m{};
    orvane_audio_music_change change{};
    EXPECT_EQ(orvane_race_music_request(&m, 16, 1, 40, &change), 0);  // finished
    // A request after the finish leaves no bit behind that could come up later.
    EXPECT_EQ(m.request_bits, 0);

    // The step: counters raise songs 10 and 11, expired conditions give the music back.
    orvane_race_music s{};
    orvane_race_music_inputs in{0, 0, 36, 1, 1, 0, 1, 0};
    orvane_audio_music_change out[4];
    // A counter that differs from the stored copy is an event. It raises the request, which then
    // lasts as long as its condition holds.
    in.event_counter_a = 1;
    ASSERT_EQ(orvane_race_music_step(&s, &in, out), 1);
    EXPECT_EQ(out[0].song, 10);
    in.event_counter_b = 1;
    EXPECT_EQ(orvane_race_music_step(&s, &in, out), 0);  // song 10 outranks 11
    // The bit of song 11 is kept although nothing changed, so the song can come up once song 10
    // ends.
    EXPECT_EQ(s.request_bits, 16 | 4);
    in.song10_condition = 0;
    ASSERT_EQ(orvane_race_music_step(&s, &in, out), 1);
    EXPECT_EQ(out[0].song, 11);
    in.song11_condition = 0;
    ASSERT_EQ(orvane_race_music_step(&s, &in, out), 1);
    EXPECT_EQ(out[0].song, 28);  // course song 36 given back as 28, final lap tempo
    EXPECT_EQ(out[0].tempo, 320);
    in.song12_condition = 1;
    ASSERT_EQ(orvane_race_music_step(&s, &in, out), 1);
    EXPECT_EQ(out[0].song, 12);
    in.finished = 1;
    in.event_counter_a = 7;
    EXPECT_EQ(orvane_race_music_step(&s, &in, out), 0);
    // With the old value kept, a past event would look new to a later step.
    EXPECT_EQ(s.event_counter_a, 7u);  // counters follow even when finished
}

TEST(RaceCues, StarLapFinishAndOfficial) {
    // A star within reach plays on the first tick and every 25th, louder nearer.
    const orvane_star_audio_rival rivals[] = {{100 << 16, 0, 1}, {10 << 16, 0, 0}};
    uint8_t star = 0;
    orvane_star_audio_out so{};
    std::vector<int> plays;
    for (int tick = 0; tick < 60; ++tick) {
        orvane_nearby_star_audio_step(&star, 0, 0, 0, rivals, 2, &so);
        if (so.play) plays.push_back(tick);
        EXPECT_EQ(so.set_volume, 1);
        // The star is 100 away: 100 squared is 10000, / 1024 = 9, volume 247. The nearer rival has
        // no star; counting it would give 256.
        EXPECT_EQ(so.volume, 256 - 10000 / 1024);
    }
    EXPECT_EQ(plays, (std::vector<int>{0, 25, 50}));
    const orvane_star_audio_rival far[] = {{182 << 16, 0, 1}};
    orvane_nearby_star_audio_step(&star, 0, 0, 0, far, 1, &so);
    EXPECT_EQ(so.set_volume, 0);
    // 0x20 in the fourth argument mutes a star that is within reach.
    orvane_nearby_star_audio_step(&star, 0, 0, 0x20, rivals, 2, &so);
    EXPECT_EQ(so.set_volume, 0);

    // Laps of a three-lap race.
    const orvane_finish_sound_rules rules = finish_rules();
    orvane_lap_audio_state lap{};
    orvane_lap_audio_out lo{};
    orvane_lap_audio_step(&lap, &rules, 0, 3, 0, &lo);
    EXPECT_EQ(lo.song, 0);
    orvane_lap_audio_step(&lap, &rules, 1, 3, 0, &lo);
    EXPECT_EQ(lo.song, 112);
    // Starting the last lap asks for music bit 32, song 19 in the test above, in place of the lap
    // song. The bit is given back on the fifth step after that, by final_lap_duration.
    orvane_lap_audio_step(&lap, &rules, 2, 3, 0, &lo);
    EXPECT_EQ(lo.request, 32);
    EXPECT_EQ(lo.song, 0);
    for (int i = 1; i <= 5; ++i) {
        orvane_lap_audio_step(&lap, &rules, 2, 3, 0, &lo);
        EXPECT_EQ(lo.release, i == 5 ? 32 : 0) << i;
    }
    orvane_lap_audio_step(&lap, &rules, 3, 3, 0, &lo);
    EXPECT_EQ(lo.song, 0);
    EXPECT_EQ(lo.request, 0);

    // Finish entries by mode and place.
    struct finish_case {
        const char* name;
        uint32_t stage;
        uint32_t mode;
        uint32_t place;
        uint32_t racers;
        int record;
        uint16_t mask;
        uint16_t song;
    };
    // Places count from 0. In mode 0x100 place 0 takes entry 0, place 3 entry 1, and places 4 and
    // 7 entry 2; only 0x400 gives the last place entry 3. Battle waits for stage 4, and an unknown
    // mode gets the stop mask but no song.
    const finish_case cases[] = {
        {"GP first", 3, 0x100, 0, 8, 0, 0x6E1, 100},
        {"GP third", 3, 0x100, 3, 8, 0, 0x6E1, 101},
        {"GP fifth", 3, 0x100, 4, 8, 0, 0x6E1, 102},
        {"GP last", 3, 0x100, 7, 8, 0, 0x6E1, 102},
        {"Quick Run second", 3, 0x110, 1, 8, 0, 0x6E1, 101},
        {"VS last", 3, 0x400, 3, 4, 0, 0x6E1, 103},
        {"VS second", 3, 0x400, 1, 4, 0, 0x6E1, 101},
        {"Time Trial record", 4, 0x200, 0, 1, 1, 0x6E1, 100},
        {"Time Trial replay", 4, 0x4200, 0, 1, 1, 0x6E1, 101},
        {"battle stage 3", 3, 0x800, 0, 4, 0, 0, 0},
        {"battle won", 4, 0x810, 0, 4, 0, 0x6E1, 110},
        {"battle lost", 4, 0x810, 2, 4, 0, 0x6E1, 111},
        {"unknown mode", 3, 0x300, 0, 4, 0, 0x6E1, 0},
        {"racing", 2, 0x100, 0, 8, 0, 0, 0},
    };
    for (const finish_case& c : cases) {
        // A state fires its entry only once, so each case needs a new one.
        orvane_finish_audio_state fs{};
        orvane_finish_audio_out fo{};
        orvane_finish_audio_step(&fs, &rules, 1, c.stage, c.mode, c.place, c.racers, c.record, &fo);
        EXPECT_EQ(fo.stop_mask, c.mask) << c.name;
        EXPECT_EQ(fo.song, c.song) << c.name;
    }
    // The delayed song follows after the entry's delay, once.
    orvane_finish_audio_state fs{};
    orvane_finish_audio_out fo{};
    orvane_finish_audio_step(&fs, &rules, 1, 3, 0x100, 0, 8, 0, &fo);
    std::vector<int> delayed;
    for (int tick = 1; tick <= 30; ++tick) {
        orvane_finish_audio_step(&fs, &rules, 1, 3, 0x100, 0, 8, 0, &fo);
        EXPECT_EQ(fo.stop_mask, 0);
        if (fo.song != 0) delayed.push_back(tick * 1000 + fo.song);
    }
    // Tick and song are packed into one number: song 200 on tick 10, the delay of entry 0.
    EXPECT_EQ(delayed, (std::vector<int>{10 * 1000 + 200}));

    // The official: 105 on ticks 0, 22, 44 of an unbroken signal; an interruption restarts it.
    uint16_t official = 0;
    std::vector<int> pulses;
    for (int tick = 0; tick < 60; ++tick) {
        const bool signal = tick != 30;
        // 0xC000 counts as the signal, 0x8000 does not. The gap at tick 30 cancels the pulse due
        // at 44; counting starts again at 31, so the next one comes at 31 + 22 = 53.
        if (orvane_cirrel_audio_step(&official, 3, signal ? 0xC000 : 0x8000, 0) == 105) pulses.push_back(tick);
    }
    EXPECT_EQ(pulses, (std::vector<int>{0, 22, 31, 53}));
    // A last argument of -24 silences the step in spite of the signal and clears the counter.
    EXPECT_EQ(orvane_cirrel_audio_step(&official, 3, 0xC000, -24), 0);
    EXPECT_EQ(official, 0);
}
