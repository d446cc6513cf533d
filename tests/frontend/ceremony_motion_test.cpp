/*
 * Steps the ceremony's animations one tick at a time and compares position, scale, angle and frame
 * with exact values. Each animation keeps its state in one orvane_ceremony_motion, which a start
 * call must set up before its tick calls. The zoom, fly-past, trophy and drop ticks return 0 while
 * running, 1 on the call after the last step, and -1 for the bad arguments tried here; the track
 * functions instead return 1 on success and 0 on refusal.
 */
#include "frontend/ceremony_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A table whose quarter-turn entries are exact: 0, 32768, 0, -32768.
std::vector<int32_t> sine_table(size_t length = 1024) {
    std::vector<int32_t> s(length);
    // The divisor stays 1024 whatever the length, so sine_table(1023) is the same turn with its
    // last entry cut off, not a coarser one.
    for (size_t i = 0; i < length; ++i) s[i] = int32_t(std::lround(32768.0 * std::sin(2.0 * M_PI * double(i) / 1024.0)));
    return s;
}

// Positions are 16.16 fixed point: px(112) is 7340032. Multiplying instead of shifting keeps
// negative positions such as px(-50) well defined.
constexpr int32_t px(int32_t v) { return v * 65536; }

TEST(CeremonyMotion, ZoomGrowsAndTurnsToNaturalSize) {
    const std::vector<int32_t> sine = sine_table();
    orvane_ceremony_motion m{};
    orvane_ceremony_zoom_start(&m, 0);
    EXPECT_EQ(m.zoom.x, px(112));
    EXPECT_EQ(m.zoom.scale_x, 0);
    for (int t = 1; t <= 64; ++t) ASSERT_EQ(orvane_ceremony_zoom_tick(&m, sine.data(), 1024), 0) << t;
    // The 64th tick already reaches natural size (256) but still returns 0; the 65th reports the
    // end and leaves the timer at 0, as checked below.
    EXPECT_EQ(m.zoom.scale_x, 256);
    EXPECT_EQ(m.zoom.scale_y, 256);
    EXPECT_EQ(m.zoom.angle, 0);
    EXPECT_EQ(orvane_ceremony_zoom_tick(&m, sine.data(), 1024), 1);
    EXPECT_EQ(m.zoom.timer, 0);
    const std::vector<int32_t> short_table = sine_table(1023);
    EXPECT_EQ(orvane_ceremony_zoom_tick(&m, short_table.data(), 1023), -1);
    EXPECT_EQ(orvane_ceremony_zoom_tick(nullptr, sine.data(), 1024), -1);
    orvane_ceremony_zoom_start(&m, 1);
    // Starting with 1 skips the growth and begins at natural size.
    EXPECT_EQ(m.zoom.scale_x, 256);
}

TEST(CeremonyMotion, FlyPastArc) {
    const std::vector<int32_t> sine = sine_table();
    orvane_ceremony_motion m{};
    orvane_ceremony_flypast_start(&m);
    const struct {
        int t;
        int32_t x, y;
        uint16_t scale, angle;
    } points[] = {{100, 115, 20, 160, 0}, {200, -50, 70, 176, uint16_t(-4096)}};
    int t = 0;
    for (const auto& p : points) {
        // t carries over between points, so the second one is reached by 100 further ticks, not by
        // a restart.
        while (t < p.t) {
            ASSERT_EQ(orvane_ceremony_flypast_tick(&m, sine.data(), 1024), 0);
            ++t;
        }
        EXPECT_EQ(m.flypast.x, px(p.x)) << p.t;
        EXPECT_EQ(m.flypast.y, px(p.y)) << p.t;
        EXPECT_EQ(m.flypast.scale_x, p.scale) << p.t;
        // The angle is unsigned and wraps, so -4096 is stored as 61440.
        EXPECT_EQ(m.flypast.angle, p.angle) << p.t;
    }
    EXPECT_EQ(orvane_ceremony_flypast_tick(&m, sine.data(), 1024), 1);
    // The frame advances every seventh tick, modulo 8.
    for (int i = 0; i < 7 * 9; ++i) orvane_ceremony_flypast_animation_tick(&m);
    // 63 ticks make nine advances, and 9 modulo 8 is 1.
    EXPECT_EQ(m.flypast_frame, 1);
}

TEST(CeremonyMotion, TrophyStartAppearAndMove) {
    const std::vector<int32_t> sine = sine_table();
    orvane_ceremony_motion m{};
    // The value 3 is refused when the last argument is 0 and accepted when it is 1, which puts the
    // trophy straight at its final x of 24.
    EXPECT_EQ(orvane_ceremony_trophy_start(&m, 3, 0), 0);
    EXPECT_EQ(orvane_ceremony_trophy_start(&m, 3, 1), 1);
    EXPECT_EQ(m.trophy.x, px(24));
    ASSERT_EQ(orvane_ceremony_trophy_start(&m, 2, 0), 1);
    EXPECT_EQ(m.trophy.x, px(152));
    EXPECT_EQ(m.trophy.y, px(48));
    EXPECT_EQ(m.trophy.scale_x, 0);
    EXPECT_EQ(orvane_ceremony_trophy_appear_tick(&m), 0);
    // Apart from 0, a larger trophy scale means a smaller picture: 6400 is 25 times 256, and the
    // value falls to 256 for natural size.
    EXPECT_EQ(m.trophy.scale_x, 6400);
    for (int t = 2; t <= 32; ++t) ASSERT_EQ(orvane_ceremony_trophy_appear_tick(&m), 0);
    EXPECT_EQ(orvane_ceremony_trophy_appear_tick(&m), 1);
    EXPECT_EQ(m.trophy.scale_x, 256);
    for (int t = 1; t <= 64; ++t) ASSERT_EQ(orvane_ceremony_trophy_move_tick(&m, sine.data(), 1024), 0);
    // 208 is below 256, so the trophy is drawn larger than natural size here, by 256 / 208 or
    // about 1.23.
    EXPECT_EQ(m.trophy.scale_x, 208) << "largest halfway";
    EXPECT_EQ(m.trophy.x, px(88));  // half way from 152 to 24
    for (int t = 65; t <= 128; ++t) ASSERT_EQ(orvane_ceremony_trophy_move_tick(&m, sine.data(), 1024), 0);
    EXPECT_EQ(m.trophy.x, px(24));
    EXPECT_EQ(m.trophy.y, px(24));
    EXPECT_EQ(m.trophy.scale_x, 256);
    EXPECT_EQ(orvane_ceremony_trophy_move_tick(&m, sine.data(), 1024), 1);
    EXPECT_EQ(orvane_ceremony_trophy_appear_tick(nullptr), -1);
}

TEST(CeremonyMotion, ConfettiIsTheSameOnEveryRun) {
    orvane_ceremony_motion runs[2]{};
    for (auto& m : runs) {
        ASSERT_EQ(orvane_ceremony_trophy_start(&m, 0, 1), 1);
        for (int i = 0; i < 150; ++i) orvane_ceremony_trophy_animation_tick(&m);
    }
    // Comparing whole structs means a difference in any field fails the test, so both runs have to
    // start zeroed and take the same calls.
    EXPECT_EQ(std::memcmp(&runs[0], &runs[1], sizeof runs[0]), 0);
    // The first particle: the first three draws of the generator from 0.
    orvane_ceremony_motion m{};
    orvane_ceremony_trophy_start(&m, 0, 1);
    orvane_ceremony_confetti_tick(&m);
    uint32_t s = 0;
    uint32_t r[3];
    for (uint32_t& v : r) {
        s = s * 1103515245u + 12345u;
        v = (s >> 16) & 0x7FFF;
    }
    // The draws from seed 0 are 0, 21468 and 9988, giving dx = 150, g = 56 and n = 64 + 22 = 86.
    // The target is therefore (174, 180). The ranges are -150 to 150 for dx, 0 to 100 for g and 64
    // to 96 for n, and the order of the draws matters because each one advances the seed.
    const int32_t dx = 150 - int32_t(r[0] % 301), g = int32_t(r[1] % 101), n = 64 + int32_t(r[2] % 33);
    // p refers to the live entry, so the later checks through it read the values after the further
    // ticks, not a snapshot.
    const orvane_ceremony_particle& p = m.confetti[0];
    EXPECT_EQ(p.target_x, px(24 + dx));
    EXPECT_EQ(p.target_y, px(24 + 100 + g));
    // The first tick both creates the particle and moves it one step, so one unit of life is
    // already used.
    EXPECT_EQ(p.life, n - 1);
    EXPECT_EQ(p.x, px(24) + px(dx) / n);
    // The particle lands on its target when its life runs out, then respawns.
    for (int i = 0; i < n; ++i) orvane_ceremony_confetti_tick(&m);
    EXPECT_EQ(m.confetti[0].active, 0);
    EXPECT_EQ(m.confetti[0].x, p.target_x);
    // No confetti while the trophy has no size; the sparkle frame still turns.
    orvane_ceremony_trophy_start(&m, 0, 0);
    // The restart leaves the trophy at scale 0; the angle saved here must stay the same while the
    // frame still advances.
    const uint16_t angle = m.sparkle_angle;
    orvane_ceremony_trophy_animation_tick(&m);
    EXPECT_EQ(m.confetti[0].active, 0);
    EXPECT_EQ(m.sparkle_angle, angle);
    EXPECT_EQ(m.sparkle_frame, 1);
}

TEST(CeremonyMotion, DropCuesAndShadow) {
    orvane_ceremony_motion m{};
    orvane_ceremony_loser_start(&m);
    for (int i = 0; i < 120; ++i) orvane_ceremony_loser_shadow_tick(&m);
    EXPECT_EQ(m.shadow_size, 200);
    std::vector<int> cues;
    // A nonzero start value shows that the tick writes the cue itself: if the first call left it
    // alone, 0 would be recorded as a cue.
    uint16_t cue = 9;
    for (int t = 1; t <= 64; ++t) {
        ASSERT_EQ(orvane_ceremony_loser_tick(&m, t, &cue), 0);
        // Cues are recorded with ticks counted from 0, so 23 comes from the 24th call.
        if (cue) cues.push_back(t - 1);
    }
    EXPECT_EQ(cues, (std::vector<int>{23, 39, 47}));
    EXPECT_EQ(m.drop.y, px(64));
    EXPECT_EQ(orvane_ceremony_loser_tick(&m, 0, &cue), 1);
    EXPECT_EQ(orvane_ceremony_loser_tick(&m, 0, nullptr), -1);
}

TEST(CeremonyMotion, Tracks) {
    orvane_ceremony_track_descriptor d[8];
    orvane_ceremony_track_frame f[4] = {{50, 2}, {51, 3}, {52, 4}, {53, 5}};
    // All eight tracks share the four-entry frame table, start on frame i % 4 with a countdown of
    // 1, and differ in x and in the third value, which feeds the sprite priority.
    for (int i = 0; i < 8; ++i) d[i] = {int16_t(10 * i), 100, int16_t(i), 0, 4, uint16_t(i % 4), 1, 0};
    EXPECT_TRUE(tracks_valid(d, f, 4));
    orvane_ceremony_track_frame many[33] = {};
    EXPECT_FALSE(tracks_valid(d, many, 33));
    // 0x8000 has the sign bit of a 16-bit value set, so as a duration it would count as negative.
    orvane_ceremony_track_frame negative[4] = {{50, 2}, {51, 0x8000}, {52, 4}, {53, 5}};
    EXPECT_FALSE(tracks_valid(d, negative, 4));
    orvane_ceremony_motion m{};
    ASSERT_EQ(orvane_ceremony_tracks_start(&m, d, f, 4, 1), 1);
    // With the rise on, a track starts 128 pixels below its own y: 100 + 128 = 228. The 256 ticks
    // below bring it back to 100.
    EXPECT_EQ(m.tracks[3].y, px(228));
    orvane_ceremony_sprite s[8];
    ASSERT_EQ(orvane_ceremony_track_sprites(&m, d, f, 4, 256, 153, s), 1);
    EXPECT_EQ(s[3].visible, 0) << "below the screen";
    // The priority is the base passed in plus the track's own value: 256 + 3.
    EXPECT_EQ(s[3].priority, 259);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(orvane_ceremony_tracks_tick(&m, d, f, 4), 1);
    EXPECT_EQ(m.tracks[3].y, px(100));
    EXPECT_EQ(m.track_rise, 0);
    ASSERT_EQ(orvane_ceremony_track_sprites(&m, d, f, 4, 256, 153, s), 1);
    EXPECT_EQ(s[3].y, px(100 + 80)) << "shifted by the road line once risen";
    EXPECT_EQ(s[3].visible, 1);
    // Frames advance when the countdown falls below 0: frame 0 (countdown 1) for two ticks, then
    // frame 1 (duration 3) for four.
    orvane_ceremony_motion n{};
    ASSERT_EQ(orvane_ceremony_tracks_start(&n, d, f, 4, 0), 1);
    // Each frame is read before its tick. The countdown goes 1, 0, then below 0, which loads frame
    // 1 with 3; that lasts for 3, 2, 1 and 0. A duration d thus shows for d + 1 ticks.
    const uint16_t want[] = {0, 0, 1, 1, 1, 1, 2, 2};
    for (uint16_t w : want) {
        EXPECT_EQ(n.tracks[0].frame, w);
        ASSERT_EQ(orvane_ceremony_tracks_tick(&n, d, f, 4), 1);
    }
    // The table has indices 0 to 3, so 4 is the first frame number that must be refused.
    n.tracks[0].frame = 4;
    EXPECT_EQ(orvane_ceremony_tracks_tick(&n, d, f, 4), 0);
}

}  // namespace
