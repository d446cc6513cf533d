// The objects, actors, haunts and items of the 3D world over host3d.pack's course 103 (every
// actor family, two coins, items): coin visibility, route windows, the per-view art of a
// two-sided Fantel, teepee riders in four views, the actor failures and the interpolated items.
// Views and object rows are made in memory; the actor view and the item poses pass through
// link-time doubles that forward to the real functions unless a test edits their results.
#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "pack/asset_pack_kind.h"
#include "race3d/time_trial.h"
#include "support/host3d_pack.h"
#include "support/kart_test_rules.h"
#include "support/model_payloads.h"

namespace {

// Test edits of the actor views and the item scene; empty = the real result.
std::function<int(orvane_mesh_course_actor_view*, uint32_t)> g_actor_view;
// Unlike the actor view edit, this one stands in for the real call entirely: it fills the pose
// array itself and returns the live count, which may be larger than the capacity it was handed.
std::function<uint32_t(orvane_mesh_item_actor_pose*, uint32_t)> g_item_poses;
// Also replaces the real call. It must write from in[*count] on and advance *count itself, and
// return 0 when the instances do not fit.
std::function<int(orvane_render_instance*, uint32_t, uint32_t*)> g_item_append;

}  // namespace

extern "C" {
// The linker's wrap option sends calls of a symbol to its __wrap_ twin and binds __real_ to the
// genuine function. The symbols here are C++ mangled names, so the block needs C linkage to keep
// them from being mangled again. The parameter types are part of each name: if a signature
// changes, these names must change with it or the calls no longer reach the doubles.
int __real__Z30orvane_mesh_course_actors_viewPK32orvane_mesh_course_actors_configPK25orvane_mesh_course_actorsjP29orvane_mesh_course_actor_view(
    const orvane_mesh_course_actors_config*, const orvane_mesh_course_actors*, uint32_t, orvane_mesh_course_actor_view*);
int __wrap__Z30orvane_mesh_course_actors_viewPK32orvane_mesh_course_actors_configPK25orvane_mesh_course_actorsjP29orvane_mesh_course_actor_view(
    const orvane_mesh_course_actors_config* c, const orvane_mesh_course_actors* w, uint32_t a,
    orvane_mesh_course_actor_view* out) {
    // The real view is taken first, so an edit starts from a filled-in view and needs to touch
    // only the fields it cares about.
    const int rc =
        __real__Z30orvane_mesh_course_actors_viewPK32orvane_mesh_course_actors_configPK25orvane_mesh_course_actorsjP29orvane_mesh_course_actor_view(
            c, w, a, out);
    // An actor whose real view failed keeps its failure; an edit can alter or refuse a good view
    // but cannot revive a bad one.
    return g_actor_view && rc ? g_actor_view(out, a) : rc;
}
uint32_t __real__Z29orvane_mesh_items_actor_posesPK17orvane_mesh_itemsP27orvane_mesh_item_actor_posej(
    const orvane_mesh_items*, orvane_mesh_item_actor_pose*, uint32_t);
uint32_t __wrap__Z29orvane_mesh_items_actor_posesPK17orvane_mesh_itemsP27orvane_mesh_item_actor_posej(
    const orvane_mesh_items* w, orvane_mesh_item_actor_pose* poses, uint32_t capacity) {
    // The items world is ignored here, so a test can present actors that were never spawned in it.
    if (g_item_poses) return g_item_poses(poses, capacity);
    return __real__Z29orvane_mesh_items_actor_posesPK17orvane_mesh_itemsP27orvane_mesh_item_actor_posej(w, poses,
                                                                                                        capacity);
}
int __real__Z29orvane_mesh_item_scene_appendPK22orvane_mesh_item_scenePK16orvane_course_3dPK17orvane_mesh_itemsPK22orvane_mesh_item_rulesjP22orvane_render_instancejPjPcm(
    const orvane_mesh_item_scene*, const orvane_course_3d*, const orvane_mesh_items*, const orvane_mesh_item_rules*,
    uint32_t, orvane_render_instance*, uint32_t, uint32_t*, char*, size_t);
int __wrap__Z29orvane_mesh_item_scene_appendPK22orvane_mesh_item_scenePK16orvane_course_3dPK17orvane_mesh_itemsPK22orvane_mesh_item_rulesjP22orvane_render_instancejPjPcm(
    const orvane_mesh_item_scene* s, const orvane_course_3d* c, const orvane_mesh_items* w,
    const orvane_mesh_item_rules* r, uint32_t mode, orvane_render_instance* in, uint32_t capacity, uint32_t* count,
    char* text, size_t size) {
    // Only the instance array, its capacity and the running count are passed on. The text buffer
    // is not, so an edit that returns 0 leaves no message of its own.
    if (g_item_append) return g_item_append(in, capacity, count);
    return __real__Z29orvane_mesh_item_scene_appendPK22orvane_mesh_item_scenePK16orvane_course_3dPK17orvane_mesh_itemsPK22orvane_mesh_item_rulesjP22orvane_render_instancejPjPcm(
        s, c, w, r, mode, in, capacity, count, text, size);
}
}

namespace {

constexpr uint32_t kCourse = HOST3D_ACTORS_ID;
constexpr uint32_t kDriver = 3;

// unique_ptr calls its deleter only for a non-null pointer, so a host that could not be created is
// not closed.
struct HostDeleter {
    void operator()(orvane_course_3d_host* h) const { orvane_course_3d_host_close(h); }
};

// The order of the members matters: they are destroyed in reverse, so the host closes while the
// pack it was created from still exists.
struct Scene {
    c3d_pack pack;
    std::unique_ptr<orvane_course_3d_host, HostDeleter> host;
    // The edits are global and capture test locals by reference, so they must not outlive their
    // test. Clearing them here covers tests that an ASSERT ends early, and happens before the host
    // member is closed.
    ~Scene() {
        g_actor_view = {};
        g_item_poses = {};
        g_item_append = {};
    }
};

// Course 103 opened for a Time Trial that is not driving yet, its models prepared; every object
// instance tinted with its own marker (0xFF000000 | object + 1) so that its copies can be found.
std::unique_ptr<Scene> scene() {
    // Kept on the heap because the host is given the address of s->pack.view; returning the
    // pointer leaves the pack where it is.
    auto s = std::make_unique<Scene>();
    c3d_pack_build(host3d_pack_entries(), s->pack);
    EXPECT_EQ(s->pack.status, 0);
    char message[256] = "";
    s->host.reset(orvane_course_3d_host_create(&s->pack.view, message, sizeof message));
    // ASSERT macros return without a value and cannot be used in a function that returns one,
    // hence EXPECT followed by an early return.
    EXPECT_NE(s->host, nullptr) << message;
    if (!s->host) return s;
    orvane_course_3d_host* h = s->host.get();
    h->mode = ORVANE_MESH_MODE_TIME_TRIAL;
    h->driver = kDriver;
    h->views = 1;
    // selected is an index into the listing, not a course id. select_course receives only the
    // host, so the choice has to be made here before the call.
    for (uint64_t i = 0; i < h->listing_count; ++i)
        if (h->listing[i].course_id == kCourse) h->selected = i;
    EXPECT_EQ(host3d::select_course(h), 1) << h->error;
    // The tests that start a racer hand these rules on to orvane_mesh_time_trial_init.
    h->base_rules = template_kart_rules();
    h->kart_scale = 1.0;
    EXPECT_EQ(host3d::prepare_models(h), 1) << h->error;
    // Object 0 becomes 0xFF000001, object 1 becomes 0xFF000002. The markers stay distinct as long
    // as object + 1 fits in the low 24 bits, since the top eight are already set.
    for (uint64_t o = 0; o < h->object_count; ++o)
        h->objects[o].instance.tint_argb = 0xFF000000u | static_cast<uint32_t>(o + 1);
    return s;
}

// A frame after the course instance with `views` side-by-side views at the origin looking along
// +y (right +x), or along -y (right -x) for the views named in `turned`.
orvane_render_frame frame(orvane_course_3d_host* h, size_t views, uint32_t turned = 0) {
    orvane_render_frame f{};
    f.instances = static_cast<orvane_render_instance*>(h->instances);
    // Slot 0 is counted as taken by the course instance, though nothing is written to it here.
    // Appended instances therefore begin at slot 1.
    f.instance_count = 1;
    f.view_count = views;
    for (size_t v = 0; v < views; ++v) {
        orvane_render_view& view = f.views[v];
        // Bit v of `turned` belongs to view v, so 0b10 turns only view 1. The sign flips the first
        // and last basis rows together and leaves the middle one on +z, which is a half turn about
        // the vertical rather than a mirror image.
        const double s = (turned >> v) & 1u ? -1.0 : 1.0;
        // Each view is 100 wide, so view 3 begins at x = 300.
        view.x = 100 * v;
        view.width = view.height = 100;
        const double basis[3][3] = {{s, 0, 0}, {0, 0, 1}, {0, s, 0}};
        std::memcpy(view.basis, basis, sizeof basis);
        view.focal_x = view.focal_y = 80;
        view.centre_x = view.centre_y = 50;
        view.near = 0.1;
        view.far = 4096;
    }
    return f;
}

orvane_render_instance* instances(orvane_course_3d_host* h) {
    return static_cast<orvane_render_instance*>(h->instances);
}

// Offers the host's whole instance array as room. A result of 1 means the frame was built and
// f->instance_count advanced; 0 means the reason is in h->error.
int append_objects(orvane_course_3d_host* h, orvane_render_frame* f) {
    return host3d::append_objects(h, f, instances(h), static_cast<size_t>(h->instance_capacity));
}

// The appended instances copied from object o, in order.
std::vector<orvane_render_instance> copies(orvane_course_3d_host* h, const orvane_render_frame& f, uint64_t o) {
    std::vector<orvane_render_instance> out;
    // Starts past the course instance in slot 0. Append order is kept, and the teepee test relies
    // on it to match riders to views.
    for (size_t i = 1; i < f.instance_count; ++i)
        if (instances(h)[i].tint_argb == (0xFF000000u | static_cast<uint32_t>(o + 1))) out.push_back(instances(h)[i]);
    return out;
}

// The object bound to the first actor of `family`, and that actor's flat index.
uint64_t actor_object(const orvane_course_3d_host* h, uint32_t family, uint32_t* actor) {
    for (uint64_t o = 0; o < h->object_count; ++o) {
        uint32_t f = 0, i = 0;
        // The binding is the actor's flat index plus one, with 0 for an object that has no actor.
        // orvane_actor_locate splits the flat index into a family and an index within it; i == 0
        // picks the family's first actor.
        const uint32_t b = h->objects[o].actor_binding;
        if (b != 0 && orvane_actor_locate(h->actor_config, b - 1, &f, &i) && f == family && i == 0) {
            *actor = b - 1;
            return o;
        }
    }
    // On failure `actor` is left as the caller set it, so callers start it at 0.
    ADD_FAILURE() << "no actor of family " << family;
    return 0;
}

// coin_placement counts from 1, so placement 1 goes to slot 0 and placement 2 to slot 1; other
// values are passed over. If neither coin is found both slots stay 0, which the coin test catches
// by requiring them to differ.
std::vector<uint64_t> coin_objects(const orvane_course_3d_host* h) {
    std::vector<uint64_t> out(2, 0);
    for (uint64_t o = 0; o < h->object_count; ++o)
        if (h->objects[o].coin_placement == 1 || h->objects[o].coin_placement == 2)
            out[h->objects[o].coin_placement - 1] = o;
    return out;
}

TEST(WorldObjects, CoinsShowOnlyInTheirModesWhileAvailable) {
    auto s = scene();
    orvane_course_3d_host* h = s->host.get();
    const std::vector<uint64_t> coins = coin_objects(h);
    ASSERT_NE(coins[0], coins[1]);
    struct Case {
        // Bit k stands for coin k: 0b10 leaves coin 0 unavailable and coin 1 available.
        uint64_t available;
        // One bit per mode. 31 sets the five lowest bits and lets the coins show in this Time
        // Trial; 1 keeps bit 0 alone and hides them whatever their availability.
        uint32_t mode_mask;
        uint32_t hidden[2];  // per coin, every view
    };
    const Case cases[] = {
        {0b10, 31, {15, 0}},
        {0b01, 31, {0, 15}},
        {0b11, 31, {0, 0}},
        {0b11, 1, {15, 15}},  // coins run in the Grand Prix only: none in a Time Trial
        {0, 31, {15, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "available=" << c.available << " modes=" << c.mode_mask);
        // Both inputs are set afresh in every round, so the cases share one host without depending
        // on their order.
        h->actors.coins.available = c.available;
        h->actor_config.coins.mode_mask = c.mode_mask;
        orvane_render_frame f = frame(h, 2);
        ASSERT_EQ(append_objects(h, &f), 1) << h->error;
        for (int k = 0; k < 2; ++k) {
            const auto drawn = copies(h, f, coins[k]);
            ASSERT_EQ(drawn.size(), 1u) << "coin " << k;  // appended once for both views, hidden or not
            // hidden_views has one bit for each of four possible views, so a fully hidden coin
            // reads 15 even though this frame has only two.
            EXPECT_EQ(drawn[0].hidden_views, c.hidden[k]) << "coin " << k;
        }
    }
}

TEST(WorldObjects, RouteWindowFollowsItsMover) {
    auto s = scene();
    orvane_course_3d_host* h = s->host.get();
    // The two coin objects made plain in memory: one rides route 5 as object 0xABCD, looping in
    // 20 ticks; the other is shown only inside or outside ticks 0..9 of that loop.
    const std::vector<uint64_t> rows = coin_objects(h);
    orvane_course_3d_host_object& mover = h->objects[rows[0]];
    orvane_course_3d_host_object& window = h->objects[rows[1]];
    // Placement 0 means no coin, so the coins' availability and modes no longer decide whether
    // these two objects show.
    mover.coin_placement = window.coin_placement = 0;
    mover.motion = {};
    mover.motion.kind = orvane_mesh_motion_route;
    mover.motion.route_count = 2;
    // Two legs of 10 ticks make the 20-tick loop: tick 23 is 23 - 20 = 3, back inside the window.
    mover.motion.route_ticks[0] = mover.motion.route_ticks[1] = 10;
    // The row holds the kind of motion a second time beside the motion record, so both are set
    // alike.
    mover.motion_kind = orvane_mesh_motion_route;
    mover.route = 5;
    // The window finds its mover by this id and the route number together; window_follower and
    // window_route below must match both.
    mover.object_id = 0xABCD;
    window.window_route = 5;
    window.window_follower = 0xABCD;
    window.window_from = 0;
    window.window_to = 10;
    struct Case {
        uint8_t mode;
        uint32_t tick;
        uint32_t hidden;
    };
    // Mode 2 hides the object inside the window and mode 1 hides it outside. At tick 3 mode 2
    // gives 15 and mode 1 gives 0; at tick 13 the results swap.
    const Case cases[] = {{2, 3, 15}, {2, 13, 0}, {2, 23, 15}, {1, 3, 0}, {1, 13, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode=" << int(c.mode) << " tick=" << c.tick);
        window.window_mode = c.mode;
        // This test does not drive, and the selector's tick count is the clock that places the
        // mover on its loop.
        h->selector_ticks = c.tick;
        orvane_render_frame f = frame(h, 1);
        ASSERT_EQ(append_objects(h, &f), 1) << h->error;
        const auto drawn = copies(h, f, rows[1]);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].hidden_views, c.hidden);
    }
    // A follower that no moving object is fails the frame; so does the right id on another route.
    for (const auto& [follower, route] : {std::pair<uint32_t, uint32_t>{0xBEEF, 5}, {0xABCD, 6}}) {
        // Only the window's reference is altered; the mover still rides route 5 as 0xABCD, so each
        // pair misses it by exactly one of the two keys.
        window.window_follower = follower;
        window.window_route = route;
        orvane_render_frame f = frame(h, 1);
        EXPECT_EQ(append_objects(h, &f), 0);
        const std::string id = follower == 0xBEEF ? "0000BEEF" : "0000ABCD";
        // The message names the row of the object that holds the window, not that of the mover,
        // and pads the id to eight hex digits.
        const std::string line = "3D course=103 object=" + std::to_string(rows[1]) +
                                 ": tova:route-window names no object 0x" + id + " on route " + std::to_string(route);
        EXPECT_EQ(std::string(h->error), line);
    }
}

TEST(WorldActors, TwoSidedFantelDrawsOncePerViewAndNamesItsSide) {
    auto s = scene();
    orvane_course_3d_host* h = s->host.get();
    uint32_t actor = 0;
    const uint64_t o = actor_object(h, ORVANE_ACTOR_FANTELS, &actor);
    EXPECT_STREQ(host3d::actor_family(h, actor), "fantels");
    const std::string line = "3D source fantel view: course=103 actor=" + std::to_string(actor);

    // The view lines go to standard output, so it is captured around the append.
    testing::internal::CaptureStdout();
    orvane_render_frame f = frame(h, 2);
    ASSERT_EQ(append_objects(h, &f), 1) << h->error;
    std::string out = testing::internal::GetCapturedStdout();
    auto drawn = copies(h, f, o);
    // A two-sided actor needs a separate copy for each view, as each camera may see a different
    // side. Each copy's mask leaves clear only the bit of its own view: 0b1110 is seen in view 0
    // alone.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].hidden_views, 0b1110u);
    EXPECT_EQ(drawn[1].hidden_views, 0b1101u);
    // Its heading is a quarter turn: a camera with its right along +x sees side 0.
    EXPECT_EQ(out, line + " view=0 side=0 model=1\n" + line + " view=1 side=0 model=1\n");

    // The same frame again prints nothing; turning view 1 round prints its new side once.
    for (const auto& [turned, expected] :
         {std::pair<uint32_t, std::string>{0, ""}, {0b10, line + " view=1 side=1 model=1\n"}, {0b10, ""}}) {
        // The rounds build on each other because the host remembers the side last printed for each
        // view. View 1 was at side 0, so the first turn prints side 1 and the repeat is silent.
        testing::internal::CaptureStdout();
        f = frame(h, 2, turned);
        ASSERT_EQ(append_objects(h, &f), 1) << h->error;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
        // Only the printed line depends on a change; the two copies are appended in every frame.
        EXPECT_EQ(copies(h, f, o).size(), 2u);
    }
}

TEST(WorldActors, TeepeeRiderInEveryView) {
    auto s = scene();
    orvane_course_3d_host* h = s->host.get();
    uint32_t actor = 0;
    const uint64_t o = actor_object(h, ORVANE_ACTOR_TEEPEES, &actor);
    // No rider yet: the teepee alone.
    orvane_render_frame f = frame(h, 4);
    ASSERT_EQ(append_objects(h, &f), 1) << h->error;
    EXPECT_EQ(copies(h, f, o).size(), 1u);

    // The rider thrown off (tent knocked to its first frame): one rider per view, each seen only there.
    orvane_course_prop& teepee = h->actors.teepees.records[0];
    // actor_object returns the first actor of the family, which is why record 0 is the one that
    // goes with object o.
    teepee.state = 2;
    teepee.tent_frame = 1;
    teepee.tent_pose = 1;
    teepee.flags = 1;
    teepee.rider_state = 2;
    testing::internal::CaptureStdout();
    // 0b1010 turns views 1 and 3, so neighbouring views look in opposite directions and their
    // headings must differ.
    f = frame(h, 4, 0b1010);
    ASSERT_EQ(append_objects(h, &f), 1) << h->error;
    const std::string out = testing::internal::GetCapturedStdout();
    const auto drawn = copies(h, f, o);
    // Five copies are the teepee itself, first, followed by one rider for each of the four views.
    ASSERT_EQ(drawn.size(), 5u);
    // model_count serves as "not found": if no prepared model has mesh id 1, the check after the
    // loop fails instead of indexing past the models.
    uint64_t unit = h->model_count;
    for (uint64_t m = 0; m < h->model_count; ++m)
        if (h->model_mesh_ids[m] == 1) unit = m;
    ASSERT_LT(unit, h->model_count);
    for (size_t v = 0; v < 4; ++v) {
        // For view 2 this is 15 & ~4 = 11, which leaves only bit 2 clear.
        EXPECT_EQ(drawn[1 + v].hidden_views, 15u & ~(1u << v)) << v;
        EXPECT_EQ(drawn[1 + v].mesh, &h->models[unit].mesh) << v;
    }
    // Each view's first rider line names its camera heading: +y is 0x8000, -y is 0.
    const std::string line = "3D source teepee view: course=103 actor=" + std::to_string(actor);
    // The lines are searched for rather than compared as a whole, because other actors can print
    // to the same output when a view turns.
    EXPECT_NE(out.find(line + " view=0 model=1 heading=32768\n"), std::string::npos) << out;
    EXPECT_NE(out.find(line + " view=1 model=1 heading=0\n"), std::string::npos) << out;
    EXPECT_NE(out.find(line + " view=3 model=1 heading=0\n"), std::string::npos) << out;
}

TEST(WorldActors, FramesThatCannotBeDrawnFailWithTheActorsName) {
    auto s = scene();
    orvane_course_3d_host* h = s->host.get();
    uint32_t fantel = 0, crab = 0;
    actor_object(h, ORVANE_ACTOR_FANTELS, &fantel);
    actor_object(h, ORVANE_ACTOR_CRABS, &crab);
    struct Case {
        const char* name;
        // Flat index of the one actor to edit; the others keep their real view.
        uint32_t actor;
        // Returns 1 to have the edited view used, or 0 to report that the actor has no view.
        std::function<int(orvane_mesh_course_actor_view*)> edit;
        std::string line;
    };
    // The expected prefix carries the family's name and the actor's flat index, the same index
    // that actor_object gives.
    const std::string f = "3D course=103 controller=fantels index=" + std::to_string(fantel) + ": ";
    const std::string c = "3D course=103 controller=crabs index=" + std::to_string(crab) + ": ";
    const Case cases[] = {
        {"a = 0", fantel,
         [](orvane_mesh_course_actor_view* v) {
             // The view is forced to be shown because an actor without a frame is simply appended
             // hidden, and its scales and models would not be put to the test.
             v->shown = 1;
             // The scale words act as reciprocals, as the last part of this test shows, so zero
             // has no usable value.
             v->x_scale = 0;
             return 1;
         },
         f + "zero frame affine"},
        {"d = 0", crab,
         [](orvane_mesh_course_actor_view* v) {
             v->shown = 1;
             v->y_scale = 0;
             return 1;
         },
         c + "zero frame affine"},
        {"frame model", crab,
         [](orvane_mesh_course_actor_view* v) {
             v->shown = 1;
             v->model = 999;
             return 1;
         },
         c + "frame model 999 not prepared"},
        {"alternate model", fantel,
         [](orvane_mesh_course_actor_view* v) {
             v->shown = 1;
             // Model 1 is among the prepared ones, which leaves the second model as the only thing
             // that can fail.
             v->model = 1;
             v->second_model = 998;
             v->second_word = 0x10000u + 0xC000u;  // seen from its side 1
             return 1;
         },
         f + "alternate model 998 not prepared"},
        {"no view", crab, [](orvane_mesh_course_actor_view*) { return 0; }, c + "invalid presentation state"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The edit is replaced in each round and refers to that round's case. Returning 1 for the
        // other actors lets them through untouched, so the error can only come from the chosen
        // one.
        g_actor_view = [&](orvane_mesh_course_actor_view* v, uint32_t a) { return a == k.actor ? k.edit(v) : 1; };
        orvane_render_frame fr = frame(h, 1);
        EXPECT_EQ(append_objects(h, &fr), 0);
        EXPECT_EQ(std::string(h->error), k.line);
    }
    // Without a frame the actor's object is appended hidden; affine words scale columns 0 and 2.
    uint64_t row = actor_object(h, ORVANE_ACTOR_CRABS, &crab);
    for (const auto& [shown, x_scale, y_scale] :
         {std::tuple<uint8_t, int16_t, uint16_t>{0, 256, 256}, {1, 512, 128}}) {
        // The loop's structured bindings are copied into named captures because, before C++20, a
        // lambda may not capture them directly.
        g_actor_view = [&, shown = shown, x_scale = x_scale, y_scale = y_scale](orvane_mesh_course_actor_view* v,
                                                                                uint32_t a) {
            if (a == crab) {
                v->shown = shown;
                v->x_scale = x_scale;
                v->y_scale = y_scale;
                // Cleared so that the scale words alone change the columns compared below.
                v->flipped = 0;
            }
            return 1;
        };
        orvane_render_frame fr = frame(h, 1);
        ASSERT_EQ(append_objects(h, &fr), 1) << h->error;
        const auto drawn = copies(h, fr, row);
        ASSERT_EQ(drawn.size(), 1u);
        if (!shown) {
            EXPECT_EQ(drawn[0].hidden_views, 15u);
            continue;
        }
        const auto& base = h->objects[row].instance.transform;
        // A word of 256 stands for one and the column is multiplied by 256 / word: 512 gives 0.5
        // for column 0 and 128 gives 2.0 for column 2. Column 1 has no word and must come through
        // unchanged.
        for (int r = 0; r < 3; ++r) {
            EXPECT_DOUBLE_EQ(drawn[0].transform[r][0], base[r][0] * 0.5);
            EXPECT_DOUBLE_EQ(drawn[0].transform[r][1], base[r][1]);
            EXPECT_DOUBLE_EQ(drawn[0].transform[r][2], base[r][2] * 2.0);
        }
    }
}

TEST(WorldActors, PierGhostHauntsFollowTheirVictim) {
    auto s = scene();
    orvane_course_3d_host* h = s->host.get();
    // The first pier Fantel's row is read below, so the list must not be empty.
    ASSERT_GT(h->actor_config.pier_fantels.count, 0u);
    char message[256] = "";
    // This call reports success as 0, while the host3d functions used here report it as 1.
    ASSERT_EQ(orvane_mesh_time_trial_init(&h->trial_racer, &h->course, &h->base_rules, 0, message, sizeof message), 0)
        << message;
    h->driving = 1;
    struct Case {
        const char* name;
        uint8_t phase, victim, visible;
        uint16_t art;
        std::string line;  // empty: drawn
        size_t drawn;
    };
    // Unseen and refused haunts differ: the unseen one succeeds and appends nothing, whereas the
    // last two fail the frame. Victim 1 is refused because a Time Trial has only racer 0.
    const Case cases[] = {
        {"carrying the racer", 2, 0, 1, 0x100, "", 1},
        {"repelled, upside down", 6, 0, 1, 0xFF00, "", 1},
        {"unseen", 2, 0, 0, 0x100, "", 0},
        {"carrying a racer a Time Trial lacks", 2, 1, 1, 0x100, "3D course=103 mode=2 haunt=3: invalid carried victim",
         0},
        {"state the world refuses", 9, 0, 1, 0x100, "3D course=103 mode=2 haunt=3: invalid source view", 0},
    };
    const uint32_t pier_row = h->actor_config.pier_fantels.at.rows[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_fantel_attack& haunt = h->actors.haunts[3];
        // Cleared first so that nothing from the previous case remains in the fields not set
        // below.
        haunt = {};
        haunt.active = 1;
        haunt.phase = c.phase;
        haunt.victim = c.victim;
        haunt.visible = c.visible;
        haunt.art_word = c.art;
        haunt.height_q16 = 0x10000;
        // In 16.16 fixed point the origin is 2, 4 and 6 units along x, y and z, so mixed-up axes
        // would show.
        for (int k = 0; k < 3; ++k) h->actors.haunt_origins[3][k] = 0x20000 * (k + 1);
        // Ties haunt 3 to the first pier Fantel, whose object row is the one in pier_row.
        h->actors.haunt_ghosts[3] = 0;
        orvane_render_frame f = frame(h, 2);
        const int rc = host3d::append_haunts(h, &f, instances(h), static_cast<size_t>(h->instance_capacity));
        if (!c.line.empty()) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(std::string(h->error), c.line);
            continue;
        }
        ASSERT_EQ(rc, 1) << h->error;
        // One drawn haunt adds a single instance shared by both views, not one copy per view.
        ASSERT_EQ(f.instance_count, 1 + c.drawn);
        if (c.drawn == 0) continue;
        orvane_mesh_course_actor_view v{};
        // The expected position comes from the same world function, so what is checked is how the
        // host turns that view into an instance, not the world's own arithmetic.
        ASSERT_EQ(orvane_mesh_course_actors_haunt_view(&h->actor_config, &h->actors, 3, &v), 1);
        const orvane_render_instance& in = instances(h)[1];
        // A copy of the pier's object with the ghost's frame, at the ghost: the racer has not moved
        // since its pose was taken, so following it adds nothing.
        EXPECT_EQ(in.tint_argb, 0xFF000000u | (pier_row + 1));
        EXPECT_NEAR(in.transform[0][3], v.x / 65536.0, 1e-9);
        EXPECT_NEAR(in.transform[1][3], v.y / 65536.0, 1e-9);
        const double z = v.z / 65536.0;
        if (c.phase < 6) {
            EXPECT_NEAR(in.transform[2][3], z, 1e-9);
        } else {
            // Flipped about the model's height: local z becomes (min z + max z) - z.
            double sum = NAN;
            // The sum starts as NaN, which makes the comparison below fail if the instance's mesh
            // belongs to no prepared model.
            for (uint64_t m = 0; m < h->model_count; ++m)
                if (in.mesh == &h->models[m].mesh) sum = h->model_z_sums[m];
            // Negating column 2 flips the model and adding column * sum lifts it back into its old
            // extent. With heights from 0 to 2 the sum is 2, so the point at 0 lands at 2 and the
            // one at 2 lands at 0.
            const double column = h->objects[pier_row].instance.transform[2][2];
            EXPECT_NEAR(in.transform[2][3], z + column * sum, 1e-9);
            EXPECT_DOUBLE_EQ(in.transform[2][2], -column);
        }
    }
    h->actors.haunts[3] = {};
    for (int k = 0; k < 3; ++k) h->actors.haunt_origins[3][k] = 0;
}

TEST(WorldObjects, SkinsArePosedOnlyWhenTheirClipFrameChanges) {
    // Course 101 with two objects of host3d.pack's 1 m cube (mesh 1), rigged with a looping
    // four-frame "IDLE" clip: one still, one spinning in phase 5 with a skin of its own.
    constexpr uint32_t kUnitMesh = 1;
    auto s = std::make_unique<Scene>();
    std::vector<raw_pack_entry> entries = host3d_pack_entries([](uint32_t id, c3d_course& c) {
        // Other courses in the pack keep their rows as they are.
        if (id != HOST3D_PLAIN_ID) return;
        for (int32_t x : {0, 0x20000})
            c.add_row("OBJS", {77, 96, kUnitMesh, static_cast<uint32_t>(x), 0, 0, 0, 0, 0, 0x40000000u, 0x10000,
                               0x10000, 0x10000, 0xFFFFFFFFu, 0, 0});
        // Both rows have been added by now, so this is the second one, and only it receives the
        // motion properties.
        const uint32_t row = c.rows("OBJS") - 1;
        c.add_row_property("OBJS", row, 14, "tova:motion", ORVANE_COURSE_3D_PROPERTY_STRING, c.add_string("spin"));
        c.add_row_property("OBJS", row, 14, "tova:motion-axis", ORVANE_COURSE_3D_PROPERTY_VECTOR, 0, 0, 0x10000);
        c.add_row_property("OBJS", row, 14, "tova:spin-rate", ORVANE_COURSE_3D_PROPERTY_INTEGER, 64);
        c.add_row_property("OBJS", row, 14, "tova:motion-phase", ORVANE_COURSE_3D_PROPERTY_INTEGER, 5);
    });
    model_rig_spec rig;
    rig.vertex_nodes.assign(8, 0);
    rig.clips = {{model_clip_id("IDLE"), 4, 0, 1}};
    // A 3x4 identity in 16.16. The four poses are equal, so the test tells frames apart by sampled
    // time and revision and not by shape.
    const std::array<int32_t, 12> identity = {0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0};
    rig.poses = {identity, identity, identity, identity};
    raw_pack_entry r;
    r.kind = ORVANE_KIND_RIG;
    // The rig carries the same content id as the cube's mesh, which is how the two go together.
    r.content_id = kUnitMesh;
    r.payload = rig1_payload(rig);
    entries.push_back(r);
    c3d_pack_build(entries, s->pack);
    ASSERT_EQ(s->pack.status, 0);
    char message[256] = "";
    s->host.reset(orvane_course_3d_host_create(&s->pack.view, message, sizeof message));
    ASSERT_NE(s->host, nullptr) << message;
    orvane_course_3d_host* h = s->host.get();
    h->mode = ORVANE_MESH_MODE_TIME_TRIAL;
    h->driver = kDriver;
    h->views = 1;
    for (uint64_t i = 0; i < h->listing_count; ++i)
        if (h->listing[i].course_id == HOST3D_PLAIN_ID) h->selected = i;
    ASSERT_EQ(host3d::select_course(h), 1) << h->error;
    ASSERT_EQ(host3d::prepare_models(h), 1) << h->error;
    // The two rows were appended last to the course, so they are the last two objects.
    const uint64_t still = h->object_count - 2, spinning = h->object_count - 1;
    // The still object uses the skin kept per model. The spinning one needs its own because its
    // phase puts it on another frame of the clip at the same tick.
    orvane_course_3d_host_skin& shared = h->model_skins[h->objects[still].model];
    const orvane_course_3d_host_skin* own = h->objects[spinning].skin;
    ASSERT_TRUE(shared.active);
    ASSERT_NE(own, nullptr);
    h->objects[still].instance.tint_argb = 0xFF0000AAu;
    h->objects[spinning].instance.tint_argb = 0xFF0000BBu;
    const auto mesh_of = [&](const orvane_render_frame& f, uint32_t tint) -> const orvane_render_mesh* {
        for (size_t i = 1; i < f.instance_count; ++i)
            if (instances(h)[i].tint_argb == tint) return instances(h)[i].mesh;
        return nullptr;
    };
    struct Case {
        uint32_t tick;
        double shared_frame, own_frame;  // (tick, and tick + phase 5) mod 4
        uint32_t shared_revision, own_revision;
    };
    // The repeat of tick 2 must not raise the revision. Neither must tick 7 after tick 3: 7 mod 4
    // is 3 again and (7 + 5) mod 4 is 0 again. Tick 8 moves to frames 0 and 1, so both revisions
    // go up to 3.
    const Case cases[] = {{2, 2, 3, 1, 1}, {2, 2, 3, 1, 1}, {3, 3, 0, 2, 2}, {7, 3, 0, 2, 2}, {8, 0, 1, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tick);
        h->selector_ticks = c.tick;
        orvane_render_frame f = frame(h, 1);
        ASSERT_EQ(append_objects(h, &f), 1) << h->error;
        EXPECT_EQ(mesh_of(f, 0xFF0000AAu), &shared.view);
        EXPECT_EQ(mesh_of(f, 0xFF0000BBu), &own->view);
        EXPECT_EQ(shared.sampled_time, c.shared_frame);
        EXPECT_EQ(own->sampled_time, c.own_frame);
        EXPECT_EQ(shared.pose_revision, c.shared_revision);
        EXPECT_EQ(shared.view.revision, c.shared_revision);
        EXPECT_EQ(own->view.revision, c.own_revision);
    }
    // A skin that is not active draws the model itself.
    shared.active = 0;
    orvane_render_frame f = frame(h, 1);
    ASSERT_EQ(append_objects(h, &f), 1) << h->error;
    EXPECT_EQ(mesh_of(f, 0xFF0000AAu), &h->models[h->objects[still].model].mesh);
}

TEST(WorldItems, ItemActorsAreInterpolatedAndHiddenWhileTheirHolderIsCaptured) {
    auto s = scene();
    orvane_course_3d_host* h = s->host.get();
    char message[256] = "";
    ASSERT_EQ(orvane_mesh_time_trial_init(&h->trial_racer, &h->course, &h->base_rules, 0, message, sizeof message), 0)
        << message;
    h->driving = 1;
    h->items_enabled = 1;
    // Halfway between two ticks: the actor snapshot follows the racer's tick.
    h->interpolate = h->snapshot_valid = h->actor_snapshot_valid = 1;
    // The fraction is 16.16, so 0x8000 is one half.
    h->presentation_alpha = 0x8000;
    h->actor_snapshot_tick = h->trial_racer.run.tick;
    ASSERT_EQ(host3d::presentation_fraction(h), 0x8000u);

    // 64 live item actors, every sixth of the first 60 of kind 2 (not drawn): 54 drawn.
    std::vector<orvane_mesh_item_actor_pose> now(64);
    uint32_t skipped = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        orvane_mesh_item_actor_pose& p = now[i];
        p.serial = 100 + i;
        p.code = 0x1001;
        // Indices 0, 6, up to 54 become kind 2, ten in all; 60 is left out by the second
        // condition. Item 7 alone is of kind 1, the one that vanishes with its captured holder.
        p.kind = i % 6 == 0 && i < 60 ? 2 : (i == 7 ? 1 : 0);
        p.owner = 0;
        // Item 0 is at 1, 2, 3 and item 1 at 2, 4, 6, so each item and each axis can be told
        // apart.
        for (int k = 0; k < 3; ++k) p.position[k] = static_cast<int32_t>((i + 1) * 0x10000 * (k + 1));
        skipped += p.kind == 2 ? 1 : 0;
    }
    ASSERT_EQ(skipped, 10u);
    // The previous tick had each item 2 m lower; item 9 is new (no match: shown where it is now).
    h->item_pose_count_previous = 64;
    for (uint32_t i = 0; i < 64; ++i) {
        h->item_poses_previous[i] = now[i];
        h->item_poses_previous[i].position[2] -= 2 * 0x10000;
    }
    // Items are paired between ticks by serial. The serials run from 100 to 163, so 999 matches
    // none and item 9 has no earlier position to blend from.
    h->item_poses_previous[9].serial = 999;
    g_item_poses = [&](orvane_mesh_item_actor_pose* out, uint32_t capacity) {
        EXPECT_EQ(capacity, 64u);
        std::memcpy(out, now.data(), 64 * sizeof now[0]);
        return 70u;  // more live actors than fit: the first 64 are drawn
    };
    // The scene appends three boxes, then the 54 item actors at the origin.
    g_item_append = [&](orvane_render_instance* in, uint32_t capacity, uint32_t* count) {
        // 57 is three boxes plus 54 items, checked before anything is written.
        if (*count + 57 > capacity) return 0;
        for (uint32_t i = 0; i < 57; ++i) {
            // Starting from identity, any translation found later was put there by append_items.
            orvane_render_instance_identity(&in[*count], &h->course_resources.mesh);
            in[*count].tint_argb = i;
            ++*count;
        }
        return 1;
    };
    struct Case {
        uint32_t capture_ticks;
        uint32_t held_hidden;
    };
    // Item 7 is hidden at 30 ticks but still seen at 60, so a running capture alone is not enough
    // to hide it.
    for (const Case c : {Case{0, 0}, Case{30, 15}, Case{60, 0}}) {
        SCOPED_TRACE(c.capture_ticks);
        h->actors.captures[0].ticks = c.capture_ticks;
        orvane_render_frame f = frame(h, 1);
        ASSERT_EQ(host3d::append_items(h, &f, instances(h), static_cast<size_t>(h->instance_capacity)), 1) << h->error;
        // The course, three boxes and 54 items make 58.
        ASSERT_EQ(f.instance_count, 58u);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(instances(h)[1 + i].transform[2][3], 0.0) << "box " << i;
        // Slots 1 to 3 hold the boxes. The slot advances only for items that are drawn, so it
        // drifts from i: item 1 is in slot 4, and item 7, after two skipped ones, in slot 9.
        size_t at = 4;
        for (uint32_t i = 0; i < 64; ++i) {
            if (now[i].kind == 2) continue;
            const orvane_render_instance& in = instances(h)[at++];
            const double lift = i == 9 ? 0.0 : 1.0;  // half of the 2 m climb still to come
            EXPECT_DOUBLE_EQ(in.transform[0][3], (i + 1) * 1.0) << i;
            // Item 1 is now at height 6 and was at 4, so halfway it must be drawn at 5.
            EXPECT_DOUBLE_EQ(in.transform[2][3], (i + 1) * 3.0 - lift) << i;
            EXPECT_EQ(in.hidden_views, i == 7 ? c.held_hidden : 0u) << i;
        }
    }
    // Without items, or not driving, nothing is appended.
    for (int k = 0; k < 2; ++k) {
        // Each round switches off one of the two conditions and leaves the other on. The call
        // still reports success, and the count stays at the course instance.
        h->items_enabled = k == 0 ? 0 : 1;
        h->driving = k == 0 ? 1 : 0;
        orvane_render_frame f = frame(h, 1);
        ASSERT_EQ(host3d::append_items(h, &f, instances(h), static_cast<size_t>(h->instance_capacity)), 1);
        EXPECT_EQ(f.instance_count, 1u);
    }
}

}  // namespace
