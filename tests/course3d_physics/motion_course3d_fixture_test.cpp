// Motions parsed from OBJS rows of fixture-ring variants made with the table editor.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "course3d_format/course_3d.h"
#include "course3d_physics/motion.h"
#include "support/course3d_fixture.h"
#include "support/course3d_tables.h"

#include "course_objects.h"

namespace {

// The route value for rows that follow no route. Route 0 is a real route in the fixture, as the
// last test uses it, so 0 cannot mark a missing one.
constexpr uint32_t none = 0xFFFFFFFFu;

using opened = opened_course;

// The fixture ring with one object at (1, 2, 3) m on `route`, given properties by `props`.
std::unique_ptr<opened> with_object(uint32_t route, const std::function<void(c3d_course&, uint32_t)>& props) {
    // The built pack and the course opened from its view sit in one heap object, so the view
    // passed to the open call is still there when the caller reads the course.
    auto out = std::make_unique<opened>();
    std::vector<raw_pack_entry> entries = course3d_fixture_entries();
    c3d_course c = c3d_course_of(entries, COURSE3D_FIXTURE_ID);
    // The row index goes on to `props`, which ties every property it writes to the new object.
    const uint32_t row = add_object(c, route);
    props(c, row);
    // Edits made to `c` must go back into the entries before the pack is built, or the built pack
    // would lack the new object.
    c3d_store(entries, c);
    c3d_pack_build(entries, out->pack);
    // The result is kept rather than asserted, because gtest's ASSERT macros need a function that
    // returns void. Callers check `ok` before they use the course.
    out->ok = orvane_course_3d_open(&out->pack.view, COURSE3D_FIXTURE_ID, &out->course, nullptr, 0);
    return out;
}

// The reader has three results: 1 fills the motion, 0 means that the object has no motion, and -1
// covers both a missing row and properties that cannot be used.
TEST(MotionParse, SpinSwayAndErrors) {
    orvane_mesh_object_motion m{};
    {
        auto o = with_object(none, [](c3d_course&, uint32_t) {});
        ASSERT_EQ(o->ok, 1);
        EXPECT_EQ(orvane_mesh_collision_object_motion(&o->course, 0, &m), 0);   // does not move
        EXPECT_EQ(orvane_mesh_collision_object_motion(&o->course, 1, &m), -1);  // no such row
    }
    auto o = with_object(none, [](c3d_course& c, uint32_t row) {
        text(c, row, "tova:motion", "spin");
        // Axis parts are written with 65536 as one and come back with 0x40000000 as one, a factor
        // of 0x4000. The sway axis below is scaled the same way.
        prop(c, row, "tova:motion-axis", 7, 0, 0, 65536);
        // Property values are passed as unsigned words, so a negative rate travels as its two's
        // complement bits and must read back as -65536.
        prop(c, row, "tova:spin-rate", 0, static_cast<uint32_t>(-65536));
        prop(c, row, "tova:spin-run", 0, 10);
        prop(c, row, "tova:spin-stop", 0, 5);
        prop(c, row, "tova:motion-phase", 0, 7);
        prop(c, row, "tova:sway-link", 0, 3);
        prop(c, row, "tova:sway-amplitude", 0, 200);
        prop(c, row, "tova:sway-period", 0, 40);
        prop(c, row, "tova:sway-lag", 0, 2);
        prop(c, row, "tova:sway-axis", 7, 65536, 0, 0);
        prop(c, row, "tova:sway-length", 1, 0x8000);
    });
    ASSERT_EQ(o->ok, 1);
    ASSERT_EQ(orvane_mesh_collision_object_motion(&o->course, 0, &m), 1);
    EXPECT_EQ(m.kind, orvane_mesh_motion_spin);
    // The pivot is not a property here: it is the object's own position of (1, 2, 3) m, at 0x10000
    // to the metre.
    EXPECT_EQ(m.pivot.x, 0x10000);
    EXPECT_EQ(m.pivot.z, 0x30000);
    EXPECT_EQ(m.axis.z, 0x40000000);
    EXPECT_EQ(m.spin_rate, -65536);
    EXPECT_EQ(m.spin_run, 10u);
    EXPECT_EQ(m.spin_stop, 5u);
    EXPECT_EQ(m.phase, 7u);
    EXPECT_EQ(m.sway_links, 3u);
    EXPECT_EQ(m.sway_axis.x, 0x40000000);
    EXPECT_EQ(m.sway_length, 0x8000);
    // What the reader accepts must also pass the separate validity check on the finished record.
    EXPECT_EQ(orvane_mesh_motion_valid(&m), 1);

    struct Bad {
        const char* name;
        std::function<void(c3d_course&, uint32_t)> props;
    };
    // The rows that name a spin or swing supply the other values that their kind needs, so the
    // refusal comes from the one named fault. An axis part of 65537 is one step past one, and the
    // sway row gives link, amplitude, period and length but no axis.
    const Bad bad[] = {
        {"unknown kind", [](c3d_course& c, uint32_t r) { text(c, r, "tova:motion", "hop"); }},
        {"spin without a rate",
         [](c3d_course& c, uint32_t r) {
             text(c, r, "tova:motion", "spin");
             prop(c, r, "tova:motion-axis", 7, 0, 0, 65536);
         }},
        {"axis past one",
         [](c3d_course& c, uint32_t r) {
             text(c, r, "tova:motion", "swing");
             prop(c, r, "tova:motion-axis", 7, 0, 0, 65537);
             prop(c, r, "tova:swing-amplitude", 0, 1);
             prop(c, r, "tova:swing-period", 0, 9);
         }},
        {"negative run",
         [](c3d_course& c, uint32_t r) {
             text(c, r, "tova:motion", "spin");
             prop(c, r, "tova:motion-axis", 7, 0, 0, 65536);
             prop(c, r, "tova:spin-rate", 0, 1);
             prop(c, r, "tova:spin-run", 0, static_cast<uint32_t>(-1));
         }},
        {"route without a route", [](c3d_course& c, uint32_t r) { text(c, r, "tova:motion", "route"); }},
        {"sway without an axis",
         [](c3d_course& c, uint32_t r) {
             text(c, r, "tova:motion", "spin");
             prop(c, r, "tova:motion-axis", 7, 0, 0, 65536);
             prop(c, r, "tova:spin-rate", 0, 1);
             prop(c, r, "tova:sway-link", 0, 1);
             prop(c, r, "tova:sway-amplitude", 0, 1);
             prop(c, r, "tova:sway-period", 0, 9);
             prop(c, r, "tova:sway-length", 1, 1);
         }},
    };
    for (const Bad& b : bad) {
        auto v = with_object(none, b.props);
        // The course itself still opens with these properties, so the refusal is shown to come
        // from reading the motion and not from opening the pack.
        ASSERT_EQ(v->ok, 1) << b.name;
        // Set again on every pass, so that a write made for an earlier row could not go unnoticed
        // in this one.
        m.kind = 99;
        EXPECT_EQ(orvane_mesh_collision_object_motion(&v->course, 0, &m), -1) << b.name;
        EXPECT_EQ(m.kind, 99u) << b.name;  // untouched on failure
    }
}

// A route motion takes its nodes from the route that its object row names, here route 0, and its
// wait and facing from properties. The same kind on a row without a route is refused in the test
// above.
TEST(MotionParse, RouteTakesTheRowsRoute) {
    auto o = with_object(0, [](c3d_course& c, uint32_t row) {
        text(c, row, "tova:motion", "route");
        prop(c, row, "tova:route-wait", 0, 4);
        prop(c, row, "tova:route-face", 2, 1);
    });
    ASSERT_EQ(o->ok, 1);
    orvane_mesh_object_motion m{};
    ASSERT_EQ(orvane_mesh_collision_object_motion(&o->course, 0, &m), 1);
    orvane_course_3d_route_info route;
    ASSERT_EQ(orvane_course_3d_route(&o->course, 0, &route), 1);
    // Asserted because the loop below uses this count to step through the course's nodes, and a
    // larger count would run on past the route's last node.
    ASSERT_EQ(m.route_count, route.node_count);
    EXPECT_EQ(m.route_wait, 4u);
    EXPECT_EQ(m.route_face, 1u);
    for (uint32_t i = 0; i < m.route_count; ++i) {
        orvane_course_3d_route_node_info node;
        // Nodes are looked up by an index that runs across the course, so the route's own index
        // `i` is offset by `node_first`.
        ASSERT_EQ(orvane_course_3d_route_node(&o->course, route.node_first + i, &node), 1);
        EXPECT_EQ(m.route_nodes[i].x, node.position[0]);
        // The ticks are worked out by the reader, as no property gives them. A segment of 0 ticks
        // would fail the validity check, so even the shortest must take at least 1.
        EXPECT_GE(m.route_ticks[i], 1u);
        EXPECT_LE(m.route_ticks[i], 0xFFFFu);
    }
    EXPECT_EQ(orvane_mesh_motion_valid(&m), 1);
}

}  // namespace
