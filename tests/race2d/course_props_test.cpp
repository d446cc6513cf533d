/*
 * Checks the initialiser for course props: which type and variant codes it accepts, the limits on
 * its other arguments, and the starting state it writes. Most tests begin with a prop filled with
 * non-zero bytes, so a field that the initialiser skips shows up instead of passing as zero. An
 * accepted call returns 1 and fills the prop; a refused call returns 0 and must leave each byte as
 * it was. The last two tests cover fields whose start values depend on the variant.
 */
#include "race2d/course_props.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A prop full of garbage, so that every field the initialiser must clear shows up.
orvane_course_prop garbage_prop() {
    orvane_course_prop p;
    // Filling the whole object, padding included, also gives same_bytes a known pattern to
    // compare.
    std::memset(&p, 0xAB, sizeof p);
    return p;
}

bool same_bytes(const orvane_course_prop& a, const orvane_course_prop& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct accepted_case {
    // The type sits above bit 15 and the variant in the low 16 bits: 0xA20003 is type 0xA2,
    // variant 3.
    uint32_t code;
    uint8_t flags;
    // Sixteen fraction bits, so -0x80000 is -8.0 and 0x80000 is 8.0.
    int32_t height_q16;
};

TEST(CoursePropInit, EveryListedTypeAndVariantStartsWithItsFlagsAndHeight) {
    const accepted_case cases[] = {
        {0x10000, 1, -0x80000},
        {0x10001, 1, -0x80000},
        {0x20000, 1, 0},
        {0x30000, 3, 0},
        {0x40000, 1, 0},
        {0x50002, 1, 0},
        {0x60001, 1, 0},
        {0x70000, 1, 0},
        {0x80000, 3, 0},
        {0x90000, 3, 0},
        {0xA0007, 1, 0},
        {0xB0001, 1, 0},
        {0xC000B, 1, 0},
        {0xE0000, 1, 0},
        {0x850000, 1, 0},
        {0x860000, 1, 0},
        {0x8C0000, 1, 0},
        {0x900000, 1, 0},
        {0x980001, 1, 0},
        {0x9A0000, 1, 0},
        {0x9B0000, 1, 0},
        {0xA00000, 3, 0},
        {0xA10001, 3, 0},
        {0xA20003, 0, 0},
        {0xA30000, 3, 0x80000},
    };
    for (const accepted_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << c.code);
        orvane_course_prop p = garbage_prop();
        // ASSERT rather than EXPECT: after a refusal the prop would still hold garbage, and the
        // field checks below would only add noise.
        ASSERT_EQ(orvane_course_prop_init(&p, 0x100000, 0x200000, c.code, 200, 7), 1);
        EXPECT_EQ(p.x_q16, 0x100000);
        EXPECT_EQ(p.y_q16, 0x200000);
        EXPECT_EQ(p.code, c.code);
        EXPECT_EQ(p.flags, c.flags);
        EXPECT_EQ(p.height_q16, c.height_q16);
        EXPECT_EQ(p.scale, 200);
        EXPECT_EQ(p.vertical_scale, 200);
        EXPECT_EQ(p.art_frame, 7);
        EXPECT_EQ(p.timer, 0u);
        EXPECT_EQ(p.state, 0);
        EXPECT_EQ(p.checkpoint, 0);
        EXPECT_EQ(p.order, 0);
        EXPECT_EQ(p.rider_x, 0);
        EXPECT_EQ(p.fly_speed, 0);
        EXPECT_EQ(p.ghost_phase, 0);
        EXPECT_EQ(p.sound_toggle, 0);
    }
}

TEST(CoursePropInit, RefusesUnknownTypesAndVariantsAndLeavesThePropAlone) {
    // Many entries sit one past the highest accepted variant, such as 0x10002 after 0x10001 or
    // 0xA20004 after 0xA20003. Others, such as 0xD0000 and 0xF0000, name a type that has no
    // accepted variant at all.
    const uint32_t refused[] = {0x00000, 0x10002, 0x20001, 0x30001, 0x50003, 0x60002, 0x70001,
                                0xA0008, 0xB0002, 0xC000C, 0xD0000, 0xF0000, 0x860001, 0x980002,
                                0xA00001, 0xA10002, 0xA20004, 0xA30001, 0xA40000, 0x9C0000};
    for (uint32_t code : refused) {
        SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << code);
        const orvane_course_prop before = garbage_prop();
        orvane_course_prop p = before;
        EXPECT_EQ(orvane_course_prop_init(&p, 0x100000, 0x200000, code, 256, 0), 0);
        EXPECT_TRUE(same_bytes(p, before));
    }
    // Code and scale are valid here, so the null prop alone causes the refusal.
    EXPECT_EQ(orvane_course_prop_init(nullptr, 0, 0, 0x40000, 256, 0), 0);
}

TEST(CoursePropInit, ScalePositionAndArtFrameLimitsHoldAtTheirEdges) {
    struct limit_case {
        int32_t x, y;
        uint32_t code;
        uint16_t scale;
        uint8_t art_frame;
        int accepted;
    };
    // Scale runs from 1 to 256, and each coordinate from 0 to 0x8000000 inclusive, which is 2048.0
    // with 16 fraction bits. The art frame limit depends on the type, so each limit is tried on
    // its last accepted value and the first refused one.
    const limit_case cases[] = {
        {0, 0, 0x40000, 1, 0, 1},
        {0, 0, 0x40000, 256, 0, 1},
        {0, 0, 0x40000, 0, 0, 0},
        {0, 0, 0x40000, 257, 0, 0},
        {0x8000000, 0x8000000, 0x40000, 256, 0, 1},
        {0x8000001, 0, 0x40000, 256, 0, 0},
        {0, 0x8000001, 0x40000, 256, 0, 0},
        {-1, 0, 0x40000, 256, 0, 0},
        {0, -0x10000, 0x40000, 256, 0, 0},
        {0, 0, 0x40000, 256, 63, 1},  // common props: up to 63
        {0, 0, 0x40000, 256, 64, 0},
        {0, 0, 0x30000, 256, 53, 1},  // teepee: below 54
        {0, 0, 0x30000, 256, 54, 0},
        {0, 0, 0xA20000, 256, 59, 1},  // lake rock: below 60
        {0, 0, 0xA20000, 256, 60, 0},
        {0, 0, 0xA10000, 256, 60, 1},  // Gearnot: below 61
        {0, 0, 0xA10000, 256, 61, 0},
        {0, 0, 0xA00000, 256, 62, 1},  // Zebbin: below 63
        {0, 0, 0xA00000, 256, 63, 0},
        {0, 0, 0xA30000, 256, 63, 1},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << c.code << std::dec << " x " << c.x << " y "
                                        << c.y << " scale " << c.scale << " frame " << int(c.art_frame));
        orvane_course_prop p = garbage_prop();
        EXPECT_EQ(orvane_course_prop_init(&p, c.x, c.y, c.code, c.scale, c.art_frame), c.accepted);
    }
}

TEST(CoursePropInit, GearnotWalksByItsVariant) {
    orvane_course_prop p = garbage_prop();
    ASSERT_EQ(orvane_course_prop_init(&p, 0x40000, 0x40000, 0xA10000, 256, 0), 1);
    EXPECT_EQ(p.walk_speed, 0x8000);
    EXPECT_EQ(p.patrol_cycle, 0);
    EXPECT_EQ(p.walk_facing, 0);
    // The prop is reused without a refill, so this call must also overwrite the speed left by
    // variant 0. Variant 1 walks at the same pace with the opposite sign.
    ASSERT_EQ(orvane_course_prop_init(&p, 0x40000, 0x40000, 0xA10001, 256, 0), 1);
    EXPECT_EQ(p.walk_speed, -0x8000);
}

TEST(CoursePropInit, LakeRockWaitsByItsVariantAndStartsHidden) {
    // The wait grows by 16 for each variant: 112 + 16 * 3 = 160 for variant 3.
    const int16_t periods[4] = {112, 128, 144, 160};
    for (uint32_t v = 0; v < 4; ++v) {
        orvane_course_prop p = garbage_prop();
        ASSERT_EQ(orvane_course_prop_init(&p, 0x123456, 0x654321, 0xA20000 + v, 128, 2), 1);
        // The start position is kept as the home position, at full precision.
        EXPECT_EQ(p.rock_home_x, 0x123456);
        EXPECT_EQ(p.rock_home_y, 0x654321);
        EXPECT_EQ(p.rock_period, periods[v]);
        EXPECT_EQ(p.rock_countdown, 0);
        EXPECT_EQ(p.flags, 0);
        EXPECT_EQ(p.rock_drift, 0);
    }
}

}  // namespace
