/*
 * Steps course hazards tick by tick and checks their timing, movement, sounds and error lines.
 * Records built from course data are copied into a family, whose instances the motion tick
 * advances in place, so the tests read and overwrite state, timer and position between calls.
 * Dolmars and cannonballs also fill a list with the sounds of the current tick, with volumes that
 * depend on the listener's position. A tick returns 1 when it ran and 0 when it refused the
 * family; refusals write a line to stderr, except for a thundercloud count of 65.
 */
#include "race2d/hazard_motion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/course_actor_payloads.h"
#include "support/hazard_families.h"

namespace {

// The number and the name reappear in the refusal lines as course=7 mode=..., so changing either
// breaks the expected stderr text below.
const orvane_hazard_course kTimeTrial{7, "Time Trial"};
const orvane_hazard_course kPalloGp{7, "Pallo GP"};

// Copies the records, so ticks change the family and not the built lists, and one list can start
// several fresh families. source remains a plain pointer to the originals, so the built hazards
// must outlive the family. count is not checked here and must fit the instances array.
template <typename Family, typename Record>
std::unique_ptr<Family> family_of(const Record* records, uint64_t count) {
    auto f = std::make_unique<Family>();
    for (uint64_t i = 0; i < count; ++i) f->instances[i] = records[i];
    f->source = records;
    f->count = count;
    return f;
}

// The listener stands on the block, so the distance is 0 and the volume is the full 256. The loop
// ends on tick 657 = 177 + 2 * 240 to take in the third thump.
TEST(DolmarMotion, Variant0ThumpsOnTick177ThenEvery240) {
    const hazard_families built = build_hazard_families({{HAZARD_DOLMAR_KIND, 0x100000, 0x200000, 0}});
    ASSERT_EQ(built.status, 0);
    auto dolmars = family_of<orvane_dolmar_family>(built.lists.dolmars, 1);
    EXPECT_EQ(dolmars->instances[0].timer, 1);
    orvane_dolmar_thump_list thumps{};
    std::vector<int> ticks;
    for (int tick = 1; tick <= 177 + 480; ++tick) {
        ASSERT_EQ(orvane_dolmar_motion_tick(dolmars.get(), &kTimeTrial, 0x100000, 0x200000, 0, &thumps), 1);
        if (thumps.count) {
            ticks.push_back(tick);
            EXPECT_EQ(thumps.volumes[0], 256);
        }
    }
    EXPECT_EQ(ticks, (std::vector<int>{177, 417, 657}));
    // The counter moves on silent ticks too: 657 ticks with three thumps give 657.
    EXPECT_EQ(thumps.tick_counter, 657u);
}

// The volume is 256 minus the squared pixel distance / 1024, rounded down. For 120, 160 that is
// 40000 / 1024 = 39, leaving 217. At 487 pixels 25 remains and is still appended; at 488 it would
// be 24 and is dropped. Flag 0x20 mutes the thump even at distance 0.
TEST(DolmarMotion, ThumpVolumeByDistance) {
    struct row {
        int32_t dx_pixels, dy_pixels;
        uint32_t flags;
        int volume;  // -1: nothing appended
    };
    const row rows[] = {{120, 160, 0, 217}, {487, 0, 0, 25}, {0, 488, 0, -1}, {0, 0, 0x20, -1}, {600, 0, 0, -1}};
    for (const row& r : rows) {
        auto dolmars = std::make_unique<orvane_dolmar_family>();
        dolmars->count = 1;
        orvane_hazard_dolmar& d = dolmars->instances[0];
        d.x_q16 = 0x1000000;
        d.y_q16 = 0x1000000;
        d.flags = 3;
        d.state = 5;
        d.timer = 1;  // slams this tick
        orvane_dolmar_thump_list thumps{};
        // A stale count shows that the tick empties the list even when it appends nothing.
        thumps.count = 9;  // emptied at the start
        // Positions are 16.16 fixed point, so a pixel offset is multiplied by 65536 before it is
        // taken from the block's position.
        ASSERT_EQ(orvane_dolmar_motion_tick(dolmars.get(), &kTimeTrial, d.x_q16 - r.dx_pixels * 65536,
                                            d.y_q16 - r.dy_pixels * 65536, r.flags, &thumps),
                  1);
        if (r.volume < 0) {
            EXPECT_EQ(thumps.count, 0) << r.dx_pixels << " " << r.dy_pixels;
        } else {
            ASSERT_EQ(thumps.count, 1) << r.dx_pixels;
            EXPECT_EQ(thumps.volumes[0], r.volume);
        }
    }
}

TEST(DolmarMotion, Variant10FirstMoveLasts48Ticks) {
    const hazard_families built = build_hazard_families({{HAZARD_DOLMAR_KIND, 0x1000000, 0x200000, 10}});
    ASSERT_EQ(built.status, 0);
    auto dolmars = family_of<orvane_dolmar_family>(built.lists.dolmars, 1);
    orvane_hazard_dolmar& d = dolmars->instances[0];
    EXPECT_EQ(d.state, 9);
    // -109226 / 65536 is about -1.67 pixels a tick, so 48 ticks carry the block almost exactly 80
    // pixels to the left.
    EXPECT_EQ(d.step_x, -109226);
    const int32_t x0 = d.x_q16;
    int moving = 0;
    int32_t last_x = x0;
    for (int tick = 0; tick < 200; ++tick) {
        // Flag 0x20 mutes the thumps, and the list may then be null.
        ASSERT_EQ(orvane_dolmar_motion_tick(dolmars.get(), &kTimeTrial, 0, 0, 0x20, nullptr), 1);
        // Counts the ticks on which x changed, not the ticks spent in a state. 48 out of 200
        // therefore also means that the block stays put in x for the rest of the loop.
        if (d.x_q16 != last_x) {
            EXPECT_EQ(d.x_q16 - last_x, -109226);
            ++moving;
        }
        last_x = d.x_q16;
    }
    EXPECT_EQ(moving, 48);
    EXPECT_EQ(d.x_q16, x0 - 48 * 109226);
    // Over a whole cycle of 36 states the block comes back.
    for (int tick = 0; tick < 5000; ++tick)
        ASSERT_EQ(orvane_dolmar_motion_tick(dolmars.get(), &kTimeTrial, 0, 0, 0x20, nullptr), 1);
    // State 37 stands for a block knocked loose, so after 5200 ticks in all the state must still
    // lie within the cycle's 36.
    EXPECT_LE(d.state, 36);
}

TEST(DolmarMotion, CountAndInstanceLines) {
    auto dolmars = std::make_unique<orvane_dolmar_family>();
    // A count of 65 is refused before the thump list is emptied, which is why the 3 set below
    // survives.
    dolmars->count = 65;
    orvane_dolmar_thump_list thumps{};
    thumps.count = 3;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_dolmar_motion_tick(dolmars.get(), &kPalloGp, 0, 0, 0, &thumps), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "course=7 mode=Pallo GP Dolmar count=65 unsupported\n");
    EXPECT_EQ(thumps.count, 3);  // the list is untouched
    dolmars->count = 1;
    dolmars->instances[0].variant = 10;
    // With 36 cycle states, 37 is the knocked-loose state and 38 is the first value beyond it. The
    // refusal names the instance, its variant and its state.
    dolmars->instances[0].state = 38;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_dolmar_motion_tick(dolmars.get(), &kTimeTrial, 0, 0, 0, &thumps), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "course=7 mode=Time Trial Dolmar=0 variant=10 state=38 unsupported\n");
    // Knocked loose (state N + 1): flies off and vanishes.
    orvane_hazard_dolmar& d = dolmars->instances[0];
    d.state = 37;
    d.flags = 1;
    d.height_q16 = 0x10000;
    d.vertical_speed = 0x8000;
    int ticks = 0;
    // The limit of 100 keeps a block that never vanishes from hanging the test; the flag check
    // after the loop then fails instead.
    while ((d.flags & 1) && ticks < 100) {
        ASSERT_EQ(orvane_dolmar_motion_tick(dolmars.get(), &kTimeTrial, 0, 0, 0, &thumps), 1);
        ++ticks;
    }
    EXPECT_EQ(d.flags & 1, 0);
    EXPECT_LE(d.height_q16, 0);
}

TEST(ThundercloudMotion, StrikeAndStagePairs) {
    const hazard_families built = build_hazard_families({{HAZARD_THUNDERCLOUD_KIND, 0x100000, 0x200000, 1},
                                                         {HAZARD_THUNDERCLOUD_KIND, 0x100000, 0x200000, 2}});
    ASSERT_EQ(built.status, 0);
    auto clouds = family_of<orvane_thundercloud_family>(built.lists.thunderclouds, 2);
    EXPECT_EQ(clouds->instances[0].state, 1u);
    EXPECT_EQ(clouds->instances[0].timer, 32u);
    std::vector<uint32_t> strike_t;
    bool pair0_moved = false;
    std::vector<int> stages;
    for (int tick = 0; tick < 33 + 2 + 242 * 2; ++tick) {
        // State and timer are read before the tick because the tick changes them, while the strike
        // flag is read afterwards. strike_t thus holds the timer values that led to a strike.
        const uint32_t t = clouds->instances[0].timer;
        const uint32_t state = clouds->instances[0].state;
        ASSERT_EQ(orvane_thundercloud_motion_tick(clouds.get(), &kTimeTrial), 1);
        if (state == 17 && (clouds->instances[0].flags & 2)) strike_t.push_back(t);
        if (clouds->strike_stage[0] != 0) pair0_moved = true;
        // Notes a stage only when it differs from the last one, so the list shows the order of the
        // stages and not how long each lasts.
        if (stages.empty() || stages.back() != clouds->strike_stage[1]) stages.push_back(clouds->strike_stage[1]);
    }
    // Two cycles with a strike on timer values 234 to 241, eight ticks each, make 16.
    ASSERT_EQ(strike_t.size(), 16u);
    EXPECT_EQ(strike_t.front(), 234u);
    EXPECT_EQ(strike_t[7], 241u);
    EXPECT_EQ(strike_t[8], 234u);
    EXPECT_FALSE(pair0_moved);  // variant 1 never changes the stages
    // A 241-tick lane cycle: stage 1 from its start, 2 to 8 from lane tick 178 to 222.
    EXPECT_EQ(stages, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 1}));
    EXPECT_EQ(clouds->instances[1].pose >= 4, true);

    // State and timer must fit together: this pair is refused, and the line names instance 1
    // although instance 0 is in order.
    clouds->instances[1].state = 2;
    clouds->instances[1].timer = 5;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_thundercloud_motion_tick(clouds.get(), &kTimeTrial), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "course=7 mode=Time Trial thundercloud=1 state=2 timer=5 unsupported\n");
    // Unlike the other families, a cloud count of 65 is refused without a line on stderr.
    clouds->count = 65;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_thundercloud_motion_tick(clouds.get(), &kTimeTrial), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FallingStarMotion, FallBounceAndPause) {
    const hazard_families built = build_hazard_families({{HAZARD_FALLING_STAR_KIND, 0x1000000, 0x200000, 4},
                                                         {HAZARD_FALLING_STAR_KIND, 0x1000000, 0x200000, 1},
                                                         {HAZARD_FALLING_STAR_KIND, 0x1000000, 0x200000, 0}});
    ASSERT_EQ(built.status, 0);
    auto stars = family_of<orvane_falling_star_family>(built.lists.falling_stars, 3);
    // The last number of each record chooses the pause: 4 gives 64 ticks, while 1 and 0 give 32.
    EXPECT_EQ(stars->instances[0].pause, 64);
    EXPECT_EQ(stars->instances[1].pause, 32);
    EXPECT_EQ(stars->instances[2].pause, 32);
    orvane_hazard_falling_star& s = stars->instances[0];
    // Find the tick the star appears, then follow its fall and bounce.
    int tick = 0;
    while (!(s.flags & 1) && tick < 200) {
        ASSERT_EQ(orvane_falling_star_motion_tick(stars.get(), &kTimeTrial), 1);
        ++tick;
    }
    // The star appears 40 pixels to the right of its base (0x280000) and 64 pixels up (0x400000).
    // The 64 ticks that follow bring it to its base at height 0, so it falls one pixel a tick on
    // average.
    EXPECT_EQ(s.x_q16, s.base_x_q16 + 0x280000);
    EXPECT_EQ(s.height_q16, 0x400000);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(orvane_falling_star_motion_tick(stars.get(), &kTimeTrial), 1);
    EXPECT_EQ(s.x_q16, s.base_x_q16);
    EXPECT_EQ(s.height_q16, 0);
    EXPECT_EQ(s.scale, 256);
    int bounce = 0;
    while ((s.flags & 1) && bounce < 100) {
        ASSERT_EQ(orvane_falling_star_motion_tick(stars.get(), &kTimeTrial), 1);
        ++bounce;
    }
    EXPECT_EQ(bounce, 42);  // the bounce tick, 40 more, then the tick that hides it
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.timer, 64);  // the pause
    int paused = 0;
    while (!(s.flags & 1) && paused < 200) {
        ASSERT_EQ(orvane_falling_star_motion_tick(stars.get(), &kTimeTrial), 1);
        ++paused;
    }
    // The count includes the tick that shows the star again, hence one more than the pause of 64.
    EXPECT_EQ(paused, 65);

    // The other two stars run with a pause of 32, so the refusal shows that the pause is checked
    // against the star's own remaining fields.
    s.pause = 32;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_falling_star_motion_tick(stars.get(), &kTimeTrial), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("falling_star=0 state="), std::string::npos);
    stars->count = 65;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_falling_star_motion_tick(stars.get(), &kPalloGp), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "course=7 mode=Pallo GP falling_star count=65 unsupported\n");
}

}  // namespace

namespace {

// Built on the first call and kept for the whole run, so the pointers handed to the cannonball
// ticks stay valid.
const std::vector<int32_t>& storm_sine() {
    static const std::vector<int32_t> table = q15_sine_table();
    return table;
}

}  // namespace

TEST(CannonballMotion, WaitFlyExplodeAndTheirSounds) {
    // Code 1: waits 32 ticks. The listener looks up the screen from 100 pixels below it.
    const hazard_families built = build_hazard_families({{HAZARD_CANNONBALL_KIND, 0x1000000, 0x1000000, 1}});
    ASSERT_EQ(built.status, 0);
    auto balls = family_of<orvane_cannonball_family>(built.lists.cannonballs, 1);
    orvane_hazard_cannonball& c = balls->instances[0];
    ASSERT_EQ(c.state, 1u);
    ASSERT_EQ(c.timer, 32u);
    const orvane_cannonball_listener listener{0x1000000, 0x1000000 + (100 << 16), 0, 0};
    orvane_cannonball_sound_list sounds{};
    std::vector<int> launch_ticks, impact_ticks, explosion_ticks;
    int flight_ticks = 0;
    uint16_t first_scale = 0;
    std::vector<int> explosion_poses;
    // Tick 33 launches the ball, which is in flight through tick 82, lands on 83 and explodes from
    // 84 to 115. The wait has run out when the loop ends at 180, so the single tick after it
    // launches again.
    for (int tick = 1; tick <= 33 + 51 + 32 + 64; ++tick) {
        ASSERT_EQ(orvane_cannonball_motion_tick(balls.get(), &kTimeTrial, &listener, storm_sine().data(),
                                                storm_sine().size(), &sounds),
                  1);
        for (uint8_t k = 0; k < sounds.count; ++k) {
            // 100 pixels away: 256 - 10000 / 1024 = 247.
            EXPECT_EQ(sounds.entries[k].volume, 247);
            // Sound 382 comes with launch set to 1 and 383 with 0. The latter is heard on tick 84,
            // the first tick of the explosion and not the landing tick before it.
            if (sounds.entries[k].sound == 382) {
                EXPECT_EQ(sounds.entries[k].launch, 1);
                launch_ticks.push_back(tick);
            } else {
                EXPECT_EQ(sounds.entries[k].sound, 383);
                EXPECT_EQ(sounds.entries[k].launch, 0);
                impact_ticks.push_back(tick);
            }
        }
        if (c.state == 3) {
            if (flight_ticks == 0) first_scale = c.scale_x;
            ++flight_ticks;
        }
        if (c.state == 5) {
            explosion_ticks.push_back(tick);
            // Two poses are enough: the explosion opens with pose 6 and goes on with pose 1, by
            // which time the art bank has become 20.
            if (explosion_poses.size() < 2) {
                explosion_poses.push_back(c.pose);
                if (explosion_poses.size() == 2) {
                    EXPECT_EQ(c.art_bank, 20);
                }
            }
        }
    }
    EXPECT_EQ(first_scale, 1000);
    EXPECT_EQ(flight_ticks, 50);  // the 51st flight tick lands it (state 4)
    EXPECT_EQ(explosion_poses, (std::vector<int>{6, 1}));
    EXPECT_EQ(explosion_ticks.size(), 32u);
    EXPECT_EQ(explosion_ticks.front(), 33 + 51);
    EXPECT_EQ(launch_ticks, (std::vector<int>{33}));
    EXPECT_EQ(impact_ticks, (std::vector<int>{33 + 51}));
    EXPECT_EQ(sounds.tick_counter, static_cast<uint32_t>(33 + 51 + 32 + 64));
    // After the explosion it waits 64 ticks and launches again.
    ASSERT_EQ(orvane_cannonball_motion_tick(balls.get(), &kTimeTrial, &listener, storm_sine().data(),
                                            storm_sine().size(), &sounds),
              1);
    EXPECT_EQ(c.state, 3u);
    ASSERT_EQ(sounds.count, 1);
    EXPECT_EQ(sounds.entries[0].sound, 382);
}

TEST(CannonballMotion, MutedFarUnseenAndRefusals) {
    const hazard_families built = build_hazard_families({{HAZARD_CANNONBALL_KIND, 0x1000000, 0x1000000, 0}});
    ASSERT_EQ(built.status, 0);
    // One list serves all rows. Each tick starts it afresh, so the sound heard in row 1 doesn't
    // add to the count of row 2.
    orvane_cannonball_sound_list sounds{};
    struct row {
        orvane_cannonball_listener listener;
        size_t heard;
    } rows[] = {
        {{0x1000000, 0x1000000 + (100 << 16), 0x20, 0}, 0},  // muted
        {{0x1000000, 0x1000000 + (440 << 16), 0, 0}, 0},     // volume 256 - 193600 / 1024 = 67 ...
        {{0x1000000, 0x1000000 + (448 << 16), 0, 0}, 0},     // ... 256 - 200704 / 1024 = 60 is too quiet
        {{0x1000000, 0x1000000 - (100 << 16), 0, 0}, 0},     // behind the camera: no launch sound
    };
    // 440 pixels give 193600 / 1024 = 189, and the remaining 67 is loud enough. The cannonball's
    // cut-off thus lies above 60, well over the dolmar's, which still passes 25.
    rows[1].heard = 1;
    for (const row& r : rows) {
        auto balls = family_of<orvane_cannonball_family>(built.lists.cannonballs, 1);
        balls->instances[0].timer = 0;  // launches this tick
        ASSERT_EQ(orvane_cannonball_motion_tick(balls.get(), &kTimeTrial, &r.listener, storm_sine().data(),
                                                storm_sine().size(), &sounds),
                  1);
        EXPECT_EQ(sounds.count, r.heard) << r.listener.y_q16;
        // The ball launches whether or not it is heard; mute, distance and direction affect the
        // sound list alone.
        EXPECT_EQ(balls->instances[0].state, 3u);
    }

    auto balls = family_of<orvane_cannonball_family>(built.lists.cannonballs, 1);
    const orvane_cannonball_listener listener{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_cannonball_motion_tick(balls.get(), &kTimeTrial, &listener, nullptr, 0, &sounds), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "course=7 mode=Time Trial cannonball audio missing camera sine table\n");
    // The line expected below still shows state 1 and timer 0, so the refused tick without a sine
    // table didn't launch the ball, although a timer of 0 was due to.
    balls->instances[0].pose = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_cannonball_motion_tick(balls.get(), &kPalloGp, &listener, storm_sine().data(), 1024, &sounds), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "course=7 mode=Pallo GP cannonball=0 state=1 timer=0 unsupported\n");
    // Instance 0 still has its bad pose, yet the line reports the count: the count is checked
    // before the instances.
    balls->count = 65;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_cannonball_motion_tick(balls.get(), &kPalloGp, &listener, storm_sine().data(), 1024, &sounds), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "course=7 mode=Pallo GP cannonball count=65 unsupported\n");
    // Without cannonballs no sine table is needed.
    balls->count = 0;
    EXPECT_EQ(orvane_cannonball_motion_tick(balls.get(), &kPalloGp, &listener, nullptr, 0, &sounds), 1);
}
