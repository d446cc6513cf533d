// The karts of the local race modes drawn by the 3D course host over host3d.pack: every racer of
// the race in every split view with its shadows, the Battle balloons, and the kart and driver
// instance (the rig clip a racer plays, the scrubbed driving clip, the kart's turning wheels).
// The race record is set up and stepped directly; its presentation records are published racer
// by racer through the Time Trial publishers.
#include "host3d/course_host.h"
#include "host3d/course_host_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/fnv.h"
#include "canvas/ui_canvas.h"
#include "pack/asset_pack_kind.h"
#include "support/course3d_tables.h"
#include "support/host3d_pack.h"
#include "support/host3d_race.h"
#include "support/model_payloads.h"

namespace {

constexpr uint32_t kDriver = 3;
constexpr uint32_t kUnitMesh = 1;  // host3d.pack's 1 m cube
// The kart's mesh and the kart itself have separate ids: a kart rig is filed under the mesh id,
// while racer_karts takes the kart id.
constexpr uint32_t kKartMesh = 9001;
constexpr uint32_t kKart = 9002;

using EntriesEdit = std::function<void(std::vector<raw_pack_entry>&)>;

// The host stores the list untyped. It belongs to the frame assembled last, so read it before
// assembling another.
const orvane_render_instance* instances(const orvane_course_3d_host* h) {
    return static_cast<const orvane_render_instance*>(h->instances);
}

// A local race on host3d.pack (with `edit` applied to its sections), stepped eight ticks to settle
// on the grid, its racers published.
std::unique_ptr<host3d_race> race_host(uint32_t course, uint32_t mode, uint32_t humans, uint32_t racers,
                                       const EntriesEdit& edit = {}) {
    // The course edit is empty, so the pack's courses stay as they are; `edit` then works on the
    // finished section list.
    std::vector<raw_pack_entry> entries = host3d_pack_entries([](uint32_t, c3d_course&) {});
    if (edit) edit(entries);
    std::string message;
    auto w = host3d_race_start(entries, course, mode, humans, racers, kDriver, 8, &message);
    // A failed start is recorded here but still returns null, so callers have to check the result
    // before using the host.
    EXPECT_NE(w, nullptr) << message;
    return w;
}

// The unit cube as driver 3's model, seated in a kart of the cube mesh; `driver_rig` and
// `kart_rig` (when given) rig the driver's and the kart's meshes.
EntriesEdit driver_model(const model_rig_spec* driver_rig, const model_rig_spec* kart_rig) {
    // The capture copies the two pointers, not the rigs. The specs must live until the edit has
    // run, which race_host does before it returns.
    return [=](std::vector<raw_pack_entry>& entries) {
        host3d_add_driver_model(entries, kDriver, kUnitMesh, kKartMesh, kKart, {{kDriver, {0, 0, 0x8000}}});
        const std::pair<const model_rig_spec*, uint32_t> rigs[2] = {{driver_rig, kUnitMesh}, {kart_rig, kKartMesh}};
        for (const auto& [rig, id] : rigs) {
            if (rig == nullptr) continue;
            raw_pack_entry r;
            r.kind = ORVANE_KIND_RIG;
            // The rig carries the content id of the mesh it moves; that shared id is what ties the
            // two together.
            r.content_id = id;
            r.payload = rig1_payload(*rig);
            entries.push_back(r);
        }
    };
}

// Three rows of four in 16.16 fixed point: 0x10000 is 1.0 on the diagonal, and the fourth number
// of each row, the translation, is 0.
constexpr std::array<int32_t, 12> kIdentity = {0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0};

// A driver rig of one node: "DRIV" (9 frames, held, scrubbed by steering), "WIN " and "SPIN"
// (looping), "LOSE" only when `lose`.
model_rig_spec driver_clips(bool lose) {
    model_rig_spec rig;
    // All eight cube vertices follow node 0, the rig's single node.
    rig.vertex_nodes.assign(8, 0);
    rig.clips = {{model_clip_id("DRIV"), 9, 0, 0}, {model_clip_id("WIN "), 2, 0, 1}, {model_clip_id("SPIN"), 5, 0, 0}};
    if (lose) rig.clips.push_back({model_clip_id("LOSE"), 2, 0, 1});
    // Nine poses cover the longest clip, "DRIV". All are the identity, so the clips look alike and
    // the tests tell them apart by clip id and sampled time, not by shape.
    rig.poses.assign(9, kIdentity);
    return rig;
}

// Prepares the race's models through one drawn frame.
void first_frame(orvane_course_3d_host* h, uint32_t width = 320, uint32_t height = 180) {
    orvane_render_frame f{};
    ASSERT_EQ(host3d::assemble_world(h, width, height, &f), 1) << h->error;
}

// The instances of one frame that draw one of the built-in shadow levels.
std::vector<const orvane_render_instance*> shadows(const orvane_course_3d_host* h, const orvane_render_frame& f) {
    // Shadows are recognised by mesh address: an instance that points at one of the host's own
    // shadow meshes is a shadow, whichever of the eight levels was picked.
    std::vector<const orvane_render_instance*> out;
    for (size_t i = 0; i < f.instance_count; ++i)
        for (int l = 0; l < 8; ++l)
            if (instances(h)[i].mesh == &h->shadow_meshes[l]) out.push_back(&instances(h)[i]);
    return out;
}

TEST(RaceKarts, EveryRacerInEveryViewWithItsShadows) {
    struct Case {
        const char* name;
        bool model;
        // Per shadow, the views it shows in (bit v set = visible in view v).
        std::vector<uint32_t> shadow_views;
    };
    const model_rig_spec rig = driver_clips(true);
    // A sprite is turned towards one camera, so its shadow comes once per view: visible masks 1
    // and 2 for racer 0, then the same for racer 1. A model's shadow is shared, so one instance
    // per racer has mask 3.
    const Case cases[] = {
        {"sprite", false, {1, 2, 1, 2}},  // one per view and racer, each visible in its own view
        {"model", true, {3, 3}},          // one per racer, visible in both views
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = race_host(101, ORVANE_MESH_MODE_VS, 2, 2, c.model ? driver_model(&rig, nullptr) : EntriesEdit{});
        ASSERT_NE(w, nullptr);
        orvane_course_3d_host* h = w->host;
        // The karts are chosen before the first frame, because that frame prepares the models. 0
        // leaves the racer without a kart.
        for (uint32_t r = 0; r < 2; ++r) h->racer_karts[r] = c.model ? kKart : 0;
        orvane_render_frame f{};
        ASSERT_EQ(host3d::assemble_world(h, 320, 180, &f), 1) << h->error;
        ASSERT_EQ(f.view_count, 2u);
        ASSERT_EQ(h->driver_models[0] != nullptr, c.model);
        std::vector<uint32_t> seen;
        // Turns the hidden mask into a visible one for the two views: hidden 2 becomes visible 1.
        for (const orvane_render_instance* s : shadows(h, f)) seen.push_back(~s->hidden_views & 3u);
        EXPECT_EQ(seen, c.shadow_views);
        // Each racer's kart appears once in each view: its own driver instance per view.
        for (uint32_t v = 0; v < 2; ++v) {
            size_t drivers = 0;
            for (size_t i = 0; i < f.instance_count; ++i) {
                const orvane_render_instance& in = instances(h)[i];
                // A model driver is drawn from the shared model mesh or from one of the two
                // racers' posed skins. A sprite has no such address to compare, so any tinted
                // billboard of kind 2 counts.
                const bool driver = c.model ? (h->model_skins != nullptr && in.mesh != nullptr &&
                                               (in.mesh == &h->models[h->driver_model_index[0]].mesh ||
                                                in.mesh == &h->driver_skins[0].view || in.mesh == &h->driver_skins[1].view))
                                            : in.billboard == 2 && in.mesh != nullptr && in.tint_argb != 0;
                if (driver && !((in.hidden_views >> v) & 1u)) ++drivers;
            }
            // The sprite filter is loose and may match other billboards, so it gives a lower
            // bound; the model filter goes by address and can be exact.
            if (!c.model) { EXPECT_GE(drivers, 2u) << v; }
            if (c.model) { EXPECT_EQ(drivers, 2u) << v; }
        }
    }
}

TEST(RaceKarts, BattleBalloonsFloatOverTheirRacer) {
    auto w = race_host(105, ORVANE_MESH_MODE_BATTLE, 2, 2);
    ASSERT_NE(w, nullptr);
    orvane_course_3d_host* h = w->host;
    // The first frame has to come before the balloon mesh is looked up in battle_art, whose
    // address then picks the balloons out of the instance list.
    first_frame(h);
    const orvane_render_mesh* balloon = orvane_mesh_battle_art_balloon(h->battle_art);
    ASSERT_NE(balloon, nullptr);
    auto balloons = [&](const orvane_render_frame& f) {
        std::vector<const orvane_render_instance*> out;
        for (size_t i = 0; i < f.instance_count; ++i)
            if (instances(h)[i].mesh == balloon) out.push_back(&instances(h)[i]);
        return out;
    };
    // Racer 1 gets none, so all the balloons found belong to racer 0 and can be checked against
    // its pose alone.
    h->race.battle.balloons[0] = 3;
    h->race.battle.balloons[1] = 0;
    orvane_render_frame f{};
    ASSERT_EQ(host3d::assemble_world(h, 320, 180, &f), 1) << h->error;
    const auto found = balloons(f);
    ASSERT_EQ(found.size(), 6u);  // three balloons in each of two views
    orvane_render_pose p{};
    ASSERT_EQ(host3d::presented_pose(h, 0, &p), 1);
    // The bobbing runs one tick behind run_ticks and is held at 0 so that it can't start negative.
    const double t = std::max(0.0, h->race.racers[0].run_ticks - 1.0);
    // The body sizes are 16.16 fixed point. Their sum is the distance from the pose's position
    // down to the point the balloons are measured from.
    const double lower = (h->base_rules.body_radius + h->base_rules.body_height) / 65536.0;
    // The angles are 0 and 3π/16 (33.75 degrees) to either side, measured from straight behind the
    // racer. The phases π/4, 0 and π/2 keep the three from bobbing in step.
    const double angles[3] = {0.0, 0.5890486225480862, -0.5890486225480862};
    const double phases[3] = {0.7853981633974483, 0.0, 1.5707963267948966};
    // Forward cross up gives the racer's sideways direction, so the balloons tilt and turn with
    // the kart.
    double side[3] = {p.forward[1] * p.up[2] - p.forward[2] * p.up[1], p.forward[2] * p.up[0] - p.forward[0] * p.up[2],
                      p.forward[0] * p.up[1] - p.forward[1] * p.up[0]};
    for (size_t i = 0; i < found.size(); ++i) {
        // Instances come balloon by balloon with the views inside: i = 3 is balloon 1 in view 1.
        const size_t b = i / 2, v = i % 2;
        // The step is π/64 per tick, so one bob takes 128 ticks, and the height stays between 1.7
        // and 2.3.
        const double rise = 2.0 + 0.3 * std::sin(t * 0.04908738521234052 + phases[b]);
        for (int k = 0; k < 3; ++k) {
            // Starts at the lowered point, goes 1.2 out from the racer and then up by the rise. At
            // angle 0 that is 1.2 straight back; at 33.75 degrees it is about 0.67 to the side and
            // 1.0 back.
            const double want = p.position[k] - lower * p.up[k] +
                                1.2 * (std::sin(angles[b]) * side[k] - std::cos(angles[b]) * p.forward[k]) +
                                rise * p.up[k];
            EXPECT_NEAR(found[i]->transform[k][3], want, 1e-9) << i << " " << k;
        }
        EXPECT_EQ(found[i]->billboard, 1u);
        // View 0's copy has hidden mask 2 and view 1's has mask 1, so neither player sees the copy
        // turned towards the other.
        EXPECT_EQ(found[i]->hidden_views & 3u, 3u & ~(1u << v)) << i;
    }
    // More than three balloons, or no room for them, fail the frame without a message.
    std::strcpy(h->error, "earlier");
    h->race.battle.balloons[0] = 4;
    EXPECT_EQ(host3d::assemble_world(h, 320, 180, &f), 0);
    EXPECT_STREQ(h->error, "earlier");
    h->race.battle.balloons[0] = 0;  // the last racer's balloons are the frame's last instances
    h->race.battle.balloons[1] = 3;
    ASSERT_EQ(host3d::assemble_world(h, 320, 180, &f), 1) << h->error;
    // One slot less than the frame just needed, so space runs out at the very last instance, which
    // is one of racer 1's balloons.
    h->instance_capacity = f.instance_count - 1;
    EXPECT_EQ(host3d::assemble_world(h, 320, 180, &f), 0);
    EXPECT_STREQ(h->error, "earlier");
}

TEST(RaceKarts, BombAndHitsDrawNoEffectsAndEliminatedRacersAreSprites) {
    const model_rig_spec rig = driver_clips(true);
    auto w = race_host(105, ORVANE_MESH_MODE_BATTLE, 1, 2, driver_model(&rig, nullptr));
    ASSERT_NE(w, nullptr);
    orvane_course_3d_host* h = w->host;
    first_frame(h, 160, 90);
    ASSERT_NE(h->driver_models[1], nullptr);
    // Taken before the elimination is set. The checks below reuse it and still see the change, so
    // the flag is read from the live race record.
    host3d::kart_world k = host3d::kart_world_of(h, 1, false);
    EXPECT_FALSE(host3d::kart_held(h, k));
    h->race.battle.elimination[1].eliminated = 1;  // drives on as the bomb
    EXPECT_TRUE(host3d::kart_revenge(h, k));
    EXPECT_TRUE(host3d::kart_held(h, k));
    orvane_render_frame f{};
    ASSERT_EQ(host3d::assemble_world(h, 160, 90, &f), 1) << h->error;
    bool bomb = false;
    for (size_t i = 0; i < f.instance_count; ++i) {
        const orvane_render_instance& in = instances(h)[i];
        // The bomb is a billboard of kind 2 whose mesh is neither racer 1's model nor its posed
        // skin. One match in the list is enough.
        bomb |= in.billboard == 2 && in.mesh != nullptr && in.mesh != &h->models[h->driver_model_index[1]].mesh &&
                in.mesh != &h->driver_skins[1].view;
    }
    EXPECT_TRUE(bomb);
}

TEST(RaceKarts, BulletRiderIsOnlyTheItemAndEffectsAreLogged) {
    auto w = race_host(105, ORVANE_MESH_MODE_BATTLE, 2, 2);
    ASSERT_NE(w, nullptr);
    orvane_course_3d_host* h = w->host;
    first_frame(h);
    // The arena's item art and scene, as a race start opens them.
    char text[256] = "";
    uint32_t rules = 0;
    // The order matters: the rules mode is needed for the models, the art for the scene, and the
    // scene for its models. An ASSERT after each step stops before a null result is passed on.
    ASSERT_EQ(orvane_course_3d_item_rules_mode(&h->course, h->mode, &rules, text, sizeof text), 1) << text;
    ASSERT_EQ(orvane_mesh_item_art_open(h->pack, &h->item_art, text, sizeof text), 1) << text;
    ASSERT_EQ(orvane_mesh_item_scene_open(h->item_art, &h->item_scene, text, sizeof text), 1) << text;
    ASSERT_EQ(orvane_mesh_item_scene_open_models(h->item_scene, h->pack, rules, text, sizeof text, 1.0), 1) << text;
    h->items_enabled = 1;
    // Without balloons the change in the instance count further down comes from the karts alone.
    h->race.battle.balloons[0] = h->race.battle.balloons[1] = 0;
    orvane_render_frame plain{};
    ASSERT_EQ(host3d::assemble_world(h, 320, 180, &plain), 1) << h->error;
    ASSERT_EQ(shadows(h, plain).size(), 4u);  // two sprite racers, two views

    // The bullet's rider model: any mesh will do to tell it apart.
    orvane_mesh_item_model& bullet = h->item_scene->models[0x13];
    // The mesh record is copied, so its address differs from the course's. The check below
    // therefore compares the vertex pointer, which both copies share.
    bullet.resources.mesh = h->course_resources.mesh;
    bullet.scale = 1.0;
    bullet.present = 1;
    h->race.worlds.items.status.racers[1].bullet_left = 100;
    // Turns on the animation log that the checks below read.
    setenv("TOVA_AID_MESH_ANIMATION", "1", 1);
    testing::internal::CaptureStdout();
    orvane_render_frame f{};
    // The result is kept and checked after the capture has ended and the variable is unset. An
    // ASSERT placed here could return early and leave both in force for later tests.
    const int ok = host3d::assemble_world(h, 320, 180, &f);
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("TOVA_AID_MESH_ANIMATION");
    ASSERT_EQ(ok, 1) << h->error;
    // Racer 1's two shadows and two driver billboards give way to the one rider.
    EXPECT_EQ(f.instance_count, plain.instance_count - 3);
    // Racer 0's shadows remain, one per view. Four of racer 1's instances went and one came, which
    // is the drop of 3 in the total.
    EXPECT_EQ(shadows(h, f).size(), 2u);
    // Racer 1 is drawn last, so its rider is the frame's final instance.
    EXPECT_EQ(instances(h)[f.instance_count - 1].mesh->vertices, h->course_resources.mesh.vertices);
    EXPECT_NE(out.find("3D kart animation: course=105 racer=0 pane=0 "), std::string::npos) << out;
    EXPECT_NE(out.find("3D kart animation: course=105 racer=0 pane=1 "), std::string::npos) << out;
    // The log has a line for each pane of racer 0 but none for the bullet rider, whose kart isn't
    // drawn.
    EXPECT_EQ(out.find("racer=1 pane="), std::string::npos) << out;
    EXPECT_NE(out.find("3D kart FX: course=105 racer=0 tick="), std::string::npos) << out;
    EXPECT_EQ(out.find("3D kart FX: course=105 racer=1 "), std::string::npos) << out;
}

TEST(KartInstance, SpriteLookFollowsHauntsHeatAndTheStar) {
    struct Case {
        const char* name;
        uint16_t fantel_left, spin_left, star_left, heat;
        uint8_t haunted;
        uint32_t item_tick;
        uint32_t hidden;  // pane 0's instance of racer 0
        uint32_t tint;
    };
    // In the hidden column bit v hides the instance from view v: 2 hides it from the other player
    // while its own pane still shows it, and 3 hides it from both. The last row repeats the burn's
    // heat of 11 to show that the star's tint wins.
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, 0, 1, 0, 0xFFFFFFFFu},
        {"haunt hides it, but not in its own pane", 100, 0, 0, 0, 0, 1, 2, 0xFFFFFFFFu},
        {"haunted while spinning: hidden everywhere", 100, 30, 0, 0, 0, 1, 3, 0xFFFFFFFFu},
        {"cooling after a burn", 0, 0, 0, 5, 0, 1, 0, 0xFFE0D8D8u},
        {"burning", 0, 0, 0, 11, 0, 1, 0, 0xFF303030u},
        {"touched by a ghost", 0, 0, 0, 0, 1, 1, 0, 0xFFA0B8FFu},
        {"the star outshines a burn", 0, 0, 40, 11, 0, 4, 0, 0xFFFFFFB0u},
    };
    auto w = race_host(105, ORVANE_MESH_MODE_BATTLE, 2, 2);
    ASSERT_NE(w, nullptr);
    orvane_course_3d_host* h = w->host;
    first_frame(h);
    // The heat and haunting cases write to the actor world, so the course must have actors for
    // them to have any effect.
    ASSERT_NE(h->race.actors, nullptr);
    h->items_enabled = 1;
    orvane_render_frame f{};
    // kart_instance takes a view, and assembling a frame is what fills f.views.
    ASSERT_EQ(host3d::assemble_world(h, 320, 180, &f), 1) << h->error;  // the two views
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes all six inputs, so nothing carries over from the row before.
        orvane_mesh_item_racer_status& st = h->race.worlds.items.status.racers[0];
        st.fantel_left = c.fantel_left;
        st.spin_left = c.spin_left;
        st.star_left = c.star_left;
        h->race.worlds.items.tick = c.item_tick;
        h->race.worlds.actor_world.damage_cooldowns[0] = c.heat;
        h->race.worlds.actor_world.haunted = c.haunted;
        orvane_render_pose pose{};
        ASSERT_EQ(host3d::presented_pose(h, 0, &pose), 1);
        orvane_render_instance inst{};
        // White goes in as the base tint, so any other colour that comes out was added by the
        // racer's state.
        ASSERT_EQ(host3d::kart_instance(h, &inst, &pose, 0xFFFFFFFFu, 0, &f.views[0], 0, &h->race.worlds.items,
                                        nullptr, nullptr),
                  1)
            << h->error;
        EXPECT_EQ(inst.hidden_views & 3u, c.hidden);
        EXPECT_EQ(inst.tint_argb, c.tint);
        EXPECT_EQ(inst.billboard, 2u);
    }
}

// The FNV-1a 32 of a 160 x 90 software draw of the race's world.
uint32_t picture(orvane_course_3d_host* h) {
    std::vector<uint32_t> pixels(160 * 90, 0);
    ui_canvas canvas{};
    ui_canvas_init(&canvas, pixels.data(), 160, 90, 160);
    EXPECT_EQ(host3d::draw_world(h, &canvas), 1) << h->error;
    // The hash is compared with other draws from the same run and not with a stored number, so a
    // deliberate change to the drawing doesn't break these tests.
    return tova_fnv1a32(pixels.data(), pixels.size() * sizeof(uint32_t));
}

TEST(RaceDrawing, SameRaceDrawsTheSamePicture) {
    // Two separately built races, so the match also covers the set-up, not just a second draw of
    // the same state.
    auto a = race_host(101, ORVANE_MESH_MODE_VS, 2, 2);
    auto b = race_host(101, ORVANE_MESH_MODE_VS, 2, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const uint32_t first = picture(a->host);
    EXPECT_EQ(picture(b->host), first);
    EXPECT_EQ(picture(a->host), first);  // drawing again changes nothing
    // Past the countdown both races still agree; with racer 1 moved half a metre sideways the
    // picture changes.
    for (host3d_race* r : {a.get(), b.get()}) {
        const uint32_t inputs[2] = {0x10000, 0};
        uint8_t reports[8][ORVANE_MESH_RACE_REPORT];
        char message[256] = "";
        // Stops when the countdown reaches 0, with 600 ticks as a limit so that a stuck countdown
        // can't hang the test.
        for (int t = 0; t < 600 && r->host->race.racers[0].countdown != 0; ++t)
            ASSERT_EQ(orvane_mesh_race_tick(&r->host->race, inputs, reports, message, sizeof message), 0) << message;
        // 0x8000 is 0.5 in 16.16. Both races get the same shift, so they must still match each
        // other while differing from the first picture.
        r->host->race.racers[1].kart.position.x += 0x8000;
        std::string text;
        // Drawing works from the published presentation records, so a kart moved directly in the
        // race record has to be published again before it shows.
        ASSERT_EQ(host3d_race_publish(r->host, &text), 1) << text;
    }
    const uint32_t later = picture(a->host);
    EXPECT_EQ(picture(b->host), later);
    EXPECT_NE(later, first);
}

// ---- The kart and driver instance ----

struct ClipCase {
    const char* name;
    bool lose_clip;
    uint8_t podium;
    uint32_t phase;
    uint8_t finish_rank, standings_rank;
    uint16_t spin_left;
    uint32_t spin_ticks;
    uint32_t clip;
};

TEST(KartInstance, ClipFollowsTheRace) {
    // finish_rank counts from 1 and standings_rank from 0, so fifth place is 5 and 4. With a
    // finish_rank of 0 the standings decide: 3 means fourth, which plays "LOSE". If the rig has no
    // such clip, the driver stays on "DRIV".
    const ClipCase cases[] = {
        {"driving", true, 0, 1, 0, 0, 0, 0, model_clip_id("DRIV")},
        {"finished fifth", true, 0, 2, 5, 4, 0, 0, model_clip_id("LOSE")},
        {"finished second", true, 0, 2, 2, 1, 0, 0, model_clip_id("WIN ")},
        {"finished, rank from standings", true, 0, 2, 0, 3, 0, 0, model_clip_id("LOSE")},
        {"finished fifth without a LOSE clip", false, 0, 2, 5, 4, 0, 0, model_clip_id("DRIV")},
        {"hit with spin ticks", true, 0, 1, 0, 0, 30, 60, model_clip_id("SPIN")},
        {"hit without spin ticks keeps driving", true, 0, 1, 0, 0, 30, 0, model_clip_id("DRIV")},
    };
    // One race whose driver rig has a "LOSE" clip and one whose rig lacks it.
    std::unique_ptr<host3d_race> races[2];
    for (int lose = 0; lose < 2; ++lose) {
        const model_rig_spec rig = driver_clips(lose == 1);
        races[lose] = race_host(101, ORVANE_MESH_MODE_QUICK, 1, 8, driver_model(&rig, nullptr));
        ASSERT_NE(races[lose], nullptr);
        // The driver skins read below are prepared by this frame.
        first_frame(races[lose]->host, 160, 90);
    }
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        orvane_course_3d_host* h = races[c.lose_clip ? 1 : 0]->host;
        // The cases share a host, so each one sets all the fields that can affect the choice of
        // clip.
        h->race.racers[0].phase = c.phase;
        h->race.finish_rank[0] = c.finish_rank;
        h->race.standings_rank[0] = c.standings_rank;
        // The full spin length is needed to place the driver within the clip: 30 left of 60 is
        // halfway. With a length of 0 there is nothing to measure against, and the driving clip
        // stays.
        h->item_rules.rules[ORVANE_MESH_ITEM_SPIN_TICKS] = c.spin_ticks;
        h->items_enabled = h->race.items_enabled = 1;
        h->race.worlds.items.status.racer_count = 8;
        h->race.worlds.items.status.racers[0].spin_left = c.spin_left;
        orvane_render_pose pose{};
        ASSERT_EQ(host3d::presented_pose(h, 0, &pose), 1);
        orvane_render_instance inst{};
        ASSERT_EQ(host3d::kart_instance(h, &inst, &pose, 0xFFFFFFFFu, 0, nullptr, 0, &h->race.worlds.items, nullptr,
                                        nullptr),
                  1)
            << h->error;
        const orvane_course_3d_host_skin& skin = h->driver_skins[0];
        ASSERT_EQ(skin.active, 1);
        // Checked first because the clip number is used as an index on the next line.
        ASSERT_LT(skin.clip, skin.rig.clip_count);
        EXPECT_EQ(skin.rig.clips[skin.clip].clip_id, c.clip);
        // The instance points at this racer's own posed copy, so racers with the same model can
        // play different clips.
        EXPECT_EQ(inst.mesh, &skin.view);
    }
}

TEST(KartInstance, PodiumPlaysWinWithoutAnimation) {
    const model_rig_spec rig = driver_clips(true);
    auto w = race_host(101, ORVANE_MESH_MODE_GP, 1, 8, driver_model(&rig, nullptr));
    ASSERT_NE(w, nullptr);
    orvane_course_3d_host* h = w->host;
    first_frame(h, 160, 90);
    h->race.racers[1].phase = 2;
    // Finished in eighth place, which by rank alone would play "LOSE"; the podium flag has to
    // override it.
    h->race.finish_rank[1] = 8;
    h->gp_podium = 1;
    h->animation_valid = 0;  // the podium needs no animation record
    orvane_render_pose pose{};
    // The pose is taken straight from the kart record, without going through presented_pose as the
    // other tests do.
    ASSERT_EQ(orvane_render_pose_from_kart(&pose, &h->race.racers[1].kart), 1);
    orvane_render_instance inst{};
    ASSERT_EQ(host3d::kart_instance(h, &inst, &pose, 0xFFFFFFFFu, 1, nullptr, 0, nullptr, nullptr, nullptr), 1)
        << h->error;
    const orvane_course_3d_host_skin& skin = h->driver_skins[1];
    ASSERT_LT(skin.clip, skin.rig.clip_count);
    EXPECT_EQ(skin.rig.clips[skin.clip].clip_id, model_clip_id("WIN "));
}

TEST(KartInstance, HeldDrivingClipIsScrubbedBySteering) {
    const model_rig_spec rig = driver_clips(true);
    auto w = race_host(101, ORVANE_MESH_MODE_QUICK, 1, 8, driver_model(&rig, nullptr));
    ASSERT_NE(w, nullptr);
    orvane_course_3d_host* h = w->host;
    first_frame(h, 160, 90);
    struct Case {
        int32_t steering;
        double frame;
    };
    // Steering is 16.16, from full one way to full the other, and maps onto the nine frames as 4 -
    // 4 * steering: 1.0 gives frame 0, 0 the middle frame 4, and -1.0 the last frame 8.
    for (const Case c : {Case{65536, 0.0}, Case{0, 4.0}, Case{-65536, 8.0}}) {
        SCOPED_TRACE(c.steering);
        // Previous and current get the same value, so blending between ticks can't shift the
        // expected frame.
        h->animation_previous[0].steering = h->animation_current[0].steering = c.steering;
        orvane_render_pose pose{};
        ASSERT_EQ(host3d::presented_pose(h, 0, &pose), 1);
        orvane_render_instance inst{};
        ASSERT_EQ(host3d::kart_instance(h, &inst, &pose, 0xFFFFFFFFu, 0, nullptr, 0, nullptr, nullptr, nullptr), 1)
            << h->error;
        const orvane_course_3d_host_skin& skin = h->driver_skins[0];
        EXPECT_EQ(skin.rig.clips[skin.clip].clip_id, model_clip_id("DRIV"));
        EXPECT_DOUBLE_EQ(skin.sampled_time, c.frame);
    }
}

TEST(KartInstance, OnlyAFourNodeKartRigTurnsItsWheels) {
    struct Case {
        uint32_t nodes;
        bool wheels;
    };
    // The two rigs differ in their node count alone; both spread the eight vertices over nodes 0
    // to 3.
    for (const Case c : {Case{4, true}, Case{5, false}}) {
        SCOPED_TRACE(c.nodes);
        model_rig_spec kart;
        kart.node_count = c.nodes;
        kart.vertex_nodes = {0, 1, 2, 3, 0, 1, 2, 3};
        kart.poses.assign(1, kIdentity);
        auto w = race_host(101, ORVANE_MESH_MODE_QUICK, 1, 8, driver_model(nullptr, &kart));
        ASSERT_NE(w, nullptr);
        orvane_course_3d_host* h = w->host;
        for (uint32_t r = 0; r < 8; ++r) h->racer_karts[r] = kKart;
        first_frame(h, 160, 90);
        ASSERT_EQ(h->kart_attachments[0].attached, 1);
        // Some distance and full steering, so that the wheels have to leave their rest position.
        // Equal previous and current values keep the blend out of it.
        h->animation_previous[0].distance = h->animation_current[0].distance = 0.25;
        h->animation_previous[0].steering = h->animation_current[0].steering = 65536;
        orvane_render_pose pose{};
        ASSERT_EQ(host3d::presented_pose(h, 0, &pose), 1);
        orvane_render_instance inst{};
        // Stays null when the kart has no wheels to turn, and the five-node case ends on that
        // check.
        const orvane_render_mesh* posed = nullptr;
        ASSERT_EQ(host3d::kart_instance(h, &inst, &pose, 0xFFFFFFFFu, 0, nullptr, 0, nullptr, nullptr, &posed), 1)
            << h->error;
        EXPECT_EQ(posed != nullptr, c.wheels);
        if (!posed) continue;
        const orvane_render_mesh& rest = h->models[h->kart_attachments[0].kart_model].mesh;
        ASSERT_EQ(posed->vertex_count, rest.vertex_count);
        bool moved = false;
        // One vertex moved by more than rounding error is enough; which way the wheels turn isn't
        // checked.
        for (uint32_t v = 0; v < rest.vertex_count; ++v)
            for (int k = 0; k < 3; ++k) moved |= std::fabs(posed->vertices[v].position[k] - rest.vertices[v].position[k]) > 1e-6;
        EXPECT_TRUE(moved);
        // The kart copy drawn in the frame carries the posed wheels.
        orvane_render_frame f{};
        ASSERT_EQ(host3d::assemble_world(h, 160, 90, &f), 1) << h->error;
        bool drawn = false;
        // Compares addresses: the frame has to draw from the same posed mesh that the direct call
        // returned, not from the rest mesh.
        for (size_t i = 0; i < f.instance_count; ++i) drawn |= instances(h)[i].mesh == posed;
        EXPECT_TRUE(drawn);
    }
}

}  // namespace
