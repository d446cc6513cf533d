// The 3D racer on the fixture ring and on variants of it made with the table editor: set-up and
// its refusals, the start countdown, gate crossings, falls, the recover button, recovery points
// and the three-lap finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "course3d_format/course_3d.h"
#include "race3d/racer.h"
#include "support/course3d_fixture.h"
#include "support/course3d_ring.h"
#include "support/course3d_tables.h"

namespace {

// 1.0 in 16.16 fixed point, the scale of positions and speeds here. Direction vectors and crossing
// fractions use 1 << 30 as 1.0 instead, so the two scales must not be mixed.
constexpr int32_t M = 0x10000;

using course_under_test = course3d_ring_under_test;

// The fixture ring, edited by `edit` before it is packed; `modes` (when not 0) replaces the mode
// mask in META and in the catalogue row.
std::unique_ptr<course_under_test> ring(const std::function<void(c3d_course&)>& edit = {}, uint32_t modes = 0,
                                        const course3d_fixture_options& options = {}) {
    // A missing profile is reported but the ring is still returned, so callers have to check
    // `opened` themselves before they use the course.
    auto r = course3d_ring(edit, modes, options);
    EXPECT_NE(r->rules.profile_id, 0u);
    return r;
}

// The fill pattern covers padding as well as fields. Comparing whole racers with memcmp then shows
// a single stray write, including a write of zero that a cleared racer would hide.
orvane_mesh_racer filled() {
    orvane_mesh_racer r;
    std::memset(&r, 0xA5, sizeof r);
    return r;
}

}  // namespace

TEST(Racer, SetUpRefusals) {
    struct refusal {
        const char* name;
        std::function<void(c3d_course&)> edit;
        // 0 keeps the ring's own mode mask; another value replaces it. `mode` is the single mode
        // bit asked of init, so modes 2 with mode 1 share no bit and the request is refused.
        uint32_t modes;
        uint32_t mode;
        int status;
        const char* reason;
    };
    // The ZONE row has to be added along with the reference: word 6 of the first COLT row then
    // names zone 0, and the refusal comes from the reference itself.
    const auto zone_on_row0 = [](c3d_course& c) {
        c.add_row("ZONE", {0, 0, 0, M, M, M, 0, 0, 0, 0x40000000u});
        c.set_word("COLT", 0, 6, 0);
    };
    // Bit 0 of word 15 marks a start gate. It is ORed in so that the gate's other flags survive
    // and the second start is the only difference.
    const auto two_starts = [](c3d_course& c) { c.set_word("CPNT", 1, 15, c.word("CPNT", 1, 15) | 1u); };
    // The two-start cases use mask 31 (1 + 2 + 4 + 8 + 16) so that the requested mode passes the
    // mode check and the refusal comes from the gate order. The coefficient 0x40001 is 4.0 plus
    // one raw step, the smallest amount above 4.0.
    const refusal cases[] = {
        {"mode 3", {}, 0, 3, 1, "missing course/profile"},
        {"mode 0", {}, 0, 0, 1, "missing course/profile"},
        {"mode without META bit", {}, 2, 1, 1, "course mode/profile/grid"},
        {"collision row naming a zone", zone_on_row0, 0, 2, 2, "referenced gravity zone"},
        {"coefficient 1 above bounds", [](c3d_course& c) { c.set_word("SURF", 0, 2, 0x40001); }, 0, 2, 2,
         "surface coefficient outside T1 bounds"},
        {"integer fall height",
         [](c3d_course& c) { c.add_meta_property("tova:fall-height", ORVANE_COURSE_3D_PROPERTY_INTEGER, 5); }, 0, 2, 1,
         "tova:fall-height must be fixed"},
        {"two start gates GP", two_starts, 31, 1, 2,
         "ordered lap stages/key groups/start-finish (section finishes unsupported)"},
        {"two start gates TT", two_starts, 31, 2, 2,
         "ordered lap stages/key groups/start-finish (section finishes unsupported)"},
        {"two start gates Quick", two_starts, 31, 4, 2,
         "ordered lap stages/key groups/start-finish (section finishes unsupported)"},
        {"two start gates VS", two_starts, 31, 8, 2,
         "ordered lap stages/key groups/start-finish (section finishes unsupported)"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ring(c.edit, c.modes);
        if (!r->opened) {
            // The course reader refused the variant itself; nothing reaches the racer.
            ADD_FAILURE() << "variant did not open";
            continue;
        }
        orvane_mesh_racer racer = filled();
        const orvane_mesh_racer before = racer;
        char message[256] = "x";
        EXPECT_EQ(orvane_mesh_racer_init(&racer, &r->course, &r->rules, 0, c.mode, message, sizeof message), c.status);
        // Holds for both refusal statuses: init must not leave a half-built racer behind, even
        // when it fails late on the surfaces or the gates.
        EXPECT_EQ(std::memcmp(&racer, &before, sizeof racer), 0);
        const std::string text = message;
        EXPECT_NE(text.find(std::string("(") + c.reason + ")"), std::string::npos) << text;
        // rfind with start position 0 can match only at the front of the text, so this is a prefix
        // test.
        EXPECT_EQ(text.rfind("3D ", 0), 0u) << text;
        // No buffer: same status, nothing written anywhere.
        EXPECT_EQ(orvane_mesh_racer_init(&racer, &r->course, &r->rules, 0, c.mode, nullptr, 0), c.status);
        // A buffer of size 0 has no room even for the terminator, so the old text must survive
        // whole.
        char untouched[4] = "abc";
        EXPECT_EQ(orvane_mesh_racer_init(&racer, &r->course, &r->rules, 0, c.mode, untouched, 0), c.status);
        EXPECT_STREQ(untouched, "abc");
    }

    // No course at all: no racer data in the line.
    auto r = ring();
    orvane_mesh_racer racer = filled();
    const orvane_mesh_racer before = racer;
    char message[256];
    // The racer still holds the fill pattern, so zeros for tick, pos and vel, and UINT32_MAX for
    // both contact numbers, show that the line was not built from its contents. The TT label has
    // to come from the mode argument, as there is no course to ask.
    EXPECT_EQ(orvane_mesh_racer_init(&racer, nullptr, &r->rules, 0, 2, message, sizeof message), 1);
    EXPECT_STREQ(message,
                 "3D TT course=0 tick=0: invalid state/profile/mesh pos=0,0,0 vel=0,0,0 "
                 "contact=4294967295/4294967295 (missing course/profile)");
    EXPECT_EQ(std::memcmp(&racer, &before, sizeof racer), 0);

    // Two start gates are fine in Battle, which has no lap.
    auto battle = ring(two_starts, 31);
    ASSERT_TRUE(battle->opened);
    // Same edit and same mask as the refused cases above; only the requested mode differs, 16
    // instead of 1, 2, 4 or 8.
    EXPECT_EQ(orvane_mesh_racer_init(&racer, &battle->course, &battle->rules, 0, 16, message, sizeof message), 0)
        << message;
    // Without a lap there is no current gate, and -1 stands for that. Code that uses `checkpoint`
    // as a gate index must rule it out first.
    EXPECT_EQ(racer.run.checkpoint, -1);
}

TEST(Racer, SetUpOnTheRing) {
    // An identity start quaternion faces the kart along -y.
    auto r = ring([](c3d_course& c) {
        // Words 3 to 5 are the quaternion's vector part and word 6 its scalar part, where
        // 0x40000000 is 1.0 in 2.30 fixed point.
        for (uint32_t w = 3; w < 6; ++w) c.set_word("GRID", 0, w, 0);
        c.set_word("GRID", 0, 6, 0x40000000u);
    });
    ASSERT_TRUE(r->opened);
    orvane_mesh_racer racer{};
    // The buffer starts non-empty so that the check below proves a successful init clears it.
    char message[256] = "x";
    ASSERT_EQ(orvane_mesh_racer_init(&racer, &r->course, &r->rules, 0, 2, message, sizeof message), 0) << message;
    EXPECT_STREQ(message, "");
    EXPECT_EQ(racer.run.kart.forward.x, 0);
    EXPECT_EQ(racer.run.kart.forward.y, -(1 << 30));
    EXPECT_EQ(racer.run.kart.forward.z, 0);
    EXPECT_EQ(racer.run.phase, 0u);
    EXPECT_EQ(racer.run.countdown, 180u);
    EXPECT_EQ(racer.run.recovery_point, -1);
    EXPECT_GE(racer.run.checkpoint, 0);
    orvane_course_3d_grid_info slot{};
    ASSERT_EQ(orvane_course_3d_grid(&r->course, 0, &slot), 1);
    // The slot gives a ground point, while the kart position is its body centre, raised by radius
    // and height. Set-up adds no respawn_lift, which a respawn does, so the two heights can be
    // told apart.
    EXPECT_EQ(racer.run.kart.position.z, slot.position[2] + r->rules.body_radius + r->rules.body_height);
    // Gate crossings are tested from the previous position to the present one. Starting both at
    // the same place keeps the first test from seeing a jump from the origin.
    EXPECT_EQ(racer.run.previous_position[2], racer.run.kart.position.z);
    // No fall-height property: 20.0 below the lowest collision vertex.
    int32_t lowest = INT32_MAX;
    // The vertices are walked without a count: the reader returns 0 at the first index past the
    // end, and that ends the loop.
    for (uint32_t i = 0;; ++i) {
        orvane_course_3d_collision_vertex_info v{};
        if (!orvane_course_3d_collision_vertex(&r->course, i, &v)) break;
        lowest = std::min(lowest, v.position[2]);
    }
    EXPECT_EQ(racer.fall_height, lowest - 20 * M);

    // A fixed fall height is taken as it is, and raised to -2^28 when lower.
    const struct {
        // -3.0 is within range and kept as it is. INT32_MIN lies below the limit of -2^28, which
        // is -4096.0 in 16.16, and is raised to it.
        int32_t value, expected;
    } heights[] = {{-3 * M, -3 * M}, {INT32_MIN, -(1 << 28)}};
    for (const auto& h : heights) {
        auto f = ring([&](c3d_course& c) {
            c.add_meta_property("tova:fall-height", ORVANE_COURSE_3D_PROPERTY_FIXED, static_cast<uint32_t>(h.value));
        });
        ASSERT_TRUE(f->opened);
        ASSERT_EQ(orvane_mesh_racer_init(&racer, &f->course, &f->rules, 0, 2, nullptr, 0), 0);
        EXPECT_EQ(racer.fall_height, h.expected);
    }
}

TEST(Racer, CountdownStartsTheRaceOnThe180thMove) {
    auto r = ring();
    ASSERT_TRUE(r->opened);
    orvane_mesh_racer racer{};
    ASSERT_EQ(orvane_mesh_racer_init(&racer, &r->course, &r->rules, 0, 2, nullptr, 0), 0);
    orvane_mesh_tick_report report{};
    char message[256];
    // 179 moves take the countdown from 180 to 1 with the phase still 0. The next move brings it
    // to 0 and changes the phase, but does not count as a race tick itself.
    for (int t = 1; t < 180; ++t) ASSERT_EQ(orvane_mesh_racer_move(&racer, 0, &report, message, sizeof message), 0);
    EXPECT_EQ(racer.run.phase, 0u);
    EXPECT_EQ(racer.run.countdown, 1u);
    ASSERT_EQ(orvane_mesh_racer_move(&racer, 0, &report, message, sizeof message), 0);
    EXPECT_EQ(racer.run.phase, 1u);
    EXPECT_EQ(racer.run.run_ticks, 0u);
    EXPECT_EQ(racer.run.tick, 180u);
    // -1 means that no finish was crossed. 0 cannot serve for this, because it is a valid fraction
    // at the very start of a move.
    EXPECT_EQ(report.finish_fraction, -1);
    ASSERT_EQ(orvane_mesh_racer_move(&racer, 1u << 16, &report, message, sizeof message), 0) << message;
    EXPECT_EQ(racer.run.run_ticks, 1u);
    EXPECT_EQ(report.moved, 1);

    // Refused moves leave the racer as it was.
    const orvane_mesh_racer before = racer;
    // 0x100000 is bit 20, just above the recover button at bit 19, so the input word holds a bit
    // outside the accepted buttons.
    EXPECT_EQ(orvane_mesh_racer_move(&racer, 0x100000, &report, message, sizeof message), 1);
    EXPECT_NE(std::string(message).find("(unprepared session)"), std::string::npos) << message;
    // All-zero effects are not neutral. Passing null means no effects, while a supplied structure
    // must hold valid factors, such as the 1.0 values in `neutral` below.
    orvane_mesh_kart_effects bad{};
    EXPECT_EQ(orvane_mesh_racer_move_effects(&racer, 0, &bad, &report, message, sizeof message), 1);
    EXPECT_NE(std::string(message).find("(invalid dynamics effects)"), std::string::npos) << message;
    EXPECT_EQ(orvane_mesh_racer_move(&racer, 0, nullptr, message, sizeof message), 1);
    EXPECT_EQ(std::memcmp(&racer, &before, sizeof racer), 0);
    EXPECT_EQ(orvane_mesh_racer_publish(&racer, nullptr, message, sizeof message), 1);
    EXPECT_NE(std::string(message).find("(unprepared publication)"), std::string::npos) << message;
    EXPECT_EQ(std::memcmp(&racer, &before, sizeof racer), 0);

    // The move reads its rules once for itself and the kart tick: rules damaged between moves
    // are refused as the effects' fault when effects come, as the session's when none do.
    orvane_mesh_kart_rules damaged = r->rules;
    // The damage goes into a copy, because the racer holds only a pointer to its rules. The ring's
    // own rules stay intact and can be put back at the end.
    damaged.top_speed = 0;
    racer.rules = &damaged;
    // Taken after the pointer was swapped: the pointer is part of the compared bytes, so the
    // earlier snapshot would differ even if the refused moves wrote nothing.
    const orvane_mesh_racer damaged_before = racer;
    const orvane_mesh_kart_effects neutral{0x10000, 0x10000, 0, 0x10000, 0x10000, 0, 0, 0, 0, 0};
    EXPECT_EQ(orvane_mesh_racer_move_effects(&racer, 1u << 16, &neutral, &report, message, sizeof message), 1);
    EXPECT_NE(std::string(message).find("(invalid dynamics effects)"), std::string::npos) << message;
    EXPECT_EQ(orvane_mesh_racer_move_effects(&racer, 1u << 16, nullptr, &report, message, sizeof message), 1);
    EXPECT_NE(std::string(message).find("(unprepared session)"), std::string::npos) << message;
    EXPECT_EQ(std::memcmp(&racer, &damaged_before, sizeof racer), 0);
    racer.rules = &r->rules;
    // The same effects pass once the rules are restored, which shows that the refusal above came
    // from the rules and not from `neutral`.
    EXPECT_EQ(orvane_mesh_racer_move_effects(&racer, 1u << 16, &neutral, &report, message, sizeof message), 0)
        << message;
}

TEST(Racer, GateCrossing) {
    // A gate centred on the origin that faces +x and reaches 1.0 to each side of its centre along
    // y. Its normal and axis are unit vectors in 2.30.
    orvane_course_3d_checkpoint_info gate{};
    gate.normal[0] = 1 << 30;
    gate.axis[1] = 1 << 30;
    gate.half_axis = M;
    gate.half_cross = M;
    // From x = -1.0 to x = 1.0 the plane at 0 is met halfway, so the fraction is 0x20000000, half
    // of 1 << 30. The other pair makes the same move at y = 2.0, outside the half width of 1.0.
    const int32_t behind[3] = {-M, 0, 0}, ahead[3] = {M, 0, 0}, aside[3] = {-M, 2 * M, 0}, past[3] = {M, 2 * M, 0};
    struct crossing {
        const char* name;
        uint32_t flags;
        const int32_t* from;
        const int32_t* to;
        bool crosses;
        int64_t fraction;
    };
    const crossing cases[] = {
        {"forward", 0, behind, ahead, true, 0x20000000},
        {"backward", 0, ahead, behind, true, 0x20000000},
        {"backward through a forward-only gate", 4, ahead, behind, false, 0},
        {"forward through a forward-only gate", 4, behind, ahead, true, 0x20000000},
        {"beside the gate", 0, aside, past, false, 0},
        {"not reaching the plane", 0, behind, behind, false, 0},
    };
    for (const crossing& c : cases) {
        SCOPED_TRACE(c.name);
        gate.flags = c.flags;
        // -7 is not a possible fraction, so finding it afterwards proves that a miss leaves the
        // output alone.
        int64_t fraction = -7;
        EXPECT_EQ(orvane_mesh_racer_gate_crossing(&gate, c.from, c.to, &fraction), c.crosses);
        EXPECT_EQ(fraction, c.crosses ? c.fraction : -7);
    }
    // Bad arguments refuse without writing.
    const auto bad = [&](const std::function<void(orvane_course_3d_checkpoint_info&)>& edit) {
        orvane_course_3d_checkpoint_info g = gate;
        g.flags = 0;
        edit(g);
        int64_t fraction = -7;
        EXPECT_FALSE(orvane_mesh_racer_gate_crossing(&g, behind, ahead, &fraction));
        EXPECT_EQ(fraction, -7);
    };
    bad([](auto& g) { g.half_axis = 0; });
    bad([](auto& g) { g.half_cross = (1 << 28) + 1; });
    bad([](auto& g) { g.flags = 8; });
    // 1 << 29 is a normal of length 0.5, and the next case gives an axis of (1, 1, 0), which is
    // neither unit length nor square to the normal. The crossing test relies on both properties.
    bad([](auto& g) { g.normal[0] = 1 << 29; });
    bad([](auto& g) { g.axis[0] = 1 << 30; });
    bad([](auto& g) { g.centre[2] = (1 << 28) + 1; });
    int64_t fraction = -7;
    EXPECT_FALSE(orvane_mesh_racer_gate_crossing(nullptr, behind, ahead, &fraction));
    // One raw step past 2^28, the same limit that the gate centre and half sizes are held to.
    const int32_t far[3] = {(1 << 28) + 1, 0, 0};
    EXPECT_FALSE(orvane_mesh_racer_gate_crossing(&gate, behind, far, &fraction));
    EXPECT_EQ(fraction, -7);
}

namespace {

// Buttons sit in the upper half of the input word; the lower 16 bits carry the steering as a
// signed value, 0 being straight ahead.
constexpr uint32_t accelerate = 1u << 16, brake = 2u << 16, recover = 8u << 16;

// A racer on the ring past its countdown.
orvane_mesh_racer racing(const course_under_test& r) {
    orvane_mesh_racer racer{};
    EXPECT_EQ(orvane_mesh_racer_init(&racer, &r.course, &r.rules, 0, 2, nullptr, 0), 0);
    orvane_mesh_tick_report report{};
    while (racer.run.phase == 0) EXPECT_EQ(orvane_mesh_racer_move(&racer, 0, &report, nullptr, 0), 0);
    return racer;
}

// Throttle and steering toward a point, braking into corners.
uint32_t toward(const orvane_mesh_kart_state& s, const int32_t target[3]) {
    // Widened before subtracting, since the difference of two 32-bit positions and the squares
    // below can exceed 32 bits.
    const int64_t dx = int64_t{target[0]} - s.position.x, dy = int64_t{target[1]} - s.position.y;
    const int64_t dist = static_cast<int64_t>(orvane_fixed_3d_sqrt(static_cast<uint64_t>(dx * dx + dy * dy)));
    if (dist == 0) return accelerate;
    // The cross product of heading and offset, divided by the distance, is the sine in 2.30;
    // dividing by 1 << 14 brings it to 16.16. A kart facing +x with its target straight along +y
    // gets 65536, and a positive result steers that way.
    const int64_t sine = (int64_t{s.forward.x} * dy - int64_t{s.forward.y} * dx) / dist / (1 << 14);
    const int64_t cosine = (int64_t{s.forward.x} * dx + int64_t{s.forward.y} * dy) / dist / (1 << 14);
    // A target behind the kart gets full lock, because the sine shrinks again past 90 degrees.
    // Ahead, doubling the sine reaches full lock at 0.25, where 16384 * 2 is clamped to 32767.
    int64_t steer = cosine < 0 ? (sine < 0 ? -32768 : 32767) : sine * 2;
    steer = std::clamp<int64_t>(steer, -32768, 32767);
    uint32_t buttons = accelerate;
    // 0xB000 is 0.6875, a target about 47 degrees off the nose. Beyond that the kart brakes above
    // speed 5.0, and above 8.0 it brakes whatever the angle.
    if ((cosine < 0xB000 && s.speed > 5 * M) || s.speed > 8 * M) buttons = brake;
    // Narrowing to 16 bits first keeps a negative steer from spreading its sign into the buttons:
    // -1 becomes 0xFFFF, not 0xFFFFFFFF.
    return buttons | static_cast<uint16_t>(static_cast<int16_t>(steer));
}

}  // namespace

TEST(Racer, FallsAndRecoverButton) {
    auto r = ring();
    ASSERT_TRUE(r->opened);
    orvane_course_3d_grid_info slot{};
    ASSERT_EQ(orvane_course_3d_grid(&r->course, 0, &slot), 1);
    const int32_t respawn_z = slot.position[2] + r->rules.body_radius + r->rules.body_height + r->rules.respawn_lift;
    orvane_mesh_tick_report report{};

    // A kart below the fall height is back on its grid slot in the same tick, frozen.
    orvane_mesh_racer racer = racing(*r);
    // One raw step under the limit, the smallest depth that counts as below it.
    racer.run.kart.position.z = racer.fall_height - 1;
    ASSERT_EQ(orvane_mesh_racer_move(&racer, accelerate, &report, nullptr, 0), 0);
    EXPECT_EQ(racer.run.kart.position.x, slot.position[0]);
    EXPECT_EQ(racer.run.kart.position.z, respawn_z);
    EXPECT_EQ(racer.run.kart.hold_ticks, static_cast<uint32_t>(r->rules.respawn_hold_ticks));
    EXPECT_EQ(racer.run.hazard_grace, static_cast<uint32_t>(r->rules.respawn_guard_ticks));
    EXPECT_EQ(report.moved, 0);

    // Holding recover respawns once: drive off, press and hold.
    racer = racing(*r);
    for (int t = 0; t < 60; ++t) ASSERT_EQ(orvane_mesh_racer_move(&racer, accelerate, &report, nullptr, 0), 0);
    // The count below recognises a respawn by the height changing to respawn_z, so the kart must
    // not be at that height beforehand.
    ASSERT_NE(racer.run.kart.position.z, respawn_z);
    int respawns = 0;
    for (int t = 0; t < 400; ++t) {
        const int32_t before = racer.run.kart.position.z;
        ASSERT_EQ(orvane_mesh_racer_move(&racer, accelerate | recover, &report, nullptr, 0), 0);
        ASSERT_EQ(orvane_mesh_racer_publish(&racer, &report, nullptr, 0), 0);
        // The hold is at its full value right after a respawn. The height before the move is
        // checked too, so a kart already waiting at the respawn height is not counted a second
        // time.
        if (racer.run.kart.hold_ticks == static_cast<uint32_t>(r->rules.respawn_hold_ticks) && before != respawn_z)
            ++respawns;
    }
    EXPECT_EQ(respawns, 1);
    // The public respawn needs a racing racer.
    orvane_mesh_racer fresh{};
    ASSERT_EQ(orvane_mesh_racer_init(&fresh, &r->course, &r->rules, 0, 2, nullptr, 0), 0);
    // This racer is still in its countdown, so the respawn must be refused and leave it unchanged
    // byte for byte.
    const orvane_mesh_racer kept = fresh;
    char message[256];
    EXPECT_EQ(orvane_mesh_racer_respawn(&fresh, message, sizeof message), 1);
    EXPECT_NE(std::string(message).find("(recovery owner)"), std::string::npos) << message;
    EXPECT_EQ(std::memcmp(&fresh, &kept, sizeof fresh), 0);
}

TEST(Racer, ThreeLapsEndInPhase2) {
    auto r = ring();
    ASSERT_TRUE(r->opened);
    orvane_course_3d_meta_info meta{};
    ASSERT_EQ(orvane_course_3d_meta(&r->course, &meta), 1);
    ASSERT_EQ(meta.laps, 3u);
    // Drive through the gates in order, starting after the start gate.
    const auto drive = [&]() {
        orvane_mesh_racer racer = racing(*r);
        orvane_mesh_tick_report report{};
        int32_t fraction = -1;
        // The tick limit ends a run that never finishes; the phase check after the loop then
        // reports it.
        for (int t = 0; t < 20000 && racer.run.phase != 2; ++t) {
            orvane_course_3d_checkpoint_info gate{};
            uint32_t next = 0;
            // The target is looked up again on each tick, because publish moves `checkpoint` on
            // when a gate is passed. The first edge of the current gate leads to the next one.
            EXPECT_EQ(orvane_course_3d_checkpoint(&r->course, static_cast<uint32_t>(racer.run.checkpoint), &gate), 1);
            EXPECT_EQ(orvane_course_3d_checkpoint_edge(&r->course, gate.edge_first, &next), 1);
            orvane_course_3d_checkpoint_info target{};
            EXPECT_EQ(orvane_course_3d_checkpoint(&r->course, next, &target), 1);
            EXPECT_EQ(orvane_mesh_racer_move(&racer, toward(racer.run.kart, target.centre), &report, nullptr, 0), 0);
            EXPECT_EQ(orvane_mesh_racer_publish(&racer, &report, nullptr, 0), 0);
            // Publish, not the move, decides the finish. The loop stops once the phase is 2, so
            // the value kept here belongs to the finishing tick.
            fraction = report.finish_fraction;
        }
        EXPECT_EQ(racer.run.phase, 2u);
        EXPECT_EQ(racer.run.laps, 3u);
        EXPECT_EQ(racer.run.finish_ticks, racer.run.run_ticks);
        EXPECT_GE(fraction, 0);
        EXPECT_LE(fraction, 1 << 30);
        return racer;
    };
    const orvane_mesh_racer a = drive(), b = drive();
    // Two runs with the same inputs must agree in every byte of the run state. Only `run` is
    // compared, not the rest of the racer.
    EXPECT_EQ(std::memcmp(&a.run, &b.run, sizeof a.run), 0);
}

TEST(Racer, FullThrottleOffTheRampsSideEdgeKeepsRacing) {
    // The ramp at (-8, 0) is an open plane: its side edge at x = -12 m overhangs the road at body
    // height. A kart that came off it there, still moving out and down, is pressed between that
    // edge and the road; at full throttle it drives on.
    auto r = ring();
    ASSERT_TRUE(r->opened);
    orvane_mesh_racer racer = racing(*r);
    // x is about -12.32, just outside the edge at -12, and the velocity is about 4.31 along +x, so
    // the kart is driven straight at the edge. The height is the one it had on the grid.
    racer.run.kart.position = {-807527, -99979, racer.run.kart.position.z};
    racer.run.kart.velocity = {282585, 106401, -123608};
    // Matches the x velocity, as the heading set below is +x; speed and velocity would contradict
    // each other otherwise.
    racer.run.kart.speed = 282585;
    racer.run.kart.forward = {0x40000000, 0, 0};
    racer.run.kart.grounded = 0;
    orvane_mesh_tick_report report{};
    char message[256] = "";
    for (int t = 0; t < 120; ++t) {
        ASSERT_EQ(orvane_mesh_racer_move(&racer, accelerate, &report, message, sizeof message), 0) << t << ": " << message;
        ASSERT_EQ(orvane_mesh_racer_publish(&racer, &report, message, sizeof message), 0) << message;
    }
    EXPECT_EQ(racer.run.phase, 1u);
    EXPECT_GT(racer.run.kart.position.x, -12 * M);  // got away from the edge
}

TEST(Racer, TwoGatesInOneMoveAdvanceInOrder) {
    // The ring's second gate is moved halfway between the start gate and the third, turned like
    // the third, so one straight move passes both.
    auto plain = ring();
    ASSERT_TRUE(plain->opened);
    uint32_t is = 0, ia = 0, ib = 0;
    // Yields the start gate's index. The two gates after it are found by following first edges, so
    // the test does not depend on the order of the CPNT rows.
    ASSERT_EQ(orvane_mesh_racer_ordered_gates(&plain->course, &is), 1);
    orvane_course_3d_checkpoint_info start{}, a{}, b{};
    ASSERT_EQ(orvane_course_3d_checkpoint(&plain->course, is, &start), 1);
    ASSERT_EQ(orvane_course_3d_checkpoint_edge(&plain->course, start.edge_first, &ia), 1);
    ASSERT_EQ(orvane_course_3d_checkpoint(&plain->course, ia, &a), 1);
    ASSERT_EQ(orvane_course_3d_checkpoint_edge(&plain->course, a.edge_first, &ib), 1);
    ASSERT_EQ(orvane_course_3d_checkpoint(&plain->course, ib, &b), 1);
    auto r = ring([&](c3d_course& c) {
        for (uint32_t w = 0; w < 3; ++w) {
            // Words 0 to 2 are the centre, here the midpoint. Words 3 to 8 are copied from the
            // third gate, so both planes face the same way and one straight line can pass them in
            // turn.
            c.set_word("CPNT", ia, w, static_cast<uint32_t>((start.centre[w] + b.centre[w]) / 2));
            c.set_word("CPNT", ia, 3 + w, c.word("CPNT", ib, 3 + w));
            c.set_word("CPNT", ia, 6 + w, c.word("CPNT", ib, 6 + w));
        }
    });
    ASSERT_TRUE(r->opened);
    // Read again from the edited course, as the earlier copy still has the old place. The start
    // and third gates were not edited, so their copies stay valid.
    ASSERT_EQ(orvane_course_3d_checkpoint(&r->course, ia, &a), 1);
    orvane_mesh_racer racer = racing(*r);
    ASSERT_EQ(racer.run.checkpoint, static_cast<int32_t>(is));
    for (int i = 0; i < 3; ++i) racer.run.previous_position[i] = start.centre[i];
    // The move ends an eighth of the span beyond the third gate. On level ground the midpoint gate
    // is met at 0.5 / 1.125, about 0.44 of the way, and the third at 1 / 1.125, about 0.89.
    racer.run.kart.position = {b.centre[0] + (b.centre[0] - start.centre[0]) / 8,
                               b.centre[1] + (b.centre[1] - start.centre[1]) / 8, b.centre[2]};
    int64_t fa = 0, fb = 0;
    const int32_t now[3] = {racer.run.kart.position.x, racer.run.kart.position.y, racer.run.kart.position.z};
    ASSERT_TRUE(orvane_mesh_racer_gate_crossing(&a, racer.run.previous_position, now, &fa));
    ASSERT_TRUE(orvane_mesh_racer_gate_crossing(&b, racer.run.previous_position, now, &fb));
    // Confirms the geometry before publish is tried: both gates are hit, and in lap order.
    ASSERT_LT(fa, fb);
    orvane_mesh_tick_report report{};
    // No move is run; the report is filled in by hand as a completed move without a finish, so
    // publish works on exactly the two positions set above.
    report.moved = 1;
    report.finish_fraction = -1;
    ASSERT_EQ(orvane_mesh_racer_publish(&racer, &report, nullptr, 0), 0);
    EXPECT_EQ(racer.run.checkpoint, static_cast<int32_t>(ib));
    EXPECT_EQ(racer.run.stage, b.lap_stage);
    // Passing both gates arms the lap but does not end it: the start gate has not been crossed
    // again, so there is no finish fraction.
    EXPECT_EQ(racer.run.lap_armed, 1);
    EXPECT_EQ(report.finish_fraction, -1);
}

TEST(Racer, RecoveryPointOfALaterStageIsIgnored) {
    auto plain = ring();
    ASSERT_TRUE(plain->opened);
    uint32_t is = 0, ia = 0;
    ASSERT_EQ(orvane_mesh_racer_ordered_gates(&plain->course, &is), 1);
    orvane_course_3d_checkpoint_info start{};
    ASSERT_EQ(orvane_course_3d_checkpoint(&plain->course, is, &start), 1);
    ASSERT_EQ(orvane_course_3d_checkpoint_edge(&plain->course, start.edge_first, &ia), 1);
    // RESP row 0 moved 3 m aside so a kept point is told from the grid slot.
    const struct {
        const char* name;
        uint32_t gate;
        // Whether the respawn may use the point. The racer is at stage 0, and a point tied to a
        // later stage would put it ahead of the gates it has passed.
        bool kept;
    } cases[] = {{"start gate's own stage", is, true}, {"a later stage", ia, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ring([&](c3d_course& t) {
            t.set_word("RESP", 0, 0, t.word("RESP", 0, 0) + 3 * M);
            // Word 7 of a RESP row names the gate the point belongs to, and that gate's stage
            // decides whether the point is used.
            t.set_word("RESP", 0, 7, c.gate);
        });
        ASSERT_TRUE(r->opened);
        orvane_course_3d_respawn_info point{};
        orvane_course_3d_grid_info slot{};
        ASSERT_EQ(orvane_course_3d_respawn(&r->course, 0, &point), 1);
        ASSERT_EQ(orvane_course_3d_grid(&r->course, 0, &slot), 1);
        orvane_mesh_racer racer = racing(*r);
        // Set by hand, so the choice is tested without having to drive the kart to the point.
        racer.run.recovery_point = 0;
        char message[256] = "x";
        ASSERT_EQ(orvane_mesh_racer_respawn(&racer, message, sizeof message), 0) << message;
        EXPECT_STREQ(message, "");
        EXPECT_EQ(racer.run.kart.position.x, c.kept ? point.position[0] : slot.position[0]);
        // The gate, the stage and the lap arming stay as they were in both cases: a respawn moves
        // the kart but neither grants nor removes progress.
        EXPECT_EQ(racer.run.checkpoint, static_cast<int32_t>(is));
        EXPECT_EQ(racer.run.stage, 0u);
        EXPECT_EQ(racer.run.lap_armed, 0);
    }
}
