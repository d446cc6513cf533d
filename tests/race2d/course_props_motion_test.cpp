/*
 * Builds course props from codes, advances them tick by tick against the fixture's sine table and
 * checks their state, height, pose and sounds. A hit or a tick writes the next state and a timer,
 * and the following ticks carry it out; the tests therefore count ticks exactly and often set a
 * state by hand to skip a wait. The upper 16 bits of a code choose the kind of prop, the lower
 * ones a variant. Advancing returns 0 for values out of range, while teepees have their own tick,
 * which returns the number of riders thrown or -1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "race2d/course_props.h"
#include "support/terrain_fixture.h"

namespace {

// Reports a refused code with EXPECT, since ASSERT works only in functions returning void. The
// default place, 0x100000, is pixel 16 on both axes.
orvane_course_prop make(uint32_t code, int32_t x_q16 = 0x100000, int32_t y_q16 = 0x100000, uint8_t art = 10) {
    orvane_course_prop p{};
    EXPECT_EQ(orvane_course_prop_init(&p, x_q16, y_q16, code, 256, art), 1) << std::hex << code;
    return p;
}

struct fixed_values {
    std::vector<uint32_t> values;
    size_t next = 0;
};

// next counts the draws, and at() throws once the values run out, so a draw too many fails the
// test instead of reading past the end.
uint32_t next_value(void* context) {
    auto* f = static_cast<fixed_values*>(context);
    return f->values.at(f->next++);
}

struct prop_set {
    orvane_course_props props{};
    explicit prop_set(const std::vector<orvane_course_prop>& source) {
        EXPECT_EQ(orvane_course_props_init(&props, source.data(), source.size()), 1);
    }
};

TEST(CoursePropsInit, PierGhostsDrawOnePhaseEachInPropOrder) {
    const std::vector<orvane_course_prop> source = {make(0xA30000), make(0x40000), make(0xA30000), make(0xA20001)};
    orvane_course_props props;
    // Filled with 0xCD first, so the zeros found later in slots 4 and 63 must come from the init
    // call.
    std::memset(&props, 0xCD, sizeof props);
    fixed_values gen{{0x1234, 0xFFFF}};
    ASSERT_EQ(orvane_course_props_init_with_random(&props, source.data(), source.size(), next_value, &gen), 1);
    EXPECT_EQ(gen.next, 2u);
    // Just the top six bits of a draw are kept: 0x1234 & 0xFC00 = 0x1000, and 0xFFFF gives 0xFC00.
    // That leaves multiples of 0x400, the step by which a bobbing ghost's phase moves in a tick.
    EXPECT_EQ(props.props[0].ghost_phase, 0x1000);
    EXPECT_EQ(props.props[2].ghost_phase, 0xFC00);
    EXPECT_EQ(props.props[1].ghost_phase, 0);
    EXPECT_EQ(props.source, source.data());
    EXPECT_EQ(props.count, 4u);
    EXPECT_EQ(props.props[4].code, 0u);
    EXPECT_EQ(props.props[63].flags, 0);

    // Without ghosts nothing is drawn; without a generator the copy is exact.
    const std::vector<orvane_course_prop> plain = {make(0x40000), make(0xA10000)};
    fixed_values none{{}};
    ASSERT_EQ(orvane_course_props_init_with_random(&props, plain.data(), plain.size(), next_value, &none), 1);
    EXPECT_EQ(none.next, 0u);
    ASSERT_EQ(orvane_course_props_init(&props, source.data(), source.size()), 1);
    EXPECT_EQ(std::memcmp(&props.props[0], &source[0], sizeof source[0]), 0);
}

TEST(CoursePropsInit, RefusalsLeaveTheSetZeroed) {
    // 65 is one more than the set holds; the last line of the test shows that 64 fits.
    std::vector<orvane_course_prop> many(65, make(0x40000));
    orvane_course_props props;
    std::memset(&props, 0xCD, sizeof props);
    EXPECT_EQ(orvane_course_props_init(&props, many.data(), 65), 0);
    EXPECT_EQ(props.count, 0u);
    EXPECT_EQ(props.source, nullptr);
    EXPECT_EQ(props.props[0].code, 0u);
    // Dirtied again, because the first refusal already zeroed the set.
    std::memset(&props, 0xCD, sizeof props);
    EXPECT_EQ(orvane_course_props_init(&props, nullptr, 1), 0);
    EXPECT_EQ(props.props[5].x_q16, 0);
    EXPECT_EQ(orvane_course_props_init(&props, nullptr, 0), 1);
    EXPECT_EQ(orvane_course_props_init(nullptr, many.data(), 1), 0);
    EXPECT_EQ(orvane_course_props_init(&props, many.data(), 64), 1);
}

TEST(CoursePropLookup, FindsTheLastContactCapablePropOfTheCell) {
    // (16, 16) and (23.5, 23) share the 8-pixel cell (2, 2); type 2 is never found.
    prop_set s({make(0x40000, 16 << 16, 16 << 16), make(0x50001, (23 << 16) + 0x8000, 23 << 16),
                make(0x20000, 17 << 16, 17 << 16), make(0x860000, 0, 0)});
    // Props 0, 1 and 2 all lie in cell (2, 2). Prop 2 comes last but its type is skipped, so prop
    // 1 wins over prop 0.
    EXPECT_EQ(orvane_course_prop_at(&s.props, 20, 21), &s.props.props[1]);
    EXPECT_EQ(orvane_course_prop_at(&s.props, 24, 16), nullptr);
    // Pixels -7 .. -1 fall into cell 0 (division toward zero).
    EXPECT_EQ(orvane_course_prop_at(&s.props, -7, 3), &s.props.props[3]);
    // -8 / 8 is -1, while -7 / 8 is 0, so cell 0 covers 15 pixels instead of 8.
    EXPECT_EQ(orvane_course_prop_at(&s.props, -8, 3), nullptr);
    // Hidden props are still found: the caller tests their state.
    s.props.props[1].flags = 0;
    s.props.props[1].state = 1;
    EXPECT_EQ(orvane_course_prop_at(&s.props, 20, 21), &s.props.props[1]);

    const uint32_t never[] = {0x10000, 0x20000, 0x30000, 0x70000, 0xB0000, 0x850000, 0x8C0000, 0x900000, 0x9A0000,
                              0x9B0000, 0xA00000, 0xA10000, 0xA20000, 0xA30000};
    for (uint32_t code : never) {
        prop_set one({make(code, 0x400000, 0x400000, 0)});
        EXPECT_EQ(orvane_course_prop_at(&one.props, 64, 64), nullptr) << std::hex << code;
    }
    const uint32_t always[] = {0x40000, 0x50000, 0x60000, 0x80000, 0x90000, 0xA0000, 0xC0000, 0xE0000, 0x860000,
                               0x980000};
    for (uint32_t code : always) {
        prop_set one({make(code, 0x400000, 0x400000, 0)});
        EXPECT_NE(orvane_course_prop_at(&one.props, 64, 64), nullptr) << std::hex << code;
    }
}

TEST(CoursePropDamage, KnocksOverDamageableProps) {
    orvane_course_prop post = make(0x40000);
    orvane_course_prop_damage(&post);
    EXPECT_EQ(post.state, 1);
    EXPECT_EQ(post.timer, 32u);
    EXPECT_EQ(post.vertical_scale, static_cast<int16_t>(0xFF00));
    // A timer of 5 would jump back to 32 if the second hit counted.
    post.timer = 5;
    orvane_course_prop_damage(&post);  // already knocked: nothing
    EXPECT_EQ(post.timer, 5u);

    orvane_course_prop gearnot = make(0xA10000);
    orvane_course_prop_damage(&gearnot);
    EXPECT_EQ(gearnot.state, 1);
    EXPECT_EQ(gearnot.flags, 1);

    for (uint32_t code : {0x10000u, 0x20000u, 0x30000u, 0x70000u, 0xB0001u, 0x9B0000u, 0x850000u, 0x8C0000u,
                          0x900000u, 0x9A0000u, 0xA20002u}) {
        orvane_course_prop p = make(code);
        const orvane_course_prop before = p;
        orvane_course_prop_damage(&p);
        EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0) << std::hex << code;
    }

    // State 5 marks a hit that the next advance turns into state 6, the flight away. Hitting state
    // 6 again changes nothing, so the flight is not restarted.
    orvane_course_prop zebbin = make(0xA00000);
    zebbin.state = 4;
    orvane_course_prop_damage(&zebbin);
    EXPECT_EQ(zebbin.state, 5);
    EXPECT_EQ(zebbin.timer, 0u);
    zebbin.state = 6;
    orvane_course_prop_damage(&zebbin);
    EXPECT_EQ(zebbin.state, 6);
    orvane_course_prop_damage(nullptr);
}

TEST(CoursePropAdvance, AHitPropHopsFor33TicksAndStaysHidden) {
    terrain_fixture f;
    prop_set s({make(0x40000, 0x100000, 0x100000)});
    orvane_course_prop& p = s.props.props[0];
    orvane_course_prop_damage(&p);
    // Tick k works on timer 33 - k. Tick 17 sees 16, whose sine index 16 * 16 = 256 is the peak:
    // 32768 * 48 = 0x180000. Tick 33 sees 0, hides the prop and wraps the unsigned timer to
    // 0xFFFFFFFF.
    for (int tick = 1; tick <= 33; ++tick) {
        ASSERT_EQ(orvane_course_props_advance(&s.props, f.sine.data(), 1024), 1);
        if (tick == 17) {
            EXPECT_EQ(p.height_q16, 0x180000);
        }  // entry [256] x 48 at timer 16
        if (tick < 33) {
            EXPECT_EQ(p.flags, 1) << tick;
        }
    }
    EXPECT_EQ(p.flags, 0);
    EXPECT_EQ(p.height_q16, 0);
    EXPECT_EQ(p.timer, 0xFFFFFFFFu);
    // One more tick with the wrapped timer must not start a new hop.
    ASSERT_EQ(orvane_course_props_advance(&s.props, f.sine.data(), 1024), 1);
    EXPECT_EQ(p.flags, 0);
    EXPECT_EQ(orvane_course_prop_at(&s.props, 16, 16), &p);
}

TEST(CoursePropAdvance, LakeRocksWaitTheirPeriodThenDropInAndSkip) {
    terrain_fixture f;
    for (uint32_t variant : {0u, 3u}) {
        prop_set s({make(0xA20000 + variant, 0x200000, 0x300000, 2)});
        orvane_course_prop& rock = s.props.props[0];
        ASSERT_EQ(orvane_course_props_advance(&s.props, f.sine.data(), 1024), 1);  // reset tick
        EXPECT_EQ(rock.state, 1);
        int in_state_1 = 0;
        // The limit of 1000 ends the loop if the rock stays stuck in state 1. Variant 3 waits 159
        // - 111 = 48 ticks longer than variant 0.
        while (rock.state == 1 && in_state_1 < 1000) {
            ASSERT_EQ(orvane_course_props_advance(&s.props, f.sine.data(), 1024), 1);
            ++in_state_1;
        }
        EXPECT_EQ(in_state_1, variant == 0 ? 111 : 159);
        EXPECT_EQ(rock.state, 2);
        EXPECT_EQ(rock.flags, 0);
    }

    prop_set s({make(0xA20000, 0x200000, 0x300000, 2)});
    orvane_course_prop& rock = s.props.props[0];
    // Set by hand to skip the wait; the next advance drops the rock in. The new speed of -3072
    // already acts in that tick, so the height is 0x300000 less 3072.
    rock.state = 2;
    orvane_course_prop_sound_list sounds{};
    const orvane_course_prop_listener ear{0x200000, 0x300000, 0, &sounds};
    ASSERT_EQ(orvane_course_props_advance_heard(&s.props, f.sine.data(), 1024, &ear), 1);
    EXPECT_EQ(rock.state, 3);
    EXPECT_EQ(rock.flags, 3);
    EXPECT_EQ(rock.scale, 1000);
    EXPECT_EQ(rock.vertical_scale, 1000);
    EXPECT_EQ(rock.rock_vertical_speed, -3072);
    EXPECT_EQ(rock.height_q16, 0x300000 - 3072);
    EXPECT_EQ(sounds.serial, 1u);
    ASSERT_EQ(sounds.count, 1);
    EXPECT_EQ(sounds.sounds[0], 386);
    EXPECT_EQ(sounds.volumes[0], 256);

    // Each advance restarts the sound list, so collecting it after every tick gives a sound once.
    // 386 came with the drop above and is missing here. States are noted when they change, and 400
    // ticks bound the loop in case the cycle does not close.
    std::vector<uint16_t> heard;
    std::vector<uint8_t> states;
    for (int tick = 0; tick < 400 && rock.state != 0; ++tick) {
        ASSERT_EQ(orvane_course_props_advance_heard(&s.props, f.sine.data(), 1024, &ear), 1);
        for (unsigned i = 0; i < sounds.count; ++i) heard.push_back(sounds.sounds[i]);
        if (states.empty() || states.back() != rock.state) states.push_back(rock.state);
        ASSERT_LE(rock.splash_frame, 4);
    }
    EXPECT_EQ(heard, (std::vector<uint16_t>{387, 388, 389}));
    EXPECT_EQ(states, (std::vector<uint8_t>{3, 4, 5, 6, 7, 8, 9, 10, 11, 0}));
    EXPECT_EQ(rock.scale, 192);
    EXPECT_GT(rock.x_q16, 0x200000);  // it skipped towards +x
    EXPECT_GT(rock.y_q16, 0x300000);
}

TEST(CoursePropSounds, VolumeFallsWithDistanceAndFullListsDropSounds) {
    terrain_fixture f;
    // Volume is 256 less the squared distance over 1024: 192 pixels give 256 - 36 = 220 and 444
    // give 256 - 192 = 64. At 445 it would be 63, below the quietest volume of 64, and nothing is
    // queued.
    struct distance_case {
        int32_t dx_px;
        int32_t dy_px;
        int queued;
        uint16_t volume;
    } cases[] = {{192, 0, 1, 220}, {0, 444, 1, 64}, {-444, 0, 1, 64}, {445, 0, 0, 0}, {0, 0, 1, 256}};
    for (const distance_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx_px << ", " << c.dy_px);
        prop_set s({make(0xA20000, 0x4000000, 0x4000000, 2)});
        s.props.props[0].state = 2;
        orvane_course_prop_sound_list sounds{};
        const orvane_course_prop_listener ear{0x4000000 - (c.dx_px << 16), 0x4000000 - (c.dy_px << 16), 0, &sounds};
        ASSERT_EQ(orvane_course_props_advance_heard(&s.props, f.sine.data(), 1024, &ear), 1);
        ASSERT_EQ(sounds.count, c.queued);
        if (c.queued) {
            EXPECT_EQ(sounds.volumes[0], c.volume);
        }
    }

    // The list holds 16 sounds. The 17th is dropped without failing the advance, and serial rises
    // once per advance, not per sound: 41 becomes 42.
    std::vector<orvane_course_prop> rocks(17, make(0xA20000, 0x200000, 0x200000, 2));
    for (auto& r : rocks) r.state = 2;
    prop_set s(rocks);
    orvane_course_prop_sound_list sounds{};
    sounds.serial = 41;
    const orvane_course_prop_listener ear{0x200000, 0x200000, 0, &sounds};
    ASSERT_EQ(orvane_course_props_advance_heard(&s.props, f.sine.data(), 1024, &ear), 1);
    EXPECT_EQ(sounds.count, 16);
    EXPECT_EQ(sounds.serial, 42u);

    // A retired driver hears nothing.
    for (auto& p : s.props.props) p.state = p.code != 0 ? 2 : 0;
    // Flag 0x20 leaves the list empty, but serial still moves on.
    const orvane_course_prop_listener retired{0x200000, 0x200000, 0x20, &sounds};
    ASSERT_EQ(orvane_course_props_advance_heard(&s.props, f.sine.data(), 1024, &retired), 1);
    EXPECT_EQ(sounds.count, 0);
    EXPECT_EQ(sounds.serial, 43u);
}

TEST(CoursePropAdvance, GearnotsPatrolAndTurnBack) {
    terrain_fixture f;
    prop_set s({make(0xA10000, 0x100000, 0x100000, 0), make(0xA10001, 0x400000, 0x100000, 0)});
    orvane_course_prop& g = s.props.props[0];
    orvane_course_prop& back = s.props.props[1];
    // One round of the patrol is 352 ticks: 96 walking at 0x8000, half a pixel, then 80 standing,
    // and the turn at tick 177. 96 + 80 + 1 + 175 brings the cycle to 0 and the gearnot to its
    // start. Variant 1 sets out the other way.
    for (int i = 0; i < 96; ++i) ASSERT_EQ(orvane_course_props_advance(&s.props, f.sine.data(), 1024), 1);
    EXPECT_EQ(g.x_q16, 0x100000 + 96 * 0x8000);
    EXPECT_EQ(g.walk_facing, 0x4000);
    EXPECT_EQ(g.walking, 1);
    EXPECT_EQ(g.stride_frame, 0);
    EXPECT_EQ(g.stride_side, 0);  // 16 strides of 6 ticks
    EXPECT_EQ(back.x_q16, 0x400000 - 96 * 0x8000);
    EXPECT_EQ(back.walk_facing, 0xC000);
    for (int i = 0; i < 80; ++i) ASSERT_EQ(orvane_course_props_advance(&s.props, f.sine.data(), 1024), 1);
    EXPECT_EQ(g.x_q16, 0x100000 + 96 * 0x8000);  // standing
    EXPECT_EQ(g.patrol_cycle, 176);
    ASSERT_EQ(orvane_course_props_advance(&s.props, f.sine.data(), 1024), 1);
    EXPECT_EQ(g.walk_facing, 0xC000);
    for (int i = 0; i < 351 - 176; ++i) ASSERT_EQ(orvane_course_props_advance(&s.props, f.sine.data(), 1024), 1);
    EXPECT_EQ(g.patrol_cycle, 0);
    EXPECT_EQ(g.x_q16, 0x100000);
    EXPECT_EQ(g.stride_frame, 0);

    // A speed of 0x4000, half that of the patrol, makes the advance fail.
    g.walk_speed = 0x4000;
    EXPECT_EQ(orvane_course_props_advance(&s.props, f.sine.data(), 1024), 0);
}

TEST(CoursePropAdvance, PierGhostsBobAndFlyAwayWhenHit) {
    terrain_fixture f;
    prop_set s({make(0xA30000)});
    orvane_course_prop& ghost = s.props.props[0];
    ghost.ghost_phase = 0x4000;  // sine index 256
    ASSERT_EQ(orvane_course_props_advance(&s.props, f.sine.data(), 1024), 1);
    // The phase is used before it moves on: 0x4000 >> 6 = 256 reads the sine peak 32768, three
    // times that is added to a base of 0x80000, and then the phase grows by 0x400.
    EXPECT_EQ(ghost.height_q16, 32768 * 3 + 0x80000);
    EXPECT_EQ(ghost.ghost_phase, 0x4400);

    orvane_course_prop_damage(&ghost);
    ASSERT_EQ(ghost.state, 5);
    ASSERT_EQ(orvane_course_props_advance(&s.props, f.sine.data(), 1024), 1);
    EXPECT_EQ(ghost.state, 6);
    EXPECT_EQ(ghost.flags, 1);
    EXPECT_EQ(ghost.vertical_scale, static_cast<int16_t>(0xFF00));
    // The ghost starts from the height of its last bob, rises by 0xC0000 in this tick and then
    // loses 0x4000 of speed.
    EXPECT_EQ(ghost.height_q16, 32768 * 3 + 0x80000 + 0xC0000);
    EXPECT_EQ(ghost.ghost_vertical_speed, 0xBC000);
    int ticks = 0;
    while (ghost.state == 6 && ticks < 200) {
        ASSERT_EQ(orvane_course_props_advance(&s.props, f.sine.data(), 1024), 1);
        ++ticks;
    }
    EXPECT_EQ(ghost.state, 8);
    EXPECT_EQ(ghost.flags, 0);

    prop_set t({make(0xA30000)});
    // Vanishing goes straight to state 8, without the flight through 5 and 6.
    orvane_pier_fantel_vanish(&t.props.props[0]);
    EXPECT_EQ(t.props.props[0].state, 8);
    EXPECT_EQ(t.props.props[0].flags, 0);
    t.props.props[0].flags = 1;
    t.props.props[0].state = 3;  // no such state
    EXPECT_EQ(orvane_course_props_advance(&t.props, f.sine.data(), 1024), 0);
}

TEST(ZebbinAdvance, WaitsThenFliesBackAndForth) {
    terrain_fixture f;
    orvane_course_prop z = make(0xA00000, 0x400000, 0x400000);
    z.timer = 2;
    ASSERT_EQ(orvane_zebbin_advance(&z, f.sine.data()), 1);
    EXPECT_EQ(z.state, 0);
    EXPECT_EQ(z.timer, 1u);
    EXPECT_EQ(z.fly_phase, 1024);
    ASSERT_EQ(orvane_zebbin_advance(&z, f.sine.data()), 1);
    EXPECT_EQ(z.state, 2);
    EXPECT_EQ(z.timer, 64u);
    EXPECT_EQ(z.flying, 0);
    ASSERT_EQ(orvane_zebbin_advance(&z, f.sine.data()), 1);
    EXPECT_EQ(z.fly_speed, 2048);
    EXPECT_EQ(z.fly_facing, 0x4000);
    EXPECT_EQ(z.flying, 1);
    EXPECT_EQ(z.timer, 63u);
    // The first tick gave 2048. Sixty-four such steps would give 0x20000, so the 0x8000 found here
    // shows that the speed is capped. State 3 then lasts one tick and takes 2048 off.
    for (int i = 0; i < 63; ++i) ASSERT_EQ(orvane_zebbin_advance(&z, f.sine.data()), 1);
    EXPECT_EQ(z.fly_speed, 0x8000);
    EXPECT_EQ(z.state, 3);
    EXPECT_EQ(z.timer, 128u);
    ASSERT_EQ(orvane_zebbin_advance(&z, f.sine.data()), 1);
    EXPECT_EQ(z.state, 4);
    EXPECT_EQ(z.fly_speed, 0x8000 - 2048);

    // One value is wrong at a time: fly_speed goes back to 0 before the timer is set to 129, one
    // above the 128 that state 3 starts with.
    orvane_course_prop bad = make(0xA00000);
    bad.fly_speed = 1000;
    EXPECT_EQ(orvane_zebbin_advance(&bad, f.sine.data()), 0);
    bad.fly_speed = 0;
    bad.timer = 129;
    EXPECT_EQ(orvane_zebbin_advance(&bad, f.sine.data()), 0);

    orvane_course_prop hit = make(0xA00000);
    // A start height of 0x10000 shows that the hit adds to it: 0x10000 + 0x30000 = 0x40000. The
    // speed then drops by 0x4000 to 0x2C000, the same loss as for the ghosts.
    hit.height_q16 = 0x10000;
    orvane_course_prop_damage(&hit);
    ASSERT_EQ(orvane_zebbin_advance(&hit, f.sine.data()), 1);
    EXPECT_EQ(hit.state, 6);
    EXPECT_EQ(hit.flags, 1);
    EXPECT_EQ(hit.height_q16, 0x40000);
    EXPECT_EQ(hit.fly_vertical_speed, 0x2C000);
}

// The motion differs on the two axes, 100 and -50, so that a swap or a lost sign would show in the
// rider's speed.
orvane_teepee_victim kart(int32_t x_q16, int32_t y_q16) {
    orvane_teepee_victim v{};
    v.x_q16 = x_q16;
    v.y_q16 = y_q16;
    v.height_q16 = 0x20000;
    v.speed_q16 = 0x200000;
    v.motion_x = 100;
    v.motion_y = -50;
    v.heading = 0x4000;
    v.counted = 1;
    return v;
}

TEST(Teepees, AStarThrowsTheRiderAtOnceAndAPlainHitCarriesItFor360Ticks) {
    terrain_fixture f;
    prop_set s({make(0x30000, 0x400000, 0x400000, 0)});
    orvane_course_prop& tent = s.props.props[0];
    orvane_teepee_victim victims[1] = {kart(0x500000, 0x600000)};
    victims[0].invulnerable = 30;
    orvane_teepee_hit(&tent, 0, 100, -50);
    EXPECT_EQ(tent.tent_drift_x, 25600);
    // The return value counts riders thrown in this tick. A kart under a star throws its rider at
    // once, with 100 * 1.5 * 256 = 38400; the tent itself drifts by the plain 100 * 256 = 25600.
    EXPECT_EQ(orvane_course_props_tick_teepees(&s.props, victims, 1, f.sine.data(), 1024, 0), 1);
    EXPECT_EQ(tent.rider_state, 2);
    EXPECT_EQ(tent.rider_vx, 38400);  // 1.5 times the kart's motion, times 256
    EXPECT_EQ(tent.rider_vy, -19200);
    EXPECT_EQ(tent.rider_vspeed, 0x12000);
    EXPECT_EQ(tent.rider_spin, 0x1000);
    EXPECT_EQ(tent.rider_gravity, 0x2000);
    EXPECT_EQ(tent.rider_x, 0x500000);
    EXPECT_EQ(tent.state, 2);
    EXPECT_EQ(tent.flags, 1);
    EXPECT_EQ(tent.tent_pose, 1);
    EXPECT_EQ(tent.x_q16, 0x400000 + 25600);

    prop_set p({make(0x30000, 0x400000, 0x400000, 0)});
    orvane_course_prop& plain = p.props.props[0];
    orvane_teepee_victim v[1] = {kart(0x500000, 0x600000)};
    // The hit passes no motion, so the 25600 the rider gets later must come from the kart and not
    // from the tent's drift.
    orvane_teepee_hit(&plain, 0, 0, 0);
    EXPECT_EQ(orvane_course_props_tick_teepees(&p.props, v, 1, f.sine.data(), 1024, 2), 0);
    EXPECT_EQ(plain.rider_state, 1);
    EXPECT_EQ(v[0].ride_timer, 360);
    // Heading 0x4000: the rider sits 12 sine units behind, bobbing on clocks with bit 1 set.
    EXPECT_EQ(plain.rider_x, 0x500000 - 12 * 32768);
    EXPECT_EQ(plain.rider_y, 0x600000);
    EXPECT_EQ(plain.rider_height, 0x28000);
    EXPECT_EQ(plain.rider_heading, 0x4000);

    int launches = 0;
    for (int tick = 1; tick <= 359; ++tick) {
        // The teepee tick sets ride_timer to 360 but does not count it down, so the test does. It
        // stops at 1, hence no launch yet, while the tent has gone through its poses and is
        // hidden: tent and rider run on separate states.
        v[0].ride_timer = static_cast<int16_t>(v[0].ride_timer - 1);  // the race wears it down
        const int r = orvane_course_props_tick_teepees(&p.props, v, 1, f.sine.data(), 1024, 4);
        ASSERT_GE(r, 0);
        launches += r;
        if (tick == 10) {
            EXPECT_EQ(plain.tent_pose, 2);
        }
        if (tick == 20) {
            EXPECT_EQ(plain.tent_pose, 3);
        }
    }
    EXPECT_EQ(plain.state, 3);
    EXPECT_EQ(plain.flags, 0);
    EXPECT_EQ(launches, 0);
    EXPECT_EQ(plain.rider_state, 1);
    // At 0 the rider leaves with the kart's plain motion, 100 * 256, without the factor 1.5, with
    // less gravity and no spin.
    v[0].ride_timer = 0;
    EXPECT_EQ(orvane_course_props_tick_teepees(&p.props, v, 1, f.sine.data(), 1024, 4), 1);
    EXPECT_EQ(plain.rider_state, 2);
    EXPECT_EQ(plain.rider_vx, 25600);
    EXPECT_EQ(plain.rider_gravity, 0x1800);
    EXPECT_EQ(plain.rider_spin, 0);

    // Retired karts' launches do not count; victims out of range fail.
    prop_set q({make(0x30000, 0x400000, 0x400000, 0)});
    orvane_teepee_victim r[1] = {kart(0, 0)};
    r[0].invulnerable = 1;
    r[0].retired = 1;
    orvane_teepee_hit(&q.props.props[0], 0, 1, 1);
    EXPECT_EQ(orvane_course_props_tick_teepees(&q.props, r, 1, f.sine.data(), 1024, 0), 0);
    orvane_teepee_hit(&q.props.props[0], 1, 1, 1);  // state 2 already: ignored
    EXPECT_EQ(q.props.props[0].victim_index, 0);
    // The state is set back by hand, because a second hit is ignored and could not put index 1 in
    // place. With one victim, index 1 is out of range.
    q.props.props[0].state = 1;
    q.props.props[0].victim_index = 1;
    EXPECT_EQ(orvane_course_props_tick_teepees(&q.props, r, 1, f.sine.data(), 1024, 0), -1);
    EXPECT_EQ(orvane_course_props_tick_teepees(&q.props, nullptr, 1, f.sine.data(), 1024, 0), -1);
    EXPECT_EQ(orvane_course_props_tick_teepees(&q.props, r, 1, f.sine.data(), 1000, 0), -1);
}

TEST(CoursePropArt, ViewAndRiderFramesFollowTheViewAngle) {
    orvane_course_prop tent = make(0x30000, 0, 0, 20);
    tent.tent_pose = 2;
    EXPECT_EQ(orvane_course_prop_view_art(&tent, 0), 22u);

    orvane_course_prop z = make(0xA00000, 0, 0, 30);
    EXPECT_EQ(orvane_course_prop_view_art(&z, 0), 30u);
    // In flight the frame depends on the side seen: the opposite view angles 0 and 0x8000 give 31
    // and 30.
    z.flying = 1;
    z.fly_facing = 0x4000;
    EXPECT_EQ(orvane_course_prop_view_art(&z, 0x0000), 31u);
    EXPECT_EQ(orvane_course_prop_view_art(&z, 0x8000), 30u);

    orvane_course_prop g = make(0xA10000, 0, 0, 40);
    EXPECT_EQ(orvane_course_prop_view_art(&g, 0), 40u);
    g.walking = 1;
    g.walk_facing = 0x4000;
    EXPECT_EQ(orvane_course_prop_view_art(&g, 0x0000), 43u);
    g.stride_side = 1;
    EXPECT_EQ(orvane_course_prop_view_art(&g, 0x8000), 40u);

    orvane_course_prop rock = make(0xA20000, 0, 0, 50);
    rock.splash_frame = 3;
    EXPECT_EQ(orvane_course_prop_view_art(&rock, 0x1234), 53u);
    EXPECT_EQ(orvane_course_prop_view_art(nullptr, 0), 0u);

    // Several pairs sit on both sides of a limit, such as 12288 and 12289. The frames do not run
    // on across the wrap: 65535 gives 17 and 0 gives 16.
    const struct {
        uint16_t r;
        uint32_t frame;
    } riders[] = {{0, 16}, {12288, 16}, {12289, 15}, {20480, 15}, {20481, 14}, {32768, 14}, {32769, 18}, {45057, 19}, {53249, 20}, {61439, 20}, {61440, 17}, {65535, 17}};
    orvane_course_prop rider = make(0x30000, 0, 0, 10);
    rider.rider_angle = 0x1000;
    rider.rider_heading = 0x2000;
    for (const auto& c : riders) {
        // The rider's angle and heading, 0x1000 + 0x2000, are taken off the view angle, so 0x3000
        // is added to leave c.r. The cast lets it wrap: 61440 + 12288 becomes 8192.
        EXPECT_EQ(orvane_teepee_rider_art(&rider, static_cast<uint16_t>(c.r + 0x3000)), c.frame) << c.r;
    }
}

TEST(CoursePropAdvance, RangeFaultsFailAndPrintTheDiagnosticLines) {
    terrain_fixture f;
    prop_set s({make(0x40000, 0x100000, 0x100000), make(0xA10001, 0x200000, 0x100000, 0),
                make(0xA20000, 0, 0, 0)});
    // The patrol cycle runs from 0 to 351, so 352 is the first bad value.
    s.props.props[1].patrol_cycle = 352;
    s.props.props[1].stride_frame = 4;
    s.props.props[1].stride_side = 1;
    ASSERT_EQ(orvane_course_props_advance(&s.props, f.sine.data(), 1024), 0);
    testing::internal::CaptureStderr();
    orvane_course_props_print_failure(&s.props, 12, "Time Trial");
    const std::string out = testing::internal::GetCapturedStderr();
    // Codes are printed in hex without a prefix, and the header counts the lake rock, which gets
    // no line of its own.
    EXPECT_EQ(out,
              "course=12 mode=Time Trial common prop count=3 unsupported\n"
              "prop=0 code=40000 state=0 timer=0 patrol_cycle=0 stride=0/0\n"
              "prop=1 code=a10001 state=0 timer=0 patrol_cycle=352 stride=4/1\n");

    // A knocked prop with a timer beyond its hop, and a lake rock out of its cycle.
    prop_set t({make(0x40000)});
    t.props.props[0].state = 1;
    t.props.props[0].timer = 33;
    ASSERT_EQ(orvane_course_props_advance(&t.props, f.sine.data(), 1024), 0);
    testing::internal::CaptureStderr();
    orvane_course_props_print_failure(&t.props, 7, "Pallo GP");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "course=7 mode=Pallo GP common prop count=1 unsupported\n"
              "prop=0 code=40000 state=1 timer=33 patrol_cycle=0 stride=0/0\n");
    prop_set r({make(0xA20000)});
    r.props.props[0].state = 12;
    EXPECT_EQ(orvane_course_props_advance(&r.props, f.sine.data(), 1024), 0);
    // A valid state again, so that splash_frame 5, above the last frame 4, is the one wrong value
    // left.
    r.props.props[0].state = 5;
    r.props.props[0].splash_frame = 5;
    EXPECT_EQ(orvane_course_props_advance(&r.props, f.sine.data(), 1024), 0);

    EXPECT_EQ(orvane_course_props_advance(nullptr, f.sine.data(), 1024), 0);
    EXPECT_EQ(orvane_course_props_advance(&t.props, f.sine.data(), 1023), 0);
    EXPECT_EQ(orvane_course_props_advance(&t.props, nullptr, 1024), 0);
}

}  // namespace
