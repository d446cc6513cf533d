/*
 * Steps race-course hazards through their motion tick functions and checks where and when they
 * move, which states they reach and what they print when they refuse a family. Motion tests build
 * records with build_hazard_families, copy them into a family with family_of, then tick that
 * family and read its instances back. Refusal tests fill a family by hand or with a byte pattern
 * and compare the return value, the captured stderr text and, for bad counts, the family's bytes.
 * The sine table is shared by the whole program run and has to be built before allocations are
 * counted.
 */
#include "race2d/hazard_motion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/allocation_counter.h"
#include "support/course_actor_payloads.h"
#include "support/hazard_families.h"

namespace {

// The table is built on the first call and lives until the program ends, so pointers taken from
// data() stay good inside the lambdas that families() returns.
const std::vector<int32_t>& sine() {
    static const std::vector<int32_t> table = q15_sine_table();
    return table;
}

// Copies raw bytes, so Record must have the same layout as an element of Family::instances, and
// count must fit that array. The other fields start at zero. The family also keeps the records
// pointer in source, so the build result has to outlive the returned family.
template <typename Family, typename Record>
std::unique_ptr<Family> family_of(const Record* records, uint64_t count) {
    auto f = std::make_unique<Family>();
    // With count 0 the records pointer may be null, which memcpy does not allow even for zero
    // bytes.
    if (count) std::memcpy(f->instances, records, sizeof(Record) * count);
    f->source = records;
    f->count = count;
    return f;
}

// Both courses carry the number 7, so only the mode text can tell their error lines apart.
const orvane_hazard_course kTimeTrial{7, "Time Trial"};
const orvane_hazard_course kPalloGp{7, "Pallo GP"};

// One row per family: runs its tick on a family of a given count and instance patch.
struct family_case {
    const char* name;
    const char* count_word;  // null: fails silently
    // Returns the tick's own result. The image comes back empty if the tick changed any byte of
    // the family, and otherwise holds those bytes.
    std::function<int(uint64_t count, const orvane_hazard_course*, std::vector<uint8_t>* image)> tick;
};

template <typename Family>
int run_family(uint64_t count, std::vector<uint8_t>* image, const std::function<int(Family*)>& tick) {
    auto f = std::make_unique<Family>();
    // A nonzero pattern makes stray writes visible, including writes of zero. It also leaves
    // pointers and states inside the family meaningless, so these runs suit only counts at which
    // the tick must not look at an instance.
    std::memset(f.get(), 0x5A, sizeof(Family));
    // The count is set before the snapshot, so a difference found later can only come from the
    // tick.
    f->count = count;
    const std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(f.get()), reinterpret_cast<uint8_t*>(f.get()) + sizeof(Family));
    const int r = tick(f.get());
    if (image) *image = std::vector<uint8_t>(reinterpret_cast<uint8_t*>(f.get()), reinterpret_cast<uint8_t*>(f.get()) + sizeof(Family));
    // An emptied image is the signal for "changed". It can't be confused with an unchanged family,
    // whose image has sizeof(Family) bytes.
    if (image && *image != before) image->clear();
    return r;
}

// The lambdas hide the differing signatures: some ticks take a sine table, some also its length,
// and gulpa takes a driver value and a sound list, null here. Table pointer and length are
// captured by value, so the rows stay usable after this function returns.
std::vector<family_case> families() {
    const int32_t* s = sine().data();
    const size_t n = sine().size();
    return {
        {"lava bubble", nullptr,
         [=](uint64_t c, const orvane_hazard_course*, std::vector<uint8_t>* img) {
             return run_family<orvane_lava_bubble_family>(c, img, [=](auto* f) { return orvane_lava_bubble_course_advance(f, s); });
         }},
        {"crab", "crab",
         [=](uint64_t c, const orvane_hazard_course* k, std::vector<uint8_t>* img) {
             return run_family<orvane_crab_family>(c, img, [=](auto* f) { return orvane_crab_motion_tick(f, s, k); });
         }},
        {"seagull", "seagull",
         [=](uint64_t c, const orvane_hazard_course* k, std::vector<uint8_t>* img) {
             return run_family<orvane_seagull_family>(c, img, [=](auto* f) { return orvane_seagull_motion_tick(f, s, k); });
         }},
        {"gulpa", "gulpa",
         [=](uint64_t c, const orvane_hazard_course* k, std::vector<uint8_t>* img) {
             return run_family<orvane_gulpa_family>(c, img, [=](auto* f) { return orvane_gulpa_motion_tick(f, 0, k, nullptr); });
         }},
        {"snowman", "snowman",
         [=](uint64_t c, const orvane_hazard_course* k, std::vector<uint8_t>* img) {
             return run_family<orvane_snowman_family>(c, img, [=](auto* f) { return orvane_snowman_motion_tick(f, k); });
         }},
        {"penguin", "penguin",
         [=](uint64_t c, const orvane_hazard_course* k, std::vector<uint8_t>* img) {
             return run_family<orvane_penguin_family>(c, img, [=](auto* f) { return orvane_penguin_motion_tick(f, s, n, k); });
         }},
        {"fantel", "fantel",
         [=](uint64_t c, const orvane_hazard_course* k, std::vector<uint8_t>* img) {
             return run_family<orvane_fantel_family>(c, img, [=](auto* f) { return orvane_fantel_motion_tick(f, s, n, k); });
         }},
        {"mouse", "mouse",
         [=](uint64_t c, const orvane_hazard_course* k, std::vector<uint8_t>* img) {
             return run_family<orvane_mouse_family>(c, img, [=](auto* f) { return orvane_mouse_motion_tick(f, s, n, k); });
         }},
    };
}

// A count of 0 is a success that writes nothing. 65 is one more than the 64 crabs ticked in
// TicksDoNotAllocate, and must be refused before any write.
TEST(HazardMotion, CountZeroTouchesNothingAnd65FailsWithItsCountLine) {
    for (const family_case& fc : families()) {
        std::vector<uint8_t> image;
        EXPECT_EQ(fc.tick(0, &kTimeTrial, &image), 1) << fc.name;
        EXPECT_FALSE(image.empty()) << fc.name << " changed with count 0";
        // Running both courses shows that the mode text comes from the course passed in. For the
        // crab row and the second course the line is "course=7 mode=Pallo GP crab count=65
        // unsupported".
        for (const orvane_hazard_course* course : {&kTimeTrial, &kPalloGp}) {
            testing::internal::CaptureStderr();
            EXPECT_EQ(fc.tick(65, course, &image), 0) << fc.name;
            const std::string err = testing::internal::GetCapturedStderr();
            const std::string expected =
                fc.count_word ? "course=7 mode=" + std::string(course->mode) + " " + fc.count_word + " count=65 unsupported\n"
                              : "";
            EXPECT_EQ(err, expected) << fc.name;
            EXPECT_FALSE(image.empty()) << fc.name << " changed on a refused count";
        }
    }
}

// Gives the families one bad instance at a time and checks the refusal. The printed line carries
// the instance index and the values that made it unsupported, and its fields differ from family to
// family.
TEST(HazardMotion, InstanceLinesOnBadStates) {
    auto crabs = std::make_unique<orvane_crab_family>();
    // Crab 0 stays all zero and is passed over, so the printed index must be 1, the crab with the
    // bad timer.
    crabs->count = 2;
    crabs->instances[1].flags = 3;
    crabs->instances[1].code = 0x8001;
    // The patrol has 380 ticks, numbered 0 to 379, so 380 is the first value out of range. The
    // code 0x8001 appears in decimal, as 32769.
    crabs->instances[1].timer = 380;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_crab_motion_tick(crabs.get(), sine().data(), &kPalloGp), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "course=7 mode=Pallo GP crab=1 variant=32769 timer=380 unsupported\n");

    auto gulls = std::make_unique<orvane_seagull_family>();
    gulls->count = 1;
    gulls->instances[0].state = 5;
    // The seagull line prints beat under the label timer, hence timer=2 in the expected text.
    gulls->instances[0].beat = 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_seagull_motion_tick(gulls.get(), sine().data(), &kTimeTrial), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "course=7 mode=Time Trial seagull=0 state=5 timer=2 unsupported\n");

    auto plants = std::make_unique<orvane_gulpa_family>();
    plants->count = 1;
    plants->instances[0].state = 17;
    plants->instances[0].timer = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_gulpa_motion_tick(plants.get(), 0, &kTimeTrial, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "course=7 mode=Time Trial gulpa=0 state=17 timer=7 unsupported\n");

    auto snowmen = std::make_unique<orvane_snowman_family>();
    snowmen->count = 1;
    snowmen->instances[0].state = 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_snowman_motion_tick(snowmen.get(), &kTimeTrial), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "course=7 mode=Time Trial snowman=0 state=2 timer=0 unsupported\n");

    auto penguins = std::make_unique<orvane_penguin_family>();
    penguins->count = 1;
    penguins->instances[0].flags = 3;
    // A penguin's timer runs from 0 to 41 and then wraps, which makes 42 the smallest bad value.
    penguins->instances[0].timer = 42;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_penguin_motion_tick(penguins.get(), sine().data(), sine().size(), &kTimeTrial), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "course=7 mode=Time Trial penguin=0 timer=42 unsupported\n");

    auto ghosts = std::make_unique<orvane_fantel_family>();
    ghosts->count = 1;
    ghosts->instances[0].state = 18;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_fantel_motion_tick(ghosts.get(), sine().data(), sine().size(), &kTimeTrial), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "course=7 mode=Time Trial fantel=0 state=18 unsupported\n");

    auto mice = std::make_unique<orvane_mouse_family>();
    mice->count = 1;
    mice->instances[0].code = 2;
    mice->instances[0].flags = 3;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_mouse_motion_tick(mice.get(), sine().data(), sine().size(), &kTimeTrial), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "course=7 mode=Time Trial mouse=0 variant=2 timer=0 flags=3 unsupported\n");

    // The lava bubble tick takes no course and prints nothing, so its return value is the only
    // sign of a refusal.
    auto bubbles = std::make_unique<orvane_lava_bubble_family>();
    bubbles->count = 1;
    bubbles->instances[0].state = 7;
    bubbles->instances[0].period = 90;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_lava_bubble_course_advance(bubbles.get(), sine().data()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A missing sine table fails before any instance changes.
    bubbles->instances[0].state = 1;
    bubbles->instances[0].timer = 5;
    EXPECT_EQ(orvane_lava_bubble_course_advance(bubbles.get(), nullptr), 0);
    EXPECT_EQ(bubbles->instances[0].timer, 5);
}

TEST(HazardMotion, LavaBubbleCode7ArcsFromTick30OnA144TickCycle) {
    const hazard_families built = build_hazard_families({{HAZARD_LAVA_BUBBLE_KIND, 0x100000, 0x200000, 7}});
    ASSERT_EQ(built.status, 0);
    ASSERT_EQ(built.lists.lava_bubble_count, 1u);
    auto bubbles = family_of<orvane_lava_bubble_family>(built.lists.lava_bubbles, 1);
    EXPECT_EQ(bubbles->instances[0].timer, 30);
    EXPECT_EQ(bubbles->instances[0].period, 80);
    // Holds the tick numbers at which state 2 is entered. The first comes when the starting timer
    // of 30 has run out, the next ones 144 ticks apart: 30, 30 + 144 = 174, 174 + 144 = 318. The
    // loop ends exactly on 318.
    std::vector<int> entered;
    uint8_t last = bubbles->instances[0].state;
    for (int tick = 1; tick <= 30 + 2 * 144; ++tick) {
        ASSERT_EQ(orvane_lava_bubble_course_advance(bubbles.get(), sine().data()), 1);
        const uint8_t state = bubbles->instances[0].state;
        // Comparing with the last state records the entry alone. Without it each tick spent in
        // state 2 would be added.
        if (state == 2 && last != 2) entered.push_back(tick);
        last = state;
    }
    EXPECT_EQ(entered, (std::vector<int>{30, 174, 318}));
    EXPECT_EQ(bubbles->instances[0].flags & 3, 0);
}

TEST(HazardMotion, CrabPatrolRepeatsEvery380Ticks) {
    const hazard_families built = build_hazard_families({{HAZARD_CRAB_KIND, 0x100000, 0x200000, 1}});
    ASSERT_EQ(built.status, 0);
    auto crabs = family_of<orvane_crab_family>(built.lists.crabs, 1);
    const orvane_hazard_crab start = crabs->instances[0];
    EXPECT_EQ(start.velocity_y, 0x8000);
    // ys[i] is the position after tick i + 1. At 0x8000 a tick, half a unit in 16.16 fixed point,
    // 150 ticks move the crab 75 units, so ys[149] is the far end. It holds there for 40 ticks and
    // is back at the start at ys[379].
    std::vector<int32_t> ys;
    for (int t = 0; t < 380; ++t) {
        ASSERT_EQ(orvane_crab_motion_tick(crabs.get(), sine().data(), &kTimeTrial), 1);
        ys.push_back(crabs->instances[0].y_q16);
    }
    EXPECT_EQ(ys[149], start.y_q16 + 150 * 0x8000);
    EXPECT_EQ(ys[189], ys[149]);  // stands for t 150 to 189
    EXPECT_EQ(ys[379], start.y_q16);
    EXPECT_EQ(crabs->instances[0].timer, 0u);
    // Hit: a 32-tick hop then gone.
    crabs->instances[0].flags = 1;
    crabs->instances[0].timer = 32;
    for (int t = 0; t < 33; ++t) ASSERT_EQ(orvane_crab_motion_tick(crabs.get(), sine().data(), &kTimeTrial), 1);
    EXPECT_EQ(crabs->instances[0].flags, 0);
}

// Both plants start a bite, but only plant 0 is marked audible, so a total of one sound also
// proves that the silent plant adds none.
TEST(HazardMotion, GulpaBitesOnceAudibly) {
    const hazard_families built = build_hazard_families(
        {{HAZARD_GULPA_KIND, 0x100000, 0x200000}, {HAZARD_GULPA_KIND, 0x300000, 0x200000}});
    ASSERT_EQ(built.status, 0);
    auto plants = family_of<orvane_gulpa_family>(built.lists.gulpas, 2);
    plants->instances[0].state = 16;
    plants->instances[0].audible = 1;
    plants->instances[1].state = 16;  // provoked by a silent contact
    orvane_hazard_sound_list sounds{};
    int bites = 0;
    for (int t = 0; t < 40; ++t) {
        ASSERT_EQ(orvane_gulpa_motion_tick(plants.get(), 0, &kTimeTrial, &sounds), 1);
        bites += sounds.count;
        // Emptying the list after each tick keeps the sum free of double counting and keeps the
        // list from filling up.
        sounds.count = 0;
    }
    EXPECT_EQ(bites, 1);
    EXPECT_EQ(plants->instances[0].state, 1u);
    // A retired driver hears nothing; a full list fails the tick.
    plants->instances[0].state = 16;
    for (int t = 0; t < 40; ++t) ASSERT_EQ(orvane_gulpa_motion_tick(plants.get(), 0x20, &kTimeTrial, &sounds), 1);
    EXPECT_EQ(sounds.count, 0);
    plants->instances[0].state = 16;
    sounds.count = 64;
    // Starts at 1 so that the loop is entered. The loop stops at the first failure, otherwise a
    // later successful tick could overwrite the 0.
    int result = 1;
    for (int t = 0; t < 40 && result == 1; ++t) result = orvane_gulpa_motion_tick(plants.get(), 0, &kTimeTrial, &sounds);
    EXPECT_EQ(result, 0);
}

TEST(HazardMotion, SnowmanHitTwiceEndsIn34WithoutBit1) {
    const hazard_families built = build_hazard_families({{HAZARD_SNOWMAN_KIND, 0x100000, 0x200000}});
    ASSERT_EQ(built.status, 0);
    auto snowmen = family_of<orvane_snowman_family>(built.lists.snowmen, 1);
    // A reference, not a copy: the loops below watch the live instance that the tick changes.
    orvane_hazard_snowman& s = snowmen->instances[0];
    EXPECT_EQ(s.state, 17u);
    s.state = 32;
    int ticks = 0;
    // The limit of 100 turns a snowman that never reaches 34 into a failed check instead of an
    // endless loop.
    while (s.state != 34 && ticks < 100) {
        ASSERT_EQ(orvane_snowman_motion_tick(snowmen.get(), &kTimeTrial), 1);
        ++ticks;
    }
    EXPECT_EQ(ticks, 36);  // 32 -> 33, then 35 ticks of topple
    // After the first hit bit 1 is still set. Only the second fall, started from state 48, clears
    // both low bits, although both falls end in state 34.
    EXPECT_NE(s.flags & 2, 0);
    s.state = 48;
    ticks = 0;
    while (s.state != 34 && ticks < 100) {
        ASSERT_EQ(orvane_snowman_motion_tick(snowmen.get(), &kTimeTrial), 1);
        ++ticks;
    }
    EXPECT_EQ(s.flags & 3, 0);
    EXPECT_EQ(ticks, 41);
}

TEST(HazardMotion, SeagullFlightLasts40Ticks) {
    const hazard_families built = build_hazard_families({{HAZARD_SEAGULL_KIND, 0x100000, 0x200000}});
    ASSERT_EQ(built.status, 0);
    auto gulls = family_of<orvane_seagull_family>(built.lists.seagulls, 1);
    // One tick takes the freshly built gull to state 1. The flight below is started by writing
    // state 16 directly, and must end in state 0 at height exactly 0.
    ASSERT_EQ(orvane_seagull_motion_tick(gulls.get(), sine().data(), &kTimeTrial), 1);
    EXPECT_EQ(gulls->instances[0].state, 1u);
    gulls->instances[0].state = 16;
    int ticks = 0;
    while (gulls->instances[0].state != 0 && ticks < 100) {
        ASSERT_EQ(orvane_seagull_motion_tick(gulls.get(), sine().data(), &kTimeTrial), 1);
        ++ticks;
    }
    EXPECT_EQ(ticks, 40);
    EXPECT_EQ(gulls->instances[0].height_q16, 0);
    // Knocked away: up, then down below 0 and gone.
    gulls->instances[0].state = 240;
    ticks = 0;
    while (gulls->instances[0].state != 243 && ticks < 100) {
        ASSERT_EQ(orvane_seagull_motion_tick(gulls.get(), sine().data(), &kTimeTrial), 1);
        ++ticks;
    }
    EXPECT_EQ(gulls->instances[0].flags & 3, 0);
    EXPECT_EQ(gulls->instances[0].knocked, 1);
}

TEST(HazardMotion, PenguinMouseAndFantel) {
    const hazard_families built = build_hazard_families({{HAZARD_PENGUIN_KIND, 0x100000, 0x200000},
                                                         {HAZARD_MOUSE_KIND, 0x100000, 0x200000, 0},
                                                         {HAZARD_MOUSE_KIND, 0x100000, 0x200000, 0x8001},
                                                         {HAZARD_FANTEL_KIND, 0x100000, 0x200000}});
    ASSERT_EQ(built.status, 0);
    auto penguins = family_of<orvane_penguin_family>(built.lists.penguins, 1);
    // poses[i] is the pose after tick i + 1. The change from 0 to 1 therefore falls on the seventh
    // tick, and pose 5 is still shown on the 42nd, when the timer returns to 0.
    std::vector<int> poses;
    for (int t = 0; t < 42; ++t) {
        ASSERT_EQ(orvane_penguin_motion_tick(penguins.get(), sine().data(), sine().size(), &kTimeTrial), 1);
        poses.push_back(penguins->instances[0].pose);
    }
    EXPECT_EQ(poses[5], 0);
    EXPECT_EQ(poses[6], 1);
    EXPECT_EQ(poses[41], 5);
    EXPECT_EQ(penguins->instances[0].timer, 0u);
    // The same table is passed with a shorter length, so the refusal comes from the length
    // argument alone.
    EXPECT_EQ(orvane_penguin_motion_tick(penguins.get(), sine().data(), 1023, &kTimeTrial), 0);

    auto mice = family_of<orvane_mouse_family>(built.lists.mice, 2);
    const int32_t x0 = mice->instances[0].x_q16;
    EXPECT_EQ(mice->instances[0].velocity_x, -0x8000);
    int jumps = 0;
    for (int t = 0; t < 621; ++t) {
        ASSERT_EQ(orvane_mouse_motion_tick(mice.get(), sine().data(), sine().size(), &kTimeTrial), 1);
        // Sampling at the single timer value 60 counts a jump once, not on each tick it lasts.
        // Mouse 1 is the one built with code 0x8001.
        if (mice->instances[1].jumping && mice->instances[1].timer == 60) ++jumps;
    }
    // The patrol does not close on itself: after 621 ticks the timer is back at 0, yet x lies
    // 0x8000, half a unit, away from where it began.
    EXPECT_EQ(mice->instances[0].x_q16, x0 + 0x8000);  // 151 ticks one way (t 0 to 150), 150 back
    EXPECT_EQ(mice->instances[0].timer, 0u);
    EXPECT_GE(jumps, 1);

    auto ghosts = family_of<orvane_fantel_family>(built.lists.fantels, 1);
    ASSERT_EQ(orvane_fantel_motion_tick(ghosts.get(), sine().data(), sine().size(), &kTimeTrial), 1);
    EXPECT_EQ(ghosts->instances[0].state, 17u);
    // 0x80000 is 8.0 in 16.16 fixed point, already reached on the first tick.
    EXPECT_EQ(ghosts->instances[0].height_q16, 0x80000);
    EXPECT_EQ(ghosts->instances[0].bob_phase, 1024);
}

// A zeroed set of props passes with a null sound list. With 65 the refusal is printed with the
// course, under the name "common prop".
TEST(HazardMotion, CoursePropMotionPrintsThePropsOnFailure) {
    auto props = std::make_unique<orvane_course_props>();
    EXPECT_EQ(orvane_course_prop_motion_tick(props.get(), sine().data(), sine().size(), &kPalloGp, nullptr), 1);
    props->count = 65;
    testing::internal::CaptureStderr();
    EXPECT_EQ(orvane_course_prop_motion_tick(props.get(), sine().data(), sine().size(), &kPalloGp, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "course=7 mode=Pallo GP common prop count=65 unsupported\n");
}

TEST(HazardMotion, TicksDoNotAllocate) {
    auto crabs = std::make_unique<orvane_crab_family>();
    crabs->count = 64;
    // Flags 3 makes all 64 crabs active, so the measured ticks do real motion work and don't just
    // skip empty slots.
    for (orvane_hazard_crab& c : crabs->instances) c.flags = 3;
    const int32_t* table = sine().data();  // built before counting
    allocation_count_begin();
    for (int t = 0; t < 100; ++t) orvane_crab_motion_tick(crabs.get(), table, &kTimeTrial);
    EXPECT_EQ(allocation_count_end(), 0u);
}

}  // namespace
