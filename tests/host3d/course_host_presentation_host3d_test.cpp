// The 3D course host's race models (objects, shared models, karts, skins, the instance budget)
// and the presentation publishers (chase camera, kart animation, actor snapshot, particles),
// on host records set up directly over host3d.pack variants.
#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pack/asset_pack_kind.h"
#include "race3d/time_trial.h"
#include "support/course3d_tables.h"
#include "support/host3d_pack.h"
#include "support/kart_test_rules.h"
#include "support/model_payloads.h"

namespace {

using ::testing::HasSubstr;

// The expected error lines below spell this id out as course=101, so a new value here has to be
// carried into those strings by hand.
constexpr uint32_t kCourse = 101;
constexpr uint32_t kDriver = 3;
constexpr uint32_t kUnitMesh = 1;  // host3d.pack's 1 m cube
constexpr uint32_t kKartMesh = 9001;
// One refusal test quotes this number in its expected error line ("kart 9002 has no seat or
// mesh"), so both must change together.
constexpr uint32_t kKart = 9002;
constexpr double kPi = 3.14159265358979323846;

// Lets unique_ptr close the host through its C API on each way out of a test, including the early
// return of a failed ASSERT.
struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};
using Host = std::unique_ptr<orvane_course_3d_host, HostDeleter>;

// An OBJS row of the unit mesh at (x, y, 0), unrotated, scale 1, no route, no properties.
std::vector<uint32_t> unit_object(int32_t x, int32_t y) {
    // Coordinates and scales are 16.16 fixed point, so 0x10000 is one metre or a scale of 1. 77 is
    // the object id that a test reads back. The casts are needed because a braced list rejects
    // narrowing from int32_t to uint32_t.
    return {77, 96, kUnitMesh, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, 0, 0, 0, 0x40000000u,
            0x10000, 0x10000, 0x10000, 0xFFFFFFFFu, 0, 0};
}

// Course 101 with `objects` unit objects added and `edit` applied; `entries` edits the sections.
struct World {
    // Declared before the host, which is created from a pointer to this pack's view. Members are
    // destroyed in reverse order, so the host closes while the pack still exists.
    c3d_pack pack;
    Host host;
};

using CourseEdit = std::function<void(c3d_course&)>;
using EntriesEdit = std::function<void(std::vector<raw_pack_entry>&)>;

// Builds the pack, opens a host on it and selects the course, but neither prepares models nor
// starts a race. `edit` runs after the unit objects are appended, so it finds the last one at
// rows("OBJS") - 1. The checks are EXPECT because ASSERT cannot be used in a function that returns
// a value; if creation fails the caller gets a World with a null host.
std::unique_ptr<World> world(uint32_t objects, const CourseEdit& edit = {}, const EntriesEdit& entries_edit = {},
                             uint32_t course = kCourse) {
    // Kept on the heap so that the pack's address, handed to the host below, does not change when
    // the World is returned.
    auto w = std::make_unique<World>();
    std::vector<raw_pack_entry> entries = host3d_pack_entries([&](uint32_t id, c3d_course& c) {
        if (id != course) return;
        // Lays the objects out one metre apart, 64 to a row: object 1 lands at (1, 0) and object
        // 65 at (1, 1).
        for (uint32_t i = 0; i < objects; ++i)
            c.add_row("OBJS", unit_object(static_cast<int32_t>((i % 64) * 0x10000), static_cast<int32_t>((i / 64) * 0x10000)));
        if (edit) edit(c);
    });
    // Runs once the courses are in the list but before the pack is built, so entries added here
    // become part of the pack.
    if (entries_edit) entries_edit(entries);
    c3d_pack_build(entries, w->pack);
    EXPECT_EQ(w->pack.status, 0);
    char message[256] = "";
    w->host.reset(orvane_course_3d_host_create(&w->pack.view, message, sizeof message));
    EXPECT_NE(w->host, nullptr) << message;
    if (!w->host) return w;
    orvane_course_3d_host* h = w->host.get();
    h->mode = ORVANE_MESH_MODE_TIME_TRIAL;
    h->driver = kDriver;
    h->views = 1;
    // `selected` is an index into the listing, not a course id, so the id has to be looked up
    // before select_course.
    for (uint64_t i = 0; i < h->listing_count; ++i)
        if (h->listing[i].course_id == course) h->selected = i;
    // The host3d calls tested here return 1 on success, while the time trial calls return 0.
    EXPECT_EQ(host3d::select_course(h), 1) << h->error;
    EXPECT_EQ(h->course.course_id, course);
    return w;
}

// Puts a Time Trial racer on grid slot 0 with the template rules; the host is driving.
void start_trial(orvane_course_3d_host* h) {
    h->base_rules = template_kart_rules();
    h->kart_scale = 1.0;
    char message[256] = "";
    // The rules are passed by pointer and must be filled in before this call. A failed ASSERT
    // leaves only this helper, before `driving` is set; the calling test carries on.
    ASSERT_EQ(orvane_mesh_time_trial_init(&h->trial_racer, &h->course, &h->base_rules, 0, message, sizeof message), 0)
        << message;
    h->driving = 1;
}

// Advances the racer by one tick and publishes nothing to the host, so a test decides how many
// ticks lie between two publications. The publication bytes are dropped.
void tick(orvane_course_3d_host* h, uint32_t input = 0x10000) {
    uint8_t publication[14];
    char message[256] = "";
    ASSERT_EQ(orvane_mesh_time_trial_tick(&h->trial_racer, input, publication, message, sizeof message), 0) << message;
}

// A binding registry naming the unit mesh as the driver's model, a kart mesh and the kart row.
void add_driver_model(std::vector<raw_pack_entry>& entries, std::vector<model_kart_seat> seats) {
    // An empty `seats` list still adds the kart but gives the driver no place in it, which is the
    // case prepare_models refuses.
    host3d_add_driver_model(entries, kDriver, kUnitMesh, kKartMesh, kKart, seats);
}

// ---- Race models ----

TEST(RaceModels, ObjectsShareOneModelAndASecondCallLoadsNothing) {
    auto w = world(2, [](c3d_course& c) {
        // Taken while the course is being built, after both objects were added, so it names the
        // second of them; the first stays an ordinary object.
        const uint32_t row = c.rows("OBJS") - 1;
        c.add_row_property("OBJS", row, 14, "tova:billboard", ORVANE_COURSE_3D_PROPERTY_BOOLEAN, 1);
    });
    orvane_course_3d_host* h = w->host.get();
    ASSERT_EQ(host3d::prepare_models(h), 1) << h->error;
    const uint64_t objects = h->object_count;
    ASSERT_GE(objects, 2u);
    EXPECT_EQ(h->objects[objects - 1].model, h->objects[objects - 2].model);
    EXPECT_EQ(h->model_mesh_ids[h->objects[objects - 1].model], kUnitMesh);
    EXPECT_EQ(h->objects[objects - 1].billboard, 1);
    EXPECT_EQ(h->billboard_count, 1u);
    EXPECT_EQ(h->objects[objects - 1].route, 0xFFFFFFFFu);
    EXPECT_EQ(h->objects[objects - 1].object_id, 77u);
    // The instance carries the row's position in metres and the cube's extent is 1 m wide.
    EXPECT_DOUBLE_EQ(h->objects[objects - 1].instance.transform[0][3], 1.0);
    EXPECT_DOUBLE_EQ(h->objects[objects - 2].instance.transform[0][3], 0.0);
    // Extents hold the minimum x, y, z followed by the maximum, so e[3] - e[0] is the width along
    // x.
    const double* e = h->model_extents[h->objects[objects - 1].model];
    EXPECT_DOUBLE_EQ(e[3] - e[0], 1.0);
    EXPECT_EQ(h->models_ready, 1);

    const uint64_t models = h->model_count;
    // The buffer address and the model count are kept as the evidence that the second call built
    // nothing new.
    void* instances = h->instances;
    ASSERT_EQ(host3d::prepare_models(h), 1);
    EXPECT_EQ(h->model_count, models);
    EXPECT_EQ(h->instances, instances);

    host3d::close_models(h);
    EXPECT_EQ(h->models_ready, 0);
    EXPECT_EQ(h->models, nullptr);
    EXPECT_EQ(h->objects, nullptr);
    EXPECT_EQ(h->object_count, 0u);
}

TEST(RaceModels, InstanceBudget) {
    // Not running: 2 x 4,000 objects alone are over the budget.
    {
        auto w = world(4000);
        orvane_course_3d_host* h = w->host.get();
        // The scene is refused as a whole: the caller sees null arrays, not a scene cut down to
        // the budget.
        EXPECT_EQ(host3d::prepare_models(h), 0);
        EXPECT_STREQ(h->error, "3D course=101: scene instance budget exceeded");
        EXPECT_EQ(h->models, nullptr);
        EXPECT_EQ(h->instances, nullptr);
    }
    // Running a Time Trial: 2 O + 1 + 2 + 6 instances, then spares up to 4,112 at most 1,152.
    struct Case {
        uint32_t added;
        int64_t spare;  // -1: fills to the budget
    };
    // The two cases lie on either side of the spare limit. With no added objects the full 1,152
    // spares fit; with 1,746 the total budget is reached first.
    for (const Case c : {Case{0, 1152}, Case{1746, -1}}) {
        auto w = world(c.added);
        orvane_course_3d_host* h = w->host.get();
        // Has to come before prepare_models, because only a running race reserves the nine
        // instances beyond the objects' own.
        start_trial(h);
        ASSERT_EQ(host3d::prepare_models(h), 1) << h->error;
        // Uses the host's own object count, two instances for each, plus 1 + 2 + 6 = 9 for the
        // running race.
        const uint64_t need = 2 * h->object_count + 9;
        if (c.spare < 0) {
            // 2 x 1,746 + 9 = 3,501. Adding 1,152 would give 4,653, so the capacity stops at 4,112
            // and leaves 611 spares. The sum also relies on course 101 having no objects of its
            // own.
            EXPECT_EQ(need, 3501u);
            EXPECT_EQ(h->instance_capacity, 4112u);
        } else {
            EXPECT_EQ(h->instance_capacity, need + 1152);
        }
    }
}

// Each case spoils one object with properties that the course itself opens with but prepare_models
// rejects. The error must name the course and the row, and no model, object or instance array may
// remain.
TEST(RaceModels, ObjectPropertyRefusalsReleaseEveryModel) {
    struct Case {
        const char* name;
        // Gets the course under construction and the row to spoil, which is the last added object,
        // or row 0 in the arena.
        std::function<void(c3d_course&, uint32_t)> edit;
        const char* line;
        uint32_t course = kCourse;  // the arena's objects are its actors
    };
    const Case cases[] = {
        {"art bank 64",
         [](c3d_course& c, uint32_t r) {
             // 64 is the first value past the accepted range of 0 to 63.
             c.add_row_property("OBJS", r, 14, "tova:scenery-art-bank", ORVANE_COURSE_3D_PROPERTY_INTEGER, 64);
         },
         "tova:scenery-art-bank requires integer 0..63"},
        {"art bank on an actor",
         [](c3d_course& c, uint32_t) {
             // The value 2 is within range, so the refusal comes from the object being a
             // controlled one and not from the number.
             c.add_row_property("OBJS", 0, 14, "tova:scenery-art-bank", ORVANE_COURSE_3D_PROPERTY_INTEGER, 2);
         },
         "tova:scenery-art-bank unsupported on controlled object", HOST3D_BATTLE_ID},
        {"integer billboard",
         [](c3d_course& c, uint32_t r) {
             // The same value is accepted as a boolean in the shared-model test; only the property
             // type differs here.
             c.add_row_property("OBJS", r, 14, "tova:billboard", ORVANE_COURSE_3D_PROPERTY_INTEGER, 1);
         },
         "tova:billboard requires boolean"},
        {"shadow size (1, 0, 1)",
         [](c3d_course& c, uint32_t r) {
             c.add_row_property("OBJS", r, 14, "tova:shadow", ORVANE_COURSE_3D_PROPERTY_INTEGER, 1);
             // The second component is zero, so the size is not positive. The expected line names
             // the texture requirement as well, so the text alone does not tell which of the two
             // failed.
             c.add_row_property("OBJS", r, 14, "tova:shadow-size", ORVANE_COURSE_3D_PROPERTY_VECTOR, 0x10000, 0, 0x10000);
         },
         "tova:shadow needs a textured material and a positive tova:shadow-size"},
        {"route window without follower",
         [](c3d_course& c, uint32_t r) {
             // Only the vector is given. The window also needs its follower and outside
             // properties, and one message covers all three.
             c.add_row_property("OBJS", r, 14, "tova:route-window", ORVANE_COURSE_3D_PROPERTY_VECTOR, 0, 1, 2);
         },
         "tova:route-window requires vector (route, from, to), integer tova:route-window-follower and boolean "
         "tova:route-window-outside"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Filled in by the lambda below while the pack is being built, so it is set by the time
        // the expected line is put together.
        uint32_t row = 0;
        const bool arena = k.course == HOST3D_BATTLE_ID;
        auto w = world(
            arena ? 0 : 2,
            [&](c3d_course& c) {
                row = arena ? 0 : c.rows("OBJS") - 1;
                k.edit(c, row);
            },
            {}, k.course);
        orvane_course_3d_host* h = w->host.get();
        if (!h->course_open) {
            // Reported without ASSERT so that the remaining cases still run when one course fails
            // to open.
            ADD_FAILURE() << "course did not open: " << h->error;
            continue;
        }
        EXPECT_EQ(host3d::prepare_models(h), 0);
        EXPECT_EQ(std::string(h->error),
                  "3D course=" + std::to_string(k.course) + " object=" + std::to_string(row) + " " + k.line);
        // Outside the arena a good object precedes the spoiled row, so a refusal at the last
        // object must also leave nothing of the earlier one.
        EXPECT_EQ(h->models, nullptr);
        EXPECT_EQ(h->objects, nullptr);
        EXPECT_EQ(h->instances, nullptr);
        EXPECT_EQ(h->models_ready, 0);
    }
}

TEST(RaceModels, DriverSeatedInItsKartOrDrawnAsArt) {
    const model_kart_seat seat{kDriver, {0, 0, 0x2000}};
    {
        auto w = world(0, {}, [&](std::vector<raw_pack_entry>& e) { add_driver_model(e, {seat}); });
        orvane_course_3d_host* h = w->host.get();
        // The kart choice must be in place before prepare_models, which is where the attachment is
        // made.
        h->racer_karts[0] = kKart;
        ASSERT_EQ(host3d::prepare_models(h), 1) << h->error;
        const orvane_course_3d_host_kart& a = h->kart_attachments[0];
        ASSERT_EQ(a.attached, 1);
        EXPECT_EQ(h->model_mesh_ids[a.kart_model], kKartMesh);
        EXPECT_EQ(a.kart.mesh_id, kKartMesh);
        EXPECT_EQ(a.kart.origin_y, 0x8000);
        // The seat height is taken off the driver model's origin z: 0x4000 - 0x2000 = 0x2000, or
        // 0.25 - 0.125 = 0.125 m. The seat itself is kept in metres, 0x2000 / 65536 = 0.125.
        EXPECT_EQ(a.driver.origin_z, 0x4000 - 0x2000);
        EXPECT_DOUBLE_EQ(a.seat[2], 0.125);
        // Both driver pointers lead to the adjusted copy inside the attachment, so they are good
        // only as long as that record is. A change to the copy shows through both.
        EXPECT_EQ(h->driver_models[0], &a.driver);
        EXPECT_EQ(h->player_model, &a.driver);
    }
    {
        auto w = world(0, {}, [&](std::vector<raw_pack_entry>& e) {
            add_driver_model(e, {});
        });
        orvane_course_3d_host* h = w->host.get();
        h->racer_karts[0] = kKart;
        EXPECT_EQ(host3d::prepare_models(h), 0);
        // A chosen kart without a seat for the driver is an error; there is no fallback to the 2D
        // art that a driver without a model gets.
        EXPECT_STREQ(h->error, "3D course=101 driver=3: kart 9002 has no seat or mesh");
        EXPECT_EQ(h->models, nullptr);
        EXPECT_EQ(h->kart_attachments[0].attached, 0);
    }
    {
        // No 3D model for the driver: a running race draws it with 2D art.
        auto w = world(0);
        orvane_course_3d_host* h = w->host.get();
        start_trial(h);
        ASSERT_EQ(host3d::prepare_models(h), 1) << h->error;
        EXPECT_EQ(h->driver_models[0], nullptr);
        EXPECT_NE(h->driver_art[0], nullptr);
        EXPECT_NE(h->kart_fx_art, nullptr);
        EXPECT_EQ(h->fx_set, nullptr);  // no "tova:fx-set": the default set has no sections
    }
}

TEST(RaceModels, IdleClipGivesTheModelAPosedSkin) {
    // Three objects of the rigged cube: still, spinning in phase 0, spinning in phase 5.
    auto spin = [](c3d_course& c, uint32_t row, uint32_t phase) {
        c.add_row_property("OBJS", row, 14, "tova:motion", ORVANE_COURSE_3D_PROPERTY_STRING, c.add_string("spin"));
        // The axis is in 16.16, so this is the unit vector along z.
        c.add_row_property("OBJS", row, 14, "tova:motion-axis", ORVANE_COURSE_3D_PROPERTY_VECTOR, 0, 0, 0x10000);
        c.add_row_property("OBJS", row, 14, "tova:spin-rate", ORVANE_COURSE_3D_PROPERTY_INTEGER, 64);
        c.add_row_property("OBJS", row, 14, "tova:motion-phase", ORVANE_COURSE_3D_PROPERTY_INTEGER, phase);
    };
    auto w = world(
        3, [&](c3d_course& c) {
        const uint32_t last = c.rows("OBJS") - 1;
        spin(c, last - 1, 0);
        spin(c, last, 5); }, [](std::vector<raw_pack_entry>& e) {
        model_rig_spec rig;
        // Binds all eight vertices of the cube to node 0; the count has to match the unit mesh.
        rig.vertex_nodes.assign(8, 0);
        // IDLE is deliberately second, so a clip index of 1 below shows that the clip was found by
        // its id and not taken as the first.
        rig.clips = {{model_clip_id("WAVE"), 1, 0, 1}, {model_clip_id("IDLE"), 1, 1, 1}};
        // A 3 x 4 matrix by rows in 16.16: ones on the diagonal and no translation, so the pose
        // leaves the cube unchanged.
        const std::array<int32_t, 12> identity = {0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0};
        rig.poses = {identity, identity};
        raw_pack_entry r;
        r.kind = ORVANE_KIND_RIG;
        // The rig has the same content id as the mesh, differing only in kind, and the model of
        // that mesh is the one that gains a skin.
        r.content_id = kUnitMesh;
        r.payload = rig1_payload(rig);
        e.push_back(r); });
    orvane_course_3d_host* h = w->host.get();
    ASSERT_EQ(host3d::prepare_models(h), 1) << h->error;
    const uint64_t last = h->object_count - 1;
    const orvane_course_3d_host_skin& skin = h->model_skins[h->objects[last].model];
    ASSERT_EQ(skin.active, 1);
    EXPECT_EQ(skin.clip, 1u);
    EXPECT_EQ(skin.vertex_count, 8u);
    // The view draws from the posed buffer instead of the mesh's own vertices, so a new pose
    // reaches it without a change of pointer.
    EXPECT_EQ(skin.view.vertices, skin.posed);
    EXPECT_EQ(skin.sampled_time, -1.0);
    // Only the moving object out of phase poses its own copy; the others share the model's skin.
    EXPECT_EQ(h->objects[last - 2].skin, nullptr);
    EXPECT_EQ(h->objects[last - 1].motion_kind, orvane_mesh_motion_spin);
    EXPECT_EQ(h->objects[last - 1].skin, nullptr);
    const orvane_course_3d_host_skin* own = h->objects[last].skin;
    ASSERT_NE(own, nullptr);
    // A separate buffer lets two phases of one clip appear in the same frame without one pose
    // overwriting the other.
    EXPECT_NE(own->posed, skin.posed);
    EXPECT_EQ(own->view.vertices, own->posed);
    EXPECT_EQ(own->vertex_count, 8u);
    EXPECT_EQ(own->sampled_time, -1.0);
}

// ---- Publishing ----

class Publishing : public ::testing::Test {
protected:
    // Leaves each test with a racer at its start, all three effect switches on and nothing
    // published yet.
    void SetUp() override {
        w = world(0);
        h = w->host.get();
        start_trial(h);
        h->settings.drift_sparks = h->settings.boost_effects = h->settings.kart_trails = 1;
    }
    std::unique_ptr<World> w;
    // Borrowed from `w`, which owns the host.
    orvane_course_3d_host* h = nullptr;
};

TEST_F(Publishing, SameTickTwiceChangesNothingAndAResetSnaps) {
    ASSERT_EQ(host3d::publish_chase(h, 0), 1) << h->error;
    ASSERT_EQ(host3d::publish_animation(h, 0), 1) << h->error;
    EXPECT_EQ(h->chase_valid, 1);
    // One bit for each racer slot, so 1 means that racer 0 alone has a record.
    EXPECT_EQ(h->animation_valid, 1);
    for (int i = 0; i < 6; ++i) {
        tick(h);
        ASSERT_EQ(host3d::publish_chase(h, 0), 1) << h->error;
        ASSERT_EQ(host3d::publish_animation(h, 0), 1) << h->error;
    }
    // After consecutive ticks the current record is at the racer's tick and the previous one
    // exactly one tick behind.
    EXPECT_EQ(h->chase_current[0].tick, h->trial_racer.run.tick);
    EXPECT_EQ(h->chase_previous[0].tick + 1, h->chase_current[0].tick);
    EXPECT_EQ(h->animation_previous[0].tick + 1, h->animation_current[0].tick);

    const orvane_render_chase chase[2] = {h->chase_previous[0], h->chase_current[0]};
    const orvane_render_kart_animation animation[2] = {h->animation_previous[0], h->animation_current[0]};
    const orvane_render_support support[2] = {h->support_previous[0], h->support_current[0]};
    // The racer has not moved on, so these calls must not shift the records. A shift would copy
    // current into previous and lose the step between them.
    ASSERT_EQ(host3d::publish_chase(h, 0), 1);
    ASSERT_EQ(host3d::publish_animation(h, 0), 1);
    EXPECT_EQ(std::memcmp(&chase[0], &h->chase_previous[0], sizeof chase[0]), 0);
    EXPECT_EQ(std::memcmp(&chase[1], &h->chase_current[0], sizeof chase[1]), 0);
    EXPECT_EQ(std::memcmp(&animation[0], &h->animation_previous[0], sizeof animation[0]), 0);
    EXPECT_EQ(std::memcmp(&animation[1], &h->animation_current[0], sizeof animation[1]), 0);
    EXPECT_EQ(std::memcmp(&support[0], &h->support_previous[0], sizeof support[0]), 0);
    EXPECT_EQ(std::memcmp(&support[1], &h->support_current[0], sizeof support[1]), 0);

    tick(h);
    // Only one tick has passed, which would normally shift the records; the reset argument makes
    // both slots hold the new state instead.
    ASSERT_EQ(host3d::publish_chase(h, 1), 1) << h->error;
    ASSERT_EQ(host3d::publish_animation(h, 1), 1) << h->error;
    EXPECT_EQ(std::memcmp(&h->chase_previous[0], &h->chase_current[0], sizeof chase[0]), 0);
    EXPECT_EQ(std::memcmp(&h->animation_previous[0], &h->animation_current[0], sizeof animation[0]), 0);
    EXPECT_EQ(std::memcmp(&h->support_previous[0], &h->support_current[0], sizeof support[0]), 0);
    EXPECT_EQ(h->chase_current[0].tick, h->trial_racer.run.tick);
}

TEST_F(Publishing, ActorSnapshotShiftsOnTheNextTickAndCopiesOnAJump) {
    ASSERT_EQ(host3d::publish_animation(h, 0), 1) << h->error;
    // 1111 is a marker written over the world's own tick, so that the slot a snapshot ends up in
    // can be recognised.
    h->actors.tick = 1111;
    tick(h);
    ASSERT_EQ(host3d::publish_animation(h, 0), 1) << h->error;
    // The earlier snapshot, taken before the marker was set, has moved into the previous slot.
    EXPECT_NE(h->actors_previous.tick, 1111u);
    EXPECT_EQ(h->actors_current.tick, 1111u);

    // Two ticks at once: both slots take the new world; the racer's step refuses the gap and
    // the animation records stay as they were.
    const orvane_render_kart_animation kept = h->animation_current[0];
    h->actors.tick = 2222;
    tick(h);
    tick(h);
    EXPECT_EQ(host3d::publish_animation(h, 0), 0);
    EXPECT_THAT(h->error, HasSubstr("3D course=101 mode=2 racer=0: animation kart animation: nonconsecutive accepted tick"));
    EXPECT_EQ(h->animation_failed, 1);
    // The refused step must leave the last good animation record untouched, byte for byte.
    EXPECT_EQ(std::memcmp(&kept, &h->animation_current[0], sizeof kept), 0);
    EXPECT_EQ(h->actors_previous.tick, 2222u);
    EXPECT_EQ(h->actors_current.tick, 2222u);
    // The actor snapshot is not rolled back with the failed animation: it already stands at the
    // new tick while the animation record is still two ticks behind.
    EXPECT_EQ(h->actor_snapshot_tick, h->trial_racer.run.tick);
}

TEST_F(Publishing, DamageHitsTurnAndSquashTheDrawnKart) {
    constexpr uint32_t duration = 80;
    // The damage state is read from the item records, so items are switched on and one racer is
    // declared before the timers are set.
    h->items_enabled = 1;
    h->items.status.racer_count = 1;
    h->item_rules.rules[ORVANE_MESH_ITEM_SPIN_TICKS] = duration;
    struct Case {
        uint8_t hit;
        uint16_t timer;
        // Progress is 1 - timer / 80. A timer of 21 is just above the quarter mark of 20, so the
        // full squash still holds. At 10 the ramp is 10 / 20 = 0.5, giving a width of 1 + 0.35 x
        // 0.5 = 1.175 and a height of 1 - 0.7 x 0.5 = 0.65. Kind 3 advances the progress but
        // neither turns nor squashes the kart.
        double yaw, width, height, progress;
    };
    // A spin-out turns 4 pi x T / duration; a squash (kind 4) draws 1.35 x 0.3 while more than a
    // quarter remains, then eases back linearly (T = 10: ramp 0.5).
    const Case cases[] = {
        {2, 80, 4 * kPi, 1.0, 1.0, 0.0},
        {2, 40, 2 * kPi, 1.0, 1.0, 0.5},
        {4, 80, 0.0, 1.35, 0.3, 0.0},
        {4, 21, 0.0, 1.35, 0.3, 1.0 - 21.0 / 80},
        {4, 10, 0.0, 1.175, 0.65, 1.0 - 10.0 / 80},
        {3, 40, 0.0, 1.0, 1.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hit " << int{c.hit} << " timer " << c.timer);
        h->items.status.racers[0].spin_left = c.timer;
        h->hazard_reactions[0] = c.hit;
        tick(h);
        // Published on a fresh tick and with a reset, so the record shows this case alone and not
        // a step from the one before.
        ASSERT_EQ(host3d::publish_animation(h, 1), 1) << h->error;
        const orvane_render_kart_animation& a = h->animation_current[0];
        EXPECT_NEAR(a.spin_angle, c.yaw, 1e-9);
        EXPECT_NEAR(a.art_scale[0], c.width, 1e-9);
        EXPECT_NEAR(a.art_scale[1], c.width, 1e-9);
        EXPECT_NEAR(a.art_scale[2], c.height, 1e-9);
        EXPECT_NEAR(a.effect_progress, c.progress, 1e-9);
    }
    // A damaged racer emits no effects of its own this tick.
    host3d::publish_vfx(h, 0, 1);
    // The last case left the timer at 40, so the racer still counts as damaged here.
    EXPECT_EQ(h->vfx.slots[0].valid, 0);
}

TEST_F(Publishing, EffectSwitchesAndSkippedRacers) {
    host3d::publish_vfx(h, 0, 1);
    // Three bits, one for each effect switch turned on in SetUp.
    EXPECT_EQ(h->vfx.switches, 7u);
    EXPECT_EQ(h->vfx.slots[0].valid, 1);
    EXPECT_EQ(h->vfx.slots[0].own_views, 1u);
    h->settings.drift_sparks = h->settings.boost_effects = h->settings.kart_trails = 0;
    tick(h);
    host3d::publish_vfx(h, 1, 0);
    EXPECT_EQ(h->vfx.switches, 0u);
    EXPECT_EQ(h->vfx.slots[0].valid, 0);
    // The tick is taken over even though no slot was filled.
    EXPECT_EQ(h->vfx_tick, h->trial_racer.run.tick);
}

TEST_F(Publishing, FailuresKeepTheRecordsAndReportTheRacer) {
    ASSERT_EQ(host3d::publish_chase(h, 0), 1) << h->error;
    ASSERT_EQ(host3d::publish_animation(h, 0), 1) << h->error;
    const orvane_render_chase chase = h->chase_current[0];
    // A new tick is needed first, since publishing the same tick again changes nothing and would
    // not reach the support check.
    tick(h, 0);
    // Set after the tick so that the simulation itself never steps with it. A zero vector has no
    // direction, so no support frame can be built from it.
    h->trial_racer.run.kart.forward = {0, 0, 0};
    EXPECT_EQ(host3d::publish_chase(h, 0), 0);
    EXPECT_STREQ(h->error, "3D course=101 mode=2 racer=0: chase support invalid");
    EXPECT_EQ(h->chase_failed, 1);
    EXPECT_EQ(std::memcmp(&chase, &h->chase_current[0], sizeof chase), 0);
    // The animation fails on its own account, with its own flag, and its message replaces the
    // chase one in the shared error buffer.
    EXPECT_EQ(host3d::publish_animation(h, 0), 0);
    EXPECT_STREQ(h->error, "3D course=101 mode=2 racer=0: animation support invalid");
    EXPECT_EQ(h->animation_failed, 1);
}

TEST_F(Publishing, LocalRacesWithoutRacersPublishNothing) {
    h->mode = ORVANE_MESH_MODE_VS;
    h->local_count = 0;
    h->racer_count = 0;
    // Set by hand so that the clearing below can be seen. Having nobody to publish is a success,
    // not an error.
    h->chase_valid = 1;
    EXPECT_EQ(host3d::publish_chase(h, 0), 1);
    EXPECT_EQ(host3d::publish_animation(h, 0), 1);
    EXPECT_EQ(h->chase_valid, 0);
    EXPECT_EQ(h->animation_valid, 0);
    // The race record's own racers count: a race not set up publishes nobody.
    h->local_count = h->racer_count = 1;
    h->chase_valid = 1;
    h->animation_valid = 1;
    // The Time Trial racer from SetUp still exists, but a VS race does not fall back to it, so
    // both masks end up empty.
    EXPECT_EQ(host3d::publish_chase(h, 0), 1) << h->error;
    EXPECT_EQ(host3d::publish_animation(h, 0), 1) << h->error;
    EXPECT_EQ(h->chase_valid, 0);
    EXPECT_EQ(h->animation_valid, 0);
}

}  // namespace
